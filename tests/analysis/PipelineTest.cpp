// The analysis of a picture end to end: the analysis region, hole filling, thresholds, labelling,
// split, measuring, statuses, progress, abort and the step prompts.
#include "analysis/Analysisdata.h"
#include "analysis/Analysisimage.h"
#include "app/Main.h"
#include "imaging/Qroil.h"
#include "platform/Services.h"
#include "settings/Language.h"
#include "settings/Options.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/support/TempDir.h"
#include "tests/support/SystemLocale.h"

#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QLineEdit>
#include <QRadioButton>
#include <climits>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <stdexcept>
#include <tuple>
#include <vector>

namespace {

// The options of the shipped default file and the language form, as the program has them.
class PipelineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        FormLanguage = &language;
        options = std::make_unique<TFormOptions>();
        FormOptions = options.get();
        ScriptedDialogs quiet;
        ASSERT_TRUE(options->LoadOptions(options.get(), QStringLiteral(PELVANE_SOURCE_DIR "/resources/VXPVdefault.ini")));
        // An inclusion circle and a test area (both unused) that fit every test picture.
        options->EditExclX->setText(QStringLiteral("10"));
        options->EditExclY->setText(QStringLiteral("10"));
        options->EditExclDiam->setText(QStringLiteral("10"));
        options->EditSmallExclLeft->setText(QStringLiteral("1"));
        options->EditSmallExclUp->setText(QStringLiteral("1"));
        options->EditSmallWidth->setText(QStringLiteral("10"));
        options->EditSmallHeight->setText(QStringLiteral("10"));
        options->ReadSettingsFromControls();
        AbortFlag = 0;
        TFormMain::ThresholdText.clear();
    }
    void TearDown() override
    {
        Services::SetPumpHandler({});
        AbortFlag = 0;
        FormOptions = nullptr;
        options.reset();
        FormLanguage = nullptr;
    }

    // The picture file of a grey image.
    QString PictureFile(const QImage& image, const QString& name = QStringLiteral("picture.png"))
    {
        const QString file = dir.file(name);
        EXPECT_TRUE(image.save(file));
        return file;
    }
    // A new analysis of the file, restricted as its callers do.
    std::unique_ptr<TAnalysisImage> Prepare(const QString& file)
    {
        auto image = std::make_unique<TAnalysisImage>(&view, 1, file);
        EXPECT_FALSE(image->LoadFailed);
        AbortFlag = 0;
        options->ReadSettingsFromControls();
        ScriptedDialogs dialogs;   // the regions fit: no correction
        options->FitRegionsToPicture(QSize(image->Width, image->Height));
        image->GreyPlane->ClearAnalysisRegion();
        return image;
    }

    TFormLanguage language;
    std::unique_ptr<TFormOptions> options;
    ImageView view;
    TestDir dir;
};

// A black picture with white-ish shapes of grey 200.
QImage Shapes(int width, int height, const std::vector<std::array<int, 3>>& discs,
              const std::vector<std::array<int, 3>>& squares = {})
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(qRgb(0, 0, 0));
    for (const auto& [cx, cy, r] : discs)
        for (int y = cy - r; y <= cy + r; ++y)
            for (int x = cx - r; x <= cx + r; ++x)
                if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r)
                    image.setPixel(x, y, qRgb(200, 200, 200));
    for (const auto& [x0, y0, s] : squares)
        for (int y = y0; y < y0 + s; ++y)
            for (int x = x0; x < x0 + s; ++x)
                image.setPixel(x, y, qRgb(200, 200, 200));
    return image;
}

int DiscArea(int r)
{
    int n = 0;
    for (int y = -r; y <= r; ++y)
        for (int x = -r; x <= r; ++x)
            n += x * x + y * y <= r * r;
    return n;
}

// A component: its area, bounding box in picture coordinates and sums of columns and rows.
using Component = std::tuple<int, int, int, int, int, long long, long long>;

