/*
 * Writes a Cdm as one XML text, or returns an error and no text at all. encode_xml first checks
 * that the numbers are finite and obtains the hard body radius statement, then write_document
 * drives an XmlWriter, which collects the lines in a single string that take() hands out at the
 * end. Elements are written in a fixed order, with write_segment run once for each object. A text
 * that the format cannot hold stops the writing at that point, and the partial output is dropped
 * with the writer.
 */
#include "astro/cdm/xml_write.hpp"

#include "astro/cdm/catalogue.hpp"
#include "astro/cdm/fields.hpp"
#include "astro/cdm/kvn_write.hpp"
#include "astro/cdm/validate.hpp"
#include "astro/ndm/text.hpp"
#include "astro/xml/escape.hpp"

namespace veldrian_core::astro::cdm {
namespace {

using Result = std::expected<void, CdmError>;
using ndm::text::TextIssue;

bool is_relative_state(std::string_view keyword) {
    return keyword.starts_with("RELATIVE_POSITION_") || keyword.starts_with("RELATIVE_VELOCITY_");
}

class XmlWriter {
public:
    // The reserve only saves reallocations; a longer message still grows the string.
    XmlWriter() { out_.reserve(16384); }

    void raw(int indent, std::string_view text) {
        start(indent);
        out_ += text;
    }

    // An absent value writes nothing and succeeds, so callers can pass whole keyword lists. Only
    // texts can be refused here; numbers rely on the finite check made earlier in encode_xml.
    Result item(int indent, std::string_view keyword, const CdmValue& value) {
        if (!value.present()) return {};
        switch (value.kind) {
            case CdmValue::Kind::Text: {
                const std::string& text = *value.text;
                if (text.empty()) return std::unexpected(unwritable(keyword, text, TextIssue::Empty));
                if (const auto issue = ndm::text::xml_value_issue(text)) {
                    return std::unexpected(unwritable(keyword, text, *issue));
                }
                text_element(indent, keyword, text);
                return {};
            }
            case CdmValue::Kind::Count: text_element(indent, keyword, std::to_string(*value.count)); return {};
            case CdmValue::Kind::Number: number(indent, keyword, *value.number); return {};
        }
        return {};
    }

    void number(int indent, std::string_view keyword, double value) {
        start(indent);
        const KeywordInfo* info = find_keyword(keyword);
        // The first unit in the catalogue entry is the one written. A keyword without an entry or
        // with an empty unit gets no attribute.
        const std::string_view unit = info != nullptr ? info->unit.front() : std::string_view();
        out_ += '<';
        out_ += keyword;
        if (!unit.empty()) {
            out_ += " units=\"";
            out_ += unit;
            out_ += '"';
        }
        out_ += '>';
        append_number(out_, value);
        close(keyword);
    }

    Result comments(int indent, const std::vector<std::string>& list) {
        for (const std::string& comment : list) {
            if (const auto issue = ndm::text::xml_comment_issue(comment)) {
                return std::unexpected(unwritable("COMMENT", comment, *issue));
            }
            text_element(indent, "COMMENT", comment);
        }
        return {};
    }

    template <std::size_t N>
    Result items(int indent, const std::array<CdmItem, N>& list) {
        for (const auto& [keyword, value] : list) {
            if (auto ok = item(indent, keyword, value); !ok) return ok;
        }
        return {};
    }

    std::string take() { return std::move(out_); }

private:
    void start(int indent) {
        // The line break comes before each line but the first, so the result does not end in one.
        if (!out_.empty()) out_ += '\n';
        out_.append(static_cast<std::size_t>(indent), ' ');
    }

    // The element holding `text` escaped (a count's digits need none).
    void text_element(int indent, std::string_view keyword, std::string_view text) {
        start(indent);
        out_ += '<';
        out_ += keyword;
        out_ += '>';
        astro::xml::append_escaped(out_, text);
        close(keyword);
    }

    void close(std::string_view keyword) {
        out_ += "</";
        out_ += keyword;
        out_ += '>';
    }

