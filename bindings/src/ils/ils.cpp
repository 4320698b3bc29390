// Integer least squares for Python: the LAMBDA and bounded lattice searches
// over NumPy inputs, and their result class. The arrays are read in place
// for the call and copied into the core inputs; nothing is kept but the
// LAMBDA search's work space and covariance copy, reused by the next call on
// the thread.
//
// The LAMBDA search is called per epoch on a handful of ambiguities, where
// the general dispatcher's argument handling would cost a third of the
// search itself; it takes the interpreter's fast calling convention.
#include <pybind11/pybind11.h>

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "error_conversion.hpp"
#include "ils/ils.hpp"
#include "kit/args.hpp"
#include "kit/fast_function.hpp"
#include "kit/gil.hpp"
#include "kit/module.hpp"
#include "kit/numpy.hpp"
#include "kit/repr.hpp"
#include "kit/required.hpp"
#include "kit/value_class.hpp"
#include "registry.hpp"

namespace veldrian::bind {

namespace core = veldrian_core::ils;

namespace {

struct Inputs {
    std::span<const double> float_cycles;
    std::size_t rows = 0;
    std::vector<double>& covariance;  // rows x rows, row-major
};

struct Views {
    F64View1 values;
    F64View2 matrix;
};

Views views_of(py::handle float_cycles, py::handle covariance) {
    require_argument(float_cycles, "float_cycles");
    F64View1 values = f64_view1(float_cycles, "float_cycles");
    require_argument(covariance, "covariance");
    return {std::move(values), f64_view2(covariance, "covariance")};
}

// Runs after every argument has been extracted; the covariance goes to
// `buffer`.
Inputs copy_inputs(const Views& v, std::vector<double>& buffer) {
    // A one-element or empty view is contiguous whatever its stride says.
    if (!v.values.layout.c_contiguous && v.values.size > 1) {
        throw PendingError(value_error_class, "The given array is not contiguous");
    }
    const F64View2& matrix = v.matrix;
    if (matrix.rows != matrix.cols) {
        throw PendingError(value_error_class, "covariance must be a square (n, n) array, got shape [" +
                                                  std::to_string(matrix.rows) + ", " + std::to_string(matrix.cols) +
                                                  "]");
    }
    Inputs in{{}, 0, buffer};
    // The values stay borrowed for the call: the core copies nothing it keeps.
    in.float_cycles = std::span<const double>(v.values.data, static_cast<std::size_t>(v.values.size));
    in.rows = static_cast<std::size_t>(matrix.rows);
    in.covariance.resize(in.rows * in.rows);
    double* out = in.covariance.data();
    for (std::ptrdiff_t i = 0; i < matrix.rows; ++i) {
        for (std::ptrdiff_t j = 0; j < matrix.cols; ++j) *out++ = matrix(i, j);
    }
    return in;
}

core::Rows ils_covariance_rows(const Inputs& in) {
    core::Rows rows(in.rows);
    for (std::size_t i = 0; i < in.rows; ++i) {
        rows[i].assign(in.covariance.begin() + static_cast<std::ptrdiff_t>(i * in.rows),
                       in.covariance.begin() + static_cast<std::ptrdiff_t>((i + 1) * in.rows));
    }
    return rows;
}

std::vector<double> ils_flat_matrix(const core::Rows& rows) {
    std::vector<double> out;
    out.reserve(rows.size() * rows.size());
    for (const auto& row : rows) out.insert(out.end(), row.begin(), row.end());
    return out;
}

// ValueError for malformed or out-of-domain input, SolveError (detail None)
// for a search that cannot produce a result.
PendingError to_ils_err(const core::IlsError& error) {
    switch (error.kind) {
        case core::IlsErrorKind::InvalidDimensions:
        case core::IlsErrorKind::NonFinite:
        case core::IlsErrorKind::InvalidInput: return PendingError(value_error_class, error.message());
        default: return to_solve_err(error.message());
    }
}

constexpr double kDefaultRatioThreshold = 3.0;

// py::cast of the result with its class looked up once: per call, the
// lookup by type would cost a tenth of a small search.
py::object wrap_result(core::FlatIlsResult&& result) {
    static const py::detail::type_info* const type = py::detail::get_type_info(typeid(core::FlatIlsResult));
    auto move = [](const void* value) -> void* {
        return new core::FlatIlsResult(std::move(*const_cast<core::FlatIlsResult*>(
            static_cast<const core::FlatIlsResult*>(value))));
    };
    py::handle made = py::detail::type_caster_generic::cast(&result, py::return_value_policy::move, {}, type,
                                                            nullptr, move);
    if (!made) throw py::error_already_set();
    return py::reinterpret_steal<py::object>(made);
}

// From this many ambiguities a search runs for milliseconds and more (for
// hundreds, seconds) and lets the interpreter lock go, stopping at Ctrl-C.
// Smaller ones, the per-epoch case, keep it: letting it go would cost more
// than they do, and could leave the call waiting a switch interval for it.
constexpr std::size_t kRowsWithoutLock = 32;
// A bounded search may enumerate up to its candidate limit, each candidate
// scored in n^2 steps; from this limit it may run for a second or more.
constexpr std::uint64_t kCandidatesWithoutLock = 100'000;

// The per-thread buffers of the LAMBDA search, kept between calls.
struct LambdaBuffers {
    std::vector<double> covariance;
    core::LambdaScratch scratch;
};

// Every argument is present (the fast entry refuses a missing one) and
// `ratio_threshold` may be null, for its default.
py::object lambda_ils_search(py::handle float_cycles, py::handle covariance, py::handle ratio_threshold) {
    const Views views{f64_view1(float_cycles, "float_cycles"), f64_view2(covariance, "covariance")};
    const double threshold =
        ratio_threshold ? arg_f64(ratio_threshold, "ratio_threshold") : kDefaultRatioThreshold;
    thread_local LambdaBuffers buffers;
    const Inputs in = copy_inputs(views, buffers.covariance);
    const auto search = [&] {
        return core::lambda_ils_search_flat(in.float_cycles, in.covariance, in.rows, threshold, buffers.scratch);
    };
    auto result = in.rows >= kRowsWithoutLock ? interruptible_without_gil(search) : search();
    if (!result) throw to_ils_err(result.error());
    return wrap_result(std::move(*result));
}

constexpr const char* kLambdaNames[] = {"float_cycles", "covariance", "ratio_threshold"};

PyObject* lambda_ils_search_entry(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return fast_call([&]() -> PyObject* {
        PyObject* a[3];
        if (!place_arguments("lambda_ils_search", kLambdaNames, 3, args, nargs, kwnames, a, 2)) return nullptr;
        return lambda_ils_search(a[0], a[1], a[2]).release().ptr();
    });
}

PyMethodDef kLambdaDef = {
    "lambda_ils_search", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&lambda_ils_search_entry)),
    METH_FASTCALL | METH_KEYWORDS,
    "lambda_ils_search(float_cycles, covariance, ratio_threshold=3.0)\n--\n\n"
    "Resolve integer ambiguities with the LAMBDA method (RTKLIB `lambda()` port).\n\n"
    "`float_cycles` is the real-valued ambiguity vector, `covariance` its (n, n) covariance and "
    "`ratio_threshold` the ratio-test acceptance threshold (RTKLIB's default is 3.0). The search finds "
    "the true integer-least-squares optimum and runner-up for any positive-definite covariance, with no "
    "search box and no combinatorial blow-up. Raises ValueError on a malformed shape or a non-finite or "
    "out-of-domain input, and SolveError on a singular covariance (also a finite one whose factors "
    "leave the doubles, as entries near the largest or smallest double do) or a non-converging search."};

