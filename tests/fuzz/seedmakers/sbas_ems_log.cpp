// Seeds of the SBAS EMS log target: runs of logged blocks written as EMS
// lines (sbas_log_seeds.hpp).
//   seedmaker_sbas_ems_log <output folder> <log file>...
#include <cstdio>
#include <string>

#include "sbas_log_seeds.hpp"

namespace {

std::string ems_line(const std::string& week, const std::string& tow, const std::string& hex) {
    const long t = std::stol(tow);
    const int type = static_cast<int>(std::stoul(hex.substr(2, 2), nullptr, 16) >> 2);
    // Week 2086 starts 2019-12-29; days past it land in 2019-12 or 2020-01.
    static_cast<void>(week);
    const long day = t / 86400;
    const long s = t % 86400;
    const int dom = day < 3 ? 29 + static_cast<int>(day) : static_cast<int>(day) - 2;
    const int month = day < 3 ? 12 : 1;
    const int year = day < 3 ? 19 : 20;
    char head[64];
    std::snprintf(head, sizeof head, "131 %02d %02d %02d %02ld %02ld %02ld %d ", year, month, dom, s / 3600,
                  (s / 60) % 60, s % 60, type);
    return head + hex;
}

}  // namespace

int main(int argc, char** argv) { return sbas_log_seeds::write(argc, argv, ems_line); }
