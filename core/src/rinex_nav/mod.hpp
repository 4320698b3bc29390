// The values a RINEX navigation file decodes into: Keplerian broadcast
// records (legacy, CNAV and CNAV-2), GLONASS and SBAS state-vector records,
// the message kinds, and the one error type of navigation reading. Records
// are plain immutable values compared field by field.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "astro/time/exact_epoch.hpp"
#include "astro/time/model.hpp"
#include "broadcast/elements.hpp"
#include "id/id.hpp"
#include "rinex_nav/lnav_record_error.hpp"

namespace veldrian_core::rinex_nav {

using astro::time::TimeScale;
using astro::time::model::GnssWeekTow;
using broadcast::ClockPolynomial;
using broadcast::KeplerianElements;
using id::GnssSatelliteId;
using id::GnssSystem;

// Core order; the Python class orders GALILEO_UNCLASSIFIED last and maps by
// name.
enum class NavMessage : std::uint8_t {
    GpsLnav = 0,
    GpsCnav = 1,
    GpsCnav2 = 2,
    QzssLnav = 3,
    QzssCnav = 4,
    QzssCnav2 = 5,
    GalileoInav = 6,
    GalileoFnav = 7,
    GalileoUnclassified = 8,
    BeidouD1 = 9,
    BeidouD2 = 10,
    NavicLnav = 11,
};
inline constexpr std::size_t kNavMessageCount = 12;

GnssSystem nav_message_system(NavMessage message);
// "LNAV", "CNAV", "CNV2", "INAV", "FNAV", "D1", "D2"; empty for unclassified Galileo.
std::string_view nav_message_token(NavMessage message);
bool is_cnav_family(NavMessage message);
// "GpsLnav" ... "NavicLnav".
std::string_view nav_message_debug_name(NavMessage message);

// The civil epoch on a record's first line, as read; no time scale.
struct NavEpoch {
    std::int32_t year = 0;
    std::uint8_t month = 0;
    std::uint8_t day = 0;
    std::uint8_t hour = 0;
    std::uint8_t minute = 0;
    double second = 0.0;
    friend bool operator==(const NavEpoch&, const NavEpoch&) = default;
};

enum class BroadcastGroupDelayTerm : std::uint8_t {
    GpsTgd = 0,
    GalileoBgdE5aE1 = 1,
    GalileoBgdE5bE1 = 2,
    BeidouTgd1 = 3,
    BeidouTgd2 = 4,
    CnavIscL1Ca = 5,
    CnavIscL2c = 6,
    CnavIscL5I5 = 7,
    CnavIscL5Q5 = 8,
    CnavIscL1cData = 9,
    CnavIscL1cPilot = 10,
};

struct BroadcastGroupDelays {
    std::optional<double> gps_tgd_s;
    std::optional<double> galileo_bgd_e5a_e1_s;
    std::optional<double> galileo_bgd_e5b_e1_s;
    std::optional<double> beidou_tgd1_s;
    std::optional<double> beidou_tgd2_s;
    std::optional<double> cnav_isc_l1ca_s;
    std::optional<double> cnav_isc_l2c_s;
    std::optional<double> cnav_isc_l5i5_s;
    std::optional<double> cnav_isc_l5q5_s;
    std::optional<double> cnav_isc_l1cd_s;
    std::optional<double> cnav_isc_l1cp_s;

    const std::optional<double>& get(BroadcastGroupDelayTerm term) const;
    friend bool operator==(const BroadcastGroupDelays&, const BroadcastGroupDelays&) = default;
};

enum class CnavSignal : std::uint8_t {
    L1Ca = 0,
    L2c = 1,
    L5I5 = 2,
    L5Q5 = 3,
    L1cPilot = 4,
    L1cData = 5,
};

// TGD minus the signal's ISC; none unless both are stated.
std::optional<double> cnav_single_frequency_correction_s(const BroadcastGroupDelays& delays, CnavSignal signal);

struct CnavParameters {
    std::optional<std::uint32_t> flags;
    GnssWeekTow top;
    double adot_m_s = 0.0;
    double delta_n0_dot_rad_s2 = 0.0;
    double transmission_time_sow = 0.0;
    std::int8_t ura_ed_index = 0;
    std::int8_t ura_ned0_index = 0;
    std::uint8_t ura_ned1_index = 0;
    std::uint8_t ura_ned2_index = 0;
    friend bool operator==(const CnavParameters&, const CnavParameters&) = default;
};

struct StatedNavFields {
    std::optional<double> orbit5_field2;
    std::optional<double> orbit5_field4;
    std::optional<double> orbit6_field4;
    std::optional<double> transmission_time_sow;
    std::optional<double> orbit7_field2;
    std::optional<double> orbit7_field3;
    std::optional<double> orbit7_field4;
    friend bool operator==(const StatedNavFields&, const StatedNavFields&) = default;
};

struct NavIssue {
    std::uint32_t value = 0;
    NavMessage message = NavMessage::GpsLnav;
    friend bool operator==(const NavIssue&, const NavIssue&) = default;
};

struct BroadcastRecord {
    GnssSatelliteId satellite{GnssSystem::Gps, 1};
    NavMessage message = NavMessage::GpsLnav;
    std::optional<NavIssue> issue;
    GnssWeekTow toe;
    GnssWeekTow toc;
    KeplerianElements elements;
    ClockPolynomial clock;
    BroadcastGroupDelays group_delays;
    std::optional<CnavParameters> cnav;
    std::optional<double> sv_accuracy_m;
    std::optional<double> fit_interval_s;
    StatedNavFields stated_fields;
    std::uint32_t week = 0;
    double sv_health = 0.0;

