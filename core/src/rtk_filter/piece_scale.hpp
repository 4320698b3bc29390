// The wavelength (or offset) of a piece of carrier phase. Every piece of
// one satellite's phase on one carrier is on that carrier: a piece the
// caller's table does not name (split off by a slip, "~cs2"; formed anew
// against a later reference's span, "@ref796"; split at a receiver's
// loss-of-lock flag before the filter saw it, "@base#2"; a reference's own,
// which a table of double differences never names) takes the entry of the
// id it came from, else the entry keyed by its satellite, the satellite's
// carrier. A table builds that entry only where the satellite's pieces
// agree: two carriers of one satellite, or the channels of a
// frequency-division constellation, leave it out, and the piece unnamed.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "ambiguity/ambiguity.hpp"

namespace veldrian_core::rtk_filter {

// The marks a derived piece's id carries: "~cs<n>" for a piece split off by
// a slip, "@ref<epoch>" for one formed anew against a later reference.
inline constexpr std::string_view kSplitMark = "~cs";
inline constexpr std::string_view kSpanMark = "@ref";
// The marks of an arc split at a flag of the base's or the rover's phase
// ("<incoming>@<receiver>#<n>", the cycle-slip policy's split).
inline constexpr std::string_view kBaseArcMark = "@base#";
inline constexpr std::string_view kRoverArcMark = "@rover#";

// `id` without every `mark` followed by its digits.
inline std::string without_marks(std::string_view id, std::string_view mark) {
    std::string out(id);
    for (auto at = out.find(mark); at != std::string::npos; at = out.find(mark, at)) {
        auto end = at + mark.size();
        while (end < out.size() && out[end] >= '0' && out[end] <= '9') ++end;
        out.erase(at, end - at);
    }
    return out;
}

// The entry of piece `id` of `satellite`'s phase (no satellite: the id's
// own and its origin's only); none where the table has no such entry.
template <class Value>
const Value* piece_scale(const std::map<ambiguity::AmbiguityId, Value>& table, std::string_view id,
                         std::string_view satellite) {
    const auto find = [&](std::string_view key) -> const Value* {
        const auto it = table.find(ambiguity::AmbiguityId(key));
        return it == table.end() ? nullptr : &it->second;
    };
    if (const Value* own = find(id)) return own;
    const bool split = id.find(kSplitMark) != std::string_view::npos;
    if (split || id.find(kSpanMark) != std::string_view::npos) {
        std::string origin = without_marks(id, kSplitMark);
        if (const Value* found = split ? find(origin) : nullptr) return found;
        origin = without_marks(origin, kSpanMark);
        if (const Value* found = find(origin)) return found;
        // The id before its first split, as the filter names a split piece.
        if (const Value* found = split ? find(id.substr(0, id.find(kSplitMark))) : nullptr) return found;
    }
    // An arc split at a flag is the same phase, on the same carrier, as the
    // id the caller gave before the split. Without it the screen sized a
    // cycle of every such piece as a metre: half a cycle on the SEPT
    // minute's G03, on a piece split at the base's reset, was set aside
    // epoch after epoch as an outlier, never named a slip, and the search
    // took the half-cycle piece for a whole one.
    if (id.find(kBaseArcMark) != std::string_view::npos || id.find(kRoverArcMark) != std::string_view::npos) {
        const std::string origin =
            without_marks(without_marks(without_marks(without_marks(id, kSplitMark), kSpanMark), kBaseArcMark),
                          kRoverArcMark);
        if (const Value* found = find(origin)) return found;
    }
    return satellite.empty() ? nullptr : find(satellite);
}

}  // namespace veldrian_core::rtk_filter
