"""The `Tle` class: reading two lines, SGP4 propagation from Unix
microseconds, the decay latch and writing the lines back."""

import datetime

import numpy as np
import pytest

# 06251 of the verification file: near-Earth, moderate drag.
LINE1 = "1 06251U 62025E   06176.82412014  .00008885  00000-0  12808-3 0  3985"
LINE2 = "2 06251  58.0579  54.0425 0030035 139.1568 221.1854 15.56387291  6774"
EPOCH_US = round((13149 + 175.82412014) * 86400e6)  # its epoch, 2006 day 176.82412014


def checksum(line):
    return str(sum(int(c) if c.isdigit() else c == "-" for c in line[:68]) % 10)


def edit(line, column, text, fix_checksum=True):
    """`line` with `text` written from 1-based `column`, checksum redone."""
    out = line[: column - 1] + text + line[column - 1 + len(text) :]
    return out[:68] + checksum(out) + out[69:] if fix_checksum and len(out) >= 69 else out


def verification_sets(fixtures_dir):
    """(catalog, line1, line2) of the verification file, in file order."""
    sets, line1 = [], None
    for line in (fixtures_dir / "tle" / "SGP4-VER.TLE").read_text().splitlines():
        if line.startswith("1 "):
            line1 = line
        elif line.startswith("2 "):
            sets.append((line1[2:7], line1, line[:69]))
    return sets


def reference_blocks(fixtures_dir):
    """{catalog: [(minutes, x, y, z, vx, vy, vz)]} of the reference output."""
    blocks, current = {}, None
    for line in (fixtures_dir / "tle" / "tcppver.out").read_text().splitlines():
        fields = line.split()
        if len(fields) == 2 and fields[1] == "xx":
            current = blocks.setdefault(fields[0].zfill(5), [])
        elif fields:
            current.append(tuple(float(f) for f in fields[:7]))
    return blocks


def epoch_unix_us(tle):
    """The element epoch in Unix microseconds (day of year with 8 decimals)."""
    start = datetime.datetime(tle.epoch_year, 1, 1, tzinfo=datetime.timezone.utc)
    days = (start - datetime.datetime(1970, 1, 1, tzinfo=datetime.timezone.utc)).days + tle.epoch_day_of_year - 1
    return round(days * 86400e6)


def at_minutes(tle, *minutes):
    return np.array([epoch_unix_us(tle) + round(m * 60e6) for m in minutes], dtype=np.int64)


# ---------------------------------------------------------------- reading


def test_fields_of_a_set(vd):
    t = vd.Tle(LINE1, LINE2)
    assert (t.catalog_number, t.classification, t.international_designator) == ("06251", "U", "62025E")
    assert (t.epoch_year, t.epoch_day_of_year) == (2006, 176.82412014)
    assert (t.inclination_deg, t.raan_deg, t.eccentricity) == (58.0579, 54.0425, 0.0030035)
    assert (t.arg_perigee_deg, t.mean_anomaly_deg, t.mean_motion_rev_per_day) == (139.1568, 221.1854, 15.56387291)
    assert (t.mean_motion_dot, t.mean_motion_double_dot, t.bstar) == (0.00008885, 0.0, 0.12808 * 1e-3)
    assert (t.ephemeris_type, t.elset_number, t.rev_number) == (0, 398, 677)
    assert (t.bstar_text, t.mean_motion_double_dot_text) == (" 12808-3", " 00000-0")
    assert t.checksum_warnings == []
    assert repr(t) == (
        'Tle(catalog_number="06251", epoch_year=2006, epoch_day_of_year=176.82412014, inclination_deg=58.0579)'
    )


