/*
 * Writes messages as JSON objects, alone or in an array, by appending to one string without
 * building a value tree. `append_object` fixes the member order and sends the fields through
 * `ObjectWriter`, which places the commas and refuses values that cannot be written. The first
 * refusal ends the whole call, and the public functions then return the error and drop the partial
 * text. The discarding variants differ only in passing each message through
 * `uncarried_comments_cleared` first.
 */
#include "astro/omm/json_write.hpp"
#include "astro/omm/try.hpp"

#include <cmath>
#include <optional>
#include <utility>

#include "astro/ndm/covariance_block.hpp"
#include "astro/omm/comments.hpp"
#include "astro/xml/escape.hpp"
#include "format/json.hpp"

namespace veldrian_core::astro::omm {

namespace {

using ndm::text::TextIssue;

// Appends members straight into the text: the fixed names are distinct and
// repeated user-defined names are refused first, so no member map is needed.
class ObjectWriter {
public:
    // Construction opens the object, but nothing closes it automatically: `close` has to be called
    // once after the last member.
    explicit ObjectWriter(std::string& out) : out_(out) { out_ += '{'; }
    void close() { out_ += '}'; }

    void name(std::string_view key) {
        if (!first_) out_ += ',';
        first_ = false;
        out_ += '"';
        out_ += key;  // catalogue names need no escape
        out_ += "\":";
    }
    // For names that come from message data and so may hold characters that need escaping.
    void quoted_name(std::string_view key) {
        if (!first_) out_ += ',';
        first_ = false;
        format::json::append_string(out_, key);
        out_ += ':';
    }
    void null(std::string_view key) {
        name(key);
        out_ += "null";
    }
    std::expected<void, OmmError> text(std::string_view key, std::string_view value) {
        // Checked before the name is written, so a refused value leaves no name without a value
        // behind it.
        OMM_TRY(check_json_text(key, value));
        name(key);
        format::json::append_string(out_, value);
        return {};
    }
    // "always" rows: an absent text is null.
    std::expected<void, OmmError> text_or_null(std::string_view key, const std::optional<std::string>& value) {
        if (!value) {
            null(key);
            return {};
        }
        return text(key, *value);
    }
    std::expected<void, OmmError> held_text(std::string_view key, const std::optional<std::string>& value) {
        if (!value) return {};
        return text(key, *value);
    }
    std::expected<void, OmmError> number(std::string_view key, double value) {
        // JSON has no spelling for NaN or infinity, so these are refused under the member's name.
        if (!std::isfinite(value)) {
            return std::unexpected(OmmError::invalid_field(std::string(key), OmmInputErrorKind::NonFinite));
        }
        name(key);
        format::json::append_double(out_, value);
        return {};
    }
    std::expected<void, OmmError> held_number(std::string_view key, const std::optional<double>& value) {
        if (!value) return {};
        return number(key, *value);
    }
    template <typename I>
    void held_integer(std::string_view key, const std::optional<I>& value) {
        if (!value) return;
        name(key);
        out_ += std::to_string(*value);
    }

private:
    std::string& out_;
    bool first_ = true;
};

// Appends one object to `out`. The comment and the user-defined names are checked before the
// opening brace; later refusals leave a partial object in `out`, which the caller must discard.
std::expected<void, OmmError> append_object(std::string& out, const Omm& m) {
    auto carried = carried_comment(m);
    if (!carried) return std::unexpected(std::move(carried.error()));
    OMM_TRY(check_user_defined_names(m.user_defined));
    ObjectWriter w(out);
    if (m.ccsds_omm_vers) {
        // An absent version is simply left out, but a present and empty one is refused; the
        // comment below is treated the same way.
        if (m.ccsds_omm_vers->empty()) {
            return std::unexpected(OmmError::unwritable_text("CCSDS_OMM_VERS", "", TextIssue::Empty));
        }
        OMM_TRY(w.text("CCSDS_OMM_VERS", *m.ccsds_omm_vers));
    }
    if (*carried) {
        if ((*carried)->empty()) return std::unexpected(OmmError::unwritable_text("COMMENT", "", TextIssue::Empty));
        OMM_TRY(w.text("COMMENT", **carried));
    }
    OMM_TRY(w.held_text("CLASSIFICATION", m.classification));
    OMM_TRY(w.text_or_null("CREATION_DATE", m.creation_date));
    OMM_TRY(w.text_or_null("ORIGINATOR", m.originator));
    OMM_TRY(w.held_text("MESSAGE_ID", m.message_id));
    OMM_TRY(w.text_or_null("OBJECT_NAME", m.object_name));
    OMM_TRY(w.text_or_null("OBJECT_ID", m.object_id));
    OMM_TRY(w.text_or_null("CENTER_NAME", m.center_name));
    OMM_TRY(w.text_or_null("REF_FRAME", m.ref_frame));
    OMM_TRY(w.held_text("REF_FRAME_EPOCH", m.ref_frame_epoch));
    OMM_TRY(w.text_or_null("TIME_SYSTEM", m.time_system));
    OMM_TRY(w.text_or_null("MEAN_ELEMENT_THEORY", m.mean_element_theory));
    auto epoch = epoch_text(m);
    if (!epoch) return std::unexpected(std::move(epoch.error()));
    // The value goes straight to `out`, the same string `w` appends to, so it must directly follow
    // its name.
    w.name("EPOCH");
    format::json::append_string(out, *epoch);
    OMM_TRY(w.held_number("SEMI_MAJOR_AXIS", m.semi_major_axis_km));
    OMM_TRY(w.held_number("MEAN_MOTION", m.mean_motion));
    OMM_TRY(w.number("ECCENTRICITY", m.eccentricity));
    OMM_TRY(w.number("INCLINATION", m.inclination_deg));
    OMM_TRY(w.number("RA_OF_ASC_NODE", m.ra_of_asc_node_deg));
    OMM_TRY(w.number("ARG_OF_PERICENTER", m.arg_of_pericenter_deg));
    OMM_TRY(w.number("MEAN_ANOMALY", m.mean_anomaly_deg));
    OMM_TRY(w.held_number("GM", m.gm_km3_s2));
    if (const auto& sc = m.spacecraft) {
        // A block that is present but holds no values would otherwise leave no trace in the text.
        // MASS is not written twice, because the calls below skip absent values.
        if (!sc->mass_kg && !sc->solar_rad_area_m2 && !sc->solar_rad_coeff && !sc->drag_area_m2 &&
            !sc->drag_coeff) {
            // The reader takes a present spacecraft keyword as the block.
            w.null("MASS");
        }
        OMM_TRY(w.held_number("MASS", sc->mass_kg));
        OMM_TRY(w.held_number("SOLAR_RAD_AREA", sc->solar_rad_area_m2));
        OMM_TRY(w.held_number("SOLAR_RAD_COEFF", sc->solar_rad_coeff));
        OMM_TRY(w.held_number("DRAG_AREA", sc->drag_area_m2));
        OMM_TRY(w.held_number("DRAG_COEFF", sc->drag_coeff));
    }
    w.held_integer("EPHEMERIS_TYPE", m.ephemeris_type);
    OMM_TRY(w.held_text("CLASSIFICATION_TYPE", m.classification_type));
    w.held_integer("NORAD_CAT_ID", m.norad_cat_id);
    w.held_integer("ELEMENT_SET_NO", m.element_set_no);
    w.held_integer("REV_AT_EPOCH", m.rev_at_epoch);
    OMM_TRY(w.held_number("BSTAR", m.bstar));
    OMM_TRY(w.held_number("BTERM", m.bterm_m2_kg));
    OMM_TRY(w.held_number("MEAN_MOTION_DOT", m.mean_motion_dot));
    OMM_TRY(w.held_number("MEAN_MOTION_DDOT", m.mean_motion_ddot));
    OMM_TRY(w.held_number("AGOM", m.agom_m2_kg));
    if (const auto& cov = m.covariance) {
        OMM_TRY(w.held_text("COV_REF_FRAME", cov->cov_ref_frame));
        // Must come before the loop, which indexes `lower_triangle` by the number of keywords and
        // not by its own size.
        OMM_TRY(check_covariance_size(*cov));
        const auto& keywords = ndm::covariance_block::kCovariance6Keywords;
        for (std::size_t i = 0; i < keywords.size(); ++i) OMM_TRY(w.number(keywords[i], cov->lower_triangle[i]));
    }
    // Members keep the order of the vector. A parameter named FOO becomes USER_DEFINED_FOO, and a
    // refusal of its name or its value is reported under that full key.
    for (const OmmUserDefined& parameter : m.user_defined) {
        const std::string key = "USER_DEFINED_" + parameter.name;
        OMM_TRY(check_json_text(key, parameter.name));
        OMM_TRY(check_json_text(key, parameter.value));
        w.quoted_name(key);
        format::json::append_string(out, parameter.value);
    }
    w.close();
    return {};
}

// Joins the objects with commas; an empty span gives "[]". The pointers are dereferenced unchecked
// and must not be null. One refused message refuses the whole array, and the error carries its
// position counted from 0.
template <typename Prepare>
std::expected<std::string, OmmError> write_array(std::span<const Omm* const> omms, Prepare prepare) {
    std::string out;
    // Room for 640 bytes a message plus the two brackets, so 1922 for three messages. It is only a
    // reservation, and longer output still grows the string.
    out.reserve(omms.size() * 640 + 2);
    out += '[';
    for (std::size_t i = 0; i < omms.size(); ++i) {
        if (i > 0) out += ',';
        // `prepare` may return a reference or a new message; a temporary lives until
        // `append_object` has returned.
        if (auto ok = append_object(out, prepare(*omms[i])); !ok) {
            return std::unexpected(OmmError::in_record(i, std::move(ok.error())));
        }
    }
    out += ']';
    return out;
}

}  // namespace

// Applies the XML 1.0 character rule to JSON text, so U+0001 is refused although JSON could carry
// it as an escape. The error holds both the field name and the offending value.
std::expected<void, OmmError> check_json_text(std::string_view field, std::string_view value) {
    if (xml::first_illegal_xml_1_0_char(value)) {
        return std::unexpected(OmmError::unwritable_text(std::string(field), std::string(value),
                                                         TextIssue::XmlIllegalCharacter));
    }
    return {};
}

std::expected<std::string, OmmError> encode_json(const Omm& omm) {
    std::string out;
    out.reserve(640);
    OMM_TRY(append_object(out, omm));
    return out;
}

// The message passed in is const and stays unchanged; the encoder works on the cleared result.
std::expected<std::string, OmmError> encode_json_discarding_comments(const Omm& omm) {
    return encode_json(uncarried_comments_cleared(omm));
}

std::expected<std::string, OmmError> encode_json_array(std::span<const Omm* const> omms) {
    // The explicit return type matters: without it the lambda would return by value and copy every
    // message.
    return write_array(omms, [](const Omm& m) -> const Omm& { return m; });
}

std::expected<std::string, OmmError> encode_json_array(const std::vector<Omm>& omms) {
    // The pointer list is a temporary that lasts for the call, which is enough because the result
    // is a string of its own.
    return encode_json_array(pointers_to(omms));
}

std::expected<std::string, OmmError> encode_json_array_discarding_comments(std::span<const Omm* const> omms) {
    // Returns by value here, so each cleared message exists only while its own object is being
    // written.
    return write_array(omms, [](const Omm& m) { return uncarried_comments_cleared(m); });
}

std::expected<std::string, OmmError> encode_json_array_discarding_comments(const std::vector<Omm>& omms) {
    return encode_json_array_discarding_comments(pointers_to(omms));
}

}  // namespace veldrian_core::astro::omm
