// A parsed SP3 precise orbit and clock product (versions a to d) and its
// record queries. A product is immutable once built; every consumer borrows
// it, and any number of threads may query one product at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "astro/time/model.hpp"
#include "error/error.hpp"
#include "format/diagnostics.hpp"
#include "sp3/interpolation_options.hpp"
#include "sp3/model.hpp"
#include "sp3/samples.hpp"

namespace veldrian_core::astro::time::exact {
class ExactEpochQuery;
}

namespace veldrian_core::sp3::interp {
class PreciseSeriesCache;
class FittedPreciseSatSeries;
struct ClockRelativity;
std::shared_ptr<PreciseSeriesCache> new_precise_series_cache();
}  // namespace veldrian_core::sp3::interp

namespace veldrian_core::sp3 {

// Accuracy of a P record, standard deviations (metres).
struct Sp3PositionClockAccuracy {
    std::array<Sp3AccuracyValue, 3> position_sigma_m{};
    Sp3AccuracyValue clock_sigma_m{};
    // Each axis squared (square metres), by Sp3AccuracyValue::squared.
    std::array<Sp3AccuracyValue, 3> position_variance_m2() const;
    friend bool operator==(const Sp3PositionClockAccuracy&, const Sp3PositionClockAccuracy&) = default;
};

// Accuracy of a V record, standard deviations (metres per second).
struct Sp3VelocityAccuracy {
    std::array<Sp3AccuracyValue, 3> velocity_sigma_m_s{};
    Sp3AccuracyValue clock_rate_sigma_m_s{};
    friend bool operator==(const Sp3VelocityAccuracy&, const Sp3VelocityAccuracy&) = default;
};

struct Sp3RecordAccuracy {
    std::optional<Sp3PositionClockAccuracy> p;
    std::optional<Sp3VelocityAccuracy> v;
    friend bool operator==(const Sp3RecordAccuracy&, const Sp3RecordAccuracy&) = default;
};

// The raw exponents of one record with its base set resolved to the two
// bases it is read against (as stored, nothing decoded).
struct Sp3RawAccuracyCodeGroup {
    std::array<std::optional<std::int16_t>, 3> axis_exponents{};
    std::optional<std::int16_t> clock_exponent;
    std::optional<double> position_velocity_base;
    std::optional<double> clock_rate_base;
    friend bool operator==(const Sp3RawAccuracyCodeGroup&, const Sp3RawAccuracyCodeGroup&) = default;
};

struct Sp3RawRecordAccuracy {
    std::optional<Sp3RawAccuracyCodeGroup> p;
    std::optional<Sp3RawAccuracyCodeGroup> v;
    friend bool operator==(const Sp3RawRecordAccuracy&, const Sp3RawRecordAccuracy&) = default;
};

struct Sp3EpochPrediction {
    astro::time::model::Instant epoch;
    std::vector<GnssSatelliteId> orbit_predicted_satellites;  // ascending
    std::vector<GnssSatelliteId> clock_predicted_satellites;  // ascending, each once
    bool observed() const { return orbit_predicted_satellites.empty() && clock_predicted_satellites.empty(); }
    friend bool operator==(const Sp3EpochPrediction&, const Sp3EpochPrediction&) = default;
};

struct Sp3PredictionSummary {
    // The last epoch of the leading run of observed epochs.
    std::optional<astro::time::model::Instant> observed_through;
    std::vector<Sp3EpochPrediction> epochs;
    friend bool operator==(const Sp3PredictionSummary&, const Sp3PredictionSummary&) = default;
};

// Every field of a product. The reader fills one and seals it into an Sp3;
// other producers (the merge) do the same. Per-epoch lists are index-aligned
// with `epochs`.
struct Sp3Parts {
    Sp3Header header;
    std::vector<std::string> comments;
    std::vector<astro::time::model::Instant> epochs;
    std::vector<double> epochs_j2000_seconds;  // stored when the line was read
    std::vector<SatelliteMap<Sp3State>> states;
    std::vector<SatelliteMap<Sp3ClockRecord>> clock_records;
    std::vector<SatelliteMap<Sp3RecordAccuracyCodes>> record_accuracy_codes;
    std::vector<SatelliteMap<RawNode>> raw_nodes;
    std::vector<Sp3AccuracyBase> accuracy_bases;
    // The body records of each epoch in file order. The per-epoch lists of
    // position and velocity tokens are its 'P' and 'V' entries (see
    // Sp3::raw_position_tokens), so they are not stored twice.
    std::vector<std::vector<Sp3RawStateRecord>> raw_state_records;
    std::vector<std::string> header_satellite_tokens;
    std::optional<std::uint64_t> declared_satellite_count;
    std::uint64_t declared_epoch_count = 0;
    std::optional<__int128> declared_start_ticks;  // 10 ns since J2000, product scale
    std::optional<double> declared_start_j2000_s;
    bool eof_seen = false;
    bool content_after_eof = false;
    std::optional<Sp3MalformedEof> malformed_eof;
    std::size_t satellite_line_count = 0;
    std::size_t accuracy_line_count = 0;
    std::size_t time_descriptor_count = 0;
    std::size_t float_descriptor_count = 0;
    std::size_t int_descriptor_count = 0;
    std::size_t header_comment_count = 0;
    std::size_t skipped_records = 0;
    // The reader's skips at their lines; a merged product counts its inputs'
    // skips in skipped_records without their lines, which are the inputs'.
    format::Diagnostics diagnostics;
    Sp3InterpolationOptions interpolation_options;

