// The precise-interpolant store: the writer's layout, the reader's
// refusals of every section, attested and verified opening, and the mapped
// interpolant answering exactly as the in-memory interpolant it was written
// from.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

#include "astro/time/exact_epoch.hpp"
#include "compression.hpp"
#include "error.hpp"
#include "fixtures.hpp"
#include "hash/fnv1a.hpp"
#include "sp3/interp/interpolant.hpp"
#include "sp3/sp3.hpp"
#include "sp3/store/format.hpp"
#include "sp3/store/mmap_interpolant.hpp"
#include "sp3/continuity/stencil_extent.hpp"
#include "sp3/store/writer.hpp"
#include "sp3_text.hpp"

namespace {

namespace fs = std::filesystem;
namespace fmt = veldrian_core::sp3::store::format;
namespace se = veldrian_core::sp3::store::store_error;
using veldrian_core::astro::time::TimeScale;
using veldrian_core::astro::time::exact::ExactEpoch;
using veldrian_core::astro::time::exact::ExactEpochQuery;
using veldrian_core::error::Error;
using veldrian_core::id::GnssSatelliteId;
using veldrian_core::sp3::Sp3;
using veldrian_core::sp3::Sp3AccuracyValue;
using veldrian_core::sp3::Sp3State;
using veldrian_core::sp3::interp::ClockNode;
using veldrian_core::sp3::interp::ClockSplineArc;
using veldrian_core::sp3::interp::fit_clock_spline_arcs;
using veldrian_core::sp3::interp::PreciseSatSeries;
using veldrian_core::sp3::interpolant::PreciseEphemerisInterpolant;
using veldrian_core::sp3::continuity::StencilExtent;
using veldrian_core::sp3::store::DigestProvenance;
using veldrian_core::sp3::store::encode_store;
using veldrian_core::sp3::store::MmapPreciseEphemerisInterpolant;
using veldrian_core::sp3::store::precise_interpolant_store_bytes;
using veldrian_core::sp3::store::PreciseInterpolantStoreError;
using veldrian_core::sp3::store::StoreImage;
using veldrian_core::sp3::store::to_mmap_store_bytes;
using Bytes = std::vector<std::uint8_t>;

// The parse result is dereferenced without a check, so the token must be well formed. Callers pass
// literals such as "G01".
GnssSatelliteId sat(const char* t) { return *GnssSatelliteId::parse(t); }
// The conversion result is dereferenced unchecked, so t has to be an epoch that converts.
// expect_same_answers meets infinities and NaN, which is why it calls from_binary_j2000_seconds
// itself and tests the result instead of using this helper.
ExactEpochQuery exact(double t) { return *ExactEpoch::from_binary_j2000_seconds(t); }
std::uint64_t bits(double v) { return std::bit_cast<std::uint64_t>(v); }

// An unreadable file and an unparsable one both come back as nullopt. Callers assert on the result
// before they dereference it.
std::optional<Sp3> load(const char* name) {
    auto bytes = veldrian::read_maybe_gzip(veldrian_test::sp3_fixtures() / name);
    if (!bytes) return std::nullopt;
    auto p = Sp3::parse(std::span<const std::uint8_t>(*bytes));
    if (!p) return std::nullopt;
    return std::move(*p);
}

// A refusal by the writer is recorded as a non-fatal failure and gives an empty vector, so the
// calling test keeps running. A test that needs the bytes should assert that they are not empty,
// as the first round trip does.
Bytes store_of(const Sp3& product) {
    auto b = precise_interpolant_store_bytes(product);
    EXPECT_TRUE(b) << (b ? "" : b.error().display());
    return b ? std::move(*b) : Bytes{};
}

// Folds both outcomes into one string, so a refusal test needs a single comparison: the word
// "opened" on success, the displayed error otherwise. The bytes are taken by value because opening
// consumes them and callers go on using their own copy.
std::string open_error(Bytes b) {
    auto m = MmapPreciseEphemerisInterpolant::from_vec(std::move(b));
    return m ? std::string("opened") : m.error().display();
}

// ------------------------------------------------------------ comparisons

// Same error, or the same position and clock bit for bit.
testing::AssertionResult same_state(const std::expected<Sp3State, Error>& a, const std::expected<Sp3State, Error>& b) {
    // This has to come first. Once both sides are known to agree on success or failure, testing a
    // alone is enough to decide whether to read the errors or the values of both.
    if (a.has_value() != b.has_value()) return testing::AssertionFailure() << "one failed, one answered";
    if (!a) {
        if (a.error() == b.error()) return testing::AssertionSuccess();
        return testing::AssertionFailure() << a.error().display() << " vs " << b.error().display();
    }
    for (int i = 0; i < 3; ++i) {
        if (bits(a->position_m[i]) != bits(b->position_m[i])) {
            return testing::AssertionFailure() << "axis " << i << ": " << a->position_m[i] << " vs " << b->position_m[i];
        }
    }
    if (a->clock_s.has_value() != b->clock_s.has_value()) return testing::AssertionFailure() << "clock presence";
    if (a->clock_s && bits(*a->clock_s) != bits(*b->clock_s)) return testing::AssertionFailure() << "clock bits";
    // The whole-state comparison runs last, so that a difference in position or clock is reported
    // by axis or by name. It is left to catch the fields of Sp3State that the steps above do not
    // look at.
    if (!(*a == *b)) return testing::AssertionFailure() << "other fields";
    return testing::AssertionSuccess();
}

testing::AssertionResult same_position(const std::expected<std::array<double, 3>, Error>& a,
                                       const std::expected<std::array<double, 3>, Error>& b) {
    if (a.has_value() != b.has_value()) return testing::AssertionFailure() << "one failed, one answered";
    // Two failures count as the same answer only when their errors are equal, so a mapped query
    // that fails for another reason than the in-memory one is reported.
    if (!a) return a.error() == b.error() ? testing::AssertionSuccess() : testing::AssertionFailure() << "errors";
    for (int i = 0; i < 3; ++i) {
        if (bits((*a)[i]) != bits((*b)[i])) return testing::AssertionFailure() << "axis " << i;
    }
    return testing::AssertionSuccess();
}

// Element by element: the failed elements' NaN positions compare by bits.
testing::AssertionResult same_batch(const veldrian_core::observables::ObservableStateBatch& a,
                                    const veldrian_core::observables::ObservableStateBatch& b) {
    // The loop below indexes both batches with one counter, so unequal sizes must be turned away
    // before it.
    if (a.size() != b.size()) return testing::AssertionFailure() << "sizes";
    for (std::size_t i = 0; i < a.size(); ++i) {
        for (int k = 0; k < 3; ++k) {
            if (bits(a.positions_ecef_m()[i][k]) != bits(b.positions_ecef_m()[i][k])) {
                return testing::AssertionFailure() << "element " << i << " axis " << k;
            }
        }
        if (a.clocks_s()[i] != b.clocks_s()[i]) return testing::AssertionFailure() << "element " << i << " clock";
        // The order of the operands matters: error(i) is dereferenced only after both batches are
        // known to have failed at i. If just one failed, the first operand is already true and
        // neither error is read.
        if (a.ok(i) != b.ok(i) || (!a.ok(i) && !(*a.error(i) == *b.error(i)))) {
            return testing::AssertionFailure() << "element " << i << " error";
        }
    }
    return testing::AssertionSuccess();
}

// Query epochs for one satellite: nodes, fractions between them, the ends
// and beyond them, far outside, and not finite.
std::vector<double> query_epochs(const PreciseSatSeries& s, std::size_t stride) {
    // The series must have at least one node, because front() and back() are read below, and
    // stride must not be zero or the loop would not advance. With 40 nodes and stride 3 the loop
    // visits nodes 0, 3, ..., 39: 14 nodes, 13 of them with two epochs in between, so 40 epochs.
    // The 11 appended afterwards make 51.
    std::vector<double> out;
    const auto& t = s.node_j2000_s;
    for (std::size_t i = 0; i < t.size(); i += stride) {
        out.push_back(t[i]);
        if (i + 1 < t.size()) {
            out.push_back(t[i] + (t[i + 1] - t[i]) * 0.5);
            out.push_back(t[i] + 0.123456789);
        }
    }
    // Only the first spacing is used as the unit for the offsets beyond the ends. A series of one
    // node has no spacing, so 900 s stands in for it.
    const double h = t.size() > 1 ? t[1] - t[0] : 900.0;
    // The factors fall on both sides of one full spacing and exactly on it, where an answer may
    // turn into a refusal. With 900 s spacing, -0.999 is 899.1 s before the first node and -1.5 is
    // 1350 s before it.
    for (double d : {-1.5, -1.0, -0.999, -0.25}) out.push_back(t.front() + d * h);
    for (double d : {0.25, 0.999, 1.0, 1.5}) out.push_back(t.back() + d * h);
    out.push_back(t.back() - 0.0005);  // the stepped position crosses the end
    out.push_back(std::numeric_limits<double>::infinity());
    out.push_back(std::numeric_limits<double>::quiet_NaN());
    return out;
}

// Every query of the mapped interpolant against the in-memory one.
void expect_same_answers(const PreciseEphemerisInterpolant& mem, const MmapPreciseEphemerisInterpolant& map,
                         std::size_t stride, const std::vector<GnssSatelliteId>& extra = {}) {
    // The extra satellites are ones the store does not hold. Appending them sends both
    // interpolants down the unknown-satellite path, in the single queries and in the batches.
    std::vector<GnssSatelliteId> sats = mem.satellites();
    sats.insert(sats.end(), extra.begin(), extra.end());
    std::size_t compared = 0;
    for (const GnssSatelliteId& s : sats) {
        const auto& series = mem.series_for(s).series();
        // query_epochs needs a node to start from, so a satellite with an empty series gets two
        // fixed epochs instead. What is compared for it is then the refusal or default answer.
        const auto epochs = series.empty() ? std::vector<double>{0.0, 1e6} : query_epochs(series, stride);
        for (const double t : epochs) {
            // Only a label for failure messages. std::to_string prints six decimals, so the text
            // can be less precise than the epoch that was queried.
            const std::string where = s.token() + " t=" + std::to_string(t);
            EXPECT_TRUE(same_state(map.position_at_j2000_seconds(s, t), mem.position_at_j2000_seconds(s, t))) << where;
            EXPECT_TRUE(same_position(map.position_after_ephpos_step(s, t), mem.position_after_ephpos_step(s, t)))
                << where;
            EXPECT_EQ(map.clock_relativity_s(s, t), mem.clock_relativity_s(s, t)) << where;
            EXPECT_EQ(map.position_clock_at_j2000_s(s, t), mem.position_clock_at_j2000_s(s, t)) << where;
            // The variance is a plain double, so it is compared by bits. This also holds for a NaN
            // result, which == would report as a difference.
            EXPECT_EQ(bits(map.ephemeris_variance_m2(s, t)), bits(mem.ephemeris_variance_m2(s, t))) << where;
            const auto q = ExactEpoch::from_binary_j2000_seconds(t);
            // An epoch without an exact form ends its round here, after the queries in binary
            // seconds have been compared. It is not added to the count, so compared counts only
            // epochs that went through both kinds of query.
            if (!q) continue;
            const ExactEpochQuery eq(*q);
            EXPECT_TRUE(same_state(map.position_at_epoch_query(s, eq), mem.position_at_epoch_query(s, eq))) << where;
            EXPECT_TRUE(same_position(map.position_after_ephpos_step_at_epoch_query(s, eq),
                                      mem.position_after_ephpos_step_at_epoch_query(s, eq)))
                << where;
            // The two sides take different arguments: the mapped query has one epoch, the
            // in-memory one has two. Passing eq twice makes them ask the same question.
            EXPECT_EQ(bits(map.accuracy_variance_at_epoch_query(s, eq)),
                      bits(mem.ephemeris_variance_at_epoch_query(s, eq, eq)))
                << where;
            EXPECT_EQ(map.try_position_clock_group_delay_selected_at_epoch_query(s, eq, eq),
                      mem.try_position_clock_group_delay_selected_at_epoch_query(s, eq, eq))
                << where;
            EXPECT_EQ(map.try_transmit_epoch_clock_at_epoch_query(s, eq, eq),
                      mem.try_transmit_epoch_clock_at_epoch_query(s, eq, eq))
                << where;
            // The position is handed in, not interpolated, so both sides start from identical
            // numbers and a difference can only come from the rest of the calculation. Its length
            // is about 2.6e7 m.
            const std::array<double, 3> r{2.0e7, -1.1e7, 1.3e7};
            EXPECT_EQ(map.clock_relativity_for_state_at_epoch_query(s, eq, r),
                      mem.clock_relativity_for_state_at_epoch_query(s, eq, r))
                << where;
            ++compared;
        }
    }
    // Without this, a product with no satellites, or epochs that never convert, would let the
    // helper pass with nothing compared in the exact queries.
    EXPECT_GT(compared, 0u);
    // Batches, element by element through the single-state answer.
    std::vector<double> epochs;
    for (const auto& s : sats) {
        const auto& series = mem.series_for(s).series();
        // Half a second past the middle node, so the batch answers are interpolated and not read
        // off a node. With 40 nodes this is node 20 plus 0.5 s. A satellite without a series gets
        // 0.0 and takes the failed-element path.
        epochs.push_back(series.empty() ? 0.0 : series.node_j2000_s[series.node_j2000_s.size() / 2] + 0.5);
    }
    const auto a = map.observable_states_at_j2000_s(sats, epochs);
    const auto b = mem.observable_states_at_j2000_s(sats, epochs);
    // A fatal assertion leaves only this helper, not the test that called it. It guards the two
    // dereferences that follow.
    ASSERT_TRUE(a && b);
    EXPECT_TRUE(same_batch(*a, *b));
    // The shared form takes one epoch for the whole list, here the one worked out for the first
    // satellite. For other satellites it may lie anywhere in or outside their data, and the two
    // batches must still agree.
    EXPECT_TRUE(same_batch(map.observable_states_at_shared_j2000_s(sats, epochs.front()),
                           mem.observable_states_at_shared_j2000_s(sats, epochs.front())));
}

// ------------------------------------------------------------ fixtures

// 2024-01-01 every 900 s, 40 epochs: G01 with a clock event at epoch 20,
// G02 with a gap at epochs 12-16 and a missing clock at epoch 5, G03 never
// with a clock, E11 (listed after G-satellites' letters in ASCII, before
// BeiDou in the store) and C05 (BeiDou) with clocks.
std::array<double, 3> orbit_km(double t, double phase) {
    // A circle of radius 26560 km that is run through once in 43082 s and tilted by 55 degrees.
    // The phase sets the starting angle, so satellites with different phases get different tracks.
    // At t = 0 and phase 0.3 the result is about (25374, 4502, 6430) km.
    const double u = phase + 2.0 * M_PI / 43082.0 * t;
    const double inc = 55.0 * M_PI / 180.0;
    const double xi = 26560.0 * std::cos(u), yi = 26560.0 * std::sin(u) * std::cos(inc);
    const double zi = 26560.0 * std::sin(u) * std::sin(inc);
    // Turns the point about the z axis by an angle that grows with time. This leaves z and the
    // radius as they were, and at t = 0 it changes nothing.
    const double th = 7.2921151467e-5 * t;
    return {std::cos(th) * xi + std::sin(th) * yi, -std::sin(th) * xi + std::cos(th) * yi, zi};
}

// Builds the text in epoch order and shapes each satellite for one purpose. Each extra string is
// added as a body line of the first epoch only, so a satellite that occurs just there ends up with
// a single record.
std::string synthetic_text(const std::vector<std::string>& extra_lines_at_first_epoch = {}) {
    using namespace sp3_text;
    Doc d;
    d.satellites = {"G01", "G02", "G03", "C05", "E11"};
    d.codes = {10, 11, 12, 13, 14};
    // R07 joins the header list as soon as there are extra lines, whatever they hold, so extra
    // records are expected to be for R07.
    if (!extra_lines_at_first_epoch.empty()) d.satellites.push_back("R07");
    d.time_system = "GPS";
    for (int k = 0; k < 40; ++k) {
        const double s = 900.0 * k;
        // The last epoch, k = 39, is 35100 s or 585 minutes after midnight, which gives 09:45. The
        // hours stay below 24, so the date can remain fixed.
        const int minutes = static_cast<int>(s / 60.0);
        d.body.push_back(epoch(2024, 1, 1, minutes / 60, minutes % 60, 0.0));
        const auto p1 = orbit_km(s, 0.3);
        // The clock is a smooth quadratic with a 40 microsecond step at k = 20. It goes from about
        // 134.49 at k = 19 to 176.324 at k = 20, so a spline fitted across the event would give
        // visibly different values from two separate arcs.
        const double c1 = (k < 20 ? 100.0 : 140.0) + 0.002 * s + 1e-9 * s * s;
        d.body.push_back(record_with_codes('P', "G01", p1[0], p1[1], p1[2], c1, 10, 11, 12, 100, k == 20 ? "E" : ""));
        // Dropping five epochs leaves nodes at 9900 s and 15300 s with nothing between them. That
        // is six spacings of 900 s, above a gap factor of 1.5 and also above the 2.5 that one test
        // sets.
        if (k < 12 || k > 16) {
            const auto p2 = orbit_km(s, 2.0);
            // The value 999999.999999 marks an absent clock in SP3. At k = 5 the satellite
            // therefore keeps its position node but has no clock node, so its two node counts
            // differ.
            d.body.push_back(record('P', "G02", p2[0], p2[1], p2[2], k == 5 ? 999999.999999 : -50.0 + 1e-3 * s));
        }
        const auto p3 = orbit_km(s, 4.0);
        d.body.push_back(record('P', "G03", p3[0], p3[1], p3[2], 999999.999999));
        const auto p4 = orbit_km(s, 1.0);
        d.body.push_back(record_with_codes('P', "C05", p4[0], p4[1], p4[2], 7.0 - 1e-4 * s, 9, 9, 9, 90));
        const auto p5 = orbit_km(s, 5.0);
        d.body.push_back(record('P', "E11", p5[0], p5[1], p5[2], 0.5 + 2e-5 * s));
        if (k == 0) d.body.insert(d.body.end(), extra_lines_at_first_epoch.begin(), extra_lines_at_first_epoch.end());
    }
    return d.text();
}

Sp3 synthetic(const std::vector<std::string>& extra = {}) {
    auto p = Sp3::parse(synthetic_text(extra));
    EXPECT_TRUE(p) << (p ? "" : p.error().display());
    return std::move(*p);
}

// A plain series of n nodes 900 s apart, with accuracies and clock nodes
// (an event at `event_at` when given).
PreciseSatSeries series_of(std::size_t n, std::optional<std::size_t> event_at = std::nullopt) {
    // Clock nodes share the position epochs, so there are n of each. The three axes of a node
    // carry a known, an unknown and a too-large accuracy, and the clock accuracies alternate
    // between known at even nodes and overflow at odd ones, so a few nodes are enough to exercise
    // the four kinds of tag.
    PreciseSatSeries s;
    for (std::size_t i = 0; i < n; ++i) {
        const double t = 1e8 + 900.0 * static_cast<double>(i);
        const auto p = orbit_km(900.0 * static_cast<double>(i), 0.7);
        s.node_j2000_s.push_back(t);
        s.x_km.push_back(p[0]);
        s.y_km.push_back(p[1]);
        s.z_km.push_back(p[2]);
        s.accuracies.push_back({Sp3AccuracyValue::known(0.0004), Sp3AccuracyValue::unknown(),
                                Sp3AccuracyValue::too_large()});
        s.clock_nodes.push_back({t, 10.0 + 1e-3 * static_cast<double>(i),
                                 static_cast<std::uint8_t>(event_at && *event_at == i ? 1 : 0)});
        s.clock_accuracies.push_back(i % 2 ? Sp3AccuracyValue::overflow() : Sp3AccuracyValue::known(1e-4));
    }
    return s;
}

// Owns the input of encode_store so that a test can alter it between building and encoding. sats
// and arcs are parallel: entry i of one belongs to entry i of the other, and a test that reorders
// one must reorder the other.
struct Image {
    std::vector<std::pair<GnssSatelliteId, PreciseSatSeries>> sats;
    std::vector<std::vector<ClockSplineArc>> arcs;  // fitted unless replaced
    // This is the factor the writer stores as zero bytes, so an image left alone gets an all-zero
    // factor field.
    double factor = 1.5;

