#pragma once
// The text form of a double as the program writes it into result files and records: the general
// format with 15 significant digits, trailing zeros dropped, the locale's decimal separator and no
// group separator. A value whose decimal exponent (d.ddd x 10^e) is below -4 or above 14 is written
// in exponent form: the mantissa, "E", the exponent without leading zeros and with a sign only when
// negative ("1E-5", "1,5E20"). Not-a-number and the infinities give "NAN", "INF" and "-INF".
#include "platform/Export.h"
#include <QLocale>
#include <QString>

// With the current locale (QLocale()).
PLATFORM_API QString FloatToStr(double value);
PLATFORM_API QString FloatToStr(double value, const QLocale& locale);
