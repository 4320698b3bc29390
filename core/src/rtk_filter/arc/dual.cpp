#include "rtk_filter/arc/dual.hpp"
#include "interrupt/interrupt.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <numbers>
#include <set>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "interrupt/freed_aside.hpp"
#include "interrupt/polled_copy.hpp"
#include "rtk/slip_policy.hpp"
#include "rtk_filter/arc/wide_lane_phase.hpp"

namespace veldrian_core::rtk_filter::arc {

namespace {

namespace e = wide_lane_arc_error;

std::string padded_index(std::size_t index) { return fmt::format("{:020}", index); }

bool has_position(const PositionMap& own, const PositionMap& shared, std::string_view satellite) {
    const auto& map = own.empty() ? shared : own;
    return map.find(std::string(satellite)) != map.end();
}

template <typename Map>
void keep_only(Map& map, const std::set<std::string>& satellites) {
    std::erase_if(map, [&](const auto& entry) { return !satellites.contains(entry.first); });
}

// What an epoch made from another keeps of it: the positions of the
// satellites it still holds, its motion and time, and what was taken off.
template <class To, class From>
void take_epoch_context(To& to, const From& from, const std::set<std::string>& kept) {
    to.satellite_positions_m = from.satellite_positions_m;
    to.base_satellite_positions_m = from.base_satellite_positions_m;
    to.rover_satellite_positions_m = from.rover_satellite_positions_m;
    keep_only(to.satellite_positions_m, kept);
    keep_only(to.base_satellite_positions_m, kept);
    keep_only(to.rover_satellite_positions_m, kept);
    to.velocity_mps = from.velocity_mps;
    to.prediction_time_s = from.prediction_time_s;
    to.prediction_epoch = from.prediction_epoch;
    to.troposphere_removed = from.troposphere_removed;
}

// The prepared lists paired by satellite (first occurrence) back into the
// input epoch's record.
RtkDualFrequencyArcEpoch rebuilt_epoch(const RtkDualFrequencyArcEpoch& input, const rtk::DualCycleSlipEpoch& prepared) {
    std::map<std::string_view, const rtk::DualCycleSlipObservation*> base;
    std::map<std::string_view, const rtk::DualCycleSlipObservation*> rover;
    for (const auto& o : prepared.base) base.emplace(o.satellite_id, &o);
    for (const auto& o : prepared.rover) rover.emplace(o.satellite_id, &o);
    const auto to_record = [](const rtk::DualCycleSlipObservation& o) {
        return RtkDualFrequencyObservation{o.ambiguity_id, o.p1_m, o.p2_m, o.phi1_cycles, o.phi2_cycles,
                                           o.f1_hz,        o.f2_hz, o.lli1, o.lli2};
    };
    RtkDualFrequencyArcEpoch out;
    out.jd_whole = input.jd_whole;
    out.jd_fraction = input.jd_fraction;
    std::set<std::string> kept;
    for (const auto& [satellite, b] : base) {
        const auto r = rover.find(satellite);
        if (r == rover.end()) continue;
        out.observations.push_back({std::string(satellite), to_record(*b), to_record(*r->second)});
        kept.emplace(satellite);
    }
    take_epoch_context(out, input, kept);
    out.epoch_sort_key = input.epoch_sort_key;
    out.gap_time_s = input.gap_time_s;
    out.gap_epoch = input.gap_epoch;
    return out;
}

// Without slip preparation a satellite back after an absence still starts a
// new ambiguity, by the rule the preparation ends with: nothing ties its
// phase after the gap to its phase before, and one wide lane over both
// halves is neither's. Only the ids change; the epochs stay as given.
void rename_reacquisitions(std::vector<RtkDualFrequencyArcEpoch>& epochs) {
    std::vector<rtk::DualCycleSlipEpoch> lists;
    const interrupt::FreedAsideIfAbandoned lists_aside(lists);
    lists.reserve(epochs.size());
    for (std::size_t i = 0; i < epochs.size(); ++i) {
        interrupt::poll();
        lists.push_back(to_dual_cycle_slip_epoch(i, epochs[i]));
    }
    rtk::segment_dual_receiver_reacquisitions(lists, rtk::CycleSlipReceiver::Base);
    rtk::segment_dual_receiver_reacquisitions(lists, rtk::CycleSlipReceiver::Rover);
    for (std::size_t i = 0; i < epochs.size(); ++i) {
        interrupt::poll();
        auto& observations = epochs[i].observations;
        // The renaming sorted each list stably by satellite: the same order
        // finds every entry's observation.
        const auto order = rtk::slip_policy::satellite_order(observations);
        for (std::size_t k = 0; k < order.size(); ++k) {
            observations[order[k]].base.ambiguity_id = std::move(lists[i].base[k].ambiguity_id);
            observations[order[k]].rover.ambiguity_id = std::move(lists[i].rover[k].ambiguity_id);
        }
    }
}

const RtkDualFrequencySatelliteObservation* first_observation(const RtkDualFrequencyArcEpoch& epoch,
                                                             std::string_view satellite) {
    for (const auto& o : epoch.observations) {
        if (o.satellite_id == satellite) return &o;
    }
    return nullptr;
}

quality::GeometryQuality wide_lane_quality(const std::vector<RtkDualFrequencyArcEpoch>& epochs,
                                           const rtk::ReferenceSchedule& schedule, const WideLaneCycles& cycles) {
    std::map<std::string_view, std::size_t> counts;
    for (const auto& [id, value] : cycles) counts.emplace(id, 0);
    for (std::size_t i = 0; i < epochs.size(); ++i) {
        interrupt::poll();
        const auto& epoch = epochs[i];
        for (const auto& [system, reference] : rtk::references_at(schedule, i)) {
            const auto* ref = first_observation(epoch, reference);
            if (ref == nullptr || !dual_satellite_available(epoch, reference)) continue;
            const auto ref_sd = rtk::sd_ambiguity_token(reference, ref->base.ambiguity_id, ref->rover.ambiguity_id);
            for (const auto& o : epoch.observations) {
                if (o.satellite_id == reference || rtk::constellation_key(o.satellite_id) != system ||
                    !dual_satellite_available(epoch, o.satellite_id)) {
                    continue;
                }
                const auto sd = rtk::sd_ambiguity_token(o.satellite_id, o.base.ambiguity_id, o.rover.ambiguity_id);
                const auto it = counts.find(rtk::dd_ambiguity_token(o.satellite_id, sd, ref_sd, reference));
                if (it != counts.end()) ++it->second;
            }
        }
    }
    quality::GeometryQuality q;
    const std::size_t n = counts.size();
    if (n == 0) {
        q.rank = 0;
        q.redundancy = 0;
        q.gdop = 0.0;
        q.condition_number = 1.0;
        q.tier = quality::ObservabilityTier::ZeroRedundancy;
        return q;
    }
    std::size_t rank = 0;
    std::size_t total = 0;
    std::size_t smallest = std::numeric_limits<std::size_t>::max();
    std::size_t largest = 0;
    double inverse_sum = 0.0;
    for (const auto& [id, count] : counts) {
        total += count;
        if (count == 0) continue;
        ++rank;
        smallest = std::min(smallest, count);
        largest = std::max(largest, count);
        inverse_sum += 1.0 / static_cast<double>(count);
    }
    q.rank = rank;
    q.redundancy = static_cast<std::int32_t>(static_cast<std::int64_t>(total) - static_cast<std::int64_t>(n));
    if (rank < n) {
        q.gdop = std::numeric_limits<double>::infinity();
        q.condition_number = std::numeric_limits<double>::infinity();
        q.tier = quality::ObservabilityTier::RankDeficient;
        return q;
    }
    q.condition_number = std::sqrt(static_cast<double>(largest) / static_cast<double>(smallest));
    q.gdop = std::sqrt(inverse_sum);
    if (q.redundancy == 0) {
        q.tier = quality::ObservabilityTier::ZeroRedundancy;
        return q;
    }
    q.covariance_validated = true;
    q.raim_checkable = true;
    const bool weak = !std::isfinite(q.condition_number) || q.condition_number > 1e8 || !std::isfinite(q.gdop) ||
                      q.gdop > 10.0;
    q.tier = weak ? quality::ObservabilityTier::Weak : quality::ObservabilityTier::Nominal;
    return q;
}

}  // namespace

std::string_view RtkWideLaneArcError::kind_name() const {
    static constexpr std::string_view kNames[] = {"empty_epochs", "reference", "cycle_slip_prep", "wide_lane",
                                                  "impossible_input"};
    return kNames[value.index()];
}

std::string RtkWideLaneArcError::message() const {
    if (const auto* v = std::get_if<e::Reference>(&value)) return "RTK wide-lane reference failed: " + v->error.debug();
    if (const auto* v = std::get_if<e::CycleSlipPrep>(&value)) {
        return "RTK wide-lane cycle-slip prep failed: " + v->error.debug();
    }
    if (const auto* v = std::get_if<e::WideLane>(&value)) return "RTK wide-lane fixing failed: " + v->error.debug();
    if (const auto* v = std::get_if<ImpossibleInput>(&value)) return v->message();
    return "RTK wide-lane arc requires at least one epoch";
}

bool dual_satellite_available(const RtkDualFrequencyArcEpoch& epoch, std::string_view satellite) {
    const std::string key(satellite);
    return epoch.satellite_positions_m.contains(key) &&
           has_position(epoch.base_satellite_positions_m, epoch.satellite_positions_m, satellite) &&
           has_position(epoch.rover_satellite_positions_m, epoch.satellite_positions_m, satellite);
}

rtk::DualCycleSlipObservation to_dual_cycle_slip_observation(const std::string& satellite_id,
                                                             const RtkDualFrequencyObservation& o) {
    return {o.lli1, o.lli2, satellite_id, o.ambiguity_id, o.p1_m, o.p2_m, o.phi1_cycles, o.phi2_cycles, o.f1_hz, o.f2_hz};
}

rtk::DualCycleSlipEpoch to_dual_cycle_slip_epoch(std::size_t index, const RtkDualFrequencyArcEpoch& epoch) {
    rtk::DualCycleSlipEpoch out;
    out.gap_time_s = epoch.gap_time_s;
    out.gap_epoch = epoch.gap_epoch;
    out.epoch_sort_key = epoch.epoch_sort_key ? *epoch.epoch_sort_key : padded_index(index);
    out.base.reserve(epoch.observations.size());
    out.rover.reserve(epoch.observations.size());
    for (const auto& o : epoch.observations) {
        out.base.push_back(to_dual_cycle_slip_observation(o.satellite_id, o.base));
        out.rover.push_back(to_dual_cycle_slip_observation(o.satellite_id, o.rover));
    }
    return out;
}

rtk::DualSatelliteObservation to_dual_satellite_observation(const RtkDualFrequencySatelliteObservation& o) {
    const auto side = [](const RtkDualFrequencyObservation& r) {
        return rtk::DualReceiverObservation{r.ambiguity_id, r.p1_m, r.p2_m, r.phi1_cycles, r.phi2_cycles, r.f1_hz, r.f2_hz};
    };
    return {o.satellite_id, side(o.base), side(o.rover)};
}

namespace {

std::vector<rtk::BaselineReferenceEpoch> dual_reference_epochs(const std::vector<RtkDualFrequencyArcEpoch>& epochs) {
    std::vector<rtk::BaselineReferenceEpoch> reference_epochs;
    reference_epochs.reserve(epochs.size());
    for (const auto& epoch : epochs) {
        interrupt::poll();
        rtk::BaselineReferenceEpoch r;
        for (const auto& o : epoch.observations) {
            if (dual_satellite_available(epoch, o.satellite_id)) r.satellites.push_back(o.satellite_id);
        }
        std::sort(r.satellites.begin(), r.satellites.end());
        r.satellites.erase(std::unique(r.satellites.begin(), r.satellites.end()), r.satellites.end());
        for (const auto& s : r.satellites) r.satellite_positions_m.emplace(s, epoch.satellite_positions_m.at(s));
        reference_epochs.push_back(std::move(r));
    }
    return reference_epochs;
}

// Every reference after the first of its constellation carries ids of its
// own from the epoch it takes over: the double differences against it are
// other integers than those of the same satellites against the one before.
std::vector<ReferenceChange> qualify_later_references(std::vector<RtkDualFrequencyArcEpoch>& epochs,
                                                      const rtk::ReferenceSchedule& schedule) {
    std::vector<ReferenceChange> out;
    for (const auto& [key, spans] : schedule) {
        const auto ranges = rtk::span_ranges(spans, epochs.size());
        for (std::size_t k = 1; k < spans.size(); ++k) {
            out.push_back({spans[k].first_epoch, key, spans[k].satellite});
            for (std::size_t i = ranges[k].first; i < ranges[k].second; ++i) {
                for (auto& o : epochs[i].observations) {
                    if (o.satellite_id != spans[k].satellite) continue;
                    o.base.ambiguity_id = rtk::span_reference_id(o.base.ambiguity_id, spans[k].first_epoch);
                    o.rover.ambiguity_id = rtk::span_reference_id(o.rover.ambiguity_id, spans[k].first_epoch);
                }
            }
        }
    }
    std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.epoch_index < b.epoch_index; });
    return out;
}

