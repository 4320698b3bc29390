// Building blocks for observation texts in tests: header lines with their
// label in column 61, and small complete files.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace veldrian_test {

// `content` padded (or cut) to 60 columns, then the label.
inline std::string header_line(std::string_view content, std::string_view label) {
    std::string line(content.substr(0, 60));
    line.resize(60, ' ');
    line.append(label);
    return line;
}

inline std::string join_lines(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& l : lines) {
        out += l;
        out += '\n';
    }
    return out;
}

// A RINEX 3.04 GPS header declaring `codes` (at most 13), then `body`.
inline std::string rinex3_text(const std::vector<std::string>& codes, const std::vector<std::string>& body,
                               const std::vector<std::string>& extra_header = {}, std::string_view version = "3.04") {
    std::vector<std::string> lines;
    std::string v(version);
    v.insert(0, 9 - v.size(), ' ');
    lines.push_back(header_line(v + "           OBSERVATION DATA    M", "RINEX VERSION / TYPE"));
    std::string types = "G  " + std::string(3 - std::to_string(codes.size()).size(), ' ') + std::to_string(codes.size());
    for (const auto& c : codes) types += " " + c;
    lines.push_back(header_line(types, "SYS / # / OBS TYPES"));
    for (const auto& e : extra_header) lines.push_back(e);
    lines.push_back(header_line("", "END OF HEADER"));
    for (const auto& b : body) lines.push_back(b);
    return join_lines(lines);
}

// A RINEX 2.11 header with the given type names and system letter.
inline std::string rinex2_text(const std::vector<std::string>& types, const std::vector<std::string>& body,
                               char system = 'G', const std::vector<std::string>& extra_header = {}) {
    std::vector<std::string> lines;
    lines.push_back(header_line(std::string("     2.11           OBSERVATION DATA    ") + system, "RINEX VERSION / TYPE"));
    std::string t = std::string(6 - std::to_string(types.size()).size(), ' ') + std::to_string(types.size());
    for (std::size_t i = 0; i < types.size(); ++i) {
        if (i == 9) {
            lines.push_back(header_line(t, "# / TYPES OF OBSERV"));
            t = "      ";
        }
        t += "    " + types[i];
    }
    lines.push_back(header_line(t, "# / TYPES OF OBSERV"));
    for (const auto& e : extra_header) lines.push_back(e);
    lines.push_back(header_line("", "END OF HEADER"));
    for (const auto& b : body) lines.push_back(b);
    return join_lines(lines);
}

// One F14.3 value field with indicators, 16 columns.
inline std::string value_field(std::string_view value, char lli = ' ', char ssi = ' ') {
    std::string f(14 - value.size(), ' ');
    f.append(value);
    f.push_back(lli);
    f.push_back(ssi);
    return f;
}

}  // namespace veldrian_test
