"""The type stubs shipped with the package: regenerated from the module this
run imports they equal the committed file, and a type checker accepts the
examples users start from (examples/*.py, and every ```python block of the
README and of the guide in docs/) against them."""

import os
import pathlib
import re
import subprocess
import sys

import pytest

ROOT = pathlib.Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "scripts"))

import gen_stubs  # noqa: E402

BLOCK = re.compile(r"^```python\n(.*?)^```\n", re.M | re.S)


@pytest.fixture(scope="module")
def stage(vd):
    # The folder the imported package was staged in.
    return pathlib.Path(vd.__file__).resolve().parents[1]


def test_stubs_match_the_module(stage):
    committed = gen_stubs.STUB.read_text()
    assert gen_stubs.generate(stage) == committed, "the stubs are stale: run scripts/gen_stubs.py"


def test_stubs_show_real_defaults(vd):
    stub = gen_stubs.STUB.read_text()
    assert "def parse_sbas_ems_log(text, *, policy=SbasPolicy.STRICT, reference_week=None)" in stub.replace(" = ", "=")
    # Shipped beside the module, with the marker that makes type checkers read them.
    package = pathlib.Path(vd.__file__).resolve().parent
    assert (package / "_veldrian.pyi").read_text() == stub
    assert (package / "py.typed").is_file()


def example_sources():
    sources = [(path.relative_to(ROOT), path.read_text()) for path in sorted((ROOT / "examples").glob("*.py"))]
    for doc in [ROOT / "README.md", *sorted((ROOT / "docs").rglob("*.md"))]:
        if doc.is_file():
            for k, block in enumerate(BLOCK.findall(doc.read_text())):
                sources.append((f"{doc.relative_to(ROOT)} block {k + 1}", block))
    return sources


def test_type_checker_accepts_the_examples(tmp_path):
    files = []
    for k, (_, source) in enumerate(example_sources()):
        path = tmp_path / f"example_{k}.py"
        path.write_text(source)
        files.append(str(path))
    assert files
    # The source package: its stubs are the committed ones. The checker
    # judges the examples' use of them; the generator's own lines (a
    # `__hash__ = None` of a class with equality, say) are not the examples'.
    env = {**os.environ, "MYPYPATH": str(ROOT / "python")}
    config = tmp_path / "mypy.ini"
    config.write_text("[mypy]\n\n[mypy-veldrian._veldrian]\nignore_errors = True\n")
    done = subprocess.run([sys.executable, "-m", "mypy", "--config-file", str(config), "--no-incremental",
                           "--cache-dir", str(tmp_path / "cache"), "--no-error-summary", *files],
                          env=env, capture_output=True, text=True, cwd=tmp_path)
    names = {f"example_{k}.py": str(name) for k, (name, _) in enumerate(example_sources())}
    report = re.sub(r"example_\d+\.py", lambda m: names[m.group(0)], done.stdout + done.stderr)
    assert done.returncode == 0, report


def test_version_has_one_source(vd):
    import tomllib

    import veldrian

    written = (ROOT / "python" / "veldrian" / "_version.py").read_text()
    assert f'__version__ = "{veldrian.__version__}"' in written
    project = tomllib.loads((ROOT / "pyproject.toml").read_text())
    # The wheel's metadata takes its version from that file.
    assert project["project"]["dynamic"] == ["version"] and "version" not in project["project"]
    assert project["tool"]["scikit-build"]["metadata"]["version"]["input"] == "python/veldrian/_version.py"
