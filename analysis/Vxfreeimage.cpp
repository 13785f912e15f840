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
#include <QMetaObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <utility>
#include <cstdarg>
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

// FreeImage reports decoder trouble through a callback, and libtiff (which it uses) prints to the
// console unless its handlers are cleared. Both are silenced: every failure is reported by the loader.
void SilentFreeImageMessage(FREE_IMAGE_FORMAT, const char*) {}

void SilenceDecoders()
{
    static std::once_flag once;
    std::call_once(once, [] {
        FreeImage_SetOutputMessage(SilentFreeImageMessage);
        // libtiff is loaded with FreeImage; its handlers are global. A null handler prints nothing.
        using TiffHandler = void (*)(const char*, const char*, va_list);
        using SetTiffHandler = TiffHandler (*)(TiffHandler);
        for (const char* name : {"TIFFSetErrorHandler", "TIFFSetWarningHandler"}) {
            if (void* symbol = dlsym(RTLD_DEFAULT, name))
                reinterpret_cast<SetTiffHandler>(symbol)(nullptr);
        }
    });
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
    SilenceDecoders();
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

    FreeImageBitmap loaded;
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
        loaded.dib = FreeImage_Load(fif, path.constData(), 0);
    } catch (...) {
        Dialogs::ShowMessage(Quoted(name) + QStringLiteral(" File header does not match file extension!"));
        return {};
    }
    if (!loaded.dib || !FreeImage_HasPixels(loaded.dib)) {
        Dialogs::ShowMessage(Quoted(name) + QStringLiteral(" : File could not be read. File may be damaged."));
        return {};
    }

    const qint64 width = FreeImage_GetWidth(loaded.dib);
    const qint64 height = FreeImage_GetHeight(loaded.dib);
    if (!FitsAsBmp(width, height)) {
        ShowTooLarge(name, width, height);
        return {};
    }

    // A picture of 24 bits per pixel already is used as loaded (the conversion would only copy it).
    const bool is24 = FreeImage_GetImageType(loaded.dib) == FIT_BITMAP && FreeImage_GetBPP(loaded.dib) == 24;
    FreeImageBitmap converted(is24 ? nullptr : FreeImage_ConvertTo24Bits(loaded.dib));
    if (is24)
        std::swap(converted.dib, loaded.dib);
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

QString TVXFreeImage::LoadDicom(const QString& fileName)
{
    return ConvertDicom(fileName, ReadDicomSamples(fileName));
}

void TVXFreeImage::ParseDicomDump(const QString& dump, int* samples, int* frames)
{
    int s = 0;
    int f = 1;
    const qsizetype samplesAt = dump.indexOf(QLatin1String("(0028,0002)"));
    if (samplesAt >= 0)
        s = DumpValue(dump, samplesAt + 15, false);
    const qsizetype framesAt = dump.indexOf(QLatin1String("(0028,0008)"));
    if (framesAt >= 0)
        f = DumpValue(dump, framesAt + 15, true);
    if (samples)
        *samples = s;
    if (frames)
        *frames = f;
}

int TVXFreeImage::ReadDicomSamples(const QString& fileName)
{
    const QString dcmdump = FindConverter(QStringLiteral("dcmdump"));
    if (dcmdump.isEmpty()) {
        ShowConverterMissing(QStringLiteral("dcmdump"));
        return 0;
    }
    bool finished = false;
    const QStringList output =
        RunConsoleProgram(dcmdump, {QFileInfo(fileName).absoluteFilePath()}, true, &finished);
    if (!finished)
        return 0;
    int samples = 0;
    int frames = 1;
    ParseDicomDump(output.join(QString()), &samples, &frames);
    if (frames > 1)
        Dialogs::ShowMessage(QStringLiteral("Die DICOM-Datei enthält ") + QString::number(frames)
                             + QStringLiteral(" Bilder."));
    return samples;
}

QString TVXFreeImage::ConvertDicom(const QString& fileName, int samples)
{
    QString converter;
    QString extension;
    if (samples == 1) {
        converter = QStringLiteral("dcmp2pgm");
        extension = QStringLiteral(".pgm");
    } else if (samples > 1) {
        converter = QStringLiteral("dcm2pnm");
        extension = QStringLiteral(".bmp");
    } else {
        return {};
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
    QStringList arguments;
    if (samples > 1)
        arguments << QStringLiteral("+ob");
    arguments << input << QFileInfo(output).absoluteFilePath();
    bool finished = false;
    RunConsoleProgram(program, arguments, false, &finished);
    if (!finished) {
        // A converter that was stopped may have left half a picture.
        QFile::remove(output);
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
                                            bool* finished)
{
    WaitCursor cursor;
    QStringList result;
    if (finished)
        *finished = false;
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
    return result;
}
