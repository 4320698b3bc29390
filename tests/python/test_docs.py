"""The README's tour: every ```python block runs from the repository root and
prints exactly the ```text block that follows it, so an example that no
longer matches the module fails here."""

import contextlib
import io
import pathlib
import re

import pytest

ROOT = pathlib.Path(__file__).resolve().parents[2]
BLOCK = re.compile(r"^```python\n(.*?)^```\n\n```text\n(.*?)^```\n", re.M | re.S)


def examples():
    text = (ROOT / "README.md").read_text()
    found = []
    for match in BLOCK.finditer(text):
        heading = re.findall(r"^#+ (.+)$", text[: match.start()], re.M)[-1]
        found.append(pytest.param(match.group(1), match.group(2), id=heading))
    return found


def test_every_python_block_has_its_output():
    text = (ROOT / "README.md").read_text()
    assert len(examples()) == text.count("```python") > 0


@pytest.mark.parametrize(("code", "expected"), examples())
def test_example(code, expected, monkeypatch):
    monkeypatch.chdir(ROOT)
    out = io.StringIO()
    with contextlib.redirect_stdout(out):
        exec(compile(code, "README.md", "exec"), {"__name__": "__readme__"})
    assert out.getvalue() == expected
