/*
 * Builds a hidden form whose labels hold the program's message formats, and translates the
 * registered components of forms from an INI language file. OpenLanguageFile opens the file.
 * TranslateComponents then reads the form's section: the title first, then Caption and Hint for
 * each registered component, then the class-specific keys in TranslateByClass, and last the form's
 * own LanguageTexts hook. TranslateAllForms and TranslateForm wrap that walk, and
 * LoadQtTranslations installs one translator for Qt's own texts, kept in a function-local static.
 * The message helpers take a label's current text as a format, fill it with ten arguments through
 * FormatMessage and show it. When no language form is set, LanguageCaption falls back to the
 * built-in texts of kLabels.
 */
#include "settings/Language.h"

#include "platform/Components.h"
#include "platform/Dialogs.h"
#include "platform/IniFile.h"
#include "platform/MessageFormat.h"
#include "platform/Widgets.h"
#include "settings/Vxutil_core.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLibraryInfo>
#include <QLocale>
#include <QTableWidgetItem>
#include <QTranslator>
#include <QVBoxLayout>

// Read by LanguageCaption and LanguageMessage; the destructor resets it only when it points at the
// form being destroyed, so later lookups fall back to the built-in texts.
TFormLanguage* FormLanguage = nullptr;

namespace {

// Default of a key whose absence must be told apart from an empty value.
const QString kAbsent = QStringLiteral("fsdef");
// Value given to a value-list entry whose key cannot be read.
const QString kReadError = QStringLiteral("Error reading language file");
// Longest entry name taken from a key of a value-list editor.
constexpr qsizetype kMaxEntryName = 9999;

// Chooses both the group box that parents a label and the layout it is added to in the
// constructor.
enum class Box { Messages, Dialogs };

// One row per message label: the member pointer lets the constructor store each new label in its
// field, and lets LanguageCaption find a built-in text without a form.
struct LabelDef {
    QLabel* TFormLanguage::*member;
    // Registered component name. With the form's object name as section, the label TrueColor is
    // translated from the key "FormLanguage.TrueColor.Caption".
    const char* name;
    const char* text;   // UTF-8
    Box box;
};

// The message labels in the order the form makes them, with their built-in texts.
const LabelDef kLabels[] = {
    {&TFormLanguage::TrueColor, "TrueColor",
     "Programm unterstützt nur TrueColor-Farbmodus (24 oder 32 Bit). Programm wird beendet.", Box::Messages},
    {&TFormLanguage::InternalError1, "InternalError1", "Interner Fehler! cap: %s  Bpp: %s", Box::Messages},
    {&TFormLanguage::NoImage, "NoImage", "Bild %s nicht gefunden.", Box::Messages},
    {&TFormLanguage::FMemoryStream, "FMemoryStream", "Memorystream nicht gültig. Speicherplatz?", Box::Messages},
    {&TFormLanguage::NoFloat, "NoFloat", "Keine gültige Gleitkommazahl", Box::Messages},
    {&TFormLanguage::NoFloatGrouping, "NoFloatGrouping",
     "„%s“ ist keine gültige Zahl: Punkte als Tausendertrennzeichen werden nicht gelesen, und das "
     "Dezimalzeichen ist das Komma. Bitte „%s“ oder „%s“ eingeben.", Box::Messages},
    {&TFormLanguage::NoFloatGroupingWhole, "NoFloatGroupingWhole",
     "„%s“ ist keine gültige Zahl: Punkte als Tausendertrennzeichen werden nicht gelesen. Bitte „%s“ eingeben.",
     Box::Messages},
    {&TFormLanguage::OptionsIniTempWrong, "OptionsIniTempWrong",
     "Ungültige oder nicht vorhandene Datei  %s. Werte können nicht gesetzt werden.", Box::Messages},
    {&TFormLanguage::LNoDefaultOptionFile, "LNoDefaultOptionFile",
     "Standard-Optionen können nicht geladen werden.", Box::Messages},
    {&TFormLanguage::LUseLastOptions, "LUseLastOptions",
     "Es wird versucht, die letzten Einstellungen zu laden.", Box::Messages},
    {&TFormLanguage::LInclusionExclusionCorrection, "LInclusionExclusionCorrection",
     "Koordinaten des Analysebereichs (Ein-/Ausschlüsse) waren nicht mit Bildfläche vereinbar. "
     "Eine Korrektur wurde durchgeführt.", Box::Messages},
    {&TFormLanguage::SettinigsBackgroundMedian, "SettinigsBackgroundMedian",
     "Median Hintergrund darf nicht negativ sein!", Box::Messages},
    {&TFormLanguage::SettingsFilterMean, "SettingsFilterMean", "Mittelwertfilter darf nicht negativ sein!",
     Box::Messages},
    {&TFormLanguage::SettingsThres, "SettingsThres", "Relative Schwelle Kolonie darf nicht negativ sein!",
     Box::Messages},
    {&TFormLanguage::SettingsExclForm, "SettingsExclForm", "Formfaktor Ausschluss darf nicht negativ sein!",
     Box::Messages},
    {&TFormLanguage::SettingsExclDiameter, "SettingsExclDiameter",
     "Ausschluss Durchmesser darf nicht negativ sein!", Box::Messages},
    {&TFormLanguage::SettingsExclMargins, "SettingsExclMargins",
     "Die Ränder des Ausschlusses müssen ganze Zahlen ab 0 sein!", Box::Messages},
    {&TFormLanguage::SettingsMaxForm, "SettingsMaxForm", "Maximaler FormFaktor darf nicht negativ sein!",
     Box::Messages},
    {&TFormLanguage::SettingsMaxSize, "SettingsMaxSize", "Maximale Größe darf nicht negativ sein!",
     Box::Messages},
    {&TFormLanguage::SettingsMeasure, "SettingsMeasure",
     "Der Maßstab (Pixel pro Einheit) muss eine Zahl größer als 0 sein!", Box::Messages},
    {&TFormLanguage::SettingsBrightCompare, "SettingsBrightCompare",
     "Minimum Helligkeit muss kleiner sein als Maximum Helligkeit!", Box::Messages},
    {&TFormLanguage::SettingsFormCompare, "SettingsFormCompare",
     "Minimum Formfaktor muss kleiner sein als Maximum Formfaktor!", Box::Messages},
    {&TFormLanguage::SettingsSizeCompare, "SettingsSizeCompare",
     "Minimum Größe muss kleiner sein als Maximum Größe!", Box::Messages},
    {&TFormLanguage::LabelWaterShedPercentile, "LabelWaterShedPercentile",
     "Für die Perzentile sind nur Werte zwischen 0  und 1 erlaubt!", Box::Messages},
    {&TFormLanguage::LabeGeneralOptionslMinMax, "LabeGeneralOptionslMinMax",
     "Das Minimum muss kleiner als das Maximum sein!", Box::Messages},
    {&TFormLanguage::LSaveFileExtension, "LSaveFileExtension",
     "Ergebnisse sollen als %s gespeichert werden. Die ausgewählte Ergebnisdatei hat jedoch die Endung %s . "
     "Dies kann zu unerwünschten Ergebnissen führen. Bitte korrigieren Sie dies in den Optionen.",
     Box::Messages},
    {&TFormLanguage::LabelSmallImageOptionAna, "LabelSmallImageOptionAna",
     "Bei diesen Einstellungen ist das rechte Analysebild zu klein. "
     "Bitte die Ausschlusswerte für das Testbild verkleinern.", Box::Messages},
    {&TFormLanguage::LWarnSmallAnaRegion, "LWarnSmallAnaRegion",
     "Der zu analysierende Bildbereich ist kleiner als 10 Prozent der Bildfläche. "
     "Eventuell in Optionen Analysebereich Einschlusskreis bzw. Ausschluss Rand ändern.", Box::Messages},
    {&TFormLanguage::LabelStepAnaBackground, "LabelStepAnaBackground", "Gefiltertes Bild ohne Hintergrund",
     Box::Dialogs},
    {&TFormLanguage::LabelStepRegionsThres, "LabelStepRegionsThres", "Mit Schwelle ausgewählte Bereiche",
     Box::Dialogs},
    {&TFormLanguage::LabelStepSeparationObjects, "LabelStepSeparationObjects", "Trennung der Objekte",
     Box::Dialogs},
    {&TFormLanguage::LabelStepOptionsSize, "LabelStepOptionsSize", "Nach Prüfung auf Größe", Box::Dialogs},
    {&TFormLanguage::LabelStepBright, "LabelStepBright", "Nach Prüfung auf Helligkeit", Box::Dialogs},
    {&TFormLanguage::LabelStepForm, "LabelStepForm", "Nach Prüfung auf Formfaktor", Box::Dialogs},
    {&TFormLanguage::LLoadOptionsError, "LLoadOptionsError", "Optionen aus %s konnten nicht geladen werden.",
     Box::Messages},
    {&TFormLanguage::SettingsReservedFileName, "SettingsReservedFileName",
     "%s ist ein resevierter Dateiname. Bitte speichern Sie die Einstellungen unter einem anderen Dateinamen.",
     Box::Messages},
    {&TFormLanguage::LOptSaveErrorFileNotExist, "LOptSaveErrorFileNotExist",
     "Fehler beim Speichern: Die Datei %s existiert nicht.", Box::Messages},
    {&TFormLanguage::LOptionPathsWindows, "LOptionPathsWindows",
     "Die Optionsdatei %s enthält Windows-Pfade, die hier nicht als Dateinamen verwendet werden können. Unter "
     "ihnen wird nichts gespeichert, bis sie in den Optionen geändert sind:%s", Box::Messages},
    {&TFormLanguage::LPathsUnusable, "LPathsUnusable",
     "Diese Pfade können hier nicht als Dateinamen verwendet werden; es wurde nichts geschrieben. Bitte in den "
     "Optionen Pfade dieses Rechners angeben:%s", Box::Messages},
    {&TFormLanguage::LPathWindows, "LPathWindows", "%s (ein Windows-Pfad)", Box::Messages},
    {&TFormLanguage::LPathNoFolder, "LPathNoFolder", "%s (der Ordner %s existiert nicht)", Box::Messages},
    {&TFormLanguage::DSaveOptions, "DSaveOptions", "Möchten Sie die Optionen speichern?", Box::Dialogs},
    {&TFormLanguage::DefaultSaveOptions, "DefaultSaveOptions",
     "Die Standardoptionen wurden geändert. Möchten Sie die Standardoptionen mit den neuen Einstellungen "
     "überschreiben?", Box::Dialogs},
    {&TFormLanguage::LDropCorrections, "LDropCorrections",
     "Die geänderten Optionen verändern die Analyse. Werden sie übernommen, gehen die Analyse und die "
     "Korrekturen von Hand (%s) verloren, und das Bild muss neu analysiert werden. Mit Abbrechen bleiben die "
     "bisherigen Optionen und die Korrekturen erhalten.", Box::Dialogs},
    {&TFormLanguage::LHistogramPart, "LHistogramPart", "WARNUNG: %s von %s (%s) dargestellt", Box::Dialogs},
    {&TFormLanguage::LHistogramBounds, "LHistogramBounds",
     "Histogramm: Nach gesetzten optionen überschreitet das Minimum das Maximum. Das Minimum und Maximum werden "
     "nach der vorliegenden Analyse gesetzt. (Änderungen in allegmeinen Einstellungen wird empfohlen).",
     Box::Dialogs},
    {&TFormLanguage::LResultFileMissing, "LResultFileMissing",
     "Es wurde keine Ergebnisdatei angegeben. Bitte in Optionen einstellen.", Box::Messages},
    {&TFormLanguage::LResultFileDetailMissing, "LResultFileDetailMissing",
     "Es wurde keine Detail-Ergebnisdatei angegeben. Bitte in Optionen einstellen.", Box::Messages},
    {&TFormLanguage::LSaveResult, "LSaveResult", "Speichern unter '%s' nicht möglich!", Box::Messages},
    {&TFormLanguage::LSaveImageError, "LSaveImageError", "Konnte Bild nicht als %s speichern", Box::Messages},
    {&TFormLanguage::LWorkbookPartTooLarge, "LWorkbookPartTooLarge",
     "Der Teil \"%s\" der Arbeitsmappe ist entpackt größer als %s MB; die Arbeitsmappe wird nicht geöffnet.",
     Box::Messages},
    {&TFormLanguage::LWorkbookLocked, "LWorkbookLocked",
     "Die Arbeitsmappe \"%s\" ist in einem anderen Programm geöffnet: %s hat sie seit %s geöffnet (Sperrdatei "
     "\"%s\"). Schließen Sie sie dort zuerst; läuft jenes Programm nicht mehr, darf die Sperrdatei gelöscht werden. "
     "Es wurde nichts geschrieben; speichern Sie danach erneut.",
     Box::Messages},
    {&TFormLanguage::LWorkbookChanged, "LWorkbookChanged",
     "Die Arbeitsmappe \"%s\" wurde während des Speicherns immer wieder von einem anderen Programm gespeichert. Es "
     "wurde nichts geschrieben; speichern Sie erneut.",
     Box::Messages},
    {&TFormLanguage::LWorkbookNoSheet, "LWorkbookNoSheet",
     "Die Arbeitsmappe \"%s\" hat keine Tabelle \"%s\"; in diese Tabelle schreibt das Programm die Ergebnisse. Die Arbeitsmappe hat die Tabellen: %s. Benennen Sie eine davon in \"%s\" um (oder geben Sie in den Optionen eine andere Datei an). Es wurde nichts geschrieben.",
     Box::Messages},
    {&TFormLanguage::LWorkbookWait, "LWorkbookWait",
     "Die Arbeitsmappe \"%s\" wird gerade von %s gespeichert. Das Speichern wartet, bis jenes Speichern fertig ist.",
     Box::Messages},
    {&TFormLanguage::LWorkbookWaitCancel, "LWorkbookWaitCancel",
     "Abbrechen",
     Box::Messages},
    {&TFormLanguage::LWorkbookWaitCancelled, "LWorkbookWaitCancelled",
     "Das Warten auf die Arbeitsmappe \"%s\" wurde abgebrochen. Es wurde nichts geschrieben; speichern Sie später erneut.",
     Box::Messages},
    {&TFormLanguage::LWorkbookNoPermission, "LWorkbookNoPermission",
     "Sie dürfen \"%s\" nicht schreiben (die Datei oder ihr Ordner ist schreibgeschützt oder gehört anderen).",
     Box::Messages},
    {&TFormLanguage::LWorkbookCannotRead, "LWorkbookCannotRead",
     "Sie dürfen \"%s\" nicht lesen (die Datei gehört anderen oder ist für Sie gesperrt).",
     Box::Messages},
    {&TFormLanguage::LWorkbookReadOnlyDisk, "LWorkbookReadOnlyDisk",
     "\"%s\" liegt auf einem schreibgeschützten Datenträger.",
     Box::Messages},
    {&TFormLanguage::LWorkbookDiskFull, "LWorkbookDiskFull",
     "Auf dem Datenträger von \"%s\" ist nicht genug Platz.",
     Box::Messages},
    {&TFormLanguage::LWorkbookWriteFailed, "LWorkbookWriteFailed",
     "\"%s\" konnte nicht geschrieben werden (Systemfehler %s).",
     Box::Messages},
    {&TFormLanguage::LWorkbookNotWorkbook, "LWorkbookNotWorkbook",
     "\"%s\" ist keine .xlsx-Arbeitsmappe, sondern eine Datei anderer Art. Es wurde nichts geschrieben; geben Sie in den Optionen eine Arbeitsmappe an.",
     Box::Messages},
    {&TFormLanguage::LWorkbookDamaged, "LWorkbookDamaged",
     "Die Arbeitsmappe \"%s\" ist beschädigt: ein Teil davon kann nicht gelesen werden. Es wurde nichts geschrieben; öffnen und speichern Sie sie im Tabellenprogramm erneut oder geben Sie in den Optionen eine andere Datei an.",
     Box::Messages},
    {&TFormLanguage::LWorkbookTotalsRow, "LWorkbookTotalsRow",
     "Die Tabelle \"%s\" der Arbeitsmappe \"%s\" endet in einer Ergebniszeile, über der die neuen Ergebnisse nicht genau eingefügt werden können. Es wurde nichts geschrieben; schalten Sie die Ergebniszeile der Tabelle aus oder geben Sie in den Optionen eine andere Datei an.",
     Box::Messages},
    {&TFormLanguage::LWorkbookKeptBeside, "LWorkbookKeptBeside",
     "\"%s\" ist unvollständig, da das Kopieren der neuen Arbeitsmappe hinein abbrach. Die ganze neue Arbeitsmappe liegt in \"%s\": setzen Sie sie an die Stelle der Datei.",
     Box::Messages},
    {&TFormLanguage::LSaveNoneWritten, "LSaveNoneWritten",
     "In keine der beiden Dateien wurde etwas geschrieben.",
     Box::Messages},
    {&TFormLanguage::LSaveDetailNotWritten, "LSaveDetailNotWritten",
     "Die Ergebnisse wurden in \"%s\" gespeichert, die Detail-Ergebnisse aber nicht in \"%s\".",
     Box::Messages},
    {&TFormLanguage::LExcelErrorTitle, "LExcelErrorTitle", "Fehler", Box::Messages},
    {&TFormLanguage::LExcelInterface, "LExcelInterface", "Fehler beim Öffnen der OLE-Schnittstelle", Box::Messages},
    {&TFormLanguage::LExcelOpen, "LExcelOpen", "Fehler beim Öffnen der Arbeitsmappe \"%s\"", Box::Messages},
    {&TFormLanguage::LExcelClose, "LExcelClose", "Fehler beim Schließen der Arbeitsmappe \"%s\"", Box::Messages},
    {&TFormLanguage::LExcelSheet, "LExcelSheet", "Fehler beim Ermitteln der Tabelle \"%s\"", Box::Messages},
    {&TFormLanguage::LExcelWrite, "LExcelWrite", "Fehler beim Schreiben einer Zelle", Box::Messages},
    {&TFormLanguage::LExcelRead, "LExcelRead", "Fehler beim Lesen einer Zelle", Box::Messages},
    {&TFormLanguage::LExcelSave, "LExcelSave", "Fehler beim Speichern einer Arbeitsmappe", Box::Messages},
    {&TFormLanguage::LExcelQuit, "LExcelQuit", "Fehler beim Beenden von Excel", Box::Messages},
    {&TFormLanguage::LPictureMemory, "LPictureMemory",
     "Der Arbeitsspeicher reicht für ein Bild von %s x %s Pixeln nicht aus. Der Schritt wurde abgebrochen. "
     "Schließen Sie andere Programme oder verwenden Sie ein kleineres Bild.", Box::Messages},
    {&TFormLanguage::LPictureMemoryNeeded, "LPictureMemoryNeeded",
     "Das Bild %s (%s x %s Pixel) braucht zum Öffnen und Analysieren etwa %s MB Arbeitsspeicher, verfügbar "
     "sind %s MB. Das Bild wird nicht geöffnet. Schließen Sie andere Programme oder verwenden Sie ein kleineres "
     "Bild.", Box::Messages},
    {&TFormLanguage::LPictureFewLevels, "LPictureFewLevels",
     "Das Bild %s hat 16 Bit je Farbkanal, seine Werte reichen aber nur bis %s. Mit 8 Bit je Kanal, wie das "
     "Programm Bilder liest, bleiben davon nur %s Graustufen, und die Analyse wird unzuverlässig. Speichern Sie "
     "das Bild besser selbst als 8-Bit-Bild mit angepasstem Kontrast. Trotzdem analysieren?", Box::Messages},
    {&TFormLanguage::LPicturePages, "LPicturePages",
     "Die Datei %s enthält %s Bilder (Seiten). Angezeigt und analysiert wird nur das erste.", Box::Messages},
    {&TFormLanguage::LPictureDepth, "LPictureDepth",
     "Graustufenbilder mit 16 oder 32 Bit je Pixel und Bilder mit Gleitkommawerten liest das Programm nicht. "
     "Speichern Sie das Bild als 8-Bit-Graustufenbild oder als 24-Bit-Farbbild.", Box::Messages},
    {&TFormLanguage::LReportMemory, "LReportMemory",
     "Der Bericht braucht mehr Arbeitsspeicher, als frei ist. Schließen Sie andere Programme und drucken Sie "
     "erneut.", Box::Messages},
};

// Packs the ten fixed arguments into one list, in the order FormatMessage receives them; unused
// ones are passed as empty strings.
QStringList Arguments(const QString& a1, const QString& a2, const QString& a3, const QString& a4,
                      const QString& a5, const QString& a6, const QString& a7, const QString& a8,
                      const QString& a9, const QString& a10)
{
    return {a1, a2, a3, a4, a5, a6, a7, a8, a9, a10};
}

// Builds an indexed key, e.g. prefix "FormX.Memo1", list "Lines", index 2 gives
// "FormX.Memo1.Lines[2]".
QString ItemKey(const QString& prefix, const char* list, int index)
{
    return prefix + u'.' + QLatin1String(list) + u'[' + QString::number(index) + u']';
}

// The class-specific part of the translation; the class must match exactly.
void TranslateByClass(const Component& c, const QString& section, const QString& prefix, const IniFile& ini)
{
    // The class tag decides which keys are read; each qobject_cast must also succeed, so a tag
    // that does not match the object's real type changes nothing.
    QObject* object = c.object.data();
    switch (c.cls) {
    case VclClass::XYPlot:
        if (auto* plot = qobject_cast<XYPlot*>(object)) {
            // kAbsent as default tells a missing key from an empty one, so an empty value in the
            // file does set an empty axis caption.
            const QString v = ini.readString(section, prefix + ".BottomAxis.Caption", kAbsent);
            if (v != kAbsent)
                plot->setBottomAxisCaption(v);
        }
        break;
    case VclClass::Memo:
        if (auto* memo = qobject_cast<Memo*>(object)) {
            // Without Lines[0] the memo keeps its text; otherwise its whole content is replaced by
            // the file's lines.
            if (!ini.valueExists(section, ItemKey(prefix, "Lines", 0)))
                break;
            QStringList lines;
            // Reads consecutive indices until the first gap, e.g. Lines[0], Lines[1] and Lines[3]
            // give two lines and Lines[3] is never read.
            for (int i = 0; ini.valueExists(section, ItemKey(prefix, "Lines", i)); ++i)
                lines << ini.readString(section, ItemKey(prefix, "Lines", i), QString());
            memo->setLines(lines);
        }
        break;
    case VclClass::CheckListBox:
        if (auto* list = qobject_cast<CheckListBox*>(object)) {
            // Only indices of existing items are read, so surplus keys are ignored; a missing key
            // keeps the item's text, while an empty value sets it empty.
            for (int i = 0; i < list->count(); ++i) {
                const QString v = ini.readString(section, ItemKey(prefix, "Items", i), kAbsent);
                if (v != kAbsent)
                    list->setItemText(i, v);
            }
        }
        break;
    case VclClass::ValueListEditor:
        if (auto* editor = qobject_cast<ValueListEditor*>(object)) {
            // The column titles: TitleCaptions[0] and [1]; an empty text keeps the title.
            for (int i = 0; i < 2; ++i) {
                const QString title = ini.readString(section, ItemKey(prefix, "TitleCaptions", i), QString());
                if (!title.isEmpty())
                    editor->setHorizontalHeaderItem(i, new QTableWidgetItem(title));
            }
            // Keys are compared in upper case, so the match ignores case, e.g. prefix
            // "FormX.Names" gives start "FORMX.NAMES.".
            const QString start = (prefix + u'.').toUpper();
            // Keys of the column titles are skipped, or they would also be added as entries.
            const QString titles = (prefix + QStringLiteral(".TitleCaptions[")).toUpper();
            // Every key of the form's section is scanned, because entry names are not known in
            // advance.
            const QStringList keys = ini.readSection(section);
            for (const QString& key : keys) {
                if (!key.toUpper().startsWith(start) || key.toUpper().startsWith(titles))
                    continue;
                // The entry name is cut from the key as written, keeping its case, e.g.
                // "FormX.Names.Area" gives "Area"; at most kMaxEntryName characters are taken.
                const QString entry = key.mid(start.size(), kMaxEntryName);
                // An entry needs a name to be found again.
                if (entry.isEmpty())
                    continue;
                // A key that cannot be read becomes an entry whose value is kReadError.
                editor->setValue(entry, ini.readString(section, key, kReadError));
            }
        }
        break;
    case VclClass::RadioGroup:
        if (auto* group = qobject_cast<RadioGroup*>(object)) {
            for (int i = 0; i < group->count(); ++i) {
                // Unlike the check list box, a missing or empty value both keep the item's text
                // here.
                const QString v = ini.readString(section, ItemKey(prefix, "Items", i), QString());
                if (!v.isEmpty())
                    group->setItemText(i, v);
            }
        }
        break;
    case VclClass::ComboBox:
        if (auto* combo = qobject_cast<QComboBox*>(object)) {
            for (int i = 0; i < combo->count(); ++i) {
                // Same rule as the radio group: only existing items, and only non-empty values
                // replace a text.
                const QString v = ini.readString(section, ItemKey(prefix, "Items", i), QString());
                if (!v.isEmpty())
                    combo->setItemText(i, v);
            }
        }
        break;
    case VclClass::ColorBox:
        // The names of the standard colours; a custom entry after them is named by its value.
        if (auto* box = qobject_cast<ColorBox*>(object)) {
            // Capped at the standard colours, so a custom entry after them keeps its value-based
            // name even if an Items key exists for it.
            for (int i = 0; i < box->count() && i < ColorBox::StandardColorCount; ++i) {
                const QString v = ini.readString(section, ItemKey(prefix, "Items", i), QString());
                if (!v.isEmpty())
                    box->setItemText(i, v);
            }
        }
        break;
    case VclClass::LabeledEdit:
        if (auto* edit = qobject_cast<LabeledEdit*>(object)) {
            // The kAbsent sentinel again, so an empty value in the file blanks the edit's label.
            const QString v = ini.readString(section, prefix + ".EditLabel.Caption", kAbsent);
            if (v != kAbsent)
                edit->setEditLabelCaption(v);
        }
        break;
    default:
        break;
    }
}

}  // namespace

