"""Writing observation products back as RINEX text and downgrading them to RINEX 2."""

import gzip
import math
import pathlib

import pytest


def hl(content, label):
    return content[:60].ljust(60) + label


def read_text(path):
    raw = path.read_bytes()
    if path.suffix == ".gz":
        raw = gzip.decompress(raw)
    return raw.decode("latin-1")


@pytest.fixture(scope="module")
def obs_dir(fixtures_dir):
    return pathlib.Path(fixtures_dir) / "rinex-obs"


# Every fixture the reader accepts, with the first line where the written text
# departs from the input and why: the writer renders the model in fixed
# columns and its own record order, so no input comes back byte for byte.
WRITTEN = [
    ("07590920.05o", 0, "system field written as its letter alone"),
    ("3034078M1.21O", 0, "version 3 record written left-aligned with M (MIXED)"),
    ("3034265G.21O", 0, "version 3 record written left-aligned with M (MIXED)"),
    ("30400920.05o", 0, "system field written as its letter alone"),
    ("AJAC3550.21O", 1, "PGM / RUN BY / DATE written before the comments"),
    ("DUTH0630.22O", 0, "version 3 record written left-aligned with M (MIXED)"),
    ("GARR0770_0448.10o", 0, "system field written as its letter alone"),
    ("GARR0770_0900.10o", 0, "system field written as its letter alone"),
    ("GARR0770_1300.10o", 0, "system field written as its letter alone"),
    ("GARR0770_1600.10o", 0, "system field written as its letter alone"),
    ("KOSG0010.95O", 0, "version 2 written as 2.00 and system as its letter"),
    ("MATA0770_0448.10o", 0, "version 2.1 written as 2.10 and system as its letter"),
    ("MATA0770_0900.10o", 0, "version 2.1 written as 2.10 and system as its letter"),
    ("MATA0770_1300.10o", 0, "version 2.1 written as 2.10 and system as its letter"),
    ("MATA0770_1600.10o", 0, "version 2.1 written as 2.10 and system as its letter"),
    ("SEPT078M1.21O", 0, "version 3 record written left-aligned with M (MIXED)"),
    ("SEPT265G.21O", 0, "version 3 record written left-aligned with M (MIXED)"),
    ("TWTF00TWN_R_20232490000_01D_30S_MO.rnx", 0, "version 3 record"),
    ("UCAL00CAN_S_20161700100_15M_01S_MO", 0, "version 3 record"),
    ("VLNS0010.22O", 0, "version 3 record"),
    ("aopr0010.17o", 0, "system field written as its letter alone"),
    ("barq071q.19o", 7, "comments are held trimmed"),
    ("ccj22100.21o", 0, "version 3 record"),
    ("demo.10o", 1, "PGM / RUN BY / DATE written before the comments"),
    ("glw12770.18o.gz", 0, "mixed system written as M (MIXED)"),
    ("gps.23O.gz", 0, "version 3 files always declare the mixed system"),
    ("m8pA1236.obs", 0, "version 3 record written left-aligned with M (MIXED)"),
    ("m8pB1237.obs", 0, "version 3 record written left-aligned with M (MIXED)"),
    ("mixed211.05o", 1, "PGM / RUN BY / DATE written before the comments"),
    ("nagoya_base_2024176.obs.gz", 0, "version 3 record written left-aligned with M (MIXED)"),
    ("nagoya_rover_2024176.obs.gz", 0, "version 3 record written left-aligned with M (MIXED)"),
    ("pixel6.23o", 0, "version 3 record"),
    ("rinex_obs_mixed_types.20o", 0, "version 3 record"),
    ("slac1180.21o", 6, "comments are held trimmed"),
    ("test_input_rinex3_obs_BadEpochFlag.15o", 0, "version 3 record"),
    ("test_input_rinex_obs_RinexObsFile_header_only.06o", 0, "file type written as OBSERVATION DATA"),
    ("wsra0010.21o", 2, "comments written before MARKER NAME"),
    ("z_tracking.rnx", 0, "version 3 record"),
    ("zegv0010.21o", 2, "comments written before APPROX POSITION XYZ"),
]


