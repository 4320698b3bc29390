"""Damages copies of the real fixtures in the ways downloads and hand edits
damage files, and judges every reader of outside bytes against its read of
the clean file.

Each run is one damage at one place: held (every record equal), refused with
its line (the error names a line, or a byte offset for frames, at or near the
damage), listed with its line (a skipped block, diagnostic, notice or
rejected record names it), or lost/altered unsaid (records differ and nothing
names the place). A refusal or a count that names no line is shown apart and
is no answer either. Places are drawn with a fixed seed among the records of
every kind, the first and last included. Run from the repository root:

    PYTHONPATH=build/dev/stage python3 scripts/reader_damage_sweep.py [--readers sp3,tle] [--details]
"""

import argparse
import collections
import gzip
import inspect
import multiprocessing
import os
import pathlib
import random
import re
import sys
import time

from veldrian import _veldrian as vd

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from make_sample_sp3 import crc24q  # noqa: E402  (the RTCM 3 frame check the samples are written with)

ROOT = pathlib.Path(__file__).resolve().parents[1]
FIXTURES = pathlib.Path(os.environ.get("VELDRIAN_FIXTURES") or ROOT.parent / "shared" / "fixtures")
SCENARIOS = ROOT / "tests" / "fuzz" / "corpus" / "scenario_json"
# The Bias-SINEX fixtures start their data one column left of the format's
# columns and read to no record; this sample holds every field in place.
BIAS_SAMPLE = ROOT / "tests" / "fuzz" / "corpus" / "bias_sinex_reader" / "columns.bia"

TEXT_DAMAGES = ("field", "glue", "cut", "twice", "delete", "stray", "past", "crlf", "tab", "bom", "nul",
                "second", "joined", "count", "shift", "latin1", "ends", "same", "relabel")
FRAME_DAMAGES = ("flip", "cut", "twice", "stray")
# Damages made inside one line.
INSIDE_LINE = {"field", "cut", "past", "tab", "nul"}
# Damages of the whole text, run once per file.
WHOLE = {"crlf", "bom", "second", "joined"}
# Damages made on header lines too (the others are made on body lines).
WITH_HEADER = {"count", "shift", "latin1"}
NUMBER = re.compile(r"[-+]?(?:\d+\.\d*|\.\d+|\d+)(?:[EeDd][-+]?\d+)?")
# "lines A-B": the span of an epoch whose records do not add up, where the
# reader cannot know which of its lines is the damaged one.
LINE_SPAN = re.compile(r"\blines (\d+)-(\d+)\b")
LINE_NAMED = re.compile(r"\blines? ?[=:]? ?(?:Some\()?(\d+)|\bline_number=(\d+)|\bat (\d+)\b|\boffset[= ](\d+)|\bbyte (\d+)",
                        re.IGNORECASE)
# A time whose fraction of a second may have any number of digits.
TIME_WITH_FRACTION = re.compile(r"\d{4}-(?:\d{2}-\d{2}|\d{3})T\d{2}:\d{2}:\d{2}\.\d+Z?")
POSITION_NAMES = {"line", "line_number", "line_count", "lines", "first_line", "offset", "source_line", "index"}


# ---------------------------------------------------------------- values

def value_of(obj, depth=0):
    """A hashable value standing for everything public an object holds, its
    place in the file (line numbers, offsets) left out."""
    if obj is None or isinstance(obj, (bool, int, str, bytes)):
        return obj
    if isinstance(obj, float):
        return repr(obj)
    if isinstance(obj, (list, tuple)):
        return tuple(value_of(x, depth + 1) for x in obj)
    if isinstance(obj, dict):
        return tuple(sorted((repr(k), value_of(v, depth + 1)) for k, v in obj.items()))
    if depth > 5:
        return repr(obj)
    if hasattr(obj, "dtype") and hasattr(obj, "tobytes"):
        # An array's own views and buffers are new objects at each read.
        return str(obj.dtype), obj.shape, obj.tobytes()
    out = [type(obj).__name__]
    for name in public_names(obj):
        try:
            attr = getattr(obj, name)
        except Exception:
            continue
        if callable(attr) or isinstance(attr, type):
            continue
        out.append((name, value_of(attr, depth + 1)))
    return tuple(out)


_NAMES = {}


def public_names(obj):
    """The names value_of reads, found once per class for objects with no
    attributes of their own (a large product holds many of one class)."""
    names = _NAMES.get(type(obj)) if not hasattr(obj, "__dict__") else None
    if names is None:
        names = [n for n in dir(obj) if not (n.startswith("_") or n in POSITION_NAMES or class_constant(obj, n))]
        if not hasattr(obj, "__dict__"):
            _NAMES[type(obj)] = names
    return names


def class_constant(obj, name):
    """An attribute of the class, not of the object: enum members and named
    constants (TimeScale.GPST), each holding all the others, so that walking
    them grows as their number to the depth."""
    held = inspect.getattr_static(type(obj), name, None)
    return held is not None and not hasattr(held, "__get__")


def lines_in_context(text, starts_context):
    """Each line of a written product paired with the last context line
    before it (an epoch line), so that a record moved to another epoch
    differs."""
    context = ""
    out = []
    for line in text.splitlines():
        if starts_context(line):
            context = line
        out.append((context, line))
    return out


# A reference to a run of lines: its first line and the line it ends at.
REF_SPAN = re.compile(r"\bFormatRecordRef\(line=Some\((\d+)\), (?:(?!FormatRecordRef\().)*?, first_line=Some\((\d+)\)\)")


def named_lines(item):
    """The line numbers (or offsets) an item of what a reader listed names;
    every line of a run of lines it names."""
    found = set()
    for name in ("line", "line_number", "first_line", "offset", "start_line"):
        v = getattr(item, name, None)
        if isinstance(v, int) and not isinstance(v, bool):
            found.add(v)
    for match in LINE_NAMED.finditer(str(item)):
        found.add(int(next(g for g in match.groups() if g)))
    for last, first in REF_SPAN.findall(str(item)):
        found.update(range(int(first), int(last) + 1))
    return found


def listed_items(product, names):
    """Everything a product says it passed over, as (hashable, lines) pairs,
    and the counts it gives without naming lines."""
    items, counts = [], collections.Counter()
    for name in names:
        v = product
        for part in name.split("."):
            v = getattr(v, part, None)
        if v is None:
            continue
        if isinstance(v, int):
            counts[name] += v
            continue
        seq = []
        for attr in ("skips", "warnings", "departures", "skipped_frames", "unread_spans"):
            if hasattr(v, attr) and not isinstance(v, (list, tuple)):
                seq.extend(getattr(v, attr))
        if isinstance(v, (list, tuple)):
            seq = list(v)
        elif not seq:
            for attr in ("skip_count", "skipped_frames", "crc_failures", "resync_bytes"):
                if isinstance(getattr(v, attr, None), int):
                    counts[f"{name}.{attr}"] += getattr(v, attr)
        for item in seq:
            if isinstance(item, tuple) and len(item) == 2 and all(isinstance(x, int) for x in item):
                # (offset, length) of bytes passed over
                items.append((item, frozenset(range(item[0], item[0] + item[1]))))
                continue
            items.append((repr(item) + str(item), frozenset(named_lines(item))))
    return items, counts


# ---------------------------------------------------------------- readers

