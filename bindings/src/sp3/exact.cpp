// `_exact_sp3_request_from_identity`, `_validate_exact_sp3_request`,
// `_parse_exact_sp3` and `_validate_exact_sp3`.
#include "sp3/exact.hpp"

#include <pybind11/pybind11.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "data/catalog.hpp"
#include "data/identity.hpp"
#include "kit/args.hpp"
#include "kit/module.hpp"
#include "kit/repr.hpp"
#include "kit/value_class.hpp"
#include "sp3/sp3.hpp"

namespace veldrian::bind::exact_sp3 {

namespace ex = veldrian_core::sp3::exact;
namespace data = veldrian_core::data;
using Error = ex::ExactSp3ValidationError;

namespace {

// Builds the decimal text by hand, since std::to_string has no overload for __int128. For -120 the
// magnitude is 120, the loop builds "0", "20", "120", and the sign is added last.
std::string int128_text(__int128 value) {
    // Zero has to be answered here: the digit loop below would not run for it and would return an
    // empty string.
    if (value == 0) return "0";
    // Adding one before negating keeps the signed step in range. For -5 it gives 4 and then 5; for
    // -2^127 it gives 2^127 - 1, and the final + 1 happens in unsigned arithmetic.
    const bool negative = value < 0;
    // Work on the magnitude as unsigned so the most negative value is safe.
    unsigned __int128 magnitude =
        negative ? static_cast<unsigned __int128>(-(value + 1)) + 1 : static_cast<unsigned __int128>(value);
    std::string digits;
    while (magnitude != 0) {
        // Remainders come out lowest digit first, so each one goes in at the front.
        digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(magnitude % 10)));
        magnitude /= 10;
    }
    return negative ? "-" + digits : digits;
}

// Counts reach Python as decimal strings, not ints, so a reader of the detail dict must convert
// them before doing arithmetic.
py::str count(std::uint64_t value) { return py::str(std::to_string(value)); }
// Gives a string for finite and non-finite values alike, unlike exact_float, whose result type
// depends on the value.
py::str f64_text(double value) { return py::str(shortest_decimal(value)); }
py::str text(std::string_view value) { return utf8_str(value); }

// A finite value as a float; otherwise its text, so the entry still names it.
py::object exact_float(double value) {
    // The Python type tells the two cases apart: 0.0 arrives as a float, an infinity or NaN as a
    // str.
    if (std::isfinite(value)) return py::float_(value);
    return py::str(shortest_decimal(value));
}

// Keeps order and duplicates, which matters because the lists reported by fill_detail describe
// record sequences. An empty vector gives an empty list, not None.
py::list text_list(const std::vector<std::string>& values) {
    py::list out;
    for (const std::string& v : values) out.append(text(v));
    return out;
}

// Merges the lambdas' call operators into one overload set for std::visit. Without the using
// declaration the call would be ambiguous between the bases. There is no catch-all lambda, so a
// new alternative that no handler accepts stops the build at the visit.
template <typename... F>
struct Overloaded : F... {
    using F::operator()...;
};