    void add(const char* token, PreciseSatSeries s) {
        // The fit reads the clock nodes, so it has to happen before s is moved from on the next
        // line. It runs only here: changing the clock nodes later leaves the old arcs in place,
        // which lets a test make the nodes faulty while the arcs stay valid.
        arcs.push_back(fit_clock_spline_arcs(s.clock_nodes));
        sats.emplace_back(sat(token), std::move(s));
    }
    void add(GnssSatelliteId id, PreciseSatSeries s) {
        arcs.push_back(fit_clock_spline_arcs(s.clock_nodes));
        sats.emplace_back(id, std::move(s));
    }
    // The result points at the series held in this image. It must not outlive the image, nor be
    // kept across another add, which may move the vector's elements.
    StoreImage view() const {
        StoreImage out;
        out.gap_threshold_factor = factor;
        for (std::size_t i = 0; i < sats.size(); ++i) out.satellites.push_back({sats[i].first, &sats[i].second, arcs[i]});
        return out;
    }
};

// ------------------------------------------------------- byte surgery

std::uint64_t u64(const Bytes& b, std::size_t at) { return fmt::read_u64(b, at); }
// The put helpers write at absolute byte offsets and leave the checksums stale. Follow them with
// fix_store_sum or fix_sums when the reader should get past its checksum checks.
void put_u64(Bytes& b, std::size_t at, std::uint64_t v) { fmt::write_u64(b, at, v); }
void put_u32(Bytes& b, std::size_t at, std::uint32_t v) { fmt::write_u32(b, at, v); }
void put_f64(Bytes& b, std::size_t at, double v) { fmt::write_f64(b, at, v); }
// Index records of 96 bytes follow the 64-byte header, so entry(2) is 256. Inside a record the
// system letter is at 0, the number at 1, the node, clock node and arc counts at 4, 8 and 12,
// section offsets from 16 to 56, and the payload's offset, length and checksum at 64, 72 and 80.
// entry(count) is the first byte after the index.
std::size_t entry(std::size_t i) { return 64 + 96 * i; }

// The store checksum sits at byte 40 of the header and also covers the index. It therefore has to
// be written after the last other change, including changes to satellite checksums.
void fix_store_sum(Bytes& b) { put_u64(b, 40, fmt::store_checksum(b)); }
// Hashes the range that the index record itself states, so an edited offset or length is followed
// as it stands. The range must lie inside the buffer, which fix_sums checks before it calls this.
void fix_payload_sum(Bytes& b, std::size_t i) {
    const std::size_t e = entry(i);
    put_u64(b, e + 80, veldrian_core::hash::fnv1a64(std::span<const std::uint8_t>(b).subspan(u64(b, e + 64), u64(b, e + 72))));
}
// Both checksums re-stated, so the reader reaches the check after them.
void fix_sums(Bytes& b) {
    // The count is read from bytes that a test may have edited. One case sets it to 100000, so the
    // loop also stops at the last record that fits in the buffer.
    const std::uint32_t n = fmt::read_u32(b, 12);
    for (std::size_t i = 0; i < n && entry(i) + 96 <= b.size(); ++i) {
        const std::uint64_t at = u64(b, entry(i) + 64), len = u64(b, entry(i) + 72);
        // Written as a subtraction so that a huge length cannot wrap. With offset 4096 and length
        // UINT64_MAX - 100 the sum would wrap to 3995 and look in range. A payload that is out of
        // range keeps its old checksum.
        if (at <= b.size() && len <= b.size() - at) fix_payload_sum(b, i);
    }
    // Last, because the satellite checksums just written lie in the index, which this sum covers.
    fix_store_sum(b);
}

// Where each section of satellite i begins.
struct Sections {
    // Offsets count from the start of the store, not of the payload. The arc fields describe the
    // satellite's first arc only, and end is one past the last payload byte.
    std::size_t payload, x, kx, ky, kz, position_accuracy, clock_accuracy, clock_nodes, arc_index, arc_x, c0, c1, c2,
        c3, end;
};
Sections sections(const Bytes& b, std::size_t i) {
    // The stored offsets are followed without checks, so the buffer must be a sound version 2
    // store. The arc fields mean something only for a satellite that has an arc. as_version1 also
    // calls this for G03, which has none, and uses just the payload, accuracy, clock node and end
    // fields.
    const std::size_t e = entry(i);
    const std::size_t n = fmt::read_u32(b, e + 4);
    const std::size_t m = fmt::read_u32(b, e + 8);
    const std::size_t arc = u64(b, e + 56);
    Sections s{};
    s.payload = u64(b, e + 64);
    s.x = u64(b, e + 16);
    s.kx = u64(b, e + 24);
    s.ky = u64(b, e + 32);
    s.kz = u64(b, e + 40);
    // The index has no offsets for the two accuracy arrays, so they are worked out from what
    // precedes them. A position node takes three 16-byte entries and a clock node one. With 40
    // nodes of each kind the arrays take 1920 and 640 bytes.
    s.position_accuracy = s.kz + 8 * n;
    s.clock_accuracy = s.position_accuracy + 48 * n;
    s.clock_nodes = u64(b, e + 48);
    // Ties the two computed positions to an offset that the store does state. If the size of an
    // accuracy entry changed, this would fail before tests edited bytes in the wrong section.
    EXPECT_EQ(s.clock_nodes, s.clock_accuracy + 16 * m);
    s.arc_index = arc;
    // An arc record is 64 bytes: node count at 0, coefficient count at 4, then five offsets from 8
    // to 40, and reserved bytes from 48 on.
    s.arc_x = u64(b, arc + 8);
    s.c0 = u64(b, arc + 16);
    s.c1 = u64(b, arc + 24);
    s.c2 = u64(b, arc + 32);
    s.c3 = u64(b, arc + 40);
    s.end = s.payload + u64(b, e + 72);
    return s;
}

fs::path temp_file(const std::string& name, const Bytes& b) {
    // The process number keeps test processes running side by side from sharing a file. Within one
    // process the name must be distinct, and the caller removes the file.
    const fs::path p = fs::temp_directory_path() / ("veldrian_store_" + std::to_string(::getpid()) + "_" + name);
    // The stream is a temporary, so it is closed at the end of this statement and the bytes can be
    // read back as soon as the path is returned.
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
    return p;
}

// =================================================================== tests

TEST(Fnv1a64, PublishedVectors) {
    using veldrian_core::hash::fnv1a64;
    auto of = [](std::string_view s) {
        return fnv1a64(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()));
    };
    EXPECT_EQ(of(""), 0xcbf29ce484222325ULL);
    EXPECT_EQ(of("a"), 0xaf63dc4c8601ec8cULL);
    EXPECT_EQ(of("foobar"), 0x85944171f73967e8ULL);
    // Hashing zeros without the exclusive-or equals hashing zero bytes.
    veldrian_core::hash::Fnv1a64 h;
    h.update_zeros(3);
    EXPECT_EQ(h.digest(), fnv1a64(std::vector<std::uint8_t>(3, 0)));
}

