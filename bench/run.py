"""Runs every benchmark module in bench/ (files named bench_*.py)."""

import importlib.util
import pathlib
import sys

here = pathlib.Path(__file__).resolve().parent
# The modules share helpers that live beside them.
sys.path.insert(0, str(here))
found = sorted(here.glob("bench_*.py"))
if not found:
    print("no benchmarks yet")
for path in found:
    spec = importlib.util.spec_from_file_location(path.stem, path)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    if hasattr(module, "main"):
        module.main()
sys.exit(0)
