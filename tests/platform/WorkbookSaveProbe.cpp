// Saves a row into a workbook as a program of its own, so that a test can run the save as another
// user: workbook_save_probe FILE ROW TEXT [FILE_SIZE_LIMIT]. Writes TEXT into column 1 of ROW of the
// first sheet and saves; with a limit, the process may write no file larger than that many bytes
// (a disk that takes no more). Exit code 0 on success; the reason of a failure on the error output.
#include "platform/Workbook.h"

#include <QCoreApplication>
#include <QTextStream>

#include <csignal>
#include <sys/resource.h>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    QTextStream err(stderr);
    if (args.size() < 4) {
        err << "usage: workbook_save_probe FILE ROW TEXT [FILE_SIZE_LIMIT]\n";
        return 2;
    }
    QString error;
    auto book = Workbook::Open(args[1], &error);
    if (!book || !book->SetCell(0, args[2].toInt(), 1, args[3], &error)) {
        err << error << '\n';
        return 1;
    }
    if (args.size() > 4) {
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{};
        ::getrlimit(RLIMIT_FSIZE, &limit);
        limit.rlim_cur = args[4].toULongLong();
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    if (!book->Save(args[1], &error)) {
        err << error << '\n';
        return 1;
    }
    return 0;
}
