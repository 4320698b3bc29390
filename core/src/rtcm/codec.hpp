// The contract every RTCM 3 message reader and writer follows: a reader
// reads the body from its first bit and lets the decode context judge the
// bits left over; a writer writes the fields, then the kept trailing bits.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "error/error.hpp"
#include "rtcm/bits.hpp"
#include "rtcm/decode_error.hpp"
#include "rtcm/departure.hpp"

namespace veldrian_core::rtcm {

// Bits a message carried after its last field, one per bit, first bit first.
using TrailingBits = std::vector<bool>;

// The policy and the departures collected while one message is decoded.
struct DecodeContext {
    RtcmPolicy policy = RtcmPolicy::Strict;
    std::vector<RtcmDeparture> departures;

    // LENIENT records the departure; STRICT fails with it.
    std::expected<void, DecodeError> depart(RtcmDeparture departure);
    // The bits after the reader's position: nothing for at most 7 zero bits
    // (the byte alignment), otherwise a TrailingBits departure whose bits
    // the message keeps.
    std::expected<TrailingBits, DecodeError> finish(bits::BitReader& reader, std::uint16_t message_number);
};

// A written body and the departures written into it (LENIENT only).
struct EncodedBody {
    std::vector<std::uint8_t> body;
    std::vector<RtcmDeparture> departures;
};

// Appends a message's kept trailing bits after its last field. Bits that
// would read back as the byte alignment are refused (TrailingZeroBits);
// otherwise LENIENT writes them and reports the departure a reader will
// see, STRICT refuses that departure.
std::expected<std::vector<RtcmDeparture>, error::Error> write_trailing(bits::FieldWriter& writer,
                                                                       const TrailingBits& bits, bool lenient);

// A failed bit read as a reader's failure.
DecodeError read_failure(const bits::ReadError& error);

// Reads fields one after another and keeps the first failure, so a reader
// states its layout once and checks at the end. Reads after a failure give 0
// and move nothing.
class FieldReader {
public:
    explicit FieldReader(bits::BitReader& reader) noexcept : reader_(reader) {}

    [[gnu::always_inline]] std::uint64_t u(unsigned width) noexcept {
        if (failure_) return 0;
        auto v = reader_.u(width);
        if (!v) {
            failure_ = v.error();
            return 0;
        }
        return *v;
    }
    [[gnu::always_inline]] std::int64_t i(unsigned width) noexcept {
        if (failure_) return 0;
        auto v = reader_.i(width);
        if (!v) {
            failure_ = v.error();
            return 0;
        }
        return *v;
    }
    [[gnu::always_inline]] bool flag() noexcept { return u(1) != 0; }

    bool failed() const noexcept { return failure_.has_value(); }
    DecodeError failure() const { return read_failure(*failure_); }

private:
    bits::BitReader& reader_;
    std::optional<bits::ReadError> failure_;
};

// A body shorter than its 12-bit message number: out of input needing 12
// bits with what the body holds.
DecodeError short_body(std::size_t body_bytes);

}  // namespace veldrian_core::rtcm
