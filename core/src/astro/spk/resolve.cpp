/*
 * Computes the state of one body relative to another by chaining segments. The target is walked
 * from body to segment centre first, and if that does not reach the requested centre, the centre
 * is walked up until it meets the target's chain. The result is the target's sum up to the common
 * body minus the centre's sum, with frames reconciled along the way. When the walks do not join,
 * missing_chain_error works out which error to report. The member functions at the end forward to
 * resolve_spk_state.
 */
#include "astro/spk/resolve.hpp"

#include <array>
#include <cmath>
#include <deque>
#include <unordered_map>
#include <unordered_set>

#include "astro/spk/frames.hpp"
#include "astro/spk/segments.hpp"

namespace veldrian_core::astro::spk {

namespace {

// Twenty bodies in a row are joined by nineteen legs.
constexpr std::size_t kChainBodies = 20;
constexpr std::size_t kChainLegs = kChainBodies - 1;

// A state summed over one or more legs, in one frame.
struct Sum {
    State6 state{};
    std::int32_t frame = 0;
};

// Both pointers borrow from the kernels being searched and hold only while those stay in place.
struct Found {
    const Spk* spk;
    const SpkSegmentDescriptor* segment;
};

// The segment that answers for `body` at `et`: kernels from the last pushed,
// segments from the last in summary order, the first whose coverage holds
// the epoch.
std::optional<Found> find_segment(std::span<const Spk> kernels, std::int32_t body, double et) {
    for (std::size_t k = kernels.size(); k-- > 0;) {
        const Spk& spk = kernels[k];
        const auto segments = spk.segments();
        for (std::uint32_t index : spk.segments_of_target(body)) {
            const SpkSegmentDescriptor& s = segments[index];
            // Both ends are inclusive, so an epoch shared by two adjoining segments goes to the
            // one that takes precedence.
            if (s.start_et <= et && et <= s.stop_et) return Found{&spk, &s};
        }
    }
    return std::nullopt;
}

State6 difference(const State6& a, const State6& b) {
    State6 out{};
    for (std::size_t i = 0; i < 6; ++i) out[i] = a[i] - b[i];
    return out;
}

// Adds a leg to a sum, first rotating the sum into the leg's frame when the
// two differ.
std::optional<SpkError> accumulate(Sum& sum, const State6& state, std::int32_t frame) {
    // The sum ends up in the frame of the newest leg. Legs sharing a frame never reach
    // rotate_state, so a chain entirely in one non-inertial frame still adds up.
    if (sum.frame != frame) {
        auto rotated = rotate_state(sum.state, sum.frame, frame);
        if (!rotated) return std::move(rotated.error());
        sum.state = *rotated;
        sum.frame = frame;
    }
    for (std::size_t i = 0; i < 6; ++i) sum.state[i] = sum.state[i] + state[i];
    return std::nullopt;
}

std::expected<State6, SpkError> rotated_if_needed(const State6& state, std::int32_t from, std::int32_t to) {
    // This is more than a shortcut: rotate_state refuses non-inertial codes even when both are
    // equal.
    if (from == to) return state;
    return rotate_state(state, from, to);
}

SpkState make_state(const State6& s, std::int32_t target, std::int32_t center, std::int32_t frame) {
    return SpkState{{s[0], s[1], s[2]}, {s[3], s[4], s[5]}, target, center, frame};
}

}  // namespace

// Explains a failed chain by searching the segments as an undirected graph, without regard to
// coverage. A body in no segment is unknown, unconnected bodies have no path, and connected ones
// are reported as a coverage gap at et.
SpkError missing_chain_error(std::span<const Spk> kernels, std::int32_t target, std::int32_t center, double et) {
    std::unordered_map<std::int32_t, std::vector<std::int32_t>> links;
    for (std::size_t k = kernels.size(); k-- > 0;) {
        const auto segments = kernels[k].segments();
        for (std::size_t i = segments.size(); i-- > 0;) {
            // Each segment is entered in both directions, because a chain may go up from the
            // target and down to the centre.
            links[segments[i].target].push_back(segments[i].center);
            links[segments[i].center].push_back(segments[i].target);
        }
    }
    if (!links.contains(target)) return SpkUnknownBody{target};
    if (!links.contains(center)) return SpkUnknownBody{center};
    std::unordered_set<std::int32_t> seen{target};
    std::deque<std::int32_t> queue{target};
    while (!queue.empty()) {
        const std::int32_t body = queue.front();
        queue.pop_front();
        if (body == center) return SpkCoverageGap{target, center, et};
        for (std::int32_t other : links[body]) {
            // insert reports true only for a new body, so repeated links and cycles do not keep
            // the search running.
            if (seen.insert(other).second) queue.push_back(other);
        }
    }
    return SpkNoSegmentPath{target, center};
}

std::expected<SpkState, SpkError> resolve_spk_state(std::span<const Spk> kernels, std::int32_t target,
                                                    std::int32_t center, std::optional<std::int32_t> frame,
                                                    double et) {
    // This comes before the equal-body case, so a NaN or infinite epoch fails there too.
    if (!std::isfinite(et)) return std::unexpected(SpkInvalidDoubleField{"ET", et});
    // The kernels are not consulted here: even a body they do not contain gets a zero state, in
    // frame 0 unless one was requested.
    if (target == center) return make_state(State6{}, target, center, frame.value_or(0));
    auto diagnosis = [&] { return std::unexpected(missing_chain_error(kernels, target, center, et)); };

    // The number of segments in all kernels bounds the walks below.
    std::size_t total_segments = 0;
    for (const Spk& spk : kernels) total_segments += spk.segments().size();

    // The target walk: bodies[0] is the target, legs[i] takes bodies[i] to
    // bodies[i + 1]. Past 20 bodies the last leg absorbs every further one.
    std::array<std::int32_t, kChainBodies> bodies{};
    std::array<Sum, kChainLegs> legs{};
    // There are always count - 1 filled legs for count bodies.
    std::size_t count = 1;
    bodies[0] = target;
    auto chain_position = [&](std::int32_t body) -> std::optional<std::size_t> {
        for (std::size_t i = 0; i < count; ++i) {
            if (bodies[i] == body) return i;
        }
        return std::nullopt;
    };
    std::size_t continuation_steps = 0;
    for (;;) {
        const std::int32_t body = bodies[count - 1];
        // Body 0 is the top of the chain; the walk goes no further from there.
        if (body == center || body == 0) break;
        const std::optional<Found> found = find_segment(kernels, body, et);
        if (!found) break;
        // With the array full, older bodies in the last slot are overwritten and a cycle among
        // them would go unseen by chain_position, so the steps are limited instead.
        if (count == kChainBodies) {
            if (continuation_steps == total_segments) return diagnosis();
            ++continuation_steps;
        }
        auto leg = evaluate_leg(*found->spk, *found->segment, et);
        if (!leg) return std::unexpected(std::move(leg.error()));
        // A centre already in the chain would make the walk circle.
        if (chain_position(leg->center)) return diagnosis();
        if (count < kChainBodies) {
            legs[count - 1] = Sum{leg->state, leg->frame};
            bodies[count++] = leg->center;
        } else {
            // The last leg now runs from bodies[18] to the newest centre, which takes over the
            // final slot.
            if (auto fault = accumulate(legs[kChainLegs - 1], leg->state, leg->frame)) {
                return std::unexpected(std::move(*fault));
            }
            bodies[kChainBodies - 1] = leg->center;
        }
    }

    // Meeting the centre: either the target walk reached it, or the centre
    // walks up until it meets a body of the target chain.
    std::size_t common = 0;
    Sum centre_sum;
    std::int32_t first_centre_frame = 0;
    if (bodies[count - 1] == center) {
        common = count - 1;
        // The target differs from the centre, so at least one leg exists. The centre's sum stays
        // zero but takes the last leg's frame, matching the target sum built below.
        centre_sum.frame = legs[count - 2].frame;
    } else if (center == 0 || kernels.empty()) {
        return diagnosis();
    } else {
        std::int32_t body = center;
        std::size_t steps = 0;
        for (;;) {
            const std::optional<Found> found = find_segment(kernels, body, et);
            // This walk does not record its bodies, so the step limit is what ends a cycle.
            if (!found || ++steps > total_segments) return diagnosis();
            auto leg = evaluate_leg(*found->spk, *found->segment, et);
            if (!leg) return std::unexpected(std::move(leg.error()));
            if (steps == 1) {
                // The first leg is assigned, not added, since the empty sum has no real frame to
                // rotate from.
                centre_sum = Sum{leg->state, leg->frame};
                first_centre_frame = leg->frame;
            } else if (auto fault = accumulate(centre_sum, leg->state, leg->frame)) {
                return std::unexpected(std::move(*fault));
            }
            body = leg->center;
            if (const auto position = chain_position(body)) {
                // Legs above the common body are left out. With segments 399 to 3, 3 to 0 and 301
                // to 3, target 399 and centre 301 meet at 3: common is 1, and the result is leg
                // 399-3 minus leg 301-3.
                common = *position;
                break;
            }
            if (body == 0) return diagnosis();
        }
    }

    // If common is 0, the target itself lies on the centre's walk, and the result is the negated
    // centre sum.
    Sum target_sum{State6{}, centre_sum.frame};
    if (common > 0) {
        target_sum = legs[0];
        for (std::size_t i = 1; i < common; ++i) {
            if (auto fault = accumulate(target_sum, legs[i].state, legs[i].frame)) {
                return std::unexpected(std::move(*fault));
            }
        }
    }

    // Without a requested frame, the target's first leg decides; a target with no legs takes the
    // frame of the centre's first leg.
    const std::int32_t result_frame = frame ? *frame : (count >= 2 ? legs[0].frame : first_centre_frame);
    const std::int32_t ft = target_sum.frame;
    const std::int32_t fc = centre_sum.frame;
    std::expected<State6, SpkError> result = State6{};
    // When the target's frame is the one wanted, only the centre sum is rotated. Otherwise the
    // difference is formed in the centre's frame and rotated again only if the result frame
    // differs.
    if (ft != fc && result_frame == ft) {
        auto c = rotate_state(centre_sum.state, fc, ft);
        if (!c) return std::unexpected(std::move(c.error()));
        result = difference(target_sum.state, *c);
    } else if (ft != fc) {
        auto t = rotate_state(target_sum.state, ft, fc);
        if (!t) return std::unexpected(std::move(t.error()));
        result = rotated_if_needed(difference(*t, centre_sum.state), fc, result_frame);
    } else {
        // With both sums in one frame, subtracting first leaves at most one rotation.
        result = rotated_if_needed(difference(target_sum.state, centre_sum.state), fc, result_frame);
    }
    if (!result) return std::unexpected(std::move(result.error()));
    return make_state(*result, target, center, result_frame);
}

std::expected<SpkState, SpkError> Spk::spk_state(std::int32_t target, std::int32_t center, double et) const {
    // The kernel is viewed in place as a list of one, without copying its bytes.
    return resolve_spk_state(std::span<const Spk>(this, 1), target, center, std::nullopt, et);
}

std::expected<SpkState, SpkError> Spk::spk_state_in_frame(std::int32_t target, std::int32_t center, double et,
                                                          std::int32_t frame) const {
    return resolve_spk_state(std::span<const Spk>(this, 1), target, center, frame, et);
}

std::expected<SpkState, SpkError> SpkKernels::spk_state(std::int32_t target, std::int32_t center, double et) const {
    // The whole list is searched, so a later kernel overrides an earlier one where its segments
    // cover the epoch.
    return resolve_spk_state(kernels_, target, center, std::nullopt, et);
}

std::expected<SpkState, SpkError> SpkKernels::spk_state_in_frame(std::int32_t target, std::int32_t center, double et,
                                                                 std::int32_t frame) const {
    return resolve_spk_state(kernels_, target, center, frame, et);
}

}  // namespace veldrian_core::astro::spk
