/*
 * Solves the static RTK baseline with real-valued ambiguities by repeated linear least squares.
 * Each pass builds double-difference rows at the current state, folds them into normal equations
 * block by block, solves for a step and applies it; once the step is small enough or the
 * iterations run out, the rows are built once more at the final state for the covariances,
 * residuals and quality figures. The passes share one scratch, whose contents belong to the latest
 * build alone. Ahead of the solve, a change of reference satellite gets ambiguity ids of its own
 * where the old ids would repeat, and the request then goes through the estimation dispatcher.
 */
#include "rtk_filter/float.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <map>
#include <set>
#include <string>

#include "astro/math/portable.hpp"
#include "estimation/strategies/estimate.hpp"
#include "interrupt/interrupt.hpp"
#include "rtk/double_difference.hpp"
#include "rtk_filter/fix_validation.hpp"
#include "rtk_filter/long_arc.hpp"

namespace veldrian_core::rtk_filter::float_baseline {

namespace {

namespace linear = astro::math::linear;
using estimation::substrate::normal::CovarianceBlock;

// The spacing of doubles just above 1. It scales the floor under which a singular value counts as
// rounding noise: with 1000 rows, 20 unknowns and a largest value of 100 the floor is 100 * 1000 *
// 2.2e-16, about 2.2e-11.
constexpr double kRankEpsilon = 2.220446049250313e-16;

FloatSolveError singular() { return FloatSolveError{float_error::SingularGeometry{}}; }

std::optional<FloatSolveError> tolerance_fault(double v, std::string_view field) {
    // Tested first so that a NaN or an infinity is reported as not finite; the next test then sees
    // finite numbers alone and refuses zero and below.
    if (!std::isfinite(v)) return FloatSolveError{float_error::InvalidInput{field, RtkInputErrorKind::NotFinite}};
    if (!(v > 0.0)) return FloatSolveError{float_error::InvalidInput{field, RtkInputErrorKind::NotPositive}};
    return std::nullopt;
}

// The triangular factor R of a Householder QR of a tall m x v matrix
// (column-major). Its singular values are those of the matrix, to the
// backward-stable accuracy of the reflections, and cost a v x v
// decomposition instead of one over all m rows.
astro::math::portable::Matrix householder_r(astro::math::portable::Matrix h) {
    // Needs m >= v, since step k reads the diagonal entry h(k, k); the caller comes here only with
    // more rows than columns. `h` is taken by value because the reflections overwrite it.
    const std::size_t m = h.rows;
    const std::size_t v = h.cols;
    astro::math::portable::Matrix r(v, v);
    for (std::size_t k = 0; k < v; ++k) {
        interrupt::poll();
        double scale = 0.0;
        // Dividing by the largest entry keeps the squares in range. A column (3e200, 4e200) has
        // scale 4e200 and quotients 0.75 and 1, hence norm 4e200 * 1.25 = 5e200, where the plain
        // squares would overflow. A column of zeros skips the reflection and leaves 0 on the
        // diagonal of R, which the rank test then sees.
        for (std::size_t i = k; i < m; ++i) scale = std::max(scale, std::fabs(h(i, k)));
        double norm = 0.0;
        if (scale > 0.0) {
            double sum = 0.0;
            for (std::size_t i = k; i < m; ++i) {
                const double q = h(i, k) / scale;
                sum += q * q;
            }
            norm = scale * std::sqrt(sum);
            // The norm takes the sign opposite to the pivot, so the subtraction below adds
            // magnitudes and loses no digits. For the column (3, 4) the norm becomes -5 and the
            // pivot 3 - (-5) = 8; the reflection along (8, 4) maps the column to (-5, 0).
            if (h(k, k) > 0.0) norm = -norm;
            h(k, k) -= norm;
            double vv = 0.0;
            for (std::size_t i = k; i < m; ++i) vv += h(i, k) * h(i, k);
            if (vv > 0.0) {
                // Only the columns to the right are reflected. Column k now holds the reflection
                // vector itself, so its entry in R is taken from `norm` below.
                for (std::size_t j = k + 1; j < v; ++j) {
                    double dot = 0.0;
                    for (std::size_t i = k; i < m; ++i) dot += h(i, k) * h(i, j);
                    const double f = 2.0 * dot / vv;
                    for (std::size_t i = k; i < m; ++i) h(i, j) -= f * h(i, k);
                }
            }
        }
        r(k, k) = norm;
        // Row k is final at this point, because later reflections touch rows k + 1 and below only.
        for (std::size_t j = k + 1; j < v; ++j) r(k, j) = h(k, j);
    }
    return r;
}

}  // namespace

// A base no receiver can occupy, or an epoch no receivers can observe.
std::optional<FloatSolveError> impossible_input_fault(const Vec3& base, std::span<const model::Epoch> epochs) {
    if (implausible_receiver(base)) {
        return FloatSolveError{float_error::InvalidInput{"rtk.base_pos", RtkInputErrorKind::OutOfRange}};
    }
    for (std::size_t i = 0; i < epochs.size(); ++i) {
        // The first epoch at fault ends the check, and its index goes along so that the refusal
        // can point to it.
        if (auto found = impossible_epoch_input(epochs[i], i)) return FloatSolveError{std::move(*found)};
    }
    return std::nullopt;
}

std::string_view FloatSolveError::kind_name() const {
    static constexpr std::string_view kNames[] = {"missing_system_reference", "missing_ambiguity_column",
                                                  "invalid_input",            "singular_geometry",
                                                  "incomplete_residual_pair", "receiver_antenna",
                                                  "impossible_input"};
    // The table is read by the index of the alternative held, so it has to keep the order of the
    // variant.
    return kNames[value.index()];
}

std::string FloatSolveError::message() const {
    return std::visit(
        [](const auto& e) -> std::string {
            using T = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<T, float_error::MissingSystemReference>) {
                return "missing RTK reference satellite for constellation " + e.system;
            } else if constexpr (std::is_same_v<T, float_error::MissingAmbiguityColumn>) {
                return "missing RTK ambiguity column " + e.ambiguity_id.text;
            } else if constexpr (std::is_same_v<T, float_error::InvalidInput>) {
                return "invalid RTK float input " + std::string(e.field) + ": " +
                       std::string(rtk_input_error_text(e.kind));
            } else if constexpr (std::is_same_v<T, float_error::SingularGeometry>) {
                return "RTK float geometry is singular";
            } else if constexpr (std::is_same_v<T, float_error::IncompleteResidualPair>) {
                return "RTK float residual rows are not complete code/phase pairs";
            } else if constexpr (std::is_same_v<T, ImpossibleInput>) {
                return e.message();
            } else {
                // Takes the alternative that no test above names, the receiver antenna error.
                return std::string(antenna::receiver_antenna_error_text(e.error));
            }
        },
        value);
}

