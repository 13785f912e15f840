#pragma once
// What the options store asks of the windows around it: the main window (its option-file display, its
// status bar, its histogram) and the two preview pictures with the test analysis inside the options
// dialog. Each operation does nothing by default; the main window and the preview code implement
// what they own and install themselves with TFormOptions::SetHost.
#include <QSize>
#include <QString>

class OptionsHost {
public:
    virtual ~OptionsHost() = default;

    // --- the main window ---
    // Refreshes the display of the option file in use and its modified mark.
    virtual void ShowOptionFileName() {}
    // Shows a text in a panel of the main window's status bar.
    virtual void SetMainStatusText(int panel, const QString& text)
    {
        (void)panel;
        (void)text;
    }
    // The histogram settings changed: the main window draws its histogram again.
    virtual void UpdateHistogram() {}

    // --- the options preview and the test analysis ---
    // The size of the options preview's picture; false while there is no options preview.
    virtual bool OptionsPreviewSize(QSize& size) const
    {
        (void)size;
        return false;
    }
    // A region check box was clicked while the dialog is open (its working copy is a valid option
    // file): lay out again, check the analysis region and draw the test-area frame.
    virtual void RegionSettingsClicked() {}
    // A colour setting (invert, colour channel, absolute difference) was clicked while the dialog is
    // open: check the analysis region again, which reloads the options preview.
    virtual void ColourSettingsClicked() {}
};
