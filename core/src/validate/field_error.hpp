// The typed refusal of one input field. Every reader and numeric entry point
// reports bad input through these values, so the kind numbers and every text
// below are shared vocabulary: the script-facing kind enumeration uses the
// numbers, error detail dictionaries use the kind texts, solvers use the
// reason phrases.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace veldrian_core::validate {

enum class FieldErrorKind : std::uint8_t {
    Missing = 0,
    NonFinite = 1,
    NotPositive = 2,
    Negative = 3,
    OutOfRange = 4,
    FloatParse = 5,
    IntParse = 6,
    InvalidCivilDate = 7,
    InvalidCivilTime = 8,
};

inline constexpr FieldErrorKind kAllFieldErrorKinds[] = {
    FieldErrorKind::Missing,     FieldErrorKind::NonFinite,  FieldErrorKind::NotPositive,
    FieldErrorKind::Negative,    FieldErrorKind::OutOfRange, FieldErrorKind::FloatParse,
    FieldErrorKind::IntParse,    FieldErrorKind::InvalidCivilDate,
    FieldErrorKind::InvalidCivilTime,
};

// Snake-case kind name: "missing", "non_finite", ..., "invalid_civil_time".
std::string_view field_error_kind_text(FieldErrorKind kind);
// Short phrase for (field, reason) pairs: "missing", "not finite", ...
std::string_view field_error_reason_phrase(FieldErrorKind kind);
// The kind with that integer value (0..=8), if any.
std::optional<FieldErrorKind> field_error_kind_from_int(std::int64_t value);

// A flat value: `field` and `kind` always matter; of the payload members only
// those belonging to `kind` are meaningful (the others stay zero / empty and
// take no part in equality). Build values through the named factories.
struct FieldError {
    const char* field = "";  // static text chosen by the caller, never owned
    FieldErrorKind kind = FieldErrorKind::Missing;

    // OutOfRange
    double min = 0.0;
    double max = 0.0;
    bool upper_inclusive = false;
    // FloatParse, IntParse: the offending text
    std::string value;
    // InvalidCivilDate
    std::int64_t year = 0;
    std::int64_t month = 0;
    std::int64_t day = 0;
    // InvalidCivilTime
    std::int64_t hour = 0;
    std::int64_t minute = 0;
    double second = 0.0;

    static FieldError missing(const char* field);
    static FieldError non_finite(const char* field);
    static FieldError not_positive(const char* field);
    static FieldError negative(const char* field);
    static FieldError out_of_range(const char* field, double min, double max, bool upper_inclusive);
    static FieldError float_parse(const char* field, std::string_view value);
    static FieldError int_parse(const char* field, std::string_view value);
    static FieldError invalid_civil_date(const char* field, std::int64_t year, std::int64_t month,
                                         std::int64_t day);
    static FieldError invalid_civil_time(const char* field, std::int64_t hour, std::int64_t minute,
                                         double second);

    std::string_view field_name() const { return field ? std::string_view(field) : std::string_view(); }
    std::string_view kind_text() const { return field_error_kind_text(kind); }
    std::string_view reason_phrase() const { return field_error_reason_phrase(kind); }
    // The Display text, e.g. "lat is not a valid float: \"1.2.3\"".
    std::string message() const;

    // Field name and text payloads by content; floating payloads numerically
    // (NaN never equal, 0.0 == -0.0).
    friend bool operator==(const FieldError& a, const FieldError& b);
};

// Integer arithmetic that would overflow (used by the Compact RINEX decoder).
struct ArithmeticError {
    const char* context = "";  // static text naming the computation
    // "{context} integer arithmetic overflow"
    std::string message() const;
    friend bool operator==(const ArithmeticError& a, const ArithmeticError& b);
};

// A text written as a double-quoted literal with backslash escapes (\" \\ \t
// \r \n, NUL as \x00 so that a digit after it cannot make it read as an
// octal escape, other non-printable code points as \u{hex}). Used by the parse
// kinds' messages and by debug representations.
std::string quoted_text(std::string_view text);

}  // namespace veldrian_core::validate
