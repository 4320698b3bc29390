/*
 * Forms dual-frequency combinations of carrier phase and code, finds cycle slips along an arc, and
 * smooths code with phase through a Hatch filter. One epoch is classified against a reference
 * taken from an earlier one, and the reference moves on as the arc is walked, so epochs must be
 * passed in sequence. The two smoothers first obtain slip verdicts for the whole arc, then run the
 * filter and restart it where a verdict says so. Errors come back as values, and one invalid epoch
 * fails the whole arc, whereas an absent observation only leaves a gap in the results.
 */
#include "carrier_phase/carrier_phase.hpp"

#include <algorithm>
#include <cmath>
#include <variant>

#include "combinations/iono_free.hpp"
#include "interrupt/interrupt.hpp"

namespace veldrian_core::carrier_phase {

namespace {

using E = CarrierPhaseError;

constexpr double c = kSpeedOfLight_m_s;

std::unexpected<E> fail(E e) { return std::unexpected(e); }

bool valid_frequency(double f) { return std::isfinite(f) && f > 0.0; }
// Only the lowest bit counts: indicators 1, 3 and 5 mean lost lock, 2 and 4 do not, and an absent
// one is taken as no loss.
bool lost_lock(const std::optional<std::int64_t>& lli) { return lli && (*lli & 1) != 0; }
// The enumerator's value is the bit position, so it has to stay below 8 to fit the byte.
std::uint8_t bit(SlipReason r) { return static_cast<std::uint8_t>(1U << static_cast<unsigned>(r)); }

// Frequencies valid and apart, codes finite, then the narrow-lane code and
// the wide-lane phase; returns (wide-lane phase - narrow-lane code, wide-lane
// wavelength).
Result<std::pair<double, double>> wide_minus_narrow(double phi1, double phi2, double p1, double p2, double f1,
                                                    double f2) {
    if (!valid_frequency(f1) || !valid_frequency(f2)) return fail(E::InvalidFrequency);
    // Bands closer than 1 Hz are treated as equal, which keeps the divisor of the wide-lane
    // wavelength away from zero.
    if (std::fabs(f1 - f2) < 1.0) return fail(E::EqualFrequencies);
    if (!std::isfinite(p1) || !std::isfinite(p2)) return fail(E::InvalidObservation);
    if (f1 + f2 < 1.0) return fail(E::EqualFrequencies);
    const double nl = (p1 * f1 + p2 * f2) / (f1 + f2);
    if (!std::isfinite(nl) || !std::isfinite(phi1) || !std::isfinite(phi2)) return fail(E::InvalidObservation);
    // Signed: negative when f1 is below f2. For GPS L1 and L2 the difference is 347.82 MHz and the
    // wavelength about 0.862 m.
    const double lambda = c / (f1 - f2);
    const double wl = (phi1 - phi2) * lambda;
    const double mw = wl - nl;
    if (!std::isfinite(wl) || !std::isfinite(mw)) return fail(E::InvalidObservation);
    return std::pair{mw, lambda};
}

// The running Hatch filter of one call.
class Hatch {
public:
    // A cap of 0 is raised to 1, since the window divides the code. With a cap of 1 the filter
    // returns the raw code at each step.
    explicit Hatch(std::uint64_t cap) : cap_(std::max<std::uint64_t>(cap, 1)) {}

    struct Step {
        double smoothed;
        std::uint64_t window;
        bool reset;
    };

