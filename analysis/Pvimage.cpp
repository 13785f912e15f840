#include "analysis/Pvimage.h"

#include "analysis/Linie.h"
#include "analysis/Picturememory.h"
#include "analysis/Pvimagedata.h"
#include "analysis/Vxfreeimage.h"
#include "imaging/Qobject.h"
#include "platform/Dialogs.h"
#include "platform/MessageFormat.h"
#include "platform/Services.h"
#include "settings/Language.h"

#include <QFile>
#include <QFileInfo>
#include <QMouseEvent>
#include <QPainter>
#include <QPen>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <numeric>
#include <tuple>
#include <type_traits>

namespace {

constexpr int kFileHeaderSize = 14;
constexpr int kInfoHeaderSize = 40;
constexpr int kHeadersSize = kFileHeaderSize + kInfoHeaderSize;

void PutU16(char* p, quint16 v)
{
    p[0] = char(v & 0xFF);
    p[1] = char(v >> 8);
}

void PutU32(char* p, quint32 v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = char((v >> (8 * i)) & 0xFF);
}

// The headers of an uncompressed BMP file of the given size, the pixel data at offset (the bytes in
// between 0): the file header, then the information header with height (negative for rows top-down)
// and bits per pixel; resolution and colour counts 0.
void WriteBmpHeaders(char* p, qint64 total, qint64 offset, qint64 width, qint64 height, int bits)
{
    std::memset(p, 0, size_t(offset));
    p[0] = 'B';
    p[1] = 'M';
    PutU32(p + 2, quint32(total));
    PutU32(p + 10, quint32(offset));
    PutU32(p + 14, kInfoHeaderSize);
    PutU32(p + 18, quint32(width));
    PutU32(p + 22, quint32(height));
    PutU16(p + 26, 1);   // planes
    PutU16(p + 28, quint16(bits));
    PutU32(p + 30, 0);   // no compression
    PutU32(p + 34, quint32(total - offset));
}

quint16 GetU16(const QByteArray& b, qsizetype at)
{
    return quint16(uchar(b[at]) | (uchar(b[at + 1]) << 8));
}

quint32 GetU32(const QByteArray& b, qsizetype at)
{
    return quint32(uchar(b[at])) | (quint32(uchar(b[at + 1])) << 8) | (quint32(uchar(b[at + 2])) << 16)
           | (quint32(uchar(b[at + 3])) << 24);
}

// The fields of a BMP file's headers that its readers look at.
struct BmpHeader {
    quint32 offset = 0;        // of the pixel data
    quint32 infoSize = 0;      // of the information header
    qint32 width = 0;
    qint32 height = 0;         // negative for rows top-down
    quint16 bits = 0;          // per pixel
    quint32 compression = 0;
};

// The headers of bmp; false where it is too short for them or does not start as a BMP file.
bool ReadBmpHeader(const QByteArray& bmp, BmpHeader& header)
{
    if (bmp.size() < kHeadersSize || bmp[0] != 'B' || bmp[1] != 'M')
        return false;
    header.offset = GetU32(bmp, 10);
    header.infoSize = GetU32(bmp, 14);
    header.width = qint32(GetU32(bmp, 18));
    header.height = qint32(GetU32(bmp, 22));
    header.bits = GetU16(bmp, 28);
    header.compression = GetU32(bmp, 30);
    return true;
}

// A holder's message from the language form, or its built-in text when there is no language form.
void ShowHolderMessage(QLabel* TFormLanguage::*label, const char* builtIn, const QString& argument)
{
    if (FormLanguage) {
        TFormLanguage::ShowLanguageMessage(FormLanguage->*label, argument, {}, {}, {}, {}, {}, {}, {}, {}, {});
        return;
    }
    Dialogs::ShowMessage(FormatMessage(QString::fromUtf8(builtIn), {argument}));
}

}  // namespace

// --- BMP files in memory -------------------------------------------------------------------------

namespace {
// The BMP file of a non-null picture into bmp; false (bmp unchanged or partly written) when it cannot be
// written.
bool WriteBmp(const QImage& image, QByteArray& bmp);
}  // namespace

QByteArray BmpFromImage(const QImage& image)
{
    QByteArray bmp;
    BmpFromImage(image, bmp);
    return bmp;
}

void BmpFromImage(const QImage& image, QByteArray& bmp)
{
    if (!WriteBmp(image, bmp))
        bmp.clear();
}