// The first and last epoch of each single difference of the arc.
std::map<std::string, std::pair<std::size_t, std::size_t>, std::less<>> single_difference_extents(
    const std::vector<RtkDualFrequencyArcEpoch>& epochs) {
    std::map<std::string, std::pair<std::size_t, std::size_t>, std::less<>> out;
    for (std::size_t i = 0; i < epochs.size(); ++i) {
        interrupt::poll();
        for (const auto& o : epochs[i].observations) {
            auto id = rtk::sd_ambiguity_token(o.satellite_id, o.base.ambiguity_id, o.rover.ambiguity_id);
            out.try_emplace(std::move(id), i, i).first->second.second = i;
        }
    }
    return out;
}



// A receiver's piece of one satellite's phase, from one break to the next.
struct ReceiverPiece {
    std::string satellite;
    std::string ambiguity_id;
    auto operator<=>(const ReceiverPiece&) const = default;
};

// One double difference of the arc, the receivers' pieces it is made of,
// its first and last epochs in the arc and how many epochs observe it.
struct DifferencePiece {
    std::string id;
    std::string satellite;
    std::string base_piece;
    std::string rover_piece;
    std::string reference_piece;  // the reference's single difference it is taken against
    std::size_t first = 0;
    std::size_t last = 0;
    std::size_t epochs = 1;
};

