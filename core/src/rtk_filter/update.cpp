#include "rtk_filter/update.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <tuple>

#include <fmt/format.h>

#include "astro/math/least_squares.hpp"
#include "astro/math/symmetric_eigen.hpp"
#include "estimation/substrate/ambiguity.hpp"
#include "ils/ils.hpp"
#include "rtk_filter/epoch_screen.hpp"
#include "rtk_filter/fix_decision.hpp"
#include "rtk_filter/fix_validation.hpp"
#include "rtk_filter/float_agreement.hpp"

namespace veldrian_core::rtk_filter::update {

namespace {

namespace ue = update_error;
namespace lin = astro::math::linear;
namespace fv = fix_validation;
namespace fa = float_agreement;
using rows::DdRowError;

UpdateError err(auto value) { return UpdateError{std::move(value)}; }
std::unexpected<UpdateError> fail(auto value) { return std::unexpected(UpdateError{std::move(value)}); }

// MissingAmbiguityColumn is left to the caller: the measurement update reads
// it as "no solution", the reports as an error.
UpdateError from_rows(DdRowError error) {
    return std::visit(
        [](auto&& e) -> UpdateError {
            using T = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<T, rows::dd_row_error::MissingSystemReference>) {
                return err(ue::MissingSystemReference{std::move(e.system)});
            } else if constexpr (std::is_same_v<T, rows::dd_row_error::MissingAmbiguityColumn>) {
                return err(ue::MissingAmbiguityColumn{std::move(e.ambiguity_id.text)});
            } else if constexpr (std::is_same_v<T, rows::dd_row_error::ReceiverAntenna>) {
                return err(ue::ReceiverAntenna{e.error});
            } else {
                return err(ue::InvalidInput{e.field, e.kind});
            }
        },
        std::move(error.value));
}

bool is_missing_column(const DdRowError& error) {
    return std::holds_alternative<rows::dd_row_error::MissingAmbiguityColumn>(error.value);
}

bool carried_id(const FilterState& state, std::string_view id) { return position(state.sd_ambiguity_ids, id) >= 0; }

void assign_ids(std::vector<AmbiguityId>& out, std::span<const std::string> ids) {
    out.resize(ids.size());
    for (std::size_t i = 0; i < ids.size(); ++i) out[i].assign(ids[i]);
}

// Field checks of the options, in order.
std::optional<validate::FieldError> positive_with_information(double v, const char* field) {
    if (!std::isfinite(v)) return validate::FieldError::non_finite(field);
    if (!(v > 0.0)) return validate::FieldError::not_positive(field);
    const double w = 1.0 / (v * v);
    if (!std::isfinite(w)) return validate::FieldError::non_finite(field);
    if (!(w > 0.0)) return validate::FieldError::not_positive(field);
    return std::nullopt;
}
std::optional<validate::FieldError> positive(double v, const char* field) {
    if (!std::isfinite(v)) return validate::FieldError::non_finite(field);
    if (!(v > 0.0)) return validate::FieldError::not_positive(field);
    return std::nullopt;
}
std::optional<validate::FieldError> non_negative(double v, const char* field) {
    if (!std::isfinite(v)) return validate::FieldError::non_finite(field);
    if (v < 0.0) return validate::FieldError::negative(field);
    return std::nullopt;
}

std::optional<validate::FieldError> check_options(const UpdateOpts& o) {
    if (auto e = positive_with_information(o.hold_sigma_m, "rtk.update.hold_sigma_m")) return e;
    if (auto e = positive(o.position_tol_m, "rtk.update.position_tol_m")) return e;
    if (auto e = positive(o.ambiguity_tol_m, "rtk.update.ambiguity_tol_m")) return e;
    if (o.max_iterations == 0) return validate::FieldError::not_positive("rtk.update.max_iterations");
    if (auto e = non_negative(o.process_noise_baseline_sigma_m, "rtk.update.process_noise_baseline_sigma_m")) return e;
    if (o.ar_arming_sigma_m) {
        if (auto e = non_negative(*o.ar_arming_sigma_m, "rtk.update.ar_arming_sigma_m")) return e;
    }
    if (auto e = non_negative(o.ratio_threshold, "rtk.update.search.ratio_threshold")) return e;
    return std::nullopt;
}

bool same_system(std::string_view a, std::string_view b) { return rows::system_of(a) == rows::system_of(b); }

std::optional<UpdateError> check_references(const FilterState& state, const model::Epoch& epoch) {
    for (const auto& ref : epoch.references) {
        const std::string key = rows::constellation_text(ref.sat);
        const auto it = state.references.find(key);
        if (it == state.references.end()) return err(ue::UnknownReferenceSystem{key});
        if (it->second != ref.sd_ambiguity_id.text) {
            return err(ue::ReferenceChanged{key, it->second, ref.sd_ambiguity_id.text});
        }
    }
    for (const auto& sat : epoch.nonref) {
        const bool found = std::any_of(epoch.references.begin(), epoch.references.end(),
                                       [&](const model::SatMeas& r) { return same_system(r.sat, sat.sat); });
        if (!found) return err(ue::MissingSystemReference{rows::constellation_text(sat.sat)});
    }
    return std::nullopt;
}

std::int64_t saturating_round(double v) {
    if (std::isnan(v)) return 0;
    const double r = std::round(v);
    if (r >= 9.223372036854775807e18) return std::numeric_limits<std::int64_t>::max();
    if (r <= -9.223372036854775808e18) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(r);
}

bool is_candidate(const model::SatMeas& sat, std::span<const Hold> holds, std::span<const id::GnssSystem> float_only,
                  std::span<const std::string> unchecked) {
    for (const auto& h : holds) {
        if (h.ambiguity_id == sat.sd_ambiguity_id.text) return false;
    }
    if (std::find(unchecked.begin(), unchecked.end(), sat.sd_ambiguity_id.text) != unchecked.end()) return false;
    const auto system = rows::system_of(sat.sat);
    return !system || std::find(float_only.begin(), float_only.end(), *system) == float_only.end();
}


// Rows of the single-difference form weigh by 1/variance, so the sigmas
// come from the variances, not from the weights.
std::optional<std::vector<FloatResidual>> reported_epoch_residuals(std::span<const rows::DdRowScratch> rows) {
    auto residuals = float_baseline::float_residuals(rows);
    if (!residuals) return std::nullopt;
    for (std::size_t k = 0; k < residuals->size(); ++k) {
        auto& r = (*residuals)[k];
        const auto& c = rows[2 * k];
        const auto& p = rows[2 * k + 1];
        r.code_sigma_m = std::sqrt(c.variance_m2 + c.reference_variance_m2);
        r.phase_sigma_m = std::sqrt(p.variance_m2 + p.reference_variance_m2);
        r.code_normalized = r.code_m / r.code_sigma_m;
        r.phase_normalized = r.phase_m / r.phase_sigma_m;
    }
    return std::move(*residuals);
}

// The held solution: the float solution conditioned on the holds, that is
// the minimiser of the float information's quadratic plus the holds'
// pseudo-observations. The model is linear at the float solution to far
// below a millimetre, so one solve stands in for a second Gauss-Newton run.
// `s.x` is the solution and `s.normal` its information.
bool condition_on_holds(const FilterState& state, std::span<const Hold> holds, double hold_weight,
                        IterateScratch& s) {
    const std::size_t n = 3 + state.sd_ambiguity_ids.size();
    s.x.resize(n);
    std::copy(state.baseline_m.begin(), state.baseline_m.end(), s.x.begin());
    std::copy(state.sd_ambiguities_m.begin(), state.sd_ambiguities_m.end(), s.x.begin() + 3);
    s.normal.assign(n * n, 0.0);
    s.rhs.assign(n, 0.0);
    if (!normal::fold_hold_block_with_ambiguities(s.normal, s.rhs, state.sd_ambiguity_ids,
                                                  std::span<const double>(s.x).subspan(3), holds, hold_weight)) {
        return false;
    }
    for (std::size_t k = 0; k < n * n; ++k) s.normal[k] += state.information[k];
    const auto delta = lin::solve_flat_normal_first_tie_into(s.normal, s.rhs, s.solve);
    if (!delta) return false;
    for (std::size_t i = 0; i < n; ++i) s.x[i] += (*delta)[i];
    return true;
}

// The epoch's share of the overall model test at the float solution: the
// weighted squared residuals of its rows plus the move away from the prior,
// and their redundancy, the rows less what the data determine (n less the
// share the prior and the reference pins determine: tr((I0 + pins) N^-1)).
struct EpochModelSum {
    fv::ChiSquareSum sum;
    double phase_rms_m = 0.0;
    fv::DdChiSquares fit;
};
EpochModelSum epoch_model_sum(std::span<const rows::DdRowScratch> rows, const IterateScratch& s,
                              std::span<const double> prior_information, std::span<const double> covariance,
                              std::span<const std::pair<std::size_t, double>> pins, fv::ResidualScratch& scratch) {
    const std::size_t n = s.x.size();
    const auto fit = fv::dd_chi_squares(rows, s.x_rows, s.x, scratch);
    double prior_chi_square = 0.0;
    double prior_share = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = 0; j < n; ++j) {
            prior_chi_square += (s.x[i] - s.x0[i]) * prior_information[i * n + j] * (s.x[j] - s.x0[j]);
            prior_share += prior_information[i * n + j] * covariance[j * n + i];
        }
    }
    for (const auto& [c, weight] : pins) prior_share += weight * covariance[c * n + c];
    return {{fit.total() + std::max(prior_chi_square, 0.0),
             std::max(0.0, static_cast<double>(rows.size()) - static_cast<double>(n) + prior_share)},
            fit.phase_rms_m(), fit};
}

// A name for the held set: its ids and integers.
std::uint64_t held_set_name(const FilterState& state) {
    std::uint64_t h = 1469598103934665603ULL;
    const auto mix = [&](std::uint64_t v) {
        h ^= v;
        h *= 1099511628211ULL;
    };
    for (const auto& [id, cycles] : state.fixed_cycles) {
        for (const char c : id) mix(static_cast<unsigned char>(c));
        mix(static_cast<std::uint64_t>(cycles));
    }
    return h;
}

// Each piece keeps the line of sight it was first seen along, its
// satellite's own (the reference's piece its reference's); a piece the
// state no longer carries leaves its track.
void record_lines_of_sight(FilterState& state, std::span<const rows::DdRowScratch> rows) {
    auto& first = state.first_line_of_sight;
    for (const auto& row : rows) {
        if (!row.phase) continue;
        first.try_emplace(std::string(row.sd_ambiguity_id.str()), row.line_of_sight);
        const auto reference = state.references.find(rows::constellation_text(row.reference_satellite_id));
        if (reference != state.references.end()) first.try_emplace(reference->second, row.reference_line_of_sight);
    }
    std::erase_if(first, [&](const auto& entry) { return position(state.sd_ambiguity_ids, entry.first) < 0; });
    auto& sight = state.first_sight;
    std::vector<std::string_view> seen;
    for (const auto& row : rows) {
        if (!row.phase) continue;
        sight.try_emplace(row.satellite_id, row.line_of_sight);
        sight.try_emplace(row.reference_satellite_id, row.reference_line_of_sight);
        seen.push_back(row.satellite_id);
        seen.push_back(row.reference_satellite_id);
    }
    std::erase_if(sight, [&](const auto& entry) { return std::ranges::find(seen, entry.first) == seen.end(); });
}

// How far the lines of sight of piece `id` and of its reference's piece
// turned from their first phase rows to the last of `rows`: the whole
// tracks the state carried them on, not the epoch's rows alone (0 where
// unknown).
struct CarriedTurns {
    double own_rad = 0.0;
    double reference_rad = 0.0;
};
CarriedTurns carried_turns(const FilterState& state, std::span<const rows::DdRowScratch> rows, std::string_view id) {
    CarriedTurns out;
    const auto last = std::find_if(rows.rbegin(), rows.rend(),
                                   [&](const rows::DdRowScratch& row) { return row.phase && row.sd_ambiguity_id.str() == id; });
    if (last == rows.rend()) return out;
    const auto turn = [&](std::string_view piece, const Vec3& now) {
        const auto first = state.first_line_of_sight.find(std::string(piece));
        if (first == state.first_line_of_sight.end()) return 0.0;
        return fix_decision::set_turn_rad({{first->second, now}}).value_or(0.0);
    };
    out.own_rad = turn(id, last->line_of_sight);
    const auto reference = state.references.find(rows::constellation_text(last->reference_satellite_id));
    if (reference != state.references.end()) out.reference_rad = turn(reference->second, last->reference_line_of_sight);
    return out;
}

// The held double differences as the float carries them.
std::vector<fa::HeldDifference> held_differences(const FilterState& state, std::span<const Hold> holds,
                                                 std::span<const double> x, std::span<const rows::DdRowScratch> rows,
                                                 const std::map<AmbiguityId, double>& wavelengths_m,
                                                 const std::map<AmbiguityId, double>& offsets_m) {
    std::vector<fa::HeldDifference> held;
    for (const auto& hold : holds) {
        const auto j = position(state.sd_ambiguity_ids, hold.ambiguity_id);
        const auto r = position(state.sd_ambiguity_ids, hold.reference_id);
        const auto satellite = satellite_of(rows, hold.ambiguity_id);
        const double* wavelength = piece_scale(wavelengths_m, hold.ambiguity_id, satellite);
        const double* offset = piece_scale(offsets_m, hold.ambiguity_id, satellite);
        if (j < 0 || r < 0 || !wavelength || !offset || *wavelength == 0.0) continue;
        const auto uj = 3 + static_cast<std::size_t>(j);
        const auto ur = 3 + static_cast<std::size_t>(r);
        held.push_back({{uj, ur, *wavelength},
                        (x[uj] - x[ur] - *offset) / *wavelength,
                        saturating_round((hold.value_m - *offset) / *wavelength),
                        fv::searched_difference(rows, hold.ambiguity_id, false, *wavelength)});
    }
    return held;
}

std::string held_fix_kept(std::span<const AmbiguityId> refused, std::string_view reason) {
    std::string out = "held fix kept; new ambiguities ";
    for (std::size_t i = 0; i < refused.size(); ++i) {
        if (i) out += ", ";
        out += refused[i].text;
    }
    out += " refused: ";
    out += reason;
    return out;
}

// The baseline of a solution on integers and its covariance, for the
// position gate.
std::optional<std::string> fixed_position_reason(const IterateScratch& solution, double factor, double allowance_m,
                                                 lin::FlatLinearScratch& linear, std::vector<double>& covariance) {
    const std::size_t n = solution.x.size();
    if (solution.normal.size() != n * n || n < 3) return std::nullopt;
    if (!lin::invert_flat_first_tie_into(solution.normal, n, covariance, linear)) {
        return std::string("fixed position: the solution on integers has no covariance");
    }
    std::array<std::array<double, 3>, 3> p{};
    for (std::size_t i = 0; i < 3; ++i) {
        for (std::size_t j = 0; j < 3; ++j) p[i][j] = covariance[i * n + j];
    }
    return fv::fixed_position_gate(p, factor, allowance_m);
}

}  // namespace

