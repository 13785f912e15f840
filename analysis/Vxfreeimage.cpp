#include "analysis/Vxfreeimage.h"

#include "analysis/Picturememory.h"
#include "platform/Dialogs.h"
#include "platform/Numbers.h"
#include "platform/Paths.h"
#include "platform/Services.h"
#include "settings/Language.h"

#include <FreeImage.h>
#include <jpeglib.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QCursor>
#include <QGuiApplication>
#include <QImageReader>
#include <QtEndian>
#include <QMetaObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <utility>
#include <csetjmp>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <set>
#include <vector>

#include <dlfcn.h>
#include <sys/mman.h>
#include <unistd.h>

TVXFreeImage* StartupFreeImage = nullptr;

namespace {

bool g_loaderMade = false;          // a loader has been made in this process
bool g_terminateRequested = false;  // the version warning was answered with Abort
QString g_pretendedVersion;         // tests: the version the library pretends to have
int g_converterTimeoutMs = 90000;

// A picture of 16 bits per channel that keeps this many grey levels or fewer as 8 bits is asked about.
constexpr unsigned kFewGreyLevels = 16;

// More output than this from a converter is not kept (dcmdump writes a few kilobytes).
constexpr qsizetype kMaxConverterOutput = 64 * 1024 * 1024;

// FreeImage's own identifiers of the thirteen accepted types.
bool AcceptedType(FREE_IMAGE_FORMAT fif)
{
    switch (fif) {
    case FIF_BMP:     // 0
    case FIF_ICO:     // 1
    case FIF_JPEG:    // 2
    case FIF_KOALA:   // 4
    case FIF_PBM:     // 7
    case FIF_PCD:     // 9
    case FIF_PCX:     // 10
    case FIF_PGM:     // 11
    case FIF_PNG:     // 13
    case FIF_PPM:     // 14
    case FIF_RAS:     // 16
    case FIF_TARGA:   // 17
    case FIF_TIFF:    // 18
        return true;
    default:
        return false;
    }
}

// FreeImage reports decoder trouble (data that ends early, corrupt data) through its message
// callback. The callback only notes that a complaint came; the loader then fails the load with its
// own message. libtiff (which FreeImage uses) prints its own errors and warnings to the console, for
// valid files too (tags it does not know), unless its handlers are cleared: they are.
bool g_decoderComplained = false;

void NoteFreeImageMessage(FREE_IMAGE_FORMAT, const char*)
{
    g_decoderComplained = true;
}

void ListenToDecoders()
{
    static std::once_flag once;
    std::call_once(once, [] {
        FreeImage_SetOutputMessage(NoteFreeImageMessage);
        using TiffHandler = void (*)(const char*, const char*, va_list);
        using SetTiffHandler = TiffHandler (*)(TiffHandler);
        for (const char* name : {"TIFFSetErrorHandler", "TIFFSetWarningHandler"}) {
            if (void* symbol = dlsym(RTLD_DEFAULT, name))
                reinterpret_cast<SetTiffHandler>(symbol)(nullptr);
        }
    });
}

// A file's bytes read through FreeImage's handle interface, from memory (a run-length picture costs a
// few seeks and a read per pixel, far too slow through the file). A read that gets fewer items than it
// asked for is noted: a decoder that wants data beyond the end has met a file that ends before its
// picture (or whose offsets point beyond its end), and some decoders use the part of their buffer that
// the read left unfilled. On a whole file no decoder reads past the last byte, except those that ask
// for a buffer-full at a time (see ReadsBufferFuls).
//
// Where the bytes are a mapped file (mapped true), the pages that the reading has left well behind are
// handed back as it goes, so that the file and the decoded picture are not held whole at once; a
// decoder that seeks back reads them again from the file.
struct MemoryFile {
    const uchar* data = nullptr;
    qint64 size = 0;
    qint64 position = 0;
    bool readAtEnd = false;   // a read found no byte left
    bool readShort = false;   // a read got fewer items than it asked for
    // The type detectors compare the whole of a short read's buffer with their signatures: the part a
    // short read leaves is zeroed for them, so that what is detected never depends on stale memory.
    bool zeroShortReads = false;
    bool mapped = false;
    qint64 released = 0;   // bytes from the start handed back
    // The decoder's reading is the progress of a load, and the window repaints as it goes.
    bool showsProgress = false;

    // Hands back the whole pages below position less a margin, in steps of at least 8 MiB.
    void ReleaseBehind()
    {
        constexpr qint64 kStep = qint64(8) << 20, kMargin = qint64(1) << 20;
        if (!mapped || position - kMargin - released < kStep)
            return;
        const qint64 page = sysconf(_SC_PAGESIZE) > 0 ? sysconf(_SC_PAGESIZE) : 4096;
        const qint64 end = (position - kMargin) / page * page;
        if (end > released && madvise(const_cast<uchar*>(data) + released, size_t(end - released), MADV_DONTNEED) == 0)
            released = end;
    }

