// The NTRIP client classes of the `ntrip` module: configuration, client
// machine and its events, HTTP classification, chunked decoder and GGA
// reports. Credentials go into the request only: no property or repr shows
// them.
#include <pybind11/pybind11.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kit/args.hpp"
#include "kit/latitude_args.hpp"
#include "kit/borrow.hpp"
#include "kit/init_doc.hpp"
#include "kit/module.hpp"
#include "kit/repr.hpp"
#include "kit/required.hpp"
#include "kit/value_class.hpp"
#include "kit/object_lists.hpp"
#include "ntrip/machine.hpp"
#include "ntrip/parts.hpp"

namespace veldrian::bind::ntrip_binding {
namespace {

namespace nt = veldrian_core::ntrip;
using nt::response::NtripRejection;

// Exposes an NTRIP client to Python as a machine that does no network work here: Python sends the
// request bytes it is given and pushes in the bytes it receives. A Config is built once and handed
// to a Machine, whose push and finish turn received bytes into events. An event shows the one case
// it holds, and a rejection inside it is copied into an object of its own. Machine and Decoder
// change with use and guard their core with a borrow flag, while Config and GgaPosition are fixed
// after construction. Core errors passed to this function leave as ValueError.
[[noreturn]] void raise_ntrip(const veldrian_core::error::Error& error) { throw py::value_error(error.display()); }

// A list of pairs keeps the order of the headers and any name that occurs twice, which a dict
// would lose.
py::list headers_to_py(const nt::response::Headers& headers) {
    py::list out;
    for (const auto& [name, value] : headers) out.append(py::make_tuple(py::str(name), py::str(value)));
    return out;
}

std::string version_text(nt::request::NtripVersion version) { return std::string(nt::request::version_name(version)); }

// Needs no borrow flag, unlike Decoder and Machine: once the constructor has returned, every bound
// method and property takes it as const. A method that changes core would need one.
struct Config {
    nt::request::NtripConfig core;
};

struct Decoder {
    // Claimed before each use of core: exclusively by push and reset, shared by finished and the
    // repr.
    BorrowFlag borrow;
    nt::chunk::ChunkedDecoder core;
};

struct Machine {
    // Must stay the first member, because the constructor binding fills the struct by position,
    // with an empty initializer for the flag and then the core machine.
    BorrowFlag borrow;
    nt::machine::NtripClientMachine core;
};

// Copies the rejection, so the Python object does not depend on the event or classification it was
// read from.
py::object rejection_to_py(const NtripRejection& r) { return py::cast(NtripRejection(r), py::return_value_policy::move); }

// Reads one member of one variant case: get runs only when r holds Case, and any other case gives
// None. The value goes through py::cast, so a std::string comes out as str; a member that must
// stay raw bytes cannot use this.
template <typename Case, typename Get>
py::object rejection_member(const NtripRejection& r, Get&& get) {
    if (const Case* c = std::get_if<Case>(&r.value)) return py::cast(get(*c));
    return py::none();
}


nt::response::Headers headers_arg(py::handle obj) {
    // A str is itself a sequence, so it is refused up front with the message that names the
    // expected shape, before its characters could be taken for items.
    if (py::isinstance<py::str>(obj)) throw py::type_error("argument 'headers' must be a sequence of (name, value) tuples");
    return arg_list<nt::response::Header>(obj, "headers", [](py::handle item) {
        // Only a real tuple passes; the pair ["Server", "x"] written as a list is refused. The
        // type test comes first, so py::len is not asked of an item without a length, such as an
        // int.
        if (!py::isinstance<py::tuple>(item) || py::len(item) != 2) {
            throw py::type_error("argument 'headers' must be a sequence of (name, value) tuples");
        }
        // The check above has proved the type, so the item can be viewed as a tuple without
        // conversion; borrowing adds a reference of its own.
        auto pair = py::reinterpret_borrow<py::tuple>(item);
        return nt::response::Header{arg_str(pair[0], "headers"), arg_str(pair[1], "headers")};
    });
}

}  // namespace

// Makes the position value that gga_message and format_gga accept. Its fields are read-only from
// Python, so a changed position means a new object.
void add_gga_position_class(py::module_& module) {
    using T = nt::gga::GgaPosition;
    auto cls = add_class<T>(module, "GgaPosition",
                            "GgaPosition(lat_deg, lon_deg, height_m, fix_quality=1, num_satellites=10, hdop=1.0)\n--\n\n");
    cls.def(py::init([](py::object lat, py::object lon, py::object height, py::object quality, py::object satellites,
                        py::object hdop) {
                require_argument(lat, "lat_deg");
                require_argument(lon, "lon_deg");
                require_argument(height, "height_m");
                // The braces fill the struct in its own field order, where hdop comes before
                // quality and satellites, unlike the Python signature. Swapping entries to match
                // the signature would put numbers into the wrong fields. Braced values are
                // evaluated left to right, so with both a bad hdop and a bad fix_quality the error
                // is about hdop. Latitude has a converter of its own, while longitude is read as a
                // plain float.
                return T{arg_latitude_deg(lat, "lat_deg"), arg_f64(lon, "lon_deg"),     arg_f64(height, "height_m"),
                         arg_f64(hdop, "hdop"),     arg_u8(quality, "fix_quality"), arg_u8(satellites, "num_satellites")};
            }),
            py::arg("lat_deg") = required_argument(), py::arg("lon_deg") = required_argument(),
            py::arg("height_m") = required_argument(), py::arg("fix_quality") = 1, py::arg("num_satellites") = 10,
            py::arg("hdop") = 1.0, init_doc(cls).c_str());
    cls.def_readonly("lat_deg", &T::lat_deg);
    cls.def_readonly("lon_deg", &T::lon_deg);
    cls.def_readonly("height_m", &T::height_m);
    cls.def_readonly("fix_quality", &T::fix_quality);
    cls.def_readonly("num_satellites", &T::num_satellites);
    cls.def_readonly("hdop", &T::hdop);
    // Shows the coordinates and height only; two positions that differ just in quality, satellites
    // or hdop print alike.
    cls.def("__repr__", [](const T& p) {
        return Repr("GgaPosition")
            .field("lat_deg", shortest_decimal(p.lat_deg))
            .field("lon_deg", shortest_decimal(p.lon_deg))
            .field("height_m", shortest_decimal(p.height_m))
            .str();
    });
}

void add_config_class(py::module_& module) {
    auto cls = add_class<Config>(
        module, "NtripConfig",
        "NtripConfig(host, port=2101, mountpoint=..., *, version=\"rev2\", username=None, password=None, "
        "user_agent_product=None, gga_interval_s=None)\n--\n\n");
    cls.def(py::init([](py::object host, py::object port, py::object mountpoint, py::object version,
                        py::object username, py::object password, py::object product, py::object interval) {
                // Only host is tested as required, since the other arguments have defaults that go
                // through the same converters as values from the caller.
                require_argument(host, "host");
                Config config;
                auto& c = config.core;
                c.host = arg_str(host, "host");
                c.port = arg_u16(port, "port");
                c.mountpoint = arg_str(mountpoint, "mountpoint");
                // Inside this lambda the name hides the version_text function above, so that
                // function cannot be called here by its plain name.
                const std::string version_text = arg_str(version, "version");
                // Both None or both given passes; one alone makes the two tests differ, as with
                // username="u" and no password, and raises. The credentials step below relies on
                // this when it tests username only and then converts password.
                if (username.is_none() != password.is_none()) {
                    throw py::value_error("username and password must be supplied together");
                }
                // The match is exact, so "Rev1" is refused. For "rev2" neither branch runs and the
                // version that NtripConfig starts with stays; a change of that default would
                // change what "rev2" means here.
                if (version_text == "rev1") {
                    c.version = nt::request::NtripVersion::Rev1;
                } else if (version_text != "rev2") {
                    throw py::value_error("unknown NTRIP version " + debug_text(version_text) +
                                          "; expected \"rev1\" or \"rev2\"");
                }
                if (!username.is_none()) {
                    c.credentials = nt::request::NtripCredentials{arg_str(username, "username"),
                                                                  arg_str(password, "password")};
                }
                // None leaves the core field as NtripConfig set it up, so the default is decided
                // in the core and not repeated here.
                if (!product.is_none()) c.user_agent_product = arg_str(product, "user_agent_product");
                if (!interval.is_none()) c.gga_interval_s = arg_f64(interval, "gga_interval_s");
                return config;
            }),
            py::arg("host") = required_argument(), py::arg("port") = 2101, py::arg("mountpoint") = "", py::kw_only(),
            py::arg("version") = "rev2", py::arg("username") = py::none(), py::arg("password") = py::none(),
            py::arg("user_agent_product") = py::none(), py::arg("gga_interval_s") = py::none(),
            init_doc(cls).c_str());
    cls.def_property_readonly("host", [](const Config& c) { return c.core.host; });
    cls.def_property_readonly("port", [](const Config& c) { return c.core.port; });
    cls.def_property_readonly("mountpoint", [](const Config& c) { return c.core.mountpoint; });
    cls.def_property_readonly("version", [](const Config& c) { return version_text(c.core.version); });
    // None tells a caller that no interval is set, which differs from an interval of 0.0.
    cls.def_property_readonly("gga_interval_s", [](const Config& c) -> py::object {
        if (!c.core.gga_interval_s) return py::none();
        return py::float_(*c.core.gga_interval_s);
    });
    cls.def(
        "request_bytes",
        [](const Config& c) {
            // Built anew from the fields on each call. A configuration that the constructor
            // accepted can still be refused here, and the caller then gets ValueError.
            auto bytes = c.core.request_bytes();
            if (!bytes) raise_ntrip(bytes.error());
            return py::bytes(*bytes);
        },
        "request_bytes($self)\n--\n\n");
    cls.def(
        "request_headers",
        [](const Config& c) {
            // The same request in parts, for callers whose HTTP library writes the headers itself:
            // a text and then the list of (name, value) pairs.
            auto request = c.core.request_headers();
            if (!request) raise_ntrip(request.error());
            return py::make_tuple(py::str(request->first), headers_to_py(request->second));
        },
        "request_headers($self)\n--\n\n");
    // Writes out chosen fields one by one. Keep credentials out when adding to it, since a repr
    // easily ends up in logs and tracebacks.
    cls.def("__repr__", [](const Config& c) {
        return Repr("NtripConfig")
            .field("host", debug_text(c.core.host))
            .field("port", plain(c.core.port))
            .field("mountpoint", debug_text(c.core.mountpoint))
            .field("version", debug_text(version_text(c.core.version)))
            .str();
    });
}

void add_chunked_decoder_class(py::module_& module) {
    auto cls = add_class<Decoder>(module, "ChunkedDecoder", "ChunkedDecoder()\n--\n\n");
    // pybind11 takes ownership of the returned pointer and deletes the decoder together with its
    // Python object.
    cls.def(py::init([] { return new Decoder(); }), init_doc(cls).c_str());
    cls.def(
        "push",
        [](Decoder& self, py::object chunk) {
            require_argument(chunk, "chunk");
            // Conversion comes before the claim, so a wrong argument raises without touching the
            // flag or the decoder.
            const std::string bytes = arg_bytes(chunk, "chunk");
            auto held = self.borrow.exclusive();
            auto decoded = self.core.push(bytes);
            // The decoder is stateful, so chunks must be pushed in the order they arrived. When an
            // error is raised here, held is released as the stack unwinds, and reset or another
            // push can claim the flag again.
            if (!decoded) raise_ntrip(decoded.error());
            return py::bytes(*decoded);
        },
        "push($self, chunk)\n--\n\n", py::arg("chunk") = required_argument());
    cls.def(
        "reset",
        [](Decoder& self) {
            // Exclusive like push, because it changes the same decoding state.
            auto held = self.borrow.exclusive();
            self.core.reset();
        },
        "reset($self)\n--\n\n");
    cls.def(
        "finished",
        [](Decoder& self) {
            // A shared claim is enough for a read.
            auto held = self.borrow.shared();
            return self.core.finished();
        },
        "finished($self)\n--\n\n");
    cls.def("__repr__", [](Decoder& self) {
        auto held = self.borrow.shared();
        return Repr("ChunkedDecoder").field("finished", plain(self.core.finished())).str();
    });
}

void add_handshake_class(py::module_& module) {
    using T = nt::machine::NtripHandshake;
    auto cls = add_class<T>(module, "NtripHandshake", "");
    // Python code cannot build one; it gets a handshake from the handshake property of an
    // NtripEvent.
    no_constructor(cls);
    cls.def_property_readonly("headers", [](const T& h) { return headers_to_py(h.headers); });
    cls.def_property_readonly("version", [](const T& h) { return version_text(h.version); });
    cls.def_readonly("chunked", &T::chunked);
    cls.def("__repr__", [](const T& h) {
        return Repr("NtripHandshake")
            .field("version", debug_text(version_text(h.version)))
            .field("chunked", plain(h.chunked))
            .str();
    });
}

void add_rejection_class(py::module_& module) {
    using T = NtripRejection;
    // The rejection is a variant, and each property besides kind answers for the cases that have
    // such a member and gives None for the rest. Read kind first to know which of them to expect.
    auto cls = add_class<T>(module, "NtripRejection", "");
    no_constructor(cls);
    cls.def_property_readonly("kind", [](const T& r) { return std::string(r.kind()); });
    cls.def_property_readonly("status", [](const T& r) {
        return rejection_member<T::HttpError>(r, [](const T::HttpError& c) { return c.status; });
    });
    // Two cases carry a reason, an HTTP error and a caster error, so both are tried in turn;
    // rejection_member handles just one case. With an HTTP error both status and reason are set,
    // with a caster error reason alone.
    cls.def_property_readonly("reason", [](const T& r) -> py::object {
        if (const auto* c = std::get_if<T::HttpError>(&r.value)) return py::str(c->reason);
        if (const auto* c = std::get_if<T::CasterError>(&r.value)) return py::str(c->reason);
        return py::none();
    });
    cls.def_property_readonly("content_type", [](const T& r) {
        return rejection_member<T::UnexpectedContentType>(r,
                                                          [](const T::UnexpectedContentType& c) { return c.content_type; });
    });
    // Handed out as bytes, because what arrived in place of a handshake need not be valid text.
    cls.def_property_readonly("prefix", [](const T& r) -> py::object {
        if (const auto* c = std::get_if<T::MalformedHandshake>(&r.value)) return py::bytes(c->prefix);
        return py::none();
    });
    cls.def("__repr__", [](const T& r) { return Repr("NtripRejection").field("kind", debug_text(r.kind())).str(); });
}

void add_event_class(py::module_& module) {
    using T = nt::machine::NtripEvent;
    // The event is a variant holding one case at a time, and each of the five properties after
    // kind tests for a different case. At most one of them is therefore not None: an event with a
    // payload has None for handshake, sourcetable, detail and rejection.
    auto cls = add_class<T>(module, "NtripEvent", "");
    no_constructor(cls);
    cls.def_property_readonly("kind", [](const T& e) { return std::string(e.kind()); });
    cls.def_property_readonly("handshake", [](const T& e) -> py::object {
        // The handshake is copied, so it stays usable after the event is gone.
        if (const auto* c = std::get_if<T::Connected>(&e.value)) return py::cast(nt::machine::NtripHandshake(c->handshake));
        return py::none();
    });
    // Each access copies the payload into a new bytes object, so a loop should read it once and
    // keep it. Stream data is binary and is not decoded as text.
    cls.def_property_readonly("payload", [](const T& e) -> py::object {
        if (const auto* c = std::get_if<T::Payload>(&e.value)) return py::bytes(c->bytes);
        return py::none();
    });
    cls.def_property_readonly("sourcetable", [](const T& e) -> py::object {
        if (const auto* c = std::get_if<T::SourcetableReceived>(&e.value)) return sourcetable_to_py(c->table);
        return py::none();
    });
    cls.def_property_readonly("detail", [](const T& e) -> py::object {
        if (const auto* c = std::get_if<T::StreamCorrupted>(&e.value)) return py::str(c->detail);
        return py::none();
    });
    // Returns a full NtripRejection, whose own kind then tells why; the kind of the event says
    // only that there was a rejection.
    cls.def_property_readonly("rejection", [](const T& e) -> py::object {
        if (const auto* c = std::get_if<T::Rejected>(&e.value)) return rejection_to_py(c->rejection);
        return py::none();
    });
    cls.def("__repr__", [](const T& e) { return Repr("NtripEvent").field("kind", debug_text(e.kind())).str(); });
}

void add_classification_class(py::module_& module) {
    using T = nt::response::HttpClassification;
    auto cls = add_class<T>(module, "HttpClassification", "");
    no_constructor(cls);
    cls.def_property_readonly("kind", [](const T& c) { return std::string(c.kind_name()); });
    cls.def_property_readonly("chunked", [](const T& c) -> py::object {
        // This property and rejection below test the same kind in opposite ways, so exactly one of
        // the two is None. For a rejection chunked is None and not False, which keeps "does not
        // apply" apart from "not chunked".
        if (c.kind == T::Kind::Rejection) return py::none();
        return py::bool_(c.chunked);
    });
    cls.def_property_readonly("rejection", [](const T& c) -> py::object {
        // The rejection field exists in the struct whatever the kind is, so kind has to be tested
        // before its content is shown.
        if (c.kind != T::Kind::Rejection) return py::none();
        return rejection_to_py(c.rejection);
    });
    cls.def("__repr__", [](const T& c) { return Repr("HttpClassification").field("kind", debug_text(c.kind_name())).str(); });
}

void add_machine_class(py::module_& module) {
    auto cls = add_class<Machine>(module, "NtripClientMachine", "NtripClientMachine(config)\n--\n\n");
    cls.def(py::init([](py::object config) {
                require_argument(config, "config");
                // Tested before the cast, so that a wrong object gets the binding's own conversion
                // error with the expected class name, and not pybind11's cast error.
                if (!py::isinstance<Config>(config)) throw type_conversion_error(config, "NtripConfig");
                // The empty braces start the borrow flag in its default state. The new object then
                // belongs to pybind11, as with the decoder.
                return new Machine{{}, nt::machine::NtripClientMachine(config.cast<const Config&>().core)};
            }),
            py::arg("config") = required_argument(), init_doc(cls).c_str());
    cls.def(
        "push",
        [](Machine& self, py::object chunk) {
            require_argument(chunk, "chunk");
            const std::string bytes = arg_bytes(chunk, "chunk");
            auto held = self.borrow.exclusive();
            // There is no error branch: a refused connection or a corrupted stream arrives as an
            // event among the others, so callers must look at the kind of each one. One push may
            // yield several events or none.
            return owned_objects(self.core.push(bytes));
        },
        "push($self, chunk)\n--\n\n", py::arg("chunk") = required_argument());
    cls.def(
        "finish",
        [](Machine& self) {
            // Called when no more bytes will come. It can yield events as push does, so its result
            // should be handled the same way.
            auto held = self.borrow.exclusive();
            return owned_objects(self.core.finish());
        },
        "finish($self)\n--\n\n");
    cls.def(
        "reset",
        [](Machine& self) {
            // Resets the core machine in place; the Python object and its borrow flag carry on.
            auto held = self.borrow.exclusive();
            self.core.reset();
        },
        "reset($self)\n--\n\n");
    cls.def(
        "connection_request",
        [](Machine& self) {
            // Claims the flag exclusively, unlike the state property, and so cannot overlap a push
            // or another call on the same machine.
            auto held = self.borrow.exclusive();
            auto bytes = self.core.connection_request();
            if (!bytes) raise_ntrip(bytes.error());
            return py::bytes(*bytes);
        },
        "connection_request($self)\n--\n\n");
    cls.def(
        "gga_message",
        [](Machine& self, py::object now_s, py::object position, py::object utc_seconds_of_day) -> py::object {
            require_argument(now_s, "now_s");
            require_argument(position, "position");
            require_argument(utc_seconds_of_day, "utc_seconds_of_day");
            // Conversions run in argument order and all come before the claim, so a wrong argument
            // leaves the machine untouched. The position is copied out of its Python object first,
            // so the core call works on a value of its own.
            const double now = arg_f64(now_s, "now_s");
            if (!py::isinstance<nt::gga::GgaPosition>(position)) throw type_conversion_error(position, "GgaPosition");
            const auto gga_position = position.cast<nt::gga::GgaPosition>();
            const double seconds = arg_f64(utc_seconds_of_day, "utc_seconds_of_day");
            auto held = self.borrow.exclusive();
            auto sentence = self.core.gga_message(now, gga_position, seconds);
            // None means that the machine has no sentence to send for this call, and the caller
            // goes on without sending. format_gga differs: it keeps no state and raises ValueError
            // when it gets no sentence.
            if (!sentence) return py::none();
            return py::bytes(*sentence);
        },
        "gga_message($self, now_s, position, utc_seconds_of_day)\n--\n\n", py::arg("now_s") = required_argument(),
        py::arg("position") = required_argument(), py::arg("utc_seconds_of_day") = required_argument());
    cls.def_property_readonly("state", [](Machine& self) {
        // Shared, as it only reads; the repr below does the same and shows the same state name.
        auto held = self.borrow.shared();
        return std::string(nt::machine::state_name(self.core.state()));
    });
    cls.def("__repr__", [](Machine& self) {
        auto held = self.borrow.shared();
        return Repr("NtripClientMachine").field("state", debug_text(nt::machine::state_name(self.core.state()))).str();
    });
}

void add_format_gga(py::module_& module) {
    add_function(
        module, "format_gga",
        [](py::object position, py::object utc_seconds_of_day) {
            require_argument(position, "position");
            require_argument(utc_seconds_of_day, "utc_seconds_of_day");
            if (!py::isinstance<nt::gga::GgaPosition>(position)) throw type_conversion_error(position, "GgaPosition");
            // A reference is enough here, because the position argument keeps the Python object
            // alive until the function returns.
            const auto& p = position.cast<const nt::gga::GgaPosition&>();
            // The time is converted only now, after the type of position has been checked, so with
            // both wrong the error is about position.
            auto sentence = nt::gga::format_gga(p, arg_f64(utc_seconds_of_day, "utc_seconds_of_day"));
            if (!sentence) raise_ntrip(sentence.error());
            return py::bytes(*sentence);
        },
        "format_gga(position, utc_seconds_of_day)\n--\n\n", py::arg("position") = required_argument(),
        py::arg("utc_seconds_of_day") = required_argument());
}

void add_classify_http_response(py::module_& module) {
    add_function(
        module, "classify_http_response",
        [](py::object status, py::object reason, py::object headers) {
            require_argument(status, "status");
            require_argument(reason, "reason");
            require_argument(headers, "headers");
            // The status has to fit 16 bits, and no narrower range is checked at this point.
            // Status, reason and headers are converted in that order, and the first bad one
            // raises.
            const std::uint16_t code = arg_u16(status, "status");
            const std::string reason_text = arg_str(reason, "reason");
            const auto list = headers_arg(headers);
            // Looks at the response head alone and needs no machine, which suits callers whose
            // HTTP library has already parsed it. A rejection is returned as a classification and
            // not raised, so the caller must check its kind.
            return py::cast(nt::response::classify_http_response(code, reason_text, list),
                            py::return_value_policy::move);
        },
        "classify_http_response(status, reason, headers)\n--\n\n", py::arg("status") = required_argument(),
        py::arg("reason") = required_argument(), py::arg("headers") = required_argument());
}

}  // namespace veldrian::bind::ntrip_binding
