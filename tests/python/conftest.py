import pathlib

import pytest

FIXTURES = pathlib.Path(__file__).resolve().parents[3] / "shared" / "fixtures"


@pytest.fixture(scope="session")
def vd():
    from veldrian import _veldrian

    return _veldrian


@pytest.fixture(scope="session")
def fixtures_dir():
    return FIXTURES