class Reader:
    """How one reader is called on bytes, what it read, what it listed."""

    binary = False
    width = 80  # past this column is "text past the last column"

    def __init__(self, name, fixtures, call, records, listed=(), kind=None, body=None, prepare=None,
                 repeats_allowed=False, free_text=None, notes=None, free_numbers=None, free_token=None,
                 by_epoch=False, ends_marked=False, log=False, labels=(), section=None, text_fields=None,
                 record_lines=3, end_reached=None, passes_on=False, differential=False, repeat_unread=None,
                 keys_restated=False):
        self.name = name
        # A list whose records may name one key twice with other values (a
        # BLQ file joined from several requests or models gives a station
        # once for each): a record given again with another value is a
        # valid file of the format, read as written, which no reader can
        # tell from a damaged one.
        self.keys_restated = keys_restated
        # Whether the clean read reaches the end its text states: an excerpt
        # may state a later end than it holds, and then a copy cut at a
        # record's end reads as the excerpt does. Where the end is stated as
        # a time (TIME OF LAST OBS), a copy cut after a record at or past it
        # reaches it too, and nothing shows the cut.
        self.end_reached = end_reached or (lambda clean_records: True)
        self.end_still_reached = end_reached or (lambda records: False)
        # Whether the records a copy added are ones no reader reads (an
        # event of an undefined flag).
        self.repeat_unread = repeat_unread or (lambda gained_records: False)
        # A decoder whose product is text: header lines and an event's
        # records are handed on unread, for the reader of that text to judge.
        self.passes_on = passes_on
        # Records are differences from the epoch before: lines given again
        # decode at a later epoch into other values.
        self.differential = differential
        # A record listed at its first line may start this many lines before
        # the damaged one.
        self.record_lines = record_lines
        # Lines of free text whose bytes may be Latin-1 (names, comments, a
        # program's name): by default the lines read as written.
        self.text_fields = text_fields or free_text or (lambda line: False)
        # Records are (epoch line, line) pairs: a record moved to another
        # epoch differs, and a listing answers for the epochs it names.
        self.by_epoch = by_epoch
        # The format ends with a marker or declares what it holds, so that a
        # file cut at a line end can say it ends short; in others a cut at a
        # record's end leaves a well-formed file no reader can tell apart.
        # A callable tells it from the text, for a reader of two layouts.
        self.ends_marked = ends_marked if callable(ends_marked) else (lambda data: ends_marked)
        # A log: two records of one instant with different values are two
        # messages received, read as written.
        self.log = log
        # (pattern with a group "label", key columns): a line whose label
        # may be given another's label, which makes two records of one key.
        self.labels = labels
        # Lines that open a section (an epoch, an antenna): a label is taken
        # only from a line of the same section.
        self.section = section or (lambda line: False)
        # Lines whose first word, which the "field" damage overwrites, lies
        # in a cell of free text (a name), read as written whatever it holds.
        self.free_token = free_token or (lambda line: False)
        # Lines whose numbers are free-format (no columns, any number of
        # digits): such a line cut inside its last number is a well-formed
        # line of the format with a shorter number, which no reader can tell
        # from a file that held that number. Shown apart, as "well_formed",
        # only where what is left of the line ends in a whole number.
        self.free_numbers = free_numbers or (lambda line: False)
        # Lines of free text (names, comments), whose damage inside the line
        # is read as written.
        self.free_text = free_text or (lambda line: False)
        # What the product attaches to its records rather than lists apart.
        self.notes = notes
        # Logs and lists, where a record given twice is read twice; in a
        # product indexed by time two records at one instant conflict.
        self.repeats_allowed = repeats_allowed
        self.fixtures = fixtures
        self.call = call
        self.records = records
        self.listed = listed
        self.kind = kind or default_kind
        self.body = body or header_end
        self.prepare = prepare

    def read(self, data):
        product = self.call(data)
        items, counts = listed_items(product, self.listed)
        if self.notes:
            items.extend(self.notes(product))
        return collections.Counter(self.records(product)), (items, counts)


def default_kind(line):
    s = line.strip()
    return (s[:1] + ("9" if s[1:2].isdigit() else s[1:2])) if s else ""


def header_end(lines):
    for k, line in enumerate(lines):
        if "END OF HEADER" in line[60:]:
            return k + 1
    return 0


def sp3_body(lines):
    return next((k for k, line in enumerate(lines) if line.startswith("*")), 0)


def sp3_kind(line):
    return line[:1] if line[:1] in "*PV" else line[:2]


def nav_kind(line):
    if not line.strip():
        return ""
    return "start" if line[:1] != " " else "continuation"


def decompressed(path):
    data = path.read_bytes()
    return gzip.decompress(data) if path.name.endswith(".gz") else data


def files(*patterns):
    out = []
    for pattern in patterns:
        out.extend(p for p in sorted(FIXTURES.glob(pattern)) if p.is_file())
    return out


def text(data):
    """The text a caller of a reader of str hands over: a file that is not
    UTF-8 is decoded as Latin-1, as such a caller would."""
    try:
        return data.decode()
    except UnicodeDecodeError:
        return data.decode("latin-1")


def writer_lines(write, context=lambda line: False):
    return lambda product: lines_in_context(write(product), context)


# A RINEX 2 epoch line: date and time in their columns, then a flag 0-6.
RINEX2_EPOCH = re.compile(r" [ \d]\d(?: [ \d]\d){4}[ \d]{3}\.\d{7}  [0-6]")


def obs_epoch_line(line):
    return line.startswith(">") or bool(RINEX2_EPOCH.match(line))


# A RINEX 2 event line without a time of its own (flags 2-5): its records
# are the event's, not those of the epoch before it.
RINEX2_TIMELESS_EVENT = re.compile(r" {28}[2-5][ \d]{2}\d\s*$")


# The header records of numbers an event lays over the header in force,
# and the header's field each sets. The writer hands each on as written,
# while the reader reads its fields by their columns: a number moved over a
# blank inside its field reads the same. They compare by what they leave in
# force.
OBS_EVENT_READ_LABELS = {
    "INTERVAL": "interval_s", "APPROX POSITION XYZ": "approx_position_m",
    "ANTENNA: DELTA H/E/N": "antenna_delta_hen_m", "SIGNAL STRENGTH UNIT": "signal_strength_unit",
    "SYS / PHASE SHIFT": "phase_shifts", "SYS / SCALE FACTOR": "scale_factors",
    "GLONASS SLOT / FRQ #": "glonass_slots", "GLONASS COD/PHS/BIS": "glonass_cod_phs_bis"}


def obs_event_values(product):
    """What each event's records of OBS_EVENT_READ_LABELS left in force, in
    the order the writer hands the records on."""
    out = collections.deque()
    for i, epoch in enumerate(product.epochs):
        labels = [r[60:].strip() for r in epoch.special_records]
        if any(label in OBS_EVENT_READ_LABELS for label in labels):
            header = product.header_at(i)
            out.extend((label, repr(value_of(getattr(header, OBS_EVENT_READ_LABELS[label]))))
                       for label in labels if label in OBS_EVENT_READ_LABELS)
    return out


def obs_records(product):
    records, epoch, context = [], "", ""
    values = obs_event_values(product)
    for line in product.to_rinex_string().splitlines():
        if obs_epoch_line(line):
            epoch = context = line
        elif RINEX2_TIMELESS_EVENT.match(line):
            context = epoch + " / " + line
        label = line[60:].strip()
        if context and label in OBS_EVENT_READ_LABELS and values and values[0][0] == label:
            line = "(%s, read as %s)" % values.popleft()
        records.append((context, line))
    return obs_unread_events_counted(records)


def decoded_obs_records(decoded):
    """The decoded observation text's lines in their epochs, past its
    header: a record decoded into another epoch differs."""
    lines = decoded.split("\n")
    body = header_end(lines)
    return obs_unread_events_counted(lines_in_context("\n".join(lines[body:]), obs_epoch_line)) + [
        ("header", line) for line in lines[:body]]


# An epoch line, as the writer sets it out, of a flag the format does not
# define (7 to 9): RINEX 3/4 and RINEX 2, its flag and count.
OBS_UNREAD_EVENT = re.compile(r">.{30}([7-9])([ \d]{2}\d)| [ \d]\d(?: [ \d]\d){4}[ \d]{2}\d\.\d{7}  ([7-9])([ \d]{2}\d)")


UNREAD_EVENT_RECORD = "(an undefined event's record, kept as written)"


def obs_unread_events_counted(records):
    """The records of an epoch of an undefined flag are kept as written and
    never read (there is no layout to read them by): they compare by their
    number, so that a damage inside one, passed on as written, is not taken
    for a record altered. A record taken from the next epoch still shows in
    that epoch's records."""
    out, owed = [], 0
    for context, line in records:
        if owed:
            owed -= 1
            out.append((context, UNREAD_EVENT_RECORD))
            continue
        event = OBS_UNREAD_EVENT.match(line)
        if event:
            owed = int(event.group(2) or event.group(4))
        out.append((context, line))
    return out


OBS_TEXT_RECORDS = ("COMMENT", "WAVELENGTH FACT L1/2", "MARKER NAME", "MARKER NUMBER", "MARKER TYPE",
                    "OBSERVER / AGENCY", "REC # / TYPE / VERS", "ANT # / TYPE")


# Header records of names and free text in the RINEX family, which may be
# written in Latin-1.
RINEX_TEXT_LABELS = {"COMMENT", "MARKER NAME", "MARKER NUMBER", "MARKER TYPE", "OBSERVER / AGENCY",
                     "PGM / RUN BY / DATE", "REC # / TYPE / VERS", "ANT # / TYPE", "ANALYSIS CENTER",
                     "CRINEX PROG / DATE", "DESCRIPTION", "OBSERVABLES USED", "METH / BY / # / DATE",
                     "TYPE / SERIAL NO", "SINEX CODE"}


def rinex_text(line):
    return line[60:].rstrip("\r").strip() in RINEX_TEXT_LABELS


