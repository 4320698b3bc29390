// Sp3WriteError and its Sp3WriteErrorDetail payload, from core refusals
// that a product read from text cannot produce.
#include <gtest/gtest.h>
#include <pybind11/embed.h>

#include <cmath>
#include <limits>
#include <string>
#include <string_view>

#include "error_conversion.hpp"
#include "sp3/sp3.hpp"
#include "sp3/write_error.hpp"
#include "sp3/write.hpp"

namespace py = pybind11;
namespace bind = veldrian::bind;
namespace w = veldrian_core::sp3::write;
namespace sp3 = veldrian_core::sp3;
using veldrian_core::astro::time::TimeScale;
using veldrian_core::id::GnssSatelliteId;
using veldrian_core::id::GnssSystem;

namespace {

// One epoch of a four-satellite product in the canonical layout.
constexpr std::string_view kProduct =
    "#dP2024  3 10  0  0  0.00000000       1 ORBIT IGS20 FIT  VLD\n"
    "## 2304      0.00000000   900.00000000 60379 0.0000000000000\n"
    "+    2   G02G07  0  0  0  0  0  0  0  0  0  0  0  0  0  0  0\n"
    "++         6  5  0  0  0  0  0  0  0  0  0  0  0  0  0  0  0\n"
    "%c M  cc GPS ccc cccc cccc cccc cccc ccccc ccccc ccccc ccccc\n"
    "%c cc cc ccc ccc cccc cccc cccc cccc ccccc ccccc ccccc ccccc\n"
    "%f  1.2500000  1.025000000  0.00000000000  0.000000000000000\n"
    "%f  0.0000000  0.000000000  0.00000000000  0.000000000000000\n"
    "%i    0    0    0    0      0      0      0      0         0\n"
    "%i    0    0    0    0      0      0      0      0         0\n"
    "*  2024  3 10  0  0  0.00000000\n"
    "PG02  19908.812465  12383.230599  12479.118004   -142.118327  8  8  8 121\n"
    "PG07  20034.242754 -15769.937508  -7441.222229     37.551204  8  8  8 121\n"
    "EOF\n";

// Shared by the plain tests and, through Sp3WriteDetailCases, by the parameterised ones. attr
// looks a name up on the module, so an exception or class that is not exported raises here.
class Sp3WriteDetail : public ::testing::Test {
protected:
    void SetUp() override { module_ = py::module_::import("_veldrian"); }
    py::object attr(const char* name) { return module_.attr(name); }
    py::module_ module_;
};

// Raises the pending error through a bound function, as a binding function
// that throws it, and returns the caught exception.
py::object raised(const bind::PendingError& pending) {
    // The lambda captures a copy, so the Python callable does not depend on the caller's
    // reference.
    py::cpp_function thrower([pending]() { throw pending; });
    try {
        thrower();
    } catch (py::error_already_set& e) {
        return e.value();
    }
    // Records the failure and continues to the return, which a function with a result needs. The
    // None that comes back then fails the caller's checks too.
    ADD_FAILURE() << "nothing was raised";
    return py::none();
}

// A py::dict passed by value still refers to the caller's dictionary, so the _veldrian entry is
// added to that one. Without an argument a new dictionary is made for each call and nothing
// carries over. This evaluates a single expression; statements need py::exec.
py::object ev(const std::string& expr, py::dict scope = py::dict()) {
    scope["_veldrian"] = py::module_::import("_veldrian");
    return py::eval(expr, scope);
}

// Equal as dictionaries and in key order.
void expect_same_items(const py::object& actual, const py::object& expected) {
    // Plain dictionary equality ignores order, so the item lists are compared instead. The exact
    // type check also turns away dict subclasses.
    EXPECT_TRUE(ev("lambda a, b: type(a) is dict and list(a.items()) == list(b.items())")(actual, expected)
                    .cast<bool>())
        << py::repr(actual).cast<std::string>() << "\n  expected\n"
        << py::repr(expected).cast<std::string>();
}

std::string repr_of(const py::handle& obj) { return py::repr(obj).cast<std::string>(); }

TEST_F(Sp3WriteDetail, EditedGnssWeekIsRefusedWithTypedDetail) {
    // The product is parsed from valid text first and taken apart only to change one header field,
    // so the week is the only thing the writer can object to.
    auto product = sp3::Sp3::parse_str(kProduct);
    ASSERT_TRUE(product) << product.error().display();
    sp3::Sp3Parts parts = std::move(*product).into_parts();
    // The largest number that fits four columns is 9999, so 10000 is the smallest week that is
    // refused.
    parts.header.gnss_week = 10000;
    // Rebuilding from the parts accepts the edited week; the refusal comes later, when the product
    // is written.
    const sp3::Sp3 edited = sp3::Sp3::from_parts(std::move(parts));

    py::object exc;
    try {
        // Called directly from C++, so the PendingError arrives as a C++ exception. It becomes a
        // Python exception only through raised() in the handler.
        bind::sp3_write::to_sp3_string(edited);
        FAIL() << "the write succeeded";
    } catch (const bind::PendingError& pending) {
        exc = raised(pending);
    }
    // The exception must satisfy all three types, so Python code that catches Sp3ParseError or
    // ValueError also catches a write refusal.
    EXPECT_TRUE(py::isinstance(exc, attr("Sp3WriteError")));
    EXPECT_TRUE(py::isinstance(exc, attr("Sp3ParseError")));
    // PyExc_ValueError is a borrowed raw pointer. reinterpret_borrow adds a reference to balance
    // the one that the temporary object releases.
    EXPECT_TRUE(py::isinstance(exc, py::reinterpret_borrow<py::object>(PyExc_ValueError)));
    EXPECT_EQ(py::str(exc).cast<std::string>(), "SP3 GNSS week 10000 exceeds its 4 columns");

    py::object detail = exc.attr("detail");
    ASSERT_TRUE(py::isinstance(detail, attr("Sp3WriteErrorDetail")));
    EXPECT_EQ(detail.attr("kind").cast<std::string>(), "IntegerTooWide");
    EXPECT_EQ(detail.attr("message").cast<std::string>(), "SP3 GNSS week 10000 exceeds its 4 columns");
    EXPECT_EQ(detail.attr("field").cast<std::string>(), "GNSS week");
    EXPECT_EQ(detail.attr("columns").cast<int>(), 4);
    // Properties that this kind of error does not use read None instead of being absent, while
    // details() leaves such keys out altogether.
    EXPECT_TRUE(detail.attr("decimals").is_none());
    EXPECT_TRUE(detail.attr("epoch_index").is_none());
    EXPECT_TRUE(detail.attr("satellite").is_none());
    expect_same_items(detail.attr("details")(), ev("{'field': 'GNSS week', 'columns': 4, 'value': 10000}"));
    EXPECT_EQ(repr_of(detail),
              "Sp3WriteErrorDetail(kind=\"IntegerTooWide\", message=\"SP3 GNSS week 10000 exceeds its 4 columns\")");

    // A second write of the same product gives an equal, distinct detail.
    py::object again;
    try {
        bind::sp3_write::to_sp3_string(edited);
    } catch (const bind::PendingError& pending) {
        again = raised(pending).attr("detail");
    }
    // is() compares identity and equal() calls the Python comparison, so together they show
    // equality by value. not_equal is checked separately because a type can define != on its own.
    EXPECT_FALSE(detail.is(again));
    EXPECT_TRUE(detail.equal(again));
    EXPECT_FALSE(detail.not_equal(again));
}

// One row of the parameterised test, filled by position, so the order of the members must match
// the rows below: after the details come field, satellite, epoch index, columns and decimals. The
// expectations are Python source text, so a string needs its own quotes ("'G07'") while a number
// or None does not.
struct Case {
    // Becomes part of the test's name, so it must be unique within the suite and use only
    // characters GoogleTest accepts there.
    const char* name;
    w::Sp3WriteError error;
    const char* details;  // Python expression of the expected dict
    const char* field;    // Python expression of each property
    const char* satellite;
    const char* epoch_index;
    const char* columns;
    const char* decimals;
};

const GnssSatelliteId kG07{GnssSystem::Gps, 7};
const GnssSatelliteId kE11{GnssSystem::Galileo, 11};
const double kNan = std::numeric_limits<double>::quiet_NaN();

// Takes SetUp and attr from the fixture and GetParam from the parameter interface.
class Sp3WriteDetailCases : public Sp3WriteDetail, public ::testing::WithParamInterface<Case> {};

TEST_P(Sp3WriteDetailCases, DetailsAndProperties) {
    const Case& c = GetParam();
    // Converts a hand-built error directly, without writing a product, so every row can be raised
    // whether or not a real product could lead to it.
    py::object exc = raised(bind::sp3_write::write_error(c.error));
    ASSERT_TRUE(py::isinstance(exc, attr("Sp3WriteError")));
    EXPECT_EQ(py::str(exc).cast<std::string>(), c.error.message());
    py::object detail = exc.attr("detail");
    EXPECT_EQ(detail.attr("kind").cast<std::string>(), std::string(c.error.kind()));
    // The expected text is evaluated with _veldrian in scope, which lets a row name enum members
    // such as _veldrian.TimeScale.UTC.
    expect_same_items(detail.attr("details")(), ev(c.details));
    py::dict scope;
    scope["d"] = detail;
    // The row's text is appended to the comparison: for TextTooWide the checks become d.field ==
    // 'agency' and, further down, d.columns == 4. Writing == also for None keeps one form for
    // every row.
    EXPECT_TRUE(ev(std::string("d.field == ") + c.field, scope).cast<bool>()) << repr_of(detail.attr("field"));
    EXPECT_TRUE(ev(std::string("d.satellite == ") + c.satellite, scope).cast<bool>())
        << repr_of(detail.attr("satellite"));
    EXPECT_TRUE(ev(std::string("d.epoch_index == ") + c.epoch_index, scope).cast<bool>())
        << repr_of(detail.attr("epoch_index"));
    EXPECT_TRUE(ev(std::string("d.columns == ") + c.columns, scope).cast<bool>()) << repr_of(detail.attr("columns"));
    EXPECT_TRUE(ev(std::string("d.decimals == ") + c.decimals, scope).cast<bool>())
        << repr_of(detail.attr("decimals"));
}

// Missing values are covered in two forms: an empty optional and a NaN residual both become None
// in the details. EpochNotRestatable therefore has two rows, with and without a residual, under
// different names. A key in the details does not imply a property: the comment index 3 and the
// counts 96 and 95 leave all five properties at None. Satellite number 120 is expected as E120,
// with all three digits kept.
INSTANTIATE_TEST_SUITE_P(
    Variants, Sp3WriteDetailCases,
    ::testing::Values(
        Case{"TextNotColumnStable", w::TextNotColumnStable{"agency", "IGS "}, "{'field': 'agency', 'value': 'IGS '}",
             "'agency'", "None", "None", "None", "None"},
        Case{"EmptyComment", w::EmptyComment{3, ""}, "{'index': 3, 'value': ''}", "None", "None", "None", "None",
             "None"},
        Case{"TextTooWide", w::TextTooWide{"agency", 4, "ABCDE"},
             "{'field': 'agency', 'columns': 4, 'value': 'ABCDE'}", "'agency'", "None", "None", "4", "None"},
        Case{"NonFinite", w::NonFinite{"epoch interval"}, "{'field': 'epoch interval'}", "'epoch interval'", "None",
             "None", "None", "None"},
        Case{"NumberTooWide", w::NumberTooWide{"epoch interval", 14, 8, 1.0e7},
             "{'field': 'epoch interval', 'columns': 14, 'decimals': 8, 'value': 1.0e7}", "'epoch interval'",
             "None", "None", "14", "8"},
        Case{"AccuracyNotRepresentable", w::AccuracyNotRepresentable{kG07, 2, "clock", std::nullopt},
             "{'satellite': 'G07', 'epoch_index': 2, 'component': 'clock', 'exponent': None}", "None", "'G07'",
             "2", "None", "None"},
        Case{"YearNotRepresentable", w::YearNotRepresentable{5, 10000}, "{'epoch_index': 5, 'year': 10000}",
             "None", "None", "5", "None", "None"},
        Case{"EpochNotRestatableWithoutReadBack", w::EpochNotRestatable{1, 0.5, kNan},
             "{'epoch_index': 1, 'field_seconds': 0.5, 'residual_s': None}", "None", "None", "1", "None", "None"},
        Case{"EpochNotRestatable", w::EpochNotRestatable{1, 0.5, 2.5e-9},
             "{'epoch_index': 1, 'field_seconds': 0.5, 'residual_s': 2.5e-9}", "None", "None", "1", "None",
             "None"},
        Case{"EpochTimeScaleMismatch", w::EpochTimeScaleMismatch{0, TimeScale::Utc, TimeScale::Gpst},
             "{'epoch_index': 0, 'epoch_scale': _veldrian.TimeScale.UTC, 'header_scale': _veldrian.TimeScale.GPST}",
             "None", "None", "0", "None", "None"},
        Case{"HeaderTimeScaleMismatch",
             w::HeaderTimeScaleMismatch{sp3::Sp3TimeSystem::Galileo, TimeScale::Tai},
             "{'time_system': 'GAL', 'time_scale': _veldrian.TimeScale.TAI}", "None", "None", "None", "None",
             "None"},
        Case{"EpochCountMismatch", w::EpochCountMismatch{96, 95}, "{'declared': 96, 'epochs': 95}", "None", "None",
             "None", "None", "None"},
        Case{"SatelliteNotRepresentable", w::SatelliteNotRepresentable{GnssSystem::Galileo, 120},
             "{'satellite': 'E120', 'system': _veldrian.GnssSystem.GALILEO, 'prn': 120}", "None", "'E120'", "None",
             "None", "None"},
        Case{"EpochArrayLengthMismatch", w::EpochArrayLengthMismatch{"states", 4, 3},
             "{'field': 'states', 'epochs': 4, 'entries': 3}", "'states'", "None", "None", "None", "None"},
        Case{"ConflictingRecords", w::ConflictingRecords{kE11, 7}, "{'satellite': 'E11', 'epoch_index': 7}",
             "None", "'E11'", "7", "None", "None"},
        Case{"RecordValueNotRepresentable",
             w::RecordValueNotRepresentable{"x", kG07, 3, 14, 6, 1.0000001, 1.0},
             "{'field': 'x', 'satellite': 'G07', 'epoch_index': 3, 'columns': 14, 'decimals': 6, "
             "'stored': 1.0000001, 'column_value': 1.0}",
             "'x'", "'G07'", "3", "14", "6"},
        Case{"RecordReadsAsAbsent", w::RecordReadsAsAbsent{"clock", kG07, 0, 999999.999999},
             "{'field': 'clock', 'satellite': 'G07', 'epoch_index': 0, 'column_value': 999999.999999}", "'clock'",
             "'G07'", "0", "None", "None"},
        Case{"RecordFieldsDisagree", w::RecordFieldsDisagree{"clock", kG07, 4, 1.5e-6, std::nullopt},
             "{'field': 'clock', 'satellite': 'G07', 'epoch_index': 4, 'stored': 1.5e-6, 'native': None}",
             "'clock'", "'G07'", "4", "None", "None"}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// The two views differ on purpose in this test: the text must contain NaN, while the dictionary
// entry must be None.
TEST_F(Sp3WriteDetail, NanResidualIsNoneWhileTheMessageShowsIt) {
    py::object exc = raised(bind::sp3_write::write_error(w::EpochNotRestatable{1, 0.5, kNan}));
    EXPECT_NE(py::str(exc).cast<std::string>().find("NaN"), std::string::npos) << py::str(exc).cast<std::string>();
    EXPECT_TRUE(exc.attr("detail").attr("details")()["residual_s"].is_none());
}

TEST_F(Sp3WriteDetail, ReprEscapesQuotesInTheMessage) {
    // The trailing space in the agency text is what triggers this message, and the message shows
    // the value in double quotes. Inside the repr, which is itself double-quoted, each of those
    // quotes needs a backslash; the C++ literal spells that pair as three backslashes and a quote.
    py::object detail = raised(bind::sp3_write::write_error(w::TextNotColumnStable{"agency", "IGS "})).attr("detail");
    EXPECT_EQ(repr_of(detail),
              "Sp3WriteErrorDetail(kind=\"TextNotColumnStable\", message=\"SP3 agency \\\"IGS \\\" carries "
              "whitespace its column loses when read back\")");
}

TEST_F(Sp3WriteDetail, ComparisonsAndConstruction) {
    // a and b come from separate conversions of equal errors, so they can only be equal by value.
    // c differs in a single number, 94 instead of 95, which must be enough to make it unequal.
    py::object a = raised(bind::sp3_write::write_error(w::EpochCountMismatch{96, 95})).attr("detail");
    py::object b = raised(bind::sp3_write::write_error(w::EpochCountMismatch{96, 95})).attr("detail");
    py::object c = raised(bind::sp3_write::write_error(w::EpochCountMismatch{96, 94})).attr("detail");
    py::dict scope;
    scope["a"] = a;
    scope["b"] = b;
    scope["c"] = c;
    EXPECT_TRUE(ev("a == b and not (a != b)", scope).cast<bool>());
    EXPECT_TRUE(ev("a != c and not (a == c)", scope).cast<bool>());
    // Returning NotImplemented for a foreign type lets Python fall back to its identity
    // comparison, which is why != with a string gives True instead of raising.
    EXPECT_TRUE(ev("a != 'EpochCountMismatch' and a.__eq__('x') is NotImplemented", scope).cast<bool>());
    // A type whose __hash__ is None is unhashable, so these details cannot be used as dictionary
    // keys or set members.
    EXPECT_TRUE(ev("a.__hash__ is None", scope).cast<bool>());
    // Statements are needed here, so this goes through py::exec with the same scope. The
    // AssertionError raised inside each try is not a TypeError, so it passes the except clause,
    // leaves py::exec as a C++ exception and fails the test. The last line covers an exception
    // made in Python by hand, which has the detail attribute but with None in it.
    py::exec(R"(
import _veldrian
try:
    a < b
    raise AssertionError("ordering accepted")
except TypeError:
    pass
try:
    _veldrian.Sp3WriteErrorDetail()
    raise AssertionError("constructed")
except TypeError as e:
    assert str(e) == "No constructor defined for Sp3WriteErrorDetail", str(e)
assert _veldrian.Sp3WriteError("by hand").detail is None
)",
             scope);
}

}  // namespace
