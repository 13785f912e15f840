// Grey conversion, grey display, outlines in the status colours, finding objects and the status
// requests of the detail view.
#include "analysis/Analysisdata.h"
#include "analysis/Analysisimage.h"
#include "settings/Language.h"
#include "settings/Options.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/support/TempDir.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QEvent>
#include <QImage>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <iterator>
#include <memory>
#include <random>
#include <vector>

namespace {

// Fixture for every test below: it installs the language and options objects through the globals
// `FormLanguage` and `FormOptions` before any picture is opened, and clears them again afterwards.
// It also owns the view that each opened picture draws into and a temporary directory for the
// picture files.
class GreyTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The globals point at members of the fixture, so they must be set before `Open`
        // constructs an image and reset in `TearDown` before these members are destroyed.
        FormLanguage = &language;
        options = std::make_unique<TFormOptions>();
        FormOptions = options.get();
        // Channel 0 is the mean of red, green and blue: (12 + 11 + 10) / 3 gives 11 in the first
        // case of the conversion test.
        options->ColorChannel = 0;
        // Distinct outline colours (0x00BBGGRR).
        options->Colours.ColorAutoIncl = 0x000001;
        // The five colours carry red values 1 to 5, so the outline test can tell which colour was
        // drawn from the red channel alone.
        options->Colours.ColorManualIncl = 0x000002;
        options->Colours.ColorManualExcl = 0x000003;
        options->Colours.ColorAutoExcl = 0x000004;
        options->Colours.ColorShape = 0x000005;
    }
    void TearDown() override
    {
        // `DetailPicture` is static, so it is cleared here as well; a test that fails between
        // setting it and resetting it would otherwise leave it pointing at a destroyed image.
        TAnalysisImage::DetailPicture = nullptr;
        FormOptions = nullptr;
        options.reset();
        FormLanguage = nullptr;
    }
    std::unique_ptr<TAnalysisImage> Open(const QImage& picture)
    {
        // The counter gives each call its own file, so several pictures opened by one test never
        // overwrite each other.
        const QString file = dir.file(QStringLiteral("p%1.png").arg(++m_files));
        EXPECT_TRUE(picture.save(file));
        // Every image shares the fixture's single view, so the picture opened last is the one the
        // view shows.
        auto image = std::make_unique<TAnalysisImage>(&view, 1, file);
        EXPECT_FALSE(image->LoadFailed);
        return image;
    }
    // The pixel of the stream's picture.
    static QRgb StreamPixel(const TAnalysisImage& image, int x, int y)
    {
        // Decodes the whole stream as a picture each time; it reads the stream's own bytes, not
        // the view's copy, so drawings on the view do not show up here.
        return ImageFromBmp(image.BmpStream).pixel(x, y);
    }

    TFormLanguage language;
    std::unique_ptr<TFormOptions> options;
    ImageView view;
    TestDir dir;

private:
    // Only `Open` uses this, to number the saved files.
    int m_files = 0;
};

// An object region of the given rows ('#' mask 1) at an offset.
std::unique_ptr<TAnalysisData> Region(int ox, int oy, const std::vector<const char*>& rows, int grey = 77)
{
    // The width is taken from the first row only, so every row must have the same length.
    const int h = int(rows.size()), w = int(strlen(rows[0]));
    auto r = std::make_unique<TAnalysisData>(w, h);
    r->OffsetX = ox;
    r->OffsetY = oy;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Indexing is `[x][y]`, column first; '#' marks mask 1, and any other character marks
            // mask 0.
            r->Mask[x][y] = rows[size_t(y)][x] == '#' ? 1 : 0;
            // Every cell gets the grey value, including cells outside the mask. A test that
            // expects grey only where the mask is 1 therefore checks the display rule, not the
            // data.
            r->Grey[x][y] = static_cast<std::uint8_t>(grey);
        }
    return r;
}

// In the stream's byte order (blue, green, red) this is 140, 80, 20; the random tests write
// exactly these bytes.
constexpr QRgb Background = 0xff14508c;   // red 20, green 80, blue 140

// Random grey values and masks of 0, 1 and 2 all over the region.
void FillRandomly(TAnalysisData& region, std::mt19937& rng, std::uniform_int_distribution<int>& byte)
{
    for (int x = 0; x < region.Width; ++x)
        for (int y = 0; y < region.Height; ++y) {
            region.Grey[x][y] = static_cast<std::uint8_t>(byte(rng));
            // Mask 2 is included so the tests check that only mask 1 counts as object.
            region.Mask[x][y] = static_cast<std::uint8_t>(rng() % 3);
        }
}

}  // namespace

// ---------------------------------------------------------------------------------------------------
// Grey conversion

