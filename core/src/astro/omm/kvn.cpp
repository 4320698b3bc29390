/*
 * Turns keyword-value text into an Omm and an Omm back into such text. Reading classifies the
 * lines, holds comments until a known keyword shows their block, strips accepted units and gathers
 * the rest into an OmmFields. Omm::from_fields then judges the gathered message, and what it
 * refuses is placed back at the lines of the text. Writing first checks the user-defined names and
 * the epoch, then sends the blocks in a fixed order through one KvnWriter. Both directions stop at
 * the first error, and the writer's buffer is handed out after the last check has passed.
 */
#include "astro/omm/kvn.hpp"
#include "astro/omm/try.hpp"

#include <cmath>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "astro/ndm/covariance_block.hpp"
#include "astro/ndm/keyword_types.hpp"
#include "astro/ndm/kvn.hpp"
#include "astro/ndm/line_span.hpp"
#include "astro/ndm/text.hpp"
#include "astro/xml/escape.hpp"
#include "error/text_forms.hpp"
#include "astro/ndm/intake.hpp"
#include "validate/numbers.hpp"

namespace veldrian_core::astro::omm {

namespace {

using ndm::text::TextIssue;
namespace line_layer = ndm::kvn;

// Shared by both directions: the writer puts it before a parameter name, the reader cuts its
// length off a key without comparing, relying on of_keyword having named the block UserDefined.
constexpr std::string_view kUserDefinedPrefix = "USER_DEFINED_";

// Copies both views into the error, which therefore may outlive the message and local strings such
// as the keyword built in user_defined.
std::unexpected<OmmError> unwritable(std::string_view field, std::string_view value, TextIssue issue) {
    return std::unexpected(OmmError::unwritable_text(std::string(field), std::string(value), issue));
}

// The bracketed unit of a keyword with a unit rule must be one it accepts;
// a keyword without a rule keeps its value whole, brackets included.
std::expected<std::string_view, OmmError> strip_unit(std::string_view key, std::string_view value) {
    const auto split = line_layer::split_unit(value);
    // A unit is optional even for a keyword with a unit rule, so a bare number passes here
    // unchanged.
    if (!split.unit) return value;
    const auto accepted = omm_unit(key);
    if (!accepted) return value;
    for (const std::string_view unit : *accepted) {
        if (unit == *split.unit) return split.value;
    }
    // An empty list of accepted units means that the keyword takes none: the loop matches nothing,
    // expected stays unset and the message says "no unit". Where several units are accepted, the
    // error names the first.
    std::optional<std::string> expected;
    if (!accepted->empty()) expected = std::string(accepted->front());
    return std::unexpected(OmmError::unit_mismatch(std::string(key), std::string(*split.unit), std::move(expected)));
}

// Builds the text in one string. Methods that can refuse return an expected; write() gives up at
// the first refusal, so a half-filled buffer is dropped together with the writer.
class KvnWriter {
public:
    KvnWriter() { out_.reserve(2048); }

    // Callable on an rvalue, so the caller has to write std::move(w) and thereby shows that the
    // writer is spent.
    std::string take() && { return std::move(out_); }

    // Checks nothing: the value must already have passed a check or be empty. An empty value
    // leaves the keyword, the equals sign and one trailing space.
    void line(std::string_view keyword, std::string_view value) {
        out_ += keyword;
        out_ += " = ";
        out_ += value;
        out_ += '\n';
    }

    // A double has to go through number instead: std::to_string keeps six decimals, so 0.00001234
    // would be written as 0.000012.
    template <typename T>
    void present_line(std::string_view keyword, const std::optional<T>& value) {
        if (!value) return;
        out_ += keyword;
        out_ += " = ";
        out_ += std::to_string(*value);
        out_ += '\n';
    }

    // An absent or empty text writes an empty assignment, which reads back
    // absent.
    std::expected<void, OmmError> text(std::string_view keyword, const std::optional<std::string>& value) {
        if (value && !value->empty()) {
            if (auto ok = check_kvn_text(keyword, *value); !ok) return ok;
            line(keyword, *value);
        } else {
            line(keyword, {});
        }
        return {};
    }

    // Differs from text for an absent value, which writes no line here. A present but empty one
    // still writes the empty assignment.
    std::expected<void, OmmError> present_text(std::string_view keyword, const std::optional<std::string>& value) {
        if (!value) return {};
        return text(keyword, value);
    }

