// Picture loading through FreeImage and the DICOM converters, and the picture holder: its BMP file in
// memory, its scales and the overlay drawing. Every fixture is made here, with Qt, ImageMagick, dcmtk
// or byte by byte.
#include "analysis/Linie.h"
#include "analysis/Pvimage.h"
#include "analysis/Vxfreeimage.h"
#include "platform/Paths.h"
#include "settings/Language.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/support/TempDir.h"

#include <QVBoxLayout>
#include <QWidget>
#include <gtest/gtest.h>

#include <random>

#include <FreeImage.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImageWriter>
#include <QMouseEvent>
#include <QPixmap>
#include <QProcess>
#include <QStandardPaths>
#include <QtEndian>

#include <array>
#include <cerrno>
#include <cstdio>
#include <csignal>
#include <functional>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

// A small picture whose pixels all differ; the odd width gives the BMP rows padding.
QImage ColourPicture(int width = 5, int height = 3)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb(40 * x + 7, 60 * y + 11, (13 * x + 29 * y) % 256));
    return image;
}

// A picture of random colours.
QImage RandomPicture(std::mt19937& rng, int width, int height, QImage::Format format = QImage::Format_RGB32)
{
    QImage image(width, height, format);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb(int(rng() % 256), int(rng() % 256), int(rng() % 256)));
    return image;
}

QImage GreyPicture(int width = 5, int height = 3)
{
    QImage image(width, height, QImage::Format_Grayscale8);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.scanLine(y)[x] = uchar(17 * x + 50 * y);
    return image;
}

QImage BlackWhitePicture(int width = 5, int height = 3)
{
    QImage image(width, height, QImage::Format_Mono);
    image.setColorCount(2);
    image.setColor(0, qRgb(255, 255, 255));
    image.setColor(1, qRgb(0, 0, 0));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, (x + y) % 2);
    return image;
}

// Every pixel of loaded equals expected within tolerance (per channel).
void ExpectSamePixels(const QImage& loaded, const QImage& expected, int tolerance = 0)
{
    ASSERT_FALSE(loaded.isNull());
    ASSERT_EQ(loaded.size(), expected.size());
    for (int y = 0; y < expected.height(); ++y) {
        for (int x = 0; x < expected.width(); ++x) {
            const QRgb a = loaded.pixel(x, y);
            const QRgb b = expected.pixel(x, y);
            const bool close = std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance
                               && std::abs(qBlue(a) - qBlue(b)) <= tolerance;
            ASSERT_TRUE(close) << "pixel (" << x << ", " << y << "): " << std::hex << (a & 0xFFFFFF) << " instead of "
                               << (b & 0xFFFFFF);
        }
    }
}

QByteArray Encode(const QImage& image, const char* format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    EXPECT_TRUE(writer.write(image)) << format << ": " << writer.errorString().toStdString();
    return bytes;
}

// Runs an outside tool; its exit code, or -1 when it could not be run.
int RunTool(const QString& program, const QStringList& arguments, QString* output = nullptr)
{
    const QString path = QStandardPaths::findExecutable(program);
    if (path.isEmpty()) {
        ADD_FAILURE() << program.toStdString() << " not found (scripts/deps installs it)";
        return -1;
    }
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(path, arguments);
    if (!process.waitForFinished(60000))
        return -1;
    const QString text = QString::fromLocal8Bit(process.readAll());
    if (output)
        *output = text;
    if (process.exitCode() != 0)
        ADD_FAILURE() << program.toStdString() << " failed: " << text.toStdString();
    return process.exitCode();
}

// Row y of the picture as blue, green, red bytes, padded with zeros to rowBytes.
QByteArray BgrRow(const QImage& image, int y, int rowBytes)
{
    QByteArray row;
    for (int x = 0; x < image.width(); ++x) {
        const QRgb p = image.pixel(x, y);
        row.append(char(qBlue(p))).append(char(qGreen(p))).append(char(qRed(p)));
    }
    row.resize(rowBytes, '\0');
    return row;
}

// An uncompressed true-colour TARGA file, rows bottom-up, with the version 2 footer.
QByteArray TargaBytes(const QImage& image)
{
    QByteArray bytes(18, '\0');
    bytes[2] = 2;   // uncompressed true colour
    qToLittleEndian<quint16>(quint16(image.width()), bytes.data() + 12);
    qToLittleEndian<quint16>(quint16(image.height()), bytes.data() + 14);
    bytes[16] = 24;
    for (int y = image.height() - 1; y >= 0; --y)
        bytes.append(BgrRow(image, y, 3 * image.width()));
    bytes.append(QByteArray(8, '\0')).append("TRUEVISION-XFILE.").append('\0');
    return bytes;
}

// A Koala Painter file: load address 0x6000, 8000 bitmap bytes, 1000 screen and 1000 colour bytes,
// the background colour. With an empty bitmap every pixel has the background colour.
QByteArray KoalaBytes(char background)
{
    QByteArray bytes;
    bytes.append('\0').append(char(0x60));
    bytes.append(QByteArray(8000, '\0'));
    bytes.append(QByteArray(1000, char(0x12)));
    bytes.append(QByteArray(1000, char(0x03)));
    bytes.append(background);
    return bytes;
}

// A BMP header that claims a picture of the given size and carries no pixels.
QByteArray BmpHeaderOnly(qint32 width, qint32 height)
{
    QByteArray bytes(54, '\0');
    bytes[0] = 'B';
    bytes[1] = 'M';
    qToLittleEndian<quint32>(54, bytes.data() + 2);
    qToLittleEndian<quint32>(54, bytes.data() + 10);
    qToLittleEndian<quint32>(40, bytes.data() + 14);
    qToLittleEndian<qint32>(width, bytes.data() + 18);
    qToLittleEndian<qint32>(height, bytes.data() + 22);
    qToLittleEndian<quint16>(1, bytes.data() + 26);
    qToLittleEndian<quint16>(24, bytes.data() + 28);
    return bytes;
}

// A Sun raster file: 24-bit, standard type, rows of blue, green, red padded to 16 bits.
QByteArray RasBytes(const QImage& image)
{
    QByteArray bytes(32, '\0');
    const int rowBytes = (image.width() * 3 + 1) & ~1;
    qToBigEndian<quint32>(0x59a66a95, bytes.data());
    qToBigEndian<quint32>(quint32(image.width()), bytes.data() + 4);
    qToBigEndian<quint32>(quint32(image.height()), bytes.data() + 8);
    qToBigEndian<quint32>(24, bytes.data() + 12);
    qToBigEndian<quint32>(quint32(rowBytes * image.height()), bytes.data() + 16);
    qToBigEndian<quint32>(1, bytes.data() + 20);
    for (int y = 0; y < image.height(); ++y)
        bytes.append(BgrRow(image, y, rowBytes));
    return bytes;
}

// A 24-bit PCX file (three colour planes per row, run-length coded: every byte below 0xC0 stands
// for itself, so the picture's values are kept below that).
QByteArray PcxBytes(const QImage& image)
{
    QByteArray bytes(128, '\0');
    bytes[0] = 10;
    bytes[1] = 5;
    bytes[2] = 1;
    bytes[3] = 8;
    const int bytesPerLine = (image.width() + 1) & ~1;
    qToLittleEndian<quint16>(quint16(image.width() - 1), bytes.data() + 8);
    qToLittleEndian<quint16>(quint16(image.height() - 1), bytes.data() + 10);
    bytes[65] = 3;
    qToLittleEndian<quint16>(quint16(bytesPerLine), bytes.data() + 66);
    qToLittleEndian<quint16>(1, bytes.data() + 68);
    for (int y = 0; y < image.height(); ++y)
        for (int plane = 0; plane < 3; ++plane)
            for (int x = 0; x < bytesPerLine; ++x) {
                const QRgb p = image.pixel(std::min(x, image.width() - 1), y);
                const int v = plane == 0 ? qRed(p) : plane == 1 ? qGreen(p) : qBlue(p);
                bytes.append(char(std::min(v, 0xBF)));
            }
    return bytes;
}

// A grey TIFF file of one strip, the strip placed at offset (beyond the end when it is large).
QByteArray TiffBytes(int width, int height, quint32 stripOffset)
{
    QByteArray bytes("II*\0\x08\0\0\0", 8);
    struct Entry {
        quint16 tag, type;
        quint32 value;
    };
    const quint32 count = quint32(width * height);
    const Entry entries[] = {{256, 4, quint32(width)}, {257, 4, quint32(height)}, {258, 3, 8}, {259, 3, 1},
                             {262, 3, 1},           {273, 4, stripOffset},       {277, 3, 1}, {278, 4, quint32(height)},
                             {279, 4, count}};
    QByteArray ifd(2, '\0');
    qToLittleEndian<quint16>(quint16(std::size(entries)), ifd.data());
    for (const Entry& e : entries) {
        QByteArray entry(12, '\0');
        qToLittleEndian<quint16>(e.tag, entry.data());
        qToLittleEndian<quint16>(e.type, entry.data() + 2);
        qToLittleEndian<quint32>(1, entry.data() + 4);
        if (e.type == 3)
            qToLittleEndian<quint16>(quint16(e.value), entry.data() + 8);
        else
            qToLittleEndian<quint32>(e.value, entry.data() + 8);
        ifd.append(entry);
    }
    ifd.append(QByteArray(4, '\0'));
    bytes.append(ifd);
    return bytes;
}

// A 24-bit BMP file with a version 4 (108 bytes) or version 5 (124 bytes) information header, as
// ImageMagick writes it: rows bottom-up, padded to 4 bytes.
QByteArray BmpV4V5Bytes(const QImage& image, int headerSize)
{
    const int rowBytes = (image.width() * 3 + 3) & ~3;
    const int offset = 14 + headerSize;
    QByteArray bytes(offset, '\0');
    bytes[0] = 'B';
    bytes[1] = 'M';
    qToLittleEndian<quint32>(quint32(offset + rowBytes * image.height()), bytes.data() + 2);
    qToLittleEndian<quint32>(quint32(offset), bytes.data() + 10);
    qToLittleEndian<quint32>(quint32(headerSize), bytes.data() + 14);
    qToLittleEndian<qint32>(image.width(), bytes.data() + 18);
    qToLittleEndian<qint32>(image.height(), bytes.data() + 22);
    qToLittleEndian<quint16>(1, bytes.data() + 26);
    qToLittleEndian<quint16>(24, bytes.data() + 28);
    qToLittleEndian<quint32>(quint32(rowBytes * image.height()), bytes.data() + 34);
    qToLittleEndian<quint32>(2835, bytes.data() + 38);
    qToLittleEndian<quint32>(2835, bytes.data() + 42);
    qToLittleEndian<quint32>(0x73524742, bytes.data() + 70);   // colour space "sRGB"
    if (headerSize == 124)
        qToLittleEndian<quint32>(4, bytes.data() + 122);       // intent: perceptual
    for (int y = image.height() - 1; y >= 0; --y)
        bytes.append(BgrRow(image, y, rowBytes));
    return bytes;
}

// A grey DICOM file made from a text dump with dcmtk's dump2dcm: 4 x 2 pixels, optional frames.
const char* const kGreyPixels = "00\\20\\40\\60\\80\\a0\\c0\\ff";

