// Apparent geocentric places on the true equator and equinox of date: from a
// kernel through the full chain, and from the analytic series, which the
// almanac searches call without a Python face.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "astro/bodies/observe.hpp"
#include "astro/time/utc_instant.hpp"
#include "fixtures.hpp"

namespace {

namespace ob = veldrian_core::astro::bodies::observe;
namespace spk = veldrian_core::astro::spk;

spk::Spk de430() {
    std::ifstream in(veldrian_test::fixtures_dir().string() + "/spk/de430-2015-03-02.bsp", std::ios::binary);
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto kernel = spk::Spk::from_bytes(bytes);
    if (!kernel) throw std::runtime_error("DE430 excerpt: " + kernel.error().display());
    return std::move(*kernel);
}

double angle_deg(const ob::Vec3& a, const ob::Vec3& b) {
    const double d = a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
    const double na = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
    const double nb = std::sqrt(b[0] * b[0] + b[1] * b[1] + b[2] * b[2]);
    return std::acos(std::fmin(1.0, d / na / nb)) * 57.29577951308232;
}

TEST(ApparentGeocentric, KernelAndSeriesAgree) {
    const spk::Spk kernel = de430();
    const auto ts = veldrian_core::astro::passes::UtcInstant{1425254400000000}.time_scales();
    ASSERT_TRUE(ts);
    for (int body : {10, 301}) {
        const auto from_kernel = ob::apparent_geocentric_spk_true_of_date_m(body, *ts, kernel);
        const auto from_series = ob::apparent_geocentric_analytic_true_of_date_m(body, *ts);
        ASSERT_TRUE(from_kernel) << from_kernel.error().display();
        ASSERT_TRUE(from_series) << from_series.error().display();
        // The series is geometric and good to arcminutes; light time and
        // aberration move the kernel's place by less than that.
        EXPECT_LT(angle_deg(*from_kernel, *from_series), 0.2) << body;
        const double r = std::hypot((*from_kernel)[0], (*from_kernel)[1], (*from_kernel)[2]);
        EXPECT_GT(r, body == 10 ? 1.4e11 : 3.5e8);
        EXPECT_LT(r, body == 10 ? 1.6e11 : 4.1e8);
    }
}

TEST(ApparentGeocentric, SeriesKnowsOnlyTheSunAndTheMoon) {
    const auto ts = veldrian_core::astro::passes::UtcInstant{1425254400000000}.time_scales();
    const auto e = ob::apparent_geocentric_analytic_true_of_date_m(499, *ts);
    ASSERT_FALSE(e);
    EXPECT_EQ(e.error().display(), "degenerate observation geometry");
}

TEST(ApparentGeocentric, KernelErrorsPassThrough) {
    const spk::Spk kernel = de430();
    const auto ts = veldrian_core::astro::passes::UtcInstant{1425254400000000}.time_scales();
    const auto e = ob::apparent_geocentric_spk_true_of_date_m(12345, *ts, kernel);
    ASSERT_FALSE(e);
    EXPECT_EQ(e.error().display(), "SPK state failed: unknown SPK body 12345");
}

}  // namespace
