// The `spk` binding module: SPK ephemeris kernels (`load_spk`, `Spk`),
// ordered kernel sets (`SpkKernels`), their segments and resolved states,
// and the fixed rotations between the NAIF inertial frames.
//
// Every call keeps the interpreter lock. `Spk`, `SpkSegment` and `SpkState`
// never change; `SpkKernels` grows by `push`, copying each kernel it takes.
#include <Python.h>
#include <pybind11/pybind11.h>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "astro/spk/daf.hpp"
#include "astro/spk/frames.hpp"
#include "astro/spk/resolve.hpp"
#include "error_conversion.hpp"
#include "exceptions.hpp"
#include "kit/args.hpp"
#include "kit/module.hpp"
#include "kit/numpy.hpp"
#include "kit/repr.hpp"
#include "kit/required.hpp"
#include "kit/source_bytes.hpp"
#include "kit/value_class.hpp"
#include "registry.hpp"

namespace veldrian::bind {

namespace {

namespace spk = veldrian_core::astro::spk;

// Joins several lambdas into one callable for `std::visit`. The using-declaration brings all their
// call operators into one overload set; without it the call would be ambiguous. An alternative
// that has no matching lambda fails to compile, so a new error type cannot be forgotten in
// `spk_detail`.
template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};

// `key` as a float and `key` + "_bits_hex" as its IEEE 754 bit pattern in
// 16 lower-case hexadecimal digits.
void set_float_hex(py::dict& d, const char* key, double value) {
    // Sixteen digits and the terminating null.
    char bits[17];
    // The zero padding keeps the width at 16 for small patterns: 1.0 gives 3ff0000000000000 and
    // 0.0 gives sixteen zeros. The cast to `unsigned long long` matches the format, as `uint64_t`
    // may be a different type on some platforms. The pattern also tells -0.0 from 0.0 and one NaN
    // from another, which the float's text does not.
    std::snprintf(bits, sizeof bits, "%016llx", static_cast<unsigned long long>(std::bit_cast<std::uint64_t>(value)));
    d[key] = py::float_(value);
    d[py::str(std::string(key) + "_bits_hex")] = py::str(bits);
}

// Builds the dictionary behind `detail`. `family` and `kind` are set for every error and the other
// keys depend on the alternative held, so Python code should branch on `kind` first.
py::dict spk_detail(const spk::SpkError& error) {
    py::dict d;
    d["family"] = py::str("spk");
    std::visit(Overloaded{
                   [&](const spk::SpkIo& e) {
                       d["path"] = utf8_str(e.path);
                       d["message"] = utf8_str(e.message);
                   },
                   [&](const spk::SpkTruncated& e) {
                       d["context"] = py::str(e.context);
                       d["needed"] = py::int_(e.needed);
                       d["actual"] = py::int_(e.actual);
                   },
                   [&](const spk::SpkUnsupportedDafId& e) { d["id_word"] = utf8_str(e.id_word); },
                   [&](const spk::SpkUnsupportedBinaryFormat& e) { d["binary_format"] = utf8_str(e.binary_format); },
                   [&](const spk::SpkUnsupportedSummaryShape& e) {
                       d["nd"] = py::int_(e.nd);
                       d["ni"] = py::int_(e.ni);
                   },
                   [&](const spk::SpkInvalidField& e) {
                       d["field"] = py::str(e.field);
                       d["value"] = py::int_(e.value);
                   },
                   [&](const spk::SpkInvalidDoubleField& e) {
                       d["field"] = py::str(e.field);
                       // Writes two keys, `value` and `value_bits_hex`, so the exact double that
                       // was refused can be recovered.
                       set_float_hex(d, "value", e.value);
                   },
                   [&](const spk::SpkOutOfCoverage& e) {
                       // Each call adds a pair, giving six keys in all, for example `et` and
                       // `et_bits_hex`. An epoch that misses a bound by the last bit can still be
                       // told from it.
                       set_float_hex(d, "et", e.et);
                       set_float_hex(d, "start_et", e.start_et);
                       set_float_hex(d, "stop_et", e.stop_et);
                   },
                   [&](const spk::SpkUnsupportedSegmentType& e) {
                       d["expected"] = py::int_(e.expected);
                       d["actual"] = py::int_(e.actual);
                   },
                   [&](const spk::SpkInvalidSegmentLayout& e) { d["context"] = py::str(e.context); },
                   [&](const spk::SpkUnknownBody& e) { d["body"] = py::int_(e.body); },
                   [&](const spk::SpkNoSegmentPath& e) {
                       d["target"] = py::int_(e.target);
                       d["center"] = py::int_(e.center);
                   },
                   [&](const spk::SpkCoverageGap& e) {
                       d["target"] = py::int_(e.target);
                       d["center"] = py::int_(e.center);
                       set_float_hex(d, "et", e.et);
                   },
                   [&](const spk::SpkUnsupportedStateSegmentType& e) { d["data_type"] = py::int_(e.data_type); },
                   [&](const spk::SpkNonInertialFrameRotation& e) {
                       d["from"] = py::int_(e.from);
                       d["to"] = py::int_(e.to);
                   },
               },
               error.value);
    // Set after the visit, so it is in one place for all alternatives and no branch has to name
    // itself.
    d["kind"] = py::str(std::string(error.kind()));
    return d;
}

// The exception with the error's `detail` set on the instance; a failure to
// build or attach the dictionary is raised in its place.
PendingError with_spk_detail(PendingError pending, const spk::SpkError& error) {
    try {
        // The instance has to exist before an attribute can be set on it, so the pending exception
        // is made real here and wrapped again below.
        py::object instance = pending.instance();
        py::dict detail = spk_detail(error);
        // A nonzero result leaves a Python error set; throwing `error_already_set` takes it over
        // for the handler below.
        if (PyObject_SetAttrString(instance.ptr(), "detail", detail.ptr()) != 0) throw py::error_already_set();
        return PendingError::from_instance(std::move(instance));
    } catch (py::error_already_set& e) {
        return PendingError::from_python_error(e);
    }
}

// For errors found while reading a kernel, raised as the parse error type; errors from state
// queries go through `state_query_err`, which chooses among exception types.
PendingError to_spk_err(const spk::SpkError& error) {
    return with_spk_detail(PendingError(&spk_parse_error_type, error.display()), error);
}

// Chooses the exception type for a failed state query. A body or a pair of bodies that the
// segments cannot serve is a ValueError, since the arguments are at fault; everything else, such
// as a coverage gap, goes through `to_solve_err`. All three ways attach the same kind of `detail`.
PendingError state_query_err(const spk::SpkError& error) {
    // `as` gives a null pointer when the error holds another alternative, so the test and the
    // access are one step. Body 499, for example, gives "body 499 is not present in any kernel
    // segment".
    if (const auto* e = error.as<spk::SpkUnknownBody>()) {
        return with_spk_detail(PendingError(&value_error_class, "body " + std::to_string(e->body) +
                                                                    " is not present in any kernel segment"),
                               error);
    }
    // Unlike the case above, this names both ends: target 499 and center 10 give "no SPK segment
    // path connects target 499 to center 10".
    if (const auto* e = error.as<spk::SpkNoSegmentPath>()) {
        return with_spk_detail(PendingError(&value_error_class, "no SPK segment path connects target " +
                                                                    std::to_string(e->target) + " to center " +
                                                                    std::to_string(e->center)),
                               error);
    }
    // The remaining alternatives keep the core's own text as their message.
    return with_spk_detail(to_solve_err(error.display()), error);
}

// Parses inside the callback, while the bytes are held, but hands the result out as a value; the
// error is turned into an exception after the source has been released.
spk::Spk load_spk(py::object source) {
    require_argument(source, "source");
    auto parsed = read_source_bytes(source, "load_spk", ByteArrayRead::InPlace,
                                    [](std::span<const std::uint8_t> bytes) { return spk::Spk::from_bytes(bytes); });
    if (!parsed) throw to_spk_err(parsed.error());
    // `parsed` holds the kernel inside a wrapper, so without the move the kernel would be copied
    // on return.
    return std::move(*parsed);
}

// One body for both `Spk` and `SpkKernels`, which differ only in how the core resolves
// `spk_state`. Arguments arrive as plain objects so that the checks here, not pybind11's overload
// matching, decide the error.
template <class Kernel>
spk::SpkState state(const Kernel& kernel, py::object target, py::object center, py::object et) {
    // Presence is checked for all arguments before any is converted, so a missing `et` is reported
    // ahead of a `target` of the wrong type.
    require_argument(target, "target");
    require_argument(center, "center");
    require_argument(et, "et");
    const std::int32_t t = arg_i32(target, "target");
    const std::int32_t c = arg_i32(center, "center");
    const double epoch = arg_f64(et, "et");
    // Target comes before center. Both are 32-bit integers, so a swap would compile and ask for
    // the reverse state.
    auto result = kernel.spk_state(t, c, epoch);
    if (!result) throw state_query_err(result.error());
    return *result;
}

// The same steps as `state`, with the frame checked and converted last. The frame number is not
// range-checked here; a number the core refuses comes back as an error and goes through
// `state_query_err`.
template <class Kernel>
spk::SpkState state_in_frame(const Kernel& kernel, py::object target, py::object center, py::object et,
                             py::object frame) {
    require_argument(target, "target");
    require_argument(center, "center");
    require_argument(et, "et");
    require_argument(frame, "frame");
    const std::int32_t t = arg_i32(target, "target");
    const std::int32_t c = arg_i32(center, "center");
    const double epoch = arg_f64(et, "et");
    const std::int32_t f = arg_i32(frame, "frame");
    // The epoch stands between the integers and the frame in the core call, an order unlike
    // neither the Python one nor the conversions above.
    auto result = kernel.spk_state_in_frame(t, c, epoch, f);
    if (!result) throw state_query_err(result.error());
    return *result;
}

// Copies into a new array on each call, so Python code may change the result without touching the
// state it came from.
py::object vec3(const std::array<double, 3>& v) {
    NewF64Array out = new_f64_array({3});
    for (std::size_t i = 0; i < 3; ++i) out.data[i] = v[i];
    // `out.array` is a member, not a whole local variable, so it is not moved on return unless
    // asked; the move hands over the reference without another count.
    return std::move(out.array);
}

// The repr text of a vector, with each number written by `plain` as the scalar fields are.
std::string bracketed(const std::array<double, 3>& v) {
    return "[" + plain(v[0]) + ", " + plain(v[1]) + ", " + plain(v[2]) + "]";
}

// Returns a reference into the Python object, not a copy, so it is valid only while `obj` is
// alive. The lambda's written return type matters: with a deduced one it would return a copy and
// the reference would point to a destroyed temporary.
const spk::Spk& spk_arg(py::handle obj, const char* name) {
    return arg_convert(name, [&]() -> const spk::Spk& { return value_from_py<spk::Spk>(obj, "Spk"); });
}

// Shared by `Spk` and `SpkKernels`. The first line and the `--` line follow CPython's form for a
// text signature, so the names there must match the `py::arg` names at both registrations.
constexpr const char kStateDoc[] =
    "state($self, target, center, et)\n--\n\n"
    "The state of NAIF body `target` relative to `center` at `et` (TDB seconds past J2000), resolved\n"
    "through chains of segments; in the frame of the target's own segment.\n\n"
    "Raises ValueError for a body in no segment or bodies no chain of segments connects, and\n"
    "SolveError (with `detail`) when no chain covers the epoch or a segment cannot be evaluated.";
constexpr const char kStateInFrameDoc[] =
    "state_in_frame($self, target, center, et, frame)\n--\n\n"
    "As `state`, rotated into the NAIF inertial frame `frame` (1 to 21).";

// Registers the single-kernel class; its two query methods are the `state` and `state_in_frame`
// templates above, instantiated for `Spk`.
void register_spk_class(py::module_& module) {
    auto cls = add_class<spk::Spk>(module, "Spk",
                                   "A parsed SPK ephemeris kernel. Made by `load_spk`; it never changes.");
    no_constructor(cls);
    cls.def_property_readonly("internal_name", [](const spk::Spk& k) { return utf8_str(k.file_record().internal_name); });
    cls.def_property_readonly("segments", [](const spk::Spk& k) {
        py::list out;
        // Casting a const reference copies the descriptor, so the items of the list stay valid
        // after the kernel is gone. A new list is built on each read.
        for (const spk::SpkSegmentDescriptor& s : k.segments()) out.append(py::cast(s));
        return out;
    });
    // The defaults are a marker for an omitted argument, which lets a missing one reach
    // `require_argument` instead of failing in pybind11's own argument matching.
    cls.def("state", &state<spk::Spk>, kStateDoc, py::arg("target") = required_argument(),
            py::arg("center") = required_argument(), py::arg("et") = required_argument());
    cls.def("state_in_frame", &state_in_frame<spk::Spk>, kStateInFrameDoc, py::arg("target") = required_argument(),
            py::arg("center") = required_argument(), py::arg("et") = required_argument(),
            py::arg("frame") = required_argument());
    cls.def("__repr__", [](const spk::Spk& k) {
        return Repr("Spk")
            .field("internal_name", debug_text(k.file_record().internal_name))
            .field("segments", plain(k.segments().size()))
            .str();
    });
}

void register_kernels_class(py::module_& module) {
    auto cls = add_class<spk::SpkKernels>(
        module, "SpkKernels",
        "SpkKernels(kernels=...)\n--\n\n"
        "An ordered set of SPK kernels. A kernel pushed later takes precedence over every kernel\n"
        "pushed before it; `kernels`, if given, is a sequence of `Spk` pushed in order.");
    // Builds the whole set before the Python object gets it, so an item that is not an `Spk` makes
    // the constructor raise and leaves no partly filled set.
    cls.def(py::init([](py::object kernels) {
                spk::SpkKernels out;
                // An identity test against the marker: `SpkKernels()` gives an empty set, whereas
                // `SpkKernels(None)` is not an omission and goes on to the list conversion.
                if (kernels.is(required_argument())) return out;
                // The lambda returns by value, so the list holds copies of the caller's kernels.
                // This is why the loop may move from them without emptying the Python objects.
                for (spk::Spk& k : arg_list<spk::Spk>(kernels, "kernels", [](py::handle item) {
                         return value_from_py<spk::Spk>(item, "Spk");
                     })) {
                    // The order of pushing is the order of precedence: with kernels [a, b], b is
                    // pushed last and wins where both could answer.
                    out.push(std::move(k));
                }
                return out;
            }),
            "__init__(self, kernels=...)\n--\n\n", py::arg("kernels") = required_argument());
    cls.def_property_readonly("kernels", [](const spk::SpkKernels& set) {
        py::list out;
        // In order of pushing, so the last item has the highest precedence. The items are copies
        // made on each read, and appending to the list does not add to the set; `push` does.
        for (const spk::Spk& k : set.kernels()) out.append(py::cast(k));
        return out;
    });
    cls.def(
        "push",
        [](spk::SpkKernels& set, py::object kernel) {
            require_argument(kernel, "kernel");
            // The reference from `spk_arg` is used within this call only, while the argument keeps
            // the object alive.
            set.push(spk_arg(kernel, "kernel"));
        },
        "push($self, kernel)\n--\n\n"
        "Appends a copy of `kernel`; it takes precedence over every kernel added before it.",
        py::arg("kernel") = required_argument());
    cls.def("state", &state<spk::SpkKernels>, kStateDoc, py::arg("target") = required_argument(),
            py::arg("center") = required_argument(), py::arg("et") = required_argument());
    cls.def("state_in_frame", &state_in_frame<spk::SpkKernels>, kStateInFrameDoc,
            py::arg("target") = required_argument(), py::arg("center") = required_argument(),
            py::arg("et") = required_argument(), py::arg("frame") = required_argument());
    // With no truth method defined beside it, this also makes an empty set false in a Python
    // condition.
    cls.def("__len__", [](const spk::SpkKernels& set) { return set.size(); });
    cls.def("__repr__", [](const spk::SpkKernels& set) {
        return Repr("SpkKernels").field("kernels", plain(set.size())).str();
    });
}

py::object inertial_frame_name(py::object frame) {
    require_argument(frame, "frame");
    // The conversion raises for a value that is no 32-bit integer; a valid integer without a frame
    // name is not an error and gives None below.
    const auto name = spk::inertial_frame_name(arg_i32(frame, "frame"));
    if (!name) return py::none();
    // The length is passed along because the name is a view, which need not end in a null.
    return py::str(name->data(), name->size());
}

// Takes the matrix from the core and copies it into a new 3x3 array.
py::object inertial_frame_rotation(py::object from_frame, py::object to_frame) {
    require_argument(from_frame, "from_frame");
    require_argument(to_frame, "to_frame");
    const std::int32_t from = arg_i32(from_frame, "from_frame");
    const std::int32_t to = arg_i32(to_frame, "to_frame");
    auto m = spk::inertial_frame_rotation(from, to);
    // A plain ValueError with the core's text and no `detail`, unlike the errors of the state
    // queries.
    if (!m) throw py::value_error(m.error().display());
    NewF64Array out = new_f64_array({3, 3});
    for (std::size_t i = 0; i < 3; ++i) {
        // Row by row, as a C-ordered array expects: row 1, column 2 goes to slot 1 * 3 + 2 = 5.
        // Swapping the indices would give the transpose, which is the opposite rotation.
        for (std::size_t j = 0; j < 3; ++j) out.data[i * 3 + j] = (*m)[i][j];
    }
    return std::move(out.array);
}

void register_state_class(py::module_& module) {
    auto cls = add_class<spk::SpkState>(module, "SpkState",
                                        "The position and velocity of `target` relative to `center` in `frame`.");
    no_constructor(cls);
    cls.def_property_readonly("target", [](const spk::SpkState& s) { return s.target; });
    cls.def_property_readonly("center", [](const spk::SpkState& s) { return s.center; });
    // A new array on each read, as for the velocity, so it is worth keeping in a variable when
    // used in a loop.
    cls.def_property_readonly("position_km", [](const spk::SpkState& s) { return vec3(s.position); });
    cls.def_property_readonly("velocity_km_s", [](const spk::SpkState& s) { return vec3(s.velocity); });
    cls.def_property_readonly("frame", [](const spk::SpkState& s) { return s.frame; });
    // The vectors go through `bracketed`, so printing a state does not create NumPy arrays.
    cls.def("__repr__", [](const spk::SpkState& s) {
        return Repr("SpkState")
            .field("target", plain(s.target))
            .field("center", plain(s.center))
            .field("position_km", bracketed(s.position))
            .field("velocity_km_s", bracketed(s.velocity))
            .field("frame", plain(s.frame))
            .str();
    });
}

// Plain read-only views of the descriptor; nothing here reads the segment's data. The repr leaves
// out the name and the two addresses.
void register_segment_class(py::module_& module) {
    using S = spk::SpkSegmentDescriptor;
    auto cls = add_class<S>(module, "SpkSegment", "One segment descriptor of an SPK kernel, as read.");
    no_constructor(cls);
    cls.def_property_readonly("name", [](const S& s) { return utf8_str(s.name); });
    cls.def_property_readonly("target", [](const S& s) { return s.target; });
    cls.def_property_readonly("center", [](const S& s) { return s.center; });
    cls.def_property_readonly("frame", [](const S& s) { return s.frame; });
    cls.def_property_readonly("data_type", [](const S& s) { return s.data_type; });
    cls.def_property_readonly("start_et", [](const S& s) { return s.start_et; });
    cls.def_property_readonly("stop_et", [](const S& s) { return s.stop_et; });
    cls.def_property_readonly("start_address", [](const S& s) { return s.start_address; });
    cls.def_property_readonly("end_address", [](const S& s) { return s.end_address; });
    cls.def("__repr__", [](const S& s) {
        return Repr("SpkSegment")
            .field("target", plain(s.target))
            .field("center", plain(s.center))
            .field("frame", plain(s.frame))
            .field("data_type", plain(s.data_type))
            .field("start_et", plain(s.start_et))
            .field("stop_et", plain(s.stop_et))
            .str();
    });
}

}  // namespace