    static unsigned DLL_CALLCONV Read(void* buffer, unsigned size, unsigned count, fi_handle handle)
    {
        auto* m = static_cast<MemoryFile*>(handle);
        if (size == 0 || count == 0)
            return 0;
        const qint64 available = m->position < m->size ? m->size - m->position : 0;
        const qint64 items = std::min<qint64>(count, available / size);
        if (items == 0)
            m->readAtEnd = true;
        if (items < count)
            m->readShort = true;
        // In pieces, so that a large read hands back what it has copied as it goes.
        constexpr qint64 kPiece = qint64(4) << 20;
        auto* out = static_cast<uchar*>(buffer);
        for (qint64 left = items * size; left > 0;) {
            const qint64 piece = std::min(left, kPiece);
            std::memcpy(out, m->data + m->position, size_t(piece));
            out += piece;
            m->position += piece;
            left -= piece;
            m->ReleaseBehind();
        }
        constexpr qint64 kMostZeroed = qint64(64) << 10;   // far more than any signature
        if (m->zeroShortReads && items < count && qint64(count - items) * size <= kMostZeroed)
            std::memset(out, 0, size_t(qint64(count - items) * size));
        if (m->showsProgress && m->size > 0)
            Services::PumpWhileBusy(int(std::min<qint64>(m->position, m->size) * 100 / m->size));
        return unsigned(items);
    }
    static int DLL_CALLCONV Seek(fi_handle handle, long offset, int origin)
    {
        auto* m = static_cast<MemoryFile*>(handle);
        const qint64 base = origin == SEEK_SET ? 0 : origin == SEEK_CUR ? m->position : m->size;
        const qint64 target = base + offset;
        if (target < 0)
            return -1;
        m->position = target;
        return 0;
    }
    static long DLL_CALLCONV Tell(fi_handle handle)
    {
        return long(static_cast<MemoryFile*>(handle)->position);
    }
};

// Little-endian and big-endian fields of a header, 0 beyond the end.
quint32 U32(const uchar* p, qint64 n, qint64 at)
{
    return at >= 0 && at + 4 <= n ? qFromLittleEndian<quint32>(p + at) : 0;
}
quint16 U16(const uchar* p, qint64 n, qint64 at)
{
    return at >= 0 && at + 2 <= n ? qFromLittleEndian<quint16>(p + at) : 0;
}
quint32 B32(const uchar* p, qint64 n, qint64 at)
{
    return at >= 0 && at + 4 <= n ? qFromBigEndian<quint32>(p + at) : 0;
}
quint8 U8(const uchar* p, qint64 n, qint64 at)
{
    return at >= 0 && at < n ? p[at] : 0;
}

// What a header declares against what the file can hold. Bytes below are the fewest the declared
// pixels need: exactly their size for uncompressed data, their size divided by the format's largest
// expansion for run-length or deflate data. Width and height are filled when the header gives them.
struct Declared {
    bool backed = true;   // false: the data cannot back the declared picture (or the header is broken)
    qint64 width = 0;
    qint64 height = 0;
    qint64 decoderBytes = 0;   // what the decoder holds besides its bitmap while it reads
};

// At most this many bytes of pixels per byte of data: deflate (PNG) expands at most 1032 times.
constexpr qint64 kDeflateExpansion = 1032;

Declared Refuse()
{
    Declared d;
    d.backed = false;
    return d;
}

// Whether need bytes from offset lie within the file (all in 64 bits: the values come from the file).
bool Holds(qint64 fileSize, qint64 offset, qint64 need)
{
    return offset >= 0 && need >= 0 && offset <= fileSize && need <= fileSize - offset;
}

Declared CheckBmp(const uchar* p, qint64 n, qint64 base)
{
    Declared d;
    const qint64 info = base + 14;
    const quint32 infoSize = U32(p, n, info);
    if (infoSize < 12 || !Holds(n, info, infoSize))
        return Refuse();
    const qint64 offset = U32(p, n, base + 10);
    qint64 width, height;
    quint32 bits, compression = 0;
    if (infoSize == 12) {
        width = U16(p, n, info + 4);
        height = U16(p, n, info + 6);
        bits = U16(p, n, info + 10);
    } else {
        width = qint32(U32(p, n, info + 4));
        const qint32 h = qint32(U32(p, n, info + 8));
        height = h < 0 ? -qint64(h) : qint64(h);
        bits = U16(p, n, info + 14);
        compression = U32(p, n, info + 16);
    }
    d.width = width;
    d.height = height;
    if (width <= 0 || height <= 0 || bits == 0 || bits > 64)
        return Refuse();
    // Uncompressed rows (also with bit fields): every row is in the file, padded to 4 bytes.
    if (compression == 0 || compression == 3 || compression == 6) {
        const qint64 rowBytes = ((width * bits + 31) / 32) * 4;
        if (rowBytes > (qint64(1) << 40) / height || !Holds(n, base + offset, rowBytes * height))
            d.backed = false;
    }
    return d;
}

// The next number of a PNM header (white space and comments before it); -1 when there is none.
qint64 PnmNumber(const uchar* p, qint64 n, qint64& at)
{
    for (;;) {
        while (at < n && (p[at] == ' ' || p[at] == '\t' || p[at] == '\r' || p[at] == '\n'))
            ++at;
        if (at < n && p[at] == '#') {
            while (at < n && p[at] != '\n' && p[at] != '\r')
                ++at;
            continue;
        }
        break;
    }
    if (at >= n || p[at] < '0' || p[at] > '9')
        return -1;
    qint64 value = 0;
    while (at < n && p[at] >= '0' && p[at] <= '9') {
        value = value * 10 + (p[at] - '0');
        if (value > 0x7FFFFFFF)
            return -1;
        ++at;
    }
    return value;
}

Declared CheckPnm(const uchar* p, qint64 n)
{
    Declared d;
    if (n < 3 || p[0] != 'P' || p[1] < '1' || p[1] > '6')
        return Refuse();
    const int kind = p[1] - '0';
    qint64 at = 2;
    d.width = PnmNumber(p, n, at);
    d.height = PnmNumber(p, n, at);
    const qint64 maximum = (kind == 1 || kind == 4) ? 1 : PnmNumber(p, n, at);
    if (d.width <= 0 || d.height <= 0 || maximum <= 0 || maximum > 65535)
        return Refuse();
    // One white-space character ends the header.
    if (at >= n || !(p[at] == ' ' || p[at] == '\t' || p[at] == '\r' || p[at] == '\n'))
        return Refuse();
    ++at;
    const qint64 pixels = d.width * d.height;
    if (pixels > (qint64(1) << 40))
        return d;   // refused as too large
    const qint64 sampleBytes = maximum > 255 ? 2 : 1;
    qint64 need = 0;
    switch (kind) {
    case 1: need = pixels; break;                          // a digit per pixel at least
    case 2: need = 2 * pixels - 1; break;                  // a digit and a separator per sample
    case 3: need = 6 * pixels - 1; break;
    case 4: need = (d.width + 7) / 8 * d.height; break;
    case 5: need = pixels * sampleBytes; break;
    case 6: need = 3 * pixels * sampleBytes; break;
    }
    d.backed = Holds(n, at, need);
    return d;
}

// Whether the run-length packets from start cover the pixels exactly: a packet header gives up to 128
// pixels, followed by one pixel value (a run) or by a value per pixel. The decoder reads a cut file's
// missing packets from a stale cache without a complaint, and writes a last packet that goes past the
// last pixel beyond the end of its bitmap.
bool TargaPacketsComplete(const uchar* p, qint64 n, qint64 start, qint64 pixels, qint64 bytesPerPixel)
{
    qint64 at = start;
    qint64 decoded = 0;
    while (decoded < pixels) {
        if (at >= n)
            return false;
        const qint64 count = (p[at] & 0x7F) + 1;
        at += 1 + ((p[at] & 0x80) ? bytesPerPixel : count * bytesPerPixel);
        decoded += count;
    }
    return decoded == pixels && at <= n;
}

// Whether the run-length data between start and end fills every line: a byte 0xC0 | c repeats the next
// byte c times (0 stands for 256), any other byte stands for itself. As in the decoder, a run ends with
// its line. The decoder reads a cut file's missing bytes from a stale buffer without a complaint.
bool PcxLinesComplete(const uchar* p, qint64 start, qint64 end, qint64 lineBytes, qint64 lines)
{
    qint64 at = start;
    for (qint64 line = 0; line < lines; ++line) {
        for (qint64 left = lineBytes; left > 0;) {
            if (at >= end)
                return false;
            qint64 count = 1;
            if ((p[at] & 0xC0) == 0xC0) {
                count = (p[at] & 0x3F) == 0 ? 256 : (p[at] & 0x3F);
                ++at;
                if (at >= end)
                    return false;
            }
            ++at;
            left -= count;
        }
    }
    return true;
}

Declared CheckTarga(const uchar* p, qint64 n)
{
    Declared d;
    if (n < 18)
        return Refuse();
    const qint64 idLength = p[0];
    const int mapType = p[1];
    const int type = p[2];
    const qint64 mapLength = U16(p, n, 5);
    const qint64 mapEntryBits = p[7];
    d.width = U16(p, n, 12);
    d.height = U16(p, n, 14);
    const qint64 bytesPerPixel = (qint64(p[16]) + 7) / 8;
    const qint64 start = 18 + idLength + (mapType == 1 ? mapLength * ((mapEntryBits + 7) / 8) : 0);
    if (d.width == 0 || d.height == 0 || bytesPerPixel == 0 || start > n)
        return Refuse();
    const qint64 pixels = d.width * d.height;
    if (type == 1 || type == 2 || type == 3)
        d.backed = Holds(n, start, pixels * bytesPerPixel);
    else if (type == 9 || type == 10 || type == 11)
        // The decoder reads the packets through a buffer of the data's bytes divided by the number of
        // rows, and reads beyond it when that holds less than one pixel value (a file whose packets run
        // on over many rows; packets that keep to their row need more than a pixel value per row).
        d.backed = (n - start) / d.height >= bytesPerPixel
                   && TargaPacketsComplete(p, n, start, pixels, bytesPerPixel);
    else
        d.backed = false;
    return d;
}

Declared CheckPng(const uchar* p, qint64 n, qint64 base)
{
    Declared d;
    static const uchar signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (!Holds(n, base, 33) || std::memcmp(p + base, signature, 8) != 0 || std::memcmp(p + base + 12, "IHDR", 4) != 0)
        return Refuse();
    d.width = B32(p, n, base + 16);
    d.height = B32(p, n, base + 20);
    const qint64 depth = U8(p, n, base + 24);
    const int colour = U8(p, n, base + 25);
    const qint64 channels = colour == 2 ? 3 : colour == 4 ? 2 : colour == 6 ? 4 : 1;
    if (d.width <= 0 || d.height <= 0 || d.width > 0x7FFFFFFF || d.height > 0x7FFFFFFF || depth == 0)
        return Refuse();
    const qint64 rowBytes = (d.width * channels * depth + 7) / 8 + 1;
    d.backed = rowBytes <= (n - base) * kDeflateExpansion / d.height + 1;
    return d;
}

Declared CheckIco(const uchar* p, qint64 n)
{
    // The first picture of the file is the one loaded.
    if (n < 22 || U16(p, n, 2) != 1 || U16(p, n, 4) == 0)
        return Refuse();
    const qint64 size = U32(p, n, 14);
    const qint64 offset = U32(p, n, 18);
    if (!Holds(n, offset, size) || size < 8)
        return Refuse();
    const uchar* picture = p + offset;
    if (picture[0] == 0x89)
        return CheckPng(picture, size, 0);
    // A device-independent bitmap: its information header, colours, the colour rows and the mask rows;
    // its height counts both.
    Declared d;
    const qint64 infoSize = U32(picture, size, 0);
    d.width = qint32(U32(picture, size, 4));
    const qint64 doubled = qint32(U32(picture, size, 8));
    const qint64 bits = U16(picture, size, 14);
    d.height = doubled / 2;
    // Only the bit counts a bitmap can have: the decoder sizes its rows by another count than it
    // reads them with for any other (29 bits wrote past its rows).
    if (infoSize < 40 || d.width <= 0 || d.height <= 0
        || !(bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32))
        return Refuse();
    const qint64 colours = bits <= 8 ? (qint64(1) << bits) * 4 : 0;
    const qint64 colourRow = ((d.width * bits + 31) / 32) * 4;
    const qint64 maskRow = ((d.width + 31) / 32) * 4;
    d.backed = (colourRow + maskRow) <= (qint64(1) << 40) / d.height
               && Holds(size, infoSize + colours, (colourRow + maskRow) * d.height);
    return d;
}

Declared CheckRas(const uchar* p, qint64 n)
{
    Declared d;
    if (n < 32 || B32(p, n, 0) != 0x59A66A95)
        return Refuse();
    d.width = B32(p, n, 4);
    d.height = B32(p, n, 8);
    const qint64 depth = B32(p, n, 12);
    const quint32 type = B32(p, n, 20);
    const qint64 start = 32 + qint64(B32(p, n, 28));
    if (d.width <= 0 || d.height <= 0 || d.width > 0x7FFFFFFF || d.height > 0x7FFFFFFF || depth == 0 || depth > 32)
        return Refuse();
    const qint64 rowBytes = ((d.width * depth + 15) / 16) * 2;
    if (rowBytes > (qint64(1) << 40) / d.height)
        return d;   // refused as too large
    const qint64 raw = rowBytes * d.height;
    // Run-length data: three bytes give at most 256.
    d.backed = Holds(n, start, type == 2 ? raw / 256 * 3 : raw);
    return d;
}

Declared CheckPcx(const uchar* p, qint64 n)
{
    Declared d;
    if (n < 128)
        return Refuse();
    const qint64 xMin = U16(p, n, 4), yMin = U16(p, n, 6), xMax = U16(p, n, 8), yMax = U16(p, n, 10);
    d.width = xMax - xMin + 1;
    d.height = yMax - yMin + 1;
    const qint64 lineBytes = qint64(U16(p, n, 66)) * U8(p, n, 65);
    const qint64 raw = lineBytes * d.height;
    if (d.width <= 0 || d.height <= 0 || raw <= 0)
        return Refuse();
    // A plane's line must hold the picture's width: the decoder takes the pixels of a line from its
    // planes' bytes without looking at their number, and would read beyond them.
    if (qint64(U16(p, n, 66)) * 8 < d.width * qint64(U8(p, n, 3)))
        return Refuse();
    if (p[2] != 1) {
        d.backed = Holds(n, 128, raw);
        return d;
    }
    // The palette of a picture of 256 colours follows its data at the end of the file, after a byte 12.
    const bool endPalette = p[3] == 8 && p[65] == 1 && n >= 128 + 769 && p[n - 769] == 0x0C;
    d.backed = PcxLinesComplete(p, 128, endPalette ? n - 769 : n, lineBytes, d.height);
    return d;
}

// A JPEG file's entropy data run through libjpeg at an eighth of the size into one row, before the
// decoder allocates the whole picture: false at the first warning (data that ends early, corrupt
// data) or error, the complaints on which the decoder's load fails too. A progressive file keeps
// every coefficient of the picture while it is read, so it is left to the decoder.
struct JpegScanError {
    jpeg_error_mgr manager;
    std::jmp_buf stop;
};

[[noreturn]] void JpegScanStop(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<JpegScanError*>(info->err)->stop, 1);
}

