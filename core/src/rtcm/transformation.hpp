// The coordinate-transformation messages: Helmert parameters 1021/1022, the
// residual grids 1023 (ellipsoidal) and 1024 (plane), and the projections
// 1025-1027. Fields hold the raw transmitted integers; names are Latin-1
// text of at most 31 characters on the wire.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "rtcm/codec.hpp"

namespace veldrian_core::rtcm::transformation {

// A 5-bit count and that many Latin-1 codes, as UTF-8 text.
std::expected<std::string, DecodeError> read_name(bits::BitReader& reader);
// Refuses the first character above U+00FF (nothing written), then a name
// longer than 31 characters on "{field} character count".
std::expected<void, error::Error> write_name(bits::FieldWriter& writer, std::string_view field,
                                             std::string_view text);

// The coordinates are 64-bit while the translations in HelmertTransformation are 32-bit, so
// copying a value from here into one of those fields narrows it.
struct RotationPoint {
    std::int64_t x = 0;
    std::int64_t y = 0;
    std::int64_t z = 0;
    friend bool operator==(const RotationPoint&, const RotationPoint&) = default;
};

// One type serves both 1021 and 1022, so message_number and rotation_point have to be changed
// together. The defaulted equality also compares trailing_bits, so two messages with identical
// parameters but different tails are unequal.
struct HelmertTransformation {
    // The default agrees with the empty rotation_point below; a caller who sets 1022 must fill in
    // the point as well.
    std::uint16_t message_number = 1021;
    // Held as UTF-8, so size() is not the wire length: 31 characters between U+0080 and U+00FF
    // take 62 bytes here and are still within the limit.
    std::string source_name;
    std::string target_name;
    std::uint8_t system_id = 0;
    std::uint16_t utilized_messages = 0;
    std::uint8_t plate_number = 0;
    std::uint8_t computation_indicator = 0;
    std::uint8_t height_indicator = 0;
    std::int32_t validity_latitude = 0;
    std::int32_t validity_longitude = 0;
    std::uint16_t validity_extension_latitude = 0;
    std::uint16_t validity_extension_longitude = 0;
    std::int32_t dx = 0;
    std::int32_t dy = 0;
    std::int32_t dz = 0;
    std::int32_t r1 = 0;
    std::int32_t r2 = 0;
    std::int32_t r3 = 0;
    std::int32_t ds = 0;
    std::optional<RotationPoint> rotation_point;  // present exactly in 1022
    std::uint32_t add_as = 0;
    std::uint32_t add_bs = 0;
    std::uint32_t add_at = 0;
    std::uint32_t add_bt = 0;
    std::uint8_t horizontal_quality = 0;
    std::uint8_t vertical_quality = 0;
    TrailingBits trailing_bits;

    static std::expected<HelmertTransformation, DecodeError> read(bits::BitReader& reader);
    std::expected<EncodedBody, error::Error> encode_with_policy(RtcmPolicy policy) const;
    friend bool operator==(const HelmertTransformation&, const HelmertTransformation&) = default;
};

// The two horizontal components are named by position because the same struct serves the
// ellipsoidal grid and the plane grid; only the message_number of the enclosing ResidualGrid tells
// which axes they refer to.
struct GridResidual {
    std::int16_t residual_1 = 0;
    std::int16_t residual_2 = 0;
    std::int16_t height_residual = 0;
    friend bool operator==(const GridResidual&, const GridResidual&) = default;
};

// The count is part of the array type, so code holding a GridResiduals needs no length check;
// input of run-time length has to come through grid_residuals.
inline constexpr std::size_t kGridPoints = 16;
using GridResiduals = std::array<GridResidual, kGridPoints>;

// The fixed array of grid points, refused unless exactly 16 are given.
std::expected<GridResiduals, error::Error> grid_residuals(std::span<const GridResidual> points);

// Changing message_number on a filled grid changes which values can be encoded: an origin_2 of -1
// suits the signed field of 1023 but has no representation in 1024.
struct ResidualGrid {
    std::uint16_t message_number = 1023;
    std::uint8_t system_id = 0;
    bool horizontal_shift = false;
    bool vertical_shift = false;
    std::int32_t origin_1 = 0;
    std::int32_t origin_2 = 0;  // unsigned on the wire in 1024
    std::uint16_t extension_1 = 0;
    std::uint16_t extension_2 = 0;
    std::int16_t mean_offset_1 = 0;
    std::int16_t mean_offset_2 = 0;
    std::int16_t mean_height_offset = 0;
    // All 16 points exist from construction and start at zero, so a point that was not filled in
    // cannot be told from a real zero residual.
    GridResiduals residuals{};
    std::uint8_t horizontal_interpolation = 0;
    std::uint8_t vertical_interpolation = 0;
    std::uint8_t horizontal_quality = 0;
    std::uint8_t vertical_quality = 0;
    std::uint16_t mjd = 0;
    TrailingBits trailing_bits;

