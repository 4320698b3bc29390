// Navigation writing in the core, for bench/bench_rinex_nav_write.py.
//
//   veldrian_bench_rinex_nav_write <file> [repeats]
//
// prints, best of `repeats` runs each: the read of the whole text
// (read_nav_file), the write-back of the unchanged file (encode_nav_file,
// every restatement check included), the same write with the stored text
// dropped (every entry formatted afresh), and encode_nav of the file's
// Keplerian records. One line of key=value pairs; a failure prints the
// error and exits with status 1.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <variant>

#include "bench_common.hpp"
#include "rinex_nav/write.hpp"

namespace {

namespace nav = veldrian_core::rinex_nav;
using bench::Clock;

using bench::best_s;
using bench::fail;

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) fail("usage: veldrian_bench_rinex_nav_write <file> [repeats]");
    const int repeats = argc > 2 ? std::atoi(argv[2]) : 20;
    std::ifstream in(argv[1], std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    auto file = nav::read_nav_file(text);
    if (!file) fail(file.error().display());
    const auto restated = nav::encode_nav_file(*file);
    if (!restated) fail(restated.error().display());
    nav::NavFile bare = *file;
    bare.header.text.clear();
    for (nav::NavEntry& e : bare.entries) {
        if (!std::holds_alternative<nav::OtherBlock>(e.item)) e.lines.clear();
    }
    const auto fresh = nav::encode_nav_file(bare);
    if (!fresh) fail(fresh.error().display());
    const auto records = file->records();
    const auto encoded = nav::encode_nav(records);
    if (!encoded) fail(encoded.error().display());

    std::size_t sink = 0;
    const double read_s = best_s(repeats, [&] { sink += nav::read_nav_file(text)->entries.size(); });
    const double restate_s = best_s(repeats, [&] { sink += nav::encode_nav_file(*file)->size(); });
    const double round_trip_s = best_s(repeats, [&] {
        auto f = nav::read_nav_file(text);
        sink += nav::encode_nav_file(*f)->size();
    });
    const double format_s = best_s(repeats, [&] { sink += nav::encode_nav_file(bare)->size(); });
    const double encode_s = best_s(repeats, [&] { sink += nav::encode_nav(records)->size(); });
    std::printf(
        "bytes=%zu exact=%d read_s=%.6f restate_s=%.6f round_trip_s=%.6f format_s=%.6f format_bytes=%zu "
        "encode_s=%.6f encode_bytes=%zu records=%zu sink=%zu\n",
        text.size(), *restated == text ? 1 : 0, read_s, restate_s, round_trip_s, format_s, fresh->size(), encode_s,
        encoded->size(), records.size(), sink);
    return 0;
}