TEST_F(GreyTest, GreyValueByChannelAndInversion)
{
    // Every pixel is black except (1, 1), so each grey value checked there comes from that one
    // pixel.
    QImage picture(3, 2, QImage::Format_RGB32);
    picture.fill(qRgb(0, 0, 0));
    picture.setPixel(1, 1, qRgb(12, 11, 10));   // red 12, green 11, blue 10
    struct Case {
        int channel;
        bool invert;
        int grey;
    };
    // Each case lists channel, inversion and expected grey. Channel 1 takes red (12), channel 2
    // green (11), channel 3 blue (10). Inversion is 255 minus the value, so 255 − 11 = 244 and 255
    // − 10 = 245.
    const Case cases[] = {{0, false, 11}, {1, false, 12}, {2, false, 11}, {3, false, 10}, {0, true, 244}, {3, true, 245}};
    for (const Case& c : cases) {
        options->ColorChannel = c.channel;
        // The inversion is read from the options' check box when the picture is opened, so it has
        // to be set before `Open`.
        options->CheckBoxInvertImage->setChecked(c.invert);
        auto image = Open(picture);
        EXPECT_EQ(image->GreyChannel, c.channel);
        EXPECT_EQ(image->GreyPlane->Grey[1][1], c.grey) << c.channel << c.invert;
        EXPECT_EQ(image->GreyPlane->Area(), 6) << "every pixel belongs to the plane";
    }
    // No channel: no grey value, the mask still set.
    options->ColorChannel = -1;
    options->CheckBoxInvertImage->setChecked(false);
    auto none = Open(picture);
    EXPECT_EQ(none->GreyPlane->Grey[1][1], 0);
    EXPECT_EQ(none->GreyPlane->Area(), 6);
}

TEST_F(GreyTest, TheHoldersStreamIsReadRowByRow)
{
    // The widths 3 to 7 cover both odd and even widths, so a row offset that is wrong by a pixel
    // or by padding would show up as a wrong value.
    for (const int width : {3, 4, 5, 6, 7}) {
        QImage picture(width, 3, QImage::Format_RGB32);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < width; ++x) {
                // The value is unique for every pixel, so a transposed or shifted read would show
                // up as a mismatch.
                const int v = 1 + 30 * x + 7 * y;
                picture.setPixel(x, y, qRgb(v, v, v));
            }
        auto image = Open(picture);
        // The holder's stream is a 64-byte header followed by 4 bytes per pixel with no row
        // padding. For width 5 that is 64 + 60 = 124 bytes.
        EXPECT_EQ(image->BmpStream.size(), 64 + 4 * width * 3) << width;
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < width; ++x)
                EXPECT_EQ(image->GreyPlane->Grey[x][y], 1 + 30 * x + 7 * y) << width << " " << x << " " << y;
    }
}

TEST_F(GreyTest, FewerThanThreeBytesPerPixelIsRefused)
{
    QImage picture(4, 4, QImage::Format_RGB32);
    picture.fill(qRgb(50, 50, 50));
    auto image = Open(picture);
    // Overwrites the stream's bits-per-pixel byte with 8, so the stream claims one byte per pixel
    // and the conversion must refuse it.
    image->BmpStream[28] = 8;
    TAnalysisData plane(4, 4);
    ScriptedDialogs dialogs;
    // The dialog must show exactly this text, and the plane must stay empty.
    dialogs.expectBox(QStringLiteral("Programm unterstützt nur TrueColor-Farbmodus (24 oder 32 Bit). Programm wird beendet."));
    EXPECT_FALSE(image->GreyFromBitmap(&plane));
    EXPECT_EQ(plane.Area(), 0);
}

TEST_F(GreyTest, StreamShorterThanThePictureIsReportedOnceAndNeverOverrun)
{
    QImage picture(5, 4, QImage::Format_RGB32);
    picture.fill(qRgb(50, 50, 50));
    auto image = Open(picture);
    // The last row (the stream's last) keeps its first two pixels.
    image->BmpStream.truncate(64 + 4 * 5 * 3 + 8);
    const QString message = QStringLiteral("Interner Fehler! cap: 132  Bpp: 4");
    TAnalysisData plane(5, 4);
    {
        ScriptedDialogs dialogs;
        dialogs.expectBox(message);
        // A short stream is still converted; the function reports it once and returns true.
        EXPECT_TRUE(image->GreyFromBitmap(&plane));
        EXPECT_EQ(dialogs.boxes().size(), 1u);
    }
    EXPECT_EQ(plane.Grey[0][2], 50);
    EXPECT_EQ(plane.Grey[1][3], 50);
    EXPECT_EQ(plane.Mask[1][3], 1);
    // The column-3 pixel of the last row would start at byte 132, beyond the cut, so its mask
    // stays 0.
    EXPECT_EQ(plane.Mask[2][3], 0) << "the pixel beyond the data is left as it was";
    EXPECT_EQ(plane.Mask[4][3], 0);
    {
        ScriptedDialogs dialogs;
        dialogs.expectBox(message);
        plane.Mask.Fill(1);
        // With the mask filled, the display tries to write into the missing bytes. It must report
        // this once and must not grow the stream.
        image->ShowGreyPlane(&plane, true);
        EXPECT_EQ(dialogs.boxes().size(), 1u);
        EXPECT_EQ(image->BmpStream.size(), 132);
    }
    // The view is rebuilt from the readable part of the stream, so the first pixel still shows
    // grey 50.
    EXPECT_EQ(view.Bitmap().pixel(0, 0), qRgb(50, 50, 50)) << "the view keeps the picture it could read";
}

// ---------------------------------------------------------------------------------------------------
// Grey display

