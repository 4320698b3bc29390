// The two writers. The blocks come in one order for both encodings, so one
// body walk drives either line builder; each builder checks every text
// before it emits it and refuses the whole message at the first value its
// reader would not return unchanged.
#include <cmath>
#include <span>
#include <string>
#include <string_view>

#include "astro/ndm/covariance_block.hpp"
#include "astro/ndm/text.hpp"
#include "astro/opm/opm.hpp"
#include "astro/xml/escape.hpp"
#include "error/text_forms.hpp"

namespace veldrian_core::astro::opm {
namespace {

using ndm::text::TextIssue;

template <typename T = void>
using Result = std::expected<T, OpmError>;

std::unexpected<OpmError> unwritable(std::string_view field, std::string_view value, TextIssue issue) {
    return std::unexpected(OpmError::unwritable_text(std::string(field), std::string(value), issue));
}

// Both writers call this before they emit a number, so infinities and NaN end the message with the
// keyword named.
Result<> finite(std::string_view keyword, double value) {
    if (std::isfinite(value)) return {};
    return std::unexpected(OpmError::invalid_field(std::string(keyword), OpmInputErrorKind::NonFinite));
}

// Whole lines joined by single line feeds, no final break.
class Lines {
public:
    // Callable only on an rvalue, hence `std::move(w).take()` in the encoders: the text is moved
    // out and the writer is spent.
    std::string take() && { return std::move(out_); }

protected:
    // The break is written before each line except the first, so the end of the text never needs
    // trimming.
    void begin_line() {
        if (!first_) out_ += '\n';
        first_ = false;
    }

    std::string out_;
    bool first_ = true;
};

class KvnWriter : public Lines {
public:
    // Keyword-value text has no block tags. The empty pair lets the shared `data` walk compile and
    // run for this writer too.
    void open(std::string_view) {}
    void close(std::string_view) {}

    Result<> comments(std::span<const std::string> texts) {
        for (const std::string& text : texts) {
            if (auto issue = ndm::text::kvn_comment_issue(text)) return unwritable("COMMENT", text, *issue);
            begin_line();
            out_ += "COMMENT";
            // An empty comment becomes the bare word, without a trailing space.
            if (!text.empty()) {
                out_ += ' ';
                out_ += text;
            }
        }
        return {};
    }

    Result<> required(std::string_view keyword, std::string_view value) {
        if (auto issue = ndm::text::kvn_required_issue(value)) return unwritable(keyword, value, *issue);
        line(keyword, value);
        return {};
    }

    // An absent value is written like an empty one, as the keyword with nothing after the equals
    // sign. Callers that want the line left out must test the value themselves.
    Result<> optional(std::string_view keyword, const std::optional<std::string>& value) {
        const std::string_view text = value ? std::string_view(*value) : std::string_view();
        if (auto issue = ndm::text::kvn_optional_issue(text)) return unwritable(keyword, text, *issue);
        line(keyword, text);
        return {};
    }

    Result<> number(std::string_view keyword, double value) {
        if (auto ok = finite(keyword, value); !ok) return ok;
        // Writes the keyword and equals sign with an empty value; the digits are then appended to
        // the same, still open line.
        line(keyword, {});
        error::append_display_f64(out_, value);
        return {};
    }

    // An empty spacecraft block still reads back as present through a
    // MASS line without a value.
    void empty_spacecraft() { line("MASS", {}); }

private:
    void line(std::string_view keyword, std::string_view value) {
        begin_line();
        out_ += keyword;
        out_ += " = ";
        out_ += value;
    }
};

// Builds nested elements on the same line buffer. `indent_` is the only nesting state, so every
// `open` needs its `close`; tag names are not remembered or compared.
class XmlWriter : public Lines {
public:
    void raw(std::string_view text) {
        begin_line();
        out_ += text;
    }

    void open(std::string_view tag) {
        begin_line();
        out_.append(indent_, ' ');
        out_ += '<';
        out_ += tag;
        out_ += '>';
        // The tag itself stands at the old depth; only what follows moves two spaces in.
        indent_ += 2;
    }

