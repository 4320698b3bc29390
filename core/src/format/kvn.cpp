#include "format/kvn.hpp"

#include <unordered_map>

namespace veldrian_core::format::kvn {

bool every_key(std::string_view) { return true; }

bool every_key_but_comment(std::string_view key) { return key != "COMMENT"; }

std::optional<std::string_view> FieldMap::get(std::string_view key) const {
    // Keywords of a message share lengths and prefixes, rarely their last
    // byte: that one byte settles most mismatches before a full compare.
    for (const auto& [k, v] : entries) {
        if (k.size() != key.size() || (!key.empty() && k.back() != key.back())) continue;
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
    // A message of a few dozen keywords is checked pairwise without
    // allocating; larger ones through a map, one pass.
    constexpr std::size_t kPairwise = 48;
    if (entries.size() <= kPairwise) {
        for (std::size_t i = 1; i < entries.size(); ++i) {
            const auto& [k, v] = entries[i];
            if (filter != nullptr && !filter(k)) continue;
            for (std::size_t j = 0; j < i; ++j) {
                if (entries[j].first != k) continue;
                if (entries[j].second != v) return KeyConflict{k, entries[j].second, v};
                break;  // the first value seen for the key decides
            }
        }
        return std::nullopt;
    }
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
