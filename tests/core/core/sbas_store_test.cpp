/*
 * Feeds hand-built SBAS messages into a correction store and checks what it keeps for each GEO,
 * then exercises the ionospheric grid both through the store and on its own. The PRN mask gives
 * later fast, integrity and long-term messages their satellite slots, and issue numbers tie the
 * messages together. A message can be accepted and still leave no correction, for example when its
 * mask is absent, so tests look at the stored state as well as the ingest result. Reception time
 * drives range rates, freshness, do-not-use windows and the resolution of times of day. The grid
 * tests cover point numbering, cell selection and interpolation.
 */
#include "sbas/store/store.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <vector>

namespace {

using namespace veldrian_core::sbas;
using namespace veldrian_core::sbas::store;
using veldrian_core::astro::time::TimeScale;
using veldrian_core::astro::time::model::GnssWeekTow;
using veldrian_core::id::GnssSatelliteId;
using veldrian_core::id::GnssSystem;

const GnssSatelliteId kGeo{GnssSystem::Sbas, 31};
constexpr std::uint32_t kWeek = 2300;

GnssSatelliteId gps(unsigned n) { return {GnssSystem::Gps, static_cast<std::uint8_t>(n)}; }
GnssWeekTow at(double tow_s) { return {tow_s, kWeek, TimeScale::Gpst}; }
double j2000(double tow_s) { return gnss_week_axis_j2000_s(kWeek, tow_s); }

SbasMessage prn_mask(std::initializer_list<unsigned> numbers, std::uint8_t iodp) {
    SbasPrnMask m;
    m.preamble = 0x53;
    // Mask numbers are one-based while the array starts at zero. The order of the set bits later
    // defines the correction slots.
    for (unsigned n : numbers) m.mask[n - 1] = true;
    m.iodp = iodp;
    return {m};
}

SbasMessage fast(std::uint8_t iodf, std::uint8_t iodp, std::vector<std::int16_t> prc, std::vector<std::uint8_t> udrei,
                 std::uint8_t type = 2) {
    SbasFastCorrections m;
    m.preamble = 0x53;
    m.message_type = type;
    m.iodf = iodf;
    m.iodp = iodp;
    // Values fill the slots from the first one on; slots beyond the given lists keep the message's
    // defaults.
    for (std::size_t k = 0; k < prc.size(); ++k) m.prc[k] = prc[k];
    for (std::size_t k = 0; k < udrei.size(); ++k) m.udrei[k] = udrei[k];
    return {m};
}

void ingest(SbasCorrectionStore& store, const SbasMessage& m, double tow_s) {
    // This helper is for messages that must be accepted. Tests that expect a refusal or use
    // another GEO call the store directly.
    const auto r = store.ingest(m, kGeo, at(tow_s));
    ASSERT_TRUE(r) << r.error().display();
}

TEST(SbasStore, MaskNumbersResolve) {
    // Numbers up to 37 are GPS PRNs, 38 to 61 map to GLONASS slots by subtracting 37, and 120 to
    // 158 map to SBAS ids by subtracting 100. The gap between 61 and 120 belongs to no satellite.
    EXPECT_EQ(mask_number_satellite(37), gps(37));
    EXPECT_EQ(mask_number_satellite(38), (GnssSatelliteId{GnssSystem::Glonass, 1}));
    EXPECT_EQ(mask_number_satellite(61), (GnssSatelliteId{GnssSystem::Glonass, 24}));
    EXPECT_EQ(mask_number_satellite(120), (GnssSatelliteId{GnssSystem::Sbas, 20}));
    EXPECT_EQ(mask_number_satellite(158), (GnssSatelliteId{GnssSystem::Sbas, 58}));
    for (unsigned n : {62u, 119u, 159u}) EXPECT_EQ(mask_number_satellite(n), std::nullopt) << n;
}

TEST(SbasStore, RefusalsLeaveTheStoreUnchanged) {
    SbasCorrectionStore store;
    const auto wrong_geo = store.ingest(prn_mask({1}, 0), gps(1), at(0.0));
    ASSERT_FALSE(wrong_geo);
    EXPECT_EQ(wrong_geo.error().display(), "invalid input: SBAS source GEO must be an SBAS id");
    SbasPrnMask too_wide;
    // Two bits reach at most 3, so 9 could not be encoded.
    too_wide.iodp = 9;  // two bits on the wire
    ASSERT_FALSE(store.ingest({too_wide}, kGeo, at(0.0)));
    // A refused message must not even create an empty partition for its GEO.
    EXPECT_TRUE(store.geos().empty());
}

TEST(SbasStore, FastCorrectionsNeedTheirMask) {
    SbasCorrectionStore store;
    // Without a mask the slots have no satellites, so the values are dropped. Ingest still
    // succeeds and the GEO's last message time moves on.
    ingest(store, fast(0, 1, {8}, {3}), 100.0);
    EXPECT_EQ(store.fast(kGeo, gps(1)), nullptr);
    EXPECT_EQ(store.partition(kGeo)->last_message_j2000_s, j2000(100.0));
    // Number 62 has no satellite but still takes up slot 2, so SBAS satellite 20 is slot 3.
    // Skipping the unassigned bit would shift later corrections onto the wrong satellites.
    ingest(store, prn_mask({1, 62, 120}, 1), 101.0);
    ingest(store, fast(0, 2, {8}, {3}), 102.0);  // another IODP
    EXPECT_EQ(store.fast(kGeo, gps(1)), nullptr);
    ingest(store, fast(0, 1, {8, 16, 24}, {3, 3, 3}), 103.0);
    ASSERT_NE(store.fast(kGeo, gps(1)), nullptr);
    EXPECT_EQ(store.fast(kGeo, gps(1))->value.prc_m, 1.0);
    EXPECT_EQ(store.fast(kGeo, {GnssSystem::Sbas, 20})->value.prc_m, 3.0);  // past the unassigned bit
    // A count of one shows that the two earlier messages, without a matching mask, were not
    // counted.
    EXPECT_EQ(store.unassigned_mask_corrections(kGeo)->at(62), 1u);
}

TEST(SbasStore, RangeRateUnusableAndIntegrity) {
    SbasCorrectionStore store;
    ingest(store, prn_mask({1, 2}, 0), 0.0);
    ingest(store, fast(1, 0, {8, 8}, {3, 3}), 10.0);
    ingest(store, fast(1, 0, {20, 8}, {3, 3}), 16.0);
    // Corrections of 1.0 and 2.5 m received 6 s apart under the same IODF give 0.25 m/s.
    EXPECT_DOUBLE_EQ(store.fast(kGeo, gps(1))->value.rrc_m_s, (2.5 - 1.0) / 6.0);
    ingest(store, fast(2, 0, {40, 8}, {3, 3}), 22.0);  // new IODF
    EXPECT_EQ(store.fast(kGeo, gps(1))->value.rrc_m_s, 0.0);

    // UDREI 15 marks the satellite unusable without taking over the new value: the stored
    // correction stays at 40 counts, or 5 m, instead of becoming 10 m. The next message with a
    // normal UDREI clears the mark and stores the 10 m.
    ingest(store, fast(2, 0, {80, 8}, {15, 3}), 23.0);
    const auto& p = *store.partition(kGeo);
    EXPECT_TRUE(p.unusable.contains(gps(1)));
    EXPECT_EQ(store.fast(kGeo, gps(1))->value.prc_m, 5.0);
    ingest(store, fast(2, 0, {80, 8}, {3, 3}), 24.0);
    EXPECT_FALSE(store.partition(kGeo)->unusable.contains(gps(1)));
    EXPECT_EQ(store.fast(kGeo, gps(1))->value.prc_m, 10.0);

    SbasIntegrity integrity;
    // An integrity message updates UDREIs of corrections with the same IODF. This mismatch leaves
    // the old UDREI of 3 in place, and the repeat with IODF 2 replaces it with 9.
    integrity.iodf = {1, 0, 0, 0};  // differs from the stored IODF 2
    integrity.udrei[0] = 9;
    ingest(store, {integrity}, 25.0);
    EXPECT_EQ(store.fast(kGeo, gps(1))->value.udrei, 3);
    integrity.iodf = {2, 0, 0, 0};
    // UDREI 14 makes a satellite unusable too, just as 15 does in a fast message.
    integrity.udrei[1] = 14;
    ingest(store, {integrity}, 26.0);
    EXPECT_EQ(store.fast(kGeo, gps(1))->value.udrei, 9);
    EXPECT_TRUE(store.partition(kGeo)->unusable.contains(gps(2)));
}

TEST(SbasStore, FastVarianceAndFreshness) {
    SbasCorrectionStore store;
    ingest(store, prn_mask({1}, 0), 0.0);
    ingest(store, fast(0, 0, {0}, {0}), 100.0);
    const double t_u = j2000(100.0);
    // The correction is 10 s old, so aging adds 0.0058 * 100 / 2 = 0.29 to the 0.052 of UDREI 0.
    EXPECT_DOUBLE_EQ(*store.fast_correction_variance_m2(kGeo, gps(1), t_u + 10.0), 0.342);
    const auto query = ExactEpoch::from_binary_j2000_seconds(t_u + 10.0);
    EXPECT_DOUBLE_EQ(*store.fast_correction_variance_at_epoch_query(kGeo, gps(1), *query), 0.342);
    // An age of exactly 360 s is still fresh; one millisecond more is not.
    EXPECT_NE(store.fresh_fast(kGeo, gps(1), t_u + 360.0), nullptr);
    EXPECT_EQ(store.fresh_fast(kGeo, gps(1), t_u + 360.001), nullptr);
    EXPECT_EQ(store.fast_correction_variance_m2(kGeo, gps(1), std::nan("")), std::nullopt);
    EXPECT_TRUE(fresh_at_epoch_query(*ExactEpoch::from_binary_j2000_seconds(t_u + 360.0), 360.0, t_u));
    // The limit also applies to a query that lies before the time stamp, so data from too far in
    // the future is not fresh either.
    EXPECT_FALSE(fresh_at_epoch_query(*ExactEpoch::from_binary_j2000_seconds(t_u - 360.001), 360.0, t_u));
}

TEST(SbasStore, DoNotUseWindowAndReadyOrder) {
    SbasCorrectionStore store;
    const GnssSatelliteId other{GnssSystem::Sbas, 20};
    for (auto geo : {kGeo, other}) {
        ASSERT_TRUE(store.ingest(prn_mask({1}, 0), geo, at(0.0)));
        ASSERT_TRUE(store.ingest(fast(0, 0, {0}, {0}), geo, at(5.0)));
    }
    // Both GEOs have data of the same age, so the lower satellite id comes first. A newer message
    // for kGeo then moves it to the front.
    EXPECT_EQ(store.ready_geos(j2000(10.0)), (std::vector<GnssSatelliteId>{other, kGeo}));
    ASSERT_TRUE(store.ingest(fast(0, 0, {0}, {0}), kGeo, at(6.0)));
    EXPECT_EQ(store.ready_geos(j2000(10.0)), (std::vector<GnssSatelliteId>{kGeo, other}));

    ingest(store, SbasMessage{SbasDoNotUse{0x53, std::vector<std::uint8_t>(27)}}, 100.0);
    // The window runs 60 s from reception at 100 s and includes its last instant.
    const auto end = j2000(160.0);
    EXPECT_TRUE(store.is_disabled_at_epoch_query(kGeo, *ExactEpoch::from_binary_j2000_seconds(end)));
    EXPECT_FALSE(store.is_disabled_at_epoch_query(kGeo, *ExactEpoch::from_binary_j2000_seconds(end + 0.001)));
    EXPECT_EQ(store.ready_geos(end), (std::vector<GnssSatelliteId>{other}));
    // The GEO returns to its earlier place without any new message, so the window suspends its
    // corrections but does not erase them.
    EXPECT_EQ(store.ready_geos(end + 0.001), (std::vector<GnssSatelliteId>{kGeo, other}));
}

TEST(SbasStore, LongTermOnlyForGpsSlots) {
    SbasCorrectionStore store;
    // Slot 1 is GPS 3, slot 2 is GLONASS 3 and slot 3 is SBAS 20, which puts one satellite of each
    // system in the message below.
    ingest(store, prn_mask({3, 40, 120}, 1), 0.0);
    SbasLongTermCorrections m;
    m.preamble = 0x53;
    for (auto& half : m.halves) {
        half.velocity_code = false;
        half.iodp = 1;
        half.reserved = {{0, 1}};
        half.records.resize(2);
    }
    // This record has no time of day, so its reference time is the reception time of 50 s.
    m.halves[0].records[0] = {1, 73, 8, -16, 24, 256, 0, 0, 0, 0, std::nullopt};
    m.halves[0].records[1] = {2, 5, 8, 8, 8, 8, 0, 0, 0, 0, std::nullopt};
    m.halves[1].records[0] = {3, 5, 8, 8, 8, 8, 0, 0, 0, 0, std::nullopt};
    ingest(store, {m}, 50.0);
    const auto* lt = store.long_term(kGeo, gps(3));
    ASSERT_NE(lt, nullptr);
    EXPECT_EQ(lt->value.iode, 73);
    EXPECT_EQ(lt->value.delta_ecef_m, (std::array<double, 3>{1.0, -2.0, 3.0}));
    EXPECT_EQ(lt->value.delta_af0_s, 256 * 0x1p-31);
    EXPECT_EQ(lt->value.t0_j2000_s, j2000(50.0));
    EXPECT_EQ(store.partition(kGeo)->long_term.size(), 1u);
    // The GLONASS and SBAS slots do resolve to satellites, so their ignored records are not
    // counted as unassigned.
    EXPECT_TRUE(store.unassigned_mask_corrections(kGeo)->empty());
}

TEST(SbasStore, GeoNavTimeOfDayNearReception) {
    SbasCorrectionStore store;
    SbasGeoNav nav;
    nav.preamble = 0x53;
    nav.reserved = {{0, 8}};
    // The field counts 16 s steps, so it points to 16 s before midnight. With reception 10 s after
    // midnight the nearest match is 26 s earlier, on the previous day, and not almost a day later.
    nav.time_of_day_s = 5399;  // 86384 s
    nav.x_m = 100;
    nav.x_rate_m_s = 1600;  // 1 m/s
    nav.a_gf0_s = 2;
    ingest(store, {nav}, 86400.0 * 2 + 10.0);  // 00:00:10 of day 2
    const auto* geo = store.geo_nav(kGeo);
    ASSERT_NE(geo, nullptr);
    EXPECT_EQ(geo->value.t0_j2000_s, j2000(86400.0 * 2 + 10.0) - 26.0);
    const auto at_t0 = geo->value.state_at(geo->value.t0_j2000_s);
    // The position count of 100 at 0.08 m gives 8 m. Two seconds later the 1 m/s rate brings it to
    // 10 m.
    EXPECT_EQ(at_t0.position_ecef_m[0], 8.0);
    EXPECT_EQ(at_t0.clock_offset_s, 2 * 0x1p-31);
    const auto later = geo->value.state_at_epoch_query(*ExactEpoch::from_binary_j2000_seconds(geo->value.t0_j2000_s + 2.0));
    ASSERT_TRUE(later);
    EXPECT_EQ(later->position_ecef_m[0], 10.0);
}

// ------------------------------------------------------------ the grid

std::uint16_t igp_number(std::uint8_t band, double lat, double lon) {
    // Searching all numbers inverts igp_position, so tests can name points by coordinates. Exact
    // comparison works because grid positions are whole degrees.
    for (std::uint16_t n = 1; n <= 201; ++n) {
        const auto p = igp_position(band, n);
        if (p && p->first == lat && p->second == lon) return n;
    }
    ADD_FAILURE() << "no IGP at " << lat << ", " << lon;
    // ADD_FAILURE does not stop the test, so the caller carries on with zero, which is not a valid
    // point number.
    return 0;
}

TEST(SbasGrid, IgpPositions) {
    EXPECT_EQ(igp_position(0, 29), (std::pair{-55.0, -175.0}));
    EXPECT_EQ(igp_position(4, 128), (std::pair{85.0, 0.0}));
    // Band 8 has no point 201, while band 0 does, as the last check shows.
    EXPECT_EQ(igp_position(8, 201), std::nullopt);
    EXPECT_EQ(igp_position(9, 181), (std::pair{85.0, -180.0}));
    EXPECT_EQ(igp_position(10, 192), (std::pair{-85.0, 160.0}));
    EXPECT_EQ(igp_position(11, 1), std::nullopt);
    EXPECT_EQ(igp_position(0, 201)->second, -145.0);
}

struct GridPoint {
    double lat, lon;
    std::uint16_t delay;
    std::uint8_t givei;
};

store::SbasIonoGrid grid_of(std::initializer_list<GridPoint> points, double t = 0.0, std::uint8_t band = 4,
                     const store::SbasIonoGrid* current = nullptr) {
    SbasIonoDelays delays;
    delays.band_number = band;
    std::vector<std::uint16_t> active;
    std::size_t k = 0;
    for (const auto& p : points) {
        active.push_back(igp_number(band, p.lat, p.lon));
        // Entries and active numbers share the same index, so the points must fit into the single
        // block built here.
        delays.entries[k++] = {p.delay, p.givei};
    }
    // Passing an existing grid as current adds the new points to it; a null pointer starts from
    // nothing.
    return store::SbasIonoGrid::apply(current, delays, active, t);
}

TEST(SbasGrid, StoreBuildsTheGridFromMaskAndDelays) {
    SbasCorrectionStore store;
    SbasIonoDelays delays;
    delays.preamble = 0x53;
    delays.band_number = 4;
    delays.block_id = 1;
    // The issue number must agree with that of the grid mask.
    delays.iodi = 2;
    delays.reserved = {{0, 7}};
    // A delay of 511 means do not use, whatever the GIVEI; the next entry has a normal delay, but
    // its GIVEI of 15 means not monitored.
    delays.entries[0] = {511, 15};
    delays.entries[1] = {100, 15};
    for (std::size_t k = 2; k < 15; ++k) delays.entries[k] = {80, 3};
    ingest(store, {delays}, 10.0);
    // Before the band's mask arrives the delays cannot be placed, so no grid exists yet.
    EXPECT_EQ(store.partition(kGeo)->iono_grid, std::nullopt);
    SbasIgpMask mask;
    mask.preamble = 0x53;
    mask.band_number = 4;
    mask.iodi = 2;
    mask.reserved = {{0, 4}, {0, 1}};
    // With numbers 1 to 40 all active, the 16th active point is also number 16, which makes the
    // block offset easy to check.
    for (std::size_t b = 0; b < 40; ++b) mask.mask[b] = true;
    ingest(store, {mask}, 11.0);
    ingest(store, {delays}, 12.0);
    const auto* grid = store.iono_grid(kGeo);
    ASSERT_NE(grid, nullptr);
    // Block 1 addresses active IGPs 16.. of the band.
    ASSERT_EQ(grid->unavailable_igps().size(), 2u);
    EXPECT_EQ(grid->unavailable_igps()[0].lat_deg, igp_position(4, 16)->first);
    EXPECT_EQ(grid->unavailable_igps()[0].reason, SbasUnavailableReason::DoNotUse);
    EXPECT_EQ(grid->unavailable_igps()[1].reason, SbasUnavailableReason::NotMonitored);
    ASSERT_EQ(grid->igps().size(), 13u);
    // A delay of 80 counts at 0.125 m is 10 m.
    EXPECT_EQ(grid->igps()[0].vertical_delay_m, 10.0);
    EXPECT_EQ(grid->igps()[0].give_variance_m2, 0.1331);
    // The first point becomes usable, so it has to leave the unavailable list and is added after
    // the 13 existing points.
    delays.entries[0] = {40, 1};
    ingest(store, {delays}, 13.0);
    EXPECT_EQ(store.iono_grid(kGeo)->unavailable_igps().size(), 1u);
    EXPECT_EQ(store.iono_grid(kGeo)->igps().size(), 14u);
    EXPECT_EQ(store.iono_grid(kGeo)->igps().back().lat_deg, igp_position(4, 16)->first);
}

TEST(SbasGrid, InterpolationCells) {
    // The counts give delays of 1, 2, 3, 4 and 10 m. The last point has no neighbour at longitude
    // 5, so the cell from 5 to 10 degrees has too few corners to answer and a wrong choice of cell
    // would fail the test.
    const auto square = grid_of({{0, 0, 8, 0}, {0, 5, 16, 0}, {5, 0, 24, 0}, {5, 5, 32, 0}, {10, 0, 80, 0}});
    // On a grid latitude the cell below is used: (0..5) for 5, not (5..10).
    const auto on_line = square.delay_variance_at_ipp(5.0, 0.0);
    ASSERT_TRUE(on_line);
    EXPECT_DOUBLE_EQ(on_line->first, 3.0);
    const auto mid = square.delay_variance_at_ipp(2.5, 2.5);
    // At the cell centre the four corners weigh the same: (1 + 2 + 3 + 4) / 4 = 2.5 m.
    EXPECT_DOUBLE_EQ(mid->first, 2.5);
    EXPECT_DOUBLE_EQ(*mid->second, 0.0084);
    EXPECT_EQ(square.delay_variance_at_ipp(2.5, 7.0), std::nullopt);

    const auto triangle = grid_of({{0, 0, 8, 0}, {0, 5, 16, 0}, {5, 0, 24, 0}});
    const auto plane = triangle.delay_variance_at_ipp(1.0, 1.0);
    ASSERT_TRUE(plane);
    // Three corners define a plane. One degree is 0.2 of the cell, so longitude adds 0.2 * (2 - 1)
    // and latitude 0.2 * (3 - 1), giving 1.6 m.
    EXPECT_DOUBLE_EQ(plane->first, 1.0 + 0.2 * 1.0 + 0.4 * 1.0);
    EXPECT_EQ(grid_of({{0, 0, 8, 0}, {5, 5, 16, 0}}).delay_variance_at_ipp(1.0, 1.0), std::nullopt);
}

TEST(SbasGrid, SlantDelayAndVariance) {
    // With the same 5 m delay and GIVEI at each corner, interpolation returns 5 m wherever the
    // pierce point falls in the cell, so the test isolates the slant and frequency factors.
    const auto grid = grid_of({{35, -125, 40, 2}, {35, -120, 40, 2}, {40, -125, 40, 2}, {40, -120, 40, 2}}, 100.0, 1);
    IonoLookPosition receiver;
    receiver.lat_rad = 37.4 * 0.017453292519943295;
    receiver.lon_rad = -122.2 * 0.017453292519943295;
    const auto l1 = grid.slant_delay_m(receiver, 1.5707963267948966, 0.0, 1575.42e6);
    ASSERT_TRUE(l1);
    EXPECT_NEAR(*l1, 5.0, 1e-12);  // zenith: obliquity 1
    const auto l5 = grid.slant_delay_m(receiver, 1.5707963267948966, 0.0, 1176.45e6);
    // Ionospheric delay goes with the inverse square of frequency, and (1575.42 / 1176.45)^2 is
    // about 1.7933.
    EXPECT_NEAR(*l5 / *l1, 1.7933, 1e-4);
    EXPECT_EQ(grid.slant_delay_m(receiver, 1.0, 0.0, 0.0), std::nullopt);
    // The grid was built at time 100, so this variance is zero there and grows with the grid's
    // age. The variance at the pierce point is a separate value taken from the GIVEI.
    EXPECT_EQ(*grid.slant_variance_m2(receiver, 1.0, 0.5, 1575.42e6, 100.0), 0.0);
    EXPECT_GT(*grid.slant_variance_m2(receiver, 1.0, 0.5, 1575.42e6, 200.0), 0.0);
    EXPECT_DOUBLE_EQ(*grid.variance_at_ipp(37.0, -122.0), 0.0749);

    // Longitudes up to 175 and from -180 leave no cell at 178.
    const auto east = grid_of({{0, 175, 8, 0}, {5, 175, 8, 0}}, 0.0, 8);
    // Passing the band 8 grid as current keeps its two points, so one grid now holds both sides of
    // the date line.
    const auto edge = grid_of({{0, -180, 8, 0}, {5, -180, 8, 0}}, 0.0, 0, &east);
    ASSERT_EQ(edge.igps().size(), 4u);
    EXPECT_EQ(edge.delay_variance_at_ipp(2.0, 178.0), std::nullopt);
}

}  // namespace
