/*
 * Writes observation records as Compact RINEX text in which no number refers back to an earlier
 * one. encode_stream turns records already in memory into text: two version lines, the original
 * header, then each epoch through write_epoch. encode_crinex drives an ObsReader over plain text,
 * builds the body first and puts the header in front once the version is known. It then decodes
 * its own output and returns it only if that gives back the same text or the same records;
 * encode_stream makes no such check. A flag for the picosecond field passes from one data epoch to
 * the next, so epochs must be written in order.
 */
#include "crinex/encode.hpp"

#include <charconv>

#include "crinex/decode.hpp"
#include "interrupt/interrupt.hpp"
#include "validate/field_error.hpp"
#include "validate/numbers.hpp"

namespace veldrian_core::crinex {

namespace {

// Pads to a minimum width and never cuts: "3.0" padded to 60 gets 57 blanks, which puts a header
// label at column 61.
void append_padded(std::string& out, std::string_view text, std::size_t width) {
    out.append(text);
    if (text.size() < width) out.append(width - text.size(), ' ');
}

void append_reset(std::string& out, std::int64_t value) {
    // The longest 64-bit value, INT64_MIN, takes 20 characters, so the conversion cannot run out
    // of room.
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, value);
    out.append("1&");
    out.append(buf, r.ptr);
}

// Chooses the version for the first header line. Version 2 text gives "1.0". Otherwise a header
// version of at least 4.02, or a data epoch with picoseconds, gives "3.1", and anything else gives
// "3.0".
std::string_view written_version(const ObsStream& stream) {
    if (!stream.is_v3) return "1.0";
    for (const std::string& line : stream.header_lines) {
        if (header_label(line) != "RINEX VERSION / TYPE") continue;
        const std::string_view version =
            validate::trim_white_space(std::string_view(line).substr(0, std::min<std::size_t>(line.size(), 9)));
        double value = 0.0;
        const auto r = std::from_chars(version.data(), version.data() + version.size(), value);
        // The whole trimmed field must be a number. "4.02" gives "3.1" at once, while "3.05" or a
        // field that does not parse leaves the choice to the epochs below.
        if (r.ec == std::errc() && r.ptr == version.data() + version.size() && value >= 4.02) return "3.1";
        break;
    }
    for (const EpochRecord& epoch : stream.epochs) {
        if (!epoch.is_event && epoch.picoseconds) return "3.1";
    }
    return "3.0";
}

// The first character of a text, whole (it may take several bytes).
std::size_t first_char_length(std::string_view text) {
    if (text.empty()) return 0;
    const unsigned char b = static_cast<unsigned char>(text[0]);
    // A byte from 0x80 to 0xBF cannot start a character and counts as one byte. The result never
    // exceeds the text's size, which the substr call in encode_descriptor relies on, as it throws
    // for a position past the end.
    std::size_t len = b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
    if (len > text.size()) return text.size();
    for (std::size_t i = 1; i < len; ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) return 1;
    }
    return len;
}

}  // namespace

void encode_descriptor(std::string_view epoch_text, bool is_v3, std::string& output) {
    if (is_v3) {
        output.append(epoch_text);
    } else {
        // The "&" takes the place of the first character rather than going before it, so the later
        // columns stay where they were. The character itself is not carried, and an empty text
        // gives just "&".
        output.push_back('&');
        output.append(epoch_text.substr(first_char_length(epoch_text)));
    }
    output.push_back('\n');
}

namespace {

std::string header_text(std::string_view version, const std::vector<std::string>& header_lines) {
    std::string out;
    append_padded(out, version, 60);
    out.append("CRINEX VERS   / TYPE\n");
    append_padded(out, "veldrian", 60);
    out.append("CRINEX PROG   / DATE\n");
    for (const std::string& line : header_lines) {
        out.append(line);
        out.push_back('\n');
    }
    return out;
}

void write_epoch(std::string& out, const EpochRecord& epoch, bool is_v3, bool& previous_picoseconds) {
    encode_descriptor(epoch.epoch_text, is_v3, out);
    // Event lines are copied as they stand, with no clock line. previous_picoseconds is left
    // alone, so the next data epoch still compares itself with the last data epoch before the
    // event.
    if (epoch.is_event) {
        for (const std::string& line : epoch.lines) {
            out.append(line);
            out.push_back('\n');
        }
        return;
    }
    // The clock line is written for every data epoch, even when it comes out empty, because the
    // satellite lines are found by their place after it.
    if (epoch.clock) append_reset(out, *epoch.clock);
    if (epoch.picoseconds) {
        out.push_back(' ');
        out.append(*epoch.picoseconds);
    } else if (previous_picoseconds) {
        // Blanks the reader's picosecond text, which would otherwise carry over.
        out.append(" &&&&&");
    }
    previous_picoseconds = epoch.picoseconds.has_value();
    out.push_back('\n');
    for (const SatRecord& sat : epoch.satellites) {
        // One blank separates the fields and a missing value leaves its field empty: 1000,
        // nothing, 5 becomes "1&1000  1&5". The flags follow after one more blank.
        for (std::size_t k = 0; k < sat.values.size(); ++k) {
            if (k > 0) out.push_back(' ');
            if (sat.values[k]) append_reset(out, *sat.values[k]);
        }
        out.push_back(' ');
        if (is_v3) {
            const std::size_t at = out.size();
            out.append(sat.flags);
            // In a differenced text a blank means "keep the old byte", so a blank flag has to be
            // written as "&". The flags "  4 " become "&&4&".
            for (std::size_t i = at; i < out.size(); ++i) {
                if (out[i] == ' ') out[i] = '&';
            }
        } else {
            std::string_view flags = sat.flags;
            while (!flags.empty() && flags.back() == ' ') flags.remove_suffix(1);
            // Only the blanks at the end are dropped; those before a flag hold its column, so "  4
            // " becomes "  4".
            out.append(flags);
        }
        out.push_back('\n');
    }
}

}  // namespace

