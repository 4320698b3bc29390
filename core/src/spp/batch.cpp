/*
 * Solves each epoch by its own policy solve and gathers the outcomes so that result i belongs to
 * input i; an epoch that fails stays in its place as an error value, and the epochs after it are
 * still solved.
 */
#include "spp/batch.hpp"

#include "parallel/worker_pool.hpp"
#include "spp/policy_solve.hpp"

namespace veldrian_core::spp {

std::vector<BatchResult> solve_spp_batch_serial(const source::EphemerisSource& source,
                                                std::span<const SolveInputs> inputs, bool with_geodetic,
                                                const SolvePolicy& policy) {
    std::vector<BatchResult> out;
    out.reserve(inputs.size());
    for (const SolveInputs& epoch : inputs) out.push_back(solve_with_policy(source, epoch, with_geodetic, policy));
    return out;
}

std::vector<BatchResult> solve_spp_batch_parallel(const source::EphemerisSource& source,
                                                  std::span<const SolveInputs> inputs, bool with_geodetic,
                                                  const SolvePolicy& policy) {
    // The lambda refers to the caller's arguments and may run on several threads at once, so
    // nothing reached through it may be modified. The index, not the order of completion, ties a
    // result to its epoch.
    return parallel::ordered_map(inputs.size(), [&](std::size_t i) {
        return solve_with_policy(source, inputs[i], with_geodetic, policy);
    });
}

std::vector<BatchResult> solve_spp_batch_exact(const source::EphemerisSource& source,
                                               std::span<const ExactSolveInputs> inputs, bool with_geodetic,
                                               const SolvePolicy& policy) {
    std::vector<BatchResult> out;
    out.reserve(inputs.size());
    for (const ExactSolveInputs& epoch : inputs) {
        out.push_back(solve_with_exact_epoch_and_policy(source, epoch, with_geodetic, policy));
    }
    return out;
}

}  // namespace veldrian_core::spp