    friend bool operator==(const Sp3Parts&, const Sp3Parts&) = default;
};

class Sp3 {
public:
    // Reads a product from bytes (must be UTF-8, then parse_str).
    static std::expected<Sp3, error::Error> parse(std::span<const std::uint8_t> bytes);
    static std::expected<Sp3, error::Error> parse(std::string_view bytes);
    // The same reader on a file that may end inside its last epoch (a
    // download cut short): the epochs before that one, and the cut listed
    // as a truncated skip at the line the file ends in. Any other refusal
    // is the strict reader's.
    static std::expected<Sp3, error::Error> parse_lossy(std::span<const std::uint8_t> bytes);
    static std::expected<Sp3, error::Error> parse_lossy(std::string_view bytes);
    // The reader proper: the text must be ASCII.
    static std::expected<Sp3, error::Error> parse_str(std::string_view text);

    // Seals parts into a product as given (no checks: producers guarantee
    // the invariants of what they build).
    static Sp3 from_parts(Sp3Parts parts) { return Sp3(std::move(parts)); }
    const Sp3Parts& parts() const { return d_; }
    Sp3Parts into_parts() && { return std::move(d_); }

    // A copy whose interpolation options are `options`.
    Sp3 with_interpolation_options(Sp3InterpolationOptions options) const;

    // Fields.
    const Sp3Header& header() const { return d_.header; }
    const std::vector<std::string>& comments() const { return d_.comments; }
    const std::vector<astro::time::model::Instant>& epochs() const { return d_.epochs; }
    const std::vector<double>& stored_epochs_j2000_seconds() const { return d_.epochs_j2000_seconds; }
    const std::vector<SatelliteMap<Sp3State>>& states() const { return d_.states; }
    const std::vector<SatelliteMap<Sp3ClockRecord>>& clock_records() const { return d_.clock_records; }
    const std::vector<SatelliteMap<Sp3RecordAccuracyCodes>>& record_accuracy_code_maps() const {
        return d_.record_accuracy_codes;
    }
    const std::vector<SatelliteMap<RawNode>>& raw_nodes() const { return d_.raw_nodes; }
    const std::vector<Sp3AccuracyBase>& accuracy_bases() const { return d_.accuracy_bases; }
    // The trimmed token of every position (velocity) record of the epoch, as
    // written, in file order, unreadable ones included; empty past the end.
    std::vector<Sp3Token> raw_position_tokens(std::size_t epoch_index) const;
    std::vector<Sp3Token> raw_velocity_tokens(std::size_t epoch_index) const;
    const std::vector<std::vector<Sp3RawStateRecord>>& raw_state_records() const { return d_.raw_state_records; }
    const std::vector<std::string>& header_satellite_tokens() const { return d_.header_satellite_tokens; }
    std::optional<std::uint64_t> declared_satellite_count() const { return d_.declared_satellite_count; }
    std::uint64_t declared_epoch_count() const { return d_.declared_epoch_count; }
    std::optional<__int128> declared_start_ticks() const { return d_.declared_start_ticks; }
    std::optional<double> declared_start_j2000_s() const { return d_.declared_start_j2000_s; }
    bool eof_seen() const { return d_.eof_seen; }
    bool content_after_eof() const { return d_.content_after_eof; }
    std::optional<Sp3MalformedEof> malformed_eof() const { return d_.malformed_eof; }
    std::size_t satellite_line_count() const { return d_.satellite_line_count; }
    std::size_t accuracy_line_count() const { return d_.accuracy_line_count; }
    std::size_t time_descriptor_count() const { return d_.time_descriptor_count; }
    std::size_t float_descriptor_count() const { return d_.float_descriptor_count; }
    std::size_t int_descriptor_count() const { return d_.int_descriptor_count; }
    std::size_t header_comment_count() const { return d_.header_comment_count; }
    std::size_t skipped_records() const { return d_.skipped_records; }
    const format::Diagnostics& diagnostics() const { return d_.diagnostics; }
    const Sp3InterpolationOptions& interpolation_options() const { return d_.interpolation_options; }
    double gap_threshold_factor() const { return d_.interpolation_options.gap_threshold_factor; }
    std::size_t epoch_count() const { return d_.epochs.size(); }