void register_spk(py::module_& module) {
    // A default on the class, so `detail` reads as None on a parse error raised without one;
    // `with_spk_detail` sets the real dictionary on the instance.
    spk_parse_error_type().attr("detail") = py::none();
    register_spk_class(module);
    register_kernels_class(module);
    add_function(module, "spk_inertial_frame_name", &inertial_frame_name,
                 "spk_inertial_frame_name(frame)\n--\n\n"
                 "The name of NAIF inertial frame `frame` (1 to 21, for example 17 \"ECLIPJ2000\"), or None.",
                 py::arg("frame") = required_argument());
    add_function(module, "spk_inertial_frame_rotation", &inertial_frame_rotation,
                 "spk_inertial_frame_rotation(from_frame, to_frame)\n--\n\n"
                 "The 3x3 rotation taking vectors from inertial frame `from_frame` to `to_frame` (both 1 to 21).\n\n"
                 "Raises ValueError for any other frame.",
                 py::arg("from_frame") = required_argument(), py::arg("to_frame") = required_argument());
    // `SpkState` and `SpkSegment` may be registered after the methods that return them, because
    // pybind11 looks up the class when a result is converted, not when the method is defined. Both
    // must be there before the first call.
    register_state_class(module);
    register_segment_class(module);
    add_function(module, "load_spk", &load_spk,
                 "load_spk(source)\n--\n\n"
                 "Parse an SPK ephemeris kernel (DAF/SPK, either byte order) from bytes or a file path.\n\n"
                 "source is the kernel's content as bytes or bytearray (copied), or a path (str or\n"
                 "os.PathLike) to a file that is read whole.\n\n"
                 "Raises SpkParseError (with `detail`) for content that is not a readable kernel, ValueError\n"
                 "for a source of another type and OSError when the path cannot be read.",
                 py::arg("source") = required_argument());
}

}  // namespace veldrian::bind
