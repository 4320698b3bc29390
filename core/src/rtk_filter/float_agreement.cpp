/*
 * Decides whether a set of integer ambiguities is consistent with the float solution, and how wide
 * the float covariance must be taken for that comparison. State covariances are row-major with the
 * three baseline coordinates first, and the gates take them unscaled, because misclosure_gate and
 * float_region_gate apply covariance_scale themselves. A gate returns no value when it has no
 * objection, which includes some inputs it cannot test, and otherwise a text with the statistic
 * and its limit. The atmosphere functions turn unmodelled delay into baseline covariance in square
 * metres that widens the same comparison. For a set already held, held_solution_reason judges one
 * epoch and can hand out its chi-squares, the record held_evidence_reason sums over epochs.
 */
#include "rtk_filter/float_agreement.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <tuple>

#include <fmt/format.h>

#include "rtk_filter/fix_decision.hpp"
#include "rtk_filter/piece_scale.hpp"

namespace veldrian_core::rtk_filter::float_agreement {

namespace fv = fix_validation;
namespace lin = astro::math::linear;

// Starts from the model's own scale and can only raise it, so a caller never gets a covariance
// narrower than the model test itself asks for.
double covariance_scale(const fv::ModelTest& model) {
    double scale = model.covariance_scale();
    // Residuals that stay independent from epoch to epoch leave their
    // variance factor as sure as their count says; only a persistent error
    // cuts the degrees of freedom the bound is taken at.
    if (model.correlation >= kPersistentCorrelation) {
        // A float of a few minutes at 1 Hz is where the codes put it, a
        // multipath of minutes and all: their variance, not the mixture's
        // that the phases pull down, is what its error has.
        for (const double bound : {model.correlated_bound, model.code_correlated_bound}) {
            // With a scale of 1.5, bounds of 2 and 3 and a persistence of 1.2, the result is
            // max(1.5, 2.4, 3.6) = 3.6. A bound that is infinite or NaN is passed over instead of
            // spoiling the scale.
            if (std::isfinite(bound)) scale = std::max(scale, bound * model.persistence());
        }
    }
    return scale;
}

// Takes the larger of the general scale and one drawn from the float's code residuals alone, so
// codes that fit worse than the mixture widen the baseline further.
double baseline_scale(const fv::ModelTest& model, const fv::ChiSquare& float_code) {
    const double scale = covariance_scale(model);
    // The code rows' redundancy: they see the baseline alone.
    if (float_code.rows <= 3) return scale;
    // The three baseline coordinates are taken off the row count: 40 code rows leave 37 degrees of
    // freedom. The return above keeps this unsigned subtraction from giving zero or wrapping
    // round.
    const double code = fv::correlated_variance_bound(float_code.value, static_cast<double>(float_code.rows - 3),
                                                      model.correlation) *
                        model.persistence();
    // A bound that is not finite falls back to the general scale.
    return std::isfinite(code) && code > scale ? code : scale;
}

// Element (i, j) of the state sits at i * n + j, so with n = 8 the entry (2, 1) is read from index
// 17. The span must hold at least the first three rows of a matrix with n >= 3; nothing is checked
// here.
std::array<std::array<double, 3>, 3> baseline_block(std::span<const double> covariance, std::size_t n) {
    std::array<std::array<double, 3>, 3> p{};
    for (std::size_t i = 0; i < 3; ++i) {
        for (std::size_t j = 0; j < 3; ++j) p[i][j] = covariance[i * n + j];
    }
    return p;
}

// Widens in place: the scale multiplies the float's own covariance first and the atmosphere is
// added after it, so the delay, already in square metres, is not inflated by the residual scale. A
// variance of 4e-6 with scale 2.5 and atmosphere 1e-6 becomes 1.1e-5.
void state_baseline_covariance(std::array<std::array<double, 3>, 3>& covariance, double scale,
                               const std::array<std::array<double, 3>, 3>& atmosphere_m2) {
    // A scale of one or less, or one that is not finite, leaves the covariance as it is: a good
    // fit never shrinks it.
    if (std::isfinite(scale) && scale > 1.0) {
        for (auto& row : covariance) {
            for (auto& v : row) v *= scale;
        }
    }
    for (std::size_t i = 0; i < 3; ++i) {
        for (std::size_t j = 0; j < 3; ++j) covariance[i][j] += atmosphere_m2[i][j];
    }
}

// Covariance of each difference (x_j - x_r) / wavelength with the three baseline coordinates, as a
// k x 3 row-major matrix in cycle metres. The columns c.j and c.r index the whole state, baseline
// included, and floor_cycles expects exactly this layout.
std::vector<double> cross_with_baseline(std::span<const double> covariance, std::size_t n,
                                        std::span<const DifferenceColumns> columns) {
    std::vector<double> out(columns.size() * 3);
    for (std::size_t a = 0; a < columns.size(); ++a) {
        const auto& c = columns[a];
        for (std::size_t i = 0; i < 3; ++i) {
            out[a * 3 + i] = (covariance[c.j * n + i] - covariance[c.r * n + i]) / c.wavelength_m;
        }
    }
    return out;
}

// Carries a baseline error of kFloorM per axis into the differences. G = C P^-1 says how many
// cycles each difference moves per metre of baseline, and the result is kFloorM^2 G G^T, k x k in
// square cycles. It is the counterpart of the diagonal floor float_region_gate adds. An empty
// result means no floor could be formed, and misclosure_gate then goes without one.
std::vector<double> floor_cycles(std::span<const double> cross, const std::array<std::array<double, 3>, 3>& baseline) {
    const std::size_t k = cross.size() / 3;
    if (k == 0) return {};
    // A float of days has sub-millimetre sigmas whose determinant underflows
    // any absolute test: the inverse goes through the correlation matrix.
    std::array<double, 3> sigma{};
    for (std::size_t i = 0; i < 3; ++i) {
        sigma[i] = std::sqrt(baseline[i][i]);
        if (!(std::isfinite(sigma[i]) && sigma[i] > 0.0)) return {};
    }
    lin::Mat3 r{};
    for (std::size_t i = 0; i < 3; ++i) {
        for (std::size_t j = 0; j < 3; ++j) r[i][j] = baseline[i][j] / (sigma[i] * sigma[j]);
    }
    const auto inverse = lin::invert_3x3_adjugate(r);
    if (!inverse) return {};
    std::vector<double> g(k * 3);
    for (std::size_t a = 0; a < k; ++a) {
        for (std::size_t i = 0; i < 3; ++i) {
            double v = 0.0;
            // Dividing by sigma[m] * sigma[i] turns the inverse correlation matrix back into the
            // inverse covariance.
            for (std::size_t m = 0; m < 3; ++m) v += cross[a * 3 + m] * (*inverse)[m][i] / (sigma[m] * sigma[i]);
            g[a * 3 + i] = v;
        }
    }
    std::vector<double> out(k * k);
    for (std::size_t a = 0; a < k; ++a) {
        for (std::size_t b = 0; b < k; ++b) {
            const double v = g[a * 3] * g[b * 3] + g[a * 3 + 1] * g[b * 3 + 1] + g[a * 3 + 2] * g[b * 3 + 2];
            out[a * k + b] = kFloorM * kFloorM * v;
        }
    }
    // One value that is not finite drops the whole floor, since adding it would make the
    // covariance in the gate unusable.
    for (const double v : out) {
        if (!std::isfinite(v)) return {};
    }
    return out;
}

// Forms d^T Q^-1 d, with d the float minus the integers in cycles and Q the widened covariance,
// and compares it with the chi-square gate for k differences. A single difference 0.3 cycles off
// with a variance of 0.01 scores 0.09 / 0.01 = 9. The floats, the integers and the covariance must
// follow the order of the differences.
std::optional<std::string> misclosure_gate(std::span<const double> covariance_cycles,
                                           std::span<const fv::SearchedDifference> differences,
                                           const fv::UnmodelledAtmosphere& atmosphere, const fv::ModelTest& model,
                                           const fv::SearchScores& scores, std::span<const double> floor) {
    const std::size_t k = differences.size();
    // Nothing to test, or sizes that do not match, gives no objection; a caller that needs a
    // verdict must pass matching sizes.
    if (k == 0 || covariance_cycles.size() != k * k || scores.float_cycles.size() != k || scores.fixed.size() != k) {
        return std::nullopt;
    }
    std::vector<double> q = fv::widened_covariance(covariance_cycles, differences, atmosphere, covariance_scale(model));
    // The floor goes in after the widening, so the scale does not multiply it. A size other than k
    // x k, such as the empty result of floor_cycles, skips it.
    if (floor.size() == k * k) {
        for (std::size_t x = 0; x < k * k; ++x) q[x] += floor[x];
    }
    std::vector<double> inverse;
    lin::FlatLinearScratch linear;
    // Starts at infinity so that a covariance that cannot be inverted is rejected, not passed.
    double value = std::numeric_limits<double>::infinity();
    if (lin::invert_flat_first_tie_into(q, k, inverse, linear)) {
        value = 0.0;
        for (std::size_t a = 0; a < k; ++a) {
            const double da = scores.float_cycles[a] - static_cast<double>(scores.fixed[a]);
            for (std::size_t b = 0; b < k; ++b) {
                value += da * inverse[a * k + b] * (scores.float_cycles[b] - static_cast<double>(scores.fixed[b]));
            }
        }
    }
    const double gate = fv::chi_square_gate(k);
    if (std::isfinite(value) && value <= gate) return std::nullopt;
    return fmt::format("misclosure: the float lies at chi-square {:.4g} from its integers, above {:.4g}", value, gate);
}

// Tests the fixed baseline against the float one with three degrees of freedom. Writing the
// difference in sigmas and the covariance as correlations gives the same quadratic form as the
// full inverse: without correlation, 3 sigmas on one axis score 9. A covariance that cannot be
// used leaves the statistic infinite and so rejects.
std::optional<std::string> float_region_gate(const std::array<std::array<double, 3>, 3>& float_covariance,
                                             const std::array<double, 3>& float_baseline_m,
                                             const std::array<double, 3>& fixed_baseline_m,
                                             const fv::ModelTest& model) {
    // A long static arc leaves sub-millimetre sigmas whose determinant
    // underflows any absolute floor: the test runs on the correlation matrix
    // and the difference in sigmas.
    const double scale = covariance_scale(model);
    std::array<std::array<double, 3>, 3> p{};
    for (std::size_t i = 0; i < 3; ++i) {
        for (std::size_t j = 0; j < 3; ++j) {
            // The scale applies to the float's covariance only; the floor is added unscaled and
            // keeps a very long arc from rejecting differences smaller than kFloorM can resolve.
            p[i][j] = float_covariance[i][j] * scale + (i == j ? kFloorM * kFloorM : 0.0);
        }
    }
    lin::Mat3 r{};
    std::array<double, 3> d{};
    double q = std::numeric_limits<double>::infinity();
    bool usable = true;
    for (std::size_t i = 0; i < 3; ++i) {
        const double sigma = std::sqrt(p[i][i]);
        // A zero or undefined sigma on one axis makes the whole test unusable; the quotient in d
        // is then never read.
        usable = usable && std::isfinite(sigma) && sigma > 0.0;
        d[i] = (fixed_baseline_m[i] - float_baseline_m[i]) / sigma;
    }
    if (usable) {
        for (std::size_t i = 0; i < 3; ++i) {
            for (std::size_t j = 0; j < 3; ++j) r[i][j] = p[i][j] / std::sqrt(p[i][i] * p[j][j]);
        }
        if (const auto inverse = lin::invert_3x3_adjugate(r)) {
            q = 0.0;
            for (std::size_t i = 0; i < 3; ++i) {
                for (std::size_t j = 0; j < 3; ++j) q += d[i] * (*inverse)[i][j] * d[j];
            }
        }
    }
    const double gate = fv::chi_square_gate(3);
    if (std::isfinite(q) && q <= gate) return std::nullopt;
    return fmt::format("float region: the fixed baseline lies at chi-square {:.4g} from the float one, above {:.4g}", q,
                       gate);
}

// Prepares a float covariance for float_region_gate, which multiplies everything it gets by
// covariance_scale. The atmosphere is divided by that same scale here so that it comes out of the
// gate at its true size: 4e-6 at scale 4 goes in as 1e-6 and returns to 4e-6. Both must use the
// same model, or the two factors no longer cancel.
std::array<std::array<double, 3>, 3> atmosphere_region(std::array<std::array<double, 3>, 3> float_covariance,
                                                       const std::array<std::array<double, 3>, 3>& atmosphere_m2,
                                                       const fv::ModelTest& model) {
    const double scale = covariance_scale(model);
    if (!(std::isfinite(scale) && scale > 0.0)) return float_covariance;
    // The whole matrix is checked before the first addition, so the covariance is returned either
    // complete or untouched.
    for (const auto& row : atmosphere_m2) {
        for (const double v : row) {
            if (!std::isfinite(v)) return float_covariance;
        }
    }
    for (std::size_t i = 0; i < 3; ++i) {
        for (std::size_t j = 0; j < 3; ++j) float_covariance[i][j] += atmosphere_m2[i][j] / scale;
    }
    return float_covariance;
}

// The same for one variance shared by all three axes without correlation; zero, negative or
// undefined values add nothing.
std::array<std::array<double, 3>, 3> atmosphere_region(std::array<std::array<double, 3>, 3> float_covariance,
                                                       double atmosphere_m2, const fv::ModelTest& model) {
    if (!(std::isfinite(atmosphere_m2) && atmosphere_m2 > 0.0)) return float_covariance;
    std::array<std::array<double, 3>, 3> each{};
    for (std::size_t i = 0; i < 3; ++i) each[i][i] = atmosphere_m2;
    return atmosphere_region(float_covariance, each, model);
}

// Covariance of a baseline placed by one epoch's phases if the unmodelled delay were their only
// error: (H^T S^-1 H)^-1, with H the first three design columns and S the delay covariance of the
// double differences. The entries of `kept` scale the satellite's and the reference's sigma and
// are matched to the rows by index; rows beyond its end count in full. A zero matrix is returned
// when this cannot be computed, so callers add nothing.
std::array<std::array<double, 3>, 3> epoch_atmosphere_covariance(std::span<const rows::DdRowScratch> rows,
                                                                 const fv::UnmodelledAtmosphere& atmosphere,
                                                                 const std::map<AmbiguityId, double>& wavelengths_m,
                                                                 std::span<const std::array<double, 2>> kept) {
    std::array<std::array<double, 3>, 3> none{};
    std::vector<const rows::DdRowScratch*> phases;
    std::vector<double> own_m2, reference_m2;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const auto& row = rows[r];
        if (!row.phase || row.excluded || row.design.size() < 3) continue;
        const double* wavelength = piece_scale(wavelengths_m, row.sd_ambiguity_id.str(), row.satellite_id);
        if (!wavelength) continue;
        const auto share = r < kept.size() ? kept[r] : std::array<double, 2>{1.0, 1.0};
        const double own = share[0] * atmosphere.sigma_m(row.elevation_sine, *wavelength);
        const double ref = share[1] * atmosphere.sigma_m(row.reference_elevation_sine, *wavelength);
        phases.push_back(&row);
        own_m2.push_back(own * own);
        reference_m2.push_back(ref * ref);
    }
    const std::size_t k = phases.size();
    // Fewer than three phases cannot determine three coordinates.
    if (k < 3) return none;
    std::vector<double> sigma(k * k, 0.0), inverse;
    bool any = false;
    for (std::size_t a = 0; a < k; ++a) {
        for (std::size_t b = 0; b < k; ++b) {
            // Rows against one reference share its delay. With an own variance of 4 and a
            // reference variance of 1, the diagonal holds 5 and the entries between such rows hold
            // 1; rows with different references stay uncorrelated.
            if (a == b) sigma[a * k + b] = own_m2[a] + reference_m2[a];
            else if (phases[a]->reference_satellite_id == phases[b]->reference_satellite_id)
                sigma[a * k + b] = reference_m2[a];
        }
        any = any || own_m2[a] > 0.0;
    }
    // Without any delay of their own, rows sharing a reference would be copies of one another and
    // the matrix singular.
    if (!any) return none;
    lin::FlatLinearScratch linear;
    if (!lin::invert_flat_first_tie_into(sigma, k, inverse, linear)) return none;
    lin::Mat3 normal{};
    for (std::size_t a = 0; a < k; ++a) {
        for (std::size_t b = 0; b < k; ++b) {
            const double w = inverse[a * k + b];
            for (std::size_t i = 0; i < 3; ++i) {
                for (std::size_t j = 0; j < 3; ++j) normal[i][j] += phases[a]->design[i] * w * phases[b]->design[j];
            }
        }
    }
    const auto covariance = lin::invert_3x3_adjugate(normal);
    if (!covariance) return none;
    for (const auto& row : *covariance) {
        for (const double v : row) {
            if (!std::isfinite(v)) return none;
        }
    }
    return *covariance;
}