// The 8-connected components of the plane's mask-1 pixels whose grey is above t, by a plain flood fill.
std::vector<Component> ComponentsAbove(const TAnalysisData& plane, int t)
{
    const int w = plane.Width, h = plane.Height;
    std::vector<char> in(size_t(w) * h), seen(size_t(w) * h);
    for (int x = 0; x < w; ++x)
        for (int y = 0; y < h; ++y)
            in[size_t(x) * h + y] = plane.Mask[x][y] == 1 && plane.Grey[x][y] > t;
    std::vector<Component> out;
    std::vector<std::pair<int, int>> stack;
    for (int x = 0; x < w; ++x)
        for (int y = 0; y < h; ++y) {
            if (!in[size_t(x) * h + y] || seen[size_t(x) * h + y])
                continue;
            int area = 0, x0 = x, x1 = x, y0 = y, y1 = y;
            long long sx = 0, sy = 0;
            stack.push_back({x, y});
            seen[size_t(x) * h + y] = 1;
            while (!stack.empty()) {
                const auto [px, py] = stack.back();
                stack.pop_back();
                ++area, sx += px, sy += py;
                x0 = std::min(x0, px), x1 = std::max(x1, px), y0 = std::min(y0, py), y1 = std::max(y1, py);
                for (int dx = -1; dx <= 1; ++dx)
                    for (int dy = -1; dy <= 1; ++dy) {
                        const int nx = px + dx, ny = py + dy;
                        if (nx < 0 || ny < 0 || nx >= w || ny >= h)
                            continue;
                        const size_t i = size_t(nx) * h + ny;
                        if (in[i] && !seen[i]) {
                            seen[i] = 1;
                            stack.push_back({nx, ny});
                        }
                    }
            }
            out.emplace_back(area, x0, y0, x1, y1, sx, sy);
        }
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<Component> ResultComponents(const TSingleResult& result)
{
    std::vector<Component> out;
    for (const auto& r : result.ResultObjects) {
        const TAnalysisData& o = *r->Region;
        int area = 0, x0 = 1 << 30, x1 = -1, y0 = 1 << 30, y1 = -1;
        long long sx = 0, sy = 0;
        for (int x = 0; x < o.Width; ++x)
            for (int y = 0; y < o.Height; ++y)
                if (o.Mask[x][y]) {
                    const int px = x + o.OffsetX, py = y + o.OffsetY;
                    ++area, sx += px, sy += py;
                    x0 = std::min(x0, px), x1 = std::max(x1, px), y0 = std::min(y0, py), y1 = std::max(y1, py);
                }
        out.emplace_back(area, x0, y0, x1, y1, sx, sy);
    }
    std::sort(out.begin(), out.end());
    return out;
}

// Records every position set.
class RecordingBar : public ProgressBar {
public:
    int minimum() const override { return 0; }
    int maximum() const override { return 100; }
    int position() const override { return positions.empty() ? 0 : positions.back(); }
    void setPosition(int p) override { positions.push_back(p); }
    std::vector<int> positions;
};

// The threshold after "; T: " in the threshold text.
int UsedThreshold()
{
    const QString text = TFormMain::ThresholdText;
    const int at = text.indexOf(QStringLiteral("; T: "));
    return at < 0 ? -1 : text.mid(at + 5).toInt();
}

}  // namespace

// ---------------------------------------------------------------------------------------------------
// The analysis region and hole filling

TEST_F(PipelineTest, AnalysisRegionClipsMarginsAndKeepsPixelsOnTheCircle)
{
    TAnalysisData plane(12, 10);
    plane.Mask.Fill(1);
    options->ExclMargins = {2, 30, 1, 0};   // the right margin is wider than the plane
    options->CircleRadius = 99999.0f;
    plane.ClearAnalysisRegion();
    EXPECT_EQ(plane.Area(), 0);

    // A margin read from a text that is no number is the most negative int: it clears nothing.
    TAnalysisData bad(12, 10);
    bad.Mask.Fill(1);
    options->ExclMargins = {INT_MIN, INT_MIN, 1, INT_MIN};
    bad.ClearAnalysisRegion();
    EXPECT_EQ(bad.Area(), 12 * 9);

    TAnalysisData disc(20, 20);
    disc.Mask.Fill(1);
    options->ExclMargins = {0, 0, 0, 0};
    options->CircleCenterX = 10.0f;
    options->CircleCenterY = 10.0f;
    options->CircleRadius = 5.0f;
    disc.ClearAnalysisRegion();
    EXPECT_EQ(disc.Mask[13][14], 1) << "3-4-5: on the circle";
    EXPECT_EQ(disc.Mask[15][10], 1);
    EXPECT_EQ(disc.Mask[14][14], 0);
    EXPECT_EQ(disc.Area(), DiscArea(5));
    EXPECT_GT(disc.Boundary.Count, 0);

    // Far from the origin the squares exceed single precision; the comparison stays exact.
    TAnalysisData far(3, 1);
    far.Mask.Fill(1);
    options->CircleCenterX = -4999.0f;   // distances 4999, 5000, 5001 (squares above 2^24)
    options->CircleCenterY = 0.0f;
    options->CircleRadius = 5000.0f;
    far.ClearAnalysisRegion();
    EXPECT_EQ(far.Mask[0][0], 1);
    EXPECT_EQ(far.Mask[1][0], 1);
    EXPECT_EQ(far.Mask[2][0], 0);
}

