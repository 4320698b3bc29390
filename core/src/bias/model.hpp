// The bias product model shared by the readers, lookups and writers: a bias
// set keeps every line of its input, so an unedited set restates its source
// byte for byte, and values that must stay exact are re-read from the stored
// line text instead of being trusted to a double.
#pragma once

#include <algorithm>
#include <array>
#include <compare>
#include <initializer_list>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "astro/time/model.hpp"
#include "astro/time/time_scale.hpp"
#include "format/diagnostics.hpp"
#include "id/id.hpp"

namespace veldrian_core::bias {

using astro::time::TimeScale;
using id::GnssSatelliteId;
using id::GnssSystem;

// ------------------------------------------------------------ enumerations

enum class BiasSourceFormat : std::uint8_t { BiasSinex = 0, CodeDcb = 1 };

enum class BiasKind : std::uint8_t { Osb = 0, Dsb = 1, Isb = 2 };
// "OSB", "DSB", "ISB".
std::string_view bias_kind_text(BiasKind kind);

enum class BiasFamily : std::uint8_t { Code = 0, Phase = 1, Mixed = 2 };
// "code", "phase", "mixed".
std::string_view bias_family_text(BiasFamily family);

enum class BiasUnit : std::uint8_t { Ns = 0, Cyc = 1 };
// "ns", "cyc".
std::string_view bias_unit_text(BiasUnit unit);
// Exactly "ns" or "cyc"; any other spelling (case, blanks) gives nothing.
std::optional<BiasUnit> parse_bias_unit(std::string_view text);

enum class BiasMode : std::uint8_t { Absolute = 0, Relative = 1 };
// "Absolute", "Relative" (the form used inside departure texts).
std::string_view bias_mode_debug(BiasMode mode);

enum class BiasReadPolicy : std::uint8_t { Strict = 0, Lenient = 1 };

// ------------------------------------------------------------ targets

struct BiasTarget {
    struct System {
        GnssSystem system;
        friend bool operator==(const System&, const System&) = default;
    };
    struct Satellite {
        GnssSatelliteId satellite;
        friend bool operator==(const Satellite&, const Satellite&) = default;
    };
    struct SystemStation {
        GnssSystem system;
        std::string station;
        friend bool operator==(const SystemStation&, const SystemStation&) = default;
    };
    struct SatelliteStation {
        GnssSatelliteId satellite;
        std::string station;
        friend bool operator==(const SatelliteStation&, const SatelliteStation&) = default;
    };
    using Value = std::variant<System, Satellite, SystemStation, SatelliteStation>;
    Value value;

    GnssSystem system() const;
    // The satellite of a Satellite or SatelliteStation target.
    std::optional<GnssSatelliteId> satellite() const;
    // The station text as written, of the two station targets.
    const std::string* station() const;

    friend bool operator==(const BiasTarget&, const BiasTarget&) = default;
};

// The normalised target of an index key: station names compare trimmed and
// with ASCII letters upper-cased, so "algo" and "ALGO" share one key.
struct BiasTargetKey {
    GnssSystem system;
    std::optional<GnssSatelliteId> satellite;
    std::optional<std::string> station;

    static BiasTargetKey from(const BiasTarget& target);

