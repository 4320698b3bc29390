/*
 * Checks incoming NumPy arrays and describes them as typed pointers with strides, and allocates
 * the arrays that carry results back. An argument goes through checked_array, which refuses a
 * wrong type, dtype or rank, then readable, which settles which buffer is read, and then a view
 * builder that turns byte strides into element strides. The view keeps that array as its owner, so
 * the data pointer stays valid while the owner is held. The try_ functions answer nullopt for an
 * array that does not match, where the named views throw.
 */
#include "kit/numpy.hpp"

#include <pybind11/numpy.h>

#include <algorithm>
#include <string>
#include <vector>

#include "kit/args.hpp"
#include "kit/memory_errors.hpp"
#include "kit/value_class.hpp"

namespace veldrian::bind {
namespace {

using npy = py::detail::npy_api;

// The last branch answers int64 for whatever type is not listed, so a new element type needs its
// own branch or the error texts will misname it.
template <typename T>
constexpr const char* dtype_name() {
    if constexpr (std::is_same_v<T, double>) {
        return "float64";
    } else if constexpr (std::is_same_v<T, bool>) {
        return "bool";
    } else if constexpr (std::is_same_v<T, std::int8_t>) {
        return "int8";
    } else {
        return "int64";
    }
}

// NumPy's builtin descriptor of T, made at import (prepare_numpy) and kept
// for the process's life. Ordinary arrays share it: the same pointer is the
// same type, which spares the equivalence test.
template <typename T>
PyObject* builtin_descr = nullptr;

template <typename T>
void make_builtin_descr() {
    // Releasing the dtype leaves its reference with the raw pointer, so no destructor drops it
    // when the interpreter shuts down.
    builtin_descr<T> = py::dtype::of<T>().release().ptr();
}

// The array behind `obj` if it is an ndarray of element type T and `ndim`
// dimensions (any number when negative); otherwise the refusal as an
// unlabelled TypeError.
template <typename T>
py::array checked_array(py::handle obj, int ndim) {
    if (!py::isinstance<py::array>(obj)) {
        throw type_conversion_error(obj, "numpy.ndarray");
    }
    py::array arr = py::reinterpret_borrow<py::array>(obj);
    // The pointer comparison is only a shortcut. When it fails, or while builtin_descr is still
    // null, check_ decides by type equivalence, so a distinct but equivalent descriptor is
    // accepted too.
    if (py::detail::array_proxy(obj.ptr())->descr != builtin_descr<T> && !py::array_t<T>::check_(obj)) {
        throw py::type_error("type mismatch: from=" + std::string(py::str(arr.dtype())) + ", to=" + dtype_name<T>());
    }
    // A 2-D array given to f64_view1 fails here with "dimensionality mismatch: from=2, to=1".
    if (ndim >= 0 && arr.ndim() != ndim) {
        throw py::type_error("dimensionality mismatch: from=" + std::to_string(arr.ndim()) +
                             ", to=" + std::to_string(ndim));
    }
    return arr;
}

// Layout of the caller's array, and the array to read: the caller's own, or
// (only for a misaligned buffer, whose strides are not whole elements) an
// aligned copy of it.
template <typename T>
py::array readable(py::array arr, ArrayLayout& layout) {
    // The flags are taken before any copy, so layout describes the caller's array even when the
    // view reads a copy with other strides.
    const int flags = py::detail::array_proxy(arr.ptr())->flags;
    layout.c_contiguous = (flags & npy::NPY_ARRAY_C_CONTIGUOUS_) != 0;
    layout.f_contiguous = (flags & npy::NPY_ARRAY_F_CONTIGUOUS_) != 0;
    bool whole_elements = (flags & npy::NPY_ARRAY_ALIGNED_) != 0;
    for (py::ssize_t d = 0; d < arr.ndim(); ++d) {
        // The view builders divide strides by sizeof(T), which must leave no remainder. A float64
        // field in packed 12-byte records has stride 12, and 12 % 8 = 4 forces a copy; a reversed
        // array has stride -8, passes, and is read in place with element stride -1.
        whole_elements = whole_elements && arr.strides(d) % static_cast<py::ssize_t>(sizeof(T)) == 0;
    }
    if (whole_elements) {
        return arr;
    }
    return py::reinterpret_steal<py::array>(arr.attr("copy")().release());
}

// The array must already have one dimension. For float64, a[::2] has a byte stride of 16 and so an
// element stride of 2.
template <typename T>
ArrayView1<T> view1_of(py::array arr) {
    ArrayView1<T> view;
    py::array source = readable<T>(std::move(arr), view.layout);
    view.data = static_cast<const T*>(source.data());
    view.size = source.shape(0);
    view.stride = source.strides(0) / static_cast<py::ssize_t>(sizeof(T));
    // Moved last, because the pointer, size and stride above are all read through source.
    view.owner = std::move(source);
    return view;
}

// Element (i, j) lies at data[i * row_stride + j * col_stride]. A Fortran-order 3x2 float64 array
// has byte strides 8 and 24, giving row_stride 1 and col_stride 3.
template <typename T>
ArrayView2<T> view2_of(py::array arr) {
    ArrayView2<T> view;
    py::array source = readable<T>(std::move(arr), view.layout);
    view.data = static_cast<const T*>(source.data());
    view.rows = source.shape(0);
    view.cols = source.shape(1);
    view.row_stride = source.strides(0) / static_cast<py::ssize_t>(sizeof(T));
    view.col_stride = source.strides(1) / static_cast<py::ssize_t>(sizeof(T));
    view.owner = std::move(source);
    return view;
}

template <typename T>
ArrayView3<T> view3_of(py::array arr) {
    ArrayView3<T> view;
    py::array source = readable<T>(std::move(arr), view.layout);
    view.data = static_cast<const T*>(source.data());
    for (int d = 0; d < 3; ++d) {
        view.shape[d] = source.shape(d);
        view.stride[d] = source.strides(d) / static_cast<py::ssize_t>(sizeof(T));
    }
    view.owner = std::move(source);
    return view;
}

std::vector<py::ssize_t> shape_of(std::initializer_list<std::ptrdiff_t> shape) {
    return std::vector<py::ssize_t>(shape.begin(), shape.end());
}

// A new C-order array; one memory cannot hold is noted for the call's error.
template <typename T>
py::array_t<T> new_array(std::initializer_list<std::ptrdiff_t> shape) {
    try {
        return py::array_t<T>(shape_of(shape));
    } catch (...) {
        // This must stay inside the catch block, since note_array_shortage rethrows the current
        // exception to see whether memory ran out. Other failures get no note, and the original
        // exception goes on either way.
        note_array_shortage(dtype_name<T>(), shape, sizeof(T));
        throw;
    }
}

}  // namespace

// No int8 descriptor is made, because int8 arrays enter only through try_view1, which does not
// consult builtin_descr.
void prepare_numpy() {
    py::detail::npy_api::get();
    make_builtin_descr<double>();
    make_builtin_descr<std::int64_t>();
    make_builtin_descr<bool>();
}

F64Flat f64_flat_view(py::handle obj, const char* name) {
    F64Flat view;
    // A rank of -1 accepts any shape, even a 0-d array with its single element. No strides are
    // stored, so a caller must consult layout before treating the elements as one run.
    py::array source = readable<double>(arg_convert(name, [&] { return checked_array<double>(obj, -1); }), view.layout);
    view.data = static_cast<const double*>(source.data());
    view.size = source.size();
    view.owner = std::move(source);
    return view;
}

F64View1 f64_view1(py::handle obj, const char* name) {
    // The check runs inside arg_convert because its own messages do not carry the argument's name.
    // Building the view, with its possible copy, happens outside.
    return view1_of<double>(arg_convert(name, [&] { return checked_array<double>(obj, 1); }));
}

F64View2 f64_view2(py::handle obj, const char* name) {
    return view2_of<double>(arg_convert(name, [&] { return checked_array<double>(obj, 2); }));
}

I64View1 i64_view1(py::handle obj, const char* name) {
    return view1_of<std::int64_t>(arg_convert(name, [&] { return checked_array<std::int64_t>(obj, 1); }));
}

I64View2 i64_view2(py::handle obj, const char* name) {
    return view2_of<std::int64_t>(arg_convert(name, [&] { return checked_array<std::int64_t>(obj, 2); }));
}

ArrayView3<double> f64_view3(py::handle obj, const char* name) {
    return view3_of<double>(arg_convert(name, [&] { return checked_array<double>(obj, 3); }));
}

ArrayView3<bool> bool_view3(py::handle obj, const char* name) {
    return view3_of<bool>(arg_convert(name, [&] { return checked_array<bool>(obj, 3); }));
}

namespace {

// A one-dimensional array of exactly `T` viewed as it is; none for anything
// else.
template <typename T>
std::optional<ArrayView1<T>> try_view1(py::handle obj) {
    // The type test comes first, so ndim is only asked of a real array. A matching but misaligned
    // array is still copied, and that copy can throw.
    if (!py::array_t<T>::check_(obj) || py::reinterpret_borrow<py::array>(obj).ndim() != 1) return std::nullopt;
    return view1_of<T>(py::reinterpret_borrow<py::array>(obj));
}

}  // namespace

std::optional<F64View1> try_f64_view1(py::handle obj) { return try_view1<double>(obj); }
std::optional<ArrayView1<std::int8_t>> try_i8_view1(py::handle obj) { return try_view1<std::int8_t>(obj); }
std::optional<I64View1> try_i64_view1(py::handle obj) { return try_view1<std::int64_t>(obj); }

// The elements start out indeterminate, so the caller must write each one before Python can read
// the array.
NewF64Array new_f64_array_unfilled(std::initializer_list<std::ptrdiff_t> shape) {
    py::array_t<double> arr = new_array<double>(shape);
    NewF64Array out;
    // The pointer addresses NumPy's buffer, not the handle, so it survives the move below.
    out.data = arr.mutable_data();
    out.array = std::move(arr);
    return out;
}

NewF64Array new_f64_array(std::initializer_list<std::ptrdiff_t> shape) {
    NewF64Array out = new_f64_array_unfilled(shape);
    // The element count is the product of the extents: {2, 3} fills 6 values, and a zero extent
    // fills none.
    std::fill_n(out.data, py::reinterpret_borrow<py::array>(out.array).size(), 0.0);
    return out;
}

NewI64Array new_i64_array(std::initializer_list<std::ptrdiff_t> shape) {
    py::array_t<std::int64_t> arr = new_array<std::int64_t>(shape);
    NewI64Array out;
    out.data = arr.mutable_data();
    std::fill_n(out.data, arr.size(), std::int64_t{0});
    out.array = std::move(arr);
    return out;
}

NewBoolArray new_bool_array(std::initializer_list<std::ptrdiff_t> shape) {
    py::array_t<bool> arr = new_array<bool>(shape);
    NewBoolArray out;
    out.data = arr.mutable_data();
    std::fill_n(out.data, arr.size(), false);
    out.array = std::move(arr);
    return out;
}

// The values must be in C order, d0 * d1 * d2 of them: 2x3x4 reads 24. With a zero extent nothing
// is read, so values may then be null.
py::object f64_array3(std::ptrdiff_t d0, std::ptrdiff_t d1, std::ptrdiff_t d2, const double* values) {
    NewF64Array out = new_f64_array({d0, d1, d2});
    const std::ptrdiff_t n = d0 * d1 * d2;
    if (n > 0) std::copy_n(values, n, out.data);
    return std::move(out.array);
}

py::object bool_array3(std::ptrdiff_t d0, std::ptrdiff_t d1, std::ptrdiff_t d2, const std::uint8_t* flags) {
    NewBoolArray out = new_bool_array({d0, d1, d2});
    const std::ptrdiff_t n = d0 * d1 * d2;
    // Comparing with zero turns a flag such as 2 into true, so each stored byte is a proper bool.
    for (std::ptrdiff_t i = 0; i < n; ++i) out.data[i] = flags[i] != 0;
    return std::move(out.array);
}

}  // namespace veldrian::bind
