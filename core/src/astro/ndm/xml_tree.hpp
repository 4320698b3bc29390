// Read access to a parsed CCSDS navigation data message in XML, shared by
// every NDM XML reader: the one loader with the parse options all of them
// need, and the element questions their block readers ask. Elements are
// matched by local name (namespace prefixes ignored, case kept). Every walk
// is iterative, so a deeply nested document cannot exhaust the stack.
#pragma once

#include <cstddef>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <pugixml.hpp>

#include "astro/ndm/input_error.hpp"
#include "format/line_counter.hpp"

namespace veldrian_core::astro::ndm::xml_tree {

using Node = pugi::xml_node;

// Parses UTF-8 text whatever encoding its declaration names (the text is
// already decoded). A document type declaration is refused, since its
// entities could rewrite what the message says, and so is a reference to
// any entity but the five predefined ones; the error is "malformed XML: "
// and the parser's description of the fault. The caller has read past any
// byte-order mark (astro/ndm/intake.hpp).
std::expected<std::unique_ptr<pugi::xml_document>, std::string> load_document(std::string_view text);

// The name after any namespace prefix; empty for a node without a name.
std::string_view local_name(Node node);
bool is_element(Node node);

// Some descendant is an element or a text holding a non-white-space
// character; comments and processing instructions do not count.
bool carries_data(Node element);
// The element's own text children joined, trailing white space removed.
std::string comment_text(Node element);
// The element's own text children joined, trimmed at both ends.
std::string leaf_text(Node element);
// As `leaf_text`, borrowing the document when the element has a single
// text child (the usual case) and using `scratch` otherwise.
std::string_view leaf_text_view(Node element, std::string& scratch);
// "element/child" for the first element child; none for a leaf.
std::optional<std::string> nested_element(Node element);
// The value of the first attribute with that local name, untrimmed.
std::optional<std::string_view> attribute(Node element, std::string_view local);
// The first attribute whose local name is "units", untrimmed.
std::optional<std::string_view> units_attribute(Node element);
std::vector<Node> element_children(Node node);
// The elements named `name` that have no ancestor element of that name, in
// document order.
std::vector<Node> message_elements(const pugi::xml_document& document, std::string_view name);

// The lines of the text a document was loaded from, so that a reader can
// name where a refusal stands; nodes asked in document order are counted
// in one pass.
class Lines {
public:
    explicit Lines(std::string_view text) : text_(text), counter_(text) {}
    // The 1-based line of an element's '<' (or a text's first character).
    std::size_t of(Node node) const;
    // The 1-based line of an element's end tag, or of its start tag where it
    // is written empty ("<x/>"); for any other node, the line of `of`.
    std::size_t last_of(Node node) const;

private:
    std::string_view text_;
    mutable format::LineCounter counter_;
};

// A refusal for a keyword that is not there, of any of the message errors.
template <typename Error>
bool missing_keyword(const Error& error) {
    bool missing = error.kind == Error::Kind::InvalidField &&
                   error.validation_kind == decltype(error.validation_kind)::Missing;
    if constexpr (requires { Error::Kind::MissingField; }) missing = missing || error.kind == Error::Kind::MissingField;
    return missing;
}

// The reader's error placed at the line of `node`, unless a step nearer the
// fault placed it already. `Error` is any of the message errors, whose
// `line` 0 means "not placed". A keyword missing from a block may have stood
// on any of its lines, so such a refusal names the block's whole span too.
template <typename Error>
std::unexpected<Error> refused_at(const Lines& lines, Node node, Error error) {
    if (error.line == 0 && node) {
        error.line = lines.of(node);
        if (missing_keyword(error) && !error.at.named()) {
            if (const std::size_t last = lines.last_of(node); last > error.line) error.at = {error.line, last};
        }
    }
    return std::unexpected(std::move(error));
}

// A refusal for what a block holds or lacks as a whole (a part it requires,
// a rule among its keywords): any of its lines may hold the fault, so it is
// placed at the block and names the block's span.
template <typename Error>
std::unexpected<Error> refused_by_block(const Lines& lines, Node block, Error error) {
    if (error.line == 0 && block && !error.at.named()) {
        error.line = lines.of(block);
        if (const std::size_t last = lines.last_of(block); last > error.line) error.at = {error.line, last};
    }
    return std::unexpected(std::move(error));
}

// Where a message that lacks `keyword` is refused: the first element named
// `block` below `message` that holds no element of that name (the line the
// keyword stood on was lost from it), else the first element named `block`,
// else the message itself.
Node lacking(Node message, std::string_view block, std::string_view keyword);
// The first element below `root` whose local name is `name`, or none.
Node first_named(Node root, std::string_view name);
// The first element below `root` named `name` whose trimmed text is
// `value`, or none: where a keyword given twice took its second value.
Node holding(Node root, std::string_view name, std::string_view value);

// A refusal of a message's assembly (a keyword missing, a value that does
// not read, a block's own rule) placed where it stands: a missing keyword at
// the block that lacks it (`block_of` gives a keyword's block element, empty
// for none), another keyword's fault at its element, and a fault the
// assembly words by a block's element name ("keplerianElements requires
// ...") at that block; else at the message.
template <typename Error, typename BlockOf>
std::unexpected<Error> refused_in(const Lines& lines, Node message, Error error, BlockOf block_of) {
    const bool missing = missing_keyword(error);
    Node at;
    if (!error.field.empty()) {
        const std::string_view block = block_of(std::string_view(error.field));
        if (missing && !block.empty()) at = lacking(message, block, error.field);
        if (error.kind == Error::Kind::DuplicateField) at = holding(message, error.field, error.second);
        if (!missing && !at) at = first_named(message, error.field);
    } else {
        const std::string_view words = error.message;
        if (const std::string_view first = words.substr(0, words.find(' '));
            !first.empty() && first.front() >= 'a' && first.front() <= 'z') {
            at = first_named(message, first);
            if (at) return refused_by_block(lines, at, std::move(error));
        }
    }
    return refused_at(lines, at ? at : message, std::move(error));
}

}  // namespace veldrian_core::astro::ndm::xml_tree
