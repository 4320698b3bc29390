"""The damage sweep's machinery on one small fixture per kind of adapter, so
that the script does not rot; the whole sweep is run by hand."""

import collections

import pytest

from helpers import FIXTURES, load_module

VERDICTS = {"held", "refused", "listed", "part_listed", "refused_unplaced", "counted", "well_formed",
            "not_detectable", "passed_on", "unsaid"}


@pytest.fixture(scope="module")
def sweep():
    return load_module("scripts/reader_damage_sweep.py")


@pytest.mark.parametrize(("reader", "fixture", "kinds"), [
    ("rinex_nav", "rinex-nav/VOIM00MDG_R_20140010000_01D_MN.rnx", "TEXT_DAMAGES"),
    ("omm_csv", "ccsds/sample_omm.csv", "TEXT_DAMAGES"),
    ("bias_sinex", None, "TEXT_DAMAGES"),
    ("rtcm3", "rtcm3/pygpsdata-1230.bin", "FRAME_DAMAGES"),
])
def test_every_damage_kind_is_run_and_judged(sweep, reader, fixture, kinds):
    damages = getattr(sweep, kinds)
    path = FIXTURES / fixture if fixture else sweep.BIAS_SAMPLE
    name, file, refused, results = sweep.sweep_file((reader, path, 2, damages, None))
    assert (name, file, refused) == (reader, path.name, None)
    runs = collections.Counter(kind for kind, *_ in results)
    assert set(runs) <= set(damages) and "twice" in runs
    assert {verdict for _, verdict, _, _ in results} <= VERDICTS
    if kinds == "TEXT_DAMAGES":
        # A byte-order mark carries no data: the readers read past it, so the
        # records come out as the clean file's.
        assert [(v, place) for kind, v, place, _ in results if kind == "bom"] == [("held", "line 1")]
    if reader == "bias_sinex":
        # The sample's records are read, so a damaged record shows.
        assert {v for kind, v, _, _ in results if kind in ("field", "same")} - {"held"}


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


def lines_after_head(first_only):
    """A reader of "HEAD" then one record a line; with first_only it stops
    at a second HEAD, as a reader that never looks past its first file."""
    def read(data):
        out = []
        for line in data.decode().splitlines()[1:]:
            if line == "HEAD":
                if first_only:
                    break
                continue
            out.append(line)
        return out
    return read


@pytest.mark.parametrize(("kind", "first_only", "damaged", "window", "verdict"), [
    # Two files joined read as the first alone lost the second's records.
    ("joined", True, "HEAD\nA 1\nB 2\nC 3\nHEAD\nD 4\n", (5, 5), "unsaid"),
    ("joined", False, "HEAD\nA 1\nB 2\nC 3\nHEAD\nD 4\n", (5, 5), "held"),
    # A listing at line 2 answers for the record there, not for three.
    ("field", False, "HEAD\nA 9\nB 9\nC 9\n", (2, 2), "part_listed"),
    ("field", False, "HEAD\nA 9\nB 2\nC 3\n", (2, 2), "listed"),
    # A deleted line's one record, which nothing else shows.
    ("delete", False, "HEAD\nA 1\nC 3\n", (2, 3), "not_detectable"),
])
def test_judging_what_changed_against_what_was_said(sweep, kind, first_only, damaged, window, verdict):
    reader = sweep.Reader("made", [], lines_after_head(first_only), lambda records: records,
                          notes=lambda records: [("value 9", frozenset({2}))] if any("9" in r for r in records) else [])
    clean = reader.read(b"HEAD\nA 1\nB 2\nC 3\n")
    expected = (clean[0] + reader.read(b"HEAD\nD 4\n")[0],) if kind == "joined" else ()
    assert sweep.judge(reader, clean, damaged.encode(), window, kind, expected)[0] == verdict


@pytest.mark.parametrize(("message", "window", "far"), [
    ("epoch truncated (line 52, in the epoch of lines 28-52)", (29, 29), False),
    ("epoch truncated (line 52, in the epoch of lines 40-52)", (29, 29), True),
    ("CRINEX line 63: bad value (in the epochs of lines 37-63)", (38, 38), False),
    ("bad value (line 63)", (38, 38), True),
])
def test_a_span_that_holds_the_damage_is_at_the_line(sweep, message, window, far):
    verdict, note = sweep.refusal(ValueError(message), *window)
    assert verdict == "refused" and bool(note) is far