    // Field by field: system number, absent satellite first, absent station
    // first, stations by bytes.
    friend bool operator==(const BiasTargetKey&, const BiasTargetKey&) = default;
    friend auto operator<=>(const BiasTargetKey&, const BiasTargetKey&) = default;
};

// ------------------------------------------------------------ errors

// A departure from the Bias-SINEX format. Texts marked fixed point at the
// reader's own constants.
struct BiasDeparture {
    // The header departures name line 1; an absence names the line where
    // the reader could tell: the last line, or the end of BIAS/DESCRIPTION.
    struct HeaderLayout { std::string_view reason; std::uint64_t line; friend bool operator==(const HeaderLayout&, const HeaderLayout&) = default; };
    struct OtherVersion { std::string version; std::uint64_t line; friend bool operator==(const OtherVersion&, const OtherVersion&) = default; };
    struct MissingFooter { std::uint64_t line; friend bool operator==(const MissingFooter&, const MissingFooter&) = default; };
    struct ContentAfterFooter { std::uint64_t line; friend bool operator==(const ContentAfterFooter&, const ContentAfterFooter&) = default; };
    struct UnexpectedControlLine { std::uint64_t line; friend bool operator==(const UnexpectedControlLine&, const UnexpectedControlLine&) = default; };
    struct UnclosedBlock { std::string name; std::uint64_t line; friend bool operator==(const UnclosedBlock&, const UnclosedBlock&) = default; };
    struct UnopenedBlockEnd { std::string name; std::uint64_t line; friend bool operator==(const UnopenedBlockEnd&, const UnopenedBlockEnd&) = default; };
    struct MismatchedBlockEnd { std::string open; std::string close; std::uint64_t line; friend bool operator==(const MismatchedBlockEnd&, const MismatchedBlockEnd&) = default; };
    struct NestedBlock { std::string open; std::string inner; std::uint64_t line; friend bool operator==(const NestedBlock&, const NestedBlock&) = default; };
    struct MissingBlock { std::string_view name; std::uint64_t line; friend bool operator==(const MissingBlock&, const MissingBlock&) = default; };
    struct UnknownBlock { std::string name; std::uint64_t line; friend bool operator==(const UnknownBlock&, const UnknownBlock&) = default; };
    struct BlockStartSuffix { std::uint64_t line; friend bool operator==(const BlockStartSuffix&, const BlockStartSuffix&) = default; };
    struct DataOutsideBlock { std::uint64_t line; friend bool operator==(const DataOutsideBlock&, const DataOutsideBlock&) = default; };
    struct MissingDeclaration { std::string_view keyword; std::uint64_t line; friend bool operator==(const MissingDeclaration&, const MissingDeclaration&) = default; };
    struct UnsupportedBiasMode { std::uint64_t line; std::string label; friend bool operator==(const UnsupportedBiasMode&, const UnsupportedBiasMode&) = default; };
    struct NonStandardTimeSystem { std::uint64_t line; std::string label; friend bool operator==(const NonStandardTimeSystem&, const NonStandardTimeSystem&) = default; };
    struct HeaderModeMismatch { std::string header; BiasMode description; std::uint64_t line; friend bool operator==(const HeaderModeMismatch&, const HeaderModeMismatch&) = default; };
    struct UnknownDcbTimeSystem { std::uint64_t line; std::string label; friend bool operator==(const UnknownDcbTimeSystem&, const UnknownDcbTimeSystem&) = default; };
    struct EstimateCountMismatch { std::uint64_t declared; std::uint64_t solution_rows; std::uint64_t line; friend bool operator==(const EstimateCountMismatch&, const EstimateCountMismatch&) = default; };

    using Value = std::variant<HeaderLayout, OtherVersion, MissingFooter, ContentAfterFooter, UnexpectedControlLine,
                               UnclosedBlock, UnopenedBlockEnd, MismatchedBlockEnd, NestedBlock, MissingBlock,
                               UnknownBlock, BlockStartSuffix, DataOutsideBlock, MissingDeclaration,
                               UnsupportedBiasMode, NonStandardTimeSystem, HeaderModeMismatch, UnknownDcbTimeSystem,
                               EstimateCountMismatch>;
    Value value;

    // "UnclosedBlock", "MissingFooter", ...
    std::string_view variant_name() const;
    // UnclosedBlock { name: "BIAS/SOLUTION", line: 12 }; MissingFooter { line: 40 }.
    std::string text() const;
    // The line the departure names, for the variants that carry one.
    std::optional<std::uint64_t> line() const;

    friend bool operator==(const BiasDeparture&, const BiasDeparture&) = default;
};

// The most Overlap notices (and overlap warnings) one product lists: n
// records of one key may overlap pairwise, n(n+1)/2 notices from a file of
// n lines. The rest are counted in one OverlapsNotListed notice.
inline constexpr std::uint64_t kMaxOverlapNotices = 10'000;

// Something a reader noticed and read on over.
struct BiasNotice {
    struct Departure { BiasDeparture departure; friend bool operator==(const Departure&, const Departure&) = default; };
    struct InvalidUtf8 { std::uint64_t line; friend bool operator==(const InvalidUtf8&, const InvalidUtf8&) = default; };
    struct RepeatedDeclaration { std::uint64_t line; std::string_view keyword; friend bool operator==(const RepeatedDeclaration&, const RepeatedDeclaration&) = default; };
    struct ConflictingDeclaration { std::uint64_t line; std::string_view keyword; friend bool operator==(const ConflictingDeclaration&, const ConflictingDeclaration&) = default; };
    struct Overlap { std::size_t first; std::size_t second; friend bool operator==(const Overlap&, const Overlap&) = default; };
    struct DcbTimeSystemAssumed { friend bool operator==(const DcbTimeSystemAssumed&, const DcbTimeSystemAssumed&) = default; };
    struct DcbTimeSystemAlias { std::uint64_t line; std::string label; friend bool operator==(const DcbTimeSystemAlias&, const DcbTimeSystemAlias&) = default; };
    // The overlaps found past the kMaxOverlapNotices listed.
    struct OverlapsNotListed { std::uint64_t count; friend bool operator==(const OverlapsNotListed&, const OverlapsNotListed&) = default; };

