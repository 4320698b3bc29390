// The latest state-space corrections per satellite, decoded from RTCM SSR
// and IGS SSR messages, converted to metres and seconds and placed on the
// GPS-time J2000 axis. Nothing expires: a correction stays until a later
// message replaces it; readers judge its age.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <utility>
#include <variant>

#include "astro/time/exact_epoch.hpp"
#include "astro/time/model.hpp"
#include "astro/time/time_scale.hpp"
#include "error/error.hpp"
#include "id/id.hpp"
#include "rtcm/mod.hpp"
#include "rtcm/ssr.hpp"
#include "rtcm/vtec.hpp"
#include "ssr/signal.hpp"

namespace veldrian_core::ssr {

using id::GnssSatelliteId;
using signal::GnssSignal;
using signal::SsrRawSignal;
using signal::SsrSignalKey;
using signal::SsrSource;

// Messages do not supply this: the store stamps the value from its constructor on every orbit it
// ingests.
enum class OrbitReferencePoint : std::uint8_t { AntennaPhaseCenter = 0, CenterOfMass = 1 };

// Equality over all three fields decides whether a high-rate term fits a clock and whether phase
// continuity survives. The same provider and solution numbers under RTCM and IGS SSR are therefore
// two solutions.
struct SsrSolution {
    SsrSource source = SsrSource::RtcmSsr;
    std::uint16_t provider_id = 0;
    std::uint8_t solution_id = 0;
    std::string debug() const;
    friend bool operator==(const SsrSolution&, const SsrSolution&) = default;
};

namespace nav_message {
// An empty tag: the variant's active alternative is the whole information. Being first in
// SsrNavMessage, it is also what a default-constructed correction holds.
struct RtcmSsr {
    friend bool operator==(const RtcmSsr&, const RtcmSsr&) = default;
};
struct IgsSsr {
    friend bool operator==(const IgsSsr&, const IgsSsr&) = default;
};
struct GalileoHas {
    std::uint8_t nav_message = 0;
    friend bool operator==(const GalileoHas&, const GalileoHas&) = default;
};
}  // namespace nav_message
using SsrNavMessage = std::variant<nav_message::RtcmSsr, nav_message::IgsSsr, nav_message::GalileoHas>;

// Offsets in metres and rates in metres per second, already negated against the raw message
// fields.
struct SsrOrbitCorrection {
    double radial_m = 0, along_m = 0, cross_m = 0;
    double radial_rate_m_s = 0, along_rate_m_s = 0, cross_rate_m_s = 0;
    // For ingested messages ref_epoch_j2000_s lies half an update interval after the transmitted
    // epoch, or equals it at interval index 0. Rates are to be applied from the reference epoch,
    // and age is a separate matter for the reader.
    double ref_epoch_j2000_s = 0, transmitted_epoch_j2000_s = 0, update_interval_s = 0;
    SsrSolution solution;
    std::uint32_t iode = 0;
    std::optional<std::uint32_t> iod_crc;
    SsrNavMessage nav_message;
    // False also when the message header carries no datum flag.
    bool crs_regional = false;
    OrbitReferencePoint reference_point = OrbitReferencePoint::AntennaPhaseCenter;
    std::uint8_t iod_ssr = 0;
    friend bool operator==(const SsrOrbitCorrection&, const SsrOrbitCorrection&) = default;
};

// A single offset without rate terms; for ingested messages its reference and transmitted epochs
// are the same.
struct SsrHighRateClock {
    double c0_m = 0;
    double ref_epoch_j2000_s = 0, transmitted_epoch_j2000_s = 0, update_interval_s = 0;
    SsrSolution solution;
    std::uint8_t iod_ssr = 0;
    friend bool operator==(const SsrHighRateClock&, const SsrHighRateClock&) = default;
};

// A polynomial in the time since ref_epoch_j2000_s: with c0 0.5 m, c1 0.001 m/s and c2 zero, the
// correction 10 s later is 0.51 m.
struct SsrClockCorrection {
    double c0_m = 0, c1_m_s = 0, c2_m_s2 = 0;
    double ref_epoch_j2000_s = 0, transmitted_epoch_j2000_s = 0, update_interval_s = 0;
    // A copy of the satellite's high-rate clock, attached during ingest only when solution and
    // issue number equal those of this clock. Empty means no match has arrived.
    std::optional<SsrHighRateClock> high_rate;
    SsrSolution solution;
    std::uint8_t iod_ssr = 0;
    SsrNavMessage nav_message;
    friend bool operator==(const SsrClockCorrection&, const SsrClockCorrection&) = default;
};

namespace lifetime {
// First in SsrLifetime, so a default-constructed entry reads as this with 0 s. Ingested biases are
// set to RtcmUpdateInterval instead.
struct GalileoHasValidityInterval {
    double seconds = 0;
    friend bool operator==(const GalileoHasValidityInterval&, const GalileoHasValidityInterval&) = default;
};
struct RtcmUpdateInterval {
    double seconds = 0;
    friend bool operator==(const RtcmUpdateInterval&, const RtcmUpdateInterval&) = default;
};
}  // namespace lifetime
using SsrLifetime = std::variant<lifetime::GalileoHasValidityInterval, lifetime::RtcmUpdateInterval>;

namespace indicator {
struct GalileoHasPdi {
    std::uint8_t value = 0;
    friend bool operator==(const GalileoHasPdi&, const GalileoHasPdi&) = default;
};
struct RtcmDiscontinuityCounter {
    std::uint8_t value = 0;
    friend bool operator==(const RtcmDiscontinuityCounter&, const RtcmDiscontinuityCounter&) = default;
};
}  // namespace indicator
using PhaseDiscontinuityIndicator = std::variant<indicator::GalileoHasPdi, indicator::RtcmDiscontinuityCounter>;

namespace discontinuity {
// Of these alternatives ingest_ssr records only RtcmDiscontinuityCounterChanged and
// SolutionChanged. A signal seen for the first time leaves last_discontinuity empty rather than
// set to this one.
struct InitialTokenEstablished {
    friend bool operator==(const InitialTokenEstablished&, const InitialTokenEstablished&) = default;
};
struct Continuous {
    friend bool operator==(const Continuous&, const Continuous&) = default;
};
struct HasPdiChanged {
    std::uint8_t previous = 0, current = 0;
    friend bool operator==(const HasPdiChanged&, const HasPdiChanged&) = default;
};
struct RtcmDiscontinuityCounterChanged {
    std::uint8_t previous = 0, current = 0;
    friend bool operator==(const RtcmDiscontinuityCounterChanged&, const RtcmDiscontinuityCounterChanged&) = default;
};
struct SolutionChanged {
    SsrSolution previous, current;
    friend bool operator==(const SolutionChanged&, const SolutionChanged&) = default;
};
struct StaleToken {
    friend bool operator==(const StaleToken&, const StaleToken&) = default;
};
struct FutureToken {
    friend bool operator==(const FutureToken&, const FutureToken&) = default;
};
struct MismatchedToken {
    friend bool operator==(const MismatchedToken&, const MismatchedToken&) = default;
};
}  // namespace discontinuity
using SsrDiscontinuityDetails =
    std::variant<discontinuity::InitialTokenEstablished, discontinuity::Continuous, discontinuity::HasPdiChanged,
                 discontinuity::RtcmDiscontinuityCounterChanged, discontinuity::SolutionChanged,
                 discontinuity::StaleToken, discontinuity::FutureToken, discontinuity::MismatchedToken>;

// Identifies one unbroken run of phase biases for a signal. Successive messages of a run yield
// equal tokens, so a reader that keeps a token can compare it with the current one to notice a
// break.
struct PhaseContinuityToken {
    GnssSatelliteId sat{};
    SsrSignalKey signal;
    SsrSource source = SsrSource::RtcmSsr;
    std::uint16_t provider_id = 0;
    std::uint8_t solution_id = 0;
    // The bit pattern of a double in J2000 seconds, to be read back with std::bit_cast. Comparing
    // integers makes token equality exact to the bit.
    std::uint64_t continuity_ref_epoch_bits = 0;
    std::uint8_t raw_indicator = 0;
    // Starts at 0 and rises by one at each break. It does not wrap: at 4294967295 a message that
    // would raise it is refused.
    std::uint32_t generation = 0;
    friend bool operator==(const PhaseContinuityToken&, const PhaseContinuityToken&) = default;
};

// A bias record: none, transmitted as unavailable, or a value in metres.
namespace bias_state {
// First in SsrBiasRecord, so an entry without a bias assigned reads as no record and not as a bias
// of zero.
struct NoRecord {
    friend bool operator==(const NoRecord&, const NoRecord&) = default;
};
struct TransmittedUnavailable {
    friend bool operator==(const TransmittedUnavailable&, const TransmittedUnavailable&) = default;
};
struct Value {
    double bias_m = 0;
    friend bool operator==(const Value&, const Value&) = default;
};
}  // namespace bias_state
using SsrBiasRecord = std::variant<bias_state::NoRecord, bias_state::TransmittedUnavailable, bias_state::Value>;

// Replaced as a whole by each message that names the signal. Reference and transmitted epochs are
// equal for ingested messages, unlike those of orbit and clock.
struct CodeBiasSignalEntry {
    SsrBiasRecord bias;
    SsrLifetime lifetime;
    double ref_epoch_j2000_s = 0, transmitted_epoch_j2000_s = 0;
    SsrSolution solution;
    std::optional<SsrRawSignal> source_signal;
    std::uint8_t iod_ssr = 0;
    friend bool operator==(const CodeBiasSignalEntry&, const CodeBiasSignalEntry&) = default;
};

// Updated in place, not replaced, because the next message is compared with the solution, counter
// and token kept here.
struct PhaseBiasSignalEntry {
    SsrBiasRecord bias;
    // Emptied by each ingested message, which brings metres only.
    std::optional<double> bias_cycles;
    SsrLifetime lifetime;
    double ref_epoch_j2000_s = 0, transmitted_epoch_j2000_s = 0;
    SsrSolution solution;
    std::optional<SsrRawSignal> source_signal;
    std::uint8_t iod_ssr = 0;
    PhaseContinuityToken token;
    PhaseDiscontinuityIndicator indicator;
    // Empty until an RTCM or IGS SSR message has set it. An entry restored without it counts as
    // broken at the next message.
    std::optional<std::uint8_t> last_rtcm_counter;
    // Survives later unbroken messages, so it tells what the last break was and not that the
    // newest message brought one.
    std::optional<SsrDiscontinuityDetails> last_discontinuity;
    friend bool operator==(const PhaseBiasSignalEntry&, const PhaseBiasSignalEntry&) = default;
};

// A closed interval: with a start of 1000 and a duration of 60, second 1060 is still excluded. A
// duration of 0 excludes the single instant of the start.
struct DoNotUseWindow {
    double start_j2000_s = 0;
    double duration_s = 0;
    friend bool operator==(const DoNotUseWindow&, const DoNotUseWindow&) = default;
};

// Each part is filled by its own kind of message, so the parts may differ in epoch, provider or
// issue number. Readers that combine orbit and clock have to check that the two belong together.
struct SatCorrections {
    // No ingest path sets this; it enters with the map given to the restoring constructor.
    std::optional<DoNotUseWindow> do_not_use;
    std::optional<SsrOrbitCorrection> orbit;
    // The latest high-rate clock whether or not it fits the stored clock. Use the copy inside
    // clock for one that is known to match.
    std::optional<SsrHighRateClock> high_rate_clock;
    std::optional<SsrClockCorrection> clock;
    std::map<SsrSignalKey, CodeBiasSignalEntry> code_biases;
    std::map<SsrSignalKey, PhaseBiasSignalEntry> phase_biases;
    std::optional<std::uint8_t> ura_index;
    friend bool operator==(const SatCorrections&, const SatCorrections&) = default;
};

// The receiver's time of week, week number and the scale they are counted in.
using SsrWeekTow = astro::time::model::GnssWeekTow;

// The message is kept as received; only its epoch is completed to the J2000 axis.
struct StoredVtec {
    rtcm::vtec::SsrVtecMessage message;
    double epoch_j2000_s = 0;
    friend bool operator==(const StoredVtec&, const StoredVtec&) = default;
};

// A limit for readers to apply: the store reports it through max_staleness_s, but its getters
// return data of any age.
inline constexpr double kDefaultMaxStalenessS = 90.0;

class SsrCorrectionStore {
public:
    explicit SsrCorrectionStore(OrbitReferencePoint reference_point) : reference_point_(reference_point) {}
    // A store restored from corrections kept elsewhere.
    SsrCorrectionStore(OrbitReferencePoint reference_point, std::map<GnssSatelliteId, SatCorrections> satellites)
        : satellites_(std::move(satellites)), reference_point_(reference_point) {}

