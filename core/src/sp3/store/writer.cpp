/*
 * Builds a store as one byte buffer in two passes over the same satellites. The first pass checks
 * the data and gives the arrays their byte offsets, with a running cursor that hands the end of
 * one payload to the next. The second writes header, index entries and payloads at exactly those
 * offsets, so it carries no checks of its own and depends on the first having finished. Checksums
 * follow the bytes they cover: one after each payload, then one for the whole buffer. The other
 * entry points gather borrowed pointers and spans into an image and hand it to the encoder.
 */
#include "sp3/store/writer.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <string>

#include "interrupt/interrupt.hpp"
#include "sp3/interp/interpolant.hpp"
#include "sp3/sp3.hpp"
#include "sp3/store/format.hpp"

namespace veldrian_core::sp3::store {

namespace {

namespace f = format;
using interp::ClockSplineArc;
using interp::PreciseSatSeries;

using Result = std::expected<std::vector<std::uint8_t>, PreciseInterpolantStoreError>;

PreciseInterpolantStoreError parse_error(std::string message) {
    return PreciseInterpolantStoreError::parse(std::move(message));
}

// Byte offsets of one clock arc, counted from the start of the store: its fixed-size index record,
// its epochs and its four coefficient arrays.
struct ArcPlacement {
    std::size_t record = 0;
    std::size_t x = 0;
    std::array<std::size_t, 4> c{};
};

// Byte offsets of one satellite's arrays, counted from the start of the store. The arrays lie back
// to back from payload to end in the order of the members, and arcs[j] belongs to clock_arcs[j].
struct Placement {
    std::size_t payload = 0;
    std::size_t x = 0, kx = 0, ky = 0, kz = 0;
    std::size_t position_accuracy = 0;
    std::size_t clock_accuracy = 0;
    std::size_t clock_nodes = 0;
    std::size_t arc_index = 0;
    std::vector<ArcPlacement> arcs;
    std::size_t end = 0;
};

// Advances the cursor by count * width bytes; none on overflow.
class Cursor {
public:
    explicit Cursor(std::size_t at) : at_(at) {}
    std::size_t at() const { return at_; }
    // Returns the start of the placed range: a cursor at 128 given 3 values of 8 bytes returns 128
    // and moves to 152. A refused call leaves the cursor where it was.
    std::optional<std::size_t> place(std::size_t count, std::size_t width) {
        // Tested by division because an unsigned product would wrap silently to a small size; the
        // zero test guards the division.
        if (width != 0 && count > SIZE_MAX / width) return std::nullopt;
        const std::size_t bytes = count * width;
        if (at_ > SIZE_MAX - bytes) return std::nullopt;
        const std::size_t start = at_;
        at_ += bytes;
        return start;
    }

private:
    std::size_t at_;
};

// Finiteness is settled for the whole array before order, so an infinity in an increasing array is
// reported by its index as not finite. An empty array passes.
std::optional<PreciseInterpolantStoreError> check_values(GnssSatelliteId s, std::string_view name,
                                                         std::span<const double> values, bool increasing) {
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (!std::isfinite(values[i])) return parse_error(f::value_not_finite(s, name, i));
    }
    if (increasing) {
        for (std::size_t i = 1; i < values.size(); ++i) {
            // The negated comparison refuses two equal values as well as a falling pair.
            if (!(values[i] > values[i - 1])) return parse_error(f::not_strictly_increasing(s, name));
        }
    }
    return std::nullopt;
}

// Encodes the accuracy as it would be stored and runs it through the format's own decoder, so the
// writer accepts exactly the tag and value pairs that decode_accuracy accepts.
std::optional<PreciseInterpolantStoreError> check_accuracy(GnssSatelliteId s, std::string_view name, std::size_t index,
                                                           const Sp3AccuracyValue& v) {
    const std::uint8_t tag = f::accuracy_tag(v);
    const double value = f::accuracy_stored_value(v);
    if (!f::decode_accuracy(tag, value)) return parse_error(f::invalid_accuracy(s, name, index, tag, value));
    return std::nullopt;
}

// What the reader requires of a satellite's nodes, checked before any byte
// is laid out.
std::optional<PreciseInterpolantStoreError> check_series(GnssSatelliteId s, const PreciseSatSeries& p) {
    const std::size_t n = p.node_j2000_s.size();
    if (n < 2) return parse_error(f::invalid_position_count(s, n));
    // In these labels x is the node epoch, and kx, ky and kz are the three coordinates in km.
    if (auto e = check_values(s, "position x", p.node_j2000_s, true)) return e;
    if (auto e = check_values(s, "position kx", p.x_km, false)) return e;
    if (auto e = check_values(s, "position ky", p.y_km, false)) return e;
    if (auto e = check_values(s, "position kz", p.z_km, false)) return e;
    for (std::size_t i = 0; i < p.accuracies.size(); ++i) {
        for (std::size_t axis = 0; axis < 3; ++axis) {
            // The reported index is flat: node 2, axis 1 gives 3 * 2 + 1 = 7, the same order in
            // which encode_store writes the values.
            if (auto e = check_accuracy(s, "position accuracy", 3 * i + axis, p.accuracies[i][axis])) return e;
        }
    }
    for (std::size_t j = 0; j < p.clock_accuracies.size(); ++j) {
        if (auto e = check_accuracy(s, "clock accuracy", j, p.clock_accuracies[j])) return e;
    }
    for (std::size_t j = 0; j < p.clock_nodes.size(); ++j) {
        const interp::ClockNode& c = p.clock_nodes[j];
        if (!std::isfinite(c.epoch_j2000_s) || !std::isfinite(c.clock_us)) {
            return parse_error(f::clock_node_not_finite(s, j));
        }
        if (c.event > 1) return parse_error(f::clock_node_event(s, j, c.event));
    }
    // Starts at the second node, so a satellite with no clock nodes, or just one, passes; unlike
    // positions, clocks have no minimum count here.
    for (std::size_t j = 1; j < p.clock_nodes.size(); ++j) {
        if (!(p.clock_nodes[j].epoch_j2000_s > p.clock_nodes[j - 1].epoch_j2000_s)) {
            return parse_error(f::clock_nodes_not_increasing(s));
        }
    }
    return std::nullopt;
}

// Needs a non-null series, which encode_store tests first. Array lengths are compared before
// values, and the fixed arrays are placed before the arcs, whose own shape and values are checked
// one arc at a time.
std::expected<Placement, PreciseInterpolantStoreError> lay_out(const StoreSatelliteImage& sat, std::size_t cursor) {
    const GnssSatelliteId s = sat.satellite;
    // Aligns the payload start alone. A gap between the previous satellite's end and this offset
    // belongs to neither payload and keeps the zeros of the allocation.
    const auto aligned = f::align_up(cursor);
    if (!aligned) return std::unexpected(parse_error("aligned offset overflows usize"));
    const PreciseSatSeries& p = *sat.series;
    const std::size_t n = p.node_j2000_s.size();
    const std::size_t m = p.clock_nodes.size();
    // The index entry holds a single position count for all four arrays, so differing lengths
    // could not be expressed.
    if (p.x_km.size() != n || p.y_km.size() != n || p.z_km.size() != n) {
        return std::unexpected(parse_error("satellite " + s.token() + " position arrays do not align"));
    }
    if (p.accuracies.size() != n || p.clock_accuracies.size() != m) {
        return std::unexpected(
            parse_error("satellite " + s.token() + " accuracy arrays do not align with their node arrays"));
    }
    if (auto e = check_series(s, p)) return std::unexpected(std::move(*e));

    const auto overflow = [] { return std::unexpected(parse_error("byte cursor overflows usize")); };
    Placement out;
    out.payload = *aligned;
    Cursor c(*aligned);
    // Declarators are evaluated left to right, so this order is the order of the arrays in the
    // payload. The index entry gets no offset for the two accuracy arrays; their place follows
    // from the kz offset and the counts, so reordering here changes the format.
    const auto x = c.place(n, 8), kx = c.place(n, 8), ky = c.place(n, 8), kz = c.place(n, 8);
    const auto pa = c.place(3 * n, f::kAccuracyBytes), ca = c.place(m, f::kAccuracyBytes);
    const auto cn = c.place(m, f::kClockNodeBytes), ai = c.place(sat.clock_arcs.size(), f::kClockArcBytes);
    // A failed placement does not stop the ones after it, so all results are tested before any is
    // read.
    if (!x || !kx || !ky || !kz || !pa || !ca || !cn || !ai) return overflow();
    out.x = *x;
    out.kx = *kx;
    out.ky = *ky;
    out.kz = *kz;
    out.position_accuracy = *pa;
    out.clock_accuracy = *ca;
    out.clock_nodes = *cn;
    out.arc_index = *ai;
    // The records of all arcs are already reserved as one block, so the arrays of the first arc
    // start right after the last record.
    for (std::size_t j = 0; j < sat.clock_arcs.size(); ++j) {
        const ClockSplineArc& arc = sat.clock_arcs[j];
        const std::size_t nodes = arc.node_count();
        if (nodes == 0) return std::unexpected(parse_error(f::clock_arc_empty(s, j)));
        // Each coefficient array has one value per interval: 5 nodes need 4. The empty arc is
        // refused first, since 0 - 1 would wrap. An arc of one node passes with four empty arrays.
        const std::size_t k = nodes - 1;
        if (arc.c0.size() != k || arc.c1.size() != k || arc.c2.size() != k || arc.c3.size() != k) {
            return std::unexpected(parse_error("clock arc coefficient shape is inconsistent"));
        }
        if (auto e = check_values(s, "clock arc x", arc.epochs_j2000_s, true)) return std::unexpected(std::move(*e));
        const std::array<const std::vector<double>*, 4> cs = {&arc.c0, &arc.c1, &arc.c2, &arc.c3};
        for (std::size_t q = 0; q < 4; ++q) {
            if (auto e = check_values(s, f::kArcCoefficientNames[q], *cs[q], false)) {
                return std::unexpected(std::move(*e));
            }
        }
        ArcPlacement a;
        // Cannot overflow, because the whole record block has been placed.
        a.record = out.arc_index + j * f::kClockArcBytes;
        const auto ax = c.place(nodes, 8);
        if (!ax) return overflow();
        a.x = *ax;
        for (std::size_t q = 0; q < 4; ++q) {
            const auto at = c.place(k, 8);
            if (!at) return overflow();
            a.c[q] = *at;
        }
        out.arcs.push_back(a);
    }
    // Not rounded up, so the payload length stays exact; the next lay_out call does the aligning.
    out.end = c.at();
    return out;
}

// Packs the values 8 bytes apart without a bounds test of its own; the offset must come from a
// Placement that reserved room for all of them.
void write_doubles(std::span<std::uint8_t> b, std::size_t at, std::span<const double> values) {
    for (std::size_t i = 0; i < values.size(); ++i) f::write_f64(b, at + 8 * i, values[i]);
}

// The tag takes the first byte and the value starts at byte 8; the bytes between are not written
// and stay zero.
void write_accuracy(std::span<std::uint8_t> b, std::size_t at, const Sp3AccuracyValue& v) {
    b[at] = f::accuracy_tag(v);
    f::write_f64(b, at + 8, f::accuracy_stored_value(v));
}

// Guards the 32-bit casts of the second pass, which would otherwise drop high bits silently.
bool fits_u32(std::size_t v) { return v <= UINT32_MAX; }

}  // namespace

