// Reading the `scenario` argument: JSON text and bytes go to the core's
// readers, anything else is read as a Python mapping through the same record
// layer, with Python objects as the source of values.
//
// Records read directly take their keys from the mapping in its own order
// and leave unlisted keys' values unread. The tagged sections (receiver,
// constellation, ionosphere, troposphere) are first turned into plain data
// and read as a JSON tagged object's collected members are, so inside them
// a bool is no number and a sequence may stand for a record.
#include <Python.h>
#include <pybind11/pybind11.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kit/args.hpp"
#include "kit/value_class.hpp"
#include "scenario/reader.hpp"
#include "scenario/parts.hpp"

namespace veldrian::bind::scenario {

namespace {

using sc::PlainValue;
using Kind = PlainValue::Kind;

// The message of the Python error in flight, which is cleared.
std::string take_error_text() {
    py::error_already_set error;
    try {
        return py::str(error.value()).cast<std::string>();
    } catch (py::error_already_set&) {
        return "unreadable error";
    }
}

// The items of a sequence or set as a list or tuple; null with the Python
// error set when they cannot be read. A sequence is read length first, so a
// huge len() is refused before any item is read; a set holds what its
// length says.
PyObject* fast_sequence(PyObject* obj) {
    if (PyAnySet_Check(obj)) return PySequence_Fast(obj, "expected a sequence");
    try {
        return arg_fast_sequence(obj, "scenario").release().ptr();
    } catch (py::error_already_set& e) {
        e.restore();
        return nullptr;
    }
}

bool is_mapping(PyObject* obj) {
    if (PyDict_Check(obj)) return true;
    static PyObject* mapping = [] {
        py::object abc = py::module_::import("collections.abc");
        return py::object(abc.attr("Mapping")).release().ptr();
    }();
    const int is = PyObject_IsInstance(obj, mapping);
    if (is < 0) PyErr_Clear();
    return is == 1;
}

bool is_sequence(PyObject* obj) {
    return !PyUnicode_Check(obj) && !PyBytes_Check(obj) && !PyByteArray_Check(obj) && PySequence_Check(obj) != 0;
}

// Sets read as sequences too, in their iteration order.
bool is_plain_sequence(PyObject* obj) { return is_sequence(obj) || PyAnySet_Check(obj); }

// UTF-8 of a str, or the interpreter's encoding error.
bool utf8_of(PyObject* text, std::string& out, std::string& error) {
    Py_ssize_t size = 0;
    const char* data = PyUnicode_AsUTF8AndSize(text, &size);
    if (data == nullptr) {
        error = take_error_text();
        return false;
    }
    out.assign(data, static_cast<std::size_t>(size));
    return true;
}

// A mapping's keys and values, in the mapping's order.
bool mapping_lists(PyObject* obj, py::object& keys, py::object& values, std::string& error) {
    PyObject* k = PyDict_Check(obj) ? PyDict_Keys(obj) : PyMapping_Keys(obj);
    if (k == nullptr) {
        error = take_error_text();
        return false;
    }
    keys = py::reinterpret_steal<py::object>(k);
    PyObject* v = PyDict_Check(obj) ? PyDict_Values(obj) : PyMapping_Values(obj);
    if (v == nullptr) {
        error = take_error_text();
        return false;
    }
    values = py::reinterpret_steal<py::object>(v);
    if (PyList_GET_SIZE(keys.ptr()) != PyList_GET_SIZE(values.ptr())) {
        error = "mapping changed size while being read";
        return false;
    }
    return true;
}

// Python data as plain values, at most `kMaxOpenContainers` containers deep.
class PlainConverter {
public:
    bool convert(PyObject* obj, PlainValue& out, std::size_t depth = 0) {
        if (obj == Py_None) {
            out.kind = Kind::Unit;
            return true;
        }
        if (PyBool_Check(obj)) {
            out.kind = Kind::Bool;
            out.boolean = obj == Py_True;
            return true;
        }
        if (PyLong_Check(obj)) return integer(obj, out);
        if (PyFloat_Check(obj)) {
            out.kind = Kind::Double;
            out.double_value = PyFloat_AS_DOUBLE(obj);
            return true;
        }
        if (PyUnicode_Check(obj)) {
            out.kind = Kind::String;
            return utf8_of(obj, out.text, error);
        }
        if (PyBytes_Check(obj) || PyByteArray_Check(obj)) {
            out.kind = Kind::Bytes;
            const bool bytes = PyBytes_Check(obj);
            const char* data = bytes ? PyBytes_AS_STRING(obj) : PyByteArray_AS_STRING(obj);
            const Py_ssize_t size = bytes ? PyBytes_GET_SIZE(obj) : PyByteArray_GET_SIZE(obj);
            out.text.assign(data, static_cast<std::size_t>(size));
            return true;
        }
        const bool mapping = is_mapping(obj);
        if (!mapping && !is_plain_sequence(obj)) {
            error = "unsupported type " + type_qualname(obj);
            return false;
        }
        // A self-referential or very deep container stops here rather than
        // exhausting the stack.
        if (depth + 1 > sc::kMaxOpenContainers) {
            error = "recursion limit exceeded";
            return false;
        }
        if (mapping) return map(obj, out, depth + 1);
        return sequence(obj, out, depth + 1);
    }

