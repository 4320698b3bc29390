/*
 * Turns the text of a sourcetable into typed records and back. parse_sourcetable cuts the text
 * into lines and each line at its semicolons, picks a reader by the tag, and the field readers
 * keep what does not fit a type as raw text instead of failing. Sourcetable::to_text goes the
 * other way through LineWriter, which joins the fields and remembers the first one that would
 * break the line. The order of the fields stands twice, in a record's reader and in its writer,
 * and the two must stay in step.
 */
#include "ntrip/sourcetable.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "astro/time/exact_seconds.hpp"
#include "format/bom.hpp"
#include "format/text_intake.hpp"
#include "ntrip/response.hpp"
#include "validate/numbers.hpp"

namespace veldrian_core::ntrip::sourcetable {
namespace {

using response::equals_ignoring_ascii_case;

// Plain ASCII comparison: it depends on no locale and accepts any char, negative ones included,
// which std::isdigit does not.
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The shared fallback of the field readers. An empty position and an unreadable one stay different
// states, so Raw made here always holds at least one character.
template <typename T>
SourcetableField<T> raw_or_empty(std::string_view text) {
    if (text.empty()) return {typename SourcetableField<T>::Empty{}};
    return {typename SourcetableField<T>::Raw{std::string(text)}};
}

// Keeps the number and not its spelling: "+07" reads as 7 and is written back as "7". Text with
// anything but digits after one optional plus stays Raw, and so does a number too large for T:
// "256" in the eight-bit carrier field is kept as the text "256".
template <typename T>
SourcetableField<T> read_unsigned(std::string_view text) {
    std::string_view digits = text;
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    // A lone "+" ends up here with text still "+", so it becomes Raw and not Empty.
    if (digits.empty()) return raw_or_empty<T>(text);
    for (char c : digits) {
        if (!is_digit(c)) return raw_or_empty<T>(text);
    }
    T value{};
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // A number beyond the range of T still moves end past its digits; ec is what tells it apart.
    if (ec != std::errc() || end != digits.data() + digits.size()) return raw_or_empty<T>(text);
    return {value};
}

// The grammar first, so from_chars never sees forms it would take beyond the
// rule ("nan(...)", hexadecimal).
bool real_grammar(std::string_view s) {
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) s.remove_prefix(1);
    if (equals_ignoring_ascii_case(s, "inf") || equals_ignoring_ascii_case(s, "infinity") ||
        equals_ignoring_ascii_case(s, "nan")) {
        return true;
    }
    std::size_t i = 0;
    std::size_t digits = 0;
    while (i < s.size() && is_digit(s[i])) ++i, ++digits;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && is_digit(s[i])) ++i, ++digits;
    }
    // The count spans both sides of the point, so "5." and ".5" pass while "." and a bare sign do
    // not. An empty text fails here too, which is why read_real may look at s.front() without a
    // check of its own.
    if (digits == 0) return false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        std::size_t exponent_digits = 0;
        while (i < s.size() && is_digit(s[i])) ++i, ++exponent_digits;
        // from_chars would read "1e+" as 1 and stop before the "e". Refusing it here keeps the
        // whole text as Raw.
        if (exponent_digits == 0) return false;
    }
    // Nothing may follow the number, not even a space: fields are not trimmed, so "48.1 " stays
    // Raw with its space.
    return i == s.size();
}

SourcetableField<double> read_real(std::string_view text) {
    if (!real_grammar(text)) return raw_or_empty<double>(text);
    std::string_view s = text;
    // from_chars takes no "+".
    if (s.front() == '+') s.remove_prefix(1);
    double value = 0.0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    // On a range error from_chars still moves end past the whole number but leaves value
    // untouched. This check therefore holds for both outcomes and can come first, and the range
    // branch below has to set value itself.
    if (end != s.data() + s.size()) return raw_or_empty<double>(text);
    if (ec == std::errc::result_out_of_range) {
        // Nearest double: overflow to infinity, underflow to zero, with sign.
        const bool negative = s.front() == '-';
        const std::size_t e = s.find_first_of("eE");
        const bool tiny = e != std::string_view::npos && s.find('-', e) != std::string_view::npos;
        value = tiny ? 0.0 : std::numeric_limits<double>::infinity();
        if (negative) value = -value;
    } else if (ec != std::errc()) {
        return raw_or_empty<double>(text);
    }
    // One NaN whatever the sign or payload read, since "NaN" is all the
    // writer can restate.
    if (std::isnan(value)) value = std::numeric_limits<double>::quiet_NaN();
    return {value};
}

