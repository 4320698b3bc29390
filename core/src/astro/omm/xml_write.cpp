/*
 * Writes one OMM as XML text by appending to a single string in a fixed order of blocks, with no
 * tree built in between. encode_xml checks the user-defined names and formats the epoch, then
 * hands both to write, which drives an XmlWriter for nearly every element. Any value that cannot
 * be written ends the work with an error, and the partial text is dropped, so a caller gets a
 * whole document or none. The choice between the plain and the held_ methods decides whether an
 * absent value leaves an empty element or no element.
 */
#include "astro/omm/xml_write.hpp"
#include "astro/omm/try.hpp"

#include <cmath>
#include <optional>
#include <span>
#include <utility>

#include "astro/ndm/covariance_block.hpp"
#include "astro/omm/csv.hpp"
#include "astro/xml/escape.hpp"
#include "error/text_forms.hpp"

namespace veldrian_core::astro::omm {

namespace {

using ndm::text::TextIssue;

// Collects the document in one buffer. Element names are written as given, without escaping, so
// callers must pass names that are already valid XML, such as the fixed keywords.
class XmlWriter {
public:
    // A starting capacity that spares early reallocations; longer messages still grow the buffer.
    XmlWriter() { out_.reserve(1536); }
    // Callable only on an expiring writer, because it moves the buffer out and leaves nothing
    // useful behind.
    std::string take() && { return std::move(out_); }
    // Gives access to the same buffer the methods append to, so direct appends and method calls
    // land in the order they are made.
    std::string& raw() { return out_; }

    // No check and no escape: epochs and integers.
    void element(std::string_view name, std::string_view text) {
        open(name);
        out_ += text;
        close(name);
    }
    // An absent value writes no element at all, and a present one cannot fail, so no result is
    // returned.
    template <typename I>
    void integer(std::string_view name, const std::optional<I>& value) {
        if (value) element(name, std::to_string(*value));
    }
    // An absent value is written empty, which reads back absent.
    std::expected<void, OmmError> text(std::string_view name, const std::optional<std::string>& value) {
        const std::string_view v = value ? std::string_view(*value) : std::string_view();
        // The same text rule as the CSV writer is applied before escaping, and it sees the empty
        // view of an absent value too.
        OMM_TRY(check_csv_text(name, v));
        open(name);
        xml::append_escaped(out_, v);
        close(name);
        return {};
    }
    // Leaves out the element of an absent value. A value that is present but empty is still
    // written, as an empty element.
    std::expected<void, OmmError> held_text(std::string_view name, const std::optional<std::string>& value) {
        if (!value) return {};
        return text(name, value);
    }
    // NaN and the infinities are refused under the keyword's name instead of being written as
    // words.
    std::expected<void, OmmError> number(std::string_view name, double value) {
        if (!std::isfinite(value)) {
            return std::unexpected(OmmError::invalid_field(std::string(name), OmmInputErrorKind::NonFinite));
        }
        open(name);
        error::append_display_f64(out_, value);
        close(name);
        return {};
    }
    std::expected<void, OmmError> held_number(std::string_view name, const std::optional<double>& value) {
        if (!value) return {};
        return number(name, *value);
    }
    // Leading white space reads back; trailing white space does not.
    std::expected<void, OmmError> comments(std::span<const std::string> texts) {
        // Comments are written in their given order, and the first one that would not read back
        // refuses the message.
        for (const std::string& c : texts) {
            if (auto issue = ndm::text::xml_comment_issue(c)) {
                return std::unexpected(OmmError::unwritable_text("COMMENT", c, *issue));
            }
            element_escaped("COMMENT", c);
        }
        return {};
    }
    // Ends a line of output. The element methods add no newline, so a block stays on one line
    // until its closing tag is written through here.
    void line(std::string_view text) {
        out_ += text;
        out_ += '\n';
    }

private:
    void open(std::string_view name) {
        out_ += '<';
        out_ += name;
        out_ += '>';
    }
    void close(std::string_view name) {
        out_ += "</";
        out_ += name;
        out_ += '>';
    }
    // Escapes but does not check, so the text has to be checked beforehand, as comments() does.
    void element_escaped(std::string_view name, std::string_view text) {
        open(name);
        xml::append_escaped(out_, text);
        close(name);
    }

