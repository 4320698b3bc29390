// The broadcast ephemeris store of one navigation file: every Keplerian,
// GLONASS and SBAS record with its selection order, the ionosphere frames
// and the header. It picks the record in force for a satellite and a time
// (by distance, message family and usability), evaluates it at double
// times or exact epochs, and is the broadcast source of positioning and
// observable prediction.
//
// Built once; afterwards only the message preference changes. Each
// satellite's positions in each selection order are gathered at
// construction, so a selection walks only that satellite's records and a
// query allocates nothing.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string_view>
#include <vector>

#include "astro/time/exact_epoch.hpp"
#include "broadcast/orbit.hpp"
#include "id/id.hpp"
#include "observables/ephemeris_source.hpp"
#include "positioning/rinex_spp_assembly_source.hpp"
#include "rinex_nav/body.hpp"
#include "rinex_nav/header.hpp"
#include "rinex_nav/mod.hpp"
#include "sbas/source.hpp"
#include "spp/ephemeris_source.hpp"

namespace veldrian_core::rinex_nav::store {

using astro::time::exact::ExactEpoch;
using astro::time::exact::ExactEpochQuery;
using broadcast::BroadcastSatelliteState;

enum class NavMessagePreference : std::uint8_t { PreferLegacy = 0, PreferModern = 1 };

using SelectionKey = std::array<double, 2>;

// Position (m), clock (s; relativistic term in, group delay not out) and the
// group delay where the record family states one.
using StateGroupDelay = spp::source::PositionClockGroupDelay;
using Velocity = std::array<double, 3>;

// The SBAS and GLONASS broadcast state a state-space correction applies to.
struct SsrBroadcastState {
    std::array<double, 3> position_m{};
    std::array<double, 3> velocity_m_s{};
    double clock_s = 0.0;
};

class BroadcastStore final : public sbas::source::IssueAwareBroadcast,
                             public observables::ObservableEphemerisSource,
                             public positioning::RinexSppAssemblySource {
public:
    static std::expected<BroadcastStore, NavParseError> from_nav(std::string_view text);

    IonoCorrections header_iono;
    NavHeader header;
    std::vector<BroadcastRecord> records;
    std::vector<std::uint32_t> keplerian_order;
    std::vector<GlonassRecord> glonass_records;
    std::vector<std::uint32_t> glonass_order;
    std::vector<SbasRecord> sbas_records;
    std::vector<std::uint32_t> sbas_order;
    std::vector<IonosphereFrame> ion_frames;
    std::vector<SkippedNavBlock> skipped_blocks;
    std::vector<NavDiagnostic> departures;
    NavMessagePreference message_preference = NavMessagePreference::PreferLegacy;
    bool exclude_unusable = true;

    // ------------------------------------------------------------ construction and reads
    IonoCorrections iono_corrections() const;
    std::map<std::uint8_t, std::int8_t> glonass_frequency_channels() const;
    static std::vector<std::uint32_t> keplerian_selection_order(const std::vector<BroadcastRecord>& records);
    static double sbas_frame_key(const SbasRecord& record) noexcept;

    // ------------------------------------------------------------ selection at double times
    const BroadcastRecord* select(GnssSatelliteId satellite, double t) const noexcept;
    const GlonassRecord* select_glonass(GnssSatelliteId satellite, double t) const noexcept;
    const SbasRecord* select_sbas(GnssSatelliteId satellite, double t) const noexcept;
    const BroadcastRecord* select_by_iode_at(GnssSatelliteId satellite, std::uint8_t iode, double t) const noexcept;
    const BroadcastRecord* select_by_issue_at(GnssSatelliteId satellite, std::uint32_t issue_value,
                                              NavMessage issue_message, NavMessage message, double t) const noexcept;
    const BroadcastRecord* select_by_issue_low_bits_at(GnssSatelliteId satellite, std::uint32_t value,
                                                       std::uint32_t bits, NavMessage message,
                                                       double t) const noexcept;
    const BroadcastRecord* select_by_beidou_ssr_iod_at(GnssSatelliteId satellite, std::uint32_t iod,
                                                       NavMessage message, double t) const noexcept;
    const BroadcastRecord* select_by_beidou_ssr_iod_at_epoch_query(GnssSatelliteId satellite, std::uint32_t iod,
                                                                   NavMessage message,
                                                                   const ExactEpochQuery& q) const;
    // The first record of the selection order with the message and issue
    // (its low `bits` bits when nonzero) within the exact window of `q`; a
    // match failing the health rule ends the search with nothing.
    const BroadcastRecord* select_by_issue_at_epoch_query(GnssSatelliteId satellite, std::uint32_t issue_value,
                                                          std::uint32_t bits, NavMessage message,
                                                          const ExactEpochQuery& q) const;
    bool keplerian_excluded(const BroadcastRecord& record) const noexcept;

    // ------------------------------------------------------------ selection and evaluation at exact epochs
    static std::optional<bool> within_exact_interval(const ExactEpochQuery& q, const ExactEpochQuery& other,
                                                     double limit_s);
    bool record_within_exact_limit(const BroadcastRecord& record, const ExactEpochQuery& q) const;
    static std::optional<ExactEpochQuery> exact_sbas_epoch_query(const SbasRecord& record);
    std::optional<std::pair<double, double>> exact_record_deltas(const ExactEpochQuery& q,
                                                                 const BroadcastRecord& record) const;
    const BroadcastRecord* select_record_at_epoch_query(GnssSatelliteId satellite, const ExactEpochQuery& q) const;
    const GlonassRecord* select_glonass_at_epoch_query(GnssSatelliteId satellite, const ExactEpochQuery& q) const;
    const SbasRecord* select_sbas_at_epoch_query(GnssSatelliteId satellite, const ExactEpochQuery& q) const;
    std::optional<BroadcastSatelliteState> evaluate_record_at_epoch_query(const BroadcastRecord& record,
                                                                          const ExactEpochQuery& q,
                                                                          bool beidou_geo) const;

    // ------------------------------------------------------------ evaluation at double times
    static BroadcastSatelliteState evaluate_record_unchecked(const BroadcastRecord& record, bool beidou_geo,
                                                             double time_of_week) noexcept;
    std::optional<StateGroupDelay> state_with_group_delay_selected(GnssSatelliteId satellite, double t_eval,
                                                                   double t_select) const noexcept;
    std::optional<spp::source::PositionClock> state_by_iode_at(GnssSatelliteId satellite, std::uint8_t iode,
                                                               double t) const noexcept override;
    std::optional<StateGroupDelay> state_group_delay_by_iode_selected_at(GnssSatelliteId satellite, std::uint8_t iode,
                                                                         double t_eval,
                                                                         double t_select) const noexcept override;
    std::optional<double> transmit_epoch_clock_s(GnssSatelliteId satellite, double t, double t_select) const noexcept;
    std::optional<Velocity> keplerian_record_velocity(const BroadcastRecord& record, GnssSystem system,
                                                      std::uint8_t number, double t) const noexcept;
    std::optional<Velocity> selected_record_velocity_at(GnssSatelliteId satellite, double t_eval,
                                                        double t_select) const noexcept;
    std::optional<double> store_group_delay_s(GnssSatelliteId satellite, double t) const noexcept;
    std::optional<double> store_variance_m2(GnssSatelliteId satellite, double t) const noexcept;
    static double keplerian_variance_m2(const BroadcastRecord& record) noexcept;

    // ------------------------------------------------------------ EphemerisSource
    // From the earliest record's window start to the latest one's end.
    std::optional<spp::source::CoverageSpan> coverage_j2000_s() const override;
    std::optional<spp::source::PositionClock> position_clock_at_j2000_s(GnssSatelliteId satellite,
                                                                        double t) const override;
    spp::source::PositionClockOutcome try_position_clock_group_delay_selected_at_exact_epoch(
        GnssSatelliteId satellite, const ExactEpoch& epoch, double select_j2000_s) const override;
    spp::source::TransmitClockOutcome try_transmit_epoch_clock_at_exact_epoch(GnssSatelliteId satellite,
                                                                              const ExactEpoch& epoch,
                                                                              double select_j2000_s) const override;
    spp::source::PositionClockOutcome try_position_clock_group_delay_selected_at_epoch_query(
        GnssSatelliteId satellite, const ExactEpochQuery& epoch, const ExactEpochQuery& selection) const override;
    spp::source::TransmitClockOutcome try_transmit_epoch_clock_at_epoch_query(
        GnssSatelliteId satellite, const ExactEpochQuery& epoch, const ExactEpochQuery& selection) const override;
    std::optional<double> single_frequency_group_delay_s(GnssSatelliteId satellite, double t) const override;
    spp::source::ClockRelativity clock_relativity_s(GnssSatelliteId, double) const override {
        return spp::source::ClockRelativity::unavailable();
    }
    spp::source::ClockRelativity clock_relativity_for_state_s(GnssSatelliteId, double,
                                                              const std::array<double, 3>&) const override {
        return spp::source::ClockRelativity::not_applicable();
    }
    spp::source::ClockRelativity clock_relativity_for_state_at_epoch_query(
        GnssSatelliteId, const ExactEpochQuery&, const std::array<double, 3>&) const override {
        return spp::source::ClockRelativity::not_applicable();
    }
    std::optional<spp::source::PositionClockGroupDelay> position_clock_group_delay_at_j2000_s(
        GnssSatelliteId satellite, double t) const override;
    spp::source::PositionClockOutcome try_position_clock_at_j2000_s(GnssSatelliteId satellite,
                                                                    double t) const override;
    spp::source::PositionClockOutcome try_position_clock_group_delay_at_j2000_s(GnssSatelliteId satellite,
                                                                                double t) const override;
    spp::source::PositionClockOutcome try_position_clock_group_delay_selected_at_j2000_s(
        GnssSatelliteId satellite, double t_eval, double t_select) const override;
    spp::source::TransmitClockOutcome try_transmit_epoch_clock_s(GnssSatelliteId satellite, double t,
                                                                 double t_select) const override;
    double ephemeris_variance_m2(GnssSatelliteId satellite, double t_state, double t_select) const;
    double ephemeris_variance_m2(GnssSatelliteId satellite, double t) const override {
        return ephemeris_variance_m2(satellite, t, t);
    }
    double ephemeris_variance_at_epoch_query(GnssSatelliteId satellite, const ExactEpochQuery& state,
                                             const ExactEpochQuery& selection) const override;

    // ------------------------------------------------------------ ObservableEphemerisSource
    observables::ObservableStateResult observable_state_at_j2000_s(GnssSatelliteId satellite,
                                                                   double t) const override;
    bool clock_includes_relativity() const override { return true; }
    std::expected<observables::ObservableStateGroupDelay, observables::ObservablesError>
    observable_state_group_delay_at_j2000_s(GnssSatelliteId satellite, double t) const override;
    std::expected<observables::ObservableStateGroupDelayRemark, observables::ObservablesError>
    try_observable_state_group_delay_at_j2000_s(GnssSatelliteId satellite, double t) const override;
    std::expected<observables::ObservableStateGroupDelayRemark, observables::ObservablesError>
    try_observable_state_group_delay_selected_at_j2000_s(GnssSatelliteId satellite, double t_eval,
                                                         double t_select) const override;
    observables::VelocityResult velocity_selected_at_j2000_s(GnssSatelliteId satellite, double t_eval,
                                                             double t_select) const override;
    std::expected<observables::ObservableTransmitClock, observables::ObservablesError>
    try_observable_transmit_epoch_clock_s(GnssSatelliteId satellite, double t,
                                          double t_select) const override;
    observables::VelocityResult velocity_at_j2000_s(GnssSatelliteId satellite, double t) const override;

    // ------------------------------------------------------------ IssueAwareBroadcast
    std::optional<StateGroupDelay> state_group_delay_by_iode_at(GnssSatelliteId satellite, std::uint8_t iode,
                                                                double t) const override;
    std::optional<Velocity> velocity_by_iode_at(GnssSatelliteId satellite, std::uint8_t iode,
                                                double t) const override;
    std::optional<Velocity> broadcast_velocity_at(GnssSatelliteId satellite, double t) const override;
    std::optional<StateGroupDelay> state_group_delay_by_iode_selected_at_epoch_query(
        GnssSatelliteId satellite, std::uint8_t iode, const ExactEpochQuery& eval,
        const ExactEpochQuery& selection) const override;
    std::optional<Velocity> velocity_by_iode_selected_at(GnssSatelliteId satellite, std::uint8_t iode, double t_eval,
                                                         double t_select) const override;
    std::optional<Velocity> broadcast_velocity_selected_at(GnssSatelliteId satellite, double t_eval,
                                                           double t_select) const override;

    // ------------------------------------------------------------ RinexSppAssemblySource
    positioning::RinexSppIonosphere rinex_spp_ionosphere_at(double t) const override;
    positioning::RinexSppBroadcastCorrections rinex_spp_broadcast_corrections() const override;

    // ------------------------------------------------------------ states for state-space corrections
    std::optional<SsrBroadcastState> sbas_ssr_state(GnssSatelliteId satellite, std::uint32_t iod, bool by_iodn,
                                                    double t_eval, double t_select) const noexcept;
    std::optional<SsrBroadcastState> sbas_ssr_state_at_query(GnssSatelliteId satellite, std::uint32_t iod,
                                                             bool by_iodn, const ExactEpochQuery& eval,
                                                             const ExactEpochQuery& selection) const;
    std::optional<SsrBroadcastState> glonass_ssr_state(GnssSatelliteId satellite, std::uint32_t iod, double t_eval,
                                                       double t_select) const noexcept;
    std::optional<SsrBroadcastState> glonass_ssr_state_at_query(GnssSatelliteId satellite, std::uint32_t iod,
                                                                const ExactEpochQuery& eval,
                                                                const ExactEpochQuery& selection) const;
    // The GLONASS issue of data of a record: its Moscow time of day in
    // quarter hours, rounded.
    static std::uint32_t glonass_iod(const GlonassRecord& record) noexcept;

    // The broadcast time of week of a GPS-aligned J2000 time (BeiDou: BDT).
    static double time_of_week(double t, bool beidou) noexcept;

private:
    // The time since the record's ephemeris epoch (first; 0 unless asked)
    // and clock epoch (second), both wrapped into the week.
    template <bool WithToe>
    std::optional<std::pair<double, double>> exact_deltas(const ExactEpochQuery& q,
                                                          const BroadcastRecord& record) const;
    // Values derived once per record: selection instants and exact instants.
    struct KeplerianCache {
        double toe_j2000_s = 0.0;
        std::optional<ExactEpochQuery> toe_exact;
        std::optional<ExactEpochQuery> toc_exact;
        // Both instants stated and of one value: every query is as far from
        // one as from the other.
        bool toe_is_toc = false;
    };
    struct GlonassCache {
        double toe_gps_j2000_s = 0.0;
        std::optional<ExactEpochQuery> toe_exact;
    };
    struct SbasCache {
        double epoch_j2000_s = 0.0;
        std::optional<ExactEpochQuery> epoch_exact;
    };

    // One slot per possible satellite: positions in selection order.
    static constexpr std::size_t kSlots = 7 * 256;
    static std::size_t slot(GnssSatelliteId satellite) noexcept {
        return static_cast<std::size_t>(satellite.system) * 256 + satellite.prn;
    }
    struct Range {
        std::uint32_t begin = 0;
        std::uint32_t end = 0;
    };
    std::span<const std::uint32_t> positions(const std::vector<std::uint32_t>& flat, const std::vector<Range>& index,
                                             GnssSatelliteId satellite) const noexcept {
        if (index.empty()) return {};
        const Range r = index[slot(satellite)];
        return std::span<const std::uint32_t>(flat.data() + r.begin, r.end - r.begin);
    }
    void build_indexes();

    // The nearest record of each message family within its window of `q`,
    // before the message preference and the usability rule; false where a
    // candidate lacks its exact instant.
    bool keplerian_pair_at_epoch_query(GnssSatelliteId satellite, const ExactEpochQuery& q,
                                       const BroadcastRecord*& legacy, const BroadcastRecord*& cnav) const;
    // The open interval of query values around `value` over which that pair
    // stays the same: every window edge of the satellite's records and every
    // midpoint between a family's pick and the records of its family bounds
    // it. False when `value` lies on one of them.
    bool keplerian_pair_span(GnssSatelliteId satellite, const astro::time::exact::ExactSeconds& value,
                             const BroadcastRecord* legacy, const BroadcastRecord* cnav,
                             std::optional<astro::time::exact::ExactSeconds>& after,
                             std::optional<astro::time::exact::ExactSeconds>& before) const;

    std::vector<KeplerianCache> kep_cache_;
    std::vector<GlonassCache> glo_cache_;
    std::vector<SbasCache> sbas_cache_;
    std::vector<std::uint32_t> kep_by_sat_;
    std::vector<Range> kep_index_;
    std::vector<std::uint32_t> glo_by_sat_;
    std::vector<Range> glo_index_;
    std::vector<std::uint32_t> sbas_by_sat_;
    std::vector<Range> sbas_index_;
    // Names the indexes above: each build draws a new one, so choices
    // remembered for one build are never taken for another.
    std::uint64_t selection_generation_ = 0;

    std::optional<StateGroupDelay> keplerian_state(const BroadcastRecord& record, GnssSatelliteId satellite,
                                                   double t_eval) const noexcept;
    bool sbas_usable(const SbasRecord& record) const noexcept;
    bool keplerian_window_holds(const BroadcastRecord& record, std::size_t position, double t) const noexcept;
    bool health_rule_fails(const BroadcastRecord& record) const noexcept;
    const BroadcastRecord* keplerian_choice(const BroadcastRecord* legacy, const BroadcastRecord* cnav,
                                            bool gps_or_qzss) const noexcept;
};

}  // namespace veldrian_core::rinex_nav::store
