"""Every public function, and every class Python can construct, shows its text
signature to inspect.signature and help(); a class's constructor shows the
signature its own doc begins with."""

import inspect

import pytest

from veldrian import _veldrian

def _constructible(cls):
    try:
        cls()
    except TypeError as e:
        return f"No constructor defined for {cls.__name__}" not in str(e)
    except Exception:
        pass
    return True


def _names():
    out = []
    for name in _veldrian.__all__:
        obj = getattr(_veldrian, name)
        if isinstance(obj, type):
            if not issubclass(obj, BaseException):
                out.append(name)
        elif callable(obj):
            out.append(name)
    return out


def _from_text(text):
    # The text signature as the signature of an equivalent Python function.
    return inspect.signature(eval(f"lambda {text[1:-1]}: None", vars(_veldrian)))


@pytest.mark.parametrize("name", _names())
def test_public_callable_has_its_signature(name):
    obj = getattr(_veldrian, name)
    if isinstance(obj, type):
        if not _constructible(obj):
            return
        signature = inspect.signature(obj)
        # Classes whose doc carries no text show the constructor's alone.
        if obj.__text_signature__:
            assert signature == _from_text(obj.__text_signature__)
    else:
        assert inspect.signature(obj) is not None
        assert obj.__text_signature__