// The match is exact, one character and case-sensitive: with 'Y' and 'N', a "y" or "Yes" becomes
// Raw and is written back as it was read.
SourcetableField<bool> read_flag(std::string_view text, char yes, char no) {
    if (text.size() == 1 && text[0] == yes) return {true};
    if (text.size() == 1 && text[0] == no) return {false};
    return raw_or_empty<bool>(text);
}

// Other is the fallback and takes the text along, so a lower-case "b" or an empty position is
// restated unchanged. For the three known letters the text stays empty, as the kind alone says
// what to write.
StrAuth read_auth(std::string_view text) {
    if (text == "N") return {StrAuth::Kind::None, {}};
    if (text == "B") return {StrAuth::Kind::Basic, {}};
    if (text == "D") return {StrAuth::Kind::Digest, {}};
    return {StrAuth::Kind::Other, std::string(text)};
}

// The positions of one line; beyond its end every position reads as "".
struct Positions {
    // Views into the text being parsed; the records copy what they take, so none of them depends
    // on that text afterwards.
    std::vector<std::string_view> items;
    // Lets a short line be read without special cases: "STR;ABC" gives a record with its
    // mountpoint set and the positions after it empty.
    std::string_view at(std::size_t i) const { return i < items.size() ? items[i] : std::string_view{}; }
    // Restores the semicolons the split took out, so the last field of a record may contain some.
    // Items "a" and "b" at positions 18 and 19 of an STR line become the misc text "a;b". A line
    // that ends before first gives an empty string.
    std::string from(std::size_t first) const {
        std::string out;
        for (std::size_t i = first; i < items.size(); ++i) {
            if (i > first) out += ';';
            out += items[i];
        }
        return out;
    }
};

// Position 0 is the tag, so fields start at 1. StrRecord::to_line must write them in this same
// order.
StrRecord read_str(const Positions& p) {
    StrRecord r;
    r.mountpoint = p.at(1);
    r.identifier = p.at(2);
    r.format = p.at(3);
    r.format_details = p.at(4);
    r.carrier = read_unsigned<std::uint8_t>(p.at(5));
    r.nav_system = p.at(6);
    r.network = p.at(7);
    r.country = p.at(8);
    r.lat_deg = read_real(p.at(9));
    r.lon_deg = read_real(p.at(10));
    r.nmea_required = read_flag(p.at(11), '1', '0');
    r.network_solution = read_flag(p.at(12), '1', '0');
    r.generator = p.at(13);
    r.compression = p.at(14);
    r.authentication = read_auth(p.at(15));
    r.fee = read_flag(p.at(16), 'Y', 'N');
    r.bitrate = read_unsigned<std::uint32_t>(p.at(17));
    r.misc = p.from(18);
    return r;
}

// The counterpart of cas_line. Both ports are sixteen bits wide, so "70000" is kept as Raw text.
CasRecord read_cas(const Positions& p) {
    CasRecord r;
    r.host = p.at(1);
    r.port = read_unsigned<std::uint16_t>(p.at(2));
    r.identifier = p.at(3);
    r.operator_name = p.at(4);
    r.nmea_required = read_flag(p.at(5), '1', '0');
    r.country = p.at(6);
    r.lat_deg = read_real(p.at(7));
    r.lon_deg = read_real(p.at(8));
    r.fallback_host = p.at(9);
    r.fallback_port = read_unsigned<std::uint16_t>(p.at(10));
    r.misc = p.from(11);
    return r;
}

// The counterpart of net_line; everything from position 8 on belongs to misc.
NetRecord read_net(const Positions& p) {
    NetRecord r;
    r.identifier = p.at(1);
    r.operator_name = p.at(2);
    r.authentication = read_auth(p.at(3));
    r.fee = read_flag(p.at(4), 'Y', 'N');
    r.web_net = p.at(5);
    r.web_str = p.at(6);
    r.web_reg = p.at(7);
    r.misc = p.from(8);
    return r;
}

// ------------------------------------------------------------------ writing

class LineWriter {
public:
    // The line begins with the tag itself. Each field then brings its own leading semicolon, so an
    // empty field still takes up its position.
    explicit LineWriter(std::string_view tag) : line_(tag) {}

