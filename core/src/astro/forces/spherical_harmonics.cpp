/*
 * Evaluates the gravity perturbation of a fully normalized harmonic field from degree 2 upward,
 * without the central term. Coefficients arrive as table text or as rows, are validated once and
 * land in a triangular array that evaluation only reads. An evaluation rotates the inertial
 * position into the Earth-fixed frame, sums the series there and rotates the result back. A field
 * with only zonal terms can also run without an orientation provider. The orientation lookup and
 * the checked rotation are free functions that take their error texts from the caller.
 */
#include "astro/forces/spherical_harmonics.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

#include "astro/forces/egm96_n36.hpp"
#include "astro/frames/transforms.hpp"
#include "format/tokens.hpp"

namespace veldrian_core::astro::forces {

namespace {

using frames::FrameTransformError;

// Line indexes are counted from zero, while messages count from one.
PropagationError table_error(std::size_t line_index, const char* what) {
    return PropagationError::invalid_input("coefficient table line " + std::to_string(line_index + 1) + ": " + what);
}

// Row n of the packed triangle starts at n(n+1)/2, so (2,0) is slot 3 and (3,2) is slot 8. It
// needs m <= n: a larger m silently lands in a later row.
constexpr std::size_t tri(std::size_t n, std::size_t m) noexcept { return n * (n + 1) / 2 + m; }

bool finite3(const Vec3& v) noexcept { return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]); }

std::string_view trim(std::string_view s) {
    const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; };
    while (!s.empty() && space(s.front())) s.remove_prefix(1);
    while (!s.empty() && space(s.back())) s.remove_suffix(1);
    return s;
}

// The largest workspace the evaluation keeps on the stack: degree 36.
constexpr std::size_t kFixedDegree = kEmbeddedMaxDegree;
// Slots for degrees 0 to 36, which is 37 * 38 / 2 = 703.
constexpr std::size_t kFixedTriangle = (kFixedDegree + 1) * (kFixedDegree + 2) / 2;

// Running sums of the acceleration along the local radial, north and east directions, in that
// order.
struct Sums {
    double g_r = 0.0, g_phi = 0.0, g_lambda = 0.0;
};

