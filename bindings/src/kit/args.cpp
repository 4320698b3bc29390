/*
 * Converts Python arguments to C++ values and raises Python errors that name the argument at
 * fault. Raw `to_*` converters throw without a name; most `arg_*` functions run one through
 * `labelled`, which passes the exception in flight to `rethrow_as_argument_error`. That rebuilds
 * TypeError and OverflowError with the label, keeping the original as cause, and lets other errors
 * through unchanged. The rest measures sequences, counts the bytes that products of extents need,
 * and words the MemoryError for sizes that do not fit. The conversions call the Python C API, so
 * the interpreter lock must be held on entry.
 */
#include "kit/args.hpp"
#include "kit/bytes_view.hpp"

#include <cmath>

#include <Python.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>

#include "kit/fs_path.hpp"
#include "kit/value_class.hpp"

namespace veldrian::bind {
namespace {

// Raises `type` "argument '<name>': <message>" whose cause is `cause`. A
// message that already carries the label (a labelled conversion inside a
// labelled conversion of the same argument) is not labelled twice.
[[noreturn]] void raise_labelled_as(PyObject* type, const char* name, std::string_view message, py::object cause) {
    std::string text = "argument '";
    text += name;
    text += "': ";
    // For name "n" the label is "argument 'n': ". A message that already starts with exactly that
    // clears the prefix and goes out as it came; a label for a different name is kept and gets
    // this one in front.
    if (message.starts_with(text)) {
        text.clear();
    }
    text += message;
    py::str py_text(text);
    PyObject* exc = PyObject_CallOneArg(type, py_text.ptr());
    if (exc == nullptr) {
        throw py::error_already_set();
    }
    if (cause) {
        PyException_SetCause(exc, cause.release().ptr());  // steals the reference
    }
    // PyErr_SetObject takes its own reference, so ours is dropped before error_already_set picks
    // up the pending error.
    PyErr_SetObject(type, exc);
    Py_DECREF(exc);
    throw py::error_already_set();
}

// Raises TypeError "argument '<name>': <message>" whose cause is `cause`.
[[noreturn]] void raise_labelled(const char* name, std::string_view message, py::object cause) {
    raise_labelled_as(PyExc_TypeError, name, message, std::move(cause));
}

[[noreturn]] void throw_python_error() { throw py::error_already_set(); }

// A copy of the content of an object nobody can change (a str's UTF-8, a
// bytes object's bytes). Texts of hundreds of megabytes take a good part of
// a second to copy, so a long one is copied with the interpreter lock let
// go: other threads run meanwhile. The storage is taken with the lock, so a
// text that does not fit is refused as the argument's.
std::string copy_of_unchanging(const char* data, std::size_t size) {
    constexpr std::size_t kCopiedWithLock = std::size_t{1} << 22;
    // The threshold is 1 << 22 = 4,194,304 bytes; a text of exactly that size already takes the
    // path without the lock.
    if (size < kCopiedWithLock) return std::string(data, size);
    std::string out;
    // The callback returns n without writing, which sets the length without zero-filling first;
    // the memcpy below supplies the content.
    out.resize_and_overwrite(size, [](char*, std::size_t n) { return n; });
    // From here until return no Python API may be called. The caller must keep the source object
    // alive, since no reference to it is taken here.
    const LockReleased release;
    std::memcpy(out.data(), data, size);
    return out;
}

std::string utf8_of(PyObject* text) {
    Py_ssize_t size = 0;
    // The pointer belongs to the str, which caches its UTF-8. It is null for text with lone
    // surrogates, which have no UTF-8 form; the error is then UnicodeEncodeError, a ValueError, so
    // it leaves `labelled` without a label.
    const char* data = PyUnicode_AsUTF8AndSize(text, &size);
    if (data == nullptr) {
        throw_python_error();
    }
    return copy_of_unchanging(data, static_cast<std::size_t>(size));
}

bool is_numpy_bool(PyObject* obj) {
    // numpy.bool_ (named numpy.bool since NumPy 2) without importing NumPy.
    const char* tp_name = Py_TYPE(obj)->tp_name;
    return std::strcmp(tp_name, "numpy.bool") == 0 || std::strcmp(tp_name, "numpy.bool_") == 0;
}

// Runs a raw converter and labels what it throws. The catch block has no return because
// rethrow_as_argument_error always throws.
template <typename T>
T labelled(const char* name, T (*convert)(py::handle), py::handle obj) {
    try {
        return convert(obj);
    } catch (...) {
        rethrow_as_argument_error(name);
    }
}

}  // namespace

void raise_argument_error(const char* name, std::string_view message) {
    raise_labelled(name, message, py::object());
}

// Must be called from inside a catch block: the bare `throw` raises the current exception again so
// that it can be sorted by type, and with none in flight it would terminate the process.
void rethrow_as_argument_error(const char* name) {
    try {
        throw;
    } catch (py::error_already_set& e) {
        // OverflowError keeps its type, so callers can tell a number out of range from an object
        // of the wrong kind. Subclasses match too and come out as plain OverflowError with the
        // original as cause.
        if (e.matches(PyExc_OverflowError)) {
            py::object original = e.value();
            std::string message = py::str(original);
            raise_labelled_as(PyExc_OverflowError, name, message, std::move(original));
        }
        // ValueError, MemoryError, KeyboardInterrupt and the like go on as they are, with their
        // type and traceback intact.
        if (!e.matches(PyExc_TypeError)) {
            throw;
        }
        py::object original = e.value();
        std::string message = py::str(original);
        raise_labelled(name, message, std::move(original));
    } catch (py::type_error& e) {
        std::string message = e.what();
        py::str py_text(message);
        // A py::type_error is still a C++ exception with no Python object behind it, so a
        // TypeError instance is made here to serve as the cause.
        PyObject* original = PyObject_CallOneArg(PyExc_TypeError, py_text.ptr());
        if (original == nullptr) {
            throw py::error_already_set();
        }
        raise_labelled(name, message, py::reinterpret_steal<py::object>(original));
    }
}

double to_f64(py::handle obj) {
    const double value = PyFloat_AsDouble(obj.ptr());
    // -1.0 is both the error signal and a valid value, so only a pending Python error tells them
    // apart. NaN and infinities pass; require_finite is the separate check for them.
    if (value == -1.0 && PyErr_Occurred()) {
        throw_python_error();
    }
    return value;
}

std::int64_t to_i64(py::handle obj) {
    // PyLong_AsLongLong reads __index__ and refuses floats with
    // "'float' object cannot be interpreted as an integer".
    const long long value = PyLong_AsLongLong(obj.ptr());
    if (value == -1 && PyErr_Occurred()) {
        throw_python_error();
    }
    return static_cast<std::int64_t>(value);
}

std::uint64_t to_u64(py::handle obj) {
    // PyLong_AsUnsignedLongLong accepts int objects only and does not call __index__, so
    // integer-like objects such as NumPy integers are turned into an int first. Floats fail here
    // with TypeError, negative numbers below with OverflowError.
    PyObject* index = PyNumber_Index(obj.ptr());
    if (index == nullptr) {
        throw_python_error();
    }
    const unsigned long long value = PyLong_AsUnsignedLongLong(index);
    Py_DECREF(index);
    // The error signal equals 2^64 - 1, itself a valid argument, hence the second test.
    if (value == static_cast<unsigned long long>(-1) && PyErr_Occurred()) {
        throw_python_error();
    }
    return static_cast<std::uint64_t>(value);
}

std::int64_t to_int_in_range(py::handle obj, std::int64_t min, std::int64_t max) {
    const std::int64_t value = to_i64(obj);
    // Both bounds are inclusive. With the bounds of to_u8, 255 passes and 256 or -1 raises
    // OverflowError; a value beyond 64 bits has already failed in to_i64.
    if (value < min || value > max) {
        PyErr_SetString(PyExc_OverflowError, "out of range integral type conversion attempted");
        throw_python_error();
    }
    return value;
}

bool to_bool(py::handle obj) {
    if (PyBool_Check(obj.ptr())) {
        return obj.ptr() == Py_True;
    }
    // NumPy's boolean is not a subclass of Python's bool, so it needs its own branch. Integers are
    // refused: 0 and 1 do not count as booleans here.
    if (is_numpy_bool(obj.ptr())) {
        const int truth = PyObject_IsTrue(obj.ptr());
        if (truth < 0) {
            throw_python_error();
        }
        return truth != 0;
    }
    throw type_conversion_error(obj, "PyBool");
}

std::string to_str(py::handle obj) {
    if (!PyUnicode_Check(obj.ptr())) {
        throw type_conversion_error(obj, "PyString");
    }
    return utf8_of(obj.ptr());
}

namespace {

std::string to_bytes(py::handle obj) {
    if (!PyBytes_Check(obj.ptr())) {
        throw type_conversion_error(obj, "PyBytes");
    }
    return copy_of_unchanging(PyBytes_AS_STRING(obj.ptr()), static_cast<std::size_t>(PyBytes_GET_SIZE(obj.ptr())));
}

std::string to_bytes_like(py::handle obj) {
    // A bytearray can be changed or resized by another thread, so it is copied with the lock held
    // and never goes through copy_of_unchanging.
    if (PyByteArray_Check(obj.ptr())) {
        return std::string(PyByteArray_AS_STRING(obj.ptr()),
                           static_cast<std::size_t>(PyByteArray_GET_SIZE(obj.ptr())));
    }
    return to_bytes(obj);
}

std::int64_t to_i32(py::handle obj) {
    return to_int_in_range(obj, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max());
}
// The unsigned 32-bit maximum, 4,294,967,295, fits in int64_t, so the signed range check serves
// here; 64-bit unsigned values do not fit and go through to_u64.
std::int64_t to_u32(py::handle obj) { return to_int_in_range(obj, 0, std::numeric_limits<std::uint32_t>::max()); }
std::int64_t to_u16(py::handle obj) { return to_int_in_range(obj, 0, std::numeric_limits<std::uint16_t>::max()); }
std::int64_t to_u8(py::handle obj) { return to_int_in_range(obj, 0, std::numeric_limits<std::uint8_t>::max()); }

BytesOrPath to_bytes_or_path(py::handle obj) {
    BytesOrPath out;
    PyObject* ptr = obj.ptr();
    // Tested before the path branch because os.fspath also accepts bytes; here a bytes object is
    // content, never a file name.
    if (PyBytes_Check(ptr) || PyByteArray_Check(ptr)) {
        out.bytes = to_bytes_like(obj);
        return out;
    }
    // The type is asked, not the instance, because that is where os.fspath looks up __fspath__. A
    // str has no such method but is a valid path, so it is let through first.
    if (!PyUnicode_Check(ptr) && PyObject_HasAttrString(reinterpret_cast<PyObject*>(Py_TYPE(ptr)), "__fspath__") == 0) {
        throw type_conversion_error(obj, "bytes, bytearray or os.PathLike");
    }
    PyObject* fs = PyOS_FSPath(ptr);
    if (fs == nullptr) {
        throw_python_error();
    }
    py::object fs_obj = py::reinterpret_steal<py::object>(fs);
    // A path object's __fspath__ may return bytes; these are already in file-system form and are
    // taken unchanged.
    if (PyBytes_Check(fs)) {
        out.path = to_bytes(fs_obj);
    } else {
        // The file-system encoding keeps undecodable names (surrogate escapes) intact.
        PyObject* encoded = PyUnicode_EncodeFSDefault(fs);
        if (encoded == nullptr) {
            throw_python_error();
        }
        py::object encoded_obj = py::reinterpret_steal<py::object>(encoded);
        out.path = to_bytes(encoded_obj);
    }
    out.is_path = true;
    return out;
}

std::string to_fs_path(py::handle obj) {
    PyObject* ptr = obj.ptr();
    if (!PyUnicode_Check(ptr) && PyObject_HasAttrString(reinterpret_cast<PyObject*>(Py_TYPE(ptr)), "__fspath__") == 0) {
        throw type_conversion_error(obj, "str or os.PathLike");
    }
    PyObject* fs = PyOS_FSPath(ptr);
    if (fs == nullptr) {
        throw_python_error();
    }
    py::object fs_obj = py::reinterpret_steal<py::object>(fs);
    // Stricter than to_bytes_or_path: a path object whose __fspath__ returns bytes is refused.
    if (!PyUnicode_Check(fs)) {
        throw type_conversion_error(fs_obj, "str");
    }
    return fs_encoded(fs_obj);
}

}  // namespace

double arg_f64(py::handle obj, const char* name) { return labelled(name, &to_f64, obj); }
std::int64_t arg_i64(py::handle obj, const char* name) { return labelled(name, &to_i64, obj); }
// The cast loses nothing, since to_i32 has already refused values outside the 32-bit range. The
// narrower unsigned versions below work the same way.
std::int32_t arg_i32(py::handle obj, const char* name) {
    return static_cast<std::int32_t>(labelled(name, &to_i32, obj));
}
std::uint64_t arg_u64(py::handle obj, const char* name) { return labelled(name, &to_u64, obj); }
std::uint32_t arg_u32(py::handle obj, const char* name) {
    return static_cast<std::uint32_t>(labelled(name, &to_u32, obj));
}
std::uint16_t arg_u16(py::handle obj, const char* name) {
    return static_cast<std::uint16_t>(labelled(name, &to_u16, obj));
}
std::uint8_t arg_u8(py::handle obj, const char* name) {
    return static_cast<std::uint8_t>(labelled(name, &to_u8, obj));
}
bool arg_bool(py::handle obj, const char* name) { return labelled(name, &to_bool, obj); }
std::string arg_str(py::handle obj, const char* name) { return labelled(name, &to_str, obj); }
std::string arg_bytes(py::handle obj, const char* name) { return labelled(name, &to_bytes, obj); }
std::string arg_bytes_like(py::handle obj, const char* name) { return labelled(name, &to_bytes_like, obj); }
// Nothing is copied: the view points into the bytes object and is valid only while the caller
// keeps that object alive.
std::string_view arg_bytes_view(py::handle obj, const char* name) {
    if (!PyBytes_Check(obj.ptr())) static_cast<void>(arg_bytes(obj, name));  // raises the argument error
    return {PyBytes_AS_STRING(obj.ptr()), static_cast<std::size_t>(PyBytes_GET_SIZE(obj.ptr()))};
}
// The view points at the UTF-8 cached inside the str, so it must not outlive the str.
std::string_view arg_str_view(py::handle obj, const char* name) {
    if (!PyUnicode_Check(obj.ptr())) static_cast<void>(arg_str(obj, name));  // raises the argument error
    Py_ssize_t size = 0;
    const char* data = PyUnicode_AsUTF8AndSize(obj.ptr(), &size);
    if (data == nullptr) {
        PyErr_Clear();
        static_cast<void>(arg_str(obj, name));  // raises the encoding error as a copy does
    }
    return {data, static_cast<std::size_t>(size)};
}
std::string arg_byte_sequence(py::handle obj, const char* name) {
    return arg_convert(name, [&] {
        PyObject* ptr = obj.ptr();
        if (PyBytes_Check(ptr) || PyByteArray_Check(ptr)) {
            return to_bytes_like(obj);
        }
        // Text satisfies the sequence protocol, so it is excluded by name; sets and iterators fail
        // the second test.
        if (PyUnicode_Check(ptr) || !PySequence_Check(ptr)) {
            throw type_conversion_error(obj, "bytes, bytearray or a sequence of integers 0 to 255");
        }
        py::sequence seq = py::reinterpret_borrow<py::sequence>(obj);
        const std::size_t n = py::len(seq);
        std::string out;
        reserve_items(out, n, name);
        for (std::size_t i = 0; i < n; ++i) {
            check_signals_at(i);
            // The py::object holds the item while to_u8 may run its __index__. Going through
            // unsigned char keeps the bit pattern, so 200 is stored as the byte 0xC8.
            out.push_back(static_cast<char>(static_cast<unsigned char>(to_u8(py::object(seq[i])))));
        }
        return out;
    });
}
std::string arg_fs_path(py::handle obj, const char* name) { return labelled(name, &to_fs_path, obj); }
BytesOrPath arg_bytes_or_path(py::handle obj, const char* name) {
    return labelled(name, &to_bytes_or_path, obj);
}

py::sequence arg_sequence(py::handle obj, const char* name) {
    try {
        if (PyUnicode_Check(obj.ptr())) {
            // Text is never read as a sequence of characters.
            throw py::type_error("Can't extract `str` to `Vec`");
        }
        // Passes for lists, tuples, ranges and NumPy arrays, and also for bytes; dicts and sets
        // fail.
        if (PySequence_Check(obj.ptr()) == 0) {
            throw type_conversion_error(obj, "Sequence");
        }
    } catch (...) {
        rethrow_as_argument_error(name);
    }
    return py::reinterpret_borrow<py::sequence>(obj);
}

// The exception carries no argument name; a caller that has one must label it.
void refuse_text_as_list(py::handle obj) {
    if (PyUnicode_Check(obj.ptr())) throw py::type_error("Can't extract `str` to `Vec`");
}

std::size_t items_to_read(const py::sequence& seq, std::size_t limit, std::size_t* length) {
    const Py_ssize_t n = PyObject_Size(seq.ptr());
    std::size_t found = 0;
    if (n < 0) {
        // A len() too large for the interpreter to report is longer than any
        // limit; without a limit it is the error it is.
        if (limit == kUnbounded || !PyErr_ExceptionMatches(PyExc_OverflowError)) throw py::error_already_set();
        PyErr_Clear();
        found = kUnbounded;
    } else {
        found = static_cast<std::size_t>(n);
    }
    // The caller gets the full length, not the capped count.
    if (length != nullptr) *length = found;
    // One item past the limit is allowed, so a reader can tell "too long" from "just full". With
    // limit 10, a sequence of 25 gives 11 and one of 7 gives 7.
    return limit == kUnbounded ? found : std::min(found, limit + 1);
}

void raise_too_many_items(const char* name, std::size_t count) {
    raise_labelled_as(PyExc_MemoryError, name, std::to_string(count) + " items do not fit in memory", py::object());
}

namespace {

using Bytes = unsigned __int128;

// The extents' product times `item_bytes`; false when even 128 bits
// overflow, which no pair of in-memory arguments reaches.
bool product_bytes(std::initializer_list<Extent> extents, std::size_t item_bytes, Bytes* bytes) noexcept {
    Bytes out = item_bytes;
    for (const Extent& e : extents) {
        if (__builtin_mul_overflow(out, static_cast<Bytes>(e.count), &out)) return false;
    }
    *bytes = out;
    return true;
}

std::string decimal(Bytes value) {
    std::string digits;
    // The do-while makes zero come out as "0" instead of an empty string. Digits arrive lowest
    // first and go in at the front: 305 builds "5", "05", "305".
    do {
        digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(value % 10)));
        value /= 10;
    } while (value != 0);
    return digits;
}

}  // namespace

