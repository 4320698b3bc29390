"""Product catalogue functions: centres, samples, dates, file names, archive
locations, identities and the catalogue's ValueError detail."""

import json

import pytest

B_IGS = "https://igs.bkg.bund.de/root_ftp/IGS"
B_CODE = "https://ftp.aiub.unibe.ch/download"
B_GFZ = "https://isdc-data.gfz.de/gnss/products"

CATALOG_FUNCTIONS = [
    "data_centers",
    "data_content_types",
    "data_allowed_hosts",
    "data_center_entry",
    "data_default_sample",
    "data_default_sample_for_date",
    "data_supported_samples",
    "data_product_sample",
    "data_product_solution_class",
    "data_sp3_content_start_convention",
    "data_gps_week",
    "data_day_of_year",
    "data_predicted_day_offset",
    "data_canonical_filename",
    "data_archive_url",
    "data_archive_compression",
    "data_product_identity",
    "data_distribution_location_for_identity",
    "data_skadi_source_entry",
    "data_space_weather_source_entry",
    "data_space_weather_filename",
    "data_space_weather_archive_url",
    "data_space_weather_cache_relpath",
    "data_skadi_tile_id",
    "data_skadi_band",
    "data_skadi_archive_url",
    "data_terrain_tile_index",
    "data_dted_tile_filename",
    "data_dted_block_dir",
    "data_dted_cache_relpath",
    "data_parse_skadi_tile_id",
    "data_hgt_to_dted",
    "data_ultra_issue_candidates",
    "data_ultra_sp3_locations",
    "data_latest_ultra_issue",
    "data_gim_date_candidates",
    "data_predicted_ionex_line_candidates",
    "data_publication_listing_urls",
    "data_parse_archive_listing",
    "data_newest_published_product",
    "data_published_issue_age_minutes",
    "data_next_issue_due",
    "data_resolve_first_published",
]


def catalog_error(vd, call, *args):
    with pytest.raises(ValueError) as info:
        getattr(vd, call)(*args)
    assert type(info.value) is ValueError
    detail = info.value.detail
    assert list(detail)[-3:] == ["family", "kind", "message"]
    assert detail["family"] == "DataCatalogError"
    assert detail["message"] == str(info.value)
    return detail


def test_functions_are_registered_in_catalogue_order(vd):
    names = [name for name in vd.__all__ if name.startswith("data_") and name in CATALOG_FUNCTIONS]
    assert names == CATALOG_FUNCTIONS and len(names) == 43
    sig = vd.data_canonical_filename.__text_signature__
    assert sig == "(center_code, product_code, year, month, day, sample, issue)"
    assert vd.data_product_identity.__text_signature__ == (
        "(center_code, product_code, year, month, day, sample, issue, span, official_filename)"
    )


def test_tables(vd):
    centers = vd.data_centers()
    assert centers[0] == "cod_rap" and centers[3] == "igs" and len(centers) == 12
    assert vd.data_content_types() == ["sp3", "clk", "nav", "ionex"]
    hosts = vd.data_allowed_hosts()
    assert len(hosts) == 11 and len(set(hosts)) == 11
    protocol, host, types, issues = vd.data_center_entry("wum_nrt")
    assert (protocol, types, len(issues), issues[0], issues[-1]) == ("ftp", ["sp3"], 24, "0000", "2300")
    assert host in hosts
    assert vd.data_center_entry("cod")[0] == "https"
    assert vd.data_center_entry("cod")[2:] == (["sp3", "clk", "ionex"], [])
    assert vd.data_center_entry("igs")[2] == ["sp3", "nav"]
    assert vd.data_archive_compression("cod_ult", "sp3") == "none"
    assert vd.data_archive_compression("cod", "sp3") == "gzip"
    assert vd.data_product_solution_class("cod_prd1", "ionex") == "predicted"
    assert vd.data_product_solution_class("igs", "nav") == "broadcast"