    using Value = std::variant<Departure, InvalidUtf8, RepeatedDeclaration, ConflictingDeclaration, Overlap,
                               DcbTimeSystemAssumed, DcbTimeSystemAlias, OverlapsNotListed>;
    Value value;

    std::string_view variant_name() const;
    // Departure(MissingFooter { line: 40 }), Overlap { first: 3, second: 7 }.
    std::string text() const;

    friend bool operator==(const BiasNotice&, const BiasNotice&) = default;
};

struct BiasError {
    struct InvalidInput { std::string_view field; std::string_view reason; friend bool operator==(const InvalidInput&, const InvalidInput&) = default; };
    struct InvalidEpoch { friend bool operator==(const InvalidEpoch&, const InvalidEpoch&) = default; };
    struct UnknownObservable { std::string code; friend bool operator==(const UnknownObservable&, const UnknownObservable&) = default; };
    // The line is the reader's: a product refused by the writer has none.
    struct UnsupportedVersion { std::string version; std::optional<std::uint64_t> line; friend bool operator==(const UnsupportedVersion&, const UnsupportedVersion&) = default; };
    struct MissingDcbMetadata { friend bool operator==(const MissingDcbMetadata&, const MissingDcbMetadata&) = default; };
    struct MissingClockReference { friend bool operator==(const MissingClockReference&, const MissingClockReference&) = default; };
    struct MissingWriterMetadata { std::string_view field; friend bool operator==(const MissingWriterMetadata&, const MissingWriterMetadata&) = default; };
    struct Utf8 { friend bool operator==(const Utf8&, const Utf8&) = default; };
    struct Departure { BiasDeparture departure; friend bool operator==(const Departure&, const Departure&) = default; };
    struct InvalidUtf8Line { std::uint64_t line; friend bool operator==(const InvalidUtf8Line&, const InvalidUtf8Line&) = default; };
    struct UnsupportedTimeSystem { std::optional<TimeScale> scale; friend bool operator==(const UnsupportedTimeSystem&, const UnsupportedTimeSystem&) = default; };
    struct DcbRecordMismatch { std::size_t record; std::string_view field; friend bool operator==(const DcbRecordMismatch&, const DcbRecordMismatch&) = default; };
    // A CODE DCB row that a strict read would otherwise pass over: its
    // satellite or station field does not read, or the line ends inside a
    // number of it.
    struct UnreadDcbRow { std::uint64_t line; std::string_view field; std::string_view reason; friend bool operator==(const UnreadDcbRow&, const UnreadDcbRow&) = default; };

    using Value = std::variant<InvalidInput, InvalidEpoch, UnknownObservable, UnsupportedVersion, MissingDcbMetadata,
                               MissingClockReference, MissingWriterMetadata, Utf8, Departure, InvalidUtf8Line,
                               UnsupportedTimeSystem, DcbRecordMismatch, UnreadDcbRow>;
    Value value;

    static BiasError invalid_input(std::string_view field, std::string_view reason) {
        return {InvalidInput{field, reason}};
    }
    static BiasError invalid_epoch() { return {InvalidEpoch{}}; }

    // "InvalidInput", "Departure", ...
    std::string_view variant_name() const;
    // "invalid bias input {field}: {reason}", "Bias-SINEX departure: {}", ...
    std::string message() const;

    friend bool operator==(const BiasError&, const BiasError&) = default;
};

// ------------------------------------------------------------ epochs

// A Bias-SINEX epoch YYYY:DOY:SSSSS. Second 86400 is the end of the day, the
// same instant as second 0 of the next day. An open epoch (0000:000:00000)
// is an absent optional, never a value of this type.
struct BiasEpoch {
    std::int32_t year = 0;
    std::uint16_t day_of_year = 1;
    std::uint32_t second = 0;