TEST_F(GreyTest, GreyDisplayChangesOnlyThePlanesRectangle)
{
    QImage picture(8, 6, QImage::Format_RGB32);
    picture.fill(qRgb(200, 10, 30));
    // Opening the picture converts it and displays the whole grey plane, so the view starts grey
    // rather than in colour.
    auto image = Open(picture);
    // The constructor shows the whole grey plane.
    EXPECT_EQ(view.Bitmap().pixel(0, 0), qRgb(80, 80, 80));

    auto object = Region(2, 3, {"#.#", ".#."});
    // Setting the middle top cell to 2 turns it from object into non-object, so only mask 1 is
    // shown as grey.
    object->Mask[1][0] = 2;   // only mask 1 shows grey
    image->ShowGreyPlane(object.get(), true);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 8; ++x) {
            const bool inRect = x >= 2 && x < 5 && y >= 3 && y < 5;
            const bool masked = inRect && object->Mask[x - 2][y - 3] == 1;
            // With marking on, pixels inside the plane's rectangle that are not mask 1 get the
            // background colour. Everything outside the rectangle keeps grey 80.
            const QRgb want = masked ? qRgb(77, 77, 77) : inRect ? Background : qRgb(80, 80, 80);
            EXPECT_EQ(StreamPixel(*image, x, y), want) << x << " " << y;
            EXPECT_EQ(view.Bitmap().pixel(x, y), want) << "the view is reloaded";
        }

    // Without marking the background, only mask pixels change.
    auto other = Region(0, 0, {"#.", ".."}, 9);
    // The second argument is false: the unmasked pixel (1, 0) keeps grey 80 instead of turning to
    // the background.
    image->ShowGreyPlane(other.get(), false);
    EXPECT_EQ(StreamPixel(*image, 0, 0), qRgb(9, 9, 9));
    EXPECT_EQ(StreamPixel(*image, 1, 0), qRgb(80, 80, 80));

    // A whole-picture plane: the view shows the stream exactly, drawings on it removed, also where
    // the plane leaves the stream as it was.
    image->DrawPixel(7, 5, 0x0000ff, true);
    TAnalysisData whole(8, 6);
    whole.Mask[3][2] = 1;
    whole.Grey[3][2] = 123;
    image->ShowGreyPlane(&whole, false);
    EXPECT_EQ(StreamPixel(*image, 3, 2), qRgb(123, 123, 123));
    // Both sides are converted to one format, so only the pixels are compared, not the image
    // formats.
    EXPECT_EQ(view.Bitmap().convertToFormat(QImage::Format_RGB32),
              ImageFromBmp(image->BmpStream).convertToFormat(QImage::Format_RGB32));
    EXPECT_EQ(view.Bitmap().pixel(7, 5), qRgb(80, 80, 80));

    // A list of regions: everything else gets the background colour.
    TAnalysisDataList list;
    list.push_back(Region(6, 0, {"##"}, 33));
    list.push_back(Region(0, 5, {"#"}, 44));
    // For a list with marking on, every pixel outside all the regions' masks becomes background,
    // not just pixels inside a region's rectangle.
    image->ShowObjectList(list, true);
    EXPECT_EQ(StreamPixel(*image, 6, 0), qRgb(33, 33, 33));
    EXPECT_EQ(StreamPixel(*image, 7, 0), qRgb(33, 33, 33));
    EXPECT_EQ(StreamPixel(*image, 0, 5), qRgb(44, 44, 44));
    EXPECT_EQ(StreamPixel(*image, 3, 3), Background);
}