namespace {

error::Error not_round_trip(std::string_view what) {
    return crinex_error("CRINEX encoding refused: decoding the output would not give back " + std::string(what));
}

// The promise of the all-reset form, checked on the output itself: it
// decodes, and the decoded text reads as the same header and records as
// the input. Text that the reader takes in but the form cannot carry (a
// field the decoder would read differently) is refused here rather than
// written.
std::expected<void, error::Error> check_round_trip(std::string_view text, std::string_view encoded) {
    auto decoded = decode(encoded);
    if (!decoded) return std::unexpected(not_round_trip("any text: " + decoded.error().display()));
    // Text already in the decoder's layout comes back byte for byte; only
    // text in another layout needs the record by record comparison.
    if (*decoded == text) return {};
    // Compares meaning rather than layout: a field written "1.5" and one written "1.500" both read
    // as 1500 and so count as equal.
    ObsReader original(text);
    ObsReader again(*decoded);
    std::vector<std::string> header, header_again;
    bool v3 = false;
    bool v3_again = false;
    if (auto r = original.read_header(header, v3); !r) return std::unexpected(std::move(r.error()));
    if (auto r = again.read_header(header_again, v3_again); !r || header != header_again || v3 != v3_again) {
        return std::unexpected(not_round_trip("the header"));
    }
    EpochRecord epoch, epoch_again;
    for (;;) {
        interrupt::poll();
        auto more = original.next_epoch(epoch);
        if (!more) return std::unexpected(std::move(more.error()));
        auto more_again = again.next_epoch(epoch_again);
        // The order of the tests matters. A failed second reader must be caught before its result
        // is read, and the records are compared only when there is an epoch, since at the end of
        // the text they still hold the previous one.
        if (!more_again || *more != *more_again || (*more && epoch != epoch_again)) {
            return std::unexpected(
                not_round_trip(*more ? "the epoch " + validate::quoted_text(epoch.epoch_text) : "the end of the text"));
        }
        // The test above has shown that both readers agree, so both texts end here together.
        if (!*more) return {};
    }
}

}  // namespace

// Needs the complete stream, since written_version may have to look at every epoch before the
// first line can be written.
std::string encode_stream(const ObsStream& stream) {
    std::string out = header_text(written_version(stream), stream.header_lines);
    bool previous_picoseconds = false;
    for (const EpochRecord& epoch : stream.epochs) write_epoch(out, epoch, stream.is_v3, previous_picoseconds);
    return out;
}

std::expected<std::string, error::Error> encode_crinex(std::string_view text) {
    // Written as read, epoch by epoch; only the version line waits for the
    // end, since a picosecond field in any epoch decides it.
    ObsStream head;
    ObsReader reader(text);
    if (auto r = reader.read_header(head.header_lines, head.is_v3); !r) return std::unexpected(std::move(r.error()));
    std::string body;
    // Reserves about seven eighths of the input, 700 bytes for a text of 800. This is capacity
    // only, and a longer body still grows.
    body.reserve(text.size() - std::min(text.size(), text.size() / 8));
    EpochRecord epoch;
    bool previous_picoseconds = false;
    bool any_picoseconds = false;
    for (;;) {
        interrupt::poll();
        auto more = reader.next_epoch(epoch);
        if (!more) return std::unexpected(std::move(more.error()));
        if (!*more) break;
        any_picoseconds |= !epoch.is_event && epoch.picoseconds.has_value();
        write_epoch(body, epoch, head.is_v3, previous_picoseconds);
    }
    // head holds no epochs of its own here, as they went straight into body. Only the presence of
    // the marker's field matters to written_version; its digits are not written out.
    if (any_picoseconds) {
        // One data epoch with a picosecond field stands for them all.
        EpochRecord marker;
        marker.picoseconds = "00000";
        head.epochs.push_back(std::move(marker));
    }
    std::string out = header_text(written_version(head), head.header_lines);
    out.append(body);
    if (auto checked = check_round_trip(text, out); !checked) return std::unexpected(std::move(checked.error()));
    return out;
}

}  // namespace veldrian_core::crinex
