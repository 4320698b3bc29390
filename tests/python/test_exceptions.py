"""The exception class tree: names, bases, documentation and preset attributes."""

import builtins

import pytest

# name, bases in order, class attributes of the class itself that hold None
# after import, documentation string. This table is the contract of the tree.
CLASSES = [
    (
        "VeldrianError",
        ("Exception",),
        (),
        "Base class for every Veldrian domain failure. Catch this to handle any\nparse or solve error from the engine.",
    ),
    (
        "ScenarioError",
        ("ValueError",),
        (),
        "Raised when core scenario validation, source identity, media, or simulation fails. `detail` retains the exact core error variant and payload.",
    ),
    (
        "ParseError",
        ("VeldrianError",),
        (),
        "Base class for input-format parse failures (SP3, TLE, ...).",
    ),
    (
        "Sp3ParseError",
        ("ParseError",),
        (),
        "Raised when an SP3 precise-ephemeris product fails to parse.",
    ),
    (
        "Sp3WriteError",
        ("Sp3ParseError", "ValueError"),
        ("detail",),
        "Raised when Sp3.to_sp3_string cannot state a product in canonical SP3 text: a value finer or wider than its fixed columns, a value that would read back as one of the format's absence sentinels, text that would not survive the reader's trim, an epoch no record restates exactly, or a header that disagrees with the records. Subclasses Sp3ParseError and ValueError. detail carries the typed Sp3WriteErrorDetail and is None on a hand-built instance.",
    ),
    (
        "AntexParseError",
        ("ParseError",),
        ("field", "reason", "detail"),
        "Raised when an ANTEX antenna product fails to parse. A refusal from the core parser sets detail to the typed AntexErrorDetail; an unreadable source, bytes that are not UTF-8 and a hand-built instance have none. AntexWriteError, a subclass, also sets field and reason from a core write refusal; both are None otherwise.",
    ),
    (
        "AntexWriteError",
        ("AntexParseError", "ValueError"),
        ("detail",),
        "Raised when Antex.to_antex_string refuses a product it cannot write without loss: a value its fixed columns cannot state exactly, a validity second no form with a decimal point fits, a frequency label that is not a system flag and a two-column number, or public fields that disagree with the retained blocks. Subclasses AntexParseError, which the writer raised before, and ValueError. detail carries the typed AntexErrorDetail, and field and reason the core's; all three are None on a hand-built instance.",
    ),
    (
        "AntexQueryError",
        ("VeldrianError", "ValueError"),
        ("detail",),
        "Raised when the core refuses an ANTEX frequency, PCO or PCV lookup: an unknown label, a label whose sections differ, a zenith outside the grid, or an empty grid. Subclasses VeldrianError and ValueError, which the lookups raised before. detail carries the typed AntexErrorDetail and is None on a hand-built instance.",
    ),
    (
        "TleParseError",
        ("ParseError",),
        (),
        "Raised when a two-line element set fails to parse or initialize SGP4.",
    ),
    (
        "GeodesicError",
        ("ValueError",),
        (),
        "Raised when a WGS84 geodesic direct or inverse input is outside its accepted domain.",
    ),
    (
        "ProjVgridshiftError",
        ("ValueError",),
        (),
        "Base class for invalid PROJ vertical-grid lookup coordinates.",
    ),
    (
        "ProjVgridshiftNonFiniteCoordinateError",
        ("ProjVgridshiftError",),
        (),
        "Raised when a PROJ vertical-grid latitude or longitude is not finite.",
    ),
    (
        "ProjVgridshiftCoordinateOutsideGridError",
        ("ProjVgridshiftError",),
        (),
        "Raised when a PROJ vertical-grid coordinate is outside the grid extent.",
    ),
    (
        "GeofenceError",
        ("VeldrianError",),
        (),
        "Raised when geofence construction, containment, probability, or crossing evaluation fails.",
    ),
    (
        "SolveError",
        ("VeldrianError",),
        ("detail",),
        "Raised when a solve or propagation fails: non-convergence, an SGP4 error\ncode, or an integration failure.",
    ),
    (
        "PrimitiveError",
        ("ValueError",),
        (),
        "Raised when an estimation or detection primitive rejects its scalar inputs.",
    ),
    (
        "SourceLocalizationError",
        ("ValueError",),
        (),
        "Raised when source-localization inputs or geometry cannot produce a solution.",
    ),
    (
        "CdmParseError",
        ("ParseError",),
        ("detail",),
        "Raised when a CCSDS CDM KVN or XML message fails to parse.",
    ),
    (
        "OmmParseError",
        ("ParseError",),
        ("detail",),
        "Raised when a CCSDS OMM KVN, XML, or JSON message fails to parse.",
    ),
    (
        "OemParseError",
        ("ParseError",),
        ("detail",),
        "Raised when a CCSDS OEM KVN or XML message fails to parse.",
    ),
    (
        "OpmParseError",
        ("ParseError",),
        ("detail",),
        "Raised when a CCSDS OPM KVN or XML message fails to parse.",
    ),
    (
        "RinexNavParseError",
        ("ParseError",),
        (),
        "Raised when a RINEX navigation file fails to parse.",
    ),
    (
        "RinexNavWriteError",
        ("RinexNavParseError", "ValueError"),
        (),
        "Raised when broadcast navigation records cannot be written as one RINEX navigation file: a set holding both a CNAV-family record, which only RINEX 4 holds, and an unclassified Galileo record, which only RINEX 3 holds. Subclasses RinexNavParseError and ValueError. The core refusal carries its line and reason in the message.",
    ),
    (
        "RinexObsParseError",
        ("ParseError",),
        (),
        "Raised when a RINEX observation file fails to parse.",
    ),
    (
        "RinexObsWriteError",
        ("RinexObsParseError",),
        ("detail",),
        "Raised when a RINEX observation file or scenario synthetic observations fail to write or downgrade. Manually constructed instances can lack core context (detail is None), while domain failures populate a typed RinexObsWriteErrorDetail.",
    ),
    (
        "RinexClockParseError",
        ("ParseError",),
        ("detail",),
        "Raised when a RINEX clock file fails strict parsing. A refusal from the core parser populates a typed RinexClockErrorDetail; a hand-built instance, an unreadable source, and text that is not UTF-8 have no core context (detail is None).",
    ),
    (
        "RinexClockWriteError",
        ("VeldrianError", "ValueError"),
        ("detail",),
        "Raised when a RINEX clock product cannot be written: a value no 19-column field states exactly, an epoch no seconds field states exactly under the write policy, or a time scale no RINEX clock time system names. Subclasses VeldrianError and ValueError. detail carries the typed RinexClockErrorDetail and is None on a hand-built instance.",
    ),
    (
        "RinexClockQueryError",
        ("RinexClockParseError", "ValueError"),
        ("detail",),
        "Raised when the core refuses a RINEX clock query: civil fields that name no epoch in the product's time scale, a product whose time system resolves to no time scale, or GPS seconds that are not finite or lie outside the civil years 1 through 9999. Subclasses RinexClockParseError, which RinexClock.clock_s raised before, and ValueError, which the instant and GPS-seconds queries raised before. detail carries the typed RinexClockErrorDetail and is None on a hand-built instance.",
    ),
    (
        "RinexClockEditError",
        ("VeldrianError", "ValueError"),
        ("detail",),
        "Raised when the core refuses a RINEX clock record, clock point, product construction or edit. A refused edit changes nothing. Subclasses VeldrianError and ValueError. detail carries the typed RinexClockErrorDetail and is None on a hand-built instance.",
    ),
    (
        "CrinexParseError",
        ("ParseError",),
        (),
        "Raised when a Compact RINEX observation file fails to decode.",
    ),
    (
        "IonexParseError",
        ("ParseError",),
        (),
        "Raised when an IONEX ionosphere-map product fails to parse.",
    ),
    (
        "IonexWriteError",
        ("IonexParseError", "ValueError"),
        ("detail",),
        "Raised when the IONEX writer cannot state a product without loss. Subclasses IonexParseError and ValueError. detail contains the core writer refusal text, and is None on a hand-built instance.",
    ),
    (
        "SpkParseError",
        ("ParseError",),
        ("detail",),
        "Raised when a JPL/NAIF SPK (DAF .bsp) ephemeris kernel fails to parse.",
    ),
    (
        "PreciseInterpolantArtifactError",
        ("ParseError",),
        (),
        "Raised when a precise-interpolant artifact cannot be opened.",
    ),
    (
        "PreciseInterpolantArtifactCorruptError",
        ("PreciseInterpolantArtifactError",),
        (),
        "Raised when a precise-interpolant artifact checksum indicates corrupt bytes.",
    ),
    (
        "PreciseInterpolantArtifactTruncatedError",
        ("PreciseInterpolantArtifactError",),
        (),
        "Raised when a precise-interpolant artifact is shorter than its declared layout.",
    ),
    (
        "PreciseSamplesError",
        ("ValueError",),
        ("kind", "satellite"),
        "Raised when precise-ephemeris samples or accuracy sidecars fail core validation. kind and satellite preserve the typed core refusal; satellite is None when the variant has no satellite payload.",
    ),
    (
        "AccuracySamplesMismatchError",
        ("PreciseSamplesError",),
        (),
        "Raised when precise-ephemeris accuracy sidecars do not match their samples.",
    ),
    (
        "InvalidAccuracyValueError",
        ("PreciseSamplesError",),
        ("satellite",),
        "Raised when a precise-ephemeris accuracy sidecar contains an invalid value.",
    ),
    (
        "RtcmParseError",
        ("ParseError",),
        (),
        "Raised when an RTCM 3 message body cannot be decoded or framed.",
    ),
    (
        "RtcmConversionError",
        ("RtcmParseError",),
        ("kind", "details"),
        "Raised when an RTCM message cannot be converted to a satellite record or its VTEC model cannot be evaluated. Core conversion refusals expose a stable kind string and a details dictionary of variant fields.",
    ),
    (
        "RtcmEncodeError",
        ("RtcmParseError", "ValueError"),
        ("detail", "kind", "details"),
        "Raised when the core refuses to encode an RTCM or SBAS message without loss. Subclasses RtcmParseError and ValueError. kind names the typed core refusal (SBAS kinds start with sbas_), and details contains every payload field, including nested record, MSM, and departure data. Both are None on a hand-built instance.",
    ),
    (
        "TerrainError",
        ("VeldrianError", "ValueError"),
        ("detail", "point_index", "datum_error"),
        "Raised when the core refuses a terrain lookup or a DTED tile: a lookup that weights a DTED null posting (an unknown elevation), a tile on a horizontal datum other than WGS84, a missing store tile, or tile metadata the reader cannot place postings by. Subclasses VeldrianError and ValueError, which these calls raised before. detail carries the typed TerrainErrorDetail; point_index is the row of a batch lookup the refusal happened at, None otherwise. Both are None on a hand-built instance.",
    ),
    (
        "BlqError",
        ("VeldrianError", "ValueError"),
        ("detail",),
        "Raised when the core refuses to read or write an ocean-loading BLQ block: text that is not a BLQ block, a column-order header naming a constituent it does not support, or a station, comment or coefficient the parser would not read back unchanged. Subclasses VeldrianError and ValueError. detail carries the typed BlqErrorDetail and is None on a hand-built instance.",
    ),
    (
        "InertialError",
        ("VeldrianError", "ValueError"),
        ("detail", "kind", "field", "reason", "details"),
        "Raised when an inertial state, sample, model, or mechanization input is refused. Subclasses VeldrianError and ValueError. kind, field, reason, and details preserve the core error variant.",
    ),
    (
        "TideEvaluationError",
        ("VeldrianError", "ValueError"),
        ("detail", "kind", "details"),
        "Raised when a station-tide evaluation or tide input is refused. Subclasses VeldrianError and ValueError. kind and details preserve the core TideError variant.",
    ),
    (
        "PppCorrectionsError",
        ("VeldrianError", "ValueError"),
        ("detail", "kind", "epoch_index", "details"),
        "Raised when the core refuses PPP correction precomputation. kind, epoch_index, and details preserve the typed core refusal.",
    ),
    (
        "Ut1OutsideCoverageError",
        ("VeldrianError", "ValueError"),
        ("reason",),
        "Raised when an instant lies outside the UT1 table and the call reads UT1 under the default strict UT1 policy: a solve or an event search whose ephemeris source or frame transform needs UT1 there. It was previously an unrelated failure, a dropped satellite or a skipped base satellite. Subclasses VeldrianError and ValueError. reason is 'before_coverage' or 'after_coverage', and None on a hand-built instance.",
    ),
    (
        "SelectionUnsettledError",
        ("SolveError",),
        ("passes",),
        "Raised when an SPP or static solve's satellite selection does not settle: after 10 passes, each trust-region solve over a new selection and each least-squares step counting as one, no step at a selection that held fell below 1e-4 m. RTKLIB estpos fails the epoch the same way after MAXITR iterations. Subclasses SolveError. passes is the number of passes run, and None on a hand-built instance.",
    ),
    (
        "QualityError",
        ("VeldrianError", "ValueError"),
        ("kind",),
        "Raised when the core refuses a quality-control or RAIM input. Subclasses VeldrianError and ValueError. `kind` is the stable core variant name; a hand-built instance has kind None.",
    ),
    (
        "FdeFaultUnresolvedError",
        ("SolveError",),
        ("reason", "solution", "excluded", "raim"),
        "Raised when fault detection and exclusion stops with a fault still detected: the exclusion budget was spent (reason 'exclusion_budget_exhausted'), no leave-one-out re-solve was admissible, every candidate failing to solve, using fewer than five satellites or leaving a residual RMS above the cap (reason 'no_admissible_exclusion'), or another admissible re-solve passed the test with a statistic within the one-degree-of-freedom chi-square quantile at p_fa of the best one's, so that no single exclusion alone explains the fault (reason 'ambiguous_exclusion'). Subclasses SolveError, which FDE raised before. solution is the last SppSolution, which still fails the test; excluded the satellites excluded to reach it, in exclusion order; raim its RaimResult, with fault_detected True. All four are None on a hand-built instance.",
    ),
    (
        "SpaceWeatherError",
        ("VeldrianError",),
        ("detail",),
        "Raised when a space-weather product cannot be parsed, queried or written.",
    ),
    (
        "ConstellationError",
        ("VeldrianError",),
        (),
        "Raised when the GNSS constellation catalog cannot be built or validated:\nan object name without a PRN, malformed NAVCEN status bytes, or an SP3\nvalidation finding.",
    ),
    (
        "SelectionError",
        ("VeldrianError",),
        ("detail", "selection_detail"),
        "Raised when product-staleness selection cannot satisfy a request: an empty\nproduct set, no product at or before the epoch, the nearest product beyond\nthe staleness cap, or an invalid range/policy/product.",
    ),
    (
        "FallbackError",
        ("VeldrianError",),
        ("detail",),
        "Raised when a precise-with-broadcast fallback solve fails: either the\nselected precise product's solve failed (a genuine error, not masked by a\nsilent broadcast re-solve) or the broadcast fallback solve failed.",
    ),
    (
        "TdmParseError",
        ("ParseError",),
        ("detail",),
        "Raised when a CCSDS TDM KVN message fails to parse or validate. Manually constructed instances can lack core context (detail is None), while all domain failures populate a full typed payload.",
    ),
    (
        "TdmWriteError",
        ("TdmParseError",),
        (),
        "Raised when a CCSDS TDM KVN message fails to encode. Manually constructed instances can lack core context (detail is None), while all domain failures populate a full typed payload.",
    ),
    (
        "TdmValidationError",
        ("TdmParseError",),
        (),
        "Raised when CCSDS TDM metadata fields, comments, or structure fail validation. Manually constructed instances can lack core context (detail is None), while all domain failures populate a full typed payload.",
    ),
    (
        "BiasError",
        ("ValueError",),
        (),
        "A bias operation failed with a typed core error.",
    ),
]


