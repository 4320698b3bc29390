// Refusals of the IONEX module: epochs that do not convert to a whole UTC
// second, queries outside the product, grid nodes missing around a query and
// products whose heights or mapping function the slant delay cannot use.
// They travel inside the core error.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "astro/time/time_scale.hpp"
#include "ionex/mapping.hpp"

namespace veldrian_core::ionex {

struct IonexEpochError {
    enum class Kind : std::uint8_t {
        NotWholeSecond = 0,
        FractionalUtcSecond = 1,
        NoExactUtcOffset = 2,
        InsertedLeapSecond = 3,
        BeforeIntegerLeapSeconds = 4,
        OutOfRange = 5,
        YearOutOfField = 6,
    };
    Kind kind = Kind::NotWholeSecond;
    astro::time::TimeScale scale = astro::time::TimeScale::Utc;  // all kinds but YearOutOfField
    std::int64_t utc_j2000_s = 0;                                 // YearOutOfField only

    static IonexEpochError with_scale(Kind kind, astro::time::TimeScale scale) { return {kind, scale, 0}; }
    static IonexEpochError year_out_of_field(std::int64_t utc_j2000_s) {
        return {Kind::YearOutOfField, astro::time::TimeScale::Utc, utc_j2000_s};
    }

    // "not_whole_second", ..., "year_out_of_field"
    std::string_view kind_name() const;
    std::string display() const;
    std::string debug() const;
    friend bool operator==(const IonexEpochError& a, const IonexEpochError& b);
};

enum class IonexCoverageError : std::uint8_t {
    EpochBeforeFirstMap = 0,
    EpochAfterLastMap = 1,
    LatitudeOutOfRange = 2,
    LongitudeOutOfRange = 3,
};

// "epoch precedes first map", ...
std::string_view coverage_error_text(IonexCoverageError error);
// "EpochBeforeFirstMap", ...
std::string_view coverage_error_debug_name(IonexCoverageError error);
// "epoch_before_first_map", ...
std::string_view coverage_error_kind_name(IonexCoverageError error);

struct IonexMissingNodes {
    std::size_t map_number = 0;  // from 1
    std::size_t lat_index = 0;
    std::size_t lon_index = 0;
    std::size_t lon_index_next = 0;
    std::array<bool, 4> missing{};  // corners (lat, lon), (lat, next), (lat+1, lon), (lat+1, next)

    // "map 3 cell [10][71] missing [10][0] [11][71]"
    std::string display() const;
    std::string debug() const;
    friend bool operator==(const IonexMissingNodes&, const IonexMissingNodes&) = default;
};

struct IonexNodeGap {
    std::optional<IonexMissingNodes> earlier;
    std::optional<IonexMissingNodes> later;

    // The present texts joined by "; ".
    std::string display() const;
    std::string debug() const;
    friend bool operator==(const IonexNodeGap&, const IonexNodeGap&) = default;
};

struct IonexSlantRefusal {
    enum class Kind : std::uint8_t { VaryingHeights = 0, HeightNotAvailable = 1, MappingFunction = 2 };
    Kind kind = Kind::VaryingHeights;
    // VaryingHeights, HeightNotAvailable
    std::size_t map_number = 0;
    std::size_t lat_index = 0;
    std::size_t lon_index = 0;
    // MappingFunction
    header::IonexMappingDeclaration declaration;

    static IonexSlantRefusal varying_heights(std::size_t map, std::size_t lat, std::size_t lon) {
        return {Kind::VaryingHeights, map, lat, lon, std::nullopt};
    }
    static IonexSlantRefusal height_not_available(std::size_t map, std::size_t lat, std::size_t lon) {
        return {Kind::HeightNotAvailable, map, lat, lon, std::nullopt};
    }
    static IonexSlantRefusal mapping_function(header::IonexMappingDeclaration declaration) {
        return {Kind::MappingFunction, 0, 0, 0, std::move(declaration)};
    }

    // "varying_heights", "height_not_available", "mapping_function"
    std::string_view kind_name() const;
    std::string display() const;
    std::string debug() const;
    friend bool operator==(const IonexSlantRefusal& a, const IonexSlantRefusal& b);
};

}  // namespace veldrian_core::ionex
