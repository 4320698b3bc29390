/*
 * Turns the lock-time indicators of MSM cells into milliseconds and into LLI bits.
 * LockTimeTracker::observe drives the rest: for a cell it gets the current minimum lock time,
 * finds the stored state, measures the epoch gap with msm_epoch_dt_ms and lets derive_lli compare
 * the three. State then moves on to the new observation, so messages must be passed in time order.
 * The signal-code lookup stands apart and uses a constant table.
 */
#include "rtcm/lli.hpp"

#include "rtcm/msm.hpp"

namespace veldrian_core::rtcm::lli {
namespace {

constexpr std::uint64_t kWeekMs = 604800000;
constexpr std::uint64_t kDayMs = 86400000;

// RINEX codes by signal id 1..=32 (row), system in GnssSystem order (G R E
// C J I S); empty where the id is reserved.
constexpr std::array<std::array<std::string_view, 7>, 32> kRinexCodes = {{
    {"", "", "", "", "", "", ""},                      // 1
    {"1C", "1C", "1C", "2I", "1C", "1D", "1C"},        // 2
    {"1P", "1P", "1A", "2Q", "", "1P", ""},            // 3
    {"1W", "", "1B", "2X", "", "1X", ""},              // 4
    {"", "", "1X", "1S", "1E", "", ""},                // 5
    {"", "", "1Z", "1L", "1Z", "", ""},                // 6
    {"", "", "", "1Z", "1B", "", ""},                  // 7
    {"2C", "2C", "6C", "6I", "", "9A", ""},            // 8
    {"2P", "2P", "6A", "6Q", "6S", "9B", ""},          // 9
    {"2W", "", "6B", "6X", "6L", "9C", ""},            // 10
    {"", "", "6X", "6D", "6X", "9X", ""},              // 11
    {"", "", "6Z", "6P", "6E", "", ""},                // 12
    {"", "", "", "6Z", "6Z", "", ""},                  // 13
    {"", "3I", "7I", "7I", "", "", ""},                // 14
    {"2S", "3Q", "7Q", "7Q", "2S", "", ""},            // 15
    {"2L", "3X", "7X", "7X", "2L", "", ""},            // 16
    {"2X", "", "", "", "2X", "", ""},                  // 17
    {"", "4A", "8I", "8D", "", "", ""},                // 18
    {"", "4B", "8Q", "8P", "", "", ""},                // 19
    {"", "4X", "8X", "8X", "", "", ""},                // 20
    {"", "", "", "", "", "", ""},                      // 21
    {"5I", "6A", "5I", "5D", "5I", "5A", "5I"},        // 22
    {"5Q", "6B", "5Q", "5P", "5Q", "5B", "5Q"},        // 23
    {"5X", "6X", "5X", "5X", "5X", "5C", "5X"},        // 24
    {"", "", "", "7D", "5D", "5X", ""},                // 25
    {"", "", "", "7P", "5P", "", ""},                  // 26
    {"", "", "", "7Z", "5Z", "", ""},                  // 27
    {"", "", "", "", "", "", ""},                      // 28
    {"", "", "", "", "", "", ""},                      // 29
    {"1S", "", "", "1D", "1S", "", ""},                // 30
    {"1L", "", "", "1P", "1L", "", ""},                // 31
    {"1X", "", "", "1X", "1X", "", ""},                // 32
}};

}  // namespace

std::optional<std::uint32_t> minimum_lock_time_ms(MsmKind kind, std::uint16_t indicator) noexcept {
    switch (kind) {
        case MsmKind::Msm1: return std::nullopt;
        case MsmKind::Msm6:
        case MsmKind::Msm7: {
            if (indicator < 64) return indicator;
            if (indicator > 704) return std::nullopt;
            // Blocks of 32 indicators, each doubling the step of the last;
            // 704 is the first of a 21st block.
            const std::uint32_t k = (indicator - 64u) / 32u;
            // Indicator 64 gives k = 0 and 128 - 64 = 64 ms; 96 gives k = 1 and 384 - 256 = 128
            // ms. At 704 the shifted value is 1476395008, which still fits 32 bits, and the result
            // is 67108864 ms.
            return (std::uint32_t{indicator} << (k + 1)) - ((k + 1) << (k + 6));
        }
        default:
            if (indicator == 0) return 0;
            if (indicator > 15) return std::nullopt;
            // Doubles per indicator: 1 gives 32 ms, 15 gives 524288 ms.
            return std::uint32_t{1} << (indicator + 4);
    }
}

std::uint64_t msm_epoch_dt_ms(GnssSystem system, std::uint32_t previous, std::uint32_t current) noexcept {
    if (system != GnssSystem::Glonass) {
        // Adding a week before subtracting keeps the unsigned value from wrapping below zero: from
        // 604799000 to 1000 gives 2000 ms across the week's end.
        return (std::uint64_t{current} + kWeekMs - std::uint64_t{previous} % kWeekMs) % kWeekMs;
    }
    // GLONASS puts the day of week in the top three bits and the time of day in the low 27.
    const std::uint32_t previous_day = previous >> 27;
    const std::uint32_t current_day = current >> 27;
    const std::uint64_t previous_tod = previous & 0x7FFFFFFu;
    const std::uint64_t current_tod = current & 0x7FFFFFFu;
    // Day 7 stands for an unknown day, so just the times of day are compared. A 27-bit time is
    // below two days, so one subtraction brings previous_tod under a day.
    if (previous_day == 7 || current_day == 7) {
        const std::uint64_t reduced = previous_tod >= kDayMs ? previous_tod - kDayMs : previous_tod;
        return (current_tod + kDayMs - reduced) % kDayMs;
    }
    const std::uint64_t previous_ms = previous_day * kDayMs + previous_tod;
    const std::uint64_t current_ms = current_day * kDayMs + current_tod;
    return (current_ms + kWeekMs - previous_ms % kWeekMs) % kWeekMs;
}

std::uint8_t derive_lli(std::optional<std::uint32_t> previous_min_lock_time_ms, std::optional<std::uint64_t> elapsed_ms,
                        std::optional<std::uint32_t> current_min_lock_time_ms, bool half_cycle_ambiguity) noexcept {
    std::uint8_t lli = half_cycle_ambiguity ? kHalfCycle : 0;
    // No elapsed time means the cell has no earlier observation to lose lock against.
    if (!elapsed_ms) return lli;
    // Lock is taken as lost when its time is unknown, has shrunk, or is shorter than the gap: with
    // 1000 ms elapsed, 512 ms now means a break even if it was 512 before. A small step back in
    // time reads as nearly a week or day, beyond the largest lock time the tables give, and so
    // counts as lost.
    const bool lost = !current_min_lock_time_ms ||
                      (previous_min_lock_time_ms && *current_min_lock_time_ms < *previous_min_lock_time_ms) ||
                      *elapsed_ms > *current_min_lock_time_ms;
    if (lost) lli |= kLossOfLock;
    return lli;
}

std::optional<std::string_view> msm_signal_rinex_code(GnssSystem system, std::uint8_t signal_id) noexcept {
    if (signal_id == 0 || signal_id > 32) return std::nullopt;
    // Columns follow the numeric values of GnssSystem; reordering that enum would silently hand
    // out another system's codes.
    const std::string_view code = kRinexCodes[signal_id - 1][static_cast<std::size_t>(system)];
    if (code.empty()) return std::nullopt;
    return code;
}

LockTimeTracker::LockTimeTracker() = default;
LockTimeTracker::~LockTimeTracker() = default;
LockTimeTracker::LockTimeTracker(LockTimeTracker&&) noexcept = default;
LockTimeTracker& LockTimeTracker::operator=(LockTimeTracker&&) noexcept = default;

LockTimeTracker::CellState& LockTimeTracker::state_of(GnssSystem system, std::uint8_t satellite,
                                                      std::uint8_t signal) {
    const auto s = static_cast<std::size_t>(system);
    if (satellite >= 1 && satellite <= 64 && signal >= 1 && signal <= 32 && s < kSystems) {
        if (!flat_) flat_ = std::make_unique<CellState[]>(kFlatCells);
        // System 1, satellite 3, signal 2 lands at (64 + 2) * 32 + 1 = 2113. New cells start with
        // known false, as do those the map creates.
        return flat_[(s * 64 + (satellite - 1u)) * 32 + (signal - 1u)];
    }
    return other_[{static_cast<std::uint8_t>(s), satellite, signal}];
}

std::vector<CellLli> LockTimeTracker::observe(const msm::MsmMessage& message) {
    std::vector<CellLli> out;
    out.reserve(message.signals.size());
    const std::uint32_t epoch = message.header.epoch_time;
    for (const msm::MsmSignal& cell : message.signals) {
        // Such a cell gives no result and leaves its state as it was.
        if (!cell.half_cycle_ambiguity) continue;
        const std::optional<std::uint32_t> current = cell.minimum_lock_time_ms(message.kind);
        CellState& state = state_of(message.system, cell.satellite_id, cell.signal_id);
        std::uint8_t lli = *cell.half_cycle_ambiguity ? kHalfCycle : 0;
        bool store = true;
        if (state.known) {
            const std::uint64_t elapsed = msm_epoch_dt_ms(message.system, state.epoch_time, epoch);
            lli = derive_lli(state.min_lock_time_ms, elapsed, current, *cell.half_cycle_ambiguity);
            // A cell seen again at the same epoch keeps its earlier state.
            store = elapsed != 0;
        }
        out.push_back(CellLli{cell.satellite_id, cell.signal_id, lli, current});
        // Stored after the comparison. Milliseconds are kept, not indicators, so a stream may
        // change MSM kind between epochs.
        if (store) state = CellState{current, epoch, true};
    }
    return out;
}

void LockTimeTracker::reset() noexcept {
    flat_.reset();
    other_.clear();
}

}  // namespace veldrian_core::rtcm::lli
