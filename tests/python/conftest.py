import signal

import pytest

from helpers import FIXTURES


def pytest_sessionstart(session):
    # Tests read the real products in place: without them a run would fail
    # in hundreds of places for one reason, so it stops here with that reason.
    if not FIXTURES.is_dir():
        pytest.exit(f"fixtures folder not found: {FIXTURES} (set VELDRIAN_FIXTURES)", returncode=4)
    # A run started where Ctrl-C is ignored (under nohup, as a background
    # job of a script) would pass that on to every child the Ctrl-C tests
    # start, and Python installs no handler for a signal it finds ignored.
    if signal.getsignal(signal.SIGINT) is signal.SIG_IGN:
        signal.signal(signal.SIGINT, signal.default_int_handler)


@pytest.fixture(scope="session")
def vd():
    from veldrian import _veldrian

    return _veldrian


@pytest.fixture(scope="session")
def fixtures_dir():
    return FIXTURES
