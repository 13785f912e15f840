// The report library as a host program uses it: only the exported class TQuorbis of libQuorbis.so,
// the host's own result record and report table, and a PDF read back with pdftotext.
#include "analysis/Dataframe.h"
#include "analysis/Result.h"
#include "report/Dll_quorbis.h"
#include "tests/report/HostData.h"

#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>

namespace {

TEST(QuorbisHost, PrintsTheResultAndTheObjectTableToPdf)
{
    TestDir dir;
    const QString project = dir.write("objects.lst", kObjectsProject);

    TResult result;
    result.AddString("FileName", "pebbles.bmp");
    result.AddDouble("Count", 3);
    TDataFrame table;
    FillObjectTable(table);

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
