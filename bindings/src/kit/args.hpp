// Argument conversion for binding functions.
//
// Binding functions take their parameters as `py::object` and convert each
// one here, in the order of the text signature, so that every refusal has
// the same shape: a TypeError "argument '<name>': <conversion message>"
// whose __cause__ is the original TypeError. The OverflowError of an integer
// out of range keeps its class and is labelled the same way, so that the
// caller learns which argument it was. Any other conversion error (a
// UnicodeEncodeError, a MemoryError) passes through unchanged. pybind11's own
// casters are kept out of the signatures because their messages differ.
//
// A list argument of fixed or bounded length is read with its limit: the
// object's len() is asked first, and no more than limit + 1 items are ever
// converted, so that a huge or endless argument is refused as quickly as a
// slightly long one, by the caller's own length check. An unbounded one has
// room made for its len() items before any is read, so that a len() no
// memory holds is the MemoryError "argument '<name>': <count> items do not
// fit in memory" at once. The kit reads no list argument by iteration, which
// would follow an iterator past its len().
//
//   py::object solve(py::object x_m, py::object count, py::object mode) {
//       double x = arg_f64(x_m, "x_m");                 // float, int, __float__, __index__
//       std::uint16_t n = arg_u16(count, "count");       // int or __index__; OverflowError labelled
//       auto m = arg_convert("mode", [&] {               // relabels a TypeError thrown inside
//           return validity_mode_from_py(mode);
//       });
//       auto w = arg_optional(weight, [](py::handle h) { return arg_f64(h, "weight"); });
//       std::vector<std::string> ids = arg_str_list(ids_obj, "ids");
//       BytesOrPath src = arg_bytes_or_path(data, "data");
//       ...
//   }
//
// The `to_*` forms perform the same conversions without the argument label
// (they throw the bare conversion error); use them where a caller needs to
// try a reading and fall back to another.
#pragma once

#include <pybind11/pybind11.h>

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "interrupt/freed_aside.hpp"
#include "kit/gil.hpp"

