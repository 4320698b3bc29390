/*
 * Converts between Python objects and the core's covariance types for the binding sources that
 * include the shared header. On the way in, it turns arguments into a frame or a Cartesian state;
 * on the way out, it copies matrices into new arrays and maps core errors to Python exceptions.
 * The error functions return a PendingError instead of throwing, so the caller writes the throw.
 * The frame class is held in one static cell, which the argument reader and the frame properties
 * share.
 */
#include "astro/covariance/shared.hpp"

#include <string>

#include "exceptions.hpp"
#include "kit/args.hpp"
#include "kit/enum_class.hpp"
#include "kit/numpy.hpp"
#include "kit/repr.hpp"
#include "kit/required.hpp"
#include "kit/value_class.hpp"

namespace veldrian::bind {

namespace cov = veldrian_core::astro::covariance;
namespace ls = veldrian_core::astro::math::least_squares;

namespace {

// The numbers must equal those of the core enumerators, because extract_covariance_frame casts a
// member's value straight to the C++ type.
constexpr EnumMember kFrameMembers[] = {{"INERTIAL", 0}, {"RTN", 1}};

std::string_view frame_label(std::int64_t value) { return value == 1 ? "rtn" : "inertial"; }

// The row of null pointers ends the table, since Python reads it up to the first entry without a
// name.
PyGetSetDef kFrameGetSet[] = {
    {"label", &enum_label_getter<&frame_label>, nullptr, "Stable lowercase identifier for this frame.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

}  // namespace

// The three kinds all become ValueError. InvalidInput leaves the switch to reach the message built
// from the field and the reason.
PendingError to_rtn_err(const cov::RtnFrameError& error) {
    switch (error.kind) {
        case cov::RtnFrameError::Kind::ZeroPosition: return PendingError(&value_error_class, "zero position vector");
        case cov::RtnFrameError::Kind::ParallelPositionVelocity:
            return PendingError(&value_error_class, "position and velocity are parallel");
        case cov::RtnFrameError::Kind::InvalidInput: break;
    }
    return PendingError(&value_error_class,
                        std::string("invalid input for ") + error.field + ": " + error.reason);
}

// A singular Jacobian is a numerical failure and is raised as a solve error; the remaining kinds
// concern the arguments and become ValueError.
PendingError to_covariance_err(const ls::SolveError& error) {
    if (error.kind == ls::SolveError::Kind::SingularJacobian) return to_solve_err(error.message());
    return PendingError(&value_error_class, error.message());
}

PendingError to_covariance6_variant_err(cov::Covariance6Error error) {
    return PendingError(&value_error_class, std::string(cov::covariance6_error_name(error)));
}

py::object covariance_frame_type() {
    // Static, so that later calls use the same cell and members made at different times belong to
    // one class.
    static EnumClassCell cell;
    return cell.get({
        .name = "CovarianceFrame",
        .doc = "Frame used by a 6x6 Cartesian covariance.",
        .members = kFrameMembers,
        .getset = kFrameGetSet,
    });
}

// Accepts a member of the enumeration or its label. The text comparison is exact, so "rtn" is
// accepted and "RTN" is refused.
cov::CovarianceFrame extract_covariance_frame(py::handle obj, const char* name) {
    const py::object cls = covariance_frame_type();
    if (enum_is_instance(cls, obj)) return static_cast<cov::CovarianceFrame>(enum_value(obj));
    const std::string text = arg_str(obj, name);
    if (text == "inertial") return cov::CovarianceFrame::Inertial;
    if (text == "rtn") return cov::CovarianceFrame::Rtn;
    throw PendingError(&value_error_class,
                       "unknown covariance frame " + debug_text(text) + "; expected \"inertial\" or \"rtn\"");
}

// Returns a reference, so the caller must keep the Python object alive while using it.
const veldrian_core::astro::state::CartesianState& cartesian_state_arg(py::handle obj, const char* name) {
    require_argument(obj, name);
    return arg_convert(name, [&]() -> const veldrian_core::astro::state::CartesianState& {
        return value_from_py<veldrian_core::astro::state::CartesianState>(obj, "CartesianState");
    });
}

// Row-major copy: entry (2, 1) lands at 2 * 3 + 1 = 7.
py::object matrix3_to_array(const std::array<std::array<double, 3>, 3>& m) {
    NewF64Array out = new_f64_array({3, 3});
    for (std::size_t i = 0; i < 3; ++i) {
        for (std::size_t j = 0; j < 3; ++j) out.data[i * 3 + j] = m[i][j];
    }
    return out.array;
}

// The same layout with six columns: entry (1, 2) lands at 1 * 6 + 2 = 8.
py::object matrix6_to_array(const cov::Matrix6& m) {
    NewF64Array out = new_f64_array({6, 6});
    for (std::size_t i = 0; i < 6; ++i) {
        for (std::size_t j = 0; j < 6; ++j) out.data[i * 6 + j] = m[i][j];
    }
    return out.array;
}

}  // namespace veldrian::bind