FloatSolveError FloatSolveError::from_rows(rows::DdRowError error) {
    return std::visit(
        [](auto&& e) -> FloatSolveError {
            using T = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<T, rows::dd_row_error::MissingSystemReference>) {
                return {float_error::MissingSystemReference{std::move(e.system)}};
            } else if constexpr (std::is_same_v<T, rows::dd_row_error::MissingAmbiguityColumn>) {
                return {float_error::MissingAmbiguityColumn{std::move(e.ambiguity_id)}};
            } else if constexpr (std::is_same_v<T, rows::dd_row_error::ReceiverAntenna>) {
                return {float_error::ReceiverAntenna{e.error}};
            } else {
                // The remaining refusals are passed on as invalid input by field and kind. A new
                // row error without its own branch would have to carry both members to compile.
                return {float_error::InvalidInput{e.field, e.kind}};
            }
        },
        std::move(error.value));
}

// Assigns member by member so that the strings and the design vector of `dst` can reuse their
// storage from an earlier build. The slots are recycled, so a member added to the row and not
// copied here would keep the value of an earlier row.
void copy_row(rows::DdRowScratch& dst, const rows::DdRowScratch& src) {
    dst.satellite_id.assign(src.satellite_id);
    dst.reference_satellite_id.assign(src.reference_satellite_id);
    dst.ambiguity_id.assign(src.ambiguity_id.str());
    dst.sd_ambiguity_id.assign(src.sd_ambiguity_id.str());
    dst.design.assign(src.design.begin(), src.design.end());
    dst.line_of_sight = src.line_of_sight;
    dst.reference_line_of_sight = src.reference_line_of_sight;
    dst.epoch_index = src.epoch_index;
    dst.prefit_m = src.prefit_m;
    dst.variance_m2 = src.variance_m2;
    dst.reference_variance_m2 = src.reference_variance_m2;
    dst.weight = src.weight;
    dst.elevation_sine = src.elevation_sine;
    dst.reference_elevation_sine = src.reference_elevation_sine;
    dst.phase = src.phase;
    dst.excluded = src.excluded;
    dst.reference_excluded = src.reference_excluded;
}

std::optional<FloatSolveError> check_float_options(const RtkFloatOptions& options) {
    if (auto e = tolerance_fault(options.position_tol_m, "rtk.float.position_tol_m")) return e;
    if (auto e = tolerance_fault(options.ambiguity_tol_m, "rtk.float.ambiguity_tol_m")) return e;
    // Zero must be refused here: the loop of `run_float` looks at the limit only after a solve, so
    // it would do one step and report zero iterations.
    if (options.max_iterations == 0) {
        return FloatSolveError{float_error::InvalidInput{"rtk.float.max_iterations", RtkInputErrorKind::NotPositive}};
    }
    return std::nullopt;
}

