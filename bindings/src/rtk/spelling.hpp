// One spelling per satellite over an RTK arc's inputs. The arc solvers pair
// a satellite's rows across the receivers and the epochs, its position and
// its reference by their text, where a caller writing "G7" in one place and
// "G07" in another means one satellite: before a solve sees the arc, every
// token is spelled as the arc first spelled its satellite (epochs in order,
// lists before position tables, the reference selection last). An arc spelled
// one way throughout is left as it is, and two entries of one list or table
// that name one satellite are left for the solver's input check to refuse.
// Called without the interpreter lock, with the solve: it polls for Ctrl-C.
#pragma once

#include <vector>

#include "rtk/double_difference.hpp"
#include "rtk_filter/arc/arc.hpp"
#include "rtk_filter/arc/dual.hpp"

namespace veldrian::bind::rtk {

void one_spelling_per_satellite(std::vector<veldrian_core::rtk_filter::arc::RtkArcEpoch>& epochs,
                                veldrian_core::rtk::BaselineReferenceSelection& reference);
void one_spelling_per_satellite(std::vector<veldrian_core::rtk_filter::arc::RtkDualFrequencyArcEpoch>& epochs,
                                veldrian_core::rtk::BaselineReferenceSelection& reference);

}  // namespace veldrian::bind::rtk
