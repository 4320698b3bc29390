// The core space-weather lookup that drag makes at every force evaluation:
// sample_at and the Ap history over a day of epochs, in ns per call.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "astro/space_weather/formats.hpp"

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    std::ifstream in(argv[1], std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    namespace sw = veldrian_core::astro::space_weather;
    auto table = sw::parse(bytes);
    if (!table) return 1;
    constexpr int kCalls = 1'000'000;
    double sink = 0.0;
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kCalls; ++i) {
        // Epochs advance by 7 s and wrap after 86400 calls, so they span just under seven days and
        // the million calls go round about 11.6 times.
        auto s = table->sample_at(757382400.0 + (i % 86400) * 7.0);
        // The sum is printed as the checksum, which keeps the lookups from being optimized away. A
        // failed lookup adds nothing but its time still counts.
        if (s) sink += s->space_weather.ap;
    }
    const double sample_ns =
        std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() / kCalls;
    start = std::chrono::steady_clock::now();
    for (int i = 0; i < kCalls; ++i) {
        // Same epochs as the first loop, so the two timings can be compared directly.
        auto h = table->ap_array_at(757382400.0 + (i % 86400) * 7.0);
        if (h) sink += (*h)[6];
    }
    const double history_ns =
        std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() / kCalls;
    std::printf("core sample_at %.1f ns, ap_array_at %.1f ns (checksum %.0f)\n", sample_ns, history_ns, sink);
    return 0;
}
