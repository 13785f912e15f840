#include "platform/Numbers.h"

#include <QLocale>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>
#include <string_view>

// Every digit here comes from std::to_chars, which writes the same digits and a point whatever the C
// library's locale (printf writes a comma under a German LC_NUMERIC). Its scientific and fixed forms
// with a precision are exact and correctly rounded, halves to even, as printf's "%.*e" and "%.*f" are.

namespace {

// The scientific form of a finite value, "-d.ddde+XX", with `precision` digits after the point.
std::string Scientific(double value, int precision)
{
    char buffer[128];   // sign, digit, point, up to 70 digits, exponent
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific, precision);
    return std::string(buffer, result.ptr);
}

// The fixed form of a finite value below 1e19, with `decimals` digits after the point.
std::string Fixed(double value, int decimals)
{
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    return std::string(buffer, result.ptr);
}

// The decimal exponent of a scientific form ("1.5e+03" -> 3).
int ExponentOf(const std::string& scientific)
{
    const std::size_t e = scientific.find('e');
    std::size_t from = e + 1;
    if (from < scientific.size() && scientific[from] == '+')
        ++from;   // from_chars takes a minus sign only
    int exponent = 0;
    std::from_chars(scientific.data() + from, scientific.data() + scientific.size(), exponent);
    return exponent;
}

// The mantissa's digits of a scientific form, without sign and point ("-1.25e+02" -> "125").
std::string MantissaDigits(const std::string& scientific)
{
    std::string digits;
    for (const char c : std::string_view(scientific).substr(0, scientific.find('e')))
        if (c >= '0' && c <= '9')
            digits += c;
    return digits;
}

}  // namespace

QString FloatToStr(double value)
{
    return FloatToStr(value, QLocale());
}

QString FloatToStr(double value, const QLocale& locale)
{
    if (std::isnan(value))
        return QStringLiteral("NAN");
    if (std::isinf(value))
        return value < 0 ? QStringLiteral("-INF") : QStringLiteral("INF");
    if (value == 0.0)
        return QStringLiteral("0");

    // 15 significant digits, correctly rounded: "-d.ddddddddddddddde+XX".
    const std::string text = Scientific(value, 14);
    const bool negative = value < 0;
    std::string digits = MantissaDigits(text);
    const int exponent = ExponentOf(text);
    while (digits.size() > 1 && digits.back() == '0')
        digits.pop_back();

    const QString separator = locale.decimalPoint();
    QString out;
    if (negative)
        out += u'-';
    const int count = static_cast<int>(digits.size());
    if (exponent < -4 || exponent > 14) {
        out += QLatin1Char(digits[0]);
        if (count > 1) {
            out += separator;
            out += QString::fromLatin1(digits.data() + 1, count - 1);
        }
        out += u'E';
        out += QString::number(exponent);
    } else if (exponent < 0) {
        out += u'0';
        out += separator;
        out += QString(-exponent - 1, u'0');
        out += QString::fromLatin1(digits.data(), count);
    } else {
        const int whole = exponent + 1;
        if (count <= whole) {
            out += QString::fromLatin1(digits.data(), count);
            out += QString(whole - count, u'0');
        } else {
            out += QString::fromLatin1(digits.data(), whole);
            out += separator;
            out += QString::fromLatin1(digits.data() + whole, count - whole);
        }
    }
    return out;
}

namespace {

// The localised decimal separator in place of '.'.
QString Localised(QString text)
{
    const QString point = QLocale().decimalPoint();
    if (point != QStringLiteral("."))
        text.replace(u'.', point);
    return text;
}

// An exact half at the rounding position (a > 0, keeping `significant` significant digits): the
// platform's conversion rounds such halves away from zero where the exact conversion rounds them to even.
bool IsTie(double a, int significant)
{
    if (significant < 0)
        return false;
    // A double's bits reach less than 18 digits below its first digit: 71 digits see any remainder.
    const std::string digits = MantissaDigits(Scientific(a, 70));
    const std::size_t at = static_cast<std::size_t>(significant);
    if (at >= digits.size() || digits[at] != '5')
        return false;
    return digits.find_first_not_of('0', at + 1) == std::string::npos;
}

int Exponent10(double a)
{
    return ExponentOf(Scientific(a, 16));
}

// A tie moved a quarter unit up, so that the correctly rounded digits go away from zero.
double Nudged(double a, int significant)
{
    return IsTie(a, significant) ? a + 0.25 * std::pow(10.0, Exponent10(a) - significant + 1) : a;
}

// Mantissa and exponent of a non-zero value with `significant` digits: "12346", 3 for 1234.5678.
void Decimal(double value, int significant, QString& digits, int& exponent)
{
    const std::string s = Scientific(Nudged(std::fabs(value), significant), significant - 1);
    digits = QString::fromLatin1(MantissaDigits(s));
    exponent = ExponentOf(s);
}

QString ExponentText(double value, int significant, int digits)
{
    QString mantissa;
    int exponent = 0;
    Decimal(value, significant, mantissa, exponent);
    QString text = value < 0 ? QStringLiteral("-") : QString();
    text += mantissa.left(1);
    if (mantissa.size() > 1)
        text += u'.' + mantissa.mid(1);
    text += exponent < 0 ? QStringLiteral("E-") : QStringLiteral("E+");
    text += QString::number(std::abs(exponent)).rightJustified(std::max(digits, 1), u'0');
    return text;
}

}  // namespace

QString FloatToStrExponent(double value, int precision, int digits)
{
    if (!std::isfinite(value))
        return FloatToStr(value);
    precision = std::clamp(precision, 1, 18);
    return Localised(ExponentText(value, precision, digits));
}

