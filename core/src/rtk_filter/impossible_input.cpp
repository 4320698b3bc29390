#include "rtk_filter/impossible_input.hpp"

#include <algorithm>
#include <cmath>
#include <type_traits>

#include <fmt/format.h>

#include "astro/math/vec3.hpp"
#include "interrupt/interrupt.hpp"
#include "quality/solution_validation.hpp"
#include "rtk_filter/arc/dual.hpp"
#include "rtk_filter/model.hpp"

namespace veldrian_core::rtk_filter {

namespace {

constexpr std::string_view kNotPositive = "not positive";
// A satellite below the top of the receivers' band would be a receiver's
// neighbour, not a navigation satellite some 20,000 km up.
constexpr std::string_view kTooClose = "too close to the Earth";
constexpr std::string_view kRepeated = "repeated";
constexpr std::string_view kNotAfter = "not after the previous epoch";

using Found = std::optional<ImpossibleInput>;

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

bool too_close(const Vec3& satellite) {
    return v3::all_finite(satellite) && v3::norm(satellite) <= quality::kMaxPlausibleReceiverRadiusM;
}

// Written so that a code that is not a number passes.
bool not_positive(double code_m) { return code_m <= 0.0; }

// One time tag over the epochs: each epoch that carries it must come after
// the last one that did.
template <typename T>
class Ascending {
public:
    bool next(const std::optional<T>& value) {
        if (!value) return true;
        if constexpr (std::is_floating_point_v<T>) {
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
class Seen {
public:
    void clear() { names_.clear(); }
    // False when the satellite was met before.
    bool add(std::string_view satellite) {
        if (std::find(names_.begin(), names_.end(), satellite) != names_.end()) return false;
        names_.push_back(satellite);
        return true;
    }

private:
    std::vector<std::string_view> names_;
};

Found impossible_positions(std::size_t epoch, const arc::PositionMap& positions, std::string_view field) {
    for (const auto& [satellite, position] : positions) {
        if (too_close(position)) return at(epoch, satellite, field, kTooClose);
    }
    return std::nullopt;
}

template <typename Epoch>
Found impossible_position_maps(std::size_t epoch, const Epoch& e) {
    if (auto found = impossible_positions(epoch, e.satellite_positions_m, "satellite_positions_m")) return found;
    if (auto found = impossible_positions(epoch, e.base_satellite_positions_m, "base_satellite_positions_m")) {
        return found;
    }
    return impossible_positions(epoch, e.rover_satellite_positions_m, "rover_satellite_positions_m");
}

Found impossible_receiver_list(std::size_t epoch, const std::vector<arc::RtkArcObservation>& list,
                               std::string_view name, std::string_view code_field, Seen& seen) {
    seen.clear();
    for (const auto& o : list) {
        if (!seen.add(o.satellite_id)) return at(epoch, o.satellite_id, name, kRepeated);
        if (not_positive(o.code_m)) return at(epoch, o.satellite_id, code_field, kNotPositive);
    }
    return std::nullopt;
}

Found impossible_dual_codes(std::size_t epoch, const arc::RtkDualFrequencySatelliteObservation& o) {
    const std::pair<double, std::string_view> codes[] = {
        {o.base.p1_m, "base.p1_m"}, {o.base.p2_m, "base.p2_m"}, {o.rover.p1_m, "rover.p1_m"}, {o.rover.p2_m, "rover.p2_m"}};
    for (const auto& [code, field] : codes) {
        if (not_positive(code)) return at(epoch, o.satellite_id, field, kNotPositive);
    }
    return std::nullopt;
}

Found impossible_measurement(std::size_t epoch, const model::SatMeas& m) {
    if (not_positive(m.base_code_m)) return at(epoch, m.sat, "base_code_m", kNotPositive);
    if (not_positive(m.rover_code_m)) return at(epoch, m.sat, "rover_code_m", kNotPositive);
    if (too_close(m.base_tx_pos)) return at(epoch, m.sat, "base_tx_pos", kTooClose);
    if (too_close(m.rover_tx_pos)) return at(epoch, m.sat, "rover_tx_pos", kTooClose);
    if (too_close(m.pos)) return at(epoch, m.sat, "pos", kTooClose);
    return std::nullopt;
}

}  // namespace

std::string ImpossibleInput::message() const {
    if (!satellite_id) return fmt::format("impossible RTK input at epoch {}, {}: {}", epoch_index, field, reason);
    return fmt::format("impossible RTK input at epoch {}, satellite {}, {}: {}", epoch_index, *satellite_id, field,
                       reason);
}

bool implausible_receiver(const std::array<double, 3>& position_m) {
    if (!v3::all_finite(position_m)) return false;
    const double r = v3::norm(position_m);
    return r < quality::kMinPlausibleReceiverRadiusM || r > quality::kMaxPlausibleReceiverRadiusM;
}

std::optional<ImpossibleInput> impossible_epoch_input(const model::Epoch& epoch, std::size_t epoch_index) {
    Seen seen;
    for (const auto* list : {&epoch.references, &epoch.nonref}) {
        const std::string_view name = list == &epoch.references ? "references" : "nonref";
        for (const auto& m : *list) {
            if (!seen.add(m.sat)) return at(epoch_index, m.sat, name, kRepeated);
            if (auto found = impossible_measurement(epoch_index, m)) return found;
        }
    }
    return std::nullopt;
}

std::optional<ImpossibleInput> impossible_arc_input(const std::vector<arc::RtkArcEpoch>& epochs) {
    Ascending<astro::time::exact::ExactEpoch> exact;
    Ascending<double> seconds;
    Seen seen;
    for (std::size_t i = 0; i < epochs.size(); ++i) {
        interrupt::poll();
        const auto& e = epochs[i];
        if (!exact.next(e.prediction_epoch)) return at(i, std::nullopt, "prediction_epoch", kNotAfter);
        if (!seconds.next(e.prediction_time_s)) return at(i, std::nullopt, "prediction_time_s", kNotAfter);
        if (auto found = impossible_receiver_list(i, e.base, "base", "base.code_m", seen)) return found;
        if (auto found = impossible_receiver_list(i, e.rover, "rover", "rover.code_m", seen)) return found;
        if (auto found = impossible_position_maps(i, e)) return found;
    }
    return std::nullopt;
}

std::optional<ImpossibleInput> impossible_dual_arc_input(const std::vector<arc::RtkDualFrequencyArcEpoch>& epochs) {
    Ascending<astro::time::exact::ExactEpoch> gap_exact, exact;
    Ascending<double> gap_seconds, seconds;
    Seen seen;
    for (std::size_t i = 0; i < epochs.size(); ++i) {
        const auto& e = epochs[i];
        if (!gap_exact.next(e.gap_epoch)) return at(i, std::nullopt, "gap_epoch", kNotAfter);
        if (!gap_seconds.next(e.gap_time_s)) return at(i, std::nullopt, "gap_time_s", kNotAfter);
        if (!exact.next(e.prediction_epoch)) return at(i, std::nullopt, "prediction_epoch", kNotAfter);
        if (!seconds.next(e.prediction_time_s)) return at(i, std::nullopt, "prediction_time_s", kNotAfter);
        seen.clear();
        for (const auto& o : e.observations) {
            if (!seen.add(o.satellite_id)) return at(i, o.satellite_id, "observations", kRepeated);
            if (auto found = impossible_dual_codes(i, o)) return found;
        }
        if (auto found = impossible_position_maps(i, e)) return found;
    }
    return std::nullopt;
}

}  // namespace veldrian_core::rtk_filter
