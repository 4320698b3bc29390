// The Python face of the observation writer: `RinexObs.to_rinex_string`,
// the RINEX 2 downgrade (method and module function), and the typed
// `RinexObsWriteErrorDetail` and `ObsDowngradeChange` objects.
#include <pybind11/pybind11.h>

#include <optional>
#include <string>
#include <variant>

#include "exceptions.hpp"
#include "id/gnss_system.hpp"
#include "kit/args.hpp"
#include "kit/gil.hpp"
#include "kit/module.hpp"
#include "kit/repr.hpp"
#include "kit/value_class.hpp"
#include "rinex/obs_classes.hpp"
#include "rinex_obs/write_error.hpp"

namespace veldrian::bind::rinex_obs {

namespace w = veldrian_core::rinex_obs::write;

namespace {

// Merges a set of lambdas into one visitor: it inherits from each of them and pulls every call
// operator into a single overload set, so std::visit picks the lambda by the type of the
// alternative held. The visits below have no catch-all lambda, so a new alternative in either
// variant needs a lambda of its own before the code builds. There is no deduction guide, so
// `Overloaded{...}` relies on C++20 deduction for aggregates.
template <typename... F>
struct Overloaded : F... {
    using F::operator()...;
};

// The test is on presence, not on the number: an index of 0 becomes the int 0, and only an empty
// optional becomes None. Both arms are wrapped in py::object because the conditional needs one
// common type, which py::int_ and py::none do not give.
py::object opt_int(const std::optional<std::size_t>& v) { return v ? py::object(py::int_(*v)) : py::object(py::none()); }
// A string that is present but empty still goes through utf8_str, so it stays distinct from None.
py::object opt_str(const std::optional<std::string>& v) {
    return v ? py::object(utf8_str(*v)) : py::object(py::none());
}
py::object opt_float(const std::optional<double>& v) {
    return v ? py::object(py::float_(*v)) : py::object(py::none());
}
py::object opt_system(const std::optional<veldrian_core::id::GnssSystem>& v) {
    return v ? gnss_system_to_py(*v) : py::object(py::none());
}
// Builds a new list on each call, so a caller who edits it leaves the C++ vector untouched. The
// order and any duplicates are kept.
py::list str_list(const std::vector<std::string>& v) {
    py::list out;
    for (const auto& s : v) out.append(utf8_str(s));
    return out;
}

// Each lambda writes only the fields of its own variant, so the set of keys depends on the error's
// kind. A NotVersionTwo holding 3.04 gives {"version": 3.04} and has no "epoch_index" key at all,
// whereas the property of that name on the detail object can answer None. Python dicts keep
// insertion order and the docstring of `details` promises declaration order, so the order of the
// assignments is visible to callers.
py::dict error_details(const w::RinexObsWriteError& error) {
    py::dict d;
    std::visit(Overloaded{
                   [&](const w::CodeListsNotVersionTwo& v) {
                       d["system"] = gnss_system_to_py(v.system);
                       d["position"] = py::int_(v.position);
                       // The key is always set for this variant; a missing code shows as None, not
                       // as an absent key.
                       d["code"] = opt_str(v.code);
                   },
                   [&](const w::NotVersionTwo& v) { d["version"] = py::float_(v.version); },
                   [&](const w::ScaleFactorsInVersionTwo& v) { d["count"] = py::int_(v.count); },
                   [&](const w::ValuesWithoutCodes& v) {
                       d["epoch_index"] = py::int_(v.epoch_index);
                       d["satellite"] = py::str(v.satellite.token());
                       // `codes` is a number here and in CountsWithoutCodes, while the
                       // CodeListRemoved change further down uses the same key for a list of
                       // strings.
                       d["codes"] = py::int_(v.codes);
                       d["values"] = py::int_(v.values);
                   },
                   [&](const w::CountsWithoutCodes& v) {
                       d["satellite"] = py::str(v.satellite.token());
                       d["codes"] = py::int_(v.codes);
                       d["counts"] = py::int_(v.counts);
                   },
                   [&](const w::CodeListNotStated& v) { d["system"] = gnss_system_to_py(v.system); },
                   [&](const w::EpochFlagTooWide& v) {
                       d["epoch_index"] = py::int_(v.epoch_index);
                       d["flag"] = py::int_(v.flag);
                   },
                   [&](const w::EpochTimeMissing& v) {
                       d["epoch_index"] = py::int_(v.epoch_index);
                       d["flag"] = py::int_(v.flag);
                   },
                   [&](const w::EpochPicosecondsNotInVersion& v) {
                       d["epoch_index"] = py::int_(v.epoch_index);
                       d["version"] = py::float_(v.version);
                   },
                   [&](const w::TooManyObservationTypes& v) { d["count"] = py::int_(v.count); },
                   [&](const w::CodeListsNotUnion& v) { d["system"] = gnss_system_to_py(v.system); },
                   [&](const w::ValueOutsideDeclaredList& v) {
                       d["epoch_index"] = py::int_(v.epoch_index);
                       d["satellite"] = py::str(v.satellite.token());
                       // As with CodeListsNotVersionTwo, the key stays in the dict with None when
                       // there is no code.
                       d["code"] = opt_str(v.code);
                   },
                   [&](const w::DeclaredListNotStated& v) { d["system"] = gnss_system_to_py(v.system); },
                   [&](const w::EventRecordsUnreadable& v) { d["message"] = utf8_str(v.message); },
                   [&](const w::ObservableNotRepresentable& v) {
                       d["system"] = gnss_system_to_py(v.system);
                       d["code"] = utf8_str(v.code);
                       d["version"] = py::float_(v.version);
                   },
                   [&](const w::LeapSecondsTimeSystemNotInVersion& v) {
                       d["time_system"] = utf8_str(v.time_system);
                       d["version"] = py::float_(v.version);
                   },
                   [&](const w::InvalidLeapSecondsTimeSystem& v) { d["time_system"] = utf8_str(v.time_system); },
                   [&](const w::ReadBackMismatch& v) { d["what"] = utf8_str(v.what); },
               },
               error.variant());
    return d;
}

// Works like error_details: one lambda per variant, with keys in the order they are assigned. The
// variant's name is not in the dict, so a caller needs `kind` to tell apart changes whose keys are
// the same.
py::dict change_details(const w::ObsDowngradeChange& change) {
    py::dict d;
    // ValueRounded and CycleSlipRounded carry the same five fields, so one generic lambda fills
    // the dict for both. Their dicts have identical keys, and only `kind` separates them.
    auto rounded = [&](const auto& v) {
        d["epoch_index"] = py::int_(v.epoch_index);
        d["satellite"] = py::str(v.satellite.token());
        d["code"] = utf8_str(v.code);
        d["from_value"] = py::float_(v.from_value);
        d["to_value"] = py::float_(v.to_value);
    };
    std::visit(Overloaded{
                   [&](const w::CodeRenamed& v) {
                       d["system"] = gnss_system_to_py(v.system);
                       d["from_code"] = utf8_str(v.from_code);
                       d["to_code"] = utf8_str(v.to_code);
                   },
                   [&](const w::CodeMoved& v) {
                       d["system"] = gnss_system_to_py(v.system);
                       d["code"] = utf8_str(v.code);
                       d["from_position"] = py::int_(v.from_position);
                       d["to_position"] = py::int_(v.to_position);
                   },
                   [&](const w::CodeAdded& v) {
                       d["system"] = gnss_system_to_py(v.system);
                       d["code"] = utf8_str(v.code);
                   },
                   [&](const w::CodeListRemoved& v) {
                       d["system"] = gnss_system_to_py(v.system);
                       d["codes"] = str_list(v.codes);
                   },
                   [&](const w::ValueRounded& v) { rounded(v); },
                   [&](const w::CycleSlipRounded& v) { rounded(v); },
                   [&](const w::ScaleFactorsRemoved& v) { d["count"] = py::int_(v.count); },
                   [&](const w::EpochPicosecondsRemoved& v) {
                       d["epoch_index"] = py::int_(v.epoch_index);
                       d["picoseconds"] = py::int_(v.picoseconds);
                   },
                   [&](const w::ClockOffsetRounded& v) {
                       d["epoch_index"] = py::int_(v.epoch_index);
                       d["from_offset_s"] = py::float_(v.from_offset_s);
                       d["to_offset_s"] = py::float_(v.to_offset_s);
                   },
                   [&](const w::InEventLists& v) {
                       d["epoch_index"] = py::int_(v.epoch_index);
                       // The wrapped change is handed over as an object of its own, not merged
                       // into this dict, so its fields do not mix with the `epoch_index` set
                       // beside it.
                       d["change"] = py::cast(v.change.get());
                   },
                   [&](const w::DeprecatedRecordsRemoved& v) {
                       d["label"] = utf8_str(v.label);
                       // Here the epoch is optional: the key is always present but may hold None,
                       // unlike the other changes in this visit, whose `epoch_index` is always an
                       // int.
                       d["epoch_index"] = opt_int(v.epoch_index);
                       d["records"] = str_list(v.records);
                   },
                   [&](const w::EventRecordsRewritten& v) {
                       d["epoch_index"] = py::int_(v.epoch_index);
                       d["from_records"] = str_list(v.from_records);
                       d["to_records"] = str_list(v.to_records);
                   },
               },
               change.value);
    return d;
}

// Writing (and reading back) a day of 1 Hz observations takes seconds:
// without the interpreter lock, and Ctrl-C stops it.
py::tuple downgrade(const core::RinexObs& obs, double version) {
    // The lambda runs without the interpreter lock, so it may touch only C++ values. That is why
    // `version` arrives as a double, already converted by the callers.
    auto result = interruptible_without_gil([&] { return obs.downgrade_to_rinex2(version); });
    // The lock is held again at this point, which to_obs_write_err needs because it creates Python
    // objects.
    if (!result) throw to_obs_write_err(result.error());
    // Made at its final size, so the slots start out empty and the loop has to fill each index
    // from 0 to size - 1 before the list is handed out.
    py::list changes(result->second.size());
    for (std::size_t i = 0; i < result->second.size(); ++i) {
        // This loop runs with the lock held, outside the interruptible call above, so a long list
        // of changes needs its own check for signals.
        check_signals_at(i);
        // Moves the change into its Python object instead of copying it. The element in `result`
        // is spent afterwards, so nothing may read it later.
        changes[i] = py::cast(std::move(result->second[i]));
    }
    return py::make_tuple(py::cast(std::move(result->first)), changes);
}

}  // namespace

// Returns the error instead of throwing it, so the throw stays visible at each call site. It must
// be called with the interpreter lock held. Both to_rinex_string and the downgrade report their
// refusals through it, so they raise the same exception type with the same kind of `detail`.
PendingError to_obs_write_err(const w::RinexObsWriteError& error) {
    try {
        py::object exception = rinex_obs_write_error_type()(utf8_str(error.message()));
        // Casting a const reference copies the error, so the `detail` object stays valid after the
        // caller's result is destroyed. The cast needs the class that add_write_error_detail
        // registers.
        py::object detail = py::cast(error);
        py::setattr(exception, "detail", detail);
        // The detail is attached before this point, so Python code never catches the exception
        // without it.
        return PendingError::from_instance(std::move(exception));
    } catch (py::error_already_set& failure) {
        // If creating the exception or setting its attribute fails in Python, that failure is
        // passed on in its place, so the caller still has an error to throw.
        return PendingError::from_python_error(failure);
    }
}

// This class must be registered before a downgrade returns any changes, because `downgrade` casts
// each one to it.
void add_obs_downgrade_change(py::module_& module) {
    using C = w::ObsDowngradeChange;
    auto cls = add_class<C>(module, "ObsDowngradeChange",
                            "One change the RINEX 2 downgrade made to a product.\n\n"
                            "`kind` names the change (\"ValueRounded\", \"CodeMoved\", ...) and `details()` holds "
                            "its fields. An InEventLists change wraps the list change made in the stretch of "
                            "epochs that an event's new observation-type list begins.",
                            py::is_final());
    // Python code cannot create a change itself; instances come from the results of a downgrade.
    no_constructor(cls);
    cls.def_property_readonly("kind", [](const C& c) { return py::str(std::string(c.kind())); },
                              "The change's variant name.");
    cls.def("details", &change_details,
            "details($self)\n--\n\nA new dict of the change's own fields, in declaration order.");
    // Can be read on a change of any kind without looking at `kind` first, while details() leaves
    // the key out for variants that have no epoch, such as CodeRenamed.
    cls.def_property_readonly("epoch_index", [](const C& c) { return opt_int(c.epoch_index()); },
                              "The epoch the change concerns, or None.");
    cls.def_property_readonly("system", [](const C& c) { return opt_system(c.system()); },
                              "The constellation of a list change, or None.");
    // Shows the kind alone; the fields are left to details().
    cls.def("__repr__", [](const C& c) {
        return Repr("ObsDowngradeChange").field("kind", debug_text(c.kind())).str();
    });
    value_equality(cls);
}

// Registers the type that to_obs_write_err casts to when it fills `detail`, so it has to run
// before a refusal can be reported in full.
void add_write_error_detail(py::module_& module) {
    using E = w::RinexObsWriteError;
    auto cls = add_class<E>(module, "RinexObsWriteErrorDetail",
                            "The typed payload a `RinexObsWriteError` carries on its `detail` attribute.\n\n"
                            "`kind` is the refusal's variant name and `message` its text; `details()` holds the "
                            "variant's own fields. The convenience properties return None for a variant that "
                            "names no such field.",
                            py::is_final());
    no_constructor(cls);
    cls.def_property_readonly("kind", [](const E& e) { return py::str(std::string(e.kind())); },
                              "The refusal's variant name.");
    cls.def_property_readonly("message", [](const E& e) { return utf8_str(e.message()); }, "The refusal's message.");
    cls.def("details", &error_details,
            "details($self)\n--\n\nA new dict of the refusal's own fields, in declaration order.");
    cls.def_property_readonly("epoch_index", [](const E& e) { return opt_int(e.epoch_index()); },
                              "The epoch the refusal names, or None.");
    cls.def_property_readonly("system", [](const E& e) { return opt_system(e.system()); },
                              "The constellation the refusal names, or None.");
    cls.def_property_readonly(
        "satellite",
        [](const E& e) -> py::object {
            // Keeps the optional in a local while its token is read. The opt_ helpers cover no
            // satellite type, so the None case is written out here.
            const auto s = e.satellite();
            return s ? py::object(py::str(s->token())) : py::object(py::none());
        },
        "The token of the satellite the refusal names, or None.");
    cls.def_property_readonly("version", [](const E& e) { return opt_float(e.version()); },
                              "The RINEX version the refusal names, or None.");
    cls.def_property_readonly("code", [](const E& e) { return opt_str(e.code()); },
                              "The observation code the refusal names, or None.");
    cls.def_property_readonly("time_system", [](const E& e) { return opt_str(e.time_system()); },
                              "The LEAP SECONDS time-system token the refusal names, as written, or None.");
    cls.def("__repr__", [](const E& e) {
        return Repr("RinexObsWriteErrorDetail")
            .field("kind", debug_text(e.kind()))
            .field("message", debug_text(e.message()))
            .str();
    });
    value_equality(cls);
}

// Adds to a class object that the caller has already created, so RinexObs itself must be
// registered first.
void add_obs_write_methods(py::class_<core::RinexObs>& cls) {
    cls.def(
        "to_rinex_string",
        [](const core::RinexObs& r) {
            // Only the core call runs without the lock; the Python string is built from `text`
            // after the lock is back.
            auto text = interruptible_without_gil([&] { return r.to_rinex_string(); });
            if (!text) throw to_obs_write_err(text.error());
            return utf8_str(*text);
        },
        "to_rinex_string($self)\n--\n\n"
        "The product as RINEX observation text of its own version.\n\n"
        "The text is read again before it is returned and must state the same product; nothing is\n"
        "rounded, dropped or moved to make it fit. Raises RinexObsWriteError, whose detail names the\n"
        "refusal, when the version cannot carry what the product holds.");
    // `version` is taken as a plain object and converted by arg_f64, which is given the argument's
    // name, instead of by pybind11's own overload matching. The conversion finishes before the
    // lock is released.
    cls.def(
        "downgrade_to_rinex2",
        [](const core::RinexObs& r, py::object version) { return downgrade(r, arg_f64(version, "version")); },
        "downgrade_to_rinex2($self, version)\n--\n\n"
        "A new product that a RINEX 2 file of `version` (for example 2.11) states exactly, and the\n"
        "list of every change made, as (product, [ObsDowngradeChange, ...]). This product is left as\n"
        "it is. Raises RinexObsWriteError for what version 2 cannot state.",
        py::arg("version"));
}

// Shares `downgrade` with the method, so both forms give the same tuple and raise the same errors.
void add_downgrade_function(py::module_& module) {
    add_function(
        module, "downgrade_to_rinex2",
        [](py::object obs, py::object version) {
            // The explicit reference return type matters: without it the inner lambda would return
            // a copy of the whole product. The `obs` parameter keeps the Python object alive for
            // the length of the call, including the part that runs without the lock.
            const auto& product =
                arg_convert("obs", [&]() -> const core::RinexObs& { return value_from_py<core::RinexObs>(obs, "RinexObs"); });
            // `obs` has been converted by now, so when both arguments are wrong the error about
            // `obs` is the one raised.
            return downgrade(product, arg_f64(version, "version"));
        },
        "downgrade_to_rinex2(obs, version)\n--\n\n"
        "RinexObs.downgrade_to_rinex2 as a function: (product, changes) for a RINEX 2 file of `version`.",
        py::arg("obs"), py::arg("version"));
}

}  // namespace veldrian::bind::rinex_obs
