// The daily table of solar and geomagnetic activity that atmospheric drag
// reads: F10.7 of the previous day, its 81-day centred mean, the daily Ap and
// the seven-value NRLMSISE-00 Ap history at an epoch, each answer tagged with
// the least trusted kind of row it came from. A table is built once by the
// readers (formats.hpp) and never changes, so one copy serves every thread.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "format/diagnostics.hpp"

namespace veldrian_core::astro::space_weather {

// A larger value is a less trusted kind of row.
enum class ObservationClass : std::uint8_t {
    Observed = 0,
    Interpolated = 1,
    NotObserved = 2,
    DailyPredicted = 3,
    MonthlyPredicted = 4,
};

// "observed", "interpolated", "not_observed", "daily_predicted", "monthly_predicted".
std::string_view observation_class_label(ObservationClass value);

// One row: a calendar day, or a month for monthly predictions. Blank columns
// stay absent, never zero.
struct SpaceWeatherDay {
    std::int32_t year = 0;
    std::uint8_t month = 0;
    std::uint8_t day = 0;
    std::optional<std::uint16_t> bsrn;
    std::optional<std::uint8_t> nd;
    std::array<std::optional<std::uint16_t>, 8> kp{};
    std::optional<std::uint16_t> kp_sum;
    std::array<std::optional<std::uint16_t>, 8> ap{};  // 00-03 h first
    std::optional<std::uint16_t> ap_avg;
    std::optional<std::uint8_t> cp_tenths;  // 0.0 to 25.5 held as 0 to 255
    std::optional<std::uint8_t> c9;
    std::optional<std::uint16_t> isn;
    std::optional<double> f107_obs;
    std::optional<double> f107_adj;
    std::optional<double> f107_obs_center81;
    std::optional<double> f107_obs_last81;
    std::optional<double> f107_adj_center81;
    std::optional<double> f107_adj_last81;
    std::optional<std::uint8_t> flux_qualifier;  // fixed-width files only
    ObservationClass observation_class = ObservationClass::Observed;

    friend bool operator==(const SpaceWeatherDay&, const SpaceWeatherDay&) = default;
};

// The NRLMSISE-00 activity inputs.
struct SpaceWeather {
    double f107 = 150.0;
    double f107a = 150.0;
    double ap = 4.0;
    friend bool operator==(const SpaceWeather&, const SpaceWeather&) = default;
};

// Which row kinds a query accepts; OBSERVED rows always are.
struct SpaceWeatherPolicy {
    bool allow_interpolated = true;
    bool allow_not_observed = false;
    bool allow_daily_predicted = true;
    bool allow_monthly_predicted = true;
    bool require_geomagnetic = true;

    static SpaceWeatherPolicy default_policy() { return {}; }
    static SpaceWeatherPolicy lenient() { return {true, true, true, true, false}; }
    friend bool operator==(const SpaceWeatherPolicy&, const SpaceWeatherPolicy&) = default;
};

struct SpaceWeatherSample {
    SpaceWeather space_weather;
    ObservationClass observation_class = ObservationClass::Observed;
    bool ap_defaulted = false;
    friend bool operator==(const SpaceWeatherSample&, const SpaceWeatherSample&) = default;
};

struct ApHistorySample {
    std::array<double, 7> ap{};
    std::uint8_t bins_from_daily_ap = 0;
    ObservationClass observation_class = ObservationClass::Observed;
    bool ap_defaulted = false;
    friend bool operator==(const ApHistorySample&, const ApHistorySample&) = default;
};

// Day starts (00:00) in J2000 seconds.
struct SpaceWeatherCoverage {
    double first_j2000_s = 0.0;
    std::optional<double> last_observed_j2000_s;
    std::optional<double> last_daily_predicted_j2000_s;
    double end_j2000_s = 0.0;
    friend bool operator==(const SpaceWeatherCoverage&, const SpaceWeatherCoverage&) = default;
};

enum class SpaceWeatherErrorKind : std::uint8_t {
    UnrecognizedFormat = 0,
    Malformed = 1,
    NotText = 2,
    BeforeCoverage = 3,
    AfterCoverage = 4,
    MissingData = 5,
    RejectedByPolicy = 6,
    InvalidEpoch = 7,
    Unwritable = 8,
};

// One value for every variant; only the members of `kind` are meaningful.
struct SpaceWeatherError {
    SpaceWeatherErrorKind kind = SpaceWeatherErrorKind::UnrecognizedFormat;
    std::uint64_t line = 0;          // UnrecognizedFormat, Malformed; Unwritable: the line of the written text
    std::string reason;              // Malformed, Unwritable
    double requested_j2000_s = 0.0;  // BeforeCoverage, AfterCoverage
    double bound_j2000_s = 0.0;      // first (BeforeCoverage) or end (AfterCoverage)
    const char* field = "";          // MissingData, Unwritable: static text
    std::int32_t year = 0;           // MissingData, RejectedByPolicy
    std::uint8_t month = 0;
    std::uint8_t day = 0;
    ObservationClass observation_class = ObservationClass::Observed;  // RejectedByPolicy
    std::uint64_t epoch_j2000_s_bits = 0;                              // InvalidEpoch

