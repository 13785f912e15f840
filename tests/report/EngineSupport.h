#pragma once
// What the engine tests share: a small list project and its table, a driver on the real engine that
// exports to a PDF without any dialog, and reading a PDF back: its text (whole, one page, or the part
// within a rectangle in millimetres) with pdftotext, its page count with pdfinfo, and its pages as
// pictures with pdftoppm.
#include "analysis/Dataframe.h"
#include "report/Report.h"
#include "report/engine/L10.h"
#include "report/engine/PageModel.h"
#include "report/engine/Project.h"
#include "tests/support/ScriptedDialogs.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QLocale>
#include <QProcess>
#include <QRectF>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

// The program's number texts with a decimal point for one test, whatever the system's locale.
struct PointLocale {
    QLocale before;
    PointLocale() { QLocale::setDefault(QLocale::c()); }
    ~PointLocale() { QLocale::setDefault(before); }
};

namespace PdfSupport {

inline QString Run(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(60000))
        return {};
    return QString::fromUtf8(p.readAllStandardOutput());
}

inline QString Text(const QString& file, int page = 0)
{
    QStringList args{"-layout"};
    if (page > 0)
        args << "-f" << QString::number(page) << "-l" << QString::number(page);
    return Run("/usr/bin/pdftotext", args << file << "-");
}

// The text of one page within a rectangle in millimetres (read at 720 dpi), in reading order.
inline QString TextIn(const QString& file, int page, const QRectF& mm)
{
    const auto px = [](double v) { return QString::number(static_cast<int>(v * 720 / 25.4)); };
    return Run("/usr/bin/pdftotext", {"-r", "720", "-f", QString::number(page), "-l", QString::number(page), "-x",
                                      px(mm.x()), "-y", px(mm.y()), "-W", px(mm.width()), "-H", px(mm.height()),
                                      file, "-"});
}

inline int Pages(const QString& file)
{
    const QString info = Run("/usr/bin/pdfinfo", {file});
    const QRegularExpressionMatch m = QRegularExpression("Pages:\\s+(\\d+)").match(info);
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

// One page rendered at the resolution into a picture (null when pdftoppm fails).
inline QImage Picture(const QString& file, int page, int dpi, const QString& stem)
{
    Run("/usr/bin/pdftoppm", {"-png", "-r", QString::number(dpi), "-f", QString::number(page), "-l",
                              QString::number(page), "-singlefile", file, stem});
    return QImage(stem + ".png");
}

// Dark pixels of a rendered page that lie outside the places of the page's items.
inline int InkOutside(const QImage& page, int dpi, const std::vector<PageItem>& items, int* ink = nullptr)
{
    const double px = dpi / 25.4;
    QImage allowed(page.size(), QImage::Format_Grayscale8);
    allowed.fill(0);
    for (const auto& item : items) {
        QRectF r = item.rect.normalized();
        r = QRectF(r.x() * px, r.y() * px, r.width() * px, r.height() * px).adjusted(-3, -3, 3, 3);
        for (int y = std::max(0, int(r.top())); y < std::min(page.height(), int(r.bottom()) + 1); ++y)
            for (int x = std::max(0, int(r.left())); x < std::min(page.width(), int(r.right()) + 1); ++x)
                allowed.scanLine(y)[x] = 1;
    }
    int stray = 0, dark = 0;
    for (int y = 0; y < page.height(); ++y)
        for (int x = 0; x < page.width(); ++x)
            if (qGray(page.pixel(x, y)) < 128) {
                ++dark;
                stray += allowed.constScanLine(y)[x] ? 0 : 1;
            }
    if (ink)
        *ink = dark;
    return stray;
}

}  // namespace PdfSupport

namespace EngineSupport {

// The statistics keys of the program's record.
inline const QStringList kFeatures{"Size", "Perimeter", "DiamFeretMin", "DiamFeretMax", "DiamFeretRatio", "Bright", "Form",
                            "RadiusInnerCircle", "RadiusOuterCircle", "RadiiRatio", "CircleDiameterFromArea",
                            "CircleDiameterFromPerimeter", "WadellCircularityShapeRatio", "DegreeOfCircularity",
                            "HortonCompactnessFactor", "TickelRatio", "PentlandProjectionSphericityRatio",
                            "ModificationRatio", "ExtentRatio", "RugosityCoefficient", "ConvexityRatio", "Solidity"};
// The program's object table, in its order.
inline const QStringList kColumns{"DateTime", "FileName", "FilePath", "Status", "X", "Y", "Unit", "Size", "DiamFeretMin",
                           "DiamFeretMax", "DiamFeretRatio", "Brightness", "FormFactor", "Perimeter",
                           "RadiusOuterCircle", "RadiusInnerCircle", "RadiiRatio", "CircleDiameterFromArea",
                           "CircleDiameterFromPerimeter", "WadellCircularityShapeRatio", "DegreeOfCircularity",
                           "HortonCompactnessFactor", "TickelRatio", "PentlandProjectionSphericityRatio",
                           "ModificationRatio", "ExtentRatio", "RugosityCoefficient", "ConvexityRatio", "Solidity"};


// A handler for ScriptedDialogs::expectModal that expects a form of the given class and lets the body
// answer it; a form of another class fails the test and is cancelled.
template <class Form, class Body>
std::function<int(QObject*)> onForm(Body body)
{
    return [body](QObject* form) -> int {
        auto* typed = qobject_cast<Form*>(form);
        EXPECT_NE(typed, nullptr);
        return typed ? int(body(typed)) : int(Mr::Cancel);
    };
}

// A list project: a title line with the picture's file name, and a table of the object size and status.
inline ReportProject ListProject()
{
    ReportProject p;
    p.type = Ll::ProjectList;
    ReportTextBlock title;
    title.x = 15;
    title.y = 15;
    title.width = 180;
    title.height = 10;
    title.text = "Objects of {FileName}, page {Page}";
    p.texts.push_back(title);
    p.tableTop = 30;
    p.columns.push_back({"Size", "Object size", 40, 2, -1});
    p.columns.push_back({"Status", "Status", 40, 0, -1});
    return p;
}

// The table of ListProject: sizes 1000.25, 1001.25, ... (or the given text in one row) and statuses.
inline void FillTable(TDataFrame& table, int rows, int specialRow = -1, const QString& special = QString())
{
    table.AddCol("Size");
    table.AddCol("Status");
    for (int r = 0; r < rows; ++r) {
        table.AddRow();
        table.Columns[0]->Cells[static_cast<std::size_t>(r)]->Value =
            r == specialRow ? special : QString("%1.25").arg(1000 + r);
        table.Columns[1]->Cells[static_cast<std::size_t>(r)]->Value = r % 2 ? "ManualIncl" : "Auto";
    }
}

// A driver on the real engine without any dialog, exporting to a PDF file; English unless told.
struct PdfRun {
    explicit PdfRun(const QString& pdf, int language = 2) : report(language)
    {
        report.SelectFile = false;
        report.ShowPrintOptions = false;
        report.ShowErrors = false;
        report.ShowExportResult = false;
        report.ExportFile = pdf;
    }
    TReport report;
};

}  // namespace EngineSupport
