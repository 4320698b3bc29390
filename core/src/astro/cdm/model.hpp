// A two-object CCSDS Conjunction Data Message (CCSDS 508.0-B-1) held as
// plain values, whichever encoding it came from. Texts stay as read (dates
// are not parsed), numbers are in the unit of their keyword, and every
// block keeps its comments in source order. Copies are deep; equality is
// field by field with floating-point equality, so a NaN is never equal.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "astro/ndm/input_error.hpp"
#include "astro/ndm/line_span.hpp"
#include "astro/ndm/text.hpp"
#include "validate/field_error.hpp"
#include "format/diagnostics.hpp"

namespace veldrian_core::astro::cdm {

using CdmInputErrorKind = ndm::InputErrorKind;

struct CdmError {
    enum class Kind : std::uint8_t {
        IncompleteStateVector,
        InvalidField,
        MalformedXml,
        DuplicateField,
        UnitMismatch,
        UnexpectedObjectCount,
        MultipleMessages,
        UnknownField,
        MalformedLine,
        UnknownObject,
        RepeatedObject,
        UnwritableText,
        HardBodyRadiusComment,
    };
    Kind kind = Kind::IncompleteStateVector;
    // Only the members of `kind` are meaningful.
    std::string field;  // InvalidField, DuplicateField, UnitMismatch, UnknownField, UnwritableText
    CdmInputErrorKind validation_kind = CdmInputErrorKind::Missing;  // InvalidField
    std::string message;                                              // MalformedXml
    std::string first;                                                // DuplicateField
    std::string second;                                               // DuplicateField
    std::string unit;                                                 // UnitMismatch
    std::optional<std::string> expected;                              // UnitMismatch
    std::size_t count = 0;            // UnexpectedObjectCount, MultipleMessages
    std::size_t line = 0;             // MalformedLine, 1-based; any other kind: where the XML reader or
                                      // (IncompleteStateVector) the assembly placed it, 0 where not known
    std::string text;                 // MalformedLine; HardBodyRadiusComment (the comment)
    std::string value;                // UnknownObject, RepeatedObject, UnwritableText
    ndm::text::TextIssue issue = ndm::text::TextIssue::Empty;  // UnwritableText
    // Where a reader of lines found the fault, for the kinds that carry no
    // line of their own.
    ndm::kvn::LineSpan at;

    static CdmError incomplete_state_vector();
    static CdmError invalid_field(std::string field, CdmInputErrorKind kind);
    // The field and kind of a field-validation error; its carried text is dropped.
    static CdmError from_field_error(const validate::FieldError& error);
    static CdmError malformed_xml(std::string message);
    static CdmError duplicate_field(std::string field, std::string first, std::string second);
    static CdmError unit_mismatch(std::string field, std::string unit, std::optional<std::string> expected);
    static CdmError unexpected_object_count(std::size_t count);
    static CdmError multiple_messages(std::size_t count);
    // A KVN text that holds `count` messages; `field` says so.
    static CdmError multiple_kvn_messages(std::size_t count);
    static CdmError unknown_field(std::string field);
    static CdmError malformed_line(std::size_t line, std::string text);
    static CdmError unknown_object(std::string value);
    static CdmError repeated_object(std::string value);
    static CdmError unwritable_text(std::string field, std::string value, ndm::text::TextIssue issue);
    static CdmError hard_body_radius_comment(std::string comment);

    // "IncompleteStateVector", "InvalidField", ...
    const char* kind_name() const;
    // The display text, e.g. "invalid CDM field MISS_DISTANCE: not finite".
    std::string display() const;
    // The same without `at`.
    std::string unplaced_display() const;

