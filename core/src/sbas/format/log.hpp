// SBAS message logs read as text: EMS lines, RTKLIB SBAS message-log lines,
// and the NovAtel "#RAWWAASFRAMEA" and "$FRMA" receiver records that may
// appear among either. A log becomes timestamped raw blocks; the message
// bytes are not decoded here (the codec does that later), so a block whose
// bytes are no valid message is still a block.
//
// The `*_log` readers account for every input line exactly once: as a
// block, as a line read as no record, or as a record line left unread with
// its reason. The `*_lines` readers return the blocks alone and fail where
// the log form would have left a line unread.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "astro/time/model.hpp"
#include "error/error.hpp"
#include "format/diagnostics.hpp"
#include "id/id.hpp"
#include "sbas/message/message.hpp"

namespace veldrian_core::sbas::format {

// Where the message type sits: an L1 message opens with an 8-bit preamble
// (0x53, 0x9A or 0xC6), an L5 (DFMC) message with a 4-bit one, so the same
// bytes give two types. Both are 250 bits with CRC-24Q over the first 226.
enum class SbasMessageLayout : std::uint8_t { L1 = 0, L5 = 1 };
// "l1" or "l5".
std::string_view message_layout_label(SbasMessageLayout layout);

// The six type bits of `bytes` read under `layout`; none for fewer than two
// bytes.
std::optional<std::uint8_t> message_type_in_layout(std::span<const std::uint8_t> bytes, SbasMessageLayout layout);

struct SbasLogBlock {
    std::vector<std::uint8_t> bytes;  // 29 or 32
    SbasWireForm form = SbasWireForm::Framed250;
    // Full GPS week and seconds of week as logged, not normalised; GPST.
    astro::time::model::GnssWeekTow epoch;
    id::GnssSatelliteId satellite_id{id::GnssSystem::Sbas, 20};
    // The type the line's own field states, when it has one.
    std::optional<std::uint8_t> declared_message_type;
    // L5 only where the line's declared type is the one the L5 layout reads
    // and the L1 layout does not.
    SbasMessageLayout layout = SbasMessageLayout::L1;

    // The six-bit type the bytes carry in the block's layout; none for fewer
    // than two bytes.
    std::optional<std::uint8_t> carried_message_type() const { return message_type_in_layout(bytes, layout); }
    friend bool operator==(const SbasLogBlock&, const SbasLogBlock&) = default;
};

enum class SbasSkipReason : std::uint8_t { Blank, Comment, NonRecord };
// "blank", "comment", "non_record".
std::string_view skip_reason_label(SbasSkipReason reason);

struct SbasLineRefusal {
    struct ChecksumMismatch {
        std::optional<std::uint32_t> written;
        std::uint32_t computed = 0;
        friend bool operator==(const ChecksumMismatch&, const ChecksumMismatch&) = default;
    };
    struct AmbiguousWeek {
        std::uint32_t week = 0;
        friend bool operator==(const AmbiguousWeek&, const AmbiguousWeek&) = default;
    };
    std::variant<ChecksumMismatch, AmbiguousWeek> value;

