// `Sp3.to_sp3_string` and `Sp3WriteErrorDetail`.
#include "sp3/write.hpp"

#include <pybind11/pybind11.h>

#include <cmath>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "exceptions.hpp"
#include "frames/frames.hpp"
#include "id/gnss_system.hpp"
#include "id/id.hpp"
#include "kit/gil.hpp"
#include "kit/module.hpp"
#include "kit/repr.hpp"
#include "kit/value_class.hpp"
#include "sp3/model.hpp"
#include "sp3/writer.hpp"

namespace veldrian::bind::sp3_write {

namespace w = veldrian_core::sp3::write;
using veldrian_core::id::GnssSatelliteId;

// The header's `extern` declaration, included above, gives this constant external linkage; a
// namespace-scope `const` pointer is otherwise private to its file. The text must open with the
// method name and its signature, closed by `--` and a blank line, because Python splits that part
// off as `__text_signature__` and shows only the rest as documentation.
const char* const kToSp3StringDoc =
    "to_sp3_string($self)\n--\n\n"
    "Serialize the product to standard SP3 text in the format named by its header version.\n\n"
    "The method is pure and deterministic: the same product always produces byte-identical text,\n"
    "and re-parsing that text yields every value the product holds, bit for bit.\n\n"
    "Raises Sp3WriteError, a subclass of Sp3ParseError and ValueError, when a value cannot be\n"
    "stated in its fixed columns without changing it. Nothing is rounded, shifted or dropped to\n"
    "make the write succeed; the exception's detail is an Sp3WriteErrorDetail naming the core\n"
    "refusal and its fields.";

namespace {

// These words are a contract with Python callers: the dictionary keys, the None for a NaN residual
// and the None getters are all spelled out here, so a change in `details` or in a getter needs the
// same change in this text.
constexpr const char* kDetailDoc =
    "The typed payload an `Sp3WriteError` carries on its `detail` attribute.\n\n"
    "`kind` is the core variant name (\"IntegerTooWide\", ...) and `message` the refusal's text.\n"
    "`details()` holds that variant's own fields, so a caller reads native values rather than\n"
    "parsing `message`. Keys are the core field names, except that a satellite is its token\n"
    "under \"satellite\", a time scale is a `TimeScale` and the SP3 time system is its label;\n"
    "`EpochNotRestatable`'s `residual_s` is None where the core holds NaN. `field`,\n"
    "`epoch_index`, `satellite`, `columns` and `decimals` return None for a variant that names\n"
    "no such field.";

// Used by the `satellite` getter and by each entry in `details` whose variant holds a
// GnssSatelliteId, so both give the same spelling for one satellite.
std::string token(const GnssSatelliteId& satellite) {
    // Through the writer's own spelling, so a held number of 100 or more
    // keeps all its digits.
    return w::satellite_token_text(satellite.system, satellite.prn);
}

py::str text(std::string_view value) { return utf8_str(value); }

// The test is for presence, not for a non-zero number: a refusal at epoch 0 gives the integer 0,
// and only an empty optional gives None. Both branches are wrapped in py::object because the
// conditional operator needs one common type.
py::object optional_size(const std::optional<std::size_t>& value) {
    return value ? py::object(py::int_(*value)) : py::object(py::none());
}

// As with optional_size, a held 0.0 stays 0.0 and only an empty optional becomes None. A held NaN
// would pass through as a float.
py::object optional_float(const std::optional<double>& value) {
    return value ? py::object(py::float_(*value)) : py::object(py::none());
}

// Merges the call operators of several lambdas into one overload set, so std::visit picks a
// handler by the alternative's type. The using-declaration is what makes this work: without it,
// calls to operators inherited from different bases are ambiguous. The template arguments are
// deduced from the braced lambdas, which relies on C++20 aggregate deduction, as no deduction
// guide is declared.
template <typename... F>
struct Overloaded : F... {
    using F::operator()...;
};

// The variant's own fields in declaration order. A dictionary insertion
// failure propagates; the partly built dict is dropped with it.
py::dict details(const w::Sp3WriteError& error) {
    // A Python dict keeps insertion order, so the order of the assignments in each handler is the
    // order a caller sees; moving a line changes the result. There is no catch-all handler, so a
    // new alternative in the core variant must get its own lambda here before this compiles.
    py::dict d;
    std::visit(
        Overloaded{
            [&](const w::TextNotColumnSafe& v) {
                d["field"] = text(v.field);
                d["value"] = text(v.value);
            },
            [&](const w::TextNotColumnStable& v) {
                d["field"] = text(v.field);
                d["value"] = text(v.value);
            },
            [&](const w::BlankDescriptor& v) {
                d["field"] = text(v.field);
                d["value"] = text(v.value);
            },
            [&](const w::EmptyComment& v) {
                // This is a position among comments, kept under "index" and not "epoch_index", so
                // the two kinds of index cannot be mixed up by a caller.
                d["index"] = py::int_(v.index);
                d["value"] = text(v.value);
            },
            [&](const w::TextTooWide& v) {
                d["field"] = text(v.field);
                d["columns"] = py::int_(v.columns);
                d["value"] = text(v.value);
            },
            [&](const w::IntegerTooWide& v) {
                d["field"] = text(v.field);
                d["columns"] = py::int_(v.columns);
                // The Python type under "value" depends on the variant: a str for the text
                // refusals, an int here, and a float for NumberTooWide and
                // PrecisionNotRepresentable. A caller should look at `kind` before using it.
                d["value"] = py::int_(v.value);
            },
            [&](const w::NonFinite& v) { d["field"] = text(v.field); },
            [&](const w::NumberTooWide& v) {
                d["field"] = text(v.field);
                d["columns"] = py::int_(v.columns);
                d["decimals"] = py::int_(v.decimals);
                d["value"] = py::float_(v.value);
            },
            [&](const w::PrecisionNotRepresentable& v) {
                d["field"] = text(v.field);
                d["columns"] = py::int_(v.columns);
                d["decimals"] = py::int_(v.decimals);
                d["value"] = py::float_(v.value);
            },
            [&](const w::AccuracyNotRepresentable& v) {
                d["satellite"] = py::str(token(v.satellite));
                d["epoch_index"] = py::int_(v.epoch_index);
                d["component"] = text(v.component);
                // The key is present even when there is no exponent, so a caller can index it
                // without a KeyError. An exponent of 0 is reported as 0, not None.
                d["exponent"] = v.exponent ? py::object(py::int_(*v.exponent)) : py::object(py::none());
            },
            [&](const w::AccuracyRecordMismatch& v) {
                d["satellite"] = py::str(token(v.satellite));
                d["epoch_index"] = py::int_(v.epoch_index);
            },
            [&](const w::AccuracyBasisMissing& v) {
                d["satellite"] = py::str(token(v.satellite));
                d["epoch_index"] = py::int_(v.epoch_index);
            },
            [&](const w::YearNotRepresentable& v) {
                d["epoch_index"] = py::int_(v.epoch_index);
                d["year"] = py::int_(v.year);
            },
            [&](const w::EpochNotRestatable& v) {
                d["epoch_index"] = py::int_(v.epoch_index);
                d["field_seconds"] = py::float_(v.field_seconds);
                // NaN is unequal even to itself, so a dict holding it would not compare equal to a
                // second dict built from the same refusal. None avoids that and can be tested with
                // `is None`; a finite residual such as 0.0 stays a float.
                d["residual_s"] = std::isnan(v.residual_s) ? py::object(py::none())
                                                           : py::object(py::float_(v.residual_s));
            },
            [&](const w::EpochTimeScaleMismatch& v) {
                d["epoch_index"] = py::int_(v.epoch_index);
                d["epoch_scale"] = frames::time_scale_to_py(v.epoch_scale);
                d["header_scale"] = frames::time_scale_to_py(v.header_scale);
            },
            [&](const w::HeaderTimeScaleMismatch& v) {
                // The SP3 time system is given as a label string, while the scale beside it
                // becomes a Python time scale object, so the two entries cannot be compared
                // directly.
                d["time_system"] = text(veldrian_core::sp3::sp3_time_system_label(v.time_system));
                d["time_scale"] = frames::time_scale_to_py(v.time_scale);
            },
            [&](const w::EpochCountMismatch& v) {
                d["declared"] = py::int_(v.declared);
                d["epochs"] = py::int_(v.epochs);
            },
            [&](const w::AccuracyCodeCountMismatch& v) {
                d["satellites"] = py::int_(v.satellites);
                d["codes"] = py::int_(v.codes);
            },
            [&](const w::DuplicateSatellite& v) { d["satellite"] = py::str(token(v.satellite)); },
            [&](const w::SatelliteNotRepresentable& v) {
                // This variant holds system and number as separate fields, not as a
                // GnssSatelliteId, so the writer's speller is called directly instead of through
                // `token`. The two raw parts follow, so that a caller need not take the token
                // apart.
                d["satellite"] = py::str(w::satellite_token_text(v.system, v.prn));
                d["system"] = gnss_system_to_py(v.system);
                d["prn"] = py::int_(v.prn);
            },
            [&](const w::EpochArrayLengthMismatch& v) {
                d["field"] = text(v.field);
                d["epochs"] = py::int_(v.epochs);
                d["entries"] = py::int_(v.entries);
            },
            [&](const w::UndeclaredSatelliteRecord& v) {
                d["satellite"] = py::str(token(v.satellite));
                d["epoch_index"] = py::int_(v.epoch_index);
            },
            [&](const w::ConflictingRecords& v) {
                d["satellite"] = py::str(token(v.satellite));
                d["epoch_index"] = py::int_(v.epoch_index);
            },
            [&](const w::VelocityStateInPositionProduct& v) {
                d["field"] = text(v.field);
                d["satellite"] = py::str(token(v.satellite));
                d["epoch_index"] = py::int_(v.epoch_index);
            },
            [&](const w::RecordValueNonFinite& v) {
                d["field"] = text(v.field);
                d["satellite"] = py::str(token(v.satellite));
                d["epoch_index"] = py::int_(v.epoch_index);
            },
            [&](const w::RecordValueTooWide& v) {
                d["field"] = text(v.field);
                d["satellite"] = py::str(token(v.satellite));
                d["epoch_index"] = py::int_(v.epoch_index);
                d["columns"] = py::int_(v.columns);
                d["decimals"] = py::int_(v.decimals);
                d["column_value"] = py::float_(v.column_value);
            },
            [&](const w::RecordValueNotRepresentable& v) {
                d["field"] = text(v.field);
                d["satellite"] = py::str(token(v.satellite));
                d["epoch_index"] = py::int_(v.epoch_index);
                d["columns"] = py::int_(v.columns);
                d["decimals"] = py::int_(v.decimals);
                // "stored" is the value held by the product and "column_value" the one meant for
                // the text column. Both are passed on as floats, without rounding, so the caller
                // can see the difference between them.
                d["stored"] = py::float_(v.stored);
                d["column_value"] = py::float_(v.column_value);
            },
            [&](const w::RecordReadsAsAbsent& v) {
                d["field"] = text(v.field);
                d["satellite"] = py::str(token(v.satellite));
                d["epoch_index"] = py::int_(v.epoch_index);
                d["column_value"] = py::float_(v.column_value);
            },
            [&](const w::RecordFieldsDisagree& v) {
                d["field"] = text(v.field);
                d["satellite"] = py::str(token(v.satellite));
                d["epoch_index"] = py::int_(v.epoch_index);
                // Either side may be absent, and a None against a number is itself a disagreement
                // a caller may meet. Both keys are set in every case.
                d["stored"] = optional_float(v.stored);
                d["native"] = optional_float(v.native);
            },
        },
        error.variant());
    return d;
}

// Only the kind and the message appear; the variant's own fields are left to `details()`. Both
// texts go through debug_text, so they are shown in debug form, not raw.
std::string detail_repr(const w::Sp3WriteError& error) {
    return Repr("Sp3WriteErrorDetail")
        .field("kind", debug_text(error.kind()))
        .field("message", debug_text(error.message()))
        .str();
}

}  // namespace

void register_write_error_detail(py::module_& module) {
    using E = w::Sp3WriteError;
    // py::is_final forbids subclassing from Python. Together with the missing constructor this
    // means that instances come from C++, where write_error makes them by casting a refusal. This
    // registration has to run before the first such cast, which needs to know the class.
    auto cls = add_class<E>(module, "Sp3WriteErrorDetail", kDetailDoc, py::is_final());
    no_constructor(cls);
    cls.def_property_readonly(
        "kind", [](const E& e) { return text(e.kind()); }, "The core variant name.");
    cls.def_property_readonly(
        "message", [](const E& e) { return text(e.message()); }, "The refusal's message.");
    // This getter and the four below ask the core's own accessors, whereas `details` reads the
    // variant's members. They are separate paths, so a field added to a variant shows up in the
    // dict only when its handler is extended.
    cls.def_property_readonly(
        "field",
        [](const E& e) -> py::object {
            const auto field = e.field();
            return field ? py::object(text(*field)) : py::object(py::none());
        },
        "The field the refusal names, or None for a variant that names none.");
    cls.def_property_readonly(
        "columns", [](const E& e) { return optional_size(e.columns()); },
        "The width of the refused field in columns, or None.");
    cls.def_property_readonly(
        "decimals", [](const E& e) { return optional_size(e.decimals()); },
        "The decimals of the refused field, or None.");
    cls.def_property_readonly(
        "satellite",
        [](const E& e) -> py::object {
            const auto satellite = e.satellite();
            return satellite ? py::object(py::str(token(*satellite))) : py::object(py::none());
        },
        "The token of the satellite the refusal names, or None.");
    cls.def_property_readonly(
        "epoch_index", [](const E& e) { return optional_size(e.epoch_index()); },
        "The index of the epoch the refusal names, or None.");
    // The free function takes the refusal as its first parameter, so it binds directly as a method
    // with that parameter as `self`. Each call builds its own dict, and a caller who edits one
    // changes neither the refusal nor later results.
    cls.def("details", &details,
            "details($self)\n--\n\n"
            "A new dict of the variant's own fields, in the core's declaration order.");
    cls.def("__repr__", &detail_repr);
    value_equality(cls);
}

// Creates Python objects from its first step, so the interpreter lock must be held. The error is
// returned, not thrown, which leaves the throw to the caller; to_sp3_string does it in one
// expression.
PendingError write_error(const w::Sp3WriteError& error) {
    try {
        py::object exception = sp3_write_error_type()(utf8_str(error.message()));
        // The argument is a const reference, so the cast copies the refusal into the new Python
        // object. The copy is needed because the detail outlives the call: in to_sp3_string the
        // refusal sits in a local result that is destroyed as the exception leaves.
        py::object detail = py::cast(error);
        py::setattr(exception, "detail", detail);
        return PendingError::from_instance(std::move(exception));
    } catch (py::error_already_set& failure) {
        // The exception being built is dropped; the failure is raised instead.
        return PendingError::from_python_error(failure);
    }
}

// The lambda runs without the interpreter lock, so it must not touch a Python object; it only
// reads the product and makes a C++ string or a refusal. The product is held by reference, so the
// caller has to keep it alive until the write ends. The Python string and the exception are made
// after the call, once the lock is held again.
py::str to_sp3_string(const veldrian_core::sp3::Sp3& product) {
    // A product of days at 1 s takes seconds to write: without the
    // interpreter lock, and Ctrl-C stops it.
    auto written = interruptible_without_gil([&] { return w::to_sp3_string(product); });
    // A refusal is an ordinary return value of the core writer and becomes an exception only here.
    // No partial text reaches Python.
    if (!written) throw write_error(written.error());
    return py::str(*written);
}

}  // namespace veldrian::bind::sp3_write
