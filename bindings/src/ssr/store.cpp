// The Python SSR correction store, the decoding and ingestion functions and
// the two result classes of the lossy ingestion.
#include <fmt/format.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "frames/frames.hpp"
#include "kit/args.hpp"
#include "kit/enum_class.hpp"
#include "kit/gil.hpp"
#include "kit/init_doc.hpp"
#include "kit/module.hpp"
#include "kit/repr.hpp"
#include "kit/value_class.hpp"
#include "rtcm/rtcm.hpp"
#include "exceptions.hpp"
#include "rtcm/errors.hpp"
#include "sbas/sbas_ssr.hpp"
#include "ssr.hpp"
#include "ssr/classes.hpp"

namespace veldrian::bind {
namespace {

namespace cs = veldrian_core::ssr;
namespace rtcm = veldrian_core::rtcm;
using cs::signal::SignalCode;
using cs::signal::SsrSignalKey;

// Gives Python the correction store, the decoding of single SSR message bodies, and two ways of
// building a store from a whole RTCM byte stream. Each path first turns Python arguments into core
// values, then calls the core, then turns the outcome into Python objects or a pending Python
// exception. Store methods share one borrow flag per store: lookups hold it shared and ingestion
// holds it exclusively. The lenient stream builder returns the store together with an account of
// what was left out, while the strict one returns a bare store or raises.
struct PySsrIngestRefusal {
    std::uint16_t message_number = 0;
    std::string error;
};

// The store is kept as a finished Python object, so each read of the property hands out that same
// object and a later ingest into it is visible through this result. The other fields are fixed
// when the stream has been read and do not follow later ingests.
struct PySsrRtcmIngest {
    rtcm::StreamDiagnostics diagnostics;
    std::vector<PySsrIngestRefusal> refusals;
    py::object store;
    std::size_t trailing_partial_frame_len = 0;
};

// Needs a running interpreter, because it yields a Python object; it is called while the module is
// being filled, and the result becomes a stored default argument.
py::object gpst() { return frames::time_scale_to_py(veldrian_core::astro::time::TimeScale::Gpst); }
// The number selects ANTENNA_PHASE_CENTER from kPoints in values.cpp, so renumbering that table
// changes the default of both stream builders.
py::object antenna_phase_center() { return enum_member(orbit_reference_point_type(), 0); }

// The week is converted before the time of week, so with two bad arguments the error names the
// week. The time scale is interpreted last, inside gnss_week_tow.
cs::SsrWeekTow receiver_time(py::handle week, py::handle tow_s, py::handle time_scale) {
    const std::uint32_t w = arg_u32(week, "week");
    const double tow = arg_f64(tow_s, "tow_s");
    return gnss_week_tow(time_scale, w, tow);
}

// Takes the store by value and moves it to the heap, where the Python object becomes its owner; a
// caller that passes an rvalue avoids copying all its corrections.
py::object new_store(cs::SsrCorrectionStore store) { return py::cast(std::make_unique<PySsrStore>(std::move(store))); }

// Builds the exception without throwing it, so call sites write `throw value_error(...)` and the
// compiler can see that the path ends there.
PendingError value_error(std::string text) { return PendingError(&value_error_class, std::move(text)); }

// Accepts two forms of signal with opposite rules for `source`: text must come without it, a raw
// index must come with it. With a GPS satellite, "1C" becomes the physical key of GPS and code 1C,
// while 5 with RTCM_SSR becomes the raw key of that source, GPS and 5.
SsrSignalKey signal_key(veldrian_core::id::GnssSatelliteId sat, py::handle signal,
                        std::optional<cs::SsrSource> source) {
    // Text is settled here because str has no __index__; further down it would be reported as a
    // bad index.
    if (py::isinstance<py::str>(signal)) {
        const std::string text = to_str(signal);  // lone surrogates: the UnicodeEncodeError of the encoding
        // Tested before parsing, so text given together with a source fails for the source even
        // when the code itself is unreadable.
        if (source) throw value_error("source applies only to a raw integer signal index");
        const auto code = SignalCode::parse(text);
        if (!code) {
            throw value_error(
                fmt::format("signal {} is not a RINEX 3 band and attribute or observation code", debug_text(text)));
        }
        // The band and attribute mean nothing without a constellation, so the system is taken from
        // the satellite being looked up.
        return SsrSignalKey::physical({sat.system, *code});
    }
    // Stays empty for every kind of unusable index (wrong type, negative, too large), so that one
    // message below covers them all.
    std::optional<std::uint8_t> index;
    // Floats are turned away before __index__ is tried, so 3.0 is refused rather than read as 3,
    // even for a float subclass that defines __index__.
    if (!py::isinstance<py::float_>(signal)) {
        try {
            // PyNumber_Index returns a new reference, which is why it is stolen and not borrowed.
            // It accepts any object with __index__, so integer scalars of other libraries work and
            // True counts as 1.
            const auto v = py::reinterpret_steal<py::object>(PyNumber_Index(signal.ptr()));
            if (v) {
                int overflow = 0;
                // A value beyond long long sets `overflow` instead of raising. 255 is kept; 256
                // and -1 fit in long long but fail the range test, so the narrowing cast cannot
                // wrap.
                const long long i = PyLong_AsLongLongAndOverflow(v.ptr(), &overflow);
                if (overflow == 0 && i >= 0 && i <= 255) index = static_cast<std::uint8_t>(i);
            }
        } catch (...) {
        }
        // A failed PyNumber_Index leaves a Python error set. It has to go before the ValueError
        // below is raised, and it must not linger into later Python calls.
        PyErr_Clear();
    }
    // The range is judged before the source, so 300 without a source is reported as a bad index,
    // not as a missing source.
    if (!index) throw value_error("signal must be a RINEX 3 signal code string or a raw index in 0..=255");
    if (!source) throw value_error("a raw signal index needs source (SsrSource.RTCM_SSR or SsrSource.GALILEO_HAS)");
    return SsrSignalKey::from({*source, sat.system, *index});
}

// One body serves code_bias and phase_bias, with the template flag choosing the store lookup. The
// source is converted before the satellite is parsed, and the signal comes last because its key
// needs both. A stored bias of 0.0 is returned as 0.0; None means that no value was found.
template <bool Phase>
py::object bias(const PySsrStore& self, py::handle satellite_id, py::handle signal, py::handle source) {
    // The cast is needed because taking a borrow changes the flag inside a const store. The borrow
    // spans the argument conversion too, which can run Python code through a signal's __index__.
    auto held = const_cast<PySsrStore&>(self).borrow.shared();
    const std::string text = arg_str(satellite_id, "satellite_id");
    std::optional<cs::SsrSource> src;
    if (!source.is_none()) src = ssr_source_arg(source, "source");
    const auto sat = parse_satellite(text);
    const auto key = signal_key(sat, signal, src);
    const auto v = Phase ? self.store.phase_bias(sat, key) : self.store.code_bias(sat, key);
    return v ? py::object(py::float_(*v)) : py::object(py::none());
}

// A format string with two slots: the kind of bias, and an extra condition that is empty for code
// and " and phase continuity" for phase. Being constexpr, it can be checked by fmt at compile
// time, so a literal brace added to the text must be doubled.
constexpr const char* kBiasDoc =
    "Return the latest {} bias the store holds for the satellite and signal key, in\n"
    "metres, or None; lifetime, staleness, exclusion{} are not applied. `signal` is a\n"
    "RINEX 3 band and attribute (\"1C\") or observation code (\"C1C\") of the satellite's\n"
    "system, or a raw signal index together with the `source` whose table it belongs\n"
    "to; a raw index that its table assigns to a physical signal is looked up as that\n"
    "physical signal.";

// Exactly one of `message` and `ssr` must be non-null: `message` is used when set, otherwise `ssr`
// is dereferenced without a test. Sharing the body keeps borrowing, time conversion and error
// mapping the same for ingest and ingest_ssr.
void ingest_into(PySsrStore& self, const rtcm::Message* message, const rtcm::ssr::SsrMessage* ssr, py::handle week,
                 py::handle tow_s, py::handle time_scale) {
    // Taken before the time arguments are converted and held in a local to the end of the
    // function, so it is also given up when a conversion throws.
    auto held = self.borrow.exclusive();
    const auto when = receiver_time(week, tow_s, time_scale);
    auto done = message ? self.store.ingest(*message, when) : self.store.ingest_ssr(*ssr, when);
    // A refusal by the store is returned as a value by the core and becomes a Python exception
    // only here.
    if (!done) throw to_rtcm_err(std::move(done.error()));
}

// Registered under two Python names. Arguments are checked in order, body then policy, and only
// the message itself is moved into the Python wrapper.
py::object decode_ssr(py::object body, py::object policy) {
    const auto data = rtcm_binding::bytes_arg(body, "body");
    const auto p = rtcm_binding::rtcm_policy_arg(policy, "policy");
    auto decoded = rtcm::ssr::SsrMessage::decode_with_policy(data, p);
    if (!decoded) throw to_rtcm_err(std::move(decoded.error()));
    return py::cast(PySsrMessage{std::move(decoded->message)});
}

// All Python arguments become core values before the lock is released, because the lambda must not
// touch Python objects. Once the call returns, the lock is held again and the result objects can
// be built.
py::object ssr_store_from_rtcm(py::object bytes, py::object week, py::object tow_s, py::object time_scale,
                               py::object reference_point) {
    const auto data = rtcm_binding::bytes_arg(bytes, "bytes");
    const auto point = orbit_reference_point_arg(reference_point, "reference_point");
    const auto when = receiver_time(week, tow_s, time_scale);
    // A day of a correction stream is tens of megabytes, a second or more to
    // read: without the lock (the bytes are immutable), and Ctrl-C stops it.
    auto ingest = interruptible_without_gil([&] { return veldrian::ssr_store_from_rtcm(data, when, point); });
    PySsrRtcmIngest out;
    out.diagnostics = std::move(ingest.diagnostics);
    // Errors are rendered to text here, so the Python result carries no core error types. The loop
    // keeps the order in which the core listed the refusals.
    for (auto& r : ingest.refusals) out.refusals.push_back({r.message_number, r.error.display()});
    out.trailing_partial_frame_len = ingest.trailing_partial_frame_len;
    out.store = new_store(std::move(ingest.store));
    return py::cast(std::move(out));
}

// Follows the same steps as the lenient builder, but the core returns either a store or an error.
// No partial store reaches Python on failure, only the error's text in an RtcmParseError.
py::object ssr_store_from_rtcm_strict(py::object bytes, py::object week, py::object tow_s, py::object time_scale,
                                      py::object reference_point) {
    const auto data = rtcm_binding::bytes_arg(bytes, "bytes");
    const auto point = orbit_reference_point_arg(reference_point, "reference_point");
    const auto when = receiver_time(week, tow_s, time_scale);
    auto store = interruptible_without_gil([&] { return veldrian::ssr_store_from_rtcm_strict(data, when, point); });
    if (!store) throw PendingError(&rtcm_parse_error_type, store.error().display());
    return new_store(std::move(*store));
}

}  // namespace

// Registers the store class. Its enum and time scale defaults are evaluated once, during
// registration, and reused for every call that leaves them out.
void add_ssr_store_class(py::module_& module) {
    using S = PySsrStore;
    // A docstring that starts with the call form followed by a `--` line follows CPython's
    // convention for text signatures, so that layout has to survive edits.
    auto cls = add_class<S>(module, "SsrCorrectionStore",
                            "SsrCorrectionStore(reference_point=...)\n--\n\nMutable RTCM SSR correction store.");
    cls.def(py::init([](py::object reference_point) {
                return std::make_unique<S>(
                    cs::SsrCorrectionStore(orbit_reference_point_arg(reference_point, "reference_point")));
            }),
            init_doc(cls).c_str(), py::arg("reference_point") = enum_member(orbit_reference_point_type(), 1));
    cls.def(
           "ingest",
           [](S& self, py::object message, py::object week, py::object tow_s, py::object time_scale) {
               // `m` refers to the message behind the Python argument, which the by-value
               // parameter keeps alive; that matters because its address is passed on.
               const auto& m = arg_convert("message", [&]() -> const rtcm::Message& {
                   return value_from_py<rtcm::Message>(message, "RtcmMessage");
               });
               ingest_into(self, &m, nullptr, week, tow_s, time_scale);
           },
           "ingest($self, message, week, tow_s, time_scale=...)\n--\n\n"
           "Ingest one decoded RTCM message. Non-SSR RTCM messages are ignored.",
           py::arg("message"), py::arg("week"), py::arg("tow_s"), py::arg("time_scale") = gpst())
        .def(
            "ingest_ssr",
            [](S& self, py::object message, py::object week, py::object tow_s, py::object time_scale) {
                const auto& m = arg_convert("message", [&]() -> const PySsrMessage& {
                    return value_from_py<PySsrMessage>(message, "SsrMessage");
                });
                // The null first pointer steers ingest_into to the store's SSR entry point, with
                // the core message taken out of its Python wrapper.
                ingest_into(self, nullptr, &m.message, week, tow_s, time_scale);
            },
            "ingest_ssr($self, message, week, tow_s, time_scale=...)\n--\n\n"
            "Ingest one decoded SSR message at a GNSS week and time-of-week.",
            py::arg("message"), py::arg("week"), py::arg("tow_s"), py::arg("time_scale") = gpst())
        .def(
            "orbit",
            [](const S& self, py::object satellite_id) -> py::object {
                // Held until the result is built, because `o` is a pointer obtained from the
                // store. py::cast on a reference copies, so the returned correction does not
                // change with later ingests.
                auto held = const_cast<S&>(self).borrow.shared();
                const auto* o = self.store.orbit(parse_satellite(arg_str(satellite_id, "satellite_id")));
                return o ? py::cast(*o) : py::object(py::none());
            },
            "orbit($self, satellite_id)\n--\n\n", py::arg("satellite_id"))
        .def(
            "clock",
            [](const S& self, py::object satellite_id) -> py::object {
                auto held = const_cast<S&>(self).borrow.shared();
                const auto* c = self.store.clock(parse_satellite(arg_str(satellite_id, "satellite_id")));
                return c ? py::cast(*c) : py::object(py::none());
            },
            "clock($self, satellite_id)\n--\n\nReturn the latest SSR clock correction for a satellite.",
            py::arg("satellite_id"))
        .def(
            "ura_index",
            [](const S& self, py::object satellite_id) -> py::object {
                // The presence test is on the lookup result, not on the index, so a stored index
                // of 0 comes back as 0 and not as None.
                auto held = const_cast<S&>(self).borrow.shared();
                const auto u = self.store.ura_index(parse_satellite(arg_str(satellite_id, "satellite_id")));
                return u ? py::object(py::int_(*u)) : py::object(py::none());
            },
            "ura_index($self, satellite_id)\n--\n\nReturn the latest SSR URA index for a satellite.",
            py::arg("satellite_id"))
        .def("code_bias", &bias<false>,
             ("code_bias($self, satellite_id, signal, source=None)\n--\n\n" + fmt::format(kBiasDoc, "code", ""))
                 .c_str(),
             py::arg("satellite_id"), py::arg("signal"), py::arg("source") = py::none())
        .def("phase_bias", &bias<true>,
             ("phase_bias($self, satellite_id, signal, source=None)\n--\n\n" +
              fmt::format(kBiasDoc, "phase", " and phase continuity"))
                 .c_str(),
             py::arg("satellite_id"), py::arg("signal"), py::arg("source") = py::none());
}

void add_ssr_functions(py::module_& module) {
    // Fetched once and shared as the default of both decoding names, so the two cannot drift
    // apart.
    const py::object strict = rtcm_binding::strict_policy();
    add_function(module, "decode_ssr_message", &decode_ssr,
                 "decode_ssr_message(body, policy=...)\n--\n\n"
                 "Decode a raw RTCM SSR message body. Under `RtcmPolicy.LENIENT` a body that\n"
                 "ends before the records its header counts is read up to its last complete\n"
                 "record.",
                 py::arg("body"), py::arg("policy") = strict);
    add_function(module, "decode_ssr", &decode_ssr,
                 "decode_ssr(body, policy=...)\n--\n\nDecode a raw RTCM SSR message body.", py::arg("body"),
                 py::arg("policy") = strict);
    add_function(module, "ssr_store_from_rtcm", &ssr_store_from_rtcm,
                 "ssr_store_from_rtcm(bytes, week, tow_s, time_scale=..., reference_point=...)\n--\n\n"
                 "Build an SSR correction store from every readable frame of framed RTCM bytes,\n"
                 "read under `RtcmPolicy.LENIENT`. The returned `SsrRtcmIngest` reports the bytes\n"
                 "outside frames, the CRC-24Q failures, the frames that did not decode, a\n"
                 "trailing partial frame and the messages the store refused, all of which\n"
                 "`ssr_store_from_rtcm_strict` refuses.",
                 py::arg("bytes"), py::arg("week"), py::arg("tow_s"), py::arg("time_scale") = gpst(),
                 py::arg("reference_point") = antenna_phase_center());
    add_function(module, "ssr_store_from_rtcm_strict", &ssr_store_from_rtcm_strict,
                 "ssr_store_from_rtcm_strict(bytes, week, tow_s, time_scale=..., reference_point=...)\n--\n\n"
                 "Build an SSR correction store from framed RTCM bytes, refusing with\n"
                 "`RtcmParseError` anything it cannot read under `RtcmPolicy.STRICT` and apply in\n"
                 "full: bytes outside a CRC-valid frame, a CRC-24Q failure, a trailing partial\n"
                 "frame, a frame that does not decode and a message the store refuses.",
                 py::arg("bytes"), py::arg("week"), py::arg("tow_s"), py::arg("time_scale") = gpst(),
                 py::arg("reference_point") = antenna_phase_center());
}

// Neither class can be constructed from Python; in this file instances come from
// ssr_store_from_rtcm alone. The inner block merely limits the first `cls` and `R`, so the names
// can be used again.
void add_ssr_ingest_classes(py::module_& module) {
    {
        using R = PySsrIngestRefusal;
        auto cls = add_class<R>(module, "SsrIngestRefusal",
                                "A decoded RTCM message the SSR store refused to ingest.");
        no_constructor(cls);
        cls.def_property_readonly("message_number", [](const R& r) { return r.message_number; },
                                  "RTCM message number of the refused message.")
            .def_property_readonly("error", [](const R& r) { return r.error; }, "Why the store refused it.")
            .def("__repr__", [](const R& r) {
                return fmt::format("SsrIngestRefusal(message_number={}, error={})", r.message_number,
                                   debug_text(r.error));
            });
    }
    using I = PySsrRtcmIngest;
    auto cls = add_class<I>(module, "SsrRtcmIngest",
                            "An SSR correction store built from every readable frame of an RTCM byte\n"
                            "stream, with an account of everything that was not read or not applied.");
    no_constructor(cls);
    cls.def_property_readonly("store", [](const I& i) { return i.store; },
                              "The store holding every correction read and applied; always the same object.")
        .def_property_readonly("diagnostics", [](const I& i) { return py::cast(i.diagnostics); },
                               "Stream diagnostics: skipped frames, departures, resync bytes, CRC failures.")
        .def_property_readonly("trailing_partial_frame_len", [](const I& i) { return i.trailing_partial_frame_len; },
                               "Bytes from the last preamble whose frame ran past the end of the input.")
        .def_property_readonly(
            "ingest_refusals",
            [](const I& i) {
                // A fresh list of copied entries is built on each read, so changing it in Python
                // leaves the result untouched.
                py::list out;
                for (const auto& r : i.refusals) out.append(py::cast(r));
                return out;
            },
            "Messages that decoded but that the store refused, in stream order.")
        .def_property_readonly(
            "is_complete",
            [](const I& i) {
                // All three conditions are needed: a stream with clean diagnostics and no refusals
                // that ends in 12 bytes of an unfinished frame still gives False.
                return i.diagnostics.is_clean() && i.refusals.empty() && i.trailing_partial_frame_len == 0;
            },
            "True when every byte was read into a message that was applied.")
        .def("__repr__", [](const I& i) {
            // Skipped frames and refusals appear as counts, which keeps the text short for long
            // streams.
            return fmt::format(
                "SsrRtcmIngest(resync_bytes={}, skipped_frames={}, ingest_refusals={}, trailing_partial_frame_len={})",
                i.diagnostics.resync_bytes, i.diagnostics.skipped_frames.size(), i.refusals.size(),
                i.trailing_partial_frame_len);
        });
}

}  // namespace veldrian::bind
