// The RAIM and FDE face of the `qc` module: the residual chi-square test on
// residuals or on an SppSolution, fault detection and exclusion over SPP
// solves, and range RAIM/FDE over a linearised design.
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "broadcast/broadcast_ephemeris.hpp"
#include "error_conversion.hpp"
#include "exceptions.hpp"
#include "kit/args.hpp"
#include "kit/module.hpp"
#include "kit/repr.hpp"
#include "kit/required.hpp"
#include "kit/value_class.hpp"
#include "kit/init_doc.hpp"
#include "marshal.hpp"
#include "qc/qc.hpp"
#include "quality/chi_square.hpp"
#include "quality/fde.hpp"
#include "quality/raim.hpp"
#include "quality/range_fde.hpp"
#include "sp3/interp/precise_source.hpp"
#include "sp3/sp3.hpp"
#include "spp/classes.hpp"
#include "spp/error_detail.hpp"

namespace veldrian::bind::qc {

namespace {

namespace q = veldrian_core::quality;
namespace spp = veldrian_core::spp;

// A core test with the unweighted RMS of the residuals it tested.
struct RaimResultValue {
    // The core verdict as the test returned it; add_raim_result reads its fields through this
    // member rather than copying them out one by one.
    q::RaimResult result;
    // Kept beside the core result because the test statistic is weighted and cannot give the plain
    // RMS back. Residuals of 3 m and 4 m have an RMS of sqrt(25 / 2), about 3.54 m, whatever
    // weights the test used.
    double rms_m = 0.0;
};

// What Python sees as FdeResult: the outcome of the exclusion loop plus the RMS of the accepted
// solution, computed once in fde_outcome and handed on each time the `raim` property builds its
// RaimResult.
struct FdeResultValue {
    q::FdeResult result;
    double rms_m = 0.0;
};

// Fixed six-decimal text for the repr strings, so 0.5 gives "0.500000". The largest finite double
// needs 309 digits before the point, with sign, point and six decimals 317 characters, so 512
// bytes hold any value without truncation.
std::string fixed6(double v) {
    char buf[512];
    std::snprintf(buf, sizeof buf, "%.6f", v);
    return buf;
}

// Gives lowercase words, not Python's True and False, so a repr reads `fault_detected=true`. Code
// that compares repr text depends on this spelling.
std::string bool_text(bool b) { return b ? "true" : "false"; }

// Joins the items in double quotes for messages and reprs: G05 and G12 give ["G05", "G12"], and an
// empty vector gives []. The separator is written before every item but the first, which avoids a
// trailing comma.
std::string list_literal(const std::vector<std::string>& items) {
    std::string out = "[";
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i != 0) out += ", ";
        out += "\"" + items[i] + "\"";
    }
    return out + "]";
}

// Builds a new Python list on each call, so a caller who changes a list obtained from a property
// does not alter the C++ value behind it.
py::list str_list(const std::vector<std::string>& items) {
    py::list out;
    for (const auto& s : items) out.append(utf8_str(s));
    return out;
}

// The counterpart of str_list for numbers: a fresh list of Python floats, detached from the vector
// it was filled from.
py::list f64_list(const std::vector<double>& items) {
    py::list out;
    for (const double v : items) out.append(py::float_(v));
    return out;
}

// The single place where a core result becomes a Python RaimResult. It takes the result by value
// so that callers with a temporary can move it in, while those that must keep theirs, such as the
// `raim` property, pass a copy. The cast needs the class registered by add_raim_result.
py::object raim_result_to_py(q::RaimResult result, double rms_m) {
    return py::cast(RaimResultValue{std::move(result), rms_m});
}

// ---- argument conversion ----

q::RaimWeights weighting_choice(py::handle weights) {
    // None means solution weighting, which matches the default of `weights` in every function
    // registered below. Changing this branch changes the default of all of them.
    if (weights.is_none()) return q::RaimWeights{q::RaimWeights::Solution{}};
    // A ready-made RaimWeights is copied out, so the options built from it do not depend on the
    // Python object afterwards.
    if (py::isinstance<q::RaimWeights>(weights)) return weights.cast<const q::RaimWeights&>();
    // Names are compared exactly, so "unit" is accepted while "Unit" falls through to the
    // ValueError. Strings must be settled here, because the check below accepts nothing but a
    // dict.
    if (py::isinstance<py::str>(weights)) {
        const std::string text = to_str(weights);
        if (text == "unit") return q::RaimWeights{q::RaimWeights::Unit{}};
        if (text == "solution") return q::RaimWeights{q::RaimWeights::Solution{}};
        throw py::value_error("unknown RAIM weighting " + debug_text(text) +
                              "; expected \"solution\", \"unit\", a RaimWeights, or a dict of per-satellite "
                              "inverse-variance weights");
    }
    // Whatever is left must be a dict. A list of pairs or a bare number is a type error, whereas
    // an unknown name above is a value error.
    if (!py::isinstance<py::dict>(weights)) throw type_conversion_error(weights, "PyDict");
    q::RaimWeights::BySatellite map;
    // The cast only borrows the dict already checked above. Keys become satellite tokens and
    // values plain doubles, so {"G05": 0.25} stores the inverse variance 0.25, that is a sigma of
    // 2 m, for G05.
    for (auto item : py::reinterpret_borrow<py::dict>(weights)) {
        map.weights[to_str(item.first)] = to_f64(item.second);
    }
    return q::RaimWeights{std::move(map)};
}

// Keeps "not given" apart from a number: None stays an empty optional, which leaves the clock
// count to the core, and a given value overrides it. The integer is signed, as is the field it
// fills in the options.
std::optional<std::int64_t> n_systems_arg(py::handle obj) {
    return arg_optional(obj, [](py::handle h) { return arg_i64(h, "n_systems"); });
}

// None stays an empty optional rather than an empty vector. The difference matters to solution
// weighting, which reads the variances, and to the RaimInput `variances_m2` property, which shows
// None for the first and [] for the second.
std::optional<std::vector<double>> variances_arg(py::handle obj) {
    return arg_optional(obj, [](py::handle h) { return arg_f64_list(h, "variances_m2"); });
}

// Common end of `raim` and `qc_raim`, once their arguments have become core types. A refused test
// is thrown as a quality error and no result object is made.
py::object run_raim(const q::RaimInput& input, const q::RaimOptions& options) {
    auto tested = q::raim(input, options);
    if (!tested) throw quality_err(tested.error());
    // The RMS is taken from the residuals as supplied, not from the standardised ones in the
    // result, so choosing other weights moves the statistic but not `rms_m`.
    return raim_result_to_py(std::move(*tested), spp::residual_rms(input.residuals_m));
}

// ---- RAIM functions ----

