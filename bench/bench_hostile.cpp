// Readers on hostile and large inputs: the files of tests/data/hostile (each must be refused or read in
// a small fraction of a second), a workbook of 20,000 sheets (parts found by name in constant time),
// workbooks whose parts unpack to hundreds of megabytes, the largest workbook the layer reads, and a
// language file of a million keys. Peak memory is reported as peak_MB (above the start of the run).
#include "analysis/Vxfreeimage.h"
#include "bench/PeakMemory.h"
#include "bench/SilentDialogs.h"
#include "fuzz/ZipParts.h"
#include "platform/Dialogs.h"
#include "platform/IniFile.h"
#include "platform/Workbook.h"
#include "tests/support/DeflatedZip.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>


namespace {

QString Hostile(const char* name)
{
    return QStringLiteral(PELVANE_SOURCE_DIR "/tests/data/hostile/") + QLatin1String(name);
}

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

void BM_RefuseHostilePicture(benchmark::State& state, const char* file)
{
    SilentDialogs silent;
    DialogService* previous = Dialogs::Install(&silent);
    static TVXFreeImage* startup = new TVXFreeImage;
    (void)startup;
    for (auto _ : state) {
        TVXFreeImage loader;
        benchmark::DoNotOptimize(loader.LoadPicture(Hostile(file)).isNull());
    }
    // The process's peak so far: run one benchmark per process (--benchmark_filter) to read its own.
    state.counters["peak_MiB"] = double(PeakBytes()) / (1 << 20);
    Dialogs::Install(previous);
}
BENCHMARK_CAPTURE(BM_RefuseHostilePicture, tga_rle_truncated, "picture-tga-rle-truncated-88s.tga")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RefuseHostilePicture, tga_null_bitmap, "picture-tga-null-bitmap.tga")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RefuseHostilePicture, ico, "picture-ico-76B-2.3GB.ico")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RefuseHostilePicture, pbm, "picture-pbm-152B-7x53M.pbm")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RefuseHostilePicture, bmp, "bmp_20000x20000_24.bmp")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RefuseHostilePicture, jpeg_12000, "jpeg-12000x12000-entropy-short.jpg")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RefuseHostilePicture, jpeg_cut_segment, "picture-jpeg-cut-segment-before-a-15000x15000-frame.jpg")->Unit(benchmark::kMillisecond);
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


// Workbooks whose parts unpack to far more than they hold: refused from the sizes the directory
// declares, or as they unpack when it lies; parts the layer does not read are copied unpacked.

constexpr int kMegabyte = 1 << 20;

void ReportPeak(benchmark::State& state, long long start)
{
    state.counters["peak_MB"] = start > 0 ? double(PeakBytes() - start) / kMegabyte : 0.0;
}

// Opens the workbook, writes a row after its last and saves it beside: what appending a result does.
void OpenAppendSave(benchmark::State& state, const QByteArray& bytes)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("book.xlsx"));
    const long long start = ResetPeak();
    for (auto _ : state) {
        state.PauseTiming();
        QFile f(file);
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
        f.close();
        state.ResumeTiming();
        QString error;
        auto book = Workbook::Open(file, &error);
        bool saved = false;
        if (book) {
            int row = 1;
            while (book->RowHasValue(0, row))
                ++row;
            for (int c = 1; c <= 83; ++c)
                book->SetCell(0, row, c, c * 1.25);
            saved = book->Save(file, &error);
        }
        state.counters["opened"] = book ? 1 : 0;
        state.counters["saved"] = saved ? 1 : 0;
    }
    ReportPeak(state, start);
    state.counters["file_MB"] = double(bytes.size()) / kMegabyte;
}

void BM_WorkbookThreeSheetsOf450MB(benchmark::State& state)
{
    std::vector<DeflatedPart> sheets = {RowsPart("sheet1.xml", 450), RowsPart("sheet2.xml", 450),
                                        RowsPart("sheet3.xml", 450)};
    if (state.range(0))
        for (auto& s : sheets)
            s.declared = 1000;   // the directory lies
    OpenAppendSave(state, DeflatedWorkbook(sheets));
}
BENCHMARK(BM_WorkbookThreeSheetsOf450MB)->ArgName("lying")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_WorkbookSharedString400MB(benchmark::State& state)
{
    QFile f(Hostile("workbook-shared-string-400MB.xlsx"));
    f.open(QIODevice::ReadOnly);
    OpenAppendSave(state, f.readAll());
}
BENCHMARK(BM_WorkbookSharedString400MB)->Unit(benchmark::kMillisecond);

// A picture part of 450 MB beside a small sheet: opened and saved without unpacking it.
void BM_WorkbookPictureOf450MB(benchmark::State& state)
{
    const QByteArray sheet = SheetXml("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>");
    OpenAppendSave(state, DeflatedWorkbook({RepeatedPart("sheet1.xml", sheet)},
                                           {RepeatedPart("xl/media/image1.png", "", QByteArray(kMegabyte, 'p'), 450)}));
}
BENCHMARK(BM_WorkbookPictureOf450MB)->Unit(benchmark::kMillisecond);

