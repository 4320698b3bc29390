// The RINEX 2 downgrade in the core, for bench/bench_rinex_obs_write.py.
//
//   veldrian_bench_rinex_obs_downgrade <file> [repeats] [events]
//
// prints, best of `repeats` runs each: downgrade_to_rinex2(2.11) of the file,
// and the observation-order search alone on the very column layout the
// downgrade hands it (the product at version 2.11: rounding to three
// decimals, the only change made before the layout, moves no value in or
// out of a column), so the search's share of the downgrade can be stated.
// With `events` > 0 it instead restates the header's code lists in that many
// events spread over the epochs, downgrades that once and reports the peak
// resident size before and after the call, to set beside the peak of the
// plain runs (peak_kib): memory should not follow the number of list events.
// One line of key=value pairs; a failure prints the error and exits with
// status 1.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "bench_common.hpp"
#include "rinex_obs/model.hpp"
#include "rinex_obs/write.hpp"

namespace {

namespace obs = veldrian_core::rinex_obs;
using bench::Clock;

using bench::best_s;
using bench::fail;

// The peak resident size from /proc, which (unlike getrusage) can be reset:
// a process started from a large parent inherits the parent's peak.
long peak_kib() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
    }
    return -1;
}

void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// The header's own list records, as an event restating them would carry.
std::vector<std::string> list_records(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (line.size() > 60 && line.compare(60, 19, "SYS / # / OBS TYPES") == 0) out.push_back(line);
        if (line.size() > 60 && line.compare(60, 13, "END OF HEADER") == 0) break;
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) fail("usage: veldrian_bench_rinex_obs_downgrade <file> [repeats] [events]");
    reset_peak();
    const int repeats = argc > 2 ? std::atoi(argv[2]) : 5;
    const std::size_t events = argc > 3 ? static_cast<std::size_t>(std::atol(argv[3])) : 0;
    std::ifstream in(argv[1], std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    auto product = obs::RinexObs::parse(text);
    if (!product) fail(product.error().display());
    if (events > 0) {
        const auto records = list_records(text);
        obs::RinexObs many = *product;
        const std::size_t step = std::max<std::size_t>(1, many.epochs.size() / (events + 1));
        std::size_t placed = 0;
        for (std::size_t at = step; placed < events && at <= many.epochs.size(); at += step + 1, ++placed) {
            obs::ObsEpoch event;
            event.flag = 4;
            event.special_records = records;
            event.declared_record_count = records.size();
            many.epochs.insert(many.epochs.begin() + static_cast<std::ptrdiff_t>(at), std::move(event));
        }
        const long before = peak_kib();
        const auto t0 = Clock::now();
        auto done = many.downgrade_to_rinex2(2.11);
        const double many_s = std::chrono::duration<double>(Clock::now() - t0).count();
        if (!done) fail(done.error().message());
        std::printf("events=%zu many_s=%.6f peak_before_kib=%ld peak_after_kib=%ld\n", placed, many_s, before,
                    peak_kib());
        return 0;
    }
    auto first = product->downgrade_to_rinex2(2.11);
    if (!first) fail(first.error().message());

    obs::RinexObs at_target = *product;
    at_target.header.version = 2.11;
    const bool searched = !obs::write::rinex2_names(at_target).has_value();
    const auto layout = obs::write::rinex2_obs_columns(at_target);

    std::size_t sink = 0;
    const double downgrade_s = best_s(repeats, [&] { sink += product->downgrade_to_rinex2(2.11)->second.size(); });
    const double search_s =
        best_s(repeats, [&] { sink += obs::write::search_observation_order(at_target, layout).size(); });
    std::printf("downgrade_s=%.6f search_s=%.6f searched=%d columns=%zu changes=%zu peak_kib=%ld", downgrade_s,
                search_s, searched ? 1 : 0, layout.names.size(), first->second.size(), peak_kib());

    std::printf(" sink=%zu\n", sink);
    return 0;
}
