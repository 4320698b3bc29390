// Building navigation record text field by field for the reader tests.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace veldrian_test::nav_text {

// A D19.12 field as the writers of the format print it.
inline std::string d19(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%19.12E", v);
    return buf;
}

// A field of exactly 19 characters holding `text` right-aligned.
inline std::string f19(const std::string& text) {
    std::string out(19 > text.size() ? 19 - text.size() : 0, ' ');
    return out + text;
}

// Lines of a layout-0 record: first line "TOK YYYY MM DD hh mm ss" then three
// fields, orbit lines four fields each with a 4-column indent. `fields`
// are already formatted 19-character texts (flat order).
inline std::vector<std::string> layout0_lines(const std::string& first22, const std::vector<std::string>& fields) {
    std::vector<std::string> lines;
    std::string first = first22;
    for (std::size_t i = 0; i < 3 && i < fields.size(); ++i) first += fields[i];
    lines.push_back(first);
    for (std::size_t i = 3; i < fields.size(); i += 4) {
        std::string line = "    ";
        for (std::size_t k = i; k < i + 4 && k < fields.size(); ++k) line += fields[k];
        lines.push_back(line);
    }
    return lines;
}

inline std::string join(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& l : lines) out += l + "\n";
    return out;
}

inline std::string header_line(const std::string& content, const std::string& label) {
    std::string line = content;
    line.resize(60, ' ');
    return line + label;
}

inline std::string v3_header() {
    return header_line("     3.04           N: GNSS NAV DATA    M: Mixed", "RINEX VERSION / TYPE") + "\n" +
           header_line("", "END OF HEADER") + "\n";
}

inline std::string v4_header() {
    return header_line("     4.00           N: GNSS NAV DATA    M: Mixed", "RINEX VERSION / TYPE") + "\n" +
           header_line("", "END OF HEADER") + "\n";
}

// The flat fields of a plausible GPS LNAV record (31 values).
inline std::vector<std::string> gps_fields() {
    const double v[31] = {-3.462424501777E-05, -9.436007530894E-12, 0.0,     41.0,  -127.34375,   4.150530029093E-09,
                          2.600635796634,      -6.720423698425E-06, 8.921553497203E-03, 6.552785634995E-06,
                          5153.658721924,      424800.0,            -1.285225152969E-07, -3.105805414428,
                          -1.434236764908E-07, 0.9761313861903,     261.53125,    0.7112214493196,
                          -7.808182384995E-09, -1.592923494515E-10, 1.0,          2056.0, 0.0,
                          2.0,                 0.0,                 5.587935447693E-09, 41.0,
                          417618.0,            4.0,                 0.0,          0.0};
    std::vector<std::string> out;
    for (double x : v) out.push_back(d19(x));
    out[29] = f19("");
    out[30] = f19("");
    return out;
}

}  // namespace veldrian_test::nav_text
