// SBAS logs from Python: the log block, log and refused-line classes and the
// EMS and RTKLIB readers.
#include <fmt/format.h>

#include <string>
#include <string_view>
#include <utility>

#include "format/format_diagnostics.hpp"
#include "kit/args.hpp"
#include "kit/bytes_view.hpp"
#include "kit/enum_class.hpp"
#include "kit/gil.hpp"
#include "kit/module.hpp"
#include "kit/repr.hpp"
#include "kit/value_class.hpp"
#include "kit/object_lists.hpp"
#include "rtcm/errors.hpp"
#include "sbas/format/log.hpp"
#include "sbas/sbas_ssr.hpp"

namespace veldrian::bind {
namespace {

namespace sb = veldrian_core::sbas;
namespace sf = veldrian_core::sbas::format;

// Accepts an optional of any integer type, since it needs just a truth test and a dereference. A
// plain integer does not fit, as it cannot be dereferenced. A present 0 gives the int 0, so
// message type 0 stays distinct from a missing one.
py::object optional_int(const auto& value) {
    return value ? py::object(py::int_(*value)) : py::object(py::none());
}

// The time of week is rounded to three decimals, so 345600.12345 prints as 345600.123 and the text
// cannot be used to recover the exact epoch. The message bytes are left out.
std::string log_block_repr(const sf::SbasLogBlock& b) {
    return "SbasLogBlock(satellite_id=" + debug_text(b.satellite_id.token()) +
           ", week=" + std::to_string(b.epoch.week) + ", tow_s=" + fmt::format("{:.3f}", b.epoch.tow_s) +
           ", form=" + std::string(sb::wire_form_label(b.form)) + ")";
}


// The refusal is a variant, and the getters below probe it with std::get_if. An attribute that
// belongs to the other kind therefore reads as None instead of raising: an ambiguous-week line has
// a `week`, while its `written` and `computed` are None.
void add_refused_line_class(py::module_& module) {
    using R = sf::SbasRefusedLine;
    using Checksum = sf::SbasLineRefusal::ChecksumMismatch;
    using Week = sf::SbasLineRefusal::AmbiguousWeek;
    auto cls = add_class<R>(module, "SbasRefusedLine",
                            "A record line an SBAS log reader left unread: `ambiguous_week` (with\n"
                            "`week`) or `checksum_mismatch` (with `written` and `computed`).");
    no_constructor(cls);
    cls.def_property_readonly("line", [](const R& r) { return r.line; }, "One-based line number.")
        .def_property_readonly("reason", [](const R& r) { return std::string(r.refusal.kind_label()); },
                               "Refusal kind label.")
        .def_property_readonly(
            "week",
            [](const R& r) -> py::object {
                // Being 10 bits wide, the written week runs from 0 to 1023. It is passed on as it
                // stands, without the 1024-week cycles that a full week number would include.
                if (const auto* w = std::get_if<Week>(&r.refusal.value)) return py::int_(w->week);
                return py::none();
            },
            "The 10-bit week as written, for `ambiguous_week`.")
        .def_property_readonly(
            "written",
            [](const R& r) -> py::object {
                // `written` is itself optional, so None has two meanings here: the line was
                // refused for another reason, or its checksum field did not read as a checksum.
                // `reason` tells the two apart.
                if (const auto* c = std::get_if<Checksum>(&r.refusal.value)) return optional_int(c->written);
                return py::none();
            },
            "The checksum as written, when it reads as one, for\n`checksum_mismatch`.")
        .def_property_readonly(
            "computed",
            [](const R& r) -> py::object {
                if (const auto* c = std::get_if<Checksum>(&r.refusal.value)) return py::int_(c->computed);
                return py::none();
            },
            "The checksum the line's text gives, for `checksum_mismatch`.")
        .def("__repr__", [](const R& r) {
            return "SbasRefusedLine(line=" + std::to_string(r.line) +
                   ", reason=" + debug_text(r.refusal.kind_label()) + ")";
        });
}

// The list properties build their result anew on each read. Changing a returned list leaves the
// log as it was, and a loop that indexes `log.blocks[i]` pays for the whole list on each turn, so
// callers should bind it to a name first.
void add_log_class(py::module_& module) {
    using L = sf::SbasLog;
    auto cls = add_class<L>(module, "SbasLog",
                            "Everything an EMS or RTKLIB SBAS log reader read: the records, every line\n"
                            "read as no record, every record line left unread, and under\n"
                            "`SbasPolicy.LENIENT` every departure. Each input line appears exactly\n"
                            "once.");
    no_constructor(cls);
    // The log is const here and must still hold its records afterwards, so they cannot be moved
    // out as parse_lines does with its own vector.
    cls.def_property_readonly("blocks", [](const L& l) { return owned_copies(l.blocks); }, "Records in input order.")
        .def_property_readonly(
            "skipped_lines",
            [](const L& l) {
                py::list out;
                for (const auto& s : l.skipped) {
                    out.append(py::make_tuple(py::int_(s.line), py::str(std::string(sf::skip_reason_label(s.reason)))));
                }
                return out;
            },
            "Lines read as no record, as `(line, kind)` with `kind` one of\n"
            "`blank`, `comment` or `non_record`.")
        .def_property_readonly(
            "refused_lines",
            [](const L& l) {
                py::list out;
                // Casting a const reference makes pybind11 copy the entry, so a refused line taken
                // from this list outlives the log.
                for (const auto& r : l.refused) out.append(py::cast(r));
                return out;
            },
            "Record lines left unread, with the reason.")
        .def_property_readonly(
            "departures",
            [](const L& l) {
                py::list out;
                for (const auto& d : l.departures) out.append(sbas_departure_to_py(d.departure, d.line));
                return out;
            },
            "Departures read under `SbasPolicy.LENIENT`, in input order.")
        .def_property_readonly(
            "diagnostics", [](const L& l) { return format_diagnostics_to_py(l.diagnostics); }, "The reader's listing: a byte-order mark it read past is a TEXT_ENCODING warning at line 1.")
        .def_property_readonly(
            "l5_messages",
            [](const L& l) {
                py::list out;
                // The line number points into the input text. SbasLogBlock has no line attribute,
                // so an L5 block is recognised by its `layout` rather than by matching it with
                // this number.
                for (const auto& m : l.l5_messages) out.append(py::make_tuple(py::int_(m.line), py::int_(m.message_type)));
                return out;
            },
            "Records read as L5 (DFMC) messages, as `(line, message_type)`: their\n"
            "blocks are in `blocks` with `layout` \"l5\", and `decode` refuses them.")
        .def("__repr__", [](const L& l) {
            // Counts alone, so printing the log of a long archive stays short. The diagnostics are
            // not counted here.
            return "SbasLog(blocks=" + std::to_string(l.blocks.size()) +
                   ", skipped_lines=" + std::to_string(l.skipped.size()) +
                   ", refused_lines=" + std::to_string(l.refused.size()) +
                   ", departures=" + std::to_string(l.departures.size()) +
                   ", l5_messages=" + std::to_string(l.l5_messages.size()) + ")";
        });
}

// The text is read in place: a copy of an archive of years would hold the
// interpreter lock for as long as it takes.
template <auto Reader>
py::object parse_lines(py::object text) {
    // The view points into memory owned by the Python str. It stays valid for the whole call
    // because the `text` parameter holds a reference until return and a str does not change, so it
    // must not be kept beyond this function.
    const std::string_view t = arg_str_view(text, "text");
    // The lambda runs without the interpreter lock and must not touch a Python object. A reader's
    // failure comes back as a value, and it is turned into an exception below, once the lock is
    // held again.
    auto blocks = interruptible_without_gil([&] { return Reader(t); });
    if (!blocks) throw to_rtcm_err(std::move(blocks.error()));
    // Nothing else holds the vector, so it is handed over by move instead of being copied.
    return owned_objects(std::move(*blocks));
}

template <auto Reader>
py::object parse_log(py::object text, py::object policy, py::object reference_week) {
    const std::string_view t = arg_str_view(text, "text");
    sf::SbasLogOptions options;
    // Both options are converted before the lock is released, because reading `policy` and
    // `reference_week` needs the interpreter. The reader then works from plain C++ values.
    options.policy = sbas_policy_arg(policy, "policy");
    // The default None stands for no reference. A 10-bit week repeats every 1024 weeks: a written
    // 252 may mean 252, 1276 or 2300, and a week known to be near the data is needed to choose.
    options.reference_week = arg_optional(reference_week, [](py::handle w) { return arg_u32(w, "reference_week"); });
    // An archive of years takes seconds to read: without the interpreter
    // lock, and Ctrl-C stops it.
    auto log = interruptible_without_gil([&] { return Reader(t, options); });
    // This raises when the read as a whole fails. Lines the reader merely refused do not come this
    // way: they are in the returned log, under `refused_lines`.
    if (!log) throw to_rtcm_err(std::move(log.error()));
    // Moved, so the vectors of a large log pass to the Python object without a second copy.
    return py::cast(std::move(*log));
}

}  // namespace

// The class offers two message types that need not agree: the declared one comes from the record's
// own field, the other from its bytes, and either may be None. `bytes` is copied with an explicit
// length, so zero bytes inside a message are kept. Registration already needs the policy enum,
// since the default of `decode` is looked up here and not at call time.
void add_sbas_log_block_class(py::module_& module) {
    using B = sf::SbasLogBlock;
    auto cls = add_class<B>(module, "SbasLogBlock", "One SBAS log row with epoch, satellite, and raw message bytes.");
    no_constructor(cls);
    cls.def_property_readonly("satellite_id", [](const B& b) { return b.satellite_id.token(); })
        .def_property_readonly("week", [](const B& b) { return b.epoch.week; })
        .def_property_readonly("tow_s", [](const B& b) { return b.epoch.tow_s; })
        .def_property_readonly(
            "form", [](const B& b) { return enum_new_instance(sbas_wire_form_type(), static_cast<int>(b.form)); })
        .def_property_readonly(
            "bytes", [](const B& b) { return py::bytes(reinterpret_cast<const char*>(b.bytes.data()), b.bytes.size()); })
        .def_property_readonly("declared_message_type", [](const B& b) { return optional_int(b.declared_message_type); },
                               "The message type the record's own field states, `None` for an\n"
                               "eight-field EMS comma line, which carries none.")
        .def_property_readonly("message_type", [](const B& b) { return optional_int(b.carried_message_type()); },
                               "The six-bit message type the record's bytes carry in its layout.")
        .def_property_readonly("layout", [](const B& b) { return std::string(sf::message_layout_label(b.layout)); },
                               "\"l1\" for an L1 message (8-bit preamble), \"l5\" for an L5 (DFMC)\n"
                               "message (4-bit preamble), told apart by the type the line declares.")
        .def(
            "decode",
            [](const B& b, py::object policy) {
                // The policy belongs to this call and is not remembered from the read: a block out
                // of a log read as LENIENT is still decoded under the default policy unless the
                // caller passes another.
                const sb::SbasPolicy p = sbas_policy_arg(policy, "policy");
                // Decoding happens on request, so a block can be listed and inspected even when
                // its message does not decode. The failure is raised here, for this block alone.
                auto decoded = sf::decode_log_block(b, p);
                if (!decoded) throw to_rtcm_err(std::move(decoded.error()));
                return py::cast(std::move(decoded->block));
            },
            "decode($self, policy=...)\n--\n\n", py::arg("policy") = enum_member(sbas_policy_type(), 0))
        .def("__repr__", &log_block_repr);
}

// The reader is a template argument, so each instantiation of parse_lines is an ordinary function
// whose address can be registered. These two return a bare list of blocks and take no policy. For
// skipped or refused lines, callers need the log functions.
void add_sbas_log_line_functions(py::module_& module) {
    add_function(module, "parse_sbas_ems_lines", &parse_lines<&sf::parse_ems_lines>,
                 "parse_sbas_ems_lines(text)\n--\n\n"
                 "Parse SBAS EMS log lines into timestamped raw message blocks.",
                 py::arg("text"));
    add_function(module, "parse_sbas_rtklib_lines", &parse_lines<&sf::parse_rtklib_lines>,
                 "parse_sbas_rtklib_lines(text)\n--\n\n"
                 "Parse RTKLIB-style SBAS log lines into timestamped raw message blocks.",
                 py::arg("text"));
}

void add_sbas_log_functions(py::module_& module) {
    // Looked up once, at registration, and shared as the default of both functions. The policy
    // enum must therefore be registered before this runs.
    const py::object strict = enum_member(sbas_policy_type(), 0);
    add_function(module, "parse_sbas_ems_log", &parse_log<&sf::parse_ems_log>,
                 "parse_sbas_ems_log(text, *, policy=..., reference_week=None)\n--\n\n"
                 "Read an EMS SBAS log: every record, every line read as no record, every\n"
                 "record line left unread with its reason, and under `SbasPolicy.LENIENT`\n"
                 "every departure. `reference_week` resolves a NovAtel OEM3 10-bit week.",
                 py::arg("text"), py::kw_only(), py::arg("policy") = strict, py::arg("reference_week") = py::none());
    // Differs from the EMS entry just in the reader it instantiates: option handling, lock release
    // and error conversion are shared in parse_log. `policy` and `reference_week` are keyword-only
    // in both, so a positional second argument is rejected.
    add_function(module, "parse_sbas_rtklib_log", &parse_log<&sf::parse_rtklib_log>,
                 "parse_sbas_rtklib_log(text, *, policy=..., reference_week=None)\n--\n\n"
                 "Read an RTKLIB SBAS log as `parse_sbas_ems_log` reads an EMS log.",
                 py::arg("text"), py::kw_only(), py::arg("policy") = strict, py::arg("reference_week") = py::none());
}

// The refused-line class comes first because `SbasLog.refused_lines` casts to it. `blocks`
// likewise hands out SbasLogBlock objects, whose class is registered separately by
// add_sbas_log_block_class: that must also have run before a log is read from Python.
void add_sbas_log_classes(py::module_& module) {
    add_refused_line_class(module);
    add_log_class(module);
}

}  // namespace veldrian::bind
