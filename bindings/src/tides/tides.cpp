// The `tides` binding module: the solid-earth tide, the pole tide, ocean
// tide loading and the combined station displacement, singly and in
// batches.
#include <pybind11/pybind11.h>

#include <array>
#include <cmath>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "error_conversion.hpp"
#include "kit/fast_function.hpp"
#include "kit/gil.hpp"
#include "kit/args.hpp"
#include "kit/enum_class.hpp"
#include "kit/module.hpp"
#include "kit/numpy.hpp"
#include "kit/value_class.hpp"
#include "kit/object_lists.hpp"
#include "marshal.hpp"
#include "tides/blq.hpp"
#include "tides/ocean_loading_blq.hpp"
#include "registry.hpp"
#include "tides/constants.hpp"
#include "tides/error.hpp"
#include "tides/ocean.hpp"
#include "tides/pole.hpp"
#include "tides/tides.hpp"
#include "validity_mode.hpp"

namespace veldrian::bind {
namespace {

namespace td = veldrian_core::tides;
namespace oc = veldrian_core::tides::ocean;
using td::Vec3;
using veldrian_core::astro::time::eop::ValidityMode;

// ---- enumerations -----------------------------------------------------------

constexpr EnumMember kConstantsMembers[] = {{"CONVENTIONS", 0}, {"IERS_ROUTINE", 1}};
constexpr EnumMember kInputKindMembers[] = {
    {"MISSING", 0},      {"NON_FINITE", 1}, {"NOT_POSITIVE", 2},       {"NEGATIVE", 3},          {"OUT_OF_RANGE", 4},
    {"FLOAT_PARSE", 5}, {"INT_PARSE", 6},  {"INVALID_CIVIL_DATE", 7}, {"INVALID_CIVIL_TIME", 8},
};
// The values double as indexes into the core's constituent table (see constituent_label) and as
// the BLQ column numbers, so order and numbers must stay in step with both. Mf, for example, is
// value 8 and so the ninth column.
constexpr EnumMember kConstituentMembers[] = {
    {"M2", 0}, {"S2", 1}, {"N2", 2}, {"K2", 3}, {"K1", 4}, {"O1", 5}, {"P1", 6}, {"Q1", 7}, {"Mf", 8}, {"Mm", 9}, {"Ssa", 10},
};

// Backs the `label` property. The value is used as an index with no range check here, so it must
// be one of the numbers in kConstituentMembers, 0 to 10.
std::string_view constituent_label(std::int64_t value) {
    return oc::label(oc::kOceanConstituents[static_cast<std::size_t>(value)]);
}

// CPython reads a getset table until it meets an entry with a null name, so the all-null last row
// has to stay last. The null setter makes `label` read-only.
PyGetSetDef kConstituentGetset[] = {
    {"label", &enum_label_getter<&constituent_label>, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// The static cell is shared by all callers, so registration, argument conversion and the default
// arguments go through the same cell for this class.
py::object constants_type() {
    static EnumClassCell cell;
    return cell.get({.name = "StationTideConstants", .doc = nullptr, .members = kConstantsMembers});
}
py::object input_kind_type() {
    static EnumClassCell cell;
    return cell.get({.name = "TideInputErrorKind", .doc = nullptr, .members = kInputKindMembers});
}
py::object constituent_type() {
    static EnumClassCell cell;
    return cell.get({.name = "OceanTideConstituent", .doc = nullptr, .members = kConstituentMembers,
                     .getset = kConstituentGetset});
}

// The cast relies on the numbers in kConstantsMembers matching the core enum's own values; a
// member added to one has to be added to the other with the same number. The argument name is
// fixed as "constants", which is why the options constructor, whose argument is called something
// else, does this conversion itself.
td::StationTideConstants constants_from_py(py::handle obj) {
    return static_cast<td::StationTideConstants>(arg_convert("constants", [&] { return enum_value_from_py(constants_type(), obj); }));
}

// ---- values -------------------------------------------------------------------

struct BatchRow {
    // Exactly one of the two members is set in the rows that `batch` builds: the displacement when
    // the core succeeded for that epoch, otherwise the error.
    std::optional<td::StationDisplacement> value;
    std::optional<td::TideError> error;
};

// Turns a core result into either a plain value or a thrown Python exception. The result comes in
// by value, so the success value can be moved out instead of copied.
template <typename T>
T or_raise(std::expected<T, td::TideError> r) {
    if (!r) throw tides::tide_err(r.error());
    return std::move(*r);
}

// Builds a fresh list on each call, so a caller who changes it does not alter the vector it was
// made from.
py::list list3(const Vec3& v) {
    py::list out;
    for (double x : v) out.append(x);
    return out;
}

// An absent vector becomes None, which keeps it distinct from a vector of three zeros. Both
// branches are wrapped in py::object because the conditional operator needs a common type for a
// list and None.
py::object optional_list3(const std::optional<Vec3>& v) { return v ? py::object(list3(*v)) : py::object(py::none()); }

// The standalone tide functions return their displacement through this as a numpy array, whereas
// the properties of the value classes use list3 and give plain lists.
py::object array3(const Vec3& v) {
    NewF64Array out = new_f64_array({3});
    for (int i = 0; i < 3; ++i) out.data[i] = v[i];
    return out.array;
}

// Both steps get the argument's name, so either can mention it when it refuses the input. The
// three numbers are returned by value, so the result does not depend on the view after the call.
Vec3 vector_arg(py::handle obj, const char* name) {
    return marshal::fixed_array<3>(name, f64_view1(obj, name), true);
}


// Serves both `from_utc` and the flat station_displacement_ecef_m. It converts each field to the
// width the core stores and makes no calendar check of its own. Fields are converted in order, so
// the first bad one is reported. Polar motion is not touched; callers that have it set it
// afterwards.
td::StationDisplacementEpoch epoch_from_fields(py::handle year, py::handle month, py::handle day, py::handle hour,
                                               py::handle minute, py::handle second) {
    td::StationDisplacementEpoch e;
    e.year = arg_i32(year, "year");
    e.month = arg_u8(month, "month");
    e.day = arg_u8(day, "day");
    e.hour = arg_u8(hour, "hour");
    e.minute = arg_u8(minute, "minute");
    e.second = arg_f64(second, "second");
    return e;
}

// Returned by reference and therefore static: options_arg hands this reference on to its callers,
// which use it after both functions have returned.
const td::StationDisplacementOptions& default_options() {
    static const td::StationDisplacementOptions options;
    return options;
}

ValidityMode validity_arg(py::handle obj) {
    return arg_convert("validity", [&] { return validity_mode_from_py(obj); });
}

// ---- functions ----------------------------------------------------------------

py::object solid_tide_impl(py::handle station, py::handle year, py::handle month, py::handle day, py::handle fhr,
                           py::handle sun, py::handle moon, td::StationTideConstants constants) {
    // The three vectors are converted before the date fields, so when both are bad the vector
    // error is the one raised, although the date comes earlier in the Python signature.
    const Vec3 x = vector_arg(station, "station_ecef_m");
    const Vec3 s = vector_arg(sun, "sun_ecef_m");
    const Vec3 m = vector_arg(moon, "moon_ecef_m");
    const std::int32_t y = arg_i32(year, "year");
    const std::int32_t mo = arg_i32(month, "month");
    const std::int32_t d = arg_i32(day, "day");
    const double h = arg_f64(fhr, "fhr");
    // The core takes its arguments in the Python order, with the Sun and Moon last. Those two are
    // the same type, so swapping them would compile without complaint.
    return array3(or_raise(td::solid_earth_tide_with_constants(x, y, mo, d, h, s, m, constants)));
}

py::object station_tide_displacement(py::object station_ecef_m, py::object year, py::object month, py::object day,
                                     py::object fhr, py::object sun_ecef_m, py::object moon_ecef_m,
                                     py::object constants) {
    // Converted ahead of the shared implementation, so a bad `constants` is reported before any
    // problem with the station or the date.
    const auto c = constants_from_py(constants);
    return solid_tide_impl(station_ecef_m, year, month, day, fhr, sun_ecef_m, moon_ecef_m, c);
}

py::object solid_earth_pole_tide(py::object station_ecef_m, py::object year, py::object month, py::object day,
                                 py::object fhr, py::object xp_arcsec, py::object yp_arcsec) {
    // Arguments are converted in signature order and the first bad one raises. The pole
    // coordinates are passed on in arcseconds, with no unit conversion on this side.
    const Vec3 x = vector_arg(station_ecef_m, "station_ecef_m");
    const std::int32_t y = arg_i32(year, "year");
    const std::int32_t mo = arg_i32(month, "month");
    const std::int32_t d = arg_i32(day, "day");
    const double h = arg_f64(fhr, "fhr");
    const double xp = arg_f64(xp_arcsec, "xp_arcsec");
    const double yp = arg_f64(yp_arcsec, "yp_arcsec");
    return array3(or_raise(td::pole::solid_earth_pole_tide(x, y, mo, d, h, xp, yp)));
}

// Reads a 3 by 11 table, row by row, and insists on the exact shape, since a missing column would
// shift constituents. If the first row of `amplitude_m` has 10 numbers, the error reads
// "amplitude_m[0] must have exactly 11 constituents, got 10".
std::array<std::array<double, oc::kOceanConstituentCount>, 3> loading_rows(py::handle obj, const char* name) {
    py::sequence outer = arg_sequence(obj, name);
    const std::size_t n = py::len(outer);
    // Checked before any row is read, so outer[row] below stays within the sequence and surplus
    // rows are refused instead of being ignored.
    if (n != 3) {
        throw py::value_error(std::string(name) + " must have exactly 3 rows (radial, west, south), got " +
                              std::to_string(n));
    }
    std::array<std::array<double, oc::kOceanConstituentCount>, 3> out{};
    for (std::size_t row = 0; row < 3; ++row) {
        // Filled in by arg_f64_list with the length of the row, which the check and the message
        // below use.
        std::size_t length = 0;
        std::vector<double> values = arg_f64_list(outer[row], name, oc::kOceanConstituentCount, &length);
        if (length != oc::kOceanConstituentCount) {
            throw py::value_error(std::string(name) + "[" + std::to_string(row) + "] must have exactly " +
                                  std::to_string(oc::kOceanConstituentCount) + " constituents, got " +
                                  std::to_string(length));
        }
        // Runs only once the length check has passed; a shorter row would otherwise be read past
        // its end.
        for (std::size_t k = 0; k < oc::kOceanConstituentCount; ++k) out[row][k] = values[k];
    }
    return out;
}

py::object ocean_tide_loading(py::object station_ecef_m, py::object year, py::object month, py::object day,
                              py::object fhr, py::object amplitude_m, py::object phase_deg) {
    const Vec3 x = vector_arg(station_ecef_m, "station_ecef_m");
    const std::int32_t y = arg_i32(year, "year");
    const std::int32_t mo = arg_i32(month, "month");
    const std::int32_t d = arg_i32(day, "day");
    const double h = arg_f64(fhr, "fhr");
    // Both tables go through the same shape check, amplitudes first, so amplitude_m[r][k] and
    // phase_deg[r][k] describe the same component and constituent. Rows are taken as radial, west
    // and south, and nothing is reordered or changed in sign here.
    oc::OceanLoadingBlq c;
    c.amplitude_m = loading_rows(amplitude_m, "amplitude_m");
    c.phase_deg = loading_rows(phase_deg, "phase_deg");
    return array3(or_raise(oc::ocean_tide_loading(x, y, mo, d, h, c)));
}

// Gives the members in the column order that ocean_tide_loading expects, so a caller can use the
// list to label or arrange columns. Each index up to the core's count needs a matching entry in
// kConstituentMembers.
py::list ocean_loading_constituents() {
    py::list out;
    for (std::int64_t k = 0; k < static_cast<std::int64_t>(oc::kOceanConstituentCount); ++k) {
        out.append(enum_member(constituent_type(), k));
    }
    return out;
}

// None selects the shared defaults; anything else must be a StationDisplacementOptions instance.
// The result is a reference, either to the static defaults or to the value held by the Python
// object, so the caller must keep that object alive while using it.
const td::StationDisplacementOptions& options_arg(py::handle obj) {
    if (obj.is_none()) return default_options();
    // The explicit return type matters: without it the lambda would return a copy, and a reference
    // to that copy would not outlive this function.
    return arg_convert("options", [&]() -> const td::StationDisplacementOptions& {
        return value_from_py<td::StationDisplacementOptions>(obj, "StationDisplacementOptions");
    });
}

// The flat form of the calculation: it packs loose arguments into the same position, epoch and
// options types that at_epoch receives ready made, and then calls the same core function.
// Arguments are converted one after another, so the first bad one decides the error.
td::StationDisplacement station_displacement_ecef_m(py::object station_ecef_m, py::object year, py::object month,
                                                    py::object day, py::object hour, py::object minute,
                                                    py::object second, py::object solid_earth_tide,
                                                    py::object pole_tide, py::object ocean_loading,
                                                    py::object constants, py::object validity,
                                                    py::object polar_motion_arcsec) {
    td::StationDisplacementPosition position{vector_arg(station_ecef_m, "station_ecef_m")};
    td::StationDisplacementEpoch epoch = epoch_from_fields(year, month, day, hour, minute, second);
    td::StationDisplacementOptions options;
    options.solid_earth_tide = arg_bool(solid_earth_tide, "solid_earth_tide");
    options.pole_tide = arg_bool(pole_tide, "pole_tide");
    if (!ocean_loading.is_none()) {
        // This lambda has no reference return type, so it yields a copy. The options then own
        // their coefficients and do not depend on the Python object.
        options.ocean_loading = arg_convert("ocean_loading", [&] { return ocean_loading_blq_from_py(ocean_loading); });
    }
    options.solid_earth_tide_constants = constants_from_py(constants);
    const ValidityMode mode = validity_arg(validity);
    if (!polar_motion_arcsec.is_none()) {
        // The shape test and both number conversions run inside arg_convert, so a failure in any
        // of them is tied to this argument's name.
        const auto pair = arg_convert("polar_motion_arcsec", [&] {
            // Only a tuple of two is accepted; a list such as [0.1, 0.2] is refused. The type test
            // has to come first because PyTuple_GET_SIZE does no checking and is valid only on a
            // tuple.
            if (!PyTuple_Check(polar_motion_arcsec.ptr()) || PyTuple_GET_SIZE(polar_motion_arcsec.ptr()) != 2) {
                throw type_conversion_error(polar_motion_arcsec, "Tuple[float, float]");
            }
            py::tuple t = py::reinterpret_borrow<py::tuple>(polar_motion_arcsec);
            return std::pair(to_f64(t[0]), to_f64(t[1]));
        });
        // Must be set before the call below, which reads the epoch. When the argument is None the
        // field keeps its initial state from epoch_from_fields.
        epoch.polar_motion = td::StationPolarMotion{pair.first, pair.second};
    }
    return or_raise(td::station_displacement_ecef_m_with_validity(position, epoch, options, mode));
}

// The object form of the calculation. The references taken here point into the Python objects,
// which the by-value parameters hold until the function returns, so no value is copied.
td::StationDisplacement at_epoch(py::object position, py::object epoch, py::object options, py::object validity) {
    const auto& p = arg_convert("position", [&]() -> const td::StationDisplacementPosition& {
        return value_from_py<td::StationDisplacementPosition>(position, "StationDisplacementPosition");
    });
    const auto& e = arg_convert("epoch", [&]() -> const td::StationDisplacementEpoch& {
        return value_from_py<td::StationDisplacementEpoch>(epoch, "StationDisplacementEpoch");
    });
    const auto& o = options_arg(options);
    const ValidityMode mode = validity_arg(validity);
    return or_raise(td::station_displacement_ecef_m_with_validity(p, e, o, mode));
}

// Two kinds of failure are kept apart. A bad argument, including a single wrong element in
// `epochs`, raises before any work is done and gives no rows. An error from the core for one epoch
// is stored in that epoch's row, and the rest are still computed.
py::list batch(py::object position, py::object epochs, py::object options, py::object validity) {
    const auto& p = arg_convert("position", [&]() -> const td::StationDisplacementPosition& {
        return value_from_py<td::StationDisplacementPosition>(position, "StationDisplacementPosition");
    });
    // The epochs are copied out of their Python objects here, because the loop below runs without
    // the interpreter lock and must not touch Python objects.
    std::vector<td::StationDisplacementEpoch> list = arg_list<td::StationDisplacementEpoch>(epochs, "epochs", [](py::handle h) {
        return value_from_py<td::StationDisplacementEpoch>(h, "StationDisplacementEpoch");
    });
    // This reference and the one to the position stay valid while the lock is released, because
    // the function's own parameters still hold the Python objects they point into.
    const auto& o = options_arg(options);
    const ValidityMode mode = validity_arg(validity);
    // A day of epochs at one second takes seconds: worked out without the
    // lock, and Ctrl-C stops them.
    std::vector<BatchRow> worked = interruptible_without_gil([&] {
        std::vector<BatchRow> out;
        // One row is added per epoch, success or failure, so row i of the result belongs to epoch
        // i and an empty input gives an empty list.
        out.reserve(list.size());
        for (const auto& e : list) {
            // Polled once per epoch, before its calculation, so a pending interrupt waits for at
            // most one epoch's work.
            veldrian_core::interrupt::poll();
            auto r = td::station_displacement_ecef_m_with_validity(p, e, o, mode);
            if (r) {
                out.push_back(BatchRow{std::move(*r), std::nullopt});
            } else {
                // The error is kept as a core value, not turned into a Python exception, since no
                // Python object may be created without the lock. The row's properties convert it
                // when they are read.
                out.push_back(BatchRow{std::nullopt, r.error()});
            }
        }
        return out;
    });
    // The Python objects are created here, after the lock has been taken back.
    return owned_objects(worked);
}

// ---- position -------------------------------------------------------------------

td::StationDisplacementPosition from_ecef_m(py::object ecef_m) {
    // Each component is then checked for being finite in the loop below, which lets the error name
    // the component and not just the argument.
    const Vec3 v = marshal::fixed_array_from_any("ecef_m", ecef_m, false);
    static constexpr const char* kFields[3] = {"x_m", "y_m", "z_m"};
    for (int i = 0; i < 3; ++i) {
        // The first bad component is reported under its own name: for [1.0, nan, inf] the loop
        // stops at index 1 and names "y_m".
        if (!std::isfinite(v[i])) throw tides::tide_err(td::TideError::invalid_input(kFields[i], td::TideInputErrorKind::NonFinite));
    }
    return td::StationDisplacementPosition{v};
}

// Builds the geodetic form from radians and metres. Refusals here are plain ValueErrors, unlike
// from_ecef_m, which raises the tide error.
td::StationDisplacementPosition from_geodetic(py::object lat_rad, py::object lon_rad, py::object height_m) {
    const double lat = arg_f64(lat_rad, "lat_rad");
    const double lon = arg_f64(lon_rad, "lon_rad");
    const double h = arg_f64(height_m, "height_m");
    auto refuse = [](const char* field, const char* reason) {
        return py::value_error(std::string("invalid frame value ") + field + ": " + reason);
    };
    // The finite checks come before the range checks so that an infinite or NaN angle gets the
    // message about being finite and not the one about the range.
    if (!std::isfinite(lat)) throw refuse("lat_rad", "must be finite");
    if (!std::isfinite(lon)) throw refuse("lon_rad", "must be finite");
    if (!std::isfinite(h)) throw refuse("height_m", "must be finite");
    // The limits are inclusive and are the doubles nearest to pi/2 and pi, so Python's math.pi / 2
    // is accepted. A latitude given in degrees by mistake, such as 45, is refused, but one below
    // about 1.57 degrees would pass as radians.
    if (!(std::fabs(lat) <= 1.5707963267948966)) throw refuse("lat_rad", "must be in [-pi/2, pi/2]");
    // Longitudes are not wrapped. 200 degrees east is about 3.49 rad and is refused; the caller
    // has to give it as -160 degrees, about -2.79 rad. The height has no range limit here, only
    // the finite check.
    if (!(std::fabs(lon) <= 3.141592653589793)) throw refuse("lon_rad", "must be in [-pi, pi]");
    return td::StationDisplacementPosition{td::StationGeodetic{lat, lon, h}};
}

// None means the core reported no degradation. `ut1_degraded` is derived from the same
// degradation() call, so the two properties agree.
py::object degradation_label(const td::StationDisplacement& d) {
    const auto reason = d.degradation();
    if (!reason) return py::none();
    return py::str(std::string(veldrian_core::astro::time::degrade_reason_label(*reason)));
}

// Registers the value classes that the functions below take and return. Their properties are
// read-only, and the ones that produce lists, tuples or other value objects build a new object on
// each read, so Python code cannot change a held value through them.
void add_classes(py::module_& module) {
    auto polar = add_class<td::StationPolarMotion>(module, "StationPolarMotion", nullptr);
    polar.def(py::init([](py::object xp, py::object yp) {
                  return td::StationPolarMotion{arg_f64(xp, "xp_arcsec"), arg_f64(yp, "yp_arcsec")};
              }),
              "__init__(self, xp_arcsec, yp_arcsec)\n--\n\n", py::arg("xp_arcsec"), py::arg("yp_arcsec"));
    polar.def_property_readonly("xp_arcsec", [](const td::StationPolarMotion& s) { return s.xp_arcsec; });
    polar.def_property_readonly("yp_arcsec", [](const td::StationPolarMotion& s) { return s.yp_arcsec; });

    auto position = add_class<td::StationDisplacementPosition>(module, "StationDisplacementPosition", nullptr);
    // Instances come from the two static factories only, which is what guarantees that their
    // checks on the coordinates have run.
    no_constructor(position);
    position.def_static("from_ecef_m", &from_ecef_m, "from_ecef_m(ecef_m)\n--\n\n", py::arg("ecef_m"));
    position.def_static("from_geodetic", &from_geodetic, "from_geodetic(lat_rad, lon_rad, height_m)\n--\n\n",
                        py::arg("lat_rad"), py::arg("lon_rad"), py::arg("height_m"));
    // Anything other than the ECEF alternative is reported as geodetic, so a further alternative
    // in the variant would need its own case here.
    position.def_property_readonly("kind", [](const td::StationDisplacementPosition& s) {
        return std::holds_alternative<Vec3>(s.value) ? "ecef" : "geodetic";
    });
    // Gives the coordinates only if the position was made from ECEF. A geodetic position is not
    // converted; it returns None here and its values through `geodetic`.
    position.def_property_readonly("ecef_m", [](const td::StationDisplacementPosition& s) -> py::object {
        if (const auto* v = std::get_if<Vec3>(&s.value)) return list3(*v);
        return py::none();
    });
    position.def_property_readonly("geodetic", [](const td::StationDisplacementPosition& s) -> py::object {
        if (const auto* g = std::get_if<td::StationGeodetic>(&s.value)) return py::make_tuple(g->lat_rad, g->lon_rad, g->height_m);
        return py::none();
    });

    auto epoch = add_class<td::StationDisplacementEpoch>(module, "StationDisplacementEpoch", nullptr);
    no_constructor(epoch);
    epoch.def_static("from_utc", &epoch_from_fields, "from_utc(year, month, day, hour, minute, second)\n--\n\n",
                     py::arg("year"), py::arg("month"), py::arg("day"), py::arg("hour"), py::arg("minute"),
                     py::arg("second"));
    // Works on a copy and returns it, so the original epoch keeps its own polar motion and can be
    // reused. This is how an epoch from `from_utc`, which sets none, gets one.
    epoch.def(
        "with_polar_motion_arcsec",
        [](const td::StationDisplacementEpoch& self, py::object xp, py::object yp) {
            td::StationDisplacementEpoch out = self;
            out.polar_motion = td::StationPolarMotion{arg_f64(xp, "xp_arcsec"), arg_f64(yp, "yp_arcsec")};
            return out;
        },
        "with_polar_motion_arcsec($self, xp_arcsec, yp_arcsec)\n--\n\n", py::arg("xp_arcsec"), py::arg("yp_arcsec"));
    epoch.def_property_readonly("year", [](const td::StationDisplacementEpoch& e) { return e.year; });
    epoch.def_property_readonly("month", [](const td::StationDisplacementEpoch& e) { return e.month; });
    epoch.def_property_readonly("day", [](const td::StationDisplacementEpoch& e) { return e.day; });
    epoch.def_property_readonly("hour", [](const td::StationDisplacementEpoch& e) { return e.hour; });
    epoch.def_property_readonly("minute", [](const td::StationDisplacementEpoch& e) { return e.minute; });
    epoch.def_property_readonly("second", [](const td::StationDisplacementEpoch& e) { return e.second; });
    epoch.def_property_readonly("polar_motion", [](const td::StationDisplacementEpoch& e) -> py::object {
        if (!e.polar_motion) return py::none();
        // Casting an lvalue makes pybind11 copy it, so the returned object stays valid after the
        // epoch is gone.
        return py::cast(*e.polar_motion);
    });

    auto options = add_class<td::StationDisplacementOptions>(module, "StationDisplacementOptions", nullptr);
    options.def(py::init([](py::object solid, py::object pole, py::object ocean, py::object constants) {
                    td::StationDisplacementOptions o;
                    o.solid_earth_tide = arg_bool(solid, "solid_earth_tide");
                    o.pole_tide = arg_bool(pole, "pole_tide");
                    if (!ocean.is_none()) {
                        o.ocean_loading = arg_convert("ocean_loading", [&] { return ocean_loading_blq_from_py(ocean); });
                    }
                    // Spelled out instead of calling constants_from_py, because that helper would
                    // name the argument "constants" in its error.
                    o.solid_earth_tide_constants = static_cast<td::StationTideConstants>(arg_convert(
                        "solid_earth_tide_constants", [&] { return enum_value_from_py(constants_type(), constants); }));
                    return o;
                }),
                "__init__(self, solid_earth_tide=True, pole_tide=False, ocean_loading=None, "
                "solid_earth_tide_constants=...)\n--\n\n",
                py::arg("solid_earth_tide") = py::bool_(true), py::arg("pole_tide") = py::bool_(false),
                py::arg("ocean_loading") = py::none(),
                py::arg("solid_earth_tide_constants") = enum_member(constants_type(), 0));
    options.def_property_readonly("solid_earth_tide", [](const td::StationDisplacementOptions& o) { return o.solid_earth_tide; });
    options.def_property_readonly("pole_tide", [](const td::StationDisplacementOptions& o) { return o.pole_tide; });
    options.def_property_readonly("ocean_loading", [](const td::StationDisplacementOptions& o) -> py::object {
        // None mirrors what the constructor accepts for leaving ocean loading out, so a value read
        // here can be passed back to it.
        if (!o.ocean_loading) return py::none();
        return ocean_loading_blq_to_py(*o.ocean_loading);
    });
    // The reverse of the cast in the constructor: the core value's number selects the Python
    // member, so this too depends on kConstantsMembers matching the core enum.
    options.def_property_readonly("solid_earth_tide_constants", [](const td::StationDisplacementOptions& o) {
        return enum_member(constants_type(), static_cast<std::int64_t>(o.solid_earth_tide_constants));
    });

    auto result = add_class<td::StationDisplacement>(module, "StationDisplacement", nullptr);
    no_constructor(result);
    result.def_property_readonly("ecef_m", [](const td::StationDisplacement& d) { return list3(d.ecef_m); });
    // This and the next two properties give the separate contributions. Each is None when the core
    // left that part unset, so callers must test for None before adding them up.
    result.def_property_readonly("solid_earth_tide_ecef_m",
                                 [](const td::StationDisplacement& d) { return optional_list3(d.solid_earth_tide_ecef_m); });
    result.def_property_readonly("pole_tide_ecef_m",
                                 [](const td::StationDisplacement& d) { return optional_list3(d.pole_tide_ecef_m); });
    result.def_property_readonly("ocean_loading_ecef_m",
                                 [](const td::StationDisplacement& d) { return optional_list3(d.ocean_loading_ecef_m); });
    result.def_property_readonly("degradation_reason", &degradation_label);
    result.def_property_readonly("ut1_degraded", [](const td::StationDisplacement& d) { return d.degradation().has_value(); });

    auto row = add_class<BatchRow>(module, "StationDisplacementBatchRow", nullptr);
    no_constructor(row);
    // Callers tell success from failure by which properties are None: a successful row has a
    // `value` and three None error properties, a failed row the reverse.
    row.def_property_readonly("value", [](const BatchRow& r) -> py::object {
        if (!r.value) return py::none();
        return py::cast(*r.value);
    });
    row.def_property_readonly("error_kind", [](const BatchRow& r) -> py::object {
        if (!r.error) return py::none();
        return py::str(std::string(tides::tide_error_kind(*r.error)));
    });
    row.def_property_readonly("error_message", [](const BatchRow& r) -> py::object {
        if (!r.error) return py::none();
        return utf8_str(r.error->display());
    });
    row.def_property_readonly("error_details", [](const BatchRow& r) -> py::object {
        if (!r.error) return py::none();
        return tides::detail_pairs_to_py(tides::tide_error_details(*r.error));
    });
}

// The solid tide is called per station and epoch with the Sun and Moon in
// hand; the fast calling convention keeps the dispatcher's cost off it.
constexpr const char* kSolidNames[] = {"station_ecef_m", "year", "month", "day", "fhr", "sun_ecef_m", "moon_ecef_m"};

// Entry point in CPython's vectorcall style: positional values come first in `args`, followed by
// the keyword values whose names are in `kwnames`. place_arguments sorts both into the seven
// slots, in the order of kSolidNames.
PyObject* solid_entry(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return fast_call([&]() -> PyObject* {
        PyObject* a[7];
        // Returning null tells the interpreter that an exception is set. The slots may be read
        // only after this call has succeeded, since the array starts uninitialised.
        if (!place_arguments("solid_earth_tide", kSolidNames, 7, args, nargs, kwnames, a)) return nullptr;
        // The implementation is shared with station_tide_displacement, with the constants fixed to
        // Conventions. release() gives up ownership without dropping the reference, because the
        // interpreter expects to own the returned object.
        return solid_tide_impl(a[0], a[1], a[2], a[3], a[4], a[5], a[6], td::StationTideConstants::Conventions)
            .release()
            .ptr();
    });
}

// CPython takes the first line, up to the "--" marker, as the signature shown by inspect and
// leaves it out of the visible docstring. The marker and the blank line after it must therefore be
// kept exactly, and the first line must follow the real parameters.
constexpr const char* kSolidDoc =
    "solid_earth_tide(station_ecef_m, year, month, day, fhr, sun_ecef_m, moon_ecef_m)\n--\n\n"
    "Solid-earth tide displacement of an ITRF station, numpy `(3,)` ECEF metres.\n\n"
    "`station_ecef_m` is the geocentric station position (m, ITRF); `year`, `month`,\n"
    "`day` and the UTC fractional hour `fhr` set the epoch; `sun_ecef_m` and\n"
    "`moon_ecef_m` are geocentric Sun and Moon positions in the same units as the\n"
    "station. The result is the displacement to project onto the line of sight.";

constexpr const char* kPoleDoc =
    "solid_earth_pole_tide(station_ecef_m, year, month, day, fhr, xp_arcsec, yp_arcsec)\n--\n\n"
    "Solid-earth pole tide displacement of an ITRF station, numpy `(3,)` ECEF metres.\n\n"
    "`xp_arcsec` / `yp_arcsec` are the IERS polar-motion coordinates in arcseconds at\n"
    "the epoch.";

constexpr const char* kOceanDoc =
    "ocean_tide_loading(station_ecef_m, year, month, day, fhr, amplitude_m, phase_deg)\n--\n\n"
    "Ocean tide loading displacement of an ITRF station, numpy `(3,)` ECEF metres.\n\n"
    "`amplitude_m` (metres) and `phase_deg` (Greenwich phase lags, degrees) hold three\n"
    "rows, radial/up, west and south, of 11 constituents in BLQ column order\n"
    "M2 S2 N2 K2 K1 O1 P1 Q1 Mf Mm Ssa.";

// The function takes four parameters while PyCFunction takes two, so the cast goes through a
// neutral function pointer type and the flags tell the interpreter which signature to use. The
// definition must have static lifetime because the function object keeps a pointer to it.
PyMethodDef kSolidDef = {"solid_earth_tide",
                         reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&solid_entry)),
                         METH_FASTCALL | METH_KEYWORDS, kSolidDoc};

}  // namespace

// Gives other binding code access to the class, which otherwise is reachable only inside this
// file's unnamed namespace.
py::object tides::station_tide_constants_type() { return constants_type(); }

// The enum classes and value classes are added before the functions that take them as arguments or
// defaults.
void register_tides(py::module_& module) {
    add_fast_function(module, &kSolidDef);
    add_object(module, "StationTideConstants", constants_type());
    add_object(module, "OceanTideConstituent", constituent_type());
    add_object(module, "TideInputErrorKind", input_kind_type());
    add_classes(module);

    // Created once and shared as the default by the two functions below that take `constants`.
    // Value 0 is CONVENTIONS, the same choice that the fast solid_earth_tide makes.
    const py::object conventions = enum_member(constants_type(), 0);
    const py::object strict = validity_mode_to_py(ValidityMode::Strict);
    add_function(module, "station_tide_displacement", &station_tide_displacement,
                 "station_tide_displacement(station_ecef_m, year, month, day, fhr, sun_ecef_m, moon_ecef_m, "
                 "constants=...)\n--\n\n",
                 py::arg("station_ecef_m"), py::arg("year"), py::arg("month"), py::arg("day"), py::arg("fhr"),
                 py::arg("sun_ecef_m"), py::arg("moon_ecef_m"), py::arg("constants") = conventions);
    add_function(module, "station_displacement_ecef_m", &station_displacement_ecef_m,
                 "station_displacement_ecef_m(station_ecef_m, year, month, day, hour, minute, second, "
                 "solid_earth_tide=True, pole_tide=False, ocean_loading=None, "
                 "constants=..., validity=..., "
                 "polar_motion_arcsec=None)\n--\n\n",
                 py::arg("station_ecef_m"), py::arg("year"), py::arg("month"), py::arg("day"), py::arg("hour"),
                 py::arg("minute"), py::arg("second"), py::arg("solid_earth_tide") = py::bool_(true),
                 py::arg("pole_tide") = py::bool_(false), py::arg("ocean_loading") = py::none(),
                 py::arg("constants") = conventions, py::arg("validity") = strict,
                 py::arg("polar_motion_arcsec") = py::none());
    // With options=None the defaults come from the core's options struct, while the flat function
    // above spells its defaults out in its own signature. Changing one does not change the other.
    add_function(module, "station_displacement_ecef_m_at_epoch", &at_epoch,
                 "station_displacement_ecef_m_at_epoch(position, epoch, options=None, "
                 "validity=...)\n--\n\n",
                 py::arg("position"), py::arg("epoch"), py::arg("options") = py::none(),
                 py::arg("validity") = strict);
    add_function(module, "station_displacement_ecef_m_batch", &batch,
                 "station_displacement_ecef_m_batch(position, epochs, options=None, "
                 "validity=...)\n--\n\n",
                 py::arg("position"), py::arg("epochs"), py::arg("options") = py::none(),
                 py::arg("validity") = strict);
    add_function(module, "solid_earth_pole_tide", &solid_earth_pole_tide, kPoleDoc, py::arg("station_ecef_m"),
                 py::arg("year"), py::arg("month"), py::arg("day"), py::arg("fhr"), py::arg("xp_arcsec"),
                 py::arg("yp_arcsec"));
    add_function(module, "ocean_tide_loading", &ocean_tide_loading, kOceanDoc, py::arg("station_ecef_m"),
                 py::arg("year"), py::arg("month"), py::arg("day"), py::arg("fhr"), py::arg("amplitude_m"),
                 py::arg("phase_deg"));
    add_function(module, "ocean_loading_constituents", &ocean_loading_constituents,
                 "ocean_loading_constituents()\n--\n\n");
    add_blq_bindings(module);
}

}  // namespace veldrian::bind
