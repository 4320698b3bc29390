// Timing and failure helpers of the native benchmarks: the best of several
// runs, since a loaded machine only ever adds time.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace bench {

using Clock = std::chrono::steady_clock;

template <class F>
double best_s(int repeats, F&& f) {
    double best = 1e300;
    for (int i = 0; i < repeats; ++i) {
        const auto t0 = Clock::now();
        f();
        best = std::min(best, std::chrono::duration<double>(Clock::now() - t0).count());
    }
    return best;
}

// The real sample products: `argument` when given, else VELDRIAN_FIXTURES,
// else the folder beside the repository the build was configured with.
inline std::string fixtures_dir(const char* argument) {
    if (argument != nullptr) return argument;
    const char* env = std::getenv("VELDRIAN_FIXTURES");
    return env != nullptr && *env != '\0' ? env : VELDRIAN_FIXTURES_DIR;
}

[[noreturn]] inline void fail(const std::string& message) {
    std::fprintf(stderr, "%s\n", message.c_str());
    std::exit(1);
}

}  // namespace bench
