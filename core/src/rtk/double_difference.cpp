/*
 * Chooses the reference satellite of each constellation for a baseline, applies an elevation mask,
 * and builds the ids of single- and double-difference ambiguities. `baseline_reference_satellites`
 * checks every position, intersects the satellites seen over the epochs and ranks the survivors by
 * mean elevation from the base. `baseline_reference_schedule` tries that first and cuts the arc
 * into spans only when an automatic choice finds no common satellite; `first_references`,
 * `references_at` and `span_ranges` read the spans back. Failures return as
 * `DoubleDifferenceError` values, and no state is kept between calls.
 */
#include "rtk/double_difference.hpp"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <utility>

#include "error/text_forms.hpp"
#include "estimation/substrate/frames.hpp"
#include "quality/solution_validation.hpp"
#include "algorithm/stable.hpp"
#include "interrupt/interrupt.hpp"

namespace veldrian_core::rtk {

namespace {

using error::debug_str;

constexpr double kDegToRad = 0.017453292519943295;

std::unexpected<DoubleDifferenceError> invalid(std::string_view field, std::string_view reason) {
    return std::unexpected(DoubleDifferenceError{dd_error::InvalidInput{field, reason}});
}

template <class T>
std::unexpected<DoubleDifferenceError> fail(T variant) {
    return std::unexpected(DoubleDifferenceError{std::move(variant)});
}

bool finite3(const Vec3& v) { return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]); }

// Makes sure the line of sight has a usable length before an elevation is computed from it. The
// tests run from the raw position to the derived values, so the error names the first quantity
// that failed.
std::expected<void, DoubleDifferenceError> check_satellite(const Vec3& base_m, const Vec3& sat_m) {
    if (!finite3(sat_m)) return invalid("rtk satellite position_m", "not finite");
    const Vec3 los{sat_m[0] - base_m[0], sat_m[1] - base_m[1], sat_m[2] - base_m[2]};
    // Two finite coordinates can still overflow when subtracted.
    if (!finite3(los)) return invalid("rtk line of sight_m", "not finite");
    const double squared = los[0] * los[0] + los[1] * los[1] + los[2] * los[2];
    // Finite components can overflow when squared: 1e200 gives an infinite sum, refused here as
    // out of range.
    if (!std::isfinite(std::sqrt(squared))) return invalid("rtk line of sight range_m", "out of range");
    // A satellite at the base itself has no direction, hence no elevation.
    if (squared == 0.0) return invalid("rtk line of sight_m", "degenerate geometry");
    return {};
}

std::set<std::string> all_satellites(const std::vector<BaselineReferenceEpoch>& epochs) {
    std::set<std::string> out;
    for (const auto& e : epochs) out.insert(e.satellites.begin(), e.satellites.end());
    return out;
}

// Intersects each constellation only over the epochs that hold it, so an epoch without it does not
// empty its set. Epochs {G01, G02, E05} and {G02, G03} give G: {G02} and E: {E05}.
std::map<std::string, std::set<std::string>> common_by_system(const std::vector<BaselineReferenceEpoch>& epochs) {
    std::map<std::string, std::set<std::string>> common;
    for (const auto& e : epochs) {
        std::map<std::string, std::set<std::string>> grouped;
        for (const auto& s : e.satellites) grouped[constellation_key(s)].insert(s);
        for (auto& [key, sats] : grouped) {
            auto it = common.find(key);
            if (it == common.end()) {
                common.emplace(key, std::move(sats));
                continue;
            }
            std::set<std::string> both;
            std::set_intersection(it->second.begin(), it->second.end(), sats.begin(), sats.end(),
                                  std::inserter(both, both.end()));
            // An empty intersection stays in the map. Were the entry erased, the next epoch would
            // seed it afresh and a satellite missing from earlier epochs would pass as common.
            it->second = std::move(both);
        }
    }
    return common;
}

// Selects epochs by the same test of presence as `common_by_system`, so a satellite common to the
// constellation is listed in each epoch returned. The pointers lead into `epochs`, which must
// outlive them.
std::vector<const BaselineReferenceEpoch*> epochs_for_system(const std::vector<BaselineReferenceEpoch>& epochs,
                                                             const std::string& key) {
    std::vector<const BaselineReferenceEpoch*> out;
    for (const auto& e : epochs) {
        if (std::any_of(e.satellites.begin(), e.satellites.end(),
                        [&](const std::string& s) { return constellation_key(s) == key; })) {
            out.push_back(&e);
        }
    }
    return out;
}

