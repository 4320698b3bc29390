// Phase combinations, cycle-slip classification and Hatch smoothing over
// designed arcs.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "carrier_phase/carrier_phase.hpp"

namespace cp = veldrian_core::carrier_phase;
using cp::CarrierPhaseError;
using cp::SlipReason;

namespace {

constexpr double kL1 = 1575.42e6;
constexpr double kL2 = 1227.60e6;
constexpr double kC = 299792458.0;
const double kNan = std::numeric_limits<double>::quiet_NaN();

// Doubles are compared exactly here, so reordering the library's arithmetic can fail a check even
// where the formula stays mathematically the same.
TEST(CarrierPhase, ScalarCombinationsAndTheirRefusals) {
    EXPECT_EQ(*cp::phase_meters(1.0, kL1), 0.19029367279836487);
    EXPECT_EQ(*cp::wide_lane_wavelength(kL1, kL2), 0.8619184003220056);
    // Swapped frequencies keep their sign: c / (f2 - f1) is the negated wavelength, not its
    // magnitude.
    EXPECT_EQ(*cp::wide_lane_wavelength(kL2, kL1), -0.8619184003220056);
    // A 0.5 Hz separation counts as equal, while the 1.0 Hz of the next check is accepted and
    // gives c / -1.
    EXPECT_EQ(cp::wide_lane_wavelength(kL1, kL1 + 0.5).error(), CarrierPhaseError::EqualFrequencies);
    EXPECT_EQ(*cp::wide_lane_wavelength(kL1, kL1 + 1.0), -299792458.0);
    // The refusal depends on the sum of the frequencies, which is the divisor: 0.3 + 0.4 = 0.7 is
    // refused although the two differ, while two equal L1 values pass and give (1 + 3) / 2 = 2.
    EXPECT_EQ(cp::narrow_lane_code(1.0, 2.0, 0.3, 0.4).error(), CarrierPhaseError::EqualFrequencies);
    EXPECT_EQ(*cp::narrow_lane_code(1.0, 3.0, kL1, kL1), 2.0);
    // With a NaN observation and a negative frequency together, the observation error is the one
    // reported.
    EXPECT_EQ(cp::code_minus_carrier(kNan, 1.0, -1.0).error(), CarrierPhaseError::InvalidObservation);
    EXPECT_EQ(cp::code_minus_carrier(1.0, 1.0, -1.0).error(), CarrierPhaseError::InvalidFrequency);
    // Finite inputs can still overflow: 2e308 exceeds the largest double, about 1.8e308, and so
    // does 1e300 cycles at 1 Hz, about 3e308 m. Both come back as errors, not as infinity.
    EXPECT_EQ(cp::geometry_free(1e308, -1e308).error(), CarrierPhaseError::InvalidObservation);
    EXPECT_EQ(cp::phase_meters(1e300, 1.0).error(), CarrierPhaseError::InvalidObservation);
    const double mw = *cp::melbourne_wubbena(1e8, 7.8e7, 2e7, 2e7 + 5.0, kL1, kL2);
    const double nl = (2e7 * kL1 + (2e7 + 5.0) * kL2) / (kL1 + kL2);
    EXPECT_EQ(mw, (1e8 - 7.8e7) * (kC / (kL1 - kL2)) - nl);
    EXPECT_EQ(*cp::wide_lane_cycles(1e8, 7.8e7, 2e7, 2e7 + 5.0, kL1, kL2), mw / (kC / (kL1 - kL2)));
}

// A complete dual-frequency epoch every 30 s with constant geometry-free
// and Melbourne-Wubbena values.
cp::ArcEpoch epoch(int k) {
    // Each step moves both phases and both codes by the same distance, 100 L1 cycles or about
    // 19.03 m, which is why the second phase is scaled by kL2 / kL1. Changing one increment alone
    // would make the combinations drift.
    cp::ArcEpoch e;
    e.phi1_cycles = 1.0e8 + 100.0 * k;
    e.phi2_cycles = 7.8e7 + 100.0 * k * (kL2 / kL1);
    e.p1_m = 2.0e7 + 100.0 * k * (kC / kL1);
    e.p2_m = e.p1_m;
    e.f1_hz = kL1;
    e.f2_hz = kL2;
    e.gap_time_s = 30.0 * k;
    return e;
}

std::vector<cp::ArcEpoch> arc(int n) {
    std::vector<cp::ArcEpoch> out;
    for (int k = 0; k < n; ++k) out.push_back(epoch(k));
    return out;
}

TEST(CycleSlips, ReasonsAndReferenceRules) {
    auto a = arc(8);
    a[0].lli1 = 1;         // on the first epoch: LLI needs no reference
    a[2].lli2 = 2;         // bit 0 clear
    a[3].f2_hz.reset();    // skipped: no LLI even when set, not the reference
    a[3].lli1 = 1;
    *a[4].phi1_cycles += 5.0;  // five L1 cycles: both steps
    // Epoch 5 now lies at 550 s, 430 s after epoch 4, and epoch 7 at 610 s.
    for (int k = 5; k < 8; ++k) a[k].gap_time_s = 30.0 * k + 400.0;
    a[6].gap_time_s = 5000.0;
    a[6].phi1_cycles.reset();  // classified, but not the reference
    a[6].lli1 = 1;
    auto r = cp::detect_cycle_slips(a, {});
    ASSERT_TRUE(r);
    ASSERT_EQ(r->size(), 8u);
    EXPECT_EQ((*r)[0].reasons, 1u << 0);
    EXPECT_FALSE((*r)[1].slip() || (*r)[2].slip());
    EXPECT_TRUE((*r)[3].skipped && !(*r)[3].slip() && !(*r)[3].gf_m);
    // Five extra L1 cycles move the geometry-free value by 5 * 0.1903 = 0.951 m and the
    // Melbourne-Wubbena value by five wide-lane cycles.
    EXPECT_TRUE((*r)[4].has(SlipReason::GeometryFree) && (*r)[4].has(SlipReason::MelbourneWubbena));
    EXPECT_TRUE((*r)[5].has(SlipReason::DataGap));
    EXPECT_TRUE((*r)[5].has(SlipReason::GeometryFree));  // back from the one-cycle jump
    // Loss of lock and the data gap (5000 - 550 = 4450 s) need no phase, so both bits are set
    // although the geometry-free value is absent.
    EXPECT_EQ((*r)[6].reasons, (1u << 0) | (1u << 1));
    EXPECT_FALSE((*r)[6].gf_m);
    // Epoch 7 is compared with epoch 5, 60 s before it, not with epoch 6.
    EXPECT_FALSE((*r)[7].slip());
}

TEST(CycleSlips, ThresholdsAreStrictAndChecked) {
    cp::CycleSlipOptions bad_gap{0.05, 4.0, 0.0};
    // Thresholds are checked before the arc matters: even an empty one is refused.
    EXPECT_EQ(cp::detect_cycle_slips({}, bad_gap).error(), CarrierPhaseError::InvalidThreshold);
    EXPECT_EQ(cp::detect_cycle_slips({}, {kNan, 4.0, 300.0}).error(), CarrierPhaseError::InvalidThreshold);
    // Zero, signed or not, is a legal limit for the two step thresholds, but the gap limit must be
    // strictly positive.
    EXPECT_EQ(cp::detect_cycle_slips({}, {-0.0, -0.0, 300.0})->size(), 0u);
    EXPECT_EQ(cp::detect_cycle_slips({}, {0.05, 4.0, -0.0}).error(), CarrierPhaseError::InvalidThreshold);
    // A geometry-free step equal to the threshold is not flagged.
    auto a = arc(2);
    // The arc holds this combination constant, so the step is only rounding noise. It must be
    // computed exactly as the library does, and must not be zero, or there would be no smaller
    // threshold to try below.
    const double gf0 = (kC / kL1) * *a[0].phi1_cycles - (kC / kL2) * *a[0].phi2_cycles;
    const double gf1 = (kC / kL1) * *a[1].phi1_cycles - (kC / kL2) * *a[1].phi2_cycles;
    const double step = std::fabs(gf1 - gf0);
    EXPECT_FALSE((*cp::detect_cycle_slips(a, {step, 4.0, 300.0}))[1].has(SlipReason::GeometryFree));
    EXPECT_TRUE((*cp::detect_cycle_slips(a, {std::nextafter(step, 0.0), 4.0, 300.0}))[1].has(
        SlipReason::GeometryFree));
    // Exact instants win over the comparable seconds; 300 s is no gap, 301 s is.
    auto timed = arc(3);
    timed[0].gap_epoch = *cp::ExactEpoch::from_j2000_seconds(0.0);
    timed[1].gap_epoch = *cp::ExactEpoch::from_j2000_seconds(300.0);
    timed[2].gap_epoch = *cp::ExactEpoch::from_j2000_seconds(601.0);
    // In comparable seconds the epochs stay 30 s apart, so only the exact instants can produce the
    // gap at epoch 2.
    timed[2].gap_time_s = 60.0;
    auto r = cp::detect_cycle_slips(timed, {});
    EXPECT_FALSE((*r)[1].has(SlipReason::DataGap));
    EXPECT_TRUE((*r)[2].has(SlipReason::DataGap));
    // Frequencies 0.5 Hz apart: an error with codes, plain geometry-free without.
    auto close = arc(2);
    for (auto& e : close) e.f2_hz = kL1 + 0.5;
    EXPECT_EQ(cp::detect_cycle_slips(close, {}).error(), CarrierPhaseError::EqualFrequencies);
    // Without one of the codes there is no Melbourne-Wubbena value, and so no division by the
    // frequency difference.
    for (auto& e : close) e.p1_m.reset();
    EXPECT_TRUE(cp::detect_cycle_slips(close, {}));
    auto last_bad = arc(3);
    // One bad value in the last epoch fails the whole call; no partial result is returned.
    last_bad[2].phi2_cycles = kNan;
    EXPECT_EQ(cp::detect_cycle_slips(last_bad, {}).error(), CarrierPhaseError::InvalidObservation);
}

TEST(Smoothing, WindowsGrowToTheCapAndRestart) {
    std::vector<cp::ArcEpoch> flat(10);
    for (int k = 0; k < 10; ++k) {
        flat[k].phi1_cycles = 5.0;
        flat[k].p1_m = 0.0;
        flat[k].f1_hz = kL1;
        flat[k].f2_hz = kL2;
        flat[k].phi2_cycles = 4.0;
        flat[k].p2_m = 0.0;
    }
    auto s = cp::smooth_code(flat, {}, 100);
    ASSERT_TRUE(s);
    for (int k = 0; k < 10; ++k) {
        EXPECT_EQ((*s)[k].window, static_cast<std::uint64_t>(k + 1));
        EXPECT_EQ((*s)[k].p_smooth_m, 0.0);
        EXPECT_FALSE((*s)[k].reset);
    }
    auto capped = cp::smooth_code(arc(6), {}, 3);
    const std::uint64_t windows[] = {1, 2, 3, 3, 3, 3};
    for (int k = 0; k < 6; ++k) EXPECT_EQ((*capped)[k].window, windows[k]);
    // Caps of 0 and 1 act alike: the window stays at 1, where the output is the raw code.
    for (std::uint64_t cap : {0u, 1u}) {
        auto one = cp::smooth_code(arc(4), {}, cap);
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ((*one)[k].window, 1u);
            EXPECT_EQ((*one)[k].p_smooth_m, *arc(4)[k].p1_m);
        }
    }
    auto a = arc(8);
    // Nothing has been smoothed before epoch 0, so its flag discards nothing and reset stays
    // false; the flag at epoch 3 ends a running window.
    a[0].lli1 = 1;
    a[3].lli1 = 1;
    a[5].p1_m.reset();
    a[6].lli1 = 1;  // flagged after missing data: a start, not a reset
    auto r = cp::smooth_code(a, {}, 100);
    EXPECT_FALSE((*r)[0].reset);
    EXPECT_EQ((*r)[3].window, 1u);
    EXPECT_TRUE((*r)[3].reset);
    EXPECT_FALSE((*r)[5].p_smooth_m);
    // Window 0 marks an epoch without output. The running state is dropped too, so epoch 6 begins
    // again at 1.
    EXPECT_EQ((*r)[5].window, 0u);
    EXPECT_EQ((*r)[6].window, 1u);
    EXPECT_FALSE((*r)[6].reset);
}

