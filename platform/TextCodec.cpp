#include "platform/TextCodec.h"

#include <QStringDecoder>

#include <algorithm>
#include <iterator>

namespace {

// 0x80 .. 0x9F of Windows-1252; 0 marks the five unassigned places (kept as the C1 control).
constexpr char16_t high[32] = {
    0x20AC, 0, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0, 0x017D, 0,
    0, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0, 0x017E, 0x0178,
};

}  // namespace

QString DecodeWindows1252(const QByteArray& bytes)
{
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

bool EncodeWindows1252(const QString& text, QByteArray& bytes)
{
    bytes.resize(text.size());
    char* p = bytes.data();
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < 0x80 || (c >= 0xA0 && c <= 0xFF) || (c >= 0x80 && c <= 0x9F && high[c - 0x80] == 0)) {
            p[i] = static_cast<char>(c);
            continue;
        }
        const char16_t* hit = std::find(std::begin(high), std::end(high), c);
        if (hit == std::end(high))
            return false;
        p[i] = static_cast<char>(0x80 + (hit - std::begin(high)));
    }
    return true;
}

QString DecodeText(const QByteArray& bytes, bool* windows1252)
{
    // A byte-order mark is a character here: callers strip the one at the start of a file themselves,
    // and a line that begins with one must read back as it was written.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString text = utf8.decode(bytes);
    if (windows1252)
        *windows1252 = utf8.hasError();
    if (!utf8.hasError())
        return text;
    return DecodeWindows1252(bytes);
}
