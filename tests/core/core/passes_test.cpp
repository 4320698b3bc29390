#include <gtest/gtest.h>

#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "astro/coverage/coverage.hpp"
#include "astro/passes/batch.hpp"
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

const GroundStation kStanford{37.4269, -122.1733, 30.0};
constexpr std::int64_t kDayUs = 86'400'000'000;
constexpr UtcInstant k20121031{1'351'641'600'000'000};
constexpr UtcInstant k20060626{1'151'280'000'000'000};

ps::PassSearchConfig config(double mask, double step = 30.0, double tol = 1e-6) { return {mask, step, tol}; }

}  // namespace

TEST(Passes, GpsSatelliteOverOneDay) {
    const auto sat = satellite("tle_nav.txt", "19802");
    const auto passes = ps::find_passes_for_satellite(sat, kStanford, k20121031, UtcInstant{k20121031.unix_us + kDayUs},
                                                      config(10.0));
    ASSERT_TRUE(passes.has_value()) << passes.error().display();
    ASSERT_EQ(passes->size(), 1u);
    const ps::SatellitePass& p = (*passes)[0];
    EXPECT_NEAR(p.aos_unix_us.unix_us, 1351642921334597, 2);
    EXPECT_NEAR(p.los_unix_us.unix_us, 1351671184620228, 2);
    EXPECT_NEAR(p.culmination_unix_us.unix_us, 1351655798462988, 2000);
    EXPECT_NEAR(p.max_elevation_deg, 69.197496, 5e-7);

    const UtcInstant four{k20121031.unix_us + 4 * 3'600'000'000};
    const auto arc = ps::look_angle_arc(sat, kStanford, std::vector<UtcInstant>{four});
    ASSERT_TRUE(arc.has_value());
    EXPECT_NEAR((*arc)[0].azimuth_deg, 339.2934237, 1e-7);
    EXPECT_NEAR((*arc)[0].elevation_deg, 69.1708259, 1e-7);
    EXPECT_NEAR((*arc)[0].range_km, 21872.9510649, 1e-7);
}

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
        EXPECT_LT((*passes)[i].aos_unix_us, (*passes)[i].culmination_unix_us);
        EXPECT_LT((*passes)[i].culmination_unix_us, (*passes)[i].los_unix_us);
    }
}
