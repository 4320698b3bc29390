// The `tdm` metadata class: raw ordered fields and positioned comments,
// with the views the core derives from them.
#include <pybind11/pybind11.h>

#include <string>

#include "kit/args.hpp"
#include "kit/module.hpp"
#include "kit/value_class.hpp"
#include "tdm_shared.hpp"

namespace veldrian::bind::tdm_bind {

namespace {

using T = tdm::TdmMetadata;

// An absent value becomes `None`, while a value that is present but empty stays an empty `str`, so
// the two can be told apart in Python.
py::object optional_text(const std::optional<std::string>& v) {
    return v ? py::object(utf8_str(*v)) : py::object(py::none());
}

// A read-only property read under the object's shared claim.
template <class Get>
void view(py::class_<PyMetadata>& cls, const char* name, Get get, const char* doc) {
    // `get` is captured by copy because the property outlives this call. It must return a result
    // that owns its data, since the reference it receives is covered by the claim just until the
    // getter returns.
    cls.def_property_readonly(
        name,
        [get](const PyMetadata& self) {
            // The claim is a local, so it is released after `get` has built its return value and
            // covers the whole conversion.
            auto claim = self.claim.shared();
            return get(self.value);
        },
        doc);
}

}  // namespace

void add_metadata(py::module_& m) {
    auto cls = add_class<PyMetadata>(
        m, "TdmMetadata",
        "TdmMetadata(fields, comments=None)\n--\n\n"
        "Metadata extracted from a TDM metadata block.\n\n"
        "Raw ordered fields and positioned comments are the sole authority.\n"
        "All convenience properties (`participants`, `mode`, `paths`, `timetag_ref`,\n"
        "`time_system`, `range_units`) are derived synchronously by the core.",
        py::is_final());
    no_constructor(cls);
    view(cls, "fields", [](const T& md) { return fields_to_py(md.fields); }, "Raw metadata fields in parse order.");
    view(cls, "comments", [](const T& md) { return comments_to_py(md.comments); }, "Positioned metadata comments.");
    view(
        cls, "participants",
        [](const T& md) {
            // Each read builds a new list with copies of the entries, so changing the list in
            // Python does not alter the metadata.
            py::list out(md.participants.size());
            for (std::size_t i = 0; i < md.participants.size(); ++i) out[i] = py::cast(md.participants[i]);
            return out;
        },
        "Parsed `PARTICIPANT_n` entries derived from raw fields.");
    view(
        cls, "paths",
        [](const T& md) {
            py::list out(md.paths.size());
            for (std::size_t i = 0; i < md.paths.size(); ++i) out[i] = py::cast(md.paths[i]);
            return out;
        },
        "Parsed `PATH`, `PATH_1`, and `PATH_2` entries derived from raw fields.");
    view(cls, "mode", [](const T& md) { return optional_text(md.mode); }, "Optional `MODE` value derived from raw fields.");
    view(cls, "timetag_ref", [](const T& md) { return optional_text(md.timetag_ref); },
         "Optional `TIMETAG_REF` value derived from raw fields.");
    view(cls, "time_system", [](const T& md) { return optional_text(md.time_system); },
         "Optional `TIME_SYSTEM` value derived from raw fields.");
    view(cls, "range_units", [](const T& md) { return py::cast(md.range_units); },
         "Range unit for `RANGE` records derived from raw fields.");
    cls.def(
        "get_last",
        [](const PyMetadata& self, py::object key) {
            // The key is converted before the claim is taken, so a key of the wrong type raises
            // without the object being claimed at all.
            const std::string k = arg_str(key, "key");
            auto claim = self.claim.shared();
            // An empty optional from the lookup turns into `None` and raises no `KeyError`.
            return optional_text(self.value.get_last(k));
        },
        "get_last($self, key)\n--\n\nReturn the last raw metadata value for `key`.", py::arg("key"));
    cls.def("__repr__", [](const PyMetadata& self) {
        // One claim spans the three counts, so they describe the same state. Participants are
        // parsed from the raw fields and counted in both: seven fields, two of them participants,
        // print as `participants=2, fields=7`.
        auto claim = self.claim.shared();
        return "TdmMetadata(participants=" + std::to_string(self.value.participants.size()) +
               ", fields=" + std::to_string(self.value.fields.size()) +
               ", comments=" + std::to_string(self.value.comments.size()) + ")";
    });
    claimed_equality(cls);
}

}  // namespace veldrian::bind::tdm_bind
