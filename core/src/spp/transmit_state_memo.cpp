/*
 * Answers a solve's repeated transmit-time questions from a small per-satellite table and asks the
 * wrapped source only when the table has no answer. Each remembered question is turned into a
 * probe of its epochs; entry() finds or makes the slot for that probe and moves it to the front.
 * State and clock questions then pass through memoised(), which releases the table while the
 * wrapped source works and stores successes only. Relativity and variance questions keep the table
 * borrowed throughout, so the wrapped source must not call back into the memo while answering
 * those.
 */
#include "spp/transmit_state_memo.hpp"

#include <bit>
#include <cstdlib>

namespace veldrian_core::spp::source {

namespace {

// Comparing bits rather than values keeps 0.0 and -0.0 as different keys and lets a NaN match the
// same NaN, which == would refuse.
bool same_bits(double a, double b) { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); }

// The exclusive borrow: a nested borrow is a broken invariant.
struct Borrow {
    // The flag stays set for the guard's lifetime. It protects references into the table: a nested
    // look-up could add a satellite, move the vector and leave the outer reference dangling.
    explicit Borrow(bool& flag) : flag_(flag) {
        if (flag_) std::abort();
        flag_ = true;
    }
    ~Borrow() { flag_ = false; }
    // A copy would clear the flag when it died, while the first guard was still in scope.
    Borrow(const Borrow&) = delete;
    Borrow& operator=(const Borrow&) = delete;
    bool& flag_;
};

// The same shared value: equal without arithmetic.
bool identical(const ExactEpochQuery& a, const ExactEpochQuery& b) {
    // The offsets are compared by address, so two equal offsets held in different objects give
    // false here and are left to the exact comparison.
    return &a.offset() == &b.offset() && a.epoch() == b.epoch();
}

}  // namespace

namespace {

// The probe's form is chosen at compile time: a plain double has no offset(). The identity_only
// switch matters to exact queries alone; J2000 probes compare the same way in both passes.
template <typename Probe>
bool probe_matches(const MemoKey& key, const Probe& probe, bool identity_only) {
    if constexpr (requires { probe.t.offset(); }) {
        const auto* q = std::get_if<MemoKey::Query>(&key.value);
        if (!q) return false;
        if (identical(q->t, probe.t) && identical(q->select, probe.select)) return true;
        // Reached when the cheap test failed; the first pass stops here, and only the second pays
        // for the exact equality.
        return !identity_only && q->t == probe.t && q->select == probe.select;
    } else {
        const auto* j = std::get_if<MemoKey::J2000>(&key.value);
        return j && same_bits(j->t, probe.t) && same_bits(j->select, probe.select);
    }
}

// A query probe only refers to the caller's epochs, so a stored key needs its own values to
// outlive the request.
template <typename Probe>
MemoKey key_of(const Probe& probe) {
    if constexpr (requires { probe.t.offset(); }) {
        return MemoKey{MemoKey::Query{probe.t, probe.select}};
    } else {
        return MemoKey{MemoKey::J2000{probe.t, probe.select}};
    }
}

}  // namespace

bool MemoKey::matches(const MemoKey& other) const {
    // The forms must agree before std::get below, which throws on the wrong alternative.
    if (value.index() != other.value.index()) return false;
    if (const auto* a = std::get_if<J2000>(&value)) {
        const auto& b = std::get<J2000>(other.value);
        return same_bits(a->t, b.t) && same_bits(a->select, b.select);
    }
    const auto& a = std::get<Query>(value);
    const auto& b = std::get<Query>(other.value);
    return a.t == b.t && a.select == b.select;
}

