// The `tdm` metadata class: raw ordered fields and positioned comments,
// with the views the core derives from them.
#include <pybind11/pybind11.h>

#include <string>

#include "astro/tdm/metadata_edit.hpp"
#include "kit/args.hpp"
#include "kit/module.hpp"
#include "kit/value_class.hpp"
#include "astro/tdm/shared.hpp"

namespace veldrian::bind::tdm_bind {

namespace {

using T = tdm::TdmMetadata;

// Both branches are wrapped in py::object because the conditional operator needs one common type
// for the string and for None. An empty optional becomes None, while an optional holding an empty
// string still becomes a Python string.
py::object optional_text(const std::optional<std::string>& v) {
    return v ? py::object(utf8_str(*v)) : py::object(py::none());
}

// A read-only property read under the object's shared claim.
template <class Get>
void view(py::class_<PyMetadata>& cls, const char* name, Get get, const char* doc) {
    // The getter is captured by value because the property outlives this call. A reference to the
    // parameter would dangle at the first attribute read.
    cls.def_property_readonly(
        name,
        [get](const PyMetadata& self) {
            // The claim is a named local so that it lasts until the return value has been built. A
            // temporary would be released at the end of this statement, before get reads the
            // block.
            auto claim = self.claim.shared();
            return get(self.value);
        },
        doc);
}

using Departures = std::vector<tdm::TdmDeparture>;

// Passing false means that None gets no strict default here and goes through the ordinary
// conversion. Methods whose policy argument may be omitted call write_policy_from_py with true
// instead.
tdm::TdmWritePolicy policy_arg(py::handle policy) { return write_policy_from_py(policy, "policy", false); }

// A block built from converted lists, or TdmValidationError.
tdm::TdmMetadataBuild build(std::vector<tdm::TdmField> fields, std::vector<tdm::TdmComment> comments,
                            const tdm::TdmWritePolicy& policy) {
    // The core receives both lists at once, so a comment is judged together with the fields it is
    // positioned among. On success the result carries the metadata and the departures. Callers
    // that want only the block take .metadata and drop the rest.
    auto built = tdm::from_raw_with_policy(std::move(fields), std::move(comments), policy);
    if (!built) throw to_tdm_validation_err(std::move(built.error()));
    return std::move(*built);
}

// The frame of every edit, run under the caller's exclusive claim: copy
// both lists, change the copies, validate the whole block, and only then
// replace the stored one.
template <class Change>
Departures edit(PyMetadata& self, const tdm::TdmWritePolicy& policy, Change&& change) {
    // Working on copies gives each edit its all-or-nothing behaviour. If change or build throws,
    // the stored block has not been touched. The price is a copy of both lists for even a
    // one-field edit.
    std::vector<tdm::TdmField> fields = self.value.fields;
    std::vector<tdm::TdmComment> comments = self.value.comments;
    // The callback runs exactly once per edit, which is why callers may move captured values out
    // inside it. Running it a second time would see moved-from lists and strings.
    change(fields, comments);
    tdm::TdmMetadataBuild built = build(std::move(fields), std::move(comments), policy);
    // The whole metadata object is replaced, not just its two lists, so derived members such as
    // participants, paths and mode change in the same step as the raw fields they come from.
    self.value = std::move(built.metadata);
    // The explicit move is needed because departures is a member of a local, and a return
    // statement moves implicitly only from a whole local object.
    return std::move(built.departures);
}

// Turns an optional Python argument into an optional string. An empty result travels on through
// set_scalar, where it means that the key is to be removed.
std::optional<std::string> optional_str(py::handle obj, const char* name) {
    return arg_optional(obj, [name](py::handle h) { return arg_str(h, name); });
}

// Common path for the scalar properties, their policy forms and set_field. A present value is
// written under the key, and an empty optional asks the core to remove it, the same request that
// remove_key makes. The caller must already hold the exclusive claim, since neither this function
// nor edit takes one.
Departures set_scalar(PyMetadata& self, const char* key, std::optional<std::string> value,
                      const tdm::TdmWritePolicy& policy) {
    return edit(self, policy, [&](auto& fields, auto& comments) { tdm::set_scalar(fields, comments, key, value); });
}

Departures set_range_units(PyMetadata& self, py::handle unit, const tdm::TdmWritePolicy& policy) {
    // The unit is converted first and then stored as its label text. The raw field therefore
    // remains the source, and the range_units view is derived again from it when the block is
    // rebuilt.
    const tdm::TdmUnit u = arg_convert("range_units", [&] { return unit_from_py(unit); });
    return set_scalar(self, "RANGE_UNITS", std::string(u.label()), policy);
}

// Adds one field through edit. The callback hands the core both lists, because inserting a field
// also has to shift the offsets of the comments after it.
Departures insert(PyMetadata& self, std::uint64_t index, py::handle field, const tdm::TdmWritePolicy& policy) {
    tdm::TdmField f = arg_convert("field", [&] { return copy_from_py<tdm::TdmField>(field, "TdmField"); });
    // An index equal to the size is allowed and means append. With three fields, indexes 0 to 3
    // are accepted and 4 raises IndexError. The field has been converted by this point, so a bad
    // field is reported before a bad index.
    if (index > self.value.fields.size()) throw py::index_error("insert index out of range");
    return edit(self, policy, [&](auto& fields, auto& comments) { tdm::insert_field(fields, comments, index, f); });
}

py::tuple remove_at(PyMetadata& self, py::handle index, const tdm::TdmWritePolicy& policy) {
    const std::uint64_t i = arg_u64(index, "index");
    // The bound is stricter than the one in insert, because the index must name an existing field.
    // With three fields, 2 is the last valid index and 3 raises IndexError. On an empty list every
    // index is refused.
    if (i >= self.value.fields.size()) throw py::index_error("remove index out of range");
    // Filled from inside the callback, because edit itself returns just the departures. If
    // validation then fails, the exception skips the return below and the field is still in the
    // stored block.
    tdm::TdmField removed;
    Departures d = edit(self, policy,
                        [&](auto& fields, auto& comments) { removed = tdm::remove_field_at(fields, comments, i); });
    return py::make_tuple(to_py(std::move(removed)), departures_to_py(d));
}

// Removes a key by sending an empty value through the core's scalar setter, then returns the count
// with the departures. The strict binding keeps the count alone, and the policy binding returns
// the full tuple.
py::tuple remove_key(PyMetadata& self, py::handle key, const tdm::TdmWritePolicy& policy) {
    const std::string k = arg_str(key, "key");
    // The core reports the count inside the callback, so it is carried out through this captured
    // variable.
    std::size_t count = 0;
    Departures d = edit(self, policy, [&](auto& fields, auto& comments) {
        count = tdm::set_scalar(fields, comments, k, std::nullopt);
    });
    return py::make_tuple(py::int_(count), departures_to_py(d));
}

// Adds one positioned comment and leaves the fields alone. The position goes to the core as given,
// and the block as a whole is then validated by build.
Departures comment(PyMetadata& self, py::handle text, py::handle before_record, const tdm::TdmWritePolicy& policy) {
    std::string t = arg_str(text, "text");
    const std::uint64_t at = arg_u64(before_record, "before_record");
    // The lambda is not mutable, yet it may move from t because t is captured by reference. This
    // relies on edit calling it once.
    return edit(self, policy, [&](auto&, auto& comments) { tdm::add_comment(comments, std::move(t), at); });
}

// Swaps in a new field list and keeps the current comments at their present positions. Unlike
// insert, it does not pass the comments on for shifting, so the old positions are validated
// against the new list.
Departures replace_fields(PyMetadata& self, py::handle fields, const tdm::TdmWritePolicy& policy) {
    auto f = extract_fields(fields);
    return edit(self, policy, [&](auto& current, auto&) { current = std::move(f); });
}

// Mirror of replace_fields: the fields stay as they are, and the new comments are validated
// against them.
Departures replace_comments(PyMetadata& self, py::handle comments, const tdm::TdmWritePolicy& policy) {
    auto c = extract_comments(comments, 0);
    return edit(self, policy, [&](auto&, auto& current) { current = std::move(c); });
}

// fields with the given comments, or with the current ones when None.
Departures replace_both(PyMetadata& self, py::handle fields, py::handle comments, const tdm::TdmWritePolicy& policy) {
    auto f = extract_fields(fields);
    std::optional<std::vector<tdm::TdmComment>> c;
    // None leaves c empty, which keeps the current comments. An empty list is different: c then
    // holds an empty vector, and the existing comments are replaced by nothing.
    if (!comments.is_none()) c = extract_comments(comments, 0);
    return edit(self, policy, [&](auto& current_fields, auto& current_comments) {
        current_fields = std::move(f);
        if (c) current_comments = std::move(*c);
    });
}

// A setter property under the exclusive claim, refusing deletion.
template <class Get, class Set>
void settable_view(py::class_<PyMetadata>& cls, const char* name, Get get, Set set, const char* doc) {
    // Setters registered here return nothing to Python, since an attribute assignment has no
    // result. The departures of such an edit are dropped, and a caller who wants them uses the
    // matching method that takes a policy.
    cls.def_property(
        name,
        [get](const PyMetadata& self) {
            auto claim = self.claim.shared();
            return get(self.value);
        },
        [set](PyMetadata& self, py::object v) {
            // The claim is taken here, before the value is converted, and held until set returns.
            // The edit helpers rely on this and take no claim of their own, so a new setter should
            // call them directly without claiming again.
            auto claim = self.claim.exclusive();
            set(self, v);
        },
        doc);
    // The property is defined first, because this call refers to it by name on the class.
    refuse_delete(cls, name);
}

}  // namespace

void add_metadata(py::module_& m) {
    // Marking the class final stops Python code from subclassing it.
    auto cls = add_class<PyMetadata>(
        m, "TdmMetadata",
        "TdmMetadata(fields, comments=None)\n--\n\n"
        "Metadata extracted from a TDM metadata block.\n\n"
        "Raw ordered fields and positioned comments are the sole authority.\n"
        "All convenience properties (`participants`, `mode`, `paths`, `timetag_ref`,\n"
        "`time_system`, `range_units`) are derived synchronously by the core.",
        py::is_final());
    // Construction goes through the same build step as the edits, so an object made here starts
    // out validated and with its derived members filled in. Only the metadata is kept from the
    // result.
    cls.def(py::init([](py::object fields, py::object comments) {
                return PyMetadata(build(extract_fields(fields), extract_comments(comments, 0),
                                        tdm::TdmWritePolicy::strict())
                                      .metadata);
            }),
            "__init__(self, fields, comments=None)\n--\n\n", py::arg("fields"), py::arg("comments") = py::none());
    // Takes the same route as the constructor, with strict policy and without returning the
    // departures.
    cls.def_static(
        "from_raw",
        [](py::object fields, py::object comments) {
            return to_py(build(extract_fields(fields), extract_comments(comments, 0), tdm::TdmWritePolicy::strict())
                             .metadata);
        },
        "from_raw(fields, comments=None)\n--\n\n"
        "Construct metadata from raw ordered fields and positioned comments under strict policy.",
        py::arg("fields"), py::arg("comments") = py::none());
    cls.def_static(
        "from_raw_with_policy",
        [](py::object fields, py::object comments, py::object policy) {
            // Separate statements fix the order in which bad arguments are reported: fields, then
            // comments, then policy. As arguments of a single call, their evaluation order would
            // be unspecified.
            auto f = extract_fields(fields);
            auto c = extract_comments(comments, 0);
            // The result is a TdmMetadataBuild, so the class registered by add_metadata_result
            // must exist by the time Python calls this. An omitted policy arrives as None and
            // becomes strict.
            return py::cast(build(std::move(f), std::move(c), write_policy_from_py(policy, "policy", true)));
        },
        "from_raw_with_policy(fields, comments=None, policy=None)\n--\n\n"
        "Construct metadata from raw fields and comments under an explicit write policy.",
        py::arg("fields"), py::arg("comments") = py::none(), py::arg("policy") = py::none());
    // Each read builds a new list, so appending to it or reordering it from Python does not alter
    // the block. To change participants, the raw fields have to be edited.
    view(
        cls, "participants",
        [](const T& md) {
            py::list out(md.participants.size());
            for (std::size_t i = 0; i < md.participants.size(); ++i) out[i] = py::cast(md.participants[i]);
            return out;
        },
        "Parsed `PARTICIPANT_n` entries derived from raw fields.");
    // Like participants, this is a fresh list per read and has no setter, because the entries are
    // derived from the raw fields.
    view(
        cls, "paths",
        [](const T& md) {
            py::list out(md.paths.size());
            for (std::size_t i = 0; i < md.paths.size(); ++i) out[i] = py::cast(md.paths[i]);
            return out;
        },
        "Parsed `PATH`, `PATH_1`, and `PATH_2` entries derived from raw fields.");
    // One strict policy is captured by value in each setter below. A reference would dangle,
    // because the setters are called long after add_metadata has returned.
    const auto strict = tdm::TdmWritePolicy::strict();
    // Reading returns a converted list rather than a live view of the stored vector. To change
    // fields through this property, assign a whole list, which is validated before it replaces the
    // old one.
    settable_view(
        cls, "fields", [](const T& md) { return fields_to_py(md.fields); }, [strict](PyMetadata& self, py::object v) { replace_fields(self, v, strict); },
        "Raw metadata fields in parse order.");
    settable_view(
        cls, "comments", [](const T& md) { return comments_to_py(md.comments); }, [strict](PyMetadata& self, py::object v) { replace_comments(self, v, strict); },
        "Positioned metadata comments.");
    // The getter reads the derived member, but the setter writes the raw MODE field and lets the
    // rebuild derive the member again. Writing md.mode directly would leave it out of step with
    // the fields.
    settable_view(
        cls, "mode", [](const T& md) { return optional_text(md.mode); },
        [strict](PyMetadata& self, py::object v) { set_scalar(self, "MODE", optional_str(v, "mode"), strict); },
        "Optional `MODE` value derived from raw fields.");
    settable_view(
        cls, "timetag_ref", [](const T& md) { return optional_text(md.timetag_ref); },
        [strict](PyMetadata& self, py::object v) {
            set_scalar(self, "TIMETAG_REF", optional_str(v, "timetag_ref"), strict);
        },
        "Optional `TIMETAG_REF` value derived from raw fields.");
    settable_view(
        cls, "time_system", [](const T& md) { return optional_text(md.time_system); },
        [strict](PyMetadata& self, py::object v) {
            set_scalar(self, "TIME_SYSTEM", optional_str(v, "time_system"), strict);
        },
        "Optional `TIME_SYSTEM` value derived from raw fields.");
    settable_view(
        cls, "range_units", [](const T& md) { return py::cast(md.range_units); }, [strict](PyMetadata& self, py::object v) { set_range_units(self, v, strict); },
        "Range unit for `RANGE` records derived from raw fields.");
    // With comments omitted, the block keeps the comments it already has. This differs from the
    // constructor, which hands None to extract_comments.
    cls.def(
        "replace_raw",
        [](PyMetadata& self, py::object fields, py::object comments) {
            auto claim = self.claim.exclusive();
            replace_both(self, fields, comments, tdm::TdmWritePolicy::strict());
        },
        "replace_raw($self, fields, comments=None)\n--\n\n"
        "Atomically replace raw fields and comments under strict policy.",
        py::arg("fields"), py::arg("comments") = py::none());
    cls.def(
        "replace_raw_with_policy",
        [](PyMetadata& self, py::object fields, py::object comments, py::object policy) {
            auto claim = self.claim.exclusive();
            // The policy is converted before replace_both runs, so a bad policy is reported ahead
            // of bad fields or comments.
            const auto p = write_policy_from_py(policy, "policy", true);
            Departures d = replace_both(self, fields, comments, p);
            // The result holds a copy of the block as it stands after the edit, taken while the
            // claim is still held. Later edits to self do not show up in it.
            return py::cast(tdm::TdmMetadataBuild{self.value, std::move(d)});
        },
        "replace_raw_with_policy($self, fields, comments=None, policy=None)\n--\n\n"
        "Atomically replace raw fields and comments under an explicit write policy.",
        py::arg("fields"), py::arg("comments") = py::none(), py::arg("policy") = py::none());
    // The policy forms: each converts its policy, claims the block and edits.
    auto with_policy = [&cls](const char* name, auto run, const char* doc, auto... args) {
        cls.def(name, run, doc, args...);
    };
    with_policy(
        "set_fields_with_policy",
        [](PyMetadata& self, py::object fields, py::object policy) {
            auto claim = self.claim.exclusive();
            // The policy is an argument of the call, so it is converted before replace_fields
            // looks at the field list. With both wrong, the policy error is the one raised.
            return departures_to_py(replace_fields(self, fields, policy_arg(policy)));
        },
        "set_fields_with_policy($self, fields, policy)\n--\n\nReplace all raw fields under policy.", py::arg("fields"),
        py::arg("policy"));
    with_policy(
        "set_comments_with_policy",
        [](PyMetadata& self, py::object comments, py::object policy) {
            auto claim = self.claim.exclusive();
            return departures_to_py(replace_comments(self, comments, policy_arg(policy)));
        },
        "set_comments_with_policy($self, comments, policy)\n--\n\nReplace all comments under policy.",
        py::arg("comments"), py::arg("policy"));
    // One row per text-valued scalar: the Python method name, the raw field key, the argument name
    // and the docstring. RANGE_UNITS is bound separately because its value needs a unit conversion
    // first.
    struct ScalarSetter {
        const char* method;
        const char* keyword;
        const char* arg;
        const char* doc;
    };
    static constexpr ScalarSetter kScalars[] = {
        {"set_mode_with_policy", "MODE", "mode",
         "set_mode_with_policy($self, mode, policy)\n--\n\nSet `MODE` value under explicit policy, returning "
         "departures."},
        {"set_timetag_ref_with_policy", "TIMETAG_REF", "timetag_ref",
         "set_timetag_ref_with_policy($self, timetag_ref, policy)\n--\n\nSet `TIMETAG_REF` value under explicit "
         "policy, returning departures."},
        {"set_time_system_with_policy", "TIME_SYSTEM", "time_system",
         "set_time_system_with_policy($self, time_system, policy)\n--\n\nSet `TIME_SYSTEM` value under explicit "
         "policy, returning departures."},
    };
    for (const ScalarSetter& s : kScalars) {
        // The pointers are copied into locals so that the lambda can capture them by value. They
        // stay valid after the loop because they point at string literals, which last for the
        // whole program.
        const char* keyword = s.keyword;
        const char* arg = s.arg;
        cls.def(
            s.method,
            [keyword, arg](PyMetadata& self, py::object value, py::object policy) {
                auto claim = self.claim.exclusive();
                return departures_to_py(set_scalar(self, keyword, optional_str(value, arg), policy_arg(policy)));
            },
            s.doc, py::arg(s.arg), py::arg("policy"));
    }
    with_policy(
        "set_range_units_with_policy",
        [](PyMetadata& self, py::object range_units, py::object policy) {
            auto claim = self.claim.exclusive();
            // This goes through set_range_units rather than the table above, so the argument is
            // converted to a unit and its label is what gets stored.
            return departures_to_py(set_range_units(self, range_units, policy_arg(policy)));
        },
        "set_range_units_with_policy($self, range_units, policy)\n--\n\n"
        "Set `RANGE_UNITS` under explicit policy, returning departures.",
        py::arg("range_units"), py::arg("policy"));
    cls.def(
        "get_last",
        [](const PyMetadata& self, py::object key) {
            // The key is converted before the shared claim is taken, so the claim covers just the
            // lookup and the building of the result. A lookup that yields an empty optional
            // returns None.
            const std::string k = arg_str(key, "key");
            auto claim = self.claim.shared();
            return optional_text(self.value.get_last(k));
        },
        "get_last($self, key)\n--\n\nReturn the last raw metadata value for `key`.", py::arg("key"));
    cls.def(
        "set_field",
        [](PyMetadata& self, py::object key, py::object value) {
            auto claim = self.claim.exclusive();
            // The key needs a named local because set_scalar takes a C string pointer. The pointer
            // must remain valid until the edit has finished.
            const std::string k = arg_str(key, "key");
            set_scalar(self, k.c_str(), arg_str(value, "value"), tdm::TdmWritePolicy::strict());
        },
        "set_field($self, key, value)\n--\n\nUpdate matching fields in place or append `key = value` under strict "
        "policy.",
        py::arg("key"), py::arg("value"));
    cls.def(
        "set_field_with_policy",
        [](PyMetadata& self, py::object key, py::object value, py::object policy) {
            auto claim = self.claim.exclusive();
            const std::string k = arg_str(key, "key");
            // Key and value are converted in their own statements, so their errors come in
            // argument order and before any policy error.
            std::string v = arg_str(value, "value");
            return departures_to_py(set_scalar(self, k.c_str(), std::move(v), policy_arg(policy)));
        },
        "set_field_with_policy($self, key, value, policy)\n--\n\nUpdate matching fields in place or append "
        "`key = value` under policy, returning departures.",
        py::arg("key"), py::arg("value"), py::arg("policy"));
    cls.def(
        "insert_field",
        [](PyMetadata& self, py::object index, py::object field) {
            auto claim = self.claim.exclusive();
            // The index is converted here and range-checked inside insert, against the size seen
            // under the claim already held.
            insert(self, arg_u64(index, "index"), field, tdm::TdmWritePolicy::strict());
        },
        "insert_field($self, index, field)\n--\n\nInsert field at index, shifting succeeding comment offsets.",
        py::arg("index"), py::arg("field"));
    cls.def(
        "insert_field_with_policy",
        [](PyMetadata& self, py::object index, py::object field, py::object policy) {
            auto claim = self.claim.exclusive();
            // Index and policy are converted ahead of the call, and the field is converted inside
            // insert. A wrong policy is therefore reported before a wrong field.
            const std::uint64_t i = arg_u64(index, "index");
            const auto p = policy_arg(policy);
            return departures_to_py(insert(self, i, field, p));
        },
        "insert_field_with_policy($self, index, field, policy)\n--\n\n"
        "Insert field at index under policy, shifting succeeding comment offsets.",
        py::arg("index"), py::arg("field"), py::arg("policy"));
    cls.def(
        "append_field",
        [](PyMetadata& self, py::object field) {
            auto claim = self.claim.exclusive();
            // The size is read under the exclusive claim, so it is still the end of the list when
            // the edit runs. It passes the bounds check in insert because an index equal to the
            // size is accepted.
            insert(self, self.value.fields.size(), field, tdm::TdmWritePolicy::strict());
        },
        "append_field($self, field)\n--\n\nAppend field to raw fields under strict policy.", py::arg("field"));
    cls.def(
        "append_field_with_policy",
        [](PyMetadata& self, py::object field, py::object policy) {
            auto claim = self.claim.exclusive();
            const auto p = policy_arg(policy);
            return departures_to_py(insert(self, self.value.fields.size(), field, p));
        },
        "append_field_with_policy($self, field, policy)\n--\n\n"
        "Append field to raw fields under policy, returning departures.",
        py::arg("field"), py::arg("policy"));
    cls.def(
        "remove_field",
        [](PyMetadata& self, py::object key) {
            auto claim = self.claim.exclusive();
            // remove_key returns a pair of count and departures, and this form hands back the
            // count alone.
            py::tuple result = remove_key(self, key, tdm::TdmWritePolicy::strict());
            return py::object(result[0]);
        },
        "remove_field($self, key)\n--\n\nRemove all matching occurrences of `key`, shifting subsequent comment "
        "offsets.",
        py::arg("key"));
    cls.def(
        "remove_field_with_policy",
        [](PyMetadata& self, py::object key, py::object policy) {
            auto claim = self.claim.exclusive();
            // The key is checked here and then wrapped again for remove_key, which converts it a
            // second time. Without this step the policy, being a call argument, would be converted
            // first and its error would hide a bad key.
            const std::string k = arg_str(key, "key");
            return remove_key(self, py::str(k), policy_arg(policy));
        },
        "remove_field_with_policy($self, key, policy)\n--\n\n"
        "Remove all matching occurrences of `key` under policy, returning (count, departures).",
        py::arg("key"), py::arg("policy"));
    cls.def(
        "remove_field_at",
        [](PyMetadata& self, py::object index) {
            auto claim = self.claim.exclusive();
            // Of the pair returned by remove_at, this form passes on just the removed field.
            py::tuple result = remove_at(self, index, tdm::TdmWritePolicy::strict());
            return py::object(result[0]);
        },
        "remove_field_at($self, index)\n--\n\nRemove the field at `index`, adjusting succeeding comment offsets.",
        py::arg("index"));
    cls.def(
        "remove_field_at_with_policy",
        [](PyMetadata& self, py::object index, py::object policy) {
            auto claim = self.claim.exclusive();
            // Converting the index up front reports a bad index type before a bad policy. The
            // range check still happens in remove_at, after both conversions.
            const std::uint64_t i = arg_u64(index, "index");
            const auto p = policy_arg(policy);
            return remove_at(self, py::int_(i), p);
        },
        "remove_field_at_with_policy($self, index, policy)\n--\n\n"
        "Remove the field at `index` under policy, returning (removed_field, departures).",
        py::arg("index"), py::arg("policy"));
    cls.def(
        "add_comment",
        [](PyMetadata& self, py::object text, py::object before_record) {
            auto claim = self.claim.exclusive();
            comment(self, text, before_record, tdm::TdmWritePolicy::strict());
        },
        "add_comment($self, text, before_record)\n--\n\nAdd a positioned comment to this metadata block.",
        py::arg("text"), py::arg("before_record"));
    cls.def(
        "add_comment_with_policy",
        [](PyMetadata& self, py::object text, py::object before_record, py::object policy) {
            auto claim = self.claim.exclusive();
            // As in the removal methods, text and position are converted before the policy and
            // then wrapped again for comment, which keeps errors in argument order.
            std::string t = arg_str(text, "text");
            const std::uint64_t at = arg_u64(before_record, "before_record");
            const auto p = policy_arg(policy);
            return departures_to_py(comment(self, py::str(t), py::int_(at), p));
        },
        "add_comment_with_policy($self, text, before_record, policy)\n--\n\n"
        "Add a positioned comment under policy, returning departures.",
        py::arg("text"), py::arg("before_record"), py::arg("policy"));
    // Shows sizes rather than contents, for example TdmMetadata(participants=2, fields=5,
    // comments=1). The participant number counts derived entries, so those entries also have their
    // raw lines counted under fields.
    cls.def("__repr__", [](const PyMetadata& self) {
        auto claim = self.claim.shared();
        return "TdmMetadata(participants=" + std::to_string(self.value.participants.size()) +
               ", fields=" + std::to_string(self.value.fields.size()) +
               ", comments=" + std::to_string(self.value.comments.size()) + ")";
    });
    claimed_equality(cls);
}

// Registers the result type that from_raw_with_policy and replace_raw_with_policy return. Its
// accessors take no claim, because the bindings here give Python no way to modify a result.
void add_metadata_result(py::module_& m) {
    using R = tdm::TdmMetadataBuild;
    auto cls = add_class<R>(m, "TdmMetadataResult", "Result of policy-aware TDM metadata construction or replacement.",
                            py::is_final());
    // Python code cannot create a result itself; instances come from the C++ side when a build
    // succeeds.
    no_constructor(cls);
    // The two getters are shared by the named properties, the value alias and the pair helper, so
    // those forms of access cannot disagree. The conversion runs again on each read.
    auto metadata = [](const R& r) { return to_py(r.metadata); };
    auto departures = [](const R& r) { return departures_to_py(r.departures); };
    cls.def_property_readonly("metadata", metadata, "Derived TDM metadata block.");
    cls.def_property_readonly("value", metadata, "Value alias.");
    cls.def_property_readonly("departures", departures, "Ordered departures emitted or forgiven under policy.");
    def_read_only_pair(cls, metadata, departures);
    cls.def("__repr__", [](const R& r) {
        return "TdmMetadataResult(fields=" + std::to_string(r.metadata.fields.size()) +
               ", departures=" + std::to_string(r.departures.size()) + ")";
    });
}

}  // namespace veldrian::bind::tdm_bind
