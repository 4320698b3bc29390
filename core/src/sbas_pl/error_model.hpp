// The SBAS range-error budget of each satellite of a geometry: fast and
// long-term correction residual, ionosphere, airborne receiver and
// troposphere, built by hand or from a GEO's corrections in a store. The
// model is a protection model, so ARAIM-style reliability can use it too.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "araim/ism.hpp"
#include "astro/time/degrade_reason.hpp"
#include "id/id.hpp"
#include "sbas/store/store.hpp"

namespace veldrian_core::sbas_pl {

using id::GnssSatelliteId;

struct SbasPlError {
    enum class Kind : std::uint8_t {
        Ut1OutsideCoverage = 0,  // with `reason`
        InsufficientGeometry = 1,
        NumericalFailure = 2,
        InvalidErrorModel = 3,
    };
    Kind kind = Kind::InvalidErrorModel;
    astro::time::DegradeReason reason = astro::time::DegradeReason::BeforeCoverage;

    static SbasPlError of(Kind kind) { return {kind, {}}; }
    // "insufficient_geometry", "numerical_failure", "invalid_error_model",
    // "ut1_outside_coverage".
    const char* label() const;
    std::string display() const;
    friend bool operator==(const SbasPlError&, const SbasPlError&) = default;
};

// The ARAIM refusal a protection-level computation met, as its own kind.
SbasPlError from_araim(const araim::AraimError& error);

struct SbasSisError {
    double sigma_flt_m = 0.0;
    double sigma_uire_m = 0.0;
    double sigma_air_m = 0.0;
    double sigma_tropo_m = 0.0;
    GnssSatelliteId satellite_id{id::GnssSystem::Gps, 1};

    // The sum of squares (flt, uire, air, tropo) when every sigma is finite
    // and not negative and the sum is positive and finite.
    std::optional<double> variance_m2() const;
    std::optional<double> sigma_m() const;
    friend bool operator==(const SbasSisError&, const SbasSisError&) = default;
};

struct AirborneModel {
    double sigma_noise_divergence_m = 0.36;
    // sqrt(noise^2 + (0.13 + 0.53 e^(-deg/10))^2).
    std::optional<double> sigma_air_m(double elevation_rad) const;
    friend bool operator==(const AirborneModel&, const AirborneModel&) = default;
};

struct DegradationParams {
    double delta_udre = 1.0;
    double eps_fc_m = 0.0;
    double eps_rrc_m = 0.0;
    double eps_ltc_m = 0.0;
    double eps_er_m = 0.0;
    double eps_iono_m = 0.0;
    bool rss_udre = false;

    bool is_valid() const;
    friend bool operator==(const DegradationParams&, const DegradationParams&) = default;
};

struct SbasKMultipliers {
    double k_h = 6.0;
    double k_v = 5.33;
    static SbasKMultipliers precision_approach() { return {6.0, 5.33}; }
    static SbasKMultipliers en_route_npa() { return {6.18, 5.33}; }
    friend bool operator==(const SbasKMultipliers&, const SbasKMultipliers&) = default;
};

// 0.12 * 1.001 / sqrt(0.002001 + sin^2(elevation)).
double tropo_sigma_m(double elevation_rad);

class SbasErrorModel final : public araim::ProtectionModel {
public:
    SbasErrorModel() = default;
    explicit SbasErrorModel(std::vector<SbasSisError> rows) : rows_(std::move(rows)) {}

    // One budget per geometry row from what the store holds for the GEO,
    // fresh at t; the first row that cannot be budgeted refuses the model.
    static std::expected<SbasErrorModel, SbasPlError> from_store(const sbas::store::SbasCorrectionStore& store,
                                                                 GnssSatelliteId geo,
                                                                 const araim::AraimGeometry& geometry,
                                                                 const AirborneModel& airborne,
                                                                 const DegradationParams& degradation, double t);

    const std::vector<SbasSisError>& rows() const { return rows_; }
    // The first row of the satellite.
    const SbasSisError* row_for(GnssSatelliteId satellite) const;

    std::expected<double, araim::AraimError> sigma_int_m(const araim::AraimRow& row) const override;
    std::expected<double, araim::AraimError> sigma_acc_m(const araim::AraimRow& row) const override {
        return sigma_int_m(row);
    }

    friend bool operator==(const SbasErrorModel& a, const SbasErrorModel& b) { return a.rows_ == b.rows_; }

private:
    std::vector<SbasSisError> rows_;
};

}  // namespace veldrian_core::sbas_pl
