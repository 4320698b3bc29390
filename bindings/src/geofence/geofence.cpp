// The `geofence` binding module: geodesic polygon fences with containment,
// signed boundary distance, crossings, and containment and crossing
// probabilities under position uncertainty.
#include <pybind11/pybind11.h>

#include <string>
#include <vector>

#include "geofence/values.hpp"
#include "kit/args.hpp"
#include "kit/module.hpp"
#include "kit/repr.hpp"
#include "kit/value_class.hpp"
#include "kit/object_lists.hpp"
#include "registry.hpp"
#include "geometry/wgs84_geodetic.hpp"

namespace veldrian::bind {

namespace {

namespace gf = veldrian_core::geofence;
namespace gv = geofence_values;

// Unwraps a core result. The error test has to come first, since dereferencing an `expected` that
// holds an error is undefined behaviour. The value is moved out, so vectors of events are not
// copied on the way.
template <typename T>
T value_or_raise(std::expected<T, gf::GeofenceError> result) {
    if (!result) throw gv::to_geofence_err(result.error());
    return std::move(*result);
}

// Every position converted (types first, then values) before any geometry.
std::vector<gf::Wgs84Geodetic> positions_arg(py::handle obj, const char* name) {
    // `arg_list` finishes the whole sequence before the loop below starts. A wrong type at index 5
    // is therefore reported ahead of a refused coordinate at index 0.
    const std::vector<PyWgs84Geodetic> values = arg_list<PyWgs84Geodetic>(
        obj, name, [](py::handle item) { return value_from_py<PyWgs84Geodetic>(item, "Wgs84Geodetic"); });
    std::vector<gf::Wgs84Geodetic> out;
    out.reserve(values.size());
    for (const PyWgs84Geodetic& v : values) out.push_back(core_geodetic(v));
    return out;
}

// Used as the constructor. `Fence::build` reports bad geometry through its result, so a refused
// polygon raises here and no `Geofence` object comes into being.
gf::Fence fence_new(py::handle vertices) {
    const std::vector<gf::Wgs84Geodetic> points = positions_arg(vertices, "vertices");
    return value_or_raise(gf::Fence::build(points));
}

// Builds new Python positions from the vertices the fence holds; changing the returned list does
// not alter the fence.
py::list fence_vertices(const gf::Fence& fence) {
    py::list out;
    for (const gf::Wgs84Geodetic& v : fence.vertices()) {
        out.append(py::cast(PyWgs84Geodetic{v.lat_rad, v.lon_rad, v.height_m}));
    }
    return out;
}

// The position is converted before the core runs, so a wrong argument raises its own error and a
// failure of the containment test raises the geofence error.
bool contains(const gf::Fence& fence, py::handle position) {
    return value_or_raise(gf::containment(gv::position_arg(position, "position"), fence));
}

double distance_to_boundary(const gf::Fence& fence, py::handle position) {
    return value_or_raise(gf::distance_to_boundary(gv::position_arg(position, "position"), fence));
}

// There is no `value_or_raise` here because the core answers with a plain bool; only the
// conversion of the position can raise through these helpers.
bool planar_fast_path_applies(const gf::Fence& fence, py::handle position) {
    return fence.planar_fast_path_applies(gv::position_arg(position, "position"));
}

// Each argument is converted in its own statement to fix the error order as position, uncertainty,
// options. Written as nested call arguments, that order would be unspecified in C++.
double containment_probability(const gf::Fence& fence, py::handle position, py::handle uncertainty,
                               py::handle options) {
    const gf::Wgs84Geodetic p = gv::position_arg(position, "position");
    // A reference into the Python argument, which the caller keeps alive for the length of this
    // call; it must not be stored.
    const gf::PositionUncertainty& u = gv::uncertainty_arg(uncertainty, "uncertainty");
    const gf::ProbabilityMethod method = gv::method_from_options(options);
    return value_or_raise(gf::containment_probability_with_options(p, u, fence, method));
}

// The positions are taken as exact, so no uncertainty, method or hysteresis is involved. The event
// vector is a temporary, and `owned_copies` gives Python objects that do not depend on it.
py::list crossing(const gf::Fence& fence, py::handle positions) {
    const std::vector<gf::Wgs84Geodetic> track = positions_arg(positions, "positions");
    return owned_copies(value_or_raise(gf::crossing(track, fence)));
}

py::list crossing_probability(const gf::Fence& fence, py::handle samples, py::handle hysteresis,
                              py::handle options) {
    const std::vector<gf::PositionEstimate> estimates = gv::estimates_arg(samples, "samples");
    // Both thresholds are doubles, so the order enter, leave has to match here, in
    // `hysteresis_arg` and in the core call below; a swap would compile and quietly exchange the
    // two directions.
    const auto [enter, leave] = gv::hysteresis_arg(hysteresis);
    const gf::ProbabilityMethod method = gv::method_from_options(options);
    return owned_copies(
        value_or_raise(gf::crossing_probability_with_options(estimates, fence, method, enter, leave)));
}

}  // namespace

// The value classes go in ahead of `Geofence`, whose probability methods take them and whose
// crossing methods return events.
void register_geofence(py::module_& module) {
    gv::add_value_classes(module);
    auto cls = add_class<gf::Fence>(module, "Geofence",
                                    "Geofence(vertices)\n--\n\nGeodesic polygon fence on WGS84.");
    cls.def(py::init(&fence_new), "__init__(self, vertices)\n--\n\n", py::arg("vertices"));
    cls.def_property_readonly("vertices", &fence_vertices, "Fence vertices in open polygon form.");
    cls.def_property_readonly(
        "vertex_count", [](const gf::Fence& f) { return f.vertices().size(); }, "Number of vertices.");
    cls.def_property_readonly(
        "edge_count", [](const gf::Fence& f) { return f.edges().size(); }, "Number of polygon edges.");
    cls.def("planar_fast_path_applies", &planar_fast_path_applies,
            "planar_fast_path_applies($self, position)\n--\n\n"
            "Whether the core's planar path can evaluate this position.",
            py::arg("position"));
    cls.def("contains", &contains, "contains($self, position)\n--\n\nBoolean containment for one position.",
            py::arg("position"));
    cls.def("distance_to_boundary", &distance_to_boundary,
            "distance_to_boundary($self, position)\n--\n\n"
            "Signed distance from a position to the fence boundary, metres.",
            py::arg("position"));
    // With `options` left as `None`, `method_from_options` picks the boundary-normal method. The
    // same holds for `crossing_probability`, where `hysteresis` in contrast has no default and
    // must be given.
    cls.def("containment_probability", &containment_probability,
            "containment_probability($self, position, uncertainty, options=None)\n--\n\n"
            "Containment probability for one uncertain position.",
            py::arg("position"), py::arg("uncertainty"), py::arg("options") = py::none());
    cls.def("crossing", &crossing,
            "crossing($self, positions)\n--\n\nBoolean crossing events over a position sequence.",
            py::arg("positions"));
    cls.def("crossing_probability", &crossing_probability,
            "crossing_probability($self, samples, hysteresis, options=None)\n--\n\n"
            "Probabilistic crossing events over uncertain position estimates.",
            py::arg("samples"), py::arg("hysteresis"), py::arg("options") = py::none());
    // Prints the vertex count under the name `vertices`, not the coordinates, so a fence of four
    // corners shows 4 and large fences keep a short text.
    cls.def("__repr__", [](const gf::Fence& f) {
        return Repr("Geofence").field("vertices", plain(f.vertices().size())).str();
    });
}

}  // namespace veldrian::bind
