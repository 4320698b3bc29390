/*
 * Decides whether a set of parts makes a valid IONEX product, and stores the cells of its maps.
 * Ionex::from_parts runs the checks in a fixed order and returns the first failure, so later
 * checks lean on what earlier ones proved. The constructor then takes the parts with the epoch
 * seconds computed on the way and walks the HEIGHT maps once for the shell height. A cube's two
 * buffers, values and presence flags, share one index and must change together.
 */
#include "ionex/grid.hpp"

#include <cmath>
#include <limits>
#include <string>

#include "ionex/ionex.hpp"
#include "validate/field_error.hpp"

namespace veldrian_core::ionex::grid {

namespace {

using validate::FieldError;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

error::Error parse_error(std::string message) { return error::Error::parse(std::move(message)); }

// "IONEX " followed by the field error: the not-finite kind, then the
// out-of-range kind for a magnitude above 360.
std::optional<error::Error> check_step(double value, const char* field) {
    // Must come before the range test: a NaN compares false with 360 and would pass it.
    if (!std::isfinite(value)) {
        return parse_error("IONEX " + FieldError::non_finite(field).message());
    }
    // Both ends are allowed, so a longitude axis may run to 360 exactly. Zero passes here too;
    // from_parts refuses a zero step on its own.
    if (std::fabs(value) > 360.0) {
        return parse_error("IONEX " + FieldError::out_of_range(field, -360.0, 360.0, true).message());
    }
    return std::nullopt;
}

// For quantities without a range: a radius such as 6371 km would fail the 360 limit of check_step.
std::optional<error::Error> check_finite(double value, const char* field) {
    if (!std::isfinite(value)) {
        return parse_error("IONEX " + FieldError::non_finite(field).message());
    }
    return std::nullopt;
}

std::optional<error::Error> validate_axis_nodes(const std::vector<double>& nodes, const char* axis) {
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        const char* field = i == 0 ? "IONEX grid axis" : "IONEX grid axis[]";
        std::optional<error::Error> node_error = check_step(nodes[i], field);
        if (node_error) {
            return parse_error("IONEX " + std::string(axis) + " node " + std::to_string(i) +
                               " invalid: " + node_error->display());
        }
    }
    return std::nullopt;
}

std::optional<error::Error> validate_axis_order(const std::vector<double>& nodes, double step, const char* axis) {
    for (std::size_t i = 0; i + 1 < nodes.size(); ++i) {
        const bool ordered = step > 0.0 ? nodes[i] < nodes[i + 1] : nodes[i] > nodes[i + 1];
        if (!ordered) {
            return parse_error("IONEX " + std::string(axis) +
                               " nodes are not strictly monotonic in the direction of their step");
        }
    }
    return std::nullopt;
}

std::optional<error::Error> validate_map_dimensions(const char* kind, const IonexCube& cube, std::size_t expected,
                                                    std::size_t lat_count, std::size_t lon_count) {
    const std::string k = kind;
    if (cube.maps() != expected) {
        return parse_error("IONEX " + k + " map count is " + std::to_string(cube.maps()) + ", expected " +
                           std::to_string(expected));
    }
    // Every map of a cube has the same shape, so the first map speaks for all.
    if (cube.rows() != lat_count) {
        return parse_error("IONEX " + k + " map 1 has " + std::to_string(cube.rows()) +
                           " latitude bands, expected " + std::to_string(lat_count));
    }
    if (cube.cols() != lon_count) {
        return parse_error("IONEX " + k + " map 1 latitude band 0 has " + std::to_string(cube.cols()) +
                           " values, expected " + std::to_string(lon_count));
    }
    return std::nullopt;
}

std::optional<error::Error> validate_map_values(const char* kind, const IonexCube& cube) {
    const auto values = cube.values();
    const auto present = cube.present();
    for (std::size_t i = 0; i < values.size(); ++i) {
        // An absent cell holds NaN by design, so only cells flagged present are tested.
        if (present[i] && !std::isfinite(values[i])) {
            const std::size_t per_map = cube.map_size();
            // Undoes the C order index. In maps of 2 rows by 3 columns, i = 10 gives per_map 6,
            // map 1, row 4 / 3 = 1 and column 10 % 3 = 1, reported as map 2 value [1][1].
            const std::size_t map = i / per_map;
            const std::size_t row = (i % per_map) / cube.cols();
            const std::size_t col = i % cube.cols();
            return parse_error("IONEX " + std::string(kind) + " map " + std::to_string(map + 1) + " value [" +
                               std::to_string(row) + "][" + std::to_string(col) +
                               "] invalid: " + FieldError::non_finite("IONEX grid value").message());
        }
    }
    return std::nullopt;
}

}  // namespace