@pytest.mark.parametrize(
    "line1, line2, field, value",
    [
        # Anything after column 69 is ignored.
        (LINE1 + " " * 5 + "trailing", LINE2, "catalog_number", "06251"),
        (edit(LINE1, 19, "57"), LINE2, "epoch_year", 1957),
        (edit(LINE1, 19, "56"), LINE2, "epoch_year", 2056),
        (edit(LINE1, 19, "07"), LINE2, "epoch_year", 2007),
        (edit(LINE1, 3, "A1234"), edit(LINE2, 3, "A1234"), "catalog_number", "A1234"),
        (LINE1, edit(LINE2, 27, "0006703"), "eccentricity", 0.0006703),
        (edit(LINE1, 54, " 11606-4"), LINE2, "bstar", 0.11606 * 1e-4),
        (edit(LINE1, 54, "-11606-4"), LINE2, "bstar", -0.11606 * 1e-4),
        (edit(LINE1, 45, " " * 8), LINE2, "mean_motion_double_dot_text", " " * 8),
        (edit(LINE1, 45, " " * 8), LINE2, "mean_motion_double_dot", 0.0),
        (edit(LINE1, 63, " "), LINE2, "ephemeris_type", None),
        (LINE1, edit(LINE2, 64, "     "), "rev_number", None),
    ],
)
def test_fields_read_as_written(vd, line1, line2, field, value):
    assert getattr(vd.Tle(line1, line2), field) == value


@pytest.mark.parametrize(
    "line1, line2, message",
    [
        (LINE1, LINE2[:68] + "\u00e9", "TLE lines contain non-ASCII characters"),
        (LINE1 + "   \u00e9", LINE2, "TLE lines contain non-ASCII characters"),
        (LINE1, edit(LINE2, 9, " 580579"), "TLE format error: line does not match the Two-Line Element fixed-width format"),
        (LINE1[:64], LINE2, "TLE format error: line does not match the Two-Line Element fixed-width format"),
        (LINE1, edit(LINE2, 3, " 6251"), "Satellite numbers in lines 1 and 2 do not match"),
        (edit(LINE1, 3, "I1234"), edit(LINE2, 3, "I1234"),
         'TLE invalid catalog number "I1234": invalid Alpha-5 leading letter'),
        (edit(LINE1, 3, "a1234"), edit(LINE2, 3, "a1234"),
         'TLE invalid catalog number "a1234": invalid Alpha-5 leading letter'),
        (edit(LINE1, 3, "A12B4"), edit(LINE2, 3, "A12B4"),
         'TLE invalid catalog number "A12B4": Alpha-5 suffix must be four digits'),
        (edit(LINE1, 19, "5 "), LINE2, "TLE invalid field epoch_year: must be two digits"),
        (edit(LINE1, 19, "  "), LINE2, "TLE invalid field epoch_year: must be two digits"),
        (edit(LINE1, 54, " " * 8), LINE2, 'TLE parse error: invalid float "0."'),
        (edit(LINE1, 54, "x12808-3"), LINE2, "TLE invalid field bstar: sign column must be blank, '+' or '-'"),
        (LINE1, edit(LINE2, 53, "         15"), 'TLE parse error: invalid float "15"'),
        (LINE1, edit(LINE2, 27, "-003003"), 'TLE parse error: invalid float "0.-003003"'),
        # An unreadable epoch year is found before a bad B* field.
        (edit(edit(LINE1, 19, "x6"), 54, " " * 8), LINE2, "TLE invalid field epoch_year: must be two digits"),
        # Field errors come before checksum errors.
        (edit(LINE1, 54, " " * 8, False), LINE2, 'TLE parse error: invalid float "0."'),
        (LINE1[:68] + "7", LINE2, "TLE line 1 checksum digit 7 does not match the computed checksum 5"),
        (LINE1, LINE2[:68] + "X", "TLE line 2 column 69 holds 'X', not the checksum digit 4"),
        # Both lines defective: line 1 first; a missing column 69 hides nothing.
        (LINE1[:68] + "7", LINE2[:68] + "0", "TLE line 1 checksum digit 7 does not match the computed checksum 5"),
        (LINE1[:68], LINE2[:68] + "0", "TLE line 2 checksum digit 0 does not match the computed checksum 4"),
    ],
)
def test_reader_reports_its_first_failure(vd, line1, line2, message):
    with pytest.raises(vd.TleParseError) as info:
        vd.Tle(line1, line2)
    assert str(info.value) == message


def test_missing_checksum_reads_under_both_policies(vd):
    for policy in (vd.TlePolicy.STRICT, vd.TlePolicy.LENIENT):
        t = vd.Tle(LINE1, LINE2[:68], policy=policy)
        [w] = t.checksum_warnings
        assert (w.line_label, w.kind, w.expected, w.found, w.computed) == ("line 2", "missing", None, None, 4)


