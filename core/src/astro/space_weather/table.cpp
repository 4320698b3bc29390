/*
 * Turns parsed space-weather rows into a table that can be queried by epoch, and answers lookups
 * for flux and Ap values. build_table splits the rows into a daily and a monthly list, each sorted
 * by day number with its own parallel array of day numbers, and fixes the covered span. A lookup
 * converts its epoch to a day number, checks coverage, finds a row by binary search and passes it
 * through the caller's policy before reading values. Failures come back as SpaceWeatherError
 * values that carry the epoch, date or field concerned.
 */
#include "astro/space_weather/table.hpp"

#include "astro/math/integer.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <functional>
#include <limits>

#include "astro/time/civil.hpp"
#include "algorithm/stable.hpp"

namespace veldrian_core::astro::space_weather {

namespace civil = astro::time::civil;

namespace {

constexpr std::int64_t kSecondsPerDay = 86400;
// Epochs count seconds from noon, while civil days start at midnight, so every conversion between
// the two shifts by this half day.
constexpr std::int64_t kHalfDay = 43200;
// 0000-01-01 and 9999-12-31 as days from 2000-01-01.
constexpr std::int64_t kFirstDayOffset = -730485;
constexpr std::int64_t kLastDayOffset = 2921939;
// Stands in for Ap only on monthly predicted rows that have none; daily_ap and ap_slot both flag a
// result that used it as defaulted.
constexpr double kQuietAp = 4.0;

using astro::math::floor_div;

SpaceWeatherError before_coverage(double epoch, double first) {
    SpaceWeatherError e;
    e.kind = SpaceWeatherErrorKind::BeforeCoverage;
    e.requested_j2000_s = epoch;
    e.bound_j2000_s = first;
    return e;
}

// `end` is the exclusive bound: the start of the first day that is no longer covered.
SpaceWeatherError after_coverage(double epoch, double end) {
    SpaceWeatherError e;
    e.kind = SpaceWeatherErrorKind::AfterCoverage;
    e.requested_j2000_s = epoch;
    e.bound_j2000_s = end;
    return e;
}

// The date parts are narrowed without a check, so callers pass a real calendar date, either from a
// row or from civil_date_from_day_number.
SpaceWeatherError missing_data(const char* field, std::int64_t year, std::int64_t month, std::int64_t day) {
    SpaceWeatherError e;
    e.kind = SpaceWeatherErrorKind::MissingData;
    e.field = field;
    e.year = static_cast<std::int32_t>(year);
    e.month = static_cast<std::uint8_t>(month);
    e.day = static_cast<std::uint8_t>(day);
    return e;
}

SpaceWeatherError missing_data(const char* field, const SpaceWeatherDay& row) {
    return missing_data(field, row.year, row.month, row.day);
}

SpaceWeatherError rejected(ObservationClass cls, const SpaceWeatherDay& row) {
    SpaceWeatherError e;
    e.kind = SpaceWeatherErrorKind::RejectedByPolicy;
    e.observation_class = cls;
    e.year = row.year;
    e.month = row.month;
    e.day = row.day;
    return e;
}

// Observed rows pass under any policy; each other class needs its own flag. Lookups call this for
// every row they draw a value from, so one refused day fails the whole lookup.
std::expected<void, SpaceWeatherError> admit(const SpaceWeatherPolicy& policy, const SpaceWeatherDay& row) {
    bool allowed = true;
    switch (row.observation_class) {
        case ObservationClass::Observed: break;
        case ObservationClass::Interpolated: allowed = policy.allow_interpolated; break;
        case ObservationClass::NotObserved: allowed = policy.allow_not_observed; break;
        case ObservationClass::DailyPredicted: allowed = policy.allow_daily_predicted; break;
        case ObservationClass::MonthlyPredicted: allowed = policy.allow_monthly_predicted; break;
    }
    if (!allowed) return std::unexpected(rejected(row.observation_class, row));
    return {};
}

struct DailyAp {
    double value = 0.0;
    bool defaulted = false;
};

// A blank daily Ap is replaced by the quiet level only for a monthly
// prediction under a policy that does not insist on geomagnetic data.
std::expected<DailyAp, SpaceWeatherError> daily_ap(const SpaceWeatherPolicy& policy, const SpaceWeatherDay& row) {
    if (row.ap_avg) return DailyAp{static_cast<double>(*row.ap_avg), false};
    if (row.observation_class == ObservationClass::MonthlyPredicted) {
        // Reported as a policy refusal rather than missing data, because a policy without
        // require_geomagnetic would have accepted this same row.
        if (policy.require_geomagnetic) return std::unexpected(rejected(ObservationClass::MonthlyPredicted, row));
        return DailyAp{kQuietAp, true};
    }
    return std::unexpected(missing_data("AP_AVG", row));
}

// Compares the enumerators by value, so ObservationClass must stay declared from most to least
// trusted. Reordering it would silently change the class reported for samples that combine several
// days.
ObservationClass less_trusted(ObservationClass a, ObservationClass b) { return a < b ? b : a; }

// A monthly row stands for its whole month, so coverage ends where the next month begins. A row of
// 2030-12 gives month 13, which wraps to 2031-01-01.
std::int64_t first_day_of_next_month(const SpaceWeatherDay& row) {
    std::int64_t year = row.year;
    std::int64_t month = row.month + 1;
    if (month > 12) {
        month = 1;
        ++year;
    }
    return civil::day_number(year, month, 1);
}

}  // namespace

std::string_view observation_class_label(ObservationClass value) {
    switch (value) {
        case ObservationClass::Observed: return "observed";
        case ObservationClass::Interpolated: return "interpolated";
        case ObservationClass::NotObserved: return "not_observed";
        case ObservationClass::DailyPredicted: return "daily_predicted";
        case ObservationClass::MonthlyPredicted: return "monthly_predicted";
    }
    // Reached only by a value outside the enumerators; the switch has no default, so the compiler
    // can still warn when a new class is left out.
    return "observed";
}

SpaceWeatherError SpaceWeatherError::unrecognized_format(std::uint64_t line) {
    SpaceWeatherError e;
    e.line = line;
    return e;
}

SpaceWeatherError SpaceWeatherError::malformed(std::uint64_t line, std::string reason) {
    SpaceWeatherError e;
    e.kind = SpaceWeatherErrorKind::Malformed;
    e.line = line;
    e.reason = std::move(reason);
    return e;
}

SpaceWeatherError SpaceWeatherError::not_text() {
    SpaceWeatherError e;
    e.kind = SpaceWeatherErrorKind::NotText;
    return e;
}

SpaceWeatherError SpaceWeatherError::unwritable(std::uint64_t line, const char* field, std::string reason) {
    SpaceWeatherError e;
    e.kind = SpaceWeatherErrorKind::Unwritable;
    e.line = line;
    e.field = field;
    e.reason = std::move(reason);
    return e;
}

std::string_view SpaceWeatherError::kind_name() const {
    switch (kind) {
        case SpaceWeatherErrorKind::UnrecognizedFormat: return "UnrecognizedFormat";
        case SpaceWeatherErrorKind::Malformed: return "Malformed";
        case SpaceWeatherErrorKind::NotText: return "NotText";
        case SpaceWeatherErrorKind::BeforeCoverage: return "BeforeCoverage";
        case SpaceWeatherErrorKind::AfterCoverage: return "AfterCoverage";
        case SpaceWeatherErrorKind::MissingData: return "MissingData";
        case SpaceWeatherErrorKind::RejectedByPolicy: return "RejectedByPolicy";
        case SpaceWeatherErrorKind::InvalidEpoch: return "InvalidEpoch";
        case SpaceWeatherErrorKind::Unwritable: return "Unwritable";
    }
    return "UnrecognizedFormat";
}

std::string SpaceWeatherError::message() const {
    switch (kind) {
        case SpaceWeatherErrorKind::UnrecognizedFormat:
            if (line == 0) return "unrecognized space-weather format";
            return fmt::format("unrecognized space-weather format at line {}: neither the fixed-width marker nor the CSV header", line);
        case SpaceWeatherErrorKind::Malformed:
            return fmt::format("malformed space-weather input at line {}: {}", line, reason);
        case SpaceWeatherErrorKind::NotText: return "space-weather input is not valid UTF-8";
        case SpaceWeatherErrorKind::BeforeCoverage: return "space-weather lookup before coverage";
        case SpaceWeatherErrorKind::AfterCoverage: return "space-weather lookup after coverage";
        case SpaceWeatherErrorKind::MissingData:
            return fmt::format("space-weather data missing {} on {:04}-{:02}-{:02}", field, year,
                               static_cast<unsigned>(month), static_cast<unsigned>(day));
        case SpaceWeatherErrorKind::RejectedByPolicy: return "space-weather row class rejected by policy";
        case SpaceWeatherErrorKind::InvalidEpoch: return "invalid space-weather epoch";
        case SpaceWeatherErrorKind::Unwritable:
            return fmt::format("space-weather {} at line {} cannot be written: {}", field, line, reason);
    }
    return {};
}

// The date is not validated here; rows must already hold a real calendar date.
std::int64_t row_day_number(const SpaceWeatherDay& row) { return civil::day_number(row.year, row.month, row.day); }

// Inverse of epoch_to_day at midnight: the J2000 day itself starts at -43200 and the day after it
// at 43200.
double day_start_j2000_s(std::int64_t day_number) {
    return static_cast<double>((day_number - civil::kJ2000DayNumber) * kSecondsPerDay - kHalfDay);
}

// Splits an epoch into a day number and whole seconds since midnight, 0 to 86399. Epoch 0 gives
// the J2000 day with 43200 seconds, while -43201 becomes s = -1, hence the day before with 86399
// seconds.
std::expected<EpochDay, SpaceWeatherError> epoch_to_day(double epoch_j2000_s) {
    SpaceWeatherError invalid;
    invalid.kind = SpaceWeatherErrorKind::InvalidEpoch;
    // The bit pattern is kept instead of the double, so a NaN epoch is carried exactly and still
    // compares equal to itself.
    invalid.epoch_j2000_s_bits = std::bit_cast<std::uint64_t>(epoch_j2000_s);
    if (!std::isfinite(epoch_j2000_s)) return std::unexpected(invalid);
    // Rounds towards minus infinity, so a fraction of a second before midnight stays in the
    // earlier day; truncation would move negative epochs into the next one.
    const double whole = std::floor(epoch_j2000_s);
    // Outside [-2^63, 2^63) the value has no 64-bit form.
    if (!(whole >= -9223372036854775808.0 && whole < 9223372036854775808.0)) return std::unexpected(invalid);
    std::int64_t s = 0;
    // The range check above still admits values close to 2^63. The largest double below it is 2^63
    // - 1024, and adding 43200 to that would overflow.
    if (__builtin_add_overflow(static_cast<std::int64_t>(whole), kHalfDay, &s)) return std::unexpected(invalid);
    // Must be a floor division: plain `/` rounds towards zero and would place s = -1 in day 0 with
    // negative seconds.
    const std::int64_t k = floor_div(s, kSecondsPerDay);
    if (k < kFirstDayOffset || k > kLastDayOffset) return std::unexpected(invalid);
    return EpochDay{k + civil::kJ2000DayNumber, s - k * kSecondsPerDay};
}

namespace {

using Rows = std::vector<std::pair<std::uint64_t, SpaceWeatherDay>>;

// Sorts one list (`members`: indices into `rows`, in file order) by day
// number, stably, and keeps the first row of each date; `jdn` holds the
// members' day numbers and is replaced by the kept ones. Rows are moved out
// of `rows` once, straight into the list; files come sorted, so that case
// needs no sort.
std::vector<SpaceWeatherDay> sort_unique(Rows& rows, std::vector<std::size_t> members,
                                         std::vector<std::int64_t>& jdn, format::Diagnostics& diagnostics) {
    std::vector<SpaceWeatherDay> kept;
    kept.reserve(members.size());
    // greater_equal also matches equal neighbours, so finding none proves the dates strictly
    // increasing, with no duplicates. `jdn` then already matches the kept rows and is left as it
    // is.
    if (std::adjacent_find(jdn.begin(), jdn.end(), std::greater_equal<std::int64_t>()) == jdn.end()) {
        for (std::size_t index : members) kept.push_back(std::move(rows[index].second));
        return kept;
    }
    // `order` holds positions into `members` and `jdn`, not into `rows`; sorting positions leaves
    // both arrays aligned and avoids moving whole rows about.
    std::vector<std::size_t> order(members.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    // Stability decides which duplicate survives: equal dates stay in file order, so the first one
    // in the file is met first below. With day numbers 5, 3, 5 the order is 1, 0, 2, and position
    // 2 is dropped.
    veldrian_core::algorithm::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return jdn[a] < jdn[b]; });
    std::vector<std::int64_t> kept_jdn;
    kept_jdn.reserve(members.size());
    std::vector<std::uint64_t> dropped;
    for (std::size_t k : order) {
        auto& entry = rows[members[k]];
        // Sorting has made equal dates adjacent, so comparing with the last kept date is enough to
        // find every duplicate.
        if (!kept_jdn.empty() && jdn[k] == kept_jdn.back()) {
            dropped.push_back(entry.first);
            continue;
        }
        kept.push_back(std::move(entry.second));
        kept_jdn.push_back(jdn[k]);
    }
    // Duplicates were collected in date order; sorting by line number reports them in the order
    // they appear in the file.
    std::sort(dropped.begin(), dropped.end());
    for (std::uint64_t line : dropped) {
        format::RecordRef at;
        at.line = line;
        diagnostics.push_skip({std::move(at), format::SkipReason::inconsistent_record("duplicate date")});
    }
    // Keeps the caller's day numbers parallel to the returned rows; lookups use a position in one
    // to index the other.
    jdn = std::move(kept_jdn);
    return kept;
}

}  // namespace

