// Orthometric and ellipsoidal heights kept apart by type, and the geoid
// tiers that convert one into the other (h = H + N): the EGM96 one-degree
// grid compiled into the module, or a fifteen-minute grid the caller loads
// from WW15MGH.DAC. The tier is always chosen by the caller; the loaded tier
// never falls back to the compiled grid.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "error/error.hpp"
#include "geoid/geoid_error.hpp"
#include "geoid/grid.hpp"

namespace veldrian_core::terrain_store {

// The only datum a store carries (file tag 1).
enum class VerticalDatum : std::uint8_t { Egm96MslOrthometric = 0 };

inline constexpr std::string_view kMissingEgm96DacRemediation =
    "obtain the public NGA EGM96 15-arcminute WW15MGH.DAC file and load it with "
    "Egm96FifteenMinuteGeoid::from_ww15mgh_dac_path or Egm96FifteenMinuteGeoid::from_ww15mgh_dac_bytes";

namespace datum_error {
struct Terrain { error::Error error; bool operator==(const Terrain&) const = default; };
struct Geoid { geoid::GeoidError error; bool operator==(const Geoid&) const = default; };
struct Io { std::string path; std::string message; bool operator==(const Io&) const = default; };
struct MissingEgm96Dac { std::string path; std::string remediation; bool operator==(const MissingEgm96Dac&) const = default; };
}  // namespace datum_error

struct TerrainDatumError {
    std::variant<datum_error::Terrain, datum_error::Geoid, datum_error::Io, datum_error::MissingEgm96Dac> value;

    // "Terrain", "Geoid", "Io" or "MissingEgm96Dac".
    std::string_view variant_name() const;
    std::string display() const;
    friend bool operator==(const TerrainDatumError&, const TerrainDatumError&) = default;
};

// The EGM96 fifteen-minute grid (721 x 1440 from (-90, 0), wrapping).
class Egm96FifteenMinuteGeoid {
public:
    static std::expected<Egm96FifteenMinuteGeoid, TerrainDatumError> from_ww15mgh_dac_bytes(
        std::span<const std::uint8_t> bytes);
    // A missing file is MissingEgm96Dac; any other failure to read is Io.
    // The length is checked before anything is read.
    static std::expected<Egm96FifteenMinuteGeoid, TerrainDatumError> from_ww15mgh_dac_path(
        const std::filesystem::path& path);

    const geoid::GeoidGrid& grid() const noexcept { return grid_; }

private:
    explicit Egm96FifteenMinuteGeoid(geoid::GeoidGrid grid) : grid_(std::move(grid)) {}
    geoid::GeoidGrid grid_;
};

// The geoid tier: no grid means the compiled one-degree grid.
using TerrainGeoidTier = const Egm96FifteenMinuteGeoid*;

struct EllipsoidalHeightM {
    double value_m = 0.0;
};

struct OrthometricHeightM {
    double value_m = 0.0;

    // Never fails; the error result keeps datum operations uniform.
    std::expected<EllipsoidalHeightM, TerrainDatumError> to_ellipsoidal_height_deg(TerrainGeoidTier tier,
                                                                                  double latitude_deg,
                                                                                  double longitude_deg) const;
    std::expected<EllipsoidalHeightM, TerrainDatumError> to_ellipsoidal_height_rad(TerrainGeoidTier tier,
                                                                                  double latitude_rad,
                                                                                  double longitude_rad) const;
};

// The undulation N at a position in degrees on a tier. The one-degree tier
// is reached through its radian entry point, so the degrees take the radian
// round trip first.
double tier_undulation_deg(TerrainGeoidTier tier, double latitude_deg, double longitude_deg);

}  // namespace veldrian_core::terrain_store