    std::string out_;
};

// The order of the calls is the order of the document and also decides which of several bad values
// is reported. The epoch arrives already formatted because it goes out through element(), which
// neither checks nor escapes.
std::expected<std::string, OmmError> write(const Omm& m, const std::string& epoch) {
    XmlWriter w;
    // Refers to the buffer inside w and stays usable until take() moves that buffer out at the
    // end.
    std::string& out = w.raw();
    w.line(R"(<?xml version="1.0" encoding="UTF-8"?>)");
    w.line("<ndm>");
    if (m.ccsds_omm_vers) {
        // A version that is held but empty is refused, while an absent one drops the attribute,
        // which the reader takes as no version entry.
        if (m.ccsds_omm_vers->empty()) {
            return std::unexpected(OmmError::unwritable_text("CCSDS_OMM_VERS", "", TextIssue::Empty));
        }
        OMM_TRY(check_csv_text("CCSDS_OMM_VERS", *m.ccsds_omm_vers));
        out += R"(<omm id="CCSDS_OMM_VERS" version=")";
        // Attribute text needs its own escaping, since a bare quote would end the attribute early.
        out += ndm::text::escape_attribute(*m.ccsds_omm_vers);
        w.line("\">");
    } else {
        w.line("<omm>");
    }

    out += "<header>";
    OMM_TRY(w.comments(m.comments.header));
    OMM_TRY(w.held_text("CLASSIFICATION", m.classification));
    // An absent creation date comes out as an empty CREATION_DATE element, whereas an absent
    // CLASSIFICATION or MESSAGE_ID leaves no trace.
    OMM_TRY(w.text("CREATION_DATE", m.creation_date));
    OMM_TRY(w.text("ORIGINATOR", m.originator));
    OMM_TRY(w.held_text("MESSAGE_ID", m.message_id));
    w.line("</header>");
    w.line("<body><segment>");

    out += "<metadata>";
    OMM_TRY(w.comments(m.comments.metadata));
    OMM_TRY(w.text("OBJECT_NAME", m.object_name));
    OMM_TRY(w.text("OBJECT_ID", m.object_id));
    OMM_TRY(w.text("CENTER_NAME", m.center_name));
    OMM_TRY(w.text("REF_FRAME", m.ref_frame));
    OMM_TRY(w.held_text("REF_FRAME_EPOCH", m.ref_frame_epoch));
    OMM_TRY(w.text("TIME_SYSTEM", m.time_system));
    OMM_TRY(w.text("MEAN_ELEMENT_THEORY", m.mean_element_theory));
    w.line("</metadata>");
    w.line("<data>");

    out += "<meanElements>";
    OMM_TRY(w.comments(m.comments.mean_elements));
    w.element("EPOCH", epoch);
    // Each of these two is written only if the message holds it; nothing here picks one over the
    // other.
    OMM_TRY(w.held_number("SEMI_MAJOR_AXIS", m.semi_major_axis_km));
    OMM_TRY(w.held_number("MEAN_MOTION", m.mean_motion));
    OMM_TRY(w.number("ECCENTRICITY", m.eccentricity));
    OMM_TRY(w.number("INCLINATION", m.inclination_deg));
    OMM_TRY(w.number("RA_OF_ASC_NODE", m.ra_of_asc_node_deg));
    OMM_TRY(w.number("ARG_OF_PERICENTER", m.arg_of_pericenter_deg));
    OMM_TRY(w.number("MEAN_ANOMALY", m.mean_anomaly_deg));
    OMM_TRY(w.held_number("GM", m.gm_km3_s2));
    w.line("</meanElements>");

