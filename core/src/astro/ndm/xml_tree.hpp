// Read access to a parsed CCSDS navigation data message in XML, shared by
// every NDM XML reader: the one loader with the parse options all of them
// need, and the element questions their block readers ask. Elements are
// matched by local name (namespace prefixes ignored, case kept). Every walk
// is iterative, so a deeply nested document cannot exhaust the stack.
#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <pugixml.hpp>

namespace veldrian_core::astro::ndm::xml_tree {

using Node = pugi::xml_node;

// Parses UTF-8 text whatever encoding its declaration names (the text is
// already decoded). A document type declaration is refused, since its
// entities could rewrite what the message says, and so is a reference to
// any entity but the five predefined ones; the error is "malformed XML: "
// and the parser's description of the fault.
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

}  // namespace veldrian_core::astro::ndm::xml_tree