std::expected<void, FloatSolveError> build_float_rows(const RowContext& context, std::span<const model::Epoch> epochs,
                                                      std::span<const AmbiguityId> ids, std::span<const double> state,
                                                      FloatSolveScratch& scratch) {
    // Resets the count and not the vector, so the rows keep their storage from pass to pass;
    // entries beyond `rows_used` are left over from earlier builds.
    scratch.rows_used = 0;
    // The state is the three baseline coordinates followed by one ambiguity in metres per id, in
    // the order of `ids`. With 5 ids it has 8 entries and the third ambiguity is state[5]. The
    // rows are linearised at this state, so they must be built again after every step.
    const Vec3 baseline{state[0], state[1], state[2]};
    const rows::AmbiguityColumns columns{rows::ColumnForm::DoubleDifference, ids, state.subspan(3), nullptr};
    for (std::size_t e = 0; e < epochs.size(); ++e) {
        interrupt::poll();
        auto built = rows::dd_epoch_rows_into(context, epochs[e], e, baseline, columns, scratch.epoch_rows);
        if (!built) return std::unexpected(FloatSolveError::from_rows(std::move(built.error())));
        for (const auto& row : *built) {
            if (scratch.rows_used == scratch.rows.size()) scratch.rows.emplace_back();
            // Copied out because `epoch_rows` is filled anew for the next epoch.
            copy_row(scratch.rows[scratch.rows_used++], row);
        }
    }
    return {};
}

// Differences against one reference share that reference's error and are therefore correlated, so
// they are weighed together as a block: one epoch, one kind of measurement, one reference. The
// rows stay where they are and only indices are sorted, which preserves the code and phase pairing
// that `float_residuals` relies on. Returns false as soon as a block cannot be folded, with the
// sums then incomplete.
bool fold_dd_blocks(std::span<const rows::DdRowScratch> rows, std::size_t v, std::vector<double>& normal,
                    std::vector<double>& rhs, std::vector<std::size_t>& order, std::vector<std::size_t>& members,
                    estimation::substrate::normal::BlockFoldScratch& fold) {
    normal.assign(v * v, 0.0);
    rhs.assign(v, 0.0);
    order.resize(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) order[i] = i;
    const auto key_less = [&](std::size_t a, std::size_t b) {
        const auto& ra = rows[a];
        const auto& rb = rows[b];
        if (ra.epoch_index != rb.epoch_index) return ra.epoch_index < rb.epoch_index;
        // Puts code before phase within an epoch. With one row of each kind per satellite, an
        // epoch holding two references with 5 and 4 satellites against them gives four blocks: two
        // of code, then two of phase.
        if (ra.phase != rb.phase) return !ra.phase;
        return ra.reference_satellite_id < rb.reference_satellite_id;
    };
    // Ties broken by position: the stable order, without the temporary
    // buffer std::stable_sort allocates on every call.
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        if (key_less(a, b)) return true;
        return !key_less(b, a) && a < b;
    });
    for (std::size_t start = 0; start < order.size();) {
        interrupt::poll();
        // One comparison is enough to test equality: the order is sorted, so a later key is never
        // less than the first, and if it is not greater either the two are equal.
        std::size_t end = start + 1;
        while (end < order.size() && !key_less(order[start], order[end])) ++end;
        members.assign(order.begin() + static_cast<std::ptrdiff_t>(start),
                       order.begin() + static_cast<std::ptrdiff_t>(end));
        // Fixes the order inside the block by satellite, then by position, so the block is laid
        // out the same way however the satellites were listed in the epoch, and rounding follows
        // one order of summation.
        std::sort(members.begin(), members.end(), [&](std::size_t a, std::size_t b) {
            const int c = rows[a].satellite_id.compare(rows[b].satellite_id);
            return c < 0 || (c == 0 && a < b);
        });
        if (!CovarianceBlock::fold_block_into<rows::DdRowScratch>(rows, members, normal, rhs, fold)) return false;
        start = end;
    }
    return true;
}

// Works on the rows of the latest `build_float_rows`, so that call must come first with the same
// ids; `v` is 3 plus their number. Leaves a v x v row-major matrix and its right-hand side in the
// scratch.
bool float_normal_equations(std::size_t v, FloatSolveScratch& scratch) {
    return fold_dd_blocks(scratch.collected(), v, scratch.normal, scratch.rhs, scratch.order, scratch.members,
                          scratch.fold);
}

