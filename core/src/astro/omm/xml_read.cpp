/*
 * Reads OMM XML by walking the pugixml element tree and gathering keywords, comments and block
 * flags into one OmmFields, which Omm::from_fields then turns into a message. Control descends
 * from the omm element through header and body to the segment, then to its metadata and data
 * blocks, each level visiting its children through each_element. Elements in the wrong place,
 * unexpected units and malformed leaf values are refused during the walk, where the offending
 * element is still at hand to give the error its line. Refusals that come only from the assembled
 * message are placed afterwards, by looking up the block that their keyword belongs in.
 */
#include "astro/omm/xml_read.hpp"
#include "astro/omm/try.hpp"

#include <string>
#include <utility>

#include "astro/ndm/keyword_types.hpp"
#include "validate/numbers.hpp"
#include "astro/ndm/intake.hpp"

namespace veldrian_core::astro::omm {

namespace {

namespace tree = ndm::xml_tree;
using tree::Node;

// Only the immediate parent is named, so an element FOO under metadata is reported as
// metadata/FOO, not with its full path from the root.
std::string path_of(Node parent, Node child) {
    std::string path(tree::local_name(parent));
    path += '/';
    path.append(tree::local_name(child));
    return path;
}

// An element of no known place: refused when it says anything.
std::expected<void, OmmError> unknown_element(Node parent, Node child) {
    // An unknown element that carries no data is skipped without a word, since ignoring it loses
    // nothing of the message.
    if (!tree::carries_data(child)) return {};
    return std::unexpected(OmmError::unknown_field(path_of(parent, child)));
}

// Keyword and comment elements are leaves. Without this check, markup inside one of them would not
// be reported as an unknown field with its path.
std::expected<void, OmmError> reject_nested_element(Node element) {
    if (auto path = tree::nested_element(element)) return std::unexpected(OmmError::unknown_field(std::move(*path)));
    return {};
}

// Each child element visited; a refusal a visit did not place itself is
// placed at the child.
template <typename Visit>
std::expected<void, OmmError> each_element(const tree::Lines& lines, Node parent, Visit visit) {
    // The walk stops at the first refusal, and nodes that are not elements, such as XML comments
    // and white space, never reach the visit. Calls nest, so the innermost one places an error
    // first and the outer ones leave that line alone.
    for (Node child = parent.first_child(); child; child = child.next_sibling()) {
        if (!tree::is_element(child)) continue;
        if (auto ok = visit(child, tree::local_name(child)); !ok) {
            return tree::refused_at(lines, child, std::move(ok.error()));
        }
    }
    return {};
}

// Units are optional: an element without the attribute passes. A stated unit must equal one of the
// units accepted for the keyword once outer white space is trimmed, and the comparison is case
// sensitive.
std::expected<void, OmmError> check_units(std::string_view keyword, Node child) {
    const auto stated = tree::units_attribute(child);
    if (!stated) return {};
    const std::string_view unit = validate::trim_white_space(*stated);
    const auto accepted = omm_unit(keyword);
    std::optional<std::string> expected;
    if (accepted) {
        for (const std::string_view u : *accepted) {
            if (u == unit) return {};
        }
        // Only the first accepted unit is offered in the error. A keyword with no accepted units,
        // or an empty list of them, refuses whatever unit was stated and names no expected one.
        if (!accepted->empty()) expected = std::string(accepted->front());
    }
    return std::unexpected(OmmError::unit_mismatch(std::string(keyword), std::string(unit), std::move(expected)));
}

// Reads the leaf elements of one block. Values are appended as text in document order, and a
// repeated keyword is appended again, because nothing is compared or converted to a number at this
// stage.
std::expected<void, OmmError> read_xml_block(const tree::Lines& lines, Node element, OmmBlock block,
                                             OmmFields& fields) {
    // One buffer serves all the leaves of the block, so a view obtained with it must not be kept
    // past the child it was read for.
    std::string scratch;
    return each_element(lines, element, [&](Node child, std::string_view name) -> std::expected<void, OmmError> {
        OMM_TRY(reject_nested_element(child));
        if (name == "COMMENT") {
            fields.push_comment(block, tree::comment_text(child));
            return {};
        }
        const auto of = OmmBlock::of_keyword(name);
        // A known keyword in the wrong block is treated like an unknown one: MASS with a value
        // under metadata is refused as metadata/MASS, while an empty one is skipped.
        if (!of || *of != block || of->kind == OmmBlock::UserDefined) return unknown_element(element, child);
        OMM_TRY(check_units(name, child));
        const std::string_view text = tree::leaf_text_view(child, scratch);
        // Checking epochs and words here rather than during assembly lets each_element put the
        // error on the line of this very element.
        if (const auto fault = ndm::keyword_types::epoch_or_word_fault(name, text)) {
            return std::unexpected(OmmError::invalid_field(std::string(name), ndm::input_error_kind(*fault)));
        }
        // The entry takes its own copy of the text, so the next child is free to reuse scratch.
        fields.fields.entries.emplace_back(std::string(name), std::string(text));
        return {};
    });
}

// The keyword comes from the parameter attribute rather than from the element name, so the
// attribute is required. Whether a repeated parameter is accepted is left to push_user_defined.
std::expected<void, OmmError> read_user_defined(const tree::Lines& lines, Node element, OmmFields& fields) {
    return each_element(lines, element, [&](Node child, std::string_view name) -> std::expected<void, OmmError> {
        OMM_TRY(reject_nested_element(child));
        if (name == "USER_DEFINED") {
            const auto parameter = tree::attribute(child, "parameter");
            if (!parameter) {
                return std::unexpected(OmmError::field_error("USER_DEFINED element without a parameter attribute"));
            }
            // No unit can be checked against a user-defined parameter, so a units attribute is
            // refused whatever it says, and the error carries no expected unit.
            if (const auto unit = tree::units_attribute(child)) {
                return std::unexpected(OmmError::unit_mismatch("USER_DEFINED_" + std::string(*parameter),
                                                               std::string(*unit), std::nullopt));
            }
            return fields.push_user_defined(std::string(*parameter), tree::leaf_text(child));
        }
        if (name == "COMMENT") {
            fields.comments.user_defined.push_back(tree::comment_text(child));
            return {};
        }
        return unknown_element(element, child);
    });
}

// Dispatches the blocks under data by name, in whatever order they come. Block elements are not
// tested for nesting here, as their children are visited in turn.
std::expected<void, OmmError> read_data(const tree::Lines& lines, Node data, OmmFields& fields) {
    return each_element(lines, data, [&](Node child, std::string_view name) -> std::expected<void, OmmError> {
        if (name == "COMMENT") {
            OMM_TRY(reject_nested_element(child));
            // A comment directly under data joins the comments read inside meanElements, in
            // document order.
            fields.comments.mean_elements.push_back(tree::comment_text(child));
            return {};
        }
        if (name == "meanElements") return read_xml_block(lines, child, OmmBlock::MeanElements, fields);
        if (name == "tleParameters") return read_xml_block(lines, child, OmmBlock::TleParameters, fields);
        if (name == "covarianceMatrix") {
            // Set before the block is read, so that even a covarianceMatrix without children is
            // recorded as present.
            fields.covariance_seen = true;
            return read_xml_block(lines, child, OmmBlock::Covariance, fields);
        }
        if (name == "spacecraftParameters") {
            // As for the covariance, an empty spacecraftParameters element still counts as a block
            // that was given.
            fields.spacecraft_seen = true;
            return read_xml_block(lines, child, OmmBlock::Spacecraft, fields);
        }
        if (name == "userDefinedParameters") return read_user_defined(lines, child, fields);
        return unknown_element(data, child);
    });
}

// Works in two passes: the first checks the children of body and counts the segments, the second
// reads the single segment. Nothing is put into fields until the count is known to be one.
std::expected<void, OmmError> read_body(const tree::Lines& lines, Node body, OmmFields& fields) {
    Node segment;
    std::size_t segments = 0;
    OMM_TRY(each_element(lines, body, [&](Node child, std::string_view name) -> std::expected<void, OmmError> {
        if (name != "segment") return unknown_element(body, child);
        // Keeps the first segment and goes on counting, so the error can state the true number,
        // for example 2 when a second one follows.
        if (segments++ == 0) segment = child;
        return {};
    }));
    if (segments != 1) {
        return tree::refused_at(lines, body, OmmError::field_error("OMM body holds " + std::to_string(segments) +
                                                                 " segments; CCSDS 502.0-B-3 8.9.6 requires one"));
    }
    return each_element(lines, segment, [&](Node child, std::string_view name) -> std::expected<void, OmmError> {
        if (name == "metadata") return read_xml_block(lines, child, OmmBlock::Metadata, fields);
        if (name == "data") return read_data(lines, child, fields);
        return unknown_element(segment, child);
    });
}

// The nodes used by the rest of the reader are handles into this document, so the caller must keep
// the returned pointer alive until the last message has been read.
std::expected<std::unique_ptr<pugi::xml_document>, OmmError> load(std::string_view text) {
    auto document = tree::load_document(text);
    if (!document) return std::unexpected(OmmError::field_error(std::move(document.error())));
    return std::move(*document);
}

// The element of the block a keyword belongs in; none for a keyword of no
// block.
std::string_view block_element(std::string_view keyword) {
    // Handed to refused_in as the way from a keyword to its element, so a refusal made after the
    // walk can still be placed at a block. The views refer to string literals and stay valid.
    const auto block = OmmBlock::of_keyword(keyword);
    if (!block) return {};
    switch (block->kind) {
        case OmmBlock::Header: return "header";
        case OmmBlock::Metadata: return "metadata";
        case OmmBlock::MeanElements: return "meanElements";
        case OmmBlock::Spacecraft: return "spacecraftParameters";
        case OmmBlock::TleParameters: return "tleParameters";
        case OmmBlock::Covariance: return "covarianceMatrix";
        case OmmBlock::UserDefined: return "userDefinedParameters";
    }
    return {};
}

// An absent keyword shows up in two forms, as its own error kind or as an invalid field whose
// validation kind is Missing. Both have to be recognised for the line choice in read_xml_all.
bool missing_keyword(const OmmError& e) {
    return e.kind == OmmError::Kind::MissingField ||
           (e.kind == OmmError::Kind::InvalidField && e.validation_kind == OmmInputErrorKind::Missing);
}

}  // namespace

std::expected<Omm, OmmError> omm_from_xml(Node omm_element, const tree::Lines& lines) {
    OmmFields fields;
    // Only a starting capacity; a message with more keywords still grows the list.
    fields.fields.entries.reserve(32);
    // The version is an attribute in XML, so it is turned into an ordinary keyword entry here.
    // Without the attribute no entry is made, and Omm::from_fields decides what that means.
    if (const auto version = tree::attribute(omm_element, "version")) {
        fields.fields.entries.emplace_back("CCSDS_OMM_VERS", std::string(validate::trim_white_space(*version)));
    }
    OMM_TRY(each_element(lines, omm_element, [&](Node child, std::string_view name) -> std::expected<void, OmmError> {
        if (name == "header") return read_xml_block(lines, child, OmmBlock::Header, fields);
        if (name == "body") return read_body(lines, child, fields);
        return unknown_element(omm_element, child);
    }));
    auto omm = Omm::from_fields(std::move(fields));
    // By now the single elements are out of reach, so the line is found from the keyword in the
    // error through block_element.
    if (!omm) return tree::refused_in(lines, omm_element, std::move(omm.error()), block_element);
    return omm;
}

namespace {

std::expected<Omm, OmmError> read_xml(std::string_view text) {
    auto document = load(text);
    if (!document) return std::unexpected(std::move(document.error()));
    const auto messages = tree::message_elements(**document, "omm");
    if (messages.empty()) return std::unexpected(OmmError::field_error("XML contains no omm element"));
    const tree::Lines lines(text);
    // The refusal is placed at the second omm element, the first one that is too many.
    if (messages.size() > 1) return tree::refused_at(lines, messages[1], OmmError::multiple_messages(messages.size()));
    return omm_from_xml(messages.front(), lines);
}

}  // namespace

std::expected<Omm, OmmError> parse_xml(std::string_view text) {
    return ndm::read_past_byte_order_mark(text, read_xml);
}

namespace {

// One bad message does not stop the others, since each result is recorded whether it succeeded or
// not. A document without omm elements gives an empty array here, whereas read_xml refuses it.
std::expected<OmmArray, OmmError> read_xml_all(std::string_view text) {
    auto document = load(text);
    if (!document) return std::unexpected(std::move(document.error()));
    const auto messages = tree::message_elements(**document, "omm");
    OmmArray out;
    out.omms.reserve(messages.size());
    const tree::Lines lines(text);
    for (std::size_t i = 0; i < messages.size(); ++i) {
        auto read = omm_from_xml(messages[i], lines);
        // A message that lacks a keyword is listed at the block that lacks
        // it (the keyword's own line was lost from it), any other at its start.
        // Only a refused message is listed with its line: counting the lines
        // before every message read would take a pass over the text for nothing.
        std::size_t line = 0;
        if (!read) line = missing_keyword(read.error()) && read.error().line != 0 ? read.error().line : lines.of(messages[i]);
        push_record(out, i, line, std::move(read));
    }
    // Lines are counted only for the few messages in conflict.
    note_record_conflicts(out, [&](std::size_t index) { return lines.of(messages[index]); });
    return out;
}

}  // namespace

std::expected<OmmArray, OmmError> parse_xml_all(std::string_view text) {
    return ndm::read_past_byte_order_mark(text, read_xml_all);
}

}  // namespace veldrian_core::astro::omm
