"""Apparent places from a ground site: ``observe_spk_body`` of the Moon from
the DE430 excerpt (goal <= 40 us per call) against skyfield in the same run,
per call (``(earth + topos).at(t).observe(moon).apparent().altaz()``) and
vectorised over an array of times (the figure per epoch).

Best of several runs each. The fixture is looked up under VELDRIAN_FIXTURES
(default ../shared/fixtures).
"""


from timing import FIXTURES_DIR, best_of

KERNEL = FIXTURES_DIR / "spk" / "de430-2015-03-02.bsp"
START_US = 1425254400_000000  # 2015-03-02T00:00Z
CALLS = 2000


def main():
    from veldrian import _veldrian as vd

    kernel = vd.load_spk(KERNEL)
    epochs = [START_US + i * 60_000_000 for i in range(CALLS)]

    def ours():
        for epoch in epochs:
            vd.observe_spk_body(52.0, 13.0, 0.1, epoch, kernel, 301)

    per_call = best_of(ours, 5) / CALLS
    print(f"body_observe: observe_spk_body {per_call * 1e6:.1f} us per call (goal <= 40 us)")
    try:
        from skyfield.api import load, wgs84

        eph = load(str(KERNEL))
        ts = load.timescale(builtin=True)
        site = eph["earth"] + wgs84.latlon(52.0, 13.0, elevation_m=100.0)
        moon = eph["moon"]
        few = [ts.utc(2015, 3, 2, 0, i) for i in range(200)]

        def peer_calls():
            for t in few:
                site.at(t).observe(moon).apparent().altaz()

        many = ts.utc(2015, 3, 2, 0, range(CALLS))
        peer_call = best_of(peer_calls, 3) / len(few)
        peer_vector = best_of(lambda: site.at(many).observe(moon).apparent().altaz(), 3) / CALLS
        print(f"body_observe: skyfield per call {peer_call * 1e6:.0f} us ({peer_call / per_call:.0f}x), "
              f"vectorised {peer_vector * 1e6:.1f} us per epoch ({peer_vector / per_call:.2f}x)")
    except ImportError:
        print("body_observe: skyfield not installed, its rows skipped")


if __name__ == "__main__":
    main()