@pytest.mark.parametrize(
    "call, args, result",
    [
        ("data_supported_samples", ("gfz_ult", "sp3", 2021, 5, 15, None), ["15M", "05M"]),
        ("data_supported_samples", ("gfz_ult", "sp3", 2021, 5, 15, "0300"), ["15M"]),
        ("data_supported_samples", ("gfz_ult", "sp3", 2021, 5, 16, "0000"), ["05M"]),
        ("data_supported_samples", ("esa_ult", "sp3", 2025, 2, 2, "0600"), ["15M"]),
        ("data_supported_samples", ("esa_ult", "sp3", 2025, 2, 2, "1200"), ["05M"]),
        ("data_supported_samples", ("cod", "sp3", 2017, 8, 5, None), ["15M"]),
        ("data_supported_samples", ("cod", "sp3", 2017, 8, 6, None), ["05M"]),
        ("data_supported_samples", ("cod_rap", "ionex", 2024, 1, 1, None), ["01H"]),
        ("data_default_sample", ("esa", "clk"), "30S"),
        ("data_default_sample_for_date", ("gfz", "sp3", 2021, 5, 17), "15M"),
        ("data_default_sample_for_date", ("gfz", "sp3", 2021, 5, 18), "05M"),
        ("data_default_sample_for_date", ("cod", "ionex", 1997, 2, 10), "02H"),
        ("data_product_sample", ("esa_ult", "sp3", 2025, 2, 2, "0600"), "15M"),
        ("data_product_sample", ("esa_ult", "sp3", 2025, 2, 2, "1200"), "05M"),
        ("data_product_sample", ("gfz_ult", "sp3", 2021, 5, 15, "0300"), "15M"),
        ("data_gps_week", (2022, 11, 27), 2238),
        ("data_day_of_year", (2024, 12, 31), 366),
        ("data_sp3_content_start_convention", ("gfz_ult", 2021, 5, 1, "0000"), ("filename_epoch_minus_one_day", -86400)),
        ("data_sp3_content_start_convention", ("gfz_ult", 2022, 9, 7, "0000"), ("filename_epoch", 0)),
        ("data_sp3_content_start_convention", ("gfz_ult", 2022, 9, 8, "0600"), ("filename_epoch_minus_one_day", -86400)),
        ("data_sp3_content_start_convention", ("gfz_ult", 2022, 9, 8, "0900"), ("filename_epoch", 0)),
        ("data_sp3_content_start_convention", ("igs_ult", 2024, 1, 1, "1800"), ("filename_epoch", 0)),
    ],
)
def test_samples_dates_and_conventions(vd, call, args, result):
    assert getattr(vd, call)(*args) == result


@pytest.mark.parametrize(
    "args, name, url",
    [
        (("igs", "sp3", 2024, 1, 1, None, None), "IGS0OPSFIN_20240010000_01D_15M_ORB.SP3",
         B_IGS + "/products/2295/IGS0OPSFIN_20240010000_01D_15M_ORB.SP3.gz"),
        (("igs", "sp3", 2022, 11, 27, None, None), "IGS0OPSFIN_20223310000_01D_15M_ORB.SP3",
         B_IGS + "/products/2238/IGS0OPSFIN_20223310000_01D_15M_ORB.SP3.gz"),
        (("igs", "nav", 2024, 3, 5, None, None), "BRDC00WRD_R_20240650000_01D_MN.rnx",
         B_IGS + "/BRDC/2024/065/BRDC00WRD_R_20240650000_01D_MN.rnx.gz"),
        (("cod", "sp3", 2020, 6, 15, "05M", None), "COM21101.EPH", B_CODE + "/CODE_MGEX/CODE/2020/COM21101.EPH.Z"),
        (("cod", "ionex", 2021, 2, 10, None, None), "CODG0410.21I", B_CODE + "/CODE/2021/CODG0410.21I.Z"),
        (("cod", "ionex", 2023, 5, 20, None, None), "COD0OPSFIN_20231400000_01D_01H_GIM.INX",
         B_CODE + "/CODE/2023/COD0OPSFIN_20231400000_01D_01H_GIM.INX.gz"),
        (("cod_prd1", "ionex", 2024, 1, 1, None, None), "COD0OPSP0D_20240010000_01D_01H_GIM.INX",
         B_CODE + "/CODE/IONO/PRD/COD0OPSP0D_20240010000_01D_01H_GIM.INX.gz"),
        (("cod_prd2", "ionex", 2024, 1, 1, None, None), "COD0OPSP1D_20240010000_01D_01H_GIM.INX",
         B_CODE + "/CODE/IONO/PRD/COD0OPSP1D_20240010000_01D_01H_GIM.INX.gz"),
        (("cod_ult", "sp3", 2024, 1, 1, None, "0000"), "COD0OPSULT_20240010000_01D_05M_ORB.SP3",
         B_CODE + "/CODE/COD0OPSULT_20240010000_01D_05M_ORB.SP3"),
        (("gfz_ult", "sp3", 2024, 1, 1, None, "0300"), "GFZ0OPSULT_20240010300_02D_05M_ORB.SP3",
         B_GFZ + "/ultra/w2295/GFZ0OPSULT_20240010300_02D_05M_ORB.SP3.gz"),
        (("gfz", "clk", 2024, 1, 1, None, None), "GFZ0OPSRAP_20240010000_01D_30S_CLK.CLK",
         B_GFZ + "/rapid/w2295/GFZ0OPSRAP_20240010000_01D_30S_CLK.CLK.gz"),
    ],
)
def test_names_and_archive_urls(vd, args, name, url):
    assert vd.data_canonical_filename(*args) == name
    assert vd.data_archive_url(*args) == url


