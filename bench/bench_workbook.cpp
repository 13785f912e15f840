// Appending one result to result workbooks of 10,000, 50,000 and 100,000 rows of 83 cells (the rows the
// program writes: texts, three digests and 66 numbers), the way a save does it: the workbook opened, the
// first empty row found from row 1, the row written and the workbook saved; also with a prepared formula
// in every result row, and beside a second sheet of 200,000 rows that the program never writes (with
// and without formulas). Beside it, what unpacking and packing that sheet once with zlib costs (at the
// level the layer packs with; for the second sheet, that sheet), and what copying the file costs. Peak
// memory is reported as peak_MB (above the start of the timed run).
#include "analysis/Result.h"
#include "bench/PeakMemory.h"
#include "bench/SilentDialogs.h"
#include "platform/Dialogs.h"
#include "platform/Workbook.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QTemporaryDir>

#include <charconv>
#include <map>
#include <string>
#include <zip.h>
#include <zlib.h>

namespace {

// A whole number's digits for the workbook's XML, the same under every locale.
std::string Digits(long long v)
{
    char buffer[24];
    return std::string(buffer, std::to_chars(buffer, buffer + sizeof buffer, v).ptr);
}

std::string Column(int column)
{
    std::string s;
    for (; column > 0; column = (column - 1) / 26)
        s.insert(s.begin(), static_cast<char>('A' + (column - 1) % 26));
    return s;
}

// The markup of a result sheet of a header row and rows result rows, made as libzip reads it; with
// formulas, each result row also holds a prepared formula right of the results (CH), with its stored
// result. As data, the rows hold three numbers each (a sheet of someone's data, with a formula in each
// row when formulas is set).
class ResultSheet {
public:
    explicit ResultSheet(int rows, bool formulas = false, bool data = false)
        : m_rows(rows), m_formulas(formulas), m_data(data)
    {
    }

    static zip_int64_t Callback(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command)
    {
        auto* s = static_cast<ResultSheet*>(state);
        switch (command) {
        case ZIP_SOURCE_OPEN:
            s->m_next = 0;
            s->m_out = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<worksheet xmlns=\""
                       "http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><dimension ref=\"A1:CE"
                + Digits(s->m_rows + 1) + "\"/><sheetData>";
            s->m_at = 0;
            return 0;
        case ZIP_SOURCE_READ: {
            zip_uint64_t given = 0;
            while (given < length) {
                if (s->m_at == s->m_out.size()) {
                    s->m_out.clear();
                    s->m_at = 0;
                    if (s->m_next > s->m_rows + 1)
                        break;
                    s->row(++s->m_next);
                    continue;
                }
                const std::size_t n = std::min<std::size_t>(s->m_out.size() - s->m_at, length - given);
                std::memcpy(static_cast<char*>(data) + given, s->m_out.data() + s->m_at, n);
                s->m_at += n;
                given += n;
            }
            return static_cast<zip_int64_t>(given);
        }
        case ZIP_SOURCE_CLOSE:
        case ZIP_SOURCE_FREE:
            return 0;
        case ZIP_SOURCE_STAT: {
            auto* st = static_cast<zip_stat_t*>(data);
            zip_stat_init(st);
            st->valid = ZIP_STAT_SIZE;
            st->size = static_cast<zip_uint64_t>(s->m_rows + 1) * 4096;
            return sizeof(zip_stat_t);
        }
        case ZIP_SOURCE_SUPPORTS:
            return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                                  ZIP_SOURCE_FREE, ZIP_SOURCE_SUPPORTS, -1);
        default:
            return -1;
        }
    }

private:
    void text(int row, int column, const std::string& t)
    {
        m_out += "<c r=\"" + Column(column) + Digits(row) + "\" t=\"inlineStr\"><is><t>" + t + "</t></is></c>";
    }
    void number(int row, int column, double v)
    {
        char buffer[32];
        const auto end = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::general, 15).ptr;
        m_out += "<c r=\"" + Column(column) + Digits(row) + "\"><v>" + std::string(buffer, end) + "</v></c>";
    }
    // Row 1 holds the 83 names, every later row one result; the end closes the sheet.
    void row(int r)
    {
        if (r > m_rows + 1) {
            m_out = "</sheetData></worksheet>";
            return;
        }
        m_out = "<row r=\"" + Digits(r) + "\">";
        if (m_data) {
            for (int c = 1; c <= 3; ++c)
                number(r, c, r * 0.25 + c);
            if (m_formulas)
                m_out += "<c r=\"D" + Digits(r) + "\"><f>A" + Digits(r) + "*2</f><v>1</v></c>";
        } else if (r == 1) {
            for (int c = 1; c <= 83; ++c)
                text(r, c, "Name" + Digits(c));
        } else {
            const std::string digest = QCryptographicHash::hash(QByteArray::number(r), QCryptographicHash::Sha256).toHex().toStdString();
            text(r, 1, "15.12.2026 06:" + Digits(r % 60) + ":" + Digits(r % 59));
            text(r, 2, "probe_" + Digits(r) + ".bmp");
            text(r, 3, "/home/lab/pictures/2026/series 12/");
            text(r, 4, "px");
            for (int c = 5; c <= 7; ++c)
                text(r, c, Digits((r * 7 + c) % 1000));
            for (int c = 8; c <= 10; ++c)
                number(r, c, 1234567.0 / (r + c));
            text(r, 11, "12,3456789012345");
            text(r, 12, "3,45678901234567");
            for (int c = 13; c <= 15; ++c)
                text(r, c, digest);
            text(r, 16, "VXPVdefault.ini");
            text(r, 17, "/home/lab/options");
            for (int c = 18; c <= 83; ++c)
                number(r, c, (r * 83.0 + c) / 7.0);
            if (m_formulas)
                m_out += "<c r=\"CH" + Digits(r) + "\" t=\"str\"><f>IF(E" + Digits(r) + "=\"\",\"\",E"
                    + Digits(r) + "*2)</f><v>" + Digits(r) + "</v></c>";
        }
        m_out += "</row>";
    }

    int m_rows;
    bool m_formulas;
    bool m_data;
    int m_next = 0;
    std::string m_out;
    std::size_t m_at = 0;
};

