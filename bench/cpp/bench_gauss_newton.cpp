// Speed of the damped Gauss-Newton solver on a small dense fit.
//
//   veldrian_bench_gauss_newton [repeats]
//       fits y = a*exp(b*t) + c to 100 samples (3 parameters) with
//       least_squares::solve_trf and prints the best time per solve over
//       `repeats` rounds, next to the time of the residual function alone
//       for the same number of evaluations (the part the solver cannot
//       remove);
//   veldrian_bench_gauss_newton digest
//       prints every bit of the reports (or errors) of a set of solves in
//       both kernel modes, weighted and unweighted, with and without
//       minimum steps, so that two builds can be compared with diff.
//
// Output is one line of key=value pairs per result.
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <span>
#include <vector>

#include "astro/math/least_squares.hpp"

namespace {

namespace ls = veldrian_core::astro::math::least_squares;
using Clock = std::chrono::steady_clock;

// Sample times and values, paired by index and of equal length.
struct Data {
    std::vector<double> t;
    std::vector<double> y;
};

// Samples lie evenly on 0 to 4, both ends included: 100 samples are 4/99 apart. m must be at least
// 2, since a single sample would divide zero by zero.
Data make_data(std::size_t m) {
    Data d;
    d.t.resize(m);
    d.y.resize(m);
    for (std::size_t i = 0; i < m; ++i) {
        const double t = 4.0 * static_cast<double>(i) / static_cast<double>(m - 1);
        d.t[i] = t;
        // A fixed, deterministic perturbation instead of random noise.
        d.y[i] = 2.5 * std::exp(-1.3 * t) + 0.4 + 0.01 * std::sin(37.0 * t);
    }
    return d;
}

// Returns model minus data for p = {a, b, c}. The function holds a reference to d, so the data
// must outlive every problem that uses it.
ls::ResidualFn exponential_model(const Data& d) {
    return [&d](std::span<const double> p) {
        const std::size_t m = d.t.size();
        std::vector<double> r(m);
        for (std::size_t i = 0; i < m; ++i) r[i] = p[0] * std::exp(p[1] * d.t[i]) + p[2] - d.y[i];
        return r;
    };
}

std::uint64_t bits(double v) { return std::bit_cast<std::uint64_t>(v); }

// FNV-1a over the bit patterns, enough to tell two builds apart.
struct Digest {
    std::uint64_t h = 1469598103934665603ULL;
    // Takes the bytes by shifting, lowest first, so the digest does not depend on the machine's
    // byte order: 0x0102 feeds 02, 01 and then six zeros.
    void add(std::uint64_t v) {
        for (int k = 0; k < 8; ++k) {
            h ^= (v >> (8 * k)) & 0xff;
            h *= 1099511628211ULL;
        }
    }
    // The length goes in first, so that moving a value from the end of one array to the start of
    // the next changes the digest.
    void add(std::span<const double> v) {
        add(static_cast<std::uint64_t>(v.size()));
        for (double x : v) add(bits(x));
    }
};

// An error becomes a line of its own, so a case that fails in one build and succeeds in the other
// shows up in the diff.
void print_result(const char* name, const std::expected<ls::LeastSquaresReport, ls::SolveError>& res) {
    if (!res) {
        std::printf("case=%s error=%s\n", name, res.error().debug().c_str());
        return;
    }
    Digest d;
    d.add(res->solution);
    d.add(res->residual);
    d.add(res->jacobian.data);
    // Cost and optimality are printed as raw bits, which shows even a difference in the last bit
    // or in the sign of a zero. The 17 digits of x0 also identify a double uniquely.
    std::printf("case=%s status=%u iterations=%zu cost=%016llx optimality=%016llx x0=%.17g digest=%016llx\n", name,
                static_cast<unsigned>(res->status), res->iterations, static_cast<unsigned long long>(bits(res->cost)),
                static_cast<unsigned long long>(bits(res->optimality)), res->solution[0],
                static_cast<unsigned long long>(d.h));
}

// Runs 2 modes, 5 starts, 5 option sets and 4 variants, 200 solves, and then the special cases.
// Names and order are fixed, because a diff pairs the lines of two builds by position.
int run_digest() {
    const Data d = make_data(100);
    const Data small = make_data(7);
    std::vector<double> weights(100);
    // Weights cycle through seven values from 0.5 to 2.0; index 9 has remainder 2 and gets 1.0.
    for (std::size_t i = 0; i < weights.size(); ++i) weights[i] = 0.5 + static_cast<double>(i % 7) * 0.25;
    const std::vector<std::vector<double>> starts = {
        {1.0, -0.5, 0.0}, {2.0, -1.0, 0.5}, {-1.0, 0.3, 2.0}, {10.0, -3.0, -4.0}, {0.0, 0.0, 0.0}};
    const std::vector<ls::LeastSquaresOptions> options = {
        {1e-10, 1e-10, 1e-10, 1000}, {1e-8, 1e-8, 1e-8, 100}, {1e-12, 1e-15, 1e-15, 5}, {1e-3, 1e-2, 1e-2, 1},
        {1e-14, 1e-15, 1e-15, 10000}};
    char name[128];
    for (int mode = 0; mode < 2; ++mode) {
        for (std::size_t s = 0; s < starts.size(); ++s) {
            for (std::size_t o = 0; o < options.size(); ++o) {
                for (int variant = 0; variant < 4; ++variant) {
                    // Variant 0 is plain, 1 weighted, 2 has minimum steps, and 3 uses the 7-sample
                    // set. The 100 weights fit only the large set, so variant 1 must stay on it.
                    const Data& dd = variant == 3 ? small : d;
                    ls::LeastSquaresProblem problem;
                    if (variant == 1) {
                        problem = ls::LeastSquaresProblem::with_weights_and_fd_min_steps(exponential_model(dd),
                                                                                        starts[s], weights, std::nullopt);
                    } else {
                        problem.residual_fn = exponential_model(dd);
                        problem.initial = starts[s];
                    }
                    if (variant == 2) problem.fd_min_steps = std::vector<double>{1e-6, 0.0, 1e-3};
                    // For example, m1_s2_o0_v3 is the second kernel mode from start {-1.0, 0.3,
                    // 2.0} with the first options on the small set.
                    std::snprintf(name, sizeof name, "m%d_s%zu_o%zu_v%d", mode, s, o, variant);
                    print_result(name, ls::solve_trf_with(problem, options[o], mode == 1));
                }
            }
        }
    }
    // A few failing inputs.
    ls::LeastSquaresProblem bad;
    bad.residual_fn = exponential_model(d);
    bad.initial = {1.0, -0.5, 0.0};
    // One weight short of the 100 residuals.
    bad.sqrt_weights = std::vector<double>(99, 1.0);
    print_result("bad_weights", ls::solve_trf(bad, options[0]));
    // Cleared so that the next case fails for its own reason and not for the weights.
    bad.sqrt_weights.reset();
    bad.fd_min_steps = std::vector<double>{1.0, -1.0, 0.0};
    print_result("bad_min_steps", ls::solve_trf(bad, options[0]));
    bad.fd_min_steps.reset();
    bad.residual_fn = [](std::span<const double> p) {
        // The start p[0] = 1 is valid, but a trial step below 0.5 makes the square root NaN. The
        // last residual never changes, so p[2] has no influence.
        return std::vector<double>{p[0] - 1.0, p[0] + p[1], std::sqrt(p[0] - 0.5), p[2] * 0.0};
    };
    print_result("nan_trial", ls::solve_trf(bad, options[0]));
    // Every residual is zero at any finite point, so the cost is already zero at the start and the
    // Jacobian has nothing but zeros.
    bad.residual_fn = [](std::span<const double> p) { return std::vector<double>{p[0] * 0.0, p[1] * 0.0, p[2] * 0.0}; };
    print_result("zero_residual", ls::solve_trf(bad, options[0]));
    // One residual for three parameters gives a Jacobian of rank 1, so its normal matrix is
    // singular. Both kernel modes are run.
    bad.residual_fn = [](std::span<const double> p) { return std::vector<double>{p[0] + p[1] + p[2] - 1.0}; };
    for (int mode = 0; mode < 2; ++mode) print_result("singular", ls::solve_trf_with(bad, options[0], mode == 1));
    return 0;
}

int run_timing(int repeats) {
    const Data d = make_data(100);
    ls::LeastSquaresProblem problem;
    problem.residual_fn = exponential_model(d);
    problem.initial = {1.0, -0.5, 0.0};
    const ls::LeastSquaresOptions options{1e-10, 1e-10, 1e-10, 1000};

    // This solve proves that the problem succeeds; the timed loop repeats it unchanged and reads
    // its result without a check. It also supplies the iterations, status and cost to print.
    auto first = ls::solve_trf(problem, options);
    if (!first) {
        std::fprintf(stderr, "%s\n", first.error().message().c_str());
        return 1;
    }
    // Count the residual evaluations of one solve.
    std::size_t calls = 0;
    // Counting happens in a copy, so the timed solves do not pay for the counter. The count covers
    // every call the solver makes, whatever its purpose.
    ls::LeastSquaresProblem counted = problem;
    counted.residual_fn = [&](std::span<const double> p) {
        ++calls;
        return problem.residual_fn(p);
    };
    (void)ls::solve_trf(counted, options);

    constexpr int kInner = 2000;
    double best_solve = 1e300;
    double best_fn = 1e300;
    double sink = 0.0;
    for (int rep = 0; rep < repeats; ++rep) {
        auto start = Clock::now();
        for (int k = 0; k < kInner; ++k) {
            auto res = ls::solve_trf(problem, options);
            sink += res->cost;
        }
        const double solve = std::chrono::duration<double>(Clock::now() - start).count() / kInner;
        if (solve < best_solve) best_solve = solve;

        std::vector<double> p = problem.initial;
        start = Clock::now();
        for (int k = 0; k < kInner; ++k) {
            for (std::size_t c = 0; c < calls; ++c) {
                // The tiny change per call keeps the compiler from computing the residuals once
                // and reusing them, without altering the amount of work.
                p[0] = 1.0 + static_cast<double>(c) * 1e-9;
                sink += problem.residual_fn(p)[0];
            }
        }
        const double fn = std::chrono::duration<double>(Clock::now() - start).count() / kInner;
        if (fn < best_fn) best_fn = fn;
    }
    // The solver's own time is the difference of the two best times: 50 us per solve with 40 us of
    // residuals leaves 10 us. The sink is reduced to 1 or 0, enough to keep the work alive.
    std::printf("solve_us=%.3f residual_fn_us=%.3f solver_us=%.3f iterations=%zu residual_calls=%zu status=%u "
                "cost=%.17g sink=%g\n",
                best_solve * 1e6, best_fn * 1e6, (best_solve - best_fn) * 1e6, first->iterations, calls,
                static_cast<unsigned>(first->status), first->cost, sink > 0 ? 1.0 : 0.0);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "digest") == 0) return run_digest();
    // atoi gives 0 for text that is not a number, so such an argument, like zero or a negative
    // count, falls back to 7 rounds.
    const int repeats = argc > 1 ? std::atoi(argv[1]) : 7;
    return run_timing(repeats > 0 ? repeats : 7);
}
