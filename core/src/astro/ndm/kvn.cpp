/*
 * Splits a message into lines, sorts each line into its kind and separates a trailing bracketed
 * unit from a value. The results are views into the caller's text, so that text must outlive them.
 */
#include "astro/ndm/kvn.hpp"

#include <cstddef>
#include <cstring>

#include "validate/numbers.hpp"

namespace veldrian_core::astro::ndm::kvn {

std::vector<std::string_view> kvn_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    // Room for one line per 32 bytes is a starting guess; the vector grows if lines are shorter.
    lines.reserve(text.size() / 32 + 1);
    const char* const data = text.data();
    const std::size_t n = text.size();
    std::size_t start = 0;
    while (start < n) {
        // memchr finds each break far faster than a byte loop; a CR can only
        // end the line early, so it is searched before the next LF alone.
        const void* lf = std::memchr(data + start, '\n', n - start);
        const std::size_t lf_at = lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - data) : n;
        const void* cr = std::memchr(data + start, '\r', lf_at - start);
        const std::size_t at = cr ? static_cast<std::size_t>(static_cast<const char*>(cr) - data) : lf_at;
        // Neither break byte is left, so the rest is a last line without a break, added after the
        // loop.
        if (at == n) break;
        lines.push_back(text.substr(start, at - start));
        const char c = data[at];
        std::size_t i = at + 1;
        // The other break byte right after completes a CR LF or LF CR pair.
        if (i < n && (data[i] == '\r' || data[i] == '\n') && data[i] != c) ++i;
        // The same byte twice is two breaks, so "a\n\nb" gives "a", an empty line and "b".
        start = i;
    }
    if (start < n) lines.push_back(text.substr(start));
    return lines;
}

KvnLine classify(std::string_view line) {
    const std::string_view t = validate::trim_white_space(line);
    if (t.empty()) return {};
    constexpr std::string_view kComment = "COMMENT";
    // Tested before the search for '=', so that "COMMENT a = b" stays a comment.
    if (t.starts_with(kComment)) {
        if (t.size() == kComment.size()) return {KvnLine::Kind::Comment, {}, {}};
        const char next = t[kComment.size()];
        if (next == ' ' || next == '\t' || next == '\n' || next == '\f' || next == '\r') {
            return {KvnLine::Kind::Comment, {}, t.substr(kComment.size() + 1)};
        }
    }
    if (const std::size_t eq = t.find('='); eq != std::string_view::npos) {
        // Nothing requires a key: "=5" is an assignment with an empty key.
        return {KvnLine::Kind::KeyValue, validate::trim_white_space(t.substr(0, eq)),
                validate::trim_white_space(t.substr(eq + 1))};
    }
    return {KvnLine::Kind::Other, {}, t};
}

namespace {

// Trims white space at the end only.
std::string_view trim_end(std::string_view text) {
    // The trimmed view lies inside `text`, so the distance between their data pointers is the
    // length of the leading white space to keep.
    const std::string_view both = validate::trim_white_space(text);
    if (both.empty()) return text.substr(0, 0);
    return text.substr(0, static_cast<std::size_t>(both.data() - text.data()) + both.size());
}

}  // namespace

ValueUnit split_unit(std::string_view value) {
    const std::string_view v = trim_end(value);
    if (v.empty() || v.back() != ']') return {v, std::nullopt};
    std::size_t depth = 0;
    // Scans from the right, counting open ']'. In "a [b [c]]" the depth reaches 2, the inner '['
    // lowers it to 1, and the outer '[' at index 2 splits off "a" and "b [c]".
    for (std::size_t i = v.size(); i-- > 0;) {
        if (v[i] == ']') {
            ++depth;
        } else if (v[i] == '[') {
            if (depth < 2) {
                return {trim_end(v.substr(0, i)),
                        validate::trim_white_space(v.substr(i + 1, v.size() - 1 - (i + 1)))};
            }
            --depth;
        }
    }
    // No '[' matches the final ']', as in "7 km]", so the bracket stays part of the value.
    return {v, std::nullopt};
}

std::size_t count_assignments(const std::vector<std::string_view>& lines, std::string_view key) {
    std::size_t n = 0;
    for (const std::string_view line : lines) {
        const KvnLine classified = classify(line);
        if (classified.kind == KvnLine::Kind::KeyValue && classified.key == key) ++n;
    }
    return n;
}

}  // namespace veldrian_core::astro::ndm::kvn