bool prior_rejected(std::span<const double> information, std::size_t n, const Vec3& prior_m, std::span<const double> x) {
    double q = 0.0;
    for (std::size_t i = 0; i < 3; ++i) {
        for (std::size_t j = 0; j < 3; ++j) q += (x[i] - prior_m[i]) * information[i * n + j] * (x[j] - prior_m[j]);
    }
    return !(q <= fv::chi_square_gate(3));
}

std::ptrdiff_t position(std::span<const std::string> ids, std::string_view id) {
    const auto it = std::find(ids.begin(), ids.end(), id);
    return it == ids.end() ? -1 : it - ids.begin();
}

std::expected<bool, UpdateError> iterate_epoch_into(const rows::RowContext& context, const FilterState& state,
                                                    const model::Epoch& epoch, std::span<const Hold> holds,
                                                    const IterateSettings& settings, IterateScratch& s) {
    const std::size_t m = state.sd_ambiguity_ids.size();
    const std::size_t n = 3 + m;
    assign_ids(s.ids, state.sd_ambiguity_ids);
    s.x0.resize(n);
    std::copy(state.baseline_m.begin(), state.baseline_m.end(), s.x0.begin());
    std::copy(state.sd_ambiguities_m.begin(), state.sd_ambiguities_m.end(), s.x0.begin() + 3);
    s.x.assign(s.x0.begin(), s.x0.end());
    const std::span<const double> info(state.information);
    for (std::size_t iteration = 1; iteration <= settings.max_iterations; ++iteration) {
        const Vec3 baseline{s.x[0], s.x[1], s.x[2]};
        const rows::AmbiguityColumns columns{rows::ColumnForm::SingleDifference, s.ids,
                                             std::span<const double>(s.x).subspan(3), nullptr};
        auto built = rows::dd_epoch_rows_into(context, epoch, 0, baseline, columns, s.rows);
        if (!built) {
            if (is_missing_column(built.error())) return false;
            return std::unexpected(from_rows(std::move(built.error())));
        }
        if (!float_baseline::fold_dd_blocks(*built, n, s.normal, s.rhs, s.order, s.members, s.fold)) {
            return fail(ue::SingularGeometry{});
        }
        s.hold_normal.assign(n * n, 0.0);
        s.hold_rhs.assign(n, 0.0);
        if (!normal::fold_hold_block_with_ambiguities(s.hold_normal, s.hold_rhs, state.sd_ambiguity_ids,
                                                      std::span<const double>(s.x).subspan(3), holds,
                                                      settings.hold_weight)) {
            return fail(ue::SingularGeometry{});
        }
        for (std::size_t i = 0; i < n; ++i) {
            double prior = 0.0;
            for (std::size_t j = 0; j < n; ++j) prior += info[i * n + j] * (s.x0[j] - s.x[j]);
            s.rhs[i] = s.rhs[i] + s.hold_rhs[i] + prior;
        }
        for (std::size_t k = 0; k < n * n; ++k) s.normal[k] = info[k] + s.normal[k] + s.hold_normal[k];
        // Pin each reference ambiguity to its prior: double differences
        // leave the single-difference ambiguities one degree short per system.
        s.pins.clear();
        for (const auto& [key, ref_id] : state.references) {
            const auto system = rows::system_of(key);
            if (!system) continue;
            const auto ref = std::find_if(epoch.references.begin(), epoch.references.end(),
                                          [&](const model::SatMeas& r) { return rows::system_of(r.sat) == system; });
            if (ref == epoch.references.end()) continue;
            const auto j = position(state.sd_ambiguity_ids, ref->sd_ambiguity_id.text);
            if (j < 0 || m == 0) return false;
            const std::size_t c = 3 + static_cast<std::size_t>(j);
            s.normal[c * n + c] += settings.hold_weight;
            s.rhs[c] += settings.hold_weight * (s.x0[c] - s.x[c]);
            s.pins.emplace_back(c, settings.hold_weight);
        }
        const auto delta = lin::solve_flat_normal_first_tie_into(s.normal, s.rhs, s.solve);
        if (!delta) return fail(ue::SingularGeometry{});
        s.x_rows.assign(s.x.begin(), s.x.end());
        double ambiguity_step = 0.0;
        for (std::size_t i = 0; i < n; ++i) {
            s.x[i] += (*delta)[i];
            if (i >= 3 && std::abs((*delta)[i]) > ambiguity_step) ambiguity_step = std::abs((*delta)[i]);
        }
        const double position_step =
            std::sqrt((*delta)[0] * (*delta)[0] + (*delta)[1] * (*delta)[1] + (*delta)[2] * (*delta)[2]);
        if (ambiguity_step <= settings.ambiguity_tol_m && position_step <= settings.position_tol_m) break;
    }
    return true;
}

bool plain_cycles(std::span<const model::SatMeas> nonref, std::string_view key,
                  const std::map<AmbiguityId, double>& wavelengths_m, const std::map<AmbiguityId, double>& offsets_m) {
    for (const auto& m : nonref) {
        if (rows::constellation_text(m.sat) != key) continue;
        // The piece's own entry or its origin's, not its satellite's: a
        // batch's pass that took the pieces a caller renames (a flagged or
        // returning satellite, "G06~1") for whole cycles handed references
        // on where it set their phases aside before, and the batch lost
        // right fixes (the M8P pair's static and one-call answers, GARR
        // 04:48 to 13:00 static and batch).
        const double* offset = piece_scale(offsets_m, m.sd_ambiguity_id.text, {});
        if (!piece_scale(wavelengths_m, m.sd_ambiguity_id.text, {}) || !offset || *offset != 0.0) return false;
    }
    return true;
}

std::string_view UpdateError::kind_name() const {
    static constexpr std::string_view names[] = {
        "invalid_state",          "reference_changed", "unknown_reference_system", "missing_system_reference",
        "missing_ambiguity_column", "missing_wavelength", "missing_offset",        "invalid_input",
        "singular_geometry",      "receiver_antenna",  "ils"};
    return names[value.index()];
}

std::string UpdateError::message() const {
    return std::visit(
        [](const auto& e) -> std::string {
            using T = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<T, ue::InvalidState>) {
                const state::FilterStateValidationError inner{e.field, e.kind, e.expected, e.actual};
                std::string text = inner.message();
                // The state error's words after its field name.
                const std::string prefix = fmt::format("invalid filter state {}: ", e.field);
                return fmt::format("invalid RTK filter state {}: {}", e.field, text.substr(prefix.size()));
            } else if constexpr (std::is_same_v<T, ue::ReferenceChanged>) {
                return fmt::format("RTK reference changed for constellation {}: expected {}, got {}", e.system,
                                   e.expected, e.actual);
            } else if constexpr (std::is_same_v<T, ue::UnknownReferenceSystem>) {
                return fmt::format("unknown RTK reference constellation {}", e.system);
            } else if constexpr (std::is_same_v<T, ue::MissingSystemReference>) {
                return fmt::format("missing RTK reference satellite for constellation {}", e.system);
            } else if constexpr (std::is_same_v<T, ue::MissingAmbiguityColumn>) {
                return fmt::format("missing RTK ambiguity column {}", e.ambiguity_id);
            } else if constexpr (std::is_same_v<T, ue::MissingWavelength>) {
                return fmt::format("missing RTK wavelength for ambiguity {}", e.ambiguity_id);
            } else if constexpr (std::is_same_v<T, ue::MissingOffset>) {
                return fmt::format("missing RTK offset for ambiguity {}", e.ambiguity_id);
            } else if constexpr (std::is_same_v<T, ue::InvalidInput>) {
                return fmt::format("invalid RTK update input {}: {}", e.field, rtk_input_error_text(e.kind));
            } else if constexpr (std::is_same_v<T, ue::SingularGeometry>) {
                return "RTK update geometry is singular";
            } else if constexpr (std::is_same_v<T, ue::ReceiverAntenna>) {
                return std::string(antenna::receiver_antenna_error_text(e.error));
            } else {
                return fmt::format("RTK integer ambiguity search failed: {}", e.error.message());
            }
        },
        value);
}

bool is_numerical_failure(const UpdateError& error) {
    if (std::holds_alternative<ue::Ils>(error.value) || std::holds_alternative<ue::SingularGeometry>(error.value)) {
        return true;
    }
    const auto* invalid = std::get_if<ue::InvalidState>(&error.value);
    using Kind = state::FilterStateErrorKind;
    return invalid && (invalid->kind == Kind::NonFinite || invalid->kind == Kind::NotSymmetric ||
                       invalid->kind == Kind::NotPositiveSemidefinite);
}

bool sound_after_update(const FilterState& state) { return !state::validate_for_update(state).has_value(); }

UpdateError UpdateError::from_state(const state::FilterStateValidationError& e) {
    return err(ue::InvalidState{e.field, e.kind, e.expected, e.actual});
}

UpdateError invalid_update_input(const validate::FieldError& error) {
    return err(ue::InvalidInput{error.field_name(), rtk_input_error_kind(error.kind)});
}

void rereference(FilterState& state, const model::Epoch& epoch, const std::string& key, const std::string& reference_id,
                 const std::map<AmbiguityId, double>& wavelengths_m, const std::map<AmbiguityId, double>& offsets_m) {
    const auto previous = state.references.find(key);
    const std::string old_reference = previous == state.references.end() ? std::string() : previous->second;
    state.references[key] = reference_id;
    // The old reference's pins leave with its role: two pinned columns and
    // a hold between them would pull the float apart.
    const std::size_t n = 3 + state.sd_ambiguity_ids.size();
    const auto pinned = state.pins.find(old_reference);
    if (const auto j = position(state.sd_ambiguity_ids, old_reference);
        j >= 0 && pinned != state.pins.end() && state.information.size() == n * n) {
        const std::size_t c = 3 + static_cast<std::size_t>(j);
        state.information[c * n + c] -= pinned->second;
    }
    if (pinned != state.pins.end()) state.pins.erase(pinned);
    const auto of_system = [&](std::string_view id) { return rows::constellation_text(id) == key; };
    const auto reference_m = state.fixed_m.find(reference_id);
    const auto reference_cycles = state.fixed_cycles.find(reference_id);
    const auto reference_satellite = satellite_of(epoch, reference_id);
    const double* reference_wavelength = piece_scale(wavelengths_m, reference_id, reference_satellite);
    const double* reference_offset = piece_scale(offsets_m, reference_id, reference_satellite);
    const bool convertible = reference_m != state.fixed_m.end() && reference_cycles != state.fixed_cycles.end() &&
                             reference_wavelength && reference_offset && *reference_offset == 0.0;
    const double held_m = convertible ? reference_m->second : 0.0;
    const std::int64_t held_cycles = convertible ? reference_cycles->second : 0;
    for (auto it = state.fixed_m.begin(); it != state.fixed_m.end();) {
        if (!of_system(it->first)) {
            ++it;
            continue;
        }
        const auto satellite = satellite_of(epoch, it->first);
        const double* wavelength = piece_scale(wavelengths_m, it->first, satellite);
        const double* offset = piece_scale(offsets_m, it->first, satellite);
        const auto cycles = state.fixed_cycles.find(it->first);
        if (convertible && it->first != reference_id && wavelength && offset && *wavelength == *reference_wavelength &&
            *offset == 0.0 && cycles != state.fixed_cycles.end()) {
            it->second -= held_m;
            cycles->second -= held_cycles;
            ++it;
        } else {
            state.fixed_cycles.erase(it->first);
            it = state.fixed_m.erase(it);
        }
    }
    std::erase_if(state.fixed_cycles,
                  [&](const auto& entry) { return of_system(entry.first) && !state.fixed_m.contains(entry.first); });
    // The old reference's own piece stays tied to the new one: its earlier
    // epochs link the held ambiguities to the baseline, and a held solution
    // that left it free would let the baseline drift with the float.
    const auto old_satellite = satellite_of(epoch, old_reference);
    const double* old_wavelength = piece_scale(wavelengths_m, old_reference, old_satellite);
    const double* old_offset = piece_scale(offsets_m, old_reference, old_satellite);
    if (convertible && !old_reference.empty() && old_reference != reference_id && old_wavelength && old_offset &&
        *old_wavelength == *reference_wavelength && *old_offset == 0.0 &&
        position(state.sd_ambiguity_ids, old_reference) >= 0) {
        state.fixed_m[old_reference] = -held_m;
        state.fixed_cycles[old_reference] = -held_cycles;
    }
}

void continue_renamed(model::Epoch& epoch, const SlipRenames& renamed) {
    if (renamed.empty()) return;
    for (auto* list : {&epoch.references, &epoch.nonref}) {
        for (auto& m : *list) {
            const auto rename = renamed.find({m.sat, m.sd_ambiguity_id.text});
            if (rename != renamed.end()) m.sd_ambiguity_id.assign(rename->second);
        }
    }
}

void carry_fractions(const std::map<std::string, std::string>& pieces_before, const model::Epoch& epoch,
                     FilterState& state, std::vector<std::string>* carried) {
    if (state.fractional_pieces.empty()) return;
    for (const auto& m : epoch.nonref) {
        const auto& id = m.sd_ambiguity_id.text;
        const auto before = pieces_before.find(m.sat);
        if (before == pieces_before.end() || before->second == id || state.fractional_pieces.contains(id)) continue;
        const auto piece = state.fractional_pieces.find(before->second);
        if (piece == state.fractional_pieces.end()) continue;
        state.fractional_pieces[id] = piece->second;
        if (carried) carried->push_back(id);
    }
}

