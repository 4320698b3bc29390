// The error shared by most of the core library: a closed set of failures,
// each naming what went wrong and carrying the offending values or a more
// specific nested error. The binding layer turns it into an exception with a
// detail dictionary; the facade wraps it behind a stage prefix.
//
// The value owns everything it carries; copying it copies every text, path
// and nested error (nested errors held in `Box` get fresh allocations).
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "astro/time/degrade_reason.hpp"
#include "error/box.hpp"
#include "id/id.hpp"
#include "ionex/refusals.hpp"
#include "rtcm/bits.hpp"
#include "rtcm/encode_error.hpp"
#include "sbas/encode_error.hpp"
#include "sp3/epoch_interval_error.hpp"
#include "sp3/combine/options_error.hpp"
#include "sp3/continuity/options_error.hpp"
#include "terrain/dted_error.hpp"

namespace veldrian_core::rtcm {
struct DecodeError;
}

namespace veldrian_core::error {

// The cases, in declaration order: the order fixes their index, which the
// detail dictionaries and the debug form follow.
struct Parse { std::string message; bool operator==(const Parse&) const = default; };
struct UnknownSatellite { id::GnssSatelliteId satellite; bool operator==(const UnknownSatellite&) const = default; };
struct MissingGlonassChannel { bool operator==(const MissingGlonassChannel&) const = default; };
struct MissingTerrainTile {
    std::int32_t lat_index = 0;
    std::int32_t lon_index = 0;
    bool operator==(const MissingTerrainTile&) const = default;
};
struct UnknownTerrainElevation {
    std::int32_t lat_index = 0;
    std::int32_t lon_index = 0;
    std::size_t latitude_posting = 0;
    std::size_t longitude_posting = 0;
    bool operator==(const UnknownTerrainElevation&) const = default;
};
struct NonWgs84TerrainTile {
    std::int32_t lat_index = 0;
    std::int32_t lon_index = 0;
    terrain::DtedHorizontalDatum datum;
    bool operator==(const NonWgs84TerrainTile&) const = default;
};
struct TerrainTile {
    std::int32_t lat_index = 0;
    std::int32_t lon_index = 0;
    Box<terrain::DtedTileError> error;
    bool operator==(const TerrainTile&) const = default;
};
struct TerrainTileOrigin {
    std::filesystem::path path;
    std::int32_t lat_index = 0;
    std::int32_t lon_index = 0;
    std::int32_t origin_latitude = 0;
    std::int32_t origin_longitude = 0;
    bool operator==(const TerrainTileOrigin&) const = default;
};
struct IonexOutOfCoverage { ionex::IonexCoverageError error; bool operator==(const IonexOutOfCoverage&) const = default; };
struct IonexNodesNotAvailable { Box<ionex::IonexNodeGap> gap; bool operator==(const IonexNodesNotAvailable&) const = default; };
struct IonexSlantUnavailable { ionex::IonexSlantRefusal refusal; bool operator==(const IonexSlantUnavailable&) const = default; };
struct IonexEpoch { ionex::IonexEpochError error; bool operator==(const IonexEpoch&) const = default; };
struct EpochOutOfRange { bool operator==(const EpochOutOfRange&) const = default; };
struct InsufficientPreciseNodes {
    id::GnssSatelliteId sat;
    std::size_t nodes = 0;
    std::size_t required = 0;
    bool operator==(const InsufficientPreciseNodes&) const = default;
};
struct InvalidInput { std::string message; bool operator==(const InvalidInput&) const = default; };
struct Sp3EpochInterval { sp3::Sp3EpochIntervalError error; bool operator==(const Sp3EpochInterval&) const = default; };
struct Sp3MergeTolerance { sp3::combine::MergeToleranceError error; bool operator==(const Sp3MergeTolerance&) const = default; };
struct ContinuityOptions { sp3::continuity::ContinuityOptionsError error; bool operator==(const ContinuityOptions&) const = default; };
struct SbasEncode { Box<sbas::SbasEncodeError> error; bool operator==(const SbasEncode&) const = default; };
struct RtcmEncode { Box<rtcm::RtcmEncodeError> error; bool operator==(const RtcmEncode&) const = default; };
struct RtcmConversion { Box<rtcm::RtcmConversionError> error; bool operator==(const RtcmConversion&) const = default; };
struct Ut1OutsideCoverage { astro::time::DegradeReason reason; bool operator==(const Ut1OutsideCoverage&) const = default; };

class Error {
public:
    using Variant = std::variant<Parse, UnknownSatellite, MissingGlonassChannel, MissingTerrainTile,
                                 UnknownTerrainElevation, NonWgs84TerrainTile, TerrainTile, TerrainTileOrigin,
                                 IonexOutOfCoverage, IonexNodesNotAvailable, IonexSlantUnavailable, IonexEpoch,
                                 EpochOutOfRange, InsufficientPreciseNodes, InvalidInput, Sp3EpochInterval,
                                 Sp3MergeTolerance, ContinuityOptions, SbasEncode, RtcmEncode, RtcmConversion,
                                 Ut1OutsideCoverage>;

    // Any case converts implicitly: `return error::InvalidInput{"..."};`.
    template <typename Case>
        requires std::is_constructible_v<Variant, Case&&> && (!std::is_same_v<std::decay_t<Case>, Error>)
    Error(Case&& value) : value_(std::forward<Case>(value)) {}

    static Error parse(std::string message) { return Parse{std::move(message)}; }
    static Error invalid_input(std::string message) { return InvalidInput{std::move(message)}; }

    // Conversions that consume their source.
    static Error from(rtcm::RtcmEncodeError error);
    static Error from(rtcm::RtcmConversionError error);
    static Error from(sbas::SbasEncodeError error);
    // Parse "RTCM body truncated: need {needed} more bits, {remaining} remain".
    static Error from(const rtcm::OutOfInput& error);
    // Truncation as above; a carried core error unchanged; a strict refusal
    // as Parse "{departure} (refused under the strict policy)".
    static Error from(rtcm::DecodeError error);

    const Variant& variant() const { return value_; }
    std::size_t index() const { return value_.index(); }
    template <typename Case>
    const Case* get_if() const {
        return std::get_if<Case>(&value_);
    }

    // The case name, e.g. "UnknownTerrainElevation".
    std::string_view variant_name() const;
    // The snake-case kind of the detail dictionaries, e.g. "rtcm_encode".
    std::string_view kind_name() const;
    // The message shown to users.
    std::string display() const;
    // The case name with its payload: Parse("x"), MissingTerrainTile { lat_index: 1, lon_index: 2 },
    // EpochOutOfRange.
    std::string debug() const;

    friend bool operator==(const Error&, const Error&) = default;

private:
    Variant value_;
};

// A path's display form, with bytes that are not UTF-8 replaced by U+FFFD.
std::string path_display(const std::filesystem::path& path);

}  // namespace veldrian_core::error