py::object raim_fn(py::object used_sats, py::object residuals_m, py::object p_fa, py::object weights,
                   py::object n_systems, py::object variances_m2) {
    // The optional inputs are converted before `used_sats` is looked at, because the RaimInput
    // branch has to know whether they were given. A bad `p_fa` is therefore reported ahead of a
    // bad satellite list, and `weights` comes last.
    auto residuals = arg_optional(residuals_m, [](py::handle h) { return arg_f64_list(h, "residuals_m"); });
    const double pfa = arg_f64(p_fa, "p_fa");
    const auto systems = n_systems_arg(n_systems);
    auto variances = variances_arg(variances_m2);
    q::RaimInput input;
    // A RaimInput already carries its residuals and variances. Accepting them a second time would
    // leave it unclear which set to test, so any given alongside it is refused rather than
    // ignored.
    if (py::isinstance<q::RaimInput>(used_sats)) {
        if (residuals || variances) {
            throw py::value_error("residuals_m and variances_m2 must be omitted when used_sats is RaimInput");
        }
        // Copies the value out of the Python object, so both branches end with a local input that
        // run_raim can read in the same way.
        input = used_sats.cast<const q::RaimInput&>();
    } else {
        // A Python string is itself a sequence, so without this check "G05" would be read as three
        // satellites named G, 0 and 5.
        if (py::isinstance<py::str>(used_sats)) throw py::type_error("Can't extract `str` to `Vec`");
        py::sequence seq = py::reinterpret_borrow<py::sequence>(used_sats);
        // The borrow above checks nothing by itself. This test has to come before the length and
        // index calls, so that a set or a number gives the conversion error instead of a failure
        // further on.
        if (!PySequence_Check(used_sats.ptr())) throw type_conversion_error(used_sats, "Sequence");
        const std::size_t n = py::len(seq);
        reserve_items(input.used_sats, n, "used_sats");
        // Items are fetched by index, so tuples and other sequence types work as well as lists.
        // The order is kept because residuals and variances are matched to satellites by position.
        for (std::size_t i = 0; i < n; ++i) input.used_sats.push_back(to_str(py::object(seq[i])));
        // In the signature `residuals_m` is optional only for the sake of the RaimInput form. For
        // a plain satellite sequence it is still mandatory, and that can be decided only here.
        if (!residuals) throw py::value_error("residuals_m is required when input is a satellite sequence");
        input.residuals_m = std::move(*residuals);
        input.variances_m2 = std::move(variances);
    }
    // The braces evaluate left to right, so the weights are converted here, after every other
    // argument has been accepted.
    q::RaimOptions options{systems, weighting_choice(weights), pfa};
    return run_raim(input, options);
}

// The stricter sibling of raim_fn: it takes no RaimInput and always needs residuals. Both finish
// in run_raim, so equal inputs give equal results. Here `used_sats` is converted first, so its
// errors come ahead of those of the later arguments.
py::object qc_raim_fn(py::object used_sats, py::object residuals_m, py::object p_fa, py::object weights,
                      py::object n_systems, py::object variances_m2) {
    q::RaimInput input;
    input.used_sats = arg_str_list(used_sats, "used_sats");
    // The argument is registered with a placeholder default, so pybind11 lets a call without it
    // through. This check turns the omission into an error before the list conversion would meet
    // the placeholder.
    require_argument(residuals_m, "residuals_m");
    input.residuals_m = arg_f64_list(residuals_m, "residuals_m");
    const double pfa = arg_f64(p_fa, "p_fa");
    const auto systems = n_systems_arg(n_systems);
    input.variances_m2 = variances_arg(variances_m2);
    q::RaimOptions options{systems, weighting_choice(weights), pfa};
    return run_raim(input, options);
}

py::object raim_for_solution_fn(py::object solution, py::object p_fa, py::object weights, py::object n_systems) {
    require_argument(solution, "solution");
    // arg_convert hands back a pointer, so the solution is used in place and not copied. The
    // reference stays good because the `solution` parameter holds the Python object until the
    // function returns.
    const auto& sol = *arg_convert("solution", [&] { return &value_from_py<spp::ReceiverSolution>(solution, "SppSolution"); });
    const double pfa = arg_f64(p_fa, "p_fa");
    const auto systems = n_systems_arg(n_systems);
    q::RaimOptions options{systems, weighting_choice(weights), pfa};
    // Does not go through run_raim: residuals, variances and clock count are taken from the
    // solution by the core, and `n_systems` is passed on only as an override.
    auto tested = q::raim_for_solution(sol, options);
    if (!tested) throw quality_err(tested.error());
    // The solution reports its own residual RMS, so `rms_m` describes the same residuals that the
    // test read.
    return raim_result_to_py(std::move(*tested), sol.residual_rms_m());
}

// The Python order is (p, dof) but the core call takes the degrees of freedom first. Both convert
// to each other without a compile error, so the swap below has to be kept when either signature
// changes.
double chi2_inv_fn(py::object p, py::object dof) {
    const double prob = arg_f64(p, "p");
    // The unsigned conversion means a negative `dof` is refused as an argument, before the core
    // sees it. Limits on `p` are reported through the core's own error.
    const std::uint64_t d = arg_u64(dof, "dof");
    auto x = q::chi2_inv(d, prob);
    if (!x) throw quality_err(x.error());
    return *x;
}

// ---- FDE ----

struct FdeArgs {
    // These settings are shared by the SP3, broadcast and robust entry points. fde_args overwrites
    // every field, so the initialisers count only for an instance built some other way.
    double p_fa = q::RAIM_DEFAULT_P_FA;
    std::uint64_t max_exclusions = 1;
    // Empty means that the core decides the number of receiver clock parameters.
    std::optional<std::int64_t> n_systems;
    // Empty means no cap on PDOP; a number is passed into the validation policy for accepted
    // solutions.
    std::optional<double> max_pdop;
    double max_exclusion_rms_m = q::FDE_DEFAULT_MAX_EXCLUSION_RMS_M;
};

// Converts in a fixed order, so with several bad arguments the first in this list is the one
// reported. `weights` is left out because the entry points convert it separately and hand it to
// fde_options.
FdeArgs fde_args(py::handle p_fa, py::handle max_exclusions, py::handle n_systems, py::handle max_pdop,
                 py::handle max_exclusion_rms_m) {
    FdeArgs a;
    a.p_fa = arg_f64(p_fa, "p_fa");
    // None means one exclusion here, unlike in qc_raim_fde_design, where it means no limit. Only
    // None is replaced: a given 3 stays 3, and a given 0 is passed on as 0 and does not fall back
    // to 1.
    a.max_exclusions =
        arg_optional(max_exclusions, [](py::handle h) { return arg_u64(h, "max_exclusions"); }).value_or(1);
    a.n_systems = n_systems_arg(n_systems);
    a.max_pdop = arg_optional(max_pdop, [](py::handle h) { return arg_f64(h, "max_pdop"); });
    a.max_exclusion_rms_m = arg_f64(max_exclusion_rms_m, "max_exclusion_rms_m");
    return a;
}

