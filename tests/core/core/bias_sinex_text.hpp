// Synthetic Bias-SINEX text for the bias tests: solution rows laid out in
// their columns and whole files around them.
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace veldrian_test {

// Adds the spaces after the text, so the text sits at the left edge of its column. Text longer
// than the width comes back whole, not cut, and pushes every later column to the right.
inline std::string pad_left(std::string_view s, std::size_t width) {
    std::string out(s);
    while (out.size() < width) out += ' ';
    return out;
}

// The counterpart for numbers: the spaces go in front and the text ends at the right edge.
// "10.2472" in a width of 21 gets 14 leading spaces.
inline std::string pad_right(std::string_view s, std::size_t width) {
    std::string out;
    while (out.size() + s.size() < width) out += ' ';
    out += s;
    return out;
}

struct Row {
    std::string kind = "OSB";
    std::string svn = "G063";
    std::string prn = "G01";
    std::string station;
    std::string obs1 = "C1C";
    std::string obs2;
    std::string start = "2016:296:00000";
    std::string end = "2016:333:00000";
    std::string unit = "ns";
    std::string value = "10.2472";
    std::string sigma = "0.0062";
    std::string slope;
    std::string slope_sigma;

    // An empty field still fills its whole column, so obs1 starts at index 25 whether or not a
    // station is set. Trailing blanks are trimmed at the end, so a row without a slope stops after
    // its sigma.
    std::string line() const {
        std::string s = " " + pad_left(kind, 4) + " " + pad_left(svn, 4) + " " + pad_left(prn, 3) + " " +
                        pad_left(station, 9) + " " + pad_left(obs1, 4) + " " + pad_left(obs2, 4) + " " +
                        pad_left(start, 14) + " " + pad_left(end, 14) + " " + pad_left(unit, 4) + " " +
                        pad_right(value, 21) + " " + pad_right(sigma, 11) + " " + pad_right(slope, 21) + " " +
                        pad_right(slope_sigma, 11);
        while (!s.empty() && s.back() == ' ') s.pop_back();
        return s;
    }
};

// The count is written as at least eight digits, so 3 becomes 00000003.
inline std::string header_line(std::size_t count, char mode = 'A', std::string_view version = "1.00") {
    char tail[16];
    std::snprintf(tail, sizeof tail, "%08zu", count);
    return "%=BIA " + std::string(version) + " COD 2016:327:30548 IGS 2016:296:00000 2016:333:00000 " +
           std::string(1, mode) + " " + tail;
}

// A whole well-formed file with the given description rows and solution
// lines, LF endings.
inline std::string sinex_file(const std::vector<std::string>& solution,
                              const std::vector<std::string>& description = {" BIAS_MODE                                ABSOLUTE",
                                                                              " TIME_SYSTEM                              G"},
                              char mode = 'A') {
    // Taking the count from the solution list keeps the header in step with the rows written
    // below.
    std::string s = header_line(solution.size(), mode) + "\n";
    s += "+FILE/REFERENCE\n DESCRIPTION         test\n-FILE/REFERENCE\n";
    s += "+BIAS/DESCRIPTION\n";
    for (const auto& d : description) s += d + "\n";
    s += "-BIAS/DESCRIPTION\n+BIAS/SOLUTION\n";
    for (const auto& l : solution) s += l + "\n";
    s += "-BIAS/SOLUTION\n%=ENDBIA\n";
    return s;
}

// The span borrows the string's storage, so the string must outlive it and stay unmodified while
// the span is in use.
inline std::span<const std::uint8_t> as_bytes(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

}  // namespace veldrian_test
