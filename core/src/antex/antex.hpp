// ANTEX 1.4 antenna calibrations: the parsed product, its antenna blocks with
// their frequency sections, the exact validity instants and the error type.
//
// Everything here is a plain value: copying a product copies every block.
// Offsets and variations are held in metres (the file's millimetres times
// 0.001), angles in degrees. Ids, satellite codes and frequency codes given
// to the queries are trimmed of white space at both ends and then compared
// byte for byte.
#pragma once

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "format/diagnostics.hpp"

namespace veldrian_core::antex {

enum class AntexErrorKind : std::uint8_t {
    InvalidDateTime = 0,
    InvalidField = 1,
    RepeatedRecord = 2,
    DegenerateGrid = 3,
    InvalidInput = 4,
    UnknownFrequency = 5,
    AmbiguousFrequency = 6,
    MissingPco = 7,
    EmptyPcvGrid = 8,
    Unwritable = 9,
};

// "InvalidDateTime", ..., "Unwritable".
std::string_view antex_error_kind_name(AntexErrorKind kind);

// One refusal. A flat value: only the fields of `kind` are meaningful, the
// others stay empty and so take no part in equality.
struct AntexError {
    AntexErrorKind kind = AntexErrorKind::InvalidDateTime;
    std::string record;                     // InvalidField, RepeatedRecord
    std::string field;                      // InvalidField, InvalidInput, Unwritable
    std::string value;                      // InvalidField
    std::optional<std::string> antenna_id;  // optional for InvalidField and RepeatedRecord, else present when carried
    std::string frequency;                  // DegenerateGrid, the three frequency kinds, MissingPco, EmptyPcvGrid
    std::string reason;                     // DegenerateGrid, InvalidInput, Unwritable
    std::size_t sections = 0;               // AmbiguousFrequency
    // The line a refusal of the reader was met at (counted from 1); none
    // for the writer's and the queries' refusals.
    std::optional<std::uint64_t> line;

    static AntexError invalid_date_time();
    static AntexError invalid_field(std::string record, std::string field, std::string value,
                                    std::optional<std::string> antenna_id);
    static AntexError repeated_record(std::string record, std::optional<std::string> antenna_id);
    static AntexError degenerate_grid(std::string antenna_id, std::string frequency, std::string reason);
    static AntexError invalid_input(std::string field, std::string reason);
    static AntexError unknown_frequency(std::string antenna_id, std::string frequency);
    static AntexError ambiguous_frequency(std::string antenna_id, std::string frequency, std::size_t sections);
    static AntexError missing_pco(std::string antenna_id, std::string frequency);
    static AntexError empty_pcv_grid(std::string antenna_id, std::string frequency);
    static AntexError unwritable(std::string field, std::string reason);

    std::string_view kind_name() const { return antex_error_kind_name(kind); }
    std::string message() const;

    friend bool operator==(const AntexError&, const AntexError&) = default;
};

// An exact decimal fraction of a second, digits / 10^scale, below one, in
// the normal form that makes field equality value equality: zero is (0, 0);
// otherwise digits has no trailing zero and at most `scale` digits.
struct SecondFraction {
    std::uint64_t digits = 0;
    std::uint64_t scale = 0;

    // None when digits has more decimal digits than scale (one or more).
    static std::optional<SecondFraction> make(std::uint64_t digits, std::uint64_t scale);
    // Whole nanoseconds, present exactly when scale <= 9.
    std::optional<std::uint32_t> nanoseconds() const;

    friend bool operator==(const SecondFraction&, const SecondFraction&) = default;
    friend std::strong_ordering operator<=>(const SecondFraction& a, const SecondFraction& b);
};

// A civil GPS-time instant as VALID FROM / VALID UNTIL state it, exactly.
struct AntexDateTime {
    std::int32_t year = 0;
    std::uint8_t month = 1;
    std::uint8_t day = 1;
    std::uint8_t hour = 0;
    std::uint8_t minute = 0;
    std::uint8_t second = 0;  // no leap second on the GPS scale
    SecondFraction fraction;

    static std::expected<AntexDateTime, AntexError> make(std::int32_t year, std::uint8_t month, std::uint8_t day,
                                                         std::uint8_t hour, std::uint8_t minute,
                                                         std::uint8_t second);
    static std::expected<AntexDateTime, AntexError> make_with_fraction(std::int32_t year, std::uint8_t month,
                                                                       std::uint8_t day, std::uint8_t hour,
                                                                       std::uint8_t minute, std::uint8_t second,
                                                                       SecondFraction fraction);

