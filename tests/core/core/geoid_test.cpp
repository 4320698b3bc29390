// What Python cannot reach of the geoid grids: the display forms that other
// errors embed, the one-time build of the embedded grids under concurrent
// first use, and the size arithmetic of raster windows built without their
// checks.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "geoid/embedded.hpp"
#include "geoid/loaders.hpp"

namespace cg = veldrian_core::geoid;
using cg::GeoidError;

TEST(GeoidError, DisplayAndDebugForms) {
    struct Case {
        GeoidError error;
        const char* display;
        const char* debug;
    };
    // The second case expects 2^64, one more than a 64-bit integer can hold, so the count must be
    // kept and printed at full width. The last case shows that the display form leaves quotes and
    // newlines raw while the debug form escapes them.
    const Case cases[] = {
        {GeoidError::invalid_dimensions(6, 5), "geoid grid expected 6 samples but found 5",
         "InvalidDimensions { expected: 6, found: 5 }"},
        {GeoidError::invalid_dimensions(static_cast<unsigned __int128>(1) << 64, 0),
         "geoid grid expected 18446744073709551616 samples but found 0",
         "InvalidDimensions { expected: 18446744073709551616, found: 0 }"},
        {GeoidError::invalid_spacing("lat_min"), "geoid grid lat_min must be finite and positive",
         "InvalidSpacing { field: \"lat_min\" }"},
        {GeoidError::non_finite_value(3), "geoid grid sample 3 is not finite", "NonFiniteValue { index: 3 }"},
        {GeoidError::parse("a \"b\"\n"), "geoid grid parse error: a \"b\"\n",
         "Parse { reason: \"a \\\"b\\\"\\n\" }"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.error.display(), c.display);
        EXPECT_EQ(c.error.debug(), c.debug);
    }
}

TEST(GeoidGrid, DimensionsWhoseProductOverflowsAreRefusedExactly) {
    // 2^63 rows of 2 give 2^64 samples, which wraps to 0 in 64 bits. A wrapped product would agree
    // with the empty value vector and the grid would pass.
    const std::size_t big = std::size_t{1} << 63;
    auto grid = cg::GeoidGrid::make(0, 0, 1, 1, big, 2, std::vector<double>{});
    ASSERT_FALSE(grid);
    EXPECT_EQ(grid.error(), GeoidError::invalid_dimensions(static_cast<unsigned __int128>(big) * 2, 0));
}

TEST(EmbeddedGrids, FirstUseFromManyThreadsBuildsOneGridEach) {
    // The slots are sized before any thread starts and each thread writes only its own, so no lock
    // is needed here.
    std::vector<const cg::GeoidGrid*> egm96(8, nullptr);
    std::vector<const cg::GeoidGrid*> coarse(8, nullptr);
    std::vector<std::thread> threads;
    for (std::size_t k = 0; k < egm96.size(); ++k) {
        // The index is captured by value because the loop goes on changing it while the threads
        // run.
        threads.emplace_back([&, k] {
            egm96[k] = &cg::egm96_grid();
            coarse[k] = &cg::builtin_grid();
        });
    }
    // Joining first makes the writes of the threads visible to the reads below.
    for (auto& t : threads) t.join();
    for (std::size_t k = 0; k < egm96.size(); ++k) {
        // Equal addresses, not just equal contents, show that the threads all got one and the same
        // grid.
        EXPECT_EQ(egm96[k], egm96[0]);
        EXPECT_EQ(coarse[k], coarse[0]);
    }
    EXPECT_NE(egm96[0], coarse[0]);
    EXPECT_EQ(egm96[0]->n_lat(), 181u);
    EXPECT_EQ(egm96[0]->n_lon(), 360u);
    EXPECT_EQ(coarse[0]->values_m().size(), 91u);
}

TEST(Egm2008Raster, WindowSizeArithmeticNeverWraps) {
    // Windows built field by field, past the checks of `make`.
    struct Case {
        std::size_t n_lat;
        std::size_t n_lon;
        const char* reason;
    };
    // At 4 bytes a sample, 2^62 columns make a row of 2^64 bytes, which overflows. One column
    // fewer fits as a row at 2^64 - 4 bytes, but not once the record's extra bytes are added. 2^60
    // columns fit as a record, but four of them do not.
    const Case cases[] = {
        {1, std::size_t{1} << 62, "EGM2008 row byte count overflows"},
        {1, (std::size_t{1} << 62) - 1, "EGM2008 record byte count overflows"},
        {4, std::size_t{1} << 60, "EGM2008 raster byte count overflows"},
    };
    // The buffer is tiny on purpose: the refusal has to come from the size arithmetic, before the
    // length of the data matters.
    const std::uint8_t bytes[16] = {};
    for (const Case& c : cases) {
        cg::Egm2008RasterWindow window{cg::Egm2008GridSpacing::OneMinute, 0.0, 0.0, c.n_lat, c.n_lon};
        auto grid = cg::from_egm2008_raster_window(bytes, window);
        ASSERT_FALSE(grid);
        EXPECT_EQ(grid.error(), GeoidError::parse(c.reason));
    }
}
