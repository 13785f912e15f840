// Pictures as cameras and scanners write them: a picture whose analysis cannot fit in the memory left
// is refused before it is decoded, 16 bits per channel that keep few grey levels as 8 bits are asked
// about, a file of several pages says so, and deep grey pictures are refused with what to do. Every
// fixture is written here with FreeImage or byte by byte.
#include "analysis/Picturememory.h"
#include "analysis/Vxfreeimage.h"
#include "settings/Language.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/support/TempDir.h"

#include <FreeImage.h>
#include <QFile>
#include <QImage>
#include <QtEndian>
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include <sys/resource.h>

namespace {

// A bitmap of FreeImage's type with every channel of every pixel set by value(x, y) (rows top-down).
FIBITMAP* Bitmap16(FREE_IMAGE_TYPE type, int width, int height, const std::function<quint16(int, int)>& value)
{
    FIBITMAP* dib = FreeImage_AllocateT(type, width, height);
    for (int y = 0; y < height; ++y) {
        BYTE* line = FreeImage_GetScanLine(dib, height - 1 - y);
        for (int x = 0; x < width; ++x) {
            const quint16 v = value(x, y);
            if (type == FIT_RGBA16)
                reinterpret_cast<FIRGBA16*>(line)[x] = {v, v, v, 65535};
            else if (type == FIT_RGB16)
                reinterpret_cast<FIRGB16*>(line)[x] = {v, v, v};
            else
                reinterpret_cast<quint16*>(line)[x] = v;
        }
    }
    return dib;
}

// A 24-bit bitmap of one colour.
FIBITMAP* Plain24(int width, int height, BYTE red, BYTE green, BYTE blue)
{
    FIBITMAP* dib = FreeImage_Allocate(width, height, 24);
    RGBQUAD colour{blue, green, red, 0};
    FreeImage_FillBackground(dib, &colour);
    return dib;
}

QString Save(FIBITMAP* dib, FREE_IMAGE_FORMAT fif, const QString& path)
{
    EXPECT_TRUE(FreeImage_Save(fif, dib, QFile::encodeName(path).constData(), 0));
    FreeImage_Unload(dib);
    return path;
}

// A multi-page TIFF of the given page colours.
QString MultiPageTiff(const QString& path, const std::vector<QRgb>& colours)
{
    FIMULTIBITMAP* multi = FreeImage_OpenMultiBitmap(FIF_TIFF, QFile::encodeName(path).constData(), TRUE, FALSE, TRUE, 0);
    EXPECT_NE(multi, nullptr);
    for (QRgb c : colours) {
        FIBITMAP* page = Plain24(6, 4, BYTE(qRed(c)), BYTE(qGreen(c)), BYTE(qBlue(c)));
        FreeImage_AppendPage(multi, page);
        FreeImage_Unload(page);
    }
    EXPECT_TRUE(FreeImage_CloseMultiBitmap(multi, 0));
    return path;
}

// Restores the real figure of the memory available when a test ends.
struct PretendedMemory {
    explicit PretendedMemory(qint64 bytes) { PictureMemory::SetAvailableForTesting(bytes); }
    ~PretendedMemory() { PictureMemory::SetAvailableForTesting(-1); }
};

qint64 VmSize()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmSize:"))
            return line.mid(7).simplified().split(' ').value(0).toLongLong() * 1024;
    return -1;
}

}  // namespace

// The whole way of a picture through the program must fit: at the boundary it loads, one byte less
// and it is refused before it is decoded, with the size, the need and what is left.
TEST(CameraPictures, PictureWhoseAnalysisCannotFitIsRefusedBeforeDecoding)
{
    TestDir dir;
    QImage grey(100, 80, QImage::Format_Grayscale8);
    grey.fill(90);
    const qint64 need = PictureMemory::MainRoadPeak(100, 80);
    EXPECT_EQ(need, 100 * 80 * PictureMemory::PeakBytesPerPixel);
    struct Case {
        const char* name;
        QString file;   // the size comes from the header check (PNG), from the decoder's header (TIFF)
    };
    const std::vector<Case> cases = {
        {"PNG", dir.file("grey.png")},
        {"TIFF", Save(Bitmap16(FIT_RGB16, 100, 80, [](int, int) { return quint16(50000); }), FIF_TIFF,
                      dir.file("colour.tif"))},
    };
    ASSERT_TRUE(grey.save(cases[0].file));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            PretendedMemory memory(need - 1);
            ScriptedDialogs dialogs;
            dialogs.expectBox(QStringLiteral("(100 x 80 Pixel) braucht"));
            TVXFreeImage loader;
            EXPECT_TRUE(loader.LoadPicture(c.file).isNull());
            ASSERT_EQ(dialogs.texts().size(), 1);
            EXPECT_TRUE(dialogs.texts()[0].startsWith(QStringLiteral("Das Bild ") + c.file));
            EXPECT_TRUE(dialogs.texts()[0].contains(QStringLiteral("verfügbar sind 0 MB")));
        }
        {
            PretendedMemory memory(need);
            ScriptedDialogs dialogs;
            TVXFreeImage loader;
            EXPECT_EQ(loader.LoadPicture(c.file).size(), QSize(100, 80));
        }
    }
}

