// The byte form of the fusion state record: magic, version, the snapshot
// block, the retained history and a trailing FNV-1a checksum. Every count
// read is checked against the bytes left before anything is allocated.
#include <bit>
#include <cstring>
#include <limits>

#include "fusion/serial.hpp"
#include "hash/fnv1a.hpp"

namespace veldrian_core::fusion::serial {

namespace {

// Seven letters and a zero byte make eight, which is why the version stands at offset 8 and the
// snapshot block at offset 10.
constexpr std::array<std::uint8_t, 8> kMagic{'F', 'U', 'S', 'S', 'T', 'A', 'T', 0};
constexpr std::uint64_t kU32Max = std::numeric_limits<std::uint32_t>::max();
// Layout tags, one byte at the head of each snapshot block. The tag does not set the length of
// error_state, which carries its own count; the two are compared only in
// SerializableInsFilterState::to_native.
constexpr std::uint8_t kLayout15 = 15;
constexpr std::uint8_t kLayout21 = 21;

using Error = FusionStateCodecError;

// Expands to two statements and leaves var in the enclosing scope, so it cannot be the unbraced
// body of an if or loop, and each name must be new in its scope. The value is then read as *var.
#define VELDRIAN_TRY(var, expr)                                   \
    auto var = (expr);                                            \
    if (!var) return std::unexpected(std::move(var.error()))
// For calls whose value is not needed: ok_ lives only inside the if, so the macro can be repeated
// in one scope.
#define VELDRIAN_CHECK(expr)                                      \
    if (auto ok_ = (expr); !ok_) return std::unexpected(std::move(ok_.error()))

// Appends little-endian values; the first count that does not fit a u32
// spoils the whole encoding.
class Writer {
public:
    std::vector<std::uint8_t> out;
    std::optional<Error> failure;

    // Room for 65536 bytes up front saves regrowth on small records; it is not a limit.
    Writer() { out.reserve(1 << 16); }

