// The sequential RTK arc: references chosen for the arc (one after another
// where no satellite spans it), then one filter update per epoch with
// integer fixing and hold, each ambiguity carried from the first epoch that
// observes it to the last. The pieces the
// static arc shares (epoch assembly, reference ids, scales) are here too.
#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "rtk_filter/arc/arc.hpp"
#include "rtk_filter/arc/preprocess.hpp"
#include "rtk_filter/arc/scale.hpp"

namespace veldrian_core::rtk_filter::arc {

std::expected<RtkArcSolution, RtkArcError> solve_rtk_arc(const std::vector<RtkArcEpoch>& epochs,
                                                         const RtkArcConfig& config);

// One row: the pair's single-difference id and observations, and the
// satellite's base-side, rover-side and shared positions.
std::expected<model::SatMeas, RtkArcError> sat_meas(std::size_t epoch_index, const NormalizedEpoch& epoch,
                                                    const std::string& satellite, const RtkArcObservation& base,
                                                    const RtkArcObservation& rover);

// The reference row of every constellation whose reference is in the
// epoch, then the other satellites in ascending order.
std::expected<model::Epoch, RtkArcError> build_epoch(std::size_t epoch_index, const NormalizedEpoch& epoch,
                                                     const std::map<std::string, std::string>& references,
                                                     const std::set<std::string>& reference_set,
                                                     const std::optional<Vec3>& velocity_mps, double dt_s);

// The configured table extended with one entry per single-difference id
// of the arc, resolved in epoch order with the satellite as fallback.
DerivedScales derived_scales(const std::vector<NormalizedEpoch>& epochs, const ScaleTable& source);

// The tables as the arc's references need them. Tables formed against one
// satellite of a constellation (every other satellite of the arc given a
// wavelength or an offset, it neither, and offsets not all zero, as the
// ionosphere-free arc's are) serve only while that satellite is the
// reference; their offsets carry the wide-lane integers of each difference
// against it. An automatic choice takes that satellite where every epoch
// holds it. Where the arc's reference is another (an elevation mask set the
// tables' own aside at some epochs), each difference is formed anew against
// it: a satellite's ambiguity against the new reference is its ambiguity
// against the old less the new reference's, so every offset moves by the new
// reference's and the old reference takes its negative. That needs one
// wavelength and a new reference in one piece; an automatic choice in
// several pieces gives way to the best satellite in one, and without one the
// refusal names the reference the tables need. None: the caller's tables
// serve as they are. `references` may change (automatic choice only).
// Constellations in `span_tables` follow their tables' own references and
// are left as they are.
std::expected<std::optional<std::pair<ScaleTable, ScaleTable>>, RtkArcError> scales_for_references(
    const std::vector<NormalizedEpoch>& epochs, const RtkArcConfig& config,
    std::map<std::string, std::string>& references, const std::set<std::string>& span_tables);

// Constellation key -> the reference's single-difference id at the first
// epoch that holds it (the bare token when none does).
std::map<std::string, std::string> reference_sd_ids(const std::vector<NormalizedEpoch>& epochs,
                                                    const std::map<std::string, std::string>& references);

// The reported double-difference id of a newly fixed single-difference id of
// `satellite`: the id itself when its constellation has no reference entry.
std::string double_difference_id(std::string_view id, std::string_view satellite,
                                 const std::map<std::string, std::string>& reference_ids,
                                 const std::map<std::string, std::string>& references);


// The inverse of the state's information, row-major; empty when it cannot
// be inverted (a singular final information is no failure of the arc).
std::vector<double> final_state_covariance(const state::FilterState& state);

// The arc's epochs after the optional preprocessing (borrowing `epochs`
// when none runs), with its reports.
std::expected<PreprocessedArc, RtkArcError> prepared_arc(const std::vector<RtkArcEpoch>& epochs,
                                                         const RtkArcConfig& config);

// The normalised epochs (borrowing `epochs`), refused below four satellites.
std::expected<std::vector<NormalizedEpoch>, RtkArcError> normalized_arc(const std::vector<RtkArcEpoch>& epochs);

// The references of the arc and where each serves from. Where tables formed
// span by span against references of their own (the ionosphere-free arc's
// over an arc no satellite spans) name every piece of each epoch but one,
// an automatic choice takes those, and the constellation's key joins
// `span_tables`. Where such tables follow two references or more, an epoch
// whose pieces they name every one of lacks its span's reference (a mask set
// it aside): its pieces of that constellation sit out, left out of `epochs`.
std::expected<rtk::ReferenceSchedule, RtkArcError> arc_reference_schedule(std::vector<NormalizedEpoch>& epochs,
                                                                         const RtkArcConfig& config,
                                                                         std::set<std::string>& span_tables);

// The references a batch's epochs take, epoch after epoch. The double
// differences against one reference are unknowns of their own: where a
// reference gives way to another, the differences of the same satellites
// against the new one are other integers. A piece's ids differ from every
// other piece's by its reference's single-difference id; where two pieces'
// references are both bare satellite tokens, the later one's id is
// qualified with the epoch it serves from.
class ReferencePieces {
public:
    explicit ReferencePieces(rtk::ReferenceSchedule schedule);
    // Takes the references that serve at `epoch_index` (called in order).
    void advance(std::size_t epoch_index);
    const std::map<std::string, std::string>& references() const { return current_; }
    const std::set<std::string>& reference_set() const { return satellites_; }
    // Qualifies the reference rows of the epoch last advanced to.
    void distinguish(model::Epoch& epoch);
    // Every reference after the first of its constellation, where it begins.
    std::vector<ReferenceChange> changes() const { return changes_; }

private:
    rtk::ReferenceSchedule schedule_;
    std::map<std::string, std::size_t> span_;           // per constellation, the span serving
    std::map<std::string, std::size_t> bare_span_;      // ... the first span whose reference id was bare
    std::map<std::string, std::size_t> reported_span_;  // ... the last span reported
    std::map<std::string, std::string> current_;
    std::set<std::string> satellites_;
    std::size_t epoch_index_ = 0;
    std::vector<ReferenceChange> changes_;
};

// The first reference of each constellation (`epochs` as
// arc_reference_schedule leaves them).
std::expected<std::map<std::string, std::string>, RtkArcError> arc_references(std::vector<NormalizedEpoch>& epochs,
                                                                             const RtkArcConfig& config);

}  // namespace veldrian_core::rtk_filter::arc