std::expected<std::vector<FloatResidual>, FloatSolveError> float_residuals(std::span<const rows::DdRowScratch> rows) {
    // An odd count cannot be made of pairs. Refusing it here also keeps rows[i + 1] in range
    // throughout the loop.
    if (rows.size() % 2 != 0) return std::unexpected(FloatSolveError{float_error::IncompleteResidualPair{}});
    std::vector<FloatResidual> out;
    out.reserve(rows.size() / 2);
    for (std::size_t i = 0; i < rows.size(); i += 2) {
        const auto& c = rows[i];
        const auto& p = rows[i + 1];
        // Expects the builder's order, a code row followed at once by its phase row. A pair that
        // differs in epoch, satellite, reference or ambiguity is refused, because its two
        // residuals would otherwise be reported under one name.
        if (c.phase || !p.phase || c.epoch_index != p.epoch_index || c.satellite_id != p.satellite_id ||
            c.reference_satellite_id != p.reference_satellite_id || c.ambiguity_id != p.ambiguity_id) {
            return std::unexpected(FloatSolveError{float_error::IncompleteResidualPair{}});
        }
        FloatResidual r;
        r.satellite_id = c.satellite_id;
        r.reference_satellite_id = c.reference_satellite_id;
        r.ambiguity_id = c.ambiguity_id;
        r.epoch_index = c.epoch_index;
        r.code_m = c.prefit_m;
        r.phase_m = p.prefit_m;
        // The weight is one over sigma, not one over the variance. A weight of 200 means a sigma
        // of 0.005 m, so a residual of 0.01 m has the normalized value 2.
        r.code_sigma_m = 1.0 / c.weight;
        r.phase_sigma_m = 1.0 / p.weight;
        r.code_normalized = c.prefit_m * c.weight;
        r.phase_normalized = p.prefit_m * p.weight;
        out.push_back(std::move(r));
    }
    return out;
}

// Code and phase are plain metres averaged over the pairs, while the weighted figure is in sigmas
// and averaged over all rows: 10 pairs divide by 10 for the first two and by 20 for the third.
// Empty input yields NaN from 0/0; `finalize_float_baseline` calls this after its rank test, which
// cannot pass without rows.
ResidualRms residual_rms(std::span<const FloatResidual> residuals, std::span<const rows::DdRowScratch> rows) {
    double code2 = 0.0, phase2 = 0.0, weighted2 = 0.0;
    for (const auto& r : residuals) {
        code2 += r.code_m * r.code_m;
        phase2 += r.phase_m * r.phase_m;
    }
    for (const auto& r : rows) {
        const double w = r.prefit_m * r.weight;
        weighted2 += w * w;
    }
    const double pairs = static_cast<double>(residuals.size());
    return {std::sqrt(code2 / pairs), std::sqrt(phase2 / pairs),
            std::sqrt(weighted2 / static_cast<double>(rows.size()))};
}

std::optional<std::array<std::array<double, 3>, 3>> baseline_covariance_from_state_covariance(
    std::span<const double> q, std::size_t v) {
    if (v < 3 || q.size() != v * v) return std::nullopt;
    std::array<std::array<double, 3>, 3> out{};
    for (std::size_t i = 0; i < 3; ++i) {
        // The leading 3 x 3 block of a row-major v x v matrix: with v = 8, row 1 and column 2 is
        // q[10]. Coming from the inverse of the whole normal matrix, it includes what the unknown
        // ambiguities add to the baseline's uncertainty.
        for (std::size_t j = 0; j < 3; ++j) out[i][j] = q[i * v + j];
    }
    return out;
}

// Judges the geometry from the design matrix itself, without weights; `q` enters through its trace
// only. No value means that the rows do not determine all v unknowns.
std::optional<quality::GeometryQuality> float_geometry_quality(std::span<const rows::DdRowScratch> rows,
                                                               std::size_t v, std::span<const double> q) {
    const std::size_t m = rows.size();
    astro::math::portable::Matrix h(m, v);
    for (std::size_t i = 0; i < m; ++i) {
        if (rows[i].design.size() != v) return std::nullopt;
        for (std::size_t j = 0; j < v; ++j) h(i, j) = rows[i].design[j];
    }
    // Only a tall matrix is reduced to its triangular factor first; a square or wide one is
    // decomposed as it is. A wide one has fewer than v nonzero singular values and fails the rank
    // test below.
    const auto singular_values = astro::math::portable::svd(m > v ? householder_r(std::move(h)) : h);
    double s_max = 0.0;
    for (const auto& s : singular_values) s_max = std::max(s_max, s.value);
    if (s_max == 0.0) return std::nullopt;
    const double floor = s_max * static_cast<double>(std::max(m, v)) * kRankEpsilon;
    std::size_t rank = 0;
    double s_min = std::numeric_limits<double>::infinity();
    for (const auto& s : singular_values) {
        if (s.value > floor) ++rank;
        s_min = std::min(s_min, s.value);
    }
    if (rank < v) return std::nullopt;
    double trace = 0.0;
    // Sums the variances of all unknowns, ambiguities as well as coordinates, so the resulting
    // `gdop` is not one of position alone.
    for (std::size_t i = 0; i < v; ++i) trace += q[i * v + i];
    return geometry_quality_from_extremes(s_max, s_min, m, v, trace);
}