    std::string error;

private:
    bool integer(PyObject* obj, PlainValue& out) {
        int overflow = 0;
        const long long value = PyLong_AsLongLongAndOverflow(obj, &overflow);
        if (value == -1 && PyErr_Occurred()) {
            error = take_error_text();
            return false;
        }
        if (overflow == 0) {
            if (value < 0) {
                out.kind = Kind::Negative;
                out.negative_value = value;
            } else {
                out.kind = Kind::Unsigned;
                out.unsigned_value = static_cast<std::uint64_t>(value);
            }
            return true;
        }
        const unsigned long long big = PyLong_AsUnsignedLongLong(obj);
        if (big == static_cast<unsigned long long>(-1) && PyErr_Occurred()) {
            error = take_error_text();
            return false;
        }
        out.kind = Kind::Unsigned;
        out.unsigned_value = big;
        return true;
    }

    bool map(PyObject* obj, PlainValue& out, std::size_t depth) {
        py::object keys;
        py::object values;
        if (!mapping_lists(obj, keys, values, error)) return false;
        out.kind = Kind::Map;
        const Py_ssize_t n = PyList_GET_SIZE(keys.ptr());
        out.keys.reserve(static_cast<std::size_t>(n));
        out.items.reserve(static_cast<std::size_t>(n));
        for (Py_ssize_t i = 0; i < n; ++i) {
            PyObject* key = PyList_GET_ITEM(keys.ptr(), i);
            if (PyUnicode_Check(key)) {
                if (!utf8_of(key, out.keys.emplace_back(), error)) return false;
                if (!out.key_values.empty()) out.key_values.emplace_back().kind = Kind::String;
            } else {
                // Keys of other kinds are kept as values; those before the
                // first of them were text.
                if (out.key_values.empty()) {
                    out.key_values.resize(out.keys.size());
                    for (PlainValue& text_key : out.key_values) text_key.kind = Kind::String;
                }
                PlainValue& held = out.key_values.emplace_back();
                if (!convert(key, held, depth)) return false;
                out.keys.emplace_back(held.kind == Kind::Bytes ? held.text : std::string());
            }
            if (!convert(PyList_GET_ITEM(values.ptr(), i), out.items.emplace_back(), depth)) return false;
        }
        return true;
    }

