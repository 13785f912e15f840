// A program that leaks on purpose inside a lambda connected to a signal, as a slot of ours would: the
// leak checker, with the project's suppressions, must report it (LeakCheckTest runs it).
#include <QCoreApplication>
#include <QObject>
#include <QTimer>

namespace {
int* g_lost = nullptr;
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &app, [&app] {
        g_lost = new int[25]{7};   // never freed
        g_lost = nullptr;
        app.quit();
    });
    timer.start(0);
    return app.exec();
}