// What a fixture holds besides its result sheet.
enum Extra { Plain = 0, FormulaEveryRow = 1, LargeDataSheet = 2, LargeFormulaSheet = 3 };
constexpr int kLargeSheetRows = 200000;

// A result workbook of that many rows below the header, written once per size and kind into a folder
// kept for the run (or into the folder PELVANE_BENCH_FIXTURES names, where it is kept for later runs):
// plain, with a prepared formula in every result row, or with a second sheet of 200,000 rows of data
// (without or with a formula in each row) that the program never writes to.
QString Fixture(int rows, Extra extra = Plain)
{
    static QTemporaryDir temporary;
    static const QString folder = qEnvironmentVariableIsSet("PELVANE_BENCH_FIXTURES")
        ? qEnvironmentVariable("PELVANE_BENCH_FIXTURES") : temporary.path();
    static std::map<std::pair<int, int>, QString> made;
    if (const auto it = made.find({rows, extra}); it != made.end())
        return it->second;
    const QString file = folder + QStringLiteral("/rows%1-%2.xlsx").arg(rows).arg(extra);
    if (QFile::exists(file)) {
        made[{rows, extra}] = file;
        return file;
    }
    {
        auto book = Workbook::Create(QStringLiteral("Tabelle1"));
        book->Save(file);
    }
    // The new workbook's sheet replaced by the result sheet, and the data sheet added.
    int code = 0;
    zip_t* archive = zip_open(QFile::encodeName(file).constData(), 0, &code);
    ResultSheet sheet(rows, extra == FormulaEveryRow);
    zip_source_t* source = zip_source_function(archive, &ResultSheet::Callback, &sheet);
    const zip_int64_t index = zip_name_locate(archive, "xl/worksheets/sheet1.xml", 0);
    zip_file_replace(archive, static_cast<zip_uint64_t>(index), source, 0);
    zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 1);
    ResultSheet data(kLargeSheetRows, extra == LargeFormulaSheet, true);
    static const std::string workbook =
        "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" xmlns:r=\""
        "http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><sheets><sheet name=\"Tabelle1\" "
        "sheetId=\"1\" r:id=\"rId1\"/><sheet name=\"Daten\" sheetId=\"2\" r:id=\"rId9\"/></sheets></workbook>";
    static const std::string rels =
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship Id=\"rId1\" "
        "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" Target=\"worksheets/"
        "sheet1.xml\"/><Relationship Id=\"rId9\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
        "relationships/worksheet\" Target=\"worksheets/daten.xml\"/></Relationships>";
    if (extra == LargeDataSheet || extra == LargeFormulaSheet) {
        zip_source_t* dataSource = zip_source_function(archive, &ResultSheet::Callback, &data);
        const zip_int64_t added = zip_file_add(archive, "xl/worksheets/daten.xml", dataSource, 0);
        zip_set_file_compression(archive, static_cast<zip_uint64_t>(added), ZIP_CM_DEFLATE, 1);
        zip_file_replace(archive, static_cast<zip_uint64_t>(zip_name_locate(archive, "xl/workbook.xml", 0)),
                         zip_source_buffer(archive, workbook.data(), workbook.size(), 0), 0);
        zip_file_replace(archive, static_cast<zip_uint64_t>(zip_name_locate(archive, "xl/_rels/workbook.xml.rels", 0)),
                         zip_source_buffer(archive, rels.data(), rels.size(), 0), 0);
    }
    zip_close(archive);
    made[{rows, extra}] = file;
    return file;
}

