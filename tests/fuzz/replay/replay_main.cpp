// Replays inputs through a fuzz target's entry point under GoogleTest. The
// arguments (after GoogleTest's own) are files or folders of files; a
// missing folder holds nothing, so a target without findings still runs on
// the empty input.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

std::vector<std::filesystem::path>& inputs() {
    static std::vector<std::filesystem::path> paths;
    return paths;
}

void collect(const std::filesystem::path& path) {
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) {
        std::vector<std::filesystem::path> found;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(path)) {
            if (entry.is_regular_file()) found.push_back(entry.path());
        }
        std::sort(found.begin(), found.end());
        inputs().insert(inputs().end(), found.begin(), found.end());
    } else if (std::filesystem::exists(path, ec)) {
        inputs().push_back(path);
    }
}

std::vector<std::uint8_t> read_all(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// An owned copy of exactly the input's size, so that AddressSanitizer or a
// debugger sees any read past its end.
int run(const std::vector<std::uint8_t>& bytes) {
    auto* copy = new std::uint8_t[bytes.size() + (bytes.empty() ? 1 : 0)];
    std::copy(bytes.begin(), bytes.end(), copy);
    const int status = LLVMFuzzerTestOneInput(copy, bytes.size());
    delete[] copy;
    return status;
}

TEST(FuzzReplay, EmptyInput) { EXPECT_EQ(run({}), 0); }

TEST(FuzzReplay, RecordedInputs) {
    for (const auto& path : inputs()) {
        SCOPED_TRACE(path.string());
        EXPECT_EQ(run(read_all(path)), 0);
    }
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    for (int i = 1; i < argc; ++i) collect(argv[i]);
    return RUN_ALL_TESTS();
}
