// Whether an SP3 product fetched for a catalogue entry is exactly the
// product that was asked for. A request names the product by date, issue,
// span and sample tokens (and optionally the agency and format version the
// file must declare); validation checks the file's structure, header,
// start metadata, epoch grid, span and version against it and refuses with
// the first failure. Nothing is repaired or tolerated.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "data/catalog.hpp"
#include "error/error.hpp"
#include "sp3/sp3.hpp"

namespace veldrian_core::sp3::exact {

// Every refusal of an exact request or of a product checked against one.
// Variants in declaration order; `message()` gives the fixed texts.
class ExactSp3ValidationError {
public:
    struct Parse {
        error::Error error;
        friend bool operator==(const Parse&, const Parse&) = default;
    };
    struct Catalog {
        data::DataCatalogError error;
        friend bool operator==(const Catalog&, const Catalog&) = default;
    };
    struct WrongProductFamily {
        data::ProductType actual;
        friend bool operator==(const WrongProductFamily&, const WrongProductFamily&) = default;
    };
    struct InvalidIssue {
        std::string issue;
        friend bool operator==(const InvalidIssue&, const InvalidIssue&) = default;
    };
    struct UnsupportedSpanToken {
        std::string token;
        friend bool operator==(const UnsupportedSpanToken&, const UnsupportedSpanToken&) = default;
    };
    struct UnsupportedSampleToken {
        std::string token;
        friend bool operator==(const UnsupportedSampleToken&, const UnsupportedSampleToken&) = default;
    };
    struct NonCanonicalSpanToken {
        std::string token;
        std::string canonical;
        friend bool operator==(const NonCanonicalSpanToken&, const NonCanonicalSpanToken&) = default;
    };
    struct NonCanonicalSampleToken {
        std::string token;
        std::string canonical;
        friend bool operator==(const NonCanonicalSampleToken&, const NonCanonicalSampleToken&) = default;
    };
    struct InvalidExpectedAgency {
        std::string agency;
        friend bool operator==(const InvalidExpectedAgency&, const InvalidExpectedAgency&) = default;
    };
    struct AgencyMismatch {
        std::string expected;
        std::string actual;
        friend bool operator==(const AgencyMismatch&, const AgencyMismatch&) = default;
    };
    struct MissingEof {
        friend bool operator==(const MissingEof&, const MissingEof&) = default;
    };
    struct MalformedEofRecord {
        std::size_t line_number;
        std::size_t record_length;
        friend bool operator==(const MalformedEofRecord&, const MalformedEofRecord&) = default;
    };
    struct TrailingContentAfterEof {
        friend bool operator==(const TrailingContentAfterEof&, const TrailingContentAfterEof&) = default;
    };
    struct MandatoryHeaderRecordCount {
        const char* record;  // "+", "++", "%c", "%f", "%i" or "/*"
        std::size_t expected;
        std::size_t actual;
        friend bool operator==(const MandatoryHeaderRecordCount& a, const MandatoryHeaderRecordCount& b) {
            return std::string_view(a.record) == b.record && a.expected == b.expected && a.actual == b.actual;
        }
    };
    struct MissingDeclaredSatelliteCount {
        friend bool operator==(const MissingDeclaredSatelliteCount&, const MissingDeclaredSatelliteCount&) = default;
    };
    struct DeclaredSatelliteCountMismatch {
        std::size_t declared;
        std::size_t tokens;
        friend bool operator==(const DeclaredSatelliteCountMismatch&, const DeclaredSatelliteCountMismatch&) = default;
    };
    struct DuplicateDeclaredSatellite {
        std::string token;
        std::size_t first_index;
        std::size_t duplicate_index;
        friend bool operator==(const DuplicateDeclaredSatellite&, const DuplicateDeclaredSatellite&) = default;
    };
    struct NoDeclaredSatellites {
        friend bool operator==(const NoDeclaredSatellites&, const NoDeclaredSatellites&) = default;
    };
    struct SatelliteRecordSequenceMismatch {
        const char* record;  // "P" or "V"
        std::size_t epoch_index;
        std::vector<std::string> expected;
        std::vector<std::string> actual;
        friend bool operator==(const SatelliteRecordSequenceMismatch& a, const SatelliteRecordSequenceMismatch& b) {
            return std::string_view(a.record) == b.record && a.epoch_index == b.epoch_index &&
                   a.expected == b.expected && a.actual == b.actual;
        }
    };
    struct BodyRecordInterleavingMismatch {
        std::size_t epoch_index;
        std::vector<std::string> expected;
        std::vector<std::string> actual;
        friend bool operator==(const BodyRecordInterleavingMismatch&, const BodyRecordInterleavingMismatch&) = default;
    };
    struct NonFiniteHeaderCadence {
        friend bool operator==(const NonFiniteHeaderCadence&, const NonFiniteHeaderCadence&) = default;
    };
    struct NonPositiveHeaderCadence {
        double actual_s;
        friend bool operator==(const NonPositiveHeaderCadence&, const NonPositiveHeaderCadence&) = default;
    };
    struct UnsupportedHeaderCadence {
        double actual_s;
        friend bool operator==(const UnsupportedHeaderCadence&, const UnsupportedHeaderCadence&) = default;
    };
    struct CadenceMismatch {
        double requested_s;
        double header_s;
        friend bool operator==(const CadenceMismatch&, const CadenceMismatch&) = default;
    };
    struct DeclaredEpochCountMismatch {
        std::uint64_t declared;
        std::size_t parsed;
        friend bool operator==(const DeclaredEpochCountMismatch&, const DeclaredEpochCountMismatch&) = default;
    };
    struct MissingDeclaredStart {
        friend bool operator==(const MissingDeclaredStart&, const MissingDeclaredStart&) = default;
    };
    struct DeclaredStartMismatch {
        double requested_j2000_s;
        double declared_j2000_s;
        __int128 requested_tick;
        std::optional<__int128> declared_tick;
        friend bool operator==(const DeclaredStartMismatch&, const DeclaredStartMismatch&) = default;
    };
    struct RequestBeforeGpsEpoch {
        friend bool operator==(const RequestBeforeGpsEpoch&, const RequestBeforeGpsEpoch&) = default;
    };
    struct NonFiniteHeaderStartMetadata {
        const char* field;  // "seconds_of_week" or "mjd_fraction"
        friend bool operator==(const NonFiniteHeaderStartMetadata& a, const NonFiniteHeaderStartMetadata& b) {
            return std::string_view(a.field) == b.field;
        }
    };
    struct InvalidHeaderStartMetadata {
        const char* field;
        double actual;
        friend bool operator==(const InvalidHeaderStartMetadata& a, const InvalidHeaderStartMetadata& b) {
            return std::string_view(a.field) == b.field && a.actual == b.actual;
        }
    };
    struct HeaderStartMetadataMismatch {
        const char* field;  // "gps_week", "seconds_of_week" or "mjd"
        double requested;
        double actual;
        friend bool operator==(const HeaderStartMetadataMismatch& a, const HeaderStartMetadataMismatch& b) {
            return std::string_view(a.field) == b.field && a.requested == b.requested && a.actual == b.actual;
        }
    };
    struct EmptyEpochGrid {
        friend bool operator==(const EmptyEpochGrid&, const EmptyEpochGrid&) = default;
    };
    struct FirstEpochMismatch {
        double requested_j2000_s;
        double actual_j2000_s;
        friend bool operator==(const FirstEpochMismatch&, const FirstEpochMismatch&) = default;
    };
    struct IrregularEpochGrid {
        std::size_t epoch_index;
        double requested_s;
        double actual_s;
        friend bool operator==(const IrregularEpochGrid&, const IrregularEpochGrid&) = default;
    };
    struct SpanNotMultipleOfCadence {
        std::uint64_t span_s;
        std::uint64_t cadence_s;
        friend bool operator==(const SpanNotMultipleOfCadence&, const SpanNotMultipleOfCadence&) = default;
    };
    struct SpanMismatch {
        std::size_t parsed;
        std::size_t half_open;
        std::size_t inclusive;
        friend bool operator==(const SpanMismatch&, const SpanMismatch&) = default;
    };
    struct FormatVersionMismatch {
        std::string requested;
        std::string actual;
        friend bool operator==(const FormatVersionMismatch&, const FormatVersionMismatch&) = default;
    };

