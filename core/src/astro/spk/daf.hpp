// SPK kernels: the DAF container (file record, summary chain, segment
// descriptors) and the immutable `Spk` value that keeps the kernel's bytes
// for later segment evaluation.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "astro/spk/error.hpp"
#include "astro/spk/state.hpp"

namespace veldrian_core::astro::spk {

struct DafFileRecord {
    std::string id_word;    // "DAF/SPK"
    std::string file_type;  // "SPK"
    std::int32_t nd = 0;
    std::int32_t ni = 0;
    std::string internal_name;
    std::int32_t fward = 0;
    std::int32_t bward = 0;
    std::int32_t free = 0;
    std::string binary_format;  // "LTL-IEEE" or "BIG-IEEE"
    bool big_endian = false;
};

// One summary exactly as read; nothing here is validated until the segment
// is evaluated.
struct SpkSegmentDescriptor {
    std::string name;
    double start_et = 0.0;  // TDB seconds past J2000
    double stop_et = 0.0;
    std::int32_t target = 0;
    std::int32_t center = 0;
    std::int32_t frame = 0;
    std::int32_t data_type = 0;
    std::int32_t start_address = 0;  // one-based DAF word addresses
    std::int32_t end_address = 0;
};

struct DafSpk {
    DafFileRecord file_record;
    std::vector<SpkSegmentDescriptor> segments;  // summary order
};

std::expected<DafSpk, SpkError> parse_daf_spk(std::span<const std::uint8_t> bytes);

// The double at a one-based DAF word address, in the kernel's byte order.
std::expected<double, SpkError> read_daf_f64(std::span<const std::uint8_t> bytes, bool big_endian,
                                             std::uint64_t address, const char* context);

// A fixed-width text field: trailing NULs and spaces dropped, decoded as
// UTF-8 with invalid sequences replaced, white space trimmed at both ends.
std::string trim_ascii(std::span<const std::uint8_t> field);

class Spk {
public:
    // Copies the bytes; the copy is kept only when they parse.
    static std::expected<Spk, SpkError> from_bytes(std::span<const std::uint8_t> bytes);

    std::span<const std::uint8_t> bytes() const noexcept { return bytes_; }
    bool big_endian() const noexcept { return daf_.file_record.big_endian; }
    const DafFileRecord& file_record() const noexcept { return daf_.file_record; }
    std::span<const SpkSegmentDescriptor> segments() const noexcept { return daf_.segments; }

    // Indices of the segments whose target is `body`, the last in summary
    // order first (the order in which they take precedence).
    std::span<const std::uint32_t> segments_of_target(std::int32_t body) const noexcept;

    // The state of `target` relative to `center` at `et` (TDB seconds past
    // J2000), through chains of this kernel's segments; the second form
    // rotates it into the NAIF inertial `frame`.
    std::expected<SpkState, SpkError> spk_state(std::int32_t target, std::int32_t center, double et) const;
    std::expected<SpkState, SpkError> spk_state_in_frame(std::int32_t target, std::int32_t center, double et,
                                                         std::int32_t frame) const;

private:
    Spk(std::vector<std::uint8_t> bytes, DafSpk daf);

    struct TargetRange {
        std::int32_t target;
        std::uint32_t first;  // into by_target_
        std::uint32_t count;
    };

    std::vector<std::uint8_t> bytes_;
    DafSpk daf_;
    std::vector<TargetRange> targets_;     // sorted by target
    std::vector<std::uint32_t> by_target_; // segment indices grouped by target, descending within a group
};

}  // namespace veldrian_core::astro::spk