// Treats all rows as one list, so a daily and a monthly row with the same date count as duplicates
// here, whereas build_table keeps both.
std::vector<SpaceWeatherDay> sorted_unique_rows(std::vector<std::pair<std::uint64_t, SpaceWeatherDay>> rows,
                                                format::Diagnostics& diagnostics) {
    std::vector<std::int64_t> jdn;
    std::vector<std::size_t> members;
    jdn.reserve(rows.size());
    members.reserve(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        jdn.push_back(row_day_number(rows[i].second));
        members.push_back(i);
    }
    return sort_unique(rows, std::move(members), jdn, diagnostics);
}

// Takes rows paired with their source line numbers, in file order. Fails only when there are no
// rows at all, since each non-empty list keeps at least one; the diagnostics are then discarded
// with the failed table.
std::expected<SpaceWeatherTable, SpaceWeatherError> build_table(
    std::vector<std::pair<std::uint64_t, SpaceWeatherDay>> rows, format::Diagnostics diagnostics,
    std::optional<std::string> updated) {
    std::vector<std::size_t> daily;
    std::vector<std::size_t> monthly;
    std::vector<std::int64_t> daily_jdn;
    std::vector<std::int64_t> monthly_jdn;
    daily.reserve(rows.size());
    daily_jdn.reserve(rows.size());
    // Each list keeps the latest date seen so far; a row dated before it is
    // out of order and warned about, but kept.
    std::int64_t daily_max = std::numeric_limits<std::int64_t>::min();
    // Tracked apart from the daily maximum, so a monthly row dated 1 February after daily rows up
    // to 14 February raises no warning.
    std::int64_t monthly_max = std::numeric_limits<std::int64_t>::min();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto& entry = rows[i];
        const bool is_monthly = entry.second.observation_class == ObservationClass::MonthlyPredicted;
        std::int64_t& max = is_monthly ? monthly_max : daily_max;
        const std::int64_t jdn = row_day_number(entry.second);
        // An equal date is not out of order; sort_unique reports it as a duplicate instead.
        if (jdn < max) {
            format::RecordRef at;
            at.line = entry.first;
            diagnostics.push_warning({std::move(at), format::WarningKind::Mismatch});
        }
        max = std::max(max, jdn);
        (is_monthly ? monthly_jdn : daily_jdn).push_back(jdn);
        (is_monthly ? monthly : daily).push_back(i);
    }

    SpaceWeatherTable table;
    // The two lists share no index, so each row is moved out of `rows` at most once. The
    // day-number arrays may be rewritten here and can be moved into the table only afterwards.
    table.daily_ = sort_unique(rows, std::move(daily), daily_jdn, diagnostics);
    table.monthly_ = sort_unique(rows, std::move(monthly), monthly_jdn, diagnostics);
    rows.clear();
    if (table.daily_.empty() && table.monthly_.empty()) {
        return std::unexpected(SpaceWeatherError::malformed(1, "no parseable space-weather rows"));
    }
    table.daily_jdn_ = std::move(daily_jdn);
    table.monthly_jdn_ = std::move(monthly_jdn);

    const bool has_daily = !table.daily_jdn_.empty();
    const bool has_monthly = !table.monthly_jdn_.empty();
    if (has_daily && has_monthly) {
        table.first_jdn_ = std::min(table.daily_jdn_.front(), table.monthly_jdn_.front());
        // Either list may reach further: daily rows end the day after the last one, monthly rows
        // at the end of their last month. Days between the bounds can still lack a row.
        table.end_jdn_ = std::max(table.daily_jdn_.back() + 1, first_day_of_next_month(table.monthly_.back()));
    } else if (has_daily) {
        table.first_jdn_ = table.daily_jdn_.front();
        table.end_jdn_ = table.daily_jdn_.back() + 1;
    } else {
        table.first_jdn_ = table.monthly_jdn_.front();
        table.end_jdn_ = first_day_of_next_month(table.monthly_.back());
    }
    table.diagnostics_ = std::move(diagnostics);
    table.updated_ = std::move(updated);
    return table;
}

