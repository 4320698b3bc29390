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
    // The decoded header is the stream's, line for line after the two
    // Compact RINEX lines: what the reader finds or refuses there is named
    // at the stream's line.
    // A short end is noted at the stream's last line, not the decoded text's.
    auto product = rinex_obs::RinexObs::parse(decoded->text, kLinesBeforeRinexHeader, format::last_line_number(text));
    if (!product) return std::unexpected(ObservationsLossyError{std::move(product.error()), false});
    // The decoded text no longer shows what the intake read past or read as
    // Latin-1: noted ahead of the reader's own listing, as for plain text.
    format::note_text_intake(decoded->notes, product->diagnostics);
    if (decoded->cut_line) {
        product->diagnostics.push_skip(
            format::file_ends_inside(decoded->cut_first_line, *decoded->cut_line, product->epochs.size()));
        product->skipped_records = product->diagnostics.skip_count();
    }
    return std::move(*product);
}

}  // namespace veldrian_core::crinex