    // Appends ";" and the checked text; the first failure sticks.
    void text(std::string_view value, const char* label, bool semicolons = false) {
        if (failed_) return;
        // The reader ends a line at LF and drops CRs before it, so a field holding either might
        // not come back as one field of one line.
        if (value.find_first_of("\r\n") != std::string_view::npos) {
            fail("sourcetable " + std::string(label) + " contains a line break");
        } else if (!semicolons && value.find(';') != std::string_view::npos) {
            // Callers allow semicolons for misc alone. It is the last field, and the reader joins
            // all that remains into it; anywhere else a semicolon would shift the fields behind
            // it.
            fail("sourcetable " + std::string(label) + " contains a semicolon");
        } else {
            line_ += ';';
            line_ += value;
        }
    }
    // Raw text goes back as it was read, but through the same checks as any other text. A field
    // with neither raw text nor a value is Empty and still writes its semicolon.
    template <typename T>
    void field(const SourcetableField<T>& f, const char* label) {
        if (const std::string* raw = f.raw()) return text(*raw, label);
        const T* v = f.value();
        if (!v) return text("", label);
        if constexpr (std::is_same_v<T, double>) {
            text(std::isnan(*v) ? std::string("NaN") : astro::time::exact::shortest_decimal_text(*v), label);
        } else {
            // to_string promotes an eight-bit value to int, so a carrier of 2 is written as the
            // digit "2" and not as a control character.
            text(std::to_string(*v), label);
        }
    }
    void flag(const SourcetableField<bool>& f, const char* label, const char* yes, const char* no) {
        if (const std::string* raw = f.raw()) return text(*raw, label);
        const bool* v = f.value();
        text(v ? (*v ? yes : no) : "", label);
    }
    void auth(const StrAuth& a, const char* label) {
        switch (a.kind) {
            case StrAuth::Kind::None: return text("N", label);
            case StrAuth::Kind::Basic: return text("B", label);
            case StrAuth::Kind::Digest: return text("D", label);
            case StrAuth::Kind::Other: return text(a.other, label);
        }
    }
    // Moves the line or the message out of the writer, so it is to be called once, after the last
    // field.
    std::expected<std::string, error::Error> done() {
        if (failed_) return std::unexpected(error::Error::invalid_input(std::move(message_)));
        return std::move(line_);
    }

private:
    void fail(std::string message) {
        failed_ = true;
        message_ = std::move(message);
    }
    std::string line_;
    bool failed_ = false;
    std::string message_;
};

// Writes the fields in the order read_cas takes them. No result is tested on the way, since a
// failed writer ignores further fields and done() reports the first failure.
std::expected<std::string, error::Error> cas_line(const CasRecord& r) {
    LineWriter w("CAS");
    w.text(r.host, "CAS host");
    w.field(r.port, "CAS port");
    w.text(r.identifier, "CAS identifier");
    w.text(r.operator_name, "CAS operator");
    w.flag(r.nmea_required, "CAS NMEA required", "1", "0");
    w.text(r.country, "CAS country");
    w.field(r.lat_deg, "CAS latitude");
    w.field(r.lon_deg, "CAS longitude");
    w.text(r.fallback_host, "CAS fallback host");
    w.field(r.fallback_port, "CAS fallback port");
    w.text(r.misc, "CAS misc", true);
    return w.done();
}

std::expected<std::string, error::Error> net_line(const NetRecord& r) {
    LineWriter w("NET");
    w.text(r.identifier, "NET identifier");
    w.text(r.operator_name, "NET operator");
    w.auth(r.authentication, "NET authentication");
    w.flag(r.fee, "NET fee", "Y", "N");
    w.text(r.web_net, "NET web net");
    w.text(r.web_str, "NET web str");
    w.text(r.web_reg, "NET web reg");
    w.text(r.misc, "NET misc", true);
    return w.done();
}

std::expected<std::string, error::Error> other_line(const OtherRecord& r) {
    // The tag is checked like a field but written without a leading ";".
    LineWriter tag("");
    tag.text(r.type_tag, "other type tag");
    auto tag_text = tag.done();
    if (!tag_text) return tag_text;
    // The tag writer began with an empty line, so its text is ";" plus the tag, and substr(1)
    // leaves the tag alone. This holds for an empty tag too, where the text is just ";".
    LineWriter w(std::string_view(*tag_text).substr(1));
    for (const std::string& field : r.fields) w.text(field, "other field");
    return w.done();
}

}  // namespace

std::string_view SourcetableRecord::kind() const {
    // Indexed by the variant, so the names must follow the order of its alternatives.
    static constexpr std::string_view kKinds[] = {"STR", "CAS", "NET", "OTHER"};
    return kKinds[value.index()];
}

std::expected<std::string, error::Error> StrRecord::to_line() const {
    LineWriter w("STR");
    w.text(mountpoint, "STR mountpoint");
    w.text(identifier, "STR identifier");
    w.text(format, "STR format");
    w.text(format_details, "STR format details");
    w.field(carrier, "STR carrier");
    w.text(nav_system, "STR nav system");
    w.text(network, "STR network");
    w.text(country, "STR country");
    w.field(lat_deg, "STR latitude");
    w.field(lon_deg, "STR longitude");
    w.flag(nmea_required, "STR NMEA required", "1", "0");
    w.flag(network_solution, "STR network solution", "1", "0");
    w.text(generator, "STR generator");
    w.text(compression, "STR compression");
    w.auth(authentication, "STR authentication");
    w.flag(fee, "STR fee", "Y", "N");
    w.field(bitrate, "STR bitrate");
    w.text(misc, "STR misc", true);
    return w.done();
}