    using Variant =
        std::variant<Parse, Catalog, WrongProductFamily, InvalidIssue, UnsupportedSpanToken, UnsupportedSampleToken,
                     NonCanonicalSpanToken, NonCanonicalSampleToken, InvalidExpectedAgency, AgencyMismatch,
                     MissingEof, MalformedEofRecord, TrailingContentAfterEof, MandatoryHeaderRecordCount,
                     MissingDeclaredSatelliteCount, DeclaredSatelliteCountMismatch, DuplicateDeclaredSatellite,
                     NoDeclaredSatellites, SatelliteRecordSequenceMismatch, BodyRecordInterleavingMismatch,
                     NonFiniteHeaderCadence, NonPositiveHeaderCadence, UnsupportedHeaderCadence, CadenceMismatch,
                     DeclaredEpochCountMismatch, MissingDeclaredStart, DeclaredStartMismatch, RequestBeforeGpsEpoch,
                     NonFiniteHeaderStartMetadata, InvalidHeaderStartMetadata, HeaderStartMetadataMismatch,
                     EmptyEpochGrid, FirstEpochMismatch, IrregularEpochGrid, SpanNotMultipleOfCadence, SpanMismatch,
                     FormatVersionMismatch>;

    template <class Case>
        requires std::is_constructible_v<Variant, Case&&> &&
                 (!std::is_same_v<std::decay_t<Case>, ExactSp3ValidationError>)
    ExactSp3ValidationError(Case&& value) : value_(std::forward<Case>(value)) {}