// Fully normalized P_nm(s) and dP_nm/ds up to degree L and order min(n, M).
void legendre(std::size_t L, std::size_t M, double s, double c, double t, double* p, double* dp) noexcept {
    // Here s and c are the sine and cosine of latitude and t is dc/ds = -s/c, which is why t
    // appears wherever a power of c is differentiated. L must be at least 2, since the degree 1
    // and 2 entries are written unconditionally. Orders above M are not written.
    const double sqrt3 = std::sqrt(3.0), sqrt5 = std::sqrt(5.0), sqrt7 = std::sqrt(7.0), sqrt15 = std::sqrt(15.0);
    p[tri(0, 0)] = 1.0;
    p[tri(1, 0)] = sqrt3 * s;
    dp[tri(1, 0)] = sqrt3;
    if (M >= 1) {
        p[tri(1, 1)] = sqrt3 * c;
        dp[tri(1, 1)] = sqrt3 * t;
    }
    p[tri(2, 0)] = (sqrt5 / 2.0) * (3.0 * s * s - 1.0);
    dp[tri(2, 0)] = 3.0 * sqrt5 * s;
    if (M >= 1) {
        p[tri(2, 1)] = sqrt15 * s * c;
        dp[tri(2, 1)] = sqrt15 * (c + s * t);
    }
    if (M >= 2) {
        p[tri(2, 2)] = (sqrt15 / 2.0) * c * c;
        dp[tri(2, 2)] = sqrt15 * c * t;
    }
    // Degrees up to 3 are closed forms that seed the recurrences below, which reach back two
    // degrees.
    if (L >= 3) {
        p[tri(3, 0)] = (sqrt7 / 2.0) * (5.0 * s * s * s - 3.0 * s);
        dp[tri(3, 0)] = (sqrt7 / 2.0) * (15.0 * s * s - 3.0);
        if (M >= 1) {
            const double k = std::sqrt(42.0) / 4.0;
            p[tri(3, 1)] = k * c * (5.0 * s * s - 1.0);
            dp[tri(3, 1)] = k * (10.0 * s * c + (5.0 * s * s - 1.0) * t);
        }
        if (M >= 2) {
            const double k = std::sqrt(105.0) / 2.0;
            p[tri(3, 2)] = k * s * c * c;
            dp[tri(3, 2)] = k * (c * c + 2.0 * s * c * t);
        }
        if (M >= 3) {
            const double k = std::sqrt(70.0) / 4.0;
            p[tri(3, 3)] = k * c * c * c;
            dp[tri(3, 3)] = 3.0 * k * c * c * t;
        }
    }
    for (std::size_t n = 4; n <= L; ++n) {
        const double dn = static_cast<double>(n);
        // The diagonal term grows from the previous diagonal alone, so it is computed only while M
        // still covers order n; the derivative follows from the product rule.
        if (M >= n) {
            const double b = std::sqrt((2.0 * dn + 1.0) / (2.0 * dn));
            const double prev = p[tri(n - 1, n - 1)];
            p[tri(n, n)] = c * b * prev;
            dp[tri(n, n)] = b * (t * prev + c * dp[tri(n - 1, n - 1)]);
        }
        const std::size_t top = std::min(M, n - 1);
        for (std::size_t m = 0; m <= top; ++m) {
            const double dm = static_cast<double>(m);
            // The term two degrees down has no order n-1, and tri(n-2, n-1) would address slot
            // (n-1, 0) instead. Its factor b would be zero here anyway, so the one-term form is
            // the same recurrence.
            if (m == n - 1) {
                const double k = std::sqrt(2.0 * dn + 1.0);
                p[tri(n, m)] = k * s * p[tri(n - 1, m)];
                dp[tri(n, m)] = k * (p[tri(n - 1, m)] + s * dp[tri(n - 1, m)]);
            } else {
                // Standard normalized recurrence in degree at fixed order. For n = 4 and m = 0, a
                // is sqrt(63/16), about 1.984, and b is sqrt(81/80), about 1.006.
                const double a = std::sqrt((2.0 * dn + 1.0) * (2.0 * dn - 1.0) / ((dn - dm) * (dn + dm)));
                const double b = std::sqrt((2.0 * dn + 1.0) * (dn + dm - 1.0) * (dn - dm - 1.0) /
                                           ((2.0 * dn - 3.0) * (dn - dm) * (dn + dm)));
                p[tri(n, m)] = a * s * p[tri(n - 1, m)] - b * p[tri(n - 2, m)];
                dp[tri(n, m)] = a * (p[tri(n - 1, m)] + s * dp[tri(n - 1, m)]) - b * dp[tri(n - 2, m)];
            }
        }
    }
}

}  // namespace

// The whole token must be a number; the field name becomes the error text. Infinity and NaN can
// pass here and are refused later, when the rows are checked for finiteness.
std::expected<double, PropagationError> parse_f64_token(std::string_view token, std::size_t line_index,
                                                        const char* field) {
    char buffer[128] = {};
    // The strict size limit keeps the copy inside the buffer and leaves a terminating zero.
    if (token.empty() || token.size() >= sizeof(buffer)) return std::unexpected(table_error(line_index, field));
    std::size_t n = 0;
    // Fortran-style exponents are accepted by turning D into E, so 1.5D-03 reads as 0.0015.
    for (char ch : token) buffer[n++] = (ch == 'D' || ch == 'd') ? 'E' : ch;
    const char* first = buffer;
    const char* last = buffer + n;
    // from_chars takes no leading plus; one plus before a digit, point or
    // letter is the usual syntax.
    if (*first == '+') {
        ++first;
        // After the plus is skipped, from_chars would still take a minus, so +-5 has to be refused
        // here.
        if (first == last || *first == '+' || *first == '-') return std::unexpected(table_error(line_index, field));
    }
    double value = 0.0;
    const auto [ptr, ec] = std::from_chars(first, last, value);
    // A leftover character means a malformed token, even if its start was a valid number.
    // Out-of-range values are let through for the conversion below.
    if (ptr != last || (ec != std::errc() && ec != std::errc::result_out_of_range)) {
        return std::unexpected(table_error(line_index, field));
    }
    if (ec == std::errc::result_out_of_range) {
        // Overflow reads as infinity, underflow as zero, like strtod.
        value = std::strtod(std::string(first, last).c_str(), nullptr);
    }
    return value;
}

