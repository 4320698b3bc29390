// Where the real sample products are: the shared fixtures folder beside the
// repository. The run stops, not skips, when it is missing (fixtures_check.cpp),
// so a misplaced checkout cannot pass by testing nothing.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace veldrian_test {

// VELDRIAN_FIXTURES when set, else the folder the build was configured with.
inline std::filesystem::path fixtures_dir() {
    const char* env = std::getenv("VELDRIAN_FIXTURES");
    return std::filesystem::path(env != nullptr && *env != '\0' ? env : VELDRIAN_FIXTURES_DIR);
}

inline std::filesystem::path sp3_fixtures() { return fixtures_dir() / "sp3"; }

// The bytes of a fixture, by its path under the fixtures folder; empty when
// it cannot be read.
inline std::string read_fixture_bytes(const char* relative) {
    std::ifstream in(fixtures_dir() / relative, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace veldrian_test
