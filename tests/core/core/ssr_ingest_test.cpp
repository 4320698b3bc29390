// The facade's SSR ingestion over the real RTCM captures.
#include "ssr.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fixtures.hpp"
#include "rtcm/framing.hpp"
#include "ssr/bias_query.hpp"

namespace {

using namespace veldrian_core::ssr;
using veldrian_core::astro::time::TimeScale;
using veldrian_core::id::GnssSatelliteId;
using veldrian_core::id::GnssSystem;

// The file is opened in binary mode so that no byte is translated. A missing file records a
// failure under its name but does not stop the test, which then goes on with an empty buffer.
std::vector<std::uint8_t> read_rtcm(const std::string& name) {
    std::ifstream in(veldrian_test::fixtures_dir() / "rtcm3" / name, std::ios::binary);
    EXPECT_TRUE(in) << name;
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The result of make is dereferenced unchecked, so callers must pass a number that is valid for
// the system.
GnssSatelliteId sat(GnssSystem s, unsigned n) { return *GnssSatelliteId::make(s, n); }
SsrSignalKey key(GnssSystem s, const char* code) {
    return SsrSignalKey::physical({s, *signal::SignalCode::parse(code)});
}

// The fields are time of week, week number and time scale. The point lies at 2200 * 604800 + 30270
// - 630763200 = 699827070 J2000 seconds, which is also the transmitted epoch expected of the GPS
// orbit below.
const SsrWeekTow kReceiver{30270.0, 2200, TimeScale::Gpst};

TEST(SsrIngest, IgsSsrCaptureFillsTheStore) {
    const auto bytes = read_rtcm("pygpsdata-NTRIP-4076.log");
    // The lenient entry point returns a store together with refusals and diagnostics instead of
    // failing as a whole.
    const auto ingest = veldrian::ssr_store_from_rtcm(bytes, kReceiver);
    EXPECT_TRUE(ingest.refusals.empty());
    const auto& store = ingest.store;
    const auto* g02 = store.orbit(sat(GnssSystem::Gps, 2));
    ASSERT_TRUE(g02);
    EXPECT_EQ(g02->iode, 68u);
    EXPECT_NEAR(g02->radial_m, 0.4242, 1e-12);
    EXPECT_NEAR(g02->along_m, -0.9264, 1e-12);
    EXPECT_NEAR(g02->cross_m, 0.0616, 1e-12);
    EXPECT_DOUBLE_EQ(g02->transmitted_epoch_j2000_s, 699827070.0);
    // The reference epoch lies half an update interval after the transmitted one, so 2.5 s
    // corresponds to an interval of 5 s.
    EXPECT_DOUBLE_EQ(g02->ref_epoch_j2000_s - g02->transmitted_epoch_j2000_s, 2.5);
    EXPECT_EQ(g02->reference_point, OrbitReferencePoint::AntennaPhaseCenter);
    EXPECT_EQ(g02->solution.source, SsrSource::IgsSsr);
    EXPECT_NEAR(store.clock(sat(GnssSystem::Gps, 2))->c0_m, -0.1775, 1e-12);
    EXPECT_EQ(store.orbit(sat(GnssSystem::BeiDou, 6))->iode, 160u);
    EXPECT_EQ(store.orbit(sat(GnssSystem::Glonass, 1))->iode, 45u);
    // A satellite without an orbit correction yields a null pointer, not a correction of zero.
    EXPECT_FALSE(store.orbit(sat(GnssSystem::Gps, 1)));
    EXPECT_NEAR(*store.code_bias(sat(GnssSystem::Gps, 2), key(GnssSystem::Gps, "1C")), -3.32, 1e-12);
    EXPECT_NEAR(*store.code_bias(sat(GnssSystem::Gps, 2), key(GnssSystem::Gps, "2W")), -6.37, 1e-12);
    EXPECT_NEAR(*store.code_bias(sat(GnssSystem::Galileo, 2), key(GnssSystem::Galileo, "5Q")), -0.44, 1e-12);
    EXPECT_TRUE(store.vtec());

    // The strict entry point gives either a store or an error. On a capture that leaves nothing
    // unread it must build the same store as the lenient one.
    const auto strict = veldrian::ssr_store_from_rtcm_strict(bytes, kReceiver);
    ASSERT_TRUE(strict) << strict.error().display();
    EXPECT_EQ(*strict, store);

    const auto& entry = store.satellite(sat(GnssSystem::Gps, 2))->code_biases.at(key(GnssSystem::Gps, "1C"));
    EXPECT_EQ(entry.iod_ssr, 1);
    EXPECT_EQ(entry.solution.solution_id, 2);
    // The query is made 90 s after transmission, when the bias must still count as available and
    // keep the stored value.
    const auto q = query_code_bias(store, sat(GnssSystem::Gps, 2), key(GnssSystem::Gps, "1C"),
                                   entry.transmitted_epoch_j2000_s + 90.0);
    EXPECT_EQ(q.status, SsrBiasStatus::Available);
    EXPECT_NEAR(*q.bias_m, -3.32, 1e-12);
}

TEST(SsrIngest, CutCaptureReportsItsTail) {
    auto bytes = read_rtcm("pygpsdata-NTRIP-4076.log");
    // The whole capture passes the strict call, so it ends on a frame boundary. Its last frame
    // starts at offset 4565 and is 245 bytes long; without the final 10 bytes, 235 remain that
    // form no complete frame.
    bytes.resize(bytes.size() - 10);
    const auto ingest = veldrian::ssr_store_from_rtcm(bytes, kReceiver);
    EXPECT_EQ(ingest.trailing_partial_frame_len, 235u);
    // The unfinished tail counts both as a partial frame and among the bytes outside frames, but
    // not as a CRC failure.
    EXPECT_EQ(ingest.diagnostics.resync_bytes, 235u);
    EXPECT_EQ(ingest.diagnostics.crc_failures, 0u);
    const auto strict = veldrian::ssr_store_from_rtcm_strict(bytes, kReceiver);
    ASSERT_FALSE(strict);
    EXPECT_EQ(strict.error().display(),
              "SSR ingest failed: parse error: RTCM input has 235 bytes outside CRC-valid frames (0 CRC-24Q failures, "
              "235 bytes from an unfinished frame at the end), the first at offset 4565");
    ASSERT_EQ(ingest.diagnostics.unread_spans.size(), 1u);
    EXPECT_EQ(ingest.diagnostics.unread_spans.front().offset, 4565u);
    EXPECT_EQ(ingest.diagnostics.unread_spans.front().length, 235u);
}

TEST(SsrIngest, RtcmSsrCaptureAndStrictFailure) {
    const auto bytes = read_rtcm("pygpsdata-RTCM3.log");
    const auto ingest = veldrian::ssr_store_from_rtcm(bytes, kReceiver);
    // These 222 bytes belong to no accepted frame. The lenient call passes over them and still
    // delivers the orbits, while the strict call at the end refuses the same input.
    EXPECT_EQ(ingest.diagnostics.resync_bytes, 222u);
    const auto* g01 = ingest.store.orbit(sat(GnssSystem::Gps, 1));
    ASSERT_TRUE(g01);
    EXPECT_EQ(g01->iode, 99u);
    EXPECT_NEAR(g01->radial_m, 1.0403, 1e-12);
    EXPECT_FALSE(veldrian::ssr_store_from_rtcm_strict(bytes, kReceiver));
}

TEST(SsrIngest, NonFiniteTimeOfWeekIsRefusedPerMessage) {
    const auto bytes = read_rtcm("pygpsdata-NTRIP-4076.log");
    // The call itself still returns with a NaN time of week: the refusal is recorded against the
    // message, and the store stays empty.
    const auto ingest = veldrian::ssr_store_from_rtcm(bytes, {std::nan(""), 2200, TimeScale::Gpst});
    ASSERT_FALSE(ingest.refusals.empty());
    EXPECT_EQ(ingest.refusals.front().message_number, 4076);
    EXPECT_EQ(ingest.refusals.front().error.display(), "parse error: SSR receiver time of week is not finite");
    EXPECT_TRUE(ingest.store.satellites().empty());
    // The check is for finiteness, not for size. Even 1e300 s with the largest 32-bit week number
    // is accepted without a refusal.
    for (const double tow : {1e300, -1e300}) {
        const auto huge = veldrian::ssr_store_from_rtcm(bytes, {tow, 0xffffffffu, TimeScale::Gpst});
        EXPECT_TRUE(huge.refusals.empty()) << tow;
    }
}

TEST(SsrIngest, IgsCaptureKeepsItsVtecModel) {
    const auto bytes = read_rtcm("pygpsdata-NTRIP-4076.log");
    // The VTEC frame starts at byte 2449 of this capture. Decoding it directly gives an
    // independent copy to compare the ingested model with; another capture would need another
    // offset.
    const auto frame = veldrian_core::rtcm::framing::decode_frame(std::span(bytes).subspan(2449));
    ASSERT_TRUE(frame) << frame.error().display();
    const auto decoded = veldrian_core::rtcm::Message::decode_with_policy(frame->body, veldrian_core::rtcm::RtcmPolicy::Strict);
    ASSERT_TRUE(decoded) << decoded.error().display();
    const auto* vtec = decoded->message.get_if<veldrian_core::rtcm::vtec::SsrVtecMessage>();
    ASSERT_TRUE(vtec);
    const auto ingest = veldrian::ssr_store_from_rtcm(bytes, kReceiver);
    ASSERT_TRUE(ingest.store.vtec());
    EXPECT_EQ(ingest.store.vtec()->message, *vtec);
    // The model's epoch is placed in the receiver's week.
    EXPECT_DOUBLE_EQ(ingest.store.vtec()->epoch_j2000_s, 2200 * 604800.0 + vtec->epoch_time_s - 630763200.0);
}

// The reference vectors carry SSR headers without satellites: they decode,
// write back bit for bit and leave a store as it was.
TEST(SsrIngest, HeaderOnlyReferenceVectorsChangeNoStore) {
    using veldrian_core::rtcm::RtcmPolicy;
    for (const int number : {1057, 1058, 1061, 1062, 1063, 1064, 1067, 1068}) {
        const auto bytes = read_rtcm("vectors-rtcm-rs/msg" + std::to_string(number) + "_2.rtcm");
        const auto frame = veldrian_core::rtcm::framing::decode_frame(bytes);
        ASSERT_TRUE(frame) << number;
        const auto decoded = veldrian_core::rtcm::Message::decode_with_policy(frame->body, RtcmPolicy::Strict);
        ASSERT_TRUE(decoded) << number;
        const auto* ssr = decoded->message.get_if<veldrian_core::rtcm::ssr::SsrMessage>();
        ASSERT_TRUE(ssr) << number;
        EXPECT_EQ(ssr->header.satellite_count, 0) << number;
        // Message 1064 carries a GLONASS day epoch, and 99727 is above the 86400 s of a day. The
        // header must still decode under the strict policy and be ingested without a refusal.
        if (number == 1064) {
            EXPECT_EQ(ssr->header.epoch_time, 99727u);
        }
        const auto body = decoded->message.encode();
        ASSERT_TRUE(body) << number;
        EXPECT_TRUE(std::ranges::equal(*body, frame->body)) << number;

        // The reference point matches the one the facade gives its orbits, because this store's
        // copy is also compared with the facade's store below.
        SsrCorrectionStore store(OrbitReferencePoint::AntennaPhaseCenter);
        const auto before = store;
        ASSERT_TRUE(store.ingest(decoded->message, kReceiver)) << number;
        EXPECT_EQ(store, before) << number;
        const auto whole = veldrian::ssr_store_from_rtcm(bytes, kReceiver);
        EXPECT_TRUE(whole.refusals.empty() && whole.diagnostics.resync_bytes == 0) << number;
        EXPECT_EQ(whole.store, before) << number;
    }
}

}  // namespace
