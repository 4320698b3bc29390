// The one error type of everything SPK: reading a kernel's container,
// evaluating its segments and resolving states through chains of segments.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

namespace veldrian_core::astro::spk {

// `context` and `field` texts are fixed phrases naming where the fault
// arose; they point at static storage.
struct SpkIo {
    std::string path;
    std::string message;
};
struct SpkTruncated {
    const char* context;
    std::uint64_t needed;
    std::uint64_t actual;
};
struct SpkUnsupportedDafId {
    std::string id_word;
};
struct SpkUnsupportedBinaryFormat {
    std::string binary_format;
};
struct SpkUnsupportedSummaryShape {
    std::int32_t nd;
    std::int32_t ni;
};
struct SpkInvalidField {
    const char* field;
    std::int32_t value;
};
struct SpkInvalidDoubleField {
    const char* field;
    double value;
};
struct SpkOutOfCoverage {
    double et;
    double start_et;
    double stop_et;
};
struct SpkUnsupportedSegmentType {
    std::int32_t expected;
    std::int32_t actual;
};
struct SpkInvalidSegmentLayout {
    const char* context;
};
struct SpkUnknownBody {
    std::int32_t body;
};
struct SpkNoSegmentPath {
    std::int32_t target;
    std::int32_t center;
};
struct SpkCoverageGap {
    std::int32_t target;
    std::int32_t center;
    double et;
};
struct SpkUnsupportedStateSegmentType {
    std::int32_t data_type;
};
struct SpkNonInertialFrameRotation {
    std::int32_t from;
    std::int32_t to;
};

// The highest NAIF inertial frame code with a fixed rotation.
inline constexpr std::int32_t kInertialFrameCount = 21;

struct SpkError {
    using Value = std::variant<SpkIo, SpkTruncated, SpkUnsupportedDafId, SpkUnsupportedBinaryFormat,
                               SpkUnsupportedSummaryShape, SpkInvalidField, SpkInvalidDoubleField, SpkOutOfCoverage,
                               SpkUnsupportedSegmentType, SpkInvalidSegmentLayout, SpkUnknownBody, SpkNoSegmentPath,
                               SpkCoverageGap, SpkUnsupportedStateSegmentType, SpkNonInertialFrameRotation>;
    Value value;

    template <typename V>
        requires std::is_constructible_v<Value, V>
    SpkError(V v) : value(std::move(v)) {}  // NOLINT: every variant converts implicitly

    // The variant's name ("Truncated", "CoverageGap", ...).
    std::string_view kind() const noexcept;
    std::string display() const;

    template <typename V>
    const V* as() const noexcept {
        return std::get_if<V>(&value);
    }
};

}  // namespace veldrian_core::astro::spk
