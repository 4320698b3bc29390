/*
 * Turns the text of a navigation file into lines and the header lines into a NavHeader with a list
 * of issues. The text first goes through taken_nav_text, then split_parse_lines, and
 * read_header_inner walks the lines, choosing a reader by the label in columns 61-80. Ionosphere
 * rows are only collected during that walk and joined into coefficient sets after it, because the
 * alpha and beta halves stand on separate lines. The split lines are views, so the text and the
 * storage behind it must outlive them.
 */
#include "rinex_nav/header.hpp"

#include <cmath>

#include "format/bom.hpp"
#include "format/columns.hpp"
#include "interrupt/interrupt.hpp"
#include "rinex_common/free_text.hpp"
#include "validate/numbers.hpp"

namespace veldrian_core::rinex_nav {

namespace columns = format::columns;

namespace {

// The range from tab to carriage return also covers line feed, vertical tab and form feed, and
// unlike std::isspace the test does not depend on the locale.
bool is_ascii_space(char c) noexcept { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Trims both ends, then takes everything from the start of `s` to where the trimmed view ends, so
// leading blanks survive: "  AB " has its trimmed view at offset 2 with size 2 and gives "  AB".
// An empty result returns early, before any pointer arithmetic.
std::string_view trim_end(std::string_view s) {
    const std::string_view t = validate::trim_white_space(s);
    if (t.empty()) return {};
    return s.substr(0, static_cast<std::size_t>(t.data() - s.data()) + t.size());
}

struct Version {
    std::uint8_t major = 0;
    std::uint8_t minor = 0;
    char file_type = 'N';
    std::optional<char> satellite_system;
};

// Testing the limit after each digit keeps `v` from overflowing on a long run of digits. Empty
// input and any other character, a sign included, give no value.
std::optional<std::uint8_t> digits_u8(std::string_view s) {
    if (s.empty()) return std::nullopt;
    unsigned v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + static_cast<unsigned>(c - '0');
        if (v > 255) return std::nullopt;
    }
    return static_cast<std::uint8_t>(v);
}

// Reads the version from columns 1-9, the file type from column 21 and the satellite system from
// column 41. The minor number is the run of digits after the dot taken as an integer, so "3.04"
// gives 3 and 4; text after those digits is ignored, but a dot with no digit behind it is refused.
std::optional<Version> read_version(std::string_view line) {
    const std::string_view text = validate::trim_white_space(columns::raw_field(line, 0, 9));
    Version v;
    const std::size_t dot = text.find('.');
    if (dot == std::string_view::npos) {
        // IGS merged RINEX 2 files write the version as a bare "2": read it as 2.00.
        const auto major = digits_u8(text);
        if (!major) return std::nullopt;
        v.major = *major;
        v.minor = 0;
    } else {
        auto major = validate::strict_int<std::uint8_t>(text.substr(0, dot), "version");
        if (!major) return std::nullopt;
        std::string_view rest = text.substr(dot + 1);
        std::size_t n = 0;
        while (n < rest.size() && rest[n] >= '0' && rest[n] <= '9') ++n;
        const auto minor = digits_u8(rest.substr(0, n));
        if (!minor) return std::nullopt;
        v.major = *major;
        v.minor = *minor;
    }
    if (v.major < 2 || v.major > 4) return std::nullopt;
    // The length test must come first, since a short line has no column 21. A byte above 0x7F is
    // part of a longer character and cannot be a type letter.
    if (line.size() <= 20 || static_cast<unsigned char>(line[20]) > 0x7F) return std::nullopt;
    v.file_type = line[20];
    // Version 2 has separate file types, told apart by this letter, while later versions use N
    // alone.
    const std::string_view accepted = v.major == 2 ? std::string_view("GHJLN") : std::string_view("N");
    if (accepted.find(v.file_type) == std::string_view::npos) return std::nullopt;
    // A missing, blank or non-ASCII system letter does not refuse the version; the field just
    // stays empty.
    if (line.size() > 40 && static_cast<unsigned char>(line[40]) <= 0x7F && !is_ascii_space(line[40])) {
        v.satellite_system = line[40];
    }
    return v;
}

std::optional<std::string> optional_text(std::string_view line, std::size_t start, std::size_t end) {
    const auto f = columns::field(line, start, end);
    if (!f) return std::nullopt;
    return std::string(*f);
}

// Two kinds of absence are kept apart: a blank field is a success holding no value, while text
// that is not a number is an error. Callers therefore test the result first and the inner optional
// second.
std::expected<std::optional<double>, NavParseError> optional_header_f64(std::string_view line, std::size_t start,
                                                                        std::size_t end) {
    const auto f = columns::field(line, start, end);
    if (!f) return std::optional<double>{};
    auto v = validate::strict_f64(*f, "time system correction");
    if (!v) return std::unexpected(NavParseError::bad_header_field("time system correction"));
    return std::optional<double>{*v};
}

// The number is read as a double and must be whole, so 18.5 is refused. The 1e15 limit keeps the
// cast within int64 and also stops infinity, which passes the trunc test; NaN fails that test
// because it never equals itself.
std::expected<std::optional<std::int64_t>, NavParseError> leap_seconds_record(std::string_view line,
                                                                               std::size_t start,
                                                                               std::size_t end) {
    const auto f = columns::field(line, start, end);
    if (!f) return std::optional<std::int64_t>{};
    auto v = validate::strict_f64(*f, "leap seconds");
    if (!v || *v != std::trunc(*v) || std::fabs(*v) > 1e15) {
        return std::unexpected(NavParseError::bad_header_field("leap seconds"));
    }
    return std::optional<std::int64_t>{static_cast<std::int64_t>(*v)};
}

// Only the current count is mandatory. The other numbers may be blank, but unreadable text in one
// of them fails the whole record, even when the current count was good.
std::expected<ObsLeapSeconds, NavParseError> read_leap_seconds(std::string_view line) {
    ObsLeapSeconds out;
    auto current = leap_seconds_record(line, 0, 6);
    if (!current) return std::unexpected(current.error());
    if (!*current) return std::unexpected(NavParseError::bad_header_field("leap seconds"));
    out.current = **current;
    auto delta = leap_seconds_record(line, 6, 12);
    if (!delta) return std::unexpected(delta.error());
    auto week = leap_seconds_record(line, 12, 18);
    if (!week) return std::unexpected(week.error());
    auto day = leap_seconds_record(line, 18, 24);
    if (!day) return std::unexpected(day.error());
    out.delta_future = *delta;
    out.week = *week;
    out.day = *day;
    out.time_system = optional_text(line, 24, 27);
    return out;
}

struct TimeCorrectionColumns {
    std::size_t a0[2], a1[2], t[2], w[2];
};

// Column pairs are zero-based with the end excluded, so {3, 22} means columns 4-22. A blank a0 is
// an error, while blank a1, t and w are stored as absent.
std::expected<TimeSystemCorrection, NavParseError> read_time_correction(std::string_view line, bool v2) {
    const TimeCorrectionColumns c = v2 ? TimeCorrectionColumns{{3, 22}, {22, 41}, {41, 50}, {50, 59}}
                                       : TimeCorrectionColumns{{5, 22}, {22, 38}, {38, 45}, {45, 50}};
    TimeSystemCorrection out;
    auto a0 = optional_header_f64(line, c.a0[0], c.a0[1]);
    if (!a0) return std::unexpected(a0.error());
    if (!*a0) return std::unexpected(NavParseError::bad_header_field("time system correction"));
    auto a1 = optional_header_f64(line, c.a1[0], c.a1[1]);
    if (!a1) return std::unexpected(a1.error());
    auto t = optional_header_f64(line, c.t[0], c.t[1]);
    if (!t) return std::unexpected(t.error());
    auto w = optional_header_f64(line, c.w[0], c.w[1]);
    if (!w) return std::unexpected(w.error());
    out.a0 = **a0;
    out.a1 = *a1;
    out.t = *t;
    out.w = *w;
    // The version 2 record has no column for its kind, so it gets the four-letter code that later
    // versions write for GPS to UTC.
    if (v2) {
        out.kind = "GPUT";
    } else {
        out.kind = std::string(validate::trim_white_space(columns::raw_field(line, 0, 4)));
        out.source = optional_text(line, 51, 56);
        out.utc_id = optional_text(line, 57, 59);
    }
    return out;
}

// A blank and an unreadable field both leave the row's value empty. The state keeps them apart
// because iono_sets accepts a blank fourth Galileo value but not an unreadable one.
enum class ValueState : std::uint8_t { Blank, Read, Unreadable };

// A row as read, with what iono_sets needs to judge it and to name its line in an issue.
struct PendingRow {
    HeaderIonoRow row;
    std::array<ValueState, 4> states{};
    std::uint64_t line = 0;
};

// Does not reject anything: bad numbers are only marked, and iono_sets decides what they mean once
// the kind is known. `with_extra` is off for the version 2 records, which have no time mark or
// satellite columns.
PendingRow iono_row(std::string_view line, std::string kind, const std::size_t (&ranges)[4][2], bool with_extra,
                    std::uint64_t number) {
    PendingRow p;
    p.row.kind = std::move(kind);
    p.line = number;
    for (std::size_t k = 0; k < 4; ++k) {
        const auto f = columns::field(line, ranges[k][0], ranges[k][1]);
        if (!f) continue;
        auto v = validate::strict_f64(*f, "ionospheric correction");
        if (v) {
            p.row.values[k] = *v;
            p.states[k] = ValueState::Read;
        } else {
            p.states[k] = ValueState::Unreadable;
        }
    }
    if (with_extra) {
        if (const auto mark = columns::field(line, 54, 55)) p.row.time_mark = (*mark)[0];
        p.row.sv_id = optional_text(line, 56, 59);
    }
    return p;
}

// Alpha and beta wait here separately, since their rows can come in either order.
struct Halves {
    std::optional<std::array<double, 4>> alpha, beta;
};

// Rows are taken in file order and a later row replaces an earlier one of the same kind. An
// incomplete later row also clears the earlier good half, so no set mixes in values the file went
// on to restate. Rows of an unknown kind are passed over without an issue. `issues` may be null,
// in which case problems are dropped.
IonoCorrections iono_sets(std::span<const PendingRow> rows, std::vector<HeaderIssue>* issues) {
    Halves gps, qzss, beidou, navic;
    IonoCorrections out;
    const auto issue = [&](const PendingRow& p) {
        if (issues) {
            issues->push_back({NavParseError::bad_header_field("ionospheric correction"), p.line, kIonoIssue});
        }
    };
    for (const PendingRow& p : rows) {
        const std::string& k = p.row.kind;
        Halves* halves = nullptr;
        if (k == "GPSA" || k == "GPSB") halves = &gps;
        if (k == "QZSA" || k == "QZSB") halves = &qzss;
        if (k == "BDSA" || k == "BDSB") halves = &beidou;
        if (k == "IRNA" || k == "IRNB") halves = &navic;
        if (halves != nullptr) {
            // The last letter chooses the half: "GPSA" fills alpha and "GPSB" fills beta.
            auto& half = k.back() == 'A' ? halves->alpha : halves->beta;
            bool all = true;
            // The values are dereferenced below without a test, so all four must have been read; a
            // blank one counts against the row here.
            for (ValueState s : p.states) all = all && s == ValueState::Read;
            if (all) {
                half = std::array<double, 4>{*p.row.values[0], *p.row.values[1], *p.row.values[2],
                                             *p.row.values[3]};
            } else {
                half.reset();
                issue(p);
            }
        } else if (k == "GAL") {
            // Galileo has three coefficients, and the fourth field holds flags that may be blank.
            // Unreadable flags discard the coefficients too.
            const bool ok = p.states[0] == ValueState::Read && p.states[1] == ValueState::Read &&
                            p.states[2] == ValueState::Read && p.states[3] != ValueState::Unreadable;
            if (ok) {
                out.galileo = std::array<double, 3>{*p.row.values[0], *p.row.values[1], *p.row.values[2]};
                out.galileo_flags = p.row.values[3];
            } else {
                out.galileo.reset();
                out.galileo_flags.reset();
                issue(p);
            }
        }
    }
    // A set needs both halves. With only GPSA present, gps stays empty and no issue is raised for
    // the lack of GPSB.
    const auto pair = [](const Halves& h) -> std::optional<KlobucharAlphaBeta> {
        if (!h.alpha || !h.beta) return std::nullopt;
        return KlobucharAlphaBeta{*h.alpha, *h.beta};
    };
    out.gps = pair(gps);
    out.qzss = pair(qzss);
    out.beidou = pair(beidou);
    out.navic = pair(navic);
    return out;
}

// Zero-based ranges with the end excluded, four fields of 12 characters: {2, 14} is columns 3-14.
// The later layout starts three columns further right to leave room for the kind.
constexpr std::size_t kRinex2IonoColumns[4][2] = {{2, 14}, {14, 26}, {26, 38}, {38, 50}};
constexpr std::size_t kIonoCorrColumns[4][2] = {{5, 17}, {17, 29}, {29, 41}, {41, 53}};

}  // namespace

// Only the verbatim lines are dropped; comments and other_lines stay. The full copy is made first,
// so the text is briefly held twice.
NavHeader NavHeader::without_text() const {
    NavHeader copy = *this;
    copy.text.clear();
    return copy;
}

// Rebuilds the states from which values are present. A HeaderIonoRow does not record unreadable
// fields, so they count as blank here: a Galileo row with three coefficients and no fourth value
// gives a set without flags.
IonoCorrections iono_from_rows(std::span<const HeaderIonoRow> rows) {
    std::vector<PendingRow> pending;
    pending.reserve(rows.size());
    for (const HeaderIonoRow& r : rows) {
        PendingRow p;
        p.row = r;
        for (std::size_t k = 0; k < 4; ++k) p.states[k] = r.values[k] ? ValueState::Read : ValueState::Blank;
        pending.push_back(std::move(p));
    }
    return iono_sets(pending, nullptr);
}

// Where a header without its version record went wrong: the line holding
// the label off columns 61-80 (a character before it written in more bytes
// than one, or a blank gained), else line 1, where the record belongs.
static std::string version_place(std::span<const std::string_view> lines, std::size_t header_lines) {
    // Looks only at the lines the header loop consumed, so the label occurring in the body is not
    // reported. The first match wins, and k + 1 turns the index into a line number counted from 1.
    for (std::size_t k = 0; k < header_lines && k < lines.size(); ++k) {
        if (lines[k].find("RINEX VERSION / TYPE") != std::string_view::npos) {
            return "; line " + std::to_string(k + 1) + " holds that label off columns 61-80";
        }
    }
    return "; line 1 holds no such record";
}

// In strict mode an unusable version record, a missing one or a missing end of header is an error.
// Otherwise reading goes on with 3.04 assumed and, without an end label, takes every line as
// header. Bad leap seconds, time corrections and ionosphere rows become issues in both modes.
std::expected<HeaderRead, NavParseError> read_header_inner(std::span<const std::string_view> lines, bool strict) {
    // A mark left on the first line (a text the intake did not see) is no
    // part of its version record.
    if (auto bom = lines.empty() ? std::nullopt : format::leading_byte_order_mark(lines.front())) {
        return std::unexpected(NavParseError::unsupported_header("line 1: " + std::string(*bom)));
    }
    HeaderRead out;
    NavHeader& h = out.header;
    std::vector<PendingRow> rows;
    bool have_version = false;
    bool ended = false;
    std::size_t n = 0;
    for (; n < lines.size();) {
        const std::string_view line = lines[n];
        // Advancing before any branch makes `n` the line number counted from 1 and, after the loop
        // ends at the end label, the index of the first body line, which becomes body_start.
        ++n;
        const std::uint64_t number = n;
        h.text.emplace_back(line);
        // Only trailing blanks are removed, so a label shifted right by one column keeps its
        // leading blank and matches nothing below. Lines of 60 characters or fewer have an empty
        // label and end up in other_lines.
        const std::string_view label = line.size() > 60 ? trim_end(columns::raw_field(line, 60, 80)) : std::string_view{};
        if (label == "END OF HEADER") {
            ended = true;
            break;
        }
        if (label == "RINEX VERSION / TYPE") {
            const auto v = read_version(line);
            if (!v) {
                if (strict) return std::unexpected(NavParseError::unsupported_header(std::string(trim_end(line))));
                h.other_lines.emplace_back(line);
                continue;
            }
            have_version = true;
            h.major = v->major;
            h.minor = v->minor;
            h.file_type = v->file_type;
            h.satellite_system = v->satellite_system;
        } else if (label == "PGM / RUN BY / DATE") {
            const auto text = [&](std::size_t a, std::size_t b) {
                return std::string(validate::trim_white_space(columns::raw_field(line, a, b)));
            };
            h.pgm_run_by_date = PgmRunByDate{text(0, 20), text(20, 40), text(40, 60)};
        } else if (label == "COMMENT") {
            // Trimming the end alone keeps the indentation of a comment.
            h.comments.emplace_back(trim_end(columns::raw_field(line, 0, 60)));
        } else if (label == "LEAP SECONDS") {
            auto leap = read_leap_seconds(line);
            // A later good record replaces an earlier one, while a bad record leaves the earlier
            // value standing and adds an issue with its line.
            if (leap) {
                h.leap_seconds = std::move(*leap);
            } else {
                out.issues.push_back({leap.error(), number, kLeapSecondsIssue});
                h.other_lines.emplace_back(line);
            }
        } else if (label == "DELTA-UTC: A0,A1,T,W" || label == "TIME SYSTEM CORR") {
            auto c = read_time_correction(line, label == "DELTA-UTC: A0,A1,T,W");
            if (c) {
                h.time_corrections.push_back(std::move(*c));
            } else {
                out.issues.push_back({c.error(), number, kTimeCorrectionIssue});
                h.other_lines.emplace_back(line);
            }
        } else if (label == "ION ALPHA" || label == "ION BETA") {
            // Version 2 rows get the later kind names, so iono_sets joins both forms by the same
            // rule.
            rows.push_back(iono_row(line, label == "ION ALPHA" ? "GPSA" : "GPSB", kRinex2IonoColumns, false, number));
        } else if (label == "IONOSPHERIC CORR") {
            rows.push_back(iono_row(line, std::string(validate::trim_white_space(columns::raw_field(line, 0, 4))),
                                    kIonoCorrColumns, true, number));
        } else {
            h.other_lines.emplace_back(line);
        }
    }
    // Tested before the version, so a text lacking both reports the missing end of header.
    if (!ended && strict) {
        // A label moved off columns 61-80 (a character before it written in
        // more bytes than one, or a blank lost) is named at its line.
        NavParseError error = NavParseError::no_end_of_header();
        for (std::size_t k = 0; k < lines.size(); ++k) {
            if (lines[k].find("END OF HEADER") != std::string_view::npos) {
                error.line = k + 1;
                break;
            }
        }
        return std::unexpected(std::move(error));
    }
    if (!have_version) {
        if (strict) return std::unexpected(NavParseError::unsupported_header("no RINEX VERSION / TYPE" + version_place(lines, n)));
        h.file_type = 'N';
        h.major = 3;
        h.minor = 4;
        h.satellite_system.reset();
    }
    // Must come before the loop below, which moves the rows out and leaves their kinds
    // unspecified.
    h.iono = iono_sets(rows, &out.issues);
    h.iono_rows.reserve(rows.size());
    for (PendingRow& p : rows) h.iono_rows.push_back(std::move(p.row));
    out.body_start = n;
    return out;
}

// A final line feed does not add an empty line: "a\nb\n" gives two lines, while "a\n\nb" gives
// three with an empty one between. Empty text gives none. The views point into `text`.
std::vector<std::string_view> split_parse_lines(std::string_view text) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    while (start < text.size()) {
        // Splitting is quick, but a merged file of weeks holds tens of
        // millions of lines.
        if (out.size() % 4096 == 0) interrupt::poll();
        std::size_t end = text.find('\n', start);
        const bool last = end == std::string_view::npos;
        if (last) end = text.size();
        std::string_view line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        out.push_back(line);
        if (last) break;
        start = end + 1;
    }
    return out;
}

