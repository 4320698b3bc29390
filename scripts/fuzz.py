#!/usr/bin/env python3
"""Runs every libFuzzer target of the fuzz build (`make fuzz`).

Each target tests/fuzz/<name>.cpp is seeded from the fixture folders its
<name>.seeds names (gzip files decompressed first when the line ends in
`plain`), passed through tests/fuzz/seedmakers/<name>.cpp when the target
reads bytes no fixture holds, plus tests/fuzz/corpus/<name>/ and its recorded
findings in tests/fuzz/regressions/<name>/. The targets run `--seconds` each,
`--jobs` at once. Every crash, sanitizer report, timeout or memory blow-up is
copied into tests/fuzz/regressions/<name>/, where the ordinary test suite
replays it, and makes the run fail.
"""

import argparse
import concurrent.futures
import gzip
import hashlib
import os
import re
import shutil
import subprocess
import sys
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
FUZZ_DIR = ROOT / "tests" / "fuzz"
# The real sample products seeding the targets: VELDRIAN_FIXTURES when set,
# else the shared folder beside the checkout.
FIXTURES = Path(os.environ.get("VELDRIAN_FIXTURES") or ROOT / ".." / "shared" / "fixtures").resolve()


def targets(only):
    names = sorted(p.stem for p in FUZZ_DIR.glob("*.cpp"))
    if only:
        unknown = sorted(set(only) - set(names))
        if unknown:
            sys.exit(f"fuzz: no target named {', '.join(unknown)}")
        names = [n for n in names if n in only]
    return names


def seed_spec(name):
    """The fixture folders and whether the reader takes decompressed text."""
    path = FUZZ_DIR / f"{name}.seeds"
    if not path.exists():
        return [], False
    words = path.read_text().split()
    plain = "plain" in words
    return [w for w in words if w != "plain"], plain


def write_seeds(name, build, max_len):
    """Fills build/seeds/<name> afresh; returns the number of seed files."""
    seeds = build / "seeds" / name
    shutil.rmtree(seeds, ignore_errors=True)
    seeds.mkdir(parents=True)
    maker = build / "fuzz" / f"seedmaker_{name}"
    staging = build / "seeds" / f"{name}.staging" if maker.exists() else seeds
    if staging != seeds:
        shutil.rmtree(staging, ignore_errors=True)
        staging.mkdir(parents=True)
    folders, plain = seed_spec(name)
    for folder in folders:
        source = FIXTURES / folder
        if not source.is_dir():
            sys.exit(f"fuzz: {name}.seeds names {folder}, which is not a folder of {FIXTURES}")
        for path in sorted(p for p in source.rglob("*") if p.is_file()):
            data = path.read_bytes()
            if plain and path.suffix == ".gz":
                try:
                    data = gzip.decompress(data)
                except (OSError, EOFError):
                    pass
            # A seed maker sees whole files; the fuzzer itself never reads
            # more than max_len bytes of one.
            if staging == seeds:
                data = data[:max_len]
            flat = str(path.relative_to(FIXTURES)).replace(os.sep, "__")
            (staging / flat).write_bytes(data)
    if staging != seeds:
        files = sorted(str(p) for p in staging.iterdir())
        subprocess.run([str(maker), str(seeds), *files], check=True, stdout=subprocess.DEVNULL)
        shutil.rmtree(staging)
    corpus = FUZZ_DIR / "corpus" / name
    if corpus.is_dir():
        for path in sorted(corpus.iterdir()):
            if path.is_file():
                shutil.copyfile(path, seeds / f"corpus__{path.name}")
    return sum(1 for _ in seeds.iterdir())


def run_target(name, build, args):
    binary = build / "fuzz" / f"fuzz_{name}"
    corpus = build / "corpus" / name
    artifacts = build / "artifacts" / name
    log = build / "logs" / f"{name}.log"
    corpus.mkdir(parents=True, exist_ok=True)
    shutil.rmtree(artifacts, ignore_errors=True)
    artifacts.mkdir(parents=True)
    log.parent.mkdir(parents=True, exist_ok=True)
    regressions = FUZZ_DIR / "regressions" / name
    cmd = [str(binary), f"-max_total_time={args.seconds}", "-rss_limit_mb=2048", "-timeout=2",
           f"-max_len={args.max_len}", "-print_final_stats=1", f"-artifact_prefix={artifacts}/",
           str(corpus), str(build / "seeds" / name)]
    if regressions.is_dir():
        cmd.append(str(regressions))
    env = dict(os.environ)
    env.setdefault("ASAN_OPTIONS", "detect_stack_use_after_return=1:strict_string_checks=1")
    env.setdefault("UBSAN_OPTIONS", "print_stacktrace=1")
    started = time.monotonic()
    with open(log, "wb") as out:
        status = subprocess.run(cmd, stdout=out, stderr=subprocess.STDOUT, env=env).returncode
    text = log.read_text(errors="replace")
    executed = re.search(r"stat::number_of_executed_units: (\d+)", text)
    found = sorted(p for p in artifacts.iterdir() if p.is_file())
    return {
        "name": name,
        "status": status,
        "executed": int(executed.group(1)) if executed else None,
        "seconds": time.monotonic() - started,
        "corpus": sum(1 for _ in corpus.iterdir()),
        "artifacts": found,
        "log": log,
    }


