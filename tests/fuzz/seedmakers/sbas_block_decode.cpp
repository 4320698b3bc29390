// Seeds of the SBAS block target: a few logged blocks of each message type
// as raw target inputs (selector byte, then the block), in both wire forms.
//   seedmaker_sbas_block_decode <output folder> <log file>...
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <output folder> <log file>...\n", argv[0]);
        return 2;
    }
    const std::filesystem::path out_dir = argv[1];
    int written = 0;
    for (int i = 2; i < argc; ++i) {
        std::ifstream in(argv[i]);
        std::map<int, int> per_type;
        std::string week, tow, hex;
        while (in >> week >> tow >> hex) {
            if (hex.size() != 64) continue;
            std::vector<std::uint8_t> block;
            for (std::size_t k = 0; k < 64; k += 2) block.push_back(std::stoul(hex.substr(k, 2), nullptr, 16));
            const int type = block[1] >> 2;
            if (per_type[type]++ >= 2) continue;
            for (std::uint8_t selector : {0, 1, 2, 3}) {
                std::vector<std::uint8_t> seed{selector};
                seed.insert(seed.end(), block.begin(), block.begin() + ((selector & 1) ? 29 : 32));
                std::ofstream out(out_dir / ("sbas_" + std::to_string(written) + ".bin"), std::ios::binary);
                out.write(reinterpret_cast<const char*>(seed.data()), static_cast<std::streamsize>(seed.size()));
                ++written;
            }
        }
    }
    std::printf("%d sbas seeds\n", written);
    return 0;
}