TFormLanguage::TFormLanguage(QWidget* parent)
    : QDialog(parent)
{
    // This name is the section of the language file and the first part of every key read for this
    // form; renaming it breaks every lookup of the message texts.
    setObjectName(QStringLiteral("FormLanguage"));
    // German default title; TranslateComponents replaces it with the key "FormLanguage.Caption"
    // when that is non-empty.
    setWindowTitle(QStringLiteral("Sprache"));

    // Registering through this list is what lets TranslateComponents find the group boxes, labels
    // and editor; a widget not added here is never translated.
    ComponentList& components = ComponentList::Of(this);
    auto* layout = new QVBoxLayout(this);

    // add returns the widget it registers, so the field holds the same group box that the
    // component list translates.
    l = components.add(VclClass::GroupBox, new QGroupBox(QStringLiteral("l"), this), QStringLiteral("l"));
    auto* messagesLayout = new QVBoxLayout(l);
    layout->addWidget(l);
    Dialogs = components.add(VclClass::GroupBox, new QGroupBox(QStringLiteral("Dialogs"), this),
                             QStringLiteral("Dialogs"));
    auto* dialogsLayout = new QVBoxLayout(Dialogs);
    layout->addWidget(Dialogs);

    // Labels are created and registered in table order, which is also the order the translation
    // walks them.
    for (const LabelDef& def : kLabels) {
        QGroupBox* box = def.box == Box::Messages ? l : Dialogs;
        auto* label = new QLabel(QString::fromUtf8(def.text), box);
        // Plain text keeps a format shown as written, so characters in a translated text are never
        // read as markup.
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        (def.box == Box::Messages ? messagesLayout : dialogsLayout)->addWidget(label);
        // Writes the registered label into the field the table row names, e.g. the first row fills
        // TrueColor.
        this->*def.member = components.add(VclClass::Label, label, QString::fromLatin1(def.name));
    }

    // Starts with no entries of its own; its entries come only from the language file through
    // TranslateByClass.
    ValueListEditorResultNames = components.add(VclClass::ValueListEditor, new ValueListEditor(this),
                                                QStringLiteral("ValueListEditorResultNames"));
    layout->addWidget(ValueListEditorResultNames);
}

