// The revised SGP4/SDP4 analytic propagator, operation for operation as
// the published reference code: `sgp4init` fills a record from mean
// elements, `sgp4` propagates it to a time since epoch.
//
// What this system fixes within the theory: the Greenwich sidereal angle
// at epoch always comes from the IAU-1982 polynomial (the operation mode
// only changes the Lyddane node handling of low-inclination deep-space
// orbits), the resonance integrator may carry a step budget, and every
// elementary function goes through astro/math/elementary.hpp.
#pragma once

#include <cstdint>
#include <optional>

namespace veldrian_core::astro::sgp4::vallado {

enum class GravityModel : std::uint8_t { Wgs72Old = 0, Wgs72 = 1, Wgs84 = 2 };

struct ElsetRec {
    // Resonance step budget: absent means unbounded.
    std::optional<std::uint64_t> step_budget;
    bool step_budget_exhausted = false;

    // Near-Earth coefficients.
    double aycof = 0, con41 = 0, cc1 = 0, cc4 = 0, cc5 = 0, d2 = 0, d3 = 0, d4 = 0, delmo = 0, eta = 0;
    double argpdot = 0, omgcof = 0, sinmao = 0, t2cof = 0, t3cof = 0, t4cof = 0, t5cof = 0;
    double x1mth2 = 0, x7thm1 = 0, mdot = 0, nodedot = 0, xlcof = 0, xmcof = 0, nodecf = 0;

    // Deep-space coefficients and the resonance integrator state.
    double d2201 = 0, d2211 = 0, d3210 = 0, d3222 = 0, d4410 = 0, d4422 = 0, d5220 = 0, d5232 = 0, d5421 = 0,
           d5433 = 0;
    double dedt = 0, del1 = 0, del2 = 0, del3 = 0, didt = 0, dmdt = 0, dnodt = 0, domdt = 0;
    double e3 = 0, ee2 = 0, peo = 0, pgho = 0, pho = 0, pinco = 0, plo = 0;
    double se2 = 0, se3 = 0, sgh2 = 0, sgh3 = 0, sgh4 = 0, sh2 = 0, sh3 = 0, si2 = 0, si3 = 0, sl2 = 0, sl3 = 0,
           sl4 = 0;
    double gsto = 0, xfact = 0, xgh2 = 0, xgh3 = 0, xgh4 = 0, xh2 = 0, xh3 = 0, xi2 = 0, xi3 = 0;
    double xl2 = 0, xl3 = 0, xl4 = 0, xlamo = 0, zmol = 0, zmos = 0;
    double atime = 0, xli = 0, xni = 0;

    // Elements as initialised.
    double jdsatepoch = 0, jdsatepoch_fraction = 0;
    double bstar = 0, ndot = 0, nddot = 0, inclo = 0, nodeo = 0, ecco = 0, argpo = 0, mo = 0;
    double no_kozai = 0, no_unkozai = 0;

    // Mean elements of the last propagation.
    double am = 0, em = 0, im = 0, Om = 0, om = 0, mm = 0, nm = 0;

    // Gravity constants.
    double tumin = 0, mu = 0, radiusearthkm = 0, xke = 0, j2 = 0, j3 = 0, j4 = 0, j3oj2 = 0;

    char operationmode = 'i';  // 'a' AFSPC, 'i' improved
    char init = 'n';
    char method = 'n';  // 'n' near Earth, 'd' deep space
    int isimp = 0;
    int irez = 0;   // 0 none, 1 one-day, 2 half-day resonance
    int error = 0;  // of the last call
    double t = 0;   // minutes since epoch of the last call
    char satnum[6] = {0, 0, 0, 0, 0, 0};

    ElsetRec clone() const { return *this; }
};

// Fills `rec` (all coefficients reset; the step budget kept) and runs one
// propagation at time 0, whose error code stays in the record. `epoch` is
// days since 1949 December 31 00:00 UT; angles in radians; mean motion in
// radians per minute; derivatives in radians per minute squared and cubed.
bool sgp4init(GravityModel model, char opsmode, const char* satnum, ElsetRec& rec, double epoch, double bstar,
              double ndot, double nddot, double ecco, double argpo, double inclo, double mo, double no_kozai,
              double nodeo);

// Propagates to `tsince` minutes: TEME km and km/s. False with the record's
// error code set (or its step-budget flag).
bool sgp4(ElsetRec& rec, double tsince, double r[3], double v[3]);

// Greenwich sidereal angle (radians, [0, 2pi)) of a UT1 Julian date by the
// IAU-1982 polynomial.
double gstime(double jdut1);

}  // namespace veldrian_core::astro::sgp4::vallado
