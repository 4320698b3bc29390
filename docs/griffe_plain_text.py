"""A Griffe extension for the API reference: the module's docstrings are
plain text, where `detail["key"]["value"]` is a subscript, not a Markdown
reference link, so a bracket that opens a quoted key outside code spans is
escaped before the docstring is rendered."""

import re

import griffe

QUOTED_KEY = re.compile(r"\[(?=[\"'])")


def escaped(text: str) -> str:
    pieces = text.split("`")
    # Even pieces lie outside code spans.
    return "`".join(QUOTED_KEY.sub(r"\\[", piece) if i % 2 == 0 else piece for i, piece in enumerate(pieces))


class PlainTextDocstrings(griffe.Extension):
    def on_instance(self, *, obj: griffe.Object, **kwargs) -> None:
        if obj.docstring is not None:
            obj.docstring.value = escaped(obj.docstring.value)