// Applies the same rank rule from the two extreme singular values, so a caller needs no full list:
// if the smallest lies above the floor, all do. The negated comparisons also turn a NaN extreme
// into a refusal.
std::optional<quality::GeometryQuality> geometry_quality_from_extremes(double s_max, double s_min, std::size_t m,
                                                                       std::size_t v, double trace) {
    if (m < v || !(s_max > 0.0)) return std::nullopt;
    const double floor = s_max * static_cast<double>(std::max(m, v)) * kRankEpsilon;
    if (!(s_min > floor)) return std::nullopt;
    quality::GeometryQuality g;
    g.rank = v;
    g.condition_number = s_max / s_min;
    // A negative or non-finite trace has no usable root. Infinity stands in for it, and a system
    // with redundancy is then rated weak.
    g.gdop = trace < 0.0 || !std::isfinite(trace) ? std::numeric_limits<double>::infinity() : std::sqrt(trace);
    g.redundancy = static_cast<std::int32_t>(static_cast<std::int64_t>(m) - static_cast<std::int64_t>(v));
    // With as many rows as unknowns the fit leaves no residuals, so nothing can confirm the
    // covariance or reveal a bad measurement.
    if (m == v) {
        g.tier = quality::ObservabilityTier::ZeroRedundancy;
        g.covariance_validated = false;
        g.raim_checkable = false;
    } else {
        g.covariance_validated = true;
        g.raim_checkable = true;
        // The finiteness tests are needed beside the limits because a NaN compares false with any
        // limit. As an example, extremes of 5 and 1e-9 give a condition number of 5e9, above 1e8,
        // and so a weak rating even with a small `gdop`.
        const bool weak = g.condition_number > 1e8 || !std::isfinite(g.condition_number) || !std::isfinite(g.gdop) ||
                          g.gdop > 10.0;
        g.tier = weak ? quality::ObservabilityTier::Weak : quality::ObservabilityTier::Nominal;
    }
    return g;
}

std::expected<FloatBaselineSolution, FloatSolveError> finalize_float_baseline(
    const RowContext& context, std::span<const model::Epoch> epochs, std::span<const AmbiguityId> ids,
    std::span<const double> state, std::uint64_t iterations, bool converged, FloatSolveScratch& s) {
    const std::size_t n = ids.size();
    const std::size_t v = 3 + n;
    // The scratch still holds the rows from before the last step. Building them anew makes the
    // residuals and covariances belong to the state that is returned.
    if (auto built = build_float_rows(context, epochs, ids, state, s); !built) return std::unexpected(built.error());
    if (!float_normal_equations(v, s)) return std::unexpected(singular());
    const auto& nm = s.normal;
    // Cuts the normal matrix into its baseline, cross and ambiguity blocks. The cross block is
    // kept once, as 3 x n, and read transposed where the other side is needed.
    s.n_bb.resize(9);
    s.n_ba.resize(3 * n);
    s.n_aa.resize(n * n);
    for (std::size_t i = 0; i < 3; ++i) {
        for (std::size_t j = 0; j < 3; ++j) s.n_bb[i * 3 + j] = nm[i * v + j];
        for (std::size_t j = 0; j < n; ++j) s.n_ba[i * n + j] = nm[i * v + 3 + j];
    }
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = 0; j < n; ++j) s.n_aa[i * n + j] = nm[(3 + i) * v + 3 + j];
    }
    if (!linear::solve_matrix_flat_first_tie_into(s.n_bb, 3, s.n_ba, n, s.x, s.linear)) {
        return std::unexpected(singular());
    }
    s.reduced.resize(n * n);
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = 0; j < n; ++j) {
            double product = 0.0;
            // Eliminates the baseline: N_aa minus the transposed N_ba times N_bb^-1 N_ba, where
            // `x` holds the last product. The inverse of the result is the covariance of the
            // ambiguities with the baseline estimated alongside, not held fixed.
            for (std::size_t k = 0; k < 3; ++k) product += s.n_ba[k * n + i] * s.x[k * n + j];
            s.reduced[i * n + j] = s.n_aa[i * n + j] - product;
        }
    }
    if (!linear::invert_flat_first_tie_into(s.reduced, n, s.covariance, s.linear)) return std::unexpected(singular());
    // In exact arithmetic this gives `reduced` back. Inverting the covariance makes the
    // information the numerical inverse of the very matrix handed out next to it.
    if (!linear::invert_flat_first_tie_into(s.covariance, n, s.information, s.linear)) {
        return std::unexpected(singular());
    }
    if (!linear::invert_flat_first_tie_into(nm, v, s.state_covariance, s.linear)) return std::unexpected(singular());
    const auto rows = s.collected();
    auto geometry = float_geometry_quality(rows, v, s.state_covariance);
    // A geometry that passes the inversions can still fall under the rank floor; it is refused as
    // singular as well.
    if (!geometry) return std::unexpected(singular());
    auto baseline_cov = baseline_covariance_from_state_covariance(s.state_covariance, v);
    if (!baseline_cov) return std::unexpected(singular());
    auto residuals = float_residuals(rows);
    if (!residuals) return std::unexpected(residuals.error());

    FloatBaselineSolution out;
    out.ambiguities_m.reserve(n);
    for (std::size_t i = 0; i < n; ++i) out.ambiguities_m.emplace_back(ids[i], state[3 + i]);
    out.ambiguity_covariance = s.covariance;
    out.ambiguity_information = s.information;
    out.geometry_quality = *geometry;
    out.baseline_m = {state[0], state[1], state[2]};
    out.baseline_covariance = *baseline_cov;
    out.iterations = iterations;
    const auto rms = residual_rms(*residuals, rows);
    out.code_rms_m = rms.code_m;
    out.phase_rms_m = rms.phase_m;
    out.weighted_rms_m = rms.weighted_m;
    {
        // The rows were built at the solution: their prefits are the residuals.
        fix_validation::ResidualScratch scratch_residuals;
        const auto chi = fix_validation::dd_chi_squares(rows, {}, {}, scratch_residuals);
        out.chi_square = chi.total();
        out.code_chi_square = chi.code.value;
        out.code_rows = chi.code.rows;
        // Rows less unknowns: 7 satellites against one reference over 50 epochs give 700 rows and,
        // with 7 ambiguities, 10 unknowns, so 690. The rank test above has already ruled out fewer
        // rows than unknowns.
        out.redundancy = static_cast<double>(rows.size()) - static_cast<double>(v);
        fix_validation::SerialCorrelation serial;
        fix_validation::SerialScratch scratch_serial;
        fix_validation::add_code_residuals(serial, rows, {}, scratch_serial, 0.0,
                                           fix_validation::epoch_steps_s(epochs));
        out.serial_variance_factor = serial.variance_factor();
        out.prior_serial_variance_factor = serial.prior_variance_factor_over(serial.epochs);
    }
    out.n_observations = rows.size();
    out.residuals = std::move(*residuals);
    out.converged = converged;
    // Running out of iterations is not an error: the solution is returned complete, so a caller
    // has to read these flags before relying on it.
    out.iteration_limit_reached = !converged;
    return out;
}