// Splits the flat arguments into the nested core options: the test settings go under `raim`, the
// exclusion limits sit at the top level, and the PDOP cap goes into the policy. The weights may
// hold a whole map and are moved instead of copied.
q::FdeOptions fde_options(const FdeArgs& a, q::RaimWeights weights) {
    q::FdeOptions o;
    o.raim = q::RaimOptions{a.n_systems, std::move(weights), a.p_fa};
    o.max_exclusions = a.max_exclusions;
    o.max_exclusion_rms_m = a.max_exclusion_rms_m;
    // Only the first value comes from the caller. The other three are fixed for every FDE entry
    // point, and the members are filled by position, so their order must follow the policy struct.
    o.policy = q::SolutionValidationPolicy{a.max_pdop, 6344752.0, 8378137.0, 10000.0};
    return o;
}

// Builds the Python exception with its details attached, so that a caller who catches it can still
// inspect the suspect solution. It never returns, which lets fde_outcome call it in the middle of
// its chain of cases without a return after it.
[[noreturn]] void raise_unresolved(const q::FdeUnresolved& u) {
    const std::string message =
        "FDE fault unresolved (" + std::string(q::fde_unresolved_reason_text(u.reason)) + "): test statistic " +
        plain(u.raim.test_statistic) + " exceeds threshold " +
        (u.raim.threshold ? plain(*u.raim.threshold) : std::string("none")) + " after excluding " +
        list_literal(u.excluded);
    // Creating the exception and setting its attributes runs Python code, which can itself fail.
    // Such a failure is caught below and raised in place of the unresolved-fault error.
    try {
        py::object exc = fde_fault_unresolved_error_type()(utf8_str(message));
        exc.attr("reason") = utf8_str(q::fde_unresolved_reason_text(u.reason));
        exc.attr("solution") = spp_solution_to_py(u.solution);
        // Satellites already removed before the loop gave up, in the same order as in the message.
        // The list is empty when no exclusion was made.
        exc.attr("excluded") = str_list(u.excluded);
        // The RMS is that of the attached solution, so `exc.raim.rms_m` and `exc.solution`
        // describe the same solve. The RAIM result is copied because `u` is const.
        exc.attr("raim") = raim_result_to_py(u.raim, u.solution.residual_rms_m());
        throw PendingError::from_instance(exc);
    } catch (py::error_already_set& e) {
        throw PendingError::from_python_error(e);
    }
}

// Every SPP-based FDE call ends here: success becomes an FdeResult, and each kind of failure maps
// to its own Python exception. A change to that mapping affects the SP3, broadcast and robust
// functions alike.
py::object fde_outcome(std::expected<q::FdeResult, q::FdeSppError> outcome) {
    if (outcome) {
        // Must be read before the move on the next line. Inside the braces the result is moved
        // first, so an RMS computed there would come from a solution already emptied.
        const double rms = outcome->solution.residual_rms_m();
        return py::cast(FdeResultValue{std::move(*outcome), rms});
    }
    // The error holds one of four alternatives. get_if returns null for those that are not active,
    // so the checks fall through until one matches and throws.
    auto& error = outcome.error().value;
    if (auto* e = std::get_if<spp::SppError>(&error)) throw spp_error(*e, "");
    if (auto* v = std::get_if<q::SolutionValidationError>(&error)) throw PendingError(&solve_error_type, v->display());
    // The unresolved case is held through a shared pointer, hence the double dereference. No
    // return follows because raise_unresolved always throws.
    if (auto* u = std::get_if<std::shared_ptr<const q::FdeUnresolved>>(&error)) raise_unresolved(**u);
    // Takes what remains to be a QualityError. If a fifth alternative were added to the error type
    // without a check above, std::get would throw std::bad_variant_access here.
    throw quality_err(std::get<q::QualityError>(error));
}

// Returns a reference into the Python object without taking ownership, so the caller must hold
// that object for as long as it uses the product. The callers below do so through their by-value
// `sp3` parameter.
const veldrian_core::sp3::Sp3& sp3_arg(py::handle obj) {
    require_argument(obj, "sp3");
    return *arg_convert("sp3", [&] { return &value_from_py<veldrian_core::sp3::Sp3>(obj, "Sp3"); });
}

py::object qc_fde_fn(py::object sp3, py::object config, py::object p_fa, py::object max_exclusions,
                     py::object weights, py::object n_systems, py::object max_pdop, py::object max_exclusion_rms_m) {
    // The arguments are checked in signature order up to the options, with `weights` after them,
    // and no solve starts until all have been converted.
    const auto& product = sp3_arg(sp3);
    require_argument(config, "config");
    const auto& cfg = spp_config_arg(config, "config");
    const FdeArgs a = fde_args(p_fa, max_exclusions, n_systems, max_pdop, max_exclusion_rms_m);
    const q::FdeOptions options = fde_options(a, weighting_choice(weights));
    // The interpolating source is a local built over the product, and both last until fde_spp has
    // returned.
    const veldrian_core::sp3::interp::Sp3Source source(product);
    // Whether the result carries geodetic coordinates is decided by the config and passed beside
    // the solver inputs. Without it, the `geodetic` property of the result is None.
    return fde_outcome(q::fde_spp(source, to_inputs(cfg), cfg.with_geodetic, options));
}

// The same sequence as qc_fde_fn with broadcast ephemeris in place of an SP3 product.
// `qc_fde_broadcast` and `fde_broadcast` are both registered on this function.
py::object qc_fde_broadcast_fn(py::object broadcast, py::object config, py::object p_fa, py::object max_exclusions,
                               py::object weights, py::object n_systems, py::object max_pdop,
                               py::object max_exclusion_rms_m) {
    require_argument(broadcast, "broadcast");
    const BroadcastEphemerisPtr store = arg_convert("broadcast", [&] {
        BroadcastEphemerisPtr b = broadcast_ephemeris_ptr(broadcast);
        // A null pointer means that the object is not a usable ephemeris. Raising inside the
        // lambda lets arg_convert treat it like any other failed conversion of `broadcast`, and
        // keeps the dereference further down from meeting a null.
        if (!b) throw type_conversion_error(broadcast, "BroadcastEphemeris");
        return b;
    });
    require_argument(config, "config");
    const auto& cfg = spp_config_arg(config, "config");
    const FdeArgs a = fde_args(p_fa, max_exclusions, n_systems, max_pdop, max_exclusion_rms_m);
    const q::FdeOptions options = fde_options(a, weighting_choice(weights));
    return fde_outcome(q::fde_spp(store->store, to_inputs(cfg), cfg.with_geodetic, options));
}

