// The carried RTK filter state: creation, entering ambiguities, the checks
// before an update, and the hold fold.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "rtk_filter/normal.hpp"
#include "rtk_filter/state.hpp"

namespace st = veldrian_core::rtk_filter::state;
namespace nm = veldrian_core::rtk_filter::normal;
using veldrian_core::rtk_filter::Vec3;
using Kind = st::FilterStateErrorKind;

namespace {

// One constellation, letter G, with G07 as its reference. The tests also enter G07 as an
// ambiguity, because a double difference needs the values of both satellites.
const std::map<std::string, std::string> kRefs{{"G", "G07"}};
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();

st::FilterState fresh(double sb = 10.0, double sa = 30.0) {
    auto s = st::FilterState::create(kRefs, {1.0, 2.0, 3.0}, sb, sa);
    EXPECT_TRUE(s);
    return *s;
}

}  // namespace

// Creation checks the information 1/sigma² as well as the sigma, so a finite, positive sigma can
// still be refused. The first row has faults in all three inputs and shows that the baseline is
// reported first.
TEST(RtkFilterState, CreationRefusals) {
    const struct {
        Vec3 baseline;
        double sb, sa;
        const char* field;
        Kind kind;
    } cases[] = {
        {{0.0, kNan, 0.0}, 0.0, kNan, "state.baseline_m", Kind::NonFinite},
        {{0.0, 0.0, 0.0}, kInf, 1.0, "state.baseline_prior_sigma_m", Kind::NonFinite},
        {{0.0, 0.0, 0.0}, 0.0, 1.0, "state.baseline_prior_sigma_m", Kind::NotPositive},
        {{0.0, 0.0, 0.0}, -1.0, 1.0, "state.baseline_prior_sigma_m", Kind::NotPositive},
        // The square underflows: infinite information.
        {{0.0, 0.0, 0.0}, 1e-200, 1.0, "state.baseline_prior_sigma_m", Kind::NonFinite},
        // The inverse square underflows to zero.
        {{0.0, 0.0, 0.0}, 1e200, 1.0, "state.baseline_prior_sigma_m", Kind::NotPositive},
        {{0.0, 0.0, 0.0}, 1.0, 0.0, "state.ambiguity_prior_sigma_m", Kind::NotPositive},
        {{0.0, 0.0, 0.0}, 1.0, 1e-200, "state.ambiguity_prior_sigma_m", Kind::NonFinite},
    };
    for (const auto& c : cases) {
        auto s = st::FilterState::create(kRefs, c.baseline, c.sb, c.sa);
        ASSERT_FALSE(s) << c.field;
        EXPECT_EQ(s.error().field, c.field);
        EXPECT_EQ(s.error().kind, c.kind) << c.field << " " << c.sb;
    }
    // The square of 1e-200 is 1e-400, which a double holds as 0, and its inverse is infinite. The
    // message therefore says "not finite" although the sigma passed in is finite.
    auto s = st::FilterState::create(kRefs, {0, 0, 0}, 1e-200, 1.0);
    EXPECT_EQ(s.error().message(), "invalid filter state state.baseline_prior_sigma_m: not finite");
}

