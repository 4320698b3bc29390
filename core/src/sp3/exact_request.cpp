/*
 * Checks that an SP3 product is the one a request names, down to its start, cadence, span and
 * record layout. A request is built either from loose tokens or from a catalog identity, and it
 * keeps the tokens as text that is parsed again during validation. Parsed bytes then pass through
 * a fixed sequence of checks, and the first failed check is returned as one typed error. Epoch
 * times are compared as integer ticks rather than as floating-point seconds. On success the result
 * also says whether the epoch grid includes the end point of the span.
 */
#include "sp3/exact_request.hpp"

#include <cmath>
#include <limits>

#include "astro/time/civil.hpp"
#include "error/text_forms.hpp"
#include "sp3/epoch_grid.hpp"
#include "sp3/fields.hpp"
#include "sp3/text.hpp"

namespace veldrian_core::sp3::exact {

namespace {

using E = ExactSp3ValidationError;
using grid::Tick;

// Exclusive upper bound in seconds for both a requested sample and a header cadence. A sample of
// 27H (97200 s) passes, while 28H (100800 s) and 02D (172800 s) are refused.
constexpr std::uint64_t kSampleLimitS = 100000;
// Julian day number whose noon is J2000. Seconds derived from it count from midnight, so the 12
// hours up to noon are subtracted separately.
constexpr std::int64_t kJ2000DayNumber = 2451545;    // 2000-01-01
// 7300 days plus 12 hours: 7300 * 86400 + 43200 = 630763200. Adding it to J2000 seconds gives
// seconds since the GPS week epoch.
constexpr std::int64_t kGpsEpochOffsetS = 630763200;  // J2000 - 1980-01-06 00:00
// 51544.5 days * 86400 = 4453444800. The half day is there because MJD days start at midnight and
// J2000 is at noon.
constexpr std::int64_t kMjdOffsetS = 4453444800;      // J2000 - MJD 0
constexpr std::int64_t kSecondsPerWeek = 604800;
constexpr std::int64_t kSecondsPerDay = 86400;

// Takes the error by value and moves it on. A caller can pass one alternative, such as
// E::MissingEof{}, because it converts to the error type at the call, and the returned
// std::unexpected converts to whichever ExactResult the caller returns.
std::unexpected<E> refuse(E error) { return std::unexpected(std::move(error)); }

// Renders a list as bracketed, comma-separated items escaped by debug_str. An empty list gives
// "[]", which is how a missing record sequence shows up in a mismatch text.
std::string quoted_list(const std::vector<std::string>& items) {
    std::string out = "[";
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) out += ", ";
        out += error::debug_str(items[i]);
    }
    return out + "]";
}

// The 128-bit value goes through i128_text because std::to_string has no overload for __int128.
std::string optional_tick(const std::optional<__int128>& tick) {
    return tick ? "Some(" + error::i128_text(*tick) + ")" : "None";
}

std::string size_text(std::size_t v) { return std::to_string(v); }

// std::round sends ties away from zero whatever the current rounding mode is: 2.5 becomes 3 and
// -2.5 becomes -3.
double round_half_away(double v) { return std::round(v); }

// The switch has no default, so a compiler that warns about unhandled enumerators points here when
// a version is added. The labels are five characters long, a length the format-version check in
// validate_exact_sp3 relies on.
const char* format_label(Sp3Version version) {
    switch (version) {
        case Sp3Version::A: return "SP3-a";
        case Sp3Version::B: return "SP3-b";
        case Sp3Version::C: return "SP3-c";
        case Sp3Version::D: return "SP3-d";
    }
    // Reached for an enum value outside the listed enumerators. The empty label cannot match a
    // requested version, since the comparison demands five characters.
    return "";
}

// Maps a catalog centre to the agency text expected in the SP3 header, which often differs from
// the centre's own name: the Cod entries expect "AIUB" and WumNrt expects "WHU". The views point
// at string literals, so they stay valid for the life of the program.
std::string_view agency_of(data::AnalysisCenter center) {
    using data::AnalysisCenter;
    switch (center) {
        case AnalysisCenter::Igs:
        case AnalysisCenter::IgsUlt: return "IGS";
        case AnalysisCenter::CodRap:
        case AnalysisCenter::CodPrd1:
        case AnalysisCenter::CodPrd2:
        case AnalysisCenter::Cod:
        case AnalysisCenter::CodUlt: return "AIUB";
        case AnalysisCenter::Esa:
        case AnalysisCenter::EsaUlt: return "ESOC";
        case AnalysisCenter::Gfz:
        case AnalysisCenter::GfzUlt: return "GFZ";
        case AnalysisCenter::WumNrt: return "WHU";
    }
    return "";
}

// Folds A to Z by hand instead of using the C library, so the result does not depend on the
// locale. Bytes outside that range must match exactly.
bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// Copies the tokens into strings so that they can be compared directly with the header token list
// and moved into an error if they differ.
std::vector<std::string> token_texts(const std::vector<Sp3Token>& tokens) {
    std::vector<std::string> out;
    out.reserve(tokens.size());
    for (const auto& t : tokens) out.push_back(t.str());
    return out;
}

}  // namespace

// ---------------------------------------------------------------------------
// Error texts

