// The `ppp` binding module: static precise point positioning, float,
// integer-fixed and auto-initialised, over an SP3 product. The functions
// copy their arguments into the core request, solve without the
// interpreter lock (Ctrl-C stops the solve), and wrap the result; a refusal
// becomes SolveError with its detail dictionary.
#include <pybind11/pybind11.h>

#include <utility>
#include <vector>

#include "error_conversion.hpp"
#include "kit/args.hpp"
#include "kit/gil.hpp"
#include "kit/module.hpp"
#include "kit/value_class.hpp"
#include "ppp/auto_init.hpp"
#include "ppp/fixed.hpp"
#include "ppp/float.hpp"
#include "ppp/classes.hpp"
#include "ppp/error_detail.hpp"
#include "sp3/interp/precise_source.hpp"
#include "sp3/sp3.hpp"

namespace veldrian::bind {

namespace {

namespace ppp = veldrian_core::ppp;
using ppp_py::new_fixed_solution;
using ppp_py::new_float_solution;

// Borrows the product from the Python object without copying it. The explicit return type on the
// lambda matters: with a deduced one it would return by value, and the caller's reference would no
// longer be to the object Python owns.
const veldrian_core::sp3::Sp3& sp3_arg(py::handle obj) {
    return arg_convert("sp3", [&]() -> const veldrian_core::sp3::Sp3& {
        return value_from_py<veldrian_core::sp3::Sp3>(obj, "Sp3");
    });
}

// Builds a vector of its own from the Python list, so the solve never walks Python objects. Each
// item goes through value_from_py as a PppEpoch, and errors are tied to the argument name
// `epochs`.
std::vector<ppp::FloatEpoch> epochs_arg(py::handle obj) {
    return arg_list<ppp::FloatEpoch>(obj, "epochs",
                                     [](py::handle item) { return value_from_py<ppp::FloatEpoch>(item, "PppEpoch"); });
}

// The reference points into the Python object. The solve functions bind the result to a plain
// value, which makes the copy that they may later move from.
template <typename T>
const T& value_arg(py::handle obj, const char* name, const char* class_name) {
    return arg_convert(name, [&]() -> const T& { return value_from_py<T>(obj, class_name); });
}

// None selects the module's default seed options. The result is returned by value, so both
// branches give the caller an independent copy.
ppp::AutoInitOptions options_arg(py::handle obj) {
    if (obj.is_none()) return ppp_py::default_auto_init_options();
    return value_arg<ppp::AutoInitOptions>(obj, "options", "PppAutoInitOptions");
}

// The py::object parameters hold a reference for the whole call, which keeps `product` alive while
// other Python threads run. All conversions come before the solve because they touch Python
// objects and need the interpreter lock.
py::object solve_float(py::object sp3, py::object epochs, py::object state, py::object config) {
    const auto& product = sp3_arg(sp3);
    std::vector<ppp::FloatEpoch> arc = epochs_arg(epochs);
    ppp::FloatState start = value_arg<ppp::FloatState>(state, "initial_state", "PppFloatState");
    ppp::FloatSolveConfig cfg = value_arg<ppp::FloatSolveConfig>(config, "config", "PppFloatConfig");
    const veldrian_core::sp3::interp::Sp3Source source(product);
    // The lambda captures locals by reference and moves `start` and `cfg` out, so it can run only
    // once and has to finish before this frame ends. Nothing inside it may touch a Python object,
    // as the lock is released.
    auto solved = interruptible_without_gil(
        [&] { return ppp::solve_float_epochs(source, arc, std::move(start), std::move(cfg)); });
    // Building the exception and wrapping the solution both use Python, so they wait until the
    // solve has returned with the lock held again.
    if (!solved) throw ppp_float_error(solved.error());
    return new_float_solution(std::move(*solved));
}

py::object solve_fixed(py::object sp3, py::object epochs, py::object float_solution, py::object config) {
    const auto& product = sp3_arg(sp3);
    std::vector<ppp::FloatEpoch> arc = epochs_arg(epochs);
    // This is a full copy of the caller's float solution. The move below empties only the copy, so
    // the Python object can be read afterwards or passed to another fixed solve.
    ppp::FloatSolution fl = value_arg<ppp::FloatSolution>(float_solution, "float_solution", "PppFloatSolution");
    ppp::FixedSolveConfig cfg = value_arg<ppp::FixedSolveConfig>(config, "config", "PppFixedConfig");
    const veldrian_core::sp3::interp::Sp3Source source(product);
    auto solved = interruptible_without_gil(
        [&] { return ppp::solve_fixed_from_float(source, arc, std::move(fl), std::move(cfg)); });
    // Each entry point pairs with the converter for its own error type: this one uses
    // ppp_fixed_error, while both auto-initialised solvers share ppp_auto_init_error.
    if (!solved) throw ppp_fixed_error(solved.error());
    return new_fixed_solution(std::move(*solved));
}

py::object solve_auto_float(py::object sp3, py::object epochs, py::object config, py::object options) {
    const auto& product = sp3_arg(sp3);
    std::vector<ppp::FloatEpoch> arc = epochs_arg(epochs);
    ppp::FloatSolveConfig cfg = value_arg<ppp::FloatSolveConfig>(config, "config", "PppFloatConfig");
    // Takes no starting state, unlike solve_float; `seed` tells the core how to derive one. It is
    // const and passed without a move, whereas `cfg` is handed over.
    const ppp::AutoInitOptions seed = options_arg(options);
    const veldrian_core::sp3::interp::Sp3Source source(product);
    auto solved = interruptible_without_gil([&] { return ppp::solve_ppp_auto_init_float(source, arc, seed, std::move(cfg)); });
    if (!solved) throw ppp_auto_init_error(solved.error());
    return new_float_solution(std::move(*solved));
}

py::object solve_auto_fixed(py::object sp3, py::object epochs, py::object float_config, py::object fixed_config,
                            py::object options) {
    const auto& product = sp3_arg(sp3);
    std::vector<ppp::FloatEpoch> arc = epochs_arg(epochs);
    ppp::FloatSolveConfig fcfg = value_arg<ppp::FloatSolveConfig>(float_config, "float_config", "PppFloatConfig");
    // The two configurations are separate arguments with separate error names, so a bad one is
    // reported as `float_config` or `fixed_config` and not just as `config`.
    ppp::FixedSolveConfig xcfg = value_arg<ppp::FixedSolveConfig>(fixed_config, "fixed_config", "PppFixedConfig");
    const ppp::AutoInitOptions seed = options_arg(options);
    const veldrian_core::sp3::interp::Sp3Source source(product);
    auto solved = interruptible_without_gil(
        [&] { return ppp::solve_ppp_auto_init_fixed(source, arc, seed, std::move(fcfg), std::move(xcfg)); });
    if (!solved) throw ppp_auto_init_error(solved.error());
    return new_fixed_solution(std::move(*solved));
}

// CPython splits the first line, up to the `--` marker, from the docstring as the text signature.
// It is written by hand and has to match the py::arg names and defaults given at registration.
constexpr const char* kAutoFloatDoc =
    "solve_ppp_auto_init_float(sp3, epochs, config, options=None)\n--\n\n"
    "Solve a static multi-epoch float PPP arc from raw epochs.\n\n"
    "The float state is seeded from the single-point seed that `options`\n"
    "describes (per-epoch SPP position and clock, phase-minus-code ambiguities,\n"
    "zero ZTD) instead of being given, then the same static float solve runs.\n"
    "The SP3 product is both the SPP seed ephemeris and the PPP observable\n"
    "ephemeris. Raises `SolveError` on a seed or float-solve failure.";

constexpr const char* kAutoFixedDoc =
    "solve_ppp_auto_init_fixed(sp3, epochs, float_config, fixed_config, options=None)\n--\n\n"
    "Solve a static integer-fixed PPP arc from raw epochs: the auto-init seed,\n"
    "the float solve, then the LAMBDA integer fix and the ambiguity-conditioned\n"
    "re-solve. The auto-initialised counterpart of `solve_ppp_fixed`: no\n"
    "explicit state or float solution is supplied. Raises `SolveError` on a\n"
    "seed, float-solve or fixed-solve failure.";

}  // namespace

// The solve functions take plain py::object parameters and default `options` to None, so they can
// be registered before the classes they accept. The result classes still have to be registered
// before a first call, because wrapping a solution looks up its bound class.
void register_ppp(py::module_& module) {
    ppp_py::add_float_result_classes(module);
    add_function(module, "solve_ppp_float", &solve_float,
                 "solve_ppp_float(sp3, epochs, initial_state, config)\n--\n\n", py::arg("sp3"), py::arg("epochs"),
                 py::arg("initial_state"), py::arg("config"));
    ppp_py::add_input_classes(module);
    ppp_py::add_state_and_option_classes(module);
    ppp_py::add_correction_classes(module);
    ppp_py::add_config_classes(module);
    ppp_py::add_fixed_solution_class(module);
    add_function(module, "solve_ppp_fixed", &solve_fixed,
                 "solve_ppp_fixed(sp3, epochs, float_solution, config)\n--\n\n", py::arg("sp3"), py::arg("epochs"),
                 py::arg("float_solution"), py::arg("config"));
    ppp_py::add_auto_init_options_class(module);
    add_function(module, "solve_ppp_auto_init_float", &solve_auto_float, kAutoFloatDoc, py::arg("sp3"),
                 py::arg("epochs"), py::arg("config"), py::arg("options") = py::none());
    add_function(module, "solve_ppp_auto_init_fixed", &solve_auto_fixed, kAutoFixedDoc, py::arg("sp3"),
                 py::arg("epochs"), py::arg("float_config"), py::arg("fixed_config"), py::arg("options") = py::none());
}

}  // namespace veldrian::bind
