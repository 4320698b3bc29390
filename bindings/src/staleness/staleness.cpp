// The `staleness` binding module: choosing among held SP3 and IONEX
// products under a staleness cap, the selected products with their
// metadata, and `SelectionError` with its dictionaries.
//
// The selectors borrow the caller's products for the call (the products
// are immutable, so this answers exactly as copies would); a selection
// object keeps its chosen product alive through the shared core value and
// hands out a fresh copy from its `sp3` and `ionex` properties.
#include <Python.h>
#include <pybind11/pybind11.h>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "astro/frames/frame.hpp"
#include "astro/time/civil.hpp"
#include "astro/time/model.hpp"
#include "time/clock_instant.hpp"
#include "errors/core_detail.hpp"
#include "sp3/ephemeris_queries.hpp"
#include "error_conversion.hpp"
#include "exceptions.hpp"
#include "ionex/grid.hpp"
#include "ionex/slant.hpp"
#include "ionex/epochs.hpp"
#include "kit/internal_failure.hpp"
#include "kit/args.hpp"
#include "kit/enum_class.hpp"
#include "kit/module.hpp"
#include "kit/repr.hpp"
#include "kit/value_class.hpp"
#include "kit/init_doc.hpp"
#include "sp3/precise_samples.hpp"
#include "registry.hpp"
#include "errors/selection_detail.hpp"
#include "sp3/sp3.hpp"
#include "staleness/selection.hpp"
#include "errors/time_model.hpp"

