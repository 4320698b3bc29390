// The statement order, the grouping of every sum and product and the
// constants below follow the reference code line for line: results are
// meant to agree with it to the last bit, so nothing is simplified.
#include "astro/sgp4/vallado.hpp"

#include <cmath>
#include <cstring>

#include "astro/math/elementary.hpp"

namespace veldrian_core::astro::sgp4::vallado {

namespace {

namespace em_ = veldrian_core::astro::math;
using em_::atan2;
using em_::cos;
// The floating remainder is exact in IEEE arithmetic, hence the same bits
// on every platform without a software implementation.
using std::fmod;
using em_::pow;
using em_::sin;
using std::fabs;
using std::sqrt;

constexpr double pi = 3.14159265358979323846;
constexpr double twopi = 2.0 * pi;
constexpr double deg2rad = pi / 180.0;

// Times are in minutes and lengths in Earth radii, except mu and radiusearthkm. xke is the square
// root of the gravitational parameter in those units and tumin is its reciprocal. j3oj2 is j3 /
// j2, in the first row -2.53881e-06 / 0.001082616 = -0.00234507, so a change to j2 or j3 must be
// carried into it.
struct GravityConstants {
    double tumin, mu, radiusearthkm, xke, j2, j3, j4, j3oj2;
};

// sgp4init picks a row by the integer value of its GravityModel argument, so the rows must keep
// the enum's order and its values must stay within 0 to 2. Derived entries are literals, which
// pins their last bits.
constexpr GravityConstants kGravity[3] = {
    {13.446839702957643, 398600.79964, 6378.135, 0.0743669161, 0.001082616, -2.53881e-06, -1.65597e-06,
     -0.002345069720011528},
    {13.446839696959309, 398600.8, 6378.135, 0.07436691613317342, 0.001082616, -2.53881e-06, -1.65597e-06,
     -0.002345069720011528},
    {13.446851082044981, 398600.5, 6378.137, 0.07436685316871385, 0.00108262998905, -2.53215306e-06,
     -1.61098761e-06, -0.0023388905587420003},
};

// Deep-space long-period periodics. With init 'y' they are computed but
// not applied.
void dpper(const ElsetRec& rec, double inclo, char init, double& ep, double& inclp, double& nodep, double& argpp,
           double& mp, char opsmode) {
    (void)inclo;
    // zns and znl are angular rates per minute, multiplied by rec.t below. dsinit repeats these
    // two, and dscom repeats zes and zel; the copies must stay equal, or the periodic and secular
    // parts would describe different perturbing bodies.
    const double zns = 1.19459e-5;
    const double zes = 0.01675;
    const double znl = 1.5835218e-4;
    const double zel = 0.05490;

    // Solar half: the phase zmos, which dscom fixed at epoch, is advanced to time t. With init 'y'
    // the phase stays at its epoch value. rec.t must already hold the requested time, since dpper
    // takes no time argument.
    double zm = rec.zmos + zns * rec.t;
    if (init == 'y') zm = rec.zmos;
    // Turns a mean angle into an approximate true one by adding 2e sin(M), the first term of the
    // series. f2 and f3 are the two harmonics that the stored coefficients multiply.
    double zf = zm + 2.0 * zes * sin(zm);
    double sinzf = sin(zf);
    double f2 = 0.5 * sinzf * sinzf - 0.25;
    double f3 = -0.5 * sinzf * cos(zf);
    const double ses = rec.se2 * f2 + rec.se3 * f3;
    const double sis = rec.si2 * f2 + rec.si3 * f3;
    const double sls = rec.sl2 * f2 + rec.sl3 * f3 + rec.sl4 * sinzf;
    const double sghs = rec.sgh2 * f2 + rec.sgh3 * f3 + rec.sgh4 * sinzf;
    const double shs = rec.sh2 * f2 + rec.sh3 * f3;
    // Lunar half: the same steps with the lunar phase, rate and coefficients. zm, zf, sinzf, f2
    // and f3 are reused, so the solar sums above must be finished before this line.
    zm = rec.zmol + znl * rec.t;
    if (init == 'y') zm = rec.zmol;
    zf = zm + 2.0 * zel * sin(zm);
    sinzf = sin(zf);
    f2 = 0.5 * sinzf * sinzf - 0.25;
    f3 = -0.5 * sinzf * cos(zf);
    const double sel = rec.ee2 * f2 + rec.e3 * f3;
    const double sil = rec.xi2 * f2 + rec.xi3 * f3;
    const double sll = rec.xl2 * f2 + rec.xl3 * f3 + rec.xl4 * sinzf;
    const double sghl = rec.xgh2 * f2 + rec.xgh3 * f3 + rec.xgh4 * sinzf;
    const double shll = rec.xh2 * f2 + rec.xh3 * f3;
    // Solar and lunar parts are joined per element: eccentricity, inclination, mean anomaly,
    // argument of perigee and node. pgh and ph still lack the division by sin(i) that the branch
    // below deals with.
    double pe = ses + sel;
    double pinc = sis + sil;
    double pl = sls + sll;
    double pgh = sghs + sghl;
    double ph = shs + shll;

    // Any init other than 'n' ends here with ep, inclp, nodep, argpp and mp untouched. That lets
    // sgp4init pass the record's own epoch elements by reference without altering them.
    if (init == 'n') {
        // dscom sets these five offsets to 0.0 and no function here writes them afterwards, so the
        // full periodic sums go into the elements.
        pe = pe - rec.peo;
        pinc = pinc - rec.pinco;
        pl = pl - rec.plo;
        pgh = pgh - rec.pgho;
        ph = ph - rec.pho;
        inclp = inclp + pinc;
        ep = ep + pe;
        // Taken after inclp has been updated, because the division and the rotation below both
        // need the perturbed inclination.
        const double sinip = sin(inclp);
        const double cosip = cos(inclp);
        // The Lyddane choice on the perturbed inclination.
        if (inclp >= 0.2) {
            // Dividing by sin(i) is acceptable here because the inclination is at least 0.2 rad,
            // about 11.5 degrees. For a small angle the quotient would blow up, hence the other
            // branch. ph must be divided before pgh uses it.
            ph = ph / sinip;
            pgh = pgh - cosip * ph;
            argpp = argpp + pgh;
            nodep = nodep + ph;
            mp = mp + pl;
        } else {
            const double sinop = sin(nodep);
            const double cosop = cos(nodep);
            // At low inclination the node is poorly defined, so the change is applied to the pair
            // sin(i)sin(node), sin(i)cos(node), which stays smooth as i nears zero. The node is
            // then read back with atan2, with no division by sin(i).
            double alfdp = sinip * sinop;
            double betdp = sinip * cosop;
            const double dalf = ph * cosop + pinc * cosip * sinop;
            const double dbet = -ph * sinop + pinc * cosip * cosop;
            alfdp = alfdp + dalf;
            betdp = betdp + dbet;
            nodep = fmod(nodep, twopi);
            // fmod keeps the sign of its first argument, so a negative node stays negative. Mode
            // 'a' moves it into 0 to 2 pi; the other mode leaves it. The choice feeds xls below,
            // so the two modes can give different results.
            if ((nodep < 0.0) && (opsmode == 'a')) nodep = nodep + twopi;
            // A combined longitude with all periodic changes in it, formed with the old node.
            // argpp is solved from it once the new node is known, so this must come before nodep
            // is overwritten.
            const double xls = mp + argpp + pl + pgh + (cosip - pinc * sinip) * nodep;
            const double xnoh = nodep;
            nodep = atan2(alfdp, betdp);
            if ((nodep < 0.0) && (opsmode == 'a')) nodep = nodep + twopi;
            // atan2 may return the same direction one turn away, which would put a false jump of 2
            // pi times cos(i) into argpp. Example: xnoh = 6.20 and nodep = -0.05 differ by 6.25,
            // more than pi, so nodep becomes about 6.233, next to the old value.
            if (fabs(xnoh - nodep) > pi) {
                if (nodep < xnoh) nodep = nodep + twopi;
                else nodep = nodep - twopi;
            }
            // mp must receive pl before the next line, which subtracts the updated mp and the new
            // node term from xls to leave the argument of perigee.
            mp = mp + pl;
            argpp = xls - mp - cosip * nodep;
        }
    }
}

// Deep-space terms common to the secular and periodic parts.
struct Dscom {
    // dscom fills the s and z members twice. After it returns, the ss and sz members hold the
    // first, solar pass, and the plain s and z members hold the second, lunar pass. dsinit relies
    // on this split.
    double snodm, cnodm, sinim, cosim, sinomm, cosomm, day, em, emsq, gam, rtemsq;
    double s1, s2, s3, s4, s5, s6, s7, ss1, ss2, ss3, ss4, ss5, ss6, ss7, sz1, sz2, sz3;
    double sz11, sz12, sz13, sz21, sz22, sz23, sz31, sz32, sz33;
    double nm, z1, z2, z3, z11, z12, z13, z21, z22, z23, z31, z32, z33;
};

// Computes the solar and lunar geometry for one epoch and orbit. The periodic coefficients and
// phases go into rec, where dpper reads them; the intermediate sums go into d for dsinit. It
// therefore has to run before both. epoch is in days, tc in minutes, angles in radians; np must be
// non-zero and ep below 1, since both end up in divisors.
void dscom(double epoch, double ep, double argpp, double tc, double inclp, double nodep, double np, ElsetRec& rec,
           Dscom& d) {
    const double zes = 0.01675;
    const double zel = 0.05490;
    const double c1ss = 2.9864797e-6;
    const double c1l = 4.7968065e-7;
    const double zsinis = 0.39785416;
    const double zcosis = 0.91744867;
    const double zcosgs = 0.1945905;
    const double zsings = -0.98088458;

    d.nm = np;
    d.em = ep;
    d.snodm = sin(nodep);
    d.cnodm = cos(nodep);
    d.sinomm = sin(argpp);
    d.cosomm = cos(argpp);
    d.sinim = sin(inclp);
    d.cosim = cos(inclp);
    d.emsq = d.em * d.em;
    const double betasq = 1.0 - d.emsq;
    d.rtemsq = sqrt(betasq);

    // Zeroed here because dpper subtracts them whenever it applies its corrections.
    rec.peo = 0.0;
    rec.pinco = 0.0;
    rec.plo = 0.0;
    rec.pgho = 0.0;
    rec.pho = 0.0;
    // tc is in minutes, hence the division by 1440 to get days. All the slowly moving lunar angles
    // below are functions of this one day count.
    d.day = epoch + 18261.5 + tc / 1440.0;
    const double xnodce = fmod(4.5236020 - 9.2422029e-4 * d.day, twopi);
    const double stem = sin(xnodce);
    const double ctem = cos(xnodce);
    const double zcosil = 0.91375164 - 0.03568096 * ctem;
    // zcosil stays between about 0.878 and 0.949 as ctem runs from -1 to 1, so zsinil is at least
    // about 0.31 and the divisions by it below cannot hit zero.
    const double zsinil = sqrt(1.0 - zcosil * zcosil);
    const double zsinhl = 0.089683511 * stem / zsinil;
    const double zcoshl = sqrt(1.0 - zsinhl * zsinhl);
    d.gam = 5.8351514 + 0.0019443680 * d.day;
    double zx = 0.39785416 * stem / zsinil;
    const double zy = zcoshl * ctem + 0.91744867 * zsinhl * stem;
    // atan2 keeps the quadrant, which a plain quotient of zx and zy would lose. zx is then reused
    // for the lunar angle whose cosine and sine the second pass takes.
    zx = atan2(zx, zy);
    zx = d.gam + zx - xnodce;
    const double zcosgl = cos(zx);
    const double zsingl = sin(zx);

    // Loads the loop's inputs for the solar pass. The end of that pass swaps in the lunar values,
    // so one body of formulas serves both.
    double zcosg = zcosgs;
    double zsing = zsings;
    double zcosi = zcosis;
    double zsini = zsinis;
    double zcosh = d.cnodm;
    double zsinh = d.snodm;
    double cc = c1ss;
    const double xnoi = 1.0 / d.nm;

    for (int lsflg = 1; lsflg <= 2; ++lsflg) {
        // a1 to a10 express the perturbing body's direction relative to the orbit's node and
        // inclination; x1 to x8 then rotate them by the argument of perigee. a2, a4, a5 and a6
        // need a7 to a10, which is why the numbering is out of order.
        const double a1 = zcosg * zcosh + zsing * zcosi * zsinh;
        const double a3 = -zsing * zcosh + zcosg * zcosi * zsinh;
        const double a7 = -zcosg * zsinh + zsing * zcosi * zcosh;
        const double a8 = zsing * zsini;
        const double a9 = zsing * zsinh + zcosg * zcosi * zcosh;
        const double a10 = zcosg * zsini;
        const double a2 = d.cosim * a7 + d.sinim * a8;
        const double a4 = d.cosim * a9 + d.sinim * a10;
        const double a5 = -d.sinim * a7 + d.cosim * a8;
        const double a6 = -d.sinim * a9 + d.cosim * a10;

        const double x1 = a1 * d.cosomm + a2 * d.sinomm;
        const double x2 = a3 * d.cosomm + a4 * d.sinomm;
        const double x3 = -a1 * d.sinomm + a2 * d.cosomm;
        const double x4 = -a3 * d.sinomm + a4 * d.cosomm;
        const double x5 = a5 * d.sinomm;
        const double x6 = a6 * d.sinomm;
        const double x7 = a5 * d.cosomm;
        const double x8 = a6 * d.cosomm;

        // z31 to z33 come first because z1 to z3 are built from them.
        d.z31 = 12.0 * x1 * x1 - 3.0 * x3 * x3;
        d.z32 = 24.0 * x1 * x2 - 6.0 * x3 * x4;
        d.z33 = 12.0 * x2 * x2 - 3.0 * x4 * x4;
        d.z1 = 3.0 * (a1 * a1 + a2 * a2) + d.z31 * d.emsq;
        d.z2 = 6.0 * (a1 * a3 + a2 * a4) + d.z32 * d.emsq;
        d.z3 = 3.0 * (a3 * a3 + a4 * a4) + d.z33 * d.emsq;
        d.z11 = -6.0 * a1 * a5 + d.emsq * (-24.0 * x1 * x7 - 6.0 * x3 * x5);
        d.z12 = -6.0 * (a1 * a6 + a3 * a5) + d.emsq * (-24.0 * (x2 * x7 + x1 * x8) - 6.0 * (x3 * x6 + x4 * x5));
        d.z13 = -6.0 * a3 * a6 + d.emsq * (-24.0 * x2 * x8 - 6.0 * x4 * x6);
        d.z21 = 6.0 * a2 * a5 + d.emsq * (24.0 * x1 * x5 - 6.0 * x3 * x7);
        d.z22 = 6.0 * (a4 * a5 + a2 * a6) + d.emsq * (24.0 * (x2 * x5 + x1 * x6) - 6.0 * (x4 * x7 + x3 * x8));
        d.z23 = 6.0 * a4 * a6 + d.emsq * (24.0 * x2 * x6 - 6.0 * x4 * x8);
        // Second stage for z1 to z3: the value from above is doubled and a betasq term added. It
        // must run once per pass, after the first assignment, and d.z1 + d.z1 keeps the reference
        // grouping.
        d.z1 = d.z1 + d.z1 + betasq * d.z31;
        d.z2 = d.z2 + d.z2 + betasq * d.z32;
        d.z3 = d.z3 + d.z3 + betasq * d.z33;
        // s3 leads the chain: s2 and s4 are derived from it, and s1 from s4, so these four lines
        // cannot be reordered. cc is the strength of the body of the current pass.
        d.s3 = cc * xnoi;
        d.s2 = -0.5 * d.s3 / d.rtemsq;
        d.s4 = d.s3 * d.rtemsq;
        d.s1 = -15.0 * d.em * d.s4;
        d.s5 = x1 * x3 + x2 * x4;
        d.s6 = x2 * x3 + x1 * x4;
        d.s7 = x2 * x4 - x1 * x3;

        // Saves the solar results before the second pass overwrites the s and z members, then
        // switches the inputs to the lunar ones. Without the copy the solar half of every
        // coefficient below would be lost.
        if (lsflg == 1) {
            d.ss1 = d.s1;
            d.ss2 = d.s2;
            d.ss3 = d.s3;
            d.ss4 = d.s4;
            d.ss5 = d.s5;
            d.ss6 = d.s6;
            d.ss7 = d.s7;
            d.sz1 = d.z1;
            d.sz2 = d.z2;
            d.sz3 = d.z3;
            d.sz11 = d.z11;
            d.sz12 = d.z12;
            d.sz13 = d.z13;
            d.sz21 = d.z21;
            d.sz22 = d.z22;
            d.sz23 = d.z23;
            d.sz31 = d.z31;
            d.sz32 = d.z32;
            d.sz33 = d.z33;
            zcosg = zcosgl;
            zsing = zsingl;
            zcosi = zcosil;
            zsini = zsinil;
            // Cosine and sine of the difference between the satellite's node and the lunar node,
            // by the angle subtraction formulas. In the solar pass the satellite's node is used as
            // it is.
            zcosh = zcoshl * d.cnodm + zsinhl * d.snodm;
            zsinh = d.snodm * zcoshl - d.cnodm * zsinhl;
            cc = c1l;
        }
    }

    // Phases at epoch, in radians. dpper advances them by rate times t, so they are stored without
    // any propagation time.
    rec.zmol = fmod(4.7199672 + 0.22997150 * d.day - d.gam, twopi);
    rec.zmos = fmod(6.2565837 + 0.017201977 * d.day, twopi);

    // Solar coefficients from the first pass, then the lunar ones from the second. In dpper the
    // names ending in 2 multiply f2, those ending in 3 multiply f3, and those ending in 4 multiply
    // sinzf.
    rec.se2 = 2.0 * d.ss1 * d.ss6;
    rec.se3 = 2.0 * d.ss1 * d.ss7;
    rec.si2 = 2.0 * d.ss2 * d.sz12;
    rec.si3 = 2.0 * d.ss2 * (d.sz13 - d.sz11);
    rec.sl2 = -2.0 * d.ss3 * d.sz2;
    rec.sl3 = -2.0 * d.ss3 * (d.sz3 - d.sz1);
    rec.sl4 = -2.0 * d.ss3 * (-21.0 - 9.0 * d.emsq) * zes;
    rec.sgh2 = 2.0 * d.ss4 * d.sz32;
    rec.sgh3 = 2.0 * d.ss4 * (d.sz33 - d.sz31);
    rec.sgh4 = -18.0 * d.ss4 * zes;
    rec.sh2 = -2.0 * d.ss2 * d.sz22;
    rec.sh3 = -2.0 * d.ss2 * (d.sz23 - d.sz21);

    rec.ee2 = 2.0 * d.s1 * d.s6;
    rec.e3 = 2.0 * d.s1 * d.s7;
    rec.xi2 = 2.0 * d.s2 * d.z12;
    rec.xi3 = 2.0 * d.s2 * (d.z13 - d.z11);
    rec.xl2 = -2.0 * d.s3 * d.z2;
    rec.xl3 = -2.0 * d.s3 * (d.z3 - d.z1);
    rec.xl4 = -2.0 * d.s3 * (-21.0 - 9.0 * d.emsq) * zel;
    rec.xgh2 = 2.0 * d.s4 * d.z32;
    rec.xgh3 = 2.0 * d.s4 * (d.z33 - d.z31);
    rec.xgh4 = -18.0 * d.s4 * zel;
    rec.xh2 = -2.0 * d.s2 * d.z22;
    rec.xh3 = -2.0 * d.s2 * (d.z23 - d.z21);
}

// Deep-space secular rates and the resonance coefficients. Updates the
// mean elements passed in (em, argpm, inclm, mm, nm, nodem).
void dsinit(ElsetRec& rec, const Dscom& d, double t, double tc, double xpidot, double eccsq, double& em,
            double& argpm, double& inclm, double& mm, double& nm, double& nodem, double& dndt) {
    const double q22 = 1.7891679e-6;
    const double q31 = 2.1460748e-6;
    const double q33 = 2.2123015e-7;
    const double root22 = 1.7891679e-6;
    const double root44 = 7.3636953e-9;
    const double root54 = 2.1765803e-9;
    const double rptim = 4.37526908801129966e-3;  // 7.29211514668855e-5 rad/s
    const double root32 = 3.7393792e-7;
    const double root52 = 1.1428639e-7;
    const double x2o3 = 2.0 / 3.0;
    const double znl = 1.5835218e-4;
    const double zns = 1.19459e-5;

    const double cosim = d.cosim;
    const double sinim = d.sinim;
    double emsq = d.emsq;

    // The resonance class follows from the mean motion in radians per minute. Class 1 covers
    // periods strictly between 1200 and 1800 minutes, class 2 periods of about 680 to 761 minutes
    // with eccentricity 0.5 or more. Example: a period of 1436 minutes gives 2 pi / 1436 =
    // 0.004375, so class 1. Class 0 skips the integrator in dspace.
    rec.irez = 0;
    if ((nm < 0.0052359877) && (nm > 0.0034906585)) rec.irez = 1;
    if ((nm >= 8.26e-3) && (nm <= 9.24e-3) && (em >= 0.5)) rec.irez = 2;

    // Solar terms.
    const double ses = d.ss1 * zns * d.ss5;
    const double sis = d.ss2 * zns * (d.sz11 + d.sz13);
    const double sls = -zns * d.ss3 * (d.sz1 + d.sz3 - 14.0 - 6.0 * emsq);
    const double sghs = d.ss4 * zns * (d.sz31 + d.sz33 - 6.0);
    double shs = -zns * d.ss2 * (d.sz21 + d.sz23);
    // 5.2359877e-2 rad is 3 degrees. Within that distance of 0 or 180 degrees the node rate is set
    // to zero, because dividing by a tiny sin(i) would give a huge false rate. The lunar term
    // below gets the same treatment.
    if ((inclm < 5.2359877e-2) || (inclm > pi - 5.2359877e-2)) shs = 0.0;
    if (sinim != 0.0) shs = shs / sinim;
    const double sgs = sghs - cosim * shs;

    // Lunar terms.
    rec.dedt = ses + d.s1 * znl * d.s5;
    rec.didt = sis + d.s2 * znl * (d.z11 + d.z13);
    rec.dmdt = sls - znl * d.s3 * (d.z1 + d.z3 - 14.0 - 6.0 * emsq);
    const double sghl = d.s4 * znl * (d.z31 + d.z33 - 6.0);
    double shll = -znl * d.s2 * (d.z21 + d.z23);
    if ((inclm < 5.2359877e-2) || (inclm > pi - 5.2359877e-2)) shll = 0.0;
    rec.domdt = sgs + sghl;
    rec.dnodt = shs;
    // Guards an exactly equatorial orbit, where the divisor would be zero. The rates set just
    // above then stand without the lunar node part.
    if (sinim != 0.0) {
        rec.domdt = rec.domdt - cosim / sinim * shll;
        rec.dnodt = rec.dnodt + shll / sinim;
    }

    // Deep-space resonance effects.
    dndt = 0.0;
    const double theta = fmod(rec.gsto + tc * rptim, twopi);
    // sgp4init calls this with t = 0, so these lines leave the elements at their epoch values
    // there. dspace repeats the same updates for other times.
    em = em + rec.dedt * t;
    inclm = inclm + rec.didt * t;
    argpm = argpm + rec.domdt * t;
    nodem = nodem + rec.dnodt * t;
    mm = mm + rec.dmdt * t;

    if (rec.irez != 0) {
        // By Kepler's third law this is the reciprocal of the semi-major axis in Earth radii. Its
        // powers scale the resonance terms below.
        const double aonv = pow(nm / rec.xke, x2o3);

        if (rec.irez == 2) {
            const double cosisq = cosim * cosim;
            // em is a reference to the caller's variable. It is lent to the fits as the epoch
            // eccentricity and put back at the end of the branch, together with emsq; an early
            // exit between the two would leak the substitute.
            const double emo = em;
            em = rec.ecco;
            const double emsqo = emsq;
            emsq = eccsq;
            const double eoc = em * emsq;
            const double g201 = -0.306 - (em - 0.64) * 0.440;
            double g211, g310, g322, g410, g422, g520, g533, g521, g532;
            // Piecewise polynomial fits in eccentricity with three separate break points: 0.65,
            // 0.7 and 0.715. Example: em = 0.68 takes the upper fits for g211 to g422, the
            // quadratic for g520 since it is not above 0.715, and the lower fits for g533, g521
            // and g532 since it is below 0.7.
            if (em <= 0.65) {
                g211 = 3.616 - 13.2470 * em + 16.2900 * emsq;
                g310 = -19.302 + 117.3900 * em - 228.4190 * emsq + 156.5910 * eoc;
                g322 = -18.9068 + 109.7927 * em - 214.6334 * emsq + 146.5816 * eoc;
                g410 = -41.122 + 242.6940 * em - 471.0940 * emsq + 313.9530 * eoc;
                g422 = -146.407 + 841.8800 * em - 1629.014 * emsq + 1083.4350 * eoc;
                g520 = -532.114 + 3017.977 * em - 5740.032 * emsq + 3708.2760 * eoc;
            } else {
                g211 = -72.099 + 331.819 * em - 508.738 * emsq + 266.724 * eoc;
                g310 = -346.844 + 1582.851 * em - 2415.925 * emsq + 1246.113 * eoc;
                g322 = -342.585 + 1554.908 * em - 2366.899 * emsq + 1215.972 * eoc;
                g410 = -1052.797 + 4758.686 * em - 7193.992 * emsq + 3651.957 * eoc;
                g422 = -3581.690 + 16178.110 * em - 24462.770 * emsq + 12422.520 * eoc;
                if (em > 0.715) g520 = -5149.66 + 29936.92 * em - 54087.36 * emsq + 31324.56 * eoc;
                else g520 = 1464.74 - 4664.75 * em + 3763.64 * emsq;
            }
            if (em < 0.7) {
                g533 = -919.22770 + 4988.6100 * em - 9064.7700 * emsq + 5542.21 * eoc;
                g521 = -822.71072 + 4568.6173 * em - 8491.4146 * emsq + 5337.524 * eoc;
                g532 = -853.66600 + 4690.2500 * em - 8624.7700 * emsq + 5341.4 * eoc;
            } else {
                g533 = -37995.780 + 161616.52 * em - 229838.20 * emsq + 109377.94 * eoc;
                g521 = -51752.104 + 218913.95 * em - 309468.16 * emsq + 146349.42 * eoc;
                g532 = -40023.880 + 170470.89 * em - 242699.48 * emsq + 115605.82 * eoc;
            }

            const double sini2 = sinim * sinim;
            const double f220 = 0.75 * (1.0 + 2.0 * cosim + cosisq);
            const double f221 = 1.5 * sini2;
            const double f321 = 1.875 * sinim * (1.0 - 2.0 * cosim - 3.0 * cosisq);
            const double f322 = -1.875 * sinim * (1.0 + 2.0 * cosim - 3.0 * cosisq);
            const double f441 = 35.0 * sini2 * f220;
            const double f442 = 39.3750 * sini2 * sini2;
            const double f522 = 9.84375 * sinim *
                                (sini2 * (1.0 - 2.0 * cosim - 5.0 * cosisq) +
                                 0.33333333 * (-2.0 + 4.0 * cosim + 6.0 * cosisq));
            const double f523 = sinim * (4.92187512 * sini2 * (-2.0 - 4.0 * cosim + 10.0 * cosisq) +
                                         6.56250012 * (1.0 + 2.0 * cosim - 3.0 * cosisq));
            const double f542 =
                29.53125 * sinim * (2.0 - 8.0 * cosim + cosisq * (-12.0 + 8.0 * cosim + 10.0 * cosisq));
            const double f543 =
                29.53125 * sinim * (-2.0 - 8.0 * cosim + cosisq * (12.0 + 8.0 * cosim - 10.0 * cosisq));
            const double xno2 = nm * nm;
            const double ainv2 = aonv * aonv;
            // temp1 is a running factor that starts at 3 n^2 / a^2 and gains one more 1/a before
            // each higher group: squared for d22, cubed for d32, fourth power for d44, fifth for
            // d52 and d54. The coefficients must therefore be formed in this order.
            double temp1 = 3.0 * xno2 * ainv2;
            double temp = temp1 * root22;
            rec.d2201 = temp * f220 * g201;
            rec.d2211 = temp * f221 * g211;
            temp1 = temp1 * aonv;
            temp = temp1 * root32;
            rec.d3210 = temp * f321 * g310;
            rec.d3222 = temp * f322 * g322;
            temp1 = temp1 * aonv;
            temp = 2.0 * temp1 * root44;
            rec.d4410 = temp * f441 * g410;
            rec.d4422 = temp * f442 * g422;
            temp1 = temp1 * aonv;
            temp = temp1 * root52;
            rec.d5220 = temp * f522 * g520;
            rec.d5232 = temp * f523 * g532;
            temp = 2.0 * temp1 * root54;
            rec.d5421 = temp * f542 * g521;
            rec.d5433 = temp * f543 * g533;
            // Resonance angle for class 2: mean anomaly plus twice the node minus twice the
            // sidereal angle. dspace undoes exactly this combination to recover the mean anomaly,
            // so the two must change together.
            rec.xlamo = fmod(rec.mo + rec.nodeo + rec.nodeo - theta - theta, twopi);
            // Rate of that angle without the mean motion itself, which is why no_unkozai is
            // subtracted. The integrator adds its own varying mean motion back as xni + xfact.
            rec.xfact = rec.mdot + rec.dmdt + 2.0 * (rec.nodedot + rec.dnodt - rptim) - rec.no_unkozai;
            em = emo;
            emsq = emsqo;
        }

        if (rec.irez == 1) {
            const double g200 = 1.0 + emsq * (-2.5 + 0.8125 * emsq);
            const double g310 = 1.0 + 2.0 * emsq;
            const double g300 = 1.0 + emsq * (-6.0 + 6.60937 * emsq);
            const double f220 = 0.75 * (1.0 + cosim) * (1.0 + cosim);
            const double f311 = 0.9375 * sinim * sinim * (1.0 + 3.0 * cosim) - 0.75 * (1.0 + cosim);
            double f330 = 1.0 + cosim;
            f330 = 1.875 * f330 * f330 * f330;
            // del1 first serves as a common factor. del2 and del3 must read it before the line
            // that overwrites it with its final value.
            rec.del1 = 3.0 * nm * nm * aonv * aonv;
            rec.del2 = 2.0 * rec.del1 * f220 * g200 * q22;
            rec.del3 = 3.0 * rec.del1 * f330 * g300 * q33 * aonv;
            rec.del1 = rec.del1 * f311 * g310 * q31 * aonv;
            // Class 1 uses mean anomaly plus node plus argument of perigee minus the sidereal
            // angle, and dspace inverts the same sum.
            rec.xlamo = fmod(rec.mo + rec.nodeo + rec.argpo - theta, twopi);
            rec.xfact = rec.mdot + xpidot - rptim + rec.dmdt + rec.domdt + rec.dnodt - rec.no_unkozai;
        }

        // Starting state of the integrator. atime is the time the state belongs to, and 0.0 means
        // at epoch.
        rec.xli = rec.xlamo;
        rec.xni = rec.no_unkozai;
        rec.atime = 0.0;
        nm = rec.no_unkozai + dndt;
    }
}

// Deep-space secular effects and the resonance integration. False when the
// step budget stopped the integrator.
bool dspace(ElsetRec& rec, double t, double tc, double& em, double& argpm, double& inclm, double& mm,
            double& nodem, double& dndt, double& nm) {
    const double fasx2 = 0.13130908;
    const double fasx4 = 2.8843198;
    const double fasx6 = 0.37448087;
    const double g22 = 5.7686396;
    const double g32 = 0.95240898;
    const double g44 = 1.8014998;
    const double g52 = 1.0508330;
    const double g54 = 4.4108898;
    const double rptim = 4.37526908801129966e-3;
    const double stepp = 720.0;
    const double stepn = -720.0;
    // Half of 720 squared, 518400 / 2: the second-order factor for one full step. It must follow
    // any change to the step length.
    const double step2 = 259200.0;

    dndt = 0.0;
    const double theta = fmod(rec.gsto + tc * rptim, twopi);
    // Linear lunar and solar drift since epoch. It comes first because the resonance part below
    // subtracts the drifted node and argument of perigee.
    em = em + rec.dedt * t;
    inclm = inclm + rec.didt * t;
    argpm = argpm + rec.domdt * t;
    nodem = nodem + rec.dnodt * t;
    mm = mm + rec.dmdt * t;

    double ft = 0.0;
    if (rec.irez != 0) {
        // Restart from epoch unless the last integration lies between epoch
        // and the requested time.
        if ((rec.atime == 0.0) || (t * rec.atime <= 0.0) || (fabs(t) < fabs(rec.atime))) {
            rec.atime = 0.0;
            rec.xni = rec.no_unkozai;
            rec.xli = rec.xlamo;
        }
        // Steps run backwards for times before epoch. t = 0 also selects the negative step, but no
        // full step is then taken.
        const double delt = t > 0.0 ? stepp : stepn;

        double xndt = 0.0, xldot = 0.0, xnddt = 0.0;
        std::uint64_t steps = 0;
        bool more = true;
        // Each pass evaluates the derivatives at the current state first and then either takes a
        // full step or leaves. The last evaluation is thus at the final atime, and the remainder
        // after the loop depends on that.
        while (more) {
            if (rec.irez != 2) {
                xndt = rec.del1 * sin(rec.xli - fasx2) + rec.del2 * sin(2.0 * (rec.xli - fasx4)) +
                       rec.del3 * sin(3.0 * (rec.xli - fasx6));
                xldot = rec.xni + rec.xfact;
                xnddt = rec.del1 * cos(rec.xli - fasx2) + 2.0 * rec.del2 * cos(2.0 * (rec.xli - fasx4)) +
                        3.0 * rec.del3 * cos(3.0 * (rec.xli - fasx6));
                xnddt = xnddt * xldot;
            } else {
                // The class 2 terms also depend on the argument of perigee, so it is advanced to
                // the integrator's own time atime rather than to t.
                const double xomi = rec.argpo + rec.argpdot * rec.atime;
                const double x2omi = xomi + xomi;
                const double x2li = rec.xli + rec.xli;
                xndt = rec.d2201 * sin(x2omi + rec.xli - g22) + rec.d2211 * sin(rec.xli - g22) +
                       rec.d3210 * sin(xomi + rec.xli - g32) + rec.d3222 * sin(-xomi + rec.xli - g32) +
                       rec.d4410 * sin(x2omi + x2li - g44) + rec.d4422 * sin(x2li - g44) +
                       rec.d5220 * sin(xomi + rec.xli - g52) + rec.d5232 * sin(-xomi + rec.xli - g52) +
                       rec.d5421 * sin(xomi + x2li - g54) + rec.d5433 * sin(-xomi + x2li - g54);
                xldot = rec.xni + rec.xfact;
                xnddt = rec.d2201 * cos(x2omi + rec.xli - g22) + rec.d2211 * cos(rec.xli - g22) +
                        rec.d3210 * cos(xomi + rec.xli - g32) + rec.d3222 * cos(-xomi + rec.xli - g32) +
                        rec.d5220 * cos(xomi + rec.xli - g52) + rec.d5232 * cos(-xomi + rec.xli - g52) +
                        2.0 * (rec.d4410 * cos(x2omi + x2li - g44) + rec.d4422 * cos(x2li - g44) +
                               rec.d5421 * cos(xomi + x2li - g54) + rec.d5433 * cos(-xomi + x2li - g54));
                xnddt = xnddt * xldot;
            }

            // A distance of exactly 720 minutes still counts as a full step, so t = 720 takes one
            // step and leaves ft = 0. Otherwise the rest is smaller than one step.
            if (fabs(t - rec.atime) >= stepp) {
                // The budget counts full steps within this call. With a budget of 2, t = 2000 from
                // epoch passes with two steps, while t = 2200 needs a third and stops. The state
                // stays at the last completed step, so a further call for the same time resumes
                // there.
                if (rec.step_budget && steps >= *rec.step_budget) {
                    rec.step_budget_exhausted = true;
                    return false;
                }
                // Second-order Taylor step. xli and xni use derivatives taken before the step, and
                // atime must move with them, since the three describe one state.
                rec.xli = rec.xli + xldot * delt + xndt * step2;
                rec.xni = rec.xni + xndt * delt + xnddt * step2;
                rec.atime = rec.atime + delt;
                ++steps;
            } else {
                ft = t - rec.atime;
                more = false;
            }
        }

        // Covers the remaining ft minutes with the same expansion, but into locals. rec keeps the
        // state on the step grid, which is what makes later resumption repeatable.
        nm = rec.xni + xndt * ft + xnddt * ft * ft * 0.5;
        const double xl = rec.xli + xldot * ft + xndt * ft * ft * 0.5;
        if (rec.irez != 1) {
            // Inverts the resonance angle to get the mean anomaly, replacing the linear value
            // computed above. For class 2 that means removing two nodes and adding two sidereal
            // angles.
            mm = xl - 2.0 * nodem + 2.0 * theta;
            dndt = nm - rec.no_unkozai;
        } else {
            mm = xl - nodem - argpm + theta;
            dndt = nm - rec.no_unkozai;
        }
        // Algebraically the same nm, but going through the difference can round differently in the
        // last bit.
        nm = rec.no_unkozai + dndt;
    }
    return true;
}

}  // namespace

// Sidereal angle in radians, from 0 to 2 pi, for a full Julian date. The polynomial yields seconds
// of time; 240 of them make one degree. Example: 2451545.0 gives tut1 = 0, so 67310.54841 s, which
// is about 280.4606 degrees or 4.89496 rad.
double gstime(double jdut1) {
    const double tut1 = (jdut1 - 2451545.0) / 36525.0;
    double temp = -6.2e-6 * tut1 * tut1 * tut1 + 0.093104 * tut1 * tut1 +
                  (876600.0 * 3600 + 8640184.812866) * tut1 + 67310.54841;  // seconds
    temp = fmod(temp * deg2rad / 240.0, twopi);
    // fmod returns a negative remainder for a negative sum, as happens for early dates, so one
    // turn is added.
    if (temp < 0.0) temp += twopi;
    return temp;
}

// Fills rec from the epoch elements: angles in radians, mean motion in radians per minute, epoch
// in days counted from Julian date 2433281.5. The mean motion must be positive and the
// eccentricity below 1, since both enter roots and divisors. Nothing is checked here, and the
// result is true even if the closing propagation fails, so a caller must read rec.error.
bool sgp4init(GravityModel model, char opsmode, const char* satnum, ElsetRec& rec, double epoch, double xbstar,
              double xndot, double xnddot, double xecco, double xargpo, double xinclo, double xmo, double xno_kozai,
              double xnodeo) {
    const double temp4 = 1.5e-12;

    // Everything but the step budget starts afresh.
    const std::optional<std::uint64_t> budget = rec.step_budget;
    // The reset clears results and resonance state left by an earlier use of the record. satnum
    // must not point into rec itself, because that text is overwritten before it is copied.
    rec = ElsetRec{};
    rec.step_budget = budget;

    const GravityConstants& g = kGravity[static_cast<int>(model)];
    rec.tumin = g.tumin;
    rec.mu = g.mu;
    rec.radiusearthkm = g.radiusearthkm;
    rec.xke = g.xke;
    rec.j2 = g.j2;
    rec.j3 = g.j3;
    rec.j4 = g.j4;
    rec.j3oj2 = g.j3oj2;

    rec.error = 0;
    rec.operationmode = opsmode;
    // strncpy adds no terminator when the text has five characters or more, so the next line
    // writes one. Example: "123456" is stored as "12345".
    if (satnum != nullptr) std::strncpy(rec.satnum, satnum, 5);
    rec.satnum[5] = '\0';

    rec.bstar = xbstar;
    rec.ndot = xndot;
    rec.nddot = xnddot;
    rec.ecco = xecco;
    rec.argpo = xargpo;
    rec.inclo = xinclo;
    rec.mo = xmo;
    rec.no_kozai = xno_kozai;
    rec.nodeo = xnodeo;

    // Reference values for the drag model at heights of 78 km and 120 km, in Earth radii. They
    // hold for perigees of 156 km and above and are replaced below for lower ones.
    const double ss = 78.0 / rec.radiusearthkm + 1.0;
    const double qzms2ttemp = (120.0 - 78.0) / rec.radiusearthkm;
    const double qzms2t = qzms2ttemp * qzms2ttemp * qzms2ttemp * qzms2ttemp;
    const double x2o3 = 2.0 / 3.0;

    rec.init = 'y';
    rec.t = 0.0;

    // initl: the Brouwer mean motion and the epoch quantities.
    const double eccsq = rec.ecco * rec.ecco;
    const double omeosq = 1.0 - eccsq;
    const double rteosq = sqrt(omeosq);
    const double cosio = cos(rec.inclo);
    const double cosio2 = cosio * cosio;
    // The input mean motion is in the Kozai convention, while the rest of the model needs the
    // Brouwer one. The axis is estimated, corrected once for j2 through adel, and the second del
    // gives the final factor. All later formulas use no_unkozai.
    const double ak = pow(rec.xke / rec.no_kozai, x2o3);
    const double d1 = 0.75 * rec.j2 * (3.0 * cosio2 - 1.0) / (rteosq * omeosq);
    double del = d1 / (ak * ak);
    const double adel = ak * (1.0 - del * del - del * (1.0 / 3.0 + 134.0 * del * del / 81.0));
    del = d1 / (adel * adel);
    rec.no_unkozai = rec.no_kozai / (1.0 + del);
    const double ao = pow(rec.xke / rec.no_unkozai, x2o3);
    const double sinio = sin(rec.inclo);
    const double po = ao * omeosq;
    const double con42 = 1.0 - 5.0 * cosio2;
    // Equals 3 cos^2(i) - 1, written as a chain of subtractions from con42 to keep the reference
    // rounding.
    rec.con41 = -con42 - cosio2 - cosio2;
    const double posq = po * po;
    const double rp = ao * (1.0 - rec.ecco);
    rec.method = 'n';
    rec.gsto = gstime(epoch + 2433281.5);

    if ((omeosq >= 0.0) || (rec.no_unkozai >= 0.0)) {
        rec.isimp = 0;
        // A perigee below 220 km selects the simplified drag equations; sgp4 then skips its
        // higher-order time terms.
        if (rp < (220.0 / rec.radiusearthkm + 1.0)) rec.isimp = 1;
        double sfour = ss;
        double qzms24 = qzms2t;
        const double perige = (rp - 1.0) * rec.radiusearthkm;

        // Perigee below 156 km changes s and qoms2t.
        if (perige < 156.0) {
            // Example: a perigee at 150 km gives 72 km, and one at 90 km gives the floor of 20 km.
            // The pieces join without a jump, as 156 - 78 = 78 and 98 - 78 = 20. sfour is in km
            // until the end of this block, where it becomes a radius in Earth radii.
            sfour = perige - 78.0;
            if (perige < 98.0) sfour = 20.0;
            const double qzms24temp = (120.0 - sfour) / rec.radiusearthkm;
            qzms24 = qzms24temp * qzms24temp * qzms24temp * qzms24temp;
            sfour = sfour / rec.radiusearthkm + 1.0;
        }
        const double pinvsq = 1.0 / posq;

        const double tsi = 1.0 / (ao - sfour);
        rec.eta = ao * rec.ecco * tsi;
        const double etasq = rec.eta * rec.eta;
        const double eeta = rec.ecco * rec.eta;
        const double psisq = fabs(1.0 - etasq);
        const double coef = qzms24 * pow(tsi, 4.0);
        const double coef1 = coef / pow(psisq, 3.5);
        const double cc2 = coef1 * rec.no_unkozai *
                           (ao * (1.0 + 1.5 * etasq + eeta * (4.0 + etasq)) +
                            0.375 * rec.j2 * tsi / psisq * rec.con41 * (8.0 + 3.0 * etasq * (8.0 + etasq)));
        rec.cc1 = rec.bstar * cc2;
        double cc3 = 0.0;
        // Nearly circular orbits would divide by a vanishing eccentricity, so the term stays zero
        // at or below 1.0e-4. xmcof has the same guard, because eeta shrinks with the square of
        // the eccentricity.
        if (rec.ecco > 1.0e-4) cc3 = -2.0 * coef * tsi * rec.j3oj2 * rec.no_unkozai * sinio / rec.ecco;
        rec.x1mth2 = 1.0 - cosio2;
        rec.cc4 = 2.0 * rec.no_unkozai * coef1 * ao * omeosq *
                  (rec.eta * (2.0 + 0.5 * etasq) + rec.ecco * (0.5 + 2.0 * etasq) -
                   rec.j2 * tsi / (ao * psisq) *
                       (-3.0 * rec.con41 * (1.0 - 2.0 * eeta + etasq * (1.5 - 0.5 * eeta)) +
                        0.75 * rec.x1mth2 * (2.0 * etasq - eeta * (1.0 + etasq)) * cos(2.0 * rec.argpo)));
        rec.cc5 = 2.0 * coef1 * ao * omeosq * (1.0 + 2.75 * (etasq + eeta) + eeta * etasq);
        const double cosio4 = cosio2 * cosio2;
        const double temp1 = 1.5 * rec.j2 * pinvsq * rec.no_unkozai;
        const double temp2 = 0.5 * temp1 * rec.j2 * pinvsq;
        const double temp3 = -0.46875 * rec.j4 * pinvsq * pinvsq * rec.no_unkozai;
        // mdot, argpdot and nodedot are the steady rates, in radians per minute, caused by the
        // Earth's flattening. sgp4 multiplies them by the time since epoch.
        rec.mdot = rec.no_unkozai + 0.5 * temp1 * rteosq * rec.con41 +
                   0.0625 * temp2 * rteosq * (13.0 - 78.0 * cosio2 + 137.0 * cosio4);
        rec.argpdot = -0.5 * temp1 * con42 + 0.0625 * temp2 * (7.0 - 114.0 * cosio2 + 395.0 * cosio4) +
                      temp3 * (3.0 - 36.0 * cosio2 + 49.0 * cosio4);
        const double xhdot1 = -temp1 * cosio;
        rec.nodedot = xhdot1 + (0.5 * temp2 * (4.0 - 19.0 * cosio2) + 2.0 * temp3 * (3.0 - 7.0 * cosio2)) * cosio;
        const double xpidot = rec.argpdot + rec.nodedot;
        rec.omgcof = rec.bstar * cc3 * cos(rec.argpo);
        rec.xmcof = 0.0;
        if (rec.ecco > 1.0e-4) rec.xmcof = -x2o3 * coef * rec.bstar / eeta;
        rec.nodecf = 3.5 * omeosq * xhdot1 * rec.cc1;
        rec.t2cof = 1.5 * rec.cc1;
        // Guards the division at an inclination of 180 degrees.
        if (fabs(cosio + 1.0) > 1.5e-12) {
            rec.xlcof = -0.25 * rec.j3oj2 * sinio * (3.0 + 5.0 * cosio) / (1.0 + cosio);
        } else {
            rec.xlcof = -0.25 * rec.j3oj2 * sinio * (3.0 + 5.0 * cosio) / temp4;
        }
        rec.aycof = -0.5 * rec.j3oj2 * sinio;
        const double delmotemp = 1.0 + rec.eta * cos(rec.mo);
        // Cube of the epoch value. sgp4 subtracts it from the same expression at time t, so this
        // drag correction is zero at epoch.
        rec.delmo = delmotemp * delmotemp * delmotemp;
        rec.sinmao = sin(rec.mo);
        rec.x7thm1 = 7.0 * cosio2 - 1.0;

        // Deep space: a period of 225 minutes or more.
        if ((2 * pi / rec.no_unkozai) >= 225.0) {
            rec.method = 'd';
            // Deep-space orbits use the simplified drag terms whatever their perigee, so this
            // overrides the earlier choice and the block for d2 to t5cof is skipped.
            rec.isimp = 1;
            const double tc = 0.0;
            double inclm = rec.inclo;

            Dscom d{};
            // The order is fixed: dscom writes the coefficients and phases, dpper reads them, and
            // dsinit needs the sums left in d.
            dscom(epoch, rec.ecco, rec.argpo, tc, rec.inclo, rec.nodeo, rec.no_unkozai, rec, d);
            dpper(rec, inclm, rec.init, rec.ecco, rec.inclo, rec.nodeo, rec.argpo, rec.mo, rec.operationmode);

            double em = d.em;
            // Working values for dsinit, dropped afterwards. What lasts is written into rec: the
            // secular rates, the resonance class and coefficients, and the integrator's start.
            double argpm = 0.0;
            double nodem = 0.0;
            double mm = 0.0;
            double nm = d.nm;
            double dndt = 0.0;
            dsinit(rec, d, rec.t, tc, xpidot, eccsq, em, argpm, inclm, mm, nm, nodem, dndt);
        }

        // Drag terms for the non-simplified near-Earth case.
        if (rec.isimp != 1) {
            const double cc1sq = rec.cc1 * rec.cc1;
            // Power-series drag coefficients, each built from the previous ones. sgp4 reads them
            // under the same isimp test, so the two conditions must agree.
            rec.d2 = 4.0 * ao * tsi * cc1sq;
            const double temp = rec.d2 * tsi * rec.cc1 / 3.0;
            rec.d3 = (17.0 * ao + sfour) * temp;
            rec.d4 = 0.5 * temp * ao * tsi * (221.0 * ao + 31.0 * sfour) * rec.cc1;
            rec.t3cof = rec.d2 + 2.0 * cc1sq;
            rec.t4cof = 0.25 * (3.0 * rec.d3 + rec.cc1 * (12.0 * rec.d2 + 10.0 * cc1sq));
            rec.t5cof = 0.2 * (3.0 * rec.d4 + 12.0 * rec.cc1 * rec.d3 + 6.0 * rec.d2 * rec.d2 +
                               15.0 * cc1sq * (2.0 * rec.d2 + cc1sq));
        }
    }

    // The time-0 propagation completes the record; its error code stays.
    double r[3], v[3];
    // The position and velocity are dropped; the call is made for its effects on rec. init must
    // still change to 'n' after it.
    sgp4(rec, 0.0, r, v);
    rec.init = 'n';
    return true;
}

// Propagates to tsince minutes from epoch, with r in km and v in km/s. It writes to rec, for deep
// space including the integrator state and several coefficients, so one record must not be shared
// between simultaneous calls. On false, rec.error gives the reason, or is 0 with
// step_budget_exhausted set. Errors 1 to 4 and the budget stop return before r and v are written.
bool sgp4(ElsetRec& rec, double tsince, double r[3], double v[3]) {
    const double temp4 = 1.5e-12;
    const double x2o3 = 2.0 / 3.0;
    // Converts Earth radii times xke per minute to km/s.
    const double vkmpersec = rec.radiusearthkm * rec.xke / 60.0;

    rec.t = tsince;
    rec.error = 0;
    rec.step_budget_exhausted = false;

    // Secular gravity and atmospheric drag.
    const double xmdf = rec.mo + rec.mdot * rec.t;
    const double argpdf = rec.argpo + rec.argpdot * rec.t;
    const double nodedf = rec.nodeo + rec.nodedot * rec.t;
    double argpm = argpdf;
    double mm = xmdf;
    const double t2 = rec.t * rec.t;
    double nodem = nodedf + rec.nodecf * t2;
    // Three drag effects: tempa scales the semi-major axis through its square, tempe is subtracted
    // from the eccentricity, and templ, times the mean motion, is added to the mean anomaly.
    double tempa = 1.0 - rec.cc1 * rec.t;
    double tempe = rec.bstar * rec.cc4 * rec.t;
    double templ = rec.t2cof * t2;

    if (rec.isimp != 1) {
        const double delomg = rec.omgcof * rec.t;
        const double delmtemp = 1.0 + rec.eta * cos(xmdf);
        const double delm = rec.xmcof * (delmtemp * delmtemp * delmtemp - rec.delmo);
        const double temp = delomg + delm;
        // The same amount is added to the mean anomaly and taken from the argument of perigee, so
        // their sum is unchanged. The sine further down needs this updated mm.
        mm = xmdf + temp;
        argpm = argpdf - temp;
        const double t3 = t2 * rec.t;
        const double t4 = t3 * rec.t;
        tempa = tempa - rec.d2 * t2 - rec.d3 * t3 - rec.d4 * t4;
        tempe = tempe + rec.bstar * rec.cc5 * (sin(mm) - rec.sinmao);
        templ = templ + rec.t3cof * t3 + t4 * (rec.t4cof + rec.t * rec.t5cof);
    }

    double nm = rec.no_unkozai;
    double em = rec.ecco;
    double inclm = rec.inclo;
    if (rec.method == 'd') {
        const double tc = rec.t;
        double dndt = 0.0;
        // Near-Earth orbits keep the epoch mean motion, eccentricity and inclination here; dspace
        // replaces or advances them. A false result means the step budget ran out, and rec.error
        // stays 0.
        if (!dspace(rec, rec.t, tc, em, argpm, inclm, mm, nodem, dndt, nm)) return false;
    }

    // Checked before nm is used as a divisor and inside a fractional power.
    if (nm <= 0.0) {
        rec.error = 2;
        return false;
    }
    const double am = pow((rec.xke / nm), x2o3) * tempa * tempa;
    // Recomputed from the drag-adjusted axis, so that mean motion and axis again satisfy Kepler's
    // third law.
    nm = rec.xke / pow(am, 1.5);
    em = em - tempe;

    // Small negative values from the drag term are tolerated down to -0.001 and then lifted to
    // 1.0e-6. Example: -0.0005 continues as 1.0e-6, while -0.002 ends with error 1.
    if ((em >= 1.0) || (em < -0.001)) {
        rec.error = 1;
        return false;
    }
    if (em < 1.0e-6) em = 1.0e-6;
    mm = mm + rec.no_unkozai * templ;
    // The total longitude is summed before the angles are reduced, and mm is then recovered from
    // it. Since fmod keeps signs, the reduced angles lie between -2 pi and 2 pi, not necessarily
    // above zero.
    double xlm = mm + argpm + nodem;
    nodem = fmod(nodem, twopi);
    argpm = fmod(argpm, twopi);
    xlm = fmod(xlm, twopi);
    mm = fmod(xlm - argpm - nodem, twopi);

    // Mean elements at the requested time, before the lunar and solar periodics. A return with
    // error 1 or 2 happens earlier and leaves the previous values in place.
    rec.am = am;
    rec.em = em;
    rec.im = inclm;
    rec.Om = nodem;
    rec.om = argpm;
    rec.mm = mm;
    rec.nm = nm;

    // Lunar-solar periodics.
    const double sinim = sin(inclm);
    const double cosim = cos(inclm);
    double ep = em;
    double xincp = inclm;
    double argpp = argpm;
    double nodep = nodem;
    double mp = mm;
    double sinip = sinim;
    double cosip = cosim;
    if (rec.method == 'd') {
        // The literal 'n' applies the corrections even in the call made by sgp4init, while
        // rec.init is still 'y'. The periodics work on the copies ep to mp, so the mean elements
        // stored above stay unperturbed.
        dpper(rec, rec.inclo, 'n', ep, xincp, nodep, argpp, mp, rec.operationmode);
        // A negative inclination describes the same orbit as a positive one with the node turned
        // by pi. Example: -0.01 becomes 0.01, with pi added to the node and taken from the
        // argument of perigee.
        if (xincp < 0.0) {
            xincp = -xincp;
            nodep = nodep + pi;
            argpp = argpp - pi;
        }
        if ((ep < 0.0) || (ep > 1.0)) {
            rec.error = 3;
            return false;
        }
    }

    // Long-period periodics.
    if (rec.method == 'd') {
        sinip = sin(xincp);
        cosip = cos(xincp);
        // For deep space these depend on the perturbed inclination and so on time. They overwrite
        // the values from sgp4init, and are renewed on every such call before being read.
        rec.aycof = -0.5 * rec.j3oj2 * sinip;
        if (fabs(cosip + 1.0) > 1.5e-12) {
            rec.xlcof = -0.25 * rec.j3oj2 * sinip * (3.0 + 5.0 * cosip) / (1.0 + cosip);
        } else {
            rec.xlcof = -0.25 * rec.j3oj2 * sinip * (3.0 + 5.0 * cosip) / temp4;
        }
    }
    // Eccentricity is carried as the components e cos(w) and e sin(w), which stay well behaved for
    // nearly circular orbits. The long-period term is added to the second one.
    const double axnl = ep * cos(argpp);
    double temp = 1.0 / (am * (1.0 - ep * ep));
    const double aynl = ep * sin(argpp) + temp * rec.aycof;
    const double xl = mp + argpp + nodep + temp * rec.xlcof * axnl;

    // Kepler's equation.
    const double u = fmod(xl - nodep, twopi);
    double eo1 = u;
    // Any large start value would do; it lets the loop run its first pass.
    double tem5 = 9999.9;
    int ktr = 1;
    double sineo1 = 0.0, coseo1 = 0.0;
    // Newton's method with at most ten passes. Reaching that limit is not reported as an error;
    // the last estimate is used.
    while ((fabs(tem5) >= 1.0e-12) && (ktr <= 10)) {
        sineo1 = sin(eo1);
        coseo1 = cos(eo1);
        tem5 = 1.0 - coseo1 * axnl - sineo1 * aynl;
        tem5 = (u - aynl * coseo1 + axnl * sineo1 - eo1) / tem5;
        // Limits one correction to 0.95 rad, so that a small derivative at high eccentricity
        // cannot throw the estimate far away.
        if (fabs(tem5) >= 0.95) tem5 = tem5 > 0.0 ? 0.95 : -0.95;
        eo1 = eo1 + tem5;
        ktr = ktr + 1;
    }

    // Short-period preliminary quantities.
    const double ecose = axnl * coseo1 + aynl * sineo1;
    const double esine = axnl * sineo1 - aynl * coseo1;
    const double el2 = axnl * axnl + aynl * aynl;
    const double pl = am * (1.0 - el2);
    // Negative when the squared eccentricity el2 exceeds 1. The test must precede the square roots
    // of pl and 1 - el2.
    if (pl < 0.0) {
        rec.error = 4;
        return false;
    }
    const double rl = am * (1.0 - ecose);
    const double rdotl = sqrt(am) * esine / rl;
    const double rvdotl = sqrt(pl) / rl;
    const double betal = sqrt(1.0 - el2);
    temp = esine / (1.0 + betal);
    const double sinu = am / rl * (sineo1 - aynl - axnl * temp);
    const double cosu = am / rl * (coseo1 - axnl + aynl * temp);
    // Angle from the node to the satellite, with the quadrant kept by atan2. sin2u and cos2u come
    // from the uncorrected angle, before su is adjusted below.
    double su = atan2(sinu, cosu);
    const double sin2u = (cosu + cosu) * sinu;
    const double cos2u = 1.0 - 2.0 * sinu * sinu;
    temp = 1.0 / pl;
    const double temp1 = 0.5 * rec.j2 * temp;
    const double temp2 = temp1 * temp;

    // Short-period periodics.
    if (rec.method == 'd') {
        const double cosisq = cosip * cosip;
        // As with aycof and xlcof, the inclination factors are renewed from the perturbed
        // inclination before use; near-Earth records keep those of sgp4init.
        rec.con41 = 3.0 * cosisq - 1.0;
        rec.x1mth2 = 1.0 - cosisq;
        rec.x7thm1 = 7.0 * cosisq - 1.0;
    }
    // Corrected radius in Earth radii. The lines after it correct the angle, node, inclination,
    // radial rate and transverse rate for the flattening term j2.
    const double mrt = rl * (1.0 - 1.5 * temp2 * betal * rec.con41) + 0.5 * temp1 * rec.x1mth2 * cos2u;
    su = su - 0.25 * temp2 * rec.x7thm1 * sin2u;
    const double xnode = nodep + 1.5 * temp2 * cosip * sin2u;
    const double xinc = xincp + 1.5 * temp2 * cosip * sinip * cos2u;
    const double mvt = rdotl - nm * temp1 * rec.x1mth2 * sin2u / rec.xke;
    const double rvdot = rvdotl + nm * temp1 * (rec.x1mth2 * cos2u + 1.5 * rec.con41) / rec.xke;

    // Orientation vectors.
    const double sinsu = sin(su);
    const double cossu = cos(su);
    const double snod = sin(xnode);
    const double cnod = cos(xnode);
    const double sini = sin(xinc);
    const double cosi = cos(xinc);
    // ux, uy, uz form the unit vector towards the satellite, and vx, vy, vz the one at right
    // angles to it in the orbital plane, along the motion.
    const double xmx = -snod * cosi;
    const double xmy = cnod * cosi;
    const double ux = xmx * sinsu + cnod * cossu;
    const double uy = xmy * sinsu + snod * cossu;
    const double uz = sini * sinsu;
    const double vx = xmx * cossu - cnod * sinsu;
    const double vy = xmy * cossu - snod * sinsu;
    const double vz = sini * cossu;

    r[0] = (mrt * ux) * rec.radiusearthkm;
    r[1] = (mrt * uy) * rec.radiusearthkm;
    r[2] = (mrt * uz) * rec.radiusearthkm;
    // The radial rate acts along u and the transverse rate along v, so the velocity is their
    // weighted sum.
    v[0] = (mvt * ux + rvdot * vx) * vkmpersec;
    v[1] = (mvt * uy + rvdot * vy) * vkmpersec;
    v[2] = (mvt * uz + rvdot * vz) * vkmpersec;

    // Decayed: the radius is below one Earth radius; the state stays written.
    if (mrt < 1.0) {
        // Unlike the earlier errors, this one comes with usable output in r and v, so a caller may
        // still read where the orbit went below the surface.
        rec.error = 6;
        return false;
    }
    return true;
}

}  // namespace veldrian_core::astro::sgp4::vallado
