// Cost of the static RTK solves and the integer search, for bench/bench_ils.py.
//
//   veldrian_bench_rtk <fixtures dir> [repeats] [problem file]
//       builds exact double differences of six GPS satellites against G19
//       over 120 epochs (30 s apart, satellite positions linear between the
//       5-minute nodes of sp3/grg21553.sp3 from 19:00 GPST) and times
//       solve_fixed_baseline_validated and solve_float_baseline on them; the
//       LAMBDA core on a fixed 10-ambiguity problem; and counts the heap
//       allocations of the row builder and of the block fold once their
//       scratch is warm. With a problem file (n, then the n float values,
//       then the n x n covariance row by row, as hexadecimal floats), also
//       the flat LAMBDA search on it with its work space kept, the call
//       the Python function makes, to set beside the Python call's time.
//
// Output is one line of key=value pairs (microseconds per call, best of
// `repeats` rounds). A solve that refuses or fails to fix exits with status
// 1: a benchmark of an error path proves nothing.
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <new>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "bench_common.hpp"
#include "bench_rtk_arc.hpp"
#include "ils/ils.hpp"
#include "rtk_filter/fixed.hpp"
#include "rtk_filter/float.hpp"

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

namespace rtk = veldrian_core::rtk_filter;
using rtk::AmbiguityId;
using rtk::Vec3;

using bench_rtk::kBase;
using bench_rtk::kL1;
const std::vector<std::string> kSats = {"G06", "G13", "G14", "G17", "G24", "G28"};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) bench::fail("usage: veldrian_bench_rtk <fixtures dir> [repeats]");
    const int repeats = argc > 2 ? std::atoi(argv[2]) : 20;
    const auto epochs = bench_rtk::arc_epochs(argv[1], kSats);
    std::vector<AmbiguityId> ids;
    std::map<AmbiguityId, std::string> satellites;
    std::map<AmbiguityId, double> wavelengths, offsets;
    for (const auto& sat : kSats) {
        ids.emplace_back(sat);
        satellites[ids.back()] = sat;
        wavelengths[ids.back()] = kL1;
        offsets[ids.back()] = 0.0;
    }
    rtk::fixed::ValidatedFixedRequest request;
    request.epochs = epochs;
    request.ambiguity_ids = ids;
    request.ambiguity_satellites = &satellites;
    request.wavelengths_m = &wavelengths;
    request.offsets_m = &offsets;
    request.model = {0.3, 0.003, rtk::model::StochasticModel::Rtklib, false};
    request.base = kBase;

    const auto check = rtk::fixed::solve_fixed_baseline_validated(request);
    if (!check) bench::fail("validated fixed solve refused: " + check.error().message());
    if (check->fixed.search.status != rtk::search::IntegerStatus::Fixed) bench::fail("the solve did not fix");
    const double fixed_s = bench::best_s(repeats, [&] {
        if (!rtk::fixed::solve_fixed_baseline_validated(request)) std::abort();
    });
    const double float_s = bench::best_s(repeats, [&] {
        if (!rtk::float_baseline::solve_float_baseline(epochs, kBase, ids, Vec3{0, 0, 0}, request.model, {}, nullptr)) {
            std::abort();
        }
    });

    // Allocations of the row builder and the fold once the scratch is warm.
    rtk::float_baseline::FloatSolveScratch scratch;
    const rtk::rows::RowContext context{request.model, kBase, nullptr};
    std::vector<double> state(3 + ids.size(), 0.0);
    if (!rtk::float_baseline::build_float_rows(context, epochs, ids, state, scratch)) bench::fail("rows refused");
    if (!rtk::float_baseline::float_normal_equations(state.size(), scratch)) bench::fail("fold refused");
    rtk::rows::EpochRowsScratch& rows_scratch = scratch.epoch_rows;
    const rtk::rows::AmbiguityColumns columns{rtk::rows::ColumnForm::DoubleDifference, ids,
                                              std::span<const double>(state).subspan(3), nullptr};
    std::size_t before = g_allocations.load();
    for (std::size_t e = 0; e < epochs.size(); ++e) {
        if (!rtk::rows::dd_epoch_rows_into(context, epochs[e], e, Vec3{0, 0, 0}, columns, rows_scratch)) std::abort();
    }
    const std::size_t row_allocs = g_allocations.load() - before;
    veldrian_core::estimation::substrate::normal::BlockFoldScratch fold;
    std::vector<double> normal(state.size() * state.size()), rhs(state.size());
    const auto collected = scratch.collected();
    std::vector<std::size_t> members = {0, 2, 4, 6, 8, 10};
    veldrian_core::estimation::substrate::normal::CovarianceBlock::fold_block_into<rtk::rows::DdRowScratch>(
        collected, members, normal, rhs, fold);
    before = g_allocations.load();
    for (int i = 0; i < 100; ++i) {
        veldrian_core::estimation::substrate::normal::CovarianceBlock::fold_block_into<rtk::rows::DdRowScratch>(
            collected, members, normal, rhs, fold);
    }
    const std::size_t fold_allocs = g_allocations.load() - before;

    // The LAMBDA core at n = 10.
    std::mt19937_64 g(17);
    std::normal_distribution<double> N;
    const std::size_t n = 10;
    veldrian_core::ils::Rows a(n, std::vector<double>(n)), q(n, std::vector<double>(n));
    for (auto& row : a)
        for (auto& v : row) v = N(g);
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < n; ++j) {
            double s = 0.0;
            for (std::size_t k = 0; k < n; ++k) s += a[i][k] * a[j][k];
            q[i][j] = s / n + (i == j ? 0.05 : 0.0);
        }
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < i; ++j) q[i][j] = q[j][i];
    std::vector<double> x(n);
    for (auto& v : x) v = 4.0 * N(g);
    constexpr int kLoops = 2000;
    const double lambda_s = bench::best_s(repeats, [&] {
        for (int i = 0; i < kLoops; ++i) {
            if (!veldrian_core::ils::lambda_ils_search(x, q, 3.0)) std::abort();
        }
    }) / kLoops;

    std::printf("fixed_validated_us=%.1f float_us=%.1f row_allocs_per_epoch=%.3f fold_allocs_per_call=%.3f "
                "lambda_n10_us=%.3f",
                fixed_s * 1e6, float_s * 1e6, static_cast<double>(row_allocs) / static_cast<double>(epochs.size()),
                static_cast<double>(fold_allocs) / 100.0, lambda_s * 1e6);
    if (argc > 3) {
        std::ifstream in(argv[3]);
        std::size_t m = 0;
        in >> m;
        std::vector<double> values(m), covariance(m * m);
        std::string text;
        for (auto& v : values) v = (in >> text, std::strtod(text.c_str(), nullptr));
        for (auto& v : covariance) v = (in >> text, std::strtod(text.c_str(), nullptr));
        if (!in || m == 0) bench::fail(std::string("cannot read problem ") + argv[3]);
        veldrian_core::ils::LambdaScratch work;
        const double flat_s = bench::best_s(repeats, [&] {
            for (int i = 0; i < kLoops; ++i) {
                if (!veldrian_core::ils::lambda_ils_search_flat(values, covariance, m, 3.0, work)) std::abort();
            }
        }) / kLoops;
        std::printf(" lambda_flat_problem_us=%.3f", flat_s * 1e6);
    }
    std::printf("\n");
    return 0;
}
