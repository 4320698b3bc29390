/*
 * Computes thin SVDs, dot products, matrix-vector products and powers with a LAPACK or BLAS shared
 * library opened at run time. Each host_ method finds a library path, opens the library and,
 * except for the powers, looks up a routine by trying several symbol names; where integer widths
 * differ, the position of the name found tells which width to pass. The library handle lasts for
 * one call, so results are copied into vectors or plain doubles and no symbol pointer may outlive
 * the call. The overrides at the end turn the detailed errors into the solver's backend error.
 */
#include "hostlapack.hpp"

#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <system_error>
#include <utility>

#include "error/text_forms.hpp"

namespace kestrum::hostlapack {

namespace fs = std::filesystem;
using K = LapackError::Kind;

// The kind decides what a, b and c mean. For InputLength, a is the length found and b x c the
// shape expected; for IntRange, a is the value that did not fit; for NotConverged, it is the info
// code of the routine.
std::string LapackError::text() const {
    const auto u = [](std::uint64_t v) { return std::to_string(v); };
    switch (kind) {
        case K::EnvNotSet: return name + " is not set";
        case K::EnvInvalid: return name + " is not valid UTF-8/path text: " + veldrian_core::error::debug_str(path);
        case K::Shape: return "thin SVD requires m >= n and n > 0; got " + u(a) + "x" + u(b);
        case K::InputLength: return "input length " + u(a) + " does not match row-major " + u(b) + "x" + u(c);
        case K::DotLength: return "dot input lengths differ: " + u(a) + " vs " + u(b);
        case K::VectorLength: return "vector length " + u(a) + " does not match expected " + u(b);
        case K::IntRange: return name + " value " + u(a) + " does not fit LAPACK int";
        case K::Load: return "failed to load LAPACK library " + path + ": " + loader;
        case K::Resolve: return "failed to resolve " + name + " in LAPACK library " + path + ": " + loader;
        case K::IllegalArgument: return "dgesdd_ rejected argument " + u(a);
        case K::NotConverged: return "dgesdd_ did not converge: " + u(a);
        case K::WorkspaceQuery:
            return "dgesdd_ returned invalid lwork query value " + veldrian_core::error::debug_f64(value);
    }
    return {};
}

namespace {

LapackError error(K kind) {
    LapackError e;
    e.kind = kind;
    return e;
}
LapackError error2(K kind, std::uint64_t a, std::uint64_t b, std::uint64_t c = 0) {
    LapackError e = error(kind);
    e.a = a;
    e.b = b;
    e.c = c;
    return e;
}
LapackError int_range(const char* name, std::uint64_t value) {
    LapackError e = error(K::IntRange);
    e.name = name;
    e.a = value;
    return e;
}

std::expected<fs::path, LapackError> path_from_env(const char* var) {
    const char* value = std::getenv(var);
    if (value == nullptr) {
        LapackError e = error(K::EnvNotSet);
        e.name = var;
        return std::unexpected(std::move(e));
    }
    // A variable that is set but empty is an error of its own, distinct from one that is not set.
    if (*value == '\0') {
        LapackError e = error(K::EnvInvalid);
        e.name = var;
        e.path = value;
        return std::unexpected(std::move(e));
    }
    return fs::path(value);
}

// An open library, closed when it goes out of scope whatever the outcome.
class Library {
public:
    static std::expected<Library, LapackError> open(const fs::path& path) {
        // RTLD_LOCAL keeps the library's symbols out of the lookup for libraries loaded later, so
        // several BLAS builds can be open without satisfying each other's references. RTLD_LAZY
        // puts off binding functions until their first call.
        void* h = ::dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL);
        if (h == nullptr) {
            // dlerror hands out its message once and then clears it, so it is read right after the
            // failure and kept.
            const char* msg = ::dlerror();
            LapackError e = error(K::Load);
            e.path = path.string();
            e.loader = msg ? msg : "unknown error";
            return std::unexpected(std::move(e));
        }
        return Library(h, path.string());
    }
    // The source handle becomes null, so only one object closes the library. This matters because
    // `open` returns the object by value inside an expected.
    Library(Library&& o) noexcept : handle_(std::exchange(o.handle_, nullptr)), path_(std::move(o.path_)) {}
    Library& operator=(Library&&) = delete;
    ~Library() {
        // Pointers obtained through `first_of` are dead after this, so the Library must stay in
        // scope until the last call through them has returned.
        if (handle_) ::dlclose(handle_);
    }

