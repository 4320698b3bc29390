"""A text that starts with a UTF-8 byte-order mark reads, in every text
reader, as the same text without it; the products that keep a listing note
the mark at line 1."""

import gzip
import pathlib
import re

import pytest

import test_reader_outputs as outputs
from helpers import FIXTURES

BOM = b"\xef\xbb\xbf"
SCENARIO = pathlib.Path(__file__).resolve().parents[1] / "fuzz" / "corpus" / "scenario_json" / "one_satellite.json"


def fixture_bytes(name):
    data = SCENARIO.read_bytes() if name == "scenario" else (FIXTURES / name).read_bytes()
    return gzip.decompress(data) if name.endswith(".gz") else data


def dcb_options(vd):
    return vd.CodeDcbOptions("P1", "C1", 2010, 7)


def sbas_rows(data):
    rows = [line.split() for line in data.decode().splitlines() if line.strip()]
    return "\n".join(f"{w} {t} 131 {int(h[2:4], 16) >> 2}: {h}" for w, t, h in rows).encode()


def sourcetable(_):
    return b"STR;MOUNT;Place;RTCM 3.2;1004(1);2;GPS;NET;DEU;50.1;8.6;0;0;rx;none;B;N;2400;\r\nENDSOURCETABLE\r\n"


def first_csv_record(data):
    return b"\n".join(data.splitlines()[:2]) + b"\n"


def navcen(_):
    row = ('<td class="views-field views-field-field-gps-prn">13</td>'
           '<td class="views-field views-field-field-gps-svn">43</td>')
    return f"<html><table><tr><th>PRN</th></tr><tr>{row}</tr></table></html>".encode()


# (reader, fixture, how the reader is called on bytes, how the clean text is
# turned into the reader's input). Every text reader of outside bytes.
READERS = [
    ("load_sp3", "sp3/igs15904.sp3", lambda vd, d: vd.load_sp3(d), None),
    ("parse_rinex_obs", "rinex-obs/30400920.05o", lambda vd, d: vd.parse_rinex_obs(d.decode()), None),
    ("load_rinex_obs", "rinex-obs/30400920.05o", lambda vd, d: vd.load_rinex_obs(d), None),
    ("decode_crinex", "crinex/sample.crx", lambda vd, d: vd.decode_crinex(d.decode()), None),
    ("load_crinex", "crinex/sample.crx", lambda vd, d: vd.load_crinex(d), None),
    ("load_crinex_lossy", "crinex/KMS300DNK_R_20221591000_01H_30S_MO.crx", lambda vd, d: vd.load_crinex_lossy(d),
     None),
    ("parse_rinex_nav", "rinex-nav/brdc1820.10n", lambda vd, d: vd.parse_rinex_nav(d.decode()), None),
    ("parse_rinex_nav_lenient", "rinex-nav/brdc1820.10n", lambda vd, d: vd.parse_rinex_nav_lenient(d.decode()), None),
    ("parse_rinex_leap_seconds", "rinex-nav/brdc1820.10n", lambda vd, d: vd.parse_rinex_leap_seconds(d.decode()), None),
    ("parse_rinex_iono_corrections", "rinex-nav/07590920.05n",
     lambda vd, d: vd.parse_rinex_iono_corrections(d.decode()), None),
    ("load_rinex_nav", "rinex-nav/brdc1820.10n", lambda vd, d: vd.load_rinex_nav(d), None),
    ("parse_rinex_clock", "clock/igs15904.clk", lambda vd, d: vd.parse_rinex_clock(d.decode()), None),
    ("load_rinex_clock", "clock/igs15904.clk", lambda vd, d: vd.load_rinex_clock(d), None),
    ("parse_rinex_clock_lossy", "clock/igs15904.clk", lambda vd, d: vd.parse_rinex_clock_lossy(d.decode()), None),
    ("load_antex", "antex/ROULAR25.24__LEIT_2020_09_24.atx", lambda vd, d: vd.load_antex(d), None),
    ("load_ionex", "ionex/igrg2680.20i", lambda vd, d: vd.load_ionex(d), None),
    ("load_ionex_with_warnings", "ionex/igrg2680.20i", lambda vd, d: vd.load_ionex_with_warnings(d), None),
    ("parse_bias_sinex_lossy", "bias-sinex/example-1a.bia",
     lambda vd, d: vd.parse_bias_sinex_lossy(d, policy=vd.BiasReadPolicy.LENIENT), None),
    ("parse_code_dcb", "dcb/P1C1_ALL.DCB", lambda vd, d: vd.parse_code_dcb(d, dcb_options(vd)), None),
    ("parse_code_dcb_lossy", "dcb/P1C1_ALL.DCB", lambda vd, d: vd.parse_code_dcb_lossy(d, dcb_options(vd)), None),
    ("parse_ocean_loading_blq_blocks", "blq/oceanload",
     lambda vd, d: vd.parse_ocean_loading_blq_blocks(d.decode()), None),
    ("parse_tle_file", "tle/TLE_GNSS_20121101.txt", lambda vd, d: vd.parse_tle_file(d.decode()), None),
    ("parse_omm_kvn", "ccsds/omm1_st.kvn", lambda vd, d: vd.parse_omm_kvn(d.decode()), None),
    ("parse_oem_kvn", "ccsds/odmv2-testcase6_abbrev.kvn", lambda vd, d: vd.parse_oem_kvn(d.decode()), None),
    ("parse_opm_kvn", "ccsds/502x0b2c1e2_fig3_2_opm.kvn", lambda vd, d: vd.parse_opm_kvn(d.decode()), None),
    ("parse_cdm_kvn", "ccsds/cdm_example_section4.kvn", lambda vd, d: vd.parse_cdm_kvn(d.decode()), None),
    ("parse_tdm_kvn", "ccsds/tdm-testcase01b.kvn", lambda vd, d: vd.parse_tdm_kvn(d.decode()), None),
    ("parse_tdm_kvn_with_policy forgiving", "ccsds/tdm-testcase01b.kvn",
     lambda vd, d: vd.parse_tdm_kvn_with_policy(d.decode(), vd.TdmPolicy(non_printable=vd.TdmLeniency.FORGIVE)), None),
    ("parse_omm_xml", "ccsds/omm1_st.xml", lambda vd, d: vd.parse_omm_xml(d.decode()), None),
    ("parse_omm_xml_all", "ccsds/omm_combined.xml", lambda vd, d: vd.parse_omm_xml_all(d.decode()), None),
    ("parse_oem_xml", "ccsds/odmv2-testcase6_abbrev.xml", lambda vd, d: vd.parse_oem_xml(d.decode()), None),
    ("parse_opm_xml", "ccsds/502x0b2c1e2_fig3_2_opm.xml", lambda vd, d: vd.parse_opm_xml(d.decode()), None),
    ("parse_cdm_xml", "ccsds/cdm_example_section4.xml", lambda vd, d: vd.parse_cdm_xml(d.decode()), None),
    ("parse_omm_json", "ccsds/sample_omm.json", lambda vd, d: vd.parse_omm_json(d.decode()), None),
    ("parse_omm_json_array", "ccsds/sample_omm.json", lambda vd, d: vd.parse_omm_json_array(d.decode()), None),
    ("parse_omm_csv", "ccsds/sample_omm.csv", lambda vd, d: vd.parse_omm_csv(d.decode()), first_csv_record),
    ("parse_omm_csv_array", "ccsds/sample_omm.csv", lambda vd, d: vd.parse_omm_csv_array(d.decode()), None),
    ("parse_nmea", "nmea/pixel6.nmea", lambda vd, d: vd.parse_nmea(d), None),
    ("parse_sbas_rtklib_log", "sbas/geo131_2086_2_23_55_4200.txt",
     lambda vd, d: vd.parse_sbas_rtklib_log(d.decode()), sbas_rows),
    ("load_space_weather csv", "space-weather/SW-All.csv", lambda vd, d: vd.load_space_weather(d), None),
    ("load_space_weather txt", "space-weather/SW-Last5Years_2026-07-01.txt",
     lambda vd, d: vd.load_space_weather(d), None),
    ("simulate_scenario text", "scenario", lambda vd, d: vd.simulate_scenario(d.decode()), None),
    ("simulate_scenario bytes", "scenario", lambda vd, d: vd.simulate_scenario(d), None),
    ("parse_sourcetable", "scenario", lambda vd, d: vd.parse_sourcetable(d.decode()), sourcetable),
    ("parse_navcen", "scenario", lambda vd, d: vd.parse_navcen(d.decode()), navcen),
]