QString MakeGreyDicom(const TestDir& dir, const QString& name, bool withSamples = true, int frames = 1, int rows = 2,
                      int columns = 4)
{
    QString pixels = QString::fromLatin1(kGreyPixels);
    for (int f = 1; f < frames; ++f)
        pixels += QStringLiteral("\\01\\02\\03\\04\\05\\06\\07\\08");
    QString dump = QStringLiteral(
        "(0008,0016) UI =SecondaryCaptureImageStorage\n"
        "(0008,0018) UI [1.2.826.0.1.3680043.2.1143.1]\n"
        "(0008,0060) CS [OT]\n"
        "(0010,0010) PN [Test^Grey]\n"
        "(0010,0020) LO [1]\n"
        "(0020,000d) UI [1.2.826.0.1.3680043.2.1143.2]\n"
        "(0020,000e) UI [1.2.826.0.1.3680043.2.1143.3]\n"
        "(0020,0013) IS [1]\n");
    if (withSamples)
        dump += QStringLiteral("(0028,0002) US 1\n");
    dump += QStringLiteral("(0028,0004) CS [MONOCHROME2]\n");
    if (frames > 1)
        dump += QStringLiteral("(0028,0008) IS [%1]\n").arg(frames);
    dump += QStringLiteral(
        "(0028,0010) US %2\n"
        "(0028,0011) US %3\n"
        "(0028,0100) US 8\n"
        "(0028,0101) US 8\n"
        "(0028,0102) US 7\n"
        "(0028,0103) US 0\n"
        "(7fe0,0010) OB %1\n")
                .arg(pixels)
                .arg(rows)
                .arg(columns);
    const QString dumpFile = dir.write(name + QStringLiteral(".txt"), dump.toLatin1());
    const QString dicom = dir.file(name);
    RunTool(QStringLiteral("dump2dcm"), {QStringLiteral("+te"), dumpFile, dicom});
    return dicom;
}

// A grey DICOM file of 4 x 2 pixels in 16 bits each, of which bitsStored hold the values.
QString MakeDeepDicom(const TestDir& dir, const QString& name, int bitsStored, const std::array<quint16, 8>& values)
{
    QStringList pixels;
    for (quint16 v : values)
        pixels << QStringLiteral("%1").arg(v, 4, 16, QLatin1Char('0'));
    const QString dump = QStringLiteral(
        "(0008,0016) UI =SecondaryCaptureImageStorage\n"
        "(0008,0018) UI [1.2.826.0.1.3680043.2.1143.4]\n"
        "(0008,0060) CS [OT]\n"
        "(0020,000d) UI [1.2.826.0.1.3680043.2.1143.5]\n"
        "(0020,000e) UI [1.2.826.0.1.3680043.2.1143.6]\n"
        "(0028,0002) US 1\n"
        "(0028,0004) CS [MONOCHROME2]\n"
        "(0028,0010) US 2\n"
        "(0028,0011) US 4\n"
        "(0028,0100) US 16\n"
        "(0028,0101) US %1\n"
        "(0028,0102) US %2\n"
        "(0028,0103) US 0\n"
        "(7fe0,0010) OW %3\n")
                             .arg(bitsStored)
                             .arg(bitsStored - 1)
                             .arg(pixels.join(u'\\'));
    const QString dumpFile = dir.write(name + QStringLiteral(".txt"), dump.toLatin1());
    const QString dicom = dir.file(name);
    RunTool(QStringLiteral("dump2dcm"), {QStringLiteral("+te"), dumpFile, dicom});
    return dicom;
}

QImage ExpectedGreyDicom()
{
    QImage image(4, 2, QImage::Format_Grayscale8);
    const uchar values[8] = {0x00, 0x20, 0x40, 0x60, 0x80, 0xa0, 0xc0, 0xff};
    for (int i = 0; i < 8; ++i)
        image.scanLine(i / 4)[i % 4] = values[i];
    return image;
}

QStringList DicomFoldersLeft()
{
    return QDir(Paths::PrivateTempFolder()).entryList({QStringLiteral("dicom-*")}, QDir::Dirs | QDir::NoDotAndDotDot);
}

// Restores an environment variable and the converter time limit when a test ends.
class EnvironmentGuard {
public:
    EnvironmentGuard() : m_path(qgetenv("PATH")), m_timeout(TVXFreeImage::ConverterTimeoutMs()) {}
    ~EnvironmentGuard()
    {
        qputenv("PATH", m_path);
        TVXFreeImage::SetConverterTimeoutMs(m_timeout);
    }
    void PrependPath(const QString& folder) { qputenv("PATH", QFile::encodeName(folder) + ':' + m_path); }
    void SetPath(const QString& folder) { qputenv("PATH", QFile::encodeName(folder)); }

private:
    QByteArray m_path;
    int m_timeout;
};

