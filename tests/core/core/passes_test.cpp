/*
 * Checks satellite pass prediction from the single-satellite search up to fleets and coverage
 * grids. Element sets are read from fixture files and run through the pass finder, look angles and
 * ground tracks; early tests compare with fixed reference numbers, while later ones use the
 * single-satellite calls as the reference for batch, fleet and grid results. Those comparisons are
 * mostly exact, so sharing rotations or threads may not change a rounding. One decayed element set
 * is mixed in repeatedly to show that a failure stays in its own slot. Instants are UTC
 * microseconds since 1970.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include "astro/coverage/coverage.hpp"
#include "astro/passes/batch.hpp"
#include "astro/passes/chunks.hpp"
#include "astro/passes/pass_search.hpp"
#include "fixtures.hpp"

namespace ps = veldrian_core::astro::passes;
namespace sgp4 = veldrian_core::astro::sgp4;
using ps::GroundStation;
using ps::PassError;
using ps::UtcInstant;
using veldrian_core::astro::time::DegradeReason;
using veldrian_core::astro::time::eop::ValidityMode;

namespace {

// The element set whose line 1 starts with "1 {catalog}" in a fixture file.
sgp4::Satellite satellite(const std::string& file, const std::string& catalog) {
    std::ifstream in(veldrian_test::fixtures_dir() / "tle" / file);
    std::string line, line1;
    while (std::getline(in, line)) {
        if (line.rfind("1 " + catalog, 0) == 0) line1 = line.substr(0, 69);
        else if (!line1.empty() && line.rfind("2 " + catalog, 0) == 0) {
            return *sgp4::Satellite::from_tle_with_opsmode(line1, line.substr(0, 69), sgp4::OpsMode::Afspc);
        }
    }
    ADD_FAILURE() << catalog;
    return *sgp4::Satellite::from_tle_with_opsmode(line1, line1, sgp4::OpsMode::Afspc);
}

// Degrees with west negative, then altitude in metres.
const GroundStation kStanford{37.4269, -122.1733, 30.0};
constexpr std::int64_t kDayUs = 86'400'000'000;
// Midnight UTC on 2012-10-31; the constant below it is midnight on 2006-06-26. They are chosen per
// element set, since SGP4 predictions are good only near the set's own epoch.
constexpr UtcInstant k20121031{1'351'641'600'000'000};
constexpr UtcInstant k20060626{1'151'280'000'000'000};

// The mask is in degrees, the step and tolerance in seconds.
ps::PassSearchConfig config(double mask, double step = 30.0, double tol = 1e-6) { return {mask, step, tol}; }

}  // namespace

TEST(Passes, GpsSatelliteOverOneDay) {
    const auto sat = satellite("tle_nav.txt", "19802");
    const auto passes = ps::find_passes_for_satellite(sat, kStanford, k20121031, UtcInstant{k20121031.unix_us + kDayUs},
                                                      config(10.0));
    ASSERT_TRUE(passes.has_value()) << passes.error().display();
    ASSERT_EQ(passes->size(), 1u);
    const ps::SatellitePass& p = (*passes)[0];
    // Rise and set are refined to a tolerance of one microsecond, hence the margin of 2. The
    // culmination gets 1000 because elevation is nearly flat at its peak, so a tiny change in
    // angle shifts the time a lot.
    EXPECT_NEAR(p.aos_unix_us.unix_us, 1351642921334597, 2);
    EXPECT_NEAR(p.los_unix_us.unix_us, 1351671184620228, 2);
    EXPECT_NEAR(p.culmination_unix_us.unix_us, 1351655798462988, 1000);
    EXPECT_NEAR(p.max_elevation_deg, 69.197496, 5e-7);

    // Four hours in, about three minutes after the culmination, so the elevation expected here
    // sits just under the maximum found above.
    const UtcInstant four{k20121031.unix_us + 4 * 3'600'000'000};
    const auto arc = ps::look_angle_arc(sat, kStanford, std::vector<UtcInstant>{four});
    ASSERT_TRUE(arc.has_value());
    EXPECT_NEAR((*arc)[0].azimuth_deg, 339.2934237, 1e-7);
    EXPECT_NEAR((*arc)[0].elevation_deg, 69.1708259, 1e-7);
    EXPECT_NEAR((*arc)[0].range_km, 21872.9510649, 1e-7);
}

// The passes here last roughly 262, 325 and 387 s, so a search that really sampled once an hour
// could step over them. Finding all three shows that the requested 3600 s is an upper limit which
// the orbit can shorten.
TEST(Passes, LowOrbitStepCappedToThePeriod) {
    const auto sat = satellite("SGP4-VER.TLE", "06251");
    const auto passes = ps::find_passes_for_satellite(sat, kStanford, k20060626, UtcInstant{k20060626.unix_us + kDayUs},
                                                      config(10.0, 3600.0));
    ASSERT_TRUE(passes.has_value());
    const std::int64_t aos[] = {1151288806014890, 1151294521294927, 1151348564474064};
    const std::int64_t los[] = {1151289068288840, 1151294846845947, 1151348951778660};
    const double top[] = {17.4654, 28.2984, 81.4604};
    ASSERT_EQ(passes->size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_NEAR((*passes)[i].aos_unix_us.unix_us, aos[i], 2);
        EXPECT_NEAR((*passes)[i].los_unix_us.unix_us, los[i], 2);
        EXPECT_NEAR((*passes)[i].max_elevation_deg, top[i], 5e-5);
        // A pass must peak strictly between its ends; the peak may not be reported as one of the
        // crossings.
        EXPECT_LT((*passes)[i].aos_unix_us, (*passes)[i].culmination_unix_us);
        EXPECT_LT((*passes)[i].culmination_unix_us, (*passes)[i].los_unix_us);
    }
}

TEST(Passes, UtcWindowPastTheUt1Table) {
    const auto sat = satellite("SGP4-VER.TLE", "06251");
    // 06251 has decayed long before; the window is checked at its ends first.
    const UtcInstant start{1'817'078'400'000'000};  // 2027-08-01
    const UtcInstant end{start.unix_us + 3'600'000'000};
    const auto strict = ps::find_passes_for_satellite(sat, kStanford, start, end, config(10.0));
    ASSERT_FALSE(strict.has_value());
    // The coverage error has to win over any propagation failure, so a caller learns that the
    // window itself is the problem.
    EXPECT_EQ(strict.error(), PassError::ut1_outside_coverage(DegradeReason::AfterCoverage));
    EXPECT_EQ(strict.error().display(), "pass search reads UT1 outside the table: instant follows the UT1 table coverage");
    const auto permissive =
        ps::find_passes_for_satellite_with_validity(sat, kStanford, start, end, config(10.0), ValidityMode::Permissive);
    ASSERT_TRUE(permissive.has_value());
    // No passes and a degrade reason together: the flag describes the time window and is set even
    // when there is nothing to report.
    EXPECT_TRUE(permissive->value.empty());
    EXPECT_EQ(permissive->degraded, DegradeReason::AfterCoverage);

    // Look angles need an element set that still propagates, otherwise an SGP4 error could take
    // the place of the frame error being tested.
    const auto gps = satellite("tle_nav.txt", "19802");
    const std::vector<UtcInstant> instants{start};
    const auto arc = ps::look_angle_arc(gps, kStanford, instants);
    ASSERT_FALSE(arc.has_value());
    EXPECT_EQ(arc.error().display(),
              "look-angle frame transform failed: frame transform reads UT1, but the instant follows the UT1 table "
              "coverage");
    const auto lenient = ps::look_angle_arc_with_validity(gps, kStanford, instants, ValidityMode::Permissive);
    ASSERT_TRUE(lenient.has_value());
    EXPECT_EQ(lenient->degraded, DegradeReason::AfterCoverage);
    const auto track = ps::ground_track_with_validity(gps, instants, ValidityMode::Permissive);
    ASSERT_TRUE(track.has_value());
    EXPECT_EQ(track->degraded, DegradeReason::AfterCoverage);
}

TEST(Passes, ChunkSeamsReportEachCrossingOnce) {
    namespace ev = veldrian_core::astro::events;
    const std::int64_t step = 1000;                  // 1 ms
    const std::int64_t span = 1'500'000'000;         // 1.5 x 10^6 steps: two chunks
    const std::int64_t seam = step * 999'999;        // the first chunk's end
    // The crossings lie half a step and a full step on either side of the seam, plus 7
    // microseconds past it. For the first, 999,999,000 - 500 = 999,998,500 us, so the crossing is
    // at 999.9985 s.
    for (const std::int64_t at : {seam - step / 2, seam + step / 2, seam - step, seam + step, seam + 7}) {
        const double crossing = static_cast<double>(at) / 1e6;
        auto predicate = [crossing](double t) { return t - crossing; };
        // Wraps the lambda in the value_at interface that the event finder calls. The function t -
        // crossing has exactly one root, so any count other than one is the seam's doing.
        struct P {
            decltype(predicate) f;
            double value_at(double t) const { return f(t); }
        } p{predicate};
        int searches = 0;
        const auto events = ps::offsets::chunked_search(
            span, step,
            [&](std::int64_t a, std::int64_t b) {
                // Counts the calls to prove that the span was really split; with a single chunk
                // the test would pass without touching a seam.
                ++searches;
                // The chunk bounds arrive in whole microseconds and the finder works in seconds,
                // hence the divisions by 1e6.
                auto finder = ev::EventFinder::create(a / 1e6, b / 1e6, step / 1e6, 1e-7);
                return finder->find_crossings_ref(p, 0.0);
            },
            [](const ev::CrossingEvent&, std::int64_t, bool) { return true; });
        ASSERT_TRUE(events.has_value());
        EXPECT_EQ(searches, 2);
        // Zero would mean that the crossing fell between the chunks, two that both of them claimed
        // it.
        ASSERT_EQ(events->size(), 1u) << at;
        EXPECT_NEAR((*events)[0].t_seconds, crossing, 1e-6);
    }
}

TEST(Passes, OptionRefusals) {
    const auto sat = satellite("SGP4-VER.TLE", "06251");
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        GroundStation station;
        ps::PassSearchConfig config;
        const char* field;
        const char* reason;
    };
    // The limits are probed from just outside. A step of 1e-7 s is above zero but less than one
    // microsecond, and is refused as not positive. A step of 9223372036855 s is 9.223372036855e18
    // us, slightly more than a signed 64-bit integer can hold. NaN is reported as not finite
    // rather than out of range.
    const Case cases[] = {
        {{90.000001, 0.0, 0.0}, config(0.0), "ground_station.latitude_deg", "out of range"},
        {{0.0, -180.5, 0.0}, config(0.0), "ground_station.longitude_deg", "out of range"},
        {{0.0, 0.0, nan}, config(0.0), "ground_station.altitude_m", "not finite"},
        {kStanford, config(95.0), "elevation_mask_deg", "out of range"},
        {kStanford, config(nan), "elevation_mask_deg", "not finite"},
        {kStanford, config(0.0, 1e-7), "coarse_step_seconds", "not positive"},
        {kStanford, config(0.0, 9223372036855.0), "coarse_step_seconds", "out of range"},
        {kStanford, config(0.0, 30.0, 0.0), "time_tolerance_seconds", "not positive"},
        {kStanford, config(0.0, 30.0, 1e13), "time_tolerance_seconds", "out of range"},
    };
    for (const Case& c : cases) {
        // The satellite and the one-second window are the same in every case, which leaves the
        // station or the option as the cause of the refusal.
        const auto r = ps::find_passes_for_satellite(sat, c.station, k20060626,
                                                     UtcInstant{k20060626.unix_us + 1'000'000}, c.config);
        ASSERT_FALSE(r.has_value()) << c.field;
        EXPECT_EQ(r.error(), PassError::invalid_input(c.field, c.reason)) << r.error().display();
    }
    // Both ends fit in 64 bits but their difference does not, so the span has to be checked before
    // anything is computed from it.
    const auto overflow = ps::find_passes_for_satellite(sat, kStanford, UtcInstant{ps::offsets::kI64Min},
                                                        UtcInstant{ps::offsets::kI64Max}, config(0.0));
    EXPECT_EQ(overflow.error().display(),
              "invalid pass input time window: span between start_time and end_time exceeds the representable range");
    // A window of zero length is valid input and gives an empty list, not an error.
    EXPECT_TRUE(ps::find_passes_for_satellite(sat, kStanford, k20060626, k20060626, config(0.0))->empty());
    // Latitude 90 itself is allowed; the limit refused above begins just beyond it.
    EXPECT_TRUE(ps::find_passes_for_satellite(sat, GroundStation{90.0, 0.0, 0.0}, k20060626,
                                              UtcInstant{k20060626.unix_us + 1'000'000}, config(0.0))
                    .has_value());
}

TEST(Passes, VisibleSatellitesSkipFailuresAndSortByElevation) {
    std::vector<sgp4::Satellite> sats;
    sats.push_back(satellite("tle_nav.txt", "19802"));
    sats.push_back(satellite("SGP4-VER.TLE", "06251"));  // decayed by 2012
    sats.push_back(satellite("tle_nav.txt", "20959"));
    const std::vector<std::string> ids{"a", "b", "c"};
    const UtcInstant four{k20121031.unix_us + 4 * 3'600'000'000};
    // A mask of -90 degrees admits every direction, so the satellite missing from the result was
    // dropped because it failed to propagate, not because it was low.
    const auto visible = ps::visible_from_satellites(sats, ids, kStanford, four, -90.0);
    ASSERT_TRUE(visible.has_value());
    ASSERT_EQ(visible->size(), 2u);
    EXPECT_GE((*visible)[0].elevation_deg, (*visible)[1].elevation_deg);
    // The caller's id comes back in catalog_number; it is a label matched by position and need not
    // be a real catalogue number.
    EXPECT_EQ((*visible)[0].catalog_number, "a");
    EXPECT_NEAR((*visible)[0].elevation_deg, 69.1708259, 1e-7);
    // Ids are paired with satellites by index, so two ids for three satellites is refused as a
    // whole instead of leaving one unnamed.
    const auto mismatch = ps::visible_from_satellites(sats, std::span(ids).first(2), kStanford, four, 0.0);
    EXPECT_EQ(mismatch.error(), PassError::invalid_input("ids", "must have one id per satellite"));
}

TEST(Passes, BatchesParallelEqualSerialErrorsIncluded) {
    std::vector<sgp4::Satellite> sats;
    for (const char* c : {"19802", "20959", "22014"}) sats.push_back(satellite("tle_nav.txt", c));
    // Puts the decayed set at index 1, between good ones, so a result that slid into a neighbour's
    // slot would show up.
    sats.insert(sats.begin() + 1, satellite("SGP4-VER.TLE", "06251"));
    std::vector<UtcInstant> instants;
    // 200 instants 431 s apart reach 199 * 431 = 85,769 s, just under a full day.
    for (int k = 0; k < 200; ++k) instants.push_back({k20121031.unix_us + k * 431'000'000LL});
    const auto serial = ps::look_angle_batch_serial(sats, kStanford, instants);
    const auto parallel = ps::look_angle_batch_parallel(sats, kStanford, instants);
    ASSERT_EQ(serial.size(), 4u);
    ASSERT_EQ(parallel.size(), 4u);
    ASSERT_FALSE(serial[1].has_value());
    EXPECT_EQ(serial[1].error().display(), "SGP4 propagation failed: SGP4 error code 6");
    for (std::size_t i = 0; i < 4; ++i) {
        ASSERT_EQ(serial[i].has_value(), parallel[i].has_value());
        if (!serial[i]) {
            // Errors are part of the contract too: the pool may not swap one failure for another.
            EXPECT_EQ(serial[i].error(), parallel[i].error());
            continue;
        }
        EXPECT_EQ(*serial[i], *parallel[i]);  // bit for bit
    }
    // Rotations shared by the fleet give each satellite's own arc.
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(serial[i], ps::look_angle_arc(sats[i], kStanford, instants));
    // An invalid station concerns the whole batch, and is still reported through the per-satellite
    // results, alike in both forms.
    const auto bad_station = ps::look_angle_batch_parallel(sats, GroundStation{91.0, 0.0, 0.0}, instants);
    EXPECT_EQ(bad_station[0].error(), ps::look_angle_batch_serial(sats, GroundStation{91.0, 0.0, 0.0}, instants)[0].error());

    const auto teme_serial = ps::propagate_teme_batch_serial(sats, instants);
    const auto teme_parallel = ps::propagate_teme_batch_parallel(sats, instants);
    ASSERT_EQ(teme_serial.size(), 4u);
    EXPECT_FALSE(teme_serial[1].has_value());
    for (std::size_t i = 0; i < 4; ++i) {
        ASSERT_EQ(teme_serial[i].has_value(), teme_parallel[i].has_value());
        if (!teme_serial[i]) continue;
        for (std::size_t k = 0; k < instants.size(); ++k) {
            for (int c = 0; c < 3; ++c) EXPECT_EQ((*teme_serial[i])[k].position_km[c], (*teme_parallel[i])[k].position_km[c]);
        }
    }
    EXPECT_TRUE(ps::look_angle_batch_parallel({}, kStanford, instants).empty());
    const auto no_instants = ps::look_angle_batch_parallel(sats, kStanford, {});
    ASSERT_EQ(no_instants.size(), 4u);
    // With no instants a satellite still gets a result: a success holding an empty arc, as opposed
    // to the empty outer list for no satellites.
    EXPECT_TRUE(no_instants[0]->empty());

    // The forms that write into the caller's block give the same arcs and
    // errors, each satellite in its own rows.
    const std::size_t m = instants.size();
    // One contiguous block for the fleet, satellite by satellite: with m = 200, satellite 2 owns
    // rows 400 to 599. The spans below point into these vectors, so the vectors must not be
    // resized while the spans are in use.
    std::vector<ps::LookAngle> angle_rows(sats.size() * m);
    std::vector<sgp4::Prediction> state_rows(sats.size() * m);
    std::vector<std::span<ps::LookAngle>> angle_arcs;
    std::vector<std::span<sgp4::Prediction>> state_arcs;
    for (std::size_t i = 0; i < sats.size(); ++i) {
        angle_arcs.push_back(std::span(angle_rows).subspan(i * m, m));
        state_arcs.push_back(std::span(state_rows).subspan(i * m, m));
    }
    for (const bool pooled : {false, true}) {
        // In this form the angles land in the caller's spans, so the returned list is read just
        // for success or error. Both forms reuse the same block, the pooled run writing over the
        // serial one.
        const auto angles = pooled ? ps::look_angle_batch_parallel(sats, kStanford, instants, angle_arcs)
                                   : ps::look_angle_batch_serial(sats, kStanford, instants, angle_arcs);
        const auto states = pooled ? ps::propagate_teme_batch_parallel(sats, instants, state_arcs)
                                   : ps::propagate_teme_batch_serial(sats, instants, state_arcs);
        ASSERT_EQ(angles.size(), 4u);
        ASSERT_EQ(states.size(), 4u);
        for (std::size_t i = 0; i < 4; ++i) {
            ASSERT_EQ(angles[i].has_value(), serial[i].has_value());
            ASSERT_EQ(states[i].has_value(), teme_serial[i].has_value());
            if (!serial[i]) {
                EXPECT_EQ(angles[i].error(), serial[i].error());
                EXPECT_EQ(states[i].error().display(), teme_serial[i].error().display());
                // Nothing is asserted about the rows of a satellite that failed, so their contents
                // should not be relied on.
                continue;
            }
            EXPECT_TRUE(std::ranges::equal(angle_arcs[i], *serial[i]));
            for (std::size_t k = 0; k < m; ++k) {
                for (int c = 0; c < 3; ++c) {
                    EXPECT_EQ(state_arcs[i][k].position_km[c], (*teme_serial[i])[k].position_km[c]);
                    EXPECT_EQ(state_arcs[i][k].velocity_km_s[c], (*teme_serial[i])[k].velocity_km_s[c]);
                }
            }
        }
    }
}

TEST(Passes, FleetSearchSharesGridFramesWithTheSameResults) {
    std::vector<sgp4::Satellite> sats;
    // The first set appears again at the end, so two identical satellites share the grid and must
    // still get separate, equal results.
    for (const char* c : {"19802", "20959", "22014", "19802"}) sats.push_back(satellite("tle_nav.txt", c));
    sats.insert(sats.begin() + 1, satellite("SGP4-VER.TLE", "06251"));  // its own, shorter step
    const UtcInstant end{k20121031.unix_us + kDayUs};
    // The third configuration has a mask of 95 degrees, which is invalid, so the comparison covers
    // refusals as well as passes. The 45.5 s step checks a grid that does not fall on whole
    // seconds.
    for (const ps::PassSearchConfig config : {ps::PassSearchConfig{10.0, 30.0, 1e-6}, ps::PassSearchConfig{0.0, 45.5, 1e-3},
                                          ps::PassSearchConfig{95.0, 30.0, 1e-3}}) {
        const auto fleet = ps::find_passes_for_satellites(sats, kStanford, k20121031, end, config);
        ASSERT_EQ(fleet.size(), sats.size());
        for (std::size_t i = 0; i < sats.size(); ++i) {
            // Compares complete results, passes or error, against the single search. Sharing the
            // grid's frames may save work but may not alter a value.
            EXPECT_EQ(fleet[i], ps::find_passes_for_satellite(sats[i], kStanford, k20121031, end, config)) << i;
        }
    }
    // A window past the UT1 table fails every satellite alike.
    const UtcInstant late{1'817'078'400'000'000};
    const auto past = ps::find_passes_for_satellites(sats, kStanford, late, UtcInstant{late.unix_us + kDayUs},
                                                     ps::PassSearchConfig{});
    for (std::size_t i = 0; i < sats.size(); ++i) {
        EXPECT_EQ(past[i], ps::find_passes_for_satellite(sats[i], kStanford, late, UtcInstant{late.unix_us + kDayUs},
                                                         ps::PassSearchConfig{}));
    }
    EXPECT_TRUE(ps::find_passes_for_satellites({}, kStanford, k20121031, end, ps::PassSearchConfig{}).empty());
}

TEST(Coverage, GridCellsEqualSingleArcs) {
    namespace cv = veldrian_core::astro::coverage;
    std::vector<sgp4::Satellite> sats;
    for (const char* c : {"19802", "20959"}) sats.push_back(satellite("tle_nav.txt", c));
    sats.push_back(satellite("SGP4-VER.TLE", "06251"));
    // The middle station has an impossible latitude of 91 degrees, so its column fails for every
    // satellite while the columns beside it must be unaffected.
    const std::vector<GroundStation> stations{kStanford, {91.0, 0.0, 0.0}, {-33.9, 18.4, 10.0}};
    const UtcInstant epoch{k20121031.unix_us + 4 * 3'600'000'000};
    // The grid is indexed by satellite first and station second, whereas the summaries below are
    // per station.
    const cv::Grid grid = cv::look_angles_batch(sats, stations, epoch);
    ASSERT_EQ(grid.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        for (std::size_t j = 0; j < 3; ++j) {
            const auto arc = ps::look_angle_arc(sats[i], stations[j], std::vector<UtcInstant>{epoch});
            ASSERT_EQ(arc.has_value(), grid[i][j].has_value());
            // A cell is the single-instant arc's one entry, compared exactly; a failed cell
            // carries the same error as the arc.
            if (arc) EXPECT_EQ((*arc)[0], *grid[i][j]);
            else EXPECT_EQ(arc.error(), grid[i][j].error());
        }
    }
    const auto counts = cv::access_counts(grid, 10.0);
    ASSERT_EQ(counts.size(), 3u);
    // A station whose cells all failed counts zero satellites, but its maximum elevation is absent
    // rather than some low number, so the two summaries treat missing data differently.
    EXPECT_EQ(counts[1], 0u);
    EXPECT_EQ(cv::max_elevation(grid)[1], std::nullopt);
    // No element sets: no columns, so nothing per station.
    EXPECT_TRUE(cv::access_counts({}, 0.0).empty());
    EXPECT_TRUE(cv::max_elevation({}).empty());
}

TEST(Passes, SharedRotationsGiveTheTwoTransformsBits) {
    namespace tf = veldrian_core::astro::frames::transforms;
    const tf::TemeState state{{-4020.5, 20150.25, 16880.125}, {-2.1, -1.2, 1.9}};
    // The last instant lies past the UT1 table, so the two routes have to agree there as well.
    for (const std::int64_t us : {k20121031.unix_us, k20060626.unix_us + 123'456'789, std::int64_t{1'817'078'400'000'000}}) {
        auto ts = *ps::time_scales_from_instant(UtcInstant{us});
        // Computed once per instant and reused for all three observers, which works because these
        // rotations depend on time alone and not on the station.
        const auto rotations = tf::teme_topocentric_rotations_unchecked(ts);
        // Observer altitudes are in kilometres here, so 0.03 is the 30 m of kStanford. The second
        // is close to the pole, and the third has an invalid latitude to exercise the error route.
        for (const tf::GeodeticObserver& o : {tf::GeodeticObserver{37.4269, -122.1733, 0.03},
                                              tf::GeodeticObserver{-89.9, 179.0, 4.0},
                                              tf::GeodeticObserver{95.0, 0.0, 0.0}}) {
            const auto fused = tf::teme_to_topocentric_compute(state, o, ts, rotations);
            // The reference route goes through GCRS in two separate transforms, while the fused
            // call goes straight from TEME to the station's angles.
            const auto gcrs = tf::teme_to_gcrs_compute(state, ts, false);
            ASSERT_TRUE(gcrs.has_value());
            const auto apart = tf::gcrs_to_topocentric_compute(gcrs->gcrs_position_km, o, ts, false);
            ASSERT_EQ(fused.has_value(), apart.has_value()) << us;
            if (!apart) {
                EXPECT_EQ(fused.error(), apart.error());
                continue;
            }
            // No tolerance is given, so the fused route must keep the order of operations of the
            // two transforms; an algebraically equal regrouping that rounds differently would fail
            // here.
            EXPECT_EQ(fused->azimuth_deg, apart->azimuth_deg);
            EXPECT_EQ(fused->elevation_deg, apart->elevation_deg);
            EXPECT_EQ(fused->range_km, apart->range_km);
        }
    }
}
