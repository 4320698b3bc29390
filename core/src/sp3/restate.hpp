// The civil statement of SP3 epochs. An epoch line states a date and a time
// whose seconds carry eight decimals, a grid of 10 ns; the product holds each
// epoch as an Instant (a split Julian date or integer nanoseconds). These
// functions find the statement that the reader turns back into exactly the
// same instant, or refuse, and give the exact 10-ns tick of an epoch for the
// epoch grid.
//
// Tick: a signed 128-bit count of 10-ns steps since 2000-01-01 12:00:00 in
// the product's own time scale.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "astro/time/model.hpp"
#include "sp3/model.hpp"
#include "sp3/write_error.hpp"
#include "validate/civil.hpp"

namespace veldrian_core::sp3 {
class Sp3;
}

namespace veldrian_core::sp3::write {

// One candidate statement; `seconds` is a whole number of ticks / 1e8.
struct EpochFields {
    std::int64_t year = 0;
    std::int64_t month = 0;
    std::int64_t day = 0;
    std::int64_t hour = 0;
    std::int64_t minute = 0;
    double seconds = 0.0;
    friend bool operator==(const EpochFields&, const EpochFields&) = default;
};

struct EpochCandidates {
    EpochFields primary;
    std::optional<EpochFields> alternative;  // a leap-second reading or the ordinary one
    friend bool operator==(const EpochCandidates&, const EpochCandidates&) = default;
};

// Whether statements in this time system may name a leap second (GLO, UTC).
bool allows_leap_second(Sp3TimeSystem time_system);

// The candidates for a split Julian date (whole, fraction), both finite.
EpochCandidates epoch_candidates(Sp3TimeSystem time_system, double whole, double fraction);

// The 28-character statement of the fields: "YYYY MM DD hh mm ss.ssssssss"
// with right-aligned fields.
std::string civil_statement(const EpochFields& fields);

// The writer's own reading of a statement: six white-space separated
// tokens, validated under the time system's leap-second policy.
std::optional<validate::ValidCivilSecond> restated_civil(std::string_view text, Sp3TimeSystem time_system);
// restated_civil followed by civil_to_julian_split_2x: (whole, fraction).
std::optional<std::pair<double, double>> restated_split_2x(std::string_view text, Sp3TimeSystem time_system);

// Statements of integer instants.
std::expected<std::string, Sp3WriteError> tick_calendar(__int128 tick, std::size_t epoch_index,
                                                        Sp3TimeSystem time_system);
std::expected<std::string, Sp3WriteError> nanos_calendar(__int128 nanos, std::size_t epoch_index,
                                                         Sp3TimeSystem time_system);

// The statement of one epoch of a product whose header carries
// (time_system, time_scale).
std::expected<std::string, Sp3WriteError> format_calendar(Sp3TimeSystem time_system,
                                                          astro::time::TimeScale time_scale,
                                                          const astro::time::model::Instant& epoch,
                                                          std::size_t epoch_index);

// The tick an epoch's statement names when that statement restates it
// exactly; none otherwise. Never refuses.
std::optional<__int128> epoch_tick(const astro::time::model::Instant& epoch, Sp3TimeSystem time_system);

// The start of a product without epochs: the declared start tick, else the
// declared start seconds (which must restate exactly), else the header's
// MJD and fraction.
std::expected<__int128, Sp3WriteError> epochless_start_tick(const Sp3& product);

}  // namespace veldrian_core::sp3::write
