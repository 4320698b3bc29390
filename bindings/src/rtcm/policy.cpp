// RtcmPolicy and RtcmDeparture, and the argument and value conversions the
// RTCM binding files share.
#include <Python.h>
#include <pybind11/pybind11.h>

#include <string>
#include <type_traits>

#include "kit/args.hpp"
#include "kit/enum_class.hpp"
#include "kit/module.hpp"
#include "kit/repr.hpp"
#include "kit/value_class.hpp"
#include "rtcm/rtcm.hpp"

namespace veldrian::bind::rtcm_binding {
namespace {

namespace rtcm = veldrian_core::rtcm;
namespace dep = veldrian_core::rtcm::departure;

// Converts between Python objects and the core's RTCM policy, departure and byte types, and adds
// the Python classes RtcmPolicy and RtcmDeparture. A policy argument is looked up in the enum
// class and becomes a core enum through its integer value. A departure goes the other way, copied
// into a wrapper that may also hold a stream offset. The wrapper's properties read a variant, so a
// property that does not belong to the held alternative gives None instead of raising.
constexpr EnumMember kPolicies[] = {{"STRICT", 0}, {"LENIENT", 1}};

// A departure with the offset of the frame a stream read it in.
struct PyDeparture {
    // Empty when departure_to_py gets no offset, as in departures_to_py; Python then reads None.
    std::optional<std::size_t> offset;
    // Held by value, so the Python object stays usable after the vector it was read from is gone.
    rtcm::RtcmDeparture departure;
};

py::object optional_int(const std::optional<std::size_t>& value) {
    // Both branches are widened to py::object because the conditional operator needs one common
    // type. The test is on presence, so an offset of 0 comes out as the int 0, not None.
    return value ? py::object(py::int_(*value)) : py::object(py::none());
}

// The field of one departure variant, or None for the others.
template <typename V, typename Get>
py::object field_of(const PyDeparture& d, Get get) {
    // std::get_if gives a null pointer when another alternative is held, so nothing is thrown:
    // asking a TrailingBits departure for `cells` falls through to None.
    if (const auto* v = std::get_if<V>(&d.departure.value)) return get(*v);
    return py::none();
}

}  // namespace

py::object rtcm_policy_type() {
    // One cell serves all callers, so argument checks, the default policy and the module attribute
    // get their class from the same place.
    static EnumClassCell cell;
    return cell.get({.name = "RtcmPolicy",
                     .doc = "How the RTCM decoders and encoders treat input that departs from the RTCM\n"
                            "3 format while every field in it can still be read, mirroring the core\n"
                            "`RtcmPolicy`. A CRC-24Q mismatch and a body that ends inside a field are\n"
                            "refused under both.",
                     .members = kPolicies});
}

rtcm::RtcmPolicy rtcm_policy_arg(py::handle obj, const char* name) {
    // The cast carries the number across unchanged, so the values in kPolicies have to equal those
    // of the core enum. The lookup is handed over as a callable so that arg_convert can tie a
    // failure to `name`.
    return static_cast<rtcm::RtcmPolicy>(arg_convert(name, [&] { return enum_value_from_py(rtcm_policy_type(), obj); }));
}

// Selects by number: 0 is the STRICT row of kPolicies.
py::object strict_policy() { return enum_member(rtcm_policy_type(), 0); }

py::object departure_to_py(const rtcm::RtcmDeparture& departure, std::optional<std::size_t> offset) {
    // The braces follow the field order of PyDeparture, offset first, which is the reverse of the
    // parameter order. The cast needs RtcmDeparture to be registered already.
    return py::cast(PyDeparture{offset, departure});
}

py::list departures_to_py(const std::vector<rtcm::RtcmDeparture>& departures) {
    py::list out;
    for (const auto& d : departures) out.append(departure_to_py(d));
    return out;
}

std::span<const std::uint8_t> bytes_arg(py::handle obj, const char* name) {
    // Subclasses of bytes pass this test; bytearray and memoryview do not.
    if (!PyBytes_Check(obj.ptr())) {
        static_cast<void>(arg_bytes(obj, name));  // raises the argument TypeError
    }
    // The span points into the Python object's own buffer without a copy, so it must not outlive
    // the caller's reference to `obj`. The two macros do no type check and rely on the test above.
    return {reinterpret_cast<const std::uint8_t*>(PyBytes_AS_STRING(obj.ptr())),
            static_cast<std::size_t>(PyBytes_GET_SIZE(obj.ptr()))};
}

py::bytes py_bytes(std::span<const std::uint8_t> bytes) {
    // Copies the data. The explicit length keeps zero bytes inside it, and an empty span gives an
    // empty bytes object.
    return py::bytes(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

void add_policy_class(py::module_& module) { add_object(module, "RtcmPolicy", rtcm_policy_type()); }

void add_departure_class(py::module_& module) {
    using D = PyDeparture;
    auto cls = add_class<D>(module, "RtcmDeparture",
                            "A departure from the RTCM 3 format, refused under `RtcmPolicy.STRICT` and\n"
                            "reported under `RtcmPolicy.LENIENT`.\n\n"
                            "`kind` is `frame_reserved_bits` (with `reserved`), `trailing_bits` (with\n"
                            "`message_number` and `bits`), `msm_cell_mask_over_64` (with\n"
                            "`message_number` and `cells`) or `ssr_records_short` (with\n"
                            "`message_number`, `declared` and `read`).");
    // Instances are made on the C++ side, by departure_to_py.
    no_constructor(cls);
    cls.def_property_readonly("kind", [](const D& d) { return std::string(d.departure.kind_name()); })
        .def_property_readonly("message", [](const D& d) { return d.departure.display(); })
        .def_property_readonly("offset", [](const D& d) { return optional_int(d.offset); })
        .def_property_readonly("message_number",
                               [](const D& d) {
                                   return std::visit(
                                       [](const auto& v) -> py::object {
                                           // The branch has to be chosen at compile time:
                                           // FrameReservedBits has no message_number to read, so a
                                           // plain `if` would not build. A new alternative without
                                           // that field needs its own case here.
                                           if constexpr (std::is_same_v<std::decay_t<decltype(v)>,
                                                                        dep::FrameReservedBits>) {
                                               return py::none();
                                           } else {
                                               return py::int_(v.message_number);
                                           }
                                       },
                                       d.departure.value);
                               })
        .def_property_readonly("reserved",
                               [](const D& d) {
                                   return field_of<dep::FrameReservedBits>(
                                       d, [](const auto& v) { return py::int_(v.reserved); });
                               })
        .def_property_readonly("bits",
                               [](const D& d) {
                                   return field_of<dep::TrailingBits>(d, [](const auto& v) {
                                       // Built anew on each read, so changing the list in Python
                                       // leaves the departure as it was.
                                       py::list bits;
                                       for (bool b : v.bits) bits.append(py::bool_(b));
                                       return bits;
                                   });
                               })
        .def_property_readonly("cells",
                               [](const D& d) {
                                   return field_of<dep::MsmCellMaskOver64>(
                                       d, [](const auto& v) { return py::int_(v.cells); });
                               })
        .def_property_readonly(
            "declared",
            [](const D& d) {
                return field_of<dep::SsrRecordsShort>(d, [](const auto& v) { return py::int_(v.declared); });
            },
            "The satellite count the SSR header states, for `ssr_records_short`.")
        .def_property_readonly(
            "read",
            [](const D& d) {
                return field_of<dep::SsrRecordsShort>(d, [](const auto& v) { return py::int_(v.read); });
            },
            "The complete SSR records the body holds, for `ssr_records_short`.")
        .def("__repr__", [](const D& d) {
            // The offset is not printed, so two departures that differ only in offset look the
            // same.
            return Repr("RtcmDeparture")
                .field("kind", debug_text(d.departure.kind_name()))
                .field("message", debug_text(d.departure.display()))
                .str();
        });
}

}  // namespace veldrian::bind::rtcm_binding
