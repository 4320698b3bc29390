#include "astro/ndm/xml_tree.hpp"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "astro/xml/escape.hpp"
#include "validate/numbers.hpp"

namespace veldrian_core::astro::ndm::xml_tree {
namespace {

bool is_text(Node node) {
    const pugi::xml_node_type type = node.type();
    return type == pugi::node_pcdata || type == pugi::node_cdata;
}

std::string_view value_of(Node node) { return node.value(); }

// The element's text children joined in document order.
std::string joined_text(Node element) {
    std::string out;
    for (Node child = element.first_child(); child; child = child.next_sibling()) {
        if (is_text(child)) out.append(value_of(child));
    }
    return out;
}

// The next node of a document-order walk below `root`, descending into
// children only when `descend`.
Node next_in_walk(Node node, Node root, bool descend) {
    if (descend) {
        if (Node child = node.first_child()) return child;
    }
    while (node && node != root) {
        if (Node sibling = node.next_sibling()) return sibling;
        node = node.parent();
    }
    return Node();
}

// "line L, column C" of a byte offset, both counted from 1 and the column
// in characters.
std::string position_of(std::string_view text, std::size_t offset) {
    const std::string_view before = text.substr(0, offset);
    const std::size_t line = 1 + static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
    const std::size_t newline = before.rfind('\n');
    std::size_t column = 1;
    for (std::size_t i = newline == std::string_view::npos ? 0 : newline + 1; i < offset; ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) ++column;
    }
    return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

// An element met by the end-tag scan below: where its start tag stands, and
// the elements and texts read so far as its content.
struct OpenElement {
    std::string_view name;
    std::size_t offset = 0;
    std::size_t line = 0;
    std::size_t start_tag_end_line = 0;  // a start tag may run over lines
    // The column of its '<' where the tag is the first thing on its line;
    // none where other markup stands before it (no indent to compare).
    std::optional<std::size_t> indent;
    struct Child {
        std::size_t line = 0;      // where it begins
        std::size_t end_line = 0;  // where it ends
        std::optional<std::size_t> indent;  // none for a text or a tag not first on its line
        bool text = false;
    };
    std::vector<Child> children;
};

// The line a broken nesting was damaged at, judged by the indents the file
// itself keeps (a writer indents each element one step past its parent):
// - an element left open (its end tag lost) runs into the start of its
//   first child that is indented no deeper than itself, a sibling, so its
//   end tag stood on the line before that one;
// - an end tag that no open element names lost its start tag (or had it
//   overwritten): its content is the run of elements indented deeper than
//   the end tag just before it, and the start tag stood after the last
//   element of the container that is not in that run.
// Where the file keeps no such indents, the nearest line the scan knows.
std::size_t line_left_open(const OpenElement& open, std::size_t end_tag_line) {
    if (open.indent) {
        for (std::size_t k = 0; k < open.children.size(); ++k) {
            const OpenElement::Child& child = open.children[k];
            if (!child.indent || *child.indent > *open.indent) continue;
            // The end tag overwritten stands as text just before.
            if (k > 0 && open.children[k - 1].text) return open.children[k - 1].line;
            return child.line;
        }
    }
    return open.children.empty() ? open.line : std::min(open.children.back().end_line + 1, end_tag_line);
}

std::size_t line_without_start(const OpenElement& container, std::optional<std::size_t> end_indent,
                               std::size_t end_tag_line) {
    std::size_t after = container.start_tag_end_line;
    std::size_t k = container.children.size();
    while (k > 0 && end_indent && container.children[k - 1].indent && *container.children[k - 1].indent > *end_indent) {
        --k;
    }
    const bool run = k < container.children.size();
    if (!run) {
        // No content indented past the end tag: the start tag overwritten
        // stands as the container's text, and the root's stood before the
        // document's first element.
        for (std::size_t t = container.children.size(); t-- > 0;) {
            if (container.children[t].text) return container.children[t].line;
        }
        if (container.name.empty() && !container.children.empty()) return container.children.front().line;
    }
    // Before the document's first element nothing marks a line.
    if (k == 0 && container.name.empty() && !container.children.empty()) return container.children.front().line;
    if (k > 0) {
        const OpenElement::Child& before = container.children[k - 1];
        if (before.text) return before.line;
        after = before.end_line;
    }
    return std::min(after + 1, end_tag_line);
}

// The first end tag that closes no open element, named with the element
// it meets open: the parser may notice a lost end tag only at an ancestor's,
// lines after the damage, where the element left open is where it was; and
// the line the damage stands on, which may be neither.
std::optional<std::string> unmatched_tag(std::string_view text) {
    // The document itself, below the root: the container of a root whose
    // start tag was lost.
    std::vector<OpenElement> open(1);
    std::size_t line = 1;
    std::size_t counted = 0;  // `line` holds the line of this offset
    std::size_t line_start = 0;
    bool line_has_content = false;  // before `counted`, on its line
    const auto line_of = [&](std::size_t offset) {
        for (; counted < offset && counted < text.size(); ++counted) {
            const char c = text[counted];
            if (c == '\n') {
                ++line;
                line_start = counted + 1;
                line_has_content = false;
            } else if (c != ' ' && c != '\t' && c != '\r') {
                line_has_content = true;
            }
        }
        return line;
    };
    // The column of the '<' at `offset` where only white space stands
    // before it on its line.
    const auto indent_of = [&](std::size_t offset) -> std::optional<std::size_t> {
        line_of(offset);
        if (line_has_content) return std::nullopt;
        return offset - line_start;
    };
    const auto skip_to = [&](std::size_t from, std::string_view end) {
        const std::size_t at = text.find(end, from);
        return at == std::string_view::npos ? text.size() : at + end.size();
    };
    const auto name_at = [&](std::size_t from) {
        std::size_t end = from;
        while (end < text.size() && text[end] != '>' && text[end] != '/' && text[end] != ' ' && text[end] != '\t' &&
               text[end] != '\n' && text[end] != '\r') {
            ++end;
        }
        return text.substr(from, end - from);
    };
    // Text other than white space between two tags, as a child of the
    // innermost open element: a tag line overwritten reads so.
    const auto note_text = [&](std::size_t from, std::size_t to) {
        for (std::size_t k = from; k < to; ++k) {
            const char c = text[k];
            if (c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
            const std::size_t first = line_of(k);
            std::size_t last = to;
            while (last > k && (text[last - 1] == ' ' || text[last - 1] == '\t' || text[last - 1] == '\r' ||
                                text[last - 1] == '\n')) {
                --last;
            }
            open.back().children.push_back({first, line_of(last), std::nullopt, true});
            return;
        }
    };
    const auto damaged_at = [](std::size_t at) { return "; the nesting breaks at line " + std::to_string(at); };
    std::size_t i = 0;
    std::size_t after_tag = 0;
    while ((i = text.find('<', i)) != std::string_view::npos) {
        note_text(after_tag, i);
        const std::string_view rest = text.substr(i);
        if (rest.starts_with("<!--")) {
            i = skip_to(i + 4, "-->");
        } else if (rest.starts_with("<![CDATA[")) {
            i = skip_to(i + 9, "]]>");
        } else if (rest.starts_with("<?")) {
            i = skip_to(i + 2, "?>");
        } else if (rest.starts_with("<!")) {
            i = skip_to(i + 2, ">");
        } else if (rest.starts_with("</")) {
            const std::string_view name = name_at(i + 2);
            const std::size_t at = line_of(i);
            const std::optional<std::size_t> indent = indent_of(i);
            if (open.size() == 1) {
                return "the end tag </" + std::string(name) + "> at " + position_of(text, i) + " closes no element" +
                       damaged_at(line_without_start(open.back(), indent, at));
            }
            if (open.back().name != name) {
                const OpenElement& top = open.back();
                const bool names_an_ancestor =
                    std::any_of(open.begin() + 1, open.end() - 1, [&](const OpenElement& e) { return e.name == name; });
                const std::size_t damaged =
                    names_an_ancestor ? line_left_open(top, at) : line_without_start(top, indent, at);
                return "the end tag </" + std::string(name) + "> at " + position_of(text, i) + " meets <" +
                       std::string(top.name) + "> open, from " + position_of(text, top.offset) + damaged_at(damaged);
            }
            const OpenElement closed = std::move(open.back());
            open.pop_back();
            open.back().children.push_back({closed.line, at, closed.indent, false});
            i = skip_to(i + 2, ">");
        } else {
            const std::string_view name = name_at(i + 1);
            std::size_t end = i + 1;
            char quote = 0;
            while (end < text.size() && (quote || text[end] != '>')) {
                if (quote ? text[end] == quote : text[end] == '"' || text[end] == '\'') quote = quote ? 0 : text[end];
                ++end;
            }
            if (end >= text.size()) return std::nullopt;
            const std::size_t at = line_of(i);
            const std::optional<std::size_t> indent = indent_of(i);
            if (text[end - 1] != '/') {
                open.push_back({name, i, at, line_of(end), indent, {}});
            } else {
                open.back().children.push_back({at, line_of(end), indent, false});
            }
            i = end + 1;
        }
        after_tag = std::min(i, text.size());
    }
    if (open.size() > 1) {
        const OpenElement& top = open.back();
        return "<" + std::string(top.name) + "> from " + position_of(text, top.offset) + " is never closed" +
               damaged_at(line_left_open(top, line_of(text.size())));
    }
    return std::nullopt;
}

// A start tag cut inside a quoted value runs on to the next quote, lines
// later, where the parser finds the attribute broken: the first quoted
// value holding a line break in the tag the parser stopped in is where it
// was cut. Tags are walked from the start, since the quote may have taken
// in later tags' text.
std::optional<std::size_t> quote_running_on(std::string_view text, std::size_t offset) {
    offset = std::min(offset, text.size());
    std::size_t i = 0;
    while ((i = text.find('<', i)) != std::string_view::npos && i < offset) {
        const std::string_view rest = text.substr(i);
        if (rest.starts_with("<!--") || rest.starts_with("<![CDATA[") || rest.starts_with("<?")) {
            const std::string_view close = rest[1] == '?' ? "?>" : rest[2] == '-' ? "-->" : "]]>";
            const std::size_t end = text.find(close, i + 2);
            if (end == std::string_view::npos) return std::nullopt;
            i = end + close.size();
            continue;
        }
        char quote = 0;
        std::size_t opened = 0;
        std::optional<std::size_t> broken;
        std::size_t k = i + 1;
        for (; k < text.size() && (quote || text[k] != '>'); ++k) {
            const char c = text[k];
            if (quote) {
                if (c == quote) quote = 0;
                else if (c == '\n' && !broken) broken = opened;
            } else if (c == '"' || c == '\'') {
                quote = c;
                opened = k;
            }
        }
        if (k >= offset) {
            if (!broken) return std::nullopt;
            return 1 + static_cast<std::size_t>(
                           std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(*broken), '\n'));
        }
        i = k + 1;
    }
    return std::nullopt;
}

std::string illegal_character(std::string_view text, astro::xml::IllegalXmlChar found, std::string_view how) {
    char description[64];
    // A byte that starts no UTF-8 character comes as U+DC80 plus the byte;
    // no real character found is a surrogate.
    if (found.character >= 0xD800 && found.character <= 0xDFFF) {
        std::snprintf(description, sizeof description, "malformed XML: byte 0x%02X",
                      static_cast<unsigned>(found.character - 0xDC80));
        return description + std::string(" at ") + position_of(text, found.offset) +
               " does not start a UTF-8 character";
    }
    std::snprintf(description, sizeof description, "malformed XML: character U+%04X",
                  static_cast<unsigned>(found.character));
    return description + std::string(how) + position_of(text, found.offset) + " is not allowed in XML 1.0";
}

// What a reference at `amp` names: an entity, the character of a numeric
// reference (U+110000 standing for any number past the last one), or
// nothing when it is no reference the parser would resolve.
struct Reference {
    bool numeric = false;
    char32_t character = 0;
};

std::optional<Reference> reference_at(std::string_view text, std::size_t amp) {
    const std::size_t semi = text.find(';', amp + 1);
    if (semi == std::string_view::npos) return std::nullopt;
    const std::string_view name = text.substr(amp + 1, semi - amp - 1);
    if (name == "amp" || name == "lt" || name == "gt" || name == "quot" || name == "apos") return Reference{};
    if (name.size() < 2 || name[0] != '#') return std::nullopt;
    const bool hex = name[1] == 'x';
    const std::string_view digits = name.substr(hex ? 2 : 1);
    if (digits.empty()) return std::nullopt;
    std::uint32_t value = 0;
    for (const char c : digits) {
        const bool ok = hex ? std::isxdigit(static_cast<unsigned char>(c)) != 0 : (c >= '0' && c <= '9');
        if (!ok) return std::nullopt;
        const std::uint32_t digit = c <= '9' ? static_cast<std::uint32_t>(c - '0')
                                             : static_cast<std::uint32_t>((c | 0x20) - 'a' + 10);
        value = std::min<std::uint32_t>(value * (hex ? 16 : 10) + digit, 0x110000);
    }
    return Reference{true, value};
}

// The parser keeps an unknown entity reference as literal text and turns a
// numeric reference into its character whatever it is; without a document
// type nothing can declare an entity, and XML 1.0 forbids a reference to a
// character it does not allow, so both are refused. Comments, CDATA
// sections and processing instructions hold '&' literally.
std::optional<std::string> reference_fault(std::string_view text) {
    if (text.find('&') == std::string_view::npos) return std::nullopt;
    std::size_t i = 0;
    while ((i = text.find_first_of("<&", i)) != std::string_view::npos) {
        if (text[i] == '&') {
            const std::optional<Reference> reference = reference_at(text, i);
            if (!reference) return "malformed XML: reference to an undeclared entity at " + position_of(text, i);
            if (reference->numeric && !astro::xml::is_xml_1_0_char(reference->character)) {
                return illegal_character(text, {reference->character, i}, " referenced at ");
            }
            ++i;
            continue;
        }
        const std::string_view rest = text.substr(i);
        std::string_view close;
        if (rest.starts_with("<!--")) close = "-->";
        else if (rest.starts_with("<![CDATA[")) close = "]]>";
        else if (rest.starts_with("<?")) close = "?>";
        if (close.empty()) {
            ++i;
            continue;
        }
        const std::size_t end = text.find(close, i + 2);
        if (end == std::string_view::npos) return std::nullopt;  // the parser reports the unclosed section
        i = end + close.size();
    }
    return std::nullopt;
}

// The offset of the first character of a text node that is not white
// space; the node keeps the white space before it (the break and indent
// of its line), which would place it on the line before.
std::size_t text_offset(Node text_node) {
    const std::string_view value = value_of(text_node);
    const std::string_view trimmed = validate::trim_white_space(value);
    const std::size_t lead = trimmed.empty() ? 0 : static_cast<std::size_t>(trimmed.data() - value.data());
    return static_cast<std::size_t>(text_node.offset_debug()) + lead;
}

// Whether an element is a keyword (all capitals: EPOCH, COMMENT), whose
// content is one value, rather than a container of them (stateVector).
// A keyword holding an element is the readers' own refusal.
bool keyword_element(std::string_view name) {
    return std::none_of(name.begin(), name.end(), [](char c) { return c >= 'a' && c <= 'z'; });
}

// Whether a text holds only white space, ASCII decided byte by byte; a text
// with a byte past ASCII before its first other character goes to the
// shared trimming rule.
bool blank_text(const char* value) {
    for (const char* c = value; *c != '\0'; ++c) {
        const auto b = static_cast<unsigned char>(*c);
        if (b == ' ' || (b >= '\t' && b <= '\r')) continue;
        if (b >= 0x80) return validate::trim_white_space(value).empty();
        return false;
    }
    return true;
}

// Text standing between the elements of a container (a line whose tags
// were damaged, a stray word) is in no keyword, so nothing would read it
// and the message would lose a value without a word. Every element of the
// document is judged in document order, each before anything below it, so
// the first one found is the document's first. This runs over the whole
// tree of every document read: each node costs one step and one question
// of its kind, and an element's name is read only when its children would
// make it a fault.
std::optional<std::string> stray_text(const pugi::xml_document& document, std::string_view text) {
    std::vector<Node> pending{Node(document)};
    while (!pending.empty()) {
        const Node node = pending.back();
        pending.pop_back();
        const std::size_t below = pending.size();
        // Set with `found`, which asks the parser nothing.
        Node stray = node;
        bool found = false;
        for (Node child = node.first_child(); child; child = child.next_sibling()) {
            const pugi::xml_node_type type = child.type();
            if (type == pugi::node_element) {
                pending.push_back(child);
            } else if (!found && (type == pugi::node_pcdata || type == pugi::node_cdata) &&
                       !blank_text(child.value())) {
                stray = child;
                found = true;
            }
        }
        // The document itself has no name, and so reads as a keyword: it is
        // no element to judge.
        if (pending.size() == below || !found || keyword_element(local_name(node))) {
            std::reverse(pending.begin() + static_cast<std::ptrdiff_t>(below), pending.end());
            continue;
        }
        std::string_view words = validate::trim_white_space(value_of(stray));
        if (words.size() > 40) {
            std::size_t end = 40;
            while (end > 0 && (static_cast<unsigned char>(words[end]) & 0xC0) == 0x80) --end;
            words = words.substr(0, end);
        }
        return "malformed XML: text \"" + std::string(words) + "\" at " + position_of(text, text_offset(stray)) +
               " stands between the elements of " + std::string(local_name(node));
    }
    return std::nullopt;
}

// A document has one root element; a second is a message written twice or
// glued on, which no reader would name.
std::optional<std::string> second_root(const pugi::xml_document& document, std::string_view text) {
    Node first_root;
    for (Node child = document.first_child(); child; child = child.next_sibling()) {
        if (!is_element(child)) continue;
        if (first_root) {
            // The parser places an element at its name; its line starts at '<'.
            const auto name_at = static_cast<std::size_t>(child.offset_debug());
            return "malformed XML: a second root element " + std::string(local_name(child)) + " at " +
                   position_of(text, name_at > 0 ? name_at - 1 : name_at);
        }
        first_root = child;
    }
    return std::nullopt;
}

}  // namespace

std::expected<std::unique_ptr<pugi::xml_document>, std::string> load_document(std::string_view text) {
    // XML 1.0 allows these nowhere in a document; a message read with one
    // could not be written back.
    if (const auto found = astro::xml::find_illegal_xml_1_0_char(text)) {
        return std::unexpected(illegal_character(text, *found, " at "));
    }
    auto document = std::make_unique<pugi::xml_document>();
    // White-space-only text is kept so that comment texts keep their leading
    // white space exactly; the declared encoding is ignored because the
    // text is already UTF-8.
    const unsigned options = pugi::parse_default | pugi::parse_doctype | pugi::parse_ws_pcdata;
    const pugi::xml_parse_result result =
        document->load_buffer(text.data(), text.size(), options, pugi::encoding_utf8);
    if (!result) {
        std::string message = std::string("malformed XML: ") + result.description() + " at " +
                              position_of(text, std::min(static_cast<std::size_t>(std::max<std::ptrdiff_t>(result.offset, 0)), text.size()));
        if (result.status == pugi::status_end_element_mismatch || result.status == pugi::status_bad_end_element) {
            if (auto where = unmatched_tag(text)) message += ": " + *where;
        }
        if (result.status == pugi::status_bad_attribute) {
            if (auto cut = quote_running_on(text, static_cast<std::size_t>(std::max<std::ptrdiff_t>(result.offset, 0)))) {
                message += ": the quoted value opened at line " + std::to_string(*cut) + " runs on past its line";
            }
        }
        return std::unexpected(std::move(message));
    }

    for (Node child = document->first_child(); child; child = child.next_sibling()) {
        if (child.type() == pugi::node_doctype) {
            // The parser places a declaration past its "<!DOCTYPE".
            const auto at = static_cast<std::size_t>(std::max<std::ptrdiff_t>(child.offset_debug(), 0));
            const std::size_t open = text.rfind("<!", at);
            return std::unexpected("malformed XML: document type declaration at " +
                                   position_of(text, open == std::string_view::npos ? at : open) + " is not allowed");
        }
    }
    if (auto fault = reference_fault(text)) return std::unexpected(std::move(*fault));
    if (auto fault = second_root(*document, text)) return std::unexpected(std::move(*fault));
    if (auto fault = stray_text(*document, text)) return std::unexpected(std::move(*fault));
    return document;
}

std::string_view local_name(Node node) {
    std::string_view name = node.name();
    if (const std::size_t colon = name.rfind(':'); colon != std::string_view::npos) name.remove_prefix(colon + 1);
    return name;
}

bool is_element(Node node) { return node.type() == pugi::node_element; }

bool carries_data(Node element) {
    for (Node node = element.first_child(); node; node = next_in_walk(node, element, true)) {
        if (is_element(node)) return true;
        if (is_text(node) && !validate::trim_white_space(value_of(node)).empty()) return true;
    }
    return false;
}

std::string comment_text(Node element) {
    std::string text = joined_text(element);
    const std::string_view trimmed = validate::trim_white_space(text);
    if (trimmed.empty()) return {};
    text.resize(static_cast<std::size_t>(trimmed.data() - text.data()) + trimmed.size());
    return text;
}

std::string leaf_text(Node element) {
    const std::string text = joined_text(element);
    return std::string(validate::trim_white_space(text));
}

std::string_view leaf_text_view(Node element, std::string& scratch) {
    Node only;
    std::size_t texts = 0;
    for (Node child = element.first_child(); child; child = child.next_sibling()) {
        if (is_text(child)) {
            only = child;
            ++texts;
        }
    }
    if (texts == 0) return {};
    if (texts == 1) return validate::trim_white_space(value_of(only));
    scratch = joined_text(element);
    return validate::trim_white_space(scratch);
}

std::optional<std::string> nested_element(Node element) {
    for (Node child = element.first_child(); child; child = child.next_sibling()) {
        if (!is_element(child)) continue;
        std::string path(is_element(element) ? local_name(element) : std::string_view());
        path += '/';
        path.append(local_name(child));
        return path;
    }
    return std::nullopt;
}

std::optional<std::string_view> attribute(Node element, std::string_view local) {
    if (!is_element(element)) return std::nullopt;
    for (pugi::xml_attribute a = element.first_attribute(); a; a = a.next_attribute()) {
        std::string_view name = a.name();
        if (const std::size_t colon = name.rfind(':'); colon != std::string_view::npos) name.remove_prefix(colon + 1);
        if (name == local) return std::string_view(a.value());
    }
    return std::nullopt;
}

std::optional<std::string_view> units_attribute(Node element) { return attribute(element, "units"); }

std::vector<Node> element_children(Node node) {
    std::vector<Node> out;
    for (Node child = node.first_child(); child; child = child.next_sibling()) {
        if (is_element(child)) out.push_back(child);
    }
    return out;
}

std::vector<Node> message_elements(const pugi::xml_document& document, std::string_view name) {
    std::vector<Node> out;
    const Node root = document;
    for (Node node = root.first_child(); node;) {
        // Below a kept element nothing else is outermost.
        const bool keep = is_element(node) && local_name(node) == name;
        if (keep) out.push_back(node);
        node = next_in_walk(node, root, !keep);
    }
    return out;
}

std::size_t Lines::of(Node node) const {
    std::size_t offset = static_cast<std::size_t>(std::max<std::ptrdiff_t>(node.offset_debug(), 0));
    // The parser places an element at its name, one past its '<'.
    if (is_element(node) && offset > 0) --offset;
    return counter_.line_at(offset);
}

namespace {

// The position of the '>' that ends the tag opened at `open` (a '<'), past
// any quoted attribute value holding one; npos for a tag left open.
std::size_t tag_end(std::string_view text, std::size_t open) {
    char quote = 0;
    for (std::size_t k = open; k < text.size(); ++k) {
        const char c = text[k];
        if (quote != 0) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            return k;
        }
    }
    return std::string_view::npos;
}

}  // namespace