namespace veldrian::bind {

namespace {

namespace st = veldrian_core::staleness;
using veldrian_core::astro::time::model::Instant;
using veldrian_core::astro::time::model::JulianDateSplit;
using veldrian_core::ionex::grid::Ionex;
using veldrian_core::sp3::Sp3;

// Degrees to radians, pi / 180. The Python methods take angles in degrees while the core receiver
// and slant-delay calls are given radians, so each angle is multiplied by this exactly once, at
// the point of use: 45 degrees becomes about 0.7854.
constexpr double kDegToRad = 0.017453292519943295;

// ------------------------------------------------------------------ DegradationKind

constexpr EnumMember kKindMembers[] = {{"EXACT", 0}, {"NEAREST_PRIOR", 1}, {"DIURNAL_SHIFT", 2}};

// Passed as a template argument to `enum_label_getter`. The cast is only right while the numbers
// in `kKindMembers` equal those of the core `DegradationKind`, so a new kind has to be added to
// both with the same value.
std::string_view kind_label(std::int64_t value) {
    return st::degradation_label(static_cast<st::DegradationKind>(value));
}

// A raw CPython getter, so no C++ exception may escape through the C caller: each one is turned
// into a pending Python error plus a null return. The test against 0 relies on EXACT holding that
// value in `kKindMembers`.
PyObject* kind_is_exact(PyObject* self, void*) {
    try {
        return PyBool_FromLong(enum_value(self) == 0 ? 1 : 0);
    } catch (py::error_already_set& e) {
        // Puts the caught Python error back as the interpreter's current error; returning null
        // without one set would surface as a SystemError. This handler must come before the
        // catch-all, which would otherwise take these exceptions too.
        e.restore();
        return nullptr;
    } catch (...) {
        set_error_from_current_exception();
        return nullptr;
    }
}

// CPython walks this array until it meets an entry with a null name, so the all-null row must stay
// last.
PyGetSetDef kKindGetSet[] = {
    {"label", &enum_label_getter<&kind_label>, nullptr, "Stable lowercase selector for this degradation path.",
     nullptr},
    {"is_exact", &kind_is_exact, nullptr, "Whether this result used the exact present product (no degradation).",
     nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// The cell is a function-local static, so registration and every later read of a `kind` property
// go through the same one. That matters because Python compares enum members by class as well as
// by value.
py::object kind_type() {
    static EnumClassCell cell;
    return cell.get({
        .name = "DegradationKind",
        .doc = "How a selected product's source epoch relates to the requested epoch.",
        .members = kKindMembers,
        .getset = kKindGetSet,
    });
}

// Uses the enum value as an array index, so `kKindMembers` must stay ordered with each value equal
// to its position. For instance, value 1 reads row 1 and gives "DegradationKind.NEAREST_PRIOR".
std::string kind_repr(st::DegradationKind kind) {
    return std::string("DegradationKind.") + kKindMembers[static_cast<std::size_t>(kind)].name;
}

// ------------------------------------------------------------------ selection objects

struct Sp3SelectionObject {
    // Owns the product that `selection` points into. Being declared first, it is destroyed last,
    // so the borrow never outlives its target. Copying the struct is fine as well: the copied
    // pointer shares the same product, and its address does not change.
    std::shared_ptr<const Sp3> product;
    st::Sp3Selection selection;  // borrows *product
};

// Keeps only the metadata rather than the whole core selection, because the product may be either
// one of the caller's or a shifted copy made by the selection. One shared pointer covers both
// cases, and nothing here is borrowed.
struct IonexSelectionObject {
    std::shared_ptr<const Ionex> product;
    st::StalenessMetadata metadata;
};

// Shared by both selection classes. It shows only the kind and the staleness; the two epochs
// appear in the repr of the metadata object itself.
std::string selection_repr(const char* name, const st::StalenessMetadata& m) {
    return fmt::format("{}(kind={}, staleness_s={})", name, kind_repr(m.kind), plain(m.staleness_s));
}

// ------------------------------------------------------------------ arguments

double cap_arg(py::handle policy) {
    // None means a default-constructed core policy, the same value
    // `StalenessPolicy.default_policy()` wraps, so leaving out the policy and passing the default
    // one select alike. The documented three days are 259200 seconds.
    if (policy.is_none()) return st::StalenessPolicy{}.max_staleness_s;
    return arg_convert("policy", [&] { return value_from_py<st::StalenessPolicy>(policy, "StalenessPolicy"); })
        .max_staleness_s;
}

// Collects shared pointers to the products the Python objects already hold, without copying any
// product. The returned vector also keeps them alive for the whole call, even if the caller's list
// is changed meanwhile.
template <typename T>
std::vector<std::shared_ptr<T>> products_arg(py::handle products, const char* class_name) {
    return arg_list<std::shared_ptr<T>>(products, "products", [&](py::handle item) {
        // Checked before the cast because pybind11 can turn None into an empty shared pointer.
        // Refusing anything that is not a `T` here means later code may dereference every entry
        // without a null test.
        if (!py::isinstance<T>(item)) throw type_conversion_error(item, class_name);
        return item.cast<std::shared_ptr<T>>();
    });
}

// The raw pointers come out in the caller's order and own nothing, so `products` must outlive the
// result and anything the core builds from it.
template <typename T>
std::vector<const T*> pointers(const std::vector<std::shared_ptr<T>>& products) {
    std::vector<const T*> out;
    out.reserve(products.size());
    for (const auto& p : products) out.push_back(p.get());
    return out;
}

// The UTC instant of a whole J2000 second, as a split Julian date.
Instant utc_instant(std::int64_t seconds) {
    // The day count and the fraction are kept in two doubles. J2000 second 0 is Julian date
    // 2451545.0 and second 43200 is 2451545.5; a single double of that size resolves only about 40
    // microseconds.
    const auto split = veldrian_core::astro::time::civil::split_julian_date_from_j2000_seconds(seconds);
    const auto checked = JulianDateSplit::make(split.jd_whole, split.fraction);
    if (!checked) {
        throw time_model_error::py_error(checked.error(), "invalid epoch_j2000_s: " + checked.error().display());
    }
    // Integer-second arguments are tagged UTC here, unlike the instant forms, which go through
    // `clock_instant_arg` and do not pass through this function.
    return Instant{*checked, veldrian_core::astro::time::TimeScale::Utc};
}

// ------------------------------------------------------------------ SelectionError

// `detail` as the dictionary (a second, separate one) or, for the instant
// forms, the typed detail of an IONEX epoch refusal and None otherwise.
PendingError selection_error(const st::SelectionError& error, bool instant_form) {
    // The function returns the error instead of throwing it, so callers can write `throw
    // selection_error(...)`. A Python failure while building the instance or its dictionaries is
    // returned the same way and becomes the error the caller sees.
    try {
        // The exception instance is created right away, not when it is thrown, since the
        // attributes below need an existing object to be set on.
        py::object instance = PendingError(&selection_error_type, error.display()).instance();
        py::dict selection_detail = fallback::selection_error_detail(error);
        if (!instant_form) {
            // Built by a second call, not shared with `selection_detail`, so a handler that edits
            // one dictionary leaves the other as it was.
            py::dict detail = fallback::selection_error_detail(error);
            if (PyObject_SetAttrString(instance.ptr(), "detail", detail.ptr()) != 0) throw py::error_already_set();
        }
        // `PyObject_SetAttrString` reports failure by a nonzero return with the Python error
        // already set. `error_already_set` picks that error up, and the handler below converts it.
        if (PyObject_SetAttrString(instance.ptr(), "selection_detail", selection_detail.ptr()) != 0) {
            throw py::error_already_set();
        }
        PendingError out = PendingError::from_instance(std::move(instance));
        // `epoch` points into `error`, not into `out`, so it stays valid after `out` is moved.
        // Both conditions are needed: with the integer-second forms, `detail` already holds the
        // dictionary and must not be replaced.
        if (const auto* epoch = std::get_if<st::selection_error::IonexEpoch>(&error.value); epoch && instant_form) {
            return ionex_epochs::attach_ionex_epoch_detail(std::move(out), epoch->error);
        }
        return out;
    } catch (py::error_already_set& e) {
        return PendingError::from_python_error(e);
    }
}

// ------------------------------------------------------------------ selectors

py::object select_sp3_range(const std::vector<std::shared_ptr<Sp3>>& held, double start, double end,
                            py::handle policy) {
    // Both SP3 selectors end here, after their products and epochs are converted. The policy is
    // therefore the last argument read, and a bad product or epoch is reported ahead of a bad
    // policy.
    const double cap = cap_arg(policy);
    const std::vector<const Sp3*> set = pointers(held);
    auto selected = st::select_sp3_over_range(set, start, end, cap);
    if (!selected) throw selection_error(selected.error(), false);
    // The core answers with a reference to one of the borrowed products, so the owning shared
    // pointer is found again by comparing addresses. A product listed twice has one address, and
    // the first match is as good as the second.
    for (const auto& p : held) {
        // The copied selection still refers to the same product, and `p` stored beside it keeps
        // that product alive once `held` goes out of scope.
        if (p.get() == &selected->product()) return py::cast(Sp3SelectionObject{p, *selected});
    }
    // Reached only if the core returns a product that was not passed in. That would be a broken
    // internal promise and not bad input, hence `logic_error` and not a `SelectionError`.
    throw std::logic_error("selected SP3 product is not in the set");
}

// A single epoch is treated as a range whose start and end are equal, so both entry points share
// one path. SP3 epochs are floats and may carry fractions; the IONEX counterpart takes whole
// seconds.
py::object select_sp3(py::object products, py::object requested_epoch_j2000_s, py::object policy) {
    const auto held = products_arg<Sp3>(products, "Sp3");
    const double t = arg_f64(requested_epoch_j2000_s, "requested_epoch_j2000_s");
    return select_sp3_range(held, t, t, policy);
}

// The bounds are passed on as given, with no comparison of start and end in this layer. They are
// converted in signature order, so if both are bad the start is the one reported.
py::object select_sp3_over_range(py::object products, py::object start_epoch_j2000_s, py::object end_epoch_j2000_s,
                                 py::object policy) {
    const auto held = products_arg<Sp3>(products, "Sp3");
    const double start = arg_f64(start_epoch_j2000_s, "start_epoch_j2000_s");
    const double end = arg_f64(end_epoch_j2000_s, "end_epoch_j2000_s");
    return select_sp3_range(held, start, end, policy);
}

// Common end of the four IONEX selectors. It takes a converted cap and instants, leaving each
// caller to decide the order in which argument errors appear. `instant_form` has no effect on the
// choice of product, only on which details an error carries.
py::object select_ionex_range(const std::vector<std::shared_ptr<Ionex>>& held, const Instant& start,
                              const Instant& end, double cap, bool instant_form) {
    const std::vector<const Ionex*> set = pointers(held);
    auto selected = st::select_ionex_over_range(set, start, end, cap);
    if (!selected) throw selection_error(selected.error(), instant_form);
    // Must come before the address search: a product the selection owns is a new object, so its
    // address matches none in `held`. Sharing that ownership keeps it alive after `selected` is
    // gone.
    if (selected->owned()) return py::cast(IonexSelectionObject{selected->owned(), selected->metadata()});
    for (const auto& p : held) {
        // Here the selection merely borrowed a caller's product, so the result shares ownership of
        // that one.
        if (p.get() == &selected->product()) return py::cast(IonexSelectionObject{p, selected->metadata()});
    }
    throw std::logic_error("selected IONEX product is not in the set");
}

// The policy is read before the instant is built, so a wrong policy type is reported ahead of an
// epoch that has no valid Julian date.
py::object select_ionex(py::object products, py::object requested_epoch_j2000_s, py::object policy) {
    const auto held = products_arg<Ionex>(products, "Ionex");
    const std::int64_t t = arg_i64(requested_epoch_j2000_s, "requested_epoch_j2000_s");
    const double cap = cap_arg(policy);
    const Instant epoch = utc_instant(t);
    return select_ionex_range(held, epoch, epoch, cap, false);
}

// Follows the same order as `select_ionex`: all arguments are converted first, and only then are
// the two instants made, start before end.
py::object select_ionex_over_range(py::object products, py::object start_epoch_j2000_s, py::object end_epoch_j2000_s,
                                   py::object policy) {
    const auto held = products_arg<Ionex>(products, "Ionex");
    const std::int64_t start = arg_i64(start_epoch_j2000_s, "start_epoch_j2000_s");
    const std::int64_t end = arg_i64(end_epoch_j2000_s, "end_epoch_j2000_s");
    const double cap = cap_arg(policy);
    const Instant start_instant = utc_instant(start);
    const Instant end_instant = utc_instant(end);
    return select_ionex_range(held, start_instant, end_instant, cap, false);
}

// The instant goes to the core without passing through whole J2000 seconds. Passing true makes an
// epoch refusal carry its typed detail in place of the dictionary.
py::object select_ionex_at_instant(py::object products, py::object epoch, py::object policy) {
    const auto held = products_arg<Ionex>(products, "Ionex");
    const Instant instant = rinex_clock::clock_instant_arg(epoch, "epoch");
    const double cap = cap_arg(policy);
    return select_ionex_range(held, instant, instant, cap, true);
}

// Range version of `select_ionex_at_instant`, with the same error form. The start is converted
// before the end, and the policy last.
py::object select_ionex_over_instant_range(py::object products, py::object start, py::object end, py::object policy) {
    const auto held = products_arg<Ionex>(products, "Ionex");
    const Instant start_instant = rinex_clock::clock_instant_arg(start, "start");
    const Instant end_instant = rinex_clock::clock_instant_arg(end, "end");
    const double cap = cap_arg(policy);
    return select_ionex_range(held, start_instant, end_instant, cap, true);
}

// ------------------------------------------------------------------ Sp3Selection.position_at_j2000_seconds

py::object sp3_selection_position(const Sp3SelectionObject& self, py::object satellite, py::object query_j2000_s) {
    // Arguments are read in signature order, and the satellite token is parsed only after the
    // query time has converted. A bad time is therefore reported before a malformed token.
    const std::string token = arg_str(satellite, "satellite");
    const double t = arg_f64(query_j2000_s, "query_j2000_s");
    const auto sat = precise_samples::parse_sat(token);
    // Asks the product directly. The staleness cap was applied when the selection was made and is
    // not looked at again for the query time.
    auto state = self.product->position_at_j2000_seconds(sat, t);
    if (!state) {
        const auto& error = state.error();
        // A satellite missing from the product is the caller's wrong argument and becomes a
        // ValueError. Every other failure becomes a solve error that names the query second.
        if (const auto* unknown = error.get_if<veldrian_core::error::UnknownSatellite>()) {
            throw py::value_error(fmt::format("satellite {} is not in the product", unknown->satellite.token()));
        }
        throw to_solve_err(fmt::format("interpolation at j2000 second {}: {}", plain(t), error.display()));
    }
    return py::cast(std::move(*state));
}

// ------------------------------------------------------------------ IonexSelection slant delays

struct SlantAngles {
    // Values as the caller gave them, angles still in degrees and frequency in hertz. Conversion
    // to radians waits until `slant_receiver` and `slant_or_raise`, so a value must not be
    // converted on the way in.
    double lat_deg, lon_deg, azimuth_deg, elevation_deg, frequency_hz;
};

SlantAngles slant_angles(py::handle lat, py::handle lon, py::handle az, py::handle el) {
    // Braced initialisers are evaluated left to right, so the first bad argument in signature
    // order is the one reported. The frequency follows the epoch in the Python signature, so it
    // starts at 0.0 and the caller fills it in after reading the epoch.
    return {arg_f64(lat, "lat_deg"), arg_f64(lon, "lon_deg"), arg_f64(az, "azimuth_deg"), arg_f64(el, "elevation_deg"),
            0.0};
}

veldrian_core::frame::Wgs84Geodetic slant_receiver(const SlantAngles& a) {
    // The receiver is placed at height zero, on the ellipsoid, as these methods take no height.
    // Coordinates the core rejects become a ValueError.
    auto receiver = veldrian_core::frame::Wgs84Geodetic::try_from(a.lat_deg * kDegToRad, a.lon_deg * kDegToRad, 0.0);
    if (!receiver) throw py::value_error(receiver.error().display());
    return *receiver;
}

double slant_or_raise(const Ionex& product, const veldrian_core::frame::Wgs84Geodetic& receiver, const Instant& epoch,
                      const SlantAngles& a, bool epoch_detail) {
    // The core call takes elevation before azimuth, the reverse of the Python signature. Both are
    // plain doubles, so swapping them would compile and give a wrong delay.
    auto delay = veldrian_core::ionex::ionex_slant_delay(product, receiver, epoch, a.elevation_deg * kDegToRad,
                                                         a.azimuth_deg * kDegToRad, a.frequency_hz);
    if (delay) return *delay;
    const auto& error = delay.error();
    // Sorts failures in three: invalid input becomes a ValueError, an epoch refusal in the instant
    // form becomes a solve error with the typed detail attached, and the rest become a plain solve
    // error.
    if (const auto* input = error.get_if<veldrian_core::error::InvalidInput>()) {
        throw py::value_error("invalid IONEX slant input: " + input->message);
    }
    if (const auto* refusal = error.get_if<veldrian_core::error::IonexEpoch>(); refusal && epoch_detail) {
        throw ionex_epochs::attach_ionex_epoch_detail(to_solve_err(error.display()), refusal->error);
    }
    throw to_solve_err(error.display());
}

// The receiver is built after every argument has converted but before the epoch becomes an
// instant, so bad coordinates are reported ahead of an unusable epoch.
double ionex_selection_slant_delay(const IonexSelectionObject& self, py::object lat_deg, py::object lon_deg,
                                   py::object azimuth_deg, py::object elevation_deg, py::object epoch_j2000_s,
                                   py::object frequency_hz) {
    SlantAngles a = slant_angles(lat_deg, lon_deg, azimuth_deg, elevation_deg);
    const std::int64_t t = arg_i64(epoch_j2000_s, "epoch_j2000_s");
    a.frequency_hz = arg_f64(frequency_hz, "frequency_hz");
    const auto receiver = slant_receiver(a);
    return slant_or_raise(*self.product, receiver, utc_instant(t), a, false);
}

// Differs from `ionex_selection_slant_delay` in taking an instant as the epoch and in asking for
// epoch detail on a refusal. Here the epoch is fully converted before the frequency and the
// coordinates are checked.
double ionex_selection_slant_delay_at_instant(const IonexSelectionObject& self, py::object lat_deg, py::object lon_deg,
                                              py::object azimuth_deg, py::object elevation_deg, py::object epoch,
                                              py::object frequency_hz) {
    SlantAngles a = slant_angles(lat_deg, lon_deg, azimuth_deg, elevation_deg);
    const Instant instant = rinex_clock::clock_instant_arg(epoch, "epoch");
    a.frequency_hz = arg_f64(frequency_hz, "frequency_hz");
    const auto receiver = slant_receiver(a);
    return slant_or_raise(*self.product, receiver, instant, a, true);
}

// ------------------------------------------------------------------ registration

constexpr const char* kMetadataDoc = "The staleness metadata for this selection.";

void register_classes(py::module_& module) {
    add_object(module, "DegradationKind", kind_type());

    using M = st::StalenessMetadata;
    auto meta = add_class<M>(module, "StalenessMetadata",
                             "Structured description of the product staleness behind a selection result.\n\n"
                             "Attached to every selection; a degraded result is never produced without it.\n"
                             "Epoch fields are seconds since the J2000 epoch (2000-01-01 12:00:00).\n"
                             "`staleness_s` is `requested - source` and is never negative.",
                             py::is_final());
    // Python code obtains metadata from a selection and cannot build it, which keeps the four
    // epoch and staleness figures consistent with the choice they describe.
    no_constructor(meta);
    // The core enum goes to Python by its integer value, so a read gives a member of the
    // registered `DegradationKind` class and not a bare number.
    meta.def_property_readonly(
        "kind", [](const M& m) { return enum_new_instance(kind_type(), static_cast<std::int64_t>(m.kind)); },
        "Which degradation path produced the result.");
    meta.def_property_readonly(
        "requested_epoch_j2000_s", [](const M& m) { return m.requested_epoch_j2000_s; },
        "The requested epoch, J2000 seconds. For a range request this is the latest\n(most-stale) epoch of the range.");
    meta.def_property_readonly(
        "source_epoch_j2000_s", [](const M& m) { return m.source_epoch_j2000_s; },
        "The source product epoch the result is backed by, J2000 seconds.");
    meta.def_property_readonly(
        "staleness_s", [](const M& m) { return m.staleness_s; },
        "Staleness `requested - source`, seconds. Zero for an exact result; never\nnegative.");
    meta.def_property_readonly(
        "staleness_days", [](const M& m) { return m.staleness_days; },
        "Staleness in days (`staleness_s / 86400`). For a diurnal shift this is the\ninteger day offset applied.");
    meta.def("__repr__", [](const M& m) {
        return fmt::format(
            "StalenessMetadata(kind={}, requested_epoch_j2000_s={}, source_epoch_j2000_s={}, staleness_s={}, "
            "staleness_days={})",
            kind_repr(m.kind), plain(m.requested_epoch_j2000_s), plain(m.source_epoch_j2000_s), plain(m.staleness_s),
            plain(m.staleness_days));
    });

    using P = st::StalenessPolicy;
    auto policy = add_class<P>(module, "StalenessPolicy",
                               "StalenessPolicy(max_staleness_s)\n--\n\n"
                               "Configurable staleness cap for product selection.\n\n"
                               "A selection that would rely on a product older than `max_staleness_s` raises\n"
                               "`SelectionError` rather than returning data past the cap. The default cap is three "
                               "days.",
                               py::is_final());
    // Any float is stored unchecked, and the cap is judged only when a selection uses it. The
    // temporary docstring lasts until this call ends, which is enough because pybind11 keeps its
    // own copy.
    policy.def(py::init([](py::object max_staleness_s) { return P{arg_f64(max_staleness_s, "max_staleness_s")}; }),
               py::arg("max_staleness_s"), init_doc(policy).c_str());
    policy.def_static(
        "days", [](py::object days) { return P::days(arg_f64(days, "days")); },
        "days(days)\n--\n\nA policy with a cap expressed in days.\n\n"
        "Like the constructor, this checks nothing: NaN days, or so many that the cap in seconds\n"
        "overflows, give a non-finite cap, which a selection refuses as an invalid policy.",
        py::arg("days"));
    policy.def_static(
        "seconds", [](py::object seconds) { return P::seconds(arg_f64(seconds, "seconds")); },
        "seconds(seconds)\n--\n\nA policy with a cap expressed in seconds.", py::arg("seconds"));
    policy.def_static(
        "default_policy", [] { return P{}; }, "default_policy()\n--\n\nThe default policy (a three-day cap).");
    policy.def_property_readonly(
        "max_staleness_s", [](const P& p) { return p.max_staleness_s; }, "Maximum tolerated staleness, seconds.");
    policy.def("__repr__", [](const P& p) { return fmt::format("StalenessPolicy(max_staleness_s={})", plain(p.max_staleness_s)); });

    using I = IonexSelectionObject;
    auto ionex = add_class<I>(module, "IonexSelection",
                              "A selected IONEX product plus its staleness metadata.\n\n"
                              "`ionex` is the usable product: the held product for an exact result, or a copy\n"
                              "whose map epochs were moved forward by whole days for a diurnal shift.",
                              py::is_final());
    no_constructor(ionex);
    // The stored product is const and shared, while the Python class holds a mutable pointer, so
    // each read makes a full copy. Two reads give two distinct objects; code that queries in a
    // loop should read the property once.
    ionex.def_property_readonly(
        "ionex", [](const I& s) { return std::make_shared<Ionex>(*s.product); },
        "The usable IONEX product: the present product for an exact result, or the\n"
        "diurnal-shifted copy for a degraded one.");
    ionex.def_property_readonly("metadata", [](const I& s) { return s.metadata; }, kMetadataDoc);
    // The argument names appear both in the signature line of the docstring and in the `py::arg`
    // list. Renaming one means changing both, or `help()` will disagree with the accepted
    // keywords.
    ionex.def("slant_delay", &ionex_selection_slant_delay,
              "slant_delay($self, lat_deg, lon_deg, azimuth_deg, elevation_deg, epoch_j2000_s, frequency_hz)\n--\n\n"
              "IONEX slant ionospheric group delay (positive metres) from the selected\n"
              "product. Degrees in, metres out; mirrors `Ionex.slant_delay` exactly.",
              py::arg("lat_deg"), py::arg("lon_deg"), py::arg("azimuth_deg"), py::arg("elevation_deg"),
              py::arg("epoch_j2000_s"), py::arg("frequency_hz"));
    ionex.def("slant_delay_at_instant", &ionex_selection_slant_delay_at_instant,
              "slant_delay_at_instant($self, lat_deg, lon_deg, azimuth_deg, elevation_deg, epoch, frequency_hz)\n--\n\n"
              "The slant delay at a scale-tagged ClockInstant, keeping its fraction of a second.",
              py::arg("lat_deg"), py::arg("lon_deg"), py::arg("azimuth_deg"), py::arg("elevation_deg"),
              py::arg("epoch"), py::arg("frequency_hz"));
    ionex.def("__repr__", [](const I& s) { return selection_repr("IonexSelection", s.metadata); });

    using S = Sp3SelectionObject;
    auto sp3 = add_class<S>(module, "Sp3Selection",
                            "A selected SP3 product plus its staleness metadata.\n\n"
                            "A nearest-prior selection answers queries past its product's last epoch the way\n"
                            "that product does: the metadata never moves an epoch.",
                            py::is_final());
    no_constructor(sp3);
    // Copies on each read, like `IonexSelection.ionex`. Methods on the selection itself use the
    // shared product and avoid that cost.
    sp3.def_property_readonly(
        "sp3", [](const S& s) { return std::make_shared<Sp3>(*s.product); },
        "The selected SP3 product, with its full interpolation/query surface.");
    sp3.def_property_readonly("metadata", [](const S& s) { return s.selection.metadata(); }, kMetadataDoc);
    sp3.def("position_at_j2000_seconds", &sp3_selection_position,
            "position_at_j2000_seconds($self, satellite, query_j2000_s)\n--\n\n"
            "Interpolate `satellite` at a J2000-second epoch on the selected product.\n\n"
            "Delegates to the engine's `position_at_j2000_seconds`, so an exact\n"
            "selection is bit-identical to interpolating the caller's product. Raises\n"
            "`ValueError` for an unknown satellite token and `SolveError` for a query\n"
            "outside the product's coverage.",
            py::arg("satellite"), py::arg("query_j2000_s"));
    // This and the next three methods hand over the core selection, not the bare product, and
    // leave the Python arguments unconverted for the `ephemeris_queries` helpers.
    sp3.def(
        "selected_state_at_epoch_query",
        [](const S& s, py::object satellite, py::object epoch, py::object selection_epoch) {
            return ephemeris_queries::source_state_at_epoch_query(s.selection, satellite, epoch, selection_epoch);
        },
        "selected_state_at_epoch_query($self, satellite, epoch, selection_epoch)\n--\n\n"
        "As `Sp3.selected_state_at_epoch_query` on the selected product.",
        py::arg("satellite"), py::arg("epoch"), py::arg("selection_epoch"));
    sp3.def(
        "transmit_epoch_clock_at_epoch_query",
        [](const S& s, py::object satellite, py::object epoch, py::object selection_epoch) {
            return ephemeris_queries::source_transmit_clock_at_epoch_query(s.selection, satellite, epoch,
                                                                           selection_epoch);
        },
        "transmit_epoch_clock_at_epoch_query($self, satellite, epoch, selection_epoch)\n--\n\n"
        "As `Sp3.transmit_epoch_clock_at_epoch_query` on the selected product.",
        py::arg("satellite"), py::arg("epoch"), py::arg("selection_epoch"));
    sp3.def(
        "ephemeris_variance_at_epoch_query",
        [](const S& s, py::object satellite, py::object state_epoch, py::object selection_epoch) {
            return ephemeris_queries::source_variance_at_epoch_query(s.selection, satellite, state_epoch,
                                                                     selection_epoch);
        },
        "ephemeris_variance_at_epoch_query($self, satellite, state_epoch, selection_epoch)\n--\n\n"
        "The ephemeris variance at state_epoch, square metres, as `Sp3` answers it.",
        py::arg("satellite"), py::arg("state_epoch"), py::arg("selection_epoch"));
    // The last argument is a position here, where the three methods above take a selection epoch.
    sp3.def(
        "clock_relativity_for_state_at_epoch_query",
        [](const S& s, py::object satellite, py::object epoch, py::object position_ecef_m) {
            return ephemeris_queries::source_clock_relativity_at_epoch_query(s.selection, satellite, epoch,
                                                                             position_ecef_m);
        },
        "clock_relativity_for_state_at_epoch_query($self, satellite, epoch, position_ecef_m)\n--\n\n"
        "The relativistic clock term for the given ECEF position (metres), as a ClockRelativity.\n"
        "The position is not checked: a NaN component gives a NaN term, and one so large that\n"
        "the term overflows an infinite one.",
        py::arg("satellite"), py::arg("epoch"), py::arg("position_ecef_m"));
    sp3.def("__repr__", [](const S& s) { return selection_repr("Sp3Selection", s.selection.metadata()); });
}

// Each selector defaults `policy` to None, which `cap_arg` turns into the default cap, so the
// default is not repeated as a number in the signatures.
void register_functions(py::module_& module) {
    add_function(module, "select_ionex", &select_ionex,
                 "select_ionex(products, requested_epoch_j2000_s, policy=None)\n--\n\n"
                 "Select an IONEX product usable at `requested_epoch_j2000_s`, degrading to a\n"
                 "diurnal-shifted prior product within `policy` when the exact day is absent.",
                 py::arg("products"), py::arg("requested_epoch_j2000_s"), py::arg("policy") = py::none());
    add_function(module, "select_ionex_over_range", &select_ionex_over_range,
                 "select_ionex_over_range(products, start_epoch_j2000_s, end_epoch_j2000_s, policy=None)\n--\n\n"
                 "Select an IONEX product usable across `[start, end]` (J2000 seconds).",
                 py::arg("products"), py::arg("start_epoch_j2000_s"), py::arg("end_epoch_j2000_s"),
                 py::arg("policy") = py::none());
    add_function(module, "select_ionex_at_instant", &select_ionex_at_instant,
                 "select_ionex_at_instant(products, epoch, policy=None)\n--\n\n"
                 "Select an IONEX product usable at a scale-tagged instant.",
                 py::arg("products"), py::arg("epoch"), py::arg("policy") = py::none());
    add_function(module, "select_ionex_over_instant_range", &select_ionex_over_instant_range,
                 "select_ionex_over_instant_range(products, start, end, policy=None)\n--\n\n"
                 "Select an IONEX product usable over a range of scale-tagged instants.",
                 py::arg("products"), py::arg("start"), py::arg("end"), py::arg("policy") = py::none());
    add_function(module, "select_sp3", &select_sp3,
                 "select_sp3(products, requested_epoch_j2000_s, policy=None)\n--\n\n"
                 "Select an SP3 product usable at `requested_epoch_j2000_s`, degrading to the\n"
                 "most-recent prior product within `policy`.",
                 py::arg("products"), py::arg("requested_epoch_j2000_s"), py::arg("policy") = py::none());
    add_function(module, "select_sp3_over_range", &select_sp3_over_range,
                 "select_sp3_over_range(products, start_epoch_j2000_s, end_epoch_j2000_s, policy=None)\n--\n\n"
                 "Select an SP3 product usable across `[start, end]` (J2000 seconds).",
                 py::arg("products"), py::arg("start_epoch_j2000_s"), py::arg("end_epoch_j2000_s"),
                 py::arg("policy") = py::none());
}

}  // namespace

// The selectors return instances of the classes registered first, and pybind11 can cast a C++
// value only to a registered type, so the two calls belong together. Call it once per module:
// registering the same type again raises an error.
void register_staleness(py::module_& module) {
    register_classes(module);
    register_functions(module);
}

}  // namespace veldrian::bind
