// The result of a static solve from its final parameters: position, clocks,
// residual rows, covariance, geometry quality and metadata.
#include <cmath>

#include "astro/math/linear.hpp"
#include "astro/math/portable.hpp"
#include "dop/dop.hpp"
#include "static_positioning/detail.hpp"

namespace veldrian_core::static_positioning::detail {

namespace ls = astro::math::least_squares;

namespace {

// Householder reduction of `a` (rows, the first of them `first`, columns
// `columns`) in place: on return its rows below `columns.size()` are zero in
// those columns.
void householder(ls::Matrix& a, std::span<const std::size_t> columns, std::size_t first, std::size_t rows,
                 std::size_t reduce) {
    // Only the first `reduce` entries of `columns` get a pivot. The later ones are carried through
    // the same reflections, so the sums of products between the listed columns stay as they were.
    // The loop also stops when the rows run out.
    for (std::size_t k = 0; k < reduce && k < rows; ++k) {
        const std::size_t c = columns[k];
        double norm = 0.0;
        for (std::size_t i = first + k; i < first + rows; ++i) norm = norm + a(i, c) * a(i, c);
        norm = std::sqrt(norm);
        // A column that is already zero from the pivot row down needs no reflection, and going on
        // would divide by a zero `vv`.
        if (norm == 0.0) continue;
        const double x0 = a(first + k, c);
        // Alpha takes the sign opposite to x0 so that x0 - alpha adds magnitudes and loses no
        // digits. For the column (3, 4), norm is 5, alpha is -5, v is (8, 4) and vv is 80; the dot
        // product is 40, f is 1, and the column becomes (-5, 0).
        const double alpha = x0 > 0.0 ? -norm : norm;
        std::vector<double> v(rows - k);
        v[0] = x0 - alpha;
        for (std::size_t i = 1; i < v.size(); ++i) v[i] = a(first + k + i, c);
        double vv = 0.0;
        for (double e : v) vv = vv + e * e;
        if (vv == 0.0) continue;
        // Columns before k are skipped because the earlier reflections have already cleared them
        // in these rows.
        for (std::size_t j = k; j < columns.size(); ++j) {
            const std::size_t cj = columns[j];
            double dot = 0.0;
            for (std::size_t i = 0; i < v.size(); ++i) dot = dot + v[i] * a(first + k + i, cj);
            const double f = 2.0 * dot / vv;
            for (std::size_t i = 0; i < v.size(); ++i) a(first + k + i, cj) = a(first + k + i, cj) - f * v[i];
        }
    }
}

}  // namespace

// A square matrix R with R^T R = M^T M for a matrix M shaped like the
// static design (rows non-zero in the position columns and their epoch's
// clock columns): each epoch's clock columns are reduced on its own rows,
// then the position columns on what is left. R has the singular values and
// right singular vectors of M, at a cost that grows with M's rows only
// linearly, so the dense decompositions below work on n rows, not m.
ls::Matrix reduce_to_square(const ls::Matrix& m, const PreparedStatic& k) {
    const std::size_t n = m.cols;
    ls::Matrix work = m;
    ls::Matrix r(n, n);
    // Rows 0 to 2 of `r` are set aside for the position block. The clock rows start at 3, as the
    // clock columns do, so each epoch's rows land beside its own columns.
    std::size_t out = 3;
    std::vector<std::size_t> rest;
    for (const auto& e : k.epochs) {
        const std::size_t clocks = e.clock_systems.size();
        std::vector<std::size_t> columns;
        // The clock columns come first because the reduction pivots in list order. The position
        // columns follow so that they take part in the same reflections.
        for (std::size_t c = 0; c < clocks; ++c) columns.push_back(e.offset + c);
        for (std::size_t c = 0; c < 3; ++c) columns.push_back(c);
        householder(work, columns, e.first_row, e.used.size(), clocks);
        // The top rows now hold this epoch's clock triangle and its coupling to the position, and
        // they go into `r` unchanged. No other epoch has entries in these clock columns.
        for (std::size_t i = 0; i < std::min(clocks, e.used.size()); ++i, ++out) {
            for (std::size_t c : columns) r(out, c) = work(e.first_row + i, c);
        }
        // Below the clock triangle the rows hold position entries alone. An epoch with 6
        // satellites and 2 clock systems gives 2 rows to `r` and 4 to `rest`.
        for (std::size_t i = clocks; i < e.used.size(); ++i) rest.push_back(e.first_row + i);
    }
    ls::Matrix position(rest.size(), 3);
    for (std::size_t i = 0; i < rest.size(); ++i) {
        for (std::size_t c = 0; c < 3; ++c) position(i, c) = work(rest[i], c);
    }
    const std::size_t columns[3] = {0, 1, 2};
    householder(position, columns, 0, rest.size(), 3);
    // Fewer than three rows may be left over, and the smaller count keeps the copy inside
    // `position`.
    for (std::size_t i = 0; i < std::min<std::size_t>(3, rest.size()); ++i) {
        for (std::size_t c = 0; c < 3; ++c) r(i, c) = position(i, c);
    }
    return r;
}

// (J^T J)^-1 from the right singular vectors of R (R^T R = J^T J), with the
// rank test and sums of the least-squares covariance at J's row count.
std::expected<ls::Matrix, ls::SolveError> normal_covariance_of(const ls::Matrix& j, const ls::Matrix& r) {
    const auto invalid = [](std::string_view field, std::string_view reason) {
        return std::unexpected(ls::SolveError::invalid(field, reason));
    };
    for (double v : j.data) {
        if (!std::isfinite(v)) return invalid("jacobian", "not finite");
    }
    if (j.rows == 0 || j.cols == 0) return invalid("jacobian", "empty");
    // The shape is tested on J because R is n by n whatever the number of measurements.
    if (j.rows < j.cols) return invalid("jacobian", "fewer rows than columns");
    auto svd = astro::math::portable::svd_right(r);
    if (!svd) return std::unexpected(ls::SolveError::singular_jacobian());
    const std::size_t n = j.cols;
    double s_max = 0.0;
    for (double s : svd->s) s_max = s > s_max ? s : s_max;
    std::size_t rank = 0;
    if (s_max != 0.0) {
        // The threshold grows with the largest singular value and with J's row count, not R's. For
        // 20 rows and s_max = 2 it is 40 * 2^-52, about 8.9e-15.
        const double tol = (s_max * static_cast<double>(j.rows)) * 0x1p-52;
        for (double s : svd->s) rank += s > tol ? 1 : 0;
    }
    if (rank < n) return std::unexpected(ls::SolveError::singular_jacobian());
    ls::Matrix out(n, n);
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t c = 0; c < n; ++c) {
            double sum = 0.0;
            for (std::size_t q = 0; q < n; ++q) {
                const double sq = svd->s[q];
                // This sums the entry (i, c) of V diag(1/s^2) V^T. Weak directions dominate: a
                // singular value of 0.01 enters with the factor 10000.
                sum = sum + (1.0 / (sq * sq)) * (svd->v(i, q) * svd->v(c, q));
            }
            // The rank test is relative, so uniformly tiny singular values pass it. Their squares
            // can underflow to zero and give an infinite term, which is caught here.
            if (!std::isfinite(sum)) return invalid("covariance", "not finite");
            out(i, c) = sum;
        }
    }
    return out;
}

