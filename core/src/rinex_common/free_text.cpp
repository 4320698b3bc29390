/*
 * Names the column ranges that hold free text in RINEX header lines, and leaves the search for a
 * line's label to format::labelled_free_text.
 */
#include "rinex_common/free_text.hpp"

namespace veldrian_core::rinex_common {

namespace {

using format::FreeTextField;

// Each pair is a zero-based start and the offset just past the end, within the 60 columns before
// the label.
constexpr FreeTextField kWhole[] = {{0, 60}};
constexpr FreeTextField kTwenty[] = {{0, 20}};
constexpr FreeTextField kTwoFields[] = {{0, 20}, {20, 60}};
constexpr FreeTextField kThreeFields[] = {{0, 20}, {20, 40}, {40, 60}};
constexpr FreeTextField kAntenna[] = {{0, 20}, {20, 40}};
constexpr FreeTextField kAnalysisCenter[] = {{0, 3}, {5, 60}};

constexpr format::LabelledFreeText kTable[] = {
    {"COMMENT", kWhole},
    {"MARKER NAME", kWhole},
    {"MARKER NUMBER", kTwenty},
    {"MARKER TYPE", kTwoFields},
    {"OBSERVER / AGENCY", kTwoFields},
    {"PGM / RUN BY / DATE", kThreeFields},
    {"REC # / TYPE / VERS", kThreeFields},
    {"ANT # / TYPE", kAntenna},
    {"ANALYSIS CENTER", kAnalysisCenter},
    {"CRINEX PROG / DATE", kThreeFields},
};

}  // namespace

// The line number is ignored; the line alone decides the result.
std::span<const format::FreeTextField> header_free_text(std::string_view line, std::uint64_t) {
    return format::labelled_free_text(line, kTable);
}

}  // namespace veldrian_core::rinex_common
