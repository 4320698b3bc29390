// What the files of the `tdm` binding module share: the Python classes'
// held values with their claim flags, the field and comment list
// converters, the copies handed out, the policies taken in and the
// conversion of core errors into the three TDM exceptions.
#pragma once

#include <pybind11/pybind11.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "astro/tdm/diagnostics.hpp"
#include "astro/tdm/model.hpp"
#include "error_conversion.hpp"
#include "kit/container.hpp"

namespace veldrian::bind::tdm_bind {

namespace py = pybind11;
namespace tdm = veldrian_core::astro::tdm;

using PyTdm = Claimed<tdm::Tdm>;
using PySegment = Claimed<tdm::TdmSegment>;
using PyMetadata = Claimed<tdm::TdmMetadata>;
using PyDataSection = Claimed<tdm::TdmDataSection>;
using PyField = Claimed<tdm::TdmField>;
using PyComment = Claimed<tdm::TdmComment>;

// Every text of a text form: double quotes, backslash escapes, \u{..} for
// characters that are not printable and for combining marks.
std::string quote_text(std::string_view text);

// A copy of the value an instance of the claimed class holds, read under a
// shared claim; anything else is the type-conversion error naming the class.
template <class T>
T copy_from_py(py::handle obj, std::string_view class_name) {
    const Claimed<T>& held = value_from_py<Claimed<T>>(obj, class_name);
    auto claim = held.claim.shared();
    return held.value;
}

// A new Python object owning `value`.
template <class T>
py::object to_py(T value) {
    return py::cast(Claimed<T>(std::move(value)));
}

// Items: TdmField, or a tuple of two str. TypeError "fields must contain
// TdmField instances or (key, value) pairs" for any other item.
std::vector<tdm::TdmField> extract_fields(py::handle fields);
// None: no comments. Items: TdmComment, a str (at `position`), or a tuple of
// a str and a non-negative int. TypeError "comments must contain
// TdmComment, str, or (text, before_record) entries" for any other item.
std::vector<tdm::TdmComment> extract_comments(py::handle comments, std::uint64_t position);

py::list fields_to_py(const std::vector<tdm::TdmField>& fields);
py::list comments_to_py(const std::vector<tdm::TdmComment>& comments);
py::list warnings_to_py(const std::vector<tdm::TdmWarning>& warnings);

// The values of an observable, unit, scalar or record argument (copies);
// anything else is the type-conversion error naming the class.
tdm::TdmObservable observable_from_py(py::handle obj);
tdm::TdmUnit unit_from_py(py::handle obj);

// A TdmPolicy argument; None gives the strict policy when `none_is_strict`.
tdm::TdmPolicy read_policy_from_py(py::handle obj, const char* name, bool none_is_strict);
// A TdmWritePolicy argument, likewise.
tdm::TdmWritePolicy write_policy_from_py(py::handle obj, const char* name, bool none_is_strict);

py::list departures_to_py(const std::vector<tdm::TdmDeparture>& departures);

// The exception of each conversion, with the error's text and a
// TdmErrorDetail that owns the error in `detail`.
PendingError to_tdm_parse_err(tdm::TdmError error);
PendingError to_tdm_write_err(tdm::TdmError error);
PendingError to_tdm_validation_err(tdm::TdmError error);

// The writer on a message object, under its shared claim: the text, or a
// TdmWriteResult; TdmWriteError on refusal.
py::str encode_message(const PyTdm& tdm);
py::object encode_message_with_policy(const PyTdm& tdm, const tdm::TdmWritePolicy& policy);

// Registration of each class, in the module's table.
void add_field(py::module_& m);
void add_participant(py::module_& m);
void add_path(py::module_& m);
void add_unit(py::module_& m);
void add_observable(py::module_& m);
void add_scalar(py::module_& m);
void add_data_record(py::module_& m);
void add_data_section(py::module_& m);
void add_metadata(py::module_& m);
void add_segment(py::module_& m);
void add_tdm(py::module_& m);
void add_comment(py::module_& m);
void add_leniency(py::module_& m);
void add_policy(py::module_& m);
void add_write_policy(py::module_& m);
void add_departure(py::module_& m);
void add_write_result(py::module_& m);
void add_metadata_result(py::module_& m);
void add_warning(py::module_& m);
void add_input_error_kind(py::module_& m);
void add_error_detail(py::module_& m);
void add_parse_result(py::module_& m);

}  // namespace veldrian::bind::tdm_bind

namespace veldrian::bind::tdm_bind {

// `==` and `!=` on the held values under shared claims of both objects;
// another class gives NotImplemented; unhashable.
template <class T, class... Options>
void claimed_equality(py::class_<Claimed<T>, Options...>& cls) {
    auto compare = [](const Claimed<T>& a, py::handle other, bool equal) -> py::object {
        if (!py::isinstance<Claimed<T>>(other)) return py::reinterpret_borrow<py::object>(Py_NotImplemented);
        const Claimed<T>& b = other.cast<const Claimed<T>&>();
        auto ca = a.claim.shared();
        auto cb = b.claim.shared();
        return py::bool_((a.value == b.value) == equal);
    };
    cls.def("__eq__", [compare](const Claimed<T>& a, py::handle o) { return compare(a, o, true); },
            py::is_operator());
    cls.def("__ne__", [compare](const Claimed<T>& a, py::handle o) { return compare(a, o, false); },
            py::is_operator());
    make_unhashable(cls);
}

// A settable property read and written under the object's claim, whose
// deletion is refused.
template <class T, class... Options, class Get, class Set>
void claimed_property(py::class_<Claimed<T>, Options...>& cls, const char* name, Get get, Set set, const char* doc) {
    cls.def_property(
        name,
        [get](const Claimed<T>& self) {
            auto claim = self.claim.shared();
            return get(self.value);
        },
        [set](Claimed<T>& self, py::object v) {
            auto claim = self.claim.exclusive();
            set(self.value, v);
        },
        doc);
    refuse_delete(cls, name);
}

}  // namespace veldrian::bind::tdm_bind
