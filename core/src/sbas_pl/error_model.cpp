/*
 * Turns a GEO's stored corrections into four sigmas per geometry row and hands them back as one
 * combined sigma per satellite. from_store settles what all rows share first, the iono grid and
 * the degradation term, then walks the rows; one refusal drops the whole model, so no partial
 * budget comes out. Later sigma_int_m finds the row by satellite and sums its squares through
 * sigma_m and variance_m2. Refusals met along the way travel as AraimError and return to this
 * module's own kinds through from_araim.
 */
#include "sbas_pl/error_model.hpp"

#include <cmath>

#include "astro/math/elementary.hpp"
#include "dop/dop.hpp"
#include "ionex/slant.hpp"

namespace veldrian_core::sbas_pl {
namespace {

namespace em = astro::math;

constexpr double kEarthRadiusKm = 6371.0;
// Must stay kEarthRadiusKm + kShellHeightKm (6371 + 350): the pierce point uses the height and the
// obliquity uses this radius, and both have to describe the same shell.
constexpr double kShellRadiusKm = 6721.0;
constexpr double kShellHeightKm = 350.0;
constexpr double kDegPerRad = 57.29577951308232;
constexpr double kHorizontalFloor = 2.220446049250313e-16;

bool finite_not_negative(double x) { return std::isfinite(x) && x >= 0.0; }

// Brings a longitude into -180..180 for the grid look-up, so 190 becomes -170. Both 180 and -180
// stay as they are.
double normalise_lon(double lon) {
    while (lon > 180.0) lon -= 360.0;
    while (lon < -180.0) lon += 360.0;
    return lon;
}

// Shared by every refusal in from_store, so a caller cannot tell a stale grid from a bad row.
std::unexpected<SbasPlError> invalid() { return std::unexpected(SbasPlError::of(SbasPlError::Kind::InvalidErrorModel)); }

}  // namespace

const char* SbasPlError::label() const {
    switch (kind) {
        case Kind::Ut1OutsideCoverage: return "ut1_outside_coverage";
        case Kind::InsufficientGeometry: return "insufficient_geometry";
        case Kind::NumericalFailure: return "numerical_failure";
        case Kind::InvalidErrorModel: return "invalid_error_model";
    }
    // Reached when kind holds a value outside the enumerators, for instance after a cast.
    return "invalid_error_model";
}

std::string SbasPlError::display() const {
    switch (kind) {
        case Kind::Ut1OutsideCoverage:
            return "SBAS protection-level satellite position refused: " +
                   std::string(astro::time::degrade_reason_text(reason));
        case Kind::InsufficientGeometry: return "insufficient SBAS protection-level geometry";
        case Kind::NumericalFailure: return "SBAS protection-level numerical failure";
        case Kind::InvalidErrorModel: return "invalid SBAS protection-level error model";
    }
    return "invalid SBAS protection-level error model";
}

// Keeps the degrade reason for a refused satellite position alone; the other kinds carry a default
// one. InvalidIsm is what sigma_int_m reports for a satellite without a budget, and it comes back
// here as InvalidErrorModel.
SbasPlError from_araim(const araim::AraimError& error) {
    using K = araim::AraimError::Kind;
    switch (error.kind) {
        case K::SatellitePositionRefused: return {SbasPlError::Kind::Ut1OutsideCoverage, error.reason};
        case K::InsufficientGeometry: return SbasPlError::of(SbasPlError::Kind::InsufficientGeometry);
        case K::Unmonitorable:
        case K::NumericalFailure: return SbasPlError::of(SbasPlError::Kind::NumericalFailure);
        case K::InvalidIsm:
        case K::InvalidAllocation: return SbasPlError::of(SbasPlError::Kind::InvalidErrorModel);
    }
    return SbasPlError::of(SbasPlError::Kind::NumericalFailure);
}

std::optional<double> SbasSisError::variance_m2() const {
    for (double s : {sigma_flt_m, sigma_uire_m, sigma_air_m, sigma_tropo_m}) {
        if (!finite_not_negative(s)) return std::nullopt;
    }
    const double sum =
        sigma_flt_m * sigma_flt_m + sigma_uire_m * sigma_uire_m + sigma_air_m * sigma_air_m + sigma_tropo_m * sigma_tropo_m;
    // A zero sum is refused because callers weight by 1 / variance. Sigmas of 0.3, 0.4, 0 and 0
    // give 0.25, and sigma_m then gives 0.5.
    if (!std::isfinite(sum) || !(sum > 0.0)) return std::nullopt;
    return sum;
}

std::optional<double> SbasSisError::sigma_m() const {
    const auto v = variance_m2();
    if (!v) return std::nullopt;
    return std::sqrt(*v);
}

std::optional<double> AirborneModel::sigma_air_m(double elevation_rad) const {
    if (!finite_not_negative(sigma_noise_divergence_m) || !std::isfinite(elevation_rad)) return std::nullopt;
    const double deg = elevation_rad * kDegPerRad;
    // The multipath part shrinks as the satellite rises. With the default noise of 0.36, 10
    // degrees gives 0.325 here and about 0.485 m in all, while the zenith gives about 0.383 m.
    const double multipath = 0.13 + 0.53 * em::exp(-deg / 10.0);
    if (!std::isfinite(multipath)) return std::nullopt;
    const double out =
        std::sqrt(sigma_noise_divergence_m * sigma_noise_divergence_m + multipath * multipath);
    if (!std::isfinite(out)) return std::nullopt;
    return out;
}

bool DegradationParams::is_valid() const {
    // delta_udre multiplies a variance and so may not be zero, whereas the eps terms are added and
    // may be.
    if (!std::isfinite(delta_udre) || !(delta_udre > 0.0)) return false;
    for (double e : {eps_fc_m, eps_rrc_m, eps_ltc_m, eps_er_m, eps_iono_m}) {
        if (!finite_not_negative(e)) return false;
    }
    return true;
}

double tropo_sigma_m(double elevation_rad) {
    const double s = em::sin(elevation_rad);
    // The constant under the root keeps the result finite at the horizon, about 2.69 m there. At
    // the zenith the root is 1.001, which cancels the factor above and leaves 0.12 m.
    return 0.12 * 1.001 / std::sqrt(0.002001 + s * s);
}

// The pointer refers into rows_, so it must not outlive the model.
const SbasSisError* SbasErrorModel::row_for(GnssSatelliteId satellite) const {
    for (const auto& r : rows_) {
        if (r.satellite_id == satellite) return &r;
    }
    return nullptr;
}

// A satellite without a row and a row without a usable sigma give the same InvalidIsm.
std::expected<double, araim::AraimError> SbasErrorModel::sigma_int_m(const araim::AraimRow& row) const {
    const auto* r = row_for(row.satellite_id);
    if (r == nullptr) return std::unexpected(araim::AraimError::of(araim::AraimError::Kind::InvalidIsm));
    const auto sigma = r->sigma_m();
    if (!sigma) return std::unexpected(araim::AraimError::of(araim::AraimError::Kind::InvalidIsm));
    return *sigma;
}

std::expected<SbasErrorModel, SbasPlError> SbasErrorModel::from_store(const sbas::store::SbasCorrectionStore& store,
                                                                      GnssSatelliteId geo,
                                                                      const araim::AraimGeometry& geometry,
                                                                      const AirborneModel& airborne,
                                                                      const DegradationParams& degradation,
                                                                      double t) {
    if (geo.system != id::GnssSystem::Sbas || !std::isfinite(t) || !degradation.is_valid()) return invalid();
    const auto* grid = store.fresh_iono_grid(geo, t);
    if (grid == nullptr) return invalid();
    const DegradationParams& d = degradation;
    double degradation_m2 = 0.0;
    // Terms of 3 and 4 m add 25 m^2 as a root sum of squares but 49 m^2 when summed first.
    // eps_iono_m stays out of both, as it belongs to the ionospheric sigma below.
    if (d.rss_udre) {
        degradation_m2 = d.eps_fc_m * d.eps_fc_m + d.eps_rrc_m * d.eps_rrc_m + d.eps_ltc_m * d.eps_ltc_m +
                         d.eps_er_m * d.eps_er_m;
    } else {
        const double sum = d.eps_fc_m + d.eps_rrc_m + d.eps_ltc_m + d.eps_er_m;
        degradation_m2 = sum * sum;
    }
    const auto& receiver = geometry.receiver;
    const auto rotation = dop::ecef_to_enu_rotation(receiver.lat_rad, receiver.lon_rad);
    // A later UDREI 14 or 15 leaves the earlier correction in place but marks
    // the satellite unusable; such a satellite gets no budget.
    const auto* partition = store.partition(geo);
    std::vector<SbasSisError> rows;
    rows.reserve(geometry.rows.size());
    for (const auto& row : geometry.rows) {
        const auto* fast = store.fresh_fast(geo, row.satellite_id, t);
        // UDREI 14 and 15 have a variance of 0 in the table, so without this test they would pass
        // as the most precise satellites.
        if (fast == nullptr || fast->value.udrei > 13) return invalid();
        // The dereference relies on the GEO having a partition whenever fresh_fast has found a
        // correction for it.
        if (partition->unusable.contains(row.satellite_id)) return invalid();
        const double flt2 = degradation_m2 + d.delta_udre * sbas::store::udre_variance_m2(fast->value.udrei);
        if (!finite_not_negative(flt2)) return invalid();
        const double sigma_flt = std::sqrt(flt2);

        const auto& los = row.line_of_sight_ecef;
        if (!std::isfinite(los[0]) || !std::isfinite(los[1]) || !std::isfinite(los[2])) return invalid();
        double enu[3];
        for (std::size_t k = 0; k < 3; ++k) {
            enu[k] = rotation[k][0] * los[0] + rotation[k][1] * los[1] + rotation[k][2] * los[2];
        }
        const double horizontal = std::sqrt(enu[0] * enu[0] + enu[1] * enu[1]);
        // Azimuth runs from north towards east, hence east as the first argument. Straight
        // overhead it has no meaning, so 0 stands in for rounding noise.
        const double azimuth = horizontal <= kHorizontalFloor ? 0.0 : em::atan2(enu[0], enu[1]);

        const double el = row.elevation_rad;
        const auto pp = ionex::slant::pierce_point(receiver.lat_rad, receiver.lon_rad, azimuth, el, kEarthRadiusKm,
                                                   kShellHeightKm);
        const double projected = em::cos(el) * kEarthRadiusKm / kShellRadiusKm;
        const double radicand = 1.0 - projected * projected;
        if (!std::isfinite(radicand) || !(radicand > 0.0)) return invalid();
        // Slant factor from vertical to line of sight: 1 at the zenith, about 1.75 at 30 degrees
        // and about 3.14 at the horizon.
        const double obliquity = 1.0 / std::sqrt(radicand);
        const auto uive2 = grid->variance_at_ipp(pp.lat_deg, normalise_lon(pp.lon_deg));
        if (!uive2) return invalid();
        // eps_iono_m is added to the slant sigma itself, not in squares. A factor of 1.75, a
        // variance of 0.25 and an eps of 0.1 give 0.975 m.
        const double sigma_uire = d.eps_iono_m + obliquity * std::sqrt(*uive2);
        if (!finite_not_negative(sigma_uire)) return invalid();

        const auto sigma_air = airborne.sigma_air_m(el);
        if (!sigma_air || !finite_not_negative(*sigma_air)) return invalid();
        const double sigma_tropo = tropo_sigma_m(el);
        if (!std::isfinite(sigma_tropo)) return invalid();
        const double total = sigma_flt * sigma_flt + sigma_uire * sigma_uire + *sigma_air * *sigma_air +
                             sigma_tropo * sigma_tropo;
        // Same condition as variance_m2, so a row stored here can later yield its sigma.
        if (!std::isfinite(total) || !(total > 0.0)) return invalid();
        rows.push_back({sigma_flt, sigma_uire, *sigma_air, sigma_tropo, row.satellite_id});
    }
    return SbasErrorModel(std::move(rows));
}

}  // namespace veldrian_core::sbas_pl
