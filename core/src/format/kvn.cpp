#include "format/kvn.hpp"

#include <unordered_map>

namespace veldrian_core::format::kvn {

bool every_key(std::string_view) { return true; }

bool every_key_but_comment(std::string_view key) { return key != "COMMENT"; }

std::optional<std::string_view> FieldMap::get(std::string_view key) const {
    for (const auto& [k, v] : entries) {
        if (k == key) {
            if (v.empty()) return std::nullopt;
            return std::string_view(v);
        }
    }
    return std::nullopt;
}

std::optional<std::string_view> FieldMap::get_last(std::string_view key) const {
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
        if (it->first == key) return std::string_view(it->second);
    }
    return std::nullopt;
}

std::optional<KeyConflict> FieldMap::first_conflict(KeyFilter filter) const {
    std::unordered_map<std::string_view, std::string_view> first_values;
    first_values.reserve(entries.size());
    for (const auto& [k, v] : entries) {
        if (filter != nullptr && !filter(k)) continue;
        auto [it, inserted] = first_values.try_emplace(k, v);
        if (!inserted && it->second != v) {
            return KeyConflict{k, std::string(it->second), v};
        }
    }
    return std::nullopt;
}

}  // namespace veldrian_core::format::kvn