def test_legacy_igs_final_is_named_but_not_on_the_direct_archive(vd):
    assert vd.data_canonical_filename("igs", "sp3", 2022, 11, 26, None, None) == "igs22376.sp3"
    detail = catalog_error(vd, "data_archive_url", "igs", "sp3", 2022, 11, 26, None, None)
    assert detail == {
        "source": "direct",
        "center": "igs",
        "product_type": "sp3",
        "date": "2022-11-26",
        "family": "DataCatalogError",
        "kind": "unsupported_distribution_era",
        "message": "distributor direct has no cataloged igs/sp3 layout for 2022-11-26",
    }


@pytest.mark.parametrize(
    "published, args",
    [
        ("COD0MGXFIN_20230500000_01D_05M_ORB.SP3.gz", ("cod", "sp3", 2023, 2, 19, None, None)),
        ("ESA0OPSULT_20232320600_02D_15M_ORB.SP3.gz", ("esa_ult", "sp3", 2023, 8, 20, None, "0600")),
    ],
)
def test_published_fixture_names_are_canonical(vd, fixtures_dir, published, args):
    assert (fixtures_dir / "sp3" / published).is_file()
    assert vd.data_canonical_filename(*args) + ".gz" == published
    assert vd.data_archive_url(*args).endswith("/" + published)


def test_ultra_rapid_product_before_its_naming_era(vd, fixtures_dir):
    assert (fixtures_dir / "sp3" / "igu16295_00.sp3").is_file()
    detail = catalog_error(vd, "data_canonical_filename", "igs_ult", "sp3", 2011, 3, 31, None, "0000")
    assert detail["kind"] == "unsupported_product_era"
    assert (detail["center"], detail["product_type"], detail["date"]) == ("igs_ult", "sp3", "2011-03-31")


@pytest.mark.parametrize(
    "call, args, kind, fields",
    [
        ("data_canonical_filename", ("IGS", "sp3", 2024, 1, 1, None, None), "unknown_center", {"value": "IGS"}),
        ("data_canonical_filename", (" igs", "x", 2023, 2, 29, None, None), "unknown_center", {"value": " igs"}),
        ("data_canonical_filename", ("igs", "SP3", 2023, 2, 29, None, None), "unknown_product_type",
         {"value": "SP3"}),
        ("data_canonical_filename", ("igs", "ionex", 2023, 2, 29, None, None), "invalid_date",
         {"year": 2023, "month": 2, "day": 29}),
        ("data_canonical_filename", ("igs", "ionex", 2024, 1, 1, None, None), "no_open_mirror",
         {"center": "igs", "product_type": "ionex"}),
        ("data_canonical_filename", ("gfz", "ionex", 2024, 1, 1, None, None), "unsupported_product",
         {"center": "gfz", "product_type": "ionex"}),
        ("data_canonical_filename", ("igs", "sp3", 2024, 1, 1, None, "0000"), "unexpected_issue", {"center": "igs"}),
        ("data_canonical_filename", ("igs_ult", "sp3", 2024, 1, 1, None, None), "missing_issue",
         {"center": "igs_ult"}),
        ("data_canonical_filename", ("igs_ult", "sp3", 2024, 1, 1, None, "0300"), "unsupported_issue",
         {"center": "igs_ult", "issue": "0300"}),
        ("data_canonical_filename", ("igs_ult", "sp3", 2024, 1, 1, None, "24:0"), "invalid_issue",
         {"value": "24:0"}),
        ("data_canonical_filename", ("igs", "sp3", 2024, 1, 1, "05m", None), "invalid_sample", {"value": "05m"}),
        ("data_canonical_filename", ("igs", "sp3", 2024, 1, 1, "05M", None), "unsupported_sample",
         {"center": "igs", "product_type": "sp3", "sample": "05M"}),
        ("data_canonical_filename", ("igs", "sp3", 1994, 1, 1, None, None), "unsupported_product_era",
         {"center": "igs", "product_type": "sp3", "date": "1994-01-01"}),
        ("data_canonical_filename", ("cod", "ionex", 1994, 12, 31, None, None), "unsupported_product_era",
         {"center": "cod", "product_type": "ionex", "date": "1994-12-31"}),
        ("data_gps_week", (1980, 1, 5), "date_before_gps_epoch", {"date": "1980-01-05"}),
        ("data_day_of_year", (2023, 2, 29), "invalid_date", {"year": 2023, "month": 2, "day": 29}),
        ("data_center_entry", ("grg",), "unknown_center", {"value": "grg"}),
        ("data_sp3_content_start_convention", ("cod_rap", 2024, 1, 1, None), "unsupported_product",
         {"center": "cod_rap", "product_type": "sp3"}),
        ("data_supported_samples", ("esa_ult", "sp3", 2025, 2, 2, "0300"), "unsupported_issue",
         {"center": "esa_ult", "issue": "0300"}),
    ],
)
def test_catalogue_refusals(vd, call, args, kind, fields):
    detail = catalog_error(vd, call, *args)
    assert detail["kind"] == kind
    assert {k: v for k, v in detail.items() if k not in ("family", "kind", "message")} == fields