std::string ExactSp3ValidationError::message() const {
    // One overload for each error alternative. std::visit needs a match for every alternative of
    // the variant, so adding an error without a text here does not compile.
    struct Visitor {
        std::string operator()(const Parse& e) const { return "exact SP3 parse failed: " + e.error.display(); }
        std::string operator()(const Catalog& e) const { return "invalid exact SP3 identity: " + e.error.display(); }
        std::string operator()(const WrongProductFamily& e) const {
            return "exact SP3 validation cannot validate " + std::string(data::product_type_code(e.actual));
        }
        std::string operator()(const InvalidIssue& e) const {
            return "invalid exact SP3 issue time " + error::debug_str(e.issue) + "; expected HHMM";
        }
        std::string operator()(const UnsupportedSpanToken& e) const {
            return "unsupported exact SP3 span token " + error::debug_str(e.token);
        }
        std::string operator()(const UnsupportedSampleToken& e) const {
            return "unsupported exact SP3 sample token " + error::debug_str(e.token);
        }
        std::string operator()(const NonCanonicalSpanToken& e) const {
            return "noncanonical exact SP3 span token " + error::debug_str(e.token) + "; use " +
                   error::debug_str(e.canonical);
        }
        std::string operator()(const NonCanonicalSampleToken& e) const {
            return "noncanonical exact SP3 sample token " + error::debug_str(e.token) + "; use " +
                   error::debug_str(e.canonical);
        }
        std::string operator()(const InvalidExpectedAgency& e) const {
            return "invalid exact SP3 expected agency " + error::debug_str(e.agency);
        }
        std::string operator()(const AgencyMismatch& e) const {
            return "SP3 agency mismatch: requested " + error::debug_str(e.expected) + ", header declares " +
                   error::debug_str(e.actual);
        }
        std::string operator()(const MissingEof&) const { return "SP3 product is missing its EOF record"; }
        std::string operator()(const MalformedEofRecord& e) const {
            return "SP3 product contains a malformed EOF record at line " + size_text(e.line_number) + " (" +
                   size_text(e.record_length) + " bytes)";
        }
        std::string operator()(const TrailingContentAfterEof&) const {
            return "SP3 product contains nonblank records after EOF";
        }
        std::string operator()(const MandatoryHeaderRecordCount& e) const {
            return "SP3 header record " + std::string(e.record) + " count is " + size_text(e.actual) +
                   ", expected " + size_text(e.expected);
        }
        std::string operator()(const MissingDeclaredSatelliteCount&) const {
            return "SP3 line 3 has no valid declared satellite count";
        }
        std::string operator()(const DeclaredSatelliteCountMismatch& e) const {
            return "SP3 declared satellite-count mismatch: line 3 declares " + size_text(e.declared) +
                   ", header contains " + size_text(e.tokens) + " tokens";
        }
        std::string operator()(const DuplicateDeclaredSatellite& e) const {
            return "SP3 header satellite " + error::debug_str(e.token) + " is duplicated at indices " +
                   size_text(e.first_index) + " and " + size_text(e.duplicate_index);
        }
        std::string operator()(const NoDeclaredSatellites&) const { return "SP3 product declares no satellites"; }
        std::string operator()(const SatelliteRecordSequenceMismatch& e) const {
            return "SP3 epoch " + size_text(e.epoch_index) + " " + std::string(e.record) +
                   "-record sequence mismatch: expected " + quoted_list(e.expected) + ", got " +
                   quoted_list(e.actual);
        }
        std::string operator()(const BodyRecordInterleavingMismatch& e) const {
            return "SP3 epoch " + size_text(e.epoch_index) + " body record ordering mismatch: expected " +
                   quoted_list(e.expected) + ", got " + quoted_list(e.actual);
        }
        std::string operator()(const NonFiniteHeaderCadence&) const { return "SP3 header cadence is not finite"; }
        std::string operator()(const NonPositiveHeaderCadence& e) const {
            return "SP3 header cadence must be positive, got " + error::display_f64(e.actual_s);
        }
        std::string operator()(const UnsupportedHeaderCadence& e) const {
            return "SP3 header cadence " + error::display_f64(e.actual_s) + " s is outside the supported format range";
        }
        std::string operator()(const CadenceMismatch& e) const {
            return "SP3 cadence mismatch: requested " + error::display_f64(e.requested_s) + " s, header declares " +
                   error::display_f64(e.header_s) + " s";
        }
        std::string operator()(const DeclaredEpochCountMismatch& e) const {
            return "SP3 epoch-count mismatch: header declares " + std::to_string(e.declared) + ", parsed " +
                   size_text(e.parsed);
        }
        std::string operator()(const MissingDeclaredStart&) const {
            return "SP3 header line 1 has no valid declared start epoch";
        }
        std::string operator()(const DeclaredStartMismatch& e) const {
            return "SP3 declared start mismatch: requested " + error::display_f64(e.requested_j2000_s) +
                   " J2000 s (" + error::i128_text(e.requested_tick) + " ticks), header declares " +
                   error::display_f64(e.declared_j2000_s) + " J2000 s (" + optional_tick(e.declared_tick) +
                   " ticks)";
        }
        std::string operator()(const RequestBeforeGpsEpoch&) const {
            return "exact SP3 request starts before the GPS week epoch";
        }
        std::string operator()(const NonFiniteHeaderStartMetadata& e) const {
            return "SP3 header start field " + std::string(e.field) + " is not finite";
        }
        std::string operator()(const InvalidHeaderStartMetadata& e) const {
            return "SP3 header start field " + std::string(e.field) + " is out of range: " +
                   error::display_f64(e.actual);
        }
        std::string operator()(const HeaderStartMetadataMismatch& e) const {
            return "SP3 header start mismatch in " + std::string(e.field) + ": requested " +
                   error::display_f64(e.requested) + ", header has " + error::display_f64(e.actual);
        }
        std::string operator()(const EmptyEpochGrid&) const { return "SP3 product has no epoch records"; }
        std::string operator()(const FirstEpochMismatch& e) const {
            return "SP3 first epoch mismatch: requested " + error::display_f64(e.requested_j2000_s) +
                   " J2000 s, parsed " + error::display_f64(e.actual_j2000_s) + " J2000 s";
        }
        std::string operator()(const IrregularEpochGrid& e) const {
            return "SP3 epoch grid is irregular at index " + size_text(e.epoch_index) + ": requested step " +
                   error::display_f64(e.requested_s) + " s, got " + error::display_f64(e.actual_s) + " s";
        }
        std::string operator()(const SpanNotMultipleOfCadence& e) const {
            return "exact SP3 span " + std::to_string(e.span_s) + " s is not a multiple of cadence " +
                   std::to_string(e.cadence_s) + " s";
        }
        std::string operator()(const SpanMismatch& e) const {
            return "SP3 span mismatch: parsed " + size_text(e.parsed) + " epochs, expected " + size_text(e.half_open) +
                   " half-open or " + size_text(e.inclusive) + " inclusive";
        }
        std::string operator()(const FormatVersionMismatch& e) const {
            return "SP3 format-version mismatch: requested " + error::debug_str(e.requested) + ", parsed " +
                   error::debug_str(e.actual);
        }
    };
    return std::visit(Visitor{}, value_);
}

