"""Archive listings: where to list, the three listing grammars, and the
choice of the first published candidate, the newest issue and the
ultra-rapid SP3 locations."""

import pytest

ESA_ULT_0600 = "ESA0OPSULT_20232320600_02D_15M_ORB.SP3"
ESA_ULT_0000 = "ESA0OPSULT_20232320000_02D_15M_ORB.SP3"
COD_FIN = "COD0MGXFIN_20230500000_01D_05M_ORB.SP3"


def reason_of(vd, body):
    with pytest.raises(ValueError) as info:
        vd.data_parse_archive_listing(body)
    detail = info.value.detail
    assert detail["kind"] == "unrecognized_archive_listing"
    assert str(info.value) == "unrecognized archive listing: " + detail["reason"]
    return detail["reason"]


def autoindex(names):
    rows = "\n".join(f'<a href="{n}">{n}</a>          2023-08-21 0{i}:15  301K' for i, n in enumerate(names))
    return f"<html><head><title>Index of /2276</title></head><body><pre>\n{rows}\n</pre></body></html>\n"


def semicolons(names):
    return "".join(f"{n};301049;f;2023-08-21 0{i}:15\n" for i, n in enumerate(names))


def ftp_list(names):
    rows = "".join(f"-rw-r--r--   1 ftp ftp  301049 Aug 21 0{i}:15 {n}\r\n" for i, n in enumerate(names))
    return "total 12\r\n" + rows


def test_listing_locations(vd):
    gfz = vd.data_publication_listing_urls("gfz", "sp3", 2024, 3, 10)
    assert [u.rsplit("/", 2)[1] for u in gfz] == ["w2305", "w2304"] and gfz[0].endswith("/rapid/w2305/")
    nav = vd.data_publication_listing_urls("igs", "nav", 2024, 3, 10)
    assert [u[-15:] for u in nav] == ["/BRDC/2024/070/", "/BRDC/2024/063/"]
    for center, product in [("cod", "sp3"), ("cod_ult", "sp3"), ("cod_prd2", "ionex")]:
        (only,) = vd.data_publication_listing_urls(center, product, 2024, 3, 10)
        assert only.endswith("/download/full_listing.csv")
    with pytest.raises(ValueError) as info:
        vd.data_publication_listing_urls("igs", "sp3", 1980, 1, 5)
    assert info.value.detail["kind"] == "date_before_gps_epoch"


@pytest.mark.parametrize(
    "body, objects",
    [
        (
            "<html><title>Index of /x</title>\n"
            '<a href="../">Parent</a> <a href="?C=M;O=A">Name</a> <a href="sub/">sub/</a> '
            '<a href="f.sp3.gz">f.sp3.gz</a>   2024-03-11 08:15  12K\n'
            '<a href="g.sp3">g.sp3</a>\n<a href="/abs">x</a><a href="http://h/x">y</a><a href="#top">t</a>'
            '<a href="">e</a><a href="h.sp3">h</a> 2024-03-12 09:00',
            [("f.sp3.gz", "2024-03-11 08:15"), ("g.sp3", None), ("h.sp3", "2024-03-12 09:00")],
        ),
        ('Index of <a href="a.sp3">a</a> 2024-03-11 08:15 <a href="b.sp3', [("a.sp3", "2024-03-11 08:15")]),
        (
            "CODE/2024/a.INX.gz;1;f;2024-03-11 08:15;extra\nCODE/2024/;0;d;-1\nCODE/b.gz;2;f;-1\nCODE/c.gz;3;f;\n",
            [("CODE/2024/a.INX.gz", "2024-03-11 08:15"), ("CODE/b.gz", None), ("CODE/c.gz", None)],
        ),
        (
            "total 48\n-rw-r--r-- 1 ftp ftp 1234 Mar 10 12:34 my file.sp3\n"
            "drwxr-xr-x 2 ftp ftp 4096 Mar 10 12:00 sub\nlrwxrwxrwx 1 ftp ftp 7 Mar 10 2023 link -> x\n",
            [("my file.sp3", "Mar 10 12:34")],
        ),
        (
            "-rw-r--r--  1 ftp ftp 1234 Mar  9 12:34 my   file.sp3\n-rw-r--r-- 1 ftp ftp 1 Mar 9\t2023 b\tc\n",
            [("my file.sp3", "Mar 9 12:34"), ("b c", "Mar 9 2023")],
        ),
        (
            "-rw-r--r-- 1 ftp ftp 1 Mar 10 12:34 a\n-rw-r--r-- 1 ftp ftp 1 Mar 11 2023 a\n",
            [("a", "Mar 10 12:34")],
        ),
        ("\n\n  \nx;y;z;2024\n", [("x", "2024")]),
        ("a;1;f;-1\na;1;f;2024-01-01\n", [("a", "2024-01-01")]),
        ("a;1;f;2023-12-31\na;1;f;2024-01-01\nb;1;f;\n", [("a", "2023-12-31"), ("b", None)]),
    ],
)
def test_parse_archive_listing(vd, body, objects):
    assert vd.data_parse_archive_listing(body) == objects