@pytest.mark.parametrize(
    "line1, line2, kind, expected, found, computed, label",
    [
        (LINE1[:68] + "7", LINE2, "mismatch", 7, None, 5, "line 1"),
        (LINE1, LINE2[:68] + "X", "not_digit", None, "X", 4, "line 2"),
    ],
)
def test_lenient_policy_reports_checksum_findings(vd, line1, line2, kind, expected, found, computed, label):
    t = vd.Tle(line1, line2, policy=vd.TlePolicy.LENIENT)
    [w] = t.checksum_warnings
    assert (w.line_label, w.kind, w.expected, w.found, w.computed) == (label, kind, expected, found, computed)
    assert repr(w) == f'ChecksumWarning(line_label="{label}", kind="{kind}", computed={computed})'


def test_checksum_warnings_compare_by_content(vd):
    lenient = vd.TlePolicy.LENIENT
    a = vd.Tle(LINE1[:68] + "7", LINE2, policy=lenient).checksum_warnings[0]
    b = vd.Tle(LINE1[:68] + "7", LINE2, policy=lenient).checksum_warnings[0]
    c = vd.Tle(LINE1[:68] + "X", LINE2, policy=lenient).checksum_warnings[0]
    assert a == b and not (a != b)
    assert a != c
    assert a != "mismatch"
    with pytest.raises(TypeError):
        _ = a < b
    with pytest.raises(TypeError):
        vd.ChecksumWarning()


@pytest.mark.parametrize(
    "catalog, stated, computed",
    [("33333", ["4", "8"], ["2", "0"]), ("33334", ["9"], ["6"]), ("33335", ["0", "1"], ["3", "7"])],
)
def test_verification_file_checksum_departures(vd, fixtures_dir, catalog, stated, computed):
    [(_, line1, line2)] = [s for s in verification_sets(fixtures_dir) if s[0] == catalog]
    with pytest.raises(vd.TleParseError):
        vd.Tle(line1, line2)
    warnings = vd.Tle(line1, line2, policy=vd.TlePolicy.LENIENT).checksum_warnings
    assert [w.kind for w in warnings] == ["mismatch"] * len(stated)
    assert [str(w.expected) for w in warnings] == stated
    assert [str(w.computed) for w in warnings] == computed


# ---------------------------------------------------------------- arguments


def test_opsmode_and_policy_arguments(vd):
    assert np.array_equal(
        vd.Tle(LINE1, LINE2, "afspc").propagate(np.array([EPOCH_US], dtype=np.int64)).position_km,
        vd.Tle(LINE1, LINE2).propagate(np.array([EPOCH_US], dtype=np.int64)).position_km,
    )
    vd.Tle(LINE1, LINE2, vd.OpsMode.IMPROVED, policy=vd.TlePolicy.LENIENT)
    vd.Tle(line1=LINE1, line2=LINE2, opsmode="improved")
    with pytest.raises(ValueError) as info:
        vd.Tle(LINE1, LINE2, "AFSPC")
    assert str(info.value) == 'unknown opsmode "AFSPC"; expected "afspc" or "improved"'
    for kwargs in ({"opsmode": None}, {"policy": None}, {"policy": "lenient"}, {"opsmode": 1}):
        with pytest.raises(TypeError, match="argument '(opsmode|policy)'"):
            vd.Tle(LINE1, LINE2, **kwargs)
    with pytest.raises(TypeError, match="argument 'line2'"):
        vd.Tle(LINE1, LINE2.encode())


def test_enumerations(vd):
    assert vd.TlePolicy.STRICT == 0 and vd.TlePolicy.LENIENT == 1
    assert vd.OpsMode.AFSPC == 0 and vd.OpsMode.IMPROVED == 1
    assert (vd.OpsMode.AFSPC.label, vd.OpsMode.IMPROVED.label) == ("afspc", "improved")
    assert repr(vd.OpsMode.IMPROVED) == "OpsMode.IMPROVED" and repr(vd.TlePolicy.LENIENT) == "TlePolicy.LENIENT"
    with pytest.raises(TypeError):
        hash(vd.OpsMode.AFSPC)
    with pytest.raises(TypeError):
        _ = vd.OpsMode.AFSPC < vd.OpsMode.IMPROVED
    with pytest.raises(TypeError):
        vd.OpsMode()