    static std::expected<BiasEpoch, BiasError> make(std::int32_t year, std::uint16_t day_of_year,
                                                    std::uint32_t second);
    // Blank or "0000:000:00000" gives nullopt.
    static std::expected<std::optional<BiasEpoch>, BiasError> parse_sinex(std::string_view text);
    // Second 0 of the day after (year, day_of_year).
    static std::expected<BiasEpoch, BiasError> next_midnight(std::int32_t year, std::uint16_t day_of_year);

    // Julian day number of the date times 86400 plus the second: the order
    // used by every validity comparison.
    std::int64_t absolute_seconds() const;
    // YYYY:DDD:SSSSS, zero-padded.
    std::string text() const;

    friend bool operator==(const BiasEpoch&, const BiasEpoch&) = default;
};

bool is_gregorian_leap_year(std::int64_t year);
// Proleptic Gregorian Julian day number of a year and day of year (2000 day 1
// is 2451545); linear in the day, so any day count is accepted.
std::int64_t julian_day_number_of_day(std::int64_t year, std::int64_t day_of_year);

// The epoch as a split Julian date instant of `scale`.
std::expected<astro::time::model::Instant, BiasError> bias_epoch_instant(const BiasEpoch& epoch, TimeScale scale);

// ------------------------------------------------------------ exact decimal

// A decimal number exactly as written: (-1 if negative) * digits * 10^exponent,
// trailing zeros and a written minus on zero kept.
struct ExactDecimal {
    unsigned __int128 digits = 0;
    std::int64_t exponent = 0;
    bool negative = false;

    static std::optional<ExactDecimal> parse(std::string_view text);
    // Whether the exact sum of the terms is zero, however far apart their
    // exponents lie; an empty list sums to zero.
    static bool sum_is_zero(std::span<const ExactDecimal> terms);

    friend bool operator==(const ExactDecimal&, const ExactDecimal&) = default;
};

// ------------------------------------------------------------ records

struct BiasRecord {
    std::optional<double> sigma;
    std::optional<double> slope;
    std::optional<double> slope_sigma;
    std::optional<std::uint64_t> line;
    std::string obs1;
    std::string start_text;
    std::string end_text;
    std::optional<std::string> svn;
    std::optional<std::string> obs2;
    std::optional<BiasEpoch> valid_from;
    std::optional<BiasEpoch> valid_until;
    BiasTarget target;
    double value = 0.0;
    BiasUnit unit = BiasUnit::Ns;
    BiasKind kind = BiasKind::Osb;
    BiasFamily family = BiasFamily::Code;

    friend bool operator==(const BiasRecord&, const BiasRecord&) = default;
};

// ------------------------------------------------------------ source lines

enum class LineEnding : std::uint8_t { Lf = 0, CrLf = 1, None = 2 };

struct SourceLineRole {
    enum class Tag : std::uint8_t {
        Header = 0,
        Footer = 1,
        Comment = 2,
        Blank = 3,
        BlockStart = 4,
        BlockEnd = 5,
        ReferenceRow = 6,
        DescriptionRow = 7,
        Record = 8,
        SkippedRecord = 9,
        OtherBlockLine = 10,
        DepartureLine = 11,
        DcbTextLine = 12,
    };
    Tag tag = Tag::Blank;
    std::size_t index = 0;  // ReferenceRow, DescriptionRow and Record only

    friend bool operator==(const SourceLineRole&, const SourceLineRole&) = default;
};

struct BiasSourceLine {
    SourceLineRole role;
    std::string text;                // decoded; invalid sequences as U+FFFD
    std::optional<std::string> raw;  // the exact bytes, only when not UTF-8
    std::uint64_t number = 0;        // 1-based
    LineEnding ending = LineEnding::Lf;

    // The line's bytes without its ending.
    std::string_view bytes() const { return raw ? std::string_view(*raw) : std::string_view(text); }

