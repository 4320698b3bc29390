// A small SP3 text generator for the reader and model tests: a valid header
// with chosen version, data type, satellites and time system, then body lines
// given as text or built from values in the fixed columns.
#pragma once

#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

namespace sp3_text {

inline std::string printf_line(const char* format, auto... args) {
    char buf[256];
    std::snprintf(buf, sizeof buf, format, args...);
    return buf;
}

inline std::string line1(char version = 'c', char type = 'P', int declared_epochs = 2) {
    return printf_line("#%c%c2024  1  1  0  0  0.00000000 %7d ORBIT IGS14 FIT  IGS", version, type, declared_epochs);
}

inline std::string line2() { return "## 2295      0.00000000   900.00000000 60310 0.0000000000000"; }

inline std::string pc_line(const char* system = "GPS") {
    return printf_line("%%c M  cc %s ccc cccc cccc cccc cccc ccccc ccccc ccccc ccccc", system);
}

inline std::string epoch(int year, int month, int day, int hour, int minute, double second) {
    return printf_line("*  %4d %2d %2d %2d %2d %11.8f", year, month, day, hour, minute, second);
}

// A position (or velocity, with letter 'V') record in the fixed columns,
// without accuracy exponents or flags.
inline std::string record(char letter, const char* token, double x, double y, double z, double clock) {
    return printf_line("%c%-3s%14.6f%14.6f%14.6f%14.6f", letter, token, x, y, z, clock);
}

// The same with the four exponents and the flag columns 75-80 as given.
inline std::string record_with_codes(char letter, const char* token, double x, double y, double z, double clock,
                                     int ex, int ey, int ez, int ec, const char* flags = "") {
    return printf_line("%c%-3s%14.6f%14.6f%14.6f%14.6f %2d %2d %2d %3d %s", letter, token, x, y, z, clock, ex, ey, ez,
                       ec, flags);
}

struct Doc {
    char version = 'c';
    char type = 'P';
    std::vector<std::string> satellites = {"G01", "G02"};
    std::vector<int> codes = {};
    std::string time_system = "GPS";
    bool with_pc = true;
    std::vector<std::string> extra_header;  // after the descriptor lines
    std::vector<std::string> body;
    bool eof = true;

    std::vector<std::string> header_lines() const {
        std::vector<std::string> out{line1(version, type), line2()};
        std::string sats = printf_line("+  %3d   ", static_cast<int>(satellites.size()));
        for (const auto& s : satellites) sats += s;
        out.push_back(sats);
        std::string acc = "++       ";
        for (std::size_t i = 0; i < satellites.size(); ++i) {
            acc += printf_line("%3d", i < codes.size() ? codes[i] : 0);
        }
        out.push_back(acc);
        if (with_pc) {
            out.push_back(pc_line(time_system.c_str()));
            out.push_back("%c cc cc ccc ccc cccc cccc cccc cccc ccccc ccccc ccccc ccccc");
        }
        out.push_back("%f  1.2500000  1.025000000  0.00000000000  0.000000000000000");
        out.push_back("%f  0.0000000  0.000000000  0.00000000000  0.000000000000000");
        out.push_back("%i    0    0    0    0      0      0      0      0         0");
        out.push_back("%i    0    0    0    0      0      0      0      0         0");
        out.insert(out.end(), extra_header.begin(), extra_header.end());
        return out;
    }

    std::string text() const {
        std::string t;
        for (const auto& l : header_lines()) t += l + "\n";
        for (const auto& l : body) t += l + "\n";
        if (eof) t += "EOF\n";
        return t;
    }
};

// One epoch of 2024-01-01 at 00:00 with G01 and G02 positions.
inline std::vector<std::string> simple_body() {
    return {epoch(2024, 1, 1, 0, 0, 0.0), record('P', "G01", 15000.0, -20000.5, 5000.25, 12.5),
            record('P', "G02", -12000.125, 8000.0, 22000.0, -3.25)};
}

}  // namespace sp3_text
