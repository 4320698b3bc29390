"""Issue schedules: the issue due next, ultra-rapid candidates, issue ages,
predicted IONEX products and GIM dates."""

import json

import pytest


def detail_of(vd, call, *args):
    with pytest.raises(ValueError) as info:
        getattr(vd, call)(*args)
    detail = info.value.detail
    assert detail["family"] == "DataCatalogError" and detail["message"] == str(info.value)
    return detail


def test_weekly_final_considers_only_saturdays(vd):
    text, due, observed, predicted = vd.data_next_issue_due("igs", "sp3", 2024, 1, 4, 12, 0, 0)
    identity = json.loads(text)
    assert identity["date"] == "2023-12-23"
    assert due == (2024, 1, 5, 23, 59, 59)
    assert observed == ((2023, 12, 23, 0, 0, 0), (2023, 12, 24, 0, 0, 0)) and predicted is None


@pytest.mark.parametrize(
    "target, issue_date",
    [((2024, 1, 5, 23, 59, 59), "2023-12-23"), ((2024, 1, 6, 0, 0, 0), "2023-12-30")],
)
def test_a_due_time_is_still_due_at_that_second(vd, target, issue_date):
    text, *_ = vd.data_next_issue_due("igs", "sp3", *target)
    assert json.loads(text)["date"] == issue_date


@pytest.mark.parametrize(
    "target, issue, due",
    [
        ((2024, 3, 10, 3, 0, 0), "0000", (2024, 3, 10, 3, 0, 0)),
        ((2024, 3, 10, 3, 0, 1), "0600", (2024, 3, 10, 9, 0, 0)),
        ((2024, 3, 10, 9, 0, 0), "0600", (2024, 3, 10, 9, 0, 0)),
    ],
)
def test_ultra_rapid_issue_due_after_its_observed_day(vd, target, issue, due):
    text, got_due, observed, predicted = vd.data_next_issue_due("igs_ult", "sp3", *target)
    identity = json.loads(text)
    assert (identity["date"], identity["issue"], got_due) == ("2024-03-09", issue, due)
    hour = int(issue[:2])
    assert observed == ((2024, 3, 9, hour, 0, 0), (2024, 3, 10, hour, 0, 0))
    assert predicted == ((2024, 3, 10, hour, 0, 0), (2024, 3, 11, hour, 0, 0))
    assert identity["official_filename"] == f"IGS0OPSULT_2024069{issue}_02D_15M_ORB.SP3"


def test_predicted_products_are_due_before_their_day(vd):
    text, due, observed, predicted = vd.data_next_issue_due("cod_prd2", "ionex", 2024, 3, 10, 0, 0, 0)
    assert json.loads(text)["date"] == "2024-03-12"
    assert due == (2024, 3, 10, 0, 0, 0)
    assert observed is None and predicted == ((2024, 3, 12, 0, 0, 0), (2024, 3, 13, 0, 0, 0))
    text, due, _, _ = vd.data_next_issue_due("gfz", "clk", 2024, 3, 10, 0, 0, 0)
    assert (json.loads(text)["date"], due) == ("2024-03-09", (2024, 3, 10, 15, 45, 0))


def test_gfz_ultra_content_starting_a_day_early(vd):
    text, due, observed, predicted = vd.data_next_issue_due("gfz_ult", "sp3", 2021, 5, 1, 0, 0, 0)
    assert (json.loads(text)["date"], json.loads(text)["issue"]) == ("2021-05-01", "0000")
    assert observed == ((2021, 4, 30, 0, 0, 0), (2021, 5, 1, 0, 0, 0))
    assert predicted == ((2021, 5, 1, 0, 0, 0), (2021, 5, 2, 0, 0, 0))
    assert due == (2021, 5, 1, 2, 50, 0)


@pytest.mark.parametrize(
    "args, kind, fields",
    [
        (("wum_nrt", "sp3", 2024, 8, 1, 0, 0, 0), "unsupported_nominal_schedule",
         {"center": "wum_nrt", "product_type": "sp3"}),
        (("igs", "nav", 2024, 3, 10, 0, 0, 0), "unsupported_nominal_schedule",
         {"center": "igs", "product_type": "nav"}),
        (("igs", "ionex", 2024, 3, 10, 0, 0, 0), "no_open_mirror", {"center": "igs", "product_type": "ionex"}),
        (("IGS", "sp3", 2024, 2, 30, 0, 0, 0), "invalid_date", {"year": 2024, "month": 2, "day": 30}),
        (("IGS", "sp3", 2024, 3, 10, 24, 0, 0), "invalid_date_time", {"hour": 24, "minute": 0, "second": 0}),
        (("IGS", "sp3", 2024, 3, 10, 0, 0, 0), "unknown_center", {"value": "IGS"}),
        (("igs", "SP3", 2024, 3, 10, 0, 0, 0), "unknown_product_type", {"value": "SP3"}),
        (("igs", "sp3", 1980, 1, 20, 0, 0, 0), "date_before_gps_epoch", {"date": "1979-12-23"}),
    ],
)
def test_next_issue_refusals(vd, args, kind, fields):
    detail = detail_of(vd, "data_next_issue_due", *args)
    assert detail["kind"] == kind
    assert {k: v for k, v in detail.items() if k not in ("family", "kind", "message")} == fields


def test_hour_out_of_range_is_an_argument_error(vd):
    with pytest.raises(OverflowError, match="argument 'hour'"):
        vd.data_next_issue_due("igs", "sp3", 2024, 3, 10, 256, 0, 0)


