#pragma once

// A numeric backend on the host's LAPACK and BLAS, loaded at run time.
//
// It exists for bit agreement with NumPy-based least squares on the same
// machine: the SVD comes from the LAPACK library the caller names, the dot
// and matrix-vector products from the BLAS library NumPy ships, and powers
// take NumPy's fast paths. It keeps no handle and no state: every operation
// resolves its library, opens it, calls, and closes it again, so concurrent
// solves may share one value.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "numerics.hpp"
#include "types.hpp"

namespace kestrum::hostlapack {

struct LapackError {
    enum class Kind : std::uint8_t {
        EnvNotSet,
        EnvInvalid,
        Shape,
        InputLength,
        DotLength,
        VectorLength,
        IntRange,
        Load,
        Resolve,
        IllegalArgument,
        NotConverged,
        WorkspaceQuery,
    };
    Kind kind = Kind::EnvNotSet;
    std::string name;      // variable name, "m"/"n", candidate list
    std::string path;      // Load, Resolve; EnvInvalid: the value
    std::string loader;    // the loader's message
    std::uint64_t a = 0;   // m, length, INFO, ...
    std::uint64_t b = 0;
    std::uint64_t c = 0;
    double value = 0.0;    // WorkspaceQuery

    std::string text() const;
};

inline constexpr const char* kLapackPathVar = "KESTRUM_LAPACK_PATH";
inline constexpr const char* kBlasPathVar = "KESTRUM_NUMPY_BLAS_PATH";

// Row-major r x c to column-major and back.
std::vector<double> row_major_to_col_major(std::span<const double> a, std::size_t rows, std::size_t cols);
std::vector<double> col_major_to_row_major(std::span<const double> a, std::size_t rows, std::size_t cols);

// The entry of `directory` whose file name contains "openblas" and is
// smallest in byte order; nothing when none (or the directory cannot be read).
std::optional<std::filesystem::path> find_openblas(const std::filesystem::path& directory);

// NumPy's fast paths for a scalar exponent, else the C library's pow.
std::vector<double> numpy_stride_zero_power(std::span<const double> values, double exponent);

struct HostSvd {
    std::vector<double> u;   // m x n row-major
    std::vector<double> s;   // n
    std::vector<double> vt;  // n x n row-major
};

// The thin SVD through the LAPACK library at `path` (m >= n > 0 checked by
// the caller).
std::expected<HostSvd, LapackError> call_dgesdd(const std::filesystem::path& path, std::span<const double> a,
                                                std::size_t m, std::size_t n);
// The SVD with the library named by KESTRUM_LAPACK_PATH.
std::expected<HostSvd, LapackError> thin_svd_from_env(std::span<const double> a, std::size_t m, std::size_t n);

class LapackSvd final : public trf::HostNumerics {
public:
    LapackSvd() = default;
    LapackSvd(std::optional<std::filesystem::path> lapack_path, std::optional<std::filesystem::path> blas_path)
        : lapack_path_(std::move(lapack_path)), blas_path_(std::move(blas_path)) {}

    std::expected<std::filesystem::path, LapackError> resolve_lapack_path() const;
    std::expected<std::filesystem::path, LapackError> resolve_blas_path() const;

    // The same operations with the backend's own error.
    std::expected<HostSvd, LapackError> host_svd(std::span<const double> a, std::size_t m, std::size_t n) const;
    std::expected<double, LapackError> host_dot(std::span<const double> x, std::span<const double> y) const;
    std::expected<std::vector<double>, LapackError> host_matvec(std::span<const double> a, std::size_t m,
                                                                std::size_t n, std::span<const double> x,
                                                                bool transpose, bool row_major) const;
    std::expected<std::vector<double>, LapackError> host_power(std::span<const double> values,
                                                               double exponent) const;
    std::expected<double, LapackError> host_power_scalar(double base, double exponent) const;

    std::expected<trf::SvdOutput, trf::BackendError> svd(std::span<const double> a, std::size_t m,
                                                         std::size_t n) const override;
    trf::Answer<double> dot(std::span<const double> x, std::span<const double> y) const override;
    trf::Answer<std::vector<double>> fortran_matvec(std::span<const double> a, std::size_t rows, std::size_t cols,
                                                    std::span<const double> x, bool transpose) const override;
    trf::Answer<std::vector<double>> row_major_matvec(std::span<const double> a, std::size_t rows,
                                                      std::size_t cols, std::span<const double> x,
                                                      bool transpose) const override;
    trf::Answer<std::vector<double>> power(std::span<const double> values, double exponent) const override;
    trf::Answer<double> power_scalar(double base, double exponent) const override;

private:
    std::optional<std::filesystem::path> lapack_path_;
    std::optional<std::filesystem::path> blas_path_;
};

}  // namespace kestrum::hostlapack
