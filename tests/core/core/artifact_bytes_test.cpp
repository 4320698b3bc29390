/*
 * Checks that a byte range keeps its contents and its kind whether it is mapped from a file, owned
 * or borrowed. Copies are carried out of the scope of their original to show that they hold the
 * mapping or buffer themselves, while a borrowed range points at the caller's memory. File cases
 * run in a directory of their own.
 */
#include "artifact_bytes.hpp"

#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using veldrian_core::artifact_bytes::ArtifactBytes;
using veldrian_core::artifact_bytes::map_file_read_only;

// Gives each test a fresh directory, named by process id and test name so that tests run in
// parallel do not touch each other's files.
class MappedFiles : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() /
               ("veldrian_artifact_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    std::filesystem::path write(const std::string& name, const std::string& content) {
        auto path = dir_ / name;
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before the path is handed out for mapping.
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }

    std::filesystem::path dir_;
};

TEST_F(MappedFiles, MapsWholeFileAndOutlivesItsSourceAndOriginal) {
    const std::string content = "store\0header\xff" + std::string(10000, 'x');
    const auto path = write("store.bin", content);
    ArtifactBytes copy = ArtifactBytes::borrowed({});
    {
        auto mapped = map_file_read_only(path);
        ASSERT_TRUE(mapped.has_value()) << mapped.error().message();
        EXPECT_EQ(mapped->kind(), ArtifactBytes::Kind::Mapped);
        copy = *mapped;
    }
    // The descriptor is closed and the name gone; the mapping still holds.
    std::filesystem::remove(path);
    ASSERT_EQ(copy.size(), content.size());
    EXPECT_EQ(std::string(copy.bytes().begin(), copy.bytes().end()), content);
}

TEST_F(MappedFiles, EmptyFileIsAnEmptyRange) {
    // POSIX mmap refuses a length of zero, so an empty file needs its own route, yet it still
    // reports the Mapped kind.
    auto mapped = map_file_read_only(write("empty.bin", ""));
    ASSERT_TRUE(mapped.has_value()) << mapped.error().message();
    EXPECT_TRUE(mapped->empty());
    EXPECT_EQ(mapped->kind(), ArtifactBytes::Kind::Mapped);
}

TEST_F(MappedFiles, ReturnsTheSystemError) {
    struct Case {
        const char* label;
        std::filesystem::path path;
        std::errc expected;
    };
    // Opening a directory read-only succeeds on POSIX systems, so refusing one takes more than
    // checking the open call.
    const Case cases[] = {
        {"missing", dir_ / "absent.bin", std::errc::no_such_file_or_directory},
        {"directory", dir_, std::errc::is_a_directory},
    };
    for (const auto& c : cases) {
        auto mapped = map_file_read_only(c.path);
        ASSERT_FALSE(mapped.has_value()) << c.label;
        EXPECT_TRUE(mapped.error() == c.expected) << c.label << ": " << mapped.error().message();
    }
}

TEST(ArtifactBytesForms, OwnedKeepsItsBufferAcrossCopies) {
    // An empty borrowed range serves as a placeholder to assign to inside the inner scope.
    ArtifactBytes copy = ArtifactBytes::borrowed({});
    {
        auto owned = ArtifactBytes::owned({1, 2, 3});
        copy = owned;
    }
    EXPECT_EQ(copy.kind(), ArtifactBytes::Kind::Owned);
    EXPECT_EQ(std::vector<std::uint8_t>(copy.bytes().begin(), copy.bytes().end()),
              (std::vector<std::uint8_t>{1, 2, 3}));

    const std::uint8_t raw[] = {9, 8};
    auto borrowed = ArtifactBytes::borrowed(raw);
    EXPECT_EQ(borrowed.kind(), ArtifactBytes::Kind::Borrowed);
    // The same address proves that nothing was copied; the array has to outlive the range.
    EXPECT_EQ(borrowed.bytes().data(), raw);
}

}  // namespace