// Per satellite but the reference, its double differences in the order
// they begin.
std::map<std::string, std::vector<DifferencePiece>> difference_pieces(const WideLanePhaseArc& arc,
                                                                     const std::string& reference) {
    std::map<std::string, std::vector<DifferencePiece>> out;
    std::map<std::string, std::pair<std::string, std::size_t>> seen;  // id -> its satellite, its place there
    for (std::size_t i = 0; i < arc.epochs.size(); ++i) {
        interrupt::poll();
        const auto& epoch = arc.epochs[i];
        const auto ref = std::find_if(epoch.base.begin(), epoch.base.end(),
                                      [&](const RtkArcObservation& o) { return o.satellite_id == reference; });
        if (ref == epoch.base.end()) continue;
        const auto& ref_rover = epoch.rover[static_cast<std::size_t>(ref - epoch.base.begin())];
        const auto ref_sd = rtk::sd_ambiguity_token(reference, ref->ambiguity_id, ref_rover.ambiguity_id);
        for (std::size_t j = 0; j < epoch.base.size(); ++j) {
            const auto& b = epoch.base[j];
            const auto& r = epoch.rover[j];
            if (b.satellite_id == reference) continue;
            auto id = rtk::dd_ambiguity_token(
                b.satellite_id, rtk::sd_ambiguity_token(b.satellite_id, b.ambiguity_id, r.ambiguity_id), ref_sd,
                reference);
            auto& list = out[b.satellite_id];
            const auto [at, fresh] = seen.try_emplace(id, b.satellite_id, list.size());
            if (!fresh) {
                list[at->second.second].last = i;
                ++list[at->second.second].epochs;
                continue;
            }
            list.push_back({std::move(id), b.satellite_id, b.ambiguity_id, r.ambiguity_id, ref_sd, i, i});
        }
    }
    return out;
}

// An arc with some observations left out, the double differences they
// made, and where each stood in the arc it was taken from (epoch, place):
// the rest is made from that arc and those places alone, so two rests of
// one arc that leave out the same places are the same arc, bit for bit,
// and one that leaves out none is the arc itself (its epochs were made as a
// rest's are, each kept with two satellites or more and its positions of
// those alone).
struct Rest {
    WideLanePhaseArc arc;
    std::set<std::string> left_out;
    std::vector<std::pair<std::size_t, std::size_t>> places;
};

