// The step options of the integrators and the record of one integration.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "astro/propagation_error.hpp"
#include "astro/time/degrade_reason.hpp"

namespace veldrian_core::astro::integrators {

using error::PropagationError;

struct IntegratorOptions {
    double abs_tol = 1e-9;
    double rel_tol = 1e-12;
    double min_step = 1e-6;
    double max_step = 3600.0;
    double initial_step = 60.0;
    std::uint32_t max_steps = 1000000;
    bool record_steps = false;
    friend bool operator==(const IntegratorOptions&, const IntegratorOptions&) = default;
};

struct PropagationPoint {
    double epoch_tdb_seconds = 0.0;
    std::array<double, 3> position_km{};
    std::array<double, 3> velocity_km_s{};
    friend bool operator==(const PropagationPoint&, const PropagationPoint&) = default;
};

// One accepted adaptive step, enough to interpolate inside it.
struct DenseSegment {
    std::array<std::array<double, 6>, 7> k{};
    double start_epoch = 0.0;
    double h = 0.0;
    PropagationPoint start;
    double end_epoch = 0.0;
    std::array<double, 6> end_state{};
    friend bool operator==(const DenseSegment&, const DenseSegment&) = default;
};

struct PropagationResult {
    std::vector<PropagationPoint> points;
    std::vector<std::pair<std::string, std::int64_t>> annotations;
    std::optional<std::vector<DenseSegment>> dense_segments;
    PropagationPoint final_state;
    std::uint32_t steps_accepted = 0;
    std::uint32_t steps_rejected = 0;
    std::uint32_t evaluations = 0;
    std::optional<time::DegradeReason> ut1_degradation;
    friend bool operator==(const PropagationResult&, const PropagationResult&) = default;
};

// initial_step, min_step, max_step: each finite and positive.
std::expected<void, PropagationError> validate_step_options(const IntegratorOptions& options);
// The step checks, then abs_tol and rel_tol the same way.
std::expected<void, PropagationError> validate_adaptive_integrator_options(const IntegratorOptions& options);

}  // namespace veldrian_core::astro::integrators