// The variant's entries in declaration order. Each store is attempted on its
// own and a failing one is skipped: the exception is raised in any case.
void fill_detail(py::dict& d, const Error& error) {
    // Takes a callable rather than a finished value so that the conversion itself runs inside the
    // try. When it raises a Python error the key is simply absent, so readers of the dict must
    // tolerate missing keys. Other C++ exceptions still propagate.
    auto put = [&](const char* key, auto&& make) {
        try {
            d[key] = make();
        } catch (py::error_already_set&) {
        }
    };
    // Exactly one handler runs, so the dict holds the keys of a single variant. The same key can
    // differ in type between variants: "actual" is text for AgencyMismatch, a count string for
    // MandatoryHeaderRecordCount and a list for SatelliteRecordSequenceMismatch. Read "kind"
    // before interpreting the rest.
    std::visit(
        Overloaded{
            [&](const Error::Parse& v) {
                // The nested error is stored in two renderings with separate puts, so losing one
                // still leaves the other.
                put("error", [&] { return text(v.error.display()); });
                put("debug", [&] { return text(v.error.debug()); });
            },
            [&](const Error::Catalog& v) {
                put("error", [&] { return text(v.error.display()); });
                put("debug", [&] { return text(v.error.debug()); });
            },
            [&](const Error::WrongProductFamily& v) {
                put("actual", [&] { return text(data::product_type_code(v.actual)); });
            },
            [&](const Error::InvalidIssue& v) { put("issue", [&] { return text(v.issue); }); },
            [&](const Error::UnsupportedSpanToken& v) { put("token", [&] { return text(v.token); }); },
            [&](const Error::UnsupportedSampleToken& v) { put("token", [&] { return text(v.token); }); },
            [&](const Error::NonCanonicalSpanToken& v) {
                put("token", [&] { return text(v.token); });
                put("canonical", [&] { return text(v.canonical); });
            },
            [&](const Error::NonCanonicalSampleToken& v) {
                put("token", [&] { return text(v.token); });
                put("canonical", [&] { return text(v.canonical); });
            },
            [&](const Error::InvalidExpectedAgency& v) { put("agency", [&] { return text(v.agency); }); },
            [&](const Error::AgencyMismatch& v) {
                put("expected", [&] { return text(v.expected); });
                put("actual", [&] { return text(v.actual); });
            },
            [&](const Error::MissingEof&) {},
            [&](const Error::MalformedEofRecord& v) {
                put("line_number", [&] { return count(v.line_number); });
                put("record_length", [&] { return count(v.record_length); });
            },
            [&](const Error::TrailingContentAfterEof&) {},
            [&](const Error::MandatoryHeaderRecordCount& v) {
                put("record", [&] { return text(v.record); });
                put("expected", [&] { return count(v.expected); });
                put("actual", [&] { return count(v.actual); });
            },
            [&](const Error::MissingDeclaredSatelliteCount&) {},
            [&](const Error::DeclaredSatelliteCountMismatch& v) {
                put("declared", [&] { return count(v.declared); });
                put("tokens", [&] { return count(v.tokens); });
            },
            [&](const Error::DuplicateDeclaredSatellite& v) {
                put("token", [&] { return text(v.token); });
                put("first_index", [&] { return count(v.first_index); });
                put("duplicate_index", [&] { return count(v.duplicate_index); });
            },
            [&](const Error::NoDeclaredSatellites&) {},
            [&](const Error::SatelliteRecordSequenceMismatch& v) {
                put("record", [&] { return text(v.record); });
                put("epoch_index", [&] { return count(v.epoch_index); });
                put("expected", [&] { return text_list(v.expected); });
                put("actual", [&] { return text_list(v.actual); });
            },
            [&](const Error::BodyRecordInterleavingMismatch& v) {
                put("epoch_index", [&] { return count(v.epoch_index); });
                put("expected", [&] { return text_list(v.expected); });
                put("actual", [&] { return text_list(v.actual); });
            },
            [&](const Error::NonFiniteHeaderCadence&) {},
            [&](const Error::NonPositiveHeaderCadence& v) { put("actual_s", [&] { return f64_text(v.actual_s); }); },
            [&](const Error::UnsupportedHeaderCadence& v) { put("actual_s", [&] { return f64_text(v.actual_s); }); },
            [&](const Error::CadenceMismatch& v) {
                put("requested_s", [&] { return f64_text(v.requested_s); });
                put("header_s", [&] { return f64_text(v.header_s); });
            },
            [&](const Error::DeclaredEpochCountMismatch& v) {
                put("declared", [&] { return count(v.declared); });
                put("parsed", [&] { return count(v.parsed); });
            },
            [&](const Error::MissingDeclaredStart&) {},
            [&](const Error::DeclaredStartMismatch& v) {
                put("requested_j2000_s", [&] { return exact_float(v.requested_j2000_s); });
                put("declared_j2000_s", [&] { return exact_float(v.declared_j2000_s); });
                // The ticks are 128-bit integers, wider than std::to_string accepts, so they go
                // through int128_text.
                put("requested_tick", [&] { return py::str(int128_text(v.requested_tick)); });
                // The explicit return type is needed because the two returns have different types,
                // py::none and py::str. A stored None means there is no declared tick, whereas a
                // missing key means the store failed.
                put("declared_tick", [&]() -> py::object {
                    if (!v.declared_tick) return py::none();
                    return py::str(int128_text(*v.declared_tick));
                });
            },
            [&](const Error::RequestBeforeGpsEpoch&) {},
            [&](const Error::NonFiniteHeaderStartMetadata& v) { put("field", [&] { return text(v.field); }); },
            [&](const Error::InvalidHeaderStartMetadata& v) {
                put("field", [&] { return text(v.field); });
                put("actual", [&] { return f64_text(v.actual); });
            },
            [&](const Error::HeaderStartMetadataMismatch& v) {
                put("field", [&] { return text(v.field); });
                put("requested", [&] { return f64_text(v.requested); });
                put("actual", [&] { return f64_text(v.actual); });
            },
            [&](const Error::EmptyEpochGrid&) {},
            [&](const Error::FirstEpochMismatch& v) {
                // Here "requested_j2000_s" is always a string, while DeclaredStartMismatch stores
                // a float under the same key when the value is finite.
                put("requested_j2000_s", [&] { return f64_text(v.requested_j2000_s); });
                put("actual_j2000_s", [&] { return f64_text(v.actual_j2000_s); });
            },
            [&](const Error::IrregularEpochGrid& v) {
                put("epoch_index", [&] { return count(v.epoch_index); });
                put("requested_s", [&] { return f64_text(v.requested_s); });
                put("actual_s", [&] { return f64_text(v.actual_s); });
            },
            [&](const Error::SpanNotMultipleOfCadence& v) {
                put("span_s", [&] { return count(v.span_s); });
                put("cadence_s", [&] { return count(v.cadence_s); });
            },
            [&](const Error::SpanMismatch& v) {
                put("parsed", [&] { return count(v.parsed); });
                put("half_open", [&] { return count(v.half_open); });
                put("inclusive", [&] { return count(v.inclusive); });
            },
            [&](const Error::FormatVersionMismatch& v) {
                put("requested", [&] { return text(v.requested); });
                put("actual", [&] { return text(v.actual); });
            },
        },
        error.value());
    // Stored outside the visit so that variants with an empty handler, such as MissingEof, still
    // get an entry. No handler writes this key, so nothing is overwritten.
    put("kind", [&] { return text(error.kind()); });
}