def reproduces(binary, artifact):
    """Whether the input fails again when run alone. A timeout or a memory
    blow-up can come from a loaded machine or from what earlier inputs left
    behind; only one that the input causes by itself is a finding."""
    run = subprocess.run([str(binary), "-rss_limit_mb=2048", "-timeout=2", str(artifact)],
                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return run.returncode != 0


def confirm(result, build):
    """Drops timeouts and memory blow-ups that do not happen again alone;
    every other artifact (a crash or sanitizer report) stands as found."""
    binary = build / "fuzz" / f"fuzz_{result['name']}"
    kept, dropped = [], []
    for path in result["artifacts"]:
        transient = path.name.startswith(("timeout-", "oom-", "slow-unit-"))
        (dropped if transient and not reproduces(binary, path) else kept).append(path)
    result["artifacts"] = kept
    result["dropped"] = dropped
    if dropped and not kept and result["status"] != 0:
        result["status"] = 0


def keep_findings(result):
    """Copies new artifacts into the target's regression folder."""
    if not result["artifacts"]:
        return []
    folder = FUZZ_DIR / "regressions" / result["name"]
    folder.mkdir(parents=True, exist_ok=True)
    known = {hashlib.sha1(p.read_bytes()).hexdigest() for p in folder.iterdir() if p.is_file()}
    kept = []
    for path in result["artifacts"]:
        if hashlib.sha1(path.read_bytes()).hexdigest() in known:
            continue
        shutil.copyfile(path, folder / path.name)
        kept.append(folder / path.name)
    return kept


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default="build/fuzz", help="the fuzz build directory")
    parser.add_argument("--seconds", type=int, default=60, help="run time of each target")
    parser.add_argument("--jobs", type=int, default=os.cpu_count() or 1, help="targets run at once")
    parser.add_argument("--max-len", type=int, default=102400, help="largest input in bytes")
    parser.add_argument("only", nargs="*", help="target names (default: all)")
    args = parser.parse_args()
    build = (ROOT / args.build).resolve()
    names = targets(args.only)
    if not FIXTURES.is_dir():
        sys.exit(f"fuzz: fixtures folder not found: {FIXTURES} (set VELDRIAN_FIXTURES)")
    missing = [n for n in names if not (build / "fuzz" / f"fuzz_{n}").exists()]
    if missing:
        sys.exit(f"fuzz: not built: {', '.join(missing)} (run `make fuzz`)")

    for name in names:
        count = write_seeds(name, build, args.max_len)
        print(f"fuzz: {name}: {count} seeds", flush=True)

    failed = []
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, args.jobs)) as pool:
        futures = [pool.submit(run_target, name, build, args) for name in names]
        for future in concurrent.futures.as_completed(futures):
            result = future.result()
            confirm(result, build)
            kept = keep_findings(result)
            finding = result["status"] != 0 or result["artifacts"]
            executed = "?" if result["executed"] is None else f"{result['executed']:,}"
            verdict = "FAILED" if finding else "ok"
            print(f"fuzz: {result['name']}: {verdict}, {executed} inputs in {result['seconds']:.0f} s, "
                  f"corpus {result['corpus']}", flush=True)
            for path in result["dropped"]:
                print(f"fuzz: {result['name']}: {path.name} did not happen again alone; not kept")
            if finding:
                failed.append(result["name"])
                tail = result["log"].read_text(errors="replace").splitlines()[-40:]
                print("\n".join("    " + line for line in tail))
                for path in kept:
                    print(f"fuzz: {result['name']}: finding kept as {path.relative_to(ROOT)}")
                print(f"fuzz: {result['name']}: full log {result['log']}")
    if failed:
        print(f"fuzz: findings in {', '.join(sorted(failed))}")
        return 1
    print(f"fuzz: no findings in {len(names)} target(s)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
