// The module's exception classes. Each class object is made once per
// process by its accessor, kept in a one-time cell and never released, so a
// start-up that fails and a later one that succeeds share the same classes.
//
// Two ways of making a class: most go through PyErr_NewExceptionWithDoc with
// a single base; the ones that also derive from ValueError (and a few that
// must not carry `detail`) are made by calling `type` with a dictionary.
#include "exceptions.hpp"

#include <initializer_list>
#include <span>

#include "kit/internal_failure.hpp"
#include "kit/module.hpp"
#include "kit/value_class.hpp"

namespace veldrian::bind {
namespace {

using Accessor = py::object (*)();

// PyExc_Exception is a global that the interpreter owns, so borrowing adds a reference that the
// returned object can drop by itself. Wrapping it in a function gives a built-in base the same
// signature as the accessors below, so either kind can be passed as a base. The interpreter must
// be running before this is called.
py::object exception_base() { return py::reinterpret_borrow<py::object>(PyExc_Exception); }
// Used as the only base for classes outside the VeldrianError tree, and as the second base for
// classes that callers may catch either as a Veldrian error or as a plain ValueError.
py::object value_error_base() { return py::reinterpret_borrow<py::object>(PyExc_ValueError); }

// Stores `made` unless another caller stored a class first; the stored one
// is returned either way.
py::object store_once(PyObject*& cell, py::object made) {
    // Callers have tested the cell already, but building a base or a class runs Python machinery
    // in between, which may let another caller fill it. There is no Python call between this test
    // and the assignment, so holding the GIL is enough to keep the two together.
    if (cell == nullptr) {
        // release() hands the reference owned by `made` to the cell, which keeps it for good. When
        // the cell was already filled, `made` keeps its reference instead and the surplus class is
        // dropped on return.
        cell = made.release().ptr();
    }
    // The caller gets a reference of its own on top of the cell's, so destroying the returned
    // object never frees the stored class.
    return py::reinterpret_borrow<py::object>(cell);
}

// Makes a class with one base and no attributes of its own beyond name and doc. Defaults such as
// `detail` reach these classes only through the presets in the start-up tables or by inheritance.
// The base is passed as a function, so it is not looked up at all once the cell is filled.
py::object new_exception_class(PyObject*& cell, const char* full_name, const char* doc, Accessor base) {
    if (cell != nullptr) {
        return py::reinterpret_borrow<py::object>(cell);
    }
    // Asking for the base first makes any missing ancestors on the way, up to a filled cell or a
    // built-in class. The own cell is filled only after this returns, so two accessors naming each
    // other as base would recurse without end.
    py::object base_class = base();
    // The name must have the form "module.Class": Python splits it at the last dot, uses the left
    // part as `__module__`, and refuses a name without a dot. The final nullptr means that no
    // extra class dictionary is supplied.
    PyObject* made = PyErr_NewExceptionWithDoc(full_name, doc, base_class.ptr(), nullptr);
    if (made == nullptr) {
        // The failure goes on as a C++ exception, so the pending Python error is dropped here;
        // left set, it would surface in some later, unrelated Python call. Its text is lost, and
        // the cell stays null, so the next call tries again.
        PyErr_Clear();
        throw InternalFailure("Failed to initialize new exception type.");
    }
    // PyErr_NewExceptionWithDoc returns a new reference, hence steal; borrowing here would leak
    // one reference.
    return store_once(cell, py::reinterpret_steal<py::object>(made));
}

// Unlike new_exception_class, this takes the bare class name, because the module name is put in
// the class dictionary by exception_type_with_bases. A Python error raised while making the class
// keeps its type and message and is thrown as error_already_set.
py::object typed_exception_class(PyObject*& cell, const char* name, std::initializer_list<Accessor> bases,
                                 const char* doc, bool without_detail) {
    // Without this early return each use would build a new class, and an `except` clause holding
    // the first one would not match errors raised from a later one.
    if (cell != nullptr) {
        return py::reinterpret_borrow<py::object>(cell);
    }
    // The tuple starts with empty slots, so the loop has to fill each of them before the tuple is
    // handed to Python.
    py::tuple base_classes(bases.size());
    std::size_t i = 0;
    for (Accessor base : bases) {
        // The order of the list is the order of the Python bases and so decides attribute lookup.
        // The Veldrian base comes first, so its attributes win over those of ValueError. Listing a
        // class ahead of its own subclass, such as ParseError before Sp3ParseError, would make
        // Python refuse with a TypeError.
        base_classes[i++] = base();
    }
    // The new class goes through store_once as well, because calling the base accessors and `type`
    // leaves room for another caller to fill the cell after the test at the top.
    return store_once(cell, exception_type_with_bases(name, base_classes, doc, without_detail));
}

// Class attributes that an instance raised from a core error overrides;
// reset on every use of the accessor so a value assigned from Python does
// not leak into the next error.
void reset_to_none(py::handle cls, std::initializer_list<const char*> names) {
    // Just the listed names are touched; other attributes of the class, `detail` among them, keep
    // the value they have.
    for (const char* name : names) {
        // The value is set on the class, so an instance that has its own attribute of that name
        // still shows its own. After Python code runs `RtcmEncodeError.kind = "x"`, the next call
        // of the accessor puts None back, and a hand-built instance then reads None again.
        if (PyObject_SetAttrString(cls.ptr(), name, Py_None) != 0) {
            throw py::error_already_set();
        }
    }
}

// These texts become `__doc__` and are what help() shows to Python users. Many of them state base
// classes and None defaults that are really decided by the accessors and the start-up tables, so a
// change there has to be carried over into the text.
constexpr const char kVeldrianErrorDoc[] =
    "Base class for every Veldrian domain failure. Catch this to handle any\nparse or solve error from the engine.";
constexpr const char kScenarioErrorDoc[] =
    "Raised when core scenario validation, source identity, media, or simulation fails. `detail` retains the exact core error variant and payload.";
constexpr const char kParseErrorDoc[] =
    "Base class for input-format parse failures (SP3, TLE, ...).";
constexpr const char kSp3ParseErrorDoc[] =
    "Raised when an SP3 precise-ephemeris product fails to parse.";
constexpr const char kSp3WriteErrorDoc[] =
    "Raised when Sp3.to_sp3_string cannot state a product in canonical SP3 text: a value finer or wider than its fixed columns, a value that would read back as one of the format's absence sentinels, text that would not survive the reader's trim, an epoch no record restates exactly, or a header that disagrees with the records. Subclasses Sp3ParseError and ValueError. detail carries the typed Sp3WriteErrorDetail and is None on a hand-built instance.";
constexpr const char kAntexParseErrorDoc[] =
    "Raised when an ANTEX antenna product fails to parse. A refusal from the core parser sets detail to the typed AntexErrorDetail; an unreadable source, bytes that are not UTF-8 and a hand-built instance have none. AntexWriteError, a subclass, also sets field and reason from a core write refusal; both are None otherwise.";
// The three None defaults come from two places: `detail` from the dictionary of AntexWriteError
// itself, `field` and `reason` by inheritance from the presets on AntexParseError.
constexpr const char kAntexWriteErrorDoc[] =
    "Raised when Antex.to_antex_string refuses a product it cannot write without loss: a value its fixed columns cannot state exactly, a validity second no form with a decimal point fits, a frequency label that is not a system flag and a two-column number, or public fields that disagree with the retained blocks. Subclasses AntexParseError, which the writer raised before, and ValueError. detail carries the typed AntexErrorDetail, and field and reason the core's; all three are None on a hand-built instance.";
constexpr const char kAntexQueryErrorDoc[] =
    "Raised when the core refuses an ANTEX frequency, PCO or PCV lookup: an unknown label, a label whose sections differ, a zenith outside the grid, or an empty grid. Subclasses VeldrianError and ValueError, which the lookups raised before. detail carries the typed AntexErrorDetail and is None on a hand-built instance.";
constexpr const char kTleParseErrorDoc[] =
    "Raised when a two-line element set fails to parse or initialize SGP4.";
constexpr const char kGeodesicErrorDoc[] =
    "Raised when a WGS84 geodesic direct or inverse input is outside its accepted domain.";
constexpr const char kProjVgridshiftErrorDoc[] =
    "Base class for invalid PROJ vertical-grid lookup coordinates.";
constexpr const char kProjVgridshiftNonFiniteCoordinateErrorDoc[] =
    "Raised when a PROJ vertical-grid latitude or longitude is not finite.";
constexpr const char kProjVgridshiftCoordinateOutsideGridErrorDoc[] =
    "Raised when a PROJ vertical-grid coordinate is outside the grid extent.";
constexpr const char kGeofenceErrorDoc[] =
    "Raised when geofence construction, containment, probability, or crossing evaluation fails.";
constexpr const char kSolveErrorDoc[] =
    "Raised when a solve or propagation fails: non-convergence, an SGP4 error\ncode, or an integration failure.";
constexpr const char kPrimitiveErrorDoc[] =
    "Raised when an estimation or detection primitive rejects its scalar inputs.";
constexpr const char kSourceLocalizationErrorDoc[] =
    "Raised when source-localization inputs or geometry cannot produce a solution.";
constexpr const char kCdmParseErrorDoc[] =
    "Raised when a CCSDS CDM KVN or XML message fails to parse.";
constexpr const char kOmmParseErrorDoc[] =
    "Raised when a CCSDS OMM KVN, XML, or JSON message fails to parse.";
constexpr const char kOemParseErrorDoc[] =
    "Raised when a CCSDS OEM KVN or XML message fails to parse.";
constexpr const char kOpmParseErrorDoc[] =
    "Raised when a CCSDS OPM KVN or XML message fails to parse.";
constexpr const char kRinexNavParseErrorDoc[] =
    "Raised when a RINEX navigation file fails to parse.";
constexpr const char kRinexNavWriteErrorDoc[] =
    "Raised when broadcast navigation records cannot be written as one RINEX navigation file: a set holding both a CNAV-family record, which only RINEX 4 holds, and an unclassified Galileo record, which only RINEX 3 holds. Subclasses RinexNavParseError and ValueError. The core refusal carries its line and reason in the message.";
constexpr const char kRinexObsParseErrorDoc[] =
    "Raised when a RINEX observation file fails to parse.";
constexpr const char kRinexObsWriteErrorDoc[] =
    "Raised when a RINEX observation file or scenario synthetic observations fail to write or downgrade. Manually constructed instances can lack core context (detail is None), while domain failures populate a typed RinexObsWriteErrorDetail.";
constexpr const char kRinexClockParseErrorDoc[] =
    "Raised when a RINEX clock file fails strict parsing. A refusal from the core parser populates a typed RinexClockErrorDetail; a hand-built instance, an unreadable source, and text that is not UTF-8 have no core context (detail is None).";
constexpr const char kRinexClockWriteErrorDoc[] =
    "Raised when a RINEX clock product cannot be written: a value no 19-column field states exactly, an epoch no seconds field states exactly under the write policy, or a time scale no RINEX clock time system names. Subclasses VeldrianError and ValueError. detail carries the typed RinexClockErrorDetail and is None on a hand-built instance.";
constexpr const char kRinexClockQueryErrorDoc[] =
    "Raised when the core refuses a RINEX clock query: civil fields that name no epoch in the product's time scale, a product whose time system resolves to no time scale, or GPS seconds that are not finite or lie outside the civil years 1 through 9999. Subclasses RinexClockParseError, which RinexClock.clock_s raised before, and ValueError, which the instant and GPS-seconds queries raised before. detail carries the typed RinexClockErrorDetail and is None on a hand-built instance.";
constexpr const char kRinexClockEditErrorDoc[] =
    "Raised when the core refuses a RINEX clock record, clock point, product construction or edit. A refused edit changes nothing. Subclasses VeldrianError and ValueError. detail carries the typed RinexClockErrorDetail and is None on a hand-built instance.";
constexpr const char kCrinexParseErrorDoc[] =
    "Raised when a Compact RINEX observation file fails to decode.";
constexpr const char kIonexParseErrorDoc[] =
    "Raised when an IONEX ionosphere-map product fails to parse.";
constexpr const char kIonexWriteErrorDoc[] =
    "Raised when the IONEX writer cannot state a product without loss. Subclasses IonexParseError and ValueError. detail contains the core writer refusal text, and is None on a hand-built instance.";
constexpr const char kSpkParseErrorDoc[] =
    "Raised when a JPL/NAIF SPK (DAF .bsp) ephemeris kernel fails to parse.";
constexpr const char kPreciseInterpolantArtifactErrorDoc[] =
    "Raised when a precise-interpolant artifact cannot be opened.";
constexpr const char kPreciseInterpolantArtifactCorruptErrorDoc[] =
    "Raised when a precise-interpolant artifact checksum indicates corrupt bytes.";
constexpr const char kPreciseInterpolantArtifactTruncatedErrorDoc[] =
    "Raised when a precise-interpolant artifact is shorter than its declared layout.";
constexpr const char kPreciseSamplesErrorDoc[] =
    "Raised when precise-ephemeris samples or accuracy sidecars fail core validation. kind and satellite preserve the typed core refusal; satellite is None when the variant has no satellite payload.";
constexpr const char kAccuracySamplesMismatchErrorDoc[] =
    "Raised when precise-ephemeris accuracy sidecars do not match their samples.";
constexpr const char kInvalidAccuracyValueErrorDoc[] =
    "Raised when a precise-ephemeris accuracy sidecar contains an invalid value.";
constexpr const char kRtcmParseErrorDoc[] =
    "Raised when an RTCM 3 message body cannot be decoded or framed.";
constexpr const char kRtcmConversionErrorDoc[] =
    "Raised when an RTCM message cannot be converted to a satellite record or its VTEC model cannot be evaluated. Core conversion refusals expose a stable kind string and a details dictionary of variant fields.";
constexpr const char kRtcmEncodeErrorDoc[] =
    "Raised when the core refuses to encode an RTCM or SBAS message without loss. Subclasses RtcmParseError and ValueError. kind names the typed core refusal (SBAS kinds start with sbas_), and details contains every payload field, including nested record, MSM, and departure data. Both are None on a hand-built instance.";
// `detail` gets its None when the class is made, while `point_index` gets it from the TerrainError
// row in the first start-up table.
constexpr const char kTerrainErrorDoc[] =
    "Raised when the core refuses a terrain lookup or a DTED tile: a lookup that weights a DTED null posting (an unknown elevation), a tile on a horizontal datum other than WGS84, a missing store tile, or tile metadata the reader cannot place postings by. Subclasses VeldrianError and ValueError, which these calls raised before. detail carries the typed TerrainErrorDetail; point_index is the row of a batch lookup the refusal happened at, None otherwise. Both are None on a hand-built instance.";
constexpr const char kBlqErrorDoc[] =
    "Raised when the core refuses to read or write an ocean-loading BLQ block: text that is not a BLQ block, a column-order header naming a constituent it does not support, or a station, comment or coefficient the parser would not read back unchanged. Subclasses VeldrianError and ValueError. detail carries the typed BlqErrorDetail and is None on a hand-built instance.";
constexpr const char kInertialErrorDoc[] =
    "Raised when an inertial state, sample, model, or mechanization input is refused. Subclasses VeldrianError and ValueError. kind, field, reason, and details preserve the core error variant.";
constexpr const char kTideEvaluationErrorDoc[] =
    "Raised when a station-tide evaluation or tide input is refused. Subclasses VeldrianError and ValueError. kind and details preserve the core TideError variant.";
constexpr const char kPppCorrectionsErrorDoc[] =
    "Raised when the core refuses PPP correction precomputation. kind, epoch_index, and details preserve the typed core refusal.";
constexpr const char kUt1OutsideCoverageErrorDoc[] =
    "Raised when an instant lies outside the UT1 table and the call reads UT1 under the default strict UT1 policy: a solve or an event search whose ephemeris source or frame transform needs UT1 there. It was previously an unrelated failure, a dropped satellite or a skipped base satellite. Subclasses VeldrianError and ValueError. reason is 'before_coverage' or 'after_coverage', and None on a hand-built instance.";
constexpr const char kSelectionUnsettledErrorDoc[] =
    "Raised when an SPP or static solve's satellite selection does not settle: after 10 passes, each trust-region solve over a new selection and each least-squares step counting as one, no step at a selection that held fell below 1e-4 m. RTKLIB estpos fails the epoch the same way after MAXITR iterations. Subclasses SolveError. passes is the number of passes run, and None on a hand-built instance.";
constexpr const char kQualityErrorDoc[] =
    "Raised when the core refuses a quality-control or RAIM input. Subclasses VeldrianError and ValueError. `kind` is the stable core variant name; a hand-built instance has kind None.";
// The four attributes named here are the four presets of this class in the first start-up table;
// renaming one means changing both places.
constexpr const char kFdeFaultUnresolvedErrorDoc[] =
    "Raised when fault detection and exclusion stops with a fault still detected: the exclusion budget was spent (reason 'exclusion_budget_exhausted'), no leave-one-out re-solve was admissible, every candidate failing to solve, using fewer than five satellites or leaving a residual RMS above the cap (reason 'no_admissible_exclusion'), or another admissible re-solve passed the test with a statistic within the one-degree-of-freedom chi-square quantile at p_fa of the best one's, so that no single exclusion alone explains the fault (reason 'ambiguous_exclusion'). Subclasses SolveError, which FDE raised before. solution is the last SppSolution, which still fails the test; excluded the satellites excluded to reach it, in exclusion order; raim its RaimResult, with fault_detected True. All four are None on a hand-built instance.";
constexpr const char kSpaceWeatherErrorDoc[] =
    "Raised when a space-weather product cannot be parsed, queried or written.";
constexpr const char kConstellationErrorDoc[] =
    "Raised when the GNSS constellation catalog cannot be built or validated:\nan object name without a PRN, malformed NAVCEN status bytes, or an SP3\nvalidation finding.";
constexpr const char kSelectionErrorDoc[] =
    "Raised when product-staleness selection cannot satisfy a request: an empty\nproduct set, no product at or before the epoch, the nearest product beyond\nthe staleness cap, or an invalid range/policy/product.";
constexpr const char kFallbackErrorDoc[] =
    "Raised when a precise-with-broadcast fallback solve fails: either the\nselected precise product's solve failed (a genuine error, not masked by a\nsilent broadcast re-solve) or the broadcast fallback solve failed.";
constexpr const char kTdmParseErrorDoc[] =
    "Raised when a CCSDS TDM KVN message fails to parse or validate. Manually constructed instances can lack core context (detail is None), while all domain failures populate a full typed payload.";
constexpr const char kTdmWriteErrorDoc[] =
    "Raised when a CCSDS TDM KVN message fails to encode. Manually constructed instances can lack core context (detail is None), while all domain failures populate a full typed payload.";
constexpr const char kTdmValidationErrorDoc[] =
    "Raised when CCSDS TDM metadata fields, comments, or structure fail validation. Manually constructed instances can lack core context (detail is None), while all domain failures populate a full typed payload.";
constexpr const char kBiasErrorDoc[] =
    "A bias operation failed with a typed core error.";

// A null cell means that the class has not been made yet; a filled one owns a reference and is not
// written again. Plain pointers have no destructor, so nothing touches Python reference counts at
// process exit, when the interpreter may already be gone. Each accessor needs a cell of its own:
// two sharing one would both return whichever class was made first.
PyObject* VELDRIAN_ERROR = nullptr;
PyObject* SCENARIO_ERROR = nullptr;
PyObject* PARSE_ERROR = nullptr;
PyObject* SP3_PARSE_ERROR = nullptr;
PyObject* SP3_WRITE_ERROR = nullptr;
PyObject* ANTEX_PARSE_ERROR = nullptr;
PyObject* ANTEX_WRITE_ERROR = nullptr;
PyObject* ANTEX_QUERY_ERROR = nullptr;
PyObject* TLE_PARSE_ERROR = nullptr;
PyObject* GEODESIC_ERROR = nullptr;
PyObject* PROJ_VGRIDSHIFT_ERROR = nullptr;
PyObject* PROJ_VGRIDSHIFT_NON_FINITE_COORDINATE_ERROR = nullptr;
PyObject* PROJ_VGRIDSHIFT_COORDINATE_OUTSIDE_GRID_ERROR = nullptr;
PyObject* GEOFENCE_ERROR = nullptr;
PyObject* SOLVE_ERROR = nullptr;
PyObject* PRIMITIVE_ERROR = nullptr;
PyObject* SOURCE_LOCALIZATION_ERROR = nullptr;
PyObject* CDM_PARSE_ERROR = nullptr;
PyObject* OMM_PARSE_ERROR = nullptr;
PyObject* OEM_PARSE_ERROR = nullptr;
PyObject* OPM_PARSE_ERROR = nullptr;
PyObject* RINEX_NAV_PARSE_ERROR = nullptr;
PyObject* RINEX_NAV_WRITE_ERROR = nullptr;
PyObject* RINEX_OBS_PARSE_ERROR = nullptr;
PyObject* RINEX_OBS_WRITE_ERROR = nullptr;
PyObject* RINEX_CLOCK_PARSE_ERROR = nullptr;
PyObject* RINEX_CLOCK_WRITE_ERROR = nullptr;
PyObject* RINEX_CLOCK_QUERY_ERROR = nullptr;
PyObject* RINEX_CLOCK_EDIT_ERROR = nullptr;
PyObject* CRINEX_PARSE_ERROR = nullptr;
PyObject* IONEX_PARSE_ERROR = nullptr;
PyObject* IONEX_WRITE_ERROR = nullptr;
PyObject* SPK_PARSE_ERROR = nullptr;
PyObject* PRECISE_INTERPOLANT_ARTIFACT_ERROR = nullptr;
PyObject* PRECISE_INTERPOLANT_ARTIFACT_CORRUPT_ERROR = nullptr;
PyObject* PRECISE_INTERPOLANT_ARTIFACT_TRUNCATED_ERROR = nullptr;
PyObject* PRECISE_SAMPLES_ERROR = nullptr;
PyObject* ACCURACY_SAMPLES_MISMATCH_ERROR = nullptr;
PyObject* INVALID_ACCURACY_VALUE_ERROR = nullptr;
PyObject* RTCM_PARSE_ERROR = nullptr;
PyObject* RTCM_CONVERSION_ERROR = nullptr;
PyObject* RTCM_ENCODE_ERROR = nullptr;
PyObject* TERRAIN_ERROR = nullptr;
PyObject* BLQ_ERROR = nullptr;
PyObject* INERTIAL_ERROR = nullptr;
PyObject* TIDE_EVALUATION_ERROR = nullptr;
PyObject* PPP_CORRECTIONS_ERROR = nullptr;
PyObject* UT1_OUTSIDE_COVERAGE_ERROR = nullptr;
PyObject* SELECTION_UNSETTLED_ERROR = nullptr;
PyObject* QUALITY_ERROR = nullptr;
PyObject* FDE_FAULT_UNRESOLVED_ERROR = nullptr;
PyObject* SPACE_WEATHER_ERROR = nullptr;
PyObject* CONSTELLATION_ERROR = nullptr;
PyObject* SELECTION_ERROR = nullptr;
PyObject* FALLBACK_ERROR = nullptr;
PyObject* TDM_PARSE_ERROR = nullptr;
PyObject* TDM_WRITE_ERROR = nullptr;
PyObject* TDM_VALIDATION_ERROR = nullptr;
PyObject* BIAS_ERROR = nullptr;

}  // namespace

// Makes a new, distinct class on each call and stores nothing, so a caller that needs one identity
// has to keep the result, as typed_exception_class does through its cell. With `without_detail`
// false the class gets `detail` = None; with true it gets no `detail` of its own but may still
// inherit one from a base.
py::object exception_type_with_bases(const char* name, const py::tuple& bases, const char* doc,
                                     bool without_detail) {
    py::dict namespace_dict;
    // Without this entry `type` takes the module name from the globals of whatever Python code is
    // running at that moment. Tracebacks print this name and pickle uses it to find the class
    // again, so it has to agree with the "_veldrian." prefix used by the other way of making
    // classes.
    namespace_dict["__module__"] = py::str("_veldrian");
    namespace_dict["__doc__"] = py::str(doc);
    if (!without_detail) {
        // A class-level None lets Python code read `detail` on a hand-built instance without an
        // AttributeError; an instance that carries a real payload hides it with its own attribute.
        namespace_dict["detail"] = py::none();
    }
    // The argument list ends at the nullptr, and the arguments are only borrowed by the call. The
    // temporary string for the name lives until the end of the full expression, so it outlasts the
    // call.
    PyObject* made = PyObject_CallFunctionObjArgs(reinterpret_cast<PyObject*>(&PyType_Type), py::str(name).ptr(),
                                                  bases.ptr(), namespace_dict.ptr(), nullptr);
    // Python refuses bases that have no consistent order or whose instance layouts conflict. That
    // error is passed on as it is rather than being replaced by an InternalFailure.
    if (made == nullptr) {
        throw py::error_already_set();
    }
    // Ownership is taken before the check below, so the object is released properly if that check
    // throws.
    py::object result = py::reinterpret_steal<py::object>(made);
    // `type` hands the work to the most derived metaclass among the bases, and a custom metaclass
    // may return something that is not a class. With the bases used by the accessors here the
    // metaclass is plain `type`, so the check passes.
    if (!PyType_Check(made)) {
        throw type_conversion_error(result, "PyType");
    }
    return result;
}

// Root of the Veldrian tree, placed directly under Exception. Classes made from it alone are not
// ValueErrors; those that should be name value_error_base as a second base.
py::object veldrian_error_type() {
    return new_exception_class(VELDRIAN_ERROR, "_veldrian.VeldrianError", kVeldrianErrorDoc, &exception_base);
}

// Derives from ValueError alone, so `except ValueError` catches it and `except VeldrianError` does
// not.
py::object scenario_error_type() {
    return new_exception_class(SCENARIO_ERROR, "_veldrian.ScenarioError",
                               kScenarioErrorDoc, &value_error_base);
}

// Sits between VeldrianError and the classes for single formats, so catching ParseError also
// covers every class whose base chain passes through it, including several that report write
// failures.
py::object parse_error_type() {
    return new_exception_class(PARSE_ERROR, "_veldrian.ParseError", kParseErrorDoc, &veldrian_error_type);
}

py::object sp3_parse_error_type() {
    return new_exception_class(SP3_PARSE_ERROR, "_veldrian.Sp3ParseError",
                               kSp3ParseErrorDoc, &parse_error_type);
}

// With all cells empty, a call here first makes VeldrianError, then ParseError, then
// Sp3ParseError, fetches ValueError, and only then makes Sp3WriteError. A second call returns at
// the cell test and visits none of them.
py::object sp3_write_error_type() {
    return typed_exception_class(SP3_WRITE_ERROR, "Sp3WriteError",
                                 {&sp3_parse_error_type, &value_error_base}, kSp3WriteErrorDoc, false);
}

// The class is made bare here; its `field`, `reason` and `detail` defaults are set by its row in
// kFirstClasses and also reach AntexWriteError.
py::object antex_parse_error_type() {
    return new_exception_class(ANTEX_PARSE_ERROR, "_veldrian.AntexParseError",
                               kAntexParseErrorDoc, &parse_error_type);
}

// Keeping AntexParseError as first base means that `except AntexParseError` still catches write
// refusals, while ValueError as second base serves callers that treat them as bad input.
py::object antex_write_error_type() {
    return typed_exception_class(ANTEX_WRITE_ERROR, "AntexWriteError",
                                 {&antex_parse_error_type, &value_error_base}, kAntexWriteErrorDoc, false);
}

// Hangs from VeldrianError and not from AntexParseError, so a handler for ANTEX parse failures
// does not catch a refused lookup, and the `field` and `reason` defaults are not inherited.
py::object antex_query_error_type() {
    return typed_exception_class(ANTEX_QUERY_ERROR, "AntexQueryError",
                                 {&veldrian_error_type, &value_error_base}, kAntexQueryErrorDoc, false);
}

py::object tle_parse_error_type() {
    return new_exception_class(TLE_PARSE_ERROR, "_veldrian.TleParseError",
                               kTleParseErrorDoc, &parse_error_type);
}

// Has ValueError as its only base, so it lies outside the VeldrianError tree and a handler for
// that tree does not see it.
py::object geodesic_error_type() {
    return new_exception_class(GEODESIC_ERROR, "_veldrian.GeodesicError",
                               kGeodesicErrorDoc, &value_error_base);
}

// Common base of the two vertical-grid coordinate errors below. The whole branch hangs from
// ValueError, so handlers can catch this class, ValueError or one exact case, but not
// VeldrianError.
py::object proj_vgridshift_error_type() {
    return new_exception_class(PROJ_VGRIDSHIFT_ERROR, "_veldrian.ProjVgridshiftError",
                               kProjVgridshiftErrorDoc, &value_error_base);
}

py::object proj_vgridshift_non_finite_coordinate_error_type() {
    return new_exception_class(PROJ_VGRIDSHIFT_NON_FINITE_COORDINATE_ERROR, "_veldrian.ProjVgridshiftNonFiniteCoordinateError",
                               kProjVgridshiftNonFiniteCoordinateErrorDoc, &proj_vgridshift_error_type);
}

py::object proj_vgridshift_coordinate_outside_grid_error_type() {
    return new_exception_class(PROJ_VGRIDSHIFT_COORDINATE_OUTSIDE_GRID_ERROR, "_veldrian.ProjVgridshiftCoordinateOutsideGridError",
                               kProjVgridshiftCoordinateOutsideGridErrorDoc, &proj_vgridshift_error_type);
}

// A direct child of VeldrianError and, unlike the geodesic and vertical-grid errors, not a
// ValueError.
py::object geofence_error_type() {
    return new_exception_class(GEOFENCE_ERROR, "_veldrian.GeofenceError",
                               kGeofenceErrorDoc, &veldrian_error_type);
}

// Also the base of SelectionUnsettledError and FdeFaultUnresolvedError, so a handler for
// SolveError sees both. Its `detail` default is set in kFirstClasses and is inherited by those
// two.
py::object solve_error_type() {
    return new_exception_class(SOLVE_ERROR, "_veldrian.SolveError", kSolveErrorDoc, &veldrian_error_type);
}

// A ValueError outside the VeldrianError tree, as is SourceLocalizationError below.
py::object primitive_error_type() {
    return new_exception_class(PRIMITIVE_ERROR, "_veldrian.PrimitiveError",
                               kPrimitiveErrorDoc, &value_error_base);
}

py::object source_localization_error_type() {
    return new_exception_class(SOURCE_LOCALIZATION_ERROR, "_veldrian.SourceLocalizationError",
                               kSourceLocalizationErrorDoc, &value_error_base);
}

py::object cdm_parse_error_type() {
    return new_exception_class(CDM_PARSE_ERROR, "_veldrian.CdmParseError",
                               kCdmParseErrorDoc, &parse_error_type);
}

py::object omm_parse_error_type() {
    return new_exception_class(OMM_PARSE_ERROR, "_veldrian.OmmParseError",
                               kOmmParseErrorDoc, &parse_error_type);
}

py::object oem_parse_error_type() {
    return new_exception_class(OEM_PARSE_ERROR, "_veldrian.OemParseError",
                               kOemParseErrorDoc, &parse_error_type);
}

py::object opm_parse_error_type() {
    return new_exception_class(OPM_PARSE_ERROR, "_veldrian.OpmParseError",
                               kOpmParseErrorDoc, &parse_error_type);
}

py::object rinex_nav_parse_error_type() {
    return new_exception_class(RINEX_NAV_PARSE_ERROR, "_veldrian.RinexNavParseError",
                               kRinexNavParseErrorDoc, &parse_error_type);
}

// Made without `detail`, and neither RinexNavParseError nor its ancestors are given one here, so
// reading `detail` on a hand-built instance raises AttributeError instead of giving None.
py::object rinex_nav_write_error_type() {
    return typed_exception_class(RINEX_NAV_WRITE_ERROR, "RinexNavWriteError",
                                 {&rinex_nav_parse_error_type, &value_error_base},
                                 kRinexNavWriteErrorDoc, true);
}

py::object rinex_obs_parse_error_type() {
    return new_exception_class(RINEX_OBS_PARSE_ERROR, "_veldrian.RinexObsParseError",
                               kRinexObsParseErrorDoc, &parse_error_type);
}

// Made with a single base, so a write failure is caught as RinexObsParseError or ParseError but,
// unlike RinexNavWriteError, not as ValueError. Its `detail` default comes from its table row, and
// RinexObsParseError itself gets none.
py::object rinex_obs_write_error_type() {
    return new_exception_class(RINEX_OBS_WRITE_ERROR, "_veldrian.RinexObsWriteError",
                               kRinexObsWriteErrorDoc, &rinex_obs_parse_error_type);
}

// The `detail` default is set by this class's row in kFirstClasses, because new_exception_class
// adds no attributes.
py::object rinex_clock_parse_error_type() {
    return new_exception_class(RINEX_CLOCK_PARSE_ERROR, "_veldrian.RinexClockParseError",
                               kRinexClockParseErrorDoc, &parse_error_type);
}

// Derives from VeldrianError directly, so `except RinexClockParseError` and `except ParseError`
// both miss it. The edit error below has the same two bases.
py::object rinex_clock_write_error_type() {
    return typed_exception_class(RINEX_CLOCK_WRITE_ERROR, "RinexClockWriteError",
                                 {&veldrian_error_type, &value_error_base}, kRinexClockWriteErrorDoc, false);
}

// The only one of the clock errors here that derives from RinexClockParseError. It has its own
// `detail` entry, which hides the inherited one, so a value put on the parent class does not show
// through.
py::object rinex_clock_query_error_type() {
    return typed_exception_class(RINEX_CLOCK_QUERY_ERROR, "RinexClockQueryError",
                                 {&rinex_clock_parse_error_type, &value_error_base},
                                 kRinexClockQueryErrorDoc, false);
}

py::object rinex_clock_edit_error_type() {
    return typed_exception_class(RINEX_CLOCK_EDIT_ERROR, "RinexClockEditError",
                                 {&veldrian_error_type, &value_error_base}, kRinexClockEditErrorDoc, false);
}

py::object crinex_parse_error_type() {
    return new_exception_class(CRINEX_PARSE_ERROR, "_veldrian.CrinexParseError",
                               kCrinexParseErrorDoc, &parse_error_type);
}

py::object ionex_parse_error_type() {
    return new_exception_class(IONEX_PARSE_ERROR, "_veldrian.IonexParseError",
                               kIonexParseErrorDoc, &parse_error_type);
}

// Reachable through IonexParseError, ParseError, VeldrianError and ValueError. It gets its own
// `detail` default, while IonexParseError has none.
py::object ionex_write_error_type() {
    return typed_exception_class(IONEX_WRITE_ERROR, "IonexWriteError",
                                 {&ionex_parse_error_type, &value_error_base}, kIonexWriteErrorDoc, false);
}

py::object spk_parse_error_type() {
    return new_exception_class(SPK_PARSE_ERROR, "_veldrian.SpkParseError",
                               kSpkParseErrorDoc, &parse_error_type);
}

// Base of the corrupt and truncated cases below. Since it derives from ParseError, a general
// handler for parse failures covers all three classes.
py::object precise_interpolant_artifact_error_type() {
    return new_exception_class(PRECISE_INTERPOLANT_ARTIFACT_ERROR, "_veldrian.PreciseInterpolantArtifactError",
                               kPreciseInterpolantArtifactErrorDoc, &parse_error_type);
}

py::object precise_interpolant_artifact_corrupt_error_type() {
    return new_exception_class(PRECISE_INTERPOLANT_ARTIFACT_CORRUPT_ERROR, "_veldrian.PreciseInterpolantArtifactCorruptError",
                               kPreciseInterpolantArtifactCorruptErrorDoc,
                               &precise_interpolant_artifact_error_type);
}

py::object precise_interpolant_artifact_truncated_error_type() {
    return new_exception_class(PRECISE_INTERPOLANT_ARTIFACT_TRUNCATED_ERROR, "_veldrian.PreciseInterpolantArtifactTruncatedError",
                               kPreciseInterpolantArtifactTruncatedErrorDoc,
                               &precise_interpolant_artifact_error_type);
}

// Base of the two accuracy errors below and itself a ValueError, so none of the three is a
// VeldrianError. Its table row sets `kind` and `satellite`, which the two subclasses inherit.
py::object precise_samples_error_type() {
    return new_exception_class(PRECISE_SAMPLES_ERROR, "_veldrian.PreciseSamplesError",
                               kPreciseSamplesErrorDoc, &value_error_base);
}

py::object accuracy_samples_mismatch_error_type() {
    return new_exception_class(ACCURACY_SAMPLES_MISMATCH_ERROR, "_veldrian.AccuracySamplesMismatchError",
                               kAccuracySamplesMismatchErrorDoc, &precise_samples_error_type);
}

py::object invalid_accuracy_value_error_type() {
    return new_exception_class(INVALID_ACCURACY_VALUE_ERROR, "_veldrian.InvalidAccuracyValueError",
                               kInvalidAccuracyValueErrorDoc, &precise_samples_error_type);
}

py::object rtcm_parse_error_type() {
    return new_exception_class(RTCM_PARSE_ERROR, "_veldrian.RtcmParseError",
                               kRtcmParseErrorDoc, &parse_error_type);
}

// A subclass of RtcmParseError and not a ValueError. Its `kind` and `details` defaults are set at
// start-up by its table row, whereas RtcmEncodeError below has them set again on each use of its
// accessor.
py::object rtcm_conversion_error_type() {
    return new_exception_class(RTCM_CONVERSION_ERROR, "_veldrian.RtcmConversionError",
                               kRtcmConversionErrorDoc, &rtcm_parse_error_type);
}

py::object rtcm_encode_error_type() {
    py::object cls = typed_exception_class(RTCM_ENCODE_ERROR, "RtcmEncodeError",
                                           {&rtcm_parse_error_type, &value_error_base},
                                           kRtcmEncodeErrorDoc, false);
    // The cell keeps one class for the whole process, so a value written to it by Python code
    // would otherwise stay. `details` is a separate attribute from the `detail` that the class
    // dictionary already supplies.
    reset_to_none(cls, {"kind", "details"});
    return cls;
}

// `detail` comes with the class, but `point_index` is added only by the start-up table, so a class
// fetched before the module is filled does not have it yet.
py::object terrain_error_type() {
    return typed_exception_class(TERRAIN_ERROR, "TerrainError",
                                 {&veldrian_error_type, &value_error_base}, kTerrainErrorDoc, false);
}

py::object blq_error_type() {
    return typed_exception_class(BLQ_ERROR, "BlqError",
                                 {&veldrian_error_type, &value_error_base}, kBlqErrorDoc, false);
}

py::object inertial_error_type() {
    py::object cls = typed_exception_class(INERTIAL_ERROR, "InertialError",
                                           {&veldrian_error_type, &value_error_base},
                                           kInertialErrorDoc, false);
    // All four names have to be listed: VeldrianError and ValueError supply none of them, so a
    // name left out would raise AttributeError on a hand-built instance.
    reset_to_none(cls, {"kind", "field", "reason", "details"});
    return cls;
}

py::object tide_evaluation_error_type() {
    py::object cls = typed_exception_class(TIDE_EVALUATION_ERROR, "TideEvaluationError",
                                           {&veldrian_error_type, &value_error_base},
                                           kTideEvaluationErrorDoc, false);
    reset_to_none(cls, {"kind", "details"});
    return cls;
}

// Has the same two bases as the inertial and tide errors, and shares their way of resetting its
// defaults. Because the accessor does this itself, its row in kFirstClasses needs no presets.
py::object ppp_corrections_error_type() {
    py::object cls = typed_exception_class(PPP_CORRECTIONS_ERROR, "PppCorrectionsError",
                                           {&veldrian_error_type, &value_error_base},
                                           kPppCorrectionsErrorDoc, false);
    reset_to_none(cls, {"kind", "epoch_index", "details"});
    return cls;
}

// Made without `detail`, and its bases have none either, so `reason` from the table row is the one
// default this class offers.
py::object ut1_outside_coverage_error_type() {
    return typed_exception_class(UT1_OUTSIDE_COVERAGE_ERROR, "Ut1OutsideCoverageError",
                                 {&veldrian_error_type, &value_error_base},
                                 kUt1OutsideCoverageErrorDoc, true);
}

// Goes through typed_exception_class even though it has one base. The flag leaves `detail` out of
// its own dictionary only: SolveError gets a `detail` default in kFirstClasses, so an instance
// still reads None through inheritance.
py::object selection_unsettled_error_type() {
    return typed_exception_class(SELECTION_UNSETTLED_ERROR, "SelectionUnsettledError",
                                 {&solve_error_type}, kSelectionUnsettledErrorDoc, true);
}

// Made without `detail`; the `kind` default comes from its table row. Being both a VeldrianError
// and a ValueError, it is not caught by a handler for SolveError.
py::object quality_error_type() {
    return typed_exception_class(QUALITY_ERROR, "QualityError",
                                 {&veldrian_error_type, &value_error_base}, kQualityErrorDoc, true);
}

// Its single base makes it catchable wherever SolveError is caught, and also supplies an inherited
// `detail` once the start-up table has set one there.
py::object fde_fault_unresolved_error_type() {
    return typed_exception_class(FDE_FAULT_UNRESOLVED_ERROR, "FdeFaultUnresolvedError",
                                 {&solve_error_type}, kFdeFaultUnresolvedErrorDoc, true);
}

// Derives straight from VeldrianError, so a space-weather parse failure is not caught by a handler
// for ParseError.
py::object space_weather_error_type() {
    return new_exception_class(SPACE_WEATHER_ERROR, "_veldrian.SpaceWeatherError",
                               kSpaceWeatherErrorDoc, &veldrian_error_type);
}

py::object constellation_error_type() {
    return new_exception_class(CONSTELLATION_ERROR, "_veldrian.ConstellationError",
                               kConstellationErrorDoc, &veldrian_error_type);
}

// A sibling of SelectionUnsettledError's base, not its parent: catching SelectionError does not
// catch a satellite selection that fails to settle, which is a SolveError.
py::object selection_error_type() {
    return new_exception_class(SELECTION_ERROR, "_veldrian.SelectionError",
                               kSelectionErrorDoc, &veldrian_error_type);
}

// Not a SolveError, so a caller of the fallback solve that handles only SolveError would miss it;
// VeldrianError is their nearest common base.
py::object fallback_error_type() {
    return new_exception_class(FALLBACK_ERROR, "_veldrian.FallbackError",
                               kFallbackErrorDoc, &veldrian_error_type);
}

// Base of the write and validation errors below. The `detail` default is set once on this class,
// and the two subclasses find it by inheritance, so their rows stay empty.
py::object tdm_parse_error_type() {
    return new_exception_class(TDM_PARSE_ERROR, "_veldrian.TdmParseError",
                               kTdmParseErrorDoc, &parse_error_type);
}

py::object tdm_write_error_type() {
    return new_exception_class(TDM_WRITE_ERROR, "_veldrian.TdmWriteError",
                               kTdmWriteErrorDoc, &tdm_parse_error_type);
}

// A sibling of TdmWriteError under TdmParseError, so a handler for one does not catch the other,
// while a handler for the parent catches both.
py::object tdm_validation_error_type() {
    return new_exception_class(TDM_VALIDATION_ERROR, "_veldrian.TdmValidationError",
                               kTdmValidationErrorDoc, &tdm_parse_error_type);
}

// Derives from ValueError alone, so a handler for VeldrianError does not catch it.
py::object bias_error_type() {
    return new_exception_class(BIAS_ERROR, "_veldrian.BiasError", kBiasErrorDoc, &value_error_base);
}

namespace {

// One row of the start-up body: the class and the attributes set to None on
// the class just before it is added to the module.
struct BodyClass {
    // Attribute name in the module. It has to equal the class name given in the accessor, because
    // pickle finds a class again by looking up its name in the module that `__module__` states.
    const char* name;
    // A function and not the class itself, so the table can exist before the interpreter starts
    // and the class is made only when the row is reached.
    Accessor accessor;
    // Room for four names, which FdeFaultUnresolvedError uses in full; a fifth would not compile
    // until the array is enlarged. An empty `{}` in a row leaves all four null.
    const char* presets[4];  // unused entries are nullptr
};

// Takes the rows in order and stops at the first failure, leaving later classes out of the module.
// Classes already made stay in their cells, so running the same table again adds the same objects
// and sets the presets back to None.
void add_classes(py::module_& module, std::span<const BodyClass> rows) {
    for (const BodyClass& row : rows) {
        py::object cls = row.accessor();
        for (const char* preset : row.presets) {
            // Null entries are skipped one by one. The attributes are set on the shared class, so
            // every holder of it sees them at once, and subclasses without an entry of their own
            // inherit them.
            if (preset != nullptr && PyObject_SetAttrString(cls.ptr(), preset, Py_None) != 0) {
                throw py::error_already_set();
            }
        }
        // Comes after the presets, so Python code cannot fetch the class from the module while
        // some of its defaults are still absent.
        add_object(module, row.name, cls);
    }
}

// The order of the rows decides when a class is added, not whether it can be made, since accessors
// create missing bases themselves. A new class needs a doc text, a cell, an accessor and a row in
// one of the two tables; without the row it can be raised from C++ but cannot be imported by name.
const BodyClass kFirstClasses[] = {
    {"VeldrianError", &veldrian_error_type, {}},
    {"ScenarioError", &scenario_error_type, {}},
    {"ParseError", &parse_error_type, {}},
    {"Sp3ParseError", &sp3_parse_error_type, {}},
    {"Sp3WriteError", &sp3_write_error_type, {}},
    {"AntexParseError", &antex_parse_error_type, {"field", "reason", "detail"}},
    {"AntexWriteError", &antex_write_error_type, {}},
    {"AntexQueryError", &antex_query_error_type, {}},
    {"TleParseError", &tle_parse_error_type, {}},
    {"GeodesicError", &geodesic_error_type, {}},
    {"ProjVgridshiftError", &proj_vgridshift_error_type, {}},
    {"ProjVgridshiftNonFiniteCoordinateError", &proj_vgridshift_non_finite_coordinate_error_type, {}},
    {"ProjVgridshiftCoordinateOutsideGridError", &proj_vgridshift_coordinate_outside_grid_error_type, {}},
    {"GeofenceError", &geofence_error_type, {}},
    {"SolveError", &solve_error_type, {"detail"}},
    {"PrimitiveError", &primitive_error_type, {}},
    {"SourceLocalizationError", &source_localization_error_type, {}},
    {"CdmParseError", &cdm_parse_error_type, {}},
    {"OmmParseError", &omm_parse_error_type, {}},
    {"OemParseError", &oem_parse_error_type, {}},
    {"OpmParseError", &opm_parse_error_type, {}},
    {"RinexNavParseError", &rinex_nav_parse_error_type, {}},
    {"RinexNavWriteError", &rinex_nav_write_error_type, {}},
    {"RinexObsParseError", &rinex_obs_parse_error_type, {}},
    {"RinexObsWriteError", &rinex_obs_write_error_type, {"detail"}},
    {"RinexClockParseError", &rinex_clock_parse_error_type, {"detail"}},
    {"RinexClockWriteError", &rinex_clock_write_error_type, {}},
    {"RinexClockQueryError", &rinex_clock_query_error_type, {}},
    {"RinexClockEditError", &rinex_clock_edit_error_type, {}},
    {"CrinexParseError", &crinex_parse_error_type, {}},
    {"IonexParseError", &ionex_parse_error_type, {}},
    {"IonexWriteError", &ionex_write_error_type, {}},
    {"SpkParseError", &spk_parse_error_type, {}},
    {"PreciseInterpolantArtifactError", &precise_interpolant_artifact_error_type, {}},
    {"PreciseInterpolantArtifactCorruptError", &precise_interpolant_artifact_corrupt_error_type, {}},
    {"PreciseInterpolantArtifactTruncatedError", &precise_interpolant_artifact_truncated_error_type, {}},
    {"PreciseSamplesError", &precise_samples_error_type, {"kind", "satellite"}},
    {"AccuracySamplesMismatchError", &accuracy_samples_mismatch_error_type, {}},
    {"InvalidAccuracyValueError", &invalid_accuracy_value_error_type, {"satellite"}},
    {"RtcmParseError", &rtcm_parse_error_type, {}},
    {"RtcmConversionError", &rtcm_conversion_error_type, {"kind", "details"}},
    {"RtcmEncodeError", &rtcm_encode_error_type, {}},
    {"TerrainError", &terrain_error_type, {"point_index"}},
    {"BlqError", &blq_error_type, {}},
    {"InertialError", &inertial_error_type, {}},
    {"TideEvaluationError", &tide_evaluation_error_type, {}},
    {"PppCorrectionsError", &ppp_corrections_error_type, {}},
    {"Ut1OutsideCoverageError", &ut1_outside_coverage_error_type, {"reason"}},
    {"SelectionUnsettledError", &selection_unsettled_error_type, {"passes"}},
    {"QualityError", &quality_error_type, {"kind"}},
    {"FdeFaultUnresolvedError", &fde_fault_unresolved_error_type, {"reason", "solution", "excluded", "raim"}},
};

// These rows have no need of the first table for their bases: TdmParseError, for example, makes
// ParseError if its cell is still empty. That does not add ParseError to the module, which only
// its own row in kFirstClasses does.
const BodyClass kSecondClasses[] = {
    {"SpaceWeatherError", &space_weather_error_type, {}},
    {"ConstellationError", &constellation_error_type, {}},
    {"SelectionError", &selection_error_type, {"detail", "selection_detail"}},
    {"FallbackError", &fallback_error_type, {"detail"}},
    {"TdmParseError", &tdm_parse_error_type, {"detail"}},
    {"TdmWriteError", &tdm_write_error_type, {}},
    {"TdmValidationError", &tdm_validation_error_type, {}},
};

}  // namespace

// The array turns into a span that carries its own length, so a row can be added without updating
// a count.
void add_exception_classes_first(py::module_& module) { add_classes(module, kFirstClasses); }

// Kept as a separate step so that the caller decides what is added to the module between the two
// groups; class creation itself works with the two calls in either order.
void add_exception_classes_second(py::module_& module) { add_classes(module, kSecondClasses); }

}  // namespace veldrian::bind
