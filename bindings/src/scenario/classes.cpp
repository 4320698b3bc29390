// The caller-declared identity of an external product and the typed
// `detail` of ScenarioError, with the conversion that attaches it.
#include <Python.h>
#include <pybind11/pybind11.h>

#include <string>
#include <type_traits>
#include <utility>

#include "errors/core_detail.hpp"
#include "exceptions.hpp"
#include "kit/args.hpp"
#include "kit/init_doc.hpp"
#include "kit/module.hpp"
#include "kit/value_class.hpp"
#include "scenario/parts.hpp"
#include "validate/field_error.hpp"

namespace veldrian::bind::scenario {

namespace {

namespace se = sc::scenario_error;

// Owns the core error that every getter below reads. Each getter tests which variant alternative
// is held and returns None for the attributes that alternative does not carry.
struct ErrorDetail {
    sc::ScenarioError error;
};

constexpr const char* kProductDoc =
    "ScenarioExternalProduct(kind, product_id, content_digest)\n--\n\n"
    "Caller-declared identity for an external scenario product.";

// All three arguments are converted to text before the kind is looked up, so a `content_digest`
// that is not a string is reported ahead of an unknown kind. The digest is stored as given and
// compared with nothing here.
sc::ScenarioExternalProduct product_new(py::object kind, py::object product_id, py::object content_digest) {
    const std::string kind_text = arg_str(kind, "kind");
    sc::ScenarioExternalProduct out;
    out.product_id = arg_str(product_id, "product_id");
    out.content_digest = arg_str(content_digest, "content_digest");
    const auto parsed = sc::product_kind_from_tag(kind_text);
    if (!parsed) throw py::value_error("unknown external product kind");
    out.kind = *parsed;
    return out;
}

// Presence is a separate flag because an empty string is a legitimate value: present and empty
// gives "", while absent gives None.
py::object text_or_none(bool present, std::string_view text) {
    if (!present) return py::none();
    return utf8_str(text);
}

// The variant's kind, in variant order.
constexpr const char* kKinds[] = {"invalid_input",  "external_source_required", "external_source_mismatch",
                                  "external_ionosphere_required", "ionosphere", "no_ephemeris",
                                  "ut1_outside_coverage", "observable", "frame"};

// Null when another alternative is held. Otherwise the pointer refers into `d` and is valid only
// as long as `d` is.
template <class T>
const T* as(const ErrorDetail& d) {
    return std::get_if<T>(&d.error.value);
}

// Only the `ObservablePrediction` alternative wraps an observables error, so this is null for
// every other kind.
const veldrian_core::observables::ObservablesError* nested(const ErrorDetail& d) {
    const auto* prediction = as<se::ObservablePrediction>(d);
    return prediction ? &prediction->error : nullptr;
}

// Two tests must pass: the outer error is an observable prediction and the inner one is its
// `InvalidInput`. Failing either gives null, so `nested_field` and `nested_reason` can be None
// while `nested_kind` is set.
const veldrian_core::observables::observables_error::InvalidInput* nested_input(const ErrorDetail& d) {
    const auto* error = nested(d);
    return error ? std::get_if<veldrian_core::observables::observables_error::InvalidInput>(&error->value) : nullptr;
}

py::object detail_field(const ErrorDetail& d) {
    if (const auto* e = as<se::InvalidField>(d)) return utf8_str(e->field);
    if (const auto* e = as<se::IdentityMismatch>(d)) return utf8_str(e->field);
    return py::none();
}

py::object detail_satellite(const ErrorDetail& d) {
    // The satellite of an invalid field is itself optional. When it is absent the chain falls
    // through, no other alternative matches, and the result is None.
    if (const auto* e = as<se::InvalidField>(d); e && e->satellite) return utf8_str(e->satellite->token());
    if (const auto* e = as<se::NoEphemerisState>(d)) return utf8_str(e->satellite.token());
    if (const auto* e = as<se::EphemerisRefused>(d)) return utf8_str(e->satellite.token());
    return py::none();
}

// Ionosphere and frame errors carry their own text, while a nested observables error is rendered
// through `display()`. Other kinds give None.
py::object detail_nested_detail(const ErrorDetail& d) {
    if (const auto* e = as<se::IonosphereEvaluation>(d)) return utf8_str(e->text);
    if (const auto* e = as<se::FrameConversion>(d)) return utf8_str(e->text);
    if (const auto* e = nested(d)) return utf8_str(e->display());
    return py::none();
}

void register_product(py::module_& module) {
    using P = sc::ScenarioExternalProduct;
    auto cls = add_class<P>(module, "ScenarioExternalProduct", kProductDoc, py::is_final());
    // The string from `init_doc` is a temporary that lives until this statement ends, which is
    // enough because pybind11 copies the docstring while defining the method.
    cls.def(py::init(&product_new), init_doc(cls).c_str(), py::arg("kind"), py::arg("product_id"),
            py::arg("content_digest"));
    cls.def_property_readonly("kind", [](const P& p) { return utf8_str(sc::product_kind_tag(p.kind)); });
    cls.def_property_readonly("product_id", [](const P& p) { return utf8_str(p.product_id); });
    cls.def_property_readonly("content_digest", [](const P& p) { return utf8_str(p.content_digest); });
}

void register_detail(py::module_& module) {
    using D = ErrorDetail;
    auto cls = add_class<D>(module, "ScenarioErrorDetail",
                            "Structured payload preserving a core `ScenarioError` variant.", py::is_final());
    no_constructor(cls);
    // The variant index selects the name, so `kKinds` needs one entry per alternative in the same
    // order: index 0 is "invalid_input", index 8 is "frame".
    cls.def_property_readonly("kind", [](const D& d) { return py::str(kKinds[d.error.value.index()]); });
    cls.def_property_readonly("field", &detail_field);
    cls.def_property_readonly("reason", [](const D& d) {
        const auto* e = as<se::InvalidField>(d);
        // Both arguments are evaluated before `text_or_none` can look at the flag, so the
        // conditional is what prevents a null dereference.
        return text_or_none(e != nullptr, e ? e->reason : "");
    });
    cls.def_property_readonly("expected", [](const D& d) {
        const auto* e = as<se::IdentityMismatch>(d);
        // The cast gives both branches the type `string_view`; without it the common type would be
        // `std::string` and the text would be copied first.
        return text_or_none(e != nullptr, e ? std::string_view(e->expected) : "");
    });
    cls.def_property_readonly("actual", [](const D& d) {
        const auto* e = as<se::IdentityMismatch>(d);
        return text_or_none(e != nullptr, e ? std::string_view(e->actual) : "");
    });
    cls.def_property_readonly("satellite", &detail_satellite);
    cls.def_property_readonly("ut1_reason", [](const D& d) {
        const auto* e = as<se::EphemerisRefused>(d);
        return text_or_none(e != nullptr, e ? veldrian_core::astro::time::degrade_reason_label(e->reason) : "");
    });
    cls.def_property_readonly("nested_kind", [](const D& d) {
        const auto* e = nested(d);
        return text_or_none(e != nullptr, e ? e->kind_name() : "");
    });
    cls.def_property_readonly("nested_field", [](const D& d) {
        const auto* e = nested_input(d);
        return text_or_none(e != nullptr, e ? e->field : "");
    });
    cls.def_property_readonly("nested_reason", [](const D& d) {
        const auto* e = nested_input(d);
        return text_or_none(e != nullptr, e ? veldrian_core::validate::field_error_kind_text(e->kind) : "");
    });
    cls.def_property_readonly(
        "nested_observable_error",
        [](const D& d) -> py::object {
            const auto* e = nested(d);
            if (!e) return py::none();
            return observables_error_detail(*e);
        },
        "Exact nested observable error, including the underlying core error payload.");
    cls.def_property_readonly("nested_detail", &detail_nested_detail);
}

}  // namespace

// Builds the Python exception, attaches the typed `detail` and returns it for the caller to throw.
// It creates Python objects, so the GIL must be held, and `register_detail` must have run for the
// cast to find its class.
PendingError scenario_core_err(sc::ScenarioError error) {
    try {
        // The message is taken before `error` is moved into the detail on the next step; reversing
        // the two would read a moved-from value.
        py::object instance = PendingError(&scenario_error_type, error.display()).instance();
        py::object detail = py::cast(ErrorDetail{std::move(error)});
        // A nonzero result means CPython has set an error, which `error_already_set` picks up for
        // the handler below.
        if (PyObject_SetAttrString(instance.ptr(), "detail", detail.ptr()) != 0) throw py::error_already_set();
        return PendingError::from_instance(std::move(instance));
    } catch (py::error_already_set& e) {
        // A Python error raised while building the exception is returned in its place, so the
        // caller still receives something to throw.
        return PendingError::from_python_error(e);
    }
}

const sc::ScenarioExternalProduct& product_arg(py::handle obj, const char* name) {
    // The declared reference return type avoids a copy, so the result refers to the product inside
    // `obj`, which must outlive its use.
    return arg_convert(name, [&]() -> const sc::ScenarioExternalProduct& {
        return value_from_py<sc::ScenarioExternalProduct>(obj, "ScenarioExternalProduct");
    });
}

void register_scenario_classes(py::module_& module) {
    register_product(module);
    register_detail(module);
}

}  // namespace veldrian::bind::scenario