// The product identity named by its JSON text, read and validated; a
// refused text raises ValueError with the reader's message.
data::ProductIdentity identity_from_json(const std::string& json) {
    // The data:: qualifier is required: unqualified, the name would find this function and
    // recurse.
    auto identity = data::identity_from_json(json);
    if (!identity) throw PendingError(&value_error_class, identity.error().message);
    return std::move(*identity);
}

// The request of the three functions that take request arguments, after
// every argument has been converted.
struct RequestArgs {
    // The date parts are limited only by their integer types at this stage. A month of 13 fits the
    // field and is left for ProductDate::make to judge.
    std::int32_t year = 0;
    std::uint8_t month = 0;
    std::uint8_t day = 0;
    std::optional<std::string> issue;
    std::string span;
    std::string sample;
    std::optional<std::string> expected_agency;
    // When set, this decides the request: the date, issue, span and sample above are still
    // converted but then ignored. Only expected_agency is applied as well.
    std::optional<std::string> identity_json;
};

std::optional<std::string> optional_str(py::handle obj, const char* name) {
    return arg_optional(obj, [name](py::handle h) { return arg_str(h, name); });
}

// Converts in signature order, one statement each, so with several bad arguments the first one is
// reported. Because this finishes before exact_sp3_request starts, an unconvertible identity_json
// is raised ahead of an impossible date.
RequestArgs request_args(py::handle year, py::handle month, py::handle day, py::handle issue, py::handle span,
                         py::handle sample, py::handle expected_agency, py::handle identity_json) {
    RequestArgs a;
    a.year = arg_i32(year, "year");
    a.month = arg_u8(month, "month");
    a.day = arg_u8(day, "day");
    a.issue = optional_str(issue, "issue");
    a.span = arg_str(span, "span");
    a.sample = arg_str(sample, "sample");
    a.expected_agency = optional_str(expected_agency, "expected_agency");
    a.identity_json = optional_str(identity_json, "identity_json");
    return a;
}

