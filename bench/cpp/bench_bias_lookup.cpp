// Per-call cost of the bias lookups that PPP correction tables make per
// satellite per epoch, for bench/bench_code_dcb.py.
//
//   veldrian_bench_bias_lookup <example-1a.bia>
//
// Reads the published absolute Bias-SINEX example (its BIAS field moved into
// columns 2 to 5, the declared estimate count set to the solution lines present), then
// asks every GPS satellite of it, at epochs spread over the solution's
// validity, for the code OSB of C1C and for the code-bias model of C1C/C2W
// against the C1W/C2W clock reference (the OSB route). Best of five passes;
// prints one line of key=value pairs, nanoseconds per call.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bias/model.hpp"
#include "bias/sinex_reader.hpp"

namespace {

using Clock = std::chrono::steady_clock;
namespace b = veldrian_core::bias;

template <typename F>
double best_ns_per_call(std::size_t calls, F&& pass_body) {
    double best = 1e300;
    for (int pass = 0; pass < 5; ++pass) {
        const auto start = Clock::now();
        pass_body();
        best = std::min(best, std::chrono::duration<double, std::nano>(Clock::now() - start).count() / calls);
    }
    return best;
}

std::string fixed_fields(const std::string& text) {
    std::string out;
    std::size_t rows = 0;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (line.rfind("OSB ", 0) == 0 || line.rfind("DSB ", 0) == 0 || line.rfind("ISB ", 0) == 0) {
            line = " " + line.substr(0, 3) + line.substr(4);
            ++rows;
        } else if (line == "...") {
            ++rows;  // the example's elision lines count as (skipped) solution rows
        }
        out += line + "\n";
        start = end + 1;
    }
    char count[16];
    std::snprintf(count, sizeof count, "%08zu", rows);
    const std::size_t declared = out.find("00000194");
    if (declared != std::string::npos) out.replace(declared, 8, count);
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <example-1a.bia>\n", argv[0]);
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    const std::string text = fixed_fields({std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()});
    const std::vector<std::uint8_t> bytes(text.begin(), text.end());
    auto parsed = b::parse_bias_sinex_input(bytes, b::BiasReadPolicy::Strict);
    if (!parsed) {
        std::fprintf(stderr, "read failed: %s\n", parsed.error().message().c_str());
        return 1;
    }
    const b::BiasSet& set = parsed->first;
    std::vector<std::uint8_t> satellites;
    for (const auto& r : set.records) {
        const auto sat = r.target.satellite();
        if (sat && sat->system == b::GnssSystem::Gps && r.obs1 == "C1C") satellites.push_back(sat->prn);
    }
    std::vector<veldrian_core::astro::time::model::Instant> epochs;
    for (std::uint16_t day = 297; day < 333; day += 5) {
        for (std::uint32_t second = 0; second < 86400; second += 7200) {
            epochs.push_back(b::bias_epoch_instant(b::BiasEpoch{2016, day, second}, b::TimeScale::Gpst).value());
        }
    }
    const std::size_t calls = satellites.size() * epochs.size();
    std::size_t osb_available = 0;
    std::size_t model_available = 0;
    double sink = 0.0;
    const double osb_ns = best_ns_per_call(calls, [&] {
        for (const auto& epoch : epochs) {
            for (const std::uint8_t prn : satellites) {
                const auto l = set.code_osb_seconds(b::GnssSystem::Gps, prn, "C1C", epoch);
                if (const auto* a = std::get_if<b::BiasLookup::Available>(&l.value)) sink += a->value, ++osb_available;
            }
        }
    });
    const double model_ns = best_ns_per_call(calls, [&] {
        for (const auto& epoch : epochs) {
            for (const std::uint8_t prn : satellites) {
                const auto l = set.code_bias_model_m(b::GnssSystem::Gps, prn, {"C1C", "C2W"}, std::nullopt,
                                                     {"C1W", "C2W"}, epoch, 1575.42e6, 1227.60e6);
                if (const auto* a = std::get_if<b::BiasLookup::Available>(&l.value)) sink += a->value, ++model_available;
            }
        }
    });
    // Counts per pass (every pass answers alike).
    std::printf("calls=%zu osb_available=%zu model_available=%zu osb_ns=%.1f model_ns=%.1f sink=%g\n", calls,
                osb_available / 5, model_available / 5, osb_ns, model_ns, sink);
    return osb_available == 0 || model_available == 0 ? 1 : 0;
}