// The arc without the observations `drop(base, rover, difference id)`
// names; an epoch left with fewer than two satellites goes.
template <class Drop>
Rest without(const WideLanePhaseArc& arc, const std::string& reference, const Drop& drop) {
    Rest rest;
    auto& out = rest.arc;
    auto& differences = rest.left_out;
    out.config = arc.config;
    out.epochs.reserve(arc.epochs.size());
    for (std::size_t i = 0; i < arc.epochs.size(); ++i) {
        interrupt::poll();
        const auto& epoch = arc.epochs[i];
        const auto ref = std::find_if(epoch.base.begin(), epoch.base.end(),
                                      [&](const RtkArcObservation& o) { return o.satellite_id == reference; });
        std::optional<std::string> ref_sd;
        if (ref != epoch.base.end()) {
            const auto& ref_rover = epoch.rover[static_cast<std::size_t>(ref - epoch.base.begin())];
            ref_sd = rtk::sd_ambiguity_token(reference, ref->ambiguity_id, ref_rover.ambiguity_id);
        }
        RtkArcEpoch one;
        std::set<std::string> kept;
        for (std::size_t j = 0; j < epoch.base.size(); ++j) {
            const auto& b = epoch.base[j];
            const auto& r = epoch.rover[j];
            if (b.satellite_id != reference && ref_sd) {
                auto id = rtk::dd_ambiguity_token(
                    b.satellite_id, rtk::sd_ambiguity_token(b.satellite_id, b.ambiguity_id, r.ambiguity_id), *ref_sd,
                    reference);
                if (drop(b, r, id)) {
                    differences.insert(std::move(id));
                    rest.places.emplace_back(i, j);
                    continue;
                }
            }
            one.base.push_back(b);
            one.rover.push_back(r);
            kept.insert(b.satellite_id);
        }
        if (kept.size() < 2) continue;
        take_epoch_context(one, epoch, kept);
        out.epochs.push_back(std::move(one));
    }
    return rest;
}

Rest without_piece(const WideLanePhaseArc& arc, const std::string& reference, const ReceiverPiece& piece) {
    return without(arc, reference, [&](const RtkArcObservation& b, const RtkArcObservation& r, const std::string&) {
        return b.satellite_id == piece.satellite &&
               (b.ambiguity_id == piece.ambiguity_id || r.ambiguity_id == piece.ambiguity_id);
    });
}

// The wide-lane phase arc's integers where the arc solver fixes them, and
// its float's wide lanes (cycles) with their covariance, fixed or not.
struct GeometrySolve {
    std::optional<std::map<std::string, std::int64_t>> fixed;
    std::map<std::string, std::size_t> index;  // id -> its place in the float's order
    std::vector<double> cycles;
    std::vector<double> covariance_cycles2;
};

GeometrySolve geometry_fix(const WideLanePhaseArc& arc) {
    GeometrySolve out;
    if (arc.epochs.empty()) return out;
    const auto solved = solve_static_rtk_arc(arc.epochs, arc.config);
    if (!solved) return out;
    const auto& f = solved->float_solution;
    const std::size_t n = f.ambiguities_m.size();
    if (f.ambiguity_covariance.size() == n * n) {
        std::vector<double> wavelengths(n, 0.0);
        for (std::size_t i = 0; i < n; ++i) {
            const auto& [id, metres] = f.ambiguities_m[i];
            const auto satellite = solved->ambiguity_satellites.find(id.text);
            const auto wavelength = satellite == solved->ambiguity_satellites.end()
                                        ? arc.config.arc.wavelengths_m.end()
                                        : arc.config.arc.wavelengths_m.find(satellite->second);
            if (wavelength == arc.config.arc.wavelengths_m.end() || !(wavelength->second > 0.0)) continue;
            wavelengths[i] = wavelength->second;
            out.index.emplace(id.text, i);
        }
        out.cycles.resize(n, 0.0);
        for (std::size_t i = 0; i < n; ++i) {
            if (wavelengths[i] != 0.0) out.cycles[i] = f.ambiguities_m[i].second / wavelengths[i];
        }
        out.covariance_cycles2 = search::covariance_in_cycles(f.ambiguity_covariance, wavelengths);
    }
    if (solved->fixed_solution.fixed.search.status != search::IntegerStatus::Fixed) return out;
    out.fixed.emplace();
    for (const auto& [id, cycles] : solved->fixed_solution.fixed.fixed_cycles) out.fixed->emplace(id.text, cycles);
    return out;
}

// The receivers' pieces that part two differences of a satellite, one
// ending at the epoch before the other begins.
void insert_break_pieces(const std::string& satellite, const DifferencePiece& a, const DifferencePiece& b,
                         std::set<ReceiverPiece>& out) {
    if (a.base_piece != b.base_piece) {
        out.insert({satellite, a.base_piece});
        out.insert({satellite, b.base_piece});
    }
    if (a.rover_piece != b.rover_piece) {
        out.insert({satellite, a.rover_piece});
        out.insert({satellite, b.rover_piece});
    }
}

std::set<ReceiverPiece> one_satellite_alone(std::set<ReceiverPiece> pieces) {
    if (!pieces.empty() && pieces.begin()->satellite != pieces.rbegin()->satellite) return {};
    return pieces;
}

// A satellite's phase that jumps by a fraction of a cycle at a break shows
// in the float as two differences of it, one ending at the epoch before the
// other begins, whose wide lanes part by that fraction: the baseline's
// error, common to both, cancels, and a flag or a whole slip parts them by
// an integer. Across a gap the ionosphere, left in the wide-lane phases,
// moves on its own, and parts them by fractions that blame no piece. The
// receivers' pieces that begin or end at such a break, one of them the
// faulty one; none where such breaks part more than one satellite: one
// satellite's piece left out cannot free the rest there.
constexpr double kJumpFractionCycles = 0.25;
constexpr double kJumpSigmaCycles = 0.08;