// Adds two parts: the atmosphere's covariance for the float position, and what the ionosphere
// alone does to this epoch's phases, reduced by how far each satellite has turned since its track
// began.
std::array<std::array<double, 3>, 3> still_float_atmosphere(std::span<const rows::DdRowScratch> rows,
                                                            const fv::UnmodelledAtmosphere& atmosphere,
                                                            const std::map<AmbiguityId, double>& wavelengths_m,
                                                            const std::map<std::string, Vec3>& track_began) {
    const auto share = [&](const std::string& satellite, const Vec3& now) {
        const auto first = track_began.find(satellite);
        // A satellite with no recorded start keeps its full delay, as does one whose turn cannot
        // be computed and counts as zero.
        if (first == track_began.end()) return 1.0;
        const double turn = fix_decision::set_turn_rad({{first->second, now}}).value_or(0.0);
        // The share belongs to the variance while `kept` multiplies sigmas, hence the root: a
        // share of 0.25 halves the sigma and quarters the variance.
        return std::sqrt(fv::atmosphere_kept_share(turn, fv::kSatelliteTurnRad));
    };
    // One entry per row, code rows included, because epoch_atmosphere_covariance looks it up by
    // row index.
    std::vector<std::array<double, 2>> kept(rows.size(), {1.0, 1.0});
    for (std::size_t r = 0; r < rows.size(); ++r) {
        if (!rows[r].phase) continue;
        kept[r] = {share(rows[r].satellite_id, rows[r].line_of_sight),
                   share(rows[r].reference_satellite_id, rows[r].reference_line_of_sight)};
    }
    auto out = atmosphere.float_position_covariance_m2();
    const auto young =
        epoch_atmosphere_covariance(rows, atmosphere.between_codes_and_phases().ionosphere_alone(), wavelengths_m, kept);
    for (std::size_t i = 0; i < 3; ++i) {
        for (std::size_t j = 0; j < 3; ++j) out[i][j] += young[i][j];
    }
    return out;
}