TEST(Smoothing, BandOneClassificationRules) {
    // Band-2 loss of lock restarts band 1 only where f2 is present.
    auto a = arc(4);
    a[2].lli2 = 1;
    EXPECT_TRUE((*cp::smooth_code(a, {}, 100))[2].reset);
    a[2].f2_hz.reset();
    EXPECT_FALSE((*cp::smooth_code(a, {}, 100))[2].reset);
    // Band 1 only: gaps measured from the last complete band-1 epoch.
    auto single = arc(4);
    for (auto& e : single) e.f2_hz.reset();
    // The times become 0, 30, 331 and 631 s: the 301 s step restarts the window, and the 300 s
    // step extends it to 2.
    single[2].gap_time_s = 30.0 + 301.0;
    single[3].gap_time_s = 30.0 + 301.0 + 300.0;
    auto r = cp::smooth_code(single, {}, 100);
    EXPECT_TRUE((*r)[2].reset);
    EXPECT_FALSE((*r)[3].reset);
    EXPECT_EQ((*r)[3].window, 2u);
    // An overflowing phase is an unusable epoch here, an error with band 2.
    auto huge = arc(3);
    huge[1].phi1_cycles = 1e300;
    huge[1].f1_hz = 1.0;
    huge[1].f2_hz.reset();
    auto h = cp::smooth_code(huge, {}, 100);
    ASSERT_TRUE(h);
    EXPECT_FALSE((*h)[1].p_smooth_m);
    huge[1].f2_hz = kL2;
    EXPECT_EQ(cp::smooth_code(huge, {}, 100).error(), CarrierPhaseError::InvalidObservation);
}

