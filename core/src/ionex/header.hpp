// The descriptive header of an IONEX product and the findings its reader
// reports without refusing the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "astro/time/model.hpp"
#include "ionex/mapping.hpp"

namespace veldrian_core::ionex::header {

struct IonexHeader {
    double version = 1.0;
    std::string satellite_system;
    std::string program;
    std::string run_by;
    std::string date;
    std::vector<std::string> descriptions;
    std::vector<std::string> comments;
    IonexMappingDeclaration mapping_declaration;
    std::uint32_t interval_s = 0;
    double elevation_cutoff_deg = 0.0;
    std::string observables_used;
    std::optional<std::uint32_t> station_count;
    std::optional<std::uint32_t> satellite_count;
    std::optional<std::uint32_t> maps_in_file;

    // Version 1.0, empty texts and lists, the function declared, interval 0,
    // cutoff 0.0, no counts.
    static IonexHeader with_mapping(IonexMappingFunction mapping_function);

    // Reals compare as floating values, so a NaN version is unequal to itself.
    friend bool operator==(const IonexHeader&, const IonexHeader&) = default;
};

enum class IonexMapKind : std::uint8_t { Tec = 0, Rms = 1, Height = 2 };

// "TEC", "RMS", "HEIGHT"
const char* map_kind_name(IonexMapKind kind);

// One finding. A flat record: only the fields of its kind are meaningful.
struct IonexWarning {
    enum class Kind : std::uint8_t {
        MissingRecord = 0,
        VersionRecordNotFirst = 1,
        EpochMismatch = 2,
        MapCountMismatch = 3,
        NotANumberValue = 4,
        IntervalMismatch = 5,
        ExponentCarriedIntoMap = 6,
        ByteOrderMark = 7,  // the text started with one, read past (line 1)
        Latin1Text = 8,     // free text at `line` read as Latin-1
    };
    Kind kind = Kind::MissingRecord;
    std::string label;      // MissingRecord, EpochMismatch
    std::size_t line = 0;   // all but MissingRecord
    astro::time::model::Instant declared;  // EpochMismatch
    astro::time::model::Instant maps;      // EpochMismatch
    std::uint64_t declared_count = 0;      // MapCountMismatch
    std::size_t tec_maps = 0;              // MapCountMismatch
    std::size_t all_maps = 0;              // MapCountMismatch
    std::string data_kind;                 // NotANumberValue, ExponentCarriedIntoMap
    std::size_t map_number = 0;            // NotANumberValue, IntervalMismatch, ExponentCarriedIntoMap
    double lat_deg = 0.0;                  // NotANumberValue
    double lon_deg = 0.0;                  // NotANumberValue
    std::int64_t spacing_s = 0;            // IntervalMismatch
    std::uint32_t declared_s = 0;          // IntervalMismatch
    std::int32_t exponent = 0;             // ExponentCarriedIntoMap
    std::size_t set_by_line = 0;           // ExponentCarriedIntoMap

    // "MISSING_RECORD", ...
    const char* kind_name() const;
    std::string display() const;
};

}  // namespace veldrian_core::ionex::header
