/*
 * Keeps the ionospheric grid points of one SBAS mask issue and interpolates vertical delay and
 * variance between them, then scales both to a slant path. Delay messages enter through apply or
 * apply_in_place, which turn mask numbers into positions and update the point list, the lattice
 * index into it and the sorted axes. Queries run the other way: pierce point, surrounding cell
 * from the axes, corners through the index, then a weighted mean of four corners or a plane
 * through three. The index holds positions in the point list, so it has to be rebuilt whenever
 * points are removed.
 */
#include "sbas/store/grid.hpp"

#include <algorithm>
#include <cmath>
#include <compare>

#include "astro/math/elementary.hpp"
#include "ionex/slant.hpp"

namespace veldrian_core::sbas::store {
namespace {

constexpr double kSamePointDeg = 1e-9;
constexpr double kEarthRadiusKm = 6371.0;
constexpr double kShellHeightKm = 350.0;
constexpr double kL1Hz = 1575.42e6;
constexpr double kMinPairWidth = 0x1p-52;
constexpr double kPlaneDeterminantFloor = 1e-12;
constexpr double kGiveDegradation = 9e-8;

constexpr double kGiveVariance[15] = {0.0084, 0.0333, 0.0749, 0.1331, 0.2079, 0.2994, 0.4075, 0.5322,
                                      0.6735, 0.8315, 1.1974, 1.8709, 3.326,  20.787, 187.0826};

// Longitude brought into [-180, 180]; -180 and 180 stay as they are.
double normalise_lon(double lon) {
    // Infinity would keep the loop below running, since subtracting 360 leaves it unchanged.
    if (!std::isfinite(lon)) return lon;
    while (lon > 180.0) lon -= 360.0;
    while (lon < -180.0) lon += 360.0;
    return lon;
}

// Longitudes are compared after wrapping, so 190 and -170 match. -180 and 180 stay distinct, here
// as on the lattice.
bool same_point(double lat_a, double lon_a, double lat_b, double lon_b) {
    return std::abs(lat_a - lat_b) < kSamePointDeg &&
           std::abs(normalise_lon(lon_a) - normalise_lon(lon_b)) < kSamePointDeg;
}

// Sorted ascending, each value within 1e-9 of the last kept dropped. Grid
// positions are finite, so the plain order is the total order here.
void sort_distinct(std::vector<double>& values) {
    std::sort(values.begin(), values.end());
    std::vector<double> kept;
    kept.reserve(values.size());
    for (double v : values) {
        // Compares with the last kept value, not with the previous input, so a run of close values
        // cannot drift past the tolerance.
        if (kept.empty() || !(std::abs(v - kept.back()) < kSamePointDeg)) kept.push_back(v);
    }
    values = std::move(kept);
}

// The first consecutive pair lo <= x <= hi.
std::optional<std::pair<double, double>> bracket(const std::vector<double>& axis, double x) {
    // Writing k + 1 < size avoids the underflow of size - 1 on an empty axis. A value on an inner
    // node takes the lower pair: on 10, 15, 20 a query at 15 gives 10 to 15.
    for (std::size_t k = 0; k + 1 < axis.size(); ++k) {
        if (axis[k] <= x && x <= axis[k + 1]) return std::pair{axis[k], axis[k + 1]};
    }
    return std::nullopt;
}

struct Weighted {
    double lat, lon, value;
};

// The plane through three (lat, lon, value) points at (lat, lon); none for
// a determinant below 1e-12 in magnitude.
std::optional<double> plane(const Weighted& p1, const Weighted& p2, const Weighted& p3, double lat, double lon) {
    // Twice the signed area of the triangle in degrees; near zero the points lie on one line and
    // define no plane.
    const double d = p1.lon * (p2.lat - p3.lat) + p2.lon * (p3.lat - p1.lat) + p3.lon * (p1.lat - p2.lat);
    // The negated form also rejects a NaN determinant, which a plain less-than test would let
    // through.
    if (!(std::abs(d) >= kPlaneDeterminantFloor)) return std::nullopt;
    const double w1 = (p2.lon * p3.lat - p3.lon * p2.lat) + (p2.lat - p3.lat) * lon + (p3.lon - p2.lon) * lat;
    const double w2 = (p3.lon * p1.lat - p1.lon * p3.lat) + (p3.lat - p1.lat) * lon + (p1.lon - p3.lon) * lat;
    const double w3 = (p1.lon * p2.lat - p2.lon * p1.lat) + (p1.lat - p2.lat) * lon + (p2.lon - p1.lon) * lat;
    // Dividing by d turns w1 to w3 into weights that sum to one. Outside the triangle some are
    // negative, so the result can lie beyond the three values.
    return (w1 * p1.value + w2 * p2.value + w3 * p3.value) / d;
}

constexpr int kLatNodes = 37;  // -90 .. 90 by 5
constexpr int kLonNodes = 73;  // -180 .. 180 by 5

// The lattice node of a position, when it lies on one.
std::optional<int> lattice_node(double lat, double lon) {
    lon = normalise_lon(lon);
    const double a = (lat + 90.0) / 5.0;
    const double b = (lon + 180.0) / 5.0;
    const double ra = std::round(a);
    const double rb = std::round(b);
    // Tested before the casts, and negated so that NaN fails too; converting such a value to int
    // would be undefined.
    if (!(ra >= 0.0 && ra < kLatNodes && rb >= 0.0 && rb < kLonNodes)) return std::nullopt;
    // Only exact multiples of 5 degrees count as nodes. Other positions are left to the plain
    // search in find_point.
    if (!(std::abs(a - ra) == 0.0 && std::abs(b - rb) == 0.0)) return std::nullopt;
    // Row by latitude, column by longitude: 60, -180 gives 30 * 73 + 0 = 2190. Longitude 180 is
    // column 72, apart from -180 in column 0.
    return static_cast<int>(ra) * kLonNodes + static_cast<int>(rb);
}

// Filters a plane's result, which can turn negative near the missing fourth corner. With 0.0084 at
// both neighbours and 0.0333 at the opposite corner, that corner would get -0.0165.
std::optional<double> usable_variance(double v) {
    if (!std::isfinite(v) || v < 0.0) return std::nullopt;
    return v == 0.0 ? 0.0 : v;  // a negative zero counts as zero
}

}  // namespace

const char* unavailable_reason_label(SbasUnavailableReason reason) {
    return reason == SbasUnavailableReason::DoNotUse ? "do_not_use" : "not_monitored";
}

// Index 15 has no variance, and the test also keeps larger values out of the 15-entry table.
std::optional<double> give_variance_m2(std::uint8_t givei) {
    if (givei >= 15) return std::nullopt;
    return kGiveVariance[givei];
}

// Turns a band and a point number into latitude and longitude by counting through the band's
// points. Numbers start at 1; zero, a number past the band's last point and a band above 10 give
// none.
std::optional<std::pair<double, double>> igp_position(std::uint8_t band, std::uint16_t igp_number) {
    if (igp_number == 0) return std::nullopt;
    int v = igp_number;  // 1-based, counted down meridian by meridian
    if (band <= 8) {
        for (int j = 0; j < 8; ++j) {
            // Each of these bands spans eight meridians 5 degrees apart, with the first one 40
            // degrees east of the previous band's.
            const int lon = -180 + 40 * band + 5 * j;
            const bool odd_five = ((lon / 5) % 2) != 0;
            if (odd_five) {
                // These meridians hold 23 points from -55 to 55. In band 0, number 29 leaves 1
                // after the 28 points at -180, which is latitude -55 on -175.
                if (v <= 23) return std::pair{-55.0 + 5.0 * (v - 1), static_cast<double>(lon)};
                v -= 23;
                continue;
            }
            const bool north_extra = lon == -180 || lon == -90 || lon == 0 || lon == 90;
            const bool south_extra = lon == -140 || lon == -50 || lon == 40 || lon == 130;
            const int count = 27 + (north_extra ? 1 : 0) + (south_extra ? 1 : 0);
            if (v > count) {
                v -= count;
                continue;
            }
            // Position on the meridian, counted from the southernmost point.
            int k = v - 1;
            // The extra southern point comes first on its meridian. Once it is taken off, the
            // remaining index means the same on all the even meridians.
            if (south_extra) {
                if (k == 0) return std::pair{-85.0, static_cast<double>(lon)};
                --k;
            }
            double lat = 0.0;
            if (k < 2) {
                lat = k == 0 ? -75.0 : -65.0;
            } else if (k < 25) {
                lat = -55.0 + 5.0 * (k - 2);
            } else {
                // Index 27 is reached only on a meridian with the extra northern point, because
                // count has already bounded v.
                lat = k == 25 ? 65.0 : k == 26 ? 75.0 : 85.0;
            }
            return std::pair{lat, static_cast<double>(lon)};
        }
        return std::nullopt;
    }
    if (band > 10) return std::nullopt;
    // Bands 9 and 10 share one layout, mirrored across the equator: 72 points at 60 degrees, 36 at
    // each of 65, 70 and 75, and 12 at 85.
    const double sign = band == 9 ? 1.0 : -1.0;
    if (v <= 72) return std::pair{sign * 60.0, -180.0 + 5.0 * (v - 1)};
    v -= 72;
    for (double lat : {65.0, 70.0, 75.0}) {
        if (v <= 36) return std::pair{sign * lat, -180.0 + 10.0 * (v - 1)};
        v -= 36;
    }
    if (v <= 12) {
        // Only the 85-degree ring differs between the two bands: number 181 is 85, -180 in band 9
        // and -85, -170 in band 10.
        const double first = band == 9 ? -180.0 : -170.0;
        return std::pair{sign * 85.0, first + 30.0 * (v - 1)};
    }
    return std::nullopt;
}

// Builds a new grid and leaves current untouched. Points carry over only if the IODI matches;
// otherwise, or with no current grid, the message starts from an empty one.
SbasIonoGrid SbasIonoGrid::apply(const SbasIonoGrid* current, const SbasIonoDelays& delays,
                                 const std::vector<std::uint16_t>& active_igps, double t_j2000_s) {
    SbasIonoGrid grid;
    if (current != nullptr && current->iodi_ == delays.iodi) grid = *current;
    grid.apply_in_place(delays, active_igps, t_j2000_s);
    return grid;
}

void SbasIonoGrid::apply_in_place(const SbasIonoDelays& delays, const std::vector<std::uint16_t>& active_igps,
                                  double t_j2000_s) {
    SbasIonoGrid& grid = *this;
    // Point numbers are relative to the mask, so points received under another IODI cannot be kept
    // beside the new ones.
    if (grid.iodi_ != delays.iodi) {
        grid.igps_.clear();
        grid.unavailable_.clear();
    }
    // Must follow the clearing above: an old index would point into an emptied list.
    if (grid.node_index_.empty() || grid.igps_.empty()) grid.rebuild_index();
    for (std::size_t i = 0; i < delays.entries.size(); ++i) {
        // Each block covers 15 places of the active mask, so block 2, entry 3 is place 33. Entries
        // past the end of the mask are skipped.
        const std::size_t k = static_cast<std::size_t>(delays.block_id) * 15 + i;
        if (k >= active_igps.size()) continue;
        const auto where = igp_position(delays.band_number, active_igps[k]);
        if (!where) continue;
        const auto [lat, lon] = *where;
        const auto& entry = delays.entries[i];
        // Dropping the old record first keeps a position from being listed twice, or from staying
        // unavailable once a usable delay arrives.
        std::erase_if(grid.unavailable_,
                      [&](const SbasUnavailableIgp& p) { return same_point(p.lat_deg, p.lon_deg, lat, lon); });
        // Either marker withdraws the point. If both are present, the delay marker decides the
        // reason.
        if (entry.vertical_delay == 511 || entry.givei == 15) {
            if (grid.find_point(lat, lon) >= 0) {
                std::erase_if(grid.igps_,
                              [&](const SbasIgp& p) { return same_point(p.lat_deg, p.lon_deg, lat, lon); });
                // Erasing shifts the points behind it, so the stored indices are stale until this
                // rebuild; the next entry already relies on them.
                grid.rebuild_index();
            }
            grid.unavailable_.push_back({lat, lon, entry.vertical_delay, entry.givei,
                                         entry.vertical_delay == 511 ? SbasUnavailableReason::DoNotUse
                                                                     : SbasUnavailableReason::NotMonitored});
            continue;
        }
        // Delays come in steps of 0.125 m, so 8 is 1 m and the largest usable value, 510, is 63.75
        // m.
        const SbasIgp point{give_variance_m2(entry.givei), lat, lon, entry.vertical_delay * 0.125, t_j2000_s};
        const int found = grid.find_point(lat, lon);
        if (found >= 0) {
            // Replacing in place leaves the index valid.
            grid.igps_[static_cast<std::size_t>(found)] = point;
        } else {
            grid.igps_.push_back(point);
            if (const auto node = lattice_node(lat, lon)) {
                // An appended point needs just its own node set, which saves a full rebuild.
                grid.node_index_[static_cast<std::size_t>(*node)] = static_cast<int>(grid.igps_.size() - 1);
            }
        }
    }
    grid.iodi_ = delays.iodi;
    // Once at the end is enough, because find_point does not use the axes.
    grid.rebuild_axes();
}

void SbasIonoGrid::rebuild_index() {
    node_index_.assign(static_cast<std::size_t>(kLatNodes * kLonNodes), -1);
    // Walks backwards so that the first of several points on a node wins, as it does in the plain
    // search.
    for (std::size_t k = igps_.size(); k-- > 0;) {
        if (const auto node = lattice_node(igps_[k].lat_deg, igps_[k].lon_deg)) {
            node_index_[static_cast<std::size_t>(*node)] = static_cast<int>(k);
        }
    }
}

int SbasIonoGrid::find_point(double lat_deg, double lon_deg) const {
    // Off the lattice (never for broadcast points), or before any index:
    // the plain search.
    const auto node = lattice_node(lat_deg, lon_deg);
    if (node && !node_index_.empty()) return node_index_[static_cast<std::size_t>(*node)];
    for (std::size_t k = 0; k < igps_.size(); ++k) {
        if (same_point(igps_[k].lat_deg, igps_[k].lon_deg, lat_deg, lon_deg)) return static_cast<int>(k);
    }
    return -1;
}

void SbasIonoGrid::rebuild_axes() {
    lats_.clear();
    lons_.clear();
    for (const auto& p : igps_) {
        lats_.push_back(p.lat_deg);
        lons_.push_back(normalise_lon(p.lon_deg));
    }
    sort_distinct(lats_);
    sort_distinct(lons_);
}

// Finds the cell around a position from the axis values present in the grid, so its sides may be
// wider than 5 degrees. A corner holds -1 where no point is stored; a position outside the axes
// has no cell.
std::optional<SbasIonoGrid::Cell> SbasIonoGrid::cell_at(double lat_deg, double lon_deg) const {
    if (lats_.size() < 2 || lons_.size() < 2) return std::nullopt;
    const auto lat_pair = bracket(lats_, lat_deg);
    const auto lon_pair = bracket(lons_, lon_deg);
    if (!lat_pair || !lon_pair) return std::nullopt;
    if (lat_pair->second - lat_pair->first < kMinPairWidth) return std::nullopt;
    if (lon_pair->second - lon_pair->first < kMinPairWidth) return std::nullopt;
    Cell cell{lat_pair->first, lat_pair->second, lon_pair->first, lon_pair->second, {-1, -1, -1, -1}};
    const double corner_lat[4] = {cell.lat_lo, cell.lat_lo, cell.lat_hi, cell.lat_hi};
    const double corner_lon[4] = {cell.lon_lo, cell.lon_hi, cell.lon_lo, cell.lon_hi};
    for (int c = 0; c < 4; ++c) cell.corners[c] = find_point(corner_lat[c], corner_lon[c]);
    return cell;
}

// Interpolates delay and variance with four corners, or with exactly three; fewer give nothing.
// The variance can be missing while the delay is valid, so callers have to check it separately.
std::optional<std::pair<double, std::optional<double>>> SbasIonoGrid::delay_variance_at_ipp(double lat_deg,
                                                                                           double lon_deg) const {
    const auto cell = cell_at(lat_deg, lon_deg);
    if (!cell) return std::nullopt;
    int found = 0;
    for (int c : cell->corners) found += c >= 0 ? 1 : 0;
    if (found == 4) {
        const double x = (lat_deg - cell->lat_lo) / (cell->lat_hi - cell->lat_lo);
        const double y = (lon_deg - cell->lon_lo) / (cell->lon_hi - cell->lon_lo);
        // Same order as the corners: low-low, low-high, high-low, high-high in latitude and
        // longitude. For 12, 21 in a cell of 10 to 15 by 20 to 25, x is 0.4 and y is 0.2, giving
        // 0.48, 0.12, 0.32 and 0.08.
        const double w[4] = {(1 - x) * (1 - y), (1 - x) * y, x * (1 - y), x * y};
        double delay = 0.0;
        double variance = 0.0;
        bool all_variances = true;
        for (int c = 0; c < 4; ++c) {
            const SbasIgp& p = igps_[static_cast<std::size_t>(cell->corners[c])];
            delay += w[c] * p.vertical_delay_m;
            if (p.give_variance_m2) {
                variance += w[c] * *p.give_variance_m2;
            } else {
                // One corner without a variance voids the whole sum, as its weight would otherwise
                // be lost silently.
                all_variances = false;
            }
        }
        return std::pair{delay, all_variances ? std::optional<double>(variance) : std::nullopt};
    }
    if (found != 3) return std::nullopt;
    std::vector<const SbasIgp*> points;
    for (int c : cell->corners) {
        if (c >= 0) points.push_back(&igps_[static_cast<std::size_t>(c)]);
    }
    auto at = [&](auto value) {
        return plane({points[0]->lat_deg, points[0]->lon_deg, value(*points[0])},
                     {points[1]->lat_deg, points[1]->lon_deg, value(*points[1])},
                     {points[2]->lat_deg, points[2]->lon_deg, value(*points[2])}, lat_deg, lon_deg);
    };
    const auto delay = at([](const SbasIgp& p) { return p.vertical_delay_m; });
    if (!delay) return std::nullopt;
    std::optional<double> variance;
    if (points[0]->give_variance_m2 && points[1]->give_variance_m2 && points[2]->give_variance_m2) {
        const auto v = at([](const SbasIgp& p) { return *p.give_variance_m2; });
        if (v) variance = usable_variance(*v);
    }
    return std::pair{*delay, variance};
}

std::optional<double> SbasIonoGrid::variance_at_ipp(double lat_deg, double lon_deg) const {
    const auto dv = delay_variance_at_ipp(lat_deg, lon_deg);
    if (!dv || !dv->second) return std::nullopt;
    return usable_variance(*dv->second);
}

std::optional<double> SbasIonoGrid::slant_delay_m(const IonoLookPosition& receiver, double elevation_rad,
                                                  double azimuth_rad, double frequency_hz) const {
    if (!std::isfinite(frequency_hz) || !(frequency_hz > 0.0) || igps_.empty()) return std::nullopt;
    const auto pp = ionex::slant::pierce_point(receiver.lat_rad, receiver.lon_rad, azimuth_rad, elevation_rad,
                                               kEarthRadiusKm, kShellHeightKm);
    const auto dv = delay_variance_at_ipp(pp.lat_deg, normalise_lon(pp.lon_deg));
    if (!dv) return std::nullopt;
    // Stretches the vertical delay to the slant path: sin_zp of 0.6 gives 1 / 0.8 = 1.25.
    const double obliquity = 1.0 / std::sqrt(1.0 - pp.sin_zp * pp.sin_zp);
    const double ratio = kL1Hz / frequency_hz;
    // The delay falls with the square of the frequency, so half of L1 gives four times the L1
    // value.
    return ratio * ratio * obliquity * dv->first;
}

std::optional<double> SbasIonoGrid::slant_variance_m2(const IonoLookPosition& receiver, double elevation_rad,
                                                      double azimuth_rad, double frequency_hz,
                                                      double t_j2000_s) const {
    if (!std::isfinite(frequency_hz) || !(frequency_hz > 0.0) || igps_.empty()) return std::nullopt;
    const auto pp = ionex::slant::pierce_point(receiver.lat_rad, receiver.lon_rad, azimuth_rad, elevation_rad,
                                               kEarthRadiusKm, kShellHeightKm);
    const double lat = pp.lat_deg;
    const double lon = normalise_lon(pp.lon_deg);
    const auto cell = cell_at(lat, lon);
    if (!cell) return std::nullopt;
    // Growth of a point's variance with the time since reception, in either direction: 3.326 m²
    // after 600 s gives about 1.8e-4 m².
    auto q = [&](const SbasIgp& p) {
        if (!p.give_variance_m2) return 0.0;
        return kGiveDegradation * *p.give_variance_m2 * std::abs(t_j2000_s - p.received_j2000_s);
    };
    int found = 0;
    for (int c : cell->corners) found += c >= 0 ? 1 : 0;
    std::optional<double> value;
    if (found == 4) {
        const double x = (lat - cell->lat_lo) / (cell->lat_hi - cell->lat_lo);
        const double y = (lon - cell->lon_lo) / (cell->lon_hi - cell->lon_lo);
        const double w[4] = {(1 - x) * (1 - y), (1 - x) * y, x * (1 - y), x * y};
        double sum = 0.0;
        for (int c = 0; c < 4; ++c) sum += w[c] * q(igps_[static_cast<std::size_t>(cell->corners[c])]);
        value = sum;
    } else if (found == 3) {
        std::vector<Weighted> points;
        for (int c : cell->corners) {
            if (c < 0) continue;
            const SbasIgp& p = igps_[static_cast<std::size_t>(c)];
            points.push_back({p.lat_deg, p.lon_deg, q(p)});
        }
        value = plane(points[0], points[1], points[2], lat, lon);
    }
    if (!value) return std::nullopt;
    const double obliquity = 1.0 / std::sqrt(1.0 - pp.sin_zp * pp.sin_zp);
    const double obliquity_sq = obliquity * obliquity;
    const double ratio = kL1Hz / frequency_hz;
    const double ratio_sq = ratio * ratio;
    // A variance scales with the square of the delay factor, hence the fourth power of the
    // frequency ratio and the squared obliquity.
    return ratio_sq * ratio_sq * obliquity_sq * *value;
}

}  // namespace veldrian_core::sbas::store