Result encode_store(const StoreImage& image) {
    const std::size_t n = image.satellites.size();
    // The index length is tested in two steps, product and then sum, so neither can wrap before
    // align_up sees it.
    if (n > SIZE_MAX / f::kEntryBytes) return std::unexpected(parse_error("satellite index length overflows usize"));
    if (n * f::kEntryBytes > SIZE_MAX - f::kIndexOffset) {
        return std::unexpected(parse_error("satellite index end overflows usize"));
    }
    const auto data_offset = f::align_up(f::kIndexOffset + n * f::kEntryBytes);
    if (!data_offset) return std::unexpected(parse_error("aligned offset overflows usize"));
    const double factor = image.gap_threshold_factor;
    // Negating the whole condition refuses NaN and infinity along with small factors; exactly 1.0
    // is refused too.
    if (!(std::isfinite(factor) && factor > 1.0)) return std::unexpected(parse_error(f::gap_factor_refused(factor)));

    // Layout pass: every check and every size before the one allocation.
    std::vector<Placement> placements;
    placements.reserve(n);
    std::size_t cursor = *data_offset;
    for (std::size_t i = 0; i < n; ++i) {
        interrupt::poll();
        const StoreSatelliteImage& sat = image.satellites[i];
        // The id is a plain struct that can be filled with any system and number, so make has to
        // accept it before it reaches the index.
        if (const auto valid = GnssSatelliteId::make(sat.satellite.system, sat.satellite.prn); !valid) {
            return std::unexpected(parse_error(valid.error().display()));
        }
        // Must precede lay_out, which dereferences the pointer. A null series is reported as zero
        // position nodes.
        if (sat.series == nullptr) return std::unexpected(parse_error(f::invalid_position_count(sat.satellite, 0)));
        // The strict comparison with the predecessor refuses duplicates as well as wrong order.
        if (i > 0 && !(image.satellites[i - 1].satellite < sat.satellite)) {
            return std::unexpected(parse_error(std::string(f::kNotSorted)));
        }
        auto placed = lay_out(sat, cursor);
        if (!placed) return std::unexpected(std::move(placed.error()));
        // The next satellite is laid out from here; after the loop, cursor is the total length of
        // the store.
        cursor = placed->end;
        placements.push_back(std::move(*placed));
    }
    if (!fits_u32(n)) return std::unexpected(parse_error("satellite count exceeds u32"));
    for (const StoreSatelliteImage& sat : image.satellites) {
        const PreciseSatSeries& p = *sat.series;
        if (!fits_u32(p.node_j2000_s.size())) return std::unexpected(parse_error("position count exceeds u32"));
        if (!fits_u32(p.clock_nodes.size())) return std::unexpected(parse_error("clock node count exceeds u32"));
        if (!fits_u32(sat.clock_arcs.size())) return std::unexpected(parse_error("clock arc count exceeds u32"));
        for (const ClockSplineArc& arc : sat.clock_arcs) {
            if (!fits_u32(arc.node_count())) return std::unexpected(parse_error("clock arc node count exceeds u32"));
            if (!fits_u32(arc.c0.size())) {
                return std::unexpected(parse_error("clock arc coefficient count exceeds u32"));
            }
        }
    }

    // Zero filling gives gaps and unwritten bytes a fixed value, so they never vary between runs.
    std::vector<std::uint8_t> out(cursor, 0);
    const std::span<std::uint8_t> b(out);

    std::copy(f::kMagic.begin(), f::kMagic.end(), out.begin());
    f::write_u16(b, f::kVersionAt, f::kWriterVersion);
    b[f::kTimeScaleAt] = f::time_scale_tag(image.time_scale);
    f::write_u32(b, f::kCountAt, static_cast<std::uint32_t>(n));
    f::write_u64(b, f::kIndexOffsetAt, f::kIndexOffset);
    f::write_u64(b, f::kDataOffsetAt, *data_offset);
    f::write_u64(b, f::kTotalLengthAt, cursor);
    // The default factor is left as zero bytes, so products with default
    // options give stores that differ only where their data differ.
    if (factor != f::kDefaultGapFactor) f::write_f64(b, f::kGapFactorAt, factor);

    for (std::size_t i = 0; i < n; ++i) {
        interrupt::poll();
        const StoreSatelliteImage& sat = image.satellites[i];
        const PreciseSatSeries& p = *sat.series;
        // Both passes run in satellite order, so the same index pairs a satellite with its
        // offsets.
        const Placement& at = placements[i];
        const std::size_t e = f::kIndexOffset + i * f::kEntryBytes;
        b[e + f::entry::kLetter] = static_cast<std::uint8_t>(id::system_letter(sat.satellite.system));
        b[e + f::entry::kPrn] = sat.satellite.prn;
        f::write_u32(b, e + f::entry::kPositionCount, static_cast<std::uint32_t>(p.node_j2000_s.size()));
        f::write_u32(b, e + f::entry::kClockNodeCount, static_cast<std::uint32_t>(p.clock_nodes.size()));
        f::write_u32(b, e + f::entry::kClockArcCount, static_cast<std::uint32_t>(sat.clock_arcs.size()));
        f::write_u64(b, e + f::entry::kPositionX, at.x);
        f::write_u64(b, e + f::entry::kPositionKx, at.kx);
        f::write_u64(b, e + f::entry::kPositionKy, at.ky);
        f::write_u64(b, e + f::entry::kPositionKz, at.kz);
        f::write_u64(b, e + f::entry::kClockNodes, at.clock_nodes);
        f::write_u64(b, e + f::entry::kClockArcIndex, at.arc_index);
        f::write_u64(b, e + f::entry::kPayloadOffset, at.payload);
        f::write_u64(b, e + f::entry::kPayloadLength, at.end - at.payload);

        write_doubles(b, at.x, p.node_j2000_s);
        write_doubles(b, at.kx, p.x_km);
        write_doubles(b, at.ky, p.y_km);
        write_doubles(b, at.kz, p.z_km);
        for (std::size_t k = 0; k < p.accuracies.size(); ++k) {
            for (std::size_t axis = 0; axis < 3; ++axis) {
                write_accuracy(b, at.position_accuracy + (3 * k + axis) * f::kAccuracyBytes, p.accuracies[k][axis]);
            }
        }
        for (std::size_t k = 0; k < p.clock_accuracies.size(); ++k) {
            write_accuracy(b, at.clock_accuracy + k * f::kAccuracyBytes, p.clock_accuracies[k]);
        }
        for (std::size_t k = 0; k < p.clock_nodes.size(); ++k) {
            const std::size_t r = at.clock_nodes + k * f::kClockNodeBytes;
            f::write_f64(b, r, p.clock_nodes[k].epoch_j2000_s);
            f::write_f64(b, r + 8, p.clock_nodes[k].clock_us);
            // check_series has already refused events above 1, so this loses nothing.
            b[r + 16] = p.clock_nodes[k].event == 1 ? 1 : 0;
        }
        for (std::size_t j = 0; j < sat.clock_arcs.size(); ++j) {
            const ClockSplineArc& arc = sat.clock_arcs[j];
            const ArcPlacement& a = at.arcs[j];
            f::write_u32(b, a.record + f::arc::kNodeCount, static_cast<std::uint32_t>(arc.node_count()));
            f::write_u32(b, a.record + f::arc::kCoefficientCount, static_cast<std::uint32_t>(arc.c0.size()));
            f::write_u64(b, a.record + f::arc::kX, a.x);
            for (std::size_t q = 0; q < 4; ++q) f::write_u64(b, a.record + f::arc::kC0 + 8 * q, a.c[q]);
            write_doubles(b, a.x, arc.epochs_j2000_s);
            write_doubles(b, a.c[0], arc.c0);
            write_doubles(b, a.c[1], arc.c1);
            write_doubles(b, a.c[2], arc.c2);
            write_doubles(b, a.c[3], arc.c3);
        }
        // Has to follow the payload's last write. The result goes into the index entry, outside
        // the bytes it covers.
        f::write_u64(b, e + f::entry::kPayloadChecksum, f::payload_checksum(b.subspan(at.payload, at.end - at.payload)));
    }
    // Has to be the last write: the checksum is taken with everything else in place and its own
    // field still zero.
    f::write_u64(b, f::kChecksumOffset, f::store_checksum(b));
    return out;
}

