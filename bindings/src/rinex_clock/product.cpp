// The Python `RinexClock` class and the four reading functions of the
// `rinex_clock` binding module. The class owns one core product and turns
// its views into new Python objects on every access.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <Python.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "time/clock_instant.hpp"
#include "exceptions.hpp"
#include "frames/frames.hpp"
#include "id/satellite_tokens.hpp"
#include "kit/args.hpp"
#include "kit/borrow.hpp"
#include "kit/gil.hpp"
#include "kit/module.hpp"
#include "kit/repr.hpp"
#include "kit/source_text.hpp"
#include "kit/value_class.hpp"
#include "kit/object_lists.hpp"
#include "rinex_clock/product.hpp"
#include "rinex_clock/classes.hpp"

namespace veldrian::bind::rinex_clock {

namespace core = veldrian_core::rinex_clock;
using TimeScale_ = veldrian_core::astro::time::TimeScale;

namespace {

using Product = core::RinexClock;

// The Python object's product with its borrows: any number of shared
// borrows (views, queries, writers) or one exclusive borrow (edits). Calls
// from other threads wait their turn. An edit holds its borrow across the
// caller's callbacks, so a callback that touches the same product is
// refused instead of seeing it half changed.
struct ProductBox {
    // Reached through SharedBorrow for reading and ExclusiveBorrow for editing. Touching it
    // directly would skip the waiting and the refusal that `borrow` provides.
    Product product;
    ThreadBorrow borrow{"RinexClock"};
};

// A read-only hold on a box for the lifetime of this object. It keeps a reference to the box, so
// the box must outlive it, and the hold ends with the scope, also when an exception leaves it.
class SharedBorrow {
public:
    explicit SharedBorrow(const ProductBox& box) : box_(box), held_(box.borrow.shared()) {}
    // Access is const only, so code working under a shared borrow cannot call an edit by mistake.
    const Product& operator*() const { return box_.product; }
    const Product* operator->() const { return &box_.product; }

private:
    const ProductBox& box_;
    ThreadBorrow::Held held_;
};

// The editing counterpart of SharedBorrow. Bindings create it as their first statement and keep it
// to the end, so argument conversion, callbacks and the change itself all happen under one hold.
class ExclusiveBorrow {
public:
    // `call` names the edit in a refused callback's error.
    ExclusiveBorrow(ProductBox& box, const char* call) : box_(box), held_(box.borrow.exclusive(call)) {}
    // The operator is const but gives a mutable product: constness of the borrow says nothing
    // about the product, and lambdas that capture the borrow can still edit through it.
    Product& operator*() const { return box_.product; }
    Product* operator->() const { return &box_.product; }

private:
    ProductBox& box_;
    ThreadBorrow::Held held_;
};

// Adds up the points of each satellite's series: two satellites with 3 and 2 points give 5, and a
// product without series gives 0. The caller must hold a borrow while the derived series are
// walked.
std::size_t sample_count(const Product& p) {
    std::size_t total = 0;
    for (const auto& [name, points] : p.derived().series) total += points.size();
    return total;
}

// Only the product is supplied, so `borrow` takes its default initializer and each new box starts
// with a borrow state of its own.
ProductBox boxed(Product product) { return ProductBox{std::move(product)}; }

// The text is moved into the product: a read keeps its source whole. A
// product of weeks at 5 s takes seconds to read: without the interpreter
// lock, and Ctrl-C stops it.
ProductBox parse_clock_text(std::string text) {
    // `text` is already an owned C++ string, so no Python object is read while the lock is
    // released. It is moved from inside the lambda, so it must not be used after this line.
    auto product = interruptible_without_gil([&] { return Product::parse_owned(std::move(text)); });
    if (!product) throw clock_error(&rinex_clock_parse_error_type, std::move(product.error()));
    return boxed(std::move(*product));
}

ProductBox parse_clock_text_lossy(std::string text) {
    // The lenient reader returns a product directly instead of an expected value, so there is no
    // parse error to convert here. An interruption can still leave the call as an exception.
    return boxed(interruptible_without_gil([&] { return Product::parse_lossy_owned(std::move(text)); }));
}

py::object optional_float(const std::optional<double>& value) {
    // Presence decides, so a stored 0.0 comes back as 0.0 and not as None. Both branches are
    // spelled as py::object because the conditional needs one common type; the property lambdas
    // below do the same.
    return value ? py::object(py::float_(*value)) : py::object(py::none());
}

// Every record is read again from its line: seconds for a product of weeks
// at 5 s, without the interpreter lock, and Ctrl-C stops it.
std::vector<core::ClockRecord> records_of(const Product& p) {
    // The caller must hold a borrow for the whole call, because other Python threads can run while
    // the lock is released. The returned vector owns its records and does not depend on the
    // product afterwards.
    return interruptible_without_gil([&] { return p.records(); });
}

py::list records_list(const Product& p) {
    auto records = records_of(p);
    return owned_objects(records);
}

// ------------------------------------------------------------- arguments

// The series a query names: the canonical text of the satellite its token
// reads as, so that "G7" finds G07's series as SP3 and SSR queries find its
// states, and a token that names no satellite is refused rather than
// answered as an unknown one.
std::string series_name_arg(py::handle satellite_id) {
    // series_for and the three clock queries pass their token through here before they take a
    // borrow. The series are looked up by exact text, so without this step "G7" would miss the
    // entry stored as "G07".
    return satellite_of_token(arg_str(satellite_id, "satellite_id")).token();
}

// A member of `rows` or a sample pair: a tuple of exactly two items.
std::pair<py::object, py::object> pair_of(py::handle item) {
    // Tuple subclasses such as named tuples pass, while a two-item list is refused. The check must
    // come first because the PyTuple_GET macros below do not verify the type themselves.
    if (!PyTuple_Check(item.ptr())) throw type_conversion_error(item, "PyTuple");
    if (PyTuple_GET_SIZE(item.ptr()) != 2) {
        throw py::type_error("expected a tuple of length 2, got one of length " +
                             std::to_string(PyTuple_GET_SIZE(item.ptr())));
    }
    // PyTuple_GET_ITEM gives borrowed references. Taking a reference of our own keeps both items
    // alive after the tuple goes, which matters because rows_arg passes in a temporary.
    return {py::reinterpret_borrow<py::object>(PyTuple_GET_ITEM(item.ptr(), 0)),
            py::reinterpret_borrow<py::object>(PyTuple_GET_ITEM(item.ptr(), 1))};
}

// Rows `(satellite, [sample, ...])` with each sample read by `sample`.
template <typename Sample, typename F>
std::vector<std::pair<std::string, std::vector<Sample>>> rows_arg(py::handle rows, F&& sample) {
    // Turns nested Python rows into C++ values only, which is what lets `built` work on them
    // without the interpreter lock. For example, [("G05", [(0.0, 1e-6), (30.0, 2e-6)])] becomes
    // one pair of "G05" and a vector of two samples.
    py::sequence seq = arg_sequence(rows, "rows");
    return arg_convert("rows", [&] {
        std::vector<std::pair<std::string, std::vector<Sample>>> out;
        // The length is read once. Converting items may run Python code that changes the sequence:
        // items appended meanwhile are not visited, and a shortened one raises from the indexing
        // below.
        const std::size_t n = py::len(seq);
        reserve_items(out, n, "rows");
        // One counter runs over rows and samples together, so signals are checked regularly
        // whether the input has many short rows or a few long ones. Two rows of three samples use
        // the values 0 to 7.
        std::size_t items = 0;
        for (std::size_t i = 0; i < n; ++i) {
            check_signals_at(items++);
            auto [satellite, samples] = pair_of(py::object(seq[i]));
            // The name is passed on as given. Checking it and bringing it to canonical form is
            // left to the product's constructor, which then refuses a bad name with an edit error.
            std::pair<std::string, std::vector<Sample>> row{to_str(satellite), {}};
            // A str also counts as a sequence for PySequence_Check, so it must be refused first.
            // Otherwise its characters would be taken one by one as samples.
            if (PyUnicode_Check(samples.ptr())) throw type_conversion_error(samples, "Sequence");
            if (!PySequence_Check(samples.ptr())) throw type_conversion_error(samples, "Sequence");
            py::sequence list = py::reinterpret_borrow<py::sequence>(samples);
            const std::size_t m = py::len(list);
            reserve_items(row.second, m, "rows");
            for (std::size_t k = 0; k < m; ++k) {
                check_signals_at(items++);
                // The temporary object owns the item until `sample` returns. The converter must
                // therefore return a value that does not refer back to the Python object.
                row.second.push_back(sample(py::object(list[k])));
            }
            out.push_back(std::move(row));
        }
        return out;
    });
}

TimeScale_ scale_arg(py::handle obj) {
    return arg_convert("time_scale", [&] { return frames::time_scale_from_py(obj); });
}

// Every row is checked and filed as a record: seconds for weeks of samples,
// without the interpreter lock, and Ctrl-C stops it.
template <typename F>
Product built(F&& build) {
    // The callable runs before this function returns, so the rows and scale it captures by
    // reference are still alive. It must not touch Python objects, because the lock is released
    // while it runs.
    auto product = interruptible_without_gil(std::forward<F>(build));
    if (!product) throw clock_error(&rinex_clock_edit_error_type, std::move(product.error()));
    // Moved out because a product holds a whole set of records, and copying it would double that
    // memory for a moment. The error check above has to come first.
    return std::move(*product);
}

ProductBox from_series_rows(py::object rows) {
    auto converted = rows_arg<std::pair<double, double>>(rows, [](py::handle item) {
        auto [seconds, bias] = pair_of(item);
        // The braces fix the order of evaluation from left to right, so when both members are bad
        // the error for the seconds is the one raised.
        return std::pair{to_f64(seconds), to_f64(bias)};
    });
    return boxed(built([&] { return Product::from_series_rows(converted); }));
}

ProductBox from_instant_series_rows(py::object time_scale, py::object rows) {
    // The scale is converted before the rows, so a wrong `time_scale` is reported without first
    // walking a long row list.
    const TimeScale_ scale = scale_arg(time_scale);
    auto converted = rows_arg<std::pair<core::Instant, double>>(rows, [](py::handle item) {
        auto [instant, bias] = pair_of(item);
        // The Python class wraps the core instant, so the wrapped member is taken out and the rows
        // hold nothing but core types.
        return std::pair{value_from_py<ClockInstant>(instant, "ClockInstant").instant, to_f64(bias)};
    });
    return boxed(built([&] { return Product::from_instant_series_rows(scale, converted); }));
}

ProductBox from_clock_points(py::object time_scale, py::object rows) {
    const TimeScale_ scale = scale_arg(time_scale);
    // Each sample is one ClockPoint object and not a pair, so pair_of is used only for the outer
    // (satellite, samples) tuple.
    auto converted = rows_arg<core::ClockPoint>(
        rows, [](py::handle item) { return value_from_py<core::ClockPoint>(item, "ClockPoint"); });
    return boxed(built([&] { return Product::from_clock_points(scale, std::move(converted)); }));
}

py::object query_answer(std::expected<std::optional<double>, core::RinexClockError> answer) {
    // Three outcomes are told apart: an error raises, an empty optional means there is no answer
    // and becomes None, and a value becomes a float. A bias of exactly 0.0 is therefore still a
    // float.
    if (!answer) throw clock_error(&rinex_clock_query_error_type, std::move(answer.error()));
    return optional_float(*answer);
}

// An edit's first change files every record, and a time-system change reads
// every record again: without the interpreter lock, and Ctrl-C stops it,
// leaving the product as it was.
template <typename F>
void edit_result(F&& edit) {
    // For edits whose success carries nothing the caller needs. remove_record and edit_records
    // return a value, so they repeat this check themselves. The caller's exclusive borrow must be
    // held until this returns.
    auto result = interruptible_without_gil(std::forward<F>(edit));
    if (!result) throw clock_error(&rinex_clock_edit_error_type, std::move(result.error()));
}

// The index counts from the front, with no Python-style counting from the end. Whether a record
// exists there is decided by the product, so an index past the end is refused as an edit error.
std::size_t index_arg(py::handle obj) { return static_cast<std::size_t>(arg_u64(obj, "index")); }

// This fragment and the three below are joined into the four docstrings in add_reading_functions.
// Two of them begin with a blank line and two with a space, so each has to follow other text, and
// changing the order changes the paragraphs.
constexpr const char kStrictDoc[] =
    "\n\nReads strictly: the first header or record line that does not read raises RinexClockParseError, whose "
    "`detail` is a RinexClockErrorDetail naming the kind and the one-based line; otherwise every line is "
    "retained and to_rinex_string restates the text byte for byte.";
constexpr const char kUnreadDoc[] =
    " A record line that ends inside the columns of one of its numbers, or that carries another record glued "
    "onto its end, does not read.";
constexpr const char kLossyDoc[] =
    "\n\nReads leniently: a line that does not read is kept verbatim with a diagnostic and nothing is dropped, "
    "so to_rinex_string on the result restates the input exactly. It never raises for the content.";
constexpr const char kLoadDoc[] =
    " Takes bytes, a bytearray or a path (str or os.PathLike), read whole. A source that cannot be read or is "
    "not UTF-8 text fails before the reader runs and so carries no `detail`.";

// Turns a function on a Product into one on a ProductBox that holds a shared borrow for the length
// of the call. The wrapper returns by value, so a reference from `f` is copied before the borrow
// ends. `f` must not return a pointer or view into the product, because that would outlive the
// borrow.
template <typename F>
auto shared(F&& f) {
    // The function is stored inside the closure because pybind11 keeps the closure long after
    // add_product has returned.
    return [f = std::forward<F>(f)](const ProductBox& box) {
        SharedBorrow p(box);
        return f(*p);
    };
}

void add_product(py::module_& module) {
    auto cls = add_class<ProductBox>(
        module, "RinexClock",
        "A RINEX clock product that keeps its source text as its authority: every header line with its exact "
        "label and payload, every body line in order (blank lines, records of every type AR, AS, CR, DR and MS, "
        "continuation lines and, after a lenient read, lines that do not read as a record). header_records, "
        "records, series, skipped_records, diagnostics and notices are views derived from those lines; "
        "to_rinex_string on an unedited product restates its input byte for byte, line terminators included. "
        "Edits validate the whole change first, and a refused edit changes nothing. Calls on one product from "
        "several threads run one after the other.",
        py::is_final());
    // Python code obtains products from the static constructors below or from the four reading
    // functions, each of which returns a complete box.
    no_constructor(cls);
    cls.def_property_readonly("version", shared([](const Product& p) { return p.version(); }),
                              "The declared format version (for a built product, the version it is written in), "
                              "or None when none is declared.");
    cls.def_property_readonly(
        "layout",
        shared([](const Product& p) -> py::object {
            return p.layout() ? clock_layout_to_py(*p.layout()) : py::object(py::none());
        }),
        "The column layout records are read and written in; None when the text declares no version or a built "
        "product's time scale has no RINEX clock time system.");
    cls.def_property_readonly(
        "satellite_system",
        shared([](const Product& p) -> py::object {
            // The code is a single character, so a string of length one is built from it: 'G'
            // becomes "G".
            return p.satellite_system() ? py::object(utf8_str(std::string(1, *p.satellite_system())))
                                        : py::object(py::none());
        }),
        "The satellite system code of the RINEX VERSION / TYPE record, or None when none is written.");
    cls.def_property_readonly(
        "time_system",
        shared([](const Product& p) -> py::object {
            return p.time_system() ? clock_time_system_to_py(*p.time_system()) : py::object(py::none());
        }),
        "The time system when one is declared, defaulted or built in, else None.");
    cls.def_property_readonly("time_system_status",
                              shared([](const Product& p) { return py::cast(p.time_system_status()); }),
                              "How the time system was established.");
    cls.def_property_readonly(
        "time_scale",
        shared([](const Product& p) -> py::object {
            return p.time_scale() ? frames::time_scale_to_py(*p.time_scale()) : py::object(py::none());
        }),
        "The scale record epochs are read in; None when the time system is missing, unrecognized, conflicting "
        "or has no time scale (IRN).");
    cls.def_property_readonly(
        "header_records",
        shared([](const Product& p) {
            auto records = p.header_records();
            return owned_objects(records);
        }),
        "Every header line in order with its typed reading; empty for a product built from rows.");
    cls.def_property_readonly("records", shared(&records_list),
                              "Every data record in body order, repeated records for one name and epoch included; "
                              "lines a lenient read could not read are not records.");
    // Counts the stored positions instead of calling records(), which would read each record again
    // from its line just to count it.
    cls.def_property_readonly("record_count", shared([](const Product& p) { return p.record_positions().size(); }),
                              "The number of data records.");
    cls.def_property_readonly(
        "satellites",
        shared([](const Product& p) {
            py::list out;
            // `satellites` and `series` walk the same container, so as long as no edit comes
            // between the two reads, item i of one list belongs to item i of the other.
            for (const auto& [name, points] : p.derived().series) out.append(utf8_str(name));
            return out;
        }),
        "Satellite tokens with at least one sample, in ascending byte order.");
    cls.def_property_readonly(
        "series",
        shared([](const Product& p) {
            py::list out;
            std::size_t i = 0;
            for (const auto& [name, points] : p.derived().series) {
                // Building a ClockSeries computes its projections, so the work per satellite can
                // be large and signals are checked before each one. An interruption drops the
                // partial list and leaves the product untouched.
                check_signals_at(i++);
                out.append(clock_series_to_py(name, points));
            }
            return out;
        }),
        "Per-satellite clock-bias series in the order of satellites: AS records whose epoch resolves to an "
        "instant, the last of repeated records for one satellite and instant being the sample.");
    cls.def_property_readonly("satellite_count", shared([](const Product& p) { return p.derived().series.size(); }),
                              "The number of satellites with samples.");
    cls.def_property_readonly("sample_count", shared(&sample_count), "The number of samples over all satellites.");
    cls.def_property_readonly(
        "skipped_records",
        shared([](const Product& p) {
            return owned_copies(p.derived().lines.skips);
        }),
        "Records outside the satellite series, one per logical record at its parent line; each is also a "
        "record of the product.");
    // Reads the size directly, which avoids copying the skipped records into Python objects for a
    // mere count.
    cls.def_property_readonly("skipped_record_count",
                              shared([](const Product& p) { return p.derived().lines.skips.size(); }),
                              "The number of skipped records.");
    cls.def_property_readonly(
        "diagnostics",
        shared([](const Product& p) {
            return owned_copies(p.diagnostics());
        }),
        "Lines a lenient read kept without reading them as records, and header time-system errors, in input "
        "order.");
    cls.def_property_readonly("diagnostic_count", shared([](const Product& p) { return p.diagnostics().size(); }),
                              "The number of diagnostics.");
    cls.def_property_readonly(
        "notices",
        shared([](const Product& p) {
            py::list out;
            // Each notice is copied by the cast, so the list stays valid after the borrow ends and
            // after later edits.
            for (const auto& notice : p.notices()) out.append(py::cast(notice));
            return out;
        }),
        "Findings about how the product was read that do not stop reading.");

    // ------------------------------------------------- static constructors
    cls.def_static("from_series_rows", &from_series_rows,
                   "from_series_rows(rows)\n--\n\n"
                   "A GPST product from rows [(satellite, [(gps_seconds, bias_s), ...]), ...], the shape series_rows "
                   "returns. Each satellite must be a RINEX satellite identifier (kept in its canonical form) and "
                   "its GPS seconds finite, strictly increasing and inside the civil years 1 through 9999; a "
                   "refusal raises RinexClockEditError.",
                   py::arg("rows"));
    cls.def_static("from_instant_series_rows", &from_instant_series_rows,
                   "from_instant_series_rows(time_scale, rows)\n--\n\n"
                   "A product in `time_scale` from rows [(satellite, [(ClockInstant, bias_s), ...]), ...], the shape "
                   "instant_series_rows returns; refusals raise RinexClockEditError.",
                   py::arg("time_scale"), py::arg("rows"));
    cls.def_static("from_clock_points", &from_clock_points,
                   "from_clock_points(time_scale, rows)\n--\n\n"
                   "A product in `time_scale` from rows [(satellite, [ClockPoint, ...]), ...], keeping every declared "
                   "value of each point. Each satellite must be a RINEX satellite identifier (kept in its canonical "
                   "form) and its points strictly increasing in time; a satellite named in more than one row keeps "
                   "the points of every row. Records are written in the layout the time scale takes (3.00 for GPST, "
                   "GST, UTC and TAI; 3.04 for QZSST and BDT); a time scale that no RINEX clock time system names, "
                   "GLONASS system time among them, builds a product whose to_rinex_string raises "
                   "RinexClockWriteError. Refusals raise RinexClockEditError.",
                   py::arg("time_scale"), py::arg("rows"));

    // ------------------------------------------------------------- views
    cls.def(
        "source_line",
        [](const ProductBox& box, py::object line) -> py::object {
            // The argument is converted before the borrow is taken, so Python code run by the
            // conversion does not execute under it. The other reading methods with arguments
            // follow the same order.
            const std::uint64_t number = arg_u64(line, "line");
            SharedBorrow p(box);
            const auto text = p->source_line(static_cast<std::size_t>(number));
            return text ? py::object(utf8_str(*text)) : py::object(py::none());
        },
        "source_line($self, line)\n--\n\n"
        "The text of one-based source line `line` without its terminator; None for 0, past the last line and "
        "for every line of a product built from rows.",
        py::arg("line"));
    cls.def(
        "series_for",
        [](const ProductBox& box, py::object satellite_id) -> py::object {
            const std::string token = series_name_arg(satellite_id);
            SharedBorrow p(box);
            const auto found = p->derived().series.find(token);
            // A token that names no satellite has already raised in series_name_arg, so None here
            // means a well-formed satellite that has no samples in this product.
            if (found == p->derived().series.end()) return py::none();
            // `found` points into the product's own container, so the conversion has to finish
            // while `p` still holds the borrow.
            return clock_series_to_py(found->first, found->second);
        },
        "series_for($self, satellite_id)\n--\n\n"
        "The ClockSeries of the satellite `satellite_id` names (\"G5\" and \"G05\" alike), or None; a token that "
        "names no satellite raises ValueError.",
        py::arg("satellite_id"));
    cls.def(
        "series_rows",
        shared([](const Product& p) {
            // The rows are first collected as C++ values without the interpreter lock. The Python
            // tuples need the lock, so they are built in a second step from that copy.
            const auto rows = interruptible_without_gil([&] { return p.series_rows(); });
            py::list out;
            std::size_t items = 0;
            for (const auto& [name, samples] : rows) {
                py::list list;
                for (const auto& [seconds, bias] : samples) {
                    // The check is made per sample, not per satellite, since one series alone can
                    // be long. The counter carries on across satellites: two with three samples
                    // each use 0 to 5.
                    check_signals_at(items++);
                    list.append(py::make_tuple(seconds, bias));
                }
                out.append(py::make_tuple(utf8_str(name), list));
            }
            return out;
        }),
        "series_rows($self)\n--\n\n"
        "GPST and QZSST samples as [(satellite, [(gps_seconds, bias_s), ...]), ...], satellites in the order of "
        "satellites; samples on other time scales are omitted, not converted.");
    cls.def(
        "instant_series_rows",
        shared([](const Product& p) {
            const auto rows = interruptible_without_gil([&] { return p.instant_series_rows(); });
            py::list out;
            std::size_t items = 0;
            for (const auto& [name, samples] : rows) {
                py::list list;
                for (const auto& [instant, bias] : samples) {
                    check_signals_at(items++);
                    // Each sample keeps its own instant object, so no time scale has to be left
                    // out here, unlike the GPS seconds that series_rows returns.
                    list.append(py::make_tuple(clock_instant_to_py(instant), bias));
                }
                out.append(py::make_tuple(utf8_str(name), list));
            }
            return out;
        }),
        "instant_series_rows($self)\n--\n\n"
        "Every sample as [(satellite, [(ClockInstant, bias_s), ...]), ...], satellites in the order of "
        "satellites.");

    // ----------------------------------------------------------- queries
    cls.def(
        "clock_s",
        [](const ProductBox& box, py::object satellite_id, py::object epoch) {
            // Satellite and epoch become C++ values first, in signature order, so with two bad
            // arguments the satellite's error is raised. The query itself runs with the
            // interpreter lock held.
            const std::string token = series_name_arg(satellite_id);
            const core::ClockEpoch fields = clock_epoch_arg(epoch, "epoch");
            SharedBorrow p(box);
            return query_answer(p->clock_s(token, fields));
        },
        "clock_s($self, satellite_id, epoch)\n--\n\n"
        "The clock bias of a satellite interpolated at a civil ClockEpoch read in the product's time scale: a "
        "float, or None for an unknown satellite or an epoch outside the stored samples. A refused epoch, and a "
        "product whose time system resolves to no time scale, raise RinexClockQueryError.",
        py::arg("satellite_id"), py::arg("epoch"));
    cls.def(
        "clock_s_at_instant",
        [](const ProductBox& box, py::object satellite_id, py::object epoch) {
            const std::string token = series_name_arg(satellite_id);
            const core::Instant instant = clock_instant_arg(epoch, "epoch");
            SharedBorrow p(box);
            return query_answer(p->clock_s_at_instant(token, instant));
        },
        "clock_s_at_instant($self, satellite_id, epoch)\n--\n\n"
        "The clock bias of a satellite at a ClockInstant: a float, or None for an unknown satellite, an epoch "
        "outside the stored samples or on another timeline; a refused instant raises RinexClockQueryError.",
        py::arg("satellite_id"), py::arg("epoch"));
    cls.def(
        "clock_s_at_gps_seconds",
        [](const ProductBox& box, py::object satellite_id, py::object gps_seconds) {
            const std::string token = series_name_arg(satellite_id);
            // Only the conversion to a double happens here. Whether the number is finite and
            // inside the supported years is judged by the product, so those cases raise the query
            // error and not an argument error.
            const double seconds = arg_f64(gps_seconds, "gps_seconds");
            SharedBorrow p(box);
            return query_answer(p->clock_s_at_gps_seconds(token, seconds));
        },
        "clock_s_at_gps_seconds($self, satellite_id, gps_seconds)\n--\n\n"
        "The clock bias of a satellite at GPS seconds (GPST and QZSST series answer): a float, or None for an "
        "unknown satellite or an epoch outside the stored samples. Seconds that are not finite or lie outside "
        "the civil years 1 through 9999 raise RinexClockQueryError.",
        py::arg("satellite_id"), py::arg("gps_seconds"));

    // ----------------------------------------------------------- writing
    cls.def(
        "to_rinex_string",
        shared([](const Product& p) {
            // Seconds for a product of weeks at 5 s: without the interpreter
            // lock, and Ctrl-C stops it.
            auto text = interruptible_without_gil([&] { return p.to_rinex_string(); });
            if (!text) throw clock_error(&rinex_clock_write_error_type, std::move(text.error()));
            return utf8_str(*text);
        }),
        "to_rinex_string($self)\n--\n\n"
        "The product as RINEX clock text; an unedited product read from text restates it byte for byte. A value "
        "no 19-column field states exactly, an epoch no seconds field states exactly, and a time scale no RINEX "
        "clock time system names raise RinexClockWriteError.");
    cls.def(
        "to_rinex_string_with_policy",
        [](const ProductBox& box, py::object policy) {
            // The policy is reduced to a flag while the interpreter lock is held, because the
            // lambda below runs without it and must not look at a Python object.
            const bool allow = write_policy_allows(policy);
            SharedBorrow p(box);
            auto written = interruptible_without_gil([&] {
                // The flag picks one of two fixed policies. None gives false and so the strict
                // one, which makes the call without an argument allow no departure.
                return p->to_rinex_string_with_policy(
                    allow ? core::policy::ClockWritePolicy::lenient() : core::policy::ClockWritePolicy::strict());
            });
            if (!written) throw clock_error(&rinex_clock_write_error_type, std::move(written.error()));
            // The result carries the complete text, so it is moved into the Python object instead
            // of copied.
            return py::cast(std::move(*written));
        },
        "to_rinex_string_with_policy($self, policy=None)\n--\n\n"
        "The product as RINEX clock text under a ClockWritePolicy (None or omitted: the default, which allows "
        "no departure), as a ClockWriteResult with the text and the departures the writer emitted. Every other "
        "refusal raises RinexClockWriteError.",
        py::arg("policy") = py::none());

    // ------------------------------------------------------------- edits
    cls.def(
        "set_time_system",
        [](ProductBox& box, py::object system) {
            // The edits take their borrow before they read their arguments, the reverse of the
            // queries. Python code that runs during the conversion and calls this product is then
            // refused, and cannot change it in between.
            ExclusiveBorrow p(box, "set_time_system");
            const core::ClockTimeSystem s = clock_time_system_arg(system, "system");
            edit_result([&] { return p->set_time_system(s); });
        },
        "set_time_system($self, system)\n--\n\n"
        "Declares the product's time system (a ClockTimeSystem) in its TIME SYSTEM ID header line, every other "
        "line kept. A refusal (a 23:59:60 label in a continuous scale, a record that no longer reads, a product "
        "with no header section, a product built from rows) raises RinexClockEditError and changes nothing.",
        py::arg("system"));
    cls.def(
        "set_record_values",
        [](ProductBox& box, py::object index, py::object values) {
            ExclusiveBorrow p(box, "set_record_values");
            const std::size_t i = index_arg(index);
            // With the limit, the conversion can stop after one item beyond six. A very long
            // sequence is not read whole, and the product still receives a count that it refuses.
            std::vector<double> numbers = arg_f64_list(values, "values", 6);  // at most six values a record
            // The lambda moves `numbers` away, which is fine because it runs once and nothing
            // reads the vector afterwards.
            edit_result([&] { return p->set_record_values(i, std::move(numbers)); });
        },
        "set_record_values($self, index, values)\n--\n\n"
        "Replaces the values of the record at `index` (records order), bias first. Refused with nothing changed, "
        "as RinexClockEditError, when the record could not then be written, when the values do not restate those "
        "the source record carries beyond its declared count, or when no record has that index.",
        py::arg("index"), py::arg("values"));
    cls.def(
        "insert_record",
        [](ProductBox& box, py::object index, py::object record) {
            ExclusiveBorrow p(box, "insert_record");
            const std::size_t i = index_arg(index);
            // A C++ copy is taken while the lock is held, so the insertion reads no Python object
            // and the caller's record stays independent of the product.
            const core::ClockRecord copy =
                arg_convert("record", [&] { return value_from_py<core::ClockRecord>(record, "ClockRecord"); });
            // The index names a gap between records: with 3 records, 0 puts the copy first and 3
            // puts it last.
            edit_result([&] { return p->insert_record(i, copy); });
        },
        "insert_record($self, index, record)\n--\n\n"
        "Inserts a copy of a ClockRecord before the record at `index`, or after the last when `index` equals "
        "record_count. A refusal raises RinexClockEditError and changes nothing.",
        py::arg("index"), py::arg("record"));
    cls.def(
        "remove_record",
        [](ProductBox& box, py::object index) {
            ExclusiveBorrow p(box, "remove_record");
            const std::size_t i = index_arg(index);
            // edit_result would discard the removed record, so the call and its error check are
            // written out here.
            auto removed = interruptible_without_gil([&] { return p->remove_record(i); });
            if (!removed) throw clock_error(&rinex_clock_edit_error_type, std::move(removed.error()));
            return py::cast(std::move(*removed));
        },
        "remove_record($self, index)\n--\n\n"
        "Removes the record at `index` with every line it spans and returns it; no record there raises "
        "RinexClockEditError.",
        py::arg("index"));
    cls.def(
        "retain_records",
        [](ProductBox& box, py::object keep) {
            ExclusiveBorrow p(box, "retain_records");
            // All questions are asked on this snapshot before the product changes. If `keep`
            // raises at the tenth record, the exception leaves from the loop below and
            // retain_records is never reached.
            auto records = records_of(*p);
            std::vector<bool> answers;
            answers.reserve(records.size());
            for (std::size_t i = 0; i < records.size(); ++i) {
                check_signals_at(i);
                // Each record is handed to Python once, so it can be moved. Afterwards the vector
                // is used only for its size.
                const py::object record = py::cast(std::move(records[i]));
                // The exclusive borrow is held during this call, so a callback that uses this
                // product, even just to print it, gets an error instead of a half-changed view.
                const py::object answer = call_python(keep, record);
                // The answer is judged by Python truth, so 0, None or an empty list removes the
                // record just as False does. Evaluating it can run Python code and raise, which is
                // why it happens here and not during the edit.
                answers.push_back(truth_of(answer));
            }
            // Answers are matched by position, so retain_records has to visit the records in the
            // order of the snapshot. Answers of true, false, true remove the second record, and
            // the call returns 1.
            std::size_t next = 0;
            return interruptible_without_gil([&] {
                return p->retain_records([&](const core::ClockRecord&) {
                    // The cast is needed because std::vector<bool> gives a proxy object, not a
                    // bool. If more records were visited than answered, the extra ones would be
                    // kept.
                    return next < answers.size() ? static_cast<bool>(answers[next++]) : true;
                });
            });
        },
        "retain_records($self, keep)\n--\n\n"
        "Calls keep(record) once per record, in records order, before anything changes, and removes every record "
        "for which it answers false, with every line it spans; blank lines and lines a lenient read kept stay. "
        "Returns the number removed. An exception from keep propagates with the product unchanged; keep must not "
        "use the product (a call on it raises RuntimeError).",
        py::arg("keep"));
    cls.def(
        "edit_records",
        [](ProductBox& box, py::object edit) {
            ExclusiveBorrow p(box, "edit_records");
            auto records = records_of(*p);
            // An empty optional leaves the record as it is; a vector gives new values. An empty
            // Python list is therefore not the same as None: it arrives as a vector without values
            // and is judged by the product.
            std::vector<std::optional<std::vector<double>>> answers;
            answers.reserve(records.size());
            for (std::size_t i = 0; i < records.size(); ++i) {
                // As in retain_records, the callbacks all run before the change, with the
                // interpreter lock held and the product borrowed exclusively.
                check_signals_at(i);
                const py::object record = py::cast(std::move(records[i]));
                const py::object answer = call_python(edit, record);
                if (answer.is_none()) {
                    answers.emplace_back();
                } else {
                    // A record holds at most six values: a longer answer is
                    // refused by the edit's own check after one item too many.
                    answers.emplace_back(arg_f64_list(answer, "edit", 6));
                }
            }
            // Position again links an answer to its record. For three records answered None,
            // [1e-6], None, only the second one gets a new value and the count returned is 1.
            std::size_t next = 0;
            auto edited = interruptible_without_gil([&] {
                return p->edit_records([&](const core::ClockRecord&) -> std::optional<std::vector<double>> {
                    // The answer is copied, not moved, and a record beyond the last answer would
                    // be left unchanged.
                    return next < answers.size() ? answers[next++] : std::nullopt;
                });
            });
            // The answers are validated inside the product, so one bad answer surfaces here as a
            // single error for the whole call. The count may be read only after this check.
            if (!edited) throw clock_error(&rinex_clock_edit_error_type, std::move(edited.error()));
            return *edited;
        },
        "edit_records($self, edit)\n--\n\n"
        "Calls edit(record) once per record, in records order, before anything changes: None leaves the record, "
        "a sequence of floats (bias first) gives its new values. Every answer is validated as set_record_values "
        "would before any is applied; a refusal raises RinexClockEditError and no edit is applied. Returns the "
        "number of records edited. An exception from edit propagates with the product unchanged; edit must not "
        "use the product (a call on it raises RuntimeError).",
        py::arg("edit"));

    // Uses stored positions and derived series, so printing a product does not read its records
    // again. It still takes a shared borrow, like the views.
    cls.def("__repr__", shared([](const Product& p) {
                return Repr("RinexClock")
                    .field("record_count", plain(p.record_positions().size()))
                    .field("satellite_count", plain(p.derived().series.size()))
                    .field("sample_count", plain(sample_count(p)))
                    .str();
            }));
    // Shared by `__eq__` and `__ne__`. An empty result means the other object is not a RinexClock,
    // which is different from unequal.
    const auto equal = [](const ProductBox& self, py::handle other) -> std::optional<bool> {
        if (!py::isinstance<ProductBox>(other)) return std::nullopt;
        const ProductBox& that = other.cast<const ProductBox&>();
        SharedBorrow a(self);
        // Comparing a product with itself takes two shared borrows on one box, which works because
        // shared borrows may coexist. Only the products are compared; the borrow state plays no
        // part.
        SharedBorrow b(that);
        return *a == *b;
    };
    cls.def(
        "__eq__",
        [equal](const ProductBox& self, py::handle other) -> py::object {
            const auto result = equal(self, other);
            // NotImplemented lets Python try the other operand and then fall back to identity, so
            // comparing a product with 3 gives False and no exception.
            if (!result) return py::reinterpret_borrow<py::object>(Py_NotImplemented);
            return py::bool_(*result);
        },
        py::is_operator());
    cls.def(
        "__ne__",
        [equal](const ProductBox& self, py::handle other) -> py::object {
            const auto result = equal(self, other);
            if (!result) return py::reinterpret_borrow<py::object>(Py_NotImplemented);
            // Only a real answer is inverted. Negating the optional itself would turn "not
            // comparable" into a result.
            return py::bool_(!*result);
        },
        py::is_operator());
    // Equality follows the content and edits change the content, so a hash taken earlier would no
    // longer match and dictionary lookups would fail.
    make_unhashable(cls);
}

void add_reading_functions(py::module_& module) {
    // The texts are joined at run time and kept static, so the pointers that c_str() gives remain
    // valid after this function has returned.
    static const std::string parse_doc =
        std::string("parse_rinex_clock(text)\n--\n\nReads RINEX clock text (a str).") + kStrictDoc + kUnreadDoc;
    static const std::string load_doc =
        std::string("load_rinex_clock(source)\n--\n\nLoads a RINEX clock file.") + kLoadDoc + kStrictDoc + kUnreadDoc;
    static const std::string parse_lossy_doc =
        std::string("parse_rinex_clock_lossy(text)\n--\n\nReads RINEX clock text (a str).") + kLossyDoc + kUnreadDoc;
    static const std::string load_lossy_doc =
        std::string("load_rinex_clock_lossy(source)\n--\n\nLoads a RINEX clock file.") + kLoadDoc + kLossyDoc +
        kUnreadDoc;
    add_function(
        module, "parse_rinex_clock", [](py::object text) { return parse_clock_text(arg_str(text, "text")); },
        parse_doc.c_str(), py::arg("text"));
    add_function(
        module, "load_rinex_clock",
        [](py::object source) {
            // The source is read and decoded completely before parsing starts. A missing file or
            // text that is not UTF-8 therefore fails without a parse error's `detail`. The
            // function name is passed along for text_from_source to use.
            return parse_clock_text(
                text_from_source(source, "load_rinex_clock"));
        },
        load_doc.c_str(), py::arg("source"));
    add_function(
        module, "parse_rinex_clock_lossy",
        [](py::object text) { return parse_clock_text_lossy(arg_str(text, "text")); },
        parse_lossy_doc.c_str(), py::arg("text"));
    add_function(
        module, "load_rinex_clock_lossy",
        [](py::object source) {
            // Leniency covers the content only: reading the source can still raise here, before
            // the lossy reader sees a line.
            return parse_clock_text_lossy(
                text_from_source(source, "load_rinex_clock_lossy"));
        },
        load_lossy_doc.c_str(), py::arg("source"));
}

}  // namespace

// The class must be registered before a reading function is called, since each of them returns a
// ProductBox that pybind11 can convert only once its type is known.
void register_product(py::module_& module) { add_product(module); }
void register_reading_functions(py::module_& module) { add_reading_functions(module); }

}  // namespace veldrian::bind::rinex_clock
