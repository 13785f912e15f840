#pragma once
// The text form of a double as the program writes it into result files and records: the general
// format with 15 significant digits, trailing zeros dropped, the locale's decimal separator and no
// group separator. A value whose decimal exponent (d.ddd x 10^e) is below -4 or above 14 is written
// in exponent form: the mantissa, "E", the exponent without leading zeros and with a sign only when
// negative ("1E-5", "1,5E20"). Not-a-number and the infinities give "NAN", "INF" and "-INF".
#include "platform/Export.h"
#include <QByteArray>
#include <QLocale>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <cmath>
#include <limits>
#include <optional>
#include <string_view>

// With the current locale (QLocale()).
PLATFORM_API QString FloatToStr(double value);
PLATFORM_API QString FloatToStr(double value, const QLocale& locale);

// The exponent format: one digit, the separator, precision - 1 digits, "E", the exponent's sign and at
// least `digits` exponent digits ("5.00E-03").
PLATFORM_API QString FloatToStrExponent(double value, int precision, int digits);

// The fixed form of every number display and report (grids, histogram, detail view, test statistics,
// report cells): the value rounded to `decimals` decimals (exact halves away from zero) and written with
// them; a value whose whole part has more than `wholeDigits` digits in the exponent form with
// `wholeDigits` significant digits ("1.2346E+05"). No digit is written that the value does not have:
// 1314.98 with 2 decimals is "1314.98", never "1315.00". A value that rounds to zero has no sign; the
// current locale's decimal separator; not-a-number and the infinities as FloatToStr writes them.
PLATFORM_API QString FloatToStrFixed(double value, int wholeDigits, int decimals);
// The result grids' form of a value, which the histogram's axis and the test statistics share: a value
// above 0 and below 0.01 in the exponent form with 3 significant digits and at least `exponentDigits`
// exponent digits ("5.00E-03"), any other in the fixed form with 5 whole digits and `decimals` decimals.
PLATFORM_API QString FloatToStrGrid(double value, int decimals, int exponentDigits);
// A value with `significant` significant digits in the fixed form, trailing zeros dropped, the current
// locale's decimal separator and no group separator: 0.136363636 with 6 digits is "0.136364", 1e-4
// is "0.0001", 1234567.8 is "1234568" (the whole part is never cut). Values beyond 1e15 or below
// 1e-15 (in magnitude) as FloatToStr writes them.
PLATFORM_API QString FloatToStrSignificant(double value, int significant);

// A value with `decimals` decimals as FloatToStrFixed writes it (no exponent form below 1e18), with
// `point` as the decimal separator whatever the locale: for texts in a language of their own (a
// German message writes "13,0 mm" in an English window). With TrailingZeros::Drop the decimals' trailing
// zeros go, and the separator with them: 6.35, 5 and 4.2 to a hundredth.
enum class TrailingZeros { Keep, Drop };
PLATFORM_API QString FloatToStrDecimals(double value, int decimals, QChar point, TrailingZeros zeros);
// The general form with `significant` significant digits (1 to 17), as printf's "%g" writes it with
// the current locale's decimal separator and no group separator: the fixed form with trailing zeros
// dropped, or, where the decimal exponent is below -4 or not below `significant`, the exponent form
// with a lower-case "e", a sign and at least two exponent digits ("1e+06", "2,5e-05"). Exact halves
// round away from zero. Not-a-number and the infinities as FloatToStr writes them.
PLATFORM_API QString FloatToStrGeneral(double value, int significant);
// The double that a float's value written with 7 significant digits reads as: the digits the float
// holds, without those of its binary form (0.1f gives 0.1, not 0.100000001490116).
PLATFORM_API double FloatDigits(float value);

// A number text (IsNumberForm) with the current locale's decimal separator in place of the one it was
// written with ("1.0" is "1,0" in a German window); any other text as it is.
PLATFORM_API QString LocalisedNumberText(const QString& text);

// Float to integer by truncation toward zero; values beyond the int range saturate, NaN gives 0.
inline int TruncToInt(double v)
{
    if (std::isnan(v))
        return 0;
    if (v >= 2147483647.0)
        return std::numeric_limits<int>::max();
    if (v <= -2147483648.0)
        return std::numeric_limits<int>::min();
    return static_cast<int>(v);
}

// ---------------------------------------------------------------------------------------------------
// Reading number texts
//
// One reading for every number text of the program that a user types or a file stores: blanks around
// it, a sign, digits with at most one decimal separator, "." or "," whatever the locale, and an
// optional exponent ("1,5E-3"); no group separators. "2,5" and "2.5" are both 2.5 under every locale,
// so an option file reads the same wherever it was written. The C library's locale plays no part.

// Whether the text is exactly such a number, without blanks around it (its value may still lie beyond
// the range of a double).
PLATFORM_API bool IsNumberForm(QStringView text);
// The value of such a text, blanks around it allowed; none for any other text and for a value beyond
// the range of a double.
PLATFORM_API std::optional<double> ReadNumber(QStringView text);

// A text typed under a locale whose decimal separator is the comma that reads as that locale's
// grouping of thousands: a sign, one to three digits (not a lone 0), groups of a point and three
// digits, then optionally the comma and decimals: "2.200", "3.000.000", "-12.500,5". Where a user
// types a number such a text is refused rather than read as 2.2; "0.125" and "1.5" are no grouping,
// and under a locale with a decimal point nothing is.
PLATFORM_API bool IsGroupedNumber(QStringView text, const QLocale& locale = QLocale());
// How a grouped text is typed instead: first without the group separators ("2200", "-12500,5"); then,
// for a text of one point and no comma, with the locale's decimal separator in the point's place and
// the trailing zeros dropped ("2,2"; "2.000" gives "2"). Empty for a text that is no grouping.
PLATFORM_API QStringList UngroupedForms(QStringView text, const QLocale& locale = QLocale());

// The strict reading of a number as a file format stores it in the C form (a workbook cell's value):
// blanks around it allowed, a point as the decimal separator. False for anything else.
PLATFORM_API bool ReadCNumber(std::string_view text, double* value);
// A finite value in that C form with the fewest digits that read back as the same double ("0.1",
// "1e+20", "-2.5e-07").
PLATFORM_API QByteArray WriteCNumber(double value);
