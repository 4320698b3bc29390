// One IONEX vertical-TEC product in memory, and its reader.
//
// Every product passes one validation (`Ionex::from_parts`), so consumers
// rely on its invariants without checking them again: at least one TEC map
// with one epoch each, at least two nodes on each axis, finite non-zero
// steps, monotonic axes in the direction of their steps, strictly
// increasing whole-second map epochs, and companion cubes of the TEC cube's
// shape. The product keeps no source text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "astro/time/model.hpp"
#include "error/error.hpp"
#include "ionex/header.hpp"
#include "ionex/refusals.hpp"

namespace veldrian_core::ionex::samples {
struct TecSample;
struct TecGridSamples;
struct TecSamplesError;
}  // namespace veldrian_core::ionex::samples

namespace veldrian_core::ionex::grid {

using ionex::IonexSlantRefusal;

// The maps of one kind, [map][latitude row][longitude column], in one
// contiguous buffer so that queries walk it without indirection. A cell is
// present or not available; an absent cell holds NaN.
class IonexCube {
public:
    IonexCube() = default;
    // A cube of the given shape with every cell absent.
    IonexCube(std::size_t maps, std::size_t rows, std::size_t cols);

    bool empty() const { return maps_ == 0; }
    std::size_t maps() const { return maps_; }
    std::size_t rows() const { return rows_; }
    std::size_t cols() const { return cols_; }
    std::size_t map_size() const { return rows_ * cols_; }
    std::size_t index(std::size_t map, std::size_t row, std::size_t col) const {
        return (map * rows_ + row) * cols_ + col;
    }

    std::optional<double> cell(std::size_t map, std::size_t row, std::size_t col) const {
        const std::size_t i = index(map, row, col);
        return present_[i] ? std::optional<double>(values_[i]) : std::nullopt;
    }
    void set(std::size_t map, std::size_t row, std::size_t col, std::optional<double> value);

    // Values (NaN where absent) and presence flags, C order.
    std::span<const double> values() const { return values_; }
    std::span<const std::uint8_t> present() const { return present_; }

    // Appends one map of rows() x cols() cells.
    void append_map(std::span<const double> values, std::span<const std::uint8_t> present);
    // An empty cube of the given map shape, for appending.
    static IonexCube with_map_shape(std::size_t rows, std::size_t cols);

    friend bool operator==(const IonexCube& a, const IonexCube& b);

private:
    std::size_t maps_ = 0;
    std::size_t rows_ = 0;
    std::size_t cols_ = 0;
    std::vector<double> values_;
    std::vector<std::uint8_t> present_;
};

struct IonexParts {
    header::IonexHeader header;
    std::vector<double> lat_nodes_deg;
    std::vector<double> lon_nodes_deg;
    std::vector<astro::time::model::Instant> map_epochs;
    IonexCube tec_maps;
    IonexCube rms_maps;     // empty: no RMS maps
    IonexCube height_maps;  // empty: no HEIGHT maps
    double dlat_deg = 0.0;
    double dlon_deg = 0.0;
    double shell_height_km = 0.0;
    double base_radius_km = 0.0;
    std::size_t skipped_records = 0;
    std::int32_t exponent = -1;

    friend bool operator==(const IonexParts&, const IonexParts&) = default;
};

class Ionex {
public:
    // Validates the parts and keeps them unchanged; every refusal is
    // Error::Parse.
    static std::expected<Ionex, error::Error> from_parts(IonexParts parts);

    using WithWarnings = std::pair<Ionex, std::vector<header::IonexWarning>>;

    // The reader. Bytes must be UTF-8 ("IONEX is not valid UTF-8").
    static std::expected<WithWarnings, error::Error> parse_str_with_warnings(std::string_view text);
    static std::expected<WithWarnings, error::Error> parse_with_warnings(std::span<const std::uint8_t> bytes);
    static std::expected<Ionex, error::Error> parse_str(std::string_view text);
    static std::expected<Ionex, error::Error> parse(std::span<const std::uint8_t> bytes);

    const header::IonexHeader& header() const { return parts_.header; }
    const std::vector<double>& lat_nodes_deg() const { return parts_.lat_nodes_deg; }
    const std::vector<double>& lon_nodes_deg() const { return parts_.lon_nodes_deg; }
    const std::vector<astro::time::model::Instant>& map_epochs() const { return parts_.map_epochs; }
    const IonexCube& tec_maps() const { return parts_.tec_maps; }
    const IonexCube& rms_maps() const { return parts_.rms_maps; }
    const IonexCube& height_maps() const { return parts_.height_maps; }
    double dlat_deg() const { return parts_.dlat_deg; }
    double dlon_deg() const { return parts_.dlon_deg; }
    double shell_height_km() const { return parts_.shell_height_km; }
    double base_radius_km() const { return parts_.base_radius_km; }
    std::size_t skipped_records() const { return parts_.skipped_records; }
    std::int32_t exponent() const { return parts_.exponent; }

    // The product as IONEX text in one canonical layout that reads back to
    // an equal product, or the first field it cannot state without loss
    // (Error::InvalidInput or Error::IonexEpoch); never a partial text.
    std::expected<std::string, error::Error> to_ionex_string() const;

    // One record per (map, latitude, longitude), in that order, missing
    // values included.
    std::vector<samples::TecSample> tec_samples() const;
    // The whole grid as one record (the skipped-record count is not carried).
    samples::TecGridSamples tec_grid_samples() const;
    static std::expected<Ionex, samples::TecSamplesError> from_samples(samples::TecGridSamples samples);
    static std::expected<Ionex, samples::TecSamplesError> from_node_samples(
        std::span<const samples::TecSample> samples, double shell_height_km, double base_radius_km,
        std::int32_t exponent, header::IonexHeader header);
    // Every map epoch moved by whole days, as UTC split Julian dates; the
    // rest copied unchanged.
    std::expected<Ionex, error::Error> with_map_epochs_shifted_days(std::int64_t days) const;

    // The whole J2000 second of every map epoch, computed once at
    // validation.
    const std::vector<std::int64_t>& map_epochs_s() const { return epochs_s_; }

    // The single-layer shell height in km that the HEIGHT maps give (HGT1
    // plus their one common offset, or HGT1 without HEIGHT maps), or why they
    // give none. Walked once at validation: every slant query needs it and
    // the product never changes.
    const std::expected<double, IonexSlantRefusal>& height_shell_km() const { return height_shell_km_; }

    friend bool operator==(const Ionex& a, const Ionex& b) { return a.parts_ == b.parts_; }

private:
    Ionex(IonexParts parts, std::vector<std::int64_t> epochs_s);

    IonexParts parts_;
    std::vector<std::int64_t> epochs_s_;
    std::expected<double, IonexSlantRefusal> height_shell_km_;
};

}  // namespace veldrian_core::ionex::grid
