"""Every reader that has a writer, over seeded mutants of a real file: what the
reader accepts is either refused by the writer with a typed error, or written
to a text that reads back to the same values and writes again to the same
text."""

import gzip
import random
import re
from dataclasses import dataclass
from typing import Callable, Optional

import pytest

MUTANTS = 60

# Values that test the width and range of a column: huge and tiny numbers,
# an exponent, digits that overflow, signs, and a long word.
REPLACEMENTS = [
    "1e308", "-1e308", "4.29e8", "100000000", "12345", "99999", "9" * 20, "-0", "+7", "-1", "-99.9",
    "0.000001", "1.2345678901234567", "1e-9", "131.05", "nan", "X" * 90, "A", ".", "",
]

TOKEN = re.compile(rb"[^ \t\r\n]+")


def mutants(data, seed):
    """Deterministic single-token mutants: a token replaced, right-aligned in
    its columns when the new value is no wider, else spliced in whole; or one
    of its bytes changed to a digit or a sign."""
    rng = random.Random(seed)
    tokens = [m.span() for m in TOKEN.finditer(data)]
    numeric = [span for span in tokens if re.search(rb"\d", data[span[0]:span[1]])]
    for _ in range(MUTANTS):
        start, end = rng.choice(numeric if numeric and rng.random() < 0.75 else tokens)
        if rng.random() < 0.2:
            at = rng.randrange(start, end)
            yield data[:at] + rng.choice(b"09-+.").to_bytes(1, "big") + data[at + 1:]
            continue
        value = rng.choice(REPLACEMENTS).encode()
        if len(value) <= end - start and rng.random() < 0.7:
            value = value.rjust(end - start)
        yield data[:start] + value + data[end:]


@dataclass(frozen=True)
class Format:
    name: str
    source: Callable  # fixtures_dir -> bytes
    read: Callable  # vd, bytes -> value
    write: Callable  # vd, value -> str
    values: Optional[Callable] = None  # value -> comparable; None: the value itself
    # The writer states values at its own resolution: the property holds
    # from the first written text on.
    lossy: bool = False

    def key(self, value):
        return value if self.values is None else self.values(value)


def fixture(path, head_lines=None):
    def load(fixtures_dir):
        data = (fixtures_dir / path).read_bytes()
        if path.endswith(".gz"):
            data = gzip.decompress(data)
        if head_lines is not None:
            data = b"".join(data.splitlines(keepends=True)[:head_lines])
        return data

    return load


def text(data):
    return data.decode("utf-8", "surrogateescape")


def tle_text(vd, parsed):
    lines = []
    for satellite in parsed.satellites:
        if satellite.name:
            lines.append(satellite.name)
        lines.extend(satellite.tle.to_lines())
    return "".join(line + "\n" for line in lines)


def tle_values(parsed):
    return [(s.name, s.tle.to_lines()) for s in parsed.satellites]


def gga_fixes(log):
    return [(s.talker, s.gga) for s in log.sentences
            if s.gga is not None and None not in (s.gga.lat_deg, s.gga.lon_deg, s.gga.time, s.gga.quality)]


def gga_text(vd, log):
    out = []
    for talker, gga in gga_fixes(log):
        hour, minute, second, nanosecond, _ = gga.time
        out.append(vd.write_gga(gga.lat_deg, gga.lon_deg, (gga.altitude_msl_m or 0.0) + (gga.geoid_separation_m or 0.0),
                                hour * 3600 + minute * 60 + second + nanosecond * 1e-9, fix_quality=gga.quality,
                                num_satellites=gga.satellites_used or 0, hdop=gga.hdop or 0.0, talker=talker))
    return "".join(out)


def gga_values(log):
    return [(talker, repr(gga)) for talker, gga in gga_fixes(log)]


def attributes(*names):
    """The values of products without an equality of their own: their public
    attributes, arrays as lists, in their text form so that NaN equals NaN."""

    def values(product):
        out = []
        for name in names:
            value = getattr(product, name)
            value = value() if callable(value) else value
            out.append(repr(value.tolist() if hasattr(value, "tolist") else value))
        return out

    return values


