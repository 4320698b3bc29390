// Throughput of the clock foundations, for bench/bench_rinex_clock.py.
//
//   veldrian_bench_rinex_clock [repeats] [only]
//
// (`only` names one measurement: e19, civil, interp or query)
// prints one line of key=value pairs:
//   e19_per_s      canonical E19.12 values written per second (one core);
//   civil_per_s    civil fields to a split Julian date and back, exactly;
//   interp_us      microseconds per interpolation query over a day of 30-s
//                  samples read from civil epochs (2880 points);
//   interp_gps_us  the same over samples built from GPS-seconds rows;
//   query_built_ns RinexClock::clock_s_at_gps_seconds, nanoseconds per query,
//                  on a product built from GPS-seconds rows (2880 samples of
//                  the queried satellite among 32);
//   query_read_ns  the same on the product read back from its written text.
// Every pass checks its results; a wrong result prints what failed and
// exits with status 1, since a benchmark that computed nothing proves
// nothing.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <random>
#include <string>
#include <vector>

#include "rinex_clock/epoch.hpp"
#include "rinex_clock/numeric.hpp"
#include "rinex_clock/point.hpp"
#include "rinex_clock/product.hpp"

namespace {

namespace rc = veldrian_core::rinex_clock;
using veldrian_core::astro::time::TimeScale;
using veldrian_core::validate::ValidCivilFemtosecond;

// The thread's own CPU time: the machine may be shared, and a rate "on one
// core" should not count the time the thread waited for it.
double thread_seconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

template <class F>
double best_of(int repeats, F&& pass) {
    double best = 0.0;
    for (int r = 0; r < repeats; ++r) {
        const double start = thread_seconds();
        if (!pass()) std::exit(1);
        const double elapsed = thread_seconds() - start;
        if (r == 0 || elapsed < best) best = elapsed;
    }
    return best;
}

double bench_format(int repeats) {
    // Clock biases and rates as products state them: 12 significant digits.
    std::mt19937_64 rng(7);
    std::uniform_int_distribution<std::int64_t> mantissa(100000000000, 999999999999);
    std::uniform_int_distribution<int> exponent(-25, -3);
    std::vector<double> values(1 << 20);
    for (double& v : values) {
        char buf[48];
        std::snprintf(buf, sizeof buf, "%s%lldE%d", (rng() & 1) ? "-" : "", static_cast<long long>(mantissa(rng)),
                      exponent(rng));
        v = std::strtod(buf, nullptr);
    }
    std::vector<char> out(values.size() * 19);
    const double s = best_of(repeats, [&] {
        for (std::size_t k = 0; k < values.size(); ++k) {
            if (!rc::numeric::format_e19_12_into("bias", values[k], out.data() + 19 * k)) {
                std::fprintf(stderr, "format refused %.17g\n", values[k]);
                return false;
            }
        }
        return out[3] != ' ';
    });
    return static_cast<double>(values.size()) / s;
}

double bench_civil(int repeats) {
    std::mt19937_64 rng(11);
    std::vector<ValidCivilFemtosecond> fields(1 << 18);
    for (auto& f : fields) {
        f = ValidCivilFemtosecond{static_cast<std::int64_t>(1980 + rng() % 50),
                                  static_cast<std::uint32_t>(1 + rng() % 12),
                                  static_cast<std::uint32_t>(1 + rng() % 28),
                                  static_cast<std::uint32_t>(rng() % 24),
                                  static_cast<std::uint32_t>(rng() % 60),
                                  static_cast<std::uint32_t>(rng() % 60),
                                  static_cast<std::uint32_t>(rng() % 1000000),
                                  static_cast<std::uint32_t>((rng() % 10000) * 100000)};
    }
    const double s = best_of(repeats, [&] {
        for (const auto& f : fields) {
            const auto split = rc::civil_to_julian_split(f, TimeScale::Gpst);
            if (!split) return false;
            const auto back = rc::civil_read_as_split(split->jd_whole, split->fraction, TimeScale::Gpst);
            if (!back || !(*back == f)) {
                std::fprintf(stderr, "civil round trip failed for year %lld\n", static_cast<long long>(f.year));
                return false;
            }
        }
        return true;
    });
    return static_cast<double>(fields.size()) / s;
}

double bench_interpolate(int repeats, bool from_civil) {
    std::vector<rc::ClockPoint> points;
    const double day_start = 1261872000.0;  // 2020-01-01 00:00:00 GPST
    for (int k = 0; k < 2880; ++k) {
        const double bias = 1e-4 + 1e-9 * k;
        if (from_civil) {
            const std::uint32_t s = static_cast<std::uint32_t>(30 * k);
            const ValidCivilFemtosecond f{2020, 1, 1, s / 3600, s % 3600 / 60, s % 60, 0, 0};
            points.push_back({*rc::civil_to_instant(TimeScale::Gpst, f), rc::PointEpochSource::civil(f), {}, bias});
        } else {
            points.push_back(*rc::point_from_gps_seconds_row(day_start + 30.0 * k, bias));
        }
    }
    std::mt19937_64 rng(3);
    std::uniform_real_distribution<double> offset(0.0, 86370.0);
    std::vector<rc::ClockPoint> queries;
    for (int k = 0; k < 20000; ++k) queries.push_back(*rc::point_from_gps_seconds_row(day_start + offset(rng), 0.0));
    const double s = best_of(repeats, [&] {
        for (const auto& q : queries) {
            const auto bias = rc::interpolate(points, q.epoch_ref());
            if (!bias || !(*bias >= 1e-4)) {
                std::fprintf(stderr, "interpolation failed\n");
                return false;
            }
        }
        return true;
    });
    return s / static_cast<double>(queries.size()) * 1e6;
}

// Nanoseconds per clock_s_at_gps_seconds query on a built product and on
// the product read back from its text.
std::pair<double, double> bench_query(int repeats) {
    const double day_start = 1261872000.0;  // 2020-01-01 00:00:00 GPST
    std::vector<rc::SeriesRow> rows;
    for (int sat = 1; sat <= 32; ++sat) {
        char name[8];
        std::snprintf(name, sizeof name, "G%02d", sat);
        rc::SeriesRow row{name, {}};
        for (int k = 0; k < 2880; ++k) {
            // Twelve significant digits, as products state biases.
            char bias[32];
            std::snprintf(bias, sizeof bias, "%.11e", 1e-4 * sat + 1e-9 * k);
            row.second.emplace_back(day_start + 30.0 * k, std::strtod(bias, nullptr));
        }
        rows.push_back(std::move(row));
    }
    auto built = rc::RinexClock::from_series_rows(rows);
    if (!built) {
        std::fprintf(stderr, "build refused: %s\n", built.error().message().c_str());
        std::exit(1);
    }
    auto text = built->to_rinex_string();
    if (!text) {
        std::fprintf(stderr, "write refused: %s\n", text.error().message().c_str());
        std::exit(1);
    }
    auto read = rc::RinexClock::parse(*text);
    if (!read) {
        std::fprintf(stderr, "read refused: %s\n", read.error().message().c_str());
        std::exit(1);
    }
    std::mt19937_64 rng(5);
    std::uniform_real_distribution<double> offset(0.0, 86370.0);
    std::vector<double> queries;
    for (int k = 0; k < 20000; ++k) queries.push_back(day_start + offset(rng));
    const auto time = [&](const rc::RinexClock& product) {
        const double s = best_of(repeats, [&] {
            for (const double q : queries) {
                const auto bias = product.clock_s_at_gps_seconds("G17", q);
                if (!bias || !*bias || !(**bias >= 17e-4)) {
                    std::fprintf(stderr, "query failed at %.17g\n", q);
                    return false;
                }
            }
            return true;
        });
        return s / static_cast<double>(queries.size()) * 1e9;
    };
    return {time(*built), time(*read)};
}

}  // namespace

int main(int argc, char** argv) {
    const int repeats = argc > 1 ? std::atoi(argv[1]) : 5;
    const std::string only = argc > 2 ? argv[2] : "";
    const auto wanted = [&](const char* name) { return only.empty() || only == name; };
    const double e19 = wanted("e19") ? bench_format(repeats) : 0.0;
    const double civil = wanted("civil") ? bench_civil(repeats) : 0.0;
    const double interp = wanted("interp") ? bench_interpolate(repeats, true) : 0.0;
    const double interp_gps = wanted("interp") ? bench_interpolate(repeats, false) : 0.0;
    const auto query = wanted("query") ? bench_query(repeats) : std::pair<double, double>{0.0, 0.0};
    std::printf("e19_per_s=%.0f civil_per_s=%.0f interp_us=%.3f interp_gps_us=%.3f query_built_ns=%.1f "
                "query_read_ns=%.1f\n",
                e19, civil, interp, interp_gps, query.first, query.second);
    return 0;
}