    bool sequence(PyObject* obj, PlainValue& out, std::size_t depth) {
        PyObject* fast = fast_sequence(obj);
        if (fast == nullptr) {
            error = take_error_text();
            return false;
        }
        const py::object held = py::reinterpret_steal<py::object>(fast);
        out.kind = Kind::Seq;
        const Py_ssize_t n = PySequence_Fast_GET_SIZE(fast);
        out.items.reserve(static_cast<std::size_t>(n));
        for (Py_ssize_t i = 0; i < n; ++i) {
            // Read through the held list or tuple: a sequence that changes
            // itself while converted is read as it was.
            if (!convert(PySequence_Fast_GET_ITEM(fast, i), out.items.emplace_back(), depth)) return false;
        }
        return true;
    }
};

// How a refusal names a Python value: as its plain form for the kinds
// that have one, else by its type.
std::string describe_py(PyObject* obj) {
    if (PyUnicode_Check(obj)) {
        std::string text;
        std::string ignored;
        if (!utf8_of(obj, text, ignored)) {
            PyObject* repr = PyObject_ASCII(obj);
            if (repr == nullptr) return "string";
            const py::object held = py::reinterpret_steal<py::object>(repr);
            return "string " + std::string(PyUnicode_AsUTF8(repr));
        }
        PlainValue v;
        v.kind = Kind::String;
        v.text = std::move(text);
        return sc::describe(v);
    }
    if (is_mapping(obj)) return "map";
    if (is_plain_sequence(obj)) return "sequence";
    PlainConverter converter;
    PlainValue v;
    if (!converter.convert(obj, v)) return type_qualname(obj);
    return sc::describe(v);
}

// The record layer's source over Python objects.
class PySource final : public sc::RecordSource {
public:
    explicit PySource(py::handle root) : current_(root.ptr()) {}

    std::string error;

    bool open_record(std::string_view struct_text, Form& form) override {
        form = Form::Object;
        if (!is_mapping(current_)) return wrong_type(struct_text);
        Frame frame;
        if (!mapping_lists(current_, frame.keys, frame.values, error)) return false;
        frames_.push_back(std::move(frame));
        return true;
    }

    bool next_key(std::size_t index, std::string_view& key, bool& done) override {
        Frame& frame = frames_.back();
        const auto n = static_cast<std::size_t>(PyList_GET_SIZE(frame.keys.ptr()));
        if (index >= n) {
            frames_.pop_back();
            done = true;
            return true;
        }
        done = false;
        PyObject* k = PyList_GET_ITEM(frame.keys.ptr(), static_cast<Py_ssize_t>(index));
        if (!PyUnicode_Check(k)) return fail("dict keys must have type str");
        if (!utf8_of(k, key_, error)) return false;
        key = key_;
        current_ = PyList_GET_ITEM(frame.values.ptr(), static_cast<Py_ssize_t>(index));
        return true;
    }

    bool member_value() override { return true; }
    bool skip_value() override { return true; }

    bool next_element(std::size_t index, bool& more) override {
        Frame& frame = frames_.back();
        PyObject* fast = frame.values.ptr();
        if (static_cast<Py_ssize_t>(index) >= PySequence_Fast_GET_SIZE(fast)) {
            frames_.pop_back();
            more = false;
            return true;
        }
        more = true;
        current_ = PySequence_Fast_GET_ITEM(fast, static_cast<Py_ssize_t>(index));
        return true;
    }

    bool close_array() override { return true; }

    bool open_sequence() override {
        if (!is_sequence(current_)) return wrong_type("a sequence");
        PyObject* fast = fast_sequence(current_);
        if (fast == nullptr) return fail(take_error_text());
        Frame frame;
        frame.values = py::reinterpret_steal<py::object>(fast);
        frames_.push_back(std::move(frame));
        return true;
    }

    bool read_f64(double& out) override {
        const double value = PyFloat_AsDouble(current_);
        if (value == -1.0 && PyErr_Occurred()) return fail(take_error_text());
        out = value;
        return true;
    }

    bool read_unsigned(std::uint64_t max, const char*, std::uint64_t& out) override {
        // The interpreter's integer conversion: a float is refused, a
        // negative or too large value is its overflow.
        PyObject* index = PyNumber_Index(current_);
        if (index == nullptr) return fail(take_error_text());
        const py::object held = py::reinterpret_steal<py::object>(index);
        const unsigned long long value = PyLong_AsUnsignedLongLong(index);
        if (value == static_cast<unsigned long long>(-1) && PyErr_Occurred()) return fail(take_error_text());
        if (value > max) return fail("Python int too large to convert to C unsigned int");
        out = value;
        return true;
    }

    bool read_text(std::string& out) override {
        if (!PyUnicode_Check(current_)) return wrong_type("a string");
        return utf8_of(current_, out, error);
    }

