#include "analysis/Vxfreeimage.h"

#include "platform/Dialogs.h"
#include "platform/Paths.h"
#include "platform/Services.h"

#include <FreeImage.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QCursor>
#include <QGuiApplication>
#include <QImageReader>
#include <QtEndian>
#include <QMetaObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <new>

#include <dlfcn.h>

TVXFreeImage* StartupFreeImage = nullptr;

namespace {

bool g_loaderMade = false;          // a loader has been made in this process
bool g_terminateRequested = false;  // the version warning was answered with Abort
QString g_pretendedVersion;         // tests: the version the library pretends to have
int g_converterTimeoutMs = 90000;

// More output than this from a converter is not kept (dcmdump writes a few kilobytes).
constexpr qsizetype kMaxConverterOutput = 64 * 1024 * 1024;

// FreeImage's own identifiers of the thirteen accepted types.
bool AcceptedType(FREE_IMAGE_FORMAT fif)
{
    switch (fif) {
    case FIF_BMP:     // 0
    case FIF_ICO:     // 1
    case FIF_JPEG:    // 2
    case FIF_KOALA:   // 4
    case FIF_PBM:     // 7
    case FIF_PCD:     // 9
    case FIF_PCX:     // 10
    case FIF_PGM:     // 11
    case FIF_PNG:     // 13
    case FIF_PPM:     // 14
    case FIF_RAS:     // 16
    case FIF_TARGA:   // 17
    case FIF_TIFF:    // 18
        return true;
    default:
        return false;
    }
}

// FreeImage reports decoder trouble (data that ends early, corrupt data) through its message
// callback. The callback only notes that a complaint came; the loader then fails the load with its
// own message. libtiff (which FreeImage uses) prints its own errors and warnings to the console, for
// valid files too (tags it does not know), unless its handlers are cleared: they are.
bool g_decoderComplained = false;

void NoteFreeImageMessage(FREE_IMAGE_FORMAT, const char*)
{
    g_decoderComplained = true;
}

void ListenToDecoders()
{
    static std::once_flag once;
    std::call_once(once, [] {
        FreeImage_SetOutputMessage(NoteFreeImageMessage);
        using TiffHandler = void (*)(const char*, const char*, va_list);
        using SetTiffHandler = TiffHandler (*)(TiffHandler);
        for (const char* name : {"TIFFSetErrorHandler", "TIFFSetWarningHandler"}) {
            if (void* symbol = dlsym(RTLD_DEFAULT, name))
                reinterpret_cast<SetTiffHandler>(symbol)(nullptr);
        }
    });
}

// A file read through FreeImage's handle interface that notes a read at the end of the file: a
// decoder that still wants data there has met a file that ends before its picture (or whose offsets
// point beyond its end); on a whole file no decoder reads past the last byte.
struct TrackedFile {
    std::FILE* file = nullptr;
    bool readAtEnd = false;
    explicit TrackedFile(const QByteArray& path) : file(std::fopen(path.constData(), "rb")) {}
    ~TrackedFile()
    {
        if (file)
            std::fclose(file);
    }
    TrackedFile(const TrackedFile&) = delete;
    TrackedFile& operator=(const TrackedFile&) = delete;

