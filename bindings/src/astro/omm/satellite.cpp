// `Omm.to_satellite`: the message's SGP4 element set, initialised into the
// propagation module's `OmmSatellite`.
#include <utility>

#include "astro/omm/sgp4_bridge.hpp"
#include "astro/sgp4/satellite.hpp"
#include "astro/omm/errors.hpp"
#include "astro/omm/values.hpp"
#include "astro/propagation/propagation.hpp"

namespace veldrian::bind {

namespace omm = veldrian_core::astro::omm;
namespace sgp4 = veldrian_core::astro::sgp4;

namespace {

py::object to_satellite(const omm::Omm& message) {
    // The bridge refuses every message the satellite constructor would
    // refuse for OMM reasons, so those arrive with their detail; only the
    // SGP4 initialisation itself can still fail. Initialising from this
    // element set gives the satellite `Satellite::from_omm` would build,
    // without converting the message twice.
    auto elements = omm::to_element_set(message);
    if (!elements) throw to_omm_err(elements.error());
    auto satellite = sgp4::Satellite::from_elements_with_opsmode(*elements, sgp4::OpsMode::Improved);
    if (!satellite) throw to_tle_err(satellite.error().display());
    return propagation::make_omm_satellite(std::move(*satellite));
}

}  // namespace

void def_omm_to_satellite(py::class_<omm::Omm>& cls) {
    cls.def("to_satellite", &to_satellite,
            "to_satellite($self)\n--\n\n"
            "Initialize an SGP4/SDP4 satellite from this OMM using the core\n"
            "`Omm::to_element_set` and `Satellite::from_omm` routes. Raises\n"
            "`OmmParseError` with structured details for incompatible metadata or\n"
            "missing required fields; SGP4 initialization failures raise\n"
            "`TleParseError`. The returned `OmmSatellite` propagates UTC unix-\n"
            "microsecond epochs to TEME states through `OmmSatellite.propagate`.");
}

}  // namespace veldrian::bind
