/*
 * Implements owning vector and matrix types, the downhill simplex and the Jacobi eigen
 * decomposition. NRVec and NRMat free their storage on destruction, and copy assignment copies
 * into a temporary and then moves it in. Amoeba ranks the vertices each round and calls Amotry for
 * reflection, expansion and contraction, keeping psum, the column sums of the simplex, in step; a
 * full shrink recomputes psum from the matrix. EigenSymmetric runs Jacobi on its input, sorts with
 * Eigsrt and can scale each eigenvector column to unit length. Each size check and iteration limit
 * ends in nrError.
 */
#include "imaging/Qvxnr.h"

#include "platform/Errors.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

namespace {

// Throws rather than returns, so each guard that calls it leaves its routine before any element is
// read or written.
[[noreturn]] void nrError(const char* message)
{
    throw InternalError(std::string("Internal error NR: ") + message);
}

} // namespace

// ---------------------------------------------------------------------------------------------------
// NRVec

NRVec::NRVec(int n) : m_n(std::max(n, 0)), m_v(m_n > 0 ? new double[m_n]() : nullptr) {}

// Delegating to NRVec(int) allocates m_n zeroed doubles, which the copy then overwrites; with an
// empty source the range is empty and nothing is copied.
NRVec::NRVec(const NRVec& source) : NRVec(source.m_n)
{
    std::copy(source.m_v, source.m_v + m_n, m_v);
}

// Leaves the source with size 0 and a null pointer, so its destructor deletes nothing.
NRVec::NRVec(NRVec&& source) noexcept
    : m_n(std::exchange(source.m_n, 0)), m_v(std::exchange(source.m_v, nullptr))
{
}

// Copy into a temporary first: if that allocation throws, *this is left as it was.
NRVec& NRVec::operator=(const NRVec& source)
{
    if (this != &source) {
        NRVec copy(source);
        *this = std::move(copy);
    }
    return *this;
}

// The self check keeps a self-move from deleting the storage it would then keep.
NRVec& NRVec::operator=(NRVec&& source) noexcept
{
    if (this != &source) {
        delete[] m_v;
        m_n = std::exchange(source.m_n, 0);
        m_v = std::exchange(source.m_v, nullptr);
    }
    return *this;
}

NRVec::~NRVec()
{
    delete[] m_v;
}

// ---------------------------------------------------------------------------------------------------
// NRMat

void NRMat::allocate(int rows, int columns)
{
    m_rows = std::max(rows, 0);
    m_cols = std::max(columns, 0);
    // With no rows there is no row table at all; with rows but zero columns the block still has
    // one element and every row pointer points at it.
    if (m_rows == 0)
        return;
    m_rowTable = new double*[m_rows];
    double* block = nullptr;
    // If the block allocation throws, the row table is freed first so nothing leaks.
    try {
        block = new double[std::size_t(m_rows) * std::size_t(m_cols) + 1](); // + 1: never a zero-size block
    } catch (...) {
        delete[] m_rowTable;
        m_rowTable = nullptr;
        throw;
    }
    // Example: 3 x 4 gives rows at block, block + 4 and block + 8, one contiguous row-major block.
    for (int i = 0; i < m_rows; ++i)
        m_rowTable[i] = block + std::size_t(i) * std::size_t(m_cols);
}

void NRMat::release() noexcept
{
    if (m_rowTable) {
        // Row 0 points at the start of the single block, so deleting it frees every element; the
        // pointer table goes after it.
        delete[] m_rowTable[0];
        delete[] m_rowTable;
    }
    m_rowTable = nullptr;
    m_rows = 0;
    m_cols = 0;
}

NRMat::NRMat(int rows, int columns)
{
    allocate(rows, columns);
}

NRMat::NRMat(const NRMat& source)
{
    allocate(source.m_rows, source.m_cols);
    // One contiguous copy of rows x columns elements; with zero rows there is no table and nothing
    // to copy.
    if (m_rowTable)
        std::copy(source.m_rowTable[0], source.m_rowTable[0] + std::size_t(m_rows) * std::size_t(m_cols),
                  m_rowTable[0]);
}