// ------------------------------------------------------------ round trips

TEST(PreciseStoreRoundTrip, RealMultiGnssProductAnswersBitForBit) {
    const auto p = load("COD0MGXFIN_20211180000_01D_05M_ORB.SP3");
    ASSERT_TRUE(p);
    const auto mem = PreciseEphemerisInterpolant::from_sp3(*p);
    // Kept for the whole test and passed to from_vec as a copy, since the raw index, the stored
    // checksum and the second writing are all compared with it below.
    auto bytes = store_of(*p);
    ASSERT_FALSE(bytes.empty());
    auto map = MmapPreciseEphemerisInterpolant::from_vec(bytes);
    ASSERT_TRUE(map) << map.error().display();
    EXPECT_EQ(map->satellites(), mem.satellites());
    // Guards the fixture: with only a few satellites the index order and the comparison below
    // would prove little.
    EXPECT_GT(map->satellites().size(), 80u);
    EXPECT_EQ(map->time_scale(), mem.time_scale());
    EXPECT_EQ(map->gap_threshold_factor(), 1.5);
    EXPECT_EQ(map->byte_len(), bytes.size());
    // No claim is supplied when opening from a vector, so the checksums are computed on the way in
    // and the result counts as verified at once.
    EXPECT_EQ(map->digest_provenance(), DigestProvenance::Verified);
    EXPECT_EQ(map->checksum64(), u64(bytes, 40));
    // The index lists GPS, GLONASS, Galileo, BeiDou, QZSS in that order.
    std::string letters;
    for (std::size_t i = 0; i < map->satellites().size(); ++i) {
        const char l = static_cast<char>(bytes[entry(i)]);
        // Adds a letter only when it differs from the one before, so each run of one system gives
        // one letter. A system split into two runs would show its letter twice and fail the
        // comparison.
        if (letters.empty() || letters.back() != l) letters += l;
    }
    EXPECT_EQ(letters, "GRECJ");
    expect_same_answers(mem, *map, 23, {sat("S44"), sat("I09")});
    // Writing again gives the same bytes.
    EXPECT_EQ(store_of(*p), bytes);
}

