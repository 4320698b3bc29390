// Advanced RAIM protection levels by multiple-hypothesis solution
// separation over one snapshot geometry.
#pragma once

#include <array>
#include <cstddef>
#include <expected>
#include <optional>
#include <span>
#include <vector>

#include "araim/fault_modes.hpp"
#include "araim/ism.hpp"
#include "araim/protection.hpp"
#include "integrity/integrity.hpp"

namespace veldrian_core::araim {

struct FaultMode {
    std::vector<GnssSatelliteId> excluded;
    double prior = 0.0;
    std::array<double, 3> sigma_int_enu_m{};
    std::array<double, 3> bias_enu_m{};
    std::array<double, 3> threshold_enu_m{};
    bool monitorable = false;  // the subset solution exists
    std::optional<GnssSystem> excluded_constellation;

    friend bool operator==(const FaultMode&, const FaultMode&) = default;
};

struct AraimResult {
    std::vector<FaultMode> fault_modes;  // in hypothesis order, fault-free first
    double hpl_m = 0.0;
    double vpl_m = 0.0;
    double sigma_acc_h_m = 0.0;
    double sigma_acc_v_m = 0.0;
    double emt_m = 0.0;
    double p_unmonitored = 0.0;
    bool available = false;
    bool availability = false;  // always equal to `available`

    friend bool operator==(const AraimResult&, const AraimResult&) = default;
};

inline constexpr double kLineOfSightNormTolerance = 0.001;
inline constexpr double kElevationLimit_rad = 1.5707963267948966;
inline constexpr double kAllocationSumSlack = 16.0 * 2.220446049250313e-16;

// [-u, 0 ... 0] with 1 in the row's clock column; QZSS and SBAS rows use the
// GPS column when they have none of their own.
std::expected<std::vector<double>, AraimError> design_row(std::span<const GnssSystem> clock_systems,
                                                          const AraimRow& row);

std::expected<integrity::GainMatrix, AraimError> gain_matrix_enu_for_clock_systems(
    const AraimGeometry& geometry, std::span<const double> weights, std::span<const GnssSystem> clock_systems);

// Per-row error model of a geometry, index-aligned with its rows.
struct RowModel {
    double sigma_int_m = 0.0;
    double sigma_acc_m = 0.0;
    double b_nom_m = 0.0;
};

struct MonitorContext {
    std::span<const RowModel> rows;
    const integrity::GainMatrix* all_in_view = nullptr;
    double k_fa_horizontal = 0.0;
    double k_fa_vertical = 0.0;
};

FaultMode compute_monitorable_mode(const FaultHypothesis& hypothesis, const integrity::GainMatrix& subset,
                                   const MonitorContext& context);

// coordinate: 0 east, 1 north, 2 up.
std::expected<ProtectionLevel, AraimError> solve_coord_pl(std::span<const FaultMode> modes, std::size_t coordinate,
                                                          double target, double tolerance);

std::expected<AraimResult, AraimError> araim(const AraimGeometry& geometry, const Ism& ism,
                                             const IntegrityAllocation& allocation);

}  // namespace veldrian_core::araim