std::expected<std::uint16_t, PropagationError> parse_u16_token(std::string_view token, std::size_t line_index,
                                                               const char* field) {
    if (!token.empty() && token.front() == '+') token.remove_prefix(1);
    if (token.empty()) return std::unexpected(table_error(line_index, field));
    std::uint32_t value = 0;
    for (char ch : token) {
        if (ch < '0' || ch > '9') return std::unexpected(table_error(line_index, field));
        value = value * 10 + static_cast<std::uint32_t>(ch - '0');
        // Testing after each digit keeps the accumulator at or below 65535 before the next
        // multiplication, so 32 bits cannot overflow however long the token is.
        if (value > 65535) return std::unexpected(table_error(line_index, field));
    }
    return static_cast<std::uint16_t>(value);
}

// Checks the limits against the embedded table and fills in the Earth constants. Order 0 is
// allowed and gives a purely zonal field.
std::expected<SphericalHarmonicGravityConfig, PropagationError> SphericalHarmonicGravityConfig::earth(
    std::uint16_t max_degree, std::uint16_t max_order) {
    if (max_degree <= 1) return std::unexpected(PropagationError::invalid_input("max_degree must be at least 2"));
    if (max_order > max_degree) {
        return std::unexpected(PropagationError::invalid_input("max_order must not exceed max_degree"));
    }
    if (max_degree > kEmbeddedMaxDegree) {
        return std::unexpected(PropagationError::invalid_input("EGM96 embedded degree/order must not exceed 36"));
    }
    return SphericalHarmonicGravityConfig{kEarthMuKm3S2, kEarthRadiusKm, max_degree, max_order};
}

// Parses one coefficient per line as degree, order, Cnm, Snm, with an optional leading keyword.
// For example, "gfc 2 1 1.5D-3 0" gives degree 2, order 1, C = 0.0015 and S = 0. Empty text is no
// error and gives a field of zeros.
std::expected<SphericalHarmonicGravity, PropagationError> SphericalHarmonicGravity::from_normalized_ascii_table(
    std::uint16_t max_degree, std::uint16_t max_order, std::string_view text, TideSystem tide_system,
    double mu_km3_s2, double reference_radius_km) {
    std::vector<SphericalHarmonicCoefficient> rows;
    std::size_t line_index = 0;
    while (!text.empty()) {
        const std::size_t lf = text.find('\n');
        std::string_view line = text.substr(0, lf);
        text = lf == std::string_view::npos ? std::string_view() : text.substr(lf + 1);
        // Blank and comment lines are counted too, so the reported number matches the line in the
        // text.
        const std::size_t index = line_index++;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        line = trim(line);
        if (line.empty() || line.front() == '#') continue;

        std::string_view tokens[5];
        std::size_t count = 0;
        std::string_view rest = line;
        // Set once the first token has been seen, so a keyword is skipped at most once; a second
        // one is taken as the degree and fails to parse.
        bool keyed = false;
        // Tokens past the fourth, such as error estimates, are not parsed, so anything may follow
        // Snm.
        while (count < 5) {
            rest = trim(rest);
            if (rest.empty()) break;
            const std::size_t end = rest.find_first_of(" \t\v\f\r");
            std::string_view token = rest.substr(0, end);
            rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
            if (!keyed && count == 0 && (format::tokens::ascii_iequal(token, "gfc") || format::tokens::ascii_iequal(token, "gcoef"))) {
                keyed = true;
                continue;
            }
            keyed = true;
            tokens[count++] = token;
        }
        static constexpr const char* kMissing[] = {"missing degree", "missing order", "missing Cnm", "missing Snm"};
        // The token count doubles as the index of the first absent field: a line holding two
        // numbers reports "missing Cnm".
        if (count < 4) return std::unexpected(table_error(index, kMissing[count]));
        const auto degree = parse_u16_token(tokens[0], index, "degree");
        if (!degree) return std::unexpected(degree.error());
        const auto order = parse_u16_token(tokens[1], index, "order");
        if (!order) return std::unexpected(order.error());
        const auto c = parse_f64_token(tokens[2], index, "Cnm");
        if (!c) return std::unexpected(c.error());
        const auto s = parse_f64_token(tokens[3], index, "Snm");
        if (!s) return std::unexpected(s.error());
        rows.push_back({*c, *s, *degree, *order});
    }
    return from_normalized_coefficients(max_degree, max_order, rows, tide_system, mu_km3_s2, reference_radius_km);
}

