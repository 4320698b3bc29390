#include "crinex/decode.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "format/cut_input.hpp"
#include "format/text_intake.hpp"
#include "rinex_common/free_text.hpp"
#include "interrupt/interrupt.hpp"
#include "format/columns.hpp"
#include "validate/field_error.hpp"
#include "validate/numbers.hpp"

namespace veldrian_core::crinex {

namespace {

namespace columns = veldrian_core::format::columns;

// The output of `decode` is reserved up front at four times the input, but
// never more than this: a short input that decodes large grows the text as
// it goes instead of asking for a size it may not need.
constexpr std::size_t kReserveCap = std::size_t{64} << 20;

constexpr std::int64_t kPow10[] = {1,
                                   10,
                                   100,
                                   1000,
                                   10000,
                                   100000,
                                   1000000,
                                   10000000,
                                   100000000,
                                   1000000000,
                                   10000000000,
                                   100000000000,
                                   1000000000000,
                                   10000000000000};

constexpr char kPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// Decimal digits of `v` written backwards ending at `end`; returns the start.
char* put_digits(char* end, std::uint64_t v) {
    while (v >= 100) {
        const std::uint64_t pair = v % 100;
        v /= 100;
        *--end = kPairs[2 * pair + 1];
        *--end = kPairs[2 * pair];
    }
    if (v >= 10) {
        *--end = kPairs[2 * v + 1];
        *--end = kPairs[2 * v];
    } else {
        *--end = static_cast<char>('0' + v);
    }
    return end;
}

char* put_fixed_digits(char* end, std::uint64_t v, unsigned count) {
    for (unsigned i = 0; i < count; ++i) {
        *--end = static_cast<char>('0' + v % 10);
        v /= 10;
    }
    return end;
}

std::uint64_t magnitude(std::int64_t v) {
    return v < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
}

// The value text without alignment, ending at `end`; returns its start.
char* value_text(char* end, std::int64_t v) {
    const std::uint64_t m = magnitude(v);
    char* p = put_fixed_digits(end, m % 1000, 3);
    *--p = '.';
    // Below one unit in magnitude a negative value has no zero before the
    // point; a non-negative one always has its integer part.
    if (v >= 0 || m >= 1000) p = put_digits(p, m / 1000);
    if (v < 0) *--p = '-';
    return p;
}

char* clock_text(char* end, std::int64_t v, unsigned decimals) {
    const std::uint64_t m = magnitude(v);
    const std::uint64_t scale = static_cast<std::uint64_t>(kPow10[decimals]);
    char* p = put_fixed_digits(end, m % scale, decimals);
    *--p = '.';
    if (m / scale != 0) p = put_digits(p, m / scale);
    if (v < 0) *--p = '-';
    return p;
}

void append_right(std::string& out, const char* start, const char* end, std::size_t width) {
    const std::size_t len = static_cast<std::size_t>(end - start);
    if (len < width) out.append(width - len, ' ');
    out.append(start, len);
}

void append_value(std::string& out, std::int64_t v) {
    char buf[32];
    char* end = buf + sizeof buf;
    append_right(out, value_text(end, v), end, 14);
}

void append_clock(std::string& out, std::int64_t v, unsigned decimals, unsigned width) {
    char buf[40];
    char* end = buf + sizeof buf;
    append_right(out, clock_text(end, v, decimals), end, width);
}

bool value_fits(std::int64_t v) { return v > -kPow10[12] && v < kPow10[13]; }

bool clock_fits(std::int64_t v, unsigned decimals, unsigned width) {
    char buf[40];
    char* end = buf + sizeof buf;
    return static_cast<std::size_t>(end - clock_text(end, v, decimals)) <= width;
}

// A flag byte goes out as the character with that code, so the output stays
// UTF-8 whatever two bytes a flag pair cuts out of the stored text.
void append_flag(std::string& out, const std::string& flags, std::size_t i) {
    if (i >= flags.size()) {
        out.push_back(' ');
        return;
    }
    const unsigned char b = static_cast<unsigned char>(flags[i]);
    if (b < 0x80) {
        out.push_back(static_cast<char>(b));
    } else {
        out.push_back(static_cast<char>(0xC0 | (b >> 6)));
        out.push_back(static_cast<char>(0x80 | (b & 0x3F)));
    }
}

void trim_blanks(std::string& s, std::size_t start) {
    std::size_t n = s.size();
    while (n > start && s[n - 1] == ' ') --n;
    s.resize(n);
}

class TextEmitter {
public:
    explicit TextEmitter(std::string& out) : out_(out) {}
    std::string& begin() {
        start_ = out_.size();
        return out_;
    }
    void end() {
        trim_blanks(out_, start_);
        out_.push_back('\n');
    }
    void verbatim(std::string_view line) {
        out_.append(line);
        out_.push_back('\n');
    }
    std::size_t size() const { return out_.size(); }

private:
    std::string& out_;
    std::size_t start_ = 0;
};

class SinkEmitter {
public:
    explicit SinkEmitter(const LineSink& sink) : sink_(sink) {}
    std::string& begin() {
        buf_.clear();
        return buf_;
    }
    void end() {
        trim_blanks(buf_, 0);
        sink_(buf_);
    }
    void verbatim(std::string_view line) { sink_(line); }

private:
    const LineSink& sink_;
    std::string buf_;
};

// A refusal named by the input line it was found at: "CRINEX line 12: ...".
error::Error at_line(error::Error error, std::size_t line) {
    const auto* parse = error.get_if<error::Parse>();
    if (parse == nullptr) return error;
    std::string_view message = parse->message;
    if (message.starts_with("CRINEX ")) message.remove_prefix(7);
    return crinex_error(fmt::format("CRINEX line {}: {}", line, message));
}

// Where differences stop decoding is where a lost or doubled line shows,
// not where it was: the refusal names the span of the two epochs read last.
error::Error in_epochs(error::Error error, std::size_t first, std::size_t last) {
    const auto* parse = error.get_if<error::Parse>();
    if (parse == nullptr) return error;
    return crinex_error(fmt::format("{} (in the epochs of lines {}-{})", parse->message, first, last));
}

// The checks that keep every written field in its columns, made before any
// line of the record goes out; a refusal names the clock line or the
// satellite's data line, which follow the epoch line in that order.
std::expected<void, error::Error> check_widths(const EpochRecord& record, bool is_v3, std::size_t epoch_line) {
    const unsigned decimals = is_v3 ? 12 : 9;
    const unsigned width = is_v3 ? 15 : 12;
    if (record.clock && !clock_fits(*record.clock, decimals, width)) {
        char buf[40];
        char* end = buf + sizeof buf;
        const char* start = clock_text(end, *record.clock, decimals);
        return std::unexpected(at_line(crinex_error(fmt::format("CRINEX epoch clock offset {} does not fit its {} columns",
                                                                std::string_view(start, end - start), width)),
                                       epoch_line + 1));
    }
    for (std::size_t j = 0; j < record.satellites.size(); ++j) {
        const SatRecord& sat = record.satellites[j];
        for (std::size_t k = 0; k < sat.values.size(); ++k) {
            if (sat.values[k] && !value_fits(*sat.values[k])) {
                char buf[32];
                char* end = buf + sizeof buf;
                const char* start = value_text(end, *sat.values[k]);
                return std::unexpected(at_line(
                    crinex_error(fmt::format("CRINEX observation {}[{}] value {} does not fit its 14 columns",
                                             sat.satellite, k, std::string_view(start, end - start))),
                    epoch_line + 2 + j));
            }
        }
    }
    return {};
}

// Blanks are held back until something follows them, so a line never
// carries the trailing blanks it would have to shed.
class LineBuilder {
public:
    explicit LineBuilder(std::string& line) : line_(&line) {}
    void blanks(std::size_t n) { pending_ += n; }
    void text(std::string_view t) {
        flush();
        line_->append(t);
    }
    void value(std::int64_t v) {
        flush();
        char buf[32];
        char* end = buf + sizeof buf;
        const char* start = value_text(end, v);
        const std::size_t len = static_cast<std::size_t>(end - start);
        if (len < 14) line_->append(14 - len, ' ');
        line_->append(start, len);
    }
    void flag(const std::string& flags, std::size_t i) {
        if (i >= flags.size() || flags[i] == ' ') {
            ++pending_;
            return;
        }
        flush();
        append_flag(*line_, flags, i);
    }
    void restart(std::string& line) {
        line_ = &line;
        pending_ = 0;
    }

private:
    void flush() {
        if (pending_ != 0) line_->append(pending_, ' ');
        pending_ = 0;
    }
    std::string* line_;
    std::size_t pending_ = 0;
};

template <class Emitter>
void write_v1(Emitter& em, const EpochRecord& record) {
    const std::string_view text = record.epoch_text;
    const std::size_t n_sats = record.satellites.size();
    {
        std::string& line = em.begin();
        const std::size_t start = line.size();
        line.append(columns::raw_field(text, 0, 32));
        for (std::size_t j = 0; j < n_sats && j < 12; ++j) line.append(record.satellites[j].satellite);
        if (record.clock) {
            if (line.size() - start < 68) line.append(68 - (line.size() - start), ' ');
            append_clock(line, *record.clock, 9, 12);
        }
        em.end();
    }
    for (std::size_t j = 12; j < n_sats; j += 12) {
        std::string& line = em.begin();
        line.append(32, ' ');
        for (std::size_t k = j; k < n_sats && k < j + 12; ++k) line.append(record.satellites[k].satellite);
        em.end();
    }
    for (const SatRecord& sat : record.satellites) {
        LineBuilder line(em.begin());
        for (std::size_t k = 0; k < sat.values.size(); ++k) {
            if (k > 0 && k % 5 == 0) {
                em.end();
                line.restart(em.begin());
            }
            if (sat.values[k]) {
                line.value(*sat.values[k]);
                line.flag(sat.flags, 2 * k);
                line.flag(sat.flags, 2 * k + 1);
            } else {
                line.blanks(16);
            }
        }
        em.end();
    }
}

template <class Emitter>
void write_v3(Emitter& em, const EpochRecord& record) {
    const std::string_view text = record.epoch_text;
    {
        std::string& line = em.begin();
        const std::size_t start = line.size();
        line.append(columns::raw_field(text, 0, 35));
        if (record.clock || record.picoseconds) {
            if (line.size() - start < 41) line.append(41 - (line.size() - start), ' ');
            if (record.clock) {
                append_clock(line, *record.clock, 12, 15);
            } else {
                line.append(15, ' ');
            }
            if (record.picoseconds) {
                line.push_back(' ');
                line.append(*record.picoseconds);
            }
        }
        em.end();
    }
    for (const SatRecord& sat : record.satellites) {
        LineBuilder line(em.begin());
        line.text(sat.satellite);
        for (std::size_t k = 0; k < sat.values.size(); ++k) {
            if (sat.values[k]) {
                line.value(*sat.values[k]);
            } else {
                line.blanks(14);
            }
            line.flag(sat.flags, 2 * k);
            line.flag(sat.flags, 2 * k + 1);
        }
        em.end();
    }
}

// Where a lossy decode stands: the size of the text emitted by the end of
// the last complete epoch, and the line of a cut once one is found.
struct EpochCut {
    std::size_t kept = 0;
    // The line after the last complete epoch: the first the cut drops.
    std::size_t first_dropped_line = 0;
    std::optional<std::size_t> line;
    format::TextNotes notes;
};

template <class Emitter>
std::expected<void, error::Error> run(std::string_view given, Emitter& em, EpochCut* cut = nullptr) {
    // The decoded text is plain: a mark is dropped and Latin-1 free text
    // comes out as UTF-8.
    std::string storage;
    auto taken = format::take_text(given, &rinex_common::header_free_text, storage);
    if (!taken) return std::unexpected(crinex_error(taken.error().message("CRINEX")));
    const std::string_view input = taken->text;
    if (cut != nullptr) cut->notes = taken->notes;
    Lines lines(input);
    const std::optional<std::string_view> first = lines.next();
    if (!first) return std::unexpected(crinex_error("CRINEX stream is empty"));
    const std::string_view version = trim_ws(columns::raw_field(*first, 0, 20));
    bool is_v3 = false;
    if (version.starts_with("1.")) {
        is_v3 = false;
    } else if (version.starts_with("3.")) {
        is_v3 = true;
    } else {
        return std::unexpected(crinex_error(fmt::format("CRINEX line 1: unsupported version {} (expected 1.0 or 3.0)",
                                                        validate::quoted_text(version))));
    }
    if (first->find("CRINEX VERS") == std::string_view::npos) {
        return std::unexpected(crinex_error("CRINEX line 1: missing CRINEX VERS / TYPE header line"));
    }
    if (!lines.next()) return std::unexpected(crinex_error("CRINEX header missing PROG / DATE line"));

    Decoder decoder;
    decoder.is_v3 = is_v3;
    decoder.first_header_line = lines.number() + 1;
    decoder.picosecond_extension = is_v3 && version.size() >= 3 && version[2] >= '1' && version[2] <= '9';
    // The decoded text is RINEX of the family this stream carries (2 for
    // version 1, 3 or 4 for version 3) and says so, or no encoder could read
    // it back.
    bool rinex_version = false;
    for (;;) {
        const std::optional<std::string_view> line = lines.next();
        if (!line) return std::unexpected(crinex_error("CRINEX embedded RINEX header has no END OF HEADER"));
        em.verbatim(*line);
        const std::string_view label = header_label(*line);
        if (auto r = decoder.classify_header_label(*line, label); !r) {
            return std::unexpected(at_line(std::move(r.error()), lines.number()));
        }
        if (label == "RINEX VERSION / TYPE") {
            const std::string_view rinex = trim_ws(columns::raw_field(*line, 0, 9));
            const char major = rinex.empty() ? '\0' : rinex.front();
            if (is_v3 ? major != '3' && major != '4' : major != '2') {
                return std::unexpected(crinex_error(fmt::format(
                    "CRINEX line {}: version {} cannot carry RINEX version {} (expected {})", lines.number(),
                    validate::quoted_text(version), validate::quoted_text(rinex), is_v3 ? "3 or 4" : "2")));
            }
            rinex_version = true;
        }
        if (label == "END OF HEADER") break;
    }
    if (!rinex_version) {
        return std::unexpected(crinex_error("CRINEX embedded RINEX header has no RINEX VERSION / TYPE"));
    }

    EpochRecord record;
    for (;;) {
        interrupt::poll();
        if constexpr (requires { em.size(); }) {
            if (cut != nullptr) {
                cut->kept = em.size();
                cut->first_dropped_line = lines.number() + 1;
            }
        }
        auto more = is_v3 ? decoder.next_epoch_v3(lines, record) : decoder.next_epoch_v1(lines, record);
        // The line the decoder stopped at: the line it refused, or the last
        // line when the text ends inside an epoch.
        if (!more) {
            if (cut != nullptr && format::only_blank_from(input, lines.offset()) && !decoder.refused_before_line_end) {
                cut->line = lines.number();
                return {};
            }
            const std::size_t at = lines.number();
            // The line that did not decode may follow the damage by an
            // epoch: the span starts at the epoch before, or in the first
            // epoch at its own line, as a lost or doubled line there shifts
            // every line after it onto another satellite's.
            const std::size_t first =
                decoder.previous_epoch_line > 0 ? decoder.previous_epoch_line : decoder.epoch_line;
            return std::unexpected(first > 0 && first < at ? in_epochs(at_line(std::move(more.error()), at), first, at)
                                                           : at_line(std::move(more.error()), at));
        }
        if (!*more) return {};
        if (record.is_event) {
            em.begin().append(record.epoch_text);
            em.end();
            for (const std::string& special : record.lines) em.verbatim(special);
            continue;
        }
        if (auto r = check_widths(record, is_v3, decoder.epoch_line); !r) return r;
        if (is_v3) {
            write_v3(em, record);
        } else {
            write_v1(em, record);
        }
    }
}

}  // namespace

std::expected<std::string, error::Error> decode(std::string_view text) {
    std::string out;
    out.reserve(text.size() <= kReserveCap / 4 ? text.size() * 4 : kReserveCap);
    TextEmitter em(out);
    if (auto r = run(text, em); !r) return std::unexpected(std::move(r.error()));
    return out;
}

std::expected<LossyDecode, error::Error> decode_lossy(std::string_view text) {
    LossyDecode out;
    out.text.reserve(text.size() <= kReserveCap / 4 ? text.size() * 4 : kReserveCap);
    TextEmitter em(out.text);
    EpochCut cut;
    if (auto r = run(text, em, &cut); !r) return std::unexpected(std::move(r.error()));
    if (cut.line) {
        out.text.resize(cut.kept);
        out.cut_line = cut.line;
        out.cut_first_line = cut.first_dropped_line;
    }
    out.notes = std::move(cut.notes);
    return out;
}

std::expected<void, error::Error> decode_to(std::string_view text, const LineSink& sink) {
    SinkEmitter em(sink);
    return run(text, em);
}

std::optional<std::string> format_value(std::int64_t value) {
    if (!value_fits(value)) return std::nullopt;
    std::string out;
    append_value(out, value);
    return out;
}

std::optional<std::string> format_clock(std::int64_t value, unsigned decimals, unsigned width) {
    if (decimals > 13 || !clock_fits(value, decimals, width)) return std::nullopt;
    std::string out;
    append_clock(out, value, decimals, width);
    return out;
}

bool value_fits_columns(std::int64_t value) { return value_fits(value); }

bool clock_fits_columns(std::int64_t value, unsigned decimals, unsigned width) {
    return decimals <= 13 && clock_fits(value, decimals, width);
}

std::string pad_to(std::string_view text, std::size_t width) {
    std::string out(text);
    if (out.size() < width) out.append(width - out.size(), ' ');
    return out;
}

std::string_view trim_end(std::string_view text) {
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    return text;
}

}  // namespace veldrian_core::crinex
