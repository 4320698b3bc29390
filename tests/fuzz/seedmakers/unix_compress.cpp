// Seeds of the Unix-compress target: each text seed compressed the way
// `compress` does, with the full 16-bit dictionary, with a 10-bit one that
// fills up, without block mode, and with a CLEAR code mid-stream.
//   seedmaker_unix_compress <output folder> <file>...
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

// LSB-first code packing; a width change or CLEAR code skips to the next
// group of eight codes, as `compress` does.
class Codes {
public:
    // Lowest bit first, one vector element per bit: code 257 at width 9 adds a 1, seven zeros and
    // a 1.
    void put(std::uint32_t code, unsigned width) {
        for (unsigned k = 0; k < width; ++k) bits_.push_back((code >> k) & 1u);
    }
    // A group is 8 * width bits, counted from group_start_ because earlier groups may have another
    // width. After 257 codes of 9 bits, 2313 % 72 leaves 9, so 63 zero bits follow; a full group
    // gets none.
    void skip_group(unsigned width) {
        const std::size_t into = (bits_.size() - group_start_) % (8 * width);
        if (into != 0) bits_.resize(bits_.size() + 8 * width - into, 0);
        group_start_ = bits_.size();
    }
    std::vector<std::uint8_t> bytes() const {
        std::vector<std::uint8_t> out((bits_.size() + 7) / 8, 0);
        for (std::size_t i = 0; i < bits_.size(); ++i) out[i / 8] |= static_cast<std::uint8_t>(bits_[i] << (i % 8));
        return out;
    }

private:
    std::vector<std::uint8_t> bits_;
    std::size_t group_start_ = 0;
};

// Greedy LZW: the longest known prefix grows until the next byte makes a new pair. clear_after
// counts emitted codes, not bytes, and needs block, since 256 is otherwise an ordinary entry.
std::vector<std::uint8_t> compress(const std::vector<std::uint8_t>& data, unsigned max_bits, bool block,
                                   std::optional<std::size_t> clear_after) {
    // The third byte joins the width limit and the block flag: 16 with block gives 0x90, 12
    // without gives 0x0C.
    std::vector<std::uint8_t> out = {0x1F, 0x9D, static_cast<std::uint8_t>(max_bits | (block ? 0x80 : 0))};
    // data[0] is read below, so empty input has to stop at the header.
    if (data.empty()) return out;
    Codes codes;
    unsigned width = 9;
    std::uint32_t max_code = 511;
    const std::uint32_t table_size = 1u << max_bits;
    std::uint32_t next_free = block ? 257 : 256;
    std::unordered_map<std::uint32_t, std::uint32_t> table;
    std::size_t emitted = 0;
    const auto emit = [&](std::uint32_t code, bool clear) {
        codes.put(code, width);
        // next_free does not yet count the entry that follows this code. In block mode it is 512
        // at the 256th code, which still goes out in 9 bits; the next code may name entry 512 and
        // needs 10.
        if (clear || next_free > max_code) {
            codes.skip_group(width);
            if (clear) {
                width = 9;
                max_code = 511;
            } else {
                ++width;
                // At max_bits the limit is table_size, which next_free never passes, so the width
                // stops growing even once the table is full.
                max_code = width == max_bits ? table_size : (1u << width) - 1;
            }
        }
    };
    std::uint32_t prefix = data[0];
    for (std::size_t i = 1; i < data.size(); ++i) {
        const std::uint32_t c = data[i];
        const std::uint32_t key = (prefix << 8) | c;
        if (const auto found = table.find(key); found != table.end()) {
            prefix = found->second;
            continue;
        }
        emit(prefix, false);
        ++emitted;
        if (next_free < table_size) table.emplace(key, next_free++);
        prefix = c;
        // emitted is not reset, so CLEAR comes once, and only if the input yields that many codes.
        // After 700 it is the 445th 10-bit code, so 30 zero bits pad its group before 9-bit codes
        // resume.
        if (clear_after && emitted == *clear_after) {
            next_free = 257;
            table.clear();
            emit(256, true);
        }
    }
    // The loop ends with a match still pending, even for one-byte input.
    emit(prefix, false);
    const auto packed = codes.bytes();
    out.insert(out.end(), packed.begin(), packed.end());
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <output folder> <file>...\n", argv[0]);
        return 2;
    }
    const std::filesystem::path out_dir = argv[1];
    struct Variant {
        const char* suffix;
        unsigned max_bits;
        bool block;
        std::optional<std::size_t> clear_after;
    };
    const Variant variants[] = {
        {".16.Z", 16, true, std::nullopt},
        {".10.Z", 10, true, std::nullopt},
        {".nonblock.Z", 12, false, std::nullopt},
        {".clear.Z", 16, true, 700},
    };
    int written = 0;
    for (int i = 2; i < argc; ++i) {
        const std::filesystem::path path = argv[i];
        std::ifstream in(path, std::ios::binary);
        std::vector<std::uint8_t> data{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        // Most of a seed's length is then codes, well inside the input limit.
        if (data.size() > 65536) data.resize(65536);
        for (const auto& v : variants) {
            const auto packed = compress(data, v.max_bits, v.block, v.clear_after);
            std::ofstream out(out_dir / (path.filename().string() + v.suffix), std::ios::binary);
            out.write(reinterpret_cast<const char*>(packed.data()), static_cast<std::streamsize>(packed.size()));
            ++written;
        }
    }
    std::printf("%d compress seeds\n", written);
    return 0;
}