NRMat::NRMat(NRMat&& source) noexcept
    : m_rows(std::exchange(source.m_rows, 0)),
      m_cols(std::exchange(source.m_cols, 0)),
      m_rowTable(std::exchange(source.m_rowTable, nullptr))
{
}

NRMat& NRMat::operator=(const NRMat& source)
{
    if (this != &source) {
        NRMat copy(source);
        *this = std::move(copy);
    }
    return *this;
}

NRMat& NRMat::operator=(NRMat&& source) noexcept
{
    if (this != &source) {
        // The old storage goes before the source's is taken over; the source is left empty.
        release();
        m_rows = std::exchange(source.m_rows, 0);
        m_cols = std::exchange(source.m_cols, 0);
        m_rowTable = std::exchange(source.m_rowTable, nullptr);
    }
    return *this;
}

NRMat::~NRMat()
{
    release();
}

// ---------------------------------------------------------------------------------------------------
// Downhill simplex

namespace {

// psum[j] := sum over the vertices of p[i][j], summed in vertex order.
void columnSums(const NRMat& p, NRVec& psum)
{
    const int mpts = p.nrows();
    const int ndim = p.ncols();
    for (int j = 0; j < ndim; ++j) {
        double sum = 0.0;
        for (int i = 0; i < mpts; ++i)
            sum += p[i][j];
        psum[j] = sum;
    }
}

} // namespace

double Amotry(NRMat& p, NRVec& y, NRVec& psum, const NRFunction& funk, int ihi, double fac)
{
    const int ndim = p.ncols();
    // ihi must index both a row of p and a value of y, and psum must hold at least ndim sums.
    if (ndim < 1 || ihi < 0 || ihi >= p.nrows() || ihi >= y.size() || psum.size() < ndim)
        nrError("Amotry: sizes of simplex, values and sums do not match");

    NRVec ptry(ndim);
    // The trial point works out to c + fac x (p[ihi] - c), with c the centroid of the other
    // vertices: fac = -1 reflects p[ihi] through c, 0.5 goes halfway from c toward p[ihi], 2
    // doubles the distance.
    const double fac1 = (1.0 - fac) / ndim;
    const double fac2 = fac1 - fac;
    for (int j = 0; j < ndim; ++j)
        ptry[j] = psum[j] * fac1 - p[ihi][j] * fac2;
    const double ytry = funk(ptry);
    // Only a strictly better point replaces the vertex.
    if (ytry < y[ihi]) {
        y[ihi] = ytry;
        for (int j = 0; j < ndim; ++j) {
            // psum is updated by the difference instead of being summed again.
            psum[j] += ptry[j] - p[ihi][j];
            p[ihi][j] = ptry[j];
        }
    }
    return ytry;
}