IonexCube::IonexCube(std::size_t maps, std::size_t rows, std::size_t cols)
    : maps_(maps), rows_(rows), cols_(cols), values_(maps * rows * cols, kNaN), present_(maps * rows * cols, 0) {}

// The map count stays 0, so empty() holds although the shape is set; append_map then counts the
// maps up.
IonexCube IonexCube::with_map_shape(std::size_t rows, std::size_t cols) {
    IonexCube cube;
    cube.rows_ = rows;
    cube.cols_ = cols;
    return cube;
}

// An optional that holds NaN is stored as present, which validate_map_values later refuses. The
// indices must lie inside the shape.
void IonexCube::set(std::size_t map, std::size_t row, std::size_t col, std::optional<double> value) {
    const std::size_t i = index(map, row, col);
    values_[i] = value ? *value : kNaN;
    present_[i] = value ? 1 : 0;
}

// Both spans must hold exactly map_size() cells, as index() computes offsets from the shape alone.
// The map is the slowest index, so appending leaves the places of earlier cells unchanged.
void IonexCube::append_map(std::span<const double> values, std::span<const std::uint8_t> present) {
    values_.insert(values_.end(), values.begin(), values.end());
    present_.insert(present_.end(), present.begin(), present.end());
    ++maps_;
}

bool operator==(const IonexCube& a, const IonexCube& b) {
    if (a.maps_ != b.maps_ || a.rows_ != b.rows_ || a.cols_ != b.cols_ || a.present_ != b.present_) {
        return false;
    }
    // Absent cells are skipped because their NaN would never compare equal; the flags already
    // matched above, so a cell present in a is present in b. A present NaN makes even a cube and
    // itself unequal.
    for (std::size_t i = 0; i < a.values_.size(); ++i) {
        if (a.present_[i] && !(a.values_[i] == b.values_[i])) {
            return false;
        }
    }
    return true;
}

