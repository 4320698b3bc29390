/*
 * Turns an SBAS encoding failure into text in three forms: a fixed snake_case kind, a sentence for
 * people, and a struct-style dump that names the members. The kind is looked up by the position of
 * the active alternative in the variant, while the two longer forms visit the variant and pick a
 * branch by its type at compile time. A new alternative therefore needs an entry in the name table
 * and a branch in both visitors. The error itself is only read.
 */
#include "sbas/encode_error.hpp"

#include <array>
#include <cstdio>
#include <type_traits>

#include "error/text_forms.hpp"

namespace veldrian_core::sbas {
namespace {

using namespace sbas_encode_error;
using std::to_string;

// Subscripted by the variant's index(), so the entries must stand in the order of the alternatives
// of SbasEncodeError::Variant: RawPayload is the fourth, index 3, and gets "sbas_raw_payload".
// Swapping two lines here would compile and misname both kinds.
constexpr std::array<std::string_view, 9> kKinds = {
    "sbas_field_out_of_range",
    "sbas_unrecognized_preamble",
    "sbas_message_type",
    "sbas_raw_payload",
    "sbas_reserved_layout",
    "sbas_long_term_record_count",
    "sbas_long_term_field_not_carried",
    "sbas_long_term_missing_time_of_day",
    "sbas_pad_bits",
};

// Writes a list such as {8, 16} as "[8, 16]" and an empty one as "[]". The separator goes before
// each element but the first, so none trails.
std::string widths(const std::vector<std::uint8_t>& list) {
    std::string out = "[";
    for (std::size_t i = 0; i < list.size(); ++i) {
        out += (i ? ", " : "") + to_string(list[i]);
    }
    return out + "]";
}

// to_string promotes the byte to int, so type 25 prints as the digits 25 and not as a character.
std::string head(std::uint8_t message_type) { return "SBAS message type " + to_string(message_type); }

}  // namespace

// Relies on kKinds having one entry for each alternative; index 8, PadBits, is the last.
std::string_view SbasEncodeError::kind_name() const { return kKinds[value.index()]; }

std::string SbasEncodeError::display() const {
    return std::visit(
        [](const auto& e) -> std::string {
            using T = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<T, FieldOutOfRange>) {
                std::string name = e.field;
                // Tests that an index is present, not that it is nonzero, so the first element of
                // an array field still shows as "[0]". With type 2, field "prc", index 3, value
                // 5000 and 12 signed bits the sentence reads "SBAS message type 2 prc[3] value
                // 5000 does not fit 12 signed bits".
                if (e.index) {
                    name += "[" + to_string(*e.index) + "]";
                }
                return head(e.message_type) + " " + name + " value " + error::i128_text(e.value) +
                       " does not fit " + to_string(e.width) + (e.is_signed ? " signed" : " unsigned") + " bits";
            } else if constexpr (std::is_same_v<T, UnrecognizedPreamble>) {
                // Two hexadecimal digits and the terminator take three bytes, so a one-byte
                // preamble cannot be cut short here.
                char buf[8];
                std::snprintf(buf, sizeof buf, "%02X", static_cast<unsigned>(e.preamble));
                return std::string("SBAS preamble 0x") + buf + " is not 0x53, 0x9A or 0xC6";
            } else if constexpr (std::is_same_v<T, MessageType>) {
                return head(e.message_type) + ": " + e.reason;
            } else if constexpr (std::is_same_v<T, RawPayload>) {
                // Tested before the length, so when the flag is set the byte count goes
                // unmentioned. 27 bytes are 216 bits, four more than the data field, and a payload
                // of the right length can still set those.
                if (e.bits_past_payload) {
                    return head(e.message_type) + " raw payload sets bits past the 212-bit data field";
                }
                return head(e.message_type) + " raw payload holds " + to_string(e.bytes) +
                       " bytes, not the 27 bytes of a 212-bit data field";
            } else if constexpr (std::is_same_v<T, ReservedLayout>) {
                // The found widths come first here; debug() prints the expected ones first.
                return head(e.message_type) + " " + e.part + " reserved segment widths " + widths(e.found) +
                       " differ from the layout " + widths(e.expected);
            } else if constexpr (std::is_same_v<T, LongTermRecordCount>) {
                return head(e.message_type) + " long-term half " + to_string(e.half) + " with velocity code " +
                       to_string(e.velocity_code) + " holds " + to_string(e.found) + " records, not " +
                       to_string(e.expected);
            } else if constexpr (std::is_same_v<T, LongTermFieldNotCarried>) {
                return head(e.message_type) + " long-term half " + to_string(e.half) + " record " +
                       to_string(e.record) + " holds " + e.field +
                       ", which a half without the velocity code does not carry";
            } else if constexpr (std::is_same_v<T, LongTermMissingTimeOfDay>) {
                return head(e.message_type) + " long-term half " + to_string(e.half) +
                       " has the velocity code set but no time of day";
            } else {
                // Stops the build when an alternative is added without a branch above, instead of
                // letting it be reported as pad bits.
                static_assert(std::is_same_v<T, PadBits>);
                return "SBAS pad bits value " + to_string(e.value) + " does not fit six bits";
            }
        },
        value);
}