    // The first of `names` found, with its index; the resolve error names
    // `list` and the loader's message for the last candidate.
    std::expected<std::pair<void*, std::size_t>, LapackError> first_of(std::initializer_list<const char*> names,
                                                                       const char* list) const {
        std::string last;
        std::size_t idx = 0;
        for (const char* name : names) {
            ::dlerror();
            // A null result from dlsym is not by itself an error. The dlerror call before it
            // clears an older message, so the one read afterwards belongs to this lookup.
            void* sym = ::dlsym(handle_, name);
            const char* msg = ::dlerror();
            if (sym != nullptr && msg == nullptr) return std::pair{sym, idx};
            last = msg ? msg : std::string(name) + ": symbol is null";
            // The index counts the names that failed. In a list with two 64-bit names followed by
            // two 32-bit names, finding the third gives 2, and callers test for an index below 2.
            ++idx;
        }
        LapackError e = error(K::Resolve);
        e.name = list;
        e.path = path_;
        e.loader = last;
        return std::unexpected(std::move(e));
    }

private:
    Library(void* h, std::string p) : handle_(h), path_(std::move(p)) {}
    void* handle_;
    std::string path_;
};

constexpr std::uint64_t kInt32Max = 2147483647;
constexpr std::uint64_t kInt64Max = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());

using Dgesdd = void (*)(const char*, const int*, const int*, double*, const int*, double*, double*, const int*,
                        double*, const int*, double*, const int*, int*, int*, std::size_t);
using Ddot32 = double (*)(const int*, const double*, const int*, const double*, const int*);
using Ddot64 = double (*)(const std::int64_t*, const double*, const std::int64_t*, const double*,
                          const std::int64_t*);
using Dgemv32 = void (*)(const char*, const int*, const int*, const double*, const double*, const int*,
                         const double*, const int*, const double*, double*, const int*, std::size_t);
using Dgemv64 = void (*)(const char*, const std::int64_t*, const std::int64_t*, const double*, const double*,
                         const std::int64_t*, const double*, const std::int64_t*, const double*, double*,
                         const std::int64_t*, std::size_t);
using Cblas32 = void (*)(int, int, int, int, double, const double*, int, const double*, int, double, double*, int);
using Cblas64 = void (*)(int, int, std::int64_t, std::int64_t, double, const double*, std::int64_t, const double*,
                         std::int64_t, double, double*, std::int64_t);

// LAPACK reports through info: 0 is success, a negative value -k says that argument k was illegal,
// a positive one that the computation failed. An info of -5 becomes "rejected argument 5".
// Widening to 64 bits before the negation keeps the smallest int from overflowing.
std::expected<void, LapackError> check_info(int info) {
    if (info < 0) return std::unexpected(error2(K::IllegalArgument, static_cast<std::uint64_t>(-static_cast<std::int64_t>(info)), 0));
    if (info > 0) return std::unexpected(error2(K::NotConverged, static_cast<std::uint64_t>(info), 0));
    return {};
}

// Guarantees 0 < n <= m and exactly m * n entries, which the layout conversions and buffer sizes
// below rely on. The matrix-vector product uses it too, so it takes no matrix with more columns
// than rows.
std::expected<void, LapackError> check_matrix(std::span<const double> a, std::size_t m, std::size_t n) {
    if (n == 0 || n > m) return std::unexpected(error2(K::Shape, m, n));
    std::size_t mn = 0;
    // The length is compared only if the product did not overflow; a wrapped product could
    // otherwise match a short input.
    if (__builtin_mul_overflow(m, n, &mn) || a.size() != mn) {
        return std::unexpected(error2(K::InputLength, a.size(), m, n));
    }
    return {};
}

// Only the text crosses into the solver; the kind and the numbers are lost as separate fields.
trf::BackendError to_backend(const LapackError& e) { return trf::BackendError::failed(e.text()); }