    void u8(std::uint8_t v) { out.push_back(v); }
    void u16(std::uint16_t v) { put_le(v, 2); }
    void u32(std::uint32_t v) { put_le(v, 4); }
    void u64(std::uint64_t v) { put_le(v, 8); }
    void f64(double v) { put_le(std::bit_cast<std::uint64_t>(v), 8); }
    // Writes 0 or 1, the only two bytes Reader::flag accepts.
    void flag(bool v) { u8(v ? 1 : 0); }
    void count(std::size_t n) {
        // Writing goes on after a failure, with the count cut to 32 bits: 4294967296 would be
        // stored as 0. That does no harm, because encode_versioned drops the bytes once failure is
        // set.
        if (n > kU32Max) fail("length exceeds u32");
        u32(static_cast<std::uint32_t>(n));
    }
    // No count is written, since N is fixed by the type. Changing the size of an array in a record
    // therefore changes the byte format.
    template <std::size_t N>
    void f64s(const std::array<double, N>& values) {
        for (double v : values) f64(v);
    }
    void f64_vector(const std::vector<double>& values) {
        count(values.size());
        for (double v : values) f64(v);
    }
    // Writes row count, column count, then the values row by row. A 2 x 3 matrix takes 4 + 4 + 48
    // = 56 bytes. The first row sets the column count that the other rows must match.
    void matrix(const BitsMatrix& rows) {
        count(rows.size());
        const std::size_t columns = rows.empty() ? 0 : rows.front().size();
        count(columns);
        for (const auto& row : rows) {
            if (row.size() != columns) fail("ragged matrix cannot be encoded");
            // A row can be copied in one block because F64Bits holds a single 64-bit word and the
            // machine's byte order is already that of the record. Another field in F64Bits would
            // break this.
            if constexpr (std::endian::native == std::endian::little) {
                if (row.empty()) continue;  // no storage to copy from
                const std::size_t at = out.size();
                out.resize(at + 8 * row.size());
                std::memcpy(out.data() + at, row.data(), 8 * row.size());
            } else {
                for (const F64Bits& x : row) u64(x.bits);
            }
        }
    }
    // Takes one byte when empty and nine when set; no placeholder stands in for a missing value.
    void optional_f64(const std::optional<double>& v) {
        flag(v.has_value());
        if (v) f64(*v);
    }

private:
    void put_le(std::uint64_t v, std::size_t width) {
        // After the swap the low bytes come first in memory on either kind of machine, so copying
        // the first width bytes is right for narrow values too: 0x0102 with width 2 becomes 02 01.
        if constexpr (std::endian::native != std::endian::little) v = std::byteswap(v);
        const std::size_t at = out.size();
        out.resize(at + width);
        std::memcpy(out.data() + at, &v, width);
    }
    void fail(const char* reason) {
        // Later failures do not replace the first, so the reported reason is the earliest one in
        // record order.
        if (!failure) failure = Error::invalid_state(reason);
    }
};

// Always 22 doubles, 176 bytes, with no counts or tags between them. Reader::nav must read the
// same fields in the same order.
void write_nav(Writer& w, const SerializableNavState& nav) {
    w.f64(nav.t_j2000_s);
    w.f64s(nav.position_ecef_m);
    w.f64s(nav.velocity_ecef_mps);
    w.f64s(nav.attitude_body_to_ecef);
    w.f64s(nav.accel_bias_mps2);
    w.f64s(nav.gyro_bias_rps);
}

// Serves both the current snapshot and each checkpoint, and always writes the version 4 layout.
// The order is that of Reader::snapshot, not of the struct's members; a field moved here must move
// there too.
void write_snapshot(Writer& w, const SerializableFusionSnapshot& s) {
    w.u8(s.state.twenty_one_states ? kLayout21 : kLayout15);
    write_nav(w, s.state.nominal);
    w.f64_vector(s.state.error_state);
    w.matrix(s.state.covariance);
    w.f64s(s.state.accel_scale_error);
    w.f64s(s.state.gyro_scale_error);
    w.f64s(s.last_body_rate_wrt_ecef_rps);
    // Each sample is two doubles, the 16 bytes that Reader::snapshot passes to count.
    w.count(s.stationarity_window.size());
    for (const auto& sample : s.stationarity_window) {
        w.f64(sample.specific_force_norm_error_mps2);
        w.f64(sample.body_rate_wrt_ecef_norm_rps);
    }
    w.optional_f64(s.last_stationary_update_t_j2000_s);
    w.optional_f64(s.last_non_holonomic_update_t_j2000_s);
    w.f64(s.tight.clock_bias_m);
    w.f64(s.tight.clock_drift_m_s);
    w.matrix(s.tight.augmented_covariance);
}

// The sample's time comes before the kind tag because both kinds have one. Without a previous
// rate, a rate sample takes 66 bytes and an increment sample 74; a previous rate adds 56.
void write_imu_sample(Writer& w, const SerializableStoredImuSample& s) {
    w.f64(s.previous_t_j2000_s);
    w.f64(s.sample.t_j2000_s());
    if (const auto* rate = std::get_if<inertial::imu::ImuRateSample>(&s.sample.value)) {
        w.u8(0);
        w.f64s(rate->specific_force_mps2);
        w.f64s(rate->angular_rate_rps);
    } else {
        // std::get throws if the variant holds something else, so another sample kind would need
        // its own branch and tag here and in Reader::imu_sample.
        const auto& inc = std::get<inertial::imu::ImuIncrementSample>(s.sample.value);
        w.u8(1);
        w.f64s(inc.delta_velocity_mps);
        w.f64s(inc.delta_theta_rad);
        w.f64(inc.dt_s);
    }
    w.flag(s.previous_rate.has_value());
    if (s.previous_rate) {
        w.f64(s.previous_rate->rate_endpoint_t_j2000_s);
        w.f64s(s.previous_rate->specific_force_mps2);
        w.f64s(s.previous_rate->angular_rate_rps);
    }
}

void write_loose(Writer& w, const SerializableLooseMeasurement& m) {
    w.f64(m.t_j2000_s);
    w.f64s(m.position_ecef_m);
    w.flag(m.velocity_ecef_mps.has_value());
    if (m.velocity_ecef_mps) w.f64s(*m.velocity_ecef_mps);
    w.matrix(m.covariance);
    w.u32(m.satellites_used);
    w.flag(m.solution_valid);
    // The fix status goes last and is what sets measurement tag 2 apart from tag 0, so this
    // function goes with tag 2 only.
    w.u8(m.fix_status);
}

// An observation takes 36 bytes without its optional groups, and each group present adds three
// doubles, 24 bytes.
void write_tight(Writer& w, const SerializableTightGnssEpoch& e) {
    w.f64(e.t_j2000_s);
    w.count(e.observations.size());
    for (const auto& o : e.observations) {
        w.u8(o.satellite_id.system);
        w.u8(o.satellite_id.prn);
        w.f64(o.pseudorange_m);
        w.f64(o.pseudorange_sigma_m);
        w.flag(o.range_rate.has_value());
        // The three values have no names in the record. Reader::tight assigns them by position, so
        // their order here must stay as it is.
        if (o.range_rate) {
            w.f64(o.range_rate->measured_range_rate_m_s);
            w.f64(o.range_rate->sigma_m_s);
            w.f64(o.range_rate->satellite_clock_drift_m_s);
        }
        w.flag(o.carrier_phase.has_value());
        if (o.carrier_phase) {
            w.f64(o.carrier_phase->phase_range_m);
            w.f64(o.carrier_phase->sigma_m);
            w.f64(o.carrier_phase->float_ambiguity_m);
        }
        w.f64(o.ionosphere_delay_m);
        w.f64(o.troposphere_delay_m);
    }
}

// Reads little-endian values between the version and the checksum.
class Reader {
public:
    // Position and end are offsets into the whole record, so the offsets in errors count from the
    // first magic byte. The end is where the checksum starts, which keeps field reads out of it.
    Reader(std::span<const std::uint8_t> bytes, std::size_t position, std::size_t end, std::uint16_t version)
        : bytes_(bytes), p_(position), end_(end), version_(version) {}

