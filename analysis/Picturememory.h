#pragma once
// Memory for pictures: what the process may still take, what one picture costs on its way from the
// file through the analysis to the marked pictures, and the checks that turn a picture-sized
// allocation that failed into an exception instead of a crash.
//
// A copy of a picture that Qt cannot allocate is a null QImage (or a null pointer from bits()); every
// step that makes or writes such a copy passes it through Require or Bits, which throw
// PictureMemoryError (a std::bad_alloc). The commands of the main window catch it, say that memory ran
// out for a picture of this size (ShowShortage) and leave the window with its picture.
#include <QImage>
#include <QSize>
#include <QString>

#include <new>

class PictureMemoryError : public std::bad_alloc {
public:
    const char* what() const noexcept override { return "not enough memory for a picture"; }
};

namespace PictureMemory {

// Bytes the main road takes per pixel of a picture at its peak: the decoder's bitmap, the 24-bit
// conversion and the holder's 32-bit stream while it loads, then the views' drawing bitmaps, the grey
// and region planes with the analysis' working planes, the object labels, and the marked pictures.
constexpr qint64 PeakBytesPerPixel = 22;
// What the main road takes at its peak for a picture of width x height pixels.
qint64 MainRoadPeak(qint64 width, qint64 height);

// The bytes the process may still take: the least of what its address-space limit leaves beside what
// it holds already and of the system's available memory; -1 when neither is known.
qint64 Available();
// Tests: Available() gives bytes (a negative value: the real figure again).
void SetAvailableForTesting(qint64 bytes);

// Whether the main road of a picture of width x height pixels fits in what is available (true when
// that is not known). *need and *available receive the figures compared.
bool FitsMainRoad(qint64 width, qint64 height, qint64* need = nullptr, qint64* available = nullptr);

// Throws PictureMemoryError when picture is null (a copy that could not be allocated).
void Require(const QImage& picture);
// Throws PictureMemoryError when ok is false (an allocation reported as failed).
void Require(bool ok);
// The bits of a picture to write on, given memory of its own first where it shares it; throws
// PictureMemoryError when that copy cannot be made.
uchar* Bits(QImage& picture);

// Tests: the nth check from now that stands for an allocation (Require, and Bits where the picture
// shares its memory) fails as if memory had run out; 0 stops that.
void FailCheckForTesting(int nth);
// Tests: how many such checks ran since the last FailCheckForTesting.
int ChecksForTesting();

// The size of the picture on the main road, for the message (set where a picture is loaded).
void SetPictureSize(QSize size);
QSize PictureSize();

// The message that memory ran out for a picture of size (the picture on the main road when size is
// empty), in the user's language.
void ShowShortage(QSize size = QSize());
// The loader's refusal of a picture whose main road does not fit: name, size, need and available.
void ShowRefusal(const QString& fileName, qint64 width, qint64 height, qint64 need, qint64 available);

}  // namespace PictureMemory