TEST(RtkFilterState, CreationAndEnteringAmbiguities) {
    // Sigmas 2 and 4 give information 0.25 and 0.0625, both exact in binary, so the comparisons
    // below can ask for equality without a margin.
    auto s = fresh(2.0, 4.0);
    EXPECT_EQ(s.version, 3);
    EXPECT_EQ(s.epoch_count, 0u);
    EXPECT_EQ(s.references, kRefs);
    // Before any ambiguity enters, the matrix is 3 by 3 in row order and covers the baseline
    // alone, uncorrelated between axes.
    EXPECT_EQ(s.information, (std::vector<double>{0.25, 0, 0, 0, 0.25, 0, 0, 0, 0.25}));
    // Entering an ambiguity appends its id and value and widens the matrix by one row and one
    // column, here from 3 to 4 and then to 5.
    st::ensure_ambiguity(s, "G07", 1.5);
    st::ensure_ambiguity(s, "G11", -2.0);
    // The copy lets the whole state be compared: a second entry of G11 must keep -2.0, and must
    // not add a row or reset its information.
    const auto before = s;
    st::ensure_ambiguity(s, "G11", 99.0);  // known: nothing changes
    EXPECT_EQ(s, before);
    ASSERT_EQ(s.information.size(), 25u);
    for (std::size_t i = 0; i < 5; ++i) {
        for (std::size_t j = 0; j < 5; ++j) {
            // The first three unknowns are the baseline with 1/2², the next two the ambiguities
            // with 1/4². Zeros elsewhere show that a new ambiguity enters uncorrelated and leaves
            // the older entries in their places.
            const double expected = i != j ? 0.0 : (i < 3 ? 0.25 : 1.0 / 16.0);
            EXPECT_EQ(s.information[i * 5 + j], expected) << i << "," << j;
        }
    }
    EXPECT_EQ(s.sd_ambiguity_ids, (std::vector<std::string>{"G07", "G11"}));
    EXPECT_EQ(s.sd_ambiguities_m, (std::vector<double>{1.5, -2.0}));
    // Satellite minus reference: -2.0 - 1.5 = -3.5. A satellite against itself gives 0, while an
    // id the state does not hold gives no value at all, which callers have to tell apart from 0.
    EXPECT_EQ(st::dd_ambiguity_m(s, "G11", "G07"), -3.5);
    EXPECT_EQ(st::dd_ambiguity_m(s, "G11", "G11"), 0.0);
    EXPECT_FALSE(st::dd_ambiguity_m(s, "G11", "G99"));
    // The check returns an optional error, so an empty result means that the state may be used.
    EXPECT_FALSE(st::validate_for_update(s));
}

// Several states here carry two faults at once, and the one reported fixes the order of the
// checks: lengths, then the values of baseline, ambiguities and information.
TEST(RtkFilterState, UpdateChecksInOrder) {
    auto base = fresh();
    st::ensure_ambiguity(base, "G07", 0.0);
    st::ensure_ambiguity(base, "G11", 0.0);
    const auto check = [](const st::FilterState& s) { return st::validate_for_update(s); };

    auto s = base;
    s.sd_ambiguities_m.pop_back();
    s.information.clear();  // the ambiguity length is checked first
    auto e = check(s);
    ASSERT_TRUE(e);
    // Two ids ask for two values and one is left. The error carries the expected length first and
    // the found one second, while the message prints them the other way round.
    EXPECT_EQ(*e, (st::FilterStateValidationError{"state.sd_ambiguities_m", Kind::Length, 2, 1}));
    EXPECT_EQ(e->message(), "invalid filter state state.sd_ambiguities_m: length is 1, expected 2");

    s = base;
    // Three baseline components and two ambiguities need 5 × 5 = 25 entries. The NaN in the
    // baseline goes unreported because the matrix length is looked at before any value.
    s.information.pop_back();
    s.baseline_m[0] = kNan;
    e = check(s);
    EXPECT_EQ(*e, (st::FilterStateValidationError{"state.information", Kind::Length, 25, 24}));

    // Entry 1 of the information is row 0, column 1. Setting it to 0.3 while its mirror stays 0
    // exceeds the tolerance floor of 0.25, and -5.0 on the diagonal lies below -0.25.
    const struct {
        // Lambdas without captures convert to plain function pointers, so a mutation gets the
        // state as its argument and cannot use locals of the test.
        void (*mutate)(st::FilterState&);
        const char* field;
        Kind kind;
    } cases[] = {
        {[](st::FilterState& x) { x.baseline_m[2] = kInf; x.sd_ambiguities_m[0] = kNan; }, "state.baseline_m",
         Kind::NonFinite},
        {[](st::FilterState& x) { x.sd_ambiguities_m[1] = kNan; x.information[0] = kNan; }, "state.sd_ambiguities_m",
         Kind::NonFinite},
        {[](st::FilterState& x) { x.information[7] = kInf; }, "state.information", Kind::NonFinite},
        {[](st::FilterState& x) { x.information[1] = 0.3; }, "state.information", Kind::NotSymmetric},
        {[](st::FilterState& x) { x.information[0] = -5.0; }, "state.information", Kind::NotPositiveSemidefinite},
        {[](st::FilterState& x) { x.fixed_m["G11"] = kNan; x.fixed_cycles["G11"] = 3; }, "state.fixed_m",
         Kind::NonFinite},
        {[](st::FilterState& x) { x.ambiguity_prior_sigma_m = -1.0; }, "state.ambiguity_prior_sigma_m",
         Kind::NotPositive},
        {[](st::FilterState& x) { x.ambiguity_prior_sigma_m = kNan; }, "state.ambiguity_prior_sigma_m",
         Kind::NonFinite},
    };
    for (const auto& c : cases) {
        // Starting again from the valid state keeps the fault of one row from hiding that of the
        // next.
        s = base;
        c.mutate(s);
        e = check(s);
        ASSERT_TRUE(e) << c.field;
        EXPECT_EQ(e->field, c.field);
        EXPECT_EQ(e->kind, c.kind) << c.field;
    }

    // Holding fixes skips the matrix check.
    s = base;
    // The mirror entry stays 0, so 50 would be refused as not symmetric. One finite entry in
    // fixed_m is enough to lift that, whereas a NaN in fixed_m is itself refused above.
    s.information[1] = 50.0;
    s.fixed_m["G11"] = 0.19;
    EXPECT_FALSE(check(s));
}