// Builds the field from rows in any order. Slots that no row fills stay zero and are skipped
// during evaluation.
std::expected<SphericalHarmonicGravity, PropagationError> SphericalHarmonicGravity::from_normalized_coefficients(
    std::uint16_t max_degree, std::uint16_t max_order, std::span<const SphericalHarmonicCoefficient> rows,
    TideSystem tide_system, double mu_km3_s2, double reference_radius_km) {
    auto positive = [](const char* field, double v) -> std::expected<void, PropagationError> {
        if (!std::isfinite(v)) return std::unexpected(PropagationError::invalid_input(std::string(field) + " must be finite"));
        if (!(v > 0.0)) return std::unexpected(PropagationError::invalid_input(std::string(field) + " must be positive"));
        return {};
    };
    if (auto r = positive("mu_km3_s2", mu_km3_s2); !r) return std::unexpected(r.error());
    if (auto r = positive("reference_radius_km", reference_radius_km); !r) return std::unexpected(r.error());
    if (max_degree <= 1) return std::unexpected(PropagationError::invalid_input("max_degree must be at least 2"));
    if (max_order > max_degree) {
        return std::unexpected(PropagationError::invalid_input("max_order must not exceed max_degree"));
    }

    SphericalHarmonicGravity field;
    // The last slot plus one, for example 6 for degree 2; degrees 0 and 1 keep their slots so that
    // tri() needs no offset.
    const std::size_t size = tri(max_degree, max_degree) + 1;
    field.coefficients.assign(size, {0.0, 0.0});
    std::vector<bool> seen(size, false);
    for (const auto& row : rows) {
        // Rows are validated before the range filter, so a malformed row fails the build even when
        // its degree would be dropped.
        if (row.order > row.degree) {
            return std::unexpected(PropagationError::invalid_input("coefficient order " + std::to_string(row.order) +
                                                                   " exceeds degree " + std::to_string(row.degree)));
        }
        if (!std::isfinite(row.c)) return std::unexpected(PropagationError::invalid_input("coefficient.c must be finite"));
        if (!std::isfinite(row.s)) return std::unexpected(PropagationError::invalid_input("coefficient.s must be finite"));
        // Terms below degree 2 or beyond the requested size are dropped, which lets a large table
        // serve a smaller field. Duplicates among dropped rows go unnoticed.
        if (row.degree < 2 || row.degree > max_degree || row.order > max_order) continue;
        const std::size_t k = tri(row.degree, row.order);
        if (seen[k]) {
            return std::unexpected(PropagationError::invalid_input("duplicate spherical harmonic coefficient " +
                                                                   std::to_string(row.degree) + "," +
                                                                   std::to_string(row.order)));
        }
        seen[k] = true;
        field.coefficients[k] = {row.c, row.s};
        // Records whether the field depends on longitude, which decides later whether an
        // orientation provider is mandatory. Explicit zero rows do not count.
        if (row.order >= 1 && (row.c != 0.0 || row.s != 0.0)) field.has_nonzonal = true;
    }
    field.mu_km3_s2 = mu_km3_s2;
    field.reference_radius_km = reference_radius_km;
    field.max_degree = max_degree;
    field.max_order = max_order;
    field.tide_system = tide_system;
    return field;
}

