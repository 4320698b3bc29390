// How far before and after a query epoch a product's position interpolator
// may reach for nodes: one 11-node stencil plus the one nominal spacing by
// which a query may lie outside the nodes. Continuity verdicts widen their
// window by it.
#pragma once

#include <expected>

#include "error/error.hpp"

namespace veldrian_core::sp3 {
class Sp3;
}

namespace veldrian_core::sp3::continuity {

struct StencilExtent {
    double before_s = 0.0;
    double after_s = 0.0;  // always equal to before_s

    // InvalidInput when the header interval is not positive and finite, or
    // when the product has no epoch (or a first epoch that is not finite).
    static std::expected<StencilExtent, error::Error> for_sp3(const Sp3& product);

    friend bool operator==(const StencilExtent&, const StencilExtent&) = default;
};

}  // namespace veldrian_core::sp3::continuity
