#include "error_metrics/error_metrics.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "astro/math/elementary.hpp"
#include "astro/math/special.hpp"
#include "error_metrics/gauss_legendre_64.hpp"
#include "integrity/integrity.hpp"

namespace veldrian_core::error_metrics {

namespace {

namespace m = astro::math;
using Kind = ErrorMetricsError::Kind;

constexpr double kPi = 3.141592653589793;
constexpr double kQuarterPi = kPi / 4.0;
constexpr double kSqrt2 = 1.4142135623730951;
constexpr double kDiagonalTolerance = -1e-15;
constexpr double kEigenTolerance = -1e-12;
// Below this ratio of the minor to the major variance the horizontal error
// is treated as one-dimensional.
constexpr double kFlatRatio = 1e-15;
// Of the largest variance, for the spherical radius.
constexpr double kNegligibleAxis = 1e-4;
constexpr int kBracketDoublings = 8;
constexpr int kBisections = 60;

std::unexpected<ErrorMetricsError> fail(Kind kind) { return std::unexpected(ErrorMetricsError::of(kind)); }

// Angles of the 64-node rule mapped onto [0, pi/2] (pi/4 -+ (pi/4) x_k),
// with what the integrands need of them. Index 2k holds the "-" angle of
// node k and 2k + 1 the "+" angle, the order the sums take them in.
struct QuadratureTables {
    std::array<double, 32> weight{};
    std::array<double, 64> cos2{};
    std::array<double, 64> sin2{};
    std::array<double, 64> sin{};
};

const QuadratureTables& tables() {
    static const QuadratureTables t = [] {
        QuadratureTables q;
        for (std::size_t k = 0; k < 32; ++k) {
            q.weight[k] = detail::kGaussLegendre64Weights[k];
            const double x = detail::kGaussLegendre64Nodes[k];
            const double angles[2] = {kQuarterPi - kQuarterPi * x, kQuarterPi + kQuarterPi * x};
            for (std::size_t s = 0; s < 2; ++s) {
                const double c = m::cos(angles[s]);
                const double sn = m::sin(angles[s]);
                q.cos2[2 * k + s] = c * c;
                q.sin2[2 * k + s] = sn * sn;
                q.sin[2 * k + s] = sn;
            }
        }
        return q;
    }();
    return t;
}

bool probability_ok(double p) { return p >= 0.0 && p < 1.0; }

// sqrt(2 v) erfc^-1(1 - p): the half-width of the centred interval holding
// probability p of a normal error of variance v.
std::expected<double, ErrorMetricsError> one_dimensional_radius(double variance, double p) {
    const auto inv = m::special::erfc_inv_raw(1.0 - p);
    if (!inv) return fail(Kind::InvalidProbability);
    return kSqrt2 * std::sqrt(variance) * *inv;
}

double clamp_probability(double value) { return std::clamp(value, 0.0, 1.0); }

// The radius where the increasing distribution `cdf` reaches p: a bracket
// from `hi` doubled while it still falls short, then exactly 60 halvings.
template <typename Cdf>
double bisect_radius(const Cdf& cdf, double hi, double p) {
    // The root of P(r) = 0 is the centre itself; the halvings alone would
    // stop a few units in the last place of the bracket away from it.
    if (p == 0.0) return 0.0;
    bool hi_reaches = false;  // P(hi) >= p has been evaluated
    for (int i = 0; i < kBracketDoublings; ++i) {
        if (!std::isfinite(hi)) break;
        if (cdf(hi) >= p) {
            hi_reaches = true;
            break;
        }
        hi *= 2.0;
    }
    double lo = 0.0;
    bool lo_below = false;  // P(lo) < p has been evaluated
    for (int i = 0; i < kBisections; ++i) {
        const double mid = (lo + hi) / 2.0;
        // Once the bracket is two neighbouring doubles the midpoint is one
        // of its ends, whose side is already known: the step is decided
        // without evaluating the quadrature again (the last ~6 steps).
        bool below = false;
        if (mid == lo && lo_below) {
            below = true;
        } else if (mid == hi && hi_reaches) {
            below = false;
        } else {
            below = cdf(mid) < p;
        }
        if (below) {
            lo = mid;
            lo_below = true;
        } else {
            hi = mid;
            hi_reaches = true;
        }
    }
    return (lo + hi) / 2.0;
}

// Probability inside the centred circle of radius r for variances a >= b > 0
// along the principal axes: one minus the outside mass, integrated over a
// quarter turn in polar form. The angular factors g(theta) do not depend on
// r, so they are formed once per radius and reused by every bisection step.
class HorizontalCdf {
public:
    HorizontalCdf(double a, double b_floor, double sigma1, double sigma2)
        : sigma1_(sigma1), sigma2_(sigma2), flat_(sigma2 / sigma1 < 0.1) {
        if (flat_) return;
        const QuadratureTables& q = tables();
        for (std::size_t i = 0; i < 64; ++i) g_[i] = q.cos2[i] / a + q.sin2[i] / b_floor;
    }