@pytest.mark.parametrize(("line", "span", "step", "made"), [
    ("    12                                                      # OF SATELLITES", (0, 6), 1,
     "    13                                                      # OF SATELLITES"),
    ("     9                                                      # OF SATELLITES", (0, 6), 1,
     "    10                                                      # OF SATELLITES"),
    ("DIFFERENTIAL (P1-C1) CODE BIASES", (14, 19), 1, "DIFFERENTIAL (P1-P2) CODE BIASES"),
    ("     0                                                      # OF SATELLITES", (0, 6), -1, None),
])
def test_a_header_count_is_made_another_in_its_columns(sweep, line, span, step, made):
    assert sweep.recount(line, *span, step) == made


@pytest.mark.parametrize("line", ["AS G01  2010 07 01", "   12.5    3", "X 1"])
def test_a_number_is_moved_one_column_over_a_blank(sweep, line):
    made = sweep.shifted(line, 3)
    assert made != line and len(made) in (len(line), len(line) + 1)
    assert made.replace(" ", "") == line.replace(" ", "")


def test_a_label_is_taken_from_a_line_of_the_same_section_and_key(sweep):
    reader = sweep.READERS[[r.name for r in sweep.READERS].index("sp3")]
    lines = ["*  2020  1  1  0  0  0.00000000", "PG01  1.0", "PG02  2.0",
             "*  2020  1  1  0 15  0.00000000", "PG03  3.0"]
    made, taken_from = sweep.relabelled(lines, 1, reader)
    assert (made, taken_from) == ("PG02  1.0", 2)
    # The only other label of its epoch is its own: nothing to take.
    assert sweep.relabelled(lines, 4, reader) is None


def test_crinex_records_compare_in_their_epochs(sweep):
    header = ["     2.11           OBSERVATION DATA    G                   RINEX VERSION / TYPE",
              "                                                            END OF HEADER"]
    epochs = [" 21  1  1  0  0  0.0000000  0  1G01", "  20000000.000", " 21  1  1  0  0 30.0000000  0  1G01",
              "  20000001.000"]
    moved = epochs[:1] + epochs[3:4] + epochs[2:3] + epochs[1:2]
    as_bag = sorted(header + epochs) == sorted(header + moved)
    by_epoch = sorted(sweep.decoded_obs_records("\n".join(header + epochs))) == sorted(
        sweep.decoded_obs_records("\n".join(header + moved)))
    assert as_bag and not by_epoch


HEADER = ["     3.04           OBSERVATION DATA    M                   RINEX VERSION / TYPE",
          "Converto            IGN                 20211222 000702 UTC COMMENT",
          "    12                                                      # OF SATELLITES",
          "                                                            END OF HEADER",
          "> 2021 12 21  0  0  0.0000000  0  1", "G01  20000000.000"]


def handed_on(data):
    """A decoder handing its text on: Latin-1 letters in UTF-8, the byte
    each gains taken from the padding before the label."""
    out = []
    for raw in data.split(b"\n"):
        try:
            out.append(raw.decode())
        except UnicodeDecodeError:
            extra = sum(b >= 0x80 for b in raw)
            fields = raw[:60].decode("latin-1")
            out.append(fields[:len(fields) - extra] + raw[60:].decode("latin-1"))
    return "\n".join(out)


# A decoder's text compared with the damaged stream: damage it hands on as
# the stream writes it is passed on, for the reader of that text to judge;
# a line it changes or loses is its own.
@pytest.mark.parametrize(("line", "made", "decoder", "verdict"), [
    (2, "    13                                                      # OF SATELLITES", handed_on, "passed_on"),
    (1, "Converto             IGN                20211222 000702 UTC COMMENT", handed_on, "passed_on"),
    (1, "\u00fconverto            IGN                 20211222 000702 UTC COMMENT", handed_on, "passed_on"),
    # The letter's second byte pushed the label a column on.
    (1, "\u00fconverto            IGN                 20211222 000702 UTC COMMENT",
     lambda d: d.decode("latin-1"), "unsaid"),
    # The shifted line handed on with a blank of its own lost.
    (1, "Converto             IGN                20211222 000702 UTC COMMENT",
     lambda d: handed_on(d).replace("IGN                2021", "IGN               2021"), "unsaid"),
    # A data line is the decoder's own work, even where it reads as written.
    (5, "G01  20000001.000", handed_on, "unsaid"),
])
def test_header_damage_a_decoder_hands_on_is_counted_apart(sweep, line, made, decoder, verdict):
    reader = sweep.Reader("decoder", [], decoder, sweep.decoded_obs_records, by_epoch=True, passes_on=True)
    clean = reader.read("\n".join(HEADER).encode())
    damaged = "\n".join(HEADER[:line] + [made] + HEADER[line + 1:])
    data = damaged.encode("latin-1" if made.startswith("\u00fc") else "utf-8")
    assert sweep.judge(reader, clean, data, (line + 1, line + 1), "shift")[0] == verdict


