#include "rtk_filter/arc/solve.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <set>
#include <span>
#include <string>
#include <utility>

#include "astro/math/linear.hpp"
#include "interrupt/freed_aside.hpp"
#include "interrupt/interrupt.hpp"
#include "interrupt/polled_copy.hpp"
#include "rtk_filter/column_plan.hpp"
#include "rtk_filter/fix_validation.hpp"
#include "rtk_filter/rows.hpp"

namespace veldrian_core::rtk_filter::arc {

namespace {

constexpr std::size_t kMinimumSatellites = 4;
// How long the state before a split is kept to go back to, in epochs: a
// phase split there that jumps again up to this many epochs on, or, where
// every phase started anew, any of these epochs, is tried from it. A step
// in the delay of the atmosphere reaches the two receivers' lines of sight
// as far apart in time as their pierce points lie apart across it: one
// epoch at 10 km and 30 s, up to four at 50 km (the single differences of a
// simulated static pair 50 km long stood off by 5-14 cm for two to four
// epochs, a dozen times a day).
constexpr std::size_t kTransientEpochs = 5;

// The record of an epoch whose update failed on its numbers: the float as
// the epochs before left it, nothing fixed, and why.
RtkArcEpochSolution numerical_failure_epoch(const state::FilterState& state, const column_plan::ColumnPlan& plan,
                                            const NormalizedEpoch& epoch, const update::UpdateError& error) {
    RtkArcEpochSolution out;
    out.float_baseline_m = out.reported_baseline_m = state.baseline_m;
    out.sd_ambiguities_m = plan.in_view(state.sd_ambiguities_m);
    out.search.emplace();
    out.search->status = search::IntegerStatus::NotFixed;
    out.search->rejection = "numerical failure: " + error.message();
    out.used_satellite_ids = epoch.satellites;
    return out;
}

// What one epoch of the sequential solve hands on to the next.
struct Carried {
    state::FilterState state;
    column_plan::ColumnPlan plan;
    update::SlipRenames renamed;
    std::map<std::string, std::string> satellites_of;
    std::set<std::string> reference_set;
    std::optional<TimedEpoch> last_timed;
    // Each satellite's id at the last epoch taken, as the filter continued it.
    std::map<std::string, std::string> pieces_before;
};

// One epoch's update as it was tried on a carried state, before it is
// taken: the update, each satellite's id as the epoch gave it, and the
// state's references the update started from.
struct Attempt {
    std::expected<update::EpochUpdate, update::UpdateError> updated;
    std::map<std::string, std::string> built;
    std::map<std::string, std::string> conformed;
};

std::unexpected<RtkArcError> arc_fail(auto variant) { return std::unexpected(RtkArcError{std::move(variant)}); }

// The first ambiguity of the arc, in (satellite, id) order, that the filter
// may search and the tables give no wavelength, then no offset: named
// before the first epoch, not when the filter first searches it, an hour
// into the solve. A constellation kept float is never searched, nor is a
// reference (the datum the tables' differences were formed against, which
// they need not carry).
std::optional<RtkArcError> missing_scale(const std::map<std::pair<std::string, std::string>, double>& seeds,
                                         const std::set<std::string>& references,
                                         const std::vector<std::string>& float_only_systems,
                                         const DerivedScales& wavelengths, const DerivedScales& offsets) {
    const auto float_only = rows::float_only_set(float_only_systems);
    for (const auto& [key, seed] : seeds) {
        const auto& [satellite, id] = key;
        if (references.contains(satellite)) continue;
        const auto system = rows::system_of(satellite);
        if (system && std::find(float_only.begin(), float_only.end(), *system) != float_only.end()) continue;
        const ambiguity::AmbiguityId ambiguity(id);
        if (!wavelengths.contains(ambiguity)) return RtkArcError{arc_error::MissingWavelength{id}};
        if (!offsets.contains(ambiguity)) return RtkArcError{arc_error::MissingOffset{id}};
    }
    return std::nullopt;
}

// The part of a table key before its last "|ref=" and the part after; a
// key without one is formed against `plain_reference`.
std::pair<std::string_view, std::string_view> key_parts(std::string_view key, std::string_view plain_reference) {
    constexpr std::string_view kRef = "|ref=";
    const auto at = key.rfind(kRef);
    if (at == std::string_view::npos) return {key, plain_reference};
    return {key.substr(0, at), key.substr(at + kRef.size())};
}

// Whether the tables give this very piece a value: under its own id or as
// the first term of a difference. Another piece of the same satellite (a
// later reference's span-qualified id beside the satellite's earlier piece)
// is another ambiguity, and the tables' value for it says nothing of this one.
bool tables_name_piece(const ScaleTable& table, const std::string& id) {
    if (table.contains(id)) return true;
    const std::string prefix = id + "|ref=";
    const auto it = table.lower_bound(prefix);
    return it != table.end() && it->first.starts_with(prefix);
}

}  // namespace

std::expected<std::optional<std::pair<ScaleTable, ScaleTable>>, RtkArcError> scales_for_references(
    const std::vector<NormalizedEpoch>& epochs, const RtkArcConfig& config,
    std::map<std::string, std::string>& references, const std::set<std::string>& span_tables) {
    const ScaleTable& wavelengths = config.wavelengths_m;
    const ScaleTable& offsets = config.offsets_m;
    const auto float_only = rows::float_only_set(config.update_options.float_only_systems);
    // Offsets all zero differ by nothing from one reference to another: a
    // satellite such tables leave out is a gap, not their reference.
    const auto reference_dependent = [&](const std::string& key, const std::string& reference) {
        if (span_tables.contains(key)) return false;
        const auto system = rows::system_of(reference);
        if (system && std::find(float_only.begin(), float_only.end(), *system) != float_only.end()) return false;
        return std::any_of(offsets.begin(), offsets.end(), [&](const auto& entry) {
            return entry.second != 0.0 && rtk::constellation_key(entry.first) == key;
        });
    };
    if (std::none_of(references.begin(), references.end(),
                     [&](const auto& entry) { return reference_dependent(entry.first, entry.second); })) {
        return std::nullopt;
    }
    std::map<std::string, std::set<std::string>, std::less<>> pieces;  // satellite -> its single-difference ids
    std::map<std::string, std::string, std::less<>> satellite_of;       // single-difference id -> satellite
    for (const auto& epoch : epochs) {
        interrupt::poll();
        for (const auto& [satellite, pair] : epoch.pairs) {
            auto id = rtk::sd_ambiguity_token(satellite, pair.first->ambiguity_id, pair.second->ambiguity_id);
            satellite_of.emplace(id, satellite);
            pieces[satellite].insert(std::move(id));
        }
    }
    const bool automatic = std::holds_alternative<rtk::reference_selection::Automatic>(config.reference);
    // The satellites the tables give a wavelength or an offset, for any of
    // their pieces.
    std::set<std::string, std::less<>> named;
    for (const auto& [satellite, ids] : pieces) {
        DerivedScales probe;
        for (const auto& id : ids) {
            insert_derived_scale(probe, wavelengths, id, satellite);
            insert_derived_scale(probe, offsets, id, satellite);
        }
        if (!probe.empty()) named.insert(satellite);
    }
    std::optional<std::pair<ScaleTable, ScaleTable>> out;
    for (auto& [key, reference] : references) {
        if (!reference_dependent(key, reference)) continue;
        // The tables' own reference: the one satellite of the constellation
        // they give nothing.
        std::vector<std::string> unnamed;
        for (const auto& [satellite, ids] : pieces) {
            if (satellite != reference && rtk::constellation_key(satellite) == key && !named.contains(satellite)) {
                unnamed.push_back(satellite);
            }
        }
        if (unnamed.size() != 1 || !named.contains(reference)) continue;
        const std::string datum = unnamed.front();
        const auto of_key = [&](const NormalizedEpoch& e) {
            return std::any_of(e.satellites.begin(), e.satellites.end(),
                               [&](const std::string& s) { return rtk::constellation_key(s) == key; });
        };
        const bool datum_throughout = std::all_of(epochs.begin(), epochs.end(), [&](const NormalizedEpoch& e) {
            return !of_key(e) || e.pairs.contains(datum);
        });
        if (automatic && datum_throughout) {
            reference = datum;
            continue;
        }
        // A difference against a reference in several pieces changes with
        // each piece, which one table entry per id cannot follow.
        const auto whole = [&](const std::string& satellite) { return pieces.at(satellite).size() == 1; };
        // Tables that cannot be formed anew where the arc lacks their own
        // reference at some epochs: the refusal names it. Where the arc holds
        // it throughout, the obstacle is a reference the caller named, and
        // the wavelength the tables then lack is the refusal.
        const auto unmovable = [&] {
            return arc_fail(arc_error::Reference{{rtk::dd_error::ReferenceSatelliteMissing{datum}}});
        };
        if (!whole(reference)) {
            // The automatic choice gives way to the best satellite in one
            // piece; the caller's own stands.
            if (!automatic) {
                if (datum_throughout) continue;
                return unmovable();
            }
            std::vector<rtk::BaselineReferenceEpoch> terms;
            terms.reserve(epochs.size());
            for (const auto& e : epochs) {
                auto& t = terms.emplace_back(reference_epoch_terms(e));
                std::erase_if(t.satellites, [&](const std::string& s) {
                    return rtk::constellation_key(s) == key && (s == datum || !whole(s) || !named.contains(s));
                });
            }
            const auto chosen = rtk::baseline_reference_satellites(config.base, terms, config.reference);
            if (!chosen || !chosen->contains(key)) return unmovable();
            reference = chosen->at(key);
        }
        const std::string& r = *pieces.at(reference).begin();
        // The new reference's wavelength and offset against each piece of the old.
        std::map<std::string, std::pair<double, double>, std::less<>> against;
        for (const auto& d : pieces.at(datum)) {
            const auto k = rtk::dd_ambiguity_token(reference, r, d, datum);
            const auto w = wavelengths.find(k);
            const auto o = offsets.find(k);
            if (w != wavelengths.end() && o != offsets.end()) against.emplace(d, std::pair{w->second, o->second});
        }
        const bool complete = against.size() == pieces.at(datum).size();
        const double wavelength = complete ? against.begin()->second.first : 0.0;
        ScaleTable new_wavelengths, new_offsets;
        std::vector<std::string> replaced;
        bool one_wavelength = complete;
        for (const auto& [k, value] : wavelengths) {
            if (!complete || rtk::constellation_key(k) != key) continue;
            const auto [sd, formed_against] = key_parts(k, datum);
            const auto a = against.find(formed_against);
            const auto satellite = satellite_of.find(sd);
            const auto offset = offsets.find(k);
            if (a == against.end() || satellite == satellite_of.end() || offset == offsets.end()) continue;
            replaced.push_back(k);
            if (satellite->second == reference) continue;
            if (value != wavelength || a->second.first != wavelength) one_wavelength = false;
            const auto id = rtk::dd_ambiguity_token(satellite->second, sd, r, reference);
            new_wavelengths.emplace(id, value);
            new_offsets.emplace(id, offset->second - a->second.second);
        }
        if (!one_wavelength) {
            if (datum_throughout) continue;
            return unmovable();
        }
        for (const auto& [d, scale] : against) {
            const auto id = rtk::dd_ambiguity_token(datum, d, r, reference);
            new_wavelengths.emplace(id, scale.first);
            new_offsets.emplace(id, -scale.second);
        }
        if (!out) out.emplace(wavelengths, offsets);
        for (const auto& k : replaced) {
            out->first.erase(k);
            out->second.erase(k);
        }
        for (auto& [id, value] : new_wavelengths) out->first.insert_or_assign(id, value);
        for (auto& [id, value] : new_offsets) out->second.insert_or_assign(id, value);
    }
    return out;
}

std::vector<double> final_state_covariance(const state::FilterState& state) {
    const std::size_t n = 3 + state.sd_ambiguity_ids.size();
    if (state.information.size() != n * n) return {};
    astro::math::linear::RowMatrix rows(n);
    for (std::size_t i = 0; i < n; ++i) {
        rows[i].assign(state.information.begin() + static_cast<std::ptrdiff_t>(i * n),
                       state.information.begin() + static_cast<std::ptrdiff_t>((i + 1) * n));
    }
    auto inverse = astro::math::linear::invert_matrix_first_tie(rows);
    if (!inverse) return {};
    std::vector<double> flat;
    flat.reserve(n * n);
    for (const auto& row : *inverse) flat.insert(flat.end(), row.begin(), row.end());
    return flat;
}

namespace {
// The final state is the last epoch's float, and its covariance says what
// that epoch said of it: the information's covariance scaled up where the
// residuals showed the stated sigmas optimistic (M8P's codes fit at several
// times their stated variance: its 10-minute still arcs ended 1.2 m off
// stating 0.14 m, where the epoch, scaled, stated 1.2 m), and in the
// baseline block what the atmosphere between the receivers leaves in the
// float, which no residual shows (hours of epochs shrink the information to
// a millimetre or two: 2 mm at three sigmas after a day 50 km out, where the
// float lay 50 mm off). An arc whose last epoch stated nothing keeps its
// information's covariance, a baseline held still with what any float of it
// keeps, as the batch floats of the same epochs do.
void state_final_covariance(std::vector<double>& covariance, std::size_t n, const Vec3& base_m,
                            const Vec3& baseline_m, bool still, bool troposphere_removed, double scale,
                            const std::optional<std::array<std::array<double, 3>, 3>>& last_epoch_m2) {
    if (covariance.size() != n * n || n < 3) return;
    if (!last_epoch_m2 && !still) return;
    if (last_epoch_m2 && std::isfinite(scale) && scale > 1.0) {
        for (auto& v : covariance) v *= scale;
    }
    const auto atmosphere_m2 =
        last_epoch_m2 ? *last_epoch_m2
                      : fix_validation::UnmodelledAtmosphere(base_m, baseline_m, troposphere_removed)
                            .float_position_covariance_m2();
    for (std::size_t i = 0; i < 3; ++i) {
        for (std::size_t j = 0; j < 3; ++j) covariance[i * n + j] += atmosphere_m2[i][j];
    }
}
}  // namespace

DerivedScales derived_scales(const std::vector<NormalizedEpoch>& epochs, const ScaleTable& source) {
    DerivedScales out;
    for (const auto& [text, value] : source) out.emplace_hint(out.end(), ambiguity::AmbiguityId(text), value);
    // A (satellite, id) pair resolves the same way every time: once is enough.
    std::set<std::pair<std::string_view, std::string>> seen;
    for (const auto& epoch : epochs) {
        interrupt::poll();
        for (const auto& [satellite, pair] : epoch.pairs) {
            auto id = rtk::sd_ambiguity_token(satellite, pair.first->ambiguity_id, pair.second->ambiguity_id);
            if (seen.contains({satellite, id})) continue;
            insert_derived_scale(out, source, id, satellite);
            seen.emplace(satellite, std::move(id));
        }
    }
    return out;
}

std::expected<model::SatMeas, RtkArcError> sat_meas(std::size_t epoch_index, const NormalizedEpoch& epoch,
                                                    const std::string& satellite, const RtkArcObservation& base,
                                                    const RtkArcObservation& rover) {
    const auto base_pos = epoch.base_positions_m->find(satellite);
    const auto rover_pos = epoch.rover_positions_m->find(satellite);
    const auto shared = epoch.satellite_positions_m->find(satellite);
    if (base_pos == epoch.base_positions_m->end() || rover_pos == epoch.rover_positions_m->end() ||
        shared == epoch.satellite_positions_m->end()) {
        return arc_fail(arc_error::MissingPosition{epoch_index, satellite});
    }
    model::SatMeas m;
    m.sat = satellite;
    m.sd_ambiguity_id.assign(rtk::sd_ambiguity_token(satellite, base.ambiguity_id, rover.ambiguity_id));
    m.base_code_m = base.code_m;
    m.base_phase_m = base.phase_m;
    m.rover_code_m = rover.code_m;
    m.rover_phase_m = rover.phase_m;
    m.base_tx_pos = base_pos->second;
    m.rover_tx_pos = rover_pos->second;
    m.pos = shared->second;
    return m;
}

std::expected<model::Epoch, RtkArcError> build_epoch(std::size_t epoch_index, const NormalizedEpoch& epoch,
                                                     const std::map<std::string, std::string>& references,
                                                     const std::set<std::string>& reference_set,
                                                     const std::optional<Vec3>& velocity_mps, double dt_s) {
    model::Epoch out;
    out.troposphere_removed = epoch.troposphere_removed;
    out.references.reserve(references.size());
    out.nonref.reserve(epoch.satellites.size());
    for (const auto& [key, satellite] : references) {
        const auto pair = epoch.pairs.find(satellite);
        if (pair == epoch.pairs.end()) continue;
        auto row = sat_meas(epoch_index, epoch, satellite, *pair->second.first, *pair->second.second);
        if (!row) return std::unexpected(std::move(row.error()));
        out.references.push_back(std::move(*row));
    }
    for (const auto& satellite : epoch.satellites) {
        if (reference_set.contains(satellite)) continue;
        const auto& pair = epoch.pairs.at(satellite);
        auto row = sat_meas(epoch_index, epoch, satellite, *pair.first, *pair.second);
        if (!row) return std::unexpected(std::move(row.error()));
        out.nonref.push_back(std::move(*row));
    }
    out.velocity_mps = velocity_mps;
    out.dt_s = dt_s;
    return out;
}

std::map<std::string, std::string> reference_sd_ids(const std::vector<NormalizedEpoch>& epochs,
                                                    const std::map<std::string, std::string>& references) {
    std::map<std::string, std::string> out;
    for (const auto& [key, satellite] : references) {
        std::string id = satellite;
        for (const auto& epoch : epochs) {
            const auto pair = epoch.pairs.find(satellite);
            if (pair == epoch.pairs.end()) continue;
            id = rtk::sd_ambiguity_token(satellite, pair->second.first->ambiguity_id,
                                         pair->second.second->ambiguity_id);
            break;
        }
        out.emplace(key, std::move(id));
    }
    return out;
}

std::string double_difference_id(std::string_view id, std::string_view satellite,
                                 const std::map<std::string, std::string>& reference_ids,
                                 const std::map<std::string, std::string>& references) {
    const std::string key = rtk::constellation_key(id);
    const auto reference_id = reference_ids.find(key);
    const auto reference = references.find(key);
    if (reference_id == reference_ids.end() || reference == references.end()) return std::string(id);
    return rtk::dd_ambiguity_token(satellite, id, reference_id->second, reference->second);
}


std::expected<PreprocessedArc, RtkArcError> prepared_arc(const std::vector<RtkArcEpoch>& epochs,
                                                         const RtkArcConfig& config) {
    if (epochs.empty()) return arc_fail(arc_error::EmptyEpochs{});
    if (auto found = impossible_carrier_scales(config.wavelengths_m, config.offsets_m)) {
        return arc_fail(std::move(*found));
    }
    if (auto found = impossible_arc_input(epochs)) return arc_fail(std::move(*found));
    PreprocessedArc prepared;
    const bool troposphere =
        config.apply_troposphere &&
        std::any_of(epochs.begin(), epochs.end(), [](const RtkArcEpoch& e) { return !e.troposphere_removed; });
    if (config.preprocessing.any()) {
        auto done = preprocess_arc(epochs, config);
        if (!done) return std::unexpected(std::move(done.error()));
        prepared = std::move(*done);
        if (prepared.epochs.empty()) return arc_fail(arc_error::EmptyEpochs{});
    } else if (troposphere) {
        prepared.epochs = interrupt::polled_copy(epochs);
    } else {
        prepared.borrowed = &epochs;
    }
    if (troposphere) take_off_troposphere(prepared.epochs, config.base, config.initial_baseline_m);
    return prepared;
}

std::expected<std::vector<NormalizedEpoch>, RtkArcError> normalized_arc(const std::vector<RtkArcEpoch>& epochs) {
    std::vector<NormalizedEpoch> normalized;
    normalized.reserve(epochs.size());
    for (const auto& e : epochs) {
        interrupt::poll();
        normalized.push_back(normalize_epoch(e));
    }
    // A piece formed against a reference of its own ("...|ref=R", as the
    // ionosphere-free arc forms each span's) differences against R alone:
    // an epoch without R (a mask set it aside) cannot form it.
    std::set<std::string, std::less<>> carried;
    for (const auto& epoch : normalized) {
        for (const auto& [satellite, pair] : epoch.pairs) {
            carried.insert(rtk::sd_ambiguity_token(satellite, pair.first->ambiguity_id, pair.second->ambiguity_id));
        }
    }
    for (auto& epoch : normalized) {
        interrupt::poll();
        std::set<std::string, std::less<>> here;
        std::vector<std::pair<std::string, std::string>> formed;  // satellite, its reference's id
        for (const auto& [satellite, pair] : epoch.pairs) {
            auto id = rtk::sd_ambiguity_token(satellite, pair.first->ambiguity_id, pair.second->ambiguity_id);
            if (const auto at = id.rfind("|ref="); at != std::string::npos) formed.emplace_back(satellite, id.substr(at + 5));
            here.insert(std::move(id));
        }
        for (const auto& [satellite, reference] : formed) {
            if (!carried.contains(reference) || here.contains(reference)) continue;
            epoch.pairs.erase(satellite);
            std::erase(epoch.satellites, satellite);
        }
    }
    const std::size_t count = arc_satellites(normalized).size();
    if (count < kMinimumSatellites) return arc_fail(arc_error::TooFewSatellites{count, kMinimumSatellites});
    return normalized;
}

ReferencePieces::ReferencePieces(rtk::ReferenceSchedule schedule) : schedule_(std::move(schedule)) {
    for (const auto& [key, spans] : schedule_) {
        if (spans.empty()) continue;
        span_.emplace(key, 0);
        reported_span_.emplace(key, 0);
        current_.emplace(key, spans.front().satellite);
        satellites_.insert(spans.front().satellite);
    }
}

void ReferencePieces::advance(std::size_t epoch_index) {
    epoch_index_ = epoch_index;
    for (auto& [key, at] : span_) {
        const auto& spans = schedule_.at(key);
        const std::size_t before = at;
        while (at + 1 < spans.size() && spans[at + 1].first_epoch <= epoch_index) ++at;
        if (at == before) continue;
        satellites_.erase(current_.at(key));
        current_[key] = spans[at].satellite;
        satellites_.insert(spans[at].satellite);
    }
}

void ReferencePieces::distinguish(model::Epoch& epoch) {
    for (auto& row : epoch.references) {
        const std::string key = rtk::constellation_key(row.sat);
        const auto at = span_.find(key);
        if (at == span_.end()) continue;
        const std::size_t span = at->second;
        if (row.sd_ambiguity_id.text == row.sat) {
            const auto [bare, first] = bare_span_.try_emplace(key, span);
            if (!first && bare->second != span) {
                row.sd_ambiguity_id.assign(rtk::span_reference_id(row.sat, schedule_.at(key)[span].first_epoch));
            }
        }
        auto& reported = reported_span_[key];
        if (span != reported) {
            reported = span;
            changes_.push_back({epoch_index_, key, row.sd_ambiguity_id.text});
        }
    }
}

std::expected<rtk::ReferenceSchedule, RtkArcError> arc_reference_schedule(std::vector<NormalizedEpoch>& epochs,
                                                                         const RtkArcConfig& config,
                                                                         std::set<std::string>& span_tables) {
    std::vector<rtk::BaselineReferenceEpoch> terms;
    terms.reserve(epochs.size());
    for (const auto& e : epochs) {
        interrupt::poll();
        terms.push_back(reference_epoch_terms(e));
    }
    auto chosen = rtk::baseline_reference_schedule(config.base, terms, config.reference);
    if (!chosen) return arc_fail(arc_error::Reference{std::move(chosen.error())});
    if (!std::holds_alternative<rtk::reference_selection::Automatic>(config.reference)) return std::move(*chosen);
    // Tables formed span by span against references of their own (as the
    // ionosphere-free arc's are) name every piece but each span's
    // reference: where each epoch of a constellation has one such piece, its
    // satellites are the references, as one satellite's are for one span.
    const auto float_only = rows::float_only_set(config.update_options.float_only_systems);
    std::map<std::string, bool, std::less<>> named;  // single-difference id -> the tables give it a wavelength
    // Per constellation, the epochs whose pieces the tables name every one of.
    std::map<std::string, std::vector<std::size_t>> without_own;
    for (auto& [key, spans] : *chosen) {
        if (spans.size() < 2) continue;
        const auto system = rows::system_of(key);
        if (system && std::find(float_only.begin(), float_only.end(), *system) != float_only.end()) continue;
        if (std::none_of(config.offsets_m.begin(), config.offsets_m.end(), [&](const auto& entry) {
                return entry.second != 0.0 && rtk::constellation_key(entry.first) == key;
            })) {
            continue;
        }
        std::vector<rtk::ReferenceSpan> own;
        std::vector<std::size_t> bare;
        bool whole = true;
        for (std::size_t i = 0; i < epochs.size() && whole; ++i) {
            interrupt::poll();
            const std::string* unnamed = nullptr;
            bool holds = false;
            for (const auto& [satellite, pair] : epochs[i].pairs) {
                if (rtk::constellation_key(satellite) != key) continue;
                holds = true;
                auto id = rtk::sd_ambiguity_token(satellite, pair.first->ambiguity_id, pair.second->ambiguity_id);
                auto [it, fresh] = named.try_emplace(std::move(id), false);
                if (fresh) it->second = tables_name_piece(config.wavelengths_m, it->first);
                if (it->second) continue;
                if (unnamed != nullptr) whole = false;
                unnamed = &satellite;
            }
            if (!holds) continue;
            if (unnamed == nullptr) {
                bare.push_back(i);
                continue;
            }
            if (!whole) break;
            if (own.empty() || own.back().satellite != *unnamed) own.push_back({own.empty() ? 0 : i, *unnamed});
        }
        // Tables of one reference that a mask sets aside at some epochs are
        // formed anew against the arc's (scales_for_references); tables of
        // several cannot be, and the pieces of such an epoch sit out.
        if (!whole || own.empty() || (!bare.empty() && own.size() < 2)) continue;
        spans = std::move(own);
        span_tables.insert(key);
        if (!bare.empty()) without_own.emplace(key, std::move(bare));
    }
    for (const auto& [key, at] : without_own) {
        for (const auto i : at) {
            auto& epoch = epochs[i];
            std::erase_if(epoch.pairs, [&](const auto& entry) { return rtk::constellation_key(entry.first) == key; });
            std::erase_if(epoch.satellites, [&](const std::string& s) { return rtk::constellation_key(s) == key; });
        }
    }
    return std::move(*chosen);
}

std::expected<std::map<std::string, std::string>, RtkArcError> arc_references(std::vector<NormalizedEpoch>& epochs,
                                                                             const RtkArcConfig& config) {
    std::set<std::string> span_tables;
    auto schedule = arc_reference_schedule(epochs, config, span_tables);
    if (!schedule) return std::unexpected(std::move(schedule.error()));
    return rtk::first_references(*schedule);
}

std::expected<RtkArcSolution, RtkArcError> solve_rtk_arc(const std::vector<RtkArcEpoch>& epochs,
                                                         const RtkArcConfig& config) {
    auto prepared = prepared_arc(epochs, config);
    if (!prepared) return std::unexpected(std::move(prepared.error()));
    const interrupt::FreedAsideIfAbandoned prepared_aside(*prepared);
    auto normalized = normalized_arc(prepared->arc_epochs());
    if (!normalized) return std::unexpected(std::move(normalized.error()));
    const interrupt::FreedAsideIfAbandoned normalized_aside(*normalized);

    // The schedule may leave pieces out of epochs that cannot form them.
    std::set<std::string> span_tables;
    const auto schedule = arc_reference_schedule(*normalized, config, span_tables);
    if (!schedule) return std::unexpected(std::move(schedule.error()));

    // Every single-difference id of the arc with its seed (the first
    // occurrence wins), in (satellite, id) order.
    std::map<std::pair<std::string, std::string>, double> seeds;
    // Each id's satellite (the first occurrence wins), its first and last
    // epoch, and whether the plan has it: one id may come with two satellites.
    struct Observed {
        std::string satellite;
        std::size_t first = 0;
        std::size_t last = 0;
        bool planned = false;
    };
    std::map<std::string, Observed, std::less<>> observed;
    for (std::size_t i = 0; i < normalized->size(); ++i) {
        interrupt::poll();
        for (const auto& [satellite, pair] : (*normalized)[i].pairs) {
            const auto& [base, rover] = pair;
            auto id = rtk::sd_ambiguity_token(satellite, base->ambiguity_id, rover->ambiguity_id);
            const double seed = (rover->phase_m - base->phase_m) - (rover->code_m - base->code_m);
            observed.try_emplace(id, Observed{satellite, i, i}).first->second.last = i;
            seeds.try_emplace({satellite, std::move(id)}, seed);
        }
    }

    std::optional<std::map<std::string, std::string>> references = rtk::first_references(*schedule);
    const auto moved = scales_for_references(*normalized, config, *references, span_tables);
    if (!moved) return std::unexpected(moved.error());
    auto wavelengths = derived_scales(*normalized, *moved ? (*moved)->first : config.wavelengths_m);
    auto offsets = derived_scales(*normalized, *moved ? (*moved)->second : config.offsets_m);
    std::set<std::string> reference_set;
    for (const auto& entry : *references) reference_set.insert(entry.second);
    std::set<std::string> scheduled = reference_set;
    for (const auto& [key, spans] : *schedule) {
        for (const auto& span : spans) scheduled.insert(span.satellite);
    }
    if (auto missing =
            missing_scale(seeds, scheduled, config.update_options.float_only_systems, wavelengths, offsets)) {
        return std::unexpected(std::move(*missing));
    }
    auto reference_ids = reference_sd_ids(*normalized, *references);

    auto created = state::FilterState::create(reference_ids, config.initial_baseline_m, config.baseline_prior_sigma_m,
                                              config.ambiguity_prior_sigma_m);
    if (!created) return arc_fail(arc_error::FilterState{std::move(created.error())});
    state::FilterState state = std::move(*created);
    column_plan::ColumnPlan plan;
    for (const auto& [key, seed] : seeds) {
        auto& seen = observed.at(key.second);
        if (!std::exchange(seen.planned, true)) plan.add(key.second, seed, seen.first, seen.last);
    }

    // What each epoch hands on to the next: the state, the pieces in view,
    // the screen's renames (by satellite and the id the epoch gives it), the
    // references (which move when a reference's own phase slips) and the
    // last epoch that carried a time.
    Carried now{std::move(state), std::move(plan), {}, *references, reference_set, std::nullopt, {}};
    RtkArcSolution solution;
    const interrupt::FreedAsideIfAbandoned solution_aside(solution.epochs);
    solution.epochs.reserve(normalized->size());
    update::RtkFilterScratch scratch, retry_scratch;
    // The datum the state holds, as the epochs hand it on.
    std::map<std::string, std::string> datum = now.state.references;
    const auto note_reference_changes = [&](std::size_t i, const std::map<std::string, std::string>& held_now) {
        for (const auto& [key, id] : held_now) {
            auto& held = datum[key];
            if (held == id) continue;
            held = id;
            solution.reference_changes.push_back({i, key, id});
        }
    };
    const bool velocity = config.update_options.dynamics == update::Dynamics::VelocityPropagated;
    // Epoch `i` tried on `c`, which is left as the update found it: its state
    // the one the update started from.
    const auto attempt = [&](std::size_t i, Carried& c,
                             update::RtkFilterScratch& buffers) -> std::expected<Attempt, RtkArcError> {
        const auto& raw = prepared->arc_epochs()[i];
        const auto& epoch = (*normalized)[i];
        const bool held_before = !c.state.fixed_cycles.empty();
        double dt_s = 0.0;
        if (i > 0) {
            const auto step = time_step(raw, c.last_timed);
            if (step) {
                dt_s = *step;
            } else if (velocity) {
                return arc_fail(arc_error::InvalidEpochTime{i});
            }
        }
        if (raw.prediction_time_s || raw.prediction_epoch) {
            c.last_timed = TimedEpoch{raw.prediction_time_s, raw.prediction_epoch};
        }

        // A reference the schedule takes where the one before leaves: the
        // epoch's rows offer it, and the state hands its datum on.
        for (const auto& [key, spans] : *schedule) {
            for (std::size_t k = 1; k < spans.size(); ++k) {
                if (spans[k].first_epoch != i) continue;
                c.reference_set.erase(c.satellites_of[key]);
                c.satellites_of[key] = spans[k].satellite;
                c.reference_set.insert(spans[k].satellite);
            }
        }
        auto filter_epoch = build_epoch(i, epoch, c.satellites_of, c.reference_set, epoch.velocity_mps, dt_s);
        if (!filter_epoch) return std::unexpected(std::move(filter_epoch.error()));
        std::map<std::string, std::string> built;
        for (const auto* list : {&filter_epoch->references, &filter_epoch->nonref}) {
            for (const auto& m : *list) built.emplace(m.sat, m.sd_ambiguity_id.text);
        }
        update::continue_renamed(*filter_epoch, c.renamed);
        update::carry_fractions(c.pieces_before, *filter_epoch, c.state);
        // The longest-lived carried piece makes the steadiest reference.
        const auto lasting = [&](const model::SatMeas& m) {
            const auto seen = observed.find(m.sd_ambiguity_id.text);
            return seen == observed.end() ? -1.0 : static_cast<double>(seen->second.last);
        };
        for (const auto& [key, satellite] :
             update::conform_references(c.state, *filter_epoch, lasting, wavelengths, offsets)) {
            c.reference_set.erase(c.satellites_of[key]);
            c.satellites_of[key] = satellite;
            c.reference_set.insert(satellite);
        }
        auto conformed = c.state.references;
        c.plan.prepare(c.state, i);
        // The update consumes a copy: an epoch whose numbers fail (a float
        // too ill-conditioned to invert or search, an information the
        // rounding left indefinite) loses that epoch alone.
        auto updated = update::update_epoch_with_scratch(c.state, *filter_epoch, config.base, config.model, wavelengths,
                                                         offsets, config.update_options, buffers, held_before);
        if (updated && !update::sound_after_update(updated->state)) {
            updated = std::unexpected(update::UpdateError{update::update_error::SingularGeometry{}});
        }
        return Attempt{std::move(updated), std::move(built), std::move(conformed)};
    };
    // A phase can be off for a few epochs alone and then back: a step in
    // the delay of the atmosphere that one receiver's line of sight crosses
    // epochs before the other's leaves the single difference off by a
    // fraction of a cycle for the epochs between. The first cannot tell such
    // an error from a slip, and its screen starts the phase anew (or, where
    // too few phases are left to single it out, every phase); the phase
    // then jumps back and starts anew once more, and every hold it had is
    // gone for the search to find again, minutes on, or, marked a fraction
    // of a cycle off, never. An epoch up to `kTransientEpochs` after such a
    // split is therefore also tried from the state as it stood before the
    // split, the epochs since left out, where a phase split there jumps
    // again (the kinematic float of a 50 km pair lost its holds on every
    // phase each time a step lasted two epochs or more): where every
    // satellite split is observed, and the phases agree with their old
    // pieces without a phase set aside or split, the split epoch held an
    // error of its own and the old pieces go on. A slip stays in the phase
    // and splits it again from the old state. A phase that goes on steadily
    // on its new piece is left on it: a low satellite's phase that drifts
    // off its piece until the screen splits it agrees with the old piece as
    // well for an epoch or two, and taken back there it was held 0.1-0.15 m
    // off (a half cycle on G20 of the 1 Hz pair at 06:33:41, the troposphere
    // left in: taken back at 06:34:39, held off from 06:34:57). Where the
    // split started every phase anew, none can jump again: each new piece
    // starts from its code, metres wide, and a step back of centimetres
    // goes unseen (a moving rover 10 km out lost every hold to a step of
    // 6 cm on one satellite for one epoch, and stayed float for 423
    // epochs). Each epoch after such a split, while the state before it is
    // kept, is then tried from that state on the same terms.
    std::optional<Carried> before_split;
    std::size_t split_epoch = 0;
    std::optional<std::size_t> first_fix;
    bool every_phase_split = false;
    std::vector<std::string> split_satellites;
    double last_covariance_scale = 1.0;
    std::optional<std::array<std::array<double, 3>, 3>> last_atmosphere_m2;
    for (std::size_t i = 0; i < normalized->size(); ++i) {
        interrupt::poll();
        const auto timed_before = now.last_timed;
        auto tried = attempt(i, now, scratch);
        if (!tried) return std::unexpected(std::move(tried.error()));
        if (before_split && i > split_epoch + kTransientEpochs) before_split.reset();
        // A set of integers the search found where the arc held none, since
        // the split or just before it, is no state to go back to or past: the
        // split may be the first epoch to disprove it (half a cycle on G11
        // from the GLW pair's first epoch, the troposphere left in: fixed
        // wrong at epochs 39 and 40, split at 41 and, taken back to the
        // float before a split of 37, fixed wrong again there).
        if (before_split && first_fix && *first_fix + kTransientEpochs > split_epoch) before_split.reset();
        // Only a phase that jumped again came back: one that went on steadily
        // on its new piece slipped, or drifts.
        const bool jumped_again =
            before_split && tried->updated &&
            std::any_of(tried->updated->phase_slips.begin(), tried->updated->phase_slips.end(),
                        [&](const update::PhaseSlip& slip) {
                            return std::find(split_satellites.begin(), split_satellites.end(), slip.satellite) !=
                                   split_satellites.end();
                        });
        const bool after_every_phase = before_split && every_phase_split && tried->updated;
        if (jumped_again || after_every_phase) {
            Carried back = jumped_again ? std::move(*before_split) : *before_split;
            if (jumped_again) before_split.reset();
            // Buffers of its own, so that a try not taken leaves the epochs
            // after it as they were without it.
            auto again = attempt(i, back, retry_scratch);
            const bool back_on_old_pieces =
                again && again->updated && again->updated->phase_slips.empty() &&
                again->updated->phase_outliers.empty() &&
                std::all_of(split_satellites.begin(), split_satellites.end(),
                            [&](const std::string& sat) { return again->built.contains(sat); });
            if (back_on_old_pieces) {
                before_split.reset();
                now = std::move(back);
                tried = std::move(again);
                std::swap(scratch, retry_scratch);
            }
        }
        const auto& epoch = (*normalized)[i];
        note_reference_changes(i, tried->conformed);
        auto& updated = tried->updated;
        if (!updated) {
            if (!update::is_numerical_failure(updated.error())) {
                return arc_fail(arc_error::Update{i, std::move(updated.error())});
            }
            solution.epochs.push_back(numerical_failure_epoch(now.state, now.plan, epoch, updated.error()));
            continue;
        }
        auto& u = *updated;
        if (!u.phase_slips.empty()) {
            split_satellites.clear();
            split_epoch = i;
            for (const auto& slip : u.phase_slips) split_satellites.push_back(slip.satellite);
            every_phase_split =
                split_satellites.size() > 1 && std::all_of(tried->built.begin(), tried->built.end(), [&](const auto& b) {
                    return std::find(split_satellites.begin(), split_satellites.end(), b.first) !=
                               split_satellites.end() ||
                           std::find(u.phase_outliers.begin(), u.phase_outliers.end(), b.first) !=
                               u.phase_outliers.end();
                });
            before_split = Carried{std::move(now.state), now.plan,          now.renamed,
                                   now.satellites_of,     now.reference_set, timed_before, now.pieces_before};
        }
        now.state = std::move(u.state);
        const auto& built = tried->built;
        for (const auto& slip : u.phase_slips) {
            now.plan.split(now.state, slip.from_id, slip.to_id, i);
            const auto origin = built.find(slip.satellite);
            if (origin != built.end()) now.renamed[{slip.satellite, origin->second}] = slip.to_id;
            observed.try_emplace(slip.to_id, Observed{slip.satellite, i, i, true});
        }
        now.pieces_before.clear();
        for (const auto& [satellite, id] : built) {
            const auto rename = now.renamed.find({satellite, id});
            now.pieces_before.emplace(satellite, rename == now.renamed.end() ? id : rename->second);
        }
        for (const auto& [key, satellite] : u.reference_changes) {
            now.reference_set.erase(now.satellites_of[key]);
            now.satellites_of[key] = satellite;
            now.reference_set.insert(satellite);
        }
        note_reference_changes(i, now.state.references);

        const bool held_before = !solution.epochs.empty() && !solution.epochs.back().fixed_ids.empty();
        auto& out = solution.epochs.emplace_back();
        out.float_baseline_m = now.state.baseline_m;
        out.float_baseline_covariance_m2 = u.float_baseline_covariance_m2;
        last_covariance_scale = u.float_covariance_scale;
        last_atmosphere_m2 = u.float_atmosphere_m2;
        out.reported_baseline_m = u.reported_baseline_m;
        out.sd_ambiguities_m =
            now.plan.in_view(u.held_sd_ambiguities_m ? *u.held_sd_ambiguities_m : now.state.sd_ambiguities_m);
        out.fixed_double_difference_ids.reserve(u.newly_fixed.size());
        for (const auto& id : u.newly_fixed) {
            const auto seen = observed.find(id);
            const std::string_view satellite = seen == observed.end() ? std::string_view(id) : seen->second.satellite;
            out.fixed_double_difference_ids.push_back(
                double_difference_id(id, satellite, now.state.references, now.satellites_of));
        }
        out.fixed_ids = std::move(u.fixed_ids);
        if (!u.newly_fixed.empty() && !held_before) first_fix = i;
        out.newly_fixed = std::move(u.newly_fixed);
        out.integer_fixed = u.integer_fixed;
        out.integer_ratio = u.integer_ratio;
        out.search = std::move(u.search);
        out.residuals = std::move(u.residuals);
        out.geometry_quality = u.geometry_quality;
        out.used_satellite_ids = epoch.satellites;
        out.code_outliers = std::move(u.code_outliers);
        out.phase_outliers = std::move(u.phase_outliers);
        for (auto& slip : u.phase_slips) out.phase_slips.push_back(std::move(slip.satellite));
    }
    state = std::move(now.state);
    plan = std::move(now.plan);
    plan.release_kept(state);
    state = plan.ordered(std::move(state));
    solution.measurement_covariance = final_state_covariance(state);
    {
        const auto& used = prepared->arc_epochs();
        const bool troposphere_removed =
            !used.empty() && std::all_of(used.begin(), used.end(), [](const RtkArcEpoch& e) { return e.troposphere_removed; });
        state_final_covariance(solution.measurement_covariance, 3 + state.sd_ambiguity_ids.size(), config.base,
                               state.baseline_m, !(config.update_options.process_noise_baseline_sigma_m > 0.0),
                               troposphere_removed, last_covariance_scale, last_atmosphere_m2);
    }
    solution.final_state = std::move(state);
    solution.references = std::move(reference_ids);
    solution.dropped_sats = std::move(prepared->dropped_sats);
    solution.split_cycle_slip_arcs = std::move(prepared->split_cycle_slip_arcs);
    solution.elevation_masked_sats = std::move(prepared->elevation_masked_sats);
    return solution;
}

}  // namespace veldrian_core::rtk_filter::arc
