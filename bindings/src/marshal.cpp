/*
 * Turns NumPy views and Python sequences into fixed-size values, rows and time stamps, and copies
 * results back into new float64 arrays. On the way in, shape is checked before an element is read,
 * and a refusal is thrown as a ValueError that in most cases starts with the argument's name.
 * Large batches go through a shared runner that splits rows over the worker pool without the
 * interpreter lock; it hands back the lowest refused row, and the calling thread then raises the
 * error. On the way out, rows are laid end to end in row-major order.
 */
#include "marshal.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <optional>

#include "interrupt/interrupt.hpp"
#include "kit/args.hpp"
#include "kit/gil.hpp"
#include "parallel/worker_pool.hpp"

namespace veldrian::bind::marshal {

namespace cov = veldrian_core::astro::covariance;

namespace {

[[noreturn]] void refuse(const std::string& message) { throw py::value_error(message); }

[[noreturn]] void refuse_length(std::string_view name, std::size_t n) {
    // For N = 3 and the name "r_km" the text is "r_km must be a length-3 numeric vector (3,)".
    refuse(fmt::format("{} must be a length-{} numeric vector ({},)", name, n, n));
}

// Stops at the first NaN or infinity, so with several bad elements the lowest index is the one
// named.
void require_finite_elements(std::string_view name, std::span<const double> values) {
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (!std::isfinite(values[i])) {
            refuse(fmt::format("{}[{}] must be finite", name, i));
        }
    }
}

// The three numbers of a sequence, or nothing; the reason a reading failed
// is not reported.
std::optional<Vec3> three_numbers(py::handle obj) {
    // Text also counts as a sequence, so without the first test "123" would go on to be read as
    // three items.
    if (PyUnicode_Check(obj.ptr()) || PySequence_Check(obj.ptr()) == 0) {
        return std::nullopt;
    }
    try {
        py::sequence seq = py::reinterpret_borrow<py::sequence>(obj);
        if (py::len(seq) != 3) {
            return std::nullopt;
        }
        Vec3 out{};
        for (std::size_t i = 0; i < 3; ++i) {
            // Each item is converted separately, so mixed input such as an integer beside a float
            // is possible. An item that raises abandons the whole reading through the handlers
            // below.
            out[i] = to_f64(py::object(seq[i]));
        }
        return out;
    } catch (const py::error_already_set&) {
        return std::nullopt;
    } catch (const py::builtin_exception&) {
        return std::nullopt;
    }
}

}  // namespace

template <std::size_t N>
std::array<double, N> fixed_array(std::string_view name, const F64View1& view, bool require_finite) {
    // The length is tested first because the loop below reads exactly N elements from the view.
    if (view.size != static_cast<std::ptrdiff_t>(N)) {
        refuse_length(name, N);
    }
    std::array<double, N> out{};
    for (std::size_t i = 0; i < N; ++i) {
        out[i] = view[static_cast<std::ptrdiff_t>(i)];
    }
    if (require_finite) {
        require_finite_elements(name, out);
    }
    return out;
}

// The template body is visible only in this file, so other files link against these instances.
// Another N needs a line here and its extern counterpart in the header.
template std::array<double, 3> fixed_array<3>(std::string_view, const F64View1&, bool);
template std::array<double, 6> fixed_array<6>(std::string_view, const F64View1&, bool);
template std::array<double, 7> fixed_array<7>(std::string_view, const F64View1&, bool);
template std::array<double, 8> fixed_array<8>(std::string_view, const F64View1&, bool);
template std::array<double, 9> fixed_array<9>(std::string_view, const F64View1&, bool);
template std::array<double, 15> fixed_array<15>(std::string_view, const F64View1&, bool);
template std::array<double, 21> fixed_array<21>(std::string_view, const F64View1&, bool);

Vec3 validate_fixed_array(std::string_view name, const Vec3& values, bool require_finite) {
    if (require_finite) {
        require_finite_elements(name, values);
    }
    return values;
}