    friend bool operator==(const BiasSourceLine&, const BiasSourceLine&) = default;
};

// Every physical line of the input, each with its ending; an input ending
// with a line feed has no empty last line.
std::vector<BiasSourceLine> split_source_lines(std::span<const std::uint8_t> input);

// Whether the bytes are valid UTF-8.
bool is_valid_utf8(std::string_view bytes);
// The bytes decoded with each invalid sequence replaced by U+FFFD.
std::string decode_utf8_lossy(std::string_view bytes);

// Bytes [start, end) of the line (both clamped: end first, then start),
// decoded with replacement characters and trimmed of white space; nothing
// when the result is empty. Never fails.
std::optional<std::string> byte_field(std::string_view line, std::size_t start, std::size_t end);

// ------------------------------------------------------------ header

struct BiasInfoRow {
    std::string keyword;
    std::string value;
    std::uint64_t line = 0;
    friend bool operator==(const BiasInfoRow&, const BiasInfoRow&) = default;
};

// The %=BIA line's fields as written, trimmed.
struct BiasSinexHeader {
    std::string version;
    std::optional<std::string> file_agency;
    std::optional<std::string> creation_time;
    std::optional<std::string> data_agency;
    std::optional<std::string> solution_start;
    std::optional<std::string> solution_end;
    std::optional<std::string> bias_mode;
    std::optional<std::string> estimate_count;
    friend bool operator==(const BiasSinexHeader&, const BiasSinexHeader&) = default;
};

// The metadata of a legacy CODE DCB product (read by the DCB reader).
struct CodeDcbOptions {
    std::string obs1;
    std::string obs2;
    std::int32_t year = 0;
    std::uint8_t month = 0;
    TimeScale time_scale = TimeScale::Gpst;
    std::optional<GnssSystem> receiver_system;
    friend bool operator==(const CodeDcbOptions&, const CodeDcbOptions&) = default;
};

struct BiasSetHeader {
    std::vector<BiasInfoRow> reference;
    std::vector<BiasInfoRow> description;
    std::optional<BiasSinexHeader> sinex;
    std::optional<CodeDcbOptions> dcb_meta;
    friend bool operator==(const BiasSetHeader&, const BiasSetHeader&) = default;
};

// ------------------------------------------------------------ lookups

// Record indexes of one lookup outcome. Nearly every outcome names one or two
// records, so the first four live inside the value and a lookup of one
// covering record allocates nothing.
class RecordIndexList {
public:
    RecordIndexList() = default;
    RecordIndexList(std::initializer_list<std::size_t> items) {
        for (const std::size_t i : items) push_back(i);
    }

    void push_back(std::size_t index);
    std::size_t size() const noexcept { return size_; }
    bool empty() const noexcept { return size_ == 0; }
    const std::size_t* begin() const noexcept { return data(); }
    const std::size_t* end() const noexcept { return data() + size_; }
    std::size_t operator[](std::size_t i) const noexcept { return data()[i]; }
    // Sorted ascending without repetitions.
    void sort_unique();
    // The sorted, repetition-free union of two lists.
    static RecordIndexList merged(const RecordIndexList& a, const RecordIndexList& b);

    friend bool operator==(const RecordIndexList& a, const RecordIndexList& b) noexcept {
        return a.size_ == b.size_ && std::equal(a.begin(), a.end(), b.begin());
    }

private:
    static constexpr std::size_t kInline = 4;
    const std::size_t* data() const noexcept { return size_ <= kInline ? inline_.data() : heap_.data(); }
    std::size_t* data() noexcept { return size_ <= kInline ? inline_.data() : heap_.data(); }

    std::size_t size_ = 0;
    std::array<std::size_t, kInline> inline_{};
    std::vector<std::size_t> heap_;
};

// The outcome of every bias query: a value with the records it comes from,
// or the reason there is none. Queries never fail otherwise.
struct BiasLookup {
    struct Available {
        RecordIndexList records;
        RecordIndexList overridden;
        double value = 0.0;
        friend bool operator==(const Available&, const Available&) = default;
    };
    struct Absent { friend bool operator==(const Absent&, const Absent&) = default; };
    struct UnsupportedScale {
        TimeScale query_time_scale;
        std::optional<TimeScale> product_time_scale;
        friend bool operator==(const UnsupportedScale&, const UnsupportedScale&) = default;
    };
    struct Ambiguous {
        RecordIndexList records;
        friend bool operator==(const Ambiguous&, const Ambiguous&) = default;
    };
    struct CarrierFrequencyRequired {
        std::size_t record;
        friend bool operator==(const CarrierFrequencyRequired&, const CarrierFrequencyRequired&) = default;
    };
    struct InvalidCarrierFrequency {
        friend bool operator==(const InvalidCarrierFrequency&, const InvalidCarrierFrequency&) = default;
    };
    struct CarrierFrequencyUnknown {
        std::string observable;
        friend bool operator==(const CarrierFrequencyUnknown&, const CarrierFrequencyUnknown&) = default;
    };
    struct UndefinedSlopeReference {
        std::size_t record;
        friend bool operator==(const UndefinedSlopeReference&, const UndefinedSlopeReference&) = default;
    };
    struct InvalidEpoch { friend bool operator==(const InvalidEpoch&, const InvalidEpoch&) = default; };

