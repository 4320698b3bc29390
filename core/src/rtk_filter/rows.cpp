/*
 * Builds the double-difference rows of one epoch from base and rover measurements, a baseline and
 * a list of ambiguity columns. The inputs are checked first, then one reference context per
 * constellation is filled, and then each non-reference satellite is differenced against its
 * context into a code row followed by a phase row. Contexts and rows live in the caller's scratch,
 * where use counts rather than vector sizes say what is current. The first failed check ends the
 * build with an error naming the field, constellation or ambiguity at fault.
 */
#include "rtk_filter/rows.hpp"

#include <algorithm>
#include <cmath>

#include "estimation/substrate/frames.hpp"

namespace veldrian_core::rtk_filter::rows {

namespace {

using dd_row_error::InvalidInput;

constexpr double kEarthRotationRadPerS = 7.2921151467e-5;
constexpr double kSpeedOfLightMPerS = 299792458.0;

bool finite3(const Vec3& v) { return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]); }

// The error keeps a view of the name, so pass text that outlives it, such as a string literal.
std::unexpected<DdRowError> invalid(std::string_view field, RtkInputErrorKind kind = RtkInputErrorKind::NotFinite) {
    return std::unexpected(DdRowError{InvalidInput{field, kind}});
}

// A variance must be finite and positive.
std::optional<RtkInputErrorKind> variance_fault(double v) {
    // Infinity would pass the sign test below, so finiteness is tested first and gets its own
    // kind.
    if (!std::isfinite(v)) return RtkInputErrorKind::NotFinite;
    if (!(v > 0.0)) return RtkInputErrorKind::NotPositive;
    return std::nullopt;
}

// Names the first field that is not finite, in a fixed order, so a measurement with several bad
// values reports one of them.
std::optional<std::string_view> sat_meas_fault(const SatMeas& m) {
    if (!std::isfinite(m.base_code_m)) return "rtk.base_code_m";
    if (!std::isfinite(m.base_phase_m)) return "rtk.base_phase_m";
    if (!std::isfinite(m.rover_code_m)) return "rtk.rover_code_m";
    if (!std::isfinite(m.rover_phase_m)) return "rtk.rover_phase_m";
    if (!finite3(m.base_tx_pos)) return "rtk.base_tx_pos";
    if (!finite3(m.rover_tx_pos)) return "rtk.rover_tx_pos";
    if (!finite3(m.pos)) return "rtk.pos";
    return std::nullopt;
}

// A linear search in which the first match wins, so a duplicated id would leave its later column
// untouched.
std::optional<std::size_t> position_of(std::span<const AmbiguityId> ids, const AmbiguityId& id) {
    for (std::size_t i = 0; i < ids.size(); ++i) {
        if (ids[i] == id) return i;
    }
    return std::nullopt;
}

// The checks of one code or phase row, in order.
std::expected<void, DdRowError> check_row(const DdRowScratch& row) {
    for (double v : row.design) {
        if (!std::isfinite(v)) return invalid("rtk.design_row");
    }
    if (!std::isfinite(row.prefit_m)) return invalid("rtk.prefit_residual_m");
    if (!std::isfinite(row.weight)) return invalid("rtk.row_weight");
    // Tested after finiteness, so a weight that underflowed to zero is reported as not positive.
    if (!(row.weight > 0.0)) return invalid("rtk.row_weight", RtkInputErrorKind::NotPositive);
    return {};
}

// Hands out the next recycled row and grows the vector when none is left. Growth can move the
// rows, so a reference from an earlier call must not be used after the next one. The row still
// holds its old contents, and the caller has to overwrite each field.
DdRowScratch& next_row(EpochRowsScratch& scratch) {
    if (scratch.rows_used == scratch.rows.size()) scratch.rows.emplace_back();
    return scratch.rows[scratch.rows_used++];
}