void Amoeba(NRMat& p, NRVec& y, double ftol, const NRFunction& funk, int& nfunk)
{
    constexpr int NMAX = 5000;
    constexpr double TINY = 1.0e-10;

    const int mpts = p.nrows();
    const int ndim = p.ncols();
    if (ndim < 1 || mpts != ndim + 1 || y.size() < mpts)
        nrError("Amoeba: the simplex needs ndim + 1 vertices and one value for each");

    NRVec psum(ndim);
    // nfunk counts only evaluations made by this call; the initial y values are not included.
    nfunk = 0;
    columnSums(p, psum);
    for (;;) {
        int ilo = 0;
        int ihi, inhi;
        // Seeding from the first two vertices keeps ihi and inhi distinct; the scan then finds the
        // lowest value (the last among ties, by <=), the highest and the second highest.
        if (y[0] > y[1]) {
            ihi = 0;
            inhi = 1;
        } else {
            ihi = 1;
            inhi = 0;
        }
        for (int i = 0; i < mpts; ++i) {
            if (y[i] <= y[ilo])
                ilo = i;
            if (y[i] > y[ihi]) {
                inhi = ihi;
                ihi = i;
            } else if (y[i] > y[inhi] && i != ihi) {
                inhi = i;
            }
        }
        // Relative spread between worst and best; TINY keeps the division finite when both are
        // zero. Example: y[ihi] = 1.1 and y[ilo] = 1.0 give 2 x 0.1 / 2.1, about 0.095.
        const double rtol = 2.0 * std::fabs(y[ihi] - y[ilo]) / (std::fabs(y[ihi]) + std::fabs(y[ilo]) + TINY);
        if (rtol < ftol) {
            // Vertex and value are swapped together so each value stays beside its vertex.
            std::swap(y[0], y[ilo]);
            for (int j = 0; j < ndim; ++j)
                std::swap(p[0][j], p[ilo][j]);
            return;
        }
        if (nfunk >= NMAX)
            nrError("NMAX exceeded");
        // Evaluations are counted ahead: two per round for the reflection and one further trial,
        // one taken back when only the reflection was made, ndim added after a shrink.
        nfunk += 2;
        double ytry = Amotry(p, y, psum, funk, ihi, -1.0);
        // The reflection beat the best vertex, so the step is extended further along the same
        // line.
        if (ytry <= y[ilo]) {
            Amotry(p, y, psum, funk, ihi, 2.0);
        } else if (ytry >= y[inhi]) {
            // This may already be the reflected value, since Amotry replaced the vertex when the
            // reflection improved it.
            const double ysave = y[ihi];
            ytry = Amotry(p, y, psum, funk, ihi, 0.5);
            // Contraction did not help: every vertex but the best moves halfway toward it and is
            // evaluated again.
            if (ytry >= ysave) {
                NRVec vertex(ndim);
                for (int i = 0; i < mpts; ++i) {
                    if (i != ilo) {
                        for (int j = 0; j < ndim; ++j)
                            p[i][j] = vertex[j] = 0.5 * (p[i][j] + p[ilo][j]);
                        y[i] = funk(vertex);
                    }
                }
                nfunk += ndim;
                columnSums(p, psum);
            }
        } else {
            // Only the reflection was evaluated this round, so one of the two counted evaluations
            // is taken back.
            --nfunk;
        }
    }
}

// ---------------------------------------------------------------------------------------------------
// Eigen decomposition of a symmetric matrix

namespace {

inline void rotate(NRMat& a, double s, double tau, int i, int j, int k, int l)
{
    // Both new values come from the old g and h, so the order of the two stores does not matter.
    const double g = a[i][j];
    const double h = a[k][l];
    a[i][j] = g - s * (h + g * tau);
    a[k][l] = h + s * (g - h * tau);
}

} // namespace