namespace {

// Builds "Name { a: 1, b: \"x\" }", or the bare name without fields.
class DebugRecord {
public:
    // Starts with the name alone. The text gains its braces from the first call to field, so a
    // record finished without fields stays a bare name.
    explicit DebugRecord(std::string_view name) : text_(name) {}
    // Expects the value already rendered, quotes included, and appends it unchanged. Returning a
    // reference lets calls chain on a temporary, which works because finish copies the text out
    // before the full expression ends.
    DebugRecord& field(std::string_view name, const std::string& rendered) {
        text_ += first_ ? " { " : ", ";
        first_ = false;
        text_ += name;
        text_ += ": ";
        text_ += rendered;
        return *this;
    }
    std::string finish() const { return first_ ? text_ : text_ + " }"; }

private:
    std::string text_;
    // True until a field is added. It picks the opening brace over a comma and tells finish
    // whether a closing brace is due.
    bool first_ = true;
};

std::string debug_list(const std::vector<std::string>& items) { return quoted_list(items); }

}  // namespace

// Structured counterpart of message: names and fields are written out instead of a sentence, and
// floating-point values go through debug_f64 rather than display_f64. Alternatives without data
// render as their bare name.
std::string ExactSp3ValidationError::debug() const {
    using error::debug_f64;
    using error::debug_str;
    struct Visitor {
        std::string operator()(const Parse& e) const { return "Parse(" + e.error.debug() + ")"; }
        std::string operator()(const Catalog& e) const { return "Catalog(" + e.error.debug() + ")"; }
        std::string operator()(const WrongProductFamily& e) const {
            return DebugRecord("WrongProductFamily")
                .field("actual", std::string(data::product_type_debug_name(e.actual)))
                .finish();
        }
        std::string operator()(const InvalidIssue& e) const {
            return DebugRecord("InvalidIssue").field("issue", debug_str(e.issue)).finish();
        }
        std::string operator()(const UnsupportedSpanToken& e) const {
            return DebugRecord("UnsupportedSpanToken").field("token", debug_str(e.token)).finish();
        }
        std::string operator()(const UnsupportedSampleToken& e) const {
            return DebugRecord("UnsupportedSampleToken").field("token", debug_str(e.token)).finish();
        }
        std::string operator()(const NonCanonicalSpanToken& e) const {
            return DebugRecord("NonCanonicalSpanToken")
                .field("token", debug_str(e.token))
                .field("canonical", debug_str(e.canonical))
                .finish();
        }
        std::string operator()(const NonCanonicalSampleToken& e) const {
            return DebugRecord("NonCanonicalSampleToken")
                .field("token", debug_str(e.token))
                .field("canonical", debug_str(e.canonical))
                .finish();
        }
        std::string operator()(const InvalidExpectedAgency& e) const {
            return DebugRecord("InvalidExpectedAgency").field("agency", debug_str(e.agency)).finish();
        }
        std::string operator()(const AgencyMismatch& e) const {
            return DebugRecord("AgencyMismatch")
                .field("expected", debug_str(e.expected))
                .field("actual", debug_str(e.actual))
                .finish();
        }
        std::string operator()(const MissingEof&) const { return "MissingEof"; }
        std::string operator()(const MalformedEofRecord& e) const {
            return DebugRecord("MalformedEofRecord")
                .field("line_number", size_text(e.line_number))
                .field("record_length", size_text(e.record_length))
                .finish();
        }
        std::string operator()(const TrailingContentAfterEof&) const { return "TrailingContentAfterEof"; }
        std::string operator()(const MandatoryHeaderRecordCount& e) const {
            return DebugRecord("MandatoryHeaderRecordCount")
                .field("record", debug_str(e.record))
                .field("expected", size_text(e.expected))
                .field("actual", size_text(e.actual))
                .finish();
        }
        std::string operator()(const MissingDeclaredSatelliteCount&) const { return "MissingDeclaredSatelliteCount"; }
        std::string operator()(const DeclaredSatelliteCountMismatch& e) const {
            return DebugRecord("DeclaredSatelliteCountMismatch")
                .field("declared", size_text(e.declared))
                .field("tokens", size_text(e.tokens))
                .finish();
        }
        std::string operator()(const DuplicateDeclaredSatellite& e) const {
            return DebugRecord("DuplicateDeclaredSatellite")
                .field("token", debug_str(e.token))
                .field("first_index", size_text(e.first_index))
                .field("duplicate_index", size_text(e.duplicate_index))
                .finish();
        }
        std::string operator()(const NoDeclaredSatellites&) const { return "NoDeclaredSatellites"; }
        std::string operator()(const SatelliteRecordSequenceMismatch& e) const {
            return DebugRecord("SatelliteRecordSequenceMismatch")
                .field("record", debug_str(e.record))
                .field("epoch_index", size_text(e.epoch_index))
                .field("expected", debug_list(e.expected))
                .field("actual", debug_list(e.actual))
                .finish();
        }
        std::string operator()(const BodyRecordInterleavingMismatch& e) const {
            return DebugRecord("BodyRecordInterleavingMismatch")
                .field("epoch_index", size_text(e.epoch_index))
                .field("expected", debug_list(e.expected))
                .field("actual", debug_list(e.actual))
                .finish();
        }
        std::string operator()(const NonFiniteHeaderCadence&) const { return "NonFiniteHeaderCadence"; }
        std::string operator()(const NonPositiveHeaderCadence& e) const {
            return DebugRecord("NonPositiveHeaderCadence").field("actual_s", debug_f64(e.actual_s)).finish();
        }
        std::string operator()(const UnsupportedHeaderCadence& e) const {
            return DebugRecord("UnsupportedHeaderCadence").field("actual_s", debug_f64(e.actual_s)).finish();
        }
        std::string operator()(const CadenceMismatch& e) const {
            return DebugRecord("CadenceMismatch")
                .field("requested_s", debug_f64(e.requested_s))
                .field("header_s", debug_f64(e.header_s))
                .finish();
        }
        std::string operator()(const DeclaredEpochCountMismatch& e) const {
            return DebugRecord("DeclaredEpochCountMismatch")
                .field("declared", std::to_string(e.declared))
                .field("parsed", size_text(e.parsed))
                .finish();
        }
        std::string operator()(const MissingDeclaredStart&) const { return "MissingDeclaredStart"; }
        std::string operator()(const DeclaredStartMismatch& e) const {
            return DebugRecord("DeclaredStartMismatch")
                .field("requested_j2000_s", debug_f64(e.requested_j2000_s))
                .field("declared_j2000_s", debug_f64(e.declared_j2000_s))
                .field("requested_tick", error::i128_text(e.requested_tick))
                .field("declared_tick", optional_tick(e.declared_tick))
                .finish();
        }
        std::string operator()(const RequestBeforeGpsEpoch&) const { return "RequestBeforeGpsEpoch"; }
        std::string operator()(const NonFiniteHeaderStartMetadata& e) const {
            return DebugRecord("NonFiniteHeaderStartMetadata").field("field", debug_str(e.field)).finish();
        }
        std::string operator()(const InvalidHeaderStartMetadata& e) const {
            return DebugRecord("InvalidHeaderStartMetadata")
                .field("field", debug_str(e.field))
                .field("actual", debug_f64(e.actual))
                .finish();
        }
        std::string operator()(const HeaderStartMetadataMismatch& e) const {
            return DebugRecord("HeaderStartMetadataMismatch")
                .field("field", debug_str(e.field))
                .field("requested", debug_f64(e.requested))
                .field("actual", debug_f64(e.actual))
                .finish();
        }
        std::string operator()(const EmptyEpochGrid&) const { return "EmptyEpochGrid"; }
        std::string operator()(const FirstEpochMismatch& e) const {
            return DebugRecord("FirstEpochMismatch")
                .field("requested_j2000_s", debug_f64(e.requested_j2000_s))
                .field("actual_j2000_s", debug_f64(e.actual_j2000_s))
                .finish();
        }
        std::string operator()(const IrregularEpochGrid& e) const {
            return DebugRecord("IrregularEpochGrid")
                .field("epoch_index", size_text(e.epoch_index))
                .field("requested_s", debug_f64(e.requested_s))
                .field("actual_s", debug_f64(e.actual_s))
                .finish();
        }
        std::string operator()(const SpanNotMultipleOfCadence& e) const {
            return DebugRecord("SpanNotMultipleOfCadence")
                .field("span_s", std::to_string(e.span_s))
                .field("cadence_s", std::to_string(e.cadence_s))
                .finish();
        }
        std::string operator()(const SpanMismatch& e) const {
            return DebugRecord("SpanMismatch")
                .field("parsed", size_text(e.parsed))
                .field("half_open", size_text(e.half_open))
                .field("inclusive", size_text(e.inclusive))
                .finish();
        }
        std::string operator()(const FormatVersionMismatch& e) const {
            return DebugRecord("FormatVersionMismatch")
                .field("requested", debug_str(e.requested))
                .field("actual", debug_str(e.actual))
                .finish();
        }
    };
    return std::visit(Visitor{}, value_);
}