// Gives the complete text or the error of the first record that cannot be written, never a part of
// the table. Diagnostics are not written. An empty table still gives the closing line.
std::expected<std::string, error::Error> Sourcetable::to_text() const {
    // A table read from a text that opened with blank lines can hold a first
    // record whose tag begins with the mark's bytes. Written first, they would
    // be read back as the text's mark and the tag would lose them, so the
    // table is refused like one whose text holds a line break.
    if (!records.empty()) {
        if (const auto* other = std::get_if<OtherRecord>(&records.front().value);
            other && other->type_tag.starts_with(format::kUtf8ByteOrderMark)) {
            return std::unexpected(error::Error::invalid_input(
                "sourcetable other type tag of the first record begins with a UTF-8 byte-order mark, "
                "which a reader takes for the text's own"));
        }
    }
    std::string out;
    for (const SourcetableRecord& record : records) {
        auto line = std::visit(
            [](const auto& r) -> std::expected<std::string, error::Error> {
                using T = std::decay_t<decltype(r)>;
                // T has to be the bare record type: r is a const reference, and is_same_v would
                // match none of these without the decay.
                if constexpr (std::is_same_v<T, StrRecord>) return r.to_line();
                if constexpr (std::is_same_v<T, CasRecord>) return cas_line(r);
                if constexpr (std::is_same_v<T, NetRecord>) return net_line(r);
                if constexpr (std::is_same_v<T, OtherRecord>) return other_line(r);
            },
            record.value);
        if (!line) return line;
        out += *line;
        out += "\r\n";
    }
    out += "ENDSOURCETABLE\r\n";
    return out;
}

// The pointers lead into records, in table order. They hold until that vector is changed or the
// table is destroyed.
std::vector<const StrRecord*> Sourcetable::streams() const {
    std::vector<const StrRecord*> out;
    for (const SourcetableRecord& record : records) {
        if (const auto* s = std::get_if<StrRecord>(&record.value)) out.push_back(s);
    }
    return out;
}

// Has no error path of its own: an unknown tag becomes an OtherRecord, and a missing end line just
// lets the text run out.
std::expected<Sourcetable, error::Error> parse_sourcetable(std::string_view text) {
    // A byte-order mark carries no data: read past and noted (format/text_intake.hpp).
    const bool marked = format::skip_byte_order_mark(text);
    Sourcetable table;
    format::note_text_intake(format::TextNotes{marked, {}}, table.diagnostics);
    // Records are large; one allocation instead of a doubling series.
    table.records.reserve(static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1);
    // Kept outside the loop so that clear() leaves its storage in place for the next line.
    Positions p;
    while (!text.empty()) {
        const std::size_t lf = text.find('\n');
        std::string_view line = text.substr(0, lf);
        text = lf == std::string_view::npos ? std::string_view{} : text.substr(lf + 1);
        while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty()) continue;
        // One pass over the line: fields are short, so a byte loop beats a
        // search call per field.
        p.items.clear();
        std::size_t field_start = 0;
        for (std::size_t i = 0; i < line.size(); ++i) {
            if (line[i] == ';') {
                p.items.push_back(line.substr(field_start, i - field_start));
                field_start = i + 1;
            }
        }
        // The piece after the last semicolon is added even when empty, so "A;" gives two items. It
        // also means items[0] exists for every line that gets here.
        p.items.push_back(line.substr(field_start));
        const std::string_view tag = validate::trim_white_space(p.items[0]);
        // Whatever follows the end line is left unread.
        if (equals_ignoring_ascii_case(tag, "ENDSOURCETABLE")) break;
        if (equals_ignoring_ascii_case(tag, "STR")) {
            table.records.push_back({read_str(p)});
        } else if (equals_ignoring_ascii_case(tag, "CAS")) {
            table.records.push_back({read_cas(p)});
        } else if (equals_ignoring_ascii_case(tag, "NET")) {
            table.records.push_back({read_net(p)});
        } else {
            OtherRecord other;
            // The tag is trimmed for the comparison alone. Here the untrimmed one is stored, so
            // the line can be restated with its spaces.
            other.type_tag = p.items[0];
            for (std::size_t i = 1; i < p.items.size(); ++i) other.fields.emplace_back(p.items[i]);
            table.records.push_back({std::move(other)});
        }
    }
    return table;
}

}  // namespace veldrian_core::ntrip::sourcetable