    void close(std::string_view tag) {
        // Steps back before writing, so the closing tag lines up with its opening one. The indent
        // is unsigned, and a `close` without an `open` at depth 0 would wrap it to a huge count.
        indent_ -= 2;
        begin_line();
        out_.append(indent_, ' ');
        out_ += "</";
        out_ += tag;
        out_ += '>';
    }

    void set_indent(std::size_t indent) { indent_ = indent; }

    Result<> comments(std::span<const std::string> texts) {
        for (const std::string& text : texts) {
            if (auto issue = ndm::text::xml_comment_issue(text)) return unwritable("COMMENT", text, *issue);
            element(indent_, "COMMENT", text);
        }
        return {};
    }

    Result<> required(std::string_view keyword, std::string_view value) {
        // Emptiness is tested here and not in `optional`, which is the difference between the two:
        // an optional element may be written empty.
        if (value.empty()) return unwritable(keyword, value, TextIssue::Empty);
        if (auto issue = ndm::text::xml_value_issue(value)) return unwritable(keyword, value, *issue);
        element(indent_, keyword, value);
        return {};
    }

    Result<> optional(std::string_view keyword, const std::optional<std::string>& value) {
        const std::string_view text = value ? std::string_view(*value) : std::string_view();
        if (auto issue = ndm::text::xml_value_issue(text)) return unwritable(keyword, text, *issue);
        element(indent_, keyword, text);
        return {};
    }

    Result<> number(std::string_view keyword, double value) {
        if (auto ok = finite(keyword, value); !ok) return ok;
        // The indent is fixed at 10, not taken from `indent_`. The two agree because numbers occur
        // only in blocks inside `data`: 2 below the root, plus 2 each for body, segment, data and
        // the block. A number at another depth would be misaligned.
        start_tag(10, keyword);
        error::append_display_f64(out_, value);
        end_tag(keyword);
        return {};
    }

    // Nothing to add: the opening and closing tags that `data` writes already show that the block
    // is present.
    void empty_spacecraft() {}

    Result<> user_defined(const Opm& opm) {
        // Comments alone still produce the element, since its tags keep them attached. The
        // keyword-value writer has to refuse that case.
        if (opm.user_defined.empty() && opm.user_defined_comments.empty()) return {};
        open("userDefinedParameters");
        if (auto ok = comments(opm.user_defined_comments); !ok) return ok;
        for (const OpmUserDefined& pair : opm.user_defined) {
            // This joined name appears only in errors; the output carries the bare parameter name
            // as an attribute.
            const std::string field = "USER_DEFINED_" + pair.parameter;
            if (auto issue = ndm::text::xml_attribute_issue(pair.parameter)) {
                return unwritable(field, pair.parameter, *issue);
            }
            if (auto issue = ndm::text::xml_value_issue(pair.value)) return unwritable(field, pair.value, *issue);
            begin_line();
            out_.append(indent_, ' ');
            out_ += R"(<USER_DEFINED parameter=")";
            // The name sits inside a quoted attribute and the value in element text, so each goes
            // through its own escaping.
            out_ += ndm::text::escape_attribute(pair.parameter);
            out_ += R"(">)";
            xml::append_escaped(out_, pair.value);
            out_ += "</USER_DEFINED>";
        }
        close("userDefinedParameters");
        return {};
    }

private:
    void start_tag(std::size_t indent, std::string_view keyword) {
        begin_line();
        out_.append(indent, ' ');
        out_ += '<';
        out_ += keyword;
        out_ += '>';
    }

    void end_tag(std::string_view keyword) {
        out_ += "</";
        out_ += keyword;
        out_ += '>';
    }

    void element(std::size_t indent, std::string_view keyword, std::string_view text) {
        start_tag(indent, keyword);
        xml::append_escaped(out_, text);
        end_tag(keyword);
    }

    std::size_t indent_ = 0;
};

// Stops at the first failing step.
#define OPM_TRY(expr)                              \
    do {                                           \
        if (auto ok_ = (expr); !ok_) return ok_;   \
    } while (false)

