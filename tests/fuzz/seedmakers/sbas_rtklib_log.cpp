// Seeds of the SBAS RTKLIB log target: runs of logged blocks written as
// RTKLIB lines (sbas_log_seeds.hpp).
//   seedmaker_sbas_rtklib_log <output folder> <log file>...
#include <string>

#include "sbas_log_seeds.hpp"

namespace {

std::string rtklib_line(const std::string& week, const std::string& tow, const std::string& hex) {
    const long t = std::stol(tow);
    const int type = static_cast<int>(std::stoul(hex.substr(2, 2), nullptr, 16) >> 2);
    return week + " " + std::to_string(t) + " 131 " + std::to_string(type) + ": " + hex;
}

}  // namespace

int main(int argc, char** argv) { return sbas_log_seeds::write(argc, argv, rtklib_line); }
