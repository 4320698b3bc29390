// A record as the reader reads it from its source lines: the same fields as
// a ClockRecord, but its texts are views into the lines and its values sit
// inline, so reading a file allocates nothing per record. The record views
// are made from it on request. Not part of the module's interface.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

#include "rinex_clock/record.hpp"

namespace veldrian_core::rinex_clock::detail {

// The epoch fields of a parent line read as integers.
struct EpochFields {
    std::int32_t year = 0;
    std::uint8_t month = 0, day = 0, hour = 0, minute = 0;
};

// The epoch the reader converted last: its six field texts (views into the
// text being read), the epoch reading they were read under and what they
// gave. Records of one epoch follow each other in a clock file, and the
// conversion is a function of those texts and the reading alone, so a record
// whose texts are the same takes the stored result. Only epochs that
// converted are kept.
struct EpochMemo {
    bool valid = false;
    std::array<std::string_view, 6> texts;
    // The stored line's 26 epoch columns, from year to second, when it was
    // cut at the columns of `raw_layout`: a line cut there with the same
    // bytes there has the same six texts.
    const char* raw_epoch = nullptr;
    ClockLayout raw_layout = ClockLayout::V300;
    std::optional<astro::time::TimeScale> scale;
    bool continuous = true;
    EpochFields fields;
    validate::ValidCivilFemtosecond civil;
    std::optional<astro::time::model::Instant> instant;
    // Where the trimmed seconds text sits in the seconds field.
    std::size_t seconds_offset = 0;
    std::size_t seconds_size = 0;
    // Counts the epochs stored, so that records can tell whether they share
    // one (0: none yet).
    std::uint64_t serial = 0;
};

struct RecordScan {
    std::size_t line = 0;        // 1-based parent line
    std::size_t line_count = 1;  // as in ClockRecord
    std::size_t declared = 0;    // the parent's declared count
    ClockRecordType record_type = ClockRecordType::AS;
    std::string_view name;
    // An AS name's canonical satellite text (a letter and two digits).
    std::optional<std::array<char, 3>> satellite;
    validate::ValidCivilFemtosecond civil;
    std::optional<astro::time::model::Instant> epoch;
    std::string_view seconds_text;
    std::array<double, 6> values{};
    std::size_t value_count = 0;
    // At most one parent surplus (count 1) or three continuation ones.
    std::array<std::pair<std::size_t, double>, 4> surplus{};
    std::size_t surplus_count = 0;
    ClockRecordReading reading;
    std::optional<ClockRecordReading> continuation_reading;
    std::optional<std::pair<std::string_view, std::size_t>> trailing_text;
    // The memo's serial of the epoch this record read, 0 without a memo.
    std::uint64_t epoch_serial = 0;

    std::span<const double> value_span() const noexcept { return {values.data(), value_count}; }
    std::string_view series_name() const noexcept {
        return satellite ? std::string_view(satellite->data(), satellite->size()) : name;
    }
    bool has_surplus_at(std::size_t position) const noexcept {
        for (std::size_t k = 0; k < surplus_count; ++k) {
            if (surplus[k].first == position) return true;
        }
        return false;
    }
    ClockRecord to_record() const;
};

// read_parent into a scan; `memo` may be null. `out` may hold an earlier
// record: what a successful read does not set, it clears.
std::expected<void, RinexClockError> scan_parent(std::size_t line_number, std::string_view line,
                                                 std::optional<ClockLayout> layout,
                                                 const EpochReading& epoch_reading, EpochMemo* memo,
                                                 RecordScan& out);

// read_record_at into a scan, as scan_parent does; `memo` may be null. The
// views point into `source`.
std::expected<void, RecordAtError> scan_record_at(std::string_view source, std::span<const std::size_t> line_starts,
                                                  std::size_t index, std::optional<ClockLayout> layout,
                                                  const EpochReading& epoch_reading, EpochMemo* memo,
                                                  RecordScan& record);
// The same with the parent line's text (line `index` of `source`) already
// cut out by the caller.
std::expected<void, RecordAtError> scan_record_with(std::string_view parent_text, std::string_view source,
                                                    std::span<const std::size_t> line_starts, std::size_t index,
                                                    std::optional<ClockLayout> layout,
                                                    const EpochReading& epoch_reading, EpochMemo* memo,
                                                    RecordScan& record);

// Derived::note_lines from the parts of a record it looks at.
void note_record_lines(Derived& derived, std::size_t line, ClockRecordType type, const ClockRecordReading& reading,
                       const std::optional<ClockRecordReading>& continuation, bool trailing_text, bool surplus,
                       std::optional<ClockLayout> layout, bool append);

}  // namespace veldrian_core::rinex_clock::detail
