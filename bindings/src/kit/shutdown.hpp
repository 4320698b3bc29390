// Which thread shuts the interpreter down, so that it alone goes on when it
// takes the lock back during shutdown (a finalizer that calls us), while
// any other thread that comes back then waits for the process's exit.
#pragma once

namespace veldrian::bind {

// Registers the exit function that notes the shutting-down thread: Python
// runs its exit functions in that thread just before shutdown begins. Best
// effort: if it cannot be registered, the error is cleared and every thread
// waits as before.
void watch_for_shutdown() noexcept;

}  // namespace veldrian::bind