void JpegScanMessage(j_common_ptr info, int level)
{
    if (level < 0)
        JpegScanStop(info);
}

bool ScanJpegData(const uchar* p, qint64 n)
{
    if (n <= 0 || quint64(n) > std::numeric_limits<unsigned long>::max())
        return false;
    jpeg_decompress_struct info;
    JpegScanError error;
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = JpegScanStop;
    error.manager.emit_message = JpegScanMessage;
    // Only objects without destructors live between here and the jump back.
    if (setjmp(error.stop)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, p, static_cast<unsigned long>(n));
    jpeg_read_header(&info, TRUE);
    if (info.progressive_mode) {
        jpeg_destroy_decompress(&info);
        return true;
    }
    info.scale_num = 1;
    info.scale_denom = 8;
    info.dct_method = JDCT_IFAST;
    info.do_fancy_upsampling = FALSE;
    info.do_block_smoothing = FALSE;
    if (info.jpeg_color_space == JCS_YCbCr || info.jpeg_color_space == JCS_GRAYSCALE)
        info.out_color_space = JCS_GRAYSCALE;
    jpeg_start_decompress(&info);
    JSAMPARRAY row = (*info.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&info), JPOOL_IMAGE,
                                               info.output_width * info.output_components, 1);
    while (info.output_scanline < info.output_height)
        jpeg_read_scanlines(&info, row, 1);
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}

// A C64 Koala picture: its load address, then 8000 bytes of bitmap, 1000 of screen colours, 1000 of
// colour memory and the background colour, read in one piece.
Declared CheckKoala(qint64 n)
{
    Declared d;
    d.width = 320;
    d.height = 200;
    d.backed = n >= 2 + 10001;
    return d;
}

// A Photo CD file: the decoder reads the base picture (768 x 512, turned upright when the file says
// so) at 196608 bytes from the start, a line and a half of bytes per line of pixels.
Declared CheckPcd(qint64 n)
{
    Declared d;
    d.backed = n >= 196608 + 768 * 512 * 3 / 2;
    return d;
}

// A TIFF file: its byte order, its version and the first directory within the file. The directory's
// size and its strips are read by the decoder, whose complaints (and any read beyond the end) fail
// the load; the size is checked from the directory alone before any pixel is allocated.
Declared CheckTiff(const uchar* p, qint64 n)
{
    if (n < 8 || !((p[0] == 'I' && p[1] == 'I') || (p[0] == 'M' && p[1] == 'M')))
        return Refuse();
    const bool little = p[0] == 'I';
    const quint16 version = little ? U16(p, n, 2) : quint16(B32(p, n, 0) & 0xFFFF);
    qint64 directory = -1;
    if (version == 42)
        directory = little ? U32(p, n, 4) : B32(p, n, 4);
    else if (version == 43 && n >= 16)   // BigTIFF: a 64-bit offset
        directory = little ? qint64(U32(p, n, 8)) | qint64(U32(p, n, 12)) << 32
                           : qint64(B32(p, n, 8)) << 32 | qint64(B32(p, n, 12));
    if (directory < 8 || !Holds(n, directory, 2))
        return Refuse();
    return {};
}

