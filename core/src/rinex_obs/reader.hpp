// The reader state of one call of RinexObs::parse, shared by its stages:
// header (header_reader.cpp), RINEX 3/4 body (body.cpp), RINEX 2 body
// (body_v2.cpp) and product assembly (assemble.cpp).
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <expected>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "error/error.hpp"
#include "rinex_obs/block.hpp"
#include "rinex_obs/epoch_line.hpp"
#include "rinex_obs/model.hpp"

namespace veldrian_core::rinex_obs::detail {

// Up to `width` columns of a line from `start`, which lies within it: the
// cut substr makes, without its range check on every value field.
inline std::string_view columns_within(std::string_view line, std::size_t start, std::size_t width) {
    const std::size_t rest = line.size() - start;
    return std::string_view(line.data() + start, rest < width ? rest : width);
}

// Lines of the text, cut at "\n", each without its trailing "\r"s, with one
// line of look-ahead that can be put back, and the number of the line last
// returned. The header's lines are numbered as the file the user holds counts
// them, `header_lines_before` lines on; the body's as the text counts them.
class LineSource {
public:
    explicit LineSource(std::string_view text, std::uint64_t header_lines_before = 0)
        : text_(text), header_offset_(header_lines_before) {}
    std::optional<std::string_view> next() {
        if (back_) {
            auto line = *back_;
            back_.reset();
            current_ = read_;
            start_ = back_start_;
            return line;
        }
        if (pos_ >= text_.size()) return std::nullopt;
        current_ = ++read_;
        previous_start_ = start_;
        start_ = pos_;
        const char* start = text_.data() + pos_;
        if (watch_controls_ && !control_line_) {
            // One scan finds the line's end and any control byte before
            // it: where the first byte below 0x20 (or 0x7F) is the line
            // feed, the line holds none.
            const std::size_t at = first_control_byte(pos_);
            if (at < text_.size() && text_[at] == '\n') {
                const std::string_view line(start, at - pos_);
                pos_ = at + 1;
                return line;
            }
        }
        const void* nl = std::memchr(start, '\n', text_.size() - pos_);
        std::size_t len = nl ? static_cast<std::size_t>(static_cast<const char*>(nl) - start) : text_.size() - pos_;
        pos_ += len + (nl ? 1 : 0);
        std::string_view line(start, len);
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
        if (watch_controls_ && !control_line_ && has_control_byte(line)) {
            control_line_ = current_;
            control_text_ = line;
        }
        return line;
    }
    // From here on, the first line holding a control byte (a tab, NUL or
    // carriage return inside it) is remembered: such a byte moves every
    // column after it, so the fields read there are not the ones written.
    void watch_controls() { watch_controls_ = true; }
    std::optional<std::uint64_t> control_line() const { return control_line_; }
    std::string_view control_text() const { return control_text_; }
    // Only the line last returned is put back.
    void put_back(std::string_view line) {
        back_ = line;
        current_ = read_ - 1;
        back_start_ = start_;
        start_ = previous_start_;
    }
    // 1-based number of the line last returned, counted as above; before
    // the first, the number of lines before the text.
    std::uint64_t line_number() const { return current_ + header_offset_; }
    // The header's last line was returned: the lines from here on are the
    // text's own.
    void header_read() { header_offset_ = 0; }
    // Offset in the text of the first byte of the line last returned.
    std::size_t line_start() const { return start_; }

private:
    std::string_view text_;
    std::uint64_t header_offset_ = 0;
    std::size_t pos_ = 0;
    std::optional<std::string_view> back_;
    std::uint64_t read_ = 0;
    std::uint64_t current_ = 0;
    std::size_t start_ = 0;
    std::size_t previous_start_ = 0;
    std::size_t back_start_ = 0;
    bool watch_controls_ = false;
    std::optional<std::uint64_t> control_line_;
    std::string_view control_text_;

