// The Earth's orientation at one epoch, for the dynamics code: the
// GCRS-to-ITRS rotation with polar motion, its transpose and the Earth's
// angular velocity in ITRS, obtained through a provider interface.
#pragma once

#include <expected>

#include "astro/frames/errors.hpp"
#include "astro/frames/precession.hpp"
#include "astro/time/eop/coverage_error.hpp"
#include "astro/time/eop/validity_mode.hpp"
#include "astro/time/scales.hpp"

namespace veldrian_core::astro::frames::orientation {

using time::eop::Validated;
using time::eop::ValidityMode;
using time::scales::TimeScales;

inline constexpr double kEarthRotationRateRadS = 7.2921151467e-5;

struct InertialState {
    Vec3 position_km{};
    Vec3 velocity_km_s{};
};

struct EarthOrientation {
    double xp_rad = 0.0;
    double yp_rad = 0.0;
    Mat3 gcrs_to_itrs{};
    Mat3 itrs_to_gcrs{};
    Vec3 earth_rotation_itrs_rad_s{};
    TimeScales time_scales;

    // Refuses an extrapolated UT1 unless permissive; the reason stays in the
    // stored `time_scales` and in the returned degradation.
    static std::expected<Validated<EarthOrientation>, FrameTransformError> from_time_scales_with_validity(
        const TimeScales& scales, bool permissive, double xp_rad, double yp_rad) noexcept;

    // Earth-fixed position (km) and velocity (km/s) to the inertial GCRS state.
    std::expected<InertialState, FrameTransformError> itrf_to_gcrf_state_km(const Vec3& position_km,
                                                                           const Vec3& velocity_km_s) const noexcept;
};

class EarthOrientationProvider {
public:
    virtual ~EarthOrientationProvider() = default;
    // `tdb_seconds` counts TDB seconds from 2000-01-01 12:00:00 TDB.
    virtual std::expected<EarthOrientation, FrameTransformError> orientation_at_tdb_seconds(
        double tdb_seconds) const = 0;
    virtual ValidityMode ut1_validity() const = 0;
};

// Constant polar motion and a UT1 coverage policy; immutable, so one
// instance may serve any number of threads.
class TdbEarthOrientationProvider final : public EarthOrientationProvider {
public:
    TdbEarthOrientationProvider(double xp_rad, double yp_rad, ValidityMode ut1_validity) noexcept
        : xp_rad_(xp_rad), yp_rad_(yp_rad), ut1_validity_(ut1_validity) {}

    std::expected<EarthOrientation, FrameTransformError> orientation_at_tdb_seconds(
        double tdb_seconds) const override;
    ValidityMode ut1_validity() const override { return ut1_validity_; }

    double xp_rad() const noexcept { return xp_rad_; }
    double yp_rad() const noexcept { return yp_rad_; }

private:
    double xp_rad_ = 0.0;
    double yp_rad_ = 0.0;
    ValidityMode ut1_validity_ = ValidityMode::Strict;
};

}  // namespace veldrian_core::astro::frames::orientation
