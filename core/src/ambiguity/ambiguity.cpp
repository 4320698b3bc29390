/*
 * Computes the narrow-lane wavelength and the wide-lane offset in metres, passing on the error of
 * gamma for frequencies it refuses.
 */
#include "ambiguity/ambiguity.hpp"

namespace veldrian_core::ambiguity {

std::expected<NarrowLaneParams, combinations::IonosphereFreeError> narrow_lane_params(double f1_hz, double f2_hz,
                                                                                      double wide_lane_cycles) {
    constexpr double c = 299792458.0;
    auto g = combinations::gamma(f1_hz, f2_hz);
    if (!g) return std::unexpected(g.error());
    NarrowLaneParams p;
    p.wavelength_m = c / (f1_hz + f2_hz);
    // With gamma = f1^2 / (f1^2 - f2^2), gamma - 1 is f2^2 / (f1^2 - f2^2), which gives the
    // header's formula.
    p.offset_m = wide_lane_cycles * ((c / f2_hz) * (*g - 1.0));
    p.f1_hz = f1_hz;
    p.f2_hz = f2_hz;
    return p;
}

}  // namespace veldrian_core::ambiguity
