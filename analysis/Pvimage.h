#pragma once
// The picture holder and the view that shows a picture.
//
// TPVImage holds one picture: it loads a picture file (or takes a BMP file in memory), shows it in an
// ImageView, keeps a complete copy as a BMP file in memory (BmpStream), knows the scale between the
// picture and the view, and draws lines, rectangles and pixels over the picture in picture coordinates.
// Drawing changes the view's bitmap only, never BmpStream, so Reload removes it.
//
// BmpStream is a complete BMP file: 14-byte file header, 40-byte information header, then the pixel
// rows. Readers take the offset of the pixel data from byte 10 (32-bit little-endian), the bits per
// pixel from byte 28 (16-bit) and the row order from the sign of the height at byte 22 (positive:
// bottom-up, negative: top-down); rows are padded to a multiple of 4 bytes. The holder writes its own
// streams with 32 bits per pixel (blue, green, red, 255), rows top-down and the pixel data at byte 64:
// the bytes of the view's bitmap, which shows them without a copy of its own until something draws
// on it.
#include <QByteArray>
#include <QImage>
#include <QLabel>
#include <QRectF>
#include <QString>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

class TLinie;

// A BMP file of a picture: 24 bits per pixel, rows bottom-up and padded to 4 bytes, no compression.
// Empty for a null picture.
QByteArray BmpFromImage(const QImage& image);
// The same into bmp, written over where it is when it has the file's size and nothing shares it
// (empty when the picture is null or cannot be written).
void BmpFromImage(const QImage& image, QByteArray& bmp);
// The picture of a BMP file in memory (trailing bytes after the pixel data are ignored), as
// QImage::Format_RGB32; a null image when the bytes are no readable BMP file.
QImage ImageFromBmp(const QByteArray& bmp);
// A picture holder's stream of a picture: 32 bits per pixel (blue, green, red, 255), rows top-down, the
// pixel data at byte 64. Empty for a null picture or one too large for a BMP file (or for memory).
// With bottomUp the picture's rows are taken from the last to the first.
QByteArray StreamFromImage(const QImage& image, bool bottomUp = false);
// A Format_RGB32 picture that reads the pixels of such a stream in place (it keeps the stream's bytes
// alive; drawing on it makes a copy of its own first). Null when bmp is not a stream of that layout
// and of width x height pixels, or its pixels are not aligned for the picture.
QImage ImageOverStream(const QByteArray& bmp, int width, int height);
// The picture of a BMP file in memory of width x height pixels: read in place where it is a holder's
// stream (ImageOverStream), else decoded (ImageFromBmp); null when it is neither.
QImage ImageOfStream(const QByteArray& bmp, int width, int height);

// Which pixels of a picture a view's bitmap holds when the bitmap is made at the size the picture is
// shown: the picture is drawn into a rectangle of the scaled size by Qt's nearest-neighbour scaling (as a
// stretched view draws a whole bitmap), and the bitmap is the part of that rectangle that is seen. Column
// i of the bitmap shows picture column Columns[i], row j picture row Rows[j] (both non-decreasing).
// Default: none (the bitmap is the picture itself).
struct TViewSampling {
    std::vector<int> Columns;
    std::vector<int> Rows;
    QPoint Origin;   // where the bitmap's top left lies in the scaled rectangle

    // The sampling of part (clipped to the scaled rectangle) of a picture scaled to scaled.
    static TViewSampling Of(QSize picture, QSize scaled, QRect part);
    // The same where the whole picture is drawn over target (control coordinates), the bitmap being the
    // pixels of part that the drawing reaches (Origin: the first of them).
    static TViewSampling Of(QSize picture, const QRectF& target, QRect part);
    bool IsNone() const { return Columns.empty() && Rows.empty(); }
    QSize Size() const { return QSize(int(Columns.size()), int(Rows.size())); }
    // The bitmap columns [first, second) that show picture columns of [x0, x1); rows alike.
    std::pair<int, int> ColumnSpan(qint64 x0, qint64 x1) const;
    std::pair<int, int> RowSpan(qint64 y0, qint64 y1) const;
    // The bitmap from the whole picture (Format_RGB32); null when the picture is null.
    QImage Sample(const QImage& picture) const;
};

