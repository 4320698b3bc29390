/*
 * Turns a codec error into a readable message and a stable label, both chosen by its kind. The
 * message reads only the detail fields that belong to that kind, so the others may stay at their
 * defaults.
 */
#include "fusion/codec_error.hpp"

#include <fmt/format.h>

namespace veldrian_core::fusion::serial {

std::string FusionStateCodecError::display() const {
    switch (kind) {
        case Kind::InvalidMagic: return "fusion state payload has invalid magic";
        case Kind::UnsupportedVersion: return fmt::format("fusion state version {} is not supported", version);
        case Kind::Truncated:
            return fmt::format("fusion state payload truncated at {}, needed {} bytes, got {}", offset, needed, actual);
        // Both checksums print in hexadecimal with a prefix, so 255 appears as 0xff.
        case Kind::Checksum: return fmt::format("fusion state checksum expected {:#x} but found {:#x}", expected, found);
        case Kind::TrailingBytes: return fmt::format("fusion state payload has {} trailing bytes", remaining);
        case Kind::InvalidState: return "invalid fusion state payload: " + text;
        case Kind::Json: return "fusion state JSON error: " + text;
    }
    // Reached only when `kind` holds a value outside the enumerators; the message is then empty.
    return {};
}

std::string_view FusionStateCodecError::kind_label() const {
    switch (kind) {
        case Kind::InvalidMagic: return "invalid_magic";
        case Kind::UnsupportedVersion: return "unsupported_version";
        case Kind::Truncated: return "truncated";
        case Kind::Checksum: return "checksum";
        case Kind::TrailingBytes: return "trailing_bytes";
        case Kind::InvalidState: return "invalid_state";
        case Kind::Json: return "json";
    }
    // As in display(), an unknown kind gives empty text.
    return {};
}

}  // namespace veldrian_core::fusion::serial
