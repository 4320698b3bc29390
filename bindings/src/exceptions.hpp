// The module's exception classes: one process-wide class object each,
// created by its accessor on first use and never released.
#pragma once

#include <pybind11/pybind11.h>

namespace veldrian::bind {

namespace py = pybind11;

// Start-up body steps: exception classes 1 to 51, then 52 to 58, each
// obtained, its start-up presets set to None, and added under its short name.
void add_exception_classes_first(py::module_& module);
void add_exception_classes_second(py::module_& module);

// Builds a class with the built-in `type`: module "_veldrian", the doc, and
// unless `without_detail` a class attribute "detail" holding None. Throws
// py::error_already_set (or the type-conversion error when `type` returns
// something that is not a class).
py::object exception_type_with_bases(const char* name, const py::tuple& bases, const char* doc,
                                     bool without_detail);

// Accessors: each returns the class object (a new reference), creating it on
// first use. Accessors of the classes built with `type` throw
// py::error_already_set with the error raised while building them; those
// that reset class attributes to None on every call do so before returning
// (inertial, rtcm_encode, ppp_corrections and tide_evaluation): obtain the
// class through its accessor each time an error of that class is raised.
// An exception class that cannot be made at all throws InternalFailure.
py::object veldrian_error_type();  // VeldrianError
py::object scenario_error_type();  // ScenarioError
py::object parse_error_type();  // ParseError
py::object sp3_parse_error_type();  // Sp3ParseError
py::object sp3_write_error_type();  // Sp3WriteError
py::object antex_parse_error_type();  // AntexParseError
py::object antex_write_error_type();  // AntexWriteError
py::object antex_query_error_type();  // AntexQueryError
py::object tle_parse_error_type();  // TleParseError
py::object geodesic_error_type();  // GeodesicError
py::object proj_vgridshift_error_type();  // ProjVgridshiftError
py::object proj_vgridshift_non_finite_coordinate_error_type();  // ProjVgridshiftNonFiniteCoordinateError
py::object proj_vgridshift_coordinate_outside_grid_error_type();  // ProjVgridshiftCoordinateOutsideGridError
py::object geofence_error_type();  // GeofenceError
py::object solve_error_type();  // SolveError
py::object primitive_error_type();  // PrimitiveError
py::object source_localization_error_type();  // SourceLocalizationError
py::object cdm_parse_error_type();  // CdmParseError
py::object omm_parse_error_type();  // OmmParseError
py::object oem_parse_error_type();  // OemParseError
py::object opm_parse_error_type();  // OpmParseError
py::object rinex_nav_parse_error_type();  // RinexNavParseError
py::object rinex_nav_write_error_type();  // RinexNavWriteError
py::object rinex_obs_parse_error_type();  // RinexObsParseError
py::object rinex_obs_write_error_type();  // RinexObsWriteError
py::object rinex_clock_parse_error_type();  // RinexClockParseError
py::object rinex_clock_write_error_type();  // RinexClockWriteError
py::object rinex_clock_query_error_type();  // RinexClockQueryError
py::object rinex_clock_edit_error_type();  // RinexClockEditError
py::object crinex_parse_error_type();  // CrinexParseError
py::object ionex_parse_error_type();  // IonexParseError
py::object ionex_write_error_type();  // IonexWriteError
py::object spk_parse_error_type();  // SpkParseError
py::object precise_interpolant_artifact_error_type();  // PreciseInterpolantArtifactError
py::object precise_interpolant_artifact_corrupt_error_type();  // PreciseInterpolantArtifactCorruptError
py::object precise_interpolant_artifact_truncated_error_type();  // PreciseInterpolantArtifactTruncatedError
py::object precise_samples_error_type();  // PreciseSamplesError
py::object accuracy_samples_mismatch_error_type();  // AccuracySamplesMismatchError
py::object invalid_accuracy_value_error_type();  // InvalidAccuracyValueError
py::object rtcm_parse_error_type();  // RtcmParseError
py::object rtcm_conversion_error_type();  // RtcmConversionError
py::object rtcm_encode_error_type();  // RtcmEncodeError
py::object terrain_error_type();  // TerrainError
py::object blq_error_type();  // BlqError
py::object inertial_error_type();  // InertialError
py::object tide_evaluation_error_type();  // TideEvaluationError
py::object ppp_corrections_error_type();  // PppCorrectionsError
py::object ut1_outside_coverage_error_type();  // Ut1OutsideCoverageError
py::object selection_unsettled_error_type();  // SelectionUnsettledError
py::object quality_error_type();  // QualityError
py::object fde_fault_unresolved_error_type();  // FdeFaultUnresolvedError
py::object space_weather_error_type();  // SpaceWeatherError
py::object constellation_error_type();  // ConstellationError
py::object selection_error_type();  // SelectionError
py::object fallback_error_type();  // FallbackError
py::object tdm_parse_error_type();  // TdmParseError
py::object tdm_write_error_type();  // TdmWriteError
py::object tdm_validation_error_type();  // TdmValidationError
py::object bias_error_type();  // BiasError

}  // namespace veldrian::bind
