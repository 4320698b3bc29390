// `ephemeris_sample`: a source tabulated on a regular epoch grid, one row
// per satellite and epoch, with gap rows where the source has nothing.
#include "sp3/ephemeris_sample.hpp"

#include <Python.h>
#include <pybind11/pybind11.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "errors/core_detail.hpp"
#include "sp3/ephemeris_queries.hpp"
#include "error_conversion.hpp"
#include "id/id.hpp"
#include "kit/args.hpp"
#include "kit/enum_class.hpp"
#include "kit/gil.hpp"
#include "kit/object_lists.hpp"
#include "kit/module.hpp"
#include "kit/numpy.hpp"
#include "kit/repr.hpp"
#include "kit/value_class.hpp"
#include "sp3/precise_samples.hpp"
#include "sp3/sample_table.hpp"

namespace veldrian::bind::ephemeris_sample {

namespace table = veldrian_core::ephemeris::sample;
using table::EphemerisSampleRow;
using table::EphemerisSampleStatus;
using veldrian_core::id::GnssSatelliteId;

namespace {

// The integers have to equal the core enum's own values: the row's `status` getter casts the core
// value to an integer to find its member, and `status_label` casts the member's integer back.
constexpr EnumMember kStatusMembers[] = {{"VALID", 0}, {"GAP", 1}};

// Python holds the member as a plain integer, so the label is looked up again from the core on
// each read instead of being stored with the member; 1 is cast to the gap status, for instance,
// and gives that status's label.
std::string_view status_label(std::int64_t value) {
    return table::ephemeris_sample_status_label(static_cast<EphemerisSampleStatus>(value));
}

// The table has static storage because CPython's getset descriptors keep pointing at these entries
// for as long as the class lives. The all-null entry ends the table, so a new attribute goes
// before it.
PyGetSetDef kStatusGetSet[] = {
    {"label", &enum_label_getter<&status_label>, nullptr, "Stable lowercase identifier: \"valid\" or \"gap\".", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// Registration and the row's `status` getter both come through this one static cell, so the class
// in the module and the class of a row's status are the same object.
py::object status_type() {
    static EnumClassCell cell;
    return cell.get({
        .name = "EphemerisSampleStatus",
        .doc = "",
        .members = kStatusMembers,
        .getset = kStatusGetSet,
    });
}

// The refusal of a table too large to build: SolveError like the other
// refusals of the call, with a detail naming the count so a caller can
// split the request.
PendingError too_large_error(const table::SampleTableTooLarge& refusal) {
    // The plain SolveError comes first and the detail is then hung on its instance.
    PendingError exception = to_solve_err(refusal.display());
    try {
        py::object instance = exception.instance();
        py::dict detail;
        detail["family"] = "SampleTableError";
        detail["kind"] = "too_large";
        detail["message"] = utf8_str(refusal.display());
        detail["satellites"] = py::int_(refusal.satellites);
        // `epochs` and `rows` are optional in the refusal and become None when it holds no count,
        // so a caller has to test for None before doing arithmetic with them.
        detail["epochs"] = refusal.epochs ? py::object(py::int_(*refusal.epochs)) : py::object(py::none());
        detail["rows"] = refusal.rows ? py::object(py::int_(*refusal.rows)) : py::object(py::none());
        detail["limit"] = py::int_(refusal.limit);
        instance.attr("detail") = detail;
        return PendingError::from_instance(std::move(instance));
    } catch (py::error_already_set& e) {
        // A Python failure while the detail is being built, such as running out of memory, takes
        // the place of the refusal. It is returned and not thrown, because the caller expects a
        // PendingError to raise itself.
        return PendingError::from_python_error(e);
    }
}

// The size refusal is tested first; what is left is read as an ObservablesError with `std::get`,
// which throws if the variant ever gains a third alternative, so a new one needs its own branch
// here.
PendingError sample_error(const table::SampleTableError& error) {
    if (const auto* refusal = std::get_if<table::SampleTableTooLarge>(&error.value)) return too_large_error(*refusal);
    const auto& observables = std::get<veldrian_core::observables::ObservablesError>(error.value);
    return attach_observables_error_detail(to_solve_err(observables), observables);
}

// The order of the steps decides which error a caller sees: all arguments are converted first,
// then the tokens are parsed in list order, and the class of `source` is looked at last. A call
// with both a bad token and a wrong source therefore reports the token.
py::list ephemeris_sample(py::object source, py::object satellites, py::object start_j2000_s, py::object stop_j2000_s,
                          py::object step_s) {
    const std::vector<std::string> tokens = arg_str_list(satellites, "satellites");
    const double start = arg_f64(start_j2000_s, "start_j2000_s");
    const double stop = arg_f64(stop_j2000_s, "stop_j2000_s");
    const double step = arg_f64(step_s, "step_s");
    std::vector<GnssSatelliteId> sats;
    sats.reserve(tokens.size());
    for (const std::string& token : tokens) sats.push_back(precise_samples::parse_sat(token));

    auto borrowed = ephemeris_queries::try_borrow_observable_source(source);
    if (!borrowed) throw py::value_error(ephemeris_queries::kSourceClassesMessage);
    // `core` is only a borrowed reference. `borrowed` stays in scope until the function returns,
    // which keeps the source alive through the unlocked evaluation and lets it be dropped with the
    // lock held again.
    const auto& core = *borrowed->source;
    // Millions of rows for a long product: evaluated without the lock, then
    // made into objects with other threads having the lock in turns, Ctrl-C
    // stopping both.
    auto rows = interruptible_without_gil([&] { return table::sample(core, sats, start, stop, step); });
    if (!rows) throw sample_error(rows.error());
    return owned_objects(*rows);
}

}  // namespace

void register_sample_status(py::module_& module) { add_object(module, "EphemerisSampleStatus", status_type()); }

// Rows are handed out by `ephemeris_sample` and cannot be constructed from Python. The getters
// read the core row directly, and `is_gap` is decided by the status alone, not by a missing
// position or clock.
void register_sample_row(py::module_& module) {
    using R = EphemerisSampleRow;
    auto cls = add_class<R>(module, "EphemerisSampleRow", "", py::is_final());
    no_constructor(cls);
    cls.def_property_readonly("satellite", [](const R& r) { return r.satellite.token(); });
    cls.def_property_readonly("epoch_j2000_s", [](const R& r) { return r.epoch_j2000_s; });
    cls.def_property_readonly("position_ecef_m", [](const R& r) -> py::object {
        if (!r.position_ecef_m) return py::none();
        // A new array is filled on each read, so writing into a returned array leaves the row as
        // it was.
        NewF64Array out = new_f64_array({3});
        for (std::size_t i = 0; i < 3; ++i) out.data[i] = (*r.position_ecef_m)[i];
        return out.array;
    });
    cls.def_property_readonly("clock_s", [](const R& r) -> py::object {
        return r.clock_s ? py::object(py::float_(*r.clock_s)) : py::object(py::none());
    });
    cls.def_property_readonly(
        "status", [](const R& r) { return enum_member(status_type(), static_cast<std::int64_t>(r.status)); });
    cls.def_property_readonly("is_gap", [](const R& r) { return r.status == EphemerisSampleStatus::Gap; });
    // The text shows satellite, epoch and status only; position and clock are left out.
    cls.def("__repr__", [](const R& r) {
        return Repr("EphemerisSampleRow")
            .field("satellite", debug_text(r.satellite.token()))
            .field("epoch_j2000_s", plain(r.epoch_j2000_s))
            .field("status", table::ephemeris_sample_status_label(r.status))
            .str();
    });
}

// The row limit in the help text is a literal, while the `limit` in the error detail comes from
// the core, so the two have to be changed together. By that text 32 satellites with 131072 epochs,
// exactly 4194304 rows, still pass, and one more epoch is refused.
void register_sample_function(py::module_& module) {
    add_function(module, "ephemeris_sample", &ephemeris_sample,
                 "ephemeris_sample(source, satellites, start_j2000_s, stop_j2000_s, step_s)\n--\n\n"
                 "Tabulate a source on a regular epoch grid: one EphemerisSampleRow per satellite and epoch,\n"
                 "satellite-major.\n\n"
                 "The grid runs from start_j2000_s by step_s (seconds since J2000 in the source's time scale)\n"
                 "and ends with stop_j2000_s itself; it is empty when start follows stop. Epochs the source\n"
                 "cannot serve give GAP rows. source is an Sp3, PreciseEphemerisSamples,\n"
                 "PreciseEphemerisInterpolant or PreciseInterpolantArtifact; satellites is a list of tokens.\n\n"
                 "Raises ValueError for a bad token or a source of another class, and SolveError with detail\n"
                 "for a refused grid, a non-finite source answer, a source failure that is not a gap, or a\n"
                 "table of more than 4194304 rows (satellites times grid epochs).",
                 py::arg("source"), py::arg("satellites"), py::arg("start_j2000_s"), py::arg("stop_j2000_s"),
                 py::arg("step_s"));
}

}  // namespace veldrian::bind::ephemeris_sample