bool CopyFile(const QString& from, const QString& to)
{
    QFile::remove(to);
    return QFile::copy(from, to);
}

void FillRecord(TResult& r, int n)
{
    r.Clear();
    r.AddString(QStringLiteral("DateTime"), QStringLiteral("15.12.2026 07:00:00"));
    r.AddString(QStringLiteral("FileName"), QStringLiteral("neu_%1.bmp").arg(n));
    r.AddString(QStringLiteral("FilePath"), QStringLiteral("/home/lab/pictures/2026/series 12/"));
    r.AddString(QStringLiteral("Unit"), QStringLiteral("px"));
    for (int i = 5; i <= 83; ++i)
        r.AddDouble(QStringLiteral("V%1").arg(i), i * 1.25);
}

// One result appended to a fixture, as a save does it (range 0: rows; range 1: what else it holds).
void BM_AppendResultRow(benchmark::State& state)
{
    const int rows = static_cast<int>(state.range(0));
    const QString fixture = Fixture(rows, static_cast<Extra>(state.range(1)));
    QTemporaryDir work;
    const QString file = work.filePath(QStringLiteral("results.xlsx"));
    long long peak = 0;
    int n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        CopyFile(fixture, file);
        const long long start = ResetPeak();
        state.ResumeTiming();
        TResult r;
        FillRecord(r, ++n);
        int status = -1;
        const bool ok = r.SaveToFileAsExcel(file, &status) && r.CloseExcel();
        state.PauseTiming();
        peak = std::max(peak, PeakBytes() - start);
        if (!ok)
            state.SkipWithError("the row was not appended");
        state.ResumeTiming();
    }
    auto book = Workbook::Open(file);
    if (!book || book->LastRow(0) != rows + 2)
        state.SkipWithError("the row is not where it belongs");
    state.counters["peak_MB"] = static_cast<double>(peak) / (1024.0 * 1024.0);
    state.counters["file_MB"] = static_cast<double>(QFile(fixture).size()) / (1024.0 * 1024.0);
}
BENCHMARK(BM_AppendResultRow)
    ->Args({10000, Plain})->Args({50000, Plain})->Args({100000, Plain})
    ->Args({10000, FormulaEveryRow})->Args({50000, FormulaEveryRow})->Args({100000, FormulaEveryRow})
    ->Args({10000, LargeDataSheet})->Args({10000, LargeFormulaSheet})
    ->Unit(benchmark::kMillisecond)->Iterations(3);

// Copying a fixture's file: what a sheet the program does not write may cost at most (besides a scan).
void BM_CopyWorkbookFile(benchmark::State& state)
{
    const QString fixture = Fixture(static_cast<int>(state.range(0)), static_cast<Extra>(state.range(1)));
    QTemporaryDir work;
    const QString file = work.filePath(QStringLiteral("copy.xlsx"));
    for (auto _ : state)
        CopyFile(fixture, file);
}
BENCHMARK(BM_CopyWorkbookFile)->Args({10000, Plain})->Args({10000, LargeDataSheet})->Unit(benchmark::kMillisecond)->Iterations(3);

