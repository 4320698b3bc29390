// The Python `Wgs84Geodetic` (a receiver position for DOP, look angles and
// covariance rotation) and its conversion to the core record.
#pragma once

#include <pybind11/pybind11.h>

#include "astro/frames/frame.hpp"

namespace veldrian::bind {

namespace py = pybind11;

// The three values as the constructor stored them: the latitude checked, the
// longitude only finite (it is range-checked when converted).
struct PyWgs84Geodetic {
    double lat_rad = 0.0;
    double lon_rad = 0.0;
    double height_m = 0.0;

    friend bool operator==(const PyWgs84Geodetic&, const PyWgs84Geodetic&) = default;
};

// The core record of an instance; ValueError "invalid frame value {field}:
// {reason}" when the core refuses it.
veldrian_core::frame::Wgs84Geodetic core_geodetic(const PyWgs84Geodetic& value);

}  // namespace veldrian::bind
