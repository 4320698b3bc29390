// The `covariance` binding module: the confidence-ellipse class that the
// covariance utilities and the position error metrics both return.
#include <pybind11/pybind11.h>

#include <string>

#include "integrity/integrity.hpp"
#include "kit/module.hpp"
#include "kit/repr.hpp"
#include "kit/value_class.hpp"
#include "registry.hpp"

namespace veldrian::bind {

namespace {

using veldrian_core::integrity::ErrorEllipse;

// Prints four of the ellipse's values under their Python property names. The chi_square_scale
// value is not printed but follows from confidence by the formula in its docstring, and the two _m
// properties would only repeat axes already shown.
std::string ellipse_repr(const ErrorEllipse& e) {
    return Repr("ErrorEllipse")
        .field("confidence", plain(e.confidence))
        .field("semi_major", plain(e.semi_major))
        .field("semi_minor", plain(e.semi_minor))
        .field("orientation_rad", plain(e.orientation_rad))
        .str();
}

}  // namespace

void register_covariance(py::module_& module) {
    auto cls = add_class<ErrorEllipse>(module, "ErrorEllipse",
                                       "A 2-D confidence error ellipse from a 2x2 covariance block.");
    no_constructor(cls);
    cls.def_property_readonly(
        "confidence", [](const ErrorEllipse& e) { return e.confidence; },
        "Requested confidence probability in `(0, 1)`.");
    // The getter returns the stored field and computes nothing itself. By the documented formula a
    // confidence of 0.95 gives -2 ln(0.05), about 5.99.
    cls.def_property_readonly(
        "chi_square_scale", [](const ErrorEllipse& e) { return e.chi_square_scale; },
        "Two-degree-of-freedom chi-square scale `-2 ln(1 - confidence)`.");
    cls.def_property_readonly(
        "semi_major", [](const ErrorEllipse& e) { return e.semi_major; },
        "Semi-major axis length (same unit as the square root of the covariance).");
    // Reads the same semi_major field as the property above without converting it, so the number
    // is in metres only if the covariance was in square metres. A change to one getter has to be
    // made to both, or the two names disagree.
    cls.def_property_readonly(
        "semi_major_m", [](const ErrorEllipse& e) { return e.semi_major; },
        "Semi-major axis length in metres for position-error metrics.");
    cls.def_property_readonly(
        "semi_minor", [](const ErrorEllipse& e) { return e.semi_minor; }, "Semi-minor axis length.");
    // A second name for semi_minor, on the same terms as semi_major_m.
    cls.def_property_readonly(
        "semi_minor_m", [](const ErrorEllipse& e) { return e.semi_minor; },
        "Semi-minor axis length in metres for position-error metrics.");
    cls.def_property_readonly(
        "orientation_rad", [](const ErrorEllipse& e) { return e.orientation_rad; },
        "Semi-major-axis orientation, radians, from the first axis toward the\nsecond.");
    cls.def("__repr__", &ellipse_repr);
}

}  // namespace veldrian::bind