Vec3 fixed_array_from_any(std::string_view name, py::handle obj, bool require_finite) {
    // Once a float64 view exists there is no second attempt: an array of four values is refused
    // inside fixed_array<3>, not retried as a sequence. A list such as [1, 2, nan] has no such
    // view and takes the branch below, where require_finite reports index 2.
    if (std::optional<F64View1> view = try_f64_view1(obj)) {
        return fixed_array<3>(name, *view, require_finite);
    }
    if (std::optional<Vec3> values = three_numbers(obj)) {
        return validate_fixed_array(name, *values, require_finite);
    }
    // Does not return, which is why the function may end without a value.
    refuse_length(name, 3);
}

std::optional<std::size_t> first_refused_row(std::size_t n, const RowRun& run, std::size_t rows_per_run) {
    // A batch that fits in one run is handled on the calling thread with the lock still held,
    // sparing the cost of the pool. An empty batch never calls `run`.
    if (n <= rows_per_run) return n == 0 ? std::nullopt : run(0, n);
    // Rounds up so that the tail gets its own run: 10000 rows at 4096 per run give 14095 / 4096 =
    // 3 runs, starting at 0, 4096 and 8192, the last one cut off at 10000.
    const std::size_t runs = (n + rows_per_run - 1) / rows_per_run;
    // Lowest refused row so far. The value n lies past the last row and stands for "none refused".
    std::atomic<std::size_t> lowest{n};
    interruptible_without_gil([&] {
        veldrian_core::parallel::WorkerPool::shared().for_each_index(runs, [&](std::size_t k) {
            const std::size_t begin = k * rows_per_run;
            // A run that starts above a refused row cannot hold a lower one, so it is skipped.
            // Runs below still have to execute, since they may lower the result. A stale read here
            // costs only needless work.
            if (begin > lowest.load(std::memory_order_relaxed)) return;
            veldrian_core::interrupt::poll();
            const std::optional<std::size_t> refused = run(begin, std::min(n, begin + rows_per_run));
            if (!refused) return;
            std::size_t seen = lowest.load(std::memory_order_relaxed);
            // Lowers the shared minimum without a lock. A failed exchange reloads `seen`, and the
            // loop ends once the stored row is no higher than this one. If rows 5000 and 9000 are
            // refused by different runs, 5000 remains whichever arrives first.
            while (*refused < seen && !lowest.compare_exchange_weak(seen, *refused, std::memory_order_relaxed)) {
            }
        });
    });
    const std::size_t found = lowest.load(std::memory_order_relaxed);
    return found < n ? std::optional<std::size_t>(found) : std::nullopt;
}

namespace {

bool finite_row(const Vec3& row) { return std::isfinite(row[0]) && std::isfinite(row[1]) && std::isfinite(row[2]); }

void check_rows3_shape(std::string_view name, const F64View2& view, bool reject_empty) {
    // Emptiness is tested before the columns, so a (0, 5) array is reported as empty when
    // reject_empty is set and by its shape otherwise.
    if (reject_empty && view.rows == 0) {
        refuse(fmt::format("{} array is empty", name));
    }
    if (view.cols != 3) {
        refuse(fmt::format("{} must have shape (n, 3), got (_, {})", name, view.cols));
    }
}

[[noreturn]] void refuse_row(std::string_view name, std::size_t row) {
    refuse(fmt::format("{}[{}] must contain only finite values", name, row));
}

}  // namespace

void check_rows3(std::string_view name, const F64View2& view, bool reject_empty, bool require_finite) {
    check_rows3_shape(name, view, reject_empty);
    if (!require_finite) return;
    const auto refused = first_refused_row(static_cast<std::size_t>(view.rows),
                                           [&](std::size_t begin, std::size_t end) -> std::optional<std::size_t> {
                                               // Rows are tested in ascending order and the first
                                               // bad one is returned, which first_refused_row needs
                                               // to find the lowest row overall.
                                               for (std::size_t i = begin; i < end; ++i) {
                                                   if (!finite_row(row3(view, i))) return i;
                                               }
                                               return std::nullopt;
                                           });
    // The error is thrown here, back on the calling thread, because the runs themselves must not
    // touch Python objects.
    if (refused) refuse_row(name, *refused);
}