QString WriteScript(const TestDir& dir, const QString& name, const QString& body)
{
    const QString path = dir.write(name, (QStringLiteral("#!/bin/sh\n") + body).toUtf8());
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

// Everything written to the standard error channel (fd 2) while it lives goes to a file.
class StderrCapture {
public:
    explicit StderrCapture(const QString& file)
    {
        std::fflush(stderr);
        m_saved = ::dup(2);
        const int fd = ::open(QFile::encodeName(file).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(fd, 2);
        ::close(fd);
    }
    ~StderrCapture()
    {
        std::fflush(stderr);
        ::dup2(m_saved, 2);
        ::close(m_saved);
    }
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;

private:
    int m_saved = -1;
};

// The language form of the program with its built-in texts, for the holder's messages.
class LanguageFormGuard {
public:
    LanguageFormGuard() : m_previous(FormLanguage), m_form(std::make_unique<TFormLanguage>())
    {
        FormLanguage = m_form.get();
    }
    ~LanguageFormGuard() { FormLanguage = m_previous; }

private:
    TFormLanguage* m_previous;
    std::unique_ptr<TFormLanguage> m_form;
};

// The messages shown while loading bytes written as fileName, a load that must fail; file is where they
// were written.
QStringList MessagesOfFailedLoad(const char* fileName, const QByteArray& bytes, QString& file)
{
    TestDir dir;
    file = dir.write(QString::fromLatin1(fileName), bytes);
    ScriptedDialogs dialogs;
    dialogs.expectBox();
    TVXFreeImage loader;
    EXPECT_TRUE(loader.LoadPicture(file).isNull());
    return dialogs.texts();
}

}  // namespace

// ---------------------------------------------------------------------------------------------------
// Decoding

struct FormatCase {
    const char* name;
    const char* fileName;
    std::function<QByteArray(const TestDir&)> make;   // the file's bytes
    QImage expected;
    int tolerance;
};

TEST(PictureLoading, EveryAcceptedFormatLoadsWithItsPixels)
{
    const QImage colour = ColourPicture();
    const QImage grey = GreyPicture();
    const QImage blackWhite = BlackWhitePicture();
    // A flat picture survives JPEG almost unchanged.
    QImage flat(16, 8, QImage::Format_RGB32);
    flat.fill(qRgb(200, 120, 40));

    auto viaImageMagick = [colour](const char* extension) {
        return [colour, extension](const TestDir& dir) {
            const QString source = dir.write(QStringLiteral("source.png"), Encode(colour, "png"));
            const QString target = dir.file(QStringLiteral("im.") + QLatin1String(extension));
            // ImageMagick itself, not whatever else a PATH may put first under that name.
            RunTool(QStringLiteral("/usr/bin/convert"), {source, target});
            return dir.read(QStringLiteral("im.") + QLatin1String(extension));
        };
    };

    const std::vector<FormatCase> cases = {
        {"BMP", "a.bmp", [&](const TestDir&) { return Encode(colour, "bmp"); }, colour, 0},
        {"ICO", "a.ico", [&](const TestDir&) { return Encode(colour, "ico"); }, colour, 0},
        {"JPEG", "a.jpg", [&](const TestDir&) { return Encode(flat, "jpeg"); }, flat, 4},
        {"PBM ASCII", "a.pbm", [](const TestDir&) { return QByteArray("P1\n5 3\n0 1 0 1 0\n1 0 1 0 1\n0 1 0 1 0\n"); },
         blackWhite, 0},
        {"PBM raw", "r.pbm", [&](const TestDir&) { return Encode(blackWhite, "pbm"); }, blackWhite, 0},
        {"PCX", "a.pcx", viaImageMagick("pcx"), colour, 0},
        {"PGM ASCII", "a.pgm",
         [](const TestDir&) {
             return QByteArray("P2\n5 3\n255\n0 17 34 51 68\n50 67 84 101 118\n100 117 134 151 168\n");
         },
         grey, 0},
        {"PGM raw", "r.pgm", [&](const TestDir&) { return Encode(grey, "pgm"); }, grey, 0},
        {"PNG", "a.png", [&](const TestDir&) { return Encode(colour, "png"); }, colour, 0},
        {"PPM ASCII", "a.ppm",
         [&](const TestDir&) {
             QByteArray text = "P3\n5 3\n255\n";
             for (int y = 0; y < 3; ++y)
                 for (int x = 0; x < 5; ++x) {
                     const QRgb p = colour.pixel(x, y);
                     text += QByteArray::number(qRed(p)) + ' ' + QByteArray::number(qGreen(p)) + ' '
                             + QByteArray::number(qBlue(p)) + '\n';
                 }
             return text;
         },
         colour, 0},
        {"PPM raw", "r.ppm", [&](const TestDir&) { return Encode(colour, "ppm"); }, colour, 0},
        {"RAS", "a.ras", viaImageMagick("ras"), colour, 0},
        {"TARGA", "a.tga", [&](const TestDir&) { return TargaBytes(colour); }, colour, 0},
        {"TIFF", "a.tif", [&](const TestDir&) { return Encode(colour, "tiff"); }, colour, 0},
        // ImageMagick's TIFF carries tags that make libtiff complain on the console unless silenced.
        {"TIFF (ImageMagick)", "im.tif", viaImageMagick("tif"), colour, 0},
    };

    for (const FormatCase& c : cases) {
        SCOPED_TRACE(c.name);
        TestDir dir;
        const QString file = dir.write(QString::fromLatin1(c.fileName), c.make(dir));
        ScriptedDialogs dialogs;   // no message expected
        TVXFreeImage loader;
        QImage picture;
        {
            StderrCapture console(dir.file(QStringLiteral("stderr.txt")));
            picture = loader.LoadPicture(file);
        }
        const QByteArray console = dir.read(QStringLiteral("stderr.txt"));
        EXPECT_TRUE(console.isEmpty()) << "the decoders wrote: " << console.left(300).toStdString();
        ASSERT_FALSE(picture.isNull());
        EXPECT_EQ(picture.format(), QImage::Format_BGR888);
        ExpectSamePixels(picture, c.expected.convertToFormat(QImage::Format_RGB32), c.tolerance);
        // Rows left in the decoder's order where the caller takes them so: the same picture turned.
        bool bottomUp = false;
        const QImage rows = loader.LoadPicture(file, &bottomUp);
        ASSERT_FALSE(rows.isNull());
        ExpectSamePixels(bottomUp ? rows.mirrored(false, true) : rows, picture);
    }
}

TEST(PictureLoading, KoalaPictureOfC64PainterLoadsAt320By200)
{
    TestDir dir;
    // No extension: the type comes from the contents.
    const QString file = dir.write(QStringLiteral("picture"), KoalaBytes(1));   // background: C64 white
    ScriptedDialogs dialogs;
    TVXFreeImage loader;
    const QImage picture = loader.LoadPicture(file);
    ASSERT_EQ(picture.size(), QSize(320, 200));
    QImage white(320, 200, QImage::Format_RGB32);
    white.fill(qRgb(255, 255, 255));
    ExpectSamePixels(picture, white);
}

TEST(PictureLoading, TypeComesFromTheContentsNotTheExtension)
{
    const QImage colour = ColourPicture();
    TestDir dir;
    ScriptedDialogs dialogs;
    TVXFreeImage loader;
    ExpectSamePixels(loader.LoadPicture(dir.write(QStringLiteral("png.bmp"), Encode(colour, "png"))), colour);
    ExpectSamePixels(loader.LoadPicture(dir.write(QStringLiteral("bmp.jpg"), Encode(colour, "bmp"))), colour);
}

TEST(PictureLoading, RefusedFilesEndInAMessageAndNoPicture)
{
    const QImage colour = ColourPicture();
    QImage grey16(6, 4, QImage::Format_Grayscale16);
    grey16.fill(1000);
    const QByteArray png = Encode(colour, "png");
    // The smallest GIF: FreeImage knows the type, the program does not accept it.
    const QByteArray gif("GIF89a\x01\x00\x01\x00\x80\x00\x00\x00\x00\x00\xff\xff\xff!\xf9\x04\x01\x00\x00\x00\x00,"
                         "\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00;",
                         43);
    // A Photo CD image: FreeImage cannot tell the type from the contents, so it is refused.
    QByteArray pcd(2048, char(0xFF));
    pcd.append("PCD_IPI").append(QByteArray(4096, '\0'));

    struct Case {
        const char* name;
        const char* fileName;
        QByteArray bytes;
        const char* message;   // after the quoted file name
    };
    const std::vector<Case> cases = {
        {"empty file", "empty.png", QByteArray(), " : Unrecognized file format. File may be damaged."},
        {"GIF", "a.gif", gif, " : Unrecognized file format. File may be damaged."},
        {"Photo CD", "a.pcd", pcd, " : Unrecognized file format. File may be damaged."},
        {"truncated PNG", "cut.png", png.left(png.size() / 2), " : File could not be read. File may be damaged."},
        {"16-bit grey", "grey16.png", Encode(grey16, "png"),
         " : Picture type not supported (it cannot be converted to 24 bits per pixel).\n\nGraustufenbilder mit 16 "
         "oder 32 Bit je Pixel und Bilder mit Gleitkommawerten liest das Programm nicht. Speichern Sie das Bild als "
         "8-Bit-Graustufenbild oder als 24-Bit-Farbbild."},
        {"too large", "huge.bmp", BmpHeaderOnly(40000, 20000), " : Picture too large (40000 x 20000 pixels)."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QString file;
        const QStringList texts = MessagesOfFailedLoad(c.fileName, c.bytes, file);
        ASSERT_EQ(texts.size(), 1);
        EXPECT_EQ(texts.at(0), u'"' + file + u'"' + QString::fromUtf8(c.message));
    }
}

// Files whose data ends before the picture does, or lies beyond the end: the decoders report it, and
// the load fails instead of measuring a picture of what was never in the file.
TEST(PictureLoading, DamagedFilesFailWithTheDamagedMessage)
{
    const QImage colour = ColourPicture(40, 30);
    const QByteArray jpeg = Encode(colour, "jpeg");
    const QByteArray tga = TargaBytes(colour);
    const QByteArray pcx = PcxBytes(colour);
    const QByteArray ras = RasBytes(colour);
    QByteArray bmp = Encode(colour, "bmp");
    qToLittleEndian<quint32>(quint32(bmp.size() + 100000), bmp.data() + 10);   // pixels beyond the end
    // A JPEG whose header claims 3000 x 3000 pixels: its few bytes of data end long before.
    QByteArray bigJpeg = jpeg;
    const qsizetype sof = bigJpeg.indexOf(QByteArray("\xff\xc0", 2));
    ASSERT_GT(sof, 0);
    qToBigEndian<quint16>(3000, bigJpeg.data() + sof + 5);
    qToBigEndian<quint16>(3000, bigJpeg.data() + sof + 7);
    // A PCX file whose lines of 40 bytes per plane claim a picture 4000 pixels wide: the decoder would
    // take the pixels beyond the lines.
    QByteArray widePcx = pcx;
    qToLittleEndian<quint16>(3999, widePcx.data() + 8);

    struct Case {
        const char* fileName;
        QByteArray bytes;
    };
    const std::vector<Case> cases = {
        {"cut.jpg", jpeg.left(jpeg.size() / 2)},
        {"cut.tga", tga.left(tga.size() / 2)},
        {"cut.pcx", pcx.left(pcx.size() / 2)},
        {"cut.ras", ras.left(ras.size() / 2)},
        {"strip.tif", TiffBytes(40, 30, 1000000)},
        {"offset.bmp", bmp},
        {"claims.jpg", bigJpeg},
        {"wide.pcx", widePcx},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fileName);
        QString file;
        const QStringList texts = MessagesOfFailedLoad(c.fileName, c.bytes, file);
        EXPECT_EQ(texts, QStringList{u'"' + file + QStringLiteral("\" : File could not be read. File may be damaged.")});
    }
    // The whole files load, with their pixels.
    for (const Case& c : {Case{"whole.tga", tga}, Case{"whole.ras", ras}, Case{"whole.tif", TiffBytes(4, 3, 200)}}) {
        SCOPED_TRACE(c.fileName);
        TestDir dir;
        QByteArray bytes = c.bytes;
        if (QByteArray(c.fileName).endsWith("tif")) {
            bytes.resize(200, '\0');
            bytes.append(QByteArray("\x00\x10\x20\x30\x40\x50\x60\x70\x80\x90\xa0\xb0", 12));
        }
        const QString file = dir.write(QString::fromLatin1(c.fileName), bytes);
        ScriptedDialogs dialogs;
        TVXFreeImage loader;
        const QImage loaded = loader.LoadPicture(file);
        ASSERT_FALSE(loaded.isNull());
        if (!QByteArray(c.fileName).endsWith("tif"))
            ExpectSamePixels(loaded, colour);
        else
            EXPECT_EQ(qRed(loaded.pixel(3, 2)), 0xb0);
    }
    {
        TestDir dir;
        const QString file = dir.write(QStringLiteral("whole.pcx"), pcx);
        ScriptedDialogs dialogs;
        TVXFreeImage loader;
        const QImage loaded = loader.LoadPicture(file);
        ASSERT_FALSE(loaded.isNull());
        EXPECT_EQ(loaded.size(), colour.size());
    }
}

// Run-length TARGA packets must cover the picture's pixels exactly: the decoder writes a last run
// that goes past the last pixel beyond the end of its bitmap, and fills missing packets from a stale
// buffer. Packets may run on from one row into the next.
TEST(PictureLoading, TargaRunLengthPacketsCoverThePixelsExactly)
{
    // An 8-bit grey 6 x 4 picture, top row first; each packet a header byte and its values.
    const auto targa = [](const QByteArray& packets) {
        QByteArray bytes(18, '\0');
        bytes[2] = 11;   // run-length grey
        bytes[12] = 6;
        bytes[14] = 4;
        bytes[16] = 8;
        bytes[17] = 0x20;   // top row first
        return bytes + packets;
    };
    const auto run = [](int count, char value) { return QByteArray(1, char(0x80 | (count - 1))) + value; };
    const auto raw = [](const QByteArray& values) { return char(values.size() - 1) + values; };

    // 10 + 2 raw + 12 = 24 pixels: the runs cross rows.
    const QByteArray exact = run(10, 10) + raw(QByteArray("\x14\x1e", 2)) + run(12, 40);
    {
        TestDir dir;
        ScriptedDialogs dialogs;
        TVXFreeImage loader;
        const QImage loaded = loader.LoadPicture(dir.write(QStringLiteral("exact.tga"), targa(exact)));
        ASSERT_EQ(loaded.size(), QSize(6, 4));
        EXPECT_EQ(qGray(loaded.pixel(3, 1)), 10);
        EXPECT_EQ(qGray(loaded.pixel(4, 1)), 20);
        EXPECT_EQ(qGray(loaded.pixel(5, 1)), 30);
        EXPECT_EQ(qGray(loaded.pixel(5, 3)), 40);
    }
    struct Case {
        const char* name;
        QByteArray packets;
    };
    const std::vector<Case> cases = {
        {"last run 2 pixels too long", run(10, 10) + raw(QByteArray("\x14\x1e", 2)) + run(14, 40)},
        {"last raw packet 1 pixel too long", run(10, 10) + raw(QByteArray(15, '\x14'))},
        {"a run past the end, then more", run(20, 10) + run(20, 10)},
        {"one pixel short", run(10, 10) + run(13, 40)},
        // Exact, but less than a pixel value a row: the decoder's buffer holds nothing.
        {"one run over every row", run(24, 10)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QString file;
        const QStringList texts = MessagesOfFailedLoad("run.tga", targa(c.packets), file);
        EXPECT_EQ(texts, QStringList{u'"' + file + QStringLiteral("\" : File could not be read. File may be damaged.")});
    }
}

// A Koala picture is read in one piece of 10,001 bytes after its load address: a shorter file is
// refused, not shown as a picture of whatever the decoder's memory held.
TEST(PictureLoading, KoalaFilesShorterThanThePictureAreRefused)
{
    const QByteArray koala = KoalaBytes(1);
    for (const qsizetype size : {qsizetype(6), qsizetype(2 + 8000), koala.size() - 1}) {
        SCOPED_TRACE(size);
        QString file;
        const QStringList texts = MessagesOfFailedLoad("short.koa", koala.left(size), file);
        EXPECT_EQ(texts, QStringList{u'"' + file + QStringLiteral("\" : File could not be read. File may be damaged.")});
    }
}

namespace {

QByteArray ProgressiveJpeg(const QImage& image, int quality)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(quality);
    writer.setProgressiveScanWrite(true);
    EXPECT_TRUE(writer.write(image));
    EXPECT_TRUE(bytes.contains(QByteArray("\xff\xc2", 2))) << "not progressive";
    return bytes;
}

}  // namespace

// Progressive JPEGs load, down to flat pictures whose scans of DC coefficients carry one bit per block
// (the least any Huffman-coded JPEG can carry); one whose declared size its data cannot back is
// refused before it is decoded.
TEST(PictureLoading, ProgressiveJpegsLoadAndThoseTheirDataCannotBackAreRefused)
{
    QImage flatGrey(1024, 768, QImage::Format_Grayscale8);
    flatGrey.fill(128);
    QImage flatColour(333, 257, QImage::Format_RGB32);
    flatColour.fill(qRgb(48, 96, 144));
    const QImage detailed = ColourPicture(301, 203);
    struct Case {
        const char* name;
        QByteArray bytes;
        QSize size;
    };
    std::vector<Case> cases = {
        {"flat grey", ProgressiveJpeg(flatGrey, 75), flatGrey.size()},
        {"flat grey, lowest quality", ProgressiveJpeg(flatGrey, 1), flatGrey.size()},
        {"flat colour", ProgressiveJpeg(flatColour, 90), flatColour.size()},
        {"detailed colour", ProgressiveJpeg(detailed, 100), detailed.size()},
        {"one pixel", ProgressiveJpeg(ColourPicture(1, 1), 50), QSize(1, 1)},
    };
    // ImageMagick's own progressions, also without chroma subsampling.
    TestDir tools;
    for (const auto& [name, arguments] : std::vector<std::pair<const char*, QStringList>>{
             {"ImageMagick flat 4:2:0", {"-size", "640x480", "xc:#306090", "-quality", "5"}},
             {"ImageMagick flat 4:4:4", {"-size", "17x9", "xc:#306090", "-sampling-factor", "1x1", "-quality", "95"}},
             {"ImageMagick grey plasma", {"-size", "200x100", "plasma:fractal", "-colorspace", "Gray", "-quality", "60"}},
         }) {
        const QString target = tools.file(QString::fromLatin1(name).replace(u' ', u'_') + QStringLiteral(".jpg"));
        RunTool(QStringLiteral("/usr/bin/convert"), QStringList(arguments) << "-interlace" << "JPEG" << target);
        const QStringList size = arguments.at(1).split(u'x');
        cases.push_back({name, tools.read(QFileInfo(target).fileName()), QSize(size.at(0).toInt(), size.at(1).toInt())});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(TVXFreeImage::JpegDataComplete(reinterpret_cast<const uchar*>(c.bytes.constData()), c.bytes.size()));
        TestDir dir;
        ScriptedDialogs dialogs;   // no message expected
        TVXFreeImage loader;
        EXPECT_EQ(loader.LoadPicture(dir.write(QStringLiteral("p.jpg"), c.bytes)).size(), c.size);
    }

    // The flat grey picture claiming another size. 8 times its width and height: its first scan holds a
    // bit for each of its 12,288 blocks, not for 786,432, and is refused unread. 16000 x 16000: its
    // picture would fit, but not together with the coefficients the decoder keeps (2 bytes a pixel).
    const auto claiming = [&](int width, int height) {
        QByteArray bytes = ProgressiveJpeg(flatGrey, 75);
        const qsizetype sof = bytes.indexOf(QByteArray("\xff\xc2", 2));
        qToBigEndian<quint16>(quint16(height), bytes.data() + sof + 5);
        qToBigEndian<quint16>(quint16(width), bytes.data() + sof + 7);
        return bytes;
    };
    const QByteArray eightTimes = claiming(1024 * 8, 768 * 8);
    EXPECT_FALSE(
        TVXFreeImage::JpegDataComplete(reinterpret_cast<const uchar*>(eightTimes.constData()), eightTimes.size()));
    QString file;
    QStringList texts = MessagesOfFailedLoad("claims.jpg", eightTimes, file);
    EXPECT_EQ(texts, QStringList{u'"' + file + QStringLiteral("\" : File could not be read. File may be damaged.")});
    texts = MessagesOfFailedLoad("claims.jpg", claiming(16000, 16000), file);
    EXPECT_EQ(texts, QStringList{u'"' + file + QStringLiteral("\" : Picture too large (16000 x 16000 pixels).")});
}

// FreeImage refuses the version 4 and 5 information headers that ImageMagick and many programs write;
// the same 24-bit picture comes from Qt's reader.
TEST(PictureLoading, BmpWithVersion4Or5HeaderLoads)
{
    const QImage colour = ColourPicture(7, 5);
    for (int header : {108, 124}) {
        SCOPED_TRACE(header);
        TestDir dir;
        const QString file = dir.write(QStringLiteral("v.bmp"), BmpV4V5Bytes(colour, header));
        ScriptedDialogs dialogs;
        TVXFreeImage loader;
        const QImage loaded = loader.LoadPicture(file);
        EXPECT_EQ(loaded.format(), QImage::Format_BGR888);
        ExpectSamePixels(loaded, colour);
    }
}

TEST(PictureLoading, MissingFileGivesNoPictureWithoutMessage)
{
    TestDir dir;
    ScriptedDialogs dialogs;
    TVXFreeImage loader;
    EXPECT_TRUE(loader.LoadPicture(dir.file(QStringLiteral("none.png"))).isNull());
    EXPECT_TRUE(loader.LoadPicture(QString()).isNull());
    EXPECT_TRUE(loader.LoadPicture(dir.path()).isNull());   // a folder is no picture
}

TEST(PictureLoading, SizeLimitIsTwoGibibytesAsBmp)
{
    // 54 header bytes + rows padded to 4 bytes must stay within 2^31 - 1.
    EXPECT_TRUE(TVXFreeImage::FitsAsBmp(1, 1));
    EXPECT_TRUE(TVXFreeImage::FitsAsBmp(26000, 27531));    // 2 147 418 054 bytes
    EXPECT_FALSE(TVXFreeImage::FitsAsBmp(26000, 27532));   // 2 147 496 054 bytes
    EXPECT_TRUE(TVXFreeImage::FitsAsBmp(1, 536870898));     // 4 bytes a row: 2 147 483 646 bytes
    EXPECT_FALSE(TVXFreeImage::FitsAsBmp(1, 536870899));
    EXPECT_FALSE(TVXFreeImage::FitsAsBmp(0, 10));
    EXPECT_FALSE(TVXFreeImage::FitsAsBmp(10, -1));
    EXPECT_FALSE(TVXFreeImage::FitsAsBmp(0x7FFFFFFF, 0x7FFFFFFF));
}

// ---------------------------------------------------------------------------------------------------
// The library version

TEST(PictureLoading, FirstLoaderWarnsAboutAnotherLibraryVersion)
{
    EXPECT_EQ(TVXFreeImage::ExpectedVersion(), QStringLiteral("%1.%2.%3")
                                                   .arg(FREEIMAGE_MAJOR_VERSION)
                                                   .arg(FREEIMAGE_MINOR_VERSION)
                                                   .arg(FREEIMAGE_RELEASE_SERIAL));
    const QString warning = QStringLiteral("Wrong version of freeimage.dll!\r\nVersion ")
                            + TVXFreeImage::ExpectedVersion()
                            + QStringLiteral(" expected.\r\nProgram may run unstable.\r\n");
    struct Restore {
        ~Restore() { TVXFreeImage::ResetVersionCheckForTesting(); }
    } restore;

    {   // Ignore goes on; later loaders do not ask again and get a temporary folder.
        TVXFreeImage::ResetVersionCheckForTesting(QStringLiteral("3.9.2"));
        ScriptedDialogs dialogs;
        dialogs.expectBox(Mb::IdIgnore);
        TVXFreeImage first;
        ASSERT_EQ(dialogs.boxes().size(), 1u);
        EXPECT_EQ(dialogs.boxes()[0].text, warning);
        EXPECT_EQ(dialogs.boxes()[0].flags, Mb::AbortIgnore | Mb::IconWarning);
        EXPECT_FALSE(TVXFreeImage::TerminateRequested());
        EXPECT_TRUE(first.TempFolder.isEmpty());
        TVXFreeImage second;
        EXPECT_FALSE(second.TempFolder.isEmpty());
        EXPECT_TRUE(second.TempFolder.endsWith(u'/'));
    }
    {   // Abort asks the program to end.
        TVXFreeImage::ResetVersionCheckForTesting(QStringLiteral("3.9.2"));
        ScriptedDialogs dialogs;
        dialogs.expectBox(Mb::IdAbort);
        TVXFreeImage first;
        EXPECT_TRUE(TVXFreeImage::TerminateRequested());
    }
    {   // The version the program was built against: no question.
        TVXFreeImage::ResetVersionCheckForTesting();
        ScriptedDialogs dialogs;
        TVXFreeImage first;
        EXPECT_EQ(TVXFreeImage::LibraryVersion(), TVXFreeImage::ExpectedVersion());
        EXPECT_TRUE(dialogs.texts().isEmpty());
    }
}

// ---------------------------------------------------------------------------------------------------
// DICOM

TEST(DicomDump, FirstOccurrenceOfEachTagOverTheWholeOutput)
{
    const QString filler =
        QStringLiteral("(0008,0070) LO [Some maker of a scanner with a long name]   #  40, 1 Manufacturer\n");
    QString longDump;
    while (longDump.size() < 70 * 1024)
        longDump += filler;
    longDump += QStringLiteral("(0028,0002) US 3                                        #   2, 1 SamplesPerPixel\n"
                               "(0028,0002) US 1                                        #   2, 1 SamplesPerPixel\n");

    struct Case {
        const char* name;
        QString dump;
        int samples;
        int frames;
    };
    const std::vector<Case> cases = {
        {"grey, one frame",
         QStringLiteral("(0028,0002) US 1                                        #   2, 1 SamplesPerPixel\n"), 1, 1},
        {"colour, three frames",
         QStringLiteral("(0028,0002) US 3                                        #   2, 1 SamplesPerPixel\n"
                        "(0028,0008) IS [3]                                      #   2, 1 NumberOfFrames\n"),
         3, 3},
        {"tags missing", QStringLiteral("(0008,0060) CS [OT]\n"), 0, 1},
        {"not numbers", QStringLiteral("(0028,0002) US ??\n(0028,0008) IS (no value available)\n"), 0, 0},
        {"value at the very end", QStringLiteral("(0028,0002) US 4"), 4, 1},
        {"after 70 KB of other lines; the first one counts", longDump, 3, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int samples = -1;
        int frames = -1;
        TVXFreeImage::ParseDicomDump(c.dump, &samples, &frames);
        EXPECT_EQ(samples, c.samples);
        EXPECT_EQ(frames, c.frames);
    }
}

TEST(DicomLoading, GreyFileIsConvertedLoadedAndItsTemporaryFileRemoved)
{
    TestDir dir;
    const QString dicom = MakeGreyDicom(dir, QStringLiteral("grey.dcm"));
    ScriptedDialogs dialogs;
    TVXFreeImage loader;
    ExpectSamePixels(loader.LoadPicture(dicom), ExpectedGreyDicom().convertToFormat(QImage::Format_RGB32));
    EXPECT_TRUE(DicomFoldersLeft().isEmpty());

    // Upper-case extension ".DC3" counts as well.
    const QString dc3 = dir.file(QStringLiteral("GREY.DC3"));
    ASSERT_TRUE(QFile::copy(dicom, dc3));
    ExpectSamePixels(loader.LoadPicture(dc3), ExpectedGreyDicom().convertToFormat(QImage::Format_RGB32));
    EXPECT_TRUE(DicomFoldersLeft().isEmpty());
}

TEST(DicomLoading, ColourFileMadeWithImg2dcmLoads)
{
    TestDir dir;
    const QImage colour = ColourPicture(6, 4);
    const QString bmp = dir.write(QStringLiteral("colour.bmp"), Encode(colour, "bmp"));
    const QString dicom = dir.file(QStringLiteral("colour.dcm"));
    RunTool(QStringLiteral("img2dcm"), {QStringLiteral("-i"), QStringLiteral("BMP"), bmp, dicom});
    ScriptedDialogs dialogs;
    TVXFreeImage loader;
    EXPECT_EQ(loader.ReadDicomSamples(dicom), 3);
    ExpectSamePixels(loader.LoadPicture(dicom), colour);
    EXPECT_TRUE(DicomFoldersLeft().isEmpty());
}

// img2dcm -i JPEG keeps the JPEG data: the pixels are JPEG-compressed, and dcmj2pnm converts them.
TEST(DicomLoading, JpegCompressedFilesAreConvertedWithDcmj2pnm)
{
    const QImage colour = ColourPicture(16, 8);
    QImage grey = GreyPicture(16, 8);
    for (const QImage& picture : {colour, grey}) {
        const bool isGrey = picture.format() == QImage::Format_Grayscale8;
        SCOPED_TRACE(isGrey ? "grey" : "colour");
        TestDir dir;
        const QString jpeg = dir.write(QStringLiteral("p.jpg"), Encode(picture, "jpeg"));
        const QString dicom = dir.file(QStringLiteral("p.dcm"));
        RunTool(QStringLiteral("img2dcm"), {QStringLiteral("-i"), QStringLiteral("JPEG"), jpeg, dicom});
        ScriptedDialogs dialogs;
        TVXFreeImage loader;
        const QImage loaded = loader.LoadPicture(dicom);
        ASSERT_FALSE(loaded.isNull());
        EXPECT_TRUE(loader.DicomJpeg);
        // The same JPEG data decoded by another decoder: a step of rounding at most.
        ExpectSamePixels(loaded, QImage(jpeg).convertToFormat(QImage::Format_RGB32), 3);
        EXPECT_TRUE(DicomFoldersLeft().isEmpty());
    }
}

// A converter that fails is named with the user's file; a picture larger than the limit is refused
// from the dump's rows and columns, before any converter runs.
TEST(DicomLoading, FailedConversionsAndOversizedPicturesAreReported)
{
    TestDir bin;
    const QString ran = bin.file(QStringLiteral("ran"));
    WriteScript(bin, QStringLiteral("dcmp2pgm"), QStringLiteral("touch '%1'\nexit 3\n").arg(ran));
    EnvironmentGuard environment;
    environment.PrependPath(bin.path());

    TestDir dir;
    const QString dicom = MakeGreyDicom(dir, QStringLiteral("grey.dcm"));
    {
        ScriptedDialogs dialogs;
        dialogs.expectBox();
        TVXFreeImage loader;
        EXPECT_TRUE(loader.LoadPicture(dicom).isNull());
        EXPECT_EQ(dialogs.texts(),
                  QStringList{u'"' + dicom +
                              QStringLiteral("\" : DICOM file could not be converted (dcmp2pgm ended with exit code 3).")});
        EXPECT_TRUE(QFileInfo::exists(ran));
        EXPECT_TRUE(DicomFoldersLeft().isEmpty());
    }
    QFile::remove(ran);
    const QString huge = MakeGreyDicom(dir, QStringLiteral("huge.dcm"), true, 1, 60000, 60000);
    {
        ScriptedDialogs dialogs;
        dialogs.expectBox();
        TVXFreeImage loader;
        EXPECT_TRUE(loader.LoadPicture(huge).isNull());
        EXPECT_EQ(dialogs.texts(), QStringList{u'"' + huge + QStringLiteral("\" : Picture too large (60000 x 60000 pixels).")});
        EXPECT_FALSE(QFileInfo::exists(ran)) << "no converter runs";
    }
    // A file that is no DICOM file: the dump fails, and says so.
    {
        const QString notDicom = dir.write(QStringLiteral("text.dcm"), "no DICOM here");
        ScriptedDialogs dialogs;
        dialogs.expectBox();
        TVXFreeImage loader;
        EXPECT_TRUE(loader.LoadPicture(notDicom).isNull());
        ASSERT_EQ(dialogs.texts().size(), 1);
        EXPECT_TRUE(dialogs.texts().at(0).startsWith(u'"' + notDicom +
                                                     QStringLiteral("\" : DICOM file could not be converted (dcmdump ended with exit code ")))
            << dialogs.texts().at(0).toStdString();
        EXPECT_FALSE(QFileInfo::exists(ran));
    }
}

TEST(DicomLoading, SeveralFramesAreAnnouncedAndTheFirstIsLoaded)
{
    TestDir dir;
    const QString dicom = MakeGreyDicom(dir, QStringLiteral("frames.dcm"), true, 3);
    ScriptedDialogs dialogs;
    dialogs.expectBox(QStringLiteral("Die DICOM-Datei enthält 3 Bilder."));
    TVXFreeImage loader;
    ExpectSamePixels(loader.LoadPicture(dicom), ExpectedGreyDicom().convertToFormat(QImage::Format_RGB32));
    EXPECT_EQ(dialogs.texts(), QStringList{QStringLiteral("Die DICOM-Datei enthält 3 Bilder.")});
}

// A grey DICOM file of more than 8 bits is converted over the range of its stored bits: values in a
// small part of it keep few grey levels, and the user is asked as for a dim picture of 16 bits per
// channel, with the largest stored value and the grey levels the converted picture keeps.
TEST(DicomLoading, DeepGreyValuesInASmallPartOfTheStoredBitsAreAskedAbout)
{
    TestDir dir;
    struct Case {
        const char* name;
        int bitsStored;
        std::array<quint16, 8> values;
        const char* asked;   // part of the question, or null when none is asked
        int answer;
        uchar darkest, brightest;   // the converted picture's grey values
    };
    const char* dim12 = "reichen aber nur bis 300. Mit 8 Bit je Kanal, wie das Programm Bilder liest, bleiben davon "
                        "nur 13 Graustufen";
    const std::vector<Case> cases = {
        {"12 bits between 100 and 300, refused", 12, {100, 150, 200, 250, 300, 120, 180, 290}, dim12, Mb::IdNo, 6, 18},
        {"12 bits between 100 and 300, analysed as asked", 12, {100, 150, 200, 250, 300, 120, 180, 290}, dim12,
         Mb::IdYes, 6, 18},
        {"16 bits between 100 and 300: the figures of a 48-bit picture", 16, {100, 150, 200, 250, 300, 120, 180, 290},
         "reichen aber nur bis 300. Mit 8 Bit je Kanal, wie das Programm Bilder liest, bleiben davon nur 2 Graustufen",
         Mb::IdYes, 0, 1},
        {"12 bits over their whole range", 12, {0, 500, 1000, 1500, 2000, 3000, 3500, 4095}, nullptr, 0, 0, 255},
        {"12 bits over 18 converted levels", 12, {100, 150, 200, 250, 300, 120, 180, 370}, nullptr, 0, 6, 23},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString dicom = MakeDeepDicom(dir, QStringLiteral("deep.dcm"), c.bitsStored, c.values);
        ScriptedDialogs dialogs;
        if (c.asked)
            dialogs.expectBox(QString::fromUtf8(c.asked), c.answer);
        TVXFreeImage loader;
        const QImage picture = loader.LoadPicture(dicom);
        EXPECT_EQ(dialogs.pending(), 0);
        EXPECT_TRUE(DicomFoldersLeft().isEmpty());
        if (c.asked) {
            ASSERT_EQ(dialogs.boxes().size(), 1u);
            EXPECT_TRUE(dialogs.texts()[0].startsWith(QStringLiteral("Das Bild ") + dicom));
            EXPECT_EQ(dialogs.boxes()[0].flags, Mb::YesNo | Mb::IconWarning);
        }
        const bool loads = !c.asked || c.answer == Mb::IdYes;
        ASSERT_EQ(picture.isNull(), !loads);
        if (loads) {
            uchar darkest = 255, brightest = 0;
            for (int i = 0; i < 8; ++i) {
                const int grey = qRed(picture.pixel(i % 4, i / 4));
                darkest = std::min<uchar>(darkest, uchar(grey));
                brightest = std::max<uchar>(brightest, uchar(grey));
            }
            EXPECT_EQ(darkest, c.darkest);
            EXPECT_EQ(brightest, c.brightest);
        }
    }
}

TEST(DicomLoading, FileWithoutSamplesPerPixelFailsSilently)
{
    TestDir dir;
    const QString dicom = MakeGreyDicom(dir, QStringLiteral("nosamples.dcm"), false);
    ScriptedDialogs dialogs;
    TVXFreeImage loader;
    EXPECT_TRUE(loader.LoadPicture(dicom).isNull());
    EXPECT_TRUE(DicomFoldersLeft().isEmpty());
}

TEST(DicomLoading, OutputNameCountsUpPastExistingFiles)
{
    TestDir source;
    TestDir temp;
    const QString dicom = MakeGreyDicom(source, QStringLiteral("name.dcm"));
    ScriptedDialogs dialogs;
    TVXFreeImage loader;
    loader.TempFolder = temp.path() + u'/';
    EXPECT_EQ(loader.ConvertDicom(dicom, 1), temp.file(QStringLiteral("name.dcm1.pgm")));
    EXPECT_EQ(loader.ConvertDicom(dicom, 1), temp.file(QStringLiteral("name.dcm2.pgm")));
    EXPECT_TRUE(QFileInfo(temp.file(QStringLiteral("name.dcm2.pgm"))).size() > 0);
    EXPECT_TRUE(loader.ConvertDicom(dicom, 0).isEmpty());
}

TEST(DicomLoading, ConverterOutputIsReadWhole)
{
    // A stand-in for dcmdump that writes 70 KB before the tag.
    TestDir bin;
    WriteScript(bin, QStringLiteral("dcmdump"),
                QStringLiteral("i=0\nwhile [ $i -lt 1000 ]; do\n"
                               "  echo '(0008,0070) LO [Some maker of a scanner with a long name]   "
                               "#  40, 1 Manufacturer'\n"
                               "  i=$((i+1))\ndone\n"
                               "echo '(0028,0002) US 3                                        "
                               "#   2, 1 SamplesPerPixel'\n"));
    EnvironmentGuard environment;
    environment.PrependPath(bin.path());
    TestDir dir;
    ScriptedDialogs dialogs;
    TVXFreeImage loader;
    EXPECT_EQ(loader.ReadDicomSamples(dir.write(QStringLiteral("x.dcm"), "x")), 3);
}

TEST(DicomLoading, HangingConverterIsKilledAndTheLoadFails)
{
    TestDir bin;
    const QString pidFile = bin.file(QStringLiteral("pid"));
    WriteScript(bin, QStringLiteral("dcmdump"), QStringLiteral("echo $$ > '%1'\nexec sleep 60\n").arg(pidFile));
    EnvironmentGuard environment;
    environment.PrependPath(bin.path());
    TVXFreeImage::SetConverterTimeoutMs(500);

    TestDir dir;
    ScriptedDialogs dialogs;
    dialogs.expectBox(QStringLiteral("nicht geantwortet"));
    TVXFreeImage loader;
    EXPECT_TRUE(loader.LoadPicture(dir.write(QStringLiteral("slow.dcm"), "x")).isNull());
    EXPECT_EQ(dialogs.texts(), QStringList{QStringLiteral("Programm %1 hat nach 0.5 Sekunden nicht geantwortet und "
                                                          "wurde beendet.")
                                               .arg(bin.file(QStringLiteral("dcmdump")))});
    const QByteArray pid = bin.read(QStringLiteral("pid")).trimmed();
    ASSERT_FALSE(pid.isEmpty());
    // Killed and reaped: no such process any more.
    EXPECT_EQ(::kill(pid_t(pid.toInt()), 0), -1);
    EXPECT_EQ(errno, ESRCH);
    EXPECT_TRUE(DicomFoldersLeft().isEmpty());
}

TEST(DicomLoading, MissingConverterIsNamed)
{
    TestDir empty;
    EnvironmentGuard environment;
    environment.SetPath(empty.path());
    TestDir dir;
    ScriptedDialogs dialogs;
    dialogs.expectBox();
    TVXFreeImage loader;
    EXPECT_TRUE(loader.LoadPicture(dir.write(QStringLiteral("a.dcm"), "x")).isNull());
    EXPECT_EQ(dialogs.texts(), QStringList{QStringLiteral("Datei ") + QDir(Paths::ProgramFolder()).filePath("dcmdump")
                                           + QStringLiteral(" fehlt zum Auslesen von DICOM-Dateien.")});
}

// ---------------------------------------------------------------------------------------------------
// The picture holder

TEST(PictureHolder, BmpStreamHoldsTheLoadedPixelsByteForByte)
{
    TestDir dir;
    const QImage colour = ColourPicture(5, 3);   // 15 bytes a row, 1 byte padding
    const QString file = dir.write(QStringLiteral("a.png"), Encode(colour, "png"));
    ScriptedDialogs dialogs;
    ImageView view;
    view.resize(10, 6);
    TPVImage holder(&view, 1, file);
    ASSERT_FALSE(holder.LoadFailed);
    EXPECT_EQ(holder.Kind, 1);
    EXPECT_EQ(holder.Width, 5);
    EXPECT_EQ(holder.Height, 3);
    EXPECT_DOUBLE_EQ(holder.ScaleX, 0.5);
    EXPECT_DOUBLE_EQ(holder.ScaleY, 0.5);

    // 32 bits per pixel, rows top-down, the pixels at byte 64: the bytes the view reads in place.
    const QByteArray& bmp = holder.BmpStream;
    ASSERT_EQ(bmp.size(), 64 + 4 * 5 * 3);
    EXPECT_EQ(bmp.left(2), QByteArray("BM"));
    EXPECT_EQ(qFromLittleEndian<quint32>(bmp.constData() + 2), quint32(bmp.size()));
    const quint32 offset = qFromLittleEndian<quint32>(bmp.constData() + 10);
    EXPECT_EQ(offset, 64u);
    EXPECT_EQ(qFromLittleEndian<quint32>(bmp.constData() + 14), 40u);
    EXPECT_EQ(qFromLittleEndian<qint32>(bmp.constData() + 18), 5);
    EXPECT_EQ(qFromLittleEndian<qint32>(bmp.constData() + 22), -3);   // negative: top-down
    EXPECT_EQ(qFromLittleEndian<quint16>(bmp.constData() + 26), 1);
    EXPECT_EQ(qFromLittleEndian<quint16>(bmp.constData() + 28), 32);
    EXPECT_EQ(qFromLittleEndian<quint32>(bmp.constData() + 30), 0u);
    for (int y = 0; y < 3; ++y) {
        const char* row = bmp.constData() + offset + y * 20;
        for (int x = 0; x < 5; ++x) {
            const QRgb p = colour.pixel(x, y);
            EXPECT_EQ(uchar(row[4 * x]), qBlue(p)) << x << "," << y;
            EXPECT_EQ(uchar(row[4 * x + 1]), qGreen(p)) << x << "," << y;
            EXPECT_EQ(uchar(row[4 * x + 2]), qRed(p)) << x << "," << y;
            EXPECT_EQ(uchar(row[4 * x + 3]), 255) << x << "," << y;
        }
    }
    ExpectSamePixels(view.Bitmap(), colour);
    EXPECT_EQ(view.Bitmap().constBits(), reinterpret_cast<const uchar*>(bmp.constData()) + 64)
        << "the view reads the stream without a copy of its own";

    // The same picture on disk (a 24-bit BMP file, rows bottom-up) and through a holder made from it.
    const QString saved = dir.file(QStringLiteral("saved.bmp"));
    ASSERT_TRUE(holder.SaveToFile(saved));
    const QByteArray file24 = dir.read(QStringLiteral("saved.bmp"));
    ASSERT_EQ(file24.size(), 54 + 16 * 3);
    EXPECT_EQ(qFromLittleEndian<quint16>(file24.constData() + 28), 24);
    EXPECT_EQ(qFromLittleEndian<qint32>(file24.constData() + 22), 3);
    ExpectSamePixels(ImageFromBmp(file24), colour);
    ImageView other;
    other.resize(5, 3);
    TPVImage copy(&other, 1, &file24);
    EXPECT_FALSE(copy.LoadFailed);
    EXPECT_EQ(copy.FileName, QStringLiteral("xxx"));
    EXPECT_EQ(copy.BmpStream, bmp) << "a holder's stream has one layout, whatever it was made from";
    EXPECT_DOUBLE_EQ(copy.ScaleX, 1.0);
    TPVImage again(&other, 1, &holder.BmpStream);
    EXPECT_EQ(again.BmpStream, bmp);
    ExpectSamePixels(other.Bitmap(), colour);
}

// The holder's stream from a picture, four pixels at a time, against one pixel at a time: widths
// around the groups of four, both row orders, both picture formats.
TEST(PictureHolder, StreamMatchesItsLiteralFormOnRandomPictures)
{
    std::mt19937 rng(12);
    for (QImage::Format format : {QImage::Format_BGR888, QImage::Format_RGB32})
        for (int w : {1, 2, 3, 4, 5, 7, 8, 9, 13, 16, 17})
            for (int h : {1, 3})
                for (bool bottomUp : {false, true}) {
                    SCOPED_TRACE(testing::Message() << w << "x" << h << " format " << format << " bottom-up " << bottomUp);
                    const QImage picture = RandomPicture(rng, w, h, format);
                    const QByteArray stream = StreamFromImage(picture, bottomUp);
                    ASSERT_EQ(stream.size(), 64 + 4 * w * h);
                    QByteArray literal;
                    for (int y = 0; y < h; ++y)
                        for (int x = 0; x < w; ++x) {
                            const QRgb p = picture.pixel(x, bottomUp ? h - 1 - y : y);
                            literal += char(qBlue(p));
                            literal += char(qGreen(p));
                            literal += char(qRed(p));
                            literal += char(255);
                        }
                    EXPECT_EQ(stream.mid(64), literal);
                }
}

TEST(PictureHolder, DrawingChangesTheViewOnlyAndReloadRemovesIt)
{
    TestDir dir;
    QImage white(20, 20, QImage::Format_RGB32);
    white.fill(Qt::white);
    const QString file = dir.write(QStringLiteral("white.png"), Encode(white, "png"));
    ScriptedDialogs dialogs;

    auto rowsCovered = [](const QImage& bitmap, int x) {
        int rows = 0;
        for (int y = 0; y < bitmap.height(); ++y)
            rows += bitmap.pixel(x, y) != qRgb(255, 255, 255);
        return rows;
    };
    auto marked = [](const QImage& bitmap) {
        std::vector<std::pair<int, int>> points;
        for (int y = 0; y < bitmap.height(); ++y)
            for (int x = 0; x < bitmap.width(); ++x)
                if (bitmap.pixel(x, y) != qRgb(255, 255, 255))
                    points.emplace_back(x, y);
        return points;
    };

    {   // Scales 1.0: one pixel wide lines and exact single pixels.
        ImageView view;
        view.resize(20, 20);
        TPVImage holder(&view, 1, file);
        const QByteArray original = holder.BmpStream;
        holder.DrawLine(2, 10, 15, 10, 0x0000FF);   // red
        EXPECT_EQ(rowsCovered(view.Bitmap(), 8), 1);
        EXPECT_EQ(view.Bitmap().pixel(8, 10), qRgb(255, 0, 0));
        holder.Reload();
        EXPECT_TRUE(marked(view.Bitmap()).empty());

        holder.DrawPixel(3, 4, 0xFF0000, false);   // blue; scale 1: a 2 x 2 block
        using P = std::vector<std::pair<int, int>>;
        EXPECT_EQ(marked(view.Bitmap()), (P{{3, 4}, {4, 4}, {3, 5}, {4, 5}}));
        EXPECT_EQ(view.Bitmap().pixel(3, 4), qRgb(0, 0, 255));
        holder.Reload();
        holder.DrawPixel(3, 4, 0xFF0000, true);
        EXPECT_EQ(marked(view.Bitmap()), (P{{3, 4}}));
        holder.DrawPixel(19, 19, 0xFF0000, false);   // clipped at the picture's edge
        holder.DrawPixel(-1, 25, 0xFF0000, false);   // outside: nothing
        EXPECT_EQ(marked(view.Bitmap()), (P{{3, 4}, {19, 19}}));
        EXPECT_EQ(holder.BmpStream, original);
        const auto* pixels = reinterpret_cast<const uchar*>(holder.BmpStream.constData()) + 64;
        EXPECT_NE(view.Bitmap().constBits(), pixels) << "drawing made the view a copy of its own";
        holder.Reload();
        EXPECT_EQ(view.Bitmap().constBits(), pixels) << "reloaded, the view reads the stream again";
        EXPECT_TRUE(marked(view.Bitmap()).empty());

        holder.Reload();
        TLinie line(1.9f, 2.5f, 1.9f, 12.2f);
        line.OffsetX = 3.3f;   // x: trunc(5.2) = 5
        line.OffsetY = 1.0f;   // y: trunc(3.5) = 3 .. trunc(13.2) = 13
        holder.DrawLineShifted(&line, 0x00FF00);
        const auto points = marked(view.Bitmap());
        ASSERT_FALSE(points.empty());
        for (const auto& [x, y] : points) {
            EXPECT_EQ(x, 5);
            EXPECT_GE(y, 3);
            EXPECT_LE(y, 13);
        }
    }
    {   // Scales 2.0: the pen is trunc(2.5) = 2 pixels wide, a marked pixel a 3 x 3 block around it.
        ImageView view;
        view.resize(10, 10);
        TPVImage holder(&view, 1, file);
        ASSERT_DOUBLE_EQ(holder.ScaleX, 2.0);
        holder.DrawLine(2, 10, 15, 10, 0);
        EXPECT_EQ(rowsCovered(view.Bitmap(), 8), 2);
        holder.Reload();
        holder.DrawPixel(6, 7, 0, false);
        const auto points = marked(view.Bitmap());
        ASSERT_EQ(points.size(), 9u);   // centred on the pixel
        EXPECT_EQ(points.front(), std::make_pair(5, 6));
        EXPECT_EQ(points.back(), std::make_pair(7, 8));
        holder.Reload();
        holder.DrawRectangle(4, 4, 12, 14, 0);
        EXPECT_EQ(rowsCovered(view.Bitmap(), 8), 4);      // top and bottom edges, 2 pixels each
        EXPECT_EQ(view.Bitmap().pixel(8, 8), qRgb(255, 255, 255));   // inside stays
    }
}

// Drawing copies the stream into the view's drawing memory once per showing; a later drawing after a
// reload uses the same memory again, unless a picture still reads it (the main window keeps such
// copies), which then keeps its pixels. What the view shows is the stream's picture with the marks.
TEST(PictureHolder, DrawingMemoryIsUsedAgainOnlyWhenNoPictureReadsIt)
{
    TestDir dir;
    std::mt19937 rng(5);
    const QImage colour = RandomPicture(rng, 23, 17);
    const QString file = dir.write(QStringLiteral("c.png"), Encode(colour, "png"));
    ScriptedDialogs dialogs;
    ImageView view;
    view.resize(23, 17);
    TPVImage holder(&view, 1, file);
    ASSERT_FALSE(holder.LoadFailed);

    auto marked = [&](std::initializer_list<std::pair<int, int>> points, QRgb mark) {
        QImage expected = colour.copy();
        for (const auto& [x, y] : points)
            expected.setPixel(x, y, mark);
        return expected;
    };
    holder.DrawPixel(3, 4, 0x0000FF, true);
    holder.DrawPixel(22, 16, 0x0000FF, true);
    ExpectSamePixels(view.Bitmap(), marked({{3, 4}, {22, 16}}, qRgb(255, 0, 0)));
    const uchar* drawing = view.Bitmap().constBits();

    holder.Reload();
    ExpectSamePixels(view.Bitmap(), colour);
    holder.DrawLine(0, 0, 5, 0, 0x00FF00);
    EXPECT_EQ(view.Bitmap().constBits(), drawing) << "no picture read the drawing memory: it is used again";
    ExpectSamePixels(view.Bitmap(), marked({{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}}, qRgb(0, 255, 0)));

    const QImage kept = view.Bitmap();   // shares the drawing memory, as a copy the window keeps
    holder.Reload();
    holder.DrawPixel(7, 7, 0xFF0000, true);
    EXPECT_NE(view.Bitmap().constBits(), drawing);
    ExpectSamePixels(kept, marked({{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}}, qRgb(0, 255, 0)));
    ExpectSamePixels(view.Bitmap(), marked({{7, 7}}, qRgb(0, 0, 255)));
    EXPECT_EQ(holder.BmpStream.mid(64), StreamFromImage(colour).mid(64)) << "drawing never changes the stream";
}

// A stream that holds a view's bitmap reads as the file written from the bitmap at the time it was
// taken, whatever is drawn on the view or shown in it afterwards, and without the view's memory once read.
TEST(PictureHolder, StreamHoldingTheViewsBitmapReadsAsTheFileWrittenAtOnce)
{
    TestDir dir;
    std::mt19937 rng(9);
    ScriptedDialogs dialogs;
    for (int width : {1, 2, 3, 4, 5, 13}) {
        const QImage colour = RandomPicture(rng, width, 6);
        const QString file = dir.write(QStringLiteral("s%1.png").arg(width), Encode(colour, "png"));
        ImageView view;
        view.resize(width, 6);
        TPVImage holder(&view, 1, file);
        ASSERT_FALSE(holder.LoadFailed);
        holder.DrawPixel(0, 1, 0x0000FF, true);   // on the view's drawing memory, as the window's outlines
        const QByteArray atOnce = BmpFromImage(view.Bitmap());

        TPictureStream held;
        held.SetPicture(view.Bitmap());
        EXPECT_EQ(held.Bitmap().constBits(), view.Bitmap().constBits()) << "the pixels are held once";
        EXPECT_FALSE(held.isEmpty());
        // Drawing after the stream was taken, or another picture in the view, leaves the stream alone.
        holder.DrawPixel(width - 1, 5, 0x00FF00, true);
        holder.Reload();
        holder.DrawPixel(0, 0, 0xFF0000, true);
        TPictureStream copy = held;
        EXPECT_EQ(held.Bytes(), atOnce) << width;
        EXPECT_TRUE(held.Bitmap().isNull()) << "read once, the stream keeps the file only";
        EXPECT_EQ(copy, held) << width;

        // Written at once, into the memory a stream has.
        TPictureStream written;
        written.Write(ColourPicture(width, 6));
        const char* where = written.Bytes().constData();
        written.Write(colour);
        EXPECT_EQ(written.Bytes(), BmpFromImage(colour)) << width;
        EXPECT_EQ(written.Bytes().constData(), where);
    }

    TPictureStream empty;
    EXPECT_TRUE(empty.isEmpty());
    empty.SetPicture(QImage());
    EXPECT_TRUE(empty.isEmpty());
    EXPECT_TRUE(empty.Bytes().isEmpty());
    empty.Write(QImage());
    EXPECT_TRUE(empty.isEmpty());
}

// A stream holding a view's bitmap drawn on after it was taken, with the pixels drawn noted, reads as
// the file written from the bitmap before the drawing: for single pixels, blocks, lines of a wide pen,
// pixels drawn over again and drawings partly or wholly outside the picture.
TEST(PictureHolder, StreamOfADrawnBitmapWithItsNotesReadsAsTheFileBeforeTheDrawing)
{
    TestDir dir;
    std::mt19937 rng(17);
    struct Case {
        const char* what;
        std::function<void(TPVImage&, int, int)> draw;   // holder, width, height
    };
    const Case cases[] = {
        {"single pixels", [](TPVImage& h, int w, int hh) {
             h.DrawPixel(0, 0, 0x0000FF, true);
             h.DrawPixel(w - 1, hh - 1, 0x00FF00, true);
         }},
        {"a pixel drawn over twice", [](TPVImage& h, int, int) {
             h.DrawPixel(0, 1, 0x0000FF, true);
             h.DrawPixel(0, 1, 0x00FF00, true);
             h.DrawPixel(0, 1, 0xFF0000, true);
         }},
        {"blocks of the view's scale", [](TPVImage& h, int w, int hh) {
             h.ScaleX = 2.5;
             h.ScaleY = 1.5;
             h.DrawPixel(w / 2, hh / 2, 0x00FFFF, false);
             h.DrawPixel(w - 1, hh - 1, 0xFF00FF, false);
             h.DrawPixel(0, 0, 0xFFFF00, false);
         }},
        {"lines of a wide pen", [](TPVImage& h, int w, int hh) {
             h.ScaleX = 3;
             h.ScaleY = 3;
             h.DrawLine(0, 0, w - 1, hh - 1, 0x0000FF);
             h.DrawRectangle(1, 1, w - 2, hh - 2, 0x00FF00);
         }},
        {"outside the picture", [](TPVImage& h, int w, int hh) {
             h.DrawPixel(-3, -2, 0x0000FF, true);
             h.DrawPixel(w + 4, hh, 0x0000FF, true);
             h.DrawLine(-50, hh + 10, w + 50, hh + 10, 0x00FF00);
             h.DrawLine(-50, -50, w + 50, hh + 50, 0xFF0000);
         }},
    };
    for (int width : {1, 2, 3, 5, 13}) {
        const int height = 6;
        const QString file = dir.write(QStringLiteral("n%1.png").arg(width), Encode(RandomPicture(rng, width, height), "png"));
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.what << ", width " << width);
            ImageView view;
            view.resize(width, height);
            TPVImage holder(&view, 1, file);
            ASSERT_FALSE(holder.LoadFailed);
            holder.DrawPixel(width / 2, 2, 0x808080, true);   // the view in its drawing memory
            const QByteArray before = BmpFromImage(view.Bitmap());
            const uchar* drawing = view.Bitmap().constBits();

            std::vector<TPixelNote> notes;
            holder.PixelNotes = &notes;
            c.draw(holder, width, height);
            holder.PixelNotes = nullptr;
            EXPECT_EQ(view.Bitmap().constBits(), drawing) << "drawn where the view reads";
            TPictureStream stream;
            stream.SetPicture(view.Bitmap(), notes);
            // Sampled (whole, enlarged, reduced) without writing the file: as the file sampled.
            const QSize size(width, height);
            const TViewSampling samplings[] = {TViewSampling::Of(size, size, QRect(QPoint(0, 0), size)),
                                               TViewSampling::Of(size, size * 3, QRect(1, 2, 3 * width - 1, 3 * height - 4)),
                                               TViewSampling::Of(size, QSize((width + 1) / 2, height / 2), QRect(0, 0, width, height))};
            for (const TViewSampling& sampling : samplings)
                EXPECT_TRUE(stream.Sample(sampling) == sampling.Sample(ImageFromBmp(before)));
            EXPECT_FALSE(stream.Bitmap().isNull()) << "the file is not written";
            EXPECT_EQ(stream.Bytes(), before);
            // Without the notes the file is the drawn picture.
            TPictureStream drawn;
            drawn.SetPicture(view.Bitmap());
            const QByteArray after = BmpFromImage(view.Bitmap());
            EXPECT_EQ(drawn.Bytes(), after);
            // Settled onto a stream of the same picture without notes: that one's file with the notes.
            TPictureStream marked, unmarked;
            marked.SetPicture(view.Bitmap());
            unmarked.SetPicture(view.Bitmap(), notes);
            unmarked.SettleOnto(marked);
            EXPECT_TRUE(unmarked.Bitmap().isNull());
            EXPECT_TRUE(marked.Bitmap().isNull());
            const TPictureStream copy = unmarked;
            for (const TViewSampling& sampling : samplings)
                EXPECT_TRUE(unmarked.Sample(sampling) == sampling.Sample(ImageFromBmp(before)));
            EXPECT_EQ(unmarked.Bytes(), before);
            EXPECT_EQ(marked.Bytes(), after);
            EXPECT_EQ(copy.Bytes(), before);
        }
    }
}