TEST(PreciseStoreRoundTrip, ClockGapsAndAccuraciesOfAFinalProduct) {
    const auto p = load("igs15904.sp3");
    ASSERT_TRUE(p);
    const auto mem = PreciseEphemerisInterpolant::from_sp3(*p);
    auto map = MmapPreciseEphemerisInterpolant::from_vec(store_of(*p));
    ASSERT_TRUE(map) << map.error().display();
    expect_same_answers(mem, *map, 5);
}

TEST(PreciseStoreRoundTrip, ClockEventsGapsMissingClocksAndFactor) {
    // A factor other than 1.5 has to travel through the header field to the mapped interpolant. If
    // it were lost, the factor checks below would fail.
    const Sp3 p = synthetic().with_interpolation_options({2.5});
    const auto mem = PreciseEphemerisInterpolant::from_sp3(p);
    const Bytes bytes = store_of(p);
    auto map = MmapPreciseEphemerisInterpolant::from_vec(bytes);
    ASSERT_TRUE(map) << map.error().display();
    EXPECT_EQ(map->gap_threshold_factor(), 2.5);
    EXPECT_EQ(bits(fmt::read_f64(bytes, 48)), bits(2.5));
    // Dense queries around the clock event (arcs split at 18000 s) and the gap.
    const double t0 = mem.series_for(sat("G01")).series().node_j2000_s.front();
    // The step gives 81 offsets, and 37.5 is exact in binary, so they do not drift. The event at
    // 18000 s is passed between 17987.5 and 18025, so both clock arcs are queried close to their
    // shared boundary.
    for (double dt = 16000.0; dt <= 19000.0; dt += 37.5) {
        for (const char* token : {"G01", "G02"}) {
            const auto s = sat(token);
            EXPECT_TRUE(same_state(map->position_at_j2000_seconds(s, t0 + dt), mem.position_at_j2000_seconds(s, t0 + dt)));
            EXPECT_TRUE(same_state(map->position_at_epoch_query(s, exact(t0 + dt)),
                                   mem.position_at_epoch_query(s, exact(t0 + dt))));
        }
    }
    // Stride 1 visits the nodes on either side of the hole in G02's data as well. Their midpoint,
    // 12600 s after the start, lies inside the gap, so both interpolants must treat it alike.
    expect_same_answers(mem, *map, 1);
    // The accuracy codes reach the variance, so the records were carried.
    EXPECT_GT(map->accuracy_variance_at_epoch_query(sat("G01"), exact(t0 + 4000.0)), 0.0);
    // G03 has no clock node: positions, no clock.
    const auto g03 = map->position_at_j2000_seconds(sat("G03"), t0 + 5000.0);
    ASSERT_TRUE(g03);
    // The state itself succeeds and only its clock is empty. A satellite without clocks is not an
    // error.
    EXPECT_FALSE(g03->clock_s);
}

TEST(PreciseStoreRoundTrip, AttestedMappingAnswersAsTheVerifiedOpen) {
    const Sp3 p = synthetic();
    const Bytes bytes = store_of(p);
    const fs::path path = temp_file("attested", bytes);
    // The claim is the checksum from the header of the very bytes written, so it matches and the
    // open succeeds without the data having been hashed.
    auto map = MmapPreciseEphemerisInterpolant::from_path_attested(path, u64(bytes, 40));
    ASSERT_TRUE(map) << map.error().display();
    EXPECT_EQ(map->digest_provenance(), DigestProvenance::Attested);
    EXPECT_EQ(map->checksum64(), u64(bytes, 40));
    EXPECT_EQ(std::vector<std::uint8_t>(map->bytes().begin(), map->bytes().end()), bytes);
    // Runs before verify(), so it shows that the answers do not depend on the verification having
    // been done.
    expect_same_answers(PreciseEphemerisInterpolant::from_sp3(p), *map, 3);
    // A successful verify() raises the provenance from attested to verified on the same object.
    // The checksum it reports stays the same.
    ASSERT_TRUE(map->verify());
    EXPECT_EQ(map->digest_provenance(), DigestProvenance::Verified);
    EXPECT_EQ(map->checksum64(), u64(bytes, 40));
    // The mapping is still alive here. On POSIX systems removing the name does not end an existing
    // mapping.
    fs::remove(path);
}

TEST(PreciseStoreQueries, AbsentSatelliteAndNonFiniteEpochs) {
    auto map = MmapPreciseEphemerisInterpolant::from_vec(store_of(synthetic()));
    ASSERT_TRUE(map);
    // The two queries treat an absent satellite differently: the position query returns an error
    // that names it, while the variance query on the next line returns a plain 0.0. A caller
    // cannot tell that zero from an unknown accuracy.
    EXPECT_EQ(map->position_at_j2000_seconds(sat("G09"), 0.0).error(), Error(veldrian_core::error::UnknownSatellite{sat("G09")}));
    EXPECT_EQ(map->accuracy_variance_at_epoch_query(sat("G09"), exact(7.6e8)), 0.0);
    for (double t : {std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()}) {
        EXPECT_EQ(map->position_at_j2000_seconds(sat("G01"), t).error().display(), "invalid input: query_j2000_s not finite");
    }
    // One satellite and no epochs: the lengths are compared first and the whole batch is refused,
    // with no element answered.
    EXPECT_EQ(map->observable_states_at_j2000_s(std::vector{sat("G01")}, std::vector<double>{}).error(),
              veldrian_core::observables::batch_length_mismatch());
}

// ------------------------------------------------------------ the layout

TEST(PreciseStoreWriter, EmptyInterpolantIsOnePage) {
    const Image none;
    auto b = encode_store(none.view());
    ASSERT_TRUE(b);
    // With no records the index ends at byte 64, and the store is still padded to the page where
    // data would begin. That is why the data offset and the total length are both 4096 below.
    ASSERT_EQ(b->size(), 4096u);
    EXPECT_EQ(std::string(b->begin(), b->begin() + 8), "PEMAP001");
    EXPECT_EQ(fmt::read_u16(*b, 8), 2);
    EXPECT_EQ((*b)[10], 7);  // GPST
    EXPECT_EQ(fmt::read_u32(*b, 12), 0u);
    EXPECT_EQ(u64(*b, 16), 64u);
    EXPECT_EQ(u64(*b, 24), 4096u);
    EXPECT_EQ(u64(*b, 32), 4096u);
    EXPECT_EQ(u64(*b, 40), fmt::store_checksum(*b));
    // The range from byte 48 takes in the gap factor as well as the padding. It can be zero only
    // because the image has the factor 1.5, which is stored as zero bytes.
    EXPECT_TRUE(fmt::zero_filled(std::span<const std::uint8_t>(*b).subspan(48)));
    auto map = MmapPreciseEphemerisInterpolant::from_vec(*b);
    ASSERT_TRUE(map);
    EXPECT_TRUE(map->satellites().empty());
}