def rinex_obs_values(product):
    rows = [product.observation_values(i) for i in range(product.epoch_count)]
    series = [(r.satellites, r.codes, r.kinds, repr((r.values.tolist(), r.lli.tolist(), r.ssi.tolist()))) for r in rows]
    return repr(product.header), repr(product.epochs), series


def oem_values(message):
    # Everything but the states the reader skipped, which the written text
    # no longer carries.
    segments = [(s.metadata, s.states, s.covariances, s.data_comments, s.covariance_comments) for s in message.segments]
    return (message.ccsds_oem_vers, message.classification, message.comments, message.creation_date,
            message.message_id, message.originator, segments)


def sp3_values(product):
    nodes = [repr(n) for n in product.precise_ephemeris_samples()]
    return repr(product.header), product.satellites, list(product.epochs_j2000_seconds), product.comments, nodes


def space_weather_values(table):
    # The comma-separated text states every value but the fixed-width flux
    # qualifier, which the fixed-width text itself compares.
    try:
        values = table.to_csv_text()
    except Exception as refused:  # the writer's refusal is a value too
        values = str(refused)
    coverage = table.coverage()
    return values, coverage.first_j2000_s, coverage.end_j2000_s


FORMATS = [
    Format("sp3", fixture("sp3/sp3d.txt"), lambda vd, b: vd.load_sp3(b), lambda vd, p: p.to_sp3_string(),
           sp3_values),
    Format("rinex_obs", fixture("rinex-obs/KOSG0010.95O"), lambda vd, b: vd.parse_rinex_obs(text(b)),
           lambda vd, p: p.to_rinex_string(), rinex_obs_values),
    Format("rinex_nav", fixture("rinex-nav/VOIM00MDG_R_20140010000_01D_MN.rnx"),
           lambda vd, b: vd.parse_rinex_nav_records(text(b)), lambda vd, r: vd.encode_rinex_nav(r)),
    Format("rinex_clock", fixture("clock/example3.txt"), lambda vd, b: vd.parse_rinex_clock(text(b)),
           lambda vd, p: p.to_rinex_string()),
    Format("crinex", fixture("crinex/sample.crx"), lambda vd, b: vd.decode_crinex(text(b)),
           lambda vd, decoded: vd.encode_crinex(decoded)),
    Format("antex", fixture("antex/ROULAR25.24__LEIT_2020_09_24.atx"), lambda vd, b: vd.load_antex(b),
           lambda vd, p: p.to_antex_string(), lambda p: (p.header, p.antenna_blocks, p.outer_comments)),
    Format("ionex", fixture("ionex/CKMG0080.09I.gz"), lambda vd, b: vd.load_ionex(b),
           lambda vd, p: p.to_ionex_string(),
           attributes("header", "exponent", "map_epochs_j2000_s", "lat_nodes_deg", "lon_nodes_deg", "tec_maps",
                      "rms_maps", "height_maps")),
    Format("bias_sinex", fixture("bias-sinex/example-1a.bia"), lambda vd, b: vd.parse_bias_sinex(b, vd.BiasReadPolicy.LENIENT),
           lambda vd, s: vd.write_bias_sinex(s), attributes("mode", "time_scale", "clock_reference", "records")),
    Format("code_dcb", fixture("dcb/P1C1_ALL.DCB"), lambda vd, b: vd.parse_code_dcb(b, vd.CodeDcbOptions("P1", "C1", 2010, 7)),
           lambda vd, s: vd.write_code_dcb(s), attributes("mode", "time_scale", "clock_reference", "records")),
    Format("blq", fixture("blq/oceanload", head_lines=392), lambda vd, b: vd.parse_ocean_loading_blq_blocks(text(b)),
           lambda vd, blocks: vd.write_ocean_loading_blq_blocks(blocks)),
    Format("tle", fixture("tle/tle_nav.txt"), lambda vd, b: vd.parse_tle_file(text(b)), tle_text, tle_values),
    Format("oem_kvn", fixture("ccsds/odmv2-testcase6_abbrev.kvn"), lambda vd, b: vd.parse_oem_kvn(text(b)),
           lambda vd, m: m.to_kvn_string(), oem_values),
    Format("oem_xml", fixture("ccsds/ndmxml-1.0-oem-2.0-single.xml"), lambda vd, b: vd.parse_oem_xml(text(b)),
           lambda vd, m: m.to_xml_string(), oem_values),
    Format("opm_kvn", fixture("ccsds/502x0b2c1e2_fig3_2_opm.kvn"), lambda vd, b: vd.parse_opm_kvn(text(b)),
           lambda vd, m: m.to_kvn_string()),
    Format("opm_xml", fixture("ccsds/502x0b2c1e2_fig3_2_opm.xml"), lambda vd, b: vd.parse_opm_xml(text(b)),
           lambda vd, m: m.to_xml_string()),
    Format("omm_kvn", fixture("ccsds/omm1_st.kvn"), lambda vd, b: vd.parse_omm_kvn(text(b)),
           lambda vd, m: m.to_kvn_string()),
    Format("omm_xml", fixture("ccsds/omm1_st.xml"), lambda vd, b: vd.parse_omm_xml(text(b)),
           lambda vd, m: m.to_xml_string()),
    Format("omm_csv", fixture("ccsds/sample_omm.csv"), lambda vd, b: vd.parse_omm_csv(text(b)),
           lambda vd, m: vd.encode_omm_csv([m])),
    Format("omm_json", fixture("ccsds/sample_omm.json"), lambda vd, b: vd.parse_omm_json(text(b)),
           lambda vd, m: m.to_json_string()),
    Format("cdm_kvn", fixture("ccsds/cdm_example_section4.kvn"), lambda vd, b: vd.parse_cdm_kvn(text(b)),
           lambda vd, m: m.to_kvn_string()),
    Format("cdm_xml", fixture("ccsds/cdm_example_section4.xml"), lambda vd, b: vd.parse_cdm_xml(text(b)),
           lambda vd, m: m.to_xml_string()),
    Format("tdm_kvn", fixture("ccsds/tdm-testcase01b.kvn"), lambda vd, b: vd.parse_tdm_kvn(text(b)),
           lambda vd, m: m.to_kvn_string()),
    Format("nmea_gga", fixture("nmea/pygpsdata-nmea4.log"), lambda vd, b: vd.parse_nmea(b), gga_text, gga_values,
           lossy=True),
    Format("space_weather_txt", fixture("space-weather/SW-Last5Years_2026-07-01.txt"),
           lambda vd, b: vd.load_space_weather(b), lambda vd, t: t.to_txt_text(),
           space_weather_values),
    Format("space_weather_csv", fixture("space-weather/SW-All.csv", head_lines=400),
           lambda vd, b: vd.load_space_weather(b), lambda vd, t: t.to_csv_text(),
           space_weather_values),
]


