// Where in a keyword-value message a refusal belongs: the line of the
// keyword it names or, for a keyword that is missing, the lines of the
// block it belongs in. Many refusals are found only once a block has been
// gathered (a required keyword absent, a value given twice, a number that
// does not read), when the line is no longer at hand; the readers place
// them afterwards from the block's lines.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "astro/ndm/kvn.hpp"

namespace veldrian_core::astro::ndm::kvn {

struct LineSpan {
    std::size_t first = 0;  // 1-based; 0 names no line
    std::size_t last = 0;

    bool named() const { return first != 0; }
    // "", " (line 7)" or " (lines 7-12)".
    std::string text() const;

    friend bool operator==(const LineSpan&, const LineSpan&) = default;
};

// Lines [begin, end) of a message, counted from 0, as 1-based lines; an
// empty range names the line at `begin`.
LineSpan span_of(std::size_t begin, std::size_t end);

// The line among lines [begin, end) that assigns `keyword`: the one whose
// value is `value` where one is given and found; else the only one; else,
// of several, the only one whose value does not read as a number (a cut or
// damaged number among good ones); else all of them. Where no line assigns
// the keyword, the whole range; in a message of no lines, no line.
LineSpan keyword_span(std::span<const std::string_view> lines, std::size_t begin, std::size_t end,
                      std::string_view keyword, std::string_view value = {});

// The lines from the first to the last among [begin, end) whose keyword
// `in_block` accepts: the block a missing keyword belongs in, where a
// message marks its blocks by their keywords alone. The whole range where
// no line does; in a message of no lines, no line.
template <typename InBlock>
LineSpan block_span(std::span<const std::string_view> lines, std::size_t begin, std::size_t end, InBlock in_block) {
    std::size_t first = 0;
    std::size_t last = 0;
    for (std::size_t i = begin; i < end && i < lines.size(); ++i) {
        const KvnLine line = classify(lines[i]);
        if (line.kind != KvnLine::Kind::KeyValue || !in_block(line.key)) continue;
        if (first == 0) first = i + 1;
        last = i + 1;
    }
    if (first == 0) return lines.empty() ? LineSpan{} : span_of(begin, end);
    return {first, last};
}

// `error` placed among lines [begin, end) by the keyword it names, unless
// it names its line already: a line of its own (MalformedLine), a place set
// where the fault was found, or a message that opens with "line N: ". The
// message errors share the members used.
template <typename Error>
Error placed(Error error, std::span<const std::string_view> lines, std::size_t begin, std::size_t end) {
    if (error.line != 0 || error.at.named() || error.message.starts_with("line ")) return error;
    error.at = keyword_span(lines, begin, end, error.field, error.second);
    return error;
}

// A refusal of a gathered message placed among all its lines: a keyword
// missing at the lines of the block it belongs in (`block_of` gives a
// keyword's block, none for a keyword of no block), any other by `placed`.
template <typename Error, typename BlockOf>
Error placed_in_message(Error error, std::span<const std::string_view> lines, BlockOf block_of) {
    const bool missing = error.kind == Error::Kind::MissingField ||
                         (error.kind == Error::Kind::InvalidField &&
                          error.validation_kind == decltype(error.validation_kind)::Missing);
    if (missing) {
        if (const auto block = block_of(error.field)) {
            error.at = block_span(lines, 0, lines.size(), [&](std::string_view key) { return block_of(key) == block; });
            return error;
        }
    }
    return placed(std::move(error), lines, 0, lines.size());
}

}  // namespace veldrian_core::astro::ndm::kvn