    // "checksum_mismatch" or "ambiguous_week".
    std::string_view kind_label() const;
    // "ChecksumMismatch { written: Some(N), computed: M }", "AmbiguousWeek { week: N }".
    std::string display() const;
    friend bool operator==(const SbasLineRefusal&, const SbasLineRefusal&) = default;
};

struct SbasSkippedLine {
    std::uint64_t line = 0;  // 1-based
    SbasSkipReason reason = SbasSkipReason::Blank;
    friend bool operator==(const SbasSkippedLine&, const SbasSkippedLine&) = default;
};
struct SbasRefusedLine {
    std::uint64_t line = 0;
    SbasLineRefusal refusal;
    friend bool operator==(const SbasRefusedLine&, const SbasRefusedLine&) = default;
};
struct SbasLineDeparture {
    std::uint64_t line = 0;
    SbasDeparture departure;
    friend bool operator==(const SbasLineDeparture&, const SbasLineDeparture&) = default;
};

// A block read as an L5 message, which the codec does not decode.
struct SbasL5Line {
    std::uint64_t line = 0;
    std::uint8_t message_type = 0;
    friend bool operator==(const SbasL5Line&, const SbasL5Line&) = default;
};

struct SbasLog {
    std::vector<SbasLogBlock> blocks;
    std::vector<SbasSkippedLine> skipped;
    std::vector<SbasRefusedLine> refused;
    std::vector<SbasLineDeparture> departures;  // empty unless lenient
    std::vector<SbasL5Line> l5_messages;         // each also in `blocks`
    // What the text intake read past.
    ::veldrian_core::format::Diagnostics diagnostics;
    friend bool operator==(const SbasLog&, const SbasLog&) = default;
};

struct SbasLogOptions {
    SbasPolicy policy = SbasPolicy::Strict;
    // A full GPS week near the log's time: resolves "$FRMA" 10-bit weeks.
    std::optional<std::uint32_t> reference_week;
};

// What the reader of one line gives: a block, a skip, a refusal, or the
// message of the failure that ends the read.
struct SbasLineOutcome {
    struct Failure {
        std::string message;
    };
    std::variant<SbasLogBlock, SbasSkipReason, SbasLineRefusal, Failure> value;
};

using SbasLineReader = SbasLineOutcome (*)(std::string_view line);

SbasLineOutcome parse_ems_line(std::string_view line);
SbasLineOutcome parse_rtklib_line(std::string_view line);

// The driver both families share; the NovAtel records are recognised here
// on any line, before the family's own reader sees it.
std::expected<SbasLog, error::Error> read_log(std::string_view text, const SbasLogOptions& options,
                                              SbasLineReader line_reader);

std::expected<SbasLog, error::Error> parse_ems_log(std::string_view text, const SbasLogOptions& options);
std::expected<SbasLog, error::Error> parse_rtklib_log(std::string_view text, const SbasLogOptions& options);
// Strict, without a reference week; the first refused line is a failure.
std::expected<std::vector<SbasLogBlock>, error::Error> parse_ems_lines(std::string_view text);
std::expected<std::vector<SbasLogBlock>, error::Error> parse_rtklib_lines(std::string_view text);

// The blocks, or "SBAS log line {n} left unread: {refusal}" for the first
// refused line.
std::expected<std::vector<SbasLogBlock>, error::Error> blocks_only(SbasLog log);

// The block decoded by the L1 codec, or why not: an L5 block is refused
// rather than read as an L1 message it is not.
std::expected<SbasBlock::Decoded, error::Error> decode_log_block(const SbasLogBlock& block, SbasPolicy policy);

// ------------------------------------------------------------ field helpers
// Each trims Unicode white space first and accepts nothing after the number.
std::optional<std::uint16_t> parse_u16(std::string_view text);
std::optional<std::uint32_t> parse_u32(std::string_view text);
std::optional<std::int64_t> parse_i64(std::string_view text);
// Decimal text with an optional exponent; "inf", "infinity" and "nan" in any
// case are read (the finiteness checks come later).
std::optional<double> parse_f64(std::string_view text);

// Non-empty after trimming, and only hexadecimal digits and white space.
bool looks_hex(std::string_view text);
// The bytes of a hex block with white space anywhere inside it.
std::expected<std::pair<std::vector<std::uint8_t>, SbasWireForm>, std::string> decode_hex_block(
    std::string_view text);

// The reflected CRC-32 (0xEDB88320) with initial value 0 and no final
// inversion, as the receiver's ASCII records carry it.
std::uint32_t novatel_crc32(std::string_view bytes);

// The week congruent to `written` modulo 1024 nearest to `reference`; a
// distance of exactly 512 goes to the later week.
std::uint32_t resolve_ten_bit_week(std::uint32_t written, std::uint32_t reference);

}  // namespace veldrian_core::sbas::format
