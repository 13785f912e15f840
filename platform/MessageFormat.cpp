/*
 * Expands a message format in one pass over its characters, each "%s" taking the next argument
 * through a running counter.
 */
#include "platform/MessageFormat.h"

QString FormatMessage(const QString& format, const QStringList& args)
{
    QString out;
    out.reserve(format.size() + 64);
    qsizetype next = 0;
    for (qsizetype i = 0; i < format.size(); ++i) {
        const QChar c = format[i];
        // A "%" as the last character has no second character and is copied as it stands.
        if (c == u'%' && i + 1 < format.size()) {
            const QChar d = format[i + 1];
            if (d == u's') {
                if (next < args.size())
                    out += args[next];
                // The counter advances even past the last argument, so every later "%s" stays
                // empty.
                ++next;
                ++i;
                continue;
            }
            if (d == u'%') {
                out += u'%';
                ++i;
                continue;
            }
        }
        out += c;
    }
    return out;
}
