/*
 * Opens a precise-interpolant store from a buffer or a mapped file and answers position, clock and
 * accuracy queries from it. Opening aligns the backing, then parse_store walks header, index and
 * payloads once, refusing at the first fault, and leaves per-satellite series that hold offsets
 * into the bytes instead of copies of the large arrays. A query finds its series by binary search,
 * turns the offsets into spans over the backing and hands them to the shared interpolation code.
 * The spans are made without further checks, so they rest on the parse having passed for these
 * same bytes.
 */
#include "sp3/store/mmap_interpolant.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>

#include "interrupt/interrupt.hpp"
#include "sp3/interp/series.hpp"
#include "sp3/store/format.hpp"

namespace veldrian_core::sp3::store {

// The arrays are read in place as doubles: the format is little-endian and
// every array starts 8-byte aligned from a 4096-aligned payload.
static_assert(std::endian::native == std::endian::little, "mapped store arrays are read in host byte order");

namespace {

namespace f = format;
using interp::ClockNode;
using Error = PreciseInterpolantStoreError;
using Bytes = std::span<const std::uint8_t>;

Error parse_error(std::string message) { return Error::parse(std::move(message)); }
// Reserved bytes and padding must be zero, so that a nonzero byte there is refused instead of
// ignored; `region` names the place in the message.
Error zero_fill(std::string_view region) { return parse_error(std::string(region) + " must be zero-filled"); }

// What a successful parse yields. `satellites` and `series` run in parallel: the entry at one
// index in each belongs to the same satellite, in ascending satellite order. The gap factor keeps
// its 1.5 when the header field is zero.
struct Parsed {
    std::vector<GnssSatelliteId> satellites;
    std::vector<MmapSeries> series;
    double gap_threshold_factor = 1.5;
    astro::time::TimeScale time_scale = astro::time::TimeScale::Gpst;
};

// Reads one satellite's payload arrays at the cursor, in format order.
class PayloadReader {
public:
    // The cursor starts at the satellite's payload offset and moves only through claim, so the
    // order of calls is the order of arrays in the format. The reader knows the store's end but
    // not the payload's; parse_store compares the final cursor with the payload's end.
    PayloadReader(Bytes b, GnssSatelliteId s, std::size_t cursor) : b_(b), s_(s), cursor_(cursor) {}

    std::size_t cursor() const { return cursor_; }

    // An array whose offset field (at `field`, relative to `record`) must
    // equal the cursor.
    std::expected<std::size_t, Error> expect_offset(std::size_t record, std::size_t field, std::string_view name) {
        // Only compares, without moving the cursor. Arrays must follow one another without gaps:
        // with a payload at 4096 and 3 position nodes, x must be at 4096, kx at 4120, ky at 4144
        // and kz at 4168.
        const std::uint64_t v = f::read_u64(b_, record + field);
        if (v != cursor_) {
            return std::unexpected(parse_error("satellite " + s_.token() + " " + std::string(name) +
                                               " offset must be " + std::to_string(cursor_) + ", got " +
                                               std::to_string(v)));
        }
        return cursor_;
    }

    // Claims count * width bytes at the cursor, inside the store.
    std::expected<std::size_t, Error> claim(std::size_t count, std::size_t width, std::string_view name) {
        // Dividing first keeps the product below from wrapping to a small length that would pass
        // the bounds test.
        if (width != 0 && count > SIZE_MAX / width) {
            return std::unexpected(parse_error("byte range length overflows usize"));
        }
        const std::size_t len = count * width;
        // The cursor is compared before the subtraction, which would otherwise wrap for a cursor
        // past the end. A count of zero passes and claims nothing, even right at the end of the
        // store.
        if (cursor_ > b_.size() || len > b_.size() - cursor_) {
            return std::unexpected(store_error::OutOfBounds{s_, std::string(name), cursor_, len, b_.size()});
        }
        const std::size_t start = cursor_;
        if (cursor_ > SIZE_MAX - len) return std::unexpected(parse_error("byte cursor overflows usize"));
        cursor_ += len;
        return start;
    }

