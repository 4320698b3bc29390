#include "rtk_filter/prescreen.hpp"

#include <algorithm>
#include <cstdint>
#include <set>
#include <tuple>
#include <unordered_map>

#include "interrupt/interrupt.hpp"
#include "rtk_filter/arc/scale.hpp"
#include "rtk_filter/column_plan.hpp"
#include "rtk_filter/epoch_screen.hpp"
#include "rtk_filter/fix_validation.hpp"
#include "rtk_filter/piece_scale.hpp"
#include "rtk_filter/screen.hpp"
#include "rtk_filter/state.hpp"

namespace veldrian_core::rtk_filter::prescreen {

namespace {

// As loose as the arcs' usual priors: the first epoch's code places the
// baseline, and a configured start far from it is set aside.
constexpr double kPriorSigmaM = 30.0;
// A prior that only keeps what the data leave unobserved solvable. A piece
// is seeded at its phase less its code: a prior on it as tight as the
// baseline's is a second copy of that code, which the code's own test does
// not see. A code kilometres off drags the seed with it, what its removal
// leaves of the epoch's residuals grows with the error squared, and the
// test saturates: a code ten times further off passes where a smaller
// error fails. The phases place their pieces once the codes place the
// baseline.
constexpr double kLoosePriorSigmaM = 1e4;

using Piece = std::pair<std::string, std::string>;  // satellite, single-difference id

// The row of constellation `key` among the epoch's references: -1 when
// there is none, -2 when there are two (the rows take the later, the
// identifiers the first; such an epoch is left as it is).
std::ptrdiff_t reference_row(const model::Epoch& epoch, std::string_view key) {
    std::ptrdiff_t found = -1;
    for (std::size_t i = 0; i < epoch.references.size(); ++i) {
        if (rows::constellation_text(epoch.references[i].sat) != key) continue;
        if (found >= 0) return -2;
        found = static_cast<std::ptrdiff_t>(i);
    }
    return found;
}

// Puts `piece`, among the epoch's non-references, in the place of its
// reference at `row`; whether the epoch observes that piece.
bool take_as_reference(model::Epoch& epoch, std::size_t row, const Piece& piece) {
    const auto chosen = std::find_if(epoch.nonref.begin(), epoch.nonref.end(), [&](const model::SatMeas& m) {
        return m.sat == piece.first && m.sd_ambiguity_id.text == piece.second;
    });
    if (chosen == epoch.nonref.end()) return false;
    update::swap_reference(epoch, epoch.references[row], chosen);
    return true;
}

// Where the epoch's reference is a piece that handed its datum on, the
// piece that took it over becomes the epoch's reference. Whether any did.
bool hand_datum_on(model::Epoch& epoch, const std::map<std::string, std::pair<Piece, Piece>>& handed) {
    bool moved = false;
    for (const auto& [key, pieces] : handed) {
        const auto row = reference_row(epoch, key);
        if (row < 0) continue;
        const auto& reference = epoch.references[static_cast<std::size_t>(row)];
        if (reference.sat != pieces.first.first || reference.sd_ambiguity_id.text != pieces.first.second) continue;
        if (take_as_reference(epoch, static_cast<std::size_t>(row), pieces.second)) moved = true;
    }
    return moved;
}

// Calls `visit` with the id of every double difference of constellation
// `key` against its epoch's reference, until it returns false; whether it
// never did.
template <class Visit>
bool each_difference(std::span<const model::Epoch> epochs, std::string_view key, Visit&& visit) {
    AmbiguityId id;
    for (const auto& epoch : epochs) {
        const auto r = reference_row(epoch, key);
        if (r < 0) continue;
        const auto& ref = epoch.references[static_cast<std::size_t>(r)];
        for (const auto& m : epoch.nonref) {
            if (rows::constellation_text(m.sat) != key) continue;
            rows::assign_double_difference_ambiguity_id(id, m.sat, m.sd_ambiguity_id, ref.sat, ref.sd_ambiguity_id);
            if (!visit(id)) return false;
        }
    }
    return true;
}

// Whether every double difference of constellation `key` has the one
// wavelength and no offset; that wavelength.
std::optional<double> plain_scale(std::span<const model::Epoch> epochs, std::string_view key,
                                  const std::map<AmbiguityId, double>& wavelengths_m,
                                  const std::map<AmbiguityId, double>& offsets_m) {
    std::optional<double> scale;
    const bool plain = each_difference(epochs, key, [&](const AmbiguityId& id) {
        const auto wavelength = wavelengths_m.find(id);
        const auto offset = offsets_m.find(id);
        if (wavelength == wavelengths_m.end() || offset == offsets_m.end() || offset->second != 0.0) return false;
        if (scale && *scale != wavelength->second) return false;
        scale = wavelength->second;
        return true;
    });
    return plain ? scale : std::nullopt;
}

template <class Epoch>
auto* find_satellite(Epoch& epoch, std::string_view satellite) {
    decltype(&epoch.references.front()) found = nullptr;
    for (auto* list : {&epoch.references, &epoch.nonref}) {
        for (auto& m : *list) {
            if (m.sat == satellite) found = &m;
        }
    }
    return found;
}

// The filter reads a piece's wavelength and offset under its
// single-difference id; the batch's tables are keyed by double difference
// ("G18~1|ref=G10"), and name a piece that is only ever a reference
// ("G15@ref1201") in no key of its own. Each piece of the epochs takes the
// value the tables give it, resolved as the arc filter resolves its own
// tables; an offset the differences against two references disagree on
// resolves to none. Without them the pass found no plain cycles anywhere,
// and a reference that set left its successor a fresh piece pinned at its
// seed: the successor's phase then failed in every epoch it served.
std::pair<std::map<AmbiguityId, double>, std::map<AmbiguityId, double>> piece_scales(
    std::span<const model::Epoch> epochs, const std::map<AmbiguityId, double>& wavelengths_m,
    const std::map<AmbiguityId, double>& offsets_m) {
    const auto keyed = [](const std::map<AmbiguityId, double>& table) {
        arc::ScaleTable out;
        for (const auto& [id, value] : table) out.emplace(std::string(id.str()), value);
        return out;
    };
    const arc::ScaleTable wavelengths = keyed(wavelengths_m);
    const arc::ScaleTable offsets = keyed(offsets_m);
    std::pair<std::map<AmbiguityId, double>, std::map<AmbiguityId, double>> out{wavelengths_m, offsets_m};
    std::set<Piece> seen;
    for (const auto& epoch : epochs) {
        for (const auto* list : {&epoch.references, &epoch.nonref}) {
            for (const auto& m : *list) {
                if (!seen.emplace(m.sat, m.sd_ambiguity_id.text).second) continue;
                arc::insert_derived_scale(out.first, wavelengths, m.sd_ambiguity_id.text, m.sat);
                arc::insert_derived_scale(out.second, offsets, m.sd_ambiguity_id.text, m.sat);
            }
        }
    }
    return out;
}

struct Counts {
    std::size_t ids = 0;
    std::uint64_t rows = 0;
    std::size_t most_codes = 0;
};

Counts count(std::span<const model::Epoch> epochs) {
    std::set<std::string> ids;
    std::uint64_t rows = 0;
    std::size_t most_codes = 0;
    for (const auto& epoch : epochs) {
        std::size_t codes = 0;
        for (const auto& m : epoch.nonref) {
            ids.insert(m.sd_ambiguity_id.text);
            codes += m.code_excluded ? 0 : 1;
            rows += (m.code_excluded ? 0 : 1) + (m.phase_excluded ? 0 : 1);
        }
        most_codes = std::max(most_codes, codes);
    }
    return {ids.size(), rows, most_codes};
}

}  // namespace

bool leaves_enough(std::span<const model::Epoch> epochs) {
    const Counts c = count(epochs);
    return c.rows >= c.ids + 3 && c.most_codes >= 3;
}

bool has_spare_code(std::span<const model::Epoch> epochs) {
    const Counts c = count(epochs);
    return c.rows > c.ids + 3 && c.most_codes > 3;
}

namespace {

// The filter's pass over the epochs from a baseline prior of
// `baseline_sigma_m` about the configured start. With `start_at_stake`, the
// pass stops after the first epoch when that epoch's answer lies outside
// the prior's confidence region (`start_rejected` says so): the prior was
// set aside for the solution the epoch's data gave, and a bad code's pull
// with it.
std::optional<ScreenedEpochs> pass(std::span<const model::Epoch> epochs, const Vec3& base_m,
                                   const model::RtkMeasurementModel& model, const Vec3& initial_baseline_m,
                                   const std::map<AmbiguityId, double>& wavelengths_m,
                                   const std::map<AmbiguityId, double>& offsets_m,
                                   const std::map<AmbiguityId, double>& piece_wavelengths_m,
                                   const std::map<AmbiguityId, double>& piece_offsets_m,
                                   const update::ReceiverAntennaPair* receiver_antenna, double baseline_sigma_m,
                                   bool start_at_stake, bool& start_rejected,
                                   const std::set<std::string>& plain_systems) {
    std::map<std::string, std::string> references;
    for (const auto& epoch : epochs) {
        for (const auto& r : epoch.references) references.try_emplace(rows::constellation_text(r.sat), r.sd_ambiguity_id.text);
    }
    auto created = state::FilterState::create(references, initial_baseline_m, baseline_sigma_m, kLoosePriorSigmaM);
    if (!created) return std::nullopt;
    state::FilterState state = std::move(*created);
    update::UpdateOpts options;
    // The pass screens; it searches no integers.
    options.ar_arming_sigma_m = 0.0;
    options.geometry_quality = false;
    // The moving baseline's every epoch is a first epoch, and the batch's
    // epochs are solved together: no one epoch seeds what the others carry.
    // Judged against the stated sigmas, one epoch alone names with a bad
    // code a companion it cannot tell from it (two codes lost, the float a
    // few metres off, where the epoch's own degrees of freedom name the one
    // code and leave it within 2 m), and on data without noise a code off
    // by thousands of sigmas fails beside the rest and is never singled out.
    options.stated_known_when_new = false;
    if (receiver_antenna) options.receiver_antenna = *receiver_antenna;
    update::RtkFilterScratch scratch;

    ScreenedEpochs out;
    out.epochs.assign(epochs.begin(), epochs.end());
    out.code_outliers.resize(epochs.size());
    out.phase_outliers.resize(epochs.size());
    out.phase_slips.resize(epochs.size());
    update::SlipRenames renamed;
    // A reference whose own phase slipped handed its constellation's datum
    // to another satellite: by constellation, the reference's new piece and
    // the piece that took the datum over.
    std::map<std::string, std::pair<Piece, Piece>> handed;
    const auto unranked = [](const model::SatMeas&) { return 0.0; };
    // The pass carries the pieces in view, as the arc filter does.
    column_plan::ColumnPlan plan;
    {
        std::unordered_map<std::string, std::pair<std::size_t, std::size_t>> span;
        std::vector<std::pair<std::string, double>> seeds;
        for (std::size_t i = 0; i < epochs.size(); ++i) {
            for (const auto* list : {&epochs[i].references, &epochs[i].nonref}) {
                for (const auto& m : *list) {
                    auto [at, fresh] = span.try_emplace(m.sd_ambiguity_id.text, i, i);
                    at->second.second = i;
                    if (fresh) {
                        seeds.emplace_back(m.sd_ambiguity_id.text,
                                           (m.rover_phase_m - m.base_phase_m) - (m.rover_code_m - m.base_code_m));
                    }
                }
            }
        }
        for (const auto& [id, seed] : seeds) plan.add(id, seed, span.at(id).first, span.at(id).second);
    }
    for (std::size_t i = 0; i < epochs.size(); ++i) {
        interrupt::poll();
        model::Epoch& screened = out.epochs[i];
        const bool held_before = !state.fixed_cycles.empty();
        update::continue_renamed(screened, renamed);
        if (hand_datum_on(screened, handed)) out.references_moved = true;
        // Only a piece marked off by a fraction has anything to hand on; most
        // arcs have none, so the map of the epoch before is not built for them.
        if (i > 0 && !state.fractional_pieces.empty()) {
            std::map<std::string, std::string> before;
            for (const auto* list : {&out.epochs[i - 1].references, &out.epochs[i - 1].nonref}) {
                for (const auto& m : *list) before.emplace(m.sat, m.sd_ambiguity_id.text);
            }
            std::vector<std::string> carried;
            update::carry_fractions(before, screened, state, &carried);
            out.fractional_pieces.insert(carried.begin(), carried.end());
        }
        model::Epoch filter_epoch = screened;
        // The batch epoch's references the filter carries no piece of: a
        // reference that came back under a new id, or a caller's reference
        // first met here while the one before is gone.
        std::map<std::string, Piece> fresh;
        for (const auto& r : screened.references) {
            if (update::position(state.sd_ambiguity_ids, r.sd_ambiguity_id.text) >= 0) continue;
            fresh.emplace(rows::constellation_text(r.sat), Piece{r.sat, r.sd_ambiguity_id.text});
        }
        update::conform_references(state, filter_epoch, unranked, piece_wavelengths_m, piece_offsets_m);
        // Where the filter gave such a datum to a satellite it carries, the
        // batch does the same: the differences against the fresh piece
        // would be unknowns of their own, every one of them, and the
        // reference continues as one new piece among the others.
        bool handed_here = false;
        for (const auto& [key, piece] : fresh) {
            if (!plain_systems.contains(key)) continue;
            const auto row = reference_row(filter_epoch, key);
            if (row < 0) continue;
            const auto& datum = filter_epoch.references[static_cast<std::size_t>(row)];
            if (datum.sat == piece.first) continue;
            handed[key] = {piece, Piece{datum.sat, datum.sd_ambiguity_id.text}};
            handed_here = true;
        }
        if (handed_here && hand_datum_on(screened, handed)) out.references_moved = true;
        plan.prepare(state, i);
        auto updated = update::update_epoch_with_scratch(std::move(state), filter_epoch, base_m, model, wavelengths_m,
                                                         offsets_m, options, scratch, held_before);
        if (!updated) return std::nullopt;
        state = std::move(updated->state);
        out.baselines_m.push_back(state.baseline_m);
        if (i == 0 && start_at_stake) {
            double moved2 = 0.0;
            for (std::size_t k = 0; k < 3; ++k) {
                moved2 += (state.baseline_m[k] - initial_baseline_m[k]) * (state.baseline_m[k] - initial_baseline_m[k]);
            }
            start_rejected = !(moved2 <= fix_validation::chi_square_gate(3) * baseline_sigma_m * baseline_sigma_m);
            if (start_rejected) return out;
        }
        for (const auto& slip : updated->phase_slips) plan.split(state, slip.from_id, slip.to_id, i);
        for (const auto& satellite : updated->code_outliers) {
            if (auto* m = find_satellite(screened, satellite)) m->code_excluded = true;
            out.code_outliers[i].push_back(satellite);
            out.changed = true;
        }
        for (const auto& satellite : updated->phase_outliers) {
            if (auto* m = find_satellite(screened, satellite)) m->phase_excluded = true;
            out.phase_outliers[i].push_back(satellite);
            out.changed = true;
        }
        for (const auto& slip : updated->phase_slips) {
            auto* m = find_satellite(screened, slip.satellite);
            const auto* given = find_satellite(epochs[i], slip.satellite);
            if (!m || !given) continue;
            m->sd_ambiguity_id.assign(slip.to_id);
            renamed[{slip.satellite, given->sd_ambiguity_id.text}] = slip.to_id;
            out.phase_slips[i].push_back(slip.satellite);
            out.changed = true;
            if (state.fractional_pieces.contains(slip.to_id)) out.fractional_pieces.insert(slip.to_id);
        }
        // The batch's differences against the reference's new piece would
        // be unknowns of their own, every one of them: the datum goes over to
        // another satellite, and the reference continues as one new piece
        // among the others. Of the epoch's satellites whole in it (code and
        // phase, no slip), the batch takes the one the reference's epochs
        // before observed the most, so that the epochs before and after can
        // stand against one reference; then the one the input observes the
        // longest after; then the filter's own choice.
        for (const auto& [key, satellite] : updated->reference_changes) {
            if (!plain_systems.contains(key)) continue;
            const auto row = reference_row(screened, key);
            if (row < 0) continue;
            const auto& reference = screened.references[static_cast<std::size_t>(row)];
            const auto slipped = [&](const std::string& sat) {
                return std::any_of(updated->phase_slips.begin(), updated->phase_slips.end(),
                                   [&](const update::PhaseSlip& slip) { return slip.satellite == sat; });
            };
            const auto own = std::find_if(updated->phase_slips.begin(), updated->phase_slips.end(),
                                          [&](const update::PhaseSlip& slip) { return slip.satellite == reference.sat; });
            if (own == updated->phase_slips.end()) continue;
            const model::SatMeas* datum = nullptr;
            std::tuple<std::size_t, std::size_t, bool> best{};
            for (const auto& m : screened.nonref) {
                if (rows::constellation_text(m.sat) != key || m.code_excluded || m.phase_excluded || slipped(m.sat)) {
                    continue;
                }
                std::size_t before = 0;
                for (std::size_t e = 0; e < i; ++e) {
                    const auto r = reference_row(out.epochs[e], key);
                    if (r < 0) continue;
                    const auto& serving = out.epochs[e].references[static_cast<std::size_t>(r)];
                    if (serving.sat != reference.sat || serving.sd_ambiguity_id.text != own->from_id) continue;
                    const auto* seen = find_satellite(out.epochs[e], m.sat);
                    before += seen && seen->sd_ambiguity_id == m.sd_ambiguity_id && !seen->code_excluded &&
                                      !seen->phase_excluded
                                  ? 1
                                  : 0;
                }
                std::size_t later = 0;
                if (const auto* given = find_satellite(epochs[i], m.sat)) {
                    for (std::size_t e = i + 1; e < epochs.size(); ++e) {
                        const auto* seen = find_satellite(epochs[e], m.sat);
                        later += seen && seen->sd_ambiguity_id == given->sd_ambiguity_id ? 1 : 0;
                    }
                }
                const std::tuple score{before, later, m.sat == satellite};
                if (!datum || score > best) {
                    datum = &m;
                    best = score;
                }
            }
            if (!datum) continue;
            handed[key] = {Piece{reference.sat, reference.sd_ambiguity_id.text},
                           Piece{datum->sat, datum->sd_ambiguity_id.text}};
        }
        if (hand_datum_on(screened, handed)) out.references_moved = true;
    }
    return out;
}

}  // namespace

std::optional<ScreenedEpochs> screen_epochs(std::span<const model::Epoch> epochs, const Vec3& base_m,
                                            const model::RtkMeasurementModel& model, const Vec3& initial_baseline_m,
                                            const std::map<AmbiguityId, double>& wavelengths_m,
                                            const std::map<AmbiguityId, double>& offsets_m,
                                            const update::ReceiverAntennaPair* receiver_antenna) {
    if (epochs.empty()) return std::nullopt;
    // The constellations whose differences share one wavelength and carry
    // no offset: only their datum can go over to another satellite in the
    // batch (an offset is tied to the reference it was formed against).
    std::map<std::string, double> plain;  // by constellation, that wavelength
    for (const auto& epoch : epochs) {
        for (const auto& r : epoch.references) {
            auto key = rows::constellation_text(r.sat);
            if (plain.contains(key)) continue;
            if (const auto scale = plain_scale(epochs, key, wavelengths_m, offsets_m)) plain.emplace(std::move(key), *scale);
        }
    }
    std::set<std::string> plain_systems;
    for (const auto& [key, scale] : plain) plain_systems.insert(key);
    // A start the first epoch's data reject says nothing of where the
    // baseline is: the pass starts again without it, rather than from the
    // solution those data gave, which a code far off may have bent. Kept
    // as the prior there, that solution is a copy of the bad code's pull
    // that no test sees, and the code's own test saturates: hundreds of
    // metres off, it passed where 100 m was caught.
    // A first epoch with no spare code has nothing to find a bad code by,
    // and only the prior keeps its baseline anywhere: it keeps the start.
    bool start_rejected = false;
    const auto [piece_wavelengths_m, piece_offsets_m] = piece_scales(epochs, wavelengths_m, offsets_m);
    auto screened = pass(epochs, base_m, model, initial_baseline_m, wavelengths_m, offsets_m, piece_wavelengths_m,
                         piece_offsets_m, receiver_antenna, kPriorSigmaM, has_spare_code(epochs.first(1)),
                         start_rejected, plain_systems);
    if (screened && start_rejected) {
        screened = pass(epochs, base_m, model, initial_baseline_m, wavelengths_m, offsets_m, piece_wavelengths_m,
                        piece_offsets_m, receiver_antenna, kLoosePriorSigmaM, false, start_rejected, plain_systems);
    }
    if (!screened) return std::nullopt;
    ScreenedEpochs out = std::move(*screened);
    if (out.references_moved) out.plain_scales = std::move(plain);
    // A piece whose code or whose phase the screen left out of every epoch
    // it has weighs next to nothing in a batch, where no state carries it:
    // such a satellite leaves those epochs.
    std::map<std::pair<std::string, std::string>, std::pair<bool, bool>> lacking;  // (code, phase) out throughout
    for (const auto& epoch : out.epochs) {
        for (const auto& m : epoch.nonref) {
            auto [entry, fresh] = lacking.try_emplace({m.sat, m.sd_ambiguity_id.text}, true, true);
            entry->second.first = entry->second.first && m.code_excluded;
            entry->second.second = entry->second.second && m.phase_excluded;
        }
    }
    for (auto& epoch : out.epochs) {
        std::erase_if(epoch.nonref, [&](const model::SatMeas& m) {
            const auto& [code, phase] = lacking.at({m.sat, m.sd_ambiguity_id.text});
            return code || phase;
        });
    }
    // The pass has the prior the batch lacks: an exclusion it could make
    // (the last spare code of a four-satellite epoch, say) may leave the
    // batch nothing to place the baseline with. The screen is spent there,
    // as the residual screen is at its limit: the batch keeps what it was
    // given and answers its float unfixed. A batch short of that from the
    // start is refused as it always was.
    if (out.changed && !leaves_enough(out.epochs) && leaves_enough(epochs)) {
        ScreenedEpochs spent;
        spent.epochs.assign(epochs.begin(), epochs.end());
        spent.code_outliers.resize(epochs.size());
        spent.phase_outliers.resize(epochs.size());
        spent.phase_slips.resize(epochs.size());
        spent.baselines_m = std::move(out.baselines_m);
        spent.spent = true;
        return spent;
    }
    return out;
}

bool one_reference_piece(std::vector<model::Epoch>& epochs, std::map<AmbiguityId, double>* wavelengths_m,
                         std::map<AmbiguityId, double>* offsets_m) {
    std::set<std::string> systems;
    for (const auto& epoch : epochs) {
        for (const auto& r : epoch.references) {
            if (auto key = rows::constellation_text(r.sat); !key.empty()) systems.insert(std::move(key));
        }
    }
    bool changed = false;
    for (const auto& key : systems) {
        interrupt::poll();
        // The spans: runs of epochs with one reference piece.
        struct Span {
            std::size_t begin = 0, end = 0;
            Piece reference;
        };
        std::vector<Span> spans;
        for (std::size_t e = 0; e < epochs.size(); ++e) {
            const auto r = reference_row(epochs[e], key);
            if (r < 0) continue;
            const auto& ref = epochs[e].references[static_cast<std::size_t>(r)];
            Piece piece{ref.sat, std::string(ref.sd_ambiguity_id.str())};
            if (!spans.empty() && spans.back().end == e && spans.back().reference == piece) {
                spans.back().end = e + 1;
            } else {
                spans.push_back({e, e + 1, std::move(piece)});
            }
        }
        if (spans.size() < 2) continue;
        std::optional<double> scale;
        if (wavelengths_m && offsets_m) {
            scale = plain_scale(epochs, key, *wavelengths_m, *offsets_m);
            if (!scale) continue;
        }
        // The pieces each span observes in every epoch, code and phase
        // both, in the order first met.
        std::vector<Piece> order;
        std::map<Piece, std::size_t> throughout;  // the epochs of the spans observed throughout
        std::map<Piece, std::size_t> serving;     // the epochs the piece is the reference of
        std::vector<std::set<Piece>> observing(spans.size());
        for (std::size_t k = 0; k < spans.size(); ++k) {
            for (std::size_t e = spans[k].begin; e < spans[k].end; ++e) {
                std::set<Piece> here;
                for (const auto* list : {&epochs[e].references, &epochs[e].nonref}) {
                    for (const auto& m : *list) {
                        if (rows::constellation_text(m.sat) != key || m.code_excluded || m.phase_excluded) continue;
                        Piece piece{m.sat, std::string(m.sd_ambiguity_id.str())};
                        if (!throughout.contains(piece)) {
                            throughout.emplace(piece, 0);
                            order.push_back(piece);
                        }
                        here.insert(std::move(piece));
                    }
                }
                if (e == spans[k].begin) {
                    observing[k] = std::move(here);
                } else {
                    std::erase_if(observing[k], [&](const Piece& p) { return !here.contains(p); });
                }
            }
            for (const auto& piece : observing[k]) throughout[piece] += spans[k].end - spans[k].begin;
            serving[spans[k].reference] += spans[k].end - spans[k].begin;
        }
        // Only a reference the caller chose serves longer: a satellite that
        // merely stays in view may be low, and a reference's own faults are
        // the ones no exclusion of a satellite takes out.
        const Piece* best = nullptr;
        for (const auto& piece : order) {
            if (!serving.contains(piece)) continue;
            if (!best || std::pair(throughout[piece], serving[piece]) > std::pair(throughout[*best], serving[*best])) {
                best = &piece;
            }
        }
        if (!best) continue;
        for (std::size_t k = 0; k < spans.size(); ++k) {
            if (spans[k].reference == *best || !observing[k].contains(*best)) continue;
            for (std::size_t e = spans[k].begin; e < spans[k].end; ++e) {
                auto& epoch = epochs[e];
                const auto row = reference_row(epoch, key);
                if (row >= 0 && take_as_reference(epoch, static_cast<std::size_t>(row), *best)) changed = true;
            }
        }
        if (!scale) continue;
        each_difference(epochs, key, [&](const AmbiguityId& id) {
            wavelengths_m->try_emplace(id, *scale);
            offsets_m->try_emplace(id, 0.0);
            return true;
        });
    }
    return changed;
}

void extend_plain_scales(std::span<const model::Epoch> epochs, const std::map<std::string, double>& plain_scales,
                         std::map<AmbiguityId, double>& wavelengths_m, std::map<AmbiguityId, double>& offsets_m) {
    for (const auto& [key, scale] : plain_scales) {
        each_difference(epochs, key, [&](const AmbiguityId& id) {
            wavelengths_m.try_emplace(id, scale);
            offsets_m.try_emplace(id, 0.0);
            return true;
        });
    }
}

void carrier_scales(std::map<AmbiguityId, double>& scales, const std::map<AmbiguityId, std::string>& satellites,
                    std::span<const model::Epoch> epochs, bool tied_to_reference) {
    // By satellite, the one value every piece of its phase the table names
    // carries, and by constellation the one value all its differences
    // carry; none where they differ (two carriers of one satellite, the
    // channels of a frequency-division constellation, or offsets formed
    // against different references).
    std::map<std::string, std::optional<double>> carrier;
    std::map<std::string, std::optional<double>> constellation;
    const auto agree = [](std::map<std::string, std::optional<double>>& common, std::string key, double value) {
        auto [at, fresh] = common.try_emplace(std::move(key), value);
        if (!fresh && at->second && *at->second != value) at->second.reset();
    };
    for (const auto& [id, value] : scales) {
        const auto satellite = satellites.find(id);
        if (satellite == satellites.end()) continue;
        agree(carrier, satellite->second, value);
        agree(constellation, rows::constellation_text(satellite->second), value);
    }
    // A satellite the caller only ever gave as the reference has no
    // difference of its own in the table: its carrier is then its
    // constellation's, where that has one (a flag on the geodetic pair's
    // reference G06, 621 epochs into the window from row 1420, left the
    // batch refusing). One whose differences the caller gave without a
    // value has none. An offset is tied to the reference it was formed
    // against: only none carries over.
    std::set<std::string, std::less<>> differenced;
    for (const auto& [id, satellite] : satellites) differenced.insert(satellite);
    std::set<std::string, std::less<>> seen;
    for (const auto& epoch : epochs) {
        for (const auto* list : {&epoch.references, &epoch.nonref}) {
            for (const auto& m : *list) {
                if (!seen.insert(m.sat).second || scales.contains(AmbiguityId(m.sat))) continue;
                const std::optional<double>* common = nullptr;
                if (const auto own = carrier.find(m.sat); own != carrier.end()) {
                    common = &own->second;
                } else if (const auto shared = constellation.find(rows::constellation_text(m.sat));
                           shared != constellation.end() && !differenced.contains(m.sat)) {
                    common = &shared->second;
                }
                if (!common || !*common) continue;
                if (tied_to_reference && **common != 0.0) continue;
                scales.emplace(AmbiguityId(m.sat), **common);
            }
        }
    }
}

void extend_scales(std::map<AmbiguityId, double>& scales, std::span<const AmbiguityId> ids,
                   const std::map<AmbiguityId, std::string>& satellites, std::span<const model::Epoch> epochs,
                   bool tied_to_reference) {
    carrier_scales(scales, satellites, epochs, tied_to_reference);
    for (const auto& id : ids) {
        if (scales.contains(id)) continue;
        // A piece the screen split off and a later reference then formed
        // anew ("G06~1~cs1|ref=G03@ref876") names neither its parent's id
        // nor its satellite's: it is still a piece of that satellite's
        // phase, on that satellite's carrier.
        const auto satellite = satellites.find(id);
        const std::string_view on = satellite == satellites.end() ? std::string_view() : satellite->second;
        if (const double* value = piece_scale(scales, id.str(), on)) scales.emplace(id, *value);
    }
}

}  // namespace veldrian_core::rtk_filter::prescreen