namespace {

bool WriteBmp(const QImage& image, QByteArray& bmp)
{
    if (image.isNull())
        return false;
    // Format_RGB32 (the view's bitmap) is written straight from its pixels; other formats go through
    // Format_BGR888, whose rows are the file's.
    const bool rgb32 = image.format() == QImage::Format_RGB32;
    const QImage source =
        rgb32 || image.format() == QImage::Format_BGR888 ? image : image.convertToFormat(QImage::Format_BGR888);
    if (source.isNull())
        return false;
    const qint64 width = source.width();
    const qint64 height = source.height();
    const qint64 pixelBytes = 3 * width;
    const qint64 rowBytes = (pixelBytes + 3) & ~qint64(3);
    if (!TVXFreeImage::FitsAsBmp(width, height))
        return false;
    const qint64 total = kHeadersSize + rowBytes * height;

    // Every byte is written below, so the stream is not cleared first. A stream of the same size that
    // nothing else shares is written over where it is, without new memory.
    if (bmp.size() != total || !bmp.isDetached()) {
        bmp = QByteArray(qsizetype(total), Qt::Uninitialized);
        AdviseHugePages(bmp.data(), size_t(total));
    }
    char* p = bmp.data();
    WriteBmpHeaders(p, total, kHeadersSize, width, height, 24);
    // The padding bytes at the row ends stay 0.
    for (qint64 y = 0; y < height; ++y) {
        char* row = p + kHeadersSize + (height - 1 - y) * rowBytes;
        if (rgb32) {
            const auto* pixel = reinterpret_cast<const QRgb*>(source.constScanLine(int(y)));
            auto* out = reinterpret_cast<uchar*>(row);
            // Four pixels (blue, green, red and an unused byte each) into three words at a time.
            qint64 x = 0;
            for (; x + 4 <= width; x += 4, out += 12) {
                const QRgb* q = pixel + x;
                const quint32 words[3] = {(q[0] & 0xffffffu) | (q[1] << 24), ((q[1] >> 8) & 0xffffu) | (q[2] << 16),
                                          ((q[2] >> 16) & 0xffu) | (q[3] << 8)};
                std::memcpy(out, words, sizeof words);
            }
            for (; x < width; ++x, out += 3) {
                out[0] = uchar(qBlue(pixel[x]));
                out[1] = uchar(qGreen(pixel[x]));
                out[2] = uchar(qRed(pixel[x]));
            }
        } else {
            std::memcpy(row, source.constScanLine(int(y)), size_t(pixelBytes));
        }
        std::memset(row + pixelBytes, 0, size_t(rowBytes - pixelBytes));
    }
    return true;
}

}  // namespace

void TPictureStream::SetPicture(const QImage& picture, std::vector<TPixelNote> notes)
{
    m_picture = picture;
    m_size = picture.size();
    m_notes = std::move(notes);
    m_bmp.clear();
}

void TPictureStream::SettleOnto(const TPictureStream& marked)
{
    if (this == &marked || m_picture.isNull() || marked.m_picture.isNull() || !marked.m_notes.empty()
        || m_picture.cacheKey() != marked.m_picture.cacheKey())
        return;
    m_bmp = marked.Bytes();
    m_picture = QImage();
}

void TPictureStream::Write(const QImage& picture)
{
    m_picture = QImage();
    m_notes.clear();
    m_size = picture.size();
    BmpFromImage(picture, m_bmp);
}

void TPictureStream::Settle() const
{
    if (!m_picture.isNull()) {
        BmpFromImage(m_picture, m_bmp);
        m_picture = QImage();
    }
}

const QByteArray& TPictureStream::Bytes() const
{
    Settle();
    if (!m_notes.empty()) {
        // The noted pixels set back, the last drawn first, so that each ends with the value it had first
        // (in a file of its own when it was another stream's).
        const qint64 width = m_size.width(), height = m_size.height();
        const qint64 rowBytes = (3 * width + 3) & ~qint64(3);
        if (m_bmp.size() == kHeadersSize + rowBytes * height) {
            char* pixels = m_bmp.data() + kHeadersSize;
            for (auto note = m_notes.rbegin(); note != m_notes.rend(); ++note) {
                if (note->x < 0 || note->y < 0 || note->x >= width || note->y >= height)
                    continue;
                char* p = pixels + (height - 1 - note->y) * rowBytes + 3 * qint64(note->x);
                p[0] = char(qBlue(note->value));
                p[1] = char(qGreen(note->value));
                p[2] = char(qRed(note->value));
            }
        }
        m_notes = {};
    }
    return m_bmp;
}

QImage TPictureStream::Sample(const TViewSampling& sampling) const
{
    QImage bitmap = m_picture.isNull() ? SampleBmp(m_bmp, sampling) : sampling.Sample(m_picture);
    if (bitmap.isNull())
        return bitmap;
    // The noted pixels set back where they are shown, the last drawn first (as the file has them).
    for (auto note = m_notes.rbegin(); note != m_notes.rend(); ++note) {
        if (note->x < 0 || note->y < 0 || note->x >= m_size.width() || note->y >= m_size.height())
            continue;
        const auto [c0, c1] = sampling.ColumnSpan(note->x, qint64(note->x) + 1);
        const auto [r0, r1] = sampling.RowSpan(note->y, qint64(note->y) + 1);
        for (int j = r0; j < std::min(r1, bitmap.height()); ++j) {
            auto* line = reinterpret_cast<QRgb*>(bitmap.scanLine(j));
            for (int i = c0; i < std::min(c1, bitmap.width()); ++i)
                line[i] = 0xFF000000u | note->value;
        }
    }
    return bitmap;
}

