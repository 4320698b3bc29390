/*
 * Carries values between Python and the product catalogue in both directions, failures included. A
 * catalogue error enters data_catalog_err, which builds a Python exception and lets the Fields
 * visitor describe the error in a dictionary attached to it. On the way in, the catalog_arg
 * functions and catalog_date_args read plain values, and catalog_center, catalog_product_type and
 * catalog_date then turn these into library types or raise. Batches take three steps in order:
 * candidate rows are read from Python, built into specs, and the specs written out as result
 * tuples.
 */
#include "data_catalog/error.hpp"

#include <climits>
#include <variant>

#include "data/request.hpp"
#include "kit/args.hpp"

namespace veldrian::bind {

namespace {

namespace data = veldrian_core::data;
using E = data::DataCatalogError;

// The four helpers below go through this one, so enums appear in the dictionary as their text
// codes and dates as their display text, never as bound C++ objects.
py::str text(std::string_view value) { return utf8_str(value); }
py::str center(data::AnalysisCenter value) { return text(data::center_code(value)); }
py::str type(data::ProductType value) { return text(data::product_type_code(value)); }
py::str source(data::DistributionSource value) { return text(data::distribution_source_code(value)); }
py::str date(const data::ProductDate& value) { return text(value.display()); }

// The variant's fields and its kind text.
struct Fields {
    // A reference to the dictionary owned by data_catalog_err, which has to outlive the visit. It
    // also lets the const call operators below add entries. std::visit needs an overload for each
    // alternative, so a new error alternative without one fails to compile. The returned kinds are
    // string literals and stay valid after the visitor is gone.
    py::dict& d;
    const char* operator()(const E::UnknownCenter& e) const { d["value"] = text(e.text); return "unknown_center"; }
    const char* operator()(const E::UnknownProductType& e) const {
        d["value"] = text(e.text);
        return "unknown_product_type";
    }
    const char* operator()(const E::UnsupportedProduct& e) const {
        d["center"] = center(e.center);
        d["product_type"] = type(e.product_type);
        return "unsupported_product";
    }
    const char* operator()(const E::UnsupportedDistribution& e) const {
        d["source"] = source(e.source);
        d["product_type"] = type(e.product_type);
        return "unsupported_distribution";
    }
    const char* operator()(const E::UnsupportedProductEra& e) const {
        d["center"] = center(e.center);
        d["product_type"] = type(e.product_type);
        d["date"] = date(e.date);
        return "unsupported_product_era";
    }
    const char* operator()(const E::UnsupportedDistributionEra& e) const {
        d["source"] = source(e.source);
        d["center"] = center(e.center);
        d["product_type"] = type(e.product_type);
        d["date"] = date(e.date);
        return "unsupported_distribution_era";
    }
    const char* operator()(const E::NoDistributionSources&) const { return "no_distribution_sources"; }
    const char* operator()(const E::InvalidOfficialFilename& e) const {
        d["value"] = text(e.text);
        return "invalid_official_filename";
    }
    const char* operator()(const E::InconsistentProductIdentity& e) const {
        d["field"] = text(e.field);
        return "inconsistent_product_identity";
    }
    const char* operator()(const E::NoOpenMirror& e) const {
        // This error stores its centre and product type as text already, so they skip the enum
        // helpers used by the other overloads.
        d["center"] = text(e.center);
        d["product_type"] = text(e.product_type);
        return "no_open_mirror";
    }
    const char* operator()(const E::InvalidDate& e) const {
        // The three numbers are given separately because no valid ProductDate exists for them;
        // errors about a real date carry one `date` string instead.
        d["year"] = py::int_(e.year);
        d["month"] = py::int_(e.month);
        d["day"] = py::int_(e.day);
        return "invalid_date";
    }
    const char* operator()(const E::DateOutOfRange&) const { return "date_out_of_range"; }
    const char* operator()(const E::DateBeforeGpsEpoch& e) const {
        d["date"] = date(e.date);
        return "date_before_gps_epoch";
    }
    const char* operator()(const E::InvalidGpsDayOfWeek& e) const {
        d["value"] = py::int_(e.value);
        return "invalid_gps_day_of_week";
    }
    const char* operator()(const E::InvalidSample& e) const { d["value"] = text(e.text); return "invalid_sample"; }
    const char* operator()(const E::UnsupportedSample& e) const {
        d["center"] = center(e.center);
        d["product_type"] = type(e.product_type);
        d["sample"] = text(e.sample);
        return "unsupported_sample";
    }
    const char* operator()(const E::InvalidSpan& e) const { d["value"] = text(e.text); return "invalid_span"; }
    // The rejected text goes under `value`, as for the other malformed inputs. An issue that the
    // centre does not support is found under `issue`, next to its `center`.
    const char* operator()(const E::InvalidIssue& e) const { d["value"] = text(e.issue); return "invalid_issue"; }
    const char* operator()(const E::MissingIssue& e) const { d["center"] = center(e.center); return "missing_issue"; }
    const char* operator()(const E::UnexpectedIssue& e) const {
        d["center"] = center(e.center);
        return "unexpected_issue";
    }
    const char* operator()(const E::UnsupportedIssue& e) const {
        d["center"] = center(e.center);
        d["issue"] = text(e.issue);
        return "unsupported_issue";
    }
    const char* operator()(const E::InvalidDateTime& e) const {
        d["hour"] = py::int_(e.hour);
        d["minute"] = py::int_(e.minute);
        d["second"] = py::int_(e.second);
        return "invalid_date_time";
    }
    const char* operator()(const E::NoUltraIssue&) const { return "no_ultra_issue"; }
    const char* operator()(const E::NoAvailableUltraIssue&) const { return "no_available_ultra_issue"; }
    const char* operator()(const E::UnsupportedNominalSchedule& e) const {
        d["center"] = center(e.center);
        d["product_type"] = type(e.product_type);
        return "unsupported_nominal_schedule";
    }
    const char* operator()(const E::UnrecognizedArchiveListing& e) const {
        d["reason"] = text(e.reason);
        return "unrecognized_archive_listing";
    }
    const char* operator()(const E::InvalidStation& e) const { d["value"] = text(e.text); return "invalid_station"; }
    const char* operator()(const E::InvalidCoordinate& e) const {
        // Passed on as the stored integers and not turned into floating-point degrees, so a reader
        // of the dictionary receives the field exactly as the error holds it.
        d["lat_deg_bits"] = py::int_(e.lat_deg_bits);
        d["lon_deg_bits"] = py::int_(e.lon_deg_bits);
        return "invalid_coordinate";
    }
    const char* operator()(const E::InvalidTileIndex& e) const {
        d["lat_index"] = py::int_(e.lat_index);
        d["lon_index"] = py::int_(e.lon_index);
        return "invalid_tile_index";
    }
    const char* operator()(const E::InvalidTileId& e) const { d["value"] = text(e.text); return "invalid_tile_id"; }
};

}  // namespace

// Returns the exception instead of throwing it, which leaves the moment of raising to the caller.
PendingError data_catalog_err(const data::DataCatalogError& error) {
    // Creating the exception and filling the dictionary run Python operations that can fail
    // themselves. Such a Python failure is returned in place of the catalogue error; other C++
    // exceptions pass through.
    try {
        const std::string message = error.display();
        py::object exception = value_error_class()(utf8_str(message));
        py::dict detail;
        // The visitor writes its entries first and the three common keys follow, so an overload
        // must not use `family`, `kind` or `message`, which would be overwritten. An unsupported
        // issue ends up with `center` and `issue` plus those three.
        const char* kind = std::visit(Fields{detail}, error.value());
        detail["family"] = py::str("DataCatalogError");
        detail["kind"] = py::str(kind);
        detail["message"] = utf8_str(message);
        py::setattr(exception, "detail", detail);
        return PendingError::from_instance(std::move(exception));
    } catch (py::error_already_set& failure) {
        return PendingError::from_python_error(failure);
    }
}

std::int32_t catalog_arg_i32(py::handle obj, const char* name) {
    return arg_i32(obj, name);
}

std::uint8_t catalog_arg_u8(py::handle obj, const char* name) {
    return arg_u8(obj, name);
}

std::uint32_t catalog_arg_u32(py::handle obj, const char* name) {
    return arg_u32(obj, name);
}

std::optional<std::string> catalog_arg_optional_str(py::handle obj, const char* name) {
    return arg_optional(obj, [name](py::handle h) { return arg_str(h, name); });
}

// Reads year, month and day in that order, so a bad year is reported before a bad month. No
// calendar rule is applied: 30 February passes here and is left to catalog_date.
DateArgs catalog_date_args(py::handle year, py::handle month, py::handle day) {
    DateArgs out{};
    out.year = catalog_arg_i32(year, "year");
    out.month = catalog_arg_u8(month, "month");
    out.day = catalog_arg_u8(day, "day");
    return out;
}

data::AnalysisCenter catalog_center(const std::string& code) { return data_catalog_value(data::center_from_str(code)); }

data::ProductType catalog_product_type(const std::string& code) {
    return data_catalog_value(data::product_type_from_str(code));
}

data::ProductDate catalog_date(const DateArgs& date) {
    return data_catalog_value(data::ProductDate::make(date.year, date.month, date.day));
}

// Reads the whole batch into plain C++ values before any code or date is looked up, so a malformed
// last row is reported ahead of an unknown centre in the first.
std::vector<CandidateRow> data_catalog_candidate_rows(py::handle candidates) {
    return arg_list<CandidateRow>(candidates, "candidates", [](py::handle item) {
        py::tuple row = py::reinterpret_borrow<py::object>(item).cast<py::tuple>();
        // Checked before the indexing below, which relies on seven items being present.
        if (row.size() != 7) {
            throw py::type_error("expected a (center_code, product_code, year, month, day, sample, issue) tuple");
        }
        const auto optional_text = [](py::handle h) {
            return h.is_none() ? std::optional<std::string>() : std::optional<std::string>(to_str(h));
        };
        // Braced initialisers are evaluated left to right, so the leftmost bad item in a row is
        // reported. The limits passed along keep the narrowing casts lossless: a month of 256 cast
        // without them would turn into 0.
        return CandidateRow{to_str(row[0]),
                            to_str(row[1]),
                            DateArgs{static_cast<std::int32_t>(to_int_in_range(row[2], INT32_MIN, INT32_MAX)),
                                     static_cast<std::uint8_t>(to_int_in_range(row[3], 0, 255)),
                                     static_cast<std::uint8_t>(to_int_in_range(row[4], 0, 255))},
                            optional_text(row[5]),
                            optional_text(row[6])};
    });
}

// Builds one spec per row in the same order, so specs[i] belongs to rows[i]. The first row that
// fails raises and the specs built so far are discarded; there is no partial result.
std::vector<data::ProductSpec> data_catalog_candidate_specs(const std::vector<CandidateRow>& rows) {
    std::vector<data::ProductSpec> specs;
    specs.reserve(rows.size());
    for (const CandidateRow& row : rows) {
        const data::AnalysisCenter center = catalog_center(row.center_code);
        const data::ProductType type = catalog_product_type(row.product_code);
        const data::ProductDate date = catalog_date(row.date);
        specs.push_back(data_catalog_value(data::product(center, type, date, row.sample, row.issue)));
    }
    return specs;
}

py::list data_catalog_result_rows(const std::vector<data::ProductSpec>& specs) {
    py::list out;
    for (const data::ProductSpec& spec : specs) {
        // File name and URL can both fail, so they are unwrapped before the tuple is made, and one
        // bad spec ends the whole call.
        std::string filename = data_catalog_value(spec.canonical_filename());
        std::string url = data_catalog_value(spec.archive_url());
        // Eight items read by position: centre, year, month, day, sample, issue, file name, URL. A
        // spec without an issue gives an empty string rather than None, which keeps that slot a
        // str.
        out.append(py::make_tuple(utf8_str(data::center_code(spec.center())), spec.date().year, spec.date().month,
                                  spec.date().day, utf8_str(spec.sample()), utf8_str(spec.issue().value_or("")),
                                  utf8_str(filename), utf8_str(url)));
    }
    return out;
}

}  // namespace veldrian::bind
