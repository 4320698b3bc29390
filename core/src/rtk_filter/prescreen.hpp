// The screen of the sequential filter run ahead of the batch solvers: one
// static float pass over the epochs, no integer search, whose per-epoch
// screen marks the codes to leave out and gives each phase that jumped a new
// single-difference id from its epoch on. A batch float has no state to
// predict an epoch from; the pass builds one, so that a false code or an
// unflagged slip is judged against the epochs before it in every solver
// alike.
#pragma once

#include <cstddef>
#include <map>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "rtk_filter/model.hpp"
#include "rtk_filter/update.hpp"

namespace veldrian_core::rtk_filter::prescreen {

struct ScreenedEpochs {
    std::vector<model::Epoch> epochs;  // the input, code outliers marked, slipped phases renamed
    std::vector<std::vector<std::string>> code_outliers;  // per epoch
    std::vector<std::vector<std::string>> phase_outliers;  // per epoch
    std::vector<std::vector<std::string>> phase_slips;    // per epoch
    // The pieces a slip put a fraction of a cycle off every whole number
    // (single-difference ids): no integers, so the batch never fixes them.
    std::set<std::string> fractional_pieces;
    // The pass's float baseline after each epoch: its prior keeps it where
    // the epoch alone places the baseline nowhere.
    std::vector<Vec3> baselines_m;
    bool changed = false;
    // A reference's own slip handed its datum to another satellite from
    // that epoch on: the epochs' references are no longer the input's.
    bool references_moved = false;
    // Then, by constellation, the one wavelength every difference of a
    // constellation whose datum moved had (none of them with an offset):
    // the differences the move forms are on it.
    std::map<std::string, double> plain_scales;
    // The screen named observations whose exclusion would leave the batch
    // less than a float without a prior needs: it made none of them (the
    // epochs are the input's), and the batch answers its float unfixed.
    bool spent = false;
};

// What a spent screen gives as the reason the batch stays unfixed.
inline constexpr std::string_view kSpentRejection =
    "screen: spent, no spare observation to set a suspect aside";

// Whether a batch float without a prior has what it needs: as many double
// differences (codes and phases the screen left in) as unknowns, and an
// epoch whose codes place the baseline on their own (three double
// differences).
bool leaves_enough(std::span<const model::Epoch> epochs);
// Whether any one code of the batch could leave it and the rest still be
// enough.
bool has_spare_code(std::span<const model::Epoch> epochs);

// None when the pass cannot run (an epoch it cannot solve): the batch then
// goes ahead unscreened and reports as it always did.
std::optional<ScreenedEpochs> screen_epochs(std::span<const model::Epoch> epochs, const Vec3& base_m,
                                            const model::RtkMeasurementModel& model, const Vec3& initial_baseline_m,
                                            const std::map<AmbiguityId, double>& wavelengths_m,
                                            const std::map<AmbiguityId, double>& offsets_m,
                                            const update::ReceiverAntennaPair* receiver_antenna);

// A batch's double differences against a later reference are integers of
// their own unless its rows say otherwise; yet where the later reference's
// piece was observed throughout the earlier reference's epochs, the
// differences against it there are the same unknowns as after the change. Per
// constellation, the piece (a satellite's single-difference id) that observes
// the most epochs of spans (runs of epochs with one reference piece)
// throughout, the longest-serving reference among equals, becomes the
// reference of each such span: the rows of each epoch are the same
// information against either reference, a span's boundaries can only go, and
// the satellites continuing across them keep one ambiguity each (the caller's
// references G03 then G22 left eight differences of 115 s apart from the
// rest, and the batch float too weak to fix). With scales, only a
// constellation whose differences all share one wavelength and carry no
// offset (an offset is tied to the reference it was formed against), and the
// differences the new references form are added to them. Whether any epoch
// changed.
bool one_reference_piece(std::vector<model::Epoch>& epochs, std::map<AmbiguityId, double>* wavelengths_m,
                         std::map<AmbiguityId, double>* offsets_m);

// Scale tables extended to the double differences of `epochs` in the
// constellations of `plain_scales` (ScreenedEpochs'), each on its
// constellation's wavelength with no offset.
void extend_plain_scales(std::span<const model::Epoch> epochs, const std::map<std::string, double>& plain_scales,
                         std::map<AmbiguityId, double>& wavelengths_m, std::map<AmbiguityId, double>& offsets_m);

// A scale table of double differences (a batch's) given, by satellite of
// `epochs`, the entry `piece_scale` reads as the satellite's carrier: the
// one value every piece of the satellite's phase the table names carries,
// or for a satellite the table names no piece of (only ever the
// reference), its constellation's one value; none where they differ (an
// offset, `tied_to_reference`, only when that is none).
void carrier_scales(std::map<AmbiguityId, double>& scales, const std::map<AmbiguityId, std::string>& satellites,
                    std::span<const model::Epoch> epochs, bool tied_to_reference);

// Scale tables extended to the double-difference ids of the screened epochs
// that the tables lack, each piece on its carrier (`carrier_scales`,
// `piece_scale`).
void extend_scales(std::map<AmbiguityId, double>& scales, std::span<const AmbiguityId> ids,
                   const std::map<AmbiguityId, std::string>& satellites, std::span<const model::Epoch> epochs,
                   bool tied_to_reference);

}  // namespace veldrian_core::rtk_filter::prescreen