bool TPictureStream::isEmpty() const
{
    if (m_picture.isNull())
        return m_bmp.isEmpty();
    // The file of a picture is empty only when it is too large to be written.
    return !TVXFreeImage::FitsAsBmp(m_picture.width(), m_picture.height());
}

QImage ImageFromBmp(const QByteArray& bmp)
{
    BmpHeader header;
    if (!ReadBmpHeader(bmp, header))
        return {};
    const qint32 width = header.width;

    // Uncompressed 24- and 32-bit files (everything the program writes) are read here directly;
    // anything else goes to Qt's reader.
    if (header.infoSize >= quint32(kInfoHeaderSize) && header.compression == 0 && (header.bits == 24 || header.bits == 32)
        && width > 0 && header.height != 0 && header.height != std::numeric_limits<qint32>::min()) {
        const qint64 height = header.height < 0 ? -qint64(header.height) : qint64(header.height);
        const qint64 bytesPerPixel = header.bits / 8;
        const qint64 rowBytes = (bytesPerPixel * width + 3) & ~qint64(3);
        if (!TVXFreeImage::FitsAsBmp(width, height) || qint64(header.offset) + rowBytes * height > bmp.size())
            return {};
        // Both depths go straight into Format_RGB32, in one pass.
        QImage image(width, int(height), QImage::Format_RGB32);
        if (image.isNull())
            return {};
        const char* pixels = bmp.constData() + header.offset;
        // A pixel is blue, green, red (and for 32 bits an unused byte, which the picture reads as opaque).
        const auto readRows = [&](auto bytes) {
            for (qint64 y = 0; y < height; ++y) {
                const qint64 fileRow = header.height > 0 ? height - 1 - y : y;
                const uchar* src = reinterpret_cast<const uchar*>(pixels + fileRow * rowBytes);
                auto* dst = reinterpret_cast<QRgb*>(image.scanLine(int(y)));
                for (qint32 x = 0; x < width; ++x, src += bytes)
                    dst[x] = qRgb(src[2], src[1], src[0]);
            }
        };
        if (header.bits == 24)
            readRows(std::integral_constant<int, 3>{});
        else
            readRows(std::integral_constant<int, 4>{});
        return image;
    }

    QImage image = QImage::fromData(bmp, "BMP");
    if (image.isNull())
        return {};
    return image.convertToFormat(QImage::Format_RGB32);
}

namespace {
// Where a holder's stream keeps its pixels: after the headers, at a multiple of 16 bytes.
constexpr int kStreamPixelOffset = 64;

void StreamRelease(void* info)
{
    delete static_cast<QByteArray*>(info);
}
}  // namespace

QByteArray StreamFromImage(const QImage& image, bool bottomUp)
{
    if (image.isNull())
        return {};
    const bool direct = image.format() == QImage::Format_RGB32 || image.format() == QImage::Format_ARGB32
                        || image.format() == QImage::Format_BGR888;
    const QImage source = direct ? image : image.convertToFormat(QImage::Format_RGB32);
    if (source.isNull())
        return {};
    const qint64 width = source.width();
    const qint64 height = source.height();
    const qint64 total = kStreamPixelOffset + 4 * width * height;
    if (total > 0x7FFFFFFF)
        return {};
    QByteArray bmp;
    try {
        bmp = QByteArray(qsizetype(total), Qt::Uninitialized);
    } catch (const std::bad_alloc&) {
        return {};
    }
    char* p = bmp.data();
    AdviseHugePages(p, size_t(total));
    WriteBmpHeaders(p, total, kStreamPixelOffset, width, -height, 32);   // negative height: rows top-down
    auto* out = reinterpret_cast<uchar*>(p + kStreamPixelOffset);
    for (qint64 y = 0; y < height; ++y, out += 4 * width) {
        // A large picture takes a while: the window repaints meanwhile.
        Services::PumpWhileBusy();
        const uchar* in = source.constScanLine(int(bottomUp ? height - 1 - y : y));
        if (source.format() == QImage::Format_BGR888) {
            // Four pixels at a time from three words: blue, green, red of each into a word of its own.
            qint64 x = 0;
            for (; x + 4 <= width; x += 4, in += 12) {
                quint32 w[3];
                std::memcpy(w, in, sizeof w);
                const quint32 pixels[4] = {0xff000000u | w[0], 0xff000000u | (w[0] >> 24) | (w[1] << 8),
                                           0xff000000u | (w[1] >> 16) | (w[2] << 16), 0xff000000u | (w[2] >> 8)};
                std::memcpy(out + 4 * x, pixels, sizeof pixels);
            }
            for (; x < width; ++x, in += 3) {
                const quint32 pixel = 0xff000000u | quint32(in[0]) | (quint32(in[1]) << 8) | (quint32(in[2]) << 16);
                std::memcpy(out + 4 * x, &pixel, 4);
            }
        } else {
            const auto* pixel = reinterpret_cast<const quint32*>(in);
            for (qint64 x = 0; x < width; ++x) {
                const quint32 opaque = pixel[x] | 0xff000000u;
                std::memcpy(out + 4 * x, &opaque, 4);
            }
        }
    }
    return bmp;
}