template <typename W>
Result<> header_fields(W& w, const Opm& opm) {
    // `OPM_TRY` expands to a single statement, so it can be the body of an unbraced `if`. An
    // engaged but empty value is still written as an empty keyword.
    if (opm.classification) OPM_TRY(w.optional("CLASSIFICATION", opm.classification));
    // This line and the next are written even when the value is absent. In keyword-value text they
    // also give the header comments a header keyword to precede; otherwise OBJECT_NAME could be
    // next and would take those comments into the metadata.
    OPM_TRY(w.optional("CREATION_DATE", opm.creation_date));
    OPM_TRY(w.optional("ORIGINATOR", opm.originator));
    if (opm.message_id) OPM_TRY(w.optional("MESSAGE_ID", opm.message_id));
    return {};
}

template <typename W>
Result<> metadata(W& w, const OpmMetadata& m) {
    OPM_TRY(w.comments(m.comments));
    OPM_TRY(w.required("OBJECT_NAME", m.object_name));
    OPM_TRY(w.required("OBJECT_ID", m.object_id));
    OPM_TRY(w.required("CENTER_NAME", m.center_name));
    OPM_TRY(w.required("REF_FRAME", m.ref_frame));
    if (m.ref_frame_epoch) OPM_TRY(w.optional("REF_FRAME_EPOCH", m.ref_frame_epoch));
    return w.required("TIME_SYSTEM", m.time_system);
}

// Walks the blocks once for either writer. An early return leaves a tag open, but that text is
// never seen, because the encoders return the error in its place.
template <typename W>
Result<> data(W& w, const Opm& opm) {
    const OpmState& s = opm.state;
    w.open("stateVector");
    OPM_TRY(w.comments(s.comments));
    OPM_TRY(w.required("EPOCH", s.epoch));
    OPM_TRY(w.number("X", s.position_km[0]));
    OPM_TRY(w.number("Y", s.position_km[1]));
    OPM_TRY(w.number("Z", s.position_km[2]));
    OPM_TRY(w.number("X_DOT", s.velocity_km_s[0]));
    OPM_TRY(w.number("Y_DOT", s.velocity_km_s[1]));
    OPM_TRY(w.number("Z_DOT", s.velocity_km_s[2]));
    w.close("stateVector");

    if (const auto& k = opm.keplerian) {
        w.open("keplerianElements");
        OPM_TRY(w.comments(k->comments));
        OPM_TRY(w.number("SEMI_MAJOR_AXIS", k->semi_major_axis_km));
        OPM_TRY(w.number("ECCENTRICITY", k->eccentricity));
        OPM_TRY(w.number("INCLINATION", k->inclination_deg));
        OPM_TRY(w.number("RA_OF_ASC_NODE", k->ra_of_asc_node_deg));
        OPM_TRY(w.number("ARG_OF_PERICENTER", k->arg_of_pericenter_deg));
        // One anomaly is stored, so one keyword is written: a Mean value of 30 goes out as
        // MEAN_ANOMALY only.
        const bool true_anomaly = k->anomaly.kind == OpmAnomaly::Kind::True;
        OPM_TRY(w.number(true_anomaly ? "TRUE_ANOMALY" : "MEAN_ANOMALY", k->anomaly.value_deg));
        OPM_TRY(w.number("GM", k->gm_km3_s2));
        w.close("keplerianElements");
    }

    if (const auto& sc = opm.spacecraft) {
        w.open("spacecraftParameters");
        OPM_TRY(w.comments(sc->comments));
        // The table holds pointers to the optionals, so in the loop `*value` is the optional and
        // `**value` its number.
        const std::pair<const char*, const std::optional<double>*> values[] = {
            {"MASS", &sc->mass_kg},
            {"SOLAR_RAD_AREA", &sc->solar_rad_area_m2},
            {"SOLAR_RAD_COEFF", &sc->solar_rad_coeff},
            {"DRAG_AREA", &sc->drag_area_m2},
            {"DRAG_COEFF", &sc->drag_coeff}};
        bool any = false;
        for (const auto& [keyword, value] : values) {
            // Tests presence, not the number: a mass of 0.0 is written and counts as a value.
            if (!*value) continue;
            any = true;
            OPM_TRY(w.number(keyword, **value));
        }
        if (!any) w.empty_spacecraft();
        w.close("spacecraftParameters");
    }

    if (const auto& c = opm.covariance) {
        w.open("covarianceMatrix");
        OPM_TRY(w.comments(c->comments));
        if (c->cov_ref_frame) OPM_TRY(w.optional("COV_REF_FRAME", c->cov_ref_frame));
        for (std::size_t k = 0; k < c->lower_triangle.size(); ++k) {
            // Keyword and value share one index, so both arrays must keep the same row-by-row
            // order: index 0 is CX_X, index 2 is CY_Y and index 20 is CZ_DOT_Z_DOT.
            OPM_TRY(w.number(ndm::covariance_block::kCovariance6Keywords[k], c->lower_triangle[k]));
        }
        w.close("covarianceMatrix");
    }

    for (const OpmManeuver& m : opm.maneuvers) {
        w.open("maneuverParameters");
        OPM_TRY(w.comments(m.comments));
        // Must come before the other maneuver keywords: `read_kvn` opens a group at this line and
        // refuses a maneuver keyword when no group exists yet. Comments written above it wait for
        // that group.
        OPM_TRY(w.required("MAN_EPOCH_IGNITION", m.epoch_ignition));
        OPM_TRY(w.number("MAN_DURATION", m.duration_s));
        OPM_TRY(w.number("MAN_DELTA_MASS", m.delta_mass_kg));
        OPM_TRY(w.required("MAN_REF_FRAME", m.ref_frame));
        OPM_TRY(w.number("MAN_DV_1", m.dv_km_s[0]));
        OPM_TRY(w.number("MAN_DV_2", m.dv_km_s[1]));
        OPM_TRY(w.number("MAN_DV_3", m.dv_km_s[2]));
        w.close("maneuverParameters");
    }
    return {};
}