    // SSR and VTEC messages are ingested; every other message is accepted and
    // ignored. A refused message leaves the store as it was.
    std::expected<void, error::Error> ingest(const rtcm::Message& message, const SsrWeekTow& week_tow);
    // The receiver time must be within half a week of the message, or half a day for RTCM GLONASS,
    // or the epoch lands in the wrong week or day.
    std::expected<void, error::Error> ingest_ssr(const rtcm::ssr::SsrMessage& message, const SsrWeekTow& week_tow);
    std::expected<void, error::Error> ingest_vtec(const rtcm::vtec::SsrVtecMessage& message,
                                                  const SsrWeekTow& week_tow);

    // Null when the satellite is unknown or has no such part yet. Later messages write to the same
    // place, so the pointed-to value can change.
    const SsrOrbitCorrection* orbit(GnssSatelliteId sat) const;
    const SsrClockCorrection* clock(GnssSatelliteId sat) const;
    std::optional<std::uint8_t> ura_index(GnssSatelliteId sat) const;
    // Metres, or empty when there is no usable value; the key is brought to its canonical form
    // before the lookup.
    std::optional<double> code_bias(GnssSatelliteId sat, const SsrSignalKey& key) const;
    std::optional<double> phase_bias(GnssSatelliteId sat, const SsrSignalKey& key) const;
    // Whether the epoch lies within the satellite's do-not-use window, both
    // ends included; a window start that is no exact epoch excludes nothing.
    bool is_satellite_excluded_at_epoch_query(GnssSatelliteId sat,
                                              const astro::time::exact::ExactEpochQuery& query) const;