bool in_common(const std::map<std::string, std::set<std::string>>& common, const std::string& key,
               const std::string& satellite) {
    const auto it = common.find(key);
    return it != common.end() && it->second.contains(satellite);
}

// `std::visit` needs an overload for every alternative, so a new error kind without one does not
// compile.
struct DebugVisitor {
    std::string operator()(const dd_error::InvalidInput& v) const {
        return "InvalidInput { field: " + debug_str(v.field) + ", reason: " + debug_str(v.reason) + " }";
    }
    std::string operator()(const dd_error::DuplicateObservation& v) const {
        return "DuplicateObservation(" + debug_str(v.satellite_id) + ")";
    }
    std::string operator()(const dd_error::TooFewCommonSatellites& v) const {
        return "TooFewCommonSatellites { count: " + std::to_string(v.count) + ", minimum: " +
               std::to_string(v.minimum) + " }";
    }
    std::string operator()(const dd_error::NoCommonReferenceSatellite& v) const {
        return "NoCommonReferenceSatellite(" + debug_str(v.system) + ")";
    }
    std::string operator()(const dd_error::MissingSatellitePosition& v) const {
        return "MissingSatellitePosition(" + debug_str(v.satellite_id) + ")";
    }
    std::string operator()(const dd_error::ReferenceSatelliteMissing& v) const {
        return "ReferenceSatelliteMissing(" + debug_str(v.satellite_id) + ")";
    }
    std::string operator()(const dd_error::ReferenceSatelliteSingleSystem& v) const {
        return "ReferenceSatelliteSingleSystem(" + debug_str(v.satellite_id) + ")";
    }
    std::string operator()(const dd_error::ReferenceSatelliteMissingSystem& v) const {
        return "ReferenceSatelliteMissingSystem(" + debug_str(v.system) + ")";
    }
    std::string operator()(const dd_error::InvalidReferenceOption&) const { return "InvalidReferenceOption"; }
};

}  // namespace

// The first character is the key: "G01" gives "G". An empty id or one that starts with a non-ASCII
// byte gives the empty key, so such ids are grouped together and a multi-byte character is never
// cut in half.
std::string constellation_key(std::string_view satellite) {
    if (satellite.empty() || static_cast<unsigned char>(satellite.front()) >= 0x80) return {};
    return std::string(1, satellite.front());
}

std::string DoubleDifferenceError::debug() const { return std::visit(DebugVisitor{}, value); }

std::expected<void, DoubleDifferenceError> check_base_position(const Vec3& base_m) {
    if (!finite3(base_m)) return invalid("rtk base position_m", "not finite");
    const double norm = std::sqrt(base_m[0] * base_m[0] + base_m[1] * base_m[1] + base_m[2] * base_m[2]);
    if (!std::isfinite(norm)) return invalid("rtk base position_m", "out of range");
    // Tested ahead of the radius limits, so a base at the origin is reported as degenerate and not
    // merely out of range.
    if (norm == 0.0) return invalid("rtk base position_m", "degenerate geometry");
    // A base away from the Earth would make every elevation, reference and
    // mask a fiction.
    if (norm < quality::kMinPlausibleReceiverRadiusM || norm > quality::kMaxPlausibleReceiverRadiusM) {
        return invalid("rtk base position_m", "out of range");
    }
    return {};
}

// The elevation is in radians, as the comparison in `apply_elevation_mask` requires.
// `check_satellite` runs first because the angle needs a finite line of sight that is not zero.
std::expected<double, DoubleDifferenceError> checked_elevation(const Vec3& base_m, const Vec3& satellite_m) {
    if (auto ok = check_satellite(base_m, satellite_m); !ok) return std::unexpected(std::move(ok.error()));
    const double elevation = estimation::substrate::frames::satazel(base_m, satellite_m)[1];
    if (!std::isfinite(elevation)) return invalid("rtk satellite elevation", "not finite");
    return elevation;
}

std::expected<Vec3, DoubleDifferenceError> baseline_satellite_position(const BaselineReferenceEpoch& epoch,
                                                                       std::string_view satellite) {
    const auto it = epoch.satellite_positions_m.find(std::string(satellite));
    if (it == epoch.satellite_positions_m.end()) {
        return fail(dd_error::MissingSatellitePosition{std::string(satellite)});
    }
    return it->second;
}

