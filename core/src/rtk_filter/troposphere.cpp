#include "rtk_filter/troposphere.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>

#include "astro/frames/frame.hpp"
#include "astro/frames/transforms.hpp"
#include "astro/time/model.hpp"
#include "interrupt/interrupt.hpp"
#include "rtk/iono_free_baseline.hpp"
#include "tropo/tropo.hpp"

namespace veldrian_core::rtk_filter::troposphere {

namespace {

constexpr double kJ2000JulianDate = 2451545.0;
constexpr double kSecondsPerDay = 86400.0;

// Each epoch's codes place the rover; a false code moves one epoch's place,
// so a moving rover takes the median of its neighbours' places.
constexpr std::size_t kNeighbours = 5;
// Places that spread less than this are one rover that stays; a false code
// or multipath moves a single epoch's code place by metres, a rover that
// moves spreads them by its path.
constexpr double kStillSpreadM = 20.0;

double distance(const Vec3& a, const Vec3& b) { return std::hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]); }

// A receiver as the troposphere model sees it, as the ionosphere-free arc
// takes it: its geodetic place (heights below the ellipsoid as 0), the up
// of its normal and the standard atmosphere there, dry.
struct Site {
    Vec3 position_m{};
    Vec3 up{};
    frame::Wgs84Geodetic geodetic;
    tropo::Met met;
};

std::optional<Site> site_at(const Vec3& position_m) {
    const auto receiver = rtk::tropo_receiver_at(position_m);
    if (!receiver || !receiver->met) return std::nullopt;
    Site out;
    out.position_m = position_m;
    out.geodetic = frame::Wgs84Geodetic{receiver->lat_rad, receiver->lon_rad, receiver->height_m};
    out.met = *receiver->met;
    const double cl = std::cos(out.geodetic.lat_rad);
    out.up = {cl * std::cos(out.geodetic.lon_rad), cl * std::sin(out.geodetic.lon_rad), std::sin(out.geodetic.lat_rad)};
    return out;
}

astro::time::model::Instant instant_of(const std::optional<double>& time_j2000_s) {
    namespace tm = astro::time::model;
    double whole = kJ2000JulianDate;
    double fraction = 0.0;
    if (time_j2000_s && std::isfinite(*time_j2000_s)) {
        const double days = std::floor(*time_j2000_s / kSecondsPerDay);
        whole += days;
        fraction = (*time_j2000_s - days * kSecondsPerDay) / kSecondsPerDay;
    }
    return tm::Instant{tm::JulianDateSplit{whole, fraction}, astro::time::TimeScale::Gpst};
}

// The slant delay from a site to a satellite; 0 where the model has none
// (below the horizon, a height out of its range, a degenerate line).
double slant_m(const Site& site, const Vec3& satellite_m, const astro::time::model::Instant& when) {
    const Vec3 los{satellite_m[0] - site.position_m[0], satellite_m[1] - site.position_m[1],
                   satellite_m[2] - site.position_m[2]};
    const double range = std::hypot(los[0], los[1], los[2]);
    if (!(range > 0.0) || !std::isfinite(range)) return 0.0;
    const double sine = (los[0] * site.up[0] + los[1] * site.up[1] + los[2] * site.up[2]) / range;
    const auto delay = tropo::tropo_slant(site.geodetic, site.met, when, std::asin(std::clamp(sine, -1.0, 1.0)));
    return delay && std::isfinite(*delay) ? *delay : 0.0;
}

void take_off_at(std::vector<Delayed>& list, const Site& site, const astro::time::model::Instant& when) {
    for (auto& o : list) {
        if (o.satellite_m == nullptr) continue;
        const double delay = slant_m(site, *o.satellite_m, when);
        *o.code_m -= delay;
        *o.phase_m -= delay;
    }
}

// Solves the 3x3 system n x = b by Cramer's rule; none when singular.
std::optional<Vec3> solve3(const std::array<std::array<double, 3>, 3>& n, const std::array<double, 3>& b) {
    const auto det3 = [](const std::array<std::array<double, 3>, 3>& m) {
        return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
               m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    };
    const double det = det3(n);
    if (!std::isfinite(det) || std::fabs(det) < 1e-12) return std::nullopt;
    Vec3 out{};
    for (std::size_t a = 0; a < 3; ++a) {
        auto m = n;
        for (std::size_t c = 0; c < 3; ++c) m[c][a] = b[c];
        out[a] = det3(m) / det;
    }
    return out;
}