    // A byte below 0x20 or equal to 0x7F sets its high bit in the test word;
    // the borrows run only from such a byte upward, so the lowest flag is
    // exact.
    static std::uint64_t control_flags(std::uint64_t w) {
        constexpr std::uint64_t kEach = 0x0101010101010101ull;
        const std::uint64_t del = w ^ (0x7F * kEach);
        return (((w - 0x20 * kEach) & ~w) | ((del - kEach) & ~del)) & (0x80 * kEach);
    }
    static std::uint64_t load_word(const char* p) {
        std::uint64_t w = 0;
        std::memcpy(&w, p, sizeof w);
        if constexpr (std::endian::native == std::endian::big) w = std::byteswap(w);
        return w;
    }
    // The offset of the first control byte at or after `from`, sixteen bytes
    // a step where the machine compares them at once, else eight; the text's
    // size when there is none.
    std::size_t first_control_byte(std::size_t from) const {
        const char* p = text_.data();
        const std::size_t n = text_.size();
        std::size_t i = from;
#if defined(__SSE2__)
        const __m128i below = _mm_set1_epi8(0x1F);
        const __m128i del = _mm_set1_epi8(0x7F);
        for (; n - i >= 16; i += 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
            // A byte below 0x20 is its own unsigned minimum with 0x1F.
            const __m128i hit = _mm_or_si128(_mm_cmpeq_epi8(_mm_min_epu8(v, below), v), _mm_cmpeq_epi8(v, del));
            if (const int mask = _mm_movemask_epi8(hit); mask != 0) {
                return i + static_cast<std::size_t>(std::countr_zero(static_cast<unsigned>(mask)));
            }
        }
#endif
        for (; n - i >= 8; i += 8) {
            if (const std::uint64_t flags = control_flags(load_word(p + i)); flags != 0) {
                return i + static_cast<std::size_t>(std::countr_zero(flags)) / 8;
            }
        }
        for (; i < n; ++i) {
            const auto b = static_cast<unsigned char>(p[i]);
            if (b < 0x20 || b == 0x7F) return i;
        }
        return n;
    }
    static bool has_control_byte(std::string_view line) {
        const char* p = line.data();
        std::size_t n = line.size();
        for (; n >= 8; p += 8, n -= 8) {
            if (control_flags(load_word(p)) != 0) return true;
        }
        for (; n > 0; ++p, --n) {
            const auto b = static_cast<unsigned char>(*p);
            if (b < 0x20 || b == 0x7F) return true;
        }
        return false;
    }
};

struct CodeListSegment {
    std::vector<std::string> rinex2_types;
    CodeLists codes;
};

struct Parser {
    HeaderBlock block;
    std::optional<PgmRunByDate> program;
    std::vector<std::string> comments;
    // Read at END OF HEADER, once the code lists are known; with their lines.
    std::vector<std::pair<std::uint64_t, std::string>> pending_prn_lines;
    std::optional<GnssSatelliteId> last_prn;
    std::map<GnssSatelliteId, std::vector<std::optional<std::size_t>>> prn_counts;
    std::vector<std::string> unretained;

    // Body state.
    ObsHeader file_header;
    ObsHeader in_force;
    CodeLists active_codes;
    std::vector<std::string> active_v2_types;
    std::vector<ObsScaleFactor> active_scales;
    std::vector<CodeListSegment> segments;
    std::vector<std::size_t> epoch_segments;
    std::vector<ObsEpoch> epochs;
    std::set<GnssSystem> systems_met;
    // Where the epoch being read began (its epoch line), for the lossy
    // read of a file that ends inside it.
    std::optional<std::size_t> epoch_start_offset;
    // The lines of the epoch being read and of the one before it: where an
    // epoch's records run short or long (a line lost or glued), the reader
    // stops on a line past the damage and can name only the epoch's span.
    std::uint64_t epoch_line_number = 0;
    std::uint64_t previous_epoch_line_number = 0;
    // Whether the line read as an epoch line has an epoch line's shape.
    bool epoch_line_plausible = true;
    // The epoch line just read: where the epoch began.
    void begin_epoch(const LineSource& lines, bool plausible = true) {
        epoch_start_offset = lines.line_start();
        previous_epoch_line_number = epoch_line_number;
        epoch_line_number = lines.line_number();
        epoch_line_plausible = plausible;
    }
    LeapPolicy policy = LeapPolicy::Strict;
    int major = 0;

