// The SBAS payload classes: read-only copies of the core records, raw
// message integers throughout.
#include <array>
#include <vector>

#include "kit/module.hpp"
#include "kit/value_class.hpp"
#include "sbas/sbas_ssr.hpp"

namespace veldrian::bind {
namespace {

namespace sb = veldrian_core::sbas;

// Exposes the core SBAS payload records to Python as classes whose read-only properties read the
// wrapped C++ object. Each class starts in payload_class, which sets the shared doc text and calls
// no_constructor; raw_class builds on it for payloads kept as bits. Scalars are returned as held,
// while arrays, reserved bits, byte vectors and nested records are converted into a new Python
// object at each read. A returned list is therefore a snapshot, and changing it leaves the payload
// as it was. Classes for nested records must be registered before Python first reads the property
// that returns them.
constexpr const char* kPayloadDoc = "Decoded SBAS payload wrapper.";
constexpr const char* kPreambleDoc = "SBAS preamble byte.";
// 212 bits fill 26.5 bytes, so the packed form needs 27 bytes, with four bits left over.
constexpr const char* kDataDoc = "Raw 212-bit message data packed into bytes.";
constexpr const char* kReservedDoc = "Reserved spare-bit values as `(value, width)` pairs.";
constexpr const char* kIodpDoc = "Issue of data for the PRN mask.";
// For classes where iodf is one number. SbasIntegrity has its own text, since its iodf is a list
// with one entry per block.
constexpr const char* kIodfDoc = "Issue of data for fast corrections.";
constexpr const char* kIodiDoc = "Issue of data for ionosphere.";
constexpr const char* kTypeDoc = "Numeric SBAS message type.";
constexpr const char* kPrcDoc = "Pseudorange corrections in raw message units.";
constexpr const char* kUdreiDoc = "UDREI values for each correction slot, as a list of ints.";
constexpr const char* kBandDoc = "IGP band number.";

// Takes over the new reference that PyList_New returns; borrowing it instead would add a second
// count and leak the list. Null must mean that a Python exception is already set, because
// error_already_set picks that one up.
py::list steal_list(PyObject* list) {
    if (list == nullptr) throw py::error_already_set();
    return py::reinterpret_steal<py::list>(list);
}

// Builds a list of exactly N Python ints. Each element passes through long, so the values of T
// have to fit in it, and long is only 32 bits on Windows. An array of 3, 0, 14 becomes [3, 0, 14],
// also when T is a byte type.
template <typename T, std::size_t N>
py::list int_list(const std::array<T, N>& values) {
    py::list out = steal_list(PyList_New(static_cast<Py_ssize_t>(N)));
    for (std::size_t k = 0; k < N; ++k) {
        PyObject* item = PyLong_FromLong(static_cast<long>(values[k]));
        // Unwinding frees the half-filled list through out. List deallocation skips slots that are
        // still null, so no cleanup is needed here.
        if (item == nullptr) throw py::error_already_set();
        // Takes over the reference to item and doesn't release what the slot held before, so it
        // fits only a new list in which each slot is written once.
        PyList_SET_ITEM(out.ptr(), static_cast<Py_ssize_t>(k), item);
    }
    return out;
}

template <std::size_t N>
py::list bool_list(const std::array<bool, N>& values) {
    py::list out = steal_list(PyList_New(static_cast<Py_ssize_t>(N)));
    for (std::size_t k = 0; k < N; ++k) {
        PyObject* item = values[k] ? Py_True : Py_False;
        // Py_True and Py_False are borrowed here, but the list takes over one reference per slot.
        // Without the increment, freeing the list would give back counts never taken.
        Py_INCREF(item);
        PyList_SET_ITEM(out.ptr(), static_cast<Py_ssize_t>(k), item);
    }
    return out;
}

// Keeps the segments in the order held. The width is needed because a value alone loses its
// leading zeros: value 1 with width 4 is 0001, with width 6 it is 000001. A record without
// segments gives an empty list.
py::list reserved_list(const sb::SbasReserved& reserved) {
    py::list out;
    for (const auto& segment : reserved) out.append(py::make_tuple(py::int_(segment.value), py::int_(segment.width)));
    return out;
}

// Copies the vector, so the bytes stay valid after the record is gone. Passing the length keeps
// zero bytes inside the data, where a plain C string would end. An empty vector gives empty bytes.
py::bytes data_bytes(const std::vector<std::uint8_t>& data) {
    return py::bytes(reinterpret_cast<const char*>(data.data()), data.size());
}

// Common start of the payload classes. It returns the class object so that the caller can chain
// properties onto it; instances reach Python through casts from C++.
template <typename T>
py::class_<T> payload_class(py::module_& module, const char* name) {
    auto cls = add_class<T>(module, name, kPayloadDoc);
    no_constructor(cls);
    return cls;
}

// For payloads whose bits aren't split into fields: T needs only a preamble and a byte vector
// named data. SbasUnsupported has both but is registered separately, as it also shows its message
// type.
template <typename T>
void raw_class(py::module_& module, const char* name) {
    payload_class<T>(module, name)
        .def_property_readonly("preamble", [](const T& m) { return m.preamble; }, kPreambleDoc)
        .def_property_readonly("data", [](const T& m) { return data_bytes(m.data); }, kDataDoc);
}

// The caller names T, while the container type is deduced. T(item) makes a temporary copy that
// py::cast moves into the new Python object, so the result doesn't depend on the parent record's
// lifetime. T must be registered by the time this runs, or py::cast throws.
template <typename T>
py::list object_list(const auto& items) {
    py::list out;
    for (const auto& item : items) out.append(py::cast(T(item)));
    return out;
}

}  // namespace

// The order of the classes here is part of the module's published order, so place a new one where
// its name should appear. The getters run at property access and not during registration, which is
// why a class may return one that is registered further down.
void add_sbas_payload_classes(py::module_& module) {
    raw_class<sb::SbasDoNotUse>(module, "SbasDoNotUse");
    // The mask list counts from 0, so mask[0] is the first slot. Each read builds all 210 entries
    // again: a loop that indexes the property itself 210 times makes 210 lists, so read it once
    // and keep it.
    payload_class<sb::SbasPrnMask>(module, "SbasPrnMask")
        .def_property_readonly("preamble", [](const sb::SbasPrnMask& m) { return m.preamble; }, kPreambleDoc)
        .def_property_readonly("iodp", [](const sb::SbasPrnMask& m) { return m.iodp; }, kIodpDoc)
        .def_property_readonly("mask", [](const sb::SbasPrnMask& m) { return bool_list(m.mask); },
                               "Active-state bits for the 210 monitored slots.")
        .def_property_readonly("reserved", [](const sb::SbasPrnMask& m) { return reserved_list(m.reserved); },
                               kReservedDoc);
    // One class serves message types 2 through 5, and message_type tells them apart. The lists prc
    // and udrei share their index, so prc[3] goes with udrei[3]. Here iodf is a single number,
    // unlike the list in SbasIntegrity.
    payload_class<sb::SbasFastCorrections>(module, "SbasFastCorrections")
        .def_property_readonly("preamble", [](const sb::SbasFastCorrections& m) { return m.preamble; }, kPreambleDoc)
        .def_property_readonly("message_type", [](const sb::SbasFastCorrections& m) { return m.message_type; },
                               kTypeDoc)
        .def_property_readonly("iodf", [](const sb::SbasFastCorrections& m) { return m.iodf; }, kIodfDoc)
        .def_property_readonly("iodp", [](const sb::SbasFastCorrections& m) { return m.iodp; }, kIodpDoc)
        .def_property_readonly("prc", [](const sb::SbasFastCorrections& m) { return int_list(m.prc); }, kPrcDoc)
        .def_property_readonly("udrei", [](const sb::SbasFastCorrections& m) { return int_list(m.udrei); },
                               kUdreiDoc)
        .def_property_readonly("reserved",
                               [](const sb::SbasFastCorrections& m) { return reserved_list(m.reserved); },
                               kReservedDoc);
    payload_class<sb::SbasIntegrity>(module, "SbasIntegrity")
        .def_property_readonly("preamble", [](const sb::SbasIntegrity& m) { return m.preamble; }, kPreambleDoc)
        .def_property_readonly("iodf", [](const sb::SbasIntegrity& m) { return int_list(m.iodf); },
                               "Issue of data for fast corrections, one per block, as a list of ints.")
        .def_property_readonly("udrei", [](const sb::SbasIntegrity& m) { return int_list(m.udrei); },
                               "UDREI values for monitored slots, as a list of ints.")
        .def_property_readonly("reserved", [](const sb::SbasIntegrity& m) { return reserved_list(m.reserved); },
                               kReservedDoc);
    payload_class<sb::SbasFastDegradation>(module, "SbasFastDegradation")
        .def_property_readonly("preamble", [](const sb::SbasFastDegradation& m) { return m.preamble; }, kPreambleDoc)
        .def_property_readonly("system_latency_s",
                               [](const sb::SbasFastDegradation& m) { return m.system_latency_s; },
                               "System latency in seconds.")
        .def_property_readonly("iodp", [](const sb::SbasFastDegradation& m) { return m.iodp; }, kIodpDoc)
        .def_property_readonly("ai", [](const sb::SbasFastDegradation& m) { return int_list(m.ai); },
                               "Degradation indicators for monitored slots, as a list of ints.")
        .def_property_readonly("reserved",
                               [](const sb::SbasFastDegradation& m) { return reserved_list(m.reserved); },
                               kReservedDoc);
    // Endings such as _m and _m_s2 name the quantity's unit, not the scale of the returned number.
    // Position, velocity, acceleration and clock terms come out in raw message units, so a caller
    // who takes x_m for metres gets a wrong position unless the scale is applied first.
    payload_class<sb::SbasGeoNav>(module, "SbasGeoNav")
        .def_property_readonly("preamble", [](const sb::SbasGeoNav& m) { return m.preamble; }, kPreambleDoc)
        .def_property_readonly("time_of_day_s", [](const sb::SbasGeoNav& m) { return m.time_of_day_s; },
                               "Time of day in seconds.")
        .def_property_readonly("ura", [](const sb::SbasGeoNav& m) { return m.ura; }, "User range accuracy index.")
        .def_property_readonly("x_m", [](const sb::SbasGeoNav& m) { return m.x_m; },
                               "ECEF X position in raw message units.")
        .def_property_readonly("y_m", [](const sb::SbasGeoNav& m) { return m.y_m; },
                               "ECEF Y position in raw message units.")
        .def_property_readonly("z_m", [](const sb::SbasGeoNav& m) { return m.z_m; },
                               "ECEF Z position in raw message units.")
        .def_property_readonly("x_rate_m_s", [](const sb::SbasGeoNav& m) { return m.x_rate_m_s; },
                               "ECEF X velocity in raw message units.")
        .def_property_readonly("y_rate_m_s", [](const sb::SbasGeoNav& m) { return m.y_rate_m_s; },
                               "ECEF Y velocity in raw message units.")
        .def_property_readonly("z_rate_m_s", [](const sb::SbasGeoNav& m) { return m.z_rate_m_s; },
                               "ECEF Z velocity in raw message units.")
        .def_property_readonly("x_accel_m_s2", [](const sb::SbasGeoNav& m) { return m.x_accel_m_s2; },
                               "ECEF X acceleration in raw message units.")
        .def_property_readonly("y_accel_m_s2", [](const sb::SbasGeoNav& m) { return m.y_accel_m_s2; },
                               "ECEF Y acceleration in raw message units.")
        .def_property_readonly("z_accel_m_s2", [](const sb::SbasGeoNav& m) { return m.z_accel_m_s2; },
                               "ECEF Z acceleration in raw message units.")
        .def_property_readonly("a_gf0_s", [](const sb::SbasGeoNav& m) { return m.a_gf0_s; },
                               "GEO clock offset term in raw message units.")
        .def_property_readonly("a_gf1_s_s", [](const sb::SbasGeoNav& m) { return m.a_gf1_s_s; },
                               "GEO clock drift term in raw message units.")
        .def_property_readonly("reserved", [](const sb::SbasGeoNav& m) { return reserved_list(m.reserved); },
                               kReservedDoc);
    raw_class<sb::SbasNetworkTime>(module, "SbasNetworkTime");
    raw_class<sb::SbasGeoAlmanac>(module, "SbasGeoAlmanac");
    // Both parts are returned by value, so each read makes an independent copy and the expression
    // m.fast is m.fast gives False in Python.
    payload_class<sb::SbasMixedCorrections>(module, "SbasMixedCorrections")
        .def_property_readonly("preamble", [](const sb::SbasMixedCorrections& m) { return m.preamble; },
                               kPreambleDoc)
        .def_property_readonly("fast", [](const sb::SbasMixedCorrections& m) { return m.fast; },
                               "Fast-correction half of the mixed message.")
        .def_property_readonly("long_term", [](const sb::SbasMixedCorrections& m) { return m.long_term; },
                               "Long-term half of the mixed message.");
    // Has no preamble property, since the enclosing SbasMixedCorrections shows it. The corrections
    // cover one block, so block_id is needed to place them.
    payload_class<sb::SbasMixedFastCorrections>(module, "SbasMixedFastCorrections")
        .def_property_readonly("iodf", [](const sb::SbasMixedFastCorrections& m) { return m.iodf; }, kIodfDoc)
        .def_property_readonly("iodp", [](const sb::SbasMixedFastCorrections& m) { return m.iodp; }, kIodpDoc)
        .def_property_readonly("block_id", [](const sb::SbasMixedFastCorrections& m) { return m.block_id; },
                               "Correction block id.")
        .def_property_readonly("prc", [](const sb::SbasMixedFastCorrections& m) { return int_list(m.prc); },
                               kPrcDoc)
        .def_property_readonly("udrei", [](const sb::SbasMixedFastCorrections& m) { return int_list(m.udrei); },
                               kUdreiDoc)
        .def_property_readonly("reserved",
                               [](const sb::SbasMixedFastCorrections& m) { return reserved_list(m.reserved); },
                               kReservedDoc);
    payload_class<sb::SbasLongTermCorrections>(module, "SbasLongTermCorrections")
        .def_property_readonly("preamble", [](const sb::SbasLongTermCorrections& m) { return m.preamble; },
                               kPreambleDoc)
        .def_property_readonly(
            "halves", [](const sb::SbasLongTermCorrections& m) { return object_list<sb::SbasLongTermHalf>(m.halves); },
            "Two long-term correction halves.");
    // IODP, velocity code and reserved bits are read per half, so don't assume that both halves of
    // a message agree on them.
    payload_class<sb::SbasLongTermHalf>(module, "SbasLongTermHalf")
        .def_property_readonly("velocity_code", [](const sb::SbasLongTermHalf& m) { return m.velocity_code; },
                               "Whether records include velocity fields.")
        .def_property_readonly("iodp", [](const sb::SbasLongTermHalf& m) { return m.iodp; }, kIodpDoc)
        .def_property_readonly(
            "records", [](const sb::SbasLongTermHalf& m) { return object_list<sb::SbasLongTermRecord>(m.records); },
            "Long-term correction records.")
        .def_property_readonly("reserved", [](const sb::SbasLongTermHalf& m) { return reserved_list(m.reserved); },
                               kReservedDoc);
    using Rec = sb::SbasLongTermRecord;
    // The getter for time_of_day_s tests whether a time is present, not whether it is nonzero: a
    // stored 0 reads as 0, an absent time as None. Wrapping both branches in py::object gives the
    // conditional one type.
    payload_class<Rec>(module, "SbasLongTermRecord")
        .def_property_readonly("monitored_index", [](const Rec& r) { return r.monitored_index; },
                               "Monitored satellite index.")
        .def_property_readonly("iode", [](const Rec& r) { return r.iode; }, "Issue of data ephemeris.")
        .def_property_readonly("delta_x", [](const Rec& r) { return r.delta_x; },
                               "ECEF X correction in raw message units.")
        .def_property_readonly("delta_y", [](const Rec& r) { return r.delta_y; },
                               "ECEF Y correction in raw message units.")
        .def_property_readonly("delta_z", [](const Rec& r) { return r.delta_z; },
                               "ECEF Z correction in raw message units.")
        .def_property_readonly("delta_x_rate", [](const Rec& r) { return r.delta_x_rate; },
                               "ECEF X rate correction in raw message units.")
        .def_property_readonly("delta_y_rate", [](const Rec& r) { return r.delta_y_rate; },
                               "ECEF Y rate correction in raw message units.")
        .def_property_readonly("delta_z_rate", [](const Rec& r) { return r.delta_z_rate; },
                               "ECEF Z rate correction in raw message units.")
        .def_property_readonly("delta_a_f0", [](const Rec& r) { return r.delta_a_f0; },
                               "Clock offset correction in raw message units.")
        .def_property_readonly("delta_a_f1", [](const Rec& r) { return r.delta_a_f1; },
                               "Clock drift correction in raw message units.")
        .def_property_readonly(
            "time_of_day_s",
            [](const Rec& r) { return r.time_of_day_s ? py::object(py::int_(*r.time_of_day_s)) : py::object(py::none()); },
            "Optional time of day in seconds, scaled by the message definition.");
    // SbasIonoDelays shows band_number and iodi as well, which lets a caller match delays with the
    // mask they belong to.
    payload_class<sb::SbasIgpMask>(module, "SbasIgpMask")
        .def_property_readonly("preamble", [](const sb::SbasIgpMask& m) { return m.preamble; }, kPreambleDoc)
        .def_property_readonly("band_number", [](const sb::SbasIgpMask& m) { return m.band_number; }, kBandDoc)
        .def_property_readonly("iodi", [](const sb::SbasIgpMask& m) { return m.iodi; }, kIodiDoc)
        .def_property_readonly("mask", [](const sb::SbasIgpMask& m) { return bool_list(m.mask); },
                               "Active-state bits for the 201 IGP slots.")
        .def_property_readonly("reserved", [](const sb::SbasIgpMask& m) { return reserved_list(m.reserved); },
                               kReservedDoc);
    // The order of entries carries meaning: an SbasIgpDelay shows no slot number, so its place in
    // the list, together with band_number and block_id, has to locate it.
    payload_class<sb::SbasIonoDelays>(module, "SbasIonoDelays")
        .def_property_readonly("preamble", [](const sb::SbasIonoDelays& m) { return m.preamble; }, kPreambleDoc)
        .def_property_readonly("band_number", [](const sb::SbasIonoDelays& m) { return m.band_number; }, kBandDoc)
        .def_property_readonly("block_id", [](const sb::SbasIonoDelays& m) { return m.block_id; }, "IGP block id.")
        .def_property_readonly("iodi", [](const sb::SbasIonoDelays& m) { return m.iodi; }, kIodiDoc)
        .def_property_readonly(
            "entries", [](const sb::SbasIonoDelays& m) { return object_list<sb::SbasIgpDelay>(m.entries); },
            "Ionospheric delay entries.")
        .def_property_readonly("reserved", [](const sb::SbasIonoDelays& m) { return reserved_list(m.reserved); },
                               kReservedDoc);
    payload_class<sb::SbasIgpDelay>(module, "SbasIgpDelay")
        .def_property_readonly("vertical_delay", [](const sb::SbasIgpDelay& d) { return d.vertical_delay; },
                               "Vertical delay in raw message units.")
        .def_property_readonly("givei", [](const sb::SbasIgpDelay& d) { return d.givei; }, "GIVEI value.");
    // Fallback for types without a decoded class. The class alone doesn't tell the type, so
    // message_type is shown beside the raw bits.
    payload_class<sb::SbasUnsupported>(module, "SbasUnsupported")
        .def_property_readonly("preamble", [](const sb::SbasUnsupported& m) { return m.preamble; }, kPreambleDoc)
        .def_property_readonly("message_type", [](const sb::SbasUnsupported& m) { return m.message_type; }, kTypeDoc)
        .def_property_readonly("data", [](const sb::SbasUnsupported& m) { return data_bytes(m.data); }, kDataDoc);
}

}  // namespace veldrian::bind
