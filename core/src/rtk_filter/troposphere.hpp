// The troposphere between two receivers, taken off each one's codes and
// phases at its own position. Double differences cancel only what the two
// share: between receivers hundreds of metres apart in height, or tens of
// kilometres apart, what is left reaches decimetres at low elevation, all
// of it in the float's height and in the integers.
#pragma once

#include <optional>
#include <vector>

#include "rtk_filter/model.hpp"

namespace veldrian_core::rtk_filter::troposphere {

// One receiver's observation of one satellite, whose delay comes off.
struct Delayed {
    double* code_m = nullptr;
    double* phase_m = nullptr;
    const Vec3* satellite_m = nullptr;
};

// Both receivers' codes of one satellite, which place the rover.
struct CodePair {
    double base_code_m = 0.0;
    double rover_code_m = 0.0;
    const Vec3* base_satellite_m = nullptr;
    const Vec3* rover_satellite_m = nullptr;
};

// One epoch as the troposphere sees it; it borrows the epoch it was made from.
struct EpochTerms {
    std::vector<Delayed> base;
    std::vector<Delayed> rover;
    std::vector<CodePair> codes;
    bool moving = false;  // the epoch gives the rover a velocity
    std::optional<double> time_j2000_s;
    bool* troposphere_removed = nullptr;
};

// Takes the standard atmosphere's slant delay (Saastamoinen zenith delays,
// Niell mapping, the ionosphere-free arc's model) off both receivers in
// every epoch that does not already say its troposphere is gone, and says
// so on the epoch. The base is where the caller puts it. A rover that stays
// is placed at `initial_baseline_m` from the base, or, left at zero, where
// the epochs' codes put it (to metres, which is plenty for the troposphere);
// a rover that moves, at each epoch's own place from its codes and those of
// its neighbours. Epochs with no place for the rover are left as they are,
// and say their troposphere was not removed.
void take_off(std::vector<EpochTerms>& epochs, const Vec3& base_m, const Vec3& initial_baseline_m);

// The same for the rows of a batch solve.
void take_off_troposphere(std::vector<model::Epoch>& epochs, const Vec3& base_m, const Vec3& initial_baseline_m);

}  // namespace veldrian_core::rtk_filter::troposphere