bool items_fit_in_size(std::initializer_list<Extent> extents, std::size_t item_bytes) noexcept {
    Bytes bytes = 0;
    // Extents of 2^33 and 2^31 with 8-byte items need 2^67 bytes: 128 bits hold that, size_t does
    // not, so the result is false. An overflow of 128 bits is false as well.
    return product_bytes(extents, item_bytes, &bytes) && bytes <= std::numeric_limits<std::size_t>::max();
}

namespace {

// "<call>: <n> <what> × <m> <what> need <need>, which do not fit in memory".
[[noreturn]] void raise_extents_need(const char* call, std::initializer_list<Extent> extents, const std::string& need) {
    std::string message = std::string(call) + ": ";
    // Empty before the first extent and a multiplication sign afterwards, as in "f: 3 rows × 4
    // columns need 96 bytes, ...".
    const char* times = "";
    for (const Extent& e : extents) {
        message += times + std::to_string(e.count) + " " + e.what;
        times = " \u00d7 ";
    }
    message += " need " + need + ", which do not fit in memory";
    PyErr_SetString(PyExc_MemoryError, message.c_str());
    throw py::error_already_set();
}

}  // namespace

void raise_too_many_items(const char* call, std::initializer_list<Extent> extents, std::size_t item_bytes) {
    Bytes bytes = 0;
    const bool counted = product_bytes(extents, item_bytes, &bytes);
    // On overflow product_bytes leaves `bytes` at zero, so the number may be printed only when
    // `counted` is true.
    raise_extents_need(call, extents, counted ? decimal(bytes) + " bytes" : "more bytes than 128 bits count");
}

