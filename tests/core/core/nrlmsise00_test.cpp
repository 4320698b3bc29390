#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "astro/atmosphere/nrlmsise00.hpp"
#include "fixtures.hpp"

namespace {

using namespace veldrian_core::astro::atmosphere;

struct ReferenceCase {
    int index = 0;
    NrlmsiseInput input;
    bool history = false;
    std::vector<double> cgs;  // He O N2 O2 Ar rho_gtd7 H N anomO Tinf Tg
};

std::vector<ReferenceCase> reference_cases() {
    std::ifstream file(veldrian_test::fixtures_dir().string() + "/../data/nrlmsise00/reference_cases.csv");
    std::vector<ReferenceCase> cases;
    std::string line;
    std::getline(file, line);
    while (std::getline(file, line)) {
        std::vector<std::string> f;
        std::stringstream ss(line);
        std::string cell;
        while (std::getline(ss, cell, ',')) f.push_back(cell);
        ReferenceCase c;
        c.index = std::stoi(f[0]);
        c.input.doy = std::stoi(f[1]);
        c.input.sec = std::stod(f[2]);
        c.input.alt = std::stod(f[3]);
        c.input.g_lat = std::stod(f[4]);
        c.input.g_long = std::stod(f[5]);
        c.input.lst = std::stod(f[6]);
        c.input.f107a = std::stod(f[7]);
        c.input.f107 = std::stod(f[8]);
        c.history = f[10] != "daily";
        if (c.history) {
            std::array<double, 7> aph{};
            std::stringstream aps(f[11]);
            for (double& v : aph) {
                std::string tok;
                std::getline(aps, tok, ';');
                v = std::stod(tok);
            }
            c.input.ap_array = aph;
            c.input.ap = aph[0];
        } else {
            c.input.ap = std::stod(f[9]);
        }
        for (std::size_t i = 12; i < f.size(); ++i) c.cgs.push_back(std::stod(f[i]));
        cases.push_back(c);
    }
    return cases;
}

TEST(Nrlmsise00, ReproducesTheReferenceDriverCases) {
    const auto cases = reference_cases();
    ASSERT_EQ(cases.size(), 17u);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.index);
        NrlmsiseFlags flags = NrlmsiseFlags::all_on();
        if (c.history) {
            flags.switches[9] = -1;
            flags.select();
        }
        auto out = c.history ? gtd7d(c.input, flags) : nrlmsise00_with_lst(c.input, c.input.lst);
        ASSERT_TRUE(out.has_value());
        // The CSV lists the species in the model's output order, in CGS.
        for (int k : {0, 1, 2, 3, 4, 6, 7, 8}) {
            const double want = c.cgs[k] * 1e6;
            const double got = out->d[k];
            if (c.cgs[k] < 1e-30) {
                EXPECT_LE(std::fabs(got), 1e-30) << k;
            } else {
                EXPECT_NEAR(got / want, 1.0, 2e-6) << k;
            }
        }
        const auto& g = c.cgs;
        const double rho = 1.66e-24 * (4 * g[0] + 16 * g[1] + 28 * g[2] + 32 * g[3] + 40 * g[4] + g[6] + 14 * g[7] +
                                       16 * g[8]) * 1000.0;
        EXPECT_NEAR(out->d[5] / rho, 1.0, 2e-6);
        EXPECT_NEAR(out->t[0] / g[9], 1.0, 1e-6);
        EXPECT_NEAR(out->t[1] / g[10], 1.0, 1e-6);
        if (c.index >= 11 && c.index <= 15) {
            EXPECT_EQ(out->d[1], 0.0);
            EXPECT_EQ(out->d[6], 0.0);
            EXPECT_EQ(out->d[7], 0.0);
            EXPECT_EQ(out->d[8], 0.0);
        }
    }
}

TEST(Nrlmsise00, FirstCaseMatchesTheDoublePrecisionPort) {
    NrlmsiseInput in;
    in.doy = 172;
    in.sec = 29000;
    in.alt = 400;
    in.g_lat = 60;
    in.g_long = -70;
    in.f107a = 150;
    in.f107 = 150;
    in.ap = 4;
    auto out = nrlmsise00_with_lst(in, 16.0);
    ASSERT_TRUE(out.has_value());
    EXPECT_NEAR(out->d[5], 4.0754219605e-12, 1e-21);
}

NrlmsiseInput quiet() {
    NrlmsiseInput in;
    in.doy = 1;
    in.alt = 400;
    return in;
}

TEST(Nrlmsise00, ValidationOrderAndTexts) {
    auto err = [](NrlmsiseInput in, std::optional<double> lst = std::nullopt) {
        auto r = nrlmsise00_with_lst(in, lst);
        return r ? std::string("ok") : r.error().display();
    };
    auto in = quiet();
    in.g_long = NAN;
    EXPECT_EQ(err(in), "non-finite input: g_long");
    in = quiet();
    in.sec = NAN;
    EXPECT_EQ(err(in), "non-finite input: sec");
    EXPECT_EQ(err(quiet(), INFINITY), "non-finite input: lst");
    in = quiet();
    in.alt = 1000.000001;
    EXPECT_EQ(err(in), "input out of domain: alt");
    in.alt = -0.5;
    EXPECT_EQ(err(in), "input out of domain: alt");
    in = quiet();
    in.f107 = -1;
    EXPECT_EQ(err(in), "input out of domain: f107");
    in = quiet();
    in.f107 = 0.0;
    in.ap = -0.0;
    EXPECT_EQ(err(in), "ok");
    for (double alt : {0.0, 1000.0}) {
        in = quiet();
        in.alt = alt;
        EXPECT_EQ(err(in), "ok");
    }

    NrlmsiseFlags history = NrlmsiseFlags::all_on();
    history.switches[9] = -1;
    history.select();
    EXPECT_EQ(history.sw[9], -1.0);
    EXPECT_EQ(history.swc[9], -1.0);
    in = quiet();
    in.alt = NAN;
    EXPECT_EQ(gtd7d(in, history).error().display(),
              "ap_array is required when switch 9 is -1 (Ap-history mode)");
    in = quiet();
    in.ap_array = std::array<double, 7>{4, 4, 4, -1, 4, 4, 4};
    EXPECT_EQ(gtd7d(in, history).error().display(), "input out of domain: ap_array");
    EXPECT_EQ(gtd7d(in, NrlmsiseFlags::all_on()).error().display(), "input out of domain: ap_array");
}

TEST(Nrlmsise00, DerivedLocalSolarTime) {
    // The derived time is used when no override is given: compare with the
    // explicit override of the same value.
    auto in = quiet();
    in.sec = 0.0;
    in.g_long = -15.0;
    EXPECT_EQ(nrlmsise00_with_lst(in, std::nullopt)->d[5], nrlmsise00_with_lst(in, 23.0)->d[5]);
    in.sec = 43200.0;
    in.g_long = 180.0;
    EXPECT_EQ(nrlmsise00_with_lst(in, std::nullopt)->d[5], nrlmsise00_with_lst(in, 0.0)->d[5]);
}

TEST(Nrlmsise00, SplineNaturalEndsBeyondThreshold) {
    const double x[3] = {0.0, 1.0, 2.0};
    const double y[3] = {0.0, 1.0, 0.0};
    double y2[3] = {};
    spline(x, y, 3, 1e30, 1e30, y2);
    EXPECT_EQ(y2[0], 0.0);
    EXPECT_EQ(y2[2], 0.0);
    EXPECT_DOUBLE_EQ(y2[1], -3.0);
}

}  // namespace
