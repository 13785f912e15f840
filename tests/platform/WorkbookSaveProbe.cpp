// Saves rows into a workbook as a program of its own, so that a test can run the saves as another
// user: workbook_save_probe FILE ROW TEXT [ROW TEXT]... Each pair writes TEXT into column 1 of ROW of
// the first sheet and saves, all through the one workbook opened at the start. Exit code 0 on success;
// the reason of a failure on the error output.
#include "platform/Workbook.h"

#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    QTextStream err(stderr);
    if (args.size() < 4 || args.size() % 2 != 0) {
        err << "usage: workbook_save_probe FILE ROW TEXT [ROW TEXT]...\n";
        return 2;
    }
    QString error;
    auto book = Workbook::Open(args[1], &error);
    for (qsizetype i = 2; book && i + 1 < args.size(); i += 2) {
        if (!book->SetCell(0, args[i].toInt(), 1, args[i + 1], &error) || !book->Save(args[1], &error)) {
            err << error << '\n';
            return 1;
        }
    }
    if (!book) {
        err << error << '\n';
        return 1;
    }
    return 0;
}
