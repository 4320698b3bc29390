// The vocabulary of a RINEX clock header: the twenty labels and the typed
// reading of each, the two column layouts, the time systems a TIME SYSTEM ID
// record can name with the scale each one reads epochs in, and how a
// product's time system came to be known.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "astro/time/time_scale.hpp"
#include "rinex_clock/clock_epoch.hpp"

namespace veldrian_core::rinex_clock::header {

using astro::time::TimeScale;

// 80-column records with 4-character names before 3.04; 85 columns with
// 9-character names from 3.04 on.
enum class ClockLayout : std::uint8_t { V300 = 0, V304 = 1 };

// V304 from 3.04 on; anything else, NaN included, is V300.
ClockLayout layout_for_version(double version) noexcept;
// The zero-based column where a header label starts: 60 or 65.
std::size_t label_column(ClockLayout layout) noexcept;
std::size_t record_line_width(ClockLayout layout) noexcept;
std::size_t record_name_width(ClockLayout layout) noexcept;
ClockLayout other_layout(ClockLayout layout) noexcept;
// "V300", "V304".
std::string_view layout_name(ClockLayout layout) noexcept;

enum class ClockTimeSystem : std::uint8_t { Gps = 0, Glo = 1, Gal = 2, Qzs = 3, Bds = 4, Irn = 5, Utc = 6, Tai = 7 };

inline constexpr ClockTimeSystem kAllClockTimeSystems[] = {
    ClockTimeSystem::Gps, ClockTimeSystem::Glo, ClockTimeSystem::Gal, ClockTimeSystem::Qzs,
    ClockTimeSystem::Bds, ClockTimeSystem::Irn, ClockTimeSystem::Utc, ClockTimeSystem::Tai,
};

// The label a system is written with: "GPS", ..., "BDS" (never "BDT").
std::string_view time_system_label(ClockTimeSystem system) noexcept;
// The scale epochs of such a product are instants in. GLO names UTC hours;
// IRN has no supported scale.
std::optional<TimeScale> time_system_scale(ClockTimeSystem system) noexcept;
// Trimmed, exactly three bytes, case-sensitive; "BDT" also reads as Bds.
std::optional<ClockTimeSystem> time_system_from_label(std::string_view text) noexcept;

struct ClockTimeSystemStatus {
    struct Declared { friend bool operator==(const Declared&, const Declared&) = default; };
    struct Defaulted { friend bool operator==(const Defaulted&, const Defaulted&) = default; };
    struct Unrecognized { std::string label; friend bool operator==(const Unrecognized&, const Unrecognized&) = default; };
    struct Conflicting { std::vector<std::string> labels; friend bool operator==(const Conflicting&, const Conflicting&) = default; };
    struct Constructed { friend bool operator==(const Constructed&, const Constructed&) = default; };

    using Value = std::variant<Declared, Defaulted, Unrecognized, Conflicting, Constructed>;
    Value value;

