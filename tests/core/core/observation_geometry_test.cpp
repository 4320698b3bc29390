// The core's own refusals of non-finite vectors, which the Python layer
// pre-empts with its array checks.
#include <gtest/gtest.h>

#include <cmath>

#include "astro/observation/observation.hpp"

namespace {

namespace obs = veldrian_core::astro::observation;

TEST(ObservationGeometry, NonFiniteVectors) {
    EXPECT_EQ(obs::sub_solar_point({1.0, NAN, 0.0}).error().display(), "invalid observation input sun_ecef: not finite");
    EXPECT_EQ(obs::sub_observer_point({INFINITY, 0.0, 0.0}, 0.0, 90.0, 0.0).error().display(),
              "invalid observation input observer_from_body: not finite");
    // Finite but so large that the rotation overflows.
    EXPECT_EQ(obs::sub_observer_point({1.7e308, 1.7e308, 0.0}, 45.0, 10.0, 0.0).error().display(),
              "invalid observation input observer_from_body: not finite");
}

}  // namespace
