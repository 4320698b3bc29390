// The `tdm` binding module: CCSDS Tracking Data Messages read from
// keyword-value text into an exact model and written back in one canonical
// layout, under per-axis policies with warnings and departures; refusals
// raise `TdmParseError` or its subclasses carrying a `TdmErrorDetail`.
#include <pybind11/pybind11.h>

#include <array>
#include <utility>

#include "astro/tdm/reader.hpp"
#include "kit/args.hpp"
#include "kit/gil.hpp"
#include "kit/module.hpp"
#include "kit/value_class.hpp"
#include "astro/ndm_message.hpp"
#include "registry.hpp"
#include "astro/tdm/shared.hpp"

namespace veldrian::bind {

namespace {

using namespace tdm_bind;

// A campaign's tracking data takes seconds to read: without the interpreter
// lock, and Ctrl-C stops it.
py::object parse_tdm_kvn(py::object text) {
    // The view owns no characters. The by-value `text` parameter keeps the Python object
    // referenced until the function returns, and so through the parse.
    const std::string_view t = message_text_arg(text);
    // The lambda runs without the interpreter lock, so it may use only the view and must not touch
    // a Python object.
    auto parsed = interruptible_without_gil([&] { return tdm::parse_kvn(t); });
    // Building the exception and the result both need Python, so they come after the call that
    // gives up the lock.
    if (!parsed) throw to_tdm_parse_err(std::move(parsed.error()));
    return to_py(std::move(*parsed));
}

// Follows the same steps as parse_tdm_kvn, but its result is the core's parse result rather than a
// bare message.
py::object parse_tdm_kvn_with_policy(py::object text, py::object policy) {
    const std::string_view t = message_text_arg(text);
    // Converted before the lock is given up, since this reads a Python object. The text is checked
    // first, so when both arguments are bad the error is about the text. `true` makes None mean
    // the strict policy.
    const tdm::TdmPolicy p = read_policy_from_py(policy, "policy", true);
    auto parsed = interruptible_without_gil([&] { return tdm::parse_kvn_with_policy(t, p); });
    if (!parsed) throw to_tdm_parse_err(std::move(parsed.error()));
    // Cast as it is, without the Claimed wrapper that to_py puts around a message.
    return py::cast(std::move(*parsed));
}

void add_parse_functions(py::module_& m) {
    add_function(m, "parse_tdm_kvn", &parse_tdm_kvn,
                 "parse_tdm_kvn(text)\n--\n\nParse CCSDS TDM KVN text under the strict policy, except that a last line without "
                 "its terminator reads.", py::arg("text"));
    add_function(m, "parse_tdm_kvn_with_policy", &parse_tdm_kvn_with_policy,
                 "parse_tdm_kvn_with_policy(text, policy=None)\n--\n\n"
                 "Parse CCSDS TDM KVN text under an explicit read policy.",
                 py::arg("text"), py::arg("policy") = py::none());
}

// Gives a reference into the Python object, not a copy. It is valid only while the caller holds
// that object, which the encode lambdas do through their by-value `tdm` argument.
const PyTdm& message_arg(py::handle tdm) {
    // The return type is spelled out because a lambda would otherwise return by value and copy the
    // whole message.
    return arg_convert("tdm", [&]() -> const PyTdm& { return value_from_py<PyTdm>(tdm, "Tdm"); });
}

void add_encode(py::module_& m) {
    add_function(
        m, "encode_tdm_kvn", [](py::object tdm) { return encode_message(message_arg(tdm)); },
        "encode_tdm_kvn(tdm)\n--\n\nEncode a CCSDS TDM message to canonical KVN text under strict policy.",
        py::arg("tdm"));
}

void add_encode_with_policy(py::module_& m) {
    add_function(
        m, "encode_tdm_kvn_with_policy",
        [](py::object tdm, py::object policy) {
            const PyTdm& message = message_arg(tdm);
            // `true` lets the default argument None select the strict write policy. The message
            // was checked on the line before, so its error comes first if both are bad.
            return encode_message_with_policy(message, write_policy_from_py(policy, "policy", true));
        },
        "encode_tdm_kvn_with_policy(tdm, policy=None)\n--\n\n"
        "Encode a CCSDS TDM message to KVN text under an explicit write policy.",
        py::arg("tdm"), py::arg("policy") = py::none());
}

// The module's names in their fixed order.
constexpr std::array<std::pair<const char*, void (*)(py::module_&)>, 25> kSteps = {{
    {"TdmField", &add_field},
    {"TdmParticipant", &add_participant},
    {"TdmPath", &add_path},
    {"TdmUnit", &add_unit},
    {"TdmObservable", &add_observable},
    {"TdmScalar", &add_scalar},
    {"TdmDataRecord", &add_data_record},
    {"TdmDataSection", &add_data_section},
    {"TdmMetadata", &add_metadata},
    {"TdmSegment", &add_segment},
    {"Tdm", &add_tdm},
    {"TdmComment", &add_comment},
    {"TdmLeniency", &add_leniency},
    {"TdmPolicy", &add_policy},
    {"TdmWritePolicy", &add_write_policy},
    {"TdmWarning", &add_warning},
    {"TdmDeparture", &add_departure},
    {"TdmInputErrorKind", &add_input_error_kind},
    {"TdmErrorDetail", &add_error_detail},
    {"TdmParseResult", &add_parse_result},
    {"TdmWriteResult", &add_write_result},
    {"TdmMetadataResult", &add_metadata_result},
    {"parse_tdm_kvn, parse_tdm_kvn_with_policy", &add_parse_functions},
    {"encode_tdm_kvn", &add_encode},
    {"encode_tdm_kvn_with_policy", &add_encode_with_policy},
}};

}  // namespace

void register_tdm(py::module_& module) {
    // Runs the steps from top to bottom. The name in each pair is only a label: each function
    // registers its own names, and one step registers both parse functions.
    for (const auto& [name, add] : kSteps) add(module);
}

}  // namespace veldrian::bind
