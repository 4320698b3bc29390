// The `propagation` binding module, split over propagation*.cpp: the
// enumerations and argument readers shared by its classes, the `Tle` object
// other classes build and copy, and the adders of each registered name.
#pragma once

#include <pybind11/pybind11.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "astro/passes/look_angles.hpp"
#include "astro/passes/pass_search.hpp"
#include "astro/sgp4/satellite.hpp"
#include "astro/tle/tle.hpp"
#include "error_conversion.hpp"

namespace veldrian::bind {

// TleParseError with the text itself (the reader's, the encoder's or the
// SGP4 error's display text); no detail attached. Defined beside
// to_solve_err in error_conversion.cpp.
PendingError to_tle_err(std::string text);

}  // namespace veldrian::bind

namespace veldrian::bind::propagation {

namespace py = pybind11;

// The Python `Tle`: the element set as read and the initialised satellite,
// both fixed at construction.
struct TleObject {
    veldrian_core::astro::tle::ParsedTle parsed;
    veldrian_core::astro::sgp4::Satellite satellite;
};

py::object opsmode_type();
py::object tle_policy_type();

// An `opsmode` argument: an `OpsMode` member, or the exact text "afspc" or
// "improved". Another text is a ValueError; anything else the TypeError
// naming `opsmode`.
veldrian_core::astro::sgp4::OpsMode extract_opsmode(py::handle value);
// A `policy` argument: a `TlePolicy` member only.
veldrian_core::astro::tle::TlePolicy extract_policy(py::handle value);

// A new `Tle` holding these values.
py::object make_tle(veldrian_core::astro::tle::ParsedTle parsed, veldrian_core::astro::sgp4::Satellite satellite);

// A new `OmmSatellite` owning `satellite` (the OMM binding's `to_satellite`
// makes them).
py::object make_omm_satellite(veldrian_core::astro::sgp4::Satellite satellite);
// An allocator whose value-initialisation leaves the memory unwritten, for
// rows the work fills in full (and drops unread when it fails): sizing them
// then costs nothing, and each page is first touched by the thread that
// computes it rather than all of them by the caller beforehand.
template <typename T>
struct UnwrittenRows : std::allocator<T> {
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);
    template <typename U>
    struct rebind {
        using other = UnwrittenRows<U>;
    };
    UnwrittenRows() = default;
    template <typename U>
    UnwrittenRows(const UnwrittenRows<U>&) noexcept {}
    template <typename U>
    void construct(U*) noexcept {}
    template <typename U, typename... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};

// The arcs of a fleet over a shared epoch grid in one block: satellite i's
// value at epoch j is rows[i * epoch_count + j].
template <typename T>
struct FleetRows {
    std::vector<T, UnwrittenRows<T>> rows;
    std::size_t satellite_count = 0;
    std::size_t epoch_count = 0;
};

// A new `BatchPropagation` holding these arcs, the result of `call`.
py::object make_batch_propagation(const char* call, FleetRows<veldrian_core::astro::sgp4::Prediction> states);
// A new `LookAngles` holding these angles.
py::object make_look_angles(std::vector<veldrian_core::astro::passes::LookAngle> angles);
// A `station` argument: a `GroundStation`.
const veldrian_core::astro::passes::GroundStation& station_arg(py::handle obj);

// The most coarse elevation samples one pass search may take. The core
// searches any window, in chunks; a window of years at a low orbit's step,
// or of days at the millisecond step a mask near the zenith forces, would
// run for minutes or never end, so the binding refuses it before searching.
inline constexpr std::int64_t kMaxPassSearchSamples = 2'500'000;
// ValueError naming `window_argument` when a search of [start, end) with
// these settings would take more samples than that; settings the core
// refuses are left to it.
void check_pass_window(const veldrian_core::astro::sgp4::Satellite& satellite,
                       const veldrian_core::astro::passes::GroundStation& station, std::int64_t start,
                       std::int64_t end, const veldrian_core::astro::passes::PassSearchConfig& config,
                       const char* window_argument);

// The properties `aos_unix_us`, `los_unix_us`, `culmination_unix_us`,
// `max_elevation_deg` and `duration_s` of a class holding a pass, read
// through `pass(const T&) -> const SatellitePass&`.
template <typename T, typename Get>
void def_pass_properties(py::class_<T>& cls, Get pass) {
    using P = veldrian_core::astro::passes::SatellitePass;
    cls.def_property_readonly(
        "aos_unix_us", [=](const T& t) { return pass(t).aos_unix_us.unix_us; },
        "Acquisition of signal (rise above the mask), unix microseconds UTC.");
    cls.def_property_readonly(
        "los_unix_us", [=](const T& t) { return pass(t).los_unix_us.unix_us; },
        "Loss of signal (set below the mask), unix microseconds UTC.");
    cls.def_property_readonly(
        "culmination_unix_us", [=](const T& t) { return pass(t).culmination_unix_us.unix_us; },
        "Culmination (maximum elevation) time, unix microseconds UTC.");
    cls.def_property_readonly(
        "max_elevation_deg", [=](const T& t) { return pass(t).max_elevation_deg; },
        "Elevation at culmination, degrees.");
    cls.def_property_readonly(
        "duration_s",
        [=](const T& t) {
            const P& p = pass(t);
            return static_cast<double>(p.los_unix_us.unix_us - p.aos_unix_us.unix_us) / 1e6;
        },
        "Pass duration (LOS minus AOS), seconds.");
}

// One adder per registered name, in propagation_*.cpp.
void add_opsmode(py::module_& module);
void add_checksum_warning(py::module_& module);
void add_decay_latch(py::module_& module);
void add_tle(py::module_& module);
void add_named_tle(py::module_& module);
void add_rejected_tle_record(py::module_& module);
void add_tle_file(py::module_& module);
void add_tle_policy(py::module_& module);
void add_tle_propagation(py::module_& module);
void add_parse_tle_file(py::module_& module);
void add_ground_station(py::module_& module);
void add_look_angles(py::module_& module);
void add_visibility_series(py::module_& module);
void add_satellite_pass(py::module_& module);
void add_omm_satellite(py::module_& module);
void add_batch_propagation(py::module_& module);
void add_batch_look_angles(py::module_& module);
void add_visible_satellite(py::module_& module);
void add_ground_track(py::module_& module);
void add_fleet_pass(py::module_& module);
void add_constellation(py::module_& module);
void add_propagate_batch(py::module_& module);
void add_look_angles_batch(py::module_& module);
void add_visible_from_satellites(py::module_& module);
// The ground-geometry methods of `Tle` (astro/propagation/passes.cpp).
void add_tle_ground_methods(py::class_<TleObject>& cls);

}  // namespace veldrian::bind::propagation
