#include "astro/omm/json.hpp"

#include <algorithm>
#include <cstdint>
#include <type_traits>

#if defined(__linux__)
#include <sys/mman.h>
#endif

#include "astro/omm/json_record.hpp"
#include "astro/omm/keywords.hpp"
#include "format/json_cursor.hpp"
#include "format/line_counter.hpp"
#include "astro/ndm/intake.hpp"

namespace veldrian_core::astro::omm {

namespace {

using format::json::JsonNode;

std::expected<JsonNode, OmmError> read_document(std::string_view text) {
    auto tree = format::json::parse_tree(text);
    if (!tree) return std::unexpected(OmmError::field_error("malformed JSON: " + tree.error().message));
    return std::move(*tree);
}

OmmError not_object_or_array() { return OmmError::field_error("expected a JSON object or array"); }

OmmError not_object() { return OmmError::field_error("expected a JSON object"); }

// The member a refusal of a record's value is about: the keyword it names,
// the epoch for the faults of the epoch's parts; none for a keyword that is
// not there at all.
std::optional<std::string_view> refused_member(const OmmError& e) {
    using Kind = OmmError::Kind;
    switch (e.kind) {
        case Kind::Epoch: return "EPOCH";
        case Kind::InvalidField:
            if (e.field.starts_with("epoch") || e.field.starts_with("civil")) return "EPOCH";
            return e.field;
        case Kind::Field:  // a text refused names its keyword in `field`
            if (e.field.empty()) return std::nullopt;
            return e.field;
        case Kind::DuplicateField:
        case Kind::UnitMismatch:
        case Kind::IncompatibleMetadata:
        case Kind::UnwritableText: return e.field;
        default: return std::nullopt;
    }
}

// A refused record's value named at its line and column, as the JSON reader
// names its own faults. `object` is the record's object, its offsets counted
// from `base` in `text`. A keyword given twice is named at its later value,
// where the conflict shows. Only refusals come here, never a record read.
void place_refusal(OmmError& e, std::string_view text, std::size_t base, const format::json::Value& object) {
    const auto member = refused_member(e);
    if (!member || object.kind != format::json::Value::Kind::Object) return;
    const format::json::Value* found = nullptr;
    std::size_t given = 0;
    for (std::size_t k = 0; k < object.keys.size(); ++k) {
        if (object.keys[k].first != *member) continue;
        found = &object.member_values[k];
        ++given;
    }
    // Of a keyword given more than once only the conflict tells which value
    // is meant (the later); any other refusal names none rather than a
    // wrong one.
    if (found == nullptr || (given > 1 && e.kind != OmmError::Kind::DuplicateField)) return;
    // One past the value's first byte names that byte.
    e.json_place = format::json::position_text(text, base + found->start + 1);
}

// The same for the record that spans text[begin, end).
void place_refusal_in(OmmError& e, std::string_view text, std::size_t begin, std::size_t end) {
    if (begin >= end || end > text.size()) return;
    auto object = format::json::parse(text.substr(begin, end - begin));
    if (object) place_refusal(e, text, begin, *object);
}

std::expected<Omm, OmmError> placed(std::expected<Omm, OmmError> read, std::string_view text, std::size_t begin,
                                    std::size_t end) {
    if (!read) place_refusal_in(read.error(), text, begin, end);
    return read;
}

// A record is over a kilobyte, so a large feed's records fill tens of
// megabytes of fresh memory, and a page fault per 4 KiB costs a third of
// the read. The room is taken in 2 MiB pages where the system offers them.
// It is not committed up front: the room is sized from the first records,
// and a document that starts with small ones must not commit memory it
// never fills. Only advice: the records are the same either way.
void advise_record_room(const void* data, std::size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    constexpr std::uintptr_t kHuge = std::uintptr_t{2} << 20;
    const auto begin = (reinterpret_cast<std::uintptr_t>(data) + kHuge - 1) & ~(kHuge - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(data) + bytes) & ~(kHuge - 1);
    if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
    (void)data;
    (void)bytes;
#endif
}

// The records in conflict, at the lines where they begin.
void note_conflicts(OmmArray& out, const std::vector<std::size_t>& record_lines) {
    note_record_conflicts(out, [&](std::size_t index) { return record_lines[index]; });
}

// After a few records their size foretells the count; the room is reserved
// once rather than grown by moving every record, and never beyond one
// record per 256 bytes of document.
void reserve_from_sample(OmmArray& out, std::size_t index, std::size_t end, std::size_t size) {
    constexpr std::size_t kSample = 16;
    if (index + 1 == kSample && end > 0) {
        out.omms.reserve(std::min(size / end * kSample + kSample, size / 256 + kSample));
        advise_record_room(out.omms.data(), out.omms.capacity() * sizeof(Omm));
    }
}

// The top array of a document read record by record straight from the
// tokens: each number is converted once, where it is met, and reaches the
// field checks as a value; names and strings land in one buffer reused by
// every record. Grammar, depth bound, fault texts and positions are those
// of the value tree; a member holding a container is read as a tree and
// kept as its compact text, as the tree route keeps it.
class ArrayReader : private format::json::Cursor {
public:
    using Fault = format::json::Fault;

