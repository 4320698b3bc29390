// The in-flight marker: which process is fetching the product, and the
// heartbeat file by whose growth waiters see that it is alive.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "exact_cache/records.hpp"

namespace veldrian_core::exact_cache::native {

// A wall-clock reading: at or after the Unix epoch, or the distance before it.
struct WallTime {
    bool before_epoch = false;
    std::uint64_t seconds = 0;
    std::uint32_t nanoseconds = 0;
    friend bool operator==(const WallTime&, const WallTime&) = default;
};

struct HeartbeatFingerprint {
    std::uint64_t length = 0;
    std::optional<WallTime> modified;
    friend bool operator==(const HeartbeatFingerprint&, const HeartbeatFingerprint&) = default;
};

// One reading of "in-flight.json" with its owner's heartbeat. The record is
// absent when the bytes are not a valid protocol-1 record; the heartbeat is
// absent without a record or when the file is missing.
struct InflightSnapshot {
    std::string marker_bytes;
    std::optional<InflightRecord> record;
    std::optional<HeartbeatFingerprint> heartbeat;
    friend bool operator==(const InflightSnapshot&, const InflightSnapshot&) = default;
};

// SHA-256 over the marker's length and bytes and the heartbeat's length and
// modification time; the record follows from the bytes and is left out.
std::array<std::uint8_t, 32> snapshot_digest(const InflightSnapshot& snapshot);

}  // namespace veldrian_core::exact_cache::native
