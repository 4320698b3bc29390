// A per-object borrow flag for classes whose methods may run while the
// interpreter lock is released, or may call back into Python: a method
// takes a shared or an exclusive borrow for its duration, and a borrow that
// conflicts with one already live raises RuntimeError instead of waiting.
//
//   struct Store { BorrowFlag borrow; ... };
//   py::object query(Store& self) { auto held = self.borrow.shared(); ... }
//   void close(Store& self) { auto held = self.borrow.exclusive(); ... }
//
// Texts: "Already mutably borrowed" for a shared borrow refused by a live
// exclusive one, "Already borrowed" for an exclusive borrow refused by any
// live borrow. The flag is atomic, so a borrow held by a thread running
// without the interpreter lock is seen by every other thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

namespace veldrian::bind {

class BorrowFlag {
public:
    class Held {
    public:
        Held(const Held&) = delete;
        Held& operator=(const Held&) = delete;
        Held(Held&& other) noexcept : flag_(other.flag_), exclusive_(other.exclusive_) { other.flag_ = nullptr; }
        Held& operator=(Held&&) = delete;
        ~Held();

    private:
        friend class BorrowFlag;
        Held(BorrowFlag* flag, bool exclusive) : flag_(flag), exclusive_(exclusive) {}
        BorrowFlag* flag_;
        bool exclusive_;
    };

    BorrowFlag() = default;
    BorrowFlag(const BorrowFlag&) = delete;
    BorrowFlag& operator=(const BorrowFlag&) = delete;

    // Raise RuntimeError (py::error_already_set) on conflict.
    [[nodiscard]] Held shared();
    [[nodiscard]] Held exclusive();

private:
    // Live shared borrows, or kExclusive.
    static constexpr std::int64_t kExclusive = -1;
    std::atomic<std::int64_t> state_{0};
};

// Turns on an object whose calls run one at a time without the interpreter
// lock: where a borrow flag refuses a second call, a call here waits for
// the one ahead of it to finish. Take the turn inside the lock-free work
// (kit/gil.hpp), never while holding the interpreter lock, which the call
// ahead needs back to finish; while it waits, the interrupt check runs, so
// Ctrl-C ends the wait as it ends the work.
//
//   struct Terrain { Turns turns; ... };
//   interruptible_without_gil([&] { auto turn = self.turns.wait(); return self.lookup(...); });
class Turns {
public:
    class Held {
    public:
        Held(const Held&) = delete;
        Held& operator=(const Held&) = delete;
        ~Held() { turns_.mutex_.unlock(); }

    private:
        friend class Turns;
        explicit Held(Turns& turns) : turns_(turns) {}
        Turns& turns_;
    };

    [[nodiscard]] Held wait();

private:
    std::timed_mutex mutex_;
};

// Shared and exclusive borrows of an object that threads share, for
// classes whose edits run without the interpreter lock or call back into
// Python: a borrow that conflicts with one of another thread waits for it to
// end (without the lock, which that thread needs to finish; Ctrl-C ends the
// wait), so calls from several threads run one after the other and give
// what they give one by one. A conflict on one thread cannot wait for
// itself (an edit's callback that uses the object being edited, say): it is
// refused with RuntimeError naming the object, and the edit in progress.
// So is a conflict met inside an edit's callback with another thread's
// borrow: that thread may be waiting for the edit in turn.
//
//   struct Box { Product product; ThreadBorrow borrow{"Product"}; };
//   auto held = box.borrow.shared();               // views, queries, writers
//   auto held = box.borrow.exclusive("retain");    // edits
class ThreadBorrow {
    struct State;

public:
    class Held {
    public:
        Held(const Held&) = delete;
        Held& operator=(const Held&) = delete;
        Held(Held&& other) noexcept : state_(other.state_), exclusive_(other.exclusive_) { other.state_ = nullptr; }
        Held& operator=(Held&&) = delete;
        ~Held();

    private:
        friend class ThreadBorrow;
        Held(State* state, bool exclusive) : state_(state), exclusive_(exclusive) {}
        State* state_;
        bool exclusive_;
    };

    // `type_name` names the object in refusals (a literal: it is kept).
    explicit ThreadBorrow(const char* type_name);
    // Objects are moved only while nothing borrows them (when made).
    ThreadBorrow(ThreadBorrow&&) noexcept;
    ThreadBorrow& operator=(ThreadBorrow&&) = delete;
    ~ThreadBorrow();

    // Call with the interpreter lock held. `call` names the edit (a literal).
    [[nodiscard]] Held shared() const;
    [[nodiscard]] Held exclusive(const char* call) const;

private:
    Held take(bool exclusive, const char* call) const;
    std::unique_ptr<State> state_;
};

}  // namespace veldrian::bind