TEST_F(PipelineTest, FillHolesFillsEnclosedBackgroundOnly)
{
    // A ring around a hole of one pixel, a ring whose hole reaches the outside diagonally, a pixel on
    // the frame.
    const char* rows[] = {
        "#.........",
        "..........",
        ".###......",
        ".#.#..##..",
        ".###..#.#.",
        "......###.",
        "..........",
    };
    TAnalysisData plane(10, 7);
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 10; ++x)
            plane.Mask[x][y] = rows[y][x] == '#' ? 1 : 0;
    plane.Mask[1][2] = 2;   // any set value counts as object
    plane.FillHoles();
    EXPECT_EQ(plane.Mask[2][3], 1) << "the enclosed hole is filled";
    EXPECT_EQ(plane.Mask[7][4], 0) << "background leaving through a diagonal gap is not a hole";
    EXPECT_EQ(plane.Mask[0][0], 0) << "the frame is cleared";
    EXPECT_EQ(plane.Mask[1][2], 1);
    EXPECT_EQ(plane.Area(), 9 + 7);

}

// ---------------------------------------------------------------------------------------------------
// End to end on real pictures

struct PictureCase {
    const char* file;
    int kind;            // ComboBoxThresholdKind
    const char* fixed;   // EditThresFixed
};

class PipelinePictures : public PipelineTest, public ::testing::WithParamInterface<PictureCase> {};

TEST_P(PipelinePictures, ObjectsAreTheComponentsAboveTheThreshold)
{
    const PictureCase c = GetParam();
    options->ComboBoxThresholdKind->setCurrentIndex(c.kind);
    options->EditThresFixed->setText(QString::fromLatin1(c.fixed));
    auto image = Prepare(QStringLiteral(PELVANE_TESTDATA_DIR "/") + QString::fromLatin1(c.file));
    const TAnalysisData input(*image->GreyPlane);

    ScriptedDialogs dialogs;   // nothing to ask
    image->Analyse();
    ASSERT_EQ(AbortFlag, 0);
    EXPECT_TRUE(TFormMain::ThresholdText.startsWith(c.kind == 3 ? "TP: 0; T: " : "TP: "))
        << TFormMain::ThresholdText.toStdString();
    const int t = UsedThreshold();
    if (c.kind == 3) {
        EXPECT_EQ(t, QString::fromLatin1(c.fixed).toInt());
    }
    ASSERT_GE(t, 0);

    const auto expected = ComponentsAbove(input, t);
    const auto& records = image->SingleResult->ResultObjects;
    ASSERT_GT(expected.size(), 3u);
    EXPECT_EQ(ResultComponents(*image->SingleResult), expected);

    // Sizes sum to the thresholded pixels; statuses follow the default bounds.
    double sum = 0.0;
    int above = 0;
    for (const auto& e : expected)
        above += std::get<0>(e);
    for (const auto& r : records) {
        sum += r->Region->Area();
        int want = 4;
        if (r->Brightness < options->MinBright || r->Brightness > options->MaxBright)
            want = 12;
        if (r->Size < options->MinSize || r->Size > options->MaxSize)
            want = 6;
        if (r->FormFactor < options->MinFormFactor || r->FormFactor > options->MaxFormFactor)
            want = 2;
        EXPECT_EQ(r->Status, want);
        EXPECT_EQ(r->AnalysisStatus, r->Status);
        EXPECT_GT(r->Brightness, float(t)) << "brightness is measured on the processed grey under the mask";
        EXPECT_GT(r->Perimeter, 0.0);
        EXPECT_GE(r->DiamFeretMax, r->DiamFeretMin);
    }
    EXPECT_EQ(sum, above);
    EXPECT_EQ(image->SingleResult->AnalysedArea, (image->Width - 2) * (image->Height - 2))
        << "default margins of one pixel, no inclusion circle";
    // The grey plane holds the object pixels.
    EXPECT_EQ(image->GreyPlane->Area(), above);
}

// An object of coins.png whose contour runs along a spur three pixels long: its hull is the convex hull
// of its contour, not an outline that leaves the spur outside.
TEST_F(PipelineTest, CoinsObjectWithASpurGetsAHullThatHoldsIt)
{
    auto image = Prepare(QStringLiteral(PELVANE_TESTDATA_DIR "/coins.png"));
    ScriptedDialogs dialogs;
    image->Analyse();
    ASSERT_EQ(AbortFlag, 0);
    const TResultObject* spur = nullptr;
    for (const auto& r : image->SingleResult->ResultObjects)
        if (r->Region->Area() == 1311)
            spur = r.get();
    ASSERT_NE(spur, nullptr);
    EXPECT_NEAR(spur->ConvexityRatio, 0.2034, 5e-5);
    EXPECT_NEAR(spur->Solidity, 0.6376, 5e-5);
}

