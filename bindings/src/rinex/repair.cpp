// The repair face of the `rinex` module: options, actions, the two result
// classes and the two repair functions.
#include <pybind11/pybind11.h>

#include <string>

#include "rinex/crinex.hpp"
#include "crinex/encode.hpp"
#include "kit/args.hpp"
#include "kit/bytes_view.hpp"
#include "kit/gil.hpp"
#include "kit/module.hpp"
#include "kit/value_class.hpp"
#include "kit/init_doc.hpp"
#include "rinex/lint.hpp"
#include "rinex/nav.hpp"
#include "rinex/obs_classes.hpp"
#include "rinex/obs_series.hpp"
#include "rinex_qc/repair.hpp"

namespace veldrian::bind {

namespace qc = veldrian_core::rinex_qc;

// None is the core default: no program record, sort_records on, every other
// switch off.
template <>
qc::RepairOptions rinex_obs::option_py_or_default<qc::RepairOptions>(py::handle value, const char* name) {
    // This test comes before the conversion because the repair functions give `options` a Python
    // default of None, so an omitted argument and an explicit None take the same path.
    if (value.is_none()) return qc::RepairOptions{};
    return arg_convert(name, [&] { return value_from_py<qc::RepairOptions>(value, "RinexRepairOptions"); });
}

namespace {

py::list actions_to_py(const std::vector<qc::RepairAction>& actions) {
    // pybind11 creates the list at its final length with empty slots, so each slot has to be
    // filled before the list reaches Python code. The loop covers indexes 0 to size - 1, and no
    // actions give an empty list.
    py::list out(actions.size());
    // Casting a const element makes pybind11 copy it, so the Python actions stay valid after the
    // repair result they came from is gone.
    for (std::size_t i = 0; i < actions.size(); ++i) out[i] = py::cast(actions[i]);
    return out;
}

void add_options(py::module_& module) {
    using O = qc::RepairOptions;
    auto cls = add_class<O>(module, "RinexRepairOptions",
                            "RinexRepairOptions(set_interval=False, set_time_of_last_obs=False, set_obs_counts=False, "
                            "drop_empty_records=False, sort_records=True, drop_unsupported=False)\n--\n\n"
                            "RINEX mechanical repair options.");
    // The parameters are plain objects so that arg_bool, not pybind11's own bool conversion,
    // decides what is accepted and knows the argument's name. They are read in signature order, so
    // with two bad arguments the first one is reported.
    cls.def(py::init([](py::object set_interval, py::object set_time_of_last_obs, py::object set_obs_counts,
                        py::object drop_empty_records, py::object sort_records, py::object drop_unsupported) {
                // Each of the six fields is overwritten below, so the defaults that count here are
                // those in the py::arg list. They have to agree with a default-constructed
                // RepairOptions, or `RinexRepairOptions()` and `options=None` would repair
                // differently.
                O o;
                o.set_interval = arg_bool(set_interval, "set_interval");
                o.set_time_of_last_obs = arg_bool(set_time_of_last_obs, "set_time_of_last_obs");
                o.set_obs_counts = arg_bool(set_obs_counts, "set_obs_counts");
                o.drop_empty_records = arg_bool(drop_empty_records, "drop_empty_records");
                o.sort_records = arg_bool(sort_records, "sort_records");
                o.drop_unsupported = arg_bool(drop_unsupported, "drop_unsupported");
                return o;
            }),
            py::arg("set_interval") = false, py::arg("set_time_of_last_obs") = false,
            py::arg("set_obs_counts") = false, py::arg("drop_empty_records") = false, py::arg("sort_records") = true,
            py::arg("drop_unsupported") = false, init_doc(cls).c_str());
}

void add_action(py::module_& module) {
    using A = qc::RepairAction;
    auto cls = add_class<A>(module, "RinexRepairAction", "One RINEX repair action.");
    no_constructor(cls);
    cls.def_property_readonly("id", [](const A& a) { return utf8_str(a.id); }, "Fixed identifier of the action kind.");
    cls.def_property_readonly("message", [](const A& a) { return utf8_str(a.message); }, "What the action did.");
}

void add_obs_repair(py::module_& module) {
    using R = qc::ObsRepair;
    auto cls = add_class<R>(module, "RinexObsRepair", "Observation repair result.");
    no_constructor(cls);
    // The cast copies the stored product, so each read gives Python a separate object. Changing
    // that object affects neither this result nor the text to_crinex_string later writes from it.
    cls.def_property_readonly("repaired", [](const R& r) { return py::cast(r.repaired); },
                              "A new RinexObs holding a copy of the repaired product.");
    cls.def_property_readonly("actions", [](const R& r) { return actions_to_py(r.actions); },
                              "The actions, in the order they were taken.");
    cls.def_property_readonly("remaining", [](const R& r) { return py::cast(r.remaining); },
                              "Lint report of the repaired product.");
    cls.def_property_readonly("decoded_from_crinex", [](const R& r) { return r.decoded_from_crinex; },
                              "True when the input was Compact RINEX and was decoded first.");
    cls.def(
        "to_crinex_string",
        [](const R& r) {
            // The writer touches only the C++ product, so it can run without the interpreter lock.
            // The Python objects and exceptions below are made after the call has returned and the
            // lock is held again.
            auto text = interruptible_without_gil([&] { return r.repaired.to_rinex_string(); });
            // `*text` may be read only once this check has passed. Writing and encoding fail with
            // different error types, so each step has its own converter and the caller can tell
            // which one refused.
            if (!text) throw rinex_obs::to_obs_write_err(text.error());
            auto compact = interruptible_without_gil([&] { return veldrian_core::crinex::encode_crinex(*text); });
            if (!compact) throw to_crinex_err(compact.error());
            return utf8_str(*compact);
        },
        "to_crinex_string($self)\n--\n\n"
        "The repaired product as CRINEX text: written as RINEX, then encoded.\n\n"
        "Raises RinexObsWriteError (with its detail) when the writer refuses the product and\n"
        "CrinexParseError when the encoder refuses the text.");
}

void add_nav_repair(py::module_& module) {
    using R = qc::NavRepair;
    auto cls = add_class<R>(module, "RinexNavRepair", "Navigation repair result.");
    no_constructor(cls);
    cls.def_property_readonly("records", [](const R& r) { return broadcast_records_to_py(r.records); },
                              "The repaired broadcast records, in their final order.");
    cls.def_property_readonly(
        "iono_corrections",
        [](const R& r) -> py::object {
            // Presence is tested, not content, so corrections that were read but hold little still
            // come back as an object. The lambda declares py::object because its two returns have
            // different types.
            if (!r.iono_corrections) return py::none();
            return iono_corrections_to_py(*r.iono_corrections);
        },
        "The file's ionospheric corrections, or None when they cannot be read.");
    cls.def_property_readonly(
        "leap_seconds", [](const R& r) -> py::object {
            if (!r.leap_seconds) return py::none();
            // The count is handed over as a Python float, so 18 leap seconds read as 18.0. A count
            // of zero is 0.0 and not None, since only an absent value takes the branch above.
            return py::float_(*r.leap_seconds);
        },
        "The LEAP SECONDS count, or None.");
    cls.def_property_readonly("actions", [](const R& r) { return actions_to_py(r.actions); },
                              "The actions, in the order they were taken.");
    cls.def_property_readonly("remaining", [](const R& r) { return py::cast(r.remaining); },
                              "Lint report of the repaired records.");
}

// The text is read in place, as the lint reads it.
py::object repair_obs(py::object text, py::object options) {
    // The view points into memory the `text` argument keeps alive. The parameter is held by value
    // until this function returns, so the view stays valid while the repair runs without the
    // interpreter lock.
    const std::string_view input = arg_str_view(text, "text");
    // The options become a plain C++ value before the lock is released, so the repair reads no
    // Python object while it runs.
    const auto opts = rinex_obs::option_py_or_default<qc::RepairOptions>(options, "options");
    // Seconds for a day of 1 Hz observations: without the interpreter lock,
    // and Ctrl-C stops it.
    auto result = interruptible_without_gil([&] { return qc::repair_obs_text(input, opts); });
    if (!result) throw rinex_obs::to_obs_err(result.error());
    // The result is moved, so the new Python object takes over the repaired product without a deep
    // copy.
    return py::cast(std::move(*result));
}

py::object repair_nav(py::object text, py::object options) {
    // The same order as in repair_obs applies: both arguments are converted while the lock is
    // held, and only C++ values go into the call that runs without it.
    const std::string_view input = arg_str_view(text, "text");
    const auto opts = rinex_obs::option_py_or_default<qc::RepairOptions>(options, "options");
    // A merged file of weeks takes seconds: the same.
    auto result = interruptible_without_gil([&] { return qc::repair_nav_text(input, opts); });
    // Navigation errors have their own converter; the observation one belongs to another error
    // type.
    if (!result) throw to_nav_err(result.error());
    return py::cast(std::move(*result));
}

}  // namespace

void add_repair_classes(py::module_& module) {
    // Results are cast to Python when a repair returns or a property is read, so these classes
    // must be registered before the functions of add_repair_functions are first called.
    add_options(module);
    add_action(module);
    add_obs_repair(module);
    add_nav_repair(module);
}

void add_repair_functions(py::module_& module) {
    add_function(module, "repair_rinex_obs", &repair_obs,
                 "repair_rinex_obs(text, options=None)\n--\n\n"
                 "Repair RINEX observation text, including CRINEX input.\n\n"
                 "Raises RinexObsParseError when the text cannot be read or the repair would drop\n"
                 "unretained header records without drop_unsupported.",
                 py::arg("text"), py::arg("options") = py::none());
    add_function(module, "repair_rinex_nav", &repair_nav,
                 "repair_rinex_nav(text, options=None)\n--\n\n"
                 "Repair RINEX navigation text.\n\n"
                 "Non-blank lines outside any record, which may be a record whose satellite\n"
                 "field does not read, are not restated: a `NAV-B01` action names each stretch.\n"
                 "Raises RinexNavParseError when the text cannot be read, holds a record the\n"
                 "reader skips, or the repair would drop out-of-scope records without\n"
                 "drop_unsupported.",
                 py::arg("text"), py::arg("options") = py::none());
}

}  // namespace veldrian::bind