template <typename T>
trf::Answer<T> answer(std::expected<T, LapackError> r) {
    if (!r) return std::expected<T, trf::BackendError>(std::unexpected(to_backend(r.error())));
    return std::expected<T, trf::BackendError>(std::move(*r));
}

}  // namespace

std::vector<double> row_major_to_col_major(std::span<const double> a, std::size_t rows, std::size_t cols) {
    std::vector<double> out(rows * cols);
    for (std::size_t i = 0; i < rows; ++i) {
        // In a 2 x 3 matrix, entry (0, 1) moves from a[0*3 + 1] = a[1] to out[0 + 1*2] = out[2].
        // The length of `a` is not checked here, so it must be at least rows * cols.
        for (std::size_t j = 0; j < cols; ++j) out[i + j * rows] = a[i * cols + j];
    }
    return out;
}

std::vector<double> col_major_to_row_major(std::span<const double> a, std::size_t rows, std::size_t cols) {
    std::vector<double> out(rows * cols);
    for (std::size_t i = 0; i < rows; ++i) {
        // The inverse of the conversion above: in a 2 x 3 matrix, a[2] goes back to out[1].
        for (std::size_t j = 0; j < cols; ++j) out[i * cols + j] = a[i + j * rows];
    }
    return out;
}

std::optional<fs::path> find_openblas(const fs::path& directory) {
    std::error_code ec;
    fs::directory_iterator it(directory, ec);
    // A directory that is missing or unreadable counts as "nothing found" and raises no error, so
    // the caller can fall back to another library.
    if (ec) return std::nullopt;
    std::vector<fs::path> kept;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        const fs::path p = it->path();
        if (p.filename().string().find("openblas") != std::string::npos) kept.push_back(p);
    }
    if (kept.empty()) return std::nullopt;
    // Directory order is unspecified, so the smallest file name is taken to make the choice
    // repeatable when several match. The empty case has to be handled before this, since
    // min_element would then return the end iterator.
    return *std::min_element(kept.begin(), kept.end(), [](const fs::path& x, const fs::path& y) {
        return x.filename().string() < y.filename().string();
    });
}

// The exponent is compared exactly, and the listed values use direct arithmetic where a general
// pow could round differently or treat special values differently.
std::vector<double> numpy_stride_zero_power(std::span<const double> values, double exponent) {
    std::vector<double> out(values.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
        const double x = values[i];
        if (exponent == -1.0) {
            out[i] = 1.0 / x;
        } else if (exponent == 0.0) {
            out[i] = 1.0;
        } else if (exponent == 0.5) {
            // sqrt and pow differ at the edges: for negative infinity sqrt gives NaN, while pow
            // with 0.5 gives positive infinity.
            out[i] = std::sqrt(x);
        } else if (exponent == 1.0) {
            out[i] = x;
        } else if (exponent == 2.0) {
            out[i] = x * x;
        } else {
            out[i] = std::pow(x, exponent);
        }
    }
    return out;
}

