#include "analysis/Analysisdata.h"

#include <cmath>
#include <vector>

TAnalysisData::TAnalysisData(int width, int height) : TPVImageData(width, height) {}

TAnalysisData::TAnalysisData(const TAnalysisData& other) : TPVImageData(other) {}

TAnalysisData::~TAnalysisData()
{
    // Null except after a BuildAngleTables that no FeretDiameters followed.
    delete[] CosTable;
    delete[] SinTable;
}

void TAnalysisData::BuildAngleTables(int n)
{
    delete[] CosTable;
    delete[] SinTable;
    CosTable = nullptr;
    SinTable = nullptr;
    const size_t count = n > 0 ? size_t(n) : 0;
    CosTable = new double[count];
    SinTable = new double[count];
    const double s = 1.5707963267948966 / n;
    for (int i = 0; i < n; ++i) {
        CosTable[i] = std::cos(i * s);
        SinTable[i] = std::sin(i * s);
    }
}

bool TAnalysisData::FeretDiameters(int n, double* min, double* max, double* ratio)
{
    BuildAngleTables(n);
    double lo = 1e39, hi = -1e39, r = -1e39;
    const int count = Boundary.Count;
    if (count > 0) {
        std::vector<int> xs(static_cast<size_t>(count)), ys(static_cast<size_t>(count));
        for (int k = 0; k < count; ++k) {
            xs[size_t(k)] = Boundary.X[k];
            ys[size_t(k)] = Boundary.Y[k];
        }
        for (int i = 0; i < n; ++i) {
            const double c = CosTable[i], s = SinTable[i];
            double uMin = 1e39, uMax = -1e39, vMin = 1e39, vMax = -1e39;
            for (int k = 0; k < count; ++k) {
                const double x = xs[size_t(k)], y = ys[size_t(k)];
                const double u = x * c - y * s;
                const double v = x * s + y * c;
                if (u < uMin)
                    uMin = u;
                if (u > uMax)
                    uMax = u;
                if (v < vMin)
                    vMin = v;
                if (v > vMax)
                    vMax = v;
            }
            const double wu = 1.0 + uMax - uMin;
            const double wv = 1.0 + vMax - vMin;
            if (wu < lo)
                lo = wu;
            if (wv < lo)
                lo = wv;
            if (wu > hi)
                hi = wu;
            if (wv > hi)
                hi = wv;
        }
        if (hi > 0.0)
            r = lo / hi;
    }
    if (min)
        *min = lo;
    if (max)
        *max = hi;
    if (ratio)
        *ratio = r;
    delete[] CosTable;
    delete[] SinTable;
    CosTable = nullptr;
    SinTable = nullptr;
    return true;
}