// The parts of an append: the sheet read (its rows found), and the search for the first empty row.
void BM_ReadResultSheet(benchmark::State& state)
{
    const QString fixture = Fixture(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        auto book = Workbook::Open(fixture);
        benchmark::DoNotOptimize(book->LastRow(0));
        int row = 1;
        while (book->RowHasValue(0, row))
            ++row;
        benchmark::DoNotOptimize(row);
    }
}
BENCHMARK(BM_ReadResultSheet)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3);

// The sheet's part unpacked once.
void BM_UnpackSheetOnce(benchmark::State& state)
{
    const QString fixture = Fixture(static_cast<int>(state.range(0)));
    std::vector<char> in(1 << 18);
    for (auto _ : state) {
        int code = 0;
        zip_t* archive = zip_open(QFile::encodeName(fixture).constData(), ZIP_RDONLY, &code);
        zip_file_t* part = zip_fopen(archive, "xl/worksheets/sheet1.xml", 0);
        while (zip_fread(part, in.data(), in.size()) > 0)
            benchmark::DoNotOptimize(in.data());
        zip_fclose(part);
        zip_discard(archive);
    }
}
BENCHMARK(BM_UnpackSheetOnce)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3);

// The sheet's part unpacked and packed again once with zlib, as libzip packs it for the layer (level 1,
// the largest memory level) and with the checksum every packed part carries.
void BM_UnpackAndPackSheetOnce(benchmark::State& state)
{
    const int rows = static_cast<int>(state.range(0));
    const Extra extra = static_cast<Extra>(state.range(1));
    const QString fixture = Fixture(rows, extra);
    const char* part = extra == LargeDataSheet || extra == LargeFormulaSheet ? "xl/worksheets/daten.xml" : "xl/worksheets/sheet1.xml";
    std::vector<char> in(1 << 18), out(1 << 18);
    qint64 unpacked = 0;
    for (auto _ : state) {
        int code = 0;
        zip_t* archive = zip_open(QFile::encodeName(fixture).constData(), ZIP_RDONLY, &code);
        zip_file_t* in_part = zip_fopen(archive, part, 0);
        z_stream z{};
        deflateInit2(&z, 1, Z_DEFLATED, -MAX_WBITS, MAX_MEM_LEVEL, Z_DEFAULT_STRATEGY);
        uLong crc = crc32(0, nullptr, 0);
        unpacked = 0;
        for (;;) {
            const zip_int64_t n = zip_fread(in_part, in.data(), in.size());
            const int flush = n <= 0 ? Z_FINISH : Z_NO_FLUSH;
            z.next_in = reinterpret_cast<Bytef*>(in.data());
            z.avail_in = n > 0 ? static_cast<uInt>(n) : 0;
            crc = crc32(crc, z.next_in, z.avail_in);
            unpacked += n > 0 ? n : 0;
            do {
                z.next_out = reinterpret_cast<Bytef*>(out.data());
                z.avail_out = static_cast<uInt>(out.size());
                deflate(&z, flush);
                benchmark::DoNotOptimize(out.data());
            } while (z.avail_out == 0);
            if (n <= 0)
                break;
        }
        deflateEnd(&z);
        benchmark::DoNotOptimize(crc);
        zip_fclose(in_part);
        zip_discard(archive);
    }
    state.counters["unpacked_MB"] = static_cast<double>(unpacked) / (1024.0 * 1024.0);
}
BENCHMARK(BM_UnpackAndPackSheetOnce)
    ->Args({10000, Plain})->Args({50000, Plain})->Args({100000, Plain})
    ->Args({10000, FormulaEveryRow})->Args({50000, FormulaEveryRow})->Args({100000, FormulaEveryRow})
    ->Args({10000, LargeDataSheet})->Args({10000, LargeFormulaSheet})
    ->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    SilentDialogs silent;
    Dialogs::Install(&silent);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