// Body shared by solve_spp_robust_fde and its deprecated alias; the last flag is the only
// difference between them. It follows qc_fde_fn, with the extra `robust` settings passed to a
// driver that uses them in its solves.
py::object robust_fde(py::object sp3, py::object config, py::object robust, py::object p_fa,
                      py::object max_exclusions, py::object weights, py::object n_systems, py::object max_pdop,
                      py::object max_exclusion_rms_m, bool deprecated) {
    const auto& product = sp3_arg(sp3);
    require_argument(config, "config");
    const auto& cfg = spp_config_arg(config, "config");
    require_argument(robust, "robust");
    const auto& huber =
        *arg_convert("robust", [&] { return &value_from_py<spp::RobustConfig>(robust, "SppRobustConfig"); });
    const FdeArgs a = fde_args(p_fa, max_exclusions, n_systems, max_pdop, max_exclusion_rms_m);
    // The warning comes after the conversions above, so a call with a bad product, config or limit
    // raises its own error without warning first. Only `weights` is converted later.
    if (deprecated) {
        // A nonzero return means that the user's warning filter turned the warning into an
        // exception. It is already set in the interpreter, so error_already_set picks it up and
        // the solve is not run.
        if (PyErr_WarnEx(PyExc_DeprecationWarning, "spp_robust_fde_driver is deprecated; use solve_spp_robust_fde",
                         2) != 0) {
            throw py::error_already_set();
        }
    }
    const q::FdeOptions options = fde_options(a, weighting_choice(weights));
    const veldrian_core::sp3::interp::Sp3Source source(product);
    return fde_outcome(q::spp_robust_fde_driver(source, to_inputs(cfg), cfg.with_geodetic, huber, options));
}

py::object solve_spp_robust_fde_fn(py::object sp3, py::object config, py::object robust, py::object p_fa,
                                   py::object max_exclusions, py::object weights, py::object n_systems,
                                   py::object max_pdop, py::object max_exclusion_rms_m) {
    return robust_fde(sp3, config, robust, p_fa, max_exclusions, weights, n_systems, max_pdop, max_exclusion_rms_m,
                      false);
}

py::object spp_robust_fde_driver_fn(py::object sp3, py::object config, py::object robust, py::object p_fa,
                                    py::object max_exclusions, py::object weights, py::object n_systems,
                                    py::object max_pdop, py::object max_exclusion_rms_m) {
    return robust_fde(sp3, config, robust, p_fa, max_exclusions, weights, n_systems, max_pdop, max_exclusion_rms_m,
                      true);
}

// ---- range FDE ----

py::object raim_fde_design_fn(py::object rows, py::object p_fa, py::object max_exclusions, py::object min_redundancy,
                              py::object max_exclusion_rms_m, bool max_exclusions_given) {
    // Reached through raim_fde_design_entry, which has already filled in the defaults. The extra
    // flag is needed because the value of `max_exclusions` alone does not say whether the caller
    // wrote it.
    require_argument(rows, "rows");
    // The lambda returns by value, so each row is copied out of its Python object and the core
    // works on its own vector. Row order is kept, since it fixes the order of the diagnostics and
    // the outcome of ties.
    auto core_rows = arg_list<q::RangeFdeRow>(rows, "rows", [](py::handle h) {
        return value_from_py<q::RangeFdeRow>(h, "RangeFdeRow");
    });
    q::RangeFdeOptions o;
    o.p_fa = arg_f64(p_fa, "p_fa");
    // When the argument was not given, the option keeps the default of the core struct. When it
    // was given as None, the limit becomes the largest 64-bit count, 18446744073709551615, which
    // no list of rows can reach.
    if (max_exclusions_given) {
        o.max_exclusions = arg_optional(max_exclusions, [](py::handle h) { return arg_u64(h, "max_exclusions"); })
                               .value_or(std::numeric_limits<std::uint64_t>::max());
    }
    o.min_redundancy = arg_u64(min_redundancy, "min_redundancy");
    o.max_exclusion_rms_m = arg_f64(max_exclusion_rms_m, "max_exclusion_rms_m");
    auto result = q::raim_fde_design(core_rows, o);
    // Malformed or rank-deficient rows end here as an exception. A fault that could not be removed
    // is not an error in this function: it comes back in the result, with
    // `global_test.fault_detected` still true.
    if (!result) throw quality_err(result.error());
    return py::cast(std::move(*result));
}

// An absent max_exclusions is 1; an explicit None is unbounded.
struct Absent {};

// Takes raw args and kwargs because a declared default of 1 would make an omitted `max_exclusions`
// look the same as a written 1. The price is that binding, duplicate checks and the error texts
// are all done by hand here.
py::object raim_fde_design_entry(py::args args, py::kwargs kwargs) {
    // Names, default values and `given` flags are three parallel arrays joined by index. A new
    // parameter has to be added to all of them at the same position, and the literal 5 in the
    // checks and loops raised with them.
    static const char* kNames[] = {"rows", "p_fa", "max_exclusions", "min_redundancy", "max_exclusion_rms_m"};
    // Slot 0 starts as a null object because `rows` has no default. The check after the keyword
    // loop makes sure that it was filled before the value is used.
    py::object values[5] = {py::object(), py::float_(q::RAIM_DEFAULT_P_FA), py::int_(1), py::int_(1),
                            py::float_(q::FDE_DEFAULT_MAX_EXCLUSION_RMS_M)};
    bool given[5] = {false, false, false, false, false};
    // Has to come before the copy loop, which would otherwise write past the five slots.
    if (args.size() > 5) {
        throw py::type_error("qc_raim_fde_design() takes at most 5 positional arguments (" +
                             std::to_string(args.size()) + " given)");
    }
    // Positional values fill the slots from the left. Calling with (rows, 0.001, None) sets
    // given[2], so the None counts as written and lifts the limit.
    for (std::size_t i = 0; i < args.size(); ++i) {
        values[i] = args[i];
        given[i] = true;
    }
    for (auto item : kwargs) {
        const std::string key = to_str(item.first);
        // A linear search for the keyword; k ends at 5 when no name matches, which is the
        // unexpected-argument case below.
        std::size_t k = 0;
        while (k < 5 && key != kNames[k]) ++k;
        if (k == 5) throw py::type_error("qc_raim_fde_design() got an unexpected keyword argument '" + key + "'");
        // Catches a parameter passed both by position and by name: in f(rows, 0.001, p_fa=0.01)
        // the second positional value has already set given[1]. Two equal keywords cannot occur
        // within one kwargs dict.
        if (given[k]) throw py::type_error("qc_raim_fde_design() got multiple values for argument '" + key + "'");
        values[k] = py::reinterpret_borrow<py::object>(item.second);
        given[k] = true;
    }
    // Tests the flag and not the value, so an explicit rows=None passes here and is left to the
    // conversion of `rows`.
    if (!given[0]) throw py::type_error("qc_raim_fde_design() missing 1 required positional argument: 'rows'");
    // Only the flag of `max_exclusions` is passed on. For the other options, leaving the argument
    // out and writing its default value mean the same.
    return raim_fde_design_fn(values[0], values[1], values[2], values[3], values[4], given[2]);
}

// ---- classes ----