def obs_comment(line):
    """A record of an event whose fields are names and free text (or, for
    WAVELENGTH FACT, not read at all): the reader keeps them as written."""
    return line[60:].rstrip("\r").strip() in OBS_TEXT_RECORDS


def tle_checksum_notes(tle_file):
    return [(repr(s.tle.checksum_warnings), frozenset((s.line_number, s.line_number + 1)))
            for s in tle_file.satellites if s.tle.checksum_warnings]


def blq_kind(line):
    """Comments, station names and rows of numbers: by the two first letters
    every station name was a kind of its own, and a file of thousands of
    stations thousands of places. Comments and names are free text, read as
    written; a block is a station's coefficients, and a list of blocks may
    name a station twice."""
    if line.lstrip().startswith("$$"):
        return "comment"
    return "row" if len(line.split()) >= 11 else "station"


def tle_kind(line):
    """Lines 1 and 2 are one kind: a satellite of a named file begins at its
    name, and a block from line 1 up to the next line 1 carries the next
    satellite's name with it, a record written twice under another's name
    (which no reader can tell) rather than the record itself."""
    return "elements" if line.startswith(("1 ", "2 ")) else "name"


def dcb_options(data):
    """The options a caller of these two files gives, whatever the damage:
    the caller knows which file it took, so the pair is told by what damage
    to a pair leaves: only the P1-P2 file opens with a CODE'S ... SOLUTION
    title, and only the P1-C1 file with its #SAT: summary; where damage took
    the first line, its DIFFERENTIAL line, which it left, tells."""
    head = data[:400].decode("latin-1").upper()
    if "CODE'S" in head or "#SAT:" in head:
        second = "P2" if "CODE'S" in head else "C1"
    else:
        second = "P2" if "(P1-P2)" in head else "C1"
    return vd.CodeDcbOptions("P1", second, 2010, 7)


def space_weather_end_marked(data):
    """The text layout marks where each of its sections ends, not where the
    file does: a text that stops right after a section's END line (and the
    blank and comment lines after it) is a well-formed file of fewer
    sections, as a file of the observed section alone is. The CSV layout
    holds rows alone."""
    if data.startswith(b"DATE,"):
        return False
    meaningful = [line.strip() for line in data.split(b"\n") if line.strip() and not line.strip().startswith(b"#")]
    return not (meaningful and meaningful[-1].startswith(b"END "))


def sbas_rtklib(data):
    rows = [line.split() for line in data.decode().splitlines() if line.strip()]
    return "\n".join(f"{w} {t} 131 {int(h[2:4], 16) >> 2}: {h}" for w, t, h in rows).encode()


def ccsds(kind, fmt):
    parse = getattr(vd, f"parse_{kind}_{fmt}")
    return lambda data: parse(text(data))


# A keyword written with no value: the writers' line for a value the
# message does not give, no record of its own.
CCSDS_ABSENT = re.compile(r"\s*[A-Z0-9_]+\s*=\s*")


def ccsds_records(product):
    return [line for line in product.to_kvn_string().splitlines() if not CCSDS_ABSENT.fullmatch(line)]


# The keywords whose value is free text (names, designators, versions,
# models): whatever the line holds to its end is the value as written.
CCSDS_TEXT_NAMES = "|".join(sorted(set(
    """CLASSIFICATION ORIGINATOR MESSAGE_ID MESSAGE_FOR OBJECT_NAME OBJECT_ID CENTER_NAME REF_FRAME TIME_SYSTEM
    INTERPOLATION MEAN_ELEMENT_THEORY CLASSIFICATION_TYPE COV_REF_FRAME MAN_REF_FRAME OBJECT OBJECT_DESIGNATOR
    CATALOG_NAME INTERNATIONAL_DESIGNATOR OBJECT_TYPE OPERATOR_CONTACT_POSITION OPERATOR_ORGANIZATION
    OPERATOR_PHONE OPERATOR_EMAIL EPHEMERIS_NAME ORBIT_CENTER GRAVITY_MODEL ATMOSPHERIC_MODEL
    N_BODY_PERTURBATIONS COLLISION_PROBABILITY_METHOD TRACK_ID DATA_TYPES PARTICIPANT_1 PARTICIPANT_2
    PARTICIPANT_3 PARTICIPANT_4 PARTICIPANT_5 MODE PATH PATH_1 PATH_2 TRANSMIT_BAND RECEIVE_BAND TIMETAG_REF
    INTEGRATION_REF RANGE_MODE RANGE_UNITS ANGLE_TYPE REFERENCE_FRAME CORRECTIONS_APPLIED
    DATA_QUALITY""".split()), key=len, reverse=True))
CCSDS_TEXT_KEYWORDS = re.compile(r"\s*(?:CCSDS_[A-Z]+_VERS|USER_DEFINED_\w+|{})\s*=".format(CCSDS_TEXT_NAMES))
# The same in XML: a line opening with a comment or a free-text element.
CCSDS_XML_TEXT = re.compile(r"\s*<(?:\w+:)?(?:COMMENT|{})[\s/>]".format(CCSDS_TEXT_NAMES))


def ccsds_free_text(line):
    """A KVN comment or a free-text value, read as written whatever it holds."""
    s = line.strip()
    return s == "COMMENT" or s.startswith(("COMMENT ", "COMMENT\t")) or bool(CCSDS_TEXT_KEYWORDS.match(line))


# The navigation data messages keep a keyword given twice with one value,
# and an ephemeris two states at one epoch (a real sample holds three), as
# written; a value given twice with two values is refused.
CCSDS = dict(repeats_allowed=True)
CCSDS_KVN = dict(CCSDS, free_text=ccsds_free_text, free_numbers=lambda line: True)
# An XML value has no columns either, and a comment or name element holds
# its text as written: the caller of a reader of str hands over the letter
# its decoding made, which the read must keep.
CCSDS_XML = dict(CCSDS, text_fields=lambda line: bool(CCSDS_XML_TEXT.match(line)), free_numbers=lambda line: True)


def omm_array_records(array):
    # Line by line over the messages, as the single-message readers are
    # judged: a deleted optional element is then the one value gone. A line
    # is not keyed by its message's place in the array (a message skipped or
    # written twice would move every later message's lines onto another key,
    # as if all were altered), nor by the message's object and epoch (a
    # deleted OBJECT_ID or EPOCH would do the same to its message's lines);
    # the count of each line over the messages still shows a line lost.
    return [line for o in array.omms for line in ccsds_records(o)]


def spaced_free_text(line):
    """A written line of free text with its tabs as spaces: in XML, CSV and
    JSON a free-text value is read as written, and a tab put in place of a
    space is then the value as written, not a value altered."""
    return line.replace("\t", " ") if ccsds_free_text(line) else line


def ccsds_text_records(product):
    return [spaced_free_text(line) for line in ccsds_records(product)]


def omm_text_array_records(array):
    return [spaced_free_text(line) for line in omm_array_records(array)]


def csv_name_word(line):
    """The row's first word ends inside its first cell, which in the CSV
    fixtures is OBJECT_NAME."""
    word = re.search(r"\S+", line)
    return bool(word) and "," not in word.group() and "," in line[word.end():]


def omm_csv_records(array):
    # One record a row: a CSV holds no count of its rows, so a deleted row is
    # the one record its line held, not each of its values lost.
    return [tuple(spaced_free_text(line) for line in ccsds_records(o)) for o in array.omms]


def xml_span(lines, n):
    """The 1-based lines of the element whose start tag is the first on line
    n, to the line of its end tag."""
    start = re.search(r"<([A-Za-z_][\w.:-]*)", lines[n - 1]) if 0 < n <= len(lines) else None
    if not start:
        return {n}
    tag = re.compile(r"<(/?){}(?=[\s/>])[^>]*?(/?)>".format(re.escape(start.group(1))))
    depth = 0
    for k in range(n - 1, len(lines)):
        for t in tag.finditer(lines[k], start.start() if k == n - 1 else 0):
            depth += -1 if t.group(1) else 0 if t.group(2) else 1
            if depth == 0:
                return set(range(n, k + 2))
    return {n}


def json_span(lines, n):
    """The 1-based lines of the object whose opening brace is the first on
    line n, to the line of its closing brace."""
    depth, in_string, escaped = 0, False, False
    for k in range(n - 1, len(lines)):
        for c in lines[k]:
            if in_string:
                escaped, in_string = (False, in_string) if escaped else (c == "\\", c != '"')
            elif c == '"':
                in_string = True
            elif c in "{}":
                depth += 1 if c == "{" else -1
                if depth == 0:
                    return set(range(n, k + 2))
    return {n}


