// One GP JSON record as the streaming reader collects it: the catalogue
// members in document order, strings as texts, numbers as the values the
// JSON layer converted when it met them. The assembly step asks it for
// numbers and gets them without a second reading; a number is spelt as
// text only where a text is what the step needs (a number given for a name,
// or a keyword given twice), and then exactly as the value tree spells it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "astro/omm/keywords.hpp"
#include "astro/omm/omm.hpp"
#include "format/json_cursor.hpp"
#include "format/kvn.hpp"

namespace veldrian_core::astro::omm {

class JsonRecord {
public:
    // Forgets the last record, keeping the room it used.
    void clear();
    // A member whose value is text (a string, or null, a boolean or a
    // container as the value tree spells it), appended to `texts()` by the
    // caller from `offset` on.
    void add_text(std::size_t keyword, std::size_t offset) {
        note(keyword);
        entries_.emplace_back(static_cast<std::uint32_t>(keyword), false, static_cast<std::uint32_t>(offset),
                              static_cast<std::uint32_t>(texts_.size() - offset), format::json::NumberValue{});
    }
    void add_number(std::size_t keyword, const format::json::NumberValue& number) {
        note(keyword);
        entries_.emplace_back(static_cast<std::uint32_t>(keyword), true, std::uint32_t{0}, std::uint32_t{0}, number);
    }
    // Where texts are appended while the record is read.
    std::string& texts() { return texts_; }

    // The steps of `Omm::from_fields`: the same answers the text fields
    // would give.
    std::optional<format::kvn::KeyConflict> first_conflict() const;
    std::optional<std::string_view> get(OmmKey key) const;
    std::expected<std::optional<double>, OmmError> number(OmmKey key) const;
    template <class T>
    std::expected<std::optional<T>, OmmError> integer(OmmKey key) const;
    bool has_spacecraft_key() const;
    bool has_covariance_key() const;

private:
    struct Entry {
        std::uint32_t keyword = 0;
        bool is_number = false;
        std::uint32_t offset = 0;  // text: its bytes in `texts_`
        std::uint32_t size = 0;
        format::json::NumberValue number;
    };
    static constexpr std::int32_t kAbsent = -1;

    // Entries are built where they stay, field by field: copying a whole
    // entry assembled on the stack stalls on its freshly written bytes.
    void note(std::size_t keyword) {
        if (first_[keyword] == kAbsent) first_[keyword] = static_cast<std::int32_t>(entries_.size());
    }
    std::string_view text_of(const Entry& entry) const;
    bool same_value(const Entry& a, const Entry& b) const;
    const Entry* first(OmmKey key) const {
        const std::int32_t at = first_[key.index];
        return at == kAbsent ? nullptr : &entries_[static_cast<std::size_t>(at)];
    }

    std::vector<Entry> entries_;
    std::array<std::int32_t, kOmmKeywordCount> first_ = filled();
    std::string texts_;
    // Numbers spelt on demand; a deque keeps earlier spellings in place.
    mutable std::deque<std::string> spelt_;

    static constexpr std::array<std::int32_t, kOmmKeywordCount> filled() {
        std::array<std::int32_t, kOmmKeywordCount> a{};
        a.fill(kAbsent);
        return a;
    }
};

// The value tree's text of a number: integers in decimal, doubles by
// `double_text`.
std::string json_number_text(const format::json::NumberValue& number);

// `Omm::from_fields` over a streamed record, written into a fresh `omm`
// (partial after a refusal); `fields` holds what is not a catalogue value
// (comments, user-defined parameters).
std::expected<void, OmmError> omm_from_json_record(const JsonRecord& record, OmmFields& fields, Omm& omm);

}  // namespace veldrian_core::astro::omm
