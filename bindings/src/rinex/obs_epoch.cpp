// ObsEpochTime, ObsValue, ObsEpoch and ObsHeaderTimeline.
#include <pybind11/pybind11.h>

#include <cstdio>
#include <map>
#include <string>

#include "id/gnss_system.hpp"
#include "kit/args.hpp"
#include "kit/module.hpp"
#include "kit/repr.hpp"
#include "kit/value_class.hpp"
#include "rinex/obs_classes.hpp"

namespace veldrian::bind::rinex_obs {

namespace {

// Tests for presence, not for a nonzero value: a stored 0 becomes the Python int 0, and only an
// empty optional becomes None.
template <class T>
py::object optional_int(const std::optional<T>& v) {
    return v ? py::object(py::int_(*v)) : py::none();
}

std::string debug_optional_u8(const std::optional<std::uint8_t>& v) {
    // The byte is widened to `unsigned` so that it is formatted as a number and not as a character
    // type: 7 is written as the digit 7, not as control code 7.
    return debug_optional(v, [](std::uint8_t x) { return plain(static_cast<unsigned>(x)); });
}

// Satellite values keyed by token text, as the Python dicts are built.
py::dict values_by_token(const core::SatelliteValues& values) {
    // The map sorts by token text, and Python dicts keep insertion order, so the resulting dict
    // iterates in ascending text order, G02 before G10. It stores pointers to avoid copying the
    // value lists; they stay valid because `values` outlives the map.
    std::map<std::string, const std::vector<core::ObsValue>*> by_token;
    for (const auto& [sat, list] : values) by_token.emplace(sat.token(), &list);
    py::dict out;
    for (const auto& [token, list] : by_token) {
        py::list items;
        // Blank observations are appended like any other, as ObsValue objects whose value is None.
        // Dropping them would shift later entries and break the match between list position and
        // observation code.
        for (const auto& v : *list) items.append(py::cast(v));
        out[py::str(token)] = items;
    }
    return out;
}

// Follows the container's own iteration order, whereas `values_by_token` orders by text. The two
// may differ, so Python callers should pair satellites with values by token and not by position.
py::list tokens_of(const core::SatelliteValues& values) {
    py::list out;
    for (const auto& [sat, list] : values) out.append(py::str(sat.token()));
    return out;
}

}  // namespace

// This exact wording, with its `inner` wrapper, ends up in the representation of ObsEpoch.
// ObsEpochTime's own `__repr__` uses a shorter form, so changing one does not change the other.
std::string epoch_time_wrapper_debug(const core::ObsEpochTime& time) {
    return "PyObsEpochTime { inner: " + core::debug(time) + " }";
}

void add_obs_epoch_time(py::module_& module) {
    using T = core::ObsEpochTime;
    auto cls = add_class<T>(module, "ObsEpochTime",
                            "A civil epoch exactly as a RINEX epoch field states it, in the file's time scale.");
    no_constructor(cls);
    // Two objects compare by the values they hold and not by identity, so separate reads of the
    // same epoch are equal.
    value_equality(cls);
    cls.def_property_readonly("year", [](const T& t) { return t.year; }, "Calendar year in the file time scale.");
    cls.def_property_readonly("month", [](const T& t) { return t.month; }, "Calendar month, 1 to 12.");
    cls.def_property_readonly("day", [](const T& t) { return t.day; }, "Day of month, 1 to 31.");
    cls.def_property_readonly("hour", [](const T& t) { return t.hour; }, "Hour of day, 0 to 23.");
    cls.def_property_readonly("minute", [](const T& t) { return t.minute; }, "Minute of hour, 0 to 59.");
    cls.def_property_readonly("second", [](const T& t) { return t.second; },
                              "Fractional seconds of the minute in the file time scale.");
    cls.def("__repr__", [](const T& t) {
        char text[128];
        // The small fields are cast because `%u` in a variadic call expects an `unsigned`.
        // `%06.3f` pads seconds to two integer digits, so 5.25 prints as 05.250. It also rounds to
        // milliseconds: 59.9996 prints as 60.000, and two unequal epochs can print alike.
        // `snprintf` bounds the write to the buffer.
        std::snprintf(text, sizeof text, "ObsEpochTime(%04d-%02u-%02uT%02u:%02u:%06.3f)", t.year,
                      static_cast<unsigned>(t.month), static_cast<unsigned>(t.day), static_cast<unsigned>(t.hour),
                      static_cast<unsigned>(t.minute), t.second);
        return std::string(text);
    });
}

void add_obs_value(py::module_& module) {
    using T = core::ObsValue;
    auto cls = add_class<T>(module, "ObsValue",
                            "One observation value with its loss-of-lock and signal-strength indicators; a blank "
                            "field is None, not zero.");
    no_constructor(cls);
    value_equality(cls);
    // The value is tested for presence, so an observed 0.0 stays 0.0 and is not mistaken for a
    // blank.
    cls.def_property_readonly("value", [](const T& v) { return v.value ? py::object(py::float_(*v.value)) : py::none(); },
                              "Observed value, or None if blank.");
    cls.def_property_readonly("lli", [](const T& v) { return optional_int(v.lli); }, "Loss-of-lock indicator, or None.");
    cls.def_property_readonly("ssi", [](const T& v) { return optional_int(v.ssi); },
                              "Signal-strength indicator, or None.");
    cls.def("__repr__", [](const T& v) {
        return Repr("ObsValue")
            .field("value", debug_optional(v.value, [](double x) { return debug_float(x); }))
            .field("lli", debug_optional_u8(v.lli))
            .field("ssi", debug_optional_u8(v.ssi))
            .str();
    });
}

void add_obs_epoch(py::module_& module) {
    using T = core::ObsEpoch;
    auto cls = add_class<T>(module, "ObsEpoch",
                            "One epoch record: observation epoch (flag 0 or 1), event (2 to 5, records kept "
                            "verbatim) or cycle-slip record (6, slips held apart from measurements).");
    no_constructor(cls);
    value_equality(cls);
    // An event may carry no time of its own, so Python code has to handle None before it reads the
    // calendar fields.
    cls.def_property_readonly("epoch", [](const T& e) { return e.epoch ? py::cast(*e.epoch) : py::none(); },
                              "Civil epoch in the file time scale; None for an untimed event.");
    cls.def_property_readonly("flag", [](const T& e) { return e.flag; },
                              "RINEX epoch flag: 0 normal observation epoch, 6 cycle slips.");
    cls.def_property_readonly(
        "rcv_clock_offset_s",
        [](const T& e) { return e.rcv_clock_offset_s ? py::object(py::float_(*e.rcv_clock_offset_s)) : py::none(); },
        "Receiver clock offset from the epoch line, seconds, or None.");
    cls.def_property_readonly("epoch_picoseconds", [](const T& e) { return optional_int(e.epoch_picoseconds); },
                              "RINEX 4 epoch picoseconds, or None.");
    cls.def_property_readonly("declared_record_count", [](const T& e) { return e.declared_record_count; },
                              "Satellite or special-record count declared on the epoch line.");
    cls.def_property_readonly(
        "special_records",
        [](const T& e) {
            // An empty source vector gives an empty list, never None, so callers can loop over it
            // without a check.
            py::list out;
            for (const auto& r : e.special_records) out.append(utf8_str(r));
            return out;
        },
        "An event's records as written; empty for observation and cycle-slip epochs.");
    cls.def_property_readonly("satellites", [](const T& e) { return tokens_of(e.sats); },
                              "Tokens of the satellites with values, in satellite order.");
    // Takes the container's size directly, which is cheaper than taking the length of `satellites`
    // or `sats`, both of which are rebuilt on each read.
    cls.def_property_readonly("satellite_count", [](const T& e) { return e.sats.size(); },
                              "Number of satellites with values at this epoch.");
    cls.def_property_readonly("cycle_slip_satellites", [](const T& e) { return tokens_of(e.cycle_slips); },
                              "Tokens of the satellites reporting cycle slips, in satellite order.");
    cls.def_property_readonly("cycle_slip_count", [](const T& e) { return e.cycle_slips.size(); },
                              "Number of satellites reporting cycle slips.");
    // Cycle slips go through the same conversion as `sats`, so they have the same shape and key
    // order. They stay a separate dict so that slip counts are not read as measurements.
    cls.def_property_readonly("cycle_slips", [](const T& e) { return values_by_token(e.cycle_slips); },
                              "Cycle slips per satellite token (ascending token text), held apart from measurements.");
    // The whole dict, with one ObsValue per entry, is rebuilt on each access. Code that visits
    // many satellites should hold on to the returned dict instead of reading the property for each
    // one.
    cls.def_property_readonly("sats", [](const T& e) { return values_by_token(e.sats); },
                              "Values per satellite token (ascending token text), index-aligned with the union code "
                              "list of the satellite's constellation.");
    // The epoch is shown in the wrapper form, while satellites and special records appear only as
    // counts. The flag is widened to `unsigned` so that it prints as a number.
    cls.def("__repr__", [](const T& e) {
        return Repr("ObsEpoch")
            .field("epoch", debug_optional(e.epoch, [](const core::ObsEpochTime& t) { return epoch_time_wrapper_debug(t); }))
            .field("flag", plain(static_cast<unsigned>(e.flag)))
            .field("satellite_count", plain(e.sats.size()))
            .field("special_records", plain(e.special_records.size()))
            .str();
    });
}

void add_obs_header_timeline(py::module_& module) {
    using T = core::ObsHeaderTimeline;
    auto cls = add_class<T>(module, "ObsHeaderTimeline",
                            "The header in effect at each epoch of a product, found by binary search.");
    no_constructor(cls);
    cls.def(
        "at", [](const T& t, py::object i) { return t.at(arg_u64(i, "epoch_index")); },
        "at($self, epoch_index)\n--\n\nThe header in effect at an epoch index; past the last epoch, the header after "
        "every event.",
        py::arg("epoch_index"));
    // With segments starting at epochs 0 and 12, index 11 belongs to segment 0 and index 12 to
    // segment 1, as a header takes effect at its own start index.
    cls.def(
        "segment_index", [](const T& t, py::object i) { return t.segment_index(arg_u64(i, "epoch_index")); },
        "segment_index($self, epoch_index)\n--\n\nThe position in segments() of the header in effect at the index.",
        py::arg("epoch_index"));
    cls.def(
        "segments",
        [](const T& t) {
            py::list out;
            // The header is dereferenced before the cast, so each tuple holds a Python copy that
            // does not depend on the timeline's lifetime.
            for (const auto& [index, header] : t.segments()) out.append(py::make_tuple(index, py::cast(*header)));
            return out;
        },
        "segments($self)\n--\n\nEach header with the index of the first epoch it is in effect at, in file order, "
        "beginning with (0, file header).");
    cls.def_property_readonly("segment_count", [](const T& t) { return t.segment_count(); },
                              "The number of segments, the file header's included.");
    // `len()` counts header segments, not epochs, so it must not be used as the bound for the
    // epoch indices that `at` takes.
    cls.def("__len__", [](const T& t) { return t.segment_count(); });
    cls.def("__repr__", [](const T& t) { return Repr("ObsHeaderTimeline").field("segments", plain(t.segment_count())).str(); });
}

}  // namespace veldrian::bind::rinex_obs
