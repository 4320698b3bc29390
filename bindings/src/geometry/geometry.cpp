// The `geometry` binding module: which satellites of an SP3 product a fixed
// receiver sees at an epoch, how many over a sampled window, and their
// passes. Glue around the core visibility operations.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "error_conversion.hpp"
#include "geometry/geometry.hpp"
#include "kit/args.hpp"
#include "kit/gil.hpp"
#include "kit/module.hpp"
#include "kit/numpy.hpp"
#include "kit/repr.hpp"
#include "kit/required.hpp"
#include "kit/value_class.hpp"
#include "marshal.hpp"
#include "registry.hpp"
#include "sp3/interp/precise_source.hpp"
#include "sp3/sp3.hpp"

namespace veldrian::bind {
namespace {

namespace geo = veldrian_core::geometry;
using veldrian_core::id::GnssSystem;

// Formats with exactly three decimals, so 12.34567 becomes "12.346". Fixed notation spells out
// large values in full: the largest finite double needs 309 integer digits, and with a sign, the
// point and three decimals that is 314 characters, which the buffer holds with the terminator.
std::string deg3(double v) {
    char buf[512];
    std::snprintf(buf, sizeof buf, "%.3f", v);
    return buf;
}

std::string quoted(const veldrian_core::id::GnssSatelliteId& id) { return "\"" + id.token() + "\""; }

// The conversion yields an address, so the product is reached by reference and not returned by
// value. The reference points at storage this function does not own, so the caller has to keep the
// Python object alive for as long as it uses the result.
const veldrian_core::sp3::Sp3& sp3_arg(py::handle obj) {
    require_argument(obj, "sp3");
    return *arg_convert("sp3", [&] { return &value_from_py<veldrian_core::sp3::Sp3>(obj, "Sp3"); });
}

// The required check runs before the array view is taken, so an omitted receiver is handled as a
// missing argument and not as a badly shaped array. The view is then reduced to exactly three
// components.
geo::Vec3 receiver_arg(py::handle obj) {
    require_argument(obj, "receiver_ecef_m");
    const F64View1 view = f64_view1(obj, "receiver_ecef_m");
    return marshal::fixed_array<3>("receiver_ecef_m", view, true);
}

// An empty optional means that no constellation filter was given, which options_of treats
// differently from an empty list.
std::optional<std::vector<std::string>> systems_arg(py::handle obj) {
    return arg_optional(obj, [](py::handle h) { return arg_str_list(h, "systems"); });
}

// Builds the core options from arguments that are already converted. Repeated letters collapse in
// the set: ["G", "E", "G"] selects two systems. The first bad entry ends the call with a
// ValueError that quotes it, so a partly built filter never reaches the core.
geo::VisibilityOptions options_of(const std::optional<std::vector<std::string>>& letters, double mask_deg) {
    geo::VisibilityOptions o;
    o.elevation_mask_deg = mask_deg;
    if (letters) {
        std::set<GnssSystem> systems;
        for (const std::string& s : *letters) {
            // The length test comes first because it guards s[0] against an empty string. It also
            // refuses names such as "GPS", which would otherwise be judged by their first letter
            // alone.
            auto system = s.size() == 1 ? veldrian_core::id::system_from_letter(s[0]) : std::nullopt;
            if (!system) {
                throw py::value_error("invalid GNSS system letter " + debug_text(s) +
                                      "; expected one of G, R, E, C, J, I, S");
            }
            systems.insert(*system);
        }
        // Assigned only when a list was passed. Without one the field keeps its default, while an
        // empty list stores an empty set; the two states must stay distinct.
        o.systems = std::move(systems);
    }
    return o;
}

// The rows as instances of their registered class. The class is looked up
// once per call rather than once per row, and the list is filled in place:
// at tens of rows a call, that lookup and the appends cost more than the rows.
template <class T>
py::list rows_to_py(const std::vector<T>& rows) {
    // This finds the class that add_class registered for T, so register_geometry must have run for
    // that row type before any rows are converted.
    const py::detail::type_info* type = py::detail::get_type_info(typeid(T));
    // pybind11 calls this to make the heap copy that the new Python instance owns. The instances
    // therefore do not refer to the vector, which the callers destroy on return. No move function
    // is supplied, because the copy policy does not use one.
    auto copy = [](const void* row) -> void* { return new T(*static_cast<const T*>(row)); };
    // A list created with a size has null slots until they are filled, so the loop has to set
    // every index before the list is returned.
    py::list out(rows.size());
    for (std::size_t k = 0; k < rows.size(); ++k) {
        py::handle item = py::detail::type_caster_generic::cast(&rows[k], py::return_value_policy::copy, {}, type,
                                                                copy, nullptr);
        // A null handle means the cast failed. Throwing here drops the partly filled list, whose
        // remaining null slots CPython accepts on destruction.
        if (!item) throw py::error_already_set();
        // PyList_SET_ITEM takes over the new reference that cast returned, so no decrement
        // follows. It also does not release a previous item, which is right only because each slot
        // is written once.
        PyList_SET_ITEM(out.ptr(), static_cast<Py_ssize_t>(k), item.ptr());
    }
    return out;
}

// Converts the arguments one at a time in signature order, so with several bad arguments the
// earliest is the one reported. The core call covers a single epoch and runs with the GIL held,
// unlike the two window functions below.
py::object visible_fn(py::object sp3, py::object receiver_ecef_m, py::object t_rx_j2000_s, py::object mask,
                      py::object systems) {
    const auto& product = sp3_arg(sp3);
    const geo::Vec3 receiver = receiver_arg(receiver_ecef_m);
    require_argument(t_rx_j2000_s, "t_rx_j2000_s");
    const double t = arg_f64(t_rx_j2000_s, "t_rx_j2000_s");
    require_argument(mask, "elevation_mask_deg");
    const double mask_deg = arg_f64(mask, "elevation_mask_deg");
    const auto options = options_of(systems_arg(systems), mask_deg);
    const veldrian_core::sp3::interp::Sp3Source source(product);
    // The candidates are the satellites listed in the product header; the options then narrow them
    // by system and elevation mask. The order of the rows is kept as the core returns it.
    auto rows = geo::visible(source, product.header().satellites, receiver, options, t);
    if (!rows) throw to_solve_err(rows.error().display());
    return rows_to_py(*rows);
}

// The converted arguments of a window call, held as plain C++ data so that the computation can run
// without touching Python objects. The product is borrowed, not owned: it stays valid only while
// the caller still holds the sp3 object.
struct WindowArgs {
    const veldrian_core::sp3::Sp3* product;
    geo::Vec3 receiver;
    double start;
    double end;
    std::uint64_t step;
    geo::VisibilityOptions options;
};

// Shared by visibility_series_fn and passes_fn so that both read and refuse arguments alike. The
// by-value sp3 parameter ends with this call, so the returned product pointer relies on the
// reference held in the calling function's own parameter.
WindowArgs window_args(py::object sp3, py::object receiver_ecef_m, py::object start_j2000_s, py::object end_j2000_s,
                       py::object step_seconds, py::object mask, py::object systems) {
    // Braced initialisation evaluates left to right, so sp3 is checked before the receiver. The
    // zeros are placeholders that the statements below overwrite.
    WindowArgs a{&sp3_arg(sp3), receiver_arg(receiver_ecef_m), 0.0, 0.0, 0, {}};
    require_argument(start_j2000_s, "start_j2000_s");
    a.start = arg_f64(start_j2000_s, "start_j2000_s");
    require_argument(end_j2000_s, "end_j2000_s");
    a.end = arg_f64(end_j2000_s, "end_j2000_s");
    require_argument(step_seconds, "step_seconds");
    // The step is read as an unsigned integer of whole seconds, while the window bounds are
    // doubles and may carry fractions.
    a.step = arg_u64(step_seconds, "step_seconds");
    require_argument(mask, "elevation_mask_deg");
    const double mask_deg = arg_f64(mask, "elevation_mask_deg");
    a.options = options_of(systems_arg(systems), mask_deg);
    return a;
}

// Runs in three stages: convert the arguments with the GIL, compute without it, then build the
// Python rows with it again. The sp3 parameter lives until the function returns, which keeps the
// borrowed product valid during the middle stage.
py::object visibility_series_fn(py::object sp3, py::object receiver_ecef_m, py::object start_j2000_s,
                                py::object end_j2000_s, py::object step_seconds, py::object mask, py::object systems) {
    const WindowArgs a = window_args(sp3, receiver_ecef_m, start_j2000_s, end_j2000_s, step_seconds, mask, systems);
    const veldrian_core::sp3::interp::Sp3Source source(*a.product);
    // The lambda may use only C++ data, since other Python threads can run meanwhile. It captures
    // by reference, which works because the call finishes before the locals go out of scope.
    auto rows = interruptible_without_gil([&] {
        return geo::visibility_series(source, a.product->header().satellites, a.receiver, a.step, a.options, a.start,
                                      a.end);
    });
    // The error is examined after the lambda has returned, so that the Python exception and the
    // rows are created with the GIL held.
    if (!rows) throw to_solve_err(rows.error().display());
    return rows_to_py(*rows);
}

// Follows the same stages as visibility_series_fn. The rows carry sample indices, not times: with
// a start of 1000 s and a step of 30 s, rise_step_index 4 stands for 1000 + 4 * 30 = 1120 s.
py::object passes_fn(py::object sp3, py::object receiver_ecef_m, py::object start_j2000_s, py::object end_j2000_s,
                     py::object step_seconds, py::object mask, py::object systems) {
    const WindowArgs a = window_args(sp3, receiver_ecef_m, start_j2000_s, end_j2000_s, step_seconds, mask, systems);
    const veldrian_core::sp3::interp::Sp3Source source(*a.product);
    auto rows = interruptible_without_gil([&] {
        return geo::passes(source, a.product->header().satellites, a.receiver, a.step, a.options, a.start, a.end);
    });
    if (!rows) throw to_solve_err(rows.error().display());
    return rows_to_py(*rows);
}

}  // namespace

// Registers the three row classes first and then the functions that return them. rows_to_py looks
// the classes up by C++ type, so a row type added to a function also needs its add_class here.
void register_geometry(py::module_& module) {
    using V = geo::VisibleSatellite;
    auto vis = add_class<V>(module, "GnssVisibleSatellite", "One satellite visible from the receiver at an epoch.");
    no_constructor(vis);
    vis.def_property_readonly("satellite", [](const V& v) { return v.satellite.token(); },
                              "Canonical satellite identifier (e.g. `\"G05\"`).");
    vis.def_property_readonly("elevation_deg", [](const V& v) { return v.elevation_deg; },
                              "Topocentric elevation, degrees.");
    vis.def_property_readonly("azimuth_deg", [](const V& v) { return v.azimuth_deg; },
                              "Topocentric azimuth in `[0, 360)`, degrees.");
    // The angles are rounded for display only; the properties return the full doubles. A row
    // prints as VisibleSatellite(satellite="G05", elevation_deg=45.000, azimuth_deg=120.500).
    vis.def("__repr__", [](const V& v) {
        return "VisibleSatellite(satellite=" + quoted(v.satellite) + ", elevation_deg=" + deg3(v.elevation_deg) +
               ", azimuth_deg=" + deg3(v.azimuth_deg) + ")";
    });

    using P = geo::VisibilitySeriesPoint;
    auto point = add_class<P>(module, "VisibilitySeriesPoint", "Visible-satellite count for one sampled epoch.");
    no_constructor(point);
    // The point holds no time of its own, so a caller recovers the epoch as start_j2000_s +
    // step_index * step_seconds.
    point.def_property_readonly("step_index", [](const P& p) { return p.step_index; },
                                "Zero-based sample index from the series start.");
    point.def_property_readonly("n_visible", [](const P& p) { return p.n_visible; },
                                "Number of satellites visible at this sample.");
    point.def("__repr__", [](const P& p) {
        return "VisibilitySeriesPoint(step_index=" + std::to_string(p.step_index) +
               ", n_visible=" + std::to_string(p.n_visible) + ")";
    });

    using S = geo::VisibilityPass;
    auto pass = add_class<S>(module, "VisibilityPass", "One sampled rise/set/peak visibility pass.");
    no_constructor(pass);
    pass.def_property_readonly("satellite", [](const S& s) { return s.satellite.token(); },
                               "Canonical satellite identifier.");
    pass.def_property_readonly("rise_step_index", [](const S& s) { return s.rise_step_index; },
                               "Zero-based sample index of the first above-mask sample.");
    // This index is inclusive: a pass with rise 4 and set 9 spans six samples but five steps, so
    // 150 s at a 30 s step.
    pass.def_property_readonly("set_step_index", [](const S& s) { return s.set_step_index; },
                               "Zero-based sample index of the last above-mask sample.");
    pass.def_property_readonly("peak_elevation_deg", [](const S& s) { return s.peak_elevation_deg; },
                               "Maximum sampled elevation in the pass, degrees.");
    pass.def_property_readonly("peak_step_index", [](const S& s) { return s.peak_step_index; },
                               "Zero-based sample index of the maximum sampled elevation.");
    pass.def("__repr__", [](const S& s) {
        return "VisibilityPass(satellite=" + quoted(s.satellite) + ", rise_step_index=" +
               std::to_string(s.rise_step_index) + ", set_step_index=" + std::to_string(s.set_step_index) +
               ", peak_elevation_deg=" + deg3(s.peak_elevation_deg) +
               ", peak_step_index=" + std::to_string(s.peak_step_index) + ")";
    });

    // The text before "--" is the form CPython reads as a text signature, so it must be kept in
    // step with the py::arg list. Those names bind by position to the parameters of visible_fn,
    // where elevation_mask_deg is called mask. The required_argument() defaults let a call with
    // omitted arguments reach the function, where require_argument deals with them.
    add_function(module, "visible", &visible_fn,
                 "visible(sp3, receiver_ecef_m, t_rx_j2000_s, elevation_mask_deg, systems=None)\n--\n\n"
                 "Satellites visible from a static receiver at one epoch.\n\n"
                 "`receiver_ecef_m` is a 3-vector in ITRF metres and `t_rx_j2000_s` the receive time in seconds\n"
                 "since J2000; rows are sorted by descending elevation.",
                 py::arg("sp3") = required_argument(), py::arg("receiver_ecef_m") = required_argument(),
                 py::arg("t_rx_j2000_s") = required_argument(), py::arg("elevation_mask_deg") = required_argument(),
                 py::arg("systems") = py::none());
    // Both ends count, so a window from 0 to 3600 s with a step of 30 s has 121 samples. The
    // wrapper does not count samples itself; a refusal by the core arrives as an error result and
    // is raised through to_solve_err.
    add_function(module, "visibility_series", &visibility_series_fn,
                 "visibility_series(sp3, receiver_ecef_m, start_j2000_s, end_j2000_s, step_seconds, "
                 "elevation_mask_deg, systems=None)\n--\n\n"
                 "Count visible satellites over an inclusive sampled time window of at most 1000000\n"
                 "samples; a longer one raises SolveError naming step_seconds.",
                 py::arg("sp3") = required_argument(), py::arg("receiver_ecef_m") = required_argument(),
                 py::arg("start_j2000_s") = required_argument(), py::arg("end_j2000_s") = required_argument(),
                 py::arg("step_seconds") = required_argument(), py::arg("elevation_mask_deg") = required_argument(),
                 py::arg("systems") = py::none());
    // Takes the same arguments in the same order as visibility_series, because both hand them to
    // window_args by position.
    add_function(module, "passes", &passes_fn,
                 "passes(sp3, receiver_ecef_m, start_j2000_s, end_j2000_s, step_seconds, elevation_mask_deg, "
                 "systems=None)\n--\n\n"
                 "Build sampled rise/set/peak passes over an inclusive time window of at most 1000000\n"
                 "samples; a longer one raises SolveError naming step_seconds.",
                 py::arg("sp3") = required_argument(), py::arg("receiver_ecef_m") = required_argument(),
                 py::arg("start_j2000_s") = required_argument(), py::arg("end_j2000_s") = required_argument(),
                 py::arg("step_seconds") = required_argument(), py::arg("elevation_mask_deg") = required_argument(),
                 py::arg("systems") = py::none());
}

}  // namespace veldrian::bind
