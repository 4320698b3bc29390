// The list encoders of the `omm` binding module: each copies the `Omm`
// objects of a sequence, calls one core writer and returns its text; a
// refused record raises `OmmParseError` naming its position.
#include "astro/omm/encoders.hpp"

#include <Python.h>

#include <span>
#include <string>
#include <vector>

#include "astro/omm/csv.hpp"
#include "astro/omm/json_write.hpp"
#include "kit/args.hpp"
#include "kit/module.hpp"
#include "kit/value_class.hpp"
#include "astro/omm/errors.hpp"
#include "astro/omm/values.hpp"

namespace veldrian::bind {

namespace omm = veldrian_core::astro::omm;

namespace {

using Encoder = std::expected<std::string, omm::OmmError> (*)(std::span<const omm::Omm* const>);

// The messages are read in place: the objects stay referenced for the call,
// and no Python code runs while the core writes.
template <Encoder encode>
py::str encode_list(py::object omms) {
    const auto objects = arg_list<py::object>(omms, "omms", [](py::object item) {
        static_cast<void>(value_from_py<omm::Omm>(item, "Omm"));
        return item;
    });
    std::vector<const omm::Omm*> messages;
    messages.reserve(objects.size());
    for (const py::object& item : objects) messages.push_back(&item.cast<const omm::Omm&>());
    auto text = encode(messages);
    if (!text) throw to_omm_err(text.error());
    return utf8_str(*text);
}

}  // namespace

void add_encode_omm_json_array(py::module_& module) {
    add_function(module, "encode_omm_json_array", &encode_list<&omm::encode_json_array>,
                 "encode_omm_json_array(omms)\n--\n\n"
                 "Encode OMMs as a GP JSON array. A record holding a comment GP JSON cannot\n"
                 "carry raises `OmmParseError` naming the record.",
                 py::arg("omms"));
}

void add_encode_omm_json_array_discarding_comments(py::module_& module) {
    add_function(module, "encode_omm_json_array_discarding_comments",
                 &encode_list<&omm::encode_json_array_discarding_comments>,
                 "encode_omm_json_array_discarding_comments(omms)\n--\n\n"
                 "Encode OMMs as a GP JSON array, leaving out the comments GP JSON cannot\n"
                 "carry.",
                 py::arg("omms"));
}

void add_encode_omm_csv(py::module_& module) {
    add_function(module, "encode_omm_csv", &encode_list<&omm::encode_csv>,
                 "encode_omm_csv(omms)\n--\n\n"
                 "Encode OMMs as GP CSV. A record `parse_omm_csv_array` would not return\n"
                 "unchanged raises `OmmParseError` naming the record.",
                 py::arg("omms"));
}

void add_encode_omm_csv_discarding_comments(py::module_& module) {
    add_function(module, "encode_omm_csv_discarding_comments", &encode_list<&omm::encode_csv_discarding_comments>,
                 "encode_omm_csv_discarding_comments(omms)\n--\n\n"
                 "Encode OMMs as GP CSV, leaving out the comments GP CSV cannot carry.",
                 py::arg("omms"));
}

}  // namespace veldrian::bind