    std::size_t position() const { return p_; }
    std::size_t end() const { return end_; }

    CodecResult<std::uint64_t> fixed(std::size_t width) {
        // The cursor moves only in take, so a refused read leaves it on the value that did not
        // fit, and the error names that offset.
        if (p_ > end_ || end_ - p_ < width) return std::unexpected(Error::truncated(p_, width, left()));
        return take(width);
    }
    CodecResult<std::uint8_t> u8() {
        VELDRIAN_TRY(v, fixed(1));
        return static_cast<std::uint8_t>(*v);
    }
    CodecResult<std::uint32_t> u32() {
        VELDRIAN_TRY(v, fixed(4));
        return static_cast<std::uint32_t>(*v);
    }
    CodecResult<double> f64() {
        VELDRIAN_TRY(v, fixed(8));
        return std::bit_cast<double>(*v);
    }
    CodecResult<bool> flag() {
        VELDRIAN_TRY(v, u8());
        // Refusing every byte above 1 leaves a single encoding for each boolean.
        if (*v > 1) return std::unexpected(Error::invalid_state("invalid boolean tag"));
        return *v == 1;
    }
    // On an error the values already read stay in out, so callers must return rather than use the
    // array.
    template <std::size_t N>
    CodecResult<void> f64s(std::array<double, N>& out) {
        for (double& v : out) {
            VELDRIAN_TRY(x, f64());
            v = *x;
        }
        return {};
    }
    CodecResult<std::optional<double>> optional_f64() {
        VELDRIAN_TRY(present, flag());
        if (!*present) return std::optional<double>{};
        VELDRIAN_TRY(v, f64());
        return std::optional<double>{*v};
    }
    // A count of elements of `width` bytes each that must all fit in what
    // is left after the count.
    CodecResult<std::size_t> count(std::size_t width) {
        VELDRIAN_TRY(k, u32());
        // Widening before the multiplication matters where size_t has 32 bits: 536870912 elements
        // of 8 bytes would wrap to 0 there and pass the test.
        const std::uint64_t needed = static_cast<std::uint64_t>(*k) * width;
        if (needed > left()) return std::unexpected(Error::truncated(p_, needed, left()));
        return static_cast<std::size_t>(*k);
    }
    CodecResult<std::vector<double>> f64_vector() {
        VELDRIAN_TRY(k, count(8));
        std::vector<double> out(*k);
        // take makes no bounds check of its own; count(8) has already shown that all the values
        // fit.
        for (double& v : out) v = std::bit_cast<double>(take(8));
        return out;
    }
    CodecResult<BitsMatrix> matrix() {
        VELDRIAN_TRY(rows, u32());
        VELDRIAN_TRY(columns, u32());
        // A zero dimension is refused outright, so a matrix that was read has at least one row and
        // one column.
        if (*rows == 0 || *columns == 0) {
            return std::unexpected(Error::invalid_state("matrix dimensions must be positive"));
        }
        // Must come before the multiplications by 8 below. Two 32-bit dimensions always fit a
        // 64-bit product, but their byte length may not: 2^31 by 2^31 gives 2^62 elements, which
        // is refused here.
        VELDRIAN_CHECK(check_matrix_byte_length(*rows, *columns));
        const std::uint64_t elements = static_cast<std::uint64_t>(*rows) * *columns;
        // With 100 bytes left, 12 elements pass and 13 are refused with 104 bytes needed. The
        // matrix is allocated only after this, so a false size costs no memory.
        if (elements > left() / 8 || (elements * 8) > left()) {
            return std::unexpected(Error::truncated(p_, elements * 8, left()));
        }
        BitsMatrix out(*rows, std::vector<F64Bits>(*columns));
        for (auto& row : out) {
            for (F64Bits& x : row) x.bits = take(8);
        }
        return out;
    }