    friend bool operator==(const CdmError&, const CdmError&) = default;
};

struct CdmOdParameters {
    std::vector<std::string> comments;
    std::optional<std::string> time_lastob_start;
    std::optional<std::string> time_lastob_end;
    std::optional<double> recommended_od_span_d;
    std::optional<double> actual_od_span_d;
    std::optional<std::uint64_t> obs_available;
    std::optional<std::uint64_t> obs_used;
    std::optional<std::uint64_t> tracks_available;
    std::optional<std::uint64_t> tracks_used;
    std::optional<double> residuals_accepted_pct;
    std::optional<double> weighted_rms;
    friend bool operator==(const CdmOdParameters&, const CdmOdParameters&) = default;
};

struct CdmAdditionalParameters {
    std::vector<std::string> comments;
    std::optional<double> area_pc_m2;
    std::optional<double> area_drg_m2;
    std::optional<double> area_srp_m2;
    std::optional<double> mass_kg;
    std::optional<double> cd_area_over_mass_m2_kg;
    std::optional<double> cr_area_over_mass_m2_kg;
    std::optional<double> thrust_acceleration_m_s2;
    std::optional<double> sedr_w_kg;
    friend bool operator==(const CdmAdditionalParameters&, const CdmAdditionalParameters&) = default;
};

using OptionalTriple = std::array<std::optional<double>, 3>;

struct CdmObject {
    std::vector<std::string> metadata_comments;
    std::optional<std::string> object_designator;
    std::optional<std::string> catalog_name;
    std::optional<std::string> object_name;
    std::optional<std::string> international_designator;
    std::optional<std::string> object_type;
    std::optional<std::string> operator_contact_position;
    std::optional<std::string> operator_organization;
    std::optional<std::string> operator_phone;
    std::optional<std::string> operator_email;
    std::optional<std::string> ephemeris_name;
    std::optional<std::string> covariance_method;
    std::optional<std::string> maneuverable;
    std::optional<std::string> orbit_center;
    std::optional<std::string> ref_frame;
    std::optional<std::string> gravity_model;
    std::optional<std::string> atmospheric_model;
    std::optional<std::string> n_body_perturbations;
    std::optional<std::string> solar_rad_pressure;
    std::optional<std::string> earth_tides;
    std::optional<std::string> intrack_thrust;
    CdmOdParameters od_parameters;
    CdmAdditionalParameters additional_parameters;
    std::vector<std::string> state_comments;
    std::array<double, 3> position_km{};
    std::array<double, 3> velocity_km_s{};
    std::vector<std::string> covariance_comments;
    // CR_R, CT_R, CT_T, CN_R, CN_T, CN_N in m**2.
    std::array<double, 6> covariance_rtn{};
    // CRDOT_R ... CNDOT_NDOT.
    std::optional<std::array<double, 15>> velocity_covariance_rtn;
    // CDRG_R ... CDRG_DRG.
    std::optional<std::array<double, 7>> drag_covariance_rtn;
    // CSRP_R ... CSRP_SRP.
    std::optional<std::array<double, 8>> srp_covariance_rtn;
    // CTHR_R ... CTHR_THR.
    std::optional<std::array<double, 9>> thrust_covariance_rtn;

    // The symmetric RTN matrix of the rows held (3, 6, 7, 8 or 9 rows, row
    // by row), refused when a row stands without the rows before it, then
    // unless finite and positive semidefinite. Values keep their units.
    std::expected<std::vector<std::vector<double>>, CdmError> to_covariance_rtn() const;

    friend bool operator==(const CdmObject&, const CdmObject&) = default;
};

struct Cdm {
    std::optional<std::string> ccsds_cdm_vers;
    std::vector<std::string> comments;
    std::optional<std::string> creation_date;
    std::optional<std::string> originator;
    std::optional<std::string> message_for;
    std::optional<std::string> message_id;
    std::vector<std::string> relative_comments;
    std::optional<std::string> tca;
    std::optional<double> miss_distance_m;
    std::optional<double> relative_speed_m_s;
    OptionalTriple relative_position_rtn_m;
    OptionalTriple relative_velocity_rtn_m_s;
    std::optional<std::string> start_screen_period;
    std::optional<std::string> stop_screen_period;
    std::optional<std::string> screen_volume_frame;
    std::optional<std::string> screen_volume_shape;
    OptionalTriple screen_volume_m;
    std::optional<std::string> screen_entry_time;
    std::optional<std::string> screen_exit_time;
    std::optional<double> collision_probability;
    std::optional<std::string> collision_probability_method;
    std::optional<double> hard_body_radius_m;
    CdmObject object1;
    CdmObject object2;
    // What the text intake read past.
    format::Diagnostics diagnostics;
    friend bool operator==(const Cdm&, const Cdm&) = default;
};

}  // namespace veldrian_core::astro::cdm
