/*
 * Finds the lines a refusal should point at by classifying a block's lines again, and words them
 * for display. Offsets coming in count from 0, while the lines in a LineSpan count from 1.
 */
#include "astro/ndm/line_span.hpp"

#include "astro/ndm/kvn.hpp"
#include "validate/numbers.hpp"

namespace veldrian_core::astro::ndm::kvn {

std::string LineSpan::text() const {
    if (first == 0) return {};
    if (last <= first) return " (line " + std::to_string(first) + ")";
    return " (lines " + std::to_string(first) + "-" + std::to_string(last) + ")";
}

LineSpan span_of(std::size_t begin, std::size_t end) { return {begin + 1, end > begin ? end : begin + 1}; }

LineSpan keyword_span(std::span<const std::string_view> lines, std::size_t begin, std::size_t end,
                      std::string_view keyword, std::string_view value) {
    end = end < lines.size() ? end : lines.size();
    std::size_t first = 0;
    std::size_t last = 0;
    std::size_t count = 0;
    std::size_t unread = 0;
    std::size_t unread_count = 0;
    for (std::size_t i = begin; !keyword.empty() && i < end; ++i) {
        const KvnLine line = classify(lines[i]);
        if (line.kind != KvnLine::Kind::KeyValue || line.key != keyword) continue;
        // The value may be given with or without its unit; the first match ends the search.
        if (!value.empty() && (line.text == value || split_unit(line.text).value == value)) return {i + 1, i + 1};
        if (count++ == 0) first = i + 1;
        last = i + 1;
        if (!validate::strict_f64(split_unit(line.text).value, "value")) {
            if (unread_count++ == 0) unread = i + 1;
        }
    }
    if (count == 0) return lines.empty() ? LineSpan{} : span_of(begin, end);
    if (count > 1 && unread_count == 1) return {unread, unread};
    return {first, last};
}

}  // namespace veldrian_core::astro::ndm::kvn
