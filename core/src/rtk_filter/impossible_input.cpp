/*
 * Looks for the first value in RTK input that cannot be real and returns it as an ImpossibleInput
 * saying where it sits, or nothing when the input passes. Small checks, one per kind of value,
 * return a Found, and their callers return it at once, so the order of the checks decides which of
 * several bad values is reported. Finite tests come before range tests, because the range helpers
 * let a value that is not a number through. The two arc functions walk the epochs by index and
 * carry the last time tags from epoch to epoch, while the set of satellites met starts afresh for
 * each list or table.
 */
#include "rtk_filter/impossible_input.hpp"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <type_traits>
#include <utility>

#include <fmt/format.h>

#include "astro/math/vec3.hpp"
#include "id/id.hpp"
#include "interrupt/interrupt.hpp"
#include "quality/solution_validation.hpp"
#include "rtk_filter/arc/dual.hpp"
#include "rtk_filter/model.hpp"

namespace veldrian_core::rtk_filter {

namespace {

// The reasons are string literals, which live as long as the program. ImpossibleInput keeps its
// reason as a view, so a reason built at run time would dangle once its string was gone.
constexpr std::string_view kNotFinite = "not finite";
constexpr std::string_view kNotPositive = "not positive";
constexpr std::string_view kBeyondSatellites = "beyond any satellite";
// A satellite below the top of the receivers' band would be a receiver's
// neighbour, not a navigation satellite some 20,000 km up.
constexpr std::string_view kTooClose = "too close to the Earth";
constexpr std::string_view kRepeated = "repeated";
constexpr std::string_view kNoSatellite = "names no satellite";
constexpr std::string_view kNotAfter = "not after the previous epoch";

using Found = std::optional<ImpossibleInput>;

// Builds a refusal tied to an epoch. The satellite's token is copied into the result, but the
// field stays a view, so callers must pass a literal or a constant such as the names in kBase.
// Without a satellite the refusal speaks of the epoch as a whole.
Found at(std::size_t epoch, std::optional<std::string_view> satellite, std::string_view field,
         std::string_view reason) {
    ImpossibleInput out;
    out.epoch_index = epoch;
    if (satellite) out.satellite_id = std::string(*satellite);
    out.field = field;
    out.reason = reason;
    return out;
}

namespace v3 = astro::math::vec3;

// The limit itself counts as too close, and so does the zero vector. A position that is not finite
// gives false here, so a caller has to test for that separately.
bool too_close(const Vec3& satellite) {
    return v3::all_finite(satellite) && v3::norm(satellite) <= quality::kMaxPlausibleReceiverRadiusM;
}

// Why a code cannot be a range, if it cannot. Written so that a code that
// is not a number passes (refused before as not finite).
std::optional<std::string_view> unranged(double code_m) {
    // For example 0.0 m is refused as not positive and 1.0e8 m as beyond any satellite, since that
    // bound is inclusive, while 2.3e7 m passes.
    if (code_m <= 0.0) return kNotPositive;
    if (beyond_any_satellite(code_m)) return kBeyondSatellites;
    return std::nullopt;
}

// The times and the velocity an epoch carries as a whole.
Found non_finite_epoch_values(std::size_t epoch,
                              std::initializer_list<std::pair<std::optional<double>, std::string_view>> times,
                              const std::optional<Vec3>& velocity_mps) {
    // An absent time is skipped, not refused. The list is tested in the order the caller wrote it,
    // so the first name in it wins when several times are bad.
    for (const auto& [value, field] : times) {
        if (value && !std::isfinite(*value)) return at(epoch, std::nullopt, field, kNotFinite);
    }
    if (velocity_mps && !v3::all_finite(*velocity_mps)) return at(epoch, std::nullopt, "velocity_mps", kNotFinite);
    return std::nullopt;
}

// The first of a satellite's named values that is not finite.
Found non_finite_value(std::size_t epoch, std::string_view satellite,
                       std::initializer_list<std::pair<double, std::string_view>> values) {
    for (const auto& [value, field] : values) {
        if (!std::isfinite(value)) return at(epoch, satellite, field, kNotFinite);
    }
    return std::nullopt;
}

// One time tag over the epochs: each epoch that carries it must come after
// the last one that did.
template <typename T>
class Ascending {
public:
    // Equal tags are refused too: for 10.0, absent, 10.0 the answers are true, true, false, the
    // third being compared with the first across the gap. The new tag is stored even when it is
    // refused, which the callers never notice because they stop at the first false.
    bool next(const std::optional<T>& value) {
        if (!value) return true;
        if constexpr (std::is_floating_point_v<T>) {
            // A value that is not a number compares false with everything, so storing it would
            // make the next tag look out of order. It is passed over and last_ stays as it was;
            // the epoch's finite check is what reports it.
            if (!std::isfinite(*value)) return true;
        }
        const bool after = !last_ || *last_ < *value;
        last_ = *value;
        return after;
    }

private:
    std::optional<T> last_;
};

// The satellites met so far in one epoch, kept across epochs for its buffer.
// A satellite is what its token names: "G7" beside "G07" is one satellite
// met twice, as the rest of the library judges it, and a row of each would
// be solved as two satellites with one clock and one orbit; a token that
// names no satellite ("GXX", "g07") has no orbit or clock to be solved with.
class Seen {
public:
    void clear() { ids_.clear(); }
    // Why the satellite cannot join the epoch, if it cannot.
    std::optional<std::string_view> add(std::string_view satellite) {
        // The parsed id is stored and compared, not the text, which is how two spellings of one
        // satellite meet.
        const auto id = id::GnssSatelliteId::parse(satellite);
        if (!id) return kNoSatellite;
        if (std::find(ids_.begin(), ids_.end(), *id) != ids_.end()) return kRepeated;
        ids_.push_back(*id);
        return std::nullopt;
    }

private:
    std::vector<id::GnssSatelliteId> ids_;
};

// Checks one table in its own order, each satellite's name first, then its position. The finite
// test has to stand before too_close, which would let a position that is not finite pass.
Found impossible_positions(std::size_t epoch, const arc::PositionMap& positions, std::string_view field,
                           Seen& seen) {
    seen.clear();
    for (const auto& [satellite, position] : positions) {
        if (const auto refused = seen.add(satellite)) return at(epoch, satellite, field, *refused);
        if (!v3::all_finite(position)) return at(epoch, satellite, field, kNotFinite);
        if (too_close(position)) return at(epoch, satellite, field, kTooClose);
    }
    return std::nullopt;
}

// A template because both kinds of arc epoch carry these three tables under the same names. Each
// table clears the set of satellites first, so one satellite may stand in all three, but not twice
// in one.
template <typename Epoch>
Found impossible_position_maps(std::size_t epoch, const Epoch& e, Seen& seen) {
    if (auto found = impossible_positions(epoch, e.satellite_positions_m, "satellite_positions_m", seen)) return found;
    if (auto found = impossible_positions(epoch, e.base_satellite_positions_m, "base_satellite_positions_m", seen)) {
        return found;
    }
    return impossible_positions(epoch, e.rover_satellite_positions_m, "rover_satellite_positions_m", seen);
}

// One receiver's list of an arc epoch and the names its values go by.
struct ReceiverFields {
    std::string_view list;
    std::string_view code;
    std::string_view phase;
};
constexpr ReceiverFields kBase{"base", "base.code_m", "base.phase_m"};
constexpr ReceiverFields kRover{"rover", "rover.code_m", "rover.phase_m"};

Found impossible_receiver_list(std::size_t epoch, const std::vector<arc::RtkArcObservation>& list,
                               const ReceiverFields& fields, Seen& seen) {
    // Without this the rover's list would be refused as repeating the satellites of the base's,
    // since impossible_arc_input hands the same set to both calls.
    seen.clear();
    for (const auto& o : list) {
        if (const auto refused = seen.add(o.satellite_id)) return at(epoch, o.satellite_id, fields.list, *refused);
        // Only the code is tested for range further down. A carrier phase holds an unknown number
        // of whole cycles, so any finite value of either sign can be real.
        const auto values = {std::pair{o.code_m, fields.code}, std::pair{o.phase_m, fields.phase}};
        if (auto found = non_finite_value(epoch, o.satellite_id, values)) return found;
        if (const auto reason = unranged(o.code_m)) return at(epoch, o.satellite_id, fields.code, *reason);
    }
    return std::nullopt;
}

Found impossible_dual_codes(std::size_t epoch, const arc::RtkDualFrequencySatelliteObservation& o) {
    if (auto found = non_finite_value(epoch, o.satellite_id,
                                      {{o.base.p1_m, "base.p1_m"},
                                       {o.base.p2_m, "base.p2_m"},
                                       {o.base.phi1_cycles, "base.phi1_cycles"},
                                       {o.base.phi2_cycles, "base.phi2_cycles"},
                                       {o.base.f1_hz, "base.f1_hz"},
                                       {o.base.f2_hz, "base.f2_hz"},
                                       {o.rover.p1_m, "rover.p1_m"},
                                       {o.rover.p2_m, "rover.p2_m"},
                                       {o.rover.phi1_cycles, "rover.phi1_cycles"},
                                       {o.rover.phi2_cycles, "rover.phi2_cycles"},
                                       {o.rover.f1_hz, "rover.f1_hz"},
                                       {o.rover.f2_hz, "rover.f2_hz"}})) {
        return found;
    }
    const std::pair<double, std::string_view> codes[] = {
        {o.base.p1_m, "base.p1_m"}, {o.base.p2_m, "base.p2_m"}, {o.rover.p1_m, "rover.p1_m"}, {o.rover.p2_m, "rover.p2_m"}};
    for (const auto& [code, field] : codes) {
        if (const auto reason = unranged(code)) return at(epoch, o.satellite_id, field, *reason);
    }
    return std::nullopt;
}

// A table's key as text, whichever way the table is keyed.
const std::string& scale_key(const std::string& key) { return key; }
const std::string& scale_key(const ambiguity::AmbiguityId& key) { return key.text; }

// Goes through all the wavelengths before the first offset, so a bad wavelength is reported even
// when an offset with a smaller key is bad as well. An offset may be zero or negative; it only has
// to be finite.
template <typename Key>
Found impossible_scale_tables(const std::map<Key, double>& wavelengths_m, const std::map<Key, double>& offsets_m,
                              std::optional<std::size_t> epoch) {
    const auto refuse = [&](const Key& key, std::string_view field, std::string_view reason) {
        ImpossibleInput out;
        out.epoch_index = epoch;
        // Copied, because scale_key returns a reference into the caller's table and the refusal
        // may outlive that table.
        out.ambiguity_id = scale_key(key);
        out.field = field;
        out.reason = reason;
        return out;
    };
    for (const auto& [key, wavelength] : wavelengths_m) {
        if (!std::isfinite(wavelength)) return refuse(key, "wavelengths_m", kNotFinite);
        if (!(wavelength > 0.0)) return refuse(key, "wavelengths_m", kNotPositive);
    }
    for (const auto& [key, offset] : offsets_m) {
        if (!std::isfinite(offset)) return refuse(key, "offsets_m", kNotFinite);
    }
    return std::nullopt;
}

// Has to run before the order of the times is tested, since Ascending passes over a time that is
// not finite without a word.
Found arc_epoch_values(std::size_t epoch, const arc::RtkArcEpoch& e) {
    return non_finite_epoch_values(epoch, {{e.prediction_time_s, "prediction_time_s"}}, e.velocity_mps);
}

// The two parts of the Julian date are tested here for being finite and nowhere for order; the
// order of the epochs is judged by the gap and prediction tags alone.
Found dual_epoch_values(std::size_t epoch, const arc::RtkDualFrequencyArcEpoch& e) {
    return non_finite_epoch_values(epoch,
                                   {{e.jd_whole, "jd_whole"},
                                    {e.jd_fraction, "jd_fraction"},
                                    {e.gap_time_s, "gap_time_s"},
                                    {e.prediction_time_s, "prediction_time_s"}},
                                   e.velocity_mps);
}

// Tests all the numbers and positions for being finite before any range or distance. unranged and
// too_close both let a value that is not a number pass, so the later tests rely on the earlier
// ones.
Found impossible_measurement(std::size_t epoch, const model::SatMeas& m) {
    if (auto found = non_finite_value(epoch, m.sat,
                                      {{m.base_code_m, "base_code_m"},
                                       {m.base_phase_m, "base_phase_m"},
                                       {m.rover_code_m, "rover_code_m"},
                                       {m.rover_phase_m, "rover_phase_m"}})) {
        return found;
    }
    const std::pair<const Vec3*, std::string_view> positions[] = {
        {&m.base_tx_pos, "base_tx_pos"}, {&m.rover_tx_pos, "rover_tx_pos"}, {&m.pos, "pos"}};
    for (const auto& [position, field] : positions) {
        if (!v3::all_finite(*position)) return at(epoch, m.sat, field, kNotFinite);
    }
    if (const auto reason = unranged(m.base_code_m)) return at(epoch, m.sat, "base_code_m", *reason);
    if (const auto reason = unranged(m.rover_code_m)) return at(epoch, m.sat, "rover_code_m", *reason);
    if (too_close(m.base_tx_pos)) return at(epoch, m.sat, "base_tx_pos", kTooClose);
    if (too_close(m.rover_tx_pos)) return at(epoch, m.sat, "rover_tx_pos", kTooClose);
    if (too_close(m.pos)) return at(epoch, m.sat, "pos", kTooClose);
    return std::nullopt;
}

}  // namespace

std::string ImpossibleInput::message() const {
    std::string where;
    // Puts " at " before the first part and ", " before later ones, so epoch 3 and satellite G07
    // give " at epoch 3, satellite G07". With no part set the text runs straight from "input" to
    // the field.
    const auto place = [&](std::string_view what, const auto& name) {
        where += where.empty() ? " at " : ", ";
        where += fmt::format("{} {}", what, name);
    };
    if (epoch_index) place("epoch", *epoch_index);
    if (satellite_id) place("satellite", *satellite_id);
    if (ambiguity_id) place("ambiguity", *ambiguity_id);
    return fmt::format("impossible RTK input{}, {}: {}", where, field, reason);
}

// Both limits count as plausible. A position that is not finite gives false, so false alone does
// not mean the position can be used.
bool implausible_receiver(const std::array<double, 3>& position_m) {
    if (!v3::all_finite(position_m)) return false;
    const double r = v3::norm(position_m);
    return r < quality::kMinPlausibleReceiverRadiusM || r > quality::kMaxPlausibleReceiverRadiusM;
}

std::optional<ImpossibleInput> impossible_epoch_input(const model::Epoch& epoch, std::size_t epoch_index) {
    if (auto found = non_finite_epoch_values(epoch_index, {{epoch.dt_s, "dt_s"}}, epoch.velocity_mps)) return found;
    // One set serves both lists, so a satellite that is a reference and also stands among the
    // others is refused as repeated, under the name of the second list.
    Seen seen;
    for (const auto* list : {&epoch.references, &epoch.nonref}) {
        const std::string_view name = list == &epoch.references ? "references" : "nonref";
        for (const auto& m : *list) {
            if (const auto refused = seen.add(m.sat)) return at(epoch_index, m.sat, name, *refused);
            if (auto found = impossible_measurement(epoch_index, m)) return found;
        }
    }
    return std::nullopt;
}

std::optional<ImpossibleInput> impossible_arc_input(const std::vector<arc::RtkArcEpoch>& epochs) {
    // The exact tags and the tags in seconds are two separate sequences. An epoch that carries one
    // kind is compared with the last epoch that carried the same kind, never across kinds.
    Ascending<astro::time::exact::ExactEpoch> exact;
    Ascending<double> seconds;
    Seen seen;
    for (std::size_t i = 0; i < epochs.size(); ++i) {
        interrupt::poll();
        const auto& e = epochs[i];
        if (auto found = arc_epoch_values(i, e)) return found;
        if (!exact.next(e.prediction_epoch)) return at(i, std::nullopt, "prediction_epoch", kNotAfter);
        if (!seconds.next(e.prediction_time_s)) return at(i, std::nullopt, "prediction_time_s", kNotAfter);
        if (auto found = impossible_receiver_list(i, e.base, kBase, seen)) return found;
        if (auto found = impossible_receiver_list(i, e.rover, kRover, seen)) return found;
        if (auto found = impossible_position_maps(i, e, seen)) return found;
    }
    return std::nullopt;
}

std::optional<ImpossibleInput> impossible_dual_arc_input(const std::vector<arc::RtkDualFrequencyArcEpoch>& epochs) {
    // Four sequences, each judged by itself: the gap and the prediction times, both as exact
    // epochs and as seconds. An absent tag leaves its sequence untouched.
    Ascending<astro::time::exact::ExactEpoch> gap_exact, exact;
    Ascending<double> gap_seconds, seconds;
    Seen seen;
    for (std::size_t i = 0; i < epochs.size(); ++i) {
        const auto& e = epochs[i];
        if (auto found = dual_epoch_values(i, e)) return found;
        if (!gap_exact.next(e.gap_epoch)) return at(i, std::nullopt, "gap_epoch", kNotAfter);
        if (!gap_seconds.next(e.gap_time_s)) return at(i, std::nullopt, "gap_time_s", kNotAfter);
        if (!exact.next(e.prediction_epoch)) return at(i, std::nullopt, "prediction_epoch", kNotAfter);
        if (!seconds.next(e.prediction_time_s)) return at(i, std::nullopt, "prediction_time_s", kNotAfter);
        // A dual-frequency observation holds base and rover together, so an epoch has one list and
        // needs one clearing. impossible_position_maps clears the same set again before each
        // table.
        seen.clear();
        for (const auto& o : e.observations) {
            if (const auto refused = seen.add(o.satellite_id)) return at(i, o.satellite_id, "observations", *refused);
            if (auto found = impossible_dual_codes(i, o)) return found;
        }
        if (auto found = impossible_position_maps(i, e, seen)) return found;
    }
    return std::nullopt;
}

std::optional<ImpossibleInput> impossible_carrier_scales(const std::map<std::string, double>& wavelengths_m,
                                                         const std::map<std::string, double>& offsets_m) {
    // These tables serve the whole solve, so the refusal carries no epoch and its message starts
    // with the ambiguity.
    return impossible_scale_tables(wavelengths_m, offsets_m, std::nullopt);
}

std::optional<ImpossibleInput> impossible_carrier_scales(
    const std::map<ambiguity::AmbiguityId, double>& wavelengths_m,
    const std::map<ambiguity::AmbiguityId, double>& offsets_m, std::optional<std::size_t> epoch_index) {
    return impossible_scale_tables(wavelengths_m, offsets_m, epoch_index);
}

}  // namespace veldrian_core::rtk_filter
