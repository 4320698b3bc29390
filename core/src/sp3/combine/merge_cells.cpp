/*
 * Chooses the position and clock of one satellite at one grid tick, cell by cell, and fills the
 * audit report alongside. emit_merge_cells gathers what the sources hold at a tick as candidates,
 * lets CellDecider pick among them, and turns the returned Outcome into a state or a clock-only
 * record with its raw column values, accuracy codes and agreement figures. Two index kinds must
 * not be mixed: cliques and member lists count candidates, while selections and flags name
 * sources. Candidates have to be gathered in ascending source order, because precedence takes the
 * first one as the best ranked. The timing passed in must already hold a tick index and clock
 * offsets for each source.
 */
#include "sp3/combine/merge_cells.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>

#include "astro/frames/frame.hpp"
#include "interrupt/interrupt.hpp"
#include "sp3/combine/consensus.hpp"
#include "sp3/sp3.hpp"
#include "sp3/writer.hpp"
#include "algorithm/stable.hpp"

namespace veldrian_core::sp3::combine {

namespace {

using grid::Tick;
using id::GnssSatelliteId;

// One source's position for the cell under decision. Its place in the candidate list differs from
// `source` once a source lacks the satellite: with sources 0, 2 and 3 present, candidate 1 is
// source 2.
struct PositionCandidate {
    std::size_t source = 0;
    std::array<double, 3> position{};
    Sp3Flags flags;
};

// One source's clock for the cell, in seconds and already moved onto the datum of source 0, so
// that candidates can be compared directly.
struct ClockCandidate {
    std::size_t source = 0;
    double clock = 0.0;
    Sp3Flags flags;
    bool shifted = false;  // moved onto the reference datum: no longer the source's own value
};

// What one channel of a cell writes.
template <class Value>
struct Outcome {
    // Value and selection are set together or not at all; an Outcome without a value means that
    // the cell gets nothing on this channel.
    std::optional<Value> value;
    std::optional<CellSelection> selection;
    std::vector<std::size_t> members;  // candidate indices of the agreeing set
    // The record column values of a value the merge stated at its columns.
    std::optional<Value> columns;
};

// Compares bit patterns rather than numbers, so 0.0 and -0.0 differ and a NaN equals itself. This
// is what "a source's own value, unchanged" rests on.
bool same_bits(double a, double b) { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); }

// A value the merge computes (a combination that is none of its members'
// own values, a clock moved onto the reference datum) is stated at what its
// SP3 record column holds, within half a column unit (0.5 mm, 0.5 ps), so
// that the merged product is written as SP3 and read back unchanged. A
// source's own value is kept as it stands, bit for bit.
void state_position(Outcome<std::array<double, 3>>& out,
                    std::span<const std::pair<std::size_t, std::array<double, 3>>> members) {
    // The caller must have set the value; it is dereferenced without a check.
    std::array<double, 3>& value = *out.value;
    std::array<double, 3> columns{};
    bool stated = false;
    for (std::size_t k = 0; k < 3; ++k) {
        columns[k] = value[k] / kKmToM;
        // Each axis is tested alone. If x equals one member's x bit for bit but y is an average, x
        // stays as it is and only y is moved to its column value.
        const bool own = std::any_of(members.begin(), members.end(),
                                     [&](const auto& m) { return same_bits(m.second[k], value[k]); });
        if (own) continue;
        if (const auto s = write::state_in_column(value[k], kKmToM)) {
            value[k] = s->value;
            columns[k] = s->column;
            stated = true;
        }
    }
    // Once one axis was restated, all three columns are handed on, the untouched axes as their
    // plain quotient. With no axis restated the field stays empty and the caller derives the
    // kilometres itself.
    if (stated) out.columns = columns;
}

// Restates a chosen clock at its record column unless it is some member's unshifted value. A lone
// or preferred clock from a source with a nonzero offset is restated too, since the shift made it
// a computed value.
void state_clock(Outcome<double>& out, const std::vector<ClockCandidate>& c) {
    for (const std::size_t k : out.members) {
        // The shifted test comes first because a shifted candidate matches the written value bit
        // for bit whenever it was selected as is, yet no source ever held that number.
        if (!c[k].shifted && same_bits(c[k].clock, *out.value)) return;
    }
    if (const auto s = write::state_in_column(*out.value, kUsToS)) {
        out.value = s->value;
        out.columns = s->column;
    }
}

// The report lists the decision rules flag into.
struct Flags {
    std::vector<MergeFlag>* quarantined;
    std::vector<MergeFlag>* single_source;
    std::vector<MergeFlag>* position_outliers;
    std::vector<MergeFlag>* clock_outliers;
    std::vector<MergeFlag>* arc_withheld;
};

// Applies the agreement rules to the candidates of one cell and flags the result in the report. It
// keeps references to the options and the report, so both must outlive it; between calls it
// carries no state of its own about cells.
class CellDecider {
public:
    CellDecider(const MergeOptions& options, MergeReport& report)
        : o_(options),
          precedence_(options.combine == Sp3MergeCombine::Precedence),
          report_(report) {}

