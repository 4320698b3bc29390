// Receiver antenna phase-centre offset and variation along the line of
// sight, for the base and rover antennas of an RTK solve.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <string_view>
#include <utility>
#include <vector>

namespace veldrian_core::rtk_filter::antenna {

using Vec3 = std::array<double, 3>;

struct ReceiverAntennaCalibration {
    std::vector<std::pair<double, double>> noazi_pcv;               // (zenith_deg, value_m)
    std::vector<std::array<double, 3>> azimuth_pcv;                 // (azimuth_deg, zenith_deg, value_m)
    Vec3 pco_neu_m{};                                               // north, east, up
    friend bool operator==(const ReceiverAntennaCalibration&, const ReceiverAntennaCalibration&) = default;
};

// Buffers reused across calls.
struct ReceiverAntennaScratch {
    std::vector<double> azimuths;
    std::vector<std::pair<double, double>> lower;
    std::vector<std::pair<double, double>> upper;
    std::vector<std::pair<double, double>> pairs;
};

enum class ReceiverAntennaError : std::uint8_t {
    MissingPcv = 0,       // "RTK receiver antenna PCV calibration is missing"
    InvalidGeometry = 1,  // "RTK receiver antenna geometry is invalid"
};

std::string_view receiver_antenna_error_text(ReceiverAntennaError error);
// "missing_pcv", "invalid_geometry"
std::string_view receiver_antenna_error_kind(ReceiverAntennaError error);

// Offset projected on the line of sight less the variation, metres: what
// the antenna takes off the range to its reference point.
std::expected<double, ReceiverAntennaError> receiver_antenna_correction(const Vec3& sat_pos, const Vec3& rx_pos,
                                                                        const ReceiverAntennaCalibration& calibration,
                                                                        ReceiverAntennaScratch& scratch);

// Stable order by zenith under less-than (incomparable zeniths keep order).
void sorted_zenith_samples(std::vector<std::pair<double, double>>& pairs);

}  // namespace veldrian_core::rtk_filter::antenna
