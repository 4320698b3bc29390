/*
 * Drives the host LAPACK backend through its failures in the order they arise: library path, input
 * sizes, loading, symbol lookup. The failure tests use paths that do not exist or the C math
 * library, so no real LAPACK is needed. Path rules run against empty files in a scratch directory,
 * and the last tests compare power shortcuts, layout copies and error texts exactly.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "kestrum/hostlapack.hpp"

namespace host = kestrum::hostlapack;
namespace fs = std::filesystem;

namespace {

// Sets or clears an environment variable for one test and restores it.
class EnvGuard {
public:
    // The old value is copied before setenv runs, because the pointer from getenv may not survive
    // the change. A null value clears the variable, while "" sets it to an empty string; the tests
    // need both.
    EnvGuard(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) {
            ::setenv(name, value, 1);
        } else {
            ::unsetenv(name);
        }
    }
    // Guards on one name nest: in EnvironmentErrorsComeFirst the inner one puts back "unset", then
    // the outer one puts back the value from before the test.
    ~EnvGuard() {
        if (old_) {
            ::setenv(name_, old_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }

private:
    // Kept as a pointer, so the name must outlive the guard; string literals do.
    const char* name_;
    std::optional<std::string> old_;
};

// The process id keeps test processes that run side by side apart. A second call with the same
// name wipes the first directory.
fs::path scratch_dir(const std::string& name) {
    const fs::path dir = fs::temp_directory_path() / ("lstsq_host_" + name + "_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

void touch(const fs::path& p) {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << "";
}

}  // namespace

TEST(HostLapack, EnvironmentErrorsComeFirst) {
    EnvGuard lapack("KESTRUM_LAPACK_PATH", nullptr);
    EnvGuard blas("KESTRUM_NUMPY_BLAS_PATH", nullptr);
    const host::LapackSvd backend;
    const std::vector<double> a{1.0, 2.0};
    // Even a bad shape is reported after the missing variable.
    auto svd = backend.svd(a, 1, 2);
    ASSERT_FALSE(svd);
    EXPECT_EQ(svd.error().text(), "host numerics backend failed: KESTRUM_LAPACK_PATH is not set");
    // dot returns two layers: the outer result is present and the inner one holds the error, so
    // both are tested before the error is read.
    auto dot = backend.dot(a, a);
    ASSERT_TRUE(dot && !*dot);
    EXPECT_EQ(dot->error().text(), "host numerics backend failed: KESTRUM_LAPACK_PATH is not set");

    // The backend was built before this guard, yet the next call sees the new value: the variable
    // is read per call, not at construction.
    EnvGuard empty("KESTRUM_LAPACK_PATH", "");
    EXPECT_EQ(backend.host_svd(a, 2, 1).error().text(), "KESTRUM_LAPACK_PATH is not valid UTF-8/path text: \"\"");
    EnvGuard empty_blas("KESTRUM_NUMPY_BLAS_PATH", "");
    // Both variables are empty here and the message names the BLAS one, so host_dot looks at that
    // first.
    EXPECT_EQ(backend.host_dot(a, a).error().text(), "KESTRUM_NUMPY_BLAS_PATH is not valid UTF-8/path text: \"\"");
}

TEST(HostLapack, SizeChecksComeBeforeLoading) {
    // Neither file exists, so a message about sizes shows that loading was not yet tried. Only the
    // last call, 3x2 with 6 values, reaches the loader.
    const host::LapackSvd backend("/nonexistent/liblapack.so", "/nonexistent/libblas.so");
    const std::vector<double> six(6, 1.0);
    EXPECT_EQ(backend.host_svd(six, 2, 3).error().text(), "thin SVD requires m >= n and n > 0; got 2x3");
    EXPECT_EQ(backend.host_svd(six, 3, 0).error().text(), "thin SVD requires m >= n and n > 0; got 3x0");
    EXPECT_EQ(backend.host_svd(std::vector<double>(5, 1.0), 3, 2).error().text(),
              "input length 5 does not match row-major 3x2");
    EXPECT_EQ(backend.host_dot(six, std::vector<double>(2)).error().text(), "dot input lengths differ: 6 vs 2");
    // With the first flag true the vector needs m = 3 elements; with it false n = 2 are accepted,
    // as in the symbol test below.
    EXPECT_EQ(backend.host_matvec(six, 3, 2, std::vector<double>(2), true, false).error().text(),
              "vector length 2 does not match expected 3");
    auto load = backend.host_svd(six, 3, 2);
    ASSERT_FALSE(load);
    EXPECT_EQ(load.error().kind, host::LapackError::Kind::Load);
    EXPECT_EQ(load.error().text().rfind("failed to load LAPACK library /nonexistent/liblapack.so: ", 0), 0u);
}

TEST(HostLapack, MissingSymbolsNameTheCandidates) {
    // The C math library is loadable and has no LAPACK or BLAS routine.
    const host::LapackSvd backend("libm.so.6", "libm.so.6");
    const std::vector<double> six(6, 1.0);
    auto svd = backend.host_svd(six, 3, 2);
    ASSERT_FALSE(svd);
    EXPECT_EQ(svd.error().text().rfind("failed to resolve dgesdd_ or scipy_dgesdd_ in LAPACK library libm.so.6: ", 0), 0u);
    EXPECT_EQ(backend.host_dot(six, six).error().text().rfind(
                  "failed to resolve ddot_64_ / scipy_ddot_64_ / ddot_ / scipy_ddot_ in LAPACK library libm.so.6", 0),
              0u);
    EXPECT_EQ(backend.host_matvec(six, 3, 2, std::vector<double>(3), true, true).error().text().rfind(
                  "failed to resolve cblas_dgemv64_ / scipy_cblas_dgemv64_ / cblas_dgemv / scipy_cblas_dgemv", 0),
              0u);
    EXPECT_EQ(backend.host_matvec(six, 3, 2, std::vector<double>(2), false, false).error().text().rfind(
                  "failed to resolve dgemv_64_ / scipy_dgemv_64_ / dgemv_ / scipy_dgemv_", 0),
              0u);
    // Powers only need the library to open.
    auto p = backend.host_power(std::vector<double>{2.0}, 3.0);
    ASSERT_TRUE(p);
    EXPECT_EQ((*p)[0], std::pow(2.0, 3.0));
    // log1p and atan are never provided.
    EXPECT_FALSE(backend.log1p(0.5));
    EXPECT_FALSE(backend.atan(0.5));
}

TEST(HostLapack, BlasPathRules) {
    const fs::path root = scratch_dir("paths");
    const fs::path numpy_libs = root / "site" / "numpy.libs";
    const fs::path scipy_libs = root / "site" / "scipy.libs";
    // Created before the other OpenBLAS file but not the expected pick, so creation order does not
    // decide.
    touch(numpy_libs / "libzeta_openblas.so");
    touch(numpy_libs / "libalpha_openblas64_.so");
    touch(numpy_libs / "libgfortran.so");
    touch(scipy_libs / "liblapack.so");
    touch(root / "pkg" / ".dylibs" / "liblapack.dylib");
    touch(root / "numpy" / ".dylibs" / "libopenblas.dylib");
    touch(root / "plain" / "liblapack.so");

    // Cleared first, since a value set on the machine would win over the rules in the table.
    EnvGuard blas("KESTRUM_NUMPY_BLAS_PATH", nullptr);
    struct Case {
        fs::path lapack;
        fs::path blas;
    };
    // A library in numpy.libs serves as its own BLAS, even though libsomething.so was never
    // created. One in scipy.libs or .dylibs leads to the OpenBLAS in numpy's matching directory.
    // With no such neighbour, as in the last two rows, the LAPACK path itself is the answer.
    const Case cases[] = {
        {numpy_libs / "libsomething.so", numpy_libs / "libsomething.so"},
        {scipy_libs / "liblapack.so", numpy_libs / "libalpha_openblas64_.so"},
        {root / "pkg" / ".dylibs" / "liblapack.dylib", root / "numpy" / ".dylibs" / "libopenblas.dylib"},
        {root / "plain" / "liblapack.so", root / "plain" / "liblapack.so"},
        {root / "elsewhere" / "scipy.libs" / "liblapack.so", root / "elsewhere" / "scipy.libs" / "liblapack.so"},
    };
    for (const auto& c : cases) {
        const host::LapackSvd backend(c.lapack, std::nullopt);
        auto blas_path = backend.resolve_blas_path();
        ASSERT_TRUE(blas_path) << c.lapack;
        EXPECT_EQ(*blas_path, c.blas) << c.lapack;
    }
    // The variable beats the neighbour lookup, and a path given to the constructor beats the
    // variable. Both are returned although no such file exists.
    EnvGuard env_blas("KESTRUM_NUMPY_BLAS_PATH", "/chosen/libblas.so");
    EXPECT_EQ(*host::LapackSvd(scipy_libs / "liblapack.so", std::nullopt).resolve_blas_path(), "/chosen/libblas.so");
    EXPECT_EQ(*host::LapackSvd(std::nullopt, "/field/libblas.so").resolve_blas_path(), "/field/libblas.so");
    EXPECT_FALSE(host::find_openblas(root / "missing"));
    fs::remove_all(root);
}

TEST(HostLapack, NumpyPowerFastPaths) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<double> v{0.3, 2.0, nan};
    // Results are compared bit for bit where a shortcut matters: 0.3 * 0.3 and pow(0.3, 2.0) may
    // differ in the last digit. The NaN element is left out, as it never equals itself.
    auto sq = host::numpy_stride_zero_power(v, 2.0);
    EXPECT_EQ(sq[0], 0.3 * 0.3);
    // -0.0 equals 0.0, so it takes the zero exponent case, where even NaN gives 1.
    auto zero = host::numpy_stride_zero_power(v, -0.0);
    EXPECT_EQ(zero, (std::vector<double>{1.0, 1.0, 1.0}));
    auto half = host::numpy_stride_zero_power(v, 0.5);
    EXPECT_EQ(half[1], std::sqrt(2.0));
    auto inv = host::numpy_stride_zero_power(v, -1.0);
    EXPECT_EQ(inv[0], 1.0 / 0.3);
    auto cube = host::numpy_stride_zero_power(v, 3.0);
    EXPECT_EQ(cube[0], std::pow(0.3, 3.0));
    EXPECT_EQ(host::numpy_stride_zero_power(v, 1.0)[1], 2.0);
}

TEST(HostLapack, LayoutCopies) {
    const std::vector<double> rm{1, 2, 3, 4, 5, 6};  // 2 x 3
    // Element (r, c) moves from index r * 3 + c to c * 2 + r: the 4 at (1, 0) goes from index 3 to
    // 1.
    const auto cm = host::row_major_to_col_major(rm, 2, 3);
    EXPECT_EQ(cm, (std::vector<double>{1, 4, 2, 5, 3, 6}));
    EXPECT_EQ(host::col_major_to_row_major(cm, 2, 3), rm);
}

TEST(HostLapack, ErrorTexts) {
    host::LapackError e;
    e.kind = host::LapackError::Kind::WorkspaceQuery;
    e.value = 0.0;
    EXPECT_EQ(e.text(), "dgesdd_ returned invalid lwork query value 0.0");
    e.value = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(e.text(), "dgesdd_ returned invalid lwork query value NaN");
    e.kind = host::LapackError::Kind::IllegalArgument;
    e.a = 4;
    EXPECT_EQ(e.text(), "dgesdd_ rejected argument 4");
    e.kind = host::LapackError::Kind::NotConverged;
    // a still holds the 4 set above; both kinds print the same field.
    EXPECT_EQ(e.text(), "dgesdd_ did not converge: 4");
    e.kind = host::LapackError::Kind::IntRange;
    e.name = "m";
    // Larger than 2147483647, the top of a 32-bit int, so the field must be wider than that.
    e.a = 3000000000;
    EXPECT_EQ(e.text(), "m value 3000000000 does not fit LAPACK int");
}
