// A CCSDS Orbit Parameter Message held as plain values: one object's state
// at one epoch with optional Keplerian elements, spacecraft parameters and
// covariance, any number of maneuvers and free user-defined parameters,
// each block with its comments. Epochs, names and the version stay the
// texts that were read, so a message written back restates them exactly.
//
// Both readers (`parse_kvn`, `parse_xml`) only gather keyword entries into
// `OpmFields`; `opm_from_fields` alone decides what the entries mean, so a
// KVN and an XML message saying the same thing give equal values. The
// writers (`encode_kvn`, `encode_xml`) refuse any value their reader would
// not return unchanged.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "astro/covariance/covariance6.hpp"
#include "astro/ndm/input_error.hpp"
#include "astro/ndm/message_error.hpp"
#include "astro/ndm/text.hpp"
#include "format/kvn.hpp"
#include "format/diagnostics.hpp"

namespace veldrian_core::astro::opm {

using OpmInputErrorKind = ndm::InputErrorKind;
using ndm::input_error_kind;
using ndm::input_error_kind_name;
using ndm::input_error_kind_text;

struct OpmErrorTexts {
    static constexpr std::string_view kAcronym = "OPM";
    static constexpr std::string_view kUnitSubject = "keyword";
};
using OpmError = ndm::MessageError<OpmErrorTexts>;

struct OpmMetadata {
    std::vector<std::string> comments;
    std::string object_name;
    std::string object_id;
    std::string center_name;
    std::string ref_frame;
    std::optional<std::string> ref_frame_epoch;
    std::string time_system;
    friend bool operator==(const OpmMetadata&, const OpmMetadata&) = default;
};

struct OpmState {
    std::vector<std::string> comments;
    std::string epoch;
    std::array<double, 3> position_km{};
    std::array<double, 3> velocity_km_s{};
    friend bool operator==(const OpmState&, const OpmState&) = default;
};

// Exactly one of the two anomalies, in degrees.
struct OpmAnomaly {
    enum class Kind : std::uint8_t { True, Mean };
    Kind kind = Kind::True;
    double value_deg = 0.0;
    friend bool operator==(const OpmAnomaly&, const OpmAnomaly&) = default;
};

struct OpmKeplerian {
    std::vector<std::string> comments;
    double semi_major_axis_km = 0.0;
    double eccentricity = 0.0;
    double inclination_deg = 0.0;
    double ra_of_asc_node_deg = 0.0;
    double arg_of_pericenter_deg = 0.0;
    OpmAnomaly anomaly;
    double gm_km3_s2 = 0.0;
    friend bool operator==(const OpmKeplerian&, const OpmKeplerian&) = default;
};

// A present block may hold no value at all: its presence still counts.
struct OpmSpacecraft {
    std::vector<std::string> comments;
    std::optional<double> mass_kg;
    std::optional<double> solar_rad_area_m2;
    std::optional<double> solar_rad_coeff;
    std::optional<double> drag_area_m2;
    std::optional<double> drag_coeff;
    friend bool operator==(const OpmSpacecraft&, const OpmSpacecraft&) = default;
};

struct OpmCovariance {
    std::vector<std::string> comments;
    std::optional<std::string> cov_ref_frame;
    // CX_X, CY_X, CY_Y, ... CZ_DOT_Z_DOT: the lower triangle row by row, in
    // km**2, km**2/s and km**2/s**2, as read.
    std::array<double, 21> lower_triangle{};

    // The symmetric 6x6 matrix, checked finite, symmetric and positive
    // semidefinite in that order; nothing is scaled.
    std::expected<covariance::Covariance6, covariance::Covariance6Error> to_covariance6() const;