// The plain mean of the elevations in radians: 0.5 and 0.7 score 0.6. The satellite needs a
// position in every epoch passed, or the call fails, and `epochs` must not be empty, since the
// mean would be 0/0.
std::expected<double, DoubleDifferenceError> average_elevation_score(
    const Vec3& base_m, const std::vector<const BaselineReferenceEpoch*>& epochs, std::string_view satellite) {
    if (!finite3(base_m)) return invalid("rtk base position_m", "not finite");
    double sum = 0.0;
    for (const auto* epoch : epochs) {
        auto pos = baseline_satellite_position(*epoch, satellite);
        if (!pos) return std::unexpected(std::move(pos.error()));
        auto elevation = checked_elevation(base_m, *pos);
        if (!elevation) return std::unexpected(std::move(elevation.error()));
        sum += *elevation;
    }
    return sum / static_cast<double>(epochs.size());
}

// `candidates` must not be empty, because the first scored entry is returned unconditionally. Both
// callers here ensure it: one refuses an empty common set, the other keeps its last non-empty
// intersection.
std::expected<std::string, DoubleDifferenceError> highest_elevation_reference(
    const Vec3& base_m, const std::vector<const BaselineReferenceEpoch*>& epochs,
    const std::set<std::string>& candidates) {
    std::vector<std::pair<std::string, double>> scored;
    scored.reserve(candidates.size());
    for (const auto& candidate : candidates) {
        interrupt::poll();
        auto score = average_elevation_score(base_m, epochs, candidate);
        if (!score) return std::unexpected(std::move(score.error()));
        scored.emplace_back(candidate, *score);
    }
    // Candidates arrive ascending, so a stable sort on the score alone leaves
    // equal (or incomparable) scores in token order.
    veldrian_core::algorithm::stable_sort(scored.begin(), scored.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    return scored.front().first;
}

// Returns one satellite per constellation, valid for every epoch that holds the constellation.
// Without satellites in any epoch, the automatic and per-system selections give an empty map,
// while a single named satellite is refused, since there is no constellation for it to serve.
std::expected<std::map<std::string, std::string>, DoubleDifferenceError> baseline_reference_satellites(
    const Vec3& base_m, const std::vector<BaselineReferenceEpoch>& epochs, BaselineReferenceSelection selection) {
    if (auto ok = check_base_position(base_m); !ok) return std::unexpected(std::move(ok.error()));
    // Covers every listed satellite, not just the candidates, so a missing or unusable position is
    // reported ahead of any problem with the selection. `baseline_reference_schedule` relies on
    // this having finished when it sees `NoCommonReferenceSatellite`.
    for (const auto& epoch : epochs) {
        interrupt::poll();
        for (const auto& satellite : epoch.satellites) {
            auto pos = baseline_satellite_position(epoch, satellite);
            if (!pos) return std::unexpected(std::move(pos.error()));
            if (auto ok = check_satellite(base_m, *pos); !ok) return std::unexpected(std::move(ok.error()));
        }
    }
    std::set<std::string> keys;
    for (const auto& s : all_satellites(epochs)) keys.insert(constellation_key(s));
    const auto common = common_by_system(epochs);

    std::map<std::string, std::string> out;
    if (std::holds_alternative<reference_selection::Automatic>(selection)) {
        for (const auto& key : keys) {
            const auto it = common.find(key);
            // The set is empty when no satellite lasts through all epochs of its constellation.
            // Keys run in ascending order, so the error names the first such constellation.
            if (it == common.end() || it->second.empty()) return fail(dd_error::NoCommonReferenceSatellite{key});
            auto chosen = highest_elevation_reference(base_m, epochs_for_system(epochs, key), it->second);
            if (!chosen) return std::unexpected(std::move(chosen.error()));
            out.emplace(key, std::move(*chosen));
        }
        return out;
    }
    if (auto* single = std::get_if<reference_selection::Satellite>(&selection)) {
        // One named satellite can be the reference of one constellation only, so data with two, or
        // with none, is refused.
        if (keys.size() != 1) return fail(dd_error::ReferenceSatelliteSingleSystem{std::move(single->satellite_id)});
        const auto& key = *keys.begin();
        if (!in_common(common, key, single->satellite_id)) {
            return fail(dd_error::ReferenceSatelliteMissing{std::move(single->satellite_id)});
        }
        out.emplace(key, std::move(single->satellite_id));
        return out;
    }
    auto& table = std::get<reference_selection::PerSystem>(selection).table;
    if (table.empty() && !keys.empty()) return fail(dd_error::ReferenceSatelliteMissingSystem{*keys.begin()});
    // Walks the constellations in the data, not the table: table entries for absent ones are
    // ignored, while each one present needs an entry that is common to all its epochs.
    for (const auto& key : keys) {
        const auto entry = table.find(key);
        if (entry == table.end()) return fail(dd_error::ReferenceSatelliteMissingSystem{key});
        if (!in_common(common, key, entry->second)) return fail(dd_error::ReferenceSatelliteMissing{entry->second});
        out.emplace(key, entry->second);
    }
    return out;
}

std::expected<ReferenceSchedule, DoubleDifferenceError> baseline_reference_schedule(
    const Vec3& base_m, const std::vector<BaselineReferenceEpoch>& epochs, BaselineReferenceSelection selection) {
    const bool automatic = std::holds_alternative<reference_selection::Automatic>(selection);
    auto whole = baseline_reference_satellites(base_m, epochs, std::move(selection));
    ReferenceSchedule out;
    if (whole) {
        // A satellite that serves the whole arc becomes a single span from epoch 0.
        for (auto& [key, satellite] : *whole) out[key].push_back({0, std::move(satellite)});
        return out;
    }
    // Only an automatic choice may change satellites along the arc. One named by the caller serves
    // throughout or is refused, and errors of any other kind pass through.
    if (!automatic || !std::holds_alternative<dd_error::NoCommonReferenceSatellite>(whole.error().value)) {
        return std::unexpected(std::move(whole.error()));
    }
    // Every position was checked by the whole-arc choice before it looked
    // for a common satellite.
    std::set<std::string> keys;
    for (const auto& s : all_satellites(epochs)) keys.insert(constellation_key(s));
    // Every constellation is redone, including those that did have a common satellite. For these
    // the intersection never empties, so they get one span with the same satellite as the
    // whole-arc choice.
    for (const auto& key : keys) {
        std::vector<std::size_t> holding;  // the epochs that hold the constellation
        std::vector<std::vector<std::string>> in_view;
        for (std::size_t i = 0; i < epochs.size(); ++i) {
            std::vector<std::string> of_key;
            for (const auto& s : epochs[i].satellites) {
                // Keeps the order of `satellites`, which must be ascending because
                // `set_intersection` below works on sorted ranges.
                if (constellation_key(s) == key) of_key.push_back(s);
            }
            if (of_key.empty()) continue;
            holding.push_back(i);
            in_view.push_back(std::move(of_key));
        }
        auto& spans = out[key];
        std::size_t start = 0;
        // Greedy: each span runs as far as at least one satellite stays in view. With {G01, G02},
        // {G02, G03}, {G03}, {G03} in epochs 0 to 3, the intersection from 0 shrinks to {G02} and
        // empties at epoch 2, so G02 serves from 0; the next span starts at 2 and G03 serves to
        // the end.
        while (start < holding.size()) {
            interrupt::poll();
            // The satellites that stay longest from `start`, and where the
            // last of them leaves.
            std::vector<std::string> staying = in_view[start];
            std::size_t end = start + 1;
            for (; end < holding.size(); ++end) {
                std::vector<std::string> both;
                std::set_intersection(staying.begin(), staying.end(), in_view[end].begin(), in_view[end].end(),
                                      std::back_inserter(both));
                // Leaves before `staying` is overwritten, so it still holds the satellites that
                // lasted, and `end` is the first position they do not serve.
                if (both.empty()) break;
                staying = std::move(both);
            }
            std::vector<const BaselineReferenceEpoch*> served;
            served.reserve(end - start);
            // `start` and `end` count positions in `holding`, not epochs, so the lookup is needed
            // to skip epochs without this constellation.
            for (std::size_t k = start; k < end; ++k) served.push_back(&epochs[holding[k]]);
            auto chosen = highest_elevation_reference(base_m, served,
                                                      std::set<std::string>(staying.begin(), staying.end()));
            if (!chosen) return std::unexpected(std::move(chosen.error()));
            // The first span is dated from epoch 0 even if the constellation appears later; the
            // others carry real epoch indices. With `holding` at 3, 4, 7 and a break at the third
            // position, the spans start at 0 and 7.
            spans.push_back({spans.empty() ? 0 : holding[start], std::move(*chosen)});
            // `end` is at least `start + 1`, so the loop always advances.
            start = end;
        }
    }
    return out;
}

std::map<std::string, std::string> first_references(const ReferenceSchedule& schedule) {
    std::map<std::string, std::string> out;
    for (const auto& [key, spans] : schedule) {
        if (!spans.empty()) out.emplace(key, spans.front().satellite);
    }
    return out;
}

// Finds the satellite serving at one epoch; spans must be in ascending order of `first_epoch`,
// since the search stops at the first later one. With G02 from 0 and G07 from 5, epoch 4 gives
// G02, and epoch 5 and all after it give G07.
std::map<std::string, std::string> references_at(const ReferenceSchedule& schedule, std::size_t epoch_index) {
    std::map<std::string, std::string> out;
    for (const auto& [key, spans] : schedule) {
        const std::string* serving = nullptr;
        for (const auto& span : spans) {
            // The null test lets the first span serve whatever its `first_epoch`, in line with
            // `span_ranges`, which starts it at 0.
            if (serving != nullptr && span.first_epoch > epoch_index) break;
            serving = &span.satellite;
        }
        if (serving != nullptr) out.emplace(key, *serving);
    }
    return out;
}

// Half-open epoch ranges, one per span in the same order: starts 0 and 5 with 10 epochs give (0,
// 5) and (5, 10).
std::vector<std::pair<std::size_t, std::size_t>> span_ranges(const std::vector<ReferenceSpan>& spans,
                                                             std::size_t epoch_count) {
    std::vector<std::pair<std::size_t, std::size_t>> out;
    for (std::size_t k = 0; k < spans.size(); ++k) {
        const std::size_t first = k == 0 ? 0 : spans[k].first_epoch;
        const std::size_t end = k + 1 < spans.size() ? spans[k + 1].first_epoch : epoch_count;
        // The maximum turns a range that would end before it starts into an empty one: a last span
        // from 5 with 3 epochs gives (5, 5).
        out.emplace_back(first, std::max(first, end));
    }
    return out;
}

// Id "G07" with first epoch 5 becomes "G07@ref5", so a satellite that serves two separate spans
// has a different id in each.
std::string span_reference_id(std::string_view id, std::size_t first_epoch) {
    return std::string(id) + "@ref" + std::to_string(first_epoch);
}

// Applies the mask epoch by epoch, so a satellite can be kept in one epoch and also appear in
// `masked` because of another. A position that fails its check refuses the whole call.
std::expected<ElevationMaskResult, DoubleDifferenceError> apply_elevation_mask(
    const Vec3& base_m, const std::vector<ElevationMaskEpoch>& epochs, double mask_deg) {
    if (auto ok = check_base_position(base_m); !ok) return std::unexpected(std::move(ok.error()));
    if (!std::isfinite(mask_deg)) return invalid("rtk elevation mask_deg", "not finite");
    // Negative masks are allowed, down to -90 degrees.
    if (std::fabs(mask_deg) > 90.0) return invalid("rtk elevation mask_deg", "out of range");
    const double mask_rad = mask_deg * kDegToRad;
    ElevationMaskResult out;
    out.epochs.reserve(epochs.size());
    std::set<std::string> masked;
    for (const auto& epoch : epochs) {
        // Added before any satellite is tested, so an epoch that loses them all still has its
        // empty list and the indices match the input.
        auto& kept = out.epochs.emplace_back();
        for (const auto& [satellite, pos] : epoch) {
            auto elevation = checked_elevation(base_m, pos);
            if (!elevation) return std::unexpected(std::move(elevation.error()));
            // A satellite exactly at the mask is kept.
            if (mask_rad <= *elevation) {
                kept.push_back(satellite);
            } else {
                masked.insert(satellite);
            }
        }
    }
    // Copied from a set, so each satellite appears once, in ascending order.
    out.masked.assign(masked.begin(), masked.end());
    return out;
}

// Gives the shortest id that keeps a renamed arc visible. For G05, if one receiver still uses the
// plain "G05", the other's id is taken, so "G05" and "G05~ra1" give "G05~ra1"; two equal ids give
// that id. Only two different renamed ids need the long form, such as
// "G05:base=G05~ra1,rover=G05~ra2".
std::string sd_ambiguity_token(std::string_view satellite, std::string_view base_id, std::string_view rover_id) {
    if (base_id == satellite) return std::string(rover_id);
    if (rover_id == satellite || base_id == rover_id) return std::string(base_id);
    std::string out;
    out.reserve(satellite.size() + base_id.size() + rover_id.size() + 14);
    out.append(satellite).append(":base=").append(base_id).append(",rover=").append(rover_id);
    return out;
}

// The plain satellite id stands only while both single differences are plain. A renamed reference
// changes the token even if the satellite's own arc is unbroken: G05 against G02 with "G02~ra1"
// gives "G05|ref=G02~ra1".
std::string dd_ambiguity_token(std::string_view satellite, std::string_view sd_id, std::string_view reference_sd_id,
                               std::string_view reference_satellite) {
    if (sd_id == satellite && reference_sd_id == reference_satellite) return std::string(satellite);
    std::string out;
    out.reserve(sd_id.size() + reference_sd_id.size() + 5);
    out.append(sd_id).append("|ref=").append(reference_sd_id);
    return out;
}

}  // namespace veldrian_core::rtk
