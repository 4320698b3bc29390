// Seeds of the store target: the store of each SP3 seed that reads, cut to
// its first two satellites so that a seed stays a few pages long.
//   seedmaker_precise_store <output folder> <sp3 file>...
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "sp3/interp/interpolant.hpp"
#include "sp3/sp3.hpp"
#include "sp3/store/writer.hpp"

namespace {

namespace sp3 = veldrian_core::sp3;

// Reads through the stream buffer, so no byte is dropped as whitespace; a path that does not open
// yields an empty vector.
std::vector<std::uint8_t> read_all(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <output folder> <sp3 file>...\n", argv[0]);
        return 2;
    }
    const std::filesystem::path out_dir = argv[1];
    int written = 0;
    for (int i = 2; i < argc; ++i) {
        const std::filesystem::path path = argv[i];
        const auto product = sp3::Sp3::parse(read_all(path));
        // An input that does not read as SP3 is passed over, and the remaining ones still give
        // their seeds.
        if (!product) continue;
        const auto interpolant = sp3::interpolant::PreciseEphemerisInterpolant::from_sp3(*product);
        sp3::store::StoreImage image;
        image.time_scale = interpolant.time_scale();
        image.gap_threshold_factor = interpolant.gap_threshold_factor();
        const auto& satellites = interpolant.satellites();
        const auto& fitted = interpolant.fitted_series();
        // Both lists are indexed by the same k, so a satellite and its fitted series have to stay
        // in step. Testing the size as well lets a one-satellite product through. The image takes
        // the address of the series, so interpolant must stay in scope until encode_store has run.
        for (std::size_t k = 0; k < satellites.size() && k < 2; ++k) {
            image.satellites.push_back({satellites[k], &fitted[k].series(), fitted[k].clock_arcs()});
        }
        const auto bytes = sp3::store::encode_store(image);
        if (!bytes) continue;
        // The suffix is added to the full file name: a.sp3 becomes a.sp3.store.
        std::ofstream out(out_dir / (path.filename().string() + ".store"), std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes->data()), static_cast<std::streamsize>(bytes->size()));
        ++written;
    }
    std::printf("%d store seeds\n", written);
    return 0;
}
