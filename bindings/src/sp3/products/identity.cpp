// `sp3_merge_input_identity`: the hashed identity of a merge's inputs from
// one JSON artifact record per product file and the merge options.
#include "sp3/products/identity.hpp"

#include <array>
#include <string>
#include <vector>

#include "kit/args.hpp"
#include "kit/module.hpp"
#include "sp3/products/options.hpp"
#include "sp3/provenance/artifact_json.hpp"
#include "sp3/provenance/identity.hpp"
#include "sp3/continuity.hpp"
#include "sp3/validation_error.hpp"

namespace veldrian::bind::products {

namespace {

namespace prov = veldrian_core::sp3::provenance;

// Turns the core's variant error into a Python exception. Tolerance, epoch-interval and continuity
// refusals go to the converters that build those errors elsewhere in the bindings, so the caller
// sees the same exception for the same cause. What remains becomes a value error with the core's
// text.
PendingError identity_error(const prov::Sp3MergeInputIdentityError& error) {
    if (const auto* e = std::get_if<veldrian_core::sp3::combine::MergeToleranceError>(&error.value)) {
        return tolerance_error(*e);
    }
    if (const auto* e = std::get_if<veldrian_core::sp3::Sp3EpochIntervalError>(&error.value)) return interval_error(*e);
    if (const auto* e = std::get_if<cont::ContinuityOptionsError>(&error.value)) {
        return sp3_continuity::continuity_options_error(*e);
    }
    try {
        py::object exception = value_error_class()(utf8_str(error.display()));
        // The `kind` attribute is an extra. If setting it fails, that failure is dropped and the
        // exception is still raised with its message.
        try {
            py::setattr(exception, "kind", py::str("sp3_merge_input_identity"));
        } catch (py::error_already_set&) {
        }
        return PendingError::from_instance(std::move(exception));
    } catch (py::error_already_set& failure) {
        // Reached when the exception object itself could not be built. The Python error from that
        // attempt is then reported in its place.
        return PendingError::from_python_error(failure);
    }
}

// Expresses an ordered list of artifacts as indexes into the caller's list. With inputs [B, A] and
// the order [A, B] the result is [1, 0]. The search stops at the first equal input, so equal
// artifacts share the lowest index.
py::list positions(const std::vector<prov::Sp3ArtifactIdentity>& ordered,
                   const std::vector<prov::Sp3ArtifactIdentity>& inputs) {
    py::list out;
    for (const auto& artifact : ordered) {
        for (std::size_t i = 0; i < inputs.size(); ++i) {
            if (inputs[i] == artifact) {
                out.append(py::int_(i));
                break;
            }
        }
    }
    return out;
}

// Errors surface in a fixed order: the list of texts, the options, the first text that does not
// parse, and last the refusals of the identity itself.
py::tuple sp3_merge_input_identity(py::object artifacts_json, py::object options) {
    const std::vector<std::string> texts = arg_str_list(artifacts_json, "artifacts_json");
    // Checked before any text is read; converting cannot fail otherwise.
    const combine::MergeOptions core = rinex_obs::option_py_or_default<combine::MergeOptions>(options, "options");
    std::vector<prov::Sp3ArtifactIdentity> artifacts;
    artifacts.reserve(texts.size());
    for (const std::string& text : texts) {
        auto artifact = prov::artifact_identity_from_json(text);
        if (!artifact) throw py::value_error(artifact.error());
        artifacts.push_back(std::move(*artifact));
    }
    auto identity = prov::Sp3MergeInputIdentity::make(artifacts, core);
    if (!identity) throw identity_error(identity.error());
    // Stays None when the identity carries no precedence order, which keeps that case apart from
    // an empty list.
    py::object precedence = py::none();
    if (identity->precedence_artifacts) precedence = positions(*identity->precedence_artifacts, artifacts);
    return py::make_tuple(py::int_(identity->schema_version), py::str(identity->identity),
                          positions(identity->artifacts, artifacts), precedence);
}

}  // namespace

void register_merge_input_identity(py::module_& module) {
    add_function(module, "sp3_merge_input_identity", &sp3_merge_input_identity,
                 "sp3_merge_input_identity(artifacts_json, options=None)\n--\n\n", py::arg("artifacts_json"),
                 py::arg("options") = py::none());
}

}  // namespace veldrian::bind::products