void add_raim_input(py::module_& m) {
    using T = q::RaimInput;
    // The first line of this text is the signature, closed by the "--" line, which is the form
    // Python's inspect module reads for built-in types.
    auto cls = add_class<T>(m, "RaimInput",
                            "RaimInput(used_sats, residuals_m, variances_m2=None)\n--\n\n"
                            "Typed input for standalone residual chi-square RAIM.");
    // The constructor converts types and nothing more; it does not compare the three lengths. A
    // mismatch between satellites and residuals is therefore a matter for the test, not for
    // building the input.
    cls.def(py::init([](py::object used_sats, py::object residuals_m, py::object variances_m2) {
                T in;
                in.used_sats = arg_str_list(used_sats, "used_sats");
                in.residuals_m = arg_f64_list(residuals_m, "residuals_m");
                in.variances_m2 = variances_arg(variances_m2);
                return in;
            }),
            py::arg("used_sats") = required_argument(), py::arg("residuals_m") = required_argument(),
            py::arg("variances_m2") = py::none(), init_doc(cls).c_str());
    // Each access converts the stored vector again, so two reads give equal but distinct lists. In
    // a loop it is cheaper to read the property once.
    cls.def_property_readonly("used_sats", [](const T& t) { return str_list(t.used_sats); },
                              "Satellite tokens in residual order.");
    cls.def_property_readonly("residuals_m", [](const T& t) { return f64_list(t.residuals_m); },
                              "Post-fit residuals, metres.");
    // The explicit py::object on one side gives the conditional a common type, since a list and
    // None are different C++ types.
    cls.def_property_readonly(
        "variances_m2",
        [](const T& t) -> py::object { return t.variances_m2 ? py::object(f64_list(*t.variances_m2)) : py::none(); },
        "Residual variances in residual order, square metres, or None.");
    // Shows the number of satellites and whether variances exist, not the data itself: eight
    // satellites with variances print as RaimInput(used_sats=8, variances=true).
    cls.def("__repr__", [](const T& t) {
        return "RaimInput(used_sats=" + std::to_string(t.used_sats.size()) +
               ", variances=" + bool_text(t.variances_m2.has_value()) + ")";
    });
}

void add_raim_result(py::module_& m) {
    using T = RaimResultValue;
    auto cls = add_class<T>(m, "RaimResult", "The result of a residual chi-square RAIM test.");
    // Results are made by the tests, not by users, which keeps `rms_m` and the statistic tied to
    // one set of residuals.
    no_constructor(cls);
    cls.def_property_readonly("fault_detected", [](const T& t) { return t.result.fault_detected; },
                              "True when test_statistic is strictly above threshold; False when not testable.");
    cls.def_property_readonly("test_statistic", [](const T& t) { return t.result.test_statistic; },
                              "Sum of squared standardised residuals.");
    // The optional is dereferenced only when it holds a value, so an untestable result gives None
    // and no invented number.
    cls.def_property_readonly(
        "threshold",
        [](const T& t) -> py::object { return t.result.threshold ? py::object(py::float_(*t.result.threshold)) : py::none(); },
        "Chi-square quantile at 1 - p_fa with dof degrees of freedom; None when not testable.");
    // With four satellites of one system this is 4 - (3 + 1) = 0, and with five satellites of two
    // systems 5 - (3 + 2) = 0. Neither leaves any redundancy to test.
    cls.def_property_readonly("dof", [](const T& t) { return t.result.dof; },
                              "Degrees of freedom, n_used - (3 + n_systems); may be zero or negative.");
    cls.def_property_readonly("testable", [](const T& t) { return t.result.testable; }, "False when dof <= 0.");
    cls.def_property_readonly(
        "normalized_residuals",
        [](const T& t) {
            // A new dict is filled on each access, keyed by the satellite token as a Python
            // string.
            py::dict out;
            for (const auto& [k, v] : t.result.normalized_residuals) out[utf8_str(k)] = py::float_(v);
            return out;
        },
        "Per satellite, r/sigma in solution mode and r*sqrt(w) otherwise; not standardised by each residual's "
        "redundancy.");
    cls.def_property_readonly(
        "worst_sat",
        [](const T& t) -> py::object { return t.result.worst_sat ? py::object(utf8_str(*t.result.worst_sat)) : py::none(); },
        "Token with the largest absolute standardised residual (not a fault identification: a fault spreads onto "
        "the other residuals); None without satellites.");
    cls.def_property_readonly("rms_m", [](const T& t) { return t.rms_m; },
                              "Unweighted residual RMS, metres; 0.0 for no residuals.");
    // Derived on access from the two stored fields, so it cannot drift from them. A statistic of
    // 12 with 4 degrees of freedom gives 3.0.
    cls.def_property_readonly(
        "reduced_chi_square",
        [](const T& t) -> py::object {
            // This guard avoids a division by zero at dof 0 and a meaningless negative ratio below
            // it. It tests `dof` directly and does not rely on the `testable` flag.
            if (t.result.dof <= 0) return py::none();
            return py::float_(t.result.test_statistic / static_cast<double>(t.result.dof));
        },
        "test_statistic / dof when dof > 0, else None.");
    // The threshold is left out. A typical text is RaimResult(fault_detected=false,
    // test_statistic=3.250000, dof=4).
    cls.def("__repr__", [](const T& t) {
        return "RaimResult(fault_detected=" + bool_text(t.result.fault_detected) +
               ", test_statistic=" + fixed6(t.result.test_statistic) + ", dof=" + std::to_string(t.result.dof) + ")";
    });
}

// Apart from the stored RMS, every property reads from the core FdeResult: the flat ones are
// shortcuts into the accepted solution, and `solution` gives the whole of it.
void add_fde_result(py::module_& m) {
    using T = FdeResultValue;
    auto cls = add_class<T>(m, "FdeResult", "The result of a fault-detection-and-exclusion loop.");
    no_constructor(cls);
    cls.def_property_readonly(
        "position", [](const T& t) { return marshal::np_array(std::span<const double>(t.result.solution.position_m)); },
        "ECEF position [x, y, z] of the accepted solution, metres.");
    cls.def_property_readonly("rx_clock_s", [](const T& t) { return t.result.solution.rx_clock_s; },
                              "Receiver clock bias, seconds.");
    // The check on the optional comes first, because the coordinates exist only when the config
    // asked for them. Angles are in radians.
    cls.def_property_readonly(
        "geodetic",
        [](const T& t) -> py::object {
            const auto& g = t.result.solution.geodetic;
            if (!g) return py::none();
            return py::make_tuple(g->lat_rad, g->lon_rad, g->height_m);
        },
        "(lat_rad, lon_rad, height_m) when the config asked for geodetic output, else None.");
    // Uses the solution's RAIM view of its satellites, which yields the tokens as strings. These
    // are the names to match against `excluded`.
    cls.def_property_readonly("used_sats", [](const T& t) { return str_list(t.result.solution.raim_used_sats()); },
                              "Tokens of the satellites the accepted solution used.");
    cls.def_property_readonly("residuals_m", [](const T& t) { return f64_list(t.result.solution.residuals_m); },
                              "Post-fit residuals, metres, aligned with used_sats.");
    cls.def_property_readonly("solution", [](const T& t) { return spp_solution_to_py(t.result.solution); },
                              "The accepted solution.");
    cls.def_property_readonly("excluded", [](const T& t) { return str_list(t.result.excluded); },
                              "Excluded satellite tokens, in exclusion order.");
    // Counted from the exclusion list and not stored, so the two always agree: no exclusions give
    // 0, and ["G05", "G12"] gives 2.
    cls.def_property_readonly("iterations", [](const T& t) { return t.result.excluded.size(); },
                              "Number of exclusions performed.");
    // Pairs a copy of the final test with the RMS saved when the result was built, so nothing is
    // recomputed on access.
    cls.def_property_readonly("raim", [](const T& t) { return raim_result_to_py(t.result.raim, t.rms_m); },
                              "The test of the accepted solution.");
    cls.def("__repr__", [](const T& t) {
        return "FdeResult(used_sats=" + std::to_string(t.result.solution.used_sats.size()) +
               ", excluded=" + list_literal(t.result.excluded) +
               ", iterations=" + std::to_string(t.result.excluded.size()) + ")";
    });
}

