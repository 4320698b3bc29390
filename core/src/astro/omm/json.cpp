#include "astro/omm/json.hpp"

#include <algorithm>
#include <type_traits>

namespace veldrian_core::astro::omm {

namespace {

using format::json::JsonNode;

std::expected<JsonNode, OmmError> read_document(std::string_view text) {
    auto tree = format::json::parse_tree(text);
    if (!tree) return std::unexpected(OmmError::field_error("malformed JSON: " + tree.error().message));
    return std::move(*tree);
}

OmmError not_object_or_array() { return OmmError::field_error("expected a JSON object or array"); }

// The readers own their tree, so names and string values move into the
// pairs rather than being copied.
template <class NodeRef>
std::expected<Omm, OmmError> read_message(NodeRef&& node) {
    if (node.kind != JsonNode::Kind::Object) return std::unexpected(OmmError::field_error("expected a JSON object"));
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

std::expected<Omm, OmmError> parse_json(std::string_view text) {
    auto root = read_document(text);
    if (!root) return std::unexpected(std::move(root.error()));
    if (root->kind == JsonNode::Kind::Array) {
        if (root->items.empty()) return std::unexpected(OmmError::field_error("empty JSON array"));
        if (root->items.size() > 1) return std::unexpected(OmmError::multiple_messages(root->items.size()));
        return read_message(std::move(root->items.front()));
    }
    if (root->kind == JsonNode::Kind::Object) return read_message(std::move(*root));
    return std::unexpected(not_object_or_array());
}

std::expected<OmmArray, OmmError> parse_json_array(std::string_view text) {
    // Each record is assembled as soon as it is read, so the tree never
    // holds more than one record; a document refused later drops them all.
    OmmArray out;
    const auto take = [&out, &text](std::size_t index, JsonNode& record, std::size_t end) {
        // After a few records their size foretells the count; the room is
        // reserved once rather than grown by moving every record, and never
        // beyond one record per 256 bytes of document.
        constexpr std::size_t kSample = 16;
        if (index + 1 == kSample && end > 0) {
            out.omms.reserve(std::min(text.size() / end * kSample + kSample, text.size() / 256 + kSample));
        }
        auto omm = read_message(std::move(record));
        if (omm) {
            out.omms.push_back(std::move(*omm));
        } else {
            out.skipped.push_back(OmmSkippedRecord{index, std::move(omm.error())});
        }
    };
    auto root = format::json::parse_tree_streaming(text, take);
    if (!root) return std::unexpected(OmmError::field_error("malformed JSON: " + root.error().message));
    if (root->kind == JsonNode::Kind::Array) return out;
    if (root->kind == JsonNode::Kind::Object) {
        take(0, *root, text.size());
        return out;
    }
    return std::unexpected(not_object_or_array());
}

}  // namespace veldrian_core::astro::omm
