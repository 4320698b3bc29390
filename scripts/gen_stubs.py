#!/usr/bin/env python3
"""Writes python/veldrian/_veldrian.pyi, the type stubs of the extension
module, from a built module: pybind11-stubgen reads every signature from the
hand-written text signatures, and the defaults those can only show as "..."
(an enumeration member, a float) are read from pybind11's own signatures,
which the module writes when VELDRIAN_GENERATED_SIGNATURES=1.

    python3 scripts/gen_stubs.py [--stage build/dev/stage] [--check]

--check writes nothing and exits 1 when the committed stubs differ from
what the build gives."""

import argparse
import ast
import json
import os
import pathlib
import re
import subprocess
import sys
import tempfile

ROOT = pathlib.Path(__file__).resolve().parents[1]
STUB = ROOT / "python" / "veldrian" / "_veldrian.pyi"
MODULE = "veldrian._veldrian"

# Run in a child with pybind11's signatures on: for every function and
# method, the repr of each default its signature shows, by name.
DEFAULTS_CHILD = r"""
import inspect, json, re, sys
import veldrian._veldrian as m

def split_top(text):
    parts, depth, quote, start = [], 0, None, 0
    for i, c in enumerate(text):
        if quote:
            if c == quote and text[i - 1] != "\\":
                quote = None
        elif c in "'\"":
            quote = c
        elif c in "([{<":
            depth += 1
        elif c in ")]}>":
            depth -= 1
        elif c == "," and depth == 0:
            parts.append(text[start:i])
            start = i + 1
    parts.append(text[start:])
    return [p.strip() for p in parts if p.strip()]

def signature_args(name, doc):
    found = {}
    for line in (doc or "").splitlines():
        line = re.sub(r"^\d+\. ", "", line.strip())
        if not line.startswith(name + "("):
            continue
        depth, end = 0, None
        for i, c in enumerate(line[len(name):], len(name)):
            depth += c == "("
            depth -= c == ")"
            if depth == 0:
                end = i
                break
        if end is None:
            continue
        for part in split_top(line[len(name) + 1:end]):
            head, eq, value = part.partition("=")
            if eq:
                found.setdefault(head.split(":")[0].strip(), value.strip())
    return found

out = {}
def visit(prefix, owner):
    for key, value in vars(owner).items():
        target = getattr(value, "__func__", value)
        if isinstance(value, (staticmethod, classmethod)):
            target = value.__func__
        if callable(target) and getattr(target, "__doc__", None):
            args = signature_args(key, target.__doc__)
            if args:
                out[prefix + key] = args
for key, value in vars(m).items():
    if inspect.isclass(value) and value.__module__ == m.__name__:
        visit(key + ".", value)
visit("", m)
json.dump(out, sys.stdout)
"""

ENUM_REPR = re.compile(r"^<([A-Za-z_][\w.]*): [^<>]*>$")


def stage_env(stage, **extra):
    env = {k: v for k, v in os.environ.items() if k != "VELDRIAN_GENERATED_SIGNATURES"}
    env["PYTHONPATH"] = str(stage)
    env.update(extra)
    return env


def generated_defaults(stage):
    done = subprocess.run([sys.executable, "-c", DEFAULTS_CHILD], env=stage_env(stage, VELDRIAN_GENERATED_SIGNATURES="1"),
                          check=True, capture_output=True, text=True)
    return json.loads(done.stdout)


def module_names(stage):
    code = "import json, veldrian._veldrian as m; print(json.dumps(sorted(vars(m))))"
    done = subprocess.run([sys.executable, "-c", code], env=stage_env(stage), check=True, capture_output=True,
                          text=True)
    return set(json.loads(done.stdout))


def safe_default(text, names):
    """`text` as a default a stub can show: a literal, or a member of one of
    the module's classes; None when it is neither."""
    enum = ENUM_REPR.match(text)
    if enum:
        text = enum.group(1).removeprefix(MODULE + ".")
    try:
        tree = ast.parse(text, mode="eval").body
    except SyntaxError:
        return None

    def allowed(node):
        if isinstance(node, ast.Constant):
            return True
        if isinstance(node, ast.UnaryOp) and isinstance(node.op, (ast.USub, ast.UAdd)):
            return isinstance(node.operand, ast.Constant)
        if isinstance(node, (ast.Tuple, ast.List)):
            return all(allowed(e) for e in node.elts)
        if isinstance(node, ast.Attribute):
            base = node.value
            return isinstance(base, ast.Name) and base.id in names
        return False

    return text if allowed(tree) else None


DEF = re.compile(r"^(?P<indent>\s*)def (?P<name>\w+)\((?P<args>.*)\)(?P<rest>.*)$")
CLASS = re.compile(r"^(?P<indent>\s*)class (?P<name>\w+)\b")


def fill_defaults(stub, defaults, names):
    """Every "= ..." default of `stub` that pybind11's signature of the same
    function gives as a value a stub can show, replaced by that value."""
    out, classes = [], []
    for line in stub.splitlines():
        cls = CLASS.match(line)
        if cls:
            depth = len(cls.group("indent"))
            classes = [c for c in classes if c[0] < depth] + [(depth, cls.group("name"))]
        match = DEF.match(line)
        if match and "= ..." in match.group("args"):
            depth = len(match.group("indent"))
            owner = [name for d, name in classes if d < depth]
            known = defaults.get(".".join([*owner[-1:], match.group("name")]), {})

            def replace(arg):
                name = arg.group(1)
                value = known.get(name)
                shown = safe_default(value, names) if value is not None else None
                return f"{arg.group(0)[:-3]}{shown}" if shown is not None else arg.group(0)

            args = re.sub(r"(\w+)(?:\s*:\s*[^=,]+)?\s*=\s*\.\.\.", replace, match.group("args"))
            line = f"{match.group('indent')}def {match.group('name')}({args}){match.group('rest')}"
        out.append(line)
    return "\n".join(out) + "\n"


def generate(stage):
    with tempfile.TemporaryDirectory() as out:
        subprocess.run([sys.executable, "-m", "pybind11_stubgen", MODULE, "-o", out], env=stage_env(stage),
                       check=True, capture_output=True, text=True)
        stub = (pathlib.Path(out) / "veldrian" / "_veldrian.pyi").read_text()
    return fill_defaults(stub, generated_defaults(stage), module_names(stage))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--stage", default=str(ROOT / "build" / "dev" / "stage"),
                        help="the staged package's parent folder (default: build/dev/stage)")
    parser.add_argument("--check", action="store_true", help="compare with the committed stubs, write nothing")
    args = parser.parse_args()
    text = generate(pathlib.Path(args.stage).resolve())
    if args.check:
        if STUB.read_text() != text:
            print(f"{STUB.relative_to(ROOT)} differs from the build's stubs: run scripts/gen_stubs.py", file=sys.stderr)
            return 1
        return 0
    STUB.write_text(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
