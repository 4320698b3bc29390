// Strategy identifiers and the model recipes they stand for. Every batch
// estimator runs under one identifier; the identifier names its family and
// resolves to four 16-bit codes and one 8-bit code that the family's body
// reads (the single-point solve, for instance, takes its Sagnac switch,
// frame recipe and measurement model from the low bytes of H0, H1 and H3).
#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace veldrian_core::estimation::strategies {

// Estimation families as their one-byte codes.
inline constexpr std::uint8_t kSppFamily = 0;
inline constexpr std::uint8_t kRtkFamily = 1;
inline constexpr std::uint8_t kPppFamily = 2;
// The kind byte of an alternative strategy; its variant byte holds the family.
inline constexpr std::uint8_t kAlternativeKind = 3;

struct StrategyId {
    std::uint8_t kind = 0;
    std::uint8_t variant = 0;
    friend constexpr bool operator==(const StrategyId&, const StrategyId&) = default;
};

inline constexpr StrategyId kSppReference{0, 0};
inline constexpr StrategyId kRtkReference{1, 1};
inline constexpr StrategyId kPppReference{2, 3};

struct StrategyRecipe {
    std::uint16_t h0 = 0;
    std::uint16_t h1 = 0;
    std::uint16_t h2 = 0;
    std::uint16_t h3 = 0;
    std::uint8_t c4 = 0;
    friend constexpr bool operator==(const StrategyRecipe&, const StrategyRecipe&) = default;
};

// The six bytes a family body receives: the low bytes of H0 to H3, C4 and
// the family code.
struct CompactRecipe {
    std::array<std::uint8_t, 6> bytes{};
    constexpr std::uint8_t h0() const { return bytes[0]; }
    constexpr std::uint8_t h1() const { return bytes[1]; }
    constexpr std::uint8_t h2() const { return bytes[2]; }
    constexpr std::uint8_t h3() const { return bytes[3]; }
    constexpr std::uint8_t c4() const { return bytes[4]; }
    constexpr std::uint8_t family() const { return bytes[5]; }
    friend constexpr bool operator==(const CompactRecipe&, const CompactRecipe&) = default;
};

// The family an identifier resolves to; none for an identifier that names
// no strategy.
constexpr std::optional<std::uint8_t> resolve_family(StrategyId id) {
    if (id.kind == kSppFamily && (id.variant == 0 || id.variant == 4)) return kSppFamily;
    if (id.kind == kRtkFamily && id.variant == 1) return kRtkFamily;
    if (id.kind == kPppFamily && id.variant == 3) return kPppFamily;
    if (id.kind == kAlternativeKind && id.variant <= kPppFamily) return id.variant;
    return std::nullopt;
}

constexpr std::optional<StrategyRecipe> recipe_of(StrategyId id) {
    // The strategies of kinds 0 to 2: H0 = 1, H1 = 0, H2 the identifier
    // itself (kind in the low byte), H3 = 3 for RTK, and a per-strategy C4.
    const auto own = [](StrategyId s, std::uint16_t h3, std::uint8_t c4) {
        return StrategyRecipe{0x0001, 0x0000, static_cast<std::uint16_t>(s.kind | (s.variant << 8)), h3, c4};
    };
    if (id == StrategyId{0, 0}) return own(id, 0x0000, 0);
    if (id == StrategyId{0, 4}) return own(id, 0x0000, 5);
    if (id == StrategyId{1, 1}) return own(id, 0x0003, 1);
    if (id == StrategyId{2, 3}) return own(id, 0x0000, 2);
    if (id == StrategyId{3, 0}) return StrategyRecipe{0x0100, 0x0002, 0x0300, 0x0304, 5};
    if (id == StrategyId{3, 1}) return StrategyRecipe{0x0101, 0x0000, 0x0303, 0x0003, 4};
    if (id == StrategyId{3, 2}) return StrategyRecipe{0x0001, 0x0000, 0x0003, 0x0000, 4};
    return std::nullopt;
}

constexpr CompactRecipe compact(const StrategyRecipe& r, std::uint8_t family) {
    return CompactRecipe{{static_cast<std::uint8_t>(r.h0 & 0xffu), static_cast<std::uint8_t>(r.h1 & 0xffu),
                          static_cast<std::uint8_t>(r.h2 & 0xffu), static_cast<std::uint8_t>(r.h3 & 0xffu), r.c4,
                          family}};
}

// The compact recipe of a resolvable identifier.
constexpr std::optional<CompactRecipe> compact_recipe_of(StrategyId id) {
    const auto family = resolve_family(id);
    const auto recipe = recipe_of(id);
    if (!family || !recipe) return std::nullopt;
    return compact(*recipe, *family);
}

}  // namespace veldrian_core::estimation::strategies