void add_range_classes(py::module_& m) {
    using R = q::RangeFdeRow;
    // These four classes serve qc_raim_fde_design alone. Rows go in; the result comes out holding
    // one global test and a list of diagnostics.
    auto row = add_class<R>(m, "RangeFdeRow",
                            "RangeFdeRow(id, residual_m, design_row, weight)\n--\n\n"
                            "One linearized range measurement for [`qc_raim_fde_design`].\n\n"
                            "`design_row` is this measurement's row of the geometry matrix `H`: the partials of the\n"
                            "predicted range with respect to each estimated state parameter. `residual_m` is the\n"
                            "observed-minus-computed range and `weight` the inverse-variance weight `1 / sigma^2`.\n"
                            "Every row must share the same `design_row` length, the number of estimated state\n"
                            "parameters.");
    // A row is converted on its own and cannot be compared with the others here. The rule that all
    // design rows have equal length can only be checked once the whole list is solved.
    row.def(py::init([](py::object id, py::object residual_m, py::object design_row, py::object weight) {
                R r;
                r.id = arg_str(id, "id");
                r.residual_m = arg_f64(residual_m, "residual_m");
                r.design_row = arg_f64_list(design_row, "design_row");
                r.weight = arg_f64(weight, "weight");
                return r;
            }),
            py::arg("id") = required_argument(), py::arg("residual_m") = required_argument(),
            py::arg("design_row") = required_argument(), py::arg("weight") = required_argument(), init_doc(row).c_str());
    row.def_property_readonly("id", [](const R& r) { return utf8_str(r.id); });
    row.def_property_readonly("residual_m", [](const R& r) { return r.residual_m; });
    // Returns a copy, so editing the list does not change the row; a different geometry needs a
    // new RangeFdeRow.
    row.def_property_readonly("design_row", [](const R& r) { return f64_list(r.design_row); });
    row.def_property_readonly("weight", [](const R& r) { return r.weight; });
    // The identifier is free text from the caller, so it goes through debug_text and the whole
    // string through utf8_str. The length of the design row is not shown.
    row.def("__repr__", [](const R& r) {
        return utf8_str("RangeFdeRow(id=" + debug_text(r.id) + ", residual_m=" + fixed6(r.residual_m) +
                        ", weight=" + fixed6(r.weight) + ")");
    });

    using C = q::RangeChiSquareTest;
    auto test = add_class<C>(m, "RangeChiSquareTest",
                             "Global chi-square consistency test over a protected measurement set.");
    no_constructor(test);
    test.def_property_readonly("weighted_sum_squares", [](const C& c) { return c.weighted_sum_squares; },
                               "v^T W v over the accepted rows.");
    // Signed like its counterpart in RaimResult: three rows for four states give -1, and such a
    // set is not testable.
    test.def_property_readonly("dof", [](const C& c) { return c.dof; }, "Accepted rows minus n_state.");
    test.def_property_readonly(
        "threshold", [](const C& c) -> py::object { return c.threshold ? py::object(py::float_(*c.threshold)) : py::none(); },
        "Chi-square quantile at 1 - p_fa; None when dof <= 0.");
    test.def_property_readonly("testable", [](const C& c) { return c.testable; }, "False when dof <= 0.");
    test.def_property_readonly("fault_detected", [](const C& c) { return c.fault_detected; },
                               "True when a fault remains.");
    test.def("__repr__", [](const C& c) {
        return "RangeChiSquareTest(weighted_sum_squares=" + fixed6(c.weighted_sum_squares) +
               ", dof=" + std::to_string(c.dof) + ", fault_detected=" + bool_text(c.fault_detected) + ")";
    });

    using D = q::RangeMeasurementDiagnostic;
    auto diag = add_class<D>(m, "RangeMeasurementDiagnostic",
                             "Per-measurement diagnostics from [`qc_raim_fde_design`], in input order.");
    no_constructor(diag);
    diag.def_property_readonly("id", [](const D& d) { return utf8_str(d.id); }, "The row's identifier.");
    diag.def_property_readonly("excluded", [](const D& d) { return d.excluded; },
                               "Whether the FDE loop excluded this row.");
    // Excluded rows have a value here too, measured against the correction found without them. A
    // large residual on an excluded row is what one expects to see.
    diag.def_property_readonly("post_fit_residual_m", [](const D& d) { return d.post_fit_residual_m; },
                               "residual_m - design_row . dx against the final correction, metres.");
    // For a residual of 2 m with weight 0.25, that is a sigma of 2 m, this is 2 * 0.5 = 1.0.
    diag.def_property_readonly("normalized_residual", [](const D& d) { return d.normalized_residual; },
                               "post_fit_residual_m * sqrt(weight).");
    diag.def("__repr__", [](const D& d) {
        return utf8_str("RangeMeasurementDiagnostic(id=" + debug_text(d.id) + ", excluded=" + bool_text(d.excluded) +
                        ", normalized_residual=" + fixed6(d.normalized_residual) + ")");
    });

    using F = q::RangeFdeResult;
    auto result = add_class<F>(m, "RangeFdeResult", "Result of a standalone range RAIM/FDE design solve.");
    no_constructor(result);
    result.def_property_readonly("state_correction", [](const F& f) { return f64_list(f.state_correction); },
                                 "Weighted least-squares correction dx of the accepted set.");
    // Becomes a list of row lists, so cov[i][j] is the covariance of states i and j, in the column
    // order of `design_row`.
    result.def_property_readonly(
        "state_covariance",
        [](const F& f) {
            py::list out;
            for (const auto& r : f.state_covariance) out.append(f64_list(r));
            return out;
        },
        "(H^T W H)^-1 of the accepted set, row-major.");
    // Casting an lvalue makes pybind11 copy it, so the test object stays usable after the result
    // it came from is gone.
    result.def_property_readonly("global_test", [](const F& f) { return py::cast(f.global_test); },
                                 "The test of the accepted set.");
    result.def_property_readonly("excluded", [](const F& f) { return str_list(f.excluded); },
                                 "Identifiers of the excluded rows, in exclusion order.");
    // Each diagnostic is copied into the list in the same way. Excluded rows stay in it, so the
    // index of an input row is also its index here.
    result.def_property_readonly(
        "diagnostics",
        [](const F& f) {
            py::list out;
            for (const auto& d : f.diagnostics) out.append(py::cast(d));
            return out;
        },
        "One diagnostic per input row, in input order.");
    // Read from the core result, unlike in FdeResult, where the count is taken from the exclusion
    // list.
    result.def_property_readonly("iterations", [](const F& f) { return f.iterations; }, "Number of exclusions.");
    // The state count is the length of the correction vector, so a position and clock solve shows
    // n_state=4.
    result.def("__repr__", [](const F& f) {
        return utf8_str("RangeFdeResult(n_state=" + std::to_string(f.state_correction.size()) +
                        ", excluded=" + list_literal(f.excluded) + ", iterations=" + std::to_string(f.iterations) + ")");
    });
}

