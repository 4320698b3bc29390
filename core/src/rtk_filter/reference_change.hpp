// Where a constellation's reference changes within an arc or a batch.
#pragma once

#include <cstddef>
#include <string>

namespace veldrian_core::rtk_filter {

// A constellation's reference from one epoch on: its single-difference id as
// the rows carry it.
struct ReferenceChange {
    std::size_t epoch_index = 0;
    std::string system;
    std::string reference;
    friend bool operator==(const ReferenceChange&, const ReferenceChange&) = default;
};

}  // namespace veldrian_core::rtk_filter