QImage ImageOverStream(const QByteArray& bmp, int width, int height)
{
    BmpHeader header;
    if (width <= 0 || height <= 0 || !ReadBmpHeader(bmp, header))
        return {};
    if (header.bits != 32 || header.compression != 0 || header.width != width || header.height != -height
        || header.offset < quint32(kHeadersSize) || qint64(header.offset) + 4 * qint64(width) * height > bmp.size())
        return {};
    const uchar* pixels = reinterpret_cast<const uchar*>(bmp.constData()) + header.offset;
    if (reinterpret_cast<quintptr>(pixels) % 4 != 0)
        return {};
    // The picture reads the bytes in place and holds a reference to them; being read-only, it copies
    // them before anything is drawn on it.
    auto* keep = new QByteArray(bmp);
    QImage image(pixels, width, height, qsizetype(4) * width, QImage::Format_RGB32, StreamRelease, keep);
    if (image.isNull())
        delete keep;
    return image;
}

QImage ImageOfStream(const QByteArray& bmp, int width, int height)
{
    QImage image = ImageOverStream(bmp, width, height);
    return image.isNull() ? ImageFromBmp(bmp) : image;
}

// --- The working picture ---------------------------------------------------------------------------

TWorkingPicture::TWorkingPicture(const QByteArray& stream, int width, int height)
    : m_stream(stream), m_width(width), m_height(height)
{
}

void TWorkingPicture::SetPixels(const int* x, const int* y, int count, int offsetX, int offsetY, QRgb value)
{
    const QSize area = size();
    for (int k = 0; k < count; ++k) {
        const qint64 px = qint64(x[k]) + offsetX, py = qint64(y[k]) + offsetY;
        if (px >= 0 && py >= 0 && px < area.width() && py < area.height())
            m_pixels.push_back({int(px), int(py), value});
    }
}

QImage TWorkingPicture::Picture(QImage::Format format) const
{
    const QImage base = m_picture.isNull() ? ImageOfStream(m_stream, m_width, m_height) : m_picture;
    if (base.isNull())
        return {};
    // The conversion writes the picture anew, or the first pixel set makes it a copy of its own.
    QImage picture = base.convertToFormat(format);
    if (picture.isNull())
        return {};
    for (const Pixel& p : m_pixels)
        picture.setPixel(p.x, p.y, p.value);
    return picture;
}

// --- The image control ---------------------------------------------------------------------------

// --- Bitmaps at the size shown ---------------------------------------------------------------------

namespace {

// The picture positions that Qt's nearest-neighbour scaling shows at control positions [first, first +
// count) when it draws a line of length pixels over [left, left + scaled): -1 where it draws nothing.
// Taken from Qt itself, by drawing a line whose pixels hold their own positions, so that a bitmap made of
// them is what a view that draws the whole picture shows. Qt's scaling steps through both axes alike, so
// one line serves columns and rows.
std::vector<int> NearestSamples(int length, double left, double scaled, int first, int count)
{
    std::vector<int> samples;
    if (length <= 0 || scaled <= 0 || count <= 0 || length > 0xFFFFFF)
        return samples;
    QImage line(length, 1, QImage::Format_RGB32);
    auto* in = reinterpret_cast<QRgb*>(line.bits());
    for (int i = 0; i < length; ++i)
        in[i] = 0xFF000000u | quint32(i);
    QImage out(count, 1, QImage::Format_ARGB32);
    out.fill(0u);
    {
        QPainter painter(&out);
        painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
        painter.drawImage(QRectF(left - first, 0, scaled, 1), line);
    }
    const auto* read = reinterpret_cast<const QRgb*>(out.constBits());
    samples.resize(size_t(count));
    for (int i = 0; i < count; ++i)
        samples[size_t(i)] = qAlpha(read[i]) == 0 ? -1 : std::min(int(read[i] & 0xFFFFFFu), length - 1);
    return samples;
}

// Drops the positions at both ends where nothing is drawn; the number dropped at the start.
int TrimUndrawn(std::vector<int>& samples)
{
    const auto drawn = [](int v) { return v >= 0; };
    const auto first = std::find_if(samples.begin(), samples.end(), drawn);
    const int dropped = int(first - samples.begin());
    samples.erase(samples.begin(), first);
    const auto last = std::find_if(samples.rbegin(), samples.rend(), drawn);
    samples.erase(last.base(), samples.end());
    return dropped;
}

std::pair<int, int> SpanOf(const std::vector<int>& samples, qint64 from, qint64 to)
{
    const auto at = [&samples](qint64 v) {
        return int(std::lower_bound(samples.begin(), samples.end(), v,
                                    [](int s, qint64 value) { return qint64(s) < value; })
                   - samples.begin());
    };
    return {at(from), at(to)};
}

}  // namespace

TViewSampling TViewSampling::Of(QSize picture, QSize scaled, QRect part)
{
    return Of(picture, QRectF(QPointF(0, 0), QSizeF(scaled)), part);
}

