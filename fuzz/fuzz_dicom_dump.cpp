// The DICOM tag dump: any text read as dcmdump's listing. The values found are those of the first
// occurrence of each tag, read in full, and the parse never fails on any text.
#include "analysis/Vxfreeimage.h"
#include "fuzz/FuzzTarget.h"

FUZZ_TARGET(dicom_dump)
{
    const QString dump = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    int samples = -7, frames = -7;
    TVXFreeImage::ParseDicomDump(dump, &samples, &frames);
    FUZZ_CHECK(samples != -7 && frames != -7);
    if (!dump.contains(QStringLiteral("(0028,0002)")))
        FUZZ_CHECK(samples == 0);
    if (!dump.contains(QStringLiteral("(0028,0008)")))
        FUZZ_CHECK(frames == 1);
    // A dump that begins with a line of each tag as dcmdump lays it out gives exactly its values.
    const int s1 = samples < 0 ? 0 : samples, f1 = frames < 1 ? 1 : frames;
    const QString lines = QStringLiteral("(0028,0002) US %1").arg(s1).leftJustified(52) + QStringLiteral("#   2, 1 SamplesPerPixel\n")
        + QStringLiteral("(0028,0008) IS [%1]").arg(f1).leftJustified(52) + QStringLiteral("#   2, 1 NumberOfFrames\n");
    int s2 = -1, f2 = -1;
    TVXFreeImage::ParseDicomDump(lines + dump, &s2, &f2);
    FUZZ_CHECK_SAY(s2 == s1 && f2 == f1, lines);
    return 0;
}
