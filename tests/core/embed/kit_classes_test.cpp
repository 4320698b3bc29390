// The module imports, and the binding kit's class helpers behave as every
// binding file relies on: enumeration classes, value classes and reprs.
#include <gtest/gtest.h>
#include <pybind11/embed.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "kit/enum_class.hpp"
#include "kit/module.hpp"
#include "kit/repr.hpp"
#include "kit/value_class.hpp"

namespace py = pybind11;
using namespace veldrian::bind;

namespace {

// Most tests here put classes or values into a dictionary and evaluate short Python snippets
// against it, so the helpers are exercised through Python's own operators. Snippets see the
// dictionary as their locals; message_of runs a statement and returns the text of the exception it
// raises. The enumeration classes are built once and shared between tests, while the value classes
// are added to throwaway module objects. The repr tests call the formatting functions directly
// from C++.
py::object run(const char* expression, py::dict scope) { return py::eval(expression, py::globals(), scope); }

std::string message_of(const char* statement, py::dict scope) {
    try {
        py::exec(statement, py::globals(), scope);
    } catch (py::error_already_set& e) {
        // The exception's own str is used because what() of error_already_set would add the type
        // name and traceback.
        return py::str(e.value()).cast<std::string>();
    }
    // This marker lets a test ask merely that something was raised, by checking that the result
    // differs from it.
    return "<no error>";
}

// The values are out of order and one is negative, so code that confused a member's value with its
// position would be caught.
constexpr EnumMember kColourMembers[] = {{"RED", 0}, {"GREEN", 5}, {"BLUE", -3}};

// CPython reserves -1 as the failure result of a hash function; the members 0, 5 and -3 give 1,
// 156 and -92.
Py_hash_t colour_hash(std::int64_t value) { return static_cast<Py_hash_t>(value * 31 + 1); }

// Under METH_NOARGS the second argument is NULL and is ignored. The returned string is a new
// reference, which passes to the caller.
PyObject* colour_letter(PyObject* self, PyObject*) {
    static const char* letters = "R";
    return enum_value(self) == 0 ? PyUnicode_FromString(letters) : PyUnicode_FromString("?");
}

// CPython keeps pointers into this table, so it needs static storage, and the null entry marks its
// end. The text before the "--" line becomes the method's signature, the rest its docstring.
PyMethodDef kColourMethods[] = {
    {"letter", &colour_letter, METH_NOARGS, "letter(self)\n--\n\nThe first letter."},
    {nullptr, nullptr, 0, nullptr},
};

py::object colour_type() {
    // The static cell makes repeated calls return one and the same type object, on which the
    // identity checks between members depend.
    static EnumClassCell cell;
    return cell.get(
        {.name = "Colour", .members = kColourMembers, .hash = &colour_hash, .methods = kColourMethods});
}

py::object shade_type() {
    static EnumClassCell cell;
    // DARK shares the value 0 with Colour.RED, so tests that mix the two classes show whether the
    // class is checked as well as the number.
    static constexpr EnumMember members[] = {{"DARK", 0}};
    return cell.get({.name = "Shade", .doc = "A shade.", .members = members});
}

struct Probe {
    int a;
    double b;
    bool operator==(const Probe&) const = default;
};

// A C++ type can be registered with pybind11 just once per process, so the test with a hash uses
// its own struct instead of Probe.
struct Tagged {
    int tag;
    bool operator==(const Tagged&) const = default;
};

}  // namespace

TEST(Embed, ImportsModule) { py::module_::import("_veldrian"); }

TEST(EnumClass, MembersReprIntAndIdentity) {
    py::dict scope;
    scope["Colour"] = colour_type();
    EXPECT_TRUE(colour_type().is(scope["Colour"]));
    EXPECT_EQ(run("repr(Colour.GREEN)", scope).cast<std::string>(), "Colour.GREEN");
    EXPECT_EQ(run("int(Colour.BLUE)", scope).cast<int>(), -3);
    EXPECT_TRUE(run("Colour.RED is Colour.RED", scope).cast<bool>());
    EXPECT_EQ(run("Colour.__module__", scope).cast<std::string>(), "veldrian._veldrian");
    EXPECT_TRUE(run("Colour.__doc__ is None", scope).cast<bool>());
    // Members appear in declaration order, not sorted by value. vars(Colour) is the outermost
    // iterable of the comprehension, so it is evaluated where the snippet's locals are visible.
    EXPECT_TRUE(run("[n for n in vars(Colour) if n.isupper()] == ['RED', 'GREEN', 'BLUE']", scope).cast<bool>());
    EXPECT_TRUE(enum_member(colour_type(), 5).is(run("Colour.GREEN", scope)));
    // No member has the value 4, and the lookup throws instead of returning None or a new member.
    EXPECT_THROW(enum_member(colour_type(), 4), std::runtime_error);
}

