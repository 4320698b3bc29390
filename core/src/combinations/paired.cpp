#include "combinations/paired.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <set>
#include <string_view>

namespace veldrian_core::combinations {

namespace {

struct BandMap {
    std::map<std::string, double, std::less<>> values;  // the last value of a key
    std::set<std::string, std::less<>> duplicates;
};

std::expected<BandMap, IonosphereFreeError> read_band(std::span<const std::pair<std::string, double>> band) {
    BandMap out;
    for (const auto& [key, value] : band) {
        if (!std::isfinite(value)) {
            return std::unexpected(IonosphereFreeError{iono_free_error::InvalidObservation{}});
        }
        auto [it, inserted] = out.values.insert_or_assign(key, value);
        if (!inserted) out.duplicates.insert(key);
    }
    return out;
}

struct BandNames {
    std::string_view band1;
    std::string_view band2;
};

std::optional<BandNames> pair_names(std::string_view letter, std::span<const PairOverride> overrides) {
    for (const auto& o : overrides) {
        if (o.system == letter) {
            if (!frequencies::from_iono_free_name(o.band1) || !frequencies::from_iono_free_name(o.band2)) {
                return std::nullopt;
            }
            return BandNames{o.band1, o.band2};
        }
    }
    if (letter == "G") return BandNames{"l1", "l2"};
    if (letter == "E") return BandNames{"e1", "e5a"};
    if (letter == "C") return BandNames{"b1i", "b3i"};
    return std::nullopt;
}

// The key's first character: one UTF-8 sequence (a lone byte when the key
// is not valid UTF-8 there).
std::string_view first_character(std::string_view key) {
    const auto lead = static_cast<unsigned char>(key[0]);
    std::size_t n = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 1;
    return key.substr(0, std::min(n, key.size()));
}

}  // namespace

std::expected<PairedPseudoranges, IonosphereFreeError> ionosphere_free_pseudoranges(
    std::span<const std::pair<std::string, double>> band1, std::span<const std::pair<std::string, double>> band2,
    std::span<const PairOverride> overrides) {
    using Reason = PseudorangeDropReason;
    auto first = read_band(band1);
    if (!first) return std::unexpected(std::move(first.error()));
    auto second = read_band(band2);
    if (!second) return std::unexpected(std::move(second.error()));
    std::set<std::string, std::less<>> duplicates = std::move(first->duplicates);
    duplicates.insert(second->duplicates.begin(), second->duplicates.end());

    PairedPseudoranges out;
    auto drop = [&](const std::string& key, Reason reason) { out.drops.emplace_back(key, reason); };
    for (const auto& [key, p1] : first->values) {
        const auto other = second->values.find(key);
        if (other == second->values.end() || duplicates.contains(key)) continue;
        if (key.empty()) {
            drop(key, Reason::UnknownSystem);
            continue;
        }
        const std::string_view letter = first_character(key);
        const auto names = pair_names(letter, overrides);
        if (!names) {
            drop(key, Reason::UnknownSystem);
            continue;
        }
        const auto f1 = frequency_hz(letter, names->band1);
        const auto f2 = frequency_hz(letter, names->band2);
        if (!f1 || !f2) {
            drop(key, Reason::UnknownSystem);
            continue;
        }
        auto combined = ionosphere_free(p1, other->second, *f1, *f2);
        if (!combined) return std::unexpected(std::move(combined.error()));
        out.combined.emplace_back(key, *combined);
    }
    for (const auto& [key, value] : first->values) {
        if (!second->values.contains(key) && !duplicates.contains(key)) drop(key, Reason::MissingBand2);
    }
    for (const auto& [key, value] : second->values) {
        if (!first->values.contains(key) && !duplicates.contains(key)) drop(key, Reason::MissingBand1);
    }
    for (const auto& key : duplicates) drop(key, Reason::DuplicateObservation);
    std::stable_sort(out.drops.begin(), out.drops.end(), [](const auto& a, const auto& b) {
        if (a.first != b.first) return a.first < b.first;
        return a.second < b.second;
    });
    return out;
}

}  // namespace veldrian_core::combinations