// The conversion and the display as written, pixel by pixel on the stream's bytes, against the row
// forms of both, on random pictures of 3 and 4 bytes per pixel, strips of columns cut anywhere and
// streams cut short.
TEST_F(GreyTest, ConversionAndDisplayMatchTheirLiteralFormsOnRandomStreams)
{
    std::mt19937 rng(17);
    std::uniform_int_distribution<int> byte(0, 255);
    // Writes a 32-bit value little-endian, the byte order of the BMP header fields.
    auto u32 = [](QByteArray& a, int at, quint32 v) {
        for (int k = 0; k < 4; ++k)
            a[at + k] = char((v >> (8 * k)) & 0xff);
    };
    for (int trial = 0; trial < 24; ++trial) {
        // The widths run up to 140 and every other trial uses 4 bytes per pixel, so both row
        // paddings are covered.
        const int w = 1 + int(rng() % 140), h = 1 + int(rng() % 9), b = trial % 2 ? 4 : 3;
        SCOPED_TRACE(testing::Message() << w << "x" << h << " b " << b << " trial " << trial);
        QImage picture(w, h, QImage::Format_RGB32);
        picture.fill(qRgb(1, 2, 3));
        auto image = Open(picture);
        // A stream of b bytes per pixel with random pixel bytes, sometimes cut within its data.
        const int line = b * w, rowBytes = line + (line % 4 ? 4 - line % 4 : 0);
        QByteArray bmp(54 + rowBytes * h, 0);
        bmp[0] = 'B';
        bmp[1] = 'M';
        // These are the BMP header fields at fixed offsets: pixel data offset 54, info header size
        // 40, width, height, one plane, and bits per pixel (8 × b).
        u32(bmp, 10, 54);
        u32(bmp, 14, 40);
        u32(bmp, 18, quint32(w));
        u32(bmp, 22, quint32(h));
        bmp[26] = 1;
        bmp[28] = char(8 * b);
        for (int i = 54; i < bmp.size(); ++i)
            bmp[i] = char(byte(rng));
        if (trial % 5 == 4)
            bmp.truncate(54 + int(rng() % quint32(rowBytes * h)));
        // Replacing the holder's stream directly puts this hand-built BMP through the same
        // conversion and display code as a loaded picture.
        image->BmpStream = bmp;
        // The height is positive, so rows are stored bottom-up and picture row y lives at stream
        // row h − 1 − y.
        const auto at = [&](int x, int y) { return qint64(54) + qint64(b) * x + qint64(h - 1 - y) * rowBytes; };

        // The expected report gives the stream's actual length and its bytes per pixel.
        const QString cut = QStringLiteral("Interner Fehler! cap: %1  Bpp: %2").arg(bmp.size()).arg(b);
        const auto* d = reinterpret_cast<const unsigned char*>(bmp.constData());
        for (int channel : {0, 1, 3}) {
            options->ColorChannel = channel;
            image->GreyChannel = channel;
            const bool invert = trial % 3 == 0;
            options->CheckBoxInvertImage->setChecked(invert);
            TAnalysisData plane(w, h);
            {
                ScriptedDialogs dialogs;
                // The report is expected only when the stream is shorter than its full pixel data.
                if (bmp.size() < 54 + rowBytes * h)
                    dialogs.expectBox(cut);
                ASSERT_TRUE(image->GreyFromBitmap(&plane));
            }
            for (int x = 0; x < w; ++x)
                for (int y = 0; y < h; ++y) {
                    const qint64 o = at(x, y);
                    // A pixel counts only if all three of its colour bytes exist. Otherwise its
                    // mask must stay 0, as the plane was created.
                    if (o + 2 >= bmp.size()) {
                        ASSERT_EQ(plane.Mask[x][y], 0);
                        continue;
                    }
                    // Bytes are blue, green, red. Channel 0 averages all three with integer
                    // division, channel 1 takes the red byte (o + 2), and channel 3 takes the blue
                    // byte (o).
                    const int v = channel == 0 ? (d[o] + d[o + 1] + d[o + 2]) / 3 : channel == 1 ? d[o + 2] : d[o];
                    ASSERT_EQ(plane.Grey[x][y], invert ? 255 - v : v) << x << " " << y;
                    ASSERT_EQ(plane.Mask[x][y], 1);
                }
            // Channel 3 checks only the conversion, so each trial runs two displays.
            if (channel == 3)
                break;
            // The display of a random region (whole picture or a part of it, offsets outside it too).
            const bool whole = channel == 0;
            TAnalysisData region(whole ? w : 1 + int(rng() % quint32(w + 3)), whole ? h : 1 + int(rng() % quint32(h + 2)));
            region.OffsetX = whole ? 0 : int(rng() % 7) - 3;
            region.OffsetY = whole ? 0 : int(rng() % 5) - 2;
            FillRandomly(region, rng, byte);
            // `b` follows `trial % 2` and marking follows `trial / 2 % 2`, so every four trials
            // cover all four combinations.
            const bool mark = trial / 2 % 2 == 0;   // both pixel sizes with and without
            QByteArray expected = image->BmpStream;
            bool beyond = false;
            for (int x = 0; x < w; ++x)
                for (int y = 0; y < h; ++y) {
                    const int px = x - region.OffsetX, py = y - region.OffsetY;
                    const qint64 o = at(x, y);
                    // Only picture pixels under the region's rectangle are written; parts of the
                    // region outside the picture are skipped.
                    if (!region.IsInside(px, py))
                        continue;
                    // A pixel whose b bytes do not all fit in the stream is skipped and triggers
                    // the single report expected below.
                    if (o + b > expected.size()) {
                        beyond = true;
                        continue;
                    }
                    // The display writes b bytes per pixel. Mask 1 puts the grey value in every
                    // byte, including the fourth. A marked background writes blue, green and red,
                    // then 0 in the fourth byte.
                    static const char background[4] = {char(140), char(80), char(20), 0};
                    for (int k = 0; k < b; ++k)
                        if (region.Mask[px][py] == 1)
                            expected[o + k] = char(region.Grey[px][py]);
                        else if (mark)
                            expected[o + k] = background[k];
                }
            {
                ScriptedDialogs dialogs;
                if (beyond)
                    dialogs.expectBox(cut);
                image->ShowGreyPlane(&region, mark);
            }
            ASSERT_EQ(image->BmpStream, expected);
            // The view is compared pixel by pixel only after a whole-picture display of a complete
            // stream.
            if (whole && expected.size() == 54 + rowBytes * h) {
                const auto* e = reinterpret_cast<const unsigned char*>(expected.constData());
                for (int x = 0; x < w; ++x)
                    for (int y = 0; y < h; ++y)
                        ASSERT_EQ(view.Bitmap().pixel(x, y), qRgb(e[at(x, y) + 2], e[at(x, y) + 1], e[at(x, y)])) << x << " " << y;
            }
            // The next channel converts the stream that this display just wrote, so the
            // expectations are built from the current bytes.
            bmp = image->BmpStream;
            d = reinterpret_cast<const unsigned char*>(bmp.constData());
        }
    }
}

