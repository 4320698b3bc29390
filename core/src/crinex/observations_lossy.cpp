#include "crinex/observations_lossy.hpp"

#include <cctype>
#include <string>
#include <utility>

#include "crinex/decode.hpp"
#include "crinex/decoder.hpp"
#include "format/cut_input.hpp"
#include "format/text_intake.hpp"

namespace veldrian_core::crinex {

namespace {

// The header's last line in the decoded text (0 when it has none).
std::uint64_t decoded_header_lines(std::string_view decoded) {
    for (Lines lines(decoded); auto line = lines.next();) {
        if (header_label(*line) == "END OF HEADER") return lines.number();
    }
    return 0;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The reader's refusal with every header line it names ("line N", "lines
// A-B", "at line N") counted as the stream counts it: two lines on, past
// the two Compact RINEX lines. Numbers inside quoted input text are the
// input's own and are left as written; body lines are the decoded text's.
error::Error header_lines_in_stream(error::Error error, std::uint64_t header_lines) {
    const auto* parse = error.get_if<error::Parse>();
    if (parse == nullptr || header_lines == 0) return error;
    const std::string& in = parse->message;
    std::string out;
    out.reserve(in.size() + 8);
    bool quoted = false;
    // After "line " or "lines " (or the "-" of a span), outside quotes.
    bool number_due = false;
    for (std::size_t i = 0; i < in.size();) {
        const char c = in[i];
        if (quoted) {
            out.push_back(c);
            if (c == '\\' && i + 1 < in.size()) {
                out.push_back(in[i + 1]);
                i += 2;
                continue;
            }
            quoted = c != '"';
            ++i;
            continue;
        }
        if (c == '"') {
            quoted = true;
            number_due = false;
            out.push_back(c);
            ++i;
            continue;
        }
        if (number_due && is_digit(c)) {
            std::size_t end = i;
            std::uint64_t value = 0;
            while (end < in.size() && is_digit(in[end]) && value < (std::uint64_t{1} << 60)) {
                value = value * 10 + static_cast<std::uint64_t>(in[end] - '0');
                ++end;
            }
            out += std::to_string(value >= 1 && value <= header_lines ? value + 2 : value);
            i = end;
            number_due = end < in.size() && in[end] == '-' && end + 1 < in.size() && is_digit(in[end + 1]);
            if (number_due) {
                out.push_back('-');
                ++i;
            }
            continue;
        }
        number_due = false;
        const bool starts_word = i == 0 || !(std::isalnum(static_cast<unsigned char>(in[i - 1])) || in[i - 1] == '_');
        for (std::string_view word : {std::string_view("line "), std::string_view("lines ")}) {
            if (starts_word && std::string_view(in).substr(i).starts_with(word)) {
                out.append(word);
                i += word.size();
                number_due = true;
                break;
            }
        }
        if (number_due) continue;
        out.push_back(c);
        ++i;
    }
    return error::Error::parse(std::move(out));
}

}  // namespace

std::expected<rinex_obs::RinexObs, ObservationsLossyError> read_observations_lossy(std::string_view text) {
    auto decoded = decode_lossy(text);
    if (!decoded) return std::unexpected(ObservationsLossyError{std::move(decoded.error()), true});
    // The reader names lines of the decoded text, which the user never
    // sees. Its header is the stream's, line for line after the two Compact
    // RINEX lines: what the reader finds or refuses there is named at the
    // stream's line.
    const std::uint64_t header_lines = decoded_header_lines(decoded->text);
    auto product = rinex_obs::RinexObs::parse(decoded->text);
    if (!product) {
        return std::unexpected(
            ObservationsLossyError{header_lines_in_stream(std::move(product.error()), header_lines), false});
    }
    const auto in_stream = [&](format::RecordRef& at) {
        if (at.line && *at.line >= 1 && *at.line <= header_lines) *at.line += 2;
    };
    for (format::Skip& skip : product->diagnostics.skips) in_stream(skip.at);
    for (format::Warning& warning : product->diagnostics.warnings) in_stream(warning.at);
    // The decoded text no longer shows what the intake read past or read as
    // Latin-1: noted ahead of the reader's own listing, as for plain text.
    format::note_text_intake(decoded->notes, product->diagnostics);
    if (decoded->cut_line) {
        product->diagnostics.push_skip(format::file_ends_inside(*decoded->cut_line, product->epochs.size()));
        product->skipped_records = product->diagnostics.skip_count();
    }
    return std::move(*product);
}

}  // namespace veldrian_core::crinex
