// Resolving the state of one body relative to another through chains of
// segments, across one kernel or an ordered set of kernels: a later kernel
// takes precedence over an earlier one, and within a kernel a later segment
// over an earlier one.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <vector>

#include "astro/spk/daf.hpp"
#include "astro/spk/error.hpp"
#include "astro/spk/state.hpp"

namespace veldrian_core::astro::spk {

class SpkKernels {
public:
    SpkKernels() = default;

    // Appends a kernel; it takes precedence over every kernel already held.
    void push(Spk kernel) { kernels_.push_back(std::move(kernel)); }
    std::span<const Spk> kernels() const noexcept { return kernels_; }
    std::size_t size() const noexcept { return kernels_.size(); }

    std::expected<SpkState, SpkError> spk_state(std::int32_t target, std::int32_t center, double et) const;
    std::expected<SpkState, SpkError> spk_state_in_frame(std::int32_t target, std::int32_t center, double et,
                                                         std::int32_t frame) const;

private:
    std::vector<Spk> kernels_;  // load order, lowest precedence first
};

// `kernels` in load order; without a frame request the state is given in the
// frame of the target's own segment (or of the centre's first one).
std::expected<SpkState, SpkError> resolve_spk_state(std::span<const Spk> kernels, std::int32_t target,
                                                    std::int32_t center, std::optional<std::int32_t> frame, double et);

// Why no chain of segments connects `target` to `center` at `et`: a body in
// no segment, bodies in disjoint groups of segments, or segments that join
// them but do not cover the epoch.
SpkError missing_chain_error(std::span<const Spk> kernels, std::int32_t target, std::int32_t center, double et);

}  // namespace veldrian_core::astro::spk
