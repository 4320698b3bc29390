// The input and option classes of the PPP correction functions. Satellite
// tokens are kept as the caller wrote them and parsed only when an input is
// converted to the core form for a build.
#pragma once

#include <pybind11/pybind11.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ppp_corrections/ppp_corrections.hpp"

namespace veldrian::bind::ppp {

namespace py = pybind11;
namespace core = veldrian_core::ppp_corrections;

struct Observation {
    std::string sat;
    double freq1_hz = 0.0;
    double freq2_hz = 0.0;
    std::optional<std::int8_t> glonass_channel;
};

struct Epoch {
    std::int32_t year = 0;
    std::uint8_t month = 0;
    std::uint8_t day = 0;
    std::uint8_t hour = 0;
    std::uint8_t minute = 0;
    double second = 0.0;
    double t_rx_j2000_s = 0.0;
    std::vector<Observation> observations;
};

struct Antenna {
    std::string sat;
    std::vector<core::SatelliteAntennaFrequency> frequencies;
    std::optional<core::CivilInstant> valid_from;
    std::optional<core::CivilInstant> valid_until;
};

struct AntennaOptions {
    std::string freq1_label;
    double freq1_hz = 0.0;
    std::string freq2_label;
    double freq2_hz = 0.0;
    std::vector<Antenna> antennas;
};

// The core options plus the antenna options as given (tokens unparsed).
struct Options {
    core::PppCorrectionsOptions value;
    std::optional<AntennaOptions> satellite_antenna;
};

// The seven input classes, in registration order (up to PoleTideOptions).
void add_input_classes(py::module_& module);
// PppCorrectionsOptions.
void add_options_class(py::module_& module);

// Argument readers: the held value of an instance, or None for the optional
// ones; a wrong type is the argument error naming `name`.
std::vector<Epoch> epochs_arg(py::handle obj, const char* name);
std::optional<AntennaOptions> antenna_options_arg(py::handle obj, const char* name);
std::optional<core::PoleTideOptions> pole_tide_arg(py::handle obj, const char* name);
std::optional<core::CodeBiasOptions> code_bias_arg(py::handle obj, const char* name);

// Core forms; an unreadable token raises ValueError "invalid satellite
// token: {token}".
std::vector<core::PppCorrectionEpoch> epochs_to_core(const std::vector<Epoch>& epochs);
core::SatelliteAntennaOptions antenna_options_to_core(const AntennaOptions& options);

}  // namespace veldrian::bind::ppp