def test_the_table_covers_every_fixture_the_reader_accepts(vd, obs_dir):
    accepted = set()
    for path in obs_dir.iterdir():
        try:
            vd.parse_rinex_obs(read_text(path))
        except vd.RinexObsParseError:
            continue
        accepted.add(path.name)
    assert accepted == {name for name, _, _ in WRITTEN}


@pytest.mark.parametrize("name,first_difference,why", WRITTEN)
def test_every_fixture_writes_and_reads_back(vd, obs_dir, name, first_difference, why):
    text = read_text(obs_dir / name).replace("\r\n", "\n")
    obs = vd.parse_rinex_obs(text)
    written = obs.to_rinex_string()
    again = vd.parse_rinex_obs(written)
    assert again.epochs == obs.epochs
    # The writer's own text is a fixed point.
    assert again.to_rinex_string() == written
    assert all(not line.endswith("\r") for line in written.split("\n"))
    given, out = text.split("\n"), written.split("\n")
    differs = next(i for i, (a, b) in enumerate(zip(given, out)) if a != b)
    assert differs == first_difference, why


def test_rinex2_events_cycle_slips_and_unretained_labels(vd, obs_dir):
    obs = vd.parse_rinex_obs(read_text(obs_dir / "mixed211.05o"))
    written = obs.to_rinex_string()
    assert "G (GPS)" not in written
    again = vd.parse_rinex_obs(written)
    assert [e.flag for e in again.epochs] == [e.flag for e in obs.epochs]
    assert 6 in [e.flag for e in obs.epochs]


@pytest.mark.parametrize("version", [3.0, 1.99, float("nan"), 3.05])
def test_downgrade_refuses_versions_that_are_not_2(vd, obs_dir, version):
    obs = vd.parse_rinex_obs(read_text(obs_dir / "gps.23O.gz"))
    with pytest.raises(vd.RinexObsWriteError) as info:
        obs.downgrade_to_rinex2(version)
    detail = info.value.detail
    assert detail.kind == "NotVersionTwo"
    assert list(detail.details()) == ["version"]
    assert detail.version == version or math.isnan(version)
    assert isinstance(info.value, vd.RinexObsParseError)
    if version == 3.05:
        assert str(info.value) == "RINEX OBS version 3.05 is not a version 2"
        assert detail.system is None and detail.epoch_index is None


def test_downgrade_by_names_keeps_the_source(vd, obs_dir):
    obs = vd.parse_rinex_obs(read_text(obs_dir / "gps.23O.gz"))
    before = obs.to_rinex_string()
    product, changes = obs.downgrade_to_rinex2(2.11)
    assert obs.to_rinex_string() == before
    assert product.header.version == 2.11
    text = product.to_rinex_string()
    assert "# / TYPES OF OBSERV" in text and "SYS / # / OBS TYPES" not in text
    assert text.splitlines()[0][40] == "G"
    product2, changes2 = vd.downgrade_to_rinex2(obs, 2.11)
    assert changes2 == changes
    assert product2.to_rinex_string() == text


def test_scale_factor_line_gives_rounding_changes(vd, obs_dir):
    text = read_text(obs_dir / "gps.23O.gz").replace("\r\n", "\n")
    at = text.index("END OF HEADER")
    at = text.rindex("\n", 0, at) + 1
    scaled = text[:at] + hl("G   10  1 L1C", "SYS / SCALE FACTOR") + "\n" + text[at:]
    obs = vd.parse_rinex_obs(scaled)
    obs.to_rinex_string()
    product, changes = obs.downgrade_to_rinex2(2.11)
    assert changes[0].kind == "ScaleFactorsRemoved" and changes[0].details() == {"count": 1}
    rounded = [c for c in changes if c.kind == "ValueRounded"]
    assert rounded
    first = rounded[0].details()
    assert list(first) == ["epoch_index", "satellite", "code", "from_value", "to_value"]
    assert first["code"] == "L1C" and rounded[0].system is None
    assert round(first["from_value"], 3) == first["to_value"] != first["from_value"]
    assert repr(rounded[0]) == 'ObsDowngradeChange(kind="ValueRounded")'
    assert rounded[0] != "ValueRounded"


