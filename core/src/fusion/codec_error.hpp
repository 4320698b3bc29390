// The error of the fusion state record: reading or writing the versioned,
// checksummed byte form of a whole inertial filter.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace veldrian_core::fusion::serial {

// A flat error record: the kind says which of the detail fields carry meaning, and the rest keep
// their zero or empty defaults. The named constructors start from a default record and set the
// kind with its own details, which keeps that rule; display() and kind_label() then choose their
// text by kind.
struct FusionStateCodecError {
    enum class Kind : std::uint8_t {
        InvalidMagic = 0,
        UnsupportedVersion = 1,
        Truncated = 2,
        Checksum = 3,
        TrailingBytes = 4,
        InvalidState = 5,
        Json = 6,
    };

    // invalid_magic() returns a default record and relies on this initial value, so changing it
    // would change that error.
    Kind kind = Kind::InvalidMagic;
    std::uint16_t version = 0;   // UnsupportedVersion
    std::size_t offset = 0;      // Truncated
    std::size_t needed = 0;      // Truncated
    std::size_t actual = 0;      // Truncated
    std::uint64_t expected = 0;  // Checksum
    std::uint64_t found = 0;     // Checksum
    std::size_t remaining = 0;   // TrailingBytes
    // One string serves two kinds, so read it together with `kind`.
    std::string text;            // InvalidState: the reason; Json: the message

    static FusionStateCodecError invalid_magic() { return FusionStateCodecError{}; }
    static FusionStateCodecError unsupported_version(std::uint16_t version) {
        FusionStateCodecError e;
        e.kind = Kind::UnsupportedVersion;
        e.version = version;
        return e;
    }
    // The three sizes share a type, so the compiler will not catch swapped arguments: the order is
    // offset, needed, actual.
    static FusionStateCodecError truncated(std::size_t offset, std::size_t needed, std::size_t actual) {
        FusionStateCodecError e;
        e.kind = Kind::Truncated;
        e.offset = offset;
        e.needed = needed;
        e.actual = actual;
        return e;
    }
    static FusionStateCodecError checksum(std::uint64_t expected, std::uint64_t found) {
        FusionStateCodecError e;
        e.kind = Kind::Checksum;
        e.expected = expected;
        e.found = found;
        return e;
    }
    static FusionStateCodecError trailing_bytes(std::size_t remaining) {
        FusionStateCodecError e;
        e.kind = Kind::TrailingBytes;
        e.remaining = remaining;
        return e;
    }
    static FusionStateCodecError invalid_state(std::string reason) {
        FusionStateCodecError e;
        e.kind = Kind::InvalidState;
        e.text = std::move(reason);
        return e;
    }
    static FusionStateCodecError json(std::string message) {
        FusionStateCodecError e;
        e.kind = Kind::Json;
        e.text = std::move(message);
        return e;
    }

    std::string display() const;
    // The kind label the Python layer reports ("invalid_magic", ...).
    std::string_view kind_label() const;

    // Compares all fields, including those the kind does not use. Records from the constructors
    // above leave these at their defaults, so two such errors are equal exactly when their kind
    // and details are.
    friend bool operator==(const FusionStateCodecError&, const FusionStateCodecError&) = default;
};

}  // namespace veldrian_core::fusion::serial
