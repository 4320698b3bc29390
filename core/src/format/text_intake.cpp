#include "format/text_intake.hpp"

#include <algorithm>
#include <iterator>
#include <optional>

#include "format/bom.hpp"
#include "format/utf8.hpp"
#include "interrupt/interrupt.hpp"

namespace veldrian_core::format {

namespace {

bool is_utf8(std::string_view bytes) { return all_ascii(bytes) || !utf8_error(bytes); }

// The decoder's description of the bad sequence at `at` of `line`, with the
// index counted from the line's start.
std::string reason_at(std::string_view line, std::size_t at) {
    std::string reason = utf8_error(line.substr(at)).value_or("invalid utf-8 sequence of 1 bytes from index 0");
    const std::size_t index = reason.rfind(' ');
    reason.resize(index + 1);
    reason += std::to_string(at);
    return reason;
}

// Copies `part` (columns from `offset` of `line`) to `out` when it is UTF-8;
// otherwise the column of its first bad byte.
std::optional<std::size_t> copy_utf8(std::string_view line, std::size_t offset, std::string_view part,
                                     std::string& out) {
    if (!is_utf8(part)) {
        for (std::size_t i = 0; i < part.size();) {
            const std::size_t len = decode_utf8_at(part, i).second;
            if (len == 0) return offset + i;
            i += len;
        }
    }
    out.append(part);
    return std::nullopt;
}

// `field` to `out`, its bytes that are not UTF-8 read as Latin-1; the count
// of bytes the text gained.
std::size_t append_as_latin1(std::string_view field, std::string& out) {
    std::size_t gained = 0;
    for (std::size_t i = 0; i < field.size();) {
        const std::size_t len = decode_utf8_at(field, i).second;
        if (len != 0) {
            out.append(field.substr(i, len));
            i += len;
            continue;
        }
        append_utf8(out, static_cast<unsigned char>(field[i]));
        ++gained;
        ++i;
    }
    return gained;
}

// The line with its free text converted, appended to `out`, or the column
// of a bad byte outside free text. `converted` tells whether any byte was
// read as Latin-1.
std::optional<std::size_t> convert_line(std::string_view line, std::uint64_t number, FreeTextFields fields,
                                        std::string& out, bool& converted) {
    const std::size_t mark = out.size();
    std::size_t at = 0;
    for (const FreeTextField& field : fields(line, number)) {
        if (field.begin >= line.size()) break;
        const std::size_t begin = std::max<std::size_t>(field.begin, at);
        const std::size_t end = field.end == kToLineEnd ? line.size() : std::min<std::size_t>(field.end, line.size());
        if (begin >= end) continue;
        if (auto bad = copy_utf8(line, at, line.substr(at, begin - at), out)) {
            out.resize(mark);
            return bad;
        }
        const std::string_view text = line.substr(begin, end - begin);
        if (is_utf8(text)) {
            out.append(text);
        } else {
            converted = true;
            const std::size_t field_start = out.size();
            std::size_t gained = append_as_latin1(text, out);
            // A field padded to its width gives its blanks back, so the
            // columns after it stay where they were written.
            if (end < line.size()) {
                while (gained > 0 && out.size() > field_start && out.back() == ' ') {
                    out.pop_back();
                    --gained;
                }
            }
        }
        at = end;
    }
    if (auto bad = copy_utf8(line, at, line.substr(at), out)) {
        out.resize(mark);
        return bad;
    }
    return std::nullopt;
}

}  // namespace

std::span<const FreeTextField> no_free_text(std::string_view, std::uint64_t) { return {}; }

std::span<const FreeTextField> labelled_free_text(std::string_view line, std::span<const LabelledFreeText> table) {
    if (line.size() <= 60) return {};
    std::string_view label = line.substr(60);
    while (!label.empty() && (label.back() == ' ' || label.back() == '\r' || label.back() == '\t')) {
        label.remove_suffix(1);
    }
    while (!label.empty() && label.front() == ' ') label.remove_prefix(1);
    for (const LabelledFreeText& entry : table) {
        if (entry.label == label) return entry.fields;
    }
    return {};
}

std::string TextRefusal::message(std::string_view product) const {
    return std::string(product) + " line " + std::to_string(line) + " is not UTF-8 text: " + reason;
}

void note_text_intake(const TextNotes& notes, Diagnostics& diagnostics) {
    if (notes.empty()) return;
    std::vector<Warning> notes_first;
    notes_first.reserve(notes.latin1_lines.size() + 1 + diagnostics.warnings.size());
    if (notes.byte_order_mark) notes_first.push_back(Warning{RecordRef{1, std::nullopt, std::nullopt}, WarningKind::TextEncoding});
    for (std::uint64_t line : notes.latin1_lines) {
        notes_first.push_back(Warning{RecordRef{line, std::nullopt, std::nullopt}, WarningKind::TextEncoding});
    }
    notes_first.insert(notes_first.end(), std::make_move_iterator(diagnostics.warnings.begin()),
                       std::make_move_iterator(diagnostics.warnings.end()));
    diagnostics.warnings = std::move(notes_first);
}

bool skip_byte_order_mark(std::string_view& text) {
    // Every leading mark goes, not just the first: a tool that adds a mark to
    // a text that had one writes two, and a mark left at the start of the
    // first field would be read back as no mark once that field is written
    // out first, so a product would not read back as it was written.
    if (!text.starts_with(kUtf8ByteOrderMark)) return false;
    do {
        text.remove_prefix(kUtf8ByteOrderMark.size());
    } while (text.starts_with(kUtf8ByteOrderMark));
    return true;
}

std::expected<TakenText, TextRefusal> take_text(std::string_view bytes, FreeTextFields fields, std::string& storage) {
    TakenText out;
    out.notes.byte_order_mark = skip_byte_order_mark(bytes);
    out.ascii = all_ascii(bytes);
    if (out.ascii || !utf8_error(bytes)) {
        out.text = bytes;
        return out;
    }
    storage.clear();
    storage.reserve(bytes.size() + bytes.size() / 32);
    std::uint64_t number = 0;
    for (std::size_t pos = 0; pos < bytes.size();) {
        const std::size_t nl = bytes.find('\n', pos);
        const std::size_t end = nl == std::string_view::npos ? bytes.size() : nl;
        const std::string_view line = bytes.substr(pos, end - pos);
        interrupt::poll_at_line(++number);
        if (is_utf8(line)) {
            storage.append(line);
        } else {
            bool converted = false;
            if (auto bad = convert_line(line, number, fields, storage, converted)) {
                return std::unexpected(TextRefusal{number, reason_at(line, *bad)});
            }
            if (converted) out.notes.latin1_lines.push_back(number);
        }
        if (nl == std::string_view::npos) break;
        storage.push_back('\n');
        pos = nl + 1;
    }
    out.text = storage;
    return out;
}

std::optional<std::uint64_t> non_ascii_outside_free_text(std::string_view text, FreeTextFields fields) {
    if (all_ascii(text)) return std::nullopt;
    std::uint64_t number = 0;
    for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t nl = text.find('\n', pos);
        const std::size_t end = nl == std::string_view::npos ? text.size() : nl;
        const std::string_view line = text.substr(pos, end - pos);
        ++number;
        if (!all_ascii(line)) {
            std::size_t at = 0;
            for (const FreeTextField& field : fields(line, number)) {
                const std::size_t begin = std::min<std::size_t>(std::max<std::size_t>(field.begin, at), line.size());
                if (!all_ascii(line.substr(at, begin - at))) return number;
                at = field.end == kToLineEnd ? line.size() : std::max<std::size_t>(begin, std::min<std::size_t>(field.end, line.size()));
            }
            if (!all_ascii(line.substr(at))) return number;
        }
        if (nl == std::string_view::npos) break;
        pos = nl + 1;
    }
    return std::nullopt;
}

std::expected<TextNotes, TextRefusal> take_text_in_place(std::string& text, FreeTextFields fields) {
    std::string storage;
    auto taken = take_text(text, fields, storage);
    if (!taken) return std::unexpected(std::move(taken.error()));
    if (taken->text.data() == storage.data() && !storage.empty()) {
        text = std::move(storage);
    } else if (taken->notes.byte_order_mark) {
        text.erase(0, kUtf8ByteOrderMark.size());
    }
    return std::move(taken->notes);
}

}  // namespace veldrian_core::format