// Runs the model gate, then the float region if `region` is set, then the residuals, and returns
// the first objection. `judged` is written only when the first two pass, and `apart_from_float` is
// only ever set to true, so the caller must initialise both.
std::optional<std::string> held_solution_reason(std::span<const rows::DdRowScratch> rows,
                                                std::span<const double> float_x, std::span<const double> float_x_rows,
                                                std::span<const double> held_x, std::span<const double> held_normal,
                                                std::span<const double> covariance, const fv::ModelTest& model,
                                                bool region, const std::array<std::array<double, 3>, 3>& atmosphere_m2,
                                                JudgeScratch& scratch, fv::DdChiSquares* judged,
                                                bool* apart_from_float) {
    if (auto reason = fv::model_gate(model)) return reason;
    if (region) {
        const Vec3 float_b{float_x[0], float_x[1], float_x[2]};
        const Vec3 held_b{held_x[0], held_x[1], held_x[2]};
        const auto widened = atmosphere_region(baseline_block(covariance, float_x.size()), atmosphere_m2, model);
        if (auto reason = float_region_gate(widened, float_b, held_b, model)) {
            if (apart_from_float) *apart_from_float = true;
            return reason;
        }
    }
    auto residuals = fv::dd_chi_squares(rows, float_x_rows, held_x, scratch.residuals);
    // A baseline free to move takes up part of every error in its residuals:
    // they have as many degrees of freedom as the rows' redundancy in the
    // solution on integers, fewer than the rows (an epoch of six satellites
    // keeps two of its five phases'). Held against the row count, a slip the
    // baseline half absorbs passes.
    const std::size_t n = held_x.size();
    // The inverse of the held solution's normal matrix supplies its redundancies. Without the
    // region test, with a normal matrix of another size or with a singular one, the plain row
    // counts stay in force.
    if (region && held_normal.size() == n * n &&
        lin::invert_flat_first_tie_into(held_normal, n, scratch.covariance, scratch.linear)) {
        const auto redundancy = fv::dd_redundancies(rows, scratch.covariance, scratch.redundancy);
        const auto degrees = [](double r, std::size_t count) {
            // Negative redundancies are raised to zero before the cast to an unsigned count. The
            // result stays between 1 and the row count: 2.4 gives 2 and 0.3 gives 1. The inner
            // maximum keeps the clamp's limits in order when there are no rows.
            const auto rounded = static_cast<std::size_t>(std::lround(std::max(r, 0.0)));
            return std::clamp<std::size_t>(rounded, 1, std::max<std::size_t>(count, 1));
        };
        residuals.phase.rows = degrees(redundancy.phase, residuals.phase.rows);
        residuals.code.rows = degrees(redundancy.code, residuals.code.rows);
    }
    if (judged) *judged = residuals;
    return fv::residual_gate(residuals, model);
}