std::vector<std::vector<double>> matrix_to_rows(const ls::Matrix& matrix) {
    std::vector<std::vector<double>> out(matrix.rows, std::vector<double>(matrix.cols));
    for (std::size_t i = 0; i < matrix.rows; ++i) {
        for (std::size_t c = 0; c < matrix.cols; ++c) out[i][c] = matrix(i, c);
    }
    return out;
}

// `x` must follow the layout of `kept`: three coordinates, then each epoch's clocks from its
// offset. A failure at any step returns an error and no partly filled solution.
std::expected<CoreStaticSolution, StaticSolveError> finish_static(Call& call, FinishInput input) {
    const PreparedStatic& k = *input.kept;
    const auto& x = input.x;
    const std::size_t n = k.parameter_count;
    CoreStaticSolution out;
    out.position = {x[0], x[1], x[2]};
    const std::uint8_t frame = spp::RecipeBytes::from_word(call.recipe).frame;
    const auto geodetic = estimation::substrate::frames::geodetic_from_ecef(frame, out.position);
    // The geodetic position is computed in any case, because the east-north-up rotation below
    // needs it. The option decides only whether it is reported.
    if (call.options->with_geodetic) out.geodetic = geodetic;

    for (const auto& e : k.epochs) {
        for (std::size_t c = 0; c < e.clock_systems.size(); ++c) {
            // Clock parameters are in metres and are reported in seconds, so 299.792458 m becomes
            // 1e-6 s.
            out.per_epoch_clock.push_back({e.epoch_index, x[e.offset + c] / kSpeedOfLight, e.clock_systems[c]});
        }
    }

    // The residuals stored in `kept` belong to the state at which the selection was made. They are
    // evaluated again so that the reported rows match the final x, and a satellite can still be
    // lost here.
    ResidualModel model(call, k);
    std::vector<double> r(model.rows());
    if (const auto lost = model.evaluate(x, r)) {
        return std::unexpected(StaticSolveError(static_error::EphemerisLost{lost->epoch_index, lost->satellite}));
    }
    const std::size_t rows = std::min({r.size(), k.rows.size(), input.weights.size()});
    out.residuals.reserve(rows);
    for (std::size_t i = 0; i < rows; ++i) {
        const double base = k.rows[i].weight;
        const double w = input.weights[i];
        // The ratio shows how far robust reweighting reduced a row: a base weight of 4 and a final
        // weight of 1 give 0.25. Without reweighting the two are equal and the ratio is 1.
        out.residuals.push_back({k.rows[i].epoch_index, r[i], base, w, w / base, k.rows[i].satellite});
    }

    // The reduction relies on each row being zero in the clock columns of other epochs, so the
    // Jacobian must have the rows and columns of this same `kept`.
    auto q = normal_covariance_of(input.jacobian, reduce_to_square(input.jacobian, k));
    if (!q) return std::unexpected(StaticSolveError(static_error::Singular{q.error()}));
    out.covariance.state_m2 = matrix_to_rows(*q);
    // The coordinates are parameters 0 to 2, so their covariance is the top left block, with the
    // clocks already accounted for by the full inverse.
    for (std::size_t i = 0; i < 3; ++i) {
        for (std::size_t c = 0; c < 3; ++c) out.covariance.position_ecef_m2[i][c] = (*q)(i, c);
    }
    const frame::Wgs84Geodetic receiver{geodetic.lat_rad, geodetic.lon_rad, geodetic.height_m};
    auto enu = dop::rotate_covariance_ecef_to_enu_m2(out.covariance.position_ecef_m2, receiver);
    if (!enu) return std::unexpected(StaticSolveError::singular());
    out.covariance.position_enu_m2 = *enu;

    // Lines of sight at the final state, each satellite modelled afresh.
    std::vector<Vec3> los;
    los.reserve(k.rows.size());
    for (const auto& e : k.epochs) {
        const auto& inputs = *e.inputs;
        const auto& epoch = (*call.epochs)[e.epoch_index];
        for (std::size_t u = 0; u < e.used.size(); ++u) {
            const GnssSatelliteId sat = e.used[u];
            const spp::Observation* obs = nullptr;
            for (const auto& o : inputs.observations) {
                if (o.satellite_id == sat) obs = &o;
            }
            const auto lost = [&] {
                return std::unexpected(StaticSolveError(static_error::EphemerisLost{e.epoch_index, sat}));
            };
            if (!obs) return lost();
            // `u` counts within the epoch while clock_columns covers the rows of all epochs, hence
            // the shift by first_row.
            const std::size_t column = k.clock_columns[e.first_row + u];
            spp::RtklibPlacementQueryMemo placement(
                epoch.receive_epoch ? std::optional(astro::time::exact::ExactEpochQuery(*epoch.receive_epoch))
                                    : astro::time::exact::ExactEpoch::from_binary_j2000_seconds(epoch.t_rx_j2000_s));
            const spp::SatModelContext context{call.source, &inputs, nullptr, nullptr,
                                               spp::RecipeBytes::from_word(call.recipe), {}};
            const auto m = spp::sat_model_checked_with_memos(context, sat, out.position,
                                                             spp::choose_ionosphere(inputs, sat), &placement, nullptr,
                                                             x[column], obs->pseudorange_m);
            const auto* model_ok = std::get_if<spp::SatModel>(&m);
            if (!model_ok) return lost();
            const Vec3 d{model_ok->satellite_position_m[0] - out.position[0],
                         model_ok->satellite_position_m[1] - out.position[1],
                         model_ok->satellite_position_m[2] - out.position[2]};
            const double range = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
            // Unit vectors are appended in row order. The calls below pair them by index with
            // clock_columns and the weights, so a skipped satellite would shift every later row; a
            // failure returns instead.
            los.push_back({d[0] / range, d[1] / range, d[2] / range});
        }
    }

    const auto design = spp::weighted_design(los, k.clock_columns, n, input.weights);
    if (!design) return std::unexpected(StaticSolveError::singular());
    const std::size_t m = los.size();
    ls::Matrix h(m, n);
    for (std::size_t i = 0; i < m; ++i) {
        // The design is stored row after row: with n = 5, row 2 and column 1 are at index 11.
        for (std::size_t c = 0; c < n; ++c) h(i, c) = (*design)[i * n + c];
    }
    const auto singular_values = astro::math::portable::svd(reduce_to_square(h, k));
    std::vector<double> values;
    values.reserve(singular_values.size());
    for (const auto& s : singular_values) values.push_back(s.value);
    const auto [rank, condition] = ls::singular_value_diagnostics(values, m, n);
    if (rank < n) return std::unexpected(StaticSolveError::singular());
    // Rank and condition come from the weighted design, but GDOP uses unit weights and so depends
    // on the satellite directions and clock columns, not on measurement weights.
    const std::vector<double> unit(m, 1.0);
    const auto normal = spp::weighted_normal_matrix(los, k.clock_columns, n, unit);
    if (!normal) return std::unexpected(StaticSolveError::singular());
    astro::math::linear::RowMatrix rows_n(n, std::vector<double>(n));
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t c = 0; c < n; ++c) rows_n[i][c] = (*normal)[i * n + c];
    }
    const auto inverse = astro::math::linear::invert_symmetric_pd(rows_n);
    if (!inverse) return std::unexpected(StaticSolveError::singular());
    double trace = 0.0;
    // The trace runs over all parameters, so the clocks of each epoch add to GDOP along with the
    // three coordinates.
    for (std::size_t i = 0; i < n; ++i) trace = trace + (*inverse)[i][i];
    const double gdop = std::sqrt(trace);
    // Both counts are converted to signed before subtracting, so the difference cannot wrap. 12
    // rows and 5 parameters leave 7.
    const std::int64_t redundancy = static_cast<std::int64_t>(k.rows.size()) - static_cast<std::int64_t>(n);
    out.geometry_quality = spp::geometry_quality_for(rank, condition, gdop, redundancy);

    out.used_sats = k.used_sets();
    out.rejected_sats.reserve(k.epochs.size());
    for (const auto& e : k.epochs) out.rejected_sats.push_back(e.rejected);

    auto& meta = out.metadata;
    meta.final_robust_scale_m = input.final_robust_scale_m;
    meta.iterations = input.iterations;
    meta.outer_iterations = input.outer_iterations;
    meta.used_measurements = k.rows.size();
    meta.n_parameters = n;
    meta.redundancy = redundancy;
    meta.converged = status_converged(input.status);
    meta.status = input.status;
    return out;
}

}  // namespace veldrian_core::static_positioning::detail
