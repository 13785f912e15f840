// The number texts of the platform layer under the C library's locale of the run and under locales whose
// decimal separator is a comma, set as a system set up for them sets them: the same digits everywhere,
// only the separator QLocale gives. The suite runs these tests under several environments (tests/platform/
// CMakeLists.txt).
#include "platform/Numbers.h"

#include "tests/support/SystemLocale.h"

#include <QLocale>
#include <QString>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <gtest/gtest.h>
#include <limits>
#include <optional>
#include <vector>

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// The general form (FloatToStr), as written with a point.
struct GeneralCase {
    double value;
    const char* text;
};
const GeneralCase kGeneral[] = {
    {0.5, "0.5"},
    {2, "2"},
    {90, "90"},
    {-1, "-1"},
    {0, "0"},
    {114982, "114982"},
    {3712237500000.0, "3712237500000"},
    {1.0 / 3.0, "0.333333333333333"},
    {0.1 + 0.2, "0.3"},
    {-6.380986, "-6.380986"},
    {0.0001, "0.0001"},
    {1e-5, "1E-5"},
    {-2.5e-7, "-2.5E-7"},
    {999999999999999.9, "1E15"},   // the rounding carries into the exponent
    {1.5e20, "1.5E20"},
    {5e-324, "4.94065645841247E-324"},
    {1.7976931348623157e308, "1.79769313486232E308"},
    {kNaN, "NAN"},
    {kInf, "INF"},
    {-kInf, "-INF"},
};

// The fixed form (value, whole digits, decimals) and the exponent form (value, precision, exponent
// digits): text with a point.
struct FormCase {
    double value;
    int precision;
    int digits;
    const char* text;
};
const FormCase kFixed[] = {
    // Exact halves go away from zero; values just below a half (0.15, 1.005 in binary) do not.
    {0.5, 5, 0, "1"},
    {2.5, 5, 0, "3"},
    {-2.5, 1, 0, "-3"},
    {0.125, 5, 2, "0.13"},
    {-0.125, 5, 2, "-0.13"},
    {0.15, 5, 1, "0.1"},
    // Halves where a unit of the last decimal is finer than the double's steps.
    {576856277939731.25, 18, 1, "576856277939731.3"},
    {-5921028376648.28125, 18, 4, "-5921028376648.2813"},
    {9999999999.5, 18, 0, "10000000000"},
    {1.005, 5, 2, "1.00"},
    {41.2449, 5, 2, "41.24"},
    {6.968, 5, 2, "6.97"},
    // Rounded to the decimals, never padded with zeros that are not the value's digits.
    {1234.5678, 5, 2, "1234.57"},
    {2712.45, 5, 2, "2712.45"},
    {12345.6, 5, 1, "12345.6"},
    {0.000123456, 5, 8, "0.00012346"},
    {0.000123456, 3, 4, "0.0001"},
    {-0.001, 5, 2, "0.00"},   // rounds to zero: no sign
    {5e-324, 5, 2, "0.00"},
    {0, 5, 3, "0.000"},
    {1.0000000000000002, 18, 18, "1.000000000000000222"},
    {123456789012345678.0, 18, 2, "123456789012345680.00"},
    // More digits before the separator than the precision: the exponent form.
    {114982, 5, 2, "1.1498E+05"},
    {99999.6, 5, 0, "1.0000E+05"},
    {1e300, 5, 2, "1.0000E+300"},
    {kNaN, 5, 2, "NAN"},
    {-kInf, 5, 2, "-INF"},
};
const FormCase kExponent[] = {
    {0.005, 3, 2, "5.00E-03"},
    {123456, 5, 2, "1.2346E+05"},
    {-6.380986, 7, 2, "-6.380986E+00"},
    {2.5, 1, 1, "3E+0"},
    {0.125, 2, 0, "1.3E-1"},
    {-0.00025, 1, 1, "-3E-4"},
    {9.995, 3, 2, "9.99E+00"},
    {1e-300, 3, 3, "1.00E-300"},
    {1.7976931348623157e308, 18, 1, "1.79769313486231571E+308"},
    {0, 3, 2, "0.00E+00"},
    {kInf, 3, 2, "INF"},
    // A half where a unit of the last digit is finer than the double's steps near it.
    {576856277939731.25, 16, 2, "5.768562779397313E+14"},
};

