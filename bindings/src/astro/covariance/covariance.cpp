// The `covariance` binding module: the confidence-ellipse class that the
// covariance utilities and the position error metrics both return, the frame
// enumeration and the frame-labelled 6x6 covariance; the functions are in
// astro/covariance/functions.cpp.
#include <pybind11/pybind11.h>

#include <string>

#include "astro/covariance/shared.hpp"
#include "integrity/integrity.hpp"
#include "kit/args.hpp"
#include "kit/numpy.hpp"
#include "kit/required.hpp"
#include "marshal.hpp"
#include "kit/module.hpp"
#include "kit/repr.hpp"
#include "kit/enum_class.hpp"
#include "kit/value_class.hpp"
#include "registry.hpp"

namespace veldrian::bind {

namespace {

using veldrian_core::integrity::ErrorEllipse;

// chi_square_scale is left out because it follows from the confidence: 0.95 gives -2 ln(0.05),
// about 5.99.
std::string ellipse_repr(const ErrorEllipse& e) {
    return Repr("ErrorEllipse")
        .field("confidence", plain(e.confidence))
        .field("semi_major", plain(e.semi_major))
        .field("semi_minor", plain(e.semi_minor))
        .field("orientation_rad", plain(e.orientation_rad))
        .str();
}

namespace cov = veldrian_core::astro::covariance;

// Builds the Python object in the order presence, array view, frame, matrix, so a call with both a
// bad frame and a bad matrix reports the frame.
cov::LabeledCovariance6 labeled_new(py::handle covariance, py::handle frame) {
    // The parameter carries a default in the registration below, so pybind11 lets a call without
    // it through; this check must run before the object is viewed as an array.
    require_argument(covariance, "covariance");
    const F64View2 view = f64_view2(covariance, "covariance");
    // The frame is read before the matrix is judged.
    const cov::CovarianceFrame f = extract_covariance_frame(frame, "frame");
    // The frame is attached as a label. Nothing here rotates the matrix, so the caller has to
    // supply it in the frame it names.
    return cov::LabeledCovariance6{marshal::covariance6_from_array(view, "covariance"), f};
}

void add_labeled_class(py::module_& module) {
    auto cls = add_class<cov::LabeledCovariance6>(module, "LabeledCovariance6",
                                                  "LabeledCovariance6(covariance, frame=...)\n--\n\n"
                                                  "Validated 6x6 covariance with its reference frame.");
    // With no frame given the label is member 0, INERTIAL.
    cls.def(py::init(&labeled_new), "__init__(self, covariance, frame=...)\n--\n\n",
            py::arg("covariance") = required_argument(),
            py::arg("frame") = enum_member(covariance_frame_type(), 0));
    // The array is filled afresh on each access, so writing to it leaves the stored covariance as
    // it was.
    cls.def_property_readonly(
        "covariance", [](const cov::LabeledCovariance6& l) { return matrix6_to_array(l.covariance.matrix()); },
        "The 6x6 covariance as a new numpy `(6, 6)` array.");
    cls.def_property_readonly(
        "frame",
        [](const cov::LabeledCovariance6& l) {
            // The cast relies on the C++ enumerators having the values of the Python members, 0
            // for INERTIAL and 1 for RTN.
            return enum_new_instance(covariance_frame_type(), static_cast<std::int64_t>(l.frame));
        },
        "Frame of the covariance.");
    cls.def("__repr__", [](const cov::LabeledCovariance6& l) {
        return Repr("LabeledCovariance6").field("frame", l.frame == cov::CovarianceFrame::Rtn ? "rtn" : "inertial").str();
    });
}

}  // namespace

void register_covariance(py::module_& module) {
    auto cls = add_class<ErrorEllipse>(module, "ErrorEllipse",
                                       "A 2-D confidence error ellipse from a 2x2 covariance block.");
    // Python code gets ellipses from functions such as error_ellipse_2x2, which compute the axes
    // and the scale together.
    no_constructor(cls);
    cls.def_property_readonly(
        "confidence", [](const ErrorEllipse& e) { return e.confidence; },
        "Requested confidence probability in `(0, 1)`.");
    cls.def_property_readonly(
        "chi_square_scale", [](const ErrorEllipse& e) { return e.chi_square_scale; },
        "Two-degree-of-freedom chi-square scale `-2 ln(1 - confidence)`.");
    cls.def_property_readonly(
        "semi_major", [](const ErrorEllipse& e) { return e.semi_major; },
        "Semi-major axis length (same unit as the square root of the covariance).");
    // Same field as semi_major, with no conversion: the number is in metres when the covariance
    // was in m^2, while a block in km^2 yields kilometres.
    cls.def_property_readonly(
        "semi_major_m", [](const ErrorEllipse& e) { return e.semi_major; },
        "Semi-major axis length in metres for position-error metrics.");
    cls.def_property_readonly(
        "semi_minor", [](const ErrorEllipse& e) { return e.semi_minor; }, "Semi-minor axis length.");
    cls.def_property_readonly(
        "semi_minor_m", [](const ErrorEllipse& e) { return e.semi_minor; },
        "Semi-minor axis length in metres for position-error metrics.");
    cls.def_property_readonly(
        "orientation_rad", [](const ErrorEllipse& e) { return e.orientation_rad; },
        "Semi-major-axis orientation, radians, from the first axis toward the\nsecond.");
    cls.def("__repr__", &ellipse_repr);
    // This is the same class object that extract_covariance_frame tests against, so members taken
    // from the module are recognised as arguments.
    add_object(module, "CovarianceFrame", covariance_frame_type());
    add_labeled_class(module);
    add_covariance_propagation_classes(module);
    add_covariance_functions(module);
    add_propagate_covariance(module);
}

}  // namespace veldrian::bind
