// Products to and from sample records. Every product built here still ends
// in `Ionex::from_parts`, so the sample checks only decide which typed
// refusal a caller sees; they never weaken the product's invariants.
#include "ionex/samples.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <unordered_map>

#include "error/text_forms.hpp"
#include "ionex/ionex.hpp"
#include "algorithm/stable.hpp"

namespace veldrian_core::ionex::samples {

namespace {

using astro::time::model::Instant;
using Kind = TecSamplesError::Kind;

// For refusals that need no detail: count, value and epoch keep their defaults, and display()
// ignores them for these kinds.
std::unexpected<TecSamplesError> fail(Kind kind) { return std::unexpected(TecSamplesError{kind, 0, 0.0, {}}); }

// Finiteness is tested first because a NaN compares false with 360 and would pass the range test.
// Exactly 360 and -360 are accepted.
std::expected<void, TecSamplesError> validate_axis_value(double v) {
    if (!std::isfinite(v)) return fail(Kind::NonFinite);
    if (std::fabs(v) > 360.0) return std::unexpected(TecSamplesError{Kind::AxisValue, 0, v, {}});
    return {};
}

std::expected<void, TecSamplesError> validate_axis(const std::vector<double>& nodes, double step, Kind order) {
    if (nodes.size() < 2) return std::unexpected(TecSamplesError{Kind::TooFewNodes, nodes.size(), 0.0, {}});
    for (const double v : nodes) {
        if (auto ok = validate_axis_value(v); !ok) return ok;
    }
    for (std::size_t i = 1; i < nodes.size(); ++i) {
        // The negated comparison also refuses equal neighbours, so no cell between two nodes can
        // have zero width.
        if (step > 0.0 && !(nodes[i - 1] < nodes[i])) return fail(order);
        if (step < 0.0 && !(nodes[i - 1] > nodes[i])) return fail(order);
    }
    return {};
}

// Order is judged on the converted UTC seconds, not on the instants as given, so epochs in
// different time scales can be compared. Two instants that fall on the same second are refused
// just like a step backwards.
std::expected<void, TecSamplesError> validate_epochs(const std::vector<Instant>& epochs) {
    std::optional<std::int64_t> previous;
    for (const Instant& e : epochs) {
        const auto s = utc_j2000_second(e);
        if (!s) return std::unexpected(TecSamplesError{Kind::Epoch, 0, 0.0, s.error()});
        if (previous && *s <= *previous) return fail(Kind::EpochOrder);
        previous = *s;
    }
    return {};
}

// The shape is compared before any value is read, and the caller supplies the kind to report so
// that TEC, RMS and height cubes share this check. Values and presence flags are parallel arrays;
// a number stored under an absent cell is never looked at, so it may be NaN.
std::expected<void, TecSamplesError> validate_maps(const grid::IonexCube& cube, std::size_t maps, std::size_t rows,
                                                   std::size_t cols, Kind shape) {
    if (cube.maps() != maps || cube.rows() != rows || cube.cols() != cols) return fail(shape);
    const auto values = cube.values();
    const auto present = cube.present();
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (present[i] && !std::isfinite(values[i])) return fail(Kind::NonFinite);
    }
    return {};
}

// Equal values (0.0 and -0.0 among them) share one key.
std::uint64_t node_key(double v) { return std::bit_cast<std::uint64_t>(v == 0.0 ? 0.0 : v); }

// Appends a node unless an equal one is present; the index of the node.
void push_unique_bits(std::vector<double>& nodes, std::unordered_map<std::uint64_t, std::size_t>& index, double v) {
    // The insertion succeeds only for a new key, which keeps the list free of duplicates in
    // constant time per record. The stored index is the first-seen position and goes stale once
    // the caller sorts the list.
    if (index.emplace(node_key(v), nodes.size()).second) nodes.push_back(v);
}

}  // namespace

