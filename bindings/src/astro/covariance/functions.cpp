// The functions of the `covariance` binding module: least-squares
// covariances of a Jacobian, the confidence ellipse of a 2x2 block, and the
// unit conversion, interpolation and frame rotation of 6x6 state
// covariances.
#include <pybind11/pybind11.h>

#include <cmath>
#include <string>

#include "astro/covariance/interpolate.hpp"
#include "astro/covariance/rtn.hpp"
#include "astro/covariance/shared.hpp"
#include "dop/dop.hpp"
#include "exceptions.hpp"
#include "kit/args.hpp"
#include "kit/module.hpp"
#include "kit/numpy.hpp"
#include "kit/required.hpp"
#include "marshal.hpp"
#include "validate/numbers.hpp"

namespace veldrian::bind {

namespace {

namespace cov = veldrian_core::astro::covariance;
namespace ls = veldrian_core::astro::math::least_squares;
namespace dop = veldrian_core::dop;

// Shared by the entry check and the overflow check of the trace, so both refusals read the same.
constexpr const char* kJacobianNotFinite = "jacobian must contain only finite values";

// Any strides, read row by row into a column-major matrix. The refusal names
// "jacobian", the one matrix argument of these functions.
ls::Matrix dmatrix_from_array(const F64View2& view) {
    // Just finiteness is tested in this function. A view with no rows or no columns passes with no
    // entry read, and the relation between m and n is not looked at.
    ls::Matrix m(static_cast<std::size_t>(view.rows), static_cast<std::size_t>(view.cols));
    for (std::ptrdiff_t i = 0; i < view.rows; ++i) {
        for (std::ptrdiff_t j = 0; j < view.cols; ++j) {
            const double v = view(i, j);
            // The first NaN or infinity stops the copy, before any decomposition or sum could
            // spread it through the result.
            if (!std::isfinite(v)) throw py::value_error(kJacobianNotFinite);
            m(static_cast<std::size_t>(i), static_cast<std::size_t>(j)) = v;
        }
    }
    return m;
}

// Copies a core matrix into a new numpy array. The target is filled row by row whatever the
// storage order of the source, since entries are read through m(i, j): with 3 columns, entry (1,
// 2) lands at 1 * 3 + 2 = 5.
py::object dmatrix_to_array(const ls::Matrix& m) {
    NewF64Array out = new_f64_array({static_cast<std::ptrdiff_t>(m.rows), static_cast<std::ptrdiff_t>(m.cols)});
    for (std::size_t i = 0; i < m.rows; ++i) {
        for (std::size_t j = 0; j < m.cols; ++j) out.data[i * m.cols + j] = m(i, j);
    }
    return out.array;
}

// Reads a required matrix argument. The presence check comes first so that the placeholder default
// is never handed to the array conversion.
F64View2 view2(py::handle obj, const char* name) {
    require_argument(obj, name);
    return f64_view2(obj, name);
}

// The scalar counterpart of view2, for parameters whose registered default is the placeholder. A
// parameter with a real default is read with arg_f64 directly.
double f64_arg(py::handle obj, const char* name) {
    require_argument(obj, name);
    return arg_f64(obj, name);
}

py::object normal_covariance_fn(py::handle jacobian, py::handle variance_scale) {
    const F64View2 j = view2(jacobian, "jacobian");
    // No presence check is needed, because an omitted variance_scale arrives as 1.0. It is read
    // before the Jacobian's entries are, so a value of the wrong type is reported ahead of a NaN
    // in the matrix.
    const double scale = arg_f64(variance_scale, "variance_scale");
    auto out = ls::normal_covariance(dmatrix_from_array(j), scale);
    // The result may be dereferenced only past this test. A singular Jacobian and the other
    // failures become different Python exceptions in to_covariance_err.
    if (!out) throw to_covariance_err(out.error());
    return dmatrix_to_array(*out);
}

double hessian_trace_fn(py::handle jacobian) {
    const F64View2 j = view2(jacobian, "jacobian");
    // For [[1, 2], [3, 4]] the sum is 1 + 9 + 4 + 16 = 30. A single entry of 1e200 is finite, yet
    // its square, 1e400, exceeds the largest double of about 1.8e308, which is why the result
    // needs its own test.
    const double trace = ls::hessian_trace(dmatrix_from_array(j));
    // Squares of finite entries near the largest double overflow; the sum is
    // then refused as a non-finite entry is.
    if (veldrian_core::validate::overflowed(trace)) throw py::value_error(kJacobianNotFinite);
    return trace;
}

// Covariance of a least-squares fit from its Jacobian and final cost. With m = 10 rows, n = 4
// columns and a cost of 3, the scale is 2 * 3 / (10 - 4) = 1, so the inverse comes back unscaled.
py::object covariance_from_jacobian_fn(py::handle jacobian, py::handle cost) {
    const F64View2 j = view2(jacobian, "jacobian");
    const double c = f64_arg(cost, "cost");
    // A non-finite cost would make the scale, and with it the whole covariance, meaningless. The
    // test precedes the copy of the Jacobian, so a bad cost is reported ahead of a non-finite
    // entry.
    if (!std::isfinite(c)) throw py::value_error("cost must be finite");
    auto out = ls::covariance_from_jacobian(dmatrix_from_array(j), c);
    if (!out) throw to_covariance_err(out.error());
    return dmatrix_to_array(*out);
}

// Ellipse of a 2x2 block. Both arguments are converted before the shape is judged, and the range
// of the confidence is not tested here.
py::object error_ellipse_fn(py::handle covariance, py::handle confidence) {
    const F64View2 view = view2(covariance, "covariance");
    const double conf = f64_arg(confidence, "confidence");
    // Must stay ahead of the next line, which reads four fixed entries; on a smaller array view(1,
    // 1) would lie outside the data.
    if (view.rows != 2 || view.cols != 2) throw py::value_error("covariance must have shape (2, 2)");
    // Both off-diagonal entries are passed on as given, so an asymmetric block is not averaged at
    // this point.
    const veldrian_core::integrity::Mat2 m{{{view(0, 0), view(0, 1)}, {view(1, 0), view(1, 1)}}};
    auto out = dop::error_ellipse_2x2(m, conf);
    if (!out) {
        const dop::DopError& e = out.error();
        // Bad input becomes a ValueError that names the field and the reason, while a failure of
        // the computation itself goes through to_solve_err below.
        if (e.kind == dop::DopError::Kind::InvalidInput) {
            throw PendingError(&value_error_class,
                               "invalid " + std::string(e.field) + ": " + std::string(e.reason));
        }
        throw to_solve_err(e.display());
    }
    // The cast needs ErrorEllipse to be registered with pybind11, which register_covariance does
    // before it adds these functions.
    return py::cast(*out);
}

// Views and validates in one step, for functions whose sole argument is a matrix. Functions with
// further arguments view first and validate later, so that those arguments are read in between.
cov::Covariance6 covariance6_arg(py::handle obj, const char* name) {
    const F64View2 view = view2(obj, name);
    return marshal::covariance6_from_array(view, name);
}

// Common tail of the conversions and the interpolation: a result that the core refuses raises
// here, and otherwise its matrix is copied into a new array.
py::object checked6(const std::expected<cov::Covariance6, cov::Covariance6Error>& out) {
    if (!out) throw to_covariance6_variant_err(out.error());
    return matrix6_to_array(out->matrix());
}

// Position and velocity entries alike carry the length unit twice, so one factor of 1000^2 fits
// the whole matrix: a variance of 1 km^2 becomes 1e6 m^2.
py::object km_to_m_fn(py::handle covariance) {
    return checked6(cov::covariance6_km_to_m(covariance6_arg(covariance, "covariance")));
}

// The inverse scaling: 1e6 m^2 becomes 1 km^2.
py::object m_to_km_fn(py::handle covariance) {
    return checked6(cov::covariance6_m_to_km(covariance6_arg(covariance, "covariance")));
}

// The arrays a and b are viewed and u is read before either matrix is validated, so a u of the
// wrong type is reported ahead of a bad matrix. The value of u goes on to the core without a range
// test here.
py::object interpolate_fn(py::handle a, py::handle b, py::handle u) {
    const F64View2 va = view2(a, "a");
    const F64View2 vb = view2(b, "b");
    const double fraction = f64_arg(u, "u");
    const cov::Covariance6 ca = marshal::covariance6_from_array(va, "a");
    const cov::Covariance6 cb = marshal::covariance6_from_array(vb, "b");
    return checked6(cov::interpolate_covariance_psd(ca, cb, fraction));
}

// One body serves both directions. The core function is a template argument, so each direction is
// a separate plain function whose address can be registered.
template <auto Rotate>
py::object rotate_fn(py::handle covariance, py::handle state) {
    const F64View2 view = view2(covariance, "covariance");
    // A reference, used within this call while the caller's argument keeps the object alive.
    // Reading it here also puts a wrong state type ahead of a matrix that fails validation.
    const auto& s = cartesian_state_arg(state, "state");
    auto out = Rotate(marshal::covariance6_from_array(view, "covariance"), s);
    // The RTN axes come from position and velocity, so a zero position, or a velocity parallel to
    // the position, leaves them undefined and the rotation has no result.
    if (!out) throw to_rtn_err(out.error());
    return matrix6_to_array(out->matrix());
}

}  // namespace

// Required parameters are registered with required_argument() as their default, and the function
// bodies do the presence check. A new function with such a parameter must go through view2,
// f64_arg or require_argument before using it.
void add_covariance_functions(py::module_& module) {
    add_function(module, "normal_covariance", &normal_covariance_fn,
                 "normal_covariance(jacobian, variance_scale=1.0)\n--\n\n"
                 "Parameter covariance `variance_scale * (J^T J)^-1` of an `(m, n)` Jacobian with\n"
                 "`m >= n`, formed from the thin singular value decomposition of `J`. A finite `J`\n"
                 "whose singular values lie too far apart for the doubles (an entry near the largest\n"
                 "or smallest double beside ordinary ones) is rank-deficient: SolveError.",
                 py::arg("jacobian") = required_argument(), py::arg("variance_scale") = 1.0);
    add_function(module, "hessian_trace", &hessian_trace_fn,
                 "hessian_trace(jacobian)\n--\n\n"
                 "Trace of `J^T J`, the sum of the squared column norms; no inverse is formed. A\n"
                 "trace that overflows is refused as a non-finite entry is.",
                 py::arg("jacobian") = required_argument());
    add_function(module, "covariance_from_jacobian", &covariance_from_jacobian_fn,
                 "covariance_from_jacobian(jacobian, cost)\n--\n\n"
                 "`(J^T J)^-1` scaled by the post-fit reduced chi-square `2 * cost / (m - n)`;\n"
                 "needs `m > n`. A finite `J` whose singular values lie too far apart for the doubles\n"
                 "(an entry near the largest or smallest double beside ordinary ones) is\n"
                 "rank-deficient: SolveError.",
                 py::arg("jacobian") = required_argument(), py::arg("cost") = required_argument());
    add_function(module, "error_ellipse_2x2", &error_ellipse_fn,
                 "error_ellipse_2x2(covariance, confidence)\n--\n\n"
                 "Confidence ellipse of a `(2, 2)` covariance block: the semi-axes are the\n"
                 "eigenvalues of the symmetrised block scaled by the two-degree-of-freedom\n"
                 "chi-square quantile `-2 ln(1 - confidence)`.",
                 py::arg("covariance") = required_argument(), py::arg("confidence") = required_argument());
    add_function(module, "covariance6_km_to_m", &km_to_m_fn,
                 "covariance6_km_to_m(covariance)\n--\n\n"
                 "Convert a km-based 6x6 state covariance to m-based units.",
                 py::arg("covariance") = required_argument());
    add_function(module, "covariance6_m_to_km", &m_to_km_fn,
                 "covariance6_m_to_km(covariance)\n--\n\n"
                 "Convert an m-based 6x6 state covariance to km-based units.",
                 py::arg("covariance") = required_argument());
    add_function(module, "interpolate_covariance6", &interpolate_fn,
                 "interpolate_covariance6(a, b, u)\n--\n\n"
                 "PSD-safe interpolation between two 6x6 state covariances.",
                 py::arg("a") = required_argument(), py::arg("b") = required_argument(),
                 py::arg("u") = required_argument());
    add_function(module, "eci_to_rtn_covariance6", &rotate_fn<&cov::eci_to_rtn_covariance6>,
                 "eci_to_rtn_covariance6(covariance, state)\n--\n\n"
                 "Transform an inertial 6x6 covariance to RTN at a Cartesian state.",
                 py::arg("covariance") = required_argument(), py::arg("state") = required_argument());
    add_function(module, "rtn_to_eci_covariance6", &rotate_fn<&cov::rtn_to_eci_covariance6>,
                 "rtn_to_eci_covariance6(covariance, state)\n--\n\n"
                 "Transform an RTN 6x6 covariance to inertial axes at a Cartesian state.",
                 py::arg("covariance") = required_argument(), py::arg("state") = required_argument());
}

}  // namespace veldrian::bind
