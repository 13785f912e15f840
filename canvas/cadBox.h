#pragma once
// The four-corner shape behaviour that the image and text shapes build on: two clicks give the
// corners 0 top-left, 1 top-right, 2 bottom-right, 3 bottom-left of the unrotated box; the centre is
// where the diagonals cross; the hit test is the corner polygon; the four corners are hot points.
// It is the part of the rectangle shape these two classes need, kept apart so that they can move
// onto the full rectangle class unchanged.
#include "canvas/cad.h"

class TMyBoxShape : public TMyShape {
public:
    using TMyShape::TMyShape;

    void AddPoint(QPoint point) override;
    bool IsComplete() override;
    TMyPoint GetCenter() override;
    TMyPoint GetZoomedCenter() override;
    bool ContainsPoint(QPoint point) override;
    int HotPointAt(QPoint point) override;
    void ResizeByHotPoint(QPoint from, QPoint to) override;
    void DrawHotPoints(TCanvas& canvas) override;
    void DrawCreateTrace(TCanvas& canvas, QPoint p1, QPoint p2) override;
    void DrawMoveTrace(TCanvas& canvas, QPoint from, QPoint to) override;
    void DrawRotateTrace(TCanvas& canvas, TMyPoint centre, double angle) override;
    // The corner polygon, outlined and filled; then the caption and the info text, except for text shapes.
    void Draw(TCanvas& canvas) override;

protected:
    // The four corners zoomed and rounded (fewer when the shape has fewer points).
    TArrPoint ZoomedCorners();
    void DrawOutline(TCanvas& canvas, const TArrMyPoint& zoomedCorners);
};
