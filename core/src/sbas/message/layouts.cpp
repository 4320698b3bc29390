// The 212-bit data field of every message family: read into records and
// written back with the width checks that keep a hand-built record from
// being truncated on the wire.
#include <algorithm>

#include "rtcm/bits.hpp"
#include "sbas/message/message.hpp"

namespace veldrian_core::sbas {
namespace {

using namespace sbas_encode_error;
using rtcm::bits::BitReader;
using rtcm::bits::BitWriter;

// Converts the 212-bit SBAS data field to and from typed records. Decoding picks a layout from the
// message type and pulls fields in wire order through one shared Reader. Encoding visits the
// record held by the message, and the matching Encoder overload pushes the same fields in the same
// order through a FieldWriter. The two directions are separate code, so a change to a width or to
// field order has to be made in both. Encoding stops at the first field, reserved layout or record
// count that does not fit and returns that error in a Result, with no bytes.
template <typename T = void>
using Result = std::expected<T, SbasEncodeError>;

// ---- decoding -------------------------------------------------------------

// Every layout consumes exactly 212 of the 216 bits held, so no read here
// can run out of input.
struct Reader {
    // Holds the read position, which each read advances. Helpers take the Reader by reference so
    // that the next read starts where they stopped.
    BitReader bits;
    std::uint64_t u(unsigned width) { return *bits.u(width); }
    std::int64_t i(unsigned width) { return *bits.i(width); }
    // Keeps the width next to the value because the encoder compares the widths with the layout
    // before it writes the segment back.
    SbasReservedSegment spare(unsigned width) { return {u(width), static_cast<std::uint8_t>(width)}; }
};

// Reads one 106-bit half whose first bit selects the layout. With the bit clear it is 1 + 2 * 51 +
// 2 + 1 = 106 bits, and with the bit set it is 1 + 102 + 2 + 1 - 0 spare, that is 1 + 6 + 8 + 4 *
// 11 + 4 * 8 + 13 + 2 = 106. Both forms have the same length, so whatever follows a half starts at
// a fixed offset.
SbasLongTermHalf decode_long_half(Reader& r) {
    SbasLongTermHalf half;
    half.velocity_code = r.u(1) != 0;
    if (!half.velocity_code) {
        // Two records without rates or a time of day. Those members keep their defaults of zero
        // and empty, which encode_long_half requires for this form.
        half.records.resize(2);
        for (auto& rec : half.records) {
            rec.monitored_index = static_cast<std::uint8_t>(r.u(6));
            rec.iode = static_cast<std::uint8_t>(r.u(8));
            rec.delta_x = static_cast<std::int32_t>(r.i(9));
            rec.delta_y = static_cast<std::int32_t>(r.i(9));
            rec.delta_z = static_cast<std::int32_t>(r.i(9));
            rec.delta_a_f0 = static_cast<std::int32_t>(r.i(10));
        }
        half.iodp = static_cast<std::uint8_t>(r.u(2));
        half.reserved.reserve(1);
        // This form has one bit left over. The other form fills its half completely and leaves
        // reserved empty.
        half.reserved.push_back(r.spare(1));
    } else {
        // One record with wider offsets, 11 bits each, plus rates and a time of day.
        half.records.resize(1);
        auto& rec = half.records[0];
        rec.monitored_index = static_cast<std::uint8_t>(r.u(6));
        rec.iode = static_cast<std::uint8_t>(r.u(8));
        rec.delta_x = static_cast<std::int32_t>(r.i(11));
        rec.delta_y = static_cast<std::int32_t>(r.i(11));
        rec.delta_z = static_cast<std::int32_t>(r.i(11));
        rec.delta_a_f0 = static_cast<std::int32_t>(r.i(11));
        rec.delta_x_rate = static_cast<std::int32_t>(r.i(8));
        rec.delta_y_rate = static_cast<std::int32_t>(r.i(8));
        rec.delta_z_rate = static_cast<std::int32_t>(r.i(8));
        rec.delta_a_f1 = static_cast<std::int32_t>(r.i(8));
        // Assigning engages the optional even when the 13 bits are zero, so a time of zero stays
        // distinct from no time at all.
        rec.time_of_day_s = static_cast<std::uint32_t>(r.u(13));
        half.iodp = static_cast<std::uint8_t>(r.u(2));
    }
    return half;
}

// Copies all 27 bytes, including the four bits past the 212-bit field. raw_data later refuses to
// write the copy back if any of those four bits is set.
std::vector<std::uint8_t> raw(std::span<const std::uint8_t, kDataBytes> data) {
    return std::vector<std::uint8_t>(data.begin(), data.end());
}

// ---- encoding -------------------------------------------------------------

class FieldWriter {
public:
    explicit FieldWriter(std::uint8_t message_type) : message_type_(message_type) {}