// A daily row for the exact date wins; otherwise the monthly row of the same year and month
// answers. Returns null when neither exists. The pointer refers to the table's own storage, so it
// must not outlive the table.
const SpaceWeatherDay* SpaceWeatherTable::day_by_jdn(std::int64_t day_number) const {
    auto it = std::lower_bound(daily_jdn_.begin(), daily_jdn_.end(), day_number);
    if (it != daily_jdn_.end() && *it == day_number) return &daily_[static_cast<std::size_t>(it - daily_jdn_.begin())];
    if (monthly_jdn_.empty()) return nullptr;
    auto mt = std::lower_bound(monthly_jdn_.begin(), monthly_jdn_.end(), day_number);
    std::size_t index = 0;
    if (mt != monthly_jdn_.end() && *mt == day_number) {
        index = static_cast<std::size_t>(mt - monthly_jdn_.begin());
    } else if (mt != monthly_jdn_.begin()) {
        // lower_bound stops at the first later row, so the candidate is the one before it. With
        // rows for 1 January and 1 February, 15 January finds February at index 1 and steps back
        // to January at 0.
        index = static_cast<std::size_t>(mt - monthly_jdn_.begin()) - 1;
    }
    const SpaceWeatherDay& row = monthly_[index];
    const civil::CivilDate date = civil::civil_date_from_day_number(day_number);
    // The nearest monthly row may belong to another month when there is a gap, so its date must
    // match before it may answer.
    if (date.year == row.year && date.month == row.month) return &row;
    return nullptr;
}