TEST(PreciseStoreWriter, DataOffsetFollowsTheIndexLength) {
    struct Case {
        std::size_t satellites;
        std::uint64_t data_offset;
    };
    // The data begin at the first page boundary at or after the index end. For 42 satellites that
    // end is 64 + 96 * 42 = 4096 exactly, so no page is added. One more makes it 4192, and the
    // data move to 8192.
    for (const Case c : {Case{1, 4096}, Case{42, 4096}, Case{43, 8192}}) {
        Image im;
        for (std::size_t i = 0; i < c.satellites; ++i) {
            // Numbers 1 to 32 go to GPS and the rest start again at 1 for Galileo, so i = 32
            // becomes E01. This keeps the records in the strict order the writer demands for up to
            // 64 satellites.
            const auto system = i < 32 ? veldrian_core::id::GnssSystem::Gps : veldrian_core::id::GnssSystem::Galileo;
            im.add(*GnssSatelliteId::make(system, static_cast<unsigned>(i % 32 + 1)), series_of(3));
        }
        auto b = encode_store(im.view());
        ASSERT_TRUE(b);
        EXPECT_EQ(u64(*b, 24), c.data_offset) << c.satellites;
        EXPECT_EQ(u64(*b, entry(0) + 64), c.data_offset);
        // Every later payload starts on the next page after the one before.
        for (std::size_t i = 1; i < c.satellites; ++i) {
            const std::uint64_t end = u64(*b, entry(i - 1) + 64) + u64(*b, entry(i - 1) + 72);
            // Rounds up to a multiple of 4096 and leaves an exact multiple alone: 4096 stays 4096,
            // and 4097 becomes 8192.
            EXPECT_EQ(u64(*b, entry(i) + 64), (end + 4095) / 4096 * 4096);
        }
        // The last payload is not padded, so the store ends with its last byte and not on a page
        // boundary.
        EXPECT_EQ(b->size(), u64(*b, entry(c.satellites - 1) + 64) + u64(*b, entry(c.satellites - 1) + 72));
        EXPECT_TRUE(MmapPreciseEphemerisInterpolant::from_vec(*b));
    }
}

TEST(PreciseStoreWriter, DefaultFactorIsWrittenAsZeroBytes) {
    // The second value is the next double after 1.5. It shows that the zero form is used for
    // exactly 1.5 and not for values close to it.
    for (const double factor : {1.5, 1.5000000000000002, 4.0}) {
        Image im;
        im.factor = factor;
        im.add("G01", series_of(3));
        auto b = encode_store(im.view());
        ASSERT_TRUE(b);
        EXPECT_EQ(u64(*b, 48), factor == 1.5 ? 0u : bits(factor));
        auto map = MmapPreciseEphemerisInterpolant::from_vec(*b);
        ASSERT_TRUE(map);
        // Reading back closes the circle: eight zero bytes must come out as 1.5, and other factors
        // with the same bits that went in.
        EXPECT_EQ(bits(map->gap_threshold_factor()), bits(factor));
    }
}

TEST(PreciseStoreWriter, RecordsEncodeAccuraciesClockNodesAndArcs) {
    Image im;
    im.add("G05", series_of(4, 2));
    auto b = encode_store(im.view());
    ASSERT_TRUE(b);
    const Sections s = sections(*b, 0);
    // Accuracy tags: known 1, unknown 0, too large 2, overflow 4.
    EXPECT_EQ((*b)[s.position_accuracy], 1);
    // An accuracy entry is 16 bytes, with the tag in the first byte and the value at 8. The three
    // axes of node 0 therefore start at 0, 16 and 32, holding known, unknown and too large in the
    // order series_of sets them.
    EXPECT_EQ(fmt::read_f64(*b, s.position_accuracy + 8), 0.0004);
    EXPECT_EQ((*b)[s.position_accuracy + 16], 0);
    EXPECT_EQ((*b)[s.position_accuracy + 32], 2);
    // Clock entry 1 starts 16 bytes in. It belongs to an odd node, to which series_of gives the
    // overflow mark.
    EXPECT_EQ((*b)[s.clock_accuracy + 16], 4);
    // Clock node 2 carries the event; two arcs of 2 nodes each.
    EXPECT_EQ((*b)[s.clock_nodes + 2 * 24 + 16], 1);
    // The event at node 2 starts a new arc, so nodes 0 and 1 form the first arc and nodes 2 and 3
    // the second.
    EXPECT_EQ(fmt::read_u32(*b, entry(0) + 12), 2u);
    EXPECT_EQ(fmt::read_u32(*b, s.arc_index), 2u);
    // Coefficients belong to the intervals between nodes, so an arc of 2 nodes has 1 of each kind.
    // An arc of 20 nodes has 19.
    EXPECT_EQ(fmt::read_u32(*b, s.arc_index + 4), 1u);
    EXPECT_EQ(fmt::read_f64(*b, s.c3), im.sats[0].second.clock_nodes[0].clock_us);  // c3 is the node value
    // The payload checksum covers the payload only.
    EXPECT_EQ(u64(*b, entry(0) + 80),
              veldrian_core::hash::fnv1a64(std::span<const std::uint8_t>(*b).subspan(s.payload, s.end - s.payload)));
}

// ------------------------------------------------------- writer refusals

TEST(PreciseStoreWriter, RefusesWhatItsReaderWouldRefuse) {
    using Mutation = void (*)(Image&);
    struct Case {
        const char* name;
        Mutation mutate;
        const char* text;
    };
    // The indices in the texts follow from the base image below. G01 has two arcs, 0 and 1,
    // because of its event at node 6, so an appended empty arc is number 2. Accuracy entries are
    // numbered node by node with three axes each, so node 1, axis 2 is entry 3 * 1 + 2 = 5.
    const Case cases[] = {
        {"one position node", [](Image& im) { im.sats[0].second = series_of(1); im.arcs[0] = fit_clock_spline_arcs(im.sats[0].second.clock_nodes); },
         "satellite G01 has invalid position node count 1"},
        {"empty clock arc", [](Image& im) { im.arcs[0].push_back(ClockSplineArc{}); }, "satellite G01 clock arc 2 is empty"},
        {"repeated position epoch", [](Image& im) { im.sats[0].second.node_j2000_s[2] = im.sats[0].second.node_j2000_s[1]; },
         "satellite G01 position x values are not strictly increasing"},
        {"unordered position epochs", [](Image& im) { std::swap(im.sats[0].second.node_j2000_s[0], im.sats[0].second.node_j2000_s[3]); },
         "satellite G01 position x values are not strictly increasing"},
        {"repeated clock epoch", [](Image& im) { im.sats[0].second.clock_nodes[3].epoch_j2000_s = im.sats[0].second.clock_nodes[2].epoch_j2000_s; },
         "satellite G01 clock nodes are not strictly increasing"},
        {"repeated arc epoch", [](Image& im) { im.arcs[0][0].epochs_j2000_s[1] = im.arcs[0][0].epochs_j2000_s[0]; },
         "satellite G01 clock arc x values are not strictly increasing"},
        {"non-finite coordinate", [](Image& im) { im.sats[0].second.y_km[4] = std::numeric_limits<double>::quiet_NaN(); },
         "satellite G01 position ky value 4 is not finite"},
        {"non-finite clock", [](Image& im) { im.sats[0].second.clock_nodes[1].clock_us = INFINITY; },
         "satellite G01 clock node 1 is not finite"},
        {"event flag beyond 1", [](Image& im) { im.sats[0].second.clock_nodes[1].event = 2; },
         "satellite G01 clock node 1 has invalid event tag 2"},
        {"negative known accuracy", [](Image& im) { im.sats[0].second.accuracies[1][2] = Sp3AccuracyValue::known(-1.0); },
         "satellite G01 position accuracy entry 5 has invalid tag/value 1/-1"},
        {"accuracies missing", [](Image& im) { im.sats[0].second.accuracies.clear(); },
         "satellite G01 accuracy arrays do not align with their node arrays"},
        {"arc coefficients short", [](Image& im) { im.arcs[0][0].c2.pop_back(); }, "clock arc coefficient shape is inconsistent"},
        {"satellites out of order", [](Image& im) { std::swap(im.sats[0], im.sats[1]); std::swap(im.arcs[0], im.arcs[1]); },
         "satellite index records are not strictly sorted"},
        {"satellite twice", [](Image& im) { im.sats[1].first = im.sats[0].first; }, "satellite index records are not strictly sorted"},
        {"prn 100", [](Image& im) { im.sats[1].first.prn = 100; },
         "invalid GNSS satellite prn: outside the 1..=99 satellite-token range"},
        {"factor 1.0", [](Image& im) { im.factor = 1.0; }, "header gap threshold factor 1 must be finite and greater than 1.0"},
    };
    for (const Case& c : cases) {
        // A fresh image for each case, so that one mutation cannot leak into the next.
        Image im;
        im.add("G01", series_of(12, 6));
        im.add("C01", series_of(12));
        // The untouched image must encode first. Otherwise a refusal after the mutation might have
        // had another cause.
        ASSERT_TRUE(encode_store(im.view())) << c.name;
        c.mutate(im);
        const auto b = encode_store(im.view());
        ASSERT_FALSE(b) << c.name;
        // Compares the error values, so the kind of error counts as well as the text. The
        // displayed form is only used for the failure message.
        EXPECT_EQ(b.error(), PreciseInterpolantStoreError::parse(c.text)) << c.name << ": " << b.error().display();
    }
}

