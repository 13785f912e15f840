#pragma once
// Turns a picture file into a 24-bit bitmap through the FreeImage library.
//
// The type of a file comes from its contents, never from its extension; thirteen of FreeImage's types
// are accepted (BMP, ICO, JPEG, KOALA, PBM, PCD, PCX, PGM, PNG, PPM, RAS, TARGA, TIFF). Files named
// ".dcm" or ".dc3" are DICOM files: dcmtk's console programs (dcmdump, dcmp2pgm, dcm2pnm; looked for
// beside the program first, then on PATH) convert them into a PGM or BMP file in a private temporary
// folder, which is then loaded like any other picture and removed afterwards.
//
// The loader's messages are built in and go to the plain message box of the dialog seam.
// A loader is made for every file loaded. The first loader of the process checks that the FreeImage
// library found at run time is the version the program was compiled against.
#include <QImage>
#include <QString>
#include <QStringList>

class TVXFreeImage {
public:
    // The first construction in the process checks the library version (warning box, Abort or Ignore);
    // every later one fills TempFolder.
    TVXFreeImage();
    virtual ~TVXFreeImage();
    TVXFreeImage(const TVXFreeImage&) = delete;
    TVXFreeImage& operator=(const TVXFreeImage&) = delete;

    // A 24-bit picture (QImage::Format_BGR888), or a null image when the file cannot be loaded.
    // Every failure shows its reason, except a file that does not exist and a DICOM file without
    // samples per pixel. With bottomUp given, the picture's rows may be left in the decoder's order,
    // bottom-up, which *bottomUp then tells (a reader that turns them anyway spares a pass).
    QImage LoadPicture(const QString& fileName, bool* bottomUp = nullptr);

    // A BMP file with a version 4 or 5 information header, read by Qt's reader into a 24-bit picture;
    // a null image (after the damaged-file or too-large message) when it cannot be read.
    QImage LoadBmpThroughQt(const QString& name);
    // Samples per pixel of a DICOM file, read from the tag dump; 0 when the tag is absent. A picture
    // whose rows and columns exceed the size limit (message) and a dump that fails (message naming
    // the file) give 0 too, before any converter runs. Notes whether the pixels are JPEG-compressed.
    int ReadDicomSamples(const QString& fileName);
    // Runs the converter that fits the samples per pixel into TempFolder (dcmj2pnm for JPEG-compressed
    // pixels): the output path, or an empty text when nothing was converted; a converter that fails
    // or writes no file is reported with a message naming the DICOM file.
    QString ConvertDicom(const QString& fileName, int samples);
    // Runs a console program with an argument list (no shell) and returns its whole output (standard
    // output and standard error) as one item when collect is true, an empty list otherwise. A program
    // that runs longer than ConverterTimeoutMs is killed; then a message is shown and *finished is
    // false. *finished is false too when the program could not be started.
    // *exitCode receives the program's exit code (-1 when it crashed, was killed or did not start).
    QStringList RunConsoleProgram(const QString& program, const QStringList& arguments, bool collect,
                                  bool* finished = nullptr, int* exitCode = nullptr);

    // Where converted DICOM pictures are written (ends with "/"); empty for the start-up loader.
    QString TempFolder;
    // Set by ReadDicomSamples: the last dumped file holds JPEG-compressed pixels.
    bool DicomJpeg = false;
    // Set by ReadDicomSamples: the bits each stored value of the last dumped file uses, (0028,0101);
    // 0 when absent.
    int DicomBitsStored = 0;
    // The largest stored value of a grey DICOM file's pixels, as dcm2pnm reports it (after the
    // modality rescale); false when it cannot be told.
    bool ReadDicomLargestValue(const QString& fileName, qint64* largest);

    // --- Helpers, public for the program's start-up and for tests --------------------------------

    // The values of the tags (0028,0002) and (0028,0008) in a dcmdump listing: the first occurrence of
    // each over the whole text; samples 0 and frames 1 when absent or not a number. Rows (0028,0010)
    // and columns (0028,0011) likewise (0 when absent); jpeg: the transfer syntax (0002,0010) is one
    // of the JPEG syntaxes that dcmj2pnm decodes.
    // Each value is read whole (saturated to the int range). bitsAllocated: (0028,0100), bitsStored:
    // (0028,0101), 0 when absent.
    static void ParseDicomDump(const QString& dump, int* samples, int* frames, int* rows = nullptr,
                               int* columns = nullptr, bool* jpeg = nullptr, int* bitsAllocated = nullptr,
                               int* bitsStored = nullptr);
    // The "maximum pixel value" of dcm2pnm's image details (-v -im); false when it names none.
    static bool ParseDicomLargestValue(const QString& details, qint64* largest);
    // The open dialog's filter ("Text|*.a; *.b|...") widened to the files this loader reads: a pattern
    // "*.jpg" or "*.tif" also takes ".jpeg" or ".tiff" (as the short names of those files matched them
    // on Windows), and the first entry of several patterns (the one for every picture) takes the DICOM
    // files. The texts of the entries stay as they are.
    static QString OpenFilter(const QString& filter);
    // A converter's path: beside the program, else on PATH (absolute entries only); empty when absent.
    static QString FindConverter(const QString& name);
    // The version this program was compiled against ("3.18.0") and the one loaded at run time.
    static QString ExpectedVersion();
    static QString LibraryVersion();
    // True after the version warning was answered with Abort: the program ends as soon as its message
    // loop runs (a quit is queued); start-up code that has not reached the loop yet may test this.
    static bool TerminateRequested();

    // Longest run of a console program, in milliseconds (90 000). Tests lower it.
    static int ConverterTimeoutMs();
    static void SetConverterTimeoutMs(int ms);
    // Tests: forget that a loader was made (the next one checks the version again), and pretend the
    // library reports the given version (empty: the real one).
    static void ResetVersionCheckForTesting(const QString& pretendedLibraryVersion = QString());

    // Whether a JPEG file's data can back its picture: every scan of DC coefficients holds a bit per
    // block at least (read from the markers alone), and the entropy data of a sequential file decodes
    // without a warning or an error (scaled to an eighth, one row at a time, so the whole picture is
    // never allocated).
    static bool JpegDataComplete(const uchar* data, qint64 size);

    // Largest picture accepted: its 24-bit BMP file must fit in 2 GiB - 1 bytes.
    static bool FitsAsBmp(qint64 width, qint64 height);
    // Memory all full-size copies of one picture may take together (4 GiB).
    static constexpr qint64 MaxPictureMemory = qint64(4) << 30;
    // Whether a picture fits as a BMP and every full-size copy the program keeps of it at once (the
    // decoder's bitmap at its bits per pixel, the 24-bit conversion, the loaded picture, the holder's
    // BMP file and the view's 32-bit bitmap) fits in MaxPictureMemory, beside decoderBytes that the
    // decoder holds while it reads (a progressive JPEG's coefficients).
    static bool FitsInMemory(qint64 width, qint64 height, int sourceBitsPerPixel, qint64 decoderBytes = 0);
};

// The loader made at program start (it checks the library version); never used to load.
extern TVXFreeImage* StartupFreeImage;
