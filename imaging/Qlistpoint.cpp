/*
 * Implements the point list: one list colour handed to every point, the points' mean, the
 * principal axis built from their covariance, and a tab-separated dump. Positions are taken as X
 * and Y without the points' offsets.
 */
#include "imaging/Qlistpoint.h"

#include "imaging/Qline.h"
#include "imaging/Qvxnr.h"

#include <QFile>

TQListPoint::TQListPoint()
{
    SetColour(0xFF0000);
}

TQListPoint::TQListPoint(const TQListPoint& source) : TQListTemplate<TQPoint>(source), Colour(source.Colour)
{
}

void TQListPoint::SetColour(int colour)
{
    for (auto& point : List)
        point->Colour = colour;
    Colour = colour;
}

bool TQListPoint::AddPoint(int x, int y, int offsetX, int offsetY)
{
    auto point = std::make_unique<TQPoint>(x, y, offsetX, offsetY);
    point->Colour = Colour;
    // Ownership passes to Add, which refuses only null, so AddPoint returns true.
    return Add(point.release());
}

bool TQListPoint::Centroid(double& x, double& y) const
{
    x = 0;
    y = 0;
    if (List.empty())
        return false;
    double sx = 0, sy = 0;
    for (const auto& point : List) {
        sx += point->X;
        sy += point->Y;
    }
    x = sx / static_cast<double>(List.size());
    y = sy / static_cast<double>(List.size());
    return true;
}

std::unique_ptr<TQLine> TQListPoint::PrincipalAxis() const
{
    double cx, cy;
    if (!Centroid(cx, cy))
        return nullptr;
    double sxx = 0, sxy = 0, syy = 0;
    for (const auto& point : List) {
        const double dx = point->X - cx;
        const double dy = point->Y - cy;
        sxx += dx * dx;
        sxy += dx * dy;
        syy += dy * dy;
    }
    const double n = static_cast<double>(List.size());
    NRMat m(2, 2);
    m[0][0] = sxx / n;
    m[0][1] = sxy / n;
    m[1][0] = sxy / n;
    m[1][1] = syy / n;
    NRVec d(2);
    const NRMat v = EigenSymmetric(m, d, true);
    // Column 0 of the eigenvector matrix gives the direction. Example: points (0, 0) and (2, 0)
    // give centroid (1, 0) and covariance entries 1, 0, 0, so the axis runs along x from (1, 0).
    return std::make_unique<TQLine>(0, 0, cx, cy, cx + v[0][0], cy + v[1][0]);
}

void TQListPoint::SaveAsText(const QString& fileName) const
{
    QFile file(fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return;
    QByteArray text = "i\tx\ty\n";
    for (size_t i = 0; i < List.size(); ++i) {
        text += QByteArray::number(qulonglong(i)) + '\t' + QByteArray::number(List[i]->X) + '\t' +
                QByteArray::number(List[i]->Y) + '\n';
    }
    file.write(text);
}
