/*
 * Checks a set of records for internal conflicts, compares it with a list of SP3 identifiers,
 * reports differences between two sets and writes one as CSV. The system and PRN pair is the
 * identity used throughout, and key_less gives the order in which records and keys are reported.
 * Both SP3 checks build on identity_checks, and the strict one turns any finding into an error
 * with a readable message. The inputs are only read; results hold their own copies.
 */
#include <algorithm>

#include "constellation/constellation.hpp"
#include "error/text_forms.hpp"
#include "algorithm/stable.hpp"

namespace veldrian_core::constellation {

namespace {

SystemPrn key_of(const Record& r) { return {r.system, r.prn}; }

// Orders by the numeric value of the system enumerator, then by PRN, so the declaration order of
// the systems shows in every sorted result.
bool key_less(const SystemPrn& a, const SystemPrn& b) {
    return std::pair(static_cast<int>(a.first), a.second) < std::pair(static_cast<int>(b.first), b.second);
}

// Returns each value that occurs more than once, listed once. Sorting brings equal values
// together: 5, 3, 5, 5 becomes 3, 5, 5, 5 and yields just 5. The less given must agree with ==, or
// equal values might not end up adjacent.
template <class T, class Less>
std::vector<T> repeated(std::vector<T> values, Less less) {
    std::sort(values.begin(), values.end(), less);
    std::vector<T> out;
    for (std::size_t i = 1; i < values.size(); ++i) {
        if (values[i] == values[i - 1] && (out.empty() || !(out.back() == values[i]))) out.push_back(values[i]);
    }
    return out;
}

Validation identity_checks(std::span<const Record> records) {
    Validation v;
    std::vector<SystemPrn> keys;
    std::vector<std::uint32_t> norads;
    std::vector<SystemPrn> out_of_service;
    for (const auto& r : records) {
        keys.push_back(key_of(r));
        norads.push_back(r.norad_id);
        // Either flag being off is enough to list the record.
        if (!r.active || !r.usable) out_of_service.push_back(key_of(r));
    }
    v.duplicate_prns = repeated(std::move(keys), key_less);
    v.duplicate_norad_ids = repeated(std::move(norads), std::less<>());
    std::sort(out_of_service.begin(), out_of_service.end(), key_less);
    // unique removes only neighbouring duplicates, which is why the sort comes first.
    out_of_service.erase(std::unique(out_of_service.begin(), out_of_service.end()), out_of_service.end());
    v.inactive_unusable_prns = std::move(out_of_service);
    return v;
}

std::string upper(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
}

void sort_unique(std::vector<std::string>& texts) {
    veldrian_core::algorithm::stable_sort(texts.begin(), texts.end());
    texts.erase(std::unique(texts.begin(), texts.end()), texts.end());
}

std::string debug_list(const std::vector<std::string>& v) {
    std::string out = "[";
    for (std::size_t i = 0; i < v.size(); ++i) out += (i ? ", " : "") + error::debug_str(v[i]);
    return out + "]";
}
std::string debug_list(const std::vector<SystemPrn>& v) {
    std::string out = "[";
    for (std::size_t i = 0; i < v.size(); ++i) {
        out += (i ? ", (" : "(") + std::string(id::system_serialised_name(v[i].first)) + ", " +
               std::to_string(v[i].second) + ")";
    }
    return out + "]";
}
std::string debug_list(const std::vector<std::uint32_t>& v) {
    std::string out = "[";
    for (std::size_t i = 0; i < v.size(); ++i) out += (i ? ", " : "") + std::to_string(v[i]);
    return out + "]";
}

// Compares one field, chosen by get, across the paired records and keeps the pairs that differ.
// The output follows the order of pairs, so sorting those once orders each change list.
template <class T, class Get>
std::vector<FieldChange<T>> changes(const std::vector<std::pair<const Record*, const Record*>>& pairs, Get get) {
    std::vector<FieldChange<T>> out;
    for (const auto& [prev, cur] : pairs) {
        T from = get(*prev);
        T to = get(*cur);
        if (!(from == to)) out.push_back(FieldChange<T>{prev->system, prev->prn, std::move(from), std::move(to)});
    }
    return out;
}

void sort_records(std::vector<Record>& records) {
    veldrian_core::algorithm::stable_sort(records.begin(), records.end(),
                     [](const Record& a, const Record& b) { return key_less(key_of(a), key_of(b)); });
}

// Scans linearly; where a key is repeated, the first record stands for it. The pointer leads into
// the caller's span, and null means the key is absent.
const Record* first_with_key(std::span<const Record> records, const SystemPrn& key) {
    for (const auto& r : records) {
        if (key_of(r) == key) return &r;
    }
    return nullptr;
}

}  // namespace

// The strict check depends on this test, so a new kind of finding has to be added here or it would
// pass as success.
bool Validation::has_findings() const {
    return !missing_sp3_ids.empty() || !duplicate_prns.empty() || !duplicate_norad_ids.empty() ||
           !inactive_unusable_prns.empty() || !extra_sp3_ids.empty();
}

bool Diff::has_findings() const {
    return !added.empty() || !removed.empty() || !norad_reassigned.empty() || !sp3_id_changed.empty() ||
           !svn_changed.empty() || !fdma_channel_changed.empty() || !activity_changed.empty() ||
           !usability_changed.empty();
}

// Keeps the order and the repeats of a. Each element searches all of b, so the cost grows with the
// product of the sizes.
std::vector<std::string> set_difference(std::span<const std::string> a, std::span<const std::string> b) {
    std::vector<std::string> out;
    for (const auto& t : a) {
        if (std::find(b.begin(), b.end(), t) == b.end()) out.push_back(t);
    }
    return out;
}

Validation validate(std::span<const Record> records) { return identity_checks(records); }

// Compares identifiers in both directions, ignoring ASCII case. Missing ones belong to records in
// service but are not in the list; extra ones are in the list without such a record.
Validation validate_against_sp3_ids(std::span<const Record> records, std::span<const std::string> ids) {
    Validation v = identity_checks(records);
    std::string letters;
    std::vector<std::string> catalogue;
    for (const auto& r : records) {
        const char letter = id::system_letter(r.system);
        // Letters are gathered from records out of service too, while the catalogue takes only
        // those in service. An identifier of an out-of-service satellite in the list is therefore
        // reported as extra.
        if (letters.find(letter) == std::string::npos) letters += letter;
        if (r.active && r.usable) catalogue.push_back(upper(r.sp3_id));
    }
    std::vector<std::string> product;
    for (const auto& t : ids) {
        std::string u = upper(t);
        // Identifiers of systems without any record are ignored: if the only letter is G, "E05" is
        // not counted as extra. The emptiness test must precede front().
        if (!u.empty() && letters.find(u.front()) != std::string::npos) product.push_back(std::move(u));
    }
    v.missing_sp3_ids = set_difference(catalogue, product);
    v.extra_sp3_ids = set_difference(product, catalogue);
    sort_unique(v.missing_sp3_ids);
    sort_unique(v.extra_sp3_ids);
    return v;
}

// Every kind of finding fails this check, including one record that is inactive or unusable, even
// when the identifiers match fully.
std::expected<void, ConstellationError> validate_against_sp3_ids_strict(std::span<const Record> records,
                                                                        std::span<const std::string> ids) {
    const Validation v = validate_against_sp3_ids(records, ids);
    if (!v.has_findings()) return {};
    std::vector<std::string> parts;
    if (!v.missing_sp3_ids.empty()) parts.push_back("missing_sp3_ids: " + debug_list(v.missing_sp3_ids));
    if (!v.extra_sp3_ids.empty()) parts.push_back("extra_sp3_ids: " + debug_list(v.extra_sp3_ids));
    if (!v.duplicate_prns.empty()) parts.push_back("duplicate_prns: " + debug_list(v.duplicate_prns));
    if (!v.duplicate_norad_ids.empty()) parts.push_back("duplicate_norad_ids: " + debug_list(v.duplicate_norad_ids));
    if (!v.inactive_unusable_prns.empty()) {
        parts.push_back("inactive_unusable_prns: " + debug_list(v.inactive_unusable_prns));
    }
    std::string message;
    // Only the kinds that have entries appear, separated by "; ".
    for (std::size_t i = 0; i < parts.size(); ++i) message += (i ? "; " : "") + parts[i];
    ConstellationError e;
    e.kind = ConstellationError::Kind::Sp3Validation;
    e.message = std::move(message);
    return std::unexpected(std::move(e));
}

// Keys found on one side only become whole added or removed records; keys on both sides are
// compared field by field. A satellite whose PRN changed thus shows as one removal and one
// addition.
Diff diff(std::span<const Record> previous, std::span<const Record> current) {
    Diff d;
    for (const auto& r : current) {
        if (!first_with_key(previous, key_of(r))) d.added.push_back(r);
    }
    sort_records(d.added);
    for (const auto& r : previous) {
        if (!first_with_key(current, key_of(r))) d.removed.push_back(r);
    }
    sort_records(d.removed);
    std::vector<SystemPrn> common;
    for (const auto& r : previous) {
        if (first_with_key(current, key_of(r))) common.push_back(key_of(r));
    }
    veldrian_core::algorithm::stable_sort(common.begin(), common.end(), key_less);
    std::vector<std::pair<const Record*, const Record*>> pairs;
    // Neither pointer can be null, because common holds only keys present in both sets.
    for (const auto& key : common) pairs.emplace_back(first_with_key(previous, key), first_with_key(current, key));
    d.norad_reassigned = changes<std::uint32_t>(pairs, [](const Record& r) { return r.norad_id; });
    d.sp3_id_changed = changes<std::string>(pairs, [](const Record& r) { return r.sp3_id; });
    d.svn_changed = changes<std::optional<std::uint16_t>>(pairs, [](const Record& r) { return r.svn; });
    d.fdma_channel_changed = changes<std::optional<std::int8_t>>(pairs, [](const Record& r) { return r.fdma_channel; });
    d.activity_changed = changes<bool>(pairs, [](const Record& r) { return r.active; });
    d.usability_changed = changes<bool>(pairs, [](const Record& r) { return r.usable; });
    return d;
}

std::string to_csv(std::span<const Record> records, bool title_booleans) {
    // Sorting pointers leaves the caller's records in place and avoids copying them.
    std::vector<const Record*> sorted;
    sorted.reserve(records.size());
    for (const auto& r : records) sorted.push_back(&r);
    veldrian_core::algorithm::stable_sort(sorted.begin(), sorted.end(),
                     [](const Record* a, const Record* b) { return key_less(key_of(*a), key_of(*b)); });
    std::string out = "prn,norad_cat_id,active,sp3_id\n";
    for (const Record* r : sorted) {
        // The active column combines both flags, so an active but unusable satellite is written as
        // false. title_booleans changes only the spelling, "True" for "true".
        const bool on = r->active && r->usable;
        const char* flag = title_booleans ? (on ? "True" : "False") : (on ? "true" : "false");
        out += std::to_string(r->prn) + "," + std::to_string(r->norad_id) + "," + flag + "," + r->sp3_id + "\n";
    }
    return out;
}

}  // namespace veldrian_core::constellation
