#include "platform/TextCodec.h"

#include <QStringDecoder>

QString DecodeWindows1252(const QByteArray& bytes)
{
    // 0x80 .. 0x9F of Windows-1252; 0 marks the five unassigned places (kept as the C1 control).
    static const char16_t high[32] = {
        0x20AC, 0, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0, 0x017D, 0,
        0, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0, 0x017E, 0x0178,
    };
    QString out;
    out.resize(bytes.size());
    QChar* p = out.data();
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (c >= 0x80 && c <= 0x9F && high[c - 0x80] != 0)
            p[i] = QChar(high[c - 0x80]);
        else
            p[i] = QChar(c);
    }
    return out;
}

QString DecodeText(const QByteArray& bytes)
{
    // A byte-order mark is a character here: callers strip the one at the start of a file themselves,
    // and a line that begins with one must read back as it was written.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString text = utf8.decode(bytes);
    if (!utf8.hasError())
        return text;
    return DecodeWindows1252(bytes);
}
