// Single-point solver failures as Python exceptions carrying `detail`
// dictionaries: family, message, kind, the variant's fields, a nested
// cause, and every float written twice (value and 16-hex-digit bits).
#pragma once

#include <pybind11/pybind11.h>

#include <cstdint>
#include <optional>
#include <string_view>

#include "astro/math/least_squares.hpp"
#include "error_conversion.hpp"
#include "spp/inputs.hpp"

// The facade error by declaration only: most binding files never touch it,
// and including it would rebuild all of them whenever a facade case is added.
namespace veldrian {
struct Error;
}
namespace veldrian_core::positioning {
struct RinexSppError;
}
namespace veldrian_core::static_positioning {
struct StaticSolveError;
}

namespace veldrian::bind {

namespace py = pybind11;

// Builders of the dictionaries (lock held; a Python failure propagates as
// py::error_already_set).
py::dict spp_detail(const veldrian_core::spp::SppError& error);
py::dict policy_detail(const veldrian_core::spp::SolvePolicyError& error, std::optional<std::uint64_t> epoch_index,
                       std::string_view prefix);
py::dict least_squares_detail(const veldrian_core::astro::math::least_squares::SolveError& error);

// The exception to raise: SelectionUnsettledError (with `passes`) for an
// unsettled selection, SolveError otherwise; `detail` set last. A failure
// while building is returned in its place. Acquire the lock themselves.
PendingError spp_error(const veldrian_core::spp::SppError& error, std::string_view prefix);
PendingError facade_spp_error(const veldrian::Error& error, std::string_view prefix,
                              std::optional<std::uint64_t> epoch_index);

// The static solve's failure: SelectionUnsettledError (with `passes`) for an
// unsettled selection, SolveError otherwise; `detail` of family
// "StaticSolveError" with the variant's fields (an epoch input's cause and a
// singular geometry's cause nested). Acquires the lock itself.
py::dict static_detail(const veldrian_core::static_positioning::StaticSolveError& error);
PendingError static_solve_err(const veldrian_core::static_positioning::StaticSolveError& error);

// ValueError with the RINEX assembly error's text and its `detail`
// ("missing_approx_position", or "observation" with the core error's
// detail as "cause"). Acquires the lock itself.
PendingError rinex_spp_error(const veldrian_core::positioning::RinexSppError& error);

}  // namespace veldrian::bind