    // "Declared", "Defaulted", "Unrecognized", "Conflicting", "Constructed".
    std::string_view variant_name() const noexcept;
    friend bool operator==(const ClockTimeSystemStatus&, const ClockTimeSystemStatus&) = default;
};

// ------------------------------------------------------- typed header fields

struct ClockHeaderField {
    struct VersionType { double version = 0.0; std::string file_type; std::string satellite_system; friend bool operator==(const VersionType&, const VersionType&) = default; };
    struct ProgramRunByDate { std::string program; std::string run_by; std::string date; friend bool operator==(const ProgramRunByDate&, const ProgramRunByDate&) = default; };
    struct Comment { std::string text; friend bool operator==(const Comment&, const Comment&) = default; };
    struct ObservationTypes { std::optional<char> system; std::optional<std::size_t> count; std::vector<std::string> descriptors; friend bool operator==(const ObservationTypes&, const ObservationTypes&) = default; };
    struct TimeSystem { std::string label; friend bool operator==(const TimeSystem&, const TimeSystem&) = default; };
    struct LeapSeconds { std::int64_t seconds = 0; friend bool operator==(const LeapSeconds&, const LeapSeconds&) = default; };
    struct LeapSecondsGnss { std::int64_t seconds = 0; friend bool operator==(const LeapSecondsGnss&, const LeapSecondsGnss&) = default; };
    struct DcbsApplied { std::string system; std::string program; std::string source; friend bool operator==(const DcbsApplied&, const DcbsApplied&) = default; };
    struct PcvsApplied { std::string system; std::string program; std::string source; friend bool operator==(const PcvsApplied&, const PcvsApplied&) = default; };
    struct TypesOfData { std::size_t count = 0; std::vector<std::string> types; friend bool operator==(const TypesOfData&, const TypesOfData&) = default; };
    struct StationNameNum { std::string name; std::string identifier; friend bool operator==(const StationNameNum&, const StationNameNum&) = default; };
    struct StationClockRef { std::string text; friend bool operator==(const StationClockRef&, const StationClockRef&) = default; };
    struct AnalysisCenter { std::string designator; std::string name; friend bool operator==(const AnalysisCenter&, const AnalysisCenter&) = default; };
    struct ClockRefCount { std::size_t count = 0; std::optional<ClockEpoch> start; std::optional<ClockEpoch> stop; friend bool operator==(const ClockRefCount&, const ClockRefCount&) = default; };
    struct AnalysisClockRef { std::string name; std::string identifier; std::optional<double> constraint_s; friend bool operator==(const AnalysisClockRef&, const AnalysisClockRef&) = default; };
    struct SolutionStationCount { std::size_t count = 0; std::string frame; friend bool operator==(const SolutionStationCount&, const SolutionStationCount&) = default; };
    struct SolutionStation { std::string name; std::string identifier; std::array<std::int64_t, 3> xyz_mm{}; friend bool operator==(const SolutionStation&, const SolutionStation&) = default; };
    struct SolutionSatelliteCount { std::size_t count = 0; friend bool operator==(const SolutionSatelliteCount&, const SolutionSatelliteCount&) = default; };
    struct PrnList { std::vector<std::string> prns; friend bool operator==(const PrnList&, const PrnList&) = default; };
    struct EndOfHeader { friend bool operator==(const EndOfHeader&, const EndOfHeader&) = default; };

    // The alternatives stand in label-table order: index() is the kind.
    using Value = std::variant<VersionType, ProgramRunByDate, Comment, ObservationTypes, TimeSystem, LeapSeconds,
                               LeapSecondsGnss, DcbsApplied, PcvsApplied, TypesOfData, StationNameNum,
                               StationClockRef, AnalysisCenter, ClockRefCount, AnalysisClockRef,
                               SolutionStationCount, SolutionStation, SolutionSatelliteCount, PrnList, EndOfHeader>;
    Value value;

    std::size_t kind() const noexcept { return value.index(); }
    friend bool operator==(const ClockHeaderField&, const ClockHeaderField&) = default;
};

inline constexpr std::size_t kHeaderLabelCount = 20;
inline constexpr std::size_t kVersionTypeKind = 0;
inline constexpr std::size_t kTimeSystemKind = 4;

// The label text of a kind 0 to 19 ("RINEX VERSION / TYPE" ... "END OF
// HEADER"); empty past the table.
std::string_view label_text(std::size_t kind) noexcept;

// The label that ends the line (trailing white space ignored) and where it
// begins in the line; found by its text alone, at any column.
std::optional<std::pair<std::size_t, std::size_t>> identify_label(std::string_view line) noexcept;

// "   GPS" padded to the layout's label column, then "TIME SYSTEM ID"; no
// terminator.
std::string render_time_system_line(ClockTimeSystem system, ClockLayout layout);

}  // namespace veldrian_core::rinex_clock::header