    // Record queries. EpochOutOfRange for an index past the list read,
    // UnknownSatellite for a satellite without that record at the epoch.
    std::expected<Sp3State, error::Error> state(GnssSatelliteId satellite, std::size_t epoch_index) const;
    std::expected<Sp3ClockRecord, error::Error> clock_record(GnssSatelliteId satellite,
                                                            std::size_t epoch_index) const;
    std::expected<const SatelliteMap<Sp3ClockRecord>*, error::Error> clock_records_at(std::size_t epoch_index) const;
    std::expected<Sp3RecordAccuracy, error::Error> record_accuracy(GnssSatelliteId satellite,
                                                                  std::size_t epoch_index) const;
    std::expected<Sp3RawRecordAccuracy, error::Error> record_accuracy_codes(GnssSatelliteId satellite,
                                                                           std::size_t epoch_index) const;

    // The epoch axis interpolation queries are formed on: the stored J2000
    // seconds wherever the epoch's instant agrees with them to 1e-6 s.
    std::vector<double> epochs_j2000_seconds() const;
    Sp3PredictionSummary prediction_summary() const;

    std::vector<samples::PreciseEphemerisSample> precise_ephemeris_samples() const;
    std::vector<samples::PreciseEphemerisStateSample> precise_ephemeris_state_samples() const;
    std::vector<samples::PreciseEphemerisAccuracySample> precise_ephemeris_accuracy_samples() const;

    // Interpolated queries between the epochs (defined with the precise
    // interpolation). Each satellite's node series and clock arcs are built
    // once, on first use, and shared by every copy of the product.
    std::expected<Sp3State, error::Error> position_at_j2000_seconds(GnssSatelliteId satellite, double t) const;
    std::expected<Sp3State, error::Error> position_at_epoch_query(
        GnssSatelliteId satellite, const astro::time::exact::ExactEpochQuery& query) const;
    // InvalidInput when the instant's scale is not the product's.
    std::expected<Sp3State, error::Error> position(GnssSatelliteId satellite,
                                                   const astro::time::model::Instant& instant) const;
    std::expected<std::array<double, 3>, error::Error> position_after_ephpos_step(GnssSatelliteId satellite,
                                                                                 double t) const;
    interp::ClockRelativity clock_relativity_at(GnssSatelliteId satellite,
                                                const astro::time::model::Instant& instant) const;
    // The satellite's node series with its fitted clock arcs (empty when
    // the product does not hold it).
    const interp::FittedPreciseSatSeries& precise_series(GnssSatelliteId satellite) const;

    friend bool operator==(const Sp3& a, const Sp3& b) { return a.d_ == b.d_; }

private:
    explicit Sp3(Sp3Parts parts) : d_(std::move(parts)), series_cache_(interp::new_precise_series_cache()) {}
    Sp3Parts d_;
    // Derived from d_ alone, filled lazily under its own once-flags.
    std::shared_ptr<interp::PreciseSeriesCache> series_cache_;
};

}  // namespace veldrian_core::sp3