    static unsigned DLL_CALLCONV Read(void* buffer, unsigned size, unsigned count, fi_handle handle)
    {
        auto* t = static_cast<TrackedFile*>(handle);
        const size_t n = std::fread(buffer, size, count, t->file);
        if (n == 0 && size > 0 && count > 0)
            t->readAtEnd = true;
        return unsigned(n);
    }
    static int DLL_CALLCONV Seek(fi_handle handle, long offset, int origin)
    {
        return std::fseek(static_cast<TrackedFile*>(handle)->file, offset, origin);
    }
    static long DLL_CALLCONV Tell(fi_handle handle)
    {
        return std::ftell(static_cast<TrackedFile*>(handle)->file);
    }
};

// The size of a BMP file's information header (0 when the file is shorter).
quint32 BmpInfoHeaderSize(const QString& fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray head = file.read(18);
    if (head.size() < 18)
        return 0;
    return qFromLittleEndian<quint32>(head.constData() + 14);
}

// The hourglass while a console program runs; back to the previous cursor on every path.
class WaitCursor {
public:
    WaitCursor() : m_on(qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr)
    {
        if (m_on)
            QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    }
    ~WaitCursor()
    {
        if (m_on)
            QGuiApplication::restoreOverrideCursor();
    }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;

private:
    bool m_on;
};

struct FreeImageBitmap {
    FIBITMAP* dib = nullptr;
    explicit FreeImageBitmap(FIBITMAP* d = nullptr) : dib(d) {}
    ~FreeImageBitmap()
    {
        if (dib)
            FreeImage_Unload(dib);
    }
    FreeImageBitmap(const FreeImageBitmap&) = delete;
    FreeImageBitmap& operator=(const FreeImageBitmap&) = delete;
};

QString Quoted(const QString& fileName)
{
    return u'"' + fileName + u'"';
}

void ShowConverterMissing(const QString& name)
{
    Dialogs::ShowMessage(QStringLiteral("Datei ") + QDir(Paths::ProgramFolder()).filePath(name)
                         + QStringLiteral(" fehlt zum Auslesen von DICOM-Dateien."));
}

// A dcmtk program that failed on the user's DICOM file.
void ShowDicomFailed(const QString& fileName, const QString& program, int exitCode)
{
    const QString how = exitCode >= 0 ? QStringLiteral("ended with exit code %1").arg(exitCode)
                                      : QStringLiteral("ended abnormally");
    Dialogs::ShowMessage(Quoted(fileName) + QStringLiteral(" : DICOM file could not be converted (%1 %2).")
                                                .arg(program, how));
}

void ShowDamaged(const QString& fileName)
{
    Dialogs::ShowMessage(Quoted(fileName) + QStringLiteral(" : File could not be read. File may be damaged."));
}

void ShowTooLarge(const QString& fileName, qint64 width, qint64 height)
{
    Dialogs::ShowMessage(Quoted(fileName) + QStringLiteral(" : Picture too large (%1 x %2 pixels).")
                                                .arg(width)
                                                .arg(height));
}

// The integer value of the 8 characters at index from, trimmed (and stripped of its brackets);
// 0 when not a number.
int DumpValue(const QString& dump, qsizetype from, bool bracketed)
{
    QString text = dump.mid(from, 8).trimmed();
    if (bracketed)
        text = text.size() >= 2 ? text.mid(1, text.size() - 2) : QString();
    bool ok = false;
    const int value = text.toInt(&ok);
    return ok ? value : 0;
}

}  // namespace

TVXFreeImage::TVXFreeImage()
{
    ListenToDecoders();
    if (!g_loaderMade) {
        g_loaderMade = true;
        if (LibraryVersion() != ExpectedVersion()) {
            const QString text = QStringLiteral("Wrong version of freeimage.dll!\r\nVersion ") + ExpectedVersion()
                                 + QStringLiteral(" expected.\r\nProgram may run unstable.\r\n");
            const int answer = Dialogs::ApplicationMessageBox(text, Mb::AbortIgnore | Mb::IconWarning);
            if (answer == Mb::IdAbort) {
                g_terminateRequested = true;
                // Ends the program as soon as its message loop runs.
                if (QCoreApplication* app = QCoreApplication::instance())
                    QMetaObject::invokeMethod(app, &QCoreApplication::quit, Qt::QueuedConnection);
            }
        }
        return;
    }
    const QString folder = Paths::PrivateTempFolder();
    if (!folder.isEmpty())
        TempFolder = folder + u'/';
}

TVXFreeImage::~TVXFreeImage() = default;

QString TVXFreeImage::ExpectedVersion()
{
    return QStringLiteral("%1.%2.%3")
        .arg(FREEIMAGE_MAJOR_VERSION)
        .arg(FREEIMAGE_MINOR_VERSION)
        .arg(FREEIMAGE_RELEASE_SERIAL);
}

QString TVXFreeImage::LibraryVersion()
{
    if (!g_pretendedVersion.isEmpty())
        return g_pretendedVersion;
    const char* version = FreeImage_GetVersion();
    return version ? QString::fromLatin1(version) : QString();
}

bool TVXFreeImage::TerminateRequested()
{
    return g_terminateRequested;
}

int TVXFreeImage::ConverterTimeoutMs()
{
    return g_converterTimeoutMs;
}

void TVXFreeImage::SetConverterTimeoutMs(int ms)
{
    g_converterTimeoutMs = std::max(1, ms);
}

void TVXFreeImage::ResetVersionCheckForTesting(const QString& pretendedLibraryVersion)
{
    g_loaderMade = false;
    g_terminateRequested = false;
    g_pretendedVersion = pretendedLibraryVersion;
}