    std::expected<void, OmmError> number(std::string_view keyword, double value) {
        // NaN and the infinities are refused before the first append, so the buffer stays as it
        // was.
        if (!std::isfinite(value)) {
            return std::unexpected(OmmError::invalid_field(std::string(keyword), OmmInputErrorKind::NonFinite));
        }
        out_ += keyword;
        out_ += " = ";
        error::append_display_f64(out_, value);
        out_ += '\n';
        return {};
    }

    std::expected<void, OmmError> present_number(std::string_view keyword, const std::optional<double>& value) {
        if (!value) return {};
        return number(keyword, *value);
    }

    // Leading white space is allowed: the reader keeps everything after the
    // single separator.
    std::expected<void, OmmError> comments(std::span<const std::string> texts) {
        for (const std::string& c : texts) {
            // A break inside a comment would put its remainder on a line of its own, no longer
            // part of this COMMENT.
            if (ndm::text::has_line_break(c)) return unwritable("COMMENT", c, TextIssue::LineBreak);
            if (ndm::text::ends_in_white_space(c)) return unwritable("COMMENT", c, TextIssue::SurroundingWhitespace);
            if (xml::first_illegal_xml_1_0_char(c)) return unwritable("COMMENT", c, TextIssue::XmlIllegalCharacter);
            out_ += "COMMENT";
            // The separator is added before a non-empty text alone. A text with one leading space
            // thus has two spaces after COMMENT, and an empty one leaves the bare word.
            if (!c.empty()) {
                out_ += ' ';
                out_ += c;
            }
            out_ += '\n';
        }
        return {};
    }

