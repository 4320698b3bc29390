// The epoch classes of the `nmea` binding module: NmeaEpochSnapshot, the
// per-chunk NmeaChunkOutput and the byte-fed NmeaAccumulator.
#include <pybind11/pybind11.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "format/format_diagnostics.hpp"
#include "kit/args.hpp"
#include "kit/borrow.hpp"
#include "kit/gil.hpp"
#include "kit/module.hpp"
#include "kit/repr.hpp"
#include "kit/required.hpp"
#include "kit/value_class.hpp"
#include "kit/init_doc.hpp"
#include "kit/object_lists.hpp"
#include "nmea/nmea.hpp"

namespace veldrian::bind {

namespace {

namespace ne = veldrian_core::nmea::epoch;

// Turns a stream of NMEA bytes into Python objects grouped by epoch, and defines the classes that
// show them. Bytes pushed into an AccumulatorObject run through the core accumulator, and the
// result is moved into a chunk output whose properties copy out sentences, snapshots and
// diagnostics. State lives between pushes only in the accumulator, under a borrow flag: calls that
// change it claim the flag exclusively, reads share it. After the last push, a finishing call
// yields what the buffered input still holds.
constexpr double kRadToDeg = 57.29577951308232;

// Presence is tested, not value, so a present 0.0 comes back as 0.0 and only an empty optional as
// None.
py::object opt_f64(const std::optional<double>& value) {
    if (!value) return py::none();
    return py::float_(*value);
}

// One accumulator per object; feeding takes the flag exclusively.
struct AccumulatorObject {
    ne::NmeaAccumulator accumulator;
    // Covers the accumulator in each method below. A new method that touches it has to claim the
    // flag first, because push_bytes lets other Python threads run while it works.
    BorrowFlag borrow;
};

// Taken by value so that callers can move their result straight into the new Python object.
py::object chunk_output_to_py(ne::NmeaChunkOutput output) {
    return py::cast(std::move(output), py::return_value_policy::move);
}

std::unique_ptr<AccumulatorObject> accumulator_new(py::object max_sentences_per_epoch) {
    auto cap = arg_optional(max_sentences_per_epoch,
                            [](py::handle h) { return arg_u64(h, "max_sentences_per_epoch"); });
    auto object = std::make_unique<AccumulatorObject>();
    // The with_ call works on the moved accumulator and gives back a changed one, so its result
    // must be assigned again. A cap of 0 counts as present and is passed on; without a cap the
    // default-constructed accumulator stays as it is.
    if (cap) object->accumulator = std::move(object->accumulator).with_max_sentences_per_epoch(*cap);
    return object;
}

py::object accumulator_push_bytes(AccumulatorObject& self, py::object chunk) {
    require_argument(chunk, "chunk");
    // Copied into a C++ string while the interpreter lock is held, since the work below runs
    // without it and must not touch a Python object. A bad argument is also refused before the
    // flag is claimed.
    const std::string bytes = arg_bytes(chunk, "chunk");
    auto held = self.borrow.exclusive();
    // A whole log pushed at once takes seconds, as parse_nmea does: without
    // the lock, and Ctrl-C stops it. The lines go to a copy, kept only once
    // every one is read, so a push that Ctrl-C stops leaves no line half filed.
    auto [pushed, output] = interruptible_without_gil([&] {
        ne::NmeaAccumulator work = self.accumulator;
        ne::NmeaChunkOutput out = work.push_bytes(bytes);
        return std::pair{std::move(work), std::move(out)};
    });
    // Reached only if the work above returned; an exception skips it and leaves the accumulator as
    // it was before the push. The exclusive claim still stands here, so it spans the copy, the
    // reading and this replacement.
    self.accumulator = std::move(pushed);
    return chunk_output_to_py(std::move(output));
}

py::object accumulator_finish(AccumulatorObject& self) {
    auto held = self.borrow.exclusive();
    // Hands back the closing snapshot alone, or None when there is none.
    auto last = self.accumulator.finish();
    if (!last) return py::none();
    return py::cast(std::move(*last), py::return_value_policy::move);
}

py::object accumulator_finish_with_output(AccumulatorObject& self) {
    auto held = self.borrow.exclusive();
    return chunk_output_to_py(self.accumulator.finish_with_output());
}

std::size_t accumulator_retained_len(AccumulatorObject& self) {
    auto held = self.borrow.shared();
    return self.accumulator.retained_len();
}

std::string accumulator_repr(AccumulatorObject& self) {
    auto held = self.borrow.shared();
    return Repr("NmeaAccumulator").field("retained_len", plain(self.accumulator.retained_len())).str();
}

}  // namespace


void add_nmea_snapshot_class(py::module_& m) {
    using T = ne::EpochSnapshot;
    auto cls = add_class<T>(m, "NmeaEpochSnapshot", "");
    no_constructor(cls);
    cls.def_property_readonly("gga", [](const T& s) -> py::object {
        if (!s.gga) return py::none();
        return nmea_gga_to_py(*s.gga);
    });
    cls.def_property_readonly("date", [](const T& s) -> py::object {
        if (!s.date) return py::none();
        return py::make_tuple(s.date->year, s.date->month, s.date->day);
    });
    cls.def_property_readonly("time", [](const T& s) { return nmea_time_to_py(s.time); });
    cls.def_property_readonly("hdop", [](const T& s) { return opt_f64(s.hdop()); });
    cls.def_property_readonly("pdop", [](const T& s) { return opt_f64(s.pdop()); });
    cls.def_property_readonly("vdop", [](const T& s) { return opt_f64(s.vdop()); });
    cls.def_property_readonly("diagnostics", [](const T& s) { return format_diagnostics_to_py(s.diagnostics); });
    cls.def_property_readonly("sentence_count", [](const T& s) { return s.sentence_count; });
    cls.def_property_readonly("position_geodetic", [](const T& s) -> py::object {
        // The first two values of position() are in radians and are scaled here, while the third
        // passes unchanged: (0.5, 0.1, 30.0) becomes about (28.648, 5.730, 30.0).
        const auto p = s.position();
        if (!p) return py::none();
        return py::make_tuple((*p)[0] * kRadToDeg, (*p)[1] * kRadToDeg, (*p)[2]);
    });
    cls.def_property_readonly("satellites_in_view", [](const T& s) { return s.satellites_in_view(); });
    cls.def("__repr__", [](const T& s) {
        return Repr("NmeaEpochSnapshot").field("sentence_count", plain(s.sentence_count)).str();
    });
}

void add_nmea_stream_classes(py::module_& m) {
    {
        using T = ne::NmeaChunkOutput;
        auto cls = add_class<T>(m, "NmeaChunkOutput", "");
        no_constructor(cls);
        cls.def_property_readonly("sentences", [](const T& o) { return owned_copies(o.sentences); });
        cls.def_property_readonly("snapshots", [](const T& o) { return owned_copies(o.snapshots); });
        cls.def_property_readonly("diagnostics", [](const T& o) { return format_diagnostics_to_py(o.diagnostics); });
        cls.def("__repr__", [](const T& o) {
            return Repr("NmeaChunkOutput")
                .field("sentences", plain(o.sentences.size()))
                .field("snapshots", plain(o.snapshots.size()))
                .str();
        });
    }
    auto cls = add_class<AccumulatorObject>(m, "NmeaAccumulator",
                                            "NmeaAccumulator(max_sentences_per_epoch=None)\n--\n\n");
    cls.def(py::init(&accumulator_new), py::arg("max_sentences_per_epoch") = py::none(), init_doc(cls).c_str());
    // The default lets a call without chunk reach the function body, where require_argument
    // refuses it by name.
    cls.def("push_bytes", &accumulator_push_bytes, "push_bytes($self, chunk)\n--\n\n",
            py::arg("chunk") = required_argument());
    cls.def("finish", &accumulator_finish, "finish($self)\n--\n\n");
    cls.def("finish_with_output", &accumulator_finish_with_output,
            "finish_with_output($self)\n--\n\n"
            "Finish buffered input and return every final sentence, epoch snapshot,\n"
            "and parser diagnostic. Unlike `finish`, this preserves all results\n"
            "produced from an unterminated final line.");
    cls.def("retained_len", &accumulator_retained_len, "retained_len($self)\n--\n\n");
    cls.def("__repr__", &accumulator_repr);
}

}  // namespace veldrian::bind
