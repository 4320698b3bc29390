// Reading a Compact RINEX body one epoch record at a time, and the header
// classification that tells how many observations each system carries. The
// encoder's plain-RINEX reader borrows the classification and the counts.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "crinex/diff.hpp"
#include "error/error.hpp"

namespace veldrian_core::crinex {

// The lines of a text, each without its trailing carriage returns and line
// feeds; views of the text, read once from front to back.
class Lines {
public:
    explicit Lines(std::string_view text) : text_(text) {}
    std::optional<std::string_view> next();
    // The next line that is not empty (a line of blanks is not empty).
    std::optional<std::string_view> next_nonblank();
    // The 1-based number of the last line handed out (0 before the first).
    std::size_t number() const { return number_; }
    // Offset of the first byte after the last line handed out.
    std::size_t offset() const { return pos_; }

private:
    std::string_view text_;
    std::size_t pos_ = 0;
    std::size_t number_ = 0;
};

// Trailing carriage returns and line feeds removed.
std::string_view strip_line_end(std::string_view line);

// Columns 61-80 of a header line, trimmed.
std::string_view header_label(std::string_view line);

struct SatRecord {
    std::string satellite;                          // the 3-character token
    std::vector<std::optional<std::int64_t>> values;  // thousandths, one per declared observation
    std::string flags;                              // two characters per observation
    friend bool operator==(const SatRecord&, const SatRecord&) = default;
};

struct EpochRecord {
    bool is_event = false;
    std::optional<std::int64_t> clock;     // data epochs: 1e-9 s (version 1) or 1e-12 s (version 3)
    std::optional<std::string> picoseconds;  // data epochs: five digits
    std::string epoch_text;
    std::vector<SatRecord> satellites;  // data epochs
    std::vector<std::string> lines;     // event epochs: the special records verbatim
    friend bool operator==(const EpochRecord&, const EpochRecord&) = default;
};

class Decoder {
public:
    Decoder();

    bool is_v3 = true;
    bool picosecond_extension = false;
    // The input line of the last epoch line read; its clock line follows it
    // and the data line of its j-th satellite is the (j + 2)-th after it.
    std::size_t epoch_line = 0;
    // The epoch line before it: a data line lost or doubled shifts every
    // line after it, and the shift shows only at a later line, in this
    // epoch or the next.
    std::size_t previous_epoch_line = 0;

    // Set by a line refused for text a cut could not leave: a data line's
    // that ends only in the bytes after it (a field with more on its line,
    // more fields than the satellite has, a stray byte among its flags), or
    // a control byte in an epoch, clock or data line. A cut download only
    // ends its last line short.
    bool refused_before_line_end = false;

    // The input line of the first embedded header line, when the caller
    // knows it: the header lines are numbered from it, one per call below,
    // so that a list that does not add up names the line of its count,
    // where a count made wrong shows only at a later line.
    std::size_t first_header_line = 0;

    // Updates the observation counts from one embedded header line.
    std::expected<void, error::Error> classify_header_label(std::string_view line, std::string_view label);
    // Type lists inside an event's special records take effect for later epochs.
    std::expected<void, error::Error> classify_event_lines(std::span<const std::string> lines);
    // The declared observation count of a satellite token.
    std::expected<std::size_t, error::Error> obs_count_for(std::string_view satellite) const;
    // The satellite list continuation lines and the record lines that a
    // RINEX 2 cycle-slip epoch of `count` satellites occupies after its
    // epoch line.
    struct CycleSlipLines {
        std::uint64_t continuation = 0;
        std::uint64_t records = 0;
    };
    std::expected<CycleSlipLines, error::Error> cycle_slip_lines(std::string_view epoch_line,
                                                                 std::uint64_t count) const;

    // False at the end of the text; otherwise `out` holds the next record
    // (its buffers are reused from call to call).
    std::expected<bool, error::Error> next_epoch_v1(Lines& lines, EpochRecord& out);
    std::expected<bool, error::Error> next_epoch_v3(Lines& lines, EpochRecord& out);

    // A clock line: the optional clock value and picosecond field.
    std::expected<void, error::Error> decode_clock_line(std::string_view line, std::optional<std::int64_t>& clock,
                                                        std::optional<std::string>& picoseconds);

private:
    struct SatState {
        std::vector<std::optional<NumDiff>> arcs;
        TextDiff flags;
        std::uint64_t mark = 0;
    };

    std::expected<bool, error::Error> next_epoch(Lines& lines, EpochRecord& out);
    // Refuses a data epoch that is not later than the one before it.
    std::expected<void, error::Error> check_new_time(std::string_view epoch_text);
    std::size_t slot_of(std::string_view token);
    SatState& state(std::size_t slot) { return slot < kTableSlots ? table_[slot] : extra_[slot - kTableSlots].second; }
    void carry_satellite_state();
    std::expected<void, error::Error> decode_sat_values(std::size_t slot, std::string_view satellite,
                                                        std::string_view line, std::size_t n, SatRecord& out);
    std::expected<void, error::Error> open_type_list(std::string_view line, std::string_view label,
                                                     std::size_t declared, std::size_t named);
    void store_count(char32_t key, std::size_t count);
    // The refusals of a list that does not add up, naming its count's line.
    std::string codes_short(std::string_view label) const;
    std::string counted_at() const;
    std::expected<void, error::Error> classify_list_line(std::string_view line, std::string_view label,
                                                         std::size_t number);

    // Satellites whose token is a system letter (or blank) and two digits sit
    // in a flat table by system and number; any other token in a side list.
    static constexpr std::size_t kTableSlots = 27 * 100;

    std::optional<NumDiff> clock_arc_;
    TextDiff epoch_text_;
    TextDiff picosecond_text_;
    std::array<std::optional<std::size_t>, 128> ascii_counts_{};
    std::vector<std::pair<char32_t, std::size_t>> other_counts_;
    std::size_t pending_codes_ = 0;
    std::size_t list_line_ = 0;  // the line of the last list's count (0: not known)
    std::size_t header_calls_ = 0;
    std::optional<char32_t> file_system_;

    std::vector<SatState> table_;
    std::vector<std::pair<std::uint32_t, SatState>> extra_;
    std::vector<std::size_t> live_;     // slots of the previous data epoch
    bool previous_valid_ = false;       // false once an initialisation line or an event emptied the list
    std::vector<std::size_t> current_;  // slots of the epoch being read
    std::uint64_t stamp_ = 0;
    // The time of the last data epoch (year to 1e-7 s) and its line.
    std::array<std::int64_t, 6> last_time_{};
    std::size_t last_time_line_ = 0;
};

// The first character of a text as a map key (a blank for an empty text).
char32_t first_char_key(std::string_view text);

}  // namespace veldrian_core::crinex