def _resolve(vd, name):
    return getattr(vd, name, None) or getattr(builtins, name)


@pytest.mark.parametrize(
    ("name", "bases", "own_presets", "doc"), CLASSES, ids=[row[0] for row in CLASSES]
)
def test_class_contract(vd, name, bases, own_presets, doc):
    cls = getattr(vd, name)
    assert cls.__name__ == name
    assert cls.__qualname__ == name
    assert cls.__module__ == "_veldrian"
    assert cls.__bases__ == tuple(_resolve(vd, base) for base in bases)
    assert cls.__doc__ == doc
    own = {key for key in vd.__dict__[name].__dict__ if not key.startswith("__")}
    assert own == set(own_presets)
    for attribute in own_presets:
        assert getattr(cls, attribute) is None
        assert getattr(cls("x"), attribute) is None


def test_every_class_is_in_the_table_once(vd):
    names = [row[0] for row in CLASSES]
    assert len(set(names)) == len(names) == 59
    exception_names = [
        name
        for name in vd.__all__
        if isinstance(getattr(vd, name), type) and issubclass(getattr(vd, name), BaseException)
    ]
    assert exception_names == names


def test_write_error_mro_runs_through_both_trees(vd):
    assert vd.Sp3WriteError.__mro__ == (
        vd.Sp3WriteError,
        vd.Sp3ParseError,
        vd.ParseError,
        vd.VeldrianError,
        ValueError,
        Exception,
        BaseException,
        object,
    )
    assert issubclass(vd.RinexClockQueryError, ValueError)
    assert issubclass(vd.RinexClockQueryError, vd.RinexClockParseError)


