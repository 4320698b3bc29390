// Per-call cost of the geometry and integrity kernels every position solve
// and exclusion candidate runs, for bench/bench_integrity.py.
//
//   veldrian_bench_integrity [repeats]
//       times dop_with_convention over 10 rows, dop_multi over 12 rows and
//       three clocks, chi2_inv at (6, 0.999) and raim_checked over 10
//       satellites, and counts the heap allocations of the DOP call.
//       Times are the thread's processor time.
//
// Output is one line of key=value pairs (nanoseconds per call, best of
// `repeats` rounds). A kernel that refuses its input exits with status 1: a
// benchmark of an error path proves nothing.
#include <algorithm>
#include <atomic>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "dop/dop.hpp"
#include "quality/chi_square.hpp"
#include "quality/raim.hpp"

namespace {

std::atomic<std::size_t> g_allocations{0};

}  // namespace

void* operator new(std::size_t size) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

namespace dop = veldrian_core::dop;
namespace quality = veldrian_core::quality;

volatile double g_sink = 0.0;

// Processor time of this thread, so that a busy machine that takes the
// processor away between calls does not count against the kernel.
double thread_ns() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e9 + static_cast<double>(ts.tv_nsec);
}

template <typename Body>
double best_ns_per_call(int repeats, int calls, Body body) {
    double best = 0.0;
    for (int r = 0; r < repeats; ++r) {
        const double start = thread_ns();
        for (int i = 0; i < calls; ++i) body();
        const double ns = (thread_ns() - start) / calls;
        if (r == 0 || ns < best) best = ns;
    }
    return best;
}

std::vector<dop::LineOfSight> sky(const dop::Wgs84Geodetic& rx, int n) {
    std::vector<dop::LineOfSight> out;
    for (int i = 0; i < n; ++i) {
        const auto u = dop::line_of_sight_from_az_el_deg(rx, 33.0 * i + 5.0, 10.0 + (i * 17) % 75);
        if (!u) std::exit(1);
        out.push_back({*u});
    }
    return out;
}

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "%s\n", what.c_str());
    std::exit(1);
}

}  // namespace

int main(int argc, char** argv) {
    const int repeats = argc >= 2 ? std::max(1, std::atoi(argv[1])) : 5;
    const dop::Wgs84Geodetic rx{0.82, 0.21, 120.0};

    const auto ten = sky(rx, 10);
    const std::vector<double> w10 = {1, 0.5, 2, 1, 1, 0.8, 1.2, 1, 0.3, 1};
    if (auto d = dop::dop_with_convention(ten, w10, rx, dop::EnuConvention::GeodeticNormal); !d) fail(d.error().display());
    const std::size_t before = g_allocations.load();
    const int dop_calls = 200000;
    const double dop_ns = best_ns_per_call(repeats, dop_calls, [&] {
        g_sink = g_sink + dop::dop_with_convention(ten, w10, rx, dop::EnuConvention::GeodeticNormal)->pdop;
    });
    const double dop_allocs = static_cast<double>(g_allocations.load() - before) / (double(repeats) * dop_calls);

    const auto twelve = sky(rx, 12);
    const std::vector<std::size_t> clocks = {0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2};
    const std::vector<veldrian_core::id::GnssSystem> systems = {
        veldrian_core::id::GnssSystem::Gps, veldrian_core::id::GnssSystem::Galileo,
        veldrian_core::id::GnssSystem::BeiDou};
    const std::vector<double> w12(12, 1.0);
    if (auto d = dop::dop_multi(twelve, clocks, systems, 3, w12, rx); !d) fail(d.error().display());
    const std::size_t multi_before = g_allocations.load();
    const int multi_calls = 100000;
    const double multi_ns = best_ns_per_call(repeats, multi_calls, [&] {
        g_sink = g_sink + dop::dop_multi(twelve, clocks, systems, 3, w12, rx)->pdop;
    });
    // The result's list of per-system TDOPs is the one allocation expected.
    const double multi_allocs =
        static_cast<double>(g_allocations.load() - multi_before) / (double(repeats) * multi_calls);

    if (!quality::chi2_inv(6, 0.999)) fail("chi2_inv refused");
    const double chi2_ns =
        best_ns_per_call(repeats, 2000, [&] { g_sink = g_sink + *quality::chi2_inv(6, 0.999); });

    const std::vector<std::string> sats = {"G02", "G05", "G07", "G09", "G13", "G15", "G20", "G24", "G28", "G30"};
    const std::vector<double> residuals = {0.4, -1.1, 0.7, 2.0, -0.3, 0.9, -1.6, 0.2, 1.3, -0.8};
    const std::vector<double> variances = {0.5, 0.6, 0.45, 1.2, 0.5, 0.7, 0.9, 0.5, 2.0, 0.8};
    const quality::RaimOptions options{};
    if (auto r = quality::raim_checked(sats, residuals, variances, options, std::nullopt); !r || r->dof != 6) {
        fail("raim_checked refused");
    }
    const double raim_ns = best_ns_per_call(repeats, 2000, [&] {
        g_sink = g_sink + quality::raim_checked(sats, residuals, variances, options, std::nullopt)->test_statistic;
    });

    std::printf(
        "dop_ns=%.1f dop_allocs_per_call=%.3f dop_multi_ns=%.1f dop_multi_allocs_per_call=%.3f chi2_inv_ns=%.1f "
        "raim_ns=%.1f\n",
        dop_ns, dop_allocs, multi_ns, multi_allocs, chi2_ns, raim_ns);
    return 0;
}
