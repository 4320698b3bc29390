// The encoder's own reader of plain RINEX 2, 3 and 4 observation text: the
// header lines verbatim and, per epoch, exactly what the Compact RINEX stream
// carries (scaled integers, flag characters, satellite list, event records).
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "crinex/decoder.hpp"
#include "error/error.hpp"

namespace veldrian_core::crinex {

struct ObsStream {
    std::vector<std::string> header_lines;  // up to and including END OF HEADER
    bool is_v3 = false;                     // RINEX 3 or 4 (false: RINEX 2)
    std::vector<EpochRecord> epochs;
    friend bool operator==(const ObsStream&, const ObsStream&) = default;
};

std::expected<ObsStream, error::Error> parse_rinex_obs(std::string_view text);

// The same reading one epoch at a time, for a writer that streams.
class ObsReader {
public:
    explicit ObsReader(std::string_view text) : lines_(text) {}
    // The header lines, and whether the input is RINEX 3 or 4.
    std::expected<void, error::Error> read_header(std::vector<std::string>& header_lines, bool& is_v3);
    // False at the end; otherwise the next epoch in `out` (buffers reused).
    std::expected<bool, error::Error> next_epoch(EpochRecord& out);

private:
    std::expected<bool, error::Error> next_v2(EpochRecord& out);
    std::expected<bool, error::Error> next_v3(EpochRecord& out);
    std::expected<void, error::Error> read_event(std::string_view epoch_line, std::uint64_t count,
                                                 std::string_view what, EpochRecord& out);
    std::expected<void, error::Error> read_obs_field(std::string_view line, std::size_t p, bool is_v3,
                                                     SatRecord& sat);
    std::expected<void, error::Error> check_cycle_slip_lines(std::string_view line, std::uint64_t count);

    Lines lines_;
    Decoder decoder_;
    bool is_v3_ = false;
    std::vector<std::string_view> tokens_;
};

// A decimal text as an integer in units of 10^-decimals. Digits past the
// kept decimals must be zeros: dropping any other would change the value.
std::expected<std::int64_t, error::Error> parse_scaled_decimal(std::string_view text, unsigned decimals,
                                                               const char* field);

}  // namespace veldrian_core::crinex
