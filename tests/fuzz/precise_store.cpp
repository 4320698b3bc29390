// Opening a precise-interpolant store from raw bytes, both ways: attested
// (the claim equal to the header's checksum field, so that the layout checks
// are reached however the payload is damaged) and fully checked. An opened
// store is queried in place, since opening promises that no query fails on
// the layout.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "sp3/store/format.hpp"
#include "sp3/store/mmap_interpolant.hpp"

namespace {

namespace store = veldrian_core::sp3::store;

void query_each_satellite(const store::MmapPreciseEphemerisInterpolant& opened) {
    for (const auto satellite : opened.satellites()) {
        const auto* series = opened.series(satellite);
        if (series == nullptr) __builtin_trap();
        const auto nodes = opened.doubles(series->x);
        if (nodes.empty()) continue;
        const double first = nodes.front();
        const double middle = nodes.size() > 1 ? 0.5 * (nodes[nodes.size() / 2 - 1] + nodes[nodes.size() / 2]) : first;
        for (const double t : {first, middle, nodes.back()}) {
            const auto state = opened.position_at_j2000_seconds(satellite, t);
            static_cast<void>(state);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    const std::uint64_t claim = size >= store::format::kChecksumOffset + store::format::kChecksumWidth
                                    ? store::format::read_u64(bytes, store::format::kChecksumOffset)
                                    : 0;
    auto attested = store::MmapPreciseEphemerisInterpolant::from_mapped_backing(
        store::ArtifactBytes::borrowed(bytes), claim);
    if (attested) {
        query_each_satellite(*attested);
        const auto verified = attested->verify();
        static_cast<void>(verified);
    }
    auto full = store::MmapPreciseEphemerisInterpolant::from_vec(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
    if (full) query_each_satellite(*full);
    return 0;
}