RefCtxScratch* context_of(EpochRowsScratch& scratch, id::GnssSystem system) {
    // Stops at the use count, because later entries are leftovers from earlier epochs and could
    // match the constellation wrongly.
    for (std::size_t i = 0; i < scratch.references_used; ++i) {
        if (scratch.references[i].system == system) return &scratch.references[i];
    }
    return nullptr;
}

std::unexpected<DdRowError> antenna_error(ReceiverAntennaError e) {
    return std::unexpected(DdRowError{dd_row_error::ReceiverAntenna{e}});
}

}  // namespace

std::optional<id::GnssSystem> system_of(std::string_view sat) {
    if (sat.empty()) return std::nullopt;
    return id::system_from_letter(sat.front());
}

// Skips entries of another length and letters without a system, without an error; duplicates stay
// in the output.
std::vector<id::GnssSystem> float_only_set(std::span<const std::string> systems) {
    std::vector<id::GnssSystem> out;
    for (const auto& s : systems) {
        if (s.size() != 1) continue;
        if (auto sys = id::system_from_letter(s[0])) out.push_back(*sys);
    }
    return out;
}

std::string constellation_text(std::string_view sat) {
    // The cast matters where char is signed: a lead byte of a multi-byte character would be
    // negative there and slip past the comparison.
    if (sat.empty() || static_cast<unsigned char>(sat.front()) >= 0x80) return {};
    return std::string(1, sat.front());
}

double geometric_range_m(const Vec3& s, const Vec3& r, bool sagnac) {
    const double dx = s[0] - r[0], dy = s[1] - r[1], dz = s[2] - r[2];
    const double rho = std::sqrt(dx * dx + dy * dy + dz * dz);
    if (!sagnac) return rho;
    // First-order correction for the Earth's rotation during signal travel. With s = (20000000, 0,
    // 0) and r = (0, 6000000, 0) the cross term is 1.2e14 m2, which adds about 29.19 m. Swapping
    // satellite and receiver flips its sign.
    return rho + (s[0] * r[1] - r[0] * s[1]) * kEarthRotationRadPerS / kSpeedOfLightMPerS;
}

namespace {

namespace frames = estimation::substrate::frames;

// max(sin e, 0.05) of the satellite seen from the receiver (0.05 for a NaN
// sine or a satellite at the receiver).
double elevation_sine(const std::optional<frames::SatazelFrame>& frame, const Vec3& rx, const Vec3& sat) {
    // Without a local frame no elevation can be formed, and the satellite is weighted as if at the
    // zenith.
    if (!frame) return 1.0;
    // The floor limits sigma / s to 20 sigma, which keeps the division finite for satellites at or
    // below the horizon.
    double s = 0.05;
    const double dx = sat[0] - rx[0], dy = sat[1] - rx[1], dz = sat[2] - rx[2];
    if (dx * dx + dy * dy + dz * dz > 0.0) {
        const double sin_el = std::sin(frames::satellite_elevation_in(*frame, rx, sat));
        // std::max with a NaN as its first argument returns the NaN, so it is filtered out here
        // and the floor stays.
        if (!std::isnan(sin_el)) s = std::max(sin_el, 0.05);
    }
    return s;
}

// The factor 2 in both formulas adds up two receivers of equal noise, since the result belongs to
// a rover-minus-base difference.
double variance_from_sine(model::StochasticModel stochastic, double s, double sigma) {
    using model::StochasticModel;
    // No receiver sees a satellite at 6 degrees as well as one at the
    // zenith: the multipath and the slant atmosphere of a low path, on its
    // code above all, bias the float's baseline and with it every ambiguity,
    // in directions no fix test can see. Constant weights therefore take
    // the stated sigma as the zenith's and grow as 1 / sin e below it, as
    // the elevation-weighted ones do.
    if (stochastic == StochasticModel::Simple || stochastic == StochasticModel::SimpleElevationWeighted) {
        // With sigma 0.3 and s 0.5, q is 0.6 and the variance 0.72.
        const double q = sigma / s;
        return 2.0 * (q * q);
    }
    // Here a constant part is added to the elevation part: sigma 0.3 and s 0.5 give 2 * (0.09 +
    // 0.36) = 0.90.
    return 2.0 * (sigma * sigma + (sigma * sigma) / (s * s));
}

}  // namespace

