#include "rtk_filter/epoch_screen.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <utility>

#include "astro/math/linear.hpp"
#include "astro/math/robust.hpp"
#include "quality/chi_square.hpp"
#include "rtk_filter/fix_validation.hpp"
#include "rtk_filter/screen.hpp"

namespace veldrian_core::rtk_filter::update {

namespace {

namespace ue = update_error;
namespace lin = astro::math::linear;
namespace fv = fix_validation;

// A satellite moves at most about 900 m/s along the line of sight: a code a
// kilometre off misplaces it by 3 mm at most, below any phase's noise.
constexpr double displacing_code_error_m = 1000.0;

// Whether `list` names `satellite`.
bool listed(const std::vector<std::string>& list, std::string_view satellite) {
    return std::find(list.begin(), list.end(), satellite) != list.end();
}

// The size of the slip `suspect` names and its sigma, in cycles of its
// carrier; none where the epoch holds no such phase or its carrier no
// wavelength.
struct JumpCycles {
    double cycles = 0.0;
    double sigma = 0.0;
};
std::optional<JumpCycles> jump_cycles(const model::Epoch& epoch, const screen::Suspect& suspect,
                                      const std::map<AmbiguityId, double>& wavelengths_m) {
    const auto& list = suspect.is_reference ? epoch.references : epoch.nonref;
    const auto found = std::find_if(list.begin(), list.end(),
                                    [&](const model::SatMeas& m) { return m.sat == suspect.satellite; });
    if (found == list.end()) return std::nullopt;
    const double* wavelength = piece_scale(wavelengths_m, found->sd_ambiguity_id.text, found->sat);
    if (!wavelength || !(std::fabs(*wavelength) > 0.0)) return std::nullopt;
    return JumpCycles{suspect.size_m / std::fabs(*wavelength), suspect.size_sigma_m / std::fabs(*wavelength)};
}

// Slips the data cannot tell apart are alternatives: one of them jumped,
// and each companion's size is what it would have jumped had it been the
// one. Where the one the screen took, standing out further than this one,
// is a whole number of cycles within its sigmas, and nearer it in its
// sigmas than this share is to a half cycle, a whole slip explains the
// epoch better than a half one: the share is the whole slip's, and its
// piece carries no mark. Judged by the stated sigmas at an arc's second
// epoch, a whole slip on G16 of the UPC pair named G22 beside it at -0.6 of
// a cycle, 1.9 sigmas from a half; marked, G22's piece left the search and
// the first fix came 292 epochs late. A half the screen took keeps its
// mark however whole its companion: half a cycle on G22 later in that
// window stood out beside G16 at -0.99 of a cycle.
bool whole_alternative(const model::Epoch& epoch, const screen::Suspect& suspect,
                       std::span<const screen::Suspect> round, const std::map<AmbiguityId, double>& wavelengths_m,
                       double off_whole_cycles, double sigma_cycles) {
    const double from_half = std::fabs(0.5 - off_whole_cycles) / sigma_cycles;
    for (const auto& other : round) {
        if (&other == &suspect || !other.phase || !other.slip || other.determined || other.is_reference ||
            !(other.statistic > suspect.statistic)) {
            continue;
        }
        if (!(std::isfinite(other.size_sigma_m) && other.size_sigma_m > 0.0)) continue;
        const auto jump = jump_cycles(epoch, other, wavelengths_m);
        if (!jump) continue;
        const double from_whole = std::fabs(jump->cycles - std::round(jump->cycles)) / jump->sigma;
        if (std::fabs(jump->cycles) >= 0.5 && from_whole <= screen::kWholeJumpSigmas && from_whole < from_half) {
            return true;
        }
    }
    return false;
}

// Moves the suspect out of the epoch: a code that weighs nothing, or a phase
// that continues under a new ambiguity id (for a reference, another
// satellite of its constellation takes its place first, so that the
// constellation's datum stays the ambiguity the state already pins). False
// when there is nothing left to move.
bool set_aside(model::Epoch& epoch, FilterState& state, const screen::Suspect& suspect,
               std::span<const screen::Suspect> round, std::span<const rows::DdRowScratch> rows,
               std::span<const double> x,
               const std::map<AmbiguityId, double>& wavelengths_m, const std::map<AmbiguityId, double>& offsets_m,
               EpochUpdate& out) {
    auto& list = suspect.is_reference ? epoch.references : epoch.nonref;
    const auto found = std::find_if(list.begin(), list.end(),
                                    [&](const model::SatMeas& m) { return m.sat == suspect.satellite; });
    if (found == list.end()) return false;
    if (!suspect.phase) {
        if (found->code_excluded) return false;
        found->code_excluded = true;
        found->code_displaced = std::abs(suspect.size_m) > displacing_code_error_m;
        out.code_outliers.push_back(suspect.satellite);
        // The satellite stood where the signal was not sent from: its phase
        // is off this epoch by the range rate times the code's error over c,
        // however whole it is.
        if (found->code_displaced && !found->phase_excluded) {
            found->phase_excluded = true;
            out.phase_outliers.push_back(suspect.satellite);
        }
        return true;
    }
    // A reference of a constellation whose ambiguities carry offsets cannot
    // hand the datum on (the offsets were formed against it): its phase
    // leaves the epoch instead.
    const bool handed_on = !suspect.is_reference ||
                           plain_cycles(epoch.nonref, rows::constellation_text(suspect.satellite), wavelengths_m, offsets_m);
    // A code far enough off put its satellite where the signal was not sent
    // from: the phase is off for this epoch alone, and a slip, if there is
    // one too, shows again at the next. That phase, out for the epoch
    // already, still starts anew (once) when the slip has no size of its own.
    const bool restarts_aside = found->phase_excluded && suspect.slip && !suspect.determined && !suspect.is_reference;
    if (restarts_aside && std::any_of(out.phase_slips.begin(), out.phase_slips.end(), [&](const PhaseSlip& slip) {
            return slip.to_id == found->sd_ambiguity_id.text;
        })) {
        return false;
    }
    if (!restarts_aside && (!suspect.slip || !handed_on || found->code_displaced)) {
        if (found->phase_excluded) return false;
        found->phase_excluded = true;
        out.phase_outliers.push_back(suspect.satellite);
        return true;
    }
    // The new piece starts where the old one stood (`x`, the solution
    // without the epoch's errors) plus the jump: the epoch's code may be the
    // very observation that is false. A jump the
    // data cannot pin on one satellite has no size of its own: each piece
    // of the group starts from its code like any new ambiguity.
    const bool alone = suspect.determined;
    const auto renamed = [&](model::SatMeas& m) {
        const std::string from = m.sd_ambiguity_id.text;
        std::string to = screen::slipped_id(from);
        while (position(state.sd_ambiguity_ids, to) >= 0) to = screen::slipped_id(to);
        const auto j = position(state.sd_ambiguity_ids, from);
        const bool carried = j >= 0 && 3 + static_cast<std::size_t>(j) < x.size();
        // A code the epoch set aside is no start: the piece it would seed
        // sits off by the code's error, and its phase, out with a displaced
        // code, pins nothing until the next epoch finds it kilometres off.
        // It starts where the old piece stood instead.
        const double seed = carried && (alone || m.code_excluded)
                                ? x[3 + static_cast<std::size_t>(j)] + (alone ? suspect.size_m : 0.0)
                                : seed_in_datum(state, epoch, m, wavelengths_m);
        // Jumps whose sum the data put half a cycle off every whole number
        // leave the new piece off the integers; any other sum is left to the
        // fix tests, as a piece that never slipped. The one slip named among
        // companions the data cannot tell it from (outliers of the epoch,
        // too small to have slipped) keeps the size it would have had: were
        // it the one that jumped, its piece is off the integers; were a
        // companion, the mark costs this satellite its fixes, never a wrong
        // one. Several slips named together share their sizes among them: a
        // whole slip's companion takes a share of it, neither whole nor half
        // (0.4-0.6 of a cycle). Only a share the joint solution puts at a
        // half cycle within its sigmas marks the piece: two slips named
        // together at half a cycle and a whole one left the halved piece
        // unmarked beside held integers, and it was fixed 0.2 m off.
        const auto slips_named = std::count_if(round.begin(), round.end(), [](const screen::Suspect& other) {
            return other.phase && other.slip;
        });
        const bool sized_slip = suspect.slip && std::isfinite(suspect.size_sigma_m) && suspect.size_sigma_m > 0.0;
        const bool shared = !alone && sized_slip && slips_named > 1;
        if (alone || sized_slip) {
            // A batch names its wavelengths by the differences it is given,
            // never the reference's own piece: that is sized on its
            // satellite's carrier. Unsized, half a cycle on the geodetic
            // pair's reference G06 from the second epoch went on as a whole
            // piece among the rest, and the batch fixed 0.42 m off.
            if (const double* wavelength = piece_scale(wavelengths_m, from, m.sat)) {
                auto sum = state.fractional_pieces.contains(from) ? state.fractional_pieces.at(from)
                                                                  : FilterState::FractionalPiece{};
                const double sigma_cycles = suspect.size_sigma_m / std::fabs(*wavelength);
                sum.cycles += suspect.size_m / *wavelength;
                sum.variance_cycles2 += sigma_cycles * sigma_cycles;
                const double off = std::fabs(sum.cycles - std::round(sum.cycles));
                const double sigma = std::sqrt(sum.variance_cycles2);
                const bool half = !shared || 0.5 - off <= screen::kWholeJumpSigmas * sigma;
                if (half && off >= screen::kLeastHalfCycle && off > screen::kWholeJumpSigmas * sigma &&
                    !(shared && whole_alternative(epoch, suspect, round, wavelengths_m, off, sigma))) {
                    state.fractional_pieces[to] = sum;
                }
            }
        }
        if (const auto parent = state.fractional_pieces.find(from);
            !alone && parent != state.fractional_pieces.end() && !state.fractional_pieces.contains(to)) {
            // A jump of no size of its own cannot make a piece whole.
            state.fractional_pieces[to] = parent->second;
        }
        m.sd_ambiguity_id.assign(to);
        state::ensure_ambiguity(state, to, seed);
        state.fixed_m.erase(from);
        state.fixed_cycles.erase(from);
        // A jump too large for the first estimate of its size is split
        // again: the epoch's record names the satellite once, with the
        // piece it ends on.
        const auto again = std::find_if(out.phase_slips.begin(), out.phase_slips.end(),
                                        [&](const auto& slip) { return slip.to_id == from; });
        if (again != out.phase_slips.end()) {
            again->to_id = std::move(to);
        } else {
            out.phase_slips.push_back({m.sat, from, std::move(to)});
        }
    };
    if (!suspect.is_reference) {
        renamed(*found);
        return true;
    }
    const std::string key = rows::constellation_text(suspect.satellite);
    const auto system = rows::system_of(suspect.satellite);
    const auto elevation = [&](const std::string& sat) {
        for (const auto& row : rows) {
            if (row.satellite_id == sat) return row.elevation_sine;
        }
        return -1.0;
    };
    // The datum goes to a satellite whose phase nothing in this epoch
    // suspects (neither this round nor an earlier one that gave it a new
    // piece), a held one first, so that the holds can follow it.
    const auto suspected = [&](const std::string& sat) {
        return std::any_of(round.begin(), round.end(),
                           [&](const screen::Suspect& other) { return other.phase && other.satellite == sat; }) ||
               std::any_of(out.phase_slips.begin(), out.phase_slips.end(),
                           [&](const PhaseSlip& slip) { return slip.satellite == sat; });
    };
    const auto rank = [&](const model::SatMeas& m) {
        return std::pair(state.fixed_m.contains(m.sd_ambiguity_id.text), elevation(m.sat));
    };
    auto chosen = epoch.nonref.end();
    for (auto it = epoch.nonref.begin(); it != epoch.nonref.end(); ++it) {
        if (it->code_excluded || it->phase_excluded || rows::system_of(it->sat) != system || suspected(it->sat)) {
            continue;
        }
        if (chosen == epoch.nonref.end() || rank(*it) > rank(*chosen)) chosen = it;
    }
    if (chosen == epoch.nonref.end()) return false;
    renamed(swap_reference(epoch, *found, chosen));
    rereference(state, epoch, key, found->sd_ambiguity_id.text, wavelengths_m, offsets_m);
    out.reference_changes.emplace_back(key, found->sat);
    return true;
}

// A piece this epoch is the first to observe (`unobserved`) starts at its
// phase less its code: when the screen sets that code aside, the piece sits
// off by the code's error. A reference's piece would hold its
// constellation's datum that far from every other piece, and the baseline
// would follow them and every other code seem to fail in turn. It moves by
// the error, when the data tell this code's error from the others'.
void reseed_without_code(FilterState& state, const model::Epoch& epoch, const screen::Suspect& suspect,
                         std::span<const std::string> unobserved) {
    if (suspect.phase || !suspect.determined || !std::isfinite(suspect.size_m)) return;
    const auto& list = suspect.is_reference ? epoch.references : epoch.nonref;
    const auto found = std::find_if(list.begin(), list.end(),
                                    [&](const model::SatMeas& m) { return m.sat == suspect.satellite; });
    if (found == list.end() ||
        std::find(unobserved.begin(), unobserved.end(), found->sd_ambiguity_id.text) == unobserved.end()) {
        return;
    }
    const auto j = position(state.sd_ambiguity_ids, found->sd_ambiguity_id.text);
    if (j >= 0) state.sd_ambiguities_m[static_cast<std::size_t>(j)] += suspect.size_m;
}

// The float conditioned on the holds, from the float's own solution and
// covariance: each hold observes the difference of two columns with weight
// `weight`. False when a hold names a column the float lacks or the update
// is singular.
bool held_view(std::span<const Hold> holds, std::span<const std::string> ids, std::span<const double> x,
               std::span<const double> p, double weight, RtkFilterScratch& scratch) {
    const std::size_t n = x.size();
    const std::size_t k = holds.size();
    if (k == 0 || p.size() != n * n) return false;
    auto& columns = scratch.held_columns;
    columns.clear();
    for (const auto& hold : holds) {
        const auto i = position(ids, hold.ambiguity_id);
        const auto j = position(ids, hold.reference_id);
        if (i < 0 || j < 0) return false;
        columns.emplace_back(3 + static_cast<std::size_t>(i), 3 + static_cast<std::size_t>(j));
    }
    // P D^T, n x k, and D P D^T + I / w, k x k.
    auto& pd = scratch.held_gain;
    pd.resize(n * k);
    for (std::size_t r = 0; r < n; ++r) {
        for (std::size_t a = 0; a < k; ++a) pd[r * k + a] = p[r * n + columns[a].first] - p[r * n + columns[a].second];
    }
    auto& s = scratch.held_innovation;
    s.resize(k * k);
    for (std::size_t a = 0; a < k; ++a) {
        for (std::size_t b = 0; b < k; ++b) {
            s[a * k + b] = pd[columns[a].first * k + b] - pd[columns[a].second * k + b] + (a == b ? 1.0 / weight : 0.0);
        }
    }
    if (!lin::invert_flat_first_tie_into(s, k, scratch.held_inverse, scratch.linear)) return false;
    const auto& inverse = scratch.held_inverse;
    // Gain K = P D^T S^-1 (n x k), then x + K (v - D x) and P - K D P.
    auto& gain = scratch.held_work;
    gain.assign(n * k, 0.0);
    for (std::size_t r = 0; r < n; ++r) {
        for (std::size_t a = 0; a < k; ++a) {
            double v = 0.0;
            for (std::size_t b = 0; b < k; ++b) v += pd[r * k + b] * inverse[b * k + a];
            gain[r * k + a] = v;
        }
    }
    scratch.held_x.assign(x.begin(), x.end());
    for (std::size_t a = 0; a < k; ++a) {
        const double innovation = holds[a].value_m - (x[columns[a].first] - x[columns[a].second]);
        for (std::size_t r = 0; r < n; ++r) scratch.held_x[r] += gain[r * k + a] * innovation;
    }
    scratch.held_covariance.assign(p.begin(), p.end());
    for (std::size_t r = 0; r < n; ++r) {
        for (std::size_t c = 0; c < n; ++c) {
            double v = 0.0;
            for (std::size_t a = 0; a < k; ++a) v += gain[r * k + a] * pd[c * k + a];
            scratch.held_covariance[r * n + c] -= v;
        }
    }
    return true;
}

// Whether the slip `suspect` names is neither whole nor half: off every
// half number of cycles beyond its own uncertainty, and off every whole one
// by `least_cycles` or more and beyond that uncertainty too.
bool fractional_jump(const model::Epoch& epoch, const screen::Suspect& suspect,
                     const std::map<AmbiguityId, double>& wavelengths_m,
                     double least_cycles = screen::kLeastSlipCycles) {
    const auto jump = jump_cycles(epoch, suspect, wavelengths_m);
    if (!jump) return false;
    const double cycles = jump->cycles;
    const double sigma_cycles = jump->sigma;
    const double off_half = std::fabs(cycles - 0.5 * std::round(2.0 * cycles));
    const double off_whole = std::fabs(cycles - std::round(cycles));
    return off_whole >= least_cycles && off_whole > screen::kWholeJumpSigmas * sigma_cycles &&
           off_half > screen::kWholeJumpSigmas * sigma_cycles;
}

// The independent epochs an arc's codes must hold before their residuals
// may narrow the stated code sigma: the first, judged against the stated
// sigmas as known, and one whose errors are not the first's over again.
// Narrowed by the first epoch's few degrees of freedom and repeated by the
// next at 1 Hz, the yardstick had a second epoch's good code 9 of its
// sigmas off a float the first epoch's code, 2 m off, had bent; set aside
// epoch after epoch, such codes left the float metres off and its integers
// fixed there (the geodetic pair's rows, 53 to 59 epochs 1.52 m off).
constexpr double kStatedChecked = 2.0;

// The phase redundancy the phases left after the screen took some out must
// keep for the screen to vouch for them.
constexpr double kLeastPhaseCheck = 0.5;
// The phase redundancy phases taken out of a held solution must leave. Its
// ambiguities are the phases' millimetres, yet with a single degree of
// freedom left one phase named slipped can stand in for several that
// slipped together, the baseline taking up the rest.
constexpr double kHeldRedundancyLeft = 1.5;

// Every phase of the epoch, as slips of no size of their own: what the
// screen does when more phases disagree with the arc than it can single out
// (a receiver that lost lock on most satellites, the flags of it lost).
std::vector<screen::Suspect> every_phase(const model::Epoch& epoch) {
    std::vector<screen::Suspect> out;
    for (const auto* list : {&epoch.nonref, &epoch.references}) {
        for (const auto& m : *list) {
            // A phase set aside for this epoch alone starts anew as well: kept,
            // it would come back next epoch the one old piece among new ones,
            // and a slip it carries would bend the float unseen.
            if (m.phase_excluded && list == &epoch.references) continue;
            screen::Suspect suspect;
            suspect.satellite = m.sat;
            suspect.phase = suspect.slip = true;
            suspect.is_reference = list == &epoch.references;
            suspect.determined = false;
            out.push_back(std::move(suspect));
        }
    }
    return out;
}

}  // namespace

std::string_view satellite_of(std::span<const model::SatMeas> list, std::string_view id) {
    for (const auto& m : list) {
        if (m.sd_ambiguity_id.text == id) return m.sat;
    }
    return {};
}

std::string_view satellite_of(const model::Epoch& epoch, std::string_view id) {
    const auto found = satellite_of(epoch.references, id);
    return found.empty() ? satellite_of(epoch.nonref, id) : found;
}

std::string_view satellite_of(std::span<const rows::DdRowScratch> rows, std::string_view id) {
    for (const auto& row : rows) {
        if (row.sd_ambiguity_id.str() == id) return row.satellite_id;
    }
    return {};
}

double seed_in_datum(const FilterState& state, const model::Epoch& epoch, const model::SatMeas& m,
                     const std::map<AmbiguityId, double>& wavelengths_m, std::span<const std::string> fresh) {
    const auto own = [](const model::SatMeas& s) {
        return (s.rover_phase_m - s.base_phase_m) - (s.rover_code_m - s.base_code_m);
    };
    const double* wavelength = piece_scale(wavelengths_m, m.sd_ambiguity_id.text, m.sat);
    std::vector<double> steps;
    for (const auto* list : {&epoch.references, &epoch.nonref}) {
        for (const auto& other : *list) {
            if (other.sat == m.sat || other.code_excluded || other.phase_excluded ||
                rows::system_of(other.sat) != rows::system_of(m.sat)) {
                continue;
            }
            const double* carrier = piece_scale(wavelengths_m, other.sd_ambiguity_id.text, other.sat);
            if ((carrier == nullptr) != (wavelength == nullptr) || (carrier && *carrier != *wavelength)) continue;
            const auto j = position(state.sd_ambiguity_ids, other.sd_ambiguity_id.text);
            if (j < 0 || static_cast<std::size_t>(j) >= state.sd_ambiguities_m.size() ||
                std::find(fresh.begin(), fresh.end(), other.sd_ambiguity_id.text) != fresh.end()) {
                continue;
            }
            steps.push_back(state.sd_ambiguities_m[static_cast<std::size_t>(j)] - own(other));
        }
    }
    const auto median = astro::math::robust::median_sorting_in_place(steps);
    if (!median) return own(m);
    const double step = *median;
    // Each step carries its own satellite's code error, and their median
    // as much noise as their spread over the root of their count shows: a
    // median no farther from zero than that is no step of the clocks, and
    // moving the new piece by it would only add the other satellites' code
    // errors to its own. A clock's step is hundreds of kilometres.
    constexpr double kStepSigmas = 3.0;
    if (steps.size() > 1) {
        const auto sigma = astro::math::robust::mad_scale(steps, std::numeric_limits<double>::min());
        if (!sigma || std::fabs(step) <= kStepSigmas * *sigma) return own(m);
    }
    return own(m) + step;
}

void start_in_datum(FilterState& state, const model::Epoch& epoch, std::span<const std::string> fresh,
                    const std::map<AmbiguityId, double>& wavelengths_m) {
    if (fresh.empty()) return;
    std::vector<std::pair<std::size_t, double>> seeds;
    for (const auto* list : {&epoch.references, &epoch.nonref}) {
        for (const auto& m : *list) {
            const auto& id = m.sd_ambiguity_id.text;
            const auto j = position(state.sd_ambiguity_ids, id);
            if (j < 0 || static_cast<std::size_t>(j) >= state.sd_ambiguities_m.size() ||
                std::find(fresh.begin(), fresh.end(), id) == fresh.end()) {
                continue;
            }
            seeds.emplace_back(static_cast<std::size_t>(j), seed_in_datum(state, epoch, m, wavelengths_m, fresh));
        }
    }
    for (const auto& [j, seed] : seeds) state.sd_ambiguities_m[j] = seed;
}

model::SatMeas& swap_reference(model::Epoch& epoch, model::SatMeas& reference,
                               std::vector<model::SatMeas>::iterator chosen) {
    model::SatMeas old_reference = std::move(reference);
    reference = std::move(*chosen);
    epoch.nonref.erase(chosen);
    const auto at = std::lower_bound(epoch.nonref.begin(), epoch.nonref.end(), old_reference.sat,
                                     [](const model::SatMeas& m, const std::string& sat) { return m.sat < sat; });
    return *epoch.nonref.insert(at, std::move(old_reference));
}

double phase_redundancy_ambiguities_known(std::span<const rows::DdRowScratch> rows, std::span<const double> normal,
                                          std::size_t n, std::vector<double>& covariance,
                                          std::vector<double>& scratch, std::span<const AmbiguityId> only) {
    if (n < 3 || normal.size() != n * n) return 0.0;
    lin::Mat3 block{};
    for (std::size_t i = 0; i < 3; ++i) {
        for (std::size_t j = 0; j < 3; ++j) block[i][j] = normal[i * n + j];
    }
    std::vector<rows::DdRowScratch> kept_rows;
    if (!only.empty()) {
        // A block of rows sharing a reference adds sum h h^T / d less
        // g g^T / (1/c + sum 1/d), g = sum h / d, to the baseline's
        // information: the block's share goes, the kept rows' own comes back.
        const auto add = [&](std::span<const std::size_t> members, double c, double sign) {
            std::array<double, 3> g{};
            double ones = 0.0;
            for (const std::size_t j : members) {
                const auto& h = rows[j].design;
                const double d = rows[j].variance_m2;
                ones += 1.0 / d;
                for (std::size_t a = 0; a < 3; ++a) {
                    g[a] += h[a] / d;
                    for (std::size_t b = 0; b < 3; ++b) block[a][b] += sign * h[a] * h[b] / d;
                }
            }
            if (!(c > 0.0)) return;
            for (std::size_t a = 0; a < 3; ++a) {
                for (std::size_t b = 0; b < 3; ++b) block[a][b] -= sign * g[a] * g[b] / (1.0 / c + ones);
            }
        };
        std::vector<unsigned char> done;
        std::vector<std::size_t> members, kept;
        fv::for_each_dd_block(rows, done, members, [&](const rows::DdRowScratch& first, std::span<const std::size_t> m) {
            if (!first.phase) return;
            kept.clear();
            for (const std::size_t j : m) {
                if (std::find(only.begin(), only.end(), rows[j].sd_ambiguity_id) == only.end()) continue;
                kept.push_back(j);
                kept_rows.push_back(rows[j]);
            }
            if (kept.size() == m.size()) return;
            add(m, first.reference_variance_m2, -1.0);
            add(kept, first.reference_variance_m2, 1.0);
        });
        rows = kept_rows;
    }
    const auto inverse = lin::invert_3x3_adjugate(block);
    if (!inverse || !((*inverse)[0][0] > 0.0 && (*inverse)[1][1] > 0.0 && (*inverse)[2][2] > 0.0)) return 0.0;
    covariance.assign(n * n, 0.0);
    for (std::size_t i = 0; i < 3; ++i) {
        for (std::size_t j = 0; j < 3; ++j) covariance[i * n + j] = (*inverse)[i][j];
    }
    return fv::dd_redundancies(rows, covariance, scratch).phase;
}

// Whether the phases, solved at `x`, misfit beyond what the stated model
// allows: the rows are weighted by the ratio the arc's phases have shown
// (`phase_ratio`), which a receiver better than its stated sigmas drives
// far below one.
bool phases_beyond_stated(std::span<const rows::DdRowScratch> rows, std::span<const double> x_rows,
                          std::span<const double> x, double redundancy, double phase_ratio,
                          fv::ResidualScratch& scratch) {
    if (!(redundancy >= 0.5)) return false;
    const double stated = fv::dd_chi_squares(rows, x_rows, x, scratch).phase.value * phase_ratio;
    return !(1.0 - quality::chi2_cdf(stated, redundancy) >= screen::kOverallFalseAlarm);
}

namespace {

// The screen of one epoch, over the state it edits: the rounds that set
// the suspects aside, then the restart of the phases nothing vouches for.
class EpochRounds {
public:
    EpochRounds(FilterState& state, const model::Epoch& epoch, const rows::RowContext& context,
                const IterateSettings& settings, const std::map<AmbiguityId, double>& wavelengths_m,
                const std::map<AmbiguityId, double>& offsets_m, double phase_ratio, double process_noise_m2,
                std::span<const std::string> unobserved, EpochUpdate& out, RtkFilterScratch& scratch,
                bool& unexplained, bool& holds_disagree)
        : state_(state), epoch_(epoch), context_(context), settings_(settings), wavelengths_m_(wavelengths_m),
          offsets_m_(offsets_m), phase_ratio_(phase_ratio), process_noise_m2_(process_noise_m2),
          unobserved_(unobserved), out_(out), s_(scratch), unexplained_(unexplained),
          holds_disagree_(holds_disagree),
          rounds_(std::max(screen::kMostAtOnce, (epoch.references.size() + epoch.nonref.size()) / 3)) {
        // Held integers pin the ambiguities where the float only knows them
        // to centimetres: against them a baseline free to move can no
        // longer take up a slip, and two or three at once stand out one by
        // one. A held set the data disagree with is no yardstick, so what
        // the holds cannot explain is left to the float.
        yardstick_.history = state.components;
        yardstick_.phase_ratio = phase_ratio;
        yardstick_.process_noise_m2 = process_noise_m2;
        yardstick_.stated_known_when_new = settings.stated_known_when_new;
        yardstick_.codes_unchecked = settings.stated_known_when_new &&
                                     state.serial.independent_epochs_with_next(epoch.dt_s) < kStatedChecked;
        last_outliers_.swap(state.phase_outliers);
        state.phase_outliers.clear();
    }