    std::string out_;
};

template <std::size_t N>
Result group(XmlWriter& w, std::string_view name, const std::vector<std::string>& comments,
             const std::array<CdmItem, N>& items) {
    bool any = !comments.empty();
    // The element appears only if it has a comment or a present value, so an object with no OD
    // data leaves no empty odParameters element.
    for (const CdmItem& item : items) any = any || item.second.present();
    if (!any) return {};
    w.raw(8, "<" + std::string(name) + ">");
    if (auto ok = w.comments(10, comments); !ok) return ok;
    if (auto ok = w.items(10, items); !ok) return ok;
    w.raw(8, "</" + std::string(name) + ">");
    return {};
}

Result write_segment(XmlWriter& w, const CdmObject& o, std::string_view label) {
    w.raw(4, "<segment>");
    w.raw(6, "<metadata>");
    if (auto ok = w.comments(8, o.metadata_comments); !ok) return ok;
    // OBJECT is written from the label argument, that is from the object's place in the message,
    // not from a field of the object.
    w.raw(8, "<OBJECT>" + std::string(label) + "</OBJECT>");
    if (auto ok = w.items(8, metadata_items(o)); !ok) return ok;
    w.raw(6, "</metadata>");
    w.raw(6, "<data>");
    if (auto ok = group(w, "odParameters", o.od_parameters.comments, od_items(o.od_parameters)); !ok) return ok;
    if (auto ok = group(w, "additionalParameters", o.additional_parameters.comments,
                        additional_items(o.additional_parameters));
        !ok) {
        return ok;
    }
    // Unlike the groups above, the state vector and the covariance are written without a test for
    // content.
    w.raw(8, "<stateVector>");
    if (auto ok = w.comments(10, o.state_comments); !ok) return ok;
    for (std::size_t i = 0; i < 6; ++i) {
        // Six keywords are matched to two arrays of three: i = 1 takes position_km[1], i = 4 takes
        // velocity_km_s[1].
        w.number(10, kStateKeywords[i], i < 3 ? o.position_km[i] : o.velocity_km_s[i - 3]);
    }
    w.raw(8, "</stateVector>");
    w.raw(8, "<covarianceMatrix>");
    if (auto ok = w.comments(10, o.covariance_comments); !ok) return ok;
    for (const auto& [keyword, value] : covariance_values(o)) w.number(10, keyword, value);
    w.raw(8, "</covarianceMatrix>");
    w.raw(6, "</data>");
    w.raw(4, "</segment>");
    return {};
}

Result write_document(XmlWriter& w, const Cdm& cdm, const HbrStatement& statement) {
    w.raw(0, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
    // An absent version gives a bare root element, while a present but empty one is refused. The
    // text sits in an attribute here, so it is escaped by escape_attribute and not by
    // text_element.
    if (cdm.ccsds_cdm_vers) {
        const std::string& version = *cdm.ccsds_cdm_vers;
        if (version.empty()) return std::unexpected(unwritable("CCSDS_CDM_VERS", version, TextIssue::Empty));
        if (const auto issue = ndm::text::xml_value_issue(version)) {
            return std::unexpected(unwritable("CCSDS_CDM_VERS", version, *issue));
        }
        w.raw(0, "<cdm id=\"CCSDS_CDM_VERS\" version=\"" + ndm::text::escape_attribute(version) + "\">");
    } else {
        w.raw(0, "<cdm>");
    }
    w.raw(2, "<header>");
    if (auto ok = w.comments(4, header_comments(cdm.comments, statement)); !ok) return ok;
    const std::array<CdmItem, 4> header_items = {{{"CREATION_DATE", CdmValue::of(cdm.creation_date)},
                                                  {"ORIGINATOR", CdmValue::of(cdm.originator)},
                                                  {"MESSAGE_FOR", CdmValue::of(cdm.message_for)},
                                                  {"MESSAGE_ID", CdmValue::of(cdm.message_id)}}};
    if (auto ok = w.items(4, header_items); !ok) return ok;
    w.raw(2, "</header>");
    w.raw(2, "<body>");
    w.raw(4, "<relativeMetadataData>");
    // The radius statement goes into the relative block only if its place says so; header_comments
    // was given the same statement for the header.
    if (statement.place == HbrStatement::Place::Relative) {
        if (auto ok = w.comments(6, {statement.text}); !ok) return ok;
    }
    if (auto ok = w.comments(6, cdm.relative_comments); !ok) return ok;
    const auto relative = relative_items(cdm);
    // The container element is written only if some state value is present, so this has to be
    // known before the loop.
    bool any_state = false;
    for (const auto& [keyword, value] : relative) any_state = any_state || (is_relative_state(keyword) && value.present());
    bool open = false;
    // Opens the container at the first state keyword and closes it at the next other keyword,
    // whether that one has a value or not. This relies on relative_items keeping the state
    // keywords together, with at least one other after them; scattered ones would open a second
    // container.
    for (const auto& [keyword, value] : relative) {
        int indent = 6;
        if (is_relative_state(keyword)) {
            if (any_state && !open) {
                w.raw(6, "<relativeStateVector>");
                open = true;
            }
            indent = 8;
        } else if (open) {
            w.raw(6, "</relativeStateVector>");
            open = false;
        }
        if (auto ok = w.item(indent, keyword, value); !ok) return ok;
    }
    w.raw(4, "</relativeMetadataData>");
    if (auto ok = write_segment(w, cdm.object1, "OBJECT1"); !ok) return ok;
    if (auto ok = write_segment(w, cdm.object2, "OBJECT2"); !ok) return ok;
    w.raw(2, "</body>");
    w.raw(0, "</cdm>");
    return {};
}

}  // namespace

std::expected<std::string, CdmError> encode_xml(const Cdm& cdm) {
    // The check must come first, since number() makes no test of its own.
    if (auto ok = validate_cdm(cdm); !ok) return std::unexpected(std::move(ok.error()));
    auto statement = hard_body_radius_statement(cdm);
    if (!statement) return std::unexpected(std::move(statement.error()));
    XmlWriter w;
    if (auto ok = write_document(w, cdm, *statement); !ok) return std::unexpected(std::move(ok.error()));
    return w.take();
}

}  // namespace veldrian_core::astro::cdm
