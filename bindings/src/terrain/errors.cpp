/*
 * Turns terrain failures into Python exceptions that carry a `detail` and a `point_index`, and
 * gathers batch heights into numpy arrays. A batch goes through `HeightRows`: the constructor
 * allocates, `add` stores one row or remembers a refusal, and `finish` returns the arrays or
 * throws through `terrain_error`.
 */
#include "terrain/errors.hpp"

#include <Python.h>

#include <cmath>
#include <limits>
#include <string>

#include "exceptions.hpp"
#include "kit/numpy.hpp"

namespace veldrian::bind {

PendingError terrain_error(TerrainFailure failure, const std::string& message, std::optional<std::size_t> point_index) {
    PendingError pending(&terrain_error_type, message);
    try {
        // The attributes need a real instance. If creating it or setting one fails, that Python
        // error is returned in place of the terrain error.
        py::object instance = pending.instance();
        py::object detail = py::cast(std::move(failure));
        if (PyObject_SetAttrString(instance.ptr(), "detail", detail.ptr()) != 0) throw py::error_already_set();
        py::object row = point_index ? py::object(py::int_(*point_index)) : py::object(py::none());
        if (PyObject_SetAttrString(instance.ptr(), "point_index", row.ptr()) != 0) throw py::error_already_set();
        return PendingError::from_instance(std::move(instance));
    } catch (py::error_already_set& e) {
        return PendingError::from_python_error(e);
    }
}

PendingError to_tile_err(veldrian_core::terrain::DtedTileError error) {
    // The text is taken first, because the next line moves the error away.
    std::string message = error.display();
    return terrain_error(TerrainFailure{std::move(error)}, message, std::nullopt);
}

PendingError to_lookup_err(veldrian_core::error::Error error) {
    std::string message = error.display();
    return terrain_error(TerrainFailure{std::move(error)}, message, std::nullopt);
}

HeightRows::HeightRows(std::size_t rows, bool with_validity, const char* label) : label_(label) {
    NewF64Array heights = new_f64_array({static_cast<std::ptrdiff_t>(rows)});
    heights_ = std::move(heights.array);
    // The raw pointer stays valid because `heights_` now owns the buffer.
    height_data_ = heights.data;
    if (with_validity) {
        NewBoolArray valid = new_bool_array({static_cast<std::ptrdiff_t>(rows)});
        valid_ = std::move(valid.array);
        valid_data_ = valid.data;
    }
}

void HeightRows::add(std::size_t row, std::expected<double, veldrian_core::error::Error> result) {
    // The first refusal wins, and later rows are ignored.
    if (refused_) return;
    if (result) {
        height_data_[row] = *result;
        if (valid_data_ != nullptr) valid_data_[row] = true;
        return;
    }
    // An unknown elevation is a result, NaN with `False`, just when a validity array exists;
    // without one it refuses the batch.
    if (valid_data_ != nullptr && result.error().get_if<veldrian_core::error::UnknownTerrainElevation>()) {
        height_data_[row] = std::numeric_limits<double>::quiet_NaN();
        valid_data_[row] = false;
        return;
    }
    refused_.emplace(row, std::move(result.error()));
}

py::object HeightRows::finish() {
    if (refused_) {
        auto& [row, error] = *refused_;
        const std::string message = std::string(label_) + " " + std::to_string(row) + ": " + error.display();
        throw terrain_error(TerrainFailure{std::move(error)}, message, row);
    }
    if (valid_data_ == nullptr) return heights_;
    return py::make_tuple(heights_, valid_);
}

py::tuple heights_with_validity(std::span<const std::expected<double, veldrian_core::error::Error>> results,
                                const char* label) {
    // Validity is requested, so `finish` returns a pair, which fits the tuple return type.
    HeightRows rows(results.size(), true, label);
    for (std::size_t r = 0; r < results.size(); ++r) rows.add(r, results[r]);
    return rows.finish();
}

}  // namespace veldrian::bind