// Expects a shape and length that `check_matrix` has accepted. With n <= m, job 'S' yields n
// singular values, an m x n U and an n x n VT, which fixes the buffer sizes below.
std::expected<HostSvd, LapackError> call_dgesdd(const fs::path& path, std::span<const double> a, std::size_t m,
                                                std::size_t n) {
    auto lib = Library::open(path);
    if (!lib) return std::unexpected(std::move(lib.error()));
    auto sym = lib->first_of({"dgesdd_", "scipy_dgesdd_"}, "dgesdd_ or scipy_dgesdd_");
    if (!sym) return std::unexpected(std::move(sym.error()));
    // Both sizes are checked before the casts to int, which would otherwise change large values
    // silently.
    if (m > kInt32Max) return std::unexpected(int_range("m", m));
    if (n > kInt32Max) return std::unexpected(int_range("n", n));
    const auto dgesdd = reinterpret_cast<Dgesdd>(sym->first);
    const int mi = static_cast<int>(m);
    const int ni = static_cast<int>(n);
    const std::vector<double> col = row_major_to_col_major(a, m, n);
    std::vector<double> s(n, 0.0);
    std::vector<double> u(m * n, 0.0);
    std::vector<double> vt(n * n, 0.0);
    std::vector<int> iwork(8 * n, 0);
    // dgesdd destroys the matrix it is given, so it works on a private copy.
    std::vector<double> work_a(col);
    const char jobz = 'S';
    int info = 0;
    double query = 0.0;
    // An lwork of -1 makes the first call a workspace query: it decomposes nothing and writes the
    // best workspace size into the work argument, here the single double `query`. The second call
    // does the work.
    int lwork = -1;
    // The trailing 1 is the length of the character argument jobz, which Fortran compilers
    // commonly expect as a hidden extra argument passed by value.
    dgesdd(&jobz, &mi, &ni, work_a.data(), &mi, s.data(), u.data(), &mi, vt.data(), &ni, &query, &lwork,
           iwork.data(), &info, 1);
    if (auto ok = check_info(info); !ok) return std::unexpected(std::move(ok.error()));
    // The size arrives as a double. Casting NaN or a value beyond the int range would be
    // undefined, so the range is tested before the cast.
    if (!(std::isfinite(query) && query >= 1.0 && query <= static_cast<double>(kInt32Max))) {
        LapackError e = error(K::WorkspaceQuery);
        e.value = query;
        return std::unexpected(std::move(e));
    }
    lwork = static_cast<int>(query);
    std::vector<double> work(static_cast<std::size_t>(lwork), 0.0);
    dgesdd(&jobz, &mi, &ni, work_a.data(), &mi, s.data(), u.data(), &mi, vt.data(), &ni, work.data(), &lwork,
           iwork.data(), &info, 1);
    if (auto ok = check_info(info); !ok) return std::unexpected(std::move(ok.error()));
    // LAPACK leaves both factors in column order. After the conversion, row k of vt is the right
    // singular vector that belongs to s[k].
    return HostSvd{col_major_to_row_major(u, m, n), std::move(s), col_major_to_row_major(vt, n, n)};
}

std::expected<HostSvd, LapackError> thin_svd_from_env(std::span<const double> a, std::size_t m, std::size_t n) {
    return LapackSvd().host_svd(a, m, n);
}

// A path stored in the object wins over the environment, which is otherwise read again on each
// call.
std::expected<fs::path, LapackError> LapackSvd::resolve_lapack_path() const {
    if (lapack_path_) return *lapack_path_;
    return path_from_env(kLapackPathVar);
}

std::expected<fs::path, LapackError> LapackSvd::resolve_blas_path() const {
    if (blas_path_) return *blas_path_;
    // Once this variable is set its outcome is final: an empty value is returned as an error and
    // does not fall through to the search below.
    if (std::getenv(kBlasPathVar) != nullptr) return path_from_env(kBlasPathVar);
    auto lapack = resolve_lapack_path();
    if (!lapack) return lapack;
    // Whole path components are compared, so a directory named "numpy" matches but "numpy-old"
    // does not. A library already inside NumPy's tree serves for BLAS as well.
    for (const auto& part : *lapack) {
        const std::string text = part.string();
        if (text == "numpy" || text == "numpy.libs") return *lapack;
    }
    const fs::path dir = lapack->parent_path();
    const std::string dir_name = dir.filename().string();
    std::optional<fs::path> found;
    // For site/scipy.libs/x.so the search looks in site/numpy.libs. For site/scipy/.dylibs/x.dylib
    // it goes up two levels from .dylibs and looks in site/numpy/.dylibs.
    if (dir_name == "scipy.libs") {
        found = find_openblas(dir.parent_path() / "numpy.libs");
    } else if (dir_name == ".dylibs") {
        found = find_openblas(dir.parent_path().parent_path() / "numpy" / ".dylibs");
    }
    // If no sibling library turns up, the LAPACK library also provides the BLAS routines.
    return found ? *found : *lapack;
}

std::expected<HostSvd, LapackError> LapackSvd::host_svd(std::span<const double> a, std::size_t m,
                                                        std::size_t n) const {
    auto path = resolve_lapack_path();
    if (!path) return std::unexpected(std::move(path.error()));
    if (auto ok = check_matrix(a, m, n); !ok) return std::unexpected(std::move(ok.error()));
    return call_dgesdd(*path, a, m, n);
}