std::vector<Vec3> rows3_from_array(std::string_view name, const F64View2& view, bool reject_empty,
                                   bool require_finite) {
    check_rows3_shape(name, view, reject_empty);
    std::vector<Vec3> rows;
    rows.reserve(static_cast<std::size_t>(view.rows));
    for (std::size_t i = 0; i < static_cast<std::size_t>(view.rows); ++i) {
        const Vec3 row = row3(view, i);
        // A plain serial loop, so the first bad row met is also the lowest; the rows collected so
        // far are dropped with the exception.
        if (require_finite && !finite_row(row)) refuse_row(name, i);
        rows.push_back(row);
    }
    return rows;
}

Matrix3 matrix3_from_array(const F64View2& view, std::string_view name, bool require_finite) {
    if (view.rows != 3 || view.cols != 3) {
        refuse(fmt::format("{} must have shape (3, 3)", name));
    }
    Matrix3 out{};
    for (std::ptrdiff_t i = 0; i < 3; ++i) {
        for (std::ptrdiff_t j = 0; j < 3; ++j) {
            const double v = view(i, j);
            if (require_finite && !std::isfinite(v)) {
                refuse(fmt::format("{} must contain only finite values", name));
            }
            out[i][j] = v;
        }
    }
    return out;
}

cov::Covariance6 covariance6_from_array(const F64View2& view, std::string_view name) {
    if (view.rows != 6 || view.cols != 6) {
        refuse(fmt::format("{} must have shape (6, 6)", name));
    }
    cov::Matrix6 matrix{};
    for (std::ptrdiff_t i = 0; i < 6; ++i) {
        for (std::ptrdiff_t j = 0; j < 6; ++j) {
            const double v = view(i, j);
            // Tested before the covariance is built, so a NaN gives "must contain only finite
            // values" rather than the NonFinite wording of covariance6_error.
            if (!std::isfinite(v)) {
                refuse(fmt::format("{} must contain only finite values", name));
            }
            matrix[i][j] = v;
        }
    }
    // Symmetry and positive semidefiniteness are judged here; a refusal comes back as a value and
    // is thrown under the argument's name.
    auto covariance = cov::Covariance6::try_from_matrix(matrix);
    if (!covariance) {
        throw covariance6_error(name, covariance.error());
    }
    return *covariance;
}

py::value_error covariance6_error(std::string_view name, cov::Covariance6Error error) {
    std::string_view reason;
    // Each reason completes a sentence begun by the name: "cov" with Asymmetric reads "cov is not
    // symmetric".
    switch (error) {
        case cov::Covariance6Error::NonFinite: reason = "contains a non-finite entry"; break;
        case cov::Covariance6Error::Asymmetric: reason = "is not symmetric"; break;
        case cov::Covariance6Error::NotPositiveSemidefinite: reason = "is not positive semidefinite"; break;
        case cov::Covariance6Error::NotFactorizable: reason = "is not factorable"; break;
        case cov::Covariance6Error::InvalidInterpolationParameter:
            reason = "has an invalid interpolation parameter";
            break;
    }
    return py::value_error(fmt::format("{} {}", name, reason));
}

std::span<const std::int64_t> unix_microseconds_slice(const I64View1& view, bool reject_empty) {
    // The result is a bare pointer and length with no stride, so a stepped slice such as a[::2]
    // would yield the skipped elements. A null data pointer is refused with the same message, even
    // for an empty view.
    if (!(view.layout.c_contiguous || view.layout.f_contiguous) || view.data == nullptr) {
        refuse("The given array is not contiguous");
    }
    if (reject_empty && view.size == 0) {
        refuse("epochs array is empty");
    }
    // Nothing is copied: the span points into the array's own memory.
    return {view.data, static_cast<std::size_t>(view.size)};
}

