// Keyword-value fields of the CCSDS message readers, kept in the order the
// reader met them. Duplicate keys stay separate entries; the lookups below
// decide which one counts, and `first_conflict` finds a key given two
// different values.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace veldrian_core::format::kvn {

// Which keys take part in the conflict check.
using KeyFilter = bool (*)(std::string_view key);

// OMM and CDM readers: every key.
bool every_key(std::string_view key);
// OEM and OPM readers: every key but "COMMENT" (exact, case-sensitive),
// since comments legitimately repeat with different texts.
bool every_key_but_comment(std::string_view key);

// A key given two different values: the first value seen and the first one
// that differs from it.
struct KeyConflict {
    std::string key;
    std::string first_value;
    std::string conflicting_value;
    friend bool operator==(const KeyConflict&, const KeyConflict&) = default;
};

struct FieldMap {
    // (key, value) in input order; readers append directly.
    std::vector<std::pair<std::string, std::string>> entries;

    // The value of the first entry with `key`; none when there is no such
    // entry or its value is empty (later entries are not consulted).
    std::optional<std::string_view> get(std::string_view key) const;

    // The value of the last entry with `key`, an empty one included.
    std::optional<std::string_view> get_last(std::string_view key) const;

    // The first key, among those `filter` admits, whose value differs from
    // the first value recorded for it. One pass.
    std::optional<KeyConflict> first_conflict(KeyFilter filter) const;
};

}  // namespace veldrian_core::format::kvn