@pytest.mark.parametrize(
    "body, reason",
    [
        ("", "empty body"),
        (" \n\t\n\r\n", "empty body"),
        ('<a href="x.sp3">x</a>', "markup without an autoindex marker"),
        ("a;b;c;d\nrow;with;two\n", "CSV row without its four fields"),
        ("a;b;c;d\n;b;c;d\n", "CSV row without an archive path"),
        ("hello\n", "no known listing grammar"),
        ("total 1\n-rw-r--r-\n", "FTP LIST row without a Unix mode field"),
        ("-rw-r--r--\n", "FTP LIST row without a Unix mode field"),
        ("-rw-r--r-- 1 ftp\n", "FTP LIST file row without nine fields"),
        ("-rw-r--r-- 1 ftp ftp 1 Mar 10 12:34 a\n-rwXr--r-- 1 ftp ftp 1 Mar 10 12:34 b\n",
         "FTP LIST row without a Unix mode field"),
        ("-rw-r--r-- 1 ftp ftp 1 Mar 10 12:34 a\n x\n", "FTP LIST row without a Unix mode field"),
    ],
)
def test_listing_refusals(vd, body, reason):
    assert reason_of(vd, body) == reason


def read_semicolons(body):
    """The semicolon grammar row by row, for listings that hold only rows."""
    objects = {}
    for line in body.split("\n"):
        line = line.rstrip(" \t\r\n\v\f")
        if not line:
            continue
        path, _, _, rest = line.split(";", 3)
        if path.endswith("/"):
            continue
        modified = rest.split(";", 1)[0]
        modified = None if modified in ("", "-1") else modified
        if objects.get(path, None) is None:
            objects[path] = modified
    return list(objects.items())


@pytest.mark.parametrize("accent", ["", "é"])
def test_large_listing_matches_a_row_by_row_reading(vd, accent):
    # Thousands of rows: names listed again with and without times, and
    # times that recur many rows apart, among many distinct ones.
    rows = []
    for i in range(40_000):
        name = f"CODE/{i % 7}/f{(i * 7919) % 25_000}{accent if i % 3 == 0 else ''}.gz"
        if i % 97 == 0:
            name = f"CODE/{i % 7}/"
        modified = "" if i % 11 == 0 else "-1" if i % 13 == 0 else f"2024-{1 + i % 12:02d}-{1 + i % 28:02d} {i % 9_973:04d}"
        rows.append(f"{name};{i};f;{modified}" + ("  \r" if i % 5 == 0 else ";x" if i % 5 == 1 else ""))
    body = "\n".join(rows)
    objects = vd.data_parse_archive_listing(body)
    assert objects == read_semicolons(body)
    assert len(objects) > 20_000


def test_stamps_need_ascii_digits(vd):
    body = 'Index of <a href="a">a</a> 2024-03-1١ 08:15'
    assert vd.data_parse_archive_listing(body) == [("a", None)]


@pytest.mark.parametrize("listing", [autoindex, semicolons, ftp_list])
def test_newest_published_ultra_rapid_issue(vd, fixtures_dir, listing):
    assert (fixtures_dir / "sp3" / (ESA_ULT_0600 + ".gz")).is_file()
    names = [ESA_ULT_0000 + ".gz", ESA_ULT_0600 + ".gz", ESA_ULT_0000]
    objects = vd.data_parse_archive_listing(listing(names))
    assert [name for name, _ in objects] == names
    newest = vd.data_newest_published_product("esa_ult", "sp3", objects)
    assert newest[:5] == (2023, 8, 20, "0600", ESA_ULT_0600)
    assert newest[5] is not None


@pytest.mark.parametrize(
    "name",
    [
        "ESA0OPSULT_20232320600_02D_15M_X_ORB.SP3.gz",  # a fourth piece
        "ESA0OPSULT_20230000600_02D_15M_ORB.SP3.gz",  # day of year 000
        "ESA0OPSULT_20233670600_02D_15M_ORB.SP3.gz",  # day 367
        "ESA0OPSULT_20232320300_02D_15M_ORB.SP3.gz",  # not an issue of the centre
        "ESA0OPSULT_20232320600_01D_15M_ORB.SP3.gz",  # another span
        "ESA0OPSULT_20232320600_02D_05M_ORB.SP3.gz",  # a sample the centre did not use then
        "ESA0OPSULT_2023232060０_02D_15M_ORB.SP3.gz",  # a non-ASCII digit
        "ESA0OPSULT_20232320600_02D_15M_ORB.SP3.bz2",
    ],
)
def test_names_that_do_not_fit_are_passed_over(vd, name):
    objects = [(name, None), (ESA_ULT_0000 + ".gz", "t")]
    assert vd.data_newest_published_product("esa_ult", "sp3", objects) == (2023, 8, 20, "0000", ESA_ULT_0000, "t")
    assert vd.data_newest_published_product("esa_ult", "sp3", objects[:1]) is None


