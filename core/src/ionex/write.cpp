// The IONEX writer. The product keeps no source text, so every byte is
// rebuilt from the model in one canonical layout. Every numeric field is
// formatted, read back with the reader's own arithmetic and compared
// exactly; every text field is checked against what the reader keeps. A
// product that cannot be stated without loss is refused, never rounded.
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "astro/math/elementary.hpp"
#include "astro/time/civil.hpp"
#include "error/text_forms.hpp"
#include "ionex/grid.hpp"
#include "ionex/ionex.hpp"
#include "ionex/reader_fields.hpp"

namespace veldrian_core::ionex::grid {

namespace {

using astro::time::model::Instant;
using error::Error;
using header::IonexMappingDeclaration;
using header::IonexMappingFunction;

// Failures travel as values: each helper returns its text or an Error, and to_ionex_string passes
// the first error up unchanged.
template <typename T>
using Result = std::expected<T, Error>;

Error refuse(std::string message) { return Error::invalid_input(std::move(message)); }

std::string num(double v) { return error::display_f64(v); }

// Exponent range an I6 field holds.
constexpr std::int64_t kI6Min = -99999;
// The minus sign takes one of the six columns, so the negative bound has five digits while this
// one has six. Years and the header exponent are held to the same range.
constexpr std::int64_t kI6Max = 999999;

// snprintf returns the length the number needs, and %6lld pads but never cuts. Any length other
// than 6 therefore means overflow: 999999 passes, 1000000 needs seven columns and is refused.
Result<std::string> integer_field(std::int64_t value, std::string_view label) {
    char buf[32];
    const int n = std::snprintf(buf, sizeof buf, "%6lld", static_cast<long long>(value));
    if (n != 6) {
        return std::unexpected(
            refuse("IONEX " + std::string(label) + " value " + std::to_string(value) + " does not fit I6"));
    }
    return std::string(buf, 6);
}

// The width is a minimum, so a large value gives a longer string, and callers must compare the
// length themselves. The buffer holds the longest finite double, about 309 digits before the
// point.
std::string fixed_one(double value, int width) {
    char buf[512];
    const int n = std::snprintf(buf, sizeof buf, "%*.1f", width, value);
    if (n < 0) return std::string();
    return std::string(buf, static_cast<std::size_t>(std::min<int>(n, static_cast<int>(sizeof buf) - 1)));
}

// Blanks inside the text, trailing characters and an empty field give no value, because strtod has
// to consume everything left after trimming.
std::optional<double> parse_trimmed(std::string_view text) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    if (text.empty()) return std::nullopt;
    const std::string s(text);
    char* end = nullptr;
    const double v = std::strtod(s.c_str(), &end);
    if (end != s.c_str() + s.size()) return std::nullopt;
    return v;
}

// Exactness is judged on the printed text, not on the value: 450.0 in width 6 gives " 450.0" and
// passes, while 6371.25 loses its second decimal and is refused. NaN is refused too, since it
// never equals itself.
Result<std::string> float_field(double value, int width, std::string_view label) {
    std::string text = fixed_one(value, width);
    const auto back = parse_trimmed(text);
    if (text.size() != static_cast<std::size_t>(width) || !back || *back != value) {
        return std::unexpected(refuse("IONEX " + std::string(label) + " value " + num(value) +
                                      " cannot be written exactly in F" + std::to_string(width) + ".1"));
    }
    return text;
}

// Decodes the UTF-8 character starting at i (the text is valid UTF-8: it
// came from the reader or from a Python str).
char32_t decode_at(std::string_view s, std::size_t& i) {
    // A plain char may be signed, so without this cast bytes from 0x80 up would turn negative and
    // fail the lead-byte comparisons below.
    const auto b = static_cast<unsigned char>(s[i]);
    int extra = 0;
    char32_t c = b;
    if (b >= 0xF0) { c = b & 0x07; extra = 3; }
    else if (b >= 0xE0) { c = b & 0x0F; extra = 2; }
    else if (b >= 0xC0) { c = b & 0x1F; extra = 1; }
    ++i;
    // Each continuation byte adds six bits. The bound on i keeps the read inside the view even if
    // a sequence is cut short, and the increment above guarantees that callers looping on i make
    // progress.
    for (int k = 0; k < extra && i < s.size(); ++k, ++i) c = (c << 6) | (static_cast<unsigned char>(s[i]) & 0x3F);
    return c;
}

// The Unicode White_Space set, not just ASCII blanks: a no-break space (0xA0) or an ideographic
// space (0x3000) at the edge of a field counts as well.
bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// ASCII controls, DEL and the 0x80 to 0x9F block. A line feed inside a text would otherwise split
// one labelled record into two.
bool is_control(char32_t c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }

// The limit counts bytes, not characters, so 20 two-byte letters need a limit of 40. Empty text
// passes. With refuse_leading_blank false the text may be indented, but a trailing blank is
// refused either way because it cannot be told from the padding.
Result<std::string> text_field(std::string_view text, std::size_t limit, std::string_view label,
                               bool refuse_leading_blank) {
    bool ok = text.size() <= limit;
    char32_t first = 0;
    char32_t last = 0;
    for (std::size_t i = 0; ok && i < text.size();) {
        const bool at_start = i == 0;
        const char32_t c = decode_at(text, i);
        if (at_start) first = c;
        last = c;
        if (is_control(c)) ok = false;
    }
    // first and last are only meaningful once the loop has run, hence the test for empty text
    // before they are looked at.
    if (ok && !text.empty()) {
        if (is_white_space(last)) ok = false;
        if (refuse_leading_blank && is_white_space(first)) ok = false;
    }
    if (!ok) {
        return std::unexpected(refuse("IONEX " + std::string(label) + " text " + error::debug_str(text) +
                                      " cannot be written: the field holds " + std::to_string(limit) +
                                      " bytes, without control characters or blanks the reader trims"));
    }
    return std::string(text);
}

// Pads by bytes, in step with the byte limit in text_field, so the columns that follow stay in
// place. Longer text is returned uncut.
std::string padded(std::string text, std::size_t width) {
    if (text.size() < width) text.append(width - text.size(), ' ');
    return text;
}

// The label must start at column 61. Data longer than 60 bytes is not cut and would push the label
// right, so callers pass only data already checked or built to fit.
void write_labeled(std::string& out, std::string_view data, std::string_view label) {
    out.append(data);
    if (data.size() < 60) out.append(60 - data.size(), ' ');
    out.append(label);
    out.push_back('\n');
}

// About 3.2 million years either side of J2000, wider than any year I6 can hold, so the bound
// never refuses a writable epoch.
constexpr std::int64_t kEpochLimit_s = 100000000000000;

Result<std::string> epoch_data(const Instant& epoch) {
    const auto s = utc_j2000_second(epoch);
    if (!s) return std::unexpected(Error(error::IonexEpoch{s.error()}));
    const auto year_refusal = [&] {
        return std::unexpected(Error(error::IonexEpoch{IonexEpochError::year_out_of_field(*s)}));
    };
    // Runs before the civil conversion so that the conversion only sees seconds of bounded size;
    // the year check after it then decides precisely.
    if (*s > kEpochLimit_s || *s < -kEpochLimit_s) return year_refusal();
    const auto c = astro::time::civil::civil_from_j2000_seconds(*s);
    if (c.year < kI6Min || c.year > kI6Max) return year_refusal();
    char buf[64];
    std::snprintf(buf, sizeof buf, "%6lld%6lld%6lld%6lld%6lld%6lld", static_cast<long long>(c.year),
                  static_cast<long long>(c.month), static_cast<long long>(c.day), static_cast<long long>(c.hour),
                  static_cast<long long>(c.minute), static_cast<long long>(c.second));
    // Six I6 fields make exactly 36 characters, because the year was range-checked and the other
    // parts have at most two digits.
    return std::string(buf, 36);
}

// No declaration yields empty data, which still becomes a record with a blank field. A code is
// written only if from_code turns it back into the same declaration, so a custom code that
// collides with a named one is refused.
Result<std::string> mapping_function_data(const IonexMappingDeclaration& declaration) {
    if (!declaration) return std::string();
    const std::string code = declaration->code();
    bool ok = code.size() <= 4 && IonexMappingFunction::from_code(code) == declaration;
    for (std::size_t i = 0; ok && i < code.size();) {
        if (is_white_space(decode_at(code, i))) ok = false;
    }
    if (!ok) {
        return std::unexpected(refuse("IONEX MAPPING FUNCTION code " + error::debug_str(code) +
                                      " cannot be written: the field holds a code of at most four characters "
                                      "other than a blank or a code the IONEX format names"));
    }
    return "  " + code;
}

Result<std::string> axis_data(const std::vector<double>& nodes, double step, std::string_view label) {
    const double first = nodes.front();
    const double last = nodes.back();
    const std::array<std::string, 3> texts{fixed_one(first, 6), fixed_one(last, 6), fixed_one(step, 6)};
    std::array<double, 3> parsed{};
    bool ok = true;
    for (std::size_t i = 0; i < 3 && ok; ++i) {
        const auto v = parse_trimmed(texts[i]);
        ok = texts[i].size() == 6 && v.has_value();
        if (ok) parsed[i] = *v;
    }
    // Only the step is compared here; a first or last node altered by rounding shows up as a
    // difference between the generated axis and the nodes.
    if (ok && parsed[2] == step) {
        const auto generated = node_axis(parsed[0], parsed[1], parsed[2]);
        ok = generated && *generated == nodes;
    } else {
        ok = false;
    }
    if (!ok) {
        return std::unexpected(refuse("IONEX " + std::string(label) + " nodes " + num(first) + " to " + num(last) +
                                      " by " + num(step) + " cannot be written exactly in 2X,3F6.1"));
    }
    return "  " + texts[0] + texts[1] + texts[2];
}

// ---- values and exponents -------------------------------------------------

constexpr double kPow10[23] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                               1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// 10^|k|, computed as the reader computes its scale beyond the table.
double pow10_abs(std::int64_t k) {
    // The 64-bit type matters: negating the smallest 32-bit exponent would overflow in 32 bits.
    const std::int64_t a = k < 0 ? -k : k;
    // Powers of ten up to 1e22 are exact doubles, so in this range the scale carries no rounding
    // error.
    if (a <= 22) return kPow10[a];
    return astro::math::pow(10.0, static_cast<double>(a));
}

// Beyond 10^308 a double overflows to infinity, and dividing or multiplying by that would make the
// read-back comparisons meaningless.
bool power_usable(std::int64_t k) {
    const double p = pow10_abs(k);
    return std::isfinite(p) && p != 0.0;
}

// x in units of 10^k, rounded half away from zero, if I5 holds it and it
// is not the missing-value mark.
std::optional<std::int64_t> scaled(std::int32_t k, double x) {
    // Negative exponents multiply by 10^|k| instead of dividing by an inexact fraction. With k =
    // -1, 12.3 becomes 123. 999.9 becomes 9999, the missing mark, and gives nothing, yet with k =
    // -2 it becomes 99990 and fits.
    const double r = std::round(k >= 0 ? x / pow10_abs(k) : x * pow10_abs(k));
    // Written as a negated range test so that NaN, for which both comparisons are false, is
    // rejected as well.
    if (!(r >= -9999.0 && r <= 99999.0) || r == 9999.0) return std::nullopt;
    return static_cast<std::int64_t>(r);
}

// Accepts k only if the integer times power_of_ten(k) is bit for bit the stored number; a value
// merely close after rounding does not count.
std::optional<std::int64_t> field_reads_back(std::int32_t k, double x) {
    const auto n = scaled(k, x);
    if (!n || power_of_ten(k) * static_cast<double>(*n) != x) return std::nullopt;
    return n;
}

std::optional<std::int64_t> field_states(std::int32_t k, double x) {
    if (k >= 0) return std::nullopt;
    const auto n = scaled(k, x);
    if (!n || static_cast<double>(*n) / pow10_abs(k) != x) return std::nullopt;
    return n;
}

using ExponentList = std::vector<std::int32_t>;
// Unconstrained while empty-optional.
using ExponentSet = std::optional<ExponentList>;

// x must not be zero. An integer of up to five digits puts k between e-4 and e, and the wider
// window allows for log10 landing one off. For 12.3, e is 1 and k runs from -5 to 2: at -4 the
// integer 123000 exceeds I5, at 0 the rounded 12 is not 12.3. The list comes out ascending.
template <typename Test>
ExponentList exact_exponents(double x, Test test) {
    const double l = std::floor(std::log10(std::fabs(x)));
    std::int64_t e = 0;
    // Clamping comes before the cast because converting an infinite logarithm to an integer is
    // undefined behaviour.
    if (l >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) e = std::numeric_limits<std::int32_t>::max();
    else if (l <= static_cast<double>(std::numeric_limits<std::int32_t>::min())) e = std::numeric_limits<std::int32_t>::min();
    else e = static_cast<std::int64_t>(l);
    ExponentList out;
    for (std::int64_t k = e - 6; k <= e + 1; ++k) {
        if (k < std::numeric_limits<std::int32_t>::min() || k > std::numeric_limits<std::int32_t>::max()) continue;
        if (!power_usable(k)) continue;
        if (test(static_cast<std::int32_t>(k), x)) out.push_back(static_cast<std::int32_t>(k));
    }
    return out;
}

// The division test is consulted only when no exponent passes the multiplication test, so the two
// kinds are never mixed in one value's list.
ExponentList candidates(double x) {
    ExponentList c = exact_exponents(x, [](std::int32_t k, double v) { return field_reads_back(k, v).has_value(); });
    if (c.empty()) c = exact_exponents(x, [](std::int32_t k, double v) { return field_states(k, v).has_value(); });
    return c;
}

// An unset set means no value has constrained it yet, which differs from an empty one, where no
// exponent is left. {-3,-2,-1} with {-2,-1,0} leaves {-2,-1}.
ExponentList intersect(const ExponentSet& set, const ExponentList& other) {
    if (!set) return other;
    ExponentList out;
    for (const std::int32_t k : *set) {
        if (std::find(other.begin(), other.end(), k) != other.end()) out.push_back(k);
    }
    return out;
}

// The set must not be empty. On a tie the earlier entry wins, and since the lists ascend that is
// the lower exponent: {-3,1} with p = -1 gives -3. Differences are taken in 64 bits to avoid
// overflow.
std::int32_t nearest(const ExponentList& set, std::int32_t p) {
    std::int32_t best = set.front();
    std::int64_t best_d = std::llabs(static_cast<std::int64_t>(best) - p);
    for (const std::int32_t k : set) {
        const std::int64_t d = std::llabs(static_cast<std::int64_t>(k) - p);
        if (d < best_d) {
            best = k;
            best_d = d;
        }
    }
    return best;
}

// A run of columns in one latitude row that shares an exponent. end is exclusive, so the longitude
// written as LON2 is node end - 1. exponent_record asks for an EXPONENT record ahead of the band.
struct Block {
    std::size_t row = 0;
    std::size_t start = 0;
    std::size_t end = 0;
    std::int32_t exponent = 0;
    bool exponent_record = false;
};

// Borrows the cube from the product, so it must not outlive it.
struct MapRef {
    const IonexCube* cube = nullptr;
    std::size_t map = 0;
    const char* kind = "TEC";
    std::size_t number = 0;  // 1-based within the kind
};

// blocks runs parallel to the list from output_maps, which is why both functions must be given the
// same list.
struct ExponentLayout {
    std::int32_t header_exponent = -1;
    std::vector<std::vector<Block>> blocks;  // per map in output order
};

// The order here is the file order, and the writer's epoch cache relies on each kind counting its
// maps up from zero. A cube without maps adds nothing.
std::vector<MapRef> output_maps(const Ionex& p) {
    std::vector<MapRef> out;
    const std::array<std::pair<const IonexCube*, const char*>, 3> kinds{
        {{&p.tec_maps(), "TEC"}, {&p.rms_maps(), "RMS"}, {&p.height_maps(), "HEIGHT"}}};
    for (const auto& [cube, kind] : kinds) {
        for (std::size_t m = 0; m < cube->maps(); ++m) out.push_back({cube, m, kind, m + 1});
    }
    return out;
}

// Tries the simplest file first: the product's own exponent for everything, then one other
// exponent that suits every value, and only then EXPONENT records between bands. It fails only
// when a single value fits no exponent at all.
Result<ExponentLayout> exponent_layout(const Ionex& product, const std::vector<MapRef>& maps) {
    const std::int32_t p = (product.exponent() >= kI6Min && product.exponent() <= kI6Max) ? product.exponent() : -1;
    const std::size_t rows = product.lat_nodes_deg().size();
    const std::size_t cols = product.lon_nodes_deg().size();

    const auto uniform = [&](std::int32_t k) {
        ExponentLayout layout;
        layout.header_exponent = k;
        layout.blocks.assign(maps.size(), {});
        for (auto& blocks : layout.blocks) {
            blocks.reserve(rows);
            for (std::size_t r = 0; r < rows; ++r) blocks.push_back({r, 0, cols, k, false});
        }
        return layout;
    };

    // Every present value of every map, in output order.
    const auto for_each_value = [&](auto&& visit) {
        for (const MapRef& m : maps) {
            const std::size_t base = m.map * m.cube->map_size();
            const auto values = m.cube->values().subspan(base, m.cube->map_size());
            const auto present = m.cube->present().subspan(base, m.cube->map_size());
            for (std::size_t i = 0; i < values.size(); ++i) {
                if (present[i] && !visit(values[i])) return false;
            }
        }
        return true;
    };

    // The same test as field_reads_back, with the scale and divisor computed once instead of for
    // each value.
    if (power_usable(p)) {
        const double scale = power_of_ten(p);
        const double divisor = pow10_abs(p);
        const bool positive = p >= 0;
        const bool all_pass = for_each_value([&](double x) {
            const double r = std::round(positive ? x / divisor : x * divisor);
            return r >= -9999.0 && r <= 99999.0 && r != 9999.0 && scale * r == x;
        });
        if (all_pass) return uniform(p);
    }

    ExponentSet set;
    bool emptied = false;
    for_each_value([&](double x) {
        // Zero is the integer 0 under every exponent, so it constrains nothing; it also has no
        // finite logarithm for exact_exponents.
        if (x == 0.0) return true;
        ExponentList next = intersect(set, candidates(x));
        if (next.empty()) {
            emptied = true;
            return false;
        }
        set = std::move(next);
        return true;
    });
    // One common exponent suffices here, and the one nearest the product's own is taken. If no
    // nonzero value constrained the set, p stays.
    if (!emptied) return uniform(set ? nearest(*set, p) : p);

    ExponentLayout layout;
    layout.header_exponent = p;
    layout.blocks.reserve(maps.size());
    std::int32_t in_force = p;
    for (const MapRef& m : maps) {
        std::vector<Block> blocks;
        // If the previous map ended on another exponent than p, this map's first band states its
        // own. The file then reads the same whether the exponent carries over between maps or
        // falls back to the header's.
        bool map_start = in_force != p;
        for (std::size_t r = 0; r < rows; ++r) {
            std::size_t pos = 0;
            while (pos < cols) {
                const std::size_t start = pos;
                ExponentSet run;
                // Extends the band while some exponent still fits all its values. 12.3 needs k
                // within -3 to -1 and 20000 needs 0 to 4, so side by side in a row they end up in
                // two bands.
                while (pos < cols) {
                    const auto cell = m.cube->cell(m.map, r, pos);
                    if (cell && *cell != 0.0) {
                        ExponentList next = intersect(run, candidates(*cell));
                        if (next.empty()) {
                            // At the start of a band nothing constrains the run, so an empty
                            // result means the value itself has no exponent. Further along it only
                            // ends the band, and the value is tried again as the start of the next
                            // one.
                            if (pos == start) {
                                return std::unexpected(refuse(
                                    "IONEX " + std::string(m.kind) + " map " + std::to_string(m.number) + " value " +
                                    num(*cell) + " at latitude " + num(product.lat_nodes_deg()[r]) + " longitude " +
                                    num(product.lon_nodes_deg()[pos]) +
                                    " is not, for any EXPONENT k, a whole number of 10^k units within I5 other "
                                    "than 9999"));
                            }
                            break;
                        }
                        run = std::move(next);
                    }
                    ++pos;
                }
                std::int32_t k = 0;
                if (map_start) {
                    // With a run that holds only zeros and missing nodes any exponent would do, so
                    // p is restored.
                    k = run ? nearest(*run, p) : p;
                } else if (!run || std::find(run->begin(), run->end(), in_force) != run->end()) {
                    // Keeping the exponent in force saves a record, even where another candidate
                    // lies nearer to p.
                    k = in_force;
                } else {
                    k = nearest(*run, p);
                }
                const bool record = map_start || k != in_force;
                blocks.push_back({r, start, pos, k, record});
                in_force = k;
                map_start = false;
            }
        }
        layout.blocks.push_back(std::move(blocks));
    }
    return layout;
}

// "%5d" of an integer in -9999..99999.
void append_i5(std::string& out, std::int64_t n) {
    char buf[8];
    const auto res = std::to_chars(buf, buf + sizeof buf, n);
    const std::size_t len = static_cast<std::size_t>(res.ptr - buf);
    // A length above 5 would wrap this unsigned subtraction into a huge count, so n must keep to
    // the stated range.
    out.append(5 - len, ' ');
    out.append(buf, len);
}

}  // namespace