    std::optional<UpdateError> run_rounds();
    std::optional<UpdateError> restart_unvouched();
    void keep_phase_residuals();
    // Whether a phase the epoch set aside as an outlier was set aside at the
    // epoch before too.
    bool set_aside_again() const {
        return std::any_of(state_.phase_outliers.begin(), state_.phase_outliers.end(),
                           [&](const std::string& sat) { return set_aside_before(sat); });
    }
    // The held phases a phase set aside as an outlier against the held
    // integers leaves the rest unable to see half a cycle on.
    void held_half_hidden(std::vector<std::string>& out) const;
    bool float_vouched() const { return float_vouched_; }
    std::optional<model::Epoch> edited;

private:
    enum class Next { Round, Stop };
    std::span<const rows::DdRowScratch> rows() const {
        return {s_.iterate.rows.rows.data(), s_.iterate.rows.rows_used};
    }
    const model::Epoch& current() const { return edited ? *edited : epoch_; }
    bool screen_once(screen::Screening& screening);
    bool screen_against_holds(screen::Screening& screening);
    screen::Yardstick held_yardstick() const;
    bool pass_without(std::span<const Hold> holds, const screen::Suspect& suspect, double size_m);
    bool confirm_sized(const screen::Screening& screening, bool named_by_holds);
    bool take_sized(screen::Screening& screening, bool named_by_holds);
    std::expected<Next, UpdateError> take_round(screen::Screening& screening);
    bool restarts_instead(const screen::Screening& screening) const;
    bool set_aside_before(std::string_view satellite) const {
        return std::find(last_outliers_.begin(), last_outliers_.end(), satellite) != last_outliers_.end();
    }
    bool outlier_again(std::span<const screen::Suspect> found) const;
    bool set_aside_named(model::Epoch& next, std::vector<screen::Suspect>& found, const screen::Screening& screening);
    std::optional<UpdateError> restore(FilterState&& before, const EpochUpdate& recorded);
    void last_word();
    double float_phase_redundancy();
    std::size_t phases_named() const;
    bool rest_unchecked(bool taken_out);
    bool companions_vouched() const;
    bool phases_unreconciled();
    bool misfit_carried_over();
    const double* phase_wavelength(const rows::DdRowScratch& row) const;
    const double* last_phase_residual(const rows::DdRowScratch& row) const;
    struct PhaseChange {
        const rows::DdRowScratch* row = nullptr;
        double change_m = 0.0;
        double variance_m2 = 0.0;
        double left_m = 0.0;
        double leverage = 0.0;
    };
    // `unread`, where given, counts the carried phases the epoch before left
    // no residual for.
    std::vector<PhaseChange> phase_changes(lin::Mat3* move_covariance = nullptr, std::size_t* unread = nullptr);
    // Whether the epoch is the first to observe `piece`.
    bool first_seen(std::string_view piece) const {
        return std::find(unobserved_.begin(), unobserved_.end(), piece) != unobserved_.end();
    }
    double phase_change_factor() const;
    // Each hypothesis of a jump since the epoch before: one carried phase's,
    // or a reference's, which is in every double difference it is the
    // reference of.
    struct Jump {
        const rows::DdRowScratch* row = nullptr;
        bool reference = false;
        double u = 0.0;       // c^T W e
        double weight = 0.0;  // c^T W c
        std::array<double, 3> pulled{};  // A^T W c
        double variance = 0.0;           // c^T W Q_e W c
        // The piece's own carrier (0 where the tables name none: the
        // batches' tables, keyed by the double differences, leave their
        // prescreen to the epoch's own test).
        double wavelength_m = 0.0;
    };
    struct Jumps {
        std::vector<PhaseChange> changes;  // empty: the epoch before tells nothing
        std::size_t unread = 0;            // carried phases it left no residual for
        lin::Mat3 move_covariance{};
        double factor = 1.0;  // the changes' variance over the stated noise
        std::vector<Jump> hypotheses;
        // The one that moved its phase by a slip's worth beyond the critical
        // value the furthest, if any did.
        const Jump* worst = nullptr;
        double statistic(const Jump& j) const { return std::fabs(j.u) / std::sqrt(j.variance * factor); }
        static double size(const Jump& j) { return j.u / j.variance; }
        // Whether the hypothesis takes in that change.
        static bool picks(const Jump& j, const PhaseChange& c) {
            return j.reference ? c.row->reference_satellite_id == j.row->reference_satellite_id : c.row == j.row;
        }
    };
    void read_jumps(Jumps& out);
    void read_jumps_at_start();
    bool rest_checked_by_changes() const;
    void name_jumped_phase(screen::Screening& screening);
    bool carried_unchecked(bool restart_all);
    bool codes_see_slips() const;
    bool carries_a_piece() const;

