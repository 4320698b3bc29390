// The block classes of the `opm` binding module. Each holds its core block
// by value, checks only Python types, vector shapes and the anomaly rule on
// construction (content is checked when a message is written), compares
// field by field and hashes through the equality hasher, so equal objects
// hash alike. The classes may be subclassed; a subclass instance is
// accepted wherever its base class is.
#include "astro/opm/values.hpp"

#include <array>
#include <span>
#include <string>
#include <utility>

#include "error/text_forms.hpp"
#include "error_conversion.hpp"
#include "kit/args.hpp"
#include "kit/module.hpp"
#include "kit/numpy.hpp"
#include "kit/repr.hpp"
#include "kit/value_class.hpp"
#include "marshal.hpp"
#include "astro/ndm_message.hpp"

namespace veldrian::bind::opm_values {

using veldrian_core::error::quoted_str;

// Used both for the hash of a lone `OpmMetadata` and, through `hash_opm`, as part of the hash of a
// whole message. A field added to the block and to its comparison can be added here once for both.
// The type name goes first to mark where the block begins.
void write_opm_metadata(EqualityHasher& h, const opm::OpmMetadata& m) {
    h.object("OpmMetadata");
    h.field("comments", m.comments);
    hash_text_field(h, "object_name", m.object_name);
    hash_text_field(h, "object_id", m.object_id);
    hash_text_field(h, "center_name", m.center_name);
    hash_text_field(h, "ref_frame", m.ref_frame);
    // The optional text is handed over as an optional, not replaced by a placeholder, so the
    // hasher itself can see that it is absent.
    h.field("ref_frame_epoch", m.ref_frame_epoch);
    hash_text_field(h, "time_system", m.time_system);
}

// The epoch is hashed as text, not as a point in time: two spellings of the same instant give
// different streams, in line with a block that keeps its epoch text as given.
void write_opm_state(EqualityHasher& h, const opm::OpmState& s) {
    h.object("OpmState");
    h.field("comments", s.comments);
    hash_text_field(h, "epoch", s.epoch);
    h.float_array("position_km", s.position_km);
    h.float_array("velocity_km_s", s.velocity_km_s);
}

void write_opm_keplerian(EqualityHasher& h, const opm::OpmKeplerian& k) {
    h.object("OpmKeplerian");
    h.field("comments", k.comments);
    h.float_field("semi_major_axis_km", k.semi_major_axis_km);
    h.float_field("eccentricity", k.eccentricity);
    h.float_field("inclination_deg", k.inclination_deg);
    h.float_field("ra_of_asc_node_deg", k.ra_of_asc_node_deg);
    h.float_field("arg_of_pericenter_deg", k.arg_of_pericenter_deg);
    // The kind of anomaly is hashed as well as its value, under a field name that also depends on
    // the kind. A true anomaly of 30 degrees and a mean anomaly of 30 degrees therefore give
    // different streams, as they must describe different positions on an eccentric orbit.
    const bool true_anomaly = k.anomaly.kind == opm::OpmAnomaly::Kind::True;
    hash_text_field(h, "anomaly variant", true_anomaly ? "True" : "Mean");
    h.float_field(true_anomaly ? "true_anomaly_deg" : "mean_anomaly_deg", k.anomaly.value_deg);
    h.float_field("gm_km3_s2", k.gm_km3_s2);
}

void write_opm_spacecraft(EqualityHasher& h, const opm::OpmSpacecraft& s) {
    h.object("OpmSpacecraft");
    h.field("comments", s.comments);
    // The optionals are passed whole and not reduced to a number first, so an unstated mass is not
    // turned into a mass of 0.0 before hashing.
    h.optional_float_field("mass_kg", s.mass_kg);
    h.optional_float_field("solar_rad_area_m2", s.solar_rad_area_m2);
    h.optional_float_field("solar_rad_coeff", s.solar_rad_coeff);
    h.optional_float_field("drag_area_m2", s.drag_area_m2);
    h.optional_float_field("drag_coeff", s.drag_coeff);
}

void write_opm_covariance(EqualityHasher& h, const opm::OpmCovariance& c) {
    h.object("OpmCovariance");
    h.field("comments", c.comments);
    h.field("cov_ref_frame", c.cov_ref_frame);
    // The triangle is hashed as stored, without being expanded to the full matrix; the mirrored
    // half would add no information.
    h.float_array("lower_triangle", c.lower_triangle);
}

// Called once per maneuver by `hash_opm`, which writes the number of maneuvers beforehand, and
// also for the hash of a single `OpmManeuver`.
void write_opm_maneuver(EqualityHasher& h, const opm::OpmManeuver& m) {
    h.object("OpmManeuver");
    h.field("comments", m.comments);
    hash_text_field(h, "epoch_ignition", m.epoch_ignition);
    h.float_field("duration_s", m.duration_s);
    h.float_field("delta_mass_kg", m.delta_mass_kg);
    hash_text_field(h, "ref_frame", m.ref_frame);
    h.float_array("dv_km_s", m.dv_km_s);
}

namespace {

// `__eq__`, `__ne__` and `__hash__` from one hash stream writer.
template <typename T, typename Write>
void equality_and_hash(py::class_<T>& cls, Write write) {
    // `write` is captured by value because the class keeps this function long after
    // `equality_and_hash` has returned. A new hasher is made per call, so no state is carried from
    // one object to the next.
    value_equality(cls, [write](const T& value) {
        EqualityHasher h;
        write(h, value);
        return h.python_hash();
    });
}

// Used for `__repr__` only; the property getters use `optional_float`, which gives Python a number
// and not text.
std::string optional_number(const std::optional<double>& value) {
    return debug_optional(value, [](double x) { return debug_float(x); });
}

// Tests for presence and not for zero, so a stated 0.0 is returned as a float and only a missing
// value becomes None.
py::object optional_float(const std::optional<double>& value) {
    if (!value) return py::none();
    return py::float_(*value);
}

// The counterpart of `optional_float` for constructor arguments. `name` is captured as a pointer,
// so it must remain valid during the call, as the literals passed here do.
std::optional<double> optional_f64(py::handle obj, const char* name) {
    return arg_optional(obj, [name](py::handle h) { return arg_f64(h, name); });
}

// `Member` is deduced as a pointer to the `comments` member of the block, so one template serves
// the six block classes while each supplies its own docstring.
template <typename T, typename Member>
void comments_property(py::class_<T>& cls, Member member, const char* doc) {
    cls.def_property_readonly(
        "comments", [member](const T& v) { return texts_to_py(v.*member); }, doc);
}

// ------------------------------------------------------------------ metadata

opm::OpmMetadata metadata_new(py::object object_name, py::object object_id, py::object center_name,
                              py::object ref_frame, py::object time_system, py::object ref_frame_epoch,
                              py::object comments) {
    // The fields are assigned by name, so the parameter order here need not match the order in
    // `write_opm_metadata`, where `ref_frame_epoch` comes before `time_system`. It does have to
    // match the `py::arg` list in `register_metadata`. Of the texts, only `ref_frame_epoch` may be
    // left out.
    opm::OpmMetadata m;
    m.object_name = arg_str(object_name, "object_name");
    m.object_id = arg_str(object_id, "object_id");
    m.center_name = arg_str(center_name, "center_name");
    m.ref_frame = arg_str(ref_frame, "ref_frame");
    m.time_system = arg_str(time_system, "time_system");
    m.ref_frame_epoch = optional_text_arg(ref_frame_epoch, "ref_frame_epoch");
    m.comments = arg_str_list(comments, "comments");
    return m;
}

void register_metadata(py::module_& module) {
    using T = opm::OpmMetadata;
    auto cls = add_class<T>(module, "OpmMetadata",
                            "OpmMetadata(object_name, object_id, center_name, ref_frame, time_system, *, "
                            "ref_frame_epoch=None, comments=...)\n--\n\nOPM metadata block.");
    // The seven arguments arrive as plain `py::object`, so swapping two `py::arg` entries would
    // still compile and would store, for example, the object's id as its name.
    cls.def(py::init(&metadata_new),
            "__init__(self, object_name, object_id, center_name, ref_frame, time_system, *, "
            "ref_frame_epoch=None, comments=...)\n--\n\n",
            py::arg("object_name"), py::arg("object_id"), py::arg("center_name"), py::arg("ref_frame"),
            py::arg("time_system"), py::kw_only(), py::arg("ref_frame_epoch") = py::none(),
            py::arg("comments") = py::tuple());
    comments_property(cls, &T::comments, "Metadata comments, written before `OBJECT_NAME`.");
    cls.def_property_readonly(
        "ref_frame_epoch", [](const T& m) { return optional_text_to_py(m.ref_frame_epoch); },
        "`REF_FRAME_EPOCH` text, written only when present.");
    // Only the mandatory texts fit this table, since its pointers are to plain strings; the
    // optional epoch and the comment list need their own getters above.
    const std::pair<const char*, std::string T::*> texts[] = {{"object_name", &T::object_name},
                                                              {"object_id", &T::object_id},
                                                              {"center_name", &T::center_name},
                                                              {"ref_frame", &T::ref_frame},
                                                              {"time_system", &T::time_system}};
    for (const auto& [name, member] : texts) {
        cls.def_property_readonly(name, [member](const T& m) { return utf8_str(m.*member); });
    }
    // Shows a selection of the fields, so two blocks that differ only in `object_id` or
    // `center_name` print the same text.
    cls.def("__repr__", [](const T& m) {
        return utf8_str("OpmMetadata(object_name=" + quoted_str(m.object_name) + ", ref_frame=" +
                        quoted_str(m.ref_frame) + ", time_system=" + quoted_str(m.time_system) + ")");
    });
    equality_and_hash(cls, &write_opm_metadata);
}

// ------------------------------------------------------------------ state

opm::OpmState state_new(py::object epoch, py::object position_km, py::object velocity_km_s, py::object comments) {
    opm::OpmState s;
    s.epoch = arg_str(epoch, "epoch");
    // The vectors are taken as views first and measured only after the comments have been
    // converted. Type problems thus come before shape problems: a position of two elements
    // together with invalid comments is reported as a comments error.
    const F64View1 position = f64_view1(position_km, "position_km");
    const F64View1 velocity = f64_view1(velocity_km_s, "velocity_km_s");
    s.comments = arg_str_list(comments, "comments");
    // The length is fixed at three by the template argument, and the values end up in the block's
    // own storage. The arguments hold the Python sources alive up to this point.
    s.position_km = marshal::fixed_array<3>("position_km", position, false);
    s.velocity_km_s = marshal::fixed_array<3>("velocity_km_s", velocity, false);
    return s;
}

void register_state(py::module_& module) {
    using T = opm::OpmState;
    auto cls = add_class<T>(module, "OpmState",
                            "OpmState(epoch, position_km, velocity_km_s, *, comments=...)\n--\n\n"
                            "OPM Cartesian state vector.");
    cls.def(py::init(&state_new), "__init__(self, epoch, position_km, velocity_km_s, *, comments=...)\n--\n\n",
            py::arg("epoch"), py::arg("position_km"), py::arg("velocity_km_s"), py::kw_only(),
            py::arg("comments") = py::tuple());
    cls.def_property_readonly(
        "epoch", [](const T& s) { return utf8_str(s.epoch); },
        "State epoch text exactly as carried by the message.");
    cls.def_property_readonly(
        "position_km", [](const T& s) { return marshal::np_array(s.position_km); },
        "Position vector as a numpy `(3,)` array, kilometres.");
    cls.def_property_readonly(
        "velocity_km_s", [](const T& s) { return marshal::np_array(s.velocity_km_s); },
        "Velocity vector as a numpy `(3,)` array, kilometres per second.");
    comments_property(cls, &T::comments, "State vector comments, written before `EPOCH`.");
    cls.def("__repr__", [](const T& s) { return utf8_str("OpmState(epoch=" + quoted_str(s.epoch) + ")"); });
    // The block's writer is passed as a function pointer, which is cheap to copy into the stored
    // hash function.
    equality_and_hash(cls, &write_opm_state);
}

// ------------------------------------------------------------------ Keplerian

opm::OpmKeplerian keplerian_new(py::object semi_major_axis_km, py::object eccentricity, py::object inclination_deg,
                                py::object ra_of_asc_node_deg, py::object arg_of_pericenter_deg,
                                py::object gm_km3_s2, py::object true_anomaly_deg, py::object mean_anomaly_deg,
                                py::object comments) {
    // The six plain numbers, both anomalies and the comments are converted before the anomaly rule
    // is applied, so a wrong type anywhere is reported ahead of a missing or doubled anomaly.
    opm::OpmKeplerian k;
    k.semi_major_axis_km = arg_f64(semi_major_axis_km, "semi_major_axis_km");
    k.eccentricity = arg_f64(eccentricity, "eccentricity");
    k.inclination_deg = arg_f64(inclination_deg, "inclination_deg");
    k.ra_of_asc_node_deg = arg_f64(ra_of_asc_node_deg, "ra_of_asc_node_deg");
    k.arg_of_pericenter_deg = arg_f64(arg_of_pericenter_deg, "arg_of_pericenter_deg");
    k.gm_km3_s2 = arg_f64(gm_km3_s2, "gm_km3_s2");
    const std::optional<double> true_anomaly = optional_f64(true_anomaly_deg, "true_anomaly_deg");
    const std::optional<double> mean_anomaly = optional_f64(mean_anomaly_deg, "mean_anomaly_deg");
    k.comments = arg_str_list(comments, "comments");
    // The tests ask whether an argument was given, not whether it is nonzero.
    // `true_anomaly_deg=0.0` alone is valid and means pericenter, while 0.0 together with any mean
    // anomaly is refused.
    if (true_anomaly && mean_anomaly) {
        throw py::value_error("set exactly one of true_anomaly_deg or mean_anomaly_deg, not both");
    }
    if (!true_anomaly && !mean_anomaly) {
        throw py::value_error("set exactly one of true_anomaly_deg or mean_anomaly_deg");
    }
    // After the two checks exactly one optional holds a value, so the branch taken reads the one
    // that is set. The angle is stored as given, together with its kind; it is neither wrapped to
    // a range nor converted to the other kind.
    k.anomaly = true_anomaly ? opm::OpmAnomaly{opm::OpmAnomaly::Kind::True, *true_anomaly}
                             : opm::OpmAnomaly{opm::OpmAnomaly::Kind::Mean, *mean_anomaly};
    return k;
}

void register_keplerian(py::module_& module) {
    using T = opm::OpmKeplerian;
    auto cls = add_class<T>(module, "OpmKeplerian",
                            "OpmKeplerian(semi_major_axis_km, eccentricity, inclination_deg, ra_of_asc_node_deg, "
                            "arg_of_pericenter_deg, gm_km3_s2, *, true_anomaly_deg=None, mean_anomaly_deg=None, "
                            "comments=...)\n--\n\n"
                            "Optional OPM Keplerian elements.\n\n"
                            "Exactly one of `true_anomaly_deg` / `mean_anomaly_deg` carries the orbit\n"
                            "position angle; the other reads back as `None`.");
    // The anomalies are keyword-only because both are angles in degrees; a bare seventh number
    // would not say which of the two was meant.
    cls.def(py::init(&keplerian_new),
            "__init__(self, semi_major_axis_km, eccentricity, inclination_deg, ra_of_asc_node_deg, "
            "arg_of_pericenter_deg, gm_km3_s2, *, true_anomaly_deg=None, mean_anomaly_deg=None, "
            "comments=...)\n--\n\n",
            py::arg("semi_major_axis_km"), py::arg("eccentricity"), py::arg("inclination_deg"),
            py::arg("ra_of_asc_node_deg"), py::arg("arg_of_pericenter_deg"), py::arg("gm_km3_s2"), py::kw_only(),
            py::arg("true_anomaly_deg") = py::none(), py::arg("mean_anomaly_deg") = py::none(),
            py::arg("comments") = py::tuple());
    const std::pair<const char*, double T::*> numbers[] = {
        {"semi_major_axis_km", &T::semi_major_axis_km},
        {"eccentricity", &T::eccentricity},
        {"inclination_deg", &T::inclination_deg},
        {"ra_of_asc_node_deg", &T::ra_of_asc_node_deg},
        {"arg_of_pericenter_deg", &T::arg_of_pericenter_deg}};
    for (const auto& [name, member] : numbers) {
        cls.def_property_readonly(name, [member](const T& k) { return py::float_(k.*member); });
    }
    // Builds one getter per kind, with `kind` captured by value so that it outlives this function.
    // For a block made with `true_anomaly_deg=30.0`, the getter for `True` returns 30.0 and the
    // one for `Mean` returns None.
    auto anomaly = [](opm::OpmAnomaly::Kind kind) {
        // The return type has to be spelled out, since the two branches return different pybind11
        // types and deduction would fail.
        return [kind](const T& k) -> py::object {
            if (k.anomaly.kind != kind) return py::none();
            return py::float_(k.anomaly.value_deg);
        };
    };
    cls.def_property_readonly("true_anomaly_deg", anomaly(opm::OpmAnomaly::Kind::True),
                              "True anomaly in degrees, or `None` when the message carries mean anomaly.");
    cls.def_property_readonly("mean_anomaly_deg", anomaly(opm::OpmAnomaly::Kind::Mean),
                              "Mean anomaly in degrees, or `None` when the message carries true anomaly.");
    cls.def_property_readonly("gm_km3_s2", [](const T& k) { return py::float_(k.gm_km3_s2); });
    comments_property(cls, &T::comments, "Keplerian block comments, written before `SEMI_MAJOR_AXIS`.");
    // The anomaly and the angles are not printed, so orbits that share size and eccentricity look
    // the same in this text.
    cls.def("__repr__", [](const T& k) {
        return utf8_str("OpmKeplerian(semi_major_axis_km=" + plain(k.semi_major_axis_km) +
                        ", eccentricity=" + plain(k.eccentricity) + ")");
    });
    equality_and_hash(cls, &write_opm_keplerian);
}

// ------------------------------------------------------------------ spacecraft

opm::OpmSpacecraft spacecraft_new(py::object mass_kg, py::object solar_rad_area_m2, py::object solar_rad_coeff,
                                  py::object drag_area_m2, py::object drag_coeff, py::object comments) {
    // No field depends on another, and a block with none of them set is still a block: `Opm` with
    // an empty `OpmSpacecraft()` hashes its presence flag as true, and with None as false. In
    // contrast to the OMM spacecraft class, no finiteness test is made on construction.
    opm::OpmSpacecraft s;
    s.mass_kg = optional_f64(mass_kg, "mass_kg");
    s.solar_rad_area_m2 = optional_f64(solar_rad_area_m2, "solar_rad_area_m2");
    s.solar_rad_coeff = optional_f64(solar_rad_coeff, "solar_rad_coeff");
    s.drag_area_m2 = optional_f64(drag_area_m2, "drag_area_m2");
    s.drag_coeff = optional_f64(drag_coeff, "drag_coeff");
    s.comments = arg_str_list(comments, "comments");
    return s;
}

void register_spacecraft(py::module_& module) {
    using T = opm::OpmSpacecraft;
    auto cls = add_class<T>(module, "OpmSpacecraft",
                            "OpmSpacecraft(*, mass_kg=None, solar_rad_area_m2=None, solar_rad_coeff=None, "
                            "drag_area_m2=None, drag_coeff=None, comments=...)\n--\n\n"
                            "Optional OPM spacecraft parameters. Every field is independently optional.");
    cls.def(py::init(&spacecraft_new),
            "__init__(self, *, mass_kg=None, solar_rad_area_m2=None, solar_rad_coeff=None, drag_area_m2=None, "
            "drag_coeff=None, comments=...)\n--\n\n",
            py::kw_only(), py::arg("mass_kg") = py::none(), py::arg("solar_rad_area_m2") = py::none(),
            py::arg("solar_rad_coeff") = py::none(), py::arg("drag_area_m2") = py::none(),
            py::arg("drag_coeff") = py::none(), py::arg("comments") = py::tuple());
    // The table holds pointers to optionals, so its getters go through `optional_float`, where the
    // Keplerian table can build the float directly.
    const std::pair<const char*, std::optional<double> T::*> numbers[] = {
        {"mass_kg", &T::mass_kg},
        {"solar_rad_area_m2", &T::solar_rad_area_m2},
        {"solar_rad_coeff", &T::solar_rad_coeff},
        {"drag_area_m2", &T::drag_area_m2},
        {"drag_coeff", &T::drag_coeff}};
    for (const auto& [name, member] : numbers) {
        cls.def_property_readonly(name, [member](const T& s) { return optional_float(s.*member); });
    }
    comments_property(cls, &T::comments, "Spacecraft block comments, written before the first parameter.");
    // The mass stands for the whole block here; the radiation and drag values are not shown.
    cls.def("__repr__",
            [](const T& s) { return utf8_str("OpmSpacecraft(mass_kg=" + optional_number(s.mass_kg) + ")"); });
    equality_and_hash(cls, &write_opm_spacecraft);
}

// ------------------------------------------------------------------ covariance

opm::OpmCovariance covariance_new(py::object lower_triangle, py::object cov_ref_frame, py::object comments) {
    opm::OpmCovariance c;
    // As in `state_new`, the view is taken first and its length is judged last, so a bad frame or
    // comment is reported before a wrong number of values.
    const F64View1 values = f64_view1(lower_triangle, "lower_triangle");
    c.cov_ref_frame = optional_text_arg(cov_ref_frame, "cov_ref_frame");
    c.comments = arg_str_list(comments, "comments");
    // A symmetric 6x6 matrix has 6*7/2 = 21 independent values, and exactly that many must be
    // given; a full list of 36 does not fit.
    c.lower_triangle = marshal::fixed_array<21>("lower_triangle", values, true);
    return c;
}

void register_covariance(py::module_& module) {
    using T = opm::OpmCovariance;
    auto cls = add_class<T>(module, "OpmCovariance",
                            "OpmCovariance(lower_triangle, *, cov_ref_frame=None, comments=...)\n--\n\n"
                            "Optional OPM 6x6 state covariance and its reference frame, the 21\n"
                            "lower-triangle values held exactly as read.");
    cls.def(py::init(&covariance_new), "__init__(self, lower_triangle, *, cov_ref_frame=None, comments=...)\n--\n\n",
            py::arg("lower_triangle"), py::kw_only(), py::arg("cov_ref_frame") = py::none(),
            py::arg("comments") = py::tuple());
    cls.def_property_readonly(
        "lower_triangle", [](const T& c) { return marshal::np_array(c.lower_triangle); },
        "The 21 lower-triangle values exactly as read, as a numpy `(21,)`\n"
        "array in keyword order `CX_X`, `CY_X`, `CY_Y` ... `CZ_DOT_Z_DOT`.");
    comments_property(cls, &T::comments, "Covariance block comments.");
    // A method and not a property, since the matrix is worked out from the triangle on each call.
    // In the stored row-by-row order, row i and column j (from zero, j not above i) sit at
    // i*(i+1)/2 + j: `CY_Y` is at 1 + 1 = 2, and `CZ_DOT_Z_DOT` at 15 + 5 = 20, the last place.
    cls.def(
        "to_covariance6", [](const T& c) { return lower_triangle_to_covariance6(c.lower_triangle); },
        kToCovariance6Doc);
    cls.def_property_readonly(
        "cov_ref_frame", [](const T& c) { return optional_text_to_py(c.cov_ref_frame); },
        "Covariance reference frame, or `None` when not stated.");
    // Only the frame is printed, with a missing frame shown by `debug_optional` and not as an
    // empty text.
    cls.def("__repr__", [](const T& c) {
        return utf8_str("OpmCovariance(cov_ref_frame=" +
                        debug_optional(c.cov_ref_frame, [](const std::string& t) { return quoted_str(t); }) + ")");
    });
    equality_and_hash(cls, &write_opm_covariance);
}

// ------------------------------------------------------------------ maneuver

opm::OpmManeuver maneuver_new(py::object epoch_ignition, py::object duration_s, py::object delta_mass_kg,
                              py::object ref_frame, py::object dv_km_s, py::object comments) {
    opm::OpmManeuver m;
    m.epoch_ignition = arg_str(epoch_ignition, "epoch_ignition");
    m.duration_s = arg_f64(duration_s, "duration_s");
    m.delta_mass_kg = arg_f64(delta_mass_kg, "delta_mass_kg");
    m.ref_frame = arg_str(ref_frame, "ref_frame");
    // The delta-v is viewed after the scalar fields and given its length check after the comments,
    // which keeps the order of errors the same as in the state and covariance blocks.
    const F64View1 dv = f64_view1(dv_km_s, "dv_km_s");
    m.comments = arg_str_list(comments, "comments");
    // Exactly three components are required, and they are taken in the frame named by this
    // maneuver's own `ref_frame`, which may differ from the one in the metadata.
    m.dv_km_s = marshal::fixed_array<3>("dv_km_s", dv, false);
    return m;
}

void register_maneuver(py::module_& module) {
    using T = opm::OpmManeuver;
    auto cls = add_class<T>(module, "OpmManeuver",
                            "OpmManeuver(epoch_ignition, duration_s, delta_mass_kg, ref_frame, dv_km_s, *, "
                            "comments=...)\n--\n\n"
                            "One OPM maneuver block. Every field is mandatory in CCSDS 502.0-B when a\n"
                            "maneuver is present.");
    // The order of these entries has to follow `maneuver_new`. `duration_s` and `delta_mass_kg`
    // are neighbours and both numbers, so a swap would give no error at compile time or at the
    // call.
    cls.def(py::init(&maneuver_new),
            "__init__(self, epoch_ignition, duration_s, delta_mass_kg, ref_frame, dv_km_s, *, comments=...)"
            "\n--\n\n",
            py::arg("epoch_ignition"), py::arg("duration_s"), py::arg("delta_mass_kg"), py::arg("ref_frame"),
            py::arg("dv_km_s"), py::kw_only(), py::arg("comments") = py::tuple());
    cls.def_property_readonly(
        "epoch_ignition", [](const T& m) { return utf8_str(m.epoch_ignition); },
        "Maneuver ignition epoch text exactly as carried by the message.");
    // Duration and mass change are plain doubles with no absent state, so these getters return a
    // float and never None.
    cls.def_property_readonly("duration_s", [](const T& m) { return py::float_(m.duration_s); });
    cls.def_property_readonly("delta_mass_kg", [](const T& m) { return py::float_(m.delta_mass_kg); });
    cls.def_property_readonly("ref_frame", [](const T& m) { return utf8_str(m.ref_frame); });
    cls.def_property_readonly(
        "dv_km_s", [](const T& m) { return marshal::np_array(m.dv_km_s); },
        "Maneuver delta-v as a numpy `(3,)` array, kilometres per second.");
    comments_property(cls, &T::comments, "Maneuver block comments, written before `MAN_EPOCH_IGNITION`.");
    // Names the ignition epoch and frame only; two burns at the same time with different delta-v
    // values print alike.
    cls.def("__repr__", [](const T& m) {
        return utf8_str("OpmManeuver(epoch_ignition=" + quoted_str(m.epoch_ignition) +
                        ", ref_frame=" + quoted_str(m.ref_frame) + ")");
    });
    equality_and_hash(cls, &write_opm_maneuver);
}

}  // namespace

// `register_opm` calls this before it adds `Opm`. The six types have to be registered before a
// message can take blocks as arguments or return them from its properties, so a new block class
// needs its call here.
void register_block_classes(py::module_& module) {
    register_metadata(module);
    register_state(module);
    register_keplerian(module);
    register_spacecraft(module);
    register_covariance(module);
    register_maneuver(module);
}

}  // namespace veldrian::bind::opm_values