def test_module_lists_the_propagation_names_in_order(vd):
    names = [
        "OpsMode", "GroundStation", "ChecksumWarning", "Loss", "DecayLatch", "OmmSatellite", "Tle", "NamedTle",
        "RejectedTleRecord", "TleFile", "TlePolicy", "TlePropagation", "LookAngles", "VisibilitySeries",
        "SatellitePass", "BatchPropagation", "BatchLookAngles", "VisibleSatellite", "GroundTrack", "FleetPass",
        "Constellation", "parse_tle_file", "propagate_batch", "look_angles_batch", "visible_from_satellites",
    ]
    start = vd.__all__.index("OpsMode")
    assert vd.__all__[start : start + len(names)] == names


# ---------------------------------------------------------------- propagation


def test_verification_sets_follow_the_reference_output(vd, fixtures_dir):
    """Improved mode against the reference output; the epochs are whole
    microseconds, so the tolerance allows for that rounding of the time."""
    blocks = reference_blocks(fixtures_dir)
    for catalog, line1, line2 in verification_sets(fixtures_dir):
        rows = [r for r in blocks[catalog] if not (catalog == "33334" and r[0] == 0.0)]
        if not rows:
            continue
        t = vd.Tle(line1, line2, "improved", policy=vd.TlePolicy.LENIENT)
        result = t.propagate(at_minutes(t, *[r[0] for r in rows]))
        expected = np.array([r[1:] for r in rows])
        np.testing.assert_allclose(result.position_km, expected[:, :3], rtol=0, atol=5e-5, err_msg=catalog)
        np.testing.assert_allclose(result.velocity_km_s, expected[:, 3:], rtol=0, atol=1e-7, err_msg=catalog)


@pytest.mark.parametrize(
    "catalog, minutes, message",
    [
        ("28872", 55.0, "SGP4 error code 6"),
        ("29141", 440.0, "SGP4 error code 6"),
        ("28350", 1560.0, "SGP4 error code 1"),
        ("33333", 25.0, "SGP4 error code 4"),
        ("33334", 0.0, "SGP4 error code 3"),
    ],
)
def test_sgp4_failures_end_the_whole_arc(vd, fixtures_dir, catalog, minutes, message):
    [(_, line1, line2)] = [s for s in verification_sets(fixtures_dir) if s[0] == catalog]
    t = vd.Tle(line1, line2, "improved", policy=vd.TlePolicy.LENIENT)
    epochs = at_minutes(t, 0.0, 1.0, minutes, 2.0, 3.0)
    if minutes > 0.0:
        assert len(t.propagate(epochs[:2])) == 2
    with pytest.raises(vd.SolveError) as info:
        t.propagate(epochs)
    assert str(info.value) == message


def test_empty_epochs(vd):
    t = vd.Tle(LINE1, LINE2)
    for result in (t.propagate(np.array([], dtype=np.int64)),
                   t.propagate_with_decay_latch(np.array([], dtype=np.int64), vd.DecayLatch())):
        assert (result.epoch_count, len(result)) == (0, 0)
        assert result.position_km.shape == (0, 3) and result.velocity_km_s.shape == (0, 3)
        assert repr(result) == "TlePropagation(epoch_count=0)"


@pytest.mark.parametrize(
    "epochs, error, match",
    [
        (np.arange(4, dtype=np.int64)[::2], ValueError, "The given array is not contiguous"),
        (np.arange(4, dtype=np.int64)[::-1], ValueError, "The given array is not contiguous"),
        (np.zeros(3), TypeError, "argument 'epochs_unix_us'"),
        (np.zeros((2, 2), dtype=np.int64), TypeError, "argument 'epochs_unix_us'"),
        ([EPOCH_US], TypeError, "argument 'epochs_unix_us'"),
    ],
)
def test_epoch_array_checks(vd, epochs, error, match):
    t = vd.Tle(LINE1, LINE2)
    with pytest.raises(error, match=match):
        t.propagate(epochs)
    with pytest.raises(error, match=match):
        t.propagate_with_decay_latch(epochs, vd.DecayLatch())


def test_results_are_new_arrays(vd):
    result = vd.Tle(LINE1, LINE2).propagate(np.array([EPOCH_US, EPOCH_US + 60_000_000], dtype=np.int64))
    a, b = result.position_km, result.position_km
    assert a is not b and np.array_equal(a, b)
    a[:] = 0.0
    assert np.array_equal(result.position_km, b)
    # A low orbit: perigee near 380 km, eccentricity 0.003.
    assert 6700.0 < np.linalg.norm(b[0]) < 6850.0
    assert 7.0 < np.linalg.norm(result.velocity_km_s[0]) < 8.0


