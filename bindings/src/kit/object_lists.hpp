// Long lists of bound objects, made with the interpreter lock held while
// other threads have it in turns.
//
//   auto rows = interruptible_without_gil([&] { return core::tabulate(...); });
//   return objects_of_each(*rows, [](Row& row) { return py::cast(std::move(row)); });
#pragma once

#include <pybind11/pybind11.h>

#include <cstddef>
#include <utility>

#include "kit/gil.hpp"

namespace veldrian::bind {

// Makes room in pybind11's table of live objects for `count` more (lock
// held). The table grows by moving every entry with the lock held, a tenth
// of a second and more once it holds a million, which no turn between items
// can split; with room made before the list, it has few entries to move.
// Memory that does not suffice leaves the table to grow as before.
void make_room_for_instances(std::size_t count);

// `list_of_each` for items that `convert` makes into bound objects, with
// room made for them in pybind11's table first.
template <typename Items, typename Convert>
pybind11::list objects_of_each(Items& items, Convert&& convert) {
    make_room_for_instances(items.size());
    return list_of_each(items, std::forward<Convert>(convert));
}

}  // namespace veldrian::bind
