/*
 * Turns a departure into text in four forms: two fixed names looked up by variant position, a
 * readable sentence and a debug dump of the fields. All four read the same variant and change
 * nothing, so they can be called in any order. The two name tables and the two visitor chains have
 * to be extended together when the variant gains an alternative.
 */
#include "rtcm/departure.hpp"

#include <array>
#include <cstdio>
#include <type_traits>

namespace veldrian_core::rtcm {
namespace {

using namespace departure;
using std::to_string;

// Indexed by `value.index()`, so entry i has to name the alternative at position i of
// `RtcmDeparture::Variant`. Index 1, for example, is `TrailingBits` in the variant and in both
// tables. Reordering the variant without the tables would still compile and would mislabel
// departures.
constexpr std::array<std::string_view, 6> kNames = {
    "FrameReservedBits", "TrailingBits", "MsmCellMaskOver64", "OrderExceedsDegree", "SsrRecordsShort", "RecordsShort",
};
constexpr std::array<std::string_view, 6> kKinds = {
    "frame_reserved_bits", "trailing_bits",     "msm_cell_mask_over_64",
    "order_exceeds_degree", "ssr_records_short", "records_short",
};

}  // namespace

std::string_view RtcmDeparture::variant_name() const { return kNames[value.index()]; }
std::string_view RtcmDeparture::kind_name() const { return kKinds[value.index()]; }

std::string RtcmDeparture::display() const {
    return std::visit(
        [](const auto& d) -> std::string {
            using T = std::decay_t<decltype(d)>;
            if constexpr (std::is_same_v<T, FrameReservedBits>) {
                // Eight bytes are enough: an 8-bit value prints as two hex digits, so `0x3f` and
                // its terminator take five.
                char buf[8];
                std::snprintf(buf, sizeof buf, "0x%02x", static_cast<unsigned>(d.reserved));
                return std::string("RTCM frame reserved bits are ") + buf + ", not zero";
            } else if constexpr (std::is_same_v<T, TrailingBits>) {
                // Fewer than eight bits could pass for byte padding, so the sentence adds that
                // they are not all zero; 5 bits get that ending. From eight bits up the length
                // alone is the departure, and the ending is dropped whatever the bits hold.
                return "RTCM " + to_string(d.message_number) + " carries " + to_string(d.bits.size()) +
                       " bits after its last field" + (d.bits.size() < 8 ? ", not all zero" : "");
            } else if constexpr (std::is_same_v<T, MsmCellMaskOver64>) {
                return "RTCM MSM " + to_string(d.message_number) + " cell mask is " + to_string(d.cells) +
                       " bits, over the 64 RTCM allows";
            } else if constexpr (std::is_same_v<T, OrderExceedsDegree>) {
                return "RTCM " + to_string(d.message_number) + " VTEC layer " + to_string(d.layer_index) +
                       " order " + to_string(d.order) + " exceeds degree " + to_string(d.degree);
            } else if constexpr (std::is_same_v<T, SsrRecordsShort>) {
                return "RTCM SSR " + to_string(d.message_number) + " header counts " + to_string(d.declared) +
                       " satellites, and the body holds " + to_string(d.read) + " complete records";
            } else {
                // Reached by `RecordsShort`, the one alternative not tested above. A new
                // alternative needs its own test before this branch.
                return "RTCM " + to_string(d.message_number) + " header counts " + to_string(d.declared) +
                       " records, and the body holds " + to_string(d.read) + " complete records";
            }
        },
        value);
}

std::string RtcmDeparture::debug() const {
    return std::string(variant_name()) +
           std::visit(
               [](const auto& d) -> std::string {
                   using T = std::decay_t<decltype(d)>;
                   if constexpr (std::is_same_v<T, FrameReservedBits>) {
                       return " { reserved: " + to_string(d.reserved) + " }";
                   } else if constexpr (std::is_same_v<T, TrailingBits>) {
                       std::string bits;
                       // The separator goes before every element but the first, so bits 1, 0 print
                       // as `[true, false]` and an empty vector prints as `[]`.
                       for (std::size_t i = 0; i < d.bits.size(); ++i) {
                           bits += (i ? ", " : "") + std::string(d.bits[i] ? "true" : "false");
                       }
                       return " { message_number: " + to_string(d.message_number) + ", bits: [" + bits + "] }";
                   } else if constexpr (std::is_same_v<T, MsmCellMaskOver64>) {
                       return " { message_number: " + to_string(d.message_number) + ", cells: " + to_string(d.cells) +
                              " }";
                   } else if constexpr (std::is_same_v<T, OrderExceedsDegree>) {
                       return " { message_number: " + to_string(d.message_number) + ", layer_index: " +
                              to_string(d.layer_index) + ", degree: " + to_string(d.degree) +
                              ", order: " + to_string(d.order) + " }";
                   } else {
                       return " { message_number: " + to_string(d.message_number) + ", declared: " +
                              to_string(d.declared) + ", read: " + to_string(d.read) + " }";
                   }
               },
               value);
}

}  // namespace veldrian_core::rtcm
