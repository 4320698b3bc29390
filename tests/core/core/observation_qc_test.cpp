// Observation quality control: the dual-frequency slip detector, signal
// pairing, gaps and clock jumps, multipath arcs, and the exact texts of the
// JSON, text and HTML forms.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "observation_qc/cycle_slips.hpp"
#include "observation_qc/gaps.hpp"
#include "observation_qc/multipath.hpp"
#include "observation_qc/observation_qc.hpp"
#include "observation_qc/report_html.hpp"
#include "observation_qc/report_json.hpp"
#include "observation_qc/report_text.hpp"
#include "ppp/cycle_slip.hpp"

namespace qc = veldrian_core::observation_qc;
namespace ppp = veldrian_core::ppp;
namespace ro = veldrian_core::rinex_obs;
using veldrian_core::carrier_phase::SlipReason;
using veldrian_core::id::GnssSatelliteId;
using veldrian_core::id::GnssSystem;

namespace {

constexpr double kL1 = 1575.42e6;
constexpr double kL2 = 1227.60e6;
constexpr double kL5 = 1176.45e6;
const double kNan = std::numeric_limits<double>::quiet_NaN();

// ------------------------------------------------------------------ the slip detector

ppp::DualFrequencyObservation observation(double gf_shift_cycles = 0.0, std::optional<std::uint8_t> lli1 = {}) {
    ppp::DualFrequencyObservation o;
    o.satellite = "G07";
    o.ambiguity_id = "G07:1575420000:1227600000";
    o.p1_m = 2.2e7;
    o.p2_m = 2.2e7;
    // Both phases are the same 22,000 km divided by their own wavelength, so in metres they cancel
    // and the geometry-free value starts at zero up to rounding. Each cycle of shift then moves it
    // by about 0.19 m.
    o.phi1_cycles = 2.2e7 / (299792458.0 / kL1) + gf_shift_cycles;
    o.phi2_cycles = 2.2e7 / (299792458.0 / kL2);
    o.f1_hz = kL1;
    o.f2_hz = kL2;
    o.lli1 = lli1;
    return o;
}

// The time is given as a double and as an exact epoch built from the same seconds, so the two
// cannot disagree within a test.
ppp::DualFrequencyEpoch at(double t, std::vector<ppp::DualFrequencyObservation> obs) {
    return {t, veldrian_core::astro::time::exact::ExactEpoch::from_j2000_seconds(t), std::move(obs)};
}

// Flattens the result to one entry per observation, in epoch order. With a single satellite in
// each epoch, as in these tests, entry k belongs to epoch k.
std::vector<std::vector<SlipReason>> reasons_of(const std::vector<ppp::CycleSlipFlagEpoch>& flags) {
    std::vector<std::vector<SlipReason>> out;
    for (const auto& e : flags) {
        for (const auto& o : e.observations) out.push_back(o.reasons);
    }
    return out;
}

TEST(DualFrequencySlips, OptionsAreCheckedInOrderBeforeEpochs) {
    struct Case {
        ppp::CycleSlipFlagOptions options;
        ppp::CycleSlipError error;
    };
    // The third row spoils two options, the sample count and the sigma factor. The sigma factor is
    // reported, which fixes the order of those two checks; the last row shows the sample count
    // refused by itself.
    const Case cases[] = {
        {{.mw_threshold_cycles = kNan}, ppp::CycleSlipError::InvalidMwThreshold},
        {{.gf_threshold_m = 0.0}, ppp::CycleSlipError::InvalidGfThreshold},
        {{.min_samples = 0, .mw_sigma_factor = -1.0}, ppp::CycleSlipError::InvalidSigmaFactor},
        {{.max_gap_s = std::numeric_limits<double>::infinity()}, ppp::CycleSlipError::InvalidMaxGap},
        {{.min_samples = 0}, ppp::CycleSlipError::InvalidMinSamples},
    };
    // No epochs are passed, so options are refused even when there is nothing to examine. With
    // valid options the same empty series is a success with an empty result.
    for (const Case& c : cases) EXPECT_EQ(ppp::detect_cycle_slips({}, c.options).error(), c.error);
    EXPECT_TRUE(ppp::detect_cycle_slips({}, {})->empty());
}

TEST(DualFrequencySlips, SeriesRefusalsComeBeforeAnyFlag) {
    // Equal times pass; a later epoch earlier in time is refused even though
    // the first epoch's observation would be a valid one.
    EXPECT_TRUE(ppp::detect_cycle_slips({at(30.0, {observation()}), at(30.0, {observation()})}, {}).has_value());
    // The second epoch has no observations, and its time is still compared with the one before.
    EXPECT_EQ(ppp::detect_cycle_slips({at(60.0, {observation()}), at(30.0, {})}, {}).error(),
              ppp::CycleSlipError::EpochsOutOfOrder);
    EXPECT_EQ(ppp::detect_cycle_slips({ppp::DualFrequencyEpoch{kNan, std::nullopt, {}}}, {}).error(),
              ppp::CycleSlipError::NonFiniteEpochTime);
    auto close = observation();
    // The wide-lane wavelength is c / (f1 - f2). At 0.5 Hz apart it would be about 600,000 km, so
    // frequencies this close are refused even though each is valid alone.
    close.f2_hz = kL1 + 0.5;
    EXPECT_EQ(ppp::detect_cycle_slips({at(0.0, {close})}, {}).error(), ppp::CycleSlipError::FrequenciesTooClose);
    auto bad = observation();
    bad.p2_m = kNan;
    EXPECT_EQ(ppp::detect_cycle_slips({at(0.0, {bad})}, {}).error(), ppp::CycleSlipError::NonFiniteObservation);
    // Built afresh, because the NaN left in p2_m above would otherwise be the reason for the
    // refusal.
    bad = observation();
    bad.f1_hz = -kL1;
    EXPECT_EQ(ppp::detect_cycle_slips({at(0.0, {bad})}, {}).error(), ppp::CycleSlipError::InvalidFrequencies);
}

TEST(DualFrequencySlips, LossOfLockGeometryFreeJumpsAndGaps) {
    // 1 cycle on L1 moves the geometry-free phase by 19 cm and the
    // Melbourne-Wubbena value by one wide-lane cycle.
    const auto flags = ppp::detect_cycle_slips(
        {
            at(0.0, {observation(0.0, 1)}),    // first of an arc: only loss of lock flags it
            at(30.0, {observation(0.0)}),
            at(60.0, {observation(1.0)}),      // geometry-free jump
            at(90.0, {observation(1.0)}),
            at(391.0, {observation(40.0)}),    // 301 s later: a new arc, silently
            at(421.0, {observation(40.0, 3)}), // loss-of-lock bit 0 of an odd indicator
            at(451.0, {observation(40.0, 2)}), // bit 0 clear: no loss of lock
        },
        {});
    ASSERT_TRUE(flags.has_value());
    using R = SlipReason;
    // The jump at 60 s trips the geometry-free test alone, since one wide-lane cycle is below the
    // Melbourne-Wubbena limit. At 391 s the phase moves by 39 cycles and nothing is flagged,
    // because a new arc has no earlier value to compare with.
    const std::vector<std::vector<R>> expected = {{R::Lli}, {}, {R::GeometryFree}, {}, {}, {R::Lli}, {}};
    EXPECT_EQ(reasons_of(*flags), expected);
    EXPECT_TRUE((*flags)[2].observations[0].slip);
    EXPECT_FALSE((*flags)[1].observations[0].slip);
    EXPECT_EQ((*flags)[2].observations[0].ambiguity_id, "G07:1575420000:1227600000");
}

TEST(DualFrequencySlips, MelbourneWubbenaJumpAndOutlierGate) {
    // Code noise moves only the Melbourne-Wubbena value: +-0.5 cycles of
    // scatter, then a 3-cycle step (below the 4-cycle jump threshold but far
    // outside four standard deviations of the arc).
    const double wl_m = 299792458.0 / (kL1 - kL2);
    // Moving both codes by the same distance moves their weighted mean by that distance, so the
    // Melbourne-Wubbena value changes by the given number of wide-lane cycles of about 0.862 m.
    // The phases aren't touched, which keeps the geometry-free test silent.
    auto noisy = [&](double cycles) {
        auto o = observation();
        o.p1_m -= cycles * wl_m;
        o.p2_m -= cycles * wl_m;
        return o;
    };
    std::vector<ppp::DualFrequencyEpoch> epochs;
    // The first four values scatter by 0.1 around zero, so 3.0 is far outside four standard
    // deviations while still under the 4-cycle limit. The last value is 8 cycles from the old mean
    // and 5 from the sample before it, over that limit either way.
    const double offsets[] = {0.1, -0.1, 0.1, -0.1, 3.0, 8.0};
    for (std::size_t k = 0; k < std::size(offsets); ++k) epochs.push_back(at(30.0 * k, {noisy(offsets[k])}));
    const auto flags = ppp::detect_cycle_slips(epochs, {});
    ASSERT_TRUE(flags.has_value());
    using R = SlipReason;
    const std::vector<std::vector<R>> expected = {{}, {}, {}, {}, {R::MelbourneWubbena}, {R::MelbourneWubbena}};
    EXPECT_EQ(reasons_of(*flags), expected);

    // With at least 5 samples required, the outlier gate stays shut for the
    // fifth observation and the 3-cycle step passes.
    const auto late = ppp::detect_cycle_slips(epochs, {.min_samples = 5});
    ASSERT_TRUE(late.has_value());
    EXPECT_TRUE((*late)[4].observations[0].reasons.empty());
}

// ------------------------------------------------------------------ pairing

std::vector<ro::ObsValue> values(std::initializer_list<std::optional<double>> v) {
    // Value i belongs to code i of the header, so the list must have the header's order and
    // length. An empty entry stands for a blank observation; the two other fields of each value
    // stay unset.
    std::vector<ro::ObsValue> out;
    for (const auto& x : v) out.push_back({x, std::nullopt, std::nullopt});
    return out;
}

ro::ObsHeader header(GnssSystem system, std::vector<std::string> codes) {
    ro::ObsHeader h;
    h.version = 3.04;
    // The same list goes into both code tables, so the codes in use and the codes declared agree.
    h.obs_codes[system] = codes;
    h.declared_obs_codes[system] = codes;
    return h;
}

TEST(SignalPairing, PreferredBandsThenBandOrder) {
    const GnssSatelliteId g07{GnssSystem::Gps, 7};
    const auto h = header(GnssSystem::Gps, {"C1C", "L1C", "C2W", "L2W", "C5Q", "L5Q"});
    auto both = qc::dual_frequency_observation_with_pseudorange_selection(
        h, g07, values({1.0, 10.0, 2.0, 20.0, 5.0, 50.0}), false);
    ASSERT_TRUE(both.has_value());
    // The identifier joins the satellite with both carrier frequencies in whole hertz. Pairing
    // with another band therefore gives another identifier, as the L5 case below shows, and
    // ambiguities of different pairs stay apart.
    EXPECT_EQ(both->ambiguity_id, "G07:1575420000:1227600000");
    EXPECT_EQ(both->satellite, "G07");
    EXPECT_EQ(both->p2_m, 2.0);
    EXPECT_EQ(both->phi2_cycles, 20.0);

    // Without L2 phase the L2 band has no pair member: L1 pairs with L5.
    auto no_l2 = qc::dual_frequency_observation_with_pseudorange_selection(
        h, g07, values({1.0, 10.0, 2.0, std::nullopt, 5.0, 50.0}), false);
    ASSERT_TRUE(no_l2.has_value());
    EXPECT_EQ(no_l2->f2_hz, kL5);
    EXPECT_EQ(no_l2->ambiguity_id, "G07:1575420000:1176450000");

    // A single band, or a code without a band character, gives nothing.
    EXPECT_FALSE(qc::dual_frequency_observation_with_pseudorange_selection(
        h, g07, values({1.0, 10.0, std::nullopt, std::nullopt, std::nullopt, std::nullopt}), false));
    // L1 and L2 are both complete here, yet the bare code C, which names no band, makes the
    // function give up on the satellite as a whole and not just skip that entry.
    const auto bare = header(GnssSystem::Gps, {"C1C", "L1C", "C", "C2W", "L2W"});
    EXPECT_FALSE(qc::dual_frequency_observation_with_pseudorange_selection(
        bare, g07, values({1.0, 10.0, 3.0, 2.0, 20.0}), false));
    // SBAS is never paired.
    EXPECT_FALSE(qc::dual_frequency_observation_with_pseudorange_selection(
        header(GnssSystem::Sbas, {"C1C", "L1C", "C5I", "L5I"}), {GnssSystem::Sbas, 20}, values({1.0, 2.0, 3.0, 4.0}),
        false));
}

TEST(SignalPairing, GalileoAndRankedPseudoranges) {
    const auto e = header(GnssSystem::Galileo, {"C1C", "L1C", "C7Q", "L7Q", "C5Q", "L5Q"});
    auto gal = qc::dual_frequency_observation_with_pseudorange_selection(
        e, {GnssSystem::Galileo, 11}, values({1.0, 10.0, 7.0, 70.0, 5.0, 50.0}), false);
    ASSERT_TRUE(gal.has_value());
    // The header lists band 7 before band 5 and both are complete, so the choice of L5 comes from
    // the system's preferred pair and not from the order of the codes.
    EXPECT_EQ(gal->f2_hz, kL5);
    EXPECT_EQ(gal->p2_m, 5.0);

    const auto g = header(GnssSystem::Gps, {"C1C", "C1W", "L1C", "C2X", "C2W", "L2W"});
    const auto v = values({1.0, 1.5, 10.0, 2.0, 2.5, 20.0});
    const GnssSatelliteId g05{GnssSystem::Gps, 5};
    // Each band has two pseudoranges with values. Without ranking the first listed code wins, C1C
    // with 1.0 and C2X with 2.0; with ranking the W codes win, 1.5 and 2.5. The phases offer no
    // choice.
    auto first = qc::dual_frequency_observation_with_pseudorange_selection(g, g05, v, false);
    auto ranked = qc::dual_frequency_observation_with_pseudorange_selection(g, g05, v, true);
    ASSERT_TRUE(first && ranked);
    EXPECT_EQ(first->p1_m, 1.0);
    EXPECT_EQ(first->p2_m, 2.0);
    EXPECT_EQ(ranked->p1_m, 1.5);
    EXPECT_EQ(ranked->p2_m, 2.5);
}

TEST(SignalPairing, GlonassNeedsItsChannel) {
    auto r = header(GnssSystem::Glonass, {"C1C", "L1C", "C2C", "L2C"});
    const auto v = values({1.0, 10.0, 2.0, 20.0});
    EXPECT_FALSE(qc::dual_frequency_observation_with_pseudorange_selection(r, {GnssSystem::Glonass, 21}, v, false));
    // GLONASS satellites of this kind transmit on their own frequencies, so no pair exists until
    // the channel is known. Channel 4 gives 1602 + 4 * 0.5625 = 1604.25 MHz and 1246 + 4 * 0.4375
    // = 1247.75 MHz, the numbers in the identifier.
    r.glonass_slots[21] = 4;
    auto paired = qc::dual_frequency_observation_with_pseudorange_selection(r, {GnssSystem::Glonass, 21}, v, false);
    ASSERT_TRUE(paired.has_value());
    EXPECT_EQ(paired->ambiguity_id, "R21:1604250000:1247750000");
}

// ------------------------------------------------------------------ gaps and clock jumps

ro::ObsEpochTime at_second(double s) {
    // Splits a second of the day into hour, minute and second on a fixed date: 675 becomes
    // 00:11:15. Nothing carries into the date, so s must lie from 0 to below 86,400.
    return {2024, 1, 2, static_cast<std::uint8_t>(s / 3600), static_cast<std::uint8_t>(std::fmod(s, 3600.0) / 60),
            std::fmod(s, 60.0)};
}

TEST(ObservationGaps, StepsAgainstTheNominalInterval) {
    struct Case {
        double step_s;
        double gap_factor;
        int gaps;
        std::uint64_t missing;
    };
    // A gap needs a step longer than factor times the interval, here 45 s, so a step of exactly 45
    // s is none. The lost epochs are the rounded ratio less one: 75 / 30 = 2.5 rounds to 3 and
    // gives 2. With factor 1.2 the limit is 36 s, so 40 s is a gap, but its ratio rounds to 1 and
    // nothing is counted lost. Repeated and backward epochs are no gaps.
    const Case cases[] = {{90.0, 1.5, 1, 2}, {45.0, 1.5, 0, 0}, {75.0, 1.5, 1, 2},
                          {40.0, 1.2, 1, 0}, {0.0, 1.5, 0, 0},  {-30.0, 1.5, 0, 0}};
    for (const Case& c : cases) {
        const std::vector<qc::GapInputEpoch> epochs = {{at_second(600.0), 30.0}, {at_second(600.0 + c.step_s), 30.0}};
        const auto gaps = qc::detect_gaps({std::nullopt, c.gap_factor, 0.0005}, epochs, {});
        ASSERT_EQ(static_cast<int>(gaps.size()), c.gaps) << c.step_s;
        if (c.gaps == 1) {
            EXPECT_EQ(gaps[0].missing_epochs, c.missing) << c.step_s;
        }
    }
    // The override beats the header's interval; the fallback serves only
    // where the later epoch's header states none.
    const std::vector<qc::GapInputEpoch> mixed = {
        {at_second(0.0), std::nullopt}, {at_second(60.0), std::nullopt}, {at_second(120.0), 60.0}};
    // The step from 0 to 60 s uses the 30 s fallback and exceeds 45 s. The step to 120 s uses that
    // epoch's own 60 s and is normal. With no fallback the first step cannot be judged and counts
    // as none.
    EXPECT_EQ(qc::detect_gaps({std::nullopt, 1.5, 0.0005}, mixed, {std::nullopt, 30.0}).size(), 1U);
    EXPECT_EQ(qc::detect_gaps({std::nullopt, 1.5, 0.0005}, mixed, {std::nullopt, std::nullopt}).size(), 0U);
    // An interval of 10 s sets the limit at 15 s for both steps, even where the header says 60.
    EXPECT_EQ(qc::detect_gaps({10.0, 1.5, 0.0005}, mixed, {10.0, std::nullopt}).size(), 2U);
}

ro::RinexObs clock_file(const std::vector<std::optional<double>>& offsets) {
    // Epochs are 30 s apart and follow the list one to one, so an index in the offsets is also the
    // epoch index that a jump reports.
    ro::RinexObs obs;
    for (std::size_t k = 0; k < offsets.size(); ++k) {
        ro::ObsEpoch e;
        e.epoch = at_second(30.0 * static_cast<double>(k));
        e.rcv_clock_offset_s = offsets[k];
        obs.epochs.push_back(e);
    }
    return obs;
}

TEST(ClockJumps, WholeMillisecondStepsLessTheDrift) {
    std::vector<std::optional<double>> offsets;
    double c = 1e-4;
    for (int k = 0; k < 10; ++k) {
        // The offset is stored before the step is added, so the millisecond added at k = 5 first
        // shows in epoch 6. Every other step is the steady drift of 1e-7 s.
        offsets.push_back(c);
        c += 1e-7 + (k == 5 ? 0.001 : 0.0);
    }
    auto jumps = qc::detect_clock_jumps(clock_file(offsets), 0.0005);
    ASSERT_EQ(jumps.size(), 1U);
    EXPECT_EQ(jumps[0].epoch_index, 6U);
    // The tolerance is far smaller than the drift of 1e-7 s per epoch, so the drift must have been
    // taken off the raw step of 0.0010001 s.
    EXPECT_NEAR(jumps[0].delta_s, 0.001, 1e-12);

    // Residual sizes: 1.2 ms is a jump, 0.6 ms and 0.4 ms are not; a
    // negative step keeps its sign; an epoch without an offset is bridged.
    struct Case {
        double step_s;
        bool jump;
    };
    // 0.6 ms is above the threshold of 0.5 ms and still no jump, so the threshold alone does not
    // decide; the step also has to fit a whole number of milliseconds closely enough.
    for (const Case& k : {Case{0.0012, true}, Case{0.0006, false}, Case{0.0004, false}, Case{-0.001, true}}) {
        auto found = qc::detect_clock_jumps(clock_file({0.0, 0.0, std::nullopt, k.step_s, k.step_s}), 0.0005);
        ASSERT_EQ(found.size(), k.jump ? 1U : 0U) << k.step_s;
        if (k.jump) {
            // The blank offset at index 2 does not end the series: the step is taken from epoch 1
            // to epoch 3 and reported at the later one. Its size is kept as measured, 1.2 ms, and
            // is not rounded to 1 ms.
            EXPECT_EQ(found[0].epoch_index, 3U);
            EXPECT_NEAR(found[0].delta_s, k.step_s, 1e-15);
        }
    }
    // One offset forms no step. In the next line there is a single step, and even with a threshold
    // of zero it is not reported.
    EXPECT_TRUE(qc::detect_clock_jumps(clock_file({0.0, std::nullopt, std::nullopt}), 0.0005).empty());
    EXPECT_TRUE(qc::detect_clock_jumps(clock_file({0.0, 0.001}), 0.0).empty());
}

// ------------------------------------------------------------------ multipath

TEST(Multipath, MovingAverageWindow) {
    qc::MovingAverageAccum one;
    // The window includes the current sample, so the first sample of an arc is its own mean and
    // leaves no residual. It still counts towards the number of samples.
    one.add_arc(std::vector<double>{3.0});
    EXPECT_EQ(one.count, 1U);
    EXPECT_EQ(one.sum_sq, 0.0);
    qc::MovingAverageAccum flat;
    flat.add_arc(std::vector<double>(20, 1.5));
    EXPECT_EQ(flat.sum_sq, 0.0);

    // 60 samples 0..59: from the 51st on, the mean is that of the last 50.
    std::vector<double> ramp(60);
    for (std::size_t k = 0; k < ramp.size(); ++k) ramp[k] = static_cast<double>(k);
    qc::MovingAverageAccum acc;
    acc.add_arc(ramp);
    double expected = 0.0;
    for (std::size_t k = 0; k < 60; ++k) {
        // The window holds n samples, from k + 1 - n to k, and the mean of such a ramp is the
        // midpoint of its ends. For k = 59 the window is 10 to 59, the mean 34.5 and the residual
        // 24.5; for k = 9 it is 0 to 9, with 4.5 and 4.5.
        const std::size_t n = std::min<std::size_t>(k + 1, 50);
        const double mean = (static_cast<double>(k) + static_cast<double>(k + 1 - n)) / 2.0;
        expected += (static_cast<double>(k) - mean) * (static_cast<double>(k) - mean);
    }
    EXPECT_EQ(acc.count, 60U);
    EXPECT_DOUBLE_EQ(acc.sum_sq, expected);
}

TEST(Multipath, SystemFigureIsTheMeanOfSatelliteRms) {
    // Satellite 1 alternates +-0.3 (its residuals against the running mean
    // give one RMS), satellite 2 +-0.5, each seen a third of the time; a
    // third satellite is seen once (n 1, RMS 0, not in the mean).
    const GnssSatelliteId a{GnssSystem::Gps, 1};
    const GnssSatelliteId b{GnssSystem::Gps, 2};
    const GnssSatelliteId c{GnssSystem::Gps, 3};
    // The outer index is the epoch. Satellite 1 fills epochs 0 to 29, satellite 2 epochs 60 to 89
    // and satellite 3 epoch 40 alone, so each forms one unbroken arc.
    std::vector<std::vector<qc::MultipathSample>> samples(90);
    for (std::size_t k = 0; k < 30; ++k) {
        const double s = k % 2 == 0 ? 1.0 : -1.0;
        samples[k].push_back({a, 0.3 * s, 0.3 * s});
        samples[60 + k].push_back({b, 0.5 * s, 0.5 * s});
    }
    samples[40].push_back({c, 7.0, 7.0});
    const auto report = qc::multipath_from_samples(samples, {}, {});
    ASSERT_EQ(report.satellites.size(), 3U);
    ASSERT_EQ(report.systems.size(), 1U);
    const double ra = report.satellites[0].mp1->rms_m;
    const double rb = report.satellites[1].mp1->rms_m;
    EXPECT_EQ(report.satellites[2].mp1->n, 1U);
    EXPECT_EQ(report.satellites[2].mp1->rms_m, 0.0);
    // 30 + 30 + 1 samples: the lone sample is counted in n although its zero RMS is kept out of
    // the mean. Dividing by three satellites would lower the system's figure.
    EXPECT_EQ(report.systems[0].mp1->n, 61U);
    EXPECT_DOUBLE_EQ(report.systems[0].mp1->rms_m, (ra + rb) / 2.0);
    EXPECT_LT(report.systems[0].mp1->rms_m, rb);

    // Slips and gaps start new arcs: a slip at the second sample of a
    // two-sample arc leaves two one-sample arcs with zero residuals.
    std::vector<std::vector<qc::MultipathSample>> two = {{{a, 0.0, 0.0}}, {{a, 1.0, 1.0}}};
    // In one arc the second sample is compared with the mean of 0 and 1, which leaves a residual
    // of 0.5. Once the arc is split, each sample is its own mean and the RMS is exactly zero.
    EXPECT_GT(qc::multipath_from_samples(two, {}, {}).satellites[0].mp1->rms_m, 0.0);
    EXPECT_EQ(qc::multipath_from_samples(two, {}, {{1, "G01"}}).satellites[0].mp1->rms_m, 0.0);
    EXPECT_EQ(qc::multipath_from_samples(two, {1}, {}).satellites[0].mp1->rms_m, 0.0);
    // An epoch without the satellite breaks its arc too.
    std::vector<std::vector<qc::MultipathSample>> broken = {{{a, 0.0, 0.0}}, {}, {{a, 1.0, 1.0}}};
    EXPECT_EQ(qc::multipath_from_samples(broken, {}, {}).satellites[0].mp1->rms_m, 0.0);
}

// ------------------------------------------------------------------ driver

TEST(ObservationQcDriver, OptionsAreCheckedInOrder) {
    const ro::RinexObs empty;
    using E = qc::ObservationQcError;
    // All three options are bad in the first call and two in the second, so the errors show the
    // order: gap factor, clock jump threshold, interval. A factor of exactly 1 is refused, because
    // every normal step would sit right at the limit.
    EXPECT_EQ(qc::observation_qc_with_options(empty, {0.0, 1.0, 0.0}).error(), E::InvalidGapFactor);
    EXPECT_EQ(qc::observation_qc_with_options(empty, {0.0, 1.5, kNan}).error(), E::InvalidClockJumpThreshold);
    EXPECT_EQ(qc::observation_qc_with_options(empty, {0.0, 1.5, 0.0005}).error(), E::InvalidInterval);
    EXPECT_EQ(qc::observation_qc_error_message(E::InvalidGapFactor),
              "invalid observation QC gap factor: must be finite and greater than one");
    auto report = qc::observation_qc_with_options(empty, {std::nullopt, 1.5, 0.0005});
    ASSERT_TRUE(report.has_value());
    // An interval that cannot be found is no error. The report is still made, with its source
    // marked unresolved and a note that says so.
    EXPECT_EQ(report->interval_source, qc::IntervalSource::Unresolved);
    ASSERT_EQ(report->notes.size(), 1U);
    EXPECT_EQ(report->notes[0].kind, qc::ObservationQcNote::Kind::IntervalUnresolved);
}

TEST(ObservationQcDriver, SnrStatistics) {
    const double v[] = {40.0, kNan, 44.0};
    const auto s = qc::snr_stats(v);
    // The NaN is passed over by the minimum and maximum but does reach the mean, so the fields of
    // one record can differ in whether they are finite.
    EXPECT_EQ(s.min, 40.0);
    EXPECT_EQ(s.max, 44.0);
    EXPECT_TRUE(std::isnan(s.mean));
    const double one[] = {42.5};
    // The deviation divides by n - 1, which is zero for a single value, so it is left empty. For
    // 40 and 44 the mean is 42 and the squares add up to 8; divided by 1 they give sqrt(8), where
    // dividing by n would give 2.
    EXPECT_FALSE(qc::snr_stats(one).std.has_value());
    const double two[] = {40.0, 44.0};
    EXPECT_DOUBLE_EQ(*qc::snr_stats(two).std, std::sqrt(8.0));
    // No value gives the empty record, not a read before the start.
    EXPECT_EQ(qc::snr_stats({}), qc::SnrStats{});
}

// ------------------------------------------------------------------ texts

TEST(ObservationQcJson, NumberForms) {
    struct Case {
        double value;
        const char* text;
    };
    // Whole numbers keep a .0 so that they still read as floating point. Small values stay in
    // plain digits at 1e-5 and have switched to an exponent by 2.5e-6; large ones are plain at
    // 1e15 and exponential at 1e16, with a plus sign. JSON has no NaN or infinity, so both become
    // null.
    const Case cases[] = {
        {30.0, "30.0"},       {0.5, "0.5"},      {0.00001, "0.00001"},  {1234.5678, "1234.5678"},
        {1e-7, "1e-7"},       {2.5e-6, "2.5e-6"}, {1e16, "1e+16"},       {1e15, "1000000000000000.0"},
        {0.0, "0.0"},         {-0.0, "-0.0"},     {1.0, "1.0"},          {0.001, "0.001"},
        {-1.25e-300, "-1.25e-300"}, {kNan, "null"}, {-std::numeric_limits<double>::infinity(), "null"},
    };
    for (const Case& c : cases) {
        std::string out;
        qc::append_json_double(out, c.value);
        EXPECT_EQ(out, c.text);
    }
}

TEST(ObservationQcJson, EmptyReportText) {
    qc::ObservationQcReport r;
    // The two notes take different forms: one with an epoch becomes an object that holds its
    // index, while the unresolved interval becomes a bare string and its 0 is not written.
    r.notes.push_back({qc::ObservationQcNote::Kind::NonMonotonicEpoch, 12});
    r.notes.push_back({qc::ObservationQcNote::Kind::IntervalUnresolved, 0});
    r.header.marker_name = "A\"\\\n\x01";
    r.clock_jumps.push_back({4, {2024, 1, 2, 3, 4, 5.0}, 0.001});
    // The whole text is compared, so the order of the keys is part of the contract. Absent values
    // are written as null and empty lists as [], never left out, which gives a reader the same
    // keys each time.
    EXPECT_EQ(qc::report_json(r),
              "{\"header\":{\"marker_name\":\"A\\\"\\\\\\n\\u0001\",\"marker_number\":null,\"marker_type\":null,"
              "\"receiver\":null,\"antenna\":null,\"approx_position_m\":null,\"antenna_delta_hen_m\":null,"
              "\"time_of_first_obs\":null,\"time_of_last_obs\":null,\"duration_s\":null},\"total_epoch_records\":0,"
              "\"observation_epochs\":0,\"event_records\":0,\"power_failure_epochs\":0,\"skipped_records\":0,"
              "\"interval_s\":null,\"interval_source\":\"Unresolved\",\"missing_epochs\":0,\"data_gaps\":[],"
              "\"clock_jumps\":[{\"epoch_index\":4,\"epoch\":{\"year\":2024,\"month\":1,\"day\":2,\"hour\":3,"
              "\"minute\":4,\"second\":5.0},\"delta_s\":0.001}],\"cycle_slips\":{\"observations\":0,"
              "\"total_slips\":0,\"observations_per_slip\":null,\"by_system\":[]},\"multipath\":{\"satellites\":[],"
              "\"systems\":[]},\"systems\":[],\"satellites\":[],\"satellite_signals\":[],\"system_signals\":[],"
              "\"lint_findings\":[],\"notes\":[{\"NonMonotonicEpoch\":{\"epoch_index\":12}},\"IntervalUnresolved\"]}");
}

TEST(ObservationQcText, ValueFormats) {
    EXPECT_EQ(qc::fixed(0.125, 2), "0.12");  // the binary value is exactly the tie
    // Exact ties go to the even digit: 0.375 gives 0.38 and 0.125 gives 0.12. A small negative
    // number keeps its sign when it rounds to zero, as -0.0 shows below.
    EXPECT_EQ(qc::fixed(0.375, 2), "0.38");
    EXPECT_EQ(qc::fixed(2.5, 0), "2");
    EXPECT_EQ(qc::fixed(0.1, 1), "0.1");
    EXPECT_EQ(qc::fixed(-0.04, 1), "-0.0");
    EXPECT_EQ(qc::format_epoch_time({{2024, 3, 1, 0, 0, 5.0}, std::nullopt}), "2024-03-01 00:00:05.0000000");
    EXPECT_EQ(qc::format_epoch_time({{987, 12, 31, 23, 59, 59.5}, "GPS"}), "0987-12-31 23:59:59.5000000 GPS");
    // A time scale that is present but empty still brings its separating space, unlike one that is
    // absent. Years are padded to four digits, as in 0987.
    EXPECT_EQ(qc::format_epoch_time({{2024, 3, 1, 0, 0, 0.0}, ""}), "2024-03-01 00:00:00.0000000 ");
    EXPECT_EQ(qc::format_vec3_m({1.0, -2.5, 1e6}), "1.0000 -2.5000 1000000.0000");
    EXPECT_EQ(qc::fit_ascii("abc", 3), "abc");
    // The limit counts bytes. The accented letter takes two, so a cut at three would split it; the
    // text stops before it and comes out shorter than allowed.
    EXPECT_EQ(qc::fit_ascii("ab\xC3\xA9z", 3), "ab");
    EXPECT_EQ(qc::fit_ascii("abcd", 3), "abc");
    // Only the empty string is dropped. A single space counts as content and keeps its own
    // separators.
    const std::string_view parts[] = {"1", "", " ", "v"};
    EXPECT_EQ(qc::join_non_empty(parts), "1 /   / v");
}

TEST(ObservationQcText, EmptyReportDocument) {
    const qc::ObservationQcReport r;
    const std::string header =
        "SYS NAME     SATS EPOCHS      OBS   EXPECT     COMP SNR MEAN/MIN BY BAND" + std::string(78, ' ') +
        "MP1 RMS  MP2 RMS  SLIPS GAPS     GAP S\n";
    const std::string rule = "--- -------- ---- ------ -------- -------- -------- " + std::string(96, '-') +
                             " -------- -------- ------ ---- ---------\n";
    // Checks the test's own strings, which are built from runs of spaces and dashes. The thirteen
    // columns take 176 characters, the spaces between them 12 and the newline 1, so a miscounted
    // run shows here and not as a puzzling mismatch of the document below.
    EXPECT_EQ(header.size(), 189U);
    EXPECT_EQ(rule.size(), 189U);
    EXPECT_EQ(qc::render_text(r), "RINEX OBSERVATION QC +QC SUMMARY\n\nHEADER\n\nPER-CONSTELLATION\n" + header + rule +
                                      "  NONE\n\nFINDINGS\nCODE     SEVERITY SPEC REF\n-------- -------- " +
                                      std::string(48, '-') + "\nNONE\n");
}

TEST(ObservationQcText, SystemRowsJoinSlipsMultipathAndSnr) {
    qc::ObservationQcReport r;
    r.interval_s = 30.0;
    r.interval_source = qc::IntervalSource::Header;
    r.header.receiver = qc::ObservationQcReceiver{"123", "", "4.1"};
    // An antenna with two empty parts and an empty marker name are present but have nothing to
    // print. The text check below expects no line for either, with the interval directly after the
    // receiver.
    r.header.antenna = qc::ObservationQcAntenna{"", ""};
    r.header.marker_name = "";
    r.systems.push_back({GnssSystem::Gps, 3, 10, 123456789, 200, kNan, 1, 60.0});
    r.systems.push_back({GnssSystem::Galileo, 1, 2, 4, 4, 1.0, 0, 0.0});
    // Galileo has an entry with zero slips, whereas GPS has no entry. The rows have to keep these
    // apart: 0 means looked at and none found, a dash means nothing is known.
    r.cycle_slips.by_system.push_back({GnssSystem::Galileo, 4, 0, std::nullopt});
    r.multipath.systems.push_back({GnssSystem::Gps, qc::MpStats{3, 0.1235}, std::nullopt});
    r.system_signals.push_back({GnssSystem::Gps, "S1C", 2, std::nullopt, qc::SnrStats{2, 44.0, 40.0, 48.0, 1.0}});
    r.system_signals.push_back({GnssSystem::Gps, "S1W", 2, std::nullopt, qc::SnrStats{1, 41.0, 41.0, 41.0, {}}});
    r.system_signals.push_back({GnssSystem::Gps, "s5Q", 1, std::nullopt, qc::SnrStats{1, 30.0, 30.0, 30.0, {}}});
    const auto rows = qc::system_rows(r);
    ASSERT_EQ(rows.size(), 2U);
    EXPECT_EQ(rows[0].comp, "-");
    // Both S1 codes fall in band 1 and are weighted by their counts: (2 * 44 + 1 * 41) / 3 = 43.0,
    // with the lowest minimum, 40.0. The code with the lower-case s is not taken as a signal
    // strength and adds no band 5.
    EXPECT_EQ(rows[0].snr, "1:43.0/40.0");
    // As a double 0.1235 lies just below the tie, so it goes down to 0.123; an exact tie would
    // have gone to the even digit, 0.124.
    EXPECT_EQ(rows[0].mp1, "0.123");
    EXPECT_EQ(rows[0].mp2, "-");
    EXPECT_EQ(rows[0].slips, "-");
    EXPECT_EQ(rows[0].gap_s, "60.0");
    EXPECT_EQ(rows[1].comp, "1.000");
    EXPECT_EQ(rows[1].snr, "-");
    EXPECT_EQ(rows[1].slips, "0");

    const std::string text = qc::render_text(r);
    EXPECT_NE(text.find("HEADER\n  RECEIVER           123 / 4.1\n  INTERVAL S         30.000 (header)\n\n"),
              std::string::npos);
    // The observation count is wider than its column and pushes the rest on.
    EXPECT_NE(text.find("\nG   GPS         3     10 123456789      200        - 1:43.0/40.0 "), std::string::npos);
}

TEST(ObservationQcHtml, EscapesEveryDataPiece) {
    // Only the five characters with a meaning in markup are replaced. The tab and the two bytes of
    // the accented letter pass through as they are, which suits the charset declared in the page.
    EXPECT_EQ(qc::escape_html("<a href=\"x\">&'\t\xC3\xA9"), "&lt;a href=&quot;x&quot;&gt;&amp;&#39;\t\xC3\xA9");
    qc::ObservationQcReport r;
    r.header.marker_name = "M<&>";
    r.lint_findings.push_back({"OBS-H01", veldrian_core::rinex_qc::Severity::Warning, "ref \"x\""});
    const std::string page = qc::render_html(r);
    // The page is one line, so a newline would have to come from the report's data or from a
    // changed template.
    EXPECT_EQ(page.find('\n'), std::string::npos);
    EXPECT_NE(page.find("<dl><dt>Marker name</dt><dd>M&lt;&amp;&gt;</dd></dl>"), std::string::npos);
    // The empty table still needs one row, and its cell spans the same thirteen columns as the
    // text table has.
    EXPECT_NE(page.find("<tbody><tr><td class=\"text\" colspan=\"13\">None</td></tr></tbody>"), std::string::npos);
    EXPECT_NE(page.find("<tr><td class=\"text\">OBS-H01</td><td class=\"text\">WARN</td>"
                        "<td class=\"text\">ref &quot;x&quot;</td></tr>"),
              std::string::npos);
    EXPECT_TRUE(page.starts_with("<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\">"));
    EXPECT_TRUE(page.ends_with("</tbody></table></main></body></html>"));
}

}  // namespace
