// The vocabulary shared by ARAIM, reliability and SBAS protection levels,
// and the integrity support message: per-constellation error models and
// fault priors with per-satellite overrides.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "astro/frames/frame.hpp"
#include "astro/time/degrade_reason.hpp"
#include "id/id.hpp"

namespace veldrian_core::araim {

using id::GnssSatelliteId;
using id::GnssSystem;

struct AraimRow {
    std::array<double, 3> line_of_sight_ecef{};  // receiver to satellite, unit length
    double elevation_rad = 0.0;
    GnssSatelliteId satellite_id{GnssSystem::Gps, 1};
    // The clock column the row uses and the group of constellation faults.
    GnssSystem system = GnssSystem::Gps;

    friend bool operator==(const AraimRow&, const AraimRow&) = default;
};

struct AraimGeometry {
    std::vector<AraimRow> rows;
    frame::Wgs84Geodetic receiver;
    std::vector<GnssSystem> clock_systems;  // one receiver-clock unknown each, in state order
    // Carried with the geometry for its producer's callers; not used here.
    std::optional<astro::time::DegradeReason> ut1_degraded;

    friend bool operator==(const AraimGeometry&, const AraimGeometry&) = default;
};

struct IntegrityAllocation {
    double phmi_total = 0.0;
    double phmi_vert = 0.0;
    double phmi_hor = 0.0;
    double pfa_vert = 0.0;
    double pfa_hor = 0.0;
    double p_threshold_unmonitored = 0.0;
    std::uint64_t max_fault_order = 0;
    double p_emt = 1.0e-5;

    static IntegrityAllocation lpv_200() {
        return {1e-07, 9.8e-08, 2e-09, 3.9e-06, 9e-08, 8e-08, 2, 1e-05};
    }
    friend bool operator==(const IntegrityAllocation&, const IntegrityAllocation&) = default;
};

struct AraimError {
    enum class Kind : std::uint8_t {
        InsufficientGeometry = 0,
        Unmonitorable = 1,
        NumericalFailure = 2,
        InvalidIsm = 3,
        InvalidAllocation = 4,
        SatellitePositionRefused = 5,  // with `reason`
    };

    Kind kind = Kind::NumericalFailure;
    astro::time::DegradeReason reason = astro::time::DegradeReason::BeforeCoverage;

    static AraimError of(Kind kind) { return {kind, {}}; }
    static AraimError satellite_position_refused(astro::time::DegradeReason reason) {
        return {Kind::SatellitePositionRefused, reason};
    }

    std::string display() const;
    friend bool operator==(const AraimError& a, const AraimError& b) {
        return a.kind == b.kind && (a.kind != Kind::SatellitePositionRefused || a.reason == b.reason);
    }
};

// The range-error model of a satellite row, integrity first.
class ProtectionModel {
public:
    virtual ~ProtectionModel() = default;
    virtual std::expected<double, AraimError> sigma_int_m(const AraimRow& row) const = 0;
    virtual std::expected<double, AraimError> sigma_acc_m(const AraimRow& row) const = 0;
};

struct SatelliteIsmModel {
    double sigma_ura_m = 0.0;
    double sigma_ure_m = 0.0;
    double b_nom_m = 0.0;
    double p_sat = 0.0;
    // Both or neither: together they replace the elevation-dependent sigmas.
    std::optional<double> effective_sigma_int_m;
    std::optional<double> effective_sigma_acc_m;

    friend bool operator==(const SatelliteIsmModel&, const SatelliteIsmModel&) = default;
};

struct ConstellationIsm {
    GnssSystem system = GnssSystem::Gps;
    double p_const = 0.0;
    SatelliteIsmModel default_sat;

    friend bool operator==(const ConstellationIsm&, const ConstellationIsm&) = default;
};

struct SatelliteIsm {
    GnssSatelliteId satellite_id{GnssSystem::Gps, 1};
    SatelliteIsmModel model;

    friend bool operator==(const SatelliteIsm&, const SatelliteIsm&) = default;
};

struct EffectiveIsm {
    double sigma_int_m = 0.0;
    double sigma_acc_m = 0.0;
    double b_nom_m = 0.0;
    double p_sat = 0.0;

    friend bool operator==(const EffectiveIsm&, const EffectiveIsm&) = default;
};

class Ism final : public ProtectionModel {
public:
    std::vector<ConstellationIsm> constellations;
    std::vector<SatelliteIsm> satellites;

    Ism() = default;
    Ism(std::vector<ConstellationIsm> c, std::vector<SatelliteIsm> s)
        : constellations(std::move(c)), satellites(std::move(s)) {}

    std::expected<void, AraimError> validate() const;
    // The model in force for the row's satellite (its id, not the row's
    // grouping system, selects it).
    std::expected<EffectiveIsm, AraimError> effective_for(const AraimRow& row) const;
    // The constellation entry of a system, if any.
    const ConstellationIsm* constellation(GnssSystem system) const;

    std::expected<double, AraimError> sigma_int_m(const AraimRow& row) const override;
    std::expected<double, AraimError> sigma_acc_m(const AraimRow& row) const override;

    friend bool operator==(const Ism& a, const Ism& b) {
        return a.constellations == b.constellations && a.satellites == b.satellites;
    }
};

}  // namespace veldrian_core::araim
