// Stops the whole run, with the folder it looked in, when the fixtures are
// missing: otherwise hundreds of tests would fail, each for this one reason.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "fixtures.hpp"

namespace {

class FixturesFolderPresent : public ::testing::Environment {
public:
    void SetUp() override {
        const std::filesystem::path folder = veldrian_test::fixtures_dir();
        std::error_code ignored;
        if (!std::filesystem::is_directory(folder, ignored)) {
            std::fprintf(stderr, "fixtures folder not found: %s (set VELDRIAN_FIXTURES)\n", folder.c_str());
            std::exit(2);
        }
    }
};

[[maybe_unused]] ::testing::Environment* const kFixturesFolderCheck =
    ::testing::AddGlobalTestEnvironment(new FixturesFolderPresent);

}  // namespace