std::expected<const SpaceWeatherDay*, SpaceWeatherError> SpaceWeatherTable::required_day(std::int64_t day_number,
                                                                                        double epoch) const {
    // Any row found is returned first; the bounds only decide which error describes an absent one.
    // A hole inside coverage becomes MissingData for "record".
    if (const SpaceWeatherDay* row = day_by_jdn(day_number)) return row;
    if (day_number < first_jdn_) return std::unexpected(before_coverage(epoch, day_start_j2000_s(first_jdn_)));
    if (day_number >= end_jdn_) return std::unexpected(after_coverage(epoch, day_start_j2000_s(end_jdn_)));
    const civil::CivilDate date = civil::civil_date_from_day_number(day_number);
    return std::unexpected(missing_data("record", date.year, date.month, date.day));
}

// `margin` is the number of days before the requested one that the lookup also needs. The error
// still reports the true start of coverage, not the start plus the margin.
std::expected<void, SpaceWeatherError> SpaceWeatherTable::check_epoch_coverage(std::int64_t day_number,
                                                                               std::uint32_t margin,
                                                                               double epoch) const {
    if (day_number < first_jdn_ + static_cast<std::int64_t>(margin)) {
        return std::unexpected(before_coverage(epoch, day_start_j2000_s(first_jdn_)));
    }
    if (day_number >= end_jdn_) return std::unexpected(after_coverage(epoch, day_start_j2000_s(end_jdn_)));
    return {};
}