std::vector<std::pair<std::string, std::string>> conform_references(
    FilterState& state, model::Epoch& epoch, const std::function<double(const model::SatMeas&)>& preference,
    const std::map<AmbiguityId, double>& wavelengths_m, const std::map<AmbiguityId, double>& offsets_m) {
    std::vector<std::pair<std::string, std::string>> moved;
    const auto carried = [&](const model::SatMeas& m) {
        return position(state.sd_ambiguity_ids, m.sd_ambiguity_id.text) >= 0;
    };
    for (auto& row : epoch.references) {
        const std::string key = rows::constellation_text(row.sat);
        const auto entry = state.references.find(key);
        if (entry == state.references.end() || entry->second == row.sd_ambiguity_id.text) continue;
        const auto holder = std::find_if(epoch.nonref.begin(), epoch.nonref.end(), [&](const model::SatMeas& m) {
            return m.sd_ambiguity_id.text == entry->second;
        });
        if (holder != epoch.nonref.end()) {
            swap_reference(epoch, row, holder);
            moved.emplace_back(key, row.sat);
            continue;
        }
        // A fresh reference ambiguity pinned at its seed would shift every
        // double difference of the constellation by that seed's error; a
        // satellite whose ambiguity the state already carries keeps the datum.
        auto chosen = epoch.nonref.end();
        if (plain_cycles(epoch.nonref, key, wavelengths_m, offsets_m)) {
            for (auto it = epoch.nonref.begin(); it != epoch.nonref.end(); ++it) {
                if (rows::constellation_text(it->sat) != key || it->code_excluded || !carried(*it)) continue;
                if (chosen == epoch.nonref.end() || preference(*it) > preference(*chosen)) chosen = it;
            }
        }
        if (chosen == epoch.nonref.end()) {
            entry->second = row.sd_ambiguity_id.text;
            const auto released = [&](const auto& fixed) { return rows::constellation_text(fixed.first) == key; };
            std::erase_if(state.fixed_m, released);
            std::erase_if(state.fixed_cycles, released);
            continue;
        }
        swap_reference(epoch, row, chosen);
        rereference(state, epoch, key, row.sd_ambiguity_id.text, wavelengths_m, offsets_m);
        moved.emplace_back(key, row.sat);
    }
    // A reference that has set (or was handed the datum and then set) leaves
    // its constellation's other satellites without one: the carried piece
    // `preference` ranks first takes the datum, the holds following it.
    for (auto& [key, reference_id] : state.references) {
        const auto of_key = [&](const model::SatMeas& m) { return rows::constellation_text(m.sat) == key; };
        if (std::any_of(epoch.references.begin(), epoch.references.end(), of_key)) continue;
        auto chosen = epoch.nonref.end();
        for (auto it = epoch.nonref.begin(); it != epoch.nonref.end(); ++it) {
            if (!of_key(*it)) continue;
            if (it->sd_ambiguity_id.text == reference_id) {
                chosen = it;
                break;
            }
            if (it->code_excluded || !carried(*it) || !plain_cycles(epoch.nonref, key, wavelengths_m, offsets_m)) continue;
            if (chosen == epoch.nonref.end() || preference(*it) > preference(*chosen)) chosen = it;
        }
        if (chosen == epoch.nonref.end()) {
            chosen = std::find_if(epoch.nonref.begin(), epoch.nonref.end(), of_key);
            if (chosen == epoch.nonref.end()) continue;
        }
        model::SatMeas row = std::move(*chosen);
        epoch.nonref.erase(chosen);
        const std::string id = row.sd_ambiguity_id.text;
        const std::string sat = row.sat;
        const auto at = std::find_if(epoch.references.begin(), epoch.references.end(), [&](const model::SatMeas& r) {
            return rows::constellation_text(r.sat) > key;
        });
        epoch.references.insert(at, std::move(row));
        if (id != reference_id) {
            if (carried_id(state, id)) {
                rereference(state, epoch, key, id, wavelengths_m, offsets_m);
            } else {
                reference_id = id;
                const auto released = [&](const auto& fixed) { return rows::constellation_text(fixed.first) == key; };
                std::erase_if(state.fixed_m, released);
                std::erase_if(state.fixed_cycles, released);
            }
        }
        moved.emplace_back(key, sat);
    }
    return moved;
}

bool time_update_information(std::vector<double>& information, std::size_t n, double q, std::vector<double>& out,
                             lin::FlatLinearScratch&) {
    const double w = 1.0 / (q * q);
    lin::Mat3 m{};
    for (std::size_t i = 0; i < 3; ++i) {
        for (std::size_t j = 0; j < 3; ++j) m[i][j] = information[i * n + j] + (i == j ? w : 0.0);
    }
    const auto inverse = lin::invert_3x3_adjugate(m);
    if (!inverse) return false;
    out.resize(n * n);
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = 0; j < n; ++j) {
            double sum = 0.0;
            for (std::size_t a = 0; a < 3; ++a) {
                for (std::size_t b = 0; b < 3; ++b) sum += information[i * n + a] * (*inverse)[a][b] * information[j * n + b];
            }
            out[i * n + j] = information[i * n + j] - sum;
        }
    }
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = i + 1; j < n; ++j) out[i * n + j] = out[j * n + i] = 0.5 * (out[i * n + j] + out[j * n + i]);
    }
    information.swap(out);
    return true;
}

void propagate_baseline_mean(FilterState& state, const model::Epoch& epoch, Dynamics dynamics) {
    if (state.epoch_count == 0 || dynamics != Dynamics::VelocityPropagated || !epoch.velocity_mps) return;
    if (!std::isfinite(epoch.dt_s) || !(epoch.dt_s > 0.0)) return;
    const auto& v = *epoch.velocity_mps;
    if (!std::isfinite(v[0]) || !std::isfinite(v[1]) || !std::isfinite(v[2])) return;
    for (std::size_t k = 0; k < 3; ++k) state.baseline_m[k] += v[k] * epoch.dt_s;
}

bool has_search_targets(std::span<const model::SatMeas> nonref, std::span<const Hold> holds,
                        std::span<const id::GnssSystem> float_only, std::span<const std::string> unchecked) {
    return std::any_of(nonref.begin(), nonref.end(),
                       [&](const model::SatMeas& s) { return is_candidate(s, holds, float_only, unchecked); });
}

namespace {

// The most pieces of a refused set's record whose whole numbers are searched
// beside a set cut from it: 3^6 points around their conditional float.
constexpr std::size_t kRecordPiecesSearched = 6;
// The priors once the first epoch rejects the configured start.
constexpr double kLooseStartSigmaM = 1e4;
// The code redundancy a baseline without its prior must keep for its codes to
// be judged by the data: one code's worth.
constexpr double kLeastCodeCheck = 1.0;

// The epoch's measurement of the piece `id`, if it observes that piece.
const model::SatMeas* observing(std::span<const model::SatMeas> nonref, std::string_view id) {
    const auto it = std::find_if(nonref.begin(), nonref.end(),
                                 [&](const model::SatMeas& m) { return m.sd_ambiguity_id.text == id; });
    return it == nonref.end() ? nullptr : &*it;
}

// Whether the satellite of a record's piece is now on another piece a
// fraction of a cycle off: a half cycle, which no search takes again.
bool halved_since(const FilterState& state, std::span<const model::SatMeas> nonref,
                  const std::pair<std::string, std::string>& piece) {
    return std::any_of(nonref.begin(), nonref.end(), [&](const model::SatMeas& m) {
        return m.sat == piece.first && m.sd_ambiguity_id.text != piece.second &&
               state.fractional_pieces.contains(m.sd_ambiguity_id.text);
    });
}

// Whether `ids` are a part of the full set the last search refused, cut from
// it by a restart rather than by the search leaving a low one out: taking a
// piece away added no evidence for the rest, which until then was only ever
// judged with it. A piece begun since on a satellite of the record is a part
// of it too: it carries nothing from before its start. Where the refused
// float lay off its integers (bent), a satellite lost, on a piece anew or
// now the datum restarts it; where only the ratio test refused it, a
// satellite now the datum or on a piece a fraction of a cycle off (a half
// cycle), which no search takes again. A satellite merely lost, or back on a
// whole piece, leaves such a record be: the doubt may have been its own.
bool cut_from_refused_set(const FilterState& state, std::span<const AmbiguityId> ids,
                          std::span<const model::SatMeas> nonref) {
    const auto& record = state.refused_set;
    if (record.empty()) return false;
    std::size_t carried = 0;
    for (const auto& id : ids) {
        if (state::in_refused_set(state, id.str())) {
            ++carried;
            continue;
        }
        const auto* m = observing(nonref, id.str());
        const auto on_record = [&](const auto& piece) { return piece.first == m->sat; };
        if (!m || std::none_of(record.begin(), record.end(), on_record)) return false;
    }
    // A set of pieces all begun anew (a receiver's clock jump slips every
    // phase at once) was never judged: the record holds nothing on it.
    if (carried == 0 || carried >= record.size()) return false;
    return std::any_of(record.begin(), record.end(), [&](const auto& piece) {
        if (state::holds_datum(state, piece.second)) return true;
        if (state.refused_set_bent) return !observing(nonref, piece.second);
        return halved_since(state, nonref, piece);
    });
}

// The double difference of the piece `id` of satellite `sat` against its
// constellation's datum: its columns among the ambiguities, and its float
// in cycles less the offset.
struct PieceDifference {
    const std::string* ref;
    std::size_t j, r;
    double wavelength, offset, cycles;
};

std::expected<PieceDifference, UpdateError> piece_difference(const FilterState& state, std::span<const double> values,
                                                             const std::map<AmbiguityId, double>& wavelengths_m,
                                                             const std::map<AmbiguityId, double>& offsets_m,
                                                             std::string_view sat, const std::string& id) {
    const std::string key = rows::constellation_text(sat);
    const auto ref = state.references.find(key);
    if (ref == state.references.end()) return fail(ue::MissingSystemReference{key});
    const auto r = position(state.sd_ambiguity_ids, ref->second);
    if (r < 0) return fail(ue::MissingAmbiguityColumn{ref->second});
    const auto j = position(state.sd_ambiguity_ids, id);
    if (j < 0) return fail(ue::MissingAmbiguityColumn{id});
    const double* wavelength = piece_scale(wavelengths_m, id, sat);
    if (!wavelength) return fail(ue::MissingWavelength{id});
    const double* offset = piece_scale(offsets_m, id, sat);
    if (!offset) return fail(ue::MissingOffset{id});
    const auto uj = static_cast<std::size_t>(j);
    const auto ur = static_cast<std::size_t>(r);
    if (uj >= values.size() || ur >= values.size()) return fail(ue::MissingAmbiguityColumn{id});
    const double cycles = (values[uj] - values[ur] - *offset) / *wavelength;
    return PieceDifference{&ref->second, uj, ur, *wavelength, *offset, cycles};
}

// A new set refused in place of the record still lacks what a half cycle
// took from the old one: the satellite's piece before it, which no search
// takes again. It stays in the new record, so that a satellite rising or
// back on a new piece does not wipe its evidence away.
void carry_fractional_cuts(const FilterState& state, std::span<const model::SatMeas> nonref,
                           std::vector<std::pair<std::string, std::string>>& full_ids) {
    for (const auto& piece : state.refused_set) {
        const bool listed = std::any_of(full_ids.begin(), full_ids.end(),
                                        [&](const auto& other) { return other.second == piece.second; });
        if (listed || observing(nonref, piece.second) || !carried_id(state, piece.second)) continue;
        if (halved_since(state, nonref, piece)) full_ids.push_back(piece);
    }
}

// A fix or holds end the record; a full set refused starts one, unless it
// was itself cut from one.
void remember_refused_set(FilterState& state, bool fixed, const SearchOutcome& outcome) {
    if (fixed) {
        state.refused_set.clear();
    } else if (!outcome.full_within_refused && !outcome.full_ids.empty()) {
        state.refused_set = outcome.full_ids;
        state.refused_set_bent = outcome.full_misclosed;
    }
}

// A candidate's double difference against its constellation's datum, and
// what the tests read of its satellite.
struct Candidate {
    std::string_view id;
    const std::string* ref;
    std::size_t j, r;
    double wavelength, offset, cycles;
    fv::SearchedDifference difference;
    CarriedTurns turns;
};

Hold hold_of(const Candidate& c, std::int64_t cycles) {
    return Hold{std::string(c.id), *c.ref, c.wavelength * static_cast<double>(cycles) + c.offset};
}

// The float of the set being searched: its ids, cycles and their
// covariance.
struct FloatSet {
    std::vector<AmbiguityId> ids;
    std::vector<std::pair<AmbiguityId, double>> float_cycles;
    std::vector<fv::SearchedDifference> differences;
    // The same, turned through their whole tracks: what a float ambiguity
    // averaged of the atmosphere, for the question whether the float pins
    // its integers. Whether the float sits on them is asked of the
    // atmosphere as one epoch sees it: a delay that changes smoothly along
    // the track (the broadcast model's gradient) stays in the float whole.
    std::vector<fv::SearchedDifference> carried;
    estimation::substrate::ambiguity::Rows q;
    std::vector<double> a;
};

// One search of the epoch's candidates: the full set first, then, while it
// is refused, the set less its lowest satellite, until one is accepted or
// too few are left.
class SetSearch {
public:
    SetSearch(const FilterState& state, std::span<const double> information, std::span<const model::SatMeas> nonref,
              const std::map<AmbiguityId, double>& wavelengths_m, const std::map<AmbiguityId, double>& offsets_m,
              std::span<const Hold> holds, const SearchOptions& options, lin::FlatLinearScratch& linear,
              std::vector<double>& covariance)
        : state_(state), information_(information), nonref_(nonref), wavelengths_m_(wavelengths_m),
          offsets_m_(offsets_m), holds_(holds), options_(options), linear_(linear), covariance_(covariance),
          model_(options.model ? *options.model : stated_),
          atmosphere_(fv::UnmodelledAtmosphere(options.base_m, options.baseline_m, options.troposphere_removed)
                          .scaled(options.atmosphere_share)),
          misclosure_atmosphere_(options.baseline_free && holds.empty() ? atmosphere_.between_codes_and_phases()
                                                                         : atmosphere_) {}

    // False when nothing is searched: no candidate, or a float too loose to
    // arm the search.
    std::expected<bool, UpdateError> prepare(SearchOutcome& out);
    void run(SearchOutcome& out);
    void decide(SearchOutcome& out);

private:
    // One search of a set: the search's own answer, the record of it, and
    // why its integers are refused.
    struct Attempt {
        std::expected<ils::IlsResult, ils::IlsError> result;
        search::FixedSearchResult searched;
        std::optional<std::string> reason;
    };
    std::expected<void, UpdateError> pick();
    std::optional<Attempt> search_set(const FloatSet& set) const;
    void record_full(bool within_refused, bool misclosed, SearchOutcome& out) const;
    double qsd(std::size_t a, std::size_t b) const { return p_[(3 + a) * n_ + 3 + b]; }
    std::size_t lowest() const;
    bool lowest_turned_least() const;
    bool first_fix_floor(std::size_t floor) const;
    void drop_lowest();
    FloatSet float_set() const;
    bool stands_with_record(const ils::IlsResult& found);
    bool stands_with_dropped(const ils::IlsResult& found);
    bool stands_with_fractions(const ils::IlsResult& found);
    // The searched set's float columns (the baseline's three first) and
    // their misfits from the found integers, for a conditional misfit of
    // the pieces added after them.
    void searched_misfits(const ils::IlsResult& found, std::vector<fa::DifferenceColumns>& columns,
                          std::vector<double>& cycles) const;
    std::optional<std::string> refusal(const ils::IlsResult& result, const search::FixedSearchResult& searched,
                                       const FloatSet& set, bool within_refused,
                                       std::optional<std::string> misclosure, SearchOutcome& out);

