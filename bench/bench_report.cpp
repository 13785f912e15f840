// The report engine on hostile and large projects: expanding a text of a million unclosed braces, and
// laying out pages that each show a thousand text blocks of about 4 KB.
#include "report/engine/L10.h"
#include "report/engine/PageModel.h"
#include "report/engine/Project.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QFile>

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