def test_decay_latch(vd, fixtures_dir):
    [(_, line1, line2)] = [s for s in verification_sets(fixtures_dir) if s[0] == "28872"]
    t = vd.Tle(line1, line2, "improved")
    latch = vd.DecayLatch()
    assert latch.first_failing_minutes_since_epoch is None
    assert repr(latch) == "DecayLatch(first_failing_minutes_since_epoch=None)"
    assert len(t.propagate_with_decay_latch(at_minutes(t, 10.0, 50.0), latch)) == 2
    with pytest.raises(vd.SolveError) as info:
        t.propagate_with_decay_latch(at_minutes(t, 10.0, 60.0, 70.0), latch)
    first = latch.first_failing_minutes_since_epoch
    assert first == pytest.approx(60.0, abs=1e-6)
    text = repr(first) if "e" not in repr(first) else None
    assert str(info.value) == f"SGP4 decay latch first failed at MinutesSinceEpoch({text}); requested MinutesSinceEpoch({text})"
    assert repr(latch) == f"DecayLatch(first_failing_minutes_since_epoch=Some({text}))"
    # Later epochs are refused without SGP4 (which would still answer at 1e6
    # minutes with an error of its own); earlier ones still propagate.
    with pytest.raises(vd.SolveError, match="SGP4 decay latch first failed at .*; requested MinutesSinceEpoch"):
        t.propagate_with_decay_latch(at_minutes(t, 100.0), latch)
    assert len(t.propagate_with_decay_latch(at_minutes(t, 20.0), latch)) == 1
    latch.clear()
    assert latch.first_failing_minutes_since_epoch is None
    with pytest.raises(vd.SolveError, match="SGP4 decay latch first failed"):
        t.propagate_with_decay_latch(at_minutes(t, 58.0), latch)
    assert latch.first_failing_minutes_since_epoch == pytest.approx(58.0, abs=1e-6)


def test_decay_latch_compares_minutes_of_the_tle_it_is_given(vd, fixtures_dir):
    """A latch holds minutes only: passed to another element set it compares
    them with that set's own epoch."""
    [(_, line1, line2)] = [s for s in verification_sets(fixtures_dir) if s[0] == "28872"]
    decaying = vd.Tle(line1, line2, "improved")
    latch = vd.DecayLatch()
    with pytest.raises(vd.SolveError):
        decaying.propagate_with_decay_latch(at_minutes(decaying, 60.0), latch)
    healthy = vd.Tle(LINE1, LINE2)
    assert len(healthy.propagate_with_decay_latch(at_minutes(healthy, 30.0), latch)) == 1
    with pytest.raises(vd.SolveError, match="SGP4 decay latch first failed"):
        healthy.propagate_with_decay_latch(at_minutes(healthy, 61.0), latch)


def test_decay_latch_argument(vd):
    t = vd.Tle(LINE1, LINE2)
    with pytest.raises(TypeError, match="argument 'latch'"):
        t.propagate_with_decay_latch(np.array([EPOCH_US], dtype=np.int64), None)


# ---------------------------------------------------------------- writing


def test_readable_verification_sets_write_back_unchanged(vd, fixtures_dir):
    written = 0
    for _, line1, line2 in verification_sets(fixtures_dir):
        try:
            t = vd.Tle(line1, line2)
        except vd.TleParseError:
            continue
        assert t.to_lines() == (line1[:69], line2[:69])
        written += 1
    assert written == 30


def test_to_lines_writes_alpha5_and_blank_padded_fields(vd):
    line2 = "2 A1234 058.0579 054.0425 0030035 139.1568 221.1854 15.56387291  6774"
    t = vd.Tle(edit(LINE1, 3, "A1234"), line2[:68] + checksum(line2))
    line1, written2 = t.to_lines()
    assert line1[2:7] == "A1234" and written2[2:7] == "A1234"
    assert written2[8:25] == " 58.0579  54.0425"
    assert len(line1) == len(written2) == 69
    assert vd.Tle(line1, written2).inclination_deg == 58.0579
