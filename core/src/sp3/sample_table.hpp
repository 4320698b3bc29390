// The ephemeris sample table: any observable ephemeris source evaluated on
// a regular epoch grid for a list of satellites, one row per satellite and
// epoch, satellite-major. Epochs the source cannot serve (no ephemeris, an
// unknown satellite, an epoch outside the product, too few nodes) become
// gap rows, so a caller sees coverage holes without handling errors.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "id/id.hpp"
#include "observables/ephemeris_source.hpp"
#include "observables/error.hpp"

namespace veldrian_core::ephemeris::sample {

using id::GnssSatelliteId;
using observables::ObservableEphemerisSource;
using observables::ObservablesError;

enum class EphemerisSampleStatus : std::uint8_t { Valid = 0, Gap = 1 };

// "valid", "gap".
const char* ephemeris_sample_status_label(EphemerisSampleStatus status);

struct EphemerisSampleRow {
    std::optional<std::array<double, 3>> position_ecef_m;  // present for Valid
    std::optional<double> clock_s;  // absent for Gap and where the source has no clock
    double epoch_j2000_s = 0.0;
    GnssSatelliteId satellite{};
    EphemerisSampleStatus status = EphemerisSampleStatus::Gap;
    friend bool operator==(const EphemerisSampleRow&, const EphemerisSampleRow&) = default;
};

// The most rows one call builds. A row is a few dozen bytes here and each
// one becomes an object of about 250 bytes on the caller's side, so a table
// past this size (about a gigabyte once the caller holds it) is refused up
// front rather than left to exhaust memory part-way through the queries.
inline constexpr std::uint64_t kMaxSampleRows = std::uint64_t{1} << 22;

// A request whose table would exceed kMaxSampleRows. `rows` is the exact
// row count (satellites times grid epochs), or nullopt when that count does
// not fit 64 bits or the grid is too long to count exactly.
struct SampleTableTooLarge {
    std::uint64_t satellites = 0;
    std::optional<std::uint64_t> epochs;
    std::optional<std::uint64_t> rows;
    std::uint64_t limit = kMaxSampleRows;
    friend bool operator==(const SampleTableTooLarge&, const SampleTableTooLarge&) = default;

    // "ephemeris sample table of {rows} rows exceeds the limit of {limit}
    // rows" (the count reads "more than 18446744073709551615" when it does
    // not fit); without an epoch count, "ephemeris sample table exceeds the
    // limit of {limit} rows: {satellites} satellites over a grid too long to
    // count".
    std::string display() const;
};

// Why a table could not be built: an observables refusal (an invalid
// grid, a non-finite source answer, a source error that is not a gap), or
// a table too large to hold.
struct SampleTableError {
    std::variant<ObservablesError, SampleTableTooLarge> value;
    friend bool operator==(const SampleTableError&, const SampleTableError&) = default;
    std::string display() const;
};

// One row per satellite and grid epoch, satellite-major, in the order the
// satellites are given (a repeated satellite gives its block again). The
// whole call fails on the first refusal; no partial table is returned.
std::expected<std::vector<EphemerisSampleRow>, SampleTableError> sample(const ObservableEphemerisSource& source,
                                                                         std::span<const GnssSatelliteId> satellites,
                                                                         double start_j2000_s, double stop_j2000_s,
                                                                         double step_s);

}  // namespace veldrian_core::ephemeris::sample
