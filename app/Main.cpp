#include "app/Main.h"

#include <QProgressBar>
#include <QStatusBar>

TFormMain* FormMain = nullptr;
QString TFormMain::ThresholdText;

namespace {

// The window's progress bar as the program's progress service.
class WindowProgressBar : public ProgressBar {
public:
    explicit WindowProgressBar(QProgressBar* bar) : m_bar(bar) {}
    int minimum() const override { return m_bar->minimum(); }
    int maximum() const override { return m_bar->maximum(); }
    int position() const override { return m_bar->value(); }
    void setPosition(int position) override { m_bar->setValue(position); }
    void setMinimum(int minimum) override { m_bar->setMinimum(minimum); }
    void setMaximum(int maximum) override { m_bar->setMaximum(maximum); }

private:
    QProgressBar* m_bar;
};

}  // namespace

TFormMain::TFormMain(QWidget* parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("FormMain"));
    ProgressBar = new QProgressBar(this);
    ProgressBar->setObjectName(QStringLiteral("ProgressBar"));
    ProgressBar->setRange(0, 100);
    ProgressBar->setValue(0);
    statusBar()->addPermanentWidget(ProgressBar);
    m_progress = std::make_unique<WindowProgressBar>(ProgressBar);
    Services::SetMainProgressBar(m_progress.get());
    AbortFlag = 0;
    FormMain = this;
}

TFormMain::~TFormMain()
{
    if (Services::MainProgressBar() == m_progress.get())
        Services::SetMainProgressBar(nullptr);
    if (FormMain == this)
        FormMain = nullptr;
}

void TFormMain::SetProgressPosition(int position)
{
    Services::SetProgressPosition(position);
}

ProgressBar* TFormMain::ProgressBarService() const
{
    return m_progress.get();
}
