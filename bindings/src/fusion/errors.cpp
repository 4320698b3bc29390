// How fusion-core, fusion-state-record and inertial-core refusals reach
// Python. Fusion refusals are the built-in ValueError itself with a `detail`
// dictionary; inertial refusals are the module's InertialError with the
// attributes `kind`, `field`, `reason` and `details`.
#include <Python.h>

#include <string>
#include <utility>

#include "exceptions.hpp"
#include "fusion/fusion.hpp"
#include "kit/gil.hpp"

namespace veldrian::bind::fusion {

namespace {

using veldrian_core::astro::time::degrade_reason_label;
using veldrian_core::astro::time::degrade_reason_text;

py::str text(std::string_view s) { return utf8_str(s); }

void add_detail_fields(py::dict& d, const FusionError& e) {
    using K = FusionError::Kind;
    switch (e.kind) {
        case K::InvalidInput:
            d["field"] = text(e.field);
            d["reason"] = text(e.reason);
            break;
        case K::DimensionMismatch:
            d["field"] = text(e.field);
            d["expected"] = py::int_(e.expected);
            d["actual"] = py::int_(e.actual);
            break;
        case K::NonPositiveSemidefinite:
        case K::NonPositiveDefinite: d["field"] = text(e.field); break;
        case K::Ut1OutsideCoverage:
            d["reason"] = text(degrade_reason_text(e.degrade_reason));
            d["reason_kind"] = text(degrade_reason_label(e.degrade_reason));
            break;
        case K::SingularInnovation:
        case K::NominalState: break;
    }
}

void add_detail_fields(py::dict& d, const FusionStateCodecError& e) {
    using K = FusionStateCodecError::Kind;
    switch (e.kind) {
        case K::UnsupportedVersion: d["version"] = py::int_(e.version); break;
        case K::Truncated:
            d["offset"] = py::int_(e.offset);
            d["needed"] = py::int_(e.needed);
            d["actual"] = py::int_(e.actual);
            break;
        case K::Checksum:
            d["expected"] = py::int_(e.expected);
            d["found"] = py::int_(e.found);
            break;
        case K::TrailingBytes: d["remaining"] = py::int_(e.remaining); break;
        case K::InvalidState: d["reason"] = text(e.text); break;
        case K::Json: d["message"] = text(e.text); break;
        case K::InvalidMagic: break;
    }
}

constexpr std::string_view family_of(const FusionError&) { return "fusion"; }
constexpr std::string_view family_of(const FusionStateCodecError&) { return "fusion_state_codec"; }

// Both families share one shape; a failure while building the dictionary
// replaces the ValueError.
template <typename E>
PendingError value_error_with_detail(const E& error) {
    const LockHeld gil;
    try {
        py::object instance = PendingError(&value_error_class, error.display()).instance();
        py::dict detail;
        detail["family"] = text(family_of(error));
        detail["kind"] = text(error.kind_label());
        add_detail_fields(detail, error);
        if (PyObject_SetAttrString(instance.ptr(), "detail", detail.ptr()) != 0) throw py::error_already_set();
        return PendingError::from_instance(std::move(instance));
    } catch (py::error_already_set& e) {
        return PendingError::from_python_error(e);
    }
}

// Attribute failures are ignored: what could be set stays, the rest keeps
// the class's None.
void try_set(py::handle instance, const char* name, py::handle value) {
    if (PyObject_SetAttrString(instance.ptr(), name, value.ptr()) != 0) PyErr_Clear();
}

}  // namespace

PendingError fusion_err(const FusionError& error) { return value_error_with_detail(error); }

PendingError fusion_err(const FusionStateCodecError& error) { return value_error_with_detail(error); }

PendingError inertial_err(const InertialError& error) {
    const LockHeld gil;
    py::object instance;
    try {
        instance = PendingError(&inertial_error_type, error.display()).instance();
    } catch (py::error_already_set& e) {
        return PendingError::from_python_error(e);
    }
    const bool invalid = error.kind == InertialError::Kind::InvalidInput;
    py::object details;
    try {
        py::dict d;
        if (invalid) {
            d["field"] = text(error.field);
            d["reason"] = text(error.reason);
        }
        details = std::move(d);
    } catch (py::error_already_set&) {
        PyErr_Clear();
    }
    try {
        try_set(instance, "kind", text(error.kind_label()));
        if (invalid) {
            try_set(instance, "field", text(error.field));
            try_set(instance, "reason", text(error.reason));
        }
    } catch (py::error_already_set&) {
        PyErr_Clear();
    }
    if (details) try_set(instance, "details", details);
    return PendingError::from_instance(std::move(instance));
}

}  // namespace veldrian::bind::fusion
