// The `least_squares` binding module: the built-in data problems and the
// drop-one sweep of the trust-region-reflective solver. Residuals and
// Jacobians are computed natively, so the interpreter lock is released for
// the whole solve.
#include <pybind11/pybind11.h>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "error_conversion.hpp"
#include "exceptions.hpp"
#include "kestrum/batch.hpp"
#include "kestrum/data.hpp"
#include "kestrum/hostlapack.hpp"
#include "kit/args.hpp"
#include "kit/gil.hpp"
#include "kit/module.hpp"
#include "kit/numpy.hpp"
#include "kit/repr.hpp"
#include "kit/value_class.hpp"
#include "registry.hpp"

namespace veldrian::bind {
namespace {

using kestrum::trf::LossKind;
using kestrum::trf::TrfError;
using kestrum::trf::TrfResult;
using kestrum::trf::XScale;

// A solve's result with the parameter count that shapes its Jacobian.
struct PyLeastSquaresResult {
    TrfResult result;
    std::size_t n = 0;
};

struct PyDropOneReport {
    kestrum::batch::DropOneReport report;
};

// Copies the result and takes n from the length of the solution, so jac_array can recover the
// Jacobian's shape from its flat storage.
PyLeastSquaresResult wrap(const TrfResult& r) { return {r, r.x.size()}; }

// Copies element by element, so the array Python gets does not share storage with the held result.
// An empty vector gives shape (0,).
py::object f64_array(const std::vector<double>& v) {
    NewF64Array out = new_f64_array({static_cast<std::ptrdiff_t>(v.size())});
    for (std::size_t i = 0; i < v.size(); ++i) out.data[i] = v[i];
    return out.array;
}

// The Jacobian is stored flat and its row count is derived: 12 entries with n = 3 give 4 rows.
// With n = 0 the division is skipped and the shape is (0, 0). Entries are copied in flat order, so
// the storage order has to be that of the new array.
py::object jac_array(const PyLeastSquaresResult& r) {
    const std::size_t n = r.n;
    const std::size_t m = n == 0 ? 0 : r.result.jac.size() / n;
    NewF64Array out = new_f64_array({static_cast<std::ptrdiff_t>(m), static_cast<std::ptrdiff_t>(n)});
    for (std::size_t i = 0; i < m * n; ++i) out.data[i] = r.result.jac[i];
    return out.array;
}

// Leaves the arrays out and shows the scalars. success is worked out from status as in the
// property of that name, so status 0 prints as not successful; the two tests have to change
// together.
std::string result_repr(const PyLeastSquaresResult& r) {
    return Repr("LeastSquaresResult")
        .field("cost", plain(r.result.cost))
        .field("optimality", plain(r.result.optimality))
        .field("nfev", plain(r.result.nfev))
        .field("njev", plain(r.result.njev))
        .field("status", plain(r.result.status))
        .field("success", plain(r.result.status > 0))
        .str();
}

std::string report_repr(const PyDropOneReport& r) {
    return Repr("LeastSquaresDropOneReport")
        .field("base_cost", plain(r.report.base.cost))
        .field("n_drops", plain(r.report.drops.size()))
        .str();
}

// Sorts a solver failure by its kind: a bad SVD output or a backend failure goes through
// to_solve_err, and the remaining kinds become a ValueError. Both keep the solver's own text. A
// new kind lands in the ValueError group unless it is added to the test.
PendingError to_trf_err(const TrfError& e) {
    if (e.kind == TrfError::Kind::InvalidSvdOutput || e.kind == TrfError::Kind::Backend) {
        return to_solve_err(e.text());
    }
    return PendingError(&value_error_class, e.text());
}

// Accepts a view that is contiguous in either order and refuses a strided one, such as every
// second element of a longer array, with a ValueError. The copy is what lets the solver run later
// without reading the caller's array.
std::vector<double> contiguous_copy(const F64View1& view) {
    if (!(view.layout.c_contiguous || view.layout.f_contiguous)) {
        throw py::value_error("The given array is not contiguous");
    }
    std::vector<double> out(static_cast<std::size_t>(view.size));
    for (std::ptrdiff_t i = 0; i < view.size; ++i) out[static_cast<std::size_t>(i)] = view[i];
    return out;
}

// The arguments as extracted, before any of them is interpreted.
struct Arguments {
    // The views a, b, t and y still refer to the caller's arrays, and x_scale is still a Python
    // object. They are read while the interpreter lock is held, when build_problem copies their
    // numbers out.
    std::string kind;
    std::vector<double> x0;
    std::optional<F64View2> a;
    std::optional<F64View1> b;
    std::optional<F64View1> t;
    std::optional<F64View1> y;
    std::optional<std::uint64_t> degree;
    std::string loss;
    double f_scale = 1.0;
    py::object x_scale;
    double ftol = 1e-8;
    double xtol = 1e-8;
    double gtol = 1e-10;
    std::optional<std::uint64_t> max_nfev;
    std::string backend;
};

// Converts in signature order, so with several badly typed arguments the first one decides the
// error. Arguments that the chosen kind does not use are converted too, and can therefore still be
// refused.
Arguments extract(py::object kind, py::object x0, py::object a, py::object b, py::object t, py::object y,
                  py::object degree, py::object loss, py::object f_scale, py::object x_scale, py::object ftol,
                  py::object xtol, py::object gtol, py::object max_nfev, py::object backend) {
    Arguments args;
    args.kind = arg_str(kind, "kind");
    args.x0 = arg_f64_list(x0, "x0");
    args.a = arg_optional(a, [](py::handle h) { return f64_view2(h, "a"); });
    args.b = arg_optional(b, [](py::handle h) { return f64_view1(h, "b"); });
    args.t = arg_optional(t, [](py::handle h) { return f64_view1(h, "t"); });
    args.y = arg_optional(y, [](py::handle h) { return f64_view1(h, "y"); });
    args.degree = arg_optional(degree, [](py::handle h) { return arg_u64(h, "degree"); });
    args.loss = arg_str(loss, "loss");
    args.f_scale = arg_f64(f_scale, "f_scale");
    // None stands for the default scale: as the float 1.0 it takes the scalar branch of
    // x_scale_from and becomes XScale::one().
    args.x_scale = x_scale.is_none() ? py::object(py::float_(1.0)) : x_scale;
    args.ftol = arg_f64(ftol, "ftol");
    args.xtol = arg_f64(xtol, "xtol");
    args.gtol = arg_f64(gtol, "gtol");
    args.max_nfev = arg_optional(max_nfev, [](py::handle h) { return arg_u64(h, "max_nfev"); });
    args.backend = arg_str(backend, "backend");
    return args;
}

// Checks that both t and y are present before copying, but copies t alone; the caller copies y.
// For a polynomial this puts the errors in the order missing t, missing y, strided t, missing
// degree, strided y.
void require_pairs(const Arguments& args, std::vector<double>& t) {
    if (!args.t) throw py::value_error("kind='" + args.kind + "' requires the sample abscissae `t` (m,)");
    if (!args.y) throw py::value_error("kind='" + args.kind + "' requires the sample ordinates `y` (m,)");
    t = contiguous_copy(*args.t);
}

// Picks the data model by exact name and copies in the arrays it needs. What another kind would
// use is ignored: t and y given with kind 'linear' have no effect. The lengths of the arrays are
// not compared with each other here.
kestrum::data::BuiltinResidual build_model(const Arguments& args) {
    if (args.kind == "linear") {
        if (!args.a) throw py::value_error("kind='linear' requires the design matrix `a` (m, n)");
        if (!args.b) throw py::value_error("kind='linear' requires the right-hand side `b` (m,)");
        const F64View2& a = *args.a;
        kestrum::data::LinearData lin;
        lin.m = static_cast<std::size_t>(a.rows);
        lin.n = static_cast<std::size_t>(a.cols);
        lin.a.reserve(lin.m * lin.n);
        // Reading through a(i, j) fills lin.a row by row whatever the memory order of the caller's
        // array, so a strided or column-ordered matrix needs no contiguity check. Entry (i, j)
        // lands at i * n + j: with n = 3, entry (2, 1) is at index 7.
        for (std::ptrdiff_t i = 0; i < a.rows; ++i) {
            for (std::ptrdiff_t j = 0; j < a.cols; ++j) lin.a.push_back(a(i, j));
        }
        lin.b = contiguous_copy(*args.b);
        return kestrum::data::BuiltinResidual(std::move(lin));
    }
    if (args.kind == "polynomial") {
        kestrum::data::PolynomialData poly;
        // Fills poly.t in place and throws if t or y is missing, so the dereference of args.y
        // below has a value behind it.
        require_pairs(args, poly.t);
        if (!args.degree) throw py::value_error("kind='polynomial' requires the integer `degree`");
        poly.degree = static_cast<std::size_t>(*args.degree);
        poly.y = contiguous_copy(*args.y);
        return kestrum::data::BuiltinResidual(std::move(poly));
    }
    if (args.kind == "exponential") {
        kestrum::data::ExponentialData ex;
        require_pairs(args, ex.t);
        ex.y = contiguous_copy(*args.y);
        return kestrum::data::BuiltinResidual(std::move(ex));
    }
    throw py::value_error("unknown kind " + debug_text(args.kind) +
                          "; expected one of 'linear', 'polynomial', 'exponential'");
}

// Names are matched exactly, case included, so 'Huber' is refused. The message lists the accepted
// names and has to be kept in step with the tests above it.
LossKind loss_kind(const std::string& name) {
    if (name == "linear") return LossKind::Linear;
    if (name == "soft_l1") return LossKind::SoftL1;
    if (name == "huber") return LossKind::Huber;
    if (name == "cauchy") return LossKind::Cauchy;
    if (name == "arctan") return LossKind::Arctan;
    throw py::value_error("unknown loss " + debug_text(name) +
                          "; expected one of 'linear', 'soft_l1', 'huber', 'cauchy', 'arctan'");
}

// Tries a string, then a number, then a sequence. The string test comes first because a Python str
// also passes as a sequence. What fits none of the three gets the general ValueError at the end.
XScale x_scale_from(py::handle obj) {
    if (py::isinstance<py::str>(obj)) {
        const std::string text = to_str(obj);
        if (text == "jac") return XScale::jac();
        throw py::value_error("unknown x_scale " + debug_text(text) +
                              "; expected 1.0, 'jac', or a sequence of positive values");
    }
    std::optional<double> scalar;
    // A TypeError here just means "not a number", and the sequence branch gets its turn. It can
    // arrive as a raised Python error or as pybind11's own C++ exception, hence the two handlers;
    // a Python error of another type is passed on.
    try {
        scalar = to_f64(obj);
    } catch (py::error_already_set& e) {
        if (!e.matches(PyExc_TypeError)) throw;
    } catch (py::type_error&) {
    }
    if (scalar) {
        // A scalar other than 1.0 is refused and not spread over the parameters: 2.0 is an error,
        // while [2.0, 2.0] is taken as the scales of two parameters.
        if (*scalar == 1.0) return XScale::one();
        throw py::value_error("scalar x_scale must be 1.0; pass a per-parameter sequence for other scales");
    }
    if (py::isinstance<py::sequence>(obj)) {
        // An item whose conversion gives a TypeError ends in the general message below, without
        // naming the item. The values are not checked for sign here, nor is their count compared
        // with the length of x0.
        try {
            const py::sequence seq = py::reinterpret_borrow<py::sequence>(obj);
            std::vector<double> values;
            const std::size_t n = py::len(seq);
            reserve_items(values, n, "x_scale");
            for (std::size_t i = 0; i < n; ++i) values.push_back(to_f64(py::object(seq[i])));
            return XScale::array(std::move(values));
        } catch (py::error_already_set& e) {
            if (!e.matches(PyExc_TypeError)) throw;
        } catch (py::type_error&) {
        }
    }
    throw py::value_error("x_scale must be 1.0, 'jac', or a sequence of positive values");
}

// Interprets the extracted arguments in a fixed order, which decides the error reported when
// several are wrong: the kind and its data, then the loss, then x_scale. It reads Python objects,
// so the interpreter lock must be held.
kestrum::data::DataProblem build_problem(const Arguments& args) {
    kestrum::data::BuiltinResidual model = build_model(args);
    const LossKind loss = loss_kind(args.loss);
    XScale x_scale = x_scale_from(args.x_scale);
    // Members are initialised by position, and ftol, xtol and gtol are all doubles: swapping two
    // of them would still compile. The last one, max_nfev, starts empty and is set below when the
    // caller gave a value.
    kestrum::data::DataProblem problem{std::move(model), args.x0, loss, args.f_scale, std::move(x_scale),
                                       args.ftol,        args.xtol, args.gtol, std::nullopt};
    if (args.max_nfev) problem.max_nfev = static_cast<std::size_t>(*args.max_nfev);
    return problem;
}

enum class Backend { Native, Lapack };

// Runs after build_problem, so a wrong kind, loss or x_scale is reported before a wrong backend
// name.
Backend backend_from(const std::string& name) {
    if (name == "native") return Backend::Native;
    if (name == "lapack") return Backend::Lapack;
    throw py::value_error("unknown backend " + debug_text(name) + "; expected 'native' or 'lapack'");
}

// Builds the problem and solves it on the chosen backend with the lock
// released; `solve(problem, host)` gets the host SVD or nullptr for native.
template <typename Solve>
auto solve_on_backend(const Arguments& args, Solve&& solve) {
    // Built before the lock is released, because build_problem reads Python objects and raises
    // Python errors. The finished problem holds its own copies of the numbers.
    const kestrum::data::DataProblem problem = build_problem(args);
    const Backend which = backend_from(args.backend);
    // The callable runs without the interpreter lock, so nothing in it may touch a Python object.
    // It captures by reference, and problem and which outlive the call.
    auto solved = interruptible_without_gil([&] {
        if (which == Backend::Lapack) {
            // Created inside the callable, so loading happens without the lock too; the object
            // lives until solve returns, which covers the pointer passed to it.
            const kestrum::hostlapack::LapackSvd host;
            return solve(problem, &host);
        }
        // A bare nullptr would not match the `const auto*` parameter of the callers' lambdas. The
        // cast gives it the same pointer type as &host, so one lambda body compiles for both
        // backends.
        return solve(problem, static_cast<const kestrum::hostlapack::LapackSvd*>(nullptr));
    });
    // Until this test passes, solved holds an error and no result. Converting the error here,
    // after the call, keeps it out of the part that runs without the lock.
    if (!solved) throw to_trf_err(solved.error());
    return std::move(*solved);
}

PyLeastSquaresResult least_squares(py::object kind, py::object x0, py::object a, py::object b, py::object t,
                                   py::object y, py::object degree, py::object loss, py::object f_scale,
                                   py::object x_scale, py::object ftol, py::object xtol, py::object gtol,
                                   py::object max_nfev, py::object backend) {
    const Arguments args = extract(kind, x0, a, b, t, y, degree, loss, f_scale, x_scale, ftol, xtol, gtol,
                                   max_nfev, backend);
    // A null host selects the solver's native variant, another value the variant that takes the
    // SVD by reference.
    return wrap(solve_on_backend(args, [](const auto& problem, const auto* host) {
        return host ? kestrum::data::solve_data_problem_with(problem, *host)
                    : kestrum::data::solve_data_problem(problem);
    }));
}

// Shares extract and solve_on_backend with least_squares, so a wrong argument gives the same error
// from either function; just the solver called in the lambda and the wrapper type differ.
PyDropOneReport least_squares_drop_one(py::object kind, py::object x0, py::object a, py::object b, py::object t,
                                       py::object y, py::object degree, py::object loss, py::object f_scale,
                                       py::object x_scale, py::object ftol, py::object xtol, py::object gtol,
                                       py::object max_nfev, py::object backend) {
    const Arguments args = extract(kind, x0, a, b, t, y, degree, loss, f_scale, x_scale, ftol, xtol, gtol,
                                   max_nfev, backend);
    return PyDropOneReport{solve_on_backend(args, [](const auto& problem, const auto* host) {
        return host ? kestrum::batch::solve_data_problem_drop_one_with(problem, *host)
                    : kestrum::batch::solve_data_problem_drop_one(problem);
    })};
}

// The "--" line followed by a blank one is the mark by which Python splits a text signature from
// the docstring. The text must directly follow the function's name, and its defaults repeat those
// set in add_solver: change both together.
constexpr const char* kSignatureTail =
    "(kind, x0, *, a=None, b=None, t=None, y=None, degree=None, loss=\"linear\", f_scale=1.0, "
    "x_scale=None, ftol=1e-8, xtol=1e-8, gtol=1e-10, max_nfev=None, backend=\"native\")\n--\n\n";

const std::string kLeastSquaresDoc =
    std::string("least_squares") + kSignatureTail +
    "Trust-region-reflective least squares over a built-in data model, as SciPy's "
    "least_squares(method='trf', tr_solver='exact') without bounds.\n\n"
    "kind is 'linear' (residual a @ x - b; needs a (m, n) and b (m,)), 'polynomial' (coefficients "
    "constant term first; needs t, y and degree) or 'exponential' (amp * exp(rate * t) + offset, "
    "x0 = (amp, rate, offset); needs t and y). loss is 'linear', 'soft_l1', 'huber', 'cauchy' or "
    "'arctan' with residual scale f_scale; x_scale is 1.0, 'jac' or a per-parameter sequence. "
    "max_nfev bounds the residual evaluations (default 100 * n). backend 'native' uses the built-in "
    "kernels; 'lapack' loads the host LAPACK named by KESTRUM_LAPACK_PATH and NumPy's BLAS, for bit "
    "agreement with SciPy on the same machine. Returns LeastSquaresResult; raises SolveError for a "
    "backend failure and ValueError for invalid input.";

const std::string kDropOneDoc =
    std::string("least_squares_drop_one") + kSignatureTail +
    "Leave-one-out sweep: the problem of least_squares() solved over all residual rows, then once per "
    "row with that row masked, every re-solve starting from x0; the re-solves run in parallel and come "
    "back in row order.\n\n"
    "Takes the arguments of least_squares(). Returns LeastSquaresDropOneReport; the first failing row "
    "(lowest index) decides the error raised.";

// Registers either solver with one list of arguments, whose order must be that of the C++
// parameters. Arguments after x0 are keyword-only. A default of None reaches extract as an absent
// value, and for x_scale as 1.0.
template <typename F>
void add_solver(py::module_& module, const char* name, F f, const std::string& doc) {
    add_function(module, name, f, doc.c_str(), py::arg("kind"), py::arg("x0"), py::kw_only(),
                 py::arg("a") = py::none(), py::arg("b") = py::none(), py::arg("t") = py::none(),
                 py::arg("y") = py::none(), py::arg("degree") = py::none(), py::arg("loss") = "linear",
                 py::arg("f_scale") = 1.0, py::arg("x_scale") = py::none(), py::arg("ftol") = 1e-8,
                 py::arg("xtol") = 1e-8, py::arg("gtol") = 1e-10, py::arg("max_nfev") = py::none(),
                 py::arg("backend") = "native");
}

}  // namespace

// Registers the two result classes along with the solvers that return them; pybind11 can convert
// such a return value only if its class is registered.
void register_least_squares(py::module_& module) {
    auto result = add_class<PyLeastSquaresResult>(
        module, "LeastSquaresResult",
        "A converged trust-region least-squares solve whose fields mirror those of the result object "
        "of SciPy's least-squares function.\n\nReturned by least_squares(); not constructible from Python.");
    no_constructor(result);
    result.def_property_readonly(
        "x", [](const PyLeastSquaresResult& r) { return f64_array(r.result.x); }, "Solution, shape (n,).");
    result.def_property_readonly(
        "fun", [](const PyLeastSquaresResult& r) { return f64_array(r.result.fun); },
        "Residuals at the solution, shape (m,), not rescaled by the loss.");
    result.def_property_readonly("jac", &jac_array,
                                 "Jacobian at the solution, shape (m, n); rescaled by a robust loss.");
    result.def_property_readonly(
        "grad", [](const PyLeastSquaresResult& r) { return f64_array(r.result.grad); },
        "Gradient J^T f at the solution, shape (n,).");
    result.def_property_readonly(
        "cost", [](const PyLeastSquaresResult& r) { return r.result.cost; },
        "Final cost 0.5 * sum(rho(residual**2)).");
    result.def_property_readonly(
        "optimality", [](const PyLeastSquaresResult& r) { return r.result.optimality; },
        "First-order optimality: the largest absolute gradient entry.");
    result.def_property_readonly(
        "nfev", [](const PyLeastSquaresResult& r) { return r.result.nfev; }, "Residual evaluations.");
    result.def_property_readonly(
        "njev", [](const PyLeastSquaresResult& r) { return r.result.njev; }, "Jacobian evaluations.");
    result.def_property_readonly(
        "status", [](const PyLeastSquaresResult& r) { return r.result.status; },
        "Termination status: 0 evaluation budget exhausted, 1 gtol, 2 ftol, 3 xtol, 4 both ftol and xtol.");
    // Status 0, the exhausted evaluation budget, is the case that reads as False while x and the
    // other fields stay readable.
    result.def_property_readonly(
        "success", [](const PyLeastSquaresResult& r) { return r.result.status > 0; }, "status > 0.");
    result.def("__repr__", &result_repr);

    auto report = add_class<PyDropOneReport>(
        module, "LeastSquaresDropOneReport",
        "The result of a leave-one-out sweep: the base solve plus one re-solve per masked residual row, "
        "and the per-row cost deltas (the RAIM/FDE pattern).\n\nReturned by least_squares_drop_one(); not "
        "constructible from Python.");
    no_constructor(report);
    report.def_property_readonly(
        "base", [](const PyDropOneReport& r) { return wrap(r.report.base); },
        "The solve over all rows (a new LeastSquaresResult on every access).");
    // Each access builds a new list and copies every re-solve into it, so changing the list leaves
    // the report as it was. A loop over many rows does less copying if it reads the property once.
    report.def_property_readonly(
        "drops",
        [](const PyDropOneReport& r) {
            py::list out;
            for (const auto& d : r.report.drops) out.append(py::cast(wrap(d)));
            return out;
        },
        "One LeastSquaresResult per residual row; entry i is the solve with row i masked.");
    report.def_property_readonly(
        "cost_delta", [](const PyDropOneReport& r) { return f64_array(r.report.cost_delta); },
        "drops[i].cost - base.cost, shape (m,).");
    // Counts the re-solves and leaves out the base solve. Python also uses the length as the truth
    // value, so a report without re-solves tests as false.
    report.def("__len__", [](const PyDropOneReport& r) { return r.report.drops.size(); });
    report.def("__repr__", &report_repr);

    add_solver(module, "least_squares", &least_squares, kLeastSquaresDoc);
    add_solver(module, "least_squares_drop_one", &least_squares_drop_one, kDropOneDoc);
}

}  // namespace veldrian::bind