    friend bool operator==(const AntexDateTime&, const AntexDateTime&) = default;
    friend std::strong_ordering operator<=>(const AntexDateTime&, const AntexDateTime&) = default;
};

// Days in the month of a Gregorian year; 0 for a month outside 1 to 12.
unsigned antex_days_in_month(std::int64_t year, std::int64_t month);

enum class PcvType : std::uint8_t { Absolute = 0, Relative = 1 };
enum class AntennaKind : std::uint8_t { Receiver = 0, Satellite = 1 };
enum class PcvGrid : std::uint8_t { NoAzimuth = 0, Azimuth = 1 };

std::string_view pcv_type_name(PcvType t);       // "Absolute" / "Relative"
std::string_view antenna_kind_name(AntennaKind k);  // "Receiver" / "Satellite"

struct AntexVersion {
    double version = 0.0;
    std::optional<char32_t> system;
    friend bool operator==(const AntexVersion&, const AntexVersion&) = default;
};

struct PcvTypeRecord {
    PcvType pcv_type = PcvType::Absolute;
    std::string reference_antenna_type;
    std::string reference_antenna_serial;
    friend bool operator==(const PcvTypeRecord&, const PcvTypeRecord&) = default;
};

struct AntexHeader {
    std::vector<std::string> comments;
    std::optional<PcvTypeRecord> pcv_type;
    std::optional<AntexVersion> version;
    bool end_of_header = false;
    friend bool operator==(const AntexHeader&, const AntexHeader&) = default;
};

struct OuterComment {
    std::string text;
    std::size_t blocks_before = 0;
    friend bool operator==(const OuterComment&, const OuterComment&) = default;
};

struct Calibration {
    std::string method;
    std::string agency;
    std::optional<std::uint32_t> antennas_calibrated;
    std::string date;
    friend bool operator==(const Calibration&, const Calibration&) = default;
};

struct ZenithGrid {
    double start_deg = 0.0;
    double end_deg = 0.0;
    double step_deg = 0.0;
    friend bool operator==(const ZenithGrid&, const ZenithGrid&) = default;
};

struct PcvSample {
    PcvGrid grid = PcvGrid::NoAzimuth;
    std::optional<double> azimuth_deg;  // as read; absent for NOAZI
    double zenith_deg = 0.0;
    double value_m = 0.0;
    friend bool operator==(const PcvSample&, const PcvSample&) = default;
};

using Neu = std::array<double, 3>;  // north, east, up in metres

// A section's samples as the rows `pcv` interpolates in: each row's
// (zenith, value) pairs in IEEE total order of the zenith (ties in reading
// order), the azimuth rows keyed by distinct azimuth bit patterns in the same
// order.
struct PcvRows {
    bool has_azimuth_grid = false;
    std::vector<std::pair<double, double>> no_azimuth;
    std::vector<double> azimuths;
    // The azimuth rows one after another in `azimuths` order; row i ends
    // before row_end[i].
    std::vector<std::pair<double, double>> azimuth_values;
    std::vector<std::size_t> row_end;
    std::span<const std::pair<double, double>> azimuth_row(std::size_t i) const {
        const std::size_t begin = i == 0 ? 0 : row_end[i - 1];
        return std::span<const std::pair<double, double>>(azimuth_values).subspan(begin, row_end[i] - begin);
    }
};

// A section's samples, read once and never changed: copies of a block (the
// `antennas` entry of its id and the block in `intervals`) share them. Reads
// as the vector it holds. Samples read from a file are held as the file's
// lines of (zenith, value) pairs and made into `PcvSample`s only when first
// asked for, so that a product most of whose samples are never listed does
// not carry them twice.
class PcvSamples {
public:
    // One line of samples as read: its grid and azimuth, and where its pairs
    // lie in `AsRead::rows` (`no_azimuth` for the NOAZI grid, else
    // `azimuth_values`).
    struct Line {
        PcvGrid grid = PcvGrid::NoAzimuth;
        std::optional<double> azimuth_deg;
        std::size_t begin = 0;
        std::size_t count = 0;
    };
    // A section's lines in reading order. `rows` holds every pair in reading
    // order, split by grid; it is the section's interpolation rows only when
    // its owner says so (see `rows_as_read`).
    struct AsRead {
        std::vector<Line> lines;
        PcvRows rows;
    };

    PcvSamples() = default;
    PcvSamples(std::vector<PcvSample> samples);  // NOLINT(google-explicit-constructor): a vector is its value
    PcvSamples(std::initializer_list<PcvSample> samples) : PcvSamples(std::vector<PcvSample>(samples)) {}
    explicit PcvSamples(AsRead as_read);