def test_messages(vd):
    detail = catalog_error(vd, "data_gps_week", 1980, 1, 5)
    assert list(detail) == ["date", "family", "kind", "message"]
    assert detail["message"] == "product date 1980-01-05 is before the GPS week epoch"
    assert catalog_error(vd, "data_canonical_filename", "IGS", "sp3", 2024, 1, 1, None, None)["message"] == (
        'unknown analysis center "IGS"'
    )
    assert catalog_error(vd, "data_canonical_filename", "igs_ult", "sp3", 2024, 1, 1, None, None)["message"] == (
        "igs_ult requires an issue time"
    )


@pytest.mark.parametrize(
    "args, name, error",
    [
        ((2024, 256, 1), "month", OverflowError),
        ((2024, 1, -1), "day", OverflowError),
        ((2**31, 1, 1), "year", OverflowError),
        ((2024.0, 1, 1), "year", TypeError),
        (("2024", 1, 1), "year", TypeError),
    ],
)
def test_argument_extraction_names_the_parameter(vd, args, name, error):
    with pytest.raises(error, match=f"argument '{name}'") as info:
        vd.data_canonical_filename("IGS", "sp3", *args, None, None)
    assert not hasattr(info.value, "detail")


def test_every_parameter_is_required(vd):
    with pytest.raises(TypeError):
        vd.data_canonical_filename("igs", "sp3", 2024, 1, 1)
    assert vd.data_canonical_filename(
        center_code="igs", product_code="sp3", year=2024, month=1, day=1, sample=None, issue=None
    ).startswith("IGS0OPSFIN")


# ---- identities ----


def test_identity_json_reads_back_and_locates(vd):
    text = vd.data_product_identity("cod", "sp3", 2023, 2, 19, None, None, None, None)
    record = json.loads(text)
    assert list(record) == [
        "family", "analysis_center", "publisher", "solution_class", "campaign", "filename_version", "date",
        "issue", "span", "sample", "official_filename", "format", "format_version", "prediction_horizon_days",
    ]
    assert record["official_filename"] == "COD0MGXFIN_20230500000_01D_05M_ORB.SP3"
    assert (record["campaign"], record["issue"], record["format_version"]) == ("MGX", "0000", None)
    assert " " not in text
    vd.data_validate_product_identity(text)
    assert vd.data_distribution_location_for_identity(text, "direct") == (
        "direct",
        B_CODE + "/CODE_MGEX/CODE/2023/COD0MGXFIN_20230500000_01D_05M_ORB.SP3.gz",
        "COD0MGXFIN_20230500000_01D_05M_ORB.SP3.gz",
        "gzip",
    )
    assert vd.data_distribution_location_for_identity(text, "local_file") == (
        "local_file", None, "COD0MGXFIN_20230500000_01D_05M_ORB.SP3", "none",
    )
    nav = json.loads(vd.data_product_identity("igs", "nav", 2024, 3, 5, None, None, None, None))
    assert (nav["issue"], nav["campaign"], nav["solution_class"]) == ("", "BRD", "broadcast")
    prd = json.loads(vd.data_product_identity("cod_prd2", "ionex", 2024, 1, 1, None, None, None, None))
    assert (prd["prediction_horizon_days"], prd["official_filename"][:10]) == (2, "COD0OPSP1D")