std::expected<FloatBaselineSolution, FloatSolveError> run_float(const RowContext& context,
                                                                std::span<const model::Epoch> epochs,
                                                                std::span<const AmbiguityId> ids,
                                                                const Vec3& initial_baseline_m,
                                                                const RtkFloatOptions& options,
                                                                FloatSolveScratch& scratch) {
    if (auto fault = check_float_options(options)) return std::unexpected(std::move(*fault));
    if (auto fault = impossible_input_fault(context.base, epochs)) return std::unexpected(std::move(*fault));
    // The choice rests on the number of ambiguities alone, not on the epochs, and comes after the
    // option and input checks so that both ways refuse the same requests.
    if (long_arc::is_long(ids.size())) {
        return long_arc::run_float(context, epochs, ids, initial_baseline_m, options, scratch);
    }
    const std::size_t n = ids.size();
    const std::size_t v = 3 + n;
    // The ambiguities start at zero metres, so the first step carries their whole value. An
    // ambiguity of 12.4 m makes `largest` about 12.4 on the first pass, and at least a second pass
    // is needed to meet a tolerance of 0.0001 m.
    std::vector<double> state(v, 0.0);
    std::copy(initial_baseline_m.begin(), initial_baseline_m.end(), state.begin());
    for (std::uint64_t k = 1;; ++k) {
        if (auto built = build_float_rows(context, epochs, ids, state, scratch); !built) {
            return std::unexpected(built.error());
        }
        if (!float_normal_equations(v, scratch)) return std::unexpected(singular());
        auto dx = linear::solve_flat_normal_first_tie_into(scratch.normal, scratch.rhs, scratch.solve);
        if (!dx) return std::unexpected(singular());
        // The step is applied before it is tested, so the state handed on includes the last step
        // even when that step was below the tolerance.
        for (std::size_t i = 0; i < v; ++i) state[i] = state[i] + (*dx)[i];
        const double step = std::sqrt((*dx)[0] * (*dx)[0] + (*dx)[1] * (*dx)[1] + (*dx)[2] * (*dx)[2]);
        double largest = 0.0;
        for (std::size_t i = 3; i < v; ++i) {
            const double a = std::fabs((*dx)[i]);
            if (a > largest) largest = a;  // a NaN step never raises the maximum
        }
        // Both tolerances must hold: with 0.0001 m for each, a position step of 0.00008 and an
        // ambiguity step of 0.0003 go on to another pass. Convergence is tested before the limit,
        // so meeting it on the last permitted pass still counts as converged.
        if (options.position_tol_m >= step && options.ambiguity_tol_m >= largest) {
            return finalize_float_baseline(context, epochs, ids, state, k, true, scratch);
        }
        if (k >= options.max_iterations) {
            return finalize_float_baseline(context, epochs, ids, state, options.max_iterations, false, scratch);
        }
    }
}

