"""Batch Sun and Moon positions from the analytic series, per epoch.

- ``sun_moon_eci`` over 10,000 epochs (goal <= 1.5 us per epoch).
- ``sun_moon_ecef`` over the same epochs (goal <= 30 us per epoch), against
  pyerfa's ``c2t06a`` vectorised over the same epochs: the celestial-to-
  terrestrial matrix alone, with no Sun or Moon, the peer's cheapest part of
  the same work.

Best of several runs each.
"""

import numpy as np

from timing import best_of

EPOCHS = 10_000
START_US = 1425254400_000000  # 2015-03-02T00:00Z


def main():
    from veldrian import _veldrian as vd

    epochs = np.array([START_US + i * 600_000_000 for i in range(EPOCHS)], dtype=np.int64)
    eci = best_of(lambda: vd.sun_moon_eci(epochs), 5) / EPOCHS
    ecef = best_of(lambda: vd.sun_moon_ecef(epochs), 5) / EPOCHS
    print(f"bodies: sun_moon_eci {eci * 1e6:.2f} us per epoch (goal <= 1.5 us), "
          f"sun_moon_ecef {ecef * 1e6:.2f} us per epoch (goal <= 30 us)")
    try:
        import erfa

        jd = 2440587.5 + epochs / 86400e6
        tt = jd + 69.184 / 86400.0

        def peer():
            erfa.c2t06a(np.full(EPOCHS, 2400000.5), tt - 2400000.5, np.full(EPOCHS, 2400000.5), jd - 2400000.5,
                        0.0, 0.0)

        matrix = best_of(peer, 3) / EPOCHS
        print(f"bodies: erfa.c2t06a vectorised {matrix * 1e6:.2f} us per epoch, matrix only ({matrix / ecef:.1f}x)")
    except ImportError:
        print("bodies: pyerfa not installed, its row skipped")


if __name__ == "__main__":
    main()
