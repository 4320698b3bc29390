// The `frame_catalog` binding module: terrestrial reference frames, the
// published Helmert transformations between them, and station positions
// moved between frames and epochs.
#include <Python.h>
#include <pybind11/pybind11.h>

#include <array>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>

#include "astro/frames/frame_catalog.hpp"
#include "kit/args.hpp"
#include "kit/enum_class.hpp"
#include "kit/module.hpp"
#include "kit/numpy.hpp"
#include "kit/repr.hpp"
#include "kit/value_class.hpp"
#include "kit/init_doc.hpp"
#include "marshal.hpp"
#include "registry.hpp"

namespace veldrian::bind {

namespace {

namespace fc = veldrian_core::frame_catalog;
using Vec3 = std::array<double, 3>;

// The numbers are cast straight to and from fc::TerrestrialFrame in frame_label, frame_member and
// frame_arg, with no lookup table between them. They must therefore equal the core enumerators'
// values, and a new frame needs a row here as well as a wider range check in frame_label.
constexpr EnumMember kFrameMembers[] = {
    {"ITRF2020", 0},
    {"ITRF2014", 1},
    {"ITRF2008", 2},
    {"ETRF2020", 3},
};

// Getter behind the `label` attribute. Python calls it through a plain C slot, so a failure is
// reported by setting the exception and returning nullptr instead of throwing a C++ exception.
PyObject* frame_label(PyObject* self, void*) {
    const std::int64_t v = enum_value(self);
    // The check comes before the cast, so frame_name is handed nothing but the values 0 to 3
    // listed in kFrameMembers.
    if (v < 0 || v > 3) {
        PyErr_SetString(PyExc_SystemError, "TerrestrialFrame member outside the catalogue frames");
        return nullptr;
    }
    // The name is a string_view, so its length is passed explicitly and no terminating zero is
    // assumed.
    const std::string_view name = fc::frame_name(static_cast<fc::TerrestrialFrame>(v));
    return PyUnicode_FromStringAndSize(name.data(), static_cast<Py_ssize_t>(name.size()));
}

// CPython walks this table until it meets an entry whose name is null, so the all-null row must
// stay last.
PyGetSetDef kFrameGetSet[] = {
    {"label", frame_label, nullptr, "The member name as a stable catalogue label, e.g. \"ITRF2014\".", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// The static cell is shared by all calls, so registration, frame_member and frame_arg work with
// the same Python class. A second cell would give members of a different class that frame_arg
// could not match.
py::object terrestrial_frame_type() {
    static EnumClassCell cell;
    return cell.get({
        .name = "TerrestrialFrame",
        .doc = "A supported terrestrial reference-frame realisation: ITRF2020, ITRF2014, ITRF2008 or ETRF2020.",
        .members = kFrameMembers,
        .getset = kFrameGetSet,
    });
}

// The way back from a core frame to Python. The cast relies on the numbering in kFrameMembers, so
// fc::TerrestrialFrame::ITRF2014 has to be 1 to come out as the ITRF2014 member.
py::object frame_member(fc::TerrestrialFrame frame) {
    return enum_member(terrestrial_frame_type(), static_cast<std::int64_t>(frame));
}

// A member, or its name in any ASCII letter case (no trimming).
fc::TerrestrialFrame frame_arg(py::handle obj, const char* name) {
    // Strings are handled first and finish here, either with a match or with ValueError. Other
    // objects fall through to the enum conversion below.
    if (py::isinstance<py::str>(obj)) {
        // The copy is upper-cased in place and then compared whole with the core names. "itrf2014"
        // becomes "ITRF2014" and matches, while " itrf2014" keeps its leading space and is
        // refused.
        std::string text = to_str(obj);
        for (char& c : text) {
            // Shifting just a to z keeps the result independent of the locale and leaves the bytes
            // of non-ASCII UTF-8 characters as they were.
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        }
        for (fc::TerrestrialFrame f : fc::kAllFrames) {
            if (text == fc::frame_name(f)) return f;
        }
        // The text was folded above, so the message quotes the upper-case form: "itrf99" is
        // reported as ITRF99.
        throw py::value_error("unknown terrestrial frame " + debug_text(text) +
                              "; expected ITRF2020, ITRF2014, ITRF2008, or ETRF2020");
    }
    // arg_convert receives the argument's name along with the conversion, so a failure can be tied
    // to from_frame or to_frame.
    return static_cast<fc::TerrestrialFrame>(
        arg_convert(name, [&] { return enum_value_from_py(terrestrial_frame_type(), obj); }));
}

// Stops at the first NaN or infinite component and raises ValueError with the core's own
// invalid-input wording. For {1.0, NaN, inf} the error names fields[1]. Taking the names as a
// reference to an array of exactly three makes a shorter or longer table a compile error.
void require_finite(const Vec3& v, const char* const (&fields)[3]) {
    for (int i = 0; i < 3; ++i) {
        if (!std::isfinite(v[i])) {
            throw py::value_error(fc::FrameCatalogError::invalid_input(fields[i]).display());
        }
    }
}

// Indexed in step with the vector components by require_finite, so the order must remain x, y, z.
constexpr const char* kPositionFields[3] = {"x_m", "y_m", "z_m"};
// Same index rule as kPositionFields. Separate names let the error tell a bad velocity component
// from a bad position component.
constexpr const char* kVelocityFields[3] = {"vx_m_per_year", "vy_m_per_year", "vz_m_per_year"};

// Bridges the core's std::expected results to Python: an error becomes ValueError carrying the
// core's text, a success is moved out. The parameter is taken by value so that moving from it
// cannot disturb a result the caller still holds.
template <typename T>
T value_or_raise(std::expected<T, fc::FrameCatalogError> r) {
    // This test must precede the dereference below, because reading the value of an expected that
    // holds an error is undefined.
    if (!r) throw py::value_error(r.error().display());
    return std::move(*r);
}

// Properties and functions that return a vector go through here, so callers receive an array of
// their own and writing to it does not change the bound object.
py::object vec3_array(const Vec3& v) { return marshal::np_array(v); }

// Formats a vector for the reprs without building a NumPy array; the result has the form "[x, y,
// z]".
std::string vec3_list(const Vec3& v) {
    return "[" + debug_float(v[0]) + ", " + debug_float(v[1]) + ", " + debug_float(v[2]) + "]";
}

// Python holders: copies of core values.
struct PyHelmertTransform {
    // Held by value, so the Python object does not depend on the address of the catalogue entry it
    // was made from.
    fc::HelmertTransform entry;
};

struct PyTerrestrialState {
    // The velocity inside is optional. The velocity_m_per_year property turns an empty one into
    // None.
    fc::TerrestrialState state;
};

// Builds a new list with new wrappers on each call, so a caller may sort or trim the result
// without affecting the next caller. Both frame_catalog and terrestrial_frame_catalog are bound to
// it.
py::list catalog_list() {
    py::list out;
    for (const fc::HelmertTransform& e : fc::catalog()) out.append(py::cast(PyHelmertTransform{e}));
    return out;
}

// Both frames are resolved before the lookup, so a misspelt name raises ValueError and is not
// confused with None, which means that the catalogue has no entry for that ordered pair. The
// arguments are not swapped for a second try.
py::object frame_catalog_entry(py::object from_frame, py::object to_frame) {
    const fc::TerrestrialFrame from = frame_arg(from_frame, "from_frame");
    const fc::TerrestrialFrame to = frame_arg(to_frame, "to_frame");
    // The pointer refers to an entry held by the core. It is tested for null and then copied into
    // the holder, and ownership is not taken.
    const fc::HelmertTransform* e = fc::catalog_entry(from, to);
    if (e == nullptr) return py::none();
    return py::cast(PyHelmertTransform{*e});
}

// Moves a position linearly in time without changing its frame. An x of 4000000.0 m with a
// velocity of 0.02 m/yr, taken from 2010.0 to 2020.0, comes out as 4000000.2 m.
py::object frame_catalog_propagate_position(py::object position_m, py::object velocity_m_per_year,
                                            py::object from_epoch_year, py::object to_epoch_year) {
    // The four arguments are read before either vector is copied or tested for finite values. An
    // epoch that is not a number is therefore reported ahead of a NaN in the position.
    const F64View1 pview = f64_view1(position_m, "position_m");
    const F64View1 vview = f64_view1(velocity_m_per_year, "velocity_m_per_year");
    const double from_epoch = arg_f64(from_epoch_year, "from_epoch_year");
    const double to_epoch = arg_f64(to_epoch_year, "to_epoch_year");
    // Copying into a three-element array detaches the computation from the caller's buffer, and
    // the finite check then runs on the same values the core will receive.
    const Vec3 p = marshal::fixed_array<3>("position_m", pview, false);
    require_finite(p, kPositionFields);
    const Vec3 v = marshal::fixed_array<3>("velocity_m_per_year", vview, false);
    require_finite(v, kVelocityFields);
    // The epochs go to the core as read. If it refuses them, value_or_raise turns the refusal into
    // ValueError before an array is created.
    return vec3_array(value_or_raise(fc::propagate_position(p, v, from_epoch, to_epoch)));
}

// Transforms at a single epoch, with an optional velocity. Use frame_catalog_transform_from_epoch
// when the position is given at another epoch and must first be propagated.
PyTerrestrialState frame_catalog_transform(py::object position_m, py::object from_frame, py::object to_frame,
                                           py::object epoch_year, py::object velocity_m_per_year) {
    const F64View1 pview = f64_view1(position_m, "position_m");
    const fc::TerrestrialFrame from = frame_arg(from_frame, "from_frame");
    const fc::TerrestrialFrame to = frame_arg(to_frame, "to_frame");
    const double epoch = arg_f64(epoch_year, "epoch_year");
    // The view and the copied vector are separate optionals because the work is done in two
    // passes: convert all arguments, then copy and check. The view belongs to the first pass.
    std::optional<F64View1> vview;
    if (!velocity_m_per_year.is_none()) vview = f64_view1(velocity_m_per_year, "velocity_m_per_year");
    const Vec3 p = marshal::fixed_array<3>("position_m", pview, false);
    require_finite(p, kPositionFields);
    // Stays empty when Python passed None, which tells the core that there is no velocity. A zero
    // vector would instead mean a station known to be at rest.
    std::optional<Vec3> v;
    if (vview) {
        v = marshal::fixed_array<3>("velocity_m_per_year", *vview, false);
        require_finite(*v, kVelocityFields);
    }
    return PyTerrestrialState{value_or_raise(fc::transform(p, v, from, to, epoch))};
}

// The velocity is required here, unlike in frame_catalog_transform, because the position has to be
// carried from position_epoch_year to transform_epoch_year before the frames are changed.
PyTerrestrialState frame_catalog_transform_from_epoch(py::object position_m, py::object velocity_m_per_year,
                                                      py::object position_epoch_year, py::object from_frame,
                                                      py::object to_frame, py::object transform_epoch_year) {
    const F64View1 pview = f64_view1(position_m, "position_m");
    const F64View1 vview = f64_view1(velocity_m_per_year, "velocity_m_per_year");
    const double position_epoch = arg_f64(position_epoch_year, "position_epoch_year");
    const fc::TerrestrialFrame from = frame_arg(from_frame, "from_frame");
    const fc::TerrestrialFrame to = frame_arg(to_frame, "to_frame");
    const double transform_epoch = arg_f64(transform_epoch_year, "transform_epoch_year");
    const Vec3 p = marshal::fixed_array<3>("position_m", pview, false);
    require_finite(p, kPositionFields);
    const Vec3 v = marshal::fixed_array<3>("velocity_m_per_year", vview, false);
    require_finite(v, kVelocityFields);
    // The core takes both frames before the two epochs, while the Python signature puts the frames
    // between them. Both epochs are doubles, so swapping them would still compile and would
    // propagate the station backwards in time.
    return PyTerrestrialState{
        value_or_raise(fc::transform_from_epoch(p, v, from, to, position_epoch, transform_epoch))};
}

}  // namespace

// Registers the enum first, then the parameter and rate classes, then the transform whose
// properties return them. pybind11 can convert a returned C++ value only if its type has been
// registered by the time of the call.
void register_frame_catalog(py::module_& module) {
    add_object(module, "TerrestrialFrame", terrestrial_frame_type());

    auto params = add_class<fc::HelmertParameters>(
        module, "HelmertParameters",
        "HelmertParameters(translation_mm, scale_ppb, rotation_mas)\n--\n\n"
        "Seven Helmert parameters in the published units: translation (mm), scale (ppb) and rotation (mas).");
    // The scale is read between the two views, following the signature. Braced initialisation runs
    // left to right, so a translation of the wrong length is reported before a rotation of the
    // wrong length.
    params.def(py::init([](py::object translation_mm, py::object scale_ppb, py::object rotation_mas) {
                   const F64View1 t = f64_view1(translation_mm, "translation_mm");
                   const double d = arg_f64(scale_ppb, "scale_ppb");
                   const F64View1 r = f64_view1(rotation_mas, "rotation_mas");
                   return fc::HelmertParameters{marshal::fixed_array<3>("translation_mm", t, false), d,
                                                marshal::fixed_array<3>("rotation_mas", r, false)};
               }),
               py::arg("translation_mm"), py::arg("scale_ppb"), py::arg("rotation_mas"), init_doc(params).c_str());
    params.def_property_readonly(
        "translation_mm", [](const fc::HelmertParameters& p) { return vec3_array(p.translation_mm); },
        "Translation Tx, Ty, Tz in millimetres, a new float64 array of shape (3,).");
    params.def_property_readonly(
        "scale_ppb", [](const fc::HelmertParameters& p) { return p.scale_ppb; },
        "Scale difference D in parts per billion.");
    params.def_property_readonly(
        "rotation_mas", [](const fc::HelmertParameters& p) { return vec3_array(p.rotation_mas); },
        "Rotation Rx, Ry, Rz in milliarcseconds, a new float64 array of shape (3,).");
    params.def("__repr__", [](const fc::HelmertParameters& p) {
        return Repr("HelmertParameters")
            .field("translation_mm", vec3_list(p.translation_mm))
            .field("scale_ppb", plain(p.scale_ppb))
            .field("rotation_mas", vec3_list(p.rotation_mas))
            .str();
    });

    auto rates = add_class<fc::HelmertRates>(
        module, "HelmertRates",
        "HelmertRates(translation_mm_per_year, scale_ppb_per_year, rotation_mas_per_year)\n--\n\n"
        "Yearly rates of the seven Helmert parameters: mm/yr, ppb/yr and mas/yr.");
    // Follows the HelmertParameters constructor. The shorter lambda names never reach Python,
    // because the error names and keyword names are spelled out as strings that must agree with
    // each other.
    rates.def(py::init([](py::object translation, py::object scale, py::object rotation) {
                  const F64View1 t = f64_view1(translation, "translation_mm_per_year");
                  const double d = arg_f64(scale, "scale_ppb_per_year");
                  const F64View1 r = f64_view1(rotation, "rotation_mas_per_year");
                  return fc::HelmertRates{marshal::fixed_array<3>("translation_mm_per_year", t, false), d,
                                          marshal::fixed_array<3>("rotation_mas_per_year", r, false)};
              }),
              py::arg("translation_mm_per_year"), py::arg("scale_ppb_per_year"), py::arg("rotation_mas_per_year"), init_doc(rates).c_str());
    rates.def_property_readonly(
        "translation_mm_per_year", [](const fc::HelmertRates& r) { return vec3_array(r.translation_mm_per_year); },
        "Translation rates in millimetres per year, a new float64 array of shape (3,).");
    rates.def_property_readonly(
        "scale_ppb_per_year", [](const fc::HelmertRates& r) { return r.scale_ppb_per_year; },
        "Scale rate in parts per billion per year.");
    rates.def_property_readonly(
        "rotation_mas_per_year", [](const fc::HelmertRates& r) { return vec3_array(r.rotation_mas_per_year); },
        "Rotation rates in milliarcseconds per year, a new float64 array of shape (3,).");
    rates.def("__repr__", [](const fc::HelmertRates& r) {
        return Repr("HelmertRates")
            .field("translation_mm_per_year", vec3_list(r.translation_mm_per_year))
            .field("scale_ppb_per_year", plain(r.scale_ppb_per_year))
            .field("rotation_mas_per_year", vec3_list(r.rotation_mas_per_year))
            .str();
    });

    auto transform = add_class<PyHelmertTransform>(
        module, "HelmertTransform",
        "One published 14-parameter Helmert transformation of the terrestrial frame catalogue.");
    // Instances come from catalog_list and frame_catalog_entry, which copy core entries, so Python
    // code cannot construct a transform with values of its own.
    no_constructor(transform);
    transform.def_property_readonly(
        "from_frame", [](const PyHelmertTransform& t) { return frame_member(t.entry.from_frame); },
        "Source frame of the published forward transformation.");
    transform.def_property_readonly(
        "to_frame", [](const PyHelmertTransform& t) { return frame_member(t.entry.to_frame); },
        "Target frame of the published forward transformation.");
    transform.def_property_readonly(
        "reference_epoch_year", [](const PyHelmertTransform& t) { return t.entry.reference_epoch_year; },
        "Decimal year at which the parameters hold.");
    // The lambda's deduced return type is a value, so Python gets a copy that remains valid after
    // the transform object is gone.
    transform.def_property_readonly(
        "parameters", [](const PyHelmertTransform& t) { return t.entry.parameters; },
        "The parameters at the reference epoch, a new HelmertParameters.");
    transform.def_property_readonly(
        "rates", [](const PyHelmertTransform& t) { return t.entry.rates; }, "The yearly rates, a new HelmertRates.");
    transform.def_property_readonly(
        "provenance", [](const PyHelmertTransform& t) { return std::string(t.entry.provenance); },
        "The published source of the parameters.");
    transform.def(
        "parameters_at",
        [](const PyHelmertTransform& t, py::object epoch_year) {
            // The argument is converted first, then the core evaluates the epoch, and either step
            // may raise. With a translation of 1.0 mm at 2015.0 and a rate of 0.1 mm/yr, the epoch
            // 2020.0 gives 1.5 mm.
            return value_or_raise(t.entry.parameters_at(arg_f64(epoch_year, "epoch_year")));
        },
        "parameters_at(epoch_year)\n--\n\n"
        "The parameters at a decimal-year epoch (reference values plus elapsed years times the rates), "
        "as a new HelmertParameters.",
        py::arg("epoch_year"));
    // Identifies the entry by its direction and epoch; the fourteen numbers are left to the
    // `parameters` and `rates` properties.
    transform.def("__repr__", [](const PyHelmertTransform& t) {
        return Repr("HelmertTransform")
            .field("from_frame", fc::frame_name(t.entry.from_frame))
            .field("to_frame", fc::frame_name(t.entry.to_frame))
            .field("reference_epoch_year", plain(t.entry.reference_epoch_year))
            .str();
    });

    auto state = add_class<PyTerrestrialState>(
        module, "TerrestrialState", "A transformed station position and optional station velocity.");
    no_constructor(state);
    state.def_property_readonly(
        "position_m", [](const PyTerrestrialState& s) { return vec3_array(s.state.position_m); },
        "Cartesian position in metres, a new float64 array of shape (3,).");
    state.def_property_readonly(
        "velocity_m_per_year",
        [](const PyTerrestrialState& s) -> py::object {
            // The empty case must return before the dereference below. The explicit py::object
            // return type is needed because the two returns have different static types.
            if (!s.state.velocity_m_per_year) return py::none();
            return vec3_array(*s.state.velocity_m_per_year);
        },
        "Station velocity in metres per year, a new float64 array of shape (3,), or None when no velocity "
        "was transformed.");
    // Shows whether a velocity is present but not its components.
    state.def("__repr__", [](const PyTerrestrialState& s) {
        return Repr("TerrestrialState")
            .field("position_m", vec3_list(s.state.position_m))
            .field("has_velocity", plain(s.state.velocity_m_per_year.has_value()))
            .str();
    });

    add_function(module, "frame_catalog", &catalog_list,
                 "frame_catalog()\n--\n\n"
                 "The built-in terrestrial frame catalogue: a list of four HelmertTransform entries in "
                 "catalogue order.");
    // The second name is bound to the same function, so the two lists have equal content and order
    // but are separate objects.
    add_function(module, "terrestrial_frame_catalog", &catalog_list,
                 "terrestrial_frame_catalog()\n--\n\n"
                 "The built-in terrestrial frame catalogue (the same list as frame_catalog()).");
    add_function(module, "frame_catalog_entry", &frame_catalog_entry,
                 "frame_catalog_entry(from_frame, to_frame)\n--\n\n"
                 "The published forward HelmertTransform from from_frame to to_frame, or None when the "
                 "catalogue publishes no entry in that direction. Frames are TerrestrialFrame members or "
                 "their names in any letter case.",
                 py::arg("from_frame"), py::arg("to_frame"));
    add_function(module, "frame_catalog_propagate_position", &frame_catalog_propagate_position,
                 "frame_catalog_propagate_position(position_m, velocity_m_per_year, from_epoch_year, "
                 "to_epoch_year)\n--\n\n"
                 "Propagate a station position linearly with its velocity between decimal-year epochs; "
                 "returns a float64 array of shape (3,).",
                 py::arg("position_m"), py::arg("velocity_m_per_year"), py::arg("from_epoch_year"),
                 py::arg("to_epoch_year"));
    // The velocity can be passed by keyword only. Its None default reaches the is_none test in
    // frame_catalog_transform, so leaving it out and passing None mean the same.
    add_function(module, "frame_catalog_transform", &frame_catalog_transform,
                 "frame_catalog_transform(position_m, from_frame, to_frame, epoch_year, *, "
                 "velocity_m_per_year=None)\n--\n\n"
                 "Transform a Cartesian station position (m) and optional velocity (m/yr) between "
                 "terrestrial frames at a decimal-year epoch, chaining catalogue entries forwards or "
                 "exactly inverted. Returns TerrestrialState.",
                 py::arg("position_m"), py::arg("from_frame"), py::arg("to_frame"), py::arg("epoch_year"),
                 py::kw_only(), py::arg("velocity_m_per_year") = py::none());
    add_function(module, "frame_catalog_transform_from_epoch", &frame_catalog_transform_from_epoch,
                 "frame_catalog_transform_from_epoch(position_m, velocity_m_per_year, position_epoch_year, "
                 "from_frame, to_frame, transform_epoch_year)\n--\n\n"
                 "Propagate a station in its source frame from position_epoch_year to "
                 "transform_epoch_year, then transform it between frames at that epoch. Returns "
                 "TerrestrialState with velocity.",
                 py::arg("position_m"), py::arg("velocity_m_per_year"), py::arg("position_epoch_year"),
                 py::arg("from_frame"), py::arg("to_frame"), py::arg("transform_epoch_year"));
}

}  // namespace veldrian::bind