py::object bounded_ils_search(py::object float_cycles, py::object covariance, py::object radius,
                              py::object candidate_limit, py::object ratio_threshold) {
    const Views views = views_of(float_cycles, covariance);
    const std::int64_t r = arg_i64(radius, "radius");
    const std::uint64_t limit = arg_u64(candidate_limit, "candidate_limit");
    const double threshold = arg_f64(ratio_threshold, "ratio_threshold");
    std::vector<double> covariance_copy;
    const Inputs in = copy_inputs(views, covariance_copy);
    const core::Rows rows = ils_covariance_rows(in);
    const auto search = [&] { return core::bounded_ils_search(in.float_cycles, rows, r, limit, threshold); };
    auto result = in.rows >= kRowsWithoutLock || limit >= kCandidatesWithoutLock ? interruptible_without_gil(search)
                                                                                : search();
    if (!result) throw to_ils_err(result.error());
    core::FlatIlsResult flat;
    flat.fixed = std::move(result->fixed);
    flat.ratio = result->ratio;
    flat.best_score = result->best_score;
    flat.second_best_score = result->second_best_score;
    flat.covariance = ils_flat_matrix(result->covariance);
    flat.covariance_inverse = ils_flat_matrix(result->covariance_inverse);
    flat.fixed_status = result->fixed_status;
    flat.candidates_evaluated = result->candidates_evaluated;
    return py::cast(std::move(flat));
}