    // An f64 array with an offset field: offset, bounds, finiteness and,
    // when asked, strict increase.
    std::expected<MappedArray, Error> doubles(std::size_t record, std::size_t field, std::size_t count,
                                              std::string_view name, bool increasing) {
        // The bounds are settled before the first value is read, since read_f64 does not check
        // them.
        if (auto o = expect_offset(record, field, name); !o) return std::unexpected(std::move(o.error()));
        auto start = claim(count, 8, name);
        if (!start) return std::unexpected(std::move(start.error()));
        for (std::size_t i = 0; i < count; ++i) {
            if (!std::isfinite(f::read_f64(b_, *start + 8 * i))) {
                return std::unexpected(parse_error(f::value_not_finite(s_, name, i)));
            }
        }
        // All values are known to be finite by now, so no comparison meets a NaN. Equal neighbours
        // are refused: 0, 900, 900 fails at the third value.
        if (increasing) {
            for (std::size_t i = 1; i < count; ++i) {
                if (!(f::read_f64(b_, *start + 8 * i) > f::read_f64(b_, *start + 8 * (i - 1)))) {
                    return std::unexpected(parse_error(f::not_strictly_increasing(s_, name)));
                }
            }
        }
        // Returns an offset and a count, not a pointer, so the result stays valid when the backing
        // object is moved; the store's doubles() turns it into a span at query time.
        return MappedArray{*start, count};
    }