// Looks the label up by the position of the active alternative in the variant, so this table must
// list its entries in the same order as Variant. Inserting an alternative in the middle means
// inserting its label at the same place.
std::string_view ExactSp3ValidationError::kind() const {
    static constexpr std::string_view kKinds[] = {
        "parse",
        "catalog",
        "wrong_product_family",
        "invalid_issue",
        "unsupported_span_token",
        "unsupported_sample_token",
        "non_canonical_span_token",
        "non_canonical_sample_token",
        "invalid_expected_agency",
        "agency_mismatch",
        "missing_eof",
        "malformed_eof_record",
        "trailing_content_after_eof",
        "mandatory_header_record_count",
        "missing_declared_satellite_count",
        "declared_satellite_count_mismatch",
        "duplicate_declared_satellite",
        "no_declared_satellites",
        "satellite_record_sequence_mismatch",
        "body_record_interleaving_mismatch",
        "non_finite_header_cadence",
        "non_positive_header_cadence",
        "unsupported_header_cadence",
        "cadence_mismatch",
        "declared_epoch_count_mismatch",
        "missing_declared_start",
        "declared_start_mismatch",
        "request_before_gps_epoch",
        "non_finite_header_start_metadata",
        "invalid_header_start_metadata",
        "header_start_metadata_mismatch",
        "empty_epoch_grid",
        "first_epoch_mismatch",
        "irregular_epoch_grid",
        "span_not_multiple_of_cadence",
        "span_mismatch",
        "format_version_mismatch",
    };
    // Catches a missing or surplus label at compile time. It compares counts alone, so two swapped
    // labels would still compile.
    static_assert(std::size(kKinds) == std::variant_size_v<Variant>);
    return kKinds[value_.index()];
}

// ---------------------------------------------------------------------------
// Requests

ExactResult<IssueTime> parse_issue(std::optional<std::string_view> issue) {
    // No issue is valid and yields the default IssueTime. That differs from an empty string, which
    // is present but not four characters long and is therefore refused below.
    if (!issue) return IssueTime{};
    const std::string_view t = *issue;
    // The length test comes first, and the short circuit keeps the index accesses inside the text.
    const bool digits = t.size() == 4 && is_digit(t[0]) && is_digit(t[1]) && is_digit(t[2]) && is_digit(t[3]);
    if (digits) {
        const int hour = (t[0] - '0') * 10 + (t[1] - '0');
        const int minute = (t[2] - '0') * 10 + (t[3] - '0');
        // Range check on the two halves: "0600" gives hour 6 and minute 0, while "2400" and "2360"
        // fall through to the refusal.
        if (hour <= 23 && minute <= 59) {
            return IssueTime{static_cast<std::uint8_t>(hour), static_cast<std::uint8_t>(minute)};
        }
    }
    return refuse(E::InvalidIssue{std::string(t)});
}

