// The part classes of the `oem` binding module: metadata, states,
// covariances, segments and skipped data lines. Each holds its core value,
// checks only Python types and array shapes on construction (content is
// checked when a message is written), compares field by field and hashes
// through the equality hasher, so equal objects hash alike.
#include "astro/oem/values.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "error/text_forms.hpp"
#include "error_conversion.hpp"
#include "kit/args.hpp"
#include "kit/module.hpp"
#include "kit/numpy.hpp"
#include "kit/value_class.hpp"
#include "marshal.hpp"
#include "astro/ndm_message.hpp"

namespace veldrian::bind::oem_values {
namespace {

namespace oem = veldrian_core::astro::oem;
using veldrian_core::error::quoted_str;
using veldrian_core::hash::EqualityHasher;

// (position, text) tuples; a list in place of a tuple is refused.
std::vector<oem::OemComment> comments_from_py(py::handle obj, const char* name) {
    return arg_list<oem::OemComment>(obj, name, [](py::handle item) {
        // The type test must come first, since `PyTuple_GET_SIZE` does no checking of its own.
        // `(3, "note")` passes; `[3, "note"]` and `(3, "a", "b")` raise. Tuple subclasses such as
        // named tuples pass too.
        if (!PyTuple_Check(item.ptr()) || PyTuple_GET_SIZE(item.ptr()) != 2) {
            throw type_conversion_error(item, "tuple[int, str]");
        }
        // Borrowing adds a reference of its own, so the count stays balanced when `tuple` is
        // destroyed.
        auto tuple = py::reinterpret_borrow<py::tuple>(item);
        oem::OemComment comment;
        // The position is converted but not compared with the number of states or matrices. A
        // segment of two states therefore accepts a comment at position 10 at this stage.
        comment.position = to_u64(tuple[0]);
        comment.text = to_str(tuple[1]);
        return comment;
    });
}

// Produces the same tuple shape that `comments_from_py` accepts, so a list read from one segment
// can be passed to the constructor of another.
py::list comments_to_py(const std::vector<oem::OemComment>& comments) {
    py::list out(comments.size());
    for (std::size_t i = 0; i < comments.size(); ++i) {
        out[i] = py::make_tuple(py::int_(comments[i].position), utf8_str(comments[i].text));
    }
    return out;
}

std::int64_t python_hash(const EqualityHasher& h) { return h.python_hash(); }

// ------------------------------------------------------------------ hash streams

void hash_metadata(EqualityHasher& h, const oem::OemMetadata& m) {
    // Starts with the type's name, then feeds the fields in a fixed order under their own names,
    // so two texts swapped between `object_name` and `object_id` give a different stream. A field
    // added to the metadata should be added here as well; otherwise objects differing only in it
    // would hash alike.
    h.object("OemMetadata");
    h.field("comments", m.comments);
    hash_text_field(h, "object_name", m.object_name);
    hash_text_field(h, "object_id", m.object_id);
    hash_text_field(h, "center_name", m.center_name);
    hash_text_field(h, "ref_frame", m.ref_frame);
    h.field("ref_frame_epoch", m.ref_frame_epoch);
    hash_text_field(h, "time_system", m.time_system);
    hash_text_field(h, "start_time", m.start_time);
    hash_text_field(h, "stop_time", m.stop_time);
    h.field("useable_start_time", m.useable_start_time);
    h.field("useable_stop_time", m.useable_stop_time);
    h.field("interpolation", m.interpolation);
    h.field("interpolation_degree", m.interpolation_degree);
}

// The two mandatory vectors are fed unconditionally; only the acceleration needs a presence mark.
void hash_state(EqualityHasher& h, const oem::OemState& s) {
    h.object("OemState");
    hash_text_field(h, "epoch", s.epoch);
    h.float_array("position_km", s.position_km);
    h.float_array("velocity_km_s", s.velocity_km_s);
    // Presence is fed as a field of its own before any value. A state without acceleration thus
    // gives a different stream from one whose acceleration is (0, 0, 0), and the values are read
    // only when they exist.
    h.field_prefix("acceleration_km_s2 present");
    h.flag(s.acceleration_km_s2.has_value());
    if (s.acceleration_km_s2) h.float_array("acceleration_km_s2", *s.acceleration_km_s2);
}

// Uses the 21 stored values as they are, without expanding them to the full matrix, so the hash
// depends on exactly what the object holds.
void hash_covariance(EqualityHasher& h, const oem::OemCovariance& c) {
    h.object("OemCovariance");
    hash_text_field(h, "epoch", c.epoch);
    h.field("cov_ref_frame", c.cov_ref_frame);
    h.float_array("lower_triangle", c.lower_triangle);
}

// The caller supplies `name` because a segment has two comment lists of the same type; the name
// keeps a data comment from looking like a covariance comment in the stream.
void hash_comments(EqualityHasher& h, std::string_view name, const std::vector<oem::OemComment>& comments) {
    h.field_prefix(name);
    h.text("Vec<OemComment>");
    // Feeding the length first fixes where the list ends, and an empty list still leaves its name
    // and a count of 0.
    h.count_field("comment count", comments.size());
    for (const oem::OemComment& comment : comments) {
        h.object("OemComment");
        h.count_field("position", comment.position);
        hash_text_field(h, "text", comment.text);
    }
}

// ------------------------------------------------------------------ reprs

std::string metadata_repr(const oem::OemMetadata& m) {
    // Picks three identifying texts instead of all the fields, so the result is a summary and not
    // an expression that would rebuild the object.
    return "OemMetadata(object_name=" + quoted_str(m.object_name) + ", ref_frame=" + quoted_str(m.ref_frame) +
           ", time_system=" + quoted_str(m.time_system) + ")";
}

// Tests for one kind and treats the rest as the other. A further enumerator would be reported as
// `invalid_field` until a branch is added here.
std::string_view reason_text(const oem::OemSkipReason& reason) {
    return reason.kind == oem::OemSkipReason::Kind::ItemCount ? "item_count" : "invalid_field";
}

// ------------------------------------------------------------------ constructors

oem::OemMetadata metadata_new(py::object object_name, py::object object_id, py::object center_name,
                              py::object ref_frame, py::object time_system, py::object start_time,
                              py::object stop_time, py::object useable_start_time, py::object useable_stop_time,
                              py::object interpolation, py::object interpolation_degree, py::object ref_frame_epoch,
                              py::object comments) {
    // Conversion follows the statement order, so with several bad arguments the first one reached
    // decides which exception is raised. No text is compared with a list of known frames or time
    // systems here.
    oem::OemMetadata m;
    m.object_name = arg_str(object_name, "object_name");
    m.object_id = arg_str(object_id, "object_id");
    m.center_name = arg_str(center_name, "center_name");
    m.ref_frame = arg_str(ref_frame, "ref_frame");
    m.time_system = arg_str(time_system, "time_system");
    m.start_time = arg_str(start_time, "start_time");
    m.stop_time = arg_str(stop_time, "stop_time");
    m.useable_start_time = optional_text_arg(useable_start_time, "useable_start_time");
    m.useable_stop_time = optional_text_arg(useable_stop_time, "useable_stop_time");
    m.interpolation = optional_text_arg(interpolation, "interpolation");
    // `None` leaves the degree empty. Any other value goes through `arg_u32`, and the lambda
    // exists to pass the argument's name along with the handle.
    m.interpolation_degree =
        arg_optional(interpolation_degree, [](py::handle h) { return arg_u32(h, "interpolation_degree"); });
    m.ref_frame_epoch = optional_text_arg(ref_frame_epoch, "ref_frame_epoch");
    m.comments = arg_str_list(comments, "comments");
    return m;
}

oem::OemState state_new(py::object epoch, py::object position_km, py::object velocity_km_s,
                        py::object acceleration_km_s2) {
    // The conversion runs in two stages: first the epoch and views of all the arrays, then the
    // copies into three-element arrays. A velocity that cannot be viewed at all is therefore
    // reported before a position of the wrong length.
    std::string epoch_text = arg_str(epoch, "epoch");
    const F64View1 position = f64_view1(position_km, "position_km");
    const F64View1 velocity = f64_view1(velocity_km_s, "velocity_km_s");
    // The optional wraps the view, not the final array, so the acceleration takes part in the
    // first stage together with the other two vectors.
    const std::optional<F64View1> acceleration =
        arg_optional(acceleration_km_s2, [](py::handle h) { return f64_view1(h, "acceleration_km_s2"); });
    // From here on the Python arguments are only read through the views. They remain valid because
    // the `py::object` parameters hold their references until the function returns.
    oem::OemState s;
    s.epoch = std::move(epoch_text);
    s.position_km = marshal::fixed_array<3>("position_km", position, false);
    s.velocity_km_s = marshal::fixed_array<3>("velocity_km_s", velocity, false);
    // Skipped when no acceleration was given, which leaves the optional empty; it is not filled
    // with zeros, and the property later returns `None`.
    if (acceleration) s.acceleration_km_s2 = marshal::fixed_array<3>("acceleration_km_s2", *acceleration, false);
    return s;
}

// The frame is converted before the values are copied to their fixed size, so a `cov_ref_frame` of
// the wrong type is reported ahead of a triangle of the wrong length.
oem::OemCovariance covariance_new(py::object epoch, py::object lower_triangle, py::object cov_ref_frame) {
    oem::OemCovariance c;
    c.epoch = arg_str(epoch, "epoch");
    const F64View1 values = f64_view1(lower_triangle, "lower_triangle");
    c.cov_ref_frame = optional_text_arg(cov_ref_frame, "cov_ref_frame");
    // A symmetric 6x6 matrix is determined by its lower triangle with the diagonal: 1 + 2 + 3 + 4
    // + 5 + 6 = 21 values.
    c.lower_triangle = marshal::fixed_array<21>("lower_triangle", values, true);
    return c;
}

// Copies all parts into one self-contained value. Nothing here relates the parts to each other,
// for example state epochs to the start and stop times of the metadata.
oem::OemSegment segment_new(py::object metadata, py::object states, py::object covariances, py::object data_comments,
                            py::object covariance_comments) {
    oem::OemSegment s;
    // `value_from_py` is told only the expected class, so `arg_convert` adds the name of the
    // argument being converted.
    s.metadata =
        arg_convert("metadata", [&] { return value_from_py<oem::OemMetadata>(metadata, "OemMetadata"); });
    s.states = arg_list<oem::OemState>(states, "states",
                                       [](py::handle h) { return value_from_py<oem::OemState>(h, "OemState"); });
    // `None` is accepted for covariances alone and means an empty list, so the property reads back
    // as `[]`. For `states` there is no such test, and `None` goes straight to the list
    // conversion.
    if (!covariances.is_none()) {
        s.covariances = arg_list<oem::OemCovariance>(covariances, "covariances", [](py::handle h) {
            return value_from_py<oem::OemCovariance>(h, "OemCovariance");
        });
    }
    // Both comment lists default to empty tuples, so this conversion always runs and needs no test
    // for `None`.
    s.data_comments = comments_from_py(data_comments, "data_comments");
    s.covariance_comments = comments_from_py(covariance_comments, "covariance_comments");
    return s;
}

// ------------------------------------------------------------------ classes

void register_metadata(py::module_& module) {
    using T = oem::OemMetadata;
    // The class is final in Python: no subclass can add attributes that the comparison and hash of
    // the C++ value would not know about.
    auto cls = add_class<T>(
        module, "OemMetadata",
        "OemMetadata(object_name, object_id, center_name, ref_frame, time_system, start_time, stop_time, *, "
        "useable_start_time=None, useable_stop_time=None, interpolation=None, interpolation_degree=None, "
        "ref_frame_epoch=None, comments=...)\n--\n\n"
        "One OEM metadata/data segment's metadata block.",
        py::is_final());
    // The seven mandatory texts may be positional, and all of them are strings, so swapping two is
    // not detected by type. The optional ones are keyword-only.
    cls.def(py::init(&metadata_new),
            "__init__(self, object_name, object_id, center_name, ref_frame, time_system, start_time, stop_time, *, "
            "useable_start_time=None, useable_stop_time=None, interpolation=None, interpolation_degree=None, "
            "ref_frame_epoch=None, comments=...)\n--\n\n",
            py::arg("object_name"), py::arg("object_id"), py::arg("center_name"), py::arg("ref_frame"),
            py::arg("time_system"), py::arg("start_time"), py::arg("stop_time"), py::kw_only(),
            py::arg("useable_start_time") = py::none(), py::arg("useable_stop_time") = py::none(),
            py::arg("interpolation") = py::none(), py::arg("interpolation_degree") = py::none(),
            py::arg("ref_frame_epoch") = py::none(), py::arg("comments") = py::tuple());
    // Pairs each Python name with a pointer to its member, so one loop can register getters that
    // differ only in the member they read. A new mandatory text without a docstring needs just one
    // more entry.
    const std::pair<const char*, std::string T::*> texts[] = {
        {"object_name", &T::object_name}, {"object_id", &T::object_id},   {"center_name", &T::center_name},
        {"ref_frame", &T::ref_frame},     {"time_system", &T::time_system}, {"start_time", &T::start_time},
        {"stop_time", &T::stop_time}};
    // The lambda captures `member` by value. The getter is called long after this function has
    // returned and its local table is gone, so a reference would dangle.
    for (const auto& [name, member] : texts) {
        cls.def_property_readonly(name, [member](const T& m) { return utf8_str(m.*member); });
    }
    // A second table is needed because a pointer to an optional string is a different type.
    // `ref_frame_epoch` is also optional but is registered separately below, since the loop has no
    // place for its docstring.
    const std::pair<const char*, std::optional<std::string> T::*> optionals[] = {
        {"useable_start_time", &T::useable_start_time},
        {"useable_stop_time", &T::useable_stop_time},
        {"interpolation", &T::interpolation}};
    for (const auto& [name, member] : optionals) {
        cls.def_property_readonly(name, [member](const T& m) { return optional_text_to_py(m.*member); });
    }
    // The test asks whether a degree is present, not whether it is nonzero: a stored 0 comes back
    // as `0`, an absent one as `None`. The explicit return type is needed because the two branches
    // return different Python types.
    cls.def_property_readonly("interpolation_degree", [](const T& m) -> py::object {
        if (!m.interpolation_degree) return py::none();
        return py::int_(*m.interpolation_degree);
    });
    cls.def_property_readonly(
        "ref_frame_epoch", [](const T& m) { return optional_text_to_py(m.ref_frame_epoch); },
        "`REF_FRAME_EPOCH` text, written only when present.");
    cls.def_property_readonly(
        "comments", [](const T& m) { return texts_to_py(m.comments); }, "Metadata comments.");
    cls.def("__repr__", [](const T& m) { return utf8_str(metadata_repr(m)); });
    // Each call starts with a new hasher. Reusing one would mix in the fields of the previous
    // object and make the hash depend on call history.
    value_equality(cls, [](const T& m) {
        EqualityHasher h;
        hash_metadata(h, m);
        return python_hash(h);
    });
}

void register_state(py::module_& module) {
    using T = oem::OemState;
    auto cls = add_class<T>(module, "OemState",
                            "OemState(epoch, position_km, velocity_km_s, *, acceleration_km_s2=None)\n--\n\n"
                            "One OEM Cartesian state sample.",
                            py::is_final());
    // The acceleration is keyword-only, so a third array passed by position is refused instead of
    // being taken silently.
    cls.def(py::init(&state_new),
            "__init__(self, epoch, position_km, velocity_km_s, *, acceleration_km_s2=None)\n--\n\n",
            py::arg("epoch"), py::arg("position_km"), py::arg("velocity_km_s"), py::kw_only(),
            py::arg("acceleration_km_s2") = py::none());
    cls.def_property_readonly(
        "epoch", [](const T& s) { return utf8_str(s.epoch); }, "Epoch text exactly as carried by the message.");
    cls.def_property_readonly(
        "position_km", [](const T& s) { return marshal::np_array(s.position_km); },
        "Position vector as a numpy `(3,)` array, kilometres.");
    cls.def_property_readonly(
        "velocity_km_s", [](const T& s) { return marshal::np_array(s.velocity_km_s); },
        "Velocity vector as a numpy `(3,)` array, kilometres per second.");
    // Reads the same optional that the repr and the hash test, so all three agree on whether an
    // acceleration exists.
    cls.def_property_readonly(
        "acceleration_km_s2",
        [](const T& s) -> py::object {
            if (!s.acceleration_km_s2) return py::none();
            return marshal::np_array(*s.acceleration_km_s2);
        },
        "Acceleration as a numpy `(3,)` array in km/s^2, or `None` when absent.");
    // Reports only whether an acceleration exists, in lower case: `has_acceleration=true`, not
    // Python's `True`. Code that parses or compares this text depends on that spelling.
    cls.def("__repr__", [](const T& s) {
        return utf8_str("OemState(epoch=" + quoted_str(s.epoch) +
                        ", has_acceleration=" + (s.acceleration_km_s2 ? "true" : "false") + ")");
    });
    value_equality(cls, [](const T& s) {
        EqualityHasher h;
        hash_state(h, s);
        return python_hash(h);
    });
}

void register_covariance(py::module_& module) {
    using T = oem::OemCovariance;
    auto cls = add_class<T>(module, "OemCovariance",
                            "OemCovariance(epoch, lower_triangle, *, cov_ref_frame=None)\n--\n\n"
                            "One OEM covariance matrix: an epoch, an optional reference frame, and the\n"
                            "21 lower-triangle values of a 6x6 state covariance held exactly as read.",
                            py::is_final());
    cls.def(py::init(&covariance_new), "__init__(self, epoch, lower_triangle, *, cov_ref_frame=None)\n--\n\n",
            py::arg("epoch"), py::arg("lower_triangle"), py::kw_only(), py::arg("cov_ref_frame") = py::none());
    cls.def_property_readonly(
        "epoch", [](const T& c) { return utf8_str(c.epoch); },
        "Covariance epoch text exactly as carried by the message.");
    // `None` means that the message named no frame. The getter does not fill in the `ref_frame` of
    // the segment, which a covariance object has no link to.
    cls.def_property_readonly(
        "cov_ref_frame", [](const T& c) { return optional_text_to_py(c.cov_ref_frame); },
        "Covariance reference frame, or `None` when not stated.");
    cls.def_property_readonly(
        "lower_triangle", [](const T& c) { return marshal::np_array(c.lower_triangle); },
        "The 21 lower-triangle values exactly as read, as a numpy `(21,)`\narray.");
    // The expansion is computed on each call from the stored triangle, which stays unchanged, so
    // `lower_triangle` still gives the original values afterwards.
    cls.def(
        "to_covariance6", [](const T& c) { return lower_triangle_to_covariance6(c.lower_triangle); },
        kToCovariance6Doc);
    cls.def("__repr__", [](const T& c) {
        // An absent frame prints as a bare `None`, a present one as its quoted text inside
        // `Some(...)`. A frame whose text happens to be "None" can thus still be told from no
        // frame.
        const std::string frame = c.cov_ref_frame ? "Some(" + quoted_str(*c.cov_ref_frame) + ")" : "None";
        return utf8_str("OemCovariance(epoch=" + quoted_str(c.epoch) + ", cov_ref_frame=" + frame + ")");
    });
    value_equality(cls, [](const T& c) {
        EqualityHasher h;
        hash_covariance(h, c);
        return python_hash(h);
    });
}

void register_segment(py::module_& module) {
    using T = oem::OemSegment;
    auto cls = add_class<T>(
        module, "OemSegment",
        "OemSegment(metadata, states, *, covariances=None, data_comments=..., covariance_comments=...)\n--\n\n"
        "One OEM segment: metadata, ephemeris state samples, and covariance blocks.",
        py::is_final());
    // Only `covariances` defaults to `None`; the comment lists default to empty tuples.
    // `segment_new` relies on this difference, because it tests only `covariances` for `None`.
    cls.def(py::init(&segment_new),
            "__init__(self, metadata, states, *, covariances=None, data_comments=..., covariance_comments=...)"
            "\n--\n\n",
            py::arg("metadata"), py::arg("states"), py::kw_only(), py::arg("covariances") = py::none(),
            py::arg("data_comments") = py::tuple(), py::arg("covariance_comments") = py::tuple());
    // Returns a separate metadata object, so the Python wrapper owns its value and remains usable
    // after the segment has been released.
    cls.def_property_readonly("metadata", [](const T& s) { return oem::OemMetadata(s.metadata); });
    cls.def_property_readonly("states", [](const T& s) { return copies(s.states); });
    // With three states, position 0 places a comment before the first state, 2 between the second
    // and third, and 3 after the last.
    cls.def_property_readonly(
        "data_comments", [](const T& s) { return comments_to_py(s.data_comments); },
        "Comments of the ephemeris data as `(position, text)`, `position`\n"
        "being the number of state lines before the comment.");
    cls.def_property_readonly(
        "covariance_comments", [](const T& s) { return comments_to_py(s.covariance_comments); },
        "Comments of the covariance data as `(position, text)`, `position`\n"
        "being the number of covariance matrices before the comment.");
    cls.def_property_readonly("covariances", [](const T& s) { return copies(s.covariances); });
    // The object name comes from the nested metadata; states and covariances appear as counts so
    // that a long segment still prints on one line.
    cls.def("__repr__", [](const T& s) {
        return utf8_str("OemSegment(object_name=" + quoted_str(s.metadata.object_name) +
                        ", states=" + std::to_string(s.states.size()) +
                        ", covariances=" + std::to_string(s.covariances.size()) + ")");
    });
    // Calls the same function that the `Oem` hash uses for its segments, so a change there affects
    // the hashes of both classes.
    value_equality(cls, [](const T& s) {
        EqualityHasher h;
        hash_segment(h, s);
        return python_hash(h);
    });
}

void register_skipped_state(py::module_& module) {
    using T = oem::OemSkippedState;
    using Kind = oem::OemSkipReason::Kind;
    auto cls = add_class<T>(module, "OemSkippedState", "A KVN ephemeris data line the forgiving OEM reader skipped.",
                            py::is_final());
    // Python code cannot create these objects. They come from `Oem.skipped_states`, which is
    // filled by a read, so the getters below need no argument checks.
    no_constructor(cls);
    cls.def_property_readonly(
        "line", [](const T& s) { return py::int_(s.line); }, "One-based line number in the input.");
    cls.def_property_readonly(
        "segment", [](const T& s) { return py::int_(s.segment); },
        "Zero-based index of the segment whose data section holds the line.");
    cls.def_property_readonly(
        "text", [](const T& s) { return utf8_str(s.text); }, "The line text with surrounding whitespace removed.");
    cls.def_property_readonly(
        "reason", [](const T& s) { return utf8_str(reason_text(s.reason)); },
        "Why the line was skipped: `item_count` or `invalid_field`.");
    // The reason carries the data of both kinds, but only one set is meaningful. For a line
    // skipped with 5 items this returns 5, while `field` and `kind` return `None`.
    cls.def_property_readonly(
        "item_count",
        [](const T& s) -> py::object {
            if (s.reason.kind != Kind::ItemCount) return py::none();
            return py::int_(s.reason.item_count);
        },
        "The number of items on the line, for an `item_count` reason.");
    // Guarded by the kind for the same reason: without the test, an `item_count` reason would
    // expose a field text that says nothing about the line.
    cls.def_property_readonly(
        "field",
        [](const T& s) -> py::object {
            if (s.reason.kind != Kind::InvalidField) return py::none();
            return utf8_str(s.reason.field);
        },
        "The item that failed (`EPOCH`, `X`, `Y_DOT`, ...), for an\n`invalid_field` reason.");
    // The name comes from the core's own naming function, so this binding keeps no second list of
    // names that could drift from it.
    cls.def_property_readonly(
        "kind",
        [](const T& s) -> py::object {
            if (s.reason.kind != Kind::InvalidField) return py::none();
            return utf8_str(oem::input_error_kind_name(s.reason.validation_kind));
        },
        "The validation failure of an `invalid_field` reason, as the core names\nit.");
    cls.def("__repr__", [](const T& s) {
        return utf8_str("OemSkippedState(line=" + std::to_string(s.line) + ", segment=" + std::to_string(s.segment) +
                        ", reason=" + quoted_str(reason_text(s.reason)) + ")");
    });
    // Registered without a hash function, unlike the other four classes. `hash_skipped_state`
    // below is used by the hash of the whole `Oem`.
    value_equality(cls);
}

}  // namespace

// Defined outside the unnamed namespace because the `Oem` class in the other source file calls it.
// The hasher is passed in and not finished here, so several segments can be fed into one stream.
void hash_segment(EqualityHasher& h, const oem::OemSegment& segment) {
    h.object("OemSegment");
    hash_metadata(h, segment.metadata);
    hash_comments(h, "data_comments", segment.data_comments);
    // Counts keep neighbouring lists apart. Segments with 1 and 2 states and segments with 2 and 1
    // feed different counts, even if the states in sequence are the same.
    h.count_field("states count", segment.states.size());
    for (const oem::OemState& state : segment.states) hash_state(h, state);
    hash_comments(h, "covariance_comments", segment.covariance_comments);
    h.count_field("covariances count", segment.covariances.size());
    for (const oem::OemCovariance& covariance : segment.covariances) hash_covariance(h, covariance);
}

void hash_skipped_state(EqualityHasher& h, const oem::OemSkippedState& skipped) {
    h.object("OemSkippedState");
    h.count_field("line", skipped.line);
    h.count_field("segment", skipped.segment);
    hash_text_field(h, "text", skipped.text);
    h.field_prefix("reason");
    // Feeds only the data belonging to the active kind, matching what the getters expose. A
    // leftover value of the other kind then has no effect on the hash.
    if (skipped.reason.kind == oem::OemSkipReason::Kind::ItemCount) {
        h.text("ItemCount");
        h.count_field("item_count", skipped.reason.item_count);
    } else {
        h.text("InvalidField");
        hash_text_field(h, "field", skipped.reason.field);
        h.field_prefix("kind");
        // The cast keeps the low eight bits. Enumerator values up to 255 stay distinct; 256 would
        // give the same byte as 0, which is a collision but would not break equal objects hashing
        // alike.
        h.u8(static_cast<std::uint8_t>(skipped.reason.validation_kind));
    }
}

// Meant to run once per interpreter, during module setup: pybind11 raises an error when the same
// C++ type is registered a second time.
void register_part_classes(py::module_& module) {
    register_metadata(module);
    register_state(module);
    register_covariance(module);
    register_segment(module);
    register_skipped_state(module);
}

}  // namespace veldrian::bind::oem_values