    std::expected<std::vector<Sp3AccuracyValue>, Error> accuracies(std::size_t count, std::string_view name) {
        // Accuracy arrays have no offset field in the index; their place follows from the cursor
        // alone. The claim also bounds `count` by the store's size before memory is reserved for
        // it.
        auto start = claim(count, f::kAccuracyBytes, name);
        if (!start) return std::unexpected(std::move(start.error()));
        std::vector<Sp3AccuracyValue> out;
        out.reserve(count);
        for (std::size_t j = 0; j < count; ++j) {
            const std::size_t r = *start + j * f::kAccuracyBytes;
            if (!f::zero_filled(b_.subspan(r + 1, 7))) return std::unexpected(zero_fill("accuracy reserved bytes"));
            const std::uint8_t tag = b_[r];
            const double value = f::read_f64(b_, r + 8);
            const auto decoded = f::decode_accuracy(tag, value);
            if (!decoded) return std::unexpected(parse_error(f::invalid_accuracy(s_, name, j, tag, value)));
            out.push_back(*decoded);
        }
        return out;
    }

private:
    Bytes b_;
    GnssSatelliteId s_;
    std::size_t cursor_;
};

// Checks a whole store and builds its series. Without an attested checksum both the store sum and
// the payload sums are computed; with one, no bytes are hashed, but every structural check still
// runs and reads the arrays through. The first fault found is the one returned.
std::expected<Parsed, Error> parse_store(Bytes b, std::optional<std::uint64_t> attested) {
    const std::size_t size = b.size();
    // Header.
    if (size < 8) return std::unexpected(store_error::TooShort{size});
    if (!std::equal(f::kMagic.begin(), f::kMagic.end(), b.begin())) {
        store_error::MissingMagic m;
        std::copy_n(b.begin(), 8, m.found.begin());
        return std::unexpected(m);
    }
    if (size < f::kHeaderBytes) return std::unexpected(store_error::TooShort{size});
    const std::uint16_t version = f::read_u16(b, f::kVersionAt);
    if (version != 1 && version != 2) return std::unexpected(store_error::UnsupportedVersion{version});
    // The two directions get errors of their own: fewer bytes than declared is a truncated store,
    // more is trailing data. Past this point declared and actual size are equal, and later bounds
    // use `size`.
    const std::uint64_t declared = f::read_u64(b, f::kTotalLengthAt);
    if (declared > size) return std::unexpected(store_error::Truncated{declared, size});
    if (declared < size) return std::unexpected(store_error::TrailingBytes{declared, size});
    const std::uint64_t header_sum = f::read_u64(b, f::kChecksumOffset);
    // An attested sum is compared with the header field alone. It shows that the store claims to
    // be the expected one, not that its bytes hash to that sum.
    if (attested) {
        if (*attested != header_sum) return std::unexpected(store_error::AttestedChecksumMismatch{*attested, header_sum});
    } else {
        const std::uint64_t found = f::store_checksum(b);
        if (found != header_sum) return std::unexpected(store_error::ChecksumMismatch{header_sum, found});
    }
    if (b[f::kReservedByteAt] != 0) return std::unexpected(zero_fill("header reserved byte"));
    Parsed out;
    // The test is on the bits, not the value: only all-zero bits select the default. Negative zero
    // has its sign bit set, so it goes on to the range test and is refused.
    const std::uint64_t factor_bits = f::read_u64(b, f::kGapFactorAt);
    if (factor_bits != 0) {
        const double factor = std::bit_cast<double>(factor_bits);
        if (!(std::isfinite(factor) && factor > 1.0)) return std::unexpected(parse_error(f::gap_factor_refused(factor)));
        out.gap_threshold_factor = factor;
    }
    if (!f::zero_filled(b.subspan(f::kReservedTailAt, 8))) return std::unexpected(zero_fill("header reserved bytes"));
    const std::uint8_t tag = b[f::kTimeScaleAt];
    const auto scale = f::time_scale_of_tag(tag);
    if (!scale) return std::unexpected(store_error::UnsupportedTimeScaleTag{tag});
    out.time_scale = *scale;
    const std::uint64_t index_offset = f::read_u64(b, f::kIndexOffsetAt);
    if (index_offset != f::kIndexOffset) {
        return std::unexpected(parse_error("index offset must be " + std::to_string(f::kIndexOffset) + ", got " +
                                           std::to_string(index_offset)));
    }
    // A 32-bit count times 96 stays far below 2^64, so neither the product nor the sum can wrap.
    // The bounds test must come before the reserve calls below, as it limits the count to what the
    // store can hold.
    const std::uint32_t n = f::read_u32(b, f::kCountAt);
    const std::uint64_t index_len = std::uint64_t{n} * f::kEntryBytes;
    const std::uint64_t index_end = f::kIndexOffset + index_len;
    if (index_end > size) {
        return std::unexpected(store_error::OutOfBounds{std::nullopt, "satellite index", f::kIndexOffset, index_len, size});
    }
    const std::size_t data_offset = *f::align_up(index_end);  // index_end <= size, so no overflow
    const std::uint64_t header_data = f::read_u64(b, f::kDataOffsetAt);
    // Offsets in the header are not free choices; each must equal the one computed here. Two
    // satellites end the index at 64 + 192 = 256, so the data offset must be 4096.
    if (header_data != data_offset) {
        return std::unexpected(parse_error("data offset must be " + std::to_string(data_offset) + ", got " +
                                           std::to_string(header_data)));
    }
    // The min keeps the span inside a store that ends before the data offset. Such a store is
    // still refused further down, by a payload's bounds or by the final cursor test; one with no
    // satellites has to be exactly 4096 bytes long.
    if (!f::zero_filled(b.subspan(index_end, std::min(data_offset, size) - index_end))) {
        return std::unexpected(zero_fill("index padding"));
    }

    // Satellites.
    std::size_t cursor = data_offset;
    out.satellites.reserve(n);
    out.series.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        interrupt::poll();
        const std::size_t e = f::kIndexOffset + i * f::kEntryBytes;
        const std::uint8_t letter = b[e + f::entry::kLetter];
        const auto system = id::system_from_letter(static_cast<char>(letter));
        if (!system) return std::unexpected(store_error::UnsupportedSystemTag{letter});
        // make refuses a PRN it does not accept for this system, and its own message is passed on
        // as the parse error.
        const auto made = GnssSatelliteId::make(*system, b[e + f::entry::kPrn]);
        if (!made) return std::unexpected(parse_error(made.error().display()));
        const GnssSatelliteId s = *made;
        // The order is checked as entries arrive because series() finds satellites by binary
        // search, which gives wrong answers on an unsorted list.
        if (i > 0 && !(out.satellites.back() < s)) return std::unexpected(parse_error(std::string(f::kNotSorted)));
        if (!f::zero_filled(b.subspan(e + 2, 2)) || !f::zero_filled(b.subspan(e + f::entry::kReservedTail, 8))) {
            return std::unexpected(zero_fill("satellite index reserved bytes"));
        }
        const std::uint32_t pn = f::read_u32(b, e + f::entry::kPositionCount);
        if (pn < 2) return std::unexpected(parse_error(f::invalid_position_count(s, pn)));
        // Each payload starts at the next 4096 boundary after the one before. If that one ended at
        // 5000, this one must start at 8192 and the 3192 bytes between must be zero; for the first
        // satellite the cursor is already aligned and the gap is empty.
        const auto aligned = f::align_up(cursor);
        if (!aligned) return std::unexpected(parse_error("aligned offset overflows usize"));
        // The cursor can equal or pass the store's end here, and a subspan starting past the end
        // is undefined; the bounds test on the payload below refuses those stores.
        if (cursor < size && !f::zero_filled(b.subspan(cursor, std::min(*aligned, size) - cursor))) {
            return std::unexpected(zero_fill("satellite padding"));
        }
        const std::uint64_t payload = f::read_u64(b, e + f::entry::kPayloadOffset);
        if (payload != *aligned) {
            return std::unexpected(parse_error("satellite " + s.token() + " data offset must be " +
                                               std::to_string(*aligned) + ", got " + std::to_string(payload)));
        }
        const std::uint64_t payload_len = f::read_u64(b, e + f::entry::kPayloadLength);
        // Tested before the addition, since a wrapped sum would give a small payload end that
        // passes the size test.
        if (payload > UINT64_MAX - payload_len) {
            return std::unexpected(parse_error("satellite " + s.token() + " data end overflows usize"));
        }
        const std::uint64_t payload_end = payload + payload_len;
        if (payload_end > size) {
            return std::unexpected(store_error::OutOfBounds{s, "satellite data", payload, payload_len, size});
        }
        // The store sum has matched by now, so a mismatch here means that the entry's own checksum
        // disagrees with the payload, and the error can name the satellite.
        if (!attested) {
            const std::uint64_t expected = f::read_u64(b, e + f::entry::kPayloadChecksum);
            const std::uint64_t found = f::payload_checksum(b.subspan(payload, payload_len));
            if (found != expected) return std::unexpected(store_error::SatelliteChecksumMismatch{s, expected, found});
        }

        MmapSeries series;
        PayloadReader r(b, s, payload);
        const std::uint32_t m = f::read_u32(b, e + f::entry::kClockNodeCount);
        const std::uint32_t a = f::read_u32(b, e + f::entry::kClockArcCount);
        // The calls must stay in the format's order, as each one expects its offset at the point
        // where the one before stopped. Only x has to increase; kx, ky and kz need finite values
        // and no order.
        auto x = r.doubles(e, f::entry::kPositionX, pn, "position x", true);
        if (!x) return std::unexpected(std::move(x.error()));
        auto kx = r.doubles(e, f::entry::kPositionKx, pn, "position kx", false);
        if (!kx) return std::unexpected(std::move(kx.error()));
        auto ky = r.doubles(e, f::entry::kPositionKy, pn, "position ky", false);
        if (!ky) return std::unexpected(std::move(ky.error()));
        auto kz = r.doubles(e, f::entry::kPositionKz, pn, "position kz", false);
        if (!kz) return std::unexpected(std::move(kz.error()));
        series.x = *x;
        series.kx = *kx;
        series.ky = *ky;
        series.kz = *kz;
        if (version == 2) {
            // Widened before multiplying, so that three times a large 32-bit node count does not
            // wrap.
            auto pa = r.accuracies(3 * std::size_t{pn}, "position accuracy");
            if (!pa) return std::unexpected(std::move(pa.error()));
            auto ca = r.accuracies(m, "clock accuracy");
            if (!ca) return std::unexpected(std::move(ca.error()));
            series.position_accuracies.resize(pn);
            for (std::size_t k = 0; k < pn; ++k) {
                // The file stores the accuracies node by node, three to a node: node 1 takes
                // entries 3, 4 and 5.
                series.position_accuracies[k] = {(*pa)[3 * k], (*pa)[3 * k + 1], (*pa)[3 * k + 2]};
            }
            series.clock_accuracies = std::move(*ca);
        }
        // This offset also catches a wrong layout before it. In version 2, 3 position nodes and 2
        // clock nodes put 96 bytes of position arrays, 144 of position accuracy and 32 of clock
        // accuracy first, so a payload at 4096 has its clock nodes at 4368.
        if (auto o = r.expect_offset(e, f::entry::kClockNodes, "clock nodes"); !o) {
            return std::unexpected(std::move(o.error()));
        }
        auto cn = r.claim(m, f::kClockNodeBytes, "clock nodes");
        if (!cn) return std::unexpected(std::move(cn.error()));
        // Version 1 holds no accuracies, so each node gets unknown ones. Both versions then leave
        // accuracy lists as long as their node lists, and the variance query needs no version
        // test.
        if (version == 1) {
            // Sized from the node count only once the nodes are known to lie
            // inside the store: the count is the file's word until then.
            const auto u = Sp3AccuracyValue::unknown();
            series.position_accuracies.assign(pn, {u, u, u});
            series.clock_accuracies.assign(m, u);
        }
        // Unlike the position arrays, clock nodes are copied out of the store into ClockNode
        // records. The claim above has already bounded the count.
        series.clock_nodes.reserve(m);
        for (std::size_t j = 0; j < m; ++j) {
            const std::size_t rec = *cn + j * f::kClockNodeBytes;
            const double epoch = f::read_f64(b, rec);
            const double value = f::read_f64(b, rec + 8);
            if (!std::isfinite(epoch) || !std::isfinite(value)) {
                return std::unexpected(parse_error(f::clock_node_not_finite(s, j)));
            }
            const std::uint8_t event = b[rec + 16];
            if (event > 1) return std::unexpected(parse_error(f::clock_node_event(s, j, event)));
            if (!f::zero_filled(b.subspan(rec + 17, 7))) return std::unexpected(zero_fill("clock node reserved bytes"));
            series.clock_nodes.push_back(ClockNode{epoch, value, event});
        }
        // Starting at 1 lets a satellite with no clock nodes or a single one pass.
        for (std::size_t j = 1; j < m; ++j) {
            if (!(series.clock_nodes[j].epoch_j2000_s > series.clock_nodes[j - 1].epoch_j2000_s)) {
                return std::unexpected(parse_error(f::clock_nodes_not_increasing(s)));
            }
        }
        if (auto o = r.expect_offset(e, f::entry::kClockArcIndex, "clock arc index"); !o) {
            return std::unexpected(std::move(o.error()));
        }
        auto arc_index = r.claim(a, f::kClockArcBytes, "clock arc index");
        if (!arc_index) return std::unexpected(std::move(arc_index.error()));
        series.clock_arcs.reserve(a);
        for (std::size_t j = 0; j < a; ++j) {
            const std::size_t rec = *arc_index + j * f::kClockArcBytes;
            const std::uint32_t nodes = f::read_u32(b, rec + f::arc::kNodeCount);
            // An empty arc must be refused before the count test below, where 0 - 1 would wrap to
            // 4294967295 in unsigned arithmetic.
            if (nodes == 0) return std::unexpected(parse_error(f::clock_arc_empty(s, j)));
            const std::uint32_t k = f::read_u32(b, rec + f::arc::kCoefficientCount);
            // An arc has one cubic for each interval between neighbouring nodes: 5 nodes need 4
            // values in each coefficient array. A one-node arc is allowed and has four empty
            // arrays.
            if (k != nodes - 1) {
                return std::unexpected(parse_error("satellite " + s.token() + " clock arc " + std::to_string(j) +
                                                   " coefficient count " + std::to_string(k) +
                                                   " does not match node count " + std::to_string(nodes)));
            }
            if (!f::zero_filled(b.subspan(rec + f::arc::kReserved, 16))) {
                return std::unexpected(zero_fill("clock arc reserved bytes"));
            }
            MmapClockArc arc;
            arc.node_count = nodes;
            // Offset fields are now read from the arc's own record instead of the index entry. The
            // arrays themselves come after the whole arc table, arc by arc, with x first and then
            // c0 to c3.
            auto ax = r.doubles(rec, f::arc::kX, nodes, "clock arc x", true);
            if (!ax) return std::unexpected(std::move(ax.error()));
            arc.x = *ax;
            for (std::size_t q = 0; q < 4; ++q) {
                // An empty coefficient array still needs its offset field to equal the cursor,
                // because the offset is compared whatever the count.
                auto cq = r.doubles(rec, f::arc::kC0 + 8 * q, k, f::kArcCoefficientNames[q], false);
                if (!cq) return std::unexpected(std::move(cq.error()));
                arc.c[q] = *cq;
            }
            series.clock_arcs.push_back(arc);
        }
        // The individual claims were held only to the store's size. This equality is what refuses
        // a payload whose arrays run on into the next one or stop short of the declared length.
        if (r.cursor() != payload_end) {
            return std::unexpected(parse_error("satellite " + s.token() + " data length must be " +
                                               std::to_string(r.cursor() - payload) + ", got " +
                                               std::to_string(payload_len)));
        }
        if (std::binary_search(out.satellites.begin(), out.satellites.end(), s)) {
            return std::unexpected(store_error::DuplicateSatellite{s});
        }
        // Worked out once at open time from the x values in the payload, so position queries can
        // pass the facts along with the arrays.
        series.facts = interp::PositionNodeFacts::of(
            pn, interp::NodeEpochAccessor::from_bytes(b.data() + series.x.offset));
        out.satellites.push_back(s);
        out.series.push_back(std::move(series));
        // The next round checks its padding from here, so no byte between payloads goes
        // unexamined.
        cursor = payload_end;
    }
    // Nothing may follow the last payload, not even padding up to the next boundary.
    if (cursor != size) {
        return std::unexpected(parse_error("satellite payloads end at byte " + std::to_string(cursor) +
                                           " but the store has " + std::to_string(size) + " bytes"));
    }
    return out;
}

// The doubles are read in place, so the backing must start 8-byte aligned;
// owned buffers and mappings always do, a borrowed slice might not.
ArtifactBytes aligned_backing(ArtifactBytes backing) {
    // Returns the backing untouched when it is aligned, otherwise an owned copy, which costs a
    // second buffer as large as the store. Offsets mean the same in both, so nothing else depends
    // on which one comes back.
    const auto address = reinterpret_cast<std::uintptr_t>(backing.bytes().data());
    if (address % alignof(double) == 0) return backing;
    const auto bytes = backing.bytes();
    return ArtifactBytes::owned(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
}

// ------------------------------------------------------------ clock arcs

// A satellite's arcs as views into the store, for the in-memory clock's
// arc choice and cubic.
struct MappedArcs {
    // Both members only borrow, so an instance must not outlive the store or the series its arcs
    // come from. The clock queries build one on the stack for a single call.
    const MmapPreciseEphemerisInterpolant& store;
    std::span<const MmapClockArc> arcs;

    interp::ClockArcViews views() const {
        // The callback captures nothing and gets this object through `context`, so the returned
        // views can be used only while it lives. An arc's spans are made when that arc is asked
        // for, and no list of views is allocated.
        return interp::ClockArcViews(arcs.size(), this, [](const void* context, std::size_t j) {
            const auto& self = *static_cast<const MappedArcs*>(context);
            const MmapClockArc& a = self.arcs[j];
            const auto view = [&](const MappedArray& m) { return self.store.doubles(m); };
            return interp::ClockArcView{view(a.x), {view(a.c[0]), view(a.c[1]), view(a.c[2]), view(a.c[3])}};
        });
    }
};

// Sets the position and clock only; the other members keep the defaults of Sp3State. An empty
// clock is a normal result and not an error.
Sp3State state_of(const std::array<double, 3>& position, std::optional<double> clock) {
    Sp3State s;
    s.position_m = position;
    s.clock_s = clock;
    return s;
}

error::Error unknown(GnssSatelliteId satellite) { return error::Error(error::UnknownSatellite{satellite}); }

}  // namespace

std::string_view digest_provenance_name(DigestProvenance provenance) {
    return provenance == DigestProvenance::Attested ? "attested" : "verified";
}

// -------------------------------------------------------------- opening

MmapPreciseEphemerisInterpolant::OpenResult MmapPreciseEphemerisInterpolant::from_vec(std::vector<std::uint8_t> bytes) {
    // Without an attested checksum the parse computes every sum, so bytes that come in this way
    // are fully hashed before the store can be used.
    return from_mapped_backing(ArtifactBytes::owned(std::move(bytes)), std::nullopt);
}

MmapPreciseEphemerisInterpolant::OpenResult MmapPreciseEphemerisInterpolant::from_mapped_backing(
    ArtifactBytes backing, std::optional<std::uint64_t> attested_checksum) {
    // Alignment has to be settled before the parse, because the bytes that are checked must be the
    // ones that are kept and later read as doubles.
    backing = aligned_backing(std::move(backing));
    auto parsed = parse_store(backing.bytes(), attested_checksum);
    if (!parsed) return std::unexpected(std::move(parsed.error()));
    // The object is filled only after the parse has passed, so a refused store leaves no
    // half-built interpolant. Moving the backing in last is fine, as the series refer to it by
    // offset.
    MmapPreciseEphemerisInterpolant out;
    out.attested_checksum_ = attested_checksum;
    out.satellites_ = std::move(parsed->satellites);
    out.series_ = std::move(parsed->series);
    out.gap_threshold_factor_ = parsed->gap_threshold_factor;
    out.time_scale_ = parsed->time_scale;
    out.backing_ = std::move(backing);
    return out;
}

MmapPreciseEphemerisInterpolant::OpenResult MmapPreciseEphemerisInterpolant::from_path_attested(
    const std::filesystem::path& path, std::uint64_t claimed_checksum) {
    // A failure to map comes back as an Io error with the path, the system's message and its code.
    // The claimed checksum is compared with the header field only; verify() does the hashing that
    // is left out here.
    auto mapped = artifact_bytes::map_file_read_only(path);
    if (!mapped) return std::unexpected(store_error::Io{path.string(), mapped.error().message(), mapped.error().value()});
    return from_mapped_backing(std::move(*mapped), claimed_checksum);
}

std::expected<void, PreciseInterpolantStoreError> MmapPreciseEphemerisInterpolant::verify() {
    // The store is marked only when the full check passes; after a failure it stays as it was and
    // the caller gets the error.
    auto checked = check();
    if (checked) mark_verified();
    return checked;
}

std::expected<void, PreciseInterpolantStoreError> MmapPreciseEphemerisInterpolant::check() const {
    // Parses again with no attested sum, which makes parse_store compute the store and payload
    // checksums. The parsed result is dropped, so the series in use are not replaced.
    auto parsed = parse_store(backing_.bytes(), std::nullopt);
    if (!parsed) return std::unexpected(std::move(parsed.error()));
    return {};
}

std::uint64_t MmapPreciseEphemerisInterpolant::checksum64() const {
    // An attested sum is returned at once, having matched the header at open time. Otherwise the
    // whole store is hashed on each call, as the result is not kept.
    if (attested_checksum_) return *attested_checksum_;
    return f::store_checksum(backing_.bytes());
}

const MmapSeries* MmapPreciseEphemerisInterpolant::series(GnssSatelliteId satellite) const {
    // lower_bound gives the first satellite not less than the one asked for, so a missing one
    // lands on a neighbour or the end, and both cases must be tested. The result points into
    // series_ and is null when the store lacks the satellite.
    const auto it = std::lower_bound(satellites_.begin(), satellites_.end(), satellite);
    if (it == satellites_.end() || *it != satellite) return nullptr;
    return &series_[static_cast<std::size_t>(it - satellites_.begin())];
}

std::span<const double> MmapPreciseEphemerisInterpolant::doubles(const MappedArray& array) const noexcept {
    // There is no bounds or alignment check here. The parse has placed each array inside the
    // backing at a multiple of 8 bytes, and aligned_backing has put the start on such a multiple
    // as well.
    return {reinterpret_cast<const double*>(backing_.bytes().data() + array.offset), array.count};
}

// -------------------------------------------------------------- queries

std::expected<std::array<double, 3>, error::Error> MmapPreciseEphemerisInterpolant::position(
    GnssSatelliteId satellite, const MmapSeries& s, double whole, double fraction) const {
    // The epoch comes as whole seconds plus a fraction, so the fraction keeps digits that one
    // large double of seconds would lose. The gap factor is the store's own, read from its header
    // or defaulted.
    return interp::interpolate_precise_position_known(satellite, doubles(s.x), doubles(s.kx), doubles(s.ky),
                                                      doubles(s.kz), s.facts, whole, fraction, gap_threshold_factor_);
}

std::expected<std::array<double, 3>, error::Error> MmapPreciseEphemerisInterpolant::position(
    GnssSatelliteId satellite, const MmapSeries& s, const ExactEpochQuery& query) const {
    return interp::interpolate_precise_position_at_epoch_query_known(satellite, doubles(s.x), doubles(s.kx),
                                                                     doubles(s.ky), doubles(s.kz), s.facts,
                                                                     gap_threshold_factor_, query);
}

std::optional<double> MmapPreciseEphemerisInterpolant::clock(const MmapSeries& s, double t) const {
    // With fewer than two clock nodes there is no interval to interpolate in, so the result is
    // empty. The position queries still succeed and return a state without a clock.
    if (s.clock_nodes.size() < 2) return std::nullopt;
    const MappedArcs arcs{*this, s.clock_arcs};
    return interp::interpolate_fitted_clock(arcs.views(), t);
}

std::optional<double> MmapPreciseEphemerisInterpolant::clock(const MmapSeries& s,
                                                             const ExactEpochQuery& query) const {
    // The same rule as for a plain time, so both kinds of query agree on which satellites have a
    // clock.
    if (s.clock_nodes.size() < 2) return std::nullopt;
    const MappedArcs arcs{*this, s.clock_arcs};
    return interp::interpolate_fitted_clock_at_epoch_query(arcs.views(), query);
}

std::expected<Sp3State, error::Error> MmapPreciseEphemerisInterpolant::position_at_j2000_seconds(
    GnssSatelliteId satellite, double t) const {
    const MmapSeries* s = series(satellite);
    if (!s) return std::unexpected(unknown(satellite));
    // floor and not truncation, so the fraction is not negative for times before J2000 either:
    // -0.25 splits into -1 and 0.75. The clock takes t unsplit.
    const double whole = std::floor(t);
    auto p = position(satellite, *s, whole, t - whole);
    if (!p) return std::unexpected(std::move(p.error()));
    return state_of(*p, clock(*s, t));
}

std::expected<Sp3State, error::Error> MmapPreciseEphemerisInterpolant::position_at_epoch_query(
    GnssSatelliteId satellite, const ExactEpochQuery& query) const {
    const MmapSeries* s = series(satellite);
    if (!s) return std::unexpected(unknown(satellite));
    // The query is handed on as it is, without first being rounded to one double. A failed
    // position ends the call before the clock is looked at.
    auto p = position(satellite, *s, query);
    if (!p) return std::unexpected(std::move(p.error()));
    return state_of(*p, clock(*s, query));
}

std::expected<std::array<double, 3>, error::Error> MmapPreciseEphemerisInterpolant::position_after_ephpos_step(
    GnssSatelliteId satellite, double t) const {
    const MmapSeries* s = series(satellite);
    if (!s) return std::unexpected(unknown(satellite));
    // The helper returns the stepped time already split in two, which feeds the same position
    // overload as the plain query. No clock is computed.
    const auto [whole, fraction] = interp::split_after_ephpos_step(t);
    return position(satellite, *s, whole, fraction);
}

std::expected<std::array<double, 3>, error::Error>
MmapPreciseEphemerisInterpolant::position_after_ephpos_step_at_epoch_query(GnssSatelliteId satellite,
                                                                           const ExactEpochQuery& query) const {
    const MmapSeries* s = series(satellite);
    if (!s) return std::unexpected(unknown(satellite));
    // The step is added to the exact query itself. When the sum cannot be formed the caller gets
    // EpochOutOfRange, and no interpolation is tried.
    const auto stepped = query.checked_add_binary_seconds(interp::kEphposStepS);
    if (!stepped) return std::unexpected(error::Error(error::EpochOutOfRange{}));
    return position(satellite, *s, *stepped);
}

double MmapPreciseEphemerisInterpolant::accuracy_variance_at_epoch_query(GnssSatelliteId satellite,
                                                                         const ExactEpochQuery& query) const {
    const MmapSeries* s = series(satellite);
    // This query has no error channel: a satellite the store does not hold gives 0.0, which reads
    // the same as a variance of zero.
    if (!s) return 0.0;
    // The accuracy lists must match the x values and the clock nodes index by index. The parse
    // sees to that for both versions, with unknown entries where the file has none.
    return interp::precise_accuracy_variance_m2(doubles(s->x), s->position_accuracies, s->clock_nodes,
                                                s->clock_accuracies, gap_threshold_factor_, query);
}

}  // namespace veldrian_core::sp3::store
