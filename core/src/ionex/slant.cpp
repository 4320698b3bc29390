/*
 * Computes the ionospheric delay in metres of a signal that crosses the product's shell at a
 * slant. A request passes through input checks, the point where the ray meets the shell, the
 * placing of that point on the longitude axis, bilinear sampling of the two maps around the epoch
 * and a linear blend in time, and is then scaled by obliquity and frequency. Leaving coverage or
 * meeting absent nodes either refuses the request or is noted in the result, as the policy says.
 * The single and batch entries share one unchecked core, so they must validate before calling it.
 * Nothing is kept between calls.
 */
#include "ionex/slant.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "astro/math/elementary.hpp"
#include "interrupt/interrupt.hpp"
#include "ionex/ionex.hpp"

namespace veldrian_core::ionex {

namespace m = astro::math;

namespace {

constexpr double kHalfPi = 1.5707963267948966;
constexpr double kRadToDeg = 57.29577951308232;
constexpr double kTecuToMetresHz2 = 4.03e17;  // 40.3 · 10^16

// A NaN fails both comparisons and comes back unchanged, so it travels on to the final finiteness
// check instead of turning into a limit.
double clamp(double x, double lo, double hi) {
    if (x < lo) return lo;
    if (x > hi) return hi;
    return x;
}

struct LonRange {
    double lo = 0.0;
    double hi = 0.0;
    double span = 0.0;
};

// The nodes are monotonic, so the two ends are the extremes whichever way the axis runs: 180 down
// to -180 gives lo -180, hi 180 and span 360. The list must not be empty.
LonRange lon_range(std::span<const double> nodes) {
    const double a = nodes.front();
    const double b = nodes.back();
    const double lo = std::min(a, b);
    const double hi = std::max(a, b);
    return {lo, hi, hi - lo};
}

// Far from the range, turn by whole circles in one step: one turn at a time
// would take forever there (and never move a value beyond 2^53 turns). The
// checked entries never come near; only unchecked callers can.
double near_turns(double x, double base, double turn) {
    // Values within 1024 turns are returned untouched, so ordinary longitudes pick up no rounding
    // here. With base -180 and turn 360, 1000000 becomes -180 + fmod(1000180, 360) = -80. fmod
    // keeps the sign of its argument, so the result can lie up to one turn below the base; the
    // callers' loops finish the job.
    constexpr double kFar = 1024.0;
    if (std::fabs(x - base) > kFar * turn) return base + std::fmod(x - base, turn);
    return x;
}

// A non-negative finite double as an index, capped at `cap`; anything else 0.
std::size_t index_of(double x, std::size_t cap) {
    if (!(x >= 0.0)) return 0;
    // The cap is applied before the cast because converting a double too large for the integer
    // type is undefined. Infinity ends here too.
    if (x >= static_cast<double>(cap)) return cap;
    return static_cast<std::size_t>(x);
}

IonexMissingNodes gap_side(const slant::MapSample& s, std::size_t map_number) {
    return {map_number, s.lat_index, s.lon_index, s.lon_index_next, s.missing};
}

}  // namespace

namespace slant {

PiercePoint pierce_point(double lat_rad, double lon_rad, double azimuth_rad, double elevation_rad, double radius,
                         double height) noexcept {
    PiercePoint p;
    p.sin_zp = (radius / (radius + height)) * m::cos(elevation_rad);
    const double zp = m::asin(clamp(p.sin_zp, -1.0, 1.0));
    const double psi = (kHalfPi - elevation_rad) - zp;
    p.psi_rad = psi;
    const double sin_psi = m::sin(psi);
    double t = m::sin(lat_rad) * m::cos(psi) + (m::cos(lat_rad) * sin_psi) * m::cos(azimuth_rad);
    // Rounding can carry the sine slightly past 1, where asin would give NaN.
    if (t > 1.0) t = 1.0;
    if (t < -1.0) t = -1.0;
    const double phi_p = m::asin(t);
    const double cos_phi_p = m::cos(phi_p);
    double lambda_p = lon_rad;
    // At a pole the division below has no meaning, so the receiver's longitude is kept. The
    // negated test sends a NaN into the calculation, where it stays visible, rather than hiding it
    // behind that longitude.
    if (!(std::fabs(cos_phi_p) <= 1e-12)) {
        const double u = clamp((sin_psi * m::sin(azimuth_rad)) / cos_phi_p, -1.0, 1.0);
        lambda_p = lon_rad + m::asin(u);
    }
    p.lat_deg = phi_p * kRadToDeg;
    // The longitude is not brought back into a circle here: 175 degrees plus an offset of 20 gives
    // 195. place_longitude has to turn it before the map is sampled.
    p.lon_deg = lambda_p * kRadToDeg;
    return p;
}

// Samples one map at one point. It either returns a complete value or reports which corners are
// missing, together with a value from the remaining ones, and leaves the choice to the caller.
// Both axes need at least two nodes, and values and presence must hold rows times columns entries,
// row by row.
MapSample bilinear_vtec(std::span<const double> values, std::span<const std::uint8_t> present,
                        std::span<const double> lat_nodes_deg, std::span<const double> lon_nodes_deg, double dlat_deg,
                        double dlon_deg, double lat_deg, double lon_deg) noexcept {
    MapSample s;
    const std::size_t rows = lat_nodes_deg.size();
    const std::size_t cols = lon_nodes_deg.size();
    const double y0 = lat_nodes_deg.front();
    // A latitude outside the grid is held at the nearest edge row, which gives a value even when
    // the caller has noted a coverage miss.
    const double phi = clamp(lat_deg, std::min(y0, lat_nodes_deg.back()), std::max(y0, lat_nodes_deg.back()));
    const LonRange r = lon_range(lon_nodes_deg);
    // True for an axis that stops one step short of the full circle, such as 0 to 355 by 5, where
    // the last and first columns are neighbours. An axis from -180 to 180 already repeats its
    // first meridian and needs no cell across the seam.
    const bool wrap = r.span < 360.0 && r.span + std::fabs(dlon_deg) >= 360.0;
    const double lambda = wrap ? lon_deg : clamp(lon_deg, r.lo, r.hi);

    // The step is signed, so the quotient counts rows from the first node in either direction.
    // With first node 87.5, step -2.5 and latitude 81 it is 2.6: row 2, fraction (81 - 82.5) /
    // -2.5 = 0.6. The cap keeps row u + 1 inside the grid; on the last node the fraction becomes
    // 1.
    const std::size_t u = index_of(std::trunc((phi - y0) / dlat_deg), rows - 2);
    const double c = (phi - lat_nodes_deg[u]) / dlat_deg;

    const double x0 = lon_nodes_deg.front();
    double t = (lambda - x0) / dlon_deg;
    std::size_t j = 0;
    std::size_t jn = cols > 1 ? 1 : 0;
    if (wrap) {
        t = std::floor(t);
        if (std::isfinite(t)) {
            const double k = static_cast<double>(cols);
            double rem = std::fmod(t, k);
            // fmod keeps the sign of the dividend, so a longitude before the first node needs one
            // more circle of columns. With 72 columns from 0 by 5, longitude -3 gives -1, hence
            // column 71 with column 0 as its neighbour.
            if (rem < 0.0) rem += k;
            j = index_of(rem, cols - 1);
            jn = (j + 1) % cols;
        }
    } else {
        t = std::trunc(t);
        if (!(t < 0.0)) {
            // Capped at the last cell so that the neighbour column exists; a query on the last
            // node takes that cell with fraction 1.
            j = index_of(t, cols - 2);
            jn = j + 1;
        }
    }
    double v = (lambda - lon_nodes_deg[j]) / dlon_deg;
    if (wrap) {
        // The number of steps in a circle, used to bring the fraction back into the cell when the
        // query lies across the seam. For longitude -3 and column 355 the fraction starts as -358
        // / 5 = -71.6, and adding 72 gives 0.4. A descending axis makes this number negative,
        // hence the absolute value below.
        const double per = 360.0 / dlon_deg;
        if (std::isfinite(per) && per != 0.0 && std::isfinite(v)) {
            const double h = std::fabs(per);
            v = near_turns(v, 0.0, h);
            while (v < 0.0) v += h;
            while (v > 1.0) v -= h;
        }
    }

    s.v = v;
    s.c = c;
    s.lat_index = u;
    s.lon_index = j;
    s.lon_index_next = jn;
    // The order must match that of the cells below and of the missing flags in IonexMissingNodes.
    // For c = 0.6 and v = 0.4 the weights are 0.24, 0.16, 0.36 and 0.24, which add up to 1.
    const std::array<double, 4> w{(1.0 - c) * (1.0 - v), (1.0 - c) * v, c * (1.0 - v), c * v};
    const std::array<std::size_t, 4> cell{u * cols + j, u * cols + jn, (u + 1) * cols + j, (u + 1) * cols + jn};
    std::array<double, 4> z{};
    std::array<bool, 4> available{};
    bool any_missing = false;
    for (std::size_t k = 0; k < 4; ++k) {
        available[k] = present[cell[k]] != 0;
        z[k] = available[k] ? values[cell[k]] : 0.0;
        // An absent corner counts as missing only if it has weight. A query exactly on a node or a
        // cell edge thus stays complete although an unused corner has no data.
        s.missing[k] = !available[k] && w[k] != 0.0;
        any_missing = any_missing || s.missing[k];
    }
    if (!any_missing) {
        s.complete = true;
        s.value = w[0] * z[0] + w[1] * z[1] + w[2] * z[2] + w[3] * z[3];
        return s;
    }
    double weight_sum = 0.0;
    double weighted = 0.0;
    for (std::size_t k = 0; k < 4; ++k) {
        if (available[k] && w[k] != 0.0) {
            weight_sum += w[k];
            weighted += w[k] * z[k];
        }
    }
    s.weight_sum = weight_sum;
    // If no weighted corner is present the sum is zero and the quotient below is not a number;
    // callers must test this flag before using it. With only the last corner of weight 0.24
    // missing, the others are divided by 0.76.
    s.renormalisable = weight_sum != 0.0;
    s.renormalised_value = weighted / weight_sum;
    return s;
}

// Turns a longitude by whole circles into the range of the axis and says whether the axis covers
// it. Closed axes, axes that wrap across the seam and regional axes are handled in that order, and
// only a regional axis can leave a finite longitude uncovered.
PlacedLongitude place_longitude(std::span<const double> lon_nodes_deg, double dlon_deg, double lon_deg) noexcept {
    double k = lon_deg;
    // No turning can help a value that is not finite. It is returned as it is and marked covered,
    // so it raises no coverage error of its own.
    if (!std::isfinite(k)) return {k, true};
    const LonRange r = lon_range(lon_nodes_deg);
    if (r.span + std::fabs(dlon_deg) >= 360.0) k = near_turns(k, r.lo, 360.0);
    if (r.span >= 360.0) {
        while (k < r.lo) k += 360.0;
        while (k > r.hi) k -= 360.0;
        return {k, true};
    }
    // The range is half open and reaches past the last node into the seam cell. For nodes 0 to 355
    // by 5, 357 stays, 360 becomes 0 and -3 becomes 357.
    if (r.span + std::fabs(dlon_deg) >= 360.0) {
        while (k < r.lo) k += 360.0;
        while (k >= r.lo + 360.0) k -= 360.0;
        return {k, true};
    }
    // A regional axis is compared with its copies one circle apart on both sides of the longitude.
    // For nodes -10 to 30, longitude 355 falls in the copy 350 to 390 and returns as -5, covered.
    // Longitude 200 is 170 from the edge at 30 but 150 from the one at 350, so it is held at -10
    // and not covered. A tie goes to the lower copy.
    const double n = std::floor((k - r.lo) / 360.0);
    const double c0 = clamp(k, r.lo + 360.0 * n, r.hi + 360.0 * n);
    const double c1 = clamp(k, r.lo + 360.0 * (n + 1.0), r.hi + 360.0 * (n + 1.0));
    const double d0 = std::fabs(k - c0);
    const double d1 = std::fabs(k - c1);
    if (d1 < d0) return {c1 - 360.0 * (n + 1.0), d1 == 0.0};
    return {c0 - 360.0 * n, d0 == 0.0};
}

}  // namespace slant

std::expected<void, error::Error> validate_ionex_slant_inputs(const frame::Wgs84Geodetic& receiver,
                                                              double elevation_rad, double azimuth_rad,
                                                              double frequency_hz) {
    if (auto r = validate_receiver(receiver); !r) return r;
    // A NaN would pass the range test on the next line, since both of its comparisons are false.
    // Both ends of that range, the horizon and the zenith, are allowed.
    if (!std::isfinite(elevation_rad)) return std::unexpected(error::Error::invalid_input("elevation_rad not finite"));
    if (elevation_rad < 0.0 || elevation_rad > kHalfPi) return std::unexpected(invalid_input("elevation_rad"));
    if (auto r = validate_finite("azimuth_rad", azimuth_rad); !r) return r;
    return validate_frequency(frequency_hz);
}

// Resolves what depends only on the product and the policy, so that a batch does it once. The
// delay formula is the same in every case; the assumed mapping only records that the product did
// not declare the cosine mapping that is applied.
std::expected<SlantShell, IonexSlantRefusal> slant_shell_height(const grid::Ionex& ionex, IonexMappingPolicy mapping) {
    using Kind = header::IonexMappingFunction::Kind;
    const auto& height = ionex.height_shell_km();
    if (!height) return std::unexpected(height.error());
    SlantShell shell{*height, std::nullopt};
    const auto& declaration = ionex.header().mapping_declaration;
    if (declaration && declaration->kind == Kind::CosZ) return shell;
    // Under this policy a missing declaration is refused just like a different one.
    if (mapping == IonexMappingPolicy::Declared) return std::unexpected(IonexSlantRefusal::mapping_function(declaration));
    if (!declaration) {
        shell.assumed_mapping = IonexAssumedMapping::Absent;
    } else if (declaration->kind == Kind::NoMapping) {
        shell.assumed_mapping = IonexAssumedMapping::NoMapping;
    } else if (declaration->kind == Kind::QFactor) {
        shell.assumed_mapping = IonexAssumedMapping::QFactor;
    } else {
        shell.assumed_mapping = IonexAssumedMapping::Other;
    }
    return shell;
}

// Refusals have a fixed order: shell, epoch, coverage, then missing nodes. The shell comes as an
// expected value so that each request of a batch can report its refusal. The inputs must have been
// validated, and the product must hold at least one map.
SlantResult ionex_slant_delay_unchecked_with_policy(const grid::Ionex& ionex, const IonexSlantRequest& request,
                                                    const std::expected<SlantShell, IonexSlantRefusal>& shell,
                                                    const IonexSlantPolicy& policy) {
    if (!shell) return std::unexpected(error::Error(error::IonexSlantUnavailable{shell.error()}));
    const double radius = ionex.base_radius_km();
    const double height = shell->height_km;
    const auto when = utc_query_time(request.epoch);
    if (!when) return std::unexpected(error::Error(error::IonexEpoch{when.error()}));
    const std::int64_t q = when->second;
    const double f = when->fraction;

    const slant::PiercePoint p = slant::pierce_point(request.receiver.lat_rad, request.receiver.lon_rad,
                                                     request.azimuth_rad, request.elevation_rad, radius, height);
    const auto& lat_nodes = ionex.lat_nodes_deg();
    const auto& lon_nodes = ionex.lon_nodes_deg();
    const slant::PlacedLongitude placed = slant::place_longitude(lon_nodes, ionex.dlon_deg(), p.lon_deg);
    const double lat_lo = std::min(lat_nodes.front(), lat_nodes.back());
    const double lat_hi = std::max(lat_nodes.front(), lat_nodes.back());
    const bool lat_covered = lat_lo <= p.lat_deg && p.lat_deg <= lat_hi;

    const std::vector<std::int64_t>& s = ionex.map_epochs_s();
    const std::size_t n = s.size();
    // A miss is only noted at this point, because a policy that is not strict still wants the
    // value held at the edge. Time is tested before latitude and latitude before longitude, and
    // only the first miss is reported.
    std::optional<IonexCoverageError> miss;
    if (q < s.front()) {
        miss = IonexCoverageError::EpochBeforeFirstMap;
    } else if (q > s.back() || (q == s.back() && f > 0.0)) {
        miss = IonexCoverageError::EpochAfterLastMap;
    } else if (!lat_covered) {
        miss = IonexCoverageError::LatitudeOutOfRange;
    } else if (!placed.covered) {
        miss = IonexCoverageError::LongitudeOutOfRange;
    }

    // The first of s_1 .. s_(n-2) above q closes the bracket; none leaves
    // the last pair. The seconds increase strictly, so bisection finds the
    // same map as a scan.
    std::size_t i = 0;
    // With a single map both indices stay equal and the weight stays zero, so only that map
    // contributes.
    std::size_t later = 0;
    double w = 0.0;
    if (n > 1) {
        const auto first = s.begin() + 1;
        const auto last = s.begin() + static_cast<std::ptrdiff_t>(n - 1);
        // For seconds 0, 7200, 14400, 21600 and q = 9000 the search stops at 14400, so i = 1 and w
        // = 1800 / 7200 = 0.25. For q = 30000 it finds nothing, i becomes 2, and the weight is cut
        // to 1, which holds the last map.
        i = static_cast<std::size_t>(std::upper_bound(first, last, q) - s.begin()) - 1;
        later = i + 1;
        // The subtraction is done in 128 bits because two 64-bit second counts far apart could
        // overflow.
        const double num = static_cast<double>(static_cast<__int128>(q) - s[i]);
        const double den = static_cast<double>(static_cast<__int128>(s[i + 1]) - s[i]);
        w = (num + f) / den;
        if (w < 0.0) w = 0.0;
        if (w > 1.0) w = 1.0;
    }

    const grid::IonexCube& tec = ionex.tec_maps();
    const std::size_t size = tec.map_size();
    const auto map_values = [&](std::size_t map) { return tec.values().subspan(map * size, size); };
    const auto map_present = [&](std::size_t map) { return tec.present().subspan(map * size, size); };
    const slant::MapSample a_sample =
        slant::bilinear_vtec(map_values(i), map_present(i), lat_nodes, lon_nodes, ionex.dlat_deg(), ionex.dlon_deg(),
                             p.lat_deg, placed.lon_deg);
    const slant::MapSample b_sample =
        slant::bilinear_vtec(map_values(later), map_present(later), lat_nodes, lon_nodes, ionex.dlat_deg(),
                             ionex.dlon_deg(), p.lat_deg, placed.lon_deg);

    // A map with zero weight must not cause a gap. A query exactly at a map's epoch needs only
    // that map, however many nodes its neighbour lacks.
    const bool earlier_contributes = (1.0 - w) != 0.0;
    const bool later_contributes = w != 0.0 && later != i;
    std::optional<IonexNodeGap> gap;
    if (earlier_contributes && !a_sample.complete) gap.emplace().earlier = gap_side(a_sample, i + 1);
    if (later_contributes && !b_sample.complete) {
        if (!gap) gap.emplace();
        gap->later = gap_side(b_sample, i + 2);
    }

    double vtec = 0.0;
    bool combined = true;
    if (!gap) {
        // An incomplete sample can only have zero weight here. It is replaced by 0.0 because zero
        // times a value that is not finite would still spoil the sum.
        const double a = a_sample.complete ? a_sample.value : 0.0;
        const double b = b_sample.complete ? b_sample.value : 0.0;
        vtec = (1.0 - w) * a + w * b;
    } else if (policy.missing_nodes == IonexMissingNodePolicy::Strict) {
        combined = false;
    } else {
        const bool earlier_usable = earlier_contributes && (a_sample.complete || a_sample.renormalisable);
        const bool later_usable = later_contributes && (b_sample.complete || b_sample.renormalisable);
        const double a = a_sample.complete ? a_sample.value : a_sample.renormalised_value;
        const double b = b_sample.complete ? b_sample.value : b_sample.renormalised_value;
        // The time weights are renormalised as the corner weights were. With w = 0.25 and no
        // usable earlier map the sum is 0.25 and the result is simply the later value; if neither
        // map is usable the sum is zero and nothing can be combined.
        const double we = earlier_usable ? 1.0 - w : 0.0;
        const double wsum = later_usable ? w + we : we;
        if (wsum == 0.0) {
            combined = false;
        } else {
            // Adding 0.0 turns a negative zero into a positive one and changes no other value.
            const double ne = earlier_usable ? (1.0 - w) * a + 0.0 : 0.0;
            const double num = later_usable ? ne + w * b : ne;
            vtec = num / wsum;
        }
    }

    if (miss && policy.coverage == IonexCoveragePolicy::Strict) {
        return std::unexpected(error::Error(error::IonexOutOfCoverage{*miss}));
    }
    if (!combined) {
        // Dereferencing the gap is allowed because the combination fails only in branches entered
        // with a gap present.
        return std::unexpected(error::Error(error::IonexNodesNotAvailable{error::Box<IonexNodeGap>(std::move(*gap))}));
    }
    IonexSlantDelayEvaluation out;
    const double fc = request.frequency_hz;
    // The root is the cosine of the zenith angle at the shell, so the factor grows towards the
    // horizon. At 1 GHz one TECU is 0.403 m; with a sine of 0.934 the factor is about 2.8, and 10
    // TECU give about 11.3 m.
    out.delay_m = (kTecuToMetresHz2 / (fc * fc)) * ((1.0 / std::sqrt(1.0 - p.sin_zp * p.sin_zp)) * vtec);
    out.held = miss;
    out.degraded = std::move(gap);
    out.assumed_mapping = shell->assumed_mapping;
    return out;
}

namespace {

// The last barrier for a NaN or infinity that went through the clamps and comparisons above.
// Refusals pass through unchanged.
SlantResult finite_or_refuse(SlantResult result) {
    if (result && !std::isfinite(result->delay_m)) {
        return std::unexpected(error::Error::invalid_input("ionosphere_delay_m not finite"));
    }
    return result;
}

}  // namespace

SlantResult ionex_slant_delay_with_policy(const grid::Ionex& ionex, const frame::Wgs84Geodetic& receiver,
                                          const astro::time::model::Instant& epoch, const IonexSlantPolicy& policy,
                                          double elevation_rad, double azimuth_rad, double frequency_hz) {
    if (auto r = validate_ionex_slant_inputs(receiver, elevation_rad, azimuth_rad, frequency_hz); !r) {
        return std::unexpected(std::move(r.error()));
    }
    // A refused shell is not returned at once; the core reports it. Since the inputs were checked
    // before, an invalid input takes precedence over a product that cannot be used.
    const auto shell = slant_shell_height(ionex, policy.mapping);
    const IonexSlantRequest request{epoch, receiver, elevation_rad, azimuth_rad, frequency_hz};
    return finite_or_refuse(ionex_slant_delay_unchecked_with_policy(ionex, request, shell, policy));
}

// Uses the default policy and returns the bare delay, so the notes about held coverage, missing
// nodes and an assumed mapping are lost. Callers who need them must use the policy variant.
std::expected<double, error::Error> ionex_slant_delay(const grid::Ionex& ionex, const frame::Wgs84Geodetic& receiver,
                                                      const astro::time::model::Instant& epoch, double elevation_rad,
                                                      double azimuth_rad, double frequency_hz) {
    auto r = ionex_slant_delay_with_policy(ionex, receiver, epoch, IonexSlantPolicy{}, elevation_rad, azimuth_rad,
                                           frequency_hz);
    if (!r) return std::unexpected(std::move(r.error()));
    return r->delay_m;
}

// Returns one result per request in the same order. A refusal fills its own slot and does not stop
// the batch; a refused shell shows up in each request whose inputs are valid.
std::vector<SlantResult> ionex_slant_delay_results(const grid::Ionex& ionex, std::span<const IonexSlantRequest> requests,
                                                   const IonexSlantPolicy& policy) {
    const auto shell = slant_shell_height(ionex, policy.mapping);
    std::vector<SlantResult> out;
    out.reserve(requests.size());
    for (const IonexSlantRequest& request : requests) {
        // Polled before validation, so that requests refused early count as well.
        interrupt::poll();
        auto checked = validate_ionex_slant_inputs(request.receiver, request.elevation_rad, request.azimuth_rad,
                                                   request.frequency_hz);
        if (!checked) {
            out.emplace_back(std::unexpected(std::move(checked.error())));
            continue;
        }
        out.push_back(finite_or_refuse(ionex_slant_delay_unchecked_with_policy(ionex, request, shell, policy)));
    }
    return out;
}

}  // namespace veldrian_core::ionex
