// The numerical pieces of the single-point solver: the iterate with one
// receiver clock per clock system, clock columns, the weighted normal
// matrix, the Gauss-Newton step and its norm, the weighted design, the
// position covariance and the history of robust outer states.
//
// Parameter vector: [x, y, z, c1, ..., cs] in metres, clocks as bias times
// the speed of light in clock-system order. A design row is
// (-e, 0, ..., 1, ..., 0) with the 1 in the satellite's clock column.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <variant>
#include <vector>

#include "dop/dop.hpp"
#include "spp/inputs.hpp"

namespace veldrian_core::spp {

using Vec3 = std::array<double, 3>;
using Mat3 = std::array<std::array<double, 3>, 3>;

struct IterateState {
    std::vector<std::pair<GnssSystem, double>> clocks;
    Vec3 position{};
    double default_clock = 0.0;

    static IterateState from_guess(const std::array<double, 4>& guess) {
        return IterateState{{}, {guess[0], guess[1], guess[2]}, guess[3]};
    }
    double clock_for(GnssSystem system) const;
    std::vector<double> parameters(std::span<const GnssSystem> systems) const;
    void update(std::span<const GnssSystem> systems, std::span<const double> parameters);
};

GnssSystem clock_system_of(GnssSatelliteId satellite, QzssClock qzss_clock);
std::vector<GnssSystem> clock_systems(std::span<const GnssSatelliteId> used, QzssClock qzss_clock);
std::vector<std::size_t> clock_columns(std::span<const GnssSatelliteId> used, std::span<const GnssSystem> systems,
                                       QzssClock qzss_clock);

// Row-major n x n.
using NormalMatrix = std::vector<double>;

std::optional<NormalMatrix> weighted_normal_matrix(std::span<const Vec3> rows, std::span<const std::size_t> columns,
                                                   std::size_t n, std::span<const double> weights);
std::optional<std::vector<double>> rtklib_step(std::span<const Vec3> rows, std::span<const std::size_t> columns,
                                               std::size_t n, std::span<const double> weights,
                                               std::span<const double> residuals);

// Clock steps relative to the GPS step of a group when GPS is a member.
struct ClockGroup {
    std::size_t first_column = 3;
    std::vector<GnssSystem> members;
};
double rtklib_step_norm(std::span<const double> dx, std::span<const ClockGroup> groups);

// Row-major m x n.
std::optional<std::vector<double>> weighted_design(std::span<const Vec3> rows, std::span<const std::size_t> columns,
                                                   std::size_t n, std::span<const double> weights);

struct PositionCovariance {
    Mat3 ecef_m2{};
    Mat3 enu_m2{};
};
std::optional<PositionCovariance> spp_position_covariance(std::span<const Vec3> rows,
                                                          std::span<const std::size_t> columns, std::size_t n,
                                                          std::span<const double> weights,
                                                          const frame::Wgs84Geodetic& receiver);

// ---- outer robust states -------------------------------------------------

struct OuterClockKey {
    struct Default {
        friend bool operator==(const Default&, const Default&) = default;
    };
    struct System {
        GnssSystem system;
        friend bool operator==(const System&, const System&) = default;
    };
    struct Key64 {
        std::uint64_t key;
        friend bool operator==(const Key64&, const Key64&) = default;
    };
    struct Key64Byte {
        std::uint64_t key;
        std::uint8_t byte;
        friend bool operator==(const Key64Byte&, const Key64Byte&) = default;
    };
    std::variant<Default, System, Key64, Key64Byte> value;
    friend bool operator==(const OuterClockKey&, const OuterClockKey&) = default;
};

using OuterClocks = std::vector<std::pair<OuterClockKey, double>>;

template <typename T>
struct OuterCycleSample {
    OuterClocks clocks;
    T selection;
    std::vector<double> weights;
    Vec3 position{};
    double scale = 0.0;
};

template <typename T>
struct OuterState {
    std::optional<double> step;
    OuterCycleSample<T> sample;
};

OuterClocks spp_cycle_clocks(const IterateState& iterate);
double outer_state_step_m(const OuterClocks& clocks_a, const Vec3& position_a, const Vec3& position_b,
                          const OuterClocks& clocks_b);

template <typename T>
class OuterCycleDetector {
public:
    explicit OuterCycleDetector(OuterCycleSample<T> first) { history_.push_back({std::nullopt, std::move(first)}); }

    // Appends the sample whatever the answer.
    bool closes_cycle(OuterCycleSample<T> sample, double step, double tolerance);
    const std::vector<OuterState<T>>& history() const noexcept { return history_; }

private:
    std::vector<OuterState<T>> history_;
};

bool outer_samples_match(const OuterClocks& a_clocks, const Vec3& a_position, double a_scale,
                         std::span<const double> a_weights, const OuterClocks& b_clocks, const Vec3& b_position,
                         double b_scale, std::span<const double> b_weights, double tolerance);

template <typename T>
bool OuterCycleDetector<T>::closes_cycle(OuterCycleSample<T> sample, double step, double tolerance) {
    bool found = false;
    if (std::isfinite(step)) {
        for (auto it = history_.rbegin(); it != history_.rend(); ++it) {
            const auto& e = *it;
            if (!e.step || !(*e.step <= step)) continue;
            if (!(e.sample.selection == sample.selection)) continue;
            if (outer_samples_match(e.sample.clocks, e.sample.position, e.sample.scale, e.sample.weights,
                                    sample.clocks, sample.position, sample.scale, sample.weights, tolerance)) {
                found = true;
                break;
            }
        }
    }
    history_.push_back({step, std::move(sample)});
    return found;
}

}  // namespace veldrian_core::spp
