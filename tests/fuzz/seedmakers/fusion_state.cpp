// Seeds of the fusion state target: records of fresh 15- and 21-state
// filters, of a propagated filter and of one corrected by GNSS fixes, and
// the fresh records rewritten as versions 1 to 3. No fixture holds them.
//   seedmaker_fusion_state <output folder> [ignored files]...
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../fusion_state_filter.hpp"
#include "fusion/serial.hpp"
#include "hash/fnv1a.hpp"

namespace {

namespace fusion = veldrian_core::fusion;
using fusion::state::ErrorStateLayout;
using Bytes = std::vector<std::uint8_t>;

bool write(const std::filesystem::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

// A fresh filter's record (empty window, no last-update epochs, no IMU
// samples, one checkpoint) as an older version: version 3 drops the two
// optional flags of each snapshot block, versions 1 and 2 the window count too.
Bytes older_version(Bytes record, std::size_t n, std::uint16_t version) {
    const std::size_t optionals = 1 + 176 + (4 + 8 * n) + (8 + 8 * n * n) + 72 + 4;
    const std::size_t snapshot = optionals + 2 + 16 + 8 + 8 * (n + 2) * (n + 2);
    const std::size_t checkpoint_block = 10 + snapshot + 4 + 4 + 4 + 4 + 8;
    const std::size_t cut = version == 3 ? 2 : 6;
    record.resize(record.size() - 8);
    for (std::size_t start : {checkpoint_block + optionals, std::size_t{10} + optionals}) {
        record.erase(record.begin() + static_cast<std::ptrdiff_t>(start + 2 - cut),
                     record.begin() + static_cast<std::ptrdiff_t>(start + 2));
    }
    record[8] = static_cast<std::uint8_t>(version);
    record[9] = 0;
    const std::uint64_t h = veldrian_core::hash::fnv1a64(record);
    for (int k = 0; k < 8; ++k) record.push_back(static_cast<std::uint8_t>(h >> (8 * k)));
    return record;
}

veldrian_core::inertial::imu::ImuSample rest_sample(double t) {
    return veldrian_core::inertial::imu::ImuSample::rate(t, {0.0, 0.0, 9.8}, {0.0, 0.0, 7.2921151467e-5});
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
        return 2;
    }
    const std::filesystem::path out_dir = argv[1];
    bool ok = true;
    for (const auto layout : {ErrorStateLayout::FIFTEEN, ErrorStateLayout::TWENTY_ONE}) {
        const std::size_t n = fusion::state::layout_dimension(layout);
        const std::string name = "fresh" + std::to_string(n);
        const Bytes record = *fusion_state_fuzz::rest_filter(layout).encode_state();
        ok = write(out_dir / (name + "_v4.bin"), record) && ok;
        for (std::uint16_t version : {1, 2, 3}) {
            ok = write(out_dir / (name + "_v" + std::to_string(version) + ".bin"), older_version(record, n, version)) &&
                 ok;
        }
    }
    auto filter = fusion_state_fuzz::rest_filter(ErrorStateLayout::FIFTEEN);
    const double t0 = fusion_state_fuzz::kT0;
    for (int k = 1; k <= 3; ++k) (void)filter.propagate(rest_sample(t0 + 0.01 * k));
    ok = write(out_dir / "propagated.bin", *filter.encode_state()) && ok;
    const auto fix = fusion::loose::GnssFixMeasurement::position(
        t0 + 0.015, {-2703115.2660, -4291768.3440, 3854247.9550},
        {{{4.0, 0.0, 0.0}, {0.0, 4.0, 0.0}, {0.0, 0.0, 4.0}}}, 8);
    (void)filter.update_loose_time_sync(*fix);
    (void)filter.update_stationary();
    ok = write(out_dir / "loose_measured.bin", *filter.encode_state()) && ok;
    return ok ? 0 : 1;
}
