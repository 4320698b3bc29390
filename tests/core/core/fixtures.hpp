// Where the real sample products are: the shared fixtures folder beside the
// repository. Tests fail, not skip, when it is missing, so a misplaced
// checkout cannot pass by testing nothing.
#pragma once

#include <filesystem>

namespace veldrian_test {

inline std::filesystem::path fixtures_dir() { return std::filesystem::path(VELDRIAN_FIXTURES_DIR); }

inline std::filesystem::path sp3_fixtures() { return fixtures_dir() / "sp3"; }

}  // namespace veldrian_test