// A JPEG file's frame and what its scans must at least hold, read from its markers alone.
// - Every scan of DC coefficients codes each block of its components with one bit at least (a Huffman
//   code is never shorter, and a refinement scan has exactly one bit per block): its entropy-coded
//   bytes, stuffing and restart markers included, number at least an eighth of its blocks. A file
//   whose data cannot back its picture is refused before the decoder goes through every block of it,
//   scan after scan. Arithmetic-coded files code a block in less than a bit and are not bounded.
// - A progressive file keeps every coefficient of the picture (two bytes each) while it is read.
Declared CheckJpeg(const uchar* p, qint64 n)
{
    if (n < 4 || p[0] != 0xFF || p[1] != 0xD8)
        return Refuse();
    Declared d;
    struct Component {
        int id, h, v;
    };
    std::vector<Component> components;
    int hMax = 1, vMax = 1;
    bool huffman = false;
    // Blocks of a component in a scan of it alone (an interleaved scan codes as many or more).
    const auto blocks = [&](const Component& c) {
        const qint64 width = (d.width * c.h + hMax - 1) / hMax, height = (d.height * c.v + vMax - 1) / vMax;
        return ((width + 7) / 8) * ((height + 7) / 8);
    };
    qint64 at = 2;
    for (;;) {
        // The next marker: as in the decoder, bytes before it are skipped and 0xFF fills it.
        while (at < n && p[at] != 0xFF)
            ++at;
        while (at < n && p[at] == 0xFF)
            ++at;
        if (at >= n)
            return d;
        const int marker = p[at++];
        if (marker == 0xD9)
            return d;
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8))
            continue;
        const qint64 length = at + 2 <= n ? qint64(p[at]) << 8 | p[at + 1] : 0;
        if (length < 2 || !Holds(n, at, length)) {
            // A segment cut by the end of the file: the file is damaged, whatever follows in it (the
            // decoder would skip on into the rest and read a frame there first, at any size).
            d.backed = false;
            return d;
        }
        const uchar* segment = p + at + 2;
        const qint64 size = length - 2;
        at += length;
        const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame && d.width == 0 && size >= 6) {
            d.height = qint64(segment[1]) << 8 | segment[2];
            d.width = qint64(segment[3]) << 8 | segment[4];
            const int count = segment[5];
            if (d.width == 0 || size < 6 + 3 * qint64(count))
                return Refuse();
            for (int i = 0; i < count; ++i) {
                const int h = segment[6 + 3 * i + 1] >> 4, v = segment[6 + 3 * i + 1] & 0x0F;
                if (h < 1 || h > 4 || v < 1 || v > 4)
                    return Refuse();
                components.push_back({segment[6 + 3 * i], h, v});
                hMax = std::max(hMax, h);
                vMax = std::max(vMax, v);
            }
            huffman = marker <= 0xC2;
            if (marker == 0xC2 || marker == 0xCA) {
                // The coefficients of whole blocks of every component, in rows of whole units of it.
                for (const Component& c : components) {
                    const qint64 across = ((d.width * c.h + hMax - 1) / hMax + 7) / 8;
                    const qint64 down = ((d.height * c.v + vMax - 1) / vMax + 7) / 8;
                    d.decoderBytes += (across + c.h - 1) / c.h * c.h * ((down + c.v - 1) / c.v * c.v) * 128;
                }
            }
            continue;
        }
        if (marker != 0xDA)
            continue;
        // A scan: its components and its first coefficient, then its entropy-coded data up to the next
        // marker other than a restart.
        const int count = size >= 1 ? segment[0] : 0;
        if (size < 1 + 2 * qint64(count) + 3)
            return d;
        const int first = segment[1 + 2 * count];
        const qint64 start = at;
        while (at + 1 < n && !(p[at] == 0xFF && p[at + 1] != 0x00 && (p[at + 1] < 0xD0 || p[at + 1] > 0xD7)))
            ++at;
        if (at + 1 >= n)
            at = n;
        if (!huffman || first != 0 || d.height == 0)
            continue;
        qint64 needBits = 0;
        for (int i = 0; i < count; ++i) {
            for (const Component& c : components) {
                if (c.id == segment[1 + 2 * i])
                    needBits += blocks(c);
            }
        }
        if ((at - start) < (needBits + 7) / 8) {
            d.backed = false;
            return d;
        }
    }
}

// Decoders that read their data a buffer-full at a time, so that the end of a whole file falls in
// their last read: JPEG, PCX and run-length TARGA. Their data is checked before they run (ScanJpegData,
// CheckJpeg, PcxLinesComplete, TargaPacketsComplete), and the JPEG decoder complains of data that ends.
bool ReadsBufferFuls(FREE_IMAGE_FORMAT fif, const uchar* p, qint64 n)
{
    return fif == FIF_JPEG || fif == FIF_PCX || (fif == FIF_TARGA && U8(p, n, 2) >= 9);
}

// How many pictures a TIFF file holds: the directories chained from the header, each read within the
// file (a chain that leaves the file, loops or breaks off ends the count there); an ICO file says its
// count in its header. 1 for every other type.
int PageCount(FREE_IMAGE_FORMAT fif, const uchar* p, qint64 n)
{
    if (fif == FIF_ICO)
        return std::max<int>(U16(p, n, 4), 1);
    if (fif != FIF_TIFF || n < 8 || !((p[0] == 'I' && p[1] == 'I') || (p[0] == 'M' && p[1] == 'M')))
        return 1;
    const bool little = p[0] == 'I';
    const auto u16 = [&](qint64 at) { return little ? qint64(U16(p, n, at)) : qint64(B32(p, n, at - 2) & 0xFFFF); };
    const auto u32 = [&](qint64 at) { return little ? qint64(U32(p, n, at)) : qint64(B32(p, n, at)); };
    const auto u64 = [&](qint64 at) {
        return little ? u32(at) | u32(at + 4) << 32 : u32(at) << 32 | u32(at + 4);
    };
    const bool big = u16(2) == 43;
    if (!big && u16(2) != 42)
        return 1;
    constexpr int kMostCounted = 100000;
    std::set<qint64> seen;
    qint64 directory = big ? (n >= 16 ? u64(8) : 0) : u32(4);
    int pages = 0;
    while (directory >= 8 && pages < kMostCounted && seen.insert(directory).second) {
        const qint64 countBytes = big ? 8 : 2, entryBytes = big ? 20 : 12, nextBytes = big ? 8 : 4;
        if (!Holds(n, directory, countBytes))
            break;
        const qint64 entries = big ? u64(directory) : u16(directory);
        if (entries <= 0 || entries > n / entryBytes || !Holds(n, directory + countBytes, entries * entryBytes + nextBytes))
            break;
        ++pages;
        const qint64 next = directory + countBytes + entries * entryBytes;
        directory = big ? u64(next) : u32(next);
    }
    return std::max(pages, 1);
}

// The largest value of the colour channels of a picture of 16 bits per channel.
unsigned LargestSample(FIBITMAP* dib)
{
    const FREE_IMAGE_TYPE type = FreeImage_GetImageType(dib);
    const unsigned width = FreeImage_GetWidth(dib), height = FreeImage_GetHeight(dib);
    unsigned largest = 0;
    for (unsigned y = 0; y < height; ++y) {
        const BYTE* line = FreeImage_GetScanLine(dib, int(y));
        for (unsigned x = 0; x < width; ++x) {
            if (type == FIT_RGBA16) {
                const auto& pixel = reinterpret_cast<const FIRGBA16*>(line)[x];
                largest = std::max({largest, unsigned(pixel.red), unsigned(pixel.green), unsigned(pixel.blue)});
            } else {
                const auto& pixel = reinterpret_cast<const FIRGB16*>(line)[x];
                largest = std::max({largest, unsigned(pixel.red), unsigned(pixel.green), unsigned(pixel.blue)});
            }
        }
    }
    return largest;
}

// The lowest and the highest value of an 8-bit grey picture (a converted DICOM file's PGM).
std::pair<unsigned, unsigned> GreyRange(FIBITMAP* dib)
{
    const unsigned width = FreeImage_GetWidth(dib), height = FreeImage_GetHeight(dib);
    unsigned lowest = 255, highest = 0;
    for (unsigned y = 0; y < height; ++y) {
        const BYTE* line = FreeImage_GetScanLine(dib, int(y));
        const auto [low, high] = std::minmax_element(line, line + width);
        lowest = std::min<unsigned>(lowest, *low);
        highest = std::max<unsigned>(highest, *high);
    }
    return {std::min(lowest, highest), highest};
}

