// Python classes of navigation records: the enumerations, the record parts,
// BroadcastRecord, GlonassRecord and the ionosphere coefficient sets.
#include <Python.h>

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "frames/frames.hpp"
#include "exceptions.hpp"
#include "kit/args.hpp"
#include "kit/gil.hpp"
#include "kit/enum_class.hpp"
#include "kit/internal_failure.hpp"
#include "kit/module.hpp"
#include "kit/repr.hpp"
#include "kit/value_class.hpp"
#include "marshal.hpp"
#include "broadcast/broadcast_ephemeris.hpp"
#include "rinex/nav.hpp"
#include "rinex_nav/decoders.hpp"

namespace veldrian::bind {

namespace nav = veldrian_core::rinex_nav;
using veldrian_core::broadcast::ClockPolynomial;
using veldrian_core::broadcast::KeplerianElements;

namespace {

// ----------------------------------------------------------- enumerations

// Python order; the core value of each member is found by name.
struct MessageName {
    const char* name;
    // Text that message_label returns, and so what Python's label property and the BroadcastRecord
    // repr show. It is a string literal, so a string_view made from it stays valid for the life of
    // the program.
    const char* label;
    // Key for the search in python_message_value. The Python number is the row's position, so the
    // numeric value of the core enumerator plays no part.
    nav::NavMessage core;
};
// A row's index is the Python value of the member, so the row order must agree with the numbers in
// kMessageMembers. GalileoInav sits at index 6 and GALILEO_INAV is declared as 6; inserting a row
// in the middle without renumbering would make later core messages appear in Python under a
// neighbour's name.
constexpr MessageName kMessages[] = {
    {"GPS_LNAV", "gps_lnav", nav::NavMessage::GpsLnav},
    {"GPS_CNAV", "gps_cnav", nav::NavMessage::GpsCnav},
    {"GPS_CNAV2", "gps_cnav2", nav::NavMessage::GpsCnav2},
    {"QZSS_LNAV", "qzss_lnav", nav::NavMessage::QzssLnav},
    {"QZSS_CNAV", "qzss_cnav", nav::NavMessage::QzssCnav},
    {"QZSS_CNAV2", "qzss_cnav2", nav::NavMessage::QzssCnav2},
    {"GALILEO_INAV", "galileo_inav", nav::NavMessage::GalileoInav},
    {"GALILEO_FNAV", "galileo_fnav", nav::NavMessage::GalileoFnav},
    {"BEIDOU_D1", "beidou_d1", nav::NavMessage::BeidouD1},
    {"BEIDOU_D2", "beidou_d2", nav::NavMessage::BeidouD2},
    {"NAVIC_LNAV", "navic_lnav", nav::NavMessage::NavicLnav},
    {"GALILEO_UNCLASSIFIED", "galileo_unclassified", nav::NavMessage::GalileoUnclassified},
};
// These numbers are what Python code sees and what python_message_value returns as an index into
// kMessages. A new message needs a row here and one at the matching position there.
constexpr EnumMember kMessageMembers[] = {
    {"GPS_LNAV", 0},  {"GPS_CNAV", 1},     {"GPS_CNAV2", 2},    {"QZSS_LNAV", 3},
    {"QZSS_CNAV", 4}, {"QZSS_CNAV2", 5},   {"GALILEO_INAV", 6}, {"GALILEO_FNAV", 7},
    {"BEIDOU_D1", 8}, {"BEIDOU_D2", 9},    {"NAVIC_LNAV", 10},  {"GALILEO_UNCLASSIFIED", 11},
};

// Maps a core message to its Python value by searching the table rather than casting, so the core
// enumeration may be reordered without changing the Python numbers. For example GpsCnav is found
// at index 1, which is GPS_CNAV.
std::int64_t python_message_value(nav::NavMessage message) {
    for (std::size_t i = 0; i < std::size(kMessages); ++i) {
        if (kMessages[i].core == message) return static_cast<std::int64_t>(i);
    }
    // Reached when the core enumeration has a value with no row in kMessages. It is a fault in the
    // tables and not in the caller's input, hence InternalFailure and not an argument error.
    throw InternalFailure("NavMessage without a Python member");
}

// Inverse direction of the table: Python value to label. With twelve rows, 11 gives
// "galileo_unclassified", while 12 or -1 gives an empty view instead of reading outside the array.
std::string_view message_label(std::int64_t value) {
    if (value < 0 || value >= static_cast<std::int64_t>(std::size(kMessages))) return "";
    return kMessages[value].label;
}

// The label getter is a template instantiated on the lookup function, so every enumeration here
// supplies its own function and shares the getter code. CPython walks this array until it meets an
// entry with a null name, so the last row must stay last.
PyGetSetDef kMessageGetSet[] = {
    {"label", &enum_label_getter<&message_label>, nullptr, "Stable lowercase identifier of the message.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

constexpr EnumMember kPreferenceMembers[] = {{"PREFER_LEGACY", 0}, {"PREFER_MODERN", 1}};
// Two-way choice with no range check: 0 is the legacy label and every other value takes the modern
// one. A third member would need a real lookup here.
std::string_view preference_label(std::int64_t value) { return value == 0 ? "prefer_legacy" : "prefer_modern"; }
PyGetSetDef kPreferenceGetSet[] = {
    {"label", &enum_label_getter<&preference_label>, nullptr, "Stable lowercase identifier of the preference.",
     nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// Unlike the messages, these numbers are cast straight to nav::BroadcastGroupDelayTerm in
// BroadcastGroupDelays.get, so they must equal the core enumerator values. A mismatch would
// compile and silently read a different delay slot.
constexpr EnumMember kTermMembers[] = {
    {"GPS_TGD", 0},           {"GALILEO_BGD_E5A_E1", 1}, {"GALILEO_BGD_E5B_E1", 2}, {"BEIDOU_TGD1", 3},
    {"BEIDOU_TGD2", 4},       {"CNAV_ISC_L1_CA", 5},     {"CNAV_ISC_L2C", 6},       {"CNAV_ISC_L5_I5", 7},
    {"CNAV_ISC_L5_Q5", 8},    {"CNAV_ISC_L1C_DATA", 9},  {"CNAV_ISC_L1C_PILOT", 10},
};
// Indexed by the member value, so the order follows kTermMembers. Data comes before pilot for L1C
// here (9, then 10), the reverse of the signal tables below.
constexpr std::string_view kTermLabels[] = {
    "gps_tgd",        "galileo_bgd_e5a_e1", "galileo_bgd_e5b_e1", "beidou_tgd1",
    "beidou_tgd2",    "cnav_isc_l1_ca",     "cnav_isc_l2c",       "cnav_isc_l5_i5",
    "cnav_isc_l5_q5", "cnav_isc_l1c_data",  "cnav_isc_l1c_pilot",
};
std::string_view term_label(std::int64_t value) {
    // The bound 11 is the length of kTermLabels written by hand and has to change together with
    // the table. Values outside 0 to 10 give an empty view.
    return value >= 0 && value < 11 ? kTermLabels[value] : std::string_view{};
}
PyGetSetDef kTermGetSet[] = {
    {"label", &enum_label_getter<&term_label>, nullptr, "Stable lowercase identifier of the term.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// The values are cast directly to nav::CnavSignal in arg_signal, so they have to match the core
// enumerators. Pilot is 4 and data is 5, which differs from the data-then-pilot order of the
// group-delay terms; do not copy one order to the other.
constexpr EnumMember kSignalMembers[] = {{"L1_CA", 0}, {"L2C", 1},       {"L5_I5", 2},
                                         {"L5_Q5", 3}, {"L1C_PILOT", 4}, {"L1C_DATA", 5}};
constexpr std::string_view kSignalLabels[] = {"l1_ca", "l2c", "l5_i5", "l5_q5", "l1c_pilot", "l1c_data"};
std::string_view signal_label(std::int64_t value) {
    // The literal 6 is the length of kSignalLabels and must grow with it; value 4 gives
    // "l1c_pilot", value 6 an empty view.
    return value >= 0 && value < 6 ? kSignalLabels[value] : std::string_view{};
}
PyGetSetDef kSignalGetSet[] = {
    {"label", &enum_label_getter<&signal_label>, nullptr, "Stable lowercase identifier of the signal.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

py::object term_type() {
    // The cell is a function-local static, so module registration and the argument check in
    // BroadcastGroupDelays.get go through the same cell. A second cell for the same enumeration
    // would risk a second class whose members the check does not recognise.
    static EnumClassCell cell;
    return cell.get({.name = "BroadcastGroupDelayTerm",
                     .doc = "Broadcast group-delay term selector.",
                     .members = kTermMembers,
                     .getset = kTermGetSet});
}

py::object signal_type() {
    // Shared by the registration in add_nav_leading_classes and by arg_signal, for the same reason
    // as in term_type.
    static EnumClassCell cell;
    return cell.get({.name = "CnavSignal",
                     .doc = "GPS/QZSS signal selector for CNAV-family group-delay correction.",
                     .members = kSignalMembers,
                     .getset = kSignalGetSet});
}

// Common argument path of the two cnav_single_frequency_correction_s methods. The text "signal"
// passed to arg_convert matches the Python parameter name and has to follow it if the parameter is
// renamed. The cast relies on kSignalMembers carrying the core values.
nav::CnavSignal arg_signal(py::handle obj) {
    return static_cast<nav::CnavSignal>(arg_convert("signal", [&] { return enum_value_from_py(signal_type(), obj); }));
}

// ----------------------------------------------------------- helpers

py::object opt_float(const std::optional<double>& v) { return v ? py::object(py::float_(*v)) : py::none(); }

// Works for any optional whose value py::int_ accepts, so integer fields of different widths need
// no helper of their own. An absent value becomes None, while a stated zero stays the integer 0.
template <typename T>
py::object opt_int(const std::optional<T>& v) {
    // The explicit py::object gives both branches of the conditional one type; py::int_ and
    // py::none have no common type by themselves.
    return v ? py::object(py::int_(*v)) : py::none();
}

py::object vec3(const std::array<double, 3>& v) { return marshal::np_array(std::span<const double>(v)); }

// Guards the getters that give a GPS meaning to a positional field. The test is on the satellite's
// system, not on the message kind, so CNAV records of these systems pass it too.
bool is_gps_or_qzss(const nav::BroadcastRecord& r) {
    return r.satellite.system == nav::GnssSystem::Gps || r.satellite.system == nav::GnssSystem::Qzss;
}

// Builds a new dict on every call, so a caller may change the result without touching the record.
// Blank fields keep their key with the value None, which means a lookup of one of these keys does
// not raise KeyError.
py::dict stated_fields_dict(const nav::StatedNavFields& s) {
    py::dict d;
    d["orbit5_field2"] = opt_float(s.orbit5_field2);
    d["orbit5_field4"] = opt_float(s.orbit5_field4);
    d["orbit6_field4"] = opt_float(s.orbit6_field4);
    d["orbit7_field2"] = opt_float(s.orbit7_field2);
    d["orbit7_field3"] = opt_float(s.orbit7_field3);
    d["orbit7_field4"] = opt_float(s.orbit7_field4);
    d["transmission_time_sow"] = opt_float(s.transmission_time_sow);
    return d;
}

void add_group_delays(py::module_& module) {
    using G = nav::BroadcastGroupDelays;
    auto cls = add_class<G>(module, "BroadcastGroupDelays", "Per-signal broadcast group delays from one NAV record.");
    no_constructor(cls);
    // Pairs a Python property name with a pointer to the optional member it reads, so one loop can
    // define the whole set of properties.
    struct Slot {
        const char* name;
        std::optional<double> G::*member;
    };
    // Adding a delay to the core struct needs a row here to be visible as a property. The get
    // method does not use this table; it resolves terms through the core's own g.get.
    static constexpr Slot kSlots[] = {
        {"gps_tgd_s", &G::gps_tgd_s},
        {"galileo_bgd_e5a_e1_s", &G::galileo_bgd_e5a_e1_s},
        {"galileo_bgd_e5b_e1_s", &G::galileo_bgd_e5b_e1_s},
        {"beidou_tgd1_s", &G::beidou_tgd1_s},
        {"beidou_tgd2_s", &G::beidou_tgd2_s},
        {"cnav_isc_l1ca_s", &G::cnav_isc_l1ca_s},
        {"cnav_isc_l2c_s", &G::cnav_isc_l2c_s},
        {"cnav_isc_l5i5_s", &G::cnav_isc_l5i5_s},
        {"cnav_isc_l5q5_s", &G::cnav_isc_l5q5_s},
        {"cnav_isc_l1cd_s", &G::cnav_isc_l1cd_s},
        {"cnav_isc_l1cp_s", &G::cnav_isc_l1cp_s},
    };
    for (const Slot& s : kSlots) {
        // The member pointer is copied out so that the getter captures its own value. Capturing
        // the loop reference would tie the getter, which lives as long as the class, to a variable
        // of this loop.
        const auto member = s.member;
        // A slot the record does not state reads as None, which keeps it apart from a stated delay
        // of 0.0 s.
        cls.def_property_readonly(s.name, [member](const G& g) { return opt_float(g.*member); },
                                  "The slot in seconds, None when the record states none.");
    }
    cls.def(
        "get",
        [](const G& g, py::object term) {
            // Converts to the enumeration's integer first, so an unsuitable argument is reported
            // under the name "term" before the core is asked. The cast in the next statement
            // depends on kTermMembers matching the core numbering.
            const auto v = arg_convert("term", [&] { return enum_value_from_py(term_type(), term); });
            return opt_float(g.get(static_cast<nav::BroadcastGroupDelayTerm>(v)));
        },
        "get($self, term)\n--\n\n", py::arg("term"));
    cls.def(
        "cnav_single_frequency_correction_s",
        [](const G& g, py::object signal) {
            // Uses the same core function as the method of that name on BroadcastRecord, so a
            // record and its group_delays give the same answer for the same signal. A missing
            // result becomes None.
            return opt_float(nav::cnav_single_frequency_correction_s(g, arg_signal(signal)));
        },
        "cnav_single_frequency_correction_s($self, signal)\n--\n\n", py::arg("signal"));
    cls.def("__repr__", [](const G&) { return std::string("BroadcastGroupDelays(...)"); });
}

void add_cnav_parameters(py::module_& module) {
    using C = nav::CnavParameters;
    auto cls = add_class<C>(module, "CnavParameters", "CNAV/CNAV-2 parameters carried by a NAV record.");
    no_constructor(cls);
    cls.def_property_readonly("flags", [](const C& c) { return opt_int(c.flags); }, "The flags field, None when blank.");
    cls.def_property_readonly("adot_m_s", [](const C& c) { return c.adot_m_s; }, "Semi-major axis rate, m/s.");
    cls.def_property_readonly(
        "delta_n0_dot_rad_s2", [](const C& c) { return c.delta_n0_dot_rad_s2; },
        "Rate of the mean motion difference, rad/s^2.");
    cls.def_property_readonly("top_week", [](const C& c) { return c.top.week; }, "Week of the time of prediction.");
    cls.def_property_readonly("top_tow_s", [](const C& c) { return c.top.tow_s; }, "Seconds of week of t_op.");
    // The scale is carried by the epoch itself, not fixed here; ura_ned_m reuses the same value
    // for the epoch it builds.
    cls.def_property_readonly(
        "top_time_scale", [](const C& c) { return frames::time_scale_to_py(c.top.system); }, "Time scale of t_op (GPST).");
    cls.def_property_readonly(
        "transmission_time_sow", [](const C& c) { return c.transmission_time_sow; },
        "Transmission time of message, seconds of week.");
    // Brace initialisation converts the stored index to int and refuses to compile if the core
    // type could lose values, so a later change of that type cannot silently truncate it. The
    // other three indices follow the same pattern.
    cls.def_property_readonly("ura_ed_index", [](const C& c) { return int{c.ura_ed_index}; }, "URA ED index.");
    cls.def_property_readonly("ura_ned0_index", [](const C& c) { return int{c.ura_ned0_index}; }, "URA NED0 index.");
    cls.def_property_readonly("ura_ned1_index", [](const C& c) { return int{c.ura_ned1_index}; }, "URA NED1 index.");
    cls.def_property_readonly("ura_ned2_index", [](const C& c) { return int{c.ura_ned2_index}; }, "URA NED2 index.");
    // Derived from ura_ed_index on each read rather than stored, so the two properties cannot
    // disagree.
    cls.def_property_readonly(
        "ura_ed_m", [](const C& c) { return opt_float(nav::cnav_ura_nominal_m(c.ura_ed_index)); },
        "Nominal URA of the ED index in metres, None when it carries no prediction.");
    cls.def(
        "ura_ned_m",
        [](const C& c, py::object week, py::object tow_s) {
            // The arguments are converted in signature order, so when both are bad the error names
            // week and not tow_s.
            const std::uint32_t w = arg_u32(week, "week");
            const double t = arg_f64(tow_s, "tow_s");
            // The epoch aggregate takes seconds of week first and the week second, the reverse of
            // the Python signature. Its time scale is taken from t_op, so the caller must give
            // week and tow_s in that scale; no conversion is done here.
            return opt_float(nav::cnav_ura_ned_m(c, {t, w, c.top.system}));
        },
        "ura_ned_m($self, week, tow_s)\n--\n\n", py::arg("week"), py::arg("tow_s"));
    cls.def("__repr__", [](const C& c) {
        return Repr("CnavParameters")
            .field("ura_ed_index", plain(int{c.ura_ed_index}))
            .field("top_week", plain(c.top.week))
            .field("top_tow_s", plain(c.top.tow_s))
            .str();
    });
}

void add_elements(py::module_& module) {
    auto cls = add_class<KeplerianElements>(
        module, "KeplerianElements",
        "Broadcast Keplerian orbital elements.\n\nUnits are SI: angles in radians, correction terms in radians or "
        "metres as\nnamed, and `toe_sow` in seconds of the constellation week.");
    no_constructor(cls);
    // Same table technique as the group-delay slots, but with plain double members: these values
    // are present in every record, so no getter returns None.
    struct Field {
        const char* name;
        double KeplerianElements::*member;
    };
    // The Python names repeat the core member names. Both halves of a row must be edited together,
    // because a wrong pointer would still compile: every member has the same type.
    static constexpr Field kFields[] = {
        {"sqrt_a", &KeplerianElements::sqrt_a},   {"e", &KeplerianElements::e},
        {"m0", &KeplerianElements::m0},           {"delta_n", &KeplerianElements::delta_n},
        {"omega0", &KeplerianElements::omega0},   {"i0", &KeplerianElements::i0},
        {"omega", &KeplerianElements::omega},     {"omega_dot", &KeplerianElements::omega_dot},
        {"idot", &KeplerianElements::idot},       {"cuc", &KeplerianElements::cuc},
        {"cus", &KeplerianElements::cus},         {"crc", &KeplerianElements::crc},
        {"crs", &KeplerianElements::crs},         {"cic", &KeplerianElements::cic},
        {"cis", &KeplerianElements::cis},         {"toe_sow", &KeplerianElements::toe_sow},
    };
    for (const Field& f : kFields) {
        // Copied for the same lifetime reason as in add_group_delays.
        const auto member = f.member;
        cls.def_property_readonly(f.name, [member](const KeplerianElements& e) { return e.*member; });
    }
    // Shows three of the sixteen elements as a short identification; two element sets with equal
    // repr text may still differ.
    cls.def("__repr__", [](const KeplerianElements& e) {
        return Repr("KeplerianElements")
            .field("sqrt_a", plain(e.sqrt_a))
            .field("e", plain(e.e))
            .field("toe_sow", plain(e.toe_sow))
            .str();
    });
}

void add_clock(py::module_& module) {
    auto cls = add_class<ClockPolynomial>(
        module, "ClockPolynomial",
        "Broadcast satellite-clock polynomial.\n\n`af0`, `af1`, and `af2` are seconds, seconds per second, and "
        "seconds per\nsecond squared. `toc_sow` is seconds of the constellation week.");
    no_constructor(cls);
    cls.def_property_readonly("af0", [](const ClockPolynomial& c) { return c.af0; });
    cls.def_property_readonly("af1", [](const ClockPolynomial& c) { return c.af1; });
    cls.def_property_readonly("af2", [](const ClockPolynomial& c) { return c.af2; });
    // The clock reference time is bare seconds of week. Its week is not part of this class and has
    // to be read from toc_week on the BroadcastRecord.
    cls.def_property_readonly("toc_sow", [](const ClockPolynomial& c) { return c.toc_sow; });
    cls.def("__repr__", [](const ClockPolynomial& c) {
        return Repr("ClockPolynomial")
            .field("af0", plain(c.af0))
            .field("af1", plain(c.af1))
            .field("af2", plain(c.af2))
            .field("toc_sow", plain(c.toc_sow))
            .str();
    });
}

void add_broadcast_record(py::module_& module) {
    using R = nav::BroadcastRecord;
    auto cls = add_class<R>(
        module, "BroadcastRecord",
        "One GPS, Galileo, or BeiDou broadcast ephemeris record from RINEX NAV.\n\nThe Keplerian elements and clock "
        "polynomial use SI units. Call `evaluate`\nwith seconds of week to compute the ECEF position and satellite "
        "clock.");
    no_constructor(cls);
    cls.def_property_readonly("satellite", [](const R& r) { return r.satellite.token(); }, "Satellite token.");
    // Goes through the name table, so Python receives a NavMessage member and not the core's
    // integer.
    cls.def_property_readonly("message", [](const R& r) { return nav_message_to_py(r.message); }, "Message kind.");
    // The week as stated in the record, held apart from the weeks of toe and toc. Code that needs
    // the week of one of those epochs should read toe_week or toc_week.
    cls.def_property_readonly("week", [](const R& r) { return r.week; }, "Week number stated in the record.");
    // The lambda returns by value, so Python gets a copy that stays valid after the record is
    // gone. The clock and group_delays getters work the same way.
    cls.def_property_readonly("elements", [](const R& r) { return r.elements; }, "Keplerian elements, SI units.");
    cls.def_property_readonly("clock", [](const R& r) { return r.clock; }, "Clock polynomial.");
    // Calculated by the core on every read from the record, in contrast to group_delays, which
    // exposes the separate slots.
    cls.def_property_readonly(
        "group_delay_s", [](const R& r) { return r.broadcast_clock_group_delay_s(); },
        "The group delay a single-frequency user applies with the broadcast clock.");
    cls.def_property_readonly("group_delays", [](const R& r) { return r.group_delays; }, "Full group-delay set.");
    cls.def_property_readonly("sv_health", [](const R& r) { return r.sv_health; }, "Health word, 0 healthy.");
    cls.def_property_readonly(
        "sv_accuracy_m", [](const R& r) { return opt_float(r.sv_accuracy_m); },
        "Stated URA, SISA or BeiDou URA, or the nominal URA of the CNAV ED index.");
    // The same RINEX position means something else for other systems, so they get None here; their
    // raw number is still in stated_fields under orbit6_field4. The value is passed on as a float,
    // so an IODC of 45 reads as 45.0.
    cls.def_property_readonly(
        "iodc", [](const R& r) { return is_gps_or_qzss(r) ? opt_float(r.stated_fields.orbit6_field4) : py::none(); },
        "IODC of GPS and QZSS records.");
    // Orbit 5 field 2 is also where Galileo records state their data-source word. Without the
    // system test a Galileo value such as 517 would be shown as an L2 code.
    cls.def_property_readonly(
        "l2_codes",
        [](const R& r) { return is_gps_or_qzss(r) ? opt_float(r.stated_fields.orbit5_field2) : py::none(); },
        "Codes on L2 of GPS and QZSS records.");
    cls.def_property_readonly(
        "l2p_data_flag",
        [](const R& r) { return is_gps_or_qzss(r) ? opt_float(r.stated_fields.orbit5_field4) : py::none(); },
        "L2 P data flag of GPS and QZSS records.");
    // An integer word, or None, worked out by the core. The system test is left to the core
    // method, unlike in the neighbouring getters, which test the system here.
    cls.def_property_readonly(
        "galileo_data_sources", [](const R& r) { return opt_int(r.galileo_data_sources()); },
        "Galileo data-source word.");
    cls.def_property_readonly(
        "beidou_aodc",
        [](const R& r) {
            // Orbit 7 field 2 holds the fit interval in GPS records, so without this test a fit
            // interval could be read as an AODC.
            return r.satellite.system == nav::GnssSystem::BeiDou ? opt_float(r.stated_fields.orbit7_field2)
                                                                 : py::none();
        },
        "AODC of BeiDou records.");
    cls.def_property_readonly(
        "transmission_time_sow",
        [](const R& r) {
            // CNAV parameters take precedence when present, and their time is not optional.
            // Otherwise the stated field is used, which may be blank and then gives None. Testing
            // for the parameters and not for the message kind keeps the dereference valid.
            return r.cnav ? py::object(py::float_(r.cnav->transmission_time_sow))
                          : opt_float(r.stated_fields.transmission_time_sow);
        },
        "Transmission time of message, seconds of week.");
    cls.def_property_readonly(
        "stated_fields", [](const R& r) { return stated_fields_dict(r.stated_fields); },
        "Optional fields as stated, by their RINEX position.");
    cls.def_property_readonly(
        "fit_interval_s", [](const R& r) { return opt_float(r.fit_interval_s); }, "Curve-fit interval in seconds.");
    // Taken from toe. The toc epoch has its own week and seconds properties but no scale property
    // of its own.
    cls.def_property_readonly(
        "time_scale", [](const R& r) { return frames::time_scale_to_py(r.toe.system); }, "Time scale of toe.");
    cls.def_property_readonly(
        "issue", [](const R& r) { return r.issue ? py::object(py::int_(r.issue->value)) : py::none(); },
        "Issue of data, None for CNAV-family records.");
    // Tests the same optional as the issue property, so the two are either both None or both set.
    cls.def_property_readonly(
        "issue_message", [](const R& r) { return r.issue ? nav_message_to_py(r.issue->message) : py::none(); },
        "Message kind of the issue of data.");
    cls.def_property_readonly("toe_week", [](const R& r) { return r.toe.week; }, "Week of toe.");
    cls.def_property_readonly("toe_tow_s", [](const R& r) { return r.toe.tow_s; }, "Seconds of week of toe.");
    cls.def_property_readonly("toc_week", [](const R& r) { return r.toc.week; }, "Week of toc.");
    cls.def_property_readonly("toc_tow_s", [](const R& r) { return r.toc.tow_s; }, "Seconds of week of toc.");
    // Casting from an lvalue makes pybind11 copy the parameters, so the returned object does not
    // depend on the record staying alive. CnavParameters must already be registered when this
    // runs, or the cast raises.
    cls.def_property_readonly(
        "cnav", [](const R& r) { return r.cnav ? py::cast(*r.cnav) : py::none(); }, "CNAV parameters, or None.");
    cls.def_property_readonly(
        "is_cnav_family", [](const R& r) { return nav::is_cnav_family(r.message); },
        "Whether the message is GPS/QZSS CNAV or CNAV-2.");
    // A free function bound as a method: pybind11 passes the record as its first argument, and
    // t_sow_s follows. The caller's value is seconds of week without a week number.
    cls.def("evaluate", &evaluate_broadcast_record,
            "evaluate($self, t_sow_s)\n--\n\nEvaluate the broadcast record at a seconds-of-week epoch.\n\n"
            "`t_sow_s` is seconds of week in this record's broadcast time scale\n(GPS/Galileo system time for G/E "
            "records, BDT for BeiDou). The result is\nITRF/ECEF metres and satellite clock seconds.",
            py::arg("t_sow_s"));
    cls.def(
        "cnav_single_frequency_correction_s",
        [](const R& r, py::object signal) {
            // Reads nothing from the record but its group delays, so the message kind is not
            // checked here. None means the core had no correction to give.
            return opt_float(nav::cnav_single_frequency_correction_s(r.group_delays, arg_signal(signal)));
        },
        "cnav_single_frequency_correction_s($self, signal)\n--\n\n"
        "CNAV single-frequency clock correction `TGD - ISC`, if available.",
        py::arg("signal"));
    cls.def("__repr__", [](const R& r) {
        // The message is written as its lowercase label without quotes: a GpsCnav record of week
        // 2200 ends in "message=gps_cnav, week=2200)". The lookup throws InternalFailure if the
        // message has no row in kMessages.
        return "BroadcastRecord(satellite='" + r.satellite.token() + "', message=" +
               std::string(message_label(python_message_value(r.message))) + ", week=" + std::to_string(r.week) + ")";
    });
}

void add_glonass_record(py::module_& module) {
    using G = nav::GlonassRecord;
    auto cls = add_class<G>(
        module, "GlonassRecord",
        "One GLONASS broadcast state-vector record.\n\n`toe_utc_j2000_s` is UTC seconds past J2000. Position is "
        "PZ-90.11 ECEF\nmetres, velocity is metres per second, and acceleration is metres per second\nsquared.");
    no_constructor(cls);
    cls.def_property_readonly("satellite", [](const G& g) { return g.satellite.token(); });
    cls.def_property_readonly("epoch_utc_j2000_s", [](const G& g) { return g.epoch_utc_j2000_s; });
    cls.def_property_readonly("toe_utc_j2000_s", [](const G& g) { return g.toe_utc_j2000_s; });
    // A method call, not a stored field: the core derives the GPS-time epoch, while
    // toe_utc_j2000_s beside it is the stored UTC value. The two must not be mixed in one time
    // difference.
    cls.def_property_readonly("toe_gpst_j2000_s", [](const G& g) { return g.toe_gpst_j2000_s(); });
    cls.def_property_readonly("position_m", [](const G& g) { return vec3(g.position_m); });
    cls.def_property_readonly("velocity_m_s", [](const G& g) { return vec3(g.velocity_m_s); });
    cls.def_property_readonly("acceleration_m_s2", [](const G& g) { return vec3(g.acceleration_m_s2); });
    cls.def_property_readonly("clock_bias_s", [](const G& g) { return g.clock_bias_s; });
    cls.def_property_readonly("gamma_n", [](const G& g) { return g.gamma_n; });
    cls.def_property_readonly("sv_health", [](const G& g) { return g.sv_health; });
    cls.def_property_readonly("is_healthy", [](const G& g) { return g.is_healthy(); });
    // Exposed next to stated_freq_channel as a separate core field, so the two may differ; neither
    // is derived from the other here.
    cls.def_property_readonly("freq_channel", [](const G& g) { return g.freq_channel; });
    cls.def_property_readonly("stated_freq_channel", [](const G& g) { return g.stated_freq_channel; });
    cls.def_property_readonly("message_frame_time_s", [](const G& g) { return opt_float(g.message_frame_time_s); });
    cls.def_property_readonly("age_days", [](const G& g) { return opt_float(g.age_days); });
    // Flags appear twice. This property and health_flags give the optional field as a float, and
    // the two properties ending in _word give the integer form the core makes of it; either form
    // may be None.
    cls.def_property_readonly("status_flags", [](const G& g) { return opt_float(g.status_flags); });
    cls.def_property_readonly("health_flags", [](const G& g) { return opt_float(g.health_flags); });
    cls.def_property_readonly("urai", [](const G& g) { return opt_float(g.urai); });
    cls.def_property_readonly(
        "l1_l2_group_delay_field_s", [](const G& g) { return opt_float(g.l1_l2_group_delay_field_s); });
    cls.def_property_readonly("health_flags_word", [](const G& g) { return opt_int(g.health_flags_word()); });
    cls.def_property_readonly("status_flags_word", [](const G& g) { return opt_int(g.status_flags_word()); });
    // The core's interpretation of the delay, which may be None. The raw field stays readable as
    // l1_l2_group_delay_field_s, so a caller can tell a blank field from one the core did not
    // accept.
    cls.def_property_readonly("l1_l2_group_delay_s", [](const G& g) { return opt_float(g.l1_l2_group_delay_s()); });
    cls.def_property_readonly(
        "single_frequency_group_delay_s", [](const G& g) { return opt_float(g.single_frequency_group_delay_s()); });
    cls.def(
        "clock_bias_at",
        [](const G& g, py::object t) { return g.clock_bias_s_at(arg_f64(t, "t_sv_gpst_j2000_s")); },
        "clock_bias_at($self, t_sv_gpst_j2000_s)\n--\n\nRTKLIB `geph2clk`: the clock bias at a satellite clock time "
        "given as\nGPS seconds past J2000.",
        py::arg("t_sv_gpst_j2000_s"));
    cls.def("__repr__", [](const G& g) {
        return "GlonassRecord(satellite='" + g.satellite.token() + "', toe_utc_j2000_s=" + plain(g.toe_utc_j2000_s) +
               ")";
    });
}

void add_iono_classes(py::module_& module) {
    using K = nav::KlobucharAlphaBeta;
    auto k = add_class<K>(module, "KlobucharAlphaBeta",
                          "Klobuchar alpha and beta ionosphere coefficients.\n\n`alpha` and `beta` are numpy `(4,)` "
                          "arrays in the units broadcast by the\nRINEX NAV header.");
    no_constructor(k);
    // The span takes its length from the array, so the numpy result has as many elements as the
    // core holds.
    k.def_property_readonly("alpha", [](const K& v) { return marshal::np_array(std::span<const double>(v.alpha)); });
    k.def_property_readonly("beta", [](const K& v) { return marshal::np_array(std::span<const double>(v.beta)); });
    k.def("__repr__", [](const K&) { return std::string("KlobucharAlphaBeta(alpha=(4,), beta=(4,))"); });

    using I = nav::IonoCorrections;
    auto i = add_class<I>(module, "IonoCorrections",
                          "Broadcast ionosphere coefficients parsed from a RINEX NAV header.\n\nGPS and BeiDou "
                          "Klobuchar-8 coefficient sets are exposed independently. A\nmissing header pair is returned "
                          "as `None`.");
    no_constructor(i);
    // GPS and BeiDou are tested independently, so a header with one set gives that set and None
    // for the other. KlobucharAlphaBeta has to be registered for the cast to work, which this
    // function does first.
    i.def_property_readonly("gps", [](const I& v) { return v.gps ? py::cast(*v.gps) : py::none(); });
    i.def_property_readonly("beidou", [](const I& v) { return v.beidou ? py::cast(*v.beidou) : py::none(); });
    i.def("__repr__", [](const I& v) {
        // Reports whether each set is present, not its coefficients.
        return Repr("IonoCorrections").field("gps", plain(v.gps.has_value())).field("beidou", plain(v.beidou.has_value())).str();
    });
}

}  // namespace

py::object nav_message_type() {
    // One cell serves both the module attribute and nav_message_to_py, so members returned from
    // records belong to the class users import.
    static EnumClassCell cell;
    return cell.get({.name = "NavMessage",
                     .doc = "Which supported RINEX NAV message a broadcast record carries.",
                     .members = kMessageMembers,
                     .getset = kMessageGetSet});
}

py::object nav_message_preference_type() {
    static EnumClassCell cell;
    return cell.get({.name = "NavMessagePreference",
                     .doc = "GPS/QZSS legacy-vs-CNAV selection preference for mixed stores.",
                     .members = kPreferenceMembers,
                     .getset = kPreferenceGetSet});
}

// The single route from a core message to Python. It passes the table index, never the core's own
// integer, to enum_member.
py::object nav_message_to_py(nav::NavMessage message) {
    return enum_member(nav_message_type(), python_message_value(message));
}

// Builds the error and returns it without raising, so the caller decides when it is thrown.
PendingError to_nav_err(const nav::NavParseError& error) {
    return PendingError(&rinex_nav_parse_error_type, error.display());
}

// Taken by value and moved, so the new Python object owns the record; a caller that moves its
// argument in avoids a copy. The GLONASS and ionosphere versions do the same.
py::object broadcast_record_to_py(nav::BroadcastRecord record) { return py::cast(std::move(record)); }

py::list broadcast_records_to_py(std::vector<nav::BroadcastRecord> records) {
    // Created at full length, so the slots start empty and each must be filled before the list is
    // returned. The result keeps the order of the vector, and an empty vector gives an empty list.
    py::list out(records.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
        // Runs before the conversion of every record. If it throws, the partly filled list and the
        // remaining records are released by their destructors.
        check_signals_at(i);
        // The record is moved out, which is why the vector is taken by value: its elements are not
        // usable after this loop.
        out[i] = py::cast(std::move(records[i]));
    }
    return out;
}

py::object glonass_record_to_py(nav::GlonassRecord record) { return py::cast(std::move(record)); }

py::object iono_corrections_to_py(nav::IonoCorrections iono) { return py::cast(std::move(iono)); }

// The order of the calls is the order in which the names are added to the module. The term and
// signal checks use the class cells and not module attributes, so they do not depend on it.
void add_nav_leading_classes(py::module_& module) {
    add_object(module, "NavMessage", nav_message_type());
    add_object(module, "CnavSignal", signal_type());
    add_object(module, "BroadcastGroupDelayTerm", term_type());
    add_group_delays(module);
    add_cnav_parameters(module);
    add_object(module, "NavMessagePreference", nav_message_preference_type());
}

// Elements and clock come before BroadcastRecord because its getters return them: pybind11 writes
// a signature when the function is defined and falls back to the raw C++ name for a type not yet
// registered.
void add_nav_record_classes(py::module_& module) {
    add_broadcast_evaluation(module);
    add_elements(module);
    add_clock(module);
    add_broadcast_record(module);
    add_glonass_record(module);
    add_iono_classes(module);
    add_broadcast_ephemeris(module);
}

}  // namespace veldrian::bind