Result<> kvn_user_defined(KvnWriter& w, const Opm& opm) {
    // Comments with no parameter after them would read back as comments of
    // the block before.
    if (opm.user_defined.empty() && !opm.user_defined_comments.empty()) {
        return unwritable("COMMENT", opm.user_defined_comments.front(), TextIssue::DetachedComment);
    }
    // Comments come before the first parameter, whose line then claims them when the text is read.
    OPM_TRY(w.comments(opm.user_defined_comments));
    for (const OpmUserDefined& pair : opm.user_defined) {
        const std::string keyword = "USER_DEFINED_" + pair.parameter;
        if (auto issue = ndm::text::kvn_parameter_issue(pair.parameter)) {
            return unwritable(keyword, pair.parameter, *issue);
        }
        // Goes through `optional` because a user-defined value may be empty.
        OPM_TRY(w.optional(keyword, pair.value));
    }
    return {};
}

Result<> kvn_message(KvnWriter& w, const Opm& opm) {
    // The version is the first line, ahead of the header comments, which are then claimed by the
    // next header keyword.
    OPM_TRY(w.required("CCSDS_OPM_VERS", opm.ccsds_opm_vers));
    OPM_TRY(w.comments(opm.comments));
    OPM_TRY(header_fields(w, opm));
    OPM_TRY(metadata(w, opm.metadata));
    OPM_TRY(data(w, opm));
    return kvn_user_defined(w, opm);
}