    static std::expected<ResidualGrid, DecodeError> read(bits::BitReader& reader);
    std::expected<EncodedBody, error::Error> encode_with_policy(RtcmPolicy policy) const;
    friend bool operator==(const ResidualGrid&, const ResidualGrid&) = default;
};

// As the first alternative of ProjectionParameters this belongs to message 1025, and it is what a
// default-constructed Projection holds. The easting is unsigned and the northing signed, so a
// negative easting cannot be stored.
struct NaturalOrigin {
    std::int64_t latitude = 0;
    std::int64_t longitude = 0;
    std::uint32_t add_scale = 0;
    std::uint64_t false_easting = 0;
    std::int64_t false_northing = 0;
    friend bool operator==(const NaturalOrigin&, const NaturalOrigin&) = default;
};

// Second alternative, hence message 1026. There is no scale field because two standard parallels
// already fix the scale of a conic projection.
struct LambertConicConformal {
    std::int64_t latitude = 0;
    std::int64_t longitude = 0;
    std::int64_t standard_parallel_1 = 0;
    std::int64_t standard_parallel_2 = 0;
    std::uint64_t false_easting = 0;
    std::int64_t false_northing = 0;
    friend bool operator==(const LambertConicConformal&, const LambertConicConformal&) = default;
};

// Third alternative, hence message 1027. It has a scale field, like NaturalOrigin, but no standard
// parallels.
struct ObliqueMercator {
    bool rectification = false;
    std::int64_t latitude = 0;
    std::int64_t longitude = 0;
    std::uint64_t azimuth = 0;
    std::int32_t rectified_to_skew = 0;
    std::uint32_t add_scale = 0;
    std::uint64_t easting = 0;
    std::int64_t northing = 0;
    friend bool operator==(const ObliqueMercator&, const ObliqueMercator&) = default;
};

// The parameter set; its index added to 1025 is the message number.
using ProjectionParameters = std::variant<NaturalOrigin, LambertConicConformal, ObliqueMercator>;

// Unlike the other messages here, the number is not stored but follows from the alternative held,
// so the two cannot disagree. projection_type is an independent field, and assigning new
// parameters leaves it unchanged.
struct Projection {
    std::uint8_t system_id = 0;
    std::uint8_t projection_type = 0;
    ProjectionParameters parameters;
    TrailingBits trailing_bits;

    std::uint16_t message_number() const noexcept {
        // The order of the variant's alternatives is therefore part of the wire format:
        // LambertConicConformal has index 1 and gives 1026, and reordering the list would renumber
        // the messages.
        return static_cast<std::uint16_t>(1025 + parameters.index());
    }
    // "natural_origin", "lambert_conic_conformal" or "oblique_mercator".
    std::string_view parameters_kind() const noexcept;

    static std::expected<Projection, DecodeError> read(bits::BitReader& reader);
    std::expected<EncodedBody, error::Error> encode_with_policy(RtcmPolicy policy) const;
    friend bool operator==(const Projection&, const Projection&) = default;
};

}  // namespace veldrian_core::rtcm::transformation
