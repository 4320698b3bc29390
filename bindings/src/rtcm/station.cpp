// RtcmStationCoordinates (1005, 1006) and RtcmAntennaDescriptor (1007,
// 1008, 1033): read-only holders of the raw transmitted values. Constructors
// only convert argument types; what the message cannot carry is refused when
// it is encoded.
#include <pybind11/pybind11.h>

#include <fmt/format.h>

#include <optional>
#include <string>

#include "error_conversion.hpp"
#include "kit/args.hpp"
#include "kit/module.hpp"
#include "kit/repr.hpp"
#include "kit/value_class.hpp"
#include "rtcm/rtcm.hpp"

namespace veldrian::bind::rtcm_binding {
namespace {

namespace rtcm = veldrian_core::rtcm;
using rtcm::AntennaDescriptor;
using rtcm::StationCoordinates;

// Binds two RTCM records, station coordinates and antenna descriptors, as Python classes.
// Construction goes through a factory that converts the arguments one at a time into a core
// struct, so the first one refused raises and no object results. Reading goes the other way:
// properties return the stored raw values, and the metre properties apply this scale on each read,
// so no second value has to be kept in step. Optional fields are None on the Python side in both
// directions, and trailing bits pass through the helpers shared with the other RTCM files.
constexpr double kRawToMetres = 0.0001;

std::optional<std::string> optional_str(py::handle obj, const char* name) {
    // None becomes an empty optional; any other object goes through arg_str, which gets `name` for
    // its error. The lambda copies only the pointer, which is enough because the callers pass
    // string literals.
    return arg_optional(obj, [name](py::handle h) { return arg_str(h, name); });
}

// For optional strings this overload is chosen over the template of the same name in rtcm.hpp,
// since a non-template function wins on an equal match. Text therefore goes through utf8_str and
// not py::cast. Without this overload the calls below would still compile and would quietly use
// the other conversion.
py::object optional_to_py(const std::optional<std::string>& text) {
    return text ? py::object(utf8_str(*text)) : py::object(py::none());
}

// The parameters are plain py::object so that pybind11 passes each value through untouched and the
// arg_* helpers do the checking, with the argument's name at hand. When several arguments are bad,
// the order of the statements decides which one is reported.
StationCoordinates station_new(py::object message_number, py::object reference_station_id,
                               py::object itrf_realization_year, py::object gps_indicator,
                               py::object glonass_indicator, py::object galileo_indicator,
                               py::object reference_station_indicator, py::object ecef_x, py::object ecef_y,
                               py::object ecef_z, py::object single_receiver_oscillator, py::object reserved,
                               py::object quarter_cycle_indicator, py::object antenna_height,
                               py::object trailing_bits) {
    StationCoordinates s;
    // Nothing here compares the number with 1005 or 1006, so another 16-bit value is stored as
    // given.
    s.message_number = arg_u16(message_number, "message_number");
    s.reference_station_id = arg_u16(reference_station_id, "reference_station_id");
    s.itrf_realization_year = arg_u8(itrf_realization_year, "itrf_realization_year");
    s.gps_indicator = arg_bool(gps_indicator, "gps_indicator");
    s.glonass_indicator = arg_bool(glonass_indicator, "glonass_indicator");
    s.galileo_indicator = arg_bool(galileo_indicator, "galileo_indicator");
    s.reference_station_indicator = arg_bool(reference_station_indicator, "reference_station_indicator");
    // Raw units of 1/10000 m, not metres: 12345678 stands for 1234.5678 m. A caller holding metres
    // has to scale before constructing.
    s.ecef_x = arg_i64(ecef_x, "ecef_x");
    s.ecef_y = arg_i64(ecef_y, "ecef_y");
    s.ecef_z = arg_i64(ecef_z, "ecef_z");
    s.single_receiver_oscillator = arg_bool(single_receiver_oscillator, "single_receiver_oscillator");
    s.reserved = arg_bool(reserved, "reserved");
    // Taken as a small integer, unlike the other indicators, which are bools.
    s.quarter_cycle_indicator = arg_u8(quarter_cycle_indicator, "quarter_cycle_indicator");
    // None and 0 are different: None stores no height, while 0 is a height that is present.
    s.antenna_height = arg_optional(antenna_height, [](py::handle h) { return arg_u16(h, "antenna_height"); });
    // The constructor's default is an empty tuple, which gives no trailing bits.
    s.trailing_bits = trailing_bits_arg(trailing_bits);
    return s;
}

// Works like station_new: untyped parameters, converted in order. Only the four texts after the
// setup id may be None; antenna_descriptor has to be a string.
AntennaDescriptor antenna_new(py::object message_number, py::object reference_station_id,
                              py::object antenna_descriptor, py::object antenna_setup_id,
                              py::object antenna_serial_number, py::object receiver_type,
                              py::object receiver_firmware_version, py::object receiver_serial_number,
                              py::object trailing_bits) {
    AntennaDescriptor a;
    a.message_number = arg_u16(message_number, "message_number");
    a.reference_station_id = arg_u16(reference_station_id, "reference_station_id");
    a.antenna_descriptor = arg_str(antenna_descriptor, "antenna_descriptor");
    a.antenna_setup_id = arg_u8(antenna_setup_id, "antenna_setup_id");
    // Which of these optional texts a given message number goes with is not checked here, so a
    // descriptor numbered 1007 can be built with a receiver_type.
    a.antenna_serial_number = optional_str(antenna_serial_number, "antenna_serial_number");
    a.receiver_type = optional_str(receiver_type, "receiver_type");
    a.receiver_firmware_version = optional_str(receiver_firmware_version, "receiver_firmware_version");
    a.receiver_serial_number = optional_str(receiver_serial_number, "receiver_serial_number");
    // Same helper as for the station class, so both constructors accept the same forms of bit
    // sequence.
    a.trailing_bits = trailing_bits_arg(trailing_bits);
    return a;
}

}  // namespace

void add_station_class(py::module_& module) {
    using S = StationCoordinates;
    // The text up to `--` follows CPython's convention for a signature inside a doc string, so it
    // has to start with the class name. It is written by hand and does not follow changes to
    // station_new; a new parameter has to be added here, in the `__init__` text and in the py::arg
    // list.
    auto cls = add_class<S>(
        module, "RtcmStationCoordinates",
        "RtcmStationCoordinates(message_number, reference_station_id, itrf_realization_year, gps_indicator, "
        "glonass_indicator, galileo_indicator, reference_station_indicator, ecef_x, ecef_y, ecef_z, "
        "single_receiver_oscillator, reserved, quarter_cycle_indicator, antenna_height=None, trailing_bits=...)\n"
        "--\n\n"
        "A 1005 / 1006 station antenna reference point. Each coordinate is the raw\n"
        "transmitted integer (1/10000 m); the `*_m` helpers apply the scale.");
    // pybind11 pairs the py::arg entries with station_new's parameters by position: thirteen
    // required ones, then two with defaults. As the parameters all have the same type, swapping
    // two entries would still compile and would put keyword values into the wrong fields. The
    // defaults are created once, at registration, and reused by later calls, so it matters that
    // the empty tuple cannot be modified.
    cls.def(py::init(&station_new),
            "__init__(self, message_number, reference_station_id, itrf_realization_year, gps_indicator, "
            "glonass_indicator, galileo_indicator, reference_station_indicator, ecef_x, ecef_y, ecef_z, "
            "single_receiver_oscillator, reserved, quarter_cycle_indicator, antenna_height=None, "
            "trailing_bits=...)\n--\n\n",
            py::arg("message_number"), py::arg("reference_station_id"), py::arg("itrf_realization_year"),
            py::arg("gps_indicator"), py::arg("glonass_indicator"), py::arg("galileo_indicator"),
            py::arg("reference_station_indicator"), py::arg("ecef_x"), py::arg("ecef_y"), py::arg("ecef_z"),
            py::arg("single_receiver_oscillator"), py::arg("reserved"), py::arg("quarter_cycle_indicator"),
            py::arg("antenna_height") = py::none(), py::arg("trailing_bits") = py::tuple());
    // Properties without setters, so assigning to one from Python raises AttributeError. The `*_m`
    // ones convert the 64-bit integer to double before scaling: a raw ecef_x of 25000 reads as
    // about 2.5.
    cls.def_property_readonly("message_number", [](const S& s) { return s.message_number; })
        .def_property_readonly("reference_station_id", [](const S& s) { return s.reference_station_id; })
        .def_property_readonly("itrf_realization_year", [](const S& s) { return s.itrf_realization_year; })
        .def_property_readonly("gps_indicator", [](const S& s) { return s.gps_indicator; })
        .def_property_readonly("glonass_indicator", [](const S& s) { return s.glonass_indicator; })
        .def_property_readonly("galileo_indicator", [](const S& s) { return s.galileo_indicator; })
        .def_property_readonly("reference_station_indicator", [](const S& s) { return s.reference_station_indicator; })
        .def_property_readonly("ecef_x", [](const S& s) { return s.ecef_x; })
        .def_property_readonly("ecef_y", [](const S& s) { return s.ecef_y; })
        .def_property_readonly("ecef_z", [](const S& s) { return s.ecef_z; })
        .def_property_readonly("x_m", [](const S& s) { return static_cast<double>(s.ecef_x) * kRawToMetres; })
        .def_property_readonly("y_m", [](const S& s) { return static_cast<double>(s.ecef_y) * kRawToMetres; })
        .def_property_readonly("z_m", [](const S& s) { return static_cast<double>(s.ecef_z) * kRawToMetres; })
        .def_property_readonly("single_receiver_oscillator", [](const S& s) { return s.single_receiver_oscillator; })
        .def_property_readonly("reserved", [](const S& s) { return s.reserved; })
        .def_property_readonly("quarter_cycle_indicator", [](const S& s) { return s.quarter_cycle_indicator; })
        .def_property_readonly("antenna_height",
                               [](const S& s) {
                                   // Tests presence, not value, so a stored height of 0 comes back
                                   // as 0 and only a missing one as None.
                                   return s.antenna_height ? py::object(py::int_(*s.antenna_height))
                                                           : py::object(py::none());
                               })
        .def_property_readonly("antenna_height_m",
                               [](const S& s) {
                                   // The same scale as the coordinates: a raw height of 15000
                                   // reads as about 1.5 m, and the largest 16-bit value, 65535, as
                                   // about 6.5535 m.
                                   return s.antenna_height
                                              ? py::object(py::float_(*s.antenna_height * kRawToMetres))
                                              : py::object(py::none());
                               })
        .def_property_readonly("trailing_bits", [](const S& s) { return bits_to_py(s.trailing_bits); })
        .def("__repr__", [](const S& s) {
            // Four decimals match the raw unit of 0.0001 m, so coordinates one raw step apart
            // still print differently. The remaining fields are not shown, so equal text does not
            // mean equal objects.
            return Repr("RtcmStationCoordinates")
                .field("message_number", plain(s.message_number))
                .field("reference_station_id", plain(s.reference_station_id))
                .field("x_m", fmt::format("{:.4f}", static_cast<double>(s.ecef_x) * kRawToMetres))
                .field("y_m", fmt::format("{:.4f}", static_cast<double>(s.ecef_y) * kRawToMetres))
                .field("z_m", fmt::format("{:.4f}", static_cast<double>(s.ecef_z) * kRawToMetres))
                .str();
        });
}

void add_antenna_class(py::module_& module) {
    using A = AntennaDescriptor;
    // Uses the same signature convention as the station class, and likewise has to be kept in step
    // with antenna_new by hand.
    auto cls = add_class<A>(module, "RtcmAntennaDescriptor",
                            "RtcmAntennaDescriptor(message_number, reference_station_id, antenna_descriptor, "
                            "antenna_setup_id, antenna_serial_number=None, receiver_type=None, "
                            "receiver_firmware_version=None, receiver_serial_number=None, trailing_bits=...)\n"
                            "--\n\n"
                            "A 1007 / 1008 / 1033 antenna or receiver descriptor.");
    // Four required arguments, then five with defaults, in the parameter order of antenna_new. The
    // three texts in a row that default to None after antenna_serial_number are easy to swap
    // unnoticed, since the compiler sees the same type for each.
    cls.def(py::init(&antenna_new),
            "__init__(self, message_number, reference_station_id, antenna_descriptor, antenna_setup_id, "
            "antenna_serial_number=None, receiver_type=None, receiver_firmware_version=None, "
            "receiver_serial_number=None, trailing_bits=...)\n--\n\n",
            py::arg("message_number"), py::arg("reference_station_id"), py::arg("antenna_descriptor"),
            py::arg("antenna_setup_id"), py::arg("antenna_serial_number") = py::none(),
            py::arg("receiver_type") = py::none(), py::arg("receiver_firmware_version") = py::none(),
            py::arg("receiver_serial_number") = py::none(), py::arg("trailing_bits") = py::tuple());
    // The required descriptor goes through utf8_str directly and the optional texts reach it
    // through the optional_to_py overload above, so all the text properties are converted alike.
    cls.def_property_readonly("message_number", [](const A& a) { return a.message_number; })
        .def_property_readonly("reference_station_id", [](const A& a) { return a.reference_station_id; })
        .def_property_readonly("antenna_descriptor", [](const A& a) { return utf8_str(a.antenna_descriptor); })
        .def_property_readonly("antenna_setup_id", [](const A& a) { return a.antenna_setup_id; })
        .def_property_readonly("antenna_serial_number", [](const A& a) { return optional_to_py(a.antenna_serial_number); })
        .def_property_readonly("receiver_type", [](const A& a) { return optional_to_py(a.receiver_type); })
        .def_property_readonly("receiver_firmware_version",
                               [](const A& a) { return optional_to_py(a.receiver_firmware_version); })
        .def_property_readonly("receiver_serial_number",
                               [](const A& a) { return optional_to_py(a.receiver_serial_number); })
        .def_property_readonly("trailing_bits", [](const A& a) { return bits_to_py(a.trailing_bits); })
        .def("__repr__", [](const A& a) {
            // Prints only the number and the descriptor. The station id, which the station class
            // does print, is left out here, so descriptors from two stations can look the same.
            return Repr("RtcmAntennaDescriptor")
                .field("message_number", plain(a.message_number))
                .field("antenna_descriptor", debug_text(a.antenna_descriptor))
                .str();
        });
}

}  // namespace veldrian::bind::rtcm_binding
