// OSB lookups, the ionosphere-free code bias and the code-bias model.
//
// PPP tables ask for the model per satellite per epoch, millions of times in
// a batch, so the common path (one covering record per key) does one map
// search per target key, compares whole seconds and allocates nothing;
// source lines are re-read only when records selected together must agree.
#include <cmath>
#include <limits>

#include "astro/time/civil.hpp"
#include "bias/lookup.hpp"
#include "frequencies/frequencies.hpp"

namespace veldrian_core::bias {

using astro::time::exact::ExactSeconds;
using astro::time::exact::Natural;

namespace {

using i128 = __int128;

// J2000 (2000-01-01 12:00) on the absolute_seconds scale.
constexpr std::int64_t kJ2000AbsoluteSeconds = 211813531200;
// In metres per second; turns biases in seconds into the metres that code_bias_model_m returns.
constexpr double kSpeedOfLight = 299792458.0;

// Clamps to the 64-bit limits, so an epoch far outside the range still compares as later or
// earlier than the record bounds instead of wrapping around.
std::int64_t saturate(i128 v) {
    if (v > std::numeric_limits<std::int64_t>::max()) return std::numeric_limits<std::int64_t>::max();
    if (v < std::numeric_limits<std::int64_t>::min()) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(v);
}

// Integer division in C++ truncates toward zero, so a negative quotient with a remainder is
// lowered by one. With a = -1 and b = 1000000000 the quotient 0 becomes -1. The divisor must not
// be zero.
i128 floor_div(i128 a, i128 b) {
    i128 q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

// floor(t), saturated; record bounds lie far inside the 64-bit range.
std::int64_t floor_seconds(const ExactSeconds& t) {
    // The value is the magnitude divided by 2^twos and 10^tens, with a separate sign. Dividing in
    // steps gives the same whole part as dividing once, provided that any nonzero remainder on the
    // way is remembered. Example: magnitude 15 with tens 1 and a negative sign is -1.5; the
    // division leaves 1 with remainder 5, and the result is -1 - 1 = -2.
    if (t.is_zero()) return 0;
    Natural m = t.magnitude;
    bool remainder = false;
    if (t.twos != 0) {
        // Must be read before the shift: fewer trailing zeros than twos means that a set bit is
        // about to be shifted out.
        remainder = m.trailing_zeros() < t.twos;
        m.shr_in_place(t.twos);
    }
    std::uint32_t tens = t.tens;
    while (tens != 0) {
        // 10^19 is the largest power of ten that fits in 64 bits, so bigger exponents are divided
        // out in several steps.
        const std::uint32_t step = std::min<std::uint32_t>(tens, 19);
        std::uint64_t divisor = 1;
        for (std::uint32_t k = 0; k < step; ++k) divisor *= 10;
        if (m.div_small(divisor) != 0) remainder = true;
        tens -= step;
    }
    const auto q = m.to_u128();
    // A quotient too wide for 128 bits and one above the 64-bit maximum are treated alike: the
    // sign picks the limit to return.
    if (!q || *q > static_cast<unsigned __int128>(std::numeric_limits<std::int64_t>::max())) {
        return t.negative ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
    }
    const i128 whole = static_cast<i128>(*q);
    return saturate(t.negative ? -whole - (remainder ? 1 : 0) : whole);
}

// NaN, infinities, zero and negative frequencies are all unusable.
bool usable_carrier(double f) { return std::isfinite(f) && f > 0.0; }

// alpha and beta of the ionosphere-free pair, when the pair is usable.
std::optional<std::pair<double, double>> if_coefficients(double f1, double f2) {
    // The two weights add up to 1, so a bias common to both observables passes through unchanged.
    // For f1 = 2 and f2 = 1 they are 4/3 and -1/3. Equal carriers would divide by zero and give no
    // result.
    if (!usable_carrier(f1) || !usable_carrier(f2)) return std::nullopt;
    const double s1 = f1 * f1;
    const double s2 = f2 * f2;
    const double difference = s1 - s2;
    if (difference == 0.0) return std::nullopt;
    return std::pair{s1 / difference, -s2 / difference};
}

BiasLookup available(RecordIndexList records, RecordIndexList overridden, double value) {
    return BiasLookup{BiasLookup::Available{std::move(records), std::move(overridden), value}};
}

// std::get throws on any other outcome, so callers test is_available first.
const BiasLookup::Available& as_available(const BiasLookup& l) { return std::get<BiasLookup::Available>(l.value); }

// Combines two code OSBs with the ionosphere-free weights. Outcomes are examined in a fixed order:
// first observable, second observable, carriers. A missing OSB is therefore reported as absent
// even if the carriers are unusable, and code_bias_model_m relies on Absent to switch to
// differences.
BiasLookup if_bias_at(const BiasSet& set, GnssSystem system, std::uint8_t number, std::string_view obs1,
                      std::string_view obs2, const lookup::QueryTime& t, double f1, double f2) {
    BiasLookup a = lookup::osb_for_target_chain(set, system, number, obs1, t, false, {});
    if (!a.is_available()) return a;
    BiasLookup b = lookup::osb_for_target_chain(set, system, number, obs2, t, false, {});
    if (!b.is_available()) return b;
    const auto coefficients = if_coefficients(f1, f2);
    if (!coefficients) return BiasLookup{BiasLookup::InvalidCarrierFrequency{}};
    const auto& x = as_available(a);
    const auto& y = as_available(b);
    return available(RecordIndexList::merged(x.records, y.records), RecordIndexList::merged(x.overridden, y.overridden),
                     coefficients->first * x.value + coefficients->second * y.value);
}

}  // namespace

// ------------------------------------------------------------ outcome lists

void RecordIndexList::push_back(std::size_t index) {
    // Up to kInline entries stay in the object without allocation. The next one copies them all to
    // the heap, so the list is always contiguous in one place and size_ tells which place that is.
    if (size_ < kInline) {
        inline_[size_++] = index;
        return;
    }
    if (size_ == kInline) heap_.assign(inline_.begin(), inline_.end());
    heap_.push_back(index);
    ++size_;
}

void RecordIndexList::sort_unique() {
    std::size_t* first = data();
    std::sort(first, first + size_);
    const std::size_t n = static_cast<std::size_t>(std::unique(first, first + size_) - first);
    if (n == size_) return;
    // When removing duplicates brings the count back to the inline capacity, the entries must move
    // back too, because size_ selects the storage and would otherwise point at outdated inline
    // values.
    if (size_ > kInline && n <= kInline) {
        std::copy(heap_.begin(), heap_.begin() + static_cast<std::ptrdiff_t>(n), inline_.begin());
        heap_.clear();
    } else if (size_ > kInline) {
        heap_.resize(n);
    }
    size_ = n;
}

// Gives the sorted union: {1, 4} and {2, 4} become {1, 2, 4}. A record that contributed to both
// inputs is listed once.
RecordIndexList RecordIndexList::merged(const RecordIndexList& a, const RecordIndexList& b) {
    RecordIndexList out = a;
    for (const std::size_t i : b) out.push_back(i);
    out.sort_unique();
    return out;
}

std::string_view BiasLookup::status() const {
    // Indexed by the position of the active alternative, so the names must stay in the order of
    // the variant's alternatives.
    static constexpr std::string_view kStatus[] = {
        "available", "absent", "unsupported_scale", "ambiguous", "carrier_frequency_required",
        "invalid_carrier_frequency", "carrier_frequency_unknown", "undefined_slope_reference", "invalid_epoch",
    };
    return kStatus[value.index()];
}

namespace lookup {

std::int64_t j2000_seconds(const BiasEpoch& epoch) { return epoch.absolute_seconds() - kJ2000AbsoluteSeconds; }

// Prepares an epoch for lookups: the exact seconds serve slopes, the whole seconds serve interval
// tests. Scales are not converted; an epoch in a scale other than the set's, or a set without a
// scale, gives UnsupportedScale.
std::expected<QueryTime, BiasLookup> query_front(const BiasSet& set, const astro::time::model::Instant& epoch) {
    if (!set.time_scale || *set.time_scale != epoch.scale) {
        return std::unexpected(BiasLookup{BiasLookup::UnsupportedScale{epoch.scale, set.time_scale}});
    }
    if (const auto* nanos = std::get_if<astro::time::model::Nanos>(&epoch.repr)) {
        return QueryTime{ExactSeconds::from_scaled_decimal(nanos->count, 9),
                         saturate(floor_div(nanos->count, 1'000'000'000))};
    }
    const auto& split = std::get<astro::time::model::JulianDateSplit>(epoch.repr);
    auto exact = astro::time::civil::exact_j2000_seconds_of_split(split.jd_whole, split.fraction);
    if (!exact) return std::unexpected(BiasLookup{BiasLookup::InvalidEpoch{}});
    // Taken before the return statement because the exact value is moved from there.
    const std::int64_t floor_s = floor_seconds(*exact);
    return QueryTime{std::move(*exact), floor_s};
}

// The interval is half open: the start belongs to it, the end does not, and a missing bound is
// unlimited. Bounds are whole seconds, so comparing the floor gives the same answer as comparing
// the exact time. With an end of 10, a time of 9.5 has floor 9 and is covered, while 10 is not.
bool record_covers(const BiasRecord& record, const QueryTime& t) {
    if (record.valid_from && t.floor_s < j2000_seconds(*record.valid_from)) return false;
    if (record.valid_until && t.floor_s >= j2000_seconds(*record.valid_until)) return false;
    return true;
}

// Without a slope the stored value holds at any time. With one, the value drifts linearly from a
// reference epoch: the middle of the validity interval, or the single bound if only one is given.
// With neither bound there is no reference and the lookup fails, naming the record.
std::expected<double, BiasLookup> value_at(std::span<const BiasRecord> records, std::size_t record,
                                           const QueryTime& t) {
    const BiasRecord& r = records[record];
    if (!r.slope) return r.value;
    // Twice the reference epoch, so that the middle of an odd-length
    // interval stays exact.
    i128 twice = 0;
    if (r.valid_from && r.valid_until) {
        twice = static_cast<i128>(j2000_seconds(*r.valid_from)) + j2000_seconds(*r.valid_until);
    } else if (r.valid_from) {
        twice = 2 * static_cast<i128>(j2000_seconds(*r.valid_from));
    } else if (r.valid_until) {
        twice = 2 * static_cast<i128>(j2000_seconds(*r.valid_until));
    } else {
        return std::unexpected(BiasLookup{BiasLookup::UndefinedSlopeReference{record}});
    }
    // Half of twice equals twice * 5 with one decimal place: bounds 0 and 3 give 3, then 15, read
    // as 1.5.
    const ExactSeconds reference = ExactSeconds::from_scaled_decimal(twice * 5, 1);
    // Subtracting exactly before converting to double keeps the fraction of a second that large
    // epoch values would lose.
    const double d = ExactSeconds::div_to_f64(ExactSeconds::sub(t.exact, reference), 1);
    const double drift = *r.slope * d;
    return r.value + drift;
}

// Answers for one target key without falling back to another. If several records are selected
// together they must agree, and the first one's value is returned; otherwise the outcome is
// Ambiguous with the selected records.
BiasLookup osb_for_key(const BiasSet& set, const BiasTargetKey& key, std::string_view obs, const QueryTime& t,
                       bool phase, const Carrier& carrier) {
    std::string observable("OSB ");
    observable += obs;
    const auto found = set.index.find(BiasIndexKey{key, std::move(observable)});
    if (found == set.index.end()) return BiasLookup{BiasLookup::Absent{}};
    const BiasFamily family = phase ? BiasFamily::Phase : BiasFamily::Code;
    Selection selection = select_covering_latest(
        set.records, found->second,
        [family](const BiasRecord& r) { return r.kind == BiasKind::Osb && r.family == family; }, t);
    if (selection.selected.empty()) return BiasLookup{BiasLookup::Absent{}};

    // Phase results are in cycles. A record already in cycles needs no carrier; any other is
    // multiplied by it, so 1e-9 s at 1.5e9 Hz gives 1.5 cycles. Code values pass through.
    const auto converted = [&](std::size_t i) -> std::expected<double, BiasLookup> {
        auto v = value_at(set.records, i, t);
        if (!v) return v;
        if (!phase || set.records[i].unit == BiasUnit::Cyc) return v;
        if (!carrier.hz) return std::unexpected(BiasLookup{BiasLookup::CarrierFrequencyRequired{i}});
        if (!usable_carrier(*carrier.hz)) return std::unexpected(BiasLookup{BiasLookup::InvalidCarrierFrequency{}});
        return *v * *carrier.hz;
    };
    const std::size_t first = selection.selected[0];
    const auto first_value = converted(first);
    if (!first_value) return first_value.error();
    bool disagree = false;
    // The outer optional tells whether the form has been asked for, the inner one whether it
    // exists. This way the first record's source is read at most once, and not at all for a single
    // record.
    std::optional<std::optional<StatedAffine>> first_form;
    for (std::size_t k = 1; k < selection.selected.size(); ++k) {
        const std::size_t other = selection.selected[k];
        const auto other_value = converted(other);
        if (!other_value) return other_value.error();
        // The loop goes on after a disagreement because a value error in a later record takes
        // precedence over Ambiguous.
        if (disagree) continue;
        ExactAnswer answer = ExactAnswer::Undetermined;
        if (set.records[first].unit == set.records[other].unit) {
            if (!first_form) first_form = stated_affine(set, first);
            if (*first_form) {
                if (const auto form = stated_affine(set, other)) {
                    answer = affine_sums_equal(std::span(&**first_form, 1), std::span(&*form, 1));
                }
            }
        }
        // Where the stated forms cannot decide, the converted doubles at this epoch are compared
        // exactly, with no tolerance.
        if (answer == ExactAnswer::Undetermined) answer = *first_value == *other_value ? ExactAnswer::True : ExactAnswer::False;
        if (answer == ExactAnswer::False) disagree = true;
    }
    if (disagree) return BiasLookup{BiasLookup::Ambiguous{std::move(selection.selected)}};
    return available(std::move(selection.selected), std::move(selection.overridden), *first_value);
}

BiasLookup osb_for_target_chain(const BiasSet& set, GnssSystem system, std::uint8_t number, std::string_view obs,
                                const QueryTime& t, bool phase, const Carrier& carrier) {
    BiasTargetKey key{system, GnssSatelliteId{system, number}, std::nullopt};
    BiasLookup outcome = osb_for_key(set, key, obs, t, phase, carrier);
    // Only Absent leads on to the system-wide key. An ambiguous or failed satellite answer is
    // returned as it is, so the wider record cannot hide it.
    if (!outcome.is_absent()) return outcome;
    key.satellite.reset();
    return osb_for_key(set, key, obs, t, phase, carrier);
}

}  // namespace lookup

// ------------------------------------------------------------ BiasSet queries

BiasLookup BiasSet::code_osb_seconds(GnssSystem system, std::uint8_t number, std::string_view obs,
                                     const astro::time::model::Instant& epoch) const {
    const auto t = lookup::query_front(*this, epoch);
    if (!t) return t.error();
    // The empty carrier is not read, because code values return before the frequency is looked at.
    return lookup::osb_for_target_chain(*this, system, number, obs, *t, false, {});
}

BiasLookup BiasSet::phase_osb_cycles(GnssSystem system, std::uint8_t number, std::string_view obs,
                                     const astro::time::model::Instant& epoch, std::optional<double> carrier_hz) const {
    const auto t = lookup::query_front(*this, epoch);
    if (!t) return t.error();
    return lookup::osb_for_target_chain(*this, system, number, obs, *t, true, lookup::Carrier{true, carrier_hz});
}

BiasLookup BiasSet::code_dsb_seconds(GnssSystem system, std::uint8_t number, std::string_view obs1,
                                     std::string_view obs2, const astro::time::model::Instant& epoch) const {
    // An observable minus itself is zero without any records, so this answer does not depend on
    // the epoch or its scale.
    if (obs1 == obs2) return available({}, {}, 0.0);
    const auto t = lookup::query_front(*this, epoch);
    if (!t) return t.error();
    return lookup::dsb_for_target_chain(*this, system, number, obs1, obs2, *t);
}

BiasLookup BiasSet::if_bias_seconds(GnssSystem system, std::uint8_t number,
                                    std::pair<std::string_view, std::string_view> pair,
                                    const astro::time::model::Instant& epoch, double f1_hz, double f2_hz) const {
    const auto t = lookup::query_front(*this, epoch);
    if (!t) return t.error();
    return if_bias_at(*this, system, number, pair.first, pair.second, *t, f1_hz, f2_hz);
}

// Gives the used pair's ionosphere-free bias minus that of the clock reference pair, in metres.
// The direct route takes OSBs for all four observables. If either side is absent, the result is
// built from DSBs between the pairs instead.
BiasLookup BiasSet::code_bias_model_m(GnssSystem system, std::uint8_t number,
                                      std::pair<std::string_view, std::string_view> used,
                                      std::optional<std::int8_t> glonass_channel,
                                      std::pair<std::string_view, std::string_view> clock_ref,
                                      const astro::time::model::Instant& epoch, double f1_hz, double f2_hz) const {
    if (used == clock_ref) return available({}, {}, 0.0);
    // The clock reference carriers are settled before either pair's outcome
    // is looked at; the epoch is converted once for every OSB and DSB below.
    const auto fr1 = frequencies::rinex_observation_frequency_hz(system, clock_ref.first, 3.04, glonass_channel);
    if (!fr1) return BiasLookup{BiasLookup::CarrierFrequencyUnknown{std::string(clock_ref.first)}};
    const auto fr2 = frequencies::rinex_observation_frequency_hz(system, clock_ref.second, 3.04, glonass_channel);
    if (!fr2) return BiasLookup{BiasLookup::CarrierFrequencyUnknown{std::string(clock_ref.second)}};
    const auto t = lookup::query_front(*this, epoch);
    if (!t) return t.error();

    BiasLookup u = if_bias_at(*this, system, number, used.first, used.second, *t, f1_hz, f2_hz);
    BiasLookup r = if_bias_at(*this, system, number, clock_ref.first, clock_ref.second, *t, *fr1, *fr2);
    if (u.is_available() && r.is_available()) {
        const auto& x = as_available(u);
        const auto& y = as_available(r);
        return available(RecordIndexList::merged(x.records, y.records),
                         RecordIndexList::merged(x.overridden, y.overridden), kSpeedOfLight * (x.value - y.value));
    }
    // Only absence opens the DSB route. Other failures are returned, the used pair's first.
    if (!u.is_available() && !u.is_absent()) return u;
    if (!r.is_available() && !r.is_absent()) return r;

    // An OSB is missing on one side: differences between the pairs' own
    // observables, position by position.
    const auto difference = [&](std::string_view a, std::string_view b) {
        if (a == b) return available({}, {}, 0.0);
        return lookup::dsb_for_target_chain(*this, system, number, a, b, *t);
    };
    BiasLookup d1 = difference(used.first, clock_ref.first);
    if (!d1.is_available()) return d1;
    BiasLookup d2 = difference(used.second, clock_ref.second);
    if (!d2.is_available()) return d2;
    // The carriers may not have been checked yet: if_bias_at returns on an absent OSB before it
    // looks at them.
    const auto coefficients = if_coefficients(f1_hz, f2_hz);
    if (!coefficients) return BiasLookup{BiasLookup::InvalidCarrierFrequency{}};
    const auto& x = as_available(d1);
    const auto& y = as_available(d2);
    RecordIndexList records = RecordIndexList::merged(x.records, y.records);
    RecordIndexList overridden = RecordIndexList::merged(x.overridden, y.overridden);
    double value = kSpeedOfLight * (coefficients->first * x.value + coefficients->second * y.value);
    // The clock product absorbs the reference pair's combination at the
    // reference carriers; when the used carriers weigh the reference
    // observables differently, the OSB route keeps
    // (alpha_u - alpha_r) * DSB(ref1 - ref2), so the DSB route must add it
    // too or one solution would answer differently in its two forms.
    const auto reference = if_coefficients(*fr1, *fr2);
    if (!reference) return BiasLookup{BiasLookup::InvalidCarrierFrequency{}};
    // Equal carriers give identical doubles through the same function, so the exact comparison is
    // enough. In that case no DSB between the reference observables is needed, and a missing one
    // does not spoil the answer.
    if (coefficients->first != reference->first) {
        BiasLookup d3 = difference(clock_ref.first, clock_ref.second);
        if (!d3.is_available()) return d3;
        const auto& z = as_available(d3);
        records = RecordIndexList::merged(records, z.records);
        overridden = RecordIndexList::merged(overridden, z.overridden);
        // The weights of each pair add up to 1, so one factor covers both reference observables.
        // Take used biases 5 and 3, reference biases 2 and 1, used weights 2.5 and -1.5, reference
        // weights 1.5 and -0.5. The OSB route gives 8 - 2.5 = 5.5; the differences give 7.5 - 3 =
        // 4.5, and this term adds 1 * (2 - 1).
        const double weight = coefficients->first - reference->first;
        value = value + kSpeedOfLight * weight * z.value;
    }
    return available(std::move(records), std::move(overridden), value);
}

}  // namespace veldrian_core::bias
