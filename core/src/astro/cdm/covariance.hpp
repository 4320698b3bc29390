// The RTN covariance of a CDM object as a full symmetric matrix: the
// position block, then the velocity, drag, solar-radiation-pressure and
// thrust rows as far as they form an unbroken chain, checked finite and
// positive semidefinite. `CdmObject::to_covariance_rtn` is defined here.
#pragma once

#include "astro/cdm/model.hpp"
