/*
 * Resolves an ambiguity id to one number in a caller's table by trying broader and broader keys,
 * and stores it under the full id. insert_derived_scale drives the lookups: the id as given, the
 * id with its reference cut off, then the carrier from carrier_ambiguity_id, and last a fallback
 * key. No state is kept between calls, and an id that finds nothing leaves the target unchanged.
 */
#include "rtk_filter/arc/scale.hpp"

#include <algorithm>

namespace veldrian_core::rtk_filter::arc {

namespace {

constexpr std::string_view kRef = "|ref=";

std::optional<double> entry(const ScaleTable& source, std::string_view key) {
    const auto it = source.find(std::string(key));
    if (it == source.end()) return std::nullopt;
    return it->second;
}

std::string_view before_first_ref(std::string_view key) {
    const auto at = key.find(kRef);
    return at == std::string_view::npos ? key : key.substr(0, at);
}

}  // namespace

std::string carrier_ambiguity_id(std::string_view id) {
    std::string_view kept = id;
    if (const auto at = kept.find(":base="); at != std::string_view::npos) {
        kept = kept.substr(at + 6);
        if (const auto rover = kept.find(",rover="); rover != std::string_view::npos) kept = kept.substr(0, rover);
    }
    // This suffix goes before the '@' part because its digits must run to the end of the text:
    // "G05:base=G05@2~ra1,rover=G05" becomes "G05@2~ra1", then "G05@2", then "G05". A "~ra"
    // followed by nothing or by other characters stays.
    if (const auto ra = kept.rfind("~ra"); ra != std::string_view::npos) {
        const std::string_view digits = kept.substr(ra + 3);
        if (!digits.empty() && std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            kept = kept.substr(0, ra);
        }
    }
    if (const auto at = kept.rfind('@'); at != std::string_view::npos) kept = kept.substr(0, at);
    return std::string(kept);
}

std::optional<double> qualified_scale_value(const ScaleTable& source, std::string_view key,
                                            std::optional<std::string_view> reference) {
    std::string prefix;
    prefix.reserve(key.size() + kRef.size() + (reference ? reference->size() : 0));
    prefix.append(key).append(kRef);
    if (reference) return entry(source, prefix.append(*reference));
    std::optional<double> common;
    // The map is sorted, so keys sharing the prefix lie together and the first one without it ends
    // the scan. Values are compared exactly.
    for (auto it = source.lower_bound(prefix); it != source.end() && it->first.starts_with(prefix); ++it) {
        if (common && *common != it->second) return std::nullopt;
        common = it->second;
    }
    return common;
}

void insert_derived_scale(DerivedScales& target, const ScaleTable& source, std::string_view id,
                          std::string_view fallback_key) {
    ambiguity::AmbiguityId key(id);
    if (target.contains(key)) return;
    const auto split = id.find(kRef);
    const std::string_view base_part = split == std::string_view::npos ? id : id.substr(0, split);
    const std::optional<std::string_view> reference =
        split == std::string_view::npos ? std::nullopt : std::optional(id.substr(split + kRef.size()));
    const std::string carrier = carrier_ambiguity_id(base_part);
    // For "A|ref=B|ref=C" the last cut leaves "A|ref=B", while the first leaves "A" with reference
    // "B|ref=C"; with a single reference both cuts agree.
    const auto last_ref = id.rfind(kRef);
    const std::string_view unqualified = last_ref == std::string_view::npos ? id : id.substr(0, last_ref);

    std::optional<double> value = entry(source, id);
    if (!value) value = entry(source, unqualified);
    if (!value) value = entry(source, base_part);
    if (!value) value = qualified_scale_value(source, base_part, reference);
    if (!value) value = entry(source, carrier);
    if (!value) value = qualified_scale_value(source, carrier, reference);
    if (!value) {
        // A table that names this carrier under other qualifications is not
        // second-guessed through the satellite fallback.
        for (const auto& [k, v] : source) {
            // With "G05|ref=G01" at 0.19 and "G05|ref=G02" at 0.24, the id "G05" gets no entry,
            // whatever fallback_key would find.
            if (carrier_ambiguity_id(before_first_ref(k)) == carrier) return;
        }
        value = entry(source, fallback_key);
        if (!value) return;
    }
    target.emplace(std::move(key), *value);
}

}  // namespace veldrian_core::rtk_filter::arc
