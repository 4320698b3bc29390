"""Module start-up: the order of __all__, the presets placed at fixed rows,
re-import and the refusal of a second interpreter."""

import importlib
import subprocess
import sys
import textwrap

import pytest

# What the body adds, in order: exception classes 1 to 51, ValidityMode,
# then exception classes 52 to 58.
BODY_NAMES = [
    "VeldrianError",
    "ScenarioError",
    "ParseError",
    "Sp3ParseError",
    "Sp3WriteError",
    "AntexParseError",
    "AntexWriteError",
    "AntexQueryError",
    "TleParseError",
    "GeodesicError",
    "ProjVgridshiftError",
    "ProjVgridshiftNonFiniteCoordinateError",
    "ProjVgridshiftCoordinateOutsideGridError",
    "GeofenceError",
    "SolveError",
    "PrimitiveError",
    "SourceLocalizationError",
    "CdmParseError",
    "OmmParseError",
    "OemParseError",
    "OpmParseError",
    "RinexNavParseError",
    "RinexNavWriteError",
    "RinexObsParseError",
    "RinexObsWriteError",
    "RinexClockParseError",
    "RinexClockWriteError",
    "RinexClockQueryError",
    "RinexClockEditError",
    "CrinexParseError",
    "IonexParseError",
    "IonexWriteError",
    "SpkParseError",
    "PreciseInterpolantArtifactError",
    "PreciseInterpolantArtifactCorruptError",
    "PreciseInterpolantArtifactTruncatedError",
    "PreciseSamplesError",
    "AccuracySamplesMismatchError",
    "InvalidAccuracyValueError",
    "RtcmParseError",
    "RtcmConversionError",
    "RtcmEncodeError",
    "TerrainError",
    "BlqError",
    "InertialError",
    "TideEvaluationError",
    "PppCorrectionsError",
    "Ut1OutsideCoverageError",
    "SelectionUnsettledError",
    "QualityError",
    "FdeFaultUnresolvedError",
    "ValidityMode",
    "SpaceWeatherError",
    "ConstellationError",
    "SelectionError",
    "FallbackError",
    "TdmParseError",
    "TdmWriteError",
    "TdmValidationError",
]


def test_all_begins_with_the_body_in_order(vd):
    assert vd.__all__[: len(BODY_NAMES)] == BODY_NAMES


def test_all_names_each_public_attribute_once(vd):
    names = vd.__all__
    assert isinstance(names, list)
    assert len(names) == len(set(names))
    public = {name for name in vars(vd) if not name.startswith("__")}
    assert public == set(names)


def test_first_registration_follows_the_body(vd):
    after_body = vd.__all__[len(BODY_NAMES) :]
    if "geodesic_inverse" not in after_body:
        pytest.skip("the geodesic registration is not part of this build")
    assert after_body[:2] == ["geodesic_inverse", "geodesic_direct"]


def test_bias_error_arrives_with_the_bias_registration(vd):
    names = vd.__all__
    position = names.index("BiasError")
    assert position >= len(BODY_NAMES)
    assert vd.BiasError.__bases__ == (ValueError,)
    if "CodeDcbOptions" in names:
        assert names[position + 1] == "CodeDcbOptions"


@pytest.mark.parametrize(
    ("class_name", "attribute"),
    [
        ("SpkParseError", "detail"),
        ("CdmParseError", "detail"),
        ("OmmParseError", "detail"),
        ("OemParseError", "detail"),
        ("OpmParseError", "detail"),
        ("SpaceWeatherError", "detail"),
        ("TerrainError", "datum_error"),
    ],
)
def test_registration_presets_are_placed(vd, class_name, attribute):
    cls = getattr(vd, class_name)
    assert attribute in cls.__dict__
    assert getattr(cls, attribute) is None


def test_parse_error_itself_has_no_detail(vd):
    assert not hasattr(vd.ParseError, "detail")


def test_module_doc_is_empty(vd):
    assert vd.__doc__ == ""


def test_reimport_returns_the_same_module(vd):
    saved = sys.modules.pop("veldrian._veldrian")
    try:
        again = importlib.import_module("veldrian._veldrian")
        assert again is saved
        assert again.VeldrianError is saved.VeldrianError
    finally:
        sys.modules["veldrian._veldrian"] = saved


def test_second_interpreter_is_refused():
    # Run in a child process: sub-interpreters share the process-wide owner.
    script = textwrap.dedent(
        """
        import _xxsubinterpreters as interpreters
        import veldrian._veldrian

        child = interpreters.create()
        interpreters.run_string(child, '''
        try:
            import veldrian._veldrian
        except ImportError:
            print("refused")
        else:
            print("imported")
        ''')
        interpreters.destroy(child)
        """
    )
    result = subprocess.run(
        [sys.executable, "-c", script], capture_output=True, text=True, timeout=60, env=_child_env()
    )
    assert result.returncode == 0, result.stderr
    assert result.stdout.strip() == "refused"


def _child_env():
    import os

    import veldrian

    env = dict(os.environ)
    package_root = os.path.dirname(os.path.dirname(veldrian.__file__))
    env["PYTHONPATH"] = os.pathsep.join(filter(None, [package_root, env.get("PYTHONPATH")]))
    return env