TEST(PreciseStoreWriter, ProductWithASingleRecordSatelliteIsRefused) {
    // R07 appears at one epoch only: one position node, which no store can hold.
    const Sp3 p = synthetic({sp3_text::record('P', "R07", 20000.0, 10000.0, 5000.0, 1.0)});
    // The in-memory interpolant accepts the satellite with its single node. The refusal below
    // therefore belongs to the store and not to the parsing or the building of the series.
    ASSERT_EQ(PreciseEphemerisInterpolant::from_sp3(p).series_for(sat("R07")).series().node_j2000_s.size(), 1u);
    const auto b = precise_interpolant_store_bytes(p);
    ASSERT_FALSE(b);
    EXPECT_EQ(b.error().display(),
              "precise interpolant store parse error: satellite R07 has invalid position node count 1");
}

// ---------------------------------------------------------- the reader

TEST(PreciseStoreReader, ShortAndForeignInputs) {
    const Bytes good = store_of(synthetic());
    struct Case {
        Bytes bytes;
        std::string text;
    };
    // One byte short of a full header but with the right magic, so the length is what gets
    // reported.
    Bytes magic63(good.begin(), good.begin() + 63);
    Bytes longer = good;
    longer.push_back(0);
    Bytes claims_more = good;
    // No checksum is re-stated for the changed lengths, yet the texts below speak of lengths. The
    // declared length must therefore be compared with the actual one before the checksum is looked
    // at.
    put_u64(claims_more, 32, good.size() + 1);
    Bytes claims_less = good;
    put_u64(claims_less, 32, good.size() - 1);
    // Seven bytes cannot hold the magic and are reported as truncated. Eight can, so a foreign
    // start is named as such even though 8 bytes are also shorter than the header.
    const Case cases[] = {
        {Bytes(7, 0), "precise interpolant store truncated: 7 bytes, shorter than the 64-byte header"},
        {Bytes{0, 1, 0xff, 'P', 'E', 'M', 'A', 'P'},
         "precise interpolant store parse error: missing store magic, found [00, 01, ff, 50, 45, 4d, 41, 50]"},
        {magic63, "precise interpolant store truncated: 63 bytes, shorter than the 64-byte header"},
        {claims_more, "precise interpolant store truncated: header declares " + std::to_string(good.size() + 1) +
                          " bytes but " + std::to_string(good.size()) + " are present"},
        {claims_less, "precise interpolant store has trailing bytes: header declares " +
                          std::to_string(good.size() - 1) + " bytes but " + std::to_string(good.size()) +
                          " are present"},
        {longer, "precise interpolant store has trailing bytes: header declares " + std::to_string(good.size()) +
                     " bytes but " + std::to_string(good.size() + 1) + " are present"},
    };
    for (const Case& c : cases) EXPECT_EQ(open_error(c.bytes), c.text);
}

TEST(PreciseStoreReader, TruncationAtEverySection) {
    const Bytes good = store_of(synthetic());
    // Satellite 1 is G02. Cutting inside the second payload leaves a complete first satellite in
    // front, so the reader has to get past sound data before it meets the damage.
    const Sections s = sections(good, 1);
    // No cut is shorter than 64 bytes, so the header survives whole and the declared length can
    // still be read and quoted in the message.
    for (const std::size_t cut : {std::size_t{64}, std::size_t{64 + 96 * 2}, std::size_t{4096}, s.payload, s.x + 8, s.kx,
                                  s.ky, s.kz, s.position_accuracy + 16, s.clock_accuracy, s.clock_nodes + 24,
                                  s.arc_index, s.arc_x, s.c0, s.c1, s.c2, s.c3, good.size() - 1}) {
        const Bytes part(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(cut));
        EXPECT_EQ(open_error(part), "precise interpolant store truncated: header declares " +
                                        std::to_string(good.size()) + " bytes but " + std::to_string(cut) +
                                        " are present")
            << cut;
        // A cut whose header is made to agree still cannot pass: the
        // satellite's data or the index reach past the end.
        Bytes agreeing = part;
        // Setting the length to the cut and re-stating the store checksum removes the two
        // objections that would answer first. Only the checks on the index and on the satellite
        // ranges are left to notice the loss.
        put_u64(agreeing, 32, cut);
        fix_store_sum(agreeing);
        EXPECT_NE(open_error(agreeing), "opened") << cut;
    }
    // The satellite-1 payload cut with an agreeing header: its data run out.
    Bytes agreeing(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(s.kx));
    put_u64(agreeing, 32, s.kx);
    // fix_sums would not serve better here: G02's payload runs past the end, so there is no
    // complete range to hash for it.
    fix_store_sum(agreeing);
    EXPECT_EQ(open_error(agreeing), "precise interpolant store satellite G02 satellite data at byte " +
                                        std::to_string(s.payload) + " with length " +
                                        std::to_string(s.end - s.payload) + " extends past the " +
                                        std::to_string(s.kx) + " bytes present");
}

TEST(PreciseStoreReader, CorruptionOfEverySection) {
    const Sp3 p = synthetic();
    const Bytes good = store_of(p);
    const Sections s = sections(good, 0);  // G01: 40 nodes, clock event, two arcs
    // The expected offsets and the choice of padding bytes below rest on this. Five records end at
    // byte 544, so the rest of the first page is padding.
    ASSERT_EQ(sections(good, 0).payload, 4096u);
    struct Region {
        const char* name;
        std::size_t at;
        bool payload;
    };
    // The flag says whether the byte lies in G01's payload and is thus covered by the satellite
    // checksum. The other bytes, and byte 50 of the arc record, are reserved or padding, which
    // must be zero, so flipping one bit there also breaks a structural rule.
    const Region regions[] = {
        {"position x", s.x + 8 * 3, true},          {"position kx", s.kx, true},
        {"position ky", s.ky + 8, true},            {"position kz", s.kz + 16, true},
        {"position accuracy", s.position_accuracy + 8, true},
        {"clock accuracy", s.clock_accuracy + 8, true},
        {"clock nodes", s.clock_nodes + 8, true},   {"clock arc x", s.arc_x + 8 * 5, true},
        {"clock arc c0", s.c0, true},               {"clock arc c1", s.c1, true},
        {"clock arc c2", s.c2, true},               {"clock arc c3", s.c3, true},
        {"clock arc index", s.arc_index + 50, true},
        {"index entry", entry(0) + 90, false},      {"index padding", entry(5) + 8, false},
        {"satellite padding", s.end + 3, false},    {"header", 60, false},
    };
    const fs::path path = temp_file("corrupt", good);
    for (const Region& r : regions) {
        Bytes bad = good;
        // A single flipped bit is the smallest possible change. In a coordinate or coefficient it
        // leaves a plausible number, which only a checksum can detect.
        bad[r.at] ^= 0x01;
        // Full verification: the store checksum fails first.
        const auto full = MmapPreciseEphemerisInterpolant::from_vec(bad);
        ASSERT_FALSE(full) << r.name;
        ASSERT_TRUE(full.error().is<se::ChecksumMismatch>()) << r.name << ": " << full.error().display();
        // The expected value is the one stored in the header, which the flip did not touch.
        EXPECT_EQ(full.error().get_if<se::ChecksumMismatch>()->expected, u64(good, 40));
        // With the store checksum re-stated, a payload change is still
        // caught by that satellite's checksum.
        Bytes restated = bad;
        // Only the store checksum is brought up to date here, not the satellite's. fix_sums would
        // update both and hide the change this step is meant to expose.
        fix_store_sum(restated);
        const auto second = MmapPreciseEphemerisInterpolant::from_vec(restated);
        ASSERT_FALSE(second) << r.name;
        if (r.payload) {
            EXPECT_EQ(second.error(), PreciseInterpolantStoreError(se::SatelliteChecksumMismatch{
                                          sat("G01"), u64(good, entry(0) + 80),
                                          veldrian_core::hash::fnv1a64(
                                              std::span<const std::uint8_t>(restated).subspan(s.payload, s.end - s.payload))}))
                << r.name;
        } else {
            // Outside the payload there is no satellite checksum to object, so the zero-fill rule
            // answers with a parse error.
            EXPECT_TRUE(second.error().is<se::Parse>()) << r.name << ": " << second.error().display();
        }
        // An attested open trusts the claim; verify() then finds the change.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bad.data()),
                                                    static_cast<std::streamsize>(bad.size()));
        // The flipped bytes do not include the stored checksum at byte 40, so the claim still
        // agrees with the header and is no reason for a refusal.
        auto attested = MmapPreciseEphemerisInterpolant::from_path_attested(path, u64(good, 40));
        // Splits the regions by what an attested open looks at. Changed values in the data
        // sections pass unnoticed until verify(), while reserved and padding bytes, including
        // those in the arc index, are refused at once.
        if (r.payload && std::string(r.name) != "clock arc index") {
            ASSERT_TRUE(attested) << r.name << ": " << attested.error().display();
            const auto v = attested->verify();
            ASSERT_FALSE(v) << r.name;
            EXPECT_TRUE(v.error().is<se::ChecksumMismatch>());
            // A failed verify() must leave the object as it was: still attested, and reporting the
            // checksum it was opened with.
            EXPECT_EQ(attested->digest_provenance(), DigestProvenance::Attested);
            EXPECT_EQ(attested->checksum64(), u64(good, 40));
        } else {
            EXPECT_FALSE(attested) << r.name;  // a reserved byte, checked on every open
        }
    }
    fs::remove(path);
}

