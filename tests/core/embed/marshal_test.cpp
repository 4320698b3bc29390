// Argument conversion, NumPy views and the marshalling functions, run in the
// embedded interpreter with NumPy.
#include <gtest/gtest.h>
#include <pybind11/embed.h>
#include <pybind11/stl.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "kit/args.hpp"
#include "kit/gil.hpp"
#include "kit/numpy.hpp"
#include "marshal.hpp"

namespace py = pybind11;
namespace bind = veldrian::bind;
namespace marshal = veldrian::bind::marshal;
namespace cov = veldrian_core::astro::covariance;

namespace {

// Evaluates a Python expression with numpy as np, pathlib and fractions.
py::object ev(const std::string& expr) {
    // The dictionary is new for each call and serves as the expression's globals, so lambdas
    // inside an expression can also find np; as locals, its names would be hidden from them.
    py::dict scope;
    scope["np"] = py::module_::import("numpy");
    scope["pathlib"] = py::module_::import("pathlib");
    scope["fractions"] = py::module_::import("fractions");
    return py::eval(expr, scope);
}

// The details are copied into strings, so tests can compare them after the Python exception has
// been released.
struct PyError {
    std::string type;  // "TypeError", ...
    std::string message;
    std::string cause_type;  // "" when there is no __cause__
};

template <typename F>
PyError python_error(F&& f) {
    // Just error_already_set is caught. A pybind11 C++ exception such as py::type_error would pass
    // through and fail the test, so success proves that a real Python error was raised.
    try {
        f();
    } catch (py::error_already_set& e) {
        PyError out;
        out.type = py::str(e.type().attr("__name__"));
        out.message = py::str(e.value());
        // __cause__ is None unless the exception was raised from another one, so cause_type stays
        // empty in that case.
        py::object cause = e.value().attr("__cause__");
        if (!cause.is_none()) out.cause_type = py::str(py::type::of(cause).attr("__name__"));
        return out;
    }
    ADD_FAILURE() << "no Python error";
    return {};
}

template <typename F>
std::string value_error(F&& f) {
    // This is the counterpart of python_error for helpers that throw pybind11's C++ value_error;
    // another exception type escapes and fails the calling test.
    try {
        f();
    } catch (const py::value_error& e) {
        return e.what();
    }
    ADD_FAILURE() << "no ValueError";
    return {};
}

// ---------------------------------------------------------------- args kit

TEST(Args, LabelsTypeErrorsAndKeepsTheCause) {
    struct Case {
        const char* label;
        std::function<void()> call;
        const char* message;
    };
    // Each message is the argument's label followed by the text of the original error. Conversions
    // are strict: 7.0 is no integer, 1 is no bool, and a str is refused as a list although Python
    // could iterate it, which would split 'G01' into three one-letter ids.
    const std::vector<Case> cases = {
        {"str as float", [] { bind::arg_f64(ev("'1.5'"), "x_m"); }, "argument 'x_m': must be real number, not str"},
        {"float as int", [] { bind::arg_i64(ev("7.0"), "prn"); },
         "argument 'prn': 'float' object cannot be interpreted as an integer"},
        {"float as u16", [] { bind::arg_u16(ev("7.0"), "prn"); },
         "argument 'prn': 'float' object cannot be interpreted as an integer"},
        {"int as bool", [] { bind::arg_bool(ev("1"), "flag"); },
         "argument 'flag': 'int' object cannot be converted to 'PyBool'"},
        {"bytes as str", [] { bind::arg_str(ev("b'G01'"), "json"); },
         "argument 'json': 'bytes' object cannot be converted to 'PyString'"},
        {"bytearray as bytes", [] { bind::arg_bytes(ev("bytearray(b'x')"), "archive"); },
         "argument 'archive': 'bytearray' object cannot be converted to 'PyBytes'"},
        {"int as content or path", [] { bind::arg_bytes_or_path(ev("5"), "data"); },
         "argument 'data': 'int' object cannot be converted to 'bytes, bytearray or os.PathLike'"},
        {"str as sequence", [] { bind::arg_str_list(ev("'G01'"), "ids"); },
         "argument 'ids': Can't extract `str` to `Vec`"},
        {"int as sequence", [] { bind::arg_str_list(ev("5"), "ids"); },
         "argument 'ids': 'int' object cannot be converted to 'Sequence'"},
        {"bad element", [] { bind::arg_str_list(ev("['G01', 2]"), "ids"); },
         "argument 'ids': 'int' object cannot be converted to 'PyString'"},
        {"relabelled kit error",
         [] { bind::arg_convert("mode", []() -> int { throw py::type_error("'int' object cannot be converted to 'ValidityMode'"); }); },
         "argument 'mode': 'int' object cannot be converted to 'ValidityMode'"},
        {"optional refused", [] { bind::arg_optional(ev("'x'"), [](py::handle h) { return bind::arg_f64(h, "w"); }); },
         "argument 'w': must be real number, not str"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const PyError err = python_error(c.call);
        EXPECT_EQ(err.type, "TypeError");
        EXPECT_EQ(err.message, c.message);
        // The unlabelled error must stay reachable as the cause, so relabelling adds information
        // and loses none.
        EXPECT_EQ(err.cause_type, "TypeError");
    }
}

TEST(Args, OtherConversionErrorsPassThrough) {
    // An out-of-range number keeps its class and gains the argument's name,
    // as every other conversion failure of the same argument names it.
    struct Overflow {
        const char* label;
        std::function<void()> call;
        const char* name;
    };
    // Most rows sit one step outside a limit: -1 and 65536 around the 16-bit range, 2**63 just
    // above the signed 64-bit maximum. 10**400 is far beyond the largest double, about 1.8e308.
    const std::vector<Overflow> cases = {
        {"int too large for a float", [] { bind::arg_f64(ev("10**400"), "x"); }, "x"},
        {"int above i64", [] { bind::arg_i64(ev("2**63"), "n"); }, "n"},
        {"u16 below range", [] { bind::arg_u16(ev("-1"), "prn"); }, "prn"},
        {"u16 above range", [] { bind::arg_u16(ev("65536"), "prn"); }, "prn"},
        {"u64 negative", [] { bind::arg_u64(ev("-1"), "n"); }, "n"},
        {"element out of range", [] { bind::arg_i64_list(ev("[1, 2**70]"), "epochs"); }, "epochs"},
    };
    for (const Overflow& c : cases) {
        SCOPED_TRACE(c.label);
        const PyError err = python_error(c.call);
        EXPECT_EQ(err.type, "OverflowError");
        EXPECT_EQ(err.message.rfind(std::string("argument '") + c.name + "': ", 0), 0u) << err.message;
        // The search starts at 1 to skip the label at the front, so a further match would mean the
        // label was applied twice. The list row could do that, since its element and the list are
        // both conversions of one argument.
        EXPECT_EQ(err.message.find("argument '", 1), std::string::npos) << err.message;
    }
    // A ValueError thrown by a wrapped conversion is not relabelled either.
    EXPECT_EQ(value_error([] { bind::arg_convert("x", []() -> int { throw py::value_error("no"); }); }), "no");
}

TEST(Args, AcceptedForms) {
    EXPECT_EQ(bind::arg_f64(ev("3"), "x"), 3.0);
    EXPECT_EQ(bind::arg_f64(ev("np.int64(4)"), "x"), 4.0);
    // A Fraction is not a float but can be converted to one, and that is enough for a float
    // argument.
    EXPECT_EQ(bind::arg_f64(ev("fractions.Fraction(1, 4)"), "x"), 0.25);
    EXPECT_EQ(bind::arg_i64(ev("np.int32(-9)"), "n"), -9);
    // Both ends of each integer range are valid: this minimum here, and the unsigned maxima on the
    // next two lines.
    EXPECT_EQ(bind::arg_i64(ev("-2**63"), "n"), INT64_MIN);
    EXPECT_EQ(bind::arg_u64(ev("2**64 - 1"), "n"), UINT64_MAX);
    EXPECT_EQ(bind::arg_u16(ev("65535"), "prn"), 65535);
    // NumPy's boolean scalar is not an instance of Python's bool, yet it is accepted, while the
    // integer 1 is refused.
    EXPECT_TRUE(bind::arg_bool(ev("np.True_"), "flag"));
    EXPECT_FALSE(bind::arg_bool(ev("False"), "flag"));
    EXPECT_EQ(bind::arg_str(ev("'G\\u00e9'"), "s"), "G\xc3\xa9");
    // The length 3 is given explicitly because the content holds a NUL byte, at which a plain C
    // string would stop. bytearray is accepted here but refused by arg_bytes.
    EXPECT_EQ(bind::arg_bytes_like(ev("bytearray(b'a\\x00b')"), "b"), std::string("a\0b", 3));
    EXPECT_EQ(bind::arg_f64_list(ev("(1, 2.5)"), "v"), (std::vector<double>{1.0, 2.5}));
    // None gives an empty optional without calling the inner converter, which would refuse None as
    // a number.
    EXPECT_FALSE(bind::arg_optional(ev("None"), [](py::handle h) { return bind::arg_f64(h, "w"); }).has_value());

    // The Python type alone decides: bytes are content, while path objects and str are paths. A
    // product's text passed as str would therefore be treated as a file name.
    const bind::BytesOrPath content = bind::arg_bytes_or_path(ev("b'SP3'"), "data");
    EXPECT_FALSE(content.is_path);
    EXPECT_EQ(content.bytes, "SP3");
    const bind::BytesOrPath path = bind::arg_bytes_or_path(ev("pathlib.Path('/tmp/a.sp3')"), "data");
    EXPECT_TRUE(path.is_path);
    EXPECT_EQ(path.path, "/tmp/a.sp3");
    EXPECT_EQ(bind::arg_bytes_or_path(ev("'rel/b.sp3'"), "data").path, "rel/b.sp3");
}

// --------------------------------------------------------------- views

TEST(NumpyViews, RefuseWrongKindsWithTheArgumentName) {
    struct Case {
        const char* expr;
        bool two_d;
        const char* message;
    };
    // A view does not convert its input: integers and big-endian floats are refused with a message
    // that names both dtypes, and the number of dimensions must match exactly.
    const std::vector<Case> cases = {
        {"[1.0, 2.0, 3.0]", false, "argument 'r_km': 'list' object cannot be converted to 'numpy.ndarray'"},
        {"np.arange(3)", false, "argument 'r_km': type mismatch: from=int64, to=float64"},
        {"np.zeros(3, dtype='>f8')", false, "argument 'r_km': type mismatch: from=>f8, to=float64"},
        {"np.zeros((3, 3))", false, "argument 'r_km': dimensionality mismatch: from=2, to=1"},
        {"np.zeros(3)", true, "argument 'r_km': dimensionality mismatch: from=1, to=2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expr);
        const PyError err = python_error([&] {
            if (c.two_d) {
                bind::f64_view2(ev(c.expr), "r_km");
            } else {
                bind::f64_view1(ev(c.expr), "r_km");
            }
        });
        EXPECT_EQ(err.type, "TypeError");
        EXPECT_EQ(err.message, c.message);
    }
    EXPECT_EQ(python_error([] { bind::i64_view1(ev("np.zeros(2)"), "epochs"); }).message,
              "argument 'epochs': type mismatch: from=float64, to=int64");
}

TEST(NumpyViews, MisalignedBufferIsReadCorrectly) {
    // Dropping the first of 17 bytes leaves 16, enough for two doubles, starting one byte past an
    // aligned address. __setitem__ returns None, so the lambda builds a tuple and takes its second
    // item to hand back the filled array.
    py::object arr = ev("(lambda b: (b.__setitem__(slice(None), [1.5, -2.0]), b)[1])"
                        "(np.zeros(17, np.uint8)[1:].view(np.float64))");
    // If NumPy reported an aligned array, the reads below would prove nothing, so the test stops
    // here.
    ASSERT_FALSE(arr.attr("flags").attr("aligned").cast<bool>());
    const bind::F64View1 view = bind::f64_view1(arr, "v");
    ASSERT_EQ(view.size, 2);
    // Dereferencing a misaligned double pointer is undefined behaviour in C++, so the view's index
    // operator must not rely on alignment.
    EXPECT_EQ(view[0], 1.5);
    EXPECT_EQ(view[1], -2.0);
}

TEST(NumpyViews, NewArraysAreZeroedCContiguousAndWritable) {
    bind::NewI64Array out = bind::new_i64_array({2, 3});
    // data is flat and row-major: in shape (2, 3), index 5 is 1 * 3 + 2, that is element (1, 2),
    // which the last check reads back through Python.
    EXPECT_EQ(out.data[5], 0);
    // The write happens after the array was created, so seeing the 7 from Python shows that data
    // points into the array's own buffer.
    out.data[5] = 7;
    py::object a = out.array;
    EXPECT_EQ(py::str(a.attr("dtype")).cast<std::string>(), "int64");
    EXPECT_TRUE(a.attr("flags").attr("c_contiguous").cast<bool>());
    EXPECT_TRUE(a.attr("flags").attr("writeable").cast<bool>());
    EXPECT_EQ(a.attr("__getitem__")(py::make_tuple(1, 2)).cast<std::int64_t>(), 7);
}

TEST(Gil, ReleasedInsideAndRestoredAfter) {
    // PyGILState_Check may be called without the GIL, unlike most of the Python C API; code run by
    // without_gil must not touch Python objects. The callable's result is passed through.
    const int held_inside = bind::without_gil([] { return PyGILState_Check(); });
    EXPECT_EQ(held_inside, 0);
    EXPECT_EQ(PyGILState_Check(), 1);
}

// --------------------------------------------------------------- marshal

TEST(Marshal, FixedArray) {
    struct Case {
        const char* expr;
        bool require_finite;
        const char* refusal;               // nullptr: accepted
        std::array<double, 3> expected{};  // when accepted
    };
    // The accepted rows use steps of two, negative steps and a column of a matrix, so elements
    // must be found through the stride: arange(6.0)[::2] has to give 0, 2, 4 and not 0, 1, 2. Too
    // many elements are refused just like too few, and a subnormal such as 5e-324 counts as
    // finite.
    const std::vector<Case> cases = {
        {"np.array([1.0, 2.0, 3.0, 4.0])", true, "r_km must be a length-3 numeric vector (3,)"},
        {"np.zeros(0)", false, "r_km must be a length-3 numeric vector (3,)"},
        {"np.array([1.0, np.nan, 2.0])", true, "r_km[1] must be finite"},
        {"np.array([1.0, 2.0, -np.inf])", true, "r_km[2] must be finite"},
        {"np.arange(6.0)[::2]", true, nullptr, {0.0, 2.0, 4.0}},
        {"np.arange(3.0)[::-1]", true, nullptr, {2.0, 1.0, 0.0}},
        {"np.arange(9.0).reshape(3, 3).T[1]", true, nullptr, {1.0, 4.0, 7.0}},
        {"np.array([-0.0, 5e-324, 1.0])", true, nullptr, {-0.0, 5e-324, 1.0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expr);
        // The array returned by ev is a temporary that ends with this statement, so the later
        // reads rely on the view keeping the array alive.
        const bind::F64View1 view = bind::f64_view1(ev(c.expr), "r_km");
        if (c.refusal) {
            EXPECT_EQ(value_error([&] { marshal::fixed_array<3>("r_km", view, c.require_finite); }), c.refusal);
        } else {
            EXPECT_EQ(marshal::fixed_array<3>("r_km", view, c.require_finite), c.expected);
        }
    }
    const bind::F64View1 with_nan = bind::f64_view1(ev("np.array([1.0, np.nan, 2.0])"), "v");
    // NaN never equals itself, so isnan is used to confirm that the value came through with the
    // finite check switched off.
    EXPECT_TRUE(std::isnan(marshal::fixed_array<3>("v", with_nan, false)[1]));

    const bind::F64View1 twenty = bind::f64_view1(ev("np.zeros(20)"), "covariance");
    // The length in the message follows the template argument, so one text serves vectors of
    // different sizes.
    EXPECT_EQ(value_error([&] { marshal::fixed_array<21>("covariance", twenty, true); }),
              "covariance must be a length-21 numeric vector (21,)");
    const bind::F64View1 fifteen = bind::f64_view1(ev("np.arange(30.0)[::2]"), "v");
    // Every second value of 0 to 29 gives 15 elements, the last being 14 * 2 = 28.
    EXPECT_EQ(marshal::fixed_array<15>("v", fifteen, true)[14], 28.0);
}

TEST(Marshal, ValidateFixedArray) {
    // This form checks an array that is already in C++ and returns it. The index in the message
    // counts from zero.
    EXPECT_EQ(value_error([] { marshal::validate_fixed_array("v", {0.0, 0.0, NAN}, true); }), "v[2] must be finite");
    EXPECT_TRUE(std::isnan(marshal::validate_fixed_array("v", {0.0, 0.0, NAN}, false)[2]));
}

TEST(Marshal, FixedArrayFromAny) {
    struct Case {
        const char* expr;
        const char* refusal;
        std::array<double, 3> expected{};
    };
    // A wrong count, a non-numeric element and an object that is no sequence all produce this one
    // text; a non-finite element gets its own message with its index.
    const char* length = "direction must be a length-3 numeric vector (3,)";
    // Unlike f64_view1, this conversion takes lists, tuples, integer arrays and float32. 'abc' has
    // the right length but no numeric items, so length alone is not enough.
    const std::vector<Case> cases = {
        {"[1, 2, 3]", nullptr, {1.0, 2.0, 3.0}},
        {"(0.5, np.int64(2), fractions.Fraction(3, 4))", nullptr, {0.5, 2.0, 0.75}},
        {"np.array([1.0, 2.0, 3.0], dtype=np.float32)", nullptr, {1.0, 2.0, 3.0}},
        {"np.arange(3)", nullptr, {0.0, 1.0, 2.0}},
        {"np.arange(9.0)[::-3]", nullptr, {8.0, 5.0, 2.0}},
        {"'abc'", length},
        {"[1, 2]", length},
        {"[1, 'x', 3]", length},
        {"5.0", length},
        {"None", length},
        {"np.zeros(4)", length},
        {"np.zeros((3, 3))", length},
        {"np.array([1.0, np.nan, 3.0])", "direction[1] must be finite"},
        {"[1.0, 2.0, float('inf')]", "direction[2] must be finite"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expr);
        if (c.refusal) {
            EXPECT_EQ(value_error([&] { marshal::fixed_array_from_any("direction", ev(c.expr), true); }),
                      c.refusal);
            // Trying to read 'x' as a number raises a Python error internally. It must be cleared
            // before the C++ exception is thrown, or it would surface in some later, unrelated
            // Python call.
            EXPECT_FALSE(PyErr_Occurred());
        } else {
            EXPECT_EQ(marshal::fixed_array_from_any("direction", ev(c.expr), true), c.expected);
        }
    }
}

TEST(Marshal, Rows3FromArray) {
    struct Case {
        const char* expr;
        bool reject_empty;
        const char* refusal;
        std::vector<marshal::Vec3> expected{};
    };
    // The row count is free, so the message shows it as "_". The column count is checked even with
    // no rows: shape (0, 4) is refused where (0, 3) may pass. A non-finite value is reported by
    // row, not by column.
    const std::vector<Case> cases = {
        {"np.zeros((0, 3))", true, "positions array is empty"},
        {"np.zeros((0, 3))", false, nullptr, {}},
        {"np.zeros((0, 4))", false, "positions must have shape (n, 3), got (_, 4)"},
        {"np.zeros((5, 2))", false, "positions must have shape (n, 3), got (_, 2)"},
        {"np.array([[0.0, 0, 0], [1, np.nan, 1]])", true, "positions[1] must contain only finite values"},
        {"np.arange(6.0).reshape(3, 2).T", true, nullptr, {{0, 2, 4}, {1, 3, 5}}},
        {"np.arange(6.0).reshape(2, 3)[::-1]", true, nullptr, {{3, 4, 5}, {0, 1, 2}}},
        {"np.arange(12.0).reshape(4, 3)[::3]", true, nullptr, {{0, 1, 2}, {9, 10, 11}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expr);
        // The view is two-dimensional with separate row and column strides; the transposed,
        // reversed and stepped rows of the table need both to be followed.
        const bind::F64View2 view = bind::f64_view2(ev(c.expr), "positions");
        if (c.refusal) {
            EXPECT_EQ(value_error([&] { marshal::rows3_from_array("positions", view, c.reject_empty, true); }),
                      c.refusal);
        } else {
            EXPECT_EQ(marshal::rows3_from_array("positions", view, c.reject_empty, true), c.expected);
        }
    }
    const bind::F64View2 nan_rows = bind::f64_view2(ev("np.full((2, 3), np.nan)"), "p");
    // With the finite check off, NaN rows are kept and still counted; they are not dropped.
    EXPECT_EQ(marshal::rows3_from_array("p", nan_rows, true, false).size(), 2u);
}

TEST(Marshal, Matrix3FromArray) {
    // Taking rows 0, 2 and 4 of the five makes each row start six values after the previous one:
    // 0, 6, 12.
    const bind::F64View2 every_second = bind::f64_view2(ev("np.arange(15.0).reshape(5, 3)[::2]"), "rot");
    EXPECT_EQ(marshal::matrix3_from_array(every_second, "rot", true),
              (marshal::Matrix3{{{0, 1, 2}, {6, 7, 8}, {12, 13, 14}}}));
    const bind::F64View2 transposed = bind::f64_view2(ev("np.arange(9.0).reshape(3, 3).T"), "rot");
    // Reading the buffer in memory order would give 0, 1, 2 here; the transposed view must give 0,
    // 3, 6.
    EXPECT_EQ(marshal::matrix3_from_array(transposed, "rot", true)[0], (marshal::Vec3{0, 3, 6}));

    const bind::F64View2 wide = bind::f64_view2(ev("np.zeros((3, 4))"), "rot");
    EXPECT_EQ(value_error([&] { marshal::matrix3_from_array(wide, "rot", true); }), "rot must have shape (3, 3)");
    const bind::F64View2 with_nan = bind::f64_view2(ev("np.diag([1.0, np.nan, 1.0])"), "rot");
    EXPECT_EQ(value_error([&] { marshal::matrix3_from_array(with_nan, "rot", true); }),
              "rot must contain only finite values");
    // The NaN was placed at the middle of the diagonal, so finding it at [1][1] also confirms its
    // position.
    EXPECT_TRUE(std::isnan(marshal::matrix3_from_array(with_nan, "rot", false)[1][1]));
}

TEST(Marshal, Covariance6FromArray) {
    struct Case {
        const char* expr;
        const char* refusal;
    };
    // The last two refusals differ in kind: adding 1e-3 only above the diagonal breaks symmetry
    // beyond the tolerance, while the -1 on the diagonal keeps the matrix symmetric but gives it a
    // negative eigenvalue.
    const std::vector<Case> cases = {
        {"np.eye(6)", nullptr},
        {"np.eye(6)[::-1, ::-1]", nullptr},  // reversed both ways: still the identity
        {"np.zeros((6, 5))", "P must have shape (6, 6)"},
        {"np.eye(3)", "P must have shape (6, 6)"},
        {"np.where(np.eye(6) > 0, np.inf, 0.0)", "P must contain only finite values"},
        {"np.eye(6) + np.triu(np.full((6, 6), 1e-3), 1)", "P is not symmetric"},
        {"np.diag([1.0, 1, 1, -1, 1, 1])", "P is not positive semidefinite"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expr);
        const bind::F64View2 view = bind::f64_view2(ev(c.expr), "P");
        if (c.refusal) {
            EXPECT_EQ(value_error([&] { marshal::covariance6_from_array(view, "P"); }), c.refusal);
        } else {
            EXPECT_EQ(marshal::covariance6_from_array(view, "P").matrix()[5][5], 1.0);
        }
    }
    // A strided, transposed view is read element (i, j) for [i][j]: the one
    // entry (within the symmetry tolerance) above the diagonal of the
    // source lands below it.
    const bind::F64View2 upper = bind::f64_view2(
        ev("(lambda a: (a.__setitem__((0, 2), 1e-13), a)[1])(np.eye(12) * 4)[::2, ::2].T"), "P");
    const cov::Covariance6 c = marshal::covariance6_from_array(upper, "P");
    EXPECT_EQ(c.matrix()[0][0], 4.0);
    EXPECT_EQ(c.matrix()[1][0], 1e-13);
    // The mirrored element stays exactly zero, so an accepted matrix is stored as it was read,
    // without averaging the two halves.
    EXPECT_EQ(c.matrix()[0][1], 0.0);
}

TEST(Marshal, Covariance6ErrorTexts) {
    const std::vector<std::pair<cov::Covariance6Error, const char*>> cases = {
        {cov::Covariance6Error::NonFinite, "cov contains a non-finite entry"},
        {cov::Covariance6Error::Asymmetric, "cov is not symmetric"},
        {cov::Covariance6Error::NotPositiveSemidefinite, "cov is not positive semidefinite"},
        {cov::Covariance6Error::NotFactorizable, "cov is not factorable"},
        {cov::Covariance6Error::InvalidInterpolationParameter, "cov has an invalid interpolation parameter"},
    };
    // covariance6_error returns the exception object and leaves the throwing to its caller, so
    // each error value can be tested without a matrix that provokes it.
    for (const auto& [error, text] : cases) {
        EXPECT_STREQ(marshal::covariance6_error("cov", error).what(), text);
    }
}

TEST(Marshal, UnixMicrosecondsSlice) {
    // The array is kept in a variable because its buffer address is needed again below, and
    // because the slice points into that buffer.
    py::object epochs = ev("np.array([0, 1_700_000_000_000_000, -5], dtype=np.int64)");
    const bind::I64View1 view = bind::i64_view1(epochs, "epochs");
    const auto slice = marshal::unix_microseconds_slice(view, true);
    ASSERT_EQ(slice.size(), 3u);
    EXPECT_EQ(slice[1], 1'700'000'000'000'000);
    // In place: the caller's own buffer.
    const auto address = epochs.attr("ctypes").attr("data").cast<std::uintptr_t>();
    // Equal addresses prove that nothing was copied. The slice is therefore usable just as long as
    // the array's buffer exists.
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(slice.data()), address);

    struct Case {
        const char* expr;
        bool reject_empty;
        const char* refusal;
    };
    // A slice is one unbroken run of memory, so stepped and reversed arrays are refused instead of
    // being copied silently. Whether an empty array is an error is the caller's choice through
    // reject_empty.
    const std::vector<Case> cases = {
        {"np.arange(10, dtype=np.int64)[::2]", false, "The given array is not contiguous"},
        {"np.arange(3, dtype=np.int64)[::-1]", false, "The given array is not contiguous"},
        {"np.zeros(0, dtype=np.int64)", true, "epochs array is empty"},
        {"np.zeros(0, dtype=np.int64)", false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expr);
        // The view is a named variable so that it outlives the slice taken from it below.
        const bind::I64View1 v = bind::i64_view1(ev(c.expr), "epochs");
        if (c.refusal) {
            EXPECT_EQ(value_error([&] { marshal::unix_microseconds_slice(v, c.reject_empty); }), c.refusal);
        } else {
            EXPECT_TRUE(marshal::unix_microseconds_slice(v, c.reject_empty).empty());
        }
    }
}

// The shape is compared as Python prints it, so a one-dimensional result must be written "(3,)"
// with its comma.
void expect_new_f64(const py::object& array, const std::string& shape) {
    EXPECT_EQ(py::str(array.attr("dtype")).cast<std::string>(), "float64");
    EXPECT_EQ(py::str(array.attr("shape")).cast<std::string>(), shape);
    EXPECT_TRUE(array.attr("flags").attr("c_contiguous").cast<bool>());
    EXPECT_TRUE(array.attr("flags").attr("writeable").cast<bool>());
}

TEST(Marshal, OutputArrays) {
    const std::vector<std::array<double, 3>> none;
    // The column count comes from the template argument, so even without rows the result is (0, 3)
    // and Python code can still index its columns.
    py::object empty = marshal::rows_to_array<3>(none);
    expect_new_f64(empty, "(0, 3)");

    const std::vector<std::array<double, 4>> rows4 = {{1, 2, 3, 4}, {5, 6, 7, 8}};
    py::object a4 = marshal::rows_to_array<4>(rows4);
    expect_new_f64(a4, "(2, 4)");
    EXPECT_EQ(a4.attr("tolist")().cast<std::vector<std::vector<double>>>(),
              (std::vector<std::vector<double>>{{1, 2, 3, 4}, {5, 6, 7, 8}}));

    const std::vector<std::array<double, 6>> rows6 = {{1, 2, 3, 4, 5, 6}};
    EXPECT_EQ(marshal::rows_to_array<6>(rows6).attr("sum")().cast<double>(), 21.0);

    // Shorter rows leave zeros; a row longer than m is cut, never spilled
    // into the next row.
    const std::vector<std::vector<marshal::Vec3>> vrows = {
        {{1, 2, 3}}, {}, {{4, 5, 6}, {7, 8, 9}, {10, 11, 12}}};
    // With m = 2 each row takes six numbers: the first is 1, 2, 3 and three zeros, the empty one
    // six zeros, and the last loses 10, 11, 12.
    py::object a3 = marshal::vec3_rows_to_array3(vrows, 2);
    expect_new_f64(a3, "(3, 2, 3)");
    // reshape(-1) flattens in row-major order, so the comparison checks the position of each
    // number as well as its value.
    EXPECT_EQ(a3.attr("reshape")(-1).attr("tolist")().cast<std::vector<double>>(),
              (std::vector<double>{1, 2, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 5, 6, 7, 8, 9}));

    const std::vector<std::vector<double>> srows = {{1}, {2, 3}};
    // The first row has one value for two columns, so it becomes 1, 0, and the second row still
    // starts at its own offset.
    py::object a2 = marshal::scalar_rows_to_array2(srows, 2);
    expect_new_f64(a2, "(2, 2)");
    EXPECT_EQ(a2.attr("reshape")(-1).attr("tolist")().cast<std::vector<double>>(),
              (std::vector<double>{1, 0, 2, 3}));

    const std::vector<double> values = {0.5, -1.0, 2.0};
    py::object a1 = marshal::np_array(values);
    expect_new_f64(a1, "(3,)");
    EXPECT_EQ(a1.attr("tolist")().cast<std::vector<double>>(), values);
    // New arrays each time: nothing shared.
    EXPECT_FALSE(marshal::np_array(values).is(a1));
}

}  // namespace