TEST(EnumClass, ComparesWithItsKindAndIntegersOnly) {
    py::dict scope;
    scope["Colour"] = colour_type();
    scope["Shade"] = shade_type();
    EXPECT_TRUE(run("Colour.GREEN == 5 and Colour.BLUE == -3 and Colour.RED != Colour.GREEN", scope).cast<bool>());
    // Another enumeration class has no integer index: identity fallback.
    EXPECT_FALSE(run("Colour.RED == Shade.DARK", scope).cast<bool>());
    // This integer is one below the 64-bit minimum. The overflow has to end as plain inequality; a
    // leaked exception would escape from run.
    EXPECT_FALSE(run("Colour.RED == -2**63 - 1", scope).cast<bool>());
    EXPECT_NE(message_of("Colour.RED < Colour.GREEN", scope).find("not supported"), std::string::npos);
}

TEST(EnumClass, HashOnlyWhenAskedForAndExtraMethods) {
    py::dict scope;
    scope["Colour"] = colour_type();
    scope["Shade"] = shade_type();
    EXPECT_EQ(run("hash(Colour.GREEN)", scope).cast<long long>(), 156);
    EXPECT_EQ(run("len({Colour.RED, Colour.RED, Colour.GREEN})", scope).cast<int>(), 2);
    // Equality without a hash function leaves the class unhashable. rfind with position 0 is a
    // prefix test.
    EXPECT_EQ(message_of("hash(Shade.DARK)", scope).rfind("unhashable type", 0), 0u);
    EXPECT_EQ(run("Colour.RED.letter()", scope).cast<std::string>(), "R");
    EXPECT_EQ(run("Shade.__doc__", scope).cast<std::string>(), "A shade.");
}

TEST(EnumClass, RefusesConstructionSubclassingAndForeignValues) {
    py::dict scope;
    scope["Colour"] = colour_type();
    EXPECT_EQ(message_of("Colour()", scope), "No constructor defined for Colour");
    EXPECT_NE(message_of("type('X', (Colour,), {})", scope), "<no error>");
    EXPECT_EQ(enum_value_from_py(colour_type(), run("Colour.BLUE", scope)), -3);
    try {
        // DARK's value 0 would be valid for Colour, so the refusal must come from the member's
        // type.
        enum_value_from_py(colour_type(), shade_type().attr("DARK"));
        FAIL() << "a member of another class was accepted";
    } catch (const py::type_error& e) {
        EXPECT_STREQ(e.what(), "'Shade' object cannot be converted to 'Colour'");
    }
}

TEST(ValueClass, NoConstructorEqualityAndModule) {
    // A new ModuleType object is not entered in sys.modules, so the class and its __all__ entry
    // stay away from the real extension module.
    py::module_ probe_module = py::module_::import("types").attr("ModuleType")("probe_module");
    auto cls = add_class<Probe>(probe_module, "Probe", "A probe.");
    cls.def_readonly("a", &Probe::a);
    no_constructor(cls);
    value_equality(cls);

    py::dict scope;
    scope["Probe"] = cls;
    scope["p1"] = py::cast(Probe{1, 2.0});
    scope["p2"] = py::cast(Probe{1, 2.0});
    scope["p3"] = py::cast(Probe{1, 3.0});
    // The reported module is the extension's name, even though the class was added to
    // probe_module.
    EXPECT_EQ(run("Probe.__module__", scope).cast<std::string>(), "veldrian._veldrian");
    EXPECT_EQ(py::repr(probe_module.attr("__all__")).cast<std::string>(), "['Probe']");
    EXPECT_EQ(message_of("Probe()", scope), "No constructor defined for Probe");
    // Comparing with a foreign type gives plain inequality and no exception.
    EXPECT_TRUE(run("p1 == p2 and p1 != p3 and not (p1 == 1) and p1 != 1", scope).cast<bool>());
    EXPECT_NE(message_of("p1 < p2", scope), "<no error>");
    EXPECT_NE(message_of("hash(p1)", scope), "<no error>");
    EXPECT_EQ(value_from_py<Probe>(scope["p3"], "Probe").b, 3.0);
    try {
        // pybind11's pointer conversion can turn None into a null pointer, so None needs an
        // explicit refusal before a value is read.
        value_from_py<Probe>(py::none(), "Probe");
        FAIL() << "None was accepted";
    } catch (const py::type_error& e) {
        EXPECT_STREQ(e.what(), "'NoneType' object cannot be converted to 'Probe'");
    }
}