    CodecResult<SerializableNavState> nav() {
        SerializableNavState nav;
        VELDRIAN_TRY(t, f64());
        nav.t_j2000_s = *t;
        VELDRIAN_CHECK(f64s(nav.position_ecef_m));
        VELDRIAN_CHECK(f64s(nav.velocity_ecef_mps));
        VELDRIAN_CHECK(f64s(nav.attitude_body_to_ecef));
        VELDRIAN_CHECK(f64s(nav.accel_bias_mps2));
        VELDRIAN_CHECK(f64s(nav.gyro_bias_rps));
        return nav;
    }

    // Reads one snapshot block in the layout of the record's version. Only tags and sizes are
    // checked here; the numbers are judged later by the to_native functions.
    CodecResult<SerializableFusionSnapshot> snapshot() {
        SerializableFusionSnapshot s;
        VELDRIAN_TRY(layout, u8());
        if (*layout != kLayout15 && *layout != kLayout21) {
            return std::unexpected(Error::invalid_state("invalid error-state layout tag"));
        }
        s.state.twenty_one_states = *layout == kLayout21;
        VELDRIAN_TRY(nominal, nav());
        s.state.nominal = *nominal;
        VELDRIAN_TRY(error_state, f64_vector());
        s.state.error_state = std::move(*error_state);
        VELDRIAN_TRY(covariance, matrix());
        s.state.covariance = std::move(*covariance);
        VELDRIAN_CHECK(f64s(s.state.accel_scale_error));
        VELDRIAN_CHECK(f64s(s.state.gyro_scale_error));
        VELDRIAN_CHECK(f64s(s.last_body_rate_wrt_ecef_rps));
        // Versions 1 and 2 have no window at this point. No byte may be consumed for them, and the
        // window stays empty.
        if (version_ >= 3) {
            VELDRIAN_TRY(k, count(16));
            s.stationarity_window.resize(*k);
            for (auto& sample : s.stationarity_window) {
                sample.specific_force_norm_error_mps2 = std::bit_cast<double>(take(8));
                sample.body_rate_wrt_ecef_norm_rps = std::bit_cast<double>(take(8));
            }
        }
        // Before version 4 neither time is in the record, so both stay unset, the same as a
        // version 4 record with two zero flags.
        if (version_ >= 4) {
            VELDRIAN_TRY(stationary, optional_f64());
            s.last_stationary_update_t_j2000_s = *stationary;
            VELDRIAN_TRY(non_holonomic, optional_f64());
            s.last_non_holonomic_update_t_j2000_s = *non_holonomic;
        }
        VELDRIAN_TRY(bias, f64());
        s.tight.clock_bias_m = *bias;
        VELDRIAN_TRY(drift, f64());
        s.tight.clock_drift_m_s = *drift;
        VELDRIAN_TRY(augmented, matrix());
        s.tight.augmented_covariance = std::move(*augmented);
        return s;
    }

