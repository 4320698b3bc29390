// The space-weather module: loading a table, its queries and writers, the
// query results and the typed detail of every refusal.
#include "astro/space_weather/space_weather.hpp"

#include <Python.h>

#include <bit>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "astro/space_weather/formats.hpp"
#include "error_conversion.hpp"
#include "exceptions.hpp"
#include "format/format_diagnostics.hpp"
#include "kit/args.hpp"
#include "kit/enum_class.hpp"
#include "kit/files.hpp"
#include "kit/module.hpp"
#include "kit/repr.hpp"
#include "kit/source_bytes.hpp"
#include "kit/source_text.hpp"
#include "kit/value_class.hpp"
#include "registry.hpp"

namespace veldrian::bind {

namespace {

namespace sw = veldrian_core::astro::space_weather;
using sw::ObservationClass;
using sw::SpaceWeatherErrorKind;

// ------------------------------------------------------------ enumeration

constexpr EnumMember kClassMembers[] = {
    {"OBSERVED", 0}, {"INTERPOLATED", 1}, {"NOT_OBSERVED", 2}, {"DAILY_PREDICTED", 3}, {"MONTHLY_PREDICTED", 4},
};

// The range check comes before the cast because the enum has values 0 to 4 only; anything else
// answers "observed" without reaching the core. So 2 gives the core's label for `NOT_OBSERVED`,
// while 7 gives "observed". A class added to `kClassMembers` needs the bound 4 raised too, or it
// would be labelled "observed".
std::string_view class_label(std::int64_t value) {
    if (value < 0 || value > 4) return "observed";
    return sw::observation_class_label(static_cast<ObservationClass>(value));
}

// The setter slot is null, so `label` is read-only in Python. The all-null entry ends the table:
// CPython walks it until it meets a null name, so it must stay last.
PyGetSetDef kClassGetSet[] = {
    {"label", &enum_label_getter<&class_label>, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// The cell is a function-local static, so the module registration and each `class_member` call go
// through the same one and the members handed out belong to the registered class.
py::object observation_class_type() {
    static EnumClassCell cell;
    return cell.get({.name = "ObservationClass", .doc = nullptr, .members = kClassMembers, .getset = kClassGetSet});
}

// The core enumerator is passed on by its number, so the numbers in `kClassMembers` must stay
// equal to the core enum's values; a reordering there would give Python the wrong member without
// any error.
py::object class_member(ObservationClass value) {
    return enum_new_instance(observation_class_type(), static_cast<std::int64_t>(value));
}

// The text form of a class, behind the `class_` properties; `class_member` gives the same value as
// an enum member for `class_kind`.
py::str class_text(ObservationClass value) { return utf8_str(sw::observation_class_label(value)); }

// ----------------------------------------------------------------- errors

PendingError to_space_weather_err(const sw::SpaceWeatherError& error) {
    // The exception starts with the core's message alone. The steps below turn it into a real
    // instance, since `detail` can be set only on an existing object.
    PendingError pending(&space_weather_error_type, error.message());
    try {
        py::object instance = pending.instance();
        // The cast copies the core error into a `SpaceWeatherErrorDetail`, so that class must be
        // registered before the first refusal is converted; otherwise the cast itself fails and
        // its error is reported instead.
        py::object detail = py::cast(error);
        // A nonzero result means that Python already holds an error. Throwing `error_already_set`
        // takes it over, so the handler below can pass it on.
        if (PyObject_SetAttrString(instance.ptr(), "detail", detail.ptr()) != 0) throw py::error_already_set();
        return PendingError::from_instance(std::move(instance));
    } catch (py::error_already_set& e) {
        // If the detail cannot be built or attached, that Python error is returned in place of the
        // refusal, so a caller never gets a half-filled exception from here.
        return PendingError::from_python_error(e);
    }
}

template <class T>
T value_or_raise(std::expected<T, sw::SpaceWeatherError> result) {
    // The one way from a core result to Python for parsing, queries and writers: a refusal is
    // thrown with its detail, and a success is moved out of the by-value parameter, so a large
    // table is not copied.
    if (!result) throw to_space_weather_err(result.error());
    return std::move(*result);
}

// The keys depend on the kind, so Python code should look at `kind` before reading them. The
// switch has no default and a new kind would give an empty dictionary until it gets a case here.
py::dict error_details(const sw::SpaceWeatherError& e) {
    py::dict d;
    switch (e.kind) {
        case SpaceWeatherErrorKind::UnrecognizedFormat:
            if (e.line != 0) d["line"] = py::int_(e.line);
            break;
        case SpaceWeatherErrorKind::NotText: break;
        case SpaceWeatherErrorKind::Malformed:
            d["line"] = py::int_(e.line);
            d["reason"] = utf8_str(e.reason);
            break;
        case SpaceWeatherErrorKind::BeforeCoverage:
            d["requested_j2000_s"] = py::float_(e.requested_j2000_s);
            // `bound_j2000_s` serves two kinds: here it is the start of the coverage and goes out
            // as `first_j2000_s`, and under `AfterCoverage` it is the end and goes out as
            // `end_j2000_s`.
            d["first_j2000_s"] = py::float_(e.bound_j2000_s);
            break;
        case SpaceWeatherErrorKind::AfterCoverage:
            d["requested_j2000_s"] = py::float_(e.requested_j2000_s);
            d["end_j2000_s"] = py::float_(e.bound_j2000_s);
            break;
        case SpaceWeatherErrorKind::MissingData:
            d["year"] = py::int_(e.year);
            d["month"] = py::int_(e.month);
            d["day"] = py::int_(e.day);
            d["field"] = utf8_str(e.field);
            break;
        case SpaceWeatherErrorKind::RejectedByPolicy:
            // The class goes out as its plain number, not as an `ObservationClass` member; a
            // `MONTHLY_PREDICTED` row, for example, gives 4.
            d["class"] = py::int_(static_cast<int>(e.observation_class));
            d["year"] = py::int_(e.year);
            d["month"] = py::int_(e.month);
            d["day"] = py::int_(e.day);
            break;
        case SpaceWeatherErrorKind::InvalidEpoch: d["epoch_j2000_s_bits"] = py::int_(e.epoch_j2000_s_bits); break;
        case SpaceWeatherErrorKind::Unwritable:
            d["line"] = py::int_(e.line);
            d["field"] = utf8_str(e.field);
            d["reason"] = utf8_str(e.reason);
            break;
    }
    return d;
}

void add_error_detail(py::module_& module) {
    using E = sw::SpaceWeatherError;
    auto cls = add_class<E>(module, "SpaceWeatherErrorDetail",
                            "The exact core variant and fields behind a space-weather refusal.", py::is_final());
    // Python code cannot create a detail; instances come from the cast in `to_space_weather_err`.
    no_constructor(cls);
    cls.def_property_readonly("kind", [](const E& e) { return utf8_str(e.kind_name()); });
    cls.def_property_readonly("message", [](const E& e) { return utf8_str(e.message()); });
    cls.def("details", &error_details, "details($self)\n--\n\n");
    cls.def("__repr__", [](const E& e) { return utf8_str(Repr("SpaceWeatherErrorDetail").field("kind", debug_text(e.kind_name())).str()); });
}

// -------------------------------------------------------------- results

py::object optional_float(const std::optional<double>& value) {
    // An absent value becomes None, so it cannot be mistaken for epoch 0.0, which is a valid time.
    if (!value) return py::none();
    return py::float_(*value);
}

// Registers the read-only classes that the table's queries return. Each sits in its own block so
// that the short alias and `cls` can be reused.
void add_result_classes(py::module_& module) {
    {
        using C = sw::SpaceWeatherCoverage;
        auto cls = add_class<C>(module, "SpaceWeatherCoverage", nullptr, py::is_final());
        no_constructor(cls);
        cls.def_property_readonly("first_j2000_s", [](const C& c) { return c.first_j2000_s; });
        // None when the table has no such row to report, so callers must test it before doing
        // arithmetic; `first_j2000_s` and `end_j2000_s` are plain floats.
        cls.def_property_readonly("last_observed_j2000_s", [](const C& c) { return optional_float(c.last_observed_j2000_s); });
        cls.def_property_readonly("last_daily_predicted_j2000_s",
                                  [](const C& c) { return optional_float(c.last_daily_predicted_j2000_s); });
        cls.def_property_readonly("end_j2000_s", [](const C& c) { return c.end_j2000_s; });
        cls.def("__repr__", [](const C& c) {
            return Repr("SpaceWeatherCoverage")
                .field("first_j2000_s", plain(c.first_j2000_s))
                .field("end_j2000_s", plain(c.end_j2000_s))
                .str();
        });
    }
    {
        using S = sw::SpaceWeatherSample;
        auto cls = add_class<S>(module, "SpaceWeatherSample", nullptr, py::is_final());
        no_constructor(cls);
        // Converted on each read into a new object of the forces module's class, so two reads do
        // not give the same Python object.
        cls.def_property_readonly("space_weather", [](const S& s) { return space_weather_to_py(s.space_weather); });
        // The trailing underscore is needed because `class` is a reserved word in Python and could
        // not be read as an attribute.
        cls.def_property_readonly("class_", [](const S& s) { return class_text(s.observation_class); });
        cls.def_property_readonly("class_kind", [](const S& s) { return class_member(s.observation_class); });
        cls.def_property_readonly("ap_defaulted", [](const S& s) { return s.ap_defaulted; });
        cls.def("__repr__", [](const S& s) {
            return Repr("SpaceWeatherSample")
                .field("class_", debug_text(sw::observation_class_label(s.observation_class)))
                .field("ap_defaulted", plain(s.ap_defaulted))
                .str();
        });
    }
    {
        using A = sw::ApHistorySample;
        auto cls = add_class<A>(module, "ApHistorySample",
                                "The NRLMSISE-00 Ap history at an epoch, with the least-trusted row class\n"
                                "consulted and the substitutions the policy allowed.",
                                py::is_final());
        no_constructor(cls);
        cls.def_property_readonly(
            "ap",
            [](const A& a) {
                // A new list is built on each read, so changing it in Python leaves the sample as
                // it was.
                py::list out;
                for (double v : a.ap) out.append(py::float_(v));
                return out;
            },
            "The seven-element NRLMSISE-00 Ap history array.");
        cls.def_property_readonly(
            "class_", [](const A& a) { return class_text(a.observation_class); },
            "Least-trusted class label among the rows consulted.");
        cls.def_property_readonly(
            "class_kind", [](const A& a) { return class_member(a.observation_class); },
            "Least-trusted class among the rows consulted.");
        cls.def_property_readonly(
            "ap_defaulted", [](const A& a) { return a.ap_defaulted; },
            "True when a row with a blank `AP_AVG` contributed the quiet default\nAp.");
        cls.def_property_readonly(
            "bins_from_daily_ap", [](const A& a) { return static_cast<int>(a.bins_from_daily_ap); },
            "Number of three-hour slots whose blank `ap` bin was filled with the\nrow's daily Ap.");
        cls.def("__repr__", [](const A& a) {
            return Repr("ApHistorySample")
                .field("class_", debug_text(sw::observation_class_label(a.observation_class)))
                .field("ap_defaulted", plain(a.ap_defaulted))
                .field("bins_from_daily_ap", plain(static_cast<int>(a.bins_from_daily_ap)))
                .str();
        });
    }
}

// ------------------------------------------------------------------ table

using Table = PySpaceWeatherTable;

// The five parameters share one type, so a swapped pair would compile and silently set the wrong
// switches. Callers must keep the order interpolated, daily, monthly, geomagnetic, not observed,
// which is also the order in `def_with_policy`. The conversions run in that order, so of several
// bad arguments the first is the one reported.
sw::SpaceWeatherPolicy policy_from_args(py::handle interpolated, py::handle daily, py::handle monthly,
                                        py::handle geomagnetic, py::handle not_observed) {
    sw::SpaceWeatherPolicy policy;
    policy.allow_interpolated = arg_bool(interpolated, "allow_interpolated");
    policy.allow_daily_predicted = arg_bool(daily, "allow_daily_predicted");
    policy.allow_monthly_predicted = arg_bool(monthly, "allow_monthly_predicted");
    policy.require_geomagnetic = arg_bool(geomagnetic, "require_geomagnetic");
    policy.allow_not_observed = arg_bool(not_observed, "allow_not_observed");
    return policy;
}

// Methods whose policy comes as the five keyword-only booleans.
template <class Cls, class Fn, class... Leading>
void def_with_policy(Cls& cls, const char* name, Fn&& fn, const char* doc, Leading... leading) {
    // `kw_only` stands after the leading arguments, so these may be positional while the five
    // switches must be named. The function must take self, one parameter for each leading argument
    // and then five handles: `sample_at_with_policy` has one leading argument and so six handles,
    // `with_drag_policy` has none and so five. The defaults are repeated by hand in each signature
    // text and must be changed together with it.
    cls.def(name, std::forward<Fn>(fn), doc, leading..., py::kw_only(), py::arg("allow_interpolated") = true,
            py::arg("allow_daily_predicted") = true, py::arg("allow_monthly_predicted") = true,
            py::arg("require_geomagnetic") = true, py::arg("allow_not_observed") = false);
}

// The step from a core table to the Python object, with the default drag policy until
// `with_drag_policy` makes a copy with another.
py::object wrap_table(sw::SpaceWeatherTable table) {
    Table out;
    // The diagnostics must be taken before the next line moves the table away; after the move they
    // could no longer be relied on.
    out.diagnostics = table.diagnostics();
    // Held through a shared pointer to const, so copies made by `with_drag_policy` use the same
    // parsed data and none of them can alter it.
    out.table = std::make_shared<const sw::SpaceWeatherTable>(std::move(table));
    out.drag_policy = sw::SpaceWeatherPolicy::default_policy();
    return py::cast(std::move(out));
}

py::object parse_bytes(std::string_view bytes) { return wrap_table(value_or_raise(sw::parse(bytes))); }

// Bytes and bytearrays are read in place under the interpreter lock, so a
// bytearray cannot change while it is parsed.
py::object load_space_weather(py::handle source) {
    return read_source_bytes(source, "load_space_weather", ByteArrayRead::InPlace,
                             [](std::span<const std::uint8_t> bytes) {
                                 // The view does not own the bytes, so parsing is done wholly
                                 // inside the callback, while the source is still held.
                                 return parse_bytes({reinterpret_cast<const char*>(bytes.data()), bytes.size()});
                             });
}

// The keys are spelled like the keyword arguments, so the dictionary can be passed back as
// `with_drag_policy(**table.drag_policy)` to give another table the same policy.
py::dict policy_dict(const sw::SpaceWeatherPolicy& p) {
    py::dict d;
    d["allow_daily_predicted"] = py::bool_(p.allow_daily_predicted);
    d["allow_interpolated"] = py::bool_(p.allow_interpolated);
    d["allow_monthly_predicted"] = py::bool_(p.allow_monthly_predicted);
    d["allow_not_observed"] = py::bool_(p.allow_not_observed);
    d["require_geomagnetic"] = py::bool_(p.require_geomagnetic);
    return d;
}

// The queries go straight to the core table and do not look at `drag_policy`: a caller who wants a
// certain policy passes it to the `_with_policy` methods, whatever `with_drag_policy` has set.
void add_table_class(py::module_& module) {
    auto cls = add_class<Table>(
        module, "SpaceWeatherTable",
        "A parsed CelesTrak space-weather table.\n\n"
        "Drag reads the table under `drag_policy`, the core default policy unless\n"
        "`with_drag_policy` set another: every Ap it uses comes from the file, and a\n"
        "day without an observation is refused.",
        py::is_final());
    no_constructor(cls);
    cls.def(
        "space_weather_at",
        [](const Table& t, py::handle epoch) {
            // The epoch is converted first, so an argument of the wrong kind is reported as such
            // and the table is not asked at all.
            const double e = arg_f64(epoch, "epoch_j2000_s");
            return space_weather_to_py(value_or_raise(t.table->space_weather_at(e)));
        },
        "space_weather_at($self, epoch_j2000_s)\n--\n\n", py::arg("epoch_j2000_s"));
    cls.def(
        "sample_at",
        [](const Table& t, py::handle epoch) {
            const double e = arg_f64(epoch, "epoch_j2000_s");
            return value_or_raise(t.table->sample_at(e));
        },
        "sample_at($self, epoch_j2000_s)\n--\n\n", py::arg("epoch_j2000_s"));
    def_with_policy(
        cls, "sample_at_with_policy",
        [](const Table& t, py::handle epoch, py::handle a, py::handle b, py::handle c, py::handle d, py::handle e) {
            const double at = arg_f64(epoch, "epoch_j2000_s");
            // The epoch has already been converted here, so a bad epoch is reported ahead of a bad
            // switch.
            return value_or_raise(t.table->sample_at_with_policy(policy_from_args(a, b, c, d, e), at));
        },
        "sample_at_with_policy($self, epoch_j2000_s, *, allow_interpolated=True, allow_daily_predicted=True, "
        "allow_monthly_predicted=True, require_geomagnetic=True, allow_not_observed=False)\n--\n\n",
        py::arg("epoch_j2000_s"));
    def_with_policy(
        cls, "ap_history_at_with_policy",
        [](const Table& t, py::handle epoch, py::handle a, py::handle b, py::handle c, py::handle d, py::handle e) {
            const double at = arg_f64(epoch, "epoch_j2000_s");
            return value_or_raise(t.table->ap_history_at_with_policy(policy_from_args(a, b, c, d, e), at));
        },
        "ap_history_at_with_policy($self, epoch_j2000_s, *, allow_interpolated=True, allow_daily_predicted=True, "
        "allow_monthly_predicted=True, require_geomagnetic=True, allow_not_observed=False)\n--\n\n"
        "The NRLMSISE-00 Ap history at an epoch under an explicit policy, with\n"
        "the least-trusted row class consulted and every substitution the\n"
        "policy allowed.",
        py::arg("epoch_j2000_s"));
    def_with_policy(
        cls, "with_drag_policy",
        [](const Table& t, py::handle a, py::handle b, py::handle c, py::handle d, py::handle e) {
            // The initializers follow the field order of `PySpaceWeatherTable`. The diagnostics
            // are copied, the table pointer is shared and just the policy is new; the original
            // keeps its own.
            Table copy{t.diagnostics, t.table, policy_from_args(a, b, c, d, e)};
            return copy;
        },
        "with_drag_policy($self, *, allow_interpolated=True, allow_daily_predicted=True, "
        "allow_monthly_predicted=True, require_geomagnetic=True, allow_not_observed=False)\n--\n\n"
        "A copy of this table that drag reads under the given policy. The\n"
        "`lenient` core policy is `allow_not_observed=True,\n"
        "require_geomagnetic=False` with every row class allowed; each\n"
        "substitution it makes is then taken without a report.");
    cls.def_property_readonly(
        "diagnostics", [](const Table& t) { return format_diagnostics_to_py(t.diagnostics); },
        "Non-fatal diagnostics collected while reading the space-weather table.");
    cls.def_property_readonly(
        "drag_policy", [](const Table& t) { return policy_dict(t.drag_policy); },
        "The policy drag reads this table under, as a dict of the policy's\nkeyword arguments.");
    cls.def(
        "ap_array_at",
        [](const Table& t, py::handle epoch) {
            const double e = arg_f64(epoch, "epoch_j2000_s");
            // No policy is passed here and the result is the bare array;
            // `ap_history_at_with_policy` also tells which substitutions were made.
            const auto ap = value_or_raise(t.table->ap_array_at(e));
            py::list out;
            for (double v : ap) out.append(py::float_(v));
            return out;
        },
        "ap_array_at($self, epoch_j2000_s)\n--\n\n", py::arg("epoch_j2000_s"));
    cls.def(
        "coverage", [](const Table& t) { return t.table->coverage(); }, "coverage($self)\n--\n\n");
    // Writing can be refused as well as reading, for example with the `Unwritable` kind, and the
    // refusal is raised with its detail like that of a query.
    cls.def(
        "to_csv_text", [](const Table& t) { return utf8_str(value_or_raise(sw::encode_csv(*t.table))); }, "to_csv_text($self)\n--\n\n");
    cls.def(
        "to_txt_text", [](const Table& t) { return utf8_str(value_or_raise(sw::encode_txt(*t.table))); }, "to_txt_text($self)\n--\n\n");
    cls.def("__repr__", [](const Table& t) {
        // Coverage is asked of the core table on each call; the repr shows its two outer bounds
        // and leaves out the optional ones.
        const sw::SpaceWeatherCoverage c = t.table->coverage();
        return Repr("SpaceWeatherTable")
            .field("first_j2000_s", plain(c.first_j2000_s))
            .field("end_j2000_s", plain(c.end_j2000_s))
            .str();
    });
}

}  // namespace

// Called once while the module is being set up; the classes must be in place before the first load
// or query converts a result.
void register_space_weather(py::module_& module) {
    py::object cls = space_weather_error_type();
    // A default on the class itself, so `detail` can be read on an instance raised without one and
    // gives None; `to_space_weather_err` hides it with an attribute on the instance.
    cls.attr("detail") = py::none();
    add_error_detail(module);
    add_object(module, "ObservationClass", observation_class_type());
    add_result_classes(module);
    add_table_class(module);
    add_function(module, "load_space_weather", &load_space_weather, "load_space_weather(source)\n--\n\n",
                 py::arg("source"));
}

}  // namespace veldrian::bind
