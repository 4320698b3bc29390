// The diagnostics and field-error objects as products hand them out, run in
// the embedded interpreter (no reader returns them to Python yet).
#include <gtest/gtest.h>
#include <pybind11/embed.h>

#include <string>

#include "format/diagnostics.hpp"
#include "format/format_diagnostics.hpp"
#include "validate/field_error.hpp"

namespace py = pybind11;
namespace bind = veldrian::bind;
namespace f = veldrian_core::format;
using veldrian_core::validate::FieldError;

namespace {

// Builds one diagnostics log and two field errors in C++, converts them to Python objects and lets
// short Python scripts assert on them. The fixture places these objects in a scope under fixed
// names, and check runs each script there and turns a Python exception into a test failure. The
// scripts rely on the exact order and content of the sample log, so changing an entry means
// changing the assertions that index it.
f::RecordRef at_line(std::uint64_t line) {
    f::RecordRef ref;
    ref.line = line;
    return ref;
}

// Each entry covers a different shape: a line alone, a line with a satellite whose quote and tab
// need escaping, a reference with nothing set, and a warning with a record index but no line. The
// scripts reach the skips as d.skips[0] to d.skips[2] and the warning as d.warnings[0].
f::Diagnostics sample_log() {
    f::Diagnostics log;
    log.push_skip({at_line(12), f::SkipReason::truncated()});
    log.push_skip({at_line(3).with_satellite("G\"07\t"),
                   f::SkipReason::malformed_field(FieldError::int_parse("antex # OF FREQUENCIES", "x"))});
    log.push_skip({f::RecordRef{}, f::SkipReason::unsupported_unit("")});
    f::RecordRef indexed;
    indexed.record_index = 4;
    log.push_warning({std::move(indexed).with_satellite("E11"), f::WarningKind::Mismatch});
    return log;
}

class FormatDiagnosticsObjects : public ::testing::Test {
protected:
    void SetUp() override {
        module_ = py::module_::import("_veldrian");
        // A new dictionary for each test keeps variables assigned in one script out of the next.
        scope_ = py::dict();
        scope_["vd"] = module_;
        scope_["d"] = bind::format_diagnostics_to_py(sample_log());
        scope_["empty"] = bind::format_diagnostics_to_py(f::Diagnostics{});
        scope_["civil"] = bind::field_error_to_py(FieldError::invalid_civil_time("civil datetime", 23, 59, 60.5));
        scope_["bounded"] = bind::field_error_to_py(FieldError::out_of_range("elevation", -1.0, 2.5, true));
    }

    // Runs the statements; a failing assert fails the test with its text.
    void check(const char* code) {
        // A script stops at its first failing assert, so later assertions in it do not run. The
        // code is printed along with the error because the script has no source file to look up.
        try {
            py::exec(code, scope_);
        } catch (py::error_already_set& e) {
            ADD_FAILURE() << e.what() << "\nin:\n" << code;
        }
    }

    py::module_ module_;
    py::dict scope_;
};

}  // namespace

// Checks counts, types and order, and the two notations for optional fields: the attribute gives
// the bare value or None, while the repr writes Some(4) or None.
TEST_F(FormatDiagnosticsObjects, LogAndEntries) {
    check(R"PY(
assert type(d) is vd.FormatDiagnostics
assert (d.skip_count, d.warning_count) == (3, 1)
assert not d.is_empty() and empty.is_empty()
assert repr(empty) == "FormatDiagnostics(skip_count=0, warning_count=0)"
assert repr(d) == str(d) == "FormatDiagnostics(skip_count=3, warning_count=1)"
skips = d.skips
assert [type(s) for s in skips] == [vd.FormatSkip] * 3
assert [s.at.line for s in skips] == [12, 3, None]
w = d.warnings[0]
assert (w.at.line, w.at.record_index, w.at.satellite) == (None, 4, "E11")
assert repr(w) == 'FormatWarning(at=FormatRecordRef(line=None, record_index=Some(4), satellite=Some("E11")), kind=FormatWarningKind.MISMATCH)'
)PY");
}

// Each access to an entry or list builds a new Python object, so identity means nothing and
// equality must compare content. Enum members also equal their integer value, here 3 for MISMATCH.
TEST_F(FormatDiagnosticsObjects, FreshObjectsOnEveryAccess) {
    check(R"PY(
a, b = d.skips[0], d.skips[0]
assert a is not b and a == b and not (a != b)
k1, k2 = d.warnings[0].kind, d.warnings[0].kind
assert k1 == k2 == vd.FormatWarningKind.MISMATCH == 3
assert d.skips is not d.skips
assert d.skips[0] != d.skips[1]
assert d == d and d != empty
)PY");
}