    double operator()(double r) const {
        if (r < 0.0) return 0.0;
        if (flat_) return m::erf(r / (sigma1_ * kSqrt2));
        const QuadratureTables& q = tables();
        const double r2 = r * r;
        double sum = 0.0;
        for (std::size_t k = 0; k < 32; ++k) {
            const double f_minus = m::exp(-r2 * g_[2 * k] / 2.0) / g_[2 * k];
            const double f_plus = m::exp(-r2 * g_[2 * k + 1] / 2.0) / g_[2 * k + 1];
            sum += q.weight[k] * (f_minus + f_plus);
        }
        return clamp_probability(1.0 - 4.0 * kQuarterPi * sum / (2.0 * kPi * sigma1_ * sigma2_));
    }

private:
    double sigma1_;
    double sigma2_;
    bool flat_;
    std::array<double, 64> g_{};
};

// Probability inside the sphere of radius r for principal variances
// a >= b >= c > 0: the radial integral in closed form, the two angles over
// one octant by the 64 x 64 rule. Everything that depends only on the
// angles is formed once per radius (one allocation), leaving an erf and an
// exp per node for each bisection step.
class SphericalCdf {
public:
    SphericalCdf(double a, double b, double c, double sigma_product) : sigma_product_(sigma_product), nodes_(64 * 64) {
        const QuadratureTables& q = tables();
        for (std::size_t th = 0; th < 64; ++th) {  // theta, from the Up axis
            for (std::size_t ph = 0; ph < 64; ++ph) {  // phi, the azimuth
                const double t =
                    (q.sin2[th] * q.cos2[ph] / a + q.sin2[th] * q.sin2[ph] / b + q.cos2[th] / c) / 2.0;
                const double root_t = std::sqrt(t);
                nodes_[th * 64 + ph] = Node{t, root_t, kSqrtPi / (4.0 * t * root_t), 1.0 / (2.0 * t)};
            }
        }
    }

