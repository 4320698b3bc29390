// The fusion state record conversions over records filled from the input:
// every count is bounded by the input's length, every to_native must answer
// with a value or a typed refusal, and a record that converts must come
// back unchanged through from_native.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "fusion/serial.hpp"

namespace {

namespace serial = veldrian_core::fusion::serial;

void check(bool holds) {
    if (!holds) __builtin_trap();
}

class Input {
public:
    explicit Input(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    // Past the end this yields 0 without advancing, so a short input still fills every record: a 0
    // has its low bit clear, which makes nudge keep its base.
    std::uint8_t byte() { return pos_ < bytes_.size() ? bytes_[pos_++] : 0; }
    double f64() {
        std::uint64_t bits = 0;
        // The first byte read becomes the lowest eight bits, so 1 followed by seven zeros gives
        // bits == 1. Every pattern can come out, NaN and infinities included.
        for (int k = 0; k < 8; ++k) bits |= static_cast<std::uint64_t>(byte()) << (8 * k);
        double out;
        std::memcpy(&out, &bits, sizeof out);
        return out;
    }
    // Small counts, never more than what the input could describe.
    std::size_t count(std::size_t cap) { return std::min<std::size_t>(byte() % (cap + 1), bytes_.size()); }
    std::span<const std::uint8_t> all() const { return bytes_; }

private:
    std::span<const std::uint8_t> bytes_;
    std::size_t pos_ = 0;
};

// Each row draws its own length, so the matrix may be ragged, non-square or empty as well as well
// shaped.
serial::BitsMatrix matrix(Input& in, std::size_t cap) {
    serial::BitsMatrix m(in.count(cap));
    for (auto& row : m) {
        row.resize(in.count(cap));
        for (auto& x : row) x = serial::F64Bits::from(in.f64());
    }
    return m;
}

// Near-identity values make the conversions accept often enough to reach
// their later checks.
double nudge(Input& in, double base) { return (in.byte() & 1) ? in.f64() : base; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input in({data, size});
    serial::SerializableNavState nav;
    nav.t_j2000_s = nudge(in, 0.0);
    for (double& x : nav.position_ecef_m) x = nudge(in, 6.4e6);
    for (double& x : nav.velocity_ecef_mps) x = nudge(in, 0.0);
    // Indices 0, 4 and 8 are the diagonal of a row-major 3x3 matrix, so the bases form the
    // identity.
    for (std::size_t i = 0; i < 9; ++i) nav.attitude_body_to_ecef[i] = nudge(in, i % 4 == 0 ? 1.0 : 0.0);
    for (double& x : nav.accel_bias_mps2) x = nudge(in, 0.0);
    for (double& x : nav.gyro_bias_rps) x = nudge(in, 0.0);
    (void)nav.to_native();

    serial::SerializableInsFilterState state;
    state.nominal = nav;
    state.twenty_one_states = in.byte() & 1;
    // The length, 0 to 24, is drawn independently of the twenty_one_states flag, so the two can
    // disagree.
    state.error_state.resize(in.count(24));
    for (double& x : state.error_state) x = nudge(in, 0.0);
    state.covariance = matrix(in, 24);
    for (double& x : state.accel_scale_error) x = nudge(in, 0.0);
    for (double& x : state.gyro_scale_error) x = nudge(in, 0.0);
    if (const auto native = state.to_native()) {
        check(serial::SerializableInsFilterState::from_native(*native) == state);
    }

    // Braces evaluate left to right, so the matrix takes its bytes before the two scalars and an
    // input describes the same record under every compiler.
    serial::SerializableTightFilterState tight{matrix(in, 26), nudge(in, 0.0), nudge(in, 0.0)};
    if (const auto native = tight.to_native(in.count(24))) {
        check(serial::SerializableTightFilterState::from_native(*native) == tight);
    }

    const std::uint32_t imu = in.byte() % 3;
    const std::uint32_t checkpoints = in.byte() % 3;
    const auto limits = serial::SerializableTimeSyncHistoryConfig{imu, checkpoints}.to_native();
    // Both values lie in 0 to 2, so zeros come up often: 1 and 2 must convert, 0 and 2 must be
    // refused.
    check(limits.has_value() == (imu > 0 && checkpoints > 0));

    const serial::SerializableSatelliteId sat{in.byte(), in.byte()};
    // This is checked one way only: {7, 1} and {3, 0} must not convert, while a refusal of an
    // in-range pair passes.
    if (const auto native = sat.to_native()) check(sat.system <= 6 && sat.prn >= 1 && sat.prn <= 99);

    std::size_t offset = in.byte();
    const std::size_t before = offset;
    // The offset starts anywhere from 0 to 255, possibly beyond a short input, and a refused read
    // must leave it unmoved.
    if (!serial::read_f64_array(in.all(), offset, size)) check(offset == before);
    (void)serial::check_matrix_byte_length(nudge(in, 0.0) > 0 ? UINT64_MAX : in.byte(), in.byte());
    return 0;
}