    const FilterState& state_;
    std::span<const double> information_;
    std::span<const model::SatMeas> nonref_;
    const std::map<AmbiguityId, double>& wavelengths_m_;
    const std::map<AmbiguityId, double>& offsets_m_;
    std::span<const Hold> holds_;
    const SearchOptions& options_;
    lin::FlatLinearScratch& linear_;
    std::vector<double>& covariance_;
    const fv::ModelTest stated_;
    const fv::ModelTest& model_;
    const fv::UnmodelledAtmosphere atmosphere_;
    // Beside holds the searched float is the held solution, its baseline
    // placed by the held phases: there the new ambiguities hold the delay
    // once, as the phases do.
    const fv::UnmodelledAtmosphere misclosure_atmosphere_;
    std::vector<const model::SatMeas*> candidates_;
    std::size_t n_ = 0;
    std::span<const double> p_;
    std::span<const double> values_;
    std::vector<Candidate> picked_;
    // The candidates still in the set, by index into `picked_`.
    std::vector<std::size_t> active_;
    std::optional<search::FixedSearchResult> full_;
    std::optional<search::FixedSearchResult> accepted_;
    std::vector<Hold> trial_;
    std::uint64_t subsets_ = 0;
    bool judged_inconsistent_ = false;
    std::vector<double> subset_covariance_;
};

std::expected<bool, UpdateError> SetSearch::prepare(SearchOutcome& out) {
    out.holds.assign(holds_.begin(), holds_.end());
    for (const auto& s : nonref_) {
        if (is_candidate(s, holds_, options_.float_only, options_.unchecked)) candidates_.push_back(&s);
    }
    if (candidates_.empty()) return false;
    n_ = 3 + state_.sd_ambiguity_ids.size();
    p_ = options_.covariance;
    if (p_.size() != n_ * n_) {
        if (information_.size() != n_ * n_ ||
            !lin::invert_flat_first_tie_into(information_, n_, covariance_, linear_)) {
            return fail(ue::SingularGeometry{});
        }
        p_ = covariance_;
    }
    if (options_.ar_arming_sigma_m) {
        const double sigma =
            std::sqrt(std::max(p_[0], 0.0) + std::max(p_[n_ + 1], 0.0) + std::max(p_[2 * n_ + 2], 0.0));
        if (!(sigma <= *options_.ar_arming_sigma_m)) return false;
    }
    const std::string first_key = rows::constellation_text(candidates_.front()->sat);
    if (state_.references.empty()) return fail(ue::MissingSystemReference{first_key});
    if (state_.sd_ambiguity_ids.empty()) {
        const auto it = state_.references.find(first_key);
        if (it != state_.references.end()) return fail(ue::MissingAmbiguityColumn{it->second});
        return fail(ue::MissingSystemReference{first_key});
    }
    values_ = options_.ambiguities_m.size() == state_.sd_ambiguity_ids.size()
                  ? options_.ambiguities_m
                  : std::span<const double>(state_.sd_ambiguities_m);
    if (auto picked = pick(); !picked) return std::unexpected(std::move(picked.error()));
    return true;
}

// Each candidate's double difference, in the candidates' order.
std::expected<void, UpdateError> SetSearch::pick() {
    picked_.reserve(candidates_.size());
    for (const auto* sat : candidates_) {
        const std::string& id = sat->sd_ambiguity_id.text;
        auto d = piece_difference(state_, values_, wavelengths_m_, offsets_m_, sat->sat, id);
        if (!d) return std::unexpected(std::move(d.error()));
        picked_.push_back({id, d->ref, d->j, d->r, d->wavelength, d->offset, d->cycles,
                           fv::searched_difference(options_.rows, id, false, d->wavelength),
                           carried_turns(state_, options_.rows, id)});
    }
    return {};
}

// The active candidate that leaves next: the lowest; of equal sines, the
// later in the epoch's order.
std::size_t SetSearch::lowest() const {
    std::size_t lowest = 0;
    for (std::size_t x = 1; x < active_.size(); ++x) {
        if (picked_[active_[x]].difference.elevation_sine <= picked_[active_[lowest]].difference.elevation_sine) {
            lowest = x;
        }
    }
    return lowest;
}

// Whether the lowest candidate's piece is also the one whose line of sight
// turned least since it began: a satellite rising, or one whose phase
// started anew.
bool SetSearch::lowest_turned_least() const {
    const std::size_t low = lowest();
    for (std::size_t x = 0; x < active_.size(); ++x) {
        if (x != low && picked_[active_[x]].turns.own_rad <= picked_[active_[low]].turns.own_rad) return false;
    }
    return true;
}

// Whether the set, refused, is as small as it may become. A first fix keeps
// kFirstFixMinimum where the epoch offers them, but one fewer where the one
// to leave is the lowest and the youngest: four long tracks pin their
// integers while a rising satellite's float has yet to settle, and its free
// ambiguity takes nothing from their check. Six satellites 50 km apart, one
// of them rising, held every first fix back for 80 epochs until that one's
// float had settled too. Four is what a first fix holds wherever five
// satellites are all there are, and the next epoch must find it again
// (kFirstFixCheck).
bool SetSearch::first_fix_floor(std::size_t floor) const {
    const std::size_t k = active_.size();
    if (k > floor) return false;
    return !holds_.empty() || k != kFirstFixMinimum || !lowest_turned_least();
}

void SetSearch::drop_lowest() { active_.erase(active_.begin() + static_cast<std::ptrdiff_t>(lowest())); }

// The active candidates' float in cycles and its covariance.
FloatSet SetSearch::float_set() const {
    const std::size_t k = active_.size();
    FloatSet set;
    set.ids.reserve(k);
    set.float_cycles.reserve(k);
    set.differences.reserve(k);
    set.q.assign(k, std::vector<double>(k));
    set.a.resize(k);
    for (std::size_t x = 0; x < k; ++x) {
        const auto& ca = picked_[active_[x]];
        set.ids.emplace_back(ca.id);
        set.float_cycles.emplace_back(AmbiguityId(ca.id), ca.cycles);
        set.differences.push_back(ca.difference);
        set.carried.push_back(ca.difference);
        set.carried.back().turn_rad = ca.turns.own_rad;
        set.carried.back().reference_turn_rad = ca.turns.reference_rad;
        set.a[x] = ca.cycles;
        for (std::size_t y = 0; y < k; ++y) {
            const auto& cb = picked_[active_[y]];
            set.q[x][y] = (qsd(ca.j, cb.j) - qsd(ca.j, cb.r) + qsd(ca.r, cb.r) - qsd(ca.r, cb.j)) /
                          (ca.wavelength * cb.wavelength);
        }
    }
    if (auto sym = estimation::substrate::ambiguity::symmetrized_square(set.q)) set.q = std::move(*sym);
    return set;
}

void SetSearch::searched_misfits(const ils::IlsResult& found, std::vector<fa::DifferenceColumns>& columns,
                                 std::vector<double>& cycles) const {
    for (const std::size_t x : active_) {
        columns.push_back({3 + picked_[x].j, 3 + picked_[x].r, picked_[x].wavelength});
        cycles.push_back(picked_[x].cycles - static_cast<double>(found.fixed[cycles.size()]));
    }
}

// A set cut from a refused one is fixed only as the record would fix it:
// the record's pieces no epoch observes now stay in the float, and the
// found integers must leave them near whole numbers. The runner-up of the
// set alone bounds every other candidate from below, so the found integers
// pass only if that runner-up still beats them by the ratio once the
// record's pieces add their misfit. A restart takes the record's evidence
// away from the epoch, not from the float.
bool SetSearch::stands_with_record(const ils::IlsResult& found) {
    if (!found.second_best_score) return false;
    std::vector<fa::DifferenceColumns> columns;
    std::vector<double> cycles;
    searched_misfits(found, columns, cycles);
    const std::size_t m = cycles.size();
    for (const auto& [sat, id] : state_.refused_set) {
        if (observing(nonref_, id)) continue;
        const auto d = piece_difference(state_, values_, wavelengths_m_, offsets_m_, sat, id);
        if (!d) return false;
        if (d->j == d->r) continue;
        columns.push_back({3 + d->j, 3 + d->r, d->wavelength});
        cycles.push_back(d->cycles);
    }
    if (cycles.size() == m || cycles.size() - m > kRecordPiecesSearched) return false;
    const double misfit = fa::conditional_misfit(columns, cycles, m, p_, n_, linear_);
    return *found.second_best_score >= options_.ratio_threshold * (found.best_score + misfit);
}

// A subset leaves the candidates it dropped in the float, though the set
// it was cut from held them at this very epoch. One piece no integer fits
// (a low satellite's multipath, a half cycle) is what dropping is for, and
// it may lie anywhere beside right integers; but a subset that keeps the
// piece the full set could not decide (a half cycle the screen could not
// pin on one satellite leaves the full set's ratio near one) passes the
// ratio test alone while the pieces it dropped go off their whole numbers
// together. The found integers pass only as the full set would fix them,
// but for one dropped piece: the others add the misfit of their nearest
// whole numbers once the subset's are given, and the subset's runner-up
// must still beat that by the ratio. Of many dropped, the highest are
// weighed: they were the last the search gave up.
bool SetSearch::stands_with_dropped(const ils::IlsResult& found) {
    if (!found.second_best_score) return false;
    std::vector<std::size_t> dropped;
    for (std::size_t x = 0; x < picked_.size(); ++x) {
        if (std::find(active_.begin(), active_.end(), x) == active_.end()) dropped.push_back(x);
    }
    if (dropped.size() < 2) return true;
    std::stable_sort(dropped.begin(), dropped.end(), [&](std::size_t a, std::size_t b) {
        return picked_[a].difference.elevation_sine > picked_[b].difference.elevation_sine;
    });
    dropped.resize(std::min(dropped.size(), kRecordPiecesSearched + 1));
    std::vector<fa::DifferenceColumns> columns;
    std::vector<double> cycles;
    searched_misfits(found, columns, cycles);
    const std::size_t m = cycles.size();
    double misfit = std::numeric_limits<double>::infinity();
    for (std::size_t out = 0; out < dropped.size(); ++out) {
        columns.resize(m);
        cycles.resize(m);
        for (std::size_t u = 0; u < dropped.size(); ++u) {
            if (u == out) continue;
            const auto& c = picked_[dropped[u]];
            columns.push_back({3 + c.j, 3 + c.r, c.wavelength});
            cycles.push_back(c.cycles);
        }
        misfit = std::min(misfit, fa::conditional_misfit(columns, cycles, m, p_, n_, linear_));
    }
    return *found.second_best_score >= options_.ratio_threshold * (found.best_score + misfit);
}

// A piece the screen left a fraction of a cycle off its whole numbers is
// no candidate, so the set searched without it was never judged with it,
// though the float carries it at this very epoch. Beside right integers the
// piece lies where some lasting state of its phase puts it: at a whole
// number (the mark was a whole slip's companion's share), near the fraction
// the screen sized, or at least as far off every whole number as the screen
// takes for a half cycle (the jump's size was surer stated than it was).
// Between a whole number and a half there is no such state: a piece there
// says the integers are wrong (half a cycle on G05 of the 1 Hz pair
// restarted every piece; 204 epochs on, the six others passed the ratio
// test at 3.09 as a full set and were held 0.95 m off to the end, while
// beside them G05's piece lay 0.06-0.09 of a cycle off its nearest whole
// number, five sigmas and more). The float's covariance is read as every
// gate reads it, scaled by what its residuals show (a low-cost receiver's
// right integers left a companion's piece four stated sigmas off its whole
// number, under one of the scaled ones), and a piece is off only beyond
// the phase screen's critical value: the test is taken at every epoch on
// every such piece until a fix comes, and at the fix tests' confidence
// GSI's right integers were refused with a companion's piece 3.3-3.8
// sigmas off whole. Each such piece is judged alone beside the found
// integers. Only a first fix is so judged: beside held integers, half a
// cycle on G05 at 06:31:56 left its piece 12 sigmas off its fraction next
// to G20's right integer, and refusing that integer left the holds too few
// to carry G14's slip seven epochs on.
bool SetSearch::stands_with_fractions(const ils::IlsResult& found) {
    const double scale = model_.covariance_scale();
    if (!std::isfinite(scale)) return true;
    std::vector<fa::DifferenceColumns> columns;
    std::vector<double> cycles;
    searched_misfits(found, columns, cycles);
    const std::size_t m = cycles.size();
    const double limit = screen::kPhaseNormalCritical * screen::kPhaseNormalCritical;
    std::vector<double> information;
    for (const auto& sat : nonref_) {
        const auto piece = state_.fractional_pieces.find(sat.sd_ambiguity_id.text);
        if (piece == state_.fractional_pieces.end()) continue;
        const bool held = std::any_of(holds_.begin(), holds_.end(),
                                      [&](const Hold& h) { return h.ambiguity_id == piece->first; });
        if (held) continue;
        const auto d = piece_difference(state_, values_, wavelengths_m_, offsets_m_, sat.sat, piece->first);
        if (!d || d->j == d->r) continue;
        columns.resize(m);
        columns.push_back({3 + d->j, 3 + d->r, d->wavelength});
        const std::size_t k = m + 1;
        if (!lin::invert_flat_first_tie_into(fa::difference_covariance(columns, p_, n_), k, information, linear_)) {
            continue;
        }
        const double own = information[m * k + m];
        if (!(own > 0.0)) continue;
        double pull = 0.0;
        for (std::size_t x = 0; x < m; ++x) pull += information[m * k + x] * cycles[x];
        // The piece's float once the found integers are given, and its
        // variance then.
        const double centre = d->cycles + pull / own;
        const double variance = scale / own;
        const double off_whole = centre - std::round(centre);
        if (std::fabs(off_whole) >= screen::kLeastHalfCycle) continue;
        if (off_whole * off_whole <= limit * variance) continue;
        const double shifted = centre - (piece->second.cycles - std::round(piece->second.cycles));
        const double off_fraction = shifted - std::round(shifted);
        if (off_fraction * off_fraction <= limit * (variance + piece->second.variance_cycles2)) continue;
        return false;
    }
    return true;
}

// Why integers the ratio test passed are refused, or nothing: the model,
// the record of a refused set, the float's misclosure, a subset's success
// rate, and the judge of the holds they would leave.
std::optional<std::string> SetSearch::refusal(const ils::IlsResult& result, const search::FixedSearchResult& searched,
                                              const FloatSet& set, bool within_refused,
                                              std::optional<std::string> misclosure, SearchOutcome& out) {
    // The ratio test compares candidates with each other; a float too weak
    // to pin its integers can still rank a wrong one far ahead. A subset
    // passed the success rate before its search.
    auto reason = fv::model_gate(model_);
    if (!reason && within_refused && !stands_with_record(result)) {
        reason = std::string(state_.refused_set_bent
                                 ? "bent float: these ambiguities are part of a set whose float lay off its integers"
                                 : "restart: these ambiguities are part of a set refused before a restart");
    }
    // The record's pieces the epoch no longer observes say nothing of the
    // ones the subset dropped this epoch: a set cut from a record stands
    // with both (half a cycle on G19 from the UPC window's second epoch
    // left the full set's ratio near one for 300 epochs; when G26 set, a
    // subset of five that kept the halved piece stood with G26's old piece
    // and was fixed 0.9 m off, the three it dropped far off their whole
    // numbers).
    if (!reason && full_ && !stands_with_dropped(result)) {
        reason = std::string("subset: the candidates it leaves out lie off whole numbers beside these integers");
    }
    if (!reason && holds_.empty() && !stands_with_fractions(result)) {
        reason = std::string(
            "fraction: a piece a fraction of a cycle off lies between a whole number and a half beside these "
            "integers");
    }
    if (!reason) {
        reason = std::move(misclosure);
        if (reason) out.misclosed = true;
    }
    if (!reason && !full_) {
        fix_decision::SearchedSet full;
        full.covariance_cycles = searched.meta.ambiguity_search.covariance_cycles;
        full.differences = set.carried;
        full.scores = {set.a, result.fixed};
        reason = fix_decision::integers_pinned(full, atmosphere_, model_);
    }
    if (!reason && options_.judge) {
        trial_.assign(holds_.begin(), holds_.end());
        for (std::size_t x = 0; x < active_.size(); ++x) {
            const auto& c = picked_[active_[x]];
            trial_.push_back(hold_of(c, searched.fixed.at(AmbiguityId(c.id))));
        }
        reason = options_.judge(trial_);
        // Integers the float pins, refused only by the data beside the
        // holds: one of the two sets is wrong.
        judged_inconsistent_ = judged_inconsistent_ || (reason && !holds_.empty());
    }
    return reason;
}

// The set's integers as the search finds them, or why it found none;
// nothing when a subset's own failure ends the search.
std::optional<SetSearch::Attempt> SetSearch::search_set(const FloatSet& set) const {
    Attempt attempt{ils::lambda_ils_search(set.a, set.q, options_.ratio_threshold), {}, {}};
    const auto& result = attempt.result;
    if (result) {
        attempt.searched = search::search_result_from_ils(set.ids, set.float_cycles, *result);
    } else if (const bool limit = result.error().kind == ils::IlsErrorKind::SearchLimitExceeded; limit || !full_) {
        // A search that runs out of steps, or a float covariance too
        // ill-conditioned to search (the stated sigmas and a few satellites
        // can leave it so), says nothing against the float: these integers
        // stay free, and the record says why.
        attempt.searched.meta.ambiguity_search.ambiguity_ids = set.ids;
        attempt.searched.meta.ambiguity_search.float_cycles = set.float_cycles;
        attempt.reason = limit ? result.error().message() : "numerical failure: " + result.error().message();
    } else {
        return std::nullopt;
    }
    return attempt;
}

// The full set searched without holds, for the record a later restart
// reads: its pieces, whether it was cut from the record before and whether
// its float lay off its integers.
void SetSearch::record_full(bool within_refused, bool misclosed, SearchOutcome& out) const {
    out.full_within_refused = within_refused;
    out.full_misclosed = misclosed;
    // `picked_` holds the candidates in their order.
    for (std::size_t x = 0; x < active_.size(); ++x) {
        out.full_ids.emplace_back(candidates_[active_[x]]->sat, picked_[active_[x]].id);
    }
    if (!within_refused) carry_fractional_cuts(state_, nonref_, out.full_ids);
}

// The full set first. When it is refused, the lowest satellite leaves the
// set and the rest is searched again: a satellite low in the sky carries
// the multipath and the slant atmosphere the rows leave out, and a rising
// one has the shortest track, so neither may hold back the others or join
// them in a wrong set. A first fix keeps enough ambiguities to pin the
// baseline on its own; a fix added to held ones may be a single satellite.
void SetSearch::run(SearchOutcome& out) {
    active_.resize(picked_.size());
    for (std::size_t i = 0; i < active_.size(); ++i) active_[i] = i;
    const std::size_t floor = holds_.empty() ? std::min<std::size_t>(kFirstFixMinimum, active_.size()) : 1;
    while (true) {
        const FloatSet set = float_set();
        if (full_) {
            // A subset is searched only when the model alone can pin it: the
            // data's own test is for the full set, as a few ambiguities fitted
            // to one epoch's code can single out wrong integers.
            ++subsets_;
            subset_covariance_.clear();
            for (const auto& row : set.q) subset_covariance_.insert(subset_covariance_.end(), row.begin(), row.end());
            // The filter keeps no rows of past epochs to show the geometry
            // it turned through: a subset must pass on the success rate.
            fix_decision::SearchedSet screened;
            screened.covariance_cycles = subset_covariance_;
            screened.differences = set.carried;
            screened.subset = true;
            if (fix_decision::integers_pinned(screened, atmosphere_, model_)) {
                if (first_fix_floor(floor)) break;
                drop_lowest();
                continue;
            }
        }
        auto attempt = search_set(set);
        if (!attempt) break;  // a subset's own failure only ends the partial search
        auto& [result, searched, reason] = *attempt;
        const bool fixed = result && searched.meta.status == search::IntegerStatus::Fixed;
        const bool unheld_full = !full_ && holds_.empty();
        // Only a full set's record and a found set's refusal read it.
        const bool within_refused =
            holds_.empty() && (fixed || unheld_full) && cut_from_refused_set(state_, set.ids, nonref_);
        // Without holds the full set's float is measured against its best
        // integers whatever the ratio said: off them it is bent, though the
        // ratio test refused it first.
        std::optional<std::string> misclosure;
        if (result && (fixed || unheld_full)) {
            misclosure = fa::misclosure_gate(searched.meta.ambiguity_search.covariance_cycles, set.differences,
                                             misclosure_atmosphere_, model_, {set.a, result->fixed});
        }
        if (unheld_full) record_full(within_refused, misclosure.has_value(), out);
        if (fixed) {
            reason = refusal(*result, searched, set, within_refused, std::move(misclosure), out);
        } else if (result && searched.meta.ratio) {
            reason = fv::ratio_reason(*searched.meta.ratio, options_.ratio_threshold);
        }
        if (!full_) {
            full_ = searched;
            if (reason) full_->meta.rejection = *reason;
        }
        if (!reason) {
            accepted_ = std::move(searched);
            break;
        }
        // A model the float's residuals reject refuses every subset too.
        if (first_fix_floor(floor) || fv::model_gate(model_)) break;
        drop_lowest();
    }
}

// The set accepted, or the full set refused, as the epoch's record; the
// holds an accepted set adds.
void SetSearch::decide(SearchOutcome& out) {
    search::FixedSearchResult& decided = accepted_ ? *accepted_ : *full_;
    std::vector<std::pair<AmbiguityId, double>> offsets;
    for (const auto& id : decided.meta.ambiguity_search.ambiguity_ids) {
        offsets.emplace_back(id, *piece_scale(offsets_m_, id.str(), satellite_of(nonref_, id.str())));
    }
    std::sort(offsets.begin(), offsets.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
    decided.meta.offsets_m = std::move(offsets);
    if (accepted_ && subsets_ > 0) {
        auto& partial = decided.meta.partial;
        partial.full_set = search::full_set_summary(full_->meta);
        partial.full_set->status = search::IntegerStatus::NotFixed;
        for (const auto& c : picked_) {
            const AmbiguityId id(c.id);
            if (!decided.fixed.contains(id)) partial.float_ids.push_back(id);
        }
        std::sort(partial.float_ids.begin(), partial.float_ids.end());
        partial.attempted = true;
        partial.subset_fixed = true;
    } else if (!accepted_) {
        decided.meta.status = search::IntegerStatus::NotFixed;
        if (subsets_ > 0) {
            decided.meta.partial.subsets_evaluated = subsets_;
            decided.meta.partial.full_set = search::full_set_summary(decided.meta);
            decided.meta.partial.attempted = true;
        }
    }
    if (accepted_ && holds_.empty()) {
        std::vector<AmbiguityId> fixed_ids;
        for (const auto& entry : accepted_->fixed) fixed_ids.push_back(entry.first);
        std::vector<double> baseline_only, redundancy;
        out.first_fix_check = phase_redundancy_ambiguities_known(options_.rows, information_, n_, baseline_only,
                                                                 redundancy, fixed_ids);
    }
    if (accepted_) {
        for (const auto& c : picked_) {
            const auto fixed = decided.fixed.find(AmbiguityId(c.id));
            if (fixed != decided.fixed.end()) out.holds.push_back(hold_of(c, fixed->second));
        }
    }
    out.inconsistent_with_holds = !accepted_ && judged_inconsistent_;
    out.meta = std::move(decided.meta);
}

}  // namespace

std::expected<SearchOutcome, UpdateError> search_and_hold(const FilterState& state, std::span<const double> information,
                                                          std::span<const model::SatMeas> nonref,
                                                          const std::map<AmbiguityId, double>& wavelengths_m,
                                                          const std::map<AmbiguityId, double>& offsets_m,
                                                          std::span<const Hold> holds, const SearchOptions& options,
                                                          lin::FlatLinearScratch& linear,
                                                          std::vector<double>& covariance) {
    SearchOutcome out;
    SetSearch set_search(state, information, nonref, wavelengths_m, offsets_m, holds, options, linear, covariance);
    auto prepared = set_search.prepare(out);
    if (!prepared) return std::unexpected(std::move(prepared.error()));
    if (!*prepared) return out;
    set_search.run(out);
    set_search.decide(out);
    return out;
}

std::expected<std::span<const Hold>, UpdateError> held_from_state_into(const FilterState& state,
                                                                       std::vector<Hold>& pool) {
    if (state.fixed_m.empty()) return std::span<const Hold>{};
    if (state.references.empty()) {
        return fail(ue::MissingSystemReference{rows::constellation_text(state.fixed_m.begin()->first)});
    }
    if (pool.size() < state.fixed_m.size()) pool.resize(state.fixed_m.size());
    std::size_t used = 0;
    for (const auto& [id, value] : state.fixed_m) {
        const std::string key = rows::constellation_text(id);
        const auto ref = state.references.find(key);
        if (ref == state.references.end()) return fail(ue::MissingSystemReference{key});
        auto& hold = pool[used++];
        hold.ambiguity_id.assign(id);
        hold.reference_id.assign(ref->second);
        hold.value_m = value;
    }
    return std::span<const Hold>(pool.data(), used);
}

std::expected<std::vector<Hold>, UpdateError> held_from_state(const FilterState& state) {
    std::vector<Hold> pool;
    auto held = held_from_state_into(state, pool);
    if (!held) return std::unexpected(std::move(held.error()));
    pool.resize(held->size());
    return pool;
}

std::expected<std::pair<std::map<std::string, std::int64_t>, std::map<std::string, double>>, UpdateError>
fixed_maps_from_holds(std::span<const Hold> holds, const model::Epoch& epoch,
                      const std::map<AmbiguityId, double>& wavelengths_m, const std::map<AmbiguityId, double>& offsets_m) {
    std::pair<std::map<std::string, std::int64_t>, std::map<std::string, double>> out;
    for (const auto& hold : holds) {
        const auto satellite = satellite_of(epoch, hold.ambiguity_id);
        const double* wavelength = piece_scale(wavelengths_m, hold.ambiguity_id, satellite);
        if (!wavelength) return fail(ue::MissingWavelength{hold.ambiguity_id});
        const double* offset = piece_scale(offsets_m, hold.ambiguity_id, satellite);
        if (!offset) return fail(ue::MissingOffset{hold.ambiguity_id});
        out.first[hold.ambiguity_id] = saturating_round((hold.value_m - *offset) / *wavelength);
        out.second[hold.ambiguity_id] = hold.value_m;
    }
    return out;
}

quality::GeometryQuality classify_geometry(std::uint64_t rank, double condition, double gdop, std::int32_t redundancy,
                                           bool valid_prior) {
    quality::GeometryQuality g;
    g.rank = rank;
    g.condition_number = condition;
    g.gdop = gdop;
    g.redundancy = redundancy;
    if (redundancy <= 0) {
        g.tier = quality::ObservabilityTier::ZeroRedundancy;
        g.raim_checkable = false;
        g.covariance_validated = valid_prior;
        return g;
    }
    const bool weak = !std::isfinite(condition) || condition > 1e8 || !std::isfinite(gdop) || gdop > 10.0;
    g.tier = weak ? quality::ObservabilityTier::Weak : quality::ObservabilityTier::Nominal;
    g.raim_checkable = true;
    g.covariance_validated = true;
    return g;
}

std::expected<quality::GeometryQuality, UpdateError> filter_geometry_quality(const rows::RowContext& context,
                                                                             const FilterState& state,
                                                                             const model::Epoch& epoch,
                                                                             bool valid_prior, GeometryScratch& s) {
    s.ids.clear();
    for (const auto& sat : epoch.nonref) {
        const auto ref = std::find_if(epoch.references.begin(), epoch.references.end(),
                                      [&](const model::SatMeas& r) { return same_system(r.sat, sat.sat); });
        if (ref == epoch.references.end()) return fail(ue::MissingSystemReference{rows::constellation_text(sat.sat)});
        rows::assign_double_difference_ambiguity_id(s.id, sat.sat, sat.sd_ambiguity_id, ref->sat, ref->sd_ambiguity_id);
        if (std::find(s.ids.begin(), s.ids.end(), s.id) == s.ids.end()) s.ids.push_back(s.id);
    }
    const std::size_t q = 3 + s.ids.size();
    s.values.assign(s.ids.size(), 0.0);
    const rows::AmbiguityColumns columns{rows::ColumnForm::DoubleDifference, s.ids, s.values, nullptr};
    auto built = rows::dd_epoch_rows_into(context, epoch, 0, state.baseline_m, columns, s.rows);
    if (!built) return std::unexpected(from_rows(std::move(built.error())));
    const auto rows = *built;
    if (!float_baseline::fold_dd_blocks(rows, q, s.normal, s.rhs, s.order, s.members, s.fold)) {
        return fail(ue::SingularGeometry{});
    }
    s.gram.assign(q * q, 0.0);
    std::size_t observed = 0;
    for (const auto& row : rows) {
        if (row.design.size() != q) return fail(ue::SingularGeometry{});
        // A row left out of the epoch adds no geometry.
        if (row.excluded) continue;
        ++observed;
        for (std::size_t i = 0; i < q; ++i) {
            for (std::size_t j = 0; j < q; ++j) s.gram[i * q + j] += row.design[i] * row.design[j];
        }
    }
    for (double v : s.gram) {
        if (!std::isfinite(v)) return fail(ue::InvalidInput{"rtk.geometry_gram", RtkInputErrorKind::NotFinite});
    }
    // Only the eigenvalues are wanted: the tridiagonal reduction finds them
    // in a fraction of a Jacobi sweep's time, to n eps |gram|.
    astro::math::portable::Matrix gram(q, q);
    std::copy(s.gram.begin(), s.gram.end(), gram.data.begin());
    const auto eigenvalues = astro::math::portable::symmetric_eigenvalues_tridiagonal(gram);
    s.singular.resize(q);
    for (std::size_t i = 0; i < q; ++i) {
        const double lambda = eigenvalues[i];
        if (!std::isfinite(lambda)) {
            return fail(ue::InvalidInput{"rtk.geometry_singular_values", RtkInputErrorKind::NotFinite});
        }
        s.singular[i] = std::sqrt(std::max(lambda, 0.0));
    }
    auto [rank, condition] = astro::math::least_squares::singular_value_diagnostics(s.singular, observed, q);
    const auto redundancy = static_cast<std::int32_t>(static_cast<std::int64_t>(observed) - static_cast<std::int64_t>(q));
    constexpr double inf = std::numeric_limits<double>::infinity();
    // The epoch's own rows may leave the geometry unsolved while the state's
    // prior still carries the update: that is a quality to report, not a
    // reason to stop the arc.
    if (rank == q && !lin::invert_flat_first_tie_into(s.normal, q, s.inverse, s.linear)) rank = q - 1;
    if (rank < q) {
        quality::GeometryQuality g;
        g.rank = rank;
        g.condition_number = condition;
        g.gdop = inf;
        g.redundancy = redundancy;
        g.tier = quality::ObservabilityTier::RankDeficient;
        return g;
    }
    double trace = 0.0;
    for (std::size_t i = 0; i < q; ++i) trace += s.inverse[i * q + i];
    const double gdop = std::isfinite(trace) && trace >= 0.0 ? std::sqrt(trace) : inf;
    return classify_geometry(rank, condition, gdop, redundancy, valid_prior);
}

namespace {

// The value of a piece of the update, moved into `into`, or its error.
template <class T, class U>
std::optional<UpdateError> take(std::expected<T, UpdateError>&& result, U& into) {
    if (!result) return std::move(result.error());
    into = std::move(*result);
    return std::nullopt;
}

// The delays the rows leave out change with the disturbances that carry
// them, over some ten minutes at the short end: epochs closer than that
// measure the same delays again.
inline constexpr double kAtmosphereHoldS = 600.0;

// The held double differences' phases of this epoch added to what they
// showed of the atmosphere since the holds began. On their integers each
// held phase keeps the atmosphere's delay in it less what the baseline
// takes up of all of them, and the same is in the float of a satellite
// rising beside them: its young track averages nothing away.
void add_held_atmosphere(state::FilterState::HeldAtmosphere& held, std::span<const rows::DdRowScratch> rows,
                         std::span<const double> residuals, const std::map<std::string, double>& fixed_m,
                         const std::map<AmbiguityId, double>& wavelengths_m,
                         const fv::UnmodelledAtmosphere& atmosphere, double dt_s, bool baseline_moves) {
    if (residuals.size() != rows.size()) return;
    double weighted = 0.0;
    std::size_t used = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto& row = rows[i];
        if (!row.phase || row.excluded || !fixed_m.contains(std::string(row.sd_ambiguity_id.str()))) continue;
        const double* wavelength = piece_scale(wavelengths_m, row.sd_ambiguity_id.str(), row.satellite_id);
        if (!wavelength) continue;
        const double own = atmosphere.sigma_m(row.elevation_sine, *wavelength);
        const double ref = atmosphere.sigma_m(row.reference_elevation_sine, *wavelength);
        const double variance = own * own + ref * ref + row.variance_m2 + row.reference_variance_m2;
        if (!(variance > 0.0) || !std::isfinite(residuals[i])) return;
        weighted += residuals[i] * residuals[i] / variance;
        ++used;
    }
    // A baseline free to move between epochs takes three of every epoch's
    // held phases up (three or fewer it fits whole); a static one, placed by
    // the whole arc, leaves each epoch its phases.
    const std::size_t taken = baseline_moves ? 3 : 0;
    if (used <= taken) return;
    if (held.epochs > 0 && std::isfinite(dt_s) && dt_s > 0.0) held.span_s += dt_s;
    held.weighted += weighted;
    held.degrees += static_cast<double>(used - taken);
    ++held.epochs;
}

// The share of the prior atmosphere's sigma the held phases leave possible,
// at kConfidence: their weighted squares over the chi-square floor of their
// degrees of freedom bound the delays' variance from above, each span of
// kAtmosphereHoldS counted once. Under the prior's half millimetre per
// kilometre a low newcomer on a pair of 50 km is a third of a cycle
// uncertain, while the phases held beside it may agree to millimetres;
// with too little evidence the bound says nothing and the prior stands.
double held_atmosphere_share(const state::FilterState::HeldAtmosphere& held) {
    if (held.epochs == 0 || !(held.degrees >= 1.0)) return 1.0;
    const double independent = std::min(static_cast<double>(held.epochs), 1.0 + held.span_s / kAtmosphereHoldS);
    const double correlation = static_cast<double>(held.epochs) / independent;
    const double degrees = std::floor(held.degrees / correlation);
    if (!(degrees >= 1.0)) return 1.0;
    const double floor = fv::chi_square_floor(static_cast<std::size_t>(degrees));
    const double share = std::sqrt(held.weighted / correlation / floor);
    return std::isfinite(share) ? std::min(share, 1.0) : 1.0;
}

// What the atmosphere leaves in a free baseline's position at one epoch:
// each path's delay through the epoch's geometry, and the troposphere the
// rows keep in the height, which a baseline free to move takes up as a
// static one does.
std::array<std::array<double, 3>, 3> epoch_atmosphere_region(std::span<const rows::DdRowScratch> rows,
                                                             const fv::UnmodelledAtmosphere& atmosphere,
                                                             const std::map<AmbiguityId, double>& wavelengths_m) {
    auto out = fa::epoch_atmosphere_covariance(rows, atmosphere, wavelengths_m);
    const auto height = atmosphere.troposphere_height_covariance_m2();
    for (std::size_t i = 0; i < 3; ++i) {
        for (std::size_t j = 0; j < 3; ++j) out[i][j] += height[i][j];
    }
    return out;
}

// The float of a baseline held still keeps, beside what any float of it
// keeps, the delays its satellites' young tracks have not averaged, each
// track since it began whatever pieces and references it went through
// (FilterState::first_sight). Without them the first minutes of a 51 km
// pair's still arc, placed by the codes and by phases whose geometry has
// barely turned, lay 0.3-0.7 m off at up to 1.46 times their three sigmas.
std::array<std::array<double, 3>, 3> still_atmosphere_region(const FilterState& state,
                                                             std::span<const rows::DdRowScratch> rows,
                                                             const fv::UnmodelledAtmosphere& atmosphere,
                                                             const std::map<AmbiguityId, double>& wavelengths_m) {
    return fa::still_float_atmosphere(rows, atmosphere, wavelengths_m, state.first_sight);
}

// The search's refusal when the held integers went with it.
std::string held_fix_released(std::string_view reason) { return "held fix released: " + std::string(reason); }
constexpr std::string_view kHeldStartedAnew = "the held phases or their reference started anew";

// The state's information is the arc's prior only when the arc has run and
// every satellite of the epoch continues an ambiguity it carries.
bool prior_propagated(const FilterState& state, const model::Epoch& epoch) {
    const auto carried = [&](const model::SatMeas& sat) { return carried_id(state, sat.sd_ambiguity_id.text); };
    return state.epoch_count > 0 && std::ranges::all_of(epoch.references, carried) &&
           std::ranges::all_of(epoch.nonref, carried);
}

// An ambiguity new to the arc starts at its phase less its code.
void open_ambiguities(FilterState& state, const model::Epoch& epoch) {
    for (const auto* list : {&epoch.references, &epoch.nonref}) {
        for (const auto& sat : *list) {
            const double initial = (sat.rover_phase_m - sat.base_phase_m) - (sat.rover_code_m - sat.base_code_m);
            state::ensure_ambiguity(state, sat.sd_ambiguity_id.text, initial);
        }
    }
}

// A column no epoch has observed yet carries its prior alone, coupled to
// nothing.
std::vector<std::string> uncoupled_ambiguities(const FilterState& state) {
    std::vector<std::string> uncoupled;
    const std::size_t width = 3 + state.sd_ambiguity_ids.size();
    for (std::size_t k = 0; k < state.sd_ambiguity_ids.size(); ++k) {
        const std::size_t c = 3 + k;
        bool coupled = false;
        for (std::size_t j = 0; j < width && !coupled; ++j) coupled = j != c && state.information[c * width + j] != 0.0;
        if (!coupled) uncoupled.push_back(state.sd_ambiguity_ids[k]);
    }
    return uncoupled;
}

// One epoch's update, stage by stage, over the working state they share.
class ArcEpochUpdate {
public:
    ArcEpochUpdate(FilterState state, const model::Epoch& epoch, const Vec3& base_position_m,
                   const model::RtkMeasurementModel& stated, const std::map<AmbiguityId, double>& wavelengths_m,
                   const std::map<AmbiguityId, double>& offsets_m, const UpdateOpts& options,
                   RtkFilterScratch& scratch, std::vector<std::string> unchecked)
        : state_(std::move(state)), epoch_(epoch), wavelengths_m_(wavelengths_m), offsets_m_(offsets_m),
          options_(options), s_(scratch), unchecked_(std::move(unchecked)), n_(3 + state_.sd_ambiguity_ids.size()),
          // The phases weigh against the code as the residuals so far show
          // them.
          phase_ratio_(std::max(1.0, state_.components.phase_ratio())),
          stated_phase_sigma_m_(stated.phase_sigma_m),
          context_{model::weighed_model(stated, phase_ratio_), base_position_m,
                   options.receiver_antenna ? &*options.receiver_antenna : nullptr},
          settings_{1.0 / (options.hold_sigma_m * options.hold_sigma_m), options.position_tol_m,
                    options.ambiguity_tol_m, options.max_iterations, options.stated_known_when_new},
          came_held_(!state_.fixed_cycles.empty()) {}
    ArcEpochUpdate(const ArcEpochUpdate&) = delete;
    ArcEpochUpdate& operator=(const ArcEpochUpdate&) = delete;

