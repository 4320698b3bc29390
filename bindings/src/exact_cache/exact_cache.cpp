// The `exact_cache` binding module: the exact product cache for a Python
// acquisition layer that fetches products outside the module. A cache
// transaction object holds the inter-process lock; an owner object holds a
// single-flight ownership and its heartbeat thread. Cache errors become
// plain TimeoutError, ValueError or OSError with the core's text.
#include <pybind11/pybind11.h>

#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "data/identity.hpp"
#include "error/error.hpp"
#include "exact_cache/cache.hpp"
#include "exact_cache/native/lock.hpp"
#include "exact_cache/native/single_flight.hpp"
#include "kit/args.hpp"
#include "kit/borrow.hpp"
#include "kit/gil.hpp"
#include "kit/module.hpp"
#include "kit/required.hpp"
#include "kit/value_class.hpp"
#include "kit/init_doc.hpp"
#include "registry.hpp"

namespace veldrian::bind {
namespace {

namespace data = veldrian_core::data;
namespace ec = veldrian_core::exact_cache;
namespace native = veldrian_core::exact_cache::native;

// Sets the Python error first and then throws error_already_set, which picks it up. Both steps
// need the interpreter lock, so results obtained under without_gil are turned into errors only
// after it has returned.
[[noreturn]] void raise(PyObject* type, const std::string& message) {
    PyErr_SetString(type, message.c_str());
    throw py::error_already_set();
}

[[noreturn]] void value_error(const std::string& message) { raise(PyExc_ValueError, message); }

// Both kinds of timeout become TimeoutError, which in Python is a subclass of OSError, so a
// handler for OSError catches them as well. A kind not listed here falls to the default and
// becomes OSError.
[[noreturn]] void cache_error(const ec::ExactCacheError& error) {
    using K = ec::ExactCacheError::Kind;
    switch (error.kind()) {
        case K::LockTimeout:
        case K::InflightTimeout: raise(PyExc_TimeoutError, error.display());
        case K::InvalidSingleFlightOptions: raise(PyExc_ValueError, error.display());
        default: raise(PyExc_OSError, error.display());
    }
}

template <class T>
T unwrap(ec::Result<T> result) {
    if (!result) cache_error(result.error());
    // For Result<void> there is nothing to move out. The `if constexpr` drops the statement, which
    // would not compile for void.
    if constexpr (!std::is_void_v<T>) return std::move(*result);
}

// Seconds as a duration rounded to the nearest nanosecond; none when the
// value is negative (negative zero is zero), not finite, or 2^64 s or more.
std::optional<native::Duration> seconds_to_duration(double seconds) {
    // The range is checked before the cast below, because converting a double outside the range of
    // uint64 is undefined. The limit is 2^64, which a double holds exactly. Negative zero passes,
    // since -0.0 < 0.0 is false.
    if (!std::isfinite(seconds) || seconds < 0.0 || seconds >= 18446744073709551616.0) return std::nullopt;
    const double whole = std::floor(seconds);
    auto secs = static_cast<std::uint64_t>(whole);
    // Whole seconds and fraction are handled apart, which keeps the fraction's precision: 1.25
    // gives 1 second and 250000000 nanoseconds.
    auto nanos = static_cast<std::uint64_t>(std::llround((seconds - whole) * 1e9));
    // Rounding can reach a full second: 0.9999999999 gives 999999999.9, which rounds to
    // 1000000000, so the result is 1 second and 0 nanoseconds. The increment cannot overflow,
    // because doubles near 2^64 have no fractional part and so no carry.
    if (nanos >= native::Duration::kNanosPerSecond) {
        nanos -= native::Duration::kNanosPerSecond;
        ++secs;
    }
    return native::Duration{secs, static_cast<std::uint32_t>(nanos)};
}

// The bytes of a `bytes` argument without copying; the caller keeps the
// object alive for as long as the view is used.
std::string_view bytes_view(py::handle obj, const char* name) {
    // The macros in the next statement do no type check of their own, so anything that is not
    // bytes has to be stopped on this line.
    if (!PyBytes_Check(obj.ptr())) static_cast<void>(arg_bytes(obj, name));  // raises the argument error
    return std::string_view(PyBytes_AS_STRING(obj.ptr()), static_cast<std::size_t>(PyBytes_GET_SIZE(obj.ptr())));
}

// The three arguments naming a cache, converted in order; the cache itself
// is made only after the caller's remaining arguments are converted.
struct CacheArgs {
    // Owned copies, so the values no longer depend on the Python objects they came from.
    std::string stable_path;
    std::string identity_json;
    std::string distribution_source;
};

CacheArgs cache_args(py::object stable_path, py::object identity_json, py::object distribution_source) {
    // Each presence check stands directly before its own conversion. With stable_path of the wrong
    // type and identity_json missing, the error is about stable_path.
    require_argument(stable_path, "stable_path");
    std::string path = arg_str(stable_path, "stable_path");
    require_argument(identity_json, "identity_json");
    std::string json = arg_str(identity_json, "identity_json");
    require_argument(distribution_source, "distribution_source");
    std::string source = arg_str(distribution_source, "distribution_source");
    return CacheArgs{std::move(path), std::move(json), std::move(source)};
}

// Parses the identity first and the source second; a failure of either is a ValueError with the
// core's message. A failure to make the cache itself goes through cache_error instead.
ec::ExactProductCache make_cache(const CacheArgs& a) {
    auto identity = data::identity_from_json(a.identity_json);
    if (!identity) value_error(identity.error().message);
    auto source = data::distribution_source_from_text(a.distribution_source);
    if (!source) value_error(source.error().message);
    return unwrap(ec::ExactProductCache::make(std::filesystem::path(a.stable_path), std::move(*identity), *source));
}

// The contents of a publication, viewed in the caller's `bytes` objects.
struct Contents {
    // The views own nothing. They stay valid without the interpreter lock too, because bytes
    // objects do not change and the publishing function's parameters hold references to them.
    std::string_view product;
    std::string_view archive;
    std::string_view provenance;
};

Contents contents_args(py::object product, py::object archive, py::object provenance) {
    require_argument(product, "product");
    const std::string_view p = bytes_view(product, "product");
    require_argument(archive, "archive");
    const std::string_view a = bytes_view(archive, "archive");
    require_argument(provenance, "provenance");
    const std::string_view v = bytes_view(provenance, "provenance");
    return Contents{p, a, v};
}

py::str path_str(const std::filesystem::path& path) {
    // The core's display form of the path is used, so a path reads the same here as in the core's
    // own text.
    const std::string display = veldrian_core::error::path_display(path);
    return py::str(display.data(), display.size());
}

// The entry name is the first parameter but the fourth element of the tuple. Python sees the
// product, archive and provenance paths, then the entry, then the three contents as bytes in the
// same order as the paths.
py::tuple entry_tuple(const std::string& entry, const std::filesystem::path& product_path,
                      const std::filesystem::path& archive_path, const std::filesystem::path& provenance_path,
                      std::string_view product, std::string_view archive, std::string_view provenance) {
    return py::make_tuple(path_str(product_path), path_str(archive_path), path_str(provenance_path),
                          py::str(entry.data(), entry.size()), py::bytes(product.data(), product.size()),
                          py::bytes(archive.data(), archive.size()), py::bytes(provenance.data(), provenance.size()));
}

py::tuple entry_tuple(const ec::CommittedExactCacheEntry& e) {
    return entry_tuple(e.entry, e.product_path, e.archive_path, e.provenance_path, e.product, e.archive,
                       e.provenance);
}

// A publication's tuple: the contents are copied from the caller's bytes.
py::tuple entry_tuple(const ec::PublishedExactCacheEntry& e, const Contents& c) {
    return entry_tuple(e.entry, e.product_path, e.archive_path, e.provenance_path, c.product, c.archive,
                       c.provenance);
}

// None stands for a cache without a committed entry, so Python can tell a miss from a failure,
// which raises.
py::object optional_entry(const std::optional<ec::CommittedExactCacheEntry>& entry) {
    if (!entry) return py::none();
    return entry_tuple(*entry);
}

// ---- _ExactProductCache

struct CacheObject {
    // Members are destroyed in reverse order of declaration, so the guard goes before the cache it
    // was obtained from. Keep `cache` declared above `guard`.
    explicit CacheObject(ec::ExactProductCache c, native::ExactCacheGuard g) : cache(std::move(c)), guard(std::move(g)) {}
    ec::ExactProductCache cache;
    std::optional<native::ExactCacheGuard> guard;  // absent once closed
    BorrowFlag borrow;