// A double-difference ambiguity belongs to its reference. If G01 serves epochs 0 to 9, G05 epochs
// 10 to 19 and G01 again from 20, the third span would form the ids of the first. Its reference
// rows are therefore renamed in place with the span's first epoch, 20, which changes the ids
// formed from them. The first pass collects spans and ids, the second renames; renaming during the
// first would mix old and new names in the comparison.
ReferenceSpans distinguish_reference_spans(std::vector<model::Epoch>& epochs) {
    // `first_epoch` stays that of the span's beginning for all its rows, so the name built from it
    // is the same throughout the span.
    struct Serving {
        std::string satellite;
        std::size_t first_epoch = 0;
        std::size_t span = 0;
    };
    // Remembers a reference row by its indices for the second pass; they hold because no epoch or
    // row is added or removed in between.
    struct Place {
        std::size_t epoch = 0;
        std::size_t row = 0;
        std::string system;
        Serving serving;
        bool changed = false;
    };
    // First the spans, and the double-difference ids each forms as the
    // caller named them: a caller who names a later span's ids apart
    // already keeps its integers apart, and its ids are kept as they are.
    std::map<std::string, Serving, std::less<>> serving;  // by constellation
    std::map<std::string, std::vector<std::set<AmbiguityId>>, std::less<>> formed;  // by constellation, by span
    std::vector<Place> places;
    AmbiguityId id;
    for (std::size_t e = 0; e < epochs.size(); ++e) {
        interrupt::poll();
        const auto& epoch = epochs[e];
        for (std::size_t r = 0; r < epoch.references.size(); ++r) {
            const auto& row = epoch.references[r];
            std::string system = rows::constellation_text(row.sat);
            if (system.empty()) continue;
            auto [it, first] = serving.try_emplace(system, Serving{row.sat, e, 0});
            auto& now = it->second;
            const bool changed = !first && now.satellite != row.sat;
            // A satellite that returns after another has served opens a new span as well, with the
            // next number. The very first reference of a constellation is not a change.
            if (changed) now = Serving{row.sat, e, now.span + 1};
            auto& spans = formed[system];
            if (spans.size() <= now.span) spans.resize(now.span + 1);
            for (const auto& sat : epoch.nonref) {
                if (!sat.sat.starts_with(system)) continue;
                rows::assign_double_difference_ambiguity_id(id, sat.sat, sat.sd_ambiguity_id, row.sat, row.sd_ambiguity_id);
                spans[now.span].insert(id);
            }
            places.push_back({e, r, std::move(system), now, changed});
        }
    }
    // A later span whose ids repeat ids formed before it would take the
    // earlier integers for its own.
    std::map<std::string, std::vector<bool>, std::less<>> repeats;
    for (const auto& [system, spans] : formed) {
        auto& out = repeats[system];
        std::set<AmbiguityId> before;
        for (const auto& ids : spans) {
            // `before` gathers all earlier spans, not just the previous one, which is how a return
            // to an older reference is found. A span's own ids are added only after its test, so
            // it never counts as its own repeat.
            out.push_back(std::any_of(ids.begin(), ids.end(), [&](const AmbiguityId& i) { return before.contains(i); }));
            before.insert(ids.begin(), ids.end());
        }
    }
    ReferenceSpans out;
    for (auto& place : places) {
        auto& row = epochs[place.epoch].references[place.row];
        // Renames only where the reference still goes by its satellite's plain name. An id the
        // caller has set apart stays as given, even in a span that repeats.
        if (row.sd_ambiguity_id.str() == row.sat && repeats[place.system][place.serving.span]) {
            row.sd_ambiguity_id.assign(rtk::span_reference_id(row.sat, place.serving.first_epoch));
            out.qualified = true;
        }
        // A change is listed whether or not its span was renamed. The id is read after the
        // renaming, so it is the one the solve uses.
        if (place.changed) {
            out.changes.push_back({place.epoch, std::move(place.system), std::string(row.sd_ambiguity_id.str())});
        }
    }
    return out;
}

