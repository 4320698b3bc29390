/*
 * Builds a byte sequence from typed records, then hashes it in one go; a separate function turns
 * variant names into snake case. The record methods are all composed of the primitive writers,
 * which append to one shared buffer. Order therefore matters: equal objects must be written with
 * the same calls in the same sequence.
 */
#include "hash/value_hash.hpp"

#include <bit>

#include "hash/siphash.hpp"

namespace veldrian_core::hash {
namespace {

// Plain range tests keep these helpers to ASCII and independent of the locale.
bool is_upper(char c) { return c >= 'A' && c <= 'Z'; }
bool is_lower(char c) { return c >= 'a' && c <= 'z'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
char to_lower(char c) { return is_upper(c) ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

void EqualityHasher::text(std::string_view t) {
    // Streams of whole messages run to kilobytes: start with room for a
    // typical one rather than growing from a few bytes.
    if (bytes_.capacity() == 0) bytes_.reserve(512);
    bytes_.insert(bytes_.end(), t.begin(), t.end());
    // 0xFF never occurs in valid UTF-8, so the end is unambiguous: "ab", "c" and "a", "bc" give
    // different bytes.
    bytes_.push_back(0xFF);
}

void EqualityHasher::u64(std::uint64_t v) {
    std::uint8_t le[8];
    // Shifting, rather than copying memory, gives the same bytes on any host byte order.
    for (int k = 0; k < 8; ++k) le[k] = static_cast<std::uint8_t>(v >> (8 * k));
    bytes_.insert(bytes_.end(), le, le + 8);
}

void EqualityHasher::u32(std::uint32_t v) {
    for (int k = 0; k < 4; ++k) bytes_.push_back(static_cast<std::uint8_t>(v >> (8 * k)));
}

void EqualityHasher::flag(bool v) { bytes_.push_back(v ? 1 : 0); }

void EqualityHasher::u8(std::uint8_t v) { bytes_.push_back(v); }

void EqualityHasher::canonical_f64(double v) {
    // -0.0 == 0.0, so both must hash alike.
    u64(std::bit_cast<std::uint64_t>(v == 0.0 ? 0.0 : v));
}

void EqualityHasher::object(std::string_view class_name) {
    text("struct");
    text(class_name);
}

void EqualityHasher::field(std::string_view name, std::span<const std::string> texts) {
    field_prefix(name);
    // The count comes before the texts, so the end of the list is marked even when it is empty.
    u64(texts.size());
    for (const auto& t : texts) text(t);
}

// Written like a list of zero or one text, so an absent value differs from an empty string, which
// gives a count of 1 and a lone terminator.
void EqualityHasher::field(std::string_view name, const std::optional<std::string>& value) {
    field_prefix(name);
    if (!value) {
        u64(0);
        return;
    }
    u64(1);
    text(*value);
}

void EqualityHasher::field(std::string_view name, std::optional<std::uint32_t> value) {
    field_prefix(name);
    if (!value) {
        u64(0);
        return;
    }
    u64(1);
    u32(*value);
}

void EqualityHasher::count_field(std::string_view name, std::uint64_t count) {
    field_prefix(name);
    u64(count);
}

void EqualityHasher::float_field(std::string_view name, double value) {
    field_prefix(name);
    text("f64");
    field_prefix("f64 bits");
    canonical_f64(value);
}

void EqualityHasher::optional_float_field(std::string_view name, std::optional<double> value) {
    field_prefix(name);
    text("Option<f64>");
    field_prefix("present");
    // The flag is written in both cases, which keeps an absent value distinct from a present 0.0.
    flag(value.has_value());
    if (value) {
        field_prefix("f64 bits");
        canonical_f64(*value);
    }
}

void EqualityHasher::float_array(std::string_view name, std::span<const double> values) {
    field_prefix(name);
    text("[f64]");
    count_field("array length", values.size());
    for (double v : values) {
        field_prefix("f64 bits");
        canonical_f64(v);
    }
}

// Leaves the buffer as it is, so more records can follow and a later digest covers them too.
std::uint64_t EqualityHasher::digest() const { return siphash13(bytes_, 0, 0); }

std::int64_t EqualityHasher::python_hash_from_digest(std::uint64_t digest) noexcept {
    const auto h = static_cast<std::int64_t>(digest);
    // CPython reserves -1 from hash functions for errors, so a digest of all one bits becomes -2.
    return h == -1 ? -2 : h;
}

std::string debug_variant_snake(std::string_view debug_form) {
    std::size_t n = 0;
    // Stops at the first other character, which drops any payload: "Foo(3)" yields "foo". A form
    // that starts with such a character yields an empty string.
    while (n < debug_form.size() &&
           (is_upper(debug_form[n]) || is_lower(debug_form[n]) || is_digit(debug_form[n]) || debug_form[n] == '_')) {
        ++n;
    }
    const std::string_view name = debug_form.substr(0, n);
    std::string out;
    out.reserve(name.size() + 4);
    if (name.empty()) return out;
    out.push_back(to_lower(name[0]));
    for (std::size_t k = 1; k < name.size(); ++k) {
        const char c = name[k];
        const char p = name[k - 1];
        if (is_upper(c)) {
            const bool next_lower = k + 1 < name.size() && is_lower(name[k + 1]);
            // In "GPSTime" the P and S follow capitals and precede none but capitals, so they stay
            // joined; T precedes a lower-case letter and gets the break, giving "gps_time". After
            // an existing underscore no second one is added.
            if (is_lower(p) || is_digit(p) || (is_upper(p) && next_lower)) out.push_back('_');
            out.push_back(to_lower(c));
        } else {
            out.push_back(c);
        }
    }
    return out;
}

}  // namespace veldrian_core::hash