Result<> xml_message(XmlWriter& w, const Opm& opm) {
    w.raw(R"(<?xml version="1.0" encoding="UTF-8"?>)");
    const std::string& version = opm.ccsds_opm_vers;
    // The version ends up in an attribute of the root, not in an element, so `required` cannot be
    // used and its two checks are repeated here.
    if (version.empty()) return unwritable("CCSDS_OPM_VERS", version, TextIssue::Empty);
    if (auto issue = ndm::text::xml_value_issue(version)) return unwritable("CCSDS_OPM_VERS", version, *issue);
    w.raw(R"(<opm id="CCSDS_OPM_VERS" version=")" + ndm::text::escape_attribute(version) + R"(">)");
    // `raw` does not touch the indent, so the depth below the root element is set by hand.
    w.set_indent(2);
    w.open("header");
    OPM_TRY(w.comments(opm.comments));
    OPM_TRY(header_fields(w, opm));
    w.close("header");
    w.open("body");
    w.open("segment");
    w.open("metadata");
    OPM_TRY(metadata(w, opm.metadata));
    w.close("metadata");
    w.open("data");
    OPM_TRY(data(w, opm));
    // User-defined parameters belong inside the data element, after the maneuvers, so this must
    // run before `data` is closed.
    OPM_TRY(w.user_defined(opm));
    w.close("data");
    w.close("segment");
    w.close("body");
    w.set_indent(0);
    w.raw("</opm>");
    return {};
}

#undef OPM_TRY

// Two maneuvers ignited at one epoch with other values read as one maneuver
// given twice with conflicting keywords, which the readers refuse; equal
// ones read back as written.
Result<> maneuvers_not_restated(const Opm& opm) {
    const std::vector<OpmManeuver>& maneuvers = opm.maneuvers;
    // Compares each maneuver with all earlier ones, so the work grows with the square of their
    // number. None or one maneuver skips the loop.
    for (std::size_t later = 1; later < maneuvers.size(); ++later) {
        const OpmManeuver& m = maneuvers[later];
        for (std::size_t earlier = 0; earlier < later; ++earlier) {
            const OpmManeuver& e = maneuvers[earlier];
            // Epochs are compared as text, so two spellings of one instant count as different
            // epochs.
            if (e.epoch_ignition != m.epoch_ignition) continue;
            // As written: a zero's sign is written too.
            const auto same = [](double a, double b) { return a == b && std::signbit(a) == std::signbit(b); };
            // Comments are left out of the comparison. NaN equals nothing, so two maneuvers at one
            // epoch that hold NaN are refused here, before `number` could report it as non-finite.
            if (!same(e.duration_s, m.duration_s) || !same(e.delta_mass_kg, m.delta_mass_kg) ||
                e.ref_frame != m.ref_frame || !same(e.dv_km_s[0], m.dv_km_s[0]) || !same(e.dv_km_s[1], m.dv_km_s[1]) ||
                !same(e.dv_km_s[2], m.dv_km_s[2])) {
                return std::unexpected(OpmError::field_error(
                    "maneuvers " + std::to_string(earlier + 1) + " and " + std::to_string(later + 1) +
                    " ignite at MAN_EPOCH_IGNITION " + m.epoch_ignition +
                    " with other values, which would read as one maneuver given twice"));
            }
        }
    }
    return {};
}

}  // namespace

std::expected<std::string, OpmError> encode_kvn(const Opm& opm) {
    // The two checks that look across entries run before any text is built; the writer itself sees
    // one value at a time and could not notice a repeat. The name check comes first, so its error
    // wins when both would fail.
    if (auto ok = check_user_defined_names(opm.user_defined); !ok) return std::unexpected(std::move(ok.error()));
    if (auto ok = maneuvers_not_restated(opm); !ok) return std::unexpected(std::move(ok.error()));
    KvnWriter w;
    if (auto ok = kvn_message(w, opm); !ok) return std::unexpected(std::move(ok.error()));
    return std::move(w).take();
}

std::expected<std::string, OpmError> encode_xml(const Opm& opm) {
    if (auto ok = check_user_defined_names(opm.user_defined); !ok) return std::unexpected(std::move(ok.error()));
    if (auto ok = maneuvers_not_restated(opm); !ok) return std::unexpected(std::move(ok.error()));
    XmlWriter w;
    // A failure at any depth drops the writer with its partial text, so the caller gets a whole
    // document or an error.
    if (auto ok = xml_message(w, opm); !ok) return std::unexpected(std::move(ok.error()));
    return std::move(w).take();
}

}  // namespace veldrian_core::astro::opm
