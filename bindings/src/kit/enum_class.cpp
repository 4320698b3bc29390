/*
 * Builds Python enumeration classes from type specifications and moves values between C++ and
 * their instances. Each instance carries a 64-bit value and a pointer to its class's
 * EnumClassData, which the repr and hash slots read. make_enum_class enters each finished class in
 * a registry, and the conversion functions look a type up there before they read an object as an
 * EnumObject. Class data and registry entries outlive a successful build for good, so the raw
 * pointers between them stay valid.
 */
#include "kit/enum_class.hpp"

#include <string>
#include <utility>
#include <vector>

#include "kit/internal_failure.hpp"
#include "kit/value_class.hpp"

namespace veldrian::bind {
namespace {

// What a class made here keeps for the life of the process.
struct EnumClassData {
    std::string qualified_name;  // "veldrian._veldrian.<Name>"
    std::string name;
    std::string doc;
    std::vector<std::pair<std::int64_t, std::string>> reprs;  // value, "Cls.MEMBER"
    // Borrowed pointers: the class dictionary owns the members.
    std::vector<std::pair<std::int64_t, PyObject*>> members;  // value, member
    Py_hash_t (*hash)(std::int64_t) = nullptr;
};

// Starts with the standard object header, so a PyObject pointer to an instance can be cast to this
// type and back.
struct EnumObject {
    PyObject_HEAD
    std::int64_t value;
    const EnumClassData* data;
};

// Classes made so far; read and written only under the interpreter lock.
std::vector<std::pair<PyTypeObject*, EnumClassData*>>& registry() {
    // Allocated once and never destroyed, so no static destructor takes the table away at process
    // exit.
    static auto* classes = new std::vector<std::pair<PyTypeObject*, EnumClassData*>>();
    return *classes;
}

// Compares exact type pointers. Null means the type was not made here, and callers use that as
// their test for a foreign object.
const EnumClassData* data_of_type(PyTypeObject* type) {
    for (const auto& [t, data] : registry()) {
        if (t == type) {
            return data;
        }
    }
    return nullptr;
}

EnumObject* as_enum(PyObject* self) { return reinterpret_cast<EnumObject*>(self); }

void enum_dealloc(PyObject* self) {
    PyTypeObject* type = Py_TYPE(self);
    type->tp_free(self);
    // An instance of a heap type owns a reference to its type. It is dropped last because tp_free
    // is read from that type.
    Py_DECREF(type);
}

PyObject* enum_repr(PyObject* self) {
    const EnumObject* obj = as_enum(self);
    for (const auto& [value, text] : obj->data->reprs) {
        if (value == obj->value) {
            return PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size()));
        }
    }
    // Fallback for a value with no listed text: value 7 in a class named Mode gives "Mode.7".
    return PyUnicode_FromFormat("%s.%lld", obj->data->name.c_str(), static_cast<long long>(obj->value));
}

PyObject* enum_int(PyObject* self) { return PyLong_FromLongLong(as_enum(self)->value); }

Py_hash_t enum_hash(PyObject* self) {
    const EnumObject* obj = as_enum(self);
    Py_hash_t h = obj->data->hash(obj->value);
    return h == -1 ? -2 : h;  // -1 signals an error to the interpreter
}

PyObject* not_implemented() { Py_RETURN_NOTIMPLEMENTED; }

PyObject* enum_richcompare(PyObject* self, PyObject* other, int op) {
    if (op < Py_LT || op > Py_GE) {
        return not_implemented();
    }
    std::int64_t value = 0;
    // The class fills nb_int but not nb_index, so a member of another enumeration class ends as
    // NotImplemented instead of being compared by number.
    if (Py_TYPE(other) == Py_TYPE(self)) {
        value = as_enum(other)->value;
    } else if (PyIndex_Check(other)) {
        PyObject* index = PyNumber_Index(other);
        // An exception raised by `__index__` is dropped, so the comparison yields NotImplemented
        // rather than failing.
        if (index == nullptr) {
            PyErr_Clear();
            return not_implemented();
        }
        int overflow = 0;
        long long v = PyLong_AsLongLongAndOverflow(index, &overflow);
        Py_DECREF(index);
        // -1 is both a real value and the error mark, so PyErr_Occurred tells the two apart. An
        // integer such as 2**63 sets overflow and is NotImplemented too.
        if (overflow != 0 || (v == -1 && PyErr_Occurred())) {
            PyErr_Clear();
            return not_implemented();
        }
        value = static_cast<std::int64_t>(v);
    } else {
        return not_implemented();
    }
    const bool equal = as_enum(self)->value == value;
    switch (op) {
        case Py_EQ: return PyBool_FromLong(equal);
        case Py_NE: return PyBool_FromLong(!equal);
        default: return not_implemented();
    }
}

}  // namespace