@pytest.mark.parametrize(
    "date, suffix, compression",
    [((2022, 11, 26), ".Z", "unix_compress"), ((2022, 11, 27), ".gz", "gzip")],
)
def test_cddis_location_of_igs_finals(vd, date, suffix, compression):
    text = vd.data_product_identity("igs", "sp3", *date, None, None, None, None)
    source, url, name, packed = vd.data_distribution_location_for_identity(text, "nasa_cddis")
    official = json.loads(text)["official_filename"]
    week = vd.data_gps_week(*date)
    assert (source, name, packed) == ("nasa_cddis", official + suffix, compression)
    assert url.endswith(f"/archive/gnss/products/{week:04d}/{official}{suffix}")


@pytest.mark.parametrize(
    "request_args, kind",
    [
        (("esa", "sp3", 2024, 1, 1, None, None), "unsupported_distribution_era"),
        (("esa", "clk", 2024, 1, 1, None, None), "unsupported_distribution"),
        (("igs", "nav", 2024, 1, 1, None, None), "unsupported_distribution"),
        (("wum_nrt", "sp3", 2024, 8, 1, None, "0100"), "unsupported_distribution_era"),
        (("cod", "ionex", 2022, 11, 26, None, None), "unsupported_distribution_era"),
        (("gfz", "sp3", 2022, 11, 26, None, None), "unsupported_distribution_era"),
    ],
)
def test_cddis_refusals(vd, request_args, kind):
    text = vd.data_product_identity(*request_args, None, None)
    detail = catalog_error(vd, "data_distribution_location_for_identity", text, "nasa_cddis")
    assert detail["kind"] == kind
    assert detail["source"] == "nasa_cddis"


def test_cddis_ionex_location(vd):
    text = vd.data_product_identity("cod", "ionex", 2023, 5, 20, None, None, None, None)
    _, url, name, packed = vd.data_distribution_location_for_identity(text, "nasa_cddis")
    assert url.endswith("/archive/gnss/products/ionex/2023/140/COD0OPSFIN_20231400000_01D_01H_GIM.INX.gz")
    assert (name, packed) == ("COD0OPSFIN_20231400000_01D_01H_GIM.INX.gz", "gzip")


@pytest.mark.parametrize(
    "span, filename, kind, field",
    [
        ("24H", None, "invalid_span", None),
        ("02D", None, "inconsistent_product_identity", "span"),
        (None, "COD0MGXFIN_20230500000_01D_05M_ORB.SP3.gz", "inconsistent_product_identity", "official_filename"),
        (None, "x..y", "invalid_official_filename", None),
        (None, "a\\b", "invalid_official_filename", None),
    ],
)
def test_identity_overrides_are_validated(vd, span, filename, kind, field):
    detail = catalog_error(vd, "data_product_identity", "cod", "sp3", 2023, 2, 19, None, None, span, filename)
    assert detail["kind"] == kind
    if field:
        assert detail["field"] == field


def test_identity_overrides_that_agree_are_kept(vd):
    text = vd.data_product_identity(
        "cod", "sp3", 2023, 2, 19, None, None, "01D", "COD0MGXFIN_20230500000_01D_05M_ORB.SP3"
    )
    assert json.loads(text)["span"] == "01D"


@pytest.mark.parametrize(
    "identity, source, message",
    [
        ("{}", "direct", "missing field `family` at line 1 column 2"),
        (None, "Direct", "unknown distribution source"),
    ],
)
def test_location_reader_refusals_are_plain(vd, identity, source, message):
    text = identity or vd.data_product_identity("igs", "sp3", 2024, 1, 1, None, None, None, None)
    with pytest.raises(ValueError, match=message) as info:
        vd.data_distribution_location_for_identity(text, source)
    assert not hasattr(info.value, "detail")
    if source == "direct":
        with pytest.raises(ValueError, match=message):
            vd.data_validate_product_identity(text)
