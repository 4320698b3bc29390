// Long lists of bound objects, made with the interpreter lock held while
// other threads have it in turns.
//
//   auto rows = interruptible_without_gil([&] { return core::tabulate(...); });
//   return owned_objects(*rows);
#pragma once

#include <pybind11/pybind11.h>

#include <cstddef>
#include <type_traits>
#include <typeinfo>
#include <utility>

#include "kit/gil.hpp"

namespace veldrian::bind {

// pybind11's record of the class bound for `type`; a class not bound is a
// fault of the bindings, raised as such.
const pybind11::detail::type_info* bound_type_info(const std::type_info& type);

// Wraps `value` (allocated with `new` as an object of the class `type`
// records) in a new object that owns it, lock held; frees it with
// `destroy` when the object cannot be made.
pybind11::object adopt_owned(const pybind11::detail::type_info* type, void* value, void (*destroy)(void*));

// A new object of T's bound class owning `value`, as py::cast of a moved
// value makes it, but kept out of pybind11's table of live objects. That
// table only maps C++ addresses back to objects that alias them, and a
// fresh copy aliases nothing; entering and leaving it costs a lookup in a
// table of millions, which made freeing a long list, and so stopping at
// Ctrl-C while one was made, take seconds.
template <typename T>
pybind11::object owned_object(T value) {
    static_assert(std::is_base_of_v<pybind11::detail::type_caster_generic, pybind11::detail::make_caster<T>>,
                  "only a bound class has objects to own its values");
    static_assert(!std::is_polymorphic_v<T>, "a copy of a polymorphic value would be cast to its dynamic type");
    // Looked up by the type's name once, not once per object of a list.
    static const pybind11::detail::type_info* const type = bound_type_info(typeid(T));
    return adopt_owned(type, new T(std::move(value)), [](void* p) { delete static_cast<T*>(p); });
}

// `list_of_each` of a new owned object per item (`owned_object`), moved
// from `items` (a temporary too, which lives until the list is made).
template <typename Items>
pybind11::list owned_objects(Items&& items) {
    return list_of_each(items, [](auto& item) { return owned_object(std::move(item)); });
}

// The same, copying `items`.
template <typename Items>
pybind11::list owned_copies(const Items& items) {
    return list_of_each(items, [](const auto& item) { return owned_object(item); });
}

}  // namespace veldrian::bind
