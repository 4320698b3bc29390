"""Writes the API reference: every public name of `veldrian._veldrian` on the
page of its domain.

A name's domain is that of the binding directory that registers it
(bindings/src/<directory>/): the file whose registration call spells the name
as a string literal. Run by MkDocs through the gen-files plugin; the tests
import `assign` to check that no public name is left without a page."""

from __future__ import annotations

import collections
import inspect
import pathlib
import re

ROOT = pathlib.Path(__file__).resolve().parents[1]
BINDINGS = ROOT / "bindings" / "src"
CORE = ROOT / "core" / "src"

# (page, title, guide page, binding directories). "(top)" is the files
# directly under bindings/src (start-up, the exception table).
PAGES = [
    ("formats", "Reading and writing formats", "formats.md",
     ["rinex", "rinex_clock", "sp3", "antex", "ionex", "bias", "rtcm", "nmea", "format", "id", "ssr", "sbas",
      "ntrip", "data_catalog", "exact_cache", "broadcast"]),
    ("spp", "Single-point positioning and observables", "spp.md",
     ["spp", "observables", "geometry", "static_positioning", "broadcast_comparison", "sidereal"]),
    ("dgnss", "DGNSS", "dgnss.md", ["dgnss"]),
    ("rtk", "RTK", "rtk.md", ["rtk", "ils"]),
    ("ppp", "PPP", "ppp.md", ["ppp", "ppp_corrections"]),
    ("integrity", "Integrity and quality control", "integrity.md",
     ["qc", "araim", "sbas_pl", "quality", "staleness", "error_metrics"]),
    ("orbits", "Orbits, passes and CCSDS messages", "orbits.md",
     ["astro", "orbit_determination", "reduced_orbit", "constellation"]),
    ("geodesy", "Time, frames and geodesy", "geodesy.md",
     ["time", "frames", "geoid", "geodesic", "geofence", "tides", "tropo", "terrain", "terrain_store",
      "geodetic_time_series"]),
    ("estimation", "Estimation, fusion and signals", None,
     ["estimation", "least_squares", "fusion", "scenario", "source_localization", "clock_stability", "signal"]),
    ("common", "Errors and shared types", None,
     ["(top)", "errors", "kit", "defaults", "error", "validate", "algorithm", "data", "hash", "interrupt", "parallel",
      "output_file"]),
]

# Core directories without a binding directory of the same name, for names
# (enumerations, tables) that only the core spells.
CORE_ALIASES = {
    "rinex_obs": "rinex", "rinex_nav": "rinex", "rinex_common": "rinex", "rinex_qc": "rinex", "crinex": "rinex",
    "navigation": "broadcast", "rtk_filter": "rtk", "ambiguity": "rtk", "carrier_phase": "rtk",
    "static_reference_station": "rtk", "integrity": "qc", "observation_qc": "qc", "precise_positioning": "ppp",
    "antenna": "antex", "positioning": "spp", "velocity": "spp", "dop": "spp", "combinations": "observables",
    "frequencies": "observables", "glonass": "broadcast", "inertial": "fusion",
}

# Names no registration call spells (or spells in two domains equally).
OVERRIDES: dict[str, str] = {}

REGISTRATION = re.compile(r'add_\w+|class_|_class|enum|exception|register|\bmodule\b|\(m, "|\{\s*"|attr\(|def\w*\(')
LITERAL = re.compile(r'"([A-Za-z_][A-Za-z0-9_]*)"')


def directory_of(root: pathlib.Path, path: pathlib.Path) -> str:
    parts = path.relative_to(root).parts
    if len(parts) == 1:
        return "(top)"
    return CORE_ALIASES.get(parts[0], parts[0]) if root == CORE else parts[0]


def literal_counts(root: pathlib.Path = BINDINGS) -> tuple[dict, dict]:
    """For every string literal of the sources under `root`, how often each
    directory spells it in a registration line, and in any line."""
    registered: dict = collections.defaultdict(collections.Counter)
    anywhere: dict = collections.defaultdict(collections.Counter)
    for path in sorted(root.rglob("*")):
        if path.suffix not in (".cpp", ".hpp"):
            continue
        directory = directory_of(root, path)
        for line in path.read_text(encoding="utf-8").splitlines():
            names = LITERAL.findall(line)
            if not names:
                continue
            counts = registered if REGISTRATION.search(line) else anywhere
            for name in names:
                counts[name][directory] += 1
                if counts is registered:
                    anywhere[name][directory] += 1
    return registered, anywhere


def assign(names) -> tuple[dict[str, list[str]], list[str]]:
    """The names of each page, and the names no directory registers."""
    page_of_directory = {d: page for page, _, _, dirs in PAGES for d in dirs}
    registered, anywhere = literal_counts()
    _, in_core = literal_counts(CORE)
    pages: dict[str, list[str]] = {page: [] for page, *_ in PAGES}
    unplaced = []
    for name in names:
        page = OVERRIDES.get(name)
        if page is None:
            for counts in (registered.get(name), anywhere.get(name), in_core.get(name)):
                if counts:
                    directory = max(sorted(counts), key=lambda d: counts[d])
                    page = page_of_directory.get(directory)
                    if page is not None:
                        break
        if page is None:
            unplaced.append(name)
        else:
            pages[page].append(name)
    return pages, unplaced


def kind(obj) -> str:
    if inspect.isclass(obj):
        if issubclass(obj, BaseException):
            return "Exceptions"
        return "Classes"
    if callable(obj):
        return "Functions"
    return "Constants"


def page_text(vd, page: str, title: str, guide: str | None, names: list[str]) -> str:
    out = [f"# {title}", ""]
    if guide:
        out += [f"How to choose among these calls and read their results: [the guide's page](../guide/{guide}).", ""]
    groups: dict[str, list[str]] = collections.defaultdict(list)
    for name in sorted(names, key=str.lower):
        groups[kind(getattr(vd, name))].append(name)
    for heading in ("Functions", "Classes", "Exceptions", "Constants"):
        if not groups[heading]:
            continue
        out += [f"## {heading}", ""]
        for name in groups[heading]:
            out += [f"::: veldrian._veldrian.{name}", ""]
    return "\n".join(out)


def main() -> None:
    import mkdocs_gen_files

    from veldrian import _veldrian as vd

    # The exception classes name their module "_veldrian", as the module's
    # own exception machinery creates them; the generator would take each
    # for an alias of a module that does not exist. They are documented
    # where users reach them.
    for name in vd.__all__:
        obj = getattr(vd, name)
        if inspect.isclass(obj) and obj.__module__ == "_veldrian":
            obj.__module__ = vd.__name__

    pages, unplaced = assign(vd.__all__)
    if unplaced:
        raise SystemExit(f"gen_api: no binding directory registers {', '.join(unplaced)}")
    for page, title, guide, _ in PAGES:
        with mkdocs_gen_files.open(f"api/{page}.md", "w") as f:
            f.write(page_text(vd, page, title, guide, pages[page]))


if __name__ == "__main__" or __name__ == "<run_path>":
    main()