// Sums the quadratic forms of the phase blocks, each row's variance enlarged by its squared delay
// sigma. The residuals must be those of the rows, index for index; another count gives NaN, which
// a caller must not read as a good fit.
double held_phase_chi_square(std::span<const rows::DdRowScratch> rows, std::span<const double> residuals,
                             const fv::UnmodelledAtmosphere& atmosphere,
                             const std::map<AmbiguityId, double>& wavelengths_m, fv::ResidualScratch& scratch) {
    if (residuals.size() != rows.size()) return std::numeric_limits<double>::quiet_NaN();
    const auto delay_m2 = [&](const rows::DdRowScratch& row, double elevation_sine) {
        const double* wavelength = piece_scale(wavelengths_m, row.sd_ambiguity_id.str(), row.satellite_id);
        const double sigma = wavelength ? atmosphere.sigma_m(elevation_sine, *wavelength) : 0.0;
        // A row with no known wavelength, or a sigma that is not finite, keeps its measurement
        // variance alone.
        return std::isfinite(sigma) ? sigma * sigma : 0.0;
    };
    double value = 0.0;
    fv::for_each_dd_block(rows, scratch.done, scratch.members,
                          [&](const rows::DdRowScratch& first, std::span<const std::size_t> members) {
                              if (!first.phase) return;
                              // The reference's delay is common to the block,
                              // as its noise is.
                              const double c =
                                  first.reference_variance_m2 + delay_m2(first, first.reference_elevation_sine);
                              value += fv::dd_block_quadratic(residuals, members, c, [&](std::size_t j) {
                                  return rows[j].variance_m2 + delay_m2(rows[j], rows[j].elevation_sine);
                              });
                          });
    return value;
}