// The last-observed and last-predicted times are starts of days, found by scanning the daily list
// from its end; each stays unset when its class does not occur.
SpaceWeatherCoverage SpaceWeatherTable::coverage() const {
    SpaceWeatherCoverage out;
    out.first_j2000_s = day_start_j2000_s(first_jdn_);
    out.end_j2000_s = day_start_j2000_s(end_jdn_);
    for (std::size_t i = daily_.size(); i-- > 0;) {
        if (daily_[i].observation_class == ObservationClass::Observed) {
            out.last_observed_j2000_s = day_start_j2000_s(daily_jdn_[i]);
            break;
        }
    }
    for (std::size_t i = daily_.size(); i-- > 0;) {
        if (daily_[i].observation_class == ObservationClass::DailyPredicted) {
            out.last_daily_predicted_j2000_s = day_start_j2000_s(daily_jdn_[i]);
            break;
        }
    }
    return out;
}

std::expected<SpaceWeatherSample, SpaceWeatherError> SpaceWeatherTable::sample_at_with_policy(
    const SpaceWeatherPolicy& policy, double epoch) const {
    const auto day = epoch_to_day(epoch);
    if (!day) return std::unexpected(day.error());
    const std::int64_t d = day->day_number;
    // A margin of 1 refuses the first covered day at once, because the flux comes from the day
    // before.
    if (auto covered = check_epoch_coverage(d, 1, epoch); !covered) return std::unexpected(covered.error());
    // Both rows are fetched before either is checked against the policy, so an absent day is
    // reported ahead of a refused class.
    const auto today = required_day(d, epoch);
    if (!today) return std::unexpected(today.error());
    const auto yesterday = required_day(d - 1, epoch);
    if (!yesterday) return std::unexpected(yesterday.error());
    if (auto ok = admit(policy, **today); !ok) return std::unexpected(ok.error());
    if (auto ok = admit(policy, **yesterday); !ok) return std::unexpected(ok.error());
    if (!(*yesterday)->f107_obs) return std::unexpected(missing_data("F10.7_OBS", **yesterday));
    if (!(*today)->f107_obs_center81) return std::unexpected(missing_data("F10.7_OBS_CENTER81", **today));
    const auto ap = daily_ap(policy, **today);
    if (!ap) return std::unexpected(ap.error());

    SpaceWeatherSample out;
    // Mixes two days on purpose: the observed flux is yesterday's, while the 81-day centred mean
    // and the daily Ap are today's.
    out.space_weather = {*(*yesterday)->f107_obs, *(*today)->f107_obs_center81, ap->value};
    out.observation_class = less_trusted((*today)->observation_class, (*yesterday)->observation_class);
    out.ap_defaulted = ap->defaulted;
    return out;
}

