"""veldrian: GNSS data processing and positioning, astrodynamics and geodesy.

The whole public surface lives in the compiled extension ``veldrian._veldrian``.
"""

from veldrian import _veldrian
from veldrian._veldrian import *  # noqa: F401,F403
from veldrian._version import __version__

__all__ = list(_veldrian.__all__)
