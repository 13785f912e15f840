#pragma once
// The locale of a system set up for it, as the program gets it: the C library's (as Qt's application
// object sets it from the environment, so printf and strtod follow it) and QLocale's default. A locale
// that is not installed fails the test: setlocale would leave "C" in its place, and the test would pass
// without ever having seen the locale.
#include <QLocale>
#include <QString>
#include <clocale>
#include <gtest/gtest.h>
#include <string>

class SystemLocale {
public:
    // name: an installed locale such as "de_DE.UTF-8"; category: LC_ALL, or LC_NUMERIC alone (a German
    // number format under English texts). QLocale's default takes the locale's number format either way.
    explicit SystemLocale(const char* name, int category = LC_ALL) : m_previous(std::setlocale(LC_ALL, nullptr))
    {
        m_installed = std::setlocale(category, name) != nullptr;
        if (!m_installed)
            ADD_FAILURE() << "the locale " << name << " is not installed (locale -a; scripts/deps generates it)";
        QLocale::setDefault(QLocale(QString::fromLatin1(name).section(u'.', 0, 0)));
    }
    ~SystemLocale()
    {
        std::setlocale(LC_ALL, m_previous.c_str());
        QLocale::setDefault(m_previousDefault);
    }
    SystemLocale(const SystemLocale&) = delete;
    SystemLocale& operator=(const SystemLocale&) = delete;

    bool installed() const { return m_installed; }
    // The decimal point the C library's printf writes now.
    static char CDecimalPoint() { return *std::localeconv()->decimal_point; }

private:
    std::string m_previous;
    QLocale m_previousDefault;
    bool m_installed = false;
};

// Both ways between a German and an English system: a file written under one, read under the other.
struct LocaleWay {
    const char* writer;
    const char* reader;
    std::string name() const { return std::string(writer) + " -> " + reader; }
};
inline constexpr LocaleWay kGermanAndEnglish[] = {{"de_DE.UTF-8", "en_US.UTF-8"}, {"en_US.UTF-8", "de_DE.UTF-8"}};