    FilterState& state_;
    const model::Epoch& epoch_;
    const rows::RowContext& context_;
    const IterateSettings& settings_;
    const std::map<AmbiguityId, double>& wavelengths_m_;
    const std::map<AmbiguityId, double>& offsets_m_;
    double phase_ratio_;
    double process_noise_m2_;
    std::span<const std::string> unobserved_;
    EpochUpdate& out_;
    RtkFilterScratch& s_;
    bool& unexplained_;
    bool& holds_disagree_;
    const std::size_t rounds_;
    screen::Yardstick yardstick_;
    bool restarted_ = false;
    // The phases set aside only as the companions of another's error (the
    // data said one of them is false, not which), the reference's excepted:
    // a low satellite's half cycle the baseline took up in part shows on
    // the reference's phase as a part of a cycle, and the reference named
    // with a companion may stand for that half cycle and the other phase's
    // share of it both.
    std::size_t phase_companions_ = 0;
    bool phases_unexplained_ = false;
    bool nothing_named_ = false;  // ... by the screening that said so
    bool from_holds_ = false;     // the last screen's redundancies are the held solution's
    // Held phases the last held screen could not have caught slipping.
    std::vector<std::string> held_blind_;
    // A slip named against held integers that is neither whole nor half
    // took up part of another phase's error: with the baseline free, a low
    // satellite's half cycle shows mostly on the reference's phase, and the
    // reference is named slipped by a third of a cycle. The half cycle then
    // fits the phases left within their noise, so the held phases that
    // could hide one and still stand a slip's size off start anew.
    bool fractional_slip_ = false;
    // The phases the last epoch set aside as outliers.
    std::vector<std::string> last_outliers_;
    // The phases a half cycle of their own would explain as well as the
    // outliers named against the held integers, and the phases whose half
    // cycle the last held screen could not see.
    std::vector<std::string> held_half_rivals_;
    std::vector<std::string> held_half_unseen_;
    // The held screen could not explain the epoch (... nor its phases,
    // the codes passing).
    bool held_unexplained_ = false;
    bool held_phases_unexplained_ = false;
    // ... while no observation failed alone against them, and half a cycle
    // on a reference would have; the phases that could still hide one, and
    // whether they start anew in place of every phase.
    bool held_vouched_ = false;
    std::vector<std::string> held_hiding_;
    bool restart_hiding_ = false;
    // The one phase the held screen found slipped, all else in agreement,
    // but left too few phases to vouch for: the float must name it alone.
    std::string held_alone_;
    // ... and the phases it could not tell that one from.
    std::vector<std::string> held_alone_group_;
    // ... which the float, naming nothing, would have seen slip half a
    // cycle; and the phases whose half cycle it could not have seen.
    bool float_vouched_ = false;
    std::vector<std::string> float_unseen_;
    // No carried phase nor reference jumped by a slip's worth since the
    // epoch before, every carried phase read for it; and the phases
    // (references apart) and the references on which the changes would have
    // shown half a cycle.
    bool nothing_jumped_ = false;
    // Every phase the rounds named stood within half a cycle of its piece.
    bool named_within_half_ = true;
    std::vector<std::string> jump_seen_;
    std::vector<std::string> jump_seen_references_;
};

// A phase error of the epoch alone, named against held integers, may be
// the share another phase's half cycle left on it: a low satellite's half
// cycle (its size alone half a cycle) shows as a few centimetres on the
// reference's phase, and once that is set aside the baseline, free to
// move, takes up the rest. A held phase both explain and the rest cannot
// see half a cycle on is not vouched for by this epoch.
void EpochRounds::held_half_hidden(std::vector<std::string>& out) const {
    if (held_half_rivals_.empty() || !from_holds_) return;
    for (const auto& m : current().nonref) {
        if (m.phase_excluded || !state_.fixed_m.contains(m.sd_ambiguity_id.text)) continue;
        if (listed(held_half_rivals_, m.sat) && listed(held_half_unseen_, m.sat)) out.push_back(m.sat);
    }
}

// Whether the screen names a phase an outlier that the last epoch set
// aside as one too.
bool EpochRounds::outlier_again(std::span<const screen::Suspect> found) const {
    return std::any_of(found.begin(), found.end(), [&](const screen::Suspect& s) {
        return s.phase && !s.slip && set_aside_before(s.satellite);
    });
}

// Held integers place the baseline by the phases, which repeat none of
// the codes' errors: only a float the codes placed does. Against them the
// codes narrow their yardstick from the first epochs on, so that a code
// 20 m off on a low satellite whose stated sigma is metres is named under a
// right fix (the Nagoya pair at its twelfth second).
screen::Yardstick EpochRounds::held_yardstick() const {
    screen::Yardstick held = yardstick_;
    held.codes_unchecked = false;
    held.least_phase_redundancy_left = held.least_phase_redundancy_left_alone = kHeldRedundancyLeft;
    held.whole_slips = true;
    return held;
}

// Whether the epoch, with the phase of `suspect` less `size_m`, passes
// naming nothing: against `holds`, or against the float alone where there
// are none. Leaves the scratch's float that of the changed epoch.
bool EpochRounds::pass_without(std::span<const Hold> holds, const screen::Suspect& suspect, double size_m) {
    model::Epoch trial = current();
    auto& list = suspect.is_reference ? trial.references : trial.nonref;
    const auto found = std::find_if(list.begin(), list.end(),
                                    [&](const model::SatMeas& m) { return m.sat == suspect.satellite; });
    if (found == list.end() || found->phase_excluded) return false;
    found->rover_phase_m -= size_m;
    auto iterated = iterate_epoch_into(context_, state_, trial, {}, settings_, s_.iterate);
    if (!iterated || !*iterated) return false;
    const std::size_t n = 3 + state_.sd_ambiguity_ids.size();
    if (!lin::invert_flat_first_tie_into(s_.iterate.normal, n, s_.float_covariance, s_.linear)) return false;
    if (holds.empty()) {
        const auto alone = screen::suspects(rows(), s_.iterate.x_rows, s_.iterate.x, s_.float_covariance, yardstick_,
                                            wavelengths_m_, s_.screen);
        return !alone.unexplained && alone.suspects.empty();
    }
    if (!held_view(holds, state_.sd_ambiguity_ids, s_.iterate.x, s_.float_covariance, settings_.hold_weight, s_)) {
        return false;
    }
    const auto held = screen::suspects(rows(), s_.iterate.x_rows, s_.held_x, s_.held_covariance, held_yardstick(),
                                       wavelengths_m_, s_.screen);
    return !held.unexplained && held.suspects.empty();
}

// Whether a view of the epoch other than the one that named the group
// confirms the member the sizes single out: with its phase less the whole
// cycle (or, off a reference, the whole or half cycle) its size is near, the
// epoch passes, and with any other member's phase less a whole or half
// cycle about its own size (a slip is one or the other) it does not. A
// group the float named is confirmed by the held integers: the sizes alone
// are the float's, and on a long baseline the atmosphere moves them;
// without held integers nothing confirms them, and the group starts anew
// (a whole slip on G22 at epoch 46 of the 51 km pair's 04:48 window, named
// with G16, 1.02 and -1.13 cycles, before anything was held, went on alone
// by its size and the arc fixed 13 epochs 0.20-0.25 m off 200 epochs
// later). A group the held integers named is confirmed by the float alone:
// the sizes are then the holds' own, and the holds cannot vouch for what
// they named. The float never took the integers in, so a wrong one does
// not bend it, and its pieces took up the atmosphere that right integers
// leave in a long baseline's phases, which moves the held sizes; it must
// tell the member from the rest by itself, and where it cannot, the group
// starts anew. Its sizes may stand apart from the holds', so each other
// member is tried a half cycle further either way. The float the epoch
// stood at comes back after.
bool EpochRounds::confirm_sized(const screen::Screening& screening, bool named_by_holds) {
    if (!screening.sized) return false;
    std::vector<Hold> held;
    if (!named_by_holds) {
        auto holds = held_from_state_into(state_, s_.holds);
        if (!holds || holds->empty()) return false;
        held.assign(holds->begin(), holds->end());
    }
    const auto& chosen = screening.suspects[*screening.sized];
    const auto jump = jump_cycles(current(), chosen, wavelengths_m_);
    if (!jump || !(std::fabs(jump->cycles) > 0.0)) return false;
    const double step = chosen.is_reference ? 1.0 : 0.5;
    const double cycle_m = chosen.size_m / jump->cycles;
    const double saved[2] = {s_.screen.code_redundancy, s_.screen.phase_redundancy};
    const double taken = step * std::round(jump->cycles / step);
    bool confirmed = pass_without(held, chosen, taken * cycle_m);
    const double wider = named_by_holds ? 1.0 : 0.0;
    if (named_by_holds) {
        // The float must see the size it confirms: were a step more or less
        // (or no slip at all) to pass as well, it cannot tell the cycle the
        // piece goes on by (51 km out, G16 named at 0.69 of a cycle passed
        // it at a half).
        for (const double beside : {taken - step, taken + step}) {
            if (!confirmed) break;
            if (pass_without(held, chosen, beside * cycle_m)) confirmed = false;
        }
        // A member named an outlier is an error of this epoch alone, of any
        // size: where the float passes with it taken out at its own, that
        // member explains the epoch as well.
        for (const auto& other : screening.suspects) {
            if (!confirmed) break;
            if (&other != &chosen && !other.slip && pass_without(held, other, other.size_m)) confirmed = false;
        }
    }
    // Any other member, at the whole or half cycles about its own size.
    for (const auto& other : screening.suspects) {
        if (!confirmed) break;
        if (&other == &chosen) continue;
        const auto own = jump_cycles(current(), other, wavelengths_m_);
        if (!own || !(std::fabs(own->cycles) > 0.0)) {
            confirmed = false;
            break;
        }
        for (double end = std::floor(2.0 * own->cycles) - wider; end <= std::ceil(2.0 * own->cycles) + wider;
             end += 1.0) {
            if (!confirmed) break;
            if (end == 0.0) continue;
            if (pass_without(held, other, 0.5 * end * other.size_m / own->cycles)) confirmed = false;
        }
    }
    s_.screen.code_redundancy = saved[0];
    s_.screen.phase_redundancy = saved[1];
    const std::size_t n = 3 + state_.sd_ambiguity_ids.size();
    auto restored = iterate_epoch_into(context_, state_, current(), {}, settings_, s_.iterate);
    if (!restored || !*restored || !lin::invert_flat_first_tie_into(s_.iterate.normal, n, s_.float_covariance, s_.linear)) {
        return false;
    }
    return confirmed;
}

// The group's one member the sizes single out, where the other view
// confirms it, as the screening's one suspect, with its size; true when
// taken.
bool EpochRounds::take_sized(screen::Screening& screening, bool named_by_holds) {
    if (screening.unexplained || !screening.sized || !confirm_sized(screening, named_by_holds)) return false;
    screen::Suspect alone = std::move(screening.suspects[*screening.sized]);
    alone.determined = true;
    alone.slip = true;
    screening.suspects.assign(1, std::move(alone));
    screening.adapted = std::move(screening.sized_adapted);
    screening.phase_errors = 1;
    return true;
}

// The epoch screened against the held integers, when there are any the
// data do not reject; true when that screening is the epoch's.
bool EpochRounds::screen_against_holds(screen::Screening& screening) {
    held_vouched_ = false;
    held_hiding_.clear();
    auto holds = held_from_state_into(state_, s_.holds);
    if (holds_disagree_ || !holds || holds->empty() ||
        !held_view(*holds, state_.sd_ambiguity_ids, s_.iterate.x, s_.float_covariance, settings_.hold_weight, s_)) {
        return false;
    }
    screening = screen::suspects(rows(), s_.iterate.x_rows, s_.held_x, s_.held_covariance, held_yardstick(),
                                 wavelengths_m_, s_.screen);
    if (!screening.unexplained && !screening.suspects.empty()) {
        from_holds_ = true;
        return true;
    }
    held_blind_ = std::move(fractional_slip_ ? screening.half_blind : screening.blind);
    held_half_unseen_ = std::move(screening.half_unseen);
    // What passes against the held integers passes against the float,
    // which knows the same ambiguities less well.
    if (!screening.unexplained) {
        from_holds_ = true;
        return true;
    }
    // Phases no few slips reconcile with the held integers, by a slip's
    // size: either more slipped than the data can name, or the integers
    // were wrong. Neither leaves them fit to hold.
    holds_disagree_ = screening.phases_unexplained && !screening.suspects.empty() &&
                      screening.suspects.front().phase && screening.suspects.front().slip;
    // One phase whose slip alone leaves every other observation in
    // agreement with them, only too few phases left to vouch for the rest
    // by themselves, is neither when the float names that phase slipped on
    // its own: it then starts anew alone (a static rover 50 km out, its
    // held phases two to spare, lost every piece each time the delay of
    // one satellite stepped by half a cycle). A float that names nothing
    // took the slip up, and the holds disagree with it as before (half a
    // cycle held on, fixed 0.13 m off).
    held_alone_.clear();
    held_alone_group_.clear();
    if (holds_disagree_ && screening.wants_redundancy) {
        held_alone_ = screening.suspects.front().satellite;
        for (const auto& suspect : screening.suspects) {
            if (suspect.phase) held_alone_group_.push_back(suspect.satellite);
        }
        holds_disagree_ = false;
    }
    held_unexplained_ = true;
    held_phases_unexplained_ = screening.phases_unexplained;
    held_hiding_ = std::move(screening.hiding);
    held_vouched_ = screening.suspects.empty() && screening.none_alone && !screening.reference_hiding;
    return false;
}

// The epoch's suspects as it now stands; false when its float has no
// covariance.
bool EpochRounds::screen_once(screen::Screening& screening) {
    const std::size_t n = 3 + state_.sd_ambiguity_ids.size();
    if (!lin::invert_flat_first_tie_into(s_.iterate.normal, n, s_.float_covariance, s_.linear)) return false;
    // The pieces the rounds add grow the prior the epoch is solved from.
    if (state_.information.size() == n * n) {
        yardstick_.prior_baseline_rows = std::span<const double>(state_.information).first(3 * n);
    }
    if (screen_against_holds(screening)) {
        // Of a group the held integers named, the one member the sizes
        // single out and the float confirms continues alone with its size
        // (half a cycle on G22 of the UPC pair, named with G16 beside it,
        // 0.49 and -0.81 cycles, started both pieces anew and the rover was
        // float for 8 epochs).
        if (from_holds_) (void)take_sized(screening, true);
        name_jumped_phase(screening);
        return true;
    }
    from_holds_ = false;
    screening = screen::suspects(rows(), s_.iterate.x_rows, s_.iterate.x, s_.float_covariance, yardstick_,
                                 wavelengths_m_, s_.screen);
    // The group's one member the sizes single out and the held integers
    // confirm continues alone with its size; the rest keep their pieces
    // (a cycle on the moving car's reference G23, named with G11 beside it,
    // 1.03 and 1.25 cycles, started every piece anew and left the car float
    // for 66 epochs).
    const bool sized_alone = take_sized(screening, false);
    if (!held_alone_.empty()) {
        // The held screen's one phase, or one it could not tell from that
        // phase which the held integers confirm by its size.
        const auto& group = held_alone_group_;
        const bool named_alone =
            !screening.unexplained && screening.suspects.size() == 1 && screening.suspects.front().phase &&
            screening.suspects.front().slip &&
            (screening.suspects.front().satellite == held_alone_ ||
             (sized_alone &&
              std::find(group.begin(), group.end(), screening.suspects.front().satellite) != group.end()));
        if (!named_alone) holds_disagree_ = true;
        // A float that names nothing where it could have seen half a cycle
        // on that phase, and on the reference, took no slip up: what the
        // holds cannot place is theirs, the atmosphere of a long baseline
        // that right integers leave in the phases, or a wrong integer. The
        // holds go, and only the phases whose half cycle the float could
        // not see start anew (with five or six satellites 50 km apart, the
        // phases drifting a centimetre or two off right holds restarted
        // every piece, and the float, 0.6-1.1 m off from the codes, took
        // 126-437 epochs to fix again).
        float_vouched_ = !named_alone && !screening.unexplained && screening.suspects.empty() &&
                         !screening.reference_half_unseen &&
                         std::find(screening.half_unseen.begin(), screening.half_unseen.end(), held_alone_) ==
                             screening.half_unseen.end();
        if (float_vouched_) float_unseen_ = screening.half_unseen;
        held_alone_.clear();
    }
    name_jumped_phase(screening);
    return true;
}

// Whether the round's suspects stand for a restart of every phase instead.
bool EpochRounds::restarts_instead(const screen::Screening& screening) const {
    const auto& found = screening.suspects;
    if (screening.phases_unexplained && found.front().phase && found.front().slip && !restarted_) return true;
    // Codes named against the held integers right after the epoch's phases
    // were found slipping disagree with the baseline that the slips'
    // explanation moved: a baseline free to move lets several slips pass
    // for one, and the codes that say so look like outliers. Phases and
    // codes then place the baseline apart, and every phase starts anew.
    return !restarted_ && from_holds_ && !out_.phase_slips.empty() &&
           std::none_of(found.begin(), found.end(), [](const screen::Suspect& s) { return s.phase; });
}

// The round's suspects out of `next`, and the float solved without them;
// false when nothing left or the float does not solve.
bool EpochRounds::set_aside_named(model::Epoch& next, std::vector<screen::Suspect>& found,
                                  const screen::Screening& screening) {
    // A code that misplaced its satellite first: its phase is then no slip.
    std::stable_sort(found.begin(), found.end(),
                     [](const screen::Suspect& a, const screen::Suspect& b) { return !a.phase && b.phase; });
    bool solved = false;
    for (const auto& suspect : found) {
        const std::span<const double> at = screening.adapted.size() == s_.iterate.x.size()
                                               ? std::span<const double>(screening.adapted)
                                               : std::span<const double>(s_.iterate.x);
        if (set_aside(next, state_, suspect, found, rows(), at, wavelengths_m_, offsets_m_, out_)) {
            reseed_without_code(state_, next, suspect, unobserved_);
            solved = true;
        }
    }
    if (solved) {
        auto iterated = iterate_epoch_into(context_, state_, next, {}, settings_, s_.iterate);
        solved = iterated && *iterated;
    }
    // A first epoch's prior is set aside for the solution its data give;
    // when that solution was the suspects' (a reference's code hundreds of
    // metres off drags the baseline as far), the prior left there would
    // drag the rest just as far, and every code would seem to fail in turn.
    // It is set aside again for the solution without them.
    const std::size_t n = 3 + state_.sd_ambiguity_ids.size();
    if (solved && state_.epoch_count == 0 && state_.information.size() == n * n &&
        prior_rejected(state_.information, n, state_.baseline_m, s_.iterate.x)) {
        state_.baseline_m = {s_.iterate.x[0], s_.iterate.x[1], s_.iterate.x[2]};
        auto iterated = iterate_epoch_into(context_, state_, next, {}, settings_, s_.iterate);
        solved = iterated && *iterated;
    }
    return solved;
}

// The state and the record as they were before a round whose float did not
// solve, and that float solved again.
std::optional<UpdateError> EpochRounds::restore(FilterState&& before, const EpochUpdate& recorded) {
    state_ = std::move(before);
    out_ = recorded;
    auto restored = iterate_epoch_into(context_, state_, current(), {}, settings_, s_.iterate);
    if (!restored) return std::move(restored.error());
    if (!*restored) return UpdateError{ue::SingularGeometry{}};
    return std::nullopt;
}

// One round: what the screening named leaves the epoch, or the screen
// stops.
std::expected<EpochRounds::Next, UpdateError> EpochRounds::take_round(screen::Screening& screening) {
    unexplained_ = screening.unexplained;
    phases_unexplained_ = screening.unexplained && screening.phases_unexplained;
    auto& found = screening.suspects;
    nothing_named_ = found.empty();
    if (found.empty()) {
        s_.float_covariance_current = true;
        s_.float_redundancy_current = !from_holds_;
        return Next::Stop;
    }
    model::Epoch next = current();
    for (const auto& suspect : found) {
        if (!suspect.phase) continue;
        const auto jump = jump_cycles(next, suspect, wavelengths_m_);
        if (!jump || !(std::fabs(jump->cycles) < 0.5)) named_within_half_ = false;
    }
    if (from_holds_ && std::any_of(found.begin(), found.end(),
                                   [](const screen::Suspect& s) { return s.phase && !s.slip; })) {
        held_half_rivals_.insert(held_half_rivals_.end(), screening.half_sized.begin(), screening.half_sized.end());
    }
    fractional_slip_ = fractional_slip_ ||
                       (from_holds_ && std::any_of(found.begin(), found.end(), [&](const screen::Suspect& named) {
                            return named.phase && named.slip && named.determined &&
                                   fractional_jump(next, named, wavelengths_m_);
                        }));
    // Held integers the epoch's phases disagree with beyond what a few
    // observations explain, where the float (its ambiguities known to
    // millimetres but free) names a slip of a size neither whole nor half:
    // several phases slipped, and the baseline, free to move, took up all
    // but what the named one shows (three slips among six satellites were
    // named one slip of 7.8 cycles and held 1.1 m off for 216 epochs). The
    // held integers then vouch for nothing.
    const bool unwhole_slip = process_noise_m2_ > 0.0 && held_unexplained_ &&
                              std::any_of(found.begin(), found.end(), [&](const screen::Suspect& s) {
                                  return s.phase && s.slip && s.determined &&
                                         fractional_jump(next, s, wavelengths_m_, 0.0);
                              });
    // Nor do they where the float names a phase an outlier that it set aside
    // at the epoch before too. An outlier is an error of its epoch; a phase
    // off the held integers two epochs running is off them, the baseline
    // having taken up the rest of several slips (three among six
    // satellites held 1.6 m off for 98 epochs, one phase set aside at each).
    const bool outlier_held_off = held_phases_unexplained_ && outlier_again(found);
    // Both when the phases the float keeps leave the held solution less
    // than the redundancy a named phase must leave it: with more, the
    // baseline cannot take up the other slips unseen.
    const auto named = static_cast<std::size_t>(
        std::count_if(found.begin(), found.end(), [](const screen::Suspect& s) { return s.phase; }));
    const std::size_t phases = next.nonref.size();
    const bool few_left = phases < named + 3 || static_cast<double>(phases - named - 3) < kHeldRedundancyLeft;
    if (!from_holds_ && !holds_disagree_ && !state_.fixed_cycles.empty() && few_left &&
        (unwhole_slip || outlier_held_off)) {
        holds_disagree_ = true;
    }
    const bool restarting = restarts_instead(screening);
    if (restarting) {
        found = every_phase(next);
        restarted_ = true;
    }
    // Kept until the float solves without the suspects: an epoch that
    // cannot is left as it was.
    FilterState before = state_;
    const EpochUpdate recorded = out_;
    if (set_aside_named(next, found, screening)) {
        edited = std::move(next);
        for (const auto& suspect : found) {
            if (suspect.phase && !suspect.slip) state_.phase_outliers.push_back(suspect.satellite);
        }
        const auto phases = static_cast<std::size_t>(
            std::count_if(found.begin(), found.end(), [](const screen::Suspect& s) { return s.phase; }));
        const bool with_reference =
            std::any_of(found.begin(), found.end(), [](const screen::Suspect& s) { return s.phase && s.is_reference; });
        if (!restarting && !with_reference && phases > screening.phase_errors) {
            phase_companions_ += phases - screening.phase_errors;
        }
        return Next::Round;
    }
    if (auto e = restore(std::move(before), recorded)) return std::unexpected(std::move(*e));
    // The screen is spent: what it named stays in, and the epoch answers
    // its float unfixed.
    unexplained_ = true;
    return Next::Stop;
}

// The rounds ran out with observations still leaving: whether the rest now
// agrees is the last solve's to say.
void EpochRounds::last_word() {
    screen::Screening screening;
    if (!screen_once(screening)) return;
    unexplained_ = screening.unexplained || !screening.suspects.empty();
    nothing_named_ = screening.suspects.empty();
    phases_unexplained_ = unexplained_ && (screening.phases_unexplained ||
                                           (!screening.suspects.empty() && screening.suspects.front().phase));
    s_.float_covariance_current = true;
    s_.float_redundancy_current = !from_holds_;
}

// The screen, round by round. An error taken out alone for its size is no
// round of its own: each removes one observation the data condemn
// outright. They are bounded all the same, as each may leave the next a
// misjudged seed.
std::optional<UpdateError> EpochRounds::run_rounds() {
    std::size_t round = 0;
    std::size_t gross = 0;
    read_jumps_at_start();
    for (; round < rounds_; ++round) {
        screen::Screening screening;
        if (!screen_once(screening)) break;
        if (screening.gross && gross < 2 * screen::kMostAtOnce) {
            ++gross;
            --round;
        }
        const auto next = take_round(screening);
        if (!next) return next.error();
        if (*next == Next::Stop) break;
    }
    if (round == rounds_) last_word();
    return std::nullopt;
}

// The phase redundancy of the float as the last screen left it.
double EpochRounds::float_phase_redundancy() {
    return s_.float_redundancy_current ? s_.screen.phase_redundancy
                                       : fv::dd_redundancies(rows(), s_.float_covariance, s_.redundancy).phase;
}

// The phases the screen took out as slips or outliers of their own. A
// phase set aside with its displaced code is none of them: its code was
// found false, and the phase follows it for this epoch alone, as it would
// were the satellite not observed at all.
std::size_t EpochRounds::phases_named() const {
    const auto displaced = [&](const std::string& sat) {
        for (const auto* list : {&current().references, &current().nonref}) {
            for (const auto& m : *list) {
                if (m.sat == sat) return m.code_displaced;
            }
        }
        return false;
    };
    const auto with_codes = std::count_if(out_.phase_outliers.begin(), out_.phase_outliers.end(), displaced);
    return out_.phase_slips.size() + out_.phase_outliers.size() - static_cast<std::size_t>(with_codes);
}

// Companions count as one error only while the held phases they leave
// still place the baseline by themselves: where the held phases that could
// have slipped unseen beside a slip start anew too, and fewer held double
// differences are left than the baseline has coordinates, the new pieces
// are fixed beside a baseline only the codes place (0.6 of a cycle on G28
// of the GSI hour, a half cycle once it stepped back, was fixed 0.1 m off
// for 6 epochs).
bool EpochRounds::companions_vouched() const {
    const bool company = !out_.phase_slips.empty() && !held_blind_.empty();
    const auto held = std::count_if(current().nonref.begin(), current().nonref.end(), [&](const model::SatMeas& m) {
        return !m.phase_excluded && state_.fixed_m.contains(m.sd_ambiguity_id.text) &&
               !(company && std::find(held_blind_.begin(), held_blind_.end(), m.sat) != held_blind_.end());
    });
    return held >= 3;
}

// Phases taken out may leave the rest nothing to check each other by (a
// baseline free to move fits any three): a slip among them would pass
// unseen and bend the float.
bool EpochRounds::rest_unchecked(bool taken_out) {
    if (!taken_out || !s_.float_covariance_current) return false;
    const double left = float_phase_redundancy();
    // Phases taken out one round at a time are a set all the same: two or
    // more must leave the rest what a set removed at once leaves. A phase
    // that went only as the companion of another's error is no second
    // error: counted as one, a step of a quarter of a cycle in the delay on
    // one satellite of the 50 km pair, named with the satellite it could not
    // be told from, started every held piece anew and the fix was lost for
    // the rest of the session.
    const bool several = phases_named() > (companions_vouched() ? phase_companions_ : 0) + 1;
    if (left >= (several ? yardstick_.least_phase_redundancy_left : kLeastPhaseCheck)) return false;
    // The epoch's own test reads its phases against their misfit, which on a
    // long baseline holds the atmosphere the float's ambiguities took up,
    // growing epoch by epoch; the changes since the epoch before hold none
    // of it. Where they show no jump and would have shown half a cycle on
    // each phase and reference left, nothing slipped among them (with six
    // satellites 50 km apart, a reference and a low satellite drifting 3-8
    // cm off their pieces were named together, every piece started anew, and
    // the float stood 0.9-1.2 m off).
    return !rest_checked_by_changes();
}

// Whether the changes since the epoch before vouch for every phase and
// reference the screen did not name: nothing jumped, and half a cycle on
// any of them would have stood beyond the critical value. Only while what
// was named stood within half a cycle of its piece: a phase further off
// bent the float by more than a delay drifts (a piece started from its
// code, two cycles off, named with three phases beside it, and the rest
// kept, fixed four integers 0.2-0.34 m off).
bool EpochRounds::rest_checked_by_changes() const {
    if (!nothing_jumped_ || !named_within_half_) return false;
    const auto named = [&](const std::string& sat) {
        return std::any_of(out_.phase_slips.begin(), out_.phase_slips.end(),
                           [&](const PhaseSlip& slip) { return slip.satellite == sat; }) ||
               std::find(out_.phase_outliers.begin(), out_.phase_outliers.end(), sat) != out_.phase_outliers.end();
    };
    for (const auto& m : current().nonref) {
        if (m.phase_excluded || named(m.sat)) continue;
        if (first_seen(m.sd_ambiguity_id.text)) continue;
        if (!listed(jump_seen_, m.sat)) return false;
    }
    for (const auto& m : current().references) {
        if (m.phase_excluded || named(m.sat)) continue;
        if (!listed(jump_seen_references_, m.sat)) return false;
    }
    return true;
}

// Phases the screen could not reconcile with the arc after all its rounds
// hold slips it could not name: carried into the float they would bend it
// metres away, and every piece after would be fixed around the bend.
bool EpochRounds::phases_unreconciled() {
    bool restart_all = !restarted_ && phases_unexplained_;
    // Nothing named and phases the model the user stated accepts: an epoch
    // noisier than the arc's phases were so far, which no slip explains
    // (one bent by a slip the float took up fits neither), and which would
    // otherwise throw away every ambiguity the arc had learned.
    // Nor where held integers placed the baseline by their phases and no
    // observation failed alone against them: a slip of half a cycle or more
    // would have shown on its own phase, wherever the rest can see one that
    // size. The phases then misfit as a whole, as the atmosphere of a long
    // baseline leaves them where the float's ambiguities took it up over
    // the arc. Only the phases that could hide half a cycle start anew
    // (every one when a reference could), and the epoch stays unfixed (the
    // GARR day's right fix lost every piece at 14:35:30 for a phase
    // chi-square 6.8 times the arc's with nothing named, G05 just risen and
    // the low G23 the phases that could hide half a cycle, and its float
    // was 0.2-0.35 m off for the 200 epochs after).
    if (restart_all && nothing_named_ && !state_.float_off_integers && s_.float_covariance_current) {
        if (held_unexplained_ && held_vouched_) {
            restart_all = false;
            restart_hiding_ = !held_hiding_.empty();
        } else {
            const double left = float_phase_redundancy();
            restart_all =
                phases_beyond_stated(rows(), s_.iterate.x_rows, s_.iterate.x, left, phase_ratio_, s_.residuals);
            if (restart_all && misfit_carried_over()) restart_all = false;
        }
    }
    // Held integers the phases disagreed with beyond a few slips: where the
    // baseline is free to move, the float took up whatever the screen could
    // not name after them (five slips at once, one named, bent it 1.3 m),
    // and every piece starts anew too. A static float cannot hide them; nor
    // does a float that vouched for the one phase the holds singled out.
    if (!restarted_ && holds_disagree_ && process_noise_m2_ > 0.0 && !restart_all) {
        if (float_vouched_) {
            restart_hiding_ = restart_hiding_ || !float_unseen_.empty();
            held_hiding_.insert(held_hiding_.end(), float_unseen_.begin(), float_unseen_.end());
        } else {
            restart_all = true;
        }
    }
    return restart_all;
}

namespace {

std::string difference_key(const rows::DdRowScratch& row) {
    std::string key(row.ambiguity_id.str());
    key += ' ';
    key += row.reference_satellite_id;
    return key;
}

}  // namespace

// Whether the phases' misfit was already there at the epoch before, every
// carried phase within a slip's least size of its residual there. A baseline
// held still takes up no part of a jump, so several phases that jumped at
// once each show their whole jump against the epoch before; a misfit that
// grew a little every epoch is the atmosphere between receivers far apart
// drifting from what the carried pieces averaged (a static pair 51 km apart
// restarted every phase every fifteen epochs, each time the drift added up
// to a failed test, and each restart cut every track short). A baseline free
// to move takes up a share of any jump, which these residuals do not show.
bool EpochRounds::misfit_carried_over() {
    if (process_noise_m2_ != 0.0 || state_.last_phase_residuals_m.empty() ||
        state_.last_phase_residuals_for != state_.epoch_count) {
        return false;
    }
    const auto all = rows();
    (void)fv::dd_chi_squares(all, s_.iterate.x_rows, s_.iterate.x, s_.residuals);
    const auto& residuals = s_.residuals.residuals;
    std::size_t compared = 0;
    for (std::size_t i = 0; i < all.size(); ++i) {
        const auto& row = all[i];
        if (!row.phase || row.excluded) continue;
        if (first_seen(row.sd_ambiguity_id.str())) continue;
        const double* last = last_phase_residual(row);
        const double* wavelength = phase_wavelength(row);
        if (last == nullptr || wavelength == nullptr) return false;
        if (!(std::fabs(residuals[i] - *last) < screen::kLeastSlipCycles * std::fabs(*wavelength))) return false;
        ++compared;
    }
    return compared > 0;
}

// A phase row's wavelength: its piece's, or, in a batch's tables, which are
// keyed by the double differences, its difference's.
const double* EpochRounds::phase_wavelength(const rows::DdRowScratch& row) const {
    const double* wavelength = piece_scale(wavelengths_m_, row.sd_ambiguity_id.str(), row.satellite_id);
    return wavelength ? wavelength : piece_scale(wavelengths_m_, row.ambiguity_id.str(), row.satellite_id);
}

// The residual the epoch before left on the row's double difference, where
// the row continues a piece that epoch observed.
const double* EpochRounds::last_phase_residual(const rows::DdRowScratch& row) const {
    if (state_.last_phase_residuals_for != state_.epoch_count) return nullptr;
    if (first_seen(row.sd_ambiguity_id.str())) return nullptr;
    const auto last = state_.last_phase_residuals_m.find(difference_key(row));
    return last == state_.last_phase_residuals_m.end() ? nullptr : &last->second;
}

// The change of each carried phase's residual at the epoch before's state
// (its ambiguities as they were) since that epoch, with what the baseline's
// move, fitted to all of them, takes up. Empty where the epoch before left
// no residuals or too few phases change to tell one from the rest: three
// the move takes up, two more.
std::vector<EpochRounds::PhaseChange> EpochRounds::phase_changes(lin::Mat3* move_covariance, std::size_t* unread) {
    std::vector<PhaseChange> changes;
    if (state_.last_phase_residuals_for != state_.epoch_count || state_.last_phase_residuals_m.empty()) return changes;
    const auto all = rows();
    const auto& x0 = s_.iterate.x0;
    if (all.empty() || x0.size() != all.front().design.size()) return changes;
    (void)fv::dd_chi_squares(all, s_.iterate.x_rows, x0, s_.residuals);
    const auto& residuals = s_.residuals.residuals;
    for (std::size_t i = 0; i < all.size(); ++i) {
        const auto& row = all[i];
        if (!row.phase || row.excluded || row.design.size() < 3) continue;
        const double* last = last_phase_residual(row);
        if (last == nullptr) {
            if (unread && !first_seen(row.sd_ambiguity_id.str())) ++*unread;
            continue;
        }
        // Both epochs' noise, at the stated phase sigma.
        const double variance = 2.0 * (row.variance_m2 + row.reference_variance_m2) / std::max(phase_ratio_, 1.0);
        const double change = residuals[i] - *last;
        if (!(variance > 0.0) || !std::isfinite(change)) return {};
        changes.push_back({&row, change, variance, 0.0, 0.0});
    }
    if (changes.size() < 5) return {};
    lin::Mat3 normal{};
    std::array<double, 3> rhs{};
    for (const auto& c : changes) {
        const auto& a = c.row->design;
        for (std::size_t i = 0; i < 3; ++i) {
            rhs[i] += a[i] * c.change_m / c.variance_m2;
            for (std::size_t j = 0; j < 3; ++j) normal[i][j] += a[i] * a[j] / c.variance_m2;
        }
    }
    const auto inverse = lin::invert_3x3_adjugate(normal);
    if (!inverse) return {};
    std::array<double, 3> move{};
    for (std::size_t i = 0; i < 3; ++i) {
        for (std::size_t j = 0; j < 3; ++j) move[i] += (*inverse)[i][j] * rhs[j];
    }
    for (auto& c : changes) {
        const auto& a = c.row->design;
        double fitted = 0.0, leverage = 0.0;
        for (std::size_t i = 0; i < 3; ++i) {
            fitted += a[i] * move[i];
            for (std::size_t j = 0; j < 3; ++j) leverage += a[i] * (*inverse)[i][j] * a[j];
        }
        c.left_m = c.change_m - fitted;
        c.leverage = leverage / c.variance_m2;
        if (!std::isfinite(c.left_m) || !(c.leverage >= 0.0)) return {};
    }
    if (move_covariance) *move_covariance = *inverse;
    return changes;
}

// The variance of the phases' changes from epoch to epoch against the
// stated noise, over the arc so far, with one pseudo-observation at the
// stated noise as the variance components start.
double EpochRounds::phase_change_factor() const {
    using VC = fv::VarianceComponents;
    const double f = (state_.phase_change_chi_square + VC::kPriorRedundancy) /
                     (state_.phase_change_redundancy + VC::kPriorRedundancy);
    return std::isfinite(f) ? std::max(f, VC::kLeastFactor) : 1.0;
}

// How the epoch's carried phases moved since the epoch before, each a
// hypothesis of a jump. The epoch's own test reads each phase against the
// arc's phase variance, and on a long baseline the atmosphere the float's
// ambiguities took up inflates it: half a cycle on a low satellite 51 km out stood 3.3 of those
// sigmas out, passed, and was held on for an hour until the fix lay
// 0.2-0.5 m off. The atmosphere does not move a phase by a quarter of a
// cycle between two epochs, nor does multipath, and the changes' own
// variance over the arc holds none of the atmosphere: read against it, the
// same jump stood far out. Every carried phase is a hypothesis, and every
// reference (its jump is in each double difference it is the reference
// of), since a jump smears into the others through the baseline's move;
// the worst is the one that changed by a quarter of a cycle or more beyond
// the test's critical value.
void EpochRounds::read_jumps(Jumps& out) {
    out = Jumps{};
    out.changes = phase_changes(&out.move_covariance, &out.unread);
    if (out.changes.empty()) return;
    out.factor = phase_change_factor();
    const auto& changes = out.changes;
    const auto& move_covariance = out.move_covariance;
    auto& jumps = out.hypotheses;
    const auto picks = Jumps::picks;
    const auto add = [&](const rows::DdRowScratch& row, bool reference) {
        Jump j{&row, reference};
        for (const auto& c : changes) {
            if (!picks(j, c)) continue;
            j.u += c.left_m / c.variance_m2;
            j.weight += 1.0 / c.variance_m2;
            for (std::size_t i = 0; i < 3; ++i) j.pulled[i] += c.row->design[i] / c.variance_m2;
        }
        double taken = 0.0;
        for (std::size_t i = 0; i < 3; ++i) {
            for (std::size_t k = 0; k < 3; ++k) taken += j.pulled[i] * move_covariance[i][k] * j.pulled[k];
        }
        j.variance = j.weight - taken;
        if (!(j.variance > 0.0) || !std::isfinite(j.u)) return;
        const double* wavelength = piece_scale(wavelengths_m_, row.sd_ambiguity_id.str(), row.satellite_id);
        j.wavelength_m = wavelength ? std::fabs(*wavelength) : 0.0;
        jumps.push_back(j);
    };
    for (const auto& c : changes) {
        add(*c.row, false);
        const bool new_reference = std::none_of(jumps.begin(), jumps.end(), [&](const Jump& j) {
            return j.reference && j.row->reference_satellite_id == c.row->reference_satellite_id;
        });
        if (new_reference) add(*c.row, true);
    }
    // A jump that moved its phase by a slip's worth, beyond the critical
    // value.
    const auto slip_like = [&](const Jump& j) {
        return j.wavelength_m > 0.0 && std::fabs(Jumps::size(j)) >= screen::kLeastSlipCycles * j.wavelength_m &&
               out.statistic(j) > screen::kPhaseNormalCritical;
    };
    for (const auto& j : jumps) {
        if (slip_like(j) && (!out.worst || out.statistic(j) > out.statistic(*out.worst))) out.worst = &j;
    }
}

// The jumps of the epoch as it came, before the screen moved anything.
// A carried phase the changes could not read (the epoch before did not
// keep its residual) leaves nothing vouched for.
void EpochRounds::read_jumps_at_start() {
    Jumps read;
    read_jumps(read);
    nothing_jumped_ = !read.changes.empty() && read.worst == nullptr && read.unread == 0;
    if (!nothing_jumped_) return;
    for (const auto& j : read.hypotheses) {
        const double sigma_m = std::sqrt(read.factor / j.variance);
        if (!(j.wavelength_m > 0.0 && 0.5 * j.wavelength_m >= screen::kPhaseNormalCritical * sigma_m)) continue;
        if (j.reference) {
            jump_seen_references_.push_back(j.row->reference_satellite_id);
        } else {
            jump_seen_.push_back(j.row->satellite_id);
        }
    }
}

// A carried phase named slipped where it jumped since the epoch before. A
// piece the epoch starts names nothing; of several jumps the worst goes
// first, and the next round reads the rest.
void EpochRounds::name_jumped_phase(screen::Screening& screening) {
    if (screening.unexplained || !screening.suspects.empty()) return;
    Jumps read;
    read_jumps(read);
    const Jump* worst = read.worst;
    if (!worst) return;
    const auto& changes = read.changes;
    const auto& move_covariance = read.move_covariance;
    const double factor = read.factor;
    const auto size = Jumps::size;
    const auto picks = Jumps::picks;
    // A tracking loop slips by whole or half cycles: a jump that lies further
    // from any of them than its sigma allows is none, and where the worst
    // lies on them, it is the smear of another's.
    const auto on_half_cycles = [&](const Jump& j) {
        const double half = 0.5 * j.wavelength_m;
        const double halves = std::max(1.0, std::round(std::fabs(size(j)) / half));
        const double off = std::fabs(std::fabs(size(j)) - halves * half);
        return off <= screen::kWholeJumpSigmas * std::sqrt(factor / j.variance);
    };
    // c_a^T W Q_e W c_b: the rows both pick out, less what the move takes.
    const auto shared = [&](const Jump& a, const Jump& b) {
        double both = 0.0;
        for (const auto& c : changes) {
            if (picks(a, c) && picks(b, c)) both += 1.0 / c.variance_m2;
        }
        double taken = 0.0;
        for (std::size_t i = 0; i < 3; ++i) {
            for (std::size_t k = 0; k < 3; ++k) taken += a.pulled[i] * move_covariance[i][k] * b.pulled[k];
        }
        return both - taken;
    };
    // A jump the changes cannot tell from another's is left to the epoch's
    // own test: named alone it may be the wrong one (half a cycle on G18 of
    // six phases named G19), and named with every one it cannot be told
    // from, it restarts pieces by the handful where nothing slipped. Where
    // the worst lies on the whole and half cycles, a rival off them all does
    // not count: beside half a cycle on a held phase 51 km out, the
    // reference's jump stood as far out at 0.34 of a cycle, six of its
    // sigmas from any half, and rivals of 2-4 cm left it unnamed too, the
    // arc fixing 40-120 epochs 0.2-0.4 m off.
    const bool worst_on_half_cycles = on_half_cycles(*worst);
    for (const auto& j : read.hypotheses) {
        if (&j == worst || (worst_on_half_cycles && !on_half_cycles(j))) continue;
        const double correlation = shared(*worst, j) / std::sqrt(worst->variance * j.variance);
        if (std::fabs(correlation) >= screen::kConfounded) return;
    }
    screen::Suspect suspect;
    suspect.satellite = worst->reference ? worst->row->reference_satellite_id : worst->row->satellite_id;
    suspect.reference = worst->row->reference_satellite_id;
    suspect.phase = true;
    suspect.slip = true;
    suspect.is_reference = worst->reference;
    suspect.statistic = read.statistic(*worst) / screen::kPhaseNormalCritical;
    suspect.size_m = size(*worst);
    suspect.size_sigma_m = std::sqrt(factor / worst->variance);
    // Its size is read against the epoch before's float, not told apart
    // from the rest by this epoch's data: the piece starts anew.
    suspect.determined = false;
    screening.suspects.push_back(std::move(suspect));
}

// The phase residuals the epoch leaves at its solution, for the next epoch
// to tell a misfit carried over from one that came at once.
void EpochRounds::keep_phase_residuals() {
    // The changes the screen kept, every slip it named gone, count towards
    // the changes' variance.
    if (const auto changes = phase_changes(); !changes.empty()) {
        for (const auto& c : changes) state_.phase_change_chi_square += c.left_m * c.left_m / c.variance_m2;
        state_.phase_change_redundancy += static_cast<double>(changes.size() - 3);
    }
    state_.last_phase_residuals_m.clear();
    state_.last_phase_residuals_for = state_.epoch_count + 1;
    const auto all = rows();
    if (all.empty() || s_.iterate.x.size() != all.front().design.size()) return;
    (void)fv::dd_chi_squares(all, s_.iterate.x_rows, s_.iterate.x, s_.residuals);
    for (std::size_t i = 0; i < all.size(); ++i) {
        if (!all[i].phase || all[i].excluded) continue;
        state_.last_phase_residuals_m.emplace(difference_key(all[i]), s_.residuals.residuals[i]);
    }
}

// A baseline free to move fits any three double differences: an epoch with
// no more phases than that cannot check them, even with every ambiguity
// known, and a slip there passes into the float unseen (half a cycle for
// good, which no integers fit). The float carries them on while nothing
// can check them; once the phases can check one another again, those
// carried through start anew, before any integers are fixed around the
// bend. Held integers are judged by their own tests.
bool EpochRounds::carried_unchecked(bool restart_all) {
    if (restarted_ || restart_all || !state_.fixed_cycles.empty() || !s_.float_covariance_current ||
        !s_.float_redundancy_current) {
        return false;
    }
    const double known = phase_redundancy_ambiguities_known(rows(), s_.iterate.normal,
                                                            3 + state_.sd_ambiguity_ids.size(), s_.baseline_only,
                                                            s_.redundancy);
    if (known < kLeastPhaseCheck) {
        if (!codes_see_slips() && carries_a_piece()) state_.phases_unchecked = true;
        return false;
    }
    return state_.phases_unchecked;
}

// Whether a phase of the epoch continues a piece an earlier epoch observed:
// a piece cannot slip at the epoch it starts.
bool EpochRounds::carries_a_piece() const {
    return std::any_of(rows().begin(), rows().end(), [&](const rows::DdRowScratch& row) {
        return row.phase && !first_seen(row.sd_ambiguity_id.str());
    });
}

// With no phase to spare, the baseline the phases give puts a phase's slip
// whole on its own satellite's code: codes the arc shows far finer than a
// cycle catch every whole slip there, where the phases cannot.
bool EpochRounds::codes_see_slips() const {
    const double factor = state_.components.code_factor();
    const auto all = rows();
    bool any = false;
    for (const auto& phase : all) {
        if (!phase.phase || phase.excluded) continue;
        const double* wavelength = piece_scale(wavelengths_m_, phase.sd_ambiguity_id.str(), phase.satellite_id);
        const auto code = std::find_if(all.begin(), all.end(), [&](const rows::DdRowScratch& row) {
            return !row.phase && !row.excluded && row.satellite_id == phase.satellite_id &&
                   row.reference_satellite_id == phase.reference_satellite_id;
        });
        if (wavelength == nullptr || code == all.end()) return false;
        const double sigma_m = std::sqrt((code->variance_m2 + code->reference_variance_m2) * factor);
        if (!(std::fabs(*wavelength) >= screen::kPhaseNormalCritical * sigma_m)) return false;
        any = true;
    }
    return any;
}

// The phases nothing vouches for after the rounds start anew: every phase,
// when the rest cannot check itself, the phases stay unreconciled or went
// through epochs unchecked; where the rest can still check each other, the
// held phases whose slip the others would have taken up, as the slips the
// epoch did show may have company it cannot.
std::optional<UpdateError> EpochRounds::restart_unvouched() {
    const bool taken_out = phases_named() > 0;
    const bool unchecked_rest = rest_unchecked(taken_out);
    const bool restart_all = phases_unreconciled();
    const bool carried = carried_unchecked(restart_all);
    if (restarted_) state_.phases_unchecked = false;
    const bool held_company = !out_.phase_slips.empty() && !held_blind_.empty();
    if (!(restart_all || carried || restart_hiding_ ||
          (edited && !restarted_ && taken_out && (unchecked_rest || held_company)))) {
        return std::nullopt;
    }
    model::Epoch next = current();
    FilterState before = state_;
    const EpochUpdate recorded = out_;
    auto found = every_phase(next);
    if (!unchecked_rest && !restart_all && !carried) {
        std::erase_if(found, [&](const screen::Suspect& suspect) {
            if (suspect.is_reference) return true;
            if (restart_hiding_ && listed(held_hiding_, suspect.satellite)) return false;
            return !(edited && !restarted_ && taken_out && held_company) || !listed(held_blind_, suspect.satellite) ||
                   std::none_of(next.nonref.begin(), next.nonref.end(), [&](const model::SatMeas& m) {
                       return m.sat == suspect.satellite && state_.fixed_m.contains(m.sd_ambiguity_id.text);
                   });
        });
    }
    bool solved = false;
    for (const auto& suspect : found) {
        solved = set_aside(next, state_, suspect, found, {}, s_.iterate.x, wavelengths_m_, offsets_m_, out_) || solved;
    }
    if (solved) {
        auto iterated = iterate_epoch_into(context_, state_, next, {}, settings_, s_.iterate);
        solved = iterated && *iterated;
    }
    screen::Screening screening;
    if (solved && screen_once(screening)) {
        edited = std::move(next);
        if (restart_all || unchecked_rest || carried) state_.phases_unchecked = false;
        unexplained_ = screening.unexplained || !screening.suspects.empty();
        s_.float_covariance_current = true;
        s_.float_redundancy_current = !from_holds_;
        return std::nullopt;
    }
    if (auto e = restore(std::move(before), recorded)) return e;
    s_.float_covariance_current = s_.float_redundancy_current = false;
    return std::nullopt;
}

}  // namespace

std::expected<std::optional<model::Epoch>, UpdateError> screen_epoch(
    FilterState& state, const model::Epoch& epoch, const rows::RowContext& context, const IterateSettings& settings,
    const std::map<AmbiguityId, double>& wavelengths_m, const std::map<AmbiguityId, double>& offsets_m,
    double phase_ratio, double process_noise_m2, std::span<const std::string> unobserved, EpochUpdate& out,
    RtkFilterScratch& scratch, bool& unexplained, bool& holds_disagree, bool& holds_unplaced, bool& outlier_again,
    std::vector<std::string>& half_hidden) {
    scratch.float_covariance_current = scratch.float_redundancy_current = false;
    unexplained = false;
    holds_disagree = false;
    holds_unplaced = false;
    outlier_again = false;
    half_hidden.clear();
    EpochRounds rounds(state, epoch, context, settings, wavelengths_m, offsets_m, phase_ratio, process_noise_m2,
                       unobserved, out, scratch, unexplained, holds_disagree);
    if (auto e = rounds.run_rounds()) return std::unexpected(std::move(*e));
    if (auto e = rounds.restart_unvouched()) return std::unexpected(std::move(*e));
    rounds.keep_phase_residuals();
    holds_unplaced = holds_disagree && rounds.float_vouched();
    outlier_again = rounds.set_aside_again();
    rounds.held_half_hidden(half_hidden);
    return std::move(rounds.edited);
}

}  // namespace veldrian_core::rtk_filter::update
