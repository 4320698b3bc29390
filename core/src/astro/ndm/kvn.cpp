#include "astro/ndm/kvn.hpp"

#include <cstddef>

#include "validate/numbers.hpp"

namespace veldrian_core::astro::ndm::kvn {

std::vector<std::string_view> kvn_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n) {
        const char c = text[i];
        if (c != '\r' && c != '\n') {
            ++i;
            continue;
        }
        lines.push_back(text.substr(start, i - start));
        ++i;
        // The other break byte right after completes a CR LF or LF CR pair.
        if (i < n && (text[i] == '\r' || text[i] == '\n') && text[i] != c) ++i;
        start = i;
    }
    if (start < n) lines.push_back(text.substr(start));
    return lines;
}

KvnLine classify(std::string_view line) {
    const std::string_view t = validate::trim_white_space(line);
    if (t.empty()) return {};
    constexpr std::string_view kComment = "COMMENT";
    if (t.starts_with(kComment)) {
        if (t.size() == kComment.size()) return {KvnLine::Kind::Comment, {}, {}};
        const char next = t[kComment.size()];
        if (next == ' ' || next == '\t' || next == '\n' || next == '\f' || next == '\r') {
            return {KvnLine::Kind::Comment, {}, t.substr(kComment.size() + 1)};
        }
    }
    if (const std::size_t eq = t.find('='); eq != std::string_view::npos) {
        return {KvnLine::Kind::KeyValue, validate::trim_white_space(t.substr(0, eq)),
                validate::trim_white_space(t.substr(eq + 1))};
    }
    return {KvnLine::Kind::Other, {}, t};
}

namespace {

// Trims white space at the end only.
std::string_view trim_end(std::string_view text) {
    const std::string_view both = validate::trim_white_space(text);
    if (both.empty()) return text.substr(0, 0);
    return text.substr(0, static_cast<std::size_t>(both.data() - text.data()) + both.size());
}

}  // namespace

ValueUnit split_unit(std::string_view value) {
    const std::string_view v = trim_end(value);
    if (v.empty() || v.back() != ']') return {v, std::nullopt};
    std::size_t depth = 0;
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
    return {v, std::nullopt};
}

}  // namespace veldrian_core::astro::ndm::kvn