// What the process may take comes from its address-space limit, less what it holds already.
TEST(CameraPictures, MemoryAvailableFollowsTheAddressSpaceLimit)
{
    rlimit previous{};
    ASSERT_EQ(getrlimit(RLIMIT_AS, &previous), 0);
    const qint64 held = VmSize();
    ASSERT_GT(held, 0);
    constexpr qint64 kRoom = qint64(256) << 20;
    if (previous.rlim_max != RLIM_INFINITY && rlim_t(held + kRoom) > previous.rlim_max)
        GTEST_SKIP() << "the hard limit leaves no room";
    rlimit tight = previous;
    tight.rlim_cur = rlim_t(held + kRoom);
    ASSERT_EQ(setrlimit(RLIMIT_AS, &tight), 0);
    const qint64 available = PictureMemory::Available();
    const bool fits = PictureMemory::FitsMainRoad(10000, 10000);
    ASSERT_EQ(setrlimit(RLIMIT_AS, &previous), 0);
    EXPECT_GT(available, 0);
    EXPECT_LE(available, kRoom);
    EXPECT_FALSE(fits) << "100 megapixels need far more than 256 MiB";
}

// 16 bits per channel keep their upper byte: data of a camera's low bits is asked about, and refused
// unless the user wants it analysed; data that keeps more than 16 grey levels loads without a word.
TEST(CameraPictures, SixteenBitDataInTheLowBitsIsAskedAbout)
{
    TestDir dir;
    struct Case {
        const char* name;
        FREE_IMAGE_TYPE type;
        quint16 background, objects;
        const char* asked;   // part of the question, or null when none is asked
        int answer;
    };
    const std::vector<Case> cases = {
        {"dim 12-bit data, refused", FIT_RGB16, 100, 300, "reichen aber nur bis 300. Mit 8 Bit je Kanal, wie das "
                                                          "Programm Bilder liest, bleiben davon nur 2 Graustufen",
         Mb::IdNo},
        {"dim 12-bit data, analysed as asked", FIT_RGB16, 100, 300, "nur bis 300", Mb::IdYes},
        {"12-bit data up to 4095: 16 levels", FIT_RGB16, 0, 4095, "nur 16 Graustufen", Mb::IdNo},
        {"with alpha, which does not count", FIT_RGBA16, 100, 300, "nur bis 300", Mb::IdNo},
        {"4096: 17 levels", FIT_RGB16, 0, 4096, nullptr, 0},
        {"whole 16-bit range", FIT_RGB16, 1000, 60000, nullptr, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = Save(Bitmap16(c.type, 8, 6, [&](int x, int y) { return x >= 2 && x < 5 && y >= 2 && y < 4 ? c.objects : c.background; }),
                                  FIF_TIFF, dir.file("camera.tif"));
        ScriptedDialogs dialogs;
        if (c.asked)
            dialogs.expectBox(QString::fromUtf8(c.asked), c.answer);
        TVXFreeImage loader;
        const QImage picture = loader.LoadPicture(file);
        EXPECT_EQ(dialogs.pending(), 0);
        if (c.asked) {
            ASSERT_EQ(dialogs.boxes().size(), 1u);
            EXPECT_TRUE(dialogs.texts()[0].startsWith(QStringLiteral("Das Bild ") + file));
            EXPECT_EQ(dialogs.boxes()[0].flags, Mb::YesNo | Mb::IconWarning);
        }
        const bool loads = !c.asked || c.answer == Mb::IdYes;
        ASSERT_EQ(picture.isNull(), !loads);
        if (loads) {
            // The upper byte of each channel, as the conversion keeps it.
            EXPECT_EQ(picture.pixel(0, 0), qRgb(c.background >> 8, c.background >> 8, c.background >> 8));
            EXPECT_EQ(picture.pixel(3, 2), qRgb(c.objects >> 8, c.objects >> 8, c.objects >> 8));
        }
    }
}

// A file of several pictures says how many it holds, and its first is the one loaded.
TEST(CameraPictures, FileOfSeveralPagesSaysSoAndLoadsTheFirst)
{
    TestDir dir;
    const QString three =
        MultiPageTiff(dir.file("stack.tif"), {qRgb(200, 10, 10), qRgb(10, 200, 10), qRgb(10, 10, 200)});
    {
        ScriptedDialogs dialogs;
        dialogs.expectBox(QStringLiteral("Die Datei ") + three + QStringLiteral(" enthält 3 Bilder (Seiten)."));
        TVXFreeImage loader;
        const QImage picture = loader.LoadPicture(three);
        ASSERT_FALSE(picture.isNull());
        EXPECT_EQ(picture.pixel(0, 0), qRgb(200, 10, 10));
    }

    // One page, and a chain of directories that loops back or leaves the file: one page, no word.
    const QString one = MultiPageTiff(dir.file("one.tif"), {qRgb(1, 2, 3)});
    QByteArray bytes = dir.read("one.tif");
    ASSERT_EQ(bytes.left(2), QByteArray("II"));
    const quint32 first = qFromLittleEndian<quint32>(bytes.constData() + 4);
    const quint16 entries = qFromLittleEndian<quint16>(bytes.constData() + first);
    const qsizetype next = qsizetype(first) + 2 + 12 * entries;
    struct Chain {
        const char* name;
        quint32 next;
    };
    for (const Chain& c : {Chain{"loops back", first}, Chain{"leaves the file", quint32(bytes.size() + 100)}}) {
        SCOPED_TRACE(c.name);
        qToLittleEndian<quint32>(c.next, bytes.data() + next);
        const QString file = dir.write("chain.tif", bytes);
        ScriptedDialogs dialogs;
        TVXFreeImage loader;
        loader.LoadPicture(file);
        for (const QString& text : dialogs.texts())
            EXPECT_FALSE(text.contains(QStringLiteral("Bilder (Seiten)"))) << text.toStdString();
    }
    ScriptedDialogs dialogs;
    TVXFreeImage loader;
    EXPECT_FALSE(loader.LoadPicture(one).isNull());
    EXPECT_TRUE(dialogs.texts().isEmpty());
}

// Grey pictures of 16 or 32 bits and floating-point pictures are not read; the message says what the
// user can do.
TEST(CameraPictures, DeepGreyPicturesAreRefusedWithWhatToDo)
{
    TestDir dir;
    QByteArray pgm("P5 4 2 65535\n");
    for (int i = 0; i < 8; ++i)
        pgm.append(char(0x0F)).append(char(i * 30));
    FIBITMAP* floats = FreeImage_AllocateT(FIT_FLOAT, 4, 2);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x)
            reinterpret_cast<float*>(FreeImage_GetScanLine(floats, y))[x] = 0.25f * float(x);
    const std::vector<std::pair<const char*, QString>> files = {
        {"16-bit grey TIFF", Save(Bitmap16(FIT_UINT16, 4, 2, [](int x, int) { return quint16(1000 * x); }), FIF_TIFF,
                                  dir.file("grey16.tif"))},
        {"16-bit grey PGM", dir.write("grey16.pgm", pgm)},
        {"float TIFF", Save(floats, FIF_TIFF, dir.file("float.tif"))},
    };
    for (const auto& [name, file] : files) {
        SCOPED_TRACE(name);
        ScriptedDialogs dialogs;
        dialogs.expectBox();
        TVXFreeImage loader;
        EXPECT_TRUE(loader.LoadPicture(file).isNull());
        ASSERT_EQ(dialogs.texts().size(), 1);
        EXPECT_EQ(dialogs.texts()[0],
                  u'"' + file + QStringLiteral("\" : Picture type not supported (it cannot be converted to 24 bits per "
                                               "pixel).\n\nGraustufenbilder mit 16 oder 32 Bit je Pixel und Bilder mit "
                                               "Gleitkommawerten liest das Programm nicht. Speichern Sie das Bild als "
                                               "8-Bit-Graustufenbild oder als 24-Bit-Farbbild."));
    }
}
