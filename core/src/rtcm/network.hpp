// The network RTK messages: auxiliary station data 1014, correction
// differences 1015-1017 (GPS) and 1037-1039 (GLONASS), residuals 1030/1031,
// the physical reference station 1032 and FKP gradients 1034/1035. Fields
// hold the raw transmitted integers; the declared record counts are kept
// apart from the records, so a lenient read of a short body writes back as
// read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <vector>

#include "rtcm/codec.hpp"

namespace veldrian_core::rtcm::network {

struct NetworkAuxiliaryStation {
    static constexpr std::uint16_t message_number = 1014;
    std::uint8_t network_id = 0;
    std::uint8_t subnetwork_id = 0;
    std::uint8_t auxiliary_station_count = 0;
    std::uint16_t master_station_id = 0;
    std::uint16_t auxiliary_station_id = 0;
    std::int32_t delta_latitude = 0;
    std::int32_t delta_longitude = 0;
    std::int32_t delta_height = 0;
    TrailingBits trailing_bits;

    static std::expected<NetworkAuxiliaryStation, DecodeError> read(bits::BitReader& reader);
    std::expected<EncodedBody, error::Error> encode_with_policy(RtcmPolicy policy) const;
    friend bool operator==(const NetworkAuxiliaryStation&, const NetworkAuxiliaryStation&) = default;
};

// One satellite; which optional values a record carries follows from the
// message number (see `carries_geometric` and `carries_ionospheric`).
struct NetworkCorrectionDifference {
    std::uint8_t satellite_id = 0;
    std::uint8_t ambiguity_status = 0;
    std::uint8_t non_sync_count = 0;
    std::optional<std::int32_t> geometric_difference;
    std::optional<std::uint8_t> iod;
    std::optional<std::int32_t> ionospheric_difference;
    friend bool operator==(const NetworkCorrectionDifference&, const NetworkCorrectionDifference&) = default;
};

// 1015-1017 and 1037-1039: the second and third of each group carry the
// geometric difference and IOD, the first and third the ionospheric one.
bool is_correction_difference_number(std::uint16_t message_number) noexcept;
bool carries_geometric(std::uint16_t message_number) noexcept;
bool carries_ionospheric(std::uint16_t message_number) noexcept;

struct NetworkCorrectionDifferences {
    std::uint16_t message_number = 1015;
    std::uint8_t network_id = 0;
    std::uint8_t subnetwork_id = 0;
    std::uint32_t epoch_time = 0;
    bool multiple_message = false;
    std::uint16_t master_station_id = 0;
    std::uint16_t auxiliary_station_id = 0;
    std::uint8_t satellite_count = 0;  // as the header declares it
    std::vector<NetworkCorrectionDifference> satellites;
    TrailingBits trailing_bits;

    static std::expected<NetworkCorrectionDifferences, DecodeError> decode_inner(std::span<const std::uint8_t> body,
                                                                                 DecodeContext& context);
    std::expected<EncodedBody, error::Error> encode_with_policy(RtcmPolicy policy) const;
    friend bool operator==(const NetworkCorrectionDifferences&, const NetworkCorrectionDifferences&) = default;
};

struct CountedDifferences {
    std::vector<NetworkCorrectionDifference> records;
    TrailingBits trailing_bits;
};

// `declared_count` correction-difference records from just after the
// header; a short body is a `RecordsShort` departure (LENIENT) or the
// truncation of the field that did not fit (STRICT).
std::expected<CountedDifferences, DecodeError> read_counted(bits::BitReader& reader, DecodeContext& context,
                                                            std::uint16_t message_number,
                                                            std::size_t declared_count, bool geometric,
                                                            bool ionospheric);

struct NetworkResidual {
    std::uint8_t satellite_id = 0;
    std::uint8_t s_oc = 0;
    std::uint16_t s_od = 0;
    std::uint8_t s_oh = 0;
    std::uint16_t s_lc = 0;
    std::uint16_t s_ld = 0;
    friend bool operator==(const NetworkResidual&, const NetworkResidual&) = default;
};

struct NetworkResiduals {
    std::uint16_t message_number = 1030;
    std::uint32_t epoch_time = 0;
    std::uint16_t reference_station_id = 0;
    std::uint8_t reference_station_count = 0;
    std::uint8_t satellite_count = 0;  // as the header declares it
    std::vector<NetworkResidual> satellites;
    TrailingBits trailing_bits;

    static std::expected<NetworkResiduals, DecodeError> decode_inner(std::span<const std::uint8_t> body,
                                                                     DecodeContext& context);
    std::expected<EncodedBody, error::Error> encode_with_policy(RtcmPolicy policy) const;
    friend bool operator==(const NetworkResiduals&, const NetworkResiduals&) = default;
};

struct PhysicalReferenceStation {
    static constexpr std::uint16_t message_number = 1032;
    std::uint16_t non_physical_station_id = 0;
    std::uint16_t physical_station_id = 0;
    std::uint8_t itrf_realization_year = 0;
    std::int64_t ecef_x = 0;
    std::int64_t ecef_y = 0;
    std::int64_t ecef_z = 0;
    TrailingBits trailing_bits;

    static std::expected<PhysicalReferenceStation, DecodeError> read(bits::BitReader& reader);
    std::expected<EncodedBody, error::Error> encode_with_policy(RtcmPolicy policy) const;
    friend bool operator==(const PhysicalReferenceStation&, const PhysicalReferenceStation&) = default;
};

struct FkpGradient {
    std::uint8_t satellite_id = 0;
    std::uint8_t iod = 0;
    std::int16_t geometric_gradient_north = 0;
    std::int16_t geometric_gradient_east = 0;
    std::int16_t ionospheric_gradient_north = 0;
    std::int16_t ionospheric_gradient_east = 0;
    friend bool operator==(const FkpGradient&, const FkpGradient&) = default;
};

struct FkpGradients {
    std::uint16_t message_number = 1034;
    std::uint16_t reference_station_id = 0;
    std::uint32_t epoch_time = 0;
    std::uint8_t satellite_count = 0;  // as the header declares it
    std::vector<FkpGradient> satellites;
    TrailingBits trailing_bits;

    static std::expected<FkpGradients, DecodeError> decode_inner(std::span<const std::uint8_t> body,
                                                                 DecodeContext& context);
    std::expected<EncodedBody, error::Error> encode_with_policy(RtcmPolicy policy) const;
    friend bool operator==(const FkpGradients&, const FkpGradients&) = default;
};

// The declared count against the records held: fewer records under LENIENT
// is a short body (a `RecordsShort` departure, and true); any other
// difference is refused with `CountMismatch` on the header record.
std::expected<bool, error::Error> check_count(std::uint16_t message_number, std::size_t declared, std::size_t held,
                                              RtcmPolicy policy, std::vector<RtcmDeparture>& departures);

// The end of a body: a short body's kept bits go back as they stand (they
// are the cut record and what followed it); any other body's go through
// `write_trailing`.
std::expected<void, error::Error> write_tail(bits::FieldWriter& writer, bool short_body,
                                             const TrailingBits& trailing_bits, RtcmPolicy policy,
                                             std::vector<RtcmDeparture>& departures);

}  // namespace veldrian_core::rtcm::network
