#include "interrupt/interrupt.hpp"

namespace veldrian_core::interrupt {

namespace {

constinit thread_local const Check* t_installed = nullptr;

}  // namespace

Scope::Scope(Check check) noexcept : installed_(check), previous_(t_installed) { t_installed = &installed_; }

Scope::~Scope() { t_installed = previous_; }

void poll() {
    const Check* check = t_installed;
    if (check != nullptr && check->check != nullptr) check->check(check->context);
}

void signalled() {
    const Check* check = t_installed;
    if (check == nullptr) return;
    if (check->signalled != nullptr) {
        check->signalled(check->context);
    } else if (check->check != nullptr) {
        check->check(check->context);
    }
}

Check installed() noexcept { return t_installed != nullptr ? *t_installed : Check{}; }

}  // namespace veldrian_core::interrupt