TEST(Smoothing, IonosphereFreeCarriesItsInputs) {
    auto a = arc(5);
    a[3].lli2 = 1;
    auto r = cp::smooth_iono_free_code(a, {}, 100);
    ASSERT_TRUE(r);
    // This weight is about 2.546 and the second code's is 1.546, so the two differ by 1 and a
    // shift common to both codes passes through unscaled.
    const double g = kL1 * kL1 / (kL1 * kL1 - kL2 * kL2);
    for (int k = 0; k < 5; ++k) {
        EXPECT_EQ((*r)[k].p_if_m, *a[k].p1_m * g - *a[k].p2_m * (g - 1.0));
        ASSERT_TRUE((*r)[k].l_if_m && (*r)[k].p_smooth_m);
    }
    EXPECT_TRUE((*r)[3].reset);
    EXPECT_EQ((*r)[4].window, 2u);
    // One missing code removes the combination at epoch 1, and epoch 2 then starts a window
    // without counting as a reset.
    a[1].p2_m.reset();
    auto gap = cp::smooth_iono_free_code(a, {}, 100);
    EXPECT_FALSE((*gap)[1].p_if_m);
    EXPECT_EQ((*gap)[2].window, 1u);
    EXPECT_FALSE((*gap)[2].reset);
}

}  // namespace
