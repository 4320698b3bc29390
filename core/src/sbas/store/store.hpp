// The SBAS corrections of each broadcasting GEO, fed one decoded message at
// a time with the GEO and the reception time. Times are J2000 seconds on the
// GNSS week axis (tow + week * 604800 - 630763200), without leap seconds or
// scale conversion. Nothing expires inside the store: later messages
// replace entries, and staleness is judged when a look-up is asked.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "astro/time/exact_epoch.hpp"
#include "astro/time/model.hpp"
#include "error/error.hpp"
#include "id/id.hpp"
#include "sbas/message/message.hpp"
#include "sbas/store/grid.hpp"

namespace veldrian_core::sbas::store {

using astro::time::exact::ExactEpoch;
using astro::time::exact::ExactEpochQuery;
using id::GnssSatelliteId;

inline constexpr double kGnssWeekZeroToJ2000_s = 630763200.0;
inline constexpr double kDefaultMaxAge_s = 360.0;

// tow_s + week * 604800 - 630763200.
double gnss_week_axis_j2000_s(std::uint32_t week, double tow_s);

template <typename T>
struct Timed {
    T value;
    double at_j2000_s = 0.0;
    friend bool operator==(const Timed&, const Timed&) = default;
};

struct SbasFastCorrection {
    double prc_m = 0.0;
    double rrc_m_s = 0.0;
    double t_of_j2000_s = 0.0;  // receipt time + the system latency then
    std::uint8_t udrei = 0;
    std::uint8_t iodf = 0;
    friend bool operator==(const SbasFastCorrection&, const SbasFastCorrection&) = default;
};

struct SbasLongTermCorrection {
    std::array<double, 3> delta_ecef_m{};
    std::array<double, 3> delta_ecef_rate_m_s{};
    double delta_af0_s = 0.0;
    double delta_af1_s_s = 0.0;
    double t0_j2000_s = 0.0;
    std::uint8_t iode = 0;
    friend bool operator==(const SbasLongTermCorrection&, const SbasLongTermCorrection&) = default;
};

struct SbasGeoPositionClock {
    std::array<double, 3> position_ecef_m{};
    double clock_offset_s = 0.0;
};

struct SbasGeoState {
    std::array<double, 3> position_ecef_m{};
    std::array<double, 3> velocity_ecef_m_s{};
    std::array<double, 3> acceleration_ecef_m_s2{};
    double clock_offset_s = 0.0;
    double clock_drift_s_s = 0.0;
    double t0_j2000_s = 0.0;
    std::uint8_t ura = 0;

    SbasGeoPositionClock state_at(double t_j2000_s) const;
    std::optional<SbasGeoPositionClock> state_at_epoch_query(const ExactEpochQuery& query) const;
    std::optional<SbasGeoPositionClock> state_at_exact_epoch(const ExactEpoch& epoch) const;
    friend bool operator==(const SbasGeoState&, const SbasGeoState&) = default;
};

// One active PRN-mask bit: the satellite it names, or none with its 1-based
// mask number.
struct MaskSlot {
    std::optional<GnssSatelliteId> satellite;
    std::uint8_t mask_number = 0;
    friend bool operator==(const MaskSlot&, const MaskSlot&) = default;
};

// Mask number 1..210 to its satellite: 1-37 GPS, 38-61 GLONASS, 120-158
// SBAS; none elsewhere.
std::optional<GnssSatelliteId> mask_number_satellite(unsigned mask_number);

struct GeoPartition {
    std::optional<Timed<SbasGeoState>> geo_nav;
    std::optional<double> do_not_use_until_j2000_s;
    std::optional<Timed<SbasIonoGrid>> iono_grid;
    std::map<std::uint8_t, std::vector<MaskSlot>> prn_masks;
    std::map<std::uint8_t, std::uint64_t> unassigned_mask_corrections;
    std::map<GnssSatelliteId, Timed<SbasFastCorrection>> fast;
    std::map<GnssSatelliteId, SbasFastCorrection> last_fast;
    std::map<GnssSatelliteId, Timed<SbasLongTermCorrection>> long_term;
    std::map<std::pair<std::uint8_t, std::uint8_t>, SbasIgpMask> igp_masks;
    std::set<GnssSatelliteId> unusable;
    std::map<GnssSatelliteId, double> fast_received_j2000_s;
    std::map<GnssSatelliteId, std::uint8_t> degradation_indicators;
    double system_latency_s = 0.0;
    double last_message_j2000_s = 0.0;
    std::optional<std::uint8_t> iodp;
    friend bool operator==(const GeoPartition&, const GeoPartition&) = default;
};

// UDRE variance (m^2) by UDREI; 0 for 14 and 15.
double udre_variance_m2(std::uint8_t udrei);
// Fast-correction degradation factor (m/s^2) by indicator; 0 takes 0.0058.
double degradation_factor_m_s2(std::uint8_t ai);

class SbasCorrectionStore {
public:
    explicit SbasCorrectionStore(double max_age_s = kDefaultMaxAge_s) : max_age_s_(max_age_s) {}

    // Refused (store unchanged) for a GEO that is no SBAS satellite and for a
    // message whose data field cannot be written.
    std::expected<void, error::Error> ingest(const SbasMessage& message, GnssSatelliteId geo,
                                             const astro::time::model::GnssWeekTow& time);

    const std::map<GnssSatelliteId, GeoPartition>& geos() const { return geos_; }
    const GeoPartition* partition(GnssSatelliteId geo) const;
    double max_age_s() const { return max_age_s_; }

    const Timed<SbasFastCorrection>* fast(GnssSatelliteId geo, GnssSatelliteId satellite) const;
    const Timed<SbasFastCorrection>* fresh_fast(GnssSatelliteId geo, GnssSatelliteId satellite, double t) const;
    const Timed<SbasLongTermCorrection>* long_term(GnssSatelliteId geo, GnssSatelliteId satellite) const;
    const Timed<SbasGeoState>* geo_nav(GnssSatelliteId geo) const;
    const SbasIonoGrid* iono_grid(GnssSatelliteId geo) const;
    const SbasIonoGrid* fresh_iono_grid(GnssSatelliteId geo, double t) const;
    bool is_disabled_at_epoch_query(GnssSatelliteId geo, const ExactEpochQuery& query) const;
    std::optional<double> fast_correction_variance_m2(GnssSatelliteId geo, GnssSatelliteId satellite,
                                                      double t) const;
    std::optional<double> fast_correction_variance_at_epoch_query(GnssSatelliteId geo, GnssSatelliteId satellite,
                                                                  const ExactEpochQuery& query) const;
    // GEOs usable at t, most recent last message first.
    std::vector<GnssSatelliteId> ready_geos(double t) const;
    const std::map<std::uint8_t, std::uint64_t>* unassigned_mask_corrections(GnssSatelliteId geo) const;

    friend bool operator==(const SbasCorrectionStore&, const SbasCorrectionStore&) = default;

private:
    std::map<GnssSatelliteId, GeoPartition> geos_;
    double max_age_s_;
};

// |query - stamp| <= window, exactly; false when the stamp is no exact epoch.
bool fresh_at_epoch_query(const ExactEpochQuery& query, double window, double stamp_j2000_s);

// A broadcast time of day (raw count of 16 s) taken within half a day of the
// rounded reception time.
double resolve_time_of_day_j2000_s(std::uint32_t raw_16s, std::uint32_t week, double tow_s);

}  // namespace veldrian_core::sbas::store
