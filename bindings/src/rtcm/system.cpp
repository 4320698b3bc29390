// RtcmMessageAnnouncement, RtcmSystemParameters (1013) and RtcmTextMessage
// (1029): read-only holders of the raw transmitted values. Constructors only
// convert argument types; the message's narrower widths and the agreement
// of the declared count with the list are judged when it is encoded.
#include <pybind11/pybind11.h>

#include <string>

#include "kit/args.hpp"
#include "kit/module.hpp"
#include "kit/value_class.hpp"
#include "rtcm/rtcm.hpp"

namespace veldrian::bind::rtcm_binding {
namespace {

namespace rtcm = veldrian_core::rtcm;
using rtcm::system::MessageAnnouncement;
using rtcm::system::SystemParameters;
using rtcm::system::TextMessage;

// The braces fill the struct by position, so the order here must follow its declaration.
// `message_number` and `interval` are both 16-bit, so swapping them would still compile. Braced
// initializers are evaluated left to right, which means the first bad argument in signature order
// is the one reported.
MessageAnnouncement announcement_new(py::object message_number, py::object synchronous, py::object interval) {
    return MessageAnnouncement{arg_u16(message_number, "message_number"), arg_bool(synchronous, "synchronous"),
                               arg_u16(interval, "interval")};
}

// Factory behind the Python constructor. Arguments arrive as plain objects and are converted one
// after another, each with its own name, so an error can point at the argument that caused it. The
// first failure ends the construction and no half-filled object reaches Python.
SystemParameters parameters_new(py::object reference_station_id, py::object mjd, py::object seconds_of_day,
                                py::object announcement_count, py::object leap_seconds, py::object announcements,
                                py::object trailing_bits) {
    SystemParameters s;
    s.reference_station_id = arg_u16(reference_station_id, "reference_station_id");
    s.mjd = arg_u16(mjd, "mjd");
    s.seconds_of_day = arg_u32(seconds_of_day, "seconds_of_day");
    // Stored as given, next to the list and not derived from it. A count of 3 with two
    // announcements therefore builds an object that still shows 3 and two entries.
    s.announcement_count = arg_u8(announcement_count, "announcement_count");
    s.leap_seconds = arg_u8(leap_seconds, "leap_seconds");
    // Every element has to be an RtcmMessageAnnouncement, not a bare tuple. The entries end up in
    // the struct's own container, so later changes to the caller's list have no effect.
    s.announcements = arg_list<MessageAnnouncement>(announcements, "announcements", [](py::handle h) {
        return value_from_py<MessageAnnouncement>(h, "RtcmMessageAnnouncement");
    });
    s.trailing_bits = trailing_bits_arg(trailing_bits);
    return s;
}

// `character_count` and the number of code units are separate quantities. In UTF-8 the letter é is
// one character but two code units, C3 A9, so a difference between them is normal, and no
// comparison is made here.
TextMessage text_new(py::object reference_station_id, py::object mjd, py::object seconds_of_day,
                     py::object character_count, py::object code_units, py::object trailing_bits) {
    TextMessage t;
    t.reference_station_id = arg_u16(reference_station_id, "reference_station_id");
    t.mjd = arg_u16(mjd, "mjd");
    t.seconds_of_day = arg_u32(seconds_of_day, "seconds_of_day");
    t.character_count = arg_u8(character_count, "character_count");
    const std::string units = arg_byte_sequence(code_units, "code_units");
    // Copying by iterator range takes the full length of the string, so a zero byte in the middle
    // does not cut the text short.
    t.code_units.assign(units.begin(), units.end());
    t.trailing_bits = trailing_bits_arg(trailing_bits);
    return t;
}

}  // namespace

void add_announcement_class(py::module_& module) {
    using A = MessageAnnouncement;
    auto cls = add_class<A>(module, "RtcmMessageAnnouncement",
                            "RtcmMessageAnnouncement(message_number, synchronous, interval)\n--\n\n");
    // py::init wraps the factory function, whose returned value becomes the new instance. The
    // names given here are the keyword names Python callers use, and must stay in the order of the
    // factory's parameters.
    cls.def(py::init(&announcement_new), "__init__(self, message_number, synchronous, interval)\n--\n\n",
            py::arg("message_number"), py::arg("synchronous"), py::arg("interval"));
    cls.def_property_readonly("message_number", [](const A& a) { return a.message_number; })
        .def_property_readonly("synchronous", [](const A& a) { return a.synchronous; })
        .def_property_readonly("interval", [](const A& a) { return a.interval; });
}

void add_system_parameters_class(py::module_& module) {
    using S = SystemParameters;
    auto cls = add_class<S>(module, "RtcmSystemParameters",
                            "RtcmSystemParameters(reference_station_id, mjd, seconds_of_day, announcement_count, "
                            "leap_seconds, announcements, trailing_bits=...)\n--\n\n");
    // The default for `trailing_bits` is one empty tuple shared by all calls; being immutable, it
    // cannot carry changes from one call to the next.
    cls.def(py::init(&parameters_new),
            "__init__(self, reference_station_id, mjd, seconds_of_day, announcement_count, leap_seconds, "
            "announcements, trailing_bits=...)\n--\n\n",
            py::arg("reference_station_id"), py::arg("mjd"), py::arg("seconds_of_day"),
            py::arg("announcement_count"), py::arg("leap_seconds"), py::arg("announcements"),
            py::arg("trailing_bits") = py::tuple());
    // No property has a setter, so a changed message is made by constructing a new one.
    // `announcements` is converted afresh at each access, and editing the list it returns does not
    // edit the message.
    cls.def_property_readonly("reference_station_id", [](const S& s) { return s.reference_station_id; })
        .def_property_readonly("mjd", [](const S& s) { return s.mjd; })
        .def_property_readonly("seconds_of_day", [](const S& s) { return s.seconds_of_day; })
        .def_property_readonly("announcement_count", [](const S& s) { return s.announcement_count; })
        .def_property_readonly("leap_seconds", [](const S& s) { return s.leap_seconds; })
        .def_property_readonly("announcements", [](const S& s) { return values_to_py(s.announcements); })
        .def_property_readonly("trailing_bits", [](const S& s) { return bits_to_py(s.trailing_bits); });
}

void add_text_message_class(py::module_& module) {
    using T = TextMessage;
    auto cls = add_class<T>(module, "RtcmTextMessage",
                            "RtcmTextMessage(reference_station_id, mjd, seconds_of_day, character_count, code_units, "
                            "trailing_bits=...)\n--\n\n");
    // The text is passed in as code units, not as a Python str. There is no constructor argument
    // for `text`, which is derived from the units when it is read.
    cls.def(py::init(&text_new),
            "__init__(self, reference_station_id, mjd, seconds_of_day, character_count, code_units, "
            "trailing_bits=...)\n--\n\n",
            py::arg("reference_station_id"), py::arg("mjd"), py::arg("seconds_of_day"), py::arg("character_count"),
            py::arg("code_units"), py::arg("trailing_bits") = py::tuple());
    cls.def_property_readonly("reference_station_id", [](const T& t) { return t.reference_station_id; })
        .def_property_readonly("mjd", [](const T& t) { return t.mjd; })
        .def_property_readonly("seconds_of_day", [](const T& t) { return t.seconds_of_day; })
        .def_property_readonly("character_count", [](const T& t) { return t.character_count; })
        .def_property_readonly("code_units", [](const T& t) { return py_bytes(t.code_units); })
        .def_property_readonly("text",
                               [](const T& t) {
                                   // None means that text() had no value to give; an empty text is
                                   // still a value and comes back as an empty str. The raw
                                   // `code_units` remain readable in both cases.
                                   auto text = t.text();
                                   return text ? py::object(py::str(*text)) : py::object(py::none());
                               })
        .def_property_readonly("trailing_bits", [](const T& t) { return bits_to_py(t.trailing_bits); });
}

}  // namespace veldrian::bind::rtcm_binding
