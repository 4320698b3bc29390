// The closed-loop filter state of the fusion module, built from a nominal
// navigation state and a diagonal or full error-state covariance.
#include <fmt/format.h>

#include "fusion/fusion.hpp"
#include "fusion/nav.hpp"
#include "kit/enum_class.hpp"
#include "kit/module.hpp"

namespace veldrian::bind::fusion {

namespace {

namespace fs = veldrian_core::fusion::state;
using fs::ErrorStateLayout;
using fs::InsFilterState;

// The layout has no default in either factory. The integer is cast to the core enum unchecked, so
// it has to come from the enum type's conversion.
ErrorStateLayout layout_arg(py::handle layout) {
    require_argument(layout, "layout");
    return static_cast<ErrorStateLayout>(
        arg_convert("layout", [&] { return enum_value_from_py(error_state_layout_type(), layout); }));
}

// Arguments are converted in signature order. The entries are passed on together with the layout,
// and a refusal by the core is raised through `fusion_value`.
InsFilterState from_diagonal(py::object nominal, py::object layout, py::object diagonal) {
    const NavState& n = object_arg<NavState>(nominal, "nominal", "NavState");
    const ErrorStateLayout l = layout_arg(layout);
    require_argument(diagonal, "diagonal");
    const std::vector<double> d = arg_f64_list(diagonal, "diagonal");
    return fusion_value(InsFilterState::from_diagonal(n, l, d));
}

InsFilterState from_covariance(py::object nominal, py::object layout, py::object covariance) {
    const NavState& n = object_arg<NavState>(nominal, "nominal", "NavState");
    const ErrorStateLayout l = layout_arg(layout);
    require_argument(covariance, "covariance");
    const F64View2 view = f64_view2(covariance, "covariance");
    // The layout has to be converted before this line, because its dimension sets the expected
    // side of the matrix: a dimension of 15 calls for 15 by 15, or 225 values. `p` is then moved
    // into the state, which avoids a second copy of them.
    Matrix p = square_matrix_from_array(view, fs::layout_dimension(l));
    return fusion_value(InsFilterState::make(n, l, std::move(p)));
}

}  // namespace

void add_ins_filter_state(py::module_& module) {
    using S = InsFilterState;
    auto cls = add_class<S>(module, "InsFilterState", "Closed-loop INS filter state.", py::is_final());
    // The two static factories below take the constructor's place; both go through core functions
    // that can refuse their input.
    no_constructor(cls);
    cls.def_static("from_diagonal", &from_diagonal,
                   "from_diagonal(nominal, layout, diagonal)\n--\n\n"
                   "Build a filter state from diagonal covariance entries.",
                   py::arg("nominal") = required_argument(), py::arg("layout") = required_argument(),
                   py::arg("diagonal") = required_argument());
    cls.def_static("from_covariance", &from_covariance,
                   "from_covariance(nominal, layout, covariance)\n--\n\n"
                   "Build a filter state from a full covariance matrix.",
                   py::arg("nominal") = required_argument(), py::arg("layout") = required_argument(),
                   py::arg("covariance") = required_argument());
    // Turns the core enum back into a Python enum instance, the reverse of `layout_arg`.
    cls.def_property_readonly(
        "layout",
        [](const S& s) { return enum_new_instance(error_state_layout_type(), static_cast<std::int64_t>(s.layout())); },
        "Selected error-state layout.");
    // Returned by value, so the navigation state in Python is independent of the filter state it
    // was read from.
    cls.def_property_readonly("nominal", [](const S& s) { return s.nominal; }, "Nonlinear mechanized navigation state.");
    cls.def_property_readonly("covariance", [](const S& s) { return matrix_to_array(s.covariance); },
                              "Error-state covariance matrix.");
    // Taken from the length of the error-state vector, so no covariance array has to be built to
    // learn the size. `__repr__` prints the same number.
    cls.def_property_readonly("dimension", [](const S& s) { return s.error_state.values.size(); },
                              "Error-state dimension.");
    cls.def("__repr__",
            [](const S& s) { return fmt::format("InsFilterState(dimension={})", s.error_state.values.size()); });
}

}  // namespace veldrian::bind::fusion
