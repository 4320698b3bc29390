// Bias lookups from Python: the BiasLookup outcome class and the BiasSet
// methods that answer with it. Arguments are converted first, then the query
// time scale is settled, then the satellite token, then the epoch; past those
// steps nothing raises, every outcome comes back as a status.
#include <Python.h>
#include <pybind11/pybind11.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>

#include "astro/time/model.hpp"
#include "bias/model.hpp"
#include "bias/classes.hpp"
#include "bias/error.hpp"
#include "error_conversion.hpp"
#include "exceptions.hpp"
#include "frames/frames.hpp"
#include "kit/args.hpp"
#include "kit/module.hpp"
#include "kit/repr.hpp"
#include "kit/value_class.hpp"
#include "kit/repr_numbers.hpp"

namespace veldrian::bind::bias_classes {
namespace {

namespace core = veldrian_core::bias;
using veldrian_core::astro::time::TimeScale;
using veldrian_core::astro::time::model::Instant;

// ------------------------------------------------------------ arguments

std::optional<TimeScale> time_scale_arg(py::handle obj) {
    // time_scale_from_py sees just the object, so arg_convert is given the parameter name next to
    // the conversion. An empty result means the caller chose no scale, and resolve then turns to
    // the product's own.
    return arg_optional(obj, [](py::handle h) { return arg_convert("time_scale", [&] { return frames::time_scale_from_py(h); }); });
}

// The epoch part of every lookup, converted in parameter order.
struct EpochArgs {
    // The field types set the range that conversion can hold, not the calendar range. A
    // day_of_year of 400 fits the 16 bits and goes on to BiasEpoch::make, whose refusal resolve
    // raises as a BiasError.
    std::int32_t year;
    std::uint16_t day_of_year;
    std::uint32_t second_of_day;
};

// Converts in separate statements so that the first bad argument in signature order decides the
// error: with a bad year and a bad second_of_day, the year is the one reported.
EpochArgs epoch_args(py::handle year, py::handle day_of_year, py::handle second_of_day) {
    EpochArgs out{};
    out.year = arg_i32(year, "year");
    out.day_of_year = arg_u16(day_of_year, "day_of_year");
    out.second_of_day = arg_u32(second_of_day, "second_of_day");
    return out;
}

// What resolve hands back once the scale, token and epoch have passed their checks. The lookup
// methods pass both fields straight to the core without testing them again.
struct Query {
    veldrian_core::id::GnssSatelliteId satellite;
    Instant epoch;
};

// Steps 2 to 4 of every lookup: time scale, satellite token, epoch.
Query resolve(const core::BiasSet& set, const std::string& satellite, const EpochArgs& e,
              std::optional<TimeScale> time_scale) {
    // An explicit scale wins over the one the product declares. A scale that differs from the
    // product's is not refused here: it goes into the Instant, and a mismatch can come back as the
    // `unsupported_scale` status, which carries both scales.
    const std::optional<TimeScale> scale = time_scale ? time_scale : set.time_scale;
    // Tested before the token is parsed, so a query with no scale and a malformed satellite
    // reports the scale. Changing the order of these checks changes which exception Python callers
    // see.
    if (!scale) {
        throw PendingError(&value_error_class, "the bias product declares no usable time scale; pass time_scale");
    }
    // The core type wants a parsed satellite, as the queries take its system and PRN separately.
    // The message repeats the token as the caller wrote it.
    const auto id = veldrian_core::id::GnssSatelliteId::parse(satellite);
    if (!id) throw PendingError(&value_error_class, "invalid satellite token: " + satellite);
    const auto epoch = core::BiasEpoch::make(e.year, e.day_of_year, e.second_of_day);
    // From here on failures carry the core error's `kind` and `details` through to_bias_err, while
    // the two checks above throw a plain message with value_error_class.
    if (!epoch) throw bias_detail::to_bias_err(epoch.error());
    // A second fallible step: an epoch that BiasEpoch::make accepts may still have no Instant in
    // the chosen scale, so this result needs its own test before it is dereferenced.
    auto instant = core::bias_epoch_instant(*epoch, *scale);
    if (!instant) throw bias_detail::to_bias_err(instant.error());
    return Query{*id, *instant};
}

// Moves the outcome into a new Python object. pybind11 can cast it once add_bias_lookup has
// registered the class; without that registration the cast raises at call time.
py::object lookup_py(core::BiasLookup lookup) { return py::cast(std::move(lookup)); }

// ------------------------------------------------------------ methods

py::object code_osb_seconds(const core::BiasSet& set, py::object satellite, py::object obs, py::object year,
                            py::object day_of_year, py::object second_of_day, py::object time_scale) {
    // The conversions are named locals rather than nested calls because C++ leaves the evaluation
    // order of function arguments open. Written this way, errors appear in signature order, and
    // before resolve looks at the product's scale.
    const std::string sat = arg_str(satellite, "satellite");
    const std::string code = arg_str(obs, "obs");
    const EpochArgs e = epoch_args(year, day_of_year, second_of_day);
    const auto scale = time_scale_arg(time_scale);
    const Query q = resolve(set, sat, e, scale);
    return lookup_py(set.code_osb_seconds(q.satellite.system, q.satellite.prn, code, q.epoch));
}

py::object phase_osb_cycles(const core::BiasSet& set, py::object satellite, py::object obs, py::object year,
                            py::object day_of_year, py::object second_of_day, py::object time_scale,
                            py::object carrier_hz) {
    const std::string sat = arg_str(satellite, "satellite");
    const std::string code = arg_str(obs, "obs");
    const EpochArgs e = epoch_args(year, day_of_year, second_of_day);
    const auto scale = time_scale_arg(time_scale);
    // Converted before resolve, so a carrier that is not a number raises even when the record
    // found is already in cycles and has no use for it. An empty optional is passed on as such,
    // leaving the core to report the missing frequency as a status.
    const auto carrier = arg_optional(carrier_hz, [](py::handle h) { return arg_f64(h, "carrier_hz"); });
    const Query q = resolve(set, sat, e, scale);
    return lookup_py(set.phase_osb_cycles(q.satellite.system, q.satellite.prn, code, q.epoch, carrier));
}

py::object code_dsb_seconds(const core::BiasSet& set, py::object satellite, py::object obs1, py::object obs2,
                            py::object year, py::object day_of_year, py::object second_of_day, py::object time_scale) {
    const std::string sat = arg_str(satellite, "satellite");
    const std::string code1 = arg_str(obs1, "obs1");
    const std::string code2 = arg_str(obs2, "obs2");
    const EpochArgs e = epoch_args(year, day_of_year, second_of_day);
    const auto scale = time_scale_arg(time_scale);
    const Query q = resolve(set, sat, e, scale);
    // The two codes go on in the caller's order; nothing here sorts or swaps them, so what a
    // reversed pair means is settled by the core.
    return lookup_py(set.code_dsb_seconds(q.satellite.system, q.satellite.prn, code1, code2, q.epoch));
}

py::object code_bias_model_m(const core::BiasSet& set, py::object satellite, py::object used_obs1,
                             py::object used_obs2, py::object freq1_hz, py::object freq2_hz, py::object clock_ref_obs1,
                             py::object clock_ref_obs2, py::object year, py::object day_of_year,
                             py::object second_of_day, py::object glonass_channel, py::object time_scale) {
    // Ten required arguments and two optional ones are converted in signature order. Here
    // `glonass_channel` comes before `time_scale`, whereas in phase_osb_cycles the scale precedes
    // its optional `carrier_hz`.
    const std::string sat = arg_str(satellite, "satellite");
    const std::string u1 = arg_str(used_obs1, "used_obs1");
    const std::string u2 = arg_str(used_obs2, "used_obs2");
    const double f1 = arg_f64(freq1_hz, "freq1_hz");
    const double f2 = arg_f64(freq2_hz, "freq2_hz");
    const std::string r1 = arg_str(clock_ref_obs1, "clock_ref_obs1");
    const std::string r2 = arg_str(clock_ref_obs2, "clock_ref_obs2");
    const EpochArgs e = epoch_args(year, day_of_year, second_of_day);
    // The bounds are those of std::int8_t, so the cast keeps the value: 200 fails the range check
    // instead of turning into -56. Widening the bounds without widening the type would lose that.
    const auto channel = arg_optional(glonass_channel, [](py::handle h) {
        return static_cast<std::int8_t>(arg_convert("glonass_channel", [&] { return to_int_in_range(h, -128, 127); }));
    });
    const auto scale = time_scale_arg(time_scale);
    const Query q = resolve(set, sat, e, scale);
    // The core's order differs from the Python one: used pair, channel, reference pair, epoch,
    // then frequencies. The pairs have the same form and f1 and f2 the same type, so a swap would
    // compile; f1 belongs to u1 and f2 to u2.
    return lookup_py(set.code_bias_model_m(q.satellite.system, q.satellite.prn, {u1, u2}, channel, {r1, r2}, q.epoch,
                                           f1, f2));
}

// ------------------------------------------------------------ BiasLookup getters

py::list index_list(const core::RecordIndexList& list) {
    // A fresh list is built per call, so a caller who changes it does not alter the lookup.
    py::list out;
    for (const std::size_t i : list) out.append(py::int_(i));
    return out;
}

// Two outcomes carry record sets, and get_if gives null for the alternatives not held, so the
// others fall through to an empty list. Records 3 and 7 read as [3, 7] whether they supply the
// value or conflict; `status` tells the cases apart.
py::list lookup_records(const core::BiasLookup& l) {
    if (const auto* a = std::get_if<core::BiasLookup::Available>(&l.value)) return index_list(a->records);
    if (const auto* a = std::get_if<core::BiasLookup::Ambiguous>(&l.value)) return index_list(a->records);
    return py::list();
}

// The single-record counterpart of lookup_records. None marks the absence of a record because 0 is
// a valid index, so callers must test for None and not for truth.
py::object lookup_record(const core::BiasLookup& l) {
    if (const auto* c = std::get_if<core::BiasLookup::CarrierFrequencyRequired>(&l.value)) return py::int_(c->record);
    if (const auto* u = std::get_if<core::BiasLookup::UndefinedSlopeReference>(&l.value)) return py::int_(u->record);
    return py::none();
}

}  // namespace

// A negative `digits` asks for a search for the shortest form; zero or more goes straight to
// exponent. For 0.00125 the search rejects 0 and 1 places, then 1.25e-03 reads back equal and it
// stops with 2.
std::string scientific(double value, int digits) {
    // NaN compares unequal to itself, so the search could not succeed for it. Non-finite values
    // skip the loop and reach exponent with `digits` still negative.
    if (digits < 0 && std::isfinite(value)) {
        // Shortest digits: the fewest that read back to the same double.
        char buffer[64];
        // `digits` counts places after the point, so 16 means 17 significant digits, enough to
        // tell doubles apart. The break therefore comes by 16, and the parameter, reused as the
        // counter, keeps the count found.
        for (digits = 0; digits < 17; ++digits) {
            // The longest text here has 24 characters, as in -1.2345678901234567e-308, well within
            // the buffer. snprintf and strtod follow the same locale, so the decimal point written
            // is the one read back.
            std::snprintf(buffer, sizeof buffer, "%.*e", digits, value);
            if (std::strtod(buffer, nullptr) == value) break;
        }
    }
    return exponent(value, digits);
}

void add_lookup_methods(py::class_<core::BiasSet>& cls) {
    // pybind11 pairs py::arg names with the C++ parameters by position, so both lists must change
    // together, as must the signature in the docstring. The parameters are plain py::object, which
    // leaves type errors to the arg_ helpers.
    cls.def("code_osb_seconds", &code_osb_seconds,
            "code_osb_seconds($self, satellite, obs, year, day_of_year, second_of_day, time_scale=None)\n--\n\n",
            py::arg("satellite"), py::arg("obs"), py::arg("year"), py::arg("day_of_year"), py::arg("second_of_day"),
            py::arg("time_scale") = py::none());
    cls.def("phase_osb_cycles", &phase_osb_cycles,
            "phase_osb_cycles($self, satellite, obs, year, day_of_year, second_of_day, time_scale=None, "
            "carrier_hz=None)\n--\n\n"
            "The covering phase OSB of `obs` in cycles. A record stated in nanoseconds is converted with\n"
            "`carrier_hz`, the carrier frequency of `obs` for this satellite (for a GLONASS FDMA signal, that\n"
            "of its channel); without it the lookup's status is `carrier_frequency_required`.",
            py::arg("satellite"), py::arg("obs"), py::arg("year"), py::arg("day_of_year"), py::arg("second_of_day"),
            py::arg("time_scale") = py::none(), py::arg("carrier_hz") = py::none());
    cls.def("code_dsb_seconds", &code_dsb_seconds,
            "code_dsb_seconds($self, satellite, obs1, obs2, year, day_of_year, second_of_day, time_scale=None)\n--\n\n",
            py::arg("satellite"), py::arg("obs1"), py::arg("obs2"), py::arg("year"), py::arg("day_of_year"),
            py::arg("second_of_day"), py::arg("time_scale") = py::none());
    cls.def("code_bias_model_m", &code_bias_model_m,
            "code_bias_model_m($self, satellite, used_obs1, used_obs2, freq1_hz, freq2_hz, clock_ref_obs1, "
            "clock_ref_obs2, year, day_of_year, second_of_day, glonass_channel=None, time_scale=None)\n--\n\n",
            py::arg("satellite"), py::arg("used_obs1"), py::arg("used_obs2"), py::arg("freq1_hz"),
            py::arg("freq2_hz"), py::arg("clock_ref_obs1"), py::arg("clock_ref_obs2"), py::arg("year"),
            py::arg("day_of_year"), py::arg("second_of_day"), py::arg("glonass_channel") = py::none(),
            py::arg("time_scale") = py::none());
}

void add_bias_lookup(py::module_& module) {
    using L = core::BiasLookup;
    auto cls = add_class<L>(
        module, "BiasLookup",
        "The outcome of a bias lookup, mirroring the core `BiasLookup`. Statuses and the getters each fills:\n"
        "available (value, records, overridden); absent (nothing); unsupported_scale (product_time_scale,\n"
        "possibly None, and query_time_scale); ambiguous (records: the conflicting records);\n"
        "carrier_frequency_required (record); invalid_carrier_frequency (nothing); carrier_frequency_unknown\n"
        "(observable); undefined_slope_reference (record); invalid_epoch (nothing). Every other getter gives\n"
        "None or an empty list.",
        py::is_final());
    // Python code cannot build an outcome itself; instances arrive through casts such as the one
    // in lookup_py.
    no_constructor(cls);
    cls.def_property_readonly("status", [](const L& l) { return std::string(l.status()); }, "The outcome label.");
    cls.def_property_readonly(
        "value",
        [](const L& l) -> py::object {
            // None, not 0.0, stands for a missing value, so an available bias of exactly zero
            // stays distinguishable.
            if (const auto* a = std::get_if<L::Available>(&l.value)) return py::float_(a->value);
            return py::none();
        },
        "The value when it is available, in the unit the query names; else None.");
    cls.def_property_readonly("is_available", [](const L& l) { return l.is_available(); },
                              "True exactly when `status` is \"available\".");
    cls.def_property_readonly("records", &lookup_records,
                              "Indices into `BiasSet.records`: the records an available value comes from, or the\n"
                              "conflicting records of an ambiguous lookup; empty for every other outcome.");
    cls.def_property_readonly(
        "overridden",
        [](const L& l) {
            // Ambiguous has records but no overridden list, so an ambiguous lookup gives a filled
            // `records` beside an empty `overridden`.
            if (const auto* a = std::get_if<L::Available>(&l.value)) return index_list(a->overridden);
            return py::list();
        },
        "Record indices that also cover the query epoch but start earlier than a selected record, which\n"
        "overrides them; empty unless available.");
    cls.def_property_readonly("record", &lookup_record,
                              "The record a carrier_frequency_required or undefined_slope_reference outcome names.");
    cls.def_property_readonly(
        "observable",
        [](const L& l) -> py::object {
            if (const auto* c = std::get_if<L::CarrierFrequencyUnknown>(&l.value)) return utf8_str(c->observable);
            return py::none();
        },
        "The observable of a carrier_frequency_unknown outcome.");
    cls.def_property_readonly(
        "product_time_scale",
        [](const L& l) -> py::object {
            // None has two sources here: another outcome, or an unsupported scale where the
            // product declares none. `status` separates them; query_time_scale is not optional and
            // has no such second case.
            const auto* u = std::get_if<L::UnsupportedScale>(&l.value);
            if (u && u->product_time_scale) return frames::time_scale_to_py(*u->product_time_scale);
            return py::none();
        },
        "The product time scale of an unsupported_scale outcome; None when the product declares none.");
    cls.def_property_readonly(
        "query_time_scale",
        [](const L& l) -> py::object {
            if (const auto* u = std::get_if<L::UnsupportedScale>(&l.value)) return frames::time_scale_to_py(u->query_time_scale);
            return py::none();
        },
        "The query time scale of an unsupported_scale outcome.");
    cls.def("__repr__", [](const L& l) {
        if (const auto* a = std::get_if<L::Available>(&l.value)) {
            // The -1 selects the shortest-digits search in scientific.
            return "BiasLookup(status='available', value=" + scientific(a->value, -1) + ")";
        }
        return "BiasLookup(status=" + debug_text(l.status()) + ")";
    });
}

}  // namespace veldrian::bind::bias_classes