INSTANTIATE_TEST_SUITE_P(Pictures, PipelinePictures,
                         ::testing::Values(PictureCase{"coins.png", 0, "128"}, PictureCase{"coins.png", 3, "110"},
                                           PictureCase{"gravel.png", 0, "128"}, PictureCase{"gravel.png", 1, "128"},
                                           PictureCase{"gravel.png", 3, "140"}),
                         [](const auto& info) {
                             return QString::fromLatin1(info.param.file).section('.', 0, 0).toStdString() + "_kind" +
                                    std::to_string(info.param.kind);
                         });

// ---------------------------------------------------------------------------------------------------
// Known shapes: features and statuses

TEST_F(PipelineTest, RegionNotedOnTheGreyPlaneGivesWhatClearingTheRegionGives)
{
    // The caller's note lets the analysis take the grey plane's region for the region plane instead of
    // clearing it again; while the options' region is the noted one this must give, bit for bit, what
    // clearing gives, and a region changed after the note must be cleared as it now is.
    options->CheckBoxActivateCircle->setChecked(true);
    options->EditExclX->setText(QStringLiteral("70"));
    options->EditExclY->setText(QStringLiteral("40"));
    options->EditExclDiam->setText(QStringLiteral("110"));
    const QString file = PictureFile(Shapes(160, 90, {{20, 40, 10}, {75, 40, 15}, {125, 45, 12}, {150, 80, 8}}));
    struct Run {
        QByteArray region;
        std::vector<int> borderX, borderY;
        int area = 0;
        std::vector<std::tuple<double, bool, double>> objects;   // size, at the edge, perimeter
    };
    const auto run = [&](bool noted, bool changed) {
        auto image = Prepare(file);
        options->ExclMargins = {3, 5, 2, 4};
        image->GreyPlane->ClearAnalysisRegion();
        if (noted)
            image->NoteGreyPlaneHoldsRegion();
        if (changed)
            options->CircleRadius = 40.0f;
        ScriptedDialogs dialogs;
        image->Analyse();
        EXPECT_EQ(AbortFlag, 0);
        Run r;
        const TAnalysisData& plane = *image->RegionPlane;
        r.region = QByteArray(reinterpret_cast<const char*>(plane.Mask.Data()), qsizetype(plane.Mask.Size()));
        r.borderX = plane.Boundary.X.Items();
        r.borderY = plane.Boundary.Y.Items();
        r.area = image->SingleResult->AnalysedArea;
        for (const auto& o : image->SingleResult->ResultObjects)
            r.objects.emplace_back(o->Size, o->AtEdge, o->Perimeter);
        return r;
    };
    for (const bool changed : {false, true}) {
        SCOPED_TRACE(changed ? "region changed after the note" : "region as noted");
        const Run cleared = run(false, changed), taken = run(true, changed);
        EXPECT_EQ(taken.region, cleared.region);
        EXPECT_EQ(taken.borderX, cleared.borderX);
        EXPECT_EQ(taken.borderY, cleared.borderY);
        EXPECT_EQ(taken.area, cleared.area);
        EXPECT_EQ(taken.objects, cleared.objects);
        EXPECT_FALSE(cleared.borderX.empty());
        EXPECT_TRUE(std::any_of(cleared.objects.begin(), cleared.objects.end(),
                                [](const auto& o) { return std::get<1>(o); }))
            << "an object cut by the region's border";
    }
}