    // Mixes the new code, weighted 1/n, with the last smoothed code carried forward by the phase
    // change, weighted (n-1)/n. With a last value of 100, phase going from 50 to 51, code 103 and
    // n = 2, the prediction is 101 and the result 102. Code and phase must both be in metres.
    Result<Step> step(double p, double l, bool flagged) {
        std::uint64_t n = 1;
        double s = p;
        bool reset = false;
        if (!running_ || flagged) {
            // Only a flag that cuts a running filter is reported as a reset; a first epoch, or one
            // after missing data, is a plain start.
            reset = running_ && flagged;
        } else {
            // The window grows by one per epoch up to the cap, after which new code keeps the
            // weight 1/cap.
            n = std::min(window_ + 1, cap_);
            const double nd = static_cast<double>(n);
            double d = l - l_prev_;
            d = s_prev_ + d;
            const double w = (nd + (-1.0)) / nd;
            s = p / nd + w * d;
        }
        // Checked before the state is stored, so a failed step leaves the filter as it was.
        if (!std::isfinite(s)) return fail(E::InvalidObservation);
        running_ = true;
        s_prev_ = s;
        l_prev_ = l;
        window_ = n;
        return Step{s, n, reset};
    }
    // Missing data ends the filter; the next usable epoch starts afresh.
    void stop() { running_ = false; }

private:
    std::uint64_t cap_;
    bool running_ = false;
    double s_prev_ = 0.0;
    double l_prev_ = 0.0;
    std::uint64_t window_ = 0;
};

}  // namespace

std::string_view carrier_phase_error_kind(CarrierPhaseError error) {
    switch (error) {
        case E::EqualFrequencies: return "equal_frequencies";
        case E::InvalidFrequency: return "invalid_frequency";
        case E::InvalidObservation: return "invalid_observation";
        case E::InvalidThreshold: return "invalid_threshold";
    }
    return "";
}

std::string_view carrier_phase_error_message(CarrierPhaseError error) {
    switch (error) {
        case E::EqualFrequencies: return "equal carrier frequencies";
        case E::InvalidFrequency: return "carrier frequency must be positive";
        case E::InvalidObservation: return "carrier observations must be finite";
        case E::InvalidThreshold: return "carrier thresholds must be finite and sane";
    }
    return "";
}

// Cycles times wavelength. The product is tested as well, because finite inputs can still
// overflow.
Result<double> phase_meters(double phi, double f) {
    if (!valid_frequency(f)) return fail(E::InvalidFrequency);
    if (!std::isfinite(phi)) return fail(E::InvalidObservation);
    const double l = phi * (c / f);
    if (!std::isfinite(l)) return fail(E::InvalidObservation);
    return l;
}

// Inputs are phases in metres. Range and clock terms common to both bands cancel, leaving the
// ionospheric delay and the ambiguities, so a sudden jump points to a slip.
Result<double> geometry_free(double l1, double l2) {
    const double gf = l1 - l2;
    if (!std::isfinite(l1) || !std::isfinite(l2) || !std::isfinite(gf)) return fail(E::InvalidObservation);
    return gf;
}

Result<double> narrow_lane_code(double p1, double p2, double f1, double f2) {
    if (!valid_frequency(f1) || !valid_frequency(f2)) return fail(E::InvalidFrequency);
    if (!std::isfinite(p1) || !std::isfinite(p2)) return fail(E::InvalidObservation);
    // Equal frequencies are allowed here and give the plain mean of the codes; only a sum below 1
    // Hz is refused, under the same error name.
    if (f1 + f2 < 1.0) return fail(E::EqualFrequencies);
    const double nl = (p1 * f1 + p2 * f2) / (f1 + f2);
    if (!std::isfinite(nl)) return fail(E::InvalidObservation);
    return nl;
}

Result<double> wide_lane_wavelength(double f1, double f2) {
    if (!valid_frequency(f1) || !valid_frequency(f2)) return fail(E::InvalidFrequency);
    if (std::fabs(f1 - f2) < 1.0) return fail(E::EqualFrequencies);
    return c / (f1 - f2);
}

Result<double> melbourne_wubbena(double phi1, double phi2, double p1, double p2, double f1, double f2) {
    auto r = wide_minus_narrow(phi1, phi2, p1, p2, f1, f2);
    if (!r) return std::unexpected(r.error());
    return r->first;
}

Result<double> wide_lane_cycles(double phi1, double phi2, double p1, double p2, double f1, double f2) {
    auto r = wide_minus_narrow(phi1, phi2, p1, p2, f1, f2);
    if (!r) return std::unexpected(r.error());
    // Both parts change sign consistently with the band order: the wavelength is negative when f1
    // is below f2, and so the cycle count flips sign if the bands are swapped.
    const double cycles = r->first / r->second;
    if (!std::isfinite(cycles)) return fail(E::InvalidObservation);
    return cycles;
}

Result<double> code_minus_carrier(double p, double phi, double f) {
    // The order of the checks decides the error reported when several inputs are bad: code first,
    // then frequency, then phase.
    if (!std::isfinite(p)) return fail(E::InvalidObservation);
    if (!valid_frequency(f)) return fail(E::InvalidFrequency);
    if (!std::isfinite(phi)) return fail(E::InvalidObservation);
    const double cmc = p - phi * (c / f);
    if (!std::isfinite(cmc)) return fail(E::InvalidObservation);
    return cmc;
}

// A step threshold of zero is legal and flags any change at all, as the comparisons are strict;
// the gap must be above zero.
Result<void> check_options(const CycleSlipOptions& o) {
    // A negative zero passes the step thresholds and fails the gap.
    if (!std::isfinite(o.gf_threshold_m) || o.gf_threshold_m < 0.0 || !std::isfinite(o.mw_threshold_cycles) ||
        o.mw_threshold_cycles < 0.0 || !std::isfinite(o.min_arc_gap_s) || !(o.min_arc_gap_s > 0.0)) {
        return fail(E::InvalidThreshold);
    }
    return {};
}

Result<void> check_epoch(const ArcEpoch& e) {
    for (const auto* v : {&e.phi1_cycles, &e.phi2_cycles, &e.p1_m, &e.p2_m}) {
        // The first dereference tests whether the value is present, the second reads it. Absent
        // values pass.
        if (*v && !std::isfinite(**v)) return fail(E::InvalidObservation);
    }
    if ((e.f1_hz && !valid_frequency(*e.f1_hz)) || (e.f2_hz && !valid_frequency(*e.f2_hz))) {
        return fail(E::InvalidFrequency);
    }
    if (e.gap_time_s && !std::isfinite(*e.gap_time_s)) return fail(E::InvalidObservation);
    return {};
}

// Exact epochs are used when both sides have them, otherwise seconds. If the sides share neither
// form, no gap is reported.
bool data_gap(const ArcEpoch& e, const std::optional<double>& ref_time, const std::optional<ExactEpoch>& ref_epoch,
              double min_gap) {
    if (e.gap_epoch && ref_epoch) {
        // Sorting the two makes the interval non-negative, so a step back in time counts by its
        // size. An interval equal to the minimum is not a gap: 30 s against a minimum of 30 s
        // passes.
        const bool forward = *e.gap_epoch >= *ref_epoch;
        const ExactEpoch& later = forward ? *e.gap_epoch : *ref_epoch;
        const ExactEpoch& earlier = forward ? *ref_epoch : *e.gap_epoch;
        return later.compare_interval(earlier, min_gap) == std::strong_ordering::greater;
    }
    if (e.gap_time_s && ref_time) return std::fabs(*e.gap_time_s - *ref_time) > min_gap;
    return false;
}

// Without a reference only loss of lock can be raised, since the other tests need an earlier epoch
// to compare with.
Result<SlipResult> classify_epoch(const ArcEpoch& e, const std::optional<ReferenceEpoch>& ref,
                                  const CycleSlipOptions& o) {
    SlipResult out;
    // A missing frequency skips the epoch entirely, so even its loss-of-lock indicators go
    // unreported.
    if (!e.f1_hz || !e.f2_hz) {
        out.skipped = true;
        return out;
    }
    const double f1 = *e.f1_hz;
    const double f2 = *e.f2_hz;
    if (e.phi1_cycles && e.phi2_cycles) {
        if (!valid_frequency(f1)) return fail(E::InvalidFrequency);
        const double l1 = (c / f1) * *e.phi1_cycles;
        if (!std::isfinite(*e.phi1_cycles) || !std::isfinite(l1)) return fail(E::InvalidObservation);
        if (!valid_frequency(f2)) return fail(E::InvalidFrequency);
        const double l2 = (c / f2) * *e.phi2_cycles;
        if (!std::isfinite(*e.phi2_cycles) || !std::isfinite(l2)) return fail(E::InvalidObservation);
        const double gf = l1 - l2;
        if (!std::isfinite(gf)) return fail(E::InvalidObservation);
        out.gf_m = gf;
        if (e.p1_m && e.p2_m) {
            // Needs both codes as well. Bands closer than 1 Hz make this fail, and the error ends
            // the classification.
            auto mw = melbourne_wubbena(*e.phi1_cycles, *e.phi2_cycles, *e.p1_m, *e.p2_m, f1, f2);
            if (!mw) return std::unexpected(mw.error());
            out.mw_m = *mw;
        }
    }
    if (lost_lock(e.lli1) || lost_lock(e.lli2)) out.reasons |= bit(SlipReason::Lli);
    if (ref) {
        if (data_gap(e, ref->gap_time_s, ref->gap_epoch, o.min_arc_gap_s)) out.reasons |= bit(SlipReason::DataGap);
        // A slip of one cycle on GPS L1 alone moves this value by about 0.19 m.
        if (out.gf_m && ref->gf_m && std::fabs(*out.gf_m - *ref->gf_m) > o.gf_threshold_m) {
            out.reasons |= bit(SlipReason::GeometryFree);
        }
        if (std::fabs(f1 - f2) >= 1.0 && out.mw_m && ref->mw_m) {
            const double lambda = c / (f1 - f2);
            // The change is divided by the wavelength because the threshold is in cycles: at 0.862
            // m, a change of 1.724 m is 2 cycles.
            if (std::fabs((*out.mw_m - *ref->mw_m) / lambda) > o.mw_threshold_cycles) {
                out.reasons |= bit(SlipReason::MelbourneWubbena);
            }
        }
    }
    return out;
}

namespace {

// Classifies one epoch against the reference and moves the reference on.
Result<SlipResult> classify_and_advance(const ArcEpoch& e, std::optional<ReferenceEpoch>& ref,
                                        const CycleSlipOptions& o) {
    auto r = classify_epoch(e, ref, o);
    if (!r) return r;
    // Epochs without both phases leave the reference alone, so the next gap is measured from the
    // last usable one. A slipped epoch does become the reference, so a lasting jump is flagged
    // once. If codes were absent, the stored Melbourne-Wubbena value is empty and the next epoch
    // skips that test.
    if (!r->skipped && r->gf_m) ref = ReferenceEpoch{r->gf_m, r->mw_m, e.gap_time_s, e.gap_epoch};
    return r;
}

}  // namespace

Result<std::vector<SlipResult>> detect_cycle_slips(std::span<const ArcEpoch> arc, const CycleSlipOptions& o) {
    if (auto ok = check_options(o); !ok) return std::unexpected(ok.error());
    std::vector<SlipResult> out;
    out.reserve(arc.size());
    std::optional<ReferenceEpoch> ref;
    for (std::size_t i = 0; i < arc.size(); ++i) {
        interrupt::poll_at_line(i);
        const ArcEpoch& e = arc[i];
        // Runs even for epochs that would be skipped, so a non-finite value is an error wherever
        // it appears.
        if (auto ok = check_epoch(e); !ok) return std::unexpected(ok.error());
        auto r = classify_and_advance(e, ref, o);
        if (!r) return std::unexpected(r.error());
        out.push_back(*r);
    }
    return out;
}

// Smooths the band 1 code with band 1 phase; band 2 only helps to find slips. Results keep the
// index of their epoch, and epochs that cannot be smoothed keep a default result.
Result<std::vector<SmoothCodeResult>> smooth_code(std::span<const ArcEpoch> arc, const CycleSlipOptions& o,
                                                  std::uint64_t cap) {
    if (auto ok = check_options(o); !ok) return std::unexpected(ok.error());
    // Classification pass: one verdict per epoch (whether it is flagged).
    std::vector<std::uint8_t> flagged(arc.size(), 0);
    // Two references are kept: this one moves when both phases are present, the band 1 one
    // whenever band 1 is complete. They can therefore stand at different epochs.
    std::optional<ReferenceEpoch> dual;
    bool have_band1_ref = false;
    std::optional<double> band1_time;
    std::optional<ExactEpoch> band1_epoch;
    for (std::size_t i = 0; i < arc.size(); ++i) {
        interrupt::poll_at_line(i);
        const ArcEpoch& e = arc[i];
        if (auto ok = check_epoch(e); !ok) return std::unexpected(ok.error());
        const bool complete = e.phi1_cycles && e.f1_hz && e.p1_m;
        bool band1_lli = false;
        bool band1_gap = false;
        if (complete) {
            band1_lli = lost_lock(e.lli1);
            band1_gap = have_band1_ref && data_gap(e, band1_time, band1_epoch, o.min_arc_gap_s);
        }
        std::uint8_t dual_reasons = 0;
        // Runs even when band 1 is incomplete. A slip found there sets no flag, but none is
        // needed: the smoothing pass stops the filter at the same epoch and starts afresh
        // afterwards.
        if (e.f2_hz) {
            auto r = classify_and_advance(e, dual, o);
            if (!r) return std::unexpected(r.error());
            dual_reasons = r->reasons;
        }
        if (complete) {
            if (!e.f2_hz) {
                flagged[i] = band1_lli || band1_gap;
            } else {
                // The data-gap reason is left out on purpose of this mask: the dual reference may
                // be old merely because band 2 phase was absent, while band 1 ran on without a
                // break. Gaps are judged by the band 1 reference instead. Loss of lock on band 2
                // does restart the filter.
                const std::uint8_t steps = bit(SlipReason::Lli) | bit(SlipReason::GeometryFree) |
                                           bit(SlipReason::MelbourneWubbena);
                flagged[i] = band1_lli || band1_gap || (dual_reasons & steps) != 0;
            }
            have_band1_ref = true;
            band1_time = e.gap_time_s;
            band1_epoch = e.gap_epoch;
        }
    }
    // Smoothing pass.
    std::vector<SmoothCodeResult> out(arc.size());
    Hatch hatch(cap);
    for (std::size_t i = 0; i < arc.size(); ++i) {
        interrupt::poll_at_line(i);
        const ArcEpoch& e = arc[i];
        const bool complete = e.phi1_cycles && e.f1_hz && e.p1_m;
        const double l = complete ? (c / *e.f1_hz) * *e.phi1_cycles : 0.0;
        // The test for completeness must match the one in the first pass. The 0.0 stands in for a
        // missing phase and is not used, since the filter stops here.
        if (!complete || !std::isfinite(l)) {
            hatch.stop();
            continue;
        }
        auto s = hatch.step(*e.p1_m, l, flagged[i] != 0);
        if (!s) return std::unexpected(s.error());
        out[i] = SmoothCodeResult{s->smoothed, s->window, s->reset};
    }
    return out;
}

// Smooths the ionosphere-free code with the ionosphere-free phase. The first-order ionospheric
// delay, which has opposite signs in code and phase, is removed from both before filtering, so it
// does not build up as the window grows.
Result<std::vector<IonoFreeSmoothResult>> smooth_iono_free_code(std::span<const ArcEpoch> arc,
                                                                const CycleSlipOptions& o, std::uint64_t cap) {
    auto slips = detect_cycle_slips(arc, o);
    if (!slips) return std::unexpected(slips.error());
    std::vector<IonoFreeSmoothResult> out(arc.size());
    Hatch hatch(cap);
    auto as_carrier_error = [](const combinations::IonosphereFreeError& err) {
        if (std::holds_alternative<combinations::iono_free_error::EqualFrequencies>(err.value)) {
            return E::EqualFrequencies;
        }
        if (std::holds_alternative<combinations::iono_free_error::InvalidObservation>(err.value)) {
            return E::InvalidObservation;
        }
        // Every alternative not matched above is reported as an invalid frequency.
        return E::InvalidFrequency;
    };
    for (std::size_t i = 0; i < arc.size(); ++i) {
        interrupt::poll_at_line(i);
        const ArcEpoch& e = arc[i];
        // All six values are required, though slip detection works without codes. A slip at an
        // epoch that has phases but no codes is not lost, because the filter stops here anyway.
        if (!(e.f1_hz && e.f2_hz && e.p1_m && e.p2_m && e.phi1_cycles && e.phi2_cycles)) {
            hatch.stop();
            continue;
        }
        auto p = combinations::ionosphere_free(*e.p1_m, *e.p2_m, *e.f1_hz, *e.f2_hz);
        if (!p) return fail(as_carrier_error(p.error()));
        auto l = combinations::ionosphere_free_phase_cycles(*e.phi1_cycles, *e.phi2_cycles, *e.f1_hz, *e.f2_hz);
        if (!l) return fail(as_carrier_error(l.error()));
        if (!std::isfinite(*p) || !std::isfinite(*l)) return fail(E::InvalidObservation);
        // The slip list has one entry per epoch, skipped ones included, so the index lines up with
        // the arc.
        auto s = hatch.step(*p, *l, (*slips)[i].slip());
        if (!s) return std::unexpected(s.error());
        out[i] = IonoFreeSmoothResult{s->smoothed, *p, *l, s->window, s->reset};
    }
    return out;
}

}  // namespace veldrian_core::carrier_phase
