/*
 * Computes temperatures and species densities from altitude, place, time, solar flux and
 * geomagnetic index with the NRLMSISE-00 empirical model. nrlmsise00_with_lst fills in local time
 * and calls gtd7d, which validates the input, runs gtd7 on a fresh State and adds anomalous oxygen
 * to the total mass density. gtd7 sets gravity, has gts7 work out the part at 72.5 km or above,
 * and below that continues temperature and density downward with densm. State carries results
 * between these steps: globe7 must run before glob7s, and gts7 before the lower nodes are built.
 */
#include "astro/atmosphere/nrlmsise00.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "astro/atmosphere/tables.hpp"
#include "astro/math/elementary.hpp"

namespace veldrian_core::astro::atmosphere {

namespace {

namespace em = veldrian_core::astro::math;
using namespace tables;

// Rounded factors to radians for degrees, days of a 365-day year, hours of a 24-hour day and
// seconds of a day. Noon, for example, gives 0.2618 * 12 = 3.1416. More digits would shift the
// model's results, since these enter the harmonic terms.
constexpr double kDgtr = 1.74533E-2;
constexpr double kDr = 1.72142E-2;
constexpr double kHr = 0.2618;
constexpr double kSr = 7.2722E-5;
constexpr double kRgas = 831.4;

// What the published code keeps in module-level variables, private to one
// evaluation.
struct State {
    // Surface gravity in cm/s2 and effective Earth radius in km. glatf sets both at the start of
    // gtd7, and the height formulas divide by re, so they must be set before gts7 runs.
    double gsurf = 0.0;
    double re = 0.0;
    // Mixed N2 density in cm-3 at the altitude gts7 was run for; gtd7 starts its downward
    // integration from it.
    double dm28 = 0.0;
    // Temperatures at the spline nodes, ordered from the top of a layer down, with the gradients
    // at its top and bottom node in the matching tgn pair. Neighbouring layers share a node:
    // tn1[4] becomes tn2[0], and tn2[3] becomes tn3[0].
    std::array<double, 5> tn1{};
    std::array<double, 4> tn2{};
    std::array<double, 5> tn3{};
    std::array<double, 2> tgn1{};
    std::array<double, 2> tgn2{};
    std::array<double, 2> tgn3{};
    // Legendre functions indexed [order][degree]; globe7 fills the entries that it and glob7s use.
    double plg[4][9] = {};
    double ctloc = 0.0, stloc = 0.0, c2tloc = 0.0, s2tloc = 0.0, c3tloc = 0.0, s3tloc = 0.0;
    double dfa = 0.0;
    double apdf = 0.0;
    // Element 0 holds the weighted Ap-history activity and is the one element in use.
    std::array<double, 4> apt{};
    double dday = 0.0;

