// The `tdm` data block class: records in message order with comments that
// keep their places when records are inserted or removed.
#include <pybind11/pybind11.h>

#include <string>
#include <utility>
#include <vector>

#include "kit/args.hpp"
#include "kit/module.hpp"
#include "kit/value_class.hpp"
#include "astro/tdm/shared.hpp"

namespace veldrian::bind::tdm_bind {

namespace {

using T = tdm::TdmDataSection;

// Each list item is converted separately to a record value, and `name` travels along as the
// argument's name, so the constructor and the `records` setter share one conversion.
std::vector<tdm::TdmDataRecord> records_arg(py::handle obj, const char* name) {
    return arg_list<tdm::TdmDataRecord>(
        obj, name, [](py::handle h) { return value_from_py<tdm::TdmDataRecord>(h, "TdmDataRecord"); });
}

tdm::TdmDataRecord record_arg(py::handle obj) {
    return arg_convert("record", [&] { return value_from_py<tdm::TdmDataRecord>(obj, "TdmDataRecord"); });
}

}  // namespace

void add_data_section(py::module_& m) {
    auto cls = add_class<PyDataSection>(m, "TdmDataSection",
                                        "TdmDataSection(records, comments=None)\n--\n\nA TDM data block.",
                                        py::is_final());
    cls.def(py::init([](py::object records, py::object comments) {
                T d;
                d.records = tdm::CowList<tdm::TdmDataRecord>(records_arg(records, "records"));
                // The `comments` setter passes the same 0, and the two calls must agree so that
                // construction and assignment read comments alike.
                d.comments = extract_comments(comments, 0);
                return PyDataSection(std::move(d));
            }),
            "__init__(self, records, comments=None)\n--\n\n", py::arg("records"), py::arg("comments") = py::none());
    claimed_property(
        cls, "comments", [](const T& d) { return comments_to_py(d.comments); },
        [](T& d, py::object v) { d.comments = extract_comments(v, 0); }, "Data-section positioned comments.");
    claimed_property(
        cls, "records",
        [](const T& d) {
            // Each read builds a new Python list, so appending to `section.records` leaves the
            // section as it was. Change it through the methods below or by assigning a whole list.
            py::list out(d.records.size());
            for (std::size_t i = 0; i < d.records.size(); ++i) out[i] = py::cast(d.records[i]);
            return out;
        },
        [](T& d, py::object v) { d.records = tdm::CowList<tdm::TdmDataRecord>(records_arg(v, "records")); },
        "Data records in message order.");
    cls.def(
        "add_record",
        [](PyDataSection& self, py::object record) {
            // Conversion comes before the claim and before any change, so a bad record throws with
            // the section untouched.
            tdm::TdmDataRecord r = record_arg(record);
            auto claim = self.claim.exclusive();
            // Comment positions need no shift here: with 3 records, a comment at position 3 now
            // stands before the appended one.
            self.value.records.mut().push_back(std::move(r));
        },
        "add_record($self, record)\n--\n\nAppend a data record to the data section.", py::arg("record"));
    cls.def(
        "insert_record",
        [](PyDataSection& self, py::object index, py::object record) {
            const std::uint64_t i = arg_u64(index, "index");
            tdm::TdmDataRecord r = record_arg(record);
            auto claim = self.claim.exclusive();
            T& d = self.value;
            // An index equal to the count is allowed and appends; with 3 records, 0 to 3 pass and
            // 4 throws before anything changes.
            if (i > d.records.size()) throw py::index_error("record insert index out of range");
            auto& list = d.records.mut();
            list.insert(list.begin() + static_cast<std::ptrdiff_t>(i), std::move(r));
            for (tdm::TdmComment& c : d.comments) {
                // The test is strict. After an insert at 2, a comment at 3 moves to 4 and stays
                // with its record, while one at 2 keeps its number and now precedes the new
                // record.
                if (c.before_record > i) ++c.before_record;
            }
        },
        "insert_record($self, index, record)\n--\n\nInsert a data record at `index`.", py::arg("index"),
        py::arg("record"));
    cls.def(
        "remove_record",
        [](PyDataSection& self, py::object index) {
            const std::uint64_t i = arg_u64(index, "index");
            auto claim = self.claim.exclusive();
            T& d = self.value;
            // Unlike insertion, an index equal to the count is refused, so an empty section
            // rejects every index.
            if (i >= d.records.size()) throw py::index_error("record remove index out of range");
            auto& list = d.records.mut();
            // The record is moved out first because the erase destroys or overwrites its slot.
            tdm::TdmDataRecord removed = std::move(list[i]);
            list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
            for (tdm::TdmComment& c : d.comments) {
                // After a removal at 2, a comment at 3 becomes 2, and one at 2 stays, now before
                // the record that followed. A position above `i` is at least 1, so the decrement
                // cannot wrap below zero.
                if (c.before_record > i) --c.before_record;
            }
            return removed;
        },
        "remove_record($self, index)\n--\n\nRemove a data record at `index`.", py::arg("index"));
    cls.def("__repr__", [](const PyDataSection& self) {
        auto claim = self.claim.shared();
        return "TdmDataSection(records=" + std::to_string(self.value.records.size()) +
               ", comments=" + std::to_string(self.value.comments.size()) + ")";
    });
    claimed_equality(cls);
}

}  // namespace veldrian::bind::tdm_bind
