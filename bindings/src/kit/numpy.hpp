// NumPy arrays in and out of binding functions.
//
// In: read-only views of float64 or int64 arrays of one or two dimensions.
// A view walks the caller's buffer through its strides (counted in
// elements), so slices with a step, reversed slices and transposes are read
// in place; nothing is copied. The view keeps the array alive; read it
// under the interpreter lock or between a release and re-acquire of the
// lock (kit/gil.hpp) while the view itself is kept alive by the caller.
//
//   F64View2 rows = f64_view2(obj, "positions_m");   // TypeError naming the argument
//   for (std::ptrdiff_t i = 0; i < rows.rows; ++i) use(rows(i, 0), rows(i, 1), rows(i, 2));
//
// Only an ndarray (or subclass) of exactly the element type and number of
// dimensions is accepted; lists and other dtypes are refused rather than
// converted, so callers that want them (fixed_array_from_any) use the
// `try_` forms and fall back themselves.
//
// The structs holding Python objects are hidden like pybind11's own types,
// so that code built without -fvisibility=hidden (the embedded tests) can
// include this header without warnings.
//
// Out: new C-contiguous, writable arrays allocated by NumPy (float64,
// int64 and bool, of any number of dimensions), zero-filled,
// whose buffer the caller fills in place:
//
//   NewF64Array out = new_f64_array({n, 3});
//   out.data[i * 3 + k] = ...;
//   return out.array;
#pragma once

#include <pybind11/pybind11.h>

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>

namespace veldrian::bind {

namespace py = pybind11;

struct ArrayLayout {
    bool c_contiguous = false;
    bool f_contiguous = false;
};

template <typename T>
struct [[gnu::visibility("hidden")]] ArrayView1 {
    py::object owner;  // the array (kept alive while the view lives)
    const T* data = nullptr;
    std::ptrdiff_t size = 0;
    std::ptrdiff_t stride = 1;  // in elements; may be negative or zero
    ArrayLayout layout;         // of the caller's array

    T operator[](std::ptrdiff_t i) const { return data[i * stride]; }
};

template <typename T>
struct [[gnu::visibility("hidden")]] ArrayView2 {
    py::object owner;
    const T* data = nullptr;
    std::ptrdiff_t rows = 0;
    std::ptrdiff_t cols = 0;
    std::ptrdiff_t row_stride = 0;  // in elements
    std::ptrdiff_t col_stride = 1;  // in elements
    ArrayLayout layout;

    T operator()(std::ptrdiff_t i, std::ptrdiff_t j) const { return data[i * row_stride + j * col_stride]; }
};

// Three dimensions, read through the strides in any memory layout.
template <typename T>
struct [[gnu::visibility("hidden")]] ArrayView3 {
    py::object owner;
    const T* data = nullptr;
    std::ptrdiff_t shape[3] = {0, 0, 0};
    std::ptrdiff_t stride[3] = {0, 0, 0};  // in elements
    ArrayLayout layout;

    T operator()(std::ptrdiff_t i, std::ptrdiff_t j, std::ptrdiff_t k) const {
        return data[i * stride[0] + j * stride[1] + k * stride[2]];
    }
};

using F64View1 = ArrayView1<double>;
using F64View2 = ArrayView2<double>;
using I64View1 = ArrayView1<std::int64_t>;
using I64View2 = ArrayView2<std::int64_t>;

// Sets the NumPy glue up, once, at import: pybind11's table of NumPy's C
// API (importing numpy) and the descriptors the views compare against.
// Left to the first call that takes or makes an array, that set-up lets the
// interpreter lock go and takes it back inside pybind11, where a daemon
// thread that comes back once the interpreter has begun to shut down
// cannot wait for the exit (kit/gil.hpp): it aborted the process.
void prepare_numpy();

// Views of an argument; anything but an ndarray of that dtype (native byte
// order) and number of dimensions raises the argument error (TypeError
// "argument '<name>': ...").
F64View1 f64_view1(py::handle obj, const char* name);
F64View2 f64_view2(py::handle obj, const char* name);
I64View1 i64_view1(py::handle obj, const char* name);
I64View2 i64_view2(py::handle obj, const char* name);

ArrayView3<double> f64_view3(py::handle obj, const char* name);
ArrayView3<bool> bool_view3(py::handle obj, const char* name);

// A float64 ndarray of any number of dimensions as one run of `size`
// elements in memory order. Only meaningful when the layout is C- or
// F-contiguous; the caller checks which it accepts.
struct [[gnu::visibility("hidden")]] F64Flat {
    py::object owner;
    const double* data = nullptr;
    std::ptrdiff_t size = 0;
    ArrayLayout layout;
};
F64Flat f64_flat_view(py::handle obj, const char* name);

// The same readings without an error: nullopt when the object is not such
// an array.
std::optional<F64View1> try_f64_view1(py::handle obj);
std::optional<ArrayView1<std::int8_t>> try_i8_view1(py::handle obj);
std::optional<I64View1> try_i64_view1(py::handle obj);

struct [[gnu::visibility("hidden")]] NewF64Array {
    py::object array;
    double* data = nullptr;  // C order, zero-filled
};
struct [[gnu::visibility("hidden")]] NewI64Array {
    py::object array;
    std::int64_t* data = nullptr;  // C order, zero-filled
};

struct [[gnu::visibility("hidden")]] NewBoolArray {
    py::object array;
    bool* data = nullptr;  // C order, all false
};

NewF64Array new_f64_array(std::initializer_list<std::ptrdiff_t> shape);
// The same left unfilled, for a batch that writes every element without the
// interpreter lock: zeroing a gigabyte first holds the lock for a second.
NewF64Array new_f64_array_unfilled(std::initializer_list<std::ptrdiff_t> shape);
NewI64Array new_i64_array(std::initializer_list<std::ptrdiff_t> shape);
NewBoolArray new_bool_array(std::initializer_list<std::ptrdiff_t> shape);

// Three-dimensional float64 and bool arrays in C order, copied from owned
// buffers of shape[0] * shape[1] * shape[2] elements (flags: non-zero is
// true).
py::object f64_array3(std::ptrdiff_t d0, std::ptrdiff_t d1, std::ptrdiff_t d2, const double* values);
py::object bool_array3(std::ptrdiff_t d0, std::ptrdiff_t d1, std::ptrdiff_t d2, const std::uint8_t* flags);

}  // namespace veldrian::bind
