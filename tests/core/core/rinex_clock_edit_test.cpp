#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <variant>

#include "fixtures.hpp"
#include "rinex_clock/epoch.hpp"
#include "rinex_clock/product.hpp"

namespace rc = veldrian_core::rinex_clock;
using rc::RinexClock;
using rc::RinexClockError;
using veldrian_core::astro::time::TimeScale;

namespace {

std::string read_fixture(const std::string& name) {
    std::ifstream in(veldrian_test::fixtures_dir() / "clock" / name, std::ios::binary);
    EXPECT_TRUE(in.good()) << name;
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

const std::string kGpsHeader =
    "     3.00           C                   G                   RINEX VERSION / TYPE\n"
    "   GPS                                                      TIME SYSTEM ID\n"
    "                                                            END OF HEADER\n";

std::string as_line(const char* sat, int minute, double bias) {
    char line[96];
    std::snprintf(line, sizeof line, "AS %-4s 2010 07 01 00 %02d  0.000000  1   %19.12E", sat, minute, bias);
    return line;
}

rc::ClockRecord record(const char* sat, int minute, int second, double bias) {
    return *rc::ClockRecord::create(rc::ClockRecordType::AS, sat,
                                    rc::ClockEpoch{2010, 7, 1, 0, static_cast<std::uint8_t>(minute),
                                                   static_cast<double>(second)},
                                    {bias});
}

// The value nearest a twelve-digit decimal, as clock files state values.
double twelve(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.11e", value);
    return std::strtod(text, nullptr);
}

bool same_number(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

// The derived data an edited product keeps equals what a full re-derivation
// of the same body and keys gives.
void expect_derived_as_rebuilt(const RinexClock& edited) {
    RinexClock kept = edited;
    RinexClock rebuilt = edited;
    rebuilt.rebuild();
    const auto& a = edited.derived();
    const auto& b = rebuilt.derived();
    EXPECT_EQ(a.lines, b.lines);
    EXPECT_EQ(a.series, b.series);
    const auto& a_samples = kept.samples();
    const auto& b_samples = rebuilt.samples();
    ASSERT_EQ(a_samples.size(), b_samples.size());
    for (const auto& [name, samples] : a_samples) {
        const auto& other = b_samples.at(name);
        ASSERT_EQ(samples.size(), other.size()) << name;
        for (std::size_t k = 0; k < samples.size(); ++k) {
            EXPECT_EQ(samples[k].key, other[k].key) << name << " " << k;
            EXPECT_EQ(samples[k].instant, other[k].instant) << name << " " << k;
        }
    }
    ASSERT_EQ(a.series_gps.size(), b.series_gps.size());
    for (const auto& [name, gps] : a.series_gps) {
        const auto& other = b.series_gps.at(name);
        EXPECT_EQ(gps.disorder, other.disorder) << name;
        EXPECT_EQ(gps.bias, other.bias) << name;
        EXPECT_EQ(gps.exact, other.exact) << name;
        ASSERT_EQ(gps.seconds.size(), other.seconds.size());
        for (std::size_t k = 0; k < gps.seconds.size(); ++k) EXPECT_TRUE(same_number(gps.seconds[k], other.seconds[k]));
    }
    EXPECT_EQ(edited.notices(), rebuilt.notices());
}

// One random single-record edit: an insertion, a removal or new values.
void edit_at_random(RinexClock& product, std::mt19937_64& rng) {
    const std::size_t count = product.record_positions().size();
    const std::size_t index = rng() % (count + 1);
    switch (rng() % 3) {
        case 0: {
            // Repeats the epoch of an existing sample now and then, so
            // that inserted records compete for series points.
            const auto r = record(rng() % 2 ? "G02" : "G05", static_cast<int>(rng() % 3) * 5, 0,
                                  twelve(1e-4 * static_cast<double>(1 + rng() % 9)));
            ASSERT_TRUE(product.insert_record(index, r).has_value());
            break;
        }
        case 1:
            if (index < count) {
                ASSERT_TRUE(product.remove_record(index).has_value());
            }
            break;
        default:
            if (index < count) {
                auto view = product.view_at(product.record_positions()[index]);
                ASSERT_TRUE(view.has_value());
                std::vector<double> values = view->values;
                values[0] = twelve(1e-4 * static_cast<double>(1 + rng() % 9));
                ASSERT_TRUE(product.set_record_values(index, values).has_value());
            }
    }
}

const rc::RinexClockNotice::ReplacedRecords* replaced_records(const RinexClock& product) {
    for (const auto& notice : product.notices()) {
        if (const auto* n = std::get_if<rc::RinexClockNotice::ReplacedRecords>(&notice.value)) return n;
    }
    return nullptr;
}

}  // namespace

TEST(RinexClockEdits, SingleEditsKeepTheDerivedDataAsARebuildWouldGiveIt) {
    auto product = RinexClock::parse(read_fixture("igs15904.clk"));
    ASSERT_TRUE(product.has_value());
    std::mt19937_64 rng(17);
    for (int step = 0; step < 120; ++step) {
        edit_at_random(*product, rng);
        SCOPED_TRACE(step);
        expect_derived_as_rebuilt(*product);
    }
    const auto keys = product->order_keys();
    EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()) && std::adjacent_find(keys.begin(), keys.end()) == keys.end());
}