// Asks whether a picture whose values reach only largest, which keeps levels grey levels as 8 bits, is
// to be analysed all the same; true for Yes.
bool AnalyseFewLevels(const QString& fileName, qint64 largest, unsigned levels)
{
    return Dialogs::ApplicationMessageBox(LanguageText(&TFormLanguage::LPictureFewLevels,
                                                       {fileName, QString::number(largest), QString::number(levels)}),
                                          Mb::YesNo | Mb::IconWarning)
           == Mb::IdYes;
}

// The header check of every accepted format: what the header declares against what the file can hold,
// before the decoder allocates anything.
Declared CheckHeader(FREE_IMAGE_FORMAT fif, const uchar* p, qint64 n)
{
    switch (fif) {
    case FIF_JPEG:
        return CheckJpeg(p, n);
    case FIF_KOALA:
        return CheckKoala(n);
    case FIF_PCD:
        return CheckPcd(n);
    case FIF_TIFF:
        return CheckTiff(p, n);
    case FIF_BMP:
        return CheckBmp(p, n, 0);
    case FIF_PBM:
    case FIF_PGM:
    case FIF_PPM:
        return CheckPnm(p, n);
    case FIF_TARGA:
        return CheckTarga(p, n);
    case FIF_PNG:
        return CheckPng(p, n, 0);
    case FIF_ICO:
        return CheckIco(p, n);
    case FIF_RAS:
        return CheckRas(p, n);
    case FIF_PCX:
        return CheckPcx(p, n);
    default:
        return {};
    }
}

// The hourglass while a console program runs; back to the previous cursor on every path.
class WaitCursor {
public:
    WaitCursor() : m_on(qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr)
    {
        if (m_on)
            QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    }
    ~WaitCursor()
    {
        if (m_on)
            QGuiApplication::restoreOverrideCursor();
    }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;

private:
    bool m_on;
};

struct FreeImageBitmap {
    FIBITMAP* dib = nullptr;
    explicit FreeImageBitmap(FIBITMAP* d = nullptr) : dib(d) {}
    ~FreeImageBitmap()
    {
        if (dib)
            FreeImage_Unload(dib);
    }
    FreeImageBitmap(const FreeImageBitmap&) = delete;
    FreeImageBitmap& operator=(const FreeImageBitmap&) = delete;
};

QString Quoted(const QString& fileName)
{
    return u'"' + fileName + u'"';
}

void ShowConverterMissing(const QString& name)
{
    Dialogs::ShowMessage(QStringLiteral("Datei ") + QDir(Paths::ProgramFolder()).filePath(name)
                         + QStringLiteral(" fehlt zum Auslesen von DICOM-Dateien."));
}

// A dcmtk program that failed on the user's DICOM file.
void ShowDicomFailed(const QString& fileName, const QString& program, int exitCode)
{
    const QString how = exitCode >= 0 ? QStringLiteral("ended with exit code %1").arg(exitCode)
                                      : QStringLiteral("ended abnormally");
    Dialogs::ShowMessage(Quoted(fileName) + QStringLiteral(" : DICOM file could not be converted (%1 %2).")
                                                .arg(program, how));
}

void ShowDamaged(const QString& fileName)
{
    Dialogs::ShowMessage(Quoted(fileName) + QStringLiteral(" : File could not be read. File may be damaged."));
}

void ShowTooLarge(const QString& fileName, qint64 width, qint64 height)
{
    Dialogs::ShowMessage(Quoted(fileName) + QStringLiteral(" : Picture too large (%1 x %2 pixels).")
                                                .arg(width)
                                                .arg(height));
}

