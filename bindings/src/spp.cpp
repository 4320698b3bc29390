// The `spp` binding module: single-point positions from Python. Converts
// an SppConfig into core inputs, builds the solve policy from two keyword
// arguments, runs the policy solve and wraps the fix or the failure.
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "astro/time/exact_epoch.hpp"
#include "error_conversion.hpp"
#include "kit/args.hpp"
#include "kit/module.hpp"
#include "kit/repr.hpp"
#include "kit/required.hpp"
#include "kit/value_class.hpp"
#include "registry.hpp"
#include "sp3/interp/precise_source.hpp"
#include "sp3/sp3.hpp"
#include "spp.hpp"
#include "spp/policy_solve.hpp"
#include "spp_classes.hpp"
#include "spp_error_detail.hpp"

namespace veldrian::bind {
namespace {

namespace spp = veldrian_core::spp;
using veldrian_core::astro::time::exact::ExactEpoch;

// The three fixed limits are the same for every call; only the PDOP ceiling
// and the seed count come from the caller.
spp::SolvePolicy build_policy(std::optional<double> max_pdop, std::optional<std::uint64_t> coarse_search_seeds) {
    // None skips the check and leaves the solve without a ceiling. The finite test refuses NaN and
    // both infinities, and the comparison refuses the rest: 0.0 is finite but not above zero, so
    // it raises, while 0.5 passes.
    if (max_pdop && !(std::isfinite(*max_pdop) && *max_pdop > 0.0)) {
        throw py::value_error("max_pdop must be a positive finite number, got " + plain(*max_pdop));
    }
    // The type is unsigned, so zero is the one non-positive value left to refuse here. None is
    // different from zero: it passes and stays an empty optional in the policy.
    if (coarse_search_seeds && *coarse_search_seeds == 0) {
        throw py::value_error("coarse_search_seeds must be a positive integer");
    }
    spp::SolvePolicy policy;
    policy.max_pdop = max_pdop;
    // These limits are in metres, as the suffixes say, and no keyword reaches them. Both solve
    // functions take their policy from here, so a changed number affects both alike.
    policy.min_plausible_radius_m = 6344752.0;
    policy.max_plausible_radius_m = 8378137.0;
    policy.max_converged_residual_rms_m = 10000.0;
    policy.coarse_search_seeds = coarse_search_seeds;
    return policy;
}

// Returns a reference, not a copy of the product, so the Python object must outlive its use; the
// solve functions hold it in a by-value parameter for the whole call. The lambda's explicit return
// type matters: without it the lambda would return a value, and the reference would no longer name
// the caller's product.
const veldrian_core::sp3::Sp3& sp3_arg(py::handle obj) {
    require_argument(obj, "sp3");
    return arg_convert("sp3", [&]() -> const veldrian_core::sp3::Sp3& {
        return value_from_py<veldrian_core::sp3::Sp3>(obj, "Sp3");
    });
}

// Only converts the type. The range is checked later, in build_policy.
std::optional<double> max_pdop_arg(py::handle obj) {
    return arg_optional(obj, [](py::handle h) { return arg_f64(h, "max_pdop"); });
}

std::optional<std::uint64_t> seeds_arg(py::handle obj) {
    return arg_optional(obj, [](py::handle h) { return arg_u64(h, "coarse_search_seeds"); });
}

// Arguments are converted in signature order and the policy is checked last, so a call with a
// wrong `config` and `max_pdop=0` reports the config. All of this comes before the solve starts,
// and a refused option costs no solving time.
py::object solve_spp(py::object sp3, py::object config, py::object max_pdop, py::object coarse_search_seeds) {
    const auto& product = sp3_arg(sp3);
    require_argument(config, "config");
    const auto& cfg = spp_config_arg(config, "config");
    const auto pdop = max_pdop_arg(max_pdop);
    const auto seeds = seeds_arg(coarse_search_seeds);
    const spp::SolveInputs inputs = to_inputs(cfg);
    const spp::SolvePolicy policy = build_policy(pdop, seeds);
    const veldrian_core::sp3::interp::Sp3Source source(product);
    // The qualified name is required: a plain `solve_spp` here would find this binding function,
    // not the library's.
    auto solved = veldrian::solve_spp(source, inputs, cfg.with_geodetic, policy);
    if (!solved) throw facade_spp_error(solved.error(), "", std::nullopt);
    return spp_solution_to_py(std::move(*solved));
}

py::object solve_spp_exact(py::object sp3, py::object config, py::object receive_epoch, py::object max_pdop,
                           py::object coarse_search_seeds) {
    const auto& product = sp3_arg(sp3);
    require_argument(config, "config");
    const auto& cfg = spp_config_arg(config, "config");
    require_argument(receive_epoch, "receive_epoch");
    // As in sp3_arg, the spelled-out reference return type keeps the lambda from returning a copy.
    const ExactEpoch& epoch = arg_convert(
        "receive_epoch", [&]() -> const ExactEpoch& { return value_from_py<ExactEpoch>(receive_epoch, "ExactEpoch"); });
    const auto pdop = max_pdop_arg(max_pdop);
    const auto seeds = seeds_arg(coarse_search_seeds);
    // Pairs a fresh copy of the config's inputs with the exact epoch, so the SppConfig object is
    // left unchanged and can be used for further calls.
    const spp::ExactSolveInputs inputs{to_inputs(cfg), epoch};
    const spp::SolvePolicy policy = build_policy(pdop, seeds);
    const veldrian_core::sp3::interp::Sp3Source source(product);
    auto solved = spp::solve_with_exact_epoch_and_policy(source, inputs, cfg.with_geodetic, policy);
    if (!solved) {
        // This solver returns the narrower single-point error, while facade_spp_error takes the
        // library-wide one that solve_spp already gets. Wrapping it in the Spp case lets both
        // functions raise through the same conversion.
        throw facade_spp_error(veldrian::Error{veldrian::error_case::Spp{std::move(solved.error())}}, "",
                               std::nullopt);
    }
    return spp_solution_to_py(std::move(*solved));
}

// No length check is made here; the converted list goes to the core function as it is.
double spp_residual_rms_m(py::object residuals_m) {
    require_argument(residuals_m, "residuals_m");
    const auto residuals = arg_f64_list(residuals_m, "residuals_m");
    return spp::residual_rms(residuals);
}

}  // namespace

void register_spp(py::module_& module) {
    add_spp_solution_class(module);
    add_spp_enumerations(module);
    // The marker default lets pybind11 accept a call that omits the argument, so the omission
    // reaches require_argument in the function body and is reported there under the argument's
    // name. Each argument with this default needs that matching call.
    add_function(module, "spp_residual_rms_m", &spp_residual_rms_m, "spp_residual_rms_m(residuals_m)\n--\n\n",
                 py::arg("residuals_m") = required_argument());
    add_function(module, "solve_spp", &solve_spp,
                 "solve_spp(sp3, config, *, max_pdop=None, coarse_search_seeds=None)\n--\n\n"
                 "Run single-point positioning.\n\n"
                 "`max_pdop` caps the accepted geometry's PDOP: a fix that is rank-deficient or over\n"
                 "the ceiling is refused. `coarse_search_seeds` widens the cold-start basin: the solve\n"
                 "runs once from each of that many deterministic golden-spiral near-surface seeds, plus\n"
                 "the config's `initial_guess`, and keeps the best redundant converged fix, so no\n"
                 "position prior is needed. Both options go to the core `SolvePolicy`, and a\n"
                 "non-positive value raises `ValueError`.",
                 py::arg("sp3") = required_argument(), py::arg("config") = required_argument(), py::kw_only(), py::arg("max_pdop") = py::none(),
                 py::arg("coarse_search_seeds") = py::none());
    // The epoch may be given by position, but the two options after py::kw_only can only be given
    // by name, as in solve_spp.
    add_function(module, "solve_spp_exact", &solve_spp_exact,
                 "solve_spp_exact(sp3, config, receive_epoch, *, max_pdop=None, coarse_search_seeds=None)\n--\n\n",
                 py::arg("sp3") = required_argument(), py::arg("config") = required_argument(),
                 py::arg("receive_epoch") = required_argument(), py::kw_only(),
                 py::arg("max_pdop") = py::none(), py::arg("coarse_search_seeds") = py::none());
    add_spp_config_classes(module);
}

}  // namespace veldrian::bind