bool TVXFreeImage::FitsAsBmp(qint64 width, qint64 height)
{
    if (width <= 0 || height <= 0 || width > 0x7FFFFFFF || height > 0x7FFFFFFF)
        return false;
    const qint64 rowBytes = (3 * width + 3) & ~qint64(3);
    // 14-byte file header and 40-byte information header before the rows.
    return rowBytes <= (qint64(0x7FFFFFFF) - 54) / height;
}

QImage TVXFreeImage::LoadPicture(const QString& fileName)
{
    if (fileName.isEmpty() || !QFileInfo(fileName).isFile())
        return {};

    QString name = fileName;
    // A converted DICOM picture lives in a folder of its own that goes when this call ends, whatever
    // the outcome of the load.
    std::unique_ptr<QTemporaryDir> dicomFolder;
    const QString extension = QFileInfo(fileName).suffix().toUpper();
    if (extension == QLatin1String("DCM") || extension == QLatin1String("DC3")) {
        const QString base = Paths::PrivateTempFolder();
        if (!base.isEmpty())
            dicomFolder = std::make_unique<QTemporaryDir>(base + QStringLiteral("/dicom-XXXXXX"));
        if (!dicomFolder || !dicomFolder->isValid()) {
            Dialogs::ShowMessage(
                QStringLiteral("Temporärer Ordner für DICOM-Dateien kann nicht angelegt werden."));
            return {};
        }
        const QString savedTempFolder = TempFolder;
        TempFolder = dicomFolder->path() + u'/';
        name = LoadDicom(fileName);
        TempFolder = savedTempFolder;
        if (name.isEmpty() || !QFileInfo(name).isFile())
            return {};
    }

    const QByteArray path = QFile::encodeName(name);
    const FREE_IMAGE_FORMAT fif = FreeImage_GetFileType(path.constData(), 0);
    if (!AcceptedType(fif)) {
        Dialogs::ShowMessage(Quoted(name) + QStringLiteral(" : Unrecognized file format. File may be damaged."));
        return {};
    }

    // FreeImage 3.18 refuses the version 4 and 5 information headers that many programs write; Qt's
    // reader decodes them into the same 24-bit picture.
    if (fif == FIF_BMP) {
        const quint32 header = BmpInfoHeaderSize(name);
        if (header == 108 || header == 124)
            return LoadBmpThroughQt(name);
    }

    FreeImageBitmap loaded;
    bool readAtEnd = false;
    try {
        // Where the decoder can read the header alone, a picture too large to hold is refused before
        // its pixels are allocated.
        if (FreeImage_FIFSupportsNoPixels(fif)) {
            FreeImageBitmap header(FreeImage_Load(fif, path.constData(), FIF_LOAD_NOPIXELS));
            if (header.dib && !FitsAsBmp(FreeImage_GetWidth(header.dib), FreeImage_GetHeight(header.dib))) {
                ShowTooLarge(name, FreeImage_GetWidth(header.dib), FreeImage_GetHeight(header.dib));
                return {};
            }
        }
        TrackedFile file(path);
        if (file.file) {
            FreeImageIO io{TrackedFile::Read, nullptr, TrackedFile::Seek, TrackedFile::Tell};
            g_decoderComplained = false;
            loaded.dib = FreeImage_LoadFromHandle(fif, &io, &file, 0);
            readAtEnd = file.readAtEnd;
        }
    } catch (...) {
        Dialogs::ShowMessage(Quoted(name) + QStringLiteral(" File header does not match file extension!"));
        return {};
    }
    if (!loaded.dib || !FreeImage_HasPixels(loaded.dib) || g_decoderComplained || readAtEnd) {
        ShowDamaged(name);
        return {};
    }

    const qint64 width = FreeImage_GetWidth(loaded.dib);
    const qint64 height = FreeImage_GetHeight(loaded.dib);
    if (!FitsAsBmp(width, height)) {
        ShowTooLarge(name, width, height);
        return {};
    }

    FreeImageBitmap converted(FreeImage_ConvertTo24Bits(loaded.dib));
    if (!converted.dib || FreeImage_GetBPP(converted.dib) != 24
        || qint64(FreeImage_GetWidth(converted.dib)) != width || qint64(FreeImage_GetHeight(converted.dib)) != height) {
        Dialogs::ShowMessage(Quoted(name)
                             + QStringLiteral(" : Picture type not supported (it cannot be converted to 24 bits"
                                              " per pixel)."));
        return {};
    }

    QImage picture;
    try {
        picture = QImage(int(width), int(height), QImage::Format_BGR888);
    } catch (const std::bad_alloc&) {
        picture = QImage();
    }
    if (picture.isNull()) {
        ShowTooLarge(name, width, height);
        return {};
    }
    // FreeImage keeps the rows bottom-up, each pixel as blue, green, red: the bytes of Format_BGR888.
    const size_t rowBytes = size_t(width) * 3;
    for (int y = 0; y < int(height); ++y) {
        const BYTE* source = FreeImage_GetScanLine(converted.dib, int(height) - 1 - y);
        std::memcpy(picture.scanLine(y), source, rowBytes);
    }
    return picture;
}