// Works out the local frame on each call. The row builder below makes one frame for the base and
// reuses it for the whole epoch.
double single_difference_variance(model::StochasticModel stochastic, const Vec3& rx, const Vec3& sat, double sigma) {
    return variance_from_sine(stochastic, elevation_sine(frames::satazel_frame(rx), rx, sat), sigma);
}

// If either single-difference id departs from its token, both ids go into the result. Satellite
// G05 with id G05~freq1 against reference G12 gives G05~freq1|ref=G12, so a new arc on either side
// yields a new ambiguity. The phase rows look up their columns and held values by this exact text.
void assign_double_difference_ambiguity_id(AmbiguityId& out, std::string_view sat, const AmbiguityId& sd_id,
                                           std::string_view reference_sat, const AmbiguityId& reference_sd_id) {
    if (sd_id.str() == sat && reference_sd_id.str() == reference_sat) {
        out.assign(sat);
        return;
    }
    out.assign(sd_id.str());
    out.push_str("|ref=");
    out.push_str(reference_sd_id.str());
}

DdRowError row_input_error(const validate::FieldError& error) {
    return DdRowError{InvalidInput{error.field_name(), rtk_input_error_kind(error.kind)}};
}

// On success the span has two rows per non-reference satellite, in epoch order. On failure the
// scratch may be partly filled, which does no harm to the next call because both use counts are
// reset before they are read.
std::expected<std::span<const DdRowScratch>, DdRowError> dd_epoch_rows_into(const RowContext& ctx, const Epoch& epoch,
                                                                            std::size_t epoch_index,
                                                                            const Vec3& baseline,
                                                                            const AmbiguityColumns& columns,
                                                                            EpochRowsScratch& scratch) {
    const auto& model = ctx.model;
    const Vec3& base = ctx.base;
    // The inputs, in order.
    if (!finite3(base)) return invalid("rtk.base_pos");
    if (!finite3(baseline)) return invalid("rtk.baseline_m");
    if (!std::isfinite(model.code_sigma_m)) return invalid("rtk.code_sigma_m");
    if (!(model.code_sigma_m > 0.0)) return invalid("rtk.code_sigma_m", RtkInputErrorKind::NotPositive);
    if (!std::isfinite(model.phase_sigma_m)) return invalid("rtk.phase_sigma_m");
    if (!(model.phase_sigma_m > 0.0)) return invalid("rtk.phase_sigma_m", RtkInputErrorKind::NotPositive);
    if (ctx.receiver_antenna) {
        if (!finite3(ctx.receiver_antenna->first.pco_neu_m)) return invalid("rtk.receiver_antenna.base.pco_neu_m");
        if (!finite3(ctx.receiver_antenna->second.pco_neu_m)) return invalid("rtk.receiver_antenna.rover.pco_neu_m");
    }
    // Both lists are checked before any context or row is made, so a bad value is reported even in
    // a reference that is skipped or replaced later.
    for (const auto* list : {&epoch.references, &epoch.nonref}) {
        for (const auto& m : *list) {
            if (auto field = sat_meas_fault(m)) return invalid(*field);
        }
    }
    const Vec3 rover{base[0] + baseline[0], base[1] + baseline[1], base[2] + baseline[2]};
    // Two finite vectors can still overflow when added, hence a check of the sum.
    if (!finite3(rover)) return invalid("rtk.rover_pos");

    // Elevations are seen from the base; the fix validation reads them
    // whatever the weighting.
    const std::optional<frames::SatazelFrame> frame = frames::satazel_frame(base);

    // One reference context per constellation; a later reference of the
    // same constellation replaces an earlier one.
    scratch.references_used = 0;
    for (const auto& ref : epoch.references) {
        const auto system = system_of(ref.sat);
        // A reference with an unknown constellation is passed over, whereas a non-reference
        // satellite in the same position fails the build below.
        if (!system) continue;
        // Reusing the slot keeps one context per constellation. Each field is assigned again
        // below, so nothing of the replaced reference or of an earlier epoch remains.
        RefCtxScratch* slot = context_of(scratch, *system);
        if (!slot) {
            if (scratch.references_used == scratch.references.size()) scratch.references.emplace_back();
            slot = &scratch.references[scratch.references_used++];
        }
        RefCtxScratch& r = *slot;
        r.system = *system;
        r.token.assign(ref.sat);
        r.sd_ambiguity_id.assign(ref.sd_ambiguity_id.str());
        r.pos = ref.pos;
        // Single differences are rover minus base here and in the rows; the signs of residuals and
        // design depend on both using the same order.
        r.sd_code_m = ref.rover_code_m - ref.base_code_m;
        r.sd_phase_m = ref.rover_phase_m - ref.base_phase_m;
        // Each receiver has its own transmit position for the satellite, so the two ranges use
        // different satellite coordinates.
        r.sd_range_m = geometric_range_m(ref.rover_tx_pos, rover, model.sagnac) -
                       geometric_range_m(ref.base_tx_pos, base, model.sagnac);
        const Vec3 d{rover[0] - ref.rover_tx_pos[0], rover[1] - ref.rover_tx_pos[1], rover[2] - ref.rover_tx_pos[2]};
        const double inv = 1.0 / std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        // Pointing from satellite to rover makes this the derivative of the rover range by the
        // baseline. A satellite exactly at the rover gives NaN here, which the design check of a
        // row using it catches.
        r.unit = {d[0] * inv, d[1] * inv, d[2] * inv};
        // One elevation serves both variances.
        const double ref_sine = elevation_sine(frame, base, ref.pos);
        r.elevation_sine = ref_sine;
        r.code_variance_m2 = variance_from_sine(model.stochastic, ref_sine, model.code_sigma_m);
        // Tested before the exclusion factor is applied, so the check judges the model's own
        // variance.
        if (auto k = variance_fault(r.code_variance_m2)) return invalid("rtk.code_variance_m2", *k);
        // A reference code the screen left out leaves its constellation's
        // code rows a common unknown offset: a variance that large removes
        // exactly that one degree of freedom from their block.
        r.code_excluded = ref.code_excluded;
        if (ref.code_excluded) r.code_variance_m2 *= kExcludedVarianceFactor;
        r.phase_variance_m2 = variance_from_sine(model.stochastic, ref_sine, model.phase_sigma_m);
        if (auto k = variance_fault(r.phase_variance_m2)) return invalid("rtk.phase_variance_m2", *k);
        r.phase_excluded = ref.phase_excluded;
        if (ref.phase_excluded) r.phase_variance_m2 *= kExcludedVarianceFactor;
    }

    // Three baseline components come first, then one entry per ambiguity column; hence the offset
    // 3 in the phase design below.
    const std::size_t width = 3 + columns.ids.size();
    const bool sd_form = columns.form == ColumnForm::SingleDifference;
    // The single-difference form takes the inverse of the summed variance, the other two forms its
    // square root, the inverse sigma. Variances 3 and 1 give a weight of 0.25 in the first case
    // and 0.5 in the others, so the two are not interchangeable.
    const auto weight_of = [sd_form](double v, double v_ref) {
        return sd_form ? 1.0 / (v + v_ref) : 1.0 / std::sqrt(v + v_ref);
    };
    scratch.rows_used = 0;
    for (const auto& sat : epoch.nonref) {
        const auto system = system_of(sat.sat);
        // The pointer stays valid through the loop because no context is added from here on.
        const RefCtxScratch* ref = system ? context_of(scratch, *system) : nullptr;
        if (!ref) {
            return std::unexpected(DdRowError{dd_row_error::MissingSystemReference{constellation_text(sat.sat)}});
        }
        const double sine = elevation_sine(frame, base, sat.pos);
        // Both variances are computed and checked even for an excluded observation, because
        // exclusion enlarges them later rather than dropping the row.
        const double v_c = variance_from_sine(model.stochastic, sine, model.code_sigma_m);
        if (auto k = variance_fault(v_c)) return invalid("rtk.code_variance_m2", *k);
        const double v_p = variance_from_sine(model.stochastic, sine, model.phase_sigma_m);
        if (auto k = variance_fault(v_p)) return invalid("rtk.phase_variance_m2", *k);
        const double rho_r = geometric_range_m(sat.rover_tx_pos, rover, model.sagnac);
        const double rho_b = geometric_range_m(sat.base_tx_pos, base, model.sagnac);
        double antenna_term = 0.0;
        // The four corrections are combined with the same signs as the ranges: rover minus base,
        // satellite minus reference. Without calibrations the term stays zero.
        if (ctx.receiver_antenna) {
            const auto& [base_cal, rover_cal] = *ctx.receiver_antenna;
            auto& as = scratch.antenna;
            auto sat_rover = antenna::receiver_antenna_correction(sat.pos, rover, rover_cal, as);
            if (!sat_rover) return antenna_error(sat_rover.error());
            auto sat_base = antenna::receiver_antenna_correction(sat.pos, base, base_cal, as);
            if (!sat_base) return antenna_error(sat_base.error());
            auto ref_rover = antenna::receiver_antenna_correction(ref->pos, rover, rover_cal, as);
            if (!ref_rover) return antenna_error(ref_rover.error());
            auto ref_base = antenna::receiver_antenna_correction(ref->pos, base, base_cal, as);
            if (!ref_base) return antenna_error(ref_base.error());
            antenna_term = ((*sat_rover - *sat_base) - *ref_rover) + *ref_base;
        }
        // One modelled value serves code and phase, since geometry and antenna term are the same
        // for both rows here.
        const double modelled = ((rho_r - rho_b) - ref->sd_range_m) - antenna_term;
        const Vec3 d{rover[0] - sat.rover_tx_pos[0], rover[1] - sat.rover_tx_pos[1], rover[2] - sat.rover_tx_pos[2]};
        const double inv = 1.0 / std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);

        const auto fill_common = [&](DdRowScratch& row, bool phase) {
            row.satellite_id.assign(sat.sat);
            row.reference_satellite_id.assign(ref->token);
            assign_double_difference_ambiguity_id(row.ambiguity_id, sat.sat, sat.sd_ambiguity_id, ref->token,
                                                  ref->sd_ambiguity_id);
            row.sd_ambiguity_id.assign(sat.sd_ambiguity_id.str());
            // Clears the whole row, since a recycled one may have another width or old ambiguity
            // entries. A code row keeps zeros in that part.
            row.design.assign(width, 0.0);
            for (std::size_t k = 0; k < 3; ++k) {
                row.line_of_sight[k] = d[k] * inv;
                // A baseline shift changes the double-differenced range by the difference of the
                // two unit vectors, so these three entries are its partial derivatives.
                row.design[k] = row.line_of_sight[k] - ref->unit[k];
            }
            row.reference_line_of_sight = ref->unit;
            row.epoch_index = epoch_index;
            row.elevation_sine = sine;
            row.reference_elevation_sine = ref->elevation_sine;
            row.phase = phase;
        };

        // The code row is completed before the phase row is requested, because that request may
        // move the vector and leave this reference dangling.
        DdRowScratch& code = next_row(scratch);
        fill_common(code, false);
        // Observed minus modelled: single differences of 12.0 m and 5.0 m with a modelled 6.4 m
        // leave a residual of 0.6 m.
        code.prefit_m = ((sat.rover_code_m - sat.base_code_m) - ref->sd_code_m) - modelled;
        code.excluded = sat.code_excluded;
        code.reference_excluded = ref->code_excluded;
        code.variance_m2 = sat.code_excluded ? v_c * kExcludedVarianceFactor : v_c;
        code.reference_variance_m2 = ref->code_variance_m2;
        // Uses the enlarged variances, so exclusion of either the satellite or its reference
        // lowers the weight while the row count stays the same.
        code.weight = weight_of(code.variance_m2, ref->code_variance_m2);
        if (auto ok = check_row(code); !ok) return std::unexpected(ok.error());

        DdRowScratch& phase = next_row(scratch);
        fill_common(phase, true);
        // Code and phase carry separate exclusion flags, so a satellite can lose one and keep the
        // other at full weight.
        phase.excluded = sat.phase_excluded;
        phase.reference_excluded = ref->phase_excluded;
        phase.variance_m2 = sat.phase_excluded ? v_p * kExcludedVarianceFactor : v_p;
        phase.reference_variance_m2 = ref->phase_variance_m2;
        phase.weight = weight_of(phase.variance_m2, ref->phase_variance_m2);
        const auto missing = [&] {
            return std::unexpected(DdRowError{dd_row_error::MissingAmbiguityColumn{phase.ambiguity_id}});
        };
        // An empty list fails wherever a position is needed; a held id of the
        // fixed form needs none, so a fully fixed re-solve builds its rows.
        double ambiguity_m = 0.0;
        switch (columns.form) {
            case ColumnForm::SingleDifference: {
                const auto i = position_of(columns.ids, sat.sd_ambiguity_id);
                const auto j = position_of(columns.ids, ref->sd_ambiguity_id);
                // Both the satellite and its reference need a column here, as the double
                // difference is formed from two state entries.
                if (!i || !j) return missing();
                phase.design[3 + *i] = 1.0;
                phase.design[3 + *j] = -1.0;
                // The design entries +1 and -1 mirror this subtraction: values of 7.5 m and 2.0 m
                // give an ambiguity of 5.5 m.
                ambiguity_m = columns.values[*i] - columns.values[*j];
                break;
            }
            case ColumnForm::DoubleDifference: {
                const auto i = position_of(columns.ids, phase.ambiguity_id);
                if (!i) return missing();
                phase.design[3 + *i] = 1.0;
                ambiguity_m = columns.values[*i];
                break;
            }
            case ColumnForm::Fixed: {
                if (columns.held) {
                    if (auto it = columns.held->find(phase.ambiguity_id); it != columns.held->end()) {
                        // A held ambiguity enters through the residual alone. Its design part
                        // stays zero, so the solver cannot move it.
                        ambiguity_m = it->second;
                        break;
                    }
                }
                // Ids that are not held fall through to an ordinary column, which allows a mix of
                // fixed and free ambiguities in one epoch.
                const auto i = position_of(columns.ids, phase.ambiguity_id);
                if (!i) return missing();
                phase.design[3 + *i] = 1.0;
                ambiguity_m = columns.values[*i];
                break;
            }
        }
        // Phase differs from code by the ambiguity in metres, subtracted together with the
        // modelled range, so the residual is relative to the current column or held value.
        phase.prefit_m = ((sat.rover_phase_m - sat.base_phase_m) - ref->sd_phase_m) - (modelled + ambiguity_m);
        if (auto ok = check_row(phase); !ok) return std::unexpected(ok.error());
    }
    // The length is the use count, not the vector's size, which may include rows left from a
    // larger epoch. With no non-reference satellites the span is empty and the call still
    // succeeds.
    return std::span<const DdRowScratch>(scratch.rows.data(), scratch.rows_used);
}

}  // namespace veldrian_core::rtk_filter::rows