namespace {

// The double-difference ids the epochs observe, in the order first observed.
std::vector<AmbiguityId> observed_ids(std::span<const model::Epoch> epochs) {
    std::vector<AmbiguityId> out;
    std::set<AmbiguityId> seen;
    AmbiguityId id;
    for (const auto& epoch : epochs) {
        interrupt::poll();
        for (const auto& sat : epoch.nonref) {
            const std::string system = rows::constellation_text(sat.sat);
            const auto ref = std::find_if(epoch.references.begin(), epoch.references.end(), [&](const model::SatMeas& r) {
                // The test for an empty text matters: every string starts with an empty one, so a
                // satellite of unknown constellation would be paired with the first reference. A
                // satellite that finds no reference forms no id.
                return !system.empty() && r.sat.starts_with(system);
            });
            if (ref == epoch.references.end()) continue;
            rows::assign_double_difference_ambiguity_id(id, sat.sat, sat.sd_ambiguity_id, ref->sat, ref->sd_ambiguity_id);
            if (seen.insert(id).second) out.push_back(id);
        }
    }
    return out;
}

// Stops at the first change, which spares epochs with steady references the copy made for
// renaming. The map holds views into the epochs' strings, valid because the epochs outlive the
// call.
bool reference_changes(std::span<const model::Epoch> epochs) {
    std::map<std::string, std::string_view, std::less<>> serving;
    for (const auto& epoch : epochs) {
        for (const auto& row : epoch.references) {
            const auto [it, first] = serving.try_emplace(rows::constellation_text(row.sat), row.sat);
            if (!first && it->second != row.sat) return true;
        }
    }
    return false;
}

}  // namespace

std::vector<AmbiguityId> distinguished_ids(std::span<const AmbiguityId> ids, std::span<const model::Epoch> before,
                                           std::span<const model::Epoch> after) {
    const auto was = observed_ids(before);
    const auto now = observed_ids(after);
    const std::set<AmbiguityId> was_set(was.begin(), was.end()), now_set(now.begin(), now.end());
    std::vector<AmbiguityId> out;
    for (const auto& id : ids) {
        // Drops an id only if it was observed before the renaming and no longer is, as for a
        // satellite first seen in a renamed span. An id the epochs never observed stays, as the
        // caller asked for it.
        if (!was_set.contains(id) || now_set.contains(id)) out.push_back(id);
    }
    // Adds what the renaming created. If an id was formed in spans 0 and 2, it remains for span 0,
    // and the renamed one of span 2 goes to the end of the list.
    for (const auto& id : now) {
        if (std::find(out.begin(), out.end(), id) == out.end()) out.push_back(id);
    }
    return out;
}

std::expected<FloatBaselineSolution, FloatSolveError> solve_float_baseline(
    std::span<const model::Epoch> epochs, const Vec3& base, std::span<const AmbiguityId> ambiguity_ids,
    const Vec3& initial_baseline_m, const model::RtkMeasurementModel& model, const RtkFloatOptions& options,
    const std::pair<antenna::ReceiverAntennaCalibration, antenna::ReceiverAntennaCalibration>* receiver_antenna,
    FloatSolveScratch* scratch) {
    namespace st = estimation::strategies;
    // The double differences against a later reference are unknowns of
    // their own (see `distinguish_reference_spans`).
    std::vector<model::Epoch> distinguished;
    std::vector<AmbiguityId> ids;
    std::vector<ReferenceChange> changes;
    // The copy is made only when a reference changes, since the renaming writes into the epochs
    // and the caller's are read-only here.
    if (reference_changes(epochs)) {
        distinguished.assign(epochs.begin(), epochs.end());
        auto spans = distinguish_reference_spans(distinguished);
        changes = std::move(spans.changes);
        if (spans.qualified) {
            // Must run while `epochs` still shows the caller's rows, because it compares the ids
            // before and after. The lines below then point both spans at the local copies, which
            // are declared outside this block so that they live through the solve. If nothing was
            // renamed, the caller's data is solved as given.
            ids = distinguished_ids(ambiguity_ids, epochs, distinguished);
            epochs = distinguished;
            ambiguity_ids = ids;
        }
    }
    st::estimate_request::RtkFloat request{epochs, ambiguity_ids, &model, base, initial_baseline_m, options,
                                           receiver_antenna, scratch};
    auto out = st::estimate(st::EstimateRequest{std::move(request)}, st::kRtkReference);
    if (out) {
        if (auto* solution = std::get_if<st::estimate_output::RtkFloat>(&out->value)) {
            // The changes are attached here because the request does not carry them to the solver.
            solution->solution->reference_changes = std::move(changes);
            return std::move(*solution->solution);
        }
    } else if (auto* error = std::get_if<st::estimate_error::RtkFloat>(&out.error().value)) {
        return std::unexpected(std::move(error->error));
    }
    std::fputs("the RTK reference strategy yields an RTK float solution or an RTK float error\n", stderr);
    // Reached only if the dispatcher answers with the output or error of some other kind of
    // request. That is a fault in the program and not in the input, so it ends the process instead
    // of returning an error.
    std::abort();
}

}  // namespace veldrian_core::rtk_filter::float_baseline
