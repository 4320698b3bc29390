// Queries over one epoch and the header in effect at it: labelled values,
// carrier-phase rows with their phase-shift status, policy pseudoranges,
// the GLONASS code-phase bias of a code, and the union-list alignments.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "error/error.hpp"
#include "rinex_obs/model.hpp"

namespace veldrian_core::rinex_obs {

// For each system, the codes to try for a pseudorange, most preferred first. A system without an
// entry, or with an empty list, yields no pseudoranges.
struct SignalPolicy {
    std::map<GnssSystem, std::vector<std::string>> entries;

    // Fills in GPS, GLONASS, Galileo and BeiDou; satellites of another system need an entry from
    // with_override before pseudoranges returns them.
    static std::expected<SignalPolicy, error::Error> default_for(double version);
    // Callable on a temporary or a moved policy alone, since it moves the entries out. It returns
    // by value, so calls can be chained.
    SignalPolicy with_override(GnssSystem system, std::vector<std::string> codes) &&;
    friend bool operator==(const SignalPolicy&, const SignalPolicy&) = default;
};

// Empty at two levels means two things. With no entries at all, every system and code passes; once
// there is an entry, systems without one are dropped, and a system with an empty code list passes
// with all its codes.
struct ObservationFilter {
    std::map<GnssSystem, std::vector<std::string>> entries;
    friend bool operator==(const ObservationFilter&, const ObservationFilter&) = default;
};

// The kind is read from the first letter of a code: C, L, D or S in the order of the first four
// values, and Unknown for the rest.
enum class ObservationKind : std::uint8_t { Pseudorange = 0, CarrierPhase = 1, Doppler = 2, SignalStrength = 3, Unknown = 4 };
ObservationKind observation_kind(std::string_view code);

struct ObservationValueRow {
    // None where the epoch holds a blank for the code; the row is kept so that the blank can be
    // seen.
    std::optional<double> value;
    std::string code;
    std::optional<std::uint8_t> lli;
    std::optional<std::uint8_t> ssi;
    // Set from `code` by labelled_values. carrier_phase_rows selects on this field, so a row built
    // by hand must set it itself.
    ObservationKind kind = ObservationKind::Unknown;
    friend bool operator==(const ObservationValueRow&, const ObservationValueRow&) = default;
};

// Also the answer when the header says nothing on the code, with 0.0 cycles.
struct PhaseShiftAvailable {
    double cycles = 0.0;
    friend bool operator==(const PhaseShiftAvailable&, const PhaseShiftAvailable&) = default;
};
// The system has a phase-shift record without a code, and no record with one fits the satellite
// and code asked for.
struct PhaseShiftUnknown {
    friend bool operator==(const PhaseShiftUnknown&, const PhaseShiftUnknown&) = default;
};
// The differing corrections in the order of their records. A blank stays none here although it
// counts as 0.0 in the comparison, so blank and 0.0 do not make a pair.
struct PhaseShiftAmbiguous {
    std::vector<std::optional<double>> corrections;
    friend bool operator==(const PhaseShiftAmbiguous&, const PhaseShiftAmbiguous&) = default;
};
using PhaseShiftResult = std::variant<PhaseShiftAvailable, PhaseShiftUnknown, PhaseShiftAmbiguous>;
// "available", "unknown", "ambiguous".
std::string_view phase_shift_status(const PhaseShiftResult& result);

struct CarrierPhaseRow {
    std::optional<double> value_cycles;
    std::optional<double> frequency_hz;
    // Present only for a finite frequency above zero, so it can be none while frequency_hz is set.
    std::optional<double> wavelength_m;
    // value_cycles times wavelength_m, none when either is missing; phase_shift is not included.
    std::optional<double> value_m;
    std::string code;
    PhaseShiftResult phase_shift;
    std::optional<std::uint8_t> lli;
    std::optional<std::uint8_t> ssi;
    friend bool operator==(const CarrierPhaseRow&, const CarrierPhaseRow&) = default;
};

struct GlonassBiasAvailable {
    double value = 0.0;
    friend bool operator==(const GlonassBiasAvailable&, const GlonassBiasAvailable&) = default;
};
// The header has no such record, the record does not list the code, or the version is 4.0 or
// later.
struct GlonassBiasNotStated {
    friend bool operator==(const GlonassBiasNotStated&, const GlonassBiasNotStated&) = default;
};
// The record is there but empty, or the code's entries are all blank.
struct GlonassBiasUnknown {
    friend bool operator==(const GlonassBiasUnknown&, const GlonassBiasUnknown&) = default;
};
// The code's differing entries in file order, where a blank and 0.0 count as different.
struct GlonassBiasAmbiguous {
    std::vector<std::optional<double>> corrections;
    friend bool operator==(const GlonassBiasAmbiguous&, const GlonassBiasAmbiguous&) = default;
};
using GlonassBiasResult = std::variant<GlonassBiasAvailable, GlonassBiasNotStated, GlonassBiasUnknown, GlonassBiasAmbiguous>;
// "available", "none", "unknown", "ambiguous".
std::string_view glonass_bias_status(const GlonassBiasResult& result);

GlonassBiasResult glonass_code_phase_bias(const ObsHeader& header, std::string_view code);

using LabelledValues = std::vector<std::pair<GnssSatelliteId, std::vector<ObservationValueRow>>>;
using CarrierPhaseRows = std::vector<std::pair<GnssSatelliteId, std::vector<CarrierPhaseRow>>>;

std::expected<LabelledValues, error::Error> labelled_values(const ObsHeader& header, const ObsEpoch& epoch,
                                                            const ObservationFilter& filter);
inline std::expected<LabelledValues, error::Error> observation_values(const ObsHeader& header, const ObsEpoch& epoch,
                                                                      const ObservationFilter& filter) {
    return labelled_values(header, epoch, filter);
}
std::expected<CarrierPhaseRows, error::Error> carrier_phase_rows(const ObsHeader& header, const ObsEpoch& epoch,
                                                                 const ObservationFilter& filter);
// Does not check the row's kind; carrier_phase_rows makes that choice before calling it.
std::expected<CarrierPhaseRow, error::Error> carrier_phase_row(const ObsHeader& header, GnssSatelliteId satellite,
                                                               const ObservationValueRow& row);
// Returns no error and does not test the version for being finite; the carrier-phase functions do
// so before they call it.
PhaseShiftResult phase_shift_cycles(const ObsHeader& header, GnssSystem system, std::string_view code,
                                    GnssSatelliteId satellite);
std::expected<std::vector<std::pair<GnssSatelliteId, double>>, error::Error> pseudoranges(const ObsHeader& header,
                                                                                         const ObsEpoch& epoch,
                                                                                         const SignalPolicy& policy);

// One position per entry of `codes`, in the same order, with no position given twice;
// values_in_union relies on that to keep one value from overwriting another.
std::vector<std::optional<std::size_t>> union_positions(const std::vector<std::string>& codes,
                                                        const std::vector<std::string>& union_codes);
// None when there are fewer positions than values, or when a value's position is none or not below
// `union_length`. Surplus positions are allowed, for a record with fewer values than codes.
std::optional<std::vector<ObsValue>> values_in_union(std::vector<ObsValue> values,
                                                     const std::vector<std::optional<std::size_t>>& positions,
                                                     std::size_t union_length);

// The positions of each system's code list of every header segment in the
// product's union list, computed once per product for per-epoch callers.
class UnionPositionTable {
public:
    // The table holds plain positions and no reference to the timeline, so it may outlive it.
    explicit UnionPositionTable(const ObsHeaderTimeline& timeline);
    // Positions of segment `segment`'s declared list of `system` in the union,
    // or none when the system has no union list or no declared list there.
    const std::vector<std::optional<std::size_t>>* positions(std::size_t segment, GnssSystem system) const;

private:
    // Indexed by segment number, then by system.
    std::vector<std::map<GnssSystem, std::vector<std::optional<std::size_t>>>> table_;
};

}  // namespace veldrian_core::rinex_obs