class SpannedReader(Reader):
    """A reader whose skipped record is listed at its first line (an XML
    block, a JSON object): the listing covers the lines the record spans,
    as a record of several lines listed at its first does."""

    def __init__(self, *args, span, **kwargs):
        super().__init__(*args, **kwargs)
        self.span = span

    def read(self, data):
        records, (items, counts) = super().read(data)
        lines = data.decode(errors="replace").split("\n")
        items = [(key, frozenset().union(*(self.span(lines, n) for n in named))) if named else (key, named)
                 for key, named in items]
        return records, (items, counts)


def crinex_body_line(line):
    """Past the header, where lines hold no label in columns 61-80."""
    return not re.search(r"[A-Z]{3}", line[60:])


def sp3_records(product):
    """The written product's lines in their epochs, less the position and
    velocity records the writer states as 0.000000 in all three components:
    the format's "none", which is what an epoch without the satellite's
    record reads as, so that a deleted record counts as the one record lost."""
    lines = lines_in_context(product.to_sp3_string(), lambda l: l.startswith("*"))
    return [(epoch, line) for epoch, line in lines if not (line[:1] in "PV" and line[4:46].split() == ["0.000000"] * 3)]


# Names and free text: an antenna's type and serial, a calibration's method,
# agency and date, a SINEX code, comments.
ANTEX_FREE_TEXT = ("COMMENT", "TYPE / SERIAL NO", "METH / BY / # / DATE", "SINEX CODE")


def antex_free_text(line):
    return line[60:80].strip() in ANTEX_FREE_TEXT


def antex_records(product):
    """The written product's lines, a run of equal comment lines counted once:
    a comment given twice is read as written, twice."""
    out = []
    for line in product.to_antex_string().splitlines():
        if not (out and line == out[-1] and line[60:].strip() == "COMMENT"):
            out.append(line)
    return out


def obs_end_stated(data):
    """An observation file states where it ends only in its optional TIME OF
    LAST OBS: one without it cut after a whole epoch is a shorter file."""
    return b"TIME OF LAST OBS" in data[:data.find(b"END OF HEADER") + 1 or None]


def obs_epoch_time(line):
    """(year, month, day, hour, minute, second) of an epoch line or of a
    TIME OF ... OBS header line; None for an event's epoch without a time."""
    fields = (line[1:29] if line.startswith(">") else line[:43] if line[60:].strip() else line[:26]).split()[:6]
    try:
        year, *rest = int(fields[0]), *map(int, fields[1:5]), float(fields[5])
    except (ValueError, IndexError):
        return None
    return (year + (2000 if year < 80 else 1900) if year < 100 else year, *rest)


def obs_last_epoch_reached(records):
    """Whether an observation read reaches its TIME OF LAST OBS: an excerpt
    of a day's file keeps the day's header and states a later epoch than it
    holds, so that its end is stated nowhere."""
    stated = next((obs_epoch_time(line) for _, line in records if line[60:].strip() == "TIME OF LAST OBS"), None)
    held = [t for t in map(obs_epoch_time, {context for context, _ in records if context != "header"}) if t]
    return stated is None or bool(held) and max(held) >= stated


def obs_unread_event_repeat(gained_records):
    """Whether what a copy added is an event of a flag the format does not
    define: its records have no layout to read or compare, and events may
    share an instant, so that nothing can show the copy."""
    return bool(gained_records) and all(line == UNREAD_EVENT_RECORD or OBS_UNREAD_EVENT.match(line)
                                        for _, line in gained_records)


def clock_notice_lines(product):
    """Each line a clock notice covers, with the reading of the record there:
    a record read another way at a line the notice already covered (a tab in
    its gap, values equal) is said at that line."""
    readings = {r.line: value_of((r.reading, r.continuation_reading)) for r in product.records}
    return [(repr((n.kind, line, readings.get(line))), frozenset((line,)))
            for n in product.notices for line in n.details().get("lines", ())]


READERS = [
    Reader("sp3", files("sp3/*"), lambda d: vd.load_sp3(d), sp3_records, ("diagnostics", "skipped_records"),
           kind=sp3_kind, body=sp3_body, by_epoch=True, ends_marked=True, free_text=lambda l: l.startswith("/*"),
           labels=((re.compile(r"[PV](?P<label>[A-Z][ \d]\d)"), (0, 4)),), section=lambda l: l.startswith("*")),
    Reader("rinex_obs", files("rinex-obs/*"), lambda d: vd.load_rinex_obs(d), obs_records,
           ("skipped_records", "diagnostics"), free_text=obs_comment, text_fields=rinex_text, by_epoch=True,
           ends_marked=obs_end_stated, end_reached=obs_last_epoch_reached, repeat_unread=obs_unread_event_repeat,
           labels=((re.compile(r"(?P<label>[A-Z][ \d]\d)[ -]"), (0, 3)),), section=lambda l: l.startswith(">")),
    # The comment lines an event epoch carries are free text, passed on as written.
    # Its body lines are differences written free-format, epoch lines as the
    # characters changed since the last: a line may stop before its last fields.
    Reader("crinex", files("crinex/*"), lambda d: vd.load_crinex(d), decoded_obs_records,
           free_text=lambda line: line[60:].strip() == "COMMENT", free_numbers=crinex_body_line, text_fields=rinex_text,
           by_epoch=True, ends_marked=obs_end_stated, end_reached=obs_last_epoch_reached, passes_on=True,
           differential=True),
    # The same streams read as observations: the decoded header read by the
    # RINEX reader, which lists what it finds at the stream's lines, and a
    # stream ending inside its last epoch read to the epoch before.
    Reader("crinex_obs", files("crinex/*"), lambda d: vd.load_crinex_lossy(d), obs_records,
           ("skipped_records", "diagnostics"), free_text=lambda line: line[60:].strip() == "COMMENT",
           free_numbers=crinex_body_line, text_fields=rinex_text, by_epoch=True, ends_marked=obs_end_stated,
           end_reached=obs_last_epoch_reached, differential=True, repeat_unread=obs_unread_event_repeat),
    Reader("rinex_nav", files("rinex-nav/*"), lambda d: vd.parse_rinex_nav_lenient(text(d)),
           lambda p: [vd.encode_rinex_nav([r]) for r in p.records] + [value_of(o) for o in p.other],
           ("skipped", "departures"), kind=nav_kind, repeats_allowed=True, free_text=rinex_text, record_lines=9,
           labels=((re.compile(r"(?P<label>[A-Z]\d\d) \d{4} "), (0, 23)),
                   (re.compile(r"(?P<label>[ \d]\d) [ \d]\d [ \d]\d "), (0, 22)))),
    # A clock product keeps every record as read, two at one instant too
    # (its series shows the later): a record given twice is read twice.
    Reader("rinex_clock", files("clock/*"), lambda d: vd.load_rinex_clock_lossy(d),
           lambda p: [value_of(r) for r in p.records], ("diagnostics", "skipped_records", "notices"),
           repeats_allowed=True, notes=clock_notice_lines, free_text=rinex_text,
           labels=((re.compile(r"A[SR] (?P<label>\S+) "), (0, 40)),)),
    Reader("antex", files("antex/*"), lambda d: vd.load_antex(d), antex_records, ("diagnostics", "skipped_records"),
           free_text=antex_free_text, labels=((re.compile(r"   (?P<label>[A-Z]\d\d) {54}START OF FREQ"), (0, 80)),),
           section=lambda l: "START OF ANTENNA" in l[60:]),
    Reader("ionex", files("ionex/*"), lambda d: vd.load_ionex_with_warnings(d),
           writer_lines(lambda p: p.ionex.to_ionex_string()), ("warnings", "ionex.skipped_records"), ends_marked=True,
           free_text=rinex_text,
           labels=((re.compile(r"(?P<label>[ \d]{6}) {54}START OF (?:TEC|RMS|HEIGHT) MAP"), (0, 80)),)),
    Reader("bias_sinex", files("bias-sinex/*") + [BIAS_SAMPLE],
           lambda d: vd.parse_bias_sinex_lossy(d, policy=vd.BiasReadPolicy.LENIENT),
           lambda p: [value_of(r) for r in p.value.records], ("diagnostics",), ends_marked=True,
           labels=((re.compile(r" [OD]SB  .{4} (?P<label>[A-Z]\d\d) "), (11, 64)),)),
    Reader("dcb", files("dcb/*"), lambda d: vd.parse_code_dcb_lossy(d, dcb_options(d)),
           lambda p: [value_of(r) for r in p.value.records], ("diagnostics",),
           labels=((re.compile(r"(?P<label>[A-Z]\d\d) "), (0, 3)),)),
    Reader("blq", files("blq/*"), lambda d: vd.parse_ocean_loading_blq_blocks(text(d)),
           lambda blocks: [(b.station, value_of(b.coefficients)) for b in blocks], kind=blq_kind,
           free_text=lambda line: blq_kind(line) != "row", repeats_allowed=True, keys_restated=True),
    Reader("tle", files("tle/*.TLE", "tle/*.txt"), lambda d: vd.parse_tle_file(text(d)),
           lambda f: [(s.name, s.tle.to_lines()) for s in f.satellites], ("rejected",), repeats_allowed=True,
           free_text=lambda line: not line.startswith(("1 ", "2 ")), notes=tle_checksum_notes,
           kind=tle_kind, log=True),
    Reader("omm_kvn", files("ccsds/omm*.kvn"), ccsds("omm", "kvn"), ccsds_records, **CCSDS_KVN),
    Reader("oem_kvn", files("ccsds/*oem*.kvn", "ccsds/odm*.kvn"), ccsds("oem", "kvn"), ccsds_records, ("skipped_states",), **CCSDS_KVN),
    Reader("opm_kvn", files("ccsds/*opm.kvn"), ccsds("opm", "kvn"), ccsds_records, **CCSDS_KVN),
    Reader("cdm_kvn", files("ccsds/cdm*.kvn"), ccsds("cdm", "kvn"), ccsds_records, **CCSDS_KVN),
    Reader("tdm_kvn", files("ccsds/tdm*.kvn"), ccsds("tdm", "kvn"), ccsds_records, **CCSDS_KVN),
    SpannedReader("omm_xml", files("ccsds/omm*.xml", "ccsds/sample_omm.xml"), lambda d: vd.parse_omm_xml_all(text(d)),
                  omm_text_array_records, ("skipped", "notices"), span=xml_span, ends_marked=True, **CCSDS_XML),
    Reader("oem_xml", files("ccsds/*oem*.xml", "ccsds/odm*.xml"), ccsds("oem", "xml"), ccsds_text_records, ("skipped_states",), ends_marked=True, **CCSDS_XML),
    Reader("opm_xml", files("ccsds/*opm.xml"), ccsds("opm", "xml"), ccsds_text_records, ends_marked=True, **CCSDS_XML),
    Reader("cdm_xml", files("ccsds/cdm*.xml"), ccsds("cdm", "xml"), ccsds_text_records, ends_marked=True, **CCSDS_XML),
    # JSON has no columns either: a number moved over a blank between
    # tokens is the same document, and a digit moved inside a string (a
    # name) is that name as written, a valid value no reader can tell.
    SpannedReader("omm_json", files("ccsds/*.json"), lambda d: vd.parse_omm_json_array(text(d)), omm_text_array_records,
                  ("skipped", "notices"), span=json_span, ends_marked=True, free_numbers=lambda line: True, **CCSDS),
    Reader("omm_csv", files("ccsds/*.csv"), lambda d: vd.parse_omm_csv_array(text(d)), omm_csv_records,
           ("skipped", "notices"), free_token=csv_name_word, **CCSDS),
    Reader("nmea", files("nmea/*"), lambda d: vd.parse_nmea(d), lambda log: [value_of(s) for s in log.sentences],
           ("diagnostics",), repeats_allowed=True, log=True),
    Reader("sbas_log", files("sbas/*"), lambda d: vd.parse_sbas_rtklib_log(text(d)),
           lambda log: [value_of(b) for b in log.blocks], ("skipped_lines", "refused_lines", "departures"),
           prepare=sbas_rtklib, repeats_allowed=True, log=True),
    Reader("space_weather", files("space-weather/*"), lambda d: vd.load_space_weather(d),
           lambda t: t.to_csv_text().splitlines(), ("diagnostics",),
           # The CSV layout holds rows alone; the text layout marks its blocks' ends.
           ends_marked=space_weather_end_marked),
    Reader("scenario_json", sorted(SCENARIOS.glob("*.json")), lambda d: vd.simulate_scenario(text(d)),
           lambda result: [value_of(result)]),
]


