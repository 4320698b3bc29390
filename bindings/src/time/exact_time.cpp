// The `exact_time` binding module: exact epochs and epoch queries, which
// compare and hash by exact value. Objects are immutable; every operation
// returns a new object.
#include <pybind11/pybind11.h>

#include <array>
#include <compare>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <utility>

#include "astro/time/exact.hpp"
#include "hash/siphash.hpp"
#include "kit/args.hpp"
#include "kit/civil_args.hpp"
#include "kit/module.hpp"
#include "kit/repr.hpp"
#include "kit/value_class.hpp"
#include "registry.hpp"

namespace veldrian::bind {
namespace {

namespace core = veldrian_core::astro::time::exact;
using core::ExactEpoch;
using core::ExactEpochQuery;

// NotImplemented is a shared singleton, so a new reference is taken before handing it out.
// Returning it, rather than raising, lets Python try the other operand's method before it settles
// the comparison.
py::object not_implemented() { return py::reinterpret_borrow<py::object>(Py_NotImplemented); }

// Returns a reference to the value inside the Python object, without a copy, so it may be used
// only while that object is alive. The explicit return type on the lambda is what keeps it a
// reference.
const ExactEpoch& epoch_arg(py::handle obj, const char* name) {
    return arg_convert(name, [&]() -> const ExactEpoch& { return value_from_py<ExactEpoch>(obj, "ExactEpoch"); });
}

const ExactEpochQuery& query_arg(py::handle obj, const char* name) {
    return arg_convert(name, [&]() -> const ExactEpochQuery& {
        return value_from_py<ExactEpochQuery>(obj, "ExactEpochQuery");
    });
}

// The core signals a refused input with an empty optional and gives no reason, so each caller
// supplies a message that covers its own cases.
template <typename T>
T or_value_error(std::optional<T> value, const char* message) {
    if (!value) throw py::value_error(message);
    return std::move(*value);
}

// ------------------------------------------------------------ ExactEpoch

ExactEpoch epoch_new(py::object seconds, py::object attoseconds) {
    // The whole seconds are signed but the attoseconds are not, so the fraction counts forward
    // from the whole second. Half a second before the origin is therefore seconds -1 with
    // 500000000000000000 attoseconds.
    const std::int64_t s = arg_i64(seconds, "seconds");
    const std::uint64_t a = arg_u64(attoseconds, "attoseconds");
    return or_value_error(ExactEpoch::from_parts(s, a), "attoseconds must be below one second");
}

ExactEpoch epoch_from_civil(py::object year, py::object month, py::object day, py::object hour,
                            py::object minute, py::object second) {
    // The epoch's own calendar check judges the fields (a uniform count of
    // days, so hour 24 and 60 s carry on).
    const auto [y, mo, d, h, mi, s] = arg_civil_fields(year, month, day, hour, minute, second);
    // A negative month or day becomes a value far beyond any month or day
    // length, which the calendar check refuses.
    return or_value_error(ExactEpoch::from_civil(y, static_cast<std::uint32_t>(mo),
                                                 static_cast<std::uint32_t>(d), h, mi, s),
                          "civil fields do not name a representable epoch");
}

// Gives an epoch and can refuse a finite number that lies outside the representable range, whereas
// the binary variant below gives a query and refuses only values that are not finite.
ExactEpoch epoch_from_j2000_seconds(py::object seconds) {
    return or_value_error(ExactEpoch::from_j2000_seconds(arg_f64(seconds, "seconds")),
                          "seconds must name a representable finite epoch");
}

// Registered as a static method on both classes. Even when called on ExactEpoch it returns an
// ExactEpochQuery.
ExactEpochQuery query_from_binary_j2000_seconds(py::object seconds) {
    return or_value_error(ExactEpoch::from_binary_j2000_seconds(arg_f64(seconds, "seconds")),
                          "seconds must be finite");
}

// SipHash-1-3 under the zero key over the four stored numbers, little-endian:
// equal epochs have equal fields, so they hash alike.
std::int64_t epoch_hash(const ExactEpoch& e) {
    // 26 bytes hold the fields without gaps: 8 for the seconds, 8 for the attoseconds, 8 for the
    // residue digits and 2 for its places. A field that takes part in equality and changes size
    // needs this layout adjusted.
    std::array<std::uint8_t, 26> bytes{};
    // Writes the low n bytes of v, lowest first, by shifting, so the result does not depend on the
    // machine's byte order. With v = 0x0102 and n = 2 the bytes are 02, 01.
    const auto put = [&bytes](std::size_t at, std::uint64_t v, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) bytes[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    put(0, static_cast<std::uint64_t>(e.seconds), 8);
    put(8, e.attoseconds, 8);
    put(16, static_cast<std::uint64_t>(e.residue.digits), 8);
    put(24, e.residue.places, 2);
    const auto h = static_cast<std::int64_t>(veldrian_core::hash::siphash13(bytes));
    // CPython reserves -1 as the error return of a hash function, so that value is moved to -2, as
    // Python's own integers do. The extra collision is harmless because equality still decides.
    return h == -1 ? -2 : h;
}

// Shows the stored fields under the names of the Python properties, not a rounded number of
// seconds, so epochs that differ in a stored field also print differently.
std::string epoch_repr(const ExactEpoch& e) {
    return Repr("ExactEpoch")
        .field("whole_seconds", plain(e.seconds))
        .field("attoseconds", plain(e.attoseconds))
        .field("sub_attosecond",
               "(" + plain(e.residue.digits) + ", " + plain(e.residue.places) + ")")
        .str();
}

// Makes one ordering method from a test on the three-way result, so all four operators rest on the
// same core comparison. For `a < b` with a earlier, `a <=> b` is less, and the test `c < 0` gives
// True.
template <typename Compare>
auto epoch_order(Compare compare) {
    return [compare](const ExactEpoch& self, py::handle other) -> py::object {
        // With any other type both operands end up declining, and Python then raises TypeError for
        // an ordering.
        if (!py::isinstance<ExactEpoch>(other)) return not_implemented();
        return py::bool_(compare(self <=> other.cast<const ExactEpoch&>()));
    };
}

// ------------------------------------------------------- ExactEpochQuery

std::string query_repr(const ExactEpochQuery& q) {
    return Repr("ExactEpochQuery").field("j2000_seconds", plain(q.j2000_seconds())).str();
}

// `!=` is the negation of the full `==` comparison, fallbacks included.
py::object negated_equality(py::object self, py::object other) {
    // Goes through Python's own `==`, so for `epoch != 5` both sides decline, Python falls back to
    // identity, which is False, and the negation gives True. Negating the result of `__eq__`
    // directly would not work, as it may be NotImplemented.
    return py::bool_(!self.equal(other));
}

}  // namespace

// Registers both classes. Neither has a public constructor, so instances come from the static
// factories and from methods that return new values.
void register_exact_time(py::module_& module) {
    auto epoch = add_class<ExactEpoch>(module, "ExactEpoch", "");
    value_class_module(epoch);
    no_constructor(epoch);
    epoch.def_static("new", &epoch_new, "new(seconds, attoseconds)\n--\n\n", py::arg("seconds"),
                     py::arg("attoseconds"));
    epoch.attr("ATTOSECONDS_PER_SECOND") = py::int_(core::kAttosecondsPerSecond);
    // The class must already be registered when this cast runs, since pybind11 looks the type up
    // to build the instance. The attribute is a single shared object.
    epoch.attr("J2000") = py::cast(ExactEpoch::j2000());
    epoch.def_static("from_civil", &epoch_from_civil,
                     "from_civil(year, month, day, hour=0, minute=0, second=0.0)\n--\n\n",
                     py::arg("year"), py::arg("month"), py::arg("day"), py::arg("hour") = 0,
                     py::arg("minute") = 0, py::arg("second") = 0.0);
    epoch.def_static("from_j2000_seconds", &epoch_from_j2000_seconds,
                     "from_j2000_seconds(seconds)\n--\n\n", py::arg("seconds"));
    epoch.def_static("from_binary_j2000_seconds", &query_from_binary_j2000_seconds,
                     "from_binary_j2000_seconds(seconds)\n--\n\n", py::arg("seconds"));
    epoch.def_property_readonly("whole_seconds", [](const ExactEpoch& e) { return e.seconds; });
    epoch.def_property_readonly("attoseconds", [](const ExactEpoch& e) { return e.attoseconds; });
    // The residue is the part finer than an attosecond, given as its stored digits and places.
    // Together with `whole_seconds` and `attoseconds` it completes the stored value, which
    // `j2000_seconds` gives only as one number.
    epoch.def_property_readonly("sub_attosecond", [](const ExactEpoch& e) {
        return py::make_tuple(e.residue.digits, e.residue.places);
    });
    epoch.def(
        "j2000_seconds", [](const ExactEpoch& e) { return e.j2000_seconds(); },
        "j2000_seconds($self)\n--\n\n");
    // Two numbers are returned because one double is too coarse: near Julian date 2450000
    // neighbouring doubles are 2^-31 day apart, about 40 microseconds.
    epoch.def(
        "split_julian_date",
        [](const ExactEpoch& e) {
            const auto [whole, fraction] = e.split_julian_date();
            return py::make_tuple(whole, fraction);
        },
        "split_julian_date($self)\n--\n\n");
    epoch.def(
        "seconds_since",
        [](const ExactEpoch& e, py::object earlier) {
            return e.seconds_since(epoch_arg(earlier, "earlier"));
        },
        "seconds_since($self, earlier)\n--\n\n", py::arg("earlier"));
    // An argument that is not a number fails in arg_f64 with an error naming `seconds`; a number
    // the core cannot add gets the message below. The epoch itself is unchanged either way.
    epoch.def(
        "checked_add_seconds",
        [](const ExactEpoch& e, py::object seconds) {
            return or_value_error(e.checked_add_seconds(arg_f64(seconds, "seconds")),
                                  "addition does not produce a representable epoch");
        },
        "checked_add_seconds($self, seconds)\n--\n\n", py::arg("seconds"));
    epoch.def(
        "checked_sub_seconds",
        [](const ExactEpoch& e, py::object seconds) {
            return or_value_error(e.checked_sub_seconds(arg_f64(seconds, "seconds")),
                                  "subtraction does not produce a representable epoch");
        },
        "checked_sub_seconds($self, seconds)\n--\n\n", py::arg("seconds"));
    epoch.def(
        "query", [](const ExactEpoch& e) { return e.query(); }, "query($self)\n--\n\n");
    epoch.def("__repr__", &epoch_repr);
    epoch.def("__hash__", &epoch_hash);
    // Equality and the hash must keep covering the same fields, since equal epochs with different
    // hashes would get lost in dicts and sets.
    epoch.def(
        "__eq__",
        [](const ExactEpoch& self, py::handle other) -> py::object {
            if (!py::isinstance<ExactEpoch>(other)) return not_implemented();
            return py::bool_(self == other.cast<const ExactEpoch&>());
        },
        py::is_operator());
    // Uses the shared negation so that `!=` cannot disagree with `==`, also for operands of other
    // types.
    epoch.def("__ne__", &negated_equality, py::is_operator());
    epoch.def("__lt__", epoch_order([](std::strong_ordering c) { return c < 0; }), py::is_operator());
    epoch.def("__le__", epoch_order([](std::strong_ordering c) { return c <= 0; }), py::is_operator());
    epoch.def("__gt__", epoch_order([](std::strong_ordering c) { return c > 0; }), py::is_operator());
    epoch.def("__ge__", epoch_order([](std::strong_ordering c) { return c >= 0; }), py::is_operator());

    auto query = add_class<ExactEpochQuery>(module, "ExactEpochQuery", "");
    value_class_module(query);
    no_constructor(query);
    query.def_static("from_binary_j2000_seconds", &query_from_binary_j2000_seconds,
                     "from_binary_j2000_seconds(seconds)\n--\n\n", py::arg("seconds"));
    // The same result as calling `query()` on the epoch, offered from the query's side.
    query.def_static(
        "at_epoch", [](py::object epoch) { return epoch_arg(epoch, "epoch").query(); },
        "at_epoch(epoch)\n--\n\n", py::arg("epoch"));
    // The offset is a binary double, and the only refusal is for one that is not finite. There is
    // no range message as there is for epochs.
    query.def(
        "checked_add_binary_seconds",
        [](const ExactEpochQuery& q, py::object seconds) {
            return or_value_error(q.checked_add_binary_seconds(arg_f64(seconds, "seconds")),
                                  "offset must be finite");
        },
        "checked_add_binary_seconds($self, seconds)\n--\n\n", py::arg("seconds"));
    query.def(
        "checked_sub_binary_seconds",
        [](const ExactEpochQuery& q, py::object seconds) {
            return or_value_error(q.checked_sub_binary_seconds(arg_f64(seconds, "seconds")),
                                  "offset must be finite");
        },
        "checked_sub_binary_seconds($self, seconds)\n--\n\n", py::arg("seconds"));
    // Measuring from an epoch and from a query are separate methods, each accepting only its own
    // type, so a query passed here is refused with an error naming `earlier`.
    query.def(
        "seconds_since_epoch",
        [](const ExactEpochQuery& q, py::object earlier) {
            return q.seconds_since(epoch_arg(earlier, "earlier"));
        },
        "seconds_since_epoch($self, earlier)\n--\n\n", py::arg("earlier"));
    query.def(
        "seconds_since_query",
        [](const ExactEpochQuery& q, py::object earlier) {
            return q.seconds_since_query(query_arg(earlier, "earlier"));
        },
        "seconds_since_query($self, earlier)\n--\n\n", py::arg("earlier"));
    query.def(
        "j2000_seconds", [](const ExactEpochQuery& q) { return q.j2000_seconds(); },
        "j2000_seconds($self)\n--\n\n");
    query.def(
        "epoch", [](const ExactEpochQuery& q) { return q.epoch(); }, "epoch($self)\n--\n\n");
    query.def("__repr__", &query_repr);
    // Queries support only `==` and `!=`; no ordering methods are registered. An ExactEpoch on the
    // other side is a different type and is declined, so convert it with `query()` before
    // comparing.
    query.def(
        "__eq__",
        [](const ExactEpochQuery& self, py::handle other) -> py::object {
            if (!py::isinstance<ExactEpochQuery>(other)) return not_implemented();
            return py::bool_(self == other.cast<const ExactEpochQuery&>());
        },
        py::is_operator());
    query.def("__ne__", &negated_equality, py::is_operator());
    // Unlike epochs, queries cannot be dict keys or set members. Equality is defined without a
    // matching hash, so this has to stay unless one that agrees with `==` is added.
    make_unhashable(query);
}

}  // namespace veldrian::bind
