// ObsHeader and the header record classes ObsPhaseShift, ObsScaleFactor,
// ObsLeapSeconds and GlonassBiasResult.
#include <pybind11/pybind11.h>

#include <map>
#include <string>

#include "frames/frames.hpp"
#include "id/gnss_system.hpp"
#include "kit/args.hpp"
#include "kit/module.hpp"
#include "kit/numpy.hpp"
#include "kit/repr.hpp"
#include "kit/value_class.hpp"
#include "rinex_obs/queries.hpp"
#include "rinex/obs_classes.hpp"

namespace veldrian::bind::rinex_obs {

namespace {

using veldrian_core::id::GnssSystem;

// The answer of the code-phase bias query, as the Python class holds it.
struct BiasResult {
    // The core result is a variant. Wrapping it in a struct gives pybind11 a class type to
    // register, on which the status, value and correction properties can be defined.
    core::GlonassBiasResult result;
};

// None stands for an absent field only; any text that is present comes out as a `str`.
py::object optional_text(const std::optional<std::string>& v) { return v ? py::object(py::str(*v)) : py::none(); }
// A stored 0.0 is returned as 0.0, which keeps an explicit zero apart from a blank field. The
// correction and bias properties below rely on that difference.
py::object optional_f64(const std::optional<double>& v) { return v ? py::object(py::float_(*v)) : py::none(); }
template <class T>
py::object optional_int(const std::optional<T>& v) {
    return v ? py::object(py::int_(*v)) : py::none();
}

py::object vec3_to_py(const std::optional<std::array<double, 3>>& v) {
    if (!v) return py::none();
    // A new array is allocated for each call and filled by copy, so writing to it from numpy does
    // not change the header.
    NewF64Array out = new_f64_array({3});
    for (int i = 0; i < 3; ++i) out.data[i] = (*v)[i];
    return out.array;
}

py::list texts_to_py(const std::vector<std::string>& v) {
    py::list out;
    for (const auto& s : v) out.append(py::str(s));
    return out;
}

std::string debug_optional_text(const std::optional<std::string>& v) {
    return debug_optional(v, [](const std::string& s) { return debug_text(s); });
}
std::string debug_optional_f64(const std::optional<double>& v) {
    return debug_optional(v, [](double x) { return debug_float(x); });
}
std::string debug_optional_i64(const std::optional<std::int64_t>& v) {
    return debug_optional(v, [](std::int64_t x) { return plain(x); });
}
// Writes the entries between brackets, with a separator before each one but the first: three
// entries get two separators, and an empty vector gives just the brackets. Blank entries keep
// their place.
std::string debug_list(const std::vector<std::optional<double>>& v) {
    std::string out = "[";
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (i) out += ", ";
        out += debug_optional_f64(v[i]);
    }
    return out + "]";
}

// The civil time and its scale are handed out together, since the calendar fields alone do not say
// which time system they are in. Either both are present or the whole pair is None.
py::object time_pair_to_py(const std::optional<core::ObsTime>& v) {
    if (!v) return py::none();
    return py::make_tuple(py::cast(v->first), frames::time_scale_to_py(v->second));
}

py::list codes_of(const core::CodeLists& lists, GnssSystem system) {
    // Uses `find`, as `lists` is const and a lookup must not add an entry. A constellation that is
    // missing gives an empty list, so the caller cannot tell it from one present without codes.
    auto it = lists.find(system);
    return it == lists.end() ? py::list() : texts_to_py(it->second);
}

// Collects just the keys, in the container's iteration order, and leaves the conversion to Python
// values to `gnss_systems_to_py`.
py::list systems_of(const core::CodeLists& lists) {
    std::vector<GnssSystem> systems;
    for (const auto& [s, codes] : lists) systems.push_back(s);
    return gnss_systems_to_py(systems);
}

}  // namespace

