// Record lookups, the epoch axis, the prediction summary and the sample
// exports of a parsed product.
#include <algorithm>
#include <cmath>

#include "interrupt/interrupt.hpp"
#include "sp3/epoch_span.hpp"
#include "sp3/fields.hpp"
#include "sp3/sp3.hpp"

namespace veldrian_core::sp3 {

namespace {

using astro::time::model::Instant;
using astro::time::model::JulianDateSplit;
using astro::time::model::Nanos;

// The largest gap in seconds, itself included, at which a derived and a stored epoch count as the
// same.
constexpr double kEpochAgreementS = 1e-6;
constexpr double kLastSecondFraction = -1.1574074074074073e-05;  // -1/86400

error::Error out_of_range() { return error::EpochOutOfRange{}; }
error::Error unknown(GnssSatelliteId s) { return error::UnknownSatellite{s}; }

bool agrees(double a, double b) { return std::fabs(a - b) <= kEpochAgreementS; }

// C++ division truncates toward zero, so a negative remainder is moved into the range 0 to
// 999999999 and the quotient lowered by one. For -1500000000 ns, q = -1 and r = -500000000 become
// -2 and 500000000, which gives -1.5. Splitting before the conversion keeps the whole seconds and
// the nanoseconds exact as integers.
double nanos_to_j2000_seconds(__int128 ns) {
    const __int128 per = 1000000000;
    __int128 q = ns / per;
    __int128 r = ns % per;
    if (r < 0) {
        r += per;
        q -= 1;
    }
    return static_cast<double>(q) + static_cast<double>(r) / 1e9;
}

// Derives the seconds from the instant and uses them to check the stored count. If the two agree,
// the stored number is returned unchanged, free of the rounding in the derivation; if not, the
// instant wins.
double axis_seconds(const Instant& instant, double stored) {
    if (const auto* n = std::get_if<Nanos>(&instant.repr)) {
        const double e = nanos_to_j2000_seconds(n->count);
        return agrees(e, stored) ? stored : e;
    }
    // An Instant is expected to hold one of two forms; std::get throws if it is neither.
    const auto& jd = std::get<JulianDateSplit>(instant.repr);
    const double w = jd.jd_whole;
    const double f = jd.fraction;
    // 2451545.0 is the Julian date of J2000, a noon. For jd_whole 2451544.5 and fraction 0.5 the
    // parts are -43200 and 43200, giving 0.
    const double e = (w - 2451545.0) * 86400.0 + f * 86400.0;
    // An epoch written in a day's final (leap) second is held from the next
    // midnight with a small negative fraction; its stored count is one
    // second later on the uniform axis.
    const double w_half = w + 0.5;
    // Midnight has a Julian date ending in .5, so a whole w_half marks a day boundary. With w =
    // 2457754.5 and f = -0.5/86400, e is 536500799.5; a stored 536500800.5 is one second more and
    // is returned. Without this branch the derived value would be returned, one second early.
    if (std::floor(w_half) == w_half && f >= kLastSecondFraction && f < 0.0 && agrees(e + 1.0, stored)) {
        return stored;
    }
    return agrees(e, stored) ? stored : e;
}

// A base index beyond the list is no error: the exponents are still copied and the bases keep
// their defaults.
Sp3RawAccuracyCodeGroup raw_group(const Sp3AccuracyCodeGroup& g, const std::vector<Sp3AccuracyBase>& bases) {
    Sp3RawAccuracyCodeGroup out;
    out.axis_exponents = g.axis_exponents();
    out.clock_exponent = g.clock_exponent();
    if (g.base_index() < bases.size()) {
        out.position_velocity_base = bases[g.base_index()].pos_vel_base;
        out.clock_rate_base = bases[g.base_index()].clock_rate_base;
    }
    return out;
}

}  // namespace

std::array<Sp3AccuracyValue, 3> Sp3PositionClockAccuracy::position_variance_m2() const {
    return {position_sigma_m[0].squared(), position_sigma_m[1].squared(), position_sigma_m[2].squared()};
}

// Leaves this product as it is and copies all of its parts, so the cost grows with the size of the
// product.
Sp3 Sp3::with_interpolation_options(Sp3InterpolationOptions options) const {
    Sp3Parts copy = d_;
    copy.interpolation_options = options;
    return Sp3(std::move(copy));
}

namespace {

// An index past the end gives an empty list, not an error, so a caller cannot tell it from an
// epoch without records of this kind.
std::vector<Sp3Token> tokens_of(const Sp3Parts& d, std::size_t epoch_index, char record) {
    std::vector<Sp3Token> out;
    if (epoch_index >= d.raw_state_records.size()) return out;
    for (const auto& r : d.raw_state_records[epoch_index]) {
        if (r.record == record) out.push_back(r.token);
    }
    return out;
}

}  // namespace

std::vector<Sp3Token> Sp3::raw_position_tokens(std::size_t epoch_index) const { return tokens_of(d_, epoch_index, 'P'); }
std::vector<Sp3Token> Sp3::raw_velocity_tokens(std::size_t epoch_index) const { return tokens_of(d_, epoch_index, 'V'); }

// The two errors are distinct: EpochOutOfRange for an index past the end, UnknownSatellite for a
// satellite without a state at a valid epoch. The state is returned as a copy.
std::expected<Sp3State, error::Error> Sp3::state(GnssSatelliteId satellite, std::size_t epoch_index) const {
    if (epoch_index >= d_.states.size()) return std::unexpected(out_of_range());
    const Sp3State* s = d_.states[epoch_index].find(satellite);
    if (!s) return std::unexpected(unknown(satellite));
    return *s;
}

std::expected<Sp3ClockRecord, error::Error> Sp3::clock_record(GnssSatelliteId satellite,
                                                             std::size_t epoch_index) const {
    if (epoch_index >= d_.clock_records.size()) return std::unexpected(out_of_range());
    const Sp3ClockRecord* c = d_.clock_records[epoch_index].find(satellite);
    if (!c) return std::unexpected(unknown(satellite));
    return *c;
}

// On success the pointer is not null and refers into this product, so it must not outlive it.
std::expected<const SatelliteMap<Sp3ClockRecord>*, error::Error> Sp3::clock_records_at(std::size_t epoch_index) const {
    if (epoch_index >= d_.clock_records.size()) return std::unexpected(out_of_range());
    return &d_.clock_records[epoch_index];
}

namespace {

// The satellite's accuracy entry at the epoch after the lookup rules shared
// by the decoded and the raw form; nullptr when it has records but no entry.
std::expected<const Sp3RecordAccuracyCodes*, error::Error> accuracy_entry(const Sp3Parts& d, GnssSatelliteId satellite,
                                                                          std::size_t epoch_index) {
    // The accuracy, state and clock lists are bounded separately, so none is read past its end if
    // their lengths differ. Only the accuracy list decides whether the epoch is out of range.
    if (epoch_index >= d.record_accuracy_codes.size()) return std::unexpected(out_of_range());
    const bool has_state = epoch_index < d.states.size() && d.states[epoch_index].contains(satellite);
    const bool has_clock = epoch_index < d.clock_records.size() && d.clock_records[epoch_index].contains(satellite);
    // Either record is enough, so a satellite with a clock record but no state is still known.
    if (!has_state && !has_clock) return std::unexpected(unknown(satellite));
    return d.record_accuracy_codes[epoch_index].find(satellite);
}

}  // namespace

// Decodes the accuracy codes into sigmas. The p and v groups are independent, and either may stay
// empty in a successful result.
std::expected<Sp3RecordAccuracy, error::Error> Sp3::record_accuracy(GnssSatelliteId satellite,
                                                                   std::size_t epoch_index) const {
    auto entry = accuracy_entry(d_, satellite, epoch_index);
    if (!entry) return std::unexpected(entry.error());
    Sp3RecordAccuracy out;
    // The satellite has records here but no accuracy codes: a success with both groups empty, not
    // an error.
    if (*entry == nullptr) return out;
    const Sp3RecordAccuracyCodes& codes = **entry;
    // An index beyond the base list falls back to a default Sp3AccuracyBase, and decoding goes on
    // with that.
    auto bases_of = [&](const Sp3AccuracyCodeGroup& g) {
        return g.base_index() < d_.accuracy_bases.size() ? d_.accuracy_bases[g.base_index()] : Sp3AccuracyBase{};
    };
    if (codes.p) {
        const Sp3AccuracyBase b = bases_of(*codes.p);
        Sp3PositionClockAccuracy p;
        for (int k = 0; k < 3; ++k) {
            p.position_sigma_m[k] =
                decode_accuracy(codes.p->axis_exponents()[k], kAxisTooLargeCode, b.pos_vel_base, kPositionSigmaScale);
        }
        p.clock_sigma_m = decode_accuracy(codes.p->clock_exponent(), kClockTooLargeCode, b.clock_rate_base,
                                          kClockSigmaScale);
        out.p = p;
    }
    // Velocity shares pos_vel_base with position and the clock rate shares clock_rate_base with
    // the clock; only the scale constants differ.
    if (codes.v) {
        const Sp3AccuracyBase b = bases_of(*codes.v);
        Sp3VelocityAccuracy v;
        for (int k = 0; k < 3; ++k) {
            v.velocity_sigma_m_s[k] =
                decode_accuracy(codes.v->axis_exponents()[k], kAxisTooLargeCode, b.pos_vel_base, kVelocitySigmaScale);
        }
        v.clock_rate_sigma_m_s = decode_accuracy(codes.v->clock_exponent(), kClockTooLargeCode, b.clock_rate_base,
                                                 kClockRateSigmaScale);
        out.v = v;
    }
    return out;
}

// Shares accuracy_entry with record_accuracy, so both refuse the same lookups, but this one
// returns the exponents and bases undecoded.
std::expected<Sp3RawRecordAccuracy, error::Error> Sp3::record_accuracy_codes(GnssSatelliteId satellite,
                                                                            std::size_t epoch_index) const {
    auto entry = accuracy_entry(d_, satellite, epoch_index);
    if (!entry) return std::unexpected(entry.error());
    Sp3RawRecordAccuracy out;
    if (*entry == nullptr) return out;
    if ((*entry)->p) out.p = raw_group(*(*entry)->p, d_.accuracy_bases);
    if ((*entry)->v) out.v = raw_group(*(*entry)->v, d_.accuracy_bases);
    return out;
}

std::vector<double> Sp3::epochs_j2000_seconds() const {
    // The instants and stored counts are paired by index, and entries beyond the shorter list are
    // left out.
    const std::size_t n = std::min(d_.epochs.size(), d_.epochs_j2000_seconds.size());
    std::vector<double> out;
    out.reserve(n);
    for (std::size_t i = 0; i < n; ++i) out.push_back(axis_seconds(d_.epochs[i], d_.epochs_j2000_seconds[i]));
    return out;
}

// Gives the first and last values of epochs_j2000_seconds without building the vector. They are
// first and last by position, not the smallest and largest, and a single epoch gives the same
// value twice. The last pair is taken at n - 1 in both lists, so an instant is not matched with
// another epoch's count.
std::optional<std::pair<double, double>> epoch_span_j2000_seconds(const Sp3& product) {
    const auto& epochs = product.epochs();
    const auto& stored = product.stored_epochs_j2000_seconds();
    const std::size_t n = std::min(epochs.size(), stored.size());
    if (n == 0) return std::nullopt;
    return std::pair{axis_seconds(epochs.front(), stored.front()), axis_seconds(epochs[n - 1], stored[n - 1])};
}

Sp3PredictionSummary Sp3::prediction_summary() const {
    Sp3PredictionSummary out;
    const std::size_t n = std::min({d_.epochs.size(), d_.states.size(), d_.clock_records.size()});
    out.epochs.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        Sp3EpochPrediction p;
        p.epoch = d_.epochs[i];
        for (const auto& e : d_.states[i]) {
            if (e.value.flags.orbit_predicted) p.orbit_predicted_satellites.push_back(e.satellite);
            if (e.value.flags.clock_predicted) p.clock_predicted_satellites.push_back(e.satellite);
        }
        // A satellite may be flagged in its clock record, its state or both; the search keeps it
        // from being listed twice.
        for (const auto& e : d_.clock_records[i]) {
            if (!e.value.flags.clock_predicted) continue;
            auto& list = p.clock_predicted_satellites;
            if (std::find(list.begin(), list.end(), e.satellite) == list.end()) list.push_back(e.satellite);
        }
        // The second loop appends at the end, so the merged list is sorted again. The orbit list
        // comes from one pass and keeps the order of the states.
        std::sort(p.clock_predicted_satellites.begin(), p.clock_predicted_satellites.end());
        out.epochs.push_back(std::move(p));
    }
    // The observed span ends just before the first epoch that is not wholly observed, and later
    // observed epochs do not extend it. For observed, observed, predicted, observed the index is 2
    // and observed_through is epoch 1. If epoch 0 is already predicted, it stays unset.
    auto first_predicted = std::find_if(out.epochs.begin(), out.epochs.end(),
                                        [](const Sp3EpochPrediction& p) { return !p.observed(); });
    if (first_predicted != out.epochs.end()) {
        const auto i = static_cast<std::size_t>(first_predicted - out.epochs.begin());
        if (i > 0) out.observed_through = d_.epochs[i - 1];
    } else if (!d_.epochs.empty()) {
        out.observed_through = d_.epochs.back();
    }
    return out;
}