def test_ultra_issue_candidates(vd):
    early = vd.data_ultra_issue_candidates("gfz_ult", 2024, 3, 10, 4, 59, 59)
    assert early[:2] == [(2024, 3, 10, "0300"), (2024, 3, 10, "0000")]
    assert early[2:] == [(2024, 3, 9, f"{h:02d}00") for h in range(21, -1, -3)]
    assert vd.data_ultra_issue_candidates("gfz_ult", 2024, 3, 10, 5, 0, 0) == early
    assert vd.data_ultra_issue_candidates("gfz_ult", 2024, 3, 10, 6, 0, 0)[0] == (2024, 3, 10, "0600")
    # The first day of a naming era has no earlier day to offer.
    assert vd.data_ultra_issue_candidates("esa_ult", 2022, 10, 4, 0, 0, 0) == [(2022, 10, 4, "0000")]


@pytest.mark.parametrize(
    "available, result",
    [
        (None, (2024, 3, 10, "0300")),
        ([], (2024, 3, 10, "0300")),
        ([(2024, 3, 9, "2100"), (2024, 3, 9, "1800")], (2024, 3, 9, "2100")),
    ],
)
def test_latest_ultra_issue(vd, available, result):
    assert vd.data_latest_ultra_issue("gfz_ult", 2024, 3, 10, 4, 59, 59, available) == result


@pytest.mark.parametrize(
    "available, kind",
    [
        ([(2024, 3, 10, "0600")], "no_available_ultra_issue"),
        ([(2024, 3, 10, "06:00")], "invalid_issue"),
        ([(2024, 2, 30, "0600")], "invalid_date"),
    ],
)
def test_latest_ultra_issue_refusals(vd, available, kind):
    assert detail_of(vd, "data_latest_ultra_issue", "gfz_ult", 2024, 3, 10, 4, 59, 59, available)["kind"] == kind


@pytest.mark.parametrize(
    "call, args, kind",
    [
        ("data_ultra_issue_candidates", ("igs", 2024, 3, 10, 0, 0, 0), "unsupported_product"),
        ("data_ultra_issue_candidates", ("cod_rap", 2024, 3, 10, 0, 0, 0), "unsupported_product"),
        ("data_ultra_issue_candidates", ("igs_ult", 2011, 3, 31, 0, 0, 0), "unsupported_product_era"),
        ("data_ultra_issue_candidates", ("igs_ult", 2024, 3, 10, 0, 60, 0), "invalid_date_time"),
    ],
)
def test_ultra_candidate_refusals(vd, call, args, kind):
    assert detail_of(vd, call, *args)["kind"] == kind


@pytest.mark.parametrize(
    "now, minutes",
    [((2024, 3, 10, 0, 30, 59), 390), ((2024, 3, 9, 17, 0, 0), -60)],
)
def test_published_issue_age(vd, now, minutes):
    assert vd.data_published_issue_age_minutes(2024, 3, 9, "1800", "any name", *now) == minutes


def test_published_issue_age_refusals(vd):
    assert detail_of(vd, "data_published_issue_age_minutes", 2024, 3, 9, "18", "x", 2024, 3, 10, 0, 0, 0)[
        "kind"
    ] == "invalid_issue"
    detail = detail_of(vd, "data_published_issue_age_minutes", 2024, 2, 30, "18", "x", 2024, 2, 31, 0, 0, 0)
    assert (detail["kind"], detail["day"]) == ("invalid_date", 30)


def test_predicted_ionex_lines_and_gim_dates(vd):
    rows = vd.data_predicted_ionex_line_candidates(2024, 3, 10, None)
    assert [row[:6] for row in rows] == [
        ("cod_prd1", 2024, 3, 10, "01H", ""),
        ("cod_prd2", 2024, 3, 10, "01H", ""),
    ]
    assert rows[0][6] == "COD0OPSP0D_20240700000_01D_01H_GIM.INX"
    assert rows[1][7].endswith("/CODE/IONO/PRD/COD0OPSP1D_20240700000_01D_01H_GIM.INX.gz")
    assert detail_of(vd, "data_predicted_ionex_line_candidates", 2024, 3, 10, "02H")["kind"] == "unsupported_sample"
    assert vd.data_gim_date_candidates("cod_prd2", 2024, 3, 10, 2) == [(2024, 3, 11), (2024, 3, 10), (2024, 3, 9)]
    assert vd.data_gim_date_candidates("cod", 2024, 3, 1, 1) == [(2024, 3, 1), (2024, 2, 29)]
    assert vd.data_gim_date_candidates("esa", 2024, 3, 10, 0) == [(2024, 3, 10)]
    assert [vd.data_predicted_day_offset(c) for c in ("cod_prd1", "cod_prd2", "igs")] == [0, 1, 0]


@pytest.mark.parametrize(
    "args, kind",
    [
        (("cod", 2024, 3, 10, 4294967295), "date_out_of_range"),
        (("cod_prd2", 9999, 12, 31, 0), "date_out_of_range"),
        (("igs", 2024, 3, 10, 1), "no_open_mirror"),
        (("gfz", 2024, 3, 10, 1), "unsupported_product"),
        (("GFZ", 2024, 2, 30, 1), "unknown_center"),
    ],
)
def test_gim_date_refusals(vd, args, kind):
    assert detail_of(vd, "data_gim_date_candidates", *args)["kind"] == kind


def test_negative_lookback_is_an_argument_error(vd):
    with pytest.raises(OverflowError, match="argument 'lookback'"):
        vd.data_gim_date_candidates("cod", 2024, 3, 10, -1)