TViewSampling TViewSampling::Of(QSize picture, const QRectF& target, QRect part)
{
    TViewSampling s;
    if (picture.isEmpty() || target.isEmpty() || part.isEmpty())
        return s;
    if (target == QRectF(part) && QSizeF(picture) == target.size()) {
        // The picture at its own size.
        s.Origin = part.topLeft();
        s.Columns.resize(size_t(picture.width()));
        s.Rows.resize(size_t(picture.height()));
        std::iota(s.Columns.begin(), s.Columns.end(), 0);
        std::iota(s.Rows.begin(), s.Rows.end(), 0);
        return s;
    }
    s.Columns = NearestSamples(picture.width(), target.left(), target.width(), part.left(), part.width());
    s.Rows = NearestSamples(picture.height(), target.top(), target.height(), part.top(), part.height());
    s.Origin = part.topLeft() + QPoint(TrimUndrawn(s.Columns), TrimUndrawn(s.Rows));
    if (s.Columns.empty() || s.Rows.empty())
        return {};
    return s;
}

std::pair<int, int> TViewSampling::ColumnSpan(qint64 x0, qint64 x1) const
{
    return SpanOf(Columns, x0, x1);
}

std::pair<int, int> TViewSampling::RowSpan(qint64 y0, qint64 y1) const
{
    return SpanOf(Rows, y0, y1);
}

QImage TViewSampling::Sample(const QImage& picture) const
{
    if (picture.isNull() || IsNone())
        return {};
    const QImage source = picture.format() == QImage::Format_RGB32 ? picture : picture.convertToFormat(QImage::Format_RGB32);
    QImage bitmap(Size(), QImage::Format_RGB32);
    PictureMemory::Require(source);
    PictureMemory::Require(bitmap);
    for (int j = 0; j < bitmap.height(); ++j) {
        const auto* in = reinterpret_cast<const QRgb*>(source.constScanLine(std::min(Rows[size_t(j)], source.height() - 1)));
        auto* out = reinterpret_cast<QRgb*>(bitmap.scanLine(j));
        for (int i = 0; i < bitmap.width(); ++i)
            out[i] = in[std::min(Columns[size_t(i)], source.width() - 1)];
    }
    return bitmap;
}

QSize BmpPictureSize(const QByteArray& bmp)
{
    BmpHeader h;
    if (!ReadBmpHeader(bmp, h) || h.width <= 0 || h.height == 0 || h.height == INT_MIN)
        return {};
    return QSize(h.width, std::abs(h.height));
}

QImage SampleBmp(const QByteArray& bmp, const TViewSampling& sampling)
{
    BmpHeader h;
    const QSize size = BmpPictureSize(bmp);
    if (size.isEmpty() || !ReadBmpHeader(bmp, h) || sampling.IsNone())
        return {};
    const qint64 rowBytes = (qint64(h.width) * h.bits + 31) / 32 * 4;
    const bool inPlace = (h.bits == 24 || h.bits == 32) && (h.compression == 0 || (h.compression == 3 && h.bits == 32))
                         && h.offset >= quint32(kHeadersSize) && qint64(h.offset) + rowBytes * size.height() <= bmp.size();
    if (!inPlace)
        return sampling.Sample(ImageFromBmp(bmp));
    QImage bitmap(sampling.Size(), QImage::Format_RGB32);
    PictureMemory::Require(bitmap);
    const int b = h.bits / 8;
    const auto* data = reinterpret_cast<const uchar*>(bmp.constData()) + h.offset;
    for (int j = 0; j < bitmap.height(); ++j) {
        const int y = std::min(sampling.Rows[size_t(j)], size.height() - 1);
        const uchar* row = data + rowBytes * (h.height < 0 ? y : size.height() - 1 - y);
        auto* out = reinterpret_cast<QRgb*>(bitmap.scanLine(j));
        for (int i = 0; i < bitmap.width(); ++i) {
            const uchar* p = row + qint64(b) * std::min(sampling.Columns[size_t(i)], size.width() - 1);
            out[i] = qRgb(p[2], p[1], p[0]);
        }
    }
    return bitmap;
}

ImageView::ImageView(QWidget* parent) : QLabel(parent)
{
    setMouseTracking(true);
}

ImageView::~ImageView() = default;

void ImageView::SetBitmap(const QImage& image)
{
    m_bitmap = image.isNull() || image.format() == QImage::Format_RGB32
                   ? image
                   : image.convertToFormat(QImage::Format_RGB32);
    m_geometrySize = m_bitmap.size();
    updateGeometry();
    update();
}

void ImageView::ReplaceBitmap(const QImage& image, bool repaint)
{
    m_bitmap = image;
    // A bitmap let go of for a moment (null) and taken again changes no geometry.
    if (!image.isNull() && image.size() != m_geometrySize) {
        m_geometrySize = image.size();
        updateGeometry();
    }
    if (repaint)
        update();
}

struct ImageView::DrawingMemory {
    TLargeArray<uchar> bytes;
    size_t size = 0;
};

