// BroadcastEphemeris, BroadcastEvaluation and the navigation readers that
// build the store. A store is shared by every Python object and borrow that
// refers to it, never copied after it is built.
#include "broadcast/broadcast_ephemeris.hpp"

#include <pybind11/pybind11.h>

#include <cmath>
#include <string>

#include "broadcast/orbit.hpp"
#include "sp3/ephemeris_queries.hpp"
#include "kit/args.hpp"
#include "kit/enum_class.hpp"
#include "kit/gil.hpp"
#include "kit/module.hpp"
#include "kit/object_lists.hpp"
#include "kit/repr.hpp"
#include "kit/source_text.hpp"
#include "kit/value_class.hpp"
#include "marshal.hpp"
#include "sp3/precise_samples.hpp"
#include "rinex/nav.hpp"
#include "rinex_nav/header.hpp"

namespace veldrian::bind {

namespace nav = veldrian_core::rinex_nav;
namespace bc = veldrian_core::broadcast;
using nav::store::BroadcastStore;
using nav::store::NavMessagePreference;

namespace {

// Holds the state by value, so an evaluation stays usable after the record or store it came from
// is gone. The query time is kept beside it because the getters report it back.
struct BroadcastEvaluation {
    bc::BroadcastSatelliteState state;
    double t_sow_s = 0.0;
};

// A merged daily file of every constellation takes seconds to read:
// without the interpreter lock, and Ctrl-C stops it.
py::object ephemeris_from_text(const std::string& text) {
    // Both passes over the text run inside one lock-free section, so the lambda must touch C++
    // data alone and no Python object. Its results, errors included, come out as values.
    auto [store, leap] = interruptible_without_gil(
        [&] { return std::pair(BroadcastStore::from_nav(text), nav::parse_leap_seconds(text)); });
    // Errors are turned into Python exceptions here, after the lock is held again. When both
    // passes fail, the store's error is the one reported.
    if (!store) throw to_nav_err(store.error());
    if (!leap) throw to_nav_err(leap.error());
    // The store is moved, not copied, into shared ownership. The Python object and the pointers
    // given out by broadcast_ephemeris_ptr then refer to this one instance.
    auto out = std::make_shared<BroadcastEphemeris>();
    out->store = std::move(*store);
    // Two layers are unwrapped: the outer one says the header was parsed, the inner one that it
    // states leap seconds. A header without them is no error; the field stays empty and Python
    // sees None, while 18 becomes 18.0.
    if (*leap) out->leap_seconds = static_cast<double>(**leap);
    return py::cast(std::move(out));
}

// The argument is the file's contents, not a path; load_rinex_nav takes the path. The conversion
// to std::string happens before the lock is released, so parsing works on C++ memory.
py::object parse_rinex_nav(py::object text) { return ephemeris_from_text(arg_str(text, "text")); }

py::object load_rinex_nav(py::object source) {
    // ephemeris_from_text takes its text by reference. The temporary string made here lives until
    // the whole call ends, so it outlasts the parse that runs without the lock.
    return ephemeris_from_text(
        text_from_source(source, "load_rinex_nav"));
}

const char* const kEphemerisDoc =
    "Parsed broadcast ephemeris store from a RINEX NAV file.\n\n`records` contains healthy GPS LNAV, Galileo "
    "I/NAV, and BeiDou D1/D2 records\nselected by the core's default SPP policy. `glonass_records` contains "
    "healthy\nGLONASS state-vector records. Epochs are J2000 seconds where named.";

const char* const kEvaluationDoc =
    "Evaluated broadcast orbit and satellite clock at one epoch.\n\nThe position is ITRF/ECEF metres as a numpy "
    "`(3,)` array. `t_sow_s` is\nseconds of week in the record's own broadcast time scale; `clock_s` is the\ntotal "
    "satellite clock offset in seconds after the broadcast group delay.";

py::object preference_to_py(NavMessagePreference p) {
    // Maps to the Python enum through the integer value, and set_message_preference maps back the
    // same way. The numbers of the C++ and Python enums must therefore agree; renumbering one side
    // would silently pick another member.
    return enum_member(nav_message_preference_type(), static_cast<std::int64_t>(p));
}

}  // namespace

// Null means the object is something else, which lets a caller go on to try other types without
// catching an exception. Otherwise the result shares ownership, so the store outlives the Python
// object for as long as the pointer is held.
BroadcastEphemerisPtr broadcast_ephemeris_ptr(py::handle obj) {
    if (!py::isinstance<BroadcastEphemeris>(obj)) return nullptr;
    return obj.cast<BroadcastEphemerisPtr>();
}

// Evaluates the one record given, with no store and no record selection involved. The time is
// passed on as seconds of week in the record's own scale, without conversion from another scale or
// wrapping at the week's end.
py::object evaluate_broadcast_record(const nav::BroadcastRecord& r, py::object t_sow_s) {
    const double t = arg_f64(t_sow_s, "t_sow_s");
    // Stops NaN and infinity before they enter the orbit equations, with a message that names the
    // argument.
    if (!std::isfinite(t)) throw py::value_error("t_sow_s must be finite");
    // Galileo and BeiDou have their own constants; a record of another system gets the GPS set. A
    // system added to these records with different constants needs its own branch here, since the
    // fallback raises no error.
    const bc::BroadcastConstants& consts = r.satellite.system == nav::GnssSystem::Galileo  ? bc::kGalileoConstants
                                           : r.satellite.system == nav::GnssSystem::BeiDou ? bc::kBeidouConstants
                                                                                           : bc::kGpsConstants;
    // Passed to whichever model is chosen below, and readable afterwards as `group_delay_s`.
    const double tgd = r.broadcast_clock_group_delay_s();
    // The presence of CNAV data picks the model. CNAV adds rates for the semi-major axis and the
    // mean motion, which legacy elements lack. The legacy call takes a BeiDou GEO flag instead,
    // because those satellites' elements need an extra rotation to reach the Earth-fixed frame.
    auto state = r.cnav ? bc::satellite_state_cnav(r.elements, {r.cnav->adot_m_s, r.cnav->delta_n0_dot_rad_s2},
                                                   r.clock, consts, t, tgd)
                        : bc::satellite_state(r.elements, r.clock, consts,
                                              nav::is_beidou_geo(r.satellite.system, r.satellite.prn), t, tgd);
    // A failed evaluation becomes a ValueError with the core's text, so a BroadcastEvaluation
    // exists only for a state that was computed.
    if (!state) throw py::value_error(state.error().display());
    return py::cast(BroadcastEvaluation{*state, t});
}

void add_broadcast_evaluation(py::module_& module) {
    using E = BroadcastEvaluation;
    auto cls = add_class<E>(module, "BroadcastEvaluation", kEvaluationDoc);
    no_constructor(cls);
    cls.def_property_readonly(
        "t_sow_s", [](const E& e) { return e.t_sow_s; },
        "Query epoch, seconds of week in the record's broadcast time scale.");
    cls.def_property_readonly(
        "position_m",
        [](const E& e) {
            const auto& o = e.state.orbit;
            // The axes are checked in x, y, z order and the first bad one is named: a NaN in y
            // gives "invalid frame value y_m: must be finite". The scalar getters below return
            // their component without this check.
            const std::pair<const char*, double> axes[] = {{"x_m", o.x_m}, {"y_m", o.y_m}, {"z_m", o.z_m}};
            for (const auto& [name, v] : axes) {
                if (!std::isfinite(v)) {
                    throw py::value_error(std::string("invalid frame value ") + name + ": must be finite");
                }
            }
            const std::array<double, 3> p{o.x_m, o.y_m, o.z_m};
            return marshal::np_array(std::span<const double>(p));
        },
        "ITRF/ECEF satellite position as a numpy `(3,)` array, metres.");
    cls.def_property_readonly(
        "x_m", [](const E& e) { return e.state.orbit.x_m; }, "ITRF/ECEF X coordinate in metres.");
    cls.def_property_readonly(
        "y_m", [](const E& e) { return e.state.orbit.y_m; }, "ITRF/ECEF Y coordinate in metres.");
    cls.def_property_readonly(
        "z_m", [](const E& e) { return e.state.orbit.z_m; }, "ITRF/ECEF Z coordinate in metres.");
    // The next three getters give the parts of this total. The group delay is already subtracted
    // in it, so a caller who takes off `group_delay_s` again would count it twice.
    cls.def_property_readonly(
        "clock_s", [](const E& e) { return e.state.clock.dt_clock_total_s; },
        "Total satellite clock offset in seconds.");
    cls.def_property_readonly(
        "clock_polynomial_s", [](const E& e) { return e.state.clock.dt_clock_poly_s; },
        "Broadcast clock-polynomial component in seconds.");
    cls.def_property_readonly(
        "relativistic_clock_s", [](const E& e) { return e.state.clock.dt_rel_s; },
        "Relativistic eccentricity clock component in seconds.");
    cls.def_property_readonly(
        "group_delay_s", [](const E& e) { return e.state.clock.tgd_s; },
        "Broadcast group delay subtracted from the clock offset, seconds.");
    cls.def_property_readonly(
        "kepler_iterations", [](const E& e) { return e.state.orbit.kepler_iterations; },
        "Fixed-point iterations used to solve Kepler's equation.");
    // Shows the position as its shape alone. That keeps the finite check of `position_m` out of
    // the repr, which therefore prints even for a state with a bad coordinate.
    cls.def("__repr__", [](const E& e) {
        return "BroadcastEvaluation(t_sow_s=" + plain(e.t_sow_s) + ", clock_s=" + plain(e.state.clock.dt_clock_total_s) +
               ", position_m=(3,))";
    });
}

void add_broadcast_ephemeris(py::module_& module) {
    using B = BroadcastEphemeris;
    // The shared pointer is named as the holder type so that ephemeris_from_text can cast one into
    // Python and broadcast_ephemeris_ptr can take one out. Changing the holder breaks both.
    auto cls = add_class<B, BroadcastEphemerisPtr>(module, "BroadcastEphemeris", kEphemerisDoc);
    no_constructor(cls);
    cls.def_property_readonly(
        "records", [](const B& b) { return broadcast_records_to_py(b.store.records); },
        "Usable GPS, Galileo, and BeiDou broadcast records in file order.");
    cls.def_property_readonly(
        "glonass_records",
        [](const B& b) {
            // The list is rebuilt on each access, with one conversion per record. A loop over it
            // should keep the list in a variable; `glonass_record_count` gives the size without
            // the conversion.
            py::list out;
            for (const nav::GlonassRecord& r : b.store.glonass_records) out.append(glonass_record_to_py(r));
            return out;
        },
        "Healthy GLONASS broadcast records in file order.");
    cls.def_property_readonly(
        "iono_corrections", [](const B& b) { return iono_corrections_to_py(b.store.iono_corrections()); },
        "Broadcast ionosphere coefficients parsed from the NAV header.");
    // The test is on presence, not on the number, so a stated 0 reads as 0.0 and not as None. Both
    // arms are wrapped in py::object because float_ and none share no type the conditional could
    // choose.
    cls.def_property_readonly(
        "leap_seconds",
        [](const B& b) { return b.leap_seconds ? py::object(py::float_(*b.leap_seconds)) : py::object(py::none()); },
        "GPS minus UTC leap seconds from the NAV header, if present.");
    cls.def_property_readonly(
        "message_preference", [](const B& b) { return preference_to_py(b.store.message_preference); },
        "GPS/QZSS message-family selection preference.");
    cls.def_property_readonly(
        "glonass_frequency_channels",
        [](const B& b) {
            // Channel numbers can be negative, and py::int_ keeps the sign, so channel -7 appears
            // as -7. The dictionary is new on each access; editing it leaves the store as it was.
            py::dict out;
            for (const auto& [slot, channel] : b.store.glonass_frequency_channels()) {
                out[py::int_(slot)] = py::int_(channel);
            }
            return out;
        },
        "GLONASS FDMA channels from retained broadcast records, keyed by slot.");
    cls.def_property_readonly(
        "record_count", [](const B& b) { return b.store.records.size(); },
        "Number of usable GPS, Galileo, and BeiDou records.");
    cls.def_property_readonly(
        "glonass_record_count", [](const B& b) { return b.store.glonass_records.size(); },
        "Number of usable GLONASS records.");
    cls.def_property_readonly(
        "skipped_blocks",
        [](const B& b) {
            return owned_copies(b.store.skipped_blocks);
        },
        "Record blocks the reader could not decode and passed over, as `SkippedNavBlock`\n"
        "items in file order: a field that does not read as a number, a record cut short\n"
        "by the end of the file, a record line that ends inside a number's columns or holds\n"
        "text past column 80 (its message names the line), and non-blank lines outside any\n"
        "record, before the first record or past a record's lines, such as a record whose\n"
        "satellite field does not read (listed at their first line, with an empty\n"
        "satellite). Their records are in\n"
        "neither `records` nor `glonass_records`; an empty list means every block was read.");
    // The one binding in this class that takes the store as mutable. As the store is shared, the
    // new preference shows through every Python reference and borrowed pointer, not just the
    // object it was set on.
    cls.def(
        "set_message_preference",
        [](B& b, py::object preference) {
            // The conversion finishes before the assignment, so a value that is refused raises and
            // leaves the old preference in place.
            const auto v = arg_convert(
                "preference", [&] { return enum_value_from_py(nav_message_preference_type(), preference); });
            b.store.message_preference = static_cast<NavMessagePreference>(v);
        },
        "set_message_preference($self, preference)\n--\n\nSet the GPS/QZSS legacy-vs-CNAV selection preference.",
        py::arg("preference"));
    // This method and the three after it pass the store itself, not a copy, to shared query
    // helpers, along with unconverted Python arguments. `epoch` and `selection_epoch` have the
    // same C++ type, so exchanging them would compile.
    cls.def(
        "selected_state_at_epoch_query",
        [](const B& b, py::object satellite, py::object epoch, py::object selection_epoch) {
            return ephemeris_queries::source_state_at_epoch_query(b.store, satellite, epoch, selection_epoch);
        },
        "selected_state_at_epoch_query($self, satellite, epoch, selection_epoch)\n--\n\n", py::arg("satellite"),
        py::arg("epoch"), py::arg("selection_epoch"));
    cls.def(
        "transmit_epoch_clock_at_epoch_query",
        [](const B& b, py::object satellite, py::object epoch, py::object selection_epoch) {
            return ephemeris_queries::source_transmit_clock_at_epoch_query(b.store, satellite, epoch,
                                                                           selection_epoch);
        },
        "transmit_epoch_clock_at_epoch_query($self, satellite, epoch, selection_epoch)\n--\n\n",
        py::arg("satellite"), py::arg("epoch"), py::arg("selection_epoch"));
    cls.def(
        "ephemeris_variance_at_epoch_query",
        [](const B& b, py::object satellite, py::object state_epoch, py::object selection_epoch) {
            return ephemeris_queries::source_variance_at_epoch_query(b.store, satellite, state_epoch,
                                                                     selection_epoch);
        },
        "ephemeris_variance_at_epoch_query($self, satellite, state_epoch, selection_epoch)\n--\n\n",
        py::arg("satellite"), py::arg("state_epoch"), py::arg("selection_epoch"));
    // Unlike the three queries above, this one takes a position and no selection epoch.
    cls.def(
        "clock_relativity_for_state_at_epoch_query",
        [](const B& b, py::object satellite, py::object epoch, py::object position_ecef_m) {
            return ephemeris_queries::source_clock_relativity_at_epoch_query(b.store, satellite, epoch,
                                                                             position_ecef_m);
        },
        "clock_relativity_for_state_at_epoch_query($self, satellite, epoch, position_ecef_m)\n--\n\n",
        py::arg("satellite"), py::arg("epoch"), py::arg("position_ecef_m"));
    // Reads the two sizes directly, so printing a large store converts no records.
    cls.def("__repr__", [](const B& b) {
        return "BroadcastEphemeris(record_count=" + std::to_string(b.store.records.size()) +
               ", glonass_record_count=" + std::to_string(b.store.glonass_records.size()) + ")";
    });
}

void add_broadcast_ephemeris_functions(py::module_& module) {
    // Both functions end in ephemeris_from_text and so build the same kind of store with the same
    // errors from the reader; they differ in how the text is obtained.
    add_function(module, "parse_rinex_nav", &parse_rinex_nav,
                 "parse_rinex_nav(text)\n--\n\nParse RINEX NAV text into the default broadcast ephemeris store.",
                 py::arg("text"));
    add_function(module, "load_rinex_nav", &load_rinex_nav,
                 "load_rinex_nav(source)\n--\n\nLoad a RINEX NAV file from bytes, bytearray, or a path.",
                 py::arg("source"));
}

}  // namespace veldrian::bind