// The count is read only for TooFewNodes, the value only for AxisValue and the epoch only for
// Epoch. There is no default case, so a new kind needs its own text here; without one it would
// fall through to the empty string.
std::string TecSamplesError::display() const {
    switch (kind) {
        case Kind::NoSamples: return "no IONEX TEC samples supplied";
        case Kind::TooFewNodes: return "IONEX grid axis has " + std::to_string(count) + " nodes; need at least two";
        case Kind::LatitudeOrder: return "IONEX latitude nodes must be strictly monotonic in the direction of DLAT";
        case Kind::LongitudeOrder: return "IONEX longitude nodes must be strictly monotonic in the direction of DLON";
        case Kind::EpochOrder: return "IONEX map epochs must be strictly increasing";
        case Kind::Epoch: return epoch.display();
        case Kind::GridDimensions: return "IONEX TEC grid dimensions do not match the axes";
        case Kind::RmsMaps: return "IONEX RMS maps do not match TEC maps";
        case Kind::HeightMaps: return "IONEX height maps do not match TEC maps";
        case Kind::NonFinite: return "IONEX sample value is not finite";
        case Kind::ZeroStep: return "IONEX grid step is zero";
        case Kind::AxisValue:
            return "IONEX axis value " + error::display_f64(value) + " is outside [-360, 360] degrees";
    }
    return {};
}

// Each check relies on the earlier ones: the axes are known to have two or more nodes before their
// sizes become the expected cube shape, and steps are known to be finite before they are measured.
// Reordering changes which refusal a caller sees for input with several faults.
std::expected<void, TecSamplesError> validate_grid_samples(const TecGridSamples& s) {
    if (s.map_epochs.empty() || s.tec_maps.empty()) return fail(Kind::NoSamples);
    if (auto ok = validate_axis(s.lat_nodes_deg, s.dlat_deg, Kind::LatitudeOrder); !ok) return ok;
    if (auto ok = validate_axis(s.lon_nodes_deg, s.dlon_deg, Kind::LongitudeOrder); !ok) return ok;
    // A NaN step has passed both axis checks unnoticed, and so may an infinite one of the right
    // sign. Testing this before the magnitude reports infinity as NonFinite rather than AxisValue.
    if (!std::isfinite(s.dlat_deg) || !std::isfinite(s.dlon_deg)) return fail(Kind::NonFinite);
    for (const double step : {s.dlat_deg, s.dlon_deg}) {
        if (std::fabs(step) > 360.0) return std::unexpected(TecSamplesError{Kind::AxisValue, 0, step, {}});
    }
    // Interpolation divides by both steps, so zero cannot be let through. The axis checks do not
    // catch it, because they compare nodes only for a positive or negative step.
    if (s.dlat_deg == 0.0 || s.dlon_deg == 0.0) return fail(Kind::ZeroStep);
    for (const double v : {s.shell_height_km, s.base_radius_km, s.header.version, s.header.elevation_cutoff_deg}) {
        if (!std::isfinite(v)) return fail(Kind::NonFinite);
    }
    if (auto ok = validate_epochs(s.map_epochs); !ok) return ok;
    const std::size_t maps = s.map_epochs.size();
    const std::size_t rows = s.lat_nodes_deg.size();
    const std::size_t cols = s.lon_nodes_deg.size();
    if (auto ok = validate_maps(s.tec_maps, maps, rows, cols, Kind::GridDimensions); !ok) return ok;
    // An empty cube stands for a product without RMS maps and skips the check; one that is not
    // empty must match the TEC shape in full. The height maps follow the same rule.
    if (!s.rms_maps.empty()) {
        if (auto ok = validate_maps(s.rms_maps, maps, rows, cols, Kind::RmsMaps); !ok) return ok;
    }
    if (!s.height_maps.empty()) {
        if (auto ok = validate_maps(s.height_maps, maps, rows, cols, Kind::HeightMaps); !ok) return ok;
    }
    return {};
}

}  // namespace veldrian_core::ionex::samples

