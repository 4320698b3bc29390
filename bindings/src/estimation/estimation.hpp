// Shared code of the `estimation` binding module (estimation/estimation.cpp,
// estimation/track.cpp, estimation/results.cpp): array conversion with the
// module's own messages, error conversion to PrimitiveError, the wrappers
// of the stateful track objects, and the per-class adders that the
// registration calls in its fixed order.
#pragma once

#include <pybind11/pybind11.h>

#include <cstddef>
#include <optional>
#include <string>

#include "error_conversion.hpp"
#include "estimation/primitives/primitives.hpp"
#include "estimation/track/rts.hpp"
#include "kit/borrow.hpp"
#include "kit/numpy.hpp"

namespace veldrian::bind::estimation {

namespace py = pybind11;
namespace track = veldrian_core::estimation::track;
namespace prim = veldrian_core::estimation::primitives;

// ---- errors: PrimitiveError carrying only the message

PendingError primitive_message(std::string message);
PendingError primitive_error(const prim::PrimitiveError& error);
PendingError track_error(const track::TrackError& error);

template <typename T>
T unwrap_track(track::TrackResult<T> result) {
    if (!result) throw track_error(result.error());
    if constexpr (!std::is_void_v<T>) return std::move(*result);
}

// ---- arguments

// A required float argument (the argument error when missing or not a float).
double float_arg(py::handle obj, const char* name);

// ---- arrays in and out

// The elements of a one-dimensional float64 array, in index order. Refuses
// an empty array ("{name} must not be empty") and the first element that is
// not finite ("{name}[{i}] must be finite").
track::Vector vector_from_array(const F64View1& array, const char* name);
// The rows of a two-dimensional float64 array. Refuses, in order, a
// non-square shape ("{name} must be square"), a size other than
// `expected_dimension` when given ("{name} must have shape ({n}, {n})") and
// the first non-finite element in row-major order ("{name}[{i}, {j}] must
// be finite").
track::Matrix square_matrix_from_array(const F64View2& array, const char* name,
                                       std::optional<std::size_t> expected_dimension);
// A new float64 array (rows, length of the first row); no rows gives (0, 0).
py::object matrix_to_array(const track::Matrix& rows);
py::object vector_to_array(const track::Vector& values);

// ---- stateful wrappers (the value classes hold their core values directly)

struct PyTrackFilter {
    track::TrackFilter value;
    BorrowFlag borrow;
    explicit PyTrackFilter(track::TrackFilter v) : value(std::move(v)) {}
};

struct PyTrackRtsHistoryBuilder {
    track::TrackRtsHistoryBuilder value;
    BorrowFlag borrow;
};

// The frame enumeration class and the conversion of a `frame` argument.
py::object track_frame_type();
track::TrackCoordinateFrame frame_arg(py::handle obj, const char* name);
py::object frame_object(track::TrackCoordinateFrame frame);

// The wrapped object of a `history` argument, borrowed exclusively for the
// call; anything else is the argument error naming "history".
struct HeldBuilder {
    PyTrackRtsHistoryBuilder* builder;
    BorrowFlag::Held held;
};
HeldBuilder builder_arg(py::handle obj);

// ---- class adders, called by register_estimation in the module's order

void add_track_frame(py::module_& module);
void add_track_filter_config(py::module_& module);
void add_track_state(py::module_& module);
void add_track_result_classes(py::module_& module);  // Prediction, Innovation, Update, GatedUpdate
void add_track_filter(py::module_& module);
void add_track_history_classes(py::module_& module);  // RtsEpoch, RtsHistory, Builder, SmoothedEpoch, Smoothed
void add_smooth_track_rts(py::module_& module);

}  // namespace veldrian::bind::estimation