struct Break {
    const DifferencePiece* before = nullptr;
    const DifferencePiece* after = nullptr;
    bool fractional = false;
};

// Every break of a satellite's differences whose jump the float sizes.
std::vector<Break> sized_breaks(const GeometrySolve& solve,
                                const std::map<std::string, std::vector<DifferencePiece>>& pieces) {
    std::vector<Break> out;
    const std::size_t n = solve.cycles.size();
    for (const auto& [satellite, list] : pieces) {
        for (std::size_t k = 1; k < list.size(); ++k) {
            const auto& a = list[k - 1];
            const auto& b = list[k];
            if (b.first != a.last + 1) continue;
            const auto ia = solve.index.find(a.id);
            const auto ib = solve.index.find(b.id);
            if (ia == solve.index.end() || ib == solve.index.end()) continue;
            const std::size_t i = ia->second, j = ib->second;
            const double jump = solve.cycles[j] - solve.cycles[i];
            const double variance = solve.covariance_cycles2[i * n + i] + solve.covariance_cycles2[j * n + j] -
                                    2.0 * solve.covariance_cycles2[i * n + j];
            if (!(variance >= 0.0 && std::sqrt(variance) < kJumpSigmaCycles)) continue;
            out.push_back({&a, &b, std::fabs(jump - std::round(jump)) > kJumpFractionCycles});
        }
    }
    return out;
}

std::set<ReceiverPiece> fractional_break_pieces(const std::vector<Break>& breaks) {
    std::set<ReceiverPiece> out;
    for (const auto& at : breaks) {
        if (at.fractional) insert_break_pieces(at.before->satellite, *at.before, *at.after, out);
    }
    return one_satellite_alone(std::move(out));
}

// A fraction of a cycle on the reference's own phase, from a break every
// satellite takes with it (a receiver's reset), parts every difference
// across that break by the same fraction, and no satellite's piece left
// out frees the rest. The differences taken against the reference's piece
// on either side of the break; none unless every sized break at that epoch
// is fractional, and the reference's piece changes there.
std::vector<std::set<std::string>> reference_break_sides(
    const std::vector<Break>& breaks, const std::map<std::string, std::vector<DifferencePiece>>& pieces) {
    if (breaks.size() < 2) return {};
    const std::size_t epoch = breaks.front().after->first;
    for (const auto& at : breaks) {
        if (!at.fractional || at.after->first != epoch || at.before->reference_piece == at.after->reference_piece ||
            at.before->reference_piece != breaks.front().before->reference_piece ||
            at.after->reference_piece != breaks.front().after->reference_piece) {
            return {};
        }
    }
    std::vector<std::set<std::string>> out(2);
    for (const auto& [satellite, list] : pieces) {
        for (const auto& piece : list) {
            if (piece.reference_piece == breaks.front().before->reference_piece) out[0].insert(piece.id);
            if (piece.reference_piece == breaks.front().after->reference_piece) out[1].insert(piece.id);
        }
    }
    return out;
}

struct GeometryRead {
    WideLaneCycles confirmed;
    // The differences of a piece the geometry fixes the rest without, and
    // not with: its phase is a fraction of a cycle off (half a cycle from a
    // break on), whatever its mean rounds to.
    std::set<std::string> refuted;
};

// What the geometry fixes once some differences sit out, and those refuted.
struct RestRead {
    std::map<std::string, std::int64_t> fixed;
    std::set<std::string> left_out;
};

// One receiver's piece of phase off by a fraction of a cycle keeps every
// other integer of the span from a fix. The pieces on either side of its
// jump are left out in turn, and of the arcs that then fix, the one that
// fixes most integers is read (then the one that leaves out least): with the
// fractional piece still in, a search of subsets may fix a few integers
// without it, which says nothing of the piece left out instead. The rests
// are of the arc `source` reads, each added by `add_rest`.
std::optional<RestRead> best_rest(const std::vector<Rest>& rests, const GeometrySolve& source) {
    std::optional<RestRead> out;
    for (const auto& [rest, differences, places] : rests) {
        auto fixed = places.empty() ? source.fixed : geometry_fix(rest).fixed;
        if (!fixed) continue;
        if (out && (fixed->size() < out->fixed.size() ||
                    (fixed->size() == out->fixed.size() && differences.size() >= out->left_out.size()))) {
            continue;
        }
        out = RestRead{std::move(*fixed), differences};
    }
    return out;
}

// A piece whose observations all sat out already (the short one beside a
// break) leaves none out: its rest is the arc, whose read is at hand, and
// keeps no epochs. One that leaves out the places an earlier rest did is
// that rest again, reads as it does, and is no better than the read it was
// weighed against: it is not added. Neither is solved.
void add_rest(std::vector<Rest>& rests, Rest rest) {
    if (std::any_of(rests.begin(), rests.end(), [&](const Rest& earlier) { return earlier.places == rest.places; })) {
        return;
    }
    if (rest.places.empty()) rest.arc.epochs = {};
    rests.push_back(std::move(rest));
}

std::optional<RestRead> read_without_one_of(const WideLanePhaseArc& arc, const GeometrySolve& read,
                                            const std::set<ReceiverPiece>& pieces, const std::string& reference) {
    std::vector<Rest> rests;
    for (const auto& piece : pieces) add_rest(rests, without_piece(arc, reference, piece));
    return best_rest(rests, read);
}