    void time_update();
    std::optional<UpdateError> solve_float(bool propagated_prior);
    std::optional<UpdateError> screen();
    void test_model();
    void keep_float();
    void state_float_covariance();
    void validate_held();
    std::optional<UpdateError> search();
    void confirm();
    std::expected<EpochUpdate, UpdateError> finish(bool held_before);

private:
    const model::Epoch& screened() const { return edited_ ? *edited_ : epoch_; }
    std::expected<quality::GeometryQuality, UpdateError> geometry_quality(bool propagated_prior);
    std::optional<UpdateError> load_holds() { return take(held_from_state_into(state_, s_.holds), holds_); }
    void loosen_rejected_start();
    std::optional<UpdateError> iterate_float(bool& solved) {
        return take(iterate_epoch_into(context_, state_, epoch_, {}, settings_, s_.iterate), solved);
    }
    bool codes_checked();
    void add_variance_components(const fv::DdChiSquares& kinds, const fv::KindRedundancy& redundancy,
                                 const screen::MotionShare& motion);
    double baseline_move() const;
    std::optional<std::string> held_refusal();
    void add_unchecked();
    std::optional<std::string> judge(std::span<const Hold> candidate, bool& apart_from_float);
    std::optional<UpdateError> adopt(SearchOutcome& outcome, bool apart_from_float);
    std::optional<std::string> unconfirmed_fix(bool& too_few_held);
    std::size_t held_observed() const;
    bool atmosphere_within_phase_noise() const;
    std::optional<UpdateError> report_residuals();
    void report_on(const IterateScratch& solution);
    void report_float();
    // `disproved`: the holds went because a test found them wrong, and
    // what their phases showed of the atmosphere goes with them.
    void release_holds(bool disproved);