def test_column_layout_path_with_four_constellations(vd, obs_dir):
    obs = vd.parse_rinex_obs(read_text(obs_dir / "ccj22100.21o"))
    product, changes = obs.downgrade_to_rinex2(2.11)
    kinds = {c.kind for c in changes}
    assert {"CodeMoved", "CodeRenamed", "CodeAdded"} <= kinds
    for c in changes:
        if c.kind == "CodeMoved":
            d = c.details()
            assert d["from_position"] != d["to_position"]
            assert c.system is not None
    again = vd.parse_rinex_obs(product.to_rinex_string())
    assert again.epochs == product.epochs
    # Deterministic: the same call gives the same changes.
    assert obs.downgrade_to_rinex2(2.11)[1] == changes


@pytest.mark.parametrize("name", ["slac1180.21o", "VLNS0010.22O", "mixed211.05o"])
def test_downgraded_fixtures_read_back(vd, obs_dir, name):
    obs = vd.parse_rinex_obs(read_text(obs_dir / name))
    product, changes = obs.downgrade_to_rinex2(2.11)
    assert vd.parse_rinex_obs(product.to_rinex_string()).epochs == product.epochs


def synth4(version, epoch_tail="", extra=()):
    lines = [hl(f"{version:>9}           OBSERVATION DATA    M", "RINEX VERSION / TYPE")]
    lines.append(hl("G    2 C1C L1C", "SYS / # / OBS TYPES"))
    lines += list(extra)
    lines.append(hl("", "END OF HEADER"))
    lines.append("> 2024 01 05 00 00 30.0000000  0  1" + epoch_tail)
    lines.append("G01  20000000.125 7 105000000.500")
    return "\n".join(lines) + "\n"


def test_rinex4_picoseconds_and_deprecated_records(vd):
    tail = " " * 21 + " 00123"
    with pytest.raises(vd.RinexObsParseError):
        # 4.01 has no picoseconds field: either the reader or the writer refuses.
        vd.parse_rinex_obs(synth4("4.01", tail)).to_rinex_string()
    obs = vd.parse_rinex_obs(synth4("4.02", tail))
    assert " 00123" in obs.to_rinex_string()
    shift = hl("G L1C  0.25000", "SYS / PHASE SHIFT")
    obs = vd.parse_rinex_obs(synth4("4.02", tail, [shift]))
    product, changes = obs.downgrade_to_rinex2(2.11)
    assert [c.kind for c in changes[:2]] == ["DeprecatedRecordsRemoved", "EpochPicosecondsRemoved"]
    assert changes[0].details()["label"] == "SYS / PHASE SHIFT"
    assert changes[0].details()["epoch_index"] is None
    assert changes[1].details() == {"epoch_index": 0, "picoseconds": 123}


def test_write_error_detail_and_hand_built_exception(vd):
    assert vd.RinexObsWriteError("x").detail is None
    leap = hl("    18" + " " * 18 + "BDS", "LEAP SECONDS")
    obs = vd.parse_rinex_obs(synth4("3.04", extra=[leap]))
    with pytest.raises(vd.RinexObsWriteError) as info:
        obs.downgrade_to_rinex2(2.11)
    d = info.value.detail
    assert d.kind == "LeapSecondsTimeSystemNotInVersion"
    assert d.details() == {"time_system": "BDS", "version": 2.11}
    assert d.time_system == "BDS" and d.code is None
    assert repr(d).startswith('RinexObsWriteErrorDetail(kind="LeapSecondsTimeSystemNotInVersion", message="RINEX OBS')
    with pytest.raises(TypeError):
        vd.downgrade_to_rinex2("not a product", 2.11)
    with pytest.raises(TypeError):
        obs.downgrade_to_rinex2("2.11")
    with pytest.raises(TypeError):
        d < d


def test_beidou_b1c_is_not_representable(vd):
    lines = [hl("     3.04           OBSERVATION DATA    M", "RINEX VERSION / TYPE"),
             hl("C    2 C2I C1P", "SYS / # / OBS TYPES"), hl("", "END OF HEADER"),
             "> 2024 01 05 00 00 30.0000000  0  1",
             "C10  20000000.125    21000000.250"]
    obs = vd.parse_rinex_obs("\n".join(lines) + "\n")
    obs.to_rinex_string()
    with pytest.raises(vd.RinexObsWriteError) as info:
        obs.downgrade_to_rinex2(2.11)
    assert info.value.detail.kind in ("ObservableNotRepresentable",)
    assert info.value.detail.code == "C1P"
