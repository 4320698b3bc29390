// Long lists of bound objects, made with the interpreter lock held while
// other threads have it in turns.
//
//   auto rows = interruptible_without_gil([&] { return core::tabulate(...); });
//   return objects_of_each(*rows, [](Row& row) { return py::cast(std::move(row)); });
#pragma once

#include <pybind11/pybind11.h>

#include <chrono>
#include <cstddef>

#include "kit/gil.hpp"

namespace veldrian::bind {

// Makes room in pybind11's table of live objects for `count` more (lock
// held). The table grows by moving every entry with the lock held, a tenth
// of a second and more once it holds a million, which no turn between items
// can split; with room made before the list, it has few entries to move.
// Memory that does not suffice leaves the table to grow as before.
void make_room_for_instances(std::size_t count);

// Lets other threads have the lock between the items of a loop that holds
// it, as the interpreter does between bytecodes. A thread waiting for the
// lock asks for it once it has waited a switch interval
// (sys.getswitchinterval()), and only a release after that hands it over:
// one that comes sooner wakes the waiter, takes the lock back before it
// runs and starts its wait afresh, so letting go every millisecond can
// keep it waiting for the whole list. The lock is let go two switch
// intervals apart.
class LockTurns {
public:
    LockTurns() noexcept;  // lock held

    // Between items; `item` counts from 0. Lock held.
    void between_items(std::size_t item) {
        if (item % kItemsPerClockRead == 0 && item != 0) take_turn();
    }

private:
    static constexpr std::size_t kItemsPerClockRead = 256;
    void take_turn();

    std::chrono::steady_clock::duration period_;
    std::chrono::steady_clock::time_point next_;
};

// Frees the first `count` objects of `out`, from the last, with other
// threads having the lock in turns (lock held): freeing a million objects
// takes a few tenths of a second.
void free_in_turns(pybind11::list& out, std::size_t count) noexcept;

// A list of `convert(items[i])` for each of `items` (a vector or span, whose
// items `convert` may move from, each a bound object), built with the lock
// held, `check_signals_at` seeing Ctrl-C between items and other threads
// having the lock in turns. `items` are C++ values the caller owns or
// borrows, which no other thread changes meanwhile.
//
// A list left unfinished (Ctrl-C, a failed conversion) frees the objects it
// holds in turns too, before the exception leaves.
template <typename Items, typename Convert>
pybind11::list objects_of_each(Items& items, Convert&& convert) {
    make_room_for_instances(items.size());
    LockTurns turns;
    pybind11::list out(items.size());
    std::size_t made = 0;
    try {
        for (; made < items.size(); ++made) {
            check_signals_at(made);
            turns.between_items(made);
            out[made] = convert(items[made]);
        }
    } catch (...) {
        free_in_turns(out, made);
        throw;
    }
    return out;
}

}  // namespace veldrian::bind
