#pragma once
// A list of points with one colour, its centroid, its principal axis and a text dump.
#include "imaging/Qlisttemplate.h"
#include "imaging/Qpoint.h"

#include <QString>
#include <memory>

class TQLine;

class TQListPoint : public TQListTemplate<TQPoint> {
public:
    int Colour = 0xFF0000;   // given to every point held and to points made by AddPoint

    TQListPoint();
    TQListPoint(const TQListPoint& source);   // deep copy of the points, Colour copied

    // Every point's colour and the list's colour := colour.
    void SetColour(int colour);
    // Appends a new point with the list's colour; true.
    bool AddPoint(int x, int y, int offsetX, int offsetY);
    // Means of the points' X and Y (offsets not added); (0, 0) and false without points.
    bool Centroid(double& x, double& y) const;
    // The unit segment from the centroid along the direction of largest spread (eigenvector of the
    // largest eigenvalue of the covariance matrix, divided by n), offset (0, 0); null without points.
    std::unique_ptr<TQLine> PrincipalAxis() const;
    // Writes "i\tx\ty\n", then "index\tX\tY\n" per point; writes nothing when the file cannot be
    // opened for writing.
    virtual void SaveAsText(const QString& fileName) const;
};