# Readers whose product holds no listing to note the mark in: decoded text,
# plain values and lists, the strict readers of a few formats whose lenient
# forms above note it, and the scenario run.
UNLISTED = {
    "decode_crinex", "load_crinex", "parse_rinex_nav", "load_rinex_nav", "parse_rinex_leap_seconds",
    "parse_rinex_iono_corrections", "load_ionex", "parse_code_dcb", "parse_ocean_loading_blq_blocks",
    "simulate_scenario text", "simulate_scenario bytes", "parse_navcen",
}


LISTINGS = ("diagnostics", "notices", "header_notices", "warnings", "warnings_count", "warning_count", "departures")


def without_notes(monkeypatch, read):
    """The whole output of a read, its listings left out."""
    original = outputs._properties
    monkeypatch.setattr(outputs, "_properties", lambda kind: [n for n in original(kind) if n not in LISTINGS])
    out = []
    outputs._dump(read, out)
    monkeypatch.setattr(outputs, "_properties", original)
    # A product's text form counts its listings' entries.
    return [re.sub(r"\b(warnings?_count)=\d+", r"\1", token) for token in out]


def noted_lines(vd, read):
    """The lines at which a product notes a mark, or None for a product
    without a listing."""
    if hasattr(read, "ionex"):  # IONEX with its warnings
        return [w.line for w in read.warnings if w.kind == "BYTE_ORDER_MARK"]
    if "Clock" in type(read).__name__:
        return [1 for n in read.notices if n.kind == "ByteOrderMark"]
    if type(read).__name__ == "OmmArray":
        return [int(n.split(":")[0].removeprefix("line ")) for n in read.notices
                if n.endswith("byte-order mark, read past")]
    if type(read).__name__ == "TdmParseResult":
        read = read.message
    if type(read).__name__ == "RinexNavParse":
        return [d.line for d in read.departures if d.message.endswith("byte-order mark, read past")]
    diagnostics = getattr(read, "diagnostics", None)
    if hasattr(diagnostics, "warnings"):
        return [w.at.line for w in diagnostics.warnings if w.kind == vd.FormatWarningKind.TEXT_ENCODING]
    return None


@pytest.mark.parametrize(("reader", "fixture", "call", "shape"), READERS, ids=[r[0] for r in READERS])
def test_a_leading_byte_order_mark_is_read_past(vd, monkeypatch, reader, fixture, call, shape):
    clean = fixture_bytes(fixture)
    if shape is not None:
        clean = shape(clean)
    plain = call(vd, clean)
    marked = call(vd, BOM + clean)
    assert without_notes(monkeypatch, marked) == without_notes(monkeypatch, plain)
    noted = noted_lines(vd, marked)
    if reader in UNLISTED:
        assert noted is None, reader
    else:
        assert noted == [1] and noted_lines(vd, plain) == [], reader
