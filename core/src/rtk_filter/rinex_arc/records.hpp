// The values of RTK arcs cut out of a base and a rover RINEX observation
// file: signal pairs, builder options, the measurements left out for want of
// a carrier frequency, the two arc records and the builders' error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "astro/time/degrade_reason.hpp"
#include "error/error.hpp"
#include "id/id.hpp"
#include "rtk_filter/arc/dual.hpp"
#include "spp/coverage_span.hpp"

namespace veldrian_core::rtk_filter::rinex_arc {

using id::GnssSystem;

struct RtkRinexSignalPair {
    std::string code_observable = "C1C";
    std::string phase_observable = "L1C";
    GnssSystem system = GnssSystem::Gps;
    static RtkRinexSignalPair gps_l1_c() { return {}; }
    friend bool operator==(const RtkRinexSignalPair&, const RtkRinexSignalPair&) = default;
};

struct RtkRinexDualSignalPair {
    std::string code1_observable = "C1C";
    std::string phase1_observable = "L1C";
    std::string code2_observable = "C2W";
    std::string phase2_observable = "L2W";
    GnssSystem system = GnssSystem::Gps;
    static RtkRinexDualSignalPair gps_l1_l2_cw() { return {}; }
    friend bool operator==(const RtkRinexDualSignalPair&, const RtkRinexDualSignalPair&) = default;
};

// Receivers of different makers tag the same epoch milliseconds apart (a
// clock steered to within a millisecond, or one that tags a little before
// the second); each receiver's satellites are placed at its own tag, so the
// pair is one epoch. Far below half of any interval receivers log at.
inline constexpr double kDefaultEpochToleranceS = 0.025;

template <typename Pair>
struct RinexArcOptions {
    std::optional<std::size_t> max_epochs;
    std::vector<Pair> signal_pairs{Pair{}};
    std::size_t min_common_satellites = 4;
    bool include_prediction_time = true;
    // 0.0: base and rover epochs match bit for bit; above: the nearest rover
    // epoch within this many seconds (the earlier on a tie).
    double epoch_tolerance_s = kDefaultEpochToleranceS;
    friend bool operator==(const RinexArcOptions&, const RinexArcOptions&) = default;
};

struct RtkRinexArcOptions : RinexArcOptions<RtkRinexSignalPair> {
    static RtkRinexArcOptions gps_l1_c() { return {}; }
};
struct RtkRinexDualArcOptions : RinexArcOptions<RtkRinexDualSignalPair> {
    static RtkRinexDualArcOptions gps_l1_l2_cw() { return {}; }
};

enum class RtkRinexReceiver : std::uint8_t { Base = 0, Rover = 1 };

struct RtkRinexUnresolvedCarrier {
    std::string satellite_id;
    std::string observable_code;
    std::size_t epoch_index = 0;
    RtkRinexReceiver receiver = RtkRinexReceiver::Base;
    friend bool operator==(const RtkRinexUnresolvedCarrier&, const RtkRinexUnresolvedCarrier&) = default;
};

// Collects the unresolved carriers of one receiver epoch into the arc's list.
struct UnresolvedSink {
    std::vector<RtkRinexUnresolvedCarrier>* carriers = nullptr;
    std::size_t epoch_index = 0;
    RtkRinexReceiver receiver = RtkRinexReceiver::Base;
    void report(GnssSystem system, unsigned number, std::string_view observable_code) const;
};

// A satellite's text: the system letter and the number on two digits.
std::string satellite_text(GnssSystem system, unsigned number);

struct RtkRinexArc {
    std::vector<arc::RtkArcEpoch> epochs;
    std::vector<RtkRinexUnresolvedCarrier> unresolved_carriers;
    std::map<std::string, double> wavelengths_m;
    std::map<std::string, double> offsets_m;
    std::size_t skipped_epoch_count = 0;
    // Code values that cannot be a range, taken as missing: per satellite
    // and receiver epoch looked at, each code observable once.
    std::size_t impossible_code_count = 0;
    friend bool operator==(const RtkRinexArc&, const RtkRinexArc&) = default;
};

struct RtkRinexDualFrequencyArc {
    std::vector<arc::RtkDualFrequencyArcEpoch> epochs;
    std::vector<RtkRinexUnresolvedCarrier> unresolved_carriers;
    std::size_t skipped_epoch_count = 0;
    std::size_t impossible_code_count = 0;  // as in `RtkRinexArc`
    friend bool operator==(const RtkRinexDualFrequencyArc&, const RtkRinexDualFrequencyArc&) = default;
};

namespace rinex_arc_error {
struct InvalidInput {
    std::string field;
    std::string reason;
    friend bool operator==(const InvalidInput&, const InvalidInput&) = default;
};
struct Observation {
    error::Error error;
    friend bool operator==(const Observation&, const Observation&) = default;
};
struct Ephemeris {
    std::string satellite_id;
    double epoch_j2000_s = 0.0;
    std::string reason;
    friend bool operator==(const Ephemeris&, const Ephemeris&) = default;
};
struct NoSignalPairs {
    friend bool operator==(const NoSignalPairs&, const NoSignalPairs&) = default;
};
struct NoUsableEpochs {
    // Present when no base epoch paired with a rover epoch at all: the
    // smallest base-rover time offset met, seconds, and the tolerance it
    // exceeded. Tags a few milliseconds apart are the usual cause.
    std::optional<double> nearest_offset_s;
    double epoch_tolerance_s = 0.0;
    // Present when epochs paired but not one lies within the ephemeris
    // span: that span and the paired epochs' own (J2000 s).
    std::optional<std::pair<spp::source::CoverageSpan, spp::source::CoverageSpan>> not_covered;
    friend bool operator==(const NoUsableEpochs&, const NoUsableEpochs&) = default;
};
struct Ut1OutsideCoverage {
    astro::time::DegradeReason reason = astro::time::DegradeReason::BeforeCoverage;
    friend bool operator==(const Ut1OutsideCoverage&, const Ut1OutsideCoverage&) = default;
};
}  // namespace rinex_arc_error

struct RtkRinexArcError {
    std::variant<rinex_arc_error::InvalidInput, rinex_arc_error::Observation, rinex_arc_error::Ephemeris,
                 rinex_arc_error::NoSignalPairs, rinex_arc_error::NoUsableEpochs, rinex_arc_error::Ut1OutsideCoverage>
        value;
    // "invalid_input", "observation", "ephemeris", "no_signal_pairs", "no_usable_epochs", "ut1_outside_coverage"
    std::string_view kind_name() const;
    std::string message() const;
    friend bool operator==(const RtkRinexArcError&, const RtkRinexArcError&) = default;
};

}  // namespace veldrian_core::rtk_filter::rinex_arc