class FrameReader(Reader):
    binary = True


READERS.append(FrameReader("rtcm3", files("rtcm3/*.log", "rtcm3/*.bin", "rtcm3/*.rtcm3"),
                           lambda d: vd.decode_rtcm_stream(d), lambda s: [m.encode() for m in s.messages],
                           ("diagnostics",), repeats_allowed=True, log=True))


# ---------------------------------------------------------------- damages

# Header fields that state how much the body holds, by label (columns 61-80)
# and the columns of the count.
COUNT_LABELS = {
    "# / TYPES OF OBSERV": (0, 6), "SYS / # / OBS TYPES": (3, 6), "# OF SATELLITES": (0, 6),
    "# OF SOLN SATS": (0, 6), "# OF SOLN STA / TRF": (0, 6), "# OF MAPS IN FILE": (0, 6),
    "# OF FREQUENCIES": (0, 6), "# / TYPES OF DATA": (0, 6),
}


def header_counts(lines, reader):
    """(line index, first column, end column) of every count a header
    states, and of the titles that name what the body holds."""
    out = []
    for k, line in enumerate(lines[:max(reader.body(lines), 3)]):
        label = line[60:].rstrip()
        if label in COUNT_LABELS:
            out.append((k,) + COUNT_LABELS[label])
    if reader.name == "sp3" and lines and lines[0].startswith("#"):
        out.append((0, 32, 39))  # the number of epochs
        plus = next((k for k, l in enumerate(lines[:4]) if l.startswith("+ ")), None)
        if plus is not None:
            out.append((plus, 3, 6))  # the number of satellites
    if reader.name == "bias_sinex" and lines and lines[0].startswith("%=BIA"):
        out.append((0, len(lines[0].rstrip()) - 8, len(lines[0].rstrip())))  # the number of estimates
    if reader.name == "space_weather":
        out.extend((k, 20, len(l.rstrip())) for k, l in enumerate(lines) if l.startswith("NUM_") and len(l) > 20)
    if reader.name == "dcb":
        out.extend((k, l.index("P1-"), l.index("P1-") + 5) for k, l in enumerate(lines[:6]) if re.search(r"P1-[CP][12]", l))
    return out


def count_beyond_detection(reader, data, lines, k, made):
    """A satellite count of an observation header without a PRN / # OF OBS
    list, changed to no fewer than the body holds: an excerpt of a larger
    file reads the same, so nothing can show it. An IONEX header's count of
    the satellites its maps were made from is held to no list of the file:
    its DCB block lists the satellites whose biases were estimated, which
    need not be those (igrg3380.10i lists 52 against a count of 32)."""
    if reader.name == "ionex" and lines[k][60:].strip() == "# OF SATELLITES":
        return True
    if reader.name not in ("rinex_obs", "crinex", "crinex_obs") or lines[k][60:].strip() != "# OF SATELLITES":
        return False
    if any(line[60:].strip() == "PRN / # OF OBS" for line in lines[:reader.body(lines)]):
        return False
    load = vd.load_rinex_obs_lossy if reader.name == "rinex_obs" else vd.load_crinex_lossy
    held = len({sat for epoch in load(data).epochs for sat in epoch.satellites})
    return int(made[:6]) >= held


def recount(line, a, b, step):
    """The count (or the pair a title names) in columns a-b made another."""
    field = line[a:b]
    if re.fullmatch(r"P1-[CP][12]", field):
        return line[:a] + ("P1-P2" if field == "P1-C1" else "P1-C1") + line[b:]
    number = re.search(r"\d+", field)
    if not number:
        return None
    value = str(int(number.group()) + step)
    if int(value) < 0:
        return None
    start, end = a + number.start(), a + number.end()
    # Kept right-aligned in the digits the field held.
    if len(value) > end - start and line[start - 1:start] != " ":
        return None
    start = min(start, end - len(value))
    return line[:start] + value.rjust(end - start) + line[end:]


def shifted(line, k):
    """A number of the line moved one column left or right over a blank."""
    numbers = [m for m in NUMBER.finditer(line) if m.start() > 0]
    rng = random.Random(f"shift:{k}:{line}")
    rng.shuffle(numbers)
    for m in numbers:
        a, b = m.span()
        if rng.random() < 0.5 and line[a - 1] == " ":
            return line[:a - 1] + line[a:b] + " " + line[b:]
        if b < len(line) and line[b] == " ":
            return line[:a] + " " + line[a:b] + line[b + 1:]
        if line[a - 1] == " ":
            return line[:a - 1] + line[a:b] + " " + line[b:]
    return None


