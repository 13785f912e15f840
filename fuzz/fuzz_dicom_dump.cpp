// The DICOM tag dump: any text read as dcmdump's listing. The parse never fails; a tag that is absent
// gives its default; and a value read from a well-formed line is the whole value, whatever its length.
#include "analysis/Vxfreeimage.h"
#include "fuzz/FuzzTarget.h"

#include <climits>
#include <cstring>

FUZZ_TARGET(dicom_dump)
{
    const QString dump = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    int samples = -7, frames = -7, rows = -7, columns = -7, bits = -7;
    bool jpeg = false;
    TVXFreeImage::ParseDicomDump(dump, &samples, &frames, &rows, &columns, &jpeg, &bits);
    FUZZ_CHECK(samples != -7 && frames != -7 && rows != -7 && columns != -7 && bits != -7);
    if (!dump.contains(QStringLiteral("(0028,0002)")))
        FUZZ_CHECK(samples == 0);
    if (!dump.contains(QStringLiteral("(0028,0008)")))
        FUZZ_CHECK(frames == 1);
    if (!dump.contains(QStringLiteral("(0028,0010)")))
        FUZZ_CHECK(rows == 0);

    // The input's first bytes as two numbers, written as dcmdump lays them out, in front of the dump.
    qint64 a = 0, b = 0;
    if (size >= 16) {
        std::memcpy(&a, data, 8);
        std::memcpy(&b, data + 8, 8);
    }
    const auto line = [](const char* tag, const QString& value) {
        return (QLatin1String(tag) + value).leftJustified(52) + QStringLiteral("#   2, 1 Name\n");
    };
    const QString front = line("(0028,0008) IS ", u'[' + QString::number(a) + u']')
                          + line("(0028,0010) US ", QString::number(b));
    int f2 = 0, r2 = 0;
    TVXFreeImage::ParseDicomDump(front + dump, nullptr, &f2, &r2);
    const auto saturated = [](qint64 v) { return int(std::clamp<qint64>(v, INT_MIN, INT_MAX)); };
    FUZZ_CHECK_SAY(f2 == saturated(a) && r2 == saturated(b), front);
    return 0;
}
