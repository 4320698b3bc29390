// Precise orbit position interpolation: which nodes serve a query (eleven
// consecutive nodes of one gap-free segment, queries allowed up to one
// nominal spacing beyond the covered span) and the Neville evaluation of the
// nodes after rotating them into the Earth-fixed frame of the query epoch.
//
// Every comparison exists twice: for a query in double-precision J2000
// seconds, and for an `ExactEpochQuery`, where the query is compared with
// node epochs exactly. Node epochs are read through `NodeEpochAccessor`, so
// in-memory series and mapped stores select exactly the same nodes.
#pragma once

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <expected>
#include <optional>
#include <span>
#include <vector>

#include "astro/time/exact_epoch.hpp"
#include "error/error.hpp"
#include "id/id.hpp"

namespace veldrian_core::sp3::interp {

using astro::time::exact::ExactEpochQuery;
using id::GnssSatelliteId;

// Nodes per interpolation (polynomial degree 10), also the `required` count
// of InsufficientPreciseNodes.
inline constexpr std::size_t kPreciseWindowNodes = 11;
// Nodes placed before the anchor node.
inline constexpr std::size_t kPreciseLeadInNodes = 5;
inline constexpr double kPreciseEarthRotationRateRadS = 7.2921151467e-5;
// Window placement spacing when a series has no nominal spacing.
inline constexpr double kFallbackNodeSpacingS = 1.0;

// Node epochs (J2000 seconds) in place: an in-memory array, or doubles in
// host byte order at any alignment (a mapped store).
class NodeEpochAccessor {
public:
    NodeEpochAccessor(std::span<const double> epochs) noexcept  // NOLINT: implicit by design
        : bytes_(reinterpret_cast<const unsigned char*>(epochs.data())) {}
    NodeEpochAccessor(const std::vector<double>& epochs) noexcept  // NOLINT: implicit by design
        : bytes_(reinterpret_cast<const unsigned char*>(epochs.data())) {}
    static NodeEpochAccessor from_bytes(const unsigned char* bytes) noexcept { return NodeEpochAccessor(bytes); }

