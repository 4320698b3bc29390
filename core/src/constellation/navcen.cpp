/*
 * Reads an HTML status page into one NavcenStatus per satellite row. satellite_rows checks the
 * encoding and picks the rows, row_cells cuts a row into cells, and status_from_cells looks fields
 * up by the class names in the cell tags, cleaning their text with clean_html. Rows and cells are
 * views into the input, so the page buffer must outlive them; the finished status owns its texts.
 * A failure in one row fails the whole parse.
 */
#include <algorithm>

#include "constellation/constellation.hpp"
#include "error/text_forms.hpp"
#include "format/text_intake.hpp"
#include "format/utf8.hpp"
#include "validate/numbers.hpp"

namespace veldrian_core::constellation {

namespace {

constexpr std::string_view kFieldPrefix = "views-field-field-";
// This is kFieldPrefix with "gps-prn" added, 25 characters long. satellite_rows relies on that
// length, so the two change together.
constexpr std::string_view kPrnMarker = "views-field-field-gps-prn";

// One code point of UTF-8 text at `i` and its length; a byte that starts no
// well-formed sequence counts as itself, one byte long.
std::pair<char32_t, std::size_t> code_point_at(std::string_view s, std::size_t i) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    std::size_t length = 1;
    char32_t c = b0;
    if (b0 >= 0xC0 && b0 < 0xE0) {
        length = 2;
        c = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 < 0xF0) {
        length = 3;
        c = b0 & 0x0F;
    } else if (b0 >= 0xF0 && b0 < 0xF8) {
        length = 4;
        c = b0 & 0x07;
    } else {
        return {b0, 1};
    }
    // A sequence cut off by the end of the text falls back to its first byte, so the loop below
    // never reads past the end.
    if (i + length > s.size()) return {b0, 1};
    for (std::size_t k = 1; k < length; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80) return {b0, 1};
        // Each continuation byte adds six bits: C2 A0 gives 2, then 2 * 64 + 32 = 160, the
        // no-break space.
        c = (c << 6) | (b & 0x3F);
    }
    return {c, length};
}

// The code point of a numeric reference body (the text between "&#" and
// ";"), when it names a Unicode scalar value.
std::optional<char32_t> numeric_reference(std::string_view body) {
    unsigned base = 10;
    if (!body.empty() && (body.front() == 'x' || body.front() == 'X')) {
        base = 16;
        body.remove_prefix(1);
    } else if (!body.empty() && body.front() == '+') {
        // A leading plus is accepted in decimal only; after an "x" it fails as a non-digit.
        body.remove_prefix(1);
    }
    if (body.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : body) {
        int d = -1;
        if (c >= '0' && c <= '9') d = c - '0';
        if (base == 16 && c >= 'a' && c <= 'f') d = c - 'a' + 10;
        if (base == 16 && c >= 'A' && c <= 'F') d = c - 'A' + 10;
        if (d < 0) return std::nullopt;
        value = value * base + static_cast<unsigned>(d);
        // Checking after each digit keeps the 64-bit value from overflowing, however long the body
        // is. As an example, "x41" gives 4 * 16 + 1 = 65, the letter A.
        if (value > 0xFFFFFFFFu) return std::nullopt;
    }
    if (value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return std::nullopt;
    return static_cast<char32_t>(value);
}

// The cleaned text of a field's first cell; none when there is no such
// cell, or (`empty_is_absent`) when it cleans to nothing.
std::optional<std::string> first_text(std::span<const NavcenCell> cells, std::string_view field,
                                      bool empty_is_absent = true) {
    // The first cell that names the field decides. If it cleans to nothing, later cells of the
    // same field are not tried.
    for (const auto& c : cells) {
        if (!c.names_field(field)) continue;
        std::string text = clean_html(c.inner);
        if (empty_is_absent && text.empty()) return std::nullopt;
        return text;
    }
    return std::nullopt;
}

// Only ASCII letters are raised; other bytes pass through unchanged.
std::string upper_trimmed(std::string_view text) {
    std::string out(validate::trim_white_space(text));
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
}

std::string optional_text_debug(const std::optional<std::string>& t) {
    return t ? "Some(" + error::debug_str(*t) + ")" : std::string("None");
}

}  // namespace

