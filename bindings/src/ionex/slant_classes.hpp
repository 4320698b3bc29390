// The outcome and refusal classes of the IONEX slant delay: the policy and
// coverage enumerations, node reports, status, evaluation, refusal and batch
// item. Their objects are immutable copies of core values.
#pragma once

#include <pybind11/pybind11.h>

#include <cstddef>
#include <optional>
#include <string>
#include <variant>

#include "error/error.hpp"
#include "error_conversion.hpp"
#include "ionex/slant.hpp"

namespace veldrian::bind::ionex_slant {

namespace py = pybind11;
namespace io = veldrian_core::ionex;

// The enumeration classes, created once.
py::object coverage_policy_type();
py::object missing_node_policy_type();
py::object mapping_policy_type();
py::object coverage_error_type();
py::object assumed_mapping_type();

struct MissingNodes {
    io::IonexMissingNodes inner;
    friend bool operator==(const MissingNodes&, const MissingNodes&) = default;
};

struct NodeGap {
    io::IonexNodeGap inner;
    friend bool operator==(const NodeGap&, const NodeGap&) = default;
};

struct SlantStatus {
    std::optional<io::IonexCoverageError> held;
    std::optional<io::IonexNodeGap> degraded;
    std::optional<io::IonexAssumedMapping> assumed_mapping;
    friend bool operator==(const SlantStatus&, const SlantStatus&) = default;
};

struct SlantEvaluation {
    io::IonexSlantDelayEvaluation inner;
    friend bool operator==(const SlantEvaluation&, const SlantEvaluation&) = default;
};

struct SlantRefusal {
    std::string kind;
    std::string message;
    std::optional<io::IonexCoverageError> coverage_error;
    std::optional<io::IonexEpochError> epoch_error;
    std::optional<io::IonexNodeGap> node_gap;
    std::optional<std::size_t> map_number;
    std::optional<std::size_t> lat_index;
    std::optional<std::size_t> lon_index;
    bool has_mapping_declaration = false;
    veldrian_core::ionex::header::IonexMappingDeclaration mapping_declaration;

    // The refusal a failed core evaluation becomes.
    static SlantRefusal from_core_error(veldrian_core::error::Error error);
};

// ok: the evaluation; otherwise the refusal.
struct SlantBatchResult {
    std::variant<io::IonexSlantDelayEvaluation, SlantRefusal> outcome;
};

// The exception a scalar slant call raises for a core error (lock held).
PendingError slant_error_to_py(const veldrian_core::error::Error& error);

// Each registers one class; the module's registration calls them in its
// order.
void register_assumed_mapping(py::module_& module);
void register_coverage_policy(py::module_& module);
void register_missing_node_policy(py::module_& module);
void register_mapping_policy(py::module_& module);
void register_coverage_error(py::module_& module);
void register_missing_nodes(py::module_& module);
void register_node_gap(py::module_& module);
void register_status(py::module_& module);
void register_evaluation(py::module_& module);
void register_refusal(py::module_& module);
void register_batch_result(py::module_& module);

}  // namespace veldrian::bind::ionex_slant
