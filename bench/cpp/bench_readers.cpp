// The text readers alone, without Python or file reading: the figures their
// Python benchmarks compare with peers, split into the core's share.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "antex/antex.hpp"
#include "bench_common.hpp"

namespace {

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) bench::fail("cannot read " + path);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace

int main(int argc, char** argv) {
    const std::string root = argc > 1 ? argv[1] : "/work/shared/fixtures";
    const std::string atx = slurp(root + "/antex/igs05.atx");
    const double s = bench::best_s(60, [&] {
        auto a = veldrian_core::antex::Antex::parse(atx);
        if (!a) bench::fail("antex refused");
    });
    std::printf("Antex::parse igs05.atx      %8.3f ms  %7.1f MB/s\n", s * 1e3, atx.size() / s / 1e6);
}
