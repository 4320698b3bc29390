/*
 * Reads a CDM in KVN form in two passes over the classified lines. The first pass refuses joined
 * messages and surplus objects before anything is gathered. The second sorts keywords and comments
 * into MessageFields and one ObjectFields per OBJECT line, holding comments in a pending list
 * until a known keyword shows which block they belong to. assemble then builds the record, and
 * placed_in_message gives its errors a line span by searching the raw lines again. Indexes are
 * 0-based while reported lines are 1-based, and the code converts between them in several places.
 */
#include "astro/cdm/kvn_read.hpp"

#include <string>
#include <utility>
#include <vector>

#include "astro/cdm/catalogue.hpp"
#include "astro/cdm/fields.hpp"
#include "astro/ndm/keyword_types.hpp"
#include "astro/ndm/kvn.hpp"
#include "astro/ndm/line_span.hpp"
#include "astro/ndm/intake.hpp"
#include "validate/numbers.hpp"

namespace veldrian_core::astro::cdm {
namespace {

using ndm::kvn::KvnLine;

// Appends rather than replaces, so comments scattered through one block collect in reading order.
// The clear matters because moved-from strings would otherwise stay in the list and be added
// again.
void move_comments(std::vector<std::string>& pending, std::vector<std::string>& to) {
    for (std::string& comment : pending) to.push_back(std::move(comment));
    pending.clear();
}

// A refusal of the gathered message placed at the line of its keyword: in
// the lines of its object where the object is known, else in the message;
// for a keyword missing, at the lines of the block it belongs in.
CdmError placed_in_message(CdmError error, std::span<const std::string_view> lines) {
    if (error.line != 0) return error;
    if (error.kind == CdmError::Kind::RepeatedObject || error.kind == CdmError::Kind::UnknownObject) {
        // The last OBJECT line of that name: the repeat, or the name unknown.
        for (std::size_t i = lines.size(); i-- > 0;) {
            const KvnLine line = ndm::kvn::classify(lines[i]);
            if (line.kind == KvnLine::Kind::KeyValue && line.key == "OBJECT" && line.text == error.value) {
                error.at = ndm::kvn::span_of(i, i + 1);
                break;
            }
        }
        return error;
    }
    std::size_t begin = 0;
    std::size_t end = lines.size();
    if (error.at.named()) {
        begin = error.at.first - 1;
        end = error.at.last;
    }
    const KeywordInfo* info = find_keyword(error.field);
    const ndm::kvn::LineSpan found = ndm::kvn::keyword_span(lines, begin, end, error.field, error.second);
    // A result equal to the whole range is taken as the keyword not being found. The span is then
    // narrowed to lines whose keywords share its block, which needs a catalogue entry; without one
    // the whole range stands.
    if (found != ndm::kvn::span_of(begin, end) || info == nullptr) {
        error.at = found;
    } else {
        error.at = ndm::kvn::block_span(lines, begin, end, [&](std::string_view key) {
            const KeywordInfo* other = find_keyword(key);
            return other != nullptr && other->block == info->block;
        });
    }
    return error;
}

}  // namespace

namespace {

std::expected<Cdm, CdmError> read_kvn(std::string_view text) {
    const std::vector<std::string_view> raw_lines = ndm::kvn::kvn_lines(text);
    std::vector<KvnLine> lines;
    lines.reserve(raw_lines.size());
    std::size_t object_lines = 0;
    std::size_t third_object = 0;
    // The first OBJECT line that opens no fresh object: a label given
    // before, or one a CDM does not use. An object given twice is refused
    // there, not at whichever object comes third.
    std::size_t stray_object = 0;
    bool object1 = false;
    bool object2 = false;
    // The last OBJECT line while no assignment has followed it: an object
    // holding nothing is the stray one when another opens right after.
    std::size_t empty_object = 0;
    std::size_t version_lines = 0;
    std::size_t second_version = 0;
    for (const std::string_view raw : raw_lines) {
        lines.push_back(ndm::kvn::classify(raw));
        // A second version line opens a second message joined after the
        // first, whose objects would read as the first one's.
        if (lines.back().kind == KvnLine::Kind::KeyValue && lines.back().key == "CCSDS_CDM_VERS" &&
            ++version_lines == 2) {
            // The line has just been appended, so the size of the list is its 1-based number; the
            // object lines below are numbered the same way.
            second_version = lines.size();
        }
        if (lines.back().kind == KvnLine::Kind::KeyValue && lines.back().key != "OBJECT") empty_object = 0;
        if (lines.back().kind == KvnLine::Kind::KeyValue && lines.back().key == "OBJECT") {
            if (++object_lines == 3) third_object = lines.size();
            // This test has to run before empty_object is overwritten with the current line, and
            // before the label check, so that an empty object is blamed ahead of the label that
            // follows it.
            if (stray_object == 0 && empty_object != 0) stray_object = empty_object;
            empty_object = lines.size();
            const std::string_view label = lines.back().text;
            bool& seen = label == "OBJECT1" ? object1 : object2;
            // The exchange runs only for the two known labels, so an unknown one marks neither as
            // seen. For OBJECT1, OBJECT1, OBJECT2 the second line finds object1 already true and
            // becomes the stray one.
            if (stray_object == 0 && ((label != "OBJECT1" && label != "OBJECT2") || std::exchange(seen, true))) {
                stray_object = lines.size();
            }
        }
    }
    // Tested before the object count, since two joined messages usually hold four objects and
    // would otherwise be refused for that.
    if (version_lines > 1) {
        CdmError error = CdmError::multiple_kvn_messages(version_lines);
        error.at = {second_version, second_version};
        return std::unexpected(std::move(error));
    }
    if (object_lines > 2) {
        CdmError error = CdmError::unexpected_object_count(object_lines);
        const std::size_t at = stray_object != 0 ? stray_object : third_object;
        error.at = {at, at};
        return std::unexpected(std::move(error));
    }

    MessageFields message;
    std::vector<ObjectFields> segments;
    segments.reserve(object_lines);
    std::vector<std::string> pending;
    // Where the last accepted keyword went; the header before any.
    CdmBlock::Kind current = CdmBlock::Header;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const auto at_line = [&](CdmError error) {
            error.at = ndm::kvn::span_of(i, i + 1);
            return std::unexpected(std::move(error));
        };
        const KvnLine& line = lines[i];
        if (ndm::keyword_types::mistyped(line)) {
            const std::string_view text = validate::trim_white_space(raw_lines[i]);
            return std::unexpected(CdmError::malformed_line(i + 1, std::string(text)));
        }
        switch (line.kind) {
            case KvnLine::Kind::Blank: continue;
            case KvnLine::Kind::Comment: pending.emplace_back(line.text); continue;
            case KvnLine::Kind::Other:
                return std::unexpected(CdmError::malformed_line(i + 1, std::string(line.text)));
            case KvnLine::Kind::KeyValue: break;
        }
        const KeywordInfo* info = find_keyword(line.key);
        if (info == nullptr) {
            // An unknown keyword without a value is skipped, and pending comments wait for the
            // next keyword that is accepted.
            if (line.text.empty()) continue;
            return at_line(CdmError::unknown_field(std::string(line.key)));
        }
        std::string_view value = line.text;
        // Only numeric keywords have a unit split off, so brackets in a text value stay part of
        // it.
        if (info->numeric) {
            const ndm::kvn::ValueUnit split = ndm::kvn::split_unit(value);
            if (split.unit) {
                if (auto ok = check_stated_unit(*info, *split.unit); !ok) return at_line(std::move(ok.error()));
            }
            value = split.value;
        }
        switch (info->block) {
            case CdmBlock::Header:
            case CdmBlock::RelativeMetadata:
                message.fields.entries.emplace_back(line.key, value);
                move_comments(pending, info->block == CdmBlock::Header ? message.header_comments
                                                                       : message.relative_comments);
                break;
            default:
                if (line.key == "OBJECT") {
                    segments.emplace_back();
                    segments.back().fields.entries.reserve(96);
                    segments.back().line = i + 1;
                    if (segments.size() > 1) segments[segments.size() - 2].last_line = i;
                } else if (segments.empty()) {
                    // Skipping here also leaves current unchanged, so it never names an object
                    // block while segments is empty. The use of segments.back() for trailing
                    // comments depends on that.
                    if (value.empty()) continue;
                    return at_line(CdmError::unknown_field(std::string(line.key)));
                }
                segments.back().fields.entries.emplace_back(line.key, value);
                move_comments(pending, segments.back().comments_of(info->block));
                break;
        }
        current = info->block;
    }
    // Comments after the last keyword have no following keyword to place them, so they join the
    // block of the last accepted one.
    if (!pending.empty()) {
        switch (current) {
            case CdmBlock::Header: move_comments(pending, message.header_comments); break;
            case CdmBlock::RelativeMetadata: move_comments(pending, message.relative_comments); break;
            default: move_comments(pending, segments.back().comments_of(current)); break;
        }
    }
    // The last object has no following OBJECT line to close it, so it runs to the end of the text.
    if (!segments.empty()) segments.back().last_line = lines.size();
    // Passing true selects the last-occurrence rule. Both collections are consumed here, which is
    // why errors are placed from raw_lines.
    auto cdm = assemble(std::move(message), std::move(segments), true);
    if (!cdm) return std::unexpected(placed_in_message(std::move(cdm.error()), raw_lines));
    return cdm;
}

}  // namespace

std::expected<Cdm, CdmError> parse_kvn(std::string_view text) {
    return ndm::read_past_byte_order_mark(text, read_kvn);
}

}  // namespace veldrian_core::astro::cdm
