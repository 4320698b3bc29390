#include "astro/cdm/kvn_read.hpp"

#include <string>
#include <utility>
#include <vector>

#include "astro/cdm/catalogue.hpp"
#include "astro/cdm/fields.hpp"
#include "astro/ndm/keyword_types.hpp"
#include "astro/ndm/kvn.hpp"
#include "format/bom.hpp"
#include "validate/numbers.hpp"

namespace veldrian_core::astro::cdm {
namespace {

using ndm::kvn::KvnLine;

void move_comments(std::vector<std::string>& pending, std::vector<std::string>& to) {
    for (std::string& comment : pending) to.push_back(std::move(comment));
    pending.clear();
}

}  // namespace

std::expected<Cdm, CdmError> parse_kvn(std::string_view text) {
    if (auto bom = format::leading_byte_order_mark(text)) {
        return std::unexpected(CdmError::malformed_line(1, std::string(*bom)));
    }
    const std::vector<std::string_view> raw_lines = ndm::kvn::kvn_lines(text);
    std::vector<KvnLine> lines;
    lines.reserve(raw_lines.size());
    std::size_t object_lines = 0;
    for (const std::string_view raw : raw_lines) {
        lines.push_back(ndm::kvn::classify(raw));
        if (lines.back().kind == KvnLine::Kind::KeyValue && lines.back().key == "OBJECT") ++object_lines;
    }
    if (object_lines > 2) return std::unexpected(CdmError::unexpected_object_count(object_lines));

    MessageFields message;
    std::vector<ObjectFields> segments;
    segments.reserve(object_lines);
    std::vector<std::string> pending;
    // Where the last accepted keyword went; the header before any.
    CdmBlock::Kind current = CdmBlock::Header;
    for (std::size_t i = 0; i < lines.size(); ++i) {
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
            if (line.text.empty()) continue;
            return std::unexpected(CdmError::unknown_field(std::string(line.key)));
        }
        std::string_view value = line.text;
        if (info->numeric) {
            const ndm::kvn::ValueUnit split = ndm::kvn::split_unit(value);
            if (split.unit) {
                if (auto ok = check_stated_unit(*info, *split.unit); !ok) return std::unexpected(std::move(ok.error()));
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
                } else if (segments.empty()) {
                    if (value.empty()) continue;
                    return std::unexpected(CdmError::unknown_field(std::string(line.key)));
                }
                segments.back().fields.entries.emplace_back(line.key, value);
                move_comments(pending, segments.back().comments_of(info->block));
                break;
        }
        current = info->block;
    }
    if (!pending.empty()) {
        switch (current) {
            case CdmBlock::Header: move_comments(pending, message.header_comments); break;
            case CdmBlock::RelativeMetadata: move_comments(pending, message.relative_comments); break;
            default: move_comments(pending, segments.back().comments_of(current)); break;
        }
    }
    return assemble(std::move(message), std::move(segments), true);
}

}  // namespace veldrian_core::astro::cdm