TEST(RinexClockEdits, RecordsRestatingAnInstantStayNamedThroughEditsAsARebuildNamesThem) {
    // Lines 4-12: G02 at 00:00 three times (the third as the second), G05 at
    // 00:05 twice with other values, G02 at 00:10 twice alike.
    const std::string text = kGpsHeader + as_line("G02", 0, 1e-3) + "\n" + as_line("G02", 0, 2e-3) + "\n" +
                             as_line("G02", 0, 2e-3) + "\n" + as_line("G05", 5, 3e-3) + "\n" +
                             as_line("G02", 5, 4e-3) + "\n" + as_line("G05", 5, 5e-3) + "\n" +
                             as_line("G02", 10, 6e-3) + "\n" + as_line("G02", 10, 6e-3) + "\n" +
                             as_line("G05", 10, 7e-3) + "\n";
    for (const bool strict : {true, false}) {
        SCOPED_TRACE(strict);
        std::optional<RinexClock> read;
        if (strict) {
            auto parsed = RinexClock::parse(text);
            ASSERT_TRUE(parsed.has_value());
            read = std::move(*parsed);
        } else {
            read = RinexClock::parse_lossy(text);
        }
        const auto* notice = replaced_records(*read);
        ASSERT_NE(notice, nullptr);
        EXPECT_EQ(notice->lines, (std::vector<std::size_t>{5, 9}));
        EXPECT_EQ(notice->replaced_lines, (std::vector<std::size_t>{4, 7}));
        EXPECT_EQ(rc::RinexClockNotice{*notice}.message(),
                  "2 records restate the clock and epoch of an earlier record with other values; the later is the "
                  "sample: line 5 replaces line 4, line 9 replaces line 7");
        EXPECT_EQ(read->derived().series.at("G05").front().bias_s, 5e-3);
    }
    // Taking out the middle one of three pairs the first with the third.
    auto product = RinexClock::parse(text);
    ASSERT_TRUE(product->remove_record(1).has_value());
    expect_derived_as_rebuilt(*product);
    ASSERT_NE(replaced_records(*product), nullptr);
    EXPECT_EQ(replaced_records(*product)->lines, (std::vector<std::size_t>{6, 9}));
    EXPECT_EQ(replaced_records(*product)->replaced_lines, (std::vector<std::size_t>{4, 7}));
    std::mt19937_64 rng(5);
    for (int step = 0; step < 200; ++step) {
        edit_at_random(*product, rng);
        SCOPED_TRACE(step);
        expect_derived_as_rebuilt(*product);
    }
}

TEST(RinexClockEdits, ExhaustedKeyGapsRenumberOnceAndKeepTheSeries) {
    auto product = RinexClock::parse(kGpsHeader + as_line("G01", 0, 1e-3) + "\n" + as_line("G01", 1, 2e-3) + "\n");
    ASSERT_TRUE(product.has_value());
    // Each insertion before the second record halves the gap below it; after
    // twenty the gap is gone and the body is renumbered.
    for (int k = 0; k < 24; ++k) {
        ASSERT_TRUE(product->insert_record(1, record("G01", 0, 30, twelve(1e-4 * (k + 1)))).has_value());
        expect_derived_as_rebuilt(*product);
    }
    const auto& keys = product->order_keys();
    EXPECT_EQ(keys.front(), std::uint64_t{1} << 20);
    EXPECT_TRUE(std::adjacent_find(keys.begin(), keys.end(), std::greater_equal<>()) == keys.end());
    // Each insertion went before the ones made earlier, so the first one
    // made is the last in file order and shows at 00:00:30.
    const auto& points = product->derived().series.at("G01");
    ASSERT_EQ(points.size(), 3u);
    EXPECT_EQ(points[1].bias_s, 1e-4);
}

TEST(RinexClockEdits, RefusedBatchEditsChangeNothing) {
    auto product = RinexClock::parse(read_fixture("igs15904.clk"));
    ASSERT_TRUE(product.has_value());
    const RinexClock before = *product;
    std::size_t calls = 0;
    const auto edited = product->edit_records([&](const rc::ClockRecord&) -> std::optional<std::vector<double>> {
        return ++calls == 100 ? std::vector<double>{0.1 + 0.2} : std::vector<double>{1e-3};
    });
    ASSERT_FALSE(edited.has_value());
    EXPECT_EQ(edited.error(), RinexClockError::invalid_input(
                                  "bias", "value cannot be represented in Fortran E19.12 format without loss of precision"));
    EXPECT_TRUE(*product == before);
    EXPECT_EQ(product->to_rinex_string().value(), before.to_rinex_string().value());
}