    FilterState state_;
    const model::Epoch& epoch_;
    const std::map<AmbiguityId, double>& wavelengths_m_;
    const std::map<AmbiguityId, double>& offsets_m_;
    const UpdateOpts& options_;
    RtkFilterScratch& s_;
    // Ambiguities no integer is fixed on this epoch: nothing yet checks
    // their float.
    std::vector<std::string> unchecked_;
    std::size_t n_;
    double phase_ratio_;
    double stated_phase_sigma_m_;
    rows::RowContext context_;
    IterateSettings settings_;
    bool time_updated_ = false;
    double process_noise_m2_ = 0.0;
    quality::GeometryQuality geometry_;
    std::span<const Hold> holds_;
    EpochUpdate out_;
    std::optional<model::Epoch> edited_;
    // The screen could not reconcile the epoch with the arc: it confirms no
    // fix.
    bool unexplained_ = false;
    bool holds_disagree_ = false;
    bool holds_unplaced_ = false;
    // A phase the screen set aside as an outlier at the epoch before too.
    bool outlier_again_ = false;
    // Held phases the epoch's screen could not have seen half a cycle on
    // after it set another phase aside.
    std::vector<std::string> half_hidden_;
    // Why the held integers were let go this epoch.
    std::optional<std::string> released_;
    std::span<const rows::DdRowScratch> float_rows_;
    // Every fix of the epoch is judged under the model the float's own
    // residuals support.
    fv::ModelTest fit_;
    // The float's covariance stands in the scratch.
    bool inverted_ = false;
    bool held_valid_ = false;
    // The solution the epoch reports when it reports one on integers.
    const IterateScratch* reported_ = nullptr;
    double first_fix_check_ = std::numeric_limits<double>::infinity();
    bool unverified_ = false;
    // The update began with held integers (the references' and pieces'
    // handling before it may have let them go).
    bool came_held_ = false;
    // What the held integers' phases show of the atmosphere at this epoch,
    // or, without holds, what the last ones showed before they went.
    double atmosphere_share_ = 1.0;
};

// The fallback state differs from the time-updated one only in its
// information, which the time update leaves in the scratch.
void ArcEpochUpdate::time_update() {
    if (options_.process_noise_baseline_sigma_m > 0.0 && state_.epoch_count > 0) {
        time_updated_ = time_update_information(state_.information, n_, options_.process_noise_baseline_sigma_m,
                                                s_.time_information, s_.linear);
    }
}

// The prior adds to the epoch's geometry only when it is the arc's and
// positive definite.
std::expected<quality::GeometryQuality, UpdateError> ArcEpochUpdate::geometry_quality(bool propagated_prior) {
    s_.zeros.assign(n_, 0.0);
    const bool valid_prior =
        propagated_prior && state_.information.size() == n_ * n_ &&
        lin::solve_flat_normal_square_root_into(state_.information, s_.zeros, s_.prior_check).has_value();
    return filter_geometry_quality(context_, state_, epoch_, valid_prior, s_.geometry);
}

// The state carries the float solution only: a hold constrains the reported
// solution of an epoch, never the information carried to the next, so a
// hold the data stop supporting can be released. A float the time-updated
// information leaves unsolved is solved again on the information before it.
std::optional<UpdateError> ArcEpochUpdate::solve_float(bool propagated_prior) {
    bool solved = false;
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (options_.geometry_quality) {
            if (auto e = take(geometry_quality(propagated_prior), geometry_)) return e;
        }
        if (auto e = load_holds()) return e;
        if (auto e = iterate_float(solved)) return e;
        if (solved && state_.epoch_count == 0 &&
            prior_rejected(state_.information, n_, state_.baseline_m, s_.iterate.x)) {
            state_.baseline_m = {s_.iterate.x[0], s_.iterate.x[1], s_.iterate.x[2]};
            loosen_rejected_start();
            if (auto e = iterate_float(solved)) return e;
        }
        // A prediction the epoch's data reject, as a start they reject, says
        // nothing of where the baseline is: a car at 20 m/s is 600 m on from
        // the last epoch against a process noise of 30 m, and the prior held
        // there pulled the float, and through it every piece, toward where
        // the car had been (it first fixed 9 epochs later than parked). Where
        // the data can still check a code without it, the baseline's prior
        // loosens as at a rejected start; the pieces keep theirs. A spare
        // code does; so do the carried pieces of four satellites, whose
        // phases place the baseline beside the codes. Held there instead,
        // the prior is the only yardstick the screen has for the direction
        // four satellites barely place: a metre on one phase moves the
        // baseline tens of metres towards it, and the car's phase on G17
        // was named slipped at its 2655th epoch, every phase started anew
        // and every code named false in turn, and the float drifted 1.5 km
        // off stating 60 m. Four satellites on new pieces have nothing but
        // the prior to check their codes by, and keep it.
        // The information before the time update stays where the fallback
        // below finds it.
        if (solved && time_updated_ && prior_rejected(state_.information, n_, state_.baseline_m, s_.iterate.x)) {
            std::vector<double> predicted;
            if (time_update_information(state_.information, n_, kLooseStartSigmaM, predicted, s_.linear)) {
                if (auto e = iterate_float(solved)) return e;
                if (solved && epoch_.nonref.size() <= 3 && !codes_checked()) {
                    state_.information.swap(predicted);
                    if (auto e = iterate_float(solved)) return e;
                }
            }
        }
        if (solved || !time_updated_) break;
        state_.information.swap(s_.time_information);
        time_updated_ = false;
    }
    if (!solved) return err(ue::SingularGeometry{});
    return std::nullopt;
}

