// The SBAS-corrected broadcast ephemeris from Python and its solve mode.
// The object holds the broadcast and store objects themselves and builds
// the core source at each call, so messages ingested later take effect.
#include <string>
#include <utility>

#include "broadcast/broadcast_ephemeris.hpp"
#include "kit/args.hpp"
#include "kit/enum_class.hpp"
#include "kit/module.hpp"
#include "kit/value_class.hpp"
#include "sbas/source/corrected.hpp"
#include "sbas/store/store.hpp"
#include "sbas/sbas_ssr.hpp"
#include "ssr/source_query_methods.hpp"

namespace veldrian::bind {
namespace {

namespace ss = veldrian_core::sbas::store;
namespace src = veldrian_core::sbas::source;
using veldrian_core::id::GnssSatelliteId;

// These numbers are cast straight to and from SbasSolveMode, here and in corrected_new, so they
// must stay equal to the enumerators' own values.
constexpr EnumMember kModes[] = {{"MIXED_AUGMENTATION", 0}, {"SBAS_ONLY", 1}};

std::string_view mode_label(std::int64_t value) { return src::solve_mode_label(static_cast<src::SbasSolveMode>(value)); }

// CPython reads this table up to the all-null entry, so that entry must stay last. The table has
// static storage because the type's descriptors go on pointing into it.
PyGetSetDef kModeGetset[] = {
    {"label", &enum_label_getter<&mode_label>, nullptr, "Stable solve-mode label.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// Owns one reference to each Python object, so both outlive the caller's own variables.
// with_source relies on the types that corrected_new checked and does not report a wrong one by
// argument name.
struct PySbasCorrectedEphemeris {
    py::object broadcast;  // a BroadcastEphemeris
    py::object store;      // an SbasCorrectionStore
    GnssSatelliteId geo;
    src::SbasSolveMode mode = src::SbasSolveMode::MixedAugmentation;
};

// Runs `work(core source)` with both objects borrowed for the call.
template <typename Work>
auto with_source(const PySbasCorrectedEphemeris& self, Work&& work) {
    // Held in a named local so that the pointer lives until `work` has returned; the source below
    // is built from what it points to.
    const BroadcastEphemerisPtr broadcast = broadcast_ephemeris_ptr(self.broadcast);
    const auto& store = self.store.cast<const ss::SbasCorrectionStore&>();
    // The source is a local that ends with this call, so `work` must hand back values or Python
    // objects, not a pointer or reference into it.
    const src::SbasCorrectedEphemeris source(broadcast->store, store, self.geo, self.mode);
    return std::forward<Work>(work)(source);
}

// Argument types are settled before the satellite token is parsed. With a mode that is refused and
// a token that does not parse, the caller therefore sees the mode error.
PySbasCorrectedEphemeris corrected_new(py::handle broadcast, py::handle store, py::handle geo_satellite_id,
                                       py::handle mode) {
    if (!broadcast_ephemeris_ptr(broadcast)) {
        arg_convert("broadcast", [&] { throw type_conversion_error(broadcast, "BroadcastEphemeris"); });
    }
    // Called for its type check alone and the result is dropped. The Python object itself is kept,
    // since a converted copy would miss later ingests.
    arg_convert("store", [&] { static_cast<void>(value_from_py<ss::SbasCorrectionStore>(store, "SbasCorrectionStore")); });
    const std::string text = arg_str(geo_satellite_id, "geo_satellite_id");
    const auto m = static_cast<src::SbasSolveMode>(
        arg_convert("mode", [&] { return enum_value_from_py(sbas_solve_mode_type(), mode); }));
    // The handles own nothing; reinterpret_borrow takes a new reference for each object the struct
    // keeps.
    return {py::reinterpret_borrow<py::object>(broadcast), py::reinterpret_borrow<py::object>(store),
            parse_satellite(text), m};
}

}  // namespace

bool with_sbas_corrected_source(py::handle obj,
                                const std::function<void(const src::SbasCorrectedEphemeris&)>& work) {
    // A foreign object is an ordinary outcome, reported as false with `work` not run. Exceptions
    // thrown by `work` pass through to the caller.
    if (!py::isinstance<PySbasCorrectedEphemeris>(obj)) return false;
    with_source(obj.cast<const PySbasCorrectedEphemeris&>(), work);
    return true;
}

py::object sbas_solve_mode_type() {
    static EnumClassCell cell;
    return cell.get({.name = "SbasSolveMode",
                     .doc = "Mode used when applying SBAS corrections to broadcast ephemeris.",
                     .members = kModes,
                     .getset = kModeGetset});
}

void add_sbas_corrected_ephemeris_class(py::module_& module) {
    using E = PySbasCorrectedEphemeris;
    auto cls = add_class<E>(module, "SbasCorrectedEphemeris",
                            "SbasCorrectedEphemeris(broadcast, store, geo_satellite_id, mode=...)\n--\n\n"
                            "Broadcast ephemeris source corrected with SBAS messages.");
    // The default mode is turned into a Python object while this definition runs, so
    // sbas_solve_mode_type must be usable at registration and not just at the first call.
    cls.def(py::init(&corrected_new), "__init__(self, broadcast, store, geo_satellite_id, mode=...)\n--\n\n",
            py::arg("broadcast"), py::arg("store"), py::arg("geo_satellite_id"),
            py::arg("mode") = enum_member(sbas_solve_mode_type(), 0));
    cls.def(
        "iono_grid",
        [](const E& self) -> py::object {
            // A null grid becomes None. Otherwise py::cast copies it, because it is given an
            // lvalue, so the Python grid does not depend on the temporary source.
            return with_source(self, [](const src::SbasCorrectedEphemeris& s) -> py::object {
                const auto* grid = s.iono_grid();
                return grid ? py::cast(*grid) : py::object(py::none());
            });
        },
        "iono_grid($self)\n--\n\nReturn the active ionospheric grid for the selected GEO.");
    cls.def(
        "position_clock_at_j2000_s",
        [](const E& self, py::handle satellite_id, py::handle t_j2000_s) -> py::object {
            // Both arguments are converted before the token is parsed, so a time of the wrong type
            // is reported ahead of an unreadable satellite.
            const std::string text = arg_str(satellite_id, "satellite_id");
            const double t = arg_f64(t_j2000_s, "t_j2000_s");
            const GnssSatelliteId sat = parse_satellite(text);
            const auto pc = with_source(self, [&](const src::SbasCorrectedEphemeris& s) {
                return s.position_clock_at_j2000_s(sat, t);
            });
            // No solution is returned as None, not raised. A solution is a pair of a three-item
            // list and a float, as in ([x, y, z], clock).
            if (!pc) return py::none();
            py::list position(3);
            for (std::size_t k = 0; k < 3; ++k) position[k] = py::float_(pc->position_ecef_m[k]);
            return py::make_tuple(position, pc->clock_s);
        },
        "position_clock_at_j2000_s($self, satellite_id, t_j2000_s)\n--\n\n"
        "Return corrected ECEF position in metres and clock offset in seconds.",
        py::arg("satellite_id"), py::arg("t_j2000_s"));
    // The adaptor sends the work of the shared query methods through with_source, so they too get
    // a source built for the call. It is generic so that each piece of work can have its own
    // result type.
    add_epoch_query_methods(cls, [](const E& self, auto&& work) {
        return with_source(self, std::forward<decltype(work)>(work));
    });
}

}  // namespace veldrian::bind
