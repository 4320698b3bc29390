// The precise-interpolant store writer: an interpolant's fitted series as
// one self-contained, checksummed byte image whose arrays a reader can use
// in place from a read-only mapping. The bytes go back to the caller; the
// writer never touches the file system.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "astro/time/time_scale.hpp"
#include "sp3/interp/clock_arcs.hpp"
#include "sp3/interp/series.hpp"
#include "sp3/interpolation_options.hpp"
#include "sp3/store/store_error.hpp"

namespace veldrian_core::sp3 {
class Sp3;
}
namespace veldrian_core::sp3::interpolant {
class PreciseEphemerisInterpolant;
}

namespace veldrian_core::sp3::store {

// One satellite as the store records it; borrows from its owner.
struct StoreSatelliteImage {
    GnssSatelliteId satellite{};
    const interp::PreciseSatSeries* series = nullptr;
    std::span<const interp::ClockSplineArc> clock_arcs;
};

// What the writer reads of an interpolant, satellites in the order written.
struct StoreImage {
    astro::time::TimeScale time_scale = astro::time::TimeScale::Gpst;
    double gap_threshold_factor = 1.5;
    std::vector<StoreSatelliteImage> satellites;
};

// The store bytes of the image, or a Parse error. Anything the reader would
// refuse (a satellite with fewer than two position nodes, an empty clock
// arc, repeated or unordered epochs or satellites, non-finite values,
// accuracy values outside the format, a gap factor the options would
// refuse) is refused here, with the reader's own text, before any byte is
// produced: the writer never emits a store that cannot be opened.
std::expected<std::vector<std::uint8_t>, PreciseInterpolantStoreError> encode_store(const StoreImage& image);

std::expected<std::vector<std::uint8_t>, PreciseInterpolantStoreError> to_mmap_store_bytes(
    const interpolant::PreciseEphemerisInterpolant& interpolant);

// The store of the interpolant built from the product with its own options,
// or with `options` instead. Polls the caller's interrupt check throughout.
std::expected<std::vector<std::uint8_t>, PreciseInterpolantStoreError> precise_interpolant_store_bytes(
    const Sp3& product);
std::expected<std::vector<std::uint8_t>, PreciseInterpolantStoreError> precise_interpolant_store_bytes(
    const Sp3& product, const Sp3InterpolationOptions& options);

}  // namespace veldrian_core::sp3::store
