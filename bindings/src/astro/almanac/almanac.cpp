// The `almanac` binding module: seasons, Moon phases, planetary conjunctions
// and oppositions, meridian transits and eclipses over a Unix-microsecond
// interval, with their enumeration, selector and event classes.
//
// Every search runs without the interpreter lock and stops at Ctrl-C; a
// kernel argument is only read for the duration of the call. Failures raise
// ValueError with the core text.
#include <pybind11/pybind11.h>

#include <cstdint>
#include <utility>
#include <string>
#include <vector>

#include "astro/almanac/eclipse.hpp"
#include "astro/almanac/longitude_events.hpp"
#include "astro/almanac/transits.hpp"
#include "kit/args.hpp"
#include "kit/gil.hpp"
#include "kit/enum_class.hpp"
#include "kit/module.hpp"
#include "kit/repr_numbers.hpp"
#include "kit/required.hpp"
#include "kit/value_class.hpp"
#include "registry.hpp"

namespace veldrian::bind {

namespace {

namespace al = veldrian_core::astro::almanac;
namespace spk = veldrian_core::astro::spk;
using veldrian_core::astro::passes::UtcInstant;

// In these tables each code is the integer that is cast to and from the matching core enum, so it
// must equal the core enumerator's value. Entries must also stay in order from 0 without gaps,
// because member_name uses the code as an array index.
constexpr EnumMember kSeasonKinds[] = {
    {"MARCH_EQUINOX", 0}, {"JUNE_SOLSTICE", 1}, {"SEPTEMBER_EQUINOX", 2}, {"DECEMBER_SOLSTICE", 3}};
constexpr EnumMember kMoonPhaseKinds[] = {{"NEW", 0}, {"FIRST_QUARTER", 1}, {"FULL", 2}, {"LAST_QUARTER", 3}};
constexpr EnumMember kPlanetaryEventKinds[] = {{"CONJUNCTION", 0}, {"OPPOSITION", 1}};
constexpr EnumMember kCulminationKinds[] = {{"UPPER", 0}, {"LOWER", 1}};
// Lunar kinds take codes 0 to 2 and solar kinds 3 to 6. A new kind has to go at the end, with the
// next code, or the existing names would shift.
constexpr EnumMember kEclipseKinds[] = {{"LUNAR_PENUMBRAL", 0}, {"LUNAR_PARTIAL", 1}, {"LUNAR_TOTAL", 2},
                                       {"SOLAR_PARTIAL", 3},   {"SOLAR_ANNULAR", 4}, {"SOLAR_TOTAL", 5},
                                       {"SOLAR_HYBRID", 6}};
constexpr EnumMember kPlanets[] = {{"MERCURY", 0}, {"VENUS", 1},  {"MARS", 2},   {"JUPITER", 3},
                                  {"SATURN", 4},  {"URANUS", 5}, {"NEPTUNE", 6}};

// Looks a name up by position, taking the table size from the array type. With the seven eclipse
// kinds, code 6 gives "SOLAR_HYBRID" and code 7 gives "?", so a repr never reads past the table.
template <std::size_t N>
const char* member_name(const EnumMember (&members)[N], std::uint8_t code) {
    return code < N ? members[code].name : "?";
}

// Each expansion defines a function with its own static cell, so the enum types are kept apart
// while repeated calls for one type go through the same cell. The cell is set up on the first call
// and not at load time.
#define VELDRIAN_ALMANAC_ENUM(fn, class_name, doc_text, member_list)                               \
    py::object fn() {                                                                          \
        static EnumClassCell cell;                                                             \
        return cell.get({.name = class_name, .doc = doc_text, .members = member_list});            \
    }
VELDRIAN_ALMANAC_ENUM(season_kind_type, "SeasonKind", "Seasonal marker kind.", kSeasonKinds)
VELDRIAN_ALMANAC_ENUM(moon_phase_kind_type, "MoonPhaseKind", "Principal lunar phase kind.", kMoonPhaseKinds)
VELDRIAN_ALMANAC_ENUM(planetary_event_kind_type, "PlanetaryEventKind", "Planetary ecliptic-longitude event kind.",
                      kPlanetaryEventKinds)
VELDRIAN_ALMANAC_ENUM(culmination_kind_type, "CulminationKind", "Meridian transit kind.", kCulminationKinds)
VELDRIAN_ALMANAC_ENUM(eclipse_kind_type, "EclipseKind", "Lunar or solar eclipse kind.", kEclipseKinds)
VELDRIAN_ALMANAC_ENUM(planet_type, "Planet", "Planet selector for almanac event finders.", kPlanets)
#undef VELDRIAN_ALMANAC_ENUM

struct PyTransitBody {
    // The wrapper gives pybind11 a class type to bind, so Python sees a selector object made by
    // sun(), moon() or planet() instead of an enum with integer members.
    al::TransitBody body;
};

// A template because the searches may fail with different error types; the only demand on them is
// a display() method. Being noreturn, it tells the compiler that the code after a failed check is
// not reached.
template <typename T>
[[noreturn]] void raise_almanac(const T& error) {
    throw py::value_error(error.display());
}

// The search's events, found without the interpreter lock (the events and
// the kernel are plain core values); ValueError on failure.
template <typename Search>
auto almanac_searched(Search&& search) {
    // The callable runs while other Python threads may be active, so it must not touch any Python
    // object. That is why each finder below converts all its arguments to core values before it
    // builds the lambda.
    auto result = interruptible_without_gil(std::forward<Search>(search));
    if (!result) raise_almanac(result.error());
    // Reached only when the result holds events. They are moved out of the wrapper, which avoids
    // copying the vector.
    return std::move(*result);
}

// Returns a borrowed pointer into the Python kernel object, or null for None, which the finders
// take as the request for the analytic source. The caller's by-value py::object argument holds a
// reference for the whole call, so the pointer stays valid even while the interpreter lock is
// released.
const spk::Spk* optional_kernel(py::handle obj) {
    if (obj.is_none()) return nullptr;
    // The lambda must return a reference. The address taken here then belongs to the kernel inside
    // the Python object and not to a temporary copy.
    return &arg_convert("spk", [&]() -> const spk::Spk& { return value_from_py<spk::Spk>(obj, "Spk"); });
}

// Holds the search window as plain numbers that can be read without the interpreter lock. The ends
// are in Unix microseconds, whereas step and tolerance are in seconds.
struct Interval {
    UtcInstant start;
    UtcInstant end;
    double step;
    double tolerance;
};

// Both ends are checked for presence before either is converted, so a call with a malformed start
// and no end reports the missing end. Step and tolerance need no such check because every function
// that uses this helper gives them numeric defaults.
Interval interval_args(py::handle start, py::handle end, py::handle step, py::handle tolerance) {
    require_argument(start, "start_unix_us");
    require_argument(end, "end_unix_us");
    // Braced initialisation evaluates left to right, so conversion errors come in the order start,
    // end, step, tolerance.
    return Interval{UtcInstant{arg_i64(start, "start_unix_us")}, UtcInstant{arg_i64(end, "end_unix_us")},
                    arg_f64(step, "step_seconds"), arg_f64(tolerance, "time_tolerance_seconds")};
}

// Creates Python objects and so needs the interpreter lock; it runs after almanac_searched has
// returned. No events gives an empty list, not None.
template <typename T>
py::list to_list(const std::vector<T>& events) {
    py::list out;
    for (const T& e : events) out.append(py::cast(e));
    return out;
}

// Shows the path the finders share: convert the interval, resolve the kernel, search without the
// lock, then build the list.
py::list seasons(py::object start, py::object end, py::object step, py::object tolerance, py::object kernel) {
    const Interval i = interval_args(start, end, step, tolerance);
    const spk::Spk* k = optional_kernel(kernel);
    // Capturing by reference is sound because the search finishes before almanac_searched returns,
    // while the locals are still in scope.
    return to_list(almanac_searched([&] { return al::seasons(k, i.start, i.end, i.step, i.tolerance); }));
}

py::list moon_phases(py::object start, py::object end, py::object step, py::object tolerance, py::object kernel) {
    const Interval i = interval_args(start, end, step, tolerance);
    const spk::Spk* k = optional_kernel(kernel);
    return to_list(almanac_searched([&] { return al::moon_phases(k, i.start, i.end, i.step, i.tolerance); }));
}

// Here the kernel is mandatory, so it is converted directly and not through optional_kernel, and
// the pointer given to the core is never null. Arguments are checked one at a time in signature
// order, so a bad kernel is reported before a missing planet.
py::list planetary_events(py::object kernel, py::object planet, py::object kind, py::object start, py::object end,
                          py::object step, py::object tolerance) {
    require_argument(kernel, "spk");
    const spk::Spk& k =
        arg_convert("spk", [&]() -> const spk::Spk& { return value_from_py<spk::Spk>(kernel, "Spk"); });
    require_argument(planet, "planet");
    // The Python member is reduced to its integer code and cast to the core enum. Planet.MARS has
    // code 2 and becomes the core planet with value 2, which is right only while kPlanets matches
    // the core numbering.
    const auto p = static_cast<al::Planet>(arg_convert("planet", [&] { return enum_value_from_py(planet_type(), planet); }));
    require_argument(kind, "kind");
    const auto kd = static_cast<al::PlanetaryEventKind>(
        arg_convert("kind", [&] { return enum_value_from_py(planetary_event_kind_type(), kind); }));
    const Interval i = interval_args(start, end, step, tolerance);
    return to_list(almanac_searched([&] { return al::planetary_events(&k, p, kd, i.start, i.end, i.step, i.tolerance); }));
}

py::list meridian_transits(py::object body, py::object lat, py::object lon, py::object alt, py::object start,
                           py::object end, py::object step, py::object tolerance, py::object kernel) {
    require_argument(body, "body");
    // The lambda returns the selector by value and its body field is copied out at once, so
    // nothing here refers back to the Python object during the search.
    const al::TransitBody b = arg_convert("body", [&] { return value_from_py<PyTransitBody>(body, "TransitBody"); }).body;
    // All three coordinates are tested for presence before any is converted, so a missing altitude
    // is reported ahead of a malformed latitude.
    require_argument(lat, "latitude_deg");
    require_argument(lon, "longitude_deg");
    require_argument(alt, "altitude_km");
    // Field order matters in this aggregate: latitude and longitude in degrees, then altitude in
    // kilometres. A station 500 m up is passed as 0.5.
    const veldrian_core::astro::frames::transforms::GeodeticObserver station{
        arg_f64(lat, "latitude_deg"), arg_f64(lon, "longitude_deg"), arg_f64(alt, "altitude_km")};
    const Interval i = interval_args(start, end, step, tolerance);
    const spk::Spk* k = optional_kernel(kernel);
    return to_list(
        almanac_searched([&] { return al::meridian_transits(k, b, station, i.start, i.end, i.step, i.tolerance); }));
}

// Hands the interval to the core exactly as given; the six-hour widening described in the
// docstring is not applied in this function.
py::list lunar_solar_eclipses(py::object start, py::object end, py::object step, py::object tolerance,
                              py::object kernel) {
    const Interval i = interval_args(start, end, step, tolerance);
    const spk::Spk* k = optional_kernel(kernel);
    return to_list(almanac_searched([&] { return al::lunar_solar_eclipses(k, i.start, i.end, i.step, i.tolerance); }));
}

// Prints the raw integer count of microseconds, so no precision is lost: one second after the
// epoch reads 1000000.
std::string time_text(UtcInstant t) { return std::to_string(t.unix_us); }

// Publishes the same type objects that the event getters later ask for, so a kind read from an
// event belongs to the class the module exports.
void register_enums(py::module_& module) {
    add_object(module, "SeasonKind", season_kind_type());
    add_object(module, "MoonPhaseKind", moon_phase_kind_type());
    add_object(module, "PlanetaryEventKind", planetary_event_kind_type());
    add_object(module, "CulminationKind", culmination_kind_type());
    add_object(module, "EclipseKind", eclipse_kind_type());
    add_object(module, "Planet", planet_type());

    auto body = add_class<PyTransitBody>(module, "TransitBody", "Body selector for meridian transit searches.");
    // Instances come from the static factories below, so a selector always carries a body that one
    // of them chose.
    no_constructor(body);
    body.def_static("sun", [] { return PyTransitBody{al::TransitBody::Sun}; },
                    "sun()\n--\n\nSelect the Sun for meridian transit searches.");
    body.def_static("moon", [] { return PyTransitBody{al::TransitBody::Moon}; },
                    "moon()\n--\n\nSelect the Moon for meridian transit searches.");
    body.def_static(
        "planet",
        [](py::object planet) {
            require_argument(planet, "planet");
            // The planet's code is cast straight to TransitBody, with no mapping table. This
            // relies on TransitBody numbering the planets as kPlanets does, from MERCURY at 0 to
            // NEPTUNE at 6; renumbering either side would select the wrong body without any error.
            return PyTransitBody{static_cast<al::TransitBody>(
                arg_convert("planet", [&] { return enum_value_from_py(planet_type(), planet); }))};
        },
        "planet(planet)\n--\n\nSelect a planet for meridian transit searches.",
        py::arg("planet") = required_argument());
}

// The event classes follow one pattern: no constructor, times as integer microseconds, kinds
// turned from the core enum into Python members on each read, and a repr built from the name
// tables.
void register_events(py::module_& module) {
    auto season = add_class<al::SeasonEvent>(module, "SeasonEvent", "One seasonal marker event.");
    no_constructor(season);
    season.def_property_readonly("time_unix_us", [](const al::SeasonEvent& e) { return e.time_unix_us.unix_us; });
    season.def_property_readonly("kind", [](const al::SeasonEvent& e) {
        return enum_new_instance(season_kind_type(), static_cast<std::int64_t>(e.kind));
    });
    // Takes the kind's name from the table and not from the Python enum, so the text shows the
    // bare name, such as kind=MARCH_EQUINOX, and an unknown code prints as "?" instead of raising.
    season.def("__repr__", [](const al::SeasonEvent& e) {
        return "SeasonEvent(time_unix_us=" + time_text(e.time_unix_us) +
               ", kind=" + member_name(kSeasonKinds, static_cast<std::uint8_t>(e.kind)) + ")";
    });

    auto phase = add_class<al::MoonPhaseEvent>(module, "MoonPhaseEvent", "One principal lunar phase event.");
    no_constructor(phase);
    phase.def_property_readonly("time_unix_us", [](const al::MoonPhaseEvent& e) { return e.time_unix_us.unix_us; });
    phase.def_property_readonly("kind", [](const al::MoonPhaseEvent& e) {
        return enum_new_instance(moon_phase_kind_type(), static_cast<std::int64_t>(e.kind));
    });
    phase.def("__repr__", [](const al::MoonPhaseEvent& e) {
        return "MoonPhaseEvent(time_unix_us=" + time_text(e.time_unix_us) +
               ", kind=" + member_name(kMoonPhaseKinds, static_cast<std::uint8_t>(e.kind)) + ")";
    });

    auto planetary =
        add_class<al::PlanetaryEvent>(module, "PlanetaryEvent", "One planetary conjunction or opposition event.");
    no_constructor(planetary);
    planetary.def_property_readonly("time_unix_us",
                                    [](const al::PlanetaryEvent& e) { return e.time_unix_us.unix_us; });
    // Reverses the cast made in planetary_events: the core planet's value becomes the code of the
    // Python member.
    planetary.def_property_readonly("planet", [](const al::PlanetaryEvent& e) {
        return enum_new_instance(planet_type(), static_cast<std::int64_t>(e.planet));
    });
    planetary.def_property_readonly("kind", [](const al::PlanetaryEvent& e) {
        return enum_new_instance(planetary_event_kind_type(), static_cast<std::int64_t>(e.kind));
    });
    planetary.def_property_readonly("elongation_deg", [](const al::PlanetaryEvent& e) { return e.elongation_deg; });
    // The elongation is rounded to six decimals in this text only; the property returns the full
    // double.
    planetary.def("__repr__", [](const al::PlanetaryEvent& e) {
        return "PlanetaryEvent(time_unix_us=" + time_text(e.time_unix_us) +
               ", planet=" + member_name(kPlanets, static_cast<std::uint8_t>(e.planet)) +
               ", kind=" + member_name(kPlanetaryEventKinds, static_cast<std::uint8_t>(e.kind)) +
               ", elongation_deg=" + fixed(e.elongation_deg, 6) + ")";
    });

    auto culmination =
        add_class<al::CulminationEvent>(module, "CulminationEvent", "One upper or lower meridian transit event.");
    no_constructor(culmination);
    culmination.def_property_readonly("time_unix_us",
                                      [](const al::CulminationEvent& e) { return e.time_unix_us.unix_us; });
    culmination.def_property_readonly("kind", [](const al::CulminationEvent& e) {
        return enum_new_instance(culmination_kind_type(), static_cast<std::int64_t>(e.kind));
    });
    culmination.def_property_readonly("altitude_deg", [](const al::CulminationEvent& e) { return e.altitude_deg; });
    culmination.def("__repr__", [](const al::CulminationEvent& e) {
        return "CulminationEvent(time_unix_us=" + time_text(e.time_unix_us) +
               ", kind=" + member_name(kCulminationKinds, static_cast<std::uint8_t>(e.kind)) +
               ", altitude_deg=" + fixed(e.altitude_deg, 6) + ")";
    });

    auto eclipse = add_class<al::EclipseEvent>(module, "EclipseEvent", "One lunar or solar eclipse event.");
    no_constructor(eclipse);
    // Named for the moment of maximum eclipse, unlike time_unix_us on the other four event
    // classes, so code that sorts mixed events by time has to treat eclipses separately.
    eclipse.def_property_readonly("time_maximum_unix_us",
                                  [](const al::EclipseEvent& e) { return e.time_maximum_unix_us.unix_us; });
    eclipse.def_property_readonly("kind", [](const al::EclipseEvent& e) {
        return enum_new_instance(eclipse_kind_type(), static_cast<std::int64_t>(e.kind));
    });
    eclipse.def_property_readonly("magnitude", [](const al::EclipseEvent& e) { return e.magnitude; });
    eclipse.def_property_readonly("gamma", [](const al::EclipseEvent& e) { return e.gamma; });
    eclipse.def_property_readonly("moon_latitude_deg", [](const al::EclipseEvent& e) { return e.moon_latitude_deg; });
    eclipse.def_property_readonly("uncertain", [](const al::EclipseEvent& e) { return e.uncertain; });
    // Gamma and the Moon's latitude are left out and must be read from their properties. The
    // parentheses around the conditional are required because + binds tighter than ?:, and the
    // flag prints in lower case, unlike Python's True and False.
    eclipse.def("__repr__", [](const al::EclipseEvent& e) {
        return "EclipseEvent(time_maximum_unix_us=" + time_text(e.time_maximum_unix_us) +
               ", kind=" + member_name(kEclipseKinds, static_cast<std::uint8_t>(e.kind)) +
               ", magnitude=" + fixed(e.magnitude, 6) + ", uncertain=" + (e.uncertain ? "true" : "false") + ")";
    });
}

// Shared by the docstrings of the three searches that join it in below. The planetary search
// writes its own text because its kernel cannot be omitted.
constexpr const char* kKernelSentence =
    "Pass an SPK kernel for ephemeris-backed evaluation, or omit it for the analytic source.";
// Every search: the finder's sample limit bounds its work.
constexpr const char* kSearchSentence =
    "\n\nThe interval may hold at most 1,000,000 steps. The search runs without the interpreter\n"
    "lock, so other threads go on, and Ctrl-C stops it with KeyboardInterrupt.";

}  // namespace

void register_almanac(py::module_& module) {
    register_enums(module);
    register_events(module);
    // The docstrings are static so that the buffer behind c_str() outlives this function, whatever
    // add_function does with the pointer. The first piece is made a std::string because two
    // character pointers cannot be joined with +.
    static const std::string seasons_doc =
        std::string("seasons(start_unix_us, end_unix_us, step_seconds=86400.0, time_tolerance_seconds=60.0, "
                    "spk=None)\n--\n\nFind seasonal marker events in a Unix-microsecond interval.\n\n") +
        kKernelSentence + kSearchSentence;
    static const std::string phases_doc =
        std::string("moon_phases(start_unix_us, end_unix_us, step_seconds=86400.0, time_tolerance_seconds=60.0, "
                    "spk=None)\n--\n\nFind principal lunar phase events in a Unix-microsecond interval.\n\n") +
        kKernelSentence + kSearchSentence;
    // Spells out its own limit because the widening counts towards it: with a step of 3600 seconds
    // the extra 12 hours use 12 steps, leaving 999,988 for the interval itself.
    static const std::string eclipses_doc =
        std::string("lunar_solar_eclipses(start_unix_us, end_unix_us, step_seconds=86400.0, "
                    "time_tolerance_seconds=60.0, spk=None)\n--\n\nFind lunar and solar eclipse events in a "
                    "Unix-microsecond interval.\n\n") +
        kKernelSentence +
        "\n\nThe interval, widened by 6 hours each way, may hold at most 1,000,000 steps. The\n"
        "search runs without the interpreter lock, so other threads go on, and Ctrl-C stops it\n"
        "with KeyboardInterrupt.";
    // The required_argument() defaults let pybind11 accept a call that lacks an argument, so that
    // require_argument can report it by name; each such default needs its matching check in the
    // function. At the default step of 86400 seconds, 1,000,000 steps span about 2,738 years, but
    // at 60 seconds only about 694 days.
    add_function(module, "seasons", &seasons, seasons_doc.c_str(), py::arg("start_unix_us") = required_argument(),
                 py::arg("end_unix_us") = required_argument(), py::arg("step_seconds") = 86400.0,
                 py::arg("time_tolerance_seconds") = 60.0, py::arg("spk") = py::none());
    // Principal phases are about 7.4 days apart, so the one-day default puts roughly seven steps
    // between neighbours. A caller who raises the step should keep it well below that spacing.
    add_function(module, "moon_phases", &moon_phases, phases_doc.c_str(),
                 py::arg("start_unix_us") = required_argument(), py::arg("end_unix_us") = required_argument(),
                 py::arg("step_seconds") = 86400.0, py::arg("time_tolerance_seconds") = 60.0,
                 py::arg("spk") = py::none());
    // The argument order differs from the other searches: kernel, planet and kind come before the
    // interval, and the kernel has the required marker where the others default to None. The order
    // here must match the parameters of the C++ function, since pybind11 pairs them by position.
    add_function(module, "planetary_events", &planetary_events,
                 "planetary_events(spk, planet, kind, start_unix_us, end_unix_us, step_seconds=86400.0, "
                 "time_tolerance_seconds=60.0)\n--\n\n"
                 "Find planetary conjunctions or oppositions using an SPK kernel.\n\n"
                 "The search interval is supplied as Unix microseconds. It may hold at most 1,000,000\n"
                 "steps. The search runs without the interpreter lock, so other threads go on, and\n"
                 "Ctrl-C stops it with KeyboardInterrupt.",
                 py::arg("spk") = required_argument(), py::arg("planet") = required_argument(),
                 py::arg("kind") = required_argument(), py::arg("start_unix_us") = required_argument(),
                 py::arg("end_unix_us") = required_argument(), py::arg("step_seconds") = 86400.0,
                 py::arg("time_tolerance_seconds") = 60.0);
    // Steps hourly and not daily because upper and lower transits alternate about every 12 hours
    // for most bodies, so a one-day step would pass over events. The default tolerance is tighter
    // too, 30 seconds instead of 60.
    add_function(module, "meridian_transits", &meridian_transits,
                 "meridian_transits(body, latitude_deg, longitude_deg, altitude_km, start_unix_us, end_unix_us, "
                 "step_seconds=3600.0, time_tolerance_seconds=30.0, spk=None)\n--\n\n"
                 "Find upper and lower meridian transits for a body at a ground station.\n\n"
                 "Latitude and longitude are supplied in degrees. The search runs without the\n"
                 "interpreter lock, so other threads go on, and Ctrl-C stops it with KeyboardInterrupt.",
                 py::arg("body") = required_argument(), py::arg("latitude_deg") = required_argument(),
                 py::arg("longitude_deg") = required_argument(), py::arg("altitude_km") = required_argument(),
                 py::arg("start_unix_us") = required_argument(), py::arg("end_unix_us") = required_argument(),
                 py::arg("step_seconds") = 3600.0, py::arg("time_tolerance_seconds") = 30.0,
                 py::arg("spk") = py::none());
    // Takes the same arguments and defaults as seasons and moon_phases, so one set of interval
    // settings can be passed to all three.
    add_function(module, "lunar_solar_eclipses", &lunar_solar_eclipses, eclipses_doc.c_str(),
                 py::arg("start_unix_us") = required_argument(), py::arg("end_unix_us") = required_argument(),
                 py::arg("step_seconds") = 86400.0, py::arg("time_tolerance_seconds") = 60.0,
                 py::arg("spk") = py::none());
}

}  // namespace veldrian::bind