// Keeps the members in declaration order and prints numbers raw, where display() words them; the
// preamble, for one, is decimal here and hexadecimal there.
std::string SbasEncodeError::debug() const {
    using error::debug_str;
    return std::visit(
        [](const auto& e) -> std::string {
            using T = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<T, FieldOutOfRange>) {
                // An optional index shows as "Some(3)" or "None", and is_signed appears under the
                // label "signed".
                return "FieldOutOfRange { message_type: " + to_string(e.message_type) + ", field: " +
                       debug_str(e.field) + ", index: " + (e.index ? "Some(" + to_string(*e.index) + ")" : "None") +
                       ", value: " + error::i128_text(e.value) + ", width: " + to_string(e.width) +
                       ", signed: " + (e.is_signed ? "true" : "false") + " }";
            } else if constexpr (std::is_same_v<T, UnrecognizedPreamble>) {
                return "UnrecognizedPreamble { preamble: " + to_string(e.preamble) + " }";
            } else if constexpr (std::is_same_v<T, MessageType>) {
                return "MessageType { message_type: " + to_string(e.message_type) + ", reason: " +
                       debug_str(e.reason) + " }";
            } else if constexpr (std::is_same_v<T, RawPayload>) {
                return "RawPayload { message_type: " + to_string(e.message_type) + ", bytes: " +
                       to_string(e.bytes) + ", bits_past_payload: " + (e.bits_past_payload ? "true" : "false") +
                       " }";
            } else if constexpr (std::is_same_v<T, ReservedLayout>) {
                return "ReservedLayout { message_type: " + to_string(e.message_type) + ", part: " +
                       debug_str(e.part) + ", expected: " + widths(e.expected) + ", found: " + widths(e.found) +
                       " }";
            } else if constexpr (std::is_same_v<T, LongTermRecordCount>) {
                return "LongTermRecordCount { message_type: " + to_string(e.message_type) + ", half: " +
                       to_string(e.half) + ", velocity_code: " + to_string(e.velocity_code) + ", expected: " +
                       to_string(e.expected) + ", found: " + to_string(e.found) + " }";
            } else if constexpr (std::is_same_v<T, LongTermFieldNotCarried>) {
                return "LongTermFieldNotCarried { message_type: " + to_string(e.message_type) + ", half: " +
                       to_string(e.half) + ", record: " + to_string(e.record) + ", field: " + debug_str(e.field) +
                       " }";
            } else if constexpr (std::is_same_v<T, LongTermMissingTimeOfDay>) {
                return "LongTermMissingTimeOfDay { message_type: " + to_string(e.message_type) + ", half: " +
                       to_string(e.half) + " }";
            } else {
                // Takes whatever the tests above leave over, so a new alternative needs its own
                // branch ahead of this one.
                return "PadBits { value: " + to_string(e.value) + " }";
            }
        },
        value);
}

}  // namespace veldrian_core::sbas