    CodecResult<SerializableStoredImuSample> imu_sample() {
        SerializableStoredImuSample s;
        VELDRIAN_TRY(previous, f64());
        s.previous_t_j2000_s = *previous;
        // Held back until the kind tag shows which sample type it belongs to.
        VELDRIAN_TRY(t, f64());
        VELDRIAN_TRY(kind, u8());
        if (*kind == 0) {
            inertial::imu::ImuRateSample rate{*t, {}, {}};
            VELDRIAN_CHECK(f64s(rate.specific_force_mps2));
            VELDRIAN_CHECK(f64s(rate.angular_rate_rps));
            s.sample.value = rate;
        } else if (*kind == 1) {
            inertial::imu::ImuIncrementSample inc{*t, {}, {}, 0.0};
            VELDRIAN_CHECK(f64s(inc.delta_velocity_mps));
            VELDRIAN_CHECK(f64s(inc.delta_theta_rad));
            VELDRIAN_TRY(dt, f64());
            inc.dt_s = *dt;
            s.sample.value = inc;
        } else {
            return std::unexpected(Error::invalid_state("invalid IMU sample kind tag"));
        }
        VELDRIAN_TRY(has_previous, flag());
        // When the flag is 0, previous_rate stays empty and no further bytes belong to this
        // sample.
        if (*has_previous) {
            timesync::PreviousRate prev;
            VELDRIAN_TRY(endpoint, f64());
            prev.rate_endpoint_t_j2000_s = *endpoint;
            VELDRIAN_CHECK(f64s(prev.specific_force_mps2));
            VELDRIAN_CHECK(f64s(prev.angular_rate_rps));
            s.previous_rate = prev;
        }
        return s;
    }

    CodecResult<SerializableLooseMeasurement> loose(bool with_fix_status) {
        SerializableLooseMeasurement m;
        VELDRIAN_TRY(t, f64());
        m.t_j2000_s = *t;
        VELDRIAN_CHECK(f64s(m.position_ecef_m));
        VELDRIAN_TRY(has_velocity, flag());
        if (*has_velocity) {
            std::array<double, 3> v{};
            VELDRIAN_CHECK(f64s(v));
            m.velocity_ecef_mps = v;
        }
        VELDRIAN_TRY(covariance, matrix());
        m.covariance = std::move(*covariance);
        VELDRIAN_TRY(satellites, u32());
        m.satellites_used = *satellites;
        VELDRIAN_TRY(valid, flag());
        m.solution_valid = *valid;
        // Tag 0 measurements end before this byte, so their fix_status keeps its default of 0,
        // single.
        if (with_fix_status) {
            VELDRIAN_TRY(status, u8());
            if (*status > 2) return std::unexpected(Error::invalid_state("invalid loose fix status"));
            m.fix_status = *status;
        }
        return m;
    }

    // Two layers come back: the outer one tells whether the read worked, the inner one whether the
    // group was present. After VELDRIAN_TRY a caller tests *rate and reads the array through
    // **rate.
    template <std::size_t N>
    CodecResult<std::optional<std::array<double, N>>> optional_group() {
        VELDRIAN_TRY(present, flag());
        if (!*present) return std::optional<std::array<double, N>>{};
        std::array<double, N> values{};
        VELDRIAN_CHECK(f64s(values));
        return std::optional<std::array<double, N>>{values};
    }

