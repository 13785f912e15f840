#pragma once
// Unit cad: the image, Bezier, ruler and text shapes. They register with the shape registry under
// their class names ("TMyImage", "TMyPolyBezier", "TMyRuleLine", "TMyText"), so the canvas and the
// stream reader create them without naming them.
#include "canvas/cad.h"

#include <QFont>
#include <QPainterPath>
#include <QStringList>
#include <array>

enum TVAlignment : uint8_t { vaTop, vaMiddle, vaBottom };
enum TTickStyle : uint8_t { tsLine, tsNone };

// Whether the drawing version being read (blanks trimmed) is one of the tags.
bool ReadVersionIn(const TMyShape& shape, std::initializer_list<const char*> tags);

// ---------------------------------------------------------------------------------------------------
// The image shape: a picture inside the four corners, adjusted on every paint.

// A 24-bit copy of the picture made grey ((b + g + r) div 3), with the contrast (-255..255) and the
// brightness (-255..255) applied to every byte and mirrored as asked. The picture itself is unchanged.
TBitmap AdjustedPicture(const TBitmap& picture, bool grey, int contrast, int brightness, bool flipHorz,
                        bool flipVert);

class TMyImage : public TMyRectangle {
public:
    explicit TMyImage(TMyCAD* owner);
    QString ClassName() const override { return QStringLiteral("TMyImage"); }

    const TBitmap& Bitmap() const { return m_bitmap; }
    // Takes a 24-bit copy of the picture (the caller's image is not changed) and places corners 1 to 3
    // from corner 0 by its size; a null image empties the picture and leaves the corners.
    void SetBitmap(const QImage& image);
    bool Border() const { return m_border; }
    void SetBorder(bool v) { m_border = v; }
    int Brightness() const { return m_brightness; }
    // Values outside -255..255 are ignored.
    void SetBrightness(int v);
    int Contrast() const { return m_contrast; }
    void SetContrast(int v);
    bool GrayScale() const { return m_grayScale; }
    void SetGrayScale(bool v) { m_grayScale = v; }
    bool Transparent() const { return m_transparent; }
    // Also the picture's transparency; on sets its transparent mode to automatic.
    void SetTransparent(bool v);

    void CopyShape(const TMyShape& source) override;
    void Draw(TCanvas& canvas) override;

protected:
    bool ReadRecord(CadReader& in) override;
    void WriteRecord(CadWriter& out) override;
    void AssignState(const TMyShape& other) override;

private:
    // The picture as it is shown (grey, contrast, brightness, mirrored), kept between paints.
    const TBitmap& Adjusted();

    TBitmap m_bitmap;
    TBitmap m_adjusted;
    std::array<int, 6> m_adjustedKey{};
    qint64 m_adjustedFrom = 0;
    bool m_border = false;
    int m_brightness = 0;
    int m_contrast = 0;
    bool m_grayScale = false;
    bool m_transparent = false;
};

// ---------------------------------------------------------------------------------------------------
// The Bezier shape: a chain of cubic segments; point 0 is the start and each segment adds two control
// points and an end point (3k + 1 points when complete).

class TMyPolyBezier : public TMyShape {
public:
    explicit TMyPolyBezier(TMyCAD* owner) : TMyShape(owner) {}
    QString ClassName() const override { return QStringLiteral("TMyPolyBezier"); }

    // Appends the clicked point; after each completed segment the anchor is placed halfway between
    // the control points on either side of it, which keeps the joint smooth.
    void AddPoint(QPoint point) override;
    // After a finishing double click (last two points equal): removes one, pads the chain to 3k + 1
    // points with the mouse point (zoomed pixels) and gives true.
    bool IsCompleteAt(Qt::MouseButton button, QPoint point) override;
    // The same with the last point as the mouse point.
    bool IsComplete() override;
    void DrawCreateTrace(TCanvas& canvas, QPoint p1, QPoint p2) override;
    void DrawMoveTrace(TCanvas& canvas, QPoint from, QPoint to) override;
    void DrawRotateTrace(TCanvas& canvas, TMyPoint centre, double angle) override;
    void ResizeByHotPoint(QPoint from, QPoint to) override;
    void DrawResizeTrace(TCanvas& canvas, QPoint from, QPoint to) override;
    void DrawHotPoints(TCanvas& canvas) override;
    int HotPointAt(QPoint point) override;
    bool ContainsPoint(QPoint point) override;
    void Draw(TCanvas& canvas) override;

    // The points of the trace while drawing: the zoomed points padded with the mouse point to
    // ((n - 4) div 3 + 1) * 3 + 4.
    TArrPoint CreateTracePoints(QPoint mouse);
    // The zoomed points after dragging the grabbed hot point from one mouse point to another, and the
    // handle line through the joint (indices, -1 when there is none).
    struct Dragged {
        TArrMyPoint Points;
        int LineFrom = -1, LineTo = -1;
    };
    Dragged DraggedPoints(QPoint from, QPoint to);
    // The curve through the points (moveTo, then one cubic per three points).
    static QPainterPath CurvePath(const TArrPoint& points);
};

// ---------------------------------------------------------------------------------------------------
// The ruler: a line with arrow heads, end ticks and a label with its length or a user text.

