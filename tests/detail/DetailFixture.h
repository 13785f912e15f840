#pragma once
// A small analysed picture for the detail view and the save tests: a picture file, its analysis
// object with objects of chosen statuses, the two picture streams, the options and the language form.
#include "analysis/Analysisdata.h"
#include "analysis/Analysisimage.h"
#include "analysis/Pvimage.h"
#include "analysis/Resultobject.h"
#include "analysis/Singleresult.h"
#include "app/Manualselection.h"
#include "settings/Language.h"
#include "settings/Options.h"
#include "tests/support/TempDir.h"

#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

class DetailFixture : public ::testing::Test {
protected:
    // Distinct outline colours (0x00BBGGRR; n is red n on the bitmap).
    static constexpr int AutoIncl = 0x000011, ManualIncl = 0x000022, ManualExcl = 0x000033, AutoExcl = 0x000044,
                         Shape = 0x000055, Excl = 0x000066;

    void SetUp() override
    {
        FormLanguage = &language;
        options = std::make_unique<TFormOptions>();
        FormOptions = options.get();
        options->ColorChannel = 0;
        options->Colours = {AutoIncl, ManualIncl, ManualExcl, Excl, AutoExcl, Shape};
        languageFile = dir.write(QStringLiteral("PVLang.ini"),
                                 "[FormLanguage]\n"
                                 "FormLanguage.ValueListEditorResultNames.SizeMean=Size\n"
                                 "FormLanguage.ValueListEditorResultNames.PerimeterMean=Perimeter\n"
                                 "FormLanguage.ValueListEditorResultNames.FormMean=Form factor\n"
                                 "FormLanguage.NoExcel=No workbook today\n"
                                 "[FormMain]\nFormMain.ResObjectsSingle.Caption=Selected object\n");
    }
    void TearDown() override
    {
        TAnalysisImage::DetailPicture = nullptr;
        FormOptions = nullptr;
        options.reset();
        FormLanguage = nullptr;
    }

    // A dark picture of the size with a lighter grey version; the analysis object on it.
    void OpenPicture(int width, int height)
    {
        picture = QImage(width, height, QImage::Format_RGB32);
        picture.fill(qRgb(10, 20, 30));
        picturePath = dir.file(QStringLiteral("picture.png"));
        ASSERT_TRUE(picture.save(picturePath));
        analysis = std::make_unique<TAnalysisImage>(&analysisView, 1, picturePath);
        ASSERT_FALSE(analysis->LoadFailed);
        left = BmpFromImage(picture);
        QImage grey(width, height, QImage::Format_RGB32);
        grey.fill(qRgb(90, 90, 90));
        greyStream = BmpFromImage(grey);
    }
    // An object of the rows ('#' mask) at the offset with the status as status and analysis status.
    TResultObject* AddObject(int ox, int oy, const std::vector<const char*>& rows, int status)
    {
        const int h = int(rows.size()), w = int(std::strlen(rows[0]));
        auto r = std::make_unique<TAnalysisData>(w, h);
        r->OffsetX = ox;
        r->OffsetY = oy;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                r->Mask[x][y] = rows[size_t(y)][x] == '#' ? 1 : 0;
        TResultObject* o = analysis->SingleResult->AddResultObject(std::move(r), static_cast<signed char>(status));
        o->AnalysisStatus = static_cast<signed char>(status);
        o->PendingStatus = static_cast<signed char>(status);
        return o;
    }
    // A filled square object of side n at (x, y) with measured features.
    TResultObject* AddSquare(int x, int y, int n, int status)
    {
        std::vector<std::string> rows(size_t(n), std::string(size_t(n), '#'));
        std::vector<const char*> p;
        for (const auto& r : rows)
            p.push_back(r.c_str());
        TResultObject* o = AddObject(x, y, p, status);
        o->Size = n * n;
        o->Perimeter = 4.0 * n;
        o->FormFactor = 0.75f;
        o->X = float(x + n / 2);
        o->Y = float(y + n / 2);
        return o;
    }
    TManualSelectionSource Source()
    {
        TManualSelectionSource s;
        s.Analysis = analysis.get();
        s.LeftPicture = &left;
        s.GreyPicture = &greyStream;
        s.PicturePath = picturePath;
        s.ThresholdText = QStringLiteral("TP: 100; T: 90");
        s.LanguageFile = languageFile;
        s.Colours = options->Colours;
        s.Unit = UnitScaleOf(options.get());
        s.Features = FeatureListOf(options.get());
        return s;
    }
    // Scale 2 pixels per mm with units on.
    void UseMillimetres()
    {
        options->CheckBoxUseUnit->setChecked(true);
        options->ComboBoxMeasureUnit->setCurrentIndex(2);
        options->Measure = 2.0;
    }
    const std::vector<std::unique_ptr<TResultObject>>& Objects() const
    {
        return analysis->SingleResult->ResultObjects;
    }

    TFormLanguage language;
    std::unique_ptr<TFormOptions> options;
    ImageView analysisView;
    TestDir dir;
    QString languageFile;
    QImage picture;
    QString picturePath;
    std::unique_ptr<TAnalysisImage> analysis;
    QByteArray left;
    QByteArray greyStream;
};