// The embedded text is parsed again on each call, so build the field once and keep it.
std::expected<SphericalHarmonicGravity, PropagationError> SphericalHarmonicGravity::earth(
    const SphericalHarmonicGravityConfig& config) {
    return from_normalized_ascii_table(config.max_degree, config.max_order, egm96_n36_text(), TideSystem::TideFree,
                                       config.mu_km3_s2, config.reference_radius_km);
}

// Takes and returns Earth-fixed vectors. The sum excludes the central attraction, so a separate
// model has to supply it.
std::expected<Vec3, PropagationError> SphericalHarmonicGravity::body_fixed_acceleration_km_s2(
    const Vec3& position) const {
    if (!finite3(position)) {
        return std::unexpected(PropagationError::invalid_input("position_body_fixed_km components must be finite"));
    }
    const auto [x, y, z] = position;
    const double r2 = x * x + y * y + z * z;
    if (r2 == 0.0) return std::unexpected(PropagationError::numerical_failure("zero position magnitude"));
    const double r = std::sqrt(r2);
    const double s = z / r;
    const double rho2 = x * x + y * y;
    const std::size_t L = max_degree;
    const std::size_t M = max_order;
    const double ratio = reference_radius_km / r;
    const double q = mu_km3_s2 / r2;
    const auto coef = [this](std::size_t n, std::size_t m) -> const std::array<double, 2>& {
        return coefficients[tri(n, m)];
    };

    // Longitude is undefined on the axis and the general path divides by rho, so this case gets
    // its own closed-form sum.
    if (rho2 == 0.0) {
        // On the polar axis P_n0(+-1) = (+-1)^n sqrt(2n+1) and only order 1
        // has a horizontal gradient.
        double az_sum = 0.0, ax = 0.0, ay = 0.0;
        // Holds ratio^n. The loop starts at 1 only to build up this power; terms are added from
        // degree 2.
        double rn = 1.0;
        for (std::size_t n = 1; n <= L; ++n) {
            rn *= ratio;
            if (n < 2) continue;
            const double dn = static_cast<double>(n);
            const auto& c0 = coef(n, 0);
            if (c0[0] != 0.0) {
                double term = q * rn * (dn + 1.0) * std::sqrt(2.0 * dn + 1.0) * c0[0];
                // Odd zonal polynomials change sign at the south pole.
                if (n % 2 == 1 && z < 0.0) term = -term;
                az_sum -= term;
            }
            if (M >= 1) {
                const auto& c1 = coef(n, 1);
                if (c1[0] != 0.0 || c1[1] != 0.0) {
                    // The limit of P_n1/c at the pole; for n = 2 it is sqrt(15), matching P_21 =
                    // sqrt(15) s c.
                    double k = q * rn * std::sqrt(dn * (dn + 1.0) * (2.0 * dn + 1.0) / 2.0);
                    // This limit has the opposite parity to P_n0, so here the even degrees flip in
                    // the south.
                    if (n % 2 == 0 && z < 0.0) k = -k;
                    ax += k * c1[0];
                    ay += k * c1[1];
                }
            }
        }
        // az_sum is the radial component, and s is +1 or -1 here, which turns it into the z
        // component.
        return Vec3{ax, ay, s * az_sum};
    }

    const double rho = std::sqrt(rho2);
    const double c = rho / r;
    // The derivative t divides by c, so a zero cosine is refused as soon as an order above 0 is in
    // use.
    if (c == 0.0 && M >= 1) {
        return std::unexpected(
            PropagationError::numerical_failure("associated Legendre derivative is singular at the pole"));
    }
    // With order 0 alone no Legendre formula reads t, so zero is a harmless filler.
    const double t = M >= 1 ? -s / c : 0.0;

    // Degree 36 and below fit the stack workspace; larger fields allocate.
    std::array<double, kFixedTriangle> p_fixed{}, dp_fixed{};
    // Sized by degree, which is enough because the order never exceeds it.
    std::array<double, kFixedDegree + 1> cos_fixed{}, sin_fixed{};
    std::vector<double> p_heap, dp_heap, cos_heap, sin_heap;
    double *p = p_fixed.data(), *dp = dp_fixed.data(), *cosm = cos_fixed.data(), *sinm = sin_fixed.data();
    // The pointers move to heap storage of the exact size; the vectors must stay alive until the
    // sums below are done.
    if (L > kFixedDegree) {
        p_heap.assign(tri(L, L) + 1, 0.0);
        dp_heap.assign(tri(L, L) + 1, 0.0);
        cos_heap.assign(M + 1, 0.0);
        sin_heap.assign(M + 1, 0.0);
        p = p_heap.data();
        dp = dp_heap.data();
        cosm = cos_heap.data();
        sinm = sin_heap.data();
    }
    legendre(L, M, s, c, t, p, dp);

    cosm[0] = 1.0;
    sinm[0] = 0.0;
    if (M >= 1) {
        // Cosine and sine of longitude; rho is nonzero because the axis case has already returned.
        cosm[1] = x / rho;
        sinm[1] = y / rho;
        for (std::size_t m = 2; m <= M; ++m) {
            // The angle-addition formulas give cos and sin of m times the longitude from the
            // previous order, without further trigonometric calls.
            cosm[m] = cosm[1] * cosm[m - 1] - sinm[1] * sinm[m - 1];
            sinm[m] = sinm[1] * cosm[m - 1] + cosm[1] * sinm[m - 1];
        }
    }

    Sums g;
    // Starts at the first power because the loop multiplies before use, so degree 2 sees ratio
    // squared.
    double rn = ratio;
    for (std::size_t n = 2; n <= L; ++n) {
        rn *= ratio;
        const double j = q * rn;
        // Per-degree sums of the latitude derivative, the value and the longitude derivative.
        double sd = 0.0, sp = 0.0, sl = 0.0;
        const std::size_t top = std::min(M, n);
        for (std::size_t m = 0; m <= top; ++m) {
            const auto& cs = coef(n, m);
            if (cs[0] == 0.0 && cs[1] == 0.0) continue;
            const double pnm = p[tri(n, m)];
            const double u = cs[0] * cosm[m] + cs[1] * sinm[m];
            sd += dp[tri(n, m)] * u;
            sp += pnm * u;
            // Differentiating C cos(m lon) + S sin(m lon) by longitude brings down m and swaps the
            // pair; order 0 contributes nothing.
            if (m >= 1) sl += static_cast<double>(m) * pnm * (cs[1] * cosm[m] - cs[0] * sinm[m]);
        }
        // The derivative was taken by s, so the factor c = ds/dlat converts it to a latitude
        // derivative.
        g.g_phi += c * j * sd;
        // The potential falls as r^-(n+1), hence the factor and the sign. On the equator with only
        // C_20 = -4.84e-4, P_20 is -sqrt(5)/2 and g_r is about -1.62e-3 q ratio^2, an extra inward
        // pull.
        g.g_r -= static_cast<double>(n + 1) * j * sp;
        if (sl != 0.0) {
            if (c == 0.0) {
                return std::unexpected(PropagationError::numerical_failure("longitude derivative is singular at the pole"));
            }
            // East-west distance per unit of longitude shrinks with c, so the gradient is divided
            // by it.
            g.g_lambda += j * sl / c;
        }
    }
    // Projects the east, north and radial components onto the Earth-fixed x, y and z axes.
    return Vec3{g.g_lambda * (-y / rho) + g.g_phi * (-(s * x) / rho) + g.g_r * (x / r),
                g.g_lambda * (x / rho) + g.g_r * (y / r) + g.g_phi * (-(s * y) / rho), c * g.g_phi + s * g.g_r};
}