TEST(PictureHolder, ViewPositionsToPicturePositionsTruncate)
{
    TestDir dir;
    const QString file = dir.write(QStringLiteral("a.png"), Encode(ColourPicture(50, 30), "png"));
    ScriptedDialogs dialogs;
    ImageView view;
    view.resize(100, 20);
    TPVImage holder(&view, 1, file);
    EXPECT_DOUBLE_EQ(holder.ScaleX, 0.5);
    EXPECT_DOUBLE_EQ(holder.ScaleY, 1.5);
    EXPECT_EQ(holder.ToImageX(99), 49);
    EXPECT_EQ(holder.ToImageY(3), 4);
    EXPECT_EQ(holder.ToImageX(-3), -1);
}

TEST(PictureHolder, FillPictureRunsThePatternOverPixelsAndPadding)
{
    TestDir dir;
    const QString file = dir.write(QStringLiteral("a.png"), Encode(ColourPicture(5, 2), "png"));
    ScriptedDialogs dialogs;
    ImageView view;
    view.resize(5, 2);
    TPVImage holder(&view, 1, file);
    holder.FillPicture();
    const QByteArray& bmp = holder.BmpStream;
    ASSERT_EQ(bmp.size(), 64 + 2 * 20);
    for (int i = 64; i < bmp.size(); ++i)
        EXPECT_EQ(uchar(bmp[i]), (std::array<uchar, 4>{140, 80, 20, 255})[(i - 64) % 4]) << i;
    // The view shows the pattern, as an opaque picture, also after a reload.
    holder.Reload();
    EXPECT_EQ(view.Bitmap().pixel(0, 1), qRgb(20, 80, 140));
    EXPECT_EQ(view.Bitmap().pixel(4, 0), qRgb(20, 80, 140));
    EXPECT_EQ(qAlpha(reinterpret_cast<const QRgb*>(view.Bitmap().constScanLine(0))[0]), 255);

    // A stream of 3 bytes per pixel runs the pattern over the row padding as if it were pixels.
    QByteArray bottomUp = BmpFromImage(ColourPicture(5, 2));
    ASSERT_EQ(bottomUp.size(), 54 + 2 * 16);
    holder.BmpStream = bottomUp;
    holder.FillPicture();
    for (int i = 54; i < holder.BmpStream.size(); ++i)
        EXPECT_EQ(uchar(holder.BmpStream[i]), (std::array<uchar, 3>{140, 80, 20})[(i - 54) % 3]) << i;
    EXPECT_EQ(view.Bitmap().pixel(0, 1), qRgb(20, 80, 140));
}