    std::expected<void, error::Error> read_header(LineSource& lines);
    std::expected<void, error::Error> begin_body();
    std::expected<void, error::Error> parse_body(LineSource& lines);
    std::expected<void, error::Error> parse_body_v2(LineSource& lines);
    // The body in the layout its first line shows; a control byte met in
    // it is the refusal, as it is the first fault whatever followed.
    std::expected<void, error::Error> read_body(LineSource& lines, bool rinex2_layout);
    std::expected<RinexObs, error::Error> assemble();

    // Records read from `first_line` on, one a line.
    std::expected<void, error::Error> apply_event(const std::vector<std::string>& records, std::uint64_t first_line);
    std::expected<void, error::Error> ensure_rinex2_system_obs_codes(GnssSystem system);
    void store_epoch(ObsEpoch epoch);
    // The instant of every observation epoch (flag 0 or 1) read.
    std::set<std::tuple<std::int32_t, std::uint8_t, std::uint8_t, std::uint8_t, std::uint8_t, double, std::uint32_t>>
        observed_instants;
    // An observation epoch at an instant already read is kept (the lint
    // names it, the repair merges it) and noted as an overlap at its line:
    // an epoch block written twice, or two files joined where they overlap.
    void note_repeated_epoch(const EpochHeader& head, std::uint64_t line_number);
    // The line of the event last stored, while no epoch follows it.
    std::optional<std::uint64_t> last_event_line;
    // Stores an event's epoch, refused when it repeats the event just
    // before it, records and all: an event block written twice.
    std::expected<void, error::Error> store_event(ObsEpoch epoch, std::uint64_t line_number);
    // The active scale factor of a code of a system.
    double scale_factor(GnssSystem system, std::string_view code) const;
    // One observation value field, divided by its scale factor and held to
    // the F14.3 round trip; with `check_place`, its point in the field's
    // eleventh column.
    std::expected<std::optional<double>, error::Error> read_value(std::string_view field, double factor,
                                                                  std::string_view line, bool check_place = true) const;
    // An LLI of 8 or 9, outside the bits the format defines, listed at its line.
    void note_undefined_lli(std::uint8_t lli, std::uint64_t line_number);
    // A value with a loss-of-lock digit and no signal strength beside it,
    // the only one so written in its record (called only then), where the
    // last epoch gave that value of the satellite a strength and no loss of
    // lock (or, without one, another value of its kind, code, phase,
    // Doppler or strength, in the record does): the strength moved a column
    // left, read as a loss of lock. Listed at the value's line.
    // Value i stands on line `lines[i / per_line]`.
    [[gnu::noinline]] void note_moved_strengths(const GnssSatelliteId& sat, const std::vector<ObsValue>& values,
                                                const std::vector<std::string>& codes,
                                                std::span<const std::uint64_t> lines, std::size_t per_line);
    void note_mismatch(std::uint64_t line_number);
    // A stretch of non-blank lines that no epoch reads, listed at its first line.
    void push_stray_lines_skip(std::string_view first, std::uint64_t line_number);
};

// Text of a body line that no field reads, as a refusal naming the line:
// a value field the line ends inside (the number lost its last digits and
// would read as another), or text past the record's last field.
// Whether the line ends inside the 14 value columns from `start` with a
// value that lost digits there and would read as another number: one
// without its point, or ending at it, or with fewer than three decimals
// where the line's other values all have three. A writer that drops
// trailing decimals shows it in the line's other fields, and then a short
// last value reads as written.
bool cut_value(std::string_view line, std::size_t start);
error::Error cut_value_error(std::uint64_t line_number, std::size_t field, std::string_view code,
                             std::string_view line);
// F14.3 sets a value right-aligned with three decimals, and the loss-of-lock
// (bits 0-2) and signal-strength (0-9) indicators in the two columns after
// it: an LLI blank or 0-7, an SSI blank or a digit. An indicator column
// as a code: its digit, kBlankIndicator for a blank (or a column past the
// line), anything else above both.
inline constexpr std::uint8_t kBlankIndicator = 10;
inline std::uint8_t indicator_code(std::string_view line, std::size_t index) {
    if (index >= line.size()) return kBlankIndicator;
    const char c = line[index];
    if (c == ' ') return kBlankIndicator;
    const auto digit = static_cast<std::uint8_t>(c - '0');
    return digit <= 9 ? digit : kBlankIndicator + 1;
}
inline bool usual_indicators(std::uint8_t lli, std::uint8_t ssi) {
    return (lli <= 7 || lli == kBlankIndicator) && ssi <= kBlankIndicator;
}
// An indicator's digit; none when blank.
inline std::optional<std::uint8_t> indicator_of(std::uint8_t code) {
    if (code <= 9) return code;
    return std::nullopt;
}
// Refused where a value has its point off the eleventh column of its field
// (or, without one, ends short of its last), or an indicator holds no digit:
// a field off its columns reads its neighbour's digits as its flags, and
// the other way round.
// A value's refusal named at the line that holds the value, not the line
// the reader stopped at (a satellite's last line, past the one at fault).
error::Error at_value_line(const error::Error& error, std::uint64_t line_number);
// A header record's refusal with its line appended, where it names none.
error::Error at_header_line(const error::Error& error, std::uint64_t line_number);
// `full_elsewhere`: the record's other lines write three decimals, so that
// a short value right-aligned on this one was moved. A value filling its
// first column after a value with neither indicator, on a line whose others
// carry a signal strength, holds that strength moved a column right.
std::expected<void, error::Error> check_value_columns(std::string_view line, std::size_t start,
                                                      std::uint64_t line_number, std::size_t field,
                                                      std::string_view code, bool full_elsewhere = false);
// Whether a value field of the line (fields every 16 columns from
// `start % 16`) other than the one at `start` holds three decimals with its
// point in the field's eleventh column.
bool writes_full_decimals(std::string_view line, std::size_t start);
// Lists a header line whose fields read as words hold a number moved off
// its columns.
void note_fields_off_columns(HeaderBlock& block, std::string_view label, std::string_view line,
                             std::uint64_t line_number);
error::Error past_last_field_error(std::uint64_t line_number, std::size_t last_column, std::string_view line);
// Refused when the epoch's values already hold the satellite: of two
// records of one satellite only one could be kept.
std::expected<void, error::Error> check_repeated_satellite(const SatelliteValues& values, const GnssSatelliteId& sat,
                                                           std::uint64_t line_number, std::string_view line);
// A fixed-width field of an epoch line, by its columns from 0, half open.
struct EpochField {
    std::size_t start;
    std::size_t end;
    const char* name;
};
inline constexpr EpochField kEpochCountV2{29, 32, "satellite count"};
inline constexpr EpochField kEpochClockV2{68, 80, "receiver clock offset"};
// Refused when the line ends inside the field with text in it: the count
// or offset lost its last digits and would read as another.
std::expected<void, error::Error> check_epoch_field_cut(std::string_view line, std::uint64_t line_number,
                                                        const EpochField& field);
// Refused when the epoch line ends inside its count field (the count lost
// its last digits) and the line after the epoch's records is neither blank
// nor an epoch line: the records ran on past the count.
std::expected<void, error::Error> check_count_runs_on(LineSource& lines, std::string_view line, std::uint64_t line_number,
                                                      const EpochHeader& head);
// A header's first line met in the body: a second file joined after the
// first, whose records the first one's header would misread.
std::expected<void, error::Error> check_second_header(std::string_view line, std::uint64_t line_number);
// Text past column 80 of a line of a layout that ends there.
std::expected<void, error::Error> check_last_column(std::string_view line, std::uint64_t line_number);

// The special records of an event; those of a header-record event (flags
// 2-5) are header lines, refused with their line when their label does not
// read (a line cut before column 61) or text runs past column 80.
std::expected<std::vector<std::string>, error::Error> take_special_records(LineSource& lines, std::size_t count,
                                                                           bool header_records);

}  // namespace veldrian_core::rinex_obs::detail
