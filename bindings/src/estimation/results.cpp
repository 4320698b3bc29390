// The track result, recording and smoothing classes of the `estimation`
// binding module, and `smooth_track_rts`. Results are snapshots held by
// value; every getter builds a new array or object from a copy.
#include <pybind11/pybind11.h>

#include <memory>
#include <vector>

#include <fmt/format.h>

#include "estimation/estimation.hpp"
#include "kit/args.hpp"
#include "kit/gil.hpp"
#include "kit/module.hpp"
#include "kit/repr.hpp"
#include "kit/required.hpp"
#include "kit/value_class.hpp"
#include "kit/init_doc.hpp"

namespace veldrian::bind::estimation {

namespace {

// Gives the smoothed epochs a type of their own, which can be registered as SmoothedTrack with a
// length and a repr.
struct PySmoothedTrack {
    std::vector<track::SmoothedTrackEpoch> epochs;
};

// The list starts with unset slots, and each is filled before the list is returned. The objects
// hold copies, so an epoch taken from it may outlive the history or track. Every read of an
// `epochs` property comes through here: a Python loop over history.epochs[i] for 1000 epochs would
// copy all 1000 on each pass, so callers do better to keep the list.
template <typename T>
py::list object_list(const std::vector<T>& values) {
    py::list out(values.size());
    for (std::size_t i = 0; i < values.size(); ++i) out[i] = py::cast(T(values[i]));
    return out;
}

// None stands for a matrix that is absent, which keeps it apart from one without rows, returned as
// a (0, 0) array.
py::object optional_matrix(const std::optional<track::Matrix>& m) {
    if (!m) return py::none();
    return matrix_to_array(*m);
}

// Objects of these classes come only from C++ code. For TrackRtsHistory this means that Python
// cannot put together a history that bypasses the builder's finish(). The returned class object is
// what the callers hang their getters on.
template <typename T>
py::class_<T> result_class(py::module_& module, const char* name, const char* doc) {
    auto cls = add_class<T>(module, name, doc, py::is_final());
    no_constructor(cls);
    return cls;
}

std::unique_ptr<PyTrackRtsHistoryBuilder> builder_from_filter(py::object filter) {
    require_argument(filter, "filter");
    auto& source = arg_convert("filter", [&]() -> PyTrackFilter& {
        // Tested explicitly so that a wrong type gives the module's argument error for "filter"
        // instead of the cast error pybind11 would throw.
        if (!py::isinstance<PyTrackFilter>(filter)) throw type_conversion_error(filter, "TrackFilter");
        return filter.cast<PyTrackFilter&>();
    });
    // The name is not used again, but the object must live until the function returns: it keeps
    // the filter borrowed while source.value is read below.
    auto held = source.borrow.shared();
    auto builder = std::make_unique<PyTrackRtsHistoryBuilder>();
    // If the core refuses, the exception leaves before the builder reaches Python, and the
    // unique_ptr frees it. The new builder has its own borrow flag, unrelated to the filter's.
    builder->value = unwrap_track(track::TrackRtsHistoryBuilder::from_filter(source.value));
    return builder;
}

track::TrackRtsHistory builder_finish(PyTrackRtsHistoryBuilder& self) {
    // A shared borrow is enough, because the recording is only copied here and self.value is not
    // changed.
    auto held = self.borrow.shared();
    // The builder keeps its contents: it can be finished again or go on
    // recording.
    track::TrackRtsHistoryBuilder copy = self.value;
    // finish() is called on an rvalue, so whatever it consumes belongs to the copy. The price is
    // one copy of the whole recording per call.
    return unwrap_track(std::move(copy).finish());
}

// Only the core smoother runs inside interruptible_without_gil. The argument checks come before it
// and the conversion of a refusal after it, so both happen with the lock held.
PySmoothedTrack smooth_track_rts(py::object history) {
    require_argument(history, "history");
    // The `history` parameter keeps the Python object alive until the function returns, so `h`
    // stays valid while other threads run.
    const auto& h = arg_convert("history", [&]() -> const track::TrackRtsHistory& {
        return value_from_py<track::TrackRtsHistory>(history, "TrackRtsHistory");
    });
    // A history never changes once made: it is read without the lock.
    return PySmoothedTrack{unwrap_track(interruptible_without_gil([&] { return track::smooth_track_rts(h); }))};
}

}  // namespace

void add_track_result_classes(py::module_& module) {
    using P = track::TrackPrediction;
    auto prediction = result_class<P>(module, "TrackPrediction", "Prediction result from `TrackFilter.predict`.");
    prediction.def_property_readonly("dt_s", [](const P& p) { return p.dt_s; });
    prediction.def_property_readonly("transition", [](const P& p) { return matrix_to_array(p.transition); });
    prediction.def_property_readonly("process_noise", [](const P& p) { return matrix_to_array(p.process_noise); });
    prediction.def_property_readonly("predicted", [](const P& p) { return p.predicted; });
    prediction.def("__repr__", [](const P& p) { return fmt::format("TrackPrediction(dt_s={})", plain(p.dt_s)); });

    using I = track::TrackInnovation;
    auto innovation =
        result_class<I>(module, "TrackInnovation", "Innovation report for a pending or applied track update.");
    innovation.def_property_readonly("innovation", [](const I& i) { return vector_to_array(i.innovation); });
    innovation.def_property_readonly("innovation_covariance",
                                     [](const I& i) { return matrix_to_array(i.innovation_covariance); });
    innovation.def_property_readonly("nis", [](const I& i) { return i.nis; });
    // The gate is worked out on each call from the stored innovation, so one report can be tested
    // at several confidence levels. A refusal by the core surfaces as a PrimitiveError through
    // unwrap_track.
    innovation.def(
        "gate",
        [](const I& i, py::object confidence) { return unwrap_track(i.gate(float_arg(confidence, "confidence"))); },
        "gate($self, confidence)\n--\n\nEvaluate this innovation against a chi-square NIS gate.",
        py::arg("confidence") = required_argument());
    // The degrees of freedom are not read from a field but are the length of the innovation
    // vector: a measurement with three components prints dof=3.
    innovation.def("__repr__", [](const I& i) {
        return fmt::format("TrackInnovation(nis={}, dof={})", plain(i.nis), i.innovation.size());
    });

    using U = track::TrackUpdate;
    auto update = result_class<U>(module, "TrackUpdate", "Update result from a covariance-weighted correction.");
    update.def_property_readonly("predicted", [](const U& u) { return u.predicted; });
    update.def_property_readonly("updated", [](const U& u) { return u.updated; });
    update.def_property_readonly("innovation", [](const U& u) { return u.innovation; });
    update.def_property_readonly("kalman_gain", [](const U& u) { return matrix_to_array(u.kalman_gain); });
    update.def("__repr__", [](const U& u) { return fmt::format("TrackUpdate(nis={})", plain(u.innovation.nis)); });

    using G = track::TrackGatedUpdate;
    auto gated = result_class<G>(module, "TrackGatedUpdate", "Gated update result.");
    gated.def_property_readonly("gate", [](const G& g) { return g.gate; });
    // Gives None when the gated result holds no update; `gate` and `state` can be read either way.
    // The return type is spelled out because the two branches return different types.
    gated.def_property_readonly("update", [](const G& g) -> py::object {
        if (!g.update) return py::none();
        return py::cast(track::TrackUpdate(*g.update));
    });
    gated.def_property_readonly("state", [](const G& g) { return g.state; });
    gated.def("__repr__",
              [](const G& g) { return fmt::format("TrackGatedUpdate(in_gate={})", plain(g.gate.in_gate)); });
}

void add_track_history_classes(py::module_& module) {
    using E = track::TrackRtsEpoch;
    auto epoch = result_class<E>(module, "TrackRtsEpoch", "One epoch in a recorded RTS history.");
    epoch.def_property_readonly("t_s", [](const E& e) { return e.t_s; });
    epoch.def_property_readonly("predicted", [](const E& e) { return e.predicted; });
    epoch.def_property_readonly("updated", [](const E& e) { return e.updated; });
    epoch.def_property_readonly("transition_from_previous",
                                [](const E& e) { return optional_matrix(e.transition_from_previous); });
    epoch.def("__repr__", [](const E& e) { return fmt::format("TrackRtsEpoch(t_s={})", plain(e.t_s)); });

    using H = track::TrackRtsHistory;
    auto history =
        result_class<H>(module, "TrackRtsHistory", "Recorded forward-pass history accepted by `smooth_track_rts`.");
    history.def_property_readonly("epochs", [](const H& h) { return object_list(h.epochs()); });
    history.def("__len__", [](const H& h) { return h.size(); });
    history.def("__repr__", [](const H& h) { return fmt::format("TrackRtsHistory(epochs={})", h.size()); });

    using B = PyTrackRtsHistoryBuilder;
    // Registered with add_class directly, since this class, unlike the others here, can be
    // constructed from Python.
    auto builder = add_class<B>(module, "TrackRtsHistoryBuilder",
                                "TrackRtsHistoryBuilder()\n--\n\n"
                                "Builder for recording a forward filter pass before RTS smoothing.",
                                py::is_final());
    // The factory returns a unique_ptr, so pybind11 takes over that very object and neither the
    // recording nor its borrow flag is copied.
    builder.def(py::init([] { return std::make_unique<B>(); }), init_doc(builder).c_str());
    builder.def_static("from_filter", &builder_from_filter,
                       "from_filter(filter)\n--\n\nStart a history from the filter's current state.",
                       py::arg("filter") = required_argument());
    builder.def("finish", &builder_finish, "finish($self)\n--\n\nReturn a validated history.");
    // Reads nothing from the builder and so takes no borrow: the repr works even while a call
    // holds the builder exclusively.
    builder.def("__repr__", [](const B&) { return std::string("TrackRtsHistoryBuilder()"); });

    using S = track::SmoothedTrackEpoch;
    auto smoothed_epoch = result_class<S>(module, "SmoothedTrackEpoch", "One epoch in a smoothed track.");
    smoothed_epoch.def_property_readonly("t_s", [](const S& s) { return s.t_s; });
    smoothed_epoch.def_property_readonly("state", [](const S& s) { return s.state; });
    smoothed_epoch.def_property_readonly("rts_gain_to_next",
                                         [](const S& s) { return optional_matrix(s.rts_gain_to_next); });
    smoothed_epoch.def("__repr__", [](const S& s) { return fmt::format("SmoothedTrackEpoch(t_s={})", plain(s.t_s)); });

    auto smoothed = result_class<PySmoothedTrack>(module, "SmoothedTrack",
                                                  "Smoothed track returned by fixed-interval RTS smoothing.");
    smoothed.def_property_readonly("epochs", [](const PySmoothedTrack& t) { return object_list(t.epochs); });
    // Counts the stored epochs directly, so len() avoids the copies that reading `epochs` makes.
    smoothed.def("__len__", [](const PySmoothedTrack& t) { return t.epochs.size(); });
    smoothed.def("__repr__",
                 [](const PySmoothedTrack& t) { return fmt::format("SmoothedTrack(epochs={})", t.epochs.size()); });
}

void add_smooth_track_rts(py::module_& module) {
    // The placeholder default lets a call without a history reach require_argument, which names
    // the missing argument.
    add_function(module, "smooth_track_rts", &smooth_track_rts,
                 "smooth_track_rts(history)\n--\n\n"
                 "Apply fixed-interval RTS smoothing to a recorded no-IMU track history.",
                 py::arg("history") = required_argument());
}

}  // namespace veldrian::bind::estimation
