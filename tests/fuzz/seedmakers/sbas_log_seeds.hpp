// The seeds of both SBAS log targets: runs of logged blocks written as lines
// of one log family, with a comment, a blank line and the two receiver
// records, each behind a selector byte (policy, reference week). Only the
// line of the family differs between the two.
#pragma once

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "sbas/format/log.hpp"

namespace {

namespace sbas_log_seeds {

// "week tow hex" of the fixture as one line of the family.
using FamilyLine = std::string (*)(const std::string& week, const std::string& tow, const std::string& hex);

std::string receiver_records(const std::string& hex) {
    const std::string raw = "RAWWAASFRAMEA,COM1,0,77.5,FINESTEERING,2086,258905.000,00000000,58e4,1984;6,131,63," + hex;
    char crc[16];
    std::snprintf(crc, sizeof crc, "%08x", veldrian_core::sbas::format::novatel_crc32(raw));
    return "#" + raw + "*" + crc + "\n$FRMA,38,258905.00,131,0,0," + hex + "\n";
}

int write(int argc, char** argv, FamilyLine family_line) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <output folder> <log file>...\n", argv[0]);
        return 2;
    }
    const std::filesystem::path out_dir = argv[1];
    int written = 0;
    for (int i = 2; i < argc; ++i) {
        std::ifstream in(argv[i]);
        std::string week, tow, hex;
        std::string text = "# logged SBAS messages\n\n";
        int lines = 0;
        std::string first_hex;
        while (in >> week >> tow >> hex && lines < 60) {
            if (hex.size() != 64) continue;
            if (first_hex.empty()) first_hex = hex;
            text += family_line(week, tow, hex) + "\n";
            ++lines;
        }
        if (first_hex.empty()) continue;
        text += receiver_records(first_hex);
        for (char selector : {0, 1, 2, 3}) {
            std::ofstream out(out_dir / ("sbas_log_" + std::to_string(written) + ".txt"), std::ios::binary);
            out.put(selector);
            out << text;
            ++written;
        }
    }
    std::printf("%d sbas log seeds\n", written);
    return 0;
}

}  // namespace sbas_log_seeds

}  // namespace
