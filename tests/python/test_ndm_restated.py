"""A navigation data message restated in its file, whole or in part, with
another value: the readers refuse it at the restating line, in both
encodings, where they would otherwise read the copy as more of the message
(a maneuver, a segment, a state at an epoch already given). The same values
given again read as written, and the writers refuse what would read so."""

import re

import numpy as np
import pytest

from helpers import FIXTURES

CCSDS = FIXTURES / "ccsds"


def bumped(line):
    """The line with its last digit changed: the same item, another value."""
    value = line[:line.rindex("</")] if "</" in line else line
    at = [m.start() for m in re.finditer(r"\d", value)][-1]
    return line[:at] + str((int(line[at]) + 1) % 10) + line[at + 1:]


def block(lines, start, stop, nth=0):
    """0-based first and last line of the nth block opened by a line whose
    stripped text starts with `start`, closed by the first one after it
    starting with `stop`."""
    opens = [k for k, line in enumerate(lines) if line.strip().startswith(start)]
    first = opens[nth]
    last = next(k for k in range(first + 1, len(lines)) if lines[k].strip().startswith(stop))
    return first, last


def restated(lines, first, last, changed, at=None):
    """Lines first..last given again after `at` (default: after `last`), the
    line `changed` of them (counted from `first`) with another value; the
    damaged text and the 1-based line of the copy's first line."""
    copy = lines[first:last + 1]
    if changed is not None:
        copy[changed] = bumped(copy[changed])
    at = last if at is None else at
    return "\n".join(lines[:at + 1] + copy + lines[at + 1:]), at + 2


def opm_kvn(lines):
    first, last = block(lines, "MAN_EPOCH_IGNITION", "MAN_DV_3", nth=1)
    text, copy = restated(lines, first, last, last - first)
    return text, copy + last - first


def opm_xml(lines):
    first, last = block(lines, "<maneuverParameters>", "</maneuverParameters>", nth=1)
    text, copy = restated(lines, first, last, last - first - 1)
    return text, copy + last - first - 1


def oem_kvn_state(lines):
    first = block(lines, "META_STOP", "META_STOP")[0] + 1
    return restated(lines, first, first, 0)


def oem_xml_state(lines):
    first, last = block(lines, "<stateVector>", "</stateVector>")
    return restated(lines, first, last, last - first - 1)


def oem_kvn_covariance(lines):
    first, _ = block(lines, "EPOCH", "EPOCH")
    last = first + 6
    return restated(lines, first, last, 6)


def oem_xml_covariance(lines):
    first, last = block(lines, "<covarianceMatrix>", "</covarianceMatrix>")
    return restated(lines, first, last, last - first - 1)


def oem_kvn_segment(lines):
    first, last = block(lines, "META_START", "COVARIANCE_STOP", nth=1)
    return restated(lines, first, last, None)


def oem_xml_segment(lines):
    first, last = block(lines, "<segment>", "</segment>", nth=1)
    return restated(lines, first, last, None)


OPM_KVN = ("502x0b2c1e2_fig3_2_opm.kvn", "parse_opm_kvn", "OpmParseError")
OPM_XML = ("502x0b2c1e2_fig3_2_opm.xml", "parse_opm_xml", "OpmParseError")
OEM_KVN = ("odmv2-testcase6_abbrev.kvn", "parse_oem_kvn", "OemParseError")
OEM_XML = ("odmv2-testcase6_abbrev.xml", "parse_oem_xml", "OemParseError")
DUPLICATE = r"keyword MAN_DV_3 occurs with different values"
SEGMENT = r"segment 3 restates segment 2: one object, frame and span given twice"
CASES = [
    (OPM_KVN, opm_kvn, DUPLICATE),
    (OPM_XML, opm_xml, DUPLICATE),
    (OEM_KVN, oem_kvn_state, r"the state at EPOCH 2007-09-14T10:43:00.000000 is given again with other values"),
    (OEM_XML, oem_xml_state, r"the state at EPOCH 2007-09-14T10:43:00.000000 is given again with other values"),
    (OEM_KVN, oem_kvn_covariance, r"the covariance matrix at EPOCH 2007-09-14T10:43:00.000000 is given again"),
    (OEM_XML, oem_xml_covariance, r"the covariance matrix at EPOCH 2007-09-14T10:43:00.000000 is given again"),
    (OEM_KVN, oem_kvn_segment, SEGMENT),
    (OEM_XML, oem_xml_segment, SEGMENT),
]


@pytest.mark.parametrize("message, edit, said", CASES, ids=[f"{c[0][1]}-{c[1].__name__}" for c in CASES])
def test_restated_with_another_value_is_refused_at_its_line(vd, message, edit, said):
    name, reader, error = message
    text, line = edit((CCSDS / name).read_text().split("\n"))
    with pytest.raises(getattr(vd, error), match=rf"{said}.*(?:\(line {line}\)| at line {line})$"):
        getattr(vd, reader)(text)


def test_the_same_state_given_again_reads_as_written(vd):
    lines = (CCSDS / OEM_KVN[0]).read_text().split("\n")
    first = block(lines, "META_STOP", "META_STOP")[0] + 1
    text = "\n".join(lines[:first + 1] + [lines[first]] + lines[first + 1:])
    states = vd.parse_oem_kvn(text).segments[0].states
    assert [s.epoch for s in states[:2]] == ["2007-09-14T10:43:00.000000"] * 2
    assert states[0] == states[1]


def test_writers_refuse_what_would_read_as_restated(vd):
    man = dict(epoch_ignition="2020-01-01T01:00:00", duration_s=10.0, delta_mass_kg=-1.0, ref_frame="RTN")
    opm = vd.parse_opm_kvn((CCSDS / OPM_KVN[0]).read_text())
    twice = vd.Opm(opm.metadata, opm.state, maneuvers=[vd.OpmManeuver(dv_km_s=np.array([1e-3, 0, 0]), **man),
                                                        vd.OpmManeuver(dv_km_s=np.array([2e-3, 0, 0]), **man)])
    oem = vd.parse_oem_kvn((CCSDS / OEM_KVN[0]).read_text())
    again = vd.Oem(list(oem.segments) + [oem.segments[1]])
    for product, error, said in ((twice, vd.OpmParseError, "maneuvers 1 and 2 ignite at MAN_EPOCH_IGNITION"),
                                 (again, vd.OemParseError, SEGMENT)):
        for write in (product.to_kvn_string, product.to_xml_string):
            with pytest.raises(error, match=said):
                write()
