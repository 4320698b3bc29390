// The `ephemeris` binding module's value classes; the module's register
// function (sp3/ephemeris.cpp) adds them in its fixed order.
#include <Python.h>
#include <pybind11/pybind11.h>

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "astro/time/model.hpp"
#include "time/clock_instant.hpp"
#include "error_conversion.hpp"
#include "frames/frames.hpp"
#include "id/id.hpp"
#include "kit/args.hpp"
#include "kit/module.hpp"
#include "kit/numpy.hpp"
#include "kit/repr.hpp"
#include "kit/value_class.hpp"
#include "kit/object_lists.hpp"
#include "marshal.hpp"
#include "sp3/precise_interpolant.hpp"
#include "sp3/precise_samples.hpp"
#include "sp3/ephemeris_values.hpp"
#include "sp3/sp3.hpp"

namespace veldrian::bind::ephemeris_values {

namespace sp3 = veldrian_core::sp3;

using veldrian_core::astro::time::model::Instant;
using veldrian_core::astro::time::model::JulianDateSplit;
using veldrian_core::id::GnssSatelliteId;

// Presence is tested, not the number: a stored 0.0 comes out as 0.0, and only an empty optional
// becomes None.
py::object optional_float(const std::optional<double>& value) {
    return value ? py::object(py::float_(*value)) : py::object(py::none());
}

// Order and repeats are kept and nothing is filtered, so positions in the list match positions in
// the core's sequence. An empty span gives an empty list.
py::list satellite_tokens(std::span<const GnssSatelliteId> satellites) {
    py::list out;
    for (const GnssSatelliteId& s : satellites) out.append(py::str(s.token()));
    return out;
}

namespace {

// The integer counterpart of `optional_float`, a template so that it serves whatever integer type
// a code is stored in. A code of 0 is a value and does not turn into None.
template <typename T>
py::object optional_int(const std::optional<T>& value) {
    return value ? py::object(py::int_(*value)) : py::object(py::none());
}

// The three numbers are copied into a new array, so the result neither depends on the C++ object's
// lifetime nor lets Python write into it.
py::object vec3_array(const std::array<double, 3>& v) {
    NewF64Array out = new_f64_array({3});
    for (std::size_t i = 0; i < 3; ++i) out.data[i] = v[i];
    return out.array;
}

py::object optional_vec3_array(const std::optional<std::array<double, 3>>& v) {
    return v ? vec3_array(*v) : py::object(py::none());
}

// Seconds since J2000 of a prediction epoch. The fraction is added to the
// shifted whole part before scaling, so the result can differ in the last
// bit from the product's epoch axis; an epoch held as nanoseconds has none.
double prediction_j2000_seconds(const Instant& epoch) {
    // 2451545.0 is the Julian date of J2000. Taking it from the whole part first keeps the digits
    // of the fraction: doubles near 2.45 million days are about 40 microseconds apart, while near
    // 7300 days the gap is below 0.1 microsecond. For example, whole 2458849.5 with fraction 0.25
    // gives 7304.5, then 7304.75 days, then 631130400.0 s.
    if (const auto* split = std::get_if<JulianDateSplit>(&epoch.repr)) {
        return ((split->jd_whole + (-2451545.0)) + split->fraction) * 86400.0;
    }
    // NaN stands for an epoch without a Julian-date split. `epoch_j2000_seconds` passes it on to
    // Python, while `observed_through_j2000_seconds` tests the representation beforehand and
    // answers None.
    return std::nan("");
}

// The version and data type are single characters in the core, so each is widened to a
// one-character string before quoting. For satellites the text gives the number of them, not their
// tokens, which keeps it short for a full constellation.
std::string header_repr(const sp3::Sp3Header& h) {
    return Repr("Sp3Header")
        .field("version", debug_text(std::string(1, sp3::sp3_version_letter(h.version))))
        .field("data_type", debug_text(std::string(1, sp3::sp3_data_type_letter(h.data_type))))
        .field("agency", debug_text(h.agency))
        .field("time_system", debug_text(sp3::sp3_time_system_label(h.time_system)))
        .field("satellites", plain(h.satellites.size()))
        .str();
}

}  // namespace

// The getters take no part in parsing: each one converts a field of the core header when it is
// read. Lists are rebuilt on every read, so changing a returned list does not change the header.
void register_header(py::module_& module) {
    using H = sp3::Sp3Header;
    auto cls = add_class<H>(module, "Sp3Header",
                            "The parsed SP3 header, as the core holds it. Attributes are read-only copies.",
                            py::is_final());
    no_constructor(cls);
    cls.def_property_readonly(
        "version", [](const H& h) { return std::string(1, sp3::sp3_version_letter(h.version)); },
        "Format version letter: \"a\", \"b\", \"c\" or \"d\".");
    cls.def_property_readonly(
        "data_type", [](const H& h) { return std::string(1, sp3::sp3_data_type_letter(h.data_type)); },
        "Record type letter: \"P\" (positions) or \"V\" (positions and velocities).");
    cls.def_property_readonly(
        "num_epochs", [](const H& h) { return h.num_epochs; }, "Number of epoch records parsed.");
    // The optional is kept apart from an empty string: None is returned only when the core holds
    // no descriptor at all.
    cls.def_property_readonly(
        "data_used",
        [](const H& h) { return h.data_used ? py::object(utf8_str(*h.data_used)) : py::object(py::none()); },
        "Data-used descriptor of line 1, or None when blank.");
    cls.def_property_readonly(
        "coordinate_system", [](const H& h) { return utf8_str(h.coordinate_system); }, "Coordinate-system label.");
    cls.def_property_readonly(
        "orbit_type", [](const H& h) { return utf8_str(h.orbit_type); }, "Orbit-type label.");
    cls.def_property_readonly(
        "agency", [](const H& h) { return utf8_str(h.agency); }, "Producing agency.");
    cls.def_property_readonly(
        "gnss_week", [](const H& h) { return h.gnss_week; },
        "GNSS week of the first epoch in the file's time system.");
    cls.def_property_readonly(
        "seconds_of_week", [](const H& h) { return h.seconds_of_week; }, "Seconds of week of the first epoch.");
    cls.def_property_readonly(
        "epoch_interval_s", [](const H& h) { return h.epoch_interval_s; }, "Nominal epoch spacing, seconds.");
    cls.def_property_readonly(
        "mjd", [](const H& h) { return h.mjd; }, "Modified Julian Day of the first epoch, integer part.");
    cls.def_property_readonly(
        "mjd_fraction", [](const H& h) { return h.mjd_fraction; }, "Fraction of day of the first epoch.");
    cls.def_property_readonly(
        "file_type",
        [](const H& h) { return h.file_type ? py::object(utf8_str(*h.file_type)) : py::object(py::none()); },
        "File-type descriptor of the first %c line, or None when blank.");
    // The label comes from `time_system`, while `time_scale` below is read from a field of its
    // own. Neither getter derives its answer from the other.
    cls.def_property_readonly(
        "time_system", [](const H& h) { return std::string(sp3::sp3_time_system_label(h.time_system)); },
        "The exact three-letter SP3 time-system label.");
    cls.def_property_readonly(
        "time_scale", [](const H& h) { return frames::time_scale_to_py(h.time_scale); },
        "The TimeScale the product's epochs are tagged with.");
    // Both bases come from member functions of the header, unlike the plain fields above, and
    // share `optional_float`, so a missing base reads as None and not as 0.0.
    cls.def_property_readonly(
        "pos_vel_base", [](const H& h) { return optional_float(h.pos_vel_base()); },
        "Position/velocity standard-deviation base of the first %f line, or None when blank.");
    cls.def_property_readonly(
        "clock_rate_base", [](const H& h) { return optional_float(h.clock_rate_base()); },
        "Clock/clock-rate standard-deviation base of the first %f line, or None when blank.");
    cls.def_property_readonly(
        "satellites", [](const H& h) { return satellite_tokens(h.satellites); },
        "The satellite tokens of the + lines in declaration order.");
    // Each code is appended in stored order with none skipped, zeros included. `satellite_tokens`
    // skips nothing either, and that is what lets index i here be paired with index i of
    // `satellites`.
    cls.def_property_readonly(
        "satellite_accuracy_codes",
        [](const H& h) {
            py::list out;
            for (std::uint16_t code : h.satellite_accuracy_codes) out.append(py::int_(code));
            return out;
        },
        "The accuracy exponent codes of the ++ lines, index-aligned with satellites.");
    cls.def("__repr__", &header_repr);
    value_equality(cls);
}

namespace {

// Position and clock are enough to recognise a state in a log, so velocity, clock rate and the
// four flags are left out of the text.
std::string state_repr(const sp3::Sp3State& s) {
    const std::string position =
        "[" + plain(s.position_m[0]) + ", " + plain(s.position_m[1]) + ", " + plain(s.position_m[2]) + "]";
    return Repr("Sp3State")
        .field("position_m", position)
        .field("clock_s", debug_optional(s.clock_s, [](double v) { return debug_float(v); }))
        .str();
}

// Shared by `Sp3State` and `Sp3ClockRecord`, so that the flags have the same names and help text
// on both. `T` comes first because it is written out by the caller while `Cls` is deduced; it
// needs a `flags` member with these four fields.
template <typename T, typename Cls>
void flag_properties(Cls& cls) {
    cls.def_property_readonly(
        "clock_event", [](const T& r) { return r.flags.clock_event; },
        "Clock discontinuity (E) flagged at this epoch.");
    cls.def_property_readonly(
        "clock_predicted", [](const T& r) { return r.flags.clock_predicted; },
        "The clock is predicted, not fitted.");
    cls.def_property_readonly(
        "maneuver", [](const T& r) { return r.flags.maneuver; }, "The satellite was manoeuvred at this epoch.");
    cls.def_property_readonly(
        "orbit_predicted", [](const T& r) { return r.flags.orbit_predicted; },
        "The orbit is predicted, not fitted.");
}

}  // namespace

// Position is the one measured quantity that is present in each state. Clock, velocity and clock
// rate are separate optionals, so Python code has to check each for None on its own; a state with
// a velocity may still lack a clock.
void register_state(py::module_& module) {
    using S = sp3::Sp3State;
    auto cls = add_class<S>(module, "Sp3State",
                            "The exact parsed state of one satellite at one SP3 epoch, in metres, seconds, metres\n"
                            "per second and seconds per second.",
                            py::is_final());
    no_constructor(cls);
    cls.def_property_readonly(
        "position_m", [](const S& s) { return vec3_array(s.position_m); }, "ECEF position x, y, z, metres.");
    cls.def_property_readonly(
        "clock_s", [](const S& s) { return optional_float(s.clock_s); },
        "Clock offset, seconds; None for the bad-clock sentinel.");
    // An absent velocity gives None and not an array of zeros or NaN, so a test for None is enough
    // to tell a position-only product from a satellite with zero velocity.
    cls.def_property_readonly(
        "velocity_m_s", [](const S& s) { return optional_vec3_array(s.velocity_m_s); },
        "ECEF velocity, metres per second; None for a position-only product.");
    cls.def_property_readonly(
        "clock_rate_s_s", [](const S& s) { return optional_float(s.clock_rate_s_s); },
        "Clock rate from the paired V record, seconds per second; None where there is none.");
    flag_properties<S>(cls);
    cls.def("__repr__", &state_repr);
}

namespace {

// The clock is shown in both units, so the text can be compared with the file's own column as well
// as with `clock_s`. The velocity, the raw rate and the flags are not shown.
std::string clock_record_repr(const sp3::Sp3ClockRecord& r) {
    return Repr("Sp3ClockRecord")
        .field("clock_s", debug_float(r.clock_s))
        .field("clock_us", debug_float(r.clock_us))
        .field("clock_rate_s_s", debug_optional(r.clock_rate_s_s, [](double v) { return debug_float(v); }))
        .str();
}

}  // namespace

// Here the clock is a plain number, not an optional as in `Sp3State`, since a record of this kind
// exists because its clock is valid. The missing orbit is expressed by the class having no
// position attribute, so the zero sentinel never reaches Python as a coordinate.
void register_clock_record(py::module_& module) {
    using R = sp3::Sp3ClockRecord;
    auto cls = add_class<R>(module, "Sp3ClockRecord",
                            "A clock-only SP3 record: a satellite whose orbit is the missing-orbit sentinel\n"
                            "(`0.0 0.0 0.0`) at one epoch beside a valid clock estimate.",
                            py::is_final());
    no_constructor(cls);
    cls.def_property_readonly(
        "clock_s", [](const R& r) { return r.clock_s; }, "Clock offset, seconds.");
    // Kept beside `clock_s` because scaling to seconds and back may change the last bit. A file
    // value of 250.0 microseconds reads as 250.0 here and as 2.5e-4 in `clock_s`.
    cls.def_property_readonly(
        "clock_us", [](const R& r) { return r.clock_us; },
        "The same clock in the file's microseconds, exactly as read.");
    cls.def_property_readonly(
        "velocity_m_s", [](const R& r) { return optional_vec3_array(r.velocity_m_s); },
        "ECEF velocity from the paired V record, metres per second, or None.");
    cls.def_property_readonly(
        "clock_rate_s_s", [](const R& r) { return optional_float(r.clock_rate_s_s); },
        "Clock rate, seconds per second, or None.");
    // One raw unit is 1e-4 microseconds per second, that is 1e-10 seconds per second, so a raw
    // value of 5.0 corresponds to a `clock_rate_s_s` of 5e-10.
    cls.def_property_readonly(
        "clock_rate_raw", [](const R& r) { return optional_float(r.clock_rate_raw); },
        "Clock rate in the file's units of 1e-4 microseconds per second, exactly as read, or None.");
    flag_properties<R>(cls);
    cls.def("__repr__", &clock_record_repr);
    value_equality(cls);
}

namespace {

// --- accuracy values

constexpr const char* kKnownRefusal = "known accuracy must be finite and non-negative";

// The value field is added only when there is a value, so a text without it stands for one of the
// kinds other than "known".
std::string accuracy_value_repr(const sp3::Sp3AccuracyValue& v) {
    Repr repr("Sp3AccuracyValue");
    repr.field("kind", debug_text(v.kind_label()));
    if (const auto value = v.value()) repr.field("value", plain(*value));
    return repr.str();
}

// The core values are const here, so `py::cast` copies each of them and the list stays valid after
// the accuracy object is gone. Unknown or overflowing axes stay in their places, which keeps the
// order x, y, z.
py::list accuracy_list(const std::array<sp3::Sp3AccuracyValue, 3>& values) {
    py::list out;
    for (const auto& v : values) out.append(py::cast(v));
    return out;
}

// Squares axis by axis, so one axis that overflows or is unknown does not affect the other two.
// Only the velocity sigmas need it, as the position variances come from a core method.
std::array<sp3::Sp3AccuracyValue, 3> squared3(const std::array<sp3::Sp3AccuracyValue, 3>& values) {
    return {values[0].squared(), values[1].squared(), values[2].squared()};
}

}  // namespace

// Values are made through the factories below, one for each kind, because the usual constructor is
// disabled. A number is accepted by `known` alone, so the other kinds cannot carry one.
void register_accuracy_value(py::module_& module) {
    using V = sp3::Sp3AccuracyValue;
    auto cls = add_class<V>(module, "Sp3AccuracyValue",
                            "One SP3 accuracy outcome: a kind (\"known\", \"unknown\", \"too_large\",\n"
                            "\"invalid_base\" or \"overflow\") and, for a known outcome, its value in the unit of\n"
                            "the attribute or method that produced it.",
                            py::is_final());
    no_constructor(cls);
    cls.def_static(
        "known",
        [](py::object value) {
            // The conversion raises its own error for an argument that is not a number, before the
            // range is looked at. The finiteness test is needed beside the sign test because NaN <
            // 0.0 is false: without it NaN would be accepted as a known accuracy.
            const double v = arg_f64(value, "value");
            // Negative zero passes: it is not below zero.
            if (!std::isfinite(v) || v < 0.0) throw py::value_error(kKnownRefusal);
            return V::known(v);
        },
        "known(value)\n--\n\nA known accuracy; value must be finite and non-negative.", py::arg("value"));
    // These four take no argument and so bind the core factories directly, without a checking
    // lambda like the one of `known`.
    cls.def_static("unknown", &V::unknown, "unknown()\n--\n\n");
    cls.def_static("too_large", &V::too_large, "too_large()\n--\n\n");
    cls.def_static("invalid_base", &V::invalid_base, "invalid_base()\n--\n\n");
    cls.def_static("overflow", &V::overflow, "overflow()\n--\n\n");
    cls.def_property_readonly(
        "kind", [](const V& v) { return std::string(v.kind_label()); }, "The outcome's kind.");
    cls.def_property_readonly(
        "value", [](const V& v) { return optional_float(v.value()); }, "The known value, or None.");
    // The result has the same class but a squared unit, which the object does not record, so a
    // second call gives a fourth power. Known 0.5 becomes known 0.25. Known 1e200 would square to
    // infinity and becomes "overflow", and so does 1e-200, whose square falls to zero although the
    // input was not zero.
    cls.def(
        "variance", [](const V& v) { return v.squared(); },
        "variance($self)\n--\n\n"
        "A new value squared: known zero stays known zero, a square that is not finite and positive\n"
        "is \"overflow\", the other kinds are unchanged.");
    cls.def("__repr__", &accuracy_value_repr);
}

// Gives the codes undecoded, so that a caller can tell a blank code from one that could not be
// decoded. A code is an exponent and means nothing without its base: with base 1.25 and code 18 a
// position sigma is 1.25 to the 18th power, about 55.5 mm.
void register_code_group(py::module_& module) {
    using G = sp3::Sp3RawAccuracyCodeGroup;
    auto cls = add_class<G>(module, "Sp3AccuracyCodeGroup",
                            "The raw accuracy codes of one P or V record with the bases they are read against.",
                            py::is_final());
    no_constructor(cls);
    cls.def_property_readonly(
        "axis_exponents",
        [](const G& g) {
            py::list out;
            // Blank axes are appended as None instead of being skipped; otherwise a record with
            // only y and z codes would give a list whose first entry looks like x.
            for (const auto& e : g.axis_exponents) out.append(optional_int(e));
            return out;
        },
        "The x, y, z accuracy exponent codes, None where the record holds none.");
    cls.def_property_readonly(
        "clock_exponent", [](const G& g) { return optional_int(g.clock_exponent); },
        "The clock or clock-rate exponent code, or None.");
    cls.def_property_readonly(
        "position_velocity_base", [](const G& g) { return optional_float(g.position_velocity_base); },
        "The position/velocity base the axis codes are read against, or None.");
    cls.def_property_readonly(
        "clock_rate_base", [](const G& g) { return optional_float(g.clock_rate_base); },
        "The clock/clock-rate base the clock code is read against, or None.");
}

namespace {

// For optionals of bound classes. The value is const and is therefore copied into the new Python
// object. pybind11 looks the class up during this conversion, so a class that was never registered
// fails when the attribute is read, not when the module is imported.
template <typename T>
py::object optional_value(const std::optional<T>& v) {
    return v ? py::cast(*v) : py::object(py::none());
}

}  // namespace

// The two getters are independent: either record may be absent while the other is there, and each
// read makes a new `Sp3AccuracyCodeGroup`.
void register_raw_record_accuracy(py::module_& module) {
    using R = sp3::Sp3RawRecordAccuracy;
    auto cls = add_class<R>(module, "Sp3RawRecordAccuracy",
                            "The undecoded accuracy codes of one satellite's records at one epoch.", py::is_final());
    no_constructor(cls);
    cls.def_property_readonly(
        "p", [](const R& r) { return optional_value(r.p); }, "Codes of the P record, or None.");
    cls.def_property_readonly(
        "v", [](const R& r) { return optional_value(r.v); }, "Codes of the V record, or None.");
}

// Sigmas are attributes because they are stored, variances are methods because they are worked out
// on each call. Both give `Sp3AccuracyValue` objects and not floats, so the kind has to be checked
// before the number is used.
void register_position_clock_accuracy(py::module_& module) {
    using A = sp3::Sp3PositionClockAccuracy;
    auto cls = add_class<A>(module, "Sp3PositionClockAccuracy",
                            "The decoded accuracy of a P record: three axis sigmas and a clock sigma, metres.",
                            py::is_final());
    no_constructor(cls);
    cls.def_property_readonly(
        "position_sigma_m", [](const A& a) { return accuracy_list(a.position_sigma_m); },
        "The x, y, z position sigmas, metres.");
    cls.def_property_readonly(
        "clock_sigma_m", [](const A& a) { return a.clock_sigma_m; }, "The clock sigma expressed in metres.");
    cls.def(
        "position_variance_m2", [](const A& a) { return accuracy_list(a.position_variance_m2()); },
        "position_variance_m2($self)\n--\n\nThe three position variances, square metres.");
    // Squared through `Sp3AccuracyValue`, so a sigma that is not known keeps its kind. A clock
    // sigma of 0.3 m gives 0.09 square metres up to rounding, and an unknown one stays unknown.
    cls.def(
        "clock_variance_m2", [](const A& a) { return a.clock_sigma_m.squared(); },
        "clock_variance_m2($self)\n--\n\nThe clock variance, square metres.");
}

// Follows the same pattern as the position and clock accuracy, with one difference: the axis
// variances are squared in this file by `squared3`, so a change to the core's position variance
// method does not reach them.
void register_velocity_accuracy(py::module_& module) {
    using A = sp3::Sp3VelocityAccuracy;
    auto cls = add_class<A>(module, "Sp3VelocityAccuracy",
                            "The decoded accuracy of a V record: three velocity sigmas and a clock-rate sigma,\n"
                            "metres per second.",
                            py::is_final());
    no_constructor(cls);
    cls.def_property_readonly(
        "velocity_sigma_m_s", [](const A& a) { return accuracy_list(a.velocity_sigma_m_s); },
        "The x, y, z velocity sigmas, metres per second.");
    // The lambda returns by value, so Python gets its own copy of the sigma and not a reference
    // into this object.
    cls.def_property_readonly(
        "clock_rate_sigma_m_s", [](const A& a) { return a.clock_rate_sigma_m_s; },
        "The clock-rate sigma expressed in metres per second.");
    cls.def(
        "velocity_variance_m2_s2", [](const A& a) { return accuracy_list(squared3(a.velocity_sigma_m_s)); },
        "velocity_variance_m2_s2($self)\n--\n\nThe three velocity variances, square metres per square second.");
    cls.def(
        "clock_rate_variance_m2_s2", [](const A& a) { return a.clock_rate_sigma_m_s.squared(); },
        "clock_rate_variance_m2_s2($self)\n--\n\nThe clock-rate variance, square metres per square second.");
}

// The decoded counterpart of `Sp3RawRecordAccuracy`. None here means that there is no accuracy for
// that record, which differs from an accuracy object whose values have the kind "unknown".
void register_record_accuracy(py::module_& module) {
    using R = sp3::Sp3RecordAccuracy;
    auto cls = add_class<R>(module, "Sp3RecordAccuracy",
                            "The decoded accuracies of one satellite's records at one epoch.", py::is_final());
    no_constructor(cls);
    cls.def_property_readonly(
        "p", [](const R& r) { return optional_value(r.p); }, "Accuracy of the P record, or None.");
    cls.def_property_readonly(
        "v", [](const R& r) { return optional_value(r.v); }, "Accuracy of the V record, or None.");
}

namespace {

// --- prediction

}  // namespace

// Orbit and clock predictions are kept in two separate lists, since a clock may be predicted while
// the orbit is fitted. A satellite with both flags is to be looked for in both, so the two lengths
// must not be added up to count satellites.
void register_epoch_prediction(py::module_& module) {
    using P = sp3::Sp3EpochPrediction;
    auto cls = add_class<P>(module, "Sp3EpochPrediction",
                            "Prediction status aggregated over every satellite record at one SP3 epoch.",
                            py::is_final());
    no_constructor(cls);
    cls.def_property_readonly(
        "epoch_j2000_seconds", [](const P& p) { return prediction_j2000_seconds(p.epoch); },
        "The epoch in seconds since J2000 in the product's time scale.");
    // Asked of the core on each read, so the rule for what counts as observed is kept there and
    // not repeated in the binding.
    cls.def_property_readonly(
        "observed", [](const P& p) { return p.observed(); },
        "True exactly when no satellite's orbit or clock is predicted at this epoch.");
    cls.def_property_readonly(
        "orbit_predicted_satellites", [](const P& p) { return satellite_tokens(p.orbit_predicted_satellites); },
        "Tokens of the satellites whose orbit is flagged predicted.");
    cls.def_property_readonly(
        "clock_predicted_satellites", [](const P& p) { return satellite_tokens(p.clock_predicted_satellites); },
        "Tokens of the satellites whose clock is flagged predicted.");
}

// A summary is read in two ways: `epochs` gives the status of each epoch, and
// `observed_through_j2000_seconds` gives the one time up to which the product rests on
// observations.
void register_prediction_summary(py::module_& module) {
    using S = sp3::Sp3PredictionSummary;
    auto cls = add_class<S>(module, "Sp3PredictionSummary",
                            "Product-wide prediction metadata derived from SP3 record flags.", py::is_final());
    no_constructor(cls);
    cls.def_property_readonly(
        "epochs",
        [](const S& s) {
            // The epochs are handed out as copies, so entries kept by Python do not depend on the
            // summary staying alive.
            return owned_copies(s.epochs);
        },
        "One Sp3EpochPrediction per product epoch, in product order.");
    cls.def_property_readonly(
        "observed_through_j2000_seconds",
        [](const S& s) -> py::object {
            // Two cases give None: no such epoch, and an epoch that is not a Julian-date split,
            // for which the conversion would give NaN. The order matters, as `repr` may be read
            // only once the optional is known to hold a value.
            if (!s.observed_through ||
                !std::holds_alternative<JulianDateSplit>(s.observed_through->repr)) {
                return py::none();
            }
            // Only the leading run counts. With epochs at 0, 900, 1800 and 2700 s of which just
            // the third is predicted, the answer is 900.0, although the fourth is observed again.
            return py::float_(prediction_j2000_seconds(*s.observed_through));
        },
        "The last epoch of the leading run of observed epochs, seconds since J2000, or None.");
}

// The batch is held as two parallel columns, row i of both belonging to query epoch i. A float
// array has no place for None, so a missing clock is NaN here, where `Sp3State` would give None;
// test it with `isnan`, not by comparison.
void register_interpolation(py::module_& module) {
    using I = Sp3Interpolation;
    auto cls = add_class<I>(module, "Sp3Interpolation",
                            "A batch of interpolated SP3 states: positions in metres, one row per query epoch,\n"
                            "and clock offsets in seconds (NaN where the satellite has no clock estimate).",
                            py::is_final());
    no_constructor(cls);
    cls.def_property_readonly(
        "position_m", [](const I& i) { return marshal::rows_to_array<3>(i.position_m); },
        "Interpolated ECEF positions, metres, shape (n, 3).");
    cls.def_property_readonly(
        "clock_s", [](const I& i) { return marshal::np_array(i.clock_s); },
        "Interpolated clock offsets, seconds, shape (n,).");
    // The count is taken from the positions alone, here, in `__len__` and in the text, so whoever
    // fills the struct must give `clock_s` the same number of entries. Five query epochs give
    // shapes (5, 3) and (5,) and a length of 5.
    cls.def_property_readonly(
        "epoch_count", [](const I& i) { return i.position_m.size(); }, "The number of query epochs.");
    // Defining a length also sets the truth value in Python: a batch with no query epochs is
    // false, so code that wants to know whether a result exists should compare with None.
    cls.def("__len__", [](const I& i) { return i.position_m.size(); });
    cls.def("__repr__", [](const I& i) {
        return Repr("Sp3Interpolation").field("epoch_count", plain(i.position_m.size())).str();
    });
}

}  // namespace veldrian::bind::ephemeris_values