@pytest.mark.parametrize(
    ("name", "attribute", "present"),
    [
        # Inherited from a base's preset.
        ("SelectionUnsettledError", "detail", True),
        ("FdeFaultUnresolvedError", "detail", True),
        ("AntexWriteError", "field", True),
        ("InvalidAccuracyValueError", "kind", True),
        ("TdmWriteError", "detail", True),
        # No preset anywhere in the ancestry.
        ("RinexNavWriteError", "detail", False),
        ("QualityError", "detail", False),
        ("Ut1OutsideCoverageError", "detail", False),
        ("ParseError", "detail", False),
        ("VeldrianError", "detail", False),
        ("BiasError", "detail", False),
    ],
)
def test_presets_reach_subclasses_only_through_ancestry(vd, name, attribute, present):
    instance = getattr(vd, name)("x")
    if present:
        assert getattr(instance, attribute) is None
        assert attribute not in getattr(vd, name).__dict__
    else:
        with pytest.raises(AttributeError):
            getattr(instance, attribute)


def test_quality_error_kind_without_detail(vd):
    error = vd.QualityError("x")
    assert error.kind is None
    assert not hasattr(error, "detail")


def test_instances_behave_as_plain_exceptions(vd):
    error = vd.SolveError("no convergence", 3)
    assert error.args == ("no convergence", 3)
    assert str(vd.TerrainError("tile")) == "tile"
    with pytest.raises(ValueError):
        raise vd.TerrainError("tile")
    with pytest.raises(vd.VeldrianError):
        raise vd.FdeFaultUnresolvedError("fault")


@pytest.mark.parametrize("name", ["VeldrianError", "Sp3WriteError", "QualityError", "BiasError"])
def test_classes_can_be_subclassed(vd, name):
    base = getattr(vd, name)
    derived = type("Derived", (base,), {})
    assert isinstance(derived("x"), base)


def test_veldrian_error_doc_breaks_after_to_handle_any(vd):
    assert "to handle any\nparse" in vd.VeldrianError.__doc__