// Reads satellites and fitted series as parallel arrays, entry i of one belonging to entry i of
// the other. The image borrows from the interpolant, which outlives the call. Its order is passed
// on unchanged, and encode_store refuses it unless strictly ascending.
Result to_mmap_store_bytes(const interpolant::PreciseEphemerisInterpolant& interpolant) {
    StoreImage image;
    image.time_scale = interpolant.time_scale();
    image.gap_threshold_factor = interpolant.gap_threshold_factor();
    const auto& sats = interpolant.satellites();
    const auto& fitted = interpolant.fitted_series();
    image.satellites.reserve(sats.size());
    for (std::size_t i = 0; i < sats.size(); ++i) {
        image.satellites.push_back({sats[i], &fitted[i].series(), fitted[i].clock_arcs()});
    }
    return encode_store(image);
}

Result precise_interpolant_store_bytes(const Sp3& product) {
    return precise_interpolant_store_bytes(product, product.interpolation_options());
}

Result precise_interpolant_store_bytes(const Sp3& product, const Sp3InterpolationOptions& options) {
    // The satellites an interpolant of the product holds, in its order, read
    // from the product's fitted series in place: an interpolant would copy
    // them only for the writer to read them once.
    std::vector<GnssSatelliteId> satellites(product.header().satellites);
    // unique drops only neighbouring duplicates, so the sort comes first; it also gives the
    // ascending order that encode_store demands.
    std::sort(satellites.begin(), satellites.end());
    satellites.erase(std::unique(satellites.begin(), satellites.end()), satellites.end());
    StoreImage image;
    image.time_scale = product.header().time_scale;
    image.gap_threshold_factor = options.gap_threshold_factor;
    for (const GnssSatelliteId& satellite : satellites) {
        interrupt::poll();
        const interp::FittedPreciseSatSeries& fitted = product.precise_series(satellite);
        // Left out rather than passed on, because one satellite with fewer than two nodes makes
        // encode_store refuse the whole store.
        if (fitted.series().empty()) continue;
        // The pointer and span refer to the fitted series itself, which has to stay in place until
        // encode_store returns.
        image.satellites.push_back({satellite, &fitted.series(), fitted.clock_arcs()});
    }
    return encode_store(image);
}

}  // namespace veldrian_core::sp3::store
