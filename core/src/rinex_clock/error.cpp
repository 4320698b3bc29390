/*
 * Turns the module's result variants into the texts callers show and compare. Names come from
 * tables indexed by the variant's position, while messages and line lookups go through std::visit
 * with one handler per alternative. A diagnostic wraps the message of the error it holds, and the
 * notice messages that cover several lines share one helper that folds consecutive lines into
 * ranges. Nothing is cached or shared between calls, so a text depends only on the value it is
 * asked of.
 */
#include "rinex_clock/error.hpp"

#include <fmt/format.h>

#include "format/text_intake.hpp"

namespace veldrian_core::rinex_clock {
namespace {

// Inherits from the lambdas passed in and pulls their call operators into one overload set, so
// std::visit picks the handler by alternative type. Where no generic lambda is in the set, an
// alternative added without a handler stops compiling instead of falling through.
template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
// Deduces the base types from the braced lambdas, whose closure types have no name to spell out.
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

}  // namespace

std::string_view RinexClockError::variant_name() const noexcept {
    // The order must follow the alternatives of RinexClockError::Value, because the index alone
    // picks the name: a BadField has index 3 and so reads the fourth entry. Inserting or moving an
    // alternative means changing both lists together.
    constexpr std::string_view kNames[] = {"MalformedAsRecord", "MissingContinuation", "MalformedContinuation",
                                           "BadField",          "InvalidInput",        "UnsupportedTimeScale"};
    return kNames[value.index()];
}

std::string RinexClockError::message() const {
    return std::visit(
        Overloaded{
            [](const MalformedAsRecord& e) {
                return fmt::format("malformed RINEX AS clock record at line {}: {}: {}", e.line, e.reason, e.record);
            },
            [](const MissingContinuation& e) {
                return fmt::format("missing required continuation record for {} at line {}", e.record_type, e.line);
            },
            [](const MalformedContinuation& e) {
                return fmt::format("malformed RINEX clock continuation record at line {}: {}: {}", e.line, e.reason,
                                   e.record);
            },
            [](const BadField& e) { return fmt::format("bad RINEX clock field at line {}: {}={}", e.line, e.field, e.value); },
            [](const InvalidInput& e) { return fmt::format("invalid RINEX clock input {}: {}", e.field, e.reason); },
            [](const UnsupportedTimeScale& e) {
                return fmt::format("unsupported RINEX clock time scale {}", astro::time::time_scale_name(e.scale));
            },
        },
        value);
}

std::optional<std::size_t> RinexClockError::line() const noexcept {
    // The two exact handlers win over the generic one for the alternatives without a line. The
    // generic handler reads e.line, so a new alternative must either have that member or get its
    // own handler here.
    return std::visit(Overloaded{
                          [](const InvalidInput&) -> std::optional<std::size_t> { return std::nullopt; },
                          [](const UnsupportedTimeScale&) -> std::optional<std::size_t> { return std::nullopt; },
                          [](const auto& e) -> std::optional<std::size_t> { return e.line; },
                      },
                      value);
}

std::string RinexClockDiagnostic::message() const {
    return fmt::format("parse diagnostic at line {}: {}", line, error.message());
}

std::string RinexClockSkip::message() const {
    return fmt::format("{} record at line {} is outside the satellite series", record_type, line);
}

std::string_view RinexClockNotice::variant_name() const noexcept {
    // Indexed like the error names above, so these entries must stay in the order of
    // RinexClockNotice::Value.
    constexpr std::string_view kNames[] = {
        "TimeSystemDefaulted",       "TimeSystemMissing",         "TimeSystemWithoutScale", "HeaderRecordNonconforming",
        "HeaderRecordUninterpreted", "HeaderRecordUnknownLabel",  "SurplusValues",          "OtherLayoutRecords",
        "WhitespaceRecords",         "TrailingTextRecords",       "ByteOrderMark",          "Latin1Text",
        "ReplacedRecords"};
    return kNames[value.index()];
}

namespace {

// "at line 32", "at lines 32, 36-40": every line a notice covers, runs of
// consecutive lines joined.
template <typename Notice>
std::string covered_lines(const Notice& n) {
    // A notice without a line list can still point at its first line; reading n.lines[0] below
    // would be invalid for it.
    if (n.lines.empty()) return fmt::format("first at line {}", n.first_line);
    std::string out = n.lines.size() == 1 ? "at line " : "at lines ";
    for (std::size_t k = 0; k < n.lines.size();) {
        // Extends end while the next line is exactly one higher. For 32, 36, 37, 38, 39, 40 the
        // first pass stops at once and prints "32"; the second runs from 36 to 40 and prints
        // "36-40". The lines need to be ascending for runs to join, and a repeated line starts a
        // new run.
        std::size_t end = k;
        while (end + 1 < n.lines.size() && n.lines[end + 1] == n.lines[end] + 1) ++end;
        if (k > 0) out += ", ";
        out += end == k ? fmt::format("{}", n.lines[k]) : fmt::format("{}-{}", n.lines[k], n.lines[end]);
        k = end + 1;
    }
    return out;
}

}  // namespace

std::string RinexClockNotice::message() const {
    using header::time_system_label;
    return std::visit(
        Overloaded{
            [](const TimeSystemDefaulted& n) {
                return fmt::format("no TIME SYSTEM ID record; epochs read in the default {} time system",
                                   time_system_label(n.system));
            },
            [](const TimeSystemMissing&) {
                return std::string("version 3.04 or later file without the TIME SYSTEM ID record its version requires");
            },
            [](const TimeSystemWithoutScale& n) {
                return fmt::format("time system {} has no supported time scale; epochs have no instant",
                                   time_system_label(n.system));
            },
            [](const HeaderRecordNonconforming& n) {
                return fmt::format("header record at line {} does not follow its version's columns", n.line);
            },
            [](const HeaderRecordUninterpreted& n) {
                return fmt::format("header record at line {} has fields that do not read", n.line);
            },
            [](const HeaderRecordUnknownLabel& n) {
                return fmt::format("header line {} has no RINEX clock header label", n.line);
            },
            [](const SurplusValues& n) {
                return fmt::format("{} records carry values beyond their declared count, {}", n.records, covered_lines(n));
            },
            [](const OtherLayoutRecords& n) {
                return fmt::format("{} records follow the other version's columns, {}", n.records, covered_lines(n));
            },
            [](const WhitespaceRecords& n) {
                return fmt::format("{} records read as whitespace-separated values, {}", n.records, covered_lines(n));
            },
            [](const TrailingTextRecords& n) {
                return fmt::format("{} records carry text after their last column, {}", n.records, covered_lines(n));
            },
            [](const ByteOrderMark&) { return std::string(format::kByteOrderMarkNote); },
            [](const Latin1Text& n) {
                // Latin1Text has only a line list, but covered_lines also needs a first_line
                // member to compile. The list is lent through a notice type that has one; its
                // record count is not printed.
                const TrailingTextRecords at{0, 0, n.lines};
                return fmt::format("{}, {}", format::kLatin1Note, covered_lines(at));
            },
            [](const ReplacedRecords& n) {
                std::string pairs;
                for (std::size_t k = 0; k < n.lines.size(); ++k) {
                    if (k > 0) pairs += ", ";
                    // The two lists are parallel: entry k of replaced_lines belongs to entry k of
                    // lines. It must be at least as long as lines, since the index is not checked.
                    pairs += fmt::format("line {} replaces line {}", n.lines[k], n.replaced_lines[k]);
                }
                return fmt::format("{} records restate the clock and epoch of an earlier record with other values; "
                                   "the later is the sample: {}",
                                   n.records, pairs);
            },
        },
        value);
}

namespace policy {

std::string_view ClockWriteDeparture::variant_name() const noexcept { return "EpochAtNearestMicrosecond"; }

std::string ClockWriteDeparture::message() const {
    // The variant has a single alternative, so this get finds its type. A second alternative would
    // need a visit here and a name lookup in variant_name, which is a constant for the same
    // reason.
    const auto& d = std::get<EpochAtNearestMicrosecond>(value);
    return fmt::format("record {} ({}) written at the nearest microsecond epoch {}", d.record, d.name, d.written);
}

}  // namespace policy
}  // namespace veldrian_core::rinex_clock
