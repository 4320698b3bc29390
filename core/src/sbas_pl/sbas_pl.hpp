// SBAS horizontal and vertical protection levels of one snapshot geometry:
// the per-row sigmas of any protection model weight a least-squares
// solution, and the levels are fixed multiples of its position sigmas.
#pragma once

#include <expected>

#include "araim/ism.hpp"
#include "sbas_pl/error_model.hpp"

namespace veldrian_core::sbas_pl {

struct SbasProtection {
    double hpl_m = 0.0;
    double vpl_m = 0.0;
    double d_major_m = 0.0;
    double sigma_u_m = 0.0;
    double d_east_m = 0.0;
    double d_north_m = 0.0;
    double d_en_m2 = 0.0;
    friend bool operator==(const SbasProtection&, const SbasProtection&) = default;
};

std::expected<SbasProtection, SbasPlError> sbas_protection_levels(const araim::AraimGeometry& geometry,
                                                                  const araim::ProtectionModel& model, double k_h,
                                                                  double k_v);

}  // namespace veldrian_core::sbas_pl
