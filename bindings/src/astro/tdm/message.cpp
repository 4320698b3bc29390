// The `tdm` message classes: a whole message and one segment, editable
// containers whose content the writer validates.
#include <pybind11/pybind11.h>

#include <string>
#include <utility>
#include <vector>

#include "astro/tdm/writer.hpp"
#include "kit/args.hpp"
#include "kit/module.hpp"
#include "kit/value_class.hpp"
#include "astro/tdm/shared.hpp"
#include "format/format_diagnostics.hpp"

namespace veldrian::bind::tdm_bind {

namespace {

// The items become plain `TdmSegment` values held by the message, separate from the Python wrapper
// objects they came from. Editing a segment object after passing it in therefore leaves the
// message as it was.
std::vector<tdm::TdmSegment> segments_arg(py::handle obj, const char* name) {
    return arg_list<tdm::TdmSegment>(
        obj, name, [](py::handle h) { return copy_from_py<tdm::TdmSegment>(h, "TdmSegment"); });
}

std::vector<tdm::TdmField> header_fields_arg(py::handle obj, const char* name) {
    return arg_list<tdm::TdmField>(obj, name,
                                   [](py::handle h) { return copy_from_py<tdm::TdmField>(h, "TdmField"); });
}

// None becomes an unset optional and anything else goes through the string conversion, so an
// absent header value and an empty one stay distinct.
std::optional<std::string> optional_str(py::handle obj, const char* name) {
    return arg_optional(obj, [name](py::handle h) { return arg_str(h, name); });
}

py::object optional_text(const std::optional<std::string>& v) {
    return v ? py::object(utf8_str(*v)) : py::object(py::none());
}

// Replaces a segment in place and cannot append: with 2 segments, 0 and 1 pass and 2 throws. Both
// arguments are converted before the claim, so a failed conversion leaves the message unchanged,
// and a bad segment is reported ahead of an index out of range.
void set_segment(PyTdm& self, py::object index, py::object segment) {
    const std::uint64_t i = arg_u64(index, "index");
    tdm::TdmSegment s = arg_convert("segment", [&] { return copy_from_py<tdm::TdmSegment>(segment, "TdmSegment"); });
    auto claim = self.claim.exclusive();
    if (i >= self.value.segments.size()) throw py::index_error("segment index out of range");
    self.value.segments[i] = std::move(s);
}

}  // namespace

// The shared claim is held until the text has been built, so it covers the encoder's whole walk
// over the message. An encoder failure leaves as a write error that carries the structured detail.
py::str encode_message(const PyTdm& self) {
    auto claim = self.claim.shared();
    auto text = tdm::encode_kvn(self.value);
    if (!text) throw to_tdm_write_err(std::move(text.error()));
    return utf8_str(*text);
}

// Hands back the whole encoder result instead of a bare string, so the caller can see which
// departures the policy let through. Failures take the same write-error route as the strict
// encoder.
py::object encode_message_with_policy(const PyTdm& self, const tdm::TdmWritePolicy& policy) {
    auto claim = self.claim.shared();
    auto written = tdm::encode_kvn_with_policy(self.value, policy);
    if (!written) throw to_tdm_write_err(std::move(written.error()));
    return py::cast(std::move(*written));
}

void add_segment(py::module_& m) {
    using T = tdm::TdmSegment;
    auto cls = add_class<PySegment>(
        m, "TdmSegment", "TdmSegment(metadata, data)\n--\n\nOne TDM segment consisting of metadata and data blocks.",
        py::is_final());
    // The parts are gathered in a plain segment and wrapped last, so a failed conversion leaves no
    // half-built object. Metadata is converted first, so its error is the one seen if both
    // arguments are bad.
    cls.def(py::init([](py::object metadata, py::object data) {
                T s;
                s.metadata =
                    arg_convert("metadata", [&] { return copy_from_py<tdm::TdmMetadata>(metadata, "TdmMetadata"); });
                s.data = arg_convert("data", [&] { return copy_from_py<tdm::TdmDataSection>(data, "TdmDataSection"); });
                return PySegment(std::move(s));
            }),
            "__init__(self, metadata, data)\n--\n\n", py::arg("metadata"), py::arg("data"));
    // As the getter hands out a copy, changing `segment.metadata` in place has no effect on the
    // segment; read it, change it, then assign it back.
    claimed_property(
        cls, "metadata", [](const T& s) { return to_py(s.metadata); },
        [](T& s, py::object v) {
            s.metadata = arg_convert("metadata", [&] { return copy_from_py<tdm::TdmMetadata>(v, "TdmMetadata"); });
        },
        "Segment metadata block (getter copy).");
    // The same holds for data: `segment.data.add_record(r)` extends a temporary copy, and the
    // record is lost unless that copy is assigned back.
    claimed_property(
        cls, "data", [](const T& s) { return to_py(s.data); },
        [](T& s, py::object v) {
            s.data = arg_convert("data", [&] { return copy_from_py<tdm::TdmDataSection>(v, "TdmDataSection"); });
        },
        "Segment data block (getter copy).");
    cls.def("__repr__", [](const PySegment& self) {
        auto claim = self.claim.shared();
        return "TdmSegment(records=" + std::to_string(self.value.data.records.size()) +
               ", fields=" + std::to_string(self.value.metadata.fields.size()) + ")";
    });
    claimed_equality(cls);
}

void add_tdm(py::module_& m) {
    using T = tdm::Tdm;
    auto cls = add_class<PyTdm>(m, "Tdm",
                                "Tdm(version, segments, *, comments=None, creation_date=None, originator=None, "
                                "message_id=None, header_fields=None)\n--\n\nA parsed CCSDS Tracking Data Message.",
                                py::is_final());
    cls.def(py::init([](py::object version, py::object segments, py::object comments, py::object creation_date,
                        py::object originator, py::object message_id, py::object header_fields) {
                T t;
                t.version = arg_str(version, "version");
                t.segments = segments_arg(segments, "segments");
                // The second argument is 1 here and in the `comments` setter, but 0 for data
                // sections, so the two header calls must be kept alike.
                t.comments = extract_comments(comments, 1);
                t.creation_date = optional_str(creation_date, "creation_date");
                t.originator = optional_str(originator, "originator");
                t.message_id = optional_str(message_id, "message_id");
                // None, the default, skips the conversion and leaves the field list empty. To
                // clear the list later, assign an empty one.
                if (!header_fields.is_none()) t.header_fields = header_fields_arg(header_fields, "header_fields");
                return PyTdm(std::move(t));
            }),
            "__init__(self, version, segments, *, comments=None, creation_date=None, originator=None, "
            "message_id=None, header_fields=None)\n--\n\n",
            py::arg("version"), py::arg("segments"), py::kw_only(), py::arg("comments") = py::none(),
            py::arg("creation_date") = py::none(), py::arg("originator") = py::none(),
            py::arg("message_id") = py::none(), py::arg("header_fields") = py::none());
    // Any string is stored as the version; nothing here checks it against the standard, so an
    // unsupported one can sit in the message until it is written.
    claimed_property(
        cls, "version", [](const T& t) { return utf8_str(t.version); },
        [](T& t, py::object v) { t.version = arg_str(v, "version"); }, "`CCSDS_TDM_VERS` header value.");
    claimed_property(
        cls, "comments", [](const T& t) { return comments_to_py(t.comments); },
        [](T& t, py::object v) { t.comments = extract_comments(v, 1); }, "Positioned header comments.");
    // Assigning None clears the value, and so it does for `originator` and `message_id`, which use
    // the same helpers.
    claimed_property(
        cls, "creation_date", [](const T& t) { return optional_text(t.creation_date); },
        [](T& t, py::object v) { t.creation_date = optional_str(v, "creation_date"); },
        "Optional `CREATION_DATE` header value.");
    claimed_property(
        cls, "originator", [](const T& t) { return optional_text(t.originator); },
        [](T& t, py::object v) { t.originator = optional_str(v, "originator"); }, "Optional `ORIGINATOR` header value.");
    claimed_property(
        cls, "message_id", [](const T& t) { return optional_text(t.message_id); },
        [](T& t, py::object v) { t.message_id = optional_str(v, "message_id"); }, "Optional `MESSAGE_ID` header value.");
    claimed_property(
        cls, "header_fields", [](const T& t) { return fields_to_py(t.header_fields); },
        [](T& t, py::object v) { t.header_fields = header_fields_arg(v, "header_fields"); },
        "Header fields not part of the common modeled header.");
    claimed_property(
        cls, "segments",
        [](const T& t) {
            // The list is new on each read, so `message.segments.append(s)` changes nothing in the
            // message. To add a segment, extend the list and assign it back; to replace one,
            // `set_segment` is enough.
            py::list out(t.segments.size());
            for (std::size_t i = 0; i < t.segments.size(); ++i) out[i] = to_py(t.segments[i]);
            return out;
        },
        [](T& t, py::object v) { t.segments = segments_arg(v, "segments"); }, "Metadata/data segments in message order.");
    // There is no setter, so the getter takes the shared claim itself instead of going through
    // `claimed_property`. The Python constructor puts nothing in this listing.
    cls.def_property_readonly(
        "diagnostics",
        [](const PyTdm& t) {
            auto claim = t.claim.shared();
            return format_diagnostics_to_py(t.value.diagnostics);
        },
        "The reader's listing: a byte-order mark it read past is a TEXT_ENCODING warning at line 1.");
    cls.def("set_segment", &set_segment, "set_segment($self, index, segment)\n--\n\nReplace the segment at `index`.",
            py::arg("index"), py::arg("segment"));
    // Both names bind the same function, so a change to `set_segment` reaches the alias too.
    cls.def("replace_segment", &set_segment, "replace_segment($self, index, segment)\n--\n\nAlias for `set_segment`.",
            py::arg("index"), py::arg("segment"));
    cls.def("to_kvn_string", &encode_message,
            "to_kvn_string($self)\n--\n\nEncode this message to canonical CCSDS TDM KVN text under strict policy.");
    cls.def("to_kvn", &encode_message, "to_kvn($self)\n--\n\nConvenience alias for `to_kvn_string`.");
    // The policy is converted while the call's arguments are evaluated, before the encoder
    // function takes its claim, so a bad policy fails without touching the message.
    auto with_policy = [](const PyTdm& self, py::object policy) {
        return encode_message_with_policy(self, write_policy_from_py(policy, "policy", false));
    };
    cls.def("to_kvn_string_with_policy", with_policy,
            "to_kvn_string_with_policy($self, policy)\n--\n\n"
            "Encode this message to CCSDS TDM KVN text under an explicit write policy.",
            py::arg("policy"));
    // The same lambda is bound again, which keeps the alias identical in checks and result.
    cls.def("to_kvn_with_policy", with_policy,
            "to_kvn_with_policy($self, policy)\n--\n\nConvenience alias for `to_kvn_string_with_policy`.",
            py::arg("policy"));
    cls.def("__repr__", [](const PyTdm& self) {
        auto claim = self.claim.shared();
        // The version is free text set by the caller, so it is quoted to mark where it begins and
        // ends; the other two entries are plain counts.
        return utf8_str("Tdm(version=" + quote_text(self.value.version) +
                        ", segments=" + std::to_string(self.value.segments.size()) +
                        ", comments=" + std::to_string(self.value.comments.size()) + ")");
    });
    claimed_equality(cls);
}

}  // namespace veldrian::bind::tdm_bind