TEST_F(PipelineTest, DiscsGiveTheirAreasAndDiameters)
{
    options->ComboBoxThresholdKind->setCurrentIndex(3);
    auto image = Prepare(PictureFile(Shapes(160, 90, {{30, 40, 10}, {75, 40, 15}, {125, 45, 20}})));
    ScriptedDialogs dialogs;
    image->Analyse();
    ASSERT_EQ(AbortFlag, 0);
    EXPECT_EQ(TFormMain::ThresholdText, "TP: 0; T: 128");
    const auto& records = image->SingleResult->ResultObjects;
    ASSERT_EQ(records.size(), 3u);
    const int radii[] = {10, 15, 20};
    const float centres[][2] = {{30, 40}, {75, 40}, {125, 45}};
    for (int i = 0; i < 3; ++i) {
        const TResultObject& r = *records[size_t(i)];
        const int d = 2 * radii[i] + 1;
        EXPECT_EQ(r.Region->Area(), DiscArea(radii[i]));
        EXPECT_NEAR(r.Size, DiscArea(radii[i]), 0.02 * DiscArea(radii[i]));
        EXPECT_EQ(r.X, centres[i][0]);
        EXPECT_EQ(r.Y, centres[i][1]);
        EXPECT_EQ(r.Brightness, 200.0f);
        EXPECT_NEAR(r.DiamFeretMin, d, 0.05 * d);
        EXPECT_NEAR(r.DiamFeretMax, d, 0.05 * d);
        EXPECT_NEAR(r.CircleDiameterFromArea, 2 * radii[i], 0.02 * d);
        EXPECT_NEAR(r.RadiusOuterCircle, radii[i] + 0.5, 1.0);
        EXPECT_GT(r.FormFactor, 0.6f);
        EXPECT_FALSE(r.AtEdge);
        EXPECT_EQ(r.Status, 4);
    }
}

TEST_F(PipelineTest, StatusesFollowTheBoundsInTheOrderBrightnessSizeForm)
{
    options->ComboBoxThresholdKind->setCurrentIndex(3);
    // A square (form factor near pi / 4), two discs.
    const QString file = PictureFile(Shapes(160, 90, {{75, 40, 15}, {125, 45, 20}}, {{10, 30, 18}}));

    // Every value on its bound passes.
    auto first = Prepare(file);
    first->Analyse();
    ASSERT_EQ(AbortFlag, 0);
    const auto& firstRecords = first->SingleResult->ResultObjects;
    ASSERT_EQ(firstRecords.size(), 3u);
    const TResultObject& square = *firstRecords[0];
    const TResultObject& small = *firstRecords[1];
    const TResultObject& large = *firstRecords[2];
    ASSERT_EQ(square.Region->Area(), 18 * 18);
    // The square's outline measures shorter for its area than the digital discs' do.
    const float formLimit = (square.FormFactor + std::max(small.FormFactor, large.FormFactor)) / 2;
    ASSERT_GT(square.FormFactor, formLimit);
    ASSERT_LT(small.FormFactor, formLimit);
    ASSERT_LT(large.FormFactor, formLimit);
    ASSERT_LT(small.Size, large.Size);
    ASSERT_LT(square.Size, small.Size);

    auto onBounds = Prepare(file);
    options->MinSize = int(small.Size);
    options->MaxSize = int(large.Size);
    options->MinBright = options->MaxBright = 200.0f;
    options->MinFormFactor = std::min(small.FormFactor, large.FormFactor);
    options->MaxFormFactor = std::max(small.FormFactor, large.FormFactor);
    onBounds->Analyse();
    const auto& b = onBounds->SingleResult->ResultObjects;
    ASSERT_EQ(b.size(), 3u);
    EXPECT_EQ(b[0]->Status, 2) << "the square: too small, form above";
    EXPECT_EQ(b[1]->Status, 4);
    EXPECT_EQ(b[2]->Status, 4);

    // Brightness fails for all; the square also fails size and form, the large disc size.
    auto failing = Prepare(file);
    options->MinBright = 0.0f;
    options->MaxBright = 199.0f;
    options->MinSize = 500;
    options->MaxSize = 1000;
    options->MinFormFactor = 0.0f;
    options->MaxFormFactor = formLimit;
    failing->Analyse();
    const auto& f = failing->SingleResult->ResultObjects;
    ASSERT_EQ(f.size(), 3u);
    EXPECT_EQ(f[0]->Status, 2);
    EXPECT_EQ(f[1]->Status, 12);
    EXPECT_EQ(f[2]->Status, 6);
    for (const auto& r : f)
        EXPECT_EQ(r->AnalysisStatus, r->Status);
}