class TMyRuleLine : public TMyLine {
public:
    explicit TMyRuleLine(TMyCAD* owner);
    QString ClassName() const override { return QStringLiteral("TMyRuleLine"); }
    bool ShowsInfoText() const override { return false; }

    bool ShowUserInfo() const { return m_showUserInfo; }
    void SetShowUserInfo(bool v) { m_showUserInfo = v; }
    TTickStyle TickStyle() const { return m_tickStyle; }
    void SetTickStyle(TTickStyle v) { m_tickStyle = v; }
    QString UserInfo() const { return m_userInfo; }
    void SetUserInfo(const QString& v) { m_userInfo = v; }

    void CopyShape(const TMyShape& source) override;
    // Sets Angle (and Info without a user text) from the first two points, then draws.
    void Draw(TCanvas& canvas) override;
    // With the ticks and the label.
    QRectF PaintedBounds(TCanvas& canvas) override;

    // The direction of p0 -> p1 from the positive X axis toward positive Y, 0 to 2 pi.
    static double Direction(TMyPoint p0, TMyPoint p1);
    // Where ticks and label go for a label of the given size, all in zoomed pixels.
    struct Layout {
        double Angle = 0;        // the direction of the line
        double TextAngle = 0;    // the label's angle: never upside down
        QString Label;
        std::array<QPoint, 4> Ticks{};   // two segments: 0-1 at the start, 2-3 at the end
        QPoint LabelPos;
    };
    Layout ComputeLayout(const std::function<QSize(const QString&)>& extent);

protected:
    bool ReadRecord(CadReader& in) override;
    void WriteRecord(CadWriter& out) override;
    void AssignState(const TMyShape& other) override;

private:
    bool m_showUserInfo = false;
    TTickStyle m_tickStyle = tsLine;
    QString m_userInfo;
};

// ---------------------------------------------------------------------------------------------------
// The text shape: lines of text inside the four corners.

class TMyText : public TMyRectangle {
public:
    explicit TMyText(TMyCAD* owner) : TMyRectangle(owner) {}
    QString ClassName() const override { return QStringLiteral("TMyText"); }
    bool ShowsInfoText() const override { return false; }

    TAlignment HAlignment() const { return m_hAlignment; }
    void SetHAlignment(TAlignment v) { m_hAlignment = v; }
    bool IsBorder() const { return m_isBorder; }
    void SetIsBorder(bool v) { m_isBorder = v; }
    bool IsSolid() const { return m_isSolid; }
    void SetIsSolid(bool v) { m_isSolid = v; }
    const QStringList& Lines() const { return m_lines; }
    void SetLines(const QStringList& lines) { m_lines = lines; }
    TVAlignment VAlignment() const { return m_vAlignment; }
    void SetVAlignment(TVAlignment v) { m_vAlignment = v; }
    bool WordWrap() const { return m_wordWrap; }
    void SetWordWrap(bool v) { m_wordWrap = v; }

    void CopyShape(const TMyShape& source) override;
    // The base flip, then the corners trade places so that the text keeps reading left to right.
    void FlipHorz() override;
    void FlipVert() override;
    // A text shape keeps its Info (it never gets an area caption).
    void UpdateMeasureCaption() override {}
    // The corners set to the bounding box in reading order: (left, top), (right, top), (right, bottom),
    // (left, bottom), whichever way the box was drawn.
    void NormalizeCorners();
    void Draw(TCanvas& canvas) override;
    // With lines wider than the box.
    QRectF PaintedBounds(TCanvas& canvas) override;

    // Entries wider than the width broken character by character (a character wider than the width
    // alone on a line); entries that fit stay whole.
    static QStringList WrapLines(const QStringList& lines, int width, const std::function<QSize(const QString&)>& extent);
    // The lines to draw with their unrotated top-left positions, for a box of W x H pixels whose
    // unrotated top-left corner is o; with no lines, the info text centred.
    struct Placed {
        QString Text;
        QPointF Pos;
    };
    // With a font, the wrapped lines are kept for the next layout until the lines, W or the font change.
    std::vector<Placed> LayoutLines(int W, int H, QPointF o, const std::function<QSize(const QString&)>& extent,
                                    const QFont* font = nullptr) const;

protected:
    bool ReadRecord(CadReader& in) override;
    void WriteRecord(CadWriter& out) override;
    void AssignState(const TMyShape& other) override;

private:
    void SwapCorners(int a, int b);
    QStringList WrappedLines(int width, const std::function<QSize(const QString&)>& extent, const QFont& font) const;
    // The lines as they are drawn on the canvas: each with its turned, rounded top-left corner.
    std::vector<Placed> PlacedOnCanvas(TCanvas& canvas, const QFont& font);

    TAlignment m_hAlignment = taCenter;
    bool m_isBorder = false;
    bool m_isSolid = true;
    QStringList m_lines;
    TVAlignment m_vAlignment = vaMiddle;
    bool m_wordWrap = false;
    mutable std::optional<QStringList> m_wrapped;
    mutable int m_wrapWidth = 0;
    mutable QFont m_wrapFont;
    mutable QStringList m_wrapSource;
};