// Looks up the Earth orientation at an epoch on behalf of a force model and maps each failure to a
// PropagationError.
std::expected<frames::orientation::EarthOrientation, PropagationError> orientation_at_state(
    const PropagationContext& context, double epoch_tdb_seconds, const OrientationTexts& texts) {
    const auto* provider = context.orientation_provider();
    if (provider == nullptr) return std::unexpected(PropagationError::invalid_input(texts.missing_provider));
    auto orientation = provider->orientation_at_tdb_seconds(epoch_tdb_seconds);
    if (!orientation) {
        const FrameTransformError& e = orientation.error();
        // UT1 coverage failures keep their own error kind and reason, so callers can tell them
        // apart; other failures are reduced to text.
        if (e.variant == FrameTransformError::Variant::Ut1OutsideCoverage) {
            return std::unexpected(PropagationError::ut1_outside_table(e.ut1_reason));
        }
        return std::unexpected(
            PropagationError::force_model_failure(std::string(texts.evaluation_failed) + ": " + e.display()));
    }
    // A UT1 status attached to a successful result is reported through the context rather than
    // treated as an error.
    if (orientation->time_scales.ut1_status) context.record_departure(*orientation->time_scales.ut1_status);
    return std::move(*orientation);
}

// Checks the vector before multiplying, so a non-finite input is reported under the given field
// name. Both that error and one from the multiplication carry the prefix.
std::expected<Vec3, PropagationError> rotate_checked(const frames::Mat3& m, const Vec3& v, const char* field,
                                                     const char* prefix) {
    std::expected<Vec3, FrameTransformError> out =
        finite3(v) ? frames::transforms::mat3_vec3_mul(m, v)
                   : std::unexpected(FrameTransformError::invalid_input(field, "components must be finite"));
    if (!out) return std::unexpected(PropagationError::force_model_failure(std::string(prefix) + out.error().display()));
    return *out;
}