TEST_F(PipelineTest, ArtefactCorrectionKeepsOneSideOfTheFormLimit)
{
    options->ComboBoxThresholdKind->setCurrentIndex(3);
    const QString file = PictureFile(Shapes(160, 90, {{75, 40, 15}, {125, 45, 20}}, {{10, 30, 18}}));
    // The form factors the correction computes: 4 pi (mask pixels) / perimeter^2, not clamped.
    std::vector<double> forms;
    {
        auto plain = Prepare(file);
        plain->Analyse();
        ASSERT_EQ(AbortFlag, 0);
        for (const auto& r : plain->SingleResult->ResultObjects) {
            const TAnalysisData& o = *r->Region;
            TQROIL q(o.Width, o.Height);
            for (int x = 0; x < o.Width; ++x)
                for (int y = 0; y < o.Height; ++y)
                    q.Mask[x][y] = o.Mask[x][y];
            const double p = TAnalysisImage::ObjectPerimeter(&q);
            forms.push_back(12.566370614359172 * o.Area() / (p * p));
        }
    }
    ASSERT_EQ(forms.size(), 3u);
    const double limit = (forms[0] + std::max(forms[1], forms[2])) / 2;
    ASSERT_GT(forms[0], limit) << "the square";
    ASSERT_LT(std::max(forms[1], forms[2]), limit);

    options->CheckBoxExclFormPre->setChecked(true);
    options->EditFormExcl->setText(QString::number(limit, 'g', 6));
    for (const bool lower : {false, true}) {
        options->CheckBoxExclFormLower->setChecked(lower);
        auto image = Prepare(file);
        image->Analyse();
        ASSERT_EQ(AbortFlag, 0);
        const auto& records = image->SingleResult->ResultObjects;
        if (!lower) {
            ASSERT_EQ(records.size(), 1u);
            EXPECT_EQ(records[0]->Region->Area(), 18 * 18);
        } else {
            ASSERT_EQ(records.size(), 2u);
            EXPECT_EQ(records[0]->Region->Area(), DiscArea(15));
            EXPECT_EQ(records[1]->Region->Area(), DiscArea(20));
        }
    }
}

TEST_F(PipelineTest, SplitSeparatesTouchingDiscsUnlessAnExclusionHoldsItBack)
{
    options->ComboBoxThresholdKind->setCurrentIndex(3);
    const QString file = PictureFile(Shapes(120, 80, {{40, 40, 14}, {64, 40, 14}, {100, 20, 6}}));
    struct Case {
        bool separation;
        bool exact;
        const char* areaLimit;   // with CheckBoxArea; null: unticked
        size_t count;
    };
    const Case cases[] = {
        {false, true, nullptr, 2}, {true, true, nullptr, 3}, {true, false, nullptr, 3},
        {true, true, "1000", 3},   // the pair (about 1200 pixels) is split, the small disc is not
        {true, true, "2000", 2},   // nothing is split
    };
    for (const Case& c : cases) {
        options->CheckBoxSeparation->setChecked(c.separation);
        options->RadioButtonExactWS->setChecked(c.exact);
        options->CheckBoxArea->setChecked(c.areaLimit != nullptr);
        options->EditAreaExclusion->setText(c.areaLimit ? QString::fromLatin1(c.areaLimit) : QStringLiteral("0"));
        auto image = Prepare(file);
        image->Analyse();
        ASSERT_EQ(AbortFlag, 0);
        EXPECT_EQ(image->SingleResult->ResultObjects.size(), c.count)
            << c.separation << c.exact << (c.areaLimit ? c.areaLimit : "-");
        // The main window leaves out the grey display after the analysis where the view shows the
        // plane as it is: only without a split, whose objects the view showed last. There a display
        // changes neither the stream nor the view.
        const bool asIs = image->ShowsPlaneAsIs(image->GreyPlane.get(), true);
        EXPECT_EQ(asIs, !c.separation);
        if (asIs) {
            const QByteArray stream = image->BmpStream;
            const QImage shown = view.Bitmap().copy();
            image->ShowGreyPlane(image->GreyPlane.get(), true);
            EXPECT_EQ(image->BmpStream, stream);
            EXPECT_EQ(view.Bitmap(), shown);
        }
        double sum = 0.0;
        for (const auto& r : image->SingleResult->ResultObjects)
            sum += r->Size;
        EXPECT_LE(sum, 2 * DiscArea(14) + DiscArea(6));
    }
}

// ---------------------------------------------------------------------------------------------------
// Thresholds and faults

TEST_F(PipelineTest, FixedThresholdTextIsClampedOrEndsTheRunAsAnAbort)
{
    const SystemLocale point("C.UTF-8");   // the texts below are written with a point
    options->ComboBoxThresholdKind->setCurrentIndex(3);
    const QString file = PictureFile(Shapes(100, 60, {{30, 30, 10}, {70, 30, 12}}));
    struct Case {
        const char* text;
        const char* thresholdText;   // null: an abort with the conversion message
    };
    const Case cases[] = {{"128", "TP: 0; T: 128"}, {"12.7", "TP: 0; T: 12"}, {"300", "TP: 0; T: 255"},
                          {"-5", "TP: 0; T: 0"},    {"abc", nullptr},          {"", nullptr}};
    for (const Case& c : cases) {
        options->EditThresFixed->setText(QString::fromLatin1(c.text));
        auto image = Prepare(file);
        ScriptedDialogs dialogs;
        if (!c.thresholdText)
            dialogs.expectBox(QStringLiteral("is not a valid floating point value"));
        image->Analyse();
        if (c.thresholdText) {
            EXPECT_EQ(AbortFlag, 0) << c.text;
            EXPECT_EQ(TFormMain::ThresholdText, c.thresholdText);
        } else {
            EXPECT_EQ(AbortFlag, 1) << c.text;
            EXPECT_EQ(TFormMain::ThresholdText, "TP: 0");
            EXPECT_TRUE(image->SingleResult->ResultObjects.empty());
        }
    }
}

