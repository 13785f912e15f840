// The report library as a host program uses it: only the exported class TQuorbis of libQuorbis.so,
// the host's own result record and report table, and a PDF read back with pdftotext.
#include "analysis/Dataframe.h"
#include "analysis/Result.h"
#include "report/Dll_quorbis.h"

#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>

namespace {

TEST(QuorbisHost, PrintsTheResultAndTheObjectTableToPdf)
{
    TestDir dir;
    // A small list project as a user would have saved it from the designer.
    const QString project = dir.write("objects.lst", R"({
        "format": "Quorbis report project", "version": 1, "type": 2,
        "page": {"size": "A4", "landscape": false, "margins": [15, 15, 15, 15]},
        "texts": [{"x": 15, "y": 15, "width": 180, "height": 8, "text": "Picture {FileName}: {Count} objects"}],
        "table": {"top": 30, "columns": [{"field": "Size", "header": "Size", "width": 30},
                                         {"field": "Status", "header": "Status", "width": 30}]}
    })");

    TResult result;
    result.AddString("FileName", "pebbles.bmp");
    result.AddDouble("Count", 3);
    TDataFrame table;
    table.AddCol("Size");
    table.AddCol("Status");
    for (const auto& [size, status] : {std::pair{"812", "Auto"}, {"1290", "ManualIncl"}, {"455", "Auto"}}) {
        const int r = table.AddRow();
        table.Cell(0, r)->Value = size;
        table.Cell(1, r)->Value = status;
    }

    auto* quorbis = new TQuorbis(2);
    ASSERT_TRUE(quorbis->SetReportFile(project.toUtf8().constData()));
    quorbis->SetVariables(&result);
    quorbis->SetTable(&table);
    quorbis->SelectFile = false;
    quorbis->ShowPrintOptions = false;
    quorbis->ShowErrors = true;
    quorbis->ExportFile = dir.file("report.pdf");
    quorbis->ShowExportResult = false;
    EXPECT_EQ(quorbis->MakeReport(0), 0);
    delete quorbis;

    QProcess p;
    p.start("/usr/bin/pdftotext", {"-layout", dir.file("report.pdf"), "-"});
    ASSERT_TRUE(p.waitForFinished(60000));
    const QString text = QString::fromUtf8(p.readAllStandardOutput());
    EXPECT_TRUE(text.contains("Picture pebbles.bmp: 3 objects")) << text.toStdString();
    for (const char* cell : {"812", "1290", "455", "ManualIncl"})
        EXPECT_TRUE(text.contains(cell)) << cell;
}

}  // namespace