ex::ExactSp3Request exact_sp3_request(const RequestArgs& a) {
    // Starts empty so that either branch can fill it. Both branches throw on failure, so it holds
    // a value whenever the code after them dereferences it.
    std::optional<ex::ExactSp3Request> request;
    if (a.identity_json) {
        // Two refusals are possible here: unreadable JSON throws from identity_from_json, while an
        // identity that cannot form a request comes back in built.
        auto built = ex::ExactSp3Request::from_identity(identity_from_json(*a.identity_json));
        if (!built) throw exact_sp3_error(built.error());
        request = std::move(*built);
    } else {
        // The date is refused with the catalogue's own message before any
        // token is read.
        auto date = data::ProductDate::make(a.year, a.month, a.day);
        // The date object serves only as this check; the request below is made from the raw
        // numbers again.
        if (!date) throw py::value_error(date.error().display());
        std::optional<std::string_view> issue;
        // The view points into the string owned by the arguments struct, which outlives the call
        // that uses it.
        if (a.issue) issue = *a.issue;
        auto built = ex::ExactSp3Request::make(a.year, a.month, a.day, issue, a.span, a.sample);
        if (!built) throw exact_sp3_error(built.error());
        request = std::move(*built);
    }
    // Runs for both routes, so an agency can be added to a request read from an identity too. An
    // empty string counts as given and is passed on, not treated as absent.
    if (a.expected_agency) {
        // The call consumes the request it is made on, so the returned one must be stored back
        // before the function returns it.
        auto with_agency = std::move(*request).with_expected_agency(*a.expected_agency);
        if (!with_agency) throw exact_sp3_error(with_agency.error());
        request = std::move(*with_agency);
    }
    return std::move(*request);
}

// These two words are the result Python code sees from both parsing and validation, and they match
// the key names used in the SpanMismatch detail.
const char* convention_text(bool inclusive) { return inclusive ? "inclusive" : "half_open"; }

// Both arms are wrapped as py::object because a conditional needs one common type. An empty string
// stays "" and does not become None.
py::object optional_text(const std::optional<std::string>& value) {
    return value ? py::object(text(*value)) : py::object(py::none());
}

// Returns eight values that callers unpack by position: year, month, day, issue, span, sample,
// format version, agency. Issue, format version and agency may be None. The other three functions
// have no argument for a format version.
py::tuple exact_sp3_request_from_identity(py::object identity_json) {
    const std::string json = arg_str(identity_json, "identity_json");
    auto built = ex::ExactSp3Request::from_identity(identity_from_json(json));
    if (!built) throw exact_sp3_error(built.error());
    const ex::ExactSp3Request& r = *built;
    return py::make_tuple(r.date.year, r.date.month, r.date.day, optional_text(r.issue), text(r.span),
                          text(r.sample), optional_text(r.expected_format_version),
                          optional_text(r.expected_agency));
}

void validate_exact_sp3_request(py::object year, py::object month, py::object day, py::object issue,
                                py::object span, py::object sample, py::object expected_agency,
                                py::object identity_json) {
    // Builds the request exactly as the parse and validate functions do and then drops it. Success
    // is a plain None return; refusal is the exception.
    const RequestArgs a = request_args(year, month, day, issue, span, sample, expected_agency, identity_json);
    (void)exact_sp3_request(a);
}

py::tuple parse_exact_sp3(py::object content, py::object year, py::object month, py::object day, py::object issue,
                          py::object span, py::object sample, py::object expected_agency,
                          py::object identity_json) {
    // This string owns the content and must live until the parse call returns, since the span
    // passed there only views it. The span carries an explicit size, so zero bytes do not cut the
    // content short.
    const std::string bytes = arg_bytes(content, "content");
    const RequestArgs a = request_args(year, month, day, issue, span, sample, expected_agency, identity_json);
    // The request is settled before the content is parsed, so a bad request is reported even when
    // the content is bad too.
    const ex::ExactSp3Request request = exact_sp3_request(a);
    auto parsed = ex::parse_exact_sp3(
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), request);
    // Content failures carry the structured detail and kind attributes, whereas request failures
    // carry only a message.
    if (!parsed) throw exact_validation_error(parsed.error());
    py::object product = py::cast(std::make_shared<veldrian_core::sp3::Sp3>(std::move(parsed->product)));
    // Reading the flag after the move above is fine, because only the product member was moved
    // out.
    return py::make_tuple(product, py::str(convention_text(parsed->inclusive)));
}

