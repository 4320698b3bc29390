// DOP of an explicit geometry (`gnss_dop`, `gnss_dop_with_convention` and
// the static methods of `Dop`) and the argument readers that the SP3 DOP
// functions share with them.
#include <cmath>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "astro/frames/transforms.hpp"
#include "error_conversion.hpp"
#include "astro/events/dop.hpp"
#include "astro/events/parts.hpp"
#include "kit/args.hpp"
#include "kit/module.hpp"
#include "kit/numpy.hpp"
#include "kit/required.hpp"
#include "kit/value_class.hpp"
#include "marshal.hpp"
#include "sp3/precise_samples.hpp"
#include "sp3/products/options.hpp"

namespace veldrian::bind::events {

namespace dop = veldrian_core::dop;
namespace tf = veldrian_core::astro::frames::transforms;
using veldrian_core::id::GnssSatelliteId;
using veldrian_core::id::GnssSystem;

// ------------------------------------------------------------------ readers

void check_same_len(const char* name_a, std::size_t len_a, const char* name_b, std::size_t len_b) {
    // Both names and both lengths go into the message: five rows with four weights gives "geometry
    // (5) and weights (4) must have the same length" when called from `weights_or_unit`.
    if (len_a == len_b) return;
    throw py::value_error(fmt::format("{} ({}) and {} ({}) must have the same length", name_a, len_a, name_b, len_b));
}

const PyWgs84Geodetic& geodetic_arg(py::handle obj, const char* name) {
    require_argument(obj, name);
    // The lambda passes an address through `arg_convert`, so the result is a reference and not a
    // new value. Callers hold the Python object as a parameter for as long as they use it.
    return *arg_convert(name, [&] { return &value_from_py<PyWgs84Geodetic>(obj, "Wgs84Geodetic"); });
}

// Accepts three forms, tried in this order: a geodetic object, a float64 array view, then a
// general Python sequence. Each path ends in ECEF metres.
std::array<double, 3> receiver_ecef_m_from_station(py::handle station) {
    constexpr double kRadToDeg = 57.29577951308232;
    if (py::isinstance<PyWgs84Geodetic>(station)) {
        const auto& g = station.cast<const PyWgs84Geodetic&>();
        // The stored angles are radians and the height is metres, while the transform works in
        // degrees and kilometres. A height of 250 m goes in as 0.25, and a returned coordinate of
        // 6378.137 comes out below as 6378137.0 m.
        const auto km = tf::geodetic_to_itrs(g.lat_rad * kRadToDeg, g.lon_rad * kRadToDeg, g.height_m / 1000.0);
        if (!km) throw py::value_error(km.error().display());
        return {(*km)[0] * 1000.0, (*km)[1] * 1000.0, (*km)[2] * 1000.0};
    }
    // An object that yields no array view is not an error yet; it falls through to the sequence
    // path.
    if (auto view = try_f64_view1(station)) return marshal::fixed_array<3>("station", *view, true);
    const char* kNeither = "station must be Wgs84Geodetic or an ECEF metre vector of length 3";
    // Text is never read as a sequence of numbers, nor are bytes.
    if (py::isinstance<py::str>(station) || py::isinstance<py::bytes>(station) ||
        py::isinstance<py::bytearray>(station) || !PySequence_Check(station.ptr())) {
        throw py::value_error(kNeither);
    }
    std::vector<double> values;
    // Python errors raised while indexing or converting an element are replaced by the one message
    // naming both accepted forms. The length and finiteness checks stay outside the block, so they
    // keep their own messages.
    try {
        py::sequence seq = py::reinterpret_borrow<py::sequence>(station);
        const std::size_t n = items_to_read(seq, 3, nullptr);
        for (std::size_t i = 0; i < n; ++i) values.push_back(to_f64(py::object(seq[i])));
    } catch (py::error_already_set&) {
        throw py::value_error(kNeither);
    } catch (py::type_error&) {
        throw py::value_error(kNeither);
    }
    // The length is tested before the values, so the fixed indexing in the return statement is in
    // bounds.
    if (values.size() != 3) throw py::value_error("station ECEF metre vector must have length 3");
    for (double v : values) {
        if (!std::isfinite(v)) throw py::value_error("station ECEF metre vector must contain only finite values");
    }
    return {values[0], values[1], values[2]};
}

std::vector<GnssSatelliteId> parse_satellites(const std::vector<std::string>& tokens) {
    // An empty list is refused and not read as "no filter"; a caller with no list skips this
    // function. Order and repeated tokens are carried into the result as given.
    if (tokens.empty()) throw py::value_error("satellites must not be empty");
    std::vector<GnssSatelliteId> out;
    out.reserve(tokens.size());
    for (const std::string& token : tokens) out.push_back(precise_samples::parse_sat(token));
    return out;
}

std::set<GnssSystem> parse_systems(const std::vector<std::string>& names) {
    if (names.empty()) throw py::value_error("systems must not be empty");
    // The set merges names that map to the same system, so repeating a name changes nothing. As
    // above, an empty list is an error.
    std::set<GnssSystem> out;
    for (const std::string& name : names) out.insert(products::system_from_name(name));
    return out;
}

// Single exit for the explicit-geometry functions: a value becomes a `Dop`, an error becomes a
// Python exception. Invalid input keeps the core's text, rank deficiency gets a fixed one, and
// both are ValueErrors; the remaining kinds become the solve error. Every case throws, so nothing
// falls through.
py::object dop_result_to_py(const std::expected<dop::Dop, dop::DopError>& result) {
    if (result) return dop_to_py(*result);
    switch (result.error().kind) {
        case dop::DopError::Kind::InvalidInput:
            throw py::value_error(result.error().display());
        case dop::DopError::Kind::RankDeficient:
            throw py::value_error("at least four geometry rows are required");
        default:
            throw to_solve_err(result.error().display());
    }
}

namespace {

std::vector<double> read_positive_weights(const F64View1& view) {
    if (view.size == 0) throw py::value_error("weights array is empty");
    std::vector<double> out(static_cast<std::size_t>(view.size));
    for (std::ptrdiff_t i = 0; i < view.size; ++i) {
        const double w = view[i];
        // Rejects NaN, infinities, zero and negative numbers. For weights of 1.0 and 0.0 the
        // message names `weights[1]`.
        if (!(std::isfinite(w) && w > 0.0)) throw py::value_error(fmt::format("weights[{}] must be finite and positive", i));
        out[static_cast<std::size_t>(i)] = w;
    }
    return out;
}

std::optional<F64View1> optional_weights(py::handle obj) {
    // Only the view is taken here. The values are checked later by `weights_or_unit`, after the
    // other arguments have been converted.
    return arg_optional(obj, [](py::handle h) { return f64_view1(h, "weights"); });
}

std::vector<double> weights_or_unit(const std::optional<F64View1>& view, std::size_t n) {
    // Without weights each row counts equally: for n = 4 the result is 1, 1, 1, 1. Given weights
    // are checked by value first and by length second, so a zero weight is reported even when the
    // count is wrong too.
    if (!view) return std::vector<double>(n, 1.0);
    std::vector<double> w = read_positive_weights(*view);
    check_same_len("geometry", n, "weights", w.size());
    return w;
}

std::vector<dop::LineOfSight> los_rows(const F64View2& view) {
    const auto rows = marshal::rows3_from_array("line_of_sight", view, true, true);
    std::vector<dop::LineOfSight> out;
    out.reserve(rows.size());
    // Row order is kept, because weight i is later paired with row i.
    for (const auto& r : rows) out.push_back({r});
    return out;
}

F64View2 los_arg(py::handle obj) {
    require_argument(obj, "line_of_sight");
    return f64_view2(obj, "line_of_sight");
}

py::object gnss_dop_fn(py::object line_of_sight, py::object weights, py::object receiver) {
    // All three arguments are converted before any row or weight is examined, so a receiver of the
    // wrong type is reported ahead of a bad number in an array. Keep this order when changing the
    // function, since it decides which error the caller sees.
    const F64View2 los_view = los_arg(line_of_sight);
    require_argument(weights, "weights");
    const F64View1 weights_view = f64_view1(weights, "weights");
    const PyWgs84Geodetic& rx = geodetic_arg(receiver, "receiver");
    const auto rows = los_rows(los_view);
    const auto w = read_positive_weights(weights_view);
    // Weights are mandatory here, so they are read directly and the mismatch message says
    // `line_of_sight` where the optional path says `geometry`.
    check_same_len("line_of_sight", rows.size(), "weights", w.size());
    return dop_result_to_py(dop::dop(rows, w, core_geodetic(rx)));
}

py::object gnss_dop_with_convention_fn(py::object line_of_sight, py::object receiver, py::object convention,
                                       py::object weights) {
    const F64View2 los_view = los_arg(line_of_sight);
    const PyWgs84Geodetic& rx = geodetic_arg(receiver, "receiver");
    require_argument(convention, "convention");
    // The cast relies on the number from `enu_convention_arg` matching the core enumerator's
    // value, so the two enums must be numbered alike.
    const auto axes = static_cast<dop::EnuConvention>(enu_convention_arg(convention));
    const auto weights_view = optional_weights(weights);
    const auto rows = los_rows(los_view);
    const auto w = weights_or_unit(weights_view, rows.size());
    return dop_result_to_py(dop::dop_with_convention(rows, w, core_geodetic(rx), axes));
}

}  // namespace

py::object dop_from_line_of_sight(py::object line_of_sight, py::object receiver, py::object weights) {
    // Same steps as `gnss_dop_with_convention_fn` without the axes: convert the arguments, read
    // the rows, then fit the weights to the row count.
    const F64View2 los_view = los_arg(line_of_sight);
    const PyWgs84Geodetic& rx = geodetic_arg(receiver, "receiver");
    const auto weights_view = optional_weights(weights);
    const auto rows = los_rows(los_view);
    const auto w = weights_or_unit(weights_view, rows.size());
    return dop_result_to_py(dop::dop(rows, w, core_geodetic(rx)));
}

py::object dop_from_az_el(py::object azimuth_deg, py::object elevation_deg, py::object receiver, py::object weights) {
    require_argument(azimuth_deg, "azimuth_deg");
    const F64View1 az = f64_view1(azimuth_deg, "azimuth_deg");
    require_argument(elevation_deg, "elevation_deg");
    const F64View1 el = f64_view1(elevation_deg, "elevation_deg");
    const PyWgs84Geodetic& rx = geodetic_arg(receiver, "receiver");
    const auto weights_view = optional_weights(weights);
    // The loop below indexes the raw `data` pointers one element at a time, which is valid only
    // for contiguous arrays. A strided slice such as `a[::2]` is therefore refused.
    if (!az.layout.c_contiguous || !el.layout.c_contiguous) {
        throw py::value_error("The given array is not contiguous");
    }
    // Testing the azimuths alone is enough: an empty elevation array beside a non-empty azimuth
    // array fails the length check that follows.
    if (az.size == 0) throw py::value_error("azimuth_deg array is empty");
    const auto n = static_cast<std::size_t>(az.size);
    check_same_len("azimuth_deg", n, "elevation_deg", static_cast<std::size_t>(el.size));
    // Converted once, because the same receiver must define both the local frame of the angles and
    // the frame of the DOP split.
    const dop::Wgs84Geodetic geodetic = core_geodetic(rx);
    std::vector<dop::LineOfSight> rows;
    rows.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double a = az.data[i];
        const double e = el.data[i];
        if (!std::isfinite(a)) throw py::value_error(fmt::format("azimuth_deg[{}] must be finite", i));
        // The finiteness test is needed beside the range test, since `fabs(NaN) > 90.0` is false.
        // Exactly -90 and 90 pass, and negative elevations are accepted because no mask applies
        // here. Azimuth has no range limit, so 450 passes this check.
        if (!std::isfinite(e) || std::fabs(e) > 90.0) {
            throw py::value_error(fmt::format("elevation_deg[{}] must be finite and in [-90, 90]", i));
        }
        const auto u = dop::line_of_sight_from_az_el_deg(geodetic, a, e);
        if (!u) throw to_solve_err(u.error().display());
        rows.push_back({*u});
    }
    // The weights are read after the loop, so a bad angle is reported before a bad weight.
    const auto w = weights_or_unit(weights_view, n);
    return dop_result_to_py(dop::dop(rows, w, geodetic));
}