    // Appends an unsigned field, or refuses it without pushing any of its bits. The optional index
    // tells the error which array element was at fault.
    Result<> u(const char* field, std::uint64_t value, unsigned width,
               std::optional<std::size_t> index = std::nullopt) {
        // Any bit left after shifting out the field width means the value is too large: 4 in a
        // 2-bit field leaves 4 >> 2 = 1 and is refused, while 3 leaves 0. The width test comes
        // first because shifting a 64-bit value by 64 is undefined.
        if (width < 64 && (value >> width) != 0) [[unlikely]] {
            return refuse(field, index, static_cast<__int128>(value), width, false);
        }
        bits_.push_u(value, width);
        return {};
    }
    Result<> i(const char* field, std::int64_t value, unsigned width,
               std::optional<std::size_t> index = std::nullopt) {
        // Two's complement range of the field. A width of 9 gives -256 to 255, and a width of 12
        // gives -2048 to 2047. The width must be at least 1, or the shift count would wrap.
        const std::int64_t lo = -(std::int64_t{1} << (width - 1));
        const std::int64_t hi = (std::int64_t{1} << (width - 1)) - 1;
        if (value < lo || value > hi) [[unlikely]] {
            return refuse(field, index, value, width, true);
        }
        bits_.push_i(value, width);
        return {};
    }
    // Callers run reserved_layout first, so the width here is already known to match the layout
    // and only the value can still be refused.
    Result<> spare(std::uint64_t value, std::uint8_t width) { return u("reserved", value, width); }
    void flag(bool bit) { bits_.push_bit(bit); }
    // Writes the first n bits of bytes, most significant bit first. The caller must supply enough
    // bytes to cover n.
    void raw_bits(std::span<const std::uint8_t> bytes, std::size_t n) {
        std::size_t k = 0;
        for (; k + 8 <= n; k += 8) bits_.push_u(bytes[k / 8], 8);
        // The last partial byte gives its high bits. For n = 212 the loop stops at k = 208 after
        // 26 bytes, and the remaining 4 bits are bytes[26] >> 4.
        if (k < n) bits_.push_u(bytes[k / 8] >> (8 - (n - k)), static_cast<unsigned>(n - k));
    }

    std::uint8_t message_type() const { return message_type_; }
    std::vector<std::uint8_t> take() { return bits_.take_bytes(); }

private:
    // The value travels as a 128-bit integer so that one error type can hold both the full
    // unsigned and the full signed 64-bit range without changing the number.
    [[gnu::cold]] Result<> refuse(const char* field, std::optional<std::size_t> index, __int128 value,
                                  unsigned width, bool is_signed) const {
        return std::unexpected(SbasEncodeError{FieldOutOfRange{message_type_, field, index, value,
                                                                static_cast<std::uint8_t>(width), is_signed}});
    }

