#pragma once
// Numerical building blocks of the imaging library:
//  - NRVec, NRMat: a vector and a row-major matrix of doubles that own their storage;
//  - Amoeba / Amotry: the downhill simplex of Nelder and Mead (at most 5000 evaluations);
//  - Jacobi / Eigsrt / EigenSymmetric: eigen decomposition of a real symmetric matrix by cyclic
//    Jacobi rotations, eigenvalues sorted in descending order.
// Every failure raises InternalError whose text begins "Internal error NR: ", also arguments of
// mismatched sizes (which would otherwise be read or written out of bounds).
//
// The routines follow their steps literally (evaluation order, ranking, tolerance test, rotation
// formulas): the shape features depend on the exact values they produce.
#include <functional>

// Vector of doubles with indexes 0 .. size() - 1. The elements start at 0.0.
class NRVec {
public:
    explicit NRVec(int n);          // a negative count gives an empty vector
    NRVec(const NRVec& source);     // deep copy
    NRVec(NRVec&& source) noexcept;
    NRVec& operator=(const NRVec& source);
    NRVec& operator=(NRVec&& source) noexcept;
    ~NRVec();

    int size() const { return m_n; }
    double& operator[](int i) { return m_v[i]; }
    const double& operator[](int i) const { return m_v[i]; }

private:
    int m_n = 0;
    double* m_v = nullptr;
};

// Matrix of doubles, element [row][column]: a table of row pointers over one block of
// rows x columns doubles, row i starting at block + i x columns. The elements start at 0.0.
class NRMat {
public:
    NRMat(int rows, int columns);   // a negative count is taken as 0
    NRMat(const NRMat& source);     // deep copy
    NRMat(NRMat&& source) noexcept;
    NRMat& operator=(const NRMat& source);
    NRMat& operator=(NRMat&& source) noexcept;
    ~NRMat();

    int nrows() const { return m_rows; }
    int ncols() const { return m_cols; }
    double* operator[](int row) { return m_rowTable[row]; }
    const double* operator[](int row) const { return m_rowTable[row]; }

private:
    void allocate(int rows, int columns);
    void release() noexcept;

    int m_rows = 0;
    int m_cols = 0;
    double** m_rowTable = nullptr;
};

// The function a simplex minimises; a plain `double f(NRVec&)` converts to it.
using NRFunction = std::function<double(NRVec&)>;

// Minimises funk over ndim = p.ncols() dimensions. On entry the p.nrows() = ndim + 1 rows of p are
// the vertices and y[i] = funk(row i). On return row 0 of p is the best vertex, y[0] its value and
// nfunk the number of evaluations made. Raises "Internal error NR: NMAX exceeded" at the first ranking
// after 5000 evaluations; p, y and nfunk then hold the last state.
void Amoeba(NRMat& p, NRVec& y, double ftol, const NRFunction& funk, int& nfunk);

// One trial step of Amoeba: the point psum x fac1 - p[ihi] x fac2 with fac1 = (1 - fac) / ndim and
// fac2 = fac1 - fac; it replaces vertex ihi when it is better. Returns its value.
double Amotry(NRMat& p, NRVec& y, NRVec& psum, const NRFunction& funk, int ihi, double fac);

// Eigenvalues of the symmetric n x n matrix a into d (size n), normalised eigenvectors into the
// columns of v (n x n), number of rotations into nrot. The elements of a above the diagonal are
// destroyed. Raises "Internal error NR: Too many iterations in routine jacobi" after 50 sweeps.
void Jacobi(NRMat& a, NRVec& d, NRMat& v, int& nrot);

// Sorts the eigenvalues d descending and the columns of v alike; among equal values the later
// column comes first.
void Eigsrt(NRVec& d, NRMat& v);

// Eigenvalues of the symmetric matrix m into d (size m.nrows()), descending; returns the matrix of
// eigenvectors, column j belonging to d[j] (column 0 to the largest eigenvalue), each column scaled to
// unit length when normalise is set. The elements of m above the diagonal are destroyed.
NRMat EigenSymmetric(NRMat& m, NRVec& d, bool normalise);
