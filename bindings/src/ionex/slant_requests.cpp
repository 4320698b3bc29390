/*
 * Turns Python arguments into core slant-delay queries and brings the answers back, one at a time
 * or in batches. Scalar calls convert their arguments, build a receiver, evaluate, and raise on
 * the first failure. Batch calls convert under the interpreter lock, evaluate without it, and
 * return one result object per request, so a refusal fills its own place and does not stop the
 * rest. Both paths share the degree-to-radian conversion and the policy conversion. The same
 * functions are bound twice, as methods of `Ionex` and as module functions that take the product
 * first.
 */
#include "ionex/slant_requests.hpp"

#include <Python.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "astro/frames/frame.hpp"
#include "astro/time/model.hpp"
#include "time/clock_instant.hpp"
#include "ionex/ionex.hpp"
#include "ionex/slant.hpp"
#include "ionex/epochs.hpp"
#include "ionex/slant_classes.hpp"
#include "kit/args.hpp"
#include "kit/latitude_args.hpp"
#include "kit/enum_class.hpp"
#include "kit/gil.hpp"
#include "kit/module.hpp"
#include "kit/repr.hpp"
#include "kit/value_class.hpp"
#include "kit/init_doc.hpp"

namespace veldrian::bind::ionex_slant {

namespace {

using veldrian_core::astro::time::model::Instant;
using veldrian_core::frame::Wgs84Geodetic;
using veldrian_core::ionex::grid::Ionex;

// Degrees become radians by this product, never by a division.
constexpr double kDegToRad = 0.017453292519943295;

// Wraps the core policy so that it can be a Python class with equality. A default `Policy` carries
// the core's default for each part.
struct Policy {
    io::IonexSlantPolicy inner;
    friend bool operator==(const Policy&, const Policy&) = default;
};

// Angles stay in degrees exactly as given and are converted when a batch is evaluated, so
// attributes read back unchanged. Python can reassign the fields; a batch uses the values they
// hold when it reads the item.
struct Request {
    double lat_deg = 0.0;
    double lon_deg = 0.0;
    double azimuth_deg = 0.0;
    double elevation_deg = 0.0;
    std::int64_t epoch_j2000_s = 0;
    double frequency_hz = 0.0;
    friend bool operator==(const Request&, const Request&) = default;
};

// Differs from `Request` in its epoch, an `Instant` in place of whole seconds, and in being
// read-only from Python.
struct InstantRequest {
    double lat_deg = 0.0;
    double lon_deg = 0.0;
    double azimuth_deg = 0.0;
    double elevation_deg = 0.0;
    Instant epoch;
    double frequency_hz = 0.0;
    friend bool operator==(const InstantRequest&, const InstantRequest&) = default;
};

// ---------------------------------------------------------------- policy

io::IonexCoveragePolicy coverage_arg(py::handle obj, const char* name) {
    // The cast is valid because the member tables number their entries like the core enumerators.
    // `arg_convert` is given the argument's name, so a failure can be tied to the argument that
    // caused it.
    return static_cast<io::IonexCoveragePolicy>(arg_convert(name, [&] { return enum_value_from_py(coverage_policy_type(), obj); }));
}
io::IonexMissingNodePolicy missing_arg(py::handle obj, const char* name) {
    return static_cast<io::IonexMissingNodePolicy>(
        arg_convert(name, [&] { return enum_value_from_py(missing_node_policy_type(), obj); }));
}
io::IonexMappingPolicy mapping_arg(py::handle obj, const char* name) {
    return static_cast<io::IonexMappingPolicy>(arg_convert(name, [&] { return enum_value_from_py(mapping_policy_type(), obj); }));
}

// None means the default policy, the same value that `default_policy()` returns. Otherwise the
// inner policy is copied out, so nothing refers to the Python object afterwards.
io::IonexSlantPolicy policy_arg(py::handle obj) {
    if (obj.is_none()) return {};
    return arg_convert("policy", [&] { return value_from_py<Policy>(obj, "IonexSlantPolicy"); }).inner;
}

// Compares each part with one enumerator and prints the other name for everything else, which
// suits two-valued enumerations; a third value would need its own case. Holding coverage and
// leaving the rest strict gives coverage=HOLD, missing_nodes=STRICT.
std::string policy_repr(const io::IonexSlantPolicy& p) {
    return std::string("IonexSlantPolicy(coverage=") + (p.coverage == io::IonexCoveragePolicy::Hold ? "HOLD" : "STRICT") +
           ", missing_nodes=" + (p.missing_nodes == io::IonexMissingNodePolicy::Renormalize ? "RENORMALIZE" : "STRICT") +
           ", mapping=" + (p.mapping == io::IonexMappingPolicy::Declared ? "DECLARED" : "SINGLE_LAYER") + ")";
}

// ---------------------------------------------------------------- inputs

const Ionex& ionex_arg(py::handle obj) {
    // Returns a reference into the Python object, so the caller must keep that object alive. The
    // lambda spells out its return type because a deduced one would drop the reference and return
    // a copy.
    return arg_convert("ionex", [&]() -> const Ionex& { return value_from_py<Ionex>(obj, "Ionex"); });
}

// Places the receiver at height 0 and reports a bad position as a value instead of throwing, which
// lets a batch record it and go on. A latitude of 45 degrees is passed as about 0.785398 radians.
std::expected<Wgs84Geodetic, veldrian_core::frame::FrameValueError> receiver_of(double lat_deg, double lon_deg) {
    return Wgs84Geodetic::try_from(lat_deg * kDegToRad, lon_deg * kDegToRad, 0.0);
}

// The scalar form of the same check: a refused position becomes ValueError with the core's text.
Wgs84Geodetic receiver_or_raise(double lat_deg, double lon_deg) {
    auto r = receiver_of(lat_deg, lon_deg);
    if (!r) throw PendingError(&value_error_class, r.error().display());
    return *r;
}

// The numeric arguments that the scalar and the instant forms have in common. The frequency
// travels with the angles although it is not one.
struct Angles {
    double lat_deg, lon_deg, azimuth_deg, elevation_deg, frequency_hz;
};

// A braced list is evaluated from left to right, so when several arguments are bad the first in
// this order is reported. Ordinary call parentheses would give no such guarantee.
Angles angles_arg(py::handle lat, py::handle lon, py::handle az, py::handle el, py::handle f) {
    return {arg_f64(lat, "lat_deg"), arg_f64(lon, "lon_deg"), arg_f64(az, "azimuth_deg"), arg_f64(el, "elevation_deg"),
            arg_f64(f, "frequency_hz")};
}

// The core takes elevation before azimuth, the reverse of the Python order. Both are doubles, so
// exchanging them would compile and give wrong delays.
io::SlantResult evaluate(const Ionex& ionex, const Angles& a, const Instant& epoch, const io::IonexSlantPolicy& policy) {
    const Wgs84Geodetic receiver = receiver_or_raise(a.lat_deg, a.lon_deg);
    return io::ionex_slant_delay_with_policy(ionex, receiver, epoch, policy, a.elevation_deg * kDegToRad,
                                             a.azimuth_deg * kDegToRad, a.frequency_hz);
}

// Unwraps a core result or throws the matching Python exception. It must run with the interpreter
// lock held, as `slant_error_to_py` requires.
io::IonexSlantDelayEvaluation evaluation_or_raise(io::SlantResult result) {
    if (!result) throw slant_error_to_py(result.error());
    return std::move(*result);
}

// Maps the boolean of the simple calls to a policy. True changes the coverage part alone; missing
// nodes and mapping keep their defaults either way.
io::IonexSlantPolicy hold_policy(py::handle hold) {
    io::IonexSlantPolicy p;
    if (arg_bool(hold, "hold_out_of_coverage")) p.coverage = io::IonexCoveragePolicy::Hold;
    return p;
}

// ---------------------------------------------------------------- scalar

double slant_delay(const Ionex& ionex, py::handle lat, py::handle lon, py::handle az, py::handle el,
                   py::handle epoch_j2000_s, py::handle f, py::handle hold) {
    // Angles are converted first, then the epoch, then the hold flag, and the receiver is checked
    // last, inside `evaluate`. That order decides which error a call with several bad arguments
    // raises.
    const Angles a = angles_arg(lat, lon, az, el, f);
    const Instant epoch = ionex_epochs::ionex_epoch_from_j2000_seconds(arg_i64(epoch_j2000_s, "epoch_j2000_s"));
    // The status is dropped here. With holding switched on, the bare number does not show whether
    // a coverage miss was absorbed; the policy form returns that.
    return evaluation_or_raise(evaluate(ionex, a, epoch, hold_policy(hold))).delay_m;
}

// The same steps with an epoch that keeps its own time scale and fraction of a second, where the
// form above takes whole seconds.
double slant_delay_at_instant(const Ionex& ionex, py::handle lat, py::handle lon, py::handle az, py::handle el,
                              py::handle epoch, py::handle f, py::handle hold) {
    const Angles a = angles_arg(lat, lon, az, el, f);
    const Instant instant = rinex_clock::clock_instant_arg(epoch, "epoch");
    return evaluation_or_raise(evaluate(ionex, a, instant, hold_policy(hold))).delay_m;
}

// Returns the evaluation together with its status. The policy is converted before `evaluate`
// starts, so a bad policy is reported ahead of a bad receiver position.
SlantEvaluation slant_delay_with_policy(const Ionex& ionex, py::handle lat, py::handle lon, py::handle az,
                                        py::handle el, py::handle epoch_j2000_s, py::handle f, py::handle policy) {
    const Angles a = angles_arg(lat, lon, az, el, f);
    const Instant epoch = ionex_epochs::ionex_epoch_from_j2000_seconds(arg_i64(epoch_j2000_s, "epoch_j2000_s"));
    return {evaluation_or_raise(evaluate(ionex, a, epoch, policy_arg(policy)))};
}

SlantEvaluation slant_delay_at_instant_with_policy(const Ionex& ionex, py::handle lat, py::handle lon, py::handle az,
                                                   py::handle el, py::handle epoch, py::handle f, py::handle policy) {
    const Angles a = angles_arg(lat, lon, az, el, f);
    const Instant instant = rinex_clock::clock_instant_arg(epoch, "epoch");
    return {evaluation_or_raise(evaluate(ionex, a, instant, policy_arg(policy)))};
}

// ---------------------------------------------------------------- batch

// The held value of an instance of the final class `type`, or null for any
// other object. The exact type test replaces pybind11's lookup by type name,
// which would otherwise be the larger part of a batch entry's cost.
template <typename T>
const T* exact_instance(PyObject* obj, PyTypeObject* type) {
    // Nothing is lost by ignoring subclasses, because the request classes are registered as final.
    if (Py_TYPE(obj) != type) return nullptr;
    auto* inst = reinterpret_cast<py::detail::instance*>(obj);
    // These classes have a single C++ base, so the first value slot is the one wanted. An instance
    // whose slot is still null also yields null, and so takes the caller's error path.
    return static_cast<const T*>(inst->get_value_and_holder().value_ptr());
}

// Receiver refusals fill their slots at once; the other requests go to the
// core in one call, which computes the shell once. Each slot becomes its
// Python object without a copy. Millions of requests take seconds: the core
// call and the filling of the slots run without the interpreter lock, and
// Ctrl-C stops every stage.
template <typename Item, typename EpochOf>
py::list batch(const Ionex& ionex, py::handle requests, py::handle policy_obj, const char* item_class, EpochOf&& epoch_of) {
    // Converted first, so a bad policy is reported even for an empty list of requests.
    const io::IonexSlantPolicy policy = policy_arg(policy_obj);
    // Strings and bytes pass Python's sequence check, so they are excluded by name. Iterators and
    // sets fail that check and are refused as well.
    if (PyUnicode_Check(requests.ptr()) || PyBytes_Check(requests.ptr()) || !PySequence_Check(requests.ptr())) {
        raise_argument_error("requests", "expected a sequence of " + std::string(item_class));
    }
    // `items` points into the storage of `fast`, which must therefore stay alive until the loop
    // below has read the last request.
    const py::object fast = arg_convert("requests", [&] { return arg_fast_sequence(requests, "requests"); });
    const Py_ssize_t n = PySequence_Fast_GET_SIZE(fast.ptr());
    PyObject** items = PySequence_Fast_ITEMS(fast.ptr());
    auto* item_type = reinterpret_cast<PyTypeObject*>(py::type::of<Item>().ptr());

    // `slots` has one place per request in input order, null until filled. `queue` and
    // `queued_slot` run in parallel: entry q of the queue belongs in place `queued_slot[q]`. With
    // three requests of which the second has a bad receiver, the queue holds two entries,
    // `queued_slot` is 0, 2, and the core's second result lands in place 2.
    std::vector<std::unique_ptr<SlantBatchResult>> slots(static_cast<std::size_t>(n));
    std::vector<io::IonexSlantRequest> queue;
    std::vector<std::size_t> queued_slot;
    queue.reserve(static_cast<std::size_t>(n));
    queued_slot.reserve(static_cast<std::size_t>(n));
    // Copies what the core needs out of the Python objects while the lock is held, so the later
    // stage without the lock works on C++ values.
    for (Py_ssize_t k = 0; k < n; ++k) {
        const Item* r = exact_instance<Item>(items[k], item_type);
        if (r == nullptr) {
            // The ordinary conversion runs for the error it raises, which can describe the object
            // better; the line after it covers the case where it returns. A wrong type thus fails
            // the whole batch, whereas a bad value fails its own entry.
            arg_convert("requests", [&]() -> const Item& { return value_from_py<Item>(items[k], item_class); });
            raise_argument_error("requests", "expected a sequence of " + std::string(item_class));
        }
        auto receiver = receiver_of(r->lat_deg, r->lon_deg);
        if (!receiver) {
            // No core error exists for this request, so the refusal is put together by hand; the
            // remaining detail fields stay empty.
            SlantRefusal refusal;
            refusal.kind = "INVALID_INPUT";
            refusal.message = "invalid receiver: " + receiver.error().display();
            slots[static_cast<std::size_t>(k)] = std::make_unique<SlantBatchResult>(SlantBatchResult{std::move(refusal)});
            continue;
        }
        // Elevation stands before azimuth here too. The fields are filled by position, so the
        // compiler would not notice an exchange.
        queue.push_back(
            {epoch_of(*r), *receiver, r->elevation_deg * kDegToRad, r->azimuth_deg * kDegToRad, r->frequency_hz});
        queued_slot.push_back(static_cast<std::size_t>(k));
    }
    // The queue is empty for an empty input or when every receiver was refused; the core is then
    // not called.
    if (!queue.empty()) {
        interruptible_without_gil([&] {
            std::vector<io::SlantResult> results = io::ionex_slant_delay_results(ionex, queue, policy);
            for (std::size_t q = 0; q < results.size(); ++q) {
                veldrian_core::interrupt::poll();
                // Translates the position in the queue back to the position in the input, which
                // keeps the output in request order.
                auto& slot = slots[queued_slot[q]];
                if (results[q]) {
                    slot = std::make_unique<SlantBatchResult>(SlantBatchResult{std::move(*results[q])});
                } else {
                    slot = std::make_unique<SlantBatchResult>(
                        SlantBatchResult{SlantRefusal::from_core_error(std::move(results[q].error()))});
                }
            }
        });
    }
    // Looked up once for the whole batch, as the type is the same for each item.
    const py::detail::type_info* result_type = py::detail::get_type_info(typeid(SlantBatchResult));
    // A list made with a length starts with null entries, so each one must be set before the list
    // reaches Python code.
    py::list out(n);
    for (Py_ssize_t k = 0; k < n; ++k) {
        check_signals_at(static_cast<std::size_t>(k));
        SlantBatchResult* value = slots[static_cast<std::size_t>(k)].get();
        // Under this policy the new Python object takes over the pointer and will delete the
        // result, so no copy or move constructor is passed.
        py::handle item = py::detail::type_caster_generic::cast(value, py::return_value_policy::take_ownership, {},
                                                                result_type, nullptr, nullptr);
        if (!item) throw py::error_already_set();
        // Releases after the cast has succeeded: had it failed, the slot would still own the
        // result and free it. Without the release, both the slot and the Python object would
        // delete it.
        slots[static_cast<std::size_t>(k)].release();
        // Steals the reference that the cast returned. `item` is a bare handle that drops nothing,
        // so the count stays right.
        PyList_SET_ITEM(out.ptr(), k, item.ptr());
    }
    return out;
}

// The epoch conversion is applied per request as it is queued, so it is skipped for requests whose
// receiver was refused.
py::list batch_results(const Ionex& ionex, py::handle requests, py::handle policy) {
    return batch<Request>(ionex, requests, policy, "IonexSlantRequest", [](const Request& r) {
        return ionex_epochs::ionex_epoch_from_j2000_seconds(r.epoch_j2000_s);
    });
}

// The stored instant already is what the core takes, so it is copied unchanged.
py::list batch_results_at_instants(const Ionex& ionex, py::handle requests, py::handle policy) {
    return batch<InstantRequest>(ionex, requests, policy, "IonexInstantSlantRequest",
                                 [](const InstantRequest& r) { return r.epoch; });
}

// ---------------------------------------------------------------- docs

#define VD_SCALAR_ARGS "lat_deg, lon_deg, azimuth_deg, elevation_deg, epoch_j2000_s, frequency_hz"
// Macros rather than constants, because the class docs join them to neighbouring string literals
// at compile time. The names must match the `py::arg` names in the bindings below, or the
// displayed signature would not match the real call.
#define VD_INSTANT_ARGS "lat_deg, lon_deg, azimuth_deg, elevation_deg, epoch, frequency_hz"

// Ends a signature line. CPython reads the text before the two dashes as the function's text
// signature and the text after the blank line as its doc. The defaults written here must agree
// with those given to `py::arg`.
constexpr const char* kHoldSig = ", hold_out_of_coverage=False)\n--\n\n";
constexpr const char* kPolicySig = ", policy=None)\n--\n\n";

// Joins the parts into one doc: the name, `$self`, the argument names, then a tail that begins
// with its own comma and closes the parenthesis. `$self` marks the bound argument, which help
// output leaves out.
std::string method_doc(const char* method, const char* args, const char* tail, const char* doc) {
    return std::string(method) + "($self, " + args + tail + doc;
}

// The same for module functions, where the product is an ordinary first argument.
std::string function_doc(const char* name, const char* args, const char* tail, const char* doc) {
    return std::string(name) + "(ionex, " + args + tail + doc;
}

// pybind11 keeps a pointer to the doc; these live for the process.
const char* keep(std::string text) {
    // The strings sit behind unique pointers so that growth of the vector moves the pointers and
    // not the strings. A short string stored in the vector directly could keep its characters
    // inside the object, and pointers returned earlier would then go stale.
    static std::vector<std::unique_ptr<std::string>> store;
    store.push_back(std::make_unique<std::string>(std::move(text)));
    return store.back()->c_str();
}

}  // namespace

// Makes the policy an immutable value in Python: attributes are read-only, and the `with_` methods
// return changed copies.
void register_slant_policy(py::module_& module) {
    auto cls = add_class<Policy>(module, "IonexSlantPolicy",
                                 "IonexSlantPolicy(coverage=None, missing_nodes=None, mapping=None)\n--\n\n"
                                 "Composite evaluation policy for IONEX slant-delay queries.",
                                 py::is_final());
    // None leaves a part at its default, so IonexSlantPolicy() equals `default_policy()`.
    cls.def(py::init([](py::handle coverage, py::handle missing_nodes, py::handle mapping) {
                Policy p;
                if (!coverage.is_none()) p.inner.coverage = coverage_arg(coverage, "coverage");
                if (!missing_nodes.is_none()) p.inner.missing_nodes = missing_arg(missing_nodes, "missing_nodes");
                if (!mapping.is_none()) p.inner.mapping = mapping_arg(mapping, "mapping");
                return p;
            }),
            py::arg("coverage") = py::none(), py::arg("missing_nodes") = py::none(), py::arg("mapping") = py::none(), init_doc(cls).c_str());
    // Turns the core value back into the enumeration member, the reverse of `coverage_arg`.
    cls.def_property_readonly(
        "coverage", [](const Policy& p) { return enum_member(coverage_policy_type(), static_cast<int>(p.inner.coverage)); },
        "The coverage policy.");
    cls.def_property_readonly(
        "missing_nodes",
        [](const Policy& p) { return enum_member(missing_node_policy_type(), static_cast<int>(p.inner.missing_nodes)); },
        "The missing-node policy.");
    cls.def_property_readonly(
        "mapping", [](const Policy& p) { return enum_member(mapping_policy_type(), static_cast<int>(p.inner.mapping)); },
        "The mapping policy.");
    // Copies first and then changes the copy, so a policy that is shared elsewhere stays as it was
    // and calls can be chained. Unlike the constructor, this passes None on to the conversion and
    // does not read it as the default.
    cls.def(
        "with_coverage",
        [](const Policy& p, py::handle v) {
            Policy out = p;
            out.inner.coverage = coverage_arg(v, "coverage");
            return out;
        },
        "with_coverage($self, coverage)\n--\n\nReturn a copy using the specified coverage policy.", py::arg("coverage"));
    cls.def(
        "with_missing_nodes",
        [](const Policy& p, py::handle v) {
            Policy out = p;
            out.inner.missing_nodes = missing_arg(v, "missing_nodes");
            return out;
        },
        "with_missing_nodes($self, missing_nodes)\n--\n\nReturn a copy using the specified missing-node policy.",
        py::arg("missing_nodes"));
    cls.def(
        "with_mapping",
        [](const Policy& p, py::handle v) {
            Policy out = p;
            out.inner.mapping = mapping_arg(v, "mapping");
            return out;
        },
        "with_mapping($self, mapping)\n--\n\nReturn a copy using the specified mapping policy.", py::arg("mapping"));
    cls.def_static("default_policy", [] { return Policy{}; },
                   "default_policy()\n--\n\nDefault policy: Strict coverage, Strict missing nodes, SingleLayer mapping.");
    cls.def("__repr__", [](const Policy& p) { return policy_repr(p.inner); });
    value_equality(cls);
}

// Registers the request with whole-second epochs. Its attributes can be set, and the setters use
// the same conversions as the constructor, so an assigned value meets the same checks.
void register_slant_request(py::module_& module) {
    using R = Request;
    auto cls = add_class<R>(module, "IonexSlantRequest",
                            "IonexSlantRequest(" VD_SCALAR_ARGS ")\n--\n\n"
                            "One slant-delay query for batch evaluation.",
                            py::is_final());
    cls.def(py::init([](py::handle lat, py::handle lon, py::handle az, py::handle el, py::handle epoch, py::handle f) {
                const Angles a = angles_arg(lat, lon, az, el, f);
                // A latitude beyond a pole is refused when given, as by every
                // value class holding one; the rest is judged per request by
                // the evaluation, which lists its refusals by index.
                require_latitude_deg(a.lat_deg, "lat_deg");
                // The epoch is converted after the latitude check, so a call with both wrong
                // reports the latitude.
                return R{a.lat_deg, a.lon_deg, a.azimuth_deg, a.elevation_deg, arg_i64(epoch, "epoch_j2000_s"),
                         a.frequency_hz};
            }),
            py::arg("lat_deg"), py::arg("lon_deg"), py::arg("azimuth_deg"), py::arg("elevation_deg"),
            py::arg("epoch_j2000_s"), py::arg("frequency_hz"), init_doc(cls).c_str());
    // Defines a settable float attribute from a member pointer. The helper uses `cls` by reference
    // during registration alone, while the inner lambdas copy `field` and `name` because they are
    // called later. `name` must be a string with static storage, as the literals below are.
    const auto f64_attr = [&cls](const char* name, double R::*field, const char* doc) {
        cls.def_property(
            name, [field](const R& r) { return r.*field; },
            [field, name](R& r, py::handle v) { r.*field = arg_f64(v, name); }, doc);
    };
    // The latitude is judged on every change, as when built.
    cls.def_property(
        "lat_deg", [](const R& r) { return r.lat_deg; },
        [](R& r, py::handle v) { r.lat_deg = arg_latitude_deg(v, "lat_deg"); }, "Receiver latitude, degrees.");
    f64_attr("lon_deg", &R::lon_deg, "Receiver longitude, degrees.");
    f64_attr("azimuth_deg", &R::azimuth_deg, "Satellite azimuth, degrees.");
    f64_attr("elevation_deg", &R::elevation_deg, "Satellite elevation, degrees.");
    // Has its own setter since the epoch is an integer; going through a double would lose
    // exactness for large counts.
    cls.def_property(
        "epoch_j2000_s", [](const R& r) { return r.epoch_j2000_s; },
        [](R& r, py::handle v) { r.epoch_j2000_s = arg_i64(v, "epoch_j2000_s"); },
        "Query epoch, whole UTC seconds from J2000.");
    f64_attr("frequency_hz", &R::frequency_hz, "Carrier frequency, Hz.");
    cls.def("__repr__", [](const R& r) {
        return Repr("IonexSlantRequest")
            .field("lat_deg", plain(r.lat_deg))
            .field("lon_deg", plain(r.lon_deg))
            .field("azimuth_deg", plain(r.azimuth_deg))
            .field("elevation_deg", plain(r.elevation_deg))
            .field("epoch_j2000_s", plain(r.epoch_j2000_s))
            .field("frequency_hz", plain(r.frequency_hz))
            .str();
    });
    value_equality(cls);
}

// Registers the request with a full instant. It offers no setters, so the latitude check in the
// constructor holds for the object's whole life.
void register_instant_slant_request(py::module_& module) {
    using R = InstantRequest;
    auto cls = add_class<R>(module, "IonexInstantSlantRequest",
                            "IonexInstantSlantRequest(" VD_INSTANT_ARGS ")\n--\n\n"
                            "One slant-delay query whose epoch retains its native time scale and precision.",
                            py::is_final());
    cls.def(py::init([](py::handle lat, py::handle lon, py::handle az, py::handle el, py::handle epoch, py::handle f) {
                const Angles a = angles_arg(lat, lon, az, el, f);
                require_latitude_deg(a.lat_deg, "lat_deg");
                return R{a.lat_deg, a.lon_deg, a.azimuth_deg, a.elevation_deg,
                         rinex_clock::clock_instant_arg(epoch, "epoch"), a.frequency_hz};
            }),
            py::arg("lat_deg"), py::arg("lon_deg"), py::arg("azimuth_deg"), py::arg("elevation_deg"), py::arg("epoch"),
            py::arg("frequency_hz"), init_doc(cls).c_str());
    cls.def_property_readonly("lat_deg", [](const R& r) { return r.lat_deg; }, "Receiver latitude, degrees.");
    cls.def_property_readonly("lon_deg", [](const R& r) { return r.lon_deg; }, "Receiver longitude, degrees.");
    cls.def_property_readonly("azimuth_deg", [](const R& r) { return r.azimuth_deg; }, "Satellite azimuth, degrees.");
    cls.def_property_readonly("elevation_deg", [](const R& r) { return r.elevation_deg; },
                              "Satellite elevation, degrees.");
    // Each read converts the stored instant again, so what the caller receives is separate from
    // the request.
    cls.def_property_readonly("epoch", [](const R& r) { return rinex_clock::clock_instant_to_py(r.epoch); },
                              "The query epoch as a new ClockInstant.");
    cls.def_property_readonly("frequency_hz", [](const R& r) { return r.frequency_hz; }, "Carrier frequency, Hz.");
    cls.def("__repr__", [](const R& r) {
        return Repr("IonexInstantSlantRequest")
            .field("lat_deg", plain(r.lat_deg))
            .field("lon_deg", plain(r.lon_deg))
            .field("azimuth_deg", plain(r.azimuth_deg))
            .field("elevation_deg", plain(r.elevation_deg))
            .field("epoch", io::instant_debug(r.epoch))
            .field("frequency_hz", plain(r.frequency_hz))
            .str();
    });
    value_equality(cls);
}

// Binds free functions as methods: their first parameter, `const Ionex&`, receives the Python
// object. Assembled docs go through `keep`, which gives them the lifetime of the process.
void add_slant_methods(py::class_<Ionex, std::shared_ptr<Ionex>>& cls) {
    cls.def("slant_delay", &slant_delay,
            keep(method_doc("slant_delay", VD_SCALAR_ARGS, kHoldSig,
                            "IONEX vertical-TEC-grid slant ionospheric group delay, positive metres.\n\n"
                            "Preserves scalar strict convenience and exact DEG_TO_RAD conversion order.")),
            py::arg("lat_deg"), py::arg("lon_deg"), py::arg("azimuth_deg"), py::arg("elevation_deg"),
            py::arg("epoch_j2000_s"), py::arg("frequency_hz"), py::arg("hold_out_of_coverage") = false);
    cls.def("slant_delay_at_instant", &slant_delay_at_instant,
            keep(method_doc("slant_delay_at_instant", VD_INSTANT_ARGS, kHoldSig,
                            "Query using a scale-tagged `ClockInstant`, retaining fractional-second precision.")),
            py::arg("lat_deg"), py::arg("lon_deg"), py::arg("azimuth_deg"), py::arg("elevation_deg"), py::arg("epoch"),
            py::arg("frequency_hz"), py::arg("hold_out_of_coverage") = false);
    cls.def("slant_delay_with_policy", &slant_delay_with_policy,
            keep(method_doc("slant_delay_with_policy", VD_SCALAR_ARGS, kPolicySig,
                            "Policy-aware IONEX slant-delay query returning delay and detailed status.")),
            py::arg("lat_deg"), py::arg("lon_deg"), py::arg("azimuth_deg"), py::arg("elevation_deg"),
            py::arg("epoch_j2000_s"), py::arg("frequency_hz"), py::arg("policy") = py::none());
    cls.def("slant_delay_at_instant_with_policy", &slant_delay_at_instant_with_policy,
            keep(method_doc("slant_delay_at_instant_with_policy", VD_INSTANT_ARGS, kPolicySig,
                            "Policy-aware query using a scale-tagged `ClockInstant`.")),
            py::arg("lat_deg"), py::arg("lon_deg"), py::arg("azimuth_deg"), py::arg("elevation_deg"), py::arg("epoch"),
            py::arg("frequency_hz"), py::arg("policy") = py::none());
    // These docs are plain literals with static storage already, so they need no `keep`.
    cls.def("slant_delays_batch_results", &batch_results,
            "slant_delays_batch_results($self, requests, policy=None)\n--\n\n"
            "Evaluate a batch of requests preserving 1-to-1 input order, every success and every refusal.",
            py::arg("requests"), py::arg("policy") = py::none());
    cls.def("slant_delays_at_instants_batch_results", &batch_results_at_instants,
            "slant_delays_at_instants_batch_results($self, requests, policy=None)\n--\n\n"
            "Evaluate instant-based requests one-to-one, preserving input order and typed refusals.",
            py::arg("requests"), py::arg("policy") = py::none());
}

// Offers the same queries as module functions. The product arrives as a bare handle and goes
// through `ionex_arg`, so a wrong object gets this module's argument error instead of pybind11's
// signature mismatch. As it is converted before the call is made, it is reported ahead of the
// other arguments.
void add_slant_functions(py::module_& module) {
    add_function(
        module, "ionex_slant_delay",
        [](py::handle ionex, py::handle lat, py::handle lon, py::handle az, py::handle el, py::handle epoch,
           py::handle f, py::handle hold) { return slant_delay(ionex_arg(ionex), lat, lon, az, el, epoch, f, hold); },
        keep(function_doc("ionex_slant_delay", VD_SCALAR_ARGS, kHoldSig,
                          "Top-level scalar IONEX slant-delay calculation convenience.")),
        py::arg("ionex"), py::arg("lat_deg"), py::arg("lon_deg"), py::arg("azimuth_deg"), py::arg("elevation_deg"),
        py::arg("epoch_j2000_s"), py::arg("frequency_hz"), py::arg("hold_out_of_coverage") = false);
    add_function(
        module, "ionex_slant_delay_with_policy",
        [](py::handle ionex, py::handle lat, py::handle lon, py::handle az, py::handle el, py::handle epoch,
           py::handle f, py::handle policy) {
            return slant_delay_with_policy(ionex_arg(ionex), lat, lon, az, el, epoch, f, policy);
        },
        keep(function_doc("ionex_slant_delay_with_policy", VD_SCALAR_ARGS, kPolicySig,
                          "Top-level policy-aware IONEX slant-delay calculation returning evaluation and status.")),
        py::arg("ionex"), py::arg("lat_deg"), py::arg("lon_deg"), py::arg("azimuth_deg"), py::arg("elevation_deg"),
        py::arg("epoch_j2000_s"), py::arg("frequency_hz"), py::arg("policy") = py::none());
    // The product reference stays valid while the batch runs without the lock, because the
    // caller's argument keeps the object alive until the call returns.
    add_function(
        module, "ionex_slant_delay_results",
        [](py::handle ionex, py::handle requests, py::handle policy) {
            return batch_results(ionex_arg(ionex), requests, policy);
        },
        "ionex_slant_delay_results(ionex, requests, policy=None)\n--\n\n"
        "Top-level batch IONEX slant-delay evaluation returning per-request results.",
        py::arg("ionex"), py::arg("requests"), py::arg("policy") = py::none());
    add_function(
        module, "ionex_slant_delay_at_instant",
        [](py::handle ionex, py::handle lat, py::handle lon, py::handle az, py::handle el, py::handle epoch,
           py::handle f, py::handle hold) {
            return slant_delay_at_instant(ionex_arg(ionex), lat, lon, az, el, epoch, f, hold);
        },
        keep(function_doc("ionex_slant_delay_at_instant", VD_INSTANT_ARGS, kHoldSig,
                          "Top-level scalar IONEX query retaining the supplied `ClockInstant` precision.")),
        py::arg("ionex"), py::arg("lat_deg"), py::arg("lon_deg"), py::arg("azimuth_deg"), py::arg("elevation_deg"),
        py::arg("epoch"), py::arg("frequency_hz"), py::arg("hold_out_of_coverage") = false);
    add_function(
        module, "ionex_slant_delay_at_instant_with_policy",
        [](py::handle ionex, py::handle lat, py::handle lon, py::handle az, py::handle el, py::handle epoch,
           py::handle f, py::handle policy) {
            return slant_delay_at_instant_with_policy(ionex_arg(ionex), lat, lon, az, el, epoch, f, policy);
        },
        keep(function_doc("ionex_slant_delay_at_instant_with_policy", VD_INSTANT_ARGS, kPolicySig,
                          "Top-level policy-aware IONEX query retaining the supplied instant.")),
        py::arg("ionex"), py::arg("lat_deg"), py::arg("lon_deg"), py::arg("azimuth_deg"), py::arg("elevation_deg"),
        py::arg("epoch"), py::arg("frequency_hz"), py::arg("policy") = py::none());
    // Takes `IonexInstantSlantRequest` items; a whole-second request in the list is the wrong type
    // and fails the call.
    add_function(
        module, "ionex_slant_delay_results_at_instants",
        [](py::handle ionex, py::handle requests, py::handle policy) {
            return batch_results_at_instants(ionex_arg(ionex), requests, policy);
        },
        "ionex_slant_delay_results_at_instants(ionex, requests, policy=None)\n--\n\n"
        "Top-level per-request instant-based IONEX batch evaluation.",
        py::arg("ionex"), py::arg("requests"), py::arg("policy") = py::none());
}

}  // namespace veldrian::bind::ionex_slant