TEST(RinexClockWriter, RenderedLinesFollowTheSourceLineEndings) {
    const std::string crlf = "     3.00           C                   G                   RINEX VERSION / TYPE\r\n"
                             "                                                            END OF HEADER\r\n" +
                             as_line("G01", 0, 1e-3);  // no final line ending
    auto product = RinexClock::parse(crlf);
    ASSERT_TRUE(product.has_value());
    ASSERT_TRUE(product->insert_record(1, record("G02", 1, 0, 2e-3)).has_value());
    const std::string g02 = "AS G02  2010 07 01 00 01  0.000000  1    0.200000000000E-02";
    EXPECT_EQ(product->to_rinex_string().value(), crlf + "\r\n" + g02 + "\r\n");
    auto bare = RinexClock::parse(as_line("G01", 0, 1e-3));
    ASSERT_TRUE(bare.has_value());
    ASSERT_TRUE(bare->insert_record(0, record("G02", 1, 0, 2e-3)).has_value());
    EXPECT_EQ(bare->to_rinex_string().value(), g02 + "\n" + as_line("G01", 0, 1e-3));
}

TEST(RinexClockWriter, V304SecondValuesFollowTheLastColumnTheFileUses) {
    const std::string header =
        "3.04                 C                    G                    RINEX VERSION / TYPE\n"
        "   GPS                                                           TIME SYSTEM ID\n"
        "                                                                 END OF HEADER\n";
    for (const bool to_85 : {false, true}) {
        SCOPED_TRACE(to_85);
        const std::string gap = to_85 ? "  " : " ";
        const std::string line = "AS G01       2010 07 01 00 00  0.000000  2    0.100000000000E-02" + gap +
                                 " 0.200000000000E-11";
        auto product = RinexClock::parse(header + line + "\n");
        ASSERT_TRUE(product.has_value());
        EXPECT_EQ(product->last_column_85(), to_85);
        ASSERT_TRUE(product->set_record_values(0, {3e-3, 4e-12}).has_value());
        const std::string written = product->to_rinex_string().value();
        EXPECT_EQ(written.substr(header.size()),
                  "AS G01       2010 07 01 00 00  0.000000  2    0.300000000000E-02" + gap + " 0.400000000000E-11\n");
    }
}

TEST(RinexClockQueries, GpsSecondsBisectionAnswersAsTheWalk) {
    const std::string text = read_fixture("COD0MGXFIN_20211180000_01D_30S_CLK.CLK");
    auto read = RinexClock::parse(text);
    ASSERT_TRUE(read.has_value());
    auto built = RinexClock::from_series_rows(read->series_rows());
    ASSERT_TRUE(built.has_value());
    std::mt19937_64 rng(29);
    // Uneven sampling with gaps of every size, where the search's first
    // guess on an even grid is far from the bracket.
    rc::SeriesRow uneven{"E11", {}};
    double g = 1261872000.0;
    for (int k = 0; k < 500; ++k) {
        g += std::ldexp(1.0, static_cast<int>(rng() % 16)) + 0.5 * static_cast<double>(rng() % 3);
        uneven.second.emplace_back(g, twelve(1e-4 * static_cast<double>(1 + rng() % 1000)));
    }
    auto irregular = RinexClock::from_series_rows({uneven});
    ASSERT_TRUE(irregular.has_value());
    for (const RinexClock* product : {&*read, &*built, &*irregular}) {
        for (const auto& [name, points] : product->derived().series) {
            ASSERT_EQ(product->derived().series_gps.at(name).disorder, 0u) << name;
            const double first = *points.front().gps_seconds();
            const double last = *points.back().gps_seconds();
            for (int k = 0; k < 40; ++k) {
                // Sample epochs, points between them, and seconds just off both ends.
                double g = first + std::uniform_real_distribution<double>(-40.0, last - first + 40.0)(rng);
                if (k % 4 == 0) g = *points[rng() % points.size()].gps_seconds();
                const auto split = rc::gps_seconds_split(g);
                ASSERT_TRUE(split.has_value());
                const rc::Instant query{*split, TimeScale::Gpst};
                auto walk = rc::sample_at_gps_seconds(points, query, g);
                if (!walk) walk = rc::interpolate(points, {query, rc::PointEpochSource::gps_seconds(g)});
                const auto answer = product->clock_s_at_gps_seconds(name, g);
                ASSERT_TRUE(answer.has_value());
                EXPECT_EQ(*answer, walk) << name << " " << g;
            }
        }
    }
}

TEST(RinexClockBuilt, FromSeriesRowsRestatesTheRowsItWasBuiltFrom) {
    const std::vector<rc::SeriesRow> rows = {
        {"G01", {{1261872000.0, 1e-3}, {1261872030.5, -2e-3}, {1261872060.25, 3.5e-4}}},
        {"G02", {{-62451561600.0, 0.0}}},
    };
    auto built = RinexClock::from_series_rows(rows);
    ASSERT_TRUE(built.has_value());
    EXPECT_EQ(built->series_rows(), rows);
    const std::string text = built->to_rinex_string().value();
    auto read = RinexClock::parse(text);
    ASSERT_TRUE(read.has_value()) << read.error().message();
    EXPECT_EQ(read->series_rows(), rows);
    EXPECT_FALSE(*read == *built);
}
