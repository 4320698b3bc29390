// The XML reader: one outermost `opm` element anywhere in the document, one
// segment, elements matched by local name and `units` attributes checked
// against the keywords' units. It gathers like the KVN reader and leaves
// every value rule to the assembly.
#include <string>
#include <utility>
#include <vector>

#include "astro/ndm/keyword_types.hpp"
#include "astro/ndm/xml_tree.hpp"
#include "astro/opm/opm.hpp"
#include "astro/opm/reading.hpp"
#include "validate/numbers.hpp"
#include "astro/ndm/intake.hpp"

namespace veldrian_core::astro::opm {
namespace {

namespace tree = ndm::xml_tree;
using tree::Node;

// With no argument, Result<> carries success without a value, so the readers below report through
// the error alone and deliver what they read in the OpmFields they are given.
template <typename T = void>
using Result = std::expected<T, OpmError>;

// Joins the two names with a slash, so an unknown `foo` under `data` is reported as the field
// `data/foo`.
std::unexpected<OpmError> unknown_path(std::string_view parent, std::string_view child) {
    std::string path(parent);
    path += '/';
    path.append(child);
    return std::unexpected(OpmError::unknown_field(std::move(path)));
}

// A child the reader does not know: passed over when it carries nothing.
Result<> unexpected_child(Node parent, Node child) {
    if (!tree::carries_data(child)) return {};
    return unknown_path(tree::local_name(parent), tree::local_name(child));
}

// Refuses a child that holds another element, naming the nested one. Callers run this before
// taking the child's text, since keywords and comments are leaves.
Result<> no_nested_element(Node child) {
    if (auto nested = tree::nested_element(child)) return std::unexpected(OpmError::unknown_field(std::move(*nested)));
    return {};
}

// Appends an element's keywords to `fields` in document order. Repeated or missing keywords are
// not judged here. For OpmBlock::Maneuver the caller must already have added a record to
// `fields.maneuvers`, because comments and entries go to `back()`. Errors leave with the child's
// position attached, so callers pass them on unchanged.
Result<> read_xml_block(const tree::Lines& lines, Node element, OpmBlock block, OpmFields& fields) {
    for (Node child = element.first_child(); child; child = child.next_sibling()) {
        if (!tree::is_element(child)) continue;
        // This runs before the name is looked at, so an unknown child with an element inside is
        // refused here and does not reach the leniency of unexpected_child.
        if (auto ok = no_nested_element(child); !ok) return tree::refused_at(lines, child, std::move(ok.error()));
        const std::string_view name = tree::local_name(child);
        const bool maneuver = block == OpmBlock::Maneuver;
        if (name == "COMMENT") {
            auto& comments = maneuver ? fields.maneuvers.back().comments : reading::block_comments(fields, block);
            comments.push_back(tree::comment_text(child));
            continue;
        }
        // An empty optional compares unequal to a block, so an unknown name and a known keyword
        // standing in the wrong block take the same path: refused if the child carries data,
        // passed over otherwise.
        if (opm_block_of_keyword(name) != block) {
            if (auto ok = unexpected_child(element, child); !ok) return tree::refused_at(lines, child, std::move(ok.error()));
            continue;
        }
        // The check applies to a stated unit; an element without the attribute is taken as it is.
        // The unit is trimmed first, so " km " is compared as "km", and a keyword with no entry in
        // opm_unit is checked against an empty list.
        if (const auto stated = tree::units_attribute(child)) {
            const auto allowed = opm_unit(name).value_or(std::span<const std::string_view>());
            const std::string_view unit = validate::trim_white_space(*stated);
            if (auto ok = reading::check_unit(name, unit, allowed); !ok) {
                return tree::refused_at(lines, child, std::move(ok.error()));
            }
        }
        // A maneuver keeps its own list, so the same keyword in two maneuvers stays apart. The
        // other blocks share one flat list.
        auto& entries = maneuver ? fields.maneuvers.back().entries.entries : fields.entries.entries;
        std::string text = tree::leaf_text(child);
        // The fault check has to come before the entry is stored, as the text is moved away there.
        if (const auto fault = ndm::keyword_types::epoch_or_word_fault(name, text)) {
            return tree::refused_at(lines, child,
                                    OpmError::invalid_field(std::string(name), ndm::input_error_kind(*fault)));
        }
        entries.emplace_back(std::string(name), std::move(text));
    }
    return {};
}

// One child of userDefinedParameters.
Result<> user_defined_child(Node element, Node child, OpmFields& fields) {
    // Errors from this function carry no position; read_user_defined adds it in one place for the
    // paths below.
    const std::string_view name = tree::local_name(child);
    if (name == "USER_DEFINED") {
        if (auto ok = no_nested_element(child); !ok) return ok;
        const auto parameter = tree::attribute(child, "parameter");
        if (!parameter) {
            return std::unexpected(OpmError::field_error("USER_DEFINED element without a parameter attribute"));
        }
        // A user-defined parameter has no unit to compare with, so a units attribute is itself the
        // error. With parameter "X" and units "km" the error names USER_DEFINED_X, the unit km and
        // no expected unit.
        if (const auto units = tree::units_attribute(child)) {
            return std::unexpected(OpmError::unit_mismatch("USER_DEFINED_" + std::string(*parameter),
                                                           std::string(*units), std::nullopt));
        }
        return fields.push_user_defined(std::string(*parameter), tree::leaf_text(child));
    }
    if (name == "COMMENT") {
        if (auto ok = no_nested_element(child); !ok) return ok;
        fields.user_defined_comments.push_back(tree::comment_text(child));
        return {};
    }
    return unexpected_child(element, child);
}

// Appends to what `fields` already holds, so several userDefinedParameters elements add up to one
// list.
Result<> read_user_defined(const tree::Lines& lines, Node element, OpmFields& fields) {
    for (Node child = element.first_child(); child; child = child.next_sibling()) {
        if (!tree::is_element(child)) continue;
        if (auto ok = user_defined_child(element, child, fields); !ok) {
            return tree::refused_at(lines, child, std::move(ok.error()));
        }
    }
    return {};
}

// The element of the block a keyword belongs in; none for a keyword of no block.
std::string_view block_element(std::string_view keyword) {
    // This is the reverse of the names matched in read_data, read_segment and read_xml. It is
    // handed to the error path after assembly, where a keyword is known but no element is, so a
    // renamed element must be changed in both places.
    const auto block = opm_block_of_keyword(keyword);
    if (!block) return {};
    // There is no default case, so a compiler can warn when a new block is added without an
    // element name. The returned views point at string literals and stay valid.
    switch (*block) {
        case OpmBlock::Header: return "header";
        case OpmBlock::Metadata: return "metadata";
        case OpmBlock::StateVector: return "stateVector";
        case OpmBlock::Keplerian: return "keplerianElements";
        case OpmBlock::Spacecraft: return "spacecraftParameters";
        case OpmBlock::Covariance: return "covarianceMatrix";
        case OpmBlock::Maneuver: return "maneuverParameters";
        case OpmBlock::UserDefined: return "userDefinedParameters";
    }
    return {};
}

// Ties an element name to its block and to the flag in OpmFields that records it. The flag is a
// pointer to member, which lets one piece of code in read_data serve each row.
struct OptionalBlock {
    std::string_view element;
    OpmBlock block;
    bool OpmFields::*seen;
};

// These blocks may be absent but not repeated. stateVector is required and maneuverParameters may
// repeat, so read_data handles those by name.
constexpr OptionalBlock kOptionalBlocks[] = {
    {"keplerianElements", OpmBlock::Keplerian, &OpmFields::saw_keplerian},
    {"spacecraftParameters", OpmBlock::Spacecraft, &OpmFields::saw_spacecraft},
    {"covarianceMatrix", OpmBlock::Covariance, &OpmFields::saw_covariance},
};

// Accepts the children in whatever order they stand; the one required block is therefore checked
// after the loop.
Result<> read_data(const tree::Lines& lines, Node data, OpmFields& fields) {
    bool state_vector = false;
    for (Node child = data.first_child(); child; child = child.next_sibling()) {
        if (!tree::is_element(child)) continue;
        const std::string_view name = tree::local_name(child);
        if (name == "COMMENT") {
            if (auto ok = no_nested_element(child); !ok) return tree::refused_at(lines, child, std::move(ok.error()));
            // A comment directly under `data` goes to the state comments wherever it stands, even
            // after a later block.
            fields.state_comments.push_back(tree::comment_text(child));
            continue;
        }
        if (name == "stateVector") {
            if (state_vector) {
                return tree::refused_at(lines, child, OpmError::field_error("OPM data holds more than one stateVector"));
            }
            // Presence is what counts here: an empty stateVector sets the flag too.
            state_vector = true;
            if (auto ok = read_xml_block(lines, child, OpmBlock::StateVector, fields); !ok) return ok;
            continue;
        }
        if (name == "maneuverParameters") {
            // The record must exist before the block is read, since read_xml_block writes to the
            // last maneuver. An empty element still leaves an empty record.
            fields.maneuvers.emplace_back();
            if (auto ok = read_xml_block(lines, child, OpmBlock::Maneuver, fields); !ok) return ok;
            continue;
        }
        if (name == "userDefinedParameters") {
            if (auto ok = read_user_defined(lines, child, fields); !ok) return ok;
            continue;
        }
        // The element names in the table differ, so at most one row matches and the loop needs no
        // break.
        const OptionalBlock* optional = nullptr;
        for (const OptionalBlock& candidate : kOptionalBlocks) {
            if (candidate.element == name) optional = &candidate;
        }
        if (optional == nullptr) {
            if (auto ok = unexpected_child(data, child); !ok) return tree::refused_at(lines, child, std::move(ok.error()));
            continue;
        }
        // The arrow binds tighter than `.*`, so this reads the flag of `fields` that the row's
        // `seen` selects.
        if (fields.*optional->seen) {
            return tree::refused_at(lines, child,
                                    OpmError::field_error("OPM data holds more than one " + std::string(name)));
        }
        fields.*optional->seen = true;
        if (auto ok = read_xml_block(lines, child, optional->block, fields); !ok) return ok;
    }
    if (!state_vector) return tree::refused_by_block(lines, data, OpmError::field_error("data missing stateVector"));
    return {};
}

// Takes metadata and data in either order. When both are missing, metadata is the one reported.
Result<> read_segment(const tree::Lines& lines, Node segment, OpmFields& fields) {
    bool metadata = false;
    bool data = false;
    for (Node child = segment.first_child(); child; child = child.next_sibling()) {
        if (!tree::is_element(child)) continue;
        const std::string_view name = tree::local_name(child);
        if (name == "metadata") {
            if (auto ok = read_xml_block(lines, child, OpmBlock::Metadata, fields); !ok) return ok;
            metadata = true;
        } else if (name == "data") {
            if (auto ok = read_data(lines, child, fields); !ok) return ok;
            data = true;
        } else if (auto ok = unexpected_child(segment, child); !ok) {
            return tree::refused_at(lines, child, std::move(ok.error()));
        }
    }
    if (!metadata) return tree::refused_by_block(lines, segment, OpmError::field_error("segment missing metadata"));
    if (!data) return tree::refused_by_block(lines, segment, OpmError::field_error("segment missing data"));
    return {};
}

}  // namespace

namespace {

// Checks the number of messages before reading one, gathers fields from the tree, then hands them
// to opm_from_fields for assembly.
std::expected<Opm, OpmError> read_xml(std::string_view text) {
    auto document = tree::load_document(text);
    if (!document) return std::unexpected(OpmError::field_error(std::move(document.error())));
    const std::vector<Node> messages = tree::message_elements(**document, "opm");
    if (messages.empty()) return std::unexpected(OpmError::field_error("missing opm element"));
    const tree::Lines lines(text);
    // With three opm elements the error is placed at the second and reports a count of 3.
    if (messages.size() > 1) return tree::refused_at(lines, messages[1], OpmError::multiple_messages(messages.size()));
    const Node root = messages.front();

    OpmFields fields;
    // The version becomes an ordinary entry, placed first because `fields` is still empty. " 2.0 "
    // is stored as "2.0"; an absent or blank attribute adds no entry.
    if (const auto version = tree::attribute(root, "version")) {
        const std::string_view trimmed = validate::trim_white_space(*version);
        if (!trimmed.empty()) fields.entries.entries.emplace_back("CCSDS_OPM_VERS", std::string(trimmed));
    }
    // Segments are collected across the body elements and read after the loop, so their number is
    // checked before one is read. Header entries thus come before the segment's even if the header
    // stands after the body.
    std::vector<Node> segments;
    for (Node child = root.first_child(); child; child = child.next_sibling()) {
        if (!tree::is_element(child)) continue;
        const std::string_view name = tree::local_name(child);
        if (name == "header") {
            if (auto ok = read_xml_block(lines, child, OpmBlock::Header, fields); !ok) return std::unexpected(ok.error());
        } else if (name == "body") {
            for (Node part = child.first_child(); part; part = part.next_sibling()) {
                if (!tree::is_element(part)) continue;
                if (tree::local_name(part) == "segment") {
                    segments.push_back(part);
                } else if (auto ok = unexpected_child(child, part); !ok) {
                    return tree::refused_at(lines, part, std::move(ok.error()));
                }
            }
        } else if (auto ok = unexpected_child(root, child); !ok) {
            return tree::refused_at(lines, child, std::move(ok.error()));
        }
    }
    if (segments.empty()) return tree::refused_at(lines, root, OpmError::field_error("OPM contains no segment"));
    if (segments.size() > 1) {
        return tree::refused_at(lines, segments[1],
                                OpmError::field_error("OPM holds " + std::to_string(segments.size()) +
                                                      " segments where CCSDS 502.0-B-3 8.8.6 defines one"));
    }
    if (auto ok = read_segment(lines, segments.front(), fields); !ok) return std::unexpected(ok.error());
    auto opm = opm_from_fields(std::move(fields));
    // An assembly error arises after the walk, with no node in hand, so the root and block_element
    // are passed along instead of a child.
    if (!opm) return tree::refused_in(lines, root, std::move(opm.error()), block_element);
    return opm;
}

}  // namespace

std::expected<Opm, OpmError> parse_xml(std::string_view text) {
    return ndm::read_past_byte_order_mark(text, read_xml);
}

}  // namespace veldrian_core::astro::opm