// The holder's own stream (4 bytes per pixel, rows top-down, read by the view in place): the display
// against its literal form on random pictures and planes, of sizes around the groups of 16 rows and
// columns that the display writes at once, with and without the background marked. The view reads
// the stream's bytes afterwards and shows them.
TEST_F(GreyTest, DisplayOnTheHoldersOwnStreamMatchesItsLiteralForm)
{
    std::mt19937 rng(29);
    std::uniform_int_distribution<int> byte(0, 255);
    // The sizes sit just below, at and above multiples of 16, plus long thin shapes, so the
    // partial groups at the right and bottom edges are covered.
    const int sizes[][2] = {{1, 1}, {16, 16}, {17, 15}, {15, 33}, {32, 48}, {47, 17}, {64, 64}, {70, 35}, {300, 19}, {5, 290}};
    for (const auto& size : sizes) {
        const int w = size[0], h = size[1];
        QImage picture(w, h, QImage::Format_RGB32);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                picture.setPixel(x, y, qRgb(byte(rng), byte(rng), byte(rng)));
        auto image = Open(picture);
        for (int trial = 0; trial < 6; ++trial) {
            SCOPED_TRACE(testing::Message() << w << "x" << h << " trial " << trial);
            const bool whole = trial < 2, mark = trial % 2 == 0;
            // A partial region can be up to 20 cells larger than the picture and is offset by −12
            // to 12, so it can cover the picture, miss it or cross any edge.
            TAnalysisData region(whole ? w : 1 + int(rng() % quint32(w + 20)), whole ? h : 1 + int(rng() % quint32(h + 20)));
            region.OffsetX = whole ? 0 : int(rng() % 25) - 12;
            region.OffsetY = whole ? 0 : int(rng() % 25) - 12;
            FillRandomly(region, rng, byte);
            QByteArray expected = image->BmpStream;
            for (int x = 0; x < w; ++x)
                for (int y = 0; y < h; ++y) {
                    const int px = x - region.OffsetX, py = y - region.OffsetY;
                    if (!region.IsInside(px, py))
                        continue;
                    // Top-down rows, 4 bytes each, no padding, after the 64-byte header.
                    const qint64 o = 64 + 4 * (qint64(y) * w + x);
                    if (region.Mask[px][py] == 1) {
                        const char g = char(region.Grey[px][py]);
                        expected[o] = expected[o + 1] = expected[o + 2] = g;
                    } else if (mark) {
                        expected[o] = char(140);
                        expected[o + 1] = char(80);
                        expected[o + 2] = char(20);
                    }
                    // Every pixel under the region's rectangle gets 255 in its fourth byte, even
                    // when its colour bytes are left unchanged.
                    expected[o + 3] = char(255);
                }
            image->ShowGreyPlane(&region, mark);
            ASSERT_EQ(image->BmpStream, expected);
            // The view's pixel data starts inside the stream, 64 bytes in, so the view shows the
            // stream in place rather than a copy.
            ASSERT_EQ(view.Bitmap().constBits(), reinterpret_cast<const uchar*>(image->BmpStream.constData()) + 64);
            const auto* e = reinterpret_cast<const unsigned char*>(expected.constData()) + 64;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    const unsigned char* p = e + 4 * (qint64(y) * w + x);
                    ASSERT_EQ(view.Bitmap().pixel(x, y), qRgb(p[2], p[1], p[0])) << x << " " << y;
                }
        }
    }
}

// A view that reads the stream is repainted by the grey display only where it shows something new;
// one with a drawing on it is always repainted, and reads the stream again.
TEST_F(GreyTest, DisplayRepaintsTheViewOnlyWhenWhatItShowsChanges)
{
    QImage picture(40, 24, QImage::Format_RGB32);
    picture.fill(qRgb(90, 90, 90));
    auto image = Open(picture);
    // The view is shown and events are processed first, so the initial paint happens before the
    // filter is counting.
    view.resize(40, 24);
    view.show();
    QCoreApplication::processEvents();
    int paints = 0;
    struct Counter : QObject {
        int* paints;
        explicit Counter(int* p) : paints(p) {}
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() == QEvent::Paint)
                ++*paints;
            return false;
        }
    } counter(&paints);
    view.installEventFilter(&counter);
    // Returns true if processing the pending events produced at least one paint event, which means
    // the view was repainted.
    const auto shown = [&] {
        paints = 0;
        QCoreApplication::processEvents();
        return paints > 0;
    };
    shown();
    TAnalysisData plane(40, 24);
    // The plane is converted from the picture already shown, so displaying it writes the same grey
    // 90 pixels again.
    ASSERT_TRUE(image->GreyFromBitmap(&plane));
    image->ShowGreyPlane(&plane, true);
    EXPECT_FALSE(shown()) << "the same pixels again";
    plane.Grey[39][23] = 7;
    // Only one grey value differs, yet this must be enough to repaint the view.
    image->ShowGreyPlane(&plane, true);
    EXPECT_TRUE(shown()) << "one pixel changed";
    EXPECT_EQ(view.Bitmap().pixel(39, 23), qRgb(7, 7, 7));
    // The drawing is followed by `shown()`, which drains its paint so the next check counts only
    // the display's repaint.
    image->DrawPixel(0, 0, 0x0000ff, true);
    shown();
    image->ShowGreyPlane(&plane, true);
    EXPECT_TRUE(shown()) << "the drawing goes";
    EXPECT_EQ(view.Bitmap().pixel(0, 0), qRgb(90, 90, 90));
    // After the drawing is removed, the view is back to reading the stream in place.
    EXPECT_EQ(view.Bitmap().constBits(), reinterpret_cast<const uchar*>(image->BmpStream.constData()) + 64);
    view.removeEventFilter(&counter);
    view.hide();
}