// Gives one sample per state, epoch by epoch. Satellites with only a clock record do not appear.
std::vector<samples::PreciseEphemerisSample> Sp3::precise_ephemeris_samples() const {
    std::vector<samples::PreciseEphemerisSample> out;
    const std::size_t n = std::min(d_.epochs.size(), d_.states.size());
    for (std::size_t i = 0; i < n; ++i) {
        interrupt::poll_at_line(i);
        for (const auto& e : d_.states[i]) {
            out.push_back({e.satellite, d_.epochs[i], e.value.position_m, e.value.clock_s, e.value.flags.clock_event});
        }
    }
    return out;
}

std::vector<samples::PreciseEphemerisStateSample> Sp3::precise_ephemeris_state_samples() const {
    std::vector<samples::PreciseEphemerisStateSample> out;
    const std::size_t n = std::min(d_.epochs.size(), d_.states.size());
    for (std::size_t i = 0; i < n; ++i) {
        for (const auto& e : d_.states[i]) {
            // States without a velocity are skipped, so this list can be shorter than that of
            // precise_ephemeris_samples and must not be matched with it by position.
            if (!e.value.velocity_m_s) continue;
            out.push_back({e.satellite, d_.epochs[i], e.value.position_m, *e.value.velocity_m_s, e.value.clock_s,
                           e.value.clock_rate_s_s, e.value.flags.clock_event});
        }
    }
    return out;
}

