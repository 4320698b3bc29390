// The fixed-layout text summary of an observation QC report, and the row
// builder and value formats the HTML page shares with it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "observation_qc/model.hpp"

namespace veldrian_core::observation_qc {

struct SystemRenderRow {
    char letter = 'G';
    std::string name;
    std::uint64_t sats = 0;
    std::uint64_t epochs = 0;
    std::uint64_t obs = 0;
    std::uint64_t expect = 0;
    std::string comp;
    std::string snr;
    std::string mp1;
    std::string mp2;
    std::string slips;
    std::uint64_t gaps = 0;
    std::string gap_s;
};

std::string render_text(const ObservationQcReport& report);

std::vector<SystemRenderRow> system_rows(const ObservationQcReport& report);
std::string snr_by_band(const ObservationQcReport& report, GnssSystem system);
std::string format_vec3_m(const std::array<double, 3>& v);
std::string format_epoch_time(const ObservationQcTime& time);
// At most `width` bytes, never splitting a UTF-8 character.
std::string fit_ascii(std::string_view text, std::size_t width);
std::string join_non_empty(std::span<const std::string_view> parts);

// Fixed-point text of the exact binary value, ties to even.
std::string fixed(double value, int decimals);

// (label, value) of each header fact the reports print, in order; the
// labels are the text report's, values present and not empty only.
struct HeaderFact {
    std::size_t index = 0;  // 0 marker name ... 10 duration
    std::string value;
};
std::vector<HeaderFact> header_facts(const ObservationQcReport& report);

// "FATAL", "ERROR", "WARN", "INFO".
std::string_view severity_word(rinex_qc::Severity severity);

}  // namespace veldrian_core::observation_qc