    // Decides the position. Combining modes merge the largest agreeing set, while precedence
    // writes one candidate's own value and uses agreement only to admit it. `preferred` is a
    // source index and matters only under precedence. No candidates give an empty result without a
    // flag.
    Outcome<std::array<double, 3>> position(const Instant& epoch, GnssSatelliteId satellite,
                                            const std::vector<PositionCandidate>& c,
                                            std::optional<std::size_t> preferred) {
        Outcome<std::array<double, 3>> out;
        const std::size_t n = c.size();
        if (n == 0) return out;
        if (!precedence_) {
            // A lone candidate is written without regard to min_agree, as there is nothing to
            // compare it with; the single_source flag tells the reader so.
            if (n == 1) {
                write_single(out, c, 0);
                flag(report_.single_source, epoch, satellite, {c[0].source});
                return out;
            }
            // With three candidates of which 0 and 2 agree, the clique is {0, 2}. If min_agree is
            // 2, these two are combined and the source of candidate 1 is flagged as an outlier; if
            // it is 3, nothing is written and all three sources are quarantined.
            const Clique clique = largest_clique(AgreementGraph::of_positions(positions(c), o_.position_tolerance_m));
            if (clique.size() >= o_.min_agree) {
                std::vector<std::pair<std::size_t, std::array<double, 3>>> members;
                for (const std::size_t k : clique) members.emplace_back(c[k].source, c[k].position);
                out.value = combine3(members, o_.combine);
                // Only this path needs the column statement, since every other path writes a
                // source's position unchanged.
                state_position(out, members);
                out.selection = CellSelection::combined(o_.combine, sources_of(c, clique));
                out.members = clique;
                flag_outside(report_.position_outliers, epoch, satellite, c, clique);
            } else {
                flag(report_.quarantined, epoch, satellite, all_sources(c));
            }
            return out;
        }
        // From here on `p` is a candidate index. It is empty when the preferred source has no
        // position here, which under the shown caller happens only with satellite-arc scope: the
        // owner has a gap, and the other sources may not fill it.
        const auto p = preferred ? index_of(c, *preferred) : std::nullopt;
        if (!p) {
            flag(report_.arc_withheld, epoch, satellite, all_sources(c));
            return out;
        }
        if (n == 1) {
            write_single(out, c, *p);
            flag(report_.single_source, epoch, satellite, {c[*p].source});
            return out;
        }
        // With outlier rejection the majority outranks the preference. If candidate 0 is preferred
        // but only 1 and 2 agree, candidate 1 is written as the first of the clique and the source
        // of 0 is flagged.
        if (o_.outlier_reject) {
            const Clique clique =
                largest_clique(AgreementGraph::of_positions(positions(c), o_.outlier_reject->position_tolerance_m));
            // The floor of two holds even when min_agree is lower, because a set of one shows no
            // agreement. Two sources that disagree therefore quarantine the cell.
            if (clique.size() >= std::max<std::uint64_t>(2, o_.min_agree)) {
                const std::size_t written = contains(clique, *p) ? *p : clique.front();
                write_precedence(out, c, written, clique);
                flag_outside(report_.position_outliers, epoch, satellite, c, clique);
            } else {
                flag(report_.quarantined, epoch, satellite, all_sources(c));
            }
            return out;
        }
        // Without rejection only the preferred candidate can be written, so the set must contain
        // it. Other candidates that agree among themselves cannot replace it; they only appear as
        // outliers when the cell is accepted.
        const Clique clique = largest_within_containing(
            AgreementGraph::of_positions(positions(c), o_.position_tolerance_m), n, *p);
        if (clique.size() >= o_.min_agree) {
            write_precedence(out, c, *p, clique);
            flag_outside(report_.position_outliers, epoch, satellite, c, clique);
        } else {
            flag(report_.quarantined, epoch, satellite, all_sources(c));
        }
        return out;
    }

