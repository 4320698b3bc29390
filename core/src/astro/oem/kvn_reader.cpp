// The keyword-value reader: strict about structure and keywords, forgiving
// about ephemeris data lines, which it records as skipped instead of
// failing the message.
#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "astro/ndm/covariance_block.hpp"
#include "astro/ndm/keyword_types.hpp"
#include "astro/ndm/kvn.hpp"
#include "astro/ndm/line_span.hpp"
#include "astro/oem/blocks.hpp"
#include "astro/oem/oem.hpp"
#include "astro/ndm/intake.hpp"
#include "format/kvn.hpp"
#include "format/tokens.hpp"
#include "interrupt/interrupt.hpp"
#include "validate/numbers.hpp"

namespace veldrian_core::astro::oem {
namespace {

using ndm::kvn::KvnLine;
using Kind = KvnLine::Kind;
using ndm::covariance_block::kCovariance6Keywords;

// The message's lines, trimmed; line k (from 0) is numbered k + 1.
using Lines = std::vector<std::string_view>;

// Trimming here is what lets find_line and the marker tests compare whole lines: an indented
// META_START still equals the bare marker. The result holds views, not copies, so the text must
// outlive it.
std::vector<std::string_view> numbered_lines(std::string_view text) {
    std::vector<std::string_view> lines = ndm::kvn::kvn_lines(text);
    for (std::string_view& line : lines) line = validate::trim_white_space(line);
    return lines;
}

// The raw gatherings of one header or metadata block. Entries stay in line order with repeats
// still in them until check_repeats has run.
struct Block {
    format::kvn::FieldMap fields;
    std::vector<std::string> comments;
};

// Reads the half-open range [begin, end), so the caller leaves the marker lines out. The first
// fault ends the block; kvn_block then gives the error its place.
std::expected<Block, OemError> kvn_block_unplaced(const Lines& lines, std::size_t begin, std::size_t end,
                                                  std::span<const std::string_view> keywords) {
    Block block;
    for (std::size_t i = begin; i < end; ++i) {
        const KvnLine line = ndm::kvn::classify(lines[i]);
        // Tested before the switch so that a mistyped line is refused with its whole text,
        // whatever kind classify gave it.
        if (ndm::keyword_types::mistyped(line)) {
            return std::unexpected(OemError::malformed_line(i + 1, std::string(lines[i])));
        }
        switch (line.kind) {
            case Kind::Blank: break;
            case Kind::Comment: block.comments.emplace_back(line.text); break;
            case Kind::KeyValue:
                // A keyword outside the block's list is refused only if it carries a value. With
                // an empty value it is dropped and leaves no entry.
                if (blocks::contains(keywords, line.key)) {
                    block.fields.entries.emplace_back(line.key, line.text);
                } else if (!line.text.empty()) {
                    return std::unexpected(OemError::unknown_field(std::string(line.key)));
                }
                break;
            case Kind::Other: return std::unexpected(OemError::malformed_line(i + 1, std::string(line.text)));
        }
    }
    // Repeats are judged once all pairs are in: a keyword given twice with one value passes, with
    // two different values it fails the block.
    if (auto repeats = blocks::check_repeats(block.fields); !repeats) return std::unexpected(repeats.error());
    return block;
}

// A refusal of lines [begin, end) placed at the line of its keyword or, for
// a keyword missing, at those lines.
std::unexpected<OemError> placed(OemError error, const Lines& lines, std::size_t begin, std::size_t end) {
    return std::unexpected(ndm::kvn::placed(std::move(error), lines, begin, end));
}

std::expected<Block, OemError> kvn_block(const Lines& lines, std::size_t begin, std::size_t end,
                                         std::span<const std::string_view> keywords) {
    auto block = kvn_block_unplaced(lines, begin, end, keywords);
    if (!block) return placed(std::move(block.error()), lines, begin, end);
    return block;
}

// A block marker without its partner, named by the marker's line (a
// lost partner line leaves no line of its own to name).
std::string unclosed(const Lines& lines, std::size_t at, std::string_view partner) {
    return "line " + std::to_string(at + 1) + ": " + std::string(lines[at]) + " without " + std::string(partner);
}

// A block left open: where its lines stop is where its closing marker was
// due (lost, or the file cut there), named beside its start. Metadata holds
// keyword lines alone, a covariance block its rows as well.
std::string unclosed_block(const Lines& lines, std::size_t at, std::string_view partner, bool keywords_only) {
    std::size_t last = at;
    for (std::size_t k = at + 1; k < lines.size(); ++k) {
        const std::string_view l = lines[k];
        // Any marker ends the block, whichever partner was due, since a lost closing line would
        // otherwise let the block swallow the next section.
        if (l == "META_START" || l == "META_STOP" || l == "DATA_START" || l == "COVARIANCE_START" ||
            l == "COVARIANCE_STOP") {
            break;
        }
        const bool blank = l.find_first_not_of(" \t") == std::string_view::npos;
        // In metadata, a line that is neither a comment nor holds '=' is taken as the first data
        // line after the lost META_STOP. Covariance rows have no '=' either, so that block is not
        // cut here.
        if (keywords_only && !blank && !l.starts_with("COMMENT") && l.find('=') == std::string_view::npos) break;
        if (!blank) last = k;
    }
    return unclosed(lines, at, partner) + " (its lines run to line " + std::to_string(last + 1) + ")";
}

// The first line at or after `from` that is exactly `marker`, or the end.
std::size_t find_line(const Lines& lines, std::size_t from, std::string_view marker) {
    while (from < lines.size() && lines[from] != marker) ++from;
    // A missing marker gives lines.size(), which callers must test before they use the result as
    // an index.
    return from;
}

bool is_covariance_keyword(std::string_view key) {
    for (const std::string_view k : kCovariance6Keywords) {
        if (k == key) return true;
    }
    return false;
}

// Splits a line at white space into at most `N` items, counting all of
// them. ASCII white space is decided byte by byte; a line holding other
// bytes is split by the Unicode-aware tokenizer.
template <std::size_t N>
std::size_t split_items(std::string_view line, std::array<std::string_view, N>& items) {
    // Counts every item even past N, so a caller can report the true number. With N = 10 and
    // twelve items the result is 12 and only the first ten are stored; read no further than the
    // smaller of the two.
    std::size_t count = 0;
    std::size_t i = 0;
    const std::size_t n = line.size();
    auto ascii_space = [](unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    while (i < n) {
        while (i < n && ascii_space(static_cast<unsigned char>(line[i]))) ++i;
        // Reached when white space ends the line; without it an empty item would be counted.
        if (i == n) break;
        const std::size_t start = i;
        while (i < n && !ascii_space(static_cast<unsigned char>(line[i]))) {
            // The first non-ASCII byte inside an item abandons this pass. The jump leaves both
            // loops at once, and lines of plain ASCII never pay for the tokenizer.
            if (static_cast<unsigned char>(line[i]) >= 0x80) goto unicode;
            ++i;
        }
        if (count < N) items[count] = line.substr(start, i - start);
        ++count;
    }
    return count;
unicode:
    // The tokenizer starts again from the first byte, so items counted so far must be forgotten or
    // they would be counted twice.
    count = 0;
    format::tokens::Tokenizer tokens(line);
    while (auto item = tokens.next_str()) {
        if (count < N) items[count] = *item;
        ++count;
    }
    return count;
}

// A data line: a state, or the reason it is skipped.
std::expected<OemState, OemSkipReason> data_line(std::string_view line) {
    std::array<std::string_view, 10> items;
    const std::size_t count = split_items(line, items);
    // Seven items are an epoch with position and velocity; ten add an acceleration. Anything
    // between, such as eight, is skipped rather than read in part.
    if (count != 7 && count != 10) return std::unexpected(OemSkipReason::items(count));
    std::array<double, 9> values{};
    // Item 0 is the epoch, so value k comes from item k + 1: seven items fill values 0 to 5, ten
    // fill 0 to 8. The numbers are checked before the epoch, so a line with both at fault is
    // reported for its number.
    for (std::size_t k = 0; k + 1 < count; ++k) {
        auto value = blocks::fast_f64(items[k + 1], blocks::kStateValueNames[k]);
        if (!value) {
            // The reason keeps only a view of the field name, which must therefore outlive the
            // message; kStateValueNames and the "EPOCH" literal do.
            return std::unexpected(
                OemSkipReason::invalid(blocks::kStateValueNames[k], input_error_kind(value.error().kind)));
        }
        values[k] = *value;
    }
    if (const auto fault = ndm::keyword_types::value_fault("EPOCH", items[0])) {
        return std::unexpected(OemSkipReason::invalid("EPOCH", input_error_kind(*fault)));
    }
    OemState state;
    // The epoch is copied as text, not converted, because it must be written back character for
    // character.
    state.epoch = std::string(items[0]);
    state.position_km = {values[0], values[1], values[2]};
    state.velocity_km_s = {values[3], values[4], values[5]};
    if (count == 10) state.acceleration_km_s2 = std::array<double, 3>{values[6], values[7], values[8]};
    return state;
}

// A covariance matrix being assembled, in keyword or row form.
struct CovarianceLines {
    std::string epoch;
    // Filled by the row form only, in reading order; value_count is both the number held and the
    // next index to fill.
    std::array<double, 21> values{};
    std::size_t value_count = 0;
    // Filled by the keyword form only. covariance_block refuses a matrix that would fill both this
    // and the rows.
    format::kvn::FieldMap pairs;
    std::optional<std::string> cov_ref_frame;
    // Complete rows read so far. Above zero it marks the matrix as row form.
    std::size_t rows = 0;

    // Callable only on an rvalue because it moves the texts out; the object must not be used as a
    // matrix afterwards.
    std::expected<OemCovariance, OemError> finish() && {
        OemCovariance out;
        out.epoch = std::move(epoch);
        out.cov_ref_frame = std::move(cov_ref_frame);
        // Any keyword pair selects the keyword form, and the row values are then not looked at.
        if (!pairs.entries.empty()) {
            if (auto repeats = blocks::check_repeats(pairs); !repeats) return std::unexpected(repeats.error());
            auto read = ndm::covariance_block::read_lower_triangle6(pairs.entries);
            if (!read) {
                return std::unexpected(
                    OemError::invalid_field(std::string(read.error().field_name()), input_error_kind(read.error().kind)));
            }
            out.lower_triangle = *read;
            return out;
        }
        // The row form must be complete. An EPOCH followed by five rows holds 15 values and fails
        // here, as does one followed by nothing, with 0. The message names out.epoch because the
        // member has already been moved from.
        if (value_count != 21) {
            return std::unexpected(OemError::field_error("covariance matrix at EPOCH " + out.epoch + " holds " +
                                                         std::to_string(value_count) + " of its 21 values"));
        }
        out.lower_triangle = values;
        return out;
    }
};

std::string line_prefix(std::size_t index) { return "line " + std::to_string(index + 1) + ": "; }

// The lines strictly between COVARIANCE_START and its COVARIANCE_STOP.
std::expected<void, OemError> covariance_block(const Lines& lines, std::size_t begin, std::size_t end,
                                               OemSegment& segment) {
    // Engaged from an EPOCH line until its matrix is finished by a sixth row, the next EPOCH or
    // the end of the block.
    std::optional<CovarianceLines> current;
    // The line of the current matrix's EPOCH, from which its refusals are placed.
    std::size_t matrix_begin = begin;
    // Finishes the open matrix and appends it to the segment. matrix_end is exclusive and bounds
    // the lines an error is placed in.
    auto finish_current = [&](std::size_t matrix_end) -> std::expected<void, OemError> {
        // With no matrix open this succeeds and does nothing, so it can be called at every EPOCH
        // and at the block's end, even after a sixth row has already closed the matrix.
        if (!current) return {};
        auto matrix = std::move(*current).finish();
        current.reset();
        if (!matrix) return placed(std::move(matrix.error()), lines, matrix_begin, matrix_end);
        segment.covariances.push_back(std::move(*matrix));
        return {};
    };
    const auto covariance_line = [&](std::size_t i) -> std::expected<void, OemError> {
        const KvnLine line = ndm::kvn::classify(lines[i]);
        if (ndm::keyword_types::mistyped(line)) {
            return std::unexpected(OemError::malformed_line(i + 1, std::string(lines[i])));
        }
        if (line.kind == Kind::Blank) return {};
        if (line.kind == Kind::Comment) {
            // The position is the number of finished matrices, so a comment inside an open matrix
            // gets that matrix's own index. Within the first matrix it is 0; after that matrix's
            // sixth row it is 1.
            segment.covariance_comments.push_back({std::string(line.text), segment.covariances.size()});
            return {};
        }
        if (line.kind == Kind::KeyValue) {
            if (line.key == "EPOCH") {
                // The keyword form has no closing line, so the next EPOCH closes the matrix before
                // it. This must come before matrix_begin moves, or an error in the old matrix
                // would be placed at the new one.
                if (auto done = finish_current(i); !done) return done;
                matrix_begin = i;
                if (line.text.empty()) return std::unexpected(OemError::missing_field("EPOCH"));
                current.emplace();
                current->epoch = std::string(line.text);
                return {};
            }
            const bool covariance_key = is_covariance_keyword(line.key);
            if (!current) {
                // Before the first EPOCH there is no matrix to hold these. Only a keyword that is
                // neither a covariance element nor COV_REF_FRAME, and has no value, is passed
                // over.
                if (!line.text.empty() || covariance_key || line.key == "COV_REF_FRAME") {
                    return std::unexpected(OemError::field_error(line_prefix(i) + std::string(line.key) +
                                                                 " precedes the covariance EPOCH"));
                }
                return {};
            }
            if (line.key == "COV_REF_FRAME") {
                // COV_REF_FRAME is kept apart from the pairs, so check_repeats does not see it;
                // the same rule is applied here, and only a different second value is refused.
                if (!current->cov_ref_frame) {
                    current->cov_ref_frame = std::string(line.text);
                } else if (*current->cov_ref_frame != line.text) {
                    return std::unexpected(
                        OemError::duplicate_field("COV_REF_FRAME", *current->cov_ref_frame, std::string(line.text)));
                }
                return {};
            }
            if (covariance_key) {
                // One matrix must keep to one form: the two fill different members, and finish
                // reads only one of them.
                if (current->rows > 0) {
                    return std::unexpected(OemError::field_error(
                        std::string(line.key) + " mixes keyword and row forms in one covariance matrix"));
                }
                current->pairs.entries.emplace_back(line.key, line.text);
                return {};
            }
            if (!line.text.empty()) return std::unexpected(OemError::unknown_field(std::string(line.key)));
            return {};
        }
        // A covariance row.
        if (!current) {
            return std::unexpected(OemError::field_error(line_prefix(i) + "covariance row precedes the covariance EPOCH"));
        }
        if (!current->pairs.entries.empty()) {
            return std::unexpected(OemError::field_error(
                line_prefix(i) + "covariance row mixes keyword and row forms in one covariance matrix"));
        }
        // Row n must hold n values, so n(n + 1)/2 are held after it: 1, 3, 6, 10, 15, 21. This
        // test keeps value_count inside the 21 slots and k inside the six items below.
        const std::size_t row = current->rows + 1;
        std::array<std::string_view, 6> items;
        const std::size_t count = split_items(line.text, items);
        if (row > 6 || count != row) {
            return std::unexpected(OemError::field_error(
                line_prefix(i) + "covariance row " + std::to_string(row) + " holds " + std::to_string(count) +
                " values; row n of the lower triangle holds n values for n = 1 to 6 (CCSDS 502.0-B-3 7.4.1.3)"));
        }
        for (std::size_t k = 0; k < count; ++k) {
            // value_count also picks the element's name for an error. Row 3 starts at index 3,
            // after the one and two values of the rows before it.
            const char* name = kCovariance6Keywords[current->value_count].data();
            auto value = blocks::read_value(items[k], name);
            if (!value) return std::unexpected(std::move(value.error()));
            current->values[current->value_count++] = *value;
        }
        current->rows = row;
        // The sixth row completes the triangle and closes the matrix at once, so another row
        // without a new EPOCH finds no matrix open and is refused.
        if (row == 6) return finish_current(i + 1);
        return {};
    };
    for (std::size_t i = begin; i < end; ++i) {
        // Polled here as well because read_kvn steps over the whole covariance block in one go.
        interrupt::poll_at_line(i);
        if (auto read = covariance_line(i); !read) return placed(std::move(read.error()), lines, i, i + 1);
    }
    // Closes a matrix that is still open, as one in keyword form is when no further EPOCH follows.
    return finish_current(end);
}

// The line of what a message restates, found again only once it is
// refused: the segment's META_START, else the line of the state or of the
// covariance EPOCH at that place in the segment. A state's line is the one
// its epoch opens after as many of that epoch as the segment held before it
// (a skipped line of that epoch aside).
std::size_t restated_line(const Lines& lines, const Oem& oem, const blocks::Restatement& restated) {
    // read_kvn appends one segment for each META_START it stops at, so segment s is found by
    // stepping s markers past the first.
    std::size_t i = find_line(lines, 0, "META_START");
    for (std::size_t s = 0; s < restated.segment && i < lines.size(); ++s) i = find_line(lines, i + 1, "META_START");
    if (restated.kind == blocks::Restatement::Kind::Segment || i >= lines.size()) return i;
    const std::size_t end = find_line(lines, i + 1, "META_START");
    const OemSegment& segment = oem.segments[restated.segment];
    const bool state = restated.kind == blocks::Restatement::Kind::State;
    const std::string& epoch = state ? segment.states[restated.index].epoch : segment.covariances[restated.index].epoch;
    std::size_t before = 0;
    for (std::size_t k = 0; k < restated.index; ++k) {
        // Adds 1 for each earlier item of the same epoch. For states at epochs A, B, A and index 2
        // this gives 1, so the second line opening with A is the one wanted.
        before += (state ? segment.states[k].epoch : segment.covariances[k].epoch) == epoch;
    }
    bool in_covariance = false;
    // Starts after META_STOP so that metadata lines cannot be taken for data.
    for (std::size_t k = find_line(lines, i + 1, "META_STOP") + 1; k < end; ++k) {
        if (lines[k] == "COVARIANCE_START" || lines[k] == "COVARIANCE_STOP") {
            in_covariance = lines[k] == "COVARIANCE_START";
            continue;
        }
        const KvnLine line = ndm::kvn::classify(lines[k]);
        bool at_epoch = false;
        if (state && !in_covariance && line.kind == Kind::Other) {
            // One slot is enough: split_items stores the first item, the epoch, and merely counts
            // the rest.
            std::array<std::string_view, 1> first;
            at_epoch = split_items(lines[k], first) > 0 && first[0] == epoch;
        } else if (!state && in_covariance && line.kind == Kind::KeyValue && line.key == "EPOCH") {
            at_epoch = line.text == epoch;
        }
        // The short circuit lets only matching lines use up `before`. With 1 to pass over, the
        // first match lowers it to 0 and the second returns.
        if (at_epoch && before-- == 0) return k;
    }
    // If no line matches, the error falls back to the segment's META_START.
    return i;
}

}  // namespace

namespace {

// Reads in one forward pass: the header up to the first META_START, then for each segment its
// metadata followed by data lines and covariance blocks in any order. Checks that need the
// complete message come last.
std::expected<Oem, OemError> read_kvn(std::string_view text) {
    const Lines lines = numbered_lines(text);
    const std::size_t first_meta = find_line(lines, 0, "META_START");
    auto header = kvn_block(lines, 0, first_meta, blocks::kHeaderKeywords);
    if (!header) return std::unexpected(std::move(header.error()));
    Oem oem;
    if (auto version = header->fields.get("CCSDS_OEM_VERS")) {
        oem.ccsds_oem_vers = std::string(*version);
    } else {
        return placed(OemError::missing_field("CCSDS_OEM_VERS"), lines, 0, first_meta);
    }
    oem.comments = std::move(header->comments);

    std::size_t i = first_meta;
    while (i < lines.size()) {
        // Here lines[i] is META_START.
        const std::size_t meta_stop = find_line(lines, i + 1, "META_STOP");
        // Tested before the block is read; otherwise every remaining line would be judged as
        // metadata and the lost marker would go unnamed.
        if (meta_stop == lines.size()) return std::unexpected(OemError::field_error(unclosed_block(lines, i, "META_STOP", true)));
        auto metadata_block = kvn_block(lines, i + 1, meta_stop, blocks::kMetadataKeywords);
        if (!metadata_block) return std::unexpected(std::move(metadata_block.error()));
        auto metadata = blocks::parse_metadata(metadata_block->fields, std::move(metadata_block->comments));
        // The range takes in both marker lines, so a missing keyword is placed at the whole block.
        if (!metadata) return placed(std::move(metadata.error()), lines, i, meta_stop + 1);
        OemSegment segment;
        segment.metadata = std::move(*metadata);
        // Taken before the segment is appended, so it is the index the segment will have; skipped
        // lines record it.
        const std::size_t segment_index = oem.segments.size();
        i = meta_stop + 1;
        // A segment has no closing marker: it runs to the next META_START or the end of the text.
        while (i < lines.size() && lines[i] != "META_START") {
            interrupt::poll_at_line(i);
            const std::string_view raw = lines[i];
            // A matched COVARIANCE_STOP is jumped over together with its block, so one met here
            // has no start.
            if (raw == "COVARIANCE_STOP") {
                return std::unexpected(OemError::field_error(unclosed(lines, i, "COVARIANCE_START")));
            }
            if (raw == "COVARIANCE_START") {
                const std::size_t stop = find_line(lines, i + 1, "COVARIANCE_STOP");
                if (stop == lines.size()) {
                    return std::unexpected(OemError::field_error(unclosed_block(lines, i, "COVARIANCE_STOP", false)));
                }
                if (auto read = covariance_block(lines, i + 1, stop, segment); !read) {
                    return std::unexpected(std::move(read.error()));
                }
                i = stop + 1;
                continue;
            }
            const KvnLine line = ndm::kvn::classify(raw);
            if (line.kind == Kind::Blank) {
            } else if (line.kind == Kind::Comment) {
                if (ndm::keyword_types::mistyped(line)) {
                    return std::unexpected(OemError::malformed_line(i + 1, std::string(raw)));
                }
                // Only accepted states count towards the position: after two good lines and a
                // skipped one, a comment gets 2.
                segment.data_comments.push_back({std::string(line.text), segment.states.size()});
            } else if (line.kind == Kind::KeyValue) {
                // A keyword with a value does not belong among data lines and fails the message;
                // one without a value is ignored.
                if (!line.text.empty()) return placed(OemError::unknown_field(std::string(line.key)), lines, i, i + 1);
            } else {
                auto state = data_line(raw);
                if (state) {
                    segment.states.push_back(std::move(*state));
                } else {
                    // The one place where a bad line does not end the reading. Its number and text
                    // are kept so the loss can be reported.
                    oem.skipped_states.push_back({i + 1, segment_index, std::string(raw), state.error()});
                }
            }
            ++i;
        }
        oem.segments.push_back(std::move(segment));
    }
    // Without a META_START the loop never runs and the whole text was read as header, so this is
    // reached only if the header itself was accepted.
    if (oem.segments.empty()) return placed(OemError::field_error("OEM contains no segment"), lines, 0, lines.size());
    // Needs all segments, since a later one may restate an earlier one. The search for the line is
    // left until a restatement is found, so a good message does not pay for it.
    if (const auto restated = blocks::first_restatement(oem)) {
        OemError error = blocks::restatement_error(oem, *restated);
        const std::size_t at = restated_line(lines, oem, *restated);
        error.at = ndm::kvn::span_of(at, at + 1);
        return std::unexpected(std::move(error));
    }
    // Only the comments were moved out of the header block earlier, so its fields are still whole
    // here.
    blocks::fill_header(oem, header->fields);
    return oem;
}

}  // namespace

// The public entry hands read_kvn to the intake as a callback, so line numbers are counted in the
// text the intake passes on.
std::expected<Oem, OemError> parse_kvn(std::string_view text) {
    return ndm::read_past_byte_order_mark(text, read_kvn);
}

}  // namespace veldrian_core::astro::oem
