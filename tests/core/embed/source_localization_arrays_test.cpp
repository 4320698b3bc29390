// Matrix properties of the source-localisation results: rows copied into a
// C-ordered array, and a record with rows of unequal length (only a
// hand-built one can have them) refused with the module's error.
#include <gtest/gtest.h>
#include <pybind11/embed.h>
#include <pybind11/stl.h>

#include <string>
#include <vector>

#include "error_conversion.hpp"
#include "exceptions.hpp"
#include "source_localization/classes.hpp"

namespace py = pybind11;
namespace bind = veldrian::bind;

namespace {

class SourceRows : public ::testing::Test {
protected:
    void SetUp() override { module_ = py::module_::import("_veldrian"); }
    py::module_ module_;
};

TEST_F(SourceRows, CopiesRowsIntoAnArray) {
    py::object a = bind::source_rows_to_array({{1.0, 2.0}, {3.0, 4.0}, {5.0, 6.0}});
    EXPECT_EQ(py::repr(a.attr("shape")).cast<std::string>(), "(3, 2)");
    EXPECT_TRUE(a.attr("flags")["C_CONTIGUOUS"].cast<bool>());
    EXPECT_EQ(a.attr("tolist")().cast<std::vector<std::vector<double>>>(),
              (std::vector<std::vector<double>>{{1, 2}, {3, 4}, {5, 6}}));
    EXPECT_EQ(py::repr(bind::source_rows_to_array({}).attr("shape")).cast<std::string>(), "(0, 0)");
}

TEST_F(SourceRows, UnequalRowsRaiseTheModuleError) {
    py::cpp_function convert([] { return bind::source_rows_to_array({{1.0, 2.0}, {3.0}}); });
    try {
        convert();
        FAIL() << "nothing was raised";
    } catch (py::error_already_set& e) {
        EXPECT_TRUE(e.matches(bind::source_localization_error_type()));
        EXPECT_EQ(py::str(e.value()).cast<std::string>(), "source covariance rows must have equal length");
    }
}

}  // namespace