// The grids' form: value, decimals, exponent digits, text with a point.
const FormCase kGrid[] = {
    {0.005, 2, 2, "5.00E-03"},
    {0.0033112, 2, 2, "3.31E-03"},
    {0.00999, 2, 2, "9.99E-03"},
    {0.01, 2, 2, "0.01"},
    {0.9717, 2, 2, "0.97"},
    {0, 2, 2, "0.00"},
    {-0.005, 2, 2, "-0.01"},   // negative values keep the fixed form
    {0.000123, 5, 2, "1.23E-04"},
    {99999.4, 2, 2, "99999.40"},
    {222384996352.0, 2, 2, "2.2238E+11"},
    {kNaN, 2, 2, "NAN"},
};

// The general form: value, significant digits, unused, text with a point. Exact halves go away from
// zero (0.125, 99999.5), the exponent form begins where the digits end (1000 with 3) and below 1e-4.
const FormCase kGeneralForm[] = {
    {1234.5678, 10, 0, "1234.5678"},     {0.1 + 0.2, 10, 0, "0.3"},       {-2.5, 10, 0, "-2.5"},
    {12, 10, 0, "12"},                   {100, 3, 0, "100"},             {1000, 3, 0, "1e+03"},
    {1e6, 5, 0, "1e+06"},                {123456, 5, 0, "1.2346e+05"},   {99999.5, 5, 0, "1e+05"},
    {0.125, 2, 0, "0.13"},               {0.0001, 5, 0, "0.0001"},       {0.00001234, 5, 0, "1.234e-05"},
    {-3.5e-7, 5, 0, "-3.5e-07"},         {1e100, 10, 0, "1e+100"},       {0, 5, 0, "0"},
    {kNaN, 5, 0, "NAN"},                 {576856277939731.25, 16, 0, "576856277939731.3"},
};

// Fixed decimals with a separator of their own, whatever the locale.
const struct DecimalsCase {
    double value;
    int decimals;
    char point;
    TrailingZeros zeros;
    const char* text;
} kDecimals[] = {
    {6.35, 2, ',', TrailingZeros::Drop, "6,35"},
    {5.0, 2, ',', TrailingZeros::Drop, "5"},
    {4.2, 2, '.', TrailingZeros::Drop, "4.2"},
    {100, 2, ',', TrailingZeros::Drop, "100"},     // zeros of the whole part stay
    {100, 0, '.', TrailingZeros::Drop, "100"},
    {13.0, 1, ',', TrailingZeros::Keep, "13,0"},
    {13.0, 1, '.', TrailingZeros::Keep, "13.0"},
    {12.25, 1, '.', TrailingZeros::Keep, "12.3"},   // an exact half away from zero
    {-0.04, 1, ',', TrailingZeros::Drop, "0"},      // no sign on a zero
    {-7.5, 1, ',', TrailingZeros::Drop, "-7,5"},
    {1e20, 1, ',', TrailingZeros::Drop, "1,00000000000000000E+20"},   // the exponent form keeps its digits
};

// The text with the current QLocale's separator in place of the point.
QString Localised(const char* text)
{
    return QString::fromLatin1(text).replace(u'.', QLocale().decimalPoint());
}

// Every form against its table under the current locales.
void ExpectEveryTable()
{
    const QLocale german(QLocale::German, QLocale::Germany);
    for (const GeneralCase& c : kGeneral) {
        EXPECT_EQ(FloatToStr(c.value), Localised(c.text)) << c.text;
        EXPECT_EQ(FloatToStr(c.value, QLocale::c()), QString::fromLatin1(c.text)) << c.text;
        EXPECT_EQ(FloatToStr(c.value, german), QString::fromLatin1(c.text).replace(u'.', u',')) << c.text;
    }
    for (const FormCase& c : kFixed)
        EXPECT_EQ(FloatToStrFixed(c.value, c.precision, c.digits), Localised(c.text))
            << c.value << " p" << c.precision << " d" << c.digits;
    for (const FormCase& c : kGrid)
        EXPECT_EQ(FloatToStrGrid(c.value, c.precision, c.digits), Localised(c.text)) << c.value << " d" << c.precision;
    for (const FormCase& c : kExponent)
        EXPECT_EQ(FloatToStrExponent(c.value, c.precision, c.digits), Localised(c.text))
            << c.value << " p" << c.precision << " d" << c.digits;
    for (const FormCase& c : kGeneralForm)
        EXPECT_EQ(FloatToStrGeneral(c.value, c.precision), Localised(c.text)) << c.value << " p" << c.precision;
    for (const DecimalsCase& c : kDecimals)
        EXPECT_EQ(FloatToStrDecimals(c.value, c.decimals, QLatin1Char(c.point), c.zeros), QString::fromLatin1(c.text))
            << c.value << " d" << c.decimals;
}

}  // namespace

