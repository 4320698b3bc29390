// Issue schedules, archive listings and newest products of the
// `data_catalog` binding module.
#include <pybind11/pybind11.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "data/identity_encoding.hpp"
#include "data/listings.hpp"
#include "data/names.hpp"
#include "data/schedules.hpp"
#include "data_catalog/error.hpp"
#include "data_catalog/parts.hpp"
#include "kit/args.hpp"
#include "kit/gil.hpp"
#include "kit/module.hpp"

namespace veldrian::bind {
namespace {

namespace data = veldrian_core::data;
using E = data::DataCatalogError;

// Takes Python arguments, calls the catalogue's schedule, listing and newest-product functions,
// and hands the results back as plain tuples, lists, numbers or None. Each function extracts all
// its arguments before the first catalogue check, so a wrong type anywhere is reported ahead of an
// unknown centre or an impossible date. Refusals from the catalogue pass through
// data_catalog_value or data_catalog_err and reach Python as ValueError. Parsing a listing is the
// one job done without the interpreter lock, and it builds its result with the raw C API because
// listings can be very large.
struct TimeArgs {
    std::uint8_t hour;
    std::uint8_t minute;
    std::uint8_t second;
};
// Only the width of the type is checked here: an hour of 300 is an OverflowError, while 24 fits in
// eight bits, passes, and is refused later by catalog_date_time.
TimeArgs time_args(py::handle hour, py::handle minute, py::handle second) {
    TimeArgs out{};
    out.hour = catalog_arg_u8(hour, "hour");
    out.minute = catalog_arg_u8(minute, "minute");
    out.second = catalog_arg_u8(second, "second");
    return out;
}

// Joins a date that is already checked with a time that is not. Code that needs a ProductDateTime
// from Python values should come through here, since the plain aggregate below checks nothing.
data::ProductDateTime catalog_date_time(const data::ProductDate& date, const TimeArgs& time) {
    // The fields are unsigned, so only upper bounds are needed. A second of 60 is refused, which
    // means 23:59:60 cannot be expressed even on a day with a leap second.
    if (time.hour > 23 || time.minute > 59 || time.second > 59) {
        throw data_catalog_err(E::InvalidDateTime{time.hour, time.minute, time.second});
    }
    return data::ProductDateTime{date, time.hour, time.minute, time.second};
}

py::tuple date_tuple(const data::ProductDate& date) { return py::make_tuple(date.year, date.month, date.day); }
py::tuple date_time_tuple(const data::ProductDateTime& at) {
    return py::make_tuple(at.date.year, at.date.month, at.date.day, at.hour, at.minute, at.second);
}
// A span becomes a pair of six-number tuples, start and end nested rather than flattened into
// twelve values; an absent span is None.
py::object span_tuple(const std::optional<data::DateTimeSpan>& span) {
    if (!span) return py::none();
    return py::make_tuple(date_time_tuple(span->first), date_time_tuple(span->second));
}
py::tuple ultra_tuple(const data::UltraIssue& issue) {
    return py::make_tuple(issue.date.year, issue.date.month, issue.date.day, utf8_str(issue.issue));
}
// Both branches are wrapped as py::object because the conditional operator needs one common type,
// and a str and a None have none of their own.
py::object optional_text(const std::optional<std::string>& text) {
    return text ? py::object(utf8_str(*text)) : py::object(py::none());
}

// (name, modified or None) pairs, each kept unchanged.
std::vector<data::PublishedObject> objects_arg(py::handle objects) {
    // The cast to py::tuple converts instead of only checking, so a two-item list is accepted as
    // well as a tuple. The size test that follows is what protects the two index accesses.
    return arg_list<data::PublishedObject>(objects, "objects", [](py::handle item) {
        py::tuple pair = py::reinterpret_borrow<py::object>(item).cast<py::tuple>();
        if (pair.size() != 2) throw py::type_error("expected a (name, modified) pair");
        data::PublishedObject object;
        object.name = to_str(pair[0]);
        // None leaves the time absent, whereas an empty str is stored as a time that is present
        // but empty.
        if (!pair[1].is_none()) object.modified = to_str(pair[1]);
        return object;
    });
}

// A str of listing text. Listings are almost always ASCII, which is copied
// straight into a new str; anything else is decoded. `ascii` says the whole
// body is ASCII, so that no text of it needs looking at.
PyObject* listing_text(std::string_view text, bool ascii) {
    // With the flag set the bytes are taken on trust and not scanned, so a caller may pass true
    // only when the text is known to be ASCII. Returns a new reference, or null with a Python
    // error set.
    if (!ascii) {
        for (const char c : text) {
            // One byte of 0x80 or above sends the whole text to the decoder. The "replace" mode
            // turns invalid sequences into U+FFFD, so odd bytes in a name do not raise.
            if (static_cast<unsigned char>(c) >= 0x80) {
                return PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "replace");
            }
        }
    }
    // A maximum character of 127 makes a compact str with one byte per character, so the byte
    // count is also the length and a plain copy fills it. The copy has to happen before the str is
    // handed to anyone, because a str must not change after that.
    PyObject* out = PyUnicode_New(static_cast<Py_ssize_t>(text.size()), 127);
    if (out != nullptr) std::memcpy(PyUnicode_1BYTE_DATA(out), text.data(), text.size());
    return out;
}

// Modification times of a listing repeat (a directory's files are
// published within the same minutes), and equal times may share one str.
// The texts met last are kept in a fixed table by hash, so a time seen
// again is found with one comparison, and a listing of distinct times
// costs one look each.
class ModifiedTexts {
public:
    explicit ModifiedTexts(bool ascii) : ascii_(ascii) {}
    // The slots own references, so a copied table would release each of them twice.
    ModifiedTexts(const ModifiedTexts&) = delete;
    ModifiedTexts& operator=(const ModifiedTexts&) = delete;
    // Releases the table's own references; strs already handed out live on through the references
    // their callers hold. The interpreter lock must be held when the table is destroyed.
    ~ModifiedTexts() {
        for (PyObject* text : slots_) Py_XDECREF(text);
    }

