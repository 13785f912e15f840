// Vector and matrix of doubles, downhill simplex, Jacobi eigen decomposition.
#include "imaging/Qvxnr.h"
#include "platform/Errors.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <initializer_list>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

NRMat matrix(std::initializer_list<std::initializer_list<double>> rows)
{
    NRMat m(int(rows.size()), int(rows.begin()->size()));
    int i = 0;
    for (const auto& row : rows) {
        int j = 0;
        for (double value : row)
            m[i][j++] = value;
        ++i;
    }
    return m;
}

std::vector<double> column(const NRMat& m, int j)
{
    std::vector<double> c;
    for (int i = 0; i < m.nrows(); ++i)
        c.push_back(m[i][j]);
    return c;
}

std::vector<double> row(const NRMat& m, int i)
{
    return std::vector<double>(m[i], m[i] + m.ncols());
}

std::vector<double> values(const NRVec& v)
{
    std::vector<double> r;
    for (int i = 0; i < v.size(); ++i)
        r.push_back(v[i]);
    return r;
}

// Runs f and returns the text of the InternalError it raises ("" when it raises none).
template <class F>
std::string internalErrorText(F&& f)
{
    try {
        f();
    } catch (const InternalError& e) {
        return e.what();
    }
    return {};
}

// A simplex minimiser's objective that records every point it is asked for.
struct RecordingFunction {
    std::vector<std::vector<double>> points;
    std::function<double(const NRVec&)> f;
    int throwAtCall = -1; // raises on this call (0-based) after recording its point, to stop mid-run

    double operator()(NRVec& x)
    {
        points.push_back(values(x));
        if (int(points.size()) - 1 == throwAtCall)
            throw std::runtime_error("stop");
        return f(x);
    }
};

double paraboloid(const NRVec& x)
{
    return (x[0] - 1) * (x[0] - 1) + (x[1] - 2) * (x[1] - 2);
}

} // namespace

TEST(NRStorage, RowsShareOneBlockAndCopiesAreDeep)
{
    NRMat m(3, 4);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 4; ++j) {
            EXPECT_EQ(m[i][j], 0.0);
            EXPECT_EQ(&m[i][j], &m[0][0] + i * 4 + j);
            m[i][j] = 10 * i + j;
        }
    NRMat copy(m);
    copy[2][3] = -1;
    EXPECT_EQ(m[2][3], 23.0);
    EXPECT_EQ(copy.nrows(), 3);
    EXPECT_EQ(copy.ncols(), 4);
    EXPECT_EQ(copy[1][2], 12.0);
    NRMat assigned(1, 1);
    assigned = m;
    assigned[0][0] = -5;
    EXPECT_EQ(m[0][0], 0.0);
    EXPECT_EQ(assigned[2][3], 23.0);

    NRVec v(3);
    v[0] = 1;
    v[1] = 2;
    v[2] = 3;
    NRVec w(v);
    w[1] = 9;
    EXPECT_EQ(values(v), (std::vector<double>{1, 2, 3}));
    EXPECT_EQ(values(w), (std::vector<double>{1, 9, 3}));
    w = v;
    EXPECT_EQ(values(w), (std::vector<double>{1, 2, 3}));

    EXPECT_EQ(NRVec(0).size(), 0);
    EXPECT_EQ(NRVec(-3).size(), 0);
    EXPECT_EQ(NRMat(0, 5).nrows(), 0);
}