void ImageView::MakeBitmapDrawable()
{
    if (m_bitmap.isNull() || m_bitmap.format() != QImage::Format_RGB32)
        return;
    const size_t size = size_t(m_bitmap.bytesPerLine()) * size_t(m_bitmap.height());
    try {
        if (!m_drawingMemory || m_drawingMemory.use_count() > 1 || m_drawingMemory->size != size) {
            auto memory = std::make_shared<DrawingMemory>();
            m_drawingMemory.reset();   // a memory no picture reads goes before the new one is made
            memory->bytes = MakeLargeArray<uchar>(size, false);
            memory->size = size;
            m_drawingMemory = std::move(memory);
        }
    } catch (const std::bad_alloc&) {
        return;   // drawing copies the bitmap as Qt does
    }
    std::memcpy(m_drawingMemory->bytes.get(), m_bitmap.constBits(), size);
    auto* keep = new std::shared_ptr<DrawingMemory>(m_drawingMemory);
    QImage drawable(m_drawingMemory->bytes.get(), m_bitmap.width(), m_bitmap.height(), m_bitmap.bytesPerLine(),
                    QImage::Format_RGB32, [](void* info) { delete static_cast<std::shared_ptr<DrawingMemory>*>(info); },
                    keep);
    if (drawable.isNull()) {
        delete keep;
        return;
    }
    m_bitmap = drawable;
}

bool ImageView::LoadBitmapFromBmp(const QByteArray& bmp)
{
    QImage image = ImageFromBmp(bmp);
    if (image.isNull())
        return false;
    SetBitmap(image);
    return true;
}

QByteArray ImageView::SaveBitmapToBmp() const
{
    return BmpFromImage(m_bitmap);
}

void ImageView::SetStretch(bool stretch)
{
    if (m_stretch == stretch)
        return;
    m_stretch = stretch;
    update();
}

QSize ImageView::sizeHint() const
{
    return m_bitmap.isNull() ? QLabel::sizeHint() : m_bitmap.size();
}

void ImageView::SetPartOrigin(std::optional<QPoint> origin)
{
    if (m_partOrigin == origin)
        return;
    m_partOrigin = origin;
    update();
}

void ImageView::paintEvent(QPaintEvent*)
{
    if (m_bitmap.isNull())
        return;
    QPainter painter(this);
    if (m_partOrigin) {
        painter.drawImage(*m_partOrigin, m_bitmap);
    } else if (m_stretch) {
        painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
        painter.drawImage(rect(), m_bitmap);
    } else {
        painter.drawImage(0, 0, m_bitmap);
    }
}

void ImageView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        m_pressed = true;
    const QPoint at = event->position().toPoint();
    emit mousePressed(event->button(), event->modifiers(), at.x(), at.y());
}

void ImageView::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint at = event->position().toPoint();
    emit mouseMoved(event->modifiers(), at.x(), at.y());
}

void ImageView::mouseReleaseEvent(QMouseEvent* event)
{
    const QPoint at = event->position().toPoint();
    // A click is a left press and release over the control; it comes before the release itself.
    if (event->button() == Qt::LeftButton && m_pressed) {
        m_pressed = false;
        if (rect().contains(at))
            emit clicked();
    }
    emit mouseReleased(event->button(), event->modifiers(), at.x(), at.y());
}

// --- The picture holder --------------------------------------------------------------------------

TPVImage::TPVImage(ImageView* view, int kind, const QString& fileName) : Kind(kind), FileName(fileName), View(view)
{
    LoadFailed = !LoadFromFile();
    ComputeScales();
}

TPVImage::TPVImage(ImageView* view, int kind, const QByteArray* bmp)
    : Kind(kind), FileName(QStringLiteral("xxx")), View(view)
{
    LoadFailed = !LoadFromStream(bmp);
    ComputeScales();
}

TPVImage::TPVImage(ImageView* view, int kind, QSize size) : Kind(kind), FileName(QStringLiteral("xxx")), View(view)
{
    LoadFailed = size.isEmpty() || !View;
    if (!LoadFailed) {
        Width = size.width();
        Height = size.height();
    }
    ComputeScales();
}

TPVImage::TPVImage(ImageView* view, int kind, const TPVImage& source)
    : Kind(kind), FileName(source.FileName), View(view)
{
    // The stream is shared until one of the two holders writes to it; the view reads it as a reload
    // would.
    LoadFailed = !source.HoldsPicture() || !View;
    if (!LoadFailed) {
        BmpStream = source.BmpStream;
        Width = source.Width;
        Height = source.Height;
        LoadFailed = !ShowStream(true);
    }
    ComputeScales();
}

TPVImage::~TPVImage() = default;

bool TPVImage::ViewShowsStream() const
{
    return View && !View->Bitmap().isNull() && View->Bitmap().cacheKey() == m_streamKey;
}

void TPVImage::NoteViewShowsStream()
{
    m_streamKey = View ? View->Bitmap().cacheKey() : 0;
}

