// The byte-level rules of the precise-interpolant store that its writer and
// reader share: fixed sizes, the 4096-byte payload alignment, little-endian
// fields, the time-scale and accuracy tags, the checksum and the texts of
// the refusals both sides give for the same fault.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "astro/time/time_scale.hpp"
#include "error/text_forms.hpp"
#include "hash/fnv1a.hpp"
#include "id/id.hpp"
#include "interrupt/interrupt.hpp"
#include "sp3/model.hpp"

namespace veldrian_core::sp3::store::format {

// Fixes where the fields of a store lie and how their bytes turn into values. A store opens with a
// 64-byte header, goes on with one 96-byte index entry per satellite, and then holds the
// satellites' payloads, each starting on a 4096-byte boundary with zeros in the gaps. The offset
// constants feed the little-endian accessors, which do no bounds check, so callers must check
// lengths first. FNV-1a sums cover each payload and the whole store; the payload sums lie in the
// index, inside the bytes of the store sum, so they must be in place before that one is taken.
inline constexpr std::array<std::uint8_t, 8> kMagic = {'P', 'E', 'M', 'A', 'P', '0', '0', '1'};
// The reader also takes version 1, whose payloads lack the accuracy arrays that version 2 puts
// between the position arrays and the clock nodes.
inline constexpr std::uint16_t kWriterVersion = 2;
inline constexpr std::size_t kHeaderBytes = 64;
inline constexpr std::size_t kIndexOffset = 64;
inline constexpr std::size_t kEntryBytes = 96;
// A tag byte, seven zero bytes, then the value as a double. The record sizes here are multiples of
// 8, so double arrays that follow such records stay 8-byte aligned and can be read in place.
inline constexpr std::size_t kAccuracyBytes = 16;
// Epoch and value as doubles, one event byte and seven zero bytes: 8 + 8 + 1 + 7 = 24.
inline constexpr std::size_t kClockNodeBytes = 24;
inline constexpr std::size_t kClockArcBytes = 64;
inline constexpr std::size_t kPayloadAlignment = 4096;
inline constexpr std::size_t kChecksumOffset = 40;
inline constexpr std::size_t kChecksumWidth = 8;
// A gap factor field of all zero bits stands for the default. The reader's Parsed starts from its
// own literal 1.5, so the two must change together.
inline constexpr double kDefaultGapFactor = 1.5;

// Header field offsets.
inline constexpr std::size_t kVersionAt = 8;
inline constexpr std::size_t kTimeScaleAt = 10;
inline constexpr std::size_t kReservedByteAt = 11;
inline constexpr std::size_t kCountAt = 12;
inline constexpr std::size_t kIndexOffsetAt = 16;
inline constexpr std::size_t kDataOffsetAt = 24;
inline constexpr std::size_t kTotalLengthAt = 32;
inline constexpr std::size_t kGapFactorAt = 48;
inline constexpr std::size_t kReservedTailAt = 56;

// Index entry field offsets.
namespace entry {
inline constexpr std::size_t kLetter = 0;
inline constexpr std::size_t kPrn = 1;
// Bytes 2 and 3 of an entry, between the PRN and this count, are reserved and must be zero.
inline constexpr std::size_t kPositionCount = 4;
inline constexpr std::size_t kClockNodeCount = 8;
inline constexpr std::size_t kClockArcCount = 12;
inline constexpr std::size_t kPositionX = 16;
inline constexpr std::size_t kPositionKx = 24;
inline constexpr std::size_t kPositionKy = 32;
inline constexpr std::size_t kPositionKz = 40;
inline constexpr std::size_t kClockNodes = 48;
inline constexpr std::size_t kClockArcIndex = 56;
inline constexpr std::size_t kPayloadOffset = 64;
inline constexpr std::size_t kPayloadLength = 72;
inline constexpr std::size_t kPayloadChecksum = 80;
inline constexpr std::size_t kReservedTail = 88;
}  // namespace entry

// Clock arc record field offsets.
namespace arc {
inline constexpr std::size_t kNodeCount = 0;
inline constexpr std::size_t kCoefficientCount = 4;
inline constexpr std::size_t kX = 8;
// The offsets of the four coefficient arrays follow one another, 8 bytes each: c0 at 16, c1 at 24,
// c2 at 32 and c3 at 40, which leaves bytes 48 to 63 reserved.
inline constexpr std::size_t kC0 = 16;
inline constexpr std::size_t kReserved = 48;
}  // namespace arc

inline constexpr std::array<std::string_view, 4> kArcCoefficientNames = {"clock arc c0", "clock arc c1",
                                                                         "clock arc c2", "clock arc c3"};

// The next multiple of 4096 at or above `offset`; none when that overflows.
inline std::optional<std::size_t> align_up(std::size_t offset) {
    // The mask works because the alignment is a power of two. For 4097 the base is 4096 and the
    // result 8192, while 8192 itself comes back unchanged.
    const std::size_t mask = kPayloadAlignment - 1;
    if ((offset & mask) == 0) return offset;
    const std::size_t base = offset & ~mask;
    if (base > SIZE_MAX - kPayloadAlignment) return std::nullopt;
    return base + kPayloadAlignment;
}

// Takes the highest byte first, so that each shift makes room for the next lower one: the hex
// bytes 34 12 give 0x1234. The width must be at most 8 and at + width must lie inside the span.
inline std::uint64_t read_le(std::span<const std::uint8_t> bytes, std::size_t at, std::size_t width) {
    std::uint64_t v = 0;
    for (std::size_t i = width; i-- > 0;) v = (v << 8) | bytes[at + i];
    return v;
}
inline std::uint16_t read_u16(std::span<const std::uint8_t> b, std::size_t at) {
    return static_cast<std::uint16_t>(read_le(b, at, 2));
}
inline std::uint32_t read_u32(std::span<const std::uint8_t> b, std::size_t at) {
    return static_cast<std::uint32_t>(read_le(b, at, 4));
}
inline std::uint64_t read_u64(std::span<const std::uint8_t> b, std::size_t at) { return read_le(b, at, 8); }
// Keeps the bit pattern, so NaN and infinity come through as stored and the reader has to test for
// them.
inline double read_f64(std::span<const std::uint8_t> b, std::size_t at) {
    return std::bit_cast<double>(read_u64(b, at));
}

// The mirror of read_le: 0x1234 with width 2 writes 34, then 12. Bits above the width are dropped
// without notice, so the value must fit.
inline void write_le(std::span<std::uint8_t> bytes, std::size_t at, std::uint64_t v, std::size_t width) {
    for (std::size_t i = 0; i < width; ++i) bytes[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
inline void write_u16(std::span<std::uint8_t> b, std::size_t at, std::uint16_t v) { write_le(b, at, v, 2); }
inline void write_u32(std::span<std::uint8_t> b, std::size_t at, std::uint32_t v) { write_le(b, at, v, 4); }
inline void write_u64(std::span<std::uint8_t> b, std::size_t at, std::uint64_t v) { write_le(b, at, v, 8); }
inline void write_f64(std::span<std::uint8_t> b, std::size_t at, double v) {
    write_le(b, at, std::bit_cast<std::uint64_t>(v), 8);
}

inline bool zero_filled(std::span<const std::uint8_t> bytes) {
    for (const std::uint8_t b : bytes) {
        if (b != 0) return false;
    }
    return true;
}

// A store of months of orbits is hundreds of megabytes, a second or more to
// hash: the caller's interrupt check runs between slices of a few
// milliseconds each.
inline constexpr std::size_t kHashBytesPerPoll = std::size_t{1} << 22;

// FNV-1a takes its input byte by byte, so the slicing does not alter the digest. 10 MiB goes in as
// slices of 4, 4 and 2 MiB with a poll before each; an empty span neither polls nor hashes.
inline void update_polled(hash::Fnv1a64& h, std::span<const std::uint8_t> bytes) {
    for (std::size_t at = 0; at < bytes.size(); at += kHashBytesPerPoll) {
        interrupt::poll();
        h.update(bytes.subspan(at, std::min(kHashBytesPerPoll, bytes.size() - at)));
    }
}

// FNV-1a 64 of one satellite's payload.
inline std::uint64_t payload_checksum(std::span<const std::uint8_t> payload) {
    hash::Fnv1a64 h;
    update_polled(h, payload);
    return h.digest();
}

// FNV-1a 64 over the whole store with the checksum field taken as zero.
inline std::uint64_t store_checksum(std::span<const std::uint8_t> bytes) {
    hash::Fnv1a64 h;
    // The length tests keep the spans in range on short input: 44 bytes give a head of 40, then 4
    // zeros and no tail. Zeros are hashed rather than the field skipped, so the sum is the same
    // before and after it is written into the store.
    const std::size_t head = std::min(bytes.size(), kChecksumOffset);
    update_polled(h, bytes.first(head));
    if (bytes.size() > kChecksumOffset) {
        const std::size_t zeros = std::min(kChecksumWidth, bytes.size() - kChecksumOffset);
        h.update_zeros(zeros);
        if (bytes.size() > kChecksumOffset + kChecksumWidth) {
            update_polled(h, bytes.subspan(kChecksumOffset + kChecksumWidth));
        }
    }
    return h.digest();
}

// Shifts the enumerator by one, so that a zero byte is not a valid tag. The stored number follows
// the enumeration order, and reordering TimeScale would change what existing stores mean.
inline std::uint8_t time_scale_tag(astro::time::TimeScale scale) { return static_cast<std::uint8_t>(scale) + 1; }
inline std::optional<astro::time::TimeScale> time_scale_of_tag(std::uint8_t tag) {
    // The cast back does no check of its own, so the range test comes first: tag 1 gives the
    // enumerator with value 0, tag 11 the one with value 10.
    if (tag < 1 || tag > 11) return std::nullopt;
    return static_cast<astro::time::TimeScale>(tag - 1);
}

// Store tags put unknown first (0) and known second (1); the rest follow
// the enumeration.
inline std::uint8_t accuracy_tag(const Sp3AccuracyValue& v) {
    switch (v.kind()) {
        case Sp3AccuracyValue::Kind::Unknown: return 0;
        case Sp3AccuracyValue::Kind::Known: return 1;
        case Sp3AccuracyValue::Kind::TooLarge: return 2;
        case Sp3AccuracyValue::Kind::InvalidBase: return 3;
        case Sp3AccuracyValue::Kind::Overflow: return 4;
    }
    return 0;
}
// A kind without a number is stored as 0.0, the value decode_accuracy demands beside every tag but
// 1.
inline double accuracy_stored_value(const Sp3AccuracyValue& v) { return v.value().value_or(0.0); }

// The value a tag/value pair decodes to; none when the pair is not one the
// format allows (a known value must be finite and not negative, every other
// tag carries exactly zero).
inline std::optional<Sp3AccuracyValue> decode_accuracy(std::uint8_t tag, double value) {
    if (tag == 1) {
        if (!std::isfinite(value) || value < 0.0) return std::nullopt;
        return Sp3AccuracyValue::known(value);
    }
    // NaN compares unequal to zero, so it is refused here too. A tag above 4 falls to the default
    // branch even when its value is zero.
    if (value != 0.0) return std::nullopt;
    switch (tag) {
        case 0: return Sp3AccuracyValue::unknown();
        case 2: return Sp3AccuracyValue::too_large();
        case 3: return Sp3AccuracyValue::invalid_base();
        case 4: return Sp3AccuracyValue::overflow();
        default: return std::nullopt;
    }
}

// ----------------------------------------------------- refusal texts

inline std::string invalid_position_count(id::GnssSatelliteId s, std::uint64_t n) {
    return "satellite " + s.token() + " has invalid position node count " + std::to_string(n);
}
inline std::string value_not_finite(id::GnssSatelliteId s, std::string_view array, std::size_t index) {
    return "satellite " + s.token() + " " + std::string(array) + " value " + std::to_string(index) +
           " is not finite";
}
inline std::string not_strictly_increasing(id::GnssSatelliteId s, std::string_view array) {
    return "satellite " + s.token() + " " + std::string(array) + " values are not strictly increasing";
}
inline std::string invalid_accuracy(id::GnssSatelliteId s, std::string_view array, std::size_t index,
                                    std::uint8_t tag, double value) {
    return "satellite " + s.token() + " " + std::string(array) + " entry " + std::to_string(index) +
           " has invalid tag/value " + std::to_string(tag) + "/" + error::display_f64(value);
}
inline std::string clock_node_not_finite(id::GnssSatelliteId s, std::size_t j) {
    return "satellite " + s.token() + " clock node " + std::to_string(j) + " is not finite";
}
inline std::string clock_node_event(id::GnssSatelliteId s, std::size_t j, std::uint8_t tag) {
    return "satellite " + s.token() + " clock node " + std::to_string(j) + " has invalid event tag " +
           std::to_string(tag);
}
inline std::string clock_nodes_not_increasing(id::GnssSatelliteId s) {
    return "satellite " + s.token() + " clock nodes are not strictly increasing";
}
inline std::string clock_arc_empty(id::GnssSatelliteId s, std::size_t j) {
    return "satellite " + s.token() + " clock arc " + std::to_string(j) + " is empty";
}
inline std::string gap_factor_refused(double factor) {
    return "header gap threshold factor " + error::display_f64(factor) + " must be finite and greater than 1.0";
}
// Equal neighbours are refused with this text as well, since the order must be strict.
inline constexpr std::string_view kNotSorted = "satellite index records are not strictly sorted";

}  // namespace veldrian_core::sp3::store::format
