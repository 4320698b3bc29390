// Reduced mean-element orbits against real products: calendar clocks, the
// evaluation formulas, fits to SP3 and SGP4 sources, piecewise tiling.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "astro/frames/transforms.hpp"
#include "astro/sgp4/satellite.hpp"
#include "astro/time/scales.hpp"
#include "fixtures.hpp"
#include "reduced_orbit/piecewise.hpp"
#include "reduced_orbit/source.hpp"
#include "sp3/sp3.hpp"

namespace {

using namespace veldrian_core::reduced_orbit;
using veldrian_core::astro::time::DegradeReason;
using veldrian_core::astro::time::eop::ValidityMode;
using veldrian_core::id::GnssSatelliteId;
using Kind = ReducedOrbitError::Kind;

// Multiplying by this turns degrees into radians, and dividing by it turns fitted radians back
// into degrees for the inclination checks.
constexpr double kDeg = std::numbers::pi / 180.0;

// Binary mode keeps the bytes as stored, with no newline translation. A path that cannot be opened
// gives an empty string rather than an error.
std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// The product is parsed once, on the first call, and stays alive until the program ends. Sources
// built by g() hold a pointer to it, so it must not become a temporary or a per-test local.
const veldrian_core::sp3::Sp3& igs15904() {
    static const auto product =
        *veldrian_core::sp3::Sp3::parse(read_file(veldrian_test::sp3_fixtures() / "igs15904.sp3"));
    return product;
}

// Nothing is checked here. Tests depend on labels such as month 13 or second 60.5 passing through
// unchanged to the functions that judge them.
CalendarEpoch at(int year, int month, int day, int hour, int minute, double second) {
    return CalendarEpoch{year, month, day, hour, minute, second};
}

// The "G0" prefix is fixed, so prn must be a single digit from 1 to 9: 5 gives "G05", while 12
// would give "G012". The parse result is dereferenced unchecked.
Sp3Source g(int prn) { return Sp3Source{&igs15904(), *GnssSatelliteId::parse("G0" + std::to_string(prn))}; }

// The default spans 00:00 to 06:00 at 900 s, which is 24 steps and 25 epochs. Passing 24 ends the
// window at 23:45 instead, because hour 24 is no clock label: 95 steps, 96 epochs.
SourceWindow six_hours(int hours = 6) {
    return SourceWindow{at(2010, 7, 1, 0, 0, 0), at(2010, 7, 1, hours == 24 ? 23 : hours, hours == 24 ? 45 : 0, 0),
                        900.0};
}

// The gate is local, so whatever it records is dropped on return. The result is dereferenced
// unchecked, which makes this usable only for windows the source can sample.
std::vector<EcefSample> sp3_samples(int prn, const SourceWindow& window) {
    Ut1Gate gate;
    return sample_reduced_orbit_source(g(prn), window, gate)->samples;
}

TEST(ReducedOrbitTime, CalendarSecondsAndTheirInverse) {
    // Midnight of 1 January 2000 has the Julian date 2451544.5, yet the expected day count is the
    // whole number 2451545. The seconds therefore run from a day number that changes at midnight,
    // half a day off a true Julian date.
    EXPECT_EQ(calendar_seconds(at(2000, 1, 1, 0, 0, 0)), 2451545.0 * 86400.0);
    // 2000 is divisible by 400 and keeps its 29 February; 1900 is not, so 28 February runs
    // straight into 1 March. Both steps are one day.
    EXPECT_EQ(calendar_seconds(at(2000, 3, 1, 0, 0, 0)) - calendar_seconds(at(2000, 2, 29, 0, 0, 0)), 86400.0);
    EXPECT_EQ(calendar_seconds(at(1900, 3, 1, 0, 0, 0)) - calendar_seconds(at(1900, 2, 28, 0, 0, 0)), 86400.0);
    // Exact equality is possible because the fractions are halves and quarters. Near 2.1e11 s
    // neighbouring doubles lie about 3e-5 s apart, so a decimal such as 0.1 would not survive the
    // round trip.
    for (const auto& e : {at(2000, 2, 29, 23, 59, 59.5), at(1900, 3, 1, 12, 0, 0.25), at(2016, 12, 31, 0, 0, 0)}) {
        EXPECT_EQ(calendar_epoch_from_seconds(calendar_seconds(e)), e);
    }
}

TEST(ReducedOrbitTime, LeapSecondLabelsCountInExactTtOnlyInUtc) {
    const auto leap = at(2016, 12, 31, 23, 59, 60.5);
    const auto after = at(2017, 1, 1, 0, 0, 1);
    EXPECT_TRUE(is_valid_epoch(leap, TimeScale::Utc));
    EXPECT_FALSE(is_valid_epoch(leap, TimeScale::Tai));
    EXPECT_FALSE(is_valid_epoch(at(2016, 12, 30, 23, 59, 60.5), TimeScale::Utc));
    // Half a second remains of the inserted second at 23:59:60.5, and one more passes before
    // 00:00:01, which makes 1.5 s of elapsed time.
    EXPECT_EQ(exact_difference_s(exact_tt_seconds(after, TimeScale::Utc), exact_tt_seconds(leap, TimeScale::Utc)), 1.5);
    // Calendar seconds have no room for the inserted second: 23:59:60.5 counts the same as
    // 00:00:00.5 of the next day, leaving only 0.5 s. Intervals across a leap second must come
    // from the exact TT count.
    EXPECT_EQ(calendar_seconds(after) - calendar_seconds(leap), 0.5);
    EXPECT_FALSE(is_valid_epoch(at(2016, 13, 1, 0, 0, 0), TimeScale::Utc));
}

// Builds a consistent element set from h and k, with e derived from them: 0.001 and 0.002 give
// about 0.002236. The epoch is fixed at 2020-01-01 00:00, so callers wanting another date
// overwrite it.
ReducedOrbitElements eccentric_elements(double h, double k) {
    ReducedOrbitElements el;
    el.epoch = at(2020, 1, 1, 0, 0, 0);
    el.a_m = 26'560'000.0;
    el.i_rad = 55.0 * kDeg;
    el.raan_rad = 1.0;
    el.raan_rate_rad_s = -8e-9;
    el.arg_lat_rad = 0.3;
    // Kepler's third law in kilometres, so 26'560 must stay in step with a_m in metres. The result
    // is about 1.4586e-4 rad/s, a period near 11.97 h.
    el.mean_motion_rad_s = std::sqrt(398600.4418 / std::pow(26'560.0, 3));
    el.h = h;
    el.k = k;
    el.e = std::sqrt(h * h + k * k);
    el.model = Model::EccentricSecular;
    return el;
}

// The velocity is the exact derivative of the position, for near-circular and
// strongly eccentric orbits (the latter starting Newton's method from pi).
class ReducedOrbitVelocity : public ::testing::TestWithParam<std::pair<double, double>> {};

TEST_P(ReducedOrbitVelocity, MatchesCentralDifferenceOfPosition) {
    const auto [h, k] = GetParam();
    const auto el = eccentric_elements(h, k);
    const auto epoch = at(2020, 1, 1, 3, 0, 0);
    const auto pv = position_velocity(el, epoch, TimeScale::Gpst, ReducedOrbitFrame::GCRS);
    ASSERT_TRUE(pv.has_value());
    const auto before = position(el, at(2020, 1, 1, 2, 59, 59.5), TimeScale::Gpst, ReducedOrbitFrame::GCRS);
    const auto after = position(el, at(2020, 1, 1, 3, 0, 0.5), TimeScale::Gpst, ReducedOrbitFrame::GCRS);
    // The two positions are exactly 1 s apart, so their difference is already in metres per second
    // and needs no division. Changing the half-second offsets would require one.
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(pv->velocity_m_s[c], (*after)[c] - (*before)[c], 1e-3);
    // The position solves Kepler's equation on the model's radius.
    const double r = std::hypot(pv->position_m[0], pv->position_m[1], pv->position_m[2]);
    // An ellipse keeps the radius between a(1 - e) and a(1 + e). For h = 0.5, k = 0.55 that is e =
    // 0.743 and roughly 6'818 km to 46'302 km; for e = 0 the bounds close on a to within a
    // millimetre.
    const double e = std::hypot(h, k);
    EXPECT_LE(r, el.a_m * (1 + e) + 1e-3);
    EXPECT_GE(r, el.a_m * (1 - e) - 1e-3);
}

// The pairs are h and k, giving eccentricities of 0, 0.0022, 0.743 and 0.849. The first has no
// defined perigee direction, and the last puts k below zero.
INSTANTIATE_TEST_SUITE_P(Eccentricities, ReducedOrbitVelocity,
                         ::testing::Values(std::pair{0.0, 0.0}, std::pair{0.001, 0.002}, std::pair{0.5, 0.55},
                                           std::pair{0.6, -0.6}));

TEST(ReducedOrbitEvaluation, EcefVelocityCarriesEarthRotation) {
    const auto el = eccentric_elements(0.001, 0.002);
    const auto epoch = at(2020, 1, 1, 3, 0, 0);
    const auto pv = position_velocity(el, epoch, TimeScale::Gpst, ReducedOrbitFrame::ECEF);
    const auto before = position(el, at(2020, 1, 1, 2, 59, 59.5), TimeScale::Gpst, ReducedOrbitFrame::ECEF);
    const auto after = position(el, at(2020, 1, 1, 3, 0, 0.5), TimeScale::Gpst, ReducedOrbitFrame::ECEF);
    ASSERT_TRUE(pv && before && after);
    // In the rotating frame the velocity also holds the Earth-rotation term, which can approach
    // 1.9 km/s at this radius. Leaving it out would miss the 0.05 m/s limit by orders of
    // magnitude.
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(pv->velocity_m_s[c], (*after)[c] - (*before)[c], 0.05);
}

TEST(ReducedOrbitEvaluation, Ut1GateAfterTheTable) {
    const auto el = eccentric_elements(0.0, 0.0);
    const auto late = at(2090, 1, 1, 0, 0, 0);
    // The inertial frame needs no UT1, so the same late epoch that ECEF refuses below is accepted
    // here.
    EXPECT_TRUE(position(el, late, TimeScale::Gpst, ReducedOrbitFrame::GCRS).has_value());
    const auto strict = position(el, late, TimeScale::Gpst, ReducedOrbitFrame::ECEF);
    ASSERT_FALSE(strict.has_value());
    EXPECT_EQ(strict.error().display(),
              "reduced orbit reads UT1 outside the table: instant follows the UT1 table coverage");
    Ut1Gate gate{ValidityMode::Permissive, std::nullopt, std::nullopt};
    EXPECT_TRUE(position_gated(el, late, TimeScale::Gpst, ReducedOrbitFrame::ECEF, gate).has_value());
    // 1900 lies before the table, but the gate must still report AfterCoverage from the call
    // above: the first departure is kept and later ones do not replace it. Swapping the two calls
    // would change the expected reason.
    EXPECT_TRUE(position_gated(el, at(1900, 1, 1, 0, 0, 0), TimeScale::Gpst, ReducedOrbitFrame::ECEF, gate));
    EXPECT_EQ(gate.degradation, DegradeReason::AfterCoverage);
    EXPECT_FALSE(gate.refusal.has_value());
}

// Samples generated by an orbit in the Earth-fixed frame after the UT1
// table: a Strict fit refuses them, a Permissive one recovers the orbit and
// records the departure once.
TEST(ReducedOrbitFit, RecoversItsOwnOrbitBeyondTheUt1Table) {
    auto el = eccentric_elements(0.002, -0.001);
    el.epoch = at(2040, 3, 1, 0, 0, 0);
    Ut1Gate permissive{ValidityMode::Permissive, std::nullopt, std::nullopt};
    std::vector<EcefSample> samples;
    // Quarter-hour steps: k / 4 is the hour and 15 * (k % 4) the minute, so k = 29 gives 07:15.
    // The samples cover a little over half a revolution.
    for (int k = 0; k < 30; ++k) {
        const auto e = at(2040, 3, 1, k / 4, 15 * (k % 4), 0);
        const auto r = position_gated(el, e, TimeScale::Utc, ReducedOrbitFrame::ECEF, permissive);
        ASSERT_TRUE(r.has_value());
        samples.push_back({e, (*r)[0], (*r)[1], (*r)[2]});
    }
    EXPECT_EQ(fit_with_model(samples, TimeScale::Utc, Model::EccentricSecular).error().kind, Kind::Ut1OutsideCoverage);
    // A fresh gate is needed because the first one already recorded a departure while the samples
    // were generated. Only then does the check below show that the fit itself records it.
    Ut1Gate gate{ValidityMode::Permissive, std::nullopt, std::nullopt};
    const auto fit = fit_with_model_gated(samples, TimeScale::Utc, Model::EccentricSecular, gate);
    ASSERT_TRUE(fit.has_value()) << fit.error().display();
    EXPECT_EQ(gate.degradation, DegradeReason::AfterCoverage);
    // The samples come from the same model without noise, so the residual should be numerical
    // only, and the elements should return to their starting values.
    EXPECT_LT(fit->rms_m, 1e-3);
    EXPECT_NEAR(fit->elements.a_m, el.a_m, 1e-3);
    EXPECT_NEAR(fit->elements.h, el.h, 1e-9);
    EXPECT_NEAR(fit->elements.raan_rate_rad_s, el.raan_rate_rad_s, 1e-12);
}

TEST(ReducedOrbitEvaluation, ElementValidationOrder) {
    auto el = eccentric_elements(0.8, 0.7);
    // h = 0.8 and k = 0.7 give an eccentricity of about 1.063, while the e field claims a valid
    // 0.1. The refusal must name h_k, showing that the pair is judged and not the stored e.
    el.e = 0.1;
    auto r = position(el, el.epoch, TimeScale::Gpst, ReducedOrbitFrame::GCRS);
    EXPECT_EQ(r.error().display(), "invalid reduced-orbit input elements.h_k: eccentricity must be < 1");
    el = eccentric_elements(0, 0);
    el.i_rad = std::numbers::pi;
    EXPECT_TRUE(position(el, el.epoch, TimeScale::Gpst, ReducedOrbitFrame::GCRS).has_value());
    // The next double above pi is the smallest possible excess. Together with the accepted pi
    // above, it pins the upper bound as inclusive, with no tolerance.
    el.i_rad = std::nextafter(std::numbers::pi, 4.0);
    EXPECT_EQ(position(el, el.epoch, TimeScale::Gpst, ReducedOrbitFrame::GCRS).error().display(),
              "invalid reduced-orbit input elements.i_rad: must be in [0, pi]");
    el = eccentric_elements(0, 0);
    el.mean_motion_rad_s = 0.0;
    EXPECT_EQ(position(el, el.epoch, TimeScale::Gpst, ReducedOrbitFrame::GCRS).error().display(),
              "invalid reduced-orbit input elements.mean_motion_rad_s: must be positive");
}

TEST(ReducedOrbitFit, Sp3G05SixHours) {
    const auto ecc = fit_reduced_orbit_source(g(5), six_hours(), Model::EccentricSecular);
    ASSERT_TRUE(ecc.has_value()) << ecc.error().display();
    // Six hours at 900 s is 24 steps, and both ends count, hence 25. Equality with n_samples below
    // means no epoch was lost to a gap in the product.
    EXPECT_EQ(ecc->requested_samples, 25u);
    EXPECT_EQ(ecc->scale, TimeScale::Gpst);
    EXPECT_EQ(ecc->orbit.n_samples, 25u);
    EXPECT_NEAR(ecc->orbit.rms_m, 194.1, 1.0);
    EXPECT_NEAR(ecc->orbit.max_m, 331.0, 2.0);
    EXPECT_NEAR(ecc->orbit.elements.a_m, 26'561'050.0, 50.0);
    EXPECT_NEAR(ecc->orbit.elements.i_rad / kDeg, 54.8372, 1e-3);
    EXPECT_NEAR(ecc->orbit.elements.e, 0.001816, 5e-6);
    EXPECT_EQ(ecc->orbit.elements.epoch, at(2010, 7, 1, 0, 0, 0));

    const auto circ = fit_reduced_orbit_source(g(5), six_hours(), Model::CircularSecular);
    ASSERT_TRUE(circ.has_value());
    // A circle cannot follow the radial swing of a times e, here about 26'561 km * 0.001816 = 48
    // km, so a residual of this order is expected and not a failed fit.
    EXPECT_NEAR(circ->orbit.rms_m, 46'700.0, 100.0);
    // Exact zeros, not small numbers: the circular model carries no eccentricity terms at all.
    EXPECT_EQ(circ->orbit.elements.e, 0.0);
    EXPECT_EQ(circ->orbit.elements.h, 0.0);
    EXPECT_EQ(circ->orbit.elements.arg_perigee_rad, 0.0);

    // A drift over the fit's own grid repeats the fit's residuals.
    const auto d = drift_reduced_orbit_source(ecc->orbit.elements, g(5), six_hours(), 1e9);
    ASSERT_TRUE(d.has_value());
    EXPECT_EQ(d->report.errors.size(), 25u);
    EXPECT_NEAR(d->report.max_m, ecc->orbit.max_m, 1e-3);
    EXPECT_NEAR(d->report.rms_m, ecc->orbit.rms_m, 1e-3);
    // The threshold of 1e9 m is far above any error here, so no crossing exists and the horizon
    // stays empty.
    EXPECT_FALSE(d->report.threshold_horizon.has_value());
}

TEST(ReducedOrbitFit, InputOrderDoesNotMatter) {
    auto samples = sp3_samples(2, six_hours());
    const auto forward = fit_with_model(samples, TimeScale::Gpst, Model::EccentricSecular);
    std::reverse(samples.begin(), samples.end());
    const auto reverse = fit_with_model(samples, TimeScale::Gpst, Model::EccentricSecular);
    ASSERT_TRUE(forward && reverse);
    EXPECT_NEAR(forward->rms_m, 162.8, 1.0);
    // After the reversal the first element is the 06:00 sample, yet the orbit's epoch must still
    // be the earliest time. Taking the epoch from the front of the input would fail here.
    EXPECT_EQ(reverse->elements.epoch, at(2010, 7, 1, 0, 0, 0));
    EXPECT_NEAR(reverse->rms_m, forward->rms_m, 1e-6);
}

TEST(ReducedOrbitFit, GeometryRefusals) {
    auto samples = sp3_samples(5, six_hours());
    std::vector<EcefSample> three(samples.begin(), samples.begin() + 3);
    EXPECT_EQ(fit_with_model(three, TimeScale::Gpst, Model::CircularSecular).error().display(),
              "only 3 samples; need at least 4");
    auto same_instant = samples;
    // Enough samples are present, but they span no time, so the refusal concerns the window and
    // not the count.
    for (auto& s : same_instant) s.epoch = samples.front().epoch;
    EXPECT_EQ(fit_with_model(same_instant, TimeScale::Gpst, Model::CircularSecular).error().kind, Kind::InvalidWindow);
    // An equatorial orbit: every sample in the Earth's equatorial plane.
    auto equatorial = samples;
    // With z at zero the orbit plane coincides with the equator, and the ascending node has no
    // defined direction. The index doubles as the minute, which stays valid for these 25 samples.
    for (std::size_t j = 0; j < equatorial.size(); ++j) {
        const double angle = 0.2 * static_cast<double>(j);
        // Near J2000 the Earth's equator is the GCRS equator.
        equatorial[j].epoch = at(2000, 1, 1, 12, static_cast<int>(j), 0);
        equatorial[j].x_m = 42'164'000.0 * std::cos(angle);
        equatorial[j].y_m = 42'164'000.0 * std::sin(angle);
        equatorial[j].z_m = 0.0;
    }
    EXPECT_EQ(fit_with_model(equatorial, TimeScale::Gpst, Model::EccentricSecular).error().kind,
              Kind::RaanAmbiguous);
    auto bad = samples;
    bad[2].y_m = NAN;
    EXPECT_EQ(fit_with_model(bad, TimeScale::Gpst, Model::CircularSecular).error().display(),
              "invalid reduced-orbit input sample.y_m: must be finite");
}

TEST(ReducedOrbitSource, GridLayout) {
    const auto steps = [](double second0, double second1, double cadence) {
        return source_steps(SourceWindow{at(2020, 1, 1, 12, 0, second0), at(2020, 1, 1, 12, 0, second1), cadence},
                            TimeScale::Gpst);
    };
    const auto seconds = [](const std::vector<CalendarEpoch>& grid) {
        std::vector<double> out;
        for (const auto& e : grid) out.push_back(e.second);
        return out;
    };
    // Both ends belong to the grid when the cadence divides the window: 0, 20, 40 and 60 s.
    EXPECT_EQ(seconds(*source_steps(SourceWindow{at(2020, 1, 1, 0, 0, 0), at(2020, 1, 1, 0, 1, 0), 20.0},
                                    TimeScale::Gpst))
                  .size(),
              4u);
    // The next step would be 75 s, past the end at 59 s. The end itself is not added when the
    // cadence misses it.
    EXPECT_EQ(seconds(*steps(0, 59, 25)), (std::vector<double>{0, 25, 50}));
    // Offsets round to whole seconds with halves going up: 0, 0.5, 1, 1.5, 2 become 0, 1, 1, 2, 2.
    // Repeated epochs are kept, so the count still follows the cadence.
    EXPECT_EQ(seconds(*steps(0, 2, 0.5)), (std::vector<double>{0, 1, 1, 2, 2}));
    // The quarter second of the start survives, so rounding applies to the offset from the start
    // and not to the finished label.
    EXPECT_EQ(seconds(*steps(0.25, 2.25, 1)), (std::vector<double>{0.25, 1.25, 2.25}));
    for (double cadence : {0.0, -1.0, std::nan(""), HUGE_VAL}) {
        EXPECT_EQ(steps(0, 2, cadence).error().kind, ReducedOrbitSourceError::Kind::InvalidCadence);
    }
    EXPECT_EQ(steps(2, 2, 1).error().kind, ReducedOrbitSourceError::Kind::InvalidWindow);
    // A grid too large to hold is refused, not allocated.
    EXPECT_EQ(source_steps(SourceWindow{at(2000, 1, 1, 0, 0, 0), at(2100, 1, 1, 0, 0, 0), 1e-3}, TimeScale::Gpst)
                  .error()
                  .kind,
              ReducedOrbitSourceError::Kind::InvalidWindow);
    EXPECT_EQ(steps(0, 2, 1).has_value(), true);
    // This window also runs backwards, but the invalid month is reported first and the message
    // names the offending end.
    EXPECT_EQ(source_steps(SourceWindow{at(2020, 13, 1, 0, 0, 0), at(2020, 1, 1, 0, 0, 0), 1}, TimeScale::Gpst)
                  .error()
                  .display(),
              "invalid reduced-orbit input window.start: invalid calendar epoch");
}

TEST(ReducedOrbitSource, DriftWithoutUsableSamples) {
    const auto el = fit_reduced_orbit_source(g(5), six_hours(), Model::EccentricSecular)->orbit.elements;
    // The window is well formed but lies outside the July 2010 product. Epochs without data are
    // skipped, and the error comes only because none is left.
    const auto r = drift_reduced_orbit_source(el, g(5), SourceWindow{at(2011, 1, 1, 0, 0, 0), at(2011, 1, 1, 1, 0, 0), 900.0}, 1.0);
    EXPECT_EQ(r.error().display(), "only 0 source samples; need at least 1");
}

TEST(ReducedOrbitSource, Sgp4G05) {
    // The element epoch is day 305.785 of 2012, 31 October near 18:50 UTC, so the window below
    // opens about five hours after it.
    const auto sat = veldrian_core::astro::sgp4::Satellite::from_tle_with_opsmode(
        "1 35752U 09043A   12305.78517096 -.00000012  00000-0  10000-3 0  1644",
        "2 35752  54.4300 228.0298 0029751  10.4811 349.6052  2.00552172 23558",
        veldrian_core::astro::sgp4::OpsMode::Improved);
    ASSERT_TRUE(sat.has_value());
    // The source keeps a pointer to the satellite, so sat must outlive every use of it.
    const Sgp4Source source{&*sat};
    const SourceWindow window{at(2012, 11, 1, 0, 0, 0), at(2012, 11, 1, 6, 0, 0), 300.0};
    const auto ecc = fit_reduced_orbit_source(source, window, Model::EccentricSecular);
    ASSERT_TRUE(ecc.has_value()) << ecc.error().display();
    EXPECT_EQ(ecc->requested_samples, 73u);
    EXPECT_EQ(ecc->scale, TimeScale::Utc);
    EXPECT_NEAR(ecc->orbit.rms_m, 187.9, 1.0);
    EXPECT_NEAR(ecc->orbit.max_m, 346.3, 2.0);
    EXPECT_NEAR(ecc->orbit.elements.e, 0.00302, 1e-5);
    EXPECT_NEAR(ecc->orbit.elements.i_rad / kDeg, 54.4027, 1e-3);
    const auto circ = fit_reduced_orbit_source(source, window, Model::CircularSecular);
    ASSERT_TRUE(circ.has_value());
    EXPECT_NEAR(circ->orbit.rms_m, 62'000.0, 100.0);

    // One sample against the landed rotations, done by hand.
    Ut1Gate gate;
    const auto sample = sample_sgp4_epoch(*sat, at(2012, 11, 1, 3, 0, 0), gate);
    // Two layers must hold: the outer result says that sampling did not fail, the inner optional
    // that this epoch produced a sample.
    ASSERT_TRUE(sample && sample->has_value());
    namespace tr = veldrian_core::astro::frames::transforms;
    auto copy = sat->record().clone();
    // 2456232.5 is 1 November 2012 at 00:00 and 0.125 day is 03:00, about 489 minutes after the
    // element epoch. Whole days and fractions are subtracted separately, since joining them first
    // would lose digits.
    const double minutes = (0.125 - sat->record().jdsatepoch_fraction) * 1440.0 +
                           (2456232.5 - sat->record().jdsatepoch) * 1440.0;
    const auto p = veldrian_core::astro::sgp4::propagate_satrec(copy, minutes);
    const auto ts = *veldrian_core::astro::time::scales::TimeScales::from_utc(2012, 11, 1, 3, 0, 0.0);
    tr::TemeState teme{{p->position_km[0], p->position_km[1], p->position_km[2]},
                       {p->velocity_km_s[0], p->velocity_km_s[1], p->velocity_km_s[2]}};
    const auto gcrs = *tr::teme_to_gcrs_compute(teme, ts, false);
    const auto itrs = *tr::gcrs_to_itrs_compute(ts, false, gcrs.gcrs_position_km[0], gcrs.gcrs_position_km[1],
                                                gcrs.gcrs_position_km[2]);
    // Equality is exact, so the sampler must perform the same steps in the same order: TEME to
    // GCRS to ITRS in kilometres, with the factor 1000 applied last.
    EXPECT_EQ((*sample)->x_m, itrs[0] * 1000.0);
    EXPECT_EQ((*sample)->z_m, itrs[2] * 1000.0);
    EXPECT_GT(std::hypot((*sample)->x_m, (*sample)->y_m, (*sample)->z_m), 2.6e7);
}

TEST(ReducedOrbitPiecewise, SixHourTilesOverADay) {
    const auto samples = sp3_samples(5, six_hours(24));
    ASSERT_EQ(samples.size(), 96u);
    const auto pw = fit_piecewise(samples, TimeScale::Gpst, Model::EccentricSecular, at(2010, 7, 1, 0, 0, 0),
                                  at(2010, 7, 1, 23, 45, 0), 21600);
    ASSERT_TRUE(pw.has_value());
    ASSERT_EQ(pw->segments.size(), 4u);
    std::vector<std::uint64_t> counts;
    double worst = 0.0;
    for (const auto& s : pw->segments) {
        counts.push_back(s.orbit.n_samples);
        worst = std::max(worst, s.orbit.max_m);
    }
    // The sum is 99 for 96 samples because the epochs at 06:00, 12:00 and 18:00 each count in two
    // tiles. The last tile ends at 23:45 and so has one fewer.
    EXPECT_EQ(counts, (std::vector<std::uint64_t>{25, 25, 25, 24}));
    EXPECT_NEAR(worst, 331.5, 2.0);
    EXPECT_EQ(pw->t1, at(2010, 7, 1, 23, 45, 0));
    // Inner boundaries go to the later segment, the final end to the last.
    EXPECT_EQ(select_piecewise_segment(*pw, at(2010, 7, 1, 6, 0, 0))->t0, at(2010, 7, 1, 6, 0, 0));
    EXPECT_EQ(select_piecewise_segment(*pw, at(2010, 7, 1, 23, 45, 0))->t0, at(2010, 7, 1, 18, 0, 0));
    EXPECT_EQ(select_piecewise_segment(*pw, at(2010, 7, 2, 0, 0, 0)).error().kind,
              PiecewiseOrbitError::Kind::OutOfRange);
    const auto d = piecewise_drift(*pw, samples, TimeScale::Gpst, 1e9);
    ASSERT_TRUE(d.has_value());
    // Each sample is evaluated once, in the segment selected for it, so shared boundary epochs do
    // not raise the count to 99.
    EXPECT_EQ(d->errors.size(), 96u);
    EXPECT_LT(d->max_m, 340.0);
}

TEST(ReducedOrbitPiecewise, ShortTailIsDroppedAndSmallSegmentsRefused) {
    const auto samples = sp3_samples(5, SourceWindow{at(2010, 7, 1, 0, 0, 0), at(2010, 7, 1, 2, 15, 0), 900.0});
    // 2.5 h in 1-h tiles: the tail [02:00, 02:30] holds two samples.
    const auto pw = fit_piecewise(samples, TimeScale::Gpst, Model::CircularSecular, at(2010, 7, 1, 0, 0, 0),
                                  at(2010, 7, 1, 2, 30, 0), 3600);
    ASSERT_TRUE(pw.has_value());
    // The tail has only 02:00 and 02:15, below the minimum of four, so the two full tiles remain.
    // The covered end moves back to 02:00, and 02:10 is then out of range although the requested
    // span included it.
    EXPECT_EQ(pw->segments.size(), 2u);
    EXPECT_EQ(pw->segments[0].orbit.n_samples, 5u);  // 01:00 belongs to both
    EXPECT_EQ(pw->t1, at(2010, 7, 1, 2, 0, 0));
    EXPECT_EQ(piecewise_position(*pw, at(2010, 7, 1, 2, 10, 0), TimeScale::Gpst, ReducedOrbitFrame::GCRS)
                  .error()
                  .kind,
              PiecewiseOrbitError::Kind::OutOfRange);
    for (std::int64_t bad : {0, -5}) {
        EXPECT_EQ(fit_piecewise(samples, TimeScale::Gpst, Model::CircularSecular, at(2010, 7, 1, 0, 0, 0),
                                at(2010, 7, 1, 2, 30, 0), bad)
                      .error()
                      .kind,
                  PiecewiseOrbitError::Kind::InvalidSegment);
    }
    // One-second tiles over centuries stop at the first empty tile.
    const auto tiny = fit_piecewise(samples, TimeScale::Gpst, Model::CircularSecular, at(1000, 1, 1, 0, 0, 0),
                                    at(9000, 1, 1, 0, 0, 0), 1);
    ASSERT_FALSE(tiny.has_value());
    // The fit's own refusal is wrapped: the outer kind says that a segment fit failed, and the
    // nested error gives the cause.
    EXPECT_EQ(tiny.error().kind, PiecewiseOrbitError::Kind::Reduced);
    EXPECT_EQ(tiny.error().reduced.kind, Kind::TooFewSamples);
    std::vector<EcefSample> outside{{at(2011, 1, 1, 0, 0, 0), 1.0, 2.0, 3.0}};
    // Samples that all fall outside the segments are an error, whereas an empty input, checked
    // next, gives an empty report.
    EXPECT_EQ(piecewise_drift(*pw, outside, TimeScale::Gpst, 1.0).error().kind,
              PiecewiseOrbitError::Kind::TooFewSamples);
    EXPECT_TRUE(piecewise_drift(*pw, {}, TimeScale::Gpst, 1.0)->errors.empty());
}

}  // namespace