    // Call this after taking the borrow. A close needs the exclusive borrow, so the guard cannot
    // disappear between this check and its use.
    void require_open() const {
        if (!guard) raise(PyExc_OSError, "exact-product cache lock is closed");
    }
};

std::unique_ptr<CacheObject> cache_new(py::object stable_path, py::object identity_json, py::object distribution_source,
                                       py::object timeout_s) {
    const CacheArgs where = cache_args(stable_path, identity_json, distribution_source);
    require_argument(timeout_s, "timeout_s");
    const double seconds = arg_f64(timeout_s, "timeout_s");
    const auto timeout = seconds_to_duration(seconds);
    // The timeout is judged before make_cache runs, so a negative timeout is reported even when
    // the identity JSON is invalid too. Zero is accepted here, unlike in timing_options.
    if (!timeout) value_error("cache lock timeout must be finite and non-negative");
    ec::ExactProductCache cache = make_cache(where);
    // Waiting for the lock can take as long as the timeout, so other Python threads are let run
    // meanwhile. The lambda touches no Python object, and the error is raised below, with the
    // interpreter lock held again.
    auto guard = without_gil([&] { return cache.lock(*timeout); });
    if (!guard) cache_error(guard.error());
    return std::make_unique<CacheObject>(std::move(cache), std::move(*guard));
}

py::object cache_read(CacheObject& self) {
    auto held = self.borrow.shared();
    self.require_open();
    return optional_entry(unwrap(self.cache.read()));
}

py::tuple cache_publish(CacheObject& self, py::object product, py::object archive, py::object provenance) {
    auto held = self.borrow.shared();
    // The arguments are converted before the open check, so a wrong type is reported even on a
    // closed cache.
    const Contents c = contents_args(product, archive, provenance);
    self.require_open();
    // The guard is passed along with the contents, so publishing needs the lock this object holds.
    // The shared borrow keeps close from releasing it during the call.
    return entry_tuple(unwrap(self.cache.publish_files(*self.guard, c.product, c.archive, c.provenance)), c);
}

void cache_cleanup(CacheObject& self) {
    auto held = self.borrow.shared();
    self.require_open();
    unwrap(self.cache.cleanup_abandoned(*self.guard));
}

void cache_close(CacheObject& self) {
    // Exclusive, so the lock is not released under a running read, publish or cleanup. Closing
    // twice does no harm: resetting an empty optional does nothing.
    auto held = self.borrow.exclusive();
    self.guard.reset();
}

// ---- _ExactCacheOwner

struct OwnerObject {
    explicit OwnerObject(std::unique_ptr<native::ExactCacheOwner> o) : owner(std::move(o)) {}
    std::unique_ptr<native::ExactCacheOwner> owner;  // absent once closed
    BorrowFlag borrow;
};

constexpr const char* kOwnerClosed = "exact-cache single-flight owner is closed";

void owner_heartbeat(OwnerObject& self) {
    // The shared borrow protects the owner while the interpreter lock is released below. A publish
    // or close from another thread would need the exclusive borrow and so cannot destroy the owner
    // during the heartbeat.
    auto held = self.borrow.shared();
    if (!self.owner) raise(PyExc_OSError, kOwnerClosed);
    native::ExactCacheOwner& owner = *self.owner;
    unwrap(without_gil([&] { return owner.heartbeat(); }));
}

py::tuple owner_publish(OwnerObject& self, py::object product, py::object archive, py::object provenance) {
    auto held = self.borrow.exclusive();
    // Converted before the owner is taken out, so an argument of the wrong type leaves the
    // ownership open and the caller can try again.
    const Contents c = contents_args(product, archive, provenance);
    // Taken out first: whatever the publication's outcome, the object is
    // closed afterwards.
    std::unique_ptr<native::ExactCacheOwner> owner = std::move(self.owner);
    // A moved-from unique_ptr is null, so a second publish, or one after close, ends here.
    if (!owner) raise(PyExc_OSError, kOwnerClosed);
    // Publishing and the destruction of the owner both run without the interpreter lock. The owner
    // is gone before the result is examined, so a failed publication ends the ownership too.
    auto entry = without_gil([&] {
        auto result = owner->publish_files(c.product, c.archive, c.provenance);
        owner.reset();
        return result;
    });
    return entry_tuple(unwrap(std::move(entry)), c);
}

void owner_close(OwnerObject& self) {
    auto held = self.borrow.exclusive();
    // Joined on the calling thread with the interpreter lock held: the
    // heartbeat thread never needs it.
    self.owner.reset();
}

// ---- functions

py::object data_exact_cache_read(py::object stable_path, py::object identity_json, py::object distribution_source) {
    // Needs no lock object: this reads the cache directly, without a guard, and returns None when
    // nothing is committed.
    const CacheArgs where = cache_args(stable_path, identity_json, distribution_source);
    const ec::ExactProductCache cache = make_cache(where);
    return optional_entry(unwrap(cache.read()));
}

native::ExactCacheSingleFlightOptions timing_options(py::handle timing_s) {
    if (!PyTuple_Check(timing_s.ptr())) {
        // The error is thrown and caught on the spot because rethrow_as_argument_error works on
        // the exception being handled. It adds the argument's name.
        try {
            throw type_conversion_error(timing_s, "PyTuple");
        } catch (...) {
            rethrow_as_argument_error("timing_s");
        }
    }
    const py::tuple tuple = py::reinterpret_borrow<py::tuple>(timing_s);
    if (tuple.size() != 4) {
        raise_argument_error("timing_s", "expected a tuple of 4 numbers, got " + std::to_string(tuple.size()) +
                                             " elements");
    }
    double values[4];
    // All four numbers are converted before any range is checked. For (0, 1, 1, "x") the error
    // concerns the text, not the zero.
    for (std::size_t i = 0; i < 4; ++i) {
        values[i] = arg_convert("timing_s", [&] { return to_f64(tuple[i]); });
    }
    static constexpr const char* kNames[4] = {"poll_interval_s", "heartbeat_interval_s", "liveness_timeout_s",
                                              "wait_timeout_s"};
    native::Duration durations[4];
    for (std::size_t i = 0; i < 4; ++i) {
        const auto d = seconds_to_duration(values[i]);
        // Zero is tested after rounding, so a tiny positive value is refused as well: 4e-10
        // seconds is 0.4 nanoseconds, which rounds to zero.
        if (!d || d->is_zero()) value_error(std::string(kNames[i]) + " must be finite and positive");
        durations[i] = *d;
    }
    // Filled by position, so the order of the tuple, of kNames and of the option fields has to
    // stay the same.
    return native::ExactCacheSingleFlightOptions{durations[0], durations[1], durations[2], durations[3]};
}

// Returns a pair in which exactly one element is set: (entry, None) when the product is already
// committed, (None, owner) when the caller has to produce it and then publish or close.
py::tuple data_exact_cache_open_single_flight(py::object stable_path, py::object identity_json,
                                              py::object distribution_source, py::object timing_s) {
    const CacheArgs where = cache_args(stable_path, identity_json, distribution_source);
    require_argument(timing_s, "timing_s");
    const native::ExactCacheSingleFlightOptions options = timing_options(timing_s);
    const ec::ExactProductCache cache = make_cache(where);
    // Opening may wait on another process's work, so the interpreter lock is released. The unwrap
    // stands outside the lambda because raising needs the lock back.
    auto opened = unwrap(without_gil([&] { return cache.open_single_flight(options); }));
    if (opened.is_committed()) return py::make_tuple(entry_tuple(opened.entry()), py::none());
    // The unique_ptr passes the owner to Python. If the caller does neither publish nor close, the
    // ownership lasts until the Python object is destroyed.
    py::object owner = py::cast(std::make_unique<OwnerObject>(std::move(opened.owner())));
    return py::make_tuple(py::none(), owner);
}

void data_validate_product_identity(py::object identity_json) {
    // Success returns None, as the parsed identity is dropped. Only the error, with the core's
    // message, carries information.
    const std::string json = arg_str(identity_json, "identity_json");
    auto identity = data::identity_from_json(json);
    if (!identity) throw py::value_error(identity.error().message);
}

}  // namespace

void register_exact_cache(py::module_& module) {
    auto owner = add_class<OwnerObject>(module, "_ExactCacheOwner",
                                        "Native single-flight ownership retained until publish or close.",
                                        py::is_final());
    // Python code cannot construct an owner; instances come from
    // data_exact_cache_open_single_flight.
    no_constructor(owner);
    owner.def("heartbeat", &owner_heartbeat, "heartbeat($self)\n--\n\n");
    owner.def("publish", &owner_publish, "publish($self, product, archive, provenance)\n--\n\n",
              py::arg("product") = required_argument(), py::arg("archive") = required_argument(),
              py::arg("provenance") = required_argument());
    owner.def("close", &owner_close, "close($self)\n--\n\n");

    auto cache = add_class<CacheObject>(module, "_ExactProductCache",
                                        "_ExactProductCache(stable_path, identity_json, distribution_source, "
                                        "timeout_s)\n--\n\n"
                                        "Lock-owning native cache transaction used by the Python acquisition layer.",
                                        py::is_final());
    // Constructing the object already takes the lock, so this call can wait and can raise
    // TimeoutError.
    cache.def(py::init(&cache_new), py::arg("stable_path") = required_argument(),
              py::arg("identity_json") = required_argument(), py::arg("distribution_source") = required_argument(),
              py::arg("timeout_s") = required_argument(), init_doc(cache).c_str());
    cache.def("read", &cache_read, "read($self)\n--\n\n");
    cache.def("publish", &cache_publish, "publish($self, product, archive, provenance)\n--\n\n",
              py::arg("product") = required_argument(), py::arg("archive") = required_argument(),
              py::arg("provenance") = required_argument());
    cache.def("cleanup_abandoned", &cache_cleanup, "cleanup_abandoned($self)\n--\n\n");
    cache.def("close", &cache_close, "close($self)\n--\n\n");

    add_function(module, "data_exact_cache_read", &data_exact_cache_read,
                 "data_exact_cache_read(stable_path, identity_json, distribution_source)\n--\n\n",
                 py::arg("stable_path") = required_argument(), py::arg("identity_json") = required_argument(),
                 py::arg("distribution_source") = required_argument());
    add_function(module, "data_exact_cache_open_single_flight", &data_exact_cache_open_single_flight,
                 "data_exact_cache_open_single_flight(stable_path, identity_json, distribution_source, "
                 "timing_s)\n--\n\n",
                 py::arg("stable_path") = required_argument(), py::arg("identity_json") = required_argument(),
                 py::arg("distribution_source") = required_argument(), py::arg("timing_s") = required_argument());
    // identity_json has no required_argument() default here, so pybind11 itself reports a missing
    // argument.
    add_function(module, "data_validate_product_identity", &data_validate_product_identity,
                 "data_validate_product_identity(identity_json)\n--\n\n", py::arg("identity_json"));
    // Exported from the core's constant, so Python code can use the directory name without a
    // second copy of the text.
    add_object(module, "_EXACT_CACHE_CONTROL_DIRECTORY",
               py::str(std::string(ec::kControlDirectoryName)));
}

}  // namespace veldrian::bind