// A new (n, n) array of a row-major matrix.
py::object square_array(const std::vector<double>& values, std::size_t n) {
    const auto size = static_cast<std::ptrdiff_t>(n);
    NewF64Array out = new_f64_array({size, size});
    std::copy(values.begin(), values.end(), out.data);
    return out.array;
}

std::string integer_list(const std::vector<std::int64_t>& values) {
    std::string text = "[";
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i) text += ", ";
        text += std::to_string(values[i]);
    }
    return text + "]";
}

void add_ils_result(py::module_& m) {
    using T = core::FlatIlsResult;
    auto cls = add_class<T>(m, "IlsResult", "Outcome of an integer-least-squares search.");
    no_constructor(cls);
    cls.def_property_readonly(
        "fixed",
        [](const T& r) {
            py::list out(r.fixed.size());
            for (std::size_t i = 0; i < r.fixed.size(); ++i) out[i] = py::int_(r.fixed[i]);
            return out;
        },
        "The best integer vector.");
    cls.def_property_readonly("ratio", [](const T& r) { return r.ratio; },
                              "Ratio-test statistic: second-best score over best score.");
    cls.def_property_readonly("best_score", [](const T& r) { return r.best_score; },
                              "Weighted squared distance of `fixed` from the float vector.");
    cls.def_property_readonly(
        "second_best_score",
        [](const T& r) { return r.second_best_score ? py::object(py::float_(*r.second_best_score)) : py::object(py::none()); },
        "Score of the runner-up, or None when only one candidate was scored.");
    cls.def_property_readonly("covariance", [](const T& r) { return square_array(r.covariance, r.fixed.size()); },
                              "The symmetrised (n, n) covariance the search used.");
    cls.def_property_readonly("covariance_inverse", [](const T& r) { return square_array(r.covariance_inverse, r.fixed.size()); },
                              "The symmetrised inverse of `covariance`, the weight matrix of every score.");
    cls.def_property_readonly("fixed_status", [](const T& r) { return r.fixed_status; },
                              "Whether the ratio reached the threshold.");
    cls.def_property_readonly("candidates_evaluated", [](const T& r) { return r.candidates_evaluated; },
                              "2 for the LAMBDA search; the lattice points scored by the bounded search.");
    cls.def("__repr__", [](const T& r) {
        return Repr("IlsResult")
            .field("fixed", integer_list(r.fixed))
            .field("fixed_status", plain(r.fixed_status))
            .field("ratio", plain(r.ratio))
            .field("best_score", plain(r.best_score))
            .field("candidates_evaluated", plain(r.candidates_evaluated))
            .str();
    });
}

}  // namespace

void register_ils(py::module_& m) {
    add_ils_result(m);
    add_fast_function(m, &kLambdaDef);
    add_function(
        m, "bounded_ils_search", &bounded_ils_search,
        "bounded_ils_search(float_cycles, covariance, radius=1, candidate_limit=100000, ratio_threshold=3.0)\n--\n\n"
        "Resolve integer ambiguities with a bounded lattice search.\n\n"
        "`float_cycles` and `covariance` match `lambda_ils_search`. `radius` is the per-ambiguity integer "
        "search half-width: the lattice spans `radius` integers either side of each rounded float. "
        "`candidate_limit` caps the number of lattice points evaluated before the search aborts, and "
        "`ratio_threshold` is the ratio-test acceptance threshold. The search is correct in the "
        "weakly-correlated regime and a drop-in match for `lambda_ils_search` there; on strongly-correlated "
        "geometry prefer `lambda_ils_search`. Raises ValueError on a malformed shape or a non-finite or "
        "out-of-domain input, and SolveError on a singular covariance (also a finite one whose factors "
        "leave the doubles, as entries near the largest or smallest double do) or a lattice that exceeds "
        "`candidate_limit`.",
        py::arg("float_cycles") = required_argument(), py::arg("covariance") = required_argument(),
        py::arg("radius") = 1, py::arg("candidate_limit") = 100000, py::arg("ratio_threshold") = 3.0);
}

}  // namespace veldrian::bind
