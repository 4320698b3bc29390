// How departures from CCSDS 503.0-B-2 are treated, axis by axis, and the
// warnings and errors that report them, each with its fixed message.
// A warning or error is one flat record: its kind says which fields carry
// a value, the rest keep their defaults.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veldrian_core::astro::tdm {

enum class TdmLeniency : std::uint8_t { Strict = 0, Forgive = 1 };

// The reader's eight axes, in their fixed order.
struct TdmPolicy {
    TdmLeniency non_printable = TdmLeniency::Strict;
    TdmLeniency missing_keywords = TdmLeniency::Strict;
    TdmLeniency long_lines = TdmLeniency::Strict;
    TdmLeniency empty_data_sections = TdmLeniency::Strict;
    TdmLeniency record_order = TdmLeniency::Strict;
    // Also governs a header or metadata line that repeats its keyword with
    // the same value, when reading.
    TdmLeniency duplicate_records = TdmLeniency::Strict;
    TdmLeniency keyword_order = TdmLeniency::Strict;
    TdmLeniency final_terminator = TdmLeniency::Strict;

    static TdmPolicy strict() { return {}; }
    static TdmPolicy lenient();
    friend bool operator==(const TdmPolicy&, const TdmPolicy&) = default;
};

// The writer's nine axes: the reader's eight, then repeated_keywords.
struct TdmWritePolicy : TdmPolicy {
    TdmLeniency repeated_keywords = TdmLeniency::Strict;

    static TdmWritePolicy strict() { return {}; }
    static TdmWritePolicy lenient() { return {TdmPolicy::lenient(), TdmLeniency::Forgive}; }
    // The first eight axes, as the shared checks take them.
    TdmPolicy as_read() const { return *this; }
    friend bool operator==(const TdmWritePolicy&, const TdmWritePolicy&) = default;
};

// The longest line the standard allows, in characters.
inline constexpr std::uint64_t kTdmLineLimit = 254;

enum class TdmInputErrorKind : std::uint8_t {
    Missing, FloatParse, NonFinite, NotPositive, OutOfRange, InvalidIndex, UnknownKeyword, UnexpectedUnit,
    NonInteger, Negative, NegativeZero, UnitMismatch, DecimalMismatch,
};
inline constexpr int kTdmInputErrorKindCount = 13;

// "missing", "invalid float", ...
std::string_view input_error_text(TdmInputErrorKind kind);
// "Missing", "FloatParse", ... (the debug name).
std::string_view input_error_name(TdmInputErrorKind kind);

enum class TdmWarningKind : std::uint8_t {
    NonPrintableCharacter, LineTooLong, RepeatedKeyword, MissingKeyword, EmptyDataSection, RecordsOutOfOrder,
    UnterminatedFinalLine, KeywordOutOfOrder, DuplicateRecord,
};

// "non_printable_character", ...
std::string_view warning_kind_name(TdmWarningKind kind);

struct TdmWarning {
    TdmWarningKind kind = TdmWarningKind::NonPrintableCharacter;
    std::uint64_t line = 0;
    std::uint64_t column = 0;
    char32_t character = 0;
    std::uint64_t length = 0;
    std::string keyword;
    std::string_view section;  // "header", "metadata" or "data" (static texts)
    std::optional<std::uint64_t> segment;
    std::string epoch;

    std::string display() const;
    friend bool operator==(const TdmWarning&, const TdmWarning&) = default;
};

enum class TdmErrorKind : std::uint8_t {
    NoSegments, Section, MalformedLine, NonPrintableCharacter, LineTooLong, MalformedEpoch, RecordsOutOfOrder,
    DuplicateRecord, UnterminatedFinalLine, Unwritable, KeywordOutOfOrder, UndefinedParticipant,
    ConflictingKeyword, RepeatedKeyword, UndefinedKeyword, MissingKeyword, EmptyDataSection, EmptyValue,
    InvalidVersion, KeywordNotAssignable, MalformedRecord, InvalidField,
};

// "no_segments", "section", ...
std::string_view error_kind_name(TdmErrorKind kind);

struct TdmError {
    TdmErrorKind kind = TdmErrorKind::NoSegments;
    // Filled by the reader; absent for checks of content to be written.
    std::optional<std::uint64_t> line;
    // The last line of the block a keyword is missing from, or of a text
    // that holds no segment: the lost line may have stood anywhere up to it.
    std::optional<std::uint64_t> end_line;
    std::string keyword;
    std::uint64_t column = 0;
    char32_t character = 0;
    std::uint64_t length = 0;
    // The trimmed line (MalformedLine) or the timetag (MalformedEpoch).
    std::string text;
    // The fixed reason of Section and Unwritable.
    std::string reason;
    std::string_view section;
    std::optional<std::uint64_t> segment;
    std::string epoch;
    std::uint8_t participant = 0;
    std::string first;
    std::string second;
    std::string version;
    TdmInputErrorKind input = TdmInputErrorKind::Missing;

    std::string display() const;
    friend bool operator==(const TdmError&, const TdmError&) = default;

    static TdmError invalid_field(std::string_view keyword, TdmInputErrorKind input);
    static TdmError section_error(std::uint64_t line, std::string_view reason);
    static TdmError unwritable(std::string_view keyword, std::string_view reason);
};

// The error of the same kind and fields as a warning (line included).
TdmError error_of(const TdmWarning& warning);

// `warning` appended under FORGIVE, its error returned under STRICT.
std::optional<TdmError> forgive_or_refuse(TdmLeniency leniency, TdmWarning warning,
                                          std::vector<TdmWarning>& warnings);

enum class TdmDepartureKind : std::uint8_t {
    NonPrintableCharacter, LineTooLong, MissingKeyword, EmptyDataSection, RecordsOutOfOrder, DuplicateRecord,
    RepeatedKeyword, KeywordOutOfOrder, UnterminatedFinalLine,
};

// "non_printable_character", ...
std::string_view departure_kind_name(TdmDepartureKind kind);

// A departure a FORGIVE write axis let through.
struct TdmDeparture {
    TdmDepartureKind kind = TdmDepartureKind::NonPrintableCharacter;
    char32_t character = 0;
    std::uint64_t length = 0;
    std::string keyword;
    std::optional<std::uint64_t> segment;
    std::string epoch;
    std::string_view section;

    std::string display() const;
    friend bool operator==(const TdmDeparture&, const TdmDeparture&) = default;
};

// The departure of the same kind and fields as a warning of a shared check
// (line and column dropped).
TdmDeparture departure_of(const TdmWarning& warning);
// The departure of the same kind and fields as an error of a write check.
TdmDeparture departure_of(const TdmError& error);

// Under `allowed` the departure joins the list and nothing is returned;
// otherwise the error is.
std::optional<TdmError> emit_or_refuse(bool allowed, TdmError error, std::vector<TdmDeparture>& departures);

// A character between single quotes with the escapes of the messages.
std::string quote_char(char32_t c);

}  // namespace veldrian_core::astro::tdm
