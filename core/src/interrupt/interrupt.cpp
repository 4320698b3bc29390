/*
 * Holds each thread's current check and its abandoned flag in thread-local variables, which scopes
 * replace and restore as a pair and which polls read to run the check.
 */
#include "interrupt/interrupt.hpp"

namespace veldrian_core::interrupt {

namespace {

constinit thread_local const Check* t_installed = nullptr;
constinit thread_local bool t_abandoned = false;

// Runs `check`, remembering that it threw.
void run(void (*check)(void*), void* context) {
    try {
        check(context);
    } catch (...) {
        // Stays set after the exception is caught, until a scope begins or ends on this thread.
        t_abandoned = true;
        throw;
    }
}

}  // namespace

Scope::Scope(Check check) noexcept
    : installed_(check), previous_(t_installed), previously_abandoned_(t_abandoned) {
    // Points into this object, so nested scopes must end in reverse order, on the thread that
    // created them.
    t_installed = &installed_;
    t_abandoned = false;
}

Scope::~Scope() {
    t_installed = previous_;
    t_abandoned = previously_abandoned_;
}

void poll() {
    const Check* check = t_installed;
    if (check != nullptr && check->check != nullptr) run(check->check, check->context);
}

void signalled() {
    const Check* check = t_installed;
    if (check == nullptr) return;
    if (check->signalled != nullptr) {
        run(check->signalled, check->context);
    } else if (check->check != nullptr) {
        run(check->check, check->context);
    }
}

bool abandoned() noexcept { return t_abandoned; }

Check installed() noexcept { return t_installed != nullptr ? *t_installed : Check{}; }

}  // namespace veldrian_core::interrupt
