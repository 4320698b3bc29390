// Pieces for Python classes that are editable containers of core values or
// read-only results shaped as pairs.
//
//   Claimed<T>: a value with its per-object claim flag. Getters take
//   `self.claim.shared()`, setters `self.claim.exclusive()` before reading
//   their argument, so re-entrant code (an iterable that reads the object it
//   is being assigned to) fails with RuntimeError instead of seeing a half
//   state. Copies get a fresh flag.
//
//   refuse_delete(cls, "name"): `del obj.name` raises AttributeError "can't
//   delete attribute" (what Python 3.10 said; 3.11 names the property).
//
//   def_read_only_pair(cls, first, second, spec): len 2, items 0 and 1,
//   iteration over both; any other index IndexError, a non-int index the
//   argument error naming `idx`.
#pragma once

#include <pybind11/pybind11.h>

#include <utility>

#include "kit/args.hpp"
#include "kit/borrow.hpp"
#include "kit/value_class.hpp"

namespace veldrian::bind {

namespace py = pybind11;

template <class T>
struct Claimed {
    T value;
    mutable BorrowFlag claim;

    Claimed() = default;
    explicit Claimed(T v) : value(std::move(v)) {}
    Claimed(const Claimed& other) : value(other.value) {}
    Claimed(Claimed&& other) noexcept : value(std::move(other.value)) {}
    Claimed& operator=(const Claimed&) = delete;
};

// Replaces the property `name` of `cls` by one with the same getter, setter
// and doc whose deletion raises AttributeError "can't delete attribute".
void refuse_delete(py::handle cls, const char* name);

struct PairSpec {
    // Whether -1 and -2 reach items 1 and 0.
    bool negative_indices = false;
    const char* index_error = "index out of range";
    const char* len_doc = "__len__($self)\n--\n\nAlways 2.";
    const char* getitem_doc = "__getitem__($self, idx)\n--\n\nItem 0 or 1.";
    const char* iter_doc = "__iter__($self)\n--\n\nItem 0, then item 1.";
};

// Raises the refusal of a pair index: the argument error for a non-int,
// IndexError otherwise. Returns 0 or 1 for a valid index.
int pair_index(py::handle idx, const PairSpec& spec);

template <class T, class... Options, class First, class Second>
void def_read_only_pair(py::class_<T, Options...>& cls, First first, Second second, PairSpec spec = {}) {
    cls.def("__len__", [](const T&) { return 2; }, spec.len_doc);
    cls.def(
        "__getitem__",
        [first, second, spec](const T& self, py::object idx) -> py::object {
            return pair_index(idx, spec) == 0 ? py::object(first(self)) : py::object(second(self));
        },
        spec.getitem_doc, py::arg("idx"));
    cls.def(
        "__iter__",
        [first, second](const T& self) { return py::iter(py::make_tuple(first(self), second(self))); },
        spec.iter_doc);
}

}  // namespace veldrian::bind
