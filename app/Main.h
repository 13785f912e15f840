#pragma once
// The main window TFormMain. So far it holds what the analysis needs of it: its progress bar (which
// it registers as the program's main progress bar), the progress service and the threshold text of
// the last analysis. The abort flag AbortFlag is the program's one flag of the platform services,
// available to every unit that includes this one.
#include "platform/Services.h"

#include <QMainWindow>
#include <QString>
#include <memory>

class QProgressBar;

class TFormMain : public QMainWindow {
    Q_OBJECT
public:
    explicit TFormMain(QWidget* parent = nullptr);
    ~TFormMain() override;

    // The thresholds of the last analysis: "TP: " and the automatic threshold, then "; T: " and the
    // threshold used. Empty until the first analysis.
    static QString ThresholdText;
    // Sets the position (0 .. 100) of the main window's progress bar; nothing while no main window
    // has registered its bar.
    static void SetProgressPosition(int position);

    // The window's progress bar (range 0 .. 100, in the status bar) and the same control as the
    // program's progress service, which long raster operations move directly.
    QProgressBar* ProgressBar = nullptr;
    ::ProgressBar* ProgressBarService() const;

private:
    std::unique_ptr<::ProgressBar> m_progress;
};

// The main window made at start-up (set by its constructor, cleared by its destructor).
extern TFormMain* FormMain;