// The run's own locale, as Qt's application object set it from the environment: the C library and
// QLocale agree on the separator (a locale named by the environment but not installed would leave the
// C library at "C"), and the texts carry QLocale's.
TEST(NumberTexts, UnderTheLocaleOfTheEnvironment)
{
    const QString system = QLocale::system().decimalPoint();
    ASSERT_EQ(system.size(), 1);
    EXPECT_EQ(QString(QLatin1Char(SystemLocale::CDecimalPoint())), system)
        << "the C library's locale is not the one the environment names: " << std::setlocale(LC_NUMERIC, nullptr);
    ExpectEveryTable();
}

// Locales whose printf writes a comma, the whole locale or its number format alone, and "C.UTF-8".
TEST(NumberTexts, SameDigitsUnderCommaLocales)
{
    const struct {
        const char* name;
        int category;
        char point;
    } locales[] = {
        {"de_DE.UTF-8", LC_ALL, ','},
        {"de_DE.UTF-8", LC_NUMERIC, ','},
        {"fr_FR.UTF-8", LC_ALL, ','},
        {"en_US.UTF-8", LC_ALL, '.'},
        {"C.UTF-8", LC_ALL, '.'},
    };
    for (const auto& l : locales) {
        SCOPED_TRACE(std::string(l.name) + (l.category == LC_ALL ? " (all)" : " (numbers)"));
        const SystemLocale locale(l.name, l.category);
        if (!locale.installed())
            continue;
        char printed[16];
        std::snprintf(printed, sizeof printed, "%.1f", 0.5);
        ASSERT_EQ(printed[1], l.point) << "the C library's printf under this locale";
        EXPECT_EQ(QLocale().decimalPoint(), QString(QLatin1Char(l.point)));
        ExpectEveryTable();
    }
}

// A float's value as the digits it holds, not those of its binary form; the largest, the smallest
// (subnormal) and a whole number whose seventh digit is an exact half.
TEST(NumberTexts, AFloatsDigits)
{
    const struct {
        float value;
        double digits;
    } cases[] = {
        {0.1f, 0.1},   {-2.5f, -2.5},   {1.1f, 1.1},   {16777215.0f, 16777220.0},
        {3.4028235e38f, 3.402823e38},   {1e-45f, 1.401298e-45},   {0.0f, 0.0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FloatDigits(c.value), c.digits) << c.value;
    EXPECT_TRUE(std::isinf(FloatDigits(std::numeric_limits<float>::infinity())));
}

// ---------------------------------------------------------------------------------------------------
// Reading number texts

namespace {

// A text and its value; none where the text is no number.
struct ReadCase {
    const char* text;
    std::optional<double> value;
};
const ReadCase kRead[] = {
    {"2,5", 2.5},
    {"2.5", 2.5},
    {"110.5", 110.5},
    {"110,5", 110.5},
    {" -2,25 ", -2.25},
    {"+3", 3.0},
    {",5", 0.5},
    {"5.", 5.0},
    {"1,5E-3", 0.0015},
    {"2e3", 2000.0},
    {"2.200", 2.2},   // stored texts keep the tolerant reading
    {"0.125", 0.125},
    {"", std::nullopt},
    {"   ", std::nullopt},
    {"abc", std::nullopt},
    {"1.2.3", std::nullopt},
    {"1,234.5", std::nullopt},
    {"3.000.000", std::nullopt},
    {"1.5,2", std::nullopt},
    {"1 000", std::nullopt},
    {"2,5 mm", std::nullopt},
    {"e5", std::nullopt},
    {"1e", std::nullopt},
    {"--1", std::nullopt},
    {"1e400", std::nullopt},
    {"INF", std::nullopt},
    {"nan", std::nullopt},
    {"0x10", std::nullopt},
};

void ExpectReadTable()
{
    for (const ReadCase& c : kRead) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ReadNumber(QString::fromLatin1(c.text)), c.value);
    }
    // The report's fields: the form alone, without blanks around it.
    EXPECT_TRUE(IsNumberForm(u"-1,235E+10"));
    EXPECT_TRUE(IsNumberForm(u"1e400"));
    EXPECT_FALSE(IsNumberForm(u" 12"));
    EXPECT_FALSE(IsNumberForm(u"12 "));
}

}  // namespace