void Jacobi(NRMat& a, NRVec& d, NRMat& v, int& nrot)
{
    const int n = d.size();
    if (a.nrows() != n || a.ncols() != n || v.nrows() != n || v.ncols() != n)
        nrError("Jacobi: matrix, eigenvalue and eigenvector sizes do not match");

    NRVec b(n);
    NRVec z(n);
    // v starts as the identity and accumulates every rotation, so its columns end as the
    // eigenvectors.
    for (int ip = 0; ip < n; ++ip) {
        for (int iq = 0; iq < n; ++iq)
            v[ip][iq] = 0.0;
        v[ip][ip] = 1.0;
    }
    for (int ip = 0; ip < n; ++ip) {
        // b holds the diagonal as of the last sweep, z collects this sweep's changes, and d is the
        // running estimate.
        b[ip] = d[ip] = a[ip][ip];
        z[ip] = 0.0;
    }
    nrot = 0;
    for (int i = 1; i <= 50; ++i) {
        double sm = 0.0;
        for (int ip = 0; ip < n - 1; ++ip)
            for (int iq = ip + 1; iq < n; ++iq)
                sm += std::fabs(a[ip][iq]);
        // Converged only when the sum of absolute elements above the diagonal is exactly zero.
        if (sm == 0.0)
            return;
        // The first three sweeps skip small elements below 0.2 x sm / n^2; example n = 3, sm = 0.9
        // gives 0.02. Later sweeps rotate any nonzero element.
        const double tresh = i < 4 ? 0.2 * sm / (n * n) : 0.0;
        for (int ip = 0; ip < n - 1; ++ip) {
            for (int iq = ip + 1; iq < n; ++iq) {
                const double g = 100.0 * std::fabs(a[ip][iq]);
                // After four sweeps, an element whose hundredfold no longer changes either
                // diagonal entry is set to zero without a rotation.
                if (i > 4 && (std::fabs(d[ip]) + g) == std::fabs(d[ip])
                    && (std::fabs(d[iq]) + g) == std::fabs(d[iq])) {
                    a[ip][iq] = 0.0;
                } else if (std::fabs(a[ip][iq]) > tresh) {
                    double h = d[iq] - d[ip];
                    double t;
                    // When h dwarfs the element, t = a/h is used directly instead of forming theta
                    // squared.
                    if ((std::fabs(h) + g) == std::fabs(h)) {
                        t = a[ip][iq] / h;
                    } else {
                        const double theta = 0.5 * h / a[ip][iq];
                        // t is the smaller root of t^2 + 2 theta t - 1 = 0, so the rotation angle
                        // stays within a quarter turn.
                        t = 1.0 / (std::fabs(theta) + std::sqrt(1.0 + theta * theta));
                        if (theta < 0.0)
                            t = -t;
                    }
                    const double c = 1.0 / std::sqrt(1 + t * t);
                    const double s = t * c;
                    const double tau = s / (1.0 + c);
                    h = t * a[ip][iq];
                    z[ip] -= h;
                    z[iq] += h;
                    d[ip] -= h;
                    d[iq] += h;
                    a[ip][iq] = 0.0;
                    // The three loops touch the upper triangle only, split by where j lies
                    // relative to ip and iq, so elements below the diagonal are never read or
                    // changed.
                    for (int j = 0; j < ip; ++j)
                        rotate(a, s, tau, j, ip, j, iq);
                    for (int j = ip + 1; j < iq; ++j)
                        rotate(a, s, tau, ip, j, j, iq);
                    for (int j = iq + 1; j < n; ++j)
                        rotate(a, s, tau, ip, j, iq, j);
                    for (int j = 0; j < n; ++j)
                        rotate(v, s, tau, j, ip, j, iq);
                    ++nrot;
                }
            }
        }
        // The sweep's accumulated changes are folded into b and d restarts from it, limiting the
        // round-off collected in d.
        for (int ip = 0; ip < n; ++ip) {
            b[ip] += z[ip];
            d[ip] = b[ip];
            z[ip] = 0.0;
        }
    }
    nrError("Too many iterations in routine jacobi");
}

void Eigsrt(NRVec& d, NRMat& v)
{
    const int n = d.size();
    if (v.nrows() != n || v.ncols() != n)
        nrError("Eigsrt: eigenvalue and eigenvector sizes do not match");

    // Selection sort; >= picks the last of equal values. Example: d = {1, 3, 2} becomes {3, 1, 2}
    // at i = 0 and {3, 2, 1} at i = 1.
    for (int i = 0; i < n - 1; ++i) {
        int k = i;
        double p = d[k];
        for (int j = i; j < n; ++j) {
            if (d[j] >= p) {
                k = j;
                p = d[k];
            }
        }
        if (k != i) {
            // Each swap of two values swaps the same two columns of v, so vectors stay with their
            // eigenvalues.
            d[k] = d[i];
            d[i] = p;
            for (int j = 0; j < n; ++j) {
                const double w = v[j][i];
                v[j][i] = v[j][k];
                v[j][k] = w;
            }
        }
    }
}

NRMat EigenSymmetric(NRMat& m, NRVec& d, bool normalise)
{
    // The copy only supplies an n x n matrix: Jacobi overwrites it with the identity before using
    // it.
    NRMat work(m);
    int nrot = 0;
    // d must have m.nrows() elements, or Jacobi throws.
    Jacobi(m, d, work, nrot);
    Eigsrt(d, work);
    if (normalise) {
        const int n = work.nrows();
        for (int j = 0; j < work.ncols(); ++j) {
            double sum = 0.0;
            for (int i = 0; i < n; ++i)
                sum += work[i][j] * work[i][j];
            const double norm = std::sqrt(sum);
            // A zero column is left as it is rather than divided by zero.
            if (norm > 0.0)
                for (int i = 0; i < n; ++i)
                    work[i][j] /= norm;
        }
    }
    return work;
}