std::expected<double, LapackError> LapackSvd::host_dot(std::span<const double> x, std::span<const double> y) const {
    auto path = resolve_blas_path();
    if (!path) return std::unexpected(std::move(path.error()));
    if (x.size() != y.size()) return std::unexpected(error2(K::DotLength, x.size(), y.size()));
    auto lib = Library::open(*path);
    if (!lib) return std::unexpected(std::move(lib.error()));
    auto sym = lib->first_of({"ddot_64_", "scipy_ddot_64_", "ddot_", "scipy_ddot_"},
                             "ddot_64_ / scipy_ddot_64_ / ddot_ / scipy_ddot_");
    if (!sym) return std::unexpected(std::move(sym.error()));
    // The first two candidates take 64-bit integers, the others 32-bit ones. The integers are
    // passed by address, so the wrong width would make the routine read a wrong length or stride.
    if (sym->second < 2) {
        if (x.size() > kInt64Max) return std::unexpected(int_range("n", x.size()));
        const std::int64_t nn = static_cast<std::int64_t>(x.size());
        const std::int64_t one = 1;
        // The result is a plain double, computed before `lib` goes out of scope and closes the
        // library.
        return reinterpret_cast<Ddot64>(sym->first)(&nn, x.data(), &one, y.data(), &one);
    }
    if (x.size() > kInt32Max) return std::unexpected(int_range("n", x.size()));
    const int nn = static_cast<int>(x.size());
    const int one = 1;
    return reinterpret_cast<Ddot32>(sym->first)(&nn, x.data(), &one, y.data(), &one);
}

std::expected<std::vector<double>, LapackError> LapackSvd::host_matvec(std::span<const double> a, std::size_t m,
                                                                       std::size_t n, std::span<const double> x,
                                                                       bool transpose, bool row_major) const {
    auto path = resolve_blas_path();
    if (!path) return std::unexpected(std::move(path.error()));
    if (auto ok = check_matrix(a, m, n); !ok) return std::unexpected(std::move(ok.error()));
    // A 5 x 3 matrix needs an x of length 3, or of length 5 when transposed; the result has the
    // other length.
    const std::size_t expected_x = transpose ? m : n;
    if (x.size() != expected_x) return std::unexpected(error2(K::VectorLength, x.size(), expected_x));
    auto lib = Library::open(*path);
    if (!lib) return std::unexpected(std::move(lib.error()));
    // Both lists put the 64-bit names first, so one test on the index serves the C and the Fortran
    // interface alike. A library that exports both widths is called through the 64-bit name.
    auto sym = row_major ? lib->first_of({"cblas_dgemv64_", "scipy_cblas_dgemv64_", "cblas_dgemv", "scipy_cblas_dgemv"},
                                         "cblas_dgemv64_ / scipy_cblas_dgemv64_ / cblas_dgemv / scipy_cblas_dgemv")
                         : lib->first_of({"dgemv_64_", "scipy_dgemv_64_", "dgemv_", "scipy_dgemv_"},
                                         "dgemv_64_ / scipy_dgemv_64_ / dgemv_ / scipy_dgemv_");
    if (!sym) return std::unexpected(std::move(sym.error()));
    const bool wide = sym->second < 2;
    const std::uint64_t limit = wide ? kInt64Max : kInt32Max;
    if (m > limit) return std::unexpected(int_range("m", m));
    if (n > limit) return std::unexpected(int_range("n", n));
    std::vector<double> y(transpose ? n : m, 0.0);
    const double alpha = 1.0;
    const double beta = 0.0;
    // The input is row-major for both interfaces and is repacked by column for both, so the
    // leading dimension passed below is m, the row count.
    const std::vector<double> col = row_major_to_col_major(a, m, n);
    if (row_major) {
        // NumPy multiplies SciPy's SVD factors, which LAPACK leaves in
        // column order, through the C interface on that column-major data;
        // only the same layout and transpose flag select the same kernel
        // and hence the same bits.
        constexpr int kColMajor = 102;
        const int trans = transpose ? 112 : 111;
        if (wide) {
            reinterpret_cast<Cblas64>(sym->first)(kColMajor, trans, static_cast<std::int64_t>(m),
                                                  static_cast<std::int64_t>(n), alpha, col.data(),
                                                  static_cast<std::int64_t>(m), x.data(), 1, beta, y.data(), 1);
        } else {
            // The C interface takes sizes and scalars by value, unlike the Fortran calls below,
            // which take addresses.
            reinterpret_cast<Cblas32>(sym->first)(kColMajor, trans, static_cast<int>(m), static_cast<int>(n), alpha,
                                                  col.data(), static_cast<int>(m), x.data(), 1, beta, y.data(), 1);
        }
        return y;
    }
    const char trans = transpose ? 'T' : 'N';
    // Each branch makes its own size variables because their addresses are passed on, so their
    // type has to match the integer width of the routine.
    if (wide) {
        const std::int64_t mm = static_cast<std::int64_t>(m);
        const std::int64_t nn = static_cast<std::int64_t>(n);
        const std::int64_t one = 1;
        reinterpret_cast<Dgemv64>(sym->first)(&trans, &mm, &nn, &alpha, col.data(), &mm, x.data(), &one, &beta,
                                              y.data(), &one, 1);
    } else {
        const int mm = static_cast<int>(m);
        const int nn = static_cast<int>(n);
        const int one = 1;
        reinterpret_cast<Dgemv32>(sym->first)(&trans, &mm, &nn, &alpha, col.data(), &mm, x.data(), &one, &beta,
                                              y.data(), &one, 1);
    }
    return y;
}

