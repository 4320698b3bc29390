// One GEO's ionospheric grid, built from its IGP masks (type 18) and delay
// messages (type 26): vertical delays with their GIVE variances at the grid
// points, and by interpolation at a ray's pierce point a slant delay on any
// frequency and a slant variance.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "sbas/iono_grid.hpp"
#include "sbas/message/message.hpp"

namespace veldrian_core::sbas::store {

struct SbasIgp {
    std::optional<double> give_variance_m2;  // present for GIVEI 0..14
    double lat_deg = 0.0;
    double lon_deg = 0.0;
    double vertical_delay_m = 0.0;
    double received_j2000_s = 0.0;  // the delay message that last set the point
    friend bool operator==(const SbasIgp&, const SbasIgp&) = default;
};

enum class SbasUnavailableReason : std::uint8_t { DoNotUse, NotMonitored };
// "do_not_use" or "not_monitored".
const char* unavailable_reason_label(SbasUnavailableReason reason);

struct SbasUnavailableIgp {
    double lat_deg = 0.0;
    double lon_deg = 0.0;
    std::uint16_t vertical_delay = 0;  // raw
    std::uint8_t givei = 0;            // raw
    SbasUnavailableReason reason = SbasUnavailableReason::DoNotUse;
    friend bool operator==(const SbasUnavailableIgp&, const SbasUnavailableIgp&) = default;
};

// GIVE variance (m^2) of a GIVEI; none for 15 ("not monitored").
std::optional<double> give_variance_m2(std::uint8_t givei);

// (latitude, longitude) in degrees of the 1-based IGP number of a band;
// none for numbers outside the band and bands above 10.
std::optional<std::pair<double, double>> igp_position(std::uint8_t band, std::uint16_t igp_number);

class SbasIonoGrid final : public veldrian_core::sbas::SbasIonoGrid {
public:
    const std::vector<SbasIgp>& igps() const { return igps_; }
    const std::vector<SbasUnavailableIgp>& unavailable_igps() const { return unavailable_; }
    std::uint8_t iodi() const { return iodi_; }

    // Applies one delay message against its band's active IGPs (bit order):
    // the points of `current` stay when its IODI is the message's, otherwise
    // the grid starts from none.
    static SbasIonoGrid apply(const SbasIonoGrid* current, const SbasIonoDelays& delays,
                              const std::vector<std::uint16_t>& active_igps, double t_j2000_s);
    // The same, rewriting this grid in place.
    void apply_in_place(const SbasIonoDelays& delays, const std::vector<std::uint16_t>& active_igps,
                        double t_j2000_s);

    // The vertical delay (m) and, where available, its variance at a pierce
    // point (degrees).
    std::optional<std::pair<double, std::optional<double>>> delay_variance_at_ipp(double lat_deg,
                                                                                 double lon_deg) const;

    // veldrian_core::sbas::SbasIonoGrid
    std::optional<double> slant_delay_m(const IonoLookPosition& receiver, double elevation_rad, double azimuth_rad,
                                        double frequency_hz) const override;
    std::optional<double> slant_variance_m2(const IonoLookPosition& receiver, double elevation_rad,
                                            double azimuth_rad, double frequency_hz,
                                            double t_j2000_s) const override;
    std::optional<double> variance_at_ipp(double lat_deg, double lon_deg) const override;

    friend bool operator==(const SbasIonoGrid& a, const SbasIonoGrid& b) {
        return a.igps_ == b.igps_ && a.unavailable_ == b.unavailable_ && a.iodi_ == b.iodi_;
    }

private:
    struct Cell {
        double lat_lo, lat_hi, lon_lo, lon_hi;
        // Corner indices into igps_ in the order (lo, lo), (lo, hi), (hi, lo),
        // (hi, hi); -1 where no point stands.
        int corners[4];
    };
    std::optional<Cell> cell_at(double lat_deg, double lon_deg) const;
    // The first usable point at the same place, or -1.
    int find_point(double lat_deg, double lon_deg) const;
    void rebuild_axes();
    void rebuild_index();

    std::vector<SbasIgp> igps_;
    std::vector<SbasUnavailableIgp> unavailable_;
    std::uint8_t iodi_ = 0;
    // Distinct sorted latitudes and normalised longitudes of igps_, rebuilt
    // whenever the points change, so look-ups need not sort.
    std::vector<double> lats_;
    std::vector<double> lons_;
    // Grid points lie on the 5-degree lattice: the index into igps_ of the
    // first point of each lattice node (-1 for none), kept with igps_.
    std::vector<int> node_index_;
};

}  // namespace veldrian_core::sbas::store
