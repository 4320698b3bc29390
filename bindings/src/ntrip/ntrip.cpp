// The `ntrip` binding module: the NTRIP client's classes and functions, and
// SsrStreamAssembler, which turns the chunks of an RTCM 3 stream (an NTRIP
// payload the caller reads itself) into messages. Its names are added in one
// published order.
#include <pybind11/pybind11.h>

#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kit/borrow.hpp"
#include "kit/gil.hpp"
#include "kit/internal_failure.hpp"
#include "kit/module.hpp"
#include "ntrip/parts.hpp"
#include "registry.hpp"
#include "rtcm/rtcm.hpp"
#include "rtcm/assembler.hpp"
#include "rtcm/errors.hpp"

namespace veldrian::bind {
namespace {

namespace rtcm = veldrian_core::rtcm;

struct Assembler {
    BorrowFlag borrow;
    rtcm::SsrStreamAssembler core;  // always STRICT
};

// The messages of one push, in stream order; with `raise_on_failure`, the
// first failing frame's error is raised carrying them as `messages`.
py::list push_chunk(Assembler& self, py::handle chunk, bool raise_on_failure) {
    const auto bytes = rtcm_binding::bytes_arg(chunk, "chunk");
    auto held = self.borrow.exclusive();
    // A day of a stream pushed at once takes a second or more: read without
    // the lock (the bytes are immutable), and Ctrl-C stops it. The frames go
    // through a copy, kept only once the chunk is read, so a push that
    // Ctrl-C stops, in the reading or in the list, leaves the assembler as it
    // was.
    auto [pushed, results] = interruptible_without_gil([&] {
        rtcm::SsrStreamAssembler work = self.core;
        std::vector<rtcm::SsrStreamAssembler::Result> out = work.push(bytes);
        return std::pair{std::move(work), std::move(out)};
    });
    std::optional<veldrian_core::error::Error> failure;
    py::list messages;
    for (std::size_t i = 0; i < results.size(); ++i) {
        check_signals_at(i);
        auto& result = results[i];
        if (result) {
            messages.append(rtcm_binding::message_to_py(std::move(*result)));
        } else if (!failure) {
            failure = std::move(result.error());
        }
    }
    self.core = std::move(pushed);
    if (failure && raise_on_failure) {
        // The consumed frames are gone from the assembler, so the messages
        // that did decode travel with the exception.
        py::object error = to_rtcm_err(std::move(*failure)).instance();
        error.attr("messages") = messages;
        throw PendingError::from_instance(std::move(error));
    }
    return messages;
}

void add_ssr_stream_assembler_class(py::module_& module) {
    auto cls = add_class<Assembler>(module, "SsrStreamAssembler", "SsrStreamAssembler()\n--\n\n");
    cls.def(py::init([] { return new Assembler(); }), "__init__(self)\n--\n\n")
        .def(
            "push", [](Assembler& self, py::object chunk) { return push_chunk(self, chunk, true); },
            "push($self, chunk)\n--\n\n", py::arg("chunk"))
        .def(
            "push_lossy", [](Assembler& self, py::object chunk) { return push_chunk(self, chunk, false); },
            "push_lossy($self, chunk)\n--\n\n", py::arg("chunk"))
        .def(
            "retained_len",
            [](Assembler& self) {
                auto held = self.borrow.shared();
                return self.core.retained_len();
            },
            "retained_len($self)\n--\n\n")
        .def("__repr__", [](Assembler& self) {
            auto held = self.borrow.shared();
            return "SsrStreamAssembler(retained_len=" + std::to_string(self.core.retained_len()) + ")";
        });
}

struct Row {
    const char* name;
    void (*add)(py::module_& module);
};

// The classes in registration order.
constexpr Row kClasses[] = {
    {"GgaPosition", &ntrip_binding::add_gga_position_class},
    {"NtripConfig", &ntrip_binding::add_config_class},
    {"ChunkedDecoder", &ntrip_binding::add_chunked_decoder_class},
    {"Sourcetable", &ntrip_binding::add_sourcetable_class},
    {"SourcetableRecord", &ntrip_binding::add_record_class},
    {"StrRecord", &ntrip_binding::add_str_record_class},
    {"CasRecord", &ntrip_binding::add_cas_record_class},
    {"NetRecord", &ntrip_binding::add_net_record_class},
    {"OtherRecord", &ntrip_binding::add_other_record_class},
    {"NtripHandshake", &ntrip_binding::add_handshake_class},
    {"NtripRejection", &ntrip_binding::add_rejection_class},
    {"NtripEvent", &ntrip_binding::add_event_class},
    {"HttpClassification", &ntrip_binding::add_classification_class},
    {"NtripClientMachine", &ntrip_binding::add_machine_class},
    {"SsrStreamAssembler", &add_ssr_stream_assembler_class},
};
static_assert(std::size(kClasses) == 15);

// The functions in registration order.
constexpr Row kFunctions[] = {
    {"parse_sourcetable", &ntrip_binding::add_parse_sourcetable},
    {"format_gga", &ntrip_binding::add_format_gga},
    {"classify_http_response", &ntrip_binding::add_classify_http_response},
};

void add_row(py::module_& module, const Row& row) {
    row.add(module);
    if (!py::hasattr(module, row.name)) throw InternalFailure(std::string("ntrip row did not add ") + row.name);
}

}  // namespace

void register_ntrip(py::module_& module) {
    for (const Row& row : kClasses) add_row(module, row);
    for (const Row& row : kFunctions) add_row(module, row);
}

}  // namespace veldrian::bind