// The layout around a view follows its bitmap's size however the bitmap was set.
TEST(PictureHolder, TheLayoutFollowsTheViewsBitmapSize)
{
    TestDir dir;
    const QString file = dir.write(QStringLiteral("a.png"), Encode(ColourPicture(40, 30), "png"));
    ScriptedDialogs dialogs;
    QWidget parent;
    auto* layout = new QVBoxLayout(&parent);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* view = new ImageView;
    layout->addWidget(view);
    TPVImage holder(view, 1, file);
    layout->activate();
    EXPECT_EQ(parent.sizeHint(), QSize(40, 30));
    view->SetBitmap(QImage(25, 20, QImage::Format_RGB32));
    layout->activate();
    EXPECT_EQ(parent.sizeHint(), QSize(25, 20));
    holder.Reload();
    layout->activate();
    EXPECT_EQ(parent.sizeHint(), QSize(40, 30));
}

TEST(PictureHolder, FailedLoadsLeaveAnEmptyHolderAndAMessage)
{
    LanguageFormGuard language;
    TestDir dir;
    ImageView view;
    view.resize(40, 40);
    {
        ScriptedDialogs dialogs;
        dialogs.expectBox();
        TPVImage holder(&view, 1, static_cast<const QByteArray*>(nullptr));
        EXPECT_TRUE(holder.LoadFailed);
        EXPECT_EQ(holder.Width, 0);
        EXPECT_EQ(holder.Height, 0);
        EXPECT_EQ(holder.ScaleX, 0.0);
        EXPECT_EQ(holder.FileName, QStringLiteral("xxx"));
        EXPECT_EQ(dialogs.texts(), QStringList{QStringLiteral("Memorystream nicht gültig. Speicherplatz?")});
    }
    {
        const QString missing = dir.file(QStringLiteral("missing.png"));
        ScriptedDialogs dialogs;
        dialogs.expectBox();
        TPVImage holder(&view, 1, missing);
        EXPECT_TRUE(holder.LoadFailed);
        EXPECT_EQ(holder.Width, 0);
        EXPECT_EQ(holder.ScaleY, 0.0);
        EXPECT_TRUE(holder.BmpStream.isEmpty());
        EXPECT_EQ(dialogs.texts(), QStringList{QStringLiteral("Bild ") + missing + QStringLiteral(" nicht gefunden.")});
    }
    {   // Bytes that are no BMP file are refused like a missing stream.
        const QByteArray noBmp("not a bitmap at all, just some text of more than fifty-four bytes ......");
        ScriptedDialogs dialogs;
        dialogs.expectBox(QStringLiteral("Memorystream nicht gültig"));
        TPVImage holder(&view, 1, &noBmp);
        EXPECT_TRUE(holder.LoadFailed);
        EXPECT_EQ(holder.Width, 0);
    }
    {   // An empty name fails without a message.
        ScriptedDialogs dialogs;
        TPVImage holder(&view, 1, QString());
        EXPECT_TRUE(holder.LoadFailed);
    }
    {   // A file the loader refuses: its message only.
        ScriptedDialogs dialogs;
        dialogs.expectBox(QStringLiteral("Unrecognized file format"));
        TPVImage holder(&view, 1, dir.write(QStringLiteral("text.png"), "no picture"));
        EXPECT_TRUE(holder.LoadFailed);
        EXPECT_EQ(holder.Width, 0);
    }
}

