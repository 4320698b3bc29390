/*
 * Turns a core SBAS protection-level error into a Python exception that carries structured data.
 * The exception is chosen by the error's kind, made into an instance so that a dictionary can be
 * set on it, then wrapped again for the caller. A Python failure along the way is returned in
 * place of the intended exception.
 */
#include "solver_error_detail.hpp"

#include <string>

#include "astro/time/degrade_reason.hpp"

namespace veldrian::bind {

py::dict detail(std::string_view family, std::string_view message) {
    py::dict d;
    d["family"] = utf8_str(family);
    d["message"] = utf8_str(message);
    return d;
}

PendingError sbas_pl_error(const veldrian_core::sbas_pl::SbasPlError& error) {
    using Kind = veldrian_core::sbas_pl::SbasPlError::Kind;
    const bool ut1 = error.kind == Kind::Ut1OutsideCoverage;
    PendingError exception = ut1 ? ut1_outside_coverage_err("SBAS protection-level satellite position", error.reason)
                                 : PendingError(&value_error_class, error.display());
    try {
        py::dict d = detail("SbasPlError", error.display());
        d["kind"] = error.label();
        if (ut1) d["reason"] = std::string(veldrian_core::astro::time::degrade_reason_label(error.reason));
        py::object instance = exception.instance();
        // The C API reports failure by its return value, so it is rethrown here to reach the catch
        // below.
        if (PyObject_SetAttrString(instance.ptr(), "detail", d.ptr()) != 0) throw py::error_already_set();
        return PendingError::from_instance(std::move(instance));
    } catch (py::error_already_set& e) {
        return PendingError::from_python_error(e);
    }
}

}  // namespace veldrian::bind