    using Value = std::variant<Available, Absent, UnsupportedScale, Ambiguous, CarrierFrequencyRequired,
                               InvalidCarrierFrequency, CarrierFrequencyUnknown, UndefinedSlopeReference,
                               InvalidEpoch>;
    Value value = Absent{};

    // "available", "absent", "unsupported_scale", ...
    std::string_view status() const;
    bool is_available() const noexcept { return std::holds_alternative<Available>(value); }
    bool is_absent() const noexcept { return std::holds_alternative<Absent>(value); }

    friend bool operator==(const BiasLookup&, const BiasLookup&) = default;
};

// ------------------------------------------------------------ the set

using BiasIndexKey = std::pair<BiasTargetKey, std::string>;
using ClockReferenceMap = std::map<GnssSystem, std::pair<std::string, std::string>>;

struct BiasSet {
    std::vector<BiasRecord> records;
    BiasSetHeader header;
    std::vector<BiasSourceLine> source_lines;
    format::Diagnostics diagnostics;
    std::vector<BiasNotice> notices;
    std::map<BiasIndexKey, std::vector<std::size_t>> index;
    ClockReferenceMap clock_reference;
    std::size_t skipped_records = 0;
    std::optional<BiasMode> mode;
    std::optional<BiasSourceFormat> source_format;
    std::optional<TimeScale> time_scale;

    // Builds the index (each key's records sorted stably by start) and adds
    // an OVERLAP warning and an Overlap notice for every pair of records of
    // one key whose validity intervals overlap. Cannot fail.
    static BiasSet make(std::vector<BiasRecord> records, std::optional<BiasMode> mode,
                        std::optional<TimeScale> time_scale, ClockReferenceMap clock_reference,
                        BiasSetHeader header, format::Diagnostics diagnostics);

    // The Bias-SINEX reader (sinex_reader.hpp).
    static std::expected<std::pair<BiasSet, format::Diagnostics>, BiasError> parse_bias_sinex_with_policy(
        std::span<const std::uint8_t> input, BiasReadPolicy policy);

    // The CODE DCB reader (code_dcb.hpp).
    static std::expected<std::pair<BiasSet, format::Diagnostics>, BiasError> parse_code_dcb_with_policy(
        std::span<const std::uint8_t> input, const std::optional<CodeDcbOptions>& options, BiasReadPolicy policy);

    // The value of the first description row whose keyword is TIME_SYSTEM.
    std::optional<std::string_view> time_system_label() const;

    // Lookups (lookup.cpp, dsb.cpp). The satellite key is tried first, the
    // system key only when it finds nothing; station biases are never used.
    // The code OSB of `obs`, in seconds.
    BiasLookup code_osb_seconds(GnssSystem system, std::uint8_t number, std::string_view obs,
                                const astro::time::model::Instant& epoch) const;
    // The phase OSB of `obs`, in cycles; a record stated in ns is converted
    // with the carrier of `obs` for that satellite.
    BiasLookup phase_osb_cycles(GnssSystem system, std::uint8_t number, std::string_view obs,
                                const astro::time::model::Instant& epoch, std::optional<double> carrier_hz) const;
    // The code DSB obs1 - obs2, in seconds, along the shortest chains of
    // covering DSB records.
    BiasLookup code_dsb_seconds(GnssSystem system, std::uint8_t number, std::string_view obs1, std::string_view obs2,
                                const astro::time::model::Instant& epoch) const;
    // alpha * OSB(obs1) + beta * OSB(obs2) of the ionosphere-free pair f1, f2.
    BiasLookup if_bias_seconds(GnssSystem system, std::uint8_t number,
                               std::pair<std::string_view, std::string_view> pair,
                               const astro::time::model::Instant& epoch, double f1_hz, double f2_hz) const;
    // The code bias in metres of the used pair (carriers f1, f2) against the
    // clock reference pair, by OSBs or, when OSBs are missing, by DSBs.
    BiasLookup code_bias_model_m(GnssSystem system, std::uint8_t number,
                                 std::pair<std::string_view, std::string_view> used,
                                 std::optional<std::int8_t> glonass_channel,
                                 std::pair<std::string_view, std::string_view> clock_ref,
                                 const astro::time::model::Instant& epoch, double f1_hz, double f2_hz) const;

    friend bool operator==(const BiasSet&, const BiasSet&) = default;
};

// "OSB C1C", "DSB C1C-C1W": the observable half of an index key.
std::string observable_key(const BiasRecord& record);

}  // namespace veldrian_core::bias