// An analysis object made from a picture already held (as Open makes it from the left picture) is the
// one loading the file again would make: stream, view, grey plane and region plane; the holder it was
// made from keeps its picture and view, also when it was drawn on before.
TEST_F(GreyTest, AnalysisObjectOfAHeldPictureEqualsOneLoadedFromTheFile)
{
    std::mt19937 rng(5);
    for (int trial = 0; trial < 6; ++trial) {
        const int w = 1 + int(rng() % 37), h = 1 + int(rng() % 23);
        SCOPED_TRACE(testing::Message() << w << "x" << h << " trial " << trial);
        QImage picture(w, h, QImage::Format_RGB32);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                picture.setPixel(x, y, qRgb(int(rng() % 256), int(rng() % 256), int(rng() % 256)));
        const QString file = dir.file(QStringLiteral("held%1.png").arg(trial));
        ASSERT_TRUE(picture.save(file));
        // `trial % 4` uses channels 0 to 3, and invert is on in trials 1 and 4, so several option
        // combinations are compared.
        options->ColorChannel = trial % 4;
        options->CheckBoxInvertImage->setChecked(trial % 3 == 1);

        ImageView sourceView, loadedView, heldView;
        TPVImage source(&sourceView, 1, file);
        ASSERT_FALSE(source.LoadFailed);
        if (trial % 2)   // drawn on: the new view still shows the picture
            source.DrawPixel(0, 0, 0x0000ff, true);
        // A copy is taken because `Bitmap()` may share the view's buffer, and later changes must
        // not alter this reference.
        const QImage sourceShows = sourceView.Bitmap().copy();
        const QByteArray sourceStream = source.BmpStream;

        TAnalysisImage loaded(&loadedView, 1, file);
        // The constructor taking a `TPVImage` builds the object from the holder's picture, not
        // from the file.
        TAnalysisImage held(&heldView, 1, source);
        ASSERT_FALSE(held.LoadFailed);
        EXPECT_EQ(held.FileName, file);
        EXPECT_EQ(held.Width, w);
        EXPECT_EQ(held.Height, h);
        EXPECT_EQ(held.GreyChannel, loaded.GreyChannel);
        EXPECT_EQ(held.BmpStream, loaded.BmpStream);
        EXPECT_EQ(heldView.Bitmap(), loadedView.Bitmap());
        // The pixel count is checked first, so the three `memcmp` calls below read exactly w × h
        // bytes of each plane.
        ASSERT_EQ(held.GreyPlane->PixelCount(), size_t(w) * size_t(h));
        EXPECT_EQ(std::memcmp(held.GreyPlane->Grey.Data(), loaded.GreyPlane->Grey.Data(), size_t(w) * h), 0);
        EXPECT_EQ(std::memcmp(held.GreyPlane->Mask.Data(), loaded.GreyPlane->Mask.Data(), size_t(w) * h), 0);
        // The region plane: the grey plane's mask; its grey is no copy of the picture.
        for (const TAnalysisImage* image : {&held, &loaded}) {
            EXPECT_EQ(std::memcmp(image->RegionPlane->Mask.Data(), image->GreyPlane->Mask.Data(), size_t(w) * h), 0);
            EXPECT_TRUE(std::all_of(image->RegionPlane->Grey.Data(), image->RegionPlane->Grey.Data() + size_t(w) * h,
                                    [](std::uint8_t g) { return g == 0; }));
        }
        // Building `held` must leave the source's view, including a drawing on it, and its stream
        // unchanged.
        EXPECT_EQ(sourceView.Bitmap(), sourceShows);
        EXPECT_EQ(source.BmpStream, sourceStream);
    }
    // A holder without a picture gives an analysis object that failed to load.
    ImageView emptyView, view2;
    // An empty file name fails to load.
    TPVImage none(&emptyView, 1, QString());
    ASSERT_TRUE(none.LoadFailed);
    // The analysis object inherits the failure and gets a plane of width 0.
    TAnalysisImage failed(&view2, 1, none);
    EXPECT_TRUE(failed.LoadFailed);
    EXPECT_EQ(failed.GreyPlane->Width, 0);
}

// The grey display knows when the view shows a plane as it is; showing that plane again then changes
// nothing. Drawing, a reload, another plane or the other background rule end it.
TEST_F(GreyTest, ThePlaneShownAsItIsIsKnownUntilTheViewChanges)
{
    std::mt19937 rng(9);
    QImage picture(23, 11, QImage::Format_RGB32);
    for (int y = 0; y < 11; ++y)
        for (int x = 0; x < 23; ++x)
            picture.setPixel(x, y, qRgb(int(rng() % 256), int(rng() % 256), int(rng() % 256)));
    auto image = Open(picture);
    // `plane` has random grey values and masks 0, 1 and 2. `other` has grey 7 everywhere and mask
    // 0 throughout, so with marking on it is all background.
    TAnalysisData plane(23, 11), other(23, 11);
    for (int x = 0; x < 23; ++x)
        for (int y = 0; y < 11; ++y) {
            plane.Grey[x][y] = static_cast<std::uint8_t>(rng() % 256);
            plane.Mask[x][y] = static_cast<std::uint8_t>(rng() % 3);
            other.Grey[x][y] = 7;
        }
    // Opening showed the whole grey plane, not this one, so the state starts false.
    EXPECT_FALSE(image->ShowsPlaneAsIs(&plane, true));
    // Each entry changes what the view shows in a different way: a pixel drawn, a line drawn, a
    // reload, another plane, the same plane without marking, or a new bitmap set on the view
    // directly.
    const std::function<void()> changes[] = {
        [&] { image->DrawPixel(3, 4, 0x00ff00, true); },
        [&] { image->DrawLine(0, 0, 5, 5, 0x00ff00); },
        [&] { image->Reload(); },
        [&] { image->ShowGreyPlane(&other, true); },
        [&] { image->ShowGreyPlane(&plane, false); },
        [&] { view.SetBitmap(picture); },
    };
    for (size_t i = 0; i < std::size(changes); ++i) {
        SCOPED_TRACE(i);
        // Each iteration shows the plane first, which restores the known state after the previous
        // entry's change.
        image->ShowGreyPlane(&plane, true);
        ASSERT_TRUE(image->ShowsPlaneAsIs(&plane, true));
        // The state depends on both the plane and the marking rule; the same plane with the other
        // rule does not match.
        EXPECT_FALSE(image->ShowsPlaneAsIs(&plane, false));
        EXPECT_FALSE(image->ShowsPlaneAsIs(&other, true));
        const QByteArray stream = image->BmpStream;
        const QImage shown = view.Bitmap().copy();
        // Showing the same plane again must leave the stream and the view exactly as they were.
        image->ShowGreyPlane(&plane, true);
        EXPECT_EQ(image->BmpStream, stream);
        EXPECT_EQ(view.Bitmap(), shown);
        EXPECT_TRUE(image->ShowsPlaneAsIs(&plane, true));
        changes[i]();
        EXPECT_FALSE(image->ShowsPlaneAsIs(&plane, true));
    }
}

