// The XML reader: one outermost `oem` element anywhere in the document,
// elements matched by local name, `units` attributes checked against the
// keywords' units. Every defect fails the reading; nothing is skipped.
#include <array>
#include <cstddef>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "astro/ndm/covariance_block.hpp"
#include "astro/ndm/keyword_types.hpp"
#include "astro/ndm/xml_tree.hpp"
#include "astro/oem/blocks.hpp"
#include "astro/oem/oem.hpp"
#include "format/kvn.hpp"
#include "interrupt/interrupt.hpp"
#include "validate/numbers.hpp"
#include "astro/ndm/intake.hpp"

namespace veldrian_core::astro::oem {
namespace {

namespace tree = ndm::xml_tree;
using tree::Node;
using ndm::covariance_block::kCovariance6Keywords;

// The order matters to state_vector: slot 0 is the epoch and number k sits in slot k + 1, next to
// name k in blocks::kStateValueNames. Moving an entry here without the other table would read one
// value under the name of another.
constexpr std::array<std::string_view, 10> kStateKeywords = {"EPOCH", "X",     "Y",      "Z",      "X_DOT",
                                                             "Y_DOT", "Z_DOT", "X_DDOT", "Y_DDOT", "Z_DDOT"};

// The unit a keyword element may state, or none.
std::optional<std::string_view> keyword_unit(std::string_view keyword) {
    if (keyword == "X" || keyword == "Y" || keyword == "Z") return "km";
    if (keyword == "X_DOT" || keyword == "Y_DOT" || keyword == "Z_DOT") return "km/s";
    if (keyword == "X_DDOT" || keyword == "Y_DDOT" || keyword == "Z_DDOT") return "km/s**2";
    // Whatever is not a state component is looked up among the covariance keywords. An empty
    // result means the keyword has no unit, and check_units then refuses a `units` attribute on
    // it.
    return ndm::covariance_block::covariance6_unit(keyword);
}

std::string path(std::string_view parent, std::string_view child) {
    std::string out(parent);
    out += '/';
    out.append(child);
    return out;
}

std::expected<void, OemError> check_units(Node child, std::string_view name) {
    const auto stated = tree::units_attribute(child);
    // Leaving the attribute out is accepted. A stated unit must equal the expected one exactly
    // once white space is trimmed: for X, " km " passes, while "KM" and "m" are refused.
    if (!stated) return {};
    const std::string_view unit = validate::trim_white_space(*stated);
    const auto expected = keyword_unit(name);
    if (expected && unit == *expected) return {};
    // The expected unit is passed on as an empty optional when the keyword has none, so the error
    // can tell a wrong unit from one that should not be there.
    return std::unexpected(OemError::unit_mismatch(std::string(name), std::string(unit),
                                                   expected ? std::optional<std::string>(*expected) : std::nullopt));
}

// Steps shared by every block child: a nested element fails, a COMMENT is
// collected, a keyword has its unit checked. Returns whether the child is
// one of `keywords`; any other child must not carry data.
std::expected<bool, OemError> block_child(const tree::Lines& lines, Node block, Node child,
                                          std::span<const std::string_view> keywords,
                                          std::vector<std::string>& comments) {
    // Comes before the name is looked at, so a COMMENT or an unknown element that contains another
    // element is refused just as a keyword is.
    if (auto nested = tree::nested_element(child)) {
        return tree::refused_at(lines, child, OemError::unknown_field(std::move(*nested)));
    }
    const std::string_view name = tree::local_name(child);
    if (name == "COMMENT") {
        comments.push_back(tree::comment_text(child));
        return false;
    }
    // Only this branch returns true, which tells the caller to read the child's text. The false
    // results cover a COMMENT, already stored in `comments`, and an unknown element that carries
    // no data, which callers pass over.
    if (blocks::contains(keywords, name)) {
        if (auto units = check_units(child, name); !units) return tree::refused_at(lines, child, std::move(units.error()));
        return true;
    }
    if (tree::carries_data(child)) {
        return tree::refused_at(lines, child, OemError::unknown_field(path(tree::local_name(block), name)));
    }
    return false;
}

// The keywords and comments of one element, in document order. Repeated keywords are all kept in
// `fields`, because check_repeats needs to see each of them.
struct Block {
    format::kvn::FieldMap fields;
    std::vector<std::string> comments;
};

// Reads the header, metadata and covarianceMatrix elements, each with its own keyword list.
// Whether a keyword is mandatory is not decided here; that is left to the callers, which look the
// fields up afterwards.
std::expected<Block, OemError> xml_block(const tree::Lines& lines, Node block,
                                         std::span<const std::string_view> keywords) {
    Block out;
    for (Node child = block.first_child(); child; child = child.next_sibling()) {
        if (!tree::is_element(child)) continue;
        auto keyword = block_child(lines, block, child, keywords, out.comments);
        if (!keyword) return std::unexpected(std::move(keyword.error()));
        if (!*keyword) continue;
        std::string text = tree::leaf_text(child);
        const std::string_view name = tree::local_name(child);
        // Tested while the child is at hand, so the error can be placed at that element. Later
        // steps see only the collected texts and no longer know where each came from.
        if (const auto fault = ndm::keyword_types::epoch_or_word_fault(name, text)) {
            return tree::refused_at(lines, child, OemError::invalid_field(std::string(name), input_error_kind(*fault)));
        }
        out.fields.entries.emplace_back(std::string(name), std::move(text));
    }
    // Runs once the whole block is collected, so a fault in the form of any child is reported
    // ahead of a repeated keyword.
    if (auto repeats = blocks::check_repeats(out.fields); !repeats) {
        // At the element that gave the keyword its second value.
        const OemError& error = repeats.error();
        const Node second = error.kind == OemError::Kind::DuplicateField ? tree::holding(block, error.field, error.second) : Node();
        return tree::refused_at(lines, second ? second : block, error);
    }
    return out;
}

// A stateVector: the block rules over borrowed texts, so that a state costs
// no more than its epoch text.
std::expected<OemState, OemError> state_vector(const tree::Lines& lines, Node element,
                                               std::vector<std::string>& comments) {
    // The views point into the document or into `owned` below, and both outlive them here.
    // Whatever leaves the function, in the state or in an error, is copied into strings first.
    std::array<std::optional<std::string_view>, kStateKeywords.size()> first{};
    // Where each keyword was first given, to name a value that does not read.
    std::array<Node, kStateKeywords.size()> given{};
    std::optional<OemError> repeat;
    // Texts split around CDATA sections or comments are joined here; a
    // deque keeps the views into earlier ones valid.
    std::deque<std::string> owned;
    std::string joined;
    for (Node child = element.first_child(); child; child = child.next_sibling()) {
        if (!tree::is_element(child)) continue;
        auto keyword = block_child(lines, element, child, kStateKeywords, comments);
        if (!keyword) return std::unexpected(std::move(keyword.error()));
        if (!*keyword) continue;
        const std::string_view name = tree::local_name(child);
        std::string_view value = tree::leaf_text_view(child, joined);
        // A filled `joined` means the text had to be pieced together there, and the next child
        // would overwrite it. The string is moved into the deque and the view is taken anew from
        // its final place, since moving a short string can move its characters too.
        if (!joined.empty()) {
            owned.push_back(std::move(joined));
            joined = std::string();
            value = validate::trim_white_space(owned.back());
        }
        // The search has no end test because block_child returned true, which it does only for a
        // name found in kStateKeywords.
        std::size_t k = 0;
        while (kStateKeywords[k] != name) ++k;
        // The first text given for a keyword counts. A repeat with the same text is accepted, and
        // one with different text is a duplicate. The comparison is on characters, not numbers, so
        // X given as 7000 and again as 7000.0 is refused.
        if (!first[k]) {
            first[k] = value;
            given[k] = child;
        } else if (*first[k] != value && !repeat) {
            repeat = tree::refused_at(lines, child, OemError::duplicate_field(std::string(name), std::string(*first[k]),
                                                                              std::string(value)))
                         .error();
        }
    }
    // Reported only after the loop, so a malformed child further on takes precedence. It still
    // comes ahead of missing and unreadable values, which are tested below.
    if (repeat) return std::unexpected(std::move(*repeat));
    // A keyword absent is placed at its stateVector, a value that does not
    // read at its own element.
    const auto refused = [&](std::size_t k, OemError error) {
        return tree::refused_at(lines, given[k] ? given[k] : element, std::move(error));
    };
    // An element that is there but empty counts as missing. Its node is still recorded in `given`,
    // so the error points at the empty element and not at the whole stateVector.
    auto present = [&](std::size_t k) { return first[k] && !first[k]->empty(); };
    if (!present(0)) return refused(0, OemError::missing_field("EPOCH"));
    if (const auto fault = ndm::keyword_types::epoch_or_word_fault("EPOCH", *first[0])) {
        return refused(0, OemError::invalid_field("EPOCH", input_error_kind(*fault)));
    }
    std::array<double, 9> values{};
    // Number k is read from slot k + 1, because slot 0 holds the epoch. For k = 3 this reads slot
    // 4, X_DOT.
    for (std::size_t k = 0; k < 6; ++k) {
        const char* name = blocks::kStateValueNames[k];
        if (!present(k + 1)) return refused(k + 1, OemError::missing_field(name));
        auto value = blocks::read_value(*first[k + 1], name);
        if (!value) return refused(k + 1, std::move(value.error()));
        values[k] = *value;
    }
    // Acceleration is all or nothing. Having only X_DDOT and Y_DDOT gives 2 and is refused; 0
    // leaves acceleration_km_s2 unset and 3 reads the values below. Empty elements count as absent
    // here as well.
    const int accelerations = int(present(7)) + int(present(8)) + int(present(9));
    if (accelerations != 0 && accelerations != 3) {
        return tree::refused_by_block(lines, element,
                                      OemError::field_error("stateVector acceleration must contain X_DDOT, Y_DDOT, and Z_DDOT"));
    }
    OemState state;
    state.epoch = std::string(*first[0]);
    state.position_km = {values[0], values[1], values[2]};
    state.velocity_km_s = {values[3], values[4], values[5]};
    if (accelerations == 3) {
        for (std::size_t k = 6; k < 9; ++k) {
            auto value = blocks::read_value(*first[k + 1], blocks::kStateValueNames[k]);
            if (!value) return refused(k + 1, std::move(value.error()));
            values[k] = *value;
        }
        state.acceleration_km_s2 = std::array<double, 3>{values[6], values[7], values[8]};
    }
    return state;
}

std::expected<OemCovariance, OemError> covariance_matrix(const tree::Lines& lines, Node element,
                                                        std::vector<std::string>& comments) {
    // Puts the two text keywords in front of the 21 covariance keywords, 23 in all, once at
    // compile time. Sharing kCovariance6Keywords with the XML writer keeps both on the same set of
    // names.
    static constexpr auto kKeywords = [] {
        std::array<std::string_view, 23> out{"EPOCH", "COV_REF_FRAME"};
        for (std::size_t k = 0; k < 21; ++k) out[k + 2] = kCovariance6Keywords[k];
        return out;
    }();
    auto block = xml_block(lines, element, kKeywords);
    if (!block) return std::unexpected(std::move(block.error()));
    // The comments are handed to the caller without a position, because only read_data knows how
    // many matrices came before this one.
    for (std::string& comment : block->comments) comments.push_back(std::move(comment));
    OemCovariance out;
    // req_text works on the collected fields and knows no element, so a fault with the epoch is
    // placed at the matrix itself.
    auto epoch = blocks::req_text(block->fields, "EPOCH");
    if (!epoch) return tree::refused_at(lines, element, std::move(epoch.error()));
    out.epoch = std::move(*epoch);
    out.cov_ref_frame = blocks::opt_text(block->fields, "COV_REF_FRAME");
    auto values = ndm::covariance_block::read_lower_triangle6(block->fields.entries);
    if (!values) {
        // A value that does not read at its own element; one missing at the
        // matrix that lacks it.
        std::string field(values.error().field_name());
        const Node given = tree::first_named(element, field);
        return tree::refused_at(lines, given ? given : element,
                                OemError::invalid_field(std::move(field), input_error_kind(values.error().kind)));
    }
    out.lower_triangle = *values;
    return out;
}

// Fills the states, the covariances and both comment lists in a single pass. Positions are taken
// from the list sizes as they grow, so they come out in non-decreasing order, as check_positions
// in the writers requires.
std::expected<void, OemError> read_data(const tree::Lines& lines, Node data, OemSegment& segment) {
    // Shared by all children to save an allocation per state. It must be cleared after each one,
    // or a state's comments would be given again to the next.
    std::vector<std::string> comments;
    std::size_t children = 0;
    for (Node child = data.first_child(); child; child = child.next_sibling()) {
        // An ephemeris of millions of states takes seconds to read.
        interrupt::poll_at_line(children++);
        if (!tree::is_element(child)) continue;
        const std::string_view name = tree::local_name(child);
        if (name == "stateVector") {
            // Taken before the state is appended, so a comment inside the fifth stateVector gets
            // position 4. That is the same position as a comment standing just before the element,
            // and the writer puts both before it.
            const std::size_t position = segment.states.size();
            auto state = state_vector(lines, child, comments);
            if (!state) return std::unexpected(std::move(state.error()));
            for (std::string& text : comments) segment.data_comments.push_back({std::move(text), position});
            comments.clear();
            segment.states.push_back(std::move(*state));
        } else if (name == "covarianceMatrix") {
            const std::size_t position = segment.covariances.size();
            auto matrix = covariance_matrix(lines, child, comments);
            if (!matrix) return std::unexpected(std::move(matrix.error()));
            for (std::string& text : comments) segment.covariance_comments.push_back({std::move(text), position});
            comments.clear();
            segment.covariances.push_back(std::move(*matrix));
        } else if (name == "COMMENT") {
            // A COMMENT directly under data does not pass through block_child, so the refusal of
            // nested elements is repeated here.
            if (auto nested = tree::nested_element(child)) {
                return tree::refused_at(lines, child, OemError::unknown_field(std::move(*nested)));
            }
            // The first matrix is the dividing line. Before it, a comment belongs to the states,
            // and after it to the matrices. With 3 states and no matrix yet, the comment is filed
            // at position 3 of the data comments, that is, after the last state.
            if (segment.covariances.empty()) {
                segment.data_comments.push_back({tree::comment_text(child), segment.states.size()});
            } else {
                segment.covariance_comments.push_back({tree::comment_text(child), segment.covariances.size()});
            }
        } else if (tree::carries_data(child)) {
            return tree::refused_at(lines, child, OemError::unknown_field(path("data", name)));
        }
    }
    return {};
}

std::expected<OemSegment, OemError> parse_xml_segment(const tree::Lines& lines, Node element) {
    std::optional<OemMetadata> metadata;
    Node data;
    for (Node child = element.first_child(); child; child = child.next_sibling()) {
        if (!tree::is_element(child)) continue;
        const std::string_view name = tree::local_name(child);
        if (name == "metadata") {
            auto block = xml_block(lines, child, blocks::kMetadataKeywords);
            if (!block) return std::unexpected(std::move(block.error()));
            auto built = blocks::parse_metadata(block->fields, std::move(block->comments));
            if (!built) return tree::refused_at(lines, child, std::move(built.error()));
            metadata = std::move(*built);
        } else if (name == "data") {
            // The element is only remembered here and read after the loop. Faulty or missing
            // metadata is therefore reported before time is spent on the states, whichever of the
            // two comes first in the document.
            data = child;
        } else if (tree::carries_data(child)) {
            return tree::refused_at(lines, child, OemError::unknown_field(path("segment", name)));
        }
    }
    if (!metadata) return tree::refused_by_block(lines, element, OemError::field_error("segment missing metadata"));
    if (!data) return tree::refused_by_block(lines, element, OemError::field_error("segment missing data"));
    OemSegment segment;
    segment.metadata = std::move(*metadata);
    if (auto read = read_data(lines, data, segment); !read) return std::unexpected(std::move(read.error()));
    return segment;
}

// The element of what a message restates: its segment, or the state or
// covariance matrix at that place in the segment.
Node restated_element(Node root, const blocks::Restatement& restated) {
    Node segment;
    // Counts segments across the body elements in document order, the order in which read_xml
    // appends them, so the number matches the index into oem.segments. Because of the `&&`,
    // elements with other names do not advance it.
    std::size_t s = 0;
    for (Node body : tree::element_children(root)) {
        if (tree::local_name(body) != "body") continue;
        for (Node part : tree::element_children(body)) {
            if (tree::local_name(part) == "segment" && s++ == restated.segment) segment = part;
        }
    }
    // A restated segment is reported at the segment itself. The same answer covers the case where
    // no segment matched, since the node is then empty.
    if (!segment || restated.kind == blocks::Restatement::Kind::Segment) return segment;
    const std::string_view name =
        restated.kind == blocks::Restatement::Kind::State ? "stateVector" : "covarianceMatrix";
    // Counts only elements of the wanted name, so matrices between the states do not shift the
    // index of a state. If none matches, the segment is returned as the nearest place to report.
    std::size_t k = 0;
    for (Node part : tree::element_children(segment)) {
        if (tree::local_name(part) != "data") continue;
        for (Node item : tree::element_children(part)) {
            if (tree::local_name(item) == name && k++ == restated.index) return item;
        }
    }
    return segment;
}

}  // namespace

namespace {

std::expected<Oem, OemError> read_xml(std::string_view text) {
    // Owns the tree that the nodes below refer to, so it has to stay alive until the function
    // returns. The results are copied into `oem` as strings and numbers and do not depend on it.
    auto document = tree::load_document(text);
    if (!document) return std::unexpected(OemError::field_error(std::move(document.error())));
    const std::vector<Node> messages = tree::message_elements(**document, "oem");
    if (messages.empty()) return std::unexpected(OemError::field_error("missing oem element"));
    const tree::Lines lines(text);
    // The error is placed at the second message, the first one too many, and states the total
    // number found.
    if (messages.size() > 1) return tree::refused_at(lines, messages[1], OemError::multiple_messages(messages.size()));
    const Node root = messages.front();

    Oem oem;
    Block header;
    // Remembered so that a missing version can be reported at the header. Without a header, the
    // error goes to the root element.
    Node header_element;
    for (Node child = root.first_child(); child; child = child.next_sibling()) {
        if (!tree::is_element(child)) continue;
        const std::string_view name = tree::local_name(child);
        if (name == "header") {
            auto block = xml_block(lines, child, blocks::kHeaderKeywords);
            if (!block) return std::unexpected(std::move(block.error()));
            header = std::move(*block);
            header_element = child;
        } else if (name == "body") {
            for (Node part = child.first_child(); part; part = part.next_sibling()) {
                if (!tree::is_element(part)) continue;
                const std::string_view part_name = tree::local_name(part);
                if (part_name == "segment") {
                    auto segment = parse_xml_segment(lines, part);
                    if (!segment) return std::unexpected(std::move(segment.error()));
                    oem.segments.push_back(std::move(*segment));
                } else if (tree::carries_data(part)) {
                    return tree::refused_at(lines, part, OemError::unknown_field(path("body", part_name)));
                }
            }
        } else if (tree::carries_data(child)) {
            return tree::refused_at(lines, child, OemError::unknown_field(path("oem", name)));
        }
    }
    std::optional<std::string> version;
    // The attribute on the root wins over a CCSDS_OEM_VERS keyword in the header. An attribute
    // that is blank after trimming counts as not stated, and the header is then consulted.
    if (const auto stated = tree::attribute(root, "version")) {
        const std::string_view trimmed = validate::trim_white_space(*stated);
        if (!trimmed.empty()) version = std::string(trimmed);
    }
    if (!version) version = blocks::opt_text(header.fields, "CCSDS_OEM_VERS");
    if (!version) {
        return tree::refused_at(lines, header_element ? header_element : root, OemError::missing_field("CCSDS_OEM_VERS"));
    }
    oem.ccsds_oem_vers = std::move(*version);
    if (oem.segments.empty()) return tree::refused_at(lines, root, OemError::field_error("OEM contains no segment"));
    // Needs all segments in place, so it runs after the body has been read. The result holds
    // indexes only, and restated_element walks the tree again to find the element to report.
    if (const auto restated = blocks::first_restatement(oem)) {
        return tree::refused_at(lines, restated_element(root, *restated), blocks::restatement_error(oem, *restated));
    }
    oem.comments = std::move(header.comments);
    blocks::fill_header(oem, header.fields);
    return oem;
}

}  // namespace

// read_xml is passed on as the function to run, so the text it loads and the line positions it
// reports both come from the same view of the input.
std::expected<Oem, OemError> parse_xml(std::string_view text) {
    return ndm::read_past_byte_order_mark(text, read_xml);
}

}  // namespace veldrian_core::astro::oem
