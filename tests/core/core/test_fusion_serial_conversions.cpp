/*
 * Checks how serialised fusion records convert back to native filter types: valid records must
 * come back equal, and broken ones must give a particular error. A typical case takes a good
 * record, spoils one field and compares the error from to_native. The last test goes below the
 * records to the bounds checks of the byte reader and the matrix size guard.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "fusion/serial.hpp"
#include "inertial_filter_support.hpp"

using namespace filter_test;
namespace serial = veldrian_core::fusion::serial;
using serial::FusionStateCodecError;

namespace {

// The codec error carries the native error's display text, so comparing against it pins the
// failing check and the field it names.
FusionStateCodecError invalid_state(const FusionError& e) { return FusionStateCodecError::invalid_state(e.display()); }

}  // namespace

TEST(FusionSerialConversions, FilterStateRoundTripAndRefusals) {
    for (const auto layout : {fs::ErrorStateLayout::FIFTEEN, fs::ErrorStateLayout::TWENTY_ONE}) {
        auto s = rest_state(layout);
        // Negative zero compares equal to zero, so the equality check cannot see a lost sign;
        // signbit can. Setting both mirror entries keeps the matrix symmetric.
        s.covariance[0][1] = s.covariance[1][0] = -0.0;
        const auto record = serial::SerializableInsFilterState::from_native(s);
        const auto back = record.to_native();
        ASSERT_TRUE(back) << back.error().display();
        EXPECT_EQ(*back, s);
        EXPECT_TRUE(std::signbit(back->covariance[0][1]));
    }
    auto record = serial::SerializableInsFilterState::from_native(rest_state());
    // Claims 21 states while error_state still holds 15 values.
    record.twenty_one_states = true;
    EXPECT_EQ(record.to_native().error(), invalid_state(FusionError::dimension_mismatch(21, 15, "error_state")));
    EXPECT_EQ(record.to_native().error().display(),
              "invalid fusion state payload: invalid fusion dimension error_state: expected 21, got 15");
    record.twenty_one_states = false;
    record.error_state[3] = NAN;
    EXPECT_EQ(record.to_native().error(), invalid_state(FusionError::nominal_state()));
    // Undoes the NaN, so the scale factor is the sole fault left: a 15-state record may not carry
    // a non-zero one.
    record.error_state[3] = 0.0;
    record.accel_scale_error[0] = 1e-6;
    EXPECT_EQ(record.to_native().error(), invalid_state(FusionError::invalid_input("scale_factor", "requires the 21-state layout")));
    record = serial::SerializableInsFilterState::from_native(rest_state());
    record.nominal.attitude_body_to_ecef[1] = 0.5;
    EXPECT_EQ(record.to_native().error(),
              FusionStateCodecError::invalid_state(
                  "invalid inertial input attitude_body_to_ecef: matrix is not orthonormal"));
}

TEST(FusionSerialConversions, TightState) {
    const auto f = make_filter();
    const auto record = serial::SerializableTightFilterState::from_native(f.tight_state().snapshot());
    // The argument is the error-state size, and the augmented covariance must be two larger: 15 +
    // 2 = 17. Passing 16 therefore expects 18 and finds 17.
    EXPECT_EQ(*record.to_native(15), f.tight_state().snapshot());
    EXPECT_EQ(record.to_native(16).error(),
              invalid_state(FusionError::dimension_mismatch(18, 17, "tight_augmented_covariance")));
    auto small = record;
    small.augmented_covariance.pop_back();
    // Removing a column after the row keeps the matrix square at 16 by 16, so only its size is
    // wrong.
    for (auto& row : small.augmented_covariance) row.pop_back();
    EXPECT_EQ(small.to_native(15).error(),
              invalid_state(FusionError::dimension_mismatch(17, 16, "tight_augmented_covariance")));
    auto ragged = record;
    // The row count is still 17, but row 4 has 16 entries; the error reports that row's length.
    ragged.augmented_covariance[4].pop_back();
    EXPECT_EQ(ragged.to_native(15).error(),
              invalid_state(FusionError::dimension_mismatch(17, 16, "tight_augmented_covariance")));
    auto negative = record;
    // A negative variance on the diagonal rules out a positive semidefinite matrix.
    negative.augmented_covariance[16][16] = serial::F64Bits::from(-1.0);
    EXPECT_EQ(negative.to_native(15).error(),
              invalid_state(FusionError::non_positive_semidefinite("tight_augmented_covariance")));
    auto drift = record;
    drift.clock_drift_m_s = INFINITY;
    EXPECT_EQ(drift.to_native(15).error(), invalid_state(FusionError::nominal_state()));
}

TEST(FusionSerialConversions, CapacitiesAndSatellites) {
    // With both capacities zero, the IMU one is reported, which fixes the order of the two checks.
    EXPECT_EQ((serial::SerializableTimeSyncHistoryConfig{0, 0}).to_native().error(),
              invalid_state(FusionError::invalid_input("imu_capacity", "must be positive")));
    EXPECT_EQ((serial::SerializableTimeSyncHistoryConfig{10, 0}).to_native().error(),
              invalid_state(FusionError::invalid_input("checkpoint_capacity", "must be positive")));
    const auto limits = (serial::SerializableTimeSyncHistoryConfig{10, 3}).to_native();
    EXPECT_EQ(limits->imu_capacity, 10u);
    EXPECT_EQ(limits->checkpoint_capacity, 3u);

    const auto outside = FusionStateCodecError::invalid_state(
        "invalid GNSS satellite prn: outside the 1..=99 satellite-token range");
    EXPECT_EQ((serial::SerializableSatelliteId{0, 0}).to_native().error(), outside);
    EXPECT_EQ((serial::SerializableSatelliteId{0, 100}).to_native().error(), outside);
    EXPECT_EQ((serial::SerializableSatelliteId{2, 1}).to_native()->token(), "E01");
    EXPECT_EQ((serial::SerializableSatelliteId{6, 99}).to_native()->token(), "S99");
    // 5 is a valid prn, so the system tag is the one reason to refuse.
    EXPECT_EQ((serial::SerializableSatelliteId{7, 5}).to_native().error(),
              FusionStateCodecError::invalid_state("invalid GNSS system tag"));
}

TEST(FusionSerialConversions, FixedArraysAndMatrixGuard) {
    // An array of three doubles takes 24 bytes; the two extra bytes leave a partial value behind
    // it.
    std::vector<std::uint8_t> bytes(24 + 2, 0);
    bytes[7] = 0x3f;
    bytes[6] = 0xf0;  // 1.0
    std::size_t offset = 0;
    const auto a = serial::read_f64_array(bytes, offset, bytes.size());
    ASSERT_TRUE(a);
    EXPECT_EQ((*a)[0], 1.0);
    EXPECT_EQ(offset, 24u);
    // Two bytes into the next array: truncated at that value's offset.
    std::size_t at = 8;
    // With an end of 26, the values at 8 and 16 are read and the third, at 24, has 2 of its 8
    // bytes. A failure leaves the caller's offset at 8.
    EXPECT_EQ(serial::read_f64_array(bytes, at, 8 + 16 + 2).error(), FusionStateCodecError::truncated(24, 8, 2));
    EXPECT_EQ(at, 8u);
    // The end lies before the offset, and the available count must come out as 0, not as a wrapped
    // difference.
    EXPECT_EQ(serial::read_f64_array(bytes, at, 4).error(), FusionStateCodecError::truncated(8, 8, 0));

    // 8 * (2^61 - 1) = 2^64 - 8 still fits in 64 bits; one more column gives 2^64 and overflows.
    EXPECT_TRUE(serial::check_matrix_byte_length(1, 2305843009213693951ULL));
    EXPECT_EQ(serial::check_matrix_byte_length(1, 2305843009213693952ULL).error(),
              FusionStateCodecError::invalid_state("matrix byte length overflows usize"));
    // The element count, 2^62, still fits; the factor of 8 bytes overflows.
    EXPECT_EQ(serial::check_matrix_byte_length(1u << 31, 1u << 31).error().display(),
              "invalid fusion state payload: matrix byte length overflows usize");
}