    // Keeps selection and column statement apart: choose_clock has several exits, and whichever
    // one sets a value, it passes through state_clock exactly once.
    Outcome<double> clock(const Instant& epoch, GnssSatelliteId satellite, const std::vector<ClockCandidate>& c,
                          std::optional<std::size_t> preferred) {
        Outcome<double> out = choose_clock(epoch, satellite, c, preferred);
        if (out.value) state_clock(out, c);
        return out;
    }

private:
    // Follows the rules of position() with other reporting. A lone clock is not flagged here, and
    // most refusals return silently, because emit_merge_cells lists each refused candidate as a
    // clock omission and flags lone clocks in cells without a position.
    Outcome<double> choose_clock(const Instant& epoch, GnssSatelliteId satellite, const std::vector<ClockCandidate>& c,
                                 std::optional<std::size_t> preferred) {
        Outcome<double> out;
        const std::size_t n = c.size();
        if (n == 0) return out;
        if (!precedence_) {
            if (n == 1) {
                write_single(out, c, 0);
                return out;
            }
            const Clique clique = largest_clique(AgreementGraph::of_clocks(clocks(c), o_.clock_tolerance_s));
            if (clique.size() >= o_.min_agree) {
                std::vector<std::pair<std::size_t, double>> members;
                for (const std::size_t k : clique) members.emplace_back(c[k].source, c[k].clock);
                out.value = combine_axis(members, o_.combine);
                out.selection = CellSelection::combined(o_.combine, sources_of(c, clique));
                out.members = clique;
                flag_outside(report_.clock_outliers, epoch, satellite, c, clique);
            }
            return out;
        }
        const auto p = preferred ? index_of(c, *preferred) : std::nullopt;
        // The preferred source offers no clock, so none is taken from the others; the caller
        // records the reason.
        if (!p) return out;
        if (n == 1) {
            write_single(out, c, *p);
            return out;
        }
        if (o_.outlier_reject) {
            const Clique clique =
                largest_clique(AgreementGraph::of_clocks(clocks(c), o_.outlier_reject->clock_tolerance_s));
            if (clique.size() >= std::max<std::uint64_t>(2, o_.min_agree)) {
                const std::size_t written = contains(clique, *p) ? *p : clique.front();
                write_precedence(out, c, written, clique);
                flag_outside(report_.clock_outliers, epoch, satellite, c, clique);
            } else {
                // Without a large enough agreeing set no clock is trusted over another, so every
                // source that offered one is listed as an outlier.
                flag(report_.clock_outliers, epoch, satellite, all_sources(c));
            }
            return out;
        }
        const Clique clique =
            largest_within_containing(AgreementGraph::of_clocks(clocks(c), o_.clock_tolerance_s), n, *p);
        if (clique.size() >= o_.min_agree) {
            write_precedence(out, c, *p, clique);
            flag_outside(report_.clock_outliers, epoch, satellite, c, clique);
        }
        return out;
    }

