/*
 * Turns a PreciseInterpolantStoreError into readable text. display() visits the variant the error
 * holds, and the lambda for that type builds the message from the values stored in it, with
 * hex_list for raw bytes and checksum_hex for 64-bit checksums. Nothing here reads a store or
 * checks those values, so a message is only as right as the numbers the error was built with.
 */
#include "sp3/store/store_error.hpp"

#include <cstdio>
#include <string>

namespace veldrian_core::sp3::store {

namespace {

// Used only in the too-short message, which is right only while this equals the header size of the
// store format.
constexpr std::uint64_t kHeaderBytes = 64;

std::string hex_list(const std::array<std::uint8_t, 8>& bytes) {
    std::string out = "[";
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Two hex digits and the terminating zero take three of the four bytes. The padding keeps
        // 0x0a as "0a", so every byte shows two digits.
        char buf[4];
        std::snprintf(buf, sizeof buf, "%02x", static_cast<unsigned>(bytes[i]));
        if (i > 0) out += ", ";
        out += buf;
    }
    out += "]";
    return out;
}

// Merges the call operators of all its lambdas into one overload set; without the using line a
// call would be ambiguous between the bases.
template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};

}  // namespace

std::string checksum_hex(std::uint64_t value) {
    // The longest result is "0x", sixteen digits and the terminating zero, 19 bytes in all.
    char buf[24];
    std::snprintf(buf, sizeof buf, "0x%llx", static_cast<unsigned long long>(value));
    return buf;
}

std::string PreciseInterpolantStoreError::display() const {
    using std::to_string;
    namespace e = store_error;
    // std::visit needs a match for each alternative, so a variant added without a lambda here does
    // not compile. Each lambda must return std::string.
    return std::visit(
        Overloaded{
            [](const e::Io& v) { return v.path + " failed: " + v.message; },
            [](const e::Parse& v) { return "precise interpolant store parse error: " + v.message; },
            [](const e::MissingMagic& v) {
                return "precise interpolant store parse error: missing store magic, found " + hex_list(v.found);
            },
            [](const e::TooShort& v) {
                return "precise interpolant store truncated: " + to_string(v.byte_count) + " bytes, shorter than the " +
                       to_string(kHeaderBytes) + "-byte header";
            },
            [](const e::Truncated& v) {
                return "precise interpolant store truncated: header declares " + to_string(v.declared) +
                       " bytes but " + to_string(v.present) + " are present";
            },
            [](const e::TrailingBytes& v) {
                return "precise interpolant store has trailing bytes: header declares " + to_string(v.declared) +
                       " bytes but " + to_string(v.present) + " are present";
            },
            [](const e::OutOfBounds& v) {
                std::string s = "precise interpolant store ";
                // The trailing space separates the token from the region. With no satellite,
                // region "index", offset 64, length 48 and 100 bytes present give "precise
                // interpolant store index at byte 64 with length 48 extends past the 100 bytes
                // present".
                if (v.satellite) s += "satellite " + v.satellite->token() + " ";
                return s + v.region + " at byte " + to_string(v.offset) + " with length " + to_string(v.length) +
                       " extends past the " + to_string(v.present) + " bytes present";
            },
            [](const e::UnsupportedVersion& v) {
                return "precise interpolant store version " + to_string(v.version) + " is not supported";
            },
            [](const e::UnsupportedTimeScaleTag& v) {
                // The 8-bit tag is promoted to int, so 7 prints as the digit and not as a
                // character code.
                return "precise interpolant store time-scale tag " + to_string(v.tag) + " is not supported";
            },
            [](const e::UnsupportedSystemTag& v) {
                return "precise interpolant store satellite-system tag " + to_string(v.tag) + " is not supported";
            },
            [](const e::DuplicateSatellite& v) { return "duplicate precise interpolant satellite " + v.satellite.token(); },
            [](const e::ChecksumMismatch& v) {
                return "precise interpolant store checksum expected " + checksum_hex(v.expected) + " but found " +
                       checksum_hex(v.found);
            },
            [](const e::SatelliteChecksumMismatch& v) {
                return "precise interpolant satellite " + v.satellite.token() + " checksum expected " +
                       checksum_hex(v.expected) + " but found " + checksum_hex(v.found);
            },
            [](const e::AttestedChecksumMismatch& v) {
                return "attested precise interpolant checksum " + checksum_hex(v.claimed) +
                       " does not match header checksum " + checksum_hex(v.header);
            },
        },
        v_);
}

}  // namespace veldrian_core::sp3::store
