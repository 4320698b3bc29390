// The GPS LNAV subframe codec for Python: bit sequences in, `bytes` bit
// vectors out (one byte per bit), parameters from a plain dict, codec
// refusals as ValueError.
#include <Python.h>
#include <pybind11/pybind11.h>

#include <string>

#include "kit/args.hpp"
#include "kit/module.hpp"
#include "kit/repr.hpp"
#include "kit/value_class.hpp"
#include "navigation/lnav.hpp"
#include "registry.hpp"

namespace veldrian::bind {

namespace ln = veldrian_core::navigation::lnav;

namespace {

// Each element of the Python sequence becomes one element of `Bits`, so a 300-bit subframe arrives
// as 300 entries and not as 38 packed bytes. The length is not checked here; the codec function
// that receives the vector decides what a wrong length means. `name` is the Python argument name
// handed on to the converter.
ln::Bits bits_arg(py::handle obj, const char* name) {
    const std::string s = arg_byte_sequence(obj, name);
    return ln::Bits(s.begin(), s.end());
}

// The inverse of `bits_arg`. `py::bytes` copies the buffer, so the result does not depend on the
// lifetime of `bits`; the cast relies on one `Bits` element being one byte wide.
py::bytes to_bytes(const ln::Bits& bits) {
    return py::bytes(reinterpret_cast<const char*>(bits.data()), bits.size());
}

// The test is on presence, not on the value: a count of 0 comes back as the integer 0, and only an
// empty optional becomes `None`.
py::object opt_int(const std::optional<std::uint32_t>& v) { return v ? py::object(py::int_(*v)) : py::none(); }

// Looks up one parameter and keeps its Python number kind, so 5 and 5.0 reach the codec as an
// integer and a double. `dict` must be a real dict, which `lnav_encode` checks before calling.
ln::LnavValue param_value(py::handle dict, const char* name) {
    // The returned reference is borrowed: it must not be released here, and it stays usable
    // because the dict still holds the item.
    PyObject* item = PyDict_GetItemString(dict.ptr(), name);
    if (item == nullptr) {
        // A null result alone does not tell why the lookup gave nothing. A pending exception is
        // passed on as it is; without one the key is simply absent and a `KeyError` names it.
        if (PyErr_Occurred()) throw py::error_already_set();
        throw py::key_error(std::string("missing LNAV parameter \"") + name + "\"");
    }
    // `bool` is a subclass of `int` in Python, so `True` is accepted here and becomes 1. A NumPy
    // integer scalar is not a subclass and ends in the `TypeError` below, while `numpy.float64`
    // passes the float test.
    if (PyLong_Check(item)) {
        const long long v = PyLong_AsLongLong(item);
        // -1 is both a legal value and the error mark of `PyLong_AsLongLong`, so the pending
        // exception decides. An integer beyond 64 bits leaves through here as an `OverflowError`.
        if (v == -1 && PyErr_Occurred()) throw py::error_already_set();
        // The exact type matters when the value is converted to `LnavValue`: on some platforms
        // `long long` and `std::int64_t` are distinct types of the same width.
        return std::int64_t{v};
    }
    if (PyFloat_Check(item)) return PyFloat_AsDouble(item);
    throw py::type_error("LNAV parameter values must be int or float");
}

py::object lnav_tow(py::object bits) { return opt_int(ln::tow(bits_arg(bits, "bits"))); }
py::object lnav_subframe_id(py::object bits) { return opt_int(ln::subframe_id(bits_arg(bits, "bits"))); }

// Arguments are converted in signature order, so the first unusable one is the one reported. A
// refusal by the codec comes back as an error value and is turned into `ValueError` with the
// codec's own text.
py::bytes lnav_parity(py::object data24, py::object d29_prev, py::object d30_prev) {
    const ln::Bits data = bits_arg(data24, "data24");
    const std::uint8_t d29 = arg_u8(d29_prev, "d29_prev");
    const std::uint8_t d30 = arg_u8(d30_prev, "d30_prev");
    const auto p = ln::parity(data, d29, d30);
    if (!p) throw py::value_error(p.error().display());
    return py::bytes(reinterpret_cast<const char*>(p->data()), p->size());
}

// Unlike `lnav_parity`, the codec call gives a plain bool, so there is no error value to
// translate; a failed check is an ordinary `False`, and exceptions here come from converting the
// arguments.
bool lnav_parity_valid(py::object word30, py::object d29_prev, py::object d30_prev) {
    const ln::Bits word = bits_arg(word30, "word30");
    const std::uint8_t d29 = arg_u8(d29_prev, "d29_prev");
    const std::uint8_t d30 = arg_u8(d30_prev, "d30_prev");
    return ln::parity_valid(word, d29, d30);
}

// Works in three steps: header integers, then the parameter dict, then one codec call. Nothing is
// encoded until every input has been converted, so a failure leaves no partial result.
py::tuple lnav_encode(py::object params, py::object tow, py::object alert, py::object anti_spoof, py::object integrity,
                      py::object tlm_message) {
    // The signature takes any object, so the type is tested by hand before `PyDict_GetItemString`
    // is used on it. Dict subclasses pass; other mapping types are refused.
    if (!PyDict_Check(params.ptr())) {
        raise_argument_error("params", std::string("'") + Py_TYPE(params.ptr())->tp_name +
                                           "' object cannot be converted to 'PyDict'");
    }
    ln::LnavHeader header;
    // Header values travel as 64-bit integers and no field width is checked here. If `ln::encode`
    // refuses the header, the caller sees a `ValueError`.
    header.tow = arg_i64(tow, "tow");
    header.alert = arg_i64(alert, "alert");
    header.anti_spoof = arg_i64(anti_spoof, "anti_spoof");
    header.integrity = arg_i64(integrity, "integrity");
    header.tlm_message = arg_i64(tlm_message, "tlm_message");
    ln::LnavParams p;
    // The index ties `kParamNames[i]` to `param_slot(p, i)`, so both must follow the same order or
    // values would land in the wrong fields. Every name is required: the first absent one in this
    // order raises `KeyError`. Extra keys in the dict are never looked at and so pass silently.
    for (std::size_t i = 0; i < ln::kParamCount; ++i) ln::param_slot(p, i) = param_value(params, ln::kParamNames[i]);
    const auto out = ln::encode(p, header);
    if (!out) throw py::value_error(out.error().display());
    return py::make_tuple(to_bytes((*out)[0]), to_bytes((*out)[1]), to_bytes((*out)[2]));
}

// All three subframes are converted before the codec runs, so a bad `sf3` argument is reported
// ahead of any decoding error in `sf1`.
ln::LnavDecoded lnav_decode(py::object sf1, py::object sf2, py::object sf3) {
    const ln::Bits a = bits_arg(sf1, "sf1");
    const ln::Bits b = bits_arg(sf2, "sf2");
    const ln::Bits c = bits_arg(sf3, "sf3");
    auto d = ln::decode(a, b, c);
    if (!d) throw py::value_error(d.error().display());
    return *d;
}

// Reads the same name table that `lnav_encode` walks, so a dict with one entry per listed name
// satisfies its key lookup. Each call builds a new list, which the caller may change freely.
py::list lnav_param_fields() {
    py::list out;
    for (const char* name : ln::kParamNames) out.append(py::str(name));
    return out;
}

void add_decoded(py::module_& module) {
    using D = ln::LnavDecoded;
    auto cls = add_class<D>(module, "LnavDecoded",
                            "Decoded LNAV clock and ephemeris parameters (the typed output of `decode`).\n\n"
                            "Integer fields are recovered exactly; scaled fields are the transmitted\ninteger times "
                            "the IS-GPS-200 LSB. `l2_p_data_flag` is an encode-only word-4\nflag and is not "
                            "recovered.");
    no_constructor(cls);
// The field name is used both as the member and, through `#name`, as the Python attribute, so the
// two cannot drift apart. Renaming a core member therefore also renames the public attribute.
#define LNAV_PROPERTY(name) cls.def_property_readonly(#name, [](const D& d) { return d.name; })
    // There are 29 properties against the 30 names `lnav_encode` expects; the difference is the
    // encode-only `l2_p_data_flag`. A decoded object is thus not by itself a complete input for
    // encoding.
    LNAV_PROPERTY(week_number);
    LNAV_PROPERTY(l2_code);
    LNAV_PROPERTY(ura_index);
    LNAV_PROPERTY(sv_health);
    LNAV_PROPERTY(iodc);
    LNAV_PROPERTY(tgd);
    LNAV_PROPERTY(toc);
    LNAV_PROPERTY(af0);
    LNAV_PROPERTY(af1);
    LNAV_PROPERTY(af2);
    LNAV_PROPERTY(iode);
    LNAV_PROPERTY(crs);
    LNAV_PROPERTY(delta_n);
    LNAV_PROPERTY(m0);
    LNAV_PROPERTY(cuc);
    LNAV_PROPERTY(eccentricity);
    LNAV_PROPERTY(cus);
    LNAV_PROPERTY(sqrt_a);
    LNAV_PROPERTY(toe);
    LNAV_PROPERTY(fit_interval_flag);
    LNAV_PROPERTY(aodo);
    LNAV_PROPERTY(cic);
    LNAV_PROPERTY(omega0);
    LNAV_PROPERTY(cis);
    LNAV_PROPERTY(i0);
    LNAV_PROPERTY(crc);
    LNAV_PROPERTY(omega);
    LNAV_PROPERTY(omega_dot);
    LNAV_PROPERTY(idot);
#undef LNAV_PROPERTY
    // Only five identifying fields are shown. The two fractional ones go through `plain` because
    // `std::to_string` prints a double with six decimals, which would cut an eccentricity of
    // 0.0123456789 to 0.012346.
    cls.def("__repr__", [](const D& d) {
        return "LnavDecoded(week_number=" + std::to_string(d.week_number) + ", iode=" + std::to_string(d.iode) +
               ", toe=" + std::to_string(d.toe) + ", sqrt_a=" + plain(d.sqrt_a) +
               ", eccentricity=" + plain(d.eccentricity) + ")";
    });
}

}  // namespace

void register_lnav(py::module_& module) {
    // `lnav_decode` returns an `LnavDecoded`, which pybind11 can convert only once the class is
    // registered.
    add_decoded(module);
    add_function(module, "lnav_tow", &lnav_tow,
                 "lnav_tow(bits)\n--\n\nTime-of-week count from a 30-bit hand-over word or a 300-bit subframe.\n\n"
                 "Returns `None` for any other bit-vector length.",
                 py::arg("bits"));
    add_function(module, "lnav_subframe_id", &lnav_subframe_id,
                 "lnav_subframe_id(bits)\n--\n\nSubframe id (1-5) from a 30-bit hand-over word or a 300-bit "
                 "subframe.\n\nReturns `None` for any other bit-vector length.",
                 py::arg("bits"));
    // The codec constants are exposed as functions without arguments that read the core value, so
    // no second copy of the number is kept here.
    add_function(
        module, "lnav_word_length", [] { return ln::kWordLength; }, "lnav_word_length()\n--\n\n");
    add_function(
        module, "lnav_subframe_length", [] { return ln::kSubframeLength; }, "lnav_subframe_length()\n--\n\n");
    add_function(
        module, "lnav_preamble", [] { return ln::kPreamble; }, "lnav_preamble()\n--\n\n");
    add_function(module, "lnav_parity", &lnav_parity,
                 "lnav_parity(data24, d29_prev, d30_prev)\n--\n\nThe six parity bits `[D25..D30]` of a word from its "
                 "24 source data bits and\nthe previous word's trailing parity bits `d29_prev` / `d30_prev`.",
                 py::arg("data24"), py::arg("d29_prev"), py::arg("d30_prev"));
    add_function(module, "lnav_parity_valid", &lnav_parity_valid,
                 "lnav_parity_valid(word30, d29_prev, d30_prev)\n--\n\nWhether a 30-bit transmitted word's parity "
                 "is valid given the previous\nword's trailing parity bits.",
                 py::arg("word30"), py::arg("d29_prev"), py::arg("d30_prev"));
    // Everything after `params` is keyword-only, so the five integer header values cannot be
    // swapped by position. `tow` has no default and must be given; the other four default to 0.
    add_function(module, "lnav_encode", &lnav_encode,
                 "lnav_encode(params, *, tow, alert=0, anti_spoof=0, integrity=0, tlm_message=0)\n--\n\n"
                 "Encode clock and ephemeris parameters into LNAV subframes 1-3.\n\n`params` is a mapping of the 30 "
                 "engineering-unit parameter fields (each an\n`int` or `float`); `tow`, `alert`, `anti_spoof`, "
                 "`integrity`, and\n`tlm_message` are the TLM/HOW header values. Returns the three 300-bit\n"
                 "subframes (most significant bit first) as `(sf1, sf2, sf3)` lists of `0`/`1`.",
                 py::arg("params"), py::kw_only(), py::arg("tow"), py::arg("alert") = 0, py::arg("anti_spoof") = 0,
                 py::arg("integrity") = 0, py::arg("tlm_message") = 0);
    add_function(module, "lnav_decode", &lnav_decode,
                 "lnav_decode(sf1, sf2, sf3)\n--\n\nDecode LNAV subframes 1-3 back into engineering-unit parameters."
                 "\n\nEach subframe is a 300-bit list of `0`/`1`. Parity is verified on all words\nfirst; a failure "
                 "raises `ValueError`.",
                 py::arg("sf1"), py::arg("sf2"), py::arg("sf3"));
    add_function(module, "lnav_param_fields", &lnav_param_fields,
                 "lnav_param_fields()\n--\n\nNames of the 30 engineering-unit parameter fields `lnav_encode` "
                 "expects, in\nthe order the core declares them.");
}

}  // namespace veldrian::bind