// The rover where one epoch's double-differenced codes put it (geometric
// ranges alone: what is left is metres, which move no delay by a tenth of a
// millimetre), or none with fewer than four satellites or no convergence.
std::optional<Vec3> code_place_m(const std::vector<CodePair>& codes, const Vec3& base_m, const Vec3& start_m) {
    std::vector<const CodePair*> seen;
    for (const auto& c : codes) {
        if (c.base_satellite_m == nullptr || c.rover_satellite_m == nullptr) continue;
        if (!std::isfinite(c.base_code_m) || !std::isfinite(c.rover_code_m) || c.base_code_m == 0.0 ||
            c.rover_code_m == 0.0) {
            continue;
        }
        seen.push_back(&c);
    }
    if (seen.size() < 4) return std::nullopt;
    Vec3 x = start_m;
    std::vector<double> y(seen.size());
    std::vector<Vec3> u(seen.size());
    for (int iteration = 0; iteration < 8; ++iteration) {
        // Single differences less their geometry, and each line of sight.
        for (std::size_t i = 0; i < seen.size(); ++i) {
            const auto& s = *seen[i];
            const double range = distance(*s.rover_satellite_m, x);
            if (!(range > 0.0)) return std::nullopt;
            y[i] = (s.rover_code_m - s.base_code_m) - (range - distance(*s.base_satellite_m, base_m));
            for (std::size_t k = 0; k < 3; ++k) u[i][k] = -((*s.rover_satellite_m)[k] - x[k]) / range;
        }
        // Differenced against the first: the receiver clocks cancel.
        std::array<std::array<double, 3>, 3> n{};
        std::array<double, 3> b{};
        for (std::size_t i = 1; i < seen.size(); ++i) {
            const Vec3 h{u[i][0] - u[0][0], u[i][1] - u[0][1], u[i][2] - u[0][2]};
            const double dy = y[i] - y[0];
            for (std::size_t a = 0; a < 3; ++a) {
                b[a] += h[a] * dy;
                for (std::size_t c = 0; c < 3; ++c) n[a][c] += h[a] * h[c];
            }
        }
        const auto step = solve3(n, b);
        if (!step) return std::nullopt;
        for (std::size_t a = 0; a < 3; ++a) x[a] += (*step)[a];
        if (!std::isfinite(x[0]) || !std::isfinite(x[1]) || !std::isfinite(x[2])) return std::nullopt;
        if (std::hypot((*step)[0], (*step)[1], (*step)[2]) < 1e-3) return x;
    }
    return x;
}

double median_of(std::vector<double>& values) {
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

std::optional<Vec3> median_place(const std::vector<std::optional<Vec3>>& places, std::size_t first, std::size_t end) {
    std::array<std::vector<double>, 3> axes;
    for (std::size_t i = first; i < end; ++i) {
        if (!places[i]) continue;
        for (std::size_t k = 0; k < 3; ++k) axes[k].push_back((*places[i])[k]);
    }
    if (axes[0].empty()) return std::nullopt;
    return Vec3{median_of(axes[0]), median_of(axes[1]), median_of(axes[2])};
}

// A moving rover's place from its neighbours' places: their median along
// the rover's own latitude, longitude and height. The median along each of
// the Earth-centred axes takes each axis from another epoch of a path over
// the ground, and the point they make need not lie on the ground: round a
// square of 2 km, one stood 290 m above the road, and its delays took
// decimetres too little off the low satellites.
std::optional<Site> median_site(const std::vector<std::optional<Vec3>>& places, std::size_t first, std::size_t end) {
    namespace tf = astro::frames::transforms;
    std::array<std::vector<double>, 3> axes;  // latitude, longitude from the first, height
    std::optional<double> first_longitude_deg;
    for (std::size_t i = first; i < end; ++i) {
        if (!places[i]) continue;
        const auto& p = *places[i];
        const auto geodetic = tf::itrs_to_geodetic_compute(p[0] / 1000.0, p[1] / 1000.0, p[2] / 1000.0);
        if (!geodetic || !std::isfinite(geodetic->longitude_deg)) continue;
        if (!first_longitude_deg) first_longitude_deg = geodetic->longitude_deg;
        axes[0].push_back(geodetic->latitude_deg);
        axes[1].push_back(std::remainder(geodetic->longitude_deg - *first_longitude_deg, 360.0));
        axes[2].push_back(geodetic->altitude_km);
    }
    if (axes[0].empty()) return std::nullopt;
    const double longitude_deg = std::remainder(*first_longitude_deg + median_of(axes[1]), 360.0);
    const auto place = tf::geodetic_to_itrs(median_of(axes[0]), longitude_deg, median_of(axes[2]));
    if (!place) return std::nullopt;
    return site_at({(*place)[0] * 1000.0, (*place)[1] * 1000.0, (*place)[2] * 1000.0});
}

}  // namespace