    // A new reference to a str of `text`.
    PyObject* get(std::string_view text) {
        // The table works for ASCII only: the comparison below reads one byte per character and
        // takes the str's length as a byte count, neither of which holds for decoded text. Other
        // bodies get a fresh str each time.
        if (!ascii_) return listing_text(text, false);
        // The mask keeps the low 13 bits of the hash, so a hash of 8197 lands in slot 5. Two texts
        // that share a slot push each other out, which costs a new str but cannot give a wrong
        // one, as the bytes are compared before reuse.
        PyObject*& slot = slots_[std::hash<std::string_view>{}(text) & (kSlots - 1)];
        // The length is compared first so that the byte comparison cannot read past the end of the
        // cached str.
        if (slot != nullptr && static_cast<std::size_t>(PyUnicode_GET_LENGTH(slot)) == text.size() &&
            std::memcmp(PyUnicode_1BYTE_DATA(slot), text.data(), text.size()) == 0) {
            return Py_NewRef(slot);
        }
        PyObject* made = listing_text(text, true);
        // The slot takes a reference of its own and the caller keeps the one in `made`. The macro
        // accepts an empty slot and releases the previous str only after the new one is stored. If
        // the allocation failed, the slot keeps what it had.
        if (made != nullptr) Py_XSETREF(slot, Py_NewRef(made));
        return made;
    }

private:
    // Must stay a power of two, or the mask in `get` would leave some slots unreachable. The table
    // lies inside the object, 64 KB with 8-byte pointers, so a local instance takes that much
    // stack.
    static constexpr std::size_t kSlots = 8192;
    bool ascii_;
    // The braces null every slot, and `get` and the destructor both read null as empty.
    std::array<PyObject*, kSlots> slots_{};
};

// The offset comes back as a plain value with no error to unwrap, so the refusals raised here are
// those of the argument and the centre code.
py::int_ data_predicted_day_offset(py::object center_code) {
    const std::string center = arg_str(center_code, "center_code");
    return py::int_(data::predicted_day_offset(catalog_center(center)));
}

py::list data_ultra_issue_candidates(py::object center_code, py::object year, py::object month, py::object day,
                                     py::object hour, py::object minute, py::object second) {
    const std::string center = arg_str(center_code, "center_code");
    const DateArgs date = catalog_date_args(year, month, day);
    const TimeArgs time = time_args(hour, minute, second);
    // The date is checked before the time, and both before the centre, which is looked up only in
    // the next statement. Given a bad date and an unknown centre, the caller sees the date error.
    const data::ProductDateTime target = catalog_date_time(catalog_date(date), time);
    const auto candidates = data_catalog_value(data::ultra_issue_candidates(catalog_center(center), target));
    py::list out;
    for (const auto& issue : candidates) out.append(ultra_tuple(issue));
    return out;
}

py::list data_ultra_sp3_locations(py::object center_code, py::object year, py::object month, py::object day,
                                  py::object issue) {
    const std::string center = arg_str(center_code, "center_code");
    const DateArgs date = catalog_date_args(year, month, day);
    const std::string issue_text = arg_str(issue, "issue");
    // The centre is looked up in its own statement so that its refusal comes before the date's.
    // C++ leaves the order of function arguments open, so folding it into the call below would
    // make the reported error depend on the compiler.
    const auto c = catalog_center(center);
    const auto locations = data_catalog_value(data::ultra_sp3_locations(c, catalog_date(date), issue_text));
    py::list out;
    for (const auto& l : locations) {
        out.append(py::make_tuple(utf8_str(l.label), utf8_str(l.span), utf8_str(l.sample), utf8_str(l.filename),
                                  utf8_str(l.url), utf8_str(data::archive_compression_text(l.compression))));
    }
    return out;
}

py::tuple data_latest_ultra_issue(py::object center_code, py::object year, py::object month, py::object day,
                                  py::object hour, py::object minute, py::object second, py::object available) {
    const std::string center = arg_str(center_code, "center_code");
    const DateArgs date = catalog_date_args(year, month, day);
    const TimeArgs time = time_args(hour, minute, second);
    struct Entry {
        DateArgs date;
        std::string issue;
    };
    // None and an empty list mean different things: None leaves the optional empty, while [] gives
    // a present list with no issues. The difference is kept all the way to latest_ultra_issue.
    std::optional<std::vector<Entry>> entries;
    if (!available.is_none()) {
        entries = arg_list<Entry>(available, "available", [](py::handle item) {
            py::tuple row = py::reinterpret_borrow<py::object>(item).cast<py::tuple>();
            if (row.size() != 4) throw py::type_error("expected a (year, month, day, issue) tuple");
            // These bounds only make the narrowing casts lossless. A month of 13 passes here and
            // is left for catalog_date to judge.
            return Entry{DateArgs{static_cast<std::int32_t>(to_int_in_range(row[0], INT32_MIN, INT32_MAX)),
                                  static_cast<std::uint8_t>(to_int_in_range(row[1], 0, 255)),
                                  static_cast<std::uint8_t>(to_int_in_range(row[2], 0, 255))},
                         to_str(row[3])};
        });
    }
    const data::ProductDateTime target = catalog_date_time(catalog_date(date), time);
    std::optional<std::vector<data::UltraIssue>> issues;
    if (entries) {
        issues.emplace();
        // The second pass over the rows starts only after all of them have been extracted, so a
        // wrong type in the last row is reported before an impossible date in the first. The issue
        // texts are moved out, and `entries` is not read again.
        for (auto& entry : *entries) {
            issues->push_back(data_catalog_value(data::UltraIssue::make(std::move(entry.issue), catalog_date(entry.date))));
        }
    }
    return ultra_tuple(data_catalog_value(data::latest_ultra_issue(catalog_center(center), target, issues)));
}

py::list data_gim_date_candidates(py::object center_code, py::object year, py::object month, py::object day,
                                  py::object lookback) {
    const std::string center = arg_str(center_code, "center_code");
    const DateArgs date = catalog_date_args(year, month, day);
    // Unsigned, so a negative lookback is an OverflowError that names the argument.
    const std::uint32_t back = catalog_arg_u32(lookback, "lookback");
    const auto c = catalog_center(center);
    const auto dates = data_catalog_value(data::gim_date_candidates(c, catalog_date(date), back));
    py::list out;
    for (const auto& d : dates) out.append(date_tuple(d));
    return out;
}

py::list data_predicted_ionex_line_candidates(py::object year, py::object month, py::object day, py::object sample) {
    const DateArgs date = catalog_date_args(year, month, day);
    // An absent sample is passed on as absent, not replaced by a default here.
    const auto sample_text = catalog_arg_optional_str(sample, "sample");
    const auto specs = data_catalog_value(data::predicted_ionex_line_candidates(catalog_date(date), sample_text));
    return data_catalog_result_rows(specs);
}

py::list data_publication_listing_urls(py::object center_code, py::object product_code, py::object year,
                                       py::object month, py::object day) {
    const std::string center = arg_str(center_code, "center_code");
    const std::string product = arg_str(product_code, "product_code");
    const DateArgs date = catalog_date_args(year, month, day);
    // Separate statements fix the order of refusals: centre, then product type, then date.
    const auto c = catalog_center(center);
    const auto t = catalog_product_type(product);
    const auto urls = data_catalog_value(data::publication_listing_urls(c, t, catalog_date(date)));
    py::list out;
    for (const auto& url : urls) out.append(utf8_str(url));
    return out;
}

py::list data_parse_archive_listing(py::object body) {
    if (!PyUnicode_Check(body.ptr())) arg_str(body, "body");  // raises the argument error
    Py_ssize_t size = 0;
    // The str's own UTF-8 buffer, borrowed: `body` keeps it alive while the
    // parse runs without the interpreter lock.
    const char* text = PyUnicode_AsUTF8AndSize(body.ptr(), &size);
    // Null means the str has no UTF-8 form, as with a lone surrogate, or that memory ran out; the
    // Python error is already set.
    if (text == nullptr) throw py::error_already_set();
    const std::string_view view(text, static_cast<std::size_t>(size));
    // Views into the borrowed text: the objects are copied once, into
    // their Python strings.
    auto listing = without_gil([&] { return data::read_archive_listing(view); });
    // Raised only after the lock is held again, which data_catalog_err requires.
    if (!listing) throw data_catalog_err(listing.error());
    // Borrowed from `listing`, whose objects in turn view the body's buffer, so both must outlive
    // the loop below.
    const std::vector<data::ListedObject>* objects = &listing->objects;
    // Every text of the listing is a piece of the body or assembled from
    // pieces of it, so an ASCII body has only ASCII texts.
    const bool ascii = PyUnicode_IS_ASCII(body.ptr()) != 0;
    ModifiedTexts modified_texts(ascii);
    PyObject* list = PyList_New(static_cast<Py_ssize_t>(objects->size()));
    if (list == nullptr) throw py::error_already_set();
    // `out` takes over the only reference, so any throw below frees the list with whatever it
    // holds so far. `list` remains as a plain alias for the macros.
    py::list out = py::reinterpret_steal<py::list>(list);
    // While it fills, the list holds only pairs of texts and cannot be part
    // of a cycle; the collections that the pairs' allocations set off need
    // not walk it. It is tracked again once full, or on the way out.
    PyObject_GC_UnTrack(list);
    // Declared after `out` and therefore destroyed before it when an exception unwinds, so the
    // list is tracked again before its reference is dropped.
    struct Retrack {
        PyObject* list;
        ~Retrack() { PyObject_GC_Track(list); }
    } retrack{list};
    for (std::size_t i = 0; i < objects->size(); ++i) {
        const auto& object = (*objects)[i];
        PyObject* pair = PyTuple_New(2);
        if (pair == nullptr) throw py::error_already_set();
        // The macro takes over the reference to the pair. Storing the pair while it is still empty
        // means a failure on either text frees it through the list; tuples and lists both tolerate
        // null slots when they are freed.
        PyList_SET_ITEM(list, static_cast<Py_ssize_t>(i), pair);
        PyObject* name = listing_text(object.name, ascii);
        if (name == nullptr) throw py::error_already_set();
        PyTuple_SET_ITEM(pair, 0, name);
        // Names are built afresh, while times go through the table: three files sharing one time
        // get the same str, unless another time took its slot in between. None needs a new
        // reference too, because the tuple takes over whatever it is given.
        PyObject* modified = object.modified ? modified_texts.get(*object.modified) : Py_NewRef(Py_None);
        if (modified == nullptr) throw py::error_already_set();
        PyTuple_SET_ITEM(pair, 1, modified);
        // A pair of texts can hold no reference cycle: the collector would
        // untrack it at its first pass anyway, after walking it. Untracked
        // now, the hundreds of thousands of pairs of a large listing do
        // not make the collections that their creation sets off walk them.
        PyObject_GC_UnTrack(pair);
    }
    return out;
}

py::object data_newest_published_product(py::object center_code, py::object product_code, py::object objects) {
    const std::string center = arg_str(center_code, "center_code");
    const std::string product = arg_str(product_code, "product_code");
    const auto listed = objects_arg(objects);
    const auto c = catalog_center(center);
    const auto t = catalog_product_type(product);
    const auto newest = data_catalog_value(data::newest_published_product(c, t, listed));
    // No matching product is an ordinary answer, returned as None and not raised.
    if (!newest) return py::none();
    return py::make_tuple(newest->date.year, newest->date.month, newest->date.day, utf8_str(newest->issue),
                          utf8_str(newest->filename), optional_text(newest->modified));
}

py::int_ data_published_issue_age_minutes(py::object year, py::object month, py::object day, py::object issue,
                                          py::object filename, py::object now_year, py::object now_month,
                                          py::object now_day, py::object now_hour, py::object now_minute,
                                          py::object now_second) {
    const DateArgs date = catalog_date_args(year, month, day);
    const std::string issue_text = arg_str(issue, "issue");
    const std::string name = arg_str(filename, "filename");
    // Read one by one because catalog_date_args takes no names, and an error here must say
    // now_year, not year. Braces evaluate from left to right, so the first bad argument is the one
    // reported.
    const DateArgs now_date{catalog_arg_i32(now_year, "now_year"), catalog_arg_u8(now_month, "now_month"),
                            catalog_arg_u8(now_day, "now_day")};
    const TimeArgs now_time{catalog_arg_u8(now_hour, "now_hour"), catalog_arg_u8(now_minute, "now_minute"),
                            catalog_arg_u8(now_second, "now_second")};
    // Python passes no modification time, so it is left absent. The product's date is checked
    // here, ahead of the date and time of `now`.
    const data::PublishedProduct published{issue_text, name, std::nullopt, catalog_date(date)};
    const data::ProductDateTime now = catalog_date_time(catalog_date(now_date), now_time);
    return py::int_(data_catalog_value(data::published_issue_age_minutes(published, now)));
}

py::tuple data_next_issue_due(py::object center_code, py::object product_code, py::object year, py::object month,
                              py::object day, py::object hour, py::object minute, py::object second) {
    const std::string center = arg_str(center_code, "center_code");
    const std::string product = arg_str(product_code, "product_code");
    const DateArgs date = catalog_date_args(year, month, day);
    const TimeArgs time = time_args(hour, minute, second);
    const data::ProductDateTime target = catalog_date_time(catalog_date(date), time);
    const auto c = catalog_center(center);
    const auto t = catalog_product_type(product);
    const data::NominalIssue issue = data_catalog_value(data::next_issue_due(c, t, target));
    // The identity travels as JSON text inside the tuple, followed by the due time and the two
    // spans, either of which may be None.
    return py::make_tuple(utf8_str(data::identity_json(issue.identity)), date_time_tuple(issue.due),
                          span_tuple(issue.observed), span_tuple(issue.predicted));
}

py::object data_resolve_first_published(py::object candidates, py::object objects) {
    const auto rows = data_catalog_candidate_rows(candidates);
    const auto listed = objects_arg(objects);
    // Rows are checked against the catalogue only after `objects` has been extracted, so a
    // malformed object is reported before an unknown centre in a candidate.
    const auto specs = data_catalog_candidate_specs(rows);
    const auto found = data_catalog_value(data::resolve_first_published(specs, listed));
    // Tests the optional, not the number in it, so a result of 0 is returned as 0 and stays
    // distinct from None.
    if (!found) return py::none();
    return py::int_(*found);
}

}  // namespace

