// Conversions between NumPy arrays / Python sequences and the fixed-size
// values of the core, with one set of acceptance rules and ValueError
// messages for the whole module. Every message names the Python argument.
//
// Binding functions first take a typed view of the argument (kit/numpy.hpp,
// which refuses the wrong dtype or number of dimensions with a TypeError),
// then call these with the parameter's name:
//
//   auto view = f64_view1(r_obj, "r_km");
//   std::array<double, 3> r = marshal::fixed_array<3>("r_km", view, true);
//
// Refusals are thrown at the point of refusal as py::value_error; only
// `covariance6_error` returns its error so that callers with their own
// covariance conversions can throw it.
#pragma once

#include <pybind11/pybind11.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <type_traits>
#include <vector>

#include "astro/covariance/covariance6.hpp"
#include "astro/time/scales.hpp"
#include "astro/time/utc_instant.hpp"
#include "kit/numpy.hpp"

namespace veldrian::bind::marshal {

namespace py = pybind11;

using Vec3 = std::array<double, 3>;
using Matrix3 = std::array<Vec3, 3>;

// The N values of a float64 vector. Refusals: "{name} must be a length-{N}
// numeric vector ({N},)"; with require_finite, "{name}[{index}] must be
// finite" for the first offending element. Instances: N = 3, 6, 7, 8, 9,
// 15, 21.
template <std::size_t N>
std::array<double, N> fixed_array(std::string_view name, const F64View1& view, bool require_finite);

extern template std::array<double, 3> fixed_array<3>(std::string_view, const F64View1&, bool);
extern template std::array<double, 6> fixed_array<6>(std::string_view, const F64View1&, bool);
extern template std::array<double, 7> fixed_array<7>(std::string_view, const F64View1&, bool);
extern template std::array<double, 8> fixed_array<8>(std::string_view, const F64View1&, bool);
extern template std::array<double, 9> fixed_array<9>(std::string_view, const F64View1&, bool);
extern template std::array<double, 15> fixed_array<15>(std::string_view, const F64View1&, bool);
extern template std::array<double, 21> fixed_array<21>(std::string_view, const F64View1&, bool);

// The finiteness rule of `fixed_array` on three given values.
Vec3 validate_fixed_array(std::string_view name, const Vec3& values, bool require_finite);

// A 3-vector from a float64 1-D array (its refusals are final), else from
// a sequence of exactly three numbers (lists, tuples, arrays of other
// dtypes); anything else, text included, is refused with the length
// message for N = 3.
Vec3 fixed_array_from_any(std::string_view name, py::handle obj, bool require_finite);

// Rows of an (n, 3) array in order. Refusals: "{name} array is empty"
// (reject_empty and no rows), "{name} must have shape (n, 3), got (_,
// {columns})", "{name}[{row}] must contain only finite values".
std::vector<Vec3> rows3_from_array(std::string_view name, const F64View2& view, bool reject_empty,
                                   bool require_finite);

// Refusals: "{name} must have shape (3, 3)", "{name} must contain only
// finite values".
Matrix3 matrix3_from_array(const F64View2& view, std::string_view name, bool require_finite);

// Refusals: "{name} must have shape (6, 6)", "{name} must contain only
// finite values" (always checked), then the covariance test's refusal as
// `covariance6_error`.
veldrian_core::astro::covariance::Covariance6 covariance6_from_array(const F64View2& view, std::string_view name);

// ValueError "{name} {reason}" for a refused 6x6 covariance.
py::value_error covariance6_error(std::string_view name, veldrian_core::astro::covariance::Covariance6Error error);

// The epochs in place (valid while `view` lives). Refusals: "The given
// array is not contiguous", "epochs array is empty" (reject_empty only).
std::span<const std::int64_t> unix_microseconds_slice(const I64View1& view, bool reject_empty);

// One UTC instant per stamp of `unix_microseconds_slice`, in input order.
std::vector<veldrian_core::astro::passes::UtcInstant> instants_from_unix_micros(const I64View1& view,
                                                                                 bool reject_empty);
// One resolved TimeScales per stamp, in input order (UT1 outside its table
// is recorded, not refused). Besides the refusals of
// `unix_microseconds_slice`, a stamp whose civil year lies outside 0 to 9999
// is refused, the lowest such index first: "{name}[{index}]: {reason}".
std::vector<veldrian_core::astro::time::scales::TimeScales> time_scales_from_unix_micros(
    const I64View1& view, bool reject_empty, std::string_view name = "epochs");

// Rows of a batch between polls for Ctrl-C: a run of a cheap row's batch
// takes a few tens of microseconds, of the costliest a few milliseconds.
inline constexpr std::size_t kRowsPerRun = 4096;
// Runs of rows costing microseconds each (the frame rotations) are shorter,
// so that a batch of a few hundred rows still spreads over the pool.
inline constexpr std::size_t kRowsPerCostlyRun = 64;

// The first row of [begin, end) that a run refused, if any.
using RowRun = std::function<std::optional<std::size_t>(std::size_t begin, std::size_t end)>;

// Calls `run` over [0, n) in runs of `rows_per_run` rows and returns the
// lowest row refused. A batch of more than one run lets the interpreter lock
// go, spreads its runs over the worker pool and stops at Ctrl-C between
// runs (kit/gil.hpp); runs above a refused row may be left undone. Each row
// must be a pure function of its index, written only by its own run, so the
// results are the same bits as the serial loop. `run` may read array views
// but touch no Python object.
std::optional<std::size_t> first_refused_row(std::size_t n, const RowRun& run, std::size_t rows_per_run = kRowsPerRun);

template <typename E>
struct RefusedRow {
    std::size_t row;
    E error;
};

// Writes `put(i, *row(i))` for every row of [0, n) as `first_refused_row`
// does; the lowest row whose `row(i)` failed and its error, if any.
template <typename Row, typename Put>
auto fill_rows(std::size_t n, Row&& row, Put&& put, std::size_t rows_per_run = kRowsPerRun)
    -> std::optional<RefusedRow<typename std::invoke_result_t<Row&, std::size_t>::error_type>> {
    const auto refused = first_refused_row(
        n,
        [&](std::size_t begin, std::size_t end) -> std::optional<std::size_t> {
            for (std::size_t i = begin; i < end; ++i) {
                auto value = row(i);
                if (!value) return i;
                put(i, std::move(*value));
            }
            return std::nullopt;
        },
        rows_per_run);
    if (!refused) return std::nullopt;
    // Rows are pure: the refused one fails the same way again.
    return RefusedRow<typename std::invoke_result_t<Row&, std::size_t>::error_type>{*refused, row(*refused).error()};
}

// Row i of an (n, 3) view.
inline Vec3 row3(const F64View2& view, std::size_t i) {
    const auto r = static_cast<std::ptrdiff_t>(i);
    return {view(r, 0), view(r, 1), view(r, 2)};
}

// The checks of `rows3_from_array` without its copy, for batches that read
// their rows in place: the emptiness and shape with the lock held, the
// finiteness (require_finite) as `first_refused_row` reads.
void check_rows3(std::string_view name, const F64View2& view, bool reject_empty, bool require_finite);

// New float64 arrays of shape (n, N). Instances: N = 3, 4, 6.
template <std::size_t N>
py::object rows_to_array(std::span<const std::array<double, N>> rows);

extern template py::object rows_to_array<3>(std::span<const std::array<double, 3>>);
extern template py::object rows_to_array<4>(std::span<const std::array<double, 4>>);
extern template py::object rows_to_array<6>(std::span<const std::array<double, 6>>);

// New float64 array of shape (3, 3) from a 3 x 3 matrix.
py::object mat3_to_array(const std::array<std::array<double, 3>, 3>& m);

// New float64 array of shape (n, m, 3); rows shorter than m leave zeros.
py::object vec3_rows_to_array3(std::span<const std::vector<Vec3>> rows, std::size_t m);

// New float64 array of shape (n, m); rows shorter than m leave zeros.
py::object scalar_rows_to_array2(std::span<const std::vector<double>> rows, std::size_t m);

// New float64 array of shape (n,).
py::object np_array(std::span<const double> values);

}  // namespace veldrian::bind::marshal
