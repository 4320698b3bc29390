// What the RINEX clock module reports: refusals (RinexClockError), errors a
// lossy read or the header's time-system resolution kept with their line
// (RinexClockDiagnostic), records kept outside the satellite series
// (RinexClockSkip), findings that do not stop a read (RinexClockNotice) and
// what the policy-aware writer moved (policy::ClockWriteDeparture). Their
// texts are part of the interface: callers compare and show them verbatim.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "astro/time/model.hpp"
#include "astro/time/time_scale.hpp"
#include "rinex_clock/header_labels.hpp"

namespace veldrian_core::rinex_clock {

using header::ClockLayout;
using header::ClockTimeSystem;

// Static texts are chosen by the code that raises the error and live for the
// program; owned texts are copied from the input.
struct RinexClockError {
    struct MalformedAsRecord { std::size_t line = 0; std::string_view reason; std::string record; friend bool operator==(const MalformedAsRecord&, const MalformedAsRecord&) = default; };
    struct MissingContinuation { std::size_t line = 0; std::string record_type; friend bool operator==(const MissingContinuation&, const MissingContinuation&) = default; };
    struct MalformedContinuation { std::size_t line = 0; std::string_view reason; std::string record; friend bool operator==(const MalformedContinuation&, const MalformedContinuation&) = default; };
    struct BadField { std::size_t line = 0; std::string_view field; std::string value; friend bool operator==(const BadField&, const BadField&) = default; };
    struct InvalidInput { std::string_view field; std::string_view reason; friend bool operator==(const InvalidInput&, const InvalidInput&) = default; };
    struct UnsupportedTimeScale { astro::time::TimeScale scale = astro::time::TimeScale::Utc; friend bool operator==(const UnsupportedTimeScale&, const UnsupportedTimeScale&) = default; };

    using Value = std::variant<MalformedAsRecord, MissingContinuation, MalformedContinuation, BadField, InvalidInput,
                               UnsupportedTimeScale>;
    Value value;

    static RinexClockError invalid_input(std::string_view field, std::string_view reason) {
        return {InvalidInput{field, reason}};
    }
    static RinexClockError bad_field(std::size_t line, std::string_view field, std::string value) {
        return {BadField{line, field, std::move(value)}};
    }

    // "MalformedAsRecord", ..., "UnsupportedTimeScale".
    std::string_view variant_name() const noexcept;
    // "bad RINEX clock field at line 12: time_system=XYZ", ...
    std::string message() const;
    // The line the error names, for the variants that carry one.
    std::optional<std::size_t> line() const noexcept;

    friend bool operator==(const RinexClockError&, const RinexClockError&) = default;
};

struct RinexClockDiagnostic {
    RinexClockError error;
    std::size_t line = 0;

    // "parse diagnostic at line {line}: {error}".
    std::string message() const;
    friend bool operator==(const RinexClockDiagnostic&, const RinexClockDiagnostic&) = default;
};

// An AR, CR, DR or MS record: it stays in the product but feeds no satellite
// series.
struct RinexClockSkip {
    std::string record_type;
    std::size_t line = 0;

    // "{record_type} record at line {line} is outside the satellite series".
    std::string message() const;
    friend bool operator==(const RinexClockSkip&, const RinexClockSkip&) = default;
};

struct RinexClockNotice {
    struct TimeSystemDefaulted { ClockTimeSystem system = ClockTimeSystem::Gps; friend bool operator==(const TimeSystemDefaulted&, const TimeSystemDefaulted&) = default; };
    struct TimeSystemMissing { friend bool operator==(const TimeSystemMissing&, const TimeSystemMissing&) = default; };
    struct TimeSystemWithoutScale { ClockTimeSystem system = ClockTimeSystem::Gps; friend bool operator==(const TimeSystemWithoutScale&, const TimeSystemWithoutScale&) = default; };
    struct HeaderRecordNonconforming { std::size_t line = 0; friend bool operator==(const HeaderRecordNonconforming&, const HeaderRecordNonconforming&) = default; };
    struct HeaderRecordUninterpreted { std::size_t line = 0; friend bool operator==(const HeaderRecordUninterpreted&, const HeaderRecordUninterpreted&) = default; };
    struct HeaderRecordUnknownLabel { std::size_t line = 0; friend bool operator==(const HeaderRecordUnknownLabel&, const HeaderRecordUnknownLabel&) = default; };
    struct SurplusValues { std::size_t records = 0; std::size_t first_line = 0; std::vector<std::size_t> lines; friend bool operator==(const SurplusValues&, const SurplusValues&) = default; };
    struct OtherLayoutRecords { std::size_t records = 0; std::size_t first_line = 0; std::vector<std::size_t> lines; friend bool operator==(const OtherLayoutRecords&, const OtherLayoutRecords&) = default; };
    struct WhitespaceRecords { std::size_t records = 0; std::size_t first_line = 0; std::vector<std::size_t> lines; friend bool operator==(const WhitespaceRecords&, const WhitespaceRecords&) = default; };
    struct TrailingTextRecords { std::size_t records = 0; std::size_t first_line = 0; std::vector<std::size_t> lines; friend bool operator==(const TrailingTextRecords&, const TrailingTextRecords&) = default; };
    // The text started with a UTF-8 byte-order mark, read past.
    struct ByteOrderMark { friend bool operator==(const ByteOrderMark&, const ByteOrderMark&) = default; };
    // Header free text read as Latin-1 on these lines: its bytes are not UTF-8.
    struct Latin1Text { std::vector<std::size_t> lines; friend bool operator==(const Latin1Text&, const Latin1Text&) = default; };

    // Records that restate the clock and epoch of the record at the same
    // place of `replaced_lines` with other values; the later in the file is
    // the sample, the earlier values stay in the records only.
    struct ReplacedRecords { std::size_t records = 0; std::size_t first_line = 0; std::vector<std::size_t> lines; std::vector<std::size_t> replaced_lines; friend bool operator==(const ReplacedRecords&, const ReplacedRecords&) = default; };

    using Value = std::variant<TimeSystemDefaulted, TimeSystemMissing, TimeSystemWithoutScale,
                               HeaderRecordNonconforming, HeaderRecordUninterpreted, HeaderRecordUnknownLabel,
                               SurplusValues, OtherLayoutRecords, WhitespaceRecords, TrailingTextRecords,
                               ByteOrderMark, Latin1Text, ReplacedRecords>;
    Value value;

    std::string_view variant_name() const noexcept;
    std::string message() const;
    friend bool operator==(const RinexClockNotice&, const RinexClockNotice&) = default;
};

namespace policy {

// What the policy-aware writer did in place of a refusal.
struct ClockWriteDeparture {
    // The record's epoch could not be restated exactly and was written at
    // the nearest microsecond.
    struct EpochAtNearestMicrosecond {
        std::optional<astro::time::model::Instant> epoch;
        std::string name;
        std::string written;
        std::size_t record = 0;
        friend bool operator==(const EpochAtNearestMicrosecond&, const EpochAtNearestMicrosecond&) = default;
    };

    using Value = std::variant<EpochAtNearestMicrosecond>;
    Value value;

    std::string_view variant_name() const noexcept;
    // "record {record} ({name}) written at the nearest microsecond epoch {written}".
    std::string message() const;
    friend bool operator==(const ClockWriteDeparture&, const ClockWriteDeparture&) = default;
};

}  // namespace policy
}  // namespace veldrian_core::rinex_clock
