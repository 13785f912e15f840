// Pictures and DICOM files that crashed the decoder, cost gigabytes or minutes: each is refused with a
// clear message, without a crash (the test build aborts on any allocation the sanitizer cannot serve),
// and no DICOM converter writes into the temporary folder.
#include "analysis/Vxfreeimage.h"
#include "platform/Paths.h"

#include "tests/support/ScriptedDialogs.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QStandardPaths>

namespace {

QString Hostile(const char* name)
{
    return QStringLiteral(PELVANE_SOURCE_DIR "/tests/data/hostile/") + QLatin1String(name);
}

TEST(HostilePictureTest, PicturesWhoseDeclaredSizeCannotBeBackedOrHeldAreRefused)
{
    struct Case {
        const char* file;
        const char* message;   // a part of the one message shown
    };
    const Case cases[] = {
        {"picture-tga-null-bitmap.tga", "File may be damaged."},
        {"picture-tga-rle-truncated-88s.tga", "File may be damaged."},
        {"picture-ico-76B-2.3GB.ico", "File may be damaged."},
        {"picture-pbm-152B-7x53M.pbm", "File may be damaged."},
        {"bmp_20000x20000_24.bmp", "Picture too large (20000 x 20000 pixels)."},
    };
    TVXFreeImage startup;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        TestDir dir;
        // A copy under a neutral name: the type comes from the contents.
        QFile::copy(Hostile(c.file), dir.file(QStringLiteral("bild")));
        ScriptedDialogs dialogs;
        dialogs.expectBox(QString::fromLatin1(c.message));
        TVXFreeImage loader;
        EXPECT_TRUE(loader.LoadPicture(dir.file(QStringLiteral("bild"))).isNull());
    }
}

// Run-length, deflate and entropy-coded pictures cut short (the TGA and PCX where their decoders fill
// the missing part from a stale buffer without a complaint): each is refused, and the whole file loads.
TEST(HostilePictureTest, CompressedPicturesCutShortAreRefusedAndWholeOnesLoad)
{
    const char* kinds[] = {"tga-rle.tga",      "bmp-rle8.bmp",     "pcx-rle.pcx", "ras-rle.ras",
                           "tiff-packbits.tif", "tiff-deflate.tif", "jpg.jpg"};
    TVXFreeImage startup;
    for (const char* kind : kinds) {
        SCOPED_TRACE(kind);
        {
            ScriptedDialogs dialogs;
            TVXFreeImage loader;
            const QImage whole = loader.LoadPicture(Hostile("cut/whole-") + QLatin1String(kind));
            EXPECT_EQ(whole.size(), QSize(64, 48));
        }
        ScriptedDialogs dialogs;
        dialogs.expectBox(QStringLiteral("File could not be read. File may be damaged."));
        TVXFreeImage loader;
        EXPECT_TRUE(loader.LoadPicture(Hostile("cut/cut-") + QLatin1String(kind)).isNull());
    }
}

// Files the decoders misread: a run-length TARGA whose last run goes past the picture (the decoder
// wrote beyond its bitmap) and one whose runs read past the decoder's buffer, six bytes taken for a
// Koala picture (shown as a picture of uninitialised memory), a 304-byte progressive JPEG that claims
// 15000 x 15000 (decoded for seconds before its complaint) and one whose first segment runs past the
// end of the file, with such a frame after its start (the decoder skipped on and read that frame's
// header for seconds and half a gigabyte), and an icon of 29 bits a pixel (the decoder wrote past its
// rows). Each is refused as damaged.
TEST(HostilePictureTest, PicturesTheDecodersMisreadAreRefused)
{
    const char* files[] = {"picture-tga-rle-last-run-past-end.tga", "picture-tga-rle-overread.tga",
                           "picture-koala-6-bytes.koa", "picture-jpeg-progressive-304B-15000x15000.jpg",
                           "picture-jpeg-cut-segment-before-a-15000x15000-frame.jpg", "picture-ico-bit-count-29.ico"};
    TVXFreeImage startup;
    for (const char* file : files) {
        SCOPED_TRACE(file);
        TestDir dir;
        QFile::copy(Hostile(file), dir.file(QStringLiteral("bild")));
        ScriptedDialogs dialogs;
        dialogs.expectBox(QStringLiteral("File could not be read. File may be damaged."));
        TVXFreeImage loader;
        EXPECT_TRUE(loader.LoadPicture(dir.file(QStringLiteral("bild"))).isNull());
    }
}