// The first line and the `--` line follow CPython's form for a signature embedded in a docstring.
// A const at namespace scope has internal linkage unless an extern declaration is visible, and the
// class registration in another source file uses both strings, so that declaration must stay
// included here.
const char* const kFromLineOfSightDoc =
    "from_line_of_sight(line_of_sight, receiver, weights=None)\n--\n\n"
    "Compute DOP from ECEF receiver-to-satellite LOS rows.\n\n"
    "`line_of_sight` is a numpy `(n, 3)` array of ECEF unit vectors,\n"
    "`receiver` is WGS84 geodetic, and optional `weights` is a positive\n"
    "numpy `(n,)` array. At least four rows are required.";

const char* const kFromAzElDoc =
    "from_az_el(azimuth_deg, elevation_deg, receiver, weights=None)\n--\n\n"
    "Compute DOP from topocentric azimuth/elevation rows.\n\n"
    "`azimuth_deg` and `elevation_deg` are numpy `(n,)` arrays in degrees,\n"
    "using azimuth clockwise from geodetic north. `receiver` defines the local\n"
    "ENU frame. Optional `weights` is a positive numpy `(n,)` array.";

void add_dop_functions(py::module_& module) {
    // `weights` is required and second here, but optional and last in the function below, so
    // positional calls cannot be swapped between the two.
    add_function(module, "gnss_dop", &gnss_dop_fn,
                 "gnss_dop(line_of_sight, weights, receiver)\n--\n\n"
                 "GNSS dilution of precision from ECEF line-of-sight unit rows and weights.",
                 py::arg("line_of_sight") = required_argument(), py::arg("weights") = required_argument(),
                 py::arg("receiver") = required_argument());
    add_function(module, "gnss_dop_with_convention", &gnss_dop_with_convention_fn,
                 "gnss_dop_with_convention(line_of_sight, receiver, convention, weights=None)\n--\n\n"
                 "GNSS dilution of precision with an explicit ENU convention for the\n"
                 "horizontal/vertical split.\n\n"
                 "`line_of_sight` is a numpy `(n, 3)` array of ECEF unit vectors and `receiver`\n"
                 "is WGS84 geodetic; `convention` is `EnuConvention.GEODETIC_NORMAL` (the\n"
                 "default DOP path) or `EnuConvention.GEOCENTRIC_RADIAL` (or the string alias),\n"
                 "which changes only HDOP/VDOP. Optional `weights` is a positive numpy `(n,)`\n"
                 "array; at least four rows are required.",
                 py::arg("line_of_sight") = required_argument(), py::arg("receiver") = required_argument(),
                 py::arg("convention") = required_argument(), py::arg("weights") = py::none());
}

}  // namespace veldrian::bind::events
