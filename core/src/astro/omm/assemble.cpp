/*
 * Builds an Omm record from keyword values, refusing at the first fault met. One template,
 * assemble, does the work for two sources: TextValues over a FieldMap of texts, and a JsonRecord,
 * each answering the same calls for texts, numbers, integers, conflicts and block keywords. Its
 * steps run in a fixed order, which decides the error a caller sees when the input has several
 * faults. Results wait in locals until the closing step moves them into the record, except the
 * spacecraft and covariance blocks, which are stored as soon as each has been read.
 */
#include <array>
#include <span>
#include <type_traits>

#include "astro/ndm/covariance_block.hpp"
#include "astro/ndm/keyword_types.hpp"
#include "astro/omm/json_record.hpp"
#include "astro/omm/keywords.hpp"
#include "astro/omm/omm.hpp"
#include "validate/numbers.hpp"

namespace veldrian_core::astro::omm {

namespace {

using format::kvn::FieldMap;

// Each result (and the large error it may hold) lives only in its own
// block, so the dozens of steps share one stack slot rather than each
// keeping its own for the whole assembly.
#define OMM_TRY(target, expr)                                                             \
    typename std::remove_cvref_t<decltype(expr)>::value_type target;                      \
    {                                                                                     \
        auto target##_result = (expr);                                                    \
        if (!target##_result) return std::unexpected(std::move(target##_result.error())); \
        target = std::move(*target##_result);                                             \
    }

// Turns an optional read into a mandatory one. A failed read keeps its own error, so a malformed
// number is not reported as missing; the missing-field error is for a read that succeeded and
// found nothing.
std::expected<double, OmmError> required(std::expected<std::optional<double>, OmmError> read, const char* keyword) {
    if (!read) return std::unexpected(std::move(read.error()));
    if (!*read) return std::unexpected(OmmError::missing_field(keyword));
    return **read;
}

// The catalogue values of a text reader.
class TextValues {
public:
    // Keeps a reference and copies nothing, so the map must outlive this object. assemble moves
    // from other members of its fields argument but leaves the map itself alone, since views from
    // get may still be in use.
    explicit TextValues(const FieldMap& map) : map_(map) {}

    std::optional<format::kvn::KeyConflict> first_conflict() const {
        return map_.first_conflict(format::kvn::every_key);
    }
    std::optional<std::string_view> get(OmmKey key) const { return map_.get(key.name); }
    // Has three outcomes: absent gives an empty optional, readable gives the number, unreadable
    // gives an error. key.name.data() is passed on as a C string, so key names must be
    // null-terminated, as literals are.
    std::expected<std::optional<double>, OmmError> number(OmmKey key) const {
        return opt_num(map_.get(key.name), key.name.data());
    }
    // Separates absent from malformed in the same way as number, with T as the type the text must
    // convert to.
    template <class T>
    std::expected<std::optional<T>, OmmError> integer(OmmKey key) const {
        const auto value = map_.get(key.name);
        if (!value) return std::optional<T>();
        auto read = validate::strict_int<T>(*value, key.name.data());
        if (!read) return std::unexpected(map_omm_field_error(read.error()));
        return std::optional<T>(*read);
    }
    // The comparison is exact and the value is ignored: an entry under one of the five names
    // counts whatever its text.
    bool has_spacecraft_key() const {
        for (const auto& [k, v] : map_.entries) {
            for (const auto key : kSpacecraftKeys) {
                if (k == key) return true;
            }
        }
        return false;
    }
    bool has_covariance_key() const {
        for (const auto& [k, v] : map_.entries) {
            // The frame alone is enough to call for a covariance, after which assemble demands all
            // 21 numbers. A frame given without them is therefore refused as a missing field.
            if (k == "COV_REF_FRAME") return true;
            // Length and first letter are cheap tests ahead of the unit lookup. No covariance name
            // is shorter than the four characters of CX_X; CREATION_DATE passes both tests and is
            // left to the lookup to settle.
            if (k.size() >= 4 && k[0] == 'C' && ndm::covariance_block::covariance6_unit(k)) return true;
        }
        return false;
    }

private:
    static constexpr std::array<std::string_view, 5> kSpacecraftKeys = {"MASS", "SOLAR_RAD_AREA", "SOLAR_RAD_COEFF",
                                                                        "DRAG_AREA", "DRAG_COEFF"};
    const FieldMap& map_;
};

// Each text is read into a local before h is filled, so the first refused keyword ends the call,
// in the order of the reads. None of the five goes through required.
template <class Values>
std::expected<OmmHeader, OmmError> header_of(const Values& entries) {
    OmmHeader h;
    // OMM_TRY expands to a declaration followed by a block, so vers stays visible after it. For
    // the same reason the macro cannot be the body of an if without braces.
    OMM_TRY(vers, xml_text(entries.get(omm_key("CCSDS_OMM_VERS")), "CCSDS_OMM_VERS"));
    OMM_TRY(classification, xml_text(entries.get(omm_key("CLASSIFICATION")), "CLASSIFICATION"));
    OMM_TRY(creation_date, xml_text(entries.get(omm_key("CREATION_DATE")), "CREATION_DATE"));
    OMM_TRY(originator, xml_text(entries.get(omm_key("ORIGINATOR")), "ORIGINATOR"));
    OMM_TRY(message_id, xml_text(entries.get(omm_key("MESSAGE_ID")), "MESSAGE_ID"));
    h.ccsds_omm_vers = std::move(vers);
    h.classification = std::move(classification);
    h.creation_date = std::move(creation_date);
    h.originator = std::move(originator);
    h.message_id = std::move(message_id);
    return h;
}

// time_system arrives already checked, because assemble needs it earlier to choose the epoch
// policy. The other six texts are read in turn, and the first refusal is returned.
template <class Values>
std::expected<OmmMetadata, OmmError> metadata_of(const Values& entries, std::optional<std::string> time_system) {
    OmmMetadata m;
    OMM_TRY(object_name, xml_text(entries.get(omm_key("OBJECT_NAME")), "OBJECT_NAME"));
    OMM_TRY(object_id, xml_text(entries.get(omm_key("OBJECT_ID")), "OBJECT_ID"));
    OMM_TRY(center_name, xml_text(entries.get(omm_key("CENTER_NAME")), "CENTER_NAME"));
    OMM_TRY(ref_frame, xml_text(entries.get(omm_key("REF_FRAME")), "REF_FRAME"));
    OMM_TRY(ref_frame_epoch, xml_text(entries.get(omm_key("REF_FRAME_EPOCH")), "REF_FRAME_EPOCH"));
    OMM_TRY(theory, xml_text(entries.get(omm_key("MEAN_ELEMENT_THEORY")), "MEAN_ELEMENT_THEORY"));
    m.object_name = std::move(object_name);
    m.object_id = std::move(object_id);
    m.center_name = std::move(center_name);
    m.ref_frame = std::move(ref_frame);
    m.ref_frame_epoch = std::move(ref_frame_epoch);
    m.time_system = std::move(time_system);
    m.mean_element_theory = std::move(theory);
    return m;
}

}  // namespace

// An absent value is a success that holds nothing, while a present one must pass strict_f64.
// required relies on this difference to tell a missing field from a bad one.
std::expected<std::optional<double>, OmmError> opt_num(std::optional<std::string_view> value, const char* keyword) {
    if (!value) return std::optional<double>();
    auto read = validate::strict_f64(*value, keyword);
    if (!read) return std::unexpected(map_omm_field_error(read.error()));
    return std::optional<double>(*read);
}

std::expected<double, OmmError> req_num(std::optional<std::string_view> value, const char* keyword) {
    return required(opt_num(value, keyword), keyword);
}

std::expected<OmmHeader, OmmError> parse_header(const FieldMap& entries) { return header_of(TextValues(entries)); }

std::expected<OmmMetadata, OmmError> parse_metadata(const FieldMap& entries, std::optional<std::string> time_system) {
    return metadata_of(TextValues(entries), std::move(time_system));
}

namespace {

// The steps of `Omm::from_fields` over any holder of the catalogue values:
// `OmmFields::fields` as texts, or a GP JSON record whose numbers were
// converted where the JSON layer met them.
// The record is written into `omm` (a fresh one), so a reader can build it
// where it will stay; on a refusal `omm` holds a partial record.
template <class Values>
std::expected<void, OmmError> assemble(const Values& entries, OmmFields& fields, Omm& omm) {
    // 1. A keyword given two different texts.
    if (auto conflict = entries.first_conflict()) {
        // Conflicts are looked for ahead of the other reads, since get returns one value per key
        // and would hide the disagreement.
        return std::unexpected(OmmError::duplicate_field(std::move(conflict->key), std::move(conflict->first_value),
                                                         std::move(conflict->conflicting_value)));
    }
    // 2. Comments, block by block.
    for (const auto* list : {&fields.comments.header, &fields.comments.metadata, &fields.comments.mean_elements,
                             &fields.comments.tle_parameters, &fields.comments.user_defined,
                             &fields.spacecraft_comments, &fields.covariance_comments}) {
        // Spacecraft and covariance comments are held apart from fields.comments, and are checked
        // here even if their block is not created further down.
        if (auto ok = validate_texts(*list); !ok) return std::unexpected(std::move(ok.error()));
    }
    // 3. User-defined names and values.
    for (const auto& [name, value] : fields.user_defined) {
        if (auto ok = xml_text_value(name, "USER_DEFINED"); !ok) return std::unexpected(std::move(ok.error()));
        if (auto ok = xml_text_value(value, "USER_DEFINED"); !ok) return std::unexpected(std::move(ok.error()));
    }
    // 4, 5. The time system chooses which second labels the epoch may carry.
    OMM_TRY(time_system, xml_text(entries.get(omm_key("TIME_SYSTEM")), "TIME_SYSTEM"));
    // Must come before metadata_of, which takes time_system by move and leaves its text
    // unspecified.
    const auto policy =
        omm_civil_second_policy(time_system ? std::optional<std::string_view>(*time_system) : std::nullopt);
    const auto epoch_value = entries.get(omm_key("EPOCH"));
    // EPOCH is mandatory, unlike the two other dates in the loop below, which are skipped when
    // absent.
    if (!epoch_value) return std::unexpected(OmmError::missing_field("EPOCH"));
    OMM_TRY(epoch, OmmEpoch::parse(*epoch_value, policy));
    // Dates kept as text still read as dates, whatever the notation, and
    // every date is laid out in whole fields.
    for (const OmmKey key : {omm_key("EPOCH"), omm_key("CREATION_DATE"), omm_key("REF_FRAME_EPOCH")}) {
        // CREATION_DATE and REF_FRAME_EPOCH are stored as text, so this is the one place in
        // assemble that examines them as dates. EPOCH has been parsed by now and is held to this
        // test as well.
        const auto text = entries.get(key);
        if (!text) continue;
        if (const auto fault = ndm::keyword_types::epoch_or_word_fault(key.name, *text)) {
            return std::unexpected(OmmError::invalid_field(std::string(key.name), ndm::input_error_kind(*fault)));
        }
    }
    // 6, 7.
    OMM_TRY(header, header_of(entries));
    OMM_TRY(metadata, metadata_of(entries, std::move(time_system)));

    // 8. Mean elements.
    OMM_TRY(mean_motion, entries.number(omm_key("MEAN_MOTION")));
    OMM_TRY(semi_major_axis, entries.number(omm_key("SEMI_MAJOR_AXIS")));
    // One of the two is enough. MEAN_MOTION of 15.5 with no SEMI_MAJOR_AXIS passes; with neither,
    // the error names the pair. When both are given, both are stored as read.
    if (!mean_motion && !semi_major_axis) {
        return std::unexpected(OmmError::missing_field("SEMI_MAJOR_AXIS or MEAN_MOTION"));
    }
    // These five are mandatory and come out as plain doubles, whereas GM after them stays an
    // optional.
    OMM_TRY(eccentricity, required(entries.number(omm_key("ECCENTRICITY")), "ECCENTRICITY"));
    OMM_TRY(inclination, required(entries.number(omm_key("INCLINATION")), "INCLINATION"));
    OMM_TRY(raan, required(entries.number(omm_key("RA_OF_ASC_NODE")), "RA_OF_ASC_NODE"));
    OMM_TRY(argp, required(entries.number(omm_key("ARG_OF_PERICENTER")), "ARG_OF_PERICENTER"));
    OMM_TRY(mean_anomaly, required(entries.number(omm_key("MEAN_ANOMALY")), "MEAN_ANOMALY"));
    OMM_TRY(gm, entries.number(omm_key("GM")));
    // 9. TLE parameters.
    OMM_TRY(ephemeris_type, entries.template integer<std::int32_t>(omm_key("EPHEMERIS_TYPE")));
    OMM_TRY(classification_type, xml_text(entries.get(omm_key("CLASSIFICATION_TYPE")), "CLASSIFICATION_TYPE"));
    // The integer type differs by keyword: 32 unsigned bits here hold up to 4294967295, and
    // REV_AT_EPOCH gets 64 signed bits. The word template is needed because the type of entries
    // depends on a template parameter.
    OMM_TRY(norad, entries.template integer<std::uint32_t>(omm_key("NORAD_CAT_ID")));
    OMM_TRY(element_set_no, entries.template integer<std::int32_t>(omm_key("ELEMENT_SET_NO")));
    OMM_TRY(rev_at_epoch, entries.template integer<std::int64_t>(omm_key("REV_AT_EPOCH")));
    OMM_TRY(bstar, entries.number(omm_key("BSTAR")));
    OMM_TRY(bterm, entries.number(omm_key("BTERM")));
    OMM_TRY(ndot, entries.number(omm_key("MEAN_MOTION_DOT")));
    OMM_TRY(nddot, entries.number(omm_key("MEAN_MOTION_DDOT")));
    OMM_TRY(agom, entries.number(omm_key("AGOM")));
    // 10. Spacecraft: present when the block was seen or any of its keywords
    // was given, even empty.
    if (fields.spacecraft_seen || entries.has_spacecraft_key()) {
        // All five numbers are optional, so the block may end up with comments alone or with
        // nothing in it. The CSV writer later refuses a block without a number.
        OmmSpacecraft sc;
        OMM_TRY(mass, entries.number(omm_key("MASS")));
        OMM_TRY(srp_area, entries.number(omm_key("SOLAR_RAD_AREA")));
        OMM_TRY(srp_coeff, entries.number(omm_key("SOLAR_RAD_COEFF")));
        OMM_TRY(drag_area, entries.number(omm_key("DRAG_AREA")));
        OMM_TRY(drag_coeff, entries.number(omm_key("DRAG_COEFF")));
        sc.comments = std::move(fields.spacecraft_comments);
        sc.mass_kg = mass;
        sc.solar_rad_area_m2 = srp_area;
        sc.solar_rad_coeff = srp_coeff;
        sc.drag_area_m2 = drag_area;
        sc.drag_coeff = drag_coeff;
        // Stored before the covariance is read, so a covariance refusal leaves omm with a
        // spacecraft but without the fields of step 12. A caller has to discard omm on error, as
        // from_fields does.
        omm.spacecraft = std::move(sc);
    }
    // 11. Covariance: all 21 values once the block exists.
    if (fields.covariance_seen || entries.has_covariance_key()) {
        OmmCovariance cov;
        // k counts within the triangle, kFirstCovarianceKeyword + k within the whole keyword
        // table. The covariance names must therefore stand there in one unbroken run, in the
        // element order of lower_triangle. For k = 2 the third name fills element 2, which the CSV
        // writer puts under CY_Y.
        for (std::size_t k = 0; k < ndm::covariance_block::kCovariance6Keywords.size(); ++k) {
            const OmmKey key{kFirstCovarianceKeyword + k, kOmmKeywords[kFirstCovarianceKeyword + k].name};
            // The keyword table holds literals, so their data name the field.
            OMM_TRY(v, required(entries.number(key), key.name.data()));
            cov.lower_triangle[k] = v;
        }
        // The frame may be absent, unlike the numbers above it.
        OMM_TRY(frame, xml_text(entries.get(omm_key("COV_REF_FRAME")), "COV_REF_FRAME"));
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
    // No assignment in this step can refuse the input. Texts are moved out of header and metadata,
    // which are not read again; numbers are copied.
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
    // Order is kept and repeated names are not merged, so the record mirrors the input list. The
    // reference is non-const so that the moves can empty the source.
    for (auto& [name, value] : fields.user_defined) {
        omm.user_defined.push_back(OmmUserDefined{std::move(name), std::move(value)});
    }
    omm.comments = std::move(fields.comments);
    return {};
}

}  // namespace

// Takes fields by value because assemble empties parts of it while TextValues still refers to
// fields.fields; the parameter lasts until the call returns. On an error the partly filled omm is
// dropped.
std::expected<Omm, OmmError> Omm::from_fields(OmmFields fields) {
    Omm omm;
    if (auto ok = assemble(TextValues(fields.fields), fields, omm); !ok) return std::unexpected(std::move(ok.error()));
    return omm;
}

// The record supplies the catalogue values, while fields supplies comments, user-defined pairs and
// block flags and comes back partly moved from. JsonRecord has to offer each call that assemble
// makes on entries, which the compiler checks when it instantiates the template here.
std::expected<void, OmmError> omm_from_json_record(const JsonRecord& record, OmmFields& fields, Omm& omm) {
    return assemble(record, fields, omm);
}

}  // namespace veldrian_core::astro::omm