// Each fault written into a store whose checksums are then re-stated, so
// the structural check itself answers.
TEST(PreciseStoreReader, StructuralRefusals) {
    const Bytes good = store_of(synthetic());
    // Offsets are taken from the sound store once and captured by value in the edits. They remain
    // valid because each edit overwrites bytes in place and does not change the size.
    const Sections s = sections(good, 0);
    const std::size_t e0 = entry(0);
    using Edit = std::function<void(Bytes&)>;
    struct Case {
        const char* name;
        Edit edit;
        std::string text;
    };
    const std::string pe = "precise interpolant store parse error: ";
    // The numbers follow from G01. Its event at epoch 20 splits 40 clock nodes into two arcs of
    // 20, so 19 coefficients are right, 3 is not, and c3 value 18 is the last. A count of 100000
    // makes an index of 9600000 bytes. Position accuracy entry 4 is node 1, axis 1.
    const Case cases[] = {
        {"version 3", [](Bytes& b) { b[8] = 3; }, "precise interpolant store version 3 is not supported"},
        {"reserved byte", [](Bytes& b) { b[11] = 1; }, pe + "header reserved byte must be zero-filled"},
        {"factor 1.0", [](Bytes& b) { put_f64(b, 48, 1.0); }, pe + "header gap threshold factor 1 must be finite and greater than 1.0"},
        {"factor NaN", [](Bytes& b) { put_f64(b, 48, std::nan("")); }, pe + "header gap threshold factor NaN must be finite and greater than 1.0"},
        {"reserved tail", [](Bytes& b) { b[63] = 9; }, pe + "header reserved bytes must be zero-filled"},
        {"time scale 0", [](Bytes& b) { b[10] = 0; }, "precise interpolant store time-scale tag 0 is not supported"},
        {"time scale 12", [](Bytes& b) { b[10] = 12; }, "precise interpolant store time-scale tag 12 is not supported"},
        {"index offset", [](Bytes& b) { put_u64(b, 16, 65); }, pe + "index offset must be 64, got 65"},
        {"index too long", [](Bytes& b) { put_u32(b, 12, 100000); },
         "precise interpolant store satellite index at byte 64 with length 9600000 extends past the " + std::to_string(good.size()) + " bytes present"},
        {"data offset", [](Bytes& b) { put_u64(b, 24, 8192); }, pe + "data offset must be 4096, got 8192"},
        {"index padding", [](Bytes& b) { b[entry(5) + 1] = 1; }, pe + "index padding must be zero-filled"},
        {"system tag", [e0](Bytes& b) { b[e0] = 'X'; }, "precise interpolant store satellite-system tag 88 is not supported"},
        {"prn 0", [e0](Bytes& b) { b[e0 + 1] = 0; }, pe + "invalid GNSS satellite prn: outside the 1..=99 satellite-token range"},
        // BeiDou then Galileo: in order by letter, out of order by system.
        {"BeiDou before Galileo", [](Bytes& b) { b[entry(3)] = 'C'; b[entry(4)] = 'E'; },
         pe + "satellite index records are not strictly sorted"},
        {"satellite twice", [](Bytes& b) { std::copy(b.begin() + 64, b.begin() + 160, b.begin() + 160); },
         pe + "satellite index records are not strictly sorted"},
        {"entry reserved", [e0](Bytes& b) { b[e0 + 2] = 1; }, pe + "satellite index reserved bytes must be zero-filled"},
        {"one position node", [e0](Bytes& b) { put_u32(b, e0 + 4, 1); }, pe + "satellite G01 has invalid position node count 1"},
        {"payload offset", [e0](Bytes& b) { put_u64(b, e0 + 64, 4104); }, pe + "satellite G01 data offset must be 4096, got 4104"},
        {"payload length", [e0](Bytes& b) { put_u64(b, e0 + 72, u64(b, e0 + 72) - 8); },
         pe + "satellite G01 data length must be " + std::to_string(s.end - s.payload) + ", got " + std::to_string(s.end - s.payload - 8)},
        {"payload end", [e0](Bytes& b) { put_u64(b, e0 + 72, UINT64_MAX - 100); }, pe + "satellite G01 data end overflows usize"},
        {"kx offset", [e0, s](Bytes& b) { put_u64(b, e0 + 24, s.kx + 8); },
         pe + "satellite G01 position kx offset must be " + std::to_string(s.kx) + ", got " + std::to_string(s.kx + 8)},
        {"x not finite", [s](Bytes& b) { put_f64(b, s.x + 8 * 3, INFINITY); }, pe + "satellite G01 position x value 3 is not finite"},
        {"x repeated", [s](Bytes& b) { put_f64(b, s.x + 8, fmt::read_f64(b, s.x)); }, pe + "satellite G01 position x values are not strictly increasing"},
        {"kz not finite", [s](Bytes& b) { put_f64(b, s.kz + 8 * 39, NAN); }, pe + "satellite G01 position kz value 39 is not finite"},
        {"accuracy tag", [s](Bytes& b) { b[s.position_accuracy + 16 * 4] = 5; },
         pe + "satellite G01 position accuracy entry 4 has invalid tag/value 5/" + veldrian_core::error::display_f64(fmt::read_f64(good, s.position_accuracy + 16 * 4 + 8))},
        {"unknown with value", [s](Bytes& b) { b[s.clock_accuracy] = 0; put_f64(b, s.clock_accuracy + 8, 0.25); },
         pe + "satellite G01 clock accuracy entry 0 has invalid tag/value 0/0.25"},
        {"known negative", [s](Bytes& b) { b[s.clock_accuracy] = 1; put_f64(b, s.clock_accuracy + 8, -2.0); },
         pe + "satellite G01 clock accuracy entry 0 has invalid tag/value 1/-2"},
        {"accuracy reserved", [s](Bytes& b) { b[s.position_accuracy + 3] = 1; }, pe + "accuracy reserved bytes must be zero-filled"},
        {"clock nodes offset", [e0](Bytes& b) { put_u64(b, e0 + 48, 0); },
         pe + "satellite G01 clock nodes offset must be " + std::to_string(s.clock_nodes) + ", got 0"},
        {"clock node NaN", [s](Bytes& b) { put_f64(b, s.clock_nodes + 24 * 2 + 8, NAN); }, pe + "satellite G01 clock node 2 is not finite"},
        {"clock event 2", [s](Bytes& b) { b[s.clock_nodes + 24 * 2 + 16] = 2; }, pe + "satellite G01 clock node 2 has invalid event tag 2"},
        {"clock reserved", [s](Bytes& b) { b[s.clock_nodes + 23] = 1; }, pe + "clock node reserved bytes must be zero-filled"},
        {"clock nodes repeated", [s](Bytes& b) { put_f64(b, s.clock_nodes + 24, fmt::read_f64(b, s.clock_nodes)); },
         pe + "satellite G01 clock nodes are not strictly increasing"},
        {"arc index offset", [e0, s](Bytes& b) { put_u64(b, e0 + 56, s.arc_index - 24); },
         pe + "satellite G01 clock arc index offset must be " + std::to_string(s.arc_index) + ", got " + std::to_string(s.arc_index - 24)},
        {"arc empty", [s](Bytes& b) { put_u32(b, s.arc_index, 0); }, pe + "satellite G01 clock arc 0 is empty"},
        {"arc coefficient count", [s](Bytes& b) { put_u32(b, s.arc_index + 4, 3); },
         pe + "satellite G01 clock arc 0 coefficient count 3 does not match node count 20"},
        {"arc reserved", [s](Bytes& b) { b[s.arc_index + 63] = 1; }, pe + "clock arc reserved bytes must be zero-filled"},
        {"arc x repeated", [s](Bytes& b) { put_f64(b, s.arc_x + 8 * 7, fmt::read_f64(b, s.arc_x + 8 * 6)); },
         pe + "satellite G01 clock arc x values are not strictly increasing"},
        {"arc c2 offset", [s](Bytes& b) { put_u64(b, s.arc_index + 32, s.c1); },
         pe + "satellite G01 clock arc c2 offset must be " + std::to_string(s.c2) + ", got " + std::to_string(s.c1)},
        {"arc c3 infinite", [s](Bytes& b) { put_f64(b, s.c3 + 8 * 18, -INFINITY); }, pe + "satellite G01 clock arc c3 value 18 is not finite"},
        {"satellite padding", [s](Bytes& b) { b[s.end + 1] = 1; }, pe + "satellite padding must be zero-filled"},
    };
    for (const Case& c : cases) {
        Bytes bad = good;
        c.edit(bad);
        // Called after the edit. It copes with edited counts, offsets and lengths by skipping
        // payload ranges that do not fit, so those cases still reach the check they are written
        // for.
        fix_sums(bad);
        EXPECT_EQ(open_error(bad), c.text) << c.name;
    }
    // The ordering refusal names GPS before BeiDou, not the letters' order.
    auto map = MmapPreciseEphemerisInterpolant::from_vec(good);
    ASSERT_TRUE(map);
    // E11 comes before C05 although C precedes E in the alphabet: records are ordered by system,
    // and Galileo ranks ahead of BeiDou.
    EXPECT_EQ(map->satellites(), (std::vector{sat("G01"), sat("G02"), sat("G03"), sat("E11"), sat("C05")}));
}

