// The pseudorange transmit geometry from a satellite state already fetched:
// a solve that places one satellite at one transmit epoch for many receiver
// positions asks the source once.
#pragma once

#include <expected>

#include "observables/ephemeris_source.hpp"
#include "observables/predict.hpp"

namespace veldrian_core::observables {

// `pseudorange_transmit_geometry` with the source's answer at the transmit
// epoch (selected at the receive epoch) and the receiver's frame
// (`topocentric_receiver`) given: the same checks in the same order, the
// same bits.
std::expected<PseudorangeTransmitGeometry, ObservablesError> pseudorange_transmit_geometry_with_state(
    const std::expected<ObservableStateGroupDelayRemark, ObservablesError>& state,
    const std::expected<ReceiverFrame, ObservablesError>& frame, const Vec3& receiver_ecef_m, bool sagnac,
    double t_rx_j2000_s, double transmit_time_j2000_s);

}  // namespace veldrian_core::observables