TEST_F(PipelineTest, UnknownThresholdKindIsReportedAndTheRunGoesOn)
{
    options->ComboBoxThresholdKind->setCurrentIndex(-1);
    auto image = Prepare(PictureFile(Shapes(100, 60, {{30, 30, 10}})));
    ScriptedDialogs dialogs;
    dialogs.expectBox(QStringLiteral(
        "Internal Error: void TAnalysisImage::Analyse(); switch (FormOptions->ComboBoxThresholdKind->ItemIndex)"));
    image->Analyse();
    EXPECT_EQ(AbortFlag, 0);
    EXPECT_TRUE(TFormMain::ThresholdText.startsWith("TP: 0; T: 0"));
    EXPECT_EQ(image->SingleResult->ResultObjects.size(), 1u);
}

TEST_F(PipelineTest, BadSplitLimitIsReportedOncePerAnalysis)
{
    options->ComboBoxThresholdKind->setCurrentIndex(3);
    options->CheckBoxSeparation->setChecked(true);
    options->CheckBoxArea->setChecked(true);
    options->EditAreaExclusion->setText(QStringLiteral("x"));
    auto image = Prepare(PictureFile(Shapes(160, 60, {{20, 30, 8}, {60, 30, 8}, {100, 30, 8}, {140, 30, 8}})));
    ScriptedDialogs dialogs;
    dialogs.expectBox(QStringLiteral("Keine gültige Gleitkommazahl"));
    image->Analyse();
    EXPECT_EQ(AbortFlag, 0);
    EXPECT_EQ(image->SingleResult->ResultObjects.size(), 4u);
    EXPECT_EQ(dialogs.boxes().size(), 1u);
}

// ---------------------------------------------------------------------------------------------------
// Progress, abort and the step display


TEST_F(PipelineTest, ProgressRunsThroughItsBandsInOrder)
{
    options->ComboBoxThresholdKind->setCurrentIndex(3);
    options->CheckBoxSeparation->setChecked(true);
    auto image = Prepare(PictureFile(Shapes(160, 60, {{20, 30, 8}, {60, 30, 8}, {100, 30, 8}, {140, 30, 8}})));
    RecordingBar bar;
    Services::SetMainProgressBar(&bar);
    image->Analyse();
    Services::SetMainProgressBar(nullptr);
    ASSERT_EQ(AbortFlag, 0);
    const std::vector<int> expected = {5,  6,  7,  31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 45,
                                       50, 55, 60, 61, 62, 63, 65, 71, 77, 83, 89};
    EXPECT_EQ(bar.positions, expected);
}

TEST_F(PipelineTest, AbortStopsTheRunAtTheNextCheck)
{
    options->ComboBoxThresholdKind->setCurrentIndex(3);
    const QString file = PictureFile(Shapes(160, 60, {{20, 30, 8}, {60, 30, 8}, {100, 30, 8}, {140, 30, 8}}));
    for (const bool separation : {false, true}) {
        options->CheckBoxSeparation->setChecked(separation);
        int pumps = 0;
        Services::SetPumpHandler([&pumps] { ++pumps; });
        Prepare(file)->Analyse();
        const int total = pumps;
        ASSERT_GT(total, 15);

        // The abort at every pump of a run: no progress step follows but the one that leads to the
        // next check (inside the split and the measuring the imaging library pumps too), and no status
        // is stored.
        for (int k = 1; k <= total; ++k) {
            auto image = Prepare(file);
            RecordingBar bar;
            Services::SetMainProgressBar(&bar);
            pumps = 0;
            size_t positionsAtAbort = 0;
            Services::SetPumpHandler([&, k] {
                if (++pumps == k) {
                    AbortFlag = 1;
                    positionsAtAbort = bar.positions.size();
                }
            });
            image->Analyse();
            Services::SetMainProgressBar(nullptr);
            EXPECT_EQ(AbortFlag, 1);
            EXPECT_LE(bar.positions.size(), positionsAtAbort + 1) << "abort at pump " << k;
            for (const auto& r : image->SingleResult->ResultObjects)
                EXPECT_EQ(r->AnalysisStatus, -1) << "an aborted run never stores its statuses";
        }
    }
}

