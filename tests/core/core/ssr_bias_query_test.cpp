// Code and phase bias queries over the SSR correction store.
#include "ssr/bias_query.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "error/text_forms.hpp"

namespace {

using namespace veldrian_core::ssr;
using namespace veldrian_core::ssr::signal;
using veldrian_core::astro::time::TimeScale;
using veldrian_core::id::GnssSatelliteId;
using veldrian_core::id::GnssSystem;
using veldrian_core::rtcm::SsrKind;
using veldrian_core::rtcm::ssr::SsrMessage;

const GnssSatelliteId kG1 = *GnssSatelliteId::make(GnssSystem::Gps, 1);
// Names the same instant as the epoch_time of 100 s written by bias_message, so a message taken in
// with this receiver time has kT as its reference time.
const SsrWeekTow kWeek{100.0, 2200, TimeScale::Gpst};
// Seconds since J2000 on the GPS scale: 630763200 s lie between the GPS epoch and 2000-01-01
// 12:00, so 1330560000 + 100 - 630763200 = 699796900.
const double kT = 2200 * 604800.0 + 100.0 - 630763200.0;

// The parse result is dereferenced without a check, so the code has to be a signal name that
// SignalCode accepts, such as 1C or 2X.
SsrSignalKey gps(const char* code) { return SsrSignalKey::physical({GnssSystem::Gps, *SignalCode::parse(code)}); }

// Holds one signal of satellite 1. The bias is fixed at 62 for code, read back as 0.62 m, and at
// 300 for phase, read back as 0.03 m. The counter reaches phase messages only. Passing igs turns
// the message into number 4076, which also changes what signal_id refers to.
SsrMessage bias_message(SsrKind kind, std::uint8_t signal_id, std::uint8_t counter, std::uint16_t provider = 1,
                        std::optional<std::uint8_t> igs = std::nullopt) {
    SsrMessage m;
    m.message_number = igs ? 4076 : (kind == SsrKind::CodeBias ? 1059 : 1265);
    m.igs_ssr_version = igs;
    m.kind = kind;
    m.header.epoch_time = 100;
    m.header.update_interval = 2;
    m.header.provider_id = provider;
    if (kind == SsrKind::CodeBias) {
        m.code_bias.push_back({.satellite_id = 1, .signals = {{signal_id, 62}}});
    } else {
        m.phase_bias.push_back(
            {.satellite_id = 1, .signals = {{.signal_id = signal_id, .discontinuity_counter = counter, .bias = 300}}});
    }
    return m;
}

TEST(SsrBiasQuery, CodeBiasValidityWindow) {
    SsrCorrectionStore store(OrbitReferencePoint::AntennaPhaseCenter);
    ASSERT_TRUE(store.ingest_ssr(bias_message(SsrKind::CodeBias, 9, 0), kWeek));
    struct Case {
        double epoch;
        SsrBiasStatus status;
    };
    // Both ends belong to the window: kT - 90 s and kT + 90 s are served, while half a second
    // further out is refused with a different status on each side.
    for (const auto& c : {Case{kT - 90.0, SsrBiasStatus::Available}, Case{kT + 90.0, SsrBiasStatus::Available},
                          Case{kT + 90.5, SsrBiasStatus::Expired}, Case{kT - 90.5, SsrBiasStatus::NotYetValid},
                          Case{std::nan(""), SsrBiasStatus::InvalidEpoch}}) {
        const auto r = query_code_bias(store, kG1, gps("2X"), c.epoch);
        EXPECT_EQ(r.status, c.status) << c.epoch - kT;
        EXPECT_EQ(r.bias_m.has_value(), c.status == SsrBiasStatus::Available);
    }
    const auto expired = query_code_bias(store, kG1, gps("2X"), kT + 90.5);
    // The inner parentheses keep the preprocessor from reading the comma between the epochs as a
    // macro argument separator; braces do not protect it. The details give the last valid epoch
    // first, then the queried one.
    EXPECT_EQ(expired.details, SsrBiasResolutionDetails{(resolution::EpochExpired{kT + 90.0, kT + 90.5})});
    // The message leaves its SSR issue at the default, hence 0. The issue is still reported
    // although the bias itself is withheld.
    EXPECT_EQ(expired.iod_ssr, std::uint8_t{0});
    // Satellite 9 has no bias in the store, yet the status is InvalidEpoch and not Missing, so a
    // NaN epoch outranks a failed lookup.
    const auto other = query_code_bias(store, *GnssSatelliteId::make(GnssSystem::Gps, 9), gps("1C"), std::nan(""));
    EXPECT_EQ(other.status, SsrBiasStatus::InvalidEpoch);
}

TEST(SsrBiasQuery, IgsUnassignedIndexIsNotAPhysicalSignal) {
    SsrCorrectionStore store(OrbitReferencePoint::AntennaPhaseCenter);
    // The last argument marks the message as IGS SSR. Index 9 reads as 2X in the RTCM message of
    // the previous test, but here it belongs to no physical signal.
    ASSERT_TRUE(store.ingest_ssr(bias_message(SsrKind::CodeBias, 9, 0, 1, 1), kWeek));
    EXPECT_EQ(query_code_bias(store, kG1, gps("2X"), kT).status, SsrBiasStatus::Missing);
    const SsrRawSignal raw{SsrSource::IgsSsr, GnssSystem::Gps, 9};
    const auto r = query_code_bias(store, kG1, SsrSignalKey::unknown(raw), kT);
    EXPECT_EQ(r.status, SsrBiasStatus::UnknownSignal);
    EXPECT_EQ(r.details, SsrBiasResolutionDetails{resolution::UnknownSignal{raw}});
    // Unlike an expired bias, an unknown signal comes back with its value, 62 read as 0.62 m. The
    // presence of bias_m therefore does not imply the status Available.
    EXPECT_DOUBLE_EQ(*r.bias_m, 0.62);
}

TEST(SsrBiasQuery, PhaseContinuityTokens) {
    SsrCorrectionStore store(OrbitReferencePoint::AntennaPhaseCenter);
    ASSERT_TRUE(store.ingest_ssr(bias_message(SsrKind::PhaseBias, 0, 3), kWeek));
    // Without an earlier token there is nothing to compare, so the bias is available at once and
    // the result carries the first token for the caller to keep.
    const auto first = query_phase_bias(store, kG1, gps("1C"), std::nullopt, kT);
    EXPECT_EQ(first.status, SsrBiasStatus::Available);
    EXPECT_EQ(first.discontinuity_details, SsrDiscontinuityDetails{discontinuity::InitialTokenEstablished{}});
    ASSERT_TRUE(first.continuity_token);
    const auto token = *first.continuity_token;

    // Repeating the message with counter 3 leaves the older token continuous; a new ingest alone
    // does not force a reset.
    ASSERT_TRUE(store.ingest_ssr(bias_message(SsrKind::PhaseBias, 0, 3), kWeek));
    const auto same = query_phase_bias(store, kG1, gps("1C"), token, kT);
    EXPECT_EQ(same.status, SsrBiasStatus::Available);
    EXPECT_EQ(same.discontinuity_details, SsrDiscontinuityDetails{discontinuity::Continuous{}});
    EXPECT_DOUBLE_EQ(*same.bias_m, 0.03);

    ASSERT_TRUE(store.ingest_ssr(bias_message(SsrKind::PhaseBias, 0, 4), kWeek));
    // The token dates from counter 3 and the store now holds 4, so the bias is withheld. The
    // result still carries a new token, and handing that one back is how the caller accepts the
    // jump and gets continuity again.
    const auto reset = query_phase_bias(store, kG1, gps("1C"), token, kT);
    EXPECT_EQ(reset.status, SsrBiasStatus::PhaseDiscontinuityNeedsReset);
    const SsrBiasResolutionDetails counter_changed =
        resolution::PhaseDiscontinuity{discontinuity::RtcmDiscontinuityCounterChanged{3, 4}};
    EXPECT_EQ(reset.details, counter_changed);
    EXPECT_FALSE(reset.bias_m);
    const auto again = query_phase_bias(store, kG1, gps("1C"), reset.continuity_token, kT);
    EXPECT_EQ(again.discontinuity_details, SsrDiscontinuityDetails{discontinuity::Continuous{}});

    auto ahead = *reset.continuity_token;
    // One generation beyond the token just issued describes a state this store has not reached,
    // which is told apart from an ordinary discontinuity.
    ahead.generation += 1;
    EXPECT_EQ(query_phase_bias(store, kG1, gps("1C"), ahead, kT).discontinuity_details,
              SsrDiscontinuityDetails{discontinuity::FutureToken{}});
    auto elsewhere = *reset.continuity_token;
    elsewhere.sat = *GnssSatelliteId::make(GnssSystem::Gps, 2);
    EXPECT_EQ(query_phase_bias(store, kG1, gps("1C"), elsewhere, kT).discontinuity_details,
              SsrDiscontinuityDetails{discontinuity::MismatchedToken{}});

    // Provider 2 replaces provider 1 while the counter stays at 4. An equal counter from another
    // solution proves nothing about continuity, so the change of solution is what gets reported.
    ASSERT_TRUE(store.ingest_ssr(bias_message(SsrKind::PhaseBias, 0, 4, 2), kWeek));
    const auto changed = query_phase_bias(store, kG1, gps("1C"), reset.continuity_token, kT);
    ASSERT_TRUE(changed.discontinuity_details);
    EXPECT_TRUE(std::holds_alternative<discontinuity::SolutionChanged>(*changed.discontinuity_details));
}

TEST(SsrBiasQuery, DoNotUseWindowExcludes) {
    std::map<GnssSatelliteId, SatCorrections> sats;
    sats[kG1].do_not_use = DoNotUseWindow{kT, 10.0};
    const SsrCorrectionStore store(OrbitReferencePoint::AntennaPhaseCenter, sats);
    // No bias was ever stored, so Excluded here shows that the exclusion is decided before the
    // lookup. The end of the window counts as inside; half a second later the same query is merely
    // Missing.
    const auto r = query_code_bias(store, kG1, gps("1C"), kT + 10.0);
    EXPECT_EQ(r.status, SsrBiasStatus::Excluded);
    EXPECT_EQ(r.lifetime, SsrLifetime{lifetime::GalileoHasValidityInterval{10.0}});
    EXPECT_EQ(query_code_bias(store, kG1, gps("1C"), kT + 10.5).status, SsrBiasStatus::Missing);
    // Formatting kT with debug_f64 ties the expected text to the library's own number format
    // instead of a hand-written literal.
    EXPECT_EQ(debug_text(r.details), "ExcludedByDoNotUse { ref_epoch_j2000_s: " +
                                         veldrian_core::error::debug_f64(kT) + ", validity_interval_s: 10.0 }");
    EXPECT_EQ(debug_text(*r.lifetime), "GalileoHasValidityInterval(10.0)");
}

TEST(SsrBiasQuery, ExactExclusionIncludesBothEnds) {
    using veldrian_core::astro::time::exact::ExactEpoch;
    const auto at = [](double t) { return *ExactEpoch::from_binary_j2000_seconds(t); };
    std::map<GnssSatelliteId, SatCorrections> sats;
    sats[kG1].do_not_use = DoNotUseWindow{100.25, 0.1};
    const auto g2 = *GnssSatelliteId::make(GnssSystem::Gps, 2);
    // A window whose start is NaN contains no epoch, so g2 must stay usable.
    sats[g2].do_not_use = DoNotUseWindow{std::nan(""), 10.0};
    const SsrCorrectionStore store(OrbitReferencePoint::AntennaPhaseCenter, sats);
    EXPECT_TRUE(store.is_satellite_excluded_at_epoch_query(kG1, at(100.25)));
    // The duration counts as its decimal 0.1, so the window ends exactly at
    // 100.35: the double below that decimal is inside, the one above is not.
    EXPECT_TRUE(store.is_satellite_excluded_at_epoch_query(kG1, at(100.35)));
    EXPECT_FALSE(store.is_satellite_excluded_at_epoch_query(kG1, at(std::nextafter(100.35, 200.0))));
    // The start is closed as well: 100.25 is excluded, the next double below it is not.
    EXPECT_FALSE(store.is_satellite_excluded_at_epoch_query(kG1, at(std::nextafter(100.25, 0.0))));
    EXPECT_FALSE(store.is_satellite_excluded_at_epoch_query(kG1, at(100.36)));
    EXPECT_FALSE(store.is_satellite_excluded_at_epoch_query(g2, at(100.0)));
    // A satellite with no entry in the map is not excluded.
    EXPECT_FALSE(store.is_satellite_excluded_at_epoch_query(*GnssSatelliteId::make(GnssSystem::Gps, 3), at(0.0)));
}

// Pins the text exactly: whole seconds keep their .0, single unnamed values stand in parentheses,
// and named fields stand in braces, also when one value is nested in another.
TEST(SsrBiasQuery, DebugForms) {
    EXPECT_EQ(debug_text(SsrBiasStatus::PhaseDiscontinuityNeedsReset), "PhaseDiscontinuityNeedsReset");
    EXPECT_EQ(debug_text(SsrLifetime{lifetime::RtcmUpdateInterval{5.0}}), "RtcmUpdateInterval(5.0)");
    EXPECT_EQ(debug_text(PhaseDiscontinuityIndicator{indicator::RtcmDiscontinuityCounter{3}}),
              "RtcmDiscontinuityCounter(3)");
    EXPECT_EQ(debug_text(SsrBiasResolutionDetails{resolution::PhaseDiscontinuity{
                  discontinuity::RtcmDiscontinuityCounterChanged{3, 4}}}),
              "PhaseDiscontinuity(RtcmDiscontinuityCounterChanged { previous: 3, current: 4 })");
    EXPECT_EQ(debug_text(SsrDiscontinuityDetails{discontinuity::SolutionChanged{
                  {SsrSource::RtcmSsr, 1, 0}, {SsrSource::GalileoHas, 2, 3}}}),
              "SolutionChanged { previous: SsrSolution { source: RtcmSsr, provider_id: 1, solution_id: 0 }, current: "
              "SsrSolution { source: GalileoHas, provider_id: 2, solution_id: 3 } }");
    EXPECT_EQ(debug_text(SsrBiasResolutionDetails{resolution::EpochExpired{90.0, 90.5}}),
              "EpochExpired { expiry_epoch_j2000_s: 90.0, query_epoch_j2000_s: 90.5 }");
    EXPECT_EQ(debug_text(SsrBiasResolutionDetails{
                  resolution::UnknownSignal{{SsrSource::IgsSsr, GnssSystem::Gps, 9}}}),
              "UnknownSignal(SsrRawSignal { source: IgsSsr, system: Gps, index: 9 })");
    EXPECT_EQ(debug_text(SsrNavMessage{nav_message::GalileoHas{5}}), "GalileoHas { nav_message: 5 }");
    EXPECT_EQ(debug_text(OrbitReferencePoint::CenterOfMass), "CenterOfMass");
}

}  // namespace
