// Representations in the form ClassName(field=value, ...).
//
// Plain placeholders (`plain`): integers in decimal, booleans as true/false,
// doubles as their shortest round-trip decimal written positionally (no
// exponent, an integral value without a point: "2451545", "0.5",
// "0.0000001"; "NaN", "inf", "-inf"), texts unchanged.
// Debug placeholders (`debug_*`): optionals as None or Some(value), texts in
// double quotes with backslash escapes, doubles in their debug form (an
// integral value keeps ".0"; exponent form outside 1e-4 <= |x| < 1e16).
//
//   return Repr("Ut1Coverage")
//       .field("entries", plain(n))
//       .field("source", debug_text(source))
//       .field("svn", debug_optional(svn, [](int v) { return plain(v); }))
//       .str();
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

namespace veldrian::bind {

std::string plain(double value);
std::string plain(bool value);
std::string plain(std::string_view text);
std::string plain(const char* text);  // not the bool overload
template <typename T>
    requires(std::is_integral_v<T> && !std::is_same_v<T, bool>)
std::string plain(T value) {
    return std::to_string(value);
}

// The shortest round-trip decimal of a double in positional form.
std::string shortest_decimal(double value);

std::string debug_float(double value);
std::string debug_text(std::string_view text);

template <typename T, typename Format>
std::string debug_optional(const std::optional<T>& value, Format&& format) {
    if (!value) {
        return "None";
    }
    return "Some(" + std::string(format(*value)) + ")";
}

// Builds "Name(a=1, b=2)" from already formatted values.
class Repr {
public:
    explicit Repr(std::string_view class_name);
    Repr& field(std::string_view name, std::string_view value);
    std::string str() const;

private:
    std::string text_;
    bool first_ = true;
};

}  // namespace veldrian::bind
