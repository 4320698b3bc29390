/*
 * Computes SGP4 states, look angles and ground tracks for many satellites over one shared set of
 * epochs and shapes the results for Python. The fleet bodies reserve result storage first, then
 * compute through fleet_work without the interpreter lock, and deal with failed satellites
 * afterwards. The bodies that return flat rows raise on the first failed satellite, while the arc
 * and ground-track bodies keep one outcome per satellite, which the detailed variants turn into
 * dictionaries. The readers at the end build the satellite vectors from Python arguments.
 */
#include "astro/propagation/batch.hpp"

#include <expected>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "astro/passes/batch.hpp"
#include "error_conversion.hpp"
#include "kit/args.hpp"
#include "kit/gil.hpp"
#include "kit/numpy.hpp"
#include "kit/value_class.hpp"
#include "marshal.hpp"
#include "parallel/worker_pool.hpp"
#include "astro/pass_error_detail.hpp"
#include "astro/propagation/propagation.hpp"

namespace veldrian::bind::propagation {

namespace {

namespace ps = veldrian_core::astro::passes;
namespace sgp4 = veldrian_core::astro::sgp4;
using veldrian_core::frame::Wgs84Geodetic;

// 180 divided by pi, the factor from radians to degrees.
constexpr double kRadToDeg = 57.29577951308232;

// The first failure of the outcomes in satellite order raises "satellite
// {i}: {error}"; later ones are not looked at.
template <typename Outcome>
void raise_first_failure(const std::vector<Outcome>& outcomes) {
    for (std::size_t i = 0; i < outcomes.size(); ++i) {
        if (!outcomes[i]) throw to_solve_err(fmt::format("satellite {}: {}", i, outcomes[i].error().display()));
    }
}

// Sets the Python error indicator, so the interpreter lock must be held; code running inside the
// unlocked work must not call it.
[[noreturn]] void raise_memory_error(const std::string& message) {
    PyErr_SetString(PyExc_MemoryError, message.c_str());
    throw py::error_already_set();
}

// `work()` without the interpreter lock, stopped by Ctrl-C. Storage the
// work could not make is `refuse()`; a worker thread that could not start
// (its stack did not fit) the MemoryError naming the pool's threads.
template <typename F, typename R>
auto fleet_work(const char* call, F&& work, R&& refuse) {
    try {
        return naming_memory_errors([&] { return interruptible_without_gil(std::forward<F>(work)); },
                                    std::forward<R>(refuse));
    } catch (const std::system_error& e) {
        // This is the code the standard library reports when a thread cannot be started. Any other
        // system error is rethrown unchanged, since blaming memory for it would mislead.
        if (e.code() != std::errc::resource_unavailable_try_again) throw;
        // With a machine thread count of 8 the message names 7 threads.
        raise_memory_error(fmt::format("{}: the worker pool's {} threads do not fit in memory", call,
                                       veldrian_core::parallel::machine_thread_count() - 1));
    }
}

// The MemoryError for storage a fleet call's work makes itself.
[[noreturn]] void raise_no_working_storage(const char* call, std::size_t satellites, std::size_t epochs,
                                           std::size_t bytes) {
    raise_no_memory(call, {{satellites, "satellites"}, {epochs, "epochs"}}, bytes, " of working storage");
}

// Room for every satellite's arc over every epoch, made before any is
// computed (reserved only: the pages are first touched by the work).
template <typename T>
FleetRows<T> reserve_fleet_rows(const char* call, std::size_t satellites, std::size_t epochs) {
    FleetRows<T> out{{}, satellites, epochs};
    // For 100 satellites and 1440 epochs this reserves one block of 144000 items. The vector stays
    // empty until arc_spans sizes it.
    allocate_items(call, {{satellites, "satellites"}, {epochs, "epochs"}}, sizeof(T),
                   [&] { out.rows.reserve(satellites * epochs); });
    return out;
}

// The rows sized within their reserved room (left unwritten), and one span
// per satellite.
template <typename T>
std::vector<std::span<T>> arc_spans(FleetRows<T>& fleet) {
    // The size equals the reserved room, so this does not reallocate. Any later growth of the rows
    // would leave the spans dangling.
    fleet.rows.resize(fleet.satellite_count * fleet.epoch_count);
    std::vector<std::span<T>> out;
    out.reserve(fleet.satellite_count);
    for (std::size_t i = 0; i < fleet.satellite_count; ++i) {
        // Rows are grouped by satellite, then by epoch: with 3 epochs, satellite 2 owns items 6 to
        // 8. The spans do not overlap, so arcs can be filled independently.
        out.push_back(std::span<T>(fleet.rows).subspan(i * fleet.epoch_count, fleet.epoch_count));
    }
    return out;
}

// The list [value(0), ..., value(count - 1)] of floats.
template <typename Value>
py::list new_float_list(std::size_t count, Value&& value) {
    return new_list(count, [&](std::size_t i) { return made(PyFloat_FromDouble(value(i))); });
}

// One entry of a `_detailed` result: satellite i's value, or its look-angle
// error dictionary.
template <typename Outcome, typename Value>
py::dict outcome_entry(std::size_t index, const Outcome& outcome, Value&& value) {
    // Kept in a local because new_dict receives plain handles, which own nothing. The values made
    // inside the calls below are temporaries that live until new_dict returns, by which time the
    // dictionary holds its own references.
    const auto satellite_index = made(PyLong_FromSize_t(index));
    if (outcome) {
        return new_dict({{"satellite_index", satellite_index}, {"value", value(*outcome)}, {"error", py::none()}});
    }
    return new_dict({{"satellite_index", satellite_index},
                     {"value", py::none()},
                     {"error", look_angle_error_detail(outcome.error())}});
}

// The `_detailed` list of `outcomes`, each successful one's value made by
// `value(outcome)`: three lists of floats per epoch.
template <typename Outcome, typename Value>
py::list detailed_list(const char* call, std::size_t epochs, const std::vector<Outcome>& outcomes, Value&& value) {
    // Used only for the size in the error message: per epoch, three list slots and three float
    // objects. With 8-byte pointers and 24-byte floats that is 96 bytes, so 100 satellites over
    // 1000 epochs are quoted as 9600000 bytes. List headers and dictionaries are not counted.
    const std::size_t floats = 3 * sizeof(py::handle) + 3 * sizeof(PyFloatObject);
    return naming_memory_errors(
        [&] {
            auto out = made<py::list>(PyList_New(static_cast<Py_ssize_t>(outcomes.size())));
            for (std::size_t i = 0; i < outcomes.size(); ++i) {
                // PyList_SET_ITEM steals the reference, hence the release. If building an entry
                // throws, the slots not yet filled are still null, which list destruction accepts.
                PyList_SET_ITEM(out.ptr(), static_cast<Py_ssize_t>(i),
                                outcome_entry(i, outcomes[i], value).release().ptr());
            }
            return out;
        },
        [&] {
            raise_no_memory(call, {{outcomes.size(), "satellites"}, {epochs, "epochs"}},
                            outcomes.size() * epochs * floats, " as Python floats");
        });
}

// The two lines of a `tles` item: a tuple of exactly two
// `str`.
std::pair<std::string, std::string> line_pair(py::handle item, std::size_t index) {
    // Subclasses of tuple, such as named tuples, pass this check; a list of two strings does not.
    if (!PyTuple_Check(item.ptr())) throw type_conversion_error(item, "tuple[str, str]");
    const auto tuple = py::reinterpret_borrow<py::tuple>(item);
    if (tuple.size() != 2) {
        throw py::value_error(fmt::format("tles[{}] must be a (line1, line2) pair, got a tuple of {} items", index,
                                          tuple.size()));
    }
    return {to_str(tuple[0]), to_str(tuple[1])};
}

}  // namespace

void raise_no_result_objects(const char* call) {
    raise_memory_error(fmt::format("{}: the result's Python objects do not fit in memory", call));
}

void raise_no_pass_search_storage(const char* call) {
    raise_memory_error(fmt::format("{}: the pass search's frames and elevations do not fit in memory", call));
}

py::dict new_dict(std::initializer_list<std::pair<const char*, py::handle>> items) {
    auto out = made<py::dict>(PyDict_New());
    for (const auto& [key, value] : items) {
        // The dictionary takes its own reference to the value, so the caller keeps ownership of
        // what it passed. A repeated key would replace the earlier value.
        if (PyDict_SetItemString(out.ptr(), key, value.ptr()) != 0) throw py::error_already_set();
    }
    return out;
}

std::vector<ps::UtcInstant> fleet_instants(const char* call, const I64View1& view) {
    return allocate_items(call, {{static_cast<std::size_t>(view.size), "epochs"}}, sizeof(ps::UtcInstant),
                          [&] { return marshal::instants_from_unix_micros(view, false); });
}

FleetRows<sgp4::Prediction> propagate_batch_body(const char* call, std::span<const sgp4::Satellite> satellites,
                                                 std::span<const ps::UtcInstant> instants, bool parallel) {
    // Reserved before the lock is released, so a result that is too large is refused before any
    // satellite is propagated.
    auto fleet = reserve_fleet_rows<sgp4::Prediction>(call, satellites.size(), instants.size());
    const auto outcomes = fleet_work(
        call,
        [&] {
            // Sizing the rows here, inside the work, keeps the first touch of that memory out of
            // the time the interpreter lock is held.
            const auto arcs = arc_spans(fleet);
            return parallel ? ps::propagate_teme_batch_parallel(satellites, instants, arcs)
                            : ps::propagate_teme_batch_serial(satellites, instants, arcs);
        },
        [&] {
            raise_no_working_storage(call, satellites.size(), instants.size(),
                                     ps::propagate_teme_batch_working_bytes(satellites.size(), parallel));
        });
    // One failed satellite discards the whole fleet's rows, including those of satellites that
    // succeeded.
    raise_first_failure(outcomes);
    return fleet;
}

FleetRows<ps::LookAngle> look_angles_batch_body(const char* call, std::span<const sgp4::Satellite> satellites,
                                                const ps::GroundStation& station,
                                                std::span<const ps::UtcInstant> instants, bool parallel) {
    auto fleet = reserve_fleet_rows<ps::LookAngle>(call, satellites.size(), instants.size());
    const auto outcomes = fleet_work(
        call,
        [&] {
            const auto arcs = arc_spans(fleet);
            return parallel ? ps::look_angle_batch_parallel(satellites, station, instants, arcs)
                            : ps::look_angle_batch_serial(satellites, station, instants, arcs);
        },
        [&] {
            // Unlike the state propagation above, the working size here also depends on the number
            // of epochs.
            raise_no_working_storage(call, satellites.size(), instants.size(),
                                     ps::look_angle_batch_working_bytes(satellites.size(), instants.size(), parallel));
        });
    raise_first_failure(outcomes);
    return fleet;
}

std::vector<ps::LookAngleArcOutcome> look_angle_arcs_body(const char* call,
                                                          std::span<const sgp4::Satellite> satellites,
                                                          const ps::GroundStation& station,
                                                          std::span<const ps::UtcInstant> instants) {
    // Each arc becomes a result object of its own, so each has its own
    // vector, all reserved before the first is computed.
    std::vector<std::vector<ps::LookAngle>> arcs;
    std::vector<std::span<ps::LookAngle>> spans;
    std::vector<ps::LookAngleArcOutcome> out;
    allocate_items(call, {{satellites.size(), "satellites"}, {instants.size(), "epochs"}}, sizeof(ps::LookAngle),
                   [&] {
                       arcs.resize(satellites.size());
                       // Reserving spans and outcomes here as well means the later push_back and
                       // emplace_back calls do not reallocate, so running out of room for them
                       // shows up inside this guarded step.
                       spans.reserve(arcs.size());
                       out.reserve(arcs.size());
                       // Every arc's room is asked for before any is filled:
                       // a result that cannot fit is refused without first
                       // writing gigabytes of zeros.
                       for (auto& arc : arcs) arc.reserve(instants.size());
                       for (auto& arc : arcs) {
                           arc.resize(instants.size());
                           // The span is taken after the resize, so it covers all epochs. It stays
                           // valid because neither the arc nor the outer vector changes size
                           // before the work has finished.
                           spans.push_back(arc);
                       }
                   });
    const auto filled = fleet_work(
        call, [&] { return ps::look_angle_batch_serial(satellites, station, instants, spans); },
        [&] {
            raise_no_working_storage(call, satellites.size(), instants.size(),
                                     ps::look_angle_batch_working_bytes(satellites.size(), instants.size(), false));
        });
    // Relies on the batch returning one outcome per satellite in input order; that is what pairs
    // filled[i] with arcs[i] and keeps the result aligned with the satellites.
    for (std::size_t i = 0; i < filled.size(); ++i) {
        if (filled[i]) {
            // Moving hands over the arc's buffer without copying its look angles.
            out.emplace_back(std::move(arcs[i]));
        } else {
            // Swapping with an empty vector releases the failed arc's memory at once; clear()
            // would keep its capacity until the function returns.
            std::vector<ps::LookAngle>().swap(arcs[i]);
            out.emplace_back(std::unexpected(filled[i].error()));
        }
    }
    return out;
}

py::list look_angle_arcs_detailed_body(const char* call, std::span<const sgp4::Satellite> satellites,
                                       const ps::GroundStation& station, std::span<const ps::UtcInstant> instants) {
    const auto outcomes = look_angle_arcs_body(call, satellites, station, instants);
    return detailed_list(call, instants.size(), outcomes, [](const std::vector<ps::LookAngle>& arc) {
        // Takes a pointer to a member, so one lambda builds all three lists, each by its own pass
        // over the arc.
        const auto column = [&](double ps::LookAngle::*field) {
            return new_float_list(arc.size(), [&](std::size_t k) { return arc[k].*field; });
        };
        return new_dict({{"azimuth_deg", column(&ps::LookAngle::azimuth_deg)},
                         {"elevation_deg", column(&ps::LookAngle::elevation_deg)},
                         {"range_km", column(&ps::LookAngle::range_km)}});
    });
}

// Separates failures tied to the station or the frame transform from those of a single satellite.
// SGP4 initialisation and propagation errors give false, and so does invalid input on any field
// without the station prefix.
bool is_shared_look_angle_failure(const ps::LookAngleError& error) {
    using V = ps::LookAngleError::Variant;
    if (error.variant == V::FrameTransform) return true;
    // The trailing dot matters: a field named exactly "ground_station" does not match.
    return error.variant == V::InvalidInput && std::string_view(error.field).starts_with("ground_station.");
}

std::vector<GroundTrackOutcome> ground_tracks_body(const char* call, std::span<const sgp4::Satellite> satellites,
                                                   std::span<const ps::UtcInstant> instants) {
    std::vector<GroundTrackOutcome> out;
    const auto refuse = [&] {
        raise_too_many_items(call, {{satellites.size(), "satellites"}, {instants.size(), "epochs"}},
                             sizeof(Wgs84Geodetic));
    };
    allocate_items(call, {{satellites.size(), "satellites"}, {instants.size(), "epochs"}}, sizeof(Wgs84Geodetic), [&] {
        out.resize(satellites.size());
        // A freshly made outcome holds an empty track, not an error, which is what makes the arrow
        // access valid here and the dereference in the work below.
        for (auto& track : out) track->reserve(instants.size());
    });
    fleet_work(
        call,
        [&] {
            for (std::size_t i = 0; i < satellites.size(); ++i) {
                GroundTrackPoints& points = *out[i];
                // Stays within the reserved capacity, so the work does not allocate for the points
                // themselves.
                points.resize(instants.size());
                auto filled = ps::ground_track_into(satellites[i], instants, points);
                // Replacing the value with the error destroys the track, so the points reference
                // is dead from here on. The loop carries on, and one failure leaves the other
                // satellites' tracks intact.
                if (!filled) out[i] = std::unexpected(std::move(filled.error()));
            }
        },
        refuse);
    return out;
}

py::list ground_tracks_detailed_body(const char* call, std::span<const sgp4::Satellite> satellites,
                                     std::span<const ps::UtcInstant> instants) {
    const auto tracks = ground_tracks_body(call, satellites, instants);
    return detailed_list(call, instants.size(), tracks, [](const GroundTrackPoints& points) {
        // Takes the conversion as a function because each column changes units: radians to degrees
        // for the angles, metres to kilometres for the height.
        const auto column = [&](auto&& read) {
            return new_float_list(points.size(), [&](std::size_t k) { return read(points[k]); });
        };
        return new_dict({{"latitude_deg", column([](const Wgs84Geodetic& g) { return track_degrees(g.lat_rad); })},
                         {"longitude_deg", column([](const Wgs84Geodetic& g) { return track_degrees(g.lon_rad); })},
                         {"altitude_km", column([](const Wgs84Geodetic& g) { return track_kilometres(g.height_m); })}});
    });
}

double track_degrees(double radians) { return radians * kRadToDeg; }

// 408000 metres give 408 kilometres.
double track_kilometres(double metres) { return metres / 1000.0; }

std::vector<sgp4::Satellite> satellites_from_tles(py::handle tles, const char* name) {
    return arg_list<sgp4::Satellite>(tles, name, [](py::handle item) {
        // The vector holds clones and not references to the Python objects, so unlocked work can
        // use it without touching those objects.
        return value_from_py<TleObject>(item, "Tle").satellite.clone();
    });
}

LinePairs arg_line_pairs(py::handle tles) {
    std::size_t index = 0;
    // The index advances once per converted item, so the position named in a bad pair's error
    // depends on items being read once each, in order.
    return arg_list<std::pair<std::string, std::string>>(tles, "tles",
                                                         [&](py::handle item) { return line_pair(item, index++); });
}

std::vector<sgp4::Satellite> build_satellites(const LinePairs& pairs, sgp4::OpsMode mode,
                                              veldrian_core::astro::tle::TlePolicy policy) {
    std::vector<sgp4::Satellite> out;
    out.reserve(pairs.size());
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        auto built = sgp4::Satellite::from_tle_with_policy(pairs[i].first, pairs[i].second, mode, policy);
        // Stops at the first pair that fails and drops the satellites already built. The index
        // counts from zero, so a fault in the third pair reads "satellite 2".
        if (!built) throw to_tle_err(fmt::format("satellite {}: {}", i, built.error().display()));
        out.push_back(std::move(built->first));
    }
    return out;
}

}  // namespace veldrian::bind::propagation