py::str validate_exact_sp3(py::object sp3, py::object year, py::object month, py::object day, py::object issue,
                           py::object span, py::object sample, py::object expected_agency,
                           py::object identity_json) {
    // The reference leads into the Python object, which the sp3 parameter keeps alive for the
    // whole call.
    const auto& product =
        arg_convert("sp3", [&]() -> const veldrian_core::sp3::Sp3& {
            // The explicit reference return type matters: a deduced one would make the lambda
            // return a copy of the whole product.
            return value_from_py<veldrian_core::sp3::Sp3>(sp3, "Sp3");
        });
    const RequestArgs a = request_args(year, month, day, issue, span, sample, expected_agency, identity_json);
    const ex::ExactSp3Request request = exact_sp3_request(a);
    auto checked = ex::validate_exact_sp3(product, request);
    if (!checked) throw exact_validation_error(checked.error());
    return py::str(convention_text(*checked));
}

}  // namespace

// Returns the error rather than throwing it, so each call site writes the throw itself and the
// compiler sees that control ends there.
PendingError exact_sp3_error(const Error& error) { return PendingError(&value_error_class, error.message()); }

// Creates the exception instance up front, because the attributes need an object to be set on.
// Failures are handled in two layers: losing an attribute is tolerated, while failing to create
// the exception or its dict replaces it with that Python error.
PendingError exact_validation_error(const Error& error) {
    try {
        py::object exception = value_error_class()(utf8_str(error.message()));
        py::dict detail;
        fill_detail(detail, error);
        try {
            // Each attribute has its own guard, so failing to set detail loses neither kind nor
            // the exception itself.
            py::setattr(exception, "detail", detail);
        } catch (py::error_already_set&) {
        }
        try {
            // The kind is offered as an attribute as well as inside detail, so it can be read even
            // if the dict could not be attached.
            py::setattr(exception, "kind", text(error.kind()));
        } catch (py::error_already_set&) {
        }
        return PendingError::from_instance(std::move(exception));
    } catch (py::error_already_set& failure) {
        // Reached when a step outside the inner guards fails, such as building the message or
        // calling the class. The failure is returned, so the caller's throw still works.
        return PendingError::from_python_error(failure);
    }
}

void register_exact_sp3_functions(py::module_& module) {
    // The string follows CPython's text signature form, ending in the "--" marker. It repeats the
    // argument names and defaults by hand, so change it together with the py::arg list.
    add_function(module, "_exact_sp3_request_from_identity", &exact_sp3_request_from_identity,
                 "_exact_sp3_request_from_identity(identity_json)\n--\n\n", py::arg("identity_json"));
    // The py::arg entries bind by position and the parameters are all py::object, so a swapped
    // pair would still compile and mislabel the arguments. Keep the order the same as in the C++
    // signature.
    add_function(module, "_validate_exact_sp3_request", &validate_exact_sp3_request,
                 "_validate_exact_sp3_request(year, month, day, issue, span, sample, expected_agency=None, "
                 "identity_json=None)\n--\n\n",
                 py::arg("year"), py::arg("month"), py::arg("day"), py::arg("issue"), py::arg("span"),
                 py::arg("sample"), py::arg("expected_agency") = py::none(), py::arg("identity_json") = py::none());
    // Only expected_agency and identity_json have defaults. A caller must still pass the date,
    // issue, span and sample when an identity is given.
    add_function(module, "_parse_exact_sp3", &parse_exact_sp3,
                 "_parse_exact_sp3(content, year, month, day, issue, span, sample, expected_agency=None, "
                 "identity_json=None)\n--\n\n",
                 py::arg("content"), py::arg("year"), py::arg("month"), py::arg("day"), py::arg("issue"),
                 py::arg("span"), py::arg("sample"), py::arg("expected_agency") = py::none(),
                 py::arg("identity_json") = py::none());
    add_function(module, "_validate_exact_sp3", &validate_exact_sp3,
                 "_validate_exact_sp3(sp3, year, month, day, issue, span, sample, expected_agency=None, "
                 "identity_json=None)\n--\n\n",
                 py::arg("sp3"), py::arg("year"), py::arg("month"), py::arg("day"), py::arg("issue"),
                 py::arg("span"), py::arg("sample"), py::arg("expected_agency") = py::none(),
                 py::arg("identity_json") = py::none());
}

}  // namespace veldrian::bind::exact_sp3