// ---------------------------------------------------------------------------------------------------
// Outlines, finding objects

TEST_F(GreyTest, OutlinesTakeTheStatusColoursAndPendingOnesOnTheDetailPicture)
{
    QImage picture(30, 10, QImage::Format_RGB32);
    picture.fill(qRgb(0, 0, 0));
    auto image = Open(picture);
    // Five single-pixel objects with the statuses 4, 9, 8, 6, 4 (the last pending 13).
    const int statuses[] = {4, 9, 8, 6, 4};
    for (int i = 0; i < 5; ++i)
        image->SingleResult->AddResultObject(Region(2 + 5 * i, 4, {"#"}), static_cast<signed char>(statuses[i]));
    // The statuses are stored as analysis statuses, and pending statuses are copied from them.
    // Then two are changed: object 4 to 13 and object 1 to 8.
    image->SingleResult->StoreAnalysisStatus();
    for (const auto& r : image->SingleResult->ResultObjects)
        r->PendingStatus = r->Status;
    image->SingleResult->ResultObjects[4]->PendingStatus = 13;
    image->SingleResult->ResultObjects[1]->PendingStatus = 8;

    // The alpha byte is masked off, so only the colour is compared.
    const auto colourAt = [this](int i) { return view.Bitmap().pixel(2 + 5 * i, 4) & 0xffffff; };
    // 0x00BBGGRR n is red n.
    const auto red = [](int n) { return QRgb(n << 16); };

    // On the main picture, statuses 4, 9, 8 and 6 take colours 1, 2, 3 and 4. Object 4 has
    // `Status` 4 and is drawn in colour 1, even though its pending status is 13.
    image->DrawObjectOutlines(image.get());
    EXPECT_EQ(colourAt(0), red(1));
    EXPECT_EQ(colourAt(1), red(2));
    EXPECT_EQ(colourAt(2), red(3));
    EXPECT_EQ(colourAt(3), red(4));
    EXPECT_EQ(colourAt(4), red(1)) << "the main picture shows Status";

    // Once the image is the detail picture, the outlines use the pending statuses instead.
    TAnalysisImage::DetailPicture = image.get();
    // The reload clears the earlier outlines, so each pixel shows only the new colour.
    image->Reload();
    image->DrawObjectOutlines(image.get());
    // Object 1 has pending 8 and takes colour 3, as status 8 did on the main picture.
    EXPECT_EQ(colourAt(1), red(3)) << "pending 8 on the detail picture";
    // Pending 13 takes colour 5, the shape colour.
    EXPECT_EQ(colourAt(4), red(5)) << "pending 13 on the detail picture";
    TAnalysisImage::DetailPicture = nullptr;

    image->Reload();
    // Only the objects with statuses 4 and 9 are drawn, both in colour 1. Those with 8 and 6 stay
    // black.
    image->DrawIncludedOutlines(image.get());
    EXPECT_EQ(colourAt(0), red(1));
    EXPECT_EQ(colourAt(1), red(1));
    EXPECT_EQ(colourAt(2), 0u);
    EXPECT_EQ(colourAt(3), 0u);
    EXPECT_EQ(colourAt(4), red(1));
}