// Turns a two-digit count and a unit letter into seconds: "15M" gives 15 * 60 = 900 and "01D"
// gives 86400. The sample flag selects which pair of errors is reported and also bars the week
// unit. A successful result is at least 1, which lets validate_exact_sp3 divide by it.
ExactResult<std::uint64_t> parse_duration_token(std::string_view token, bool sample) {
    auto unsupported = [&]() -> std::unexpected<E> {
        if (sample) return refuse(E::UnsupportedSampleToken{std::string(token)});
        return refuse(E::UnsupportedSpanToken{std::string(token)});
    };
    auto non_canonical = [&](std::string canonical) -> std::unexpected<E> {
        if (sample) return refuse(E::NonCanonicalSampleToken{std::string(token), std::move(canonical)});
        return refuse(E::NonCanonicalSpanToken{std::string(token), std::move(canonical)});
    };
    // Exactly three characters are required, so "5M" and "005M" are both refused. Letters are
    // matched in upper case, so "15m" fails in the switch below.
    if (token.size() != 3 || !is_digit(token[0]) || !is_digit(token[1])) return unsupported();
    const std::uint64_t value = static_cast<std::uint64_t>((token[0] - '0') * 10 + (token[1] - '0'));
    // Refusing a zero count here keeps a zero sample from becoming a divisor later.
    if (value == 0) return unsupported();
    std::uint64_t unit = 0;
    switch (token[2]) {
        case 'S': unit = 1; break;
        case 'M': unit = 60; break;
        case 'H': unit = 3600; break;
        case 'D': unit = 86400; break;
        case 'W':
            if (sample) return unsupported();
            unit = 604800;
            break;
        default: return unsupported();
    }
    // Only whole units of the next larger size have a canonical spelling.
    if (token[2] == 'S' && value == 60) return non_canonical("01M");
    // Exactly 60 is refused in favour of the larger unit, but 90M passes as 5400 s because it is
    // not a whole number of hours.
    if (token[2] == 'M' && value == 60) return non_canonical("01H");
    // With two digits the largest multiple of 24 is 96, so the day count is 1 to 4 and a single
    // leading zero is enough: 48H is refused with "02D" as its canonical form. Zero is a multiple
    // of 24 as well, but it was refused earlier.
    if (token[2] == 'H' && value % 24 == 0) return non_canonical("0" + std::to_string(value / 24) + "D");
    return value * unit;
}

// Checks the inputs in the order date, issue, span, sample, and reports the first that fails. The
// parsed issue and span values are discarded: the request keeps the original text, and the
// functions that need numbers parse it again.
ExactResult<ExactSp3Request> ExactSp3Request::make(std::int32_t year, std::uint8_t month, std::uint8_t day,
                                                   std::optional<std::string_view> issue, std::string_view span,
                                                   std::string_view sample) {
    auto date = data::ProductDate::make(year, month, day);
    if (!date) return refuse(E::Catalog{date.error()});
    if (auto parsed = parse_issue(issue); !parsed) return refuse(parsed.error());
    if (auto parsed = parse_duration_token(span, false); !parsed) return refuse(parsed.error());
    auto sample_s = parse_duration_token(sample, true);
    if (!sample_s) return refuse(sample_s.error());
    // A well-formed token can still be too long for the cadence range, so it is reported as
    // unsupported even though it parsed: 02D is 172800 s.
    if (*sample_s >= kSampleLimitS) return refuse(E::UnsupportedSampleToken{std::string(sample)});
    ExactSp3Request request;
    request.span = std::string(span);
    request.sample = std::string(sample);
    if (issue) request.issue = std::string(*issue);
    request.date = *date;
    return request;
}

// Accepts one to four characters from A to Z and 0 to 9. Being rvalue-qualified, it consumes the
// request, so the caller must move a named request in and carry on with the returned one. After a
// refusal the result holds the error and no request.
ExactResult<ExactSp3Request> ExactSp3Request::with_expected_agency(std::string_view agency) && {
    bool valid = !agency.empty() && agency.size() <= 4;
    for (char c : agency) valid = valid && ((c >= 'A' && c <= 'Z') || is_digit(c));
    if (!valid) return refuse(E::InvalidExpectedAgency{std::string(agency)});
    expected_agency = std::string(agency);
    return std::move(*this);
}

// Builds the request through make, then adds what a catalog identity knows beyond the tokens: the
// format version, the expected agency and the offset between the date in the name and the first
// epoch. The family is tested first, so a product of another type gets its own error and not a
// catalog one.
ExactResult<ExactSp3Request> ExactSp3Request::from_identity(const data::ProductIdentity& identity) {
    if (identity.family != data::ProductType::Sp3) return refuse(E::WrongProductFamily{identity.family});
    if (auto valid = identity.validate(); !valid) return refuse(E::Catalog{valid.error()});
    const auto issue = identity.issue ? std::optional<std::string_view>(*identity.issue) : std::nullopt;
    auto request = make(identity.date.year, identity.date.month, identity.date.day, issue, identity.span,
                        identity.sample);
    if (!request) return request;
    request->expected_format_version = identity.format_version;
    const bool centre_has_issues = !data::center_issues(identity.analysis_center).empty();
    // The start convention is asked with an issue only for centres that list issues. For the
    // others the identity's issue is dropped here, though it stays in the request and still shifts
    // the requested start.
    const std::optional<std::string> convention_issue = centre_has_issues ? identity.issue : std::nullopt;
    auto start = data::sp3_content_start_convention(identity.analysis_center, identity.date, convention_issue);
    if (!start) return refuse(E::Catalog{start.error()});
    // Some products start one day before the date in their name. With that convention a date of
    // 2020-01-02 without an issue shift means a first epoch on 2020-01-01, and
    // requested_start_j2000_s applies the offset.
    request->start_offset_s = *start == data::Sp3ContentStart::FilenameEpochMinusOneDay ? -kSecondsPerDay : 0;
    request->expected_agency = std::string(agency_of(identity.analysis_center));
    return request;
}