    friend bool operator==(const OpmCovariance&, const OpmCovariance&) = default;
};

struct OpmManeuver {
    std::vector<std::string> comments;
    std::string epoch_ignition;
    double duration_s = 0.0;
    double delta_mass_kg = 0.0;
    std::string ref_frame;
    std::array<double, 3> dv_km_s{};
    friend bool operator==(const OpmManeuver&, const OpmManeuver&) = default;
};

struct OpmUserDefined {
    std::string parameter;  // the keyword without "USER_DEFINED_"; may be empty
    std::string value;
    friend bool operator==(const OpmUserDefined&, const OpmUserDefined&) = default;
};

struct Opm {
    std::string ccsds_opm_vers;
    std::vector<std::string> comments;
    std::optional<std::string> classification;
    std::optional<std::string> creation_date;
    std::optional<std::string> originator;
    std::optional<std::string> message_id;
    OpmMetadata metadata;
    OpmState state;
    std::optional<OpmKeplerian> keplerian;
    std::optional<OpmSpacecraft> spacecraft;
    std::optional<OpmCovariance> covariance;
    std::vector<OpmManeuver> maneuvers;
    std::vector<OpmUserDefined> user_defined;
    std::vector<std::string> user_defined_comments;
    // What the text intake read past.
    format::Diagnostics diagnostics;
    friend bool operator==(const Opm&, const Opm&) = default;
};

enum class OpmBlock : std::uint8_t {
    Header,
    Metadata,
    StateVector,
    Keplerian,
    Spacecraft,
    Covariance,
    Maneuver,
    UserDefined,
};

// The block of a keyword (exact, case-sensitive); none for COMMENT and any
// keyword of no block. Any keyword longer than 12 characters that starts
// with "USER_DEFINED_" is UserDefined.
std::optional<OpmBlock> opm_block_of_keyword(std::string_view keyword);

// The units a keyword may state: none for a text keyword or one of no block
// (its value is taken whole, brackets included), an empty list for a
// dimensionless number (any stated unit is refused), else the allowed units.
std::optional<std::span<const std::string_view>> opm_unit(std::string_view keyword);

struct ManeuverFields {
    format::kvn::FieldMap entries;
    std::vector<std::string> comments;
};

// What a reader gathered, before any value rule is applied.
struct OpmFields {
    // Header, metadata, state, Keplerian, spacecraft and covariance
    // assignments in reading order, duplicates included.
    format::kvn::FieldMap entries;
    std::vector<std::string> header_comments;
    std::vector<std::string> metadata_comments;
    std::vector<std::string> state_comments;
    std::vector<std::string> keplerian_comments;
    std::vector<std::string> spacecraft_comments;
    std::vector<std::string> covariance_comments;
    std::vector<std::string> user_defined_comments;
    std::vector<ManeuverFields> maneuvers;
    std::vector<OpmUserDefined> user_defined;
    bool saw_keplerian = false;  // XML block elements seen
    bool saw_spacecraft = false;
    bool saw_covariance = false;

    // Appends a new parameter; a repeat with the same value is dropped, one
    // with another value is DuplicateField "USER_DEFINED_<name>". Names are
    // indexed, so a long run of repeats stays linear.
    std::expected<void, OpmError> push_user_defined(std::string parameter, std::string value);

private:
    std::unordered_map<std::string, std::size_t> user_defined_index_;
};

// Validates gathered fields into a message; the first failure in the
// order conflict, version, Keplerian, spacecraft, covariance, header,
// metadata, state, maneuvers decides.
std::expected<Opm, OpmError> opm_from_fields(OpmFields fields);

// Keyword-value text.
std::expected<Opm, OpmError> parse_kvn(std::string_view text);
// XML text holding exactly one outermost `opm` element.
std::expected<Opm, OpmError> parse_xml(std::string_view text);

// RepeatedParameter for the first user-defined name given earlier too.
std::expected<void, OpmError> check_user_defined_names(const std::vector<OpmUserDefined>& user_defined);

// Fixed layouts without units. A value the matching reader would not
// return unchanged fails the whole message.
std::expected<std::string, OpmError> encode_kvn(const Opm& opm);
std::expected<std::string, OpmError> encode_xml(const Opm& opm);

}  // namespace veldrian_core::astro::opm