    const std::vector<PcvSample>& get() const;
    operator const std::vector<PcvSample>&() const { return get(); }  // NOLINT(google-explicit-constructor)
    std::size_t size() const;
    bool empty() const { return size() == 0; }
    const PcvSample& operator[](std::size_t i) const { return get()[i]; }
    std::vector<PcvSample>::const_iterator begin() const { return get().begin(); }
    std::vector<PcvSample>::const_iterator end() const { return get().end(); }
    // The pairs as read, sharing this value's storage; null for samples
    // given as a vector.
    std::shared_ptr<const PcvRows> rows_as_read() const;

    friend bool operator==(const PcvSamples& a, const PcvSamples& b) {
        return a.store_ == b.store_ || a.get() == b.get();
    }

private:
    struct Store;
    std::shared_ptr<const Store> store_;
};

struct FrequencyRms {
    std::optional<Neu> pco_m;
    PcvSamples pcv_samples;
    friend bool operator==(const FrequencyRms&, const FrequencyRms&) = default;
};

PcvRows make_pcv_rows(std::span<const PcvSample> samples);

struct Frequency {
    std::string frequency;
    Neu pco_m{};
    PcvSamples pcv_samples;
    std::optional<FrequencyRms> rms;
    // `make_pcv_rows(pcv_samples)`, made once when the section is read and
    // shared by copies, so that a query sorts nothing. Derived, so not
    // compared; a section built without it has its rows made per query.
    std::shared_ptr<const PcvRows> rows;
    friend bool operator==(const Frequency& a, const Frequency& b) {
        return a.frequency == b.frequency && a.pco_m == b.pco_m && a.pcv_samples == b.pcv_samples && a.rms == b.rms;
    }
};

// Bit-for-bit agreement of two sections (code, offsets, samples, RMS).
bool frequency_sync_eq(const Frequency& a, const Frequency& b);

struct Antenna {
    std::string id;
    AntennaKind kind = AntennaKind::Receiver;
    std::string antenna_type;
    std::string serial;
    std::vector<std::string> leading_comments;
    std::vector<Calibration> calibrations;
    std::optional<double> dazi_deg;
    std::optional<ZenithGrid> zenith_grid;
    bool has_frequency_count = false;
    std::optional<std::string> sinex_code;
    std::optional<AntexDateTime> valid_from;
    std::optional<AntexDateTime> valid_until;
    std::vector<std::string> comments;
    std::vector<Frequency> frequencies;

    // Both bounds inclusive; an absent bound is open.
    bool valid_at(const AntexDateTime& t) const;
    // The first section with the trimmed code, when every later one agrees
    // with it bit for bit; else UnknownFrequency or AmbiguousFrequency.
    std::expected<const Frequency*, AntexError> frequency(std::string_view code) const;
    std::expected<Neu, AntexError> pco(std::string_view code) const;
    // Linear along zenith within a row, then along azimuth between the two
    // bracketing rows across the 0/360 seam.
    std::expected<double, AntexError> pcv(std::string_view code, double zenith_deg,
                                          std::optional<double> azimuth_deg) const;

    friend bool operator==(const Antenna&, const Antenna&) = default;
};

// Sets id, antenna_type, serial and kind from a TYPE / SERIAL NO line.
void identify_antenna(Antenna& antenna, std::string_view line);

// A frequency label as a frequency section writes it: a system flag and a
// number in two columns ("G01", "R 1"), the one form the reader keeps and
// the writer writes.
bool is_frequency_code(std::string_view code);
// A system flag of ANTEX VERSION / SYST: one printable ASCII character.
bool is_system_flag(char32_t c);

struct Antex {
    AntexHeader header;
    std::vector<OuterComment> outer_comments;
    std::vector<std::pair<std::string, std::size_t>> block_order;
    format::Diagnostics diagnostics;
    std::map<std::string, Antenna, std::less<>> antennas;
    std::map<std::string, std::vector<Antenna>, std::less<>> intervals;

    // The whole text of an ANTEX file (already known to be UTF-8).
    static std::expected<Antex, AntexError> parse(std::string_view text);

    const Antenna* antenna(std::string_view id) const;
    const Antenna* antenna_at(std::string_view id, const AntexDateTime& t) const;
    std::span<const Antenna> antenna_intervals(std::string_view id) const;
    const Antenna* satellite_antenna(std::string_view prn, const AntexDateTime& t) const;
    std::vector<const Antenna*> antenna_blocks() const;

    // The product as ANTEX text (line feeds only) that reads back to the
    // same values, or the first Unwritable refusal; never partial text.
    std::expected<std::string, AntexError> encode() const;

    friend bool operator==(const Antex&, const Antex&) = default;
};

}  // namespace veldrian_core::antex
