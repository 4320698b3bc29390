// The `data_catalog` binding module: the product catalogue's `data_*`
// functions, registered in their fixed order. Terrain and space-weather
// names are in data_catalog/terrain.cpp, schedules and listings in
// data_catalog/schedules.cpp.
#include <pybind11/pybind11.h>

#include <string>

#include "data/identity.hpp"
#include "data/identity_encoding.hpp"
#include "data/names.hpp"
#include "data/request.hpp"
#include "data_catalog/error.hpp"
#include "data_catalog/parts.hpp"
#include "kit/args.hpp"
#include "kit/module.hpp"
#include "registry.hpp"

namespace veldrian::bind {
namespace {

namespace data = veldrian_core::data;

// Copies the texts into a new Python list in iteration order, so an empty range gives an empty
// list and Python code that edits the result does not touch the catalogue. The `const auto&`
// parameter makes this a template, which lets hosts, issues and samples share it whatever their
// container type.
py::list str_list(const auto& texts) {
    py::list out;
    for (const auto& text : texts) out.append(utf8_str(text));
    return out;
}

std::string_view protocol_text(data::ArchiveProtocol protocol) {
    switch (protocol) {
        case data::ArchiveProtocol::Http: return "http";
        case data::ArchiveProtocol::Https: return "https";
        case data::ArchiveProtocol::Ftp: return "ftp";
    }
    // Reached only by a value that matches none of the cases. With no default label in the switch,
    // compilers that check enum switches can still warn when an enumerator is added and not
    // handled.
    return "https";
}

// Centre, product type and date, converted in that order after every
// argument has been extracted.
struct Request {
    data::AnalysisCenter center;
    data::ProductType type;
    data::ProductDate date;
};
Request request(const std::string& center_code, const std::string& product_code, const DateArgs& date) {
    // Separate statements fix which failure the caller sees when several inputs are bad: with an
    // unknown centre and month 13, the centre is reported and the date is never converted.
    const data::AnalysisCenter center = catalog_center(center_code);
    const data::ProductType type = catalog_product_type(product_code);
    return Request{center, type, catalog_date(date)};
}

// Lists the centre codes in the order of the catalogue entries, without sorting or removing
// duplicates.
py::list data_centers() {
    py::list out;
    for (const auto& entry : data::center_catalog_entries()) out.append(utf8_str(entry.code));
    return out;
}

py::list data_content_types() {
    py::list out;
    // The set and order of types are written out here, so a product type added to the library does
    // not show up in Python until it is added to this list. The code is taken from the type's
    // convention record rather than from the loop variable, so the record decides the name.
    for (auto type : {data::ProductType::Sp3, data::ProductType::Clk, data::ProductType::Nav, data::ProductType::Ionex}) {
        out.append(utf8_str(data::product_type_code(data::product_type_convention(type).product_type)));
    }
    return out;
}

py::list data_allowed_hosts() { return str_list(data::allowed_hosts()); }

// Returns a tuple read by position: protocol, host, list of product codes, list of issues. The
// order is part of the Python interface, so a new value belongs at the end, if anywhere.
py::tuple data_center_entry(py::object code) {
    const std::string text = arg_str(code, "code");
    const data::CenterCatalogEntry& entry = data::center_catalog(catalog_center(text));
    py::list types;
    for (const auto& row : entry.products) types.append(utf8_str(data::product_type_code(row.product_type)));
    return py::make_tuple(utf8_str(protocol_text(entry.protocol)), utf8_str(entry.host), types, str_list(entry.issues));
}

// Both arguments are extracted before either is converted. A product_code of the wrong Python type
// is therefore reported even when center_code is also an unknown centre. The functions below keep
// the same two phases.
py::str data_default_sample(py::object center_code, py::object product_code) {
    const std::string center = arg_str(center_code, "center_code");
    const std::string product = arg_str(product_code, "product_code");
    const auto c = catalog_center(center);
    const auto t = catalog_product_type(product);
    return utf8_str(data_catalog_value(data::default_sample(c, t)));
}

// The dated form of data_default_sample: the library is also given the day, so the answer may
// differ between dates for one centre and product.
py::str data_default_sample_for_date(py::object center_code, py::object product_code, py::object year,
                                     py::object month, py::object day) {
    const std::string center = arg_str(center_code, "center_code");
    const std::string product = arg_str(product_code, "product_code");
    // Only turns the three objects into integers. Month 13 fits the eight-bit field and passes
    // this step; whether the day exists in the calendar is decided later, when request() calls
    // catalog_date.
    const DateArgs date = catalog_date_args(year, month, day);
    const Request r = request(center, product, date);
    return utf8_str(data_catalog_value(data::default_sample_for_date(r.center, r.type, r.date)));
}

py::list data_supported_samples(py::object center_code, py::object product_code, py::object year, py::object month,
                                py::object day, py::object issue) {
    const std::string center = arg_str(center_code, "center_code");
    const std::string product = arg_str(product_code, "product_code");
    const DateArgs date = catalog_date_args(year, month, day);
    // Stays an optional all the way into the library, so a missing issue remains distinct from a
    // given one and the library decides whether the centre needs it.
    const auto issue_text = catalog_arg_optional_str(issue, "issue");
    const Request r = request(center, product, date);
    return str_list(data_catalog_value(data::supported_samples(r.center, r.type, r.date, issue_text)));
}

// Finds the sample by building a complete product spec and reading the value back from it. A
// combination that cannot form a spec therefore raises here instead of returning a sample.
py::str data_product_sample(py::object center_code, py::object product_code, py::object year, py::object month,
                            py::object day, py::object issue) {
    const std::string center = arg_str(center_code, "center_code");
    const std::string product = arg_str(product_code, "product_code");
    const DateArgs date = catalog_date_args(year, month, day);
    const auto issue_text = catalog_arg_optional_str(issue, "issue");
    const Request r = request(center, product, date);
    // The std::nullopt is the sample argument: none is requested, so data::product chooses it, and
    // sample() reports the choice.
    return utf8_str(data_catalog_value(data::product(r.center, r.type, r.date, std::nullopt, issue_text)).sample());
}

// Takes no date or issue, so the class is a property of the centre and product pair alone. The
// lookup can fail and is unwrapped first; only a successful result is turned into its text code.
py::str data_product_solution_class(py::object center_code, py::object product_code) {
    const std::string center = arg_str(center_code, "center_code");
    const std::string product = arg_str(product_code, "product_code");
    const auto c = catalog_center(center);
    const auto t = catalog_product_type(product);
    return utf8_str(data::solution_class_code(data_catalog_value(data::product_solution_class(c, t))));
}

// Has no product_code, since the question concerns SP3 files only. That is why it converts centre
// and date itself instead of going through request(), in the same order: centre first, then date.
py::tuple data_sp3_content_start_convention(py::object center_code, py::object year, py::object month, py::object day,
                                            py::object issue) {
    const std::string center = arg_str(center_code, "center_code");
    const DateArgs date = catalog_date_args(year, month, day);
    const auto issue_text = catalog_arg_optional_str(issue, "issue");
    const auto c = catalog_center(center);
    const auto d = catalog_date(date);
    const auto start = data_catalog_value(data::sp3_content_start_convention(c, d, issue_text));
    // Both items are derived from the one `start` value, so the text and the numeric offset cannot
    // describe different conventions.
    return py::make_tuple(utf8_str(data::sp3_content_start_text(start)), data::sp3_content_start_offset_s(start));
}

py::int_ data_gps_week(py::object year, py::object month, py::object day) {
    const auto d = catalog_date(catalog_date_args(year, month, day));
    // Unlike the day of year below, the week is a result that can fail and has to be unwrapped:
    // GPS weeks are counted from 6 January 1980, and an earlier date such as 5 January 1980 has no
    // week number.
    return py::int_(data_catalog_value(d.gps_week()));
}

py::int_ data_day_of_year(py::object year, py::object month, py::object day) {
    const auto d = catalog_date(catalog_date_args(year, month, day));
    // Needs no unwrapping, because a date that got through catalog_date has a day of year. An
    // impossible date has already raised in the line above.
    return py::int_(d.day_of_year());
}

// Extracts the arguments in the order of the signature, sample before issue, so the first badly
// typed one is the one reported. The sample is passed on as optional text and is not checked here;
// the library judges it together with centre, product and date.
py::str data_canonical_filename(py::object center_code, py::object product_code, py::object year, py::object month,
                                py::object day, py::object sample, py::object issue) {
    const std::string center = arg_str(center_code, "center_code");
    const std::string product = arg_str(product_code, "product_code");
    const DateArgs date = catalog_date_args(year, month, day);
    const auto sample_text = catalog_arg_optional_str(sample, "sample");
    const auto issue_text = catalog_arg_optional_str(issue, "issue");
    const Request r = request(center, product, date);
    return utf8_str(data_catalog_value(data::canonical_filename(r.center, r.type, r.date, sample_text, issue_text)));
}

// Takes the same inputs in the same order as data_canonical_filename and differs only in the
// library call. Keep the two extraction blocks alike, so that arguments accepted for a file name
// are read the same way for its URL.
py::str data_archive_url(py::object center_code, py::object product_code, py::object year, py::object month,
                         py::object day, py::object sample, py::object issue) {
    const std::string center = arg_str(center_code, "center_code");
    const std::string product = arg_str(product_code, "product_code");
    const DateArgs date = catalog_date_args(year, month, day);
    const auto sample_text = catalog_arg_optional_str(sample, "sample");
    const auto issue_text = catalog_arg_optional_str(issue, "issue");
    const Request r = request(center, product, date);
    return utf8_str(data_catalog_value(data::archive_url(r.center, r.type, r.date, sample_text, issue_text)));
}

// Reads the compression from the convention record of the centre and product, so no date is needed
// and the answer cannot vary by day.
py::str data_archive_compression(py::object center_code, py::object product_code) {
    const std::string center = arg_str(center_code, "center_code");
    const std::string product = arg_str(product_code, "product_code");
    const auto c = catalog_center(center);
    const auto t = catalog_product_type(product);
    return utf8_str(data::archive_compression_text(data_catalog_value(data::product_convention(c, t)).compression));
}

// Derives an identity from the catalogue, lets the caller replace two of its fields, and returns
// it as JSON text. The result can be handed to data_distribution_location_for_identity, which
// parses that text again.
py::str data_product_identity(py::object center_code, py::object product_code, py::object year, py::object month,
                              py::object day, py::object sample, py::object issue, py::object span,
                              py::object official_filename) {
    const std::string center = arg_str(center_code, "center_code");
    const std::string product = arg_str(product_code, "product_code");
    const DateArgs date = catalog_date_args(year, month, day);
    const auto sample_text = catalog_arg_optional_str(sample, "sample");
    const auto issue_text = catalog_arg_optional_str(issue, "issue");
    const auto span_text = catalog_arg_optional_str(span, "span");
    const auto filename = catalog_arg_optional_str(official_filename, "official_filename");
    const Request r = request(center, product, date);
    data::ProductIdentity identity =
        data_catalog_value(data::product_identity(r.center, r.type, r.date, sample_text, issue_text));
    // With neither override the derived identity is serialised as the library built it. With one
    // override the other field keeps its derived value, so a new span is combined with the derived
    // file name.
    if (span_text || filename) {
        // The caller's span and file name must still make a valid identity.
        if (span_text) identity.span = *span_text;
        if (filename) identity.official_filename = *filename;
        // Assigning the fields directly bypasses whatever product_identity checked, hence this
        // second check. It runs after both assignments because the two values have to be judged
        // together: checking in between could refuse a matching pair halfway through.
        data_catalog_check(identity.validate());
    }
    return utf8_str(data::identity_json(identity));
}

py::tuple data_distribution_location_for_identity(py::object identity_json, py::object source_code) {
    const std::string json = arg_str(identity_json, "identity_json");
    const std::string source_text = arg_str(source_code, "source_code");
    // The JSON is parsed before the source is converted, so if both are bad the JSON error is the
    // one raised. These two failures become a plain ValueError carrying only a message, while the
    // lookup below goes through data_catalog_value; code that reads a `detail` attribute has to
    // allow for both forms.
    auto identity = data::identity_from_json(json);
    if (!identity) throw py::value_error(identity.error().message);
    auto source = data::distribution_source_from_text(source_text);
    if (!source) throw py::value_error(source.error().message);
    const data::DistributionLocation location =
        data_catalog_value(data::distribution_location_for_identity(*identity, *source));
    // The URL is optional, and None in the second slot means that the location has none. Both
    // branches are wrapped in py::object because the conditional operator needs one common type
    // for a string and None.
    py::object url = location.url ? py::object(utf8_str(*location.url)) : py::object(py::none());
    return py::make_tuple(utf8_str(data::distribution_source_code(location.source)), url,
                          utf8_str(location.file_name), utf8_str(data::archive_compression_text(location.compression)));
}

}  // namespace

void register_data_catalog(py::module_& module) {
    // The text ending in `--` and a blank line is the form from which CPython reads a built-in's
    // signature for help() and inspect. It is plain text that the compiler cannot compare with the
    // function, so it has to be edited by hand whenever the parameters change.
    add_function(module, "data_centers", &data_centers, "data_centers()\n--\n\n");
    add_function(module, "data_content_types", &data_content_types, "data_content_types()\n--\n\n");
    add_function(module, "data_allowed_hosts", &data_allowed_hosts, "data_allowed_hosts()\n--\n\n");
    add_function(module, "data_center_entry", &data_center_entry, "data_center_entry(code)\n--\n\n", py::arg("code"));
    // The py::arg names make the parameters usable as keywords and are matched to the C++
    // parameters by position. Swapping two of them would still compile, as the parameters are all
    // py::object, but would send keyword values to the wrong place.
    add_function(module, "data_default_sample", &data_default_sample,
                 "data_default_sample(center_code, product_code)\n--\n\n", py::arg("center_code"),
                 py::arg("product_code"));
    add_function(module, "data_default_sample_for_date", &data_default_sample_for_date,
                 "data_default_sample_for_date(center_code, product_code, year, month, day)\n--\n\n",
                 py::arg("center_code"), py::arg("product_code"), py::arg("year"), py::arg("month"), py::arg("day"));
    // No default is attached to `issue`, so Python callers have to pass it, with None where there
    // is no issue. The same holds for `sample`, `span` and `official_filename` below.
    add_function(module, "data_supported_samples", &data_supported_samples,
                 "data_supported_samples(center_code, product_code, year, month, day, issue)\n--\n\n",
                 py::arg("center_code"), py::arg("product_code"), py::arg("year"), py::arg("month"), py::arg("day"),
                 py::arg("issue"));
    add_function(module, "data_product_sample", &data_product_sample,
                 "data_product_sample(center_code, product_code, year, month, day, issue)\n--\n\n",
                 py::arg("center_code"), py::arg("product_code"), py::arg("year"), py::arg("month"), py::arg("day"),
                 py::arg("issue"));
    add_function(module, "data_product_solution_class", &data_product_solution_class,
                 "data_product_solution_class(center_code, product_code)\n--\n\n", py::arg("center_code"),
                 py::arg("product_code"));
    add_function(module, "data_sp3_content_start_convention", &data_sp3_content_start_convention,
                 "data_sp3_content_start_convention(center_code, year, month, day, issue)\n--\n\n",
                 py::arg("center_code"), py::arg("year"), py::arg("month"), py::arg("day"), py::arg("issue"));
    add_function(module, "data_gps_week", &data_gps_week, "data_gps_week(year, month, day)\n--\n\n", py::arg("year"),
                 py::arg("month"), py::arg("day"));
    add_function(module, "data_day_of_year", &data_day_of_year, "data_day_of_year(year, month, day)\n--\n\n",
                 py::arg("year"), py::arg("month"), py::arg("day"));
    // Schedule names are added in two steps, one here and one at the end of this function. Merging
    // the calls would move names within the registration order.
    add_data_catalog_schedule_head(module);
    add_function(module, "data_canonical_filename", &data_canonical_filename,
                 "data_canonical_filename(center_code, product_code, year, month, day, sample, issue)\n--\n\n",
                 py::arg("center_code"), py::arg("product_code"), py::arg("year"), py::arg("month"), py::arg("day"),
                 py::arg("sample"), py::arg("issue"));
    add_function(module, "data_archive_url", &data_archive_url,
                 "data_archive_url(center_code, product_code, year, month, day, sample, issue)\n--\n\n",
                 py::arg("center_code"), py::arg("product_code"), py::arg("year"), py::arg("month"), py::arg("day"),
                 py::arg("sample"), py::arg("issue"));
    add_function(module, "data_archive_compression", &data_archive_compression,
                 "data_archive_compression(center_code, product_code)\n--\n\n", py::arg("center_code"),
                 py::arg("product_code"));
    add_function(module, "data_product_identity", &data_product_identity,
                 "data_product_identity(center_code, product_code, year, month, day, sample, issue, span, "
                 "official_filename)\n--\n\n",
                 py::arg("center_code"), py::arg("product_code"), py::arg("year"), py::arg("month"), py::arg("day"),
                 py::arg("sample"), py::arg("issue"), py::arg("span"), py::arg("official_filename"));
    add_function(module, "data_distribution_location_for_identity", &data_distribution_location_for_identity,
                 "data_distribution_location_for_identity(identity_json, source_code)\n--\n\n",
                 py::arg("identity_json"), py::arg("source_code"));
    // Terrain names go in before the remaining schedule names; swapping these two calls changes
    // the order.
    add_data_catalog_terrain(module);
    add_data_catalog_schedules(module);
}

}  // namespace veldrian::bind