// Appended to the help texts of `qc_fde` and `solve_spp_robust_fde`, so it has to hold for both.
// The defaults it quotes, 1e-3 and 100 m, are typed by hand while the real ones come from core
// constants; a change to those constants needs an edit here as well.
constexpr const char* kFdeText =
    "`config` is the `SppConfig` to solve; its observations are the starting set. The test runs at `p_fa`\n"
    "(default `1e-3`, RTKLIB demo5's `chisqr` alpha), by default on the residuals over the variances the\n"
    "solve weighted them by, as RTKLIB `valsol` forms them; `weights` and `n_systems` override that. On a\n"
    "detected fault each satellite of the flagged solution is left out in turn and the rest re-solved, as\n"
    "RTKLIB demo5 `raim_fde` does; the re-solve kept is the one with the smallest unweighted residual RMS,\n"
    "no larger than `max_exclusion_rms_m` (default 100 m, demo5's initial `rms`) and using at least five\n"
    "satellites. It is kept only if every other such re-solve fails the test or leaves a test statistic\n"
    "larger by at least the one-degree-of-freedom chi-square quantile at `p_fa`: where leaving out another\n"
    "satellite explains the residuals about as well, the bad code cannot be told apart and the call raises\n"
    "rather than report a position that may carry it. `max_exclusions` (default 1) bounds the\n"
    "exclusions; a larger budget repeats the test and the search on the remaining set. A full-set solve\n"
    "that fails as RTKLIB `estpos` can fail (no settling, singular geometry, a refused geometry), with at\n"
    "least six observations, is searched the same way.\n"
    "`max_pdop` optionally caps the accepted geometry.\n\n"
    "Raises `FdeFaultUnresolvedError` when a fault remains (its `reason` says why: the budget spent, no\n"
    "admissible exclusion, or an ambiguous one), `SolveError` when a solve fails and no exclusion cures\n"
    "it, and `QualityError` for malformed RAIM options (`max_exclusion_rms_m` <= 0 before any solve).";

}  // namespace

// Within the module the range classes come last of this group, and their four types are registered
// inside one call.
void add_raim_fde_classes(py::module_& module) {
    add_raim_input(module);
    add_raim_result(module);
    add_fde_result(module);
    add_range_classes(module);
}

