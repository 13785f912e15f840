#pragma once
// The binary-mask region: a rectangular mask of Width x Height elements placed in the picture by its
// offset. 0 means not in the region, 1 in the region. Operations that test membership treat every
// non-zero element as set, except the labelling (and SplitComponents and FillHoles, built on it),
// which takes only elements equal to 1. Base of the value regions.
//
// A region of width or height 0 holds no plane; every operation then touches no element.
#include "imaging/Qlisttemplate.h"
#include "imaging/Qobject.h"
#include "imaging/Qplane.h"

#include <QColor>
#include <QImage>

#include <algorithm>
#include <memory>
#include <vector>

class TQROIL : public TQObject {
public:
    int Width = 0;
    int Height = 0;
    TQPlane<unsigned char> Mask;   // [x][y]; null when the region has no plane

    TQROIL();                          // 0 x 0, no plane
    TQROIL(int width, int height);     // plane of 0 elements; a negative size is taken as 0
    TQROIL(const TQROIL& source);      // surface link, offsets, size and a deep copy of the mask
    ~TQROIL() override;

    // Stores the link; when the surface has AutoGrow set, widens its bitmap to Width, then makes it
    // higher to Height, where it is smaller (the offset is not taken into account).
    void SetImage(TQImage* value) override;
    // Paints every set element white into target at (OffsetX + x, OffsetY + y); elements outside the
    // bitmap are skipped.
    void Draw(QImage* target) override;
    // Offsets, size and a deep copy of the mask of source (when it is a mask region); true.
    bool Assign(TQObject* source) override;
    // A new region of this class (each value region returns its own), width x height.
    virtual TQROIL* NewInstance(int width, int height) const;
    // New size and a new plane (0 elements); a negative size is taken as 0.
    virtual void SetSize(int width, int height);
    // Copies the elements of other where the two overlap, placed by their offsets: only its set
    // elements (the overlay only ever sets), or with all every overlapping element. True.
    virtual bool Overlay(TQROIL* other, bool all);

    // Resampling, corner-aligned (target corners map onto source corners). Mode 0 bilinear (set as
    // soon as a neighbour with non-zero weight is set), 1 nearest. Another mode is reported once and
    // leaves the target elements 0. A target width or height of 1 maps to source position 0, a source
    // of width or height 1 is sampled with weight 1, a target size of 0 leaves an empty region.
    virtual void Resize(int width, int height, char mode);
    // Resize(trunc(Width * factor), trunc(Height * factor), mode).
    virtual void Scale(double factor, char mode);
    // Turns the mask by angle degrees, anticlockwise on screen; angles of 0, 90, 180 and 270 (after
    // bringing the angle into [0, 360)) are exact. A non-finite angle changes nothing.
    virtual void Rotate(double angle, char mode);

    void Fill(unsigned char value);
    void SetBorder(unsigned char value);   // first and last column and row := value
    void Invert();                         // 1 where 0, else 0
    // Same size only: element := 1 where it or other's is non-zero, else 0; true when a stored value
    // changed. Different sizes: false, nothing changes.
    bool OrWith(const TQROIL* other);
    // Number of set elements; with all, Width x Height.
    int Area(bool all) const;
    // Mean column and row of the set elements (offset not added); (0, 0) and false without any.
    bool Centroid(double& x, double& y) const;
    // Area, perimeter and circularity by 2 x 2 bit quads (Gray); false when the area is 0. Values
    // that cannot be computed stay -1.0.
    bool BitQuadMeasures(double& area, double& perimeter, double& circularity) const;
    double BitQuadArea() const;

    // Size of the bounding box of the mask turned by angle degrees.
    void RotatedSize(double angle, int& width, int& height) const;
    // Quarter turns (k taken modulo 360): 90 moves (x, y) to (y, Width - 1 - x), 270 to
    // (Height - 1 - y, x); Width and Height swap. Other values change nothing. Value regions turn
    // their values with the mask.
    virtual void Rotate90or270(int angle);
    // Half turn: (x, y) to (Width - 1 - x, Height - 1 - y); value regions turn their values too.
    virtual void Flip180();

    // Breadth-first labelling of the elements equal to 1. labels: 0 for such elements that were not
    // reached, -1 elsewhere, else 1 .. count - 1 in seed order (columns left to right, rows top to
    // bottom). count is the number of components + 1; the boxes hold count entries, entry 0 and
    // entries of empty labels keeping (Width, -1, Height, -1). Connectivity 0: 4 neighbours, else 8.
    // Steps the status object's slot 4 once per component search that starts at a column divisible
    // by RowsPerStep; stops (keeping the complete components so far) when it returns true.
    bool Label(TQPlane<int>& labels, std::vector<int>& xMin, std::vector<int>& xMax, std::vector<int>& yMin,
               std::vector<int>& yMax, int& count, char connectivity) const;
    // One region per component (of this region's class, in label order), each the component's box
    // placed at its picture position.
    std::unique_ptr<TQListTemplate<TQROIL>> SplitComponents(char connectivity) const;
    // Sets every background area that does not reach the frame; the frame is cleared first (and
    // stays clear). True when an element changed.
    bool FillHoles(char connectivity);
    // target := 0, then every item of list overlaid in list order; true.
    static bool PasteComponents(TQListTemplate<TQROIL>* list, TQROIL* target);

    // Sampling of the mask at a source position (see Resize).
    unsigned char SampleBilinear(double x, double y) const;
    unsigned char SampleNearest(double x, double y) const;

protected:
    // Paints every set element as a grey pixel of greyAt(x, y) (0 .. 255) into target at
    // (OffsetX + x, OffsetY + y), clipped to the picture; 24-bit pictures get their bytes written.
    template <class GreyAt>
    void PaintGrey(QImage* target, GreyAt greyAt) const
    {
        if (!target || target->isNull() || !Mask)
            return;
        const int rows = std::min(Height, target->height() - OffsetY);
        const int columns = std::min(Width, target->width() - OffsetX);
        const bool bytes24 = target->format() == QImage::Format_BGR888 || target->format() == QImage::Format_RGB888;
        for (int y = std::max(0, -OffsetY); y < rows; ++y) {
            uchar* line = bytes24 ? target->scanLine(OffsetY + y) : nullptr;
            for (int x = std::max(0, -OffsetX); x < columns; ++x) {
                if (!Mask[x][y])
                    continue;
                const int grey = greyAt(x, y);
                if (line) {
                    uchar* pixel = line + 3 * size_t(OffsetX + x);
                    pixel[0] = pixel[1] = pixel[2] = uchar(grey);
                } else {
                    target->setPixelColor(OffsetX + x, OffsetY + y, QColor(grey, grey, grey));
                }
            }
        }
    }

    // Reports an undefined interpolation mode (once per operation).
    static void ReportUndefinedMode();
};