TEST(ValueClass, HashWhenGiven) {
    py::module_ probe_module = py::module_::import("types").attr("ModuleType")("probe_module");
    auto cls = add_class<Tagged>(probe_module, "Tagged", "A tagged value.");
    no_constructor(cls);
    value_equality(cls, [](const Tagged& t) { return t.tag * 7; });

    py::dict scope;
    scope["t1"] = py::cast(Tagged{3});
    scope["t2"] = py::cast(Tagged{3});
    scope["t3"] = py::cast(Tagged{4});
    EXPECT_EQ(run("hash(t1)", scope).cast<long long>(), 21);
    // t1 and t2 are equal and share the hash 3 * 7 = 21, so the set keeps one of them beside t3.
    EXPECT_EQ(run("len({t1, t2, t3})", scope).cast<int>(), 2);
    EXPECT_NE(message_of("t1 <= t3", scope), "<no error>");
}

TEST(Repr, PlainPlaceholders) {
    const std::pair<double, const char*> floats[] = {
        {2451545.0, "2451545"}, {0.5, "0.5"},     {1e-7, "0.0000001"},  {-0.0, "-0"},
        {0.0, "0"},             {1e21, "1000000000000000000000"},       {0.1 + 0.2, "0.30000000000000004"},
        {-12.25, "-12.25"},     {std::numeric_limits<double>::infinity(), "inf"},
        {-std::numeric_limits<double>::infinity(), "-inf"},             {std::nan(""), "NaN"},
    };
    // plain writes the shortest digits that read back as the same double and uses no exponent,
    // even for 1e21 or 1e-7. Whole values get no ".0".
    for (const auto& [value, text] : floats) {
        EXPECT_EQ(plain(value), text);
    }
    // The smallest subnormal double is 5e-324 in shortest form, which puts the 5 at the 324th
    // decimal place, after 323 zeros.
    EXPECT_EQ(plain(std::numeric_limits<double>::denorm_min()), "0." + std::string(323, '0') + "5");
    EXPECT_EQ(plain(true), "true");
    EXPECT_EQ(plain(false), "false");
    EXPECT_EQ(plain(-42), "-42");
    EXPECT_EQ(plain(std::uint64_t{18446744073709551615u}), "18446744073709551615");
    EXPECT_EQ(plain("G07"), "G07");
}

TEST(Repr, DebugPlaceholders) {
    const std::pair<double, const char*> floats[] = {
        {1.0, "1.0"}, {0.5, "0.5"}, {1e16, "1e16"}, {1.5e-5, "1.5e-5"}, {-0.0, "-0.0"}, {123456.0, "123456.0"},
    };
    // Unlike plain, debug_float marks whole values with ".0" and switches to an exponent for very
    // large or small ones, as 1e16 and 1.5e-5 show.
    for (const auto& [value, text] : floats) {
        EXPECT_EQ(debug_float(value), text);
    }
    EXPECT_EQ(debug_text("G03"), "\"G03\"");
    EXPECT_EQ(debug_text("a\"b\\c\n\t\r"), "\"a\\\"b\\\\c\\n\\t\\r\"");
    // The explicit length is needed because the text starts with a NUL, which would end an
    // ordinary C string.
    EXPECT_EQ(debug_text(std::string_view("\0\x01\x7f", 3)), "\"\\x00\\u{1}\\u{7f}\"");
    // Escaping works on decoded UTF-8 characters, not bytes: C2 85 is the control character U+0085
    // and is escaped, while C3 A9 is a printable letter and stays as it is.
    EXPECT_EQ(debug_text("\xc2\x85\xc3\xa9"), "\"\\u{85}\xc3\xa9\"");
    const std::optional<int> none;
    EXPECT_EQ(debug_optional(none, [](int v) { return plain(v); }), "None");
    EXPECT_EQ(debug_optional(std::optional<int>(48), [](int v) { return plain(v); }), "Some(48)");
    EXPECT_EQ(debug_optional(std::optional<std::string>("x"), [](const std::string& v) { return debug_text(v); }),
              "Some(\"x\")");
}

TEST(Repr, Builder) {
    EXPECT_EQ(Repr("Empty").str(), "Empty()");
    Repr record("Record");
    // field returns the builder so that calls chain. It adds no quotes, so the caller chooses
    // between plain and debug_text for each value.
    record.field("prn", plain(3)).field("active", plain(true)).field("sp3_id", debug_text("G03"));
    EXPECT_EQ(record.str(), "Record(prn=3, active=true, sp3_id=\"G03\")");
}
