// Where a product's reader of "the header in effect at epoch i" last stood:
// the header with every event up to some epoch laid over it. Walking a file
// epoch by epoch then lays each event once instead of once per later epoch.
// Copying or assigning a product starts its copy afresh, so a cursor never
// describes other epochs than its own product's.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "error/error.hpp"

namespace veldrian_core::rinex_obs {

struct ObsHeader;

struct HeaderCursorState {
    std::size_t next_epoch = 0;          // epochs [0, next_epoch) are laid over `header`
    std::size_t events_laid = 0;         // 0: `header` is still the file header
    std::unique_ptr<ObsHeader> header;   // set once an event is laid
    // The first event that does not lay and its error, once found.
    std::optional<std::pair<std::size_t, error::Error>> failure;
};

class HeaderCursor {
public:
    // Defined where ObsHeader is complete.
    HeaderCursor();
    HeaderCursor(const HeaderCursor&) noexcept;
    HeaderCursor(HeaderCursor&&) noexcept;
    HeaderCursor& operator=(const HeaderCursor&) noexcept;
    HeaderCursor& operator=(HeaderCursor&&) noexcept;
    ~HeaderCursor();

    // The state under the cursor's lock, for RinexObs::header_at.
    template <typename F>
    auto with_state(F&& f) const {
        std::lock_guard lock(mutex_);
        return f(state_);
    }

private:
    void reset() noexcept;
    mutable std::mutex mutex_;
    mutable HeaderCursorState state_;
};

}  // namespace veldrian_core::rinex_obs
