// Hashes that agree with field-by-field equality, for value classes whose
// equality compares doubles with `==`, and the snake-case kind strings of
// enumeration variants.
//
// The hash feeds a fixed, tagged byte sequence describing the object into
// SipHash-1-3 under the all-zero key, so it is the same in every process and
// run. Every field carries its name and every text a 0xFF terminator, so
// moving a value from one field to the next changes the hash.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace veldrian_core::hash {

class EqualityHasher {
public:
    // Object header: text "struct", then the class name. Nested objects
    // write their own header in place.
    void object(std::string_view class_name);

    // Field records: text "field", the name, then the value.
    void field(std::string_view name, std::span<const std::string> texts);
    void field(std::string_view name, const std::optional<std::string>& text);
    void field(std::string_view name, std::optional<std::uint32_t> value);
    // A count or other 64-bit value as a field record (for example the
    // element count of a nested list).
    void count_field(std::string_view name, std::uint64_t count);
    // "field", name, "f64", then ("f64 bits", canonical double).
    void float_field(std::string_view name, double value);
    // "field", name, "Option<f64>", ("present", flag), and when present
    // ("f64 bits", canonical double).
    void optional_float_field(std::string_view name, std::optional<double> value);
    // "field", name, "[f64]", ("array length", N), then each element as
    // ("f64 bits", canonical double).
    void float_array(std::string_view name, std::span<const double> values);

    // The prefix of a field whose value the caller writes itself (a list of
    // nested objects: prefix, a type text such as "Vec<OemComment>", a count
    // record, then each element).
    void field_prefix(std::string_view name) {
        text("field");
        text(name);
    }

    // Primitive items.
    void text(std::string_view t);  // UTF-8 bytes, then 0xFF
    void u64(std::uint64_t v);      // 8 bytes, least significant first
    void u32(std::uint32_t v);      // 4 bytes, least significant first
    void flag(bool v);              // one byte, 1 or 0
    void u8(std::uint8_t v);        // one byte
    // The bit pattern with negative zero replaced by positive zero; NaNs keep
    // their own patterns.
    void canonical_f64(double v);

    std::uint64_t digest() const;
    // The digest read as signed, with -1 (Python's error marker) mapped to -2.
    std::int64_t python_hash() const { return python_hash_from_digest(digest()); }
    static std::int64_t python_hash_from_digest(std::uint64_t digest) noexcept;

    const std::vector<std::uint8_t>& bytes() const noexcept { return bytes_; }

private:
    std::vector<std::uint8_t> bytes_;
};

// The snake-case kind of a variant from its debug form: the leading run of
// ASCII letters, digits and underscores, split before a capital that follows
// a lower-case letter or digit, or that ends a run of capitals and is
// followed by a lower-case letter: "NotYetValid" -> "not_yet_valid",
// "Ut1OutsideCoverage" -> "ut1_outside_coverage", "MsmCellMaskOver64 { .. }"
// -> "msm_cell_mask_over64".
std::string debug_variant_snake(std::string_view debug_form);

}  // namespace veldrian_core::hash
