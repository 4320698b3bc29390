// The `spp` binding module: single-point positions from Python. Converts
// an SppConfig into core inputs, builds the solve policy from two keyword
// arguments, runs the policy solve and wraps the fix or the failure.
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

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
#include "broadcast/broadcast_ephemeris.hpp"
#include "kit/gil.hpp"
#include "positioning/rinex_spp.hpp"
#include "spp/batch.hpp"
#include "spp.hpp"
#include "spp/policy_solve.hpp"
#include "spp/classes.hpp"
#include "spp/error_detail.hpp"
#include "spp/rinex.hpp"

namespace veldrian::bind {
namespace {

namespace spp = veldrian_core::spp;
using veldrian_core::astro::time::exact::ExactEpoch;

// Each seed is a whole solve, a quarter of a millisecond with the
// interpreter held; ten thousand already space the spiral about 200 km
// apart on the Earth's surface, far finer than any cold start needs.
constexpr std::uint64_t kMaxCoarseSearchSeeds = 10'000;

// The three fixed limits are the same for every call; only the PDOP ceiling
// and the seed count come from the caller.
spp::SolvePolicy build_policy(std::optional<double> max_pdop, std::optional<std::uint64_t> coarse_search_seeds) {
    // The test is written as a negated "finite and above zero" so that NaN fails it too, since any
    // comparison with NaN is false. 0.0, -1.0, infinity and NaN are refused; 6.0 passes. A caller
    // who gave None skips the test and the ceiling stays empty.
    if (max_pdop && !(std::isfinite(*max_pdop) && *max_pdop > 0.0)) {
        throw py::value_error("max_pdop must be a positive finite number, got " + plain(*max_pdop));
    }
    // The count is unsigned here, so zero is the one value below the allowed range left to catch.
    // An absent count is not the same as zero: it passes through as an empty optional.
    if (coarse_search_seeds && *coarse_search_seeds == 0) {
        throw py::value_error("coarse_search_seeds must be a positive integer");
    }
    // The limit itself is allowed: 10000 passes, while 10001 raises "coarse_search_seeds must be
    // at most 10000, got 10001".
    if (coarse_search_seeds && *coarse_search_seeds > kMaxCoarseSearchSeeds) {
        throw py::value_error("coarse_search_seeds must be at most " + std::to_string(kMaxCoarseSearchSeeds) +
                              ", got " + std::to_string(*coarse_search_seeds));
    }
    // From here on nothing can be refused, so a policy is either built from checked options or not
    // built at all. Every solving function in this module gets its policy here, which keeps the
    // limits equal between single, batch and RINEX solves.
    spp::SolvePolicy policy;
    policy.max_pdop = max_pdop;
    // Both radii are in metres, so the accepted band runs from 6344.752 km to 8378.137 km. The RMS
    // limit below is in metres as well, that is 10 km.
    policy.min_plausible_radius_m = 6344752.0;
    policy.max_plausible_radius_m = 8378137.0;
    policy.max_converged_residual_rms_m = 10000.0;
    policy.coarse_search_seeds = coarse_search_seeds;
    return policy;
}

// The result refers to the value inside the Python object and owns nothing, so the caller must
// keep that object alive while using it. The callers do so through their by-value `py::object`
// parameters.
const veldrian_core::sp3::Sp3& sp3_arg(py::handle obj) {
    require_argument(obj, "sp3");
    // The explicit reference return type matters: a lambda with a deduced type would return the
    // whole product by value, and the outer function would then hand out a reference to a
    // temporary.
    return arg_convert("sp3", [&]() -> const veldrian_core::sp3::Sp3& {
        return value_from_py<veldrian_core::sp3::Sp3>(obj, "Sp3");
    });
}

// Only the conversion to a number happens here; the range is checked later in build_policy. A
// wrong type is therefore reported before a wrong value, even when the wrong value belongs to an
// earlier argument.
std::optional<double> max_pdop_arg(py::handle obj) {
    return arg_optional(obj, [](py::handle h) { return arg_f64(h, "max_pdop"); });
}

std::optional<std::uint64_t> seeds_arg(py::handle obj) {
    return arg_optional(obj, [](py::handle h) { return arg_u64(h, "coarse_search_seeds"); });
}

// Arguments arrive as plain `py::object` so that the helpers, not pybind11's overload matching, do
// the conversion and name the argument in the error. The solve itself runs with the interpreter
// lock held, unlike the batch functions below.
py::object solve_spp(py::object sp3, py::object config, py::object max_pdop, py::object coarse_search_seeds) {
    const auto& product = sp3_arg(sp3);
    require_argument(config, "config");
    const auto& cfg = spp_config_arg(config, "config");
    const auto pdop = max_pdop_arg(max_pdop);
    const auto seeds = seeds_arg(coarse_search_seeds);
    // The config is turned into core inputs before the policy is built, so an error thrown by that
    // conversion comes ahead of an out-of-range PDOP ceiling or seed count.
    const spp::SolveInputs inputs = to_inputs(cfg);
    const spp::SolvePolicy policy = build_policy(pdop, seeds);
    const veldrian_core::sp3::interp::Sp3Source source(product);
    auto solved = veldrian::solve_spp(source, inputs, cfg.with_geodetic, policy);
    // A single solve has no epoch to name, hence the empty message prefix and the empty index. The
    // batch path fills in both.
    if (!solved) throw facade_spp_error(solved.error(), "", std::nullopt);
    return spp_solution_to_py(std::move(*solved));
}

// Same path as solve_spp, but the receive time is also given as an ExactEpoch that travels beside
// the converted config. The epoch is checked after the config and before the two options.
py::object solve_spp_exact(py::object sp3, py::object config, py::object receive_epoch, py::object max_pdop,
                           py::object coarse_search_seeds) {
    const auto& product = sp3_arg(sp3);
    require_argument(config, "config");
    const auto& cfg = spp_config_arg(config, "config");
    require_argument(receive_epoch, "receive_epoch");
    const ExactEpoch& epoch = arg_convert(
        "receive_epoch", [&]() -> const ExactEpoch& { return value_from_py<ExactEpoch>(receive_epoch, "ExactEpoch"); });
    const auto pdop = max_pdop_arg(max_pdop);
    const auto seeds = seeds_arg(coarse_search_seeds);
    const spp::ExactSolveInputs inputs{to_inputs(cfg), epoch};
    const spp::SolvePolicy policy = build_policy(pdop, seeds);
    const veldrian_core::sp3::interp::Sp3Source source(product);
    auto solved = spp::solve_with_exact_epoch_and_policy(source, inputs, cfg.with_geodetic, policy);
    if (!solved) {
        // This solver reports the core SPP error, while facade_spp_error takes the wider
        // `veldrian::Error`. Wrapping it in the Spp case lets both single solves raise through the
        // same translation.
        throw facade_spp_error(veldrian::Error{veldrian::error_case::Spp{std::move(solved.error())}}, "",
                               std::nullopt);
    }
    return spp_solution_to_py(std::move(*solved));
}

// The numbers are converted to a list of doubles first, so a bad element is reported against
// `residuals_m` before any arithmetic starts.
double spp_residual_rms_m(py::object residuals_m) {
    require_argument(residuals_m, "residuals_m");
    const auto residuals = arg_f64_list(residuals_m, "residuals_m");
    return spp::residual_rms(residuals);
}

// Gives the batch functions their own share of the product, so its lifetime during the unlocked
// solve does not hang on a Python reference alone. The single solves keep the lock and make do
// with the plain reference from sp3_arg.
std::shared_ptr<veldrian_core::sp3::Sp3> sp3_shared_arg(py::handle obj) {
    require_argument(obj, "sp3");
    return arg_convert("sp3", [&] {
        // Testing the type first gives the same conversion error as the other arguments. Without
        // it a wrong object would reach the cast below and fail with pybind11's own cast error.
        if (!py::isinstance<veldrian_core::sp3::Sp3>(obj)) throw type_conversion_error(obj, "Sp3");
        return obj.cast<std::shared_ptr<veldrian_core::sp3::Sp3>>();
    });
}

// The pointers lead into the Python config objects and own nothing. Callers must finish with them
// while the interpreter lock is held and the configs are alive; both batch functions turn them
// into core inputs before releasing it.
std::vector<const SppConfigValue*> configs_arg(py::handle obj) {
    require_argument(obj, "configs");
    return arg_list<const SppConfigValue*>(obj, "configs", [](py::handle item) {
        return &value_from_py<SppConfigValue>(item, "SppConfig");
    });
}

bool bool_arg(py::handle obj, const char* name) { return arg_bool(obj, name); }

// The first failed epoch raises with its index; nothing is returned then.
py::list batch_results(std::vector<veldrian::SppBatchResult>& results) {
    // All results are checked before the first Python object is made. With three epochs of which
    // the second failed, the error has the prefix "epoch 1: " and index 1, counted from zero. If
    // several failed, the lowest index is the one raised.
    for (std::size_t i = 0; i < results.size(); ++i) {
        if (!results[i]) throw facade_spp_error(results[i].error(), "epoch " + std::to_string(i) + ": ", i);
    }
    py::list out;
    // Each solution is moved out, so the vector must not be read again afterwards. An empty vector
    // skips both loops and gives an empty list.
    for (auto& r : results) out.append(spp_solution_to_py(std::move(*r)));
    return out;
}

// Works in three stages: convert everything from Python under the lock, solve without it, then
// build the Python results under it again. New code that touches a Python object belongs in the
// first or last stage.
py::object solve_spp_batch(py::object sp3, py::object configs, py::object parallel, py::object max_pdop,
                           py::object coarse_search_seeds) {
    const auto product = sp3_shared_arg(sp3);
    const auto cfgs = configs_arg(configs);
    const bool par = bool_arg(parallel, "parallel");
    const auto pdop = max_pdop_arg(max_pdop);
    const auto seeds = seeds_arg(coarse_search_seeds);
    // The guard is needed because `front()` on an empty vector is undefined. For an empty batch
    // the flag has no epoch to act on, so false serves.
    const bool with_geodetic = cfgs.empty() ? false : cfgs.front()->with_geodetic;
    std::vector<spp::SolveInputs> inputs;
    inputs.reserve(cfgs.size());
    for (const SppConfigValue* c : cfgs) inputs.push_back(to_inputs(*c));
    const spp::SolvePolicy policy = build_policy(pdop, seeds);
    const veldrian_core::sp3::interp::Sp3Source source(*product);
    // The closure uses only core values built above: source, inputs, flag and policy. It must stay
    // that way, because another Python thread may run while the lock is released.
    std::vector<veldrian::SppBatchResult> results = interruptible_without_gil([&] {
        return par ? veldrian::solve_spp_batch_parallel(source, inputs, with_geodetic, policy)
                   : veldrian::solve_spp_batch_serial(source, inputs, with_geodetic, policy);
    });
    return batch_results(results);
}

// Pairs configs[k] with receive_epochs[k]. Both arguments are first taken as sequences just to
// compare lengths, and their items are converted afterwards.
py::object solve_spp_batch_exact(py::object sp3, py::object configs, py::object receive_epochs, py::object max_pdop,
                                 py::object coarse_search_seeds) {
    const auto product = sp3_shared_arg(sp3);
    require_argument(configs, "configs");
    py::sequence config_seq = arg_sequence(configs, "configs");
    require_argument(receive_epochs, "receive_epochs");
    py::sequence epoch_seq = arg_sequence(receive_epochs, "receive_epochs");
    const auto pdop = max_pdop_arg(max_pdop);
    const auto seeds = seeds_arg(coarse_search_seeds);
    // This check must come before the pairing loop, which indexes the epochs by the config count:
    // three configs with two epochs would read past the end. Coming before the item conversion, it
    // also reports unequal lengths ahead of a bad item.
    if (py::len(config_seq) != py::len(epoch_seq)) {
        throw py::value_error("configs and receive_epochs must have equal lengths");
    }
    const auto cfgs = configs_arg(configs);
    // Epochs are held by value, unlike the configs, which are held as pointers into their Python
    // objects.
    const auto epochs = arg_list<ExactEpoch>(receive_epochs, "receive_epochs", [](py::handle item) {
        return value_from_py<ExactEpoch>(item, "ExactEpoch");
    });
    const bool with_geodetic = cfgs.empty() ? false : cfgs.front()->with_geodetic;
    std::vector<spp::ExactSolveInputs> inputs;
    inputs.reserve(cfgs.size());
    for (std::size_t k = 0; k < cfgs.size(); ++k) inputs.push_back({to_inputs(*cfgs[k]), epochs[k]});
    const spp::SolvePolicy policy = build_policy(pdop, seeds);
    const veldrian_core::sp3::interp::Sp3Source source(*product);
    auto solved =
        interruptible_without_gil([&] { return spp::solve_spp_batch_exact(source, inputs, with_geodetic, policy); });
    // The exact solver's results carry the core error type, so they are rebuilt one by one as
    // SppBatchResult to share batch_results with the other batch function. Order and count are
    // kept, so position i here is still epoch i in the error message.
    std::vector<veldrian::SppBatchResult> results;
    results.reserve(solved.size());
    for (auto& r : solved) {
        if (r) {
            results.emplace_back(std::move(*r));
        } else {
            results.emplace_back(std::unexpected(veldrian::Error{veldrian::error_case::Spp{std::move(r.error())}}));
        }
    }
    return batch_results(results);
}

// ---------------------------------------------------------------- RINEX

namespace pos = veldrian_core::positioning;

// Options given by the caller are used whole and are not merged with the defaults. Without them
// the defaults are derived from the observation file itself, which can fail, and that failure is
// raised as a RINEX SPP error.
pos::RinexSppOptions options_or_default(const veldrian_core::rinex_obs::RinexObs& file,
                                        std::optional<pos::RinexSppOptions> options) {
    if (options) return std::move(*options);
    auto defaults = pos::default_options_for(file);
    if (!defaults) throw rinex_spp_error(defaults.error());
    return std::move(*defaults);
}

// The returned pointer leads into the object that `keep` owns, so the caller must declare `keep`
// outside and hold it until the solve is done. None gives a null pointer and leaves `keep`
// untouched.
const veldrian_core::rinex_nav::store::BroadcastStore* broadcast_context_arg(py::handle obj, BroadcastEphemerisPtr& keep) {
    if (obj.is_none()) return nullptr;
    keep = arg_convert("broadcast_context", [&] {
        BroadcastEphemerisPtr b = broadcast_ephemeris_ptr(obj);
        if (!b) throw type_conversion_error(obj, "BroadcastEphemeris");
        return b;
    });
    return &keep->store;
}

// Runs `work(ephemeris, assembly)` over the source the Python object is;
// `work` touches no Python object, so it may let the lock go.
template <typename Work>
auto with_rinex_source(py::handle source, const veldrian_core::rinex_nav::store::BroadcastStore* context, Work&& work) {
    if (py::isinstance<veldrian_core::sp3::Sp3>(source)) {
        // The adapter lives on this stack frame, so what `work` returns must not refer to it. The
        // broadcast context is used in this branch alone, to go with the SP3 product.
        const pos::RinexSppSource adapter(source.cast<const veldrian_core::sp3::Sp3&>(), context);
        // One object serves as both ephemeris and assembly source. The casts to the two base types
        // give `work` the same argument types in either branch, which lets one deduced return type
        // fit both.
        return work(static_cast<const spp::source::EphemerisSource&>(adapter),
                    static_cast<const pos::RinexSppAssemblySource&>(adapter));
    }
    // The pointer declared in the condition keeps the broadcast object alive until `work` has
    // returned.
    if (BroadcastEphemerisPtr broadcast = broadcast_ephemeris_ptr(source)) {
        const auto& store = broadcast->store;
        return work(static_cast<const spp::source::EphemerisSource&>(store),
                    static_cast<const pos::RinexSppAssemblySource&>(store));
    }
    // An object of neither type raises ValueError here, not the conversion error that the `sp3`
    // arguments raise.
    throw py::value_error("source must be a Sp3 or BroadcastEphemeris");
}

// One Python object per epoch, moved out of `values`; a day of 1 Hz epochs
// takes long enough that Ctrl-C is looked for on the way.
template <typename T>
py::list cast_list(std::vector<T>& values) {
    // A list made with a size starts with empty slots, so each one must be filled before the list
    // reaches Python. If the signal check throws midway, the partly filled list is dropped and
    // never returned.
    py::list out(values.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
        check_signals_at(i);
        out[i] = py::cast(std::move(values[i]));
    }
    return out;
}

// Only assembles the inputs, so the ephemeris side of the source is ignored and the lock stays
// held throughout. A failed assembly raises and returns no partial list.
py::object spp_inputs_from_rinex_obs(py::object source, py::object obs, py::object options, py::object broadcast_context) {
    require_argument(source, "source");
    require_argument(obs, "obs");
    const auto& file = rinex_obs_arg(obs, "obs");
    auto given = rinex_spp_options_arg(options, "options");
    BroadcastEphemerisPtr keep;
    const auto* context = broadcast_context_arg(broadcast_context, keep);
    const pos::RinexSppOptions opts = options_or_default(file, std::move(given));
    auto epochs = with_rinex_source(source, context, [&](const spp::source::EphemerisSource&,
                                                         const pos::RinexSppAssemblySource& assembly) {
        return pos::spp_inputs_from_rinex_obs(file, assembly, opts);
    });
    if (!epochs) throw rinex_spp_error(epochs.error());
    return cast_list(*epochs);
}

// The source type is worked out under the lock, and only the inner closure runs without it. The
// `py::object` parameters and `keep` hold the Python values alive meanwhile. The outcome is one
// value for the whole file: either a list of epochs or one exception.
py::object solve_spp_from_rinex_obs(py::object source, py::object obs, py::object options, py::object with_geodetic,
                                    py::object max_pdop, py::object coarse_search_seeds, py::object broadcast_context) {
    require_argument(source, "source");
    require_argument(obs, "obs");
    const auto& file = rinex_obs_arg(obs, "obs");
    auto given = rinex_spp_options_arg(options, "options");
    const bool geodetic = bool_arg(with_geodetic, "with_geodetic");
    const auto pdop = max_pdop_arg(max_pdop);
    const auto seeds = seeds_arg(coarse_search_seeds);
    BroadcastEphemerisPtr keep;
    const auto* context = broadcast_context_arg(broadcast_context, keep);
    const pos::RinexSppOptions opts = options_or_default(file, std::move(given));
    const spp::SolvePolicy policy = build_policy(pdop, seeds);
    auto solved = with_rinex_source(source, context, [&](const spp::source::EphemerisSource& ephemeris,
                                                         const pos::RinexSppAssemblySource& assembly) {
        return interruptible_without_gil([&] {
            return pos::solve_spp_from_rinex_obs_exact_with_policy(ephemeris, assembly, file, opts, geodetic, policy);
        });
    });
    if (!solved) throw rinex_spp_error(solved.error());
    return cast_list(*solved);
}

}  // namespace

// Required arguments get `required_argument()` as their default, so a call that leaves one out
// still enters the function, where require_argument can raise with its name. Optional ones default
// to None. Each docstring opens with a signature and a "--" line, the form from which Python
// builds the signature shown by `inspect`.
void register_spp(py::module_& module) {
    add_spp_solution_class(module);
    add_spp_enumerations(module);
    add_rinex_spp_classes(module);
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
                 "non-positive value raises `ValueError`, as does a seed count above 10000.",
                 py::arg("sp3") = required_argument(), py::arg("config") = required_argument(), py::kw_only(), py::arg("max_pdop") = py::none(),
                 py::arg("coarse_search_seeds") = py::none());
    add_function(module, "solve_spp_exact", &solve_spp_exact,
                 "solve_spp_exact(sp3, config, receive_epoch, *, max_pdop=None, coarse_search_seeds=None)\n--\n\n",
                 py::arg("sp3") = required_argument(), py::arg("config") = required_argument(),
                 py::arg("receive_epoch") = required_argument(), py::kw_only(),
                 py::arg("max_pdop") = py::none(), py::arg("coarse_search_seeds") = py::none());
    add_function(module, "solve_spp_batch", &solve_spp_batch,
                 "solve_spp_batch(sp3, configs, *, parallel=True, max_pdop=None, coarse_search_seeds=None)\n--\n\n"
                 "Solve a batch of independent SPP epochs against one shared SP3 ephemeris.\n\n"
                 "`configs` is a sequence of `SppConfig`, each a self-contained receive epoch with its own\n"
                 "pseudoranges, receive time and initial guess. The configs are converted while the\n"
                 "interpreter lock is held; the solves then run with the lock released, by default\n"
                 "(`parallel=True`) across the process's data-parallel worker pool. Every epoch goes\n"
                 "through the same serial kernel as `solve_spp` and the results keep input order, so they\n"
                 "equal the `parallel=False` results element by element. `with_geodetic` is taken from the\n"
                 "first config for the whole batch. An empty batch returns an empty list; a failing epoch\n"
                 "raises a `VeldrianError` that names the epoch index. `coarse_search_seeds` is at most\n"
                 "10000, as for `solve_spp`.",
                 py::arg("sp3") = required_argument(), py::arg("configs") = required_argument(), py::kw_only(),
                 py::arg("parallel") = py::bool_(true), py::arg("max_pdop") = py::none(),
                 py::arg("coarse_search_seeds") = py::none());
    // There is no `parallel` keyword here, unlike solve_spp_batch. `receive_epochs` needs one
    // entry for each config.
    add_function(module, "solve_spp_batch_exact", &solve_spp_batch_exact,
                 "solve_spp_batch_exact(sp3, configs, receive_epochs, *, max_pdop=None, coarse_search_seeds=None)"
                 "\n--\n\n",
                 py::arg("sp3") = required_argument(), py::arg("configs") = required_argument(),
                 py::arg("receive_epochs") = required_argument(), py::kw_only(), py::arg("max_pdop") = py::none(),
                 py::arg("coarse_search_seeds") = py::none());
    add_function(module, "spp_inputs_from_rinex_obs", &spp_inputs_from_rinex_obs,
                 "spp_inputs_from_rinex_obs(source, obs, options=None, *, broadcast_context=None)\n--\n\n"
                 "Assemble RINEX OBS epochs into SPP solve inputs.",
                 py::arg("source") = required_argument(), py::arg("obs") = required_argument(),
                 py::arg("options") = py::none(), py::kw_only(), py::arg("broadcast_context") = py::none());
    // `with_geodetic` is a keyword of its own because this call takes no SppConfig that could
    // carry it; it applies to every epoch of the file.
    add_function(module, "solve_spp_from_rinex_obs", &solve_spp_from_rinex_obs,
                 "solve_spp_from_rinex_obs(source, obs, options=None, *, with_geodetic=True, max_pdop=None, "
                 "coarse_search_seeds=None, broadcast_context=None)\n--\n\n"
                 "Assemble RINEX OBS epochs and solve each epoch serially with SPP.",
                 py::arg("source") = required_argument(), py::arg("obs") = required_argument(),
                 py::arg("options") = py::none(), py::kw_only(), py::arg("with_geodetic") = py::bool_(true),
                 py::arg("max_pdop") = py::none(), py::arg("coarse_search_seeds") = py::none(),
                 py::arg("broadcast_context") = py::none());
    add_spp_config_classes(module);
}

}  // namespace veldrian::bind
