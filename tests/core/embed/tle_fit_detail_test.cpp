// The detail dictionaries of element-set fit failures whose nested solver,
// backend and TLE errors no Python-reachable input produces.
#include <gtest/gtest.h>
#include <pybind11/embed.h>

#include <string>

#include "astro/propagation/tle_fit_error_detail.hpp"

namespace py = pybind11;
namespace bind = veldrian::bind;
namespace fit = veldrian_core::astro::sgp4::fit;
using kestrum::trf::BackendError;
using kestrum::trf::TrfError;

namespace {

// Imports the extension before each test body. As the fixture does not start Python, the
// interpreter must already be running.
class TleFitDetail : public ::testing::Test {
protected:
    void SetUp() override { module_ = py::module_::import("_veldrian"); }
    py::module_ module_;
};

// Compares the items as lists because plain dictionary equality ignores key order. This pins the
// order of the outer keys only: a nested dictionary such as the one under 'cause' is still
// compared with ==, so its order needs a separate check.
void expect_items(const py::dict& actual, const char* expected) {
    py::dict scope;
    const py::object want = py::eval(expected, scope);
    const bool same = py::eval("lambda a, b: list(a.items()) == list(b.items())", scope)(actual, want).cast<bool>();
    EXPECT_TRUE(same) << py::repr(actual).cast<std::string>() << "\n  expected\n" << expected;
}

}  // namespace

TEST_F(TleFitDetail, SolverCausesFollowTheSolverVariant) {
    // The expected length comes first and the received one second: 6 and 7 become 'expected': 6
    // and 'got': 7. The solver's message appears twice, bare in the cause and behind "solver
    // error: " in the outer entry.
    expect_items(bind::tle_fit_detail(fit::TleFitError::solver(TrfError::lengths(TrfError::Kind::XScaleLength, 6, 7))),
                 "{'family': 'TleFitError', 'kind': 'solver', 'message': 'solver error: x_scale has length 7, "
                 "expected 6', 'cause': {'family': 'TrfError', 'kind': 'invalid_x_scale_length', 'message': "
                 "'x_scale has length 7, expected 6', 'expected': 6, 'got': 7}}");
    TrfError scale = TrfError::of(TrfError::Kind::InvalidXScale);
    scale.index = 2;
    scale.value = 1.0;
    const py::dict cause = bind::tle_fit_detail(fit::TleFitError::solver(scale))["cause"];
    // Lists the keys of the nested cause directly, since expect_items would not notice a change in
    // their order.
    EXPECT_EQ(py::list(cause.attr("keys")()).attr("__repr__")().cast<std::string>(),
              "['family', 'kind', 'message', 'index', 'value', 'value_bits']");
    // The bits of the double 1.0 in hexadecimal: sign 0, exponent field 3ff, and a fraction of
    // zeros.
    EXPECT_EQ(cause["value_bits"].cast<std::string>(), "3ff0000000000000");
    // A backend failure sits two levels down: the fit error's cause is the solver error, whose own
    // cause is the backend error. The arguments 4, 3 and 10 correspond to expected_m, expected_n
    // and got.
    const py::dict backend = bind::tle_fit_detail(
        fit::TleFitError::solver(TrfError::from_backend(BackendError::bad_dimensions(4, 3, 10))))["cause"];
    EXPECT_EQ(backend["kind"].cast<std::string>(), "backend");
    const py::dict inner = backend["cause"];
    EXPECT_EQ(py::list(inner.attr("keys")()).attr("__repr__")().cast<std::string>(),
              "['family', 'kind', 'message', 'expected_m', 'expected_n', 'got']");
    EXPECT_EQ(inner["family"].cast<std::string>(), "BackendError");
    EXPECT_EQ(inner["kind"].cast<std::string>(), "bad_dimensions");
    EXPECT_EQ(inner["message"].cast<std::string>(), BackendError::bad_dimensions(4, 3, 10).text());
    EXPECT_EQ(inner["got"].cast<int>(), 10);
}

TEST_F(TleFitDetail, FinalElementsAndInfeasibleSolutions) {
    expect_items(bind::tle_fit_detail(fit::TleFitError::final_elements(veldrian_core::astro::sgp4::Error::non_finite("position_km"))),
                 "{'family': 'TleFitError', 'kind': 'final_elements', 'message': 'fitted elements failed final "
                 "validation: SGP4 returned non-finite position_km', 'cause': {'family': 'Sgp4Error', 'kind': "
                 "'non_finite_output', 'message': 'SGP4 returned non-finite position_km', 'field': 'position_km'}}");
    // This kind wraps nothing, and since the full item list is compared, an added 'cause' key
    // would fail the test.
    expect_items(bind::tle_fit_detail(fit::TleFitError::of(fit::TleFitError::Kind::SolutionInfeasible)),
                 "{'family': 'TleFitError', 'kind': 'solution_infeasible', 'message': 'solver stopped at an "
                 "infeasible point'}");
    // The reason is a name of its own, not the enumerator's spelling: InvalidFloat is reported as
    // float_parse.
    const py::dict input = bind::sgp4_detail(veldrian_core::astro::sgp4::Error::invalid_input(
        "element.eccentricity", veldrian_core::astro::sgp4::Sgp4InputErrorKind::InvalidFloat));
    EXPECT_EQ(input["reason"].cast<std::string>(), "float_parse");
}

TEST_F(TleFitDetail, TheExceptionCarriesTheDictionary) {
    const bind::PendingError pending = bind::tle_fit_error(fit::TleFitError::arc_too_short(2));
    // Stops the test here if the error is still lazy, because the lines below need an exception
    // instance that already exists.
    ASSERT_FALSE(pending.is_lazy());
    const py::object e = pending.instance();
    // Only the 2 is passed in; the minimum of 3 comes from the error itself and must agree between
    // the message and the dictionary.
    EXPECT_EQ(py::str(e).cast<std::string>(), "fit arc has 2 samples; need at least 3");
    EXPECT_EQ(e.attr("detail")["needed"].cast<int>(), 3);
}