QImage TVXFreeImage::LoadBmpThroughQt(const QString& name)
{
    QImageReader reader(name, "bmp");
    const QSize size = reader.size();
    if (size.isValid() && !FitsAsBmp(size.width(), size.height())) {
        ShowTooLarge(name, size.width(), size.height());
        return {};
    }
    QImage picture;
    if (!reader.read(&picture) || picture.isNull()) {
        ShowDamaged(name);
        return {};
    }
    return picture.convertToFormat(QImage::Format_BGR888);
}

QString TVXFreeImage::LoadDicom(const QString& fileName)
{
    return ConvertDicom(fileName, ReadDicomSamples(fileName));
}

void TVXFreeImage::ParseDicomDump(const QString& dump, int* samples, int* frames, int* rows, int* columns, bool* jpeg)
{
    const auto value = [&dump](const char* tag, int absent, bool bracketed) {
        const qsizetype at = dump.indexOf(QLatin1String(tag));
        return at >= 0 ? DumpValue(dump, at + 15, bracketed) : absent;
    };
    if (samples)
        *samples = value("(0028,0002)", 0, false);
    if (frames)
        *frames = value("(0028,0008)", 1, true);
    if (rows)
        *rows = value("(0028,0010)", 0, false);
    if (columns)
        *columns = value("(0028,0011)", 0, false);
    if (jpeg) {
        // "(0002,0010) UI =JPEGBaseline ..." (or the bare UID): the JPEG processes 1.2.840.10008.1.2.4.50
        // to .70; JPEG-LS (.80, .81) and JPEG 2000 (.90 and up) are other decoders.
        *jpeg = false;
        const qsizetype at = dump.indexOf(QLatin1String("(0002,0010)"));
        if (at >= 0) {
            const QString syntax = dump.mid(at + 15, 40).section(u' ', 0, 0).remove(u'[').remove(u']');
            if (syntax.startsWith(QLatin1String("=JPEG")))
                *jpeg = !syntax.startsWith(QLatin1String("=JPEGLS")) && !syntax.startsWith(QLatin1String("=JPEG2000"));
            else if (syntax.startsWith(QLatin1String("1.2.840.10008.1.2.4."))) {
                const int process = syntax.mid(20).toInt();
                *jpeg = process >= 50 && process <= 70;
            }
        }
    }
}

int TVXFreeImage::ReadDicomSamples(const QString& fileName)
{
    DicomJpeg = false;
    const QString dcmdump = FindConverter(QStringLiteral("dcmdump"));
    if (dcmdump.isEmpty()) {
        ShowConverterMissing(QStringLiteral("dcmdump"));
        return 0;
    }
    bool finished = false;
    int exitCode = -1;
    const QStringList output =
        RunConsoleProgram(dcmdump, {QFileInfo(fileName).absoluteFilePath()}, true, &finished, &exitCode);
    if (!finished)
        return 0;
    int samples = 0, frames = 1, rows = 0, columns = 0;
    bool jpeg = false;
    ParseDicomDump(output.join(QString()), &samples, &frames, &rows, &columns, &jpeg);
    // A converter would write the whole picture before the loader could refuse it.
    if (rows > 0 && columns > 0 && !FitsAsBmp(columns, rows)) {
        ShowTooLarge(fileName, columns, rows);
        return 0;
    }
    if (exitCode != 0) {
        ShowDicomFailed(fileName, QStringLiteral("dcmdump"), exitCode);
        return 0;
    }
    if (frames > 1)
        Dialogs::ShowMessage(QStringLiteral("Die DICOM-Datei enthält ") + QString::number(frames)
                             + QStringLiteral(" Bilder."));
    DicomJpeg = jpeg;
    return samples;
}

