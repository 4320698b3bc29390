// The two stateful objects of the fusion module as the binding files that
// share them see them: the filter and the recorder of a forward pass, each
// with its borrow flag (reading members shared, changing members
// exclusive).
#pragma once

#include "fusion/filter.hpp"
#include "fusion/smoother.hpp"
#include "kit/borrow.hpp"

namespace veldrian::bind::fusion {

struct FilterObject {
    explicit FilterObject(veldrian_core::fusion::loose::InertialFilter f) : filter(std::move(f)) {}
    BorrowFlag borrow;
    veldrian_core::fusion::loose::InertialFilter filter;
};

struct BuilderObject {
    explicit BuilderObject(veldrian_core::fusion::smoother::FusionRtsHistoryBuilder b) : builder(std::move(b)) {}
    BorrowFlag borrow;
    veldrian_core::fusion::smoother::FusionRtsHistoryBuilder builder;
};

}  // namespace veldrian::bind::fusion