std::vector<veldrian_core::astro::passes::UtcInstant> instants_from_unix_micros(const I64View1& view,
                                                                                 bool reject_empty) {
    const auto stamps = unix_microseconds_slice(view, reject_empty);
    std::vector<veldrian_core::astro::passes::UtcInstant> out;
    out.reserve(stamps.size());
    for (const std::int64_t us : stamps) out.push_back(veldrian_core::astro::passes::UtcInstant{us});
    return out;
}

std::vector<veldrian_core::astro::time::scales::TimeScales> time_scales_from_unix_micros(const I64View1& view,
                                                                                        bool reject_empty,
                                                                                        std::string_view name) {
    const auto stamps = unix_microseconds_slice(view, reject_empty);
    // Sized up front because runs may finish out of order on several threads: each writes its own
    // elements, while push_back would race and mix up the order.
    std::vector<veldrian_core::astro::time::scales::TimeScales> out(stamps.size());
    const auto refused = fill_rows(
        stamps.size(), [&](std::size_t i) { return veldrian_core::astro::passes::UtcInstant{stamps[i]}.time_scales(); },
        [&](std::size_t i, const auto& scales) { out[i] = scales; });
    // Extreme counts fall outside the calendar the resolution accepts; they
    // are refused here rather than treated as unreachable.
    if (refused) refuse(fmt::format("{}[{}]: {}", name, refused->row, refused->error.display()));
    return out;
}

template <std::size_t N>
py::object rows_to_array(std::span<const std::array<double, N>> rows) {
    const auto n = static_cast<std::ptrdiff_t>(rows.size());
    NewF64Array out = new_f64_array({n, static_cast<std::ptrdiff_t>(N)});
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // Row i starts at element i * N, so with N = 3 row 2 fills elements 6 to 8.
        std::copy(rows[i].begin(), rows[i].end(), out.data + i * N);
    }
    return std::move(out.array);
}

template py::object rows_to_array<3>(std::span<const std::array<double, 3>>);
template py::object rows_to_array<4>(std::span<const std::array<double, 4>>);
template py::object rows_to_array<6>(std::span<const std::array<double, 6>>);

py::object mat3_to_array(const std::array<std::array<double, 3>, 3>& m) {
    return rows_to_array<3>(std::span<const std::array<double, 3>>(m));
}

py::object vec3_rows_to_array3(std::span<const std::vector<Vec3>> rows, std::size_t m) {
    NewF64Array out =
        new_f64_array({static_cast<std::ptrdiff_t>(rows.size()), static_cast<std::ptrdiff_t>(m), 3});
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // A row longer than m would run into the next row's cells; only its
        // first m vectors have a place.
        const std::size_t count = std::min(rows[i].size(), m);
        for (std::size_t k = 0; k < count; ++k) {
            // Vector k of row i starts at (i * m + k) * 3: with m = 4, vector 2 of row 1 starts at
            // element 18. Cells past the end of a short row are not written here and keep what
            // new_f64_array put there.
            std::copy(rows[i][k].begin(), rows[i][k].end(), out.data + (i * m + k) * 3);
        }
    }
    return std::move(out.array);
}

py::object scalar_rows_to_array2(std::span<const std::vector<double>> rows, std::size_t m) {
    NewF64Array out = new_f64_array({static_cast<std::ptrdiff_t>(rows.size()), static_cast<std::ptrdiff_t>(m)});
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // With m = 3, a row of five gives its first three values, and a row of two leaves the last
        // cell of its line untouched.
        const std::size_t count = std::min(rows[i].size(), m);
        std::copy_n(rows[i].begin(), count, out.data + i * m);
    }
    return std::move(out.array);
}

py::object np_array(std::span<const double> values) {
    // An empty input gives an array of shape (0,), and the copy below then does nothing.
    NewF64Array out = new_f64_array({static_cast<std::ptrdiff_t>(values.size())});
    std::copy(values.begin(), values.end(), out.data);
    return std::move(out.array);
}

}  // namespace veldrian::bind::marshal