    explicit ArrayReader(std::string_view text) : Cursor(text), lines_(text) {}

    std::expected<OmmArray, OmmError> run() {
        skip_blank();
        auto read = array();
        if (!read) return std::unexpected(OmmError::field_error("malformed JSON: " + error(read.error()).message));
        note_conflicts(out_, record_lines_);
        return std::move(out_);
    }

private:
    OmmArray out_;
    // Where each record begins, by index.
    std::vector<std::size_t> record_lines_;
    format::LineCounter lines_;
    JsonRecord record_;
    std::string key_;

    // At the opening bracket, after leading blanks.
    std::expected<void, Fault> array() {
        advance();
        skip_blank();
        bool first = true;
        for (std::size_t index = 0;; ++index) {
            poll_at_record(index);
            if (at_end()) return peek("EOF while parsing a list");
            if (current() == ']') {
                if (!first) return peek("trailing comma");
                break;
            }
            if (current() == '{') {
                const std::size_t line = lines_.line_at(pos());
                const std::size_t begin = pos();
                record_lines_.push_back(line);
                auto fields = message(line);
                if (!fields) return std::unexpected(std::move(fields.error()));
                reserve_from_sample(out_, index, pos(), text().size());
                if (*fields) {
                    // Built where it stays: a record is large, and moving
                    // it twice costs more than reading it.
                    Omm& omm = out_.omms.emplace_back();
                    if (auto ok = omm_from_json_record(record_, **fields, omm); !ok) {
                        out_.omms.pop_back();
                        place_refusal_in(ok.error(), text(), begin, pos());
                        push_record(out_, index, line, std::unexpected(std::move(ok.error())));
                    }
                } else {
                    place_refusal_in(fields->error(), text(), begin, pos());
                    push_record(out_, index, line, std::unexpected(std::move(fields->error())));
                }
            } else {
                const std::size_t line = lines_.line_at(pos());
                record_lines_.push_back(line);
                std::size_t at = pos_;
                auto element = format::json::read_tree_value(text_, at, 1);
                if (!element) return std::unexpected(std::move(element.error()));
                pos_ = at;
                reserve_from_sample(out_, index, pos(), text().size());
                push_record(out_, index, line, std::unexpected(not_object()));
            }
            skip_blank();
            if (at_end()) return peek("EOF while parsing a list");
            if (current() == ',') {
                advance();
                skip_blank();
                first = false;
                continue;
            }
            if (current() == ']') break;
            return peek("expected `,` or `]`");
        }
        advance();
        skip_blank();
        if (!at_end()) return std::unexpected(Fault{"trailing characters", pos_ + 1});
        return {};
    }

