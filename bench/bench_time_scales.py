"""UTC to TAI and UTC to TT over 1,000,000 instants.

The conversion is the TAI - UTC lookup per UTC date (leap_seconds_batch)
followed by the offset additions on the J2000-second axis. Reference figures
come from astropy's Time(...).tai and pyerfa's dat on the same inputs, when
those packages are installed (bench/requirements.txt).
"""

import time

import numpy as np

N = 1_000_000
REPEATS = 5


def _inputs():
    rng = np.random.default_rng(20240101)
    days = rng.integers(0, 365 * 50, size=N)  # 1975 .. 2025
    base = np.datetime64("1975-01-01")
    dates = (base + days.astype("timedelta64[D]")).astype("datetime64[D]")
    years = dates.astype("datetime64[Y]").astype(np.int64) + 1970
    months = dates.astype("datetime64[M]").astype(np.int64) % 12 + 1
    mdays = (dates - dates.astype("datetime64[M]")).astype(np.int64) + 1
    ymd = np.ascontiguousarray(np.stack([years, months, mdays], axis=1).astype(np.int64))
    sod = rng.uniform(0.0, 86400.0, size=N)
    return ymd, sod


def _best(fn):
    best = float("inf")
    out = None
    for _ in range(REPEATS):
        start = time.perf_counter()
        out = fn()
        best = min(best, time.perf_counter() - start)
    return best, out


def main():
    from veldrian import _veldrian as vd

    ymd, sod = _inputs()
    def veldrian_tai_tt():
        dat = vd.leap_seconds_batch(ymd)
        tai = sod + dat
        tt = tai + 32.184
        return dat, tai, tt

    t_vd, (dat, _, _) = _best(veldrian_tai_tt)
    rate = N / t_vd
    print(f"time_scales: UTC->TAI and UTC->TT, {N} instants: {t_vd * 1e3:.1f} ms, {rate / 1e6:.1f} M conversions/s")

    try:
        import erfa
    except ImportError:
        print("time_scales: pyerfa not installed, no comparison")
        erfa = None
    if erfa is not None:
        fd = sod / 86400.0
        t_erfa, erfa_dat = _best(lambda: erfa.dat(ymd[:, 0], ymd[:, 1], ymd[:, 2], fd))
        assert np.array_equal(erfa_dat, dat), "TAI-UTC differs from erfa.dat"
        print(f"time_scales: erfa.dat {t_erfa * 1e3:.1f} ms; ratio {t_erfa / t_vd:.1f} (erfa time / veldrian time)")

    try:
        from astropy.time import Time
    except ImportError:
        print("time_scales: astropy not installed, no comparison")
        return
    import warnings

    # 00:00 of each date as a Julian date, from the day number, for astropy.
    y, m, d = ymd[:, 0], ymd[:, 1], ymd[:, 2]
    yy = np.where(m < 3, y - 1, y)
    mm = (m + 9) % 12
    jd_day = (1461 * (yy + 4716)) // 4 + (153 * mm + 2) // 5 + d - (3 * ((yy + 4900) // 100)) // 4 - 1364 - 0.5
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")

        def astropy_tai():
            return Time(jd_day, sod / 86400.0, format="jd", scale="utc").tai

        t_astropy, tai = _best(astropy_tai)
    check = ((tai.jd1 - jd_day) + tai.jd2) * 86400.0 - sod
    # astropy stretches a leap-second day to 86401 s, so day fractions on
    # those days name other instants; compare the ordinary days only. The
    # day-number arithmetic runs past the month end, so day + 1 is the next day.
    next_day = ymd.copy()
    next_day[:, 2] += 1
    ordinary = vd.leap_seconds_batch(next_day) == dat
    assert np.allclose(check[ordinary], dat[ordinary], atol=1e-5), "TAI-UTC differs from astropy"
    print(f"time_scales: astropy Time(...).tai {t_astropy * 1e3:.1f} ms; ratio {t_astropy / t_vd:.1f} (astropy time / veldrian time)")


if __name__ == "__main__":
    main()