TEST_F(GreyTest, FindObjectAtTakesTheFirstObjectWhoseMaskHoldsThePixel)
{
    QImage picture(20, 20, QImage::Format_RGB32);
    picture.fill(qRgb(0, 0, 0));
    auto image = Open(picture);
    // Two overlapping boxes: an L and a square that fills the L's gap.
    TResultObject* l = image->SingleResult->AddResultObject(Region(5, 5, {"#..", "#..", "###"}), 4);
    // The square covers (6, 5) to (7, 6). Pixels (6, 5) and (7, 5) lie inside the L's box but
    // outside its mask.
    TResultObject* square = image->SingleResult->AddResultObject(Region(6, 5, {"##", "##"}), 4);
    // This pixel lies at the L's corner, so FindObjectAt(5, 5) must return the L, which comes
    // first in the list.
    TResultObject* again = image->SingleResult->AddResultObject(Region(5, 5, {"#"}), 4);
    (void)again;
    EXPECT_EQ(image->FindObjectAt(5, 5), l);
    // (6, 5) is inside the L's box but outside its mask, so the search continues to the square.
    EXPECT_EQ(image->FindObjectAt(6, 5), square);
    // (7, 7) is the L's bottom-right mask pixel and lies outside the square's box.
    EXPECT_EQ(image->FindObjectAt(7, 7), l);
    EXPECT_EQ(image->FindObjectAt(4, 5), nullptr);
    // (8, 8) lies just past the L's box, and no object covers it.
    EXPECT_EQ(image->FindObjectAt(8, 8), nullptr);
}

// ---------------------------------------------------------------------------------------------------
// Status requests of the detail view

TEST_F(GreyTest, StatusRequestsOfOneObject)
{
    struct Case {
        int analysis;
        int request;
        // The table gives each result. For example, analysis 4 with request 9 leaves pending 4 and
        // `Changed` false. Analysis 9 with request 8 or 10 removes the object.
        int pending;   // -1: deleted
        bool changed;
    };
    const Case cases[] = {
        {4, 4, 4, true},   {4, 8, 8, true},   {4, 9, 4, false},  {4, 10, 4, false}, {4, 13, 13, true},
        {9, 4, 9, false},  {9, 8, -1, false}, {9, 9, 9, true},   {9, 10, -1, false}, {9, 13, 9, false},
        {6, 4, 6, false},  {6, 8, 6, false},  {6, 9, 9, true},   {6, 10, 6, false}, {6, 13, 6, false},
        {12, 8, 12, false}, {4, -1, 4, false},
    };
    QImage picture(10, 10, QImage::Format_RGB32);
    picture.fill(qRgb(0, 0, 0));
    auto image = Open(picture);
    for (const Case& c : cases) {
        // Every case starts again from two fresh objects: the first is never requested, so a
        // deletion shows as a list of one.
        image->SingleResult->ResultObjects.clear();
        image->SingleResult->AddResultObject(Region(1, 1, {"#"}), 4);
        TResultObject* o = image->SingleResult->AddResultObject(Region(3, 3, {"#"}), 4);
        o->AnalysisStatus = static_cast<signed char>(c.analysis);
        o->PendingStatus = static_cast<signed char>(c.analysis);
        // `Changed` is reset, so the table's value comes from this request alone.
        o->Changed = false;
        image->SetObjectStatus(o, c.request, 0);
        const auto& records = image->SingleResult->ResultObjects;
        if (c.pending < 0) {
            EXPECT_EQ(records.size(), 1u) << c.analysis << " " << c.request;
            continue;
        }
        ASSERT_EQ(records.size(), 2u) << c.analysis << " " << c.request;
        EXPECT_EQ(o->PendingStatus, c.pending) << c.analysis << " " << c.request;
        EXPECT_EQ(o->Changed, c.changed) << c.analysis << " " << c.request;
        // Each object was added with status 4, and `Status` must stay 4 whatever the request.
        EXPECT_EQ(o->Status, 4) << "only the pending status changes";
    }
    image->SetObjectStatus(nullptr, 8, 0);   // nothing
    TAnalysisImage::SetPendingStatus(nullptr, 8);
}

TEST_F(GreyTest, StatusRequestsOfAllObjects)
{
    QImage picture(20, 10, QImage::Format_RGB32);
    picture.fill(qRgb(0, 0, 0));
    auto image = Open(picture);
    // Each fill gives five objects with analysis statuses 9, 4, 9, 6 and 9. All start with pending
    // 8 and `Changed` set.
    const auto fill = [&image] {
        image->SingleResult->ResultObjects.clear();
        const int analysis[] = {9, 4, 9, 6, 9};
        for (int i = 0; i < 5; ++i) {
            TResultObject* o = image->SingleResult->AddResultObject(Region(2 * i, 1, {"#"}), 4);
            o->AnalysisStatus = static_cast<signed char>(analysis[i]);
            o->PendingStatus = 8;
            o->Changed = true;
        }
    };
    fill();
    // With no object given, request 10 applies to all. The three objects with analysis 9 are
    // removed, and the other two return to their analysis status with `Changed` cleared.
    image->SetObjectStatus(nullptr, 10, 8);
    const auto& records = image->SingleResult->ResultObjects;
    ASSERT_EQ(records.size(), 2u) << "objects the user added are removed";
    EXPECT_EQ(records[0]->AnalysisStatus, 4);
    EXPECT_EQ(records[1]->AnalysisStatus, 6);
    for (const auto& r : records) {
        EXPECT_EQ(r->PendingStatus, r->AnalysisStatus);
        EXPECT_FALSE(r->Changed);
    }

    fill();
    // Request 9 keeps all five objects and sets every pending status to 9 with `Changed` set.
    image->SetObjectStatus(nullptr, 9, 8);
    ASSERT_EQ(records.size(), 5u);
    for (const auto& r : records) {
        EXPECT_EQ(r->PendingStatus, 9);
        EXPECT_TRUE(r->Changed);
    }
    // A request of −1 for all objects leaves the pending statuses as they were.
    image->SetObjectStatus(nullptr, -1, 8);
    EXPECT_EQ(records[0]->PendingStatus, 9);
}