// Adds this epoch's chi-squares and degrees of freedom to the record `e`, then tests the sums. The
// record changes on every call, also when the answer is a rejection, so it must be called once per
// epoch.
std::optional<std::string> held_evidence_reason(state::FilterState::HeldEvidence& e, std::uint64_t held_set,
                                                const fv::DdChiSquares& epoch, const fv::ModelTest& model) {
    // Evidence belongs to one held set: another set starts again from nothing, so the misfit of
    // the old integers is not charged to the new ones.
    if (e.held_set != held_set || e.epochs == 0) e = state::FilterState::HeldEvidence{held_set};
    ++e.epochs;
    e.code_chi_square += epoch.code.value;
    e.code_dof += static_cast<double>(epoch.code.rows);
    e.phase_chi_square += epoch.phase.value;
    e.phase_dof += static_cast<double>(epoch.phase.rows);
    if (e.epochs < 2) return std::nullopt;
    // Its degrees of freedom shrink by the serial correlation of the errors
    // over those epochs, so that a persistent error weighs as what it is,
    // and stop growing where the floor would outweigh them.
    const double correlation = std::clamp(model.correlation, 1.0, static_cast<double>(e.epochs));
    for (const auto& [value, dof, name_of] : {std::tuple{e.phase_chi_square, e.phase_dof, "phase"},
                                              std::tuple{e.code_chi_square, e.code_dof, "code"}}) {
        // With 40 degrees of freedom over 10 epochs and a correlation of 5, 8 remain, and the
        // chi-square is divided by the same 5. Less than one degree remaining is too little to
        // test, so that kind is skipped.
        double effective = dof / correlation;
        if (!(effective >= 1.0)) continue;
        double statistic = value / model.scale / correlation;
        const double most = kMostIndependentEpochs * dof / static_cast<double>(e.epochs);
        if (effective > most) {
            // Statistic and degrees of freedom shrink by the same factor, so their ratio, the mean
            // misfit, is unchanged while the count is capped.
            statistic *= most / effective;
            effective = most;
        }
        const double gate = fv::chi_square_gate(static_cast<std::size_t>(std::floor(effective)));
        // Written as a negated pass so that a NaN statistic rejects.
        if (!(std::isfinite(statistic) && statistic <= gate)) {
            return fmt::format("the {} epochs it held reject it: {} chi-square {:.4g} above {:.4g}", e.epochs, name_of,
                               statistic, gate);
        }
    }
    return std::nullopt;
}

