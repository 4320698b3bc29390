// Seeds of the coefficient-table target: the embedded EGM96 table itself,
// which no fixture holds.
//   seedmaker_gravity_coefficient_table <output folder> [ignored files]...
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "astro/forces/egm96_n36.hpp"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
        return 2;
    }
    const auto text = veldrian_core::astro::forces::egm96_n36_text();
    std::ofstream out(std::filesystem::path(argv[1]) / "egm96_n36.txt", std::ios::binary);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    return out ? 0 : 1;
}
