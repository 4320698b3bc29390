// Broadcast ephemerides corrected by an SSR correction store: the record
// whose issue of data the orbit correction names, moved by the radial,
// along-track and cross-track correction, its clock moved by the clock
// polynomial (and a matching high-rate term), and, for corrections that
// refer to the centre of mass, moved to the antenna phase centre. A
// correction that is missing, stale, foreign, disallowed or implausibly
// large declines the satellite or, by policy, leaves it to the plain
// broadcast record; only a UT1 refusal becomes an error.
//
// The source borrows both stores and never changes them, so corrections
// ingested later are seen by later calls. Copies share the UT1-departure
// latch and the record of oversized corrections.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

#include "antex/antex.hpp"
#include "astro/time/degrade_reason.hpp"
#include "astro/time/eop/validity_mode.hpp"
#include "astro/time/exact_epoch.hpp"
#include "observables/ephemeris_source.hpp"
#include "rinex_nav/store/store.hpp"
#include "spp/ephemeris_source.hpp"
#include "ssr/correction_source.hpp"
#include "ssr/store.hpp"

namespace veldrian_core::ssr {

using astro::time::DegradeReason;
using astro::time::eop::ValidityMode;
using astro::time::exact::ExactEpoch;
using astro::time::exact::ExactEpochQuery;
using rinex_nav::store::BroadcastStore;

enum class MissingCorrectionAction : std::uint8_t { Decline = 0, FallBackToBroadcast = 1 };
enum class SsrSatelliteAttitude : std::uint8_t { Unavailable = 0, NominalSunFixed = 1 };
// Strict refuses an oversized correction; Lenient applies it and records it.
enum class SsrCorrectionSizePolicy : std::uint8_t { Strict = 0, Lenient = 1 };

struct SsrFallbackPolicy {
    // Providers whose regional-datum corrections are accepted; none: no one's.
    std::optional<std::set<std::uint16_t>> allow_regional_providers;
    MissingCorrectionAction on_missing_correction = MissingCorrectionAction::Decline;
    friend bool operator==(const SsrFallbackPolicy&, const SsrFallbackPolicy&) = default;
};

// An oversized correction applied under the lenient policy, at its first use.
struct SsrOversizedCorrection {
    double orbit_m = 0.0;
    double clock_m = 0.0;
    double orbit_ref_epoch_j2000_s = 0.0;
    double clock_ref_epoch_j2000_s = 0.0;
    double t_j2000_s = 0.0;
    id::GnssSatelliteId satellite{};
    SsrSolution solution;
    friend bool operator==(const SsrOversizedCorrection&, const SsrOversizedCorrection&) = default;
};

// Each oversized correction pair once: an entry with the same satellite,
// solution and bit-identical reference epochs is not added again.
class OversizedCorrectionRecord {
public:
    void record(const SsrOversizedCorrection& entry);
    std::vector<SsrOversizedCorrection> entries() const;

private:
    mutable std::mutex mutex_;
    std::vector<SsrOversizedCorrection> entries_;
};

// What copies of a source share: the first UT1 departure accepted under the
// permissive policy (0 none, 1 before, 2 after the table) and the record.
struct SsrSharedState {
    std::atomic<std::uint8_t> ut1_departure{0};
    OversizedCorrectionRecord oversized_corrections;