void add_obs_scale_factor(py::module_& module) {
    using T = core::ObsScaleFactor;
    auto cls = add_class<T>(module, "ObsScaleFactor", "One SYS / SCALE FACTOR record of an observation header.");
    no_constructor(cls);
    value_equality(cls);
    cls.def_property_readonly("system", [](const T& v) { return gnss_system_to_py(v.system); },
                              "The constellation the factor applies to.");
    // Stored values are divided by this factor, not multiplied: with a factor of 100, a stored
    // 12345 stands for 123.45.
    cls.def_property_readonly("factor", [](const T& v) { return v.factor; },
                              "The factor stored observations are divided by before use (1, 10, 100 or 1000).");
    cls.def_property_readonly("codes", [](const T& v) { return texts_to_py(v.codes); },
                              "The codes affected; empty means every code of the constellation.");
    cls.def("__repr__", [](const T& v) {
        // The codes are quoted one by one and joined by hand, then passed to `field` as finished
        // text. Passing the joined string through `debug_text` as well would quote the whole list
        // a second time.
        std::string codes = "[";
        for (std::size_t i = 0; i < v.codes.size(); ++i) {
            if (i) codes += ", ";
            codes += debug_text(v.codes[i]);
        }
        codes += "]";
        // The constellation appears here by its display name, while the `system` property returns
        // the converted Python value.
        return Repr("ObsScaleFactor")
            .field("system", veldrian_core::id::system_display_name(v.system))
            .field("factor", plain(v.factor))
            .field("codes", codes)
            .str();
    });
}

void add_obs_leap_seconds(py::module_& module) {
    using T = core::ObsLeapSeconds;
    auto cls = add_class<T>(module, "ObsLeapSeconds", "The LEAP SECONDS record of an observation header.");
    no_constructor(cls);
    value_equality(cls);
    // The current count is the one field here that is not optional; the others may each be blank
    // on their own, so a week without a day is representable.
    cls.def_property_readonly("current", [](const T& v) { return v.current; }, "Current number of leap seconds.");
    cls.def_property_readonly("delta_future", [](const T& v) { return optional_int(v.delta_future); },
                              "Future or past leap-second count, or None when blank.");
    cls.def_property_readonly("week", [](const T& v) { return optional_int(v.week); },
                              "Week number field, or None when blank.");
    cls.def_property_readonly("day", [](const T& v) { return optional_int(v.day); },
                              "Day number field, or None when blank.");
    // The identifier stays as text and is not mapped to a time scale, because mapping would lose
    // the difference between spellings such as BDS and BDT.
    cls.def_property_readonly("time_system", [](const T& v) { return optional_text(v.time_system); },
                              "The time-system identifier exactly as written (BDS and BDT stay apart), or None.");
    cls.def("__repr__", [](const T& v) {
        return Repr("ObsLeapSeconds")
            .field("current", plain(v.current))
            .field("delta_future", debug_optional_i64(v.delta_future))
            .field("week", debug_optional_i64(v.week))
            .field("day", debug_optional_i64(v.day))
            .field("time_system", debug_optional_text(v.time_system))
            .str();
    });
}

