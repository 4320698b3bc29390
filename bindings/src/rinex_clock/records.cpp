// The record and header classes of the `rinex_clock` binding module:
// `ClockRecordType`, `ClockRecordReading`, `ClockSurplusValue`,
// `ClockRecord`, `ClockHeaderField` and `ClockHeaderRecord`. Each holds one
// core value and hands out copies.
#include <Python.h>
#include <pybind11/pybind11.h>

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "time/clock_instant.hpp"
#include "exceptions.hpp"
#include "kit/internal_failure.hpp"
#include "kit/args.hpp"
#include "kit/enum_class.hpp"
#include "kit/module.hpp"
#include "kit/repr.hpp"
#include "kit/value_class.hpp"
#include "rinex_clock/header.hpp"
#include "rinex_clock/record.hpp"
#include "rinex_clock/classes.hpp"

namespace veldrian::bind::rinex_clock {

namespace core = veldrian_core::rinex_clock;
namespace header = veldrian_core::rinex_clock::header;
using core::ClockRecordType;

namespace {

// Inherits the call operators of several lambdas into one object, so std::visit can choose among
// them by the type of the alternative held. An alternative that no lambda accepts makes the visit
// fail to compile, which keeps field_details in step with the variant.
template <typename... F>
struct Overloaded : F... {
    using F::operator()...;
};
// Deduction guide that lets Overloaded{...} take its base types from the lambdas, whose types
// cannot be written out.
template <typename... F>
Overloaded(F...) -> Overloaded<F...>;

// Typed as py::object rather than py::none so that it can be the other branch of the conditional
// expressions below, whose first branch is a py::object.
py::object none() { return py::none(); }

// -------------------------------------------------------- ClockRecordType

constexpr EnumMember kRecordTypeMembers[] = {{"AR", 0}, {"AS", 1}, {"CR", 2}, {"DR", 3}, {"MS", 4}};

// The cast is not range-checked, so value has to be one of the numbers in kRecordTypeMembers.
// Those numbers must equal the enumerators of ClockRecordType, because values are cast in both
// directions.
std::string_view record_type_label(std::int64_t value) {
    return core::record_type_code(static_cast<ClockRecordType>(value));
}

// Called directly by the interpreter, not through pybind11, so no C++ exception may leave it: each
// one is turned into a pending Python error and a null return. The first parameter is unused
// because the method is static.
PyObject* record_type_from_code(PyObject*, PyObject* args, PyObject* kwargs) {
    PyObject* code = nullptr;
    // The keyword table is an array of char*, which a string literal cannot convert to, hence the
    // local mutable array. The null entry ends the table.
    char name[] = "code";
    char* keywords[] = {name, nullptr};
    // On failure the parser has already set the Python error, so null is enough. On success code
    // is a borrowed reference, kept alive by the caller's arguments, and must not be released
    // here.
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O:from_code", keywords, &code)) return nullptr;
    try {
        const std::string text = arg_str(code, "code");
        // Text that matches no type gives an empty result, which becomes None below and not an
        // exception. A caller can therefore probe arbitrary text without a try block.
        const auto type = core::record_type_from_code(text);
        // release() gives up ownership without lowering the reference count, so the caller
        // receives the new reference the C API expects. With ptr() alone the temporary would drop
        // its reference as it is destroyed.
        return (type ? clock_record_type_to_py(*type) : none()).release().ptr();
    } catch (py::error_already_set& e) {
        // A Python error was already raised and then captured by the C++ exception; restore()
        // makes it the interpreter's current error again, with its original type.
        e.restore();
    } catch (py::builtin_exception& e) {
        // pybind11's own exception classes, such as its type and value errors, have set no Python
        // error yet, so it is set here.
        e.set_error();
    } catch (...) {
        // The catch-all has to come last, as it takes whatever the two handlers above did not.
        set_error_from_current_exception();
    }
    // Reached only from a handler that has set the error. Null with a pending error is how a C
    // function reports an exception to the interpreter.
    return nullptr;
}

// The descriptors made from this table keep pointing into it, so it needs static storage. The null
// third entry leaves code without a setter, and the all-null row ends the table.
PyGetSetDef kRecordTypeGetSet[] = {
    {"code", &enum_label_getter<&record_type_label>, nullptr, "The two-letter code as written in the file.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// The function takes three parameters while PyCFunction has two; METH_KEYWORDS tells the
// interpreter to call it with all three. The intermediate cast through void (*)() avoids a warning
// about incompatible function types.
PyMethodDef kRecordTypeMethods[] = {
    {"from_code", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&record_type_from_code)),
     METH_VARARGS | METH_KEYWORDS | METH_STATIC,
     "from_code(code)\n--\n\nThe record type whose two-letter code the text is exactly (case-sensitive, no "
     "trimming); None for any other text."},
    {nullptr, nullptr, 0, nullptr},
};

// The static cell outlives each call, and registration, conversion to Python and argument
// conversion all fetch the type through it. A second cell elsewhere would risk a second, unrelated
// type under the same name.
py::object record_type_type() {
    static EnumClassCell cell;
    return cell.get({.name = "ClockRecordType",
                     .doc = "The five RINEX clock data record types: AR, AS (satellite clocks), CR, DR and MS.",
                     .members = kRecordTypeMembers,
                     .methods = kRecordTypeMethods,
                     .getset = kRecordTypeGetSet});
}

// ---------------------------------------------- readings and surplus values

using Reading = core::ClockRecordReading;

// Gives the position and value pairs stored in a core record a class of their own, so that Python
// sees named properties and not a bare tuple.
struct SurplusValue {
    std::size_t position = 0;
    double value = 0.0;
    // Compares both members exactly, with no tolerance. By the floating-point rules, an object
    // whose value is NaN is not equal even to itself.
    friend bool operator==(const SurplusValue&, const SurplusValue&) = default;
};

// Instances reach Python through the reading and continuation_reading properties of ClockRecord.
void add_reading(py::module_& module) {
    auto cls = add_class<Reading>(module, "ClockRecordReading",
                                  "How a record line was read: at the columns of a layout (Columns), as "
                                  "whitespace-separated values (Whitespace), at a layout's columns with text after "
                                  "the last column (ColumnsTrailingText), or not read at all because an edit made "
                                  "the record (Edited).",
                                  py::is_final());
    no_constructor(cls);
    cls.def_property_readonly(
        "kind",
        [](const Reading& r) {
            // Indexed by the enumerator's number without a bounds check, so the names must stay in
            // the order of Reading::Kind and a new kind needs a new entry here.
            constexpr std::string_view kNames[] = {"Columns", "Whitespace", "ColumnsTrailingText", "Edited"};
            return utf8_str(kNames[static_cast<std::size_t>(r.kind)]);
        },
        "\"Columns\", \"Whitespace\", \"ColumnsTrailingText\" or \"Edited\".");
    cls.def_property_readonly(
        "layout",
        [](const Reading& r) -> py::object {
            // Only the Columns kind exposes its layout. ColumnsTrailingText gives None too,
            // although that reading also went by a layout's columns.
            return r.kind == Reading::Kind::Columns ? clock_layout_to_py(r.layout) : none();
        },
        "The layout whose columns a Columns reading used; None for every other kind.");
    cls.def("__repr__", [](const Reading& r) { return utf8_str("ClockRecordReading(" + r.debug() + ")"); });
    value_equality(cls);
}

void add_surplus_value(py::module_& module) {
    auto cls = add_class<SurplusValue>(module, "ClockSurplusValue",
                                       "A value a record carries beyond its declared count: its zero-based place in "
                                       "the record's value sequence (1 sigma, 2 rate, 3 rate sigma, 4 acceleration, "
                                       "5 acceleration sigma) and the value exactly as read.",
                                       py::is_final());
    no_constructor(cls);
    cls.def_property_readonly("position", [](const SurplusValue& s) { return s.position; },
                              "Zero-based place in the record's value sequence.");
    cls.def_property_readonly("value", [](const SurplusValue& s) { return s.value; }, "The value as read.");
    cls.def("__repr__", [](const SurplusValue& s) {
        // Both parts are formatted numbers, so the std::string is left to pybind11's own
        // conversion to str.
        return "ClockSurplusValue(position=" + std::to_string(s.position) + ", value=" + debug_float(s.value) + ")";
    });
    value_equality(cls);
}

// ------------------------------------------------------------ ClockRecord

using Record = core::ClockRecord;

// Copies the values from index from onwards into a new list, so changing the list in Python leaves
// the record alone. With three values and from = 1 the last two are returned; a from at or past
// the end gives an empty list.
py::list float_list(const std::vector<double>& values, std::size_t from = 0) {
    py::list out;
    for (std::size_t k = from; k < values.size(); ++k) out.append(py::float_(values[k]));
    return out;
}

// The parameters are plain py::object so that pybind11 accepts whatever is passed and the argument
// helpers do the conversion, each told the name of its parameter. They run in signature order, so
// the first bad argument is the one reported. Rules about the contents are left to Record::create.
Record new_record(py::object record_type, py::object name, py::object epoch, py::object values) {
    const ClockRecordType type = clock_record_type_arg(record_type, "record_type");
    const std::string text = arg_str(name, "name");
    const core::ClockEpoch fields = clock_epoch_arg(epoch, "epoch");
    std::vector<double> numbers = arg_f64_list(values, "values", 6);  // at most six values a record
    auto record = Record::create(type, text, fields, std::move(numbers));
    // A refusal comes back as a value, not as an exception, and is raised here as
    // RinexClockEditError. The error can be moved out because record is not used again on this
    // path.
    if (!record) throw clock_error(&rinex_clock_edit_error_type, std::move(record.error()));
    return std::move(*record);
}

// Every property is read-only and returns a converted or copied value, so nothing obtained from a
// ClockRecord in Python gives a way to change the C++ record behind it.
void add_record(py::module_& module) {
    auto cls = add_class<Record>(
        module, "ClockRecord",
        "One RINEX clock data record (AR, AS, CR, DR or MS) with its typed reading: name, civil epoch, the "
        "declared values (bias first), values beyond the declared count, and how its lines were read. A record "
        "read from a file is a copy of the product's view; the constructor builds a record for "
        "RinexClock.insert_record.",
        py::is_final());
    // new_record serves as a factory: the Record it returns by value is moved into the new Python
    // object, and an exception from it leaves no object behind.
    cls.def(py::init(&new_record),
            "__init__(self, record_type, name, epoch, values)\n--\n\n"
            "A new record: a ClockRecordType, a name (for AS a satellite identifier, stored in its canonical form), "
            "a ClockEpoch and the values, bias first, then up to five further values in the format's order. "
            "Refused contents raise RinexClockEditError; an epoch finer than the microsecond field, or one that "
            "names no epoch in a product's time system, is refused when the record is inserted.",
            py::arg("record_type"), py::arg("name"), py::arg("epoch"), py::arg("values"));
    cls.def_property_readonly("record_type", [](const Record& r) { return clock_record_type_to_py(r.record_type); },
                              "The record type.");
    cls.def_property_readonly("name", [](const Record& r) { return utf8_str(r.name); },
                              "The name field as written, trimmed.");
    cls.def_property_readonly(
        "satellite",
        [](const Record& r) -> py::object { return r.satellite ? py::object(utf8_str(*r.satellite)) : none(); },
        "The canonical satellite identifier of an AS record (\"G05\"); None for other types.");
    // Computed by a call on each access and always present, unlike epoch below, which is optional.
    cls.def_property_readonly("civil_epoch", [](const Record& r) { return clock_epoch_to_py(r.civil_epoch()); },
                              "The civil epoch fields, the second the nearest double to the stated digits.");
    cls.def_property_readonly(
        "epoch", [](const Record& r) -> py::object { return r.epoch ? clock_instant_to_py(*r.epoch) : none(); },
        "The epoch as an instant in the product's time scale; None when the product's time system has no time "
        "scale and for a record made by the constructor.");
    // Taken from the size of values, so it always equals len(values) and leaves out the surplus
    // values, which are stored separately.
    cls.def_property_readonly("declared_count", [](const Record& r) { return r.values.size(); },
                              "The number of declared values.");
    cls.def_property_readonly("values", [](const Record& r) { return float_list(r.values); },
                              "The declared values, bias first.");
    // front() on an empty vector is undefined, so a record without values reports 0.0. A caller
    // who must tell that from a true zero bias can look at declared_count.
    cls.def_property_readonly("bias_s", [](const Record& r) { return r.values.empty() ? 0.0 : r.values.front(); },
                              "The first value: the clock bias in seconds.");
    // Together with bias_s this splits values after index 0. A record with one value, or with
    // none, gives an empty list.
    cls.def_property_readonly("additional_values", [](const Record& r) { return float_list(r.values, 1); },
                              "The values after the bias.");
    cls.def_property_readonly(
        "surplus_values",
        [](const Record& r) {
            py::list out;
            // The temporary is moved into a new Python object that owns its data, so the list
            // stays valid after the record is gone.
            for (const auto& [position, value] : r.surplus_values) out.append(py::cast(SurplusValue{position, value}));
            return out;
        },
        "Values present on the lines beyond the declared count, in the order stored.");
    // An absent line becomes None and not 0, so it cannot be mistaken for a number.
    cls.def_property_readonly(
        "line", [](const Record& r) -> py::object { return r.line ? py::object(py::int_(*r.line)) : none(); },
        "One-based number of the record's first line in the source; None for a built or edited record.");
    cls.def_property_readonly("line_count", [](const Record& r) { return r.line_count; },
                              "Source lines the record spans, blank lines before its continuation line included; "
                              "0 for a constructed record.");
    // The lambda returns by value, so Python receives its own copy and not a reference into the
    // record.
    cls.def_property_readonly("reading", [](const Record& r) { return r.reading; }, "How the first line was read.");
    cls.def_property_readonly(
        "continuation_reading",
        [](const Record& r) -> py::object {
            // Casting the dereferenced optional copies it under pybind11's default policy for
            // lvalues, so the result does not depend on the record's lifetime.
            return r.continuation_reading ? py::cast(*r.continuation_reading) : none();
        },
        "How the continuation line was read; None when the record has none.");
    cls.def(
        "clock_point",
        [](const Record& r) -> py::object {
            const auto point = r.clock_point();
            // The cast needs the C++ type of the point to be registered with pybind11 by the time
            // of the call; an unregistered type raises an error here, not at import.
            return point ? py::cast(*point) : none();
        },
        "clock_point($self)\n--\n\n"
        "The satellite clock sample of an AS record with a resolved epoch, as a ClockPoint; None for other record "
        "types and for a record without an epoch instant.");
    // Shows how many declared values there are, not the values themselves: a record with a bias
    // and a sigma ends in values=2.
    cls.def("__repr__", [](const Record& r) {
        return utf8_str("ClockRecord(record_type=" + std::string(core::record_type_code(r.record_type)) +
                        ", name=" + debug_text(r.name) + ", line=" +
                        debug_optional(r.line, [](std::size_t v) { return std::to_string(v); }) +
                        ", values=" + std::to_string(r.values.size()) + ")");
    });
    value_equality(cls);
}

// ------------------------------------------------------ ClockHeaderField

using Field = header::ClockHeaderField;

// Indexed by Field::kind() without a bounds check, so the order matters: index 0 is VersionType, 2
// is Comment and 19 is EndOfHeader. The visitor in field_details lists the alternatives in the
// same order; a new alternative needs an entry in both.
constexpr std::string_view kFieldKinds[] = {
    "VersionType",    "ProgramRunByDate", "Comment",        "ObservationTypes",     "TimeSystem",
    "LeapSeconds",    "LeapSecondsGnss",  "DcbsApplied",    "PcvsApplied",          "TypesOfData",
    "StationNameNum", "StationClockRef",  "AnalysisCenter", "ClockRefCount",        "AnalysisClockRef",
    "SolutionStationCount", "SolutionStation", "SolutionSatelliteCount", "PrnList", "EndOfHeader"};

// Builds a new list on each call, so edits made in Python do not reach the field.
py::list str_list(const std::vector<std::string>& texts) {
    py::list out;
    for (const auto& text : texts) out.append(utf8_str(text));
    return out;
}

// Keeps an absent epoch as None, so the dictionary key is still present.
py::object optional_epoch(const std::optional<core::ClockEpoch>& epoch) {
    return epoch ? clock_epoch_to_py(*epoch) : none();
}

// Builds a new dictionary whose keys depend on the kind alone. Optional members that are absent
// are stored as None and not left out, so a caller who knows the kind can index any of its keys
// without testing for it first.
py::dict field_details(const Field& field) {
    py::dict d;
    // Each lambda names its alternative exactly and writes into d by reference. LeapSeconds and
    // LeapSecondsGnss yield the same single key, so only the kind property tells them apart; the
    // same holds for DcbsApplied and PcvsApplied.
    std::visit(Overloaded{
                   [&](const Field::VersionType& f) {
                       d["version"] = py::float_(f.version);
                       d["file_type"] = utf8_str(f.file_type);
                       d["satellite_system"] = utf8_str(f.satellite_system);
                   },
                   [&](const Field::ProgramRunByDate& f) {
                       d["program"] = utf8_str(f.program);
                       d["run_by"] = utf8_str(f.run_by);
                       d["date"] = utf8_str(f.date);
                   },
                   [&](const Field::Comment& f) { d["text"] = utf8_str(f.text); },
                   [&](const Field::ObservationTypes& f) {
                       // The system is a single character, widened to a one-character string
                       // because Python has no character type.
                       d["system"] = f.system ? py::object(utf8_str(std::string(1, *f.system))) : none();
                       // None means that no count is held, which differs from a count of 0.
                       d["count"] = f.count ? py::object(py::int_(*f.count)) : none();
                       d["descriptors"] = str_list(f.descriptors);
                   },
                   [&](const Field::TimeSystem& f) { d["label"] = utf8_str(f.label); },
                   [&](const Field::LeapSeconds& f) { d["seconds"] = py::int_(f.seconds); },
                   [&](const Field::LeapSecondsGnss& f) { d["seconds"] = py::int_(f.seconds); },
                   [&](const Field::DcbsApplied& f) {
                       d["system"] = utf8_str(f.system);
                       d["program"] = utf8_str(f.program);
                       d["source"] = utf8_str(f.source);
                   },
                   [&](const Field::PcvsApplied& f) {
                       d["system"] = utf8_str(f.system);
                       d["program"] = utf8_str(f.program);
                       d["source"] = utf8_str(f.source);
                   },
                   [&](const Field::TypesOfData& f) {
                       // The stored count is passed on as it is, not computed from the list, so
                       // nothing here makes it agree with len(types).
                       d["count"] = py::int_(f.count);
                       d["types"] = str_list(f.types);
                   },
                   [&](const Field::StationNameNum& f) {
                       d["name"] = utf8_str(f.name);
                       d["identifier"] = utf8_str(f.identifier);
                   },
                   [&](const Field::StationClockRef& f) { d["text"] = utf8_str(f.text); },
                   [&](const Field::AnalysisCenter& f) {
                       d["designator"] = utf8_str(f.designator);
                       d["name"] = utf8_str(f.name);
                   },
                   [&](const Field::ClockRefCount& f) {
                       d["count"] = py::int_(f.count);
                       // Start and stop are tested separately, so either one may be None while the
                       // other is set.
                       d["start"] = optional_epoch(f.start);
                       d["stop"] = optional_epoch(f.stop);
                   },
                   [&](const Field::AnalysisClockRef& f) {
                       d["name"] = utf8_str(f.name);
                       d["identifier"] = utf8_str(f.identifier);
                       // A missing constraint stays None, distinct from a constraint of 0.0.
                       d["constraint_s"] = f.constraint_s ? py::object(py::float_(*f.constraint_s)) : none();
                   },
                   [&](const Field::SolutionStationCount& f) {
                       d["count"] = py::int_(f.count);
                       d["frame"] = utf8_str(f.frame);
                   },
                   [&](const Field::SolutionStation& f) {
                       d["name"] = utf8_str(f.name);
                       d["identifier"] = utf8_str(f.identifier);
                       py::list xyz;
                       // The coordinates stay whole millimetres as Python integers, so nothing is
                       // rounded: 1234567 is returned as such and not as 1234.567 metres.
                       for (const std::int64_t v : f.xyz_mm) xyz.append(py::int_(v));
                       d["xyz_mm"] = xyz;
                   },
                   [&](const Field::SolutionSatelliteCount& f) { d["count"] = py::int_(f.count); },
                   [&](const Field::PrnList& f) { d["prns"] = str_list(f.prns); },
                   [&](const Field::EndOfHeader&) {},
               },
               field.value);
    return d;
}

// The kind and the dictionary belong together: details() does not repeat the kind, so a caller
// reads kind first to know which keys to expect.
void add_header_field(py::module_& module) {
    auto cls = add_class<Field>(module, "ClockHeaderField",
                                "The typed reading of one RINEX clock header line's fields: a kind, one per "
                                "header label, and a dictionary of that kind's fields.",
                                py::is_final());
    no_constructor(cls);
    cls.def_property_readonly("kind", [](const Field& f) { return utf8_str(kFieldKinds[f.kind()]); },
                              "Field kind, the core variant name.");
    // A free function taking the field as its first parameter becomes a method. It is a method and
    // not a property, as the dictionary is rebuilt on each call.
    cls.def("details", &field_details, "details($self)\n--\n\nDictionary containing every field of this reading.");
    cls.def("__repr__", [](const Field& f) {
        return utf8_str("ClockHeaderField(kind=\"" + std::string(kFieldKinds[f.kind()]) + "\")");
    });
    value_equality(cls);
}

// ------------------------------------------------------ ClockHeaderRecord

using HeaderRecord = header::ClockHeaderRecord;

// Exposes the raw text alongside the typed reading, so a line whose fields did not read still
// gives its text, label and payload.
void add_header_record(py::module_& module) {
    auto cls = add_class<HeaderRecord>(module, "ClockHeaderRecord",
                                       "One RINEX clock header line: its exact text, its label and where the label "
                                       "starts, how its fields were read, and its typed reading.",
                                       py::is_final());
    no_constructor(cls);
    cls.def_property_readonly(
        "line", [](const HeaderRecord& r) -> py::object { return r.line ? py::object(py::int_(*r.line)) : none(); },
        "One-based line number in the source; None for a line an edit wrote.");
    cls.def_property_readonly("text", [](const HeaderRecord& r) { return utf8_str(r.text); },
                              "The complete line without its terminator.");
    cls.def_property_readonly("label", [](const HeaderRecord& r) { return utf8_str(r.label); },
                              "The header label, or for an unknown label the text in the label columns.");
    cls.def_property_readonly("label_column", [](const HeaderRecord& r) { return r.label_column; },
                              "Zero-based column where the label starts.");
    cls.def_property_readonly("payload", [](const HeaderRecord& r) { return utf8_str(r.payload()); },
                              "The text before the label column.");
    // Copies the typed reading into a new ClockHeaderField, so it can outlive the header record.
    // None here is a normal outcome and raises nothing.
    cls.def_property_readonly(
        "field", [](const HeaderRecord& r) -> py::object { return r.field ? py::cast(*r.field) : none(); },
        "The typed reading, or None when the fields did not read.");
    // A plain string here, whereas the reading property of ClockRecord returns a
    // ClockRecordReading object.
    cls.def_property_readonly("reading", [](const HeaderRecord& r) { return utf8_str(header::header_reading_name(r.reading)); },
                              "\"Columns\", \"OtherVersionColumns\", \"Whitespace\", \"Uninterpreted\" or "
                              "\"UnknownLabel\".");
    cls.def("__repr__", [](const HeaderRecord& r) {
        return utf8_str("ClockHeaderRecord(line=" +
                        debug_optional(r.line, [](std::size_t v) { return std::to_string(v); }) +
                        ", label=" + debug_text(r.label) + ")");
    });
    value_equality(cls);
}

}  // namespace

// Passes the enumerator's number to the Python type, so AS travels as 1. This works only while the
// enumerators and kRecordTypeMembers agree.
py::object clock_record_type_to_py(ClockRecordType type) {
    return enum_new_instance(record_type_type(), static_cast<std::int64_t>(type));
}

// The conversion is wrapped in a lambda so that it runs inside arg_convert, which is given the
// parameter name. Capturing by reference is enough, as obj is needed only during the call.
ClockRecordType clock_record_type_arg(py::handle obj, const char* name) {
    return arg_convert(name, [&] { return static_cast<ClockRecordType>(enum_value_from_py(record_type_type(), obj)); });
}

// Adds the very type object that the two converters above use, so members reached through the
// module belong to the type the argument conversion expects.
void register_record_type(py::module_& module) { add_object(module, "ClockRecordType", record_type_type()); }
// Both classes are needed together: the field property of a header record casts to
// ClockHeaderField, and pybind11 cannot cast to a class that has not been registered.
void register_header_classes(py::module_& module) {
    add_header_field(module);
    add_header_record(module);
}
// ClockRecord getters cast to the reading and surplus classes, so all three have to be registered
// before a record is used from Python.
void register_record_classes(py::module_& module) {
    add_reading(module);
    add_surplus_value(module);
    add_record(module);
}

}  // namespace veldrian::bind::rinex_clock
