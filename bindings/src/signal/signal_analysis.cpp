// Navigation-signal spectra, code-tracking jitter, C/N0 degradation and the
// multipath envelope.
#include <Python.h>
#include <pybind11/pybind11.h>

#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "kit/args.hpp"
#include "kit/enum_class.hpp"
#include "kit/gil.hpp"
#include "kit/init_doc.hpp"
#include "kit/module.hpp"
#include "kit/numpy.hpp"
#include "kit/repr.hpp"
#include "kit/value_class.hpp"
#include "signal/analysis/multipath.hpp"
#include "signal/analysis/tracking.hpp"

namespace veldrian::bind {

namespace {

namespace sa = veldrian_core::signal::analysis;
using sa::SignalModulation;

// Belongs to this binding, not to the core, which returns a bare vector of points. The wrapper
// gives Python one object with a length and a set of column arrays, where index i refers to the
// same grid point in each column.
struct MultipathEnvelope {
    std::vector<sa::MultipathEnvelopePoint> points;
};

// Takes the result as an rvalue and moves the value out, returning it by value so that nothing
// refers to the expired result. Core failures on this path become ValueErrors with the core's
// message.
template <typename T>
T unwrap(sa::AnalysisResult<T>&& r) {
    if (!r) throw py::value_error(r.error().message());
    return std::move(*r);
}

// Needed for core calls that write into a buffer and return no value, as in signal_psd. The
// template above could not serve them, since it moves a value out of the result. Overload
// resolution picks this non-template version for a void result.
void unwrap(sa::AnalysisResult<void>&& r) {
    if (!r) throw py::value_error(r.error().message());
}

// Returns a reference to the C++ object inside the Python instance, valid while the caller keeps
// that instance alive. The callers here hold it as a py::object parameter for the whole call.
const SignalModulation& modulation_arg(py::handle obj, const char* name) {
    // The explicit reference return type is essential. Without it the lambda would return a copy,
    // and the reference passed on would point at a temporary that is already gone.
    return arg_convert(name, [&]() -> const SignalModulation& {
        return value_from_py<SignalModulation>(obj, "SignalModulation");
    });
}

// A contiguous one-dimensional float64 array, read in place.
F64View1 contiguous_view(py::handle obj, const char* name) {
    F64View1 view = f64_view1(obj, name);
    // Callers walk the data as one plain run of doubles, so a strided view must be refused. For
    // `a[::2]` over six elements the view means elements 0, 2 and 4, but reading data[1] would
    // give element 1.
    if (!view.layout.c_contiguous) throw py::value_error("The given array is not contiguous");
    return view;
}

// The numbers are a contract with the core: thermal_jitter casts them straight to
// sa::DllProcessing, and processing_label tests for 0. Reordering or renumbering them here would
// silently select the other mode.
constexpr EnumMember kProcessingMembers[] = {{"COHERENT", 0}, {"NON_COHERENT", 1}};

// Any value other than 0 is labelled non_coherent, which fits the two members above. A third
// member would need its own branch here.
std::string_view processing_label(std::int64_t v) { return v == 0 ? "coherent" : "non_coherent"; }

// CPython reads this table until it meets an entry with a null name, so the all-null row must stay
// last. The table has static storage because the type's descriptors keep pointing at its entries.
PyGetSetDef kProcessingGetSet[] = {
    {"label", &enum_label_getter<&processing_label>, nullptr, "Stable lowercase processing label.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// The static cell is shared by all calls, so the class placed in the module and the class
// thermal_jitter checks its argument against come from the same source.
py::object processing_type() {
    static EnumClassCell cell;
    return cell.get({.name = "DllProcessing",
                     .doc = "Processing mode for early-late DLL thermal-noise jitter.",
                     .members = kProcessingMembers,
                     .getset = kProcessingGetSet});
}

// This text and the two below each serve twice, as the class docstring and, through init_doc, as
// the constructor's. The first line, closed by `--`, is the signature form CPython parses, so its
// argument names must match the py::arg names of the constructor.
constexpr const char* interference_doc =
    "InterferenceTerm(modulation, power_ratio_to_carrier)\n--\n\n"
    "Interfering signal and received power used in C/N0 degradation metrics.";
constexpr const char* dll_options_doc =
    "DllTrackingOptions(cn0_db_hz, loop_bandwidth_hz, integration_time_s, correlator_spacing_chips, "
    "receiver_bandwidth_hz)\n--\n\nInputs for code-tracking thermal-noise figures.";
constexpr const char* multipath_options_doc =
    "MultipathOptions(multipath_to_direct_ratio, correlator_spacing_chips, receiver_bandwidth_hz)\n--\n\n"
    "Inputs for one-path specular multipath envelope metrics.";

void register_modulation(py::module_& module) {
    auto cls = add_class<SignalModulation>(module, "SignalModulation",
                                           "Navigation modulation model used by spectrum-domain metrics.",
                                           py::is_final());
    no_constructor(cls);
    // The order n is a multiple of the 1.023 MHz reference rate, so bpsk(10) has a code rate of
    // 10.23 MHz. An order the core refuses surfaces as a ValueError through unwrap.
    cls.def_static(
        "bpsk", [](py::object order) { return unwrap(SignalModulation::bpsk(arg_f64(order, "order"))); },
        "bpsk(order)\n--\n\nConstruct BPSK(n), with code rate `n * 1.023 MHz`.", py::arg("order"));
    // Bound directly, like the MBOC and TMBOC factories below, because it takes no arguments that
    // would need converting under a name.
    cls.def_static("bpsk1", &SignalModulation::bpsk1,
                   "bpsk1()\n--\n\nConstruct BPSK(1), the GPS C/A spectral shape for long random codes.");
    cls.def_static(
        "boc_sine",
        [](py::object m, py::object n) {
            // m is read in a statement of its own because C++ does not fix the order in which
            // function arguments are evaluated. If both m and n are unusable, the error is thus
            // reliably about m.
            const double mv = arg_f64(m, "m");
            return unwrap(SignalModulation::boc_sine(mv, arg_f64(n, "n")));
        },
        "boc_sine(m, n)\n--\n\nConstruct sine-phased BOC(m,n).", py::arg("m"), py::arg("n"));
    cls.def_static(
        "boc_cosine",
        [](py::object m, py::object n) {
            // Read ahead of n for the same reason as in boc_sine.
            const double mv = arg_f64(m, "m");
            return unwrap(SignalModulation::boc_cosine(mv, arg_f64(n, "n")));
        },
        "boc_cosine(m, n)\n--\n\nConstruct cosine-phased BOC(m,n).", py::arg("m"), py::arg("n"));
    cls.def_static("mboc_6_1_1_over_11", &SignalModulation::mboc_6_1_1_over_11,
                   "mboc_6_1_1_over_11()\n--\n\nConstruct the normalized MBOC(6,1,1/11) PSD.");
    cls.def_static("tmboc_6_1_4_over_33", &SignalModulation::tmboc_6_1_4_over_33,
                   "tmboc_6_1_4_over_33()\n--\n\nConstruct the GPS L1C pilot TMBOC(6,1,4/33) PSD.");
    cls.def(
        "psd_hz",
        [](const SignalModulation& m, py::object f) { return unwrap(m.psd_hz(arg_f64(f, "offset_hz"))); },
        "psd_hz($self, offset_hz)\n--\n\nReturn the normalized PSD at offset frequency `offset_hz`.",
        py::arg("offset_hz"));
    // A method and not a property, since it can fail: where the modulation has no single code
    // rate, the core's error is raised as a ValueError.
    cls.def(
        "code_rate_hz", [](const SignalModulation& m) { return unwrap(m.code_rate_hz()); },
        "code_rate_hz($self)\n--\n\nReturn the code rate in hertz when the modulation has one rate.");
    cls.def_property_readonly(
        "label", [](const SignalModulation& m) { return std::string(m.label()); },
        "Short stable label for the modulation.");
    cls.def("__repr__", [](const SignalModulation& m) {
        return fmt::format("SignalModulation(label={})", debug_text(m.label()));
    });
}

// The correlator spacing and receiver band that both option classes carry.
template <typename Cls>
void add_spacing_and_band(Cls& cls) {
    using O = typename Cls::type;
    // Cls::type is the C++ class that pybind11's class_ wraps. The two option structs need no
    // common base for this; it is enough that both have fields with these two names.
    cls.def_property_readonly(
        "correlator_spacing_chips", [](const O& o) { return o.correlator_spacing_chips; },
        "Early-late correlator spacing in code chips.");
    cls.def_property_readonly(
        "receiver_bandwidth_hz", [](const O& o) { return o.receiver_bandwidth_hz; },
        "Two-sided receiver bandwidth in hertz.");
}

// Each block has its own scope so that short aliases can be reused: O is DllTrackingOptions in one
// block and MultipathOptions in another.
void register_value_classes(py::module_& module) {
    {
        using T = sa::InterferenceTerm;
        auto cls = add_class<T>(module, "InterferenceTerm", interference_doc, py::is_final());
        cls.def(py::init([](py::object modulation, py::object ratio) {
                    // The modulation is converted before the ratio, so a wrong modulation is
                    // reported first. The braces on the next line then fill the term in that same
                    // order.
                    const SignalModulation& m = modulation_arg(modulation, "modulation");
                    return T{m, arg_f64(ratio, "power_ratio_to_carrier")};
                }),
                py::arg("modulation"), py::arg("power_ratio_to_carrier"), init_doc(interference_doc).c_str());
        // A linear power ratio, not decibels: 1.0 means interference as strong as the desired
        // signal, 10.0 means 10 dB stronger.
        cls.def_property_readonly(
            "power_ratio_to_carrier", [](const T& t) { return t.power_ratio_to_carrier; },
            "Interference received power divided by desired-signal received power.");
        cls.def("__repr__", [](const T& t) {
            return fmt::format("InterferenceTerm(modulation={}, power_ratio_to_carrier={})",
                               debug_text(t.modulation.label()), plain(t.power_ratio_to_carrier));
        });
    }
    {
        using C = sa::Cn0Degradation;
        auto cls = add_class<C>(module, "Cn0Degradation", "Effective C/N0 result with the corresponding degradation.",
                                py::is_final());
        no_constructor(cls);
        cls.def_property_readonly(
            "effective_cn0_hz", [](const C& c) { return c.effective_cn0_hz; },
            "Effective carrier-to-noise-density ratio in hertz.");
        // The same ratio as effective_cn0_hz on a logarithmic scale: 45 dB-Hz corresponds to about
        // 31623 Hz.
        cls.def_property_readonly(
            "effective_cn0_db_hz", [](const C& c) { return c.effective_cn0_db_hz; },
            "Effective carrier-to-noise-density ratio in decibel-hertz.");
        // Positive when interference lowers the ratio: an input of 45 dB-Hz with an effective 42
        // dB-Hz is a degradation of 3 dB.
        cls.def_property_readonly(
            "degradation_db", [](const C& c) { return c.degradation_db; },
            "Loss from the input C/N0 to the effective C/N0, in decibels.");
        cls.def("__repr__", [](const C& c) {
            return fmt::format("Cn0Degradation(effective_cn0_hz={}, effective_cn0_db_hz={}, degradation_db={})",
                               plain(c.effective_cn0_hz), plain(c.effective_cn0_db_hz), plain(c.degradation_db));
        });
    }
    // The enumeration is a ready-made Python type object and not a pybind11 class, so it is added
    // as an object. processing_type builds it on demand, so thermal_jitter can ask for it without
    // looking it up in the module.
    add_object(module, "DllProcessing", processing_type());
    {
        using O = sa::DllTrackingOptions;
        auto cls = add_class<O>(module, "DllTrackingOptions", dll_options_doc, py::is_final());
        // All five inputs are floats, so no type check would notice two of them swapped. Assigning
        // each one to a named field, next to the name used in its error, keeps the mapping
        // visible. Conversion runs in signature order and stops at the first failure.
        cls.def(py::init([](py::object cn0, py::object bl, py::object t, py::object spacing, py::object b) {
                    O o;
                    o.cn0_db_hz = arg_f64(cn0, "cn0_db_hz");
                    o.loop_bandwidth_hz = arg_f64(bl, "loop_bandwidth_hz");
                    o.integration_time_s = arg_f64(t, "integration_time_s");
                    o.correlator_spacing_chips = arg_f64(spacing, "correlator_spacing_chips");
                    o.receiver_bandwidth_hz = arg_f64(b, "receiver_bandwidth_hz");
                    return o;
                }),
                py::arg("cn0_db_hz"), py::arg("loop_bandwidth_hz"), py::arg("integration_time_s"),
                py::arg("correlator_spacing_chips"), py::arg("receiver_bandwidth_hz"),
                init_doc(dll_options_doc).c_str());
        cls.def_property_readonly(
            "cn0_db_hz", [](const O& o) { return o.cn0_db_hz; }, "Carrier-to-noise-density ratio in decibel-hertz.");
        cls.def_property_readonly(
            "loop_bandwidth_hz", [](const O& o) { return o.loop_bandwidth_hz; },
            "One-sided DLL loop bandwidth in hertz.");
        cls.def_property_readonly(
            "integration_time_s", [](const O& o) { return o.integration_time_s; },
            "Predetection coherent integration time in seconds.");
        add_spacing_and_band(cls);
        // Prints all five fields under the constructor's keywords and in its order, so the text
        // reads as a constructor call. A new field should be added in both places.
        cls.def("__repr__", [](const O& o) {
            return fmt::format("DllTrackingOptions(cn0_db_hz={}, loop_bandwidth_hz={}, integration_time_s={}, "
                               "correlator_spacing_chips={}, receiver_bandwidth_hz={})",
                               plain(o.cn0_db_hz), plain(o.loop_bandwidth_hz), plain(o.integration_time_s),
                               plain(o.correlator_spacing_chips), plain(o.receiver_bandwidth_hz));
        });
    }
    {
        using J = sa::DllJitter;
        auto cls = add_class<J>(module, "DllJitter", "Code-tracking thermal-noise result.", py::is_final());
        no_constructor(cls);
        // Seconds, chips and metres express one jitter in three units. A delay of 1 ns is about
        // 0.3 m of range and, at a code rate of 1.023 MHz, 0.001023 chips.
        cls.def_property_readonly(
            "seconds", [](const J& j) { return j.seconds; }, "One-sigma delay jitter in seconds.");
        cls.def_property_readonly(
            "chips", [](const J& j) { return j.chips; }, "One-sigma delay jitter in code chips.");
        cls.def_property_readonly(
            "meters", [](const J& j) { return j.meters; }, "One-sigma range jitter in metres.");
        cls.def_property_readonly(
            "squaring_loss", [](const J& j) { return j.squaring_loss; }, "Non-coherent squaring-loss multiplier.");
        cls.def("__repr__", [](const J& j) {
            return fmt::format("DllJitter(seconds={}, chips={}, meters={}, squaring_loss={})", plain(j.seconds),
                               plain(j.chips), plain(j.meters), plain(j.squaring_loss));
        });
    }
    {
        using O = sa::MultipathOptions;
        auto cls = add_class<O>(module, "MultipathOptions", multipath_options_doc, py::is_final());
        // The same pattern as DllTrackingOptions, with the reflected-path ratio in place of the
        // noise and loop inputs.
        cls.def(py::init([](py::object alpha, py::object spacing, py::object b) {
                    O o;
                    o.multipath_to_direct_ratio = arg_f64(alpha, "multipath_to_direct_ratio");
                    o.correlator_spacing_chips = arg_f64(spacing, "correlator_spacing_chips");
                    o.receiver_bandwidth_hz = arg_f64(b, "receiver_bandwidth_hz");
                    return o;
                }),
                py::arg("multipath_to_direct_ratio"), py::arg("correlator_spacing_chips"),
                py::arg("receiver_bandwidth_hz"), init_doc(multipath_options_doc).c_str());
        // An amplitude ratio, unlike the power ratio of InterferenceTerm: 0.5 means a reflection
        // about 6 dB weaker than the direct path.
        cls.def_property_readonly(
            "multipath_to_direct_ratio", [](const O& o) { return o.multipath_to_direct_ratio; },
            "Reflected-path amplitude divided by direct-path amplitude.");
        add_spacing_and_band(cls);
        cls.def("__repr__", [](const O& o) {
            return fmt::format("MultipathOptions(multipath_to_direct_ratio={}, correlator_spacing_chips={}, "
                               "receiver_bandwidth_hz={})",
                               plain(o.multipath_to_direct_ratio), plain(o.correlator_spacing_chips),
                               plain(o.receiver_bandwidth_hz));
        });
    }
    {
        using E = MultipathEnvelope;
        using P = sa::MultipathEnvelopePoint;
        auto cls = add_class<E>(module, "MultipathEnvelope", "Multipath envelope values on a reflected-delay grid.",
                                py::is_final());
        no_constructor(cls);
        // One row describes one array property: its Python name, the point field it reads and its
        // docstring. The loop below turns the rows into properties, so a new column takes one more
        // row and no new lambda.
        struct Column {
            const char* name;
            // A pointer to member names a field without naming a point; it is applied to each
            // point when the property is read. Its type admits double fields only.
            double P::*field;
            const char* doc;
        };
        static constexpr Column columns[] = {
            {"delay_chips", &P::delay_chips, "Reflected-path delay relative to the direct path, in code chips."},
            {"delay_s", &P::delay_s, "Reflected-path delay relative to the direct path, in seconds."},
            {"in_phase_chips", &P::in_phase_chips, "In-phase multipath tracking error in code chips."},
            {"in_phase_s", &P::in_phase_s, "In-phase multipath tracking error in seconds."},
            {"in_phase_m", &P::in_phase_m, "In-phase multipath tracking error in metres."},
            {"anti_phase_chips", &P::anti_phase_chips, "Anti-phase multipath tracking error in code chips."},
            {"anti_phase_s", &P::anti_phase_s, "Anti-phase multipath tracking error in seconds."},
            {"anti_phase_m", &P::anti_phase_m, "Anti-phase multipath tracking error in metres."},
            {"running_average_chips", &P::running_average_chips,
             "Running average of the absolute envelope in code chips."},
            {"running_average_s", &P::running_average_s, "Running average of the absolute envelope in seconds."},
            {"running_average_m", &P::running_average_m, "Running average of the absolute envelope in metres."},
        };
        for (const auto& column : columns) {
            // The lambda captures the member pointer by value. It outlives this loop inside the
            // registered property, so it must not refer to the loop variable.
            cls.def_property_readonly(
                column.name,
                [field = column.field](const E& e) {
                    // Every read builds a fresh array, so changing it in Python does not alter the
                    // envelope. Code that uses a column repeatedly should keep the array instead
                    // of reading the property in a loop.
                    NewF64Array out = new_f64_array({static_cast<std::ptrdiff_t>(e.points.size())});
                    // Gathers one field out of the array of structs: slot i takes the chosen field
                    // of point i, which keeps all columns aligned.
                    for (std::size_t i = 0; i < e.points.size(); ++i) out.data[i] = e.points[i].*field;
                    return out.array;
                },
                column.doc);
        }
        cls.def("__len__", [](const E& e) { return e.points.size(); });
        cls.def("__repr__", [](const E& e) { return fmt::format("MultipathEnvelope(points={})", e.points.size()); });
    }
}

// Evaluates a whole array with a single core call: the input is read in place and the results are
// written straight into the new NumPy array, with no vector in between.
py::object signal_psd(py::object modulation, py::object offsets) {
    const SignalModulation& m = modulation_arg(modulation, "modulation");
    const F64View1 view = contiguous_view(offsets, "offsets_hz");
    // A failure drops the half-filled array: no partial result escapes.
    NewF64Array out = new_f64_array_unfilled({view.size});
    // NumPy sizes are signed while spans take an unsigned count, hence the cast.
    const auto n = static_cast<std::size_t>(view.size);
    // For an empty array the data pointer is not used at all; a null pointer with length 0 is a
    // valid empty span.
    const std::span<const double> in(n == 0 ? nullptr : view.data, n);
    // This span covers the memory of the new array, which was created without initial values, so
    // the core has to write all n entries before the array may be returned.
    const std::span<double> values(out.data, n);
    // The lambda touches plain memory and the modulation's C++ object, no Python calls, because
    // the GIL is released. The void overload of unwrap then raises any failure after the call has
    // returned.
    unwrap(interruptible_without_gil([&] { return sa::psd_hz_over(m, in, values); }));
    return out.array;
}

using BandFigure = sa::AnalysisResult<double> (*)(const SignalModulation&, double);

// The core function is a template argument, so each instantiation is an ordinary function without
// captured state and can be bound by address. Any core function with the BandFigure signature
// fits.
template <BandFigure F>
double band_figure(py::object modulation, py::object bandwidth) {
    const SignalModulation& m = modulation_arg(modulation, "modulation");
    return unwrap(F(m, arg_f64(bandwidth, "receiver_bandwidth_hz")));
}

// Differs from band_figure in the name given to modulation_arg: errors say `desired`, to agree
// with the keyword in the Python signature.
template <BandFigure F>
double desired_band_figure(py::object desired, py::object bandwidth) {
    const SignalModulation& m = modulation_arg(desired, "desired");
    return unwrap(F(m, arg_f64(bandwidth, "receiver_bandwidth_hz")));
}

using PairFigure = sa::AnalysisResult<double> (*)(const SignalModulation&, const SignalModulation&, double);

// Both modulations have the same type, so the compiler would not notice them exchanged. The order
// desired, then interference, must hold here, in the core function and in the py::arg lists.
template <PairFigure F>
double pair_figure(py::object desired, py::object interference, py::object bandwidth) {
    const SignalModulation& d = modulation_arg(desired, "desired");
    const SignalModulation& i = modulation_arg(interference, "interference");
    return unwrap(F(d, i, arg_f64(bandwidth, "receiver_bandwidth_hz")));
}

sa::Cn0Degradation effective_cn0(py::object desired, py::object cn0, py::object bandwidth, py::object terms) {
    const SignalModulation& d = modulation_arg(desired, "desired");
    const double c = arg_f64(cn0, "cn0_db_hz");
    const double b = arg_f64(bandwidth, "receiver_bandwidth_hz");
    // The lambda has no reference return type, so each term is returned by value and the list owns
    // its elements. An item that is not an InterferenceTerm fails the whole call.
    auto list = arg_list<sa::InterferenceTerm>(terms, "interferences", [](py::handle item) {
        return value_from_py<sa::InterferenceTerm>(item, "InterferenceTerm");
    });
    // The core takes the arguments in a different order from Python: the interferers come second,
    // then C/N0, then bandwidth. c and b are both doubles, so exchanging them would compile and
    // give wrong figures.
    return unwrap(sa::effective_cn0_degradation(d, list, c, b));
}

// Shared by thermal_jitter and lower_bound. It returns a reference into the Python object under
// the same lifetime rule as modulation_arg, and needs the explicit lambda return type for the same
// reason.
const sa::DllTrackingOptions& dll_options_arg(py::handle obj) {
    return arg_convert("options", [&]() -> const sa::DllTrackingOptions& {
        return value_from_py<sa::DllTrackingOptions>(obj, "DllTrackingOptions");
    });
}

sa::DllJitter thermal_jitter(py::object modulation, py::object options, py::object processing) {
    const SignalModulation& m = modulation_arg(modulation, "modulation");
    const auto& o = dll_options_arg(options);
    // Yields the member's number, checked against the class from processing_type.
    const auto mode = arg_convert("processing", [&] { return enum_value_from_py(processing_type(), processing); });
    // The cast itself checks nothing: NON_COHERENT arrives as 1 and becomes whichever core mode
    // has the value 1. It relies on kProcessingMembers matching the core enumeration.
    return unwrap(sa::dll_thermal_noise_jitter(m, o, static_cast<sa::DllProcessing>(mode)));
}

// Uses the same options object as thermal_jitter but takes no processing mode.
sa::DllJitter lower_bound(py::object modulation, py::object options) {
    const SignalModulation& m = modulation_arg(modulation, "modulation");
    return unwrap(sa::dll_lower_bound(m, dll_options_arg(options)));
}

MultipathEnvelope envelope(py::object modulation, py::object options, py::object delays) {
    const SignalModulation& m = modulation_arg(modulation, "modulation");
    // The reference is to the caller's options object, not to a copy; the `options` parameter
    // keeps it alive until the core call is done.
    const auto& o = arg_convert("options", [&]() -> const sa::MultipathOptions& {
        return value_from_py<sa::MultipathOptions>(options, "MultipathOptions");
    });
    const F64View1 view = contiguous_view(delays, "delay_chips");
    // The delays are copied into a vector here, whereas signal_psd passes spans. The pointer
    // arithmetic depends on the contiguity that contiguous_view has just checked, and a size of 0
    // gives an empty vector.
    std::vector<double> x(view.data, view.data + view.size);
    // The braces move the returned vector of points into the wrapper that Python sees.
    return {unwrap(sa::multipath_error_envelope(m, o, x))};
}

void register_functions(py::module_& module) {
    add_function(
        module, "signal_reference_chip_rate_hz", [] { return sa::reference_chip_rate_hz; },
        "signal_reference_chip_rate_hz()\n--\n\nReference chipping-rate unit used by BPSK(n) and BOC(m,n), in hertz.");
    // 24 MHz, written as a literal here and not read from a core constant as in the function
    // above.
    add_function(
        module, "signal_reference_l1_receiver_bandwidth_hz", [] { return 24000000.0; },
        "signal_reference_l1_receiver_bandwidth_hz()\n--\n\n"
        "Receiver bandwidth of the L1 spectral-separation reference case, in hertz.");
    // Gives the same result as the psd_hz method on the modulation and goes through the same core
    // call, so the two should be changed together.
    add_function(
        module, "signal_psd_hz",
        [](py::object modulation, py::object f) {
            const SignalModulation& m = modulation_arg(modulation, "modulation");
            return unwrap(m.psd_hz(arg_f64(f, "offset_hz")));
        },
        "signal_psd_hz(modulation, offset_hz)\n--\n\nReturn the normalized PSD at one offset frequency.",
        py::arg("modulation"), py::arg("offset_hz"));
    add_function(module, "signal_psd", &signal_psd,
                 "signal_psd(modulation, offsets_hz)\n--\n\nReturn the normalized PSD over an offset-frequency array.",
                 py::arg("modulation"), py::arg("offsets_hz"));
    // The template argument selects the core function, so this and the two registrations after it
    // share one wrapper and differ in that argument, the name and the docstring.
    add_function(module, "signal_power_in_band", &band_figure<&sa::power_in_band>,
                 "signal_power_in_band(modulation, receiver_bandwidth_hz)\n--\n\n"
                 "Integrate normalized PSD over a two-sided receiver bandwidth.",
                 py::arg("modulation"), py::arg("receiver_bandwidth_hz"));
    add_function(module, "signal_fraction_power_in_band", &band_figure<&sa::fraction_power_in_band>,
                 "signal_fraction_power_in_band(modulation, receiver_bandwidth_hz)\n--\n\n"
                 "Compute the fraction of total signal power inside a two-sided bandwidth.",
                 py::arg("modulation"), py::arg("receiver_bandwidth_hz"));
    add_function(module, "signal_rms_bandwidth_hz", &band_figure<&sa::rms_bandwidth_hz>,
                 "signal_rms_bandwidth_hz(modulation, receiver_bandwidth_hz)\n--\n\n"
                 "Compute the RMS, or Gabor, bandwidth over a two-sided receiver bandwidth.",
                 py::arg("modulation"), py::arg("receiver_bandwidth_hz"));
    add_function(module, "signal_spectral_separation_coefficient_hz",
                 &pair_figure<&sa::spectral_separation_coefficient_hz>,
                 "signal_spectral_separation_coefficient_hz(desired, interference, receiver_bandwidth_hz)\n--\n\n"
                 "Compute the spectral separation coefficient between two modulations.",
                 py::arg("desired"), py::arg("interference"), py::arg("receiver_bandwidth_hz"));
    // The decibel counterpart of the coefficient above: a linear value of 1e-6 corresponds to -60
    // dB.
    add_function(module, "signal_spectral_separation_coefficient_db_hz",
                 &pair_figure<&sa::spectral_separation_coefficient_db_hz>,
                 "signal_spectral_separation_coefficient_db_hz(desired, interference, receiver_bandwidth_hz)\n--\n\n"
                 "Compute a spectral separation coefficient in decibel-hertz.",
                 py::arg("desired"), py::arg("interference"), py::arg("receiver_bandwidth_hz"));
    // Goes through desired_band_figure so that the keyword and the error text both say `desired`.
    add_function(module, "signal_white_noise_spectral_separation_hz",
                 &desired_band_figure<&sa::white_noise_spectral_separation_hz>,
                 "signal_white_noise_spectral_separation_hz(desired, receiver_bandwidth_hz)\n--\n\n"
                 "Compute the SSC against white interference normalized over the band.",
                 py::arg("desired"), py::arg("receiver_bandwidth_hz"));
    // pybind11 pairs py::arg names with parameters by position, so this list must follow the
    // parameter order of effective_cn0 and not that of the core call inside it.
    add_function(module, "signal_effective_cn0_degradation", &effective_cn0,
                 "signal_effective_cn0_degradation(desired, cn0_db_hz, receiver_bandwidth_hz, interferences)\n--\n\n"
                 "Compute effective C/N0 and degradation for finite-band interference.",
                 py::arg("desired"), py::arg("cn0_db_hz"), py::arg("receiver_bandwidth_hz"), py::arg("interferences"));
    // `processing` has no default, so callers have to choose coherent or non-coherent explicitly.
    add_function(module, "signal_dll_thermal_noise_jitter", &thermal_jitter,
                 "signal_dll_thermal_noise_jitter(modulation, options, processing)\n--\n\n"
                 "Compute early-late DLL thermal-noise jitter for a modulation.",
                 py::arg("modulation"), py::arg("options"), py::arg("processing"));
    add_function(module, "signal_dll_lower_bound", &lower_bound,
                 "signal_dll_lower_bound(modulation, options)\n--\n\n"
                 "Compute the lower bound for code-delay tracking jitter.",
                 py::arg("modulation"), py::arg("options"));
    add_function(module, "signal_multipath_error_envelope", &envelope,
                 "signal_multipath_error_envelope(modulation, options, delay_chips)\n--\n\n"
                 "Compute one-path early-late multipath error envelopes on a delay grid.",
                 py::arg("modulation"), py::arg("options"), py::arg("delay_chips"));
}

}  // namespace

// Registers the classes ahead of the functions, since results such as DllJitter or
// MultipathEnvelope can be converted to Python only when their class is known to pybind11.
void register_signal_analysis(py::module_& module) {
    register_modulation(module);
    register_value_classes(module);
    register_functions(module);
}

}  // namespace veldrian::bind