void add_glonass_bias_result(py::module_& module) {
    // The registered type is the local wrapper, but Python sees it under the name
    // GlonassBiasResult. `ObsHeader.glonass_code_phase_bias` returns it, so this class has to be
    // registered before that method is called.
    auto cls = add_class<BiasResult>(module, "GlonassBiasResult",
                                     "The GLONASS COD/PHS/BIS answer for one code: available, none, unknown or "
                                     "ambiguous.");
    no_constructor(cls);
    auto status = [](const BiasResult& r) { return std::string(core::glonass_bias_status(r.result)); };
    // The return type is spelled out because the two branches return different pybind11 types,
    // which the compiler could not deduce to one.
    auto value = [](const BiasResult& r) -> py::object {
        // `get_if` returns null when the variant holds another alternative, so none, unknown and
        // ambiguous answers all give None here. Python callers need `status` to tell them apart.
        if (auto a = std::get_if<core::GlonassBiasAvailable>(&r.result)) return py::float_(a->value);
        return py::none();
    };
    cls.def_property_readonly("status", status, "\"available\", \"none\", \"unknown\" or \"ambiguous\".");
    cls.def_property_readonly("value", value, "The bias in metres when available, else None.");
    // Both names are bound to the same lambda, so `value` and `bias_m` cannot drift apart.
    cls.def_property_readonly("bias_m", value, "The same as value.");
    // The four tests go by the position of the alternative in the variant: 0 available, 1 none, 2
    // unknown, 3 ambiguous. Reordering the alternatives would change these answers without a
    // compile error, whereas the `get_if` calls select by type and would still work. Keep the
    // indices in step with the variant.
    cls.def_property_readonly("is_available", [](const BiasResult& r) { return r.result.index() == 0; },
                              "Whether the status is \"available\".");
    cls.def_property_readonly("is_none", [](const BiasResult& r) { return r.result.index() == 1; },
                              "Whether the status is \"none\".");
    cls.def_property_readonly("is_unknown", [](const BiasResult& r) { return r.result.index() == 2; },
                              "Whether the status is \"unknown\".");
    cls.def_property_readonly("is_ambiguous", [](const BiasResult& r) { return r.result.index() == 3; },
                              "Whether the status is \"ambiguous\".");
    cls.def_property_readonly(
        "corrections",
        [](const BiasResult& r) {
            py::list out;
            if (auto a = std::get_if<core::GlonassBiasAmbiguous>(&r.result)) {
                // A blank among the conflicting entries is kept as None, so the length of the list
                // equals the number of entries in conflict.
                for (const auto& c : a->corrections) out.append(optional_f64(c));
            }
            return out;
        },
        "The conflicting biases in header order when ambiguous (a blank one as None); empty otherwise.");
    cls.def("__repr__", [](const BiasResult& r) {
        const std::string s(core::glonass_bias_status(r.result));
        // The builder is a named object because the fields depend on the answer: available adds
        // `value`, ambiguous adds `corrections`, and the other two answers show the status alone.
        Repr repr("GlonassBiasResult");
        repr.field("status", debug_text(s));
        if (auto a = std::get_if<core::GlonassBiasAvailable>(&r.result)) {
            // The plain double converts to an optional for this call, so the value is printed in
            // the form used for present optional values, not as a bare number.
            repr.field("value", debug_optional_f64(a->value));
        } else if (auto m = std::get_if<core::GlonassBiasAmbiguous>(&r.result)) {
            repr.field("corrections", debug_list(m->corrections));
        }
        return repr.str();
    });
}

void add_obs_phase_shift(py::module_& module) {
    using T = core::ObsPhaseShift;
    auto cls = add_class<T>(module, "ObsPhaseShift", "One SYS / PHASE SHIFT record of an observation header.");
    no_constructor(cls);
    value_equality(cls);
    cls.def_property_readonly("system", [](const T& v) { return gnss_system_to_py(v.system); },
                              "The constellation the correction applies to.");
    // A record without a code is a statement of its own about the whole constellation, so it must
    // not be skipped as incomplete.
    cls.def_property_readonly("code", [](const T& v) { return optional_text(v.code); },
                              "The carrier code (L1C); None for a record naming only its constellation, which "
                              "declares that constellation's phase alignment unknown.");
    // Read this together with `code`. With a code, None means that no correction was applied;
    // without a code, the alignment is unknown and None must not be taken as zero.
    cls.def_property_readonly("correction_cycles", [](const T& v) { return optional_f64(v.correction_cycles); },
                              "The correction in cycles; None where the field is blank (no correction applied "
                              "when the record names a code).");
    cls.def_property_readonly(
        "satellites",
        [](const T& v) {
            py::list out;
            for (const auto& s : v.satellites) out.append(py::str(s.token()));
            return out;
        },
        "Satellite tokens the correction is restricted to; empty means all.");
    // These tokens are kept as raw text, apart from `satellites`, whose entries are parsed
    // identifiers turned back into tokens. Both lists are needed to see everything the record
    // names.
    cls.def_property_readonly("unrepresentable_satellites", [](const T& v) { return texts_to_py(v.unrepresentable_satellites); },
                              "Satellite tokens no identifier can hold, kept for a lossless rewrite.");
    // Use this instead of testing `satellites` alone: a record that names only unrepresentable
    // satellites has an empty `satellites` list and still does not cover the whole constellation.
    cls.def("covers_every_satellite", [](const T& v) { return v.covers_every_satellite(); },
            "covers_every_satellite($self)\n--\n\nTrue when both satellite lists are empty.");
    cls.def("satellite_count", [](const T& v) { return v.satellite_count(); },
            "satellite_count($self)\n--\n\nThe number of satellites, representable or not.");
    // The satellite restriction is not shown, so two records that differ only in their satellites
    // print the same text while comparing unequal.
    cls.def("__repr__", [](const T& v) {
        return Repr("ObsPhaseShift")
            .field("system", veldrian_core::id::system_display_name(v.system))
            .field("code", debug_optional_text(v.code))
            .field("correction_cycles", debug_optional_f64(v.correction_cycles))
            .str();
    });
}