    static std::vector<std::array<double, 3>> positions(const std::vector<PositionCandidate>& c) {
        std::vector<std::array<double, 3>> out;
        out.reserve(c.size());
        for (const auto& x : c) out.push_back(x.position);
        return out;
    }
    static std::vector<double> clocks(const std::vector<ClockCandidate>& c) {
        std::vector<double> out;
        out.reserve(c.size());
        for (const auto& x : c) out.push_back(x.clock);
        return out;
    }
    static bool contains(const Clique& clique, std::size_t k) {
        return std::find(clique.begin(), clique.end(), k) != clique.end();
    }
    // Turns a source index into a candidate index. The first match wins, so if a source offered
    // two clocks for a cell, the one from its state record is taken, as that is offered before the
    // clock record.
    template <class C>
    static std::optional<std::size_t> index_of(const std::vector<C>& c, std::size_t source) {
        for (std::size_t k = 0; k < c.size(); ++k) {
            if (c[k].source == source) return k;
        }
        return std::nullopt;
    }
    template <class C>
    static std::vector<std::size_t> sources_of(const std::vector<C>& c, const Clique& clique) {
        std::vector<std::size_t> out;
        for (const std::size_t k : clique) out.push_back(c[k].source);
        return out;
    }
    template <class C>
    static std::vector<std::size_t> all_sources(const std::vector<C>& c) {
        std::vector<std::size_t> out;
        for (const auto& x : c) out.push_back(x.source);
        return out;
    }
    // These overloads let the two write functions below serve both candidate types.
    static const std::array<double, 3>& value_of(const PositionCandidate& c) { return c.position; }
    static double value_of(const ClockCandidate& c) { return c.clock; }

    template <class V, class C>
    static void write_single(Outcome<V>& out, const std::vector<C>& c, std::size_t k) {
        out.value = value_of(c[k]);
        out.selection = CellSelection::single_source(c[k].source);
        out.members = {k};
    }
    // The value comes from candidate k alone, but the members are the whole clique. Status flags
    // and dispersion are therefore drawn from all agreeing sources, not just the one written.
    template <class V, class C>
    static void write_precedence(Outcome<V>& out, const std::vector<C>& c, std::size_t k, const Clique& clique) {
        out.value = value_of(c[k]);
        out.selection = CellSelection::precedence(c[k].source, sources_of(c, clique));
        out.members = clique;
    }
    static void flag(std::vector<MergeFlag>& list, const Instant& epoch, GnssSatelliteId satellite,
                     std::vector<std::size_t> sources) {
        list.push_back({epoch, std::move(sources), satellite});
    }
    // Flags the sources of candidates that are not in the clique: with four candidates and clique
    // {0, 2}, those of 1 and 3. A clique out of order would make the walk miss members and flag
    // them. If all candidates agree, no flag is added.
    template <class C>
    static void flag_outside(std::vector<MergeFlag>& list, const Instant& epoch, GnssSatelliteId satellite,
                             const std::vector<C>& c, const Clique& clique) {
        // The clique is ascending, so one walk beside the candidates finds
        // those outside it.
        std::vector<std::size_t> outside;
        auto member = clique.begin();
        for (std::size_t k = 0; k < c.size(); ++k) {
            if (member != clique.end() && *member == k) {
                ++member;
            } else {
                outside.push_back(c[k].source);
            }
        }
        if (!outside.empty()) flag(list, epoch, satellite, std::move(outside));
    }

    const MergeOptions& o_;
    bool precedence_;
    MergeReport& report_;
};

// An absent filter admits every satellite system; a present one admits only those it contains.
bool in_systems(const MergeOptions& o, GnssSatelliteId satellite) {
    return !o.systems || o.systems->contains(satellite.system);
}

// Gives the source's own epoch index for a grid tick, or nothing if it has no epoch there. The
// same tick usually sits at different indices in different sources, so the indices must not be
// shared between them.
std::optional<std::size_t> epoch_at(const MergeTiming& timing, std::size_t source, Tick tick) {
    const auto& index = timing.tick_index[source];
    const auto found = index.find(tick);
    if (found == index.end()) return std::nullopt;
    return found->second;
}

// The codes of one record with the base group they index, when they carry
// a position-record part and the index lies within the product's groups.
std::optional<AccuracySide> accuracy_side(const Sp3& source, std::optional<std::size_t> epoch,
                                          GnssSatelliteId satellite) {
    if (!epoch || *epoch >= source.record_accuracy_code_maps().size()) return std::nullopt;
    const Sp3RecordAccuracyCodes* codes = source.record_accuracy_code_maps()[*epoch].find(satellite);
    if (!codes || !codes->p) return std::nullopt;
    const std::size_t index = codes->p->base_index();
    // The index comes from the record and is checked against the product's list before use; one
    // that points past the end yields no codes rather than an error.
    if (index >= source.accuracy_bases().size()) return std::nullopt;
    return AccuracySide{*codes->p, source.accuracy_bases()[index]};
}

}  // namespace