    double globe7(const double* p, const NrlmsiseInput& input, const NrlmsiseFlags& flags) noexcept;
    double glob7s(const double* p, const NrlmsiseInput& input, const NrlmsiseFlags& flags) const noexcept;
    double densu(double alt, double dlb, double tinf, double tlb, double xm, double alpha, double* tz, double zlb,
                 double s2, int mn1, double* zn1, double* tn1, double* tgn1) const noexcept;
    double densm(double alt, double d0, double xm, double* tz, int mn3, const double* zn3, const double* tn3,
                 const double* tgn3, int mn2, const double* zn2, const double* tn2, const double* tgn2) const noexcept;
    double scalh(double alt, double xm, double temp) const noexcept;
    void gts7(const NrlmsiseInput& input, const NrlmsiseFlags& flags, NrlmsiseOutput& output) noexcept;
    void gtd7(const NrlmsiseInput& input, const NrlmsiseFlags& flags, NrlmsiseOutput& output) noexcept;
};

void glatf(double lat, double* gv, double* reff) noexcept {
    // The doubled latitude drives both results. At 45 degrees the cosine is about zero, giving
    // 980.616 cm/s2 and a radius near 6356.4 km; at the equator gravity falls to about 978.03.
    const double c2 = em::cos(2.0 * kDgtr * lat);
    *gv = 980.616 * (1.0 - 0.0026373 * c2);
    *reff = 2.0 * (*gv) / (3.085462E-6 + 2.27E-9 * c2) * 1.0E-5;
}

// Multiplier that passes smoothly from exp(r) well below zh to 1 well above it, with h1 as the
// width of the change. At alt equal to zh, e is 0 and the factor is exp(r / 2).
double ccor(double alt, double r, double h1, double zh) noexcept {
    const double e = (alt - zh) / h1;
    if (e > 70.0) return em::exp(0.0);
    if (e < -70.0) return em::exp(r);
    return em::exp(r / (1.0 + em::exp(e)));
}

// Same transition as ccor, but the mean of two exponentials lets h1 and h2 both shape it. One
// exponent above 70 is enough to settle the factor at 1, since that exponential dominates the sum,
// whereas exp(r) needs both below -70.
double ccor2(double alt, double r, double h1, double zh, double h2) noexcept {
    const double e1 = (alt - zh) / h1;
    const double e2 = (alt - zh) / h2;
    if (e1 > 70.0 || e2 > 70.0) return em::exp(0.0);
    if (e1 < -70.0 && e2 < -70.0) return em::exp(r);
    const double ex1 = em::exp(e1);
    const double ex2 = em::exp(e2);
    return em::exp(r / (1.0 + 0.5 * (ex1 + ex2)));
}

// Combines diffusive density dd and mixed density dm as (dd^a + dm^a)^(1/a). With zhm 2 and xmm -
// xm 1, a is 2, so dd 3 and dm 4 give 5. A species heavier than xmm makes a negative, and then the
// smaller density dominates. xm must differ from xmm.
double dnet(double dd, double dm, double zhm, double xmm, double xm) noexcept {
    const double a = zhm / (xmm - xm);
    if (!(dm > 0.0 && dd > 0.0)) {
        // The published code stops here; the zero cases it would have handled
        // return the surviving density.
        if (dd == 0.0 && dm == 0.0) dd = 1.0;
        if (dm == 0.0) return dd;
        if (dd == 0.0) return dm;
    }
    const double ylog = a * em::log(dm / dd);
    // Past ten e-folds one term swamps the other, so the dominant density is returned directly and
    // the exponential below stays bounded.
    if (ylog < -10.0) return dd;
    if (ylog > 10.0) return dm;
    return dd * em::pow(1.0 + em::exp(ylog), 1.0 / a);
}

// Evaluates the cubic spline at x after bisecting for its interval; xa must ascend. With nodes 0,
// 0.25, 0.5, 0.75, 1 and x 0.6, the search ends on 0.5 to 0.75, so a is 0.6 and b is 0.4. An x
// outside the nodes extrapolates from the end interval.
void splint(const double* xa, const double* ya, const double* y2a, int n, double x, double* y) noexcept {
    int klo = 0;
    int khi = n - 1;
    while (khi - klo > 1) {
        const int k = (khi + klo) / 2;
        if (xa[k] > x) khi = k;
        else klo = k;
    }
    const double h = xa[khi] - xa[klo];
    const double a = (xa[khi] - x) / h;
    const double b = (x - xa[klo]) / h;
    *y = a * ya[klo] + b * ya[khi] + ((a * a * a - a) * y2a[klo] + (b * b * b - b) * y2a[khi]) * h * h / 6.0;
}

// Integrates the same spline from xa[0] to x, adding one interval per pass; x at or below xa[0]
// gives 0. For a constant y of 1 on nodes 0, 0.5, 1 and x 0.6, the passes add 0.5 and 0.1.
void splini(const double* xa, const double* ya, const double* y2a, int n, double x, double* y) noexcept {
    double yi = 0.0;
    int klo = 0;
    int khi = 1;
    while (x > xa[klo] && khi < n) {
        double xx = x;
        // Inner intervals stop at their right node, while the last one runs to x itself, so an x
        // beyond the final node is extrapolated rather than cut off.
        if (khi < n - 1 && x >= xa[khi]) xx = xa[khi];
        const double h = xa[khi] - xa[klo];
        const double a = (xa[khi] - xx) / h;
        const double b = (xx - xa[klo]) / h;
        const double a2 = a * a;
        const double b2 = b * b;
        yi += ((1.0 - a2) * ya[klo] / 2.0 + b2 * ya[khi] / 2.0 +
               ((-(1.0 + a2 * a2) / 4.0 + a2 / 2.0) * y2a[klo] + (b2 * b2 / 4.0 - b2 / 2.0) * y2a[khi]) * h * h /
                   6.0) *
              h;
        ++klo;
        ++khi;
    }
    *y = yi;
}

// Pressure scale height in km for molar mass xm, with gravity reduced to altitude alt. At the
// surface with 980.616 cm/s2, 300 K and mass 28 it is 831.4 * 300 / (980.616 * 28), about 9.08 km.
double State::scalh(double alt, double xm, double temp) const noexcept {
    double g = gsurf / ((1.0 + alt / re) * (1.0 + alt / re));
    return kRgas * temp / (g * xm);
}

// Sums the variation terms of table p; callers use the result as a fractional change or as the
// logarithm of a density factor. It also leaves the Legendre, day, flux, magnetic and local-time
// values in State for glob7s. The magnetic value depends on p, so the order of calls with
// different tables matters.
double State::globe7(const double* p, const NrlmsiseInput& input, const NrlmsiseFlags& flags) noexcept {
    double t[15] = {};
    const double* sw = flags.sw.data();
    const double* swc = flags.swc.data();
    const double tloc = input.lst;
    // A switch of 0 still selects the daily mode: apdf is then computed even though t[8] is
    // skipped, because t[12] reads it under switch 13.
    int sw9 = 1;
    if (sw[9] > 0) sw9 = 1;
    else if (sw[9] < 0) sw9 = -1;
    const double xlong = input.g_long;

    // c is the sine of latitude, that is the cosine of colatitude, the usual Legendre argument. At
    // the equator c is 0 and s is 1, so plg[0][2] is -0.5 and plg[2][2] is 3.
    const double c = em::sin(input.g_lat * kDgtr);
    const double s = em::cos(input.g_lat * kDgtr);
    const double c2 = c * c;
    const double c4 = c2 * c2;
    const double s2 = s * s;

    plg[0][1] = c;
    plg[0][2] = 0.5 * (3.0 * c2 - 1.0);
    plg[0][3] = 0.5 * (5.0 * c * c2 - 3.0 * c);
    plg[0][4] = (35.0 * c4 - 30.0 * c2 + 3.0) / 8.0;
    plg[0][5] = (63.0 * c2 * c2 * c - 70.0 * c2 * c + 15.0 * c) / 8.0;
    // Higher degrees come from the recurrence on the two degrees below, so these assignments must
    // stay in ascending degree within an order.
    plg[0][6] = (11.0 * c * plg[0][5] - 5.0 * plg[0][4]) / 6.0;
    plg[1][1] = s;
    plg[1][2] = 3.0 * c * s;
    plg[1][3] = 1.5 * (5.0 * c2 - 1.0) * s;
    plg[1][4] = 2.5 * (7.0 * c2 * c - 3.0 * c) * s;
    plg[1][5] = 1.875 * (21.0 * c4 - 14.0 * c2 + 1.0) * s;
    plg[1][6] = (11.0 * c * plg[1][5] - 6.0 * plg[1][4]) / 5.0;
    plg[2][2] = 3.0 * s2;
    plg[2][3] = 15.0 * s2 * c;
    plg[2][4] = 7.5 * (7.0 * c2 - 1.0) * s2;
    plg[2][5] = 3.0 * c * plg[2][4] - 2.0 * plg[2][3];
    plg[2][6] = (11.0 * c * plg[2][5] - 7.0 * plg[2][4]) / 4.0;
    plg[2][7] = (13.0 * c * plg[2][6] - 8.0 * plg[2][5]) / 5.0;
    plg[3][3] = 15.0 * s2 * s;
    plg[3][4] = 105.0 * s2 * s * c;
    plg[3][5] = (9.0 * c * plg[3][4] - 7.0 * plg[3][3]) / 2.0;
    plg[3][6] = (11.0 * c * plg[3][5] - 8.0 * plg[3][4]) / 3.0;

    // The harmonics of local time are read by terms under switches 7, 8 and 14, so they are left
    // alone when those three are off.
    if (!(sw[7] == 0 && sw[8] == 0 && sw[14] == 0)) {
        stloc = em::sin(kHr * tloc);
        ctloc = em::cos(kHr * tloc);
        s2tloc = em::sin(2.0 * kHr * tloc);
        c2tloc = em::cos(2.0 * kHr * tloc);
        s3tloc = em::sin(3.0 * kHr * tloc);
        c3tloc = em::cos(3.0 * kHr * tloc);
    }

    dday = static_cast<double>(input.doy);
    // The p entry inside each cosine is the day on which that wave reaches 1; the factor 2 turns
    // the yearly wave into a half-yearly one.
    const double cd32 = em::cos(kDr * (dday - p[31]));
    const double cd18 = em::cos(2.0 * kDr * (dday - p[17]));
    const double cd14 = em::cos(kDr * (dday - p[13]));
    const double cd39 = em::cos(2.0 * kDr * (dday - p[38]));

    // df is the day's flux against its average, and dfa is that average against 150. With both
    // fluxes at 150, t[0] vanishes and f1 and f2 are 1.
    const double df = input.f107 - input.f107a;
    dfa = input.f107a - 150.0;
    t[0] = p[19] * df * (1.0 + p[59] * dfa) + p[20] * df * df + p[21] * dfa + p[29] * (dfa * dfa);
    // f1 scales the annual term t[4], and f2 the local-time terms t[6], t[7] and t[13]. Clearing
    // swc[1] pins both to 1, which removes this solar coupling without touching t[0].
    const double f1 = 1.0 + (p[47] * dfa + p[19] * df + p[20] * df * df) * swc[1];
    const double f2 = 1.0 + (p[49] * dfa + p[19] * df + p[20] * df * df) * swc[1];

    t[1] = (p[1] * plg[0][2] + p[2] * plg[0][4] + p[22] * plg[0][6]) + (p[14] * plg[0][2]) * dfa * swc[1] +
           p[26] * plg[0][1];
    t[2] = p[18] * cd32;
    t[3] = (p[15] + p[16] * plg[0][2]) * cd18;
    t[4] = f1 * (p[9] * plg[0][1] + p[10] * plg[0][3]) * cd14;
    t[5] = p[37] * plg[0][1] * cd39;

    if (sw[7] != 0) {
        const double t71 = (p[11] * plg[1][2]) * cd14 * swc[5];
        const double t72 = (p[12] * plg[1][2]) * cd14 * swc[5];
        t[6] = f2 * ((p[3] * plg[1][1] + p[4] * plg[1][3] + p[27] * plg[1][5] + t71) * ctloc +
                     (p[6] * plg[1][1] + p[7] * plg[1][3] + p[28] * plg[1][5] + t72) * stloc);
    }
    if (sw[8] != 0) {
        const double t81 = (p[23] * plg[2][3] + p[35] * plg[2][5]) * cd14 * swc[5];
        const double t82 = (p[33] * plg[2][3] + p[36] * plg[2][5]) * cd14 * swc[5];
        t[7] = f2 * ((p[5] * plg[2][2] + p[41] * plg[2][4] + t81) * c2tloc +
                     (p[8] * plg[2][2] + p[42] * plg[2][4] + t82) * s2tloc);
    }
    if (sw[14] != 0) {
        t[13] = f2 * ((p[39] * plg[3][3] + (p[93] * plg[3][4] + p[46] * plg[3][6]) * cd14 * swc[5]) * s3tloc +
                      (p[40] * plg[3][3] + (p[94] * plg[3][4] + p[48] * plg[3][6]) * cd14 * swc[5]) * c3tloc);
    }

    if (sw9 == -1) {
        if (p[51] != 0.0) {
            // The published code clamps the decay constant in its table; a
            // local copy keeps the table constant.
            double p24 = p[24];
            // g0 divides by this constant, so the floor keeps the quotient finite for a zero or
            // tiny table entry.
            if (p24 < 1.0E-4) p24 = 1.0E-4;
            const double p25 = p[25];
            auto g0 = [p24, p25](double a) {
                const double abs24 = std::fabs(p24);
                // Response to one ap value measured from 4, where it is 0. The slope starts at 1
                // and tends to p25 as ap grows, which bends the response for strong activity.
                return a - 4.0 + (p25 - 1.0) * (a - 4.0 + (em::exp(-abs24 * (a - 4.0)) - 1.0) / abs24);
            };
            if (!input.ap_array) {
                std::fputs("ap_array must be present in Ap-history mode (validated at entry)\n", stderr);
                std::abort();
            }
            const auto& ap = *input.ap_array;
            // Decay of the magnetic effect over 10800 s, or one three-hour step, with a rate that
            // depends on latitude.
            double exp1 = em::exp(-10800.0 * std::fabs(p[51]) / (1.0 + p[138] * (45.0 - std::fabs(input.g_lat))));
            // 1 - ex is a divisor below, so ex must stay short of 1.
            if (exp1 > 0.99999) exp1 = 0.99999;
            const double ex = exp1;
            // Normalises the weights of the history sum that follows.
            const double sumex = 1.0 + (1.0 - em::pow(ex, 19.0)) / (1.0 - ex) * em::pow(ex, 0.5);
            // Recent values get the weights 1, ex, ex^2 and ex^3. The factor (1 - ex^8) / (1 - ex)
            // is a geometric sum, so ap[5] stands for the eight steps ex^4 to ex^11 and ap[6] for
            // ex^12 to ex^19. ap[0] plays no part.
            apt[0] = (g0(ap[1]) + (g0(ap[2]) * ex + g0(ap[3]) * ex * ex + g0(ap[4]) * em::pow(ex, 3.0) +
                                   (g0(ap[5]) * em::pow(ex, 4.0) + g0(ap[6]) * em::pow(ex, 12.0)) *
                                       (1.0 - em::pow(ex, 8.0)) / (1.0 - ex))) /
                     sumex;
            if (sw[9] != 0) {
                t[8] = apt[0] * (p[50] + p[96] * plg[0][2] + p[54] * plg[0][4] +
                                 (p[125] * plg[0][1] + p[126] * plg[0][3] + p[127] * plg[0][5]) * cd14 * swc[5] +
                                 (p[128] * plg[1][1] + p[129] * plg[1][3] + p[130] * plg[1][5]) * swc[7] *
                                     em::cos(kHr * (tloc - p[131])));
            }
        }
    } else {
        const double apd = input.ap - 4.0;
        double p44 = p[43];
        const double p45 = p[44];
        if (p44 < 0) p44 = 1.0E-5;
        // Daily counterpart of g0: zero at ap 4, with a slope that moves from 1 towards p45 as
        // activity rises.
        apdf = apd + (p45 - 1.0) * (apd + (em::exp(-p44 * apd) - 1.0) / p44);
        if (sw[9] != 0) {
            t[8] = apdf * (p[32] + p[45] * plg[0][2] + p[34] * plg[0][4] +
                           (p[100] * plg[0][1] + p[101] * plg[0][3] + p[102] * plg[0][5]) * cd14 * swc[5] +
                           (p[121] * plg[1][1] + p[122] * plg[1][3] + p[123] * plg[1][5]) * swc[7] *
                               em::cos(kHr * (tloc - p[124])));
        }
    }

    // A longitude of -1000 or lower acts as a marker that leaves out the longitude and
    // universal-time terms.
    if (sw[10] != 0 && xlong > -1000.0) {
        if (sw[11] != 0) {
            t[10] = (1.0 + p[80] * dfa * swc[1]) *
                    ((p[64] * plg[1][2] + p[65] * plg[1][4] + p[66] * plg[1][6] + p[103] * plg[1][1] +
                      p[104] * plg[1][3] + p[105] * plg[1][5] +
                      swc[5] * (p[109] * plg[1][1] + p[110] * plg[1][3] + p[111] * plg[1][5]) * cd14) *
                         em::cos(kDgtr * xlong) +
                     (p[90] * plg[1][2] + p[91] * plg[1][4] + p[92] * plg[1][6] + p[106] * plg[1][1] +
                      p[107] * plg[1][3] + p[108] * plg[1][5] +
                      swc[5] * (p[112] * plg[1][1] + p[113] * plg[1][3] + p[114] * plg[1][5]) * cd14) *
                         em::sin(kDgtr * xlong));
        }
        if (sw[12] != 0) {
            t[11] = (1.0 + p[95] * plg[0][1]) * (1.0 + p[81] * dfa * swc[1]) *
                    (1.0 + p[119] * plg[0][1] * swc[5] * cd14) *
                    ((p[68] * plg[0][1] + p[69] * plg[0][3] + p[70] * plg[0][5]) * em::cos(kSr * (input.sec - p[71])));
            // This part follows longitude and universal time together, so it is added to t[11] but
            // also needs the cross switch of the longitude effect.
            t[11] += swc[11] * (p[76] * plg[2][3] + p[77] * plg[2][5] + p[78] * plg[2][7]) *
                     em::cos(kSr * (input.sec - p[79]) + 2.0 * kDgtr * xlong) * (1.0 + p[137] * dfa * swc[1]);
        }
        if (sw[13] != 0) {
            // In either mode t[12] has the same three parts: longitude, longitude with season, and
            // universal time. They are scaled by apt[0] or apdf, whichever was computed above.
            if (sw9 == -1) {
                if (p[51] != 0.0) {
                    t[12] = apt[0] * swc[11] * (1.0 + p[132] * plg[0][1]) *
                                ((p[52] * plg[1][2] + p[98] * plg[1][4] + p[67] * plg[1][6]) *
                                 em::cos(kDgtr * (xlong - p[97]))) +
                            apt[0] * swc[11] * swc[5] * (p[133] * plg[1][1] + p[134] * plg[1][3] + p[135] * plg[1][5]) *
                                cd14 * em::cos(kDgtr * (xlong - p[136])) +
                            apt[0] * swc[12] * (p[55] * plg[0][1] + p[56] * plg[0][3] + p[57] * plg[0][5]) *
                                em::cos(kSr * (input.sec - p[58]));
                }
            } else {
                t[12] = apdf * swc[11] * (1.0 + p[120] * plg[0][1]) *
                            ((p[60] * plg[1][2] + p[61] * plg[1][4] + p[62] * plg[1][6]) *
                             em::cos(kDgtr * (xlong - p[63]))) +
                        apdf * swc[11] * swc[5] * (p[115] * plg[1][1] + p[116] * plg[1][3] + p[117] * plg[1][5]) *
                            cd14 * em::cos(kDgtr * (xlong - p[118])) +
                        apdf * swc[12] * (p[83] * plg[0][1] + p[84] * plg[0][3] + p[85] * plg[0][5]) *
                            em::cos(kSr * (input.sec - p[75]));
            }
        }
    }

    double tinf = p[30];
    // Term i answers to switch i + 1. The absolute value matters for switch 9, where -1 picks the
    // history mode and would otherwise subtract t[8] instead of adding it.
    for (int i = 0; i < 14; ++i) tinf += std::fabs(sw[i + 1]) * t[i];
    return tinf;
}

// Reduced expansion for the temperature nodes and gradients below the thermosphere's top node. It
// reuses plg, dday, dfa, the local-time harmonics and apdf or apt[0] as the latest globe7 call
// left them, so it must not run first on a fresh State.
double State::glob7s(const double* p, const NrlmsiseInput& input, const NrlmsiseFlags& flags) const noexcept {
    // The parameter-set marker; the published code stores 2 over a 0.
    if (p[99] != 0.0 && p[99] != 2.0) return -1.0;
    const double* sw = flags.sw.data();
    const double* swc = flags.swc.data();
    double t[14] = {};
    const double cd32 = em::cos(kDr * (dday - p[31]));
    const double cd18 = em::cos(2.0 * kDr * (dday - p[17]));
    const double cd14 = em::cos(kDr * (dday - p[13]));
    const double cd39 = em::cos(2.0 * kDr * (dday - p[38]));

    t[0] = p[21] * dfa;
    t[1] = p[1] * plg[0][2] + p[2] * plg[0][4] + p[22] * plg[0][6] + p[26] * plg[0][1] + p[14] * plg[0][3] +
           p[59] * plg[0][5];
    t[2] = (p[18] + p[47] * plg[0][2] + p[29] * plg[0][4]) * cd32;
    t[3] = (p[15] + p[16] * plg[0][2] + p[30] * plg[0][4]) * cd18;
    t[4] = (p[9] * plg[0][1] + p[10] * plg[0][3] + p[20] * plg[0][5]) * cd14;
    t[5] = (p[37] * plg[0][1]) * cd39;

    if (sw[7] != 0) {
        const double t71 = p[11] * plg[1][2] * cd14 * swc[5];
        const double t72 = p[12] * plg[1][2] * cd14 * swc[5];
        t[6] = ((p[3] * plg[1][1] + p[4] * plg[1][3] + t71) * ctloc + (p[6] * plg[1][1] + p[7] * plg[1][3] + t72) * stloc);
    }
    if (sw[8] != 0) {
        const double t81 = (p[23] * plg[2][3] + p[35] * plg[2][5]) * cd14 * swc[5];
        const double t82 = (p[33] * plg[2][3] + p[36] * plg[2][5]) * cd14 * swc[5];
        t[7] = ((p[5] * plg[2][2] + p[41] * plg[2][4] + t81) * c2tloc + (p[8] * plg[2][2] + p[42] * plg[2][4] + t82) * s2tloc);
    }
    if (sw[14] != 0) t[13] = p[39] * plg[3][3] * s3tloc + p[40] * plg[3][3] * c3tloc;
    if (sw[9] != 0) {
        // apdf belongs to the daily mode and apt[0] to the history mode; with switch 9 at 0
        // neither applies and t[8] stays 0.
        if (sw[9] == 1) t[8] = apdf * (p[32] + p[45] * plg[0][2] * swc[2]);
        if (sw[9] == -1) t[8] = (p[50] * apt[0] + p[96] * plg[0][2] * apt[0] * swc[2]);
    }
    if (!(sw[10] == 0 || sw[11] == 0 || input.g_long <= -1000.0)) {
        t[10] = (1.0 + plg[0][1] * (p[80] * swc[5] * em::cos(kDr * (dday - p[81])) +
                                    p[85] * swc[6] * em::cos(2.0 * kDr * (dday - p[86]))) +
                 p[83] * swc[3] * em::cos(kDr * (dday - p[84])) + p[87] * swc[4] * em::cos(2.0 * kDr * (dday - p[88]))) *
                ((p[64] * plg[1][2] + p[65] * plg[1][4] + p[66] * plg[1][6] + p[74] * plg[1][1] + p[75] * plg[1][3] +
                  p[76] * plg[1][5]) *
                     em::cos(kDgtr * input.g_long) +
                 (p[90] * plg[1][2] + p[91] * plg[1][4] + p[92] * plg[1][6] + p[77] * plg[1][1] + p[78] * plg[1][3] +
                  p[79] * plg[1][5]) *
                     em::sin(kDgtr * input.g_long));
    }
    double tt = 0.0;
    // t[11] and t[12] are not set in this expansion, so switches 12 and 13 do not change the sum.
    for (int i = 0; i < 14; ++i) tt += std::fabs(sw[i + 1]) * t[i];
    return tt;
}

// Geopotential height of zz above zl, which lets the hydrostatic formulas use constant gravity
// taken at zl. It is 0 at zl and negative below it.
double zeta(double zz, double zl, double re) noexcept { return (zz - zl) * (re + zl) / (re + zz); }

// Returns the density at alt for mass xm, built up from dlb at zlb, and stores the temperature in
// tz. Above zn1[0] the temperature relaxes exponentially towards tinf; below it a spline through
// the nodes takes over. The caller must have filled tn1[1] onward and tgn1[1]; the top node is
// written here when alt lies below it.
double State::densu(double alt, double dlb, double tinf, double tlb, double xm, double alpha, double* tz, double zlb,
                    double s2, int mn1, double* zn1, double* tn1, double* tgn1) const noexcept {
    double xs[5] = {}, ys[5] = {}, y2out[5] = {};
    double x = 0.0, z1 = 0.0, t1 = 0.0, zgdif = 0.0;
    int mn = 0;
    double densu_temp = 1.0;

    const double za = zn1[0];
    // The exponential part is evaluated no lower than the top node, which gives the starting point
    // for the spline part.
    const double z = alt > za ? alt : za;
    const double zg2 = zeta(z, zlb, re);
    const double tt = tinf - (tinf - tlb) * em::exp(-s2 * zg2);
    const double ta = tt;
    *tz = tt;
    densu_temp = *tz;

    if (alt < za) {
        // Slope of the exponential profile at za, converted from geopotential to geometric height
        // by the squared radius ratio. Using it as the spline's end slope joins the two profiles
        // without a kink.
        const double dta = (tinf - ta) * s2 * ((re + zlb) / (re + za)) * ((re + zlb) / (re + za));
        tgn1[0] = dta;
        tn1[0] = ta;
        // Altitudes under the lowest node are held at that node, so the spline is not extrapolated
        // downward.
        const double zz = alt > zn1[mn1 - 1] ? alt : zn1[mn1 - 1];
        mn = mn1;
        z1 = zn1[0];
        const double z2 = zn1[mn - 1];
        t1 = tn1[0];
        const double t2 = tn1[mn - 1];
        const double zg = zeta(zz, z1, re);
        // Altitudes descend, so this span is negative. Dividing the equally negative node heights
        // by it gives abscissae that rise from 0 to 1, as spline, splint and splini need.
        zgdif = zeta(z2, z1, re);
        for (int k = 0; k < mn; ++k) {
            xs[k] = zeta(zn1[k], z1, re) / zgdif;
            ys[k] = 1.0 / tn1[k];
        }
        // The spline runs through 1/T, whose derivative is -T'/T^2, here scaled to the unit
        // interval. The bottom slope also needs the squared radius ratio, since geopotential is
        // measured from z1.
        const double yd1 = -tgn1[0] / (t1 * t1) * zgdif;
        const double yd2 = -tgn1[1] / (t2 * t2) * zgdif * ((re + z2) / (re + z1)) * ((re + z2) / (re + z1));
        spline(xs, ys, mn, yd1, yd2, y2out);
        x = zg / zgdif;
        double y = 0.0;
        splint(xs, ys, y2out, mn, x, &y);
        *tz = 1.0 / y;
        densu_temp = *tz;
    }
    // A zero mass is the request for temperature alone, so the return value is then in kelvin
    // rather than a density.
    if (xm == 0.0) return densu_temp;

    double glb = gsurf / ((1.0 + zlb / re) * (1.0 + zlb / re));
    const double gamma = xm * glb / (s2 * kRgas * tinf);
    double expl = em::exp(-s2 * gamma * zg2);
    // The cap holds the factor to 50 when the exponential grows large or the temperature is not
    // positive.
    if (expl > 50.0 || tt <= 0.0) expl = 50.0;
    // Closed-form hydrostatic solution for the exponential temperature profile; alpha adds thermal
    // diffusion, and at zlb, where tt equals tlb, the result is dlb.
    const double densa = dlb * em::pow(tlb / tt, 1.0 + alpha + gamma) * expl;
    densu_temp = densa;
    if (alt >= za) return densu_temp;

    glb = gsurf / ((1.0 + z1 / re) * (1.0 + z1 / re));
    // zgdif makes this negative, so the integral of 1/T below gives a negative expl and the
    // density grows on the way down from za.
    const double gamm = xm * glb * zgdif / kRgas;
    double yi = 0.0;
    splini(xs, ys, y2out, mn, x, &yi);
    expl = gamm * yi;
    if (expl > 50.0 || *tz <= 0.0) expl = 50.0;
    return densu_temp * em::pow(t1 / *tz, 1.0 + alpha) * em::exp(-expl);
}

// Carries density d0 down from zn2[0] to alt through one or two spline layers, storing the
// temperature in tz. With xm 0 it returns the temperature instead. Above zn2[0] nothing is
// computed: d0 comes back, or the value tz already had.
double State::densm(double alt, double d0, double xm, double* tz, int mn3, const double* zn3, const double* tn3,
                    const double* tgn3, int mn2, const double* zn2, const double* tn2, const double* tgn2) const noexcept {
    double xs[10] = {}, ys[10] = {}, y2out[10] = {};
    double densm_tmp = d0;
    if (alt > zn2[0]) return xm == 0.0 ? *tz : d0;

    // One layer of the descent, using the same 1/T spline as densu. It multiplies the running
    // density, so layers must be processed from the top down. Node counts must not exceed 5, the
    // size of the work array in spline.
    auto segment = [&](double z, int mn, const double* zn, const double* tn, const double* tgn) {
        const double z1 = zn[0];
        const double z2 = zn[mn - 1];
        const double t1 = tn[0];
        const double t2 = tn[mn - 1];
        const double zg = zeta(z, z1, re);
        const double zgdif = zeta(z2, z1, re);
        for (int k = 0; k < mn; ++k) {
            xs[k] = zeta(zn[k], z1, re) / zgdif;
            ys[k] = 1.0 / tn[k];
        }
        const double yd1 = -tgn[0] / (t1 * t1) * zgdif;
        const double yd2 = -tgn[1] / (t2 * t2) * zgdif * ((re + z2) / (re + z1)) * ((re + z2) / (re + z1));
        spline(xs, ys, mn, yd1, yd2, y2out);
        const double x = zg / zgdif;
        double y = 0.0;
        splint(xs, ys, y2out, mn, x, &y);
        *tz = 1.0 / y;
        if (xm != 0.0) {
            const double glb = gsurf / ((1.0 + z1 / re) * (1.0 + z1 / re));
            const double gamm = xm * glb * zgdif / kRgas;
            double yi = 0.0;
            splini(xs, ys, y2out, mn, x, &yi);
            double expl = gamm * yi;
            if (expl > 50.0) expl = 50.0;
            // Hydrostatic step without thermal diffusion: the temperature ratio times the
            // exponential of the integrated 1/T.
            densm_tmp = densm_tmp * (t1 / *tz) * em::exp(-expl);
        }
    };

    // For alt 20 with the nodes from gtd7, the first call stops at 32.5 km and the second goes on
    // from there to 20. At 32.5 itself the second call multiplies by 1, since both layers share
    // that node.
    segment(alt > zn2[mn2 - 1] ? alt : zn2[mn2 - 1], mn2, zn2, tn2, tgn2);
    if (alt <= zn3[0]) segment(alt, mn3, zn3, tn3, tgn3);
    return xm == 0.0 ? *tz : densm_tmp;
}

// Computes the upper part at input.alt. The temperature parameters come first, then N2, whose
// mixed profile serves as the reference for the other species, then the remaining densities and
// the total mass. gsurf and re must already be set, and it leaves dm28, tn1 and tgn1 behind for
// gtd7.
void State::gts7(const NrlmsiseInput& input, const NrlmsiseFlags& flags, NrlmsiseOutput& output) noexcept {
    // Thermal diffusion coefficients and the highest altitude at which mixing is blended in, both
    // indexed like output.d for their species; the total-mass slot is a placeholder.
    static constexpr double alpha[9] = {-0.38, 0.0, 0.0, 0.0, 0.17, 0.0, -0.38, 0.0, 0.0};
    static constexpr double altl[8] = {200.0, 300.0, 160.0, 250.0, 240.0, 450.0, 320.0, 450.0};
    const double* sw = flags.sw.data();
    double zn1[5] = {120.0, 110.0, 100.0, 90.0, 72.5};
    constexpr int mn1 = 5;
    const double za = PDL[1][15];
    zn1[0] = za;
    output.d.fill(0.0);

    // At or under the top node the exospheric temperature is left at its table mean, without the
    // globe7 variations. g0 below follows the same pattern with the lowest node.
    const double tinf = input.alt > zn1[0] ? PTM[0] * PT[0] * (1.0 + sw[16] * globe7(PT.data(), input, flags))
                                           : PTM[0] * PT[0];
    output.t[0] = tinf;
    const double g0 = input.alt > zn1[4] ? PTM[3] * PS[0] * (1.0 + sw[19] * globe7(PS.data(), input, flags))
                                         : PTM[3] * PS[0];
    // This globe7 call is made at any altitude, so State is filled before the glob7s calls below
    // even when the two calls above are skipped.
    const double tlb = PTM[1] * (1.0 + sw[17] * globe7(PD[3].data(), input, flags)) * PD[3][0];
    // Shape constant that makes the exponential profile's gradient at the lower boundary equal g0.
    const double s = g0 / (tinf - tlb);

    // From 300 km upward the node temperatures keep their table means, which spares the glob7s
    // calls.
    if (input.alt < 300.0) {
        // Dividing by 1 minus the variation makes 1/T, the quantity the spline fits, linear in
        // that variation.
        tn1[1] = PTM[6] * PTL[0][0] / (1.0 - sw[18] * glob7s(PTL[0].data(), input, flags));
        tn1[2] = PTM[2] * PTL[1][0] / (1.0 - sw[18] * glob7s(PTL[1].data(), input, flags));
        tn1[3] = PTM[7] * PTL[2][0] / (1.0 - sw[18] * glob7s(PTL[2].data(), input, flags));
        tn1[4] = PTM[4] * PTL[3][0] / (1.0 - sw[18] * sw[20] * glob7s(PTL[3].data(), input, flags));
        // Scaling by the squared ratio of tn1[4] to its mean keeps T'/T^2, the slope the spline
        // receives, free of the node temperature's own variation.
        tgn1[1] = PTM[8] * PMA[8][0] * (1.0 + sw[18] * sw[20] * glob7s(PMA[8].data(), input, flags)) * tn1[4] * tn1[4] /
                  ((PTM[4] * PTL[3][0]) * (PTM[4] * PTL[3][0]));
    } else {
        tn1[1] = PTM[6] * PTL[0][0];
        tn1[2] = PTM[2] * PTL[1][0];
        tn1[3] = PTM[7] * PTL[2][0];
        tn1[4] = PTM[4] * PTL[3][0];
        tgn1[1] = PTM[8] * PMA[8][0] * tn1[4] * tn1[4] / ((PTM[4] * PTL[3][0]) * (PTM[4] * PTL[3][0]));
    }

    const double g28 = sw[21] * globe7(PD[2].data(), input, flags);
    // Moves the N2 turbopause height with season, with opposite sign in the two hemispheres and no
    // effect at the equator.
    const double zhf = PDL[1][24] * (1.0 + sw[5] * PDL[0][24] * em::sin(kDgtr * input.g_lat) *
                                               em::cos(kDr * (static_cast<double>(input.doy) - PT[13])));
    const double xmm = PDM[2][4];
    const double z = input.alt;
    double tz = 0.0;
    double rl = 0.0;
    auto* t1 = &output.t[1];
    auto* ztn1 = tn1.data();
    auto* ztgn1 = tgn1.data();
    const double ptm5 = PTM[5];

    // N2
    const double db28 = PDM[2][0] * em::exp(g28) * PD[2][0];
    output.d[2] = densu(z, db28, tinf, tlb, 28.0, alpha[2], t1, ptm5, s, mn1, zn1, ztn1, ztgn1);
    const double zh28 = PDM[2][2] * zhf;
    const double zhm28 = PDM[2][3] * PDL[1][5];
    const double xmd = 28.0 - xmm;
    // Called with the mass difference and alpha reduced by 1, densu yields the boundary density
    // for which the fully mixed profile meets the N2 diffusive one at zh28. The next call runs
    // that mixed profile to z.
    const double b28 = densu(zh28, db28, tinf, tlb, xmd, alpha[2] - 1.0, &tz, ptm5, s, mn1, zn1, ztn1, ztgn1);
    // gtd7 depends on dm28 for lower altitudes. It runs this method at 72.5 km then, which is
    // inside the 160 km limit.
    if (sw[15] != 0 && z <= altl[2]) {
        dm28 = densu(z, b28, tinf, tlb, xmm, alpha[2], &tz, ptm5, s, mn1, zn1, ztn1, ztgn1);
        output.d[2] = dnet(output.d[2], dm28, zhm28, xmm, 28.0);
    }

    // The diffusive density of one species at z from its lower-boundary
    // value, blended below the turbopause with the fully mixed profile;
    // `b` receives the mixed density at the turbopause when the blend runs.
    auto diffusive = [&](std::size_t pd_row, std::size_t pdm_row, double mass, double alpha_value, double top,
                         double* b) {
        // Done for each species in turn, so the magnetic value kept in State follows the table
        // used last.
        const double g = sw[21] * globe7(PD[pd_row].data(), input, flags);
        const double db = PDM[pdm_row][0] * em::exp(g) * PD[pd_row][0];
        double d = densu(z, db, tinf, tlb, mass, alpha_value, t1, ptm5, s, mn1, zn1, ztn1, ztgn1);
        // Above top the diffusive density stands alone, and the caller's b is not written, hence
        // the matching altitude test before b is used.
        if (sw[15] != 0 && z <= top) {
            *b = densu(PDM[pdm_row][2], db, tinf, tlb, mass - xmm, alpha_value - 1.0, t1, ptm5, s, mn1, zn1, ztn1,
                       ztgn1);
            const double dm = densu(z, *b, tinf, tlb, xmm, 0.0, t1, ptm5, s, mn1, zn1, ztn1, ztgn1);
            d = dnet(d, dm, zhm28, xmm, mass);
        }
        return d;
    };
    const bool mixing = sw[15] != 0;
    double b = 0.0;

    // He
    output.d[0] = diffusive(0, 0, 4.0, alpha[0], altl[0], &b);
    if (mixing && z <= altl[0]) {
        // Well below the transition ccor tends to exp(rl), which is b28 * PDM[0][1] / b. That
        // replaces the helium boundary value by a fixed ratio to N2, so the low-altitude
        // composition is that of mixed air.
        rl = em::log(b28 * PDM[0][1] / b);
        output.d[0] *= ccor(z, rl, PDM[0][5] * PDL[1][1], PDM[0][4] * PDL[1][0]);
    }

    // O
    output.d[1] = diffusive(1, 1, 16.0, alpha[1], altl[1], &b);
    if (mixing && z <= altl[1]) {
        // Atomic oxygen takes its correction from the tables rather than from a ratio to N2. The
        // flux factor is 1 at f107a 150, or with switch 1 off.
        rl = PDM[1][1] * PDL[1][16] * (1.0 + sw[1] * PDL[0][23] * (input.f107a - 150.0));
        output.d[1] *= ccor2(z, rl, PDM[1][5] * PDL[1][3], PDM[1][4] * PDL[1][2], PDM[1][5] * PDL[1][4]);
        output.d[1] *= ccor(z, PDM[1][3] * PDL[1][14], PDM[1][7] * PDL[1][13], PDM[1][6] * PDL[1][12]);
    }

    // O2
    output.d[3] = diffusive(4, 3, 32.0, alpha[3], altl[3], &b);
    if (mixing && z <= altl[3]) {
        rl = em::log(b28 * PDM[3][1] / b);
        output.d[3] *= ccor(z, rl, PDM[3][5] * PDL[1][7], PDM[3][4] * PDL[1][6]);
    }
    // This second O2 correction has no upper altitude test; high above its transition ccor2 tends
    // to 1 and leaves the density alone.
    if (mixing) {
        const double rc32 = PDM[3][3] * PDL[1][23] * (1.0 + sw[1] * PDL[0][23] * (input.f107a - 150.0));
        output.d[3] *= ccor2(z, rc32, PDM[3][7] * PDL[1][22], PDM[3][6] * PDL[1][21], PDM[3][7] * PDL[0][22]);
    }

    // Ar
    output.d[4] = diffusive(5, 4, 40.0, alpha[4], altl[4], &b);
    if (mixing && z <= altl[4]) {
        rl = em::log(b28 * PDM[4][1] / b);
        output.d[4] *= ccor(z, rl, PDM[4][5] * PDL[1][9], PDM[4][4] * PDL[1][8]);
    }

    // H
    output.d[6] = diffusive(6, 5, 1.0, alpha[6], altl[6], &b);
    if (mixing && z <= altl[6]) {
        rl = em::log(b28 * PDM[5][1] * std::fabs(PDL[1][17]) / b);
        output.d[6] *= ccor(z, rl, PDM[5][5] * PDL[1][11], PDM[5][4] * PDL[1][10]);
        // A second ccor is stacked on the mixing correction, so the two transitions can sit at
        // different heights and have different widths.
        output.d[6] *= ccor(z, PDM[5][3] * PDL[1][20], PDM[5][7] * PDL[1][19], PDM[5][6] * PDL[1][18]);
    }

    // N
    output.d[7] = diffusive(7, 6, 14.0, alpha[7], altl[7], &b);
    if (mixing && z <= altl[7]) {
        rl = em::log(b28 * PDM[6][1] * std::fabs(PDL[0][2]) / b);
        output.d[7] *= ccor(z, rl, PDM[6][5] * PDL[0][1], PDM[6][4] * PDL[0][0]);
        output.d[7] *= ccor(z, PDM[6][3] * PDL[0][5], PDM[6][7] * PDL[0][4], PDM[6][6] * PDL[0][3]);
    }

    // Anomalous oxygen
    const double g16h = sw[21] * globe7(PD[8].data(), input, flags);
    const double db16h = PDM[7][0] * em::exp(g16h) * PD[8][0];
    const double tho = PDM[7][9] * PDL[0][6];
    // Receives the temperature of the tho profile, which must stay apart from the model
    // temperature in output.t[1].
    double t2 = 0.0;
    // Passing tho for both temperatures makes the exponential part isothermal, so the
    // thermospheric heating does not enter there.
    const double dd = densu(z, db16h, tho, tho, 16.0, alpha[8], &t2, ptm5, s, mn1, zn1, ztn1, ztgn1);
    const double zsht = PDM[7][5];
    const double zmho = PDM[7][4];
    const double zsho = scalh(zmho, 16.0, tho);
    // The factor is 1 at zmho. Above it the inner exponential fades and the factor levels off at
    // exp(zsht / zsho); below it the exponential grows and the density falls quickly.
    output.d[8] = dd * em::exp(-zsht / zsho * (em::exp(-(z - zmho) / zsht) - 1.0));

    // Molar masses times 1.66E-24 g give g/cm3. Anomalous oxygen in d[8] is left out here; gtd7d
    // adds it.
    output.d[5] = 1.66E-24 * (4.0 * output.d[0] + 16.0 * output.d[1] + 28.0 * output.d[2] + 32.0 * output.d[3] +
                              40.0 * output.d[4] + output.d[6] + 14.0 * output.d[7]);

    // Temperature at altitude.
    densu(std::fabs(z), 1.0, tinf, tlb, 0.0, 0.0, t1, ptm5, s, mn1, zn1, ztn1, ztgn1);

    if (flags.sw[0] != 0) {
        // Turns cm-3 into m-3 and also multiplies the mass density, so dividing by 1000 afterwards
        // gives kg/m3: 1 g/cm3 becomes 1000.
        for (double& v : output.d) v *= 1.0E6;
        output.d[5] /= 1000.0;
    }
}

// Runs gts7 at 72.5 km or higher and returns its result there. For lower altitudes it builds two
// more spline layers, integrates mixed N2 downward and derives the other gases from fixed ratios
// to it. The mass density it stores excludes anomalous oxygen.
void State::gtd7(const NrlmsiseInput& input, const NrlmsiseFlags& flags, NrlmsiseOutput& output) noexcept {
    constexpr int mn3 = 5;
    static constexpr double zn3[5] = {32.5, 20.0, 15.0, 10.0, 0.0};
    constexpr int mn2 = 4;
    static constexpr double zn2[4] = {72.5, 55.0, 45.0, 32.5};
    constexpr double zmix = 62.5;
    const double* sw = flags.sw.data();

    // With the latitude switch off, gravity is taken at 45 degrees for every location.
    glatf(sw[2] == 0 ? 45.0 : input.g_lat, &gsurf, &re);
    const double xmm = PDM[2][4];

    NrlmsiseInput upper = input;
    // Low altitudes are computed at 72.5 km, so the layers below start from matching temperatures
    // and densities.
    upper.alt = input.alt > zn2[0] ? input.alt : zn2[0];
    NrlmsiseOutput soutput;
    gts7(upper, flags, soutput);
    // dm28 was left in cm-3, while soutput is already in m-3 when switch 0 is on; the two are
    // compared below and must share a unit.
    const double dm28m = sw[0] != 0 ? dm28 * 1.0E6 : dm28;
    output.t = soutput.t;
    if (input.alt >= zn2[0]) {
        output.d = soutput.d;
        return;
    }

    // The bottom node and gradient of the upper profile become the top of the next layer, which
    // keeps temperature and its slope continuous across 72.5 km.
    tgn2[0] = tgn1[1];
    tn2[0] = tn1[4];
    tn2[1] = PMA[0][0] * PAVGM[0] / (1.0 - sw[20] * glob7s(PMA[0].data(), input, flags));
    tn2[2] = PMA[1][0] * PAVGM[1] / (1.0 - sw[20] * glob7s(PMA[1].data(), input, flags));
    tn2[3] = PMA[2][0] * PAVGM[2] / (1.0 - sw[20] * sw[22] * glob7s(PMA[2].data(), input, flags));
    tgn2[1] = PAVGM[8] * PMA[9][0] * (1.0 + sw[20] * sw[22] * glob7s(PMA[9].data(), input, flags)) * tn2[3] * tn2[3] /
              ((PMA[2][0] * PAVGM[2]) * (PMA[2][0] * PAVGM[2]));
    tn3[0] = tn2[3];

    // The lowest layer is built from 32.5 km downward, the same range in which densm reads tn3 and
    // tgn3. Its top slope is copied from the layer above, so both must be set first.
    if (input.alt <= zn3[0]) {
        tgn3[0] = tgn2[1];
        tn3[1] = PMA[3][0] * PAVGM[3] / (1.0 - sw[22] * glob7s(PMA[3].data(), input, flags));
        tn3[2] = PMA[4][0] * PAVGM[4] / (1.0 - sw[22] * glob7s(PMA[4].data(), input, flags));
        tn3[3] = PMA[5][0] * PAVGM[5] / (1.0 - sw[22] * glob7s(PMA[5].data(), input, flags));
        tn3[4] = PMA[6][0] * PAVGM[6] / (1.0 - sw[22] * glob7s(PMA[6].data(), input, flags));
        tgn3[1] = PMA[7][0] * PAVGM[7] * (1.0 + sw[22] * glob7s(PMA[7].data(), input, flags)) * tn3[4] * tn3[4] /
                  ((PMA[6][0] * PAVGM[6]) * (PMA[6][0] * PAVGM[6]));
    }

    double dmc = 0.0;
    // Weight of the upper model's composition: 0 at 62.5 km and below, rising linearly towards 1
    // at 72.5. At 67.5 km it is 1 - 5 / 10 = 0.5.
    if (input.alt > zmix) dmc = 1.0 - (zn2[0] - input.alt) / (zn2[0] - zmix);
    const double dz28 = soutput.d[2];
    double tz = 0.0;

    // Fraction by which the upper model's N2 differs from its fully mixed value. Applying it with
    // weight dmc lets the density meet the gts7 result at 72.5 km and become purely mixed at 62.5.
    double dmr = soutput.d[2] / dm28m - 1.0;
    output.d[2] = densm(input.alt, dm28m, xmm, &tz, mn3, zn3, tn3.data(), tgn3.data(), mn2, zn2, tn2.data(), tgn2.data());
    output.d[2] *= 1.0 + dmr * dmc;

    // The same fade for helium: the departure of its ratio to N2 from the mixed-air ratio is
    // carried down and dies out at 62.5 km. O2 and Ar follow the same rule.
    dmr = soutput.d[0] / (dz28 * PDM[0][1]) - 1.0;
    output.d[0] = output.d[2] * PDM[0][1] * (1.0 + dmr * dmc);
    // Atomic oxygen, anomalous oxygen, H and N are reported as zero below 72.5 km.
    output.d[1] = 0.0;
    output.d[8] = 0.0;
    dmr = soutput.d[3] / (dz28 * PDM[3][1]) - 1.0;
    output.d[3] = output.d[2] * PDM[3][1] * (1.0 + dmr * dmc);
    dmr = soutput.d[4] / (dz28 * PDM[4][1]) - 1.0;
    output.d[4] = output.d[2] * PDM[4][1] * (1.0 + dmr * dmc);
    output.d[6] = 0.0;
    output.d[7] = 0.0;

    output.d[5] = 1.66E-24 * (4.0 * output.d[0] + 16.0 * output.d[1] + 28.0 * output.d[2] + 32.0 * output.d[3] +
                              40.0 * output.d[4] + output.d[6] + 14.0 * output.d[7]);
    // The densities in the sum are in m-3 when switch 0 is on, so just the step from grams to
    // kilograms remains.
    if (sw[0] != 0) output.d[5] /= 1000.0;

    // With zero mass densm skips the density integral, and tz receives the temperature at the
    // requested altitude, replacing the 72.5 km value copied earlier.
    densm(input.alt, 1.0, 0.0, &tz, mn3, zn3, tn3.data(), tgn3.data(), mn2, zn2, tn2.data(), tgn2.data());
    output.t[1] = tz;
}

bool finite(double v) noexcept { return std::isfinite(v); }

}  // namespace

// Second derivatives of the cubic spline through n points, found by a forward sweep and back
// substitution on a tridiagonal system. x must be strictly increasing, and n from 2 to 5, because
// u holds five values. An end slope above 0.99E30 asks for a natural end with zero second
// derivative; otherwise the slope is imposed.
void spline(const double* x, const double* y, int n, double yp1, double ypn, double* y2) noexcept {
    double u[5] = {};
    if (yp1 > 0.99E30) {
        y2[0] = 0.0;
        u[0] = 0.0;
    } else {
        y2[0] = -0.5;
        u[0] = (3.0 / (x[1] - x[0])) * ((y[1] - y[0]) / (x[1] - x[0]) - yp1);
    }
    // y2 serves as scratch space for the elimination factors in this sweep; the final values
    // appear when the backward loop has run.
    for (int i = 1; i < n - 1; ++i) {
        const double sig = (x[i] - x[i - 1]) / (x[i + 1] - x[i - 1]);
        const double p = sig * y2[i - 1] + 2.0;
        y2[i] = (sig - 1.0) / p;
        u[i] = (6.0 * ((y[i + 1] - y[i]) / (x[i + 1] - x[i]) - (y[i] - y[i - 1]) / (x[i] - x[i - 1])) /
                    (x[i + 1] - x[i - 1]) -
                sig * u[i - 1]) /
               p;
    }
    double qn = 0.0;
    double un = 0.0;
    if (!(ypn > 0.99E30)) {
        qn = 0.5;
        un = (3.0 / (x[n - 1] - x[n - 2])) * (ypn - (y[n - 1] - y[n - 2]) / (x[n - 1] - x[n - 2]));
    }
    y2[n - 1] = (un - qn * u[n - 2]) / (qn * y2[n - 2] + 1.0);
    // Goes from the end because each value needs the finished one after it.
    for (int k = n - 2; k >= 0; --k) y2[k] = y2[k] * y2[k + 1] + u[k];
}

// Derives the numeric weights from the integer switches; the model reads sw and swc, so this must
// run again after switches is edited. A value of 2 sets sw to 0 and swc to 1, which drops an
// effect itself but keeps its cross terms.
void NrlmsiseFlags::select() noexcept {
    for (int i = 0; i < 24; ++i) {
        if (i != 9) {
            sw[i] = switches[i] == 1 ? 1.0 : 0.0;
            swc[i] = switches[i] > 0 ? 1.0 : 0.0;
        } else {
            // Switch 9 keeps its number, because -1 selects the Ap-history mode and must not be
            // folded to 0.
            sw[i] = static_cast<double>(switches[i]);
            swc[i] = static_cast<double>(switches[i]);
        }
    }
}

NrlmsiseFlags NrlmsiseFlags::all_on() noexcept {
    NrlmsiseFlags flags;
    flags.switches.fill(1);
    flags.select();
    return flags;
}

std::string AtmosphereError::display() const {
    switch (kind) {
        case Kind::ApHistoryRequired: return "ap_array is required when switch 9 is -1 (Ap-history mode)";
        case Kind::NonFinite: return std::string("non-finite input: ") + field;
        case Kind::OutOfDomain: return std::string("input out of domain: ") + field;
    }
    // Reached when kind holds a value outside the listed enumerators.
    return {};
}

// Checks in a fixed order and reports the first failure: the history array, then finiteness, then
// ranges. Latitude and longitude are tested for finiteness alone, and ap is checked even in
// history mode.
std::expected<void, AtmosphereError> validate(const NrlmsiseInput& input, std::int32_t switch9) noexcept {
    using K = AtmosphereError::Kind;
    // globe7 aborts the process when history mode lacks its array, so this test has to come before
    // the model runs.
    if (switch9 == -1 && !input.ap_array) return std::unexpected(AtmosphereError{K::ApHistoryRequired, ""});
    const std::pair<const char*, double> fields[] = {{"alt", input.alt}, {"g_lat", input.g_lat}, {"g_long", input.g_long},
                                                     {"sec", input.sec}, {"lst", input.lst},     {"f107", input.f107},
                                                     {"f107a", input.f107a}, {"ap", input.ap}};
    // Running this before the range checks matters: comparisons with NaN are false, so a NaN flux
    // would pass a test such as f107 < 0.
    for (const auto& [name, value] : fields) {
        if (!finite(value)) return std::unexpected(AtmosphereError{K::NonFinite, name});
    }
    // Both ends are accepted, so 0 and 1000 km are valid altitudes.
    if (!(input.alt >= 0.0 && input.alt <= 1000.0)) return std::unexpected(AtmosphereError{K::OutOfDomain, "alt"});
    if (input.f107 < 0.0) return std::unexpected(AtmosphereError{K::OutOfDomain, "f107"});
    if (input.f107a < 0.0) return std::unexpected(AtmosphereError{K::OutOfDomain, "f107a"});
    if (input.ap < 0.0) return std::unexpected(AtmosphereError{K::OutOfDomain, "ap"});
    if (input.ap_array) {
        for (double v : *input.ap_array) {
            if (!finite(v)) return std::unexpected(AtmosphereError{K::NonFinite, "ap_array"});
            if (v < 0.0) return std::unexpected(AtmosphereError{K::OutOfDomain, "ap_array"});
        }
    }
    return {};
}

// Validates, evaluates and replaces the mass density with one that counts anomalous oxygen. It
// takes flags as given, so select must have been run on them. validate looks at switches[9] while
// the model looks at sw[9], and select is what keeps the two in step.
std::expected<NrlmsiseOutput, AtmosphereError> gtd7d(const NrlmsiseInput& input, const NrlmsiseFlags& flags) noexcept {
    if (auto ok = validate(input, flags.switches[9]); !ok) return std::unexpected(ok.error());
    // A new State per call means no intermediate value survives into another evaluation, so calls
    // do not affect each other.
    State state;
    NrlmsiseOutput output;
    state.gtd7(input, flags, output);
    const auto& d = output.d;
    // Recomputed from the species rather than added to, because the units of d already reflect
    // switch 0; below 72.5 km d[8] is 0 and the total is unchanged.
    output.d[5] = 1.66E-24 * (4.0 * d[0] + 16.0 * d[1] + 28.0 * d[2] + 32.0 * d[3] + 40.0 * d[4] + d[6] + 14.0 * d[7] +
                              16.0 * d[8]);
    if (flags.sw[0] != 0) output.d[5] /= 1000.0;
    return output;
}

// Evaluates the model with the switches on, replacing input.lst by the argument or, without one,
// by a value derived from sec and longitude.
std::expected<NrlmsiseOutput, AtmosphereError> nrlmsise00_with_lst(const NrlmsiseInput& input,
                                                                   std::optional<double> lst) noexcept {
    NrlmsiseInput copy = input;
    // Fifteen degrees of longitude count as one hour. For 3600 s at -90 degrees the sum is 1 - 6 =
    // -5; the inner fmod keeps the sign, so adding 24 and reducing again gives 19.
    copy.lst = lst ? *lst : std::fmod(std::fmod(input.sec / 3600.0 + input.g_long / 15.0, 24.0) + 24.0, 24.0);
    // Built once on first use and constant afterwards, so concurrent calls can share it.
    static const NrlmsiseFlags flags = NrlmsiseFlags::all_on();
    return gtd7d(copy, flags);
}

}  // namespace veldrian_core::astro::atmosphere