    const Variant& value() const { return value_; }
    template <class Case>
    const Case* get_if() const {
        return std::get_if<Case>(&value_);
    }

    // The fixed message of the variant with its fields filled in.
    std::string message() const;
    // The variant name with its fields in declaration order, texts quoted.
    std::string debug() const;
    // The variant's kind in lower case with underscores ("span_mismatch").
    std::string_view kind() const;

    friend bool operator==(const ExactSp3ValidationError&, const ExactSp3ValidationError&) = default;

private:
    Variant value_;
};

template <class T>
using ExactResult = std::expected<T, ExactSp3ValidationError>;

// A request for one exact SP3 product. Exists only with a valid date, a
// valid issue (when present), canonical span and sample tokens and a sample
// shorter than 100000 s.
struct ExactSp3Request {
    std::string span;    // e.g. "01D"
    std::string sample;  // e.g. "05M"
    std::optional<std::string> issue;                    // "HHMM"; absent means 00:00
    std::optional<std::string> expected_format_version;  // set only from an identity
    std::optional<std::string> expected_agency;
    data::ProductDate date;
    std::int64_t start_offset_s = 0;  // 0, or -86400 for content that starts a day early

    static ExactResult<ExactSp3Request> make(std::int32_t year, std::uint8_t month, std::uint8_t day,
                                             std::optional<std::string_view> issue, std::string_view span,
                                             std::string_view sample);
    // The request of a catalogue identity, with its format version, agency
    // and content-start offset.
    static ExactResult<ExactSp3Request> from_identity(const data::ProductIdentity& identity);
    // The request expecting `agency` (1 to 4 of A-Z and 0-9) on header line 1,
    // replacing any earlier expectation.
    ExactResult<ExactSp3Request> with_expected_agency(std::string_view agency) &&;

    friend bool operator==(const ExactSp3Request&, const ExactSp3Request&) = default;
};

struct IssueTime {
    std::uint8_t hour = 0;
    std::uint8_t minute = 0;
    friend bool operator==(const IssueTime&, const IssueTime&) = default;
};

// "HHMM" with HH <= 23 and MM <= 59; absent is 00:00.
ExactResult<IssueTime> parse_issue(std::optional<std::string_view> issue);

// A span (sample = false) or sample token in whole seconds.
ExactResult<std::uint64_t> parse_duration_token(std::string_view token, bool sample);

// The nominal start on the product's own time axis, plus the start offset.
double requested_start_j2000_s(const ExactSp3Request& request);

// Header line 2 (GPS week, seconds of week, MJD and fraction of day) must
// state exactly the requested start.
ExactResult<void> validate_line2_start_metadata(const Sp3& product, double requested_start_j2000_s);

// The value in units of 1e-13 when its 13-decimal text reads back exactly.
std::optional<__int128> decimal_field_units(double value);

// false: half-open (span / sample epochs); true: inclusive (one more).
ExactResult<bool> validate_exact_sp3(const Sp3& product, const ExactSp3Request& request);

struct ParsedExactSp3 {
    Sp3 product;
    bool inclusive = false;
};

// Reads the bytes and validates the product; the product is returned only
// when it passes.
ExactResult<ParsedExactSp3> parse_exact_sp3(std::span<const std::uint8_t> bytes, const ExactSp3Request& request);

}  // namespace veldrian_core::sp3::exact
