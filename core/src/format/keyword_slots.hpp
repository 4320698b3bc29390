// Constant-time lookup of a fixed keyword catalogue: an open-addressing
// table of catalogue positions built at compile time. Readers look up every
// member of every record, so a lookup hashes only the length and four bytes
// (enough to tell catalogue keywords almost apart) and settles the rest by
// probing and one comparison.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <tuple>

namespace veldrian_core::format {

constexpr std::uint32_t sampled_keyword_hash(std::string_view name) {
    const std::size_t n = name.size();
    const auto at = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(name[i])); };
    std::uint32_t h = static_cast<std::uint32_t>(n) * 0x9E3779B1u;
    h ^= at(0) * 0x85EBCA77u;
    h ^= at(n - 1) * 0xC2B2AE3Du;
    h ^= at(n / 2) * 0x27D4EB2Fu;
    h ^= at((n * 3) / 4) * 0x165667B1u;
    return h ^ (h >> 15);
}

// Catalogue position plus one per slot; zero marks an empty slot. `Slots`
// must exceed the catalogue's size, which must stay below 256.
template <std::size_t Slots>
class KeywordSlots {
public:
    template <typename Names>
    constexpr explicit KeywordSlots(const Names& names) {
        static_assert(Slots > std::tuple_size_v<Names> && std::tuple_size_v<Names> < 256);
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (names[i].size() > longest_) longest_ = names[i].size();
            std::size_t slot = sampled_keyword_hash(names[i]) % Slots;
            while (slots_[slot] != 0) slot = (slot + 1) % Slots;
            slots_[slot] = static_cast<std::uint8_t>(i + 1);
        }
    }

    // The catalogue position of `name`, or `missing`. `names` is the
    // catalogue the table was built from.
    template <typename Names>
    constexpr std::size_t find(const Names& names, std::string_view name, std::size_t missing) const {
        if (name.empty() || name.size() > longest_) return missing;
        for (std::size_t slot = sampled_keyword_hash(name) % Slots;; slot = (slot + 1) % Slots) {
            const std::uint8_t entry = slots_[slot];
            if (entry == 0) return missing;
            if (names[entry - 1] == name) return entry - 1;
        }
    }

private:
    std::array<std::uint8_t, Slots> slots_{};
    std::size_t longest_ = 0;
};

}  // namespace veldrian_core::format