std::optional<RestRead> read_without_fractional_piece(const WideLanePhaseArc& arc, const GeometrySolve& whole,
                                                      const std::string& reference) {
    const auto pieces = difference_pieces(arc, reference);
    const auto breaks = sized_breaks(whole, pieces);
    if (auto read = read_without_one_of(arc, whole, fractional_break_pieces(breaks), reference)) return read;
    std::vector<Rest> rests;
    for (const auto& side : reference_break_sides(breaks, pieces)) {
        add_rest(rests, without(arc, reference, [&](const RtkArcObservation&, const RtkArcObservation&,
                                                    const std::string& id) { return side.contains(id); }));
    }
    return best_rest(rests, whole);
}

// A break beside a loose difference cannot be sized: the few epochs on its
// short side leave the jump a cycle wide. Half a cycle there (at the second
// epoch of the arc, or a few before a receiver's reset) goes on in the long
// piece on the other side, whose codes may well round its wide lane, and
// keeps every other integer from a fix once the short one sits out. The
// receivers' pieces that begin or end at such a break; none where such
// breaks part more than one satellite, as for a sized one.
std::set<ReceiverPiece> unsized_break_pieces(const std::map<std::string, std::vector<DifferencePiece>>& pieces,
                                             const std::set<std::string>& loose) {
    std::set<ReceiverPiece> out;
    for (const auto& [satellite, list] : pieces) {
        for (std::size_t k = 1; k < list.size(); ++k) {
            const auto& a = list[k - 1];
            const auto& b = list[k];
            if (b.first != a.last + 1 || (!loose.contains(a.id) && !loose.contains(b.id))) continue;
            insert_break_pieces(satellite, a, b, out);
        }
    }
    return one_satellite_alone(std::move(out));
}

// The double differences of the arc whose own codes could not round their
// wide lane at the confidence a fix takes: a piece of a few epochs between
// two breaks (a flag next to an end of the arc or to a receiver's reset).
// Its integer is in the search with little to pin it, and takes the ratio
// and the success rate of every other integer down with it; the codes,
// not its phases, say so, and they are read before any integer is.
std::set<std::string> loose_differences(const WideLanePhaseArc& arc, const std::string& reference) {
    const double code_m = arc.config.arc.model.code_sigma_m;
    std::set<std::string> out;
    for (const auto& [satellite, list] : difference_pieces(arc, reference)) {
        const auto wavelength = arc.config.arc.wavelengths_m.find(satellite);
        if (wavelength == arc.config.arc.wavelengths_m.end() || !(wavelength->second > 0.0)) continue;
        for (const auto& piece : list) {
            // Four codes in each epoch's double difference.
            const double sigma_cycles =
                2.0 * code_m / (wavelength->second * std::sqrt(static_cast<double>(piece.epochs)));
            if (!(std::erf(0.5 / (sigma_cycles * std::numbers::sqrt2)) >= fix_validation::kConfidence)) {
                out.insert(piece.id);
            }
        }
    }
    return out;
}

// The wide lanes of one reference's span that the combination leaves in
// doubt, read again from the geometry. Over minutes of 1 Hz data the
// combination's multipath has not averaged out, where the geometry fixes
// these integers within a few epochs. An integer is taken only where the
// arc solver fixes it, under the decision every fix takes, and where it is
// the rounding of the combination's own mean: two reads that share neither
// the codes' multipath nor the geometry must agree.
GeometryRead geometry_confirmed(const std::vector<RtkDualFrequencyArcEpoch>& epochs, std::size_t first,
                                std::size_t end, std::string_view system, const std::string& reference,
                                const Vec3& base, const WideLaneCycles& unsure) {
    const auto arc = wide_lane_phase_arc(epochs, first, end, system, reference, base);
    GeometryRead out;
    const auto whole = geometry_fix(arc);
    auto fixed = whole.fixed;
    if (!fixed) {
        auto read = read_without_fractional_piece(arc, whole, reference);
        if (!read) {
            // The loose differences sit out, unconfirmed, not refuted: what
            // the combination's mean says of them stays unsure.
            const auto loose = loose_differences(arc, reference);
            if (!loose.empty()) {
                auto rest = without(arc, reference, [&](const RtkArcObservation&, const RtkArcObservation&,
                                                        const std::string& id) { return loose.contains(id); })
                                .arc;
                const auto tight = geometry_fix(rest);
                if (tight.fixed) {
                    read = RestRead{*tight.fixed, {}};
                } else {
                    read = read_without_fractional_piece(rest, tight, reference);
                }
                if (!read) {
                    read = read_without_one_of(rest, tight,
                                               unsized_break_pieces(difference_pieces(arc, reference), loose), reference);
                }
            }
        }
        if (!read) return {};
        fixed = std::move(read->fixed);
        out.refuted = std::move(read->left_out);
    }
    for (const auto& [id, cycles] : *fixed) {
        const auto it = unsure.find(id);
        if (it != unsure.end() && it->second == cycles) out.confirmed.emplace(id, cycles);
    }
    return out;
}

}  // namespace

