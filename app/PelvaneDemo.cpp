// Program entry of PelvaneDemo.
#include "platform/Dialogs.h"

#include <QApplication>
#include <QMainWindow>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Pelvane Demo"));
    Dialogs::SetApplicationTitle(QStringLiteral("Pelvane Demo"));
    QMainWindow window;
    window.setObjectName(QStringLiteral("FormMain"));
    window.setWindowTitle(Dialogs::ApplicationTitle());
    window.resize(1000, 700);
    window.show();
    return app.exec();
}