// The integer value at index from: the whole value up to the next blank (without its brackets when
// bracketed), saturated to the int range; 0 when not a number.
int DumpValue(const QString& dump, qsizetype from, bool bracketed)
{
    qsizetype end = from;
    while (end < dump.size() && end - from < 64 && !dump.at(end).isSpace())
        ++end;
    QString text = dump.mid(from, end - from);
    if (bracketed)
        text = text.size() >= 2 && text.startsWith(u'[') && text.endsWith(u']') ? text.mid(1, text.size() - 2) : QString();
    bool ok = false;
    const qlonglong value = text.toLongLong(&ok);
    if (!ok) {
        // Digits beyond the range of 64 bits still make a number, a very large one.
        static const QRegularExpression digits(QStringLiteral("^[+]?[0-9]+$"));
        return digits.match(text).hasMatch() ? std::numeric_limits<int>::max() : 0;
    }
    return int(std::clamp<qlonglong>(value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

}  // namespace

TVXFreeImage::TVXFreeImage()
{
    ListenToDecoders();
    if (!g_loaderMade) {
        g_loaderMade = true;
        if (LibraryVersion() != ExpectedVersion()) {
            const QString text = QStringLiteral("Wrong version of freeimage.dll!\r\nVersion ") + ExpectedVersion()
                                 + QStringLiteral(" expected.\r\nProgram may run unstable.\r\n");
            const int answer = Dialogs::ApplicationMessageBox(text, Mb::AbortIgnore | Mb::IconWarning);
            if (answer == Mb::IdAbort) {
                g_terminateRequested = true;
                // Ends the program as soon as its message loop runs.
                if (QCoreApplication* app = QCoreApplication::instance())
                    QMetaObject::invokeMethod(app, &QCoreApplication::quit, Qt::QueuedConnection);
            }
        }
        return;
    }
    const QString folder = Paths::PrivateTempFolder();
    if (!folder.isEmpty())
        TempFolder = folder + u'/';
}

TVXFreeImage::~TVXFreeImage() = default;

QString TVXFreeImage::ExpectedVersion()
{
    return QStringLiteral("%1.%2.%3")
        .arg(FREEIMAGE_MAJOR_VERSION)
        .arg(FREEIMAGE_MINOR_VERSION)
        .arg(FREEIMAGE_RELEASE_SERIAL);
}

QString TVXFreeImage::LibraryVersion()
{
    if (!g_pretendedVersion.isEmpty())
        return g_pretendedVersion;
    const char* version = FreeImage_GetVersion();
    return version ? QString::fromLatin1(version) : QString();
}

bool TVXFreeImage::TerminateRequested()
{
    return g_terminateRequested;
}

int TVXFreeImage::ConverterTimeoutMs()
{
    return g_converterTimeoutMs;
}

void TVXFreeImage::SetConverterTimeoutMs(int ms)
{
    g_converterTimeoutMs = std::max(1, ms);
}

void TVXFreeImage::ResetVersionCheckForTesting(const QString& pretendedLibraryVersion)
{
    g_loaderMade = false;
    g_terminateRequested = false;
    g_pretendedVersion = pretendedLibraryVersion;
}

bool TVXFreeImage::JpegDataComplete(const uchar* data, qint64 size)
{
    return CheckJpeg(data, size).backed && ScanJpegData(data, size);
}

bool TVXFreeImage::FitsAsBmp(qint64 width, qint64 height)
{
    if (width <= 0 || height <= 0 || width > 0x7FFFFFFF || height > 0x7FFFFFFF)
        return false;
    const qint64 rowBytes = (3 * width + 3) & ~qint64(3);
    // 14-byte file header and 40-byte information header before the rows.
    return rowBytes <= (qint64(0x7FFFFFFF) - 54) / height;
}

bool TVXFreeImage::FitsInMemory(qint64 width, qint64 height, int sourceBitsPerPixel, qint64 decoderBytes)
{
    if (!FitsAsBmp(width, height) || decoderBytes < 0 || decoderBytes > MaxPictureMemory)
        return false;
    // The decoder's bitmap, its 24-bit conversion, the loaded picture, the holder's 32-bit stream
    // (which its view reads) and a copy of the view's bitmap that something draws on.
    const qint64 perPixel = (std::clamp(sourceBitsPerPixel, 1, 128) + 7) / 8 + 3 + 3 + 3 + 4;
    return width * height <= (MaxPictureMemory - decoderBytes) / perPixel;
}

QImage TVXFreeImage::LoadPicture(const QString& fileName, bool* bottomUp)
{
    if (bottomUp)
        *bottomUp = false;
    if (fileName.isEmpty() || !QFileInfo(fileName).isFile())
        return {};

    QString name = fileName;
    qint64 dicomLargest = -1;   // a deep grey DICOM file's largest stored value
    // A converted DICOM picture lives in a folder of its own that goes when this call ends, whatever
    // the outcome of the load.
    std::unique_ptr<QTemporaryDir> dicomFolder;
    const QString extension = QFileInfo(fileName).suffix().toUpper();
    if (extension == QLatin1String("DCM") || extension == QLatin1String("DC3")) {
        const QString base = Paths::PrivateTempFolder();
        if (!base.isEmpty())
            dicomFolder = std::make_unique<QTemporaryDir>(base + QStringLiteral("/dicom-XXXXXX"));
        if (!dicomFolder || !dicomFolder->isValid()) {
            Dialogs::ShowMessage(
                QStringLiteral("Temporärer Ordner für DICOM-Dateien kann nicht angelegt werden."));
            return {};
        }
        const QString savedTempFolder = TempFolder;
        TempFolder = dicomFolder->path() + u'/';
        const int samples = ReadDicomSamples(fileName);
        name = ConvertDicom(fileName, samples);
        TempFolder = savedTempFolder;
        if (name.isEmpty() || !QFileInfo(name).isFile())
            return {};
        // A grey picture of more than 8 bits may use only a small part of them (asked about below).
        if (samples == 1 && DicomBitsStored > 8 && !ReadDicomLargestValue(fileName, &dicomLargest))
            dicomLargest = -1;
    }

    // The file is decoded from memory (mapped, so it costs no copy).
    QFile source(name);
    if (!source.open(QIODevice::ReadOnly)) {
        ShowDamaged(name);
        return {};
    }
    const qint64 fileSize = source.size();
    const uchar* bytes = fileSize > 0 ? source.map(0, fileSize) : nullptr;
    const bool mapped = bytes != nullptr;
    QByteArray copy;
    if (!mapped && fileSize > 0) {
        copy = source.readAll();
        bytes = reinterpret_cast<const uchar*>(copy.constData());
    }
    MemoryFile memory{bytes, mapped ? fileSize : copy.size()};
    memory.zeroShortReads = true;
    FreeImageIO io{MemoryFile::Read, nullptr, MemoryFile::Seek, MemoryFile::Tell};
    const FREE_IMAGE_FORMAT fif = memory.size > 0 ? FreeImage_GetFileTypeFromHandle(&io, &memory, 0) : FIF_UNKNOWN;
    if (!AcceptedType(fif)) {
        Dialogs::ShowMessage(Quoted(name) + QStringLiteral(" : Unrecognized file format. File may be damaged."));
        return {};
    }

    // What the header declares, before any decoder allocates it: a picture too large to hold, or one
    // that the file's bytes cannot back (a decoder would allocate it whole and then fail, or crash).
    const Declared declared = CheckHeader(fif, memory.data, memory.size);
    if (declared.width > 0 && declared.height > 0
        && !FitsInMemory(declared.width, declared.height, 32, declared.decoderBytes)) {
        ShowTooLarge(name, declared.width, declared.height);
        return {};
    }
    // A picture whose way through the analysis cannot fit in the memory the process may still take is
    // refused before it is decoded.
    const auto fitsMainRoad = [&fileName](qint64 width, qint64 height) {
        PictureMemory::SetPictureSize(QSize(int(width), int(height)));
        qint64 need = 0, available = 0;
        if (PictureMemory::FitsMainRoad(width, height, &need, &available))
            return true;
        PictureMemory::ShowRefusal(fileName, width, height, need, available);
        return false;
    };
    if (declared.width > 0 && declared.height > 0 && !fitsMainRoad(declared.width, declared.height))
        return {};
    const int pages = PageCount(fif, memory.data, memory.size);
    if (!declared.backed) {
        ShowDamaged(name);
        return {};
    }

    // FreeImage 3.18 refuses the version 4 and 5 information headers that many programs write; Qt's
    // reader decodes them into the same 24-bit picture.
    if (fif == FIF_BMP) {
        const quint32 header = U32(memory.data, memory.size, 14);
        if (header == 108 || header == 124)
            return LoadBmpThroughQt(name);
    }

    FreeImageBitmap loaded;
    bool readPastEnd = false;
    qint64 headerWidth = -1, headerHeight = -1;
    try {
        // Where the decoder can read the header alone, a picture too large to hold is refused before
        // its pixels are allocated.
        if (FreeImage_FIFSupportsNoPixels(fif)) {
            MemoryFile head{memory.data, memory.size};
            FreeImageBitmap header(FreeImage_LoadFromHandle(fif, &io, &head, FIF_LOAD_NOPIXELS));
            if (header.dib) {
                headerWidth = FreeImage_GetWidth(header.dib);
                headerHeight = FreeImage_GetHeight(header.dib);
                if (!FitsInMemory(headerWidth, headerHeight, int(FreeImage_GetBPP(header.dib)))) {
                    ShowTooLarge(name, headerWidth, headerHeight);
                    return {};
                }
                if (!fitsMainRoad(headerWidth, headerHeight))
                    return {};
            }
        }
        // A JPEG whose data cannot back its declared size is refused before its pixels are allocated
        // (the header check has bounded the data of its scans).
        if (fif == FIF_JPEG && !ScanJpegData(memory.data, memory.size)) {
            ShowDamaged(name);
            return {};
        }
        g_decoderComplained = false;
        memory = MemoryFile{memory.data, memory.size};
        memory.mapped = mapped;
        memory.showsProgress = true;
        loaded.dib = FreeImage_LoadFromHandle(fif, &io, &memory, 0);
        readPastEnd = memory.readAtEnd || (memory.readShort && !ReadsBufferFuls(fif, memory.data, memory.size));
    } catch (const std::bad_alloc&) {
        PictureMemory::ShowShortage(QSize(int(std::max<qint64>(headerWidth, declared.width)),
                                          int(std::max<qint64>(headerHeight, declared.height))));
        return {};
    } catch (...) {
        Dialogs::ShowMessage(Quoted(name) + QStringLiteral(" File header does not match file extension!"));
        return {};
    }
    // A bitmap without pixels, or of another size than its header said, is never read.
    if (!loaded.dib || !FreeImage_HasPixels(loaded.dib) || !FreeImage_GetBits(loaded.dib) || g_decoderComplained
        || readPastEnd
        || (headerWidth >= 0 && (qint64(FreeImage_GetWidth(loaded.dib)) != headerWidth
                                 || qint64(FreeImage_GetHeight(loaded.dib)) != headerHeight))
        || (declared.width > 0 && (qint64(FreeImage_GetWidth(loaded.dib)) != declared.width
                                   || qint64(FreeImage_GetHeight(loaded.dib)) != declared.height))) {
        ShowDamaged(name);
        return {};
    }
    // The file's bytes are not read again: they go before the picture is copied.
    memory = MemoryFile{nullptr, 0};
    if (mapped)
        source.unmap(const_cast<uchar*>(bytes));
    copy = QByteArray();
    bytes = nullptr;
    source.close();

    const qint64 width = FreeImage_GetWidth(loaded.dib);
    const qint64 height = FreeImage_GetHeight(loaded.dib);
    if (!FitsInMemory(width, height, int(FreeImage_GetBPP(loaded.dib)))) {
        ShowTooLarge(name, width, height);
        return {};
    }
    if (!fitsMainRoad(width, height))
        return {};

    // 16 bits per channel become 8 by their upper byte: data that uses only the low bits of its channels
    // (a camera's 12 bits) keeps few grey levels. The user decides whether such a picture is analysed.
    const FREE_IMAGE_TYPE type = FreeImage_GetImageType(loaded.dib);
    if (type == FIT_RGB16 || type == FIT_RGBA16) {
        const unsigned largest = LargestSample(loaded.dib);
        const unsigned levels = (largest >> 8) + 1;
        if (levels <= kFewGreyLevels && !AnalyseFewLevels(fileName, largest, levels))
            return {};
    }
    // A grey DICOM file of more than 8 bits is converted over the range of its stored bits: values that
    // use only a small part of it keep few of the converted picture's grey levels, counted from its
    // darkest to its brightest value. The question names the largest stored value.
    if (dicomLargest >= 0 && type == FIT_BITMAP && FreeImage_GetBPP(loaded.dib) == 8) {
        const auto [lowest, highest] = GreyRange(loaded.dib);
        const unsigned levels = highest - lowest + 1;
        if (levels <= kFewGreyLevels && !AnalyseFewLevels(fileName, dicomLargest, levels))
            return {};
    }

    // A picture of 24 bits per pixel already is used as loaded (the conversion would only copy it).
    const bool is24 = FreeImage_GetImageType(loaded.dib) == FIT_BITMAP && FreeImage_GetBPP(loaded.dib) == 24;
    FreeImageBitmap converted(is24 ? nullptr : FreeImage_ConvertTo24Bits(loaded.dib));
    if (is24)
        std::swap(converted.dib, loaded.dib);
    if (!converted.dib || !FreeImage_GetBits(converted.dib) || FreeImage_GetBPP(converted.dib) != 24
        || qint64(FreeImage_GetWidth(converted.dib)) != width || qint64(FreeImage_GetHeight(converted.dib)) != height) {
        // The types the conversion takes fail only for lack of memory.
        const bool deep = type != FIT_BITMAP && type != FIT_RGB16 && type != FIT_RGBA16;
        if (!deep && !converted.dib) {
            PictureMemory::ShowShortage(QSize(int(width), int(height)));
            return {};
        }
        // Grey values of 16 or 32 bits and floating-point pixels: the user is told what the program reads.
        Dialogs::ShowMessage(Quoted(name)
                             + QStringLiteral(" : Picture type not supported (it cannot be converted to 24 bits"
                                              " per pixel).")
                             + (deep ? QStringLiteral("\n\n") + LanguageCaption(&TFormLanguage::LPictureDepth)
                                     : QString()));
        return {};
    }

    // FreeImage keeps the rows bottom-up, each pixel as blue, green, red: the bytes of Format_BGR888.
    // The rows are turned top-down in place (unless the caller takes them bottom-up) and the picture
    // reads the bitmap's memory, which it frees.
    const qsizetype pitch = qsizetype(FreeImage_GetPitch(converted.dib));
    uchar* bits = FreeImage_GetBits(converted.dib);
    if (bottomUp)
        *bottomUp = true;
    if ((!bottomUp && !FreeImage_FlipVertical(converted.dib)) || pitch < 3 * width || reinterpret_cast<quintptr>(bits) % 4 != 0
        || pitch % 4 != 0) {
        ShowTooLarge(name, width, height);
        return {};
    }
    QImage picture(bits, int(width), int(height), pitch, QImage::Format_BGR888,
                   [](void* dib) { FreeImage_Unload(static_cast<FIBITMAP*>(dib)); }, converted.dib);
    if (picture.isNull()) {
        ShowTooLarge(name, width, height);
        return {};
    }
    converted.dib = nullptr;
    if (pages > 1)
        Dialogs::ShowMessage(LanguageText(&TFormLanguage::LPicturePages, {fileName, QString::number(pages)}));
    return picture;
}

QImage TVXFreeImage::LoadBmpThroughQt(const QString& name)
{
    QImageReader reader(name, "bmp");
    const QSize size = reader.size();
    if (size.isValid() && !FitsInMemory(size.width(), size.height(), 32)) {
        ShowTooLarge(name, size.width(), size.height());
        return {};
    }
    QImage picture;
    if (!reader.read(&picture) || picture.isNull()) {
        ShowDamaged(name);
        return {};
    }
    return picture.convertToFormat(QImage::Format_BGR888);
}

void TVXFreeImage::ParseDicomDump(const QString& dump, int* samples, int* frames, int* rows, int* columns, bool* jpeg,
                                  int* bitsAllocated, int* bitsStored)
{
    const auto value = [&dump](const char* tag, int absent, bool bracketed) {
        const qsizetype at = dump.indexOf(QLatin1String(tag));
        return at >= 0 ? DumpValue(dump, at + 15, bracketed) : absent;
    };
    if (samples)
        *samples = value("(0028,0002)", 0, false);
    if (frames)
        *frames = value("(0028,0008)", 1, true);
    if (rows)
        *rows = value("(0028,0010)", 0, false);
    if (columns)
        *columns = value("(0028,0011)", 0, false);
    if (bitsAllocated)
        *bitsAllocated = value("(0028,0100)", 0, false);
    if (bitsStored)
        *bitsStored = value("(0028,0101)", 0, false);
    if (jpeg) {
        // "(0002,0010) UI =JPEGBaseline ..." (or the bare UID): the JPEG processes 1.2.840.10008.1.2.4.50
        // to .70; JPEG-LS (.80, .81) and JPEG 2000 (.90 and up) are other decoders.
        *jpeg = false;
        const qsizetype at = dump.indexOf(QLatin1String("(0002,0010)"));
        if (at >= 0) {
            const QString syntax = dump.mid(at + 15, 40).section(u' ', 0, 0).remove(u'[').remove(u']');
            if (syntax.startsWith(QLatin1String("=JPEG")))
                *jpeg = !syntax.startsWith(QLatin1String("=JPEGLS")) && !syntax.startsWith(QLatin1String("=JPEG2000"));
            else if (syntax.startsWith(QLatin1String("1.2.840.10008.1.2.4."))) {
                const int process = syntax.mid(20).toInt();
                *jpeg = process >= 50 && process <= 70;
            }
        }
    }
}

int TVXFreeImage::ReadDicomSamples(const QString& fileName)
{
    DicomJpeg = false;
    DicomBitsStored = 0;
    const QString dcmdump = FindConverter(QStringLiteral("dcmdump"));
    if (dcmdump.isEmpty()) {
        ShowConverterMissing(QStringLiteral("dcmdump"));
        return 0;
    }
    bool finished = false;
    int exitCode = -1;
    const QStringList output =
        RunConsoleProgram(dcmdump, {QFileInfo(fileName).absoluteFilePath()}, true, &finished, &exitCode);
    if (!finished)
        return 0;
    int samples = 0, frames = 1, rows = 0, columns = 0, bits = 0, bitsStored = 0;
    bool jpeg = false;
    ParseDicomDump(output.join(QString()), &samples, &frames, &rows, &columns, &jpeg, &bits, &bitsStored);
    // A converter would read every frame and write the whole picture before the loader could refuse
    // it: a picture too large to hold, or frames whose pixels together exceed that, are refused here.
    if (rows > 0 && columns > 0) {
        const qint64 sampleBytes = std::clamp((bits + 7) / 8, 1, 8) * std::clamp(samples, 1, 4);
        const qint64 framePixels = qint64(rows) * columns;
        if (!FitsInMemory(columns, rows, int(sampleBytes * 8))) {
            ShowTooLarge(fileName, columns, rows);
            return 0;
        }
        if (std::max(frames, 1) > MaxPictureMemory / (framePixels * sampleBytes)) {
            Dialogs::ShowMessage(Quoted(fileName) + QStringLiteral(" : Picture too large (%1 x %2 pixels, %3 frames).")
                                                        .arg(columns)
                                                        .arg(rows)
                                                        .arg(std::max(frames, 1)));
            return 0;
        }
    }
    if (exitCode != 0) {
        ShowDicomFailed(fileName, QStringLiteral("dcmdump"), exitCode);
        return 0;
    }
    if (frames > 1)
        Dialogs::ShowMessage(QStringLiteral("Die DICOM-Datei enthält ") + QString::number(frames)
                             + QStringLiteral(" Bilder."));
    DicomJpeg = jpeg;
    DicomBitsStored = bitsStored;
    return samples;
}

bool TVXFreeImage::ParseDicomLargestValue(const QString& details, qint64* largest)
{
    static const QRegularExpression line(QStringLiteral("maximum pixel value\\s*:\\s*(-?[0-9]+(?:\\.[0-9]+)?)"));
    const QRegularExpressionMatch match = line.match(details);
    if (!match.hasMatch())
        return false;
    double value = 0.0;
    if (!ReadCNumber(match.captured(1).toStdString(), &value) || !std::isfinite(value) || std::fabs(value) > 9.0e15)
        return false;
    *largest = qint64(value);
    return true;
}

bool TVXFreeImage::ReadDicomLargestValue(const QString& fileName, qint64* largest)
{
    const QString dcm2pnm = FindConverter(QStringLiteral("dcm2pnm"));
    if (dcm2pnm.isEmpty())
        return false;
    bool finished = false;
    int exitCode = -1;
    // The image details alone: no picture is written.
    const QStringList output = RunConsoleProgram(
        dcm2pnm, {QStringLiteral("-v"), QStringLiteral("-im"), QStringLiteral("-o"), QFileInfo(fileName).absoluteFilePath()},
        true, &finished, &exitCode);
    return finished && exitCode == 0 && ParseDicomLargestValue(output.join(QString()), largest);
}

QString TVXFreeImage::ConvertDicom(const QString& fileName, int samples)
{
    QString converter;
    QString extension;
    QStringList options;
    if (samples == 1) {
        converter = QStringLiteral("dcmp2pgm");
        extension = QStringLiteral(".pgm");
    } else if (samples > 1) {
        converter = QStringLiteral("dcm2pnm");
        extension = QStringLiteral(".bmp");
        options << QStringLiteral("+ob");
    } else {
        return {};
    }
    if (DicomJpeg) {
        // dcmj2pnm decodes JPEG-compressed pixels; grey pictures are written as ASCII PGM, the kind
        // of PGM the loader accepts (its default, raw PGM, is refused).
        converter = QStringLiteral("dcmj2pnm");
        if (samples == 1)
            options << QStringLiteral("+opb");
    }
    const QString program = FindConverter(converter);
    if (program.isEmpty()) {
        ShowConverterMissing(converter);
        return {};
    }

    QString folder = TempFolder;
    if (folder.isEmpty()) {
        folder = Paths::PrivateTempFolder();
        if (folder.isEmpty())
            return {};
        folder += u'/';
    }
    const QString base = folder + QFileInfo(fileName).fileName();
    int n = 1;
    while (QFileInfo::exists(base + QString::number(n) + extension))
        ++n;
    const QString output = base + QString::number(n) + extension;

    const QString input = QFileInfo(fileName).absoluteFilePath();
    QStringList arguments = options;
    arguments << input << QFileInfo(output).absoluteFilePath();
    bool finished = false;
    int exitCode = -1;
    RunConsoleProgram(program, arguments, false, &finished, &exitCode);
    if (!finished) {
        // A converter that was stopped may have left half a picture.
        QFile::remove(output);
        return {};
    }
    if (exitCode != 0 || !QFileInfo(output).isFile()) {
        QFile::remove(output);
        ShowDicomFailed(fileName, converter, exitCode);
        return {};
    }
    return output;
}

QString TVXFreeImage::OpenFilter(const QString& filter)
{
    static const std::pair<QLatin1String, QLatin1String> kLonger[] = {
        {QLatin1String("*.jpg"), QLatin1String("*.jpeg")}, {QLatin1String("*.tif"), QLatin1String("*.tiff")}};
    QStringList parts = filter.split(u'|');
    bool dicomAdded = false;
    for (qsizetype i = 1; i < parts.size(); i += 2) {
        QStringList patterns;
        for (const QString& pattern : parts[i].split(u';', Qt::SkipEmptyParts))
            if (!pattern.trimmed().isEmpty())
                patterns << pattern.trimmed();
        QStringList added;
        const auto add = [&](const QString& pattern) {
            if (!patterns.contains(pattern, Qt::CaseInsensitive) && !added.contains(pattern, Qt::CaseInsensitive))
                added << pattern;
        };
        for (const QString& pattern : patterns)
            for (const auto& [given, longer] : kLonger)
                if (pattern.compare(given, Qt::CaseInsensitive) == 0)
                    add(longer);
        if (!dicomAdded && patterns.size() > 1) {
            dicomAdded = true;
            add(QStringLiteral("*.dcm"));
            add(QStringLiteral("*.dc3"));
        }
        if (!added.isEmpty())
            parts[i] = (patterns + added).join(QStringLiteral("; "));
    }
    return parts.join(u'|');
}

QString TVXFreeImage::FindConverter(const QString& name)
{
    const QFileInfo beside(QDir(Paths::ProgramFolder()).filePath(name));
    if (beside.isFile() && beside.isExecutable())
        return beside.absoluteFilePath();
    // Never the current folder: relative PATH entries are skipped.
    QStringList folders;
    for (const QString& entry : qEnvironmentVariable("PATH").split(u':', Qt::SkipEmptyParts)) {
        if (QDir::isAbsolutePath(entry))
            folders << entry;
    }
    if (folders.isEmpty())
        return {};
    return QStandardPaths::findExecutable(name, folders);
}

QStringList TVXFreeImage::RunConsoleProgram(const QString& program, const QStringList& arguments, bool collect,
                                            bool* finished, int* exitCode)
{
    WaitCursor cursor;
    QStringList result;
    if (finished)
        *finished = false;
    if (exitCode)
        *exitCode = -1;
    Services::Pump();

    const int limit = g_converterTimeoutMs;
    QDeadlineTimer deadline(limit);
    auto remainingMs = [&deadline] {
        return int(std::clamp<qint64>(deadline.remainingTime(), 1, std::numeric_limits<int>::max()));
    };
    QProcess process;
    if (collect) {
        process.setProcessChannelMode(QProcess::MergedChannels);
    } else {
        process.setStandardOutputFile(QProcess::nullDevice());
        process.setStandardErrorFile(QProcess::nullDevice());
    }
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(program, arguments, QIODevice::ReadOnly);
    if (!process.waitForStarted(remainingMs())) {
        process.kill();
        process.waitForFinished(5000);
        return result;
    }
    Services::Pump();

    QByteArray output;
    auto drain = [&] {
        if (!collect)
            return;
        const QByteArray chunk = process.readAll();
        if (output.size() < kMaxConverterOutput)
            output += chunk.left(kMaxConverterOutput - output.size());
    };
    bool timedOut = false;
    for (;;) {
        drain();
        if (process.state() == QProcess::NotRunning)
            break;
        if (deadline.hasExpired()) {
            timedOut = true;
            break;
        }
        // Wakes for output, or after a slice in which the window repaints; a program that closed its
        // output but runs on is waited for to the limit, a slice at a time as well.
        constexpr int kSliceMs = 50;
        if (!process.waitForReadyRead(std::min(remainingMs(), kSliceMs)) && process.state() != QProcess::NotRunning)
            process.waitForFinished(std::min(remainingMs(), kSliceMs));
        Services::PumpWhileBusy();
    }
    if (timedOut) {
        process.kill();
        process.waitForFinished(5000);
        Dialogs::ShowMessage(QStringLiteral("Programm %1 hat nach %2 Sekunden nicht geantwortet und wurde beendet.")
                                 .arg(program, QString::number(limit / 1000.0)));
        return result;
    }
    drain();
    if (collect)
        result << QString::fromLocal8Bit(output);
    if (finished)
        *finished = true;
    if (exitCode)
        *exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return result;
}
