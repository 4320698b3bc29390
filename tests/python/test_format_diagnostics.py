"""Class-level surface of the reader-diagnostics classes.

Instances come from products' ``diagnostics`` properties; their behaviour
is exercised where the core values are built (the embedded-interpreter
tests). Here: registration order, constructors, docs and the kind classes.
"""

import pytest

VALUE_CLASSES = {
    "FieldError": "Describes why a named parser or solver input was rejected.",
    "FormatRecordRef": "Reference to a record in an input stream.",
    "FormatSkipReason": "Typed reason and associated details explaining why a record was skipped.",
    "FormatSkip": "A record skipped during parsing and the reason it was skipped.",
    "FormatWarning": "An advisory warning attached to a record.",
    "FormatDiagnostics": "Non-fatal parser diagnostics holding skipped records and advisory warnings.",
}

KIND_CLASSES = {
    "FieldErrorKind": (
        "Category of validation error on a parser or solver input field.",
        "Stable lowercase identifier for this field error kind.",
        [
            "MISSING",
            "NON_FINITE",
            "NOT_POSITIVE",
            "NEGATIVE",
            "OUT_OF_RANGE",
            "FLOAT_PARSE",
            "INT_PARSE",
            "INVALID_CIVIL_DATE",
            "INVALID_CIVIL_TIME",
        ],
    ),
    "FormatSkipReasonKind": (
        "Typed reason category why a forgiving parser skipped a record.",
        "Stable lowercase identifier for this skip reason kind.",
        [
            "UNREPRESENTABLE_SATELLITE",
            "UNSUPPORTED_RECORD_TYPE",
            "MALFORMED_FIELD",
            "OUT_OF_RANGE_EPOCH",
            "TRUNCATED",
            "UNSUPPORTED_UNIT",
            "UNKNOWN_BLOCK",
            "INCONSISTENT_RECORD",
        ],
    ),
    "FormatWarningKind": (
        "Advisory warning categories.",
        "Stable lowercase identifier for this warning category.",
        ["CHECKSUM", "CLAMPED", "DEGRADED", "MISMATCH", "OVERLAP", "MISSING_METADATA", "TEXT_ENCODING"],
    ),
}

REGISTRATION_ORDER = [
    "FieldErrorKind",
    "FieldError",
    "FormatRecordRef",
    "FormatSkipReasonKind",
    "FormatSkipReason",
    "FormatSkip",
    "FormatWarningKind",
    "FormatWarning",
    "FormatDiagnostics",
]


def test_registered_together_in_order(vd):
    names = list(vd.__all__)
    start = names.index("FieldErrorKind")
    assert names[start : start + len(REGISTRATION_ORDER)] == REGISTRATION_ORDER


@pytest.mark.parametrize("name", REGISTRATION_ORDER)
def test_no_constructor(vd, name):
    cls = getattr(vd, name)
    assert cls.__module__ == "veldrian._veldrian"
    with pytest.raises(TypeError, match=f"^No constructor defined for {name}$"):
        cls()


@pytest.mark.parametrize("name,doc", VALUE_CLASSES.items())
def test_value_class_docs(vd, name, doc):
    cls = getattr(vd, name)
    assert cls.__doc__ == doc
    assert cls.__hash__ is None


def test_member_docs(vd):
    assert vd.FormatDiagnostics.is_empty.__text_signature__ == "($self)"
    assert vd.FormatDiagnostics.is_empty.__doc__ == "Returns True when no skips or warnings are present."
    assert vd.FormatSkipReason.message.__doc__ == "Plain description built from the kind and payload."
    assert vd.FieldError.second.__doc__ == "Seconds in the supplied civil time, when applicable."
    assert vd.FormatRecordRef.satellite.__doc__ == "Raw satellite token, when known."
    assert vd.FormatRecordRef.line.fset is None


@pytest.mark.parametrize("name", KIND_CLASSES)
def test_kind_members(vd, name):
    doc, label_doc, members = KIND_CLASSES[name]
    cls = getattr(vd, name)
    assert cls.__doc__ == doc
    assert cls.label.__doc__ == label_doc
    for value, member in enumerate(members):
        m = getattr(cls, member)
        assert int(m) == value
        assert m == value and not (m != value)
        assert m.label == member.lower()
        assert repr(m) == str(m) == f"{name}.{member}"
    first, second = getattr(cls, members[0]), getattr(cls, members[1])
    assert first != second and first != str(first) and first != None  # noqa: E711
    with pytest.raises(TypeError):
        first < second
    with pytest.raises(TypeError):
        hash(first)