TFormLanguage::~TFormLanguage()
{
    // Only a matching pointer is cleared, so destroying some other instance leaves the global form
    // in place.
    if (FormLanguage == this)
        FormLanguage = nullptr;
}

std::unique_ptr<IniFile> TFormLanguage::OpenLanguageFile(const QString& fileName)
{
    // An empty name, a missing path or a directory gives null; every caller then returns without
    // changing anything.
    if (fileName.isEmpty() || !QFileInfo(fileName).isFile())
        return nullptr;
    // Opened buffered, so one object serves all the lookups of a translation run.
    return std::make_unique<IniFile>(fileName, IniFile::Buffered);
}

void TFormLanguage::TranslateComponents(QWidget* form, const IniFile& ini)
{
    // A null form is ignored, so TranslateForm can pass one through unchecked.
    if (!form)
        return;
    // The section is the form's object name, e.g. "FormOptions" reads its title from
    // "FormOptions.Caption" in section "FormOptions".
    const QString section = form->objectName();

    const QString caption = ini.readString(section, section + ".Caption", QString());
    if (!caption.isEmpty())
        form->setWindowTitle(caption);

    const ComponentList* list = ComponentList::Find(form);
    // A form without a component list returns here, so it gets only its title and its
    // LanguageTexts hook is not called either.
    if (!list)
        return;
    // The translation adds no components; a copy keeps the walk safe all the same.
    const std::vector<Component> components = list->items();
    for (const Component& c : components) {
        // A component with no object is skipped before any key is read for it.
        if (!c.object)
            continue;
        const QString prefix = section + u'.' + c.name;
        // Caption and Hint are tried for every component; SetStringProperty drops empty values and
        // properties the class does not publish.
        SetStringProperty(c, QStringLiteral("Caption"), ini.readString(section, prefix + ".Caption", QString()));
        SetStringProperty(c, QStringLiteral("Hint"), ini.readString(section, prefix + ".Hint", QString()));
        // Class-specific keys come after Caption and Hint, using the same prefix.
        TranslateByClass(c, section, prefix, ini);
    }
    // A form that also derives from LanguageTexts translates its own texts last, after all its
    // components.
    if (auto* texts = dynamic_cast<LanguageTexts*>(form))
        texts->TranslateTexts(ini);
}

