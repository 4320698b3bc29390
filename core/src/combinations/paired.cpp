#include "combinations/paired.hpp"
#include "algorithm/stable.hpp"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <optional>
#include <string_view>

namespace veldrian_core::combinations {

namespace {

// A key with its first eight bytes packed big-endian (zero padded): two
// keys whose packed bytes differ order as those integers do, the same order
// as the byte-wise comparison of the whole keys, so most comparisons are
// one integer comparison.
struct Keyed {
    std::uint64_t prefix = 0;
    std::string_view key;
    double value = 0.0;
};

std::uint64_t packed_prefix(std::string_view key) {
    std::uint64_t p = 0;
    const std::size_t n = std::min<std::size_t>(key.size(), 8);
    for (std::size_t i = 0; i < n; ++i) p |= std::uint64_t{static_cast<unsigned char>(key[i])} << (56 - 8 * i);
    return p;
}

// Equal packed bytes and both keys within eight bytes: the shorter key is a
// prefix of the longer one.
bool key_less(const Keyed& a, const Keyed& b) {
    if (a.prefix != b.prefix) return a.prefix < b.prefix;
    if (a.key.size() <= 8 && b.key.size() <= 8) return a.key.size() < b.key.size();
    return a.key < b.key;
}

bool same_key(const Keyed& a, const Keyed& b) {
    return a.prefix == b.prefix && a.key.size() == b.key.size() && (a.key.size() <= 8 || a.key == b.key);
}

struct BandKeys {
    std::vector<Keyed> values;                 // ascending, distinct; the last value of a key
    std::vector<std::string_view> duplicates;  // ascending, distinct
};

std::expected<BandKeys, IonosphereFreeError> read_band(std::span<const std::pair<std::string, double>> band) {
    std::vector<Keyed> all;
    all.reserve(band.size());
    for (const auto& [key, value] : band) {
        if (!std::isfinite(value)) {
            return std::unexpected(IonosphereFreeError{iono_free_error::InvalidObservation{}});
        }
        all.push_back(Keyed{packed_prefix(key), key, value});
    }
    // Stable: within a key the input order stays, so a group's last entry is
    // the value that stands.
    veldrian_core::algorithm::stable_sort(all.begin(), all.end(), key_less);
    BandKeys out;
    out.values.reserve(all.size());
    for (std::size_t i = 0; i < all.size();) {
        std::size_t j = i + 1;
        while (j < all.size() && same_key(all[j], all[i])) ++j;
        out.values.push_back(all[j - 1]);
        if (j - i > 1) out.duplicates.push_back(all[i].key);
        i = j;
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
    std::vector<std::string_view> duplicates;
    duplicates.reserve(first->duplicates.size() + second->duplicates.size());
    std::set_union(first->duplicates.begin(), first->duplicates.end(), second->duplicates.begin(),
                   second->duplicates.end(), std::back_inserter(duplicates));
    const auto duplicated = [&](std::string_view key) {
        return !duplicates.empty() && std::binary_search(duplicates.begin(), duplicates.end(), key);
    };
    // Both bands ascend by key: a key's partner, when there is one, is found
    // by walking the other band forward.
    const auto partner = [](const std::vector<Keyed>& band, std::size_t& at, const Keyed& k) -> const Keyed* {
        while (at < band.size() && key_less(band[at], k)) ++at;
        return at < band.size() && same_key(band[at], k) ? &band[at] : nullptr;
    };

    // The pair of a system letter depends on nothing else within the call.
    struct LetterPair {
        std::string_view letter;
        std::optional<std::pair<double, double>> frequencies_hz;
    };
    std::vector<LetterPair> letters;

    PairedPseudoranges out;
    out.combined.reserve(first->values.size());
    auto drop = [&](std::string_view key, Reason reason) { out.drops.emplace_back(std::string(key), reason); };
    std::size_t at = 0;
    for (const Keyed& k : first->values) {
        const Keyed* other = partner(second->values, at, k);
        if (!other || duplicated(k.key)) continue;
        if (k.key.empty()) {
            drop(k.key, Reason::UnknownSystem);
            continue;
        }
        const std::string_view letter = first_character(k.key);
        const LetterPair* known = nullptr;
        for (const auto& l : letters) {
            if (l.letter == letter) {
                known = &l;
                break;
            }
        }
        if (!known) {
            LetterPair fresh{letter, std::nullopt};
            if (const auto names = pair_names(letter, overrides)) {
                const auto f1 = frequency_hz(letter, names->band1);
                const auto f2 = frequency_hz(letter, names->band2);
                if (f1 && f2) fresh.frequencies_hz = std::pair{*f1, *f2};
            }
            letters.push_back(fresh);
            known = &letters.back();
        }
        if (!known->frequencies_hz) {
            drop(k.key, Reason::UnknownSystem);
            continue;
        }
        auto combined = ionosphere_free(k.value, other->value, known->frequencies_hz->first,
                                        known->frequencies_hz->second);
        if (!combined) return std::unexpected(std::move(combined.error()));
        out.combined.emplace_back(std::string(k.key), *combined);
    }
    at = 0;
    for (const Keyed& k : first->values) {
        if (!partner(second->values, at, k) && !duplicated(k.key)) drop(k.key, Reason::MissingBand2);
    }
    at = 0;
    for (const Keyed& k : second->values) {
        if (!partner(first->values, at, k) && !duplicated(k.key)) drop(k.key, Reason::MissingBand1);
    }
    for (const auto& key : duplicates) drop(key, Reason::DuplicateObservation);
    veldrian_core::algorithm::stable_sort(out.drops.begin(), out.drops.end(), [](const auto& a, const auto& b) {
        if (a.first != b.first) return a.first < b.first;
        return a.second < b.second;
    });
    return out;
}

}  // namespace veldrian_core::combinations
