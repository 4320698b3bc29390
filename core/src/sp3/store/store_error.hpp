// The one error of the precise-interpolant store, shared by its writer and
// its reader: each variant names what is wrong and carries the values its
// message shows.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "id/id.hpp"

namespace veldrian_core::sp3::store {

using id::GnssSatelliteId;

namespace store_error {

// display() prints path and message but not os_errno; a caller that needs the number reads it
// through get_if.
struct Io {
    std::string path;
    std::string message;
    int os_errno = 0;  // the system's error number of the failed open or map
    friend bool operator==(const Io&, const Io&) = default;
};
// display() puts "precise interpolant store parse error: " in front, so message needs to hold just
// the detail.
struct Parse {
    std::string message;
    friend bool operator==(const Parse&, const Parse&) = default;
};
struct MissingMagic {
    std::array<std::uint8_t, 8> found{};
    friend bool operator==(const MissingMagic&, const MissingMagic&) = default;
};
struct TooShort {
    std::uint64_t byte_count = 0;
    friend bool operator==(const TooShort&, const TooShort&) = default;
};
// Carries the same two counts as TrailingBytes, and neither type compares them, so whoever builds
// the error picks the right one: 80 bytes present of 100 declared belong here, 120 present belong
// in TrailingBytes.
struct Truncated {
    std::uint64_t declared = 0;
    std::uint64_t present = 0;
    friend bool operator==(const Truncated&, const Truncated&) = default;
};
struct TrailingBytes {
    std::uint64_t declared = 0;
    std::uint64_t present = 0;
    friend bool operator==(const TrailingBytes&, const TrailingBytes&) = default;
};
// An empty satellite is left out of the message. region is printed as given, followed by " at byte
// ", so it must read as a noun.
struct OutOfBounds {
    std::optional<GnssSatelliteId> satellite;
    std::string region;
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
    std::uint64_t present = 0;
    friend bool operator==(const OutOfBounds&, const OutOfBounds&) = default;
};
struct UnsupportedVersion {
    std::uint16_t version = 0;
    friend bool operator==(const UnsupportedVersion&, const UnsupportedVersion&) = default;
};
struct UnsupportedTimeScaleTag {
    std::uint8_t tag = 0;
    friend bool operator==(const UnsupportedTimeScaleTag&, const UnsupportedTimeScaleTag&) = default;
};
struct UnsupportedSystemTag {
    std::uint8_t tag = 0;
    friend bool operator==(const UnsupportedSystemTag&, const UnsupportedSystemTag&) = default;
};
struct DuplicateSatellite {
    GnssSatelliteId satellite{};
    friend bool operator==(const DuplicateSatellite&, const DuplicateSatellite&) = default;
};
struct ChecksumMismatch {
    std::uint64_t expected = 0;  // the header's field
    std::uint64_t found = 0;     // computed
    friend bool operator==(const ChecksumMismatch&, const ChecksumMismatch&) = default;
};
struct SatelliteChecksumMismatch {
    GnssSatelliteId satellite{};
    std::uint64_t expected = 0;  // the index entry's field
    std::uint64_t found = 0;
    friend bool operator==(const SatelliteChecksumMismatch&, const SatelliteChecksumMismatch&) = default;
};
// Sets a caller's claim against the header's field; unlike found in ChecksumMismatch, neither
// value is computed from the store's bytes.
struct AttestedChecksumMismatch {
    std::uint64_t claimed = 0;
    std::uint64_t header = 0;
    friend bool operator==(const AttestedChecksumMismatch&, const AttestedChecksumMismatch&) = default;
};

}  // namespace store_error

// Holds one of the variants above. There is no default constructor, so an error cannot be made
// without a cause. A new variant must join this list and needs its own operator== and a lambda in
// display().
class PreciseInterpolantStoreError {
public:
    using Variant = std::variant<store_error::Io, store_error::Parse, store_error::MissingMagic,
                                 store_error::TooShort, store_error::Truncated, store_error::TrailingBytes,
                                 store_error::OutOfBounds, store_error::UnsupportedVersion,
                                 store_error::UnsupportedTimeScaleTag, store_error::UnsupportedSystemTag,
                                 store_error::DuplicateSatellite, store_error::ChecksumMismatch,
                                 store_error::SatelliteChecksumMismatch, store_error::AttestedChecksumMismatch>;

    // Implicit, so a function returning this class can return a bare variant struct, as parse()
    // does. The constraint rejects types the variant cannot be built from, at overload resolution
    // and not inside the body.
    template <class V>
        requires std::is_constructible_v<Variant, V&&>
    PreciseInterpolantStoreError(V&& v) : v_(std::forward<V>(v)) {}  // NOLINT: implicit from a variant

    static PreciseInterpolantStoreError parse(std::string message) { return store_error::Parse{std::move(message)}; }

    const Variant& variant() const noexcept { return v_; }
    // T must be one of the listed types, or the call does not compile.
    template <class T>
    bool is() const noexcept {
        return std::holds_alternative<T>(v_);
    }
    // Gives nullptr when another variant is held. The pointer reaches into this object, so it must
    // not be used after the error is destroyed or assigned to.
    template <class T>
    const T* get_if() const noexcept {
        return std::get_if<T>(&v_);
    }

    std::string display() const;

    // Compares the held type first and then its fields, so Truncated{100, 80} and
    // TrailingBytes{100, 80} differ. Message texts and os_errno count too.
    friend bool operator==(const PreciseInterpolantStoreError&, const PreciseInterpolantStoreError&) = default;

private:
    Variant v_;
};

// "0x" and lower-case hexadecimal digits, no zero padding.
std::string checksum_hex(std::uint64_t value);

}  // namespace veldrian_core::sp3::store