    double operator()(double r) const {
        if (r < 0.0) return 0.0;
        const QuadratureTables& q = tables();
        const double r2 = r * r;
        const auto h = [&](const Node& n) {
            return m::erf(r * n.root_t) * n.erf_factor - r * m::exp(-r2 * n.t) * n.exp_factor;
        };
        double outer = 0.0;
        for (std::size_t k = 0; k < 32; ++k) {
            double g[2];
            for (std::size_t s = 0; s < 2; ++s) {
                const std::size_t th = 2 * k + s;
                const Node* row = &nodes_[th * 64];
                double inner = 0.0;
                for (std::size_t j = 0; j < 32; ++j) {
                    inner += q.weight[j] * q.sin[th] * (h(row[2 * j]) + h(row[2 * j + 1]));
                }
                g[s] = kQuarterPi * inner;
            }
            outer += q.weight[k] * (g[0] + g[1]);
        }
        // (2 pi)^-1.5
        constexpr double kNormal3 = 0.06349363593424097;
        return clamp_probability(8.0 * kQuarterPi * outer * kNormal3 / sigma_product_);
    }

private:
    struct Node {
        double t;
        double root_t;
        double erf_factor;  // sqrt(pi) / (4 t sqrt(t))
        double exp_factor;  // 1 / (2 t)
    };
    static constexpr double kSqrtPi = 1.7724538509055159;
    double sigma_product_;
    std::vector<Node> nodes_;
};

// The 2x2 East-North block of a covariance.
integrity::Mat2 horizontal_block(const Mat3& c) { return {{{c[0][0], c[0][1]}, {c[1][0], c[1][1]}}}; }

std::expected<HorizontalEllipse, ErrorMetricsError> ellipse_of_validated(const Mat3& c) {
    const auto e = integrity::error_ellipse_2x2_unit(horizontal_block(c));
    if (!e) {
        return fail(e.error().kind == integrity::IntegrityError::Kind::NonFiniteCovariance
                        ? Kind::NonFiniteCovariance
                        : Kind::NotPositiveSemidefinite);
    }
    return HorizontalEllipse{e->semi_major, e->semi_minor, e->orientation_rad};
}

}  // namespace

std::string ErrorMetricsError::display() const {
    switch (kind) {
        case Kind::Rotation: return "ECEF to ENU rotation failed: " + rotation.display();
        case Kind::NonFiniteCovariance: return "covariance contains non-finite values";
        case Kind::NotPositiveSemidefinite: return "covariance is not positive semidefinite";
        case Kind::InvalidProbability: break;
    }
    return "probability must be in the open interval (0, 1)";
}

std::expected<std::array<double, 3>, ErrorMetricsError> eigenvalues_symmetric_3x3(const Mat3& c) {
    const double s01 = (c[0][1] + c[1][0]) / 2.0;
    const double s02 = (c[0][2] + c[2][0]) / 2.0;
    const double s12 = (c[1][2] + c[2][1]) / 2.0;
    const double p1 = s01 * s01 + s02 * s02 + s12 * s12;
    std::array<double, 3> e{};
    if (p1 == 0.0) {
        e = {c[0][0], c[1][1], c[2][2]};
    } else {
        const double q = (c[0][0] + c[1][1] + c[2][2]) / 3.0;
        const double d0 = c[0][0] - q;
        const double d1 = c[1][1] - q;
        const double d2 = c[2][2] - q;
        const double p = std::sqrt((d0 * d0 + d1 * d1 + d2 * d2 + 2.0 * p1) / 6.0);
        const double b00 = d0 / p, b11 = d1 / p, b22 = d2 / p;
        const double b01 = s01 / p, b02 = s02 / p, b12 = s12 / p;
        const double det = b00 * (b11 * b22 - b12 * b12) - b01 * (b01 * b22 - b12 * b02) + b02 * (b01 * b12 - b11 * b02);
        const double r = std::clamp(det / 2.0, -1.0, 1.0);
        const double phi = m::acos(r) / 3.0;
        const double l1 = q + 2.0 * p * m::cos(phi);
        const double l3 = q + 2.0 * p * m::cos(phi + 2.0 * kPi / 3.0);
        e = {l1, 3.0 * q - l1 - l3, l3};
    }
    // An overflowing intermediate (entries near 1e154) gives no eigenvalues
    // worth reporting; refused rather than let NaN reach the radii.
    for (double v : e) {
        if (!std::isfinite(v)) return fail(Kind::NotPositiveSemidefinite);
    }
    std::sort(e.begin(), e.end(), [](double x, double y) { return x > y; });
    if (e[2] < kEigenTolerance) return fail(Kind::NotPositiveSemidefinite);
    return e;
}

std::expected<Mat3, ErrorMetricsError> validate_enu_covariance(const Mat3& c) {
    double largest = 0.0;
    for (const auto& row : c) {
        for (double v : row) {
            if (!std::isfinite(v)) return fail(Kind::NonFiniteCovariance);
            largest = std::max(largest, std::fabs(v));
        }
    }
    const double tol = 1e-12 * std::max(1.0, largest);
    const bool ok = c[0][0] >= kDiagonalTolerance && std::fabs(c[0][1] - c[1][0]) <= tol &&
                    std::fabs(c[0][2] - c[2][0]) <= tol && c[1][1] >= kDiagonalTolerance &&
                    std::fabs(c[1][2] - c[2][1]) <= tol && c[2][2] >= kDiagonalTolerance;
    if (!ok) return fail(Kind::NotPositiveSemidefinite);
    if (auto e = eigenvalues_symmetric_3x3(c); !e) return std::unexpected(e.error());
    return c;
}

std::expected<HorizontalEllipse, ErrorMetricsError> error_ellipse_from_enu_m2(const Mat3& covariance_enu_m2) {
    const auto c = validate_enu_covariance(covariance_enu_m2);
    if (!c) return std::unexpected(c.error());
    return ellipse_of_validated(*c);
}

std::expected<PercentileRadius, ErrorMetricsError> horizontal_radius_from_eigenvalues(double lambda1, double lambda2,
                                                                                      double p) {
    if (!probability_ok(p)) return fail(Kind::InvalidProbability);
    const double a = std::max(lambda1, 0.0);
    const double b = std::max(lambda2, 0.0);
    PercentileRadius out{p, 0.0, 0.0, true};
    if (a == 0.0) return out;
    const double sigma1 = std::sqrt(a);
    const double sigma2 = std::sqrt(b);
    if (b <= a * kFlatRatio) {
        const auto r = one_dimensional_radius(a, p);
        if (!r) return std::unexpected(r.error());
        out.radius_m = *r;
    } else {
        const double b_floor = std::max(b, a * kFlatRatio);
        const double hi = 6.0 * sigma1 + sigma1 * std::sqrt(-2.0 * m::log(1.0 - p));
        out.radius_m = bisect_radius(HorizontalCdf(a, b_floor, sigma1, sigma2), hi, p);
    }
    if (p == 0.5) {
        out.approx_m = 0.6152 * sigma1 + 0.562 * sigma2;
        const double ratio = sigma2 / sigma1;
        out.approx_valid = ratio >= 0.25 && ratio <= 1.0;
    } else {
        out.approx_m = out.radius_m;
        out.approx_valid = false;
    }
    return out;
}

std::expected<PercentileRadius, ErrorMetricsError> horizontal_radius_at(const Mat3& covariance_enu_m2,
                                                                        double probability) {
    const auto c = validate_enu_covariance(covariance_enu_m2);
    if (!c) return std::unexpected(c.error());
    const auto e = ellipse_of_validated(*c);
    if (!e) return std::unexpected(e.error());
    return horizontal_radius_from_eigenvalues(e->semi_major_m * e->semi_major_m, e->semi_minor_m * e->semi_minor_m,
                                              probability);
}

std::expected<double, ErrorMetricsError> vertical_radius_at(double sigma_u_m2, double probability) {
    if (!probability_ok(probability)) return fail(Kind::InvalidProbability);
    if (!std::isfinite(sigma_u_m2)) return fail(Kind::NonFiniteCovariance);
    if (sigma_u_m2 < kDiagonalTolerance) return fail(Kind::NotPositiveSemidefinite);
    const double v = std::max(sigma_u_m2, 0.0);
    if (v == 0.0) return 0.0;
    return one_dimensional_radius(v, probability);
}

std::expected<PercentileRadius, ErrorMetricsError> spherical_radius_from_eigenvalues(
    const std::array<double, 3>& eigenvalues, double p) {
    if (!probability_ok(p)) return fail(Kind::InvalidProbability);
    const double a = std::max(eigenvalues[0], 0.0);
    const double b = std::max(eigenvalues[1], 0.0);
    const double c = std::max(eigenvalues[2], 0.0);
    // The 64 x 64 rule cannot resolve an axis whose variance is below about
    // 1e-5 of the largest: the probability it integrates collapses and the
    // radius comes out thousands of times too large. An axis of at most 1e-4
    // of the largest variance moves the radius by about that fraction at
    // most, so it counts as zero, as the horizontal radius treats a minor
    // axis below a hundredth of the major one.
    const double negligible = a * kNegligibleAxis;
    const int n = (a > 0.0) + (b > negligible) + (c > negligible);
    PercentileRadius out{p, 0.0, 0.0, true};
    if (n == 0) return out;
    const double sigma1 = std::sqrt(a);
    const double sigma2 = std::sqrt(b);
    const double sigma3 = std::sqrt(c);
    if (n == 1) {
        const auto r = one_dimensional_radius(a, p);
        if (!r) return std::unexpected(r.error());
        out.radius_m = *r;
    } else if (n == 2) {
        const auto r = horizontal_radius_from_eigenvalues(a, b, p);
        if (!r) return std::unexpected(r.error());
        out.radius_m = r->radius_m;
    } else if (std::fabs(a - c) <= 1e-14 * std::max(1.0, a)) {
        const double sigma = sigma1;
        if (p == 0.5) {
            // The customary factor, kept as published rather than the exact
            // median 1.53817 so the figure matches what users compare with.
            out.radius_m = 1.53758 * sigma;
        } else {
            constexpr double kSqrt2OverPi = 0.79788456080286541;
            const auto cdf = [&](double r) {
                if (r < 0.0) return 0.0;
                const double x = r / sigma;
                return m::erf(r / (sigma * kSqrt2)) - kSqrt2OverPi * x * m::exp(-r * r / (2.0 * sigma * sigma));
            };
            out.radius_m = bisect_radius(cdf, 8.0 * sigma, p);
        }
    } else {
        const double product = sigma1 * sigma2 * sigma3;
        const double hi = 6.0 * sigma1 + sigma1 * std::sqrt(-2.0 * m::log(1.0 - p));
        out.radius_m = bisect_radius(SphericalCdf(a, b, c, product), hi, p);
    }
    if (p == 0.5) {
        out.approx_m = 0.51 * (sigma1 + sigma2 + sigma3);
        out.approx_valid = sigma3 / sigma1 >= 0.35;
    } else {
        out.approx_m = out.radius_m;
        out.approx_valid = false;
    }
    return out;
}

std::expected<PercentileRadius, ErrorMetricsError> spherical_radius_at(const Mat3& covariance_enu_m2,
                                                                       double probability) {
    const auto c = validate_enu_covariance(covariance_enu_m2);
    if (!c) return std::unexpected(c.error());
    const auto e = eigenvalues_symmetric_3x3(*c);
    if (!e) return std::unexpected(e.error());
    return spherical_radius_from_eigenvalues(*e, probability);
}

std::expected<PositionErrorMetrics, ErrorMetricsError> metrics_from_enu_covariance_m2(const Mat3& covariance_enu_m2) {
    const auto c = validate_enu_covariance(covariance_enu_m2);
    if (!c) return std::unexpected(c.error());
    const auto ellipse = ellipse_of_validated(*c);
    if (!ellipse) return std::unexpected(ellipse.error());
    const auto eig = eigenvalues_symmetric_3x3(*c);
    if (!eig) return std::unexpected(eig.error());

    PositionErrorMetrics out;
    out.ellipse = *ellipse;
    const double major2 = ellipse->semi_major_m * ellipse->semi_major_m;
    const double minor2 = ellipse->semi_minor_m * ellipse->semi_minor_m;
    PercentileRadius* const horizontal[3] = {&out.cep, &out.r95, &out.r99};
    const double probabilities[3] = {0.5, 0.95, 0.99};
    for (int i = 0; i < 3; ++i) {
        const auto r = horizontal_radius_from_eigenvalues(major2, minor2, probabilities[i]);
        if (!r) return std::unexpected(r.error());
        *horizontal[i] = *r;
    }
    const auto sep = spherical_radius_from_eigenvalues(*eig, 0.5);
    if (!sep) return std::unexpected(sep.error());
    out.sep = *sep;

    const Mat3& v = *c;
    out.sigma_e_m = std::sqrt(std::max(v[0][0], 0.0));
    out.sigma_n_m = std::sqrt(std::max(v[1][1], 0.0));
    out.sigma_u_m = std::sqrt(std::max(v[2][2], 0.0));
    out.drms_m = std::sqrt(major2 + minor2);
    out.two_drms_m = 2.0 * out.drms_m;
    out.vep_m = 0.67449 * out.sigma_u_m;
    out.mrse_m = std::sqrt(std::max((*eig)[0], 0.0) + std::max((*eig)[1], 0.0) + std::max((*eig)[2], 0.0));
    return out;
}

std::expected<PositionErrorMetrics, ErrorMetricsError> metrics_from_ecef_covariance_m2(
    const Mat3& covariance_ecef_m2, const frame::Wgs84Geodetic& receiver) {
    for (const auto& row : covariance_ecef_m2) {
        for (double x : row) {
            if (!std::isfinite(x)) return fail(Kind::NonFiniteCovariance);
        }
    }
    const auto enu = dop::rotate_covariance_ecef_to_enu_m2(covariance_ecef_m2, receiver);
    if (!enu) return std::unexpected(ErrorMetricsError::from_rotation(enu.error()));
    return metrics_from_enu_covariance_m2(*enu);
}

std::expected<PositionErrorMetrics, ErrorMetricsError> metrics_from_position_covariance(
    const PositionCovariance& covariance) {
    return metrics_from_enu_covariance_m2(covariance.enu_m2);
}

std::expected<PositionErrorMetrics, ErrorMetricsError> metrics_from_kinematic_solution(
    const precise_positioning::KinematicEpochSolution& solution) {
    // The conversion itself refuses non-finite results and angles out of
    // range, which are the refusals this needs.
    const auto receiver = frame::itrf_to_geodetic(solution.position_m);
    if (!receiver) {
        return std::unexpected(
            ErrorMetricsError::from_rotation(dop::DopError::invalid("position_m", "geodetic conversion failed")));
    }
    return metrics_from_ecef_covariance_m2(solution.position_covariance_m2, *receiver);
}

}  // namespace veldrian_core::error_metrics