TEST_F(PipelineTest, StepPromptsNeedPreviewAndCancelAborts)
{
    options->ComboBoxThresholdKind->setCurrentIndex(3);
    const QString file = PictureFile(Shapes(100, 60, {{30, 30, 10}, {70, 30, 12}}));
    const QStringList captions = {"Gefiltertes Bild ohne Hintergrund", "Mit Schwelle ausgewählte Bereiche",
                                  "Trennung der Objekte", "Nach Prüfung auf Größe", "Nach Prüfung auf Helligkeit",
                                  "Nach Prüfung auf Formfaktor"};
    {
        // Step-wise without a preview: no prompt.
        auto image = Prepare(file);
        image->StepWise = true;
        ScriptedDialogs dialogs;
        image->Analyse();
        EXPECT_EQ(AbortFlag, 0);
    }
    {
        auto image = Prepare(file);
        image->Preview = &view;
        image->StepWise = true;
        ScriptedDialogs dialogs;
        for (const QString& caption : captions)
            dialogs.expectBox(caption, Mb::IdOk);
        image->Analyse();
        EXPECT_EQ(AbortFlag, 0);
        ASSERT_EQ(dialogs.boxes().size(), 6u);
        for (const auto& box : dialogs.boxes())
            EXPECT_EQ(box.flags, 65);
        // The preview shows the marked picture without its margins of one pixel.
        EXPECT_EQ(view.Bitmap().size(), QSize(98, 58));
        EXPECT_EQ(image->SingleResult->ResultObjects.size(), 2u);
    }
    {
        // Margins outside the picture (a text that is no number gives the most negative int) cut
        // nothing off the preview instead of overflowing.
        auto image = Prepare(file);
        image->Preview = &view;
        options->ExclMargins = {INT_MIN, INT_MIN, INT_MIN, 1};
        image->ShowAnalysisStep(QString());
        EXPECT_EQ(view.Bitmap().size(), QSize(100, 59));
    }
    for (int cancelAt = 0; cancelAt < 6; ++cancelAt) {
        auto image = Prepare(file);
        image->Preview = &view;
        image->StepWise = true;
        ScriptedDialogs dialogs;
        for (int i = 0; i < cancelAt; ++i)
            dialogs.expectBox(captions[i], Mb::IdOk);
        dialogs.expectBox(captions[cancelAt], Mb::IdCancel);
        image->Analyse();
        EXPECT_EQ(AbortFlag, 1) << cancelAt;
        EXPECT_EQ(dialogs.boxes().size(), size_t(cancelAt + 1));
    }
}

TEST_F(PipelineTest, BackgroundCorrectionCentresTheDifferenceOn128)
{
    // A flat picture: the difference to its background is 0 everywhere, so every region pixel is 128.
    QImage flat(40, 30, QImage::Format_RGB32);
    flat.fill(qRgb(90, 90, 90));
    options->EditMedianBackground->setText(QStringLiteral("6"));
    options->ComboBoxThresholdKind->setCurrentIndex(3);
    options->EditThresFixed->setText(QStringLiteral("127"));
    auto image = Prepare(PictureFile(flat));
    ASSERT_EQ(options->MedianBackgroundRadius, 3);
    image->Analyse();
    ASSERT_EQ(AbortFlag, 0);
    ASSERT_EQ(image->SingleResult->ResultObjects.size(), 1u);
    EXPECT_EQ(image->SingleResult->ResultObjects[0]->Brightness, 128.0f);
    EXPECT_EQ(image->SingleResult->ResultObjects[0]->Size, 38 * 28);
}

TEST_F(PipelineTest, AFaultInsideTheRunIsReportedAndEndsItAsAnAbort)
{
    options->ComboBoxThresholdKind->setCurrentIndex(3);
    auto image = Prepare(PictureFile(Shapes(100, 60, {{30, 30, 10}})));
    int pumps = 0;
    Services::SetPumpHandler([&pumps] {
        if (++pumps == 5)
            throw std::runtime_error("Internal error: test fault");
    });
    ScriptedDialogs dialogs;
    dialogs.expectBox(QStringLiteral("Internal error: test fault"));
    EXPECT_NO_THROW(image->Analyse());
    EXPECT_EQ(AbortFlag, 1);
}
