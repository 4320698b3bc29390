#include <array>
#include <span>

#include "astro/ndm/covariance_block.hpp"
#include "astro/omm/omm.hpp"
#include "validate/numbers.hpp"

namespace veldrian_core::astro::omm {

namespace {

using format::kvn::FieldMap;

template <class T>
std::expected<std::optional<T>, OmmError> opt_int(std::optional<std::string_view> value, const char* keyword) {
    if (!value) return std::optional<T>();
    auto read = validate::strict_int<T>(*value, keyword);
    if (!read) return std::unexpected(map_omm_field_error(read.error()));
    return std::optional<T>(*read);
}

std::expected<std::optional<std::string>, OmmError> text_of(const FieldMap& entries, const char* keyword) {
    return xml_text(entries.get(keyword), keyword);
}

bool has_any_key(const FieldMap& entries, std::span<const std::string_view> keys) {
    for (const auto& [k, v] : entries.entries) {
        for (const auto key : keys) {
            if (k == key) return true;
        }
    }
    return false;
}

constexpr std::array<std::string_view, 5> kSpacecraftKeys = {"MASS", "SOLAR_RAD_AREA", "SOLAR_RAD_COEFF", "DRAG_AREA",
                                                             "DRAG_COEFF"};

bool has_covariance_key(const FieldMap& entries) {
    for (const auto& [k, v] : entries.entries) {
        if (k == "COV_REF_FRAME") return true;
        if (k.size() >= 4 && k[0] == 'C' && ndm::covariance_block::covariance6_unit(k)) return true;
    }
    return false;
}

#define OMM_TRY(target, expr)                                              \
    auto target##_result = (expr);                                         \
    if (!target##_result) return std::unexpected(std::move(target##_result.error())); \
    auto target = std::move(*target##_result)

}  // namespace

std::expected<std::optional<double>, OmmError> opt_num(std::optional<std::string_view> value, const char* keyword) {
    if (!value) return std::optional<double>();
    auto read = validate::strict_f64(*value, keyword);
    if (!read) return std::unexpected(map_omm_field_error(read.error()));
    return std::optional<double>(*read);
}

std::expected<double, OmmError> req_num(std::optional<std::string_view> value, const char* keyword) {
    if (!value) return std::unexpected(OmmError::missing_field(keyword));
    auto read = validate::strict_f64(*value, keyword);
    if (!read) return std::unexpected(map_omm_field_error(read.error()));
    return *read;
}

std::expected<OmmHeader, OmmError> parse_header(const FieldMap& entries) {
    OmmHeader h;
    OMM_TRY(vers, text_of(entries, "CCSDS_OMM_VERS"));
    OMM_TRY(classification, text_of(entries, "CLASSIFICATION"));
    OMM_TRY(creation_date, text_of(entries, "CREATION_DATE"));
    OMM_TRY(originator, text_of(entries, "ORIGINATOR"));
    OMM_TRY(message_id, text_of(entries, "MESSAGE_ID"));
    h.ccsds_omm_vers = std::move(vers);
    h.classification = std::move(classification);
    h.creation_date = std::move(creation_date);
    h.originator = std::move(originator);
    h.message_id = std::move(message_id);
    return h;
}

std::expected<OmmMetadata, OmmError> parse_metadata(const FieldMap& entries, std::optional<std::string> time_system) {
    OmmMetadata m;
    OMM_TRY(object_name, text_of(entries, "OBJECT_NAME"));
    OMM_TRY(object_id, text_of(entries, "OBJECT_ID"));
    OMM_TRY(center_name, text_of(entries, "CENTER_NAME"));
    OMM_TRY(ref_frame, text_of(entries, "REF_FRAME"));
    OMM_TRY(ref_frame_epoch, text_of(entries, "REF_FRAME_EPOCH"));
    OMM_TRY(theory, text_of(entries, "MEAN_ELEMENT_THEORY"));
    m.object_name = std::move(object_name);
    m.object_id = std::move(object_id);
    m.center_name = std::move(center_name);
    m.ref_frame = std::move(ref_frame);
    m.ref_frame_epoch = std::move(ref_frame_epoch);
    m.time_system = std::move(time_system);
    m.mean_element_theory = std::move(theory);
    return m;
}

std::expected<Omm, OmmError> Omm::from_fields(OmmFields fields) {
    const FieldMap& entries = fields.fields;
    // 1. A keyword given two different texts.
    if (auto conflict = entries.first_conflict(format::kvn::every_key)) {
        return std::unexpected(OmmError::duplicate_field(std::move(conflict->key), std::move(conflict->first_value),
                                                         std::move(conflict->conflicting_value)));
    }
    // 2. Comments, block by block.
    for (const auto* list : {&fields.comments.header, &fields.comments.metadata, &fields.comments.mean_elements,
                             &fields.comments.tle_parameters, &fields.comments.user_defined,
                             &fields.spacecraft_comments, &fields.covariance_comments}) {
        if (auto ok = validate_texts(*list); !ok) return std::unexpected(std::move(ok.error()));
    }
    // 3. User-defined names and values.
    for (const auto& [name, value] : fields.user_defined) {
        if (auto ok = xml_text_value(name, "USER_DEFINED"); !ok) return std::unexpected(std::move(ok.error()));
        if (auto ok = xml_text_value(value, "USER_DEFINED"); !ok) return std::unexpected(std::move(ok.error()));
    }
    // 4, 5. The time system chooses which second labels the epoch may carry.
    OMM_TRY(time_system, text_of(entries, "TIME_SYSTEM"));
    const auto policy =
        omm_civil_second_policy(time_system ? std::optional<std::string_view>(*time_system) : std::nullopt);
    const auto epoch_value = entries.get("EPOCH");
    if (!epoch_value) return std::unexpected(OmmError::missing_field("EPOCH"));
    OMM_TRY(epoch, OmmEpoch::parse(*epoch_value, policy));
    // 6, 7.
    OMM_TRY(header, parse_header(entries));
    OMM_TRY(metadata, parse_metadata(entries, std::move(time_system)));

    Omm omm;
    // 8. Mean elements.
    OMM_TRY(mean_motion, opt_num(entries.get("MEAN_MOTION"), "MEAN_MOTION"));
    OMM_TRY(semi_major_axis, opt_num(entries.get("SEMI_MAJOR_AXIS"), "SEMI_MAJOR_AXIS"));
    if (!mean_motion && !semi_major_axis) {
        return std::unexpected(OmmError::missing_field("SEMI_MAJOR_AXIS or MEAN_MOTION"));
    }
    OMM_TRY(eccentricity, req_num(entries.get("ECCENTRICITY"), "ECCENTRICITY"));
    OMM_TRY(inclination, req_num(entries.get("INCLINATION"), "INCLINATION"));
    OMM_TRY(raan, req_num(entries.get("RA_OF_ASC_NODE"), "RA_OF_ASC_NODE"));
    OMM_TRY(argp, req_num(entries.get("ARG_OF_PERICENTER"), "ARG_OF_PERICENTER"));
    OMM_TRY(mean_anomaly, req_num(entries.get("MEAN_ANOMALY"), "MEAN_ANOMALY"));
    OMM_TRY(gm, opt_num(entries.get("GM"), "GM"));
    // 9. TLE parameters.
    OMM_TRY(ephemeris_type, opt_int<std::int32_t>(entries.get("EPHEMERIS_TYPE"), "EPHEMERIS_TYPE"));
    OMM_TRY(classification_type, text_of(entries, "CLASSIFICATION_TYPE"));
    OMM_TRY(norad, opt_int<std::uint32_t>(entries.get("NORAD_CAT_ID"), "NORAD_CAT_ID"));
    OMM_TRY(element_set_no, opt_int<std::int32_t>(entries.get("ELEMENT_SET_NO"), "ELEMENT_SET_NO"));
    OMM_TRY(rev_at_epoch, opt_int<std::int64_t>(entries.get("REV_AT_EPOCH"), "REV_AT_EPOCH"));
    OMM_TRY(bstar, opt_num(entries.get("BSTAR"), "BSTAR"));
    OMM_TRY(bterm, opt_num(entries.get("BTERM"), "BTERM"));
    OMM_TRY(ndot, opt_num(entries.get("MEAN_MOTION_DOT"), "MEAN_MOTION_DOT"));
    OMM_TRY(nddot, opt_num(entries.get("MEAN_MOTION_DDOT"), "MEAN_MOTION_DDOT"));
    OMM_TRY(agom, opt_num(entries.get("AGOM"), "AGOM"));
    // 10. Spacecraft: present when the block was seen or any of its keywords
    // was given, even empty.
    if (fields.spacecraft_seen || has_any_key(entries, kSpacecraftKeys)) {
        OmmSpacecraft sc;
        OMM_TRY(mass, opt_num(entries.get("MASS"), "MASS"));
        OMM_TRY(srp_area, opt_num(entries.get("SOLAR_RAD_AREA"), "SOLAR_RAD_AREA"));
        OMM_TRY(srp_coeff, opt_num(entries.get("SOLAR_RAD_COEFF"), "SOLAR_RAD_COEFF"));
        OMM_TRY(drag_area, opt_num(entries.get("DRAG_AREA"), "DRAG_AREA"));
        OMM_TRY(drag_coeff, opt_num(entries.get("DRAG_COEFF"), "DRAG_COEFF"));
        sc.comments = std::move(fields.spacecraft_comments);
        sc.mass_kg = mass;
        sc.solar_rad_area_m2 = srp_area;
        sc.solar_rad_coeff = srp_coeff;
        sc.drag_area_m2 = drag_area;
        sc.drag_coeff = drag_coeff;
        omm.spacecraft = std::move(sc);
    }
    // 11. Covariance: all 21 values once the block exists.
    if (fields.covariance_seen || has_covariance_key(entries)) {
        OmmCovariance cov;
        for (std::size_t k = 0; k < ndm::covariance_block::kCovariance6Keywords.size(); ++k) {
            const std::string_view key = ndm::covariance_block::kCovariance6Keywords[k];
            // The keyword table holds literals, so their data name the field.
            OMM_TRY(v, req_num(entries.get(key), key.data()));
            cov.lower_triangle[k] = v;
        }
        OMM_TRY(frame, text_of(entries, "COV_REF_FRAME"));
        cov.cov_ref_frame = std::move(frame);
        cov.comments = std::move(fields.covariance_comments);
        omm.covariance = std::move(cov);
    }

    // 12. Assembly.
    omm.ccsds_omm_vers = std::move(header.ccsds_omm_vers);
    omm.classification = std::move(header.classification);
    omm.creation_date = std::move(header.creation_date);
    omm.originator = std::move(header.originator);
    omm.message_id = std::move(header.message_id);
    omm.object_name = std::move(metadata.object_name);
    omm.object_id = std::move(metadata.object_id);
    omm.center_name = std::move(metadata.center_name);
    omm.ref_frame = std::move(metadata.ref_frame);
    omm.ref_frame_epoch = std::move(metadata.ref_frame_epoch);
    omm.time_system = std::move(metadata.time_system);
    omm.mean_element_theory = std::move(metadata.mean_element_theory);
    omm.epoch = epoch;
    omm.semi_major_axis_km = semi_major_axis;
    omm.mean_motion = mean_motion;
    omm.eccentricity = eccentricity;
    omm.inclination_deg = inclination;
    omm.ra_of_asc_node_deg = raan;
    omm.arg_of_pericenter_deg = argp;
    omm.mean_anomaly_deg = mean_anomaly;
    omm.gm_km3_s2 = gm;
    omm.ephemeris_type = ephemeris_type;
    omm.classification_type = std::move(classification_type);
    omm.norad_cat_id = norad;
    omm.element_set_no = element_set_no;
    omm.rev_at_epoch = rev_at_epoch;
    omm.bstar = bstar;
    omm.bterm_m2_kg = bterm;
    omm.mean_motion_dot = ndot;
    omm.mean_motion_ddot = nddot;
    omm.agom_m2_kg = agom;
    omm.user_defined.reserve(fields.user_defined.size());
    for (auto& [name, value] : fields.user_defined) {
        omm.user_defined.push_back(OmmUserDefined{std::move(name), std::move(value)});
    }
    omm.comments = std::move(fields.comments);
    return omm;
}

}  // namespace veldrian_core::astro::omm
