// A synthetic RTK arc as the validated fixed solve takes it: its epochs, its
// ambiguities with their satellites and scales, and the measurement model.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "rtk_filter/fixed.hpp"
#include "rtk_synthetic.hpp"

namespace rtk_synthetic {

struct FixedArc {
    std::vector<veldrian_core::rtk_filter::model::Epoch> epochs;
    std::vector<veldrian_core::rtk_filter::AmbiguityId> ids;
    std::map<veldrian_core::rtk_filter::AmbiguityId, std::string> satellites;
    std::map<veldrian_core::rtk_filter::AmbiguityId, double> wavelengths;
    std::map<veldrian_core::rtk_filter::AmbiguityId, double> offsets;
    veldrian_core::rtk_filter::model::RtkMeasurementModel model{
        0.3, 0.003, veldrian_core::rtk_filter::model::StochasticModel::Rtklib, false};
};

inline veldrian_core::rtk_filter::fixed::ValidatedFixedRequest validated_request(const FixedArc& arc) {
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