// Whether the float just solved leaves its codes a redundancy of their own,
// what the phases of carried pieces or a spare code check them by.
bool ArcEpochUpdate::codes_checked() {
    if (!lin::invert_flat_first_tie_into(s_.iterate.normal, n_, s_.float_covariance, s_.linear)) return false;
    const std::span<const rows::DdRowScratch> rows(s_.iterate.rows.rows.data(), s_.iterate.rows.rows_used);
    return fv::dd_redundancies(rows, s_.float_covariance, s_.redundancy).code >= kLeastCodeCheck;
}

// A start the first epoch's data reject says nothing of where the baseline
// is, and the solution those data gave is no better a centre while the
// screen has yet to look at them: a code a kilometre off bends it. Kept
// there as tight as the start was, the prior is a copy of that code's pull,
// and so is every piece's, started at its phase less its code: a
// reference's code a kilometre off sits in every double difference's
// start, and setting the code aside leaves its pull there, so that the
// epoch's few spare codes seem to fail whichever is left out. With a spare
// code to find a bad one by, the priors loosen to what only keeps the
// epoch solvable, and the codes place the baseline, the phases their
// pieces; without one, the prior is all that holds the baseline anywhere.
void ArcEpochUpdate::loosen_rejected_start() {
    if (epoch_.nonref.size() <= 3 || state_.information.size() != n_ * n_) return;
    // Nothing has coupled the columns yet: the prior is diagonal.
    for (std::size_t a = 0; a < n_; ++a) {
        for (std::size_t b = 0; b < n_; ++b) {
            state_.information[a * n_ + b] = a == b ? 1.0 / (kLooseStartSigmaM * kLooseStartSigmaM) : 0.0;
        }
    }
}

// The rest of the update sees the epoch as the screen left it, and the
// holds it kept.
std::optional<UpdateError> ArcEpochUpdate::screen() {
    const double q = options_.process_noise_baseline_sigma_m;
    process_noise_m2_ = time_updated_ ? q * q : 0.0;
    if (auto e = take(screen_epoch(state_, epoch_, context_, settings_, wavelengths_m_, offsets_m_, phase_ratio_,
                                   process_noise_m2_, unchecked_, out_, s_, unexplained_, holds_disagree_,
                                   holds_unplaced_, outlier_again_, half_hidden_),
                      edited_)) {
        return e;
    }
    n_ = 3 + state_.sd_ambiguity_ids.size();
    if (holds_disagree_) {
        // Neither the old integers nor new ones from a float the same
        // phases bent.
        unexplained_ = true;
        if (!state_.fixed_m.empty()) {
            // A misfit no slip explains, which the float's own pieces
            // place, leaves the atmosphere the held phases measured the
            // pair's: a next first fix is judged by it, not by the whole
            // prior (on the 50 km pair's day, first fixes after such
            // releases failed the success rate under the prior for 145 and
            // 149 epochs).
            release_holds(!holds_unplaced_);
            released_ = "the epoch's phases disagree with the held integers beyond what a few slips explain";
        }
    }
    // The screen may have released holds of a slipped phase.
    if (edited_) return load_holds();
    return std::nullopt;
}

// The arc's variance components and the overall model test of the epoch.
void ArcEpochUpdate::test_model() {
    float_rows_ = std::span<const rows::DdRowScratch>(s_.iterate.rows.rows.data(), s_.iterate.rows.rows_used);
    fit_.scale = std::numeric_limits<double>::infinity();
    auto& covariance = s_.float_covariance;
    inverted_ = s_.float_covariance_current ||
                lin::invert_flat_first_tie_into(s_.iterate.normal, n_, covariance, s_.linear);
    if (!inverted_) return;
    double shortest = std::numeric_limits<double>::infinity();
    for (const auto& sat : screened().nonref) {
        if (const double* wavelength = piece_scale(wavelengths_m_, sat.sd_ambiguity_id.text, sat.sat)) {
            shortest = std::min(shortest, std::fabs(*wavelength));
        }
    }
    // A few satellites leave an epoch too little redundancy to expose a
    // model a few times optimistic; the arc's running sum does.
    const auto [sum, phase_rms, kinds] = epoch_model_sum(float_rows_, s_.iterate, state_.information, covariance,
                                                         s_.iterate.pins, s_.residuals);
    // In the stated model's units: the phase rows were weighted by the
    // ratio the epochs before this one gave.
    const auto redundancy = s_.float_redundancy_current
                                ? fv::KindRedundancy{s_.screen.code_redundancy, s_.screen.phase_redundancy}
                                : fv::dd_redundancies(float_rows_, covariance, s_.redundancy);
    // The baseline's motion within the process noise is no evidence of the
    // observations' noise: its expected share leaves the variance
    // components, so that a rover's motion does not shrink the screen's
    // yardstick into calling the motion slips.
    const auto motion = screen::motion_share(
        float_rows_, covariance,
        state_.information.size() == n_ * n_ ? std::span<const double>(state_.information).first(3 * n_)
                                             : std::span<const double>(),
        process_noise_m2_, s_.screen);
    // The model sum leaves out the move the baseline made, and the
    // redundancy up to what the process noise explains: a static site under
    // process noise keeps the redundancy its unmoving baseline gives the
    // test. A move beyond the process noise is a misfit of the motion the
    // caller assumed, not of the observations: a car at 20 m/s moves 600 m
    // between epochs 30 s apart against a process noise of 30 m, and kept in
    // the sum that move alone put the variance factor near 100, which then
    // widened every float the gates read ten times over.
    const double moved = motion.total > 0.0 ? baseline_move() : 0.0;
    const double model_motion = std::clamp(std::min(moved, motion.total), 0.0, sum.redundancy);
    add_variance_components(kinds, redundancy, motion);
    const double model_chi_square = std::max(sum.value - std::max(moved, 0.0), 0.0);
    const double model_redundancy = sum.redundancy - model_motion;
    state_.model_chi_square += model_chi_square;
    state_.model_redundancy += model_redundancy;
    fit_ = fv::model_test(model_chi_square, model_redundancy, phase_rms, shortest);
    const auto running = fv::model_test(state_.model_chi_square, state_.model_redundancy, phase_rms, shortest);
    fit_.scale = std::max(fit_.scale, running.scale);
    // The model sum left the float's residuals in the scratch.
    fv::add_code_residuals(state_.serial, float_rows_, s_.residuals.residuals, s_.serial, screened().dt_s);
    // A correlation that persists past the history the residuals keep would
    // make the variance of every ambiguity, however young, grow with the
    // arc; what never averages away is the floor's, under the baseline
    // alone.
    const std::size_t span = std::min<std::size_t>(state_.serial.epochs, kCorrelationHorizon);
    fit_.correlation = state_.serial.variance_factor_over(span);
    fit_.prior_correlation = state_.serial.prior_variance_factor_over(span);
    fit_.float_variance_factor = running.variance_factor;
    fit_.variance_bound = running.variance_bound;
    fit_.correlated_bound =
        fv::correlated_variance_bound(state_.model_chi_square, state_.model_redundancy, fit_.correlation);
    // A baseline free to move is placed at each epoch by that epoch's codes,
    // and through it the float ambiguities: over minutes the phases only
    // carry them from epoch to epoch. A static one is tied by the phases of
    // every epoch, and its float is the mixture's; read at the codes', a
    // float a hidden half cycle bent passed as one on its integers (GLW with
    // the troposphere taken off, half a cycle on G11 carried across its
    // drop-out: 0.84 m off).
    if (options_.process_noise_baseline_sigma_m > 0.0) {
        fit_.code_correlated_bound = fv::correlated_variance_bound(
            state_.components.code_chi_square, state_.components.code_redundancy, fit_.correlation);
    }
}

// The baseline's move from its prior, in the prior's information.
double ArcEpochUpdate::baseline_move() const {
    const auto& it = s_.iterate;
    double moved = 0.0;
    for (std::size_t a = 0; a < 3; ++a) {
        for (std::size_t b = 0; b < 3; ++b) {
            moved += (it.x[a] - it.x0[a]) * state_.information[a * n_ + b] * (it.x[b] - it.x0[b]);
        }
    }
    return moved;
}

void ArcEpochUpdate::add_variance_components(const fv::DdChiSquares& kinds, const fv::KindRedundancy& redundancy,
                                             const screen::MotionShare& motion) {
    const double code_motion = std::min(motion.code, redundancy.code);
    const double phase_motion = std::min(motion.phase, redundancy.phase);
    auto& components = state_.components;
    components.code_chi_square += std::max(kinds.code.value - code_motion, 0.0);
    components.code_redundancy += redundancy.code - code_motion;
    components.phase_chi_square += std::max(kinds.phase.value - phase_motion, 0.0) * phase_ratio_;
    components.phase_redundancy += redundancy.phase - phase_motion;
}

// The float goes on to the next epoch, and the epoch reports it unless a
// fix is confirmed.
void ArcEpochUpdate::keep_float() {
    const auto& x = s_.iterate.x;
    state_.baseline_m = {x[0], x[1], x[2]};
    std::copy(x.begin() + 3, x.end(), state_.sd_ambiguities_m.begin());
    state_.information.assign(s_.iterate.normal.begin(), s_.iterate.normal.end());
    for (const auto& [c, weight] : s_.iterate.pins) state_.pins[state_.sd_ambiguity_ids[c - 3]] += weight;
    record_lines_of_sight(state_, float_rows_);
    out_.geometry_quality = geometry_;
    out_.reported_baseline_m = state_.baseline_m;
    state_float_covariance();
}

// The float the epoch hands on states the covariance the decision reads it
// by: its information's, scaled by what the residuals and the persistence
// of their errors show, never below it (the stated sigmas of the short
// pairs' codes left their floats two to three times outside it), and what
// the atmosphere between the receivers leaves in the float, which no
// residual shows. A baseline free to move takes each epoch's delays
// through that epoch's geometry, and its float ambiguities, which stand
// where the phases sit against the codes, hold the ionosphere twice: the
// delays as the float ambiguities' own test reads them
// (between_codes_and_phases: over a simulated day 50 km out, the kinematic
// floats lay outside three sigmas of their information's covariance in 597
// of 715 epochs, and with the delays read once in 187). A baseline held still
// states what any float of it keeps however long the arc, as its final
// covariance and the batch floats do.
void ArcEpochUpdate::state_float_covariance() {
    if (!inverted_) return;
    auto covariance = fa::baseline_block(s_.float_covariance, n_);
    const fv::UnmodelledAtmosphere atmosphere(context_.base, state_.baseline_m, screened().troposphere_removed);
    const bool still = !(options_.process_noise_baseline_sigma_m > 0.0);
    const auto atmosphere_m2 =
        still ? still_atmosphere_region(state_, float_rows_, atmosphere, wavelengths_m_)
              : epoch_atmosphere_region(float_rows_, atmosphere.between_codes_and_phases(), wavelengths_m_);
    const double scale = fa::covariance_scale(fit_);
    fa::state_baseline_covariance(covariance, scale, atmosphere_m2);
    for (const auto& row : covariance) {
        for (const double v : row) {
            if (!std::isfinite(v)) return;
        }
    }
    out_.float_baseline_covariance_m2 = covariance;
    out_.float_covariance_scale = scale;
    out_.float_atmosphere_m2 = atmosphere_m2;
}

// A held fix is tested again at every epoch: a wrong integer set can explain
// the phases of a few epochs by moving the baseline, which the code and the
// float solution then contradict.
void ArcEpochUpdate::validate_held() {
    if (holds_.empty()) {
        // Holds that slips or a new datum ended were not shown wrong: the
        // atmosphere their phases measured is still the pair's, and a first
        // fix after them is judged by it rather than by the whole prior (a
        // static rover 50 km out lost its four holds to one slip of every
        // phase, and its next first fixes failed the success rate under the
        // prior for 3.6 hours).
        atmosphere_share_ = held_atmosphere_share(state_.held_atmosphere);
        return;
    }
    held_valid_ = condition_on_holds(state_, holds_, settings_.hold_weight, s_.held);
    if (!held_valid_) released_ = "RTK hold solve is singular";
    if (held_valid_) {
        released_ = held_refusal();
        held_valid_ = !released_;
    }
    if (held_valid_) {
        report_on(s_.held);
        const fv::UnmodelledAtmosphere atmosphere(context_.base, state_.baseline_m, screened().troposphere_removed);
        add_held_atmosphere(state_.held_atmosphere, float_rows_, s_.judged.residuals.residuals, state_.fixed_m,
                            wavelengths_m_, atmosphere, screened().dt_s,
                            options_.process_noise_baseline_sigma_m > 0.0);
        atmosphere_share_ = held_atmosphere_share(state_.held_atmosphere);
    } else {
        state_.held_evidence = {};
        release_holds(true);
    }
}

std::optional<std::string> ArcEpochUpdate::held_refusal() {
    // Only a baseline free to move between epochs can absorb a wrong held
    // set; a static float averages unmodelled errors of the whole arc into a
    // region narrower than they are, so there the phases, which drift apart
    // as the geometry turns, judge alone.
    const bool region = options_.process_noise_baseline_sigma_m > 0.0;
    const fv::UnmodelledAtmosphere atmosphere(context_.base, state_.baseline_m, screened().troposphere_removed);
    const auto held_atmosphere = atmosphere.scaled(held_atmosphere_share(state_.held_atmosphere));
    const auto region_atmosphere_m2 = epoch_atmosphere_region(float_rows_, held_atmosphere, wavelengths_m_);
    fv::DdChiSquares judged;
    auto reason = fa::held_solution_reason(float_rows_, s_.iterate.x, s_.iterate.x_rows, s_.held.x, s_.held.normal,
                                           s_.float_covariance, fit_, region, region_atmosphere_m2, s_.judged,
                                           &judged);
    if (reason || !inverted_) return reason;
    const auto differences =
        held_differences(state_, holds_, s_.iterate.x, float_rows_, wavelengths_m_, offsets_m_);
    reason = fa::held_misclosure_reason(differences, s_.float_covariance, n_,
                                        region ? atmosphere.between_codes_and_phases() : atmosphere, fit_);
    if (reason) return reason;
    // The epochs summed carry the atmosphere the held phases showed; each
    // epoch alone is judged by its noise above.
    const double phase = fa::held_phase_chi_square(float_rows_, s_.judged.residuals.residuals, held_atmosphere,
                                                   wavelengths_m_, s_.judged.residuals);
    if (std::isfinite(phase)) judged.phase.value = phase;
    return fa::held_evidence_reason(state_.held_evidence, held_set_name(state_), judged, fit_);
}

// A piece split off by a slip keeps its wavelength but not an offset: the
// jump changed whatever the offset was formed from.
void ArcEpochUpdate::add_unchecked() {
    for (const auto& slip : out_.phase_slips) unchecked_.push_back(slip.to_id);
    for (const auto& sat : screened().nonref) {
        const auto& id = sat.sd_ambiguity_id.text;
        if (state_.fractional_pieces.contains(id)) {
            unchecked_.push_back(id);
            continue;
        }
        if (id.find(kSplitMark) == std::string::npos) continue;
        const double* origin = piece_scale(offsets_m_, id, sat.sat);
        if (!origin || *origin != 0.0) unchecked_.push_back(id);
    }
}

