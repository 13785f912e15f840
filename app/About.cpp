/*
 * Builds the about dialog: a panel holding the program icon, the product name, version, build and
 * maker text, a link label showing WebAddress, and an OK button below. The constructor lays out
 * and registers the components and records the first instance in the global AboutBox, which the
 * destructor clears only while it still points at that instance. Each time the box is shown,
 * showEvent calls FormShow, which fills in the build from the program file's version. A
 * left-button release on the link label, caught by eventFilter, hands WebAddress to UrlOpener.
 */
#include "app/About.h"

#include "app/FormParts.h"
#include "platform/Paths.h"
#include "platform/Widgets.h"
#include "settings/Versioninfo.h"

#include <QApplication>
#include <QDesktopServices>
#include <QGridLayout>
#include <QMouseEvent>
#include <QStyle>
#include <QVBoxLayout>

// Set only by the first instance constructed; a later instance leaves it pointing at the first.
TAboutBox* AboutBox = nullptr;

const QUrl TAboutBox::WebAddress(QStringLiteral("https://pelvane.example.org/"));
// By default the URL goes to the desktop's URL handler; Label2Click skips the call when this has
// been emptied.
std::function<bool(const QUrl&)> TAboutBox::UrlOpener = [](const QUrl& url) { return QDesktopServices::openUrl(url); };

TAboutBox::TAboutBox(QWidget* parent) : QDialog(parent)
{
    using namespace FormParts;
    setObjectName(QStringLiteral("AboutBox"));
    setWindowTitle(QStringLiteral("Info"));
    resize(331, 171);
    auto* form = new QVBoxLayout(this);

    Panel1 = Add(this, VclClass::Panel, new Panel(this), "Panel1");
    auto* g = new QGridLayout(Panel1);
    Panel2 = Add(this, VclClass::Panel, new Panel(Panel1), "Panel2");
    ProgramIcon = Add(this, VclClass::Image, new QLabel(Panel2), "ProgramIcon");
    ProgramIcon->setPixmap(style()->standardIcon(QStyle::SP_ComputerIcon).pixmap(48, 48));
    (new QVBoxLayout(Panel2))->addWidget(ProgramIcon);
    ProductName = Label(this, Panel1, "ProductName", "Pelvane Demo");
    // This bold copy of the label font is reused for the OK button further down.
    QFont bold = ProductName->font();
    bold.setBold(true);
    ProductName->setFont(bold);
    ProductName->setStyleSheet(QStringLiteral("color: blue"));
    LabelVersion = Label(this, Panel1, "LabelVersion", "Version Preview");
    Label5 = Label(this, Panel1, "Label5", "Build");
    LabelBuild = Label(this, Panel1, "LabelBuild", "");
    LabelMaker = Label(this, Panel1, "LabelMaker", "Pelvane-Projekt\nBildanalyse");
    Label2 = Label(this, Panel1, "Label2", "");
    Label2->setText(WebAddress.toString());
    QFont link = Label2->font();
    link.setUnderline(true);
    Label2->setFont(link);
    Label2->setStyleSheet(QStringLiteral("color: blue"));
    Label2->setCursor(Qt::PointingHandCursor);
    // A QLabel has no click signal, so clicks on the link are taken from eventFilter.
    Label2->installEventFilter(this);
    // The icon panel spans rows 0 to 2 of column 0; the maker text and the link each span all
    // three columns in rows 3 and 4.
    g->addWidget(Panel2, 0, 0, 3, 1);
    g->addWidget(ProductName, 0, 1, 1, 2);
    g->addWidget(LabelVersion, 1, 1, 1, 2);
    g->addWidget(Label5, 2, 1);
    g->addWidget(LabelBuild, 2, 2);
    g->addWidget(LabelMaker, 3, 0, 1, 3);
    g->addWidget(Label2, 4, 0, 1, 3);
    // Stretch 1 gives the panel any extra height, while the OK button keeps its size and stays
    // centred.
    form->addWidget(Panel1, 1);

    OKButton = Button(this, this, "OKButton", "OK");
    OKButton->setFont(bold);
    OKButton->setDefault(true);
    form->addWidget(OKButton, 0, Qt::AlignHCenter);
    connect(OKButton, &QPushButton::clicked, this, &TAboutBox::OKButtonClick);
    if (!AboutBox)
        AboutBox = this;
}

TAboutBox::~TAboutBox()
{
    if (AboutBox == this)
        AboutBox = nullptr;
}

void TAboutBox::FormShow()
{
    // Runs on every show, not once in the constructor.
    LabelBuild->setText(FileVersionString(Paths::ProgramFile()));
}

void TAboutBox::Label2Click()
{
    if (UrlOpener)
        UrlOpener(WebAddress);
}

void TAboutBox::OKButtonClick()
{
    accept();
}

void TAboutBox::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    FormShow();
}

bool TAboutBox::eventFilter(QObject* watched, QEvent* event)
{
    // Only a left-button release on Label2 counts as a click, and it is consumed by returning
    // true; every other event goes to the base filter.
    if (watched == Label2 && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        Label2Click();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}