WideLanePhaseArc wide_lane_phase_arc(const std::vector<RtkDualFrequencyArcEpoch>& epochs, std::size_t first,
                                     std::size_t end, std::string_view system,
                                     const std::optional<std::string>& reference, const Vec3& base) {
    std::vector<RtkArcEpoch> arc;
    arc.reserve(end - first);
    std::map<std::string, double> wavelengths;
    double phase_factor = 0.0, code_factor = 0.0;
    for (std::size_t i = first; i < end; ++i) {
        interrupt::poll();
        const auto& epoch = epochs[i];
        RtkArcEpoch one;
        std::set<std::string> kept;
        bool has_reference = false;
        for (const auto& o : epoch.observations) {
            if (rtk::constellation_key(o.satellite_id) != system || !dual_satellite_available(epoch, o.satellite_id) ||
                kept.contains(o.satellite_id)) {
                continue;
            }
            const double f1 = o.base.f1_hz, f2 = o.base.f2_hz;
            if (!(f1 > 0.0) || !(f2 > 0.0) || !std::isfinite(f1) || !std::isfinite(f2) || !(std::fabs(f1 - f2) >= 1.0) ||
                o.rover.f1_hz != f1 || o.rover.f2_hz != f2) {
                continue;
            }
            const double wide_m = carrier_phase::kSpeedOfLight_m_s / (f1 - f2);
            const auto side = [&](const RtkDualFrequencyObservation& r) {
                return RtkArcObservation{o.satellite_id, r.ambiguity_id, (f1 * r.p1_m + f2 * r.p2_m) / (f1 + f2),
                                         wide_m * (r.phi1_cycles - r.phi2_cycles), std::nullopt};
            };
            auto b = side(o.base);
            auto r = side(o.rover);
            if (!std::isfinite(b.code_m) || !std::isfinite(b.phase_m) || !std::isfinite(r.code_m) ||
                !std::isfinite(r.phase_m)) {
                continue;
            }
            one.base.push_back(std::move(b));
            one.rover.push_back(std::move(r));
            kept.insert(o.satellite_id);
            has_reference = has_reference || !reference || o.satellite_id == *reference;
            wavelengths.insert_or_assign(o.satellite_id, wide_m);
            // Both combinations' noise over one carrier's and one code's.
            const double spread = std::hypot(f1, f2);
            phase_factor = std::max(phase_factor, spread / std::fabs(f1 - f2));
            code_factor = std::max(code_factor, spread / (f1 + f2));
        }
        if (!has_reference || kept.size() < 2) continue;
        take_epoch_context(one, epoch, kept);
        arc.push_back(std::move(one));
    }
    WideLanePhaseArc out;
    out.epochs = std::move(arc);
    if (out.epochs.empty()) return out;
    auto& config = out.config;
    config.arc.base = base;
    config.arc.model = {0.3 * code_factor, 0.003 * phase_factor, model::StochasticModel::Simple, false};
    config.arc.wavelengths_m = wavelengths;
    for (const auto& [satellite, wavelength] : wavelengths) config.arc.offsets_m.emplace(satellite, 0.0);
    config.arc.baseline_prior_sigma_m = 30.0;
    config.arc.ambiguity_prior_sigma_m = 30.0;
    if (reference) config.arc.reference = rtk::reference_selection::Satellite{*reference};
    // The slips were dealt with before the wide lanes; the ids carry them.
    config.arc.preprocessing.cycle_slip.reset();
    // Only the integers are read, never the position they fix: a wide-lane
    // phase is several times one carrier's noise, and a fix of it places
    // the rover within decimetres, not the centimetres a reported fix
    // promises.
    config.fixed_options.fixed_position_gate = false;
    return out;
}

namespace {

// The satellites whose single difference the arc breaks into more than one
// piece (a slip, a flag or a reacquisition) at an epoch where some other
// satellite goes on unbroken. A break every satellite takes at once (a
// receiver's reset) is one no reference avoids, and tells none apart.
std::set<std::string, std::less<>> broken_satellites(const std::vector<RtkDualFrequencyArcEpoch>& epochs) {
    std::map<std::string, std::string, std::less<>> last_piece;
    std::vector<std::pair<std::string, std::size_t>> breaks;  // satellite, epoch of its new piece
    std::vector<std::size_t> going_on(epochs.size(), 0), broke(epochs.size(), 0);
    for (std::size_t i = 0; i < epochs.size(); ++i) {
        interrupt::poll();
        const auto& epoch = epochs[i];
        for (const auto& o : epoch.observations) {
            if (!dual_satellite_available(epoch, o.satellite_id)) continue;
            auto sd = rtk::sd_ambiguity_token(o.satellite_id, o.base.ambiguity_id, o.rover.ambiguity_id);
            const auto [at, fresh] = last_piece.try_emplace(o.satellite_id, sd);
            if (fresh) continue;
            ++going_on[i];
            if (at->second == sd) continue;
            ++broke[i];
            breaks.emplace_back(o.satellite_id, i);
            at->second = std::move(sd);
        }
    }
    std::set<std::string, std::less<>> out;
    for (const auto& [satellite, i] : breaks) {
        if (broke[i] < going_on[i]) out.insert(satellite);
    }
    return out;
}

}  // namespace

std::expected<rtk::ReferenceSchedule, rtk::DoubleDifferenceError> dual_arc_reference_schedule(
    const Vec3& base, const std::vector<RtkDualFrequencyArcEpoch>& epochs,
    const rtk::BaselineReferenceSelection& selection) {
    auto reference_epochs = dual_reference_epochs(epochs);
    auto schedule = rtk::baseline_reference_schedule(base, reference_epochs, selection);
    if (!schedule || !std::holds_alternative<rtk::reference_selection::Automatic>(selection)) return schedule;
    // Every difference against a reference shares the reference's piece: a
    // half cycle or a short first piece on it leaves no wide lane to fix on
    // either side of the break, where a satellite that breaks only where
    // every satellite does (a receiver's reset, which no reference avoids)
    // leaves the broken one alone to lose what it must.
    const auto broken = broken_satellites(epochs);
    const bool reference_broken = std::any_of(schedule->begin(), schedule->end(), [&](const auto& entry) {
        return std::any_of(entry.second.begin(), entry.second.end(),
                           [&](const rtk::ReferenceSpan& span) { return broken.contains(span.satellite); });
    });
    if (!reference_broken) return schedule;
    auto whole_pieces = reference_epochs;
    for (auto& r : whole_pieces) {
        std::erase_if(r.satellites, [&](const std::string& s) { return broken.contains(s); });
        std::erase_if(r.satellite_positions_m, [&](const auto& entry) { return broken.contains(entry.first); });
    }
    auto unbroken = rtk::baseline_reference_satellites(base, whole_pieces, selection);
    if (!unbroken || unbroken->size() != schedule->size()) return schedule;
    // Taken only where one such satellite serves every epoch of its
    // constellation.
    for (const auto& [key, satellite] : *unbroken) {
        if (!schedule->contains(key)) return schedule;
        for (const auto& r : reference_epochs) {
            const bool holds_key = std::any_of(r.satellites.begin(), r.satellites.end(),
                                               [&](const std::string& s) { return rtk::constellation_key(s) == key; });
            if (holds_key && !std::binary_search(r.satellites.begin(), r.satellites.end(), satellite)) return schedule;
        }
    }
    rtk::ReferenceSchedule out;
    for (auto& [key, satellite] : *unbroken) out[key].push_back({0, std::move(satellite)});
    return out;
}