namespace {
// Opens the BLAS library for the duration of a power computation, so the
// powers run with the same runtime loaded as NumPy's would.
std::expected<Library, LapackError> open_numpy_runtime_at(const LapackSvd& backend) {
    auto path = backend.resolve_blas_path();
    if (!path) return std::unexpected(std::move(path.error()));
    // The open library moves out to the caller, who decides how long it stays loaded.
    return Library::open(*path);
}
}  // namespace

std::expected<std::vector<double>, LapackError> LapackSvd::host_power(std::span<const double> values,
                                                                      double exponent) const {
    // `lib` is used for nothing but its lifetime: as a named local it keeps the library loaded
    // until the powers are computed. If the library can't be opened, no power is computed and the
    // error is returned.
    auto lib = open_numpy_runtime_at(*this);
    if (!lib) return std::unexpected(std::move(lib.error()));
    return numpy_stride_zero_power(values, exponent);
}

std::expected<double, LapackError> LapackSvd::host_power_scalar(double base, double exponent) const {
    auto lib = open_numpy_runtime_at(*this);
    if (!lib) return std::unexpected(std::move(lib.error()));
    // Goes straight to pow without the special exponents of the vector version, so the two can
    // differ: for negative infinity and 0.5 this gives positive infinity, the vector version NaN.
    return std::pow(base, exponent);
}

std::expected<trf::SvdOutput, trf::BackendError> LapackSvd::svd(std::span<const double> a, std::size_t m,
                                                                std::size_t n) const {
    auto r = host_svd(a, m, n);
    if (!r) return std::unexpected(to_backend(r.error()));
    return trf::SvdOutput{std::move(r->u), std::move(r->s), std::move(r->vt)};
}

trf::Answer<double> LapackSvd::dot(std::span<const double> x, std::span<const double> y) const {
    return answer(host_dot(x, y));
}

trf::Answer<std::vector<double>> LapackSvd::fortran_matvec(std::span<const double> a, std::size_t rows,
                                                           std::size_t cols, std::span<const double> x,
                                                           bool transpose) const {
    // The final flag selects the Fortran interface. The matrix is still passed in row-major order,
    // whatever the method's name suggests.
    return answer(host_matvec(a, rows, cols, x, transpose, false));
}

trf::Answer<std::vector<double>> LapackSvd::row_major_matvec(std::span<const double> a, std::size_t rows,
                                                             std::size_t cols, std::span<const double> x,
                                                             bool transpose) const {
    // The final flag selects the C interface, which gets the same repacked column data; the choice
    // of entry point is the only difference from the method above.
    return answer(host_matvec(a, rows, cols, x, transpose, true));
}

trf::Answer<std::vector<double>> LapackSvd::power(std::span<const double> values, double exponent) const {
    return answer(host_power(values, exponent));
}

trf::Answer<double> LapackSvd::power_scalar(double base, double exponent) const {
    return answer(host_power_scalar(base, exponent));
}

}  // namespace kestrum::hostlapack