    // One record object into `record_`: the fields that are not catalogue
    // values, or the first refusal of a user-defined or COMMENT member
    // (later members are still read for their grammar).
    std::expected<std::expected<OmmFields, OmmError>, Fault> message(std::size_t line) {
        record_.clear();
        OmmFields fields;
        FlatExtras extras;
        std::optional<OmmError> refused;
        advance();  // '{'
        skip_blank();
        bool first = true;
        while (true) {
            if (at_end()) return peek("EOF while parsing an object");
            if (current() == '}') {
                if (!first) return peek("trailing comma");
                break;
            }
            if (current() != '"') return peek("key must be a string");
            // A name without escapes is read in place.
            std::string_view key;
            if (const auto plain = plain_string()) {
                key = *plain;
            } else {
                key_.clear();
                if (auto ok = string(key_); !ok) return std::unexpected(std::move(ok.error()));
                key = key_;
            }
            skip_blank();
            if (at_end()) return peek("EOF while parsing an object");
            if (current() != ':') return peek("expected `:`");
            advance();
            skip_blank();
            if (refused) {
                // Only the grammar of what follows a refusal matters.
                std::size_t at = pos_;
                auto skipped = format::json::read_tree_value(text_, at, 2);
                if (!skipped) return std::unexpected(std::move(skipped.error()));
                pos_ = at;
            } else if (const std::size_t number = omm_keyword_number(key);
                       number == kOmmKeywordCount && FlatExtras::claims(key)) {
                auto value = extra_value();
                if (!value) return std::unexpected(std::move(value.error()));
                if (auto ok = extras.add(fields, std::string(key), std::move(*value)); !ok) {
                    refused = std::move(ok.error());
                }
            } else {
                if (number == kOmmKeywordCount) note_passed_over(out_, key, line);
                if (auto ok = catalogue_value(number == kOmmKeywordCount ? std::nullopt
                                                                          : std::optional<std::size_t>(number));
                    !ok) {
                    return std::unexpected(std::move(ok.error()));
                }
            }
            skip_blank();
            if (at_end()) return peek("EOF while parsing an object");
            if (current() == ',') {
                advance();
                skip_blank();
                first = false;
                continue;
            }
            if (current() == '}') break;
            return peek("expected `,` or `}`");
        }
        advance();
        if (refused) return std::expected<OmmFields, OmmError>(std::unexpected(std::move(*refused)));
        return std::expected<OmmFields, OmmError>(std::move(fields));
    }

    // A member value as text at the end of `texts`; numbers are left to the
    // caller. False when the value is a number.
    std::expected<bool, Fault> text_value(std::string& texts) {
        if (at_end()) return peek("EOF while parsing a value");
        const char c = current();
        if (c == '"') {
            if (auto ok = string(texts); !ok) return std::unexpected(std::move(ok.error()));
            return true;
        }
        if (c == '-' || (c >= '0' && c <= '9')) return false;
        if (c == 't' || c == 'f') {
            if (auto ok = literal(c == 't' ? "true" : "false"); !ok) return std::unexpected(std::move(ok.error()));
            texts += c == 't' ? "true" : "false";
            return true;
        }
        if (c == 'n') {
            if (auto ok = literal("null"); !ok) return std::unexpected(std::move(ok.error()));
            return true;
        }
        if (c == '[' || c == '{') {
            std::size_t at = pos_;
            auto tree = format::json::read_tree_value(text_, at, 2);
            if (!tree) return std::unexpected(std::move(tree.error()));
            pos_ = at;
            texts += format::json::compact(*tree);
            return true;
        }
        return peek("expected value");
    }

    std::expected<void, Fault> catalogue_value(std::optional<std::size_t> keyword) {
        std::string& texts = record_.texts();
        const std::size_t offset = texts.size();
        auto is_text = text_value(texts);
        if (!is_text) return std::unexpected(std::move(is_text.error()));
        if (*is_text) {
            if (keyword) {
                record_.add_text(*keyword, offset);
            } else {
                texts.resize(offset);  // a name outside the catalogue is dropped
            }
            return {};
        }
        auto number = Cursor::number();
        if (!number) return std::unexpected(std::move(number.error()));
        if (keyword) record_.add_number(*keyword, *number);
        return {};
    }

