// What the assembly of single-point positioning inputs from RINEX reads of
// a broadcast navigation product: the ionosphere coefficients in effect at
// a time and the broadcast corrections of the whole file.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>

#include "rinex_nav/header.hpp"

namespace veldrian_core::positioning {

struct RinexSppIonosphere {
    std::optional<rinex_nav::KlobucharAlphaBeta> beidou_klobuchar;
    std::optional<std::array<double, 3>> nequick_g;
    std::array<double, 8> gps_klobuchar{};  // alpha then beta; zeros when none is in effect
};

struct RinexSppBroadcastCorrections {
    std::map<std::uint8_t, std::int8_t> glonass_frequency_channels;
    std::array<double, 8> gps_klobuchar{};  // zeros when absent
    std::optional<rinex_nav::KlobucharAlphaBeta> beidou_klobuchar;
    std::optional<std::array<double, 3>> nequick_g;
};

class RinexSppAssemblySource {
public:
    virtual ~RinexSppAssemblySource() = default;
    virtual RinexSppIonosphere rinex_spp_ionosphere_at(double t) const = 0;
    virtual RinexSppBroadcastCorrections rinex_spp_broadcast_corrections() const = 0;
};

}  // namespace veldrian_core::positioning