namespace veldrian_core::ionex::grid {

using samples::TecGridSamples;
using samples::TecSample;
using samples::TecSamplesError;

// Records come out map by map, then by latitude row, then by longitude column, so node (m, r, c)
// is record (m * rows + r) * cols + c. With 71 rows and 73 columns, the second map starts at
// record 5183. Absent nodes still get a record, which is what from_node_samples needs to rebuild
// the grid.
std::vector<TecSample> Ionex::tec_samples() const {
    const IonexCube& tec = tec_maps();
    const IonexCube& rms = rms_maps();
    const IonexCube& height = height_maps();
    std::vector<TecSample> out;
    out.reserve(tec.maps() * tec.map_size());
    for (std::size_t m = 0; m < tec.maps(); ++m) {
        for (std::size_t r = 0; r < tec.rows(); ++r) {
            for (std::size_t c = 0; c < tec.cols(); ++c) {
                TecSample s;
                s.epoch = map_epochs()[m];
                s.vtec_tecu = tec.cell(m, r, c);
                // Without RMS maps the field stays empty in every record, and from_node_samples
                // then builds no RMS cube either. Heights work alike.
                if (!rms.empty()) s.rms_tecu = rms.cell(m, r, c);
                if (!height.empty()) s.height_offset_km = height.cell(m, r, c);
                s.lat_deg = lat_nodes_deg()[r];
                s.lon_deg = lon_nodes_deg()[c];
                out.push_back(std::move(s));
            }
        }
    }
    return out;
}

// Everything is copied, so the caller may change the result without touching the product. The
// count of skipped records has no place in this form, and from_samples starts it again at zero.
TecGridSamples Ionex::tec_grid_samples() const {
    TecGridSamples s;
    s.map_epochs = map_epochs();
    s.lat_nodes_deg = lat_nodes_deg();
    s.lon_nodes_deg = lon_nodes_deg();
    s.tec_maps = tec_maps();
    s.rms_maps = rms_maps();
    s.height_maps = height_maps();
    s.header = header();
    s.dlat_deg = dlat_deg();
    s.dlon_deg = dlon_deg();
    s.shell_height_km = shell_height_km();
    s.base_radius_km = base_radius_km();
    s.exponent = exponent();
    return s;
}

// Takes the grid by value so that the cubes can be moved into the product instead of copied.
// Validation must come first: the epoch conversion below dereferences its result without a check.
std::expected<Ionex, TecSamplesError> Ionex::from_samples(TecGridSamples s) {
    if (auto ok = samples::validate_grid_samples(s); !ok) return std::unexpected(ok.error());
    for (auto& epoch : s.map_epochs) {
        // UTC epochs are kept exactly as given; those in another scale are rewritten as the UTC
        // instant of the same second. The order already checked still holds, since it was judged
        // on those seconds.
        if (epoch.scale == astro::time::TimeScale::Utc) continue;
        // Validation has converted every epoch already.
        epoch = ionex_epoch_from_j2000_seconds(*utc_j2000_second(epoch));
    }
    IonexParts parts;
    parts.header = std::move(s.header);
    parts.lat_nodes_deg = std::move(s.lat_nodes_deg);
    parts.lon_nodes_deg = std::move(s.lon_nodes_deg);
    parts.map_epochs = std::move(s.map_epochs);
    parts.tec_maps = std::move(s.tec_maps);
    parts.rms_maps = std::move(s.rms_maps);
    parts.height_maps = std::move(s.height_maps);
    parts.dlat_deg = s.dlat_deg;
    parts.dlon_deg = s.dlon_deg;
    parts.shell_height_km = s.shell_height_km;
    parts.base_radius_km = s.base_radius_km;
    parts.skipped_records = 0;
    parts.exponent = s.exponent;
    auto product = from_parts(std::move(parts));
    // The sample error has no kind for a refusal by from_parts, so whatever its reason the caller
    // sees GridDimensions.
    if (!product) return std::unexpected(TecSamplesError{TecSamplesError::Kind::GridDimensions, 0, 0.0, {}});
    return std::move(*product);
}

// Rebuilds the grid from records in any order. One pass checks them and notes their seconds, a
// second collects the distinct epochs, latitudes and longitudes, and after sorting a third puts
// each record in its cell. Four records at latitudes 10 and 20 and longitudes 0 and 5, all of one
// epoch, give rows 20, 10, columns 0, 5 and steps -10 and 5.
std::expected<Ionex, TecSamplesError> Ionex::from_node_samples(std::span<const TecSample> records,
                                                               double shell_height_km, double base_radius_km,
                                                               std::int32_t exponent, header::IonexHeader header) {
    using K = TecSamplesError::Kind;
    const auto refuse = [](K kind) { return std::unexpected(TecSamplesError{kind, 0, 0.0, {}}); };
    if (records.empty()) return refuse(K::NoSamples);
    std::vector<std::int64_t> record_s;
    record_s.reserve(records.size());
    bool any_rms = false;
    bool any_height = false;
    for (const TecSample& r : records) {
        for (const double v : {r.lat_deg, r.lon_deg}) {
            if (!std::isfinite(v)) return refuse(K::NonFinite);
            if (std::fabs(v) > 360.0) return std::unexpected(TecSamplesError{K::AxisValue, 0, v, {}});
        }
        // An absent value is fine and marks the node as having no data; only a value that is
        // present must be finite.
        for (const auto& v : {r.vtec_tecu, r.rms_tecu, r.height_offset_km}) {
            if (v && !std::isfinite(*v)) return refuse(K::NonFinite);
        }
        const auto s = utc_j2000_second(r.epoch);
        if (!s) return std::unexpected(TecSamplesError{K::Epoch, 0, 0.0, s.error()});
        // Kept parallel to the records, so the later passes can look up an epoch without
        // converting it again.
        record_s.push_back(*s);
        // One record with an RMS value is enough to give the product an RMS cube; records without
        // one then leave their node absent in it.
        any_rms = any_rms || r.rms_tecu.has_value();
        any_height = any_height || r.height_offset_km.has_value();
    }

    // Distinct epochs in first-seen order (the first record's instant kept),
    // then a stable sort by second count.
    std::vector<std::pair<std::int64_t, astro::time::model::Instant>> epochs;
    std::unordered_map<std::int64_t, std::size_t> epoch_seen;
    std::vector<double> lats;
    std::vector<double> lons;
    std::unordered_map<std::uint64_t, std::size_t> lat_seen;
    std::unordered_map<std::uint64_t, std::size_t> lon_seen;
    for (std::size_t i = 0; i < records.size(); ++i) {
        // Keyed by second, so instants in different scales that name the same second become one
        // map.
        if (epoch_seen.emplace(record_s[i], epochs.size()).second) epochs.emplace_back(record_s[i], records[i].epoch);
        samples::push_unique_bits(lats, lat_seen, records[i].lat_deg);
        samples::push_unique_bits(lons, lon_seen, records[i].lon_deg);
    }
    veldrian_core::algorithm::stable_sort(epochs.begin(), epochs.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    // Latitudes run from north to south, which makes the latitude step negative; longitudes run
    // upwards and get a positive step.
    std::sort(lats.begin(), lats.end(), [](double a, double b) { return a > b; });
    std::sort(lons.begin(), lons.end());
    // Besides being a rule of the grid, two nodes per axis are needed for the steps taken from
    // lats[1] and lons[1] below.
    if (lats.size() < 2) return std::unexpected(TecSamplesError{K::TooFewNodes, lats.size(), 0.0, {}});
    if (lons.size() < 2) return std::unexpected(TecSamplesError{K::TooFewNodes, lons.size(), 0.0, {}});

    // Each node must be met exactly once, so a record count other than the
    // node count means a node repeated or missing: refuse before a cube is
    // allocated for a handful of records spread over many nodes.
    std::size_t nodes = 0;
    // Both multiplications are checked because a wrapped product could happen to equal the record
    // count. Two epochs, three latitudes and four longitudes need exactly 24 records.
    if (__builtin_mul_overflow(epochs.size(), lats.size(), &nodes) ||
        __builtin_mul_overflow(nodes, lons.size(), &nodes) || nodes != records.size()) {
        return refuse(K::GridDimensions);
    }

    std::unordered_map<std::int64_t, std::size_t> epoch_index;
    for (std::size_t i = 0; i < epochs.size(); ++i) epoch_index.emplace(epochs[i].first, i);
    // Sorting has moved the nodes, so the first-seen positions are overwritten with the sorted
    // ones. Every key is already there, and the lookups with at() below cannot miss, since they
    // use keys made from the same records.
    for (std::size_t i = 0; i < lats.size(); ++i) lat_seen[samples::node_key(lats[i])] = i;
    for (std::size_t i = 0; i < lons.size(); ++i) lon_seen[samples::node_key(lons[i])] = i;

    IonexCube tec(epochs.size(), lats.size(), lons.size());
    IonexCube rms = any_rms ? IonexCube(epochs.size(), lats.size(), lons.size()) : IonexCube();
    IonexCube height = any_height ? IonexCube(epochs.size(), lats.size(), lons.size()) : IonexCube();
    // Tracked apart from the cubes' presence flags: a record without a TEC value still meets its
    // node, and a second record for that node must be refused.
    std::vector<std::uint8_t> met(nodes, 0);
    for (std::size_t i = 0; i < records.size(); ++i) {
        const TecSample& r = records[i];
        const std::size_t m = epoch_index.at(record_s[i]);
        const std::size_t row = lat_seen.at(samples::node_key(r.lat_deg));
        const std::size_t col = lon_seen.at(samples::node_key(r.lon_deg));
        const std::size_t at = tec.index(m, row, col);
        // The count alone does not prove a full grid. With four nodes and records for A, A, B and
        // C the count fits, but the second A is caught here.
        if (met[at]) return refuse(K::GridDimensions);
        met[at] = 1;
        tec.set(m, row, col, r.vtec_tecu);
        if (any_rms) rms.set(m, row, col, r.rms_tecu);
        if (any_height) height.set(m, row, col, r.height_offset_km);
    }
    // With as many records as nodes and none met twice, every node is met.

    TecGridSamples grid;
    grid.map_epochs.reserve(epochs.size());
    for (auto& e : epochs) grid.map_epochs.push_back(e.second);
    // The steps must be read before the node lists are moved away below. Rows at 87.5 and 85.0
    // give -2.5, whose sign agrees with the descending order.
    grid.dlat_deg = lats[1] - lats[0];
    grid.dlon_deg = lons[1] - lons[0];
    grid.lat_nodes_deg = std::move(lats);
    grid.lon_nodes_deg = std::move(lons);
    grid.tec_maps = std::move(tec);
    grid.rms_maps = std::move(rms);
    grid.height_maps = std::move(height);
    grid.header = std::move(header);
    grid.shell_height_km = shell_height_km;
    grid.base_radius_km = base_radius_km;
    grid.exponent = exponent;
    // The shell height, base radius and header have not been checked up to here; from_samples does
    // that and also turns the epochs into UTC.
    return from_samples(std::move(grid));
}

// Moves all maps by the same number of 86400-second days and leaves values and axes alone; -1
// takes 86400 from each epoch. It works on a copy, so a failure halfway leaves this product
// unchanged.
std::expected<Ionex, error::Error> Ionex::with_map_epochs_shifted_days(std::int64_t days) const {
    std::int64_t shift_s = 0;
    if (__builtin_mul_overflow(days, std::int64_t{86400}, &shift_s)) {
        return std::unexpected(error::Error::invalid_input("IONEX diurnal-shift day count overflows seconds"));
    }
    IonexParts parts = parts_;
    std::vector<std::int64_t> seconds;
    seconds.reserve(parts.map_epochs.size());
    for (auto& epoch : parts.map_epochs) {
        const auto s = exact_j2000_second(epoch);
        if (!s) return std::unexpected(error::Error::parse("IONEX map epoch cannot be projected onto J2000 seconds"));
        std::int64_t shifted = 0;
        if (__builtin_add_overflow(*s, shift_s, &shifted)) {
            return std::unexpected(error::Error::invalid_input("IONEX diurnal-shifted map epoch overflows"));
        }
        epoch = ionex_epoch_from_j2000_seconds(shifted);
        seconds.push_back(shifted);
    }
    // The product is constructed directly, with the second counts handed over in map order. Adding
    // one constant to each epoch keeps them strictly increasing, which the epoch search in the
    // slant delay depends on.
    return Ionex(std::move(parts), std::move(seconds));
}

}  // namespace veldrian_core::ionex::grid