std::size_t Lines::last_of(Node node) const {
    if (!is_element(node)) return of(node);
    const std::string_view name = node.name();
    // Past the last node inside the element stand only the end tags of its
    // open elements and its own: its own is the first end tag of its name
    // once those of the namesakes it holds open are passed.
    Node last = node;
    std::size_t namesakes = 0;
    while (Node child = last.last_child()) {
        last = child;
        if (is_element(last) && std::string_view(last.name()) == name) ++namesakes;
    }
    std::size_t from = static_cast<std::size_t>(std::max<std::ptrdiff_t>(last.offset_debug(), 0));
    if (is_element(last)) {
        const std::size_t end = tag_end(text_, from > 0 ? from - 1 : 0);
        if (end == std::string_view::npos) return of(node);
        const bool empty = end > 0 && text_[end - 1] == '/';
        if (empty && last == node) return counter_.line_at(end);
        if (empty && last != node && std::string_view(last.name()) == name) --namesakes;
        from = end + 1;
    } else if (last.type() == pugi::node_cdata) {
        // Its text may hold any tag; it ends at its first "]]>".
        const std::size_t end = text_.find("]]>", from);
        if (end == std::string_view::npos) return of(node);
        from = end + 3;
    }
    for (std::size_t at = text_.find("</", from); at != std::string_view::npos; at = text_.find("</", at + 2)) {
        const std::string_view rest = text_.substr(at + 2);
        if (!rest.starts_with(name)) continue;
        const char after = rest.size() > name.size() ? rest[name.size()] : '>';
        if (after != '>' && after != ' ' && after != '\t' && after != '\r' && after != '\n') continue;
        if (namesakes == 0) return counter_.line_at(at);
        --namesakes;
    }
    return of(node);
}

Node first_named(Node root, std::string_view name) {
    for (Node node = root.first_child(); node; node = next_in_walk(node, root, true)) {
        if (is_element(node) && local_name(node) == name) return node;
    }
    return Node();
}

Node holding(Node root, std::string_view name, std::string_view value) {
    std::string scratch;
    for (Node node = root.first_child(); node; node = next_in_walk(node, root, true)) {
        if (is_element(node) && local_name(node) == name && leaf_text_view(node, scratch) == value) return node;
    }
    return Node();
}

Node lacking(Node message, std::string_view block, std::string_view keyword) {
    Node first;
    for (Node node = message.first_child(); node; node = next_in_walk(node, message, true)) {
        if (!is_element(node) || local_name(node) != block) continue;
        if (!first) first = node;
        bool holds = false;
        for (Node child = node.first_child(); child && !holds; child = child.next_sibling()) {
            holds = is_element(child) && local_name(child) == keyword;
        }
        if (!holds) return node;
    }
    return first ? first : message;
}

}  // namespace veldrian_core::astro::ndm::xml_tree
