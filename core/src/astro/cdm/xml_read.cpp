/*
 * Turns the text of an XML message into a Cdm in two stages: walking the element tree to gather
 * raw texts, then handing them to assemble. parse_xml passes the text through the byte order mark
 * step to read_xml, which loads the tree, picks the message element and sends header, relative
 * data and segments to their readers. Those readers append keyword texts and comments to
 * MessageFields or to one ObjectFields per segment, looking up element names in the catalogue. The
 * first failure ends the read, and refused_at ties it to the element at fault where one is known.
 */
#include "astro/cdm/xml_read.hpp"

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "astro/cdm/catalogue.hpp"
#include "astro/cdm/fields.hpp"
#include "astro/ndm/keyword_types.hpp"
#include "astro/ndm/xml_tree.hpp"
#include "astro/xml/escape.hpp"
#include "format/line_counter.hpp"
#include "validate/numbers.hpp"
#include "astro/ndm/intake.hpp"

namespace veldrian_core::astro::cdm {
namespace {

namespace tree = ndm::xml_tree;
using tree::Node;

using Result = std::expected<void, CdmError>;

std::unexpected<CdmError> unknown_path(std::string_view parent, std::string_view child) {
    std::string path(parent);
    path += '/';
    path.append(child);
    return std::unexpected(CdmError::unknown_field(std::move(path)));
}

// A kept text must be XML 1.0 characters in UTF-8: the parser passes other
// bytes through, and a message holding them could not be written back.
Result xml_characters(std::string_view text) {
    // Skips the leading run of plain ASCII, for which no decoding is needed. Each skipped byte is
    // a whole character, so the scan that follows starts on a character boundary. A tab or line
    // break is below 0x20 and stops the run, though it is a legal character: for A, tab, B the
    // full scan starts at index 1.
    std::size_t i = 0;
    while (i < text.size() && static_cast<unsigned char>(text[i]) >= 0x20 &&
           static_cast<unsigned char>(text[i]) < 0x80) {
        ++i;
    }
    if (i == text.size()) return {};
    const std::optional<char32_t> illegal = astro::xml::first_illegal_xml_1_0_char(text.substr(i));
    if (!illegal) return {};
    char description[80];
    if (*illegal >= 0xDC80 && *illegal <= 0xDCFF) {
        std::snprintf(description, sizeof description, "byte 0x%02X does not start a UTF-8 character",
                      static_cast<unsigned>(*illegal - 0xDC80));
    } else {
        std::snprintf(description, sizeof description, "character U+%04X is not allowed in XML 1.0",
                      static_cast<unsigned>(*illegal));
    }
    return std::unexpected(CdmError::malformed_xml(description));
}

// An element of no known place: refused when it carries data, else passed over.
Result unplaced(const tree::Lines& lines, std::string_view parent, Node child) {
    if (!tree::carries_data(child)) return {};
    return tree::refused_at(lines, child, unknown_path(parent, tree::local_name(child)).error());
}

// The text of a COMMENT element, refused when an element nests inside it.
std::expected<std::string, CdmError> comment(Node element) {
    if (auto nested = tree::nested_element(element)) return std::unexpected(CdmError::unknown_field(std::move(*nested)));
    std::string text = tree::comment_text(element);
    if (auto ok = xml_characters(text); !ok) return std::unexpected(std::move(ok.error()));
    return text;
}

Result push_comment(const tree::Lines& lines, Node element, std::vector<std::string>& to) {
    auto text = comment(element);
    if (!text) return tree::refused_at(lines, element, std::move(text.error()));
    to.push_back(std::move(*text));
    return {};
}

// One keyword element: no child element, a `units` attribute among the
// keyword's units, then the trimmed text.
Result leaf(Node element, const KeywordInfo& info, format::kvn::FieldMap& fields) {
    if (auto nested = tree::nested_element(element)) return std::unexpected(CdmError::unknown_field(std::move(*nested)));
    // A missing units attribute is accepted; only a stated one is checked, after its outer white
    // space is cut.
    if (const auto stated = tree::units_attribute(element)) {
        if (auto ok = check_stated_unit(info, validate::trim_white_space(*stated)); !ok) return ok;
    }
    std::string text = tree::leaf_text(element);
    if (auto ok = xml_characters(text); !ok) return ok;
    // This fault is raised while the element is still at hand, so push_leaf can place it there;
    // assemble receives only the gathered fields, not the tree.
    if (const auto fault = ndm::keyword_types::epoch_or_word_fault(info.keyword, text)) {
        return std::unexpected(CdmError::invalid_field(std::string(info.keyword), ndm::input_error_kind(*fault)));
    }
    // Entries are appended without looking for an earlier one, so a repeated keyword stands twice
    // in what assemble receives. The catalogue's spelling of the keyword is stored, not the
    // element's name.
    fields.entries.emplace_back(std::string(info.keyword), std::move(text));
    return {};
}

// The same, refused at the element.
Result push_leaf(const tree::Lines& lines, Node element, const KeywordInfo& info, format::kvn::FieldMap& fields) {
    if (auto ok = leaf(element, info, fields); !ok) return tree::refused_at(lines, element, std::move(ok.error()));
    return {};
}

// The catalogue entry of an element whose block is `block`, or null.
const KeywordInfo* keyword_in(Node element, CdmBlock::Kind block) {
    // A known keyword in the wrong block gives null just as an unknown one does, so its element
    // falls through to unplaced. A header keyword inside a metadata element is therefore refused
    // when it carries data.
    const KeywordInfo* info = find_keyword(tree::local_name(element));
    return info != nullptr && info->block == block ? info : nullptr;
}

bool is_relative_state(std::string_view name) {
    return name.starts_with("RELATIVE_POSITION_") || name.starts_with("RELATIVE_VELOCITY_");
}

Result read_header(const tree::Lines& lines, Node header, MessageFields& fields) {
    for (Node child : tree::element_children(header)) {
        if (tree::local_name(child) == "COMMENT") {
            if (auto ok = push_comment(lines, child, fields.header_comments); !ok) return ok;
        } else if (const KeywordInfo* info = keyword_in(child, CdmBlock::Header)) {
            if (auto ok = push_leaf(lines, child, *info, fields.fields); !ok) return ok;
        } else if (auto ok = unplaced(lines, "header", child); !ok) {
            return ok;
        }
    }
    return {};
}

Result read_relative(const tree::Lines& lines, Node relative, MessageFields& fields) {
    for (Node child : tree::element_children(relative)) {
        const std::string_view name = tree::local_name(child);
        // The state keywords may stand inside relativeStateVector or directly under the parent;
        // both ways lead to the same field list.
        if (name == "relativeStateVector") {
            for (Node item : tree::element_children(child)) {
                const std::string_view item_name = tree::local_name(item);
                const KeywordInfo* info = keyword_in(item, CdmBlock::RelativeMetadata);
                // State keywords share the RelativeMetadata kind with others, so the name test is
                // what keeps the other keywords of that kind out of this container.
                if (info != nullptr && is_relative_state(item_name)) {
                    if (auto ok = push_leaf(lines, item, *info, fields.fields); !ok) return ok;
                } else if (item_name == "COMMENT") {
                    if (auto ok = push_comment(lines, item, fields.relative_comments); !ok) return ok;
                } else if (auto ok = unplaced(lines, "relativeStateVector", item); !ok) {
                    return ok;
                }
            }
        } else if (name == "COMMENT") {
            if (auto ok = push_comment(lines, child, fields.relative_comments); !ok) return ok;
        } else if (const KeywordInfo* info = keyword_in(child, CdmBlock::RelativeMetadata)) {
            if (auto ok = push_leaf(lines, child, *info, fields.fields); !ok) return ok;
        } else if (auto ok = unplaced(lines, "relativeMetadataData", child); !ok) {
            return ok;
        }
    }
    return {};
}

// Segments are only collected here and read later, so their number can be checked before any of
// their content is. `parent` serves only the error path, since read_xml calls this for children of
// the body and of the root.
Result read_body_part(const tree::Lines& lines, Node part, std::string_view parent, MessageFields& fields,
                      std::vector<Node>& segments) {
    const std::string_view name = tree::local_name(part);
    if (name == "segment") {
        segments.push_back(part);
        return {};
    }
    if (name == "relativeMetadataData") return read_relative(lines, part, fields);
    return unplaced(lines, parent, part);
}

struct Group {
    std::string_view element;
    CdmBlock::Kind block;
};

constexpr Group kGroups[] = {
    {"odParameters", CdmBlock::OdParameters},
    {"additionalParameters", CdmBlock::AdditionalParameters},
    {"stateVector", CdmBlock::StateVector},
    {"covarianceMatrix", CdmBlock::Covariance},
};

// The element of the block a keyword belongs in; none for a keyword of no
// block or one read in more than one (the relative state's container).
std::string_view block_element(std::string_view keyword) {
    const KeywordInfo* info = find_keyword(keyword);
    if (info == nullptr) return {};
    for (const Group& group : kGroups) {
        if (group.block == info->block) return group.element;
    }
    switch (info->block) {
        case CdmBlock::Header: return "header";
        case CdmBlock::ObjectMetadata: return "metadata";
        case CdmBlock::RelativeMetadata: return "relativeMetadataData";
        default: return {};
    }
}

bool is_data_block(CdmBlock::Kind block) {
    return block == CdmBlock::OdParameters || block == CdmBlock::AdditionalParameters ||
           block == CdmBlock::StateVector || block == CdmBlock::Covariance;
}

// Comments of `data` wait for the block of the next group or keyword.
Result read_data(const tree::Lines& lines, Node data, ObjectFields& object) {
    // `pending` holds the comments seen since the last group or keyword, and `current` the block
    // of that one. With COMMENT a, stateVector, COMMENT b, covarianceMatrix, a goes to the state
    // vector and b to the covariance. A comment at the end has no successor and goes to `current`,
    // which is StateVector if `data` held no group or keyword.
    std::vector<std::string> pending;
    CdmBlock::Kind current = CdmBlock::StateVector;
    // Appends in document order, then clears the list, whose strings have been moved from and must
    // not be delivered twice.
    const auto settle = [&](CdmBlock::Kind block) {
        std::vector<std::string>& to = object.comments_of(block);
        for (std::string& text : pending) to.push_back(std::move(text));
        pending.clear();
    };
    for (Node child : tree::element_children(data)) {
        const std::string_view name = tree::local_name(child);
        if (name == "COMMENT") {
            if (auto ok = push_comment(lines, child, pending); !ok) return ok;
            continue;
        }
        const Group* group = nullptr;
        for (const Group& candidate : kGroups) {
            if (candidate.element == name) group = &candidate;
        }
        if (group != nullptr) {
            current = group->block;
            // Waiting comments are moved before the group's content is read, so they stand ahead
            // of the comments inside the group.
            settle(current);
            for (Node item : tree::element_children(child)) {
                if (tree::local_name(item) == "COMMENT") {
                    if (auto ok = push_comment(lines, item, object.comments_of(group->block)); !ok) return ok;
                } else if (const KeywordInfo* info = keyword_in(item, group->block)) {
                    if (auto ok = push_leaf(lines, item, *info, object.fields); !ok) return ok;
                } else if (auto ok = unplaced(lines, name, item); !ok) {
                    return ok;
                }
            }
            continue;
        }
        // A data keyword may also stand directly under `data`, without its group element; the
        // catalogue then tells which block it belongs to.
        const KeywordInfo* info = find_keyword(name);
        if (info != nullptr && is_data_block(info->block)) {
            settle(info->block);
            if (auto ok = push_leaf(lines, child, *info, object.fields); !ok) return ok;
            current = info->block;
        } else if (auto ok = unplaced(lines, "data", child); !ok) {
            return ok;
        }
    }
    settle(current);
    return {};
}

// Metadata and data fill the same ObjectFields, whose `fields` list takes the keywords of both in
// document order. Each failed result has its error wrapped anew, because a Result cannot be
// returned as an expected ObjectFields.
std::expected<ObjectFields, CdmError> read_segment(const tree::Lines& lines, Node segment) {
    ObjectFields object;
    for (Node child : tree::element_children(segment)) {
        const std::string_view name = tree::local_name(child);
        if (name == "metadata") {
            for (Node item : tree::element_children(child)) {
                if (tree::local_name(item) == "COMMENT") {
                    if (auto ok = push_comment(lines, item, object.metadata_comments); !ok) return std::unexpected(ok.error());
                } else if (const KeywordInfo* info = keyword_in(item, CdmBlock::ObjectMetadata)) {
                    if (auto ok = push_leaf(lines, item, *info, object.fields); !ok) return std::unexpected(ok.error());
                } else if (auto ok = unplaced(lines, "metadata", item); !ok) {
                    return std::unexpected(ok.error());
                }
            }
        } else if (name == "data") {
            if (auto ok = read_data(lines, child, object); !ok) return std::unexpected(ok.error());
        } else if (auto ok = unplaced(lines, "segment", child); !ok) {
            return std::unexpected(ok.error());
        }
    }
    return object;
}

}  // namespace

namespace {

std::expected<Cdm, CdmError> read_xml(std::string_view text) {
    auto document = tree::load_document(text);
    if (!document) {
        // The loader words its fault as a whole message; the variant adds
        // its own prefix.
        std::string message = std::move(document.error());
        constexpr std::string_view kPrefix = "malformed XML: ";
        if (std::string_view(message).starts_with(kPrefix)) message.erase(0, kPrefix.size());
        return std::unexpected(CdmError::malformed_xml(std::move(message)));
    }
    const std::vector<Node> messages = tree::message_elements(**document, "cdm");
    const tree::Lines lines(text);
    // Two or more message elements are refused at the second, the first one that is too many.
    if (messages.size() > 1) return tree::refused_at(lines, messages[1], CdmError::multiple_messages(messages.size()));
    // With no cdm element the document's root is read in its place, whatever its name; that name
    // then heads the error paths of its direct children.
    const Node root = messages.empty() ? (*document)->document_element() : messages.front();

    MessageFields fields;
    // The version lives in an attribute, so it is entered by hand as a keyword, ahead of the
    // header's fields. One that is blank after trimming is left out, as if the attribute were
    // absent.
    if (const auto version = tree::attribute(root, "version")) {
        const std::string_view trimmed = validate::trim_white_space(*version);
        if (auto ok = xml_characters(trimmed); !ok) return std::unexpected(std::move(ok.error()));
        if (!trimmed.empty()) fields.fields.entries.emplace_back("CCSDS_CDM_VERS", std::string(trimmed));
    }
    std::vector<Node> segments;
    const std::string_view root_name = tree::local_name(root);
    for (Node child : tree::element_children(root)) {
        const std::string_view name = tree::local_name(child);
        Result ok;
        if (name == "header") {
            ok = read_header(lines, child, fields);
        } else if (name == "body") {
            for (Node part : tree::element_children(child)) {
                ok = read_body_part(lines, part, "body", fields, segments);
                // Without this break the next part's result would overwrite the failure.
                if (!ok) break;
            }
        } else {
            // Anything else under the root is treated as a body part, so relative data and
            // segments are found even without a body element.
            ok = read_body_part(lines, child, root_name, fields, segments);
        }
        if (!ok) return std::unexpected(std::move(ok.error()));
    }
    // Only a surplus is caught here; zero, one or two segments go on to assemble.
    if (segments.size() > 2) {
        // At the first segment that opens no fresh object (a label given
        // before, or one a CDM does not use), else the third.
        Node stray = segments[2];
        bool seen[2] = {false, false};
        for (std::size_t k = 0; k < segments.size(); ++k) {
            const Node segment = segments[k];
            const Node object = tree::first_named(segment, "OBJECT");
            std::string label = object ? tree::leaf_text(object) : std::string();
            // A segment without a label takes the slot of its place.
            if (label.empty() && k < 2) label = k == 0 ? "OBJECT1" : "OBJECT2";
            // The exchange marks the slot and yields its earlier state, so a second use of a label
            // is caught. Labels OBJECT1, OBJECT1, OBJECT2 stop at the second segment; OBJECT1,
            // OBJECT2, OBJECT2 at the third. An unknown label ends the test before the exchange
            // and marks nothing.
            if ((label != "OBJECT1" && label != "OBJECT2") || std::exchange(seen[label == "OBJECT2"], true)) {
                stray = segment;
                break;
            }
        }
        return tree::refused_at(lines, stray, CdmError::unexpected_object_count(segments.size()));
    }
    std::vector<ObjectFields> objects;
    objects.reserve(segments.size());
    format::LineCounter segment_lines(text);
    for (const Node segment : segments) {
        auto object = read_segment(lines, segment);
        if (!object) return std::unexpected(std::move(object.error()));
        object->line = segment_lines.line_at(static_cast<std::size_t>(segment.offset_debug()));
        objects.push_back(std::move(*object));
    }
    auto cdm = assemble(std::move(fields), std::move(objects), false);
    // Only an error that has a line but no named place in `at` is widened, so a more exact
    // position is kept.
    if (!cdm && cdm.error().kind == CdmError::Kind::IncompleteStateVector && cdm.error().line != 0 &&
        !cdm.error().at.named()) {
        // The part of the state that is missing may have stood on any line
        // of the object's block, as in KVN, where the block's span is named.
        for (const Node segment : segments) {
            if (lines.of(segment) != cdm.error().line) continue;
            if (const std::size_t last = lines.last_of(segment); last > cdm.error().line) {
                cdm.error().at = {cdm.error().line, last};
            }
            break;
        }
    }
    // block_element goes along as a function, so that a keyword can be traced to the element of
    // its block.
    if (!cdm) return tree::refused_in(lines, root, std::move(cdm.error()), block_element);
    return cdm;
}

}  // namespace

std::expected<Cdm, CdmError> parse_xml(std::string_view text) {
    return ndm::read_past_byte_order_mark(text, read_xml);
}

}  // namespace veldrian_core::astro::cdm