def typed(vd):
    return vd.VeldrianError, vd.BiasError


def written_back(vd, fmt, value):
    """The writer's text and its re-read, None when the writer refuses; a
    refused re-read is a fault."""
    try:
        written = fmt.write(vd, value)
    except typed(vd):
        return None
    try:
        return written, fmt.read(vd, written.encode())
    except typed(vd) as refused:
        raise AssertionError(f"written text refused: {refused}") from refused


def round_trip_faults(vd, fmt, data, seed):
    faults = []
    for index, mutant in enumerate([data, *mutants(data, seed)]):
        try:
            value = fmt.read(vd, mutant)
        except typed(vd):
            continue
        try:
            if fmt.lossy:
                first = written_back(vd, fmt, value)
                if first is None:
                    continue
                value = first[1]
            second = written_back(vd, fmt, value)
            if second is None:
                continue
            written, back = second
            if fmt.key(back) != fmt.key(value):
                faults.append((index, "read back to other values"))
            elif fmt.write(vd, back) != written:
                faults.append((index, "written again to another text"))
        except AssertionError as fault:
            faults.append((index, str(fault)))
    return faults


@pytest.mark.parametrize("fmt", FORMATS, ids=[f.name for f in FORMATS])
def test_accepted_text_is_refused_or_written_back_to_equal_values(vd, fixtures_dir, fmt):
    data = fmt.source(fixtures_dir)
    assert round_trip_faults(vd, fmt, data, seed=fmt.name) == []