// Returns the text between each row's opening tag and the next "</tr>". A row whose opening tag or
// closing tag is incomplete ends the scan, and the rows found before it are kept.
std::vector<std::string_view> navcen_rows(std::string_view html) {
    std::vector<std::string_view> rows;
    std::size_t from = 0;
    while (true) {
        const auto open = find_ci(html, "<tr", from);
        if (!open) break;
        const std::size_t gt = html.find('>', *open);
        if (gt == std::string_view::npos) break;
        const auto close = find_ci(html, "</tr>", gt + 1);
        if (!close) break;
        rows.push_back(html.substr(gt + 1, *close - gt - 1));
        from = *close + 5;
    }
    return rows;
}

// Works like navcen_rows, one level down, but also keeps the opening tag, since the field names
// are in its attributes.
std::vector<NavcenCell> row_cells(std::string_view row) {
    std::vector<NavcenCell> cells;
    std::size_t from = 0;
    while (true) {
        const auto open = find_ci(row, "<td", from);
        if (!open) break;
        const std::size_t gt = row.find('>', *open);
        if (gt == std::string_view::npos) break;
        const auto close = find_ci(row, "</td>", gt + 1);
        if (!close) break;
        // The tag view runs from "<td" up to, but not including, its ">".
        NavcenCell cell{row.substr(*open, gt - *open), row.substr(gt + 1, *close - gt - 1)};
        // Noting where the field name starts spares names_field a search for each field asked. In
        // "<td class=views-field-field-gps-prn" the prefix is found at 10 and is 18 long, so
        // field_tail is 28.
        if (const auto at = find_ci(cell.tag, kFieldPrefix)) {
            cell.field_tail = *at + kFieldPrefix.size();
            cell.more_fields = find_ci(cell.tag, kFieldPrefix, *at + 1).has_value();
        }
        cells.push_back(cell);
        from = *close + 5;
    }
    return cells;
}

// Matches by prefix and without regard to case: a tag whose field name merely begins with
// field_name also matches. A tag without the common prefix names no field.
bool NavcenCell::names_field(std::string_view field_name) const {
    if (field_tail == std::string_view::npos) return false;
    // field_tail records just the first prefix, so a tag with several has to be searched whole.
    if (more_fields) {
        std::string marker(kFieldPrefix);
        marker += field_name;
        return find_ci(tag, marker).has_value();
    }
    const std::string_view tail = tag.substr(field_tail);
    // Both texts have the same length here, so a match can only be at 0; no match is an empty
    // optional, which does not equal 0.
    return tail.size() >= field_name.size() && find_ci(tail.substr(0, field_name.size()), field_name) == 0u;
}

// Here the marker may stand anywhere in the tag, with no field prefix required.
std::vector<std::string_view> td_inners(std::string_view row, std::string_view marker) {
    std::vector<std::string_view> out;
    for (const auto& c : row_cells(row)) {
        if (find_ci(c.tag, marker)) out.push_back(c.inner);
    }
    return out;
}

// Cells that clean to nothing still add an empty string, so the size of the result is the number
// of matching cells. The assessment at an instant depends on that count.
std::vector<std::string> cell_texts(std::span<const NavcenCell> cells, std::string_view field_name) {
    std::vector<std::string> out;
    for (const auto& c : cells) {
        if (c.names_field(field_name)) out.push_back(clean_html(c.inner));
    }
    return out;
}

std::vector<std::string> navcen_texts(std::string_view row, std::string_view field_name) {
    return cell_texts(row_cells(row), field_name);
}

