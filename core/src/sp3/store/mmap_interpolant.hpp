// A precise ephemeris source answered straight from store bytes: the
// position and clock-arc arrays stay where the store holds them (an owned
// buffer or a read-only file mapping) and are read in place; only the small
// per-node records (accuracies, clock nodes) are decoded at opening. Every
// byte is validated before the interpolant exists, so queries never fail on
// the layout, and they give the same bits as the in-memory interpolant the
// store was written from.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "artifact_bytes.hpp"
#include "astro/time/exact_epoch.hpp"
#include "astro/time/time_scale.hpp"
#include "error/error.hpp"
#include "sp3/interp/clock_arcs.hpp"
#include "sp3/interp/neville.hpp"
#include "sp3/interp/precise_source.hpp"
#include "sp3/model.hpp"
#include "sp3/store/store_error.hpp"

namespace veldrian_core::sp3::store {

using artifact_bytes::ArtifactBytes;
using astro::time::exact::ExactEpoch;
using astro::time::exact::ExactEpochQuery;

// `count` little-endian doubles at byte `offset` of the store.
struct MappedArray {
    std::size_t offset = 0;
    std::size_t count = 0;
    friend bool operator==(const MappedArray&, const MappedArray&) = default;
};

struct MmapClockArc {
    std::size_t node_count = 0;  // n; the coefficient arrays hold n - 1
    MappedArray x;
    std::array<MappedArray, 4> c;  // c0 (third power) ... c3 (value at the node)
    friend bool operator==(const MmapClockArc&, const MmapClockArc&) = default;
};

struct MmapSeries {
    MappedArray x, kx, ky, kz;
    std::vector<std::array<Sp3AccuracyValue, 3>> position_accuracies;
    std::vector<interp::ClockNode> clock_nodes;
    std::vector<Sp3AccuracyValue> clock_accuracies;
    std::vector<MmapClockArc> clock_arcs;
    // Nominal spacing and ordering of "position x", found once at opening.
    interp::PositionNodeFacts facts;
};

enum class DigestProvenance : std::uint8_t { Attested, Verified };
// "attested", "verified".
std::string_view digest_provenance_name(DigestProvenance provenance);

// The observable- and ephemeris-source operations come from the state
// queries below, as for every precise source.
class MmapPreciseEphemerisInterpolant final : public interp::PreciseStateEphemerisSource {
public:
    using OpenResult = std::expected<MmapPreciseEphemerisInterpolant, PreciseInterpolantStoreError>;

    // Full verification: the store checksum and every payload checksum.
    static OpenResult from_vec(std::vector<std::uint8_t> bytes);
    // As `from_vec` over any backing; with an attested checksum the claim
    // must equal the header's field and nothing is hashed.
    static OpenResult from_mapped_backing(ArtifactBytes backing, std::optional<std::uint64_t> attested_checksum);
    // Maps the file read-only; Io with the path when it cannot be mapped.
    static OpenResult from_path_attested(const std::filesystem::path& path, std::uint64_t claimed_checksum);

    // Recomputes every checksum; on success the interpolant is verified. On
    // failure nothing changes.
    std::expected<void, PreciseInterpolantStoreError> verify();
    // The two halves of `verify`: the checks, which only read and may run
    // while other threads query the interpolant, and the change of standing.
    std::expected<void, PreciseInterpolantStoreError> check() const;
    void mark_verified() noexcept { attested_checksum_.reset(); }
    // The attested claim while attested, else the store checksum computed
    // over the bytes now.
    std::uint64_t checksum64() const;

    std::size_t byte_len() const noexcept { return backing_.size(); }
    std::span<const std::uint8_t> bytes() const noexcept { return backing_.bytes(); }
    const std::vector<GnssSatelliteId>& satellites() const noexcept { return satellites_; }
    astro::time::TimeScale time_scale() const noexcept { return time_scale_; }
    double gap_threshold_factor() const noexcept { return gap_threshold_factor_; }
    std::optional<std::uint64_t> attested_checksum() const noexcept { return attested_checksum_; }
    DigestProvenance digest_provenance() const noexcept {
        return attested_checksum_ ? DigestProvenance::Attested : DigestProvenance::Verified;
    }
    // The satellite's series; nullptr when the store does not hold it.
    const MmapSeries* series(GnssSatelliteId satellite) const;
    // The doubles of a mapped array, in place.
    std::span<const double> doubles(const MappedArray& array) const noexcept;

    // State queries.
    std::expected<Sp3State, error::Error> position_at_j2000_seconds(GnssSatelliteId satellite,
                                                                    double t) const override;
    std::expected<Sp3State, error::Error> position_at_epoch_query(GnssSatelliteId satellite,
                                                                  const ExactEpochQuery& query) const override;
    std::expected<std::array<double, 3>, error::Error> position_after_ephpos_step(GnssSatelliteId satellite,
                                                                                 double t) const override;
    std::expected<std::array<double, 3>, error::Error> position_after_ephpos_step_at_epoch_query(
        GnssSatelliteId satellite, const ExactEpochQuery& query) const override;
    // 0 for a satellite the store does not hold.
    double accuracy_variance_at_epoch_query(GnssSatelliteId satellite, const ExactEpochQuery& query) const override;

private:
    MmapPreciseEphemerisInterpolant() = default;

    std::expected<std::array<double, 3>, error::Error> position(GnssSatelliteId satellite, const MmapSeries& s,
                                                                double whole, double fraction) const;
    std::expected<std::array<double, 3>, error::Error> position(GnssSatelliteId satellite, const MmapSeries& s,
                                                                const ExactEpochQuery& query) const;
    std::optional<double> clock(const MmapSeries& s, double t) const;
    std::optional<double> clock(const MmapSeries& s, const ExactEpochQuery& query) const;

    std::optional<std::uint64_t> attested_checksum_;
    std::vector<GnssSatelliteId> satellites_;  // ascending
    ArtifactBytes backing_ = ArtifactBytes::borrowed({});
    std::vector<MmapSeries> series_;  // index-aligned with satellites_
    double gap_threshold_factor_ = 1.5;
    astro::time::TimeScale time_scale_ = astro::time::TimeScale::Gpst;
};

}  // namespace veldrian_core::sp3::store
