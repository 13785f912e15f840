// Readers on hostile and large inputs: the files of tests/data/hostile (each must be refused or read in
// a small fraction of a second) and a workbook of 20,000 sheets (parts found by name in constant time).
#include "analysis/Vxfreeimage.h"
#include "fuzz/ZipParts.h"
#include "platform/Dialogs.h"
#include "platform/Workbook.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <sys/resource.h>

namespace {

QString Hostile(const char* name)
{
    return QStringLiteral(PELVANE_SOURCE_DIR "/tests/data/hostile/") + QLatin1String(name);
}

// Message boxes answered without a word.
class Silent : public DialogService {
public:
    int messageBox(const QString&, const QString&, int) override { return Mb::IdOk; }
    QString openFileName(const FileDialogRequest&) override { return {}; }
    QString saveFileName(const FileDialogRequest&) override { return {}; }
    bool chooseColor(int&) override { return false; }
    int execModal(QObject*) override { return Mr::Cancel; }
};

void BM_OpenTwentyMillionUnnumberedRows(benchmark::State& state)
{
    for (auto _ : state) {
        auto book = Workbook::Open(Hostile("rows_20M_unnumbered.xlsx"));
        benchmark::DoNotOptimize(book ? book->LastRow(0) : -1);
    }
}
BENCHMARK(BM_OpenTwentyMillionUnnumberedRows)->Unit(benchmark::kMillisecond);

// A workbook of 20,000 sheets, opened, written into its last sheet and packed again.
void BM_WorkbookOfTwentyThousandSheets(benchmark::State& state)
{
    constexpr int kSheets = 20000;
    const QByteArray rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
    QByteArray workbook = "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" xmlns:r=\""
                          + rel + "\"><sheets>";
    QByteArray rels = "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
    ZipPartList parts;
    for (int i = 1; i <= kSheets; ++i) {
        const QByteArray n = QByteArray::number(i);
        workbook += "<sheet name=\"S" + n + "\" sheetId=\"" + n + "\" r:id=\"rId" + n + "\"/>";
        rels += "<Relationship Id=\"rId" + n + "\" Type=\"" + rel + "/worksheet\" Target=\"worksheets/sheet" + n
                + ".xml\"/>";
        parts.emplace_back("xl/worksheets/sheet" + n.toStdString() + ".xml", SheetXml("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>"));
    }
    parts.emplace_back("xl/workbook.xml", workbook + "</sheets></workbook>");
    parts.emplace_back("xl/_rels/workbook.xml.rels", rels + "</Relationships>");
    const QByteArray bytes = ZipParts(parts);
    for (auto _ : state) {
        auto book = Workbook::Read(bytes);
        const int sheet = book ? book->SheetIndex(QStringLiteral("S20000")) : -1;
        if (sheet >= 0)
            book->SetCell(sheet, 2, 1, 2.0);
        benchmark::DoNotOptimize(book ? book->Pack().size() : 0);
    }
}
BENCHMARK(BM_WorkbookOfTwentyThousandSheets)->Unit(benchmark::kMillisecond);

// The process's peak resident memory so far, in MiB: run one benchmark per process (--benchmark_filter)
// to read its own peak.
double PeakMiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

void BM_RefuseHostilePicture(benchmark::State& state, const char* file)
{
    Silent silent;
    DialogService* previous = Dialogs::Install(&silent);
    static TVXFreeImage* startup = new TVXFreeImage;
    (void)startup;
    for (auto _ : state) {
        TVXFreeImage loader;
        benchmark::DoNotOptimize(loader.LoadPicture(Hostile(file)).isNull());
    }
    state.counters["peak_MiB"] = PeakMiB();
    Dialogs::Install(previous);
}
BENCHMARK_CAPTURE(BM_RefuseHostilePicture, tga_rle_truncated, "picture-tga-rle-truncated-88s.tga")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RefuseHostilePicture, tga_null_bitmap, "picture-tga-null-bitmap.tga")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RefuseHostilePicture, ico, "picture-ico-76B-2.3GB.ico")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RefuseHostilePicture, pbm, "picture-pbm-152B-7x53M.pbm")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RefuseHostilePicture, bmp, "bmp_20000x20000_24.bmp")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RefuseHostilePicture, jpeg_12000, "jpeg-12000x12000-entropy-short.jpg")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RefuseHostilePicture, dicom_size, "dicom-65535x65535-4.3GB-temp.dcm")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RefuseHostilePicture, dicom_frames, "dicom_frames.dcm")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RefuseHostilePicture, tga_rle_last_run_past_end, "picture-tga-rle-last-run-past-end.tga")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RefuseHostilePicture, tga_rle_overread, "picture-tga-rle-overread.tga")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RefuseHostilePicture, koala_6_bytes, "picture-koala-6-bytes.koa")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RefuseHostilePicture, jpeg_progressive_15000, "picture-jpeg-progressive-304B-15000x15000.jpg")
    ->Unit(benchmark::kMillisecond);

// A valid 4000 x 3000 JPEG: its whole load, and the pre-scan of its data alone (what the load pays to
// refuse a file whose data runs out).
const QString& LargeJpeg()
{
    static QTemporaryDir dir;
    static const QString file = [] {
        QImage picture(4000, 3000, QImage::Format_RGB888);
        for (int y = 0; y < picture.height(); ++y) {
            uchar* row = picture.scanLine(y);
            for (int x = 0; x < picture.width() * 3; ++x)
                row[x] = uchar((x * 7 + y * 13) ^ (x * y >> 6));
        }
        const QString name = dir.filePath(QStringLiteral("large.jpg"));
        picture.save(name, "JPEG", 90);
        return name;
    }();
    return file;
}

void BM_LoadLargeJpeg(benchmark::State& state)
{
    static TVXFreeImage* startup = new TVXFreeImage;
    (void)startup;
    const QString file = LargeJpeg();
    for (auto _ : state) {
        TVXFreeImage loader;
        benchmark::DoNotOptimize(loader.LoadPicture(file).width());
    }
}
BENCHMARK(BM_LoadLargeJpeg)->Unit(benchmark::kMillisecond);

void BM_PreScanLargeJpeg(benchmark::State& state)
{
    QFile file(LargeJpeg());
    file.open(QIODevice::ReadOnly);
    const QByteArray bytes = file.readAll();
    for (auto _ : state)
        benchmark::DoNotOptimize(
            TVXFreeImage::JpegDataComplete(reinterpret_cast<const uchar*>(bytes.constData()), bytes.size()));
}
BENCHMARK(BM_PreScanLargeJpeg)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