    // line: the first line holding text, which names no format (0: none holds any).
    static SpaceWeatherError unrecognized_format(std::uint64_t line = 0);
    static SpaceWeatherError malformed(std::uint64_t line, std::string reason);
    static SpaceWeatherError not_text();
    // A value the writer's layout cannot carry so that its reader gets it back.
    static SpaceWeatherError unwritable(std::uint64_t line, const char* field, std::string reason);

    // "UnrecognizedFormat", "Malformed", ...
    std::string_view kind_name() const;
    std::string message() const;
    friend bool operator==(const SpaceWeatherError&, const SpaceWeatherError&) = default;
};

class SpaceWeatherTable;

// Rows in file order with their 1-based line numbers; takes the read's log
// and adds the ordering warnings and duplicate skips.
std::expected<SpaceWeatherTable, SpaceWeatherError> build_table(
    std::vector<std::pair<std::uint64_t, SpaceWeatherDay>> rows, format::Diagnostics diagnostics,
    std::optional<std::string> updated);

// A stable sort by date keeping the first row of each date; the dropped rows'
// lines become "duplicate date" skips in ascending line order.
std::vector<SpaceWeatherDay> sorted_unique_rows(std::vector<std::pair<std::uint64_t, SpaceWeatherDay>> rows,
                                                format::Diagnostics& diagnostics);

class SpaceWeatherTable {
public:
    const std::vector<SpaceWeatherDay>& daily_rows() const { return daily_; }
    const std::vector<SpaceWeatherDay>& monthly_rows() const { return monthly_; }
    const format::Diagnostics& diagnostics() const { return diagnostics_; }
    const std::optional<std::string>& updated() const { return updated_; }

    // The row that covers a Julian day number: the daily row of that day, or
    // the monthly row of its month dated on or before it (the first monthly
    // row also answers for the earlier days of its own month).
    const SpaceWeatherDay* day_by_jdn(std::int64_t day_number) const;
    std::int64_t first_jdn() const { return first_jdn_; }
    // One past the last covered day.
    std::int64_t end_jdn() const { return end_jdn_; }

    std::expected<const SpaceWeatherDay*, SpaceWeatherError> required_day(std::int64_t day_number,
                                                                         double epoch_j2000_s) const;
    std::expected<void, SpaceWeatherError> check_epoch_coverage(std::int64_t day_number, std::uint32_t margin,
                                                                double epoch_j2000_s) const;
    SpaceWeatherCoverage coverage() const;

    std::expected<SpaceWeatherSample, SpaceWeatherError> sample_at_with_policy(const SpaceWeatherPolicy& policy,
                                                                               double epoch_j2000_s) const;
    std::expected<SpaceWeatherSample, SpaceWeatherError> sample_at(double epoch_j2000_s) const;
    std::expected<SpaceWeather, SpaceWeatherError> space_weather_at(double epoch_j2000_s) const;
    std::expected<ApHistorySample, SpaceWeatherError> ap_history_at_with_policy(const SpaceWeatherPolicy& policy,
                                                                                double epoch_j2000_s) const;
    std::expected<std::array<double, 7>, SpaceWeatherError> ap_array_at(double epoch_j2000_s) const;

private:
    friend std::expected<SpaceWeatherTable, SpaceWeatherError> build_table(
        std::vector<std::pair<std::uint64_t, SpaceWeatherDay>>, format::Diagnostics, std::optional<std::string>);

    struct ApRun {
        ObservationClass observation_class = ObservationClass::Observed;
        std::uint8_t bins = 0;
        bool defaulted = false;
    };
    std::expected<double, SpaceWeatherError> ap_slot(std::int64_t slot, const SpaceWeatherPolicy& policy,
                                                     ApRun& run, double epoch_j2000_s) const;
    std::expected<double, SpaceWeatherError> mean_ap_slots(std::int64_t first, std::int64_t last,
                                                           const SpaceWeatherPolicy& policy, ApRun& run,
                                                           double epoch_j2000_s) const;

    std::vector<SpaceWeatherDay> daily_;
    std::vector<SpaceWeatherDay> monthly_;
    // Day numbers of the rows above, searched instead of the wide rows.
    std::vector<std::int64_t> daily_jdn_;
    std::vector<std::int64_t> monthly_jdn_;
    format::Diagnostics diagnostics_;
    std::optional<std::string> updated_;
    std::int64_t first_jdn_ = 0;
    std::int64_t end_jdn_ = 0;
};

// The Julian day number of a row's date.
std::int64_t row_day_number(const SpaceWeatherDay& row);
// J2000 seconds of 00:00 on a Julian day number.
double day_start_j2000_s(std::int64_t day_number);

struct EpochDay {
    std::int64_t day_number = 0;
    std::int64_t seconds_of_day = 0;  // 0 to 86399
};
// The day of an epoch, or InvalidEpoch for a non-finite epoch or one outside
// years 0 to 9999.
std::expected<EpochDay, SpaceWeatherError> epoch_to_day(double epoch_j2000_s);

}  // namespace veldrian_core::astro::space_weather
