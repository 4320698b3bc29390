// Ocean tide loading: the eleven-constituent harmonic sum of a station's
// BLQ coefficients with the astronomical arguments of the IERS ocean-loading
// argument routine (no nodal corrections, no admittance to further
// constituents), as an Earth-fixed displacement.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>

#include "tides/tide_error.hpp"

namespace veldrian_core::tides::ocean {

// BLQ column order; the ordinal indexes every coefficient row.
enum class OceanTideConstituent : std::uint8_t { M2, S2, N2, K2, K1, O1, P1, Q1, Mf, Mm, Ssa };

inline constexpr std::size_t kOceanConstituentCount = 11;
inline constexpr OceanTideConstituent kOceanConstituents[kOceanConstituentCount] = {
    OceanTideConstituent::M2, OceanTideConstituent::S2, OceanTideConstituent::N2, OceanTideConstituent::K2,
    OceanTideConstituent::K1, OceanTideConstituent::O1, OceanTideConstituent::P1, OceanTideConstituent::Q1,
    OceanTideConstituent::Mf, OceanTideConstituent::Mm, OceanTideConstituent::Ssa};

// "M2" ... "Mf", "Mm", "Ssa".
std::string_view label(OceanTideConstituent c) noexcept;
// The BLQ header token ("MF", "MM", "SSA" for the long-period ones).
std::string_view header_token(OceanTideConstituent c) noexcept;
// The constituent whose header token is exactly `text` (upper case only).
std::optional<OceanTideConstituent> from_label(std::string_view text) noexcept;

struct OceanLoadingBlqBlock;

// A station's coefficients: rows radial (up), tangential west, tangential
// south; columns in constituent order.
struct OceanLoadingBlq {
    std::array<std::array<double, kOceanConstituentCount>, 3> amplitude_m{};
    std::array<std::array<double, kOceanConstituentCount>, 3> phase_deg{};

    // One BLQ station block read from `text` (the single-block reader of
    // ocean_blq.hpp): the whole block, station and retained lines included.
    static std::expected<OceanLoadingBlqBlock, TideError> from_blq_block(std::string_view text);

    // Float equality of all 66 values (a NaN is never equal).
    friend bool operator==(const OceanLoadingBlq&, const OceanLoadingBlq&) = default;
};

// The displacement at a civil date and hour of that date (used unchanged,
// no time-scale conversion), in ECEF metres.
std::expected<std::array<double, 3>, TideError> ocean_tide_loading(const std::array<double, 3>& station_ecef_m,
                                                                   std::int32_t year, std::int32_t month,
                                                                   std::int32_t day, double fhr,
                                                                   const OceanLoadingBlq& coefficients) noexcept;

}  // namespace veldrian_core::tides::ocean
