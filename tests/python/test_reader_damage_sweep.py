"""The damage sweep's machinery on one small fixture per kind of adapter, so
that the script does not rot; the whole sweep is run by hand."""

import collections
import importlib.util
import pathlib

import pytest

from helpers import FIXTURES

SCRIPT = pathlib.Path(__file__).resolve().parents[2] / "scripts" / "reader_damage_sweep.py"
VERDICTS = {"held", "refused", "listed", "refused_unplaced", "counted", "well_formed", "unsaid"}


@pytest.fixture(scope="module")
def sweep():
    spec = importlib.util.spec_from_file_location("reader_damage_sweep", SCRIPT)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


@pytest.mark.parametrize(("reader", "fixture", "kinds"), [
    ("rinex_nav", "rinex-nav/VOIM00MDG_R_20140010000_01D_MN.rnx", "TEXT_DAMAGES"),
    ("omm_csv", "ccsds/sample_omm.csv", "TEXT_DAMAGES"),
    ("rtcm3", "rtcm3/pygpsdata-1230.bin", "FRAME_DAMAGES"),
])
def test_every_damage_kind_is_run_and_judged(sweep, reader, fixture, kinds):
    damages = getattr(sweep, kinds)
    name, file, refused, results = sweep.sweep_file((reader, FIXTURES / fixture, 2, damages))
    assert (name, file, refused) == (reader, pathlib.Path(fixture).name, None)
    runs = collections.Counter(kind for kind, *_ in results)
    assert set(runs) <= set(damages) and "twice" in runs
    assert {verdict for _, verdict, _, _ in results} <= VERDICTS
    if kinds == "TEXT_DAMAGES":
        # A byte-order mark carries no data: the readers read past it, so the
        # records come out as the clean file's.
        assert [(v, place) for kind, v, place, _ in results if kind == "bom"] == [("held", "line 1")]


def test_a_record_dropped_without_a_word_is_found_and_named(sweep, tmp_path):
    # A reader of one record a line that passes over any line holding an X.
    path = tmp_path / "records.txt"
    path.write_text("".join(f"R{k} {k * 1.5:.1f}\n" for k in range(1, 9)))
    quiet = sweep.Reader("quiet", [path], lambda d: [l for l in d.decode().splitlines() if "X" not in l],
                         lambda lines: lines)
    sweep.READERS.append(quiet)
    try:
        _, _, refused, results = sweep.sweep_file(("quiet", path, 3, ("field", "stray")))
    finally:
        sweep.READERS.remove(quiet)
    assert refused is None
    verdicts = {(kind, verdict) for kind, verdict, _, _ in results}
    assert ("field", "unsaid") in verdicts and ("field", "held") not in verdicts
    assert ("stray", "unsaid") in verdicts


@pytest.mark.parametrize(("value", "free", "verdict"), [
    ("12.375", True, "well_formed"),   # reads as 12.3: no reader can tell
    ("12.375", False, "unsaid"),       # where the field has columns, a reader can
    ("10:09:12", True, "unsaid"),      # what is left is no number
    ("2007-09-14T10:43:00.000000", True, "well_formed"),  # a fraction of a second cut short
    ("2009-02-05T10:09:12", True, "unsaid"),              # seconds written with one digit
])
def test_a_free_format_number_cut_short_is_shown_apart(sweep, tmp_path, value, free, verdict):
    path = tmp_path / "values.txt"
    path.write_text(f"A {value}\n")
    reader = sweep.Reader("as_written", [path], lambda d: d.decode().splitlines(), lambda lines: lines,
                          free_numbers=(lambda line: True) if free else None)
    sweep.READERS.append(reader)
    try:
        _, _, _, results = sweep.sweep_file(("as_written", path, 1, ("cut",)))
    finally:
        sweep.READERS.remove(reader)
    assert [v for _, v, _, _ in results] == [verdict]


@pytest.mark.parametrize(("epoch", "masked"), [
    ("> 2014 10 31 20 28  0.0000000  9  2", 2),
    (" 14 10 31 20 28  0.0000000  9  2", 2),
    ("> 2014 10 31 20 28  0.0000000  0  2", 0),
    (" 14 10 31 20 28  0.0000000  4  2", 0),
])
def test_records_of_an_undefined_rinex_obs_event_compare_by_number(sweep, epoch, masked):
    after = ["G05 kept", "G15 kept", "> 2014 10 31 20 28 15.0000000  0  1", "G05 read"]
    out = sweep.obs_unread_events_counted([("", line) for line in [epoch] + after])
    changed = [line for (_, line), written in zip(out, [epoch] + after) if line != written]
    assert len(changed) == masked and out[-2:] == [("", after[-2]), ("", after[-1])]


@pytest.mark.parametrize(("span", "lines", "first", "covered"), [
    ("xml_span", ["<a>", "  <b>1</b>", "  <b/>", "</a>", "<a>x</a>"], 1, {1, 2, 3, 4}),
    ("xml_span", ["<m>", "<a><a>", "</a>", "</a>", "</m>"], 2, {2, 3, 4}),
    ("xml_span", ["<b>1</b>", "<c/>"], 1, {1}),
    ("xml_span", ["<a>", "unclosed"], 1, {1}),
    ("json_span", ['[{', '  "A": "}{",', '  "B": {"C": 1}', '},', '{"D": 2}]'], 1, {1, 2, 3, 4}),
    ("json_span", ['[{"E": "\\"}"', '}]'], 1, {1, 2}),
])
def test_a_skipped_record_covers_the_lines_it_spans(sweep, span, lines, first, covered):
    assert getattr(sweep, span)(lines, first) == covered


@pytest.mark.parametrize(("line", "compared"), [
    ("ORIGINATOR = 18\tSPCS", "ORIGINATOR = 18 SPCS"),
    ("COMMENT a\tb", "COMMENT a b"),
    ("X = 1\t2", "X = 1\t2"),
])
def test_a_tab_counts_as_a_space_in_free_text_only(sweep, line, compared):
    assert sweep.spaced_free_text(line) == compared


@pytest.mark.parametrize(("row", "name_only"), [
    ("VANGUARD 1,1958-002B,2020-10-13T04:52:48.472320", True),  # the word is part of the name
    ("ISS,1998-067A,2020-10-13T04:52:48", False),                 # the word runs into the next cells
    ("OBJECT_NAME,OBJECT_ID,EPOCH", False),
    ("VANGUARD", False),
])
def test_a_csv_name_word_is_free_text(sweep, row, name_only):
    assert sweep.csv_name_word(row) is name_only