// Finds the slot for a probe, or makes an empty one, and leaves it at the front of the satellite's
// order. Callers hold a Borrow around it. The reference lasts only until a later look-up adds a
// satellite or reuses the slot.
template <typename Probe>
MemoEntry& TransmitStateMemo::entry(GnssSatelliteId satellite, const Probe& probe) const {
    // A placement asks one satellite several times in a row.
    SatelliteMemo* memo = nullptr;
    // The bound check covers the empty table, where last_ is 0 but there is nothing to index.
    if (last_ < satellites_.size() && satellites_[last_].satellite == satellite) {
        memo = &satellites_[last_];
    } else {
        for (std::size_t i = 0; i < satellites_.size(); ++i) {
            if (satellites_[i].satellite == satellite) {
                memo = &satellites_[i];
                last_ = i;
                break;
            }
        }
    }
    // The push may move every SatelliteMemo, so the count is raised to tell memoised() that its
    // earlier pointer is stale.
    if (memo == nullptr) {
        satellites_.push_back(SatelliteMemo{{}, {0, 1, 2, 3, 4, 5}, 0, satellite});
        memo = &satellites_.back();
        last_ = satellites_.size() - 1;
        ++layout_;
    }
    std::size_t position = memo->len;
    bool hit = false;
    // Requests usually repeat the very values stored, so a pass comparing
    // identities spares the exact comparisons; no two slots hold equal keys,
    // so both passes find the same entry.
    for (int identity_only = 1; identity_only >= 0 && !hit; --identity_only) {
        for (std::size_t i = 0; i < memo->len; ++i) {
            // Slots stay where they are; recency lives only in the order array of slot numbers.
            const auto& slot = memo->slots[memo->order[i]];
            if (slot && probe_matches(slot->key, probe, identity_only == 1)) {
                position = i;
                hit = true;
                break;
            }
        }
    }
    if (!hit) {
        // With len 2 the new key takes position 2, the next free slot; with len 6 it takes
        // position 5 and evicts the least recently used key.
        position = memo->len < 5 ? memo->len : 5;
        auto& slot = memo->slots[memo->order[position]];
        slot.reset();
        // The four empty fields mean not asked yet, and they follow the member order of MemoEntry,
        // with the key last.
        slot.emplace(std::nullopt, std::nullopt, std::nullopt, std::nullopt, key_of(probe));
        memo->len = static_cast<std::uint8_t>(memo->len + 1 < 6 ? memo->len + 1 : 6);
    }
    // A hit already at the front changes nothing, so the count holds; a miss or a reordering
    // raises it.
    if (!hit || position != 0) ++layout_;
    const std::uint8_t front = memo->order[position];
    // Moves the found slot to the front and shifts the newer ones back: order 0 1 2 3 4 5 with
    // position 2 becomes 2 0 1 3 4 5.
    for (std::size_t i = position; i > 0; --i) memo->order[i] = memo->order[i - 1];
    memo->order[0] = front;
    return *memo->slots[front];
}

// Looks up one field of the entry, and on a miss asks the wrapped source and stores the result.
// The first borrow ends before ask() runs, so the source may use the memo itself meanwhile.
template <typename Probe, typename Field, typename Ask>
auto TransmitStateMemo::memoised(GnssSatelliteId satellite, const Probe& key, Field field, Ask ask) const {
    using Outcome = decltype(ask());
    MemoEntry* asked = nullptr;
    std::uint64_t layout = 0;
    {
        Borrow borrow(borrowed_);
        asked = &entry(satellite, key);
        const auto& stored = asked->*field;
        // A stored none counts as an answer too and is returned without asking again.
        if (stored) return Outcome(*stored);
        layout = layout_;
    }
    Outcome answer = ask();
    // An error is handed back but not kept, so the next request for this key asks the source
    // again.
    if (!answer) return answer;
    Borrow borrow(borrowed_);
    // Unless the answer changed the memo, its entry is still the one asked,
    // at the front; a fresh look-up would find it there.
    MemoEntry& e = layout == layout_ ? *asked : entry(satellite, key);
    e.*field = *answer;
    return answer;
}

PositionClockOutcome TransmitStateMemo::try_position_clock_group_delay_selected_at_epoch_query(
    GnssSatelliteId satellite, const ExactEpochQuery& epoch, const ExactEpochQuery& select) const {
    return memoised(satellite, QueryProbe{epoch, select}, &MemoEntry::state, [&] {
        return inner_->try_position_clock_group_delay_selected_at_epoch_query(satellite, epoch, select);
    });
}