TEST(NREigen, SymmetricTwoByTwoExamples)
{
    const double r = std::sqrt(0.5);
    struct Case {
        NRMat m;
        std::vector<double> d, col0, col1;
    };
    Case cases[] = {
        {matrix({{2, 0}, {0, 5}}), {5, 2}, {0, 1}, {1, 0}},
        {matrix({{0, 0}, {0, 0}}), {0, 0}, {0, 1}, {1, 0}}, // equal values: the later column first
        {matrix({{2, 1}, {1, 2}}), {3, 1}, {r, r}, {r, -r}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.d));
        NRVec d(2);
        NRMat v = EigenSymmetric(c.m, d, true);
        ASSERT_EQ(v.nrows(), 2);
        ASSERT_EQ(v.ncols(), 2);
        for (int i = 0; i < 2; ++i) {
            EXPECT_NEAR(d[i], c.d[i], 1e-15);
            EXPECT_NEAR(v[i][0], c.col0[i], 1e-15);
            EXPECT_NEAR(v[i][1], c.col1[i], 1e-15);
        }
        EXPECT_EQ(c.m[0][1], 0.0); // the element above the diagonal is used up
    }

    // [[2, 1], [1, 2]] takes exactly one rotation with t = 1.
    NRMat a = matrix({{2, 1}, {1, 2}});
    NRVec d(2);
    NRMat v(2, 2);
    int nrot = -1;
    Jacobi(a, d, v, nrot);
    EXPECT_EQ(nrot, 1);
    EXPECT_EQ(values(d), (std::vector<double>{1, 3}));
    EXPECT_EQ(a[1][0], 1.0);
    EXPECT_EQ(a[0][0], 2.0);
}

TEST(NREigen, LargerMatrixIsDecomposedAndSorted)
{
    std::mt19937 random(7);
    std::uniform_real_distribution<double> value(-10, 10);
    for (int n : {3, 5, 8}) {
        SCOPED_TRACE(n);
        NRMat a(n, n);
        for (int i = 0; i < n; ++i)
            for (int j = 0; j <= i; ++j)
                a[i][j] = a[j][i] = value(random);
        const NRMat original(a);
        NRVec d(n);
        NRMat v = EigenSymmetric(a, d, true);
        for (int i = 0; i < n; ++i)
            for (int j = 0; j <= i; ++j)
                EXPECT_EQ(a[i][j], original[i][j]) << "diagonal and lower triangle stay";
        for (int k = 0; k + 1 < n; ++k)
            EXPECT_GE(d[k], d[k + 1]);
        for (int k = 0; k < n; ++k) {
            for (int i = 0; i < n; ++i) {
                double av = 0;
                for (int j = 0; j < n; ++j)
                    av += original[i][j] * v[j][k];
                EXPECT_NEAR(av, d[k] * v[i][k], 1e-10);
            }
            for (int l = 0; l < n; ++l) {
                double dot = 0;
                for (int i = 0; i < n; ++i)
                    dot += v[i][k] * v[i][l];
                EXPECT_NEAR(dot, k == l ? 1.0 : 0.0, 1e-12);
            }
        }
    }
}

TEST(NREigen, SortKeepsLaterOfEqualValuesFirst)
{
    NRVec d(3);
    d[0] = 1;
    d[1] = 2;
    d[2] = 2;
    NRMat v = matrix({{1, 0, 0}, {0, 1, 0}, {0, 0, 1}});
    Eigsrt(d, v);
    EXPECT_EQ(values(d), (std::vector<double>{2, 2, 1}));
    EXPECT_EQ(column(v, 0), (std::vector<double>{0, 0, 1}));
    EXPECT_EQ(column(v, 1), (std::vector<double>{0, 1, 0}));
    EXPECT_EQ(column(v, 2), (std::vector<double>{1, 0, 0}));
}

TEST(NREigen, Failures)
{
    // NaN never meets the convergence tests: all 50 sweeps run.
    NRMat a = matrix({{1, std::nan("")}, {std::nan(""), 1}});
    NRVec d(2);
    NRMat v(2, 2);
    int nrot = 0;
    EXPECT_EQ(internalErrorText([&] { Jacobi(a, d, v, nrot); }),
              "Internal error NR: Too many iterations in routine jacobi");

    // Sizes that do not fit each other are refused instead of overrunning.
    NRMat notSquare(2, 3);
    NRVec d3(3);
    NRMat v3(3, 3);
    EXPECT_EQ(internalErrorText([&] { Jacobi(notSquare, d, v, nrot); }).rfind("Internal error NR: ", 0), 0u);
    EXPECT_EQ(internalErrorText([&] { Eigsrt(d3, v); }).rfind("Internal error NR: ", 0), 0u);
    EXPECT_EQ(internalErrorText([&] { (void)EigenSymmetric(notSquare, d, true); }).rfind("Internal error NR: ", 0), 0u);
}