// Candidates are searched conditioned on the valid holds: the held solution
// and its information stand in for the float ones while the search runs.
// Unconditioned, the searched information is the float's, whose inverse the
// model test already took.
std::optional<UpdateError> ArcEpochUpdate::search() {
    const auto float_only = rows::float_only_set(options_.float_only_systems);
    add_unchecked();
    const model::Epoch& ep = screened();
    // A phase set aside epoch after epoch is off the float's ambiguities
    // rather than an error of its epoch: slips on several satellites at
    // once, which a baseline free to move takes up all but that phase's
    // share of, bent the float (three slips among six satellites left one
    // phase set aside for 270 epochs, then a fix 0.28 m off). No first fix
    // stands on such a float.
    const bool bent = holds_.empty() && process_noise_m2_ > 0.0 && outlier_again_;
    // Nor does an epoch whose screen left a held phase unvouched for: it
    // cannot test a new satellite against it.
    if (unexplained_ || bent || !half_hidden_.empty() ||
        !has_search_targets(ep.nonref, holds_, float_only, unchecked_)) {
        out_.fixed_ids.reserve(state_.fixed_cycles.size());
        for (const auto& entry : state_.fixed_cycles) out_.fixed_ids.push_back(entry.first);
        return std::nullopt;
    }
    const fv::ModelTest first_fit = fit_.with_few_differences(ep.nonref.size());
    const fv::ModelTest held_fit =
        held_observed() >= kPinningHolds && atmosphere_within_phase_noise() ? fit_.beside_pinning_holds() : fit_;
    const auto& x = s_.iterate.x;
    SearchOptions search_options{options_.ar_arming_sigma_m, float_only, options_.ratio_threshold,
                                 held_valid_ ? &held_fit : &first_fit,
                                 held_valid_ || !inverted_ ? std::span<const double>()
                                                           : std::span<const double>(s_.float_covariance),
                                 float_rows_, context_.base, {x[0], x[1], x[2]}, ep.troposphere_removed,
                                 atmosphere_share_, {}, {}, unchecked_,
                                 options_.process_noise_baseline_sigma_m > 0.0};
    const std::span<const double> searched_information =
        held_valid_ ? std::span<const double>(s_.held.normal) : std::span<const double>(state_.information);
    if (held_valid_) search_options.ambiguities_m = std::span<const double>(s_.held.x).subspan(3);
    bool apart_from_float = false;
    search_options.judge = [&](std::span<const Hold> candidate) { return judge(candidate, apart_from_float); };
    auto outcome = search_and_hold(state_, searched_information, ep.nonref, wavelengths_m_, offsets_m_, holds_,
                                   search_options, s_.linear, s_.covariance);
    if (!outcome) return std::move(outcome.error());
    return adopt(*outcome, apart_from_float);
}

// A new fix passes the same tests as a held one.
std::optional<std::string> ArcEpochUpdate::judge(std::span<const Hold> candidate, bool& apart_from_float) {
    if (!condition_on_holds(state_, candidate, settings_.hold_weight, s_.trial)) {
        return std::string("RTK hold solve is singular");
    }
    // The float of a long baseline keeps the atmosphere its residuals
    // cannot show, as the batch solvers' floats do: a fix is judged against
    // the float's region widened by the share of the prior that held phases
    // showed, a first fix with nothing held before it by the whole prior. A
    // baseline free to move takes the epoch's delays whole; a static one
    // what the batch floats keep of them however long the arc.
    const auto atmosphere =
        fv::UnmodelledAtmosphere(context_.base, state_.baseline_m, screened().troposphere_removed)
            .scaled(atmosphere_share_);
    const auto atmosphere_m2 = options_.process_noise_baseline_sigma_m > 0.0
                                   ? epoch_atmosphere_region(float_rows_, atmosphere, wavelengths_m_)
                                   : atmosphere.float_position_covariance_m2();
    fv::DdChiSquares judged;
    auto reason =
        fa::held_solution_reason(float_rows_, s_.iterate.x, s_.iterate.x_rows, s_.trial.x, s_.trial.normal,
                                 s_.float_covariance, fit_, true, atmosphere_m2, s_.judged, &judged, &apart_from_float);
    // Integers held before vouch for the phases a new one is fixed beside; a
    // fix without them has only this epoch's residuals.
    if (!reason && !held_valid_) {
        reason = fv::arc_phase_gate(judged.phase, phase_ratio_, state_.components, fit_, stated_phase_sigma_m_);
    }
    return reason;
}

// The holds the search leaves, and why the epoch claims no new ones.
std::optional<UpdateError> ArcEpochUpdate::adopt(SearchOutcome& outcome, bool apart_from_float) {
    auto& meta = outcome.meta;
    const bool accepted = outcome.holds.size() > holds_.size();
    state_.float_off_integers = holds_.empty() && !accepted && (outcome.misclosed || apart_from_float);
    remember_refused_set(state_, !holds_.empty() || accepted, outcome);
    if (accepted && holds_.empty()) first_fix_check_ = outcome.first_fix_check;
    if (accepted) {
        report_on(s_.trial);
    } else if (outcome.inconsistent_with_holds && meta) {
        // Integers the float pins on their own disagree with the held ones
        // beside them: either set may be the wrong one, so the epoch claims
        // neither and the next searches from the float.
        meta->rejection = held_fix_released(meta->rejection);
        report_float();
        held_valid_ = false;
        holds_ = {};
        state_.held_atmosphere = {};
    } else if (released_ && meta && meta->status != search::IntegerStatus::Fixed) {
        // The search from the float that follows a release has a refusal of
        // its own; alone it would hide why the epoch stopped being fixed.
        meta->rejection = meta->rejection.empty() ? held_fix_released(*released_)
                                                  : held_fix_released(*released_) + "; " + meta->rejection;
    }
    if (!accepted && held_valid_ && meta && !meta->rejection.empty()) {
        // The epoch stays fixed on its held integers; the refusal is the new
        // ambiguities' alone.
        meta->rejection = held_fix_kept(meta->ambiguity_search.ambiguity_ids, meta->rejection);
    }
    const std::span<const Hold> kept = accepted ? std::span<const Hold>(outcome.holds) : holds_;
    auto maps = fixed_maps_from_holds(kept, screened(), wavelengths_m_, offsets_m_);
    if (!maps) return std::move(maps.error());
    for (const auto& [id, cycles] : maps->first) {
        out_.fixed_ids.push_back(id);
        if (!state_.fixed_cycles.contains(id)) out_.newly_fixed.push_back(id);
    }
    state_.fixed_cycles = std::move(maps->first);
    state_.fixed_m = std::move(maps->second);
    if (meta && meta->ratio) out_.integer_ratio = *meta->ratio;
    out_.search = std::move(meta);
    return std::nullopt;
}

// FIXED promises the baseline to centimetres, and that the integers under it
// were checked: the held double differences this epoch observes must
// outnumber the baseline's coordinates, and the baseline they give must be
// that precise under the variances the residuals show. Otherwise the epoch
// reports its float; the holds stay for a later epoch to confirm.
void ArcEpochUpdate::confirm() {
    // A first fix whose phases barely check one another (four double
    // differences on a baseline free to move, one check between them) is a
    // wrong set as readily as a right one: one check is satisfied by
    // integers that move the baseline along the direction it cannot see. It
    // is not held; the next epoch searches the float again, and only the
    // same integers found again are reported.
    const bool first_fix_waits =
        reported_ && first_fix_check_ < kFirstFixCheck && state_.pending_first_fix != state_.fixed_cycles;
    bool too_few_held = false;
    std::optional<std::string> unconfirmed;
    if (first_fix_waits) {
        state_.pending_first_fix = state_.fixed_cycles;
        unconfirmed = fmt::format(
            "first fix: phase redundancy {:.3g} among its double differences, below {}; the next epoch must find "
            "the same integers",
            first_fix_check_, kFirstFixCheck);
    } else {
        state_.pending_first_fix.clear();
        unconfirmed = unconfirmed_fix(too_few_held);
    }
    if (first_fix_waits || (too_few_held && out_.newly_fixed.size() == state_.fixed_cycles.size())) {
        // A set born with too few of its double differences observed to
        // check it is not held either: a satellite rising later would be
        // fixed on top of it and seem to confirm it, though its integer is
        // chosen to fit whatever bent the set (a baseline free to move
        // takes up any error of three double differences).
        release_holds(false);
        out_.newly_fixed.clear();
        out_.fixed_ids.clear();
    }
    if (unconfirmed) {
        unverified_ = true;
        report_float();
        if (!out_.search) {
            out_.search.emplace();
            out_.search->status = search::IntegerStatus::NotFixed;
        }
        out_.search->rejection = std::move(*unconfirmed);
    }
    state_.epoch_count += 1;
}

// Whether the atmosphere between the receivers, on the lowest path, lies
// within the phases' stated noise: there a new phase is placed against the
// baseline the holds pin by its own noise alone. Farther apart, what the
// atmosphere leaves in it moves a half cycle kept from its start onto an
// integer (half a cycle on G14 rising 51 km out, fixed so beside eight
// holds, left the arc 0.2-0.5 m off for 179 epochs).
bool ArcEpochUpdate::atmosphere_within_phase_noise() const {
    const fv::UnmodelledAtmosphere atmosphere(context_.base, state_.baseline_m, screened().troposphere_removed);
    return atmosphere.sigma_m(0.0, fv::kL1WavelengthM) <= stated_phase_sigma_m_;
}

// How many held double differences the epoch observes.
std::size_t ArcEpochUpdate::held_observed() const {
    std::size_t observed = 0;
    for (const auto& sat : screened().nonref) observed += state_.fixed_m.contains(sat.sd_ambiguity_id.text) ? 1 : 0;
    return observed;
}

// Why the fix the epoch reports is not confirmed, if it is not.
std::optional<std::string> ArcEpochUpdate::unconfirmed_fix(bool& too_few_held) {
    if (!reported_) return std::nullopt;
    // Data the screen could not reconcile with the arc confirm nothing.
    if (unexplained_) return "screen: the epoch disagrees with the arc beyond what a few observations explain";
    if (state_.fixed_cycles.empty()) return std::nullopt;
    if (!half_hidden_.empty()) {
        std::string names;
        for (const auto& sat : half_hidden_) names += (names.empty() ? "" : ", ") + sat;
        return "screen: with a phase set aside as an outlier, half a cycle on " + names + " would pass unseen";
    }
    const std::size_t observed = held_observed();
    const double factor = std::max(state_.components.code_factor(), state_.components.phase_factor() / phase_ratio_);
    const double allowance =
        fv::UnmodelledAtmosphere(context_.base, state_.baseline_m, screened().troposphere_removed)
            .fixed_position_allowance_m();
    too_few_held = observed < kHeldMinimum;
    auto unconfirmed = too_few_held ? std::optional<std::string>(fmt::format(
                                          "fixed position: {} held double differences observed, fewer than {}",
                                          observed, kHeldMinimum))
                                    : fixed_position_reason(*reported_, factor, allowance, s_.linear, s_.covariance);
    if (unconfirmed && out_.search && !out_.search->rejection.empty()) *unconfirmed += "; " + out_.search->rejection;
    return unconfirmed;
}

// `held_before`: the epoch came with held integers.
std::expected<EpochUpdate, UpdateError> ArcEpochUpdate::finish(bool held_before) {
    if (options_.report_residuals) {
        if (auto e = report_residuals()) return std::unexpected(std::move(*e));
    }
    out_.integer_fixed = !state_.fixed_cycles.empty() && !unverified_;
    if (held_before && !out_.integer_fixed) {
        // An epoch that stops being fixed says why, though no search ran
        // to carry it: the screen let the holds go, or every held phase or
        // its reference started anew (slips, loss-of-lock flags, a
        // reference that set) before the update, whose search then
        // refused new integers for reasons of its own.
        if (!out_.search) {
            out_.search.emplace();
            out_.search->status = search::IntegerStatus::NotFixed;
        }
        auto& rejection = out_.search->rejection;
        if (rejection.empty()) {
            rejection = held_fix_released(released_ ? std::string_view(*released_) : kHeldStartedAnew);
        } else if (!came_held_) {
            rejection = held_fix_released(kHeldStartedAnew) + "; " + rejection;
        }
    }
    out_.state = std::move(state_);
    return std::move(out_);
}

std::optional<UpdateError> ArcEpochUpdate::report_residuals() {
    assign_ids(s_.iterate.ids, state_.sd_ambiguity_ids);
    const std::span<const double> values = out_.held_sd_ambiguities_m
                                               ? std::span<const double>(*out_.held_sd_ambiguities_m)
                                               : std::span<const double>(state_.sd_ambiguities_m);
    const rows::AmbiguityColumns columns{rows::ColumnForm::SingleDifference, s_.iterate.ids, values, nullptr};
    auto built = rows::dd_epoch_rows_into(context_, screened(), 0, out_.reported_baseline_m, columns, s_.report_rows);
    if (!built) return from_rows(std::move(built.error()));
    auto residuals = reported_epoch_residuals(*built);
    if (!residuals) return err(ue::SingularGeometry{});
    out_.residuals = std::move(*residuals);
    return std::nullopt;
}

void ArcEpochUpdate::report_on(const IterateScratch& solution) {
    const auto& h = solution.x;
    out_.held_sd_ambiguities_m.emplace(h.begin() + 3, h.end());
    out_.reported_baseline_m = {h[0], h[1], h[2]};
    reported_ = &solution;
}

void ArcEpochUpdate::report_float() {
    out_.held_sd_ambiguities_m.reset();
    out_.reported_baseline_m = state_.baseline_m;
    reported_ = nullptr;
}

void ArcEpochUpdate::release_holds(bool disproved) {
    state_.fixed_cycles.clear();
    state_.fixed_m.clear();
    if (disproved) state_.held_atmosphere = {};
    holds_ = {};
}

}  // namespace

std::expected<EpochUpdate, UpdateError> update_epoch_with_scratch(
    FilterState state, const model::Epoch& epoch, const Vec3& base_position_m, const model::RtkMeasurementModel& model,
    const std::map<AmbiguityId, double>& wavelengths_m, const std::map<AmbiguityId, double>& offsets_m,
    const UpdateOpts& options, RtkFilterScratch& scratch, bool held_before) {
    if (auto e = state::validate_for_update(state)) return std::unexpected(UpdateError::from_state(*e));
    if (auto e = check_options(options)) return std::unexpected(invalid_update_input(*e));
    if (auto e = check_references(state, epoch)) return std::unexpected(std::move(*e));
    const bool propagated_prior = prior_propagated(state, epoch);
    open_ambiguities(state, epoch);
    propagate_baseline_mean(state, epoch, options.dynamics);
    std::vector<std::string> unchecked = uncoupled_ambiguities(state);
    start_in_datum(state, epoch, unchecked, wavelengths_m);
    ArcEpochUpdate update(std::move(state), epoch, base_position_m, model, wavelengths_m, offsets_m, options, scratch,
                          std::move(unchecked));
    update.time_update();
    if (auto e = update.solve_float(propagated_prior)) return std::unexpected(std::move(*e));
    if (auto e = update.screen()) return std::unexpected(std::move(*e));
    update.test_model();
    update.keep_float();
    update.validate_held();
    if (auto e = update.search()) return std::unexpected(std::move(*e));
    update.confirm();
    return update.finish(held_before);
}

}  // namespace veldrian_core::rtk_filter::update
