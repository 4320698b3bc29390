// The `tdm` classes of the smallest message parts: fields, comments,
// units, observables, scalars, records, participants and paths, with the
// field and comment list converters every container uses.
#include <pybind11/pybind11.h>

#include <string>
#include <utility>
#include <vector>

#include "error/text_forms.hpp"
#include "kit/args.hpp"
#include "kit/module.hpp"
#include "kit/value_class.hpp"
#include "astro/tdm/shared.hpp"

namespace veldrian::bind::tdm_bind {

namespace {

// One message for each way an item can fail: a wrong type, a tuple that is not a pair, or a pair
// whose parts are not both str.
constexpr const char* kFieldsMessage = "fields must contain TdmField instances or (key, value) pairs";
// Also covers a pair whose number is negative.
constexpr const char* kCommentsMessage = "comments must contain TdmComment, str, or (text, before_record) entries";

// The range check comes before the cast, so the narrowing cannot lose anything: 255 passes, while
// 256 is refused instead of wrapping to 0.
std::uint8_t participant_number(py::handle obj, const char* name) {
    return static_cast<std::uint8_t>(arg_convert(name, [&] { return to_int_in_range(obj, 0, 255); }));
}

py::object optional_u8(const std::optional<std::uint8_t>& v) {
    // Tests whether a value is present, not whether it is nonzero, so a stored 0 comes back as 0
    // and not as None. Both branches are made py::object because the conditional needs one common
    // type.
    return v ? py::object(py::int_(*v)) : py::object(py::none());
}

// How many entries the argument `name` holds by its len(), room for them
// made in `out` first, so that a huge len() is refused before any entry is
// read (reserve_items); kUnbounded for a generator, which gives as many
// entries as it makes. The readers below read no entry past this count, each
// entry making one item of `out` or the refusal.
template <typename T>
std::size_t entry_count(py::handle obj, const char* name, std::vector<T>& out) {
    // May run a Python `__len__`. A negative result means that it failed and that a Python
    // exception is now pending.
    const Py_ssize_t length = PyObject_Size(obj.ptr());
    if (length < 0) {
        // Only a TypeError is read as "has no length". Another exception from `__len__` is a real
        // failure, so it is passed on through arg_convert, which is given the argument's name.
        if (!PyErr_ExceptionMatches(PyExc_TypeError)) arg_convert(name, [] { throw py::error_already_set(); });
        // The pending TypeError has to be cleared, or later Python calls would run with an
        // exception already set.
        PyErr_Clear();
        return kUnbounded;
    }
    // The length is known to be non-negative here, so the cast to an unsigned size keeps its
    // value.
    reserve_items(out, static_cast<std::size_t>(length), name);
    return static_cast<std::size_t>(length);
}

}  // namespace

std::string quote_text(std::string_view text) { return veldrian_core::error::quoted_str(text); }

std::vector<tdm::TdmField> extract_fields(py::handle fields) {
    std::vector<tdm::TdmField> out;
    const std::size_t count = entry_count(fields, "fields", out);
    // An argument that cannot be iterated is refused here. The number 5, for example, has no
    // length, so entry_count lets it through as unbounded and py::iter then raises the TypeError.
    // None takes the same way, as this function has no branch for it.
    for (py::handle item : py::iter(fields)) {
        // Each pass adds exactly one item or throws, so out.size() is also the number of entries
        // handled. If len() said 2 but the iterator goes on, the third entry is not converted. An
        // iterator that ends early simply gives a shorter list.
        if (out.size() == count) break;
        if (py::isinstance<PyField>(item)) {
            const PyField& f = item.cast<const PyField&>();
            // The claim lasts to the end of this block and so covers the copy, then is released
            // before the next item is fetched.
            auto claim = f.claim.shared();
            out.push_back(f.value);
            continue;
        }
        // A list of two is not accepted, but a tuple subclass such as a named tuple is. The size
        // is tested first because PyTuple_GET_ITEM checks no bounds.
        if (PyTuple_Check(item.ptr()) && PyTuple_GET_SIZE(item.ptr()) == 2) {
            // Borrowed references: the tuple keeps both parts alive, and `item` keeps the tuple
            // alive.
            py::handle k = PyTuple_GET_ITEM(item.ptr(), 0);
            py::handle v = PyTuple_GET_ITEM(item.ptr(), 1);
            // Both parts must be str before either is converted. A pair such as ("KEY", 1) falls
            // through to the TypeError below.
            if (PyUnicode_Check(k.ptr()) && PyUnicode_Check(v.ptr())) {
                out.push_back(tdm::TdmField{to_str(k), to_str(v)});
                continue;
            }
        }
        // One bad item refuses the whole argument. The items gathered so far are dropped, so the
        // caller never gets a partial list.
        throw py::type_error(kFieldsMessage);
    }
    return out;
}

std::vector<tdm::TdmComment> extract_comments(py::handle comments, std::uint64_t position) {
    std::vector<tdm::TdmComment> out;
    // None is settled before entry_count and py::iter, which would otherwise end in a TypeError.
    if (comments.is_none()) return out;
    const std::size_t count = entry_count(comments, "comments", out);
    for (py::handle item : py::iter(comments)) {
        if (out.size() == count) break;
        if (py::isinstance<PyComment>(item)) {
            const PyComment& c = item.cast<const PyComment&>();
            auto claim = c.claim.shared();
            out.push_back(c.value);
            continue;
        }
        if (PyUnicode_Check(item.ptr())) {
            // Each bare str gets the same position: with `position` 3, ["a", "b"] gives two
            // comments that both have before_record 3, in list order.
            out.push_back(tdm::TdmComment{to_str(item), position});
            continue;
        }
        if (PyTuple_Check(item.ptr()) && PyTuple_GET_SIZE(item.ptr()) == 2) {
            py::handle t = PyTuple_GET_ITEM(item.ptr(), 0);
            py::handle p = PyTuple_GET_ITEM(item.ptr(), 1);
            if (PyUnicode_Check(t.ptr()) && PyLong_Check(p.ptr())) {
                int overflow = 0;
                // Reports a number too large or too small through `overflow` (1 or -1) and returns
                // -1 without raising, so the result means something only when `overflow` is 0.
                const long long signed_value = PyLong_AsLongLongAndOverflow(p.ptr(), &overflow);
                // Zero is accepted. A value of -1 with no overflow is a true negative and goes on
                // to the TypeError.
                if (overflow == 0 && signed_value >= 0) {
                    out.push_back(tdm::TdmComment{to_str(t), static_cast<std::uint64_t>(signed_value)});
                    continue;
                }
                // The number is above the signed 64-bit maximum but may still fit in 64 unsigned
                // bits. For 9223372036854775808, which is 2 to the power 63, the signed read
                // overflows and to_u64 reads it instead. A large negative number sets `overflow`
                // to -1, skips this branch and is refused below.
                if (overflow > 0) {
                    out.push_back(tdm::TdmComment{to_str(t), to_u64(p)});
                    continue;
                }
            }
        }
        throw py::type_error(kCommentsMessage);
    }
    return out;
}

py::list fields_to_py(const std::vector<tdm::TdmField>& fields) {
    // The list is created at full size with empty slots, so the loop must fill each one. to_py
    // takes its argument by value, so each entry is a new object holding a copy, and changing it
    // in Python does not change the vector it came from.
    py::list out(fields.size());
    for (std::size_t i = 0; i < fields.size(); ++i) out[i] = to_py(fields[i]);
    return out;
}

py::list comments_to_py(const std::vector<tdm::TdmComment>& comments) {
    // Built like the field list. The entries keep their vector order and their own before_record,
    // so placement survives the copy.
    py::list out(comments.size());
    for (std::size_t i = 0; i < comments.size(); ++i) out[i] = to_py(comments[i]);
    return out;
}

// Observables and units are held directly, not in a Claimed wrapper. Their classes offer only
// read-only properties, so the value can be copied without taking a claim.
tdm::TdmObservable observable_from_py(py::handle obj) { return value_from_py<tdm::TdmObservable>(obj, "TdmObservable"); }
tdm::TdmUnit unit_from_py(py::handle obj) { return value_from_py<tdm::TdmUnit>(obj, "TdmUnit"); }

void add_field(py::module_& m) {
    using T = tdm::TdmField;
    // Registered as the claimed type because key and value can be set from Python. Reads take a
    // shared claim and writes an exclusive one.
    auto cls = add_class<PyField>(m, "TdmField",
                                  "TdmField(key, value)\n--\n\nA TDM KVN key/value field preserved in parse order.",
                                  py::is_final());
    cls.def(py::init([](py::object key, py::object value) {
                // Braces evaluate from left to right, so a bad key is reported before a bad value.
                return PyField(T{arg_str(key, "key"), arg_str(value, "value")});
            }),
            "__init__(self, key, value)\n--\n\n", py::arg("key"), py::arg("value"));
    // arg_str finishes before the assignment, so a refused value raises and leaves the old key in
    // place.
    claimed_property(
        cls, "key", [](const T& f) { return utf8_str(f.key); }, [](T& f, py::object v) { f.key = arg_str(v, "key"); },
        "KVN keyword.");
    claimed_property(
        cls, "value", [](const T& f) { return utf8_str(f.value); },
        [](T& f, py::object v) { f.value = arg_str(v, "value"); }, "KVN value string.");
    cls.def("__repr__", [](const PyField& self) {
        // One claim covers both reads, so the text shows the key and value of the same moment.
        auto claim = self.claim.shared();
        return utf8_str("TdmField(key=" + quote_text(self.value.key) + ", value=" + quote_text(self.value.value) + ")");
    });
    claimed_equality(cls);
}

void add_comment(py::module_& m) {
    using T = tdm::TdmComment;
    auto cls = add_class<PyComment>(
        m, "TdmComment",
        "TdmComment(text, before_record=0)\n--\n\nA TDM comment retaining its placement among records or fields.",
        py::is_final());
    cls.def(py::init([](py::object text, py::object before_record) {
                return PyComment(T{arg_str(text, "text"), arg_u64(before_record, "before_record")});
            }),
            "__init__(self, text, before_record=0)\n--\n\n", py::arg("text"), py::arg("before_record") = 0);
    claimed_property(
        cls, "text", [](const T& c) { return utf8_str(c.text); }, [](T& c, py::object v) { c.text = arg_str(v, "text"); },
        "Comment text (without the COMMENT keyword or leading space).");
    // The index is not compared with the length of any list, because a comment on its own does not
    // know which container it belongs to.
    claimed_property(
        cls, "before_record", [](const T& c) { return py::int_(c.before_record); },
        [](T& c, py::object v) { c.before_record = arg_u64(v, "before_record"); },
        "Zero-based index of the field or record this comment precedes.");
    cls.def("__repr__", [](const PyComment& self) {
        auto claim = self.claim.shared();
        return utf8_str("TdmComment(text=" + quote_text(self.value.text) +
                        ", before_record=" + std::to_string(self.value.before_record) + ")");
    });
    claimed_equality(cls);
}

void add_unit(py::module_& m) {
    using T = tdm::TdmUnit;
    auto cls = add_class<T>(m, "TdmUnit", "TdmUnit(label)\n--\n\nUnit attached to a TDM tracking data record.",
                            py::is_final());
    // Goes through from_label instead of filling a field, which leaves the meaning of a label to
    // the core type. The property and the repr both read it back through label().
    cls.def(py::init([](py::object label) { return T::from_label(arg_str(label, "label")); }),
            "__init__(self, label)\n--\n\n", py::arg("label"));
    cls.def_property_readonly("label", [](const T& u) { return utf8_str(u.label()); }, "Canonical unit label.");
    cls.def("__repr__", [](const T& u) { return utf8_str("TdmUnit(" + quote_text(u.label()) + ")"); });
    value_equality(cls);
}

void add_observable(py::module_& m) {
    using T = tdm::TdmObservable;
    using K = tdm::TdmObservableKind;
    auto cls = add_class<T>(m, "TdmObservable", "Observable family for a TDM tracking data record.", py::is_final());
    // Python code makes observables through the static methods below. They keep the parts
    // consistent: only the three frequency kinds can take a participant, and only `other` carries
    // a name.
    no_constructor(cls);
    // `cls` is captured by reference because this helper runs only inside this function. The inner
    // lambda is called much later, so it takes `kind` by value.
    auto plain = [&cls](const char* name, K kind, const char* doc) {
        cls.def_static(name, [kind] { return T{kind, std::nullopt, {}}; }, doc);
    };
    auto numbered = [&cls](const char* name, K kind, const char* doc) {
        cls.def_static(
            name,
            [kind](py::object participant) {
                // None, which is also the default, leaves the participant empty. For example,
                // receive_freq(2) stores 2, while receive_freq(300) is refused with an error about
                // `participant`.
                return T{kind,
                         arg_optional(participant, [](py::handle h) { return participant_number(h, "participant"); }),
                         {}};
            },
            doc, py::arg("participant") = py::none());
    };
    plain("range", K::Range, "range()\n--\n\nA `RANGE` observable.");
    plain("doppler_instantaneous", K::DopplerInstantaneous,
          "doppler_instantaneous()\n--\n\nA `DOPPLER_INSTANTANEOUS` observable.");
    plain("doppler_integrated", K::DopplerIntegrated, "doppler_integrated()\n--\n\nA `DOPPLER_INTEGRATED` observable.");
    numbered("receive_freq", K::ReceiveFreq,
             "receive_freq(participant=None)\n--\n\nA `RECEIVE_FREQ` observable with optional participant suffix.");
    numbered("transmit_freq", K::TransmitFreq,
             "transmit_freq(participant=None)\n--\n\nA `TRANSMIT_FREQ` observable with optional participant suffix.");
    numbered("transmit_freq_rate", K::TransmitFreqRate,
             "transmit_freq_rate(participant=None)\n--\n\nA `TRANSMIT_FREQ_RATE` observable with optional "
             "participant suffix.");
    plain("angle1", K::Angle1, "angle1()\n--\n\nAn `ANGLE_1` observable.");
    plain("angle2", K::Angle2, "angle2()\n--\n\nAn `ANGLE_2` observable.");
    // The name is kept as given and not matched against the known keywords: other("RANGE") has
    // kind Other and does not turn into the range observable.
    cls.def_static(
        "other", [](py::object name) { return T{K::Other, std::nullopt, arg_str(name, "name")}; },
        "other(name)\n--\n\nA modeled-as-other TDM data keyword.", py::arg("name"));
    cls.def_property_readonly(
        "kind", [](const T& o) { return utf8_str(tdm::observable_kind_name(o.kind)); },
        "Stable lowercase observable family.");
    cls.def_property_readonly(
        "participant", [](const T& o) { return optional_u8(o.participant); },
        "Participant suffix for indexed frequency observables.");
    // Gives None for the other kinds, so Python never sees their empty name as if it were a
    // keyword.
    cls.def_property_readonly(
        "other_name",
        [](const T& o) { return o.kind == K::Other ? py::object(utf8_str(o.other)) : py::object(py::none()); },
        "Keyword carried by an `other` observable.");
    cls.def("__repr__", [](const T& o) {
        // An `other` observable prints like the call that makes it. The rest print only their
        // kind, so use the `participant` property to tell receive_freq(1) from receive_freq(2).
        if (o.kind == K::Other) return utf8_str("TdmObservable.other(" + quote_text(o.other) + ")");
        return utf8_str("TdmObservable(kind=" + quote_text(tdm::observable_kind_name(o.kind)) + ")");
    });
    value_equality(cls);
}

void add_scalar(py::module_& m) {
    using T = tdm::TdmScalar;
    auto cls = add_class<T>(
        m, "TdmScalar",
        "TdmScalar(text, value)\n--\n\nA numeric TDM record value plus the exact decimal token used to encode it.",
        py::is_final());
    cls.def(py::init([](py::object text, py::object value) {
                // Both parts are stored as given and the text is not parsed here, so it is up to
                // the caller to make them agree. Keeping the text preserves what a float loses:
                // "1.50" with 1.5 still has its last zero.
                return T{arg_str(text, "text"), arg_f64(value, "value")};
            }),
            "__init__(self, text, value)\n--\n\n", py::arg("text"), py::arg("value"));
    cls.def_property_readonly(
        "text", [](const T& s) { return utf8_str(s.text); },
        "Exact decimal or scientific-notation token read from the message.");
    cls.def_property_readonly("value", [](const T& s) { return s.value; }, "Parsed finite `f64` value.");
    cls.def("__repr__", [](const T& s) {
        return utf8_str("TdmScalar(text=" + quote_text(s.text) +
                        ", value=" + veldrian_core::error::display_f64(s.value) + ")");
    });
    value_equality(cls);
}

void add_data_record(py::module_& m) {
    using T = tdm::TdmDataRecord;
    auto cls = add_class<T>(m, "TdmDataRecord",
                            "TdmDataRecord(observable, keyword, epoch, value, unit)\n--\n\n"
                            "One time-tagged TDM tracking data record.",
                            py::is_final());
    cls.def(py::init([](py::object observable, py::object keyword, py::object epoch, py::object value,
                        py::object unit) {
                // Filled in argument order, so the first bad argument is the one reported. A throw
                // drops the local record, and no half-filled one reaches Python.
                T r;
                // observable_from_py knows only the class it expects, so arg_convert adds which
                // argument was wrong. The value and unit below are wrapped for the same reason.
                r.observable = arg_convert("observable", [&] { return observable_from_py(observable); });
                r.keyword = arg_str(keyword, "keyword");
                r.epoch = arg_str(epoch, "epoch");
                r.value = arg_convert("value", [&] { return value_from_py<tdm::TdmScalar>(value, "TdmScalar"); });
                r.unit = arg_convert("unit", [&] { return unit_from_py(unit); });
                return r;
            }),
            "__init__(self, observable, keyword, epoch, value, unit)\n--\n\n", py::arg("observable"),
            py::arg("keyword"), py::arg("epoch"), py::arg("value"), py::arg("unit"));
    // The lambda returns a copy, so each read gives a new Python object. Compare these with `==`,
    // not with `is`.
    cls.def_property_readonly("observable", [](const T& r) { return r.observable; }, "Parsed observable family.");
    cls.def_property_readonly("keyword", [](const T& r) { return utf8_str(r.keyword); }, "Original data keyword.");
    cls.def_property_readonly("epoch", [](const T& r) { return utf8_str(r.epoch); }, "Raw epoch string.");
    cls.def_property_readonly("value", [](const T& r) { return r.value; },
                              "Numeric record value and exact source token.");
    // This and `value_float` are shortcuts to the two parts of `value`, and they avoid building a
    // TdmScalar for each read.
    cls.def_property_readonly(
        "value_text", [](const T& r) { return utf8_str(r.value.text); },
        "Exact decimal or scientific-notation token read from the message.");
    cls.def_property_readonly("value_float", [](const T& r) { return r.value.value; }, "Parsed finite `f64` value.");
    cls.def_property_readonly("unit", [](const T& r) { return r.unit; }, "Unit assigned by CCSDS 503.0-B-2.");
    // Shows the keyword, epoch and exact number text. The observable and unit are left out, so two
    // unequal records can print alike.
    cls.def("__repr__", [](const T& r) {
        return utf8_str("TdmDataRecord(keyword=" + quote_text(r.keyword) + ", epoch=" + quote_text(r.epoch) +
                        ", value_text=" + quote_text(r.value.text) + ")");
    });
    value_equality(cls);
}

void add_participant(py::module_& m) {
    using T = tdm::TdmParticipant;
    auto cls = add_class<T>(m, "TdmParticipant",
                            "TdmParticipant(index, name)\n--\n\nOne named TDM tracking participant.", py::is_final());
    cls.def(py::init([](py::object index, py::object name) {
                return T{participant_number(index, "index"), arg_str(name, "name")};
            }),
            "__init__(self, index, name)\n--\n\n", py::arg("index"), py::arg("name"));
    cls.def_property_readonly("index", [](const T& p) { return p.index; }, "Numeric suffix from `PARTICIPANT_n`.");
    cls.def_property_readonly("name", [](const T& p) { return utf8_str(p.name); }, "Participant name.");
    cls.def("__repr__", [](const T& p) {
        // std::to_string takes the 8-bit index as an integer, so 7 prints as "7" and not as a
        // character.
        return utf8_str("TdmParticipant(index=" + std::to_string(p.index) + ", name=" + quote_text(p.name) + ")");
    });
    value_equality(cls);
}

void add_path(py::module_& m) {
    using T = tdm::TdmPath;
    auto cls = add_class<T>(m, "TdmPath",
                            "TdmPath(key, participants, index=None)\n--\n\n"
                            "A parsed TDM signal path from `PATH`, `PATH_1`, or `PATH_2`.",
                            py::is_final());
    cls.def(py::init([](py::object key, py::object participants, py::object index) {
                T p;
                p.key = arg_str(key, "key");
                // Each entry is checked against 0 to 255 before it is narrowed. The lambda calls
                // to_int_in_range directly, not participant_number, because arg_list is already
                // given the argument's name.
                p.participants = arg_list<std::uint8_t>(participants, "participants", [](py::handle h) {
                    return static_cast<std::uint8_t>(to_int_in_range(h, 0, 255));
                });
                // Stored apart from the key, and the two are not compared: a key of "PATH_1" does
                // not set the index by itself.
                p.index = arg_optional(index, [](py::handle h) { return participant_number(h, "index"); });
                return p;
            }),
            "__init__(self, key, participants, index=None)\n--\n\n", py::arg("key"), py::arg("participants"),
            py::arg("index") = py::none());
    cls.def_property_readonly("key", [](const T& p) { return utf8_str(p.key); }, "Original path keyword.");
    cls.def_property_readonly(
        "index", [](const T& p) { return optional_u8(p.index); }, "Path suffix for `PATH_n`, or `None` for `PATH`.");
    cls.def_property_readonly(
        "participants",
        [](const T& p) {
            // A new list on each read, so appending to it in Python does not change the path.
            py::list out(p.participants.size());
            for (std::size_t i = 0; i < p.participants.size(); ++i) out[i] = py::int_(p.participants[i]);
            return out;
        },
        "Participant indices listed in path order, as a list of ints.\n\n"
        "The indices are built into a list of ints one at a time rather than returned as bytes.");
    cls.def("__repr__", [](const T& p) {
        std::string list;
        for (std::size_t i = 0; i < p.participants.size(); ++i) {
            // The separator goes before each entry but the first. Participants 1, 2, 1 give "1, 2,
            // 1", and an empty path gives "[]" once the brackets are added.
            if (i) list += ", ";
            list += std::to_string(p.participants[i]);
        }
        return utf8_str("TdmPath(key=" + quote_text(p.key) + ", participants=[" + list + "])");
    });
    value_equality(cls);
}

}  // namespace veldrian::bind::tdm_bind