void take_off(std::vector<EpochTerms>& epochs, const Vec3& base_m, const Vec3& initial_baseline_m) {
    const auto base = site_at(base_m);
    if (!base) return;
    std::vector<std::optional<Vec3>> places(epochs.size());
    Vec3 start{base_m[0] + initial_baseline_m[0], base_m[1] + initial_baseline_m[1], base_m[2] + initial_baseline_m[2]};
    bool moving = false;
    bool any = false;
    for (std::size_t i = 0; i < epochs.size(); ++i) {
        interrupt::poll();
        if (*epochs[i].troposphere_removed) continue;
        any = true;
        moving = moving || epochs[i].moving;
        places[i] = code_place_m(epochs[i].codes, base_m, start);
        if (places[i]) start = *places[i];
    }
    if (!any) return;
    const auto all = median_place(places, 0, places.size());
    if (!moving && all) {
        std::vector<double> spread;
        for (const auto& p : places) {
            if (p) spread.push_back(distance(*p, *all));
        }
        moving = median_of(spread) > kStillSpreadM;
    }
    std::optional<Site> still;
    if (!moving) {
        if (initial_baseline_m != Vec3{}) {
            still = site_at({base_m[0] + initial_baseline_m[0], base_m[1] + initial_baseline_m[1],
                             base_m[2] + initial_baseline_m[2]});
        } else if (all) {
            still = site_at(*all);
        }
    }
    for (std::size_t i = 0; i < epochs.size(); ++i) {
        interrupt::poll();
        auto& epoch = epochs[i];
        if (*epoch.troposphere_removed) continue;
        std::optional<Site> own;
        if (moving) {
            const std::size_t first = i >= kNeighbours ? i - kNeighbours : 0;
            own = median_site(places, first, std::min(places.size(), i + kNeighbours + 1));
        }
        const auto& rover = moving ? own : still;
        if (!rover) continue;
        const auto when = instant_of(epoch.time_j2000_s);
        take_off_at(epoch.base, *base, when);
        take_off_at(epoch.rover, *rover, when);
        *epoch.troposphere_removed = true;
    }
}

void take_off_troposphere(std::vector<model::Epoch>& epochs, const Vec3& base_m, const Vec3& initial_baseline_m) {
    std::vector<EpochTerms> terms(epochs.size());
    for (std::size_t i = 0; i < epochs.size(); ++i) {
        auto& epoch = epochs[i];
        auto& t = terms[i];
        t.moving = epoch.velocity_mps.has_value();
        t.troposphere_removed = &epoch.troposphere_removed;
        for (auto* list : {&epoch.references, &epoch.nonref}) {
            for (auto& s : *list) {
                t.base.push_back({&s.base_code_m, &s.base_phase_m, &s.base_tx_pos});
                t.rover.push_back({&s.rover_code_m, &s.rover_phase_m, &s.rover_tx_pos});
                t.codes.push_back({s.base_code_m, s.rover_code_m, &s.base_tx_pos, &s.rover_tx_pos});
            }
        }
    }
    take_off(terms, base_m, initial_baseline_m);
}

}  // namespace veldrian_core::rtk_filter::troposphere
