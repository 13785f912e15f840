#pragma once
// The about box TAboutBox: product name, version, build (the program's file version) and the maker's
// contact with a link to the maker's web page.
#include <QDialog>
#include <QUrl>
#include <functional>

class QLabel;
class QPushButton;

class TAboutBox : public QDialog {
    Q_OBJECT
public:
    // The maker's web page (compiled in; never read from a file).
    static const QUrl WebAddress;
    // How a web page is opened: the desktop's browser unless a test installs another opener.
    static std::function<bool(const QUrl&)> UrlOpener;

    explicit TAboutBox(QWidget* parent = nullptr);
    ~TAboutBox() override;

    QWidget* Panel1 = nullptr;
    QWidget* Panel2 = nullptr;
    QLabel* ProgramIcon = nullptr;
    QLabel* ProductName = nullptr;
    QLabel* LabelVersion = nullptr;
    QLabel* Label5 = nullptr;
    QLabel* LabelBuild = nullptr;
    QLabel* LabelMaker = nullptr;
    QLabel* Label2 = nullptr;
    QPushButton* OKButton = nullptr;

    void FormShow();
    void Label2Click();
    void OKButtonClick();

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
};

extern TAboutBox* AboutBox;