// Uses the same key as the state question, so one slot holds both the state and the clock of an
// epoch pair.
TransmitClockOutcome TransmitStateMemo::try_transmit_epoch_clock_at_epoch_query(GnssSatelliteId satellite,
                                                                                const ExactEpochQuery& epoch,
                                                                                const ExactEpochQuery& select) const {
    return memoised(satellite, QueryProbe{epoch, select}, &MemoEntry::transmit_clock,
                    [&] { return inner_->try_transmit_epoch_clock_at_epoch_query(satellite, epoch, select); });
}

// The epoch doubles as its own selection epoch, so this question and the selected form with select
// equal to t share one stored answer, whichever comes first.
PositionClockOutcome TransmitStateMemo::try_position_clock_group_delay_at_j2000_s(GnssSatelliteId satellite,
                                                                                  double t) const {
    return memoised(satellite, J2000Probe{t, t}, &MemoEntry::state,
                    [&] { return inner_->try_position_clock_group_delay_at_j2000_s(satellite, t); });
}

PositionClockOutcome TransmitStateMemo::try_position_clock_group_delay_selected_at_j2000_s(GnssSatelliteId satellite,
                                                                                           double t,
                                                                                           double select) const {
    return memoised(satellite, J2000Probe{t, select}, &MemoEntry::state, [&] {
        return inner_->try_position_clock_group_delay_selected_at_j2000_s(satellite, t, select);
    });
}

TransmitClockOutcome TransmitStateMemo::try_transmit_epoch_clock_s(GnssSatelliteId satellite, double t,
                                                                   double select) const {
    return memoised(satellite, J2000Probe{t, select}, &MemoEntry::transmit_clock,
                    [&] { return inner_->try_transmit_epoch_clock_s(satellite, t, select); });
}

// Goes through the memoised form, then folds an error and a none into the same empty result.
std::optional<PositionClockGroupDelay> TransmitStateMemo::position_clock_group_delay_at_j2000_s(
    GnssSatelliteId satellite, double t) const {
    const auto answer = try_position_clock_group_delay_at_j2000_s(satellite, t);
    if (!answer || !*answer) return std::nullopt;
    const auto& s = **answer;
    return PositionClockGroupDelay{s.position_ecef_m, s.clock_s, s.group_delay_s};
}

// Keeps one position per key: a request with other position bits asks again and replaces the
// stored pair. The borrow must last through ask(), because stored refers into the table.
template <typename Probe>
ClockRelativity TransmitStateMemo::relativity(GnssSatelliteId satellite, const Probe& key,
                                              const std::array<double, 3>& position, auto ask) const {
    Borrow borrow(borrowed_);
    auto& stored = entry(satellite, key).relativity;
    const bool same = stored && same_bits(stored->position_ecef_m[0], position[0]) &&
                      same_bits(stored->position_ecef_m[1], position[1]) &&
                      same_bits(stored->position_ecef_m[2], position[2]);
    if (!same) stored = MemoRelativity{position, ask()};
    return stored->answer;
}

ClockRelativity TransmitStateMemo::clock_relativity_for_state_s(GnssSatelliteId satellite, double t,
                                                                const std::array<double, 3>& position) const {
    return relativity(satellite, J2000Probe{t, t}, position,
                      [&] { return inner_->clock_relativity_for_state_s(satellite, t, position); });
}

// Keying on the epoch twice lets this share a slot with a state selected at that same epoch.
ClockRelativity TransmitStateMemo::clock_relativity_for_state_at_epoch_query(
    GnssSatelliteId satellite, const ExactEpochQuery& epoch, const std::array<double, 3>& position) const {
    return relativity(satellite, QueryProbe{epoch, epoch}, position,
                      [&] { return inner_->clock_relativity_for_state_at_epoch_query(satellite, epoch, position); });
}

double TransmitStateMemo::ephemeris_variance_at_epoch_query(GnssSatelliteId satellite, const ExactEpochQuery& epoch,
                                                            const ExactEpochQuery& select) const {
    Borrow borrow(borrowed_);
    auto& stored = entry(satellite, QueryProbe{epoch, select}).ephemeris_variance_m2;
    // Asked with the borrow held, since the result is written straight through the reference into
    // the entry.
    if (!stored) stored = inner_->ephemeris_variance_at_epoch_query(satellite, epoch, select);
    return *stored;
}

}  // namespace veldrian_core::spp::source
