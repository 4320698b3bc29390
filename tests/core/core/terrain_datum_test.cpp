/*
 * Checks the conversion of orthometric heights to ellipsoidal ones, which adds the geoid
 * undulation at the point. A null model selects the built-in one-degree grid, and a pointer to the
 * loaded WW15MGH.DAC data selects the fifteen-minute grid. The conversion is tested first on bare
 * heights, then on heights read from a terrain store built from a single DTED tile. Refusals are
 * checked by variant name and by text.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <unistd.h>

#include "fixtures.hpp"
#include "geoid/embedded.hpp"
#include "terrain_store/builder.hpp"
#include "terrain_store/datum.hpp"
#include "terrain_store/mmap_terrain.hpp"

namespace {

namespace ts = veldrian_core::terrain_store;
namespace fs = std::filesystem;
namespace err = veldrian_core::error;

fs::path dac_fixture() { return veldrian_test::fixtures_dir() / "geoid" / "WW15MGH.DAC"; }

const ts::Egm96FifteenMinuteGeoid& dac() {
    // Loaded on the first call and then shared, so the file is read once and the returned
    // reference stays valid across tests. value() throws if loading failed.
    static const auto loaded = ts::Egm96FifteenMinuteGeoid::from_ww15mgh_dac_path(dac_fixture());
    return loaded.value();
}

fs::path temp_path(const char* stem) {
    // The process id keeps test processes running at the same time from using each other's files.
    return fs::temp_directory_path() / (std::string(stem) + "." + std::to_string(::getpid()));
}

}  // namespace

TEST(TerrainDatum, OneDegreeTierGoesThroughTheRadianRoundTrip) {
    const ts::OrthometricHeightM zero{0.0};
    EXPECT_DOUBLE_EQ(zero.to_ellipsoidal_height_deg(nullptr, 0.0, 0.0)->value_m, 17.16);
    EXPECT_DOUBLE_EQ(zero.to_ellipsoidal_height_rad(nullptr, 0.0, 0.0)->value_m, 17.16);
    EXPECT_DOUBLE_EQ(ts::OrthometricHeightM{100.0}.to_ellipsoidal_height_deg(nullptr, 0.0, 0.0)->value_m, 117.16);
    // The undulation here is 17.16 m, so a height of -17.16 m must cancel to exactly zero.
    EXPECT_EQ(ts::OrthometricHeightM{-17.16}.to_ellipsoidal_height_deg(nullptr, 0.0, 0.0)->value_m, 0.0);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // A NaN height is not an error: the call succeeds and hands the NaN on.
    EXPECT_TRUE(std::isnan(ts::OrthometricHeightM{nan}.to_ellipsoidal_height_deg(nullptr, 10.0, 20.0)->value_m));
    // 30 degrees come back from radians as 29.999999999999996.
    const auto& grid = veldrian_core::geoid::egm96_grid();
    EXPECT_EQ(zero.to_ellipsoidal_height_deg(nullptr, 30.0, 10.5)->value_m,
              grid.undulation_deg(29.999999999999996, 10.5));
}

TEST(TerrainDatum, FifteenMinuteTierReadsItsOwnGrid) {
    const ts::OrthometricHeightM zero{0.0};
    // A node of the grid gives its sample exactly.
    EXPECT_DOUBLE_EQ(zero.to_ellipsoidal_height_deg(&dac(), 45.5, 6.25)->value_m, 50.62);
    // Unlike the one-degree tier, this one takes the degrees as given, with no trip through
    // radians, so it matches a direct grid lookup exactly.
    EXPECT_EQ(zero.to_ellipsoidal_height_deg(&dac(), 12.3, 45.6)->value_m, dac().grid().undulation_deg(12.3, 45.6));
    EXPECT_NE(zero.to_ellipsoidal_height_deg(&dac(), 12.3, 45.6)->value_m,
              zero.to_ellipsoidal_height_deg(nullptr, 12.3, 45.6)->value_m);
    EXPECT_EQ(zero.to_ellipsoidal_height_rad(&dac(), 0.5, 1.0)->value_m, dac().grid().undulation_rad(0.5, 1.0));
}

TEST(TerrainDatum, LoadingRefusals) {
    const fs::path missing = temp_path("no_such_ww15mgh");
    const auto gone = ts::Egm96FifteenMinuteGeoid::from_ww15mgh_dac_path(missing);
    ASSERT_FALSE(gone.has_value());
    EXPECT_EQ(gone.error().variant_name(), "MissingEgm96Dac");
    EXPECT_EQ(gone.error().display(), missing.string() + " is missing; " + std::string(ts::kMissingEgm96DacRemediation));

    // A path that exists but cannot be read as a file is an Io error, kept apart from the missing
    // file above, which carries advice on what to do.
    const auto dir = ts::Egm96FifteenMinuteGeoid::from_ww15mgh_dac_path(fs::temp_directory_path());
    ASSERT_FALSE(dir.has_value());
    EXPECT_EQ(dir.error().variant_name(), "Io");
    EXPECT_EQ(dir.error().display(), fs::temp_directory_path().string() + " could not be read: Is a directory");

    const fs::path short_file = temp_path("short_ww15mgh");
    std::ofstream(short_file) << "abc";
    const auto cut = ts::Egm96FifteenMinuteGeoid::from_ww15mgh_dac_path(short_file);
    // Removed before the first assertion, because a failing ASSERT leaves the function and would
    // strand the file.
    fs::remove(short_file);
    ASSERT_FALSE(cut.has_value());
    // 721 rows of 1440 samples at 2 bytes each are 2076480 bytes; the file written above has 3.
    EXPECT_EQ(cut.error().display(),
              "geoid grid failed: geoid grid parse error: EGM96 WW15MGH.DAC must be 2076480 bytes "
              "(721 x 1440 big-endian int16), got 3");
    EXPECT_EQ(ts::Egm96FifteenMinuteGeoid::from_ww15mgh_dac_bytes({}).error().variant_name(), "Geoid");
}

TEST(TerrainDatum, StoreEllipsoidalHeights) {
    const ts::DtedTileListEntry entries[] = {
        {veldrian_test::fixtures_dir() / "dted" / "n00_e006_3arc_v2.dt1", {0, 6}}};
    auto store = ts::MmapTerrain::from_vec(ts::dted_tile_list_to_mmap_store(entries).value()).value();
    // The store takes longitude first and latitude second, whereas the height conversion takes
    // latitude first. The same point is therefore (6.5, 0.25) here and (0.25, 6.5) there; swapping
    // them would look up another place.
    const double h = store.height_m(6.5, 0.25).value();
    EXPECT_EQ(store.orthometric_height_m(6.5, 0.25)->value_m, h);
    const double one_degree = store.ellipsoidal_height_m(6.5, 0.25)->value_m;
    EXPECT_EQ(one_degree, ts::OrthometricHeightM{h}.to_ellipsoidal_height_deg(nullptr, 0.25, 6.5)->value_m);
    // Naming bilinear interpolation and a null model must equal the short call, which pins its
    // defaults.
    EXPECT_EQ(store.ellipsoidal_height_m_with_model(ts::DtedInterpolation::Bilinear, nullptr, 6.5, 0.25)->value_m,
              one_degree);
    EXPECT_EQ(store.ellipsoidal_height_m_with_model(ts::DtedInterpolation::Bilinear, &dac(), 6.5, 0.25)->value_m,
              h + dac().grid().undulation_deg(0.25, 6.5));

    // Longitude 7.5 is outside the one tile in the store. The lookup must fail and not return an
    // undulation on top of an assumed height of zero.
    const auto missing = store.ellipsoidal_height_m(7.5, 0.5);
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().display(), "terrain lookup failed: " + store.height_m(7.5, 0.5).error().display());
    // The original terrain error stays reachable inside the datum error, so a caller can still
    // tell a missing tile from other causes.
    const auto* wrapped = std::get_if<ts::datum_error::Terrain>(&missing.error().value);
    ASSERT_NE(wrapped, nullptr);
    EXPECT_NE(wrapped->error.get_if<err::MissingTerrainTile>(), nullptr);
}
