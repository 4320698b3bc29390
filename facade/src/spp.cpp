/*
 * Forwards single-point solves, one at a time or in batches, to the core policy solver and
 * converts each refusal to the facade error. Both batch forms pass their results through the same
 * helper, so they differ only in the core function they call.
 */
#include "spp.hpp"

#include <utility>

#include "spp/batch.hpp"
#include "spp/policy_solve.hpp"

namespace veldrian {

std::expected<veldrian_core::spp::ReceiverSolution, Error> solve_spp(
    const veldrian_core::spp::source::EphemerisSource& source, const veldrian_core::spp::SolveInputs& inputs,
    bool with_geodetic, const veldrian_core::spp::SolvePolicy& policy) {
    auto solved = veldrian_core::spp::solve_with_policy(source, inputs, with_geodetic, policy);
    if (!solved) return std::unexpected(Error{error_case::Spp{std::move(solved.error())}});
    return std::move(*solved);
}

namespace {
// Takes the results by value so that each solution or error can be moved out. Order and length are
// kept: results {ok, refused, ok} give three entries with the error at index 1.
std::vector<SppBatchResult> wrapped(std::vector<veldrian_core::spp::BatchResult> results) {
    std::vector<SppBatchResult> out;
    out.reserve(results.size());
    for (auto& r : results) {
        if (r) {
            out.emplace_back(std::move(*r));
        } else {
            // A refusal fills its own slot and does not stop the loop, so one bad input leaves the
            // others' results intact.
            out.emplace_back(std::unexpected(Error{error_case::Spp{std::move(r.error())}}));
        }
    }
    return out;
}
}  // namespace

std::vector<SppBatchResult> solve_spp_batch_serial(const veldrian_core::spp::source::EphemerisSource& source,
                                                   std::span<const veldrian_core::spp::SolveInputs> inputs,
                                                   bool with_geodetic, const veldrian_core::spp::SolvePolicy& policy) {
    return wrapped(veldrian_core::spp::solve_spp_batch_serial(source, inputs, with_geodetic, policy));
}

std::vector<SppBatchResult> solve_spp_batch_parallel(const veldrian_core::spp::source::EphemerisSource& source,
                                                     std::span<const veldrian_core::spp::SolveInputs> inputs,
                                                     bool with_geodetic, const veldrian_core::spp::SolvePolicy& policy) {
    return wrapped(veldrian_core::spp::solve_spp_batch_parallel(source, inputs, with_geodetic, policy));
}

}  // namespace veldrian