bool TPVImage::ViewReadsStream() const
{
    if (!View || View->Bitmap().isNull() || BmpStream.size() < kHeadersSize)
        return false;
    return reinterpret_cast<quintptr>(View->Bitmap().constBits())
           == reinterpret_cast<quintptr>(BmpStream.constData()) + GetU32(BmpStream, 10);
}

void TPVImage::ReleaseStreamFromView()
{
    if (ViewReadsStream())
        View->Bitmap() = QImage();
}

bool TPVImage::ShowStream(bool repaint)
{
    if (!View)
        return false;
    const QImage picture = ImageOfStream(BmpStream, Width, Height);
    if (picture.isNull())
        return false;
    View->ReplaceBitmap(picture, repaint);
    NoteViewShowsStream();
    return true;
}

void TPVImage::ComputeScales()
{
    // A view not laid out yet (no width) counts as showing the picture at its own size.
    const int viewWidth = View ? View->width() : 0;
    const int viewHeight = View ? View->height() : 0;
    ScaleX = viewWidth > 0 ? double(Width) / viewWidth : (Width > 0 ? 1.0 : 0.0);
    ScaleY = viewHeight > 0 ? double(Height) / viewHeight : (Height > 0 ? 1.0 : 0.0);
}

bool TPVImage::KeepPicture(QImage& picture, bool bottomUp)
{
    // The view's old picture goes first, so that at most the new picture and its stream are held.
    View->ReplaceBitmap(QImage(), false);
    BmpStream = StreamFromImage(picture, bottomUp);
    Width = picture.width();
    Height = picture.height();
    const bool made = !BmpStream.isEmpty();
    picture = QImage();
    if (!made || !ShowStream(true)) {
        BmpStream.clear();
        View->SetBitmap(QImage());
        m_streamKey = 0;
        // The picture was read: its stream is what could not be allocated.
        if (!made)
            PictureMemory::ShowShortage(QSize(Width, Height));
        return false;
    }
    PictureMemory::SetPictureSize(QSize(Width, Height));
    return true;
}

bool TPVImage::LoadFromFile()
{
    if (FileName.isEmpty() || !QFileInfo(FileName).isFile()) {
        if (!FileName.isEmpty())
            ShowHolderMessage(&TFormLanguage::NoImage, "Bild %s nicht gefunden.", FileName);
        return false;
    }
    QImage picture;
    bool bottomUp = false;   // the stream turns the decoder's rows itself
    {
        TVXFreeImage loader;
        picture = loader.LoadPicture(FileName, &bottomUp);
    }
    if (picture.isNull() || !View)
        return false;
    return KeepPicture(picture, bottomUp) && HoldsPicture();
}

bool TPVImage::LoadFromStream(const QByteArray* bmp)
{
    if (!bmp) {
        ShowHolderMessage(&TFormLanguage::FMemoryStream, "Memorystream nicht gültig. Speicherplatz?", {});
        return false;
    }
    QImage picture = ImageFromBmp(*bmp);
    if (picture.isNull()) {
        // Not a BMP file: reported like a missing stream.
        ShowHolderMessage(&TFormLanguage::FMemoryStream, "Memorystream nicht gültig. Speicherplatz?", {});
        return false;
    }
    if (!View)
        return false;
    return KeepPicture(picture) && HoldsPicture();
}

void TPVImage::Reload()
{
    ShowStream(true);
}

int TPVImage::PenWidth() const
{
    return TruncToInt((ScaleX + ScaleY + 1.0) * 0.5);
}

void TPVImage::DrawLine(int x1, int y1, int x2, int y2, int colour)
{
    if (!View || View->Bitmap().isNull())
        return;
    if (ViewReadsStream())
        View->MakeBitmapDrawable();
    // Every pixel the pen can reach: the line's rectangle and the pen's width around it.
    const qint64 reach = PenWidth() / 2 + 2;
    NotePixels(qint64(std::min(x1, x2)) - reach, qint64(std::min(y1, y2)) - reach,
               qint64(std::max(x1, x2)) + reach + 1, qint64(std::max(y1, y2)) + reach + 1);
    // A bitmap that shares its memory gets its own before the painter draws (which would leave it
    // unchanged when that copy fails).
    PictureMemory::Bits(View->Bitmap());
    {
        QPainter painter(&View->Bitmap());
        QPen pen(ColourToQColor(colour));
        pen.setWidth(PenWidth());
        pen.setCapStyle(Qt::SquareCap);
        painter.setPen(pen);
        painter.drawLine(x1, y1, x2, y2);
    }
    View->update();
}

void TPVImage::DrawLineShifted(const TLinie* line, int colour)
{
    if (!line)
        return;
    // Sums of two floats are exact in double.
    const double dx = line->OffsetX;
    const double dy = line->OffsetY;
    DrawLine(TruncToInt(line->X1 + dx), TruncToInt(line->Y1 + dy), TruncToInt(line->X2 + dx),
             TruncToInt(line->Y2 + dy), colour);
}