@pytest.mark.parametrize(("last", "epochs", "reached"), [
    ("  2021    12    21     0     0   30.0000000     GPS         TIME OF LAST OBS", ("0  0", "0 30"), True),
    ("  2021    12    21    23    59   30.0000000     GPS         TIME OF LAST OBS", ("0  0", "0 30"), False),
    (None, ("0  0",), True),
])
def test_an_excerpt_short_of_its_stated_last_epoch_states_no_end(sweep, last, epochs, reached):
    header = [("header", last)] if last else []
    records = header + [(f"> 2021 12 21  0 {e[:2].strip():>2} {float(e[2:]):10.7f}  0  1", "G01 1") for e in epochs]
    assert sweep.obs_last_epoch_reached(records) is reached


# Difference lines given again with their closing epoch line's digit
# altered decode as a later epoch: a well-formed stream no reader can tell.
@pytest.mark.parametrize(("differential", "verdict"), [(True, "not_detectable"), (False, "unsaid")])
def test_differences_given_again_as_a_later_epoch(sweep, differential, verdict):
    def epochs(data):
        return [(line.split(":")[0], line) for line in data.decode().splitlines()]
    reader = sweep.Reader("differences", [], epochs, lambda records: records, by_epoch=True,
                          differential=differential)
    clean = reader.read(b"t1: G01 5\nt2: G01 7\n")
    assert sweep.judge(reader, clean, b"t1: G01 5\nt2: G01 9\nt3: G01 11\n", (2, 3), "same")[0] == verdict


@pytest.mark.parametrize(("reader", "fixture", "kind", "place", "verdict"), [
    # The copy is listed at its line in words equal to the clean read's
    # listing of the record that stood there, which moved down with it.
    ("rinex_nav", "rinex-nav/brdc3050.12q", "same", "line 8", "listed"),
    # E21's record given the label of the record after it, which the reader
    # skips as unreadable in both reads: one readable E13 record.
    ("rinex_nav", "rinex-nav/LAMP00ITA_R_20223570000_01D_MN_2.rnx", "relabel", "line 8", "not_detectable"),
    # An event's ANTENNA: DELTA H/E/N with a number moved inside its field
    # reads the same, though it is handed on as written.
    ("rinex_obs", "rinex-obs/mixed211.05o", "shift", "line 46", "held"),
    # An event of the undefined flag 9 given again; a file cut after an
    # epoch past its TIME OF LAST OBS still reaches it.
    ("rinex_obs", "rinex-obs/test_input_rinex3_obs_BadEpochFlag.15o", "same", "line 31", "not_detectable"),
    ("rinex_obs", "rinex-obs/test_input_rinex3_obs_BadEpochFlag.15o", "ends", "line 148", "not_detectable"),
    # Cut before its TIME OF LAST OBS: the reader notes at the line the file
    # ends at that its epochs stop short of it.
    ("rinex_obs", "rinex-obs/test_input_rinex3_obs_BadEpochFlag.15o", "ends", "line 39", "listed"),
    # An excerpt short of its stated end, noted so, cut after a whole epoch:
    # the note moves to the cut.
    ("rinex_obs", "rinex-obs/KOSG0010.95O", "ends", "line 65", "listed"),
])
def test_a_fixture_damage_is_judged_by_what_a_reader_can_tell(sweep, reader, fixture, kind, place, verdict):
    _, _, refused, results = sweep.sweep_file((reader, FIXTURES / fixture, 8, (kind,)))
    assert refused is None
    assert [v for k, v, at, _ in results if at == place] == [verdict]