// The result may refer to `storage`, so the caller must keep that string alive and unchanged while
// using the text.
std::expected<format::TakenText, NavParseError> taken_nav_text(std::string_view text, std::string& storage) {
    auto taken = format::take_text(text, &rinex_common::header_free_text, storage);
    if (!taken) return std::unexpected(NavParseError::unsupported_header("line " + std::to_string(taken.error().line) + " is not UTF-8 text: " + taken.error().reason));
    return std::move(*taken);
}

// Reads in lenient mode, so a bare LEAP SECONDS line without version or end of header is enough.
// No such record gives a success holding no value.
std::expected<std::optional<std::int64_t>, NavParseError> parse_leap_seconds(std::string_view text) {
    std::string storage;
    auto taken = taken_nav_text(text, storage);
    if (!taken) return std::unexpected(std::move(taken.error()));
    const auto lines = split_parse_lines(taken->text);
    auto read = read_header_inner(lines, false);
    if (!read) return std::unexpected(read.error());
    // Issues are looked at before the value, so one bad leap second record fails the call even if
    // another was read well. Issues of other kinds are ignored.
    for (const HeaderIssue& i : read->issues) {
        if (i.kind == kLeapSecondsIssue) return std::unexpected(i.error);
    }
    if (!read->header.leap_seconds) return std::optional<std::int64_t>{};
    return std::optional<std::int64_t>{read->header.leap_seconds->current};
}

}  // namespace veldrian_core::rinex_nav
