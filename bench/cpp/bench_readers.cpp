// The text readers alone, without Python or file reading: the figures their
// Python benchmarks compare with peers, split into the core's share.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "antex/antex.hpp"
#include "bench_common.hpp"
#include "rinex_clock/product.hpp"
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
}