// The tolerance is 1e-6 of the largest entry, but at least 0.25. With 1e7 on the diagonal it is
// 10, so an asymmetry of 5 passes and one of 11 does not. The same tolerance bounds how far below
// zero an eigenvalue may lie.
TEST(RtkFilterState, InformationMatrixTolerance) {
    const struct {
        std::vector<double> m;
        std::size_t n;
        std::optional<Kind> kind;
    } cases[] = {
        {{1, 0.2, 0, 0, 1, 0, 0, 0, 1}, 3, std::nullopt},  // the tolerance floor is 0.25
        {{1, 0.3, 0, 0, 1, 0, 0, 0, 1}, 3, Kind::NotSymmetric},
        {{1e7, 5.0, 0, 0, 1e7, 0, 0, 0, 1}, 3, std::nullopt},  // 1e-6 of the largest entry
        {{1e7, 11.0, 0, 0, 1e7, 0, 0, 0, 1}, 3, Kind::NotSymmetric},
        {{1, 2, 2, 1}, 2, Kind::NotPositiveSemidefinite},  // eigenvalues 3 and -1
        {{1, 1, 1, 1}, 2, std::nullopt},                   // singular, semidefinite
        {{4, 2, 2, 1, 0, 0, 0, 0, 0}, 3, Kind::NotSymmetric},
        {{}, 0, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto e = st::validate_information_matrix(c.m, c.n);
        // The empty matrix has no entry 1 to print, hence the guard in the failure text.
        EXPECT_EQ(e.has_value(), c.kind.has_value()) << c.m.size() << " " << (c.m.empty() ? 0.0 : c.m[1]);
        if (e && c.kind) {
            EXPECT_EQ(e->kind, *c.kind);
            EXPECT_EQ(e->field, "state.information");
        }
    }
    EXPECT_EQ(st::validate_information_matrix(std::vector<double>{1, 2, 2, 1}, 2)->message(),
              "invalid filter state state.information: not positive semidefinite");
}

// The verdict of the rotations alone, as the check is defined.
bool rotations_accept(const std::vector<double>& m, std::size_t n) {
    double largest = 0.0;
    for (double v : m) largest = std::max(largest, std::abs(v));
    // This has to stay equal to the tolerance in validate_information_matrix, or the two verdicts
    // would part near the limit for no fault of the faster proof.
    const double t = std::max(1e-6 * std::max(1.0, largest), 0.25);
    // The diagonalization works in place, so it gets a copy and the caller can still pass the same
    // matrix to the real check.
    std::vector<double> a(m);
    st::jacobi_diagonalize(a, n, t);
    // Starting from infinity makes a matrix of size 0 accepted, as the real check does.
    double smallest = kInf;
    // After the rotations the diagonal holds the eigenvalues, up to what off-diagonal entries no
    // larger than t still leave mixed in.
    for (std::size_t i = 0; i < n; ++i) smallest = std::min(smallest, a[i * n + i]);
    return !(smallest < -t);
}

// Q·diag(eigenvalues)·Qᵀ with Q a chain of plane rotations that couples every
// row, so the matrix is dense and its smallest eigenvalue is known.
std::vector<double> with_eigenvalues(const std::vector<double>& eigenvalues) {
    const std::size_t n = eigenvalues.size();
    std::vector<double> q(n * n, 0.0);
    // Q starts as the identity and stays orthogonal under the rotations, which is why the
    // eigenvalues of the product are the ones passed in.
    for (std::size_t i = 0; i < n; ++i) q[i * n + i] = 1.0;
    // Step k turns columns k and k + 1, so neighbouring steps share a column and the mixing runs
    // through the whole matrix. The angle changes by 0.17 per step.
    for (std::size_t k = 0; k + 1 < n; ++k) {
        const double c = std::cos(0.3 + 0.17 * static_cast<double>(k));
        const double s = std::sin(0.3 + 0.17 * static_cast<double>(k));
        for (std::size_t r = 0; r < n; ++r) {
            // Both old values are read first, since the first write below replaces one that the
            // second still needs.
            const double a = q[r * n + k];
            const double b = q[r * n + k + 1];
            q[r * n + k] = c * a - s * b;
            q[r * n + k + 1] = s * a + c * b;
        }
    }
    std::vector<double> m(n * n, 0.0);
    for (std::size_t i = 0; i < n; ++i) {
        // One triangle is computed and copied to the other. The matrix is then symmetric to the
        // bit, and rounding cannot trip the symmetry check before the eigenvalues are judged.
        for (std::size_t j = i; j < n; ++j) {
            double v = 0.0;
            for (std::size_t k = 0; k < n; ++k) v += q[i * n + k] * eigenvalues[k] * q[j * n + k];
            m[i * n + j] = m[j * n + i] = v;
        }
    }
    return m;
}

// A cheaper proof of semidefiniteness may accept a matrix before the rotations
// run; it must never change the verdict, least of all near the tolerance.
TEST(RtkFilterState, InformationMatrixVerdictNearTheTolerance) {
    const struct {
        std::size_t n;
        double scale;           // the largest eigenvalue
        double smallest_in_t;   // the smallest eigenvalue in units of the tolerance
        bool accepted;
    } cases[] = {
        {3, 1.0, 0.0, true},      {3, 1.0, -0.45, true},   {3, 1.0, -0.55, true},  {3, 1.0, -0.95, true},
        {3, 1.0, -1.5, false},    {8, 1e4, -0.3, true},    {8, 1e4, -0.9, true},   {8, 1e4, -1.2, false},
        {21, 1e8, 2.0, true},     {21, 1e8, 0.0, true},    {21, 1e8, -0.49, true}, {21, 1e8, -0.8, true},
        {21, 1e8, -1.01, false},  {21, 1e8, -3.0, false},  {40, 1e12, -0.2, true}, {40, 1e12, -1.5, false},
    };
    for (const auto& c : cases) {
        // For scale 1e8 this is 100, for 1 and 1e4 the floor of 0.25. No entry exceeds the largest
        // eigenvalue, so the tolerance the check takes from the entries can be slightly smaller
        // than this one.
        const double t = std::max(1e-6 * c.scale, 0.25);
        std::vector<double> eigenvalues(c.n);
        for (std::size_t k = 0; k < c.n; ++k) {
            // Evenly spaced eigenvalues from scale/n up to scale, for n = 3 and scale 1 these are
            // 1/3, 2/3 and 1.
            eigenvalues[k] = c.scale * (1.0 + static_cast<double>(k)) / static_cast<double>(c.n);
        }
        // The middle eigenvalue becomes the smallest, and the last one stays at scale. With -0.95
        // and a tolerance of 0.25 it is -0.2375, just inside the limit.
        eigenvalues[c.n / 2] = c.smallest_in_t * t;
        const auto m = with_eigenvalues(eigenvalues);
        // First the table is confirmed by the plain rotations, then the real check must give the
        // same verdict. A failure of the first expectation points at the table or the rotations,
        // not at the shortcut.
        EXPECT_EQ(rotations_accept(m, c.n), c.accepted) << c.n << " " << c.smallest_in_t;
        const auto e = st::validate_information_matrix(m, c.n);
        EXPECT_EQ(!e.has_value(), c.accepted) << c.n << " " << c.scale << " " << c.smallest_in_t;
        if (e) {
            EXPECT_EQ(e->kind, Kind::NotPositiveSemidefinite);
        }
    }
}

// The rotations with the pivot found by a full scan of the upper triangle
// before every rotation, as the method is defined.
void rotations_by_full_scan(std::vector<double>& a, std::size_t n, double tolerance) {
    // The limit ends the loop even if the entries never sink below the tolerance. Where a run
    // reaches it, jacobi_diagonalize has to stop at the same count, because one more rotation
    // changes the bits.
    const std::size_t rotations = std::max<std::size_t>(16 * n * n, 32);
    for (std::size_t r = 0; r < rotations; ++r) {
        std::size_t p = 0, q = 0;
        // A start below zero lets even a zero entry be picked. It stays negative if there is no
        // pair, as for n = 1, or if every pair is NaN, and the loop then returns.
        double pick = -1.0;
        for (std::size_t i = 0; i < n; ++i) {
            for (std::size_t j = i + 1; j < n; ++j) {
                // The strict comparison gives a tie to the first pair in row order and passes over
                // NaN, for which it is false. A faster search has to keep both habits to rotate in
                // the same order.
                if (std::abs(a[i * n + j]) > pick) {
                    pick = std::abs(a[i * n + j]);
                    p = i;
                    q = j;
                }
            }
        }
        if (pick < 0.0) return;
        if (pick <= tolerance || a[p * n + q] == 0.0) return;
        st::jacobi_rotate(a, n, p, q);
    }
}

// The pivot search keeps per-row picks between rotations; every entry must
// come out bit for bit as with a full scan, ties and NaN included.
TEST(RtkFilterState, RotationsMatchAFullPivotScan) {
    // A fixed seed gives the same matrices in every run, so a mismatch can be repeated.
    std::uint64_t seed = 0x9e3779b97f4a7c15ULL;
    const auto next = [&] {
        // Unsigned arithmetic wraps modulo 2^64 by definition, which the generator relies on.
        seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
        // The upper 53 bits fit a double exactly, and scaling by 2^-53 puts the result in [0, 1).
        return static_cast<double>(seed >> 11) * 0x1.0p-53;
    };
    const struct {
        std::size_t n;
        int kind;  // 0 dense random, 1 small integers (many ties), 2 one NaN, 3 diagonal
        double tolerance;
    } cases[] = {{1, 0, 1e-12}, {2, 0, 1e-12}, {5, 1, 1e-12}, {9, 0, 1e-12}, {12, 1, 0.25}, {21, 0, 1e-12},
                 {21, 1, 1e-12}, {21, 0, 0.25}, {8, 2, 1e-12}, {6, 3, 1e-12}, {30, 1, 1e-9}};
    for (const auto& c : cases) {
        const std::size_t n = c.n;
        std::vector<double> m(n * n, 0.0);
        for (std::size_t i = 0; i < n; ++i) {
            for (std::size_t j = i; j < n; ++j) {
                // Kind 1 yields whole numbers from -2 to 2, so many entries tie in size. The other
                // kinds draw from [-1, 1).
                double v = c.kind == 1 ? std::floor(next() * 5.0) - 2.0 : next() * 2.0 - 1.0;
                if (c.kind == 3 && i != j) v = 0.0;
                m[i * n + j] = m[j * n + i] = v;
            }
        }
        // The NaN goes into both mirrored places after the fill, off the diagonal, where the pivot
        // search meets it. Rotations touching its row or column then spread it.
        if (c.kind == 2) m[1 * n + 4] = m[4 * n + 1] = kNan;
        auto expected = m;
        rotations_by_full_scan(expected, n, c.tolerance);
        auto got = m;
        st::jacobi_diagonalize(got, n, c.tolerance);
        for (std::size_t i = 0; i < n * n; ++i) {
            // Bytes are compared because == would call two NaNs different and 0.0 equal to -0.0.
            ASSERT_TRUE(std::memcmp(&got[i], &expected[i], sizeof(double)) == 0)
                << "n " << n << " kind " << c.kind << " entry " << i << ": " << got[i] << " vs " << expected[i];
        }
    }
}

// A hold ties the difference of two ambiguities to a value. It adds its weight to both diagonal
// entries, subtracts it from the two cross entries, and puts weight times misfit into the
// right-hand side with opposite signs.
TEST(RtkFilterState, HoldFold) {
    const std::vector<std::string> ids{"G07", "G11", "G19"};
    const std::vector<double> values{1.0, 3.5, 2.0};
    // Three baseline unknowns come first, so G07, G11 and G19 sit at 3, 4 and 5.
    const std::size_t n = 6;
    std::vector<double> normal(n * n, 0.0), rhs(n, 0.0);
    const std::vector<nm::Hold> holds{{"G11", "G07", 2.0}, {"G19", "G07", 1.25}};
    ASSERT_TRUE(nm::fold_hold_block_with_ambiguities(normal, rhs, ids, values, holds, 100.0));
    const auto at = [&](std::size_t i, std::size_t j) { return normal[i * n + j]; };
    // G07 is the reference of both holds and collects 100 twice.
    EXPECT_EQ(at(3, 3), 200.0);
    EXPECT_EQ(at(4, 4), 100.0);
    EXPECT_EQ(at(5, 5), 100.0);
    EXPECT_EQ(at(3, 4), -100.0);
    EXPECT_EQ(at(4, 3), -100.0);
    EXPECT_EQ(at(3, 5), -100.0);
    // The two satellites are linked through their reference alone, so no weight falls between
    // them.
    EXPECT_EQ(at(4, 5), 0.0);
    for (std::size_t j = 0; j < n; ++j) EXPECT_EQ(at(0, j), 0.0);
    // Misfits: 2.0 - 2.5 = -0.5 and 1.25 - 1.0 = 0.25.
    EXPECT_EQ(rhs, (std::vector<double>{0, 0, 0, 50.0 - 25.0, -50.0, 25.0}));

    // No rhs: only the matrix changes.
    std::vector<double> only(n * n, 0.0);
    ASSERT_TRUE(nm::fold_hold_block_with_ambiguities(only, {}, ids, values, holds, 100.0));
    EXPECT_EQ(only, normal);

    // No holds: untouched; holds without ids: refused.
    std::vector<double> untouched(n * n, 0.0);
    EXPECT_TRUE(nm::fold_hold_block_with_ambiguities(untouched, {}, ids, values, {}, 100.0));
    EXPECT_EQ(untouched, std::vector<double>(n * n, 0.0));
    EXPECT_FALSE(nm::fold_hold_block_with_ambiguities(untouched, {}, {}, {}, holds, 100.0));

    // An unknown id stops the fold; the holds before it stay folded.
    std::vector<double> partial(n * n, 0.0);
    // G30 is not among the ids. After a false return the matrix already contains the first hold,
    // so a caller cannot fold again into it without counting that hold twice.
    const std::vector<nm::Hold> broken{{"G11", "G07", 2.0}, {"G30", "G07", 0.0}};
    EXPECT_FALSE(nm::fold_hold_block_with_ambiguities(partial, {}, ids, values, broken, 1.0));
    EXPECT_EQ(partial[4 * n + 4], 1.0);
}