// The options' reading gives the same value under every locale: a file written on an English system
// reads on a German one as it was meant, and the reverse.
TEST(NumberTexts, OneReadingUnderEveryLocale)
{
    ExpectReadTable();
    for (const char* name : {"de_DE.UTF-8", "en_US.UTF-8", "C.UTF-8"}) {
        SCOPED_TRACE(name);
        const SystemLocale locale(name);
        ExpectReadTable();
    }
}

// A German user's grouping of thousands is told apart from a decimal point; an English window knows none.
TEST(NumberTexts, GroupingOfThousandsTypedUnderADecimalComma)
{
    const QLocale german(QLocale::German, QLocale::Germany);
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    const struct {
        const char* text;
        QStringList forms;   // under German; empty: no grouping
    } cases[] = {
        {"2.200", {"2200", "2,2"}},
        {" 2.200 ", {"2200", "2,2"}},
        {"2.000", {"2000", "2"}},
        {"-1.250", {"-1250", "-1,25"}},
        {"3.000.000", {"3000000"}},
        {"12.500,5", {"12500,5"}},
        {"0.125", {}},
        {"1.5", {}},
        {"1.25", {}},
        {"1.2345", {}},
        {"1234.500", {}},
        {"2.200.", {}},
        {"2.20.000", {}},
        {"2,200", {}},
        {"2200", {}},
        {".200", {}},
        {"", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const QString text = QString::fromLatin1(c.text);
        EXPECT_EQ(IsGroupedNumber(text, german), !c.forms.isEmpty());
        EXPECT_EQ(UngroupedForms(text, german), c.forms);
        EXPECT_FALSE(IsGroupedNumber(text, english));
        EXPECT_TRUE(UngroupedForms(text, english).isEmpty());
        // Every form shown is read as the number it stands for.
        for (const QString& form : c.forms)
            EXPECT_TRUE(ReadNumber(form).has_value()) << form.toStdString();
    }
    // The default is the window's locale.
    const SystemLocale locale("de_DE.UTF-8");
    EXPECT_TRUE(IsGroupedNumber(u"2.200"));
}

TEST(NumberTexts, WorkbookCellValuesInTheCForm)
{
    double v = 0;
    EXPECT_TRUE(ReadCNumber(" 1.5e3 ", &v));
    EXPECT_EQ(v, 1500.0);
    EXPECT_TRUE(ReadCNumber("-0.25", nullptr));
    EXPECT_FALSE(ReadCNumber("1,5", &v));
    EXPECT_FALSE(ReadCNumber("", &v));
    EXPECT_FALSE(ReadCNumber("12 mm", &v));
}

// Number texts, and the shown form of those written with either separator: the window's separator, the
// digits as written; any other text as it is.
TEST(NumberTexts, LocalisedNumberText)
{
    const struct {
        const char* text;
        bool number;
        const char* german;   // with QLocale's comma
    } cases[] = {
        {"1.0", true, "1,0"},         {"0.0", true, "0,0"},         {"1,5", true, "1,5"},
        {"-0.0418940327407147", true, "-0,0418940327407147"},      {"128", true, "128"},
        {"2.200", true, "2,200"},     {"3e-05", true, "3e-05"},     {"1.5E+20", true, "1,5E+20"},
        {".5", true, ",5"},           {"+7.", true, "+7,"},         {"", false, ""},
        {"1.000.000", false, "1.000.000"},                         {"1.0,5", false, "1.0,5"},
        {"PVReport.lst", false, "PVReport.lst"},                   {" 1.0", false, " 1.0"},
        {"1e", false, "1e"},          {"-", false, "-"},            {"VXKQ001", false, "VXKQ001"},
    };
    const QLocale before;
    for (const auto& c : cases) {
        EXPECT_EQ(IsNumberForm(QString::fromLatin1(c.text)), c.number) << c.text;
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        EXPECT_EQ(LocalisedNumberText(QString::fromLatin1(c.text)), QString::fromLatin1(c.german)) << c.text;
        QLocale::setDefault(QLocale::c());
        EXPECT_EQ(LocalisedNumberText(QString::fromLatin1(c.text)),
                  c.number ? QString::fromLatin1(c.german).replace(u',', u'.') : QString::fromLatin1(c.text))
            << c.text;
    }
    QLocale::setDefault(before);
}