    CodecResult<SerializableTightGnssEpoch> tight() {
        SerializableTightGnssEpoch e;
        VELDRIAN_TRY(t, f64());
        e.t_j2000_s = *t;
        // One byte per observation is only a lower bound that turns away impossible counts; each
        // field read below still checks its own bytes.
        VELDRIAN_TRY(k, count(1));
        e.observations.reserve(*k);
        for (std::size_t i = 0; i < *k; ++i) {
            SerializableTightGnssObservation o;
            VELDRIAN_TRY(system, u8());
            // Only the system code is checked while reading. The range of prn is left to
            // SerializableSatelliteId::to_native.
            if (*system > 6) return std::unexpected(Error::invalid_state("invalid GNSS system tag"));
            VELDRIAN_TRY(prn, u8());
            o.satellite_id = SerializableSatelliteId{*system, *prn};
            VELDRIAN_TRY(pseudorange, f64());
            o.pseudorange_m = *pseudorange;
            VELDRIAN_TRY(sigma, f64());
            o.pseudorange_sigma_m = *sigma;
            VELDRIAN_TRY(rate, optional_group<3>());
            if (*rate) o.range_rate = tight::TightRangeRateObservation{(**rate)[0], (**rate)[1], (**rate)[2]};
            VELDRIAN_TRY(phase, optional_group<3>());
            if (*phase) o.carrier_phase = tight::TightCarrierPhaseObservation{(**phase)[0], (**phase)[1], (**phase)[2]};
            VELDRIAN_TRY(iono, f64());
            o.ionosphere_delay_m = *iono;
            VELDRIAN_TRY(tropo, f64());
            o.troposphere_delay_m = *tropo;
            e.observations.push_back(std::move(o));
        }
        return e;
    }

    CodecResult<SerializableTimeSyncHistory> history() {
        SerializableTimeSyncHistory h;
        VELDRIAN_TRY(imu_capacity, u32());
        VELDRIAN_TRY(checkpoint_capacity, u32());
        // The capacities are taken as they stand, zero included;
        // SerializableTimeSyncHistoryConfig::to_native is what refuses zero.
        h.config = SerializableTimeSyncHistoryConfig{*imu_capacity, *checkpoint_capacity};
        VELDRIAN_TRY(imu_count, count(1));
        h.imu_samples.reserve(*imu_count);
        for (std::size_t i = 0; i < *imu_count; ++i) {
            VELDRIAN_TRY(sample, imu_sample());
            h.imu_samples.push_back(std::move(*sample));
        }
        VELDRIAN_TRY(checkpoint_count, count(1));
        h.checkpoints.reserve(*checkpoint_count);
        for (std::size_t i = 0; i < *checkpoint_count; ++i) {
            VELDRIAN_TRY(t, f64());
            // Checkpoints use the same version rules as the leading snapshot, since both go
            // through this one reader.
            VELDRIAN_TRY(s, snapshot());
            h.checkpoints.push_back(SerializableStoredCheckpoint{*t, std::move(*s)});
        }
        VELDRIAN_TRY(measurement_count, count(1));
        h.gnss_measurements.reserve(*measurement_count);
        for (std::size_t i = 0; i < *measurement_count; ++i) {
            VELDRIAN_TRY(tag, u8());
            // Tag 1 is a tight epoch, 0 a loose fix without a status byte and 2 a loose fix with
            // one. The encoder writes only 1 and 2; 0 is still read.
            if (*tag == 1) {
                VELDRIAN_TRY(epoch, tight());
                h.gnss_measurements.push_back({std::move(*epoch)});
            } else if (*tag == 0 || *tag == 2) {
                VELDRIAN_TRY(fix, loose(*tag == 2));
                h.gnss_measurements.push_back({std::move(*fix)});
            } else {
                return std::unexpected(Error::invalid_state("invalid GNSS measurement tag"));
            }
        }
        return h;
    }

private:
    // `width` bytes known to be there.
    std::uint64_t take(std::size_t width) {
        std::uint64_t v = 0;
        std::memcpy(&v, bytes_.data() + p_, width);
        if constexpr (std::endian::native != std::endian::little) v = std::byteswap(v) >> (8 * (8 - width));
        p_ += width;
        return v;
    }
    // Gives 0 rather than a wrapped unsigned difference if the cursor is beyond the end.
    std::size_t left() const { return p_ > end_ ? 0 : end_ - p_; }