TEST(PictureHolder, RealPictureLoadsThroughTheHolder)
{
    const QString coins = QStringLiteral(PELVANE_TESTDATA_DIR "/coins.png");
    ASSERT_TRUE(QFileInfo::exists(coins));
    const QImage expected(coins);
    ScriptedDialogs dialogs;
    ImageView view;
    view.resize(192, 303);
    TPVImage holder(&view, 1, coins);
    ASSERT_FALSE(holder.LoadFailed);
    EXPECT_EQ(holder.Width, 384);
    EXPECT_EQ(holder.Height, 303);
    EXPECT_DOUBLE_EQ(holder.ScaleX, 2.0);
    EXPECT_DOUBLE_EQ(holder.ScaleY, 1.0);
    ExpectSamePixels(view.Bitmap(), expected.convertToFormat(QImage::Format_RGB32));
    ExpectSamePixels(ImageFromBmp(holder.BmpStream), expected.convertToFormat(QImage::Format_RGB32));
}

TEST(ImageViewWidget, ClickAndMousePositionsInControlCoordinates)
{
    ImageView view;
    view.resize(50, 40);
    view.SetBitmap(ColourPicture(10, 8));
    std::vector<QString> events;
    QObject::connect(&view, &ImageView::clicked, [&] { events.push_back(QStringLiteral("click")); });
    QObject::connect(&view, &ImageView::mouseReleased, [&](Qt::MouseButton, Qt::KeyboardModifiers, int x, int y) {
        events.push_back(QStringLiteral("up %1 %2").arg(x).arg(y));
    });
    QObject::connect(&view, &ImageView::mouseMoved,
                     [&](Qt::KeyboardModifiers, int x, int y) {
                         events.push_back(QStringLiteral("move %1 %2").arg(x).arg(y));
                     });
    QMouseEvent move(QEvent::MouseMove, QPointF(30, 20), QPointF(30, 20), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(31, 21), QPointF(31, 21), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(32, 22), QPointF(32, 22), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QCoreApplication::sendEvent(&view, &move);
    QCoreApplication::sendEvent(&view, &press);
    QCoreApplication::sendEvent(&view, &release);
    EXPECT_EQ(events, (std::vector<QString>{QStringLiteral("move 30 20"), QStringLiteral("click"),
                                            QStringLiteral("up 32 22")}));
    // Painting stretched and unstretched runs without trouble on the offscreen platform.
    view.SetStretch(true);
    const QPixmap shot = view.grab();
    EXPECT_EQ(shot.toImage().pixel(49, 39), view.Bitmap().pixel(9, 7));
}

TEST(BmpFiles, ReadBackWhatIsWrittenAndRefuseWhatIsNoBmp)
{
    const QImage colour = ColourPicture(7, 5);
    const QByteArray bmp = BmpFromImage(colour);
    ExpectSamePixels(ImageFromBmp(bmp), colour);
    // Trailing bytes (a stream reused for a smaller picture) are ignored.
    ExpectSamePixels(ImageFromBmp(bmp + QByteArray(100, 'x')), colour);
    // A 32-bit file and a top-down one, as other writers make them.
    QByteArray bmp32 = Encode(colour.convertToFormat(QImage::Format_ARGB32), "bmp");
    ExpectSamePixels(ImageFromBmp(bmp32), colour);
    QByteArray topDown = bmp;
    qToLittleEndian<qint32>(-5, topDown.data() + 22);
    ExpectSamePixels(ImageFromBmp(topDown).mirrored(false, true), colour);

    EXPECT_TRUE(ImageFromBmp(QByteArray()).isNull());
    EXPECT_TRUE(ImageFromBmp(bmp.left(60)).isNull());          // pixels missing
    EXPECT_TRUE(ImageFromBmp(BmpHeaderOnly(40000, 20000)).isNull());
    EXPECT_TRUE(ImageFromBmp(Encode(colour, "png")).isNull());
    EXPECT_TRUE(BmpFromImage(QImage()).isEmpty());

    // The view's bitmap (Format_RGB32) written straight from its pixels, four at a time, gives the very
    // bytes of the file written through its Format_BGR888 rows, padding and header included.
    std::mt19937 rng(31);
    for (int width : {1, 2, 3, 4, 5, 6, 7, 8, 9, 13, 16, 17}) {
        const QImage rgb32 = RandomPicture(rng, width, 3);
        const QByteArray viaRows = BmpFromImage(rgb32.convertToFormat(QImage::Format_BGR888));
        const qsizetype rowBytes = (3 * width + 3) & ~3;
        ASSERT_EQ(viaRows.size(), 54 + 3 * rowBytes) << width;
        for (int y = 0; y < 3; ++y)
            for (qsizetype k = 3 * width; k < rowBytes; ++k)
                ASSERT_EQ(viaRows[54 + y * rowBytes + k], 0) << "padding, width " << width;
        EXPECT_EQ(BmpFromImage(rgb32), viaRows) << width;
    }

    // Writing into a stream: the very file, over the old bytes where nothing else holds them, never
    // into a stream another holder shares; a null picture empties it.
    {
        const QImage other = ColourPicture(7, 5).mirrored(true, false);
        QByteArray stream = BmpFromImage(other);
        const char* where = stream.constData();
        BmpFromImage(colour, stream);
        EXPECT_EQ(stream, bmp);
        EXPECT_EQ(stream.constData(), where);
        const QByteArray sharer = stream;
        BmpFromImage(other, stream);
        EXPECT_EQ(sharer, bmp);
        EXPECT_EQ(stream, BmpFromImage(other));
        QByteArray small = BmpFromImage(ColourPicture(2, 2));
        BmpFromImage(colour, small);
        EXPECT_EQ(small, bmp);
        BmpFromImage(QImage(), small);
        EXPECT_TRUE(small.isEmpty());
    }

    // 24-bit files are read straight into Format_RGB32: the same picture as Qt's own reader's,
    // converted, on random pixels of every row padding, bottom-up and top-down.
    for (int width = 1; width <= 9; ++width) {
        QImage random(width, 4, QImage::Format_RGB32);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < width; ++x)
                random.setPixel(x, y, qRgb(int(rng() % 256), int(rng() % 256), int(rng() % 256)));
        QByteArray file = BmpFromImage(random);
        for (const bool flip : {false, true}) {
            if (flip)
                qToLittleEndian<qint32>(-4, file.data() + 22);
            const QImage read = ImageFromBmp(file);
            EXPECT_EQ(read.format(), QImage::Format_RGB32);
            EXPECT_EQ(read, QImage::fromData(file, "BMP").convertToFormat(QImage::Format_RGB32)) << width << flip;
        }
    }
}
