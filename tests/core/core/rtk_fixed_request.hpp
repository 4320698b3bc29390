// The validated fixed solve's request over a test arc: any value holding
// one arc's epochs, ids, satellites, wavelengths, offsets and model.
#pragma once

#include "rtk_filter/fixed.hpp"
#include "rtk_synthetic.hpp"

namespace rtk_synthetic {

template <typename Arc>
veldrian_core::rtk_filter::fixed::ValidatedFixedRequest validated_request(const Arc& arc) {
    veldrian_core::rtk_filter::fixed::ValidatedFixedRequest r;
    r.epochs = arc.epochs;
    r.ambiguity_ids = arc.ids;
    r.ambiguity_satellites = &arc.satellites;
    r.wavelengths_m = &arc.wavelengths;
    r.offsets_m = &arc.offsets;
    r.model = arc.model;
    r.base = kBase;
    return r;
}

}  // namespace rtk_synthetic