    BitWriter bits_;
    // Used for error reports and never pushed into the bits, since the data field does not contain
    // the message type.
    std::uint8_t message_type_;
};

// Returns the error from the enclosing function, or falls through on success. The do/while wrapper
// makes it a single statement, so it can be the whole body of an unbraced for loop. The expression
// is evaluated once, which matters because it writes bits.
#define SBAS_TRY(expr)                                   \
    do {                                                 \
        if (auto r_ = (expr); !r_) [[unlikely]]          \
            return std::unexpected(std::move(r_.error())); \
    } while (0)

// Requires the spare segments to have exactly the widths listed, in order. Callers rely on this
// before they index reserved, and an empty layout refuses a segment that the message has no room
// for, which would otherwise be dropped silently.
Result<> reserved_layout(std::uint8_t message_type, const char* part, const SbasReserved& reserved,
                         std::initializer_list<std::uint8_t> layout) {
    // The size comparison has to come first: this form of std::equal takes no end for the second
    // range and would read past a shorter reserved list.
    const bool same = reserved.size() == layout.size() &&
                      std::equal(layout.begin(), layout.end(), reserved.begin(),
                                 [](std::uint8_t w, const SbasReservedSegment& s) { return w == s.width; });
    if (same) return {};
    std::vector<std::uint8_t> found;
    found.reserve(reserved.size());
    for (const auto& s : reserved) found.push_back(s.width);
    return std::unexpected(SbasEncodeError{ReservedLayout{message_type, part, std::vector<std::uint8_t>(layout),
                                                          std::move(found)}});
}

// Writes an opaque data field after checking that nothing in it would be lost.
Result<> raw_data(FieldWriter& w, const std::vector<std::uint8_t>& data) {
    // Must precede the pad check, because back() on an empty vector is undefined.
    if (data.size() != kDataBytes) {
        return std::unexpected(SbasEncodeError{RawPayload{w.message_type(), data.size(), false}});
    }
    // 27 bytes hold 216 bits and the field uses 212, so the low four bits of the last byte would
    // not be written. A last byte of 0xA0 passes and 0xA1 is refused.
    if ((data.back() & 0x0F) != 0) {
        return std::unexpected(SbasEncodeError{RawPayload{w.message_type(), data.size(), true}});
    }
    w.raw_bits(data, kDataBits);
    return {};
}

// Writes the elements in array order at one common width and passes the position k along, so that
// an error names the element.
template <std::size_t N>
Result<> unsigned_array(FieldWriter& w, const char* field, const std::array<std::uint8_t, N>& values,
                        unsigned width) {
    for (std::size_t k = 0; k < N; ++k) SBAS_TRY(w.u(field, values[k], width, k));
    return {};
}

// Mirrors decode_long_half. The index says which half of the message is being written and appears
// in the errors specific to halves.
Result<> encode_long_half(FieldWriter& w, const SbasLongTermHalf& half, std::size_t index) {
    const std::size_t expected = half.velocity_code ? 1 : 2;
    // Checked before anything is written, and it is what makes the fixed record accesses below
    // valid for a hand-built vector of any length.
    if (half.records.size() != expected) {
        return std::unexpected(SbasEncodeError{LongTermRecordCount{
            w.message_type(), index, static_cast<std::uint8_t>(half.velocity_code), expected, half.records.size()}});
    }
    w.flag(half.velocity_code);
    if (half.velocity_code) {
        SBAS_TRY(reserved_layout(w.message_type(), "long-term half", half.reserved, {}));
        const auto& rec = half.records[0];
        // The 13 time bits are always present in this form, so an empty optional is an error and
        // is not written as zero, which would read back as a real time.
        if (!rec.time_of_day_s) {
            return std::unexpected(SbasEncodeError{LongTermMissingTimeOfDay{w.message_type(), index}});
        }
        SBAS_TRY(w.u("monitored_index", rec.monitored_index, 6));
        SBAS_TRY(w.u("iode", rec.iode, 8));
        SBAS_TRY(w.i("delta_x", rec.delta_x, 11));
        SBAS_TRY(w.i("delta_y", rec.delta_y, 11));
        SBAS_TRY(w.i("delta_z", rec.delta_z, 11));
        SBAS_TRY(w.i("delta_a_f0", rec.delta_a_f0, 11));
        SBAS_TRY(w.i("delta_x_rate", rec.delta_x_rate, 8));
        SBAS_TRY(w.i("delta_y_rate", rec.delta_y_rate, 8));
        SBAS_TRY(w.i("delta_z_rate", rec.delta_z_rate, 8));
        SBAS_TRY(w.i("delta_a_f1", rec.delta_a_f1, 8));
        SBAS_TRY(w.u("time_of_day_s", *rec.time_of_day_s, 13));
        SBAS_TRY(w.u("iodp", half.iodp, 2));
        return {};
    }
    SBAS_TRY(reserved_layout(w.message_type(), "long-term half", half.reserved, {1}));
    for (std::size_t k = 0; k < 2; ++k) {
        const auto& rec = half.records[k];
        // The two-record form has no bits for rates or a time of day. A record that sets one is
        // refused, naming the first such field in this order, because dropping it would change the
        // message. A time of day counts as set even when it is zero.
        const char* not_carried = rec.delta_x_rate != 0   ? "delta_x_rate"
                                  : rec.delta_y_rate != 0 ? "delta_y_rate"
                                  : rec.delta_z_rate != 0 ? "delta_z_rate"
                                  : rec.delta_a_f1 != 0   ? "delta_a_f1"
                                  : rec.time_of_day_s     ? "time_of_day_s"
                                                          : nullptr;
        if (not_carried != nullptr) {
            return std::unexpected(
                SbasEncodeError{LongTermFieldNotCarried{w.message_type(), index, k, not_carried}});
        }
        SBAS_TRY(w.u("monitored_index", rec.monitored_index, 6));
        SBAS_TRY(w.u("iode", rec.iode, 8));
        SBAS_TRY(w.i("delta_x", rec.delta_x, 9));
        SBAS_TRY(w.i("delta_y", rec.delta_y, 9));
        SBAS_TRY(w.i("delta_z", rec.delta_z, 9));
        SBAS_TRY(w.i("delta_a_f0", rec.delta_a_f0, 10));
    }
    SBAS_TRY(w.u("iodp", half.iodp, 2));
    SBAS_TRY(w.spare(half.reserved[0].value, half.reserved[0].width));
    return {};
}

// The range test guards the call, so only values that fit six bits reach the classifier.
bool is_typed(std::uint8_t message_type) {
    return message_type < 64 && classify_message_type(message_type) != SbasMessageKind::Unsupported;
}

struct Encoder {
    // These families are carried as raw bytes, so the size and pad checks in raw_data are their
    // whole encoding.
    Result<> operator()(FieldWriter& w, const SbasDoNotUse& m) const { return raw_data(w, m.data); }
    Result<> operator()(FieldWriter& w, const SbasNetworkTime& m) const { return raw_data(w, m.data); }
    Result<> operator()(FieldWriter& w, const SbasGeoAlmanac& m) const { return raw_data(w, m.data); }
    Result<> operator()(FieldWriter& w, const SbasUnsupported& m) const {
        if (m.message_type >= 64) {
            return std::unexpected(SbasEncodeError{MessageType{m.message_type, "the message-type field is six bits"}});
        }
        // Such a record would decode into a different family and fail to compare equal to the one
        // that was encoded.
        if (is_typed(m.message_type)) {
            return std::unexpected(SbasEncodeError{MessageType{
                m.message_type, "the decoder reads this type as a typed message, not an unsupported one"}});
        }
        return raw_data(w, m.data);
    }
    // 210 mask bits and a 2-bit iodp fill all 212 bits, so no spare segment is allowed.
    Result<> operator()(FieldWriter& w, const SbasPrnMask& m) const {
        SBAS_TRY(reserved_layout(w.message_type(), "mask", m.reserved, {}));
        for (bool bit : m.mask) w.flag(bit);
        return w.u("iodp", m.iodp, 2);
    }
    Result<> operator()(FieldWriter& w, const SbasFastCorrections& m) const {
        // The type is a member of this record because several types share the layout, so a
        // hand-built value has to be checked here.
        if (m.message_type < 2 || m.message_type > 5) {
            return std::unexpected(
                SbasEncodeError{MessageType{m.message_type, "fast corrections are message types 2 through 5"}});
        }
        SBAS_TRY(reserved_layout(w.message_type(), "fast corrections", m.reserved, {}));
        SBAS_TRY(w.u("iodf", m.iodf, 2));
        SBAS_TRY(w.u("iodp", m.iodp, 2));
        // All 13 corrections come before all 13 udrei values; they are not interleaved. The total
        // is 2 + 2 + 13 * 12 + 13 * 4 = 212.
        for (std::size_t k = 0; k < m.prc.size(); ++k) SBAS_TRY(w.i("prc", m.prc[k], 12, k));
        return unsigned_array(w, "udrei", m.udrei, 4);
    }
    // Four 2-bit iodf values and 51 4-bit udrei values make 8 + 204 = 212 bits.
    Result<> operator()(FieldWriter& w, const SbasIntegrity& m) const {
        SBAS_TRY(reserved_layout(w.message_type(), "integrity", m.reserved, {}));
        SBAS_TRY(unsigned_array(w, "iodf", m.iodf, 2));
        return unsigned_array(w, "udrei", m.udrei, 4);
    }
    Result<> operator()(FieldWriter& w, const SbasFastDegradation& m) const {
        SBAS_TRY(reserved_layout(w.message_type(), "degradation", m.reserved, {2}));
        SBAS_TRY(w.u("system_latency_s", m.system_latency_s, 4));
        SBAS_TRY(w.u("iodp", m.iodp, 2));
        // The spare bits sit between iodp and the ai array, so this write cannot move to the end.
        SBAS_TRY(w.spare(m.reserved[0].value, m.reserved[0].width));
        return unsigned_array(w, "ai", m.ai, 4);
    }
    // Here the spare byte leads the field. The widths differ between axes, with z taking 25 bits
    // against 30 for x and y, and the z rate 18 against 17, so the lines are not interchangeable.
    Result<> operator()(FieldWriter& w, const SbasGeoNav& m) const {
        SBAS_TRY(reserved_layout(w.message_type(), "navigation", m.reserved, {8}));
        SBAS_TRY(w.spare(m.reserved[0].value, m.reserved[0].width));
        SBAS_TRY(w.u("time_of_day_s", m.time_of_day_s, 13));
        SBAS_TRY(w.u("ura", m.ura, 4));
        SBAS_TRY(w.i("x_m", m.x_m, 30));
        SBAS_TRY(w.i("y_m", m.y_m, 30));
        SBAS_TRY(w.i("z_m", m.z_m, 25));
        SBAS_TRY(w.i("x_rate_m_s", m.x_rate_m_s, 17));
        SBAS_TRY(w.i("y_rate_m_s", m.y_rate_m_s, 17));
        SBAS_TRY(w.i("z_rate_m_s", m.z_rate_m_s, 18));
        SBAS_TRY(w.i("x_accel_m_s2", m.x_accel_m_s2, 10));
        SBAS_TRY(w.i("y_accel_m_s2", m.y_accel_m_s2, 10));
        SBAS_TRY(w.i("z_accel_m_s2", m.z_accel_m_s2, 10));
        SBAS_TRY(w.i("a_gf0_s", m.a_gf0_s, 12));
        return w.i("a_gf1_s_s", m.a_gf1_s_s, 8);
    }
    Result<> operator()(FieldWriter& w, const SbasIgpMask& m) const {
        // Two segments in wire order: reserved[0] is the 4 bits before the band number and
        // reserved[1] the single bit after the mask. Swapped segments fail this check because
        // their widths differ.
        SBAS_TRY(reserved_layout(w.message_type(), "IGP mask", m.reserved, {4, 1}));
        SBAS_TRY(w.spare(m.reserved[0].value, m.reserved[0].width));
        SBAS_TRY(w.u("band_number", m.band_number, 4));
        SBAS_TRY(w.u("iodi", m.iodi, 2));
        for (bool bit : m.mask) w.flag(bit);
        return w.spare(m.reserved[1].value, m.reserved[1].width);
    }
    Result<> operator()(FieldWriter& w, const SbasIonoDelays& m) const {
        SBAS_TRY(reserved_layout(w.message_type(), "ionospheric delays", m.reserved, {7}));
        SBAS_TRY(w.u("band_number", m.band_number, 4));
        SBAS_TRY(w.u("block_id", m.block_id, 4));
        // Delay and givei alternate for each entry, 13 bits at a time, so 15 entries take 195
        // bits.
        for (std::size_t k = 0; k < m.entries.size(); ++k) {
            SBAS_TRY(w.u("vertical_delay", m.entries[k].vertical_delay, 9, k));
            SBAS_TRY(w.u("givei", m.entries[k].givei, 4, k));
        }
        SBAS_TRY(w.u("iodi", m.iodi, 2));
        return w.spare(m.reserved[0].value, m.reserved[0].width);
    }
    // A 106-bit fast part, 6 * 12 + 6 * 4 + 2 + 2 + 2 + 4, followed by one long-term half. The
    // order of iodp, block_id and iodf after the arrays differs from the plain fast corrections,
    // where iodf and iodp lead.
    Result<> operator()(FieldWriter& w, const SbasMixedCorrections& m) const {
        const auto& f = m.fast;
        SBAS_TRY(reserved_layout(w.message_type(), "fast corrections", f.reserved, {4}));
        for (std::size_t k = 0; k < f.prc.size(); ++k) SBAS_TRY(w.i("prc", f.prc[k], 12, k));
        SBAS_TRY(unsigned_array(w, "udrei", f.udrei, 4));
        SBAS_TRY(w.u("iodp", f.iodp, 2));
        SBAS_TRY(w.u("block_id", f.block_id, 2));
        SBAS_TRY(w.u("iodf", f.iodf, 2));
        SBAS_TRY(w.spare(f.reserved[0].value, f.reserved[0].width));
        return encode_long_half(w, m.long_term, 0);
    }
    // The halves are independent, so one may carry velocities while the other does not.
    Result<> operator()(FieldWriter& w, const SbasLongTermCorrections& m) const {
        SBAS_TRY(encode_long_half(w, m.halves[0], 0));
        return encode_long_half(w, m.halves[1], 1);
    }
};

}  // namespace

SbasMessage SbasMessage::decode_data(std::uint8_t preamble, std::uint8_t message_type,
                                     std::span<const std::uint8_t, kDataBytes> data) {
    Reader r{BitReader(data)};
    // Captures the reader by reference, so these reads advance the same position as direct calls
    // on r. The cast loses nothing for widths up to 8.
    auto u8 = [&](unsigned width) { return static_cast<std::uint8_t>(r.u(width)); };
    switch (classify_message_type(message_type)) {
        // Raw families copy the input whole and leave the reader untouched.
        case SbasMessageKind::DoNotUse: return {SbasDoNotUse{preamble, raw(data)}};
        case SbasMessageKind::NetworkTime: return {SbasNetworkTime{preamble, raw(data)}};
        case SbasMessageKind::GeoAlmanac: return {SbasGeoAlmanac{preamble, raw(data)}};
        case SbasMessageKind::Unsupported: return {SbasUnsupported{preamble, message_type, raw(data)}};
        case SbasMessageKind::PrnMask: {
            SbasPrnMask m;
            m.preamble = preamble;
            for (auto& bit : m.mask) bit = r.u(1) != 0;
            m.iodp = u8(2);
            return {std::move(m)};
        }
        case SbasMessageKind::FastCorrections: {
            SbasFastCorrections m;
            m.preamble = preamble;
            // Kept in the record because this kind covers more than one type and the kind alone
            // could not restore it.
            m.message_type = message_type;
            m.iodf = u8(2);
            m.iodp = u8(2);
            // A signed 12-bit value spans -2048 to 2047 and fits the 16-bit element.
            for (auto& v : m.prc) v = static_cast<std::int16_t>(r.i(12));
            for (auto& v : m.udrei) v = u8(4);
            return {std::move(m)};
        }
        case SbasMessageKind::Integrity: {
            SbasIntegrity m;
            m.preamble = preamble;
            for (auto& v : m.iodf) v = u8(2);
            for (auto& v : m.udrei) v = u8(4);
            return {std::move(m)};
        }
        case SbasMessageKind::FastDegradation: {
            SbasFastDegradation m;
            m.preamble = preamble;
            m.system_latency_s = u8(4);
            m.iodp = u8(2);
            m.reserved.reserve(1);
            m.reserved.push_back(r.spare(2));
            for (auto& v : m.ai) v = u8(4);
            return {std::move(m)};
        }
        case SbasMessageKind::GeoNav: {
            SbasGeoNav m;
            m.preamble = preamble;
            m.reserved.reserve(1);
            m.reserved.push_back(r.spare(8));
            m.time_of_day_s = static_cast<std::uint16_t>(r.u(13));
            m.ura = u8(4);
            m.x_m = static_cast<std::int32_t>(r.i(30));
            m.y_m = static_cast<std::int32_t>(r.i(30));
            m.z_m = static_cast<std::int32_t>(r.i(25));
            m.x_rate_m_s = static_cast<std::int32_t>(r.i(17));
            m.y_rate_m_s = static_cast<std::int32_t>(r.i(17));
            m.z_rate_m_s = static_cast<std::int32_t>(r.i(18));
            m.x_accel_m_s2 = static_cast<std::int16_t>(r.i(10));
            m.y_accel_m_s2 = static_cast<std::int16_t>(r.i(10));
            m.z_accel_m_s2 = static_cast<std::int16_t>(r.i(10));
            m.a_gf0_s = static_cast<std::int16_t>(r.i(12));
            m.a_gf1_s_s = static_cast<std::int16_t>(r.i(8));
            return {std::move(m)};
        }
        case SbasMessageKind::IgpMask: {
            SbasIgpMask m;
            m.preamble = preamble;
            m.reserved.reserve(2);
            // Push order is wire order. The encoder finds the segments by position, so this 4-bit
            // one must be stored before the single bit that follows the mask.
            m.reserved.push_back(r.spare(4));
            m.band_number = u8(4);
            m.iodi = u8(2);
            for (auto& bit : m.mask) bit = r.u(1) != 0;
            m.reserved.push_back(r.spare(1));
            return {std::move(m)};
        }
        case SbasMessageKind::IonoDelays: {
            SbasIonoDelays m;
            m.preamble = preamble;
            m.band_number = u8(4);
            m.block_id = u8(4);
            for (auto& e : m.entries) {
                e.vertical_delay = static_cast<std::uint16_t>(r.u(9));
                e.givei = u8(4);
            }
            m.iodi = u8(2);
            m.reserved.reserve(1);
            m.reserved.push_back(r.spare(7));
            return {std::move(m)};
        }
        case SbasMessageKind::MixedCorrections: {
            SbasMixedCorrections m;
            m.preamble = preamble;
            for (auto& v : m.fast.prc) v = static_cast<std::int16_t>(r.i(12));
            for (auto& v : m.fast.udrei) v = u8(4);
            m.fast.iodp = u8(2);
            m.fast.block_id = u8(2);
            m.fast.iodf = u8(2);
            m.fast.reserved.reserve(1);
            m.fast.reserved.push_back(r.spare(4));
            m.long_term = decode_long_half(r);
            return {std::move(m)};
        }
        case SbasMessageKind::LongTermCorrections: {
            SbasLongTermCorrections m;
            m.preamble = preamble;
            // Order matters: the second call continues at bit 106, where the first one stopped.
            m.halves[0] = decode_long_half(r);
            m.halves[1] = decode_long_half(r);
            return {std::move(m)};
        }
    }
    // Reached only if the classifier returns a value outside the enumerators handled above. The
    // switch has no default, which lets a compiler warn when a new kind is left out.
    return {SbasUnsupported{preamble, message_type, raw(data)}};
}

// The generic lambda passes the active record to the Encoder overload for its type, so adding an
// alternative to the variant without an overload fails to compile. The preamble is not written, as
// it lies outside the data field.
std::expected<std::vector<std::uint8_t>, SbasEncodeError> SbasMessage::payload(const SbasMessage& message) {
    FieldWriter w(message.message_type());
    auto written = std::visit([&](const auto& record) { return Encoder{}(w, record); }, message.value);
    // Fields written before a refusal stay in the local writer and are discarded with it, so a
    // caller never receives a partial payload.
    if (!written) return std::unexpected(std::move(written.error()));
    return w.take();
}

}  // namespace veldrian_core::sbas
