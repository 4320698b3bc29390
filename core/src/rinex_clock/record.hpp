// Clock data records: a parent line (type, name, epoch, declared count, the
// first one or two values) and, past two values, one continuation line.
// Reading is forgiving in a fixed order (the header's columns, the other
// version's, whitespace-separated values, then columns with trailing text)
// and keeps how each line was read, so the product can report it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "astro/time/model.hpp"
#include "rinex_clock/clock_epoch.hpp"
#include "rinex_clock/error.hpp"
#include "rinex_clock/point.hpp"
#include "validate/civil.hpp"

namespace veldrian_core::rinex_clock {

enum class ClockRecordType : std::uint8_t { AR = 0, AS = 1, CR = 2, DR = 3, MS = 4 };

// "AR", "AS", "CR", "DR", "MS".
std::string_view record_type_code(ClockRecordType type) noexcept;
// Exactly one of the five codes, case included.
std::optional<ClockRecordType> record_type_from_code(std::string_view code) noexcept;

struct ClockRecordReading {
    enum class Kind : std::uint8_t { Columns = 0, Whitespace = 1, ColumnsTrailingText = 2, Edited = 3 };
    Kind kind = Kind::Edited;
    // Meaningful for Columns and ColumnsTrailingText only.
    ClockLayout layout = ClockLayout::V300;

    static ClockRecordReading columns(ClockLayout layout) { return {Kind::Columns, layout}; }
    static ClockRecordReading whitespace() { return {Kind::Whitespace, ClockLayout::V300}; }
    static ClockRecordReading trailing_text(ClockLayout layout) { return {Kind::ColumnsTrailingText, layout}; }
    static ClockRecordReading edited() { return {Kind::Edited, ClockLayout::V300}; }
    bool has_layout() const noexcept { return kind == Kind::Columns || kind == Kind::ColumnsTrailingText; }

    // "Columns(V300)", "Whitespace", "ColumnsTrailingText(V304)", "Edited".
    std::string debug() const;
    friend bool operator==(const ClockRecordReading& a, const ClockRecordReading& b) noexcept {
        return a.kind == b.kind && (!a.has_layout() || a.layout == b.layout);
    }
};

// How record epochs of a product are read: the scale of its time system (or
// none) and whether that timeline is continuous, where a second of 60 names
// no epoch.
struct EpochReading {
    std::optional<astro::time::TimeScale> scale;
    bool continuous = true;
};

struct ClockRecord {
    std::optional<std::size_t> line;
    std::size_t line_count = 0;
    ClockRecordType record_type = ClockRecordType::AS;
    std::string name;
    std::optional<std::string> satellite;
    std::optional<astro::time::model::Instant> epoch;
    validate::ValidCivilFemtosecond civil;
    std::optional<std::string> seconds_text;
    std::vector<double> values;
    std::vector<std::pair<std::size_t, double>> surplus_values;
    ClockRecordReading reading;
    std::optional<ClockRecordReading> continuation_reading;
    // The text after the last column and the 0-based column it starts at.
    std::optional<std::pair<std::string, std::size_t>> trailing_text;

    // An edited record from its parts, checked in a fixed order (values,
    // name, epoch); no line, no instant until a product holds it, reading
    // Edited.
    static std::expected<ClockRecord, RinexClockError> create(ClockRecordType type, std::string_view name,
                                                              const ClockEpoch& epoch, std::vector<double> values);

    std::size_t declared_count() const noexcept { return values.size(); }
    // The second is the double nearest the exact whole, micro- and
    // femtosecond parts.
    ClockEpoch civil_epoch() const;
    // An AS record with an instant and a bias, as a clock sample.
    std::optional<ClockPoint> clock_point() const;

    friend bool operator==(const ClockRecord&, const ClockRecord&) = default;
};

// The value checks of a new record, first failure in this order: none at
// all, a non-finite bias, more than six values, a non-finite further value
// named by its slot.
std::expected<void, RinexClockError> check_record_values(std::span<const double> values);

// A record name: non-empty ASCII without ASCII white space (space, tab,
// line feed, form feed, carriage return), at most 9 characters when `wide`
// and 4 otherwise; refusals name `field`.
std::expected<void, RinexClockError> validate_name(std::string_view name, std::string_view field, bool wide);

// Whether the line's first token is one of the five record codes.
bool is_potential_parent_record(std::string_view line) noexcept;

struct ParentRead {
    // The values are those of the parent line; the line count is 1.
    ClockRecord record;
    std::size_t declared_count = 0;
};

// Reads a parent line (no terminator) with line number `line_number`; the
// layout is none when no version was read.
std::expected<ParentRead, RinexClockError> read_parent(std::size_t line_number, std::string_view line,
                                                       std::optional<ClockLayout> layout,
                                                       const EpochReading& epoch_reading);

struct ContinuationRead {
    std::vector<double> values;
    std::vector<std::pair<std::size_t, double>> surplus_values;
    ClockRecordReading reading;
};

// Reads the continuation line holding `needed` (1 to 4) more values.
std::expected<ContinuationRead, RinexClockError> read_continuation(std::size_t line_number, std::string_view line,
                                                                   std::size_t needed,
                                                                   std::optional<ClockLayout> layout);

struct RecordAt {
    ClockRecord record;
    std::size_t lines = 0;
};

struct RecordAtError {
    RinexClockError error;
    std::size_t line = 0;   // the line the error names
    std::size_t lines = 0;  // the lines the failed record took
};

// The logical record whose parent is source line `index` (0-based): the
// parent, then, past two declared values, its continuation after any blank
// lines.
std::expected<RecordAt, RecordAtError> read_record_at(std::string_view source,
                                                      std::span<const std::size_t> line_starts, std::size_t index,
                                                      std::optional<ClockLayout> layout,
                                                      const EpochReading& epoch_reading);

// A read AS record that restates the clock and epoch of the read record
// before it in the series with other values: the later is the sample.
struct RestatedRecord {
    std::size_t line = 0;
    std::size_t replaced_line = 0;
    friend bool operator==(const RestatedRecord&, const RestatedRecord&) = default;
    friend auto operator<=>(const RestatedRecord&, const RestatedRecord&) = default;
};

// The product's lists of records that departed from their layout, each in
// ascending line order, and the records outside the satellite series.
struct Derived {
    std::vector<std::size_t> surplus_lines;
    std::vector<std::size_t> other_layout_lines;
    std::vector<std::size_t> whitespace_lines;
    std::vector<std::size_t> trailing_text_lines;
    // In (line, replaced line) order.
    std::vector<RestatedRecord> restated;
    std::vector<RinexClockSkip> skips;

    // Classifies one read record (edited ones change nothing): appended in
    // reading order, or inserted at its place in line order.
    static void note_lines(Derived& derived, const ClockRecord& record, std::optional<ClockLayout> layout,
                           bool append);

    friend bool operator==(const Derived&, const Derived&) = default;
};

}  // namespace veldrian_core::rinex_clock
