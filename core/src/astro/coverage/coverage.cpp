#include "astro/coverage/coverage.hpp"

#include <cmath>

#include "interrupt/interrupt.hpp"

namespace veldrian_core::astro::coverage {

Grid look_angles_batch(std::span<const sgp4::Satellite> satellites, std::span<const GroundStation> stations,
                       UtcInstant epoch) {
    Grid grid;
    grid.reserve(satellites.size());
    if (satellites.empty()) return grid;
    // Every cell meets the station checks first, then the epoch, then SGP4:
    // the epoch and the state are shared, the first failing step decides.
    std::vector<std::optional<LookAngleError>> station_errors;
    station_errors.reserve(stations.size());
    for (const GroundStation& s : stations) {
        auto f = passes::station_failure(s);
        station_errors.push_back(f ? std::optional(LookAngleError::invalid_input(f->field, f->reason)) : std::nullopt);
    }
    const auto frames = passes::strict_instant_frames(epoch);
    for (const sgp4::Satellite& satellite : satellites) {
        interrupt::poll();
        std::vector<Cell> row;
        row.reserve(stations.size());
        std::optional<std::expected<sgp4::Prediction, sgp4::Error>> state;
        for (std::size_t j = 0; j < stations.size(); ++j) {
            if (station_errors[j]) {
                row.emplace_back(std::unexpected(*station_errors[j]));
                continue;
            }
            if (!frames) {
                row.emplace_back(std::unexpected(frames.error()));
                continue;
            }
            if (!state) state = passes::sgp4_state_at(satellite, epoch);
            if (!*state) {
                row.emplace_back(std::unexpected(LookAngleError::propagate(state->error())));
                continue;
            }
            row.push_back(passes::look_angle_with_rotations(frames->time_scales, frames->rotations, **state,
                                                            stations[j]));
        }
        grid.push_back(std::move(row));
    }
    return grid;
}

std::vector<std::vector<bool>> visible_mask(const Grid& grid, double min_elevation_deg) {
    std::vector<std::vector<bool>> out;
    out.reserve(grid.size());
    for (const auto& row : grid) {
        std::vector<bool> flags;
        flags.reserve(row.size());
        for (const Cell& cell : row) flags.push_back(cell && cell->elevation_deg >= min_elevation_deg);
        out.push_back(std::move(flags));
    }
    return out;
}

std::vector<std::size_t> access_counts(const Grid& grid, double min_elevation_deg) {
    const std::size_t stations = grid.empty() ? 0 : grid.front().size();
    std::vector<std::size_t> out(stations, 0);
    for (const auto& row : grid) {
        for (std::size_t j = 0; j < stations && j < row.size(); ++j) {
            if (row[j] && row[j]->elevation_deg >= min_elevation_deg) ++out[j];
        }
    }
    return out;
}

std::vector<std::optional<double>> max_elevation(const Grid& grid) {
    const std::size_t stations = grid.empty() ? 0 : grid.front().size();
    std::vector<std::optional<double>> out(stations);
    for (const auto& row : grid) {
        for (std::size_t j = 0; j < stations && j < row.size(); ++j) {
            if (!row[j]) continue;
            const double e = row[j]->elevation_deg;
            out[j] = out[j] ? std::fmax(*out[j], e) : e;
        }
    }
    return out;
}

}  // namespace veldrian_core::astro::coverage