std::expected<Ionex, error::Error> Ionex::from_parts(IonexParts parts) {
    const auto fail = [](error::Error e) { return std::unexpected(std::move(e)); };
    const std::size_t tec_count = parts.tec_maps.maps();
    if (tec_count == 0) {
        return fail(parse_error("IONEX has no TEC maps"));
    }
    // Map k and epoch k belong together by position, so the counts must agree.
    if (tec_count != parts.map_epochs.size()) {
        return fail(parse_error("IONEX has " + std::to_string(tec_count) + " TEC maps but " +
                                std::to_string(parts.map_epochs.size()) + " map epochs"));
    }
    const std::size_t n_lat = parts.lat_nodes_deg.size();
    const std::size_t n_lon = parts.lon_nodes_deg.size();
    if (n_lat < 2 || n_lon < 2) {
        return fail(parse_error("IONEX grid has fewer than 2 nodes on an axis (got " + std::to_string(n_lat) +
                                " lat, " + std::to_string(n_lon) + " lon)"));
    }
    // The finite check on the steps comes first: a NaN step is not equal to zero and would later
    // be read as a descending direction.
    if (auto e = check_step(parts.dlat_deg, "IONEX latitude step")) return fail(std::move(*e));
    if (auto e = check_step(parts.dlon_deg, "IONEX longitude step")) return fail(std::move(*e));
    if (parts.dlat_deg == 0.0 || parts.dlon_deg == 0.0) {
        return fail(parse_error("IONEX grid step is zero"));
    }
    if (auto e = check_finite(parts.shell_height_km, "IONEX shell height")) return fail(std::move(*e));
    if (auto e = check_finite(parts.base_radius_km, "IONEX base radius")) return fail(std::move(*e));
    if (auto e = check_finite(parts.header.version, "IONEX version")) return fail(std::move(*e));
    if (auto e = check_finite(parts.header.elevation_cutoff_deg, "IONEX elevation cutoff")) return fail(std::move(*e));
    if (auto e = validate_axis_nodes(parts.lat_nodes_deg, "latitude")) return fail(std::move(*e));
    if (auto e = validate_axis_nodes(parts.lon_nodes_deg, "longitude")) return fail(std::move(*e));
    if (auto e = validate_axis_order(parts.lat_nodes_deg, parts.dlat_deg, "latitude")) return fail(std::move(*e));
    if (auto e = validate_axis_order(parts.lon_nodes_deg, parts.dlon_deg, "longitude")) return fail(std::move(*e));

    std::vector<std::int64_t> epochs_s;
    epochs_s.reserve(parts.map_epochs.size());
    for (std::size_t k = 0; k < parts.map_epochs.size(); ++k) {
        const auto s = exact_j2000_second(parts.map_epochs[k]);
        if (!s) {
            return fail(parse_error("IONEX map epoch " + std::to_string(k + 1) +
                                    " cannot be projected onto J2000 seconds"));
        }
        // Compared as integer seconds, so epochs stored in different forms still order exactly. A
        // repeated epoch is refused like a step back.
        if (!epochs_s.empty() && *s <= epochs_s.back()) {
            return fail(parse_error("IONEX map epochs must be strictly increasing"));
        }
        epochs_s.push_back(*s);
    }

    if (auto e = validate_map_dimensions("TEC", parts.tec_maps, tec_count, n_lat, n_lon)) return fail(std::move(*e));
    if (auto e = validate_map_values("TEC", parts.tec_maps)) return fail(std::move(*e));
    const auto companion = [&](const char* kind, const IonexCube& cube) -> std::optional<error::Error> {
        if (cube.empty()) {
            return std::nullopt;
        }
        if (cube.maps() != tec_count) {
            return parse_error("IONEX " + std::string(kind) + " map count does not match TEC map count");
        }
        if (auto e = validate_map_dimensions(kind, cube, tec_count, n_lat, n_lon)) return e;
        return validate_map_values(kind, cube);
    };
    if (auto e = companion("RMS", parts.rms_maps)) return fail(std::move(*e));
    if (auto e = companion("height", parts.height_maps)) return fail(std::move(*e));
    return Ionex(std::move(parts), std::move(epochs_s));
}

namespace {

// Map numbers from 1, rows and cells from 0: the first available cell sets
// the offset, any later one must repeat it exactly.
std::expected<double, IonexSlantRefusal> walk_height_maps(const IonexParts& parts) {
    // Stops at the first cell that is absent or differs from the first offset, compared exactly.
    // With a shell height of 450 km and 10 in each cell the result is 460; a later 10.1 gives
    // varying_heights at its place.
    const IonexCube& cube = parts.height_maps;
    const auto values = cube.values();
    const auto present = cube.present();
    // A flag of its own, since 0.0 is a valid offset and cannot mark that none was read.
    bool seen = false;
    double h0 = 0.0;
    std::size_t i = 0;
    for (std::size_t map = 0; map < cube.maps(); ++map) {
        for (std::size_t row = 0; row < cube.rows(); ++row) {
            for (std::size_t col = 0; col < cube.cols(); ++col, ++i) {
                if (!present[i]) return std::unexpected(IonexSlantRefusal::height_not_available(map + 1, row, col));
                if (!seen) {
                    seen = true;
                    h0 = values[i];
                } else if (values[i] != h0) {
                    return std::unexpected(IonexSlantRefusal::varying_heights(map + 1, row, col));
                }
            }
        }
    }
    return seen ? parts.shell_height_km + h0 : parts.shell_height_km;
}

}  // namespace

// The height walk reads the member parts_, not the parameter, which has been moved from by then.
// This relies on parts_ being declared before height_shell_km_, as members are initialised in
// declaration order. A refusal from the walk is stored as the value and does not fail
// construction.
Ionex::Ionex(IonexParts parts, std::vector<std::int64_t> epochs_s)
    : parts_(std::move(parts)), epochs_s_(std::move(epochs_s)), height_shell_km_(walk_height_maps(parts_)) {}

}  // namespace veldrian_core::ionex::grid