std::expected<SpaceWeatherSample, SpaceWeatherError> SpaceWeatherTable::sample_at(double epoch) const {
    return sample_at_with_policy(SpaceWeatherPolicy::default_policy(), epoch);
}

std::expected<SpaceWeather, SpaceWeatherError> SpaceWeatherTable::space_weather_at(double epoch) const {
    auto sample = sample_at(epoch);
    if (!sample) return std::unexpected(sample.error());
    return sample->space_weather;
}

// Slots number three-hour intervals continuously, eight to a day, so stepping back across midnight
// is plain subtraction. Slot 8d - 9 is day d - 2, interval 7. `run` gathers the least trusted
// class, the count of substituted slots and whether the quiet level was used.
std::expected<double, SpaceWeatherError> SpaceWeatherTable::ap_slot(std::int64_t slot, const SpaceWeatherPolicy& policy,
                                                                    ApRun& run, double epoch) const {
    const std::int64_t day = floor_div(slot, 8);
    const std::int64_t k = slot - day * 8;
    const auto row = required_day(day, epoch);
    if (!row) return std::unexpected(row.error());
    if (auto ok = admit(policy, **row); !ok) return std::unexpected(ok.error());
    run.observation_class = less_trusted(run.observation_class, (*row)->observation_class);
    if (const auto& value = (*row)->ap[static_cast<std::size_t>(k)]) return static_cast<double>(*value);
    // Under this policy a blank slot is an error even when the row has a daily Ap that could
    // replace it.
    if (policy.require_geomagnetic) return std::unexpected(missing_data("AP", **row));
    if ((*row)->ap_avg) {
        ++run.bins;
        return static_cast<double>(*(*row)->ap_avg);
    }
    if ((*row)->observation_class == ObservationClass::MonthlyPredicted) {
        // The quiet level counts as a substituted slot too, so `bins` covers every slot not read
        // from the three-hourly values.
        ++run.bins;
        run.defaulted = true;
        return kQuietAp;
    }
    return std::unexpected(missing_data("AP_AVG", **row));
}