// The largest workbooks the layer reads: a sheet of result rows (83 cells, the first a shared text)
// just below the limit of a parsed sheet, with shared strings just below theirs; and a sheet whose
// every row holds one cell (1,048,576 rows).
void BM_WorkbookLargestReadable(benchmark::State& state)
{
    const bool fullColumn = state.range(0) == 1;
    const qint64 sheetLimit = 32LL * kMegabyte, sharedLimit = 8LL * kMegabyte;
    QByteArray strings = "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">";
    int count = 0;
    while (strings.size() < (fullColumn ? 1000 : sharedLimit - 200))
        strings += "<si><t>/data/pictures/series-" + QByteArray::number(count++) + "/picture.png</t></si>";
    strings += "</sst>";
    QByteArray sheet = "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>";
    const QByteArray tail = "</sheetData></worksheet>";
    for (int r = 1; r <= Workbook::MaxRows; ++r) {
        QByteArray row = "<row r=\"" + QByteArray::number(r) + "\"><c r=\"A" + QByteArray::number(r) + "\" t=\"s\"><v>"
                         + QByteArray::number(r % count) + "</v></c>";
        for (int c = 2; c <= (fullColumn ? 1 : 83); ++c) {
            std::string ref;
            for (int n = c; n > 0; n = (n - 1) / 26)
                ref.insert(ref.begin(), char('A' + (n - 1) % 26));
            row += "<c r=\"" + QByteArray::fromStdString(ref) + QByteArray::number(r) + "\"><v>"
                   + QByteArray::number(r * 0.123456789 + c, 'g', 17) + "</v></c>";
        }
        row += "</row>";
        if (!fullColumn && sheet.size() + row.size() + tail.size() >= sheetLimit)
            break;
        sheet += row;
    }
    sheet += tail;
    state.counters["sheet_MB"] = double(sheet.size()) / kMegabyte;
    ZipPartList parts = OneSheetWorkbook(sheet);
    parts.emplace_back("xl/sharedStrings.xml", strings);
    parts[2].second.replace("</Relationships>", "<Relationship Id=\"rId9\" Type=\"http://schemas.openxmlformats.org/"
                                                "officeDocument/2006/relationships/sharedStrings\" "
                                                "Target=\"sharedStrings.xml\"/></Relationships>");
    OpenAppendSave(state, ZipParts(parts));
}
BENCHMARK(BM_WorkbookLargestReadable)->ArgName("full_column")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// A language file of a million keys (about 44 MB) and the lookups that translating two forms of 150
// and 300 components makes (caption, hint and five items of every tenth component).
void BM_LanguageFileOfAMillionKeys(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("PVLang.ini"));
    {
        QByteArray text = "[FormLanguage]\n";
        text.reserve(46 * kMegabyte);
        for (int i = 0; i < 1000000; ++i)
            text += "FormLanguage.Extra" + QByteArray::number(i) + ".Caption=A translated text number "
                    + QByteArray::number(i) + "\n";
        for (const char* form : {"FormMain", "FormOptions"}) {
            text += QByteArray("[") + form + "]\n";
            for (int c = 0; c < 300; ++c)
                text += QByteArray(form) + ".Comp" + QByteArray::number(c) + ".Caption=Caption "
                        + QByteArray::number(c) + "\n";
        }
        QFile f(file);
        f.open(QIODevice::WriteOnly);
        f.write(text);
        state.counters["file_MB"] = double(text.size()) / kMegabyte;
    }
    const long long start = ResetPeak();
    for (auto _ : state) {
        IniFile ini(file, IniFile::Buffered);
        int found = 0;
        for (const auto& [form, components] : {std::pair<QString, int>{QStringLiteral("FormMain"), 150},
                                               std::pair<QString, int>{QStringLiteral("FormOptions"), 300}}) {
            found += !ini.readString(form, form + QStringLiteral(".Caption"), QString()).isEmpty();
            for (int c = 0; c < components; ++c) {
                const QString prefix = form + QStringLiteral(".Comp") + QString::number(c);
                found += !ini.readString(form, prefix + QStringLiteral(".Caption"), QString()).isEmpty();
                found += !ini.readString(form, prefix + QStringLiteral(".Hint"), QString()).isEmpty();
                if (c % 10 == 0)
                    for (int i = 0; i < 5; ++i)
                        found += ini.valueExists(form, prefix + QStringLiteral(".Items[%1]").arg(i));
            }
        }
        benchmark::DoNotOptimize(found);
    }
    ReportPeak(state, start);
}
BENCHMARK(BM_LanguageFileOfAMillionKeys)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