// Everything that can be refused about values, axes and shell is settled before the first record
// is appended, and later refusals drop the partial text, so the caller gets a complete file or an
// error. The product must have at least one epoch and one node on each axis.
std::expected<std::string, Error> Ionex::to_ionex_string() const {
    const std::vector<MapRef> maps = output_maps(*this);
    auto layout = exponent_layout(*this, maps);
    if (!layout) return std::unexpected(std::move(layout.error()));
    auto lat_axis = axis_data(lat_nodes_deg(), dlat_deg(), "LAT1 / LAT2 / DLAT");
    if (!lat_axis) return std::unexpected(std::move(lat_axis.error()));
    auto lon_axis = axis_data(lon_nodes_deg(), dlon_deg(), "LON1 / LON2 / DLON");
    if (!lon_axis) return std::unexpected(std::move(lon_axis.error()));
    auto shell = float_field(shell_height_km(), 6, "HGT1 / HGT2 / DHGT");
    if (!shell) return std::unexpected(std::move(shell.error()));
    // A single shell is stated as equal first and last heights with a zero step.
    const std::string height_data = "  " + *shell + *shell + "   0.0";
    std::vector<std::string> lat_texts;
    std::vector<std::string> lon_texts;
    lat_texts.reserve(lat_nodes_deg().size());
    lon_texts.reserve(lon_nodes_deg().size());
    // These texts need no check of their own: axis_data has already shown that the nodes follow
    // from a start, an end and a step printed in tenths.
    for (const double v : lat_nodes_deg()) lat_texts.push_back(fixed_one(v, 6));
    for (const double v : lon_nodes_deg()) lon_texts.push_back(fixed_one(v, 6));
    auto dlon_text = float_field(dlon_deg(), 6, "LAT/LON1/LON2/DLON/H");
    if (!dlon_text) return std::unexpected(std::move(dlon_text.error()));
    const std::string band_tail = *dlon_text + *shell;
    const header::IonexHeader& h = header();
    // A count declared in the header is kept even if it differs from the number of epochs; the
    // epochs are counted only when none was declared.
    auto maps_in_file = integer_field(h.maps_in_file ? static_cast<std::int64_t>(*h.maps_in_file)
                                                     : static_cast<std::int64_t>(map_epochs().size()),
                                      "# OF MAPS IN FILE");
    if (!maps_in_file) return std::unexpected(std::move(maps_in_file.error()));

    std::string out;
    std::size_t values = 0;
    for (const auto& m : maps) values += m.cube->map_size();
    out.reserve(4096 + values * 6);

// Declares var in the surrounding scope, so the braces around the record groups keep the names
// apart. On failure it returns from to_ionex_string itself.
#define VD_TRY(var, expr)                                              \
    auto var = (expr);                                                 \
    if (!var) return std::unexpected(std::move(var.error()))

    {
        VD_TRY(version, float_field(h.version, 8, "IONEX VERSION / TYPE"));
        VD_TRY(system, text_field(h.satellite_system, 20, "IONEX VERSION / TYPE", true));
        // 8 + 12 + 20 + 20 columns fill the data part exactly.
        write_labeled(out, *version + std::string(12, ' ') + padded("IONOSPHERE MAPS", 20) + *system,
                      "IONEX VERSION / TYPE");
    }
    {
        VD_TRY(program, text_field(h.program, 20, "PGM / RUN BY / DATE", true));
        VD_TRY(run_by, text_field(h.run_by, 20, "PGM / RUN BY / DATE", true));
        VD_TRY(date, text_field(h.date, 20, "PGM / RUN BY / DATE", true));
        write_labeled(out, padded(*program, 20) + padded(*run_by, 20) + *date, "PGM / RUN BY / DATE");
    }
    for (const std::string& d : h.descriptions) {
        VD_TRY(text, text_field(d, 60, "DESCRIPTION", false));
        write_labeled(out, *text, "DESCRIPTION");
    }
    {
        VD_TRY(first, epoch_data(map_epochs().front()));
        write_labeled(out, *first, "EPOCH OF FIRST MAP");
        VD_TRY(last, epoch_data(map_epochs().back()));
        write_labeled(out, *last, "EPOCH OF LAST MAP");
    }
    {
        VD_TRY(interval, integer_field(h.interval_s, "INTERVAL"));
        write_labeled(out, *interval, "INTERVAL");
    }
    write_labeled(out, *maps_in_file, "# OF MAPS IN FILE");
    {
        VD_TRY(mapping, mapping_function_data(h.mapping_declaration));
        write_labeled(out, *mapping, "MAPPING FUNCTION");
        VD_TRY(cutoff, float_field(h.elevation_cutoff_deg, 8, "ELEVATION CUTOFF"));
        write_labeled(out, *cutoff, "ELEVATION CUTOFF");
        VD_TRY(observables, text_field(h.observables_used, 60, "OBSERVABLES USED", false));
        write_labeled(out, *observables, "OBSERVABLES USED");
    }
    // An absent count writes no record, which keeps it distinct from a declared zero.
    if (h.station_count) {
        VD_TRY(stations, integer_field(*h.station_count, "# OF STATIONS"));
        write_labeled(out, *stations, "# OF STATIONS");
    }
    if (h.satellite_count) {
        VD_TRY(satellites, integer_field(*h.satellite_count, "# OF SATELLITES"));
        write_labeled(out, *satellites, "# OF SATELLITES");
    }
    {
        VD_TRY(radius, float_field(base_radius_km(), 8, "BASE RADIUS"));
        write_labeled(out, *radius, "BASE RADIUS");
        VD_TRY(dimension, integer_field(2, "MAP DIMENSION"));
        write_labeled(out, *dimension, "MAP DIMENSION");
    }
    write_labeled(out, height_data, "HGT1 / HGT2 / DHGT");
    write_labeled(out, *lat_axis, "LAT1 / LAT2 / DLAT");
    write_labeled(out, *lon_axis, "LON1 / LON2 / DLON");
    // -1 is the IONEX default exponent, so leaving the record out states the same thing.
    if (layout->header_exponent != -1) {
        VD_TRY(exponent, integer_field(layout->header_exponent, "EXPONENT"));
        write_labeled(out, *exponent, "EXPONENT");
    }
    for (const std::string& c : h.comments) {
        VD_TRY(text, text_field(c, 60, "COMMENT", false));
        write_labeled(out, *text, "COMMENT");
    }
    write_labeled(out, "", "END OF HEADER");

    std::vector<std::string> epoch_texts;
    epoch_texts.reserve(map_epochs().size());
    for (std::size_t i = 0; i < maps.size(); ++i) {
        const MapRef& m = maps[i];
        const std::string kind(m.kind);
        // Epoch texts are made once, by the first kind to reach that map index, and reused by the
        // later kinds. Because indices rise by one from zero, at most one entry is ever missing.
        if (epoch_texts.size() <= m.map) {
            VD_TRY(epoch, epoch_data(map_epochs()[m.map]));
            epoch_texts.push_back(std::move(*epoch));
        }
        VD_TRY(number, integer_field(static_cast<std::int64_t>(m.number), "START OF " + kind + " MAP"));
        write_labeled(out, *number, "START OF " + kind + " MAP");
        write_labeled(out, epoch_texts[m.map], "EPOCH OF CURRENT MAP");
        if (i >= layout->blocks.size()) return std::unexpected(refuse("IONEX writer has no block layout for a map"));
        const std::size_t cols = m.cube->cols();
        const std::size_t base = m.map * m.cube->map_size();
        const auto values = m.cube->values();
        const auto present = m.cube->present();
        for (const Block& b : layout->blocks[i]) {
            if (b.exponent_record) {
                VD_TRY(exponent, integer_field(b.exponent, "EXPONENT"));
                write_labeled(out, *exponent, "EXPONENT");
            }
            // Two blanks and five F6.1 fields: latitude, first and last longitude of this band,
            // step and height. A row split into several bands repeats its latitude.
            write_labeled(out, "  " + lat_texts[b.row] + lon_texts[b.start] + lon_texts[b.end - 1] + band_tail,
                          "LAT/LON1/LON2/DLON/H");
            const bool usable = power_usable(b.exponent);
            std::size_t on_line = 0;
            for (std::size_t c = b.start; c < b.end; ++c) {
                const std::size_t idx = base + b.row * cols + c;
                // The missing mark is written as is under any exponent, which is why scaled never
                // lets a real value become 9999.
                if (!present[idx]) {
                    out.append(" 9999");
                } else {
                    const double x = values[idx];
                    std::optional<std::int64_t> n;
                    if (usable) {
                        // Repeats the tests in the order candidates used, so the integer matches
                        // the reason the exponent was chosen.
                        n = field_reads_back(b.exponent, x);
                        if (!n) n = field_states(b.exponent, x);
                    }
                    if (!n) {
                        return std::unexpected(refuse("IONEX value " + num(x) + " is not a whole number of 10^" +
                                                      std::to_string(b.exponent) + " units"));
                    }
                    append_i5(out, *n);
                }
                // Sixteen I5 values fill an 80-column line. A band of 73 longitudes takes four
                // full lines and one of nine, and the check after the loop ends that short line
                // without adding an empty one after a full line.
                if (++on_line == 16) {
                    out.push_back('\n');
                    on_line = 0;
                }
            }
            if (on_line != 0) out.push_back('\n');
        }
        write_labeled(out, *number, "END OF " + kind + " MAP");
    }
    write_labeled(out, "", "END OF FILE");
#undef VD_TRY
    return out;
}

}  // namespace veldrian_core::ionex::grid