// Averages an inclusive range, so `last` must not be below `first`. One unavailable slot fails the
// whole mean rather than shrinking the divisor.
std::expected<double, SpaceWeatherError> SpaceWeatherTable::mean_ap_slots(std::int64_t first, std::int64_t last,
                                                                          const SpaceWeatherPolicy& policy,
                                                                          ApRun& run, double epoch) const {
    double sum = 0.0;
    for (std::int64_t s = first; s <= last; ++s) {
        auto value = ap_slot(s, policy, run, epoch);
        if (!value) return value;
        sum += *value;
    }
    return sum / static_cast<double>(last - first + 1);
}

std::expected<ApHistorySample, SpaceWeatherError> SpaceWeatherTable::ap_history_at_with_policy(
    const SpaceWeatherPolicy& policy, double epoch) const {
    const auto day = epoch_to_day(epoch);
    if (!day) return std::unexpected(day.error());
    const std::int64_t d = day->day_number;
    // No margin here, since the days needed depend on the time of day. The slots reach back to t -
    // 19, and required_day reports BeforeCoverage if that is too early: without gaps, the first
    // answerable epoch is 09:00 on the third covered day.
    if (auto covered = check_epoch_coverage(d, 0, epoch); !covered) return std::unexpected(covered.error());
    const auto today = required_day(d, epoch);
    if (!today) return std::unexpected(today.error());
    if (auto ok = admit(policy, **today); !ok) return std::unexpected(ok.error());
    const auto daily = daily_ap(policy, **today);
    if (!daily) return std::unexpected(daily.error());

    // Starts from today's class and daily Ap, so the final flags also account for the value placed
    // in ap[0].
    ApRun run{(*today)->observation_class, 0, daily->defaulted};
    // 10800 seconds make one three-hour slot: noon is 43200 / 10800 = 4, so t = 8d + 4.
    const std::int64_t t = 8 * d + day->seconds_of_day / 10800;
    ApHistorySample out;
    out.ap[0] = daily->value;
    // Fills ap[1] to ap[4] with the current slot and the three before it, newest first.
    for (std::size_t i = 1; i <= 4; ++i) {
        auto value = ap_slot(t - static_cast<std::int64_t>(i - 1), policy, run, epoch);
        if (!value) return std::unexpected(value.error());
        out.ap[i] = *value;
    }
    // Eight slots, starting 12 to 33 hours before the current one. Together with the single slots
    // and the next mean this makes 20 distinct slots, so `bins` cannot exceed 20.
    auto older = mean_ap_slots(t - 11, t - 4, policy, run, epoch);
    if (!older) return std::unexpected(older.error());
    out.ap[5] = *older;
    // The eight slots before those, starting 36 to 57 hours back.
    auto oldest = mean_ap_slots(t - 19, t - 12, policy, run, epoch);
    if (!oldest) return std::unexpected(oldest.error());
    out.ap[6] = *oldest;
    out.bins_from_daily_ap = run.bins;
    out.observation_class = run.observation_class;
    out.ap_defaulted = run.defaulted;
    return out;
}

std::expected<std::array<double, 7>, SpaceWeatherError> SpaceWeatherTable::ap_array_at(double epoch) const {
    auto history = ap_history_at_with_policy(SpaceWeatherPolicy::default_policy(), epoch);
    if (!history) return std::unexpected(history.error());
    return history->ap;
}

}  // namespace veldrian_core::astro::space_weather