    // The group delay a single-frequency user applies with this record's clock.
    double broadcast_clock_group_delay_s() const noexcept;
    // The Galileo data-source word, from the stated orbit-5 field 2.
    std::optional<std::uint32_t> galileo_data_sources() const noexcept;

    friend bool operator==(const BroadcastRecord&, const BroadcastRecord&) = default;
};

// The scale of a record's reference times: GST, BDT, or GPST.
TimeScale record_time_scale(GnssSystem system) noexcept;

struct GlonassRecord {
    GnssSatelliteId satellite{GnssSystem::Glonass, 1};
    double epoch_utc_j2000_s = 0.0;
    double toe_utc_j2000_s = 0.0;
    double clock_bias_s = 0.0;  // the stated -TauN
    double gamma_n = 0.0;
    std::array<double, 3> position_m{};
    std::array<double, 3> velocity_m_s{};
    std::array<double, 3> acceleration_m_s2{};
    double sv_health = 0.0;
    std::int32_t freq_channel = 0;
    std::int32_t stated_freq_channel = 0;
    std::optional<double> message_frame_time_s;
    std::optional<double> age_days;
    std::optional<double> status_flags;
    std::optional<double> l1_l2_group_delay_field_s;
    std::optional<double> urai;
    std::optional<double> health_flags;

    bool is_healthy() const noexcept;
    // Clock bias at a satellite clock time in GPS seconds past J2000.
    double clock_bias_s_at(double t_sv_gpst_j2000_s) const noexcept;
    double toe_gpst_j2000_s() const noexcept;
    std::optional<std::uint32_t> health_flags_word() const noexcept;
    std::optional<std::uint32_t> status_flags_word() const noexcept;
    std::optional<double> l1_l2_group_delay_s() const noexcept;
    std::optional<double> single_frequency_group_delay_s() const noexcept;

    friend bool operator==(const GlonassRecord&, const GlonassRecord&) = default;
};

struct SbasState {
    double x_m = 0.0;
    double y_m = 0.0;
    double z_m = 0.0;
    double clock_s = 0.0;
};

struct SbasRecord {
    GnssSatelliteId satellite{GnssSystem::Sbas, 20};
    NavEpoch epoch;
    double af0 = 0.0;
    double af1 = 0.0;
    std::array<double, 3> position_m{};
    std::array<double, 3> velocity_m_s{};
    std::array<double, 3> acceleration_m_s2{};
    double sv_health = 0.0;
    std::optional<double> transmission_time_sow;
    std::optional<double> accuracy_code;
    std::optional<double> iodn;

    // Position and clock at J2000 seconds in the epoch label's scale (GPST).
    SbasState position_clock_at_j2000_s(double t_j2000_s) const noexcept;

    friend bool operator==(const SbasRecord&, const SbasRecord&) = default;
};

// The error of navigation reading.
struct NavParseError {
    enum class Kind : std::uint8_t {
        UnsupportedHeader,
        NoEndOfHeader,
        Truncated,
        BadField,
        BadHeaderField,
        OrphanLine,
        ExtraLines,
        CutField,
        PastLastColumn,
        OffColumns,
        // Not a fault: what the text intake read past or read as Latin-1,
        // listed among the departures at its line.
        TextEncoding,
        // Not a fault of the record: a second record of one satellite,
        // message and epoch with other values, both read; `earlier_line`
        // is the first line of the record it restates.
        Restated,
    };
    Kind kind = Kind::NoEndOfHeader;
    const char* field = "";  // BadField, BadHeaderField: a fixed name
    std::string text;        // UnsupportedHeader text; satellite token or value
    std::uint64_t line = 0;  // OrphanLine, CutField, PastLastColumn; BadField where its text reads as no number
    std::uint64_t earlier_line = 0;  // Restated

    static NavParseError unsupported_header(std::string text);
    static NavParseError no_end_of_header();
    static NavParseError truncated(std::string_view token);
    static NavParseError bad_field(const char* field, std::string_view value);
    static NavParseError bad_header_field(const char* field);
    static NavParseError orphan_line(std::uint64_t line);
    static NavParseError extra_lines(std::string_view token);
    // `field` names the value field of the line ("field 1" to "field 4").
    static NavParseError cut_field(const char* field, std::string_view token, std::uint64_t line);
    static NavParseError past_last_column(std::string_view token, std::uint64_t line);
    static NavParseError off_columns(const char* field, std::string_view token, std::uint64_t line);
    // `note` is the intake's fixed text (format/text_intake.hpp).
    static NavParseError text_encoding(std::string_view note, std::uint64_t line);
    static NavParseError restated(std::string_view token, std::uint64_t line, std::uint64_t earlier_line);

    std::string display() const;
    // The variant name with its fields, e.g. BadField("crs", "G01").
    std::string debug() const;
    friend bool operator==(const NavParseError& a, const NavParseError& b);
};

// The Galileo message kind a data-source word names, and whether the word
// contradicts itself.
std::expected<std::pair<NavMessage, bool>, NavParseError> galileo_message(double value, std::string_view token);

bool is_beidou_geo(GnssSystem system, std::uint8_t prn) noexcept;

struct NativeExactTime {
    double native_j2000_s = 0.0;
    double native_sow_s = 0.0;
    bool beidou_geo = false;
};

// An exact GPST query epoch expressed in the record system's own time.
std::optional<NativeExactTime> query_native_exact_time(GnssSystem system, std::uint8_t prn,
                                                       const astro::time::exact::ExactEpoch& epoch) noexcept;

}  // namespace veldrian_core::rinex_nav