void add_obs_header(py::module_& module) {
    using H = core::ObsHeader;
    auto cls = add_class<H>(module, "ObsHeader",
                            "A RINEX observation header: the file header of a product, or the header in effect "
                            "at an epoch. Every property returns a detached copy.");
    // Headers are obtained from a product or a timeline. The properties are read-only and return
    // copies, so editing a returned list or array has no effect on the header.
    no_constructor(cls);
    cls.def_property_readonly("version", [](const H& h) { return h.version; }, "RINEX version, for example 3.05.");
    cls.def_property_readonly("approx_position_m", [](const H& h) { return vec3_to_py(h.approx_position_m); },
                              "A-priori receiver position (ECEF metres, shape (3,)) or None.");
    cls.def_property_readonly("antenna_delta_hen_m", [](const H& h) { return vec3_to_py(h.antenna_delta_hen_m); },
                              "Antenna height, east and north offsets in metres (shape (3,)) or None.");
    cls.def_property_readonly("interval_s", [](const H& h) { return optional_f64(h.interval_s); },
                              "Nominal epoch interval in seconds, or None.");
    cls.def_property_readonly("marker_name", [](const H& h) { return optional_text(h.marker_name); }, "Marker name.");
    cls.def_property_readonly("marker_number", [](const H& h) { return optional_text(h.marker_number); },
                              "Marker number.");
    cls.def_property_readonly("marker_type", [](const H& h) { return optional_text(h.marker_type); }, "Marker type.");
    cls.def_property_readonly("observer", [](const H& h) { return optional_text(h.observer); }, "Observer name.");
    cls.def_property_readonly("agency", [](const H& h) { return optional_text(h.agency); }, "Agency name.");
    // Builds a getter for one text field of the receiver record from a pointer to member, so the
    // three properties share a single test for absence.
    auto receiver_part = [](std::string core::ReceiverInfo::*field) {
        // `field` is captured by value because the getter runs long after `receiver_part` has
        // returned; a reference to the parameter would dangle. When the record is absent, all
        // three properties give None together.
        return [field](const H& h) -> py::object { return h.receiver ? py::object(py::str((*h.receiver).*field)) : py::none(); };
    };
    cls.def_property_readonly("receiver_number", receiver_part(&core::ReceiverInfo::number),
                              "Receiver serial number (None when the receiver record is absent).");
    cls.def_property_readonly("receiver_type", receiver_part(&core::ReceiverInfo::receiver_type), "Receiver type.");
    cls.def_property_readonly("receiver_version", receiver_part(&core::ReceiverInfo::version),
                              "Receiver firmware or version.");
    // The same pattern as for the receiver, tested against the antenna record instead: a header
    // can have one record without the other.
    auto antenna_part = [](std::string core::AntennaInfo::*field) {
        return [field](const H& h) -> py::object { return h.antenna ? py::object(py::str((*h.antenna).*field)) : py::none(); };
    };
    cls.def_property_readonly("antenna_number", antenna_part(&core::AntennaInfo::number),
                              "Antenna serial number (None when the antenna record is absent).");
    cls.def_property_readonly("antenna_type", antenna_part(&core::AntennaInfo::antenna_type), "Antenna type.");
    // A third factory of the same kind, for the program record. The member pointer type names the
    // struct, so a field of another record cannot be passed by mistake.
    auto program_part = [](std::string veldrian_core::rinex_obs::PgmRunByDate::*field) {
        return [field](const H& h) -> py::object {
            return h.program_run_by_date ? py::object(py::str((*h.program_run_by_date).*field)) : py::none();
        };
    };
    cls.def_property_readonly("program", program_part(&core::PgmRunByDate::program),
                              "Program of PGM / RUN BY / DATE (None when that record is absent).");
    cls.def_property_readonly("run_by", program_part(&core::PgmRunByDate::run_by), "Agency or user of the same record.");
    cls.def_property_readonly("program_date", program_part(&core::PgmRunByDate::date), "Date text of the same record.");
    cls.def_property_readonly("comments", [](const H& h) { return texts_to_py(h.comments); },
                              "Header comments in file order.");
    // This is the count the header declares, not one derived from the data, so it can be absent
    // and need not match the satellites found in the epochs.
    cls.def_property_readonly("n_satellites", [](const H& h) { return optional_int(h.n_satellites); },
                              "Declared distinct-satellite count, or None.");
    // Takes its keys from `obs_codes`, the union lists, so a constellation first declared by a
    // later event is listed as well. `declared_systems` below reads `declared_obs_codes` and
    // covers this header alone.
    cls.def_property_readonly("systems", [](const H& h) { return systems_of(h.obs_codes); },
                              "Constellations with union code lists, in constellation order.");
    cls.def_property_readonly("declared_systems", [](const H& h) { return systems_of(h.declared_obs_codes); },
                              "Constellations declaring code lists in this header, in constellation order.");
    cls.def_property_readonly("rinex2_types", [](const H& h) { return texts_to_py(h.rinex2_types); },
                              "RINEX 2 # / TYPES OF OBSERV names as read.");
    // The optional is tested before it is dereferenced; None means that the version record names
    // no single constellation.
    cls.def_property_readonly(
        "rinex2_system", [](const H& h) { return h.rinex2_system ? gnss_system_to_py(*h.rinex2_system) : py::none(); },
        "Constellation of a single-system RINEX 2 version record, or None.");
    cls.def_property_readonly("signal_strength_unit", [](const H& h) { return optional_text(h.signal_strength_unit); },
                              "Signal-strength unit, such as DBHZ.");
    cls.def_property_readonly(
        "leap_seconds", [](const H& h) { return h.leap_seconds ? py::cast(*h.leap_seconds) : py::none(); },
        "The LEAP SECONDS record, or None.");
    cls.def_property_readonly(
        "prn_obs_counts",
        [](const H& h) {
            // Entries are sorted by token text through a map of pointers, the same scheme as the
            // epoch dicts, so that iteration order in Python is predictable. The pointers refer
            // into `h`, which outlives the loop.
            std::map<std::string, const std::vector<std::optional<std::size_t>>*> by_token;
            for (const auto& [sat, counts] : h.prn_obs_counts) by_token.emplace(sat.token(), &counts);
            py::dict out;
            for (const auto& [token, counts] : by_token) {
                py::list list;
                // A blank count becomes None and keeps its position; a count of 0 stays 0.
                // Skipping blanks would move the later counts onto the wrong observation types.
                for (const auto& c : *counts) list.append(optional_int(c));
                out[py::str(token)] = list;
            }
            return out;
        },
        "PRN / # OF OBS counts per satellite token (ascending token text), a blank count as None.");
    cls.def_property_readonly("unretained_header_labels", [](const H& h) { return texts_to_py(h.unretained_header_labels); },
                              "Labels of header records not retained, disclosed as dropped on rewrite.");
    cls.def_property_readonly(
        "glonass_cod_phs_bis",
        [](const H& h) -> py::object {
            // An absent record gives None, while a record without entries gives an empty list.
            // Callers that only test for truth would merge the two cases.
            if (!h.glonass_cod_phs_bis) return py::none();
            py::list out;
            // The entries are listed raw, so a code that occurs more than once shows up each time.
            // `glonass_code_phase_bias` is the query that resolves them into one answer.
            for (const auto& [code, bias] : *h.glonass_cod_phs_bis) out.append(py::make_tuple(code, optional_f64(bias)));
            return out;
        },
        "Raw GLONASS COD/PHS/BIS entries (code, bias or None); None when the header has no such record.");
    cls.def_property_readonly(
        "phase_shifts",
        [](const H& h) {
            py::list out;
            for (const auto& p : h.phase_shifts) out.append(py::cast(p));
            return out;
        },
        "Phase-shift records in header order.");
    // The factors are only reported here; this getter does not apply them to any observation.
    cls.def_property_readonly(
        "scale_factors",
        [](const H& h) {
            py::list out;
            for (const auto& s : h.scale_factors) out.append(py::cast(s));
            return out;
        },
        "Scale-factor records in header order.");
    cls.def_property_readonly(
        "glonass_slots",
        [](const H& h) {
            py::list out;
            // Each entry is a pair and not a dict item, so Python code that needs lookup by slot
            // can pass the list to `dict()`.
            for (const auto& [slot, channel] : h.glonass_slots) out.append(py::make_tuple(slot, channel));
            return out;
        },
        "(slot, FDMA channel) pairs in ascending slot order.");
    // Returned as a pair because ObsEpochTime does not carry its time scale. It is None when the
    // header states no such time, so test before unpacking.
    cls.def_property_readonly("time_of_first_obs", [](const H& h) { return time_pair_to_py(h.time_of_first_obs); },
                              "(ObsEpochTime, TimeScale) of the first observation, or None.");
    cls.def_property_readonly("time_of_last_obs", [](const H& h) { return time_pair_to_py(h.time_of_last_obs); },
                              "(ObsEpochTime, TimeScale) of the last observation, or None.");
    // Looks in the union lists, which are the ones the value lists in `ObsEpoch.sats` line up
    // with: the code at position 2 names the value at position 2. The argument name is passed
    // along for use in conversion errors.
    cls.def(
        "obs_codes", [](const H& h, py::object system) { return codes_of(h.obs_codes, arg_gnss_system(system, "system")); },
        "obs_codes($self, system)\n--\n\nThe union code list of a constellation (the file header's codes first, then "
        "each code a later event declares); empty when it has none.",
        py::arg("system"));
    // Answers from this header's own declaration only. It can be shorter than the union list, so
    // its positions must not be used to index the values of an epoch.
    cls.def(
        "declared_obs_codes",
        [](const H& h, py::object system) { return codes_of(h.declared_obs_codes, arg_gnss_system(system, "system")); },
        "declared_obs_codes($self, system)\n--\n\nThe code list this header declares for a constellation; empty when "
        "it declares none.",
        py::arg("system"));
    // The query's variant is wrapped in `BiasResult` before it is returned, since that is the
    // registered class. A code without a usable bias is reported through the status and not as an
    // exception.
    cls.def(
        "glonass_code_phase_bias",
        [](const H& h, py::object code) { return BiasResult{core::glonass_code_phase_bias(h, arg_str(code, "code"))}; },
        "glonass_code_phase_bias($self, code)\n--\n\nThe GLONASS COD/PHS/BIS bias this header gives a code.",
        py::arg("code"));
    // `systems` is shown as a count, unlike the property of that name, which returns the list:
    // union lists for GPS and Galileo print as 2.
    cls.def("__repr__", [](const H& h) {
        return Repr("ObsHeader")
            .field("version", plain(h.version))
            .field("systems", plain(h.obs_codes.size()))
            .field("marker_name", debug_optional_text(h.marker_name))
            .str();
    });
}

}  // namespace veldrian::bind::rinex_obs
