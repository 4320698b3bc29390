// The SBAS correction store and its ionospheric grid from Python. Every
// look-up returns a copy, so a later ingest never changes an object already
// handed out.
#include <fmt/format.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <utility>

#include "frames/frames.hpp"
#include "kit/args.hpp"
#include "kit/module.hpp"
#include "kit/repr.hpp"
#include "kit/value_class.hpp"
#include "kit/repr_numbers.hpp"
#include "registry.hpp"
#include "rtcm/errors.hpp"
#include "sbas/store/store.hpp"
#include "sbas/sbas_ssr.hpp"

namespace veldrian::bind {
namespace {

namespace sb = veldrian_core::sbas;
namespace ss = veldrian_core::sbas::store;
namespace id = veldrian_core::id;

// py::list(3) starts with empty slots, so each index must be assigned before the list is handed
// out. The list is new at each call: {1.0, 2.0, 3.0} gives [1.0, 2.0, 3.0], and editing it in
// Python leaves the C++ array as it was.
py::list vec3(const std::array<double, 3>& v) {
    py::list out(3);
    for (std::size_t k = 0; k < 3; ++k) out[k] = py::float_(v[k]);
    return out;
}

// Tests for presence, not for the number, so a stored 0.0 stays 0.0 and only an empty optional
// becomes None. Both branches are spelled py::object because the conditional operator needs one
// common type.
py::object optional_f64(const std::optional<double>& v) {
    return v ? py::object(py::float_(*v)) : py::object(py::none());
}

// The GEO and satellite arguments: both must be str before either is read.
std::pair<id::GnssSatelliteId, id::GnssSatelliteId> geo_and_satellite(py::handle geo, py::handle satellite) {
    const std::string g = arg_str(geo, "geo_satellite_id");
    const std::string s = arg_str(satellite, "satellite_id");
    // The GEO is parsed first, so when neither token can be read the error is the one for the GEO.
    // Moving this call into the braces after the other would change which error the caller sees.
    const auto geo_id = parse_satellite(g);
    return {geo_id, parse_satellite(s)};
}

void add_fast_class(py::module_& module) {
    using F = ss::SbasFastCorrection;
    auto cls = add_class<F>(module, "SbasFastCorrection", "SBAS fast pseudorange correction for one satellite.");
    // Python code gets these objects from SbasCorrectionStore.fast, not by calling the class.
    no_constructor(cls);
    cls.def_property_readonly("prc_m", [](const F& f) { return f.prc_m; }, "Pseudorange correction, metres.")
        .def_property_readonly("rrc_m_s", [](const F& f) { return f.rrc_m_s; },
                               "Range-rate correction derived at ingest, metres per second.")
        .def_property_readonly("t_of_j2000_s", [](const F& f) { return f.t_of_j2000_s; },
                               "Time of applicability, J2000 seconds on the GNSS week axis.")
        .def_property_readonly("udrei", [](const F& f) { return f.udrei; }, "Latest UDREI.")
        .def_property_readonly("iodf", [](const F& f) { return f.iodf; }, "IODF of the fast correction.")
        .def("__repr__", [](const F& f) {
            // The time of applicability is left out, so two corrections that differ only in
            // t_of_j2000_s print the same text. Compare the properties to tell them apart.
            return "SbasFastCorrection(prc_m=" + fixed(f.prc_m, 6) + ", rrc_m_s=" + fixed(f.rrc_m_s, 6) +
                   ", udrei=" + std::to_string(f.udrei) + ", iodf=" + std::to_string(f.iodf) + ")";
        });
}

void add_long_term_class(py::module_& module) {
    using L = ss::SbasLongTermCorrection;
    auto cls = add_class<L>(module, "SbasLongTermCorrection",
                            "SBAS long-term orbit and clock correction for one satellite.");
    no_constructor(cls);
    // The vector properties build a new list at each read through vec3, so changing an element of
    // delta_ecef_m in Python does not alter the correction.
    cls.def_property_readonly("iode", [](const L& l) { return l.iode; }, "IODE the correction applies to.")
        .def_property_readonly("delta_ecef_m", [](const L& l) { return vec3(l.delta_ecef_m); },
                               "Orbit correction, ECEF metres.")
        .def_property_readonly("delta_ecef_rate_m_s", [](const L& l) { return vec3(l.delta_ecef_rate_m_s); },
                               "Orbit rate correction, ECEF metres per second (zeros without velocity code).")
        .def_property_readonly("delta_af0_s", [](const L& l) { return l.delta_af0_s; },
                               "Clock offset correction, seconds.")
        .def_property_readonly("delta_af1_s_s", [](const L& l) { return l.delta_af1_s_s; },
                               "Clock drift correction, seconds per second.")
        .def_property_readonly("t0_j2000_s", [](const L& l) { return l.t0_j2000_s; },
                               "Time of applicability, J2000 seconds on the GNSS week axis.")
        .def("__repr__", [](const L& l) {
            // The clock offset is printed in exponent form because such values are small: 2.5e-8 s
            // with six fixed decimals would read 0.000000. The orbit vectors and the clock drift
            // are not part of the text.
            return "SbasLongTermCorrection(iode=" + std::to_string(l.iode) + ", delta_af0_s=" + exponent(l.delta_af0_s, 6) +
                   ", t0_j2000_s=" + fixed(l.t0_j2000_s, 3) + ")";
        });
}

void add_igp_class(py::module_& module) {
    using I = ss::SbasIgp;
    auto cls = add_class<I>(module, "SbasIgp", "One SBAS ionospheric grid point.");
    no_constructor(cls);
    // The variance is the one optional property here and goes through optional_f64, so callers
    // must expect None from it and a float from the others.
    cls.def_property_readonly("lat_deg", [](const I& i) { return i.lat_deg; }, "Grid latitude in degrees.")
        .def_property_readonly("lon_deg", [](const I& i) { return i.lon_deg; }, "Grid longitude in degrees.")
        .def_property_readonly("vertical_delay_m", [](const I& i) { return i.vertical_delay_m; },
                               "Vertical delay, metres.")
        .def_property_readonly("give_variance_m2", [](const I& i) { return optional_f64(i.give_variance_m2); },
                               "GIVE variance, square metres; None when the point has none.")
        .def("__repr__", [](const I& i) {
            // The GIVE variance is not shown, so a point without one cannot be told from its text.
            return "SbasIgp(lat_deg=" + fixed(i.lat_deg, 3) + ", lon_deg=" + fixed(i.lon_deg, 3) +
                   ", vertical_delay_m=" + fixed(i.vertical_delay_m, 6) + ")";
        });
}

// The receiver checks of slant_delay_m, in their order.
void check_receiver(double lat_rad, double lon_rad, double height_m) {
    // Raises a Python ValueError such as "invalid frame value lat_rad: must be finite". The first
    // failed check throws, so at most one problem is reported per call.
    auto refuse = [](const char* field, const char* reason) {
        throw PendingError(&value_error_class, std::string("invalid frame value ") + field + ": " + reason);
    };
    // Finiteness of all three values comes before either range. A NaN latitude would also fail the
    // range test below, and an infinite one too, but would then be given the wrong reason.
    if (!std::isfinite(lat_rad)) refuse("lat_rad", "must be finite");
    if (!std::isfinite(lon_rad)) refuse("lon_rad", "must be finite");
    if (!std::isfinite(height_m)) refuse("height_m", "must be finite");
    // The limits are the doubles nearest pi/2 and pi, and both ends are included. The caller's 90
    // degrees becomes 1.5707963267948966 and passes, while 91 degrees becomes about 1.588 and is
    // refused. The message names the radian field, although the Python argument is in degrees.
    if (!(std::abs(lat_rad) <= 1.5707963267948966)) refuse("lat_rad", "must be in [-pi/2, pi/2]");
    if (!(std::abs(lon_rad) <= 3.141592653589793)) refuse("lon_rad", "must be in [-pi, pi]");
}

void add_grid_class(py::module_& module) {
    using G = ss::SbasIonoGrid;
    auto cls = add_class<G>(module, "SbasIonoGrid", "SBAS ionospheric grid for one GEO provider.");
    no_constructor(cls);
    cls.def_property_readonly("iodi", [](const G& g) { return g.iodi(); }, "IODI of the grid.")
        .def_property_readonly(
            "igps",
            [](const G& g) {
                // Each read of the property builds a new list and copies every point into it. Code
                // that loops over the points by index should read the property once and keep the
                // list.
                py::list out;
                for (const auto& p : g.igps()) out.append(py::cast(p));
                return out;
            },
            "Usable grid points, in grid order.")
        .def_property_readonly(
            "unavailable_igps",
            [](const G& g) {
                // Casting a point needs SbasUnavailableIgp to be registered, which
                // add_sbas_unavailable_igp_class does later than this class. That works because
                // the class is looked up when the property is read, not when it is defined.
                py::list out;
                for (const auto& p : g.unavailable_igps()) out.append(py::cast(p));
                return out;
            },
            "Grid points whose latest delay entry makes them unusable (delay 511,\n"
            "\"do not use\", or GIVEI 15, \"not monitored\"), with the raw entry.")
        .def(
            "slant_delay_m",
            [](const G& g, py::object latitude_deg, py::object longitude_deg, py::object height_m,
               py::object elevation_rad, py::object azimuth_rad, py::object frequency_hz) -> py::object {
                // All six arguments are converted, in signature order, before any range is
                // checked. A frequency of the wrong type is thus reported even when the latitude
                // is out of range as well.
                const double lat = arg_f64(latitude_deg, "latitude_deg");
                const double lon = arg_f64(longitude_deg, "longitude_deg");
                const double h = arg_f64(height_m, "height_m");
                const double el = arg_f64(elevation_rad, "elevation_rad");
                const double az = arg_f64(azimuth_rad, "azimuth_rad");
                const double f = arg_f64(frequency_hz, "frequency_hz");
                // Only latitude and longitude arrive in degrees; the factor is pi/180, so 45
                // becomes about 0.7854. Elevation and azimuth are already in radians and must not
                // be scaled.
                const double lat_rad = lat * 0.017453292519943295;
                const double lon_rad = lon * 0.017453292519943295;
                // Runs on the converted radians, before the core grid is asked for anything. It
                // covers the three position values; the look angles and the frequency go on as
                // given.
                check_receiver(lat_rad, lon_rad, h);
                sb::IonoLookPosition receiver;
                receiver.lat_rad = lat_rad;
                receiver.lon_rad = lon_rad;
                receiver.height_m = h;
                // The look angles travel twice, inside the receiver and as separate arguments of
                // the call below, and both must come from the same `el` and `az`. The call takes
                // elevation before azimuth, the reverse of the order of these two assignments.
                receiver.azimuth_rad = az;
                receiver.elevation_rad = el;
                // A grid that yields no delay for this line of sight gives None. Callers must test
                // for it before doing arithmetic, since None does not mean a delay of zero.
                return optional_f64(g.slant_delay_m(receiver, el, az, f));
            },
            "slant_delay_m($self, latitude_deg, longitude_deg, height_m, elevation_rad, azimuth_rad, "
            "frequency_hz)\n--\n\n",
            py::arg("latitude_deg"), py::arg("longitude_deg"), py::arg("height_m"), py::arg("elevation_rad"),
            py::arg("azimuth_rad"), py::arg("frequency_hz"))
        .def("__repr__", [](const G& g) {
            // Counts the usable points only; those in unavailable_igps are not included. A grid
            // can therefore print igps=0 and still hold entries there.
            return "SbasIonoGrid(iodi=" + std::to_string(g.iodi()) + ", igps=" + std::to_string(g.igps().size()) + ")";
        });
}

void add_geo_state_class(py::module_& module) {
    using S = ss::SbasGeoState;
    auto cls = add_class<S>(module, "SbasGeoState", "SBAS GEO navigation state.");
    no_constructor(cls);
    // Position and clock offset hold at t0 only. For another time use state_at, as reading these
    // properties does no propagation.
    cls.def_property_readonly("position_ecef_m", [](const S& s) { return vec3(s.position_ecef_m); },
                              "GEO position at t0, ECEF metres.")
        .def_property_readonly("velocity_ecef_m_s", [](const S& s) { return vec3(s.velocity_ecef_m_s); },
                               "GEO velocity, ECEF metres per second.")
        .def_property_readonly("acceleration_ecef_m_s2", [](const S& s) { return vec3(s.acceleration_ecef_m_s2); },
                               "GEO acceleration, ECEF metres per second squared.")
        .def_property_readonly("clock_offset_s", [](const S& s) { return s.clock_offset_s; },
                               "GEO clock offset at t0, seconds.")
        .def_property_readonly("clock_drift_s_s", [](const S& s) { return s.clock_drift_s_s; },
                               "GEO clock drift, seconds per second.")
        .def_property_readonly("t0_j2000_s", [](const S& s) { return s.t0_j2000_s; },
                               "Reference time of the state, J2000 seconds on the GNSS week axis.")
        .def(
            "state_at",
            [](const S& s, py::object t_j2000_s) {
                // The core does the propagation and returns a whole state, of which Python gets
                // the position list and the clock offset as a pair. It works on this object's own
                // values, so it needs no access to the store.
                const auto state = s.state_at(arg_f64(t_j2000_s, "t_j2000_s"));
                return py::make_tuple(vec3(state.position_ecef_m), state.clock_offset_s);
            },
            "state_at($self, t_j2000_s)\n--\n\n", py::arg("t_j2000_s"))
        .def("__repr__", [](const S& s) {
            // Shows the reference time and clock offset but none of the three vectors, so states
            // with different orbits can print alike.
            return "SbasGeoState(t0_j2000_s=" + fixed(s.t0_j2000_s, 3) + ", clock_offset_s=" + exponent(s.clock_offset_s, 6) +
                   ")";
        });
}

void add_store_class(py::module_& module) {
    using S = ss::SbasCorrectionStore;
    auto cls = add_class<S>(module, "SbasCorrectionStore", "SbasCorrectionStore()\n--\n\nMutable SBAS correction store.");
    // The one class here that Python code may construct; the others refuse it through
    // no_constructor and are obtained from a store or a grid.
    cls.def(py::init<>(), "__init__(self)\n--\n\n");
    // Returns None on success and raises otherwise. The default time scale is converted to its
    // Python member while this definition runs, so the TimeScale binding must be usable by the
    // time add_sbas_store_classes is called.
    cls.def(
           "ingest",
           [](S& store, py::object block, py::object geo_satellite_id, py::object week, py::object tow_s,
              py::object time_scale) {
               // The explicit reference return type matters: a lambda without it would drop the
               // reference and copy the block. The reference stays valid because `block` holds the
               // Python object for the whole call.
               const sb::SbasBlock& b =
                   arg_convert("block", [&]() -> const sb::SbasBlock& { return value_from_py<sb::SbasBlock>(block, "SbasBlock"); });
               const std::string geo_text = arg_str(geo_satellite_id, "geo_satellite_id");
               const std::uint32_t w = arg_u32(week, "week");
               const double tow = arg_f64(tow_s, "tow_s");
               const auto scale = arg_convert("time_scale", [&] { return frames::time_scale_from_py(time_scale); });
               // Parsed only after the types of all five arguments are settled, so a wrong type
               // anywhere is reported before an unreadable satellite. The finite check follows, so
               // a bad token also wins over a NaN time of week.
               const auto geo = parse_satellite(geo_text);
               // gnss_week_tow's check, with the scale already read.
               if (!std::isfinite(tow)) {
                   throw PendingError(&value_error_class, "invalid time model tow_s: must be finite");
               }
               // Time of week comes first in this structure, unlike in the Python signature. The
               // numbers are passed on without normalising: week 2200 with tow_s 604800 stays so
               // here and is not rolled over to week 2201.
               const veldrian_core::astro::time::model::GnssWeekTow when{tow, w, scale};
               // The core reports a refused message as a returned error, not as an exception, so
               // the result must be tested. The error is moved into the Python exception, as
               // nothing here needs it afterwards.
               if (auto done = store.ingest(b.message, geo, when); !done) throw to_rtcm_err(std::move(done.error()));
           },
           "ingest($self, block, geo_satellite_id, week, tow_s, time_scale=...)\n--\n\n"
           "Ingest a decoded SBAS block for a GEO satellite and epoch.",
           py::arg("block"), py::arg("geo_satellite_id"), py::arg("week"), py::arg("tow_s"),
           py::arg("time_scale") = frames::time_scale_to_py(veldrian_core::astro::time::TimeScale::Gpst))
        .def(
            "fast",
            [](const S& store, py::object geo_satellite_id, py::object satellite_id) -> py::object {
                const auto [geo, sat] = geo_and_satellite(geo_satellite_id, satellite_id);
                // Null means the store has no entry for this pair, and the caller gets None. An
                // unknown satellite is thus not an error, but a token that does not parse still
                // raises.
                const auto* entry = store.fast(geo, sat);
                // Only the entry's `value` is exposed, and it is copied because py::cast is given
                // an lvalue. Returning a reference instead would tie the Python object to storage
                // inside the store.
                return entry ? py::cast(entry->value) : py::object(py::none());
            },
            "fast($self, geo_satellite_id, satellite_id)\n--\n\n"
            "Return the latest fast correction for a GEO and satellite pair.",
            py::arg("geo_satellite_id"), py::arg("satellite_id"))
        .def(
            "long_term",
            [](const S& store, py::object geo_satellite_id, py::object satellite_id) -> py::object {
                const auto [geo, sat] = geo_and_satellite(geo_satellite_id, satellite_id);
                const auto* entry = store.long_term(geo, sat);
                // Same contract as `fast`: None when there is no entry, otherwise a copy of the
                // value that stays as it was at this call. Call again after an ingest to see newer
                // data.
                return entry ? py::cast(entry->value) : py::object(py::none());
            },
            "long_term($self, geo_satellite_id, satellite_id)\n--\n\n"
            "Return the latest long-term correction for a GEO and satellite pair.",
            py::arg("geo_satellite_id"), py::arg("satellite_id"))
        .def(
            "geo_nav",
            [](const S& store, py::object geo_satellite_id) -> py::object {
                // With a single argument the type check and the parse can be one expression; no
                // second argument's type has to be checked in between.
                const auto geo = parse_satellite(arg_str(geo_satellite_id, "geo_satellite_id"));
                const auto* entry = store.geo_nav(geo);
                return entry ? py::cast(entry->value) : py::object(py::none());
            },
            "geo_nav($self, geo_satellite_id)\n--\n\nReturn the navigation state for a GEO satellite.",
            py::arg("geo_satellite_id"))
        .def(
            "iono_grid",
            [](const S& store, py::object geo_satellite_id) -> py::object {
                const auto geo = parse_satellite(arg_str(geo_satellite_id, "geo_satellite_id"));
                // Looks the grid up by the GEO given here, whereas
                // SbasCorrectedEphemeris.iono_grid uses the one chosen at construction.
                const auto* grid = store.iono_grid(geo);
                // The whole grid is copied at each call. For many slant delays at one epoch, fetch
                // it once and reuse the object.
                return grid ? py::cast(*grid) : py::object(py::none());
            },
            "iono_grid($self, geo_satellite_id)\n--\n\nReturn the ionospheric grid for a GEO satellite.",
            py::arg("geo_satellite_id"))
        .def(
            "ready_geos",
            [](const S& store, py::object t_j2000_s) {
                py::list out;
                // The time is converted once, before the first pass, so a wrong type raises before
                // any result is built. With no GEO ready the loop does not run and the caller gets
                // an empty list, not None.
                for (const auto& geo : store.ready_geos(arg_f64(t_j2000_s, "t_j2000_s"))) {
                    out.append(py::str(py_satellite(geo)));
                }
                return out;
            },
            "ready_geos($self, t_j2000_s)\n--\n\n", py::arg("t_j2000_s"))
        .def(
            "unassigned_mask_corrections",
            [](const S& store, py::object geo_satellite_id) -> py::object {
                const auto geo = parse_satellite(arg_str(geo_satellite_id, "geo_satellite_id"));
                const auto* counts = store.unassigned_mask_corrections(geo);
                // None and an empty dict mean different things: None says the GEO has no
                // partition, while an empty dict says it has one with nothing counted. A plain
                // truth test in Python would merge the two.
                if (counts == nullptr) return py::none();
                py::dict out;
                // Copies the counts into a new dict with int keys and values: three corrections
                // addressed to mask number 40 appear as {40: 3}. Later ingests do not update a
                // dict already returned.
                for (const auto& [number, count] : *counts) out[py::int_(number)] = py::int_(count);
                return out;
            },
            "unassigned_mask_corrections($self, geo_satellite_id)\n--\n\n"
            "Corrections a GEO addressed to active PRN-mask bits that name no\n"
            "satellite held here - a future-GNSS or unassigned mask number - counted\n"
            "per 1-based mask number. Such a bit keeps its place among the active\n"
            "bits, so the corrections after it still reach their own satellites; the\n"
            "ones addressed to it are applied to no satellite and counted here. None\n"
            "when the GEO has no partition.",
            py::arg("geo_satellite_id"));
}

}  // namespace

// Fixes the order in which these classes enter the module. SbasUnavailableIgp is deliberately not
// among them, as it has its own function with a later place in the order.
void add_sbas_store_classes(py::module_& module) {
    add_fast_class(module);
    add_long_term_class(module);
    add_igp_class(module);
    add_grid_class(module);
    add_geo_state_class(module);
    add_store_class(module);
}

void add_sbas_unavailable_igp_class(py::module_& module) {
    using U = ss::SbasUnavailableIgp;
    auto cls = add_class<U>(module, "SbasUnavailableIgp", "A grid point whose latest delay entry makes it unusable.");
    no_constructor(cls);
    // vertical_delay and givei are the raw broadcast numbers, not metres or square metres, so they
    // must not be mixed with vertical_delay_m and give_variance_m2 of SbasIgp.
    cls.def_property_readonly("lat_deg", [](const U& u) { return u.lat_deg; }, "Grid latitude in degrees.")
        .def_property_readonly("lon_deg", [](const U& u) { return u.lon_deg; }, "Grid longitude in degrees.")
        .def_property_readonly("vertical_delay", [](const U& u) { return u.vertical_delay; },
                               "The nine-bit vertical delay as broadcast.")
        .def_property_readonly("givei", [](const U& u) { return u.givei; }, "The four-bit GIVEI as broadcast.")
        .def_property_readonly("reason", [](const U& u) { return std::string(ss::unavailable_reason_label(u.reason)); },
                               "Why the point is unusable: `do_not_use` (delay 511) or\n"
                               "`not_monitored` (GIVEI 15).")
        .def("__repr__", [](const U& u) {
            // Uses the same label as the `reason` property, so the two cannot drift apart. The raw
            // delay and GIVEI are left out and must be read from their properties.
            return "SbasUnavailableIgp(lat_deg=" + plain(u.lat_deg) + ", lon_deg=" + plain(u.lon_deg) +
                   ", reason=" + debug_text(ss::unavailable_reason_label(u.reason)) + ")";
        });
}

}  // namespace veldrian::bind