// A JPEG segment cut by the end of the file is damage, found from the markers before any decoder
// runs: the first segment, one after the frame, one after a whole scan; a length below 2 as well.
TEST(HostilePictureTest, JpegWithACutSegmentFailsThePreCheck)
{
    QFile file(QStringLiteral(PELVANE_SOURCE_DIR "/tests/data/hostile/cut/whole-jpg.jpg"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray whole = file.readAll();
    const auto complete = [](const QByteArray& bytes) {
        return TVXFreeImage::JpegDataComplete(reinterpret_cast<const uchar*>(bytes.constData()), bytes.size());
    };
    ASSERT_TRUE(complete(whole));
    // A comment segment of 100 bytes that the file ends inside, put after the start, after the frame
    // and before the end.
    const QByteArray comment = QByteArray::fromHex("fffe0064") + QByteArray(40, 'x');
    const qsizetype frame = whole.indexOf(QByteArray::fromHex("ffc0"));
    const qsizetype end = whole.lastIndexOf(QByteArray::fromHex("ffd9"));
    ASSERT_GT(frame, 0);
    ASSERT_GT(end, frame);
    const qsizetype frameEnd = frame + 2 + ((uchar(whole[frame + 2]) << 8) | uchar(whole[frame + 3]));
    for (const qsizetype at : {qsizetype(2), frameEnd, end}) {
        SCOPED_TRACE(at);
        EXPECT_TRUE(complete(whole.left(at) + QByteArray::fromHex("fffe0010") + QByteArray(14, 'x') + whole.mid(at)));
        EXPECT_FALSE(complete(whole.left(at) + comment));
    }
    EXPECT_FALSE(complete(whole.left(2) + QByteArray::fromHex("fffe0001") + whole.mid(2)));
    const QByteArray hostile = [] {
        QFile f(Hostile("picture-jpeg-cut-segment-before-a-15000x15000-frame.jpg"));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    ASSERT_FALSE(hostile.isEmpty());
    EXPECT_FALSE(complete(hostile));
}

// A 1.3 KB JPEG whose frame header claims 12000 x 12000: its entropy data ends after the first blocks.
// (The sanitizer build aborts on an allocation it cannot serve; the picture would take 430 MB.)
TEST(HostilePictureTest, JpegWhoseDataEndsBeforeItsDeclaredSizeIsRefusedBeforeDecoding)
{
    TVXFreeImage startup;
    ScriptedDialogs dialogs;
    dialogs.expectBox(QStringLiteral("File could not be read. File may be damaged."));
    TVXFreeImage loader;
    EXPECT_TRUE(loader.LoadPicture(Hostile("jpeg-12000x12000-entropy-short.jpg")).isNull());
}

}  // namespace

namespace {

// Every file below the process's private temporary folder.
QStringList TempFiles()
{
    QStringList files;
    const QString base = Paths::PrivateTempFolder();
    QDir dir(base);
    for (const QString& f : dir.entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot))
        files << f;
    return files;
}

TEST(HostilePictureTest, DicomSizesAndFramesAreCheckedInFullBeforeAnyConverterRuns)
{
    if (TVXFreeImage::FindConverter(QStringLiteral("dcmdump")).isEmpty())
        GTEST_SKIP() << "dcmtk is not installed";
    struct Case {
        const char* file;
        const char* message;
    };
    const Case cases[] = {
        {"dicom-65535x65535-4.3GB-temp.dcm", "Picture too large (65535 x 65535 pixels)."},
        {"dicom_frames.dcm", "Picture too large (4 x 2 pixels, 2147483647 frames)."},
    };
    TVXFreeImage startup;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const QStringList before = TempFiles();
        ScriptedDialogs dialogs;
        dialogs.expectBox(QString::fromLatin1(c.message));
        TVXFreeImage loader;
        EXPECT_TRUE(loader.LoadPicture(Hostile(c.file)).isNull());
        EXPECT_EQ(TempFiles(), before);
    }
}

TEST(HostilePictureTest, DumpValuesAreReadWhole)
{
    struct Case {
        const char* line;
        int frames;
    };
    const Case cases[] = {
        {"(0028,0008) IS [2147483647]                             #  10, 1 NumberOfFrames\n", 2147483647},
        {"(0028,0008) IS [99999999999999999999999]                #  23, 1 NumberOfFrames\n", 2147483647},
        {"(0028,0008) IS [3]                                      #   2, 1 NumberOfFrames\n", 3},
        {"(0028,0008) IS [3\\4]                                    #   4, 2 NumberOfFrames\n", 0},
        {"(0028,0008) IS (no value available)                     #   0, 0 NumberOfFrames\n", 0},
        {"(0028,0008) IS [3", 0},
        {"(0028,0008)", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        int samples = -1, frames = -1, rows = -1, columns = -1, bits = -1;
        TVXFreeImage::ParseDicomDump(QString::fromLatin1(c.line)
                                         + QStringLiteral("(0028,0010) US 65535                                   #   2, 1 Rows\n"
                                                          "(0028,0011) US 40000                                   #   2, 1 Columns\n"),
                                     &samples, &frames, &rows, &columns, nullptr, &bits);
        EXPECT_EQ(frames, c.frames);
        EXPECT_EQ(samples, 0);
        EXPECT_EQ(rows, 65535);
        EXPECT_EQ(columns, 40000);
        EXPECT_EQ(bits, 0);
    }
}

}  // namespace