void raise_no_memory(const char* call, std::initializer_list<Extent> extents, std::size_t bytes,
                     std::string_view purpose) {
    // `purpose` is appended directly after "bytes", so a non-empty one must bring its own leading
    // space.
    raise_extents_need(call, extents, std::to_string(bytes) + " bytes" + std::string(purpose));
}

py::object arg_fast_sequence(py::handle obj, const char* name) {
    // Exact lists and tuples are returned without a copy. Subclasses may override item access, so
    // they are read item by item into a new list, like other sequences. The argument must already
    // be known to be a sequence.
    if (PyList_CheckExact(obj.ptr()) || PyTuple_CheckExact(obj.ptr())) {
        return py::reinterpret_borrow<py::object>(obj);
    }
    const std::size_t n = items_to_read(py::reinterpret_borrow<py::sequence>(obj), kUnbounded, nullptr);
    PyObject* list = PyList_New(static_cast<Py_ssize_t>(n));
    if (list == nullptr) {
        // Replaces the interpreter's bare MemoryError with one that names the argument and its
        // item count.
        PyErr_Clear();
        raise_too_many_items(name, n);
    }
    // Owning the list before it is filled means a throw in the loop frees it; slots not yet set
    // are null, which list deallocation accepts.
    py::object out = py::reinterpret_steal<py::object>(list);
    for (std::size_t i = 0; i < n; ++i) {
        check_signals_at(i);
        PyObject* item = PySequence_GetItem(obj.ptr(), static_cast<Py_ssize_t>(i));
        // The length was read once: a sequence that shrinks meanwhile fails here, and items added
        // later are not read.
        if (item == nullptr) throw py::error_already_set();
        // Takes over the new reference from PySequence_GetItem, so there is no decref.
        PyList_SET_ITEM(list, static_cast<Py_ssize_t>(i), item);
    }
    return out;
}

std::vector<double> arg_f64_list(py::handle obj, const char* name, std::size_t limit, std::size_t* length) {
    return arg_list<double>(obj, name, [](py::handle item) { return to_f64(item); }, limit, length);
}
std::vector<std::int64_t> arg_i64_list(py::handle obj, const char* name, std::size_t limit, std::size_t* length) {
    return arg_list<std::int64_t>(obj, name, [](py::handle item) { return to_i64(item); }, limit, length);
}
// Items must be str already; to_str does not call str(), so a number in the list is a TypeError.
std::vector<std::string> arg_str_list(py::handle obj, const char* name, std::size_t limit, std::size_t* length) {
    return arg_list<std::string>(obj, name, [](py::handle item) { return to_str(item); }, limit, length);
}

void require_finite(const char* name, double value) {
    // Refuses NaN and both infinities with ValueError; the text starts with the bare name, without
    // the "argument" label.
    if (!std::isfinite(value)) throw py::value_error(std::string(name) + " must be finite");
}

}  // namespace veldrian::bind
