// Number texts: the option store's float parser, the tolerant parser, ini integers, the text of a
// double written into result files, and message formats. A number's text parses back to the number.
#include "fuzz/FuzzTarget.h"
#include "platform/IniFile.h"
#include "platform/MessageFormat.h"
#include "platform/Numbers.h"
#include "settings/Options.h"
#include "settings/Vxutil_core.h"

#include <cmath>
#include <cstring>

namespace {

bool Close(double a, double b)
{
    return a == b || std::fabs(a - b) <= 1e-14 * std::max(std::fabs(a), std::fabs(b));
}

}  // namespace

FUZZ_TARGET(numbers)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));

    const double parsed = TFormOptions::ParseFloat(text, false);
    if (parsed != TFormOptions::NoNumber && std::isfinite(parsed)) {
        const QString written = FloatToStr(parsed, QLocale::c());
        FUZZ_CHECK_SAY(Close(TFormOptions::ParseFloat(written, false), parsed), text + QStringLiteral(" -> ") + written);
        (void)TruncToInt(parsed);
    }
    bool error = false;
    const double tolerant = StrToFloatTolerant(text, -7.0, &error);
    FUZZ_CHECK(!error || tolerant == -7.0);

    int integer = 0;
    if (IniFile::parseInteger(text, integer)) {
        int back = integer == 0 ? 1 : 0;
        FUZZ_CHECK(IniFile::parseInteger(QString::number(integer), back) && back == integer);
    }

    // The input's first eight bytes as a double: its text reads back within 15 digits.
    if (size >= 8) {
        double value = 0;
        std::memcpy(&value, data, sizeof value);
        const QString c = FloatToStr(value, QLocale::c());
        // Rounded to 15 digits, the largest doubles (above 1.797693134862315E308) give a text beyond
        // the double range; subnormal values keep fewer digits than 15.
        if (std::isfinite(value) && std::fabs(value) < 1.797693134862315e308) {
            bool ok = false;
            const double back = QLocale::c().toDouble(c, &ok);
            FUZZ_CHECK_SAY((ok && Close(back, value)) || (std::fabs(value) < 1e-300 && std::fabs(back) < 1e-300), c);
        } else if (!std::isfinite(value)) {
            FUZZ_CHECK(c == QStringLiteral("NAN") || c == QStringLiteral("INF") || c == QStringLiteral("-INF"));
        }
        const QString german = FloatToStr(value, QLocale(QLocale::German, QLocale::Germany));
        FUZZ_CHECK(german.size() == c.size() && !german.contains(u'.'));
    }

    // A message format: "%s" takes the arguments in turn, nothing else grows the text.
    const QStringList args = {QStringLiteral("A"), QStringLiteral("B")};
    const QString message = FormatMessage(text, args);
    FUZZ_CHECK(message.size() <= text.size());
    FUZZ_CHECK(FormatMessage(text, {}).size() <= text.size());
    return 0;
}