// A reason fills only the payload that belongs to its kind and leaves the others None. An empty
// unit stays an empty string, which keeps it distinct from no unit at all.
TEST_F(FormatDiagnosticsObjects, SkipReasonPayloads) {
    check(R"PY(
t, m, u = (s.reason for s in d.skips)
payloads = ("record_type", "unit", "block", "detail", "field_error")
assert t.kind == vd.FormatSkipReasonKind.TRUNCATED == 4
assert all(getattr(t, p) is None for p in payloads)
assert t.message == "truncated record"
assert repr(t) == 'FormatSkipReason(kind=FormatSkipReasonKind.TRUNCATED, message="truncated record")'

assert m.kind == vd.FormatSkipReasonKind.MALFORMED_FIELD
fe = m.field_error
assert type(fe) is vd.FieldError
assert m.message == fe.message == 'antex # OF FREQUENCIES is not a valid integer: "x"', m.message
assert (fe.kind, fe.field, fe.value) == (vd.FieldErrorKind.INT_PARSE, "antex # OF FREQUENCIES", "x")
assert m.unit is None and m.detail is None

assert u.unit == "" and u.message == "unsupported unit: " and u.block is None and u.field_error is None
)PY");
}

// The C++ raw string passes backslashes on to Python untouched. In the r'' literal they are
// expected characters of the repr; in the plain literal Python turns \t into a real tab, which is
// what the attribute holds.
TEST_F(FormatDiagnosticsObjects, RecordRefRepr) {
    check(R"PY(
assert repr(d.skips[0].at) == "FormatRecordRef(line=Some(12), record_index=None, satellite=None)"
# The satellite is quoted with escapes.
assert repr(d.skips[1].at) == r'FormatRecordRef(line=Some(3), record_index=None, satellite=Some("G\"07\t"))', repr(d.skips[1].at)
assert d.skips[1].at.satellite == 'G"07\t'
assert repr(d.skips[0]) == ('FormatSkip(at=FormatRecordRef(line=Some(12), record_index=None, satellite=None), '
                            'reason=FormatSkipReason(kind=FormatSkipReasonKind.TRUNCATED, message="truncated record"))')
)PY");
}

// A field error exposes only the values of its kind: the civil time gives 23, 59 and 60.5 with no
// bounds, and the range error gives -1.0, 2.5 and the inclusive flag with no time.
TEST_F(FormatDiagnosticsObjects, FieldErrorPayloads) {
    check(R"PY(
assert civil.kind == vd.FieldErrorKind.INVALID_CIVIL_TIME == 8
assert (civil.hour, civil.minute, civil.second) == (23, 59, 60.5)
assert type(civil.hour) is int and type(civil.second) is float
assert all(getattr(civil, p) is None for p in ("min", "max", "upper_inclusive", "value", "year", "month", "day"))
assert repr(civil) == ('FieldError(kind=FieldErrorKind.INVALID_CIVIL_TIME, field="civil datetime", '
                       'message="' + civil.message + '")'), repr(civil)

assert (bounded.min, bounded.max, bounded.upper_inclusive) == (-1.0, 2.5, True)
assert bounded.hour is bounded.minute is bounded.second is None
assert bounded.field == "elevation"
assert civil != bounded and civil == civil
)PY");
}

// Comparing with None or another class gives an ordinary unequal result, while ordering and
// hashing raise TypeError. The else branches run only when nothing was raised, so their
// AssertionError is not swallowed by the except clause.
TEST_F(FormatDiagnosticsObjects, ComparisonAndHashing) {
    check(R"PY(
s = d.skips[0]
assert (s == None) is False and (s != None) is True
for obj in (d, s, s.at, s.reason, d.warnings[0], civil):
    try:
        hash(obj)
    except TypeError:
        pass
    else:
        raise AssertionError(type(obj).__name__ + " is hashable")
try:
    s < d.skips[1]
except TypeError:
    pass
else:
    raise AssertionError("ordering allowed")
# Objects of two different classes never compare equal.
assert s.at != s.reason and d.warnings[0].at == d.warnings[0].at
)PY");
}

// Assignment must fail with AttributeError on the log, its entries, their record references and
// field errors alike; another exception type would end the script and fail the test.
TEST_F(FormatDiagnosticsObjects, ReadOnly) {
    check(R"PY(
for obj, name in ((d, "skip_count"), (d.skips[0], "at"), (civil, "kind"), (d.skips[0].at, "line")):
    try:
        setattr(obj, name, None)
    except AttributeError:
        pass
    else:
        raise AssertionError(name + " is settable")
)PY");
}