QString TVXFreeImage::ConvertDicom(const QString& fileName, int samples)
{
    QString converter;
    QString extension;
    QStringList options;
    if (samples == 1) {
        converter = QStringLiteral("dcmp2pgm");
        extension = QStringLiteral(".pgm");
    } else if (samples > 1) {
        converter = QStringLiteral("dcm2pnm");
        extension = QStringLiteral(".bmp");
        options << QStringLiteral("+ob");
    } else {
        return {};
    }
    if (DicomJpeg) {
        // dcmj2pnm decodes JPEG-compressed pixels; grey pictures are written as ASCII PGM, the kind
        // of PGM the loader accepts (its default, raw PGM, is refused).
        converter = QStringLiteral("dcmj2pnm");
        if (samples == 1)
            options << QStringLiteral("+opb");
    }
    const QString program = FindConverter(converter);
    if (program.isEmpty()) {
        ShowConverterMissing(converter);
        return {};
    }

    QString folder = TempFolder;
    if (folder.isEmpty()) {
        folder = Paths::PrivateTempFolder();
        if (folder.isEmpty())
            return {};
        folder += u'/';
    }
    const QString base = folder + QFileInfo(fileName).fileName();
    int n = 1;
    while (QFileInfo::exists(base + QString::number(n) + extension))
        ++n;
    const QString output = base + QString::number(n) + extension;

    const QString input = QFileInfo(fileName).absoluteFilePath();
    QStringList arguments = options;
    arguments << input << QFileInfo(output).absoluteFilePath();
    bool finished = false;
    int exitCode = -1;
    RunConsoleProgram(program, arguments, false, &finished, &exitCode);
    if (!finished) {
        // A converter that was stopped may have left half a picture.
        QFile::remove(output);
        return {};
    }
    if (exitCode != 0 || !QFileInfo(output).isFile()) {
        QFile::remove(output);
        ShowDicomFailed(fileName, converter, exitCode);
        return {};
    }
    return output;
}

QString TVXFreeImage::FindConverter(const QString& name)
{
    const QFileInfo beside(QDir(Paths::ProgramFolder()).filePath(name));
    if (beside.isFile() && beside.isExecutable())
        return beside.absoluteFilePath();
    // Never the current folder: relative PATH entries are skipped.
    QStringList folders;
    for (const QString& entry : qEnvironmentVariable("PATH").split(u':', Qt::SkipEmptyParts)) {
        if (QDir::isAbsolutePath(entry))
            folders << entry;
    }
    if (folders.isEmpty())
        return {};
    return QStandardPaths::findExecutable(name, folders);
}

QStringList TVXFreeImage::RunConsoleProgram(const QString& program, const QStringList& arguments, bool collect,
                                            bool* finished, int* exitCode)
{
    WaitCursor cursor;
    QStringList result;
    if (finished)
        *finished = false;
    if (exitCode)
        *exitCode = -1;
    Services::Pump();

    const int limit = g_converterTimeoutMs;
    QDeadlineTimer deadline(limit);
    auto remainingMs = [&deadline] {
        return int(std::clamp<qint64>(deadline.remainingTime(), 1, std::numeric_limits<int>::max()));
    };
    QProcess process;
    if (collect) {
        process.setProcessChannelMode(QProcess::MergedChannels);
    } else {
        process.setStandardOutputFile(QProcess::nullDevice());
        process.setStandardErrorFile(QProcess::nullDevice());
    }
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(program, arguments, QIODevice::ReadOnly);
    if (!process.waitForStarted(remainingMs())) {
        process.kill();
        process.waitForFinished(5000);
        return result;
    }
    Services::Pump();

    QByteArray output;
    auto drain = [&] {
        if (!collect)
            return;
        const QByteArray chunk = process.readAll();
        if (output.size() < kMaxConverterOutput)
            output += chunk.left(kMaxConverterOutput - output.size());
    };
    bool timedOut = false;
    for (;;) {
        drain();
        if (process.state() == QProcess::NotRunning)
            break;
        if (deadline.hasExpired()) {
            timedOut = true;
            break;
        }
        // Wakes for output; a program that closed its output but runs on is waited for to the limit.
        if (!process.waitForReadyRead(remainingMs()) && process.state() != QProcess::NotRunning)
            process.waitForFinished(remainingMs());
    }
    if (timedOut) {
        process.kill();
        process.waitForFinished(5000);
        Dialogs::ShowMessage(QStringLiteral("Programm %1 hat nach %2 Sekunden nicht geantwortet und wurde beendet.")
                                 .arg(program, QString::number(limit / 1000.0)));
        return result;
    }
    drain();
    if (collect)
        result << QString::fromLocal8Bit(output);
    if (finished)
        *finished = true;
    if (exitCode)
        *exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return result;
}
