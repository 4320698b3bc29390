// Lock time and RINEX loss-of-lock indicators for MSM cells: the minimum
// lock time an indicator stands for, the time between two MSM epochs, and a
// tracker that compares each cell with its previous observation.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "id/id.hpp"
#include "rtcm/encode_error.hpp"

namespace veldrian_core::rtcm::msm {
struct MsmMessage;
}

namespace veldrian_core::rtcm::lli {

using id::GnssSystem;

inline constexpr std::uint8_t kLossOfLock = 1;
inline constexpr std::uint8_t kHalfCycle = 2;

// The minimum continuous lock time of an indicator, in milliseconds;
// nothing for MSM1 and for indicators past the kind's table.
std::optional<std::uint32_t> minimum_lock_time_ms(MsmKind kind, std::uint16_t indicator) noexcept;

// Milliseconds from one raw 30-bit MSM epoch-time field to the next, in
// 0..one week (one day for GLONASS with an unknown day); an epoch that goes
// backwards reads as almost a whole week or day.
std::uint64_t msm_epoch_dt_ms(GnssSystem system, std::uint32_t previous, std::uint32_t current) noexcept;

// The LLI digit of one cell: the half-cycle bit, and the loss-of-lock bit
// when the cell was seen before and its lock cannot have lasted since.
std::uint8_t derive_lli(std::optional<std::uint32_t> previous_min_lock_time_ms, std::optional<std::uint64_t> elapsed_ms,
                        std::optional<std::uint32_t> current_min_lock_time_ms, bool half_cycle_ambiguity) noexcept;

// The RINEX band and attribute ("1C") of an MSM signal id, or nothing where
// the id is reserved for the system.
std::optional<std::string_view> msm_signal_rinex_code(GnssSystem system, std::uint8_t signal_id) noexcept;

struct CellLli {
    std::uint8_t satellite_id = 0;
    std::uint8_t signal_id = 0;
    std::uint8_t lli = 0;
    std::optional<std::uint32_t> min_lock_time_ms;
    friend bool operator==(const CellLli&, const CellLli&) = default;
};

// Follows one stream of MSM messages, every system in one table.
class LockTimeTracker {
public:
    LockTimeTracker();
    ~LockTimeTracker();
    LockTimeTracker(LockTimeTracker&&) noexcept;
    LockTimeTracker& operator=(LockTimeTracker&&) noexcept;

    // One result per cell with a half-cycle indicator, in the message's
    // order; advances the state.
    std::vector<CellLli> observe(const msm::MsmMessage& message);
    // Forgets every cell.
    void reset() noexcept;

private:
    struct CellState {
        std::optional<std::uint32_t> min_lock_time_ms;
        std::uint32_t epoch_time = 0;
        bool known = false;
    };
    // Satellites 1..=64 and signals 1..=32 of every system in a flat table
    // made on first use; ids a hand-built message may carry outside those
    // ranges go to the map.
    static constexpr std::size_t kSystems = 7;
    static constexpr std::size_t kFlatCells = kSystems * 64 * 32;
    CellState& state_of(GnssSystem system, std::uint8_t satellite, std::uint8_t signal);

    std::unique_ptr<CellState[]> flat_;
    std::map<std::array<std::uint8_t, 3>, CellState> other_;
};

}  // namespace veldrian_core::rtcm::lli