// The bitmap of a sampling from a BMP file in memory of a picture, read in place (uncompressed 24 or 32
// bits per pixel) or decoded; null when the bytes are no readable BMP file.
QImage SampleBmp(const QByteArray& bmp, const TViewSampling& sampling);
// The size of the picture of a BMP file in memory; an empty size when its headers cannot be read.
QSize BmpPictureSize(const QByteArray& bmp);

// A pixel of a picture with the value it had before something was drawn over it.
struct TPixelNote {
    int x, y;
    QRgb value;
};

// The BMP file of a view's picture, as BmpFromImage writes it. It may hold the picture instead, sharing
// its pixels with the view's bitmap until either is drawn on, and write the file only when it is read.
class TPictureStream {
public:
    // Holds the picture; its file is written on the first read. With notes: the file is that of the
    // picture as it was before the noted pixels were drawn (notes in the order drawn: the first note of
    // a pixel holds its value before).
    void SetPicture(const QImage& picture, std::vector<TPixelNote> notes = {});
    // Where this stream holds the same picture as marked (whose file is that picture's, without notes),
    // it takes marked's file, written now, in place of the picture: its own file is made of that one
    // with its notes when it is read.
    void SettleOnto(const TPictureStream& marked);
    // Writes the file of the picture now, into the memory the stream has where it fits.
    void Write(const QImage& picture);
    // The file, written from a held picture on the first read (the picture is let go then).
    const QByteArray& Bytes() const;
    operator const QByteArray&() const { return Bytes(); }
    // Whether the file is empty, without writing it.
    bool isEmpty() const;
    // A held picture written as its file and let go, so that the view's memory is no longer read.
    void Settle() const;
    bool operator==(const TPictureStream& other) const { return Bytes() == other.Bytes(); }
    bool operator==(const QByteArray& other) const { return Bytes() == other; }
    // The picture held, until the file is read (null after that, or when none was set).
    const QImage& Bitmap() const { return m_picture; }
    // The size of the picture held or written.
    QSize Size() const { return m_size; }
    // The bitmap of a sampling of the picture whose file this is, made without writing the file.
    QImage Sample(const TViewSampling& sampling) const;

private:
    mutable QImage m_picture;
    mutable std::vector<TPixelNote> m_notes;   // set back in the file when it is read
    mutable QByteArray m_bmp;
    QSize m_size;   // of the picture held or written
};

// A picture made when it is asked for: a picture held as it is, or a holder's stream with single
// pixels set over it. The stream's bytes are shared with the holder (no copy while the holder leaves
// them unchanged), so that keeping the picture costs no memory of its own.
class TWorkingPicture {
public:
    TWorkingPicture() = default;
    explicit TWorkingPicture(const QImage& picture) : m_picture(picture) {}
    // A holder's stream of width x height pixels (StreamFromImage's layout), no pixels set yet.
    TWorkingPicture(const QByteArray& stream, int width, int height);
    // Sets the pixels (x + offsetX, y + offsetY) of points to value, those outside the picture left out,
    // after any set before.
    void SetPixels(const int* x, const int* y, int count, int offsetX, int offsetY, QRgb value);
    bool isNull() const { return m_picture.isNull() && m_stream.isEmpty(); }
    QSize size() const { return m_picture.isNull() ? QSize(m_width, m_height) : m_picture.size(); }
    // The picture in format (null when there is none or it cannot be made).
    QImage Picture(QImage::Format format = QImage::Format_RGB32) const;

private:
    QImage m_picture;
    QByteArray m_stream;
    int m_width = 0;
    int m_height = 0;
    struct Pixel {
        int x, y;
        QRgb value;
    };
    std::vector<Pixel> m_pixels;
};