// Combines date, issue and start offset into seconds from J2000. The arithmetic is done in
// integers and converted once at the end, so the result is a whole number that callers cast back
// to an integer. For 2000-01-02 at 00:00 with no offset it gives 86400 - 43200 = 43200.
double requested_start_j2000_s(const ExactSp3Request& request) {
    const std::optional<std::string_view> issue =
        request.issue ? std::optional<std::string_view>(*request.issue) : std::nullopt;
    // make has already refused a malformed issue, so the fallback matters only for a request whose
    // issue was set by other means, which is then treated as the default time.
    const IssueTime time = parse_issue(issue).value_or(IssueTime{});
    const std::int64_t days =
        astro::time::civil::day_number(request.date.year, request.date.month, request.date.day) - kJ2000DayNumber;
    // The final half day moves the origin from midnight to noon, where J2000 lies: 2000-01-01 at
    // 00:00 comes out as -43200.
    const std::int64_t seconds = days * kSecondsPerDay + std::int64_t{time.hour} * 3600 +
                                 std::int64_t{time.minute} * 60 - kSecondsPerDay / 2;
    return static_cast<double>(request.start_offset_s + seconds);
}

// Expresses a value as an integer count of 1e-13 units, so that an MJD fraction can be compared
// exactly: 0.25 becomes 2500000000000. It yields nothing for a non-finite value, for one that
// exact_in_field rejects at 13 decimals, and for one too large for the integer type.
std::optional<__int128> decimal_field_units(double value) {
    if (!std::isfinite(value)) return std::nullopt;
    if (!exact_in_field(false, 0, 13, "value", "", value)) return std::nullopt;
    const double scaled = round_half_away(value * 1e13);
    constexpr double kLimit = 170141183460469231731687303715884105728.0;  // 2^127
    // Converting a double outside the range of __int128 is undefined behaviour, so the bound is
    // tested before the cast. 2^127 itself is already one too many, hence the inclusive
    // comparison.
    if (!std::isfinite(scaled) || std::fabs(scaled) >= kLimit) return std::nullopt;
    return static_cast<__int128>(scaled);
}

// Derives the GPS week, seconds of week, MJD and day fraction from the requested start and
// compares them with the header. For a start of 43200 s (2000-01-02 00:00) the header must state
// week 1043, second 0, MJD 51545 and fraction 0. The requested start must be a whole number of
// seconds, since it is cast to an integer here.
ExactResult<void> validate_line2_start_metadata(const Sp3& product, double requested_start) {
    const Sp3Header& header = product.header();
    const auto s = static_cast<std::int64_t>(requested_start);
    const std::int64_t g = s + kGpsEpochOffsetS;
    // Must come before the division and remainder below: both truncate toward zero in C++, so a
    // negative time would give a wrong week and a negative second of week.
    if (g < 0) return refuse(E::RequestBeforeGpsEpoch{});
    const std::int64_t week = g / kSecondsPerWeek;
    if (week != static_cast<std::int64_t>(header.gnss_week)) {
        return refuse(E::HeaderStartMetadataMismatch{"gps_week", static_cast<double>(week),
                                                     static_cast<double>(header.gnss_week)});
    }
    const double sow = header.seconds_of_week;
    // NaN would slip through the range test that follows, because comparisons with NaN are false,
    // so finiteness is settled first.
    if (!std::isfinite(sow)) return refuse(E::NonFiniteHeaderStartMetadata{"seconds_of_week"});
    if (sow < 0.0 || sow >= static_cast<double>(kSecondsPerWeek)) {
        return refuse(E::InvalidHeaderStartMetadata{"seconds_of_week", sow});
    }
    const std::int64_t sow_requested = g % kSecondsPerWeek;
    // Asks whether the value can stand in a field with eight decimals. Without this, a value
    // slightly off the requested second could round to the right tick and pass.
    const bool sow_exact = exact_in_field(false, 0, 8, "seconds-of-week", "", sow).has_value();
    // The range check above keeps the scaled value below 6.048e13, so the cast cannot overflow.
    // Both sides are in ticks, which makes the comparison exact.
    if (!sow_exact || static_cast<__int128>(round_half_away(sow * 1e8)) !=
                          static_cast<__int128>(sow_requested) * grid::kTicksPerSecond) {
        return refuse(E::HeaderStartMetadataMismatch{"seconds_of_week", static_cast<double>(sow_requested), sow});
    }
    const double fraction = header.mjd_fraction;
    if (!std::isfinite(fraction)) return refuse(E::NonFiniteHeaderStartMetadata{"mjd_fraction"});
    if (fraction < 0.0 || fraction >= 1.0) return refuse(E::InvalidHeaderStartMetadata{"mjd_fraction", fraction});
    const std::int64_t m = s + kMjdOffsetS;
    const std::int64_t mjd = m / kSecondsPerDay;  // m >= 0 once g >= 0
    // The day fraction in 1e-13 units, rounded to nearest by adding half the divisor before
    // dividing. At 00:05 this is 300 * 10^13 / 86400 = 34722222222.2, so 34722222222 units are
    // expected. The product can reach about 8.6e17, and the 128-bit type leaves ample room.
    const __int128 expected_units =
        (static_cast<__int128>(m % kSecondsPerDay) * 10000000000000 + kSecondsPerDay / 2) / kSecondsPerDay;
    const auto units = decimal_field_units(fraction);
    // Day and fraction are judged together and share one error. The test for missing units must
    // precede the dereference.
    if (static_cast<std::int64_t>(header.mjd) != mjd || !units || *units != expected_units) {
        const double mjd_s = static_cast<double>(header.mjd) * 86400.0;
        // The error carries both values as one fractional MJD in days. These doubles serve the
        // message; the decision was made on integers.
        return refuse(E::HeaderStartMetadataMismatch{"mjd", static_cast<double>(m) / 86400.0,
                                                     (fraction * 86400.0 + mjd_s) / 86400.0});
    }
    return {};
}

// ---------------------------------------------------------------------------
// Validation