    // Written whenever the block exists, even with no value in it: the empty element is what makes
    // the reader set spacecraft_seen.
    if (const auto& sc = m.spacecraft) {
        out += "<spacecraftParameters>";
        OMM_TRY(w.comments(sc->comments));
        OMM_TRY(w.held_number("MASS", sc->mass_kg));
        OMM_TRY(w.held_number("SOLAR_RAD_AREA", sc->solar_rad_area_m2));
        OMM_TRY(w.held_number("SOLAR_RAD_COEFF", sc->solar_rad_coeff));
        OMM_TRY(w.held_number("DRAG_AREA", sc->drag_area_m2));
        OMM_TRY(w.held_number("DRAG_COEFF", sc->drag_coeff));
        w.line("</spacecraftParameters>");
    }

    // The TLE values sit directly in the message, not in an optional block, so presence is worked
    // out from the values and the comments. Testing the values alone would lose the comments of a
    // block that has nothing else.
    if (has_tle_parameters(m) || !m.comments.tle_parameters.empty()) {
        out += "<tleParameters>";
        OMM_TRY(w.comments(m.comments.tle_parameters));
        w.integer("EPHEMERIS_TYPE", m.ephemeris_type);
        OMM_TRY(w.held_text("CLASSIFICATION_TYPE", m.classification_type));
        w.integer("NORAD_CAT_ID", m.norad_cat_id);
        w.integer("ELEMENT_SET_NO", m.element_set_no);
        w.integer("REV_AT_EPOCH", m.rev_at_epoch);
        OMM_TRY(w.held_number("BSTAR", m.bstar));
        OMM_TRY(w.held_number("BTERM", m.bterm_m2_kg));
        OMM_TRY(w.held_number("MEAN_MOTION_DOT", m.mean_motion_dot));
        OMM_TRY(w.held_number("MEAN_MOTION_DDOT", m.mean_motion_ddot));
        OMM_TRY(w.held_number("AGOM", m.agom_m2_kg));
        w.line("</tleParameters>");
    }

    if (const auto& cov = m.covariance) {
        out += "<covarianceMatrix>";
        OMM_TRY(w.comments(cov->comments));
        OMM_TRY(w.held_text("COV_REF_FRAME", cov->cov_ref_frame));
        // Has to come before the loop, which indexes lower_triangle by keyword position and relies
        // on there being a value for each keyword.
        OMM_TRY(check_covariance_size(*cov));
        const auto& keywords = ndm::covariance_block::kCovariance6Keywords;
        for (std::size_t i = 0; i < keywords.size(); ++i) OMM_TRY(w.number(keywords[i], cov->lower_triangle[i]));
        w.line("</covarianceMatrix>");
    }

    if (!m.user_defined.empty() || !m.comments.user_defined.empty()) {
        out += "<userDefinedParameters>";
        OMM_TRY(w.comments(m.comments.user_defined));
        for (const OmmUserDefined& parameter : m.user_defined) {
            // Characters that XML 1.0 forbids cannot be expressed by escaping either, so a name
            // holding one is refused.
            if (xml::first_illegal_xml_1_0_char(parameter.name)) {
                return std::unexpected(OmmError::unwritable_text("USER_DEFINED_" + parameter.name, parameter.name,
                                                                 TextIssue::XmlIllegalCharacter));
            }
            // The error names the full keyword, for example USER_DEFINED_FOO for a parameter FOO,
            // so the culprit can be told from the other parameters.
            OMM_TRY(check_csv_text("USER_DEFINED_" + parameter.name, parameter.value));
            out += R"(<USER_DEFINED parameter=")";
            out += ndm::text::escape_attribute(parameter.name);
            out += "\">";
            xml::append_escaped(out, parameter.value);
            out += "</USER_DEFINED>";
        }
        w.line("</userDefinedParameters>");
    }

    w.line("</data>");
    w.line("</segment></body>");
    w.line("</omm>");
    w.line("</ndm>");
    return std::move(w).take();
}

}  // namespace

std::expected<std::string, OmmError> encode_xml(const Omm& omm) {
    // Names are checked first and the epoch next, so either failure is reported before any text is
    // built.
    if (auto ok = check_user_defined_names(omm.user_defined); !ok) return std::unexpected(std::move(ok.error()));
    auto epoch = epoch_text(omm);
    if (!epoch) return std::unexpected(std::move(epoch.error()));
    return write(omm, *epoch);
}

}  // namespace veldrian_core::astro::omm