bool TFormLanguage::TranslateAllForms(const QString& fileName)
{
    // The file is opened once and shared by every form in the loop.
    const std::unique_ptr<IniFile> ini = OpenLanguageFile(fileName);
    if (!ini)
        return false;
    const QList<QWidget*> forms = StartupForms::All();
    for (QWidget* form : forms)
        TranslateComponents(form, *ini);
    // True as soon as the file opened, even when there were no forms to translate.
    return true;
}

namespace {

// The locale the language file names, or C.
QLocale LanguageOfFile(const QString& fileName)
{
    // A missing file gives a null pointer and so an empty name, which maps to the C locale.
    const std::unique_ptr<IniFile> ini = TFormLanguage::OpenLanguageFile(fileName);
    // The locale name comes from the language form's own section, trimmed, so " de " counts as
    // "de".
    const QString name = ini ? ini->readString(QStringLiteral("FormLanguage"), QStringLiteral("FormLanguage.Locale"),
                                               QString()).trimmed()
                             : QString();
    // Callers treat a C locale as "the file names no language".
    return name.isEmpty() ? QLocale::c() : QLocale(name);
}

}  // namespace

QString TFormLanguage::TimeLocaleForEnvironment(const QString& fileName, const QString& lcAll, const QString& lcTime,
                                                const QString& lang)
{
    // Empty, "C", "POSIX" and names starting with "C.", such as "C.UTF-8", count as naming no
    // locale.
    const auto namesNone = [](const QString& value) {
        const QString v = value.trimmed();
        return v.isEmpty() || v == u"C" || v == u"POSIX" || v.startsWith(QStringLiteral("C."));
    };
    // Any non-blank LC_ALL, even "C", gives an empty result, as does an LC_TIME or LANG that names
    // a real locale. Example: LC_ALL "", LC_TIME "", LANG "C.UTF-8" and a file naming "de_DE" give
    // "de_DE".
    if (!lcAll.trimmed().isEmpty() || !namesNone(lcTime) || !namesNone(lang))
        return {};
    const QLocale language = LanguageOfFile(fileName);
    // name() gives language and territory, so a file naming "de" gives "de_DE".
    return language.language() == QLocale::C ? QString() : language.name();
}