    // The name becomes part of the keyword, so it is checked before the value and before anything
    // is appended. A refused name is reported under the full prefixed keyword with the bare name
    // as its value. Repeated names cannot be seen from here; encode_kvn looks for them beforehand.
    std::expected<void, OmmError> user_defined(const OmmUserDefined& parameter) {
        std::string keyword = std::string(kUserDefinedPrefix) + parameter.name;
        if (auto issue = ndm::text::kvn_parameter_issue(parameter.name)) {
            return unwritable(keyword, parameter.name, *issue);
        }
        if (xml::first_illegal_xml_1_0_char(parameter.name)) {
            return unwritable(keyword, parameter.name, TextIssue::XmlIllegalCharacter);
        }
        if (!parameter.value.empty()) {
            if (auto ok = check_kvn_text(keyword, parameter.value); !ok) return ok;
        }
        line(keyword, parameter.value);
        return {};
    }

private:
    std::string out_;
};

// The order of the calls is the order of the lines. The epoch comes in as finished text and is
// written unchecked, so it has to be the result of epoch_text.
std::expected<std::string, OmmError> write(const Omm& m, const std::string& epoch) {
    KvnWriter w;
    if (m.ccsds_omm_vers) {
        // An empty assignment would read back as an absent version, so an empty version is
        // refused, while an absent one writes no line.
        if (m.ccsds_omm_vers->empty()) return unwritable("CCSDS_OMM_VERS", "", TextIssue::Empty);
        OMM_TRY(w.text("CCSDS_OMM_VERS", m.ccsds_omm_vers));
    }
    // The reader gives comments to the block of the next known keyword. CREATION_DATE, OBJECT_NAME
    // and EPOCH are written even when their text is empty, so header, metadata and mean element
    // comments each have a keyword of their own block after them.
    OMM_TRY(w.comments(m.comments.header));
    OMM_TRY(w.present_text("CLASSIFICATION", m.classification));
    OMM_TRY(w.text("CREATION_DATE", m.creation_date));
    OMM_TRY(w.text("ORIGINATOR", m.originator));
    OMM_TRY(w.present_text("MESSAGE_ID", m.message_id));

    OMM_TRY(w.comments(m.comments.metadata));
    OMM_TRY(w.text("OBJECT_NAME", m.object_name));
    OMM_TRY(w.text("OBJECT_ID", m.object_id));
    OMM_TRY(w.text("CENTER_NAME", m.center_name));
    OMM_TRY(w.text("REF_FRAME", m.ref_frame));
    OMM_TRY(w.present_text("REF_FRAME_EPOCH", m.ref_frame_epoch));
    OMM_TRY(w.text("TIME_SYSTEM", m.time_system));
    OMM_TRY(w.text("MEAN_ELEMENT_THEORY", m.mean_element_theory));

    OMM_TRY(w.comments(m.comments.mean_elements));
    w.line("EPOCH", epoch);
    OMM_TRY(w.present_number("SEMI_MAJOR_AXIS", m.semi_major_axis_km));
    OMM_TRY(w.present_number("MEAN_MOTION", m.mean_motion));
    OMM_TRY(w.number("ECCENTRICITY", m.eccentricity));
    OMM_TRY(w.number("INCLINATION", m.inclination_deg));
    OMM_TRY(w.number("RA_OF_ASC_NODE", m.ra_of_asc_node_deg));
    OMM_TRY(w.number("ARG_OF_PERICENTER", m.arg_of_pericenter_deg));
    OMM_TRY(w.number("MEAN_ANOMALY", m.mean_anomaly_deg));
    OMM_TRY(w.present_number("GM", m.gm_km3_s2));

    if (const auto& sc = m.spacecraft) {
        OMM_TRY(w.comments(sc->comments));
        OMM_TRY(w.present_number("MASS", sc->mass_kg));
        OMM_TRY(w.present_number("SOLAR_RAD_AREA", sc->solar_rad_area_m2));
        OMM_TRY(w.present_number("SOLAR_RAD_COEFF", sc->solar_rad_coeff));
        OMM_TRY(w.present_number("DRAG_AREA", sc->drag_area_m2));
        OMM_TRY(w.present_number("DRAG_COEFF", sc->drag_coeff));
        // A block of comments alone still reads back through an empty MASS.
        if (!sc->mass_kg && !sc->solar_rad_area_m2 && !sc->solar_rad_coeff && !sc->drag_area_m2 &&
            !sc->drag_coeff) {
            // Reached without comments too, so a spacecraft block that is present but empty still
            // leaves a line in the text.
            w.line("MASS", {});
        }
    }

    OMM_TRY(w.comments(m.comments.tle_parameters));
    // Comments of a block without parameters need an anchor to read back.
    if (!has_tle_parameters(m) && !m.comments.tle_parameters.empty()) w.line("EPHEMERIS_TYPE", {});
    w.present_line("EPHEMERIS_TYPE", m.ephemeris_type);
    OMM_TRY(w.present_text("CLASSIFICATION_TYPE", m.classification_type));
    w.present_line("NORAD_CAT_ID", m.norad_cat_id);
    w.present_line("ELEMENT_SET_NO", m.element_set_no);
    w.present_line("REV_AT_EPOCH", m.rev_at_epoch);
    OMM_TRY(w.present_number("BSTAR", m.bstar));
    OMM_TRY(w.present_number("BTERM", m.bterm_m2_kg));
    OMM_TRY(w.present_number("MEAN_MOTION_DOT", m.mean_motion_dot));
    OMM_TRY(w.present_number("MEAN_MOTION_DDOT", m.mean_motion_ddot));
    OMM_TRY(w.present_number("AGOM", m.agom_m2_kg));

    if (const auto& cov = m.covariance) {
        OMM_TRY(w.comments(cov->comments));
        OMM_TRY(w.present_text("COV_REF_FRAME", cov->cov_ref_frame));
        const auto& keywords = ndm::covariance_block::kCovariance6Keywords;
        // Has to come before the loop, which pairs values with keywords by position: a shorter
        // triangle would be read past its end, a longer one cut without notice.
        OMM_TRY(check_covariance_size(*cov));
        for (std::size_t i = 0; i < keywords.size(); ++i) OMM_TRY(w.number(keywords[i], cov->lower_triangle[i]));
    }

    // No keyword could anchor these comments, as an empty user-defined line would itself be a new
    // parameter. Written anyway, they would be read back as comments of whichever block came last.
    if (m.user_defined.empty() && !m.comments.user_defined.empty()) {
        return unwritable("COMMENT", m.comments.user_defined.front(), TextIssue::DetachedComment);
    }
    OMM_TRY(w.comments(m.comments.user_defined));
    for (const OmmUserDefined& parameter : m.user_defined) OMM_TRY(w.user_defined(parameter));
    return std::move(w).take();
}

// A refusal of the gathered message placed at the line of its keyword or,
// for a keyword missing, at the lines of the block it belongs in.
OmmError placed_in_message(OmmError error, std::span<const std::string_view> lines) {
    // An Epoch error carries a message but no field name, so the general placement by field has
    // nothing to look up and the keyword is given here.
    if (error.kind == OmmError::Kind::Epoch) {
        error.at = line_layer::keyword_span(lines, 0, lines.size(), "EPOCH");
        return error;
    }
    return line_layer::placed_in_message(std::move(error), lines, &OmmBlock::of_keyword);
}

}  // namespace

std::expected<void, OmmError> check_kvn_text(std::string_view keyword, std::string_view text) {
    // The order decides what is reported when several issues apply: a text ending in a line feed
    // is a LineBreak, not SurroundingWhitespace.
    if (ndm::text::has_line_break(text)) return unwritable(keyword, text, TextIssue::LineBreak);
    if (ndm::text::has_surrounding_white_space(text)) {
        return unwritable(keyword, text, TextIssue::SurroundingWhitespace);
    }
    if (xml::first_illegal_xml_1_0_char(text)) return unwritable(keyword, text, TextIssue::XmlIllegalCharacter);
    return {};
}

namespace {

std::expected<Omm, OmmError> read_kvn(std::string_view text) {
    OmmFields fields;
    // Comments met since the last known keyword. They are kept as views and copied once their
    // block is known.
    std::vector<std::string_view> pending;
    std::optional<OmmBlock> last_block;
    const auto attach_pending = [&](OmmBlock block) {
        for (const std::string_view c : pending) fields.push_comment(block, std::string(c));
        pending.clear();
    };
    const auto lines = line_layer::kvn_lines(text);
    fields.fields.entries.reserve(lines.size());
    // The first version line gets false back from the exchange and sets the flag; a second gets
    // true and ends the read. Other keywords fail the comparison first and leave the flag alone.
    bool version_read = false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // For errors that do not state their line. Malformed lines bypass it, since their message
        // already holds the number i + 1 and display would add the place again.
        const auto at_line = [&](OmmError error) {
            error.at = line_layer::span_of(i, i + 1);
            return std::unexpected(std::move(error));
        };
        const auto line = line_layer::classify(lines[i]);
        if (ndm::keyword_types::mistyped(line)) {
            return std::unexpected(OmmError::malformed_line(i + 1, std::string(validate::trim_white_space(lines[i]))));
        }
        switch (line.kind) {
            case line_layer::KvnLine::Kind::Blank: continue;
            case line_layer::KvnLine::Kind::Comment: pending.push_back(line.text); continue;
            case line_layer::KvnLine::Kind::Other:
                return std::unexpected(OmmError::malformed_line(i + 1, std::string(line.text)));
            case line_layer::KvnLine::Kind::KeyValue: break;
        }
        // A second version line opens a second message joined after the
        // first, whose keywords would fill the first one's gaps.
        if (line.key == "CCSDS_OMM_VERS" && std::exchange(version_read, true)) {
            return at_line(OmmError::multiple_kvn_messages(line_layer::count_assignments(lines, line.key)));
        }
        const auto block = OmmBlock::of_keyword(line.key);
        if (!block) {
            if (!line.text.empty()) return at_line(OmmError::unknown_field(std::string(line.key)));
            continue;  // an empty unknown assignment says nothing; its comments wait
        }
        // Done before the value is looked at, so an empty assignment anchors comments as well as a
        // full one. The empty MASS and EPHEMERIS_TYPE lines of the writer depend on this.
        attach_pending(*block);
        last_block = block;
        // User-defined values skip strip_unit and keep a bracketed ending as part of their text.
        if (block->kind == OmmBlock::UserDefined) {
            auto pushed = fields.push_user_defined(std::string(line.key.substr(kUserDefinedPrefix.size())),
                                                   std::string(line.text));
            if (!pushed) return at_line(std::move(pushed.error()));
            continue;
        }
        auto value = strip_unit(line.key, line.text);
        if (!value) return at_line(std::move(value.error()));
        // Appended without a look-up: a keyword given twice arrives twice, and from_fields decides
        // what that means.
        fields.fields.entries.emplace_back(std::string(line.key), std::string(*value));
    }
    // Comments after the last keyword go to the block of that keyword, or to the header if the
    // text has no known keyword. Writing the message again moves them to the front of that block.
    if (!pending.empty()) attach_pending(last_block.value_or(OmmBlock(OmmBlock::Header)));
    auto omm = Omm::from_fields(std::move(fields));
    if (!omm) return std::unexpected(placed_in_message(std::move(omm.error()), lines));
    return omm;
}

}  // namespace

std::expected<Omm, OmmError> parse_kvn(std::string_view text) {
    return ndm::read_past_byte_order_mark(text, read_kvn);
}

std::expected<std::string, OmmError> encode_kvn(const Omm& omm) {
    // Two parameters of one name would become two assignments of one keyword. The writer handles
    // parameters one at a time, so the whole list is checked before it starts.
    if (auto ok = check_user_defined_names(omm.user_defined); !ok) return std::unexpected(std::move(ok.error()));
    auto epoch = epoch_text(omm);
    if (!epoch) return std::unexpected(std::move(epoch.error()));
    return write(omm, *epoch);
}

}  // namespace veldrian_core::astro::omm
