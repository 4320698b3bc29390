// The text readers alone, without Python or file reading: the figures their
// Python benchmarks compare with peers, split into the core's share. The SP3
// reader is also set against a ceiling: the same lines cut and their record
// numbers and epoch fields read by std::from_chars into one list, the least
// any reader of the text does, with none of its checks.
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "antex/antex.hpp"
#include "astro/omm/xml_read.hpp"
#include "bench_common.hpp"
#include "crinex/decode.hpp"
#include "rinex_clock/product.hpp"
#include "rinex_obs/model.hpp"
#include "sp3/sp3.hpp"
#include "tides/ocean_blq.hpp"

namespace {

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) bench::fail("cannot read " + path);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The record numbers and epoch fields of an SP3 text by std::from_chars
// alone; their count, so that nothing is left unused.
std::size_t from_chars_ceiling(std::string_view text) {
    std::vector<double> values;
    values.reserve(text.size() / 15);
    const auto read = [&](std::string_view line, std::size_t start, std::size_t end) {
        const char* b = line.data() + start;
        const char* e = line.data() + std::min(end, line.size());
        while (b < e && *b == ' ') ++b;
        double v = 0.0;
        std::from_chars(b, e, v);
        values.push_back(v);
    };
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t nl = text.find('\n', pos);
        if (nl == std::string_view::npos) nl = text.size();
        const std::string_view line = text.substr(pos, nl - pos);
        pos = nl + 1;
        if (line.empty()) continue;
        if ((line[0] == 'P' || line[0] == 'V') && line.size() >= 60) {
            for (std::size_t start : {4u, 18u, 32u, 46u}) read(line, start, start + 14);
        } else if (line[0] == '*' && line.size() >= 31) {
            for (auto [start, end] : {std::pair{3u, 7u}, {8u, 10u}, {11u, 13u}, {14u, 16u}, {17u, 19u}, {20u, 31u}}) {
                read(line, start, end);
            }
        }
    }
    return values.size();
}

// One OMM message of a sample file written `count` times in one document.
std::string omm_document(const std::string& sample, int count) {
    const std::size_t open = sample.find("<omm");
    const std::size_t close = sample.rfind("</omm>");
    if (open == std::string::npos || close == std::string::npos) bench::fail("no omm element in the sample");
    const std::string message = sample.substr(open, close + 6 - open);
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ndm>\n";
    for (int k = 0; k < count; ++k) out += message + "\n";
    return out + "</ndm>\n";
}

}  // namespace

int main(int argc, char** argv) {
    const std::string root = bench::fixtures_dir(argc > 1 ? argv[1] : nullptr);
    // An optional second argument times only the readers whose label holds it.
    const std::string only = argc > 2 ? argv[2] : "";
    const auto rate = [&](const char* label, const std::string& text, int repeats, const auto& read) {
        if (std::string(label).find(only) == std::string::npos) return;
        const double t = bench::best_s(repeats, read);
        std::printf("%-28s%8.3f ms  %7.1f MB/s\n", label, t * 1e3, text.size() / t / 1e6);
    };
    const std::string atx = slurp(root + "/antex/igs05.atx");
    rate("Antex::parse igs05.atx", atx, 60, [&] {
        if (!veldrian_core::antex::Antex::parse(atx)) bench::fail("antex refused");
    });
    const std::string blq = slurp(root + "/blq/oceanload");
    rate("BLQ oceanload", blq, 40, [&] {
        if (!veldrian_core::tides::ocean::parse_ocean_loading_blq_blocks(blq)) bench::fail("blq refused");
    });
    const std::string clk = slurp(root + "/clock/COD0MGXFIN_20211180000_01D_30S_CLK.CLK");
    rate("RinexClock::parse COD0MGXFIN", clk, 60, [&] {
        if (!veldrian_core::rinex_clock::RinexClock::parse(clk)) bench::fail("clock refused");
    });
    const std::string sp3 = slurp(argc > 3 ? argv[3] : root + "/sp3/COD0MGXFIN_20181260000_01D_05M_ORB.SP3");
    rate("Sp3::parse COD0MGXFIN 2018", sp3, 60, [&] {
        if (!veldrian_core::sp3::Sp3::parse(sp3)) bench::fail("sp3 refused");
    });
    rate("SP3 from_chars ceiling", sp3, 60, [&] {
        if (from_chars_ceiling(sp3) == 0) bench::fail("sp3 ceiling read nothing");
    });
    for (const char* name : {"ccj22100.21o", "slac1180.21o"}) {
        const std::string obs = slurp(root + "/rinex-obs/" + name);
        rate((std::string("RinexObs::parse ") + name).c_str(), obs, 40, [&] {
            if (!veldrian_core::rinex_obs::RinexObs::parse(obs)) bench::fail("rinex obs refused");
        });
    }
    // Compact RINEX 1 (a day at 30 s) and 3 (17 minutes at 15 s, four systems).
    for (const char* name : {"york0440.15d", "P43300USA_R_20190012056_17M_15S_MO.crx"}) {
        const std::string crx = slurp(root + "/crinex/" + name);
        rate((std::string("crinex::decode ") + std::string(name).substr(0, 12)).c_str(), crx, 40, [&] {
            if (!veldrian_core::crinex::decode(crx)) bench::fail("crinex refused");
        });
    }
    const std::string omm = omm_document(slurp(root + "/ccsds/sample_omm.xml"), 5000);
    rate("omm::parse_xml_all 5000", omm, 10, [&] {
        auto read = veldrian_core::astro::omm::parse_xml_all(omm);
        if (!read || read->omms.size() != 5000) bench::fail("omm xml refused");
    });
}