    bool read_bool(bool& out) override {
        // Any object's truth value, except a text: "false" must not read
        // as true.
        if (PyUnicode_Check(current_)) return wrong_type("a boolean");
        const int truth = PyObject_IsTrue(current_);
        if (truth < 0) return fail(take_error_text());
        out = truth == 1;
        return true;
    }

    bool read_system(sc::GnssSystem& out) override {
        PlainConverter converter;
        PlainValue plain;
        if (!converter.convert(current_, plain)) return fail(std::move(converter.error));
        auto system = sc::system_from_plain(plain);
        if (!system) return fail(std::move(system.error()));
        out = *system;
        return true;
    }

    bool read_numbers(std::span<double> out) override {
        const std::string expected = "an array of length " + std::to_string(out.size());
        if (!is_sequence(current_)) return wrong_type(expected);
        PyObject* fast = fast_sequence(current_);
        if (fast == nullptr) return fail(take_error_text());
        const py::object held = py::reinterpret_steal<py::object>(fast);
        const auto n = static_cast<std::size_t>(PySequence_Fast_GET_SIZE(fast));
        for (std::size_t i = 0; i < n && i < out.size(); ++i) {
            current_ = PySequence_Fast_GET_ITEM(fast, static_cast<Py_ssize_t>(i));
            if (!read_f64(out[i])) return false;
        }
        if (n < out.size()) return fail("invalid length " + std::to_string(n) + ", expected " + expected);
        if (n > out.size()) {
            return fail("invalid length " + std::to_string(n) + ", expected " + std::to_string(out.size()) +
                        " elements in sequence");
        }
        return true;
    }

    bool read_tagged(sc::TaggedKind kind, sc::TaggedParts& out) override {
        PlainConverter converter;
        PlainValue plain;
        if (!converter.convert(current_, plain)) return fail(std::move(converter.error));
        auto parts = sc::split_tagged(std::move(plain), kind, sc::PlainOrigin::Python);
        if (!parts) return fail(std::move(parts.error()));
        out = std::move(*parts);
        return true;
    }

    bool fail(std::string message) override {
        error = std::move(message);
        return false;
    }
    bool fail_after_tagged(std::string message, Form) override { return fail(std::move(message)); }

private:
    struct Frame {
        py::object keys;    // a mapping's key list (records)
        py::object values;  // its value list, or the list or tuple of a sequence
    };
    std::vector<Frame> frames_;
    PyObject* current_ = nullptr;  // borrowed from the root or a frame's lists
    std::string key_;

    bool wrong_type(std::string_view expected) {
        return fail("invalid type: " + describe_py(current_) + ", expected " + std::string(expected));
    }
};

}  // namespace

PendingError scenario_parse_err(const veldrian_core::format::json::JsonError& error) {
    return PendingError(&value_error_class, error.message);
}

sc::Scenario scenario_from_py(py::handle scenario) {
    PyObject* obj = scenario.ptr();
    if (PyUnicode_Check(obj)) {
        Py_ssize_t size = 0;
        const char* data = PyUnicode_AsUTF8AndSize(obj, &size);
        if (data != nullptr) {
            auto read = sc::scenario_from_json_text(std::string_view(data, static_cast<std::size_t>(size)));
            if (!read) throw scenario_parse_err(read.error());
            return std::move(*read);
        }
        // A text with a lone surrogate is no JSON text: the mapping reader
        // refuses it below.
        PyErr_Clear();
    } else if (PyBytes_Check(obj) || PyByteArray_Check(obj)) {
        const bool bytes = PyBytes_Check(obj);
        const char* data = bytes ? PyBytes_AS_STRING(obj) : PyByteArray_AS_STRING(obj);
        const Py_ssize_t size = bytes ? PyBytes_GET_SIZE(obj) : PyByteArray_GET_SIZE(obj);
        auto read = sc::scenario_from_json_bytes(std::string_view(data, static_cast<std::size_t>(size)));
        if (!read) throw scenario_parse_err(read.error());
        return std::move(*read);
    }
    PySource source(scenario);
    sc::Scenario out;
    if (!sc::read_scenario(source, out)) throw PendingError(&value_error_class, std::move(source.error));
    return out;
}

}  // namespace veldrian::bind::scenario