// The image control: shows its bitmap, at its own size at the top left or stretched over the whole
// control. Its bitmap is the drawing surface in picture coordinates (QImage::Format_RGB32); who draws on
// it calls update(). Mouse positions are reported in control coordinates.
class ImageView : public QLabel {
    Q_OBJECT
public:
    explicit ImageView(QWidget* parent = nullptr);
    ~ImageView() override;

    QImage& Bitmap() { return m_bitmap; }
    const QImage& Bitmap() const { return m_bitmap; }
    // Takes a picture (converted to the bitmap's format) and repaints.
    void SetBitmap(const QImage& image);
    // Takes a picture of the bitmap's format; repaints only when repaint is true (the caller knows
    // whether what is shown changes).
    void ReplaceBitmap(const QImage& image, bool repaint);
    // Loads the bitmap from a BMP file in memory and repaints; false (bitmap unchanged) when the bytes
    // are no readable BMP file.
    bool LoadBitmapFromBmp(const QByteArray& bmp);
    // The bitmap as a BMP file (24 bits per pixel).
    QByteArray SaveBitmapToBmp() const;

    // Gives the bitmap memory of its own that drawing changes in place, when it reads memory it does
    // not own (a picture holder's stream): its pixels are copied into the view's drawing memory, which
    // is kept and used again for the next picture of the same size once no picture reads it.
    void MakeBitmapDrawable();

    bool Stretch() const { return m_stretch; }
    void SetStretch(bool stretch);
    // The bitmap is the part of a larger picture seen at origin (control coordinates): it is drawn there
    // at its own size, whatever the stretch. No origin: the bitmap is the whole picture.
    void SetPartOrigin(std::optional<QPoint> origin);
    const std::optional<QPoint>& PartOrigin() const { return m_partOrigin; }

    QSize sizeHint() const override;

signals:
    void clicked();
    void mousePressed(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, int x, int y);
    void mouseMoved(Qt::KeyboardModifiers modifiers, int x, int y);
    void mouseReleased(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, int x, int y);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    struct DrawingMemory;
    QImage m_bitmap;
    std::shared_ptr<DrawingMemory> m_drawingMemory;   // one reference per picture over it, and this one
    QSize m_geometrySize;   // the bitmap size of the last geometry update by ReplaceBitmap
    bool m_stretch = false;
    bool m_pressed = false;
    std::optional<QPoint> m_partOrigin;
};

class TPVImage {
public:
    // Loads the picture file into the view; LoadFailed tells whether that failed. The scales are
    // computed from the view's size at this moment (ComputeScales takes them again).
    TPVImage(ImageView* view, int kind, const QString& fileName);
    // Shows a BMP file in memory (null: a message, and LoadFailed); FileName is "xxx".
    TPVImage(ImageView* view, int kind, const QByteArray* bmp);
    // Holds no picture of its own: one of that size which the owner holds elsewhere and shows the part it
    // samples (Sampling); BmpStream stays empty, FileName is "xxx"; LoadFailed for an empty size.
    TPVImage(ImageView* view, int kind, QSize size);
    // Frees BmpStream; never the view.
    virtual ~TPVImage();
    TPVImage(const TPVImage&) = delete;
    TPVImage& operator=(const TPVImage&) = delete;

    int Kind = 0;              // tag of the creator, kept and not interpreted
    QString FileName;          // the picture file; "xxx" for a holder made from a BMP file in memory
    double ScaleX = 0.0;       // picture width / view width
    double ScaleY = 0.0;       // picture height / view height
    int Width = 0;             // picture size in pixels; 0 until a picture is loaded
    int Height = 0;
    QByteArray BmpStream;      // the whole picture as a BMP file (owned)
    // While set, every pixel that DrawPixel or DrawLine is about to change is noted here first, with the
    // value it has (a line notes the pixels of its pen's bounding rectangle).
    std::vector<TPixelNote>* PixelNotes = nullptr;
    bool LoadFailed = false;   // the load at construction failed
    ImageView* View = nullptr; // shows the picture; its bitmap is the drawing surface (not owned)
    // Where the view's bitmap is made at the size the picture is shown: which picture pixels it holds.
    // Drawing in picture coordinates sets the bitmap pixels that show the pixels drawn. None: the
    // bitmap is the picture.
    TViewSampling Sampling;

