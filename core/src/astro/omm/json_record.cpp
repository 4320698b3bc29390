/*
 * Answers questions about one collected record: whether a keyword was given twice with different
 * values, and what text, double or integer it holds. `first_` maps a keyword to its first entry,
 * so a lookup is one index and later duplicates matter only to `first_conflict`. Numbers are
 * answered from their converted values where possible and spelt as text otherwise. Returned views
 * point into `texts_` or `spelt_`, so `clear` ends them.
 */
#include "astro/omm/json_record.hpp"

#include <bit>
#include <limits>
#include <string>
#include <type_traits>

#include "format/json.hpp"
#include "validate/numbers.hpp"

namespace veldrian_core::astro::omm {

using format::json::NumberValue;

std::string json_number_text(const NumberValue& number) {
    switch (number.kind) {
        case NumberValue::Kind::Unsigned: return std::to_string(number.unsigned_value);
        case NumberValue::Kind::Negative: return std::to_string(number.negative_value);
        case NumberValue::Kind::Double: return format::json::double_text(number.double_value);
    }
    return {};
}

// Resets only the slots the last record used. The loop finds them through `entries_`, so emptying
// that first would leave `first_` naming entries that are gone.
void JsonRecord::clear() {
    for (const auto& e : entries_) first_[e.keyword] = kAbsent;
    entries_.clear();
    texts_.clear();
    spelt_.clear();
}

std::string_view JsonRecord::text_of(const Entry& entry) const {
    if (!entry.is_number) return std::string_view(texts_).substr(entry.offset, entry.size);
    // Each call adds a new spelling, even for the same entry; they pile up until `clear`.
    return spelt_.emplace_back(json_number_text(entry.number));
}

// Two numbers spell the same text exactly when they are of one class and
// one bit pattern (the shortest round-trip digits name one double, and an
// integer's text never has a point or an exponent); anything else is
// compared as text.
bool JsonRecord::same_value(const Entry& a, const Entry& b) const {
    if (a.is_number && b.is_number) {
        if (a.number.kind != b.number.kind) return false;
        switch (a.number.kind) {
            case NumberValue::Kind::Unsigned: return a.number.unsigned_value == b.number.unsigned_value;
            case NumberValue::Kind::Negative: return a.number.negative_value == b.number.negative_value;
            case NumberValue::Kind::Double:
                // Comparing bits keeps 0.0 and -0.0 apart, which == would call equal.
                return std::bit_cast<std::uint64_t>(a.number.double_value) ==
                       std::bit_cast<std::uint64_t>(b.number.double_value);
        }
    }
    // Reached when at least one side is text: the number 5 agrees with the string "5" but not with
    // "5.0".
    return text_of(a) == text_of(b);
}

// Each entry is held against the first one of its keyword, not against its neighbour. With MASS 1,
// DRAG_AREA 2, MASS 1, MASS 3 the third entry passes and the fourth is reported as 1 against 3.
std::optional<format::kvn::KeyConflict> JsonRecord::first_conflict() const {
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        const Entry& e = entries_[i];
        const auto at = static_cast<std::size_t>(first_[e.keyword]);
        if (at == i || same_value(entries_[at], e)) continue;
        return format::kvn::KeyConflict{std::string(kOmmKeywords[e.keyword].name), std::string(text_of(entries_[at])),
                                        std::string(text_of(e))};
    }
    return std::nullopt;
}

std::optional<std::string_view> JsonRecord::get(OmmKey key) const {
    const Entry* e = first(key);
    // An empty string counts as absent, as it does in `number` and `integer`. Numbers also carry
    // size 0, so the kind has to be tested first.
    if (e == nullptr || (!e->is_number && e->size == 0)) return std::nullopt;
    return text_of(*e);
}

// A double's shortest digits read back as that double, and an integer
// literal reads as its nearest double: the value needs no text.
std::expected<std::optional<double>, OmmError> JsonRecord::number(OmmKey key) const {
    const Entry* e = first(key);
    if (e == nullptr) return std::optional<double>();
    if (!e->is_number) return opt_num(e->size == 0 ? std::nullopt : std::optional(text_of(*e)), key.name.data());
    switch (e->number.kind) {
        case NumberValue::Kind::Unsigned: return std::optional(static_cast<double>(e->number.unsigned_value));
        case NumberValue::Kind::Negative: return std::optional(static_cast<double>(e->number.negative_value));
        case NumberValue::Kind::Double: return std::optional(e->number.double_value);
    }
    return std::optional<double>();
}

template <class T>
std::expected<std::optional<T>, OmmError> JsonRecord::integer(OmmKey key) const {
    const Entry* e = first(key);
    if (e == nullptr) return std::optional<T>();
    if (e->is_number) {
        // An integer in range is its value; every other number is refused
        // by the text route exactly as its spelling would be.
        const auto& n = e->number;
        // For int32, 2147483647 returns here while 2147483648 goes on to `strict_int` as text. A
        // double such as 5.0 takes that route too.
        if (n.kind == NumberValue::Kind::Unsigned && n.unsigned_value <= std::uint64_t{std::numeric_limits<T>::max()}) {
            return std::optional(static_cast<T>(n.unsigned_value));
        }
        if constexpr (std::is_signed_v<T>) {
            if (n.kind == NumberValue::Kind::Negative && n.negative_value >= std::int64_t{std::numeric_limits<T>::min()}) {
                return std::optional(static_cast<T>(n.negative_value));
            }
        }
    } else if (e->size == 0) {
        return std::optional<T>();
    }
    auto read = validate::strict_int<T>(text_of(*e), key.name.data());
    if (!read) return std::unexpected(map_omm_field_error(read.error()));
    return std::optional<T>(*read);
}

// The template body is in this source file, so other sources can link only against the types
// instantiated here.
template std::expected<std::optional<std::int32_t>, OmmError> JsonRecord::integer<std::int32_t>(OmmKey) const;
template std::expected<std::optional<std::uint32_t>, OmmError> JsonRecord::integer<std::uint32_t>(OmmKey) const;
template std::expected<std::optional<std::int64_t>, OmmError> JsonRecord::integer<std::int64_t>(OmmKey) const;

// Presence alone counts: a member with an empty text still gives true.
bool JsonRecord::has_spacecraft_key() const {
    for (const OmmKey key : {omm_key("MASS"), omm_key("SOLAR_RAD_AREA"), omm_key("SOLAR_RAD_COEFF"),
                             omm_key("DRAG_AREA"), omm_key("DRAG_COEFF")}) {
        if (first_[key.index] != kAbsent) return true;
    }
    return false;
}

bool JsonRecord::has_covariance_key() const {
    // Relies on the catalogue order: every keyword from COV_REF_FRAME to the end counts as
    // covariance, including one appended later.
    for (std::size_t i = omm_key("COV_REF_FRAME").index; i < kOmmKeywordCount; ++i) {
        if (first_[i] != kAbsent) return true;
    }
    return false;
}

}  // namespace veldrian_core::astro::omm