namespace {

// Looks at a malformed EOF record before a missing one, so a damaged marker is reported with its
// line number and length instead of simply as absent.
ExactResult<void> check_eof(const Sp3& product) {
    if (const auto bad = product.malformed_eof()) {
        return refuse(E::MalformedEofRecord{bad->line_number, bad->record_length});
    }
    if (!product.eof_seen()) return refuse(E::MissingEof{});
    if (product.content_after_eof()) return refuse(E::TrailingContentAfterEof{});
    return {};
}

// Checks how many header records of each kind were read: at least five "+" lines, as many "++"
// lines as "+" lines, exactly two each of "%c", "%f" and "%i", and at least four comments. For the
// two minimum rules, the expected count in the error is the lower bound.
ExactResult<void> check_header_record_counts(const Sp3& product) {
    const std::size_t plus = product.satellite_line_count();
    if (plus < 5) return refuse(E::MandatoryHeaderRecordCount{"+", 5, plus});
    if (product.accuracy_line_count() != plus) {
        return refuse(E::MandatoryHeaderRecordCount{"++", plus, product.accuracy_line_count()});
    }
    const std::pair<const char*, std::size_t> descriptors[] = {{"%c", product.time_descriptor_count()},
                                                               {"%f", product.float_descriptor_count()},
                                                               {"%i", product.int_descriptor_count()}};
    for (const auto& [record, count] : descriptors) {
        if (count != 2) return refuse(E::MandatoryHeaderRecordCount{record, 2, count});
    }
    if (product.header_comment_count() < 4) {
        return refuse(E::MandatoryHeaderRecordCount{"/*", 4, product.header_comment_count()});
    }
    return {};
}

// Compares the declared satellite count with the tokens found, then looks for repeats.
// check_epoch_blocks uses the same token list as its template for the body, so it runs after this
// check.
ExactResult<void> check_satellite_list(const Sp3& product) {
    const auto& tokens = product.header_satellite_tokens();
    const auto declared = product.declared_satellite_count();
    if (!declared) return refuse(E::MissingDeclaredSatelliteCount{});
    if (*declared != tokens.size()) {
        return refuse(E::DeclaredSatelliteCountMismatch{static_cast<std::size_t>(*declared), tokens.size()});
    }
    // Finds the earliest token that repeats a previous one and reports both positions: G01, G02,
    // G01 gives indices 0 and 2. The scan is quadratic in the number of satellites.
    for (std::size_t i = 1; i < tokens.size(); ++i) {
        for (std::size_t j = 0; j < i; ++j) {
            if (tokens[j] == tokens[i]) return refuse(E::DuplicateDeclaredSatellite{tokens[i], j, i});
        }
    }
    if (product.header().satellites.empty()) return refuse(E::NoDeclaredSatellites{});
    return {};
}

// Requires each epoch to list exactly the header satellites in header order. The position and
// velocity sequences are compared separately first, which gives a more specific error, and the
// combined order is compared last.
ExactResult<void> check_epoch_blocks(const Sp3& product) {
    const auto& header_tokens = product.header_satellite_tokens();
    const bool velocities = product.header().data_type == Sp3DataType::Velocity;
    std::vector<std::string> expected_body;
    // The template pairs the records per satellite. With G01 and G02 a velocity product must read
    // PG01, VG01, PG02, VG02; a position product must read PG01, PG02.
    for (const auto& token : header_tokens) {
        expected_body.push_back("P" + token);
        if (velocities) expected_body.push_back("V" + token);
    }
    const auto& records = product.raw_state_records();
    for (std::size_t e = 0; e < product.epochs().size(); ++e) {
        auto positions = token_texts(product.raw_position_tokens(e));
        if (positions != header_tokens) {
            return refuse(E::SatelliteRecordSequenceMismatch{"P", e, header_tokens, std::move(positions)});
        }
        auto velocity_tokens = token_texts(product.raw_velocity_tokens(e));
        // A position product expects an empty list here, so a stray velocity record in it is
        // refused too.
        const std::vector<std::string> expected_v = velocities ? header_tokens : std::vector<std::string>{};
        if (velocity_tokens != expected_v) {
            return refuse(E::SatelliteRecordSequenceMismatch{"V", e, expected_v, std::move(velocity_tokens)});
        }
        std::vector<std::string> body;
        // An epoch without an entry in the raw records leaves the body empty, which then fails the
        // comparison as long as satellites are declared.
        if (e < records.size()) {
            body.reserve(records[e].size());
            for (const auto& r : records[e]) body.push_back(std::string(1, r.record) + r.token.str());
        }
        if (body != expected_body) return refuse(E::BodyRecordInterleavingMismatch{e, expected_body, std::move(body)});
    }
    return {};
}

// Compares the header interval with the requested sample in ticks. The finite, positive and
// upper-bound tests come first so that unusable values get their own errors and do not reach the
// tick conversion.
ExactResult<void> check_cadence(const Sp3& product, std::uint64_t sample_s) {
    const double interval = product.header().epoch_interval_s;
    if (!std::isfinite(interval)) return refuse(E::NonFiniteHeaderCadence{});
    if (interval <= 0.0) return refuse(E::NonPositiveHeaderCadence{interval});
    if (interval >= static_cast<double>(kSampleLimitS)) return refuse(E::UnsupportedHeaderCadence{interval});
    const auto ticks = grid::interval_ticks(interval);
    // An interval that has no tick value counts as a mismatch. For a sample of 15M the interval
    // must equal 900 seconds' worth of ticks exactly; there is no tolerance.
    if (!ticks || *ticks != static_cast<Tick>(sample_s) * grid::kTicksPerSecond) {
        return refuse(E::CadenceMismatch{static_cast<double>(sample_s), interval});
    }
    return {};
}

// Returns NaN for an index past the end, so a mismatch error can still be built when there is no
// stored epoch to quote.
double stored_epoch_seconds(const Sp3& product, std::size_t i) {
    const auto& seconds = product.stored_epochs_j2000_seconds();
    return i < seconds.size() ? seconds[i] : std::numeric_limits<double>::quiet_NaN();
}

// Anchors the first epoch to the requested start, then requires the same step between neighbours.
// Together these fix the position of every epoch, so the later count test is enough to settle the
// span.
ExactResult<void> check_epoch_grid(const Sp3& product, double requested, Tick requested_tick, std::uint64_t sample_s) {
    const auto ticks = grid::product_ticks(product);
    if (ticks.empty() || !ticks.front() || *ticks.front() != requested_tick) {
        return refuse(E::FirstEpochMismatch{requested, stored_epoch_seconds(product, 0)});
    }
    // Working in integer ticks keeps rounding from accumulating or hiding a small deviation, as
    // differences of floating-point seconds could.
    const Tick step = static_cast<Tick>(sample_s) * grid::kTicksPerSecond;
    for (std::size_t i = 1; i < ticks.size(); ++i) {
        if (ticks[i - 1] && ticks[i]) {
            const Tick difference = *ticks[i] - *ticks[i - 1];
            // The reported index is that of the later epoch of the pair. The difference is turned
            // back into seconds for the error, at 1e8 ticks per second.
            if (difference != step) {
                return refuse(E::IrregularEpochGrid{i, static_cast<double>(sample_s),
                                                    static_cast<double>(difference) / 1e8});
            }
        } else {
            // One of the two epochs has no tick value, so the pair is refused whatever its
            // spacing. The stored seconds merely supply a figure for the error, which may be NaN.
            const double actual = stored_epoch_seconds(product, i) - stored_epoch_seconds(product, i - 1);
            return refuse(E::IrregularEpochGrid{i, static_cast<double>(sample_s), actual});
        }
    }
    return {};
}

}  // namespace