// Splits the held differences into the parallel arrays misclosure_gate needs, all in the order of
// `held`, and derives their covariance and floor from the same state covariance. That covariance
// goes in unscaled because the gate widens it.
std::optional<std::string> held_misclosure_reason(std::span<const HeldDifference> held,
                                                  std::span<const double> covariance, std::size_t n,
                                                  const fv::UnmodelledAtmosphere& atmosphere,
                                                  const fv::ModelTest& model) {
    const std::size_t k = held.size();
    if (k == 0 || covariance.size() != n * n) return std::nullopt;
    std::vector<double> cycles(k);
    std::vector<std::int64_t> integers(k);
    std::vector<fv::SearchedDifference> differences(k);
    std::vector<DifferenceColumns> columns(k);
    for (std::size_t a = 0; a < k; ++a) {
        cycles[a] = held[a].cycles;
        integers[a] = held[a].integer;
        differences[a] = held[a].difference;
        columns[a] = held[a].columns;
    }
    const auto q = difference_covariance(columns, covariance, n);
    const auto floor = floor_cycles(cross_with_baseline(covariance, n, columns), baseline_block(covariance, n));
    auto reason = misclosure_gate(q, differences, atmosphere, model, {cycles, integers}, floor);
    if (reason) *reason = "held " + *reason;
    return reason;
}

