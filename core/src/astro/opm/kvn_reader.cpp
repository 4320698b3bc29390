// The keyword-value reader: sorts every line into the gathered fields by
// the block of its keyword. Comments belong to the block of the next
// assignment; maneuvers run from one MAN_EPOCH_IGNITION to the next.
#include <string>
#include <utility>
#include <vector>

#include "astro/ndm/keyword_types.hpp"
#include "astro/ndm/kvn.hpp"
#include "astro/ndm/line_span.hpp"
#include "astro/opm/opm.hpp"
#include "astro/opm/reading.hpp"
#include "astro/ndm/intake.hpp"
#include "validate/numbers.hpp"

namespace veldrian_core::astro::opm {

namespace {

// Works in one pass: each line is classified, its keyword picks a block, and the value lands in
// that block's part of `fields`. Nothing is judged as a message until `opm_from_fields` runs at
// the end, so errors found in the loop come before value errors.
std::expected<Opm, OpmError> read_kvn(std::string_view text) {
    using Kind = ndm::kvn::KvnLine::Kind;
    OpmFields fields;
    // Comments wait here because their block is unknown until the next assignment is seen.
    std::vector<std::string> pending;
    // Starting at Header means a text that holds comments and no assignment files them as header
    // comments.
    OpmBlock last = OpmBlock::Header;
    bool version_read = false;
    const std::vector<std::string_view> lines = ndm::kvn::kvn_lines(text);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const auto at_line = [&](OpmError error) {
            error.at = ndm::kvn::span_of(i, i + 1);
            return std::unexpected(std::move(error));
        };
        const ndm::kvn::KvnLine line = ndm::kvn::classify(lines[i]);
        // Runs before the switch, so a flagged line is refused with its whole trimmed text
        // whatever its kind.
        if (ndm::keyword_types::mistyped(line)) {
            return std::unexpected(OpmError::malformed_line(i + 1, std::string(validate::trim_white_space(lines[i]))));
        }
        switch (line.kind) {
            case Kind::Blank: continue;
            case Kind::Comment: pending.emplace_back(line.text); continue;
            case Kind::Other: return std::unexpected(OpmError::malformed_line(i + 1, std::string(line.text)));
            case Kind::KeyValue: break;
        }
        // A second version line opens a second message joined after the
        // first, whose keywords would fill the first one's gaps.
        if (line.key == "CCSDS_OPM_VERS" && std::exchange(version_read, true)) {
            // `std::exchange` returns the old flag, so the first version line passes and sets it.
            // The count covers the whole text, not just the lines read so far.
            return at_line(OpmError::multiple_kvn_messages(ndm::kvn::count_assignments(lines, line.key)));
        }
        const std::optional<OpmBlock> block = opm_block_of_keyword(line.key);
        if (!block) {
            // An unknown keyword without a value is skipped, and waiting comments stay pending for
            // the next known keyword.
            if (line.text.empty()) continue;
            return at_line(OpmError::unknown_field(std::string(line.key)));
        }
        std::string_view value = line.text;
        // An empty unit list still enters this branch, so a unit on ECCENTRICITY is split off and
        // refused. For `X = 7000 [km]` the unit is checked and only the number is stored.
        if (const auto units = opm_unit(line.key)) {
            const ndm::kvn::ValueUnit split = ndm::kvn::split_unit(value);
            if (split.unit) {
                if (auto ok = reading::check_unit(line.key, *split.unit, *units); !ok) {
                    return at_line(std::move(ok.error()));
                }
            }
            value = split.value;
        }
        std::vector<std::string>* comments = nullptr;
        if (*block == OpmBlock::Maneuver) {
            if (line.key == "MAN_EPOCH_IGNITION") {
                fields.maneuvers.emplace_back();
            } else if (fields.maneuvers.empty()) {
                return at_line(OpmError::field_error(
                    std::string(line.key) +
                    " precedes the MAN_EPOCH_IGNITION that opens a maneuver (CCSDS 502.0-B-3 3.2.4.8)"));
            }
            // `back()` is valid: either this line has just opened a group or the empty case has
            // returned above.
            fields.maneuvers.back().entries.entries.emplace_back(line.key, value);
            comments = &fields.maneuvers.back().comments;
        } else if (*block == OpmBlock::UserDefined) {
            // The prefix has 13 characters, so USER_DEFINED_MODEL gives MODEL, and the bare prefix
            // gives an empty name.
            if (auto ok = fields.push_user_defined(std::string(line.key.substr(13)), std::string(value)); !ok) {
                return at_line(std::move(ok.error()));
            }
            comments = &fields.user_defined_comments;
        } else {
            fields.entries.entries.emplace_back(line.key, value);
            comments = &reading::block_comments(fields, *block);
        }
        for (std::string& comment : pending) comments->push_back(std::move(comment));
        // The loop above leaves moved-from strings behind; without this they would be filed again
        // under the next keyword.
        pending.clear();
        last = *block;
    }
    if (!pending.empty()) {
        // Trailing comments go to the block of the last assignment. Maneuver needs its own case
        // because `block_comments` would return the header list for it.
        std::vector<std::string>& comments = last == OpmBlock::Maneuver ? fields.maneuvers.back().comments
                                                                        : reading::block_comments(fields, last);
        for (std::string& comment : pending) comments.push_back(std::move(comment));
    }
    auto opm = opm_from_fields(std::move(fields));
    // The gathered fields carry no line numbers, so a failure found there is placed afterwards
    // from the lines and the block lookup.
    if (!opm) return std::unexpected(ndm::kvn::placed_in_message(std::move(opm.error()), lines, opm_block_of_keyword));
    return opm;
}

}  // namespace

std::expected<Opm, OpmError> parse_kvn(std::string_view text) {
    return ndm::read_past_byte_order_mark(text, read_kvn);
}

}  // namespace veldrian_core::astro::opm
