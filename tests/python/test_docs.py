"""The examples of the README and the user guide, and the API reference's
reach: every ```python block runs from the repository root and prints exactly
the ```text block that follows it, so an example that no longer matches the
module fails here; and every public name has a page of the reference."""

import contextlib
import io
import pathlib
import re

import pytest

from helpers import FIXTURES, load_module

ROOT = pathlib.Path(__file__).resolve().parents[2]
DOCUMENTS = [ROOT / "README.md", *sorted((ROOT / "docs").rglob("*.md"))]
BLOCK = re.compile(r"^```python\n(.*?)^```\n\n```text\n(.*?)^```\n", re.M | re.S)


def examples():
    found = []
    for document in DOCUMENTS:
        text = document.read_text()
        name = document.relative_to(ROOT).as_posix()
        for match in BLOCK.finditer(text):
            heading = re.findall(r"^#+ (.+)$", text[: match.start()], re.M)[-1]
            found.append(pytest.param(name, match.group(1), match.group(2), id=f"{name}: {heading}"))
    return found


def test_every_python_block_has_its_output():
    for document in DOCUMENTS:
        text = document.read_text()
        shown = sum(1 for match in BLOCK.finditer(text))
        assert shown == text.count("```python"), document


@pytest.mark.parametrize(("document", "code", "expected"), examples())
def test_example(document, code, expected, monkeypatch):
    # The guide's examples find the fixtures where the suite does.
    monkeypatch.setenv("VELDRIAN_FIXTURES", str(FIXTURES))
    monkeypatch.chdir(ROOT)
    out = io.StringIO()
    with contextlib.redirect_stdout(out):
        exec(compile(code, document, "exec"), {"__name__": "__docs__"})
    assert out.getvalue() == expected


def load_generator():
    return load_module("docs/gen_api.py")


def test_every_public_name_has_one_reference_page(vd):
    generator = load_generator()
    pages, unplaced = generator.assign(vd.__all__)
    assert unplaced == []
    placed = [name for names in pages.values() for name in names]
    assert sorted(placed) == sorted(vd.__all__)
    assert all(pages.values()), [page for page, names in pages.items() if not names]
    # Every page the generator writes is in the site's navigation.
    nav = (ROOT / "mkdocs.yml").read_text()
    assert all(f"api/{page}.md" in nav for page in pages)
