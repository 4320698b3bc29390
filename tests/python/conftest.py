import pytest

from helpers import FIXTURES


def pytest_sessionstart(session):
    # Tests read the real products in place: without them a run would fail
    # in hundreds of places for one reason, so it stops here with that reason.
    if not FIXTURES.is_dir():
        pytest.exit(f"fixtures folder not found: {FIXTURES} (set VELDRIAN_FIXTURES)", returncode=4)


@pytest.fixture(scope="session")
def vd():
    from veldrian import _veldrian

    return _veldrian


@pytest.fixture(scope="session")
def fixtures_dir():
    return FIXTURES