// Runs the checks from file structure to request details and stops at the first failure, so the
// order decides which error a product with several defects reports. The returned flag is true if
// the grid has the extra epoch at the end of the span and false if it stops one step before it.
ExactResult<bool> validate_exact_sp3(const Sp3& product, const ExactSp3Request& request) {
    const auto sample_s = parse_duration_token(request.sample, true);
    if (!sample_s) return refuse(sample_s.error());
    const auto span_s = parse_duration_token(request.span, false);
    if (!span_s) return refuse(span_s.error());

    if (auto r = check_eof(product); !r) return refuse(r.error());
    if (auto r = check_header_record_counts(product); !r) return refuse(r.error());
    if (auto r = check_satellite_list(product); !r) return refuse(r.error());
    if (auto r = check_epoch_blocks(product); !r) return refuse(r.error());

    if (request.expected_agency) {
        // The header field may carry padding, so it is trimmed before the comparison, which is
        // otherwise exact and case-sensitive.
        const std::string_view agency = trim_ascii(product.header().agency);
        if (agency != *request.expected_agency) {
            return refuse(E::AgencyMismatch{*request.expected_agency, std::string(agency)});
        }
    }
    if (auto r = check_cadence(product, *sample_s); !r) return refuse(r.error());

    const std::size_t parsed = product.epochs().size();
    // Once this passes, the declared and parsed counts are interchangeable, which is why the later
    // test for an empty grid can look at the declared count.
    if (product.declared_epoch_count() != parsed) {
        return refuse(E::DeclaredEpochCountMismatch{product.declared_epoch_count(), parsed});
    }

    const double requested = requested_start_j2000_s(request);
    const auto declared_start = product.declared_start_j2000_s();
    if (!declared_start) return refuse(E::MissingDeclaredStart{});
    // The start is a whole number of seconds, so the cast drops nothing, and the multiplication
    // takes place in the wider tick type. A start of 43200 s becomes 4320000000000 ticks.
    const Tick requested_tick = static_cast<Tick>(static_cast<std::int64_t>(requested)) * grid::kTicksPerSecond;
    const auto declared_tick = product.declared_start_ticks();
    // A declared start without a tick value is refused like a different one, and the error then
    // shows its tick as None.
    if (!declared_tick || *declared_tick != requested_tick) {
        return refuse(E::DeclaredStartMismatch{requested, *declared_start, requested_tick, declared_tick});
    }

    if (auto r = validate_line2_start_metadata(product, requested); !r) return refuse(r.error());
    // The start declared in the header is checked before this, so a product without epochs gets
    // this error only if its header otherwise fits the request.
    if (product.declared_epoch_count() == 0) return refuse(E::EmptyEpochGrid{});
    if (auto r = check_epoch_grid(product, requested, requested_tick, *sample_s); !r) return refuse(r.error());

    // The sample cannot be zero, because parse_duration_token refuses a zero count.
    if (*span_s % *sample_s != 0) return refuse(E::SpanNotMultipleOfCadence{*span_s, *sample_s});
    // Number of steps in the span. A span of 01D at 15M gives 86400 / 900 = 96, so 96 epochs are
    // half-open, 97 are inclusive, and other counts are refused.
    const auto q = static_cast<std::size_t>(*span_s / *sample_s);
    bool inclusive = false;
    if (parsed == q) {
        inclusive = false;
    } else if (parsed == q + 1) {
        inclusive = true;
    } else {
        return refuse(E::SpanMismatch{parsed, q, q + 1});
    }

    if (request.expected_format_version) {
        const std::string label = format_label(product.header().version);
        const std::string& wanted = *request.expected_format_version;
        // The case of the label is ignored, so "SP3-D" matches "SP3-d". The length test also
        // rejects an empty request against the empty label of an unlisted version.
        if (wanted.size() != 5 || !equal_ignoring_ascii_case(wanted, label)) {
            return refuse(E::FormatVersionMismatch{wanted, label});
        }
    }
    return inclusive;
}

// Parses first, so unreadable bytes give a Parse error and do not reach the request checks. The
// product is moved into the result only after validation has finished with it, and the result then
// owns it along with the flag for an inclusive grid.
ExactResult<ParsedExactSp3> parse_exact_sp3(std::span<const std::uint8_t> bytes, const ExactSp3Request& request) {
    auto product = Sp3::parse(bytes);
    if (!product) return refuse(E::Parse{product.error()});
    auto inclusive = validate_exact_sp3(*product, request);
    if (!inclusive) return refuse(inclusive.error());
    return ParsedExactSp3{std::move(*product), *inclusive};
}

}  // namespace veldrian_core::sp3::exact
