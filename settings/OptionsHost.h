#pragma once
// What the options dialog asks of the windows around it: the main window (its option-file display, its
// status bar, its histogram, its language file) and the two windows the dialog opens, the scale window
// and the region selection dialog. Each operation has a default that stands alone (the region selection
// dialog needs nothing of the main window, so the default opens it); the main window implements what it
// owns and installs itself with TFormOptions::SetHost.
#include "platform/Paths.h"
#include "settings/OptionsRegion.h"

#include <QByteArray>
#include <QString>

class TFormOptions;

class TPVImage;

class OptionsHost {
public:
    // What ShowScaleWindow and ShowRegionSelection give when there is no such window.
    static constexpr int NotAvailable = -1;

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
    // The main window's language file (the texts the dialog reads by key); by default "PVLang.ini"
    // beside the program.
    virtual QString LanguageFile() const { return Paths::ProgramFolder() + QStringLiteral("/PVLang.ini"); }

    // The picture holder that holds the picture file as it is on disk now, loaded already (the main
    // window's), or null: the previews are made from it without loading the file again.
    virtual const TPVImage* LoadedPicture(const QString& picturePath) const
    {
        (void)picturePath;
        return nullptr;
    }

    // --- the windows the dialog opens ---
    // The scale window on the picture, modally, starting from the scale text and the unit's item index
    // (0 or more); when it returns OK, its scale text and unit come back in the two arguments. The
    // window's modal result (Mr::...), or NotAvailable.
    virtual int ShowScaleWindow(const QString& picturePath, QString& measure, int& unitIndex)
    {
        (void)picturePath;
        (void)measure;
        (void)unitIndex;
        return NotAvailable;
    }
    // The region selection dialog on the options preview's picture (a BMP file in memory): made with
    // the options dialog as owner, translated from LanguageFile, given the picture, filled from the
    // options' region edits, region check boxes and region colours, shown modally and, on OK, those
    // values copied back into the options dialog's controls. The dialog's modal result (a host without
    // the dialog gives NotAvailable).
    virtual int ShowRegionSelection(TFormOptions& options, const QByteArray& picture)
    {
        return ShowRegionSelectionDialog(options, picture, LanguageFile());
    }
};
