// The sample and writing classes of the `rinex_clock` binding module:
// `ClockPoint`, `ClockSeries` with its NumPy arrays, and the write policy,
// departure and result classes of the policy-aware writer.
#include <Python.h>
#include <pybind11/pybind11.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "astro/time/time_scale.hpp"
#include "time/clock_instant.hpp"
#include "exceptions.hpp"
#include "kit/args.hpp"
#include "kit/container.hpp"
#include "kit/enum_class.hpp"
#include "kit/module.hpp"
#include "kit/numpy.hpp"
#include "kit/repr.hpp"
#include "kit/value_class.hpp"
#include "rinex_clock/point.hpp"
#include "rinex_clock/policy.hpp"
#include "rinex_clock/classes.hpp"

namespace veldrian::bind::rinex_clock {

namespace core = veldrian_core::rinex_clock;
namespace policy = veldrian_core::rinex_clock::policy;
using core::ClockPoint;

namespace {

// Returns None typed as py::object, so that it can stand opposite another py::object in a
// conditional expression.
py::object none() { return py::none(); }

// Builds the same text that the ClockInstant repr shows for its scale, so both name it alike: a
// scale with the short name GPST reads TimeScale.GPST.
std::string scale_member(veldrian_core::astro::time::TimeScale scale) {
    return "TimeScale." + std::string(veldrian_core::astro::time::time_scale_name(scale));
}

// ------------------------------------------------------------- ClockPoint

ClockPoint new_point(py::object epoch, py::object bias_s, py::object additional_values) {
    // Only the Python types are converted here; the limits on count and finiteness are left to
    // validate(). A list of six numbers thus builds a point that validate() then refuses.
    ClockPoint point;
    point.epoch = clock_instant_arg(epoch, "epoch");
    point.bias_s = arg_f64(bias_s, "bias_s");
    // None and an empty list lead to the same point: no additional values and a value_count of 1.
    if (!additional_values.is_none()) point.additional_values.assign(arg_f64_list(additional_values, "additional_values"));
    return point;
}

// The optional quantities are stored by position, so one can be absent only if those after it are
// absent too. With additional_values {1e-10, 2e-12}, k = 0 and k = 1 give floats, while k = 2 to 4
// lie past the end and give None. A declared 0.0 is still returned as 0.0.
py::object additional(const ClockPoint& p, std::size_t k) {
    return k < p.additional_values.size() ? py::object(py::float_(p.additional_values[k])) : none();
}

// Builds a new list on each call, so a Python caller that changes it does not change the point or
// series it came from.
py::list float_list(std::span<const double> values) {
    py::list out;
    for (const double v : values) out.append(py::float_(v));
    return out;
}

void add_point(py::module_& module) {
    auto cls = add_class<ClockPoint>(
        module, "ClockPoint",
        "One satellite clock sample: a scale-tagged epoch, the clock bias in seconds and the values its record "
        "declared after the bias, in the format's order (bias sigma, rate, rate sigma, acceleration, acceleration "
        "sigma). A declared zero, a signed zero included, is data. A point built here is not checked until "
        "validate() or a product builder checks it.",
        py::is_final());
    cls.def(py::init(&new_point),
            "__init__(self, epoch, bias_s, additional_values=None)\n--\n\n"
            "A sample at a ClockInstant with its bias in seconds and, optionally, the further declared values.",
            py::arg("epoch"), py::arg("bias_s"), py::arg("additional_values") = py::none());
    cls.def_property_readonly("epoch", [](const ClockPoint& p) { return clock_instant_to_py(p.epoch); },
                              "The sample epoch.");
    cls.def_property_readonly("bias_s", [](const ClockPoint& p) { return p.bias_s; }, "The clock bias in seconds.");
    cls.def_property_readonly("additional_values", [](const ClockPoint& p) { return float_list(p.additional_values); },
                              "The values after the bias.");
    // The added 1 is the bias, which is stored outside additional_values. A point with bias, sigma
    // and rate holds two additional values and reports 3.
    cls.def_property_readonly("value_count", [](const ClockPoint& p) { return 1 + p.additional_values.size(); },
                              "The bias plus its additional values: the RINEX count field.");
    // The indices 0 to 4 in this and the next four getters encode the format's order after the
    // bias. They must stay in step with the class docstring, as nothing else links a position to
    // its meaning.
    cls.def_property_readonly("bias_sigma_s", [](const ClockPoint& p) { return additional(p, 0); },
                              "Bias sigma in seconds, or None when not declared.");
    cls.def_property_readonly("rate", [](const ClockPoint& p) { return additional(p, 1); },
                              "Clock rate, or None when not declared.");
    cls.def_property_readonly("rate_sigma", [](const ClockPoint& p) { return additional(p, 2); },
                              "Clock rate sigma, or None when not declared.");
    cls.def_property_readonly("acceleration_per_s", [](const ClockPoint& p) { return additional(p, 3); },
                              "Clock acceleration per second, or None when not declared.");
    cls.def_property_readonly("acceleration_sigma_per_s", [](const ClockPoint& p) { return additional(p, 4); },
                              "Clock acceleration sigma per second, or None when not declared.");
    cls.def_property_readonly(
        "gps_seconds",
        [](const ClockPoint& p) -> py::object {
            // The optional is tested for presence, not for its number, so a projection of exactly
            // 0.0 seconds comes back as 0.0 and not as None.
            const auto seconds = p.gps_seconds();
            return seconds ? py::object(py::float_(*seconds)) : none();
        },
        "Seconds since 1980-01-06 00:00:00 for a split-Julian-date epoch in GPST or QZSST, counted exactly and "
        "rounded once; None for any other epoch.");
    cls.def(
        "validate",
        [](const ClockPoint& p) {
            // The result is declared in the if statement, so its error is still alive when
            // clock_error turns it into the exception. A valid point falls through and Python
            // receives None.
            if (auto valid = p.validate(); !valid) throw clock_error(&rinex_clock_edit_error_type, valid.error());
        },
        "validate($self)\n--\n\n"
        "Checks the point as a product builder does: finite epoch parts and a fraction of magnitude at most 1, a "
        "finite bias, at most five additional values, each finite. A refusal raises RinexClockEditError.");
    // Shows the number of values and the scale but neither the epoch nor the additional values, so
    // unequal points can print the same text.
    cls.def("__repr__", [](const ClockPoint& p) {
        return "ClockPoint(bias_s=" + plain(p.bias_s) + ", value_count=" +
               std::to_string(1 + p.additional_values.size()) + ", scale=" + scale_member(p.epoch.scale) + ")";
    });
    value_equality(cls);
}

// ------------------------------------------------------------ ClockSeries

struct SeriesValue {
    // The points are the source, and the three vectors after them are columns computed from them:
    // row i of gps_seconds, valid and bias describes points[i]. clock_series_to_py fills them
    // together and no binding below changes them, so the four lengths stay equal. Code that
    // altered the points would have to rebuild the columns.
    std::string satellite;
    std::vector<ClockPoint> points;
    std::vector<double> gps_seconds;
    std::vector<bool> valid;
    std::vector<double> bias;
};

void add_series(py::module_& module) {
    using S = SeriesValue;
    auto cls = add_class<S>(module, "ClockSeries",
                            "The complete clock series of one satellite in stored time order, with NumPy arrays of "
                            "its biases and GPS seconds. A sample without a GPS-seconds projection stays in the "
                            "series with its own time scale: NaN in gps_seconds and False in gps_seconds_valid.",
                            py::is_final());
    // A series reaches Python only through clock_series_to_py, which is what keeps the columns
    // consistent with the points.
    no_constructor(cls);
    cls.def_property_readonly("satellite", [](const S& s) { return utf8_str(s.satellite); },
                              "The RINEX satellite token, such as G05.");
    cls.def_property_readonly(
        "points",
        [](const S& s) {
            // Each access casts every point again. The cast of a const reference copies, so the
            // list holds independent ClockPoint objects, and in a loop it is cheaper to keep the
            // list than to read the property for each row.
            py::list out;
            for (const ClockPoint& p : s.points) out.append(py::cast(p));
            return out;
        },
        "Every sample, in time order.");
    cls.def_property_readonly(
        "epochs",
        [](const S& s) {
            py::list out;
            for (const ClockPoint& p : s.points) out.append(clock_instant_to_py(p.epoch));
            return out;
        },
        "The samples' epochs, row-aligned with points.");
    cls.def_property_readonly(
        "bias_s",
        [](const S& s) {
            // The array is one-dimensional with one element per sample, and an empty series gives
            // length 0. The values are copied into memory owned by the array, so writing to it
            // from Python leaves the series unchanged and it may outlive the series.
            NewF64Array out = new_f64_array({static_cast<std::ptrdiff_t>(s.bias.size())});
            std::copy(s.bias.begin(), s.bias.end(), out.data);
            return out.array;
        },
        "The biases in seconds, a new float64 array.");
    cls.def_property_readonly(
        "gps_seconds",
        [](const S& s) {
            // NaN marks a sample without a projection, and it spreads through sums and means, so
            // callers need gps_seconds_valid to pick the usable rows first.
            NewF64Array out = new_f64_array({static_cast<std::ptrdiff_t>(s.gps_seconds.size())});
            std::copy(s.gps_seconds.begin(), s.gps_seconds.end(), out.data);
            return out.array;
        },
        "Seconds since the GPS epoch, NaN where a sample has no projection; a new float64 array.");
    cls.def_property_readonly(
        "gps_seconds_valid",
        [](const S& s) {
            NewBoolArray out = new_bool_array({static_cast<std::ptrdiff_t>(s.valid.size())});
            // std::vector<bool> packs its elements as bits and offers no pointer to bool storage,
            // so the values have to be copied one by one through iterators; a block copy as for
            // the float columns would not work.
            std::copy(s.valid.begin(), s.valid.end(), out.data);
            return out.array;
        },
        "False exactly where gps_seconds is NaN because the sample has no projection; a new bool array.");
    cls.def_property_readonly(
        "additional_values",
        [](const S& s) {
            // The result is a list of lists and not a two-dimensional array because rows may
            // differ in length: samples with 0 and 2 additional values give [[], [a, b]].
            py::list out;
            for (const ClockPoint& p : s.points) out.append(float_list(p.additional_values));
            return out;
        },
        "Per sample, its values after the bias, row-aligned with points.");
    // Since Python falls back on __len__ for truth tests, a series without samples counts as
    // false.
    cls.def("__len__", [](const S& s) { return s.points.size(); }, "__len__($self)\n--\n\nThe number of samples.");
    cls.def("__repr__", [](const S& s) {
        return utf8_str("ClockSeries(satellite='" + s.satellite + "', samples=" + std::to_string(s.points.size()) + ")");
    });
}

// ---------------------------------------------------- ClockWriteLeniency

constexpr EnumMember kLeniencyMembers[] = {{"STRICT", 0}, {"ALLOW", 1}};

// The cell is a function-local static, so the registration, leniency_arg and leniency_to_py all
// use the same one. The numbers in kLeniencyMembers must equal the values of the C++ enumerators,
// because both conversions below cast by number and not by name.
py::object leniency_type() {
    static EnumClassCell cell;
    return cell.get({.name = "ClockWriteLeniency",
                     .doc = "Whether the clock writer may emit one kind of departure from what a product states "
                            "(ALLOW, and report it) or refuses to write it (STRICT).",
                     .members = kLeniencyMembers});
}

// Takes the argument name from the caller, since the same value arrives as
// nearest_microsecond_epochs in the constructor and as leniency in the with_ method.
policy::ClockWriteLeniency leniency_arg(py::handle obj, const char* name) {
    return arg_convert(name, [&] {
        return static_cast<policy::ClockWriteLeniency>(enum_value_from_py(leniency_type(), obj));
    });
}

// The reverse of leniency_arg: the enumerator's number selects the Python member, so 1 comes back
// as ALLOW.
py::object leniency_to_py(policy::ClockWriteLeniency leniency) {
    return enum_new_instance(leniency_type(), static_cast<std::int64_t>(leniency));
}

// ------------------------------------------------------ ClockWritePolicy

using Policy = policy::ClockWritePolicy;

// Takes raw args and kwargs, so the checks that Python would make for a declared signature are
// made by hand. A keyword left out keeps the default of a freshly built policy. An explicit None
// is not treated as left out: it goes to leniency_arg like any other value.
Policy new_policy(py::args args, py::kwargs kwargs) {
    if (py::len(args) != 0) {
        throw py::type_error("ClockWritePolicy() takes no positional arguments");
    }
    Policy out;
    for (const auto& [key, value] : kwargs) {
        const std::string name = py::str(key);
        // Unknown names are refused rather than ignored, so a misspelt keyword cannot silently
        // leave the default in force. A new policy field needs its name accepted here and its
        // value shown in policy_repr.
        if (name != "nearest_microsecond_epochs") {
            throw py::type_error("ClockWritePolicy() got an unexpected keyword argument '" + name + "'");
        }
        out.nearest_microsecond_epochs = leniency_arg(value, "nearest_microsecond_epochs");
    }
    return out;
}

std::string policy_repr(const Policy& p) {
    // Prints the call that would build an equal policy, for example
    // ClockWritePolicy(nearest_microsecond_epochs=ClockWriteLeniency.ALLOW). Whatever is not Allow
    // prints as STRICT, so a third leniency would need its own text.
    return std::string("ClockWritePolicy(nearest_microsecond_epochs=ClockWriteLeniency.") +
           (p.nearest_microsecond_epochs == policy::ClockWriteLeniency::Allow ? "ALLOW" : "STRICT") + ")";
}

void add_policy(py::module_& module) {
    auto cls = add_class<Policy>(
        module, "ClockWritePolicy",
        "The policy the clock writer applies to departures from what a product states. The default allows no "
        "departure: a write with it produces exactly what to_rinex_string produces, or refuses the same product. "
        "Values are never approximated under any policy: a value that no 19-column field states exactly is always "
        "refused. The one departure kind is an epoch that no microsecond text states exactly, written as the "
        "nearest microsecond text.",
        py::is_final());
    cls.def(py::init(&new_policy),
            "__init__(self, *, nearest_microsecond_epochs=...)\n--\n\n"
            "A policy; nearest_microsecond_epochs must be a ClockWriteLeniency and defaults to STRICT.");
    cls.def_static("strict", [] { return Policy::strict(); },
                   "strict()\n--\n\nA policy that allows no departure (STRICT).");
    cls.def_static("lenient", [] { return Policy::lenient(); },
                   "lenient()\n--\n\nA policy that allows every departure (ALLOW).");
    cls.def_property_readonly(
        "nearest_microsecond_epochs", [](const Policy& p) { return leniency_to_py(p.nearest_microsecond_epochs); },
        "ALLOW writes an epoch that no microsecond text states exactly as the nearest microsecond text; STRICT "
        "refuses it.");
    cls.def(
        "with_nearest_microsecond_epochs",
        [](const Policy& p, py::object leniency) {
            // Works on a copy, so the policy it is called on keeps its leniency and can be shared
            // between writes. If the conversion throws, no new policy is returned.
            Policy out = p;
            out.nearest_microsecond_epochs = leniency_arg(leniency, "leniency");
            return out;
        },
        "with_nearest_microsecond_epochs($self, leniency)\n--\n\nA new policy with that leniency.",
        py::arg("leniency"));
    cls.def("__repr__", &policy_repr);
    value_equality(cls);
}

// --------------------------------------------------- ClockWriteDeparture

using Departure = policy::ClockWriteDeparture;
using AtNearest = policy::ClockWriteDeparture::EpochAtNearestMicrosecond;

// Returns a reference into the departure, valid only while the departure lives. std::get throws
// std::bad_variant_access when another alternative is held, so a second kind of departure would
// make the getters that go through here raise until they tell the kinds apart.
const AtNearest& at_nearest(const Departure& d) { return std::get<AtNearest>(d.value); }

// Shared by the epoch property and details(), so both report a missing instant as None in the same
// way.
py::object departure_epoch(const Departure& d) {
    const auto& epoch = at_nearest(d).epoch;
    return epoch ? clock_instant_to_py(*epoch) : none();
}

void add_departure(py::module_& module) {
    auto cls = add_class<Departure>(module, "ClockWriteDeparture",
                                    "One departure the clock writer emitted under its policy: a record whose epoch "
                                    "was written at the nearest microsecond.",
                                    py::is_final());
    no_constructor(cls);
    // The text comes from the variant held and not from a literal, so this getter works without
    // at_nearest.
    cls.def_property_readonly("kind", [](const Departure& d) { return utf8_str(d.variant_name()); },
                              "Always \"EpochAtNearestMicrosecond\".");
    cls.def_property_readonly("record", [](const Departure& d) { return at_nearest(d).record; },
                              "Index of the record in RinexClock.records order.");
    cls.def_property_readonly("name", [](const Departure& d) { return utf8_str(at_nearest(d).name); },
                              "The name the record is written with.");
    cls.def_property_readonly("epoch", &departure_epoch,
                              "The epoch the product holds, or None when the record has no instant.");
    cls.def_property_readonly("written", [](const Departure& d) { return utf8_str(at_nearest(d).written); },
                              "The epoch fields as written, separated by single blanks.");
    cls.def_property_readonly("message", [](const Departure& d) { return utf8_str(d.message()); },
                              "The departure's text.");
    // Gathers the same values as the getters above under the same names. The epoch key is present
    // even when its value is None, so callers can index it without a test. Changing the dict does
    // not touch the departure.
    cls.def(
        "details",
        [](const Departure& d) {
            py::dict out;
            out["record"] = py::int_(at_nearest(d).record);
            out["name"] = utf8_str(at_nearest(d).name);
            out["epoch"] = departure_epoch(d);
            out["written"] = utf8_str(at_nearest(d).written);
            return out;
        },
        "details($self)\n--\n\nA new dict: record, name, epoch and written.");
    // The message passes through debug_text before it is placed in the repr, whereas the kind is
    // put between plain quotes as it stands.
    cls.def("__repr__", [](const Departure& d) {
        return utf8_str("ClockWriteDeparture(kind=\"" + std::string(d.variant_name()) +
                        "\", message=" + debug_text(d.message()) + ")");
    });
    value_equality(cls);
}

// ------------------------------------------------------ ClockWriteResult

using Result = policy::ClockWriteResult;

// Used by the departures property and by the pair protocol, so result.departures and result[1]
// hold the same content. Each call builds a new list of copies, so the two are equal but not the
// same object.
py::list departures_list(const Result& r) {
    py::list out;
    for (const Departure& d : r.departures) out.append(py::cast(d));
    return out;
}

void add_result(py::module_& module) {
    auto cls = add_class<Result>(module, "ClockWriteResult",
                                 "The text a policy-aware clock write produced, with every departure the policy "
                                 "allowed and the writer emitted, in record order. Unpacks as (text, departures).",
                                 py::is_final());
    no_constructor(cls);
    cls.def_property_readonly("text", [](const Result& r) { return utf8_str(r.text); }, "The RINEX clock text.");
    cls.def_property_readonly("departures", &departures_list, "The departures, in record order.");
    // Gives the result the behaviour of a two-element tuple, so that text, departures = result
    // works. It uses the same accessors as the two properties, and the order of the two arguments
    // fixes which is item 0. With negative indices on, -2 reaches the text and -1 the departures.
    def_read_only_pair(
        cls, [](const Result& r) { return utf8_str(r.text); }, &departures_list,
        PairSpec{.negative_indices = true,
                 .index_error = "ClockWriteResult index out of range",
                 .len_doc = "__len__($self)\n--\n\nAlways 2: the text and the departures.",
                 .getitem_doc = "__getitem__($self, idx)\n--\n\nThe text for 0 or -2, the departures for 1 or -1.",
                 .iter_doc = "__iter__($self)\n--\n\nThe text, then the departures."});
    // The size counts bytes of the stored UTF-8 text, not characters, so it can exceed
    // len(result.text): a two-byte character adds 2 here and 1 there.
    cls.def("__repr__", [](const Result& r) {
        return "ClockWriteResult(bytes=" + std::to_string(r.text.size()) +
               ", departures=" + std::to_string(r.departures.size()) + ")";
    });
}

}  // namespace

// Copies the satellite name and the points, so the Python object does not depend on the caller's
// data. The points are neither sorted nor checked here; the time order that the class promises has
// to come from the caller.
py::object clock_series_to_py(const std::string& satellite, const std::vector<ClockPoint>& points) {
    SeriesValue s;
    s.satellite = satellite;
    s.points = points;
    s.gps_seconds.reserve(points.size());
    s.valid.reserve(points.size());
    s.bias.reserve(points.size());
    for (const ClockPoint& p : points) {
        // Each pass appends exactly one element to each of the three columns, whether or not there
        // is a projection, which keeps the rows aligned. For a first sample at 100.0 s and a
        // second without a projection, gps_seconds becomes {100.0, NaN} and valid {true, false}.
        const auto seconds = p.gps_seconds();
        s.gps_seconds.push_back(seconds ? *seconds : std::numeric_limits<double>::quiet_NaN());
        // The flag records that a projection exists, not that it is finite, so an infinite
        // projection would still be marked true.
        s.valid.push_back(seconds.has_value());
        s.bias.push_back(p.bias_s);
    }
    // Moving hands the filled vectors to the Python object, which spares a second copy of the
    // whole series.
    return py::cast(std::move(s));
}

// The lambda returns the point by value, so the caller gets its own copy and may change or keep it
// without affecting the Python object.
ClockPoint clock_point_arg(py::handle obj, const char* name) {
    return arg_convert(name, [&] { return value_from_py<ClockPoint>(obj, "ClockPoint"); });
}

// Reduces a policy argument to the one question the writer has to ask. None means that no policy
// was given and answers false, the same as a STRICT policy, while an object of another type is
// left to the argument conversion.
bool write_policy_allows(py::handle obj) {
    if (obj.is_none()) return false;
    // The explicit return type keeps the lambda from copying the policy. The reference then leads
    // into the Python object, so obj must stay alive until the comparison below is done.
    const Policy& p = arg_convert("policy", [&]() -> const Policy& { return value_from_py<Policy>(obj, "ClockWritePolicy"); });
    return p.nearest_microsecond_epochs == policy::ClockWriteLeniency::Allow;
}

// Covers the enum and the three classes of the policy-aware writer in one step. The enum object
// added here comes from the same leniency_type() that the policy's conversions use, so the members
// callers import are the ones the policy accepts.
void register_write_policy(py::module_& module) {
    add_object(module, "ClockWriteLeniency", leniency_type());
    add_policy(module);
    add_departure(module);
    add_result(module);
}
// add_point and add_series are local to this source file, so these two functions are what
// register_rinex_clock can call. They are separate because it registers the clock epoch class
// between them.
void register_point(py::module_& module) { add_point(module); }
void register_series(py::module_& module) { add_series(module); }

}  // namespace veldrian::bind::rinex_clock