def latin1_at(line, free):
    """Where a Latin-1 byte goes: a letter of free text (a name), or the
    middle of a line of data."""
    if free:
        # In an XML element's value, past its start tag.
        start = line.index(">") + 1 if line.lstrip().startswith("<") and ">" in line else 0
        letter = re.compile(r"[A-Za-z]").search(line[:60] if len(line) > 60 and line[60:].strip() else line, start)
        return letter.start() if letter else None
    return max(1, len(line) // 2) if line else None


def relabelled(lines, k, reader):
    """Line k given the label of the nearest line of its kind and section
    whose key it then equals: two records of one key."""
    line = lines[k]
    for pattern, (ka, kb) in reader.labels:
        m = pattern.match(line)
        if not m:
            continue
        a, b = m.span("label")
        for step in sorted(range(-80, 81), key=abs):
            j = k + step
            if step == 0 or not 0 <= j < len(lines):
                continue
            if reader.section(lines[j]) and j != k:
                # No label from another epoch or antenna.
                if step > 0:
                    continue
            other = pattern.match(lines[j])
            if not other or other.span("label") != (a, b) or other.group("label") == m.group("label"):
                continue
            if any(reader.section(lines[i]) for i in range(min(j, k) + 1, max(j, k) + 1)):
                continue
            made = line[:a] + other.group("label") + line[b:]
            if made[ka:kb] == lines[j][ka:kb]:
                return made, j
    return None


def altered_copy(block, free_text=lambda line: False):
    """The block with the last digit of its last data line changed: the
    same record at the same instant with another value. A digit of free
    text (a comment) is no value: the copy would be the record restated."""
    for i in range(len(block) - 1, -1, -1):
        if free_text(block[i]):
            continue
        digits = [m.start() for m in re.finditer(r"\d", block[i][:60] if block[i][60:].strip().isupper() else block[i])]
        if digits:
            at = digits[-1]
            line = block[i]
            return block[:i] + [line[:at] + str((int(line[at]) + 1) % 10) + line[at + 1:]] + block[i + 1:]
    return None


def record_block(lines, k, reader):
    end = k + 1
    start_kind = reader.kind(lines[k])
    while end < len(lines) and end - k < 60 and reader.kind(lines[end]) != start_kind:
        end += 1
    return end

def damage_text(lines, k, kind, reader):
    """The damaged lines and the 1-based lines of the result a reader may
    name for it (first, last)."""
    line = lines[k]
    if kind == "field":
        token = re.search(r"\S+", line)
        if not token:
            return None
        a, b = token.span()
        keep = 1 if b - a >= 3 and line[a].isalpha() else 0
        damaged = line[: a + keep] + "X" * (b - a - keep) + line[b:]
        return lines[:k] + [damaged] + lines[k + 1:], (k + 1, k + 1)
    if kind == "glue":
        if k + 1 >= len(lines):
            return None
        return lines[:k] + [line + lines[k + 1]] + lines[k + 2:], (k + 1, k + 1)
    if kind == "cut":
        numbers = list(NUMBER.finditer(line))
        if not numbers:
            return None
        last = numbers[-1]
        digits = [i for i in range(last.start(), last.end()) if line[i].isdigit()]
        if len(digits) < 2:
            return None
        return lines[:k] + [line[: digits[len(digits) // 2]]] + lines[k + 1:], (k + 1, k + 1)
    if kind == "twice":
        end = record_block(lines, k, reader)
        block = lines[k:end]
        return lines[:end] + block + lines[end:], (k + 1, end + len(block))
    if kind == "same":
        end = record_block(lines, k, reader)
        copy = altered_copy(lines[k:end], reader.free_text)
        if copy is None:
            return None
        return lines[:end] + copy + lines[end:], (k + 1, end + len(copy))
    if kind == "shift":
        made = shifted(line, k)
        return None if made is None else (lines[:k] + [made] + lines[k + 1:], (k + 1, k + 1))
    if kind == "ends":
        # Cut after the line: the file ends at a line end, as a download
        # stopped there does.
        if k + 1 >= len(lines) or not "".join(lines[k + 1:]).strip():
            return None
        return lines[:k + 1] + [""], (k + 1, k + 2)
    if kind == "relabel":
        made = relabelled(lines, k, reader)
        if made is None:
            return None
        damaged, j = made
        return lines[:k] + [damaged] + lines[k + 1:], (min(j, k) + 1, max(j, k) + 1)
    if kind == "delete":
        return lines[:k] + lines[k + 1:], (k, k + 1)
    if kind == "stray":
        return lines[:k] + ["stray text 12.5"] + lines[k:], (k + 1, k + 1)
    if kind == "past":
        return lines[:k] + [line.ljust(reader.width) + " 12.5"] + lines[k + 1:], (k + 1, k + 1)
    if kind == "tab":
        gap = re.search(r"(?<=\S) (?=\S)|(?<=\S) +(?=\S)", line)
        if not gap:
            return None
        return lines[:k] + [line[: gap.start()] + "\t" + line[gap.end():]] + lines[k + 1:], (k + 1, k + 1)
    if kind == "nul":
        at = max(1, len(line) // 2)
        return lines[:k] + [line[:at] + "\0" + line[at:]] + lines[k + 1:], (k + 1, k + 1)
    raise ValueError(kind)


def frames_of(data):
    """(start, end) of every RTCM 3 frame whose length and CRC hold."""
    out = []
    i = 0
    while i + 6 <= len(data):
        if data[i] == 0xD3 and (data[i + 1] & 0xFC) == 0:
            n = ((data[i + 1] & 3) << 8) | data[i + 2]
            end = i + 3 + n + 3
            if end <= len(data) and crc24q(data[i:end - 3]) == int.from_bytes(data[end - 3:end], "big"):
                out.append((i, end))
                i = end
                continue
        i += 1
    return out


def damage_frames(data, frame, kind):
    start, end = frame
    if kind == "flip":
        at = start + 3 + (end - start - 6) // 2
        return data[:at] + bytes([data[at] ^ 0x10]) + data[at + 1:], (start, end)
    if kind == "cut":
        return data[: end - 3] + data[end:], (start, end)
    if kind == "twice":
        return data[:end] + data[start:end] + data[end:], (start, end + (end - start))
    if kind == "stray":
        return data[:start] + b"stray" + data[start:], (start, start + 5)
    raise ValueError(kind)


# ---------------------------------------------------------------- judging

# A line number a listing names in its text, as LINE_NAMED finds them.
LISTED_LINE = re.compile(r"(\blines? ?[=:]? ?(?:Some\()?|\bline_number=|\bat |\blines \d+-)(\d+)")


def renumbered(item, moved):
    """A listing of the clean read with the lines it names where the damage
    moved them: (after line, by) lines were added or taken away. A listing
    of a record past a copy is the same listing of the same record, and one
    at the copy's line names the copy, though its text may equal the clean
    read's listing of the record that stood there."""
    text, lines = item
    if not moved or not isinstance(text, str):
        return item
    at, by = moved
    move = lambda n: n + by if n > at else n  # noqa: E731
    return LISTED_LINE.sub(lambda m: m.group(1) + str(move(int(m.group(2)))), text), frozenset(map(move, lines))


def judge(reader, clean, damaged, window, kind, expected=(), moved=None):
    """held, refused, refused_unplaced, listed, part_listed, counted,
    not_detectable, unsaid; expected: other reads that are the file as
    written (two files joined read as both); moved: (after line, by), the
    lines the damage added or took away."""
    lo, hi = window
    try:
        records, (items, counts) = reader.read(damaged)
    except (TypeError, AttributeError):
        raise  # a slip of the adapter, not an answer of the reader
    except Exception as e:  # every reader's error class, ValueError included
        return refusal(e, lo, hi)
    clean_records, (clean_items, clean_counts) = clean
    # Two files joined read as the first alone lost the second's records.
    if (records == clean_records and kind != "joined") or any(records == e for e in expected):
        return "held", ""
    lost_records = clean_records - records
    gained_records = records - clean_records
    # Read as written: where the format lets a record be given twice the
    # copies are read, and a log reads two messages of one instant.
    # A digit changed where the value reads the same (an exponent of a zero)
    # is a record given twice as well.
    if kind in ("twice", "same") and reader.repeats_allowed and not lost_records and all(
            clean_records[r] for r in gained_records):
        return "held", ""
    if kind == "same" and reader.log and not lost_records:
        return "held", ""
    if kind in ("twice", "same") and not lost_records and reader.repeat_unread(gained_records):
        return "not_detectable", ""
    if kind == "same" and reader.keys_restated and not lost_records and sum(gained_records.values()) <= 1:
        # The copy, one value changed, is one more record of its key, as a
        # valid file may hold: kept as written, every other record equal.
        return "not_detectable", ""
    old = collections.Counter(renumbered(item, moved) for item in clean_items)
    new = [item for item in items if old[item] <= 0 or old.subtract([item])]
    # A record of several lines is listed at its first.
    near = [item for item in new if any(lo - reader.record_lines <= n <= hi + 1 for n in item[1])]
    lost = sum(lost_records.values())
    gained = sum(gained_records.values())
    what = f"{lost} lost, {gained} new or altered"
    if near:
        # A listing answers for the records it names: one record, or one
        # epoch of records. A file that ends early or a header that does
        # not hold answers for all that follows it.
        if reader.by_epoch:
            changed = len({r[0] for r in lost_records} | {r[0] for r in gained_records})
        else:
            changed = max(lost, gained)
        # Two lines glued are one line holding two lines' records.
        per_item = 2 if kind == "glue" else 1
        # A listing of the run of lines from the damage to the text's last
        # (a stream read as ending inside the record the damage falls in)
        # answers for all that follows, as a file that ends early does.
        last = len(damaged.rstrip().split(b"\n"))
        to_end = any("first_line=Some(" in str(i[0]) and max(i[1]) >= last for i in near)
        if kind in ("ends", "cut", "second", "joined", "count", "twice", "same", "relabel") or to_end or (
                changed <= per_item * len({i[0] for i in near})):
            return "listed", ""
        return "part_listed", what + f" under {len(near)} listed"
    if kind == "delete" and lost <= 1 and not gained_records:
        # The one record the line held is gone and nothing else shows it.
        return "not_detectable", ""
    if kind == "ends" and not (reader.ends_marked(damaged) and reader.end_reached(clean_records)
                               and not reader.end_still_reached(records)) and not gained_records and (
            not reader.by_epoch or not {r[0] for r in lost_records} & {r[0] for r in records}):
        # Cut between records in a format that says nothing of its end.
        return "not_detectable", ""
    if kind == "same" and reader.differential and len({r[0] for r in records}) > len({r[0] for r in clean_records}):
        # The copy's altered digit fell in the epoch line that closed it: it
        # reads as a later epoch whose differences, applied again, decode to
        # other values of a well-formed stream. No reader can tell.
        return "not_detectable", ""
    if reader.passes_on and passed_on(damaged, clean_records, records, lost_records, gained_records):
        return "passed_on", ""
    if counts != clean_counts:
        return "counted", what + f"; counts {dict(clean_counts)} -> {dict(counts)}"
    return "unsaid", what + (f"; listed elsewhere {sorted(set().union(*(i[1] for i in new)))[:4]}" if new else "")


def latin1_key(data, encoding):
    """A line holding free text read as Latin-1, by the words before its
    label, its label and its byte width: its letters come out in UTF-8, the
    byte each gains taken from its field's padding, so that the label and
    later columns keep their place."""
    return "latin-1", tuple(data[:60].decode(encoding, errors="replace").split()), data[60:], len(data)


def lines_as_written(data):
    """The lines of a text as a decoder handing them on unread writes them."""
    out = collections.Counter()
    for raw in data.split(b"\n"):
        raw = raw.rstrip(b"\r")
        try:
            out[raw.decode()] += 1
        except UnicodeDecodeError:
            out[latin1_key(raw, "latin-1")] += 1
    return out


def passed_on(damaged, clean_records, records, lost, gained):
    """The damage reached the decoded text only in lines handed on as the
    damaged stream writes them (header lines, an event's records), each in
    the place of the line it changed: what the decoder made of the stream
    is unchanged, and the reader of the text says what the damage is."""
    if not lost or sum(lost.values()) != sum(gained.values()) or {r[0] for r in lost} != {r[0] for r in gained}:
        return False
    # Header lines, in the header or in an event, carry their label.
    if not all(context == "header" or re.search(r"[A-Z]{3}", line[60:]) for context, line in gained):
        return False
    written = lines_as_written(damaged)
    # A line may stand in several epochs (an event's comment): counted over all.
    held, clean_held = collections.Counter(), collections.Counter()
    for (_, line), n in records.items():
        held[line] += n
    for (_, line), n in clean_records.items():
        clean_held[line] += n
    for _, line in gained:
        key = line if line in written else latin1_key(line.encode(), "utf-8")
        if written[key] < held[line]:
            return False
    # A line lost is one the damaged stream no longer holds as often.
    return all(written[line] < clean_held[line] for _, line in lost)


def refusal(error, lo, hi):
    message = str(error)
    spans = [(int(a), int(b)) for a, b in LINE_SPAN.findall(message)]
    named = {int(next(g for g in m.groups() if g)) for m in LINE_NAMED.finditer(LINE_SPAN.sub("", message))}
    if named or spans:
        # The line named may be where the damage shows (an END with no
        # BEGIN after a deleted BEGIN), not where it was made; a span names
        # an epoch whose records do not add up, and holds the damage.
        near = any(lo - 1 <= n <= hi + 1 for n in named) or any(a <= hi + 1 and lo - 1 <= b for a, b in spans)
        return "refused", "" if near else f"names {sorted(named)[:3] + spans[:1]}"
    return "refused_unplaced", f"{type(error).__name__}: {message[:160]}"


def places(lines, reader, count, rng):
    """Indexes of body lines: the first and last of each kind and a seeded
    draw among the rest."""
    body = range(reader.body(lines), len(lines))
    by_kind = collections.defaultdict(list)
    for k in body:
        if lines[k].strip():
            by_kind[reader.kind(lines[k])].append(k)
    chosen = set()
    for ks in by_kind.values():
        chosen.update((ks[0], ks[-1]))
    rest = [k for ks in by_kind.values() for k in ks if k not in chosen]
    chosen.update(rng.sample(rest, min(len(rest), max(0, count - len(chosen)))))
    return sorted(chosen)


def sweep_file(job):
    reader_name, path, per_damage, damages, *joined_with = job
    partner = joined_with[0] if joined_with else None
    reader = next(r for r in READERS if r.name == reader_name)
    rng = random.Random(f"{reader_name}:{path.name}")
    data = decompressed(path)
    if reader.prepare:
        data = reader.prepare(data)
    try:
        clean = reader.read(data)
    except Exception as e:
        return reader_name, path.name, f"{type(e).__name__}: {str(e)[:120]}", []
    results = []
    if reader.binary:
        frames = frames_of(data)
        picks = sorted(set([0, len(frames) - 1] + rng.sample(range(len(frames)), min(len(frames), per_damage))))
        for kind in damages:
            if kind not in FRAME_DAMAGES:
                continue
            for f in picks if frames else []:
                damaged, window = damage_frames(data, frames[f], kind)
                verdict, note = judge(reader, clean, damaged, window, kind)
                results.append((kind, verdict, f"offset {frames[f][0]}", note))
        return reader_name, path.name, None, results
    try:
        source = data.decode()
    except UnicodeDecodeError:
        return reader_name, path.name, "not UTF-8 text", []
    lines = source.split("\n")
    picks = places(lines, reader, per_damage, rng)
    head = [k for k in range(reader.body(lines)) if lines[k].strip()]
    for kind in damages:
        if kind not in TEXT_DAMAGES:
            continue
        if kind in WHOLE:
            results.extend(whole_damage(reader, path, partner, data, source, lines, clean, kind))
            continue
        if kind == "count":
            for k, a, b in header_counts(lines, reader):
                for step in (1, -1):
                    made = recount(lines[k], a, b, step)
                    if made is None or made == lines[k]:
                        continue
                    if count_beyond_detection(reader, data, lines, k, made):
                        results.append((kind, "not_detectable", f"line {k + 1}", ""))
                        continue
                    damaged = "\n".join(lines[:k] + [made] + lines[k + 1:]).encode()
                    verdict, note = judge(reader, clean, damaged, (k + 1, k + 1), kind)
                    results.append((kind, verdict, f"line {k + 1}", note))
            continue
        at = sorted(set(picks) | set(rng.sample(head, min(len(head), 4)) if kind in WITH_HEADER else set()))
        for k in at:
            if kind == "latin1":
                results.extend(latin1_damage(reader, clean, lines, k))
                continue
            if kind in INSIDE_LINE | {"delete"} and reader.free_text(lines[k]):
                continue
            # A line of free text or free-format numbers has no columns to
            # be off.
            if kind == "shift" and (reader.text_fields(lines[k]) or reader.free_numbers(lines[k])):
                continue
            if kind in ("field", "shift") and reader.free_token(lines[k]):
                continue
            if kind == "glue" and k + 1 < len(lines) and reader.free_text(lines[k]) and reader.free_text(lines[k + 1]):
                continue
            made = damage_text(lines, k, kind, reader)
            if made is None:
                continue
            damaged_lines, window = made
            shift = len(damaged_lines) - len(lines)
            moved = {"twice": (window[1] - shift, shift), "same": (window[1] - shift, shift), "stray": (k, 1),
                     "delete": (k + 1, -1), "glue": (k + 1, -1)}.get(kind)
            verdict, note = judge(reader, clean, "\n".join(damaged_lines).encode(), window, kind, moved=moved)
            if verdict == "unsaid" and kind == "relabel" and relabelled_onto_skipped(reader, clean, k, window):
                verdict = "not_detectable"
            if verdict == "unsaid" and kind == "cut" and reader.free_numbers(lines[k]):
                left = re.split(r"[\s=]+", damaged_lines[k].strip())
                if left and (NUMBER.fullmatch(left[-1]) or TIME_WITH_FRACTION.fullmatch(left[-1])):
                    verdict = "well_formed"
            results.append((kind, verdict, f"line {k + 1}", note))
    return reader_name, path.name, None, results


def relabelled_onto_skipped(reader, clean, k, window):
    """Whether the record whose key a relabelled line took is one the clean
    read skipped (unreadable, and listed there in both reads): the damaged
    file holds one readable record of that key, as a file does whose copy
    of a record was garbled, and its label is all that names the satellite.
    No reader can tell."""
    partner = window[0] if window[0] != k + 1 else window[1]
    return any("skip" in text.lower() and any(partner <= n < partner + reader.record_lines for n in lines)
               for text, lines in clean[1][0] if isinstance(text, str))


def whole_damage(reader, path, partner, data, source, lines, clean, kind):
    """The damages of a whole file: line ends, a byte-order mark, the file
    given twice, and two files of one format joined as `cat` joins them."""
    if kind in ("crlf", "bom"):
        damaged = ("\r\n".join(lines) if kind == "crlf" else "\ufeff" + source).encode()
        verdict, note = judge(reader, clean, damaged, (1, 1), kind)
        return [(kind, verdict, "line 1", note)]
    if kind == "second":
        other, other_clean = data, clean
    else:
        if partner is None:
            return []
        other = decompressed(partner)
        if reader.prepare:
            other = reader.prepare(other)
        try:
            other_clean = reader.read(other)
            other_lines = other.decode().split("\n")
        except Exception:
            return []
    first = data if data.endswith(b"\n") else data + b"\n"
    n = first.count(b"\n")
    other_lines = other.decode().split("\n")
    # The second file's header, or its first line where it has none.
    window = (n + 1, n + max(1, reader.body(other_lines)))
    both = clean[0] + other_clean[0]
    # Read as both files (a product keeping one record of two equal ones
    # reads their union).
    verdict, note = judge(reader, clean, first + other, window, kind, expected=(both, clean[0] | other_clean[0]))
    return [(kind, verdict, f"line {n + 1}", note)]


def latin1_damage(reader, clean, lines, k):
    """A Latin-1 byte in free text, which reads as that character written in
    UTF-8, or in data, which no reader may read as another value."""
    free = reader.text_fields(lines[k])
    at = latin1_at(lines[k], free)
    if at is None:
        return []
    letter = "\u00fc" if free else "\u00e9"
    before = "\n".join(lines[:k]) + ("\n" if k else "")
    after = lines[k][at + 1:] + "".join("\n" + line for line in lines[k + 1:])
    damaged = before.encode() + lines[k][:at].encode() + letter.encode("latin-1") + after.encode()
    expected = ()
    if free:
        try:
            expected = (reader.read((before + lines[k][:at] + letter + after).encode())[0],)
        except Exception:
            return []
    verdict, note = judge(reader, clean, damaged, (k + 1, k + 1), "latin1", expected=expected)
    return [("latin1", verdict, f"line {k + 1}" + (" (free text)" if free else ""), note)]


def jobs(readers, per_damage, damages):
    out = []
    for reader in readers:
        for i, path in enumerate(reader.fixtures):
            # Joined with the next file of its format.
            partner = reader.fixtures[(i + 1) % len(reader.fixtures)]
            out.append((reader.name, path, per_damage, damages, partner if partner != path else None))
    # Large files first, so that the pool is not left waiting on one.
    return sorted(out, key=lambda j: -j[1].stat().st_size)


COLUMNS = ("runs", "held", "refused", "far", "listed", "part", "unplaced", "counted", "well_formed", "not_det",
           "passed_on", "unsaid")
# Short column names of the verdicts.
VERDICT_COLUMN = {"part_listed": "part", "refused_unplaced": "unplaced", "not_detectable": "not_det"}


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--readers", help="comma-separated reader names (default: all)")
    parser.add_argument("--damages", help="comma-separated damage kinds (default: all)")
    parser.add_argument("--places", type=int, default=8, help="places per damage kind and file")
    parser.add_argument("--details", action="store_true", help="print every run that is not held, refused or listed")
    parser.add_argument("--processes", type=int, default=min(8, os.cpu_count() or 1))
    args = parser.parse_args(argv)
    wanted = set(args.readers.split(",")) if args.readers else None
    readers = [r for r in READERS if wanted is None or r.name in wanted]
    if wanted and wanted - {r.name for r in readers}:
        parser.error(f"unknown readers: {sorted(wanted - {r.name for r in readers})}; known: {[r.name for r in READERS]}")
    damages = tuple(args.damages.split(",")) if args.damages else TEXT_DAMAGES + tuple(
        d for d in FRAME_DAMAGES if d not in TEXT_DAMAGES)
    began = time.monotonic()
    table = collections.defaultdict(collections.Counter)
    clean_refused, details = [], []
    with multiprocessing.Pool(args.processes) as pool:
        for reader_name, name, refused, results in pool.imap_unordered(
                sweep_file, jobs(readers, args.places, damages)):
            if refused:
                clean_refused.append((reader_name, name, refused))
            for kind, verdict, place, note in results:
                row = table[(reader_name, kind)]
                row["runs"] += 1
                row[VERDICT_COLUMN.get(verdict, verdict)] += 1
                if verdict == "refused" and note:
                    # Refused naming a line more than one from the damage.
                    row["far"] += 1
                    details.append((reader_name, name, kind, place, "far", note))
                if verdict in ("refused_unplaced", "part_listed", "counted", "well_formed", "passed_on", "unsaid"):
                    details.append((reader_name, name, kind, place, verdict, note))
    print("clean read of every fixture:")
    for reader in readers:
        refused = [(n, why) for r, n, why in clean_refused if r == reader.name]
        print(f"  {reader.name}: {len(reader.fixtures) - len(refused)} of {len(reader.fixtures)} read"
              + "".join(f"\n    refused {n}: {why}" for n, why in sorted(refused)))
    print()
    print(f"{'reader':15} {'damage':7} " + " ".join(f"{c:>8}" for c in COLUMNS))
    total = collections.Counter()
    for reader in readers:
        for kind in damages:
            row = table.get((reader.name, kind))
            if not row:
                continue
            total.update(row)
            print(f"{reader.name:15} {kind:7} " + " ".join(f"{row[c]:>8}" for c in COLUMNS))
    print(f"{'total':15} {'':7} " + " ".join(f"{total[c]:>8}" for c in COLUMNS))
    print(f"({time.monotonic() - began:.0f} s; unplaced: refused naming no line near the damage; "
          "far: refused naming a line more than one from the damage (or a span not holding it); part: listed at the "
          "damage, but more records changed than the listing names; counted: a count rose but no line is named; "
          "well_formed: a free-format line cut inside its last number, which reads as a shorter number; not_det: "
          "a deleted line's one record, a file cut between records in a format that marks no end, or an "
          "observation header's satellite count an excerpt could state, a file cut after a record where its clean "
          "read ends short of the end its header states or that still reaches the TIME OF LAST OBS it states, an "
          "IONEX header's satellite count, an event of an undefined flag given again, a record given the key of "
          "one the reader skipped, a difference stream's lines given again as a later epoch, a record of a list "
          "given again with another value where the format lets a key repeat (a BLQ station), or a space-weather "
          "text cut right after a section's END line: no reader can tell; passed_on: a text decoder handed the damaged lines on as the stream writes "
          "them (header lines, an event's records; Latin-1 letters in UTF-8, later columns kept) and changed "
          "nothing else: the row reading that text as observations says what becomes of them)")
    if args.details:
        print()
        for row in sorted(details):
            print("  ".join(row))
    return 0


if __name__ == "__main__":
    sys.exit(main())