void TPVImage::DrawPixel(int x, int y, int colour, bool exact)
{
    DrawPixels(&x, &y, 1, 0, 0, colour, exact);
}

void TPVImage::DrawPixels(const int* xs, const int* ys, int count, int dx, int dy, int colour, bool exact)
{
    if (!View || View->Bitmap().isNull() || count <= 0)
        return;
    if (ViewReadsStream())
        View->MakeBitmapDrawable();
    QImage& bitmap = View->Bitmap();
    const QRgb value = ColourToQColor(colour).rgb();
    const int width = bitmap.width(), height = bitmap.height();
    const qsizetype rowBytes = bitmap.bytesPerLine();
    uchar* bits = nullptr;   // taken at the first pixel drawn (which gives the bitmap memory of its own)
    bool drawn = false;
    // A marked pixel of a reduced view is a block of trunc(scale) + 1 pixels a side, centred on the pixel
    // (an even side reaches one further right or down).
    const qint64 sideX = exact ? 1 : std::max<qint64>(qint64(TruncToInt(ScaleX)) + 1, 1);
    const qint64 sideY = exact ? 1 : std::max<qint64>(qint64(TruncToInt(ScaleY)) + 1, 1);
    const qint64 beforeX = (sideX - 1) / 2;
    const qint64 beforeY = (sideY - 1) / 2;
    for (int k = 0; k < count; ++k) {
        const qint64 x = qint64(xs[k]) + dx - beforeX;
        const qint64 y = qint64(ys[k]) + dy - beforeY;
        const qint64 right = x + sideX, bottom = y + sideY;
        // Right and bottom edges are exclusive; the block is clipped to the bitmap. A bitmap at the size
        // shown gets the pixels that show the block.
        int left = int(std::clamp<qint64>(x, 0, width));
        int top = int(std::clamp<qint64>(y, 0, height));
        int r = int(std::clamp<qint64>(right, 0, width));
        int b = int(std::clamp<qint64>(bottom, 0, height));
        if (!Sampling.IsNone()) {
            std::tie(left, r) = Sampling.ColumnSpan(x, right);
            std::tie(top, b) = Sampling.RowSpan(y, bottom);
            r = std::min(r, width);
            b = std::min(b, height);
        }
        if (left >= r || top >= b)
            continue;
        NotePixels(left, top, r, b);
        if (!bits)
            bits = PictureMemory::Bits(bitmap);   // throws when the copy cannot be made
        for (int row = top; row < b; ++row) {
            auto* line = reinterpret_cast<QRgb*>(bits + row * rowBytes);
            std::fill(line + left, line + r, value);
        }
        drawn = true;
    }
    if (drawn)
        View->update();
}

void TPVImage::NotePixels(qint64 left, qint64 top, qint64 right, qint64 bottom)
{
    if (!PixelNotes || !View)
        return;
    const QImage& bitmap = View->Bitmap();
    const int x0 = int(std::max<qint64>(left, 0)), y0 = int(std::max<qint64>(top, 0));
    const int x1 = int(std::min<qint64>(right, bitmap.width())), y1 = int(std::min<qint64>(bottom, bitmap.height()));
    for (int y = y0; y < y1; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(bitmap.constScanLine(y));
        for (int x = x0; x < x1; ++x)
            PixelNotes->push_back({x, y, line[x]});
    }
}

void TPVImage::DrawRectangle(int x1, int y1, int x2, int y2, int colour)
{
    DrawLine(x1, y1, x1, y2, colour);
    DrawLine(x1, y2, x2, y2, colour);
    DrawLine(x2, y2, x2, y1, colour);
    DrawLine(x2, y1, x1, y1, colour);
}

bool TPVImage::SaveToFile(const QString& fileName)
{
    if (!View)
        return false;
    const QByteArray bmp = View->SaveBitmapToBmp();
    if (bmp.isEmpty())
        return false;
    QFile file(fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return file.write(bmp) == bmp.size() && file.flush();
}

void TPVImage::FillPicture()
{
    if (BmpStream.size() < kHeadersSize)
        return;
    const qint64 offset = GetU32(BmpStream, 10);
    const int bytesPerPixel = GetU16(BmpStream, 28) / 8;
    if (bytesPerPixel <= 0)
        return;
    static const uchar pattern[3] = {140, 80, 20};
    // On the holder's own stream, which the view reads as an opaque picture, the fourth byte stays 255.
    const uchar fourth = bytesPerPixel == 4 && qint32(GetU32(BmpStream, 22)) < 0 ? 255 : 0;
    ReleaseStreamFromView();
    char* p = BmpStream.data();
    // The pattern runs on over the row padding as if it were pixels.
    for (qint64 i = offset; i < BmpStream.size(); ++i) {
        const qint64 k = (i - offset) % bytesPerPixel;
        p[i] = char(k < 3 ? pattern[k] : k == 3 ? fourth : 0);
    }
    Reload();
}

int TPVImage::ToImageX(int x)
{
    return TruncToInt(x * ScaleX);
}

int TPVImage::ToImageY(int y)
{
    return TruncToInt(y * ScaleY);
}