def test_newest_predicted_map_only_under_its_directory(vd):
    name = "COD0OPSP1D_20240700000_01D_01H_GIM.INX.gz"
    assert vd.data_newest_published_product("cod_prd2", "ionex", [("CODE/" + name, None)]) is None
    assert vd.data_newest_published_product("cod_prd2", "ionex", [("CODE/IONO/PRD/" + name, None)])[3:5] == (
        "0000",
        name[:-3],
    )


def test_resolve_first_published_in_a_full_listing(vd, fixtures_dir):
    assert (fixtures_dir / "sp3" / (COD_FIN + ".gz")).is_file()
    body = semicolons(["CODE_MGEX/CODE/2023/" + COD_FIN + ".gz", "CODE_MGEX/CODE/2023/", "CODE/2023/other.gz"])
    objects = vd.data_parse_archive_listing(body)
    igs = ("igs", "sp3", 2023, 2, 19, None, None)
    cod = ("cod", "sp3", 2023, 2, 19, None, None)
    assert vd.data_resolve_first_published([igs, cod], objects) == 1
    assert vd.data_resolve_first_published([cod, igs], objects) == 0
    assert vd.data_resolve_first_published([igs], objects) is None
    assert vd.data_resolve_first_published([], objects) is None


@pytest.mark.parametrize(
    "name, found",
    [
        ("CODE_MGEX/CODE/2020/COM21101.EPH.Z", True),
        ("/CODE_MGEX/CODE/2020/COM21101.EPH", True),
        ("COM21101.EPH.Z", True),
        ("CODE_MGEX/CODE/2021/COM21101.EPH.Z", False),
        ("CODE/COM21101.EPH.Z", False),
    ],
)
def test_resolve_legacy_code_names_by_directory(vd, name, found):
    candidate = ("cod", "sp3", 2020, 6, 15, "05M", None)
    assert vd.data_resolve_first_published([candidate], [(name, None)]) == (0 if found else None)


def test_candidate_refusals_raise_in_order(vd):
    good = ("cod", "sp3", 2023, 2, 19, None, None)
    with pytest.raises(ValueError) as info:
        vd.data_resolve_first_published(
            [good, ("cod", "sp3", 2023, 2, 29, None, None), ("x", "y", 1, 1, 1, None, None)], []
        )
    assert info.value.detail["kind"] == "invalid_date"
    with pytest.raises(TypeError, match="argument 'candidates'"):
        vd.data_resolve_first_published([("cod", "sp3", 2023, 2)], [])
    with pytest.raises(TypeError, match="argument 'objects'"):
        vd.data_resolve_first_published([good], [("name",)])


@pytest.mark.parametrize(
    "args, labels",
    [
        (("gfz_ult", 2021, 5, 15, "0000"), ["primary_02D_15M", "alternate_02D_05M"]),
        (("gfz_ult", 2021, 5, 15, "0300"), ["primary_02D_15M"]),
        (("esa_ult", 2025, 2, 2, "0600"), ["primary_02D_15M"]),
        (("cod_ult", 2024, 3, 10, "0000"), ["primary_01D_05M"]),
    ],
)
def test_ultra_sp3_locations(vd, args, labels):
    locations = vd.data_ultra_sp3_locations(*args)
    assert [row[0] for row in locations] == labels
    for label, span, sample, filename, url, compression in locations:
        assert label.endswith(f"_{span}_{sample}") and f"_{span}_{sample}_ORB.SP3" in filename
        assert url.endswith(filename + {"gzip": ".gz", "none": ""}[compression])


@pytest.mark.parametrize(
    "args, kind",
    [
        (("igs", 2024, 3, 10, "0000"), "unexpected_issue"),
        (("esa_ult", 2024, 3, 10, "0300"), "unsupported_issue"),
        (("igs_ult", 2011, 3, 31, "0000"), "unsupported_product_era"),
        (("ESA_ULT", 2024, 2, 30, "0000"), "unknown_center"),
    ],
)
def test_ultra_sp3_location_refusals(vd, args, kind):
    with pytest.raises(ValueError) as info:
        vd.data_ultra_sp3_locations(*args)
    assert info.value.detail["kind"] == kind


def test_parse_takes_text_only(vd):
    body = semicolons(["a.gz"]) * 3
    text = str(body)
    assert vd.data_parse_archive_listing(text) == [("a.gz", "2023-08-21 00:15")]
    with pytest.raises(TypeError, match="argument 'body'"):
        vd.data_parse_archive_listing(body.encode())