QString FloatToStrFixed(double value, int precision, int digits)
{
    if (!std::isfinite(value))
        return FloatToStr(value);
    precision = std::clamp(precision, 1, 18);
    digits = std::clamp(digits, 0, 18);
    if (value == 0.0)
        return Localised(digits > 0 ? QStringLiteral("0.") + QString(digits, u'0') : QStringLiteral("0"));
    QString mantissa;
    int exponent = 0;
    Decimal(value, precision, mantissa, exponent);
    if (exponent >= precision)
        return Localised(ExponentText(value, precision, 2));
    QString text;
    if (digits >= precision - 1 - exponent) {
        // Every significant digit fits: written out, zeros after them.
        const QString plain = exponent >= 0
            ? mantissa.left(exponent + 1) + u'.' + mantissa.mid(exponent + 1)
            : QStringLiteral("0.") + QString(-exponent - 1, u'0') + mantissa;
        const QString whole = plain.section(u'.', 0, 0);
        const QString fraction = plain.section(u'.', 1).leftJustified(digits, u'0', true);
        text = digits > 0 ? whole + u'.' + fraction : whole;
    } else {
        // Here the value has fewer than `precision` (at most 18) digits before the point.
        const double a = std::fabs(value);
        text = QString::fromLatin1(Fixed(Nudged(a, Exponent10(a) + 1 + digits), digits));
    }
    // A value that rounds to zero carries no sign.
    bool zero = true;
    for (QChar c : text)
        zero = zero && (c == u'0' || c == u'.');
    if (value < 0 && !zero)
        text.prepend(u'-');
    return Localised(text);
}

namespace {

// The fixed form of a non-negative finite value with that many decimals ("1234.57"), C locale; exact
// halves at the last decimal rounded up (away from zero).
std::string FixedDigits(double a, int decimals)
{
    // A half at decimal d+1 is a value with at most d+1 binary fraction digits, whose d+1 decimals
    // are then exact; the next double above it rounds up.
    const double scaled = std::ldexp(a, decimals + 1);
    char buffer[420];
    if (scaled == std::floor(scaled)) {
        const auto half = std::to_chars(buffer, buffer + sizeof buffer, a, std::chars_format::fixed, decimals + 1);
        if (half.ec == std::errc() && half.ptr[-1] == '5')
            a = std::nextafter(a, HUGE_VAL);
    }
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, a, std::chars_format::fixed, decimals);
    return r.ec == std::errc() ? std::string(buffer, r.ptr) : std::string();
}

QString WithLocalePoint(const std::string& text)
{
    QString out = QString::fromLatin1(text.data(), qsizetype(text.size()));
    const QString point = QLocale().decimalPoint();
    if (point != QStringLiteral("."))
        out.replace(u'.', point);
    return out;
}

}  // namespace

QString FloatToStrRounded(double value, int wholeDigits, int decimals)
{
    if (!std::isfinite(value))
        return FloatToStr(value);
    wholeDigits = std::clamp(wholeDigits, 1, 18);
    decimals = std::clamp(decimals, 0, 18);
    // A whole part of more digits than shown: "1.2346E+05" (a huge value has no fixed text here).
    const auto exponentForm = [&] { return FloatToStrScientific(value, wholeDigits, 2); };
    if (std::fabs(value) >= 1e18)
        return exponentForm();
    std::string text = FixedDigits(std::fabs(value), decimals);
    const std::size_t point = text.find('.');
    if ((point == std::string::npos ? text.size() : point) > std::size_t(wholeDigits))
        return exponentForm();
    if (value < 0 && text.find_first_not_of("0.") != std::string::npos)
        text.insert(text.begin(), '-');
    return WithLocalePoint(text);
}

QString FloatToStrSignificant(double value, int significant)
{
    if (!std::isfinite(value) || value == 0.0)
        return FloatToStr(value);
    significant = std::clamp(significant, 1, 17);
    const double a = std::fabs(value);
    if (a >= 1e15 || a < 1e-15)
        return FloatToStr(value);
    // The decimal exponent after rounding to that many digits ("1.00000e+06" for 999999.7).
    char buffer[64];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, a, std::chars_format::scientific, significant - 1);
    const std::string scientific(buffer, r.ptr);
    const int exponent = std::atoi(scientific.c_str() + scientific.find('e') + 1);
    std::string text = FixedDigits(a, std::max(0, significant - 1 - exponent));
    if (text.find('.') != std::string::npos) {
        text.erase(text.find_last_not_of('0') + 1);
        if (text.back() == '.')
            text.pop_back();
    }
    if (value < 0)
        text.insert(text.begin(), '-');
    return WithLocalePoint(text);
}

QString FloatToStrScientific(double value, int significant, int digits)
{
    if (!std::isfinite(value))
        return FloatToStr(value);
    significant = std::clamp(significant, 1, 18);
    char buffer[64];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value), std::chars_format::scientific,
                                 significant - 1);
    std::string mantissa(buffer, r.ptr);
    const std::size_t e = mantissa.find('e');
    const int exponent = std::atoi(mantissa.c_str() + e + 1);
    mantissa.resize(e);
    std::string exponentDigits = std::to_string(std::abs(exponent));
    if (exponentDigits.size() < std::size_t(std::max(digits, 1)))
        exponentDigits.insert(0, std::size_t(std::max(digits, 1)) - exponentDigits.size(), '0');
    return WithLocalePoint((value < 0 ? "-" : "") + mantissa + (exponent < 0 ? "E-" : "E+") + exponentDigits);
}