Acceleration SphericalHarmonicGravity::acceleration(const CartesianState& state, const PropagationContext& context) const {
    // Without a provider the inertial position is used directly as Earth-fixed. That works only
    // for zonal terms, which do not depend on longitude, and it takes the inertial z axis as the
    // Earth's axis.
    if (context.orientation_provider() == nullptr) {
        if (has_nonzonal) {
            return std::unexpected(PropagationError::invalid_input(
                "non-zonal spherical-harmonic gravity requires a body-fixed frame provider"));
        }
        return body_fixed_acceleration_km_s2(state.position_km);
    }
    // The provider is already known to exist, so the first text is not reached from here.
    static constexpr OrientationTexts kTexts{"", "body-fixed frame evaluation failed"};
    const auto orientation = orientation_at_state(context, state.epoch_tdb_seconds, kTexts);
    if (!orientation) return std::unexpected(orientation.error());
    const auto fixed = rotate_checked(orientation->gcrs_to_itrs, state.position_km, "position_gcrf_km",
                                      "body-fixed position rotation failed: ");
    if (!fixed) return fixed;
    const auto a = body_fixed_acceleration_km_s2(*fixed);
    if (!a) return a;
    // Only the axes change on the way back. The result is still the gravitational acceleration, so
    // no Coriolis or centrifugal terms are added.
    return rotate_checked(orientation->itrs_to_gcrs, *a, "position_itrf_km", "inertial acceleration rotation failed: ");
}

}  // namespace veldrian_core::astro::forces