    std::expected<std::string, Fault> extra_value() {
        std::string text;
        auto is_text = text_value(text);
        if (!is_text) return std::unexpected(std::move(is_text.error()));
        if (*is_text) return text;
        auto number = Cursor::number();
        if (!number) return std::unexpected(std::move(number.error()));
        return json_number_text(*number);
    }
};

// The readers own their tree, so names and string values move into the
// pairs rather than being copied.
template <class NodeRef>
std::expected<Omm, OmmError> read_message(NodeRef&& node) {
    if (node.kind != JsonNode::Kind::Object) return std::unexpected(not_object());
    std::vector<std::pair<std::string, std::string>> pairs;
    pairs.reserve(node.members.size());
    for (auto& member : node.members) {
        if constexpr (std::is_const_v<std::remove_reference_t<NodeRef>>) {
            pairs.emplace_back(member.name, member.value.scalar_text());
        } else if (member.value.kind == JsonNode::Kind::String) {
            pairs.emplace_back(std::move(member.name), std::move(member.value.text));
        } else {
            pairs.emplace_back(std::move(member.name), member.value.scalar_text());
        }
    }
    auto fields = OmmFields::from_flat_pairs(std::move(pairs));
    if (!fields) return std::unexpected(std::move(fields.error()));
    return Omm::from_fields(std::move(*fields));
}

}  // namespace

std::expected<Omm, OmmError> omm_from_json_value(const JsonNode& node) { return read_message(node); }

namespace {

// The one message's refusal placed in the document it came from.
std::expected<Omm, OmmError> placed_in_document(std::expected<Omm, OmmError> read, std::string_view text) {
    if (read) return read;
    auto root = format::json::parse(text);
    if (!root) return read;
    const format::json::Value& object =
        root->kind == format::json::Value::Kind::Array && !root->items.empty() ? root->items.front() : *root;
    place_refusal(read.error(), text, 0, object);
    return read;
}

std::expected<Omm, OmmError> read_json(std::string_view text) {
    auto root = read_document(text);
    if (!root) return std::unexpected(std::move(root.error()));
    if (root->kind == JsonNode::Kind::Array) {
        if (root->items.empty()) return std::unexpected(OmmError::field_error("empty JSON array"));
        if (root->items.size() > 1) return std::unexpected(OmmError::multiple_messages(root->items.size()));
        return placed_in_document(read_message(std::move(root->items.front())), text);
    }
    if (root->kind == JsonNode::Kind::Object) return placed_in_document(read_message(std::move(*root)), text);
    return std::unexpected(not_object_or_array());
}

}  // namespace

std::expected<Omm, OmmError> parse_json(std::string_view text) {
    return ndm::read_past_byte_order_mark(text, read_json);
}

namespace {

std::expected<OmmArray, OmmError> read_json_array_tree(std::string_view text);

std::expected<OmmArray, OmmError> read_json_array(std::string_view text) {
    std::size_t start = 0;
    while (start < text.size() && (text[start] == ' ' || text[start] == '\n' || text[start] == '\r' || text[start] == '\t')) {
        ++start;
    }
    if (start < text.size() && text[start] == '[') {
        ArrayReader reader(text);
        return reader.run();
    }
    return read_json_array_tree(text);
}

}  // namespace

std::expected<OmmArray, OmmError> parse_json_array(std::string_view text) {
    return ndm::read_past_byte_order_mark(text, read_json_array);
}

namespace {

std::expected<OmmArray, OmmError> read_json_array_tree(std::string_view text) {
    // Each record is assembled as soon as it is read, so the tree never
    // holds more than one record; a document refused later drops them all.
    OmmArray out;
    // A record begins at the first byte after the one before it (or the
    // opening bracket) that is no blank or comma.
    format::LineCounter lines(text);
    std::vector<std::size_t> record_lines;
    std::size_t after = std::min(text.find_first_not_of(" \t\r\n"), text.size());
    if (after < text.size() && text[after] == '[') ++after;
    const auto take = [&](std::size_t index, JsonNode& record, std::size_t end) {
        poll_at_record(index);
        reserve_from_sample(out, index, end, text.size());
        const std::size_t begin = std::min(text.find_first_not_of(" \t\r\n,", after), text.size());
        const std::size_t line = lines.line_at(begin);
        after = end;
        record_lines.push_back(line);
        if (record.kind == JsonNode::Kind::Object) {
            for (const auto& member : record.members) {
                if (!flat_name_read(member.name)) note_passed_over(out, member.name, line);
            }
        }
        auto omm = placed(read_message(std::move(record)), text, begin, end);
        if (omm) {
            out.omms.push_back(std::move(*omm));
        } else {
            out.skipped.push_back(OmmSkippedRecord{index, std::move(omm.error()), line});
        }
    };
    auto root = format::json::parse_tree_streaming(text, take);
    if (!root) return std::unexpected(OmmError::field_error("malformed JSON: " + root.error().message));
    if (root->kind == JsonNode::Kind::Array) {
        note_conflicts(out, record_lines);
        return out;
    }
    if (root->kind == JsonNode::Kind::Object) {
        take(0, *root, text.size());
        return out;
    }
    return std::unexpected(not_object_or_array());
}

}  // namespace

// Past the mark as the array reader is, so both routes count bytes and lines
// of one text and agree on every refusal.
std::expected<OmmArray, OmmError> parse_json_array_via_tree(std::string_view text) {
    return ndm::read_past_byte_order_mark(text, read_json_array_tree);
}

}  // namespace veldrian_core::astro::omm