// The paraboloid's classic example stops early: after a reflection, an extension, a reflection
// (and a failed extension) and a contraction, all three vertices have the value 0.5 and the relative
// spread 0 meets any positive tolerance.
TEST(NRAmoeba, StepsOfTheParaboloidExample)
{
    NRMat p = matrix({{0, 0}, {1, 0}, {0, 1}});
    NRVec y(3);
    RecordingFunction f{{}, paraboloid};
    for (int i = 0; i < 3; ++i) {
        NRVec x(2);
        x[0] = p[i][0];
        x[1] = p[i][1];
        y[i] = paraboloid(x);
    }
    int nfunk = -1;
    Amoeba(p, y, 1e-10, std::ref(f), nfunk);

    EXPECT_EQ(nfunk, 6);
    EXPECT_EQ(f.points, (std::vector<std::vector<double>>{
                            {1, 1}, {1.5, 1.5}, {0.5, 2.5}, {0.25, 3.75}, {2, 3}, {0.5, 1.5}}));
    EXPECT_EQ(row(p, 0), (std::vector<double>{0.5, 1.5}));
    EXPECT_EQ(row(p, 1), (std::vector<double>{0.5, 2.5}));
    EXPECT_EQ(row(p, 2), (std::vector<double>{1.5, 1.5}));
    EXPECT_EQ(values(y), (std::vector<double>{0.5, 0.5, 0.5}));
}