// Covariance in square cycles of the differences (x_j - x_r) / wavelength. With variances of 4e-4
// and 1e-4 square metres, no correlation and a wavelength of 0.2 m, the diagonal is 5e-4 / 0.04 =
// 0.0125; two such differences sharing the reference have 1e-4 / 0.04 = 0.0025 between them.
std::vector<double> difference_covariance(std::span<const DifferenceColumns> columns,
                                          std::span<const double> covariance, std::size_t n) {
    const std::size_t k = columns.size();
    std::vector<double> q(k * k);
    for (std::size_t a = 0; a < k; ++a) {
        const auto& ca = columns[a];
        for (std::size_t b = 0; b < k; ++b) {
            const auto& cb = columns[b];
            q[a * k + b] = (covariance[ca.j * n + cb.j] - covariance[ca.j * n + cb.r] + covariance[ca.r * n + cb.r] -
                            covariance[ca.r * n + cb.j]) /
                           (ca.wavelength_m * cb.wavelength_m);
        }
    }
    return q;
}

// With P the inverse of the differences' covariance, the pieces' float
// given the set's integers is a_E + P_EE^-1 P_ES r_S and its metric P_EE.
double conditional_misfit(std::span<const DifferenceColumns> columns, std::span<const double> cycles, std::size_t m,
                          std::span<const double> covariance, std::size_t n, lin::FlatLinearScratch& linear) {
    constexpr double kNone = std::numeric_limits<double>::infinity();
    const std::size_t k = columns.size();
    // The first m columns are the set, the rest the pieces. The first m entries of `cycles` must
    // be float minus integer, the others the floats themselves. With no pieces left, or sizes that
    // do not match, the misfit is infinite.
    if (cycles.size() != k || m >= k || covariance.size() != n * n) return kNone;
    const std::size_t e = k - m;
    std::vector<double> p, pee(e * e), pee_inverse, pull(e, 0.0);
    if (!lin::invert_flat_first_tie_into(difference_covariance(columns, covariance, n), k, p, linear)) return kNone;
    for (std::size_t u = 0; u < e; ++u) {
        for (std::size_t v = 0; v < e; ++v) pee[u * e + v] = p[(m + u) * k + m + v];
        for (std::size_t x = 0; x < m; ++x) pull[u] += p[(m + u) * k + x] * cycles[x];
    }
    if (!lin::invert_flat_first_tie_into(pee, e, pee_inverse, linear)) return kNone;
    std::vector<double> centre(cycles.begin() + static_cast<std::ptrdiff_t>(m), cycles.end());
    for (std::size_t u = 0; u < e; ++u) {
        for (std::size_t v = 0; v < e; ++v) centre[u] += pee_inverse[u * e + v] * pull[v];
    }
    // Tries the rounded value and its two neighbours for each piece, because under correlation
    // rounding piece by piece need not give the least score. The work grows as 3^e: 9 points for
    // two pieces, 59049 for ten.
    std::size_t points = 1;
    for (std::size_t u = 0; u < e; ++u) points *= 3;
    double least = kNone;
    std::vector<double> d(e);
    for (std::size_t code = 0; code < points; ++code) {
        std::size_t c = code;
        for (std::size_t u = 0; u < e; ++u, c /= 3) {
            // The base-3 digits of `code` choose the offsets -1, 0 and +1. For two pieces, code 5
            // has the digits 2 and 1, so the first piece moves up by one and the second stays.
            d[u] = centre[u] - (std::round(centre[u]) + static_cast<double>(c % 3) - 1.0);
        }
        double score = 0.0;
        for (std::size_t u = 0; u < e; ++u) {
            for (std::size_t v = 0; v < e; ++v) score += d[u] * pee[u * e + v] * d[v];
        }
        least = std::min(least, score);
    }
    return least;
}

}  // namespace veldrian_core::rtk_filter::float_agreement