// Registered apart from the other schedule functions because its place in the module order comes
// well before theirs.
void add_data_catalog_schedule_head(py::module_& module) {
    add_function(module, "data_predicted_day_offset", &data_predicted_day_offset,
                 "data_predicted_day_offset(center_code)\n--\n\n", py::arg("center_code"));
}

// The order of these calls is the module order. Each name is given three times, in the parameter
// list, the signature text and the py::arg list, and all must agree in order: the parameters are
// all py::object, so the compiler would accept two swapped names.
void add_data_catalog_schedules(py::module_& module) {
    add_function(module, "data_ultra_issue_candidates", &data_ultra_issue_candidates,
                 "data_ultra_issue_candidates(center_code, year, month, day, hour, minute, second)\n--\n\n",
                 py::arg("center_code"), py::arg("year"), py::arg("month"), py::arg("day"), py::arg("hour"),
                 py::arg("minute"), py::arg("second"));
    add_function(module, "data_ultra_sp3_locations", &data_ultra_sp3_locations,
                 "data_ultra_sp3_locations(center_code, year, month, day, issue)\n--\n\n", py::arg("center_code"),
                 py::arg("year"), py::arg("month"), py::arg("day"), py::arg("issue"));
    add_function(module, "data_latest_ultra_issue", &data_latest_ultra_issue,
                 "data_latest_ultra_issue(center_code, year, month, day, hour, minute, second, available)\n--\n\n",
                 py::arg("center_code"), py::arg("year"), py::arg("month"), py::arg("day"), py::arg("hour"),
                 py::arg("minute"), py::arg("second"), py::arg("available"));
    add_function(module, "data_gim_date_candidates", &data_gim_date_candidates,
                 "data_gim_date_candidates(center_code, year, month, day, lookback)\n--\n\n", py::arg("center_code"),
                 py::arg("year"), py::arg("month"), py::arg("day"), py::arg("lookback"));
    add_function(module, "data_predicted_ionex_line_candidates", &data_predicted_ionex_line_candidates,
                 "data_predicted_ionex_line_candidates(year, month, day, sample)\n--\n\n", py::arg("year"),
                 py::arg("month"), py::arg("day"), py::arg("sample"));
    add_function(module, "data_publication_listing_urls", &data_publication_listing_urls,
                 "data_publication_listing_urls(center_code, product_code, year, month, day)\n--\n\n",
                 py::arg("center_code"), py::arg("product_code"), py::arg("year"), py::arg("month"), py::arg("day"));
    add_function(module, "data_parse_archive_listing", &data_parse_archive_listing,
                 "data_parse_archive_listing(body)\n--\n\n", py::arg("body"));
    add_function(module, "data_newest_published_product", &data_newest_published_product,
                 "data_newest_published_product(center_code, product_code, objects)\n--\n\n", py::arg("center_code"),
                 py::arg("product_code"), py::arg("objects"));
    add_function(module, "data_published_issue_age_minutes", &data_published_issue_age_minutes,
                 "data_published_issue_age_minutes(year, month, day, issue, filename, now_year, now_month, now_day, "
                 "now_hour, now_minute, now_second)\n--\n\n",
                 py::arg("year"), py::arg("month"), py::arg("day"), py::arg("issue"), py::arg("filename"),
                 py::arg("now_year"), py::arg("now_month"), py::arg("now_day"), py::arg("now_hour"),
                 py::arg("now_minute"), py::arg("now_second"));
    add_function(module, "data_next_issue_due", &data_next_issue_due,
                 "data_next_issue_due(center_code, product_code, year, month, day, hour, minute, second)\n--\n\n",
                 py::arg("center_code"), py::arg("product_code"), py::arg("year"), py::arg("month"), py::arg("day"),
                 py::arg("hour"), py::arg("minute"), py::arg("second"));
    add_function(module, "data_resolve_first_published", &data_resolve_first_published,
                 "data_resolve_first_published(candidates, objects)\n--\n\n", py::arg("candidates"),
                 py::arg("objects"));
}

}  // namespace veldrian::bind