    std::optional<DegradeReason> latched_ut1_departure() const noexcept;
};

// The broadcast state an SSR correction applies to.
struct SsrBroadcastState {
    std::optional<double> group_delay_s;  // none for GLONASS and SBAS
    std::array<double, 3> position_ecef_m{};
    std::array<double, 3> velocity_ecef_m_s{};
    double clock_s = 0.0;
};

struct SsrCorrectedState {
    std::optional<double> group_delay_s;
    std::array<double, 3> position_ecef_m{};
    double clock_s = 0.0;
    SsrSolution solution;  // of the clock correction
    std::optional<DegradeReason> ut1_degraded;
    friend bool operator==(const SsrCorrectedState&, const SsrCorrectedState&) = default;
};

// Why no corrected state is produced, in the order the checks run.
struct SsrStateRefusal {
    enum class Kind : std::uint8_t {
        MissingOrbit,
        MissingClock,
        MismatchedOrbitClock,
        UnsupportedHasNavMessage,
        StaleOrbit,
        StaleClock,
        RegionalProviderNotAllowed,
        CorrectionTooLarge,
        UnsupportedSystem,
        NoBroadcastForIode,
        EvaluationFailed,
        DegenerateOrbitFrame,
        AntennaOffsetUnavailable,
        Ut1Refused,
    };
    Kind kind = Kind::MissingOrbit;
    std::uint8_t has_nav_message = 0;  // UnsupportedHasNavMessage
    SsrCorrectionSize size;            // CorrectionTooLarge
    std::uint32_t iode = 0;            // NoBroadcastForIode
    DegradeReason ut1_reason = DegradeReason::BeforeCoverage;  // Ut1Refused
    friend bool operator==(const SsrStateRefusal&, const SsrStateRefusal&) = default;
};

// Which state a velocity must come from.
struct SsrVelocitySource {
    enum class Kind : std::uint8_t { Corrected, Broadcast, Declined, Ut1Refused };
    Kind kind = Kind::Declined;
    DegradeReason ut1_reason = DegradeReason::BeforeCoverage;
    friend bool operator==(const SsrVelocitySource&, const SsrVelocitySource&) = default;
};

// The outcome of a UT1 check during the antenna-offset conversion: the
// refusal under the strict policy, the accepted departure under the
// permissive one (the first of each kept).
struct SsrUt1State {
    std::optional<DegradeReason> refusal;
    std::optional<DegradeReason> departure;
};

// ---- the steps, usable on their own ------------------------------------

// Whether |t - epoch| is within the limit (strictly with `inclusive` false);
// with a query, decided exactly against the epoch's binary value and the
// limit's shortest decimal.
bool exact_symmetric_interval_fresh(const ExactEpochQuery* query, bool inclusive, double t_j2000_s,
                                    double epoch_j2000_s, double limit_s);
// Whether a correction is fresh at t: Galileo HAS from its reference epoch
// through min(limit, validity); RTCM and IGS SSR within min(limit, 90) s of
// the transmitted epoch either way (a high-rate clock also within 10 s).
bool correction_fresh(SsrSource source, const ExactEpochQuery* query, bool high_rate, double max_staleness_s,
                      double t_j2000_s, double ref_epoch_j2000_s, double transmitted_epoch_j2000_s,
                      double update_interval_s);
// (radial, along, cross) unit vectors of a broadcast state; none when the
// velocity or the angular momentum vanishes or a norm is not finite.
std::optional<std::array<std::array<double, 3>, 3>> velocity_aligned_basis(const std::array<double, 3>& position_ecef_m,
                                                                           const std::array<double, 3>& velocity_ecef_m_s);
// Position and velocity (by a 1 ms difference) of a Keplerian record at tk.
std::optional<std::pair<std::array<double, 3>, std::array<double, 3>>> broadcast_position_velocity_at_tk(
    const rinex_nav::BroadcastRecord& record, bool beidou_geo, double tk_s);
// The broadcast record the orbit correction's issue of data names,
// evaluated at t and chosen at the selection epoch (exactly with queries).
std::expected<SsrBroadcastState, SsrStateRefusal> ssr_broadcast_state(
    const BroadcastStore& broadcast, id::GnssSatelliteId satellite, std::uint32_t iode, const SsrNavMessage& nav,
    const ExactEpochQuery* query, const ExactEpochQuery* selection_query, double t_j2000_s,
    double selection_j2000_s);

class SsrCorrectedEphemeris final : public spp::source::EphemerisSource,
                                    public observables::ObservableEphemerisSource,
                                    public SsrCorrectionSource {
public:
    // The defaults: declining, strict UT1 and size policies, no antennas, no
    // attitude, the store's staleness limit; a fresh latch and record.
    SsrCorrectedEphemeris(const BroadcastStore& broadcast, const SsrCorrectionStore& store);
    // The same sharing `shared`, which must outlive the source and its copies.
    SsrCorrectedEphemeris(const BroadcastStore& broadcast, const SsrCorrectionStore& store, SsrSharedState& shared);
    SsrCorrectedEphemeris(const SsrCorrectedEphemeris& other);
    SsrCorrectedEphemeris& operator=(const SsrCorrectedEphemeris&) = delete;

    SsrCorrectedEphemeris with_fallback(SsrFallbackPolicy fallback) const;

    // Options, set field by field by the owner.
    SsrFallbackPolicy fallback;
    const antex::Antex* satellite_antennas = nullptr;
    double max_staleness_s;
    SsrSatelliteAttitude satellite_attitude = SsrSatelliteAttitude::Unavailable;
    ValidityMode ut1_validity = ValidityMode::Strict;
    SsrCorrectionSizePolicy correction_size_policy = SsrCorrectionSizePolicy::Strict;

    const BroadcastStore& broadcast() const noexcept { return broadcast_; }
    const SsrSharedState& shared() const noexcept { return *shared_; }

    // The core evaluation; with queries every freshness test and record
    // choice is exact and the doubles are the queries' J2000 seconds.
    std::expected<SsrCorrectedState, SsrStateRefusal> ssr_corrected_state(id::GnssSatelliteId satellite,
                                                                          const ExactEpochQuery* query,
                                                                          const ExactEpochQuery* selection_query,
                                                                          double t_j2000_s,
                                                                          double selection_j2000_s) const;
    // The antenna-phase-centre offset of a centre-of-mass position.
    std::optional<std::array<double, 3>> satellite_pco_to_apc(id::GnssSatelliteId satellite,
                                                              const std::array<double, 3>& position_ecef_m,
                                                              SsrUt1State& ut1, double t_j2000_s) const;
    // The state with the decline and fallback policy applied: none when
    // declined, the only error a UT1 refusal (and, exactly, the fallback's).
    spp::source::PositionClockOutcome corrected_state_with_group_delay_checked_selected(id::GnssSatelliteId satellite,
                                                                                       double t_j2000_s,
                                                                                       double selection_j2000_s) const;
    spp::source::PositionClockOutcome corrected_state_with_group_delay_checked_selected_query(
        id::GnssSatelliteId satellite, const ExactEpochQuery& query, const ExactEpochQuery& selection_query) const;
    std::expected<std::pair<std::optional<spp::source::PositionClock>, std::optional<DegradeReason>>, error::Error>
    corrected_state_checked(id::GnssSatelliteId satellite, double t_j2000_s) const;
    SsrVelocitySource velocity_source(id::GnssSatelliteId satellite, double t_j2000_s,
                                      double selection_j2000_s) const;
    bool excluded_at(id::GnssSatelliteId satellite, double t_j2000_s) const;

    // ------------------------------------------------------------ SsrCorrectionSource
    const SsrCorrectionStore& ssr_store() const override { return store_; }
    std::optional<SsrSolution> applied_orbit_clock_solution(id::GnssSatelliteId satellite,
                                                            double t_j2000_s) const override;
    std::expected<std::optional<SsrSolution>, error::Error> try_applied_orbit_clock_solution(
        id::GnssSatelliteId satellite, double t_j2000_s) const override;
    std::optional<SsrCorrectionSize> correction_size_refusal(id::GnssSatelliteId satellite, double t_j2000_s,
                                                             double selection_j2000_s) const override;
    std::optional<SsrCorrectionSize> correction_size_refusal_at_epoch_query(
        id::GnssSatelliteId satellite, const ExactEpochQuery& query,
        const ExactEpochQuery& selection_query) const override;

    // ------------------------------------------------------------ EphemerisSource
    std::optional<spp::source::PositionClock> position_clock_at_j2000_s(id::GnssSatelliteId satellite,
                                                                        double t) const override;
    spp::source::PositionClockOutcome try_position_clock_group_delay_selected_at_exact_epoch(
        id::GnssSatelliteId satellite, const ExactEpoch& epoch, double select_j2000_s) const override;
    spp::source::TransmitClockOutcome try_transmit_epoch_clock_at_exact_epoch(id::GnssSatelliteId satellite,
                                                                              const ExactEpoch& epoch,
                                                                              double select_j2000_s) const override;
    spp::source::PositionClockOutcome try_position_clock_group_delay_selected_at_epoch_query(
        id::GnssSatelliteId satellite, const ExactEpochQuery& epoch,
        const ExactEpochQuery& selection) const override;
    spp::source::TransmitClockOutcome try_transmit_epoch_clock_at_epoch_query(
        id::GnssSatelliteId satellite, const ExactEpochQuery& epoch,
        const ExactEpochQuery& selection) const override;
    // Also the observable interface's group delay.
    std::optional<double> single_frequency_group_delay_s(id::GnssSatelliteId satellite, double t) const override;
    // The clock of every answer already holds the relativistic term.
    spp::source::ClockRelativity clock_relativity_s(id::GnssSatelliteId, double) const override {
        return spp::source::ClockRelativity::not_applicable();
    }
    spp::source::ClockRelativity clock_relativity_for_state_s(id::GnssSatelliteId, double,
                                                              const std::array<double, 3>&) const override {
        return spp::source::ClockRelativity::not_applicable();
    }
    spp::source::ClockRelativity clock_relativity_for_state_at_epoch_query(
        id::GnssSatelliteId, const ExactEpochQuery&, const std::array<double, 3>&) const override {
        return spp::source::ClockRelativity::not_applicable();
    }
    spp::source::PositionClockOutcome try_position_clock_at_j2000_s(id::GnssSatelliteId satellite,
                                                                    double t) const override;
    spp::source::PositionClockOutcome try_position_clock_group_delay_at_j2000_s(id::GnssSatelliteId satellite,
                                                                                double t) const override;
    spp::source::PositionClockOutcome try_position_clock_group_delay_selected_at_j2000_s(
        id::GnssSatelliteId satellite, double t, double selection_j2000_s) const override;
    spp::source::TransmitClockOutcome try_transmit_epoch_clock_s(id::GnssSatelliteId satellite, double t,
                                                                 double selection_j2000_s) const override;
    const spp::source::SsrCorrectionSource* ssr_correction_source() const override { return &size_refusals_; }
    double ephemeris_variance_m2(id::GnssSatelliteId satellite, double t) const override {
        return ephemeris_variance_m2(satellite, t, t);
    }
    double ephemeris_variance_m2(id::GnssSatelliteId satellite, double t, double selection_j2000_s) const;
    double ephemeris_variance_at_epoch_query(id::GnssSatelliteId satellite, const ExactEpochQuery& epoch,
                                             const ExactEpochQuery& selection) const override;

    // ------------------------------------------------------------ ObservableEphemerisSource
    observables::ObservableStateResult observable_state_at_j2000_s(id::GnssSatelliteId satellite,
                                                                   double t) const override;
    std::expected<observables::ObservableStateRemark, observables::ObservablesError> try_observable_state_at_j2000_s(
        id::GnssSatelliteId satellite, double t) const override;
    const observables::SsrCorrections* ssr_corrections() const override { return this; }
    bool clock_includes_relativity() const override { return true; }
    std::expected<observables::ObservableStateGroupDelayRemark, observables::ObservablesError>
    try_observable_state_group_delay_selected_at_j2000_s(id::GnssSatelliteId satellite, double t,
                                                         double selection_j2000_s) const override;
    observables::VelocityResult velocity_selected_at_j2000_s(id::GnssSatelliteId satellite, double t,
                                                             double selection_j2000_s) const override;
    std::expected<observables::ObservableTransmitClock, observables::ObservablesError>
    try_observable_transmit_epoch_clock_s(id::GnssSatelliteId satellite, double t,
                                          double selection_j2000_s) const override;
    observables::VelocityResult velocity_at_j2000_s(id::GnssSatelliteId satellite, double t) const override {
        return velocity_selected_at_j2000_s(satellite, t, t);
    }

private:
    // The two size operations the positioning solvers read, with their
    // own result type.
    class SizeRefusals final : public spp::source::SsrCorrectionSource {
    public:
        explicit SizeRefusals(const SsrCorrectedEphemeris& owner) : owner_(&owner) {}
        std::optional<spp::source::SsrSizeRefusal> correction_size_refusal(id::GnssSatelliteId satellite, double t,
                                                                           double select_j2000_s) const override;
        std::optional<spp::source::SsrSizeRefusal> correction_size_refusal_at_epoch_query(
            id::GnssSatelliteId satellite, const ExactEpochQuery& query,
            const ExactEpochQuery& select_query) const override;

    private:
        const SsrCorrectedEphemeris* owner_;
    };

    spp::source::PositionClockOutcome refusal_outcome(id::GnssSatelliteId satellite, const SsrStateRefusal& refusal,
                                                      const ExactEpochQuery* query,
                                                      const ExactEpochQuery* selection_query, double t,
                                                      double selection) const;
    bool centre_of_mass_orbit(id::GnssSatelliteId satellite) const;
    double refused_variance(id::GnssSatelliteId satellite, const SsrStateRefusal& refusal,
                            const ExactEpochQuery* query, const ExactEpochQuery* selection_query, double t,
                            double selection) const;

    const BroadcastStore& broadcast_;
    const SsrCorrectionStore& store_;
    std::shared_ptr<SsrSharedState> shared_;
    SizeRefusals size_refusals_{*this};
};

// The ephemeris variance (m^2) of a URA index: 0.0225 without an index or
// for index 0, 29.88262225 for the open class 63.
double ssr_ura_variance_m2(std::optional<std::uint8_t> ura_index);

}  // namespace veldrian_core::ssr