namespace veldrian::bind {

namespace py = pybind11;

// Raises TypeError "argument '<name>': <message>" (throws
// py::error_already_set).
[[noreturn]] void raise_argument_error(const char* name, std::string_view message);

// Call only inside a catch block: a TypeError in flight (py::error_already_set
// matching TypeError, or py::type_error) becomes the argument error for
// `name` with the original as its cause, an OverflowError the same message
// as an OverflowError; anything else is rethrown as is.
[[noreturn]] void rethrow_as_argument_error(const char* name);

// Runs `convert()` and labels a TypeError it throws with the argument name.
// Use it around conversions that come from elsewhere in the kit (enumeration
// and value-class conversions).
template <typename F>
auto arg_convert(const char* name, F&& convert) -> decltype(std::forward<F>(convert)()) {
    try {
        return std::forward<F>(convert)();
    } catch (...) {
        rethrow_as_argument_error(name);
    }
}

// ---- Unlabelled conversions (throw the bare conversion error) ----

// A Python float, int, or object with __float__ or __index__.
double to_f64(py::handle obj);
// A Python int or object with __index__ (a float is refused).
std::int64_t to_i64(py::handle obj);
// Same, in 0..=2^64-1; a negative value is an OverflowError.
std::uint64_t to_u64(py::handle obj);
// Same, within [min, max]; outside is an OverflowError.
std::int64_t to_int_in_range(py::handle obj, std::int64_t min, std::int64_t max);
// A Python bool (or NumPy bool scalar); ints are refused.
bool to_bool(py::handle obj);
// A Python str, as UTF-8.
std::string to_str(py::handle obj);

// ---- Labelled conversions ----

double arg_f64(py::handle obj, const char* name);
std::int64_t arg_i64(py::handle obj, const char* name);
std::int32_t arg_i32(py::handle obj, const char* name);
std::uint64_t arg_u64(py::handle obj, const char* name);
std::uint32_t arg_u32(py::handle obj, const char* name);
std::uint16_t arg_u16(py::handle obj, const char* name);
std::uint8_t arg_u8(py::handle obj, const char* name);
bool arg_bool(py::handle obj, const char* name);
std::string arg_str(py::handle obj, const char* name);
// `bytes` only (a bytearray or memoryview is refused).
std::string arg_bytes(py::handle obj, const char* name);
// `bytes` or `bytearray`.
std::string arg_bytes_like(py::handle obj, const char* name);

// A byte sequence: `bytes`, `bytearray`, or any other sequence of integers
// 0 to 255 (an integer outside that range is the OverflowError of the
// conversion). A `str` is refused: text is never read as bytes.
std::string arg_byte_sequence(py::handle obj, const char* name);

// A file-system path: a `str`, or an os.PathLike whose path is a `str`,
// encoded with the file-system encoding. A path with a NUL byte raises
// ValueError "embedded null byte" (the system call would name another file).
std::string arg_fs_path(py::handle obj, const char* name);

// The input of a `load_*` function: the content itself, or a file path.
struct BytesOrPath {
    bool is_path = false;
    std::string bytes;  // the content when !is_path
    std::string path;   // the file-system encoded path when is_path
};
// `bytes` or `bytearray` as content; `str` or any os.PathLike as a path.
BytesOrPath arg_bytes_or_path(py::handle obj, const char* name);

// Nothing when `value` is finite; otherwise ValueError "{name} must be
// finite". Checks that must come before any lookup call it themselves.
void require_finite(const char* name, double value);

// None gives nullopt; anything else goes through `convert(obj)`, which
// labels its own refusals.
template <typename F>
auto arg_optional(py::handle obj, F&& convert)
    -> std::optional<std::decay_t<std::invoke_result_t<F, py::handle>>> {
    if (obj.is_none()) {
        return std::nullopt;
    }
    return std::forward<F>(convert)(obj);
}

// A Python sequence for element-wise conversion. A `str` is refused with
// "Can't extract `str` to `Vec`", a non-sequence with the conversion error
// naming 'Sequence'. Both as the argument error for `name`.
py::sequence arg_sequence(py::handle obj, const char* name);

// Raises the bare TypeError "Can't extract `str` to `Vec`" (no argument
// label) when `obj` is a `str`; for the list parameters whose refusal of
// text is worded without the label.
void refuse_text_as_list(py::handle obj);

// No limit on a list argument's length.
inline constexpr std::size_t kUnbounded = std::numeric_limits<std::size_t>::max();

// How many items of `seq` to convert under `limit`: its len(), but never more
// than limit + 1. A length beyond what len() can report counts as longer than
// any limit. Sets `*length` (when given) to the len() found (kUnbounded when
// it could not be reported).
std::size_t items_to_read(const py::sequence& seq, std::size_t limit, std::size_t* length);

// MemoryError "argument '<name>': <count> items do not fit in memory".
[[noreturn]] void raise_too_many_items(const char* name, std::size_t count);

// One factor of the size of a call's result: how many of what ("satellites").
struct Extent {
    std::size_t count;
    const char* what;
};

// MemoryError "<call>: <n> <what> × <m> <what> need <bytes> bytes, which do
// not fit in memory", for a result of the product of the extents' counts
// items of `item_bytes` each; the byte count is exact even where it exceeds
// size_t.
[[noreturn]] void raise_too_many_items(const char* call, std::initializer_list<Extent> extents,
                                       std::size_t item_bytes);

// MemoryError "<call>: <n> <what> × <m> <what> need <bytes> bytes<purpose>,
// which do not fit in memory", for storage a call makes besides its result
// (`purpose` " of working storage", say).
[[noreturn]] void raise_no_memory(const char* call, std::initializer_list<Extent> extents, std::size_t bytes,
                                  std::string_view purpose);

// The result of `work()`; an allocation it could not make (bad_alloc, a
// size beyond what a container can hold, or the interpreter's MemoryError)
// becomes `refuse()`, which raises the MemoryError naming what it was.
template <typename F, typename R>
auto naming_memory_errors(F&& work, R&& refuse) -> decltype(std::forward<F>(work)()) {
    try {
        return std::forward<F>(work)();
    } catch (const std::bad_alloc&) {
    } catch (const std::length_error&) {
    } catch (py::error_already_set& e) {
        if (!e.matches(PyExc_MemoryError)) throw;
    }
    refuse();
    std::unreachable();
}

// Whether the product of the extents' counts times `item_bytes` fits in size_t.
bool items_fit_in_size(std::initializer_list<Extent> extents, std::size_t item_bytes) noexcept;

// The result of `allocate()`, which makes the whole storage of a call's
// result, made before any of it is computed: a result whose size is the
// product of the call's arguments can be far beyond memory, and is then
// refused at once (raise_too_many_items naming the call and the extents)
// instead of after the work that would fill it. A byte count beyond size_t
// is refused without trying.
template <typename F>
auto allocate_items(const char* call, std::initializer_list<Extent> extents, std::size_t item_bytes, F&& allocate)
    -> decltype(std::forward<F>(allocate)()) {
    if (!items_fit_in_size(extents, item_bytes)) raise_too_many_items(call, extents, item_bytes);
    return naming_memory_errors(std::forward<F>(allocate), [&] { raise_too_many_items(call, extents, item_bytes); });
}

// Makes room in `out` for the `count` items of the argument `name` before
// any is read, so that a len() no memory holds is refused at once by the
// allocation itself (raise_too_many_items) instead of after a slow growth.
template <typename V>
void reserve_items(V& out, std::size_t count, const char* name) {
    try {
        out.reserve(count);
    } catch (const std::bad_alloc&) {
        raise_too_many_items(name, count);
    } catch (const std::length_error&) {
        raise_too_many_items(name, count);
    }
}

// The items of the sequence argument `name` as a list or tuple, for reading
// in place through PySequence_Fast_ITEMS: a list or tuple itself, any other
// sequence its len() items read by index into a new list. Unlike
// PySequence_Fast, which iterates, the length comes first, so a huge len()
// is refused as reserve_items refuses it and an endless iterator is never
// asked. The caller has checked that `obj` is a sequence.
py::object arg_fast_sequence(py::handle obj, const char* name);

// Whether the items of T already converted are freed on a thread of their
// own when Ctrl-C stops the conversion of a list of them, so that the
// KeyboardInterrupt does not wait for them (interrupt/freed_aside.hpp):
// hundreds of thousands of arc epochs take a second or more to free. Only
// for core values, which may be freed without the interpreter lock; a
// binding opts its type in by specialising this.
template <typename T>
inline constexpr bool kFreedAsideOnSignal = false;

// Converts every element with `convert(item)` (an unlabelled conversion);
// a TypeError of any element becomes the argument error for `name`. With a
// `limit`, at most limit + 1 elements are converted, so that a longer list
// reaches the caller's length check at once; `*length` (when given) receives
// the list's own length for the caller's message. Ctrl-C stops a long
// conversion (check_signals_at, kit/gil.hpp). Items whose copies memory
// cannot hold are the MemoryError of raise_too_many_items, like a len() no
// memory holds.
template <typename T, typename F>
std::vector<T> arg_list(py::handle obj, const char* name, F&& convert, std::size_t limit = kUnbounded,
                        std::size_t* length = nullptr) {
    py::sequence seq = arg_sequence(obj, name);
    return arg_convert(name, [&] {
        std::vector<T> out;
        const std::size_t n = items_to_read(seq, limit, length);
        reserve_items(out, n, name);
        // The room is made, but an item's own storage (the vectors and
        // texts inside a core value) can still be more than memory holds.
        // A MemoryError an item's conversion raised is its own, already
        // worded (a list inside the item that memory cannot hold).
        try {
            for (std::size_t i = 0; i < n; ++i) {
                try {
                    check_signals_at(i);
                } catch (const py::error_already_set&) {
                    if constexpr (kFreedAsideOnSignal<T>) veldrian_core::interrupt::free_aside(out);
                    throw;
                }
                out.push_back(convert(py::object(seq[i])));
            }
        } catch (const std::bad_alloc&) {
            raise_too_many_items(name, n);
        } catch (const std::length_error&) {
            raise_too_many_items(name, n);
        }
        return out;
    });
}

std::vector<double> arg_f64_list(py::handle obj, const char* name, std::size_t limit = kUnbounded,
                                 std::size_t* length = nullptr);
std::vector<std::int64_t> arg_i64_list(py::handle obj, const char* name, std::size_t limit = kUnbounded,
                                       std::size_t* length = nullptr);
std::vector<std::string> arg_str_list(py::handle obj, const char* name, std::size_t limit = kUnbounded,
                                      std::size_t* length = nullptr);

}  // namespace veldrian::bind