// Builds all output cells in grid order. A position that is not finite fails the whole call, and
// the partial output and report are then dropped; cells without consensus are merely left out and
// reported.
std::expected<MergeCellOutput, error::Error> emit_merge_cells(std::span<const Sp3> sources,
                                                              const MergeOptions& options, const MergeTiming& timing,
                                                              std::vector<Sp3FrameReconciliation> frame_reconciliations) {
    MergeCellOutput out;
    MergeReport& report = out.report;
    const bool precedence = options.combine == Sp3MergeCombine::Precedence;
    const bool arc_scope = precedence && options.precedence_scope == Sp3MergePrecedenceScope::SatelliteArc;
    const bool verify = options.verify_continuity.has_value();

    // Under satellite-arc scope each satellite belongs to one source for the whole merge. This has
    // to be settled before the main loop, since the owner may first show the satellite at a late
    // tick.
    std::map<GnssSatelliteId, std::size_t> arc_owner;
    if (arc_scope) {
        for (std::size_t s = 0; s < sources.size(); ++s) {
            for (const auto& [tick, epoch] : timing.tick_index[s]) {
                // Epochs off the grid are ignored, or a source could own a satellite that it never
                // supplies to the output.
                if (!timing.union_grid.contains(tick)) continue;
                if (epoch < sources[s].states().size()) {
                    for (const GnssSatelliteId sat : sources[s].states()[epoch].satellites()) {
                        // emplace leaves an existing entry alone and sources are walked in
                        // ascending order, so the lowest source index wins. If sources 1 and 2
                        // both carry the satellite, 1 owns it even where only 2 has data.
                        if (in_systems(options, sat)) arc_owner.emplace(sat, s);
                    }
                }
                if (epoch < sources[s].clock_records().size()) {
                    for (const GnssSatelliteId sat : sources[s].clock_records()[epoch].satellites()) {
                        if (in_systems(options, sat)) arc_owner.emplace(sat, s);
                    }
                }
            }
        }
    }
    std::optional<ProvenanceAccumulator> provenance;
    if (options.provenance) provenance.emplace(*options.provenance, sources.size());

    std::vector<const Sp3*> source_ptrs;
    for (const Sp3& s : sources) source_ptrs.push_back(&s);

    // Every accepted cell gets an agreement record; the largest source bounds
    // their number well enough to spare the list its regrowth.
    std::size_t largest = 0;
    for (const Sp3& s : sources) {
        std::size_t records = 0;
        for (const auto& epoch : s.states()) records += epoch.size();
        largest = std::max(largest, records);
    }
    report.agreement.reserve(largest);

    CellDecider decide(options, report);
    // These buffers are reused across ticks and cells to save allocations; each must be cleared or
    // overwritten before use, or data from the previous cell would leak into the next.
    std::vector<std::optional<std::size_t>> epochs_here(sources.size());
    std::vector<GnssSatelliteId> satellites;
    std::vector<PositionCandidate> position_candidates;
    std::vector<ClockCandidate> clock_candidates;
    std::vector<std::size_t> datum_omitted;
    std::vector<ClockOmission> omissions;

    for (const auto& [tick, epoch_instant] : timing.union_grid) {
        satellites.clear();
        for (std::size_t s = 0; s < sources.size(); ++s) {
            epochs_here[s] = epoch_at(timing, s, tick);
            if (!epochs_here[s]) continue;
            const std::size_t e = *epochs_here[s];
            if (e < sources[s].states().size()) {
                for (const GnssSatelliteId sat : sources[s].states()[e].satellites()) {
                    if (in_systems(options, sat)) satellites.push_back(sat);
                }
            }
            if (e < sources[s].clock_records().size()) {
                for (const GnssSatelliteId sat : sources[s].clock_records()[e].satellites()) {
                    if (in_systems(options, sat)) satellites.push_back(sat);
                }
            }
        }
        // A satellite held by three sources was pushed three times. Without removing the repeats
        // its cell would be decided and reported three times; sorting first is what lets unique
        // find them all.
        std::sort(satellites.begin(), satellites.end());
        satellites.erase(std::unique(satellites.begin(), satellites.end()), satellites.end());

        SatelliteMap<Sp3State> states;
        SatelliteMap<Sp3ClockRecord> clock_records;
        SatelliteMap<Sp3RecordAccuracyCodes> accuracy;
        SatelliteMap<RawNode> raw_nodes;

        for (const GnssSatelliteId sat : satellites) {
            // A cell costs the square of its sources: with many sources even
            // one epoch takes long enough to want a stop between cells.
            interrupt::poll();
            position_candidates.clear();
            clock_candidates.clear();
            datum_omitted.clear();
            for (std::size_t s = 0; s < sources.size(); ++s) {
                if (!epochs_here[s]) continue;
                const std::size_t e = *epochs_here[s];
                // Moves a clock onto the datum of source 0 and offers it as a candidate. Source 0
                // needs no offset; for the others a clock of 5.0e-6 s with an offset of 2.0e-6 s
                // becomes 3.0e-6 s. A missing offset at this tick means that the clock cannot be
                // compared, so the source is noted as omitted instead.
                const auto offer_clock = [&](double clock, const Sp3Flags& flags) {
                    double offset = 0.0;
                    if (s != 0) {
                        const auto found = clock_offset_at(timing.clock_offsets[s], tick);
                        if (!found) {
                            datum_omitted.push_back(s);
                            return;
                        }
                        offset = *found;
                    }
                    const double aligned = clock - offset;
                    // Values that are not finite never become candidates. A zero offset leaves the
                    // bits alone, so such a clock still counts as the source's own.
                    if (std::isfinite(aligned)) clock_candidates.push_back({s, aligned, flags, !same_bits(aligned, clock)});
                };
                if (e < sources[s].states().size()) {
                    if (const Sp3State* state = sources[s].states()[e].find(sat)) {
                        position_candidates.push_back({s, state->position_m, state->flags});
                        if (state->clock_s) offer_clock(*state->clock_s, state->flags);
                    }
                }
                if (e < sources[s].clock_records().size()) {
                    if (const Sp3ClockRecord* record = sources[s].clock_records()[e].find(sat)) {
                        offer_clock(record->clock_s, record->flags);
                    }
                }
            }

            std::optional<std::size_t> preferred_position;
            std::optional<std::size_t> preferred_clock;
            if (precedence) {
                if (arc_scope) {
                    if (const auto owner = arc_owner.find(sat); owner != arc_owner.end()) {
                        preferred_position = preferred_clock = owner->second;
                    }
                } else {
                    // Outside arc scope the preference is set anew for each cell and for each
                    // channel. If source 0 has a position but no clock and source 1 has both, the
                    // position prefers 0 and the clock prefers 1.
                    if (!position_candidates.empty()) preferred_position = position_candidates.front().source;
                    if (!clock_candidates.empty()) preferred_clock = clock_candidates.front().source;
                }
            }
            const auto position = decide.position(epoch_instant, sat, position_candidates, preferred_position);
            const auto clock = decide.clock(epoch_instant, sat, clock_candidates, preferred_clock);

            // Clock omissions of the cell, stably by source.
            omissions.clear();
            for (const std::size_t s : datum_omitted) {
                // The last value tells whether the cell still got a clock from other sources.
                omissions.push_back({epoch_instant, sat, s, ClockOmissionReason::DatumNotObservable, std::nullopt,
                                     clock.value.has_value()});
            }
            // Candidates existed but none was written, so each of them is listed. The reason names
            // the preferred source only when that source had no clock among the candidates;
            // otherwise its clock was there but did not reach agreement.
            if (!clock.value && !clock_candidates.empty()) {
                ClockOmissionReason reason = ClockOmissionReason::NoConsensus;
                std::optional<std::size_t> named;
                if (precedence) {
                    const bool has_candidate =
                        preferred_clock && std::any_of(clock_candidates.begin(), clock_candidates.end(),
                                                       [&](const ClockCandidate& c) { return c.source == *preferred_clock; });
                    if (!has_candidate) {
                        reason = ClockOmissionReason::PreferredSourceWithoutClock;
                        named = preferred_clock;
                    }
                }
                for (const auto& c : clock_candidates) omissions.push_back({epoch_instant, sat, c.source, reason, named, false});
            }
            // Datum omissions were added first, so the list can be out of order: 2 from the datum,
            // then 1 and 3 from the candidates, becomes 1, 2, 3.
            veldrian_core::algorithm::stable_sort(omissions.begin(), omissions.end(),
                             [](const ClockOmission& a, const ClockOmission& b) { return a.source < b.source; });
            report.clock_omissions.insert(report.clock_omissions.end(), omissions.begin(), omissions.end());

            // Must stay below the omission records, so that a cell with no output still leaves its
            // trace in the report.
            if (!position.value && !clock.value) continue;

            Sp3Flags flags;
            // One agreeing member with an event or prediction mark is enough to mark the merged
            // clock. Clock marks come from the clock's members and orbit marks from the
            // position's, which may be different sources.
            for (const std::size_t k : clock.members) {
                flags.clock_event = flags.clock_event || clock_candidates[k].flags.clock_event;
                flags.clock_predicted = flags.clock_predicted || clock_candidates[k].flags.clock_predicted;
            }
            // A combined value stems from no single source epoch, so it has no epoch here and,
            // through `side`, no accuracy codes.
            const auto selection_epoch = [&](const std::optional<CellSelection>& sel) -> std::optional<std::size_t> {
                if (!sel || sel->kind == CellSelection::Kind::Combined) return std::nullopt;
                return epochs_here[sel->selected_source];
            };
            const auto side = [&](const std::optional<CellSelection>& sel) -> std::optional<AccuracySide> {
                const auto e = selection_epoch(sel);
                if (!e) return std::nullopt;
                return accuracy_side(sources[sel->selected_source], e, sat);
            };
            AgreementMetric metric;
            metric.epoch = epoch_instant;
            metric.satellite = sat;
            if (clock.value) {
                std::vector<double> member_clocks;
                for (const std::size_t k : clock.members) member_clocks.push_back(clock_candidates[k].clock);
                // Dispersion is measured around the value as written, after any column statement,
                // and in precedence mode around the selected source's clock rather than a mean.
                const Dispersion d = clock_dispersion(member_clocks, *clock.value);
                metric.clock_rms_s = d.rms;
                metric.clock_max_s = d.max;
                metric.clock_members = clock.members.size();
            }
            // Dereferences the clock value, so it may be called only where one exists.
            const auto preserved = [&]() {
                return preserved_source_raw_clock_us(source_ptrs, timing.tick_index, tick, sat, *clock.value,
                                                     clock.selection, timing.clock_offsets);
            };

            if (position.value) {
                for (const std::size_t k : position.members) {
                    flags.maneuver = flags.maneuver || position_candidates[k].flags.maneuver;
                    flags.orbit_predicted = flags.orbit_predicted || position_candidates[k].flags.orbit_predicted;
                }
                const CellSelection& sel = *position.selection;
                const std::optional<std::size_t> supplier =
                    sel.kind == CellSelection::Kind::Combined ? std::nullopt
                                                              : std::optional<std::size_t>(sel.selected_source);
                // Tracks whether one source supplied every position of a satellite. Suppliers 1,
                // 1, 2, 1 give 1, 1, empty, empty: once mixed or combined, the entry stays empty,
                // which differs from having no entry at all.
                if (const auto found = out.sole_position_source.find(sat); found == out.sole_position_source.end()) {
                    out.sole_position_source.emplace(sat, supplier);
                } else if (found->second && (!supplier || *supplier != *found->second)) {
                    found->second = std::nullopt;
                }
                if (auto codes = combine_selected_accuracy_groups(side(position.selection), side(clock.selection),
                                                                  out.accuracy_groups)) {
                    accuracy.insert_or_assign(sat, *codes);
                }
                std::vector<std::array<double, 3>> member_positions;
                for (const std::size_t k : position.members) member_positions.push_back(position_candidates[k].position);
                const Dispersion d = position_dispersion(member_positions, *position.value);
                metric.position_rms_m = d.rms;
                metric.position_max_m = d.max;
                metric.position_members = position.members.size();
                report.agreement.push_back(metric);
                if (verify) out.continuity_selections.insert_or_assign({sat, tick}, sel);
                if (provenance) {
                    // Provenance receives every source that offered a position, including those
                    // the decision rejected.
                    std::vector<std::size_t> candidates;
                    for (const auto& c : position_candidates) candidates.push_back(c.source);
                    provenance->record_cell(epoch_instant, sat, position.selection, clock.selection, candidates);
                }
                out.satellites.insert(sat);
                static const char* const kFields[] = {"x_m", "y_m", "z_m"};
                for (int i = 0; i < 3; ++i) {
                    // Positions, unlike clocks, were not screened when gathered, so the check
                    // falls here, on the value about to be stored.
                    if (!std::isfinite((*position.value)[i])) {
                        return std::unexpected(
                            error::Error::invalid_input(frame::FrameValueError{kFields[i], "must be finite"}.display()));
                    }
                }
                Sp3State state;
                state.position_m = *position.value;
                state.clock_s = clock.value;
                state.flags = flags;
                states.insert_or_assign(sat, state);
                // The raw clock is in microseconds and takes the first that applies: the stated
                // column value, the source's preserved raw value, or the seconds times 1e6.
                // Multiplying a value that was stated at its column could bring back rounding
                // noise. Without a clock it stays empty.
                std::optional<double> raw_us;
                if (clock.columns) {
                    raw_us = clock.columns;
                } else if (clock.value) {
                    const PreservedRawClock kept = preserved();
                    raw_us = kept.preserved ? kept.raw_us : std::optional<double>(*clock.value * 1e6);
                }
                const std::array<double, 3> km =
                    position.columns ? *position.columns
                                     : std::array<double, 3>{state.position_m[0] / 1000.0, state.position_m[1] / 1000.0,
                                                             state.position_m[2] / 1000.0};
                raw_nodes.insert_or_assign(sat, RawNode(raw_us, km[0], km[1], km[2], flags.clock_event));
            } else {
                flags.maneuver = false;
                flags.orbit_predicted = false;
                report.agreement.push_back(metric);
                // CellDecider does not flag lone clocks, so a clock-only cell is flagged here. In
                // a cell with a position the flag follows the number of position candidates
                // instead.
                if (clock_candidates.size() == 1) {
                    report.single_source.push_back({epoch_instant, {clock_candidates.front().source}, sat});
                }
                if (verify) out.continuity_selections.insert_or_assign({sat, tick}, *clock.selection);
                if (provenance) {
                    std::vector<std::size_t> candidates;
                    for (const auto& c : clock_candidates) candidates.push_back(c.source);
                    provenance->record_cell(epoch_instant, sat, std::nullopt, clock.selection, candidates);
                }
                if (auto codes = combine_selected_accuracy_groups(std::nullopt, side(clock.selection),
                                                                  out.accuracy_groups)) {
                    accuracy.insert_or_assign(sat, *codes);
                }
                out.satellites.insert(sat);
                Sp3ClockRecord record;
                record.clock_s = *clock.value;
                if (clock.columns) {
                    record.clock_us = *clock.columns;
                } else {
                    // The clock value is known to exist here, as cells with neither channel were
                    // skipped above. The record needs a plain number, so a preserved but empty raw
                    // value also falls back to the seconds times 1e6.
                    const PreservedRawClock kept = preserved();
                    record.clock_us = kept.preserved && kept.raw_us ? *kept.raw_us : *clock.value * 1e6;
                }
                record.flags = flags;
                clock_records.insert_or_assign(sat, record);
            }
        }
        // An epoch whose cells were all refused is dropped from the product and listed in the
        // report.
        if (states.empty() && clock_records.empty()) {
            report.omitted_epochs.push_back(epoch_instant);
            continue;
        }
        // The six lists grow together and only past the check above, so one index means the same
        // epoch in all of them.
        out.epochs.push_back(epoch_instant);
        out.ticks.push_back(tick);
        out.states.push_back(std::move(states));
        out.clock_records.push_back(std::move(clock_records));
        out.accuracy_codes.push_back(std::move(accuracy));
        out.raw_nodes.push_back(std::move(raw_nodes));
    }

    report.frame_reconciliations = std::move(frame_reconciliations);
    report.dropped_input_epochs = timing.dropped_input_epochs;
    // finish() consumes the accumulator, so no cell can be recorded after this point.
    if (provenance) report.provenance = std::move(*provenance).finish();
    return out;
}

}  // namespace veldrian_core::sp3::combine
