#include "ppp/auto_init.hpp"

#include <fmt/format.h>

namespace veldrian_core::ppp {

std::string_view PppAutoInitError::kind_name() const {
    static constexpr std::string_view kNames[] = {"empty_epochs", "code_seed_failed", "float", "fixed"};
    return kNames[value.index()];
}

std::string PppAutoInitError::message() const {
    using namespace auto_init_error;
    return std::visit(
        [](const auto& e) -> std::string {
            using T = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<T, EmptyEpochs>) {
                return "PPP auto-init requires at least one epoch";
            } else if constexpr (std::is_same_v<T, CodeSeedFailed>) {
                return fmt::format("PPP code seed failed at epoch {}: {}", e.epoch_index, e.error.message());
            } else {
                return e.error.message();
            }
        },
        value);
}

}  // namespace veldrian_core::ppp
