#include "astro/propagation/batch.hpp"

#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "astro/passes/batch.hpp"
#include "error_conversion.hpp"
#include "kit/args.hpp"
#include "kit/gil.hpp"
#include "kit/numpy.hpp"
#include "kit/value_class.hpp"
#include "astro/pass_error_detail.hpp"
#include "astro/propagation/propagation.hpp"

namespace veldrian::bind::propagation {

namespace {

namespace ps = veldrian_core::astro::passes;
namespace sgp4 = veldrian_core::astro::sgp4;

constexpr double kRadToDeg = 57.29577951308232;

// The first failure of the outcomes in satellite order raises "satellite
// {i}: {error}"; later ones are not looked at.
template <typename Outcome>
void raise_first_failure(const std::vector<Outcome>& outcomes) {
    for (std::size_t i = 0; i < outcomes.size(); ++i) {
        if (!outcomes[i]) throw to_solve_err(fmt::format("satellite {}: {}", i, outcomes[i].error().display()));
    }
}

// Room for every satellite's arc over every epoch, made before any is
// computed (reserved only: the pages are first touched by the work).
template <typename T>
FleetRows<T> reserve_fleet_rows(const char* call, std::size_t satellites, std::size_t epochs) {
    FleetRows<T> out{{}, satellites, epochs};
    allocate_items(call, {{satellites, "satellites"}, {epochs, "epochs"}}, sizeof(T),
                   [&] { out.rows.reserve(satellites * epochs); });
    return out;
}

// The rows sized within their reserved room (left unwritten), and one span
// per satellite.
template <typename T>
std::vector<std::span<T>> arc_spans(FleetRows<T>& fleet) {
    fleet.rows.resize(fleet.satellite_count * fleet.epoch_count);
    std::vector<std::span<T>> out;
    out.reserve(fleet.satellite_count);
    for (std::size_t i = 0; i < fleet.satellite_count; ++i) {
        out.push_back(std::span<T>(fleet.rows).subspan(i * fleet.epoch_count, fleet.epoch_count));
    }
    return out;
}

py::list column(const std::vector<ps::LookAngle>& arc, double ps::LookAngle::*field) {
    py::list out(arc.size());
    for (std::size_t i = 0; i < arc.size(); ++i) out[i] = py::float_(arc[i].*field);
    return out;
}

// The two lines of a `tles` item: a tuple of exactly two
// `str`.
std::pair<std::string, std::string> line_pair(py::handle item, std::size_t index) {
    if (!PyTuple_Check(item.ptr())) throw type_conversion_error(item, "tuple[str, str]");
    const auto tuple = py::reinterpret_borrow<py::tuple>(item);
    if (tuple.size() != 2) {
        throw py::value_error(fmt::format("tles[{}] must be a (line1, line2) pair, got a tuple of {} items", index,
                                          tuple.size()));
    }
    return {to_str(tuple[0]), to_str(tuple[1])};
}

}  // namespace

FleetRows<sgp4::Prediction> propagate_batch_body(const char* call, std::span<const sgp4::Satellite> satellites,
                                                 std::span<const ps::UtcInstant> instants, bool parallel) {
    auto fleet = reserve_fleet_rows<sgp4::Prediction>(call, satellites.size(), instants.size());
    const auto outcomes = interruptible_without_gil([&] {
        const auto arcs = arc_spans(fleet);
        return parallel ? ps::propagate_teme_batch_parallel(satellites, instants, arcs)
                        : ps::propagate_teme_batch_serial(satellites, instants, arcs);
    });
    raise_first_failure(outcomes);
    return fleet;
}

FleetRows<ps::LookAngle> look_angles_batch_body(const char* call, std::span<const sgp4::Satellite> satellites,
                                                const ps::GroundStation& station,
                                                std::span<const ps::UtcInstant> instants, bool parallel) {
    auto fleet = reserve_fleet_rows<ps::LookAngle>(call, satellites.size(), instants.size());
    const auto outcomes = interruptible_without_gil([&] {
        const auto arcs = arc_spans(fleet);
        return parallel ? ps::look_angle_batch_parallel(satellites, station, instants, arcs)
                        : ps::look_angle_batch_serial(satellites, station, instants, arcs);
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
    std::vector<std::vector<ps::LookAngle>> arcs(satellites.size());
    allocate_items(call, {{satellites.size(), "satellites"}, {instants.size(), "epochs"}}, sizeof(ps::LookAngle),
                   [&] {
                       for (auto& arc : arcs) arc.reserve(instants.size());
                   });
    std::vector<std::span<ps::LookAngle>> spans;
    spans.reserve(arcs.size());
    for (auto& arc : arcs) {
        arc.resize(instants.size());
        spans.push_back(arc);
    }
    const auto filled = ps::look_angle_batch_serial(satellites, station, instants, spans);
    std::vector<ps::LookAngleArcOutcome> out;
    out.reserve(filled.size());
    for (std::size_t i = 0; i < filled.size(); ++i) {
        if (filled[i]) {
            out.emplace_back(std::move(arcs[i]));
        } else {
            std::vector<ps::LookAngle>().swap(arcs[i]);
            out.emplace_back(std::unexpected(filled[i].error()));
        }
    }
    return out;
}

py::list look_angle_arcs_detailed_body(const char* call, std::span<const sgp4::Satellite> satellites,
                                       const ps::GroundStation& station, std::span<const ps::UtcInstant> instants) {
    const auto outcomes = look_angle_arcs_body(call, satellites, station, instants);
    py::list out;
    for (std::size_t i = 0; i < outcomes.size(); ++i) {
        py::dict entry;
        entry["satellite_index"] = py::int_(i);
        if (outcomes[i]) {
            py::dict value;
            value["azimuth_deg"] = column(*outcomes[i], &ps::LookAngle::azimuth_deg);
            value["elevation_deg"] = column(*outcomes[i], &ps::LookAngle::elevation_deg);
            value["range_km"] = column(*outcomes[i], &ps::LookAngle::range_km);
            entry["value"] = std::move(value);
            entry["error"] = py::none();
        } else {
            entry["value"] = py::none();
            entry["error"] = look_angle_error_detail(outcomes[i].error());
        }
        out.append(std::move(entry));
    }
    return out;
}

bool is_shared_look_angle_failure(const ps::LookAngleError& error) {
    using V = ps::LookAngleError::Variant;
    if (error.variant == V::FrameTransform) return true;
    return error.variant == V::InvalidInput && std::string_view(error.field).starts_with("ground_station.");
}

std::vector<GroundTrackOutcome> ground_tracks_body(const char* call, std::span<const sgp4::Satellite> satellites,
                                                   std::span<const ps::UtcInstant> instants) {
    std::vector<GroundTrackOutcome> out(satellites.size());
    allocate_items(call, {{satellites.size(), "satellites"}, {instants.size(), "epochs"}}, 3 * sizeof(double), [&] {
        for (auto& c : out) {
            c->latitude_deg.reserve(instants.size());
            c->longitude_deg.reserve(instants.size());
            c->altitude_km.reserve(instants.size());
        }
    });
    for (std::size_t i = 0; i < satellites.size(); ++i) {
        const auto track = ps::ground_track(satellites[i], instants);
        if (!track) {
            out[i] = std::unexpected(track.error());
            continue;
        }
        GroundTrackColumns& c = *out[i];
        for (const auto& g : *track) {
            c.latitude_deg.push_back(g.lat_rad * kRadToDeg);
            c.longitude_deg.push_back(g.lon_rad * kRadToDeg);
            c.altitude_km.push_back(g.height_m / 1000.0);
        }
    }
    return out;
}

std::vector<sgp4::Satellite> satellites_from_tles(py::handle tles, const char* name) {
    return arg_list<sgp4::Satellite>(tles, name, [](py::handle item) {
        return value_from_py<TleObject>(item, "Tle").satellite.clone();
    });
}

LinePairs arg_line_pairs(py::handle tles) {
    std::size_t index = 0;
    return arg_list<std::pair<std::string, std::string>>(tles, "tles",
                                                         [&](py::handle item) { return line_pair(item, index++); });
}

std::vector<sgp4::Satellite> build_satellites(const LinePairs& pairs, sgp4::OpsMode mode,
                                              veldrian_core::astro::tle::TlePolicy policy) {
    std::vector<sgp4::Satellite> out;
    out.reserve(pairs.size());
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        auto built = sgp4::Satellite::from_tle_with_policy(pairs[i].first, pairs[i].second, mode, policy);
        if (!built) throw to_tle_err(fmt::format("satellite {}: {}", i, built.error().display()));
        out.push_back(std::move(built->first));
    }
    return out;
}

}  // namespace veldrian::bind::propagation