// The order of the three passes matters. Tags go before entities are decoded, so "&lt;b&gt;" ends
// as the visible text "<b>" and is not removed as a tag. White space comes last, so decoded
// no-break spaces collapse too: "<b>A&nbsp;&amp;</b>  B" becomes "A & B".
std::string clean_html(std::string_view fragment) {
    // 1. Tags out.
    std::string plain;
    plain.reserve(fragment.size());
    bool in_tag = false;
    for (std::size_t i = 0; i < fragment.size();) {
        if (in_tag) {
            const std::size_t gt = fragment.find('>', i);
            // A "<" that is never closed drops the rest of the fragment.
            if (gt == std::string_view::npos) break;
            in_tag = false;
            i = gt + 1;
            continue;
        }
        const std::size_t mark = fragment.find_first_of("<>", i);
        const std::size_t stop = mark == std::string_view::npos ? fragment.size() : mark;
        plain.append(fragment, i, stop - i);
        if (mark == std::string_view::npos) break;
        // A ">" outside a tag is dropped, and the text after it is kept.
        in_tag = fragment[mark] == '<';
        i = mark + 1;
    }
    // 2. Entities. The next ";" is remembered, so a run of "&#" without one
    // costs one scan, not one per ampersand.
    static constexpr std::pair<std::string_view, std::string_view> kNamed[] = {
        {"&amp;", "&"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#39;", "'"}, {"&apos;", "'"}, {"&nbsp;", " "}};
    std::string decoded;
    decoded.reserve(plain.size());
    std::size_t semicolon = 0;
    bool semicolon_known = false;
    const std::string_view p(plain);
    for (std::size_t i = 0; i < p.size();) {
        if (p[i] != '&') {
            const std::size_t amp = p.find('&', i);
            const std::size_t stop = amp == std::string_view::npos ? p.size() : amp;
            decoded.append(p, i, stop - i);
            i = stop;
            continue;
        }
        bool replaced = false;
        // "&#39;" is also read by the numeric path, to the same apostrophe.
        const bool numeric = i + 1 < p.size() && p[i + 1] == '#';
        // Names match in lower case only. The replacement goes straight to the output and is not
        // read again, so "&amp;lt;" yields "&lt;" and not "<".
        for (const auto& [name, text] : kNamed) {
            if (numeric) break;
            if (p.compare(i, name.size(), name) == 0) {
                decoded += text;
                i += name.size();
                replaced = true;
                break;
            }
        }
        if (replaced) continue;
        if (numeric) {
            // The remembered position serves until the scan passes it. Once a search finds no
            // semicolon, none can lie further on, so npos is kept for good.
            if (!semicolon_known || (semicolon != std::string_view::npos && semicolon < i)) {
                semicolon = p.find(';', i + 2);
                semicolon_known = true;
            }
            if (semicolon != std::string_view::npos) {
                if (const auto cp = numeric_reference(p.substr(i + 2, semicolon - i - 2))) {
                    format::append_utf8(decoded, *cp);
                    i = semicolon + 1;
                    continue;
                }
            }
        }
        // An ampersand that starts no readable reference stays as it is, and the characters after
        // it are then copied as ordinary text.
        decoded += '&';
        ++i;
    }
    // 3. White space runs to single spaces, both ends trimmed.
    std::string out;
    out.reserve(decoded.size());
    // A space is owed here and written only when visible text follows. That drops trailing white
    // space, and leading white space never sets the flag because the output is still empty.
    bool pending_space = false;
    for (std::size_t i = 0; i < decoded.size();) {
        if (static_cast<unsigned char>(decoded[i]) < 0x80 && !validate::is_unicode_white_space(decoded[i])) {
            // A run of ASCII that is not white space goes in one append.
            std::size_t end = i + 1;
            while (end < decoded.size() && static_cast<unsigned char>(decoded[end]) < 0x80 &&
                   !validate::is_unicode_white_space(decoded[end])) {
                ++end;
            }
            if (pending_space) out += ' ';
            pending_space = false;
            out.append(decoded, i, end - i);
            i = end;
            continue;
        }
        const auto [cp, length] = code_point_at(decoded, i);
        if (validate::is_unicode_white_space(cp)) {
            pending_space = !out.empty();
        } else {
            if (pending_space) out += ' ';
            pending_space = false;
            out.append(decoded, i, length);
        }
        i += length;
    }
    return out;
}

// Accepts 1 to 65535, with white space around it and one leading plus: "+07" gives 7, while "0",
// "-3" and empty text are refused. The error carries the field name and the trimmed text.
std::expected<std::uint16_t, ConstellationError> parse_positive_int(std::string_view text, const char* field) {
    const std::string_view t = validate::trim_white_space(text);
    const auto refuse = [&] {
        ConstellationError e;
        e.kind = ConstellationError::Kind::NavcenInvalidInteger;
        e.field = field;
        e.value = std::string(t);
        return std::unexpected(std::move(e));
    };
    std::string_view digits = t;
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    if (digits.empty()) return refuse();
    std::uint32_t value = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') return refuse();
        value = value * 10 + static_cast<std::uint32_t>(c - '0');
        // Testing inside the loop keeps the value at or below 65535 before the next
        // multiplication, so 32 bits are enough for any number of digits.
        if (value > 65535) return refuse();
    }
    if (value == 0) return refuse();
    return static_cast<std::uint16_t>(value);
}

std::expected<NavcenStatus, ConstellationError> status_from_cells(std::span<const NavcenCell> cells) {
    NavcenStatus s;
    const auto prn_text = first_text(cells, "gps-prn", false);
    // A missing PRN cell is passed on as empty text, so it is refused just as an empty cell is.
    auto prn = parse_positive_int(prn_text ? std::string_view(*prn_text) : std::string_view(), "gps-prn");
    if (!prn) return std::unexpected(std::move(prn.error()));
    s.prn = *prn;
    // The SVN may be absent or blank, but text that is present and not a valid number refuses the
    // row.
    if (const auto svn_text = first_text(cells, "gps-svn")) {
        auto svn = parse_positive_int(*svn_text, "gps-svn");
        if (!svn) return std::unexpected(std::move(svn.error()));
        s.svn = *svn;
    }
    s.nanu_type = first_text(cells, "nanu-type");
    // The activity cell is the one field found by its bare name.
    for (const auto& c : cells) {
        // The first such cell decides, and only the exact cleaned text "1" makes the notice
        // active.
        if (!find_ci(c.tag, "nanu-active-check")) continue;
        s.active_nanu = clean_html(c.inner) == "1";
        break;
    }
    s.usable = true;
    // The type counts only while the notice is active. No clock is consulted here, so a forecast
    // type makes the satellite unusable at once; parse_navcen_at replaces this verdict with one
    // for a given instant.
    if (s.active_nanu && s.nanu_type) {
        const std::string t = upper_trimmed(*s.nanu_type);
        if (t == "DECOM" || t == "FCSTDV" || t == "FCSTMX" || t == "UNUSABLE" || t == "FCSTEXTD") s.usable = false;
    }
    s.nanu_subject = first_text(cells, "nanu-subject");
    s.plane = first_text(cells, "gps-con-plane");
    s.slot = first_text(cells, "gps-con-slot");
    s.block_type = first_text(cells, "gps-con-block-type");
    s.clock = first_text(cells, "gps-con-clock");
    s.system = GnssSystem::Gps;
    return s;
}

std::expected<NavcenStatus, ConstellationError> navcen_status_from_row(std::string_view row) {
    return status_from_cells(row_cells(row));
}

// Also used by the assessment at an instant.
std::expected<std::vector<std::string_view>, ConstellationError> satellite_rows(std::string_view bytes) {
    if (format::utf8_error(bytes)) {
        ConstellationError e;
        e.kind = ConstellationError::Kind::NavcenNotUtf8;
        return std::unexpected(std::move(e));
    }
    // A byte-order mark carries no data: read past (format/text_intake.hpp).
    format::skip_byte_order_mark(bytes);
    std::vector<std::string_view> rows;
    for (const auto row : navcen_rows(bytes)) {
        // A row under 25 characters cannot hold the PRN marker, so the length test saves the
        // searches. Requiring "<td" leaves out rows that carry the marker but have no data cells.
        if (row.size() >= 25 && find_ci(row, kPrnMarker) && find_ci(row, "<td")) rows.push_back(row);
    }
    // A page without satellite rows is an error, so callers never receive an empty list as a
    // success.
    if (rows.empty()) {
        ConstellationError e;
        e.kind = ConstellationError::Kind::NavcenNoGpsRows;
        return std::unexpected(std::move(e));
    }
    return rows;
}

// Stops at the first row that fails and returns its error, discarding the statuses already read.
std::expected<std::vector<NavcenStatus>, ConstellationError> parse_navcen(std::string_view bytes) {
    auto rows = satellite_rows(bytes);
    if (!rows) return std::unexpected(std::move(rows.error()));
    std::vector<NavcenStatus> out;
    out.reserve(rows->size());
    for (const auto row : *rows) {
        auto status = status_from_cells(row_cells(row));
        if (!status) return std::unexpected(std::move(status.error()));
        out.push_back(std::move(*status));
    }
    return sorted_by_prn(std::move(out), [](const NavcenStatus& s) { return s.prn; });
}

std::string navcen_status_debug(const NavcenStatus& s) {
    const auto opt_u16 = [](const std::optional<std::uint16_t>& v) {
        return v ? "Some(" + std::to_string(*v) + ")" : std::string("None");
    };
    return "NavcenStatus { system: " + std::string(id::system_serialised_name(s.system)) +
           ", prn: " + std::to_string(s.prn) + ", svn: " + opt_u16(s.svn) +
           ", usable: " + (s.usable ? "true" : "false") + ", active_nanu: " + (s.active_nanu ? "true" : "false") +
           ", nanu_type: " + optional_text_debug(s.nanu_type) + ", nanu_subject: " + optional_text_debug(s.nanu_subject) +
           ", plane: " + optional_text_debug(s.plane) + ", slot: " + optional_text_debug(s.slot) +
           ", block_type: " + optional_text_debug(s.block_type) + ", clock: " + optional_text_debug(s.clock) + " }";
}

}  // namespace veldrian_core::constellation
