// The Python face of one single-point fix: every property is converted from
// the held record on each read.
#include <array>
#include <cmath>
#include <cstdint>
#include <span>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "error_conversion.hpp"
#include "astro/events/dop.hpp"
#include "geometry/geometry_quality.hpp"
#include "id/gnss_system.hpp"
#include "kit/module.hpp"
#include "kit/repr.hpp"
#include "kit/value_class.hpp"
#include "kit/repr_numbers.hpp"
#include "marshal.hpp"
#include "spp/classes.hpp"

namespace veldrian::bind {
namespace {

namespace spp = veldrian_core::spp;
using spp::ReceiverSolution;
using veldrian_core::id::GnssSystem;

// Exposes a receiver solution to Python as a read-only class and builds the rows for rejected
// satellites. A record enters through `spp_solution_to_py`, which moves it into a Python object;
// the getters registered by `add_spp_solution_class` then convert from it on each read. Lists are
// therefore new on every access, and editing one does not change the fix. The conversions keep the
// record's order, which the index alignment between satellites, residuals, variances and weights
// depends on. Optional fields become None when they hold nothing.
py::list float_list(std::span<const double> values) {
    // A list made with a size starts with empty slots that Python code must not see, so the loop
    // has to fill every one before the list is returned. The other presized lists in this file
    // follow the same rule.
    py::list out(values.size());
    for (std::size_t k = 0; k < values.size(); ++k) out[k] = py::float_(values[k]);
    return out;
}

// The rows are copied into a local array because the marshalling call wants one contiguous span of
// three-element rows. Row i of the matrix stays row i of the result.
py::object matrix_to_array(const spp::Mat3& m) {
    const std::array<std::array<double, 3>, 3> rows = {m[0], m[1], m[2]};
    return marshal::rows_to_array<3>(std::span<const std::array<double, 3>>(rows));
}

constexpr const char* kSolutionDoc =
    "The result of an SPP solve.\n\n"
    "`position` is the ECEF receiver position as a NumPy `float64` array of shape `(3,)`,\n"
    "`[x, y, z]` metres; `geodetic` is `(lat_rad, lon_rad, height_m)` or `None`.";

}  // namespace

// Rows come out in the order given, without sorting, so the ascending order promised by
// `rejected_sats` has to exist in the record already. An empty span gives an empty list.
py::list rejected_rows(std::span<const spp::RejectedSat> rejected) {
    py::list out(rejected.size());
    for (std::size_t k = 0; k < rejected.size(); ++k) {
        const auto& r = rejected[k];
        out[k] = py::make_tuple(utf8_str(r.satellite.token()), utf8_str(spp::rejection_reason_label(r.reason)));
    }
    return out;
}

// The first two entries match those of `rejected_rows`; a third is added in every row, so callers
// can unpack all rows alike. A LowElevation row ends in None, while an SsrCorrectionExceedsLimit
// row ends in a pair of numbers.
py::list rejected_rows_with_details(std::span<const spp::RejectedSat> rejected) {
    py::list out(rejected.size());
    for (std::size_t k = 0; k < rejected.size(); ++k) {
        const auto& r = rejected[k];
        py::object detail = py::none();
        // Only this reason has its two detail numbers passed on; for the others the entry stays
        // None, so the numbers are not mistaken for a measurement.
        if (r.reason == spp::RejectionReason::SsrCorrectionExceedsLimit) {
            detail = py::make_tuple(r.detail[0], r.detail[1]);
        }
        out[k] = py::make_tuple(utf8_str(r.satellite.token()), utf8_str(spp::rejection_reason_label(r.reason)),
                                detail);
    }
    return out;
}

// Taking the record by value lets the caller choose: the solve functions move their result in,
// while getters that pass a const member pay for a copy and keep their own. The class must have
// been registered before the first call, since pybind11 cannot cast an unknown type.
py::object spp_solution_to_py(ReceiverSolution solution) { return py::cast(std::move(solution)); }

void add_spp_solution_class(py::module_& module) {
    using S = ReceiverSolution;
    auto cls = add_class<S>(module, "SppSolution", kSolutionDoc, py::is_final());
    // A solution comes only from a solve, so Python code cannot assemble one whose fields disagree
    // with each other.
    no_constructor(cls);
    cls.def_property_readonly(
        "position", [](const S& s) { return marshal::np_array(std::span<const double>(s.position_m)); },
        "ECEF position as a numpy array `[x_m, y_m, z_m]`.");
    // The three scalars read the same array as `position`, sparing a caller who needs one
    // coordinate the building of a NumPy array.
    cls.def_property_readonly("x_m", [](const S& s) { return s.position_m[0]; });
    cls.def_property_readonly("y_m", [](const S& s) { return s.position_m[1]; });
    cls.def_property_readonly("z_m", [](const S& s) { return s.position_m[2]; });
    cls.def_property_readonly(
        "rx_clock_s", [](const S& s) { return s.rx_clock_s; }, "Receiver clock bias in seconds.");
    cls.def_property_readonly(
        "rx_clock_drift_s_s",
        [](const S& s) -> py::object {
            // The test asks whether a drift is present, not whether it is nonzero: a solved drift
            // of 0.0 is returned as 0.0, and only a missing one gives None.
            return s.rx_clock_drift_s_s ? py::object(py::float_(*s.rx_clock_drift_s_s)) : py::none();
        },
        "Receiver clock drift in seconds per second, when solved from Doppler rows.");
    cls.def_property_readonly(
        "position_covariance_ecef_m2", [](const S& s) { return matrix_to_array(s.position_covariance_ecef_m2); },
        "ECEF position covariance in square metres.");
    cls.def_property_readonly(
        "position_covariance_enu_m2", [](const S& s) { return matrix_to_array(s.position_covariance_enu_m2); },
        "Local ENU position covariance in square metres.");
    cls.def_property_readonly(
        "geodetic",
        [](const S& s) -> py::object {
            // The height travels in the same tuple as two angles in radians, so code that converts
            // the angles to degrees must leave the third entry alone.
            if (!s.geodetic) return py::none();
            return py::make_tuple(s.geodetic->lat_rad, s.geodetic->lon_rad, s.geodetic->height_m);
        },
        "`(lat_rad, lon_rad, height_m)` if the solve was asked for geodetic.");
    cls.def_property_readonly(
        "used_sats",
        [](const S& s) {
            py::list out(s.used_sats.size());
            // Entry k here names the satellite of entry k in `residuals_m`,
            // `pseudorange_variances_m2` and `weights`. Sorting or filtering in any one of these
            // getters would break that pairing.
            for (std::size_t k = 0; k < s.used_sats.size(); ++k) out[k] = utf8_str(s.used_sats[k].token());
            return out;
        },
        "Satellite tokens used in the accepted solution, ascending.");
    cls.def_property_readonly(
        "residuals_m", [](const S& s) { return float_list(s.residuals_m); },
        "Post-fit residuals in metres, index-aligned to `used_sats`.");
    cls.def_property_readonly(
        "pseudorange_variances_m2", [](const S& s) { return float_list(s.pseudorange_variances_m2); },
        "Pseudorange error variance of each used satellite, square metres, index-aligned to\n"
        "`used_sats`: the RTKLIB `rescode` variance the solve weighted the satellite by\n"
        "(ephemeris, code-bias, ionosphere, troposphere and code-error terms), taken at the\n"
        "selection the solution reports. Residual chi-square fault detection standardises\n"
        "`residuals_m` by these, as RTKLIB `valsol` forms the sum of (v / sigma) squared.");
    cls.def_property_readonly(
        "weights", [](const S& s) { return float_list(s.weights); },
        "Weight each used satellite carried in the reported solve, inverse square metres,\n"
        "index-aligned to `used_sats`: 1 / `pseudorange_variances_m2` on the least-squares\n"
        "path, and that inverse variance times the final Huber factor on the robust path;\n"
        "`position_covariance_ecef_m2` is `(H^T W H)^-1` with these weights.");
    // This and `rejected_sats_with_details` walk the same records in the same order, so row k is
    // the same satellite in both.
    cls.def_property_readonly("rejected_sats", [](const S& s) { return rejected_rows(s.rejected_sats); },
                              "Rejected satellites as `(token, reason)` rows, ascending by satellite. Reasons:\n"
                              "NoEphemeris, SsrCorrectionExceedsLimit, LowElevation, SbasWithdrawn,\n"
                              "SbasIonoUncovered, IonosphereCarrierUnresolved. An ionosphere-corrected solve\n"
                              "excludes a satellite it has no carrier frequency for (a GLONASS satellite with\n"
                              "no channel, or one outside -7 to 6) with `IonosphereCarrierUnresolved` and\n"
                              "solves the rest of the epoch.");
    cls.def_property_readonly("rejected_sats_with_details",
                              [](const S& s) { return rejected_rows_with_details(s.rejected_sats); });
    // The pairs must reach Python in the record's order, because the first entry serves as the
    // reference. With clocks of 0.0010000 s and 0.0010002 s, the second system's bias is 0.0002
    // ms.
    cls.def_property_readonly(
        "system_clocks_s",
        [](const S& s) { return system_values_to_py(std::span<const std::pair<GnssSystem, double>>(s.system_clocks_s)); },
        "Absolute receiver clock per GNSS in the solve, ascending system order. The first\n"
        "entry's value equals `rx_clock_s` (the reference clock); an inter-system bias is any\n"
        "other system's clock minus that reference; one entry for a single-system solve.");
    // Check for an empty result before taking the first entry: a rank-deficient geometry leaves
    // nothing to read.
    cls.def_property_readonly(
        "system_tdops",
        [](const S& s) { return system_values_to_py(std::span<const std::pair<GnssSystem, double>>(s.system_tdops)); },
        "Time DOP per GNSS in the solve, ascending system order. The first entry's value\n"
        "equals the geometry's scalar tdop (the reference clock); one entry for a\n"
        "single-system solve; empty only when the geometry is rank-deficient.");
    // None marks a geometry for which no DOP exists, so callers must test for it before reading a
    // field.
    cls.def_property_readonly(
        "dop", [](const S& s) -> py::object { return s.dop ? dop_to_py(*s.dop) : py::none(); },
        "DOP diagnostics for the accepted geometry, or `None` when the geometry was\n"
        "rank-deficient (so no covariance was formed).");
    cls.def_property_readonly(
        "geometry_quality", [](const S& s) { return geometry_quality_to_py(s.geometry_quality); },
        "Geometry observability and covariance-validation diagnostics.");
    // The label tells how the solve stopped and `converged` gives the verdict; both are read from
    // the record separately, and neither is derived from the other here.
    cls.def_property_readonly(
        "status", [](const S& s) { return utf8_str(spp::termination_status_label(s.status)); },
        "How the whole solve ended: `selection_settled` for a solve whose last least-squares\n"
        "step at a held selection fell below 1e-4 m (or a robust solve whose position and\n"
        "selection settled), `outer_budget_exhausted` for a robust solve whose reweighting\n"
        "budget ran out first, `outer_oscillation` for a robust reweighting that returned to an\n"
        "earlier state without settling; a robust solve whose last trust-region solve spent its\n"
        "evaluations reports that solve's own status.");
    cls.def_property_readonly(
        "converged", [](const S& s) { return s.converged; }, "Whether the whole solve converged.");
    cls.def_property_readonly(
        "iterations", [](const S& s) { return s.iterations; },
        "Trust-region iterations of every solve plus one per least-squares step.");
    // The formula charges three unknowns for position and one clock per system: 8 satellites over
    // two systems leave 8 - (3 + 2) = 3. With 5 satellites over the same two systems the result is
    // 0, and no residual is left to test.
    cls.def_property_readonly(
        "redundancy", [](const S& s) { return s.redundancy; },
        "Solution degrees of freedom, `used_count - (3 + systems)`.");
    cls.def_property_readonly(
        "raim_checkable", [](const S& s) { return s.raim_checkable; },
        "Whether residual-based RAIM can test the accepted solution.");
    cls.def_property_readonly(
        "ut1_degraded",
        [](const S& s) -> py::object {
            // The presence of a reason is itself the flag. A label is therefore returned only for
            // a degraded read, and code may test the property for None without comparing strings.
            if (!s.ut1_degraded) return py::none();
            return utf8_str(veldrian_core::astro::time::degrade_reason_label(*s.ut1_degraded));
        },
        "\"before_coverage\" or \"after_coverage\" for the UT1 departure a permissive UT1 policy\n"
        "accepted; `None` when every UT1 read was inside the table.");
    // The text is a summary, not a way to store a fix: coordinates are rounded to three decimals,
    // so 1234.56789 prints as 1234.568, and the satellites appear only as a count.
    cls.def("__repr__", [](const S& s) {
        return fmt::format("SppSolution(position=[{:.3f}, {:.3f}, {:.3f}], rx_clock_s={}, used_sats={})",
                           s.position_m[0], s.position_m[1], s.position_m[2], exponent(s.rx_clock_s, 6),
                           s.used_sats.size());
    });
}

}  // namespace veldrian::bind
