// SSR enumerations, the solution identity, the correction views and the
// decoded message class.
#include <fmt/format.h>

#include <string>
#include <string_view>

#include "id/gnss_system.hpp"
#include "kit/args.hpp"
#include "kit/enum_class.hpp"
#include "kit/module.hpp"
#include "kit/repr.hpp"
#include "kit/repr_numbers.hpp"
#include "kit/value_class.hpp"
#include "rtcm/rtcm.hpp"
#include "rtcm/encode_error.hpp"
#include "rtcm/errors.hpp"
#include "ssr/classes.hpp"

namespace veldrian::bind {
namespace {

namespace cs = veldrian_core::ssr;
using veldrian_core::rtcm::SsrKind;

// Presents the core's SSR enumerations, correction records and decoded messages to Python as
// read-only classes, and converts enum arguments back to core values. The numbers in the member
// tables are the link between both sides: conversions in either direction are plain casts, so they
// must equal the core enumerators. Enum classes are obtained through accessor functions that
// registration, property getters and argument parsing all use. Correction objects cannot be
// constructed in Python, and a decoded message can also be encoded back into bytes.
constexpr EnumMember kKinds[] = {{"ORBIT", 0},      {"CLOCK", 1}, {"COMBINED_ORBIT_CLOCK", 2}, {"CODE_BIAS", 3},
                                 {"PHASE_BIAS", 4}, {"URA", 5},   {"HIGH_RATE_CLOCK", 6}};
// The numbers also index the label array in source_label, so value 1 must be GALILEO_HAS here and
// "galileo_has" there.
constexpr EnumMember kSources[] = {{"RTCM_SSR", 0}, {"GALILEO_HAS", 1}, {"IGS_SSR", 2}};
// The store bindings pick their default reference points from this table by number, so changing
// the numbers changes those defaults.
constexpr EnumMember kPoints[] = {{"ANTENNA_PHASE_CENTER", 0}, {"CENTER_OF_MASS", 1}};

// Used both by the enum's `label` property and by the message class, so a kind reads the same in
// each place.
std::string_view kind_label(std::int64_t v) { return veldrian_core::rtcm::ssr_kind_text(static_cast<SsrKind>(v)); }

// The index is not checked: `v` must be 0, 1 or 2, and a new source needs a label in the same
// position. Returning a view of the local array's element is fine because the characters belong to
// string literals, which outlive the call.
std::string_view source_label(std::int64_t v) {
    constexpr std::string_view labels[] = {"rtcm_ssr", "galileo_has", "igs_ssr"};
    return labels[v];
}

// CPython walks this table until it meets the all-null entry, so new properties go before it. The
// table must have static lifetime because the type keeps pointing at it.
PyGetSetDef kKindGetset[] = {
    {"label", &enum_label_getter<&kind_label>, nullptr, "Stable message-kind label.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};
// Ends with the same null entry; its getter passes the member's number to source_label.
PyGetSetDef kSourceGetset[] = {
    {"label", &enum_label_getter<&source_label>, nullptr, "Stable provider-family label.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// The core value is reused as the member number, so a source added to the core also needs an entry
// in kSources.
py::object source_to_py(cs::SsrSource s) { return enum_new_instance(ssr_source_type(), static_cast<int>(s)); }

// Only the Galileo HAS form carries a number, so a nav_message of 0 gives "has:0" while the other
// two are fixed words. The last line assumes that nothing else is left: a fourth variant
// alternative would make std::get throw std::bad_variant_access.
std::string nav_label(const cs::SsrNavMessage& nav) {
    if (std::holds_alternative<cs::nav_message::RtcmSsr>(nav)) return "rtcm";
    if (std::holds_alternative<cs::nav_message::IgsSsr>(nav)) return "igs_ssr";
    return fmt::format("has:{}", std::get<cs::nav_message::GalileoHas>(nav).nav_message);
}

// Adds the three time properties shared by the orbit and high-rate classes. `T` has to be named by
// the caller, since it cannot be deduced from `cls`. The clock class spells out the same
// properties itself, so a change here must be repeated there.
template <typename T, typename Cls>
void epochs(Cls& cls) {
    cls.def_property_readonly("ref_epoch_j2000_s", [](const T& v) { return v.ref_epoch_j2000_s; },
                              "Reference epoch, J2000 seconds.")
        .def_property_readonly("update_interval_s", [](const T& v) { return v.update_interval_s; },
                               "SSR update interval, seconds.")
        .def_property_readonly("transmitted_epoch_j2000_s", [](const T& v) { return v.transmitted_epoch_j2000_s; },
                               "Epoch the correction was transmitted for, J2000 seconds.");
}

// Getters read straight from the core record, so the units are those the core stores, with no
// scaling here. Reading `solution` converts an SsrSolution, which requires that class to have been
// registered.
void add_orbit_class(py::module_& module) {
    using O = cs::SsrOrbitCorrection;
    auto cls = add_class<O>(module, "SsrOrbitCorrection", "SSR orbit correction for one satellite.");
    no_constructor(cls);
    cls.def_property_readonly("solution", [](const O& o) { return o.solution; }, "Provider and solution identity.")
        .def_property_readonly("iode", [](const O& o) { return o.iode; }, "Issue of data of the corrected ephemeris.")
        .def_property_readonly("iod_ssr", [](const O& o) { return o.iod_ssr; }, "IOD SSR of the message.")
        .def_property_readonly("crs_regional", [](const O& o) { return o.crs_regional; },
                               "True for the regional satellite reference datum.")
        .def_property_readonly(
            "reference_point",
            [](const O& o) {
                // Goes through the enum type so that Python receives a real OrbitReferencePoint
                // member instead of a bare integer.
                return enum_new_instance(orbit_reference_point_type(), static_cast<int>(o.reference_point));
            },
            "Point the correction refers to.")
        .def_property_readonly("radial_m", [](const O& o) { return o.radial_m; }, "Radial correction, metres.")
        .def_property_readonly("along_m", [](const O& o) { return o.along_m; }, "Along-track correction, metres.")
        .def_property_readonly("cross_m", [](const O& o) { return o.cross_m; }, "Cross-track correction, metres.")
        .def_property_readonly("radial_rate_m_s", [](const O& o) { return o.radial_rate_m_s; },
                               "Radial rate, metres per second.")
        .def_property_readonly("along_rate_m_s", [](const O& o) { return o.along_rate_m_s; },
                               "Along-track rate, metres per second.")
        .def_property_readonly("cross_rate_m_s", [](const O& o) { return o.cross_rate_m_s; },
                               "Cross-track rate, metres per second.");
    // The helper takes the class object itself, which is why the chain of definitions stops here
    // and starts again below.
    epochs<O>(cls);
    cls.def_property_readonly("nav_message", [](const O& o) { return nav_label(o.nav_message); },
                              "Navigation message the correction refers to, as a label.")
        .def("__repr__", [](const O& o) {
            // Leaves out rates, epochs and the solution, so two corrections that print alike can
            // still differ.
            return fmt::format("SsrOrbitCorrection(iode={}, iod_ssr={}, radial_m={}, along_m={}, cross_m={})", o.iode,
                               o.iod_ssr, fixed(o.radial_m, 6), fixed(o.along_m, 6), fixed(o.cross_m, 6));
        });
}

// This type reaches Python through the `high_rate` property of a clock correction, which makes a
// copy of the attached term.
void add_high_rate_class(py::module_& module) {
    using H = cs::SsrHighRateClock;
    auto cls = add_class<H>(module, "SsrHighRateClock", "SSR high-rate clock correction for one satellite.");
    no_constructor(cls);
    cls.def_property_readonly("solution", [](const H& h) { return h.solution; }, "Provider and solution identity.")
        .def_property_readonly("c0_m", [](const H& h) { return h.c0_m; }, "High-rate clock term, metres.");
    epochs<H>(cls);
    cls.def_property_readonly("iod_ssr", [](const H& h) { return h.iod_ssr; }, "IOD SSR of the high-rate clock.")
        .def("__repr__", [](const H& h) {
            return fmt::format("SsrHighRateClock(c0_m={}, ref_epoch_j2000_s={})", fixed(h.c0_m, 6),
                               fixed(h.ref_epoch_j2000_s, 3));
        });
}

// `high_rate` is optional: None when no term is attached, otherwise a copy as SsrHighRateClock.
// The term is reported next to c0_m and is not added to it, so a caller who wants the sum has to
// form it.
void add_clock_class(py::module_& module) {
    using C = cs::SsrClockCorrection;
    auto cls = add_class<C>(module, "SsrClockCorrection", "SSR clock correction for one satellite.");
    no_constructor(cls);
    cls.def_property_readonly("solution", [](const C& c) { return c.solution; }, "Provider and solution identity.")
        .def_property_readonly("iod_ssr", [](const C& c) { return c.iod_ssr; }, "IOD SSR of the message.")
        .def_property_readonly("c0_m", [](const C& c) { return c.c0_m; }, "Clock offset, metres.")
        .def_property_readonly("c1_m_s", [](const C& c) { return c.c1_m_s; }, "Clock drift, metres per second.")
        .def_property_readonly("c2_m_s2", [](const C& c) { return c.c2_m_s2; },
                               "Clock drift rate, metres per second squared.")
        .def_property_readonly("ref_epoch_j2000_s", [](const C& c) { return c.ref_epoch_j2000_s; },
                               "Reference epoch, J2000 seconds.")
        .def_property_readonly("update_interval_s", [](const C& c) { return c.update_interval_s; },
                               "SSR update interval, seconds.")
        .def_property_readonly(
            "high_rate",
            [](const C& c) { return c.high_rate ? py::cast(*c.high_rate) : py::object(py::none()); },
            "High-rate term attached to this clock correction, if any.")
        .def_property_readonly("transmitted_epoch_j2000_s", [](const C& c) { return c.transmitted_epoch_j2000_s; },
                               "Epoch the correction was transmitted for, J2000 seconds.")
        .def_property_readonly("nav_message", [](const C& c) { return nav_label(c.nav_message); },
                               "Navigation message the correction refers to, as a label.")
        .def("__repr__", [](const C& c) {
            // Drift and drift rate use exponent form because they can be tiny: 0.0000012 with six
            // fixed decimals would print as 0.000001 and lose its second digit.
            return fmt::format("SsrClockCorrection(iod_ssr={}, c0_m={}, c1_m_s={}, c2_m_s2={})", c.iod_ssr,
                               fixed(c.c0_m, 6), exponent(c.c1_m_s, 6), exponent(c.c2_m_s2, 6));
        });
}

// Wraps the core message and exposes header fields as they were carried. `satellite_count` is what
// the header declares, while the record counts are sizes of what is held. They can differ after a
// lenient decode of a short body: a header of 10 with 7 complete records gives 10 and 7.
void add_message_class(py::module_& module) {
    using M = PySsrMessage;
    auto cls = add_class<M>(module, "SsrMessage", "Decoded RTCM SSR message.");
    no_constructor(cls);
    cls.def_property_readonly("message_number", [](const M& m) { return m.message.message_number; },
                              "RTCM message number of the body (4076 for IGS SSR).")
        .def_property_readonly("system", [](const M& m) { return gnss_system_to_py(m.message.system); },
                               "Satellite system of the message.")
        .def_property_readonly(
            "kind", [](const M& m) { return enum_new_instance(ssr_kind_type(), static_cast<int>(m.message.kind)); },
            "Kind of correction.")
        .def_property_readonly("kind_label", [](const M& m) { return std::string(kind_label(static_cast<int>(m.message.kind))); },
                               "The kind's label.")
        .def_property_readonly("epoch_time_s", [](const M& m) { return m.message.header.epoch_time; },
                               "Header epoch time as carried: seconds of the GPS week, or of the GLONASS day.")
        .def_property_readonly("update_interval_index", [](const M& m) { return m.message.header.update_interval; },
                               "SSR update interval index.")
        .def_property_readonly("multiple_message", [](const M& m) { return m.message.header.multiple_message; },
                               "Multiple-message indicator.")
        .def_property_readonly("iod_ssr", [](const M& m) { return m.message.header.iod_ssr; }, "IOD SSR.")
        .def_property_readonly("provider_id", [](const M& m) { return m.message.header.provider_id; },
                               "SSR provider id.")
        .def_property_readonly("solution_id", [](const M& m) { return m.message.header.solution_id; },
                               "SSR solution id.")
        .def_property_readonly(
            "satellite_reference_datum",
            [](const M& m) { return rtcm_binding::optional_to_py(m.message.header.satellite_reference_datum); },
            "Satellite reference datum flag (regional when true), or None.")
        .def_property_readonly("satellite_count", [](const M& m) { return m.message.header.satellite_count; },
                               "Number of satellites the header declares.")
        .def_property_readonly("orbit_record_count", [](const M& m) { return m.message.orbit.size(); },
                               "Number of orbit records held.")
        .def_property_readonly("clock_record_count", [](const M& m) { return m.message.clock.size(); },
                               "Number of clock records held (high-rate records included).")
        .def_property_readonly("ura_record_count", [](const M& m) { return m.message.ura.size(); },
                               "Number of URA records held.")
        .def_property_readonly(
            "padding_bits",
            [](const M& m) {
                // Converted bit by bit into a new list of Python bools; editing that list does not
                // alter the message or what encode writes.
                py::list out;
                for (bool b : m.message.padding_bits) out.append(py::bool_(b));
                return out;
            },
            "Bits after the last record, kept as read.")
        .def(
            "encode",
            [](const M& m, py::object policy) {
                // The policy is converted before any encoding starts, so a wrong argument is
                // reported as such and not as an encoding failure.
                const auto p = rtcm_binding::rtcm_policy_arg(policy, "policy");
                auto encoded = m.message.encode_with_policy(p);
                // Encoding reports failure through its return value; the error has to be raised
                // here, before `encoded->body` is touched.
                if (!encoded) throw to_rtcm_encode_err(std::move(encoded.error()));
                return rtcm_binding::py_bytes(encoded->body);
            },
            "encode($self, policy=...)\n--\n\n"
            "Encode this message back into an RTCM SSR body. A satellite field wider\n"
            "than the message's (five bits for GLONASS, four for the native QZSS messages\n"
            "1246..1251 and 1268, six otherwise) raises `RtcmEncodeError` with the core's\n"
            "reason.",
            py::arg("policy") = rtcm_binding::strict_policy())
        .def("__repr__", [](const M& m) {
            // Shows the kind by its label and the satellite count as the header declares it, not
            // the number of records held.
            return fmt::format("SsrMessage(message_number={}, kind={}, satellite_count={})", m.message.message_number,
                               kind_label(static_cast<int>(m.message.kind)), m.message.header.satellite_count);
        });
}

}  // namespace

// The cell is a function-local static, so it comes into being on the first call and not while the
// library loads, and later calls use the same cell. Registration and conversions must all come
// through here to agree on one class.
py::object ssr_kind_type() {
    static EnumClassCell cell;
    return cell.get({.name = "SsrKind", .doc = "RTCM SSR message kind.", .members = kKinds, .getset = kKindGetset});
}

// Works like ssr_kind_type, with a cell of its own. The getset table adds the `label` property to
// every member.
py::object ssr_source_type() {
    static EnumClassCell cell;
    return cell.get({.name = "SsrSource",
                     .doc = "Provider family that produced an SSR correction.",
                     .members = kSources,
                     .getset = kSourceGetset});
}

// No getset table is given, so members of this enum have no `label` property, unlike the other
// two.
py::object orbit_reference_point_type() {
    static EnumClassCell cell;
    return cell.get({.name = "OrbitReferencePoint",
                     .doc = "Orbit reference point used by SSR orbit corrections.",
                     .members = kPoints});
}

// `name` is the Python parameter name that arg_convert is given for its errors, so it should match
// the name in the signature. The cast needs no range check of its own, because the number comes
// from a member of kSources.
cs::SsrSource ssr_source_arg(py::handle obj, const char* name) {
    return static_cast<cs::SsrSource>(arg_convert(name, [&] { return enum_value_from_py(ssr_source_type(), obj); }));
}

// The counterpart for reference points; the number comes from a member of kPoints, which must
// agree with the core's enumerators.
cs::OrbitReferencePoint orbit_reference_point_arg(py::handle obj, const char* name) {
    return static_cast<cs::OrbitReferencePoint>(
        arg_convert(name, [&] { return enum_value_from_py(orbit_reference_point_type(), obj); }));
}

// Publishes the three enum classes and the solution identity. The accessors can be called earlier,
// for instance for default arguments; what happens here is that the names become visible in the
// module.
void add_ssr_identity_classes(py::module_& module) {
    add_object(module, "SsrKind", ssr_kind_type());
    add_object(module, "SsrSource", ssr_source_type());
    using S = cs::SsrSolution;
    auto cls = add_class<S>(module, "SsrSolution", "Provider and solution identity for an SSR correction.");
    no_constructor(cls);
    cls.def_property_readonly("source", [](const S& s) { return source_to_py(s.source); }, "Provider family.")
        .def_property_readonly("provider_id", [](const S& s) { return s.provider_id; }, "SSR provider id.")
        .def_property_readonly("solution_id", [](const S& s) { return s.solution_id; }, "SSR solution id.")
        .def("__repr__", [](const S& s) {
            // Prints the source as its label, such as rtcm_ssr, and not as the enum member's name.
            return fmt::format("SsrSolution(source={}, provider_id={}, solution_id={})",
                               source_label(static_cast<int>(s.source)), s.provider_id, s.solution_id);
        });
    // Makes solutions comparable by value. Each read of a `solution` property yields a new object,
    // so comparing by identity would call equal solutions different.
    value_equality(cls);
    add_object(module, "OrbitReferencePoint", orbit_reference_point_type());
}

// No class here names another of the four in a getter's return type, since `high_rate` is returned
// as a plain object. They do use SsrSolution and the enum types, which come from
// add_ssr_identity_classes and the accessors above.
void add_ssr_value_classes(py::module_& module) {
    add_orbit_class(module);
    add_high_rate_class(module);
    add_clock_class(module);
    add_message_class(module);
}

}  // namespace veldrian::bind
