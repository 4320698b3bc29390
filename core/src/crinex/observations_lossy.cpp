#include "crinex/observations_lossy.hpp"

#include <utility>

#include "crinex/decode.hpp"
#include "crinex/decoder.hpp"
#include "format/cut_input.hpp"
#include "format/text_intake.hpp"

namespace veldrian_core::crinex {

std::expected<rinex_obs::RinexObs, ObservationsLossyError> read_observations_lossy(std::string_view text) {
    auto decoded = decode_lossy(text);
    if (!decoded) return std::unexpected(ObservationsLossyError{std::move(decoded.error()), true});
    auto product = rinex_obs::RinexObs::parse(decoded->text);
    if (!product) return std::unexpected(ObservationsLossyError{std::move(product.error()), false});
    // The reader names lines of the decoded text, which the user never
    // sees. Its header is the stream's, line for line after the two Compact
    // RINEX lines: what the reader finds there is named at the stream's line.
    std::uint64_t header_lines = 0;
    for (Lines lines(decoded->text); auto line = lines.next();) {
        if (header_label(*line) == "END OF HEADER") {
            header_lines = lines.number();
            break;
        }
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
