#include "astro/propagation/batch.hpp"

#include <expected>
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

// The arcs in satellite order, moved out of their outcomes; the first
// failure raises "satellite {i}: {error}" and later ones are not looked at.
template <typename T, typename E>
std::vector<std::vector<T>> unwrap_in_order(std::vector<std::expected<std::vector<T>, E>>&& outcomes) {
    std::vector<std::vector<T>> out;
    out.reserve(outcomes.size());
    for (std::size_t i = 0; i < outcomes.size(); ++i) {
        if (!outcomes[i]) throw to_solve_err(fmt::format("satellite {}: {}", i, outcomes[i].error().display()));
        out.push_back(std::move(*outcomes[i]));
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

std::vector<std::vector<sgp4::Prediction>> propagate_batch_body(std::span<const sgp4::Satellite> satellites,
                                                               std::span<const ps::UtcInstant> instants,
                                                               bool parallel) {
    auto outcomes = interruptible_without_gil([&] {
        return parallel ? ps::propagate_teme_batch_parallel(satellites, instants)
                        : ps::propagate_teme_batch_serial(satellites, instants);
    });
    return unwrap_in_order(std::move(outcomes));
}

std::vector<std::vector<ps::LookAngle>> look_angles_batch_body(std::span<const sgp4::Satellite> satellites,
                                                              const ps::GroundStation& station,
                                                              std::span<const ps::UtcInstant> instants,
                                                              bool parallel) {
    auto outcomes = interruptible_without_gil([&] {
        return parallel ? ps::look_angle_batch_parallel(satellites, station, instants)
                        : ps::look_angle_batch_serial(satellites, station, instants);
    });
    return unwrap_in_order(std::move(outcomes));
}

py::list look_angle_arcs_detailed_body(std::span<const sgp4::Satellite> satellites, const ps::GroundStation& station,
                                       std::span<const ps::UtcInstant> instants) {
    const auto outcomes = ps::look_angle_batch_serial(satellites, station, instants);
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

std::vector<GroundTrackOutcome> ground_tracks_body(std::span<const sgp4::Satellite> satellites,
                                                   std::span<const ps::UtcInstant> instants) {
    std::vector<GroundTrackOutcome> out;
    out.reserve(satellites.size());
    for (std::size_t i = 0; i < satellites.size(); ++i) {
        const auto track = ps::ground_track(satellites[i], instants);
        if (!track) {
            out.emplace_back(std::unexpected(track.error()));
            continue;
        }
        GroundTrackColumns& c = out.emplace_back(GroundTrackColumns{}).value();
        c.latitude_deg.reserve(track->size());
        c.longitude_deg.reserve(track->size());
        c.altitude_km.reserve(track->size());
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