void add_raim_fde_functions(py::module_& module) {
    // The two defaults are built once from the core constants and shared by the registrations
    // below. qc_raim_fde_design reads the same constants in its own entry function, so all of them
    // change together.
    const py::float_ p_fa_default(q::RAIM_DEFAULT_P_FA);
    const py::float_ rms_default(q::FDE_DEFAULT_MAX_EXCLUSION_RMS_M);
    // Required parameters get a placeholder default in place of none at all, which moves the
    // report of a missing argument from pybind11's overload error into the function's own checks.
    add_function(module, "qc_raim", &qc_raim_fn,
                 "qc_raim(used_sats, residuals_m, p_fa=..., weights=None, n_systems=None, variances_m2=None)\n--\n\n"
                 "Residual-based chi-square RAIM over a solution's used satellites and residuals.\n\n"
                 "The default weighting reads `variances_m2` and forms RTKLIB demo5 `valsol`'s sum of (r / sigma)^2;\n"
                 "\"unit\" treats every sigma as 1 m; a dict or `RaimWeights.by_satellite` gives per-satellite\n"
                 "inverse-variance weights (omitted satellites weigh 1); `n_systems` overrides the number of receiver\n"
                 "clock parameters, otherwise the number of distinct system letters.\n\n"
                 "Returns a `RaimResult`. Raises `ValueError` on malformed input.",
                 py::arg("used_sats") = required_argument(), py::arg("residuals_m") = required_argument(),
                 py::arg("p_fa") = p_fa_default, py::arg("weights") = py::none(), py::arg("n_systems") = py::none(),
                 py::arg("variances_m2") = py::none());
    // Differs from `qc_raim` in the default of `residuals_m`: it is None here, so that a RaimInput
    // can be passed alone.
    add_function(module, "raim", &raim_fn,
                 "raim(used_sats, residuals_m=None, p_fa=..., weights=None, n_systems=None, variances_m2=None)\n--\n\n"
                 "Direct post-solve residual chi-square RAIM.\n\n"
                 "`used_sats` may be a `RaimInput`, with the other two inputs omitted. The default weighting reads\n"
                 "`variances_m2` and forms RTKLIB demo5 `valsol`'s sum of (r / sigma)^2, and refuses residuals\n"
                 "without variances with `ValueError`; \"unit\" treats every sigma as 1 m; a dict, or\n"
                 "`RaimWeights.by_satellite`, gives per-satellite inverse-variance weights, and omitted satellites\n"
                 "have unit weight; `n_systems` overrides the number of receiver clock parameters, which otherwise\n"
                 "is the number of distinct system letters.",
                 py::arg("used_sats") = required_argument(), py::arg("residuals_m") = py::none(),
                 py::arg("p_fa") = p_fa_default, py::arg("weights") = py::none(), py::arg("n_systems") = py::none(),
                 py::arg("variances_m2") = py::none());
    // Has no residual or variance parameters, because both are read from the solution object.
    add_function(module, "raim_for_solution", &raim_for_solution_fn,
                 "raim_for_solution(solution, p_fa=..., weights=None, n_systems=None)\n--\n\n"
                 "Run residual chi-square RAIM over an existing SPP solution object.\n\n"
                 "The residuals, their variances (`SppSolution.pseudorange_variances_m2`) and the solve's clock\n"
                 "count come from the solution; `n_systems` overrides the clock count, and the default weighting is\n"
                 "the solution weighting.",
                 py::arg("solution") = required_argument(), py::arg("p_fa") = p_fa_default,
                 py::arg("weights") = py::none(), py::arg("n_systems") = py::none());
    // The signature line has to stay at the front of the joined text, with the shared description
    // after it.
    const std::string fde_doc = std::string(
        "qc_fde(sp3, config, p_fa=..., max_exclusions=None, weights=None, n_systems=None, max_pdop=None, *, "
        "max_exclusion_rms_m=...)\n--\n\nFault detection and exclusion over an SPP solve.\n\n") + kFdeText;
    // Static storage keeps the characters behind c_str() valid after this function returns.
    static const std::string qc_fde_doc = fde_doc;
    // `max_exclusions` shows None here, and fde_args turns that into 1. Everything after kw_only
    // must be named by the caller, so the RMS limit cannot be passed as an eighth positional
    // value.
    add_function(module, "qc_fde", &qc_fde_fn, qc_fde_doc.c_str(), py::arg("sp3") = required_argument(),
                 py::arg("config") = required_argument(), py::arg("p_fa") = p_fa_default,
                 py::arg("max_exclusions") = py::none(), py::arg("weights") = py::none(),
                 py::arg("n_systems") = py::none(), py::arg("max_pdop") = py::none(), py::kw_only(),
                 py::arg("max_exclusion_rms_m") = rms_default);
    static const std::string broadcast_doc =
        "qc_fde_broadcast(broadcast, config, p_fa=..., max_exclusions=None, weights=None, n_systems=None, "
        "max_pdop=None, *, max_exclusion_rms_m=...)\n--\n\n"
        "Fault detection and exclusion over an SPP solve using broadcast ephemeris; the arguments, result and "
        "errors are those of `qc_fde`.";
    add_function(module, "qc_fde_broadcast", &qc_fde_broadcast_fn, broadcast_doc.c_str(),
                 py::arg("broadcast") = required_argument(), py::arg("config") = required_argument(),
                 py::arg("p_fa") = p_fa_default, py::arg("max_exclusions") = py::none(),
                 py::arg("weights") = py::none(), py::arg("n_systems") = py::none(), py::arg("max_pdop") = py::none(),
                 py::kw_only(), py::arg("max_exclusion_rms_m") = rms_default);
    // Bound to the same C++ function as the entry above, so the two cannot differ in behaviour.
    // The parameter list is written out again and has to be kept equal by hand.
    add_function(module, "fde_broadcast", &qc_fde_broadcast_fn,
                 "fde_broadcast(broadcast, config, p_fa=..., max_exclusions=None, weights=None, n_systems=None, "
                 "max_pdop=None, *, max_exclusion_rms_m=...)\n--\n\nAlias for `qc_fde_broadcast`.",
                 py::arg("broadcast") = required_argument(), py::arg("config") = required_argument(),
                 py::arg("p_fa") = p_fa_default, py::arg("max_exclusions") = py::none(),
                 py::arg("weights") = py::none(), py::arg("n_systems") = py::none(), py::arg("max_pdop") = py::none(),
                 py::kw_only(), py::arg("max_exclusion_rms_m") = rms_default);
    // Puts what is special to the robust solve ahead of the shared text. The trailing space in the
    // last literal separates the two sentences where they join.
    static const std::string robust_doc =
        std::string("solve_spp_robust_fde(sp3, config, robust, p_fa=..., max_exclusions=None, weights=None, "
                    "n_systems=None, max_pdop=None, *, max_exclusion_rms_m=...)\n--\n\n"
                    "Run robust SPP with RAIM fault detection and exclusion.\n\n"
                    "Every solve, the first and each leave-one-out re-solve, is the Huber-reweighted solve that\n"
                    "`robust` configures; detection standardises the residuals by the pseudorange variances, not by\n"
                    "the Huber-reduced weights. ") + kFdeText;
    add_function(module, "solve_spp_robust_fde", &solve_spp_robust_fde_fn, robust_doc.c_str(),
                 py::arg("sp3") = required_argument(), py::arg("config") = required_argument(),
                 py::arg("robust") = required_argument(), py::arg("p_fa") = p_fa_default,
                 py::arg("max_exclusions") = py::none(), py::arg("weights") = py::none(),
                 py::arg("n_systems") = py::none(), py::arg("max_pdop") = py::none(), py::kw_only(),
                 py::arg("max_exclusion_rms_m") = rms_default);
    // Takes the same arguments in the same order as the function it stands for, so callers can
    // move over by changing the name alone.
    add_function(module, "spp_robust_fde_driver", &spp_robust_fde_driver_fn,
                 "spp_robust_fde_driver(sp3, config, robust, p_fa=..., max_exclusions=None, weights=None, "
                 "n_systems=None, max_pdop=None, *, max_exclusion_rms_m=...)\n--\n\n"
                 "Deprecated alias for `solve_spp_robust_fde`.",
                 py::arg("sp3") = required_argument(), py::arg("config") = required_argument(),
                 py::arg("robust") = required_argument(), py::arg("p_fa") = p_fa_default,
                 py::arg("max_exclusions") = py::none(), py::arg("weights") = py::none(),
                 py::arg("n_systems") = py::none(), py::arg("max_pdop") = py::none(), py::kw_only(),
                 py::arg("max_exclusion_rms_m") = rms_default);
    // No py::arg entries follow, because the function takes raw args and kwargs. The signature in
    // the text is therefore the only place where a user sees the parameter names, and it has to
    // match kNames.
    add_function(module, "qc_raim_fde_design", &raim_fde_design_entry,
                 "qc_raim_fde_design(rows, p_fa=..., max_exclusions=..., min_redundancy=..., "
                 "max_exclusion_rms_m=...)\n--\n\n"
                 "Standalone range RAIM/FDE over a generic linearized measurement set.\n\n"
                 "`rows` is a list of `RangeFdeRow` linearising a range solve about a nominal state. The protected\n"
                 "weighted least squares `dx = (H^T W H)^-1 H^T W r` is solved and the global chi-square consistency\n"
                 "test run. On a detected fault RTKLIB demo5 `raim_fde`'s exclusion runs: each active row is left out\n"
                 "in turn, in input order, the rest re-solved, and the row whose unweighted post-fit residual RMS is\n"
                 "smallest (and no larger than `max_exclusion_rms_m`, default 100 m) is excluded, ties to the later\n"
                 "row. It is excluded only if every other such re-solve fails the test or leaves a test statistic\n"
                 "larger by at least the one-degree-of-freedom chi-square quantile at `p_fa`; otherwise no single\n"
                 "row explains the fault, nothing is excluded and the fault stays reported. `p_fa` is the\n"
                 "false-alarm probability; `max_exclusions` caps the number of removals (default 1, RTKLIB's single\n"
                 "exclusion; `None` for unbounded); `min_redundancy` is the redundancy floor an exclusion must leave\n"
                 "behind.\n\n"
                 "Returns a `RangeFdeResult`; raises `ValueError` on malformed or rank-deficient input.");
    // Gives the value that a chi-square variable with `dof` degrees of freedom stays below with
    // probability `p`. For p = 0.95 and dof = 1 that is about 3.841; for a false-alarm rate of
    // 0.001, pass p = 0.999.
    add_function(module, "chi2_inv", &chi2_inv_fn, "chi2_inv(p, dof)\n--\n\n", py::arg("p") = required_argument(),
                 py::arg("dof") = required_argument());
}

}  // namespace veldrian::bind::qc
