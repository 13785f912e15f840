// The report engine on hostile and large projects: expanding a text of a million unclosed braces, and
// laying out pages that each show a thousand text blocks of about 4 KB; and the print run of the list
// template that ships with the program: 3,000 objects and a folder of 1,000 characters, to a PDF file.
#include "bench/PeakMemory.h"
#include "report/engine/L10.h"
#include "report/engine/PageModel.h"
#include "report/engine/Project.h"
#include "report/engine/ReportJob.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>

#include <QApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

namespace {

// Resident memory of the process in bytes.
double ResidentBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toDouble() * 4096.0 : 0.0;
}

void BM_ExpandUnclosedBraces(benchmark::State& state)
{
    const QString text(static_cast<qsizetype>(state.range(0)), u'{');
    const auto none = [](const QString&) -> const ReportValue* { return nullptr; };
    for (auto _ : state)
        benchmark::DoNotOptimize(Paginator::Expand(text, 1, none).size());
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ExpandUnclosedBraces)->Arg(16 << 10)->Arg(64 << 10)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

// A list project with a thousand small-print text blocks of about 3.9 KB each above a table whose
// every row fills a page; the time and memory per page.
void BM_PagesOfAThousandLargeBlocks(benchmark::State& state)
{
    ReportProject project;
    project.type = Ll::ProjectList;
    ReportValues variables, fields;
    variables.define(QStringLiteral("Word"), QStringLiteral("value"), Ll::TypeText);
    QString text;
    while (text.size() < 3900)
        text += QStringLiteral("{Word} lorem ipsum ");
    for (int i = 0; i < 1000; ++i) {
        ReportTextBlock block;
        block.x = 15;
        block.y = 15 + (i % 10) * 2.5;
        block.width = 180;
        block.height = 2.5;
        block.font.size = 1;
        block.text = text;
        project.texts.push_back(block);
    }
    project.tableTop = 45;
    project.columns.push_back({QStringLiteral("Lines"), QStringLiteral("Lines"), 60, 0, -1});
    fields.define(QStringLiteral("Lines"), QStringLiteral("line\n").repeated(45), Ll::TypeText);
    const int rows = static_cast<int>(state.range(0));
    double memory = 0;
    for (auto _ : state) {
        const double before = ResidentBytes();
        Paginator pages(project);
        for (int r = 0; r < rows; ++r)
            if (pages.addLine(fields, variables) == Ll::RepeatData) {
                pages.startPage(variables);
                pages.addLine(fields, variables);
            }
        memory = (ResidentBytes() - before) / rows;
        benchmark::DoNotOptimize(pages.pages().size());
    }
    state.counters["pages"] = rows;
    state.counters["bytes_per_page"] = memory;
    state.counters["s_per_page"] = benchmark::Counter(static_cast<double>(rows) * state.iterations(),
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_PagesOfAThousandLargeBlocks)->Arg(3)->Arg(40)->Unit(benchmark::kMillisecond)->Iterations(1);

// The shipped template's run as the program makes it: the record as variables, then a line per object
// with the program's 29 fields (texts, numbers with 15 digits as the driver hands them over), to a PDF
// file; lengths 10^range(1) times their pixel values and areas the square (a calibrated scale, whose
// large numbers take the exponent form). Counters: the pages, the seconds of the run, the peak
// resident memory of the process during the run and above its start.
void BM_ShippedTemplateThreeThousandObjects(benchmark::State& state)
{
    const QString project = QStringLiteral(PELVANE_SOURCE_DIR "/resources/PVReport.lst");
    const int rows = static_cast<int>(state.range(0));
    const double times = std::pow(10.0, static_cast<double>(state.range(1)));
    QString folder = QStringLiteral("/home/operator/pictures");
    for (int i = 0; folder.size() < 999; ++i)
        folder += QStringLiteral("/series-%1-microscope").arg(i);
    folder = folder.left(999) + u'/';
    const QStringList features{"Size", "Perimeter", "DiamFeretMin", "DiamFeretMax", "DiamFeretRatio", "Bright", "Form",
                               "RadiusInnerCircle", "RadiusOuterCircle", "RadiiRatio", "CircleDiameterFromArea",
                               "CircleDiameterFromPerimeter", "WadellCircularityShapeRatio", "DegreeOfCircularity",
                               "HortonCompactnessFactor", "TickelRatio", "PentlandProjectionSphericityRatio",
                               "ModificationRatio", "ExtentRatio", "RugosityCoefficient", "ConvexityRatio", "Solidity"};
    const QStringList numbers{"Size", "DiamFeretMin", "DiamFeretMax", "DiamFeretRatio", "Brightness", "FormFactor",
                              "Perimeter", "RadiusOuterCircle", "RadiusInnerCircle", "RadiiRatio",
                              "CircleDiameterFromArea", "CircleDiameterFromPerimeter", "WadellCircularityShapeRatio",
                              "DegreeOfCircularity", "HortonCompactnessFactor", "TickelRatio",
                              "PentlandProjectionSphericityRatio", "ModificationRatio", "ExtentRatio",
                              "RugosityCoefficient", "ConvexityRatio", "Solidity"};
    QTemporaryDir dir;
    double pages = 0, seconds = 0, peak = 0, added = 0;
    for (auto _ : state) {
        const long long start = ResetPeak();
        const auto began = std::chrono::steady_clock::now();
        ReportJob job;
        job.LlDefineVariableStart();
        job.LlDefineFieldStart();
        for (const auto& [name, value] : std::initializer_list<std::pair<const char*, QString>>{
                 {"FileName", "hubble-deep-field.png"}, {"FilePath", folder}, {"Date", "2026-12-15"},
                 {"Time", "22:31:07"}, {"Unit", "px"}})
            job.LlDefineVariableExt(QString::fromLatin1(name), value, Ll::TypeText);
        for (const char* name : {"Area", "ObjectArea", "Density", "Count", "ManIncl", "ManExcl", "Porosity", "EdgePercent"})
            job.LlDefineVariableExt(QString::fromLatin1(name), QStringLiteral("1234.56789012345"), Ll::TypeNumber);
        for (const auto& f : features)
            for (const char* stat : {"Mean", "SD", "Median"})
                job.LlDefineVariableExt(f + QLatin1String(stat), QStringLiteral("137.174210013717"), Ll::TypeNumber);
        job.LlXSetParameter(Ll::ExtensionExport, QStringLiteral("PDF"), QStringLiteral("Export.Path"), dir.path());
        job.LlXSetParameter(Ll::ExtensionExport, QStringLiteral("PDF"), QStringLiteral("Export.File"), QStringLiteral("objects.pdf"));
        job.LlPrintSetOptionString(Ll::OptionIndexMedium, QStringLiteral("PDF"));
        if (job.LlPrintWithBoxStart(Ll::ProjectList, project, 0, 0, nullptr, QStringLiteral("Printing ...")) < 0) {
            state.SkipWithError("the shipped template does not load");
            return;
        }
        job.LlPrint();
        for (int r = 0; r < rows; ++r) {
            job.LlDefineFieldExt(QStringLiteral("DateTime"), QStringLiteral("2026-12-15 22:31:07"), Ll::TypeText);
            job.LlDefineFieldExt(QStringLiteral("FileName"), QStringLiteral("hubble-deep-field.png"), Ll::TypeText);
            job.LlDefineFieldExt(QStringLiteral("FilePath"), folder, Ll::TypeText);
            job.LlDefineFieldExt(QStringLiteral("Status"), r % 7 ? QStringLiteral("Auto") : QStringLiteral("ManualIncl"), Ll::TypeText);
            job.LlDefineFieldExt(QStringLiteral("X"), QString::number(r % 4096 + 0.25, 'g', 7), Ll::TypeText);
            job.LlDefineFieldExt(QStringLiteral("Y"), QString::number((r * 37) % 4096 + 0.5, 'g', 7), Ll::TypeText);
            job.LlDefineFieldExt(QStringLiteral("Unit"), QStringLiteral("px"), Ll::TypeText);
            // Each feature up to the largest value it takes on a 4096 x 4096 picture.
            static const double largest[] = {1e6, 2000, 4000, 20, 255, 1, 20000, 2000, 1000, 20, 2000, 5000,
                                             1, 1, 10, 1, 1, 1, 1, 10, 1, 1};
            // The powers of the scale in each: areas, lengths, ratios.
            static const int power[] = {2, 1, 1, 0, 0, 0, 1, 1, 1, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
            for (qsizetype k = 0; k < numbers.size(); ++k)
                job.LlDefineFieldExt(numbers[k],
                                     QString::number(largest[k] * std::pow(times, power[k])
                                                         * ((r * 7919 + k) % 1000 + 0.123456789) / 1000.0, 'g', 15),
                                     Ll::TypeText);
            if (job.LlPrintFields() == Ll::RepeatData) {
                job.LlPrint();
                job.LlPrintFields();
            }
        }
        job.LlPrintFieldsEnd();
        if (const int rc = job.LlPrintEnd(0); rc < 0) {
            state.SkipWithError(job.LlGetErrorText(rc).toUtf8().constData());
            return;
        }
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
        peak = static_cast<double>(PeakBytes());
        added = peak - static_cast<double>(start);
    }
    QProcess info;
    info.start(QStringLiteral("pdfinfo"), {dir.filePath(QStringLiteral("objects.pdf"))});
    info.waitForFinished(60000);
    const QString out = QString::fromUtf8(info.readAllStandardOutput());
    const qsizetype at = out.indexOf(QLatin1String("Pages:"));
    pages = at < 0 ? -1 : out.mid(at + 6).section(u'\n', 0, 0).trimmed().toDouble();
    state.counters["pages"] = pages;
    state.counters["run_s"] = seconds;
    state.counters["peak_MB"] = peak / (1024.0 * 1024.0);
    state.counters["added_MB"] = added / (1024.0 * 1024.0);
}
BENCHMARK(BM_ShippedTemplateThreeThousandObjects)
    ->Args({3000, 0})
    ->Args({3000, 9})
    ->Unit(benchmark::kSecond)
    ->Iterations(1);

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);   // fonts for the text layout
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