// Walks the states just as precise_ephemeris_samples does and skips none, so entry k of both lists
// is the same satellite and epoch.
std::vector<samples::PreciseEphemerisAccuracySample> Sp3::precise_ephemeris_accuracy_samples() const {
    std::vector<samples::PreciseEphemerisAccuracySample> out;
    const std::size_t n = std::min(d_.epochs.size(), d_.states.size());
    for (std::size_t i = 0; i < n; ++i) {
        interrupt::poll_at_line(i);
        for (const auto& e : d_.states[i]) {
            samples::PreciseEphemerisAccuracySample s;
            s.satellite = e.satellite;
            s.epoch = d_.epochs[i];
            s.position_variance_m2 = {Sp3AccuracyValue::unknown(), Sp3AccuracyValue::unknown(),
                                      Sp3AccuracyValue::unknown()};
            s.clock_variance_m2 = Sp3AccuracyValue::unknown();
            // A refusal is not passed on: if the lookup fails or has no p group, the variances
            // stay unknown and the sample is still emitted. Velocity accuracy is not exported
            // here.
            auto acc = record_accuracy(e.satellite, i);
            if (acc && acc->p) {
                s.position_variance_m2 = acc->p->position_variance_m2();
                s.clock_variance_m2 = acc->p->clock_sigma_m.squared();
            }
            out.push_back(std::move(s));
        }
    }
    return out;
}

}  // namespace veldrian_core::sp3
