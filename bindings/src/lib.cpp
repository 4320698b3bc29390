// Module start-up: the single exported entry point, the module body and the
// fixed registration order of the binding modules.
#include <Python.h>

#include <pybind11/pybind11.h>

#include <cstdlib>
#include <string_view>

#include <atomic>
#include <cstdint>
#include <exception>
#include <string>

#include "exceptions.hpp"
#include "kit/internal_failure.hpp"
#include "kit/memory_errors.hpp"
#include "kit/module.hpp"
#include "kit/numpy.hpp"
#include "kit/shutdown.hpp"
#include "kit/uninitialised.hpp"
#include "registry.hpp"
#include "validity_mode.hpp"

namespace veldrian::bind {

// The binding modules, each defined in bindings/src/<domain>/<name>.cpp.
void register_normality(py::module_& module);
// These declarations stand outside the unnamed namespace because their definitions live in other
// translation units. The table below takes their addresses, so a name without a definition fails
// at link time.
void register_least_squares(py::module_& module);
void register_exact_time(py::module_& module);
void register_defaults(py::module_& module);
void register_unix_compress(py::module_& module);
void register_format_diagnostics(py::module_& module);
void register_ephemeris(py::module_& module);
void register_products(py::module_& module);
void register_rinex_clock(py::module_& module);
void register_rinex(py::module_& module);
void register_frames(py::module_& module);
void register_leap(py::module_& module);
void register_frame_catalog(py::module_& module);
void register_ionex(py::module_& module);
void register_tropo(py::module_& module);
void register_bias(py::module_& module);
void register_events(py::module_& module);
void register_covariance(py::module_& module);
void register_error_metrics(py::module_& module);
void register_ppp_corrections(py::module_& module);
void register_ppp(py::module_& module);
void register_tides(py::module_& module);
void register_sbas_ssr(py::module_& module);
void register_sbas_pl(py::module_& module);
void register_antex(py::module_& module);
void register_reliability(py::module_& module);
void register_araim(py::module_& module);
void register_geometry_quality(py::module_& module);
void register_spp(py::module_& module);
void register_static_positioning(py::module_& module);
void register_data_catalog(py::module_& module);
void register_exact_cache(py::module_& module);
void register_lnav(py::module_& module);
void register_broadcast_comparison(py::module_& module);
void register_observables(py::module_& module);
void register_qc(py::module_& module);
void register_geometry(py::module_& module);
void register_emission(py::module_& module);
void register_fusion(py::module_& module);
void register_staleness(py::module_& module);
void register_scenario(py::module_& module);
void register_orbit_determination(py::module_& module);
void register_geoid(py::module_& module);
void register_fallback(py::module_& module);
void register_constellation(py::module_& module);
void register_coverage(py::module_& module);
void register_forces(py::module_& module);
void register_atmosphere(py::module_& module);
void register_space_weather(py::module_& module);
void register_nmea(py::module_& module);
void register_elements(py::module_& module);
void register_anomaly(py::module_& module);
void register_equinoctial(py::module_& module);
void register_lambert(py::module_& module);
void register_iod(py::module_& module);
void register_angles(py::module_& module);
void register_doppler(py::module_& module);
void register_geodesic(py::module_& module);
void register_geofence(py::module_& module);
void register_ntrip(py::module_& module);
void register_oem(py::module_& module);
void register_opm(py::module_& module);
void register_omm(py::module_& module);
void register_tdm(py::module_& module);
void register_estimation(py::module_& module);
void register_rtcm(py::module_& module);
void register_tca(py::module_& module);
void register_terrain(py::module_& module);
void register_terrain_store(py::module_& module);
void register_propagation(py::module_& module);
void register_source_localization(py::module_& module);
void register_spk(py::module_& module);
void register_bodies(py::module_& module);
void register_body_observe(py::module_& module);
void register_almanac(py::module_& module);
void register_sky(py::module_& module);
void register_observation(py::module_& module);
void register_clock_stability(py::module_& module);
void register_sidereal(py::module_& module);
void register_relative(py::module_& module);
void register_conjunction(py::module_& module);
void register_ils(py::module_& module);
void register_rtk(py::module_& module);
void register_geodetic_time_series(py::module_& module);
void register_cdm(py::module_& module);
void register_reduced_orbit(py::module_& module);
void register_signal_analysis(py::module_& module);
void register_rf(py::module_& module);
void register_dgnss(py::module_& module);

namespace {

// One row of the start-up table; module_body calls `fn` with the module being built.
struct Registration {
    const char* name;
    RegisterFn fn;
};

// The 89 binding modules in start-up order.
constexpr Registration kRegistrations[] = {
    {"geodesic", &register_geodesic},  // 1
    {"geofence", &register_geofence},  // 2
    {"frame_catalog", &register_frame_catalog},  // 3
    {"exact_time", &register_exact_time},  // 4
    {"ephemeris", &register_ephemeris},  // 5
    {"orbit_determination", &register_orbit_determination},  // 6
    {"estimation", &register_estimation},  // 7
    {"products", &register_products},  // 8
    {"antex", &register_antex},  // 9
    {"bodies", &register_bodies},  // 10
    {"geometry_quality", &register_geometry_quality},  // 11
    {"spp", &register_spp},  // 12
    {"spk", &register_spk},  // 13
    {"rtk", register_rtk},  // 14
    {"ppp", &register_ppp},  // 15
    {"propagation", &register_propagation},  // 16
    {"frames", &register_frames},  // 17
    {"ionex", &register_ionex},  // 18
    {"rf", &register_rf},  // 19
    {"events", &register_events},  // 20
    {"source_localization", &register_source_localization},  // 21
    {"conjunction", &register_conjunction},  // 22
    {"cdm", &register_cdm},  // 23
    {"tdm", &register_tdm},  // 24
    {"omm", &register_omm},  // 25
    {"oem", &register_oem},  // 26
    {"opm", &register_opm},  // 27
    {"rinex", &register_rinex},  // 28
    {"rinex_clock", &register_rinex_clock},  // 29
    {"observables", &register_observables},  // 30
    {"forces", &register_forces},  // 31
    {"format_diagnostics", &register_format_diagnostics},  // 32
    {"tropo", &register_tropo},  // 33
    {"dgnss", &register_dgnss},  // 34
    {"broadcast_comparison", &register_broadcast_comparison},  // 35
    {"ppp_corrections", &register_ppp_corrections},  // 36
    {"static_positioning", &register_static_positioning},  // 37
    {"emission", &register_emission},  // 38
    {"fusion", &register_fusion},  // 39
    {"scenario", &register_scenario},  // 40
    {"signal_analysis", &register_signal_analysis},  // 41
    {"qc", &register_qc},  // 42
    {"constellation", &register_constellation},  // 43
    {"staleness", &register_staleness},  // 44
    {"fallback", &register_fallback},  // 45
    {"ils", register_ils},  // 46
    {"lambert", &register_lambert},  // 47
    {"least_squares", &register_least_squares},  // 48
    {"covariance", &register_covariance},  // 49
    {"error_metrics", &register_error_metrics},  // 50
    {"normality", &register_normality},  // 51
    {"leap", &register_leap},  // 52
    {"clock_stability", &register_clock_stability},  // 53
    {"sidereal", &register_sidereal},  // 54
    {"reliability", &register_reliability},  // 55
    {"araim", &register_araim},  // 56
    {"sky", &register_sky},  // 57
    {"iod", &register_iod},  // 58
    {"geometry", &register_geometry},  // 59
    {"geodetic_time_series", &register_geodetic_time_series},  // 60
    {"reduced_orbit", &register_reduced_orbit},  // 61
    {"atmosphere", &register_atmosphere},  // 62
    {"lnav", &register_lnav},  // 63
    {"coverage", &register_coverage},  // 64
    {"tides", &register_tides},  // 65
    {"doppler", &register_doppler},  // 66
    {"defaults", &register_defaults},  // 67
    {"data_catalog", &register_data_catalog},  // 68
    {"unix_compress", &register_unix_compress},  // 69
    {"exact_cache", &register_exact_cache},  // 70
    {"elements", &register_elements},  // 71
    {"almanac", &register_almanac},  // 72
    {"anomaly", &register_anomaly},  // 73
    {"bias", &register_bias},  // 74
    {"equinoctial", &register_equinoctial},  // 75
    {"angles", &register_angles},  // 76
    {"relative", &register_relative},  // 77
    {"body_observe", &register_body_observe},  // 78
    {"observation", &register_observation},  // 79
    {"geoid", &register_geoid},  // 80
    {"tca", &register_tca},  // 81
    {"terrain", &register_terrain},  // 82
    {"terrain_store", &register_terrain_store},  // 83
    {"sbas_pl", &register_sbas_pl},  // 84
    {"sbas_ssr", &register_sbas_ssr},  // 85
    {"rtcm", &register_rtcm},  // 86
    {"space_weather", &register_space_weather},  // 87
    {"nmea", &register_nmea},  // 88
    {"ntrip", &register_ntrip},  // 89
};
// Adding or dropping a row means changing this count too, for example to 90 for one more module; a
// forgotten edit stops the build instead of passing unnoticed.
static_assert(std::size(kRegistrations) == 89);

// Fills an empty module from start to finish. It reports failure by throwing, and run_body turns
// what is thrown into a Python error, so a step here needs no error return of its own.
void module_body(py::module_& module) {
    // Signatures are written by hand in every doc ("name(sig)\n--\n\ndoc").
    // The stub generator (scripts/gen_stubs.py) alone asks for pybind11's
    // own as well, to read the default values that a hand-written signature
    // can only show as "...".
    py::options options;
    const char* with_generated = std::getenv("VELDRIAN_GENERATED_SIGNATURES");
    // The value must be exactly "1"; unset, empty, "0" or "true" all leave the generated
    // signatures off. pybind11 restores the previous settings when `options` is destroyed, so the
    // object has to stay alive until the last registration below has run.
    if (with_generated == nullptr || std::string_view(with_generated) != "1") options.disable_function_signatures();
    options.disable_enum_members_docstring();
    register_internal_failure_translator();
    prepare_numpy();

    add_exception_classes_first(module);   // 1 to 51
    add_validity_mode(module);
    add_exception_classes_second(module);  // 52 to 58
    // Rows run strictly in table order on the same module. A row that throws ends the loop, so the
    // later rows and the two guards after it do not run and the import fails.
    for (const Registration& row : kRegistrations) {
        // A row with a null function is skipped rather than called.
        if (row.fn != nullptr) {
            row.fn(module);
        }
    }
    // Both guards come after the loop, when everything the rows register is already in place;
    // moved earlier, they would run before those classes and functions exist.
    guard_uninitialised_instances();
    guard_memory_errors(module);
}

// Id of the interpreter that owns the module, or -1 while none has claimed it. Interpreter ids are
// not negative, so -1 cannot collide with a real one. Nothing resets it, so the claim outlasts a
// failed start-up: the same interpreter may try again, another is still refused.
std::atomic<std::int64_t> g_owner_interpreter{-1};
PyObject* g_module_cell = nullptr;  // set once, never released

// With no slots this is single-phase initialisation: the entry point returns a finished module,
// and its contents come from module_body rather than from a method table here. The size of 0,
// unlike -1, lets the interpreter call the entry point again on a re-import, which init_module
// answers from g_module_cell.
PyModuleDef g_module_def = {
    PyModuleDef_HEAD_INIT,
    "_veldrian",
    "",
    0,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

// Keeps the rule that a null return from start-up comes with a Python error set. An error already
// pending is more precise and is left alone.
void set_missing_error() {
    if (!PyErr_Occurred()) {
        PyErr_SetString(PyExc_SystemError, "attempted to fetch exception but none was set");
    }
}

// Runs the body on `module` (borrowed); returns false with a Python error set.
bool run_body(PyObject* module) {
    // The order of the handlers matters: both pybind11 exception types derive from std::exception,
    // so the general handler placed first would swallow them and lose the Python error type.
    try {
        py::module_ handle = py::reinterpret_borrow<py::module_>(module);
        module_body(handle);
        return true;
    } catch (py::error_already_set& e) {
        // Hands the captured Python error back to the interpreter with its own type, value and
        // traceback.
        e.restore();
    } catch (const py::builtin_exception& e) {
        // Sets the matching Python exception, for example ValueError for a py::value_error.
        e.set_error();
    } catch (const std::exception& e) {
        set_internal_failure(e.what());
    }
    return false;
}

// Returns a new reference to the module, or null with a Python error set. The steps are ordered:
// claim the interpreter, reuse a finished module, and only then create and fill a new one, which
// is published in g_module_cell after its body has succeeded.
PyObject* init_module() {
    PyInterpreterState* interp = PyInterpreterState_Get();
    std::int64_t id = PyInterpreterState_GetID(interp);
    // The call reports failure as -1, normally with an error set. Going on would also confuse the
    // failed id with the "unclaimed" marker in g_owner_interpreter.
    if (id == -1) {
        set_missing_error();
        return nullptr;
    }
    std::int64_t expected = -1;
    // With interpreter 0 loading first, the exchange turns -1 into 0 and succeeds. A later load
    // from 0 fails the exchange, but `expected` now reads 0, equal to `id`, and start-up
    // continues. Interpreter 1 also reads 0, which differs from its id, and is refused. The strong
    // form is needed because a spurious failure would leave `expected` at -1 and refuse the
    // rightful owner.
    if (!g_owner_interpreter.compare_exchange_strong(expected, id, std::memory_order_acq_rel) &&
        expected != id) {
        PyErr_SetString(PyExc_ImportError,
                        "_veldrian does not support loading in subinterpreters; it is already "
                        "initialized in another interpreter of this process");
        return nullptr;
    }
    if (g_module_cell != nullptr) {
        // The caller takes over the reference it is given, so a repeated import needs a fresh one;
        // otherwise it would use up the reference held by the cell.
        Py_INCREF(g_module_cell);
        return g_module_cell;
    }
    // pybind11's shared state, only once this interpreter is known to own
    // the module: a refused sub-interpreter must not touch it.
    pybind11::detail::ensure_internals();
    // The stable-ABI version: the definition uses nothing beyond it.
    PyObject* module = PyModule_Create2(&g_module_def, PYTHON_ABI_VERSION);
    if (module == nullptr) {
        set_missing_error();
        return nullptr;
    }
    if (!run_body(module)) {
        // Release the half-built module without losing the error.
        PyObject* type = nullptr;
        PyObject* value = nullptr;
        PyObject* traceback = nullptr;
        // Fetching clears the error indicator and takes ownership of the three objects. Releasing
        // the module can run destructors, which should neither see nor replace the pending error.
        PyErr_Fetch(&type, &value, &traceback);
        Py_DECREF(module);
        // Gives the three references back to the interpreter. If nothing had been pending they are
        // all null, this leaves the indicator clear, and the next call supplies an error.
        PyErr_Restore(type, value, traceback);
        set_missing_error();
        return nullptr;
    }
    // Checked a second time because the body runs Python code, during which another thread may
    // take the interpreter lock or the import may be re-entered.
    if (g_module_cell != nullptr) {
        // Another start-up finished first while the body ran: its module wins.
        Py_DECREF(module);
        Py_INCREF(g_module_cell);
        return g_module_cell;
    }
    // Reached only by the start-up whose module is kept, not by one that failed or lost to
    // another.
    watch_for_shutdown();
    Py_INCREF(module);  // the cell's own reference, never released
    g_module_cell = module;
    return module;
}

}  // namespace
}  // namespace veldrian::bind

// The interpreter looks the symbol up as "PyInit_" followed by the module name "_veldrian", hence
// the double underscore. It needs C linkage, because a mangled name would not be found.
extern "C" PYBIND11_EXPORT PyObject* PyInit__veldrian() {
    // Nothing may unwind into the interpreter.
    try {
        // Two levels are needed: a handler does not catch what its sibling handlers throw, so an
        // exception raised while an error is being recorded reaches the outer block.
        try {
            return veldrian::bind::init_module();
        } catch (const std::exception& e) {
            veldrian::bind::set_internal_failure(e.what());
        } catch (...) {
            // For thrown objects that are not derived from std::exception, which run_body lets
            // through; they carry no message to pass on.
            veldrian::bind::set_internal_failure("internal failure during module start-up");
        }
        return nullptr;
    } catch (...) {
        // Ends the process and does not return, so this path needs no return value.
        Py_FatalError("uncaught panic at ffi boundary");
    }
}