bool TFormLanguage::LoadQtTranslations(const QString& fileName)
{
    // One translator of Qt's texts at a time, replaced when another language file is loaded.
    static std::unique_ptr<QTranslator> installed;
    // The previous translator is removed first, so a failed load below leaves Qt's texts
    // untranslated rather than in the old language.
    if (installed) {
        QCoreApplication::removeTranslator(installed.get());
        installed.reset();
    }
    // The date locale is reset on every call and set again only when the conditions below hold.
    SetDateLocale(std::nullopt);
    const QLocale language = LanguageOfFile(fileName);
    // With no language named, the translator and the date locale both stay cleared.
    if (language.language() == QLocale::C)
        return false;
    // Dates keep the system's conventions (they go into result files); only where the system names no
    // locale of its own do they take the language's.
    if (QLocale().language() == QLocale::C)
        SetDateLocale(language);
    auto translator = std::make_unique<QTranslator>();
    // Looks for Qt's base catalogue for the language in Qt's translations directory, with "_"
    // between base name and language. If it is not found the call returns false, but a date locale
    // set above stays set.
    if (!translator->load(language, QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        return false;
    QCoreApplication::installTranslator(translator.get());
    // Installed before the static takes ownership; the static keeps the object so it can be
    // removed on the next call.
    installed = std::move(translator);
    return true;
}

bool TFormLanguage::TranslateForm(const QString& fileName, QWidget* form)
{
    // Same steps as TranslateAllForms for one form; with an existing file and a null form it still
    // returns true and changes nothing.
    const std::unique_ptr<IniFile> ini = OpenLanguageFile(fileName);
    if (!ini)
        return false;
    TranslateComponents(form, *ini);
    return true;
}

void TFormLanguage::ShowLanguageMessage(const QLabel* label, const QString& a1, const QString& a2,
                                        const QString& a3, const QString& a4, const QString& a5,
                                        const QString& a6, const QString& a7, const QString& a8,
                                        const QString& a9, const QString& a10)
{
    // The label's text is read at call time, so a translated caption is used; a null label gives
    // an empty format. The leading :: is needed because the member Dialogs hides the Dialogs scope
    // inside member functions.
    const QString format = label ? label->text() : QString();
    ::Dialogs::ShowMessage(FormatMessage(format, Arguments(a1, a2, a3, a4, a5, a6, a7, a8, a9, a10)));
}

int TFormLanguage::LabelMessageBox(const QLabel* label, int flags, const QString& a1, const QString& a2,
                                   const QString& a3, const QString& a4, const QString& a5,
                                   const QString& a6, const QString& a7, const QString& a8,
                                   const QString& a9, const QString& a10)
{
    // Only resolves the label to its current text; formatting and the dialog are left to
    // LanguageMessageBox.
    return LanguageMessageBox(label ? label->text() : QString(), flags, a1, a2, a3, a4, a5, a6, a7, a8, a9,
                              a10);
}

int TFormLanguage::LanguageMessageBox(const QString& format, int flags, const QString& a1, const QString& a2,
                                      const QString& a3, const QString& a4, const QString& a5,
                                      const QString& a6, const QString& a7, const QString& a8,
                                      const QString& a9, const QString& a10)
{
    // Qualified with :: for the same reason as in ShowLanguageMessage; the button pressed is
    // passed back unchanged.
    return ::Dialogs::ApplicationMessageBox(
        FormatMessage(format, Arguments(a1, a2, a3, a4, a5, a6, a7, a8, a9, a10)), flags);
}

void TranslateFileDialog(const IniFile& ini, const QString& form, const QString& dialog, QString* title,
                         QString* filter)
{
    // Keys are built from the form's section name, e.g. "FormMain.OpenDialog.Title" and
    // "FormMain.OpenDialog.Filter".
    const QString prefix = form + u'.' + dialog;
    const QString t = ini.readString(form, prefix + QStringLiteral(".Title"), QString());
    // Either output pointer may be null, so a caller can translate the title only or the filter
    // only.
    if (title && !t.isEmpty())
        *title = t;
    const QString f = ini.readString(form, prefix + QStringLiteral(".Filter"), QString());
    if (filter && !f.isEmpty())
        *filter = f;
}

void SetStringProperty(const Component& component, const QString& property, const QString& value)
{
    // An empty value never reaches the component, so the file cannot blank a caption or hint this
    // way.
    if (value.isEmpty() || !Vcl::PublishesProperty(component.cls, property))
        return;
    ComponentProperty::SetString(component, property, value);
}

QString LanguageCaption(QLabel* TFormLanguage::*label)
{
    // Both the global form and its field must be set; a call before the form exists, or during its
    // construction, falls back to the table.
    if (FormLanguage && FormLanguage->*label)
        return (FormLanguage->*label)->text();
    // Linear search of the table by member pointer, which gives the built-in German text.
    for (const LabelDef& def : kLabels)
        if (def.member == label)
            return QString::fromUtf8(def.text);
    // A member that has no row in the table gives an empty caption.
    return {};
}

QString LanguageText(QLabel* TFormLanguage::*label, const QStringList& arguments, const QString& cause)
{
    // The format is the translated caption when the language form exists, otherwise the built-in
    // text.
    QString text = FormatMessage(LanguageCaption(label), arguments);
    if (!cause.isEmpty())
        text += QStringLiteral("\n\n") + cause;
    return text;
}
