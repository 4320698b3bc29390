"""SPK kernels: loading the DE430 excerpt and resolving the Earth's
barycentric state, against jplephem in the same run.

- ``load_spk`` of the 9 kB excerpt from bytes (goal <= 20 us) against
  jplephem's ``SPK.open`` of the same file (which maps it and reads its
  summaries).
- ``Spk.state(399, 0, et)`` with both position and velocity read (goal
  <= 3 us per call) against jplephem, which sums the Earth-Moon barycentre
  and Earth segments itself: per call with ``compute_and_differentiate``,
  and vectorised over an array of epochs (the figure per epoch).
- The core query alone, ``veldrian_bench_spk`` (bench/cpp/bench_spk.cpp,
  goal <= 0.3 us).

Best of several runs each. The fixture is looked up under
VELDRIAN_FIXTURES (default ../shared/fixtures).
"""

import subprocess

from timing import FIXTURES_DIR, best_of, native_program

KERNEL = FIXTURES_DIR / "spk" / "de430-2015-03-02.bsp"
QUERIES = 20_000
ET0 = 478267200.0


def main():
    from veldrian import _veldrian as vd

    data = KERNEL.read_bytes()
    load = best_of(lambda: vd.load_spk(data), 2000)
    kernel = vd.load_spk(data)
    epochs = [ET0 + 34.0 * i for i in range(QUERIES)]

    def ours():
        state = kernel.state
        for et in epochs:
            s = state(399, 0, et)
            s.position_km
            s.velocity_km_s

    per_state = best_of(ours, 5) / QUERIES
    print(f"spk: load_spk {load * 1e6:.1f} us (goal <= 20 us), state(399, 0, et) with both arrays "
          f"{per_state * 1e6:.2f} us (goal <= 3 us)")
    try:
        import numpy as np
        from jplephem.spk import SPK

        opened = best_of(lambda: SPK.open(str(KERNEL)).close(), 200)
        peer = SPK.open(str(KERNEL))
        emb, earth = peer[0, 3], peer[3, 399]
        jd = [2451545.0 + et / 86400.0 for et in epochs[:2000]]

        def per_call():
            for t in jd:
                p1, v1 = emb.compute_and_differentiate(t)
                p2, v2 = earth.compute_and_differentiate(t)
                p1 + p2, v1 + v2

        jd_array = np.array([2451545.0 + et / 86400.0 for et in epochs])

        def vectorised():
            p1, v1 = emb.compute_and_differentiate(jd_array)
            p2, v2 = earth.compute_and_differentiate(jd_array)
            p1 + p2, v1 + v2

        call = best_of(per_call, 3) / len(jd)
        vector = best_of(vectorised, 5) / QUERIES
        print(f"spk: jplephem SPK.open {opened * 1e6:.1f} us ({opened / load:.1f}x); per call {call * 1e6:.1f} us "
              f"({call / per_state:.0f}x), vectorised {vector * 1e6:.2f} us per epoch ({vector / per_state:.2f}x)")
    except ImportError:
        print("spk: jplephem not installed, its rows skipped")
    program = native_program("spk")
    if program.exists():
        out = subprocess.run([str(program), str(KERNEL)], capture_output=True, text=True, check=True).stdout.strip()
        print(f"spk: {out} (goal <= 300 ns)")


if __name__ == "__main__":
    main()
