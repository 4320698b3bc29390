/*
 * Trims white space, names the merge choices as text and checks a merge configuration before use.
 * Every trim here goes through trim_white_space, which tests one UTF-8 sequence at a time at
 * either end of the text. Frame labels are trimmed as their set is built, so the later check on
 * asserted sets sees deduplicated text. validate_merge_options runs its checks in sequence and
 * returns the first failure, so their order decides which error a caller sees when several options
 * are bad.
 */
#include "sp3/combine/options.hpp"

#include <cmath>

namespace veldrian_core::sp3::combine {

namespace {

std::string_view trimmed(std::string_view text);

// The code point starting at `i` and its length, or none for bytes that do
// not start a well-formed sequence.
bool white_space_at(std::string_view t, std::size_t i, std::size_t& length) {
    const auto b = [&](std::size_t k) { return static_cast<unsigned char>(t[k]); };
    const unsigned char c = b(i);
    if (c < 0x80) {
        length = 1;
        return c == ' ' || (c >= 0x09 && c <= 0x0D);
    }
    std::uint32_t cp = 0;
    if (c >= 0xC2 && c <= 0xDF && i + 1 < t.size()) {
        length = 2;
        // The payload bits of both bytes are joined: C2 A0 gives (0x02 << 6) | 0x20 = 0xA0, the
        // no-break space.
        cp = ((c & 0x1Fu) << 6) | (b(i + 1) & 0x3Fu);
    } else if (c >= 0xE0 && c <= 0xEF && i + 2 < t.size()) {
        length = 3;
        cp = ((c & 0x0Fu) << 12) | ((b(i + 1) & 0x3Fu) << 6) | (b(i + 2) & 0x3Fu);
    } else {
        // Four-byte sequences also end here, which loses nothing because Unicode has no
        // White_Space code point above U+FFFF.
        return false;
    }
    return cp == 0x85 || cp == 0xA0 || cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 ||
           cp == 0x2029 || cp == 0x202F || cp == 0x205F || cp == 0x3000;
}

std::string_view trimmed(std::string_view text) { return trim_white_space(text); }

}  // namespace

// The result is a view into the caller's storage, so it lives only as long as that text does.
std::string_view trim_white_space(std::string_view text) {
    std::size_t length = 0;
    while (!text.empty() && white_space_at(text, 0, length)) text.remove_prefix(length);
    // From the end: step back over continuation bytes to a sequence start.
    while (!text.empty()) {
        std::size_t start = text.size() - 1;
        while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80 && text.size() - start < 3) --start;
        // The sequence must end exactly at the end of the text. For a space followed by a stray
        // 0x80, the step back lands on the space with length 1, one byte short of the end, so
        // trimming stops.
        if (!white_space_at(text, start, length) || start + length != text.size()) break;
        text.remove_suffix(length);
    }
    return text;
}

std::string_view combine_label(Sp3MergeCombine value) {
    switch (value) {
        case Sp3MergeCombine::Mean: return "mean";
        case Sp3MergeCombine::Median: return "median";
        case Sp3MergeCombine::Precedence: return "precedence";
    }
    return "";
}

std::string_view precedence_scope_label(Sp3MergePrecedenceScope value) {
    return value == Sp3MergePrecedenceScope::Cell ? "cell" : "satellite_arc";
}

std::string_view provenance_mode_label(Sp3ProvenanceMode value) {
    return value == Sp3ProvenanceMode::Summary ? "summary" : "full";
}

Sp3FrameLabelSet::Sp3FrameLabelSet(const std::vector<std::string>& labels) {
    // Trimming before insertion lets the set merge labels that differ only in outer white space:
    // "A" and " A " become one entry. A blank label is kept as an empty string for validation to
    // refuse.
    for (const std::string& label : labels) labels_.insert(std::string(trimmed(label)));
}

// The comparison with zero comes first because signbit is set for minus zero. NaN fails both
// halves.
bool tolerance_acceptable(double value) { return value == 0.0 || (std::isfinite(value) && !std::signbit(value)); }

std::expected<void, error::Error> validate_merge_options(const MergeOptions& o) {
    auto tolerance = [](MergeToleranceField field, double value) -> std::expected<void, error::Error> {
        if (tolerance_acceptable(value)) return {};
        return std::unexpected(error::Error(error::Sp3MergeTolerance{MergeToleranceError{field, value}}));
    };
    if (auto ok = tolerance(MergeToleranceField::Position, o.position_tolerance_m); !ok) return ok;
    if (auto ok = tolerance(MergeToleranceField::Clock, o.clock_tolerance_s); !ok) return ok;
    if (o.min_agree < 1) {
        return std::unexpected(error::Error::invalid_input("merge minimum agreement must be at least one"));
    }
    if (o.clock_min_common < 1) {
        return std::unexpected(
            error::Error::invalid_input("merge minimum common clock satellites must be at least one"));
    }
    if (o.outlier_reject) {
        if (auto ok = tolerance(MergeToleranceField::OutlierPosition, o.outlier_reject->position_tolerance_m); !ok) {
            return ok;
        }
        if (auto ok = tolerance(MergeToleranceField::OutlierClock, o.outlier_reject->clock_tolerance_s); !ok) return ok;
    }
    // An absent filter passes, whereas a present but empty one is refused.
    if (o.systems && o.systems->empty()) {
        return std::unexpected(error::Error::invalid_input("merge systems filter must not be empty"));
    }
    for (const Sp3FrameLabelSet& set : o.frame_reconciliation.asserted_frame_label_sets) {
        // Sizes are counted after deduplication, so {"A", " A "} has one label and fails, and {"",
        // "A"} has two but fails on the empty one.
        bool ok = set.labels().size() >= 2;
        for (const std::string& label : set.labels()) ok = ok && !trimmed(label).empty();
        if (!ok) {
            return std::unexpected(
                error::Error::invalid_input("merge asserted frame label sets require at least two non-empty labels"));
        }
    }
    if (o.target_epoch_interval_s) {
        // Only the success of the conversion matters here; the tick count is dropped.
        if (auto ticks = target_epoch_interval_ticks(*o.target_epoch_interval_s); !ticks) {
            return std::unexpected(error::Error(error::Sp3EpochInterval{ticks.error()}));
        }
    }
    if (o.verify_continuity) {
        if (auto ok = o.verify_continuity->validate(); !ok) {
            return std::unexpected(error::Error(error::ContinuityOptions{ok.error()}));
        }
    }
    return {};
}

std::expected<grid::Tick, Sp3EpochIntervalError> target_epoch_interval_ticks(double value_s) {
    return grid::checked_merge_epoch_interval_ticks("target_epoch_interval_s", value_s);
}

}  // namespace veldrian_core::sp3::combine
