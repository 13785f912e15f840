/*
 * Opens the region selection dialog over a picture and moves the region values between it and the
 * options dialog. ShowRegionSelectionDialog builds and translates the dialog, loads the picture,
 * fills it with CopyRegionValues, runs it modally and copies the values back only on OK.
 * CopyRegionValues pairs each options control with its dialog counterpart in tables, so the same
 * loops serve both directions.
 */
#include "settings/OptionsRegion.h"

#include "canvas/Regionselectioncore.h"
#include "platform/Dialogs.h"
#include "platform/Widgets.h"
#include "settings/Language.h"
#include "settings/Options.h"

#include <QCheckBox>
#include <QLineEdit>
#include <utility>
#include <vector>

void CopyRegionValues(TFormOptions& options, TFormRegionSelection& dialog, RegionCopy direction)
{
    TFormOptions& o = options;
    TFormRegionSelection& d = dialog;
    struct Region {
        std::vector<std::pair<QLineEdit*, QLineEdit*>> edits;
        std::pair<QCheckBox*, QCheckBox*> box;
    };
    // Each pair is (options control, dialog control); the options' circle X, Y and diameter feed
    // the dialog's inclusion centre and diameter.
    const Region regions[] = {
        {{{o.EditExclX, d.EditInclCenterX}, {o.EditExclY, d.EditInclCenterY}, {o.EditExclDiam, d.EditInclDiameter}},
         {o.CheckBoxActivateCircle, d.CheckBoxInclusion}},
        {{{o.EditExclLeft, d.EditExclLeft}, {o.EditExclUp, d.EditExclTop}, {o.EditExclRight, d.EditExclRight},
          {o.EditExclDown, d.EditExclBottom}},
         {o.CheckBoxActivateBorder, d.CheckBoxExclusion}},
        {{{o.EditSmallExclLeft, d.EditTestAreaLeft}, {o.EditSmallExclUp, d.EditTestAreaTop},
          {o.EditSmallHeight, d.EditTestAreaHeight}, {o.EditSmallWidth, d.EditTestAreaWidth}},
         {o.CheckBoxActivateTest, d.CheckBoxTestArea}},
    };
    const std::pair<ColorBox*, ColorBox*> colours[] = {
        {o.ColorBoxInclusion, d.ColorBoxInclusion}, {o.ColorBoxExclusion, d.ColorBoxExclusion},
        {o.ColorBoxTest, d.ColorBoxTestArea}};
    // When true, the options' controls are read and the dialog's are written; otherwise the
    // reverse.
    const bool in = direction == RegionCopy::IntoDialog;
    for (const Region& r : regions) {
        for (const auto& [optionsEdit, dialogEdit] : r.edits)
            (in ? dialogEdit : optionsEdit)->setText((in ? optionsEdit : dialogEdit)->text());
        (in ? r.box.second : r.box.first)->setChecked((in ? r.box.first : r.box.second)->isChecked());
    }
    for (const auto& [optionsBox, dialogBox] : colours)
        (in ? dialogBox : optionsBox)->setSelected((in ? optionsBox : dialogBox)->selected());
}

int ShowRegionSelectionDialog(TFormOptions& options, const QByteArray& picture, const QString& languageFile)
{
    TFormRegionSelection dialog(&options);
    TFormLanguage::TranslateForm(languageFile, &dialog);
    // A picture that cannot be loaded gives Cancel before anything is copied or shown, so the
    // options stay as they were.
    if (!dialog.LoadPicture(picture))
        return Mr::Cancel;
    CopyRegionValues(options, dialog, RegionCopy::IntoDialog);
    // These two calls run only once the copied values are in place.
    dialog.ToggleRegionCheckBoxes();
    dialog.ApplyShapeColours();
    const int result = Dialogs::Service().execModal(&dialog);
    // Any other result leaves the options dialog's controls unchanged.
    if (result == Mr::Ok)
        CopyRegionValues(options, dialog, RegionCopy::BackToOptions);
    return result;
}