    const SatCorrections* satellite(GnssSatelliteId sat) const;
    const std::map<GnssSatelliteId, SatCorrections>& satellites() const noexcept { return satellites_; }
    OrbitReferencePoint reference_point() const noexcept { return reference_point_; }
    double max_staleness_s() const noexcept { return max_staleness_s_; }
    const std::optional<StoredVtec>& vtec() const noexcept { return vtec_; }

    // Compares the reference point, staleness limit and VTEC message as well as the satellites.
    friend bool operator==(const SsrCorrectionStore&, const SsrCorrectionStore&) = default;

private:
    std::map<GnssSatelliteId, SatCorrections> satellites_;
    OrbitReferencePoint reference_point_;
    double max_staleness_s_ = kDefaultMaxStalenessS;
    std::optional<StoredVtec> vtec_;
};

// Debug forms: the variant name, its value in parentheses or its fields in
// braces ("RtcmUpdateInterval(5.0)", "HasPdiChanged { previous: 1, current: 2 }").
std::string debug_text(const SsrLifetime& lifetime);
std::string debug_text(const PhaseDiscontinuityIndicator& indicator);
std::string debug_text(const SsrDiscontinuityDetails& details);
std::string debug_text(const SsrNavMessage& nav);
std::string debug_text(OrbitReferencePoint point);

// GPS seconds since 1980-01-06 of a receiver week and time of week.
std::expected<double, error::Error> ssr_receiver_gps_seconds(const SsrWeekTow& week_tow);
// The satellite a raw SSR satellite ID names in a message.
std::expected<GnssSatelliteId, error::Error> ssr_satellite(const rtcm::ssr::SsrMessage& message,
                                                           std::uint8_t satellite_id);
// The update interval in seconds of a 4-bit index.
std::expected<double, error::Error> ssr_update_interval_s(std::uint8_t index);

}  // namespace veldrian_core::ssr