std::expected<RtkWideLaneArcSolution, RtkWideLaneArcError> fix_wide_lane_rtk_arc(
    const std::vector<RtkDualFrequencyArcEpoch>& epochs, const RtkWideLaneArcConfig& config) {
    if (epochs.empty()) return std::unexpected(RtkWideLaneArcError{e::EmptyEpochs{}});
    // The options are judged before the data.
    if (config.cycle_slip) {
        if (auto ok = rtk::check_dual_cycle_slip_thresholds(config.cycle_slip->thresholds); !ok) {
            return std::unexpected(RtkWideLaneArcError{e::CycleSlipPrep{std::move(ok.error())}});
        }
    }
    if (auto found = impossible_dual_arc_input(epochs)) return std::unexpected(RtkWideLaneArcError{std::move(*found)});
    RtkWideLaneArcSolution out;
    const interrupt::FreedAsideIfAbandoned out_aside(out);
    if (config.cycle_slip) {
        std::vector<rtk::DualCycleSlipEpoch> slip_epochs;
        slip_epochs.reserve(epochs.size());
        for (std::size_t i = 0; i < epochs.size(); ++i) slip_epochs.push_back(to_dual_cycle_slip_epoch(i, epochs[i]));
        auto prepared = rtk::prepare_dual_cycle_slip_baseline_epochs(slip_epochs, config.cycle_slip->policy,
                                                                     config.cycle_slip->thresholds);
        if (!prepared) return std::unexpected(RtkWideLaneArcError{e::CycleSlipPrep{std::move(prepared.error())}});
        out.epochs.reserve(epochs.size());
        for (std::size_t i = 0; i < epochs.size(); ++i) out.epochs.push_back(rebuilt_epoch(epochs[i], prepared->epochs[i]));
        out.dropped_sats = std::move(prepared->dropped_sats);
        out.split_cycle_slip_arcs = std::move(prepared->split_cycle_slip_arcs);
    } else {
        out.epochs = interrupt::polled_copy(epochs);
        rename_reacquisitions(out.epochs);
    }
    auto schedule = dual_arc_reference_schedule(config.base, out.epochs, config.reference);
    if (!schedule) return std::unexpected(RtkWideLaneArcError{e::Reference{std::move(schedule.error())}});
    out.references = rtk::first_references(*schedule);
    // Taken before a later reference's ids are qualified: its track runs
    // on from the span before under the ids it had there.
    const auto extents = single_difference_extents(out.epochs);
    out.reference_changes = qualify_later_references(out.epochs, *schedule);
    for (const auto& [system, spans] : *schedule) {
        const auto ranges = rtk::span_ranges(spans, out.epochs.size());
        for (std::size_t k = 0; k < spans.size(); ++k) {
            // A track that a change of reference cuts leaves a piece in each
            // span; a piece too short to fix sits out of its span alone.
            std::set<std::string, std::less<>> continuing;
            if (spans.size() > 1) {
                for (const auto& [id, extent] : extents) {
                    if (extent.first < ranges[k].first || extent.second >= ranges[k].second) continuing.insert(id);
                }
            }
            std::vector<rtk::DualEpoch> system_epochs;
            system_epochs.reserve(ranges[k].second - ranges[k].first);
            for (std::size_t i = ranges[k].first; i < ranges[k].second; ++i) {
                interrupt::poll();
                const auto& epoch = out.epochs[i];
                rtk::DualEpoch one;
                for (const auto& o : epoch.observations) {
                    if (rtk::constellation_key(o.satellite_id) == system &&
                        dual_satellite_available(epoch, o.satellite_id)) {
                        one.push_back(to_dual_satellite_observation(o));
                    }
                }
                if (!one.empty()) system_epochs.push_back(std::move(one));
            }
            WideLaneCycles unsure;
            auto cycles = rtk::estimate_wide_lane_ambiguities(system_epochs, spans[k].satellite, config.options,
                                                              continuing, &unsure);
            if (!cycles) return std::unexpected(RtkWideLaneArcError{e::WideLane{std::move(cycles.error())}});
            if (!unsure.empty()) {
                auto read = geometry_confirmed(out.epochs, ranges[k].first, ranges[k].second, system,
                                               spans[k].satellite, config.base, unsure);
                for (const auto& id : read.refuted) cycles->erase(id);
                for (auto& [id, value] : read.confirmed) cycles->emplace(id, value);
            }
            for (auto& [id, value] : *cycles) out.wide_lane_cycles.insert_or_assign(id, value);
        }
    }
    out.geometry_quality = wide_lane_quality(out.epochs, *schedule, out.wide_lane_cycles);
    return out;
}

}  // namespace veldrian_core::rtk_filter::arc
