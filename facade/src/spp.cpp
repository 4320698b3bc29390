#include "spp.hpp"

#include <utility>

#include "spp/policy_solve.hpp"

namespace veldrian {

std::expected<veldrian_core::spp::ReceiverSolution, Error> solve_spp(
    const veldrian_core::spp::source::EphemerisSource& source, const veldrian_core::spp::SolveInputs& inputs,
    bool with_geodetic, const veldrian_core::spp::SolvePolicy& policy) {
    auto solved = veldrian_core::spp::solve_with_policy(source, inputs, with_geodetic, policy);
    if (!solved) return std::unexpected(Error{error_case::Spp{std::move(solved.error())}});
    return std::move(*solved);
}

}  // namespace veldrian