// How ties between values steer the steps. Each case starts from a small simplex, the function is a
// table of values at the points the steps visit, and the run is stopped after the given evaluations.
TEST(NRAmoeba, TiesFollowTheRankingAndStepRules)
{
    using Point = std::vector<double>;
    struct Case {
        const char* what;
        std::vector<Point> simplex;
        std::vector<double> y;
        std::map<Point, double> table; // every other point has the value 10
        std::vector<Point> evaluated;  // the run is stopped after the last of these
        int nfunk;                     // the count when it is stopped
        std::vector<Point> simplexAfter;
        std::vector<double> yAfter;
    };
    const Case cases[] = {
        {"equal first values: vertex 1 is the highest",
         {{0, 0}, {1, 0}, {0, 1}}, {2, 2, 1}, {}, {{-1, 1}}, 2,
         {{0, 0}, {1, 0}, {0, 1}}, {2, 2, 1}},
        {"the highest vertex is never the next-highest; a middling reflection is kept alone",
         {{0, 0}, {1, 0}, {0, 1}}, {3, 1, 2}, {{{1, 1}, 1.5}}, {{1, 1}, {2, 0}}, 3,
         {{1, 1}, {1, 0}, {0, 1}}, {1.5, 1, 2}},
        {"a reflection equal to the next-highest value is contracted",
         {{0, 0}, {1, 0}, {0, 1}}, {1, 2, 3}, {{{1, -1}, 2}, {{0.75, -0.5}, 0.5}},
         {{1, -1}, {0.75, -0.5}, {-0.25, -0.5}}, 4,
         {{0, 0}, {1, 0}, {0.75, -0.5}}, {1, 2, 0.5}},
        {"a contraction equal to the highest value shrinks; the sums follow the moved vertices",
         {{0}, {1}}, {1, 2}, {{{0}, 1}, {{-1}, 3}, {{0.5}, 2}}, {{-1}, {0.5}, {0.5}, {-0.5}}, 5,
         {{0}, {0.5}}, {1, 2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto lookup = [&c](const NRVec& x) {
            const auto it = c.table.find(values(x));
            return it == c.table.end() ? 10.0 : it->second;
        };
        RecordingFunction f{{}, lookup, int(c.evaluated.size()) - 1};
        const int ndim = int(c.simplex[0].size());
        NRMat p(ndim + 1, ndim);
        NRVec y(ndim + 1);
        for (int i = 0; i <= ndim; ++i) {
            for (int j = 0; j < ndim; ++j)
                p[i][j] = c.simplex[i][j];
            y[i] = c.y[i];
        }
        int nfunk = 0;
        EXPECT_THROW(Amoeba(p, y, 1e-6, std::ref(f), nfunk), std::runtime_error);
        EXPECT_EQ(f.points, c.evaluated);
        EXPECT_EQ(nfunk, c.nfunk);
        for (int i = 0; i <= ndim; ++i)
            EXPECT_EQ(row(p, i), c.simplexAfter[i]) << "vertex " << i;
        EXPECT_EQ(values(y), c.yAfter);
    }
}

TEST(NRAmoeba, ConvergesToTheMinimum)
{
    // Offset from 0 so that the relative tolerance can be met near the minimum; not symmetric in x and y.
    auto bowl = [](const NRVec& x) {
        const double u = x[0] - 1, w = x[1] - 2;
        return 3.0 + u * u + 2.5 * w * w + 0.5 * u * w;
    };
    RecordingFunction f{{}, bowl};
    NRMat p = matrix({{0, 0}, {1, 0}, {0, 1}});
    NRVec y(3);
    for (int i = 0; i < 3; ++i) {
        NRVec x(2);
        x[0] = p[i][0];
        x[1] = p[i][1];
        y[i] = bowl(x);
    }
    int nfunk = 0;
    Amoeba(p, y, 1e-10, std::ref(f), nfunk);
    EXPECT_NEAR(p[0][0], 1.0, 1e-4);
    EXPECT_NEAR(p[0][1], 2.0, 1e-4);
    EXPECT_NEAR(y[0], 3.0, 1e-9);
    EXPECT_LE(y[0], y[1]);
    EXPECT_LE(y[0], y[2]);
    EXPECT_EQ(nfunk, int(f.points.size())); // the count is the number of evaluations made
    EXPECT_GT(nfunk, 20);
}

TEST(NRAmoeba, RunsOutOfEvaluations)
{
    // A tolerance of 0 is never undercut (the spread is compared strictly): the run goes to the limit.
    RecordingFunction f{{}, paraboloid};
    NRMat p = matrix({{0, 0}, {1, 0}, {0, 1}});
    NRVec y(3);
    y[0] = 5;
    y[1] = 4;
    y[2] = 2;
    int nfunk = 0;
    EXPECT_EQ(internalErrorText([&] { Amoeba(p, y, 0.0, std::ref(f), nfunk); }), "Internal error NR: NMAX exceeded");
    EXPECT_GE(nfunk, 5000);
    EXPECT_LE(nfunk, 5003);
    EXPECT_EQ(nfunk, int(f.points.size()));
    for (int i = 0; i < 3; ++i) { // the simplex holds its last, consistent state
        NRVec x(2);
        x[0] = p[i][0];
        x[1] = p[i][1];
        EXPECT_EQ(y[i], paraboloid(x));
    }
}

TEST(NRAmoeba, RefusesASimplexOfTheWrongShape)
{
    auto zero = [](NRVec&) { return 0.0; };
    int nfunk = 0;
    NRMat square(2, 2);
    NRVec y2(2);
    EXPECT_EQ(internalErrorText([&] { Amoeba(square, y2, 1e-6, zero, nfunk); }).rfind("Internal error NR: ", 0), 0u);
    NRMat p(3, 2);
    EXPECT_EQ(internalErrorText([&] { Amoeba(p, y2, 1e-6, zero, nfunk); }).rfind("Internal error NR: ", 0), 0u);
}
