"""Runs every benchmark module in bench/ (files named bench_*.py), or those
named on the command line (``run.py sp3 rtcm``).

A module that fails is reported with its traceback and the run goes on; the
exit status says whether any failed. With ``--smoke`` every module runs once
on tiny inputs with the peer packages hidden, so the run shows in under
a minute that each script still works; its figures mean nothing.
"""

import argparse
import importlib.abc
import importlib.metadata
import importlib.util
import os
import pathlib
import re
import sys
import time
import timeit
import traceback

here = pathlib.Path(__file__).resolve().parent


def peer_modules():
    """Top-level module names of the installed peer packages that
    bench/requirements.txt lists, numpy aside (the scripts need it)."""
    peers = set()
    for line in (here / "requirements.txt").read_text().splitlines():
        name = re.split(r"[=<>\[;#\s]", line.strip(), maxsplit=1)[0]
        if name:
            peers.add(re.sub(r"[-_.]+", "-", name).lower())
    peers.discard("numpy")
    hidden = set()
    for module, dists in importlib.metadata.packages_distributions().items():
        if any(re.sub(r"[-_.]+", "-", d).lower() in peers for d in dists):
            hidden.add(module)
    return hidden


class HidePeers(importlib.abc.MetaPathFinder):
    """Makes the peers' imports fail as they would were the peers not
    installed."""

    def __init__(self, names):
        self.names = names

    def find_spec(self, fullname, path=None, target=None):
        if fullname.split(".")[0] in self.names:
            raise ModuleNotFoundError(f"No module named '{fullname}' (peers hidden in the quick run)",
                                      name=fullname)
        return None


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--smoke", action="store_true", help="once each, tiny inputs, no peers")
    parser.add_argument("names", nargs="*", help="modules to run (bench_<name>.py); all by default")
    args = parser.parse_args()
    if args.smoke:
        os.environ["VELDRIAN_BENCH_SMOKE"] = "1"
        sys.meta_path.insert(0, HidePeers(peer_modules()))
        # Some scripts time with timeit and budgets of their own: one call
        # each is enough here.
        once = timeit.timeit
        timeit.timeit = lambda stmt="pass", setup="pass", timer=timeit.default_timer, number=1, globals=None: \
            once(stmt, setup, timer, 1, globals)
        timeit.repeat = lambda stmt="pass", setup="pass", timer=timeit.default_timer, repeat=1, number=1, \
            globals=None: [once(stmt, setup, timer, 1, globals)]
    # The modules share helpers that live beside them.
    sys.path.insert(0, str(here))
    found = sorted(here.glob("bench_*.py"))
    if args.names:
        wanted = {n.removeprefix("bench_").removesuffix(".py") for n in args.names}
        found = [p for p in found if p.stem.removeprefix("bench_") in wanted]
    failed = []
    start = time.perf_counter()
    for path in found:
        begun = time.perf_counter()
        try:
            spec = importlib.util.spec_from_file_location(path.stem, path)
            module = importlib.util.module_from_spec(spec)
            spec.loader.exec_module(module)
            if hasattr(module, "main"):
                module.main()
        except Exception:  # noqa: BLE001 - one broken script must not hide the others
            traceback.print_exc()
            failed.append(path.stem)
        sys.stdout.flush()
        if args.smoke:
            print(f"-- {path.stem}: {time.perf_counter() - begun:.1f} s", flush=True)
    print(f"{len(found)} benchmark scripts in {time.perf_counter() - start:.0f} s"
          + (f"; failed: {', '.join(failed)}" if failed else ""))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
