// The network RTK messages from Python: RtcmNetworkAuxiliaryStation (1014),
// RtcmNetworkCorrectionDifferences (1015-1017, 1037-1039),
// RtcmNetworkResiduals (1030, 1031), RtcmPhysicalReferenceStation (1032)
// and RtcmFkpGradients (1034, 1035). Records are tuples both ways; the
// constructors only convert types, the encoder judges the rest.
#include <pybind11/pybind11.h>

#include <fmt/format.h>

#include <cstdint>
#include <optional>

#include "kit/args.hpp"
#include "kit/module.hpp"
#include "kit/value_class.hpp"
#include "rtcm/rtcm.hpp"

namespace veldrian::bind::rtcm_binding {
namespace {

namespace net = veldrian_core::rtcm::network;

// Converts a record element that may be absent. None becomes an empty optional and anything else
// must pass int_in for the field's type, so 0 remains a real value and is not confused with a
// missing one.
template <typename T>
std::optional<T> optional_int_in(py::handle value) {
    if (value.is_none()) return std::nullopt;
    return int_in<T>(value);
}

// Builds one record from a tuple of six. The elements fill the struct by position, so their order
// must match both the member order and the tuple written by differences_to_py. For example, (5, 1,
// 0, None, None, -120) leaves the geometric difference and the iod empty and sets the ionospheric
// difference to -120.
net::NetworkCorrectionDifference difference_from(py::handle item) {
    const py::tuple t = record_tuple(item, 6);
    // Elements of a braced initializer are evaluated from left to right, so the leftmost bad
    // element decides which exception the caller sees.
    return net::NetworkCorrectionDifference{int_in<std::uint8_t>(t[0]), int_in<std::uint8_t>(t[1]),
                                            int_in<std::uint8_t>(t[2]), optional_int_in<std::int32_t>(t[3]),
                                            optional_int_in<std::uint8_t>(t[4]), optional_int_in<std::int32_t>(t[5])};
}

// All six elements are required here; None gets no special treatment as it does in
// difference_from. The widths vary by position: 300 fits the 16-bit element at index 2 but not the
// 8-bit one at index 3, whose largest value is 255.
net::NetworkResidual residual_from(py::handle item) {
    const py::tuple t = record_tuple(item, 6);
    return net::NetworkResidual{int_in<std::uint8_t>(t[0]),  int_in<std::uint8_t>(t[1]),
                                int_in<std::uint16_t>(t[2]), int_in<std::uint8_t>(t[3]),
                                int_in<std::uint16_t>(t[4]), int_in<std::uint16_t>(t[5])};
}

// Two unsigned 8-bit values come first, then four signed 16-bit gradients. The order is geometric
// north, geometric east, ionospheric north, ionospheric east, the same as in gradients_to_py, so a
// record read from a message can be passed back unchanged.
net::FkpGradient gradient_from(py::handle item) {
    const py::tuple t = record_tuple(item, 6);
    return net::FkpGradient{int_in<std::uint8_t>(t[0]), int_in<std::uint8_t>(t[1]), int_in<std::int16_t>(t[2]),
                            int_in<std::int16_t>(t[3]), int_in<std::int16_t>(t[4]), int_in<std::int16_t>(t[5])};
}

// Produces the tuple form that difference_from reads, with None for an empty optional. The list is
// built anew on each call, so editing it in Python leaves the message as it was.
py::list differences_to_py(const std::vector<net::NetworkCorrectionDifference>& records) {
    // A py::list made with a size starts with unset slots, which must all be filled before Python
    // code sees the list. The loop assigns every index from 0 to size - 1; skipping a record would
    // leave a hole. No records gives an empty list.
    py::list out(records.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
        const auto& d = records[i];
        out[i] = py::make_tuple(d.satellite_id, d.ambiguity_status, d.non_sync_count,
                                optional_to_py(d.geometric_difference), optional_to_py(d.iod),
                                optional_to_py(d.ionospheric_difference));
    }
    return out;
}

// Counterpart of residual_from, with the elements in the same order. None of the members is
// optional, so they go into the tuple directly.
py::list residuals_to_py(const std::vector<net::NetworkResidual>& records) {
    py::list out(records.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
        const auto& r = records[i];
        out[i] = py::make_tuple(r.satellite_id, r.s_oc, r.s_od, r.s_oh, r.s_lc, r.s_ld);
    }
    return out;
}

// Counterpart of gradient_from. Changing the element order here requires the same change there,
// otherwise north and east values would trade places without an error, since all four gradients
// share one type.
py::list gradients_to_py(const std::vector<net::FkpGradient>& records) {
    py::list out(records.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
        const auto& g = records[i];
        out[i] = py::make_tuple(g.satellite_id, g.iod, g.geometric_gradient_north, g.geometric_gradient_east,
                                g.ionospheric_gradient_north, g.ionospheric_gradient_east);
    }
    return out;
}

// Converts the arguments in declaration order and stops at the first that fails, so no partly
// filled station reaches Python. The three deltas are signed 32-bit values, while the ids and the
// count are unsigned.
net::NetworkAuxiliaryStation auxiliary_new(py::object network_id, py::object subnetwork_id,
                                           py::object auxiliary_station_count, py::object master_station_id,
                                           py::object auxiliary_station_id, py::object delta_latitude,
                                           py::object delta_longitude, py::object delta_height,
                                           py::object trailing_bits) {
    net::NetworkAuxiliaryStation a;
    a.network_id = arg_u8(network_id, "network_id");
    a.subnetwork_id = arg_u8(subnetwork_id, "subnetwork_id");
    a.auxiliary_station_count = arg_u8(auxiliary_station_count, "auxiliary_station_count");
    a.master_station_id = arg_u16(master_station_id, "master_station_id");
    a.auxiliary_station_id = arg_u16(auxiliary_station_id, "auxiliary_station_id");
    a.delta_latitude = arg_i32(delta_latitude, "delta_latitude");
    a.delta_longitude = arg_i32(delta_longitude, "delta_longitude");
    a.delta_height = arg_i32(delta_height, "delta_height");
    a.trailing_bits = trailing_bits_arg(trailing_bits);
    return a;
}

// satellite_count is converted on its own and stored as given, without being compared to the
// length of satellites. A count of 3 next to two records can therefore be constructed.
net::NetworkCorrectionDifferences differences_new(py::object message_number, py::object network_id,
                                                  py::object subnetwork_id, py::object epoch_time,
                                                  py::object multiple_message, py::object master_station_id,
                                                  py::object auxiliary_station_id, py::object satellite_count,
                                                  py::object satellites, py::object trailing_bits) {
    net::NetworkCorrectionDifferences m;
    m.message_number = arg_u16(message_number, "message_number");
    m.network_id = arg_u8(network_id, "network_id");
    m.subnetwork_id = arg_u8(subnetwork_id, "subnetwork_id");
    m.epoch_time = arg_u32(epoch_time, "epoch_time");
    m.multiple_message = arg_bool(multiple_message, "multiple_message");
    m.master_station_id = arg_u16(master_station_id, "master_station_id");
    m.auxiliary_station_id = arg_u16(auxiliary_station_id, "auxiliary_station_id");
    m.satellite_count = arg_u8(satellite_count, "satellite_count");
    // arg_list applies difference_from to each element, so a tuple of the wrong size or with a bad
    // element makes the whole constructor fail.
    m.satellites = arg_list<net::NetworkCorrectionDifference>(satellites, "satellites", &difference_from);
    m.trailing_bits = trailing_bits_arg(trailing_bits);
    return m;
}

// Follows the same pattern as differences_new, with residual_from as the element converter.
// reference_station_count and satellite_count are both kept as given, independent of the number of
// records.
net::NetworkResiduals residuals_new(py::object message_number, py::object epoch_time,
                                    py::object reference_station_id, py::object reference_station_count,
                                    py::object satellite_count, py::object satellites, py::object trailing_bits) {
    net::NetworkResiduals m;
    m.message_number = arg_u16(message_number, "message_number");
    m.epoch_time = arg_u32(epoch_time, "epoch_time");
    m.reference_station_id = arg_u16(reference_station_id, "reference_station_id");
    m.reference_station_count = arg_u8(reference_station_count, "reference_station_count");
    m.satellite_count = arg_u8(satellite_count, "satellite_count");
    m.satellites = arg_list<net::NetworkResidual>(satellites, "satellites", &residual_from);
    m.trailing_bits = trailing_bits_arg(trailing_bits);
    return m;
}

// The three ECEF coordinates are read as signed 64-bit integers, wider than the 32-bit deltas of
// the auxiliary station. A float does not become a scaled value here; the fields hold integers.
net::PhysicalReferenceStation physical_new(py::object non_physical_station_id, py::object physical_station_id,
                                           py::object itrf_realization_year, py::object ecef_x, py::object ecef_y,
                                           py::object ecef_z, py::object trailing_bits) {
    net::PhysicalReferenceStation p;
    p.non_physical_station_id = arg_u16(non_physical_station_id, "non_physical_station_id");
    p.physical_station_id = arg_u16(physical_station_id, "physical_station_id");
    p.itrf_realization_year = arg_u8(itrf_realization_year, "itrf_realization_year");
    p.ecef_x = arg_i64(ecef_x, "ecef_x");
    p.ecef_y = arg_i64(ecef_y, "ecef_y");
    p.ecef_z = arg_i64(ecef_z, "ecef_z");
    p.trailing_bits = trailing_bits_arg(trailing_bits);
    return p;
}

// Takes the same argument for each message number, which is stored without checking that it
// belongs to this class. The records go through gradient_from.
net::FkpGradients gradients_new(py::object message_number, py::object reference_station_id, py::object epoch_time,
                                py::object satellite_count, py::object satellites, py::object trailing_bits) {
    net::FkpGradients m;
    m.message_number = arg_u16(message_number, "message_number");
    m.reference_station_id = arg_u16(reference_station_id, "reference_station_id");
    m.epoch_time = arg_u32(epoch_time, "epoch_time");
    m.satellite_count = arg_u8(satellite_count, "satellite_count");
    m.satellites = arg_list<net::FkpGradient>(satellites, "satellites", &gradient_from);
    m.trailing_bits = trailing_bits_arg(trailing_bits);
    return m;
}

// Expands to a call without the leading dot, so it is written after "cls." or ".". #field makes
// the Python name equal to the C++ member name, and T is looked up where the macro is used, so
// each function using it needs its own T alias. Record lists and trailing bits need a conversion
// and are registered by hand instead.
#define VELDRIAN_GETTER(field) def_property_readonly(#field, [](const T& v) { return v.field; })

}  // namespace

// Shared gate for the record converters above. It checks only the container and its length; the
// elements are left to the caller. Both a wrong type and a wrong length raise TypeError with the
// same text, so five values give "expected a tuple of 6 values".
py::tuple record_tuple(py::handle item, std::size_t size) {
    // The type test comes first, so len is not called on objects that have no length. Lists are
    // refused even with the right number of elements, while tuple subclasses such as named tuples
    // pass.
    if (!py::isinstance<py::tuple>(item) || py::len(item) != size) {
        throw py::type_error(fmt::format("expected a tuple of {} values", size));
    }
    // The handle does not own its object, so the tuple must take a reference of its own. Stealing
    // instead of borrowing would release a reference that belongs to the caller. No type check
    // happens here, which is why the isinstance test must come before.
    return py::reinterpret_borrow<py::tuple>(item);
}

void add_network_auxiliary_station_class(py::module_& module) {
    using T = net::NetworkAuxiliaryStation;
    auto cls = add_class<T>(module, "RtcmNetworkAuxiliaryStation",
                            "RtcmNetworkAuxiliaryStation(network_id, subnetwork_id, auxiliary_station_count, "
                            "master_station_id, auxiliary_station_id, delta_latitude, delta_longitude, "
                            "delta_height, trailing_bits=...)\n--\n\n");
    // The py::arg names are matched to the parameters of auxiliary_new by position, so both lists
    // must keep the same order. Only trailing_bits may be omitted, and the empty tuple then yields
    // no bits.
    cls.def(py::init(&auxiliary_new),
            "__init__(self, network_id, subnetwork_id, auxiliary_station_count, master_station_id, "
            "auxiliary_station_id, delta_latitude, delta_longitude, delta_height, trailing_bits=...)\n--\n\n",
            py::arg("network_id"), py::arg("subnetwork_id"), py::arg("auxiliary_station_count"),
            py::arg("master_station_id"), py::arg("auxiliary_station_id"), py::arg("delta_latitude"),
            py::arg("delta_longitude"), py::arg("delta_height"), py::arg("trailing_bits") = py::tuple());
    cls.VELDRIAN_GETTER(network_id)
        .VELDRIAN_GETTER(subnetwork_id)
        .VELDRIAN_GETTER(auxiliary_station_count)
        .VELDRIAN_GETTER(master_station_id)
        .VELDRIAN_GETTER(auxiliary_station_id)
        .VELDRIAN_GETTER(delta_latitude)
        .VELDRIAN_GETTER(delta_longitude)
        .VELDRIAN_GETTER(delta_height)
        .def_property_readonly("trailing_bits", [](const T& v) { return bits_to_py(v.trailing_bits); });
}

void add_network_correction_differences_class(py::module_& module) {
    using T = net::NetworkCorrectionDifferences;
    // The class text and the __init__ text both spell out the parameters, as does the py::arg
    // list. None is generated from another, so a new field has to be added to each of them as well
    // as to differences_new.
    auto cls = add_class<T>(module, "RtcmNetworkCorrectionDifferences",
                            "RtcmNetworkCorrectionDifferences(message_number, network_id, subnetwork_id, epoch_time, "
                            "multiple_message, master_station_id, auxiliary_station_id, satellite_count, "
                            "satellites, trailing_bits=...)\n--\n\n");
    cls.def(py::init(&differences_new),
            "__init__(self, message_number, network_id, subnetwork_id, epoch_time, multiple_message, "
            "master_station_id, auxiliary_station_id, satellite_count, satellites, trailing_bits=...)\n--\n\n",
            py::arg("message_number"), py::arg("network_id"), py::arg("subnetwork_id"), py::arg("epoch_time"),
            py::arg("multiple_message"), py::arg("master_station_id"), py::arg("auxiliary_station_id"),
            py::arg("satellite_count"), py::arg("satellites"), py::arg("trailing_bits") = py::tuple());
    // The scalar members are exposed through the macro under their own names. satellites and
    // trailing_bits are rebuilt as Python lists on every access, so a loop that reads them
    // repeatedly should keep the result in a variable.
    cls.VELDRIAN_GETTER(message_number)
        .VELDRIAN_GETTER(network_id)
        .VELDRIAN_GETTER(subnetwork_id)
        .VELDRIAN_GETTER(epoch_time)
        .VELDRIAN_GETTER(multiple_message)
        .VELDRIAN_GETTER(master_station_id)
        .VELDRIAN_GETTER(auxiliary_station_id)
        .VELDRIAN_GETTER(satellite_count)
        .def_property_readonly("satellites", [](const T& v) { return differences_to_py(v.satellites); })
        .def_property_readonly("trailing_bits", [](const T& v) { return bits_to_py(v.trailing_bits); });
}

void add_network_residuals_class(py::module_& module) {
    using T = net::NetworkResiduals;
    auto cls = add_class<T>(module, "RtcmNetworkResiduals",
                            "RtcmNetworkResiduals(message_number, epoch_time, reference_station_id, "
                            "reference_station_count, satellite_count, satellites, trailing_bits=...)\n--\n\n");
    cls.def(py::init(&residuals_new),
            "__init__(self, message_number, epoch_time, reference_station_id, reference_station_count, "
            "satellite_count, satellites, trailing_bits=...)\n--\n\n",
            py::arg("message_number"), py::arg("epoch_time"), py::arg("reference_station_id"),
            py::arg("reference_station_count"), py::arg("satellite_count"), py::arg("satellites"),
            py::arg("trailing_bits") = py::tuple());
    // satellite_count returns the stored count, not the length of the satellites list, so the two
    // can differ on a message built in Python.
    cls.VELDRIAN_GETTER(message_number)
        .VELDRIAN_GETTER(epoch_time)
        .VELDRIAN_GETTER(reference_station_id)
        .VELDRIAN_GETTER(reference_station_count)
        .VELDRIAN_GETTER(satellite_count)
        .def_property_readonly("satellites", [](const T& v) { return residuals_to_py(v.satellites); })
        .def_property_readonly("trailing_bits", [](const T& v) { return bits_to_py(v.trailing_bits); });
}

void add_physical_reference_station_class(py::module_& module) {
    using T = net::PhysicalReferenceStation;
    auto cls = add_class<T>(module, "RtcmPhysicalReferenceStation",
                            "RtcmPhysicalReferenceStation(non_physical_station_id, physical_station_id, "
                            "itrf_realization_year, ecef_x, ecef_y, ecef_z, trailing_bits=...)\n--\n\n");
    cls.def(py::init(&physical_new),
            "__init__(self, non_physical_station_id, physical_station_id, itrf_realization_year, ecef_x, ecef_y, "
            "ecef_z, trailing_bits=...)\n--\n\n",
            py::arg("non_physical_station_id"), py::arg("physical_station_id"), py::arg("itrf_realization_year"),
            py::arg("ecef_x"), py::arg("ecef_y"), py::arg("ecef_z"), py::arg("trailing_bits") = py::tuple());
    // This message has no record list, so trailing_bits is the only member that needs a conversion
    // beyond the macro.
    cls.VELDRIAN_GETTER(non_physical_station_id)
        .VELDRIAN_GETTER(physical_station_id)
        .VELDRIAN_GETTER(itrf_realization_year)
        .VELDRIAN_GETTER(ecef_x)
        .VELDRIAN_GETTER(ecef_y)
        .VELDRIAN_GETTER(ecef_z)
        .def_property_readonly("trailing_bits", [](const T& v) { return bits_to_py(v.trailing_bits); });
}

void add_fkp_gradients_class(py::module_& module) {
    using T = net::FkpGradients;
    auto cls = add_class<T>(module, "RtcmFkpGradients",
                            "RtcmFkpGradients(message_number, reference_station_id, epoch_time, satellite_count, "
                            "satellites, trailing_bits=...)\n--\n\n");
    cls.def(py::init(&gradients_new),
            "__init__(self, message_number, reference_station_id, epoch_time, satellite_count, satellites, "
            "trailing_bits=...)\n--\n\n",
            py::arg("message_number"), py::arg("reference_station_id"), py::arg("epoch_time"),
            py::arg("satellite_count"), py::arg("satellites"), py::arg("trailing_bits") = py::tuple());
    // The satellites getter returns tuples in the layout gradient_from expects, so its result can
    // be handed to the constructor of another message as it is.
    cls.VELDRIAN_GETTER(message_number)
        .VELDRIAN_GETTER(reference_station_id)
        .VELDRIAN_GETTER(epoch_time)
        .VELDRIAN_GETTER(satellite_count)
        .def_property_readonly("satellites", [](const T& v) { return gradients_to_py(v.satellites); })
        .def_property_readonly("trailing_bits", [](const T& v) { return bits_to_py(v.trailing_bits); });
}

#undef VELDRIAN_GETTER

}  // namespace veldrian::bind::rtcm_binding
