"""Archive listing reads and the issue schedule against their peers.

- `data_parse_archive_listing` on a synthesised 300,000-row semicolon full
  listing (about 23 MB), Python list included: goal at most 110 ms and at
  least 8 times faster than Python's `csv` module with dict de-duplication.
- The same on a 100,000-link autoindex page against `htmllistparse.parse`
  over BeautifulSoup: goal at least 20 times faster.
- `data_next_issue_due` for igs_ult: goal at most 1 ms per call.
"""

import csv
import io

from timing import best_of, size


def semicolon_listing(rows):
    lines = []
    for i in range(rows):
        year = 2000 + i % 25
        doy = 1 + i % 365
        lines.append(
            f"CODE/{year}/COD{i:07d}_{year}{doy:03d}0000_01D_05M_ORB.SP3.gz;"
            f"{1000 + i};f;{year}-01-{1 + i % 28:02d} 08:{i % 60:02d}\n"
        )
    return "".join(lines)


def csv_peer(body):
    seen = {}
    for row in csv.reader(io.StringIO(body), delimiter=";"):
        name = row[0]
        if not name or name.endswith("/"):
            continue
        modified = row[3] if row[3] not in ("", "-1") else None
        if name not in seen or seen[name] is None:
            seen[name] = modified
    return list(seen.items())


def autoindex_page(links):
    rows = "\n".join(
        f'<a href="IGS0OPSULT_2024{1 + i % 365:03d}0000_02D_15M_ORB_{i:06d}.SP3.gz">'
        f"IGS0OPSULT_{i:06d}.SP3.gz</a>      2024-03-{1 + i % 28:02d} 08:15  301K"
        for i in range(links)
    )
    return (
        "<html><head><title>Index of /products/2305</title></head><body><h1>Index of /products/2305</h1>"
        f'<pre><a href="?C=N;O=D">Name</a>\n<hr><a href="../">../</a>\n{rows}\n<hr></pre></body></html>\n'
    )


def main():
    from veldrian import _veldrian as vd

    print(f"{'bench_data_listings':<34}{'ours':>12}{'peer':>14}{'ratio':>8}")
    body = semicolon_listing(size(300_000, 3_000))
    ours = vd.data_parse_archive_listing(body)
    assert ours == csv_peer(body)
    a = best_of(lambda: vd.data_parse_archive_listing(body), 7)
    b = best_of(lambda: csv_peer(body), 3)
    print(f"{'semicolon 300k rows (%.0f MB)' % (len(body) / 1e6):<34}{a * 1e3:>9.1f} ms{b * 1e3:>11.1f} ms{b / a:>8.1f}")

    try:
        import htmllistparse
        from bs4 import BeautifulSoup
    except ImportError:
        print("bench_data_listings: htmllistparse or bs4 not installed, autoindex skipped")
    else:
        page = autoindex_page(size(100_000, 1_000))
        ours = vd.data_parse_archive_listing(page)
        _, theirs = htmllistparse.parse(BeautifulSoup(page, "html.parser"))
        assert [name for name, _ in ours] == [entry.name for entry in theirs]
        a = best_of(lambda: vd.data_parse_archive_listing(page), 5)
        b = best_of(lambda: htmllistparse.parse(BeautifulSoup(page, "html.parser")), 1)
        print(f"{'autoindex 100k links':<34}{a * 1e3:>9.1f} ms{b * 1e3:>11.1f} ms{b / a:>8.1f}")

    n = 200
    a = best_of(lambda: [vd.data_next_issue_due("igs_ult", "sp3", 2024, 3, 10, 3, 0, 1) for _ in range(n)], 5) / n
    print(f"{'next_issue_due igs_ult per call':<34}{a * 1e3:>9.3f} ms")


if __name__ == "__main__":
    main()