py::object make_enum_class(const EnumClassSpec& spec) {
    auto* data = new EnumClassData();  // lives as long as the class: the process
    // The texts live in `data`, not in locals, so pointers into them given to the type remain good
    // after this call.
    data->qualified_name = std::string(kValueClassModule) + "." + spec.name;
    data->name = spec.name;
    data->hash = spec.hash;
    if (spec.doc != nullptr) {
        data->doc = spec.doc;
    }

    std::vector<PyType_Slot> slots = {
        {Py_tp_new, reinterpret_cast<void*>(&refuse_construction)},
        {Py_tp_dealloc, reinterpret_cast<void*>(&enum_dealloc)},
        {Py_tp_repr, reinterpret_cast<void*>(&enum_repr)},
        {Py_nb_int, reinterpret_cast<void*>(&enum_int)},
        {Py_tp_richcompare, reinterpret_cast<void*>(&enum_richcompare)},
    };
    if (spec.doc != nullptr) {
        slots.push_back({Py_tp_doc, const_cast<char*>(data->doc.c_str())});
    }
    if (spec.hash != nullptr) {
        slots.push_back({Py_tp_hash, reinterpret_cast<void*>(&enum_hash)});
    } else {
        // Equality without a hash: `__hash__` is None.
        slots.push_back({Py_tp_hash, reinterpret_cast<void*>(&PyObject_HashNotImplemented)});
    }
    if (spec.methods != nullptr) {
        slots.push_back({Py_tp_methods, spec.methods});
    }
    if (spec.getset != nullptr) {
        slots.push_back({Py_tp_getset, spec.getset});
    }
    slots.push_back({0, nullptr});

    PyType_Spec type_spec = {
        data->qualified_name.c_str(),
        static_cast<int>(sizeof(EnumObject)),
        0,
        // No Py_TPFLAGS_BASETYPE: the class cannot be subclassed.
        Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE,
        slots.data(),
    };
    // The interpreter takes `__module__` from the part of the name before the last dot and
    // `__qualname__` from the part after it.
    PyObject* raw = PyType_FromSpec(&type_spec);
    if (raw == nullptr) {
        // No type or instance refers to `data` yet, so it can be freed here.
        delete data;
        throw py::error_already_set();
    }
    py::object type = py::reinterpret_steal<py::object>(raw);
    auto* type_object = reinterpret_cast<PyTypeObject*>(raw);

    for (const EnumMember& member : spec.members) {
        // tp_alloc is called directly because tp_new refuses every construction.
        PyObject* instance = type_object->tp_alloc(type_object, 0);
        if (instance == nullptr) {
            throw py::error_already_set();
        }
        as_enum(instance)->value = member.value;
        as_enum(instance)->data = data;
        // The class dictionary holds the member for the life of the class.
        if (PyDict_SetItemString(type_object->tp_dict, member.name, instance) != 0) {
            Py_DECREF(instance);
            throw py::error_already_set();
        }
        data->members.emplace_back(member.value, instance);
        data->reprs.emplace_back(member.value, data->name + "." + member.name);
        // The dictionary took its own reference, which keeps the pointer stored in data->members
        // alive.
        Py_DECREF(instance);
    }
    // The members were written straight into tp_dict, since the immutable flag rules out ordinary
    // attribute assignment; the interpreter's attribute cache has to be told of the change.
    PyType_Modified(type_object);
    registry().emplace_back(type_object, data);
    return type;
}

// The spec is used only while the cell is empty; later calls return the stored class whatever spec
// they pass.
py::object EnumClassCell::get(const EnumClassSpec& spec) {
    if (type_ == nullptr) {
        py::object made = make_enum_class(spec);
        // Building may run interpreter code; a class stored meanwhile wins.
        // The loser is kept alive too: the member table refers to it.
        PyObject* ptr = made.release().ptr();
        if (type_ == nullptr) {
            type_ = ptr;
        }
    }
    return py::reinterpret_borrow<py::object>(type_);
}

bool enum_is_instance(py::handle cls, py::handle obj) {
    // The type must match exactly. The registry test rejects classes not made here: with `cls` int
    // and `obj` 5 the types agree, but the result is false.
    return reinterpret_cast<PyObject*>(Py_TYPE(obj.ptr())) == cls.ptr() &&
           data_of_type(Py_TYPE(obj.ptr())) != nullptr;
}

std::int64_t enum_value(py::handle obj) {
    // Without this check the cast below would read `value` from an object with some other layout.
    if (data_of_type(Py_TYPE(obj.ptr())) == nullptr) {
        throw InternalFailure("enum_value called on an object that is no enumeration member");
    }
    return as_enum(obj.ptr())->value;
}

std::int64_t enum_value_from_py(py::handle cls, py::handle obj) {
    if (!enum_is_instance(cls, obj)) {
        const EnumClassData* data = data_of_type(reinterpret_cast<PyTypeObject*>(cls.ptr()));
        throw type_conversion_error(obj, data != nullptr ? data->name : std::string("enumeration"));
    }
    return as_enum(obj.ptr())->value;
}

py::object enum_member(py::handle cls, std::int64_t value) {
    const EnumClassData* data = data_of_type(reinterpret_cast<PyTypeObject*>(cls.ptr()));
    if (data != nullptr) {
        // The first match wins, so if two names share a value the one listed earlier is returned.
        for (const auto& [v, member] : data->members) {
            if (v == value) {
                return py::reinterpret_borrow<py::object>(member);
            }
        }
    }
    throw InternalFailure("no member of the enumeration class has value " + std::to_string(value));
}

py::object enum_new_instance(py::handle cls, std::int64_t value) {
    // This lookup rejects a value without a member and also supplies the type and class data for
    // the new instance.
    py::object member = enum_member(cls, value);
    PyTypeObject* type = Py_TYPE(member.ptr());
    PyObject* instance = type->tp_alloc(type, 0);
    if (instance == nullptr) {
        throw py::error_already_set();
    }
    as_enum(instance)->value = value;
    as_enum(instance)->data = as_enum(member.ptr())->data;
    return py::reinterpret_steal<py::object>(instance);
}

}  // namespace veldrian::bind
