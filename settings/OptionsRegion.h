#pragma once
// The options dialog's region selection: the region selection dialog opened over the options preview's
// picture with the options' region values, and those values taken back on OK.
#include <QByteArray>
#include <QString>

class TFormOptions;
class TFormRegionSelection;

// Which way CopyRegionValues copies.
enum class RegionCopy { IntoDialog, BackToOptions };

// The region values between the two dialogs, region by region (its edits first, then its check box),
// then the three colours: edits as text, check boxes as their state, colour boxes as their colour.
void CopyRegionValues(TFormOptions& options, TFormRegionSelection& dialog, RegionCopy direction);

// Makes the region selection dialog with the options dialog as owner, translates it from the language
// file, gives it the picture (a BMP file in memory), fills it, shows it modally through the dialog seam
// and on OK copies the values back. The modal result; Mr::Cancel, with nothing shown but the message,
// when the picture cannot be read.
int ShowRegionSelectionDialog(TFormOptions& options, const QByteArray& picture, const QString& languageFile);
