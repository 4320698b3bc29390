// Products built from clock samples, the row views of the series and the
// clock queries. A built product holds every record as a typed AS record
// whose epoch is an instant in its constructed time scale; the queries
// bisect the series the derived data keeps sorted.
#include <algorithm>
#include <cmath>
#include <span>

#include "id/id.hpp"
#include "interrupt/interrupt.hpp"
#include "rinex_clock/epoch.hpp"
#include "rinex_clock/product.hpp"
#include "rinex_clock/product_internal.hpp"
#include "validate/numbers.hpp"

namespace veldrian_core::rinex_clock {
namespace {

using Error = RinexClockError;

Error outside_civil_years() {
    return Error::invalid_input("gps_seconds", "outside the civil years 1 through 9999 that a clock epoch can name");
}

std::expected<void, RinexClockError> check_split(const Instant& instant) {
    if (const auto* split = std::get_if<JulianDateSplit>(&instant.repr)) {
        if (!std::isfinite(split->jd_whole) || !std::isfinite(split->fraction)) {
            return std::unexpected(Error::invalid_input("epoch", "must be finite"));
        }
        if (std::fabs(split->fraction) > 1.0) {
            return std::unexpected(Error::invalid_input("epoch", "Julian-date fraction out of range"));
        }
    }
    return {};
}

// The first index whose value is not below `x`, as std::lower_bound finds
// it in the ascending `values`. Clock series are mostly evenly sampled, so
// the search starts where the value would sit on an even grid and gallops
// from there: a query then costs a few steps, not a bisection of the day.
std::size_t lower_bound_from_guess(const std::vector<double>& values, double x) {
    const std::size_t n = values.size();
    if (n == 0 || !(values[0] < x)) return 0;
    if (values[n - 1] < x) return n;
    // Here values[0] < x <= values[n - 1].
    const double span = values[n - 1] - values[0];
    const double place = span > 0.0 ? (x - values[0]) / span * static_cast<double>(n - 1) : 0.0;
    std::size_t guess = place >= 0.0 && place < static_cast<double>(n) ? static_cast<std::size_t>(place) : 0;
    std::size_t lo = 0;
    std::size_t hi = n - 1;
    std::size_t step = 1;
    if (values[guess] < x) {
        lo = guess;
        hi = std::min(lo + step, n - 1);
        while (values[hi] < x) {
            lo = hi;
            step *= 2;
            hi = std::min(lo + step, n - 1);
        }
    } else {
        hi = guess;
        lo = hi >= step ? hi - step : 0;
        while (!(values[lo] < x)) {
            hi = lo;
            step *= 2;
            lo = hi >= step ? hi - step : 0;
        }
    }
    // values[lo] < x <= values[hi].
    return static_cast<std::size_t>(std::lower_bound(values.begin() + static_cast<std::ptrdiff_t>(lo) + 1,
                                                     values.begin() + static_cast<std::ptrdiff_t>(hi), x) -
                                    values.begin());
}

TimeScale timeline_of(TimeScale scale) { return scale == TimeScale::Qzsst ? TimeScale::Gpst : scale; }

bool is_split(const Instant& instant) { return std::holds_alternative<JulianDateSplit>(instant.repr); }

// Whether every point is a split instant of one scale: the points are then
// one timeline in time order, and the bracket of a query is found by
// bisection. (Points sort by scale first and, within a scale, split
// instants before nanosecond ones, so the two ends decide.)
bool one_timeline(std::span<const ClockPoint> points) {
    return !points.empty() && points.front().epoch.scale == points.back().epoch.scale && is_split(points.back().epoch);
}

// The interpolation walk over a satellite's points: it stops at the first
// point the query cannot be compared with, so only the leading run of
// comparable points can bracket the query.
std::optional<double> walk_interpolate(std::span<const ClockPoint> points, PointEpochRef query) {
    if (one_timeline(points)) return interpolate(points, query);
    std::size_t run = 0;
    while (run < points.size() && is_split(points[run].epoch) && is_split(query.instant) &&
           timeline_of(points[run].epoch.scale) == timeline_of(query.instant.scale)) {
        ++run;
    }
    return interpolate(points.first(run), query);
}

// The bias of the one point whose GPS seconds are exactly `gps_seconds`.
std::optional<double> walk_sample(std::span<const ClockPoint> points, const Instant& query, double gps_seconds) {
    if (one_timeline(points)) return sample_at_gps_seconds(points, query, gps_seconds);
    const ClockPoint* found = nullptr;
    for (const ClockPoint& point : points) {
        if (point.gps_seconds() != gps_seconds) continue;
        if (found != nullptr) return std::nullopt;
        found = &point;
    }
    return found ? std::optional<double>(found->bias_s) : std::nullopt;
}

}  // namespace

std::expected<RinexClock, RinexClockError> RinexClock::from_clock_points(TimeScale time_scale,
                                                                        std::vector<PointRow> rows) {
    std::map<std::string, std::vector<ClockPoint>, std::less<>> merged;
    for (PointRow& row : rows) {
        // Names are read as a record's AS name is: a satellite identifier,
        // kept in its canonical text, so what is written reads back as the
        // same series.
        const auto id = id::GnssSatelliteId::parse(validate::trim_white_space(row.first));
        if (!id) return std::unexpected(Error::invalid_input("satellite", "not a RINEX satellite identifier"));
        for (std::size_t k = 0; k < row.second.size(); ++k) {
            interrupt::poll_at_line(k);
            if (auto valid = validate_clock_point(row.second[k]); !valid) return std::unexpected(valid.error());
        }
        for (std::size_t k = 0; k < row.second.size(); ++k) {
            interrupt::poll_at_line(k);
            const ClockPoint& point = row.second[k];
            if (k > 0) {
                const ClockPoint& before = row.second[k - 1];
                if (detail::instant_order(before.epoch, before.source, point.epoch, point.source) >= 0) {
                    return std::unexpected(Error::invalid_input("epoch", "must be strictly increasing"));
                }
            }
        }
        auto& points = merged[id->token()];
        points.insert(points.end(), std::make_move_iterator(row.second.begin()),
                      std::make_move_iterator(row.second.end()));
    }
    RinexClock out;
    for (auto& [name, points] : merged) {
        for (ClockPoint& point : points) {
            interrupt::poll_at_line(out.body_.size());
            TypedRecord record;
            record.epoch = TypedRecord::InstantEpoch{point.epoch, std::move(point.source)};
            record.name = name;
            record.values.reserve(1 + point.additional_values.size());
            record.values.push_back(point.bias_s);
            record.values.insert(record.values.end(), point.additional_values.begin(), point.additional_values.end());
            record.record_type = ClockRecordType::AS;
            out.record_positions_.push_back(out.body_.size());
            out.keys_.push_back(detail::read_order_key(out.body_.size()));
            out.body_.push_back(BodyEntry::of_typed(std::move(record)));
        }
    }
    out.constructed_ = time_scale;
    out.rebuild();
    return out;
}

std::expected<RinexClock, RinexClockError> RinexClock::from_series_rows(const std::vector<SeriesRow>& rows) {
    std::vector<PointRow> points;
    points.reserve(rows.size());
    for (const auto& [satellite, samples] : rows) {
        PointRow row{satellite, {}};
        row.second.reserve(samples.size());
        for (const auto& [seconds, bias] : samples) {
            auto point = point_from_gps_seconds_row(seconds, bias);
            if (!point) return std::unexpected(std::move(point.error()));
            row.second.push_back(std::move(*point));
        }
        points.push_back(std::move(row));
    }
    return from_clock_points(TimeScale::Gpst, std::move(points));
}

std::expected<RinexClock, RinexClockError> RinexClock::from_instant_series_rows(
    TimeScale time_scale, const std::vector<InstantSeriesRow>& rows) {
    std::vector<PointRow> points;
    points.reserve(rows.size());
    for (const auto& [satellite, samples] : rows) {
        PointRow row{satellite, {}};
        row.second.reserve(samples.size());
        for (const auto& [instant, bias] : samples) row.second.push_back(point_from_instant_row(instant, bias));
        points.push_back(std::move(row));
    }
    return from_clock_points(time_scale, std::move(points));
}

std::vector<SeriesRow> RinexClock::series_rows() const {
    std::vector<SeriesRow> out;
    out.reserve(derived_.series.size());
    for (const auto& [name, points] : derived_.series) {
        interrupt::poll();
        out.emplace_back(name, rinex_clock::series_rows(points));
    }
    return out;
}

std::vector<InstantSeriesRow> RinexClock::instant_series_rows() const {
    std::vector<InstantSeriesRow> out;
    out.reserve(derived_.series.size());
    for (const auto& [name, points] : derived_.series) {
        InstantSeriesRow row{name, {}};
        row.second.reserve(points.size());
        for (const ClockPoint& point : points) {
            interrupt::poll_at_line(row.second.size());
            row.second.emplace_back(point.epoch, point.bias_s);
        }
        out.push_back(std::move(row));
    }
    return out;
}

std::expected<std::optional<double>, RinexClockError> RinexClock::clock_s(std::string_view satellite,
                                                                          const ClockEpoch& epoch) const {
    if (!time_scale_) {
        return std::unexpected(
            Error::invalid_input("time_system", "the product's time system does not resolve to a time scale"));
    }
    const TimeScale scale = *time_scale_;
    const auto civil = clock_epoch_to_civil(epoch, scale != TimeScale::Utc);
    if (!civil) return std::unexpected(Error::invalid_input("epoch", "invalid civil clock epoch"));
    const auto split = civil_to_julian_split(*civil, scale);
    if (!split) return std::unexpected(Error::invalid_input("epoch", "invalid civil clock epoch"));
    const Instant query{*split, scale};
    if (auto checked = check_split(query); !checked) return std::unexpected(checked.error());
    const auto* points = series_of(satellite);
    if (points == nullptr) return std::optional<double>{};
    const PointEpochSource source = PointEpochSource::civil(*civil);
    return walk_interpolate(*points, {query, source});
}

std::expected<std::optional<double>, RinexClockError> RinexClock::clock_s_at_instant(std::string_view satellite,
                                                                                     const Instant& epoch) const {
    if (auto checked = check_split(epoch); !checked) return std::unexpected(checked.error());
    const auto* points = series_of(satellite);
    if (points == nullptr) return std::optional<double>{};
    static const PointEpochSource kNone = PointEpochSource::none();
    return walk_interpolate(*points, {epoch, kNone});
}

std::expected<std::optional<double>, RinexClockError> RinexClock::clock_s_at_gps_seconds(std::string_view satellite,
                                                                                         double gps_seconds) const {
    if (!std::isfinite(gps_seconds)) return std::unexpected(Error::invalid_input("gps_seconds", "must be finite"));
    if (gps_seconds < kFirstCivilGpsSeconds || !(gps_seconds < kEndCivilGpsSeconds)) {
        return std::unexpected(outside_civil_years());
    }
    // While every point has GPS seconds in non-decreasing order, the points
    // equal to the query are a run of equal numbers, and a point's rounded
    // seconds above (below) the query's exact ones put the point itself
    // after (before) it: bisecting the numbers finds the bracket the walk
    // over exact elapsed time finds.
    const auto cache = derived_.series_gps.find(satellite);
    if (cache == derived_.series_gps.end()) return std::optional<double>{};
    const SeriesGps& gps = cache->second;
    if (gps.disorder == 0) {
        const std::vector<double>& seconds = gps.seconds;
        const std::size_t at = lower_bound_from_guess(seconds, gps_seconds);
        std::size_t equal = 0;
        while (at + equal < seconds.size() && seconds[at + equal] == gps_seconds && equal < 2) ++equal;
        if (equal == 1) return std::optional<double>(gps.bias[at]);
        if (equal == 0) {
            if (at == 0 || at == seconds.size()) return std::optional<double>{};
            // Seconds that are the points' exact elapsed times make the two
            // differences single IEEE subtractions, each rounded once as
            // the exact differences are.
            if (gps.exact[at - 1] && gps.exact[at]) {
                const double dt = seconds[at] - seconds[at - 1];
                const double t = gps_seconds - seconds[at - 1];
                const double b0 = gps.bias[at - 1];
                return std::optional<double>(b0 + (t * (gps.bias[at] - b0)) / dt);
            }
            const auto split = gps_seconds_split(gps_seconds);
            if (!split) return std::unexpected(outside_civil_years());
            const PointEpochSource source = PointEpochSource::gps_seconds(gps_seconds);
            return interpolate(std::span<const ClockPoint>(*series_of(satellite)).subspan(at - 1, 2),
                               {Instant{*split, TimeScale::Gpst}, source});
        }
    }
    const auto* points = series_of(satellite);
    const auto split = gps_seconds_split(gps_seconds);
    if (!split) return std::unexpected(outside_civil_years());
    if (points == nullptr) return std::optional<double>{};
    const Instant query{*split, TimeScale::Gpst};
    if (const auto exact = walk_sample(*points, query, gps_seconds)) return exact;
    const PointEpochSource source = PointEpochSource::gps_seconds(gps_seconds);
    return walk_interpolate(*points, {query, source});
}

}  // namespace veldrian_core::rinex_clock
