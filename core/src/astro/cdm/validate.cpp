/*
 * Refuses a message that holds a NaN or an infinity, naming the first one found. validate_cdm runs
 * through the message's own optional numbers, then passes object1 and object2 to validate_object,
 * which takes the state, the covariance rows and a table of optional parameters in turn. Both
 * return at the first fault, so the order of the checks and of the table rows decides which field
 * the caller sees.
 */
#include "astro/cdm/validate.hpp"

#include <cmath>
#include <optional>
#include <span>

namespace veldrian_core::astro::cdm {
namespace {

using Result = std::expected<void, CdmError>;

Result non_finite(const char* field) {
    return std::unexpected(CdmError::invalid_field(field, CdmInputErrorKind::NonFinite));
}

// An empty span counts as finite, since the loop finds nothing to refuse.
bool all_finite(std::span<const double> values) {
    for (const double v : values) {
        if (!std::isfinite(v)) return false;
    }
    return true;
}

template <std::size_t N>
bool row_finite(const std::optional<std::array<double, N>>& row) {
    return !row || all_finite(*row);
}

bool finite(const std::optional<double>& value) { return !value || std::isfinite(*value); }

}  // namespace

Result validate_object(const CdmObject& o) {
    // Position and velocity share one name, so the error does not tell which of the six numbers
    // failed.
    if (!all_finite(o.position_km) || !all_finite(o.velocity_km_s)) return non_finite("state");
    if (!all_finite(o.covariance_rtn)) return non_finite("covariance_rtn");
    if (!row_finite(o.velocity_covariance_rtn)) return non_finite("velocity_covariance_rtn");
    if (!row_finite(o.drag_covariance_rtn)) return non_finite("drag_covariance_rtn");
    if (!row_finite(o.srp_covariance_rtn)) return non_finite("srp_covariance_rtn");
    if (!row_finite(o.thrust_covariance_rtn)) return non_finite("thrust_covariance_rtn");
    const CdmOdParameters& od = o.od_parameters;
    const CdmAdditionalParameters& ap = o.additional_parameters;
    // The table holds pointers into `o`, so no number is copied and the table must not outlive the
    // call. An optional number added to the model needs a row here, or it passes unchecked.
    const std::pair<const char*, const std::optional<double>*> numbers[] = {
        {"RECOMMENDED_OD_SPAN", &od.recommended_od_span_d},
        {"ACTUAL_OD_SPAN", &od.actual_od_span_d},
        {"RESIDUALS_ACCEPTED", &od.residuals_accepted_pct},
        {"WEIGHTED_RMS", &od.weighted_rms},
        {"AREA_PC", &ap.area_pc_m2},
        {"AREA_DRG", &ap.area_drg_m2},
        {"AREA_SRP", &ap.area_srp_m2},
        {"MASS", &ap.mass_kg},
        {"CD_AREA_OVER_MASS", &ap.cd_area_over_mass_m2_kg},
        {"CR_AREA_OVER_MASS", &ap.cr_area_over_mass_m2_kg},
        {"THRUST_ACCELERATION", &ap.thrust_acceleration_m_s2},
        {"SEDR", &ap.sedr_w_kg}};
    for (const auto& [field, value] : numbers) {
        if (!finite(*value)) return non_finite(field);
    }
    return {};
}

Result validate_cdm(const Cdm& cdm) {
    const std::pair<const char*, const std::optional<double>*> numbers[] = {
        {"MISS_DISTANCE", &cdm.miss_distance_m},
        {"RELATIVE_SPEED", &cdm.relative_speed_m_s},
        {"RELATIVE_POSITION_R", &cdm.relative_position_rtn_m[0]},
        {"RELATIVE_POSITION_T", &cdm.relative_position_rtn_m[1]},
        {"RELATIVE_POSITION_N", &cdm.relative_position_rtn_m[2]},
        {"RELATIVE_VELOCITY_R", &cdm.relative_velocity_rtn_m_s[0]},
        {"RELATIVE_VELOCITY_T", &cdm.relative_velocity_rtn_m_s[1]},
        {"RELATIVE_VELOCITY_N", &cdm.relative_velocity_rtn_m_s[2]},
        {"SCREEN_VOLUME_X", &cdm.screen_volume_m[0]},
        {"SCREEN_VOLUME_Y", &cdm.screen_volume_m[1]},
        {"SCREEN_VOLUME_Z", &cdm.screen_volume_m[2]},
        {"COLLISION_PROBABILITY", &cdm.collision_probability},
        {"HBR", &cdm.hard_body_radius_m}};
    for (const auto& [field, value] : numbers) {
        if (!finite(*value)) return non_finite(field);
    }
    // The objects come after the table, so with a NaN in both MISS_DISTANCE and object1's position
    // the error names MISS_DISTANCE.
    if (auto ok = validate_object(cdm.object1); !ok) return ok;
    return validate_object(cdm.object2);
}

}  // namespace veldrian_core::astro::cdm
