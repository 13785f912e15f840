#include "platform/Numbers.h"

#include <QByteArray>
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

// A fixed form with its last digit one up, the carry running left over the point ("9.99" -> "10.00").
std::string OneUp(std::string text)
{
    for (auto i = text.rbegin(); i != text.rend(); ++i) {
        if (*i == '.')
            continue;
        if (*i != '9') {
            ++*i;
            return text;
        }
        *i = '0';
    }
    return '1' + text;
}

// Mantissa and exponent of a non-zero value with `significant` digits: "12346", 3 for 1234.5678. An
// exact half is rounded away from zero on the digits themselves, as FixedRounded does.
void Decimal(double value, int significant, QString& digits, int& exponent)
{
    const double a = std::fabs(value);
    if (!IsTie(a, significant)) {
        const std::string s = Scientific(a, significant - 1);
        digits = QString::fromLatin1(MantissaDigits(s));
        exponent = ExponentOf(s);
        return;
    }
    const std::string exact = Scientific(a, significant);   // the half, its final 5 exact
    std::string kept = MantissaDigits(exact);
    kept.pop_back();
    const std::string up = OneUp(kept);
    digits = QString::fromLatin1(up.substr(0, kept.size()));
    exponent = ExponentOf(exact) + (up.size() > kept.size() ? 1 : 0);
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

namespace {


// The fixed form of a non-negative finite value below 1e18 with that many decimals ("1234.57"),
// exact halves at the last decimal rounded away from zero, with the localised separator. A half is
// rounded on the digits themselves: a nudge of the value would be lost where a unit of the last decimal
// is finer than the double's own steps (576856277939731.25).
QString FixedRounded(double a, int decimals)
{
    if (!IsTie(a, Exponent10(a) + 1 + decimals))
        return Localised(QString::fromLatin1(Fixed(a, decimals)));
    // The half written out exactly with one decimal more, its final 5 dropped and the digit before it
    // raised.
    std::string half = Fixed(a, decimals + 1);
    half.pop_back();
    if (!half.empty() && half.back() == '.')
        half.pop_back();
    return Localised(QString::fromLatin1(OneUp(half)));
}

}  // namespace

QString FloatToStrFixed(double value, int wholeDigits, int decimals)
{
    if (!std::isfinite(value))
        return FloatToStr(value);
    wholeDigits = std::clamp(wholeDigits, 1, 18);
    decimals = std::clamp(decimals, 0, 18);
    // A whole part of more digits than shown: "1.2346E+05" (a huge value has no fixed text here).
    const auto exponentForm = [&] { return FloatToStrExponent(value, wholeDigits, 2); };
    if (std::fabs(value) >= 1e18)
        return exponentForm();
    QString text = FixedRounded(std::fabs(value), decimals);
    const QString whole = text.section(QLocale().decimalPoint(), 0, 0);
    if (whole.size() > wholeDigits)
        return exponentForm();
    // A value that rounds to zero carries no sign.
    if (value < 0 && std::any_of(text.begin(), text.end(), [](QChar c) { return c.isDigit() && c != u'0'; }))
        text.prepend(u'-');
    return text;
}

QString FloatToStrGrid(double value, int decimals, int exponentDigits)
{
    if (value > 0 && value < 0.01)
        return FloatToStrExponent(value, 3, exponentDigits);
    return FloatToStrFixed(value, 5, decimals);
}

QString LocalisedNumberText(const QString& text)
{
    if (!IsNumberForm(text))
        return text;
    const QString point = QLocale().decimalPoint();
    QString shown = text;
    return shown.replace(u'.', point).replace(u',', point);
}

namespace {

// The trailing zeros of a fixed form's decimals, and the separator when no decimal is left.
void DropTrailingZeros(QString& text, QStringView point)
{
    if (!text.contains(point))
        return;
    while (text.endsWith(u'0'))
        text.chop(1);
    if (text.endsWith(point))
        text.chop(point.size());
}

}  // namespace

QString FloatToStrDecimals(double value, int decimals, QChar point, TrailingZeros zeros)
{
    QString text = FloatToStrFixed(value, 18, decimals);
    text.replace(QLocale().decimalPoint(), QString(point));
    if (zeros == TrailingZeros::Drop && !text.contains(u'E'))
        DropTrailingZeros(text, QStringView(&point, 1));
    return text;
}

QString FloatToStrGeneral(double value, int significant)
{
    if (!std::isfinite(value) || value == 0.0)
        return FloatToStr(value);
    significant = std::clamp(significant, 1, 17);
    QString digits;
    int exponent = 0;
    Decimal(value, significant, digits, exponent);
    while (digits.size() > 1 && digits.endsWith(u'0'))
        digits.chop(1);
    const QString point = QLocale().decimalPoint();
    QString text = value < 0 ? QStringLiteral("-") : QString();
    if (exponent < -4 || exponent >= significant) {
        text += digits.left(1);
        if (digits.size() > 1)
            text += point + digits.mid(1);
        text += exponent < 0 ? QStringLiteral("e-") : QStringLiteral("e+");
        text += QString::number(std::abs(exponent)).rightJustified(2, u'0');
    } else if (exponent < 0) {
        text += u'0' + point + QString(-exponent - 1, u'0') + digits;
    } else if (digits.size() <= exponent + 1) {
        text += digits + QString(exponent + 1 - digits.size(), u'0');
    } else {
        text += digits.left(exponent + 1) + point + digits.mid(exponent + 1);
    }
    return text;
}

double FloatDigits(float value)
{
    if (!std::isfinite(value) || value == 0.0f)
        return value;
    const std::string text = ExponentText(value, 7, 2).toStdString();
    double digits = value;
    std::from_chars(text.data(), text.data() + text.size(), digits);
    return digits;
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
    const int exponent = ExponentOf(Scientific(a, significant - 1));
    QString text = FixedRounded(a, std::max(0, significant - 1 - exponent));
    DropTrailingZeros(text, QLocale().decimalPoint());
    if (value < 0)
        text.prepend(u'-');
    return text;
}

// ---------------------------------------------------------------------------------------------------
// Reading number texts

namespace {

bool IsDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

// The digits from i on; i moves past them. Their count.
qsizetype SkipDigits(QStringView text, qsizetype& i)
{
    const qsizetype start = i;
    while (i < text.size() && IsDigit(text[i]))
        ++i;
    return i - start;
}

}  // namespace

bool IsNumberForm(QStringView text)
{
    qsizetype i = 0;
    const qsizetype n = text.size();
    if (i < n && (text[i] == u'+' || text[i] == u'-'))
        ++i;
    qsizetype mantissa = SkipDigits(text, i);
    if (i < n && (text[i] == u'.' || text[i] == u','))
        mantissa += SkipDigits(text, ++i);
    if (mantissa == 0)
        return false;
    if (i < n && (text[i] == u'e' || text[i] == u'E')) {
        ++i;
        if (i < n && (text[i] == u'+' || text[i] == u'-'))
            ++i;
        if (SkipDigits(text, i) == 0)
            return false;
    }
    return i == n;
}

std::optional<double> ReadNumber(QStringView text)
{
    text = text.trimmed();
    if (!IsNumberForm(text))
        return std::nullopt;
    // QString::toDouble reads the C form whatever the locale: the comma becomes the point.
    bool ok = false;
    const double value = text.toString().replace(u',', u'.').toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

bool IsGroupedNumber(QStringView text, const QLocale& locale)
{
    if (locale.decimalPoint() != QStringLiteral(","))
        return false;
    text = text.trimmed();
    qsizetype i = 0;
    const qsizetype n = text.size();
    if (i < n && (text[i] == u'+' || text[i] == u'-'))
        ++i;
    const qsizetype first = i;
    const qsizetype lead = SkipDigits(text, i);
    if (lead < 1 || lead > 3 || text[first] == u'0')
        return false;
    int groups = 0;
    while (i < n && text[i] == u'.') {
        ++i;
        if (SkipDigits(text, i) != 3)
            return false;
        ++groups;
    }
    if (groups == 0)
        return false;
    if (i < n && text[i] == u',') {
        ++i;
        if (SkipDigits(text, i) == 0)
            return false;
    }
    return i == n;
}

QStringList UngroupedForms(QStringView text, const QLocale& locale)
{
    if (!IsGroupedNumber(text, locale))
        return {};
    const QString typed = text.trimmed().toString();
    QStringList forms{QString(typed).remove(u'.')};
    if (typed.count(u'.') == 1 && !typed.contains(u',')) {
        QString whole = typed.section(u'.', 0, 0);
        QString fraction = typed.section(u'.', 1);
        while (fraction.endsWith(u'0'))
            fraction.chop(1);
        forms << (fraction.isEmpty() ? whole : whole + locale.decimalPoint() + fraction);
    }
    return forms;
}

QByteArray WriteCNumber(double value)
{
    return QByteArray::number(value, 'g', QLocale::FloatingPointShortest);
}

bool ReadCNumber(std::string_view text, double* value)
{
    bool ok = false;
    const double v = QByteArray::fromRawData(text.data(), static_cast<qsizetype>(text.size())).trimmed().toDouble(&ok);
    if (value)
        *value = v;
    return ok;
}