TEST(PreciseStoreReader, AttestedOpening) {
    const Bytes good = store_of(synthetic());
    const fs::path path = temp_file("claims", good);
    // Flipping the lowest bit gives a claim that is sure to differ from the header's checksum,
    // whatever that is.
    auto wrong = MmapPreciseEphemerisInterpolant::from_path_attested(path, u64(good, 40) ^ 1);
    ASSERT_FALSE(wrong);
    // The first value is the claim and the second the one found in the header. The displayed text
    // keeps the same order.
    EXPECT_EQ(wrong.error(), PreciseInterpolantStoreError(se::AttestedChecksumMismatch{u64(good, 40) ^ 1, u64(good, 40)}));
    EXPECT_EQ(wrong.error().display(), "attested precise interpolant checksum " +
                                           veldrian_core::sp3::store::checksum_hex(u64(good, 40) ^ 1) +
                                           " does not match header checksum " +
                                           veldrian_core::sp3::store::checksum_hex(u64(good, 40)));
    const fs::path missing = fs::temp_directory_path() / "veldrian_store_no_such_file";
    // The claim of 0 plays no part, since the file cannot be opened and there is no header to
    // compare it with.
    auto io = MmapPreciseEphemerisInterpolant::from_path_attested(missing, 0);
    ASSERT_FALSE(io);
    EXPECT_EQ(io.error().display(), missing.string() + " failed: No such file or directory");
    const fs::path tiny = temp_file("tiny", Bytes{'P', 'E', 'M'});
    // The length is checked before the claim here too: three bytes have no checksum field to
    // compare.
    EXPECT_EQ(MmapPreciseEphemerisInterpolant::from_path_attested(tiny, 0).error(),
              PreciseInterpolantStoreError(se::TooShort{3}));
    fs::remove(path);
    fs::remove(tiny);
    // The hexadecimal form carries no leading zeros, so its width varies with the value.
    EXPECT_EQ(veldrian_core::sp3::store::checksum_hex(0x0abc), "0xabc");
}

// A version 1 store is a version 2 store without the two accuracy arrays.
Bytes as_version1(const Bytes& v2) {
    // The opened map is not used further. It only establishes that the input is a sound store,
    // since the offsets in it are followed without checks below.
    auto map = MmapPreciseEphemerisInterpolant::from_vec(v2);
    EXPECT_TRUE(map);
    const std::uint32_t n = fmt::read_u32(v2, 12);
    // Copies the header, the index and its padding up to the data offset. The index length does
    // not change between the versions, so the first payload keeps its place.
    Bytes out(v2.begin(), v2.begin() + static_cast<std::ptrdiff_t>(u64(v2, 24)));
    out[8] = 1;
    for (std::size_t i = 0; i < n; ++i) {
        const Sections s = sections(v2, i);
        // Rounds the current end up to a page. The first payload stays at 4096, and the resize on
        // the next line fills the space before later ones with zeros, as padding has to be.
        const std::size_t start = (out.size() + 4095) / 4096 * 4096;
        out.resize(start, 0);
        // The accuracy arrays lie between kz and the clock nodes, so this difference is their
        // joint size: 48 bytes for each position node plus 16 for each clock node. For G01 that is
        // 48 * 40 + 16 * 40 = 2560.
        const std::size_t cut = s.clock_nodes - s.position_accuracy;  // bytes removed
        out.insert(out.end(), v2.begin() + static_cast<std::ptrdiff_t>(s.payload),
                   v2.begin() + static_cast<std::ptrdiff_t>(s.position_accuracy));
        out.insert(out.end(), v2.begin() + static_cast<std::ptrdiff_t>(s.clock_nodes),
                   v2.begin() + static_cast<std::ptrdiff_t>(s.end));
        // Not negative, because the payloads before this one only became shorter, so the new start
        // is never beyond the old one.
        const std::size_t shift = s.payload - start;  // payloads may move to an earlier page
        const std::size_t e = entry(i);
        // The position sections lie in front of the removed bytes and only follow the payload's
        // move. The clock nodes and the arc index lie behind them, so the next line also subtracts
        // the cut.
        for (std::size_t f : {16, 24, 32, 40}) put_u64(out, e + f, u64(v2, e + f) - shift);
        for (std::size_t f : {48, 56}) put_u64(out, e + f, u64(v2, e + f) - shift - cut);
        put_u64(out, e + 64, start);
        put_u64(out, e + 72, u64(v2, e + 72) - cut);
        const std::size_t arcs = fmt::read_u32(v2, e + 12);
        for (std::size_t j = 0; j < arcs; ++j) {
            // Uses the arc index offset that was rewritten just above, so this must come after it.
            // The records were copied with their old absolute offsets, and each of the five has to
            // be moved by the same amount as the sections it points to.
            const std::size_t rec = u64(out, e + 56) + 64 * j;
            for (std::size_t f : {8, 16, 24, 32, 40}) put_u64(out, rec + f, u64(out, rec + f) - shift - cut);
        }
    }
    // The total length belongs to the bytes covered by the store checksum, so it is set before the
    // sums are re-stated.
    put_u64(out, 32, out.size());
    fix_sums(out);
    return out;
}

TEST(PreciseStoreReader, VersionOneHasUnknownAccuracies) {
    const Sp3 p = synthetic();
    const Bytes v1 = as_version1(store_of(p));
    auto map = MmapPreciseEphemerisInterpolant::from_vec(v1);
    ASSERT_TRUE(map) << map.error().display();
    const auto* g01 = map->series(sat("G01"));
    ASSERT_NE(g01, nullptr);
    // G01 has a clock at its first epoch, so the first clock node and the first position node
    // share an epoch. If the reader had kept the version 2 position of the clock nodes, it would
    // have read other bytes here.
    EXPECT_EQ(g01->clock_nodes.front().epoch_j2000_s, map->doubles(g01->x).front());
    EXPECT_EQ(u64(v1, entry(0) + 48), g01->kz.offset + 8 * g01->kz.count);  // clock nodes right after kz
    for (const auto& a : g01->position_accuracies) EXPECT_EQ(a[0], Sp3AccuracyValue::unknown());
    for (const auto& a : g01->clock_accuracies) EXPECT_EQ(a, Sp3AccuracyValue::unknown());
    // Positions and clocks are those of the version 2 store.
    const auto mem = PreciseEphemerisInterpolant::from_sp3(p);
    // Between nodes 7 and 8, so both position and clock are interpolated and not taken from a
    // node.
    const double t = mem.series_for(sat("G01")).series().node_j2000_s[7] + 123.25;
    EXPECT_TRUE(same_state(map->position_at_j2000_seconds(sat("G01"), t), mem.position_at_j2000_seconds(sat("G01"), t)));
    // With unknown accuracies there is nothing to add up and the variance is 0.0. The same query
    // on a version 2 store with accuracy codes gives a positive value.
    EXPECT_EQ(map->accuracy_variance_at_epoch_query(sat("G01"), exact(t)), 0.0);
}

// ------------------------------------------------------- stencil extent

TEST(StencilExtent, ElevenNodesPlusOneSpacingOrElevenIntervals) {
    // 900 s spacing without gaps: eleven nodes span 9000 s, plus 900 s;
    // eleven intervals are 9900 s. Both agree.
    auto e = StencilExtent::for_sp3(synthetic());
    ASSERT_TRUE(e);
    EXPECT_EQ(e->before_s, 9900.0);
    EXPECT_EQ(e->after_s, 9900.0);
    // A header interval of zero is refused; so is a product without epochs.
    auto parts = synthetic().parts();
    // Only the header value is changed and the epochs are kept, so the refusal must come from the
    // interval itself.
    parts.header.epoch_interval_s = 0.0;
    EXPECT_EQ(StencilExtent::for_sp3(Sp3::from_parts(parts)).error().display(),
              "invalid input: SP3 stencil extent requires a positive finite epoch interval");
    auto none = synthetic().parts();
    // Both lists describe the same epochs, so they are emptied together to keep the parts
    // consistent.
    none.epochs.clear();
    none.epochs_j2000_seconds.clear();
    EXPECT_EQ(StencilExtent::for_sp3(Sp3::from_parts(none)).error().display(),
              "invalid input: SP3 stencil extent requires at least one representable epoch");
}

TEST(StencilExtent, WideStencilOfASparseSatelliteWidensTheExtent) {
    // E11 only every second epoch: spacing 1800 s, eleven nodes span
    // 18000 s, so the extent is 19800 s, beyond 11 x 900 s.
    using namespace sp3_text;
    Doc d;
    d.satellites = {"G01", "E11"};
    for (int k = 0; k < 30; ++k) {
        const int minutes = 15 * k;
        d.body.push_back(epoch(2024, 1, 1, minutes / 60, minutes % 60, 0.0));
        // The positions hardly move from epoch to epoch. The extent depends on the spacing of the
        // nodes, so a realistic orbit is not needed here.
        d.body.push_back(record('P', "G01", 15000.0 + k, -20000.0, 5000.0, 1.0));
        // Even k from 0 to 28 gives E11 fifteen nodes, enough for a full stencil of eleven.
        if (k % 2 == 0) d.body.push_back(record('P', "E11", -15000.0 + k, 20000.0, 5000.0, 1.0));
    }
    auto p = Sp3::parse(d.text());
    ASSERT_TRUE(p);
    EXPECT_EQ(StencilExtent::for_sp3(*p)->before_s, 19800.0);
}

}  // namespace