    double operator[](std::size_t i) const noexcept {
        double v;
        std::memcpy(&v, bytes_ + i * sizeof(double), sizeof(double));
        return v;
    }

private:
    explicit NodeEpochAccessor(const unsigned char* bytes) noexcept : bytes_(bytes) {}
    const unsigned char* bytes_;
};

// A half-open index range [start, end) into the node arrays.
struct NodeRange {
    std::size_t start = 0;
    std::size_t end = 0;
    std::size_t size() const noexcept { return end - start; }
    friend bool operator==(const NodeRange&, const NodeRange&) = default;
};

// Why no 11-node window serves a query.
struct NodeRefusal {
    enum class Kind : std::uint8_t { OutOfRange, InsufficientNodes };
    Kind kind = Kind::OutOfRange;
    std::size_t available = 0;  // InsufficientNodes only
    friend bool operator==(const NodeRefusal&, const NodeRefusal&) = default;
};

// EpochOutOfRange, or InsufficientPreciseNodes {sat, available, 11}.
error::Error node_refusal_error(GnssSatelliteId satellite, const NodeRefusal& refusal);

// The smallest strictly positive difference between consecutive node
// epochs; +infinity for fewer than two nodes or no positive difference.
double nominal_spacing_s(std::size_t node_count, NodeEpochAccessor epochs) noexcept;
// Each epoch greater than the one before (an equal pair or a NaN fails).
bool strictly_increasing(std::size_t node_count, NodeEpochAccessor epochs) noexcept;

// What a series' node epochs let every later query take for granted. An
// immutable series computes them once; the selection then bisects instead
// of scanning and skips the per-query ordering check, with identical results.
struct PositionNodeFacts {
    double nominal_spacing_s = 0.0;
    bool strictly_increasing = false;
    static PositionNodeFacts of(std::size_t node_count, NodeEpochAccessor epochs) noexcept;
    friend bool operator==(const PositionNodeFacts&, const PositionNodeFacts&) = default;
};

// What one query's node selection found, kept so that the next query on the
// same series (and gap factor) can confirm it with a few comparisons instead
// of bisecting and walking the segment again. Selects exactly the nodes a
// fresh selection would; a default-constructed memo remembers nothing.
struct PositionSelectionMemo {
    std::size_t first_after = 0;       // first node later than the query
    std::size_t first_not_before = 0;  // first node not earlier than it
    bool segment_known = false;
    std::size_t anchor = 0;
    double gap_s = 0.0;
    std::size_t segment_first = 0;
    std::size_t segment_end = 0;
};

// The Earth-rotation factors of the last window evaluated, slot by slot.
// Queries at one epoch over series that share node epochs rotate their
// nodes through the same angles: a slot whose node offset has the same bits
// reuses its cosine and sine, which are those it would compute again.
struct NodeRotationMemo {
    std::array<std::uint64_t, kPreciseWindowNodes> offset_bits{};
    std::array<double, kPreciseWindowNodes> cos{};
    std::array<double, kPreciseWindowNodes> sin{};
    std::array<bool, kPreciseWindowNodes> known{};
};

std::expected<NodeRange, NodeRefusal> select_position_nodes(std::size_t node_count, NodeEpochAccessor epochs,
                                                            double query_j2000_s, double gap_threshold_factor);
std::expected<NodeRange, NodeRefusal> select_position_nodes_at_epoch_query(std::size_t node_count,
                                                                           NodeEpochAccessor epochs,
                                                                           const ExactEpochQuery& query,
                                                                           double gap_threshold_factor);
// The same selections for series whose facts were computed beforehand.
std::expected<NodeRange, NodeRefusal> select_position_nodes_known(std::size_t node_count, NodeEpochAccessor epochs,
                                                                  const PositionNodeFacts& facts,
                                                                  double query_j2000_s, double gap_threshold_factor);
std::expected<NodeRange, NodeRefusal> select_position_nodes_at_epoch_query_known(
    std::size_t node_count, NodeEpochAccessor epochs, const PositionNodeFacts& facts, const ExactEpochQuery& query,
    double gap_threshold_factor);

// Window placement alone: at most 11 nodes, never refuses; no nodes give
// the empty range.
NodeRange neville_window(std::size_t node_count, NodeEpochAccessor epochs, double nominal_spacing_s,
                         double gap_threshold_factor, double query_j2000_s);
NodeRange neville_window_at_epoch_query(std::size_t node_count, const ExactEpochQuery& query,
                                        NodeEpochAccessor epochs, double nominal_spacing_s,
                                        double gap_threshold_factor);

// The value at abscissa zero of the polynomial through (abscissae[i],
// values[i]); at most 11 values, at least as many abscissae as values.
double neville(std::span<const double> abscissae, std::span<const double> values);

// (query - node epoch) against the offset, exactly; none for a node epoch
// that is not finite.
std::optional<std::strong_ordering> query_minus_node_cmp(const ExactEpochQuery& query, double node_j2000_s,
                                                         double offset_s);

// The position in metres at whole + fraction seconds (the fraction keeps
// its precision in the node offsets). The satellite names errors only.
std::expected<std::array<double, 3>, error::Error> interpolate_precise_position(
    GnssSatelliteId satellite, std::span<const double> node_j2000_s, std::span<const double> x_km,
    std::span<const double> y_km, std::span<const double> z_km, double whole_s, double fraction_s,
    double gap_threshold_factor);
std::expected<std::array<double, 3>, error::Error> interpolate_precise_position_at_epoch_query(
    GnssSatelliteId satellite, std::span<const double> node_j2000_s, std::span<const double> x_km,
    std::span<const double> y_km, std::span<const double> z_km, double gap_threshold_factor,
    const ExactEpochQuery& query);

// The same two for series whose facts were computed beforehand.
std::expected<std::array<double, 3>, error::Error> interpolate_precise_position_known(
    GnssSatelliteId satellite, std::span<const double> node_j2000_s, std::span<const double> x_km,
    std::span<const double> y_km, std::span<const double> z_km, const PositionNodeFacts& facts, double whole_s,
    double fraction_s, double gap_threshold_factor);
// The double form again, reading and updating a memo that belongs to this
// one series (node arrays and facts) alone.
std::expected<std::array<double, 3>, error::Error> interpolate_precise_position_known(
    GnssSatelliteId satellite, std::span<const double> node_j2000_s, std::span<const double> x_km,
    std::span<const double> y_km, std::span<const double> z_km, const PositionNodeFacts& facts, double whole_s,
    double fraction_s, double gap_threshold_factor, PositionSelectionMemo& memo);
// The double form again, with the rotation factors read from and kept in
// `rotation`, which any run of queries may share.
std::expected<std::array<double, 3>, error::Error> interpolate_precise_position_known(
    GnssSatelliteId satellite, std::span<const double> node_j2000_s, std::span<const double> x_km,
    std::span<const double> y_km, std::span<const double> z_km, const PositionNodeFacts& facts, double whole_s,
    double fraction_s, double gap_threshold_factor, NodeRotationMemo& rotation);
std::expected<std::array<double, 3>, error::Error> interpolate_precise_position_at_epoch_query_known(
    GnssSatelliteId satellite, std::span<const double> node_j2000_s, std::span<const double> x_km,
    std::span<const double> y_km, std::span<const double> z_km, const PositionNodeFacts& facts,
    double gap_threshold_factor, const ExactEpochQuery& query);

}  // namespace veldrian_core::sp3::interp