    std::span<const std::uint8_t> bytes_;
    std::size_t p_;
    std::size_t end_;
    std::uint16_t version_;
};

}  // namespace

CodecResult<std::vector<std::uint8_t>> SerializableFusionState::encode_versioned() const {
    // A state decoded from an older record keeps that record's version, so encoding it again is
    // refused until version is set to 4.
    if (version != kFusionStateVersion) return std::unexpected(Error::unsupported_version(version));
    Writer w;
    w.out.insert(w.out.end(), kMagic.begin(), kMagic.end());
    w.u16(kFusionStateVersion);
    write_snapshot(w, snapshot);
    const SerializableTimeSyncHistory& h = time_sync_history;
    // Plain 32-bit settings, not counts of elements that follow, so they bypass count.
    w.u32(h.config.imu_capacity);
    w.u32(h.config.checkpoint_capacity);
    w.count(h.imu_samples.size());
    for (const auto& s : h.imu_samples) write_imu_sample(w, s);
    w.count(h.checkpoints.size());
    for (const auto& c : h.checkpoints) {
        w.f64(c.t_j2000_s);
        write_snapshot(w, c.snapshot);
    }
    w.count(h.gnss_measurements.size());
    for (const auto& m : h.gnss_measurements) {
        if (const auto* fix = std::get_if<SerializableLooseMeasurement>(&m.value)) {
            w.u8(2);
            write_loose(w, *fix);
        } else {
            w.u8(1);
            write_tight(w, std::get<SerializableTightGnssEpoch>(m.value));
        }
    }
    // Stands after the last write because the writer reports nothing on its own; without this test
    // a cut count or ragged matrix would be returned as a good record.
    if (w.failure) return std::unexpected(*w.failure);
    // The hash is computed before its own bytes are appended, so it covers everything from the
    // magic to the last measurement, the same range decode_fusion_state hashes.
    w.u64(hash::fnv1a64(w.out));
    // The move is needed because out is a member of w, and returning a member would otherwise copy
    // the whole buffer.
    return std::move(w.out);
}

CodecResult<DecodedFusionState> decode_fusion_state(std::span<const std::uint8_t> bytes) {
    // Magic 8, version 2 and checksum 8 bytes. Checking this first makes the fixed offsets used
    // below valid.
    constexpr std::size_t kMinimum = 18;
    const std::size_t length = bytes.size();
    if (length < kMinimum) return std::unexpected(Error::truncated(0, kMinimum, length));
    if (!std::equal(kMagic.begin(), kMagic.end(), bytes.begin())) return std::unexpected(Error::invalid_magic());
    const std::size_t end = length - 8;
    std::uint64_t stored = 0;
    for (std::size_t k = 0; k < 8; ++k) stored |= static_cast<std::uint64_t>(bytes[end + k]) << (8 * k);
    const std::uint64_t computed = hash::fnv1a64(bytes.first(end));
    // Tested before the version and body are interpreted, so a damaged version byte is reported as
    // a checksum error, not as an unsupported version.
    if (stored != computed) return std::unexpected(Error::checksum(stored, computed));
    const auto version = static_cast<std::uint16_t>(bytes[8] | (bytes[9] << 8));
    if (version == 0 || version > kFusionStateVersion) return std::unexpected(Error::unsupported_version(version));
    // Exactly 18 bytes means a matching checksum but no body, reported as one byte missing at
    // offset 10, where the layout tag would stand.
    if (length == kMinimum) return std::unexpected(Error::truncated(10, 1, 0));

    Reader r(bytes, 10, end, version);
    SerializableFusionState state;
    state.version = version;
    VELDRIAN_TRY(snapshot, r.snapshot());
    state.snapshot = std::move(*snapshot);
    VELDRIAN_TRY(history, r.history());
    state.time_sync_history = std::move(*history);
    // Runs before the test for trailing bytes, so a record with both faults reports the history
    // error.
    VELDRIAN_TRY(native_history, state.time_sync_history.to_native());
    // The history must end exactly where the checksum begins; leftover bytes are refused even
    // though the checksum matched.
    if (r.position() != end) return std::unexpected(Error::trailing_bytes(end - r.position()));
    VELDRIAN_TRY(native_snapshot, state.snapshot.to_snapshot());
    return DecodedFusionState{std::move(state), std::move(*native_snapshot), std::move(*native_history)};
}

CodecResult<SerializableFusionState> SerializableFusionState::decode_versioned(std::span<const std::uint8_t> bytes) {
    // Runs every check of decode_fusion_state, then keeps the records and drops the live values. A
    // caller that needs those should call decode_fusion_state directly.
    VELDRIAN_TRY(decoded, decode_fusion_state(bytes));
    return std::move(decoded->state);
}

#undef VELDRIAN_TRY
#undef VELDRIAN_CHECK

}  // namespace veldrian_core::fusion::serial