    // Loads FileName (through a fresh TVXFreeImage) into the view and BmpStream.
    virtual bool LoadFromFile();
    // Shows a BMP file in memory and keeps a copy in BmpStream.
    virtual bool LoadFromStream(const QByteArray* bmp);
    // The view's bitmap again from BmpStream, repainted (removes everything drawn).
    virtual void Reload();
    // Pen width trunc((ScaleX + ScaleY + 1) * 0.5), so that lines stay visible when the view shows the
    // picture reduced.
    virtual void DrawLine(int x1, int y1, int x2, int y2, int colour);
    // The segment moved by its offset, its ends truncated toward zero.
    virtual void DrawLineShifted(const TLinie* line, int colour);
    // exact: the one pixel; otherwise a block of trunc(ScaleX) + 1 by trunc(ScaleY) + 1 pixels centred on
    // the pixel (an even side reaches one further right or down), so that a marked pixel stays visible
    // in a reduced view and is shown where it lies.
    virtual void DrawPixel(int x, int y, int colour, bool exact);
    // DrawPixel at (x[k] + dx, y[k] + dy) for k = 0 .. count - 1, in that order.
    void DrawPixels(const int* x, const int* y, int count, int dx, int dy, int colour, bool exact);
    virtual void DrawRectangle(int x1, int y1, int x2, int y2, int colour);
    // The view's bitmap as a BMP file; false when it cannot be written.
    virtual bool SaveToFile(const QString& fileName);
    // Every pixel byte of BmpStream, row padding included, set to 140, 80, 20 (further bytes 0, except
    // the fourth byte of the holder's own 32-bit top-down stream, which stays 255); then Reload.
    virtual void FillPicture();
    // A view position to a picture position (truncated toward zero).
    virtual int ToImageX(int x);
    virtual int ToImageY(int y);
    // The scales from the view's present size: the owner calls it once the view has the size it shows
    // the picture at (a view not laid out yet has some size of its own).
    void ComputeScales();

protected:
    // A holder of source's picture without loading it again: the same FileName, size and stream, the
    // view showing the stream; LoadFailed when source holds no picture.
    TPVImage(ImageView* view, int kind, const TPVImage& source);
    // Whether the view's bitmap is, untouched, the one a load or Reload made from BmpStream.
    bool ViewShowsStream() const;
    // Records that the view's bitmap now shows BmpStream as it is.
    void NoteViewShowsStream();
    // Whether the view's bitmap reads BmpStream's own bytes (no copy of its own).
    bool ViewReadsStream() const;
    // Before BmpStream is written: a view that reads the stream's bytes lets go of them (its bitmap is
    // null until ShowStream), so that the write copies nothing. No repaint happens in between.
    void ReleaseStreamFromView();
    // The view's bitmap shows BmpStream as it is (reading its bytes where the layout allows, else a
    // decoded copy); repaints when repaint is true. False when the stream is no readable BMP file.
    bool ShowStream(bool repaint);
    // After a load into picture: the view lets go of its old bitmap, BmpStream is made from picture
    // (which is released), and the view reads the stream. False when the stream cannot be made.
    // bottomUp: the picture's rows are stored from the bottom up.
    bool KeepPicture(QImage& picture, bool bottomUp = false);
    // True when a load left a picture (a conversion that ran out of memory leaves none).
    bool HoldsPicture() const { return !BmpStream.isEmpty() && Width > 0 && Height > 0; }
    int PenWidth() const;
    // Notes the pixels of the rectangle [left, right) x [top, bottom), clipped to the view's bitmap,
    // with their values, where PixelNotes is set.
    void NotePixels(qint64 left, qint64 top, qint64 right, qint64 bottom);

private:
    qint64 m_streamKey = 0;   // the bitmap's cache key when it last showed BmpStream untouched
};
