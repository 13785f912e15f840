/*
 * Provides the engine's user interface: a German table of texts looked up by their English
 * originals, a dialog service that falls back to Qt's own dialogs in a widget application, and the
 * dialogs the engine shows. These are the print options, the printer choice, the printer problems,
 * a progress box, the unsaved-changes question and the report designer. The designer works on its
 * own copy of a ReportProject: it brings the copy's values into range, fills its grids and spin
 * boxes from it, and project() reads every widget back over the copy. Any action that rebuilds a
 * grid first takes project() into the copy. Saving checks the project, asks about overlaps, and
 * then writes the file or leaves that to the caller.
 */
#include "report/engine/EngineDialogs.h"

#include "platform/QtDialogs.h"
#include "platform/Dialogs.h"
#include "platform/Numbers.h"
#include "report/engine/L10.h"

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHash>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QSplitter>
#include <QStandardPaths>
#include <QStandardItemModel>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <type_traits>

namespace {

// The German texts of the engine's dialogs and messages by their English ones, the driver's texts
// (the progress box's title, the print options' text, the project dialog's title) among them.
const QHash<QString, QString>& germanTexts()
{
    // Built once, on first use. Keys must match the English texts callers pass character for
    // character, placeholders included, because arg() is applied after the lookup: "Page %1: %2"
    // is translated first and filled in afterwards.
    static const QHash<QString, QString> texts{
        // the driver's texts
        {"Printing ...", QStringLiteral("Wird gedruckt ...")},
        {"Configure printing parameters", QStringLiteral("Druckparameter einstellen")},
        {"Report", QStringLiteral("Bericht")},
        // buttons
        {"OK", QStringLiteral("OK")},
        {"Cancel", QStringLiteral("Abbrechen")},
        {"Save", QStringLiteral("Speichern")},
        // print options
        {"Print options", QStringLiteral("Druckoptionen")},
        {"Output to:", QStringLiteral("Ausgabe auf:")},
        {"Printer", QStringLiteral("Drucker")},
        {"Preview", QStringLiteral("Vorschau")},
        {"PDF file", QStringLiteral("PDF-Datei")},
        {"Copies:", QStringLiteral("Kopien:")},
        {"Choose the preview or a PDF file.", QStringLiteral("Wählen Sie die Vorschau oder eine PDF-Datei.")},
        {"The printer \"%1\" of this report is not installed.", QStringLiteral("Der Drucker \"%1\" dieses Berichts ist nicht installiert.")},
        {"No printer is installed.", QStringLiteral("Es ist kein Drucker installiert.")},
        {"The report needs about %1 MB of memory, but only %2 MB are free. Close other programs and print again.",
         QStringLiteral("Der Bericht braucht etwa %1 MB Arbeitsspeicher, frei sind nur %2 MB. Schließen Sie andere "
                        "Programme und drucken Sie erneut.")},
        {"The report needs more memory than is free. Close other programs and print again.",
         QStringLiteral("Der Bericht braucht mehr Arbeitsspeicher, als frei ist. Schließen Sie andere Programme und "
                        "drucken Sie erneut.")},
        {"Printer:", QStringLiteral("Drucker:")},
        {"Choose printer ...", QStringLiteral("Drucker wählen ...")},
        {"Print anyway", QStringLiteral("Trotzdem drucken")},
        {"No printer chosen: there is no default printer.",
         QStringLiteral("Kein Drucker gewählt: es ist kein Standarddrucker eingestellt.")},
        {"ready", QStringLiteral("bereit")},
        {"stopped", QStringLiteral("angehalten")},
        {"does not accept jobs", QStringLiteral("nimmt keine Aufträge an")},
        {"not installed", QStringLiteral("nicht installiert")},
        {"There is no default printer. Choose the printer for this report.",
         QStringLiteral("Es ist kein Standarddrucker eingestellt. Wählen Sie den Drucker für diesen Bericht.")},
        {"The printer \"%1\" is not installed any more.", QStringLiteral("Der Drucker \"%1\" ist nicht mehr installiert.")},
        {"The printer \"%1\" does not accept jobs%2: it would refuse the report.",
         QStringLiteral("Der Drucker \"%1\" nimmt keine Aufträge an%2: er würde den Bericht ablehnen.")},
        {"The printer \"%1\" is stopped%2: the report would wait in its queue until the printer is started again.",
         QStringLiteral("Der Drucker \"%1\" ist angehalten%2: der Bericht würde in seiner Warteschlange warten, bis der "
                        "Drucker wieder gestartet wird.")},
        {"The printer \"%1\" cannot print on %2 paper.", QStringLiteral("Der Drucker \"%1\" kann nicht auf Papier %2 drucken.")},
        {"The printer \"%1\" cannot print along the edges of the paper (left %2, top %3, right %4, bottom %5 mm). These "
         "parts of the report lie there and would be missing on paper; they are not moved:",
         QStringLiteral("Der Drucker \"%1\" kann entlang der Papierränder nicht drucken (links %2, oben %3, rechts %4, "
                        "unten %5 mm). Diese Teile des Berichts liegen dort und würden auf dem Papier fehlen; sie werden "
                        "nicht verschoben:")},
        {"a rule", QStringLiteral("eine Linie")},
        {"Page %1: %2", QStringLiteral("Seite %1: %2")},
        {"... and %1 more.", QStringLiteral("... und %1 weitere.")},
        {"Print", QStringLiteral("Drucken")},
        // the print run and its output
        {"Writing ...", QStringLiteral("Wird geschrieben ...")},
        {"Export to PDF", QStringLiteral("Als PDF-Datei speichern")},
        {"PDF files (*.pdf)|*.pdf", QStringLiteral("PDF-Dateien (*.pdf)|*.pdf")},
        {"Preview: %1", QStringLiteral("Vorschau: %1")},
        {"Printer setup", QStringLiteral("Druckereinrichtung")},
        {"Open report project", QStringLiteral("Berichtsprojekt öffnen")},
        {"Report projects (*.lst)|*.lst", QStringLiteral("Berichtsprojekte (*.lst)|*.lst")},
        // the designer
        {"Paper:", QStringLiteral("Papier:")},
        {"Portrait", QStringLiteral("Hochformat")},
        {"Landscape", QStringLiteral("Querformat")},
        {"Variables", QStringLiteral("Variablen")},
        {"Fields", QStringLiteral("Felder")},
        {"number", QStringLiteral("Zahl")},
        {"date", QStringLiteral("Datum")},
        {"text", QStringLiteral("Text")},
        {"Text blocks (mm; {Name} shows a variable, {Page} the page; pages 0 every page, 1 the first only, 2 "
         "those after the first)",
         QStringLiteral("Textblöcke (mm; {Name} zeigt eine Variable, {Page} die Seitenzahl; Seiten 0 jede Seite, 1 nur die "
         "erste, 2 die Seiten nach der ersten)")},
        {"Text blocks", QStringLiteral("Textblöcke")},
        {"Table columns", QStringLiteral("Tabellenspalten")},
        {"Width", QStringLiteral("Breite")},
        {"Height", QStringLiteral("Höhe")},
        {"Size", QStringLiteral("Schriftgröße")},
        {"Bold", QStringLiteral("Fett")},
        {"Align", QStringLiteral("Ausrichtung")},
        {"Pages", QStringLiteral("Seiten")},
        {"Decimals", QStringLiteral("Dezimalstellen")},
        {"Add text", QStringLiteral("Text hinzufügen")},
        {"Remove text", QStringLiteral("Text entfernen")},
        {"Insert variable", QStringLiteral("Variable einfügen")},
        {"Table columns (mm; align 0 left, 1 centre, 2 right)",
         QStringLiteral("Tabellenspalten (mm; Ausrichtung 0 links, 1 mittig, 2 rechts)")},
        {"Table top:", QStringLiteral("Tabellenanfang:")},
        {"on the pages after the first:", QStringLiteral("auf den Seiten nach der ersten:")},
        {"Field", QStringLiteral("Feld")},
        {"Header", QStringLiteral("Überschrift")},
        {"Add column", QStringLiteral("Spalte hinzufügen")},
        {"Remove column", QStringLiteral("Spalte entfernen")},
        {"A project holds at most %1 text blocks.", QStringLiteral("Ein Projekt enthält höchstens %1 Textblöcke.")},
        {"A table holds at most %1 columns.", QStringLiteral("Eine Tabelle enthält höchstens %1 Spalten.")},
        {"Margins (mm):", QStringLiteral("Ränder (mm):")},
        {"left", QStringLiteral("links")},
        {"top", QStringLiteral("oben")},
        {"right", QStringLiteral("rechts")},
        {"bottom", QStringLiteral("unten")},
        {"Font size:", QStringLiteral("Schriftgröße:")},
        {"Paper", QStringLiteral("Papier")},
        {"Left margin", QStringLiteral("Linker Rand")},
        {"Top margin", QStringLiteral("Oberer Rand")},
        {"Right margin", QStringLiteral("Rechter Rand")},
        {"Bottom margin", QStringLiteral("Unterer Rand")},
        {"Copies", QStringLiteral("Kopien")},
        {"Table font size", QStringLiteral("Schriftgröße der Tabelle")},
        {"Table font", QStringLiteral("Schrift der Tabelle")},
        {"Table top", QStringLiteral("Tabellenanfang")},
        {"Table top on the pages after the first", QStringLiteral("Tabellenanfang auf den Seiten nach der ersten")},
        {"Text block %1", QStringLiteral("Textblock %1")},
        {"Column %1", QStringLiteral("Spalte %1")},
        {"Font", QStringLiteral("Schrift")},
        {"The designer brought these values into the range the report prints:",
         QStringLiteral("Der Designer hat diese Werte in den Bereich gebracht, den der Bericht drucken kann:")},
        {"The project cannot be saved like this:", QStringLiteral("Das Projekt kann so nicht gespeichert werden:")},
        {"The project cannot be printed like this; mend it before saving:",
         QStringLiteral("Das Projekt kann so nicht gedruckt werden; beheben Sie das vor dem Speichern:")},
        {"Discard", QStringLiteral("Verwerfen")},
        {"Save as ...", QStringLiteral("Speichern unter ...")},
        {"Save report project as", QStringLiteral("Berichtsprojekt speichern unter")},
        {"The project has changes that are not saved. Save them?",
         QStringLiteral("Das Projekt hat Änderungen, die nicht gespeichert sind. Sollen sie gespeichert werden?")},
        {"Unsaved changes", QStringLiteral("Nicht gespeicherte Änderungen")},
        {"This project stays as it is: Save asks for a new name for your changes.",
         QStringLiteral("Dieses Projekt bleibt, wie es ist: Speichern fragt nach einem neuen Namen für Ihre Änderungen.")},
        {"%1 stays as it is. Choose another name for your changes.",
         QStringLiteral("%1 bleibt, wie es ist. Wählen Sie einen anderen Namen für Ihre Änderungen.")},
        {"The project could not be saved as %1. Check that the folder exists and that you may write there, or "
         "save it under another name.",
         QStringLiteral("Das Projekt konnte nicht als %1 gespeichert werden. Prüfen Sie, ob der Ordner existiert und Sie "
                        "dort schreiben dürfen, oder speichern Sie es unter einem anderen Namen.")},
        {"These parts of the page print over each other:",
         QStringLiteral("Diese Teile der Seite werden übereinander gedruckt:")},
        {"Save the project as it is?", QStringLiteral("Das Projekt trotzdem so speichern?")},
        {"%1 and %2, %3", QStringLiteral("%1 und %2, %3")},
        {"text block %1", QStringLiteral("Textblock %1")},
        {"the table", QStringLiteral("die Tabelle")},
        {"on every page", QStringLiteral("auf jeder Seite")},
        {"on the first page", QStringLiteral("auf der ersten Seite")},
        {"on the pages after the first", QStringLiteral("auf den Seiten nach der ersten")},
        {"There is no free room on the page for a new text block: it is placed below the last one, where it "
         "overlaps other parts of the page. Move it, make it smaller or let it print on fewer pages.",
         QStringLiteral("Auf der Seite ist kein freier Platz für einen neuen Textblock: er steht unter dem letzten und "
                        "überdeckt andere Teile der Seite. Verschieben oder verkleinern Sie ihn, oder lassen Sie ihn auf "
                        "weniger Seiten drucken.")},
    };
    return texts;
}

// Any type other than number or date, including unknown ones, is shown as "text".
QString typeName(int type, int language)
{
    switch (type) {
    case Ll::TypeNumber: return EngineUi::Text(language, QStringLiteral("number"));
    case Ll::TypeDate: return EngineUi::Text(language, QStringLiteral("date"));
    default: return EngineUi::Text(language, QStringLiteral("text"));
    }
}

// A dialog's button box with its buttons in the language (whatever translation of Qt's own texts the
// program loaded).
QDialogButtonBox* buttonBox(QDialogButtonBox::StandardButtons which, int language)
{
    // Only the four standard buttons listed below get the translated text; the box is returned
    // without a parent and is reparented when the caller adds it to a layout.
    auto* buttons = new QDialogButtonBox(which);
    const std::pair<QDialogButtonBox::StandardButton, const char*> names[] = {
        {QDialogButtonBox::Ok, "OK"}, {QDialogButtonBox::Save, "Save"}, {QDialogButtonBox::Cancel, "Cancel"},
        {QDialogButtonBox::Discard, "Discard"}};
    // button() gives null for a standard button that is not in which, and that entry is skipped.
    for (const auto& [button, english] : names)
        if (QPushButton* b = buttons->button(button))
            b->setText(EngineUi::Text(language, QString::fromLatin1(english)));
    return buttons;
}

// Entries show "name (type): contents", while Qt::UserRole holds the bare name; insertVariable and
// addColumn read that role, never the display text.
void fillList(QListWidget* list, const ReportValues& values, bool sorted, int language)
{
    QStringList names = values.names();
    // Sorting is case-insensitive, so "alpha" and "Beta" keep that order whatever their case.
    if (sorted)
        names.sort(Qt::CaseInsensitive);
    for (const auto& name : names) {
        // The name comes from values.names(), so the lookup finds it.
        const ReportValue* v = values.find(name);
        // Its contents as a report prints them as given: a number with the program's decimal separator.
        auto* item = new QListWidgetItem(
            QStringLiteral("%1 (%2): %3").arg(name, typeName(v->type, language), Paginator::NumberText(v, -1)));
        item->setData(Qt::UserRole, name);
        item->setToolTip(item->text());
        list->addItem(item);
    }
}

// A number as the designer's cells show it: with the decimal separator of the program's own number
// texts (QLocale()), as its spin boxes do, and no group separator.
QString num(double v)
{
    // Every number the designer's cells and change notes show goes through here, so numberAt can
    // tell an untouched cell by comparing its text with num(fallback).
    return FloatToStrGeneral(v, 10);
}

// A number cell's value, or the fallback when it holds no valid number in range; either decimal
// separator is read. A cell that still shows the fallback as it was filled in gives the fallback
// exactly (the cell rounds it).
double numberAt(const QTableWidget* grid, int row, int col, double fallback, double lo, double hi)
{
    // Example: a width of 12.3456789012 shown in its cell with the digits num gives compares equal
    // while unchanged and returns the exact value; a value typed beyond hi, or text that is no
    // number, also returns the fallback.
    const QTableWidgetItem* item = grid->item(row, col);
    if (!item)
        return fallback;
    const QString text = item->text().trimmed();
    // The comparison comes before parsing, because parsing the rounded text would give a slightly
    // different value and count as a change.
    if (text == num(fallback))
        return fallback;
    double v = 0.0;
    return Paginator::ReadNumber(text, v) && v >= lo && v <= hi ? v : fallback;
}

QString textAt(const QTableWidget* grid, int row, int col)
{
    const QTableWidgetItem* item = grid->item(row, col);
    return item ? item->text() : QString();
}

void setCell(QTableWidget* grid, int row, int col, const QString& text)
{
    // Each call installs a new item, which the table takes over in place of the old one at that
    // cell.
    grid->setItem(row, col, new QTableWidgetItem(text));
}

QPushButton* button(QLayout* layout, const QString& text, const QString& name)
{
    auto* b = new QPushButton(text);
    b->setObjectName(name);
    layout->addWidget(b);
    return b;
}

// The upper bound of every position, size and table top in the designer.
constexpr double kMaxLength = ReportProject::MaxLength;

QDoubleSpinBox* lengthBox(const QString& name, double lo, double hi, double value)
{
    auto* box = new QDoubleSpinBox;
    box->setObjectName(name);
    // The range is set before the value, so a value above the default maximum is not cut to that
    // maximum; a value outside lo..hi is clamped by the box.
    box->setRange(lo, hi);
    // One decimal: the box rounds what it shows, and boxValue depends on that.
    box->setDecimals(1);
    box->setValue(value);
    return box;
}

// A box rounds the value it shows: while it shows the project's own, rounded, the project keeps it.
double boxValue(const QDoubleSpinBox* box, double own)
{
    // Example: own = 12.34 shows as 12.3, so shown = 12.3; while the box still holds 12.3 the
    // project keeps 12.34, and once the user enters 15 the result is 15.
    const double shown = box->valueFromText(box->textFromValue(own));
    return box->value() == shown ? own : box->value();
}

// Column indices of the text-block grid; TText must stay the last real column, since it is
// stretched, and TCount the column count.
enum TextColumn { TX, TY, TWidth, THeight, TSize, TBold, TAlign, TPages, TDecimals, TText, TCount };
// Column indices of the table-column grid; CCount is the column count.
enum ColColumn { CField, CHeader, CWidth, CAlign, CDecimals, CCount };

}  // namespace

namespace EngineUi {

bool HasWindows()
{
    // True only for a QApplication; a QGuiApplication or core application has no widgets for Qt
    // dialogs.
    return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
}

DialogService& Service()
{
    // An installed service, or a program without widgets, uses Dialogs::Service(); otherwise one
    // QtDialogs, made on first use, serves every caller.
    if (Dialogs::Installed() || !HasWindows())
        return Dialogs::Service();
    static QtDialogs dialogs;
    return dialogs;
}

void ShowMessage(const QString& text)
{
    // Every engine message has the application's title and a single OK button.
    Service().messageBox(text, Dialogs::ApplicationTitle(), Mb::Ok);
}

QString Text(int language, const QString& english)
{
    // Only German is translated; every other language gets the English text unchanged.
    if (language != German)
        return english;
    // A text missing from the table falls back to its English original.
    return germanTexts().value(english, english);
}

QChar DecimalPoint(int language)
{
    // German gets ',' and every other language '.'.
    return language == German ? u',' : u'.';
}

}  // namespace EngineUi

// The medium codes "PRN", "PRV" and "PDF" are the combo's item data; medium() returns one of them.
PrintOptionsDialog::PrintOptionsDialog(QWidget* parent, const QString& text, const QString& medium, int copies,
                                       const QString& missingPrinter, int language)
    : QDialog(parent)
{
    const auto say = [language](const char* english) { return EngineUi::Text(language, QString::fromUtf8(english)); };
    setObjectName(QStringLiteral("PrintOptionsDialog"));
    setWindowTitle(say("Print options"));
    auto* layout = new QVBoxLayout(this);
    auto* label = new QLabel(EngineUi::Text(language, text));
    label->setObjectName(QStringLiteral("LabelText"));
    layout->addWidget(label);
    auto* form = new QFormLayout;
    comboMedium = new QComboBox;
    comboMedium->setObjectName(QStringLiteral("ComboBoxMedium"));
    comboMedium->addItem(say("Printer"), QStringLiteral("PRN"));
    comboMedium->addItem(say("Preview"), QStringLiteral("PRV"));
    comboMedium->addItem(say("PDF file"), QStringLiteral("PDF"));
    // A medium the combo does not know gives -1 from findData, which max turns into the first
    // entry, the printer.
    comboMedium->setCurrentIndex(std::max(0, comboMedium->findData(medium)));
    form->addRow(say("Output to:"), comboMedium);
    // A non-empty missingPrinter disables the printer entry, moves the choice off it to the
    // preview, explains why below, and disables choosing another printer.
    if (!missingPrinter.isEmpty()) {
        // QComboBox's default model is a QStandardItemModel, which lets a single entry be
        // disabled; with another model the entry stays enabled.
        auto* model = qobject_cast<QStandardItemModel*>(comboMedium->model());
        if (QStandardItem* printer = model ? model->item(0) : nullptr)
            printer->setEnabled(false);
        if (comboMedium->currentIndex() == 0)
            comboMedium->setCurrentIndex(comboMedium->findData(QStringLiteral("PRV")));
        auto* note = new QLabel(missingPrinter + u' ' + say("Choose the preview or a PDF file."));
        note->setObjectName(QStringLiteral("LabelNoPrinter"));
        note->setWordWrap(true);
        form->addRow(note);
    }
    // The printer the report goes to, and the way to another.
    auto* printerRow = new QHBoxLayout;
    labelPrinter = new QLabel;
    labelPrinter->setObjectName(QStringLiteral("LabelPrinter"));
    labelPrinter->setTextFormat(Qt::PlainText);
    printerRow->addWidget(labelPrinter, 1);
    buttonChoosePrinter = new QPushButton(say("Choose printer ..."));
    buttonChoosePrinter->setObjectName(QStringLiteral("ButtonChoosePrinter"));
    buttonChoosePrinter->setAutoDefault(false);
    buttonChoosePrinter->setEnabled(missingPrinter.isEmpty());
    // chooser is set by the caller after construction; while it is empty the button does nothing.
    connect(buttonChoosePrinter, &QPushButton::clicked, this, [this] {
        if (chooser)
            chooser();
    });
    printerRow->addWidget(buttonChoosePrinter);
    form->addRow(say("Printer:"), printerRow);
    spinCopies = new QSpinBox;
    spinCopies->setObjectName(QStringLiteral("SpinBoxCopies"));
    spinCopies->setRange(1, 999);
    // The value is clamped to the box's own range, so 0 or 5000 copies arrive as 1 or 999.
    spinCopies->setValue(std::clamp(copies, 1, 999));
    form->addRow(say("Copies:"), spinCopies);
    layout->addLayout(form);
    auto* buttons = buttonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, language);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

QString PrintOptionsDialog::medium() const
{
    return comboMedium->currentData().toString();
}

int PrintOptionsDialog::copies() const
{
    return spinCopies->value();
}

void PrintOptionsDialog::showPrinter(const QString& line)
{
    // Resized only while visible, and expandedTo never makes the dialog smaller than it is.
    labelPrinter->setText(line);
    // Wide enough for the printer's line, which is never broken.
    if (isVisible())
        resize(sizeHint().expandedTo(size()));
}

PrinterChoiceDialog::PrinterChoiceDialog(QWidget* parent, const QStringList& names, const QStringList& lines,
                                         const QString& current, int language)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("PrinterChoiceDialog"));
    setWindowTitle(EngineUi::Text(language, QStringLiteral("Printer setup")));
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    comboPrinter = new QComboBox;
    comboPrinter->setObjectName(QStringLiteral("ComboBoxPrinter"));
    for (qsizetype i = 0; i < names.size(); ++i)
        comboPrinter->addItem(i < lines.size() ? lines[i] : names[i], names[i]);
    // A current printer that is not listed leaves the first entry chosen.
    comboPrinter->setCurrentIndex(std::max(0, comboPrinter->findData(current)));
    form->addRow(EngineUi::Text(language, QStringLiteral("Printer:")), comboPrinter);
    layout->addLayout(form);
    auto* buttons = buttonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, language);
    // With no printers OK is disabled, so only Cancel leaves the dialog; chosen() would then give
    // an empty string.
    buttons->button(QDialogButtonBox::Ok)->setEnabled(!names.isEmpty());
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

QString PrinterChoiceDialog::chosen() const
{
    // The name, not the shown line, because the item data holds the bare name.
    return comboPrinter->currentData().toString();
}

PrinterProblemDialog::PrinterProblemDialog(QWidget* parent, const QString& text, int choices, int language)
    : QDialog(parent)
{
    const auto say = [language](const char* english) { return EngineUi::Text(language, QString::fromUtf8(english)); };
    setObjectName(QStringLiteral("PrinterProblemDialog"));
    setWindowTitle(say("Print"));
    auto* layout = new QVBoxLayout(this);
    auto* label = new QLabel(text);
    label->setObjectName(QStringLiteral("LabelProblem"));
    // Plain text, so a printer's name is shown exactly as it is and never read as markup.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setMinimumWidth(420);
    layout->addWidget(label);
    auto* buttons = new QDialogButtonBox;
    // choices is a bit mask of Choice values, and only the entries whose bit is set become
    // buttons, in this order.
    const std::tuple<Choice, const char*, const char*> offered[] = {
        {PrintAnyway, "Print anyway", "ButtonPrintAnyway"},
        {ChoosePrinter, "Choose printer ...", "ButtonChoosePrinter"},
        {Preview, "Preview", "ButtonPreview"},
        {PdfFile, "PDF file", "ButtonPdf"},
    };
    for (const auto& [choice, english, name] : offered) {
        if (!(choices & choice))
            continue;
        auto* b = buttons->addButton(say(english), QDialogButtonBox::ActionRole);
        b->setObjectName(QString::fromLatin1(name));
        b->setAutoDefault(false);
        // Each button ends the dialog with its Choice value as the result of exec; the choice is
        // copied into c because structured bindings cannot be captured directly before C++20.
        connect(b, &QPushButton::clicked, this, [this, c = choice] { done(c); });
    }
    // Cancel is always offered and ends the dialog through reject.
    QPushButton* cancel = buttons->addButton(QDialogButtonBox::Cancel);
    cancel->setText(say("Cancel"));
    cancel->setObjectName(QStringLiteral("ButtonCancel"));
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

QPushButton* PrinterProblemDialog::button(Choice choice) const
{
    // Any value that is not one of the first three looks for "ButtonPdf"; the result is null when
    // that choice was not offered.
    const char* name = choice == PrintAnyway     ? "ButtonPrintAnyway"
                       : choice == ChoosePrinter ? "ButtonChoosePrinter"
                       : choice == Preview       ? "ButtonPreview"
                                                 : "ButtonPdf";
    return findChild<QPushButton*>(QString::fromLatin1(name));
}

ProgressBox::ProgressBox(QWidget* parent, const QString& title, int language)
    // Without a button of Qt's: a second one would give Escape a second, ambiguous, shortcut.
    : QProgressDialog(QString(), QString(), 0, 100, parent)
{
    // The range 0..100 set above matches the percentage the print loop passes.
    setObjectName(QStringLiteral("ProgressBox"));
    setWindowTitle(EngineUi::Text(language, title));
    // The label repeats the title, so the text is seen even where the window frame hides it.
    setLabelText(windowTitle());
    // Its own button, which never takes Return for itself as a dialog's buttons do.
    buttonCancel = new QPushButton(EngineUi::Text(language, QStringLiteral("Cancel")));
    // setCancelButton takes this button over as the dialog's cancel button.
    buttonCancel->setObjectName(QStringLiteral("ButtonCancel"));
    buttonCancel->setAutoDefault(false);
    setCancelButton(buttonCancel);
    // Wide enough for its title in the window's frame.
    setMinimumWidth(std::max(320, 2 * fontMetrics().horizontalAdvance(windowTitle())));
}

void ProgressBox::keyPressEvent(QKeyEvent* event)
{
    // Return and Enter are taken here, so they can neither close the box nor press its button.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();
        return;
    }
    // Escape cancels the run (the dialog's own handling would only close the box).
    if (event->matches(QKeySequence::Cancel)) {
        // cancel() marks the dialog as cancelled, so the run that polls it sees the same state as
        // a click on the button.
        cancel();
        return;
    }
    QProgressDialog::keyPressEvent(event);
}

UnsavedChangesDialog::UnsavedChangesDialog(QWidget* parent, int language) : QDialog(parent)
{
    setObjectName(QStringLiteral("UnsavedChangesDialog"));
    setWindowTitle(EngineUi::Text(language, QStringLiteral("Unsaved changes")));
    auto* layout = new QVBoxLayout(this);
    auto* label = new QLabel(EngineUi::Text(language, QStringLiteral("The project has changes that are not saved. Save them?")));
    label->setObjectName(QStringLiteral("LabelText"));
    label->setWordWrap(true);
    layout->addWidget(label);
    auto* buttons =
        buttonBox(QDialogButtonBox::Save | QDialogButtonBox::Discard | QDialogButtonBox::Cancel, language);
    // The three buttons are in the box made just above, so none of these pointers is null.
    buttonSave = buttons->button(QDialogButtonBox::Save);
    buttonDiscard = buttons->button(QDialogButtonBox::Discard);
    buttonCancel = buttons->button(QDialogButtonBox::Cancel);
    buttonSave->setObjectName(QStringLiteral("ButtonSave"));
    buttonDiscard->setObjectName(QStringLiteral("ButtonDiscard"));
    buttonCancel->setObjectName(QStringLiteral("ButtonCancel"));
    // Save is the default, so Return saves.
    buttonSave->setDefault(true);
    // Wide enough for its title.
    setMinimumWidth(std::max(420, fontMetrics().horizontalAdvance(windowTitle()) + 160));
    // The results are Mr::Yes, Mr::No and Mr::Cancel; Escape instead gives reject's result, and
    // the designer treats that like Cancel.
    connect(buttonSave, &QPushButton::clicked, this, [this] { done(Mr::Yes); });
    connect(buttonDiscard, &QPushButton::clicked, this, [this] { done(Mr::No); });
    connect(buttonCancel, &QPushButton::clicked, this, [this] { done(Mr::Cancel); });
    layout->addWidget(buttons);
}

ReportDesigner::ReportDesigner(QWidget* parent, const QString& title, const ReportProject& project,
                               const ReportValues& variables, const ReportValues& fields, bool sorted, int language)
    : QDialog(parent), m_project(project), m_language(language)
{
    // m_project is the working copy; the caller's project is never written to.
    setObjectName(QStringLiteral("ReportDesigner"));
    setWindowTitle(title);
    resize(1100, 700);
    // Runs before any widget is made, so the widgets show the fitted values and m_changes is
    // complete before labelChanges is built from it.
    bringIntoRange();
    auto* layout = new QVBoxLayout(this);
    // All but the buttons scrolls where the screen is too small for it: Save and Cancel stay in view.
    auto* body = new QWidget;
    body->setObjectName(QStringLiteral("DesignerBody"));
    auto* bodyLayout = new QVBoxLayout(body);
    bodyLayout->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("DesignerScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setWidget(body);
    // The list of fitted values is shown only when bringIntoRange changed something.
    labelChanges = new QLabel(m_changes.isEmpty()
                                  ? QString()
                                  : say(QStringLiteral("The designer brought these values into the range the report "
                                                       "prints:")) + u'\n' + m_changes.join(u'\n'));
    labelChanges->setObjectName(QStringLiteral("LabelChanges"));
    labelChanges->setTextFormat(Qt::PlainText);
    labelChanges->setWordWrap(true);
    // A fixed light background with black text, so the note reads the same under a dark palette.
    labelChanges->setStyleSheet(QStringLiteral("QLabel { background: #ffffe1; color: black; padding: 3px; }"));
    labelChanges->setVisible(!m_changes.isEmpty());
    bodyLayout->addWidget(labelChanges);
    // Hidden until setProjectFile marks the project as kept.
    labelKept = new QLabel(say(QStringLiteral("This project stays as it is: Save asks for a new name for your changes.")));
    labelKept->setObjectName(QStringLiteral("LabelKept"));
    labelKept->setTextFormat(Qt::PlainText);
    labelKept->setWordWrap(true);
    labelKept->setStyleSheet(labelChanges->styleSheet());
    labelKept->setVisible(false);
    bodyLayout->addWidget(labelKept);

    auto* page = new QHBoxLayout;
    comboPageSize = new QComboBox;
    comboPageSize->setObjectName(QStringLiteral("ComboBoxPageSize"));
    comboPageSize->addItems(ReportProject::PageSizeNames());
    // bringIntoRange has already replaced an unknown paper name, so the combo finds the text.
    comboPageSize->setCurrentText(m_project.pageSize);
    comboOrientation = new QComboBox;
    comboOrientation->setObjectName(QStringLiteral("ComboBoxOrientation"));
    comboOrientation->addItems({say(QStringLiteral("Portrait")), say(QStringLiteral("Landscape"))});
    comboOrientation->setCurrentIndex(project.landscape ? 1 : 0);
    page->addWidget(new QLabel(say(QStringLiteral("Paper:"))));
    page->addWidget(comboPageSize);
    page->addWidget(comboOrientation);
    page->addSpacing(12);
    page->addWidget(new QLabel(say(QStringLiteral("Margins (mm):"))));
    // Each entry pairs the member that receives the box with its side and the project's value.
    const std::pair<QDoubleSpinBox**, std::pair<const char*, double>> margins[] = {
        {&spinMarginLeft, {"left", m_project.marginLeft}},
        {&spinMarginTop, {"top", m_project.marginTop}},
        {&spinMarginRight, {"right", m_project.marginRight}},
        {&spinMarginBottom, {"bottom", m_project.marginBottom}}};
    for (const auto& [box, side] : margins) {
        // The object names are built from the side: "left" gives "SpinBoxMarginLeft", with the
        // label text translated separately.
        const QString name = QString::fromLatin1(side.first);
        page->addWidget(new QLabel(say(name)));
        *box = lengthBox(QStringLiteral("SpinBoxMargin") + name.at(0).toUpper() + name.mid(1), 0,
                         ReportProject::MaxMargin, side.second);
        page->addWidget(*box);
    }
    page->addSpacing(12);
    page->addWidget(new QLabel(say(QStringLiteral("Copies:"))));
    spinCopies = new QSpinBox;
    spinCopies->setObjectName(QStringLiteral("SpinBoxCopies"));
    spinCopies->setRange(1, ReportProject::MaxCopies);
    spinCopies->setValue(m_project.copies);
    page->addWidget(spinCopies);
    page->addStretch();
    bodyLayout->addLayout(page);

    auto* splitter = new QSplitter(Qt::Horizontal);
    auto* names = new QWidget;
    auto* namesLayout = new QVBoxLayout(names);
    namesLayout->setContentsMargins(0, 0, 0, 0);
    namesLayout->addWidget(new QLabel(say(QStringLiteral("Variables"))));
    listVariables = new QListWidget;
    listVariables->setObjectName(QStringLiteral("ListVariables"));
    fillList(listVariables, variables, sorted, language);
    namesLayout->addWidget(listVariables);
    namesLayout->addWidget(new QLabel(say(QStringLiteral("Fields"))));
    listFields = new QListWidget;
    listFields->setObjectName(QStringLiteral("ListFields"));
    fillList(listFields, fields, sorted, language);
    // Fields are offered only for list projects; a card project has no table lines.
    listFields->setEnabled(project.type == Ll::ProjectList);
    namesLayout->addWidget(listFields);
    splitter->addWidget(names);

    auto* edit = new QWidget;
    auto* editLayout = new QVBoxLayout(edit);
    editLayout->setContentsMargins(0, 0, 0, 0);
    // Short titles, and their explanations wrapped below them: the lists beside keep their room.
    const auto explained = [this](const QString& title, const QString& explanation) {
        auto* box = new QGroupBox(say(title));
        auto* boxLayout = new QVBoxLayout(box);
        auto* label = new QLabel(say(explanation));
        label->setWordWrap(true);
        boxLayout->addWidget(label);
        return std::pair{box, boxLayout};
    };
    auto [textBox, textLayout] = explained(
        QStringLiteral("Text blocks"),
        QStringLiteral("Text blocks (mm; {Name} shows a variable, {Page} the page; pages 0 every page, 1 the first "
                       "only, 2 those after the first)"));
    // Rows are added later by fillTexts, once every widget exists.
    gridTexts = new QTableWidget(0, TCount);
    gridTexts->setObjectName(QStringLiteral("GridTexts"));
    gridTexts->setHorizontalHeaderLabels({"X", "Y", say("Width"), say("Height"), say("Size"), say("Bold"),
                                          say("Align"), say("Pages"), say("Decimals"), say("Text")});
    gridTexts->horizontalHeader()->setStretchLastSection(true);
    // Every column but the text sizes to its contents, and the text takes the rest of the width.
    for (int c = TX; c < TText; ++c)
        gridTexts->horizontalHeader()->setSectionResizeMode(c, QHeaderView::ResizeToContents);
    textLayout->addWidget(gridTexts);
    editText = new QPlainTextEdit;
    editText->setObjectName(QStringLiteral("EditText"));
    editText->setMaximumHeight(120);
    // Disabled until a row is current; showCurrentText enables it.
    editText->setEnabled(false);
    textLayout->addWidget(editText);
    // The editor shows the current block's text and writes every change back into its cell; an edit
    // made in the cell itself is shown in the editor, so that typing there goes on from it.
    connect(gridTexts, &QTableWidget::currentCellChanged, this, &ReportDesigner::showCurrentText);
    // Reacts only to the text cell of the current row, and only when it differs from the editor.
    // The editor's own writes come back equal, so they never reset it and move the cursor while
    // the user types.
    connect(gridTexts, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
        if (item->column() == TText && item->row() == gridTexts->currentRow()
            && item->text() != editText->toPlainText())
            showCurrentText();
    });
    // Every keystroke replaces the cell of the current row; with no row current nothing is
    // written.
    connect(editText, &QPlainTextEdit::textChanged, this, [this] {
        const int row = gridTexts->currentRow();
        if (row >= 0)
            setCell(gridTexts, row, TText, editText->toPlainText());
    });
    auto* textButtons = new QHBoxLayout;
    connect(button(textButtons, say(QStringLiteral("Add text")), QStringLiteral("ButtonAddText")),
            &QPushButton::clicked, this, &ReportDesigner::addTextBlock);
    connect(button(textButtons, say(QStringLiteral("Remove text")), QStringLiteral("ButtonRemoveText")),
            &QPushButton::clicked, this, &ReportDesigner::removeTextBlock);
    connect(button(textButtons, say(QStringLiteral("Insert variable")), QStringLiteral("ButtonInsertVariable")),
            &QPushButton::clicked, this, &ReportDesigner::insertVariable);
    textButtons->addStretch();
    textLayout->addLayout(textButtons);
    editLayout->addWidget(textBox);

    auto [tableBox, tableLayout] =
        explained(QStringLiteral("Table columns"), QStringLiteral("Table columns (mm; align 0 left, 1 centre, 2 right)"));
    auto* topRow = new QHBoxLayout;
    // The later box shows laterTop(), the top actually used on later pages, which may be following
    // the first page's.
    spinTableTop = lengthBox(QStringLiteral("SpinBoxTableTop"), 0, kMaxLength, m_project.tableTop);
    spinTableTopLater = lengthBox(QStringLiteral("SpinBoxTableTopLater"), 0, kMaxLength, m_project.laterTop());
    // The font size uses a length box for its one decimal and its rounding rules, bounded by the
    // font limits and not by kMaxLength.
    spinTableFontSize = lengthBox(QStringLiteral("SpinBoxTableFontSize"), ReportProject::MinFontSize,
                                  ReportProject::MaxFontSize, m_project.tableFont.size);
    topRow->addWidget(new QLabel(say(QStringLiteral("Table top:"))));
    topRow->addWidget(spinTableTop);
    topRow->addWidget(new QLabel(say(QStringLiteral("on the pages after the first:"))));
    topRow->addWidget(spinTableTopLater);
    topRow->addStretch();
    tableLayout->addLayout(topRow);
    auto* fontRow = new QHBoxLayout;
    fontRow->addWidget(new QLabel(say(QStringLiteral("Font size:"))));
    fontRow->addWidget(spinTableFontSize);
    fontRow->addStretch();
    tableLayout->addLayout(fontRow);
    gridColumns = new QTableWidget(0, CCount);
    gridColumns->setObjectName(QStringLiteral("GridColumns"));
    gridColumns->setHorizontalHeaderLabels({say("Field"), say("Header"), say("Width"), say("Align"), say("Decimals")});
    tableLayout->addWidget(gridColumns);
    auto* colButtons = new QHBoxLayout;
    connect(button(colButtons, say(QStringLiteral("Add column")), QStringLiteral("ButtonAddColumn")),
            &QPushButton::clicked, this, &ReportDesigner::addColumn);
    connect(button(colButtons, say(QStringLiteral("Remove column")), QStringLiteral("ButtonRemoveColumn")),
            &QPushButton::clicked, this, &ReportDesigner::removeColumn);
    colButtons->addStretch();
    tableLayout->addLayout(colButtons);
    // The whole table part is enabled only for list projects.
    tableBox->setEnabled(project.type == Ll::ProjectList);
    editLayout->addWidget(tableBox);
    splitter->addWidget(edit);
    // The lists take the width their entries need (up to nearly half the designer; a longer entry
    // scrolls and its tip holds it whole) and keep it when the designer is made wider or narrower; the
    // splitter's handle widens them.
    splitter->setStretchFactor(1, 1);
    // Only a move of the handle changes the width the lists keep; resizeEvent restores this width.
    connect(splitter, &QSplitter::splitterMoved, this, [this] { m_listsWidth = m_splitter->sizes().value(0); });
    // Neither side can be dragged shut.
    splitter->setChildrenCollapsible(false);
    m_splitter = splitter;
    bodyLayout->addWidget(splitter, 1);
    layout->addWidget(scroll, 1);

    auto* buttons = buttonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel, language);
    buttons->setObjectName(QStringLiteral("Buttons"));
    buttonSaveAs = buttons->addButton(say(QStringLiteral("Save as ...")), QDialogButtonBox::ActionRole);
    buttonSaveAs->setObjectName(QStringLiteral("ButtonSaveAs"));
    // Not auto-default, so Return keeps going to Save.
    buttonSaveAs->setAutoDefault(false);
    connect(buttonSaveAs, &QPushButton::clicked, this, &ReportDesigner::saveAs);
    // QDialog::accept is virtual, so Save arrives in ReportDesigner::accept and goes through
    // save(false) rather than closing at once.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);

    // Filled after every widget exists: fillTexts also updates the editor through showCurrentText.
    fillTexts();
    fillColumns();
    // What counts as a change: anything the user does after this (the values as the boxes show them).
    m_opened = this->project();
}

void ReportDesigner::setProjectFile(const QString& file, bool kept)
{
    // With kept set, save() always asks for a new name and askFileName refuses this file.
    m_file = file;
    m_kept = kept;
    labelKept->setVisible(kept);
}

bool ReportDesigner::modified() const
{
    // Compares JSON forms, so only what toJson writes out counts as a change.
    return project().toJson() != m_opened.toJson();
}

void ReportDesigner::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Sized once, at the first show, when the splitter has its opening size; later shows keep the
    // user's width.
    if (m_listsSized)
        return;
    // As the designer first opens, at the size it opens with.
    m_listsSized = true;
    // The widest entry of either list, plus its frames, a vertical scroll bar and 8 pixels.
    int entries = 0;
    for (const QListWidget* list : {listVariables, listFields})
        entries = std::max(entries, list->sizeHintForColumn(0) + 2 * list->frameWidth()
                                        + list->verticalScrollBar()->sizeHint().width() + 8);
    const int room = m_splitter->width() - m_splitter->handleWidth();
    // Example: with room = 1000 the limit is 450, so entries of 300 give 300 and entries of 600
    // give 450; with room = 300 the limit would be 135, and the floor of 160 applies instead.
    m_listsWidth = std::clamp(entries, 160, std::max(160, room * 9 / 20));
    m_splitter->setSizes({m_listsWidth, room - m_listsWidth});
}

void ReportDesigner::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    // Before the first show there is no width to keep.
    if (!m_listsSized)
        return;
    // The lists keep their width; the editors take what the designer gains or loses.
    layout()->activate();
    // The layout is activated first, so the splitter already has its new width when the sizes are
    // set.
    const int room = m_splitter->width() - m_splitter->handleWidth();
    // Clamped at zero, so a designer narrower than the lists gives the editors no width rather
    // than a negative one.
    m_splitter->setSizes({m_listsWidth, std::max(room - m_listsWidth, 0)});
}

void ReportDesigner::bringIntoRange()
{
    ReportProject& p = m_project;
    const auto note = [this](const QString& what, const QString& from, const QString& to) {
        // Each note reads "what: before → after", e.g. "Left margin: -5 mm → 0 mm".
        m_changes << QStringLiteral("%1: %2 \u2192 %3").arg(what, from, to);
    };
    // A number brought into lo..hi; shown in mm when it is a length.
    const auto fit = [&](const QString& what, auto& value, double lo, double hi, bool length) {
        // Works for both int and double members: the value is compared as a double and cast back
        // to the member's own type.
        const double v = static_cast<double>(value);
        // NaN fails every comparison and clamp gives no order for it, so it is set to lo
        // explicitly.
        const double in = std::isnan(v) ? lo : std::clamp(v, lo, hi);
        if (in == v)
            return;
        const QString unit = length ? QStringLiteral(" mm") : QString();
        note(what, num(v) + unit, num(in) + unit);
        value = static_cast<std::remove_reference_t<decltype(value)>>(in);
    };
    const auto family = [&](const QString& what, ReportFont& font) {
        // Only a family that is empty or blank is replaced, by the family of a default ReportFont.
        if (!font.family.trimmed().isEmpty())
            return;
        const QString fallback = ReportFont().family;
        note(what, QStringLiteral("\"%1\"").arg(font.family), fallback);
        font.family = fallback;
    };
    // A paper name the designer does not offer becomes the default project's, so the combo can
    // show it.
    if (!ReportProject::PageSizeNames().contains(p.pageSize)) {
        const QString fallback = ReportProject().pageSize;
        note(say(QStringLiteral("Paper")), p.pageSize, fallback);
        p.pageSize = fallback;
    }
    fit(say(QStringLiteral("Left margin")), p.marginLeft, 0, ReportProject::MaxMargin, true);
    fit(say(QStringLiteral("Top margin")), p.marginTop, 0, ReportProject::MaxMargin, true);
    fit(say(QStringLiteral("Right margin")), p.marginRight, 0, ReportProject::MaxMargin, true);
    fit(say(QStringLiteral("Bottom margin")), p.marginBottom, 0, ReportProject::MaxMargin, true);
    fit(say(QStringLiteral("Copies")), p.copies, 1, ReportProject::MaxCopies, false);
    fit(say(QStringLiteral("Table font size")), p.tableFont.size, ReportProject::MinFontSize,
        ReportProject::MaxFontSize, false);
    family(say(QStringLiteral("Table font")), p.tableFont);
    fit(say(QStringLiteral("Table top")), p.tableTop, 0, kMaxLength, true);
    // -1 is left as it is and is not fitted; project() keeps it while the later box still shows
    // laterTop().
    if (p.tableTopLater != -1)
        fit(say(QStringLiteral("Table top on the pages after the first")), p.tableTopLater, 0, kMaxLength, true);
    for (std::size_t i = 0; i < p.texts.size(); ++i) {
        ReportTextBlock& t = p.texts[i];
        // Blocks are numbered from 1 in the notes, as in "Text block 1, X".
        const QString block = say(QStringLiteral("Text block %1")).arg(i + 1) + QStringLiteral(", ");
        fit(block + QStringLiteral("X"), t.x, 0, kMaxLength, true);
        fit(block + QStringLiteral("Y"), t.y, 0, kMaxLength, true);
        fit(block + say(QStringLiteral("Width")), t.width, 0, kMaxLength, true);
        fit(block + say(QStringLiteral("Height")), t.height, 0, kMaxLength, true);
        fit(block + say(QStringLiteral("Size")), t.font.size, ReportProject::MinFontSize, ReportProject::MaxFontSize,
            false);
        family(block + say(QStringLiteral("Font")), t.font);
        fit(block + say(QStringLiteral("Align")), t.align, 0, 2, false);
        fit(block + say(QStringLiteral("Pages")), t.pages, ReportTextBlock::EveryPage, ReportTextBlock::LaterPages,
            false);
        fit(block + say(QStringLiteral("Decimals")), t.decimals, -1, ReportProject::MaxDecimals, false);
    }
    for (std::size_t i = 0; i < p.columns.size(); ++i) {
        ReportColumn& c = p.columns[i];
        // A column's note names its field too, e.g. "Column 2 (Amount), Width".
        const QString column = say(QStringLiteral("Column %1")).arg(i + 1) + QStringLiteral(" (") + c.field
                               + QStringLiteral("), ");
        fit(column + say(QStringLiteral("Width")), c.width, 0, kMaxLength, true);
        fit(column + say(QStringLiteral("Align")), c.align, 0, 2, false);
        fit(column + say(QStringLiteral("Decimals")), c.decimals, -1, ReportProject::MaxDecimals, false);
    }
}

void ReportDesigner::fillTexts()
{
    // Rebuilds every row from m_project, so edits still held only in the grid are lost unless
    // project() was copied into m_project first, as the add and remove actions do.
    gridTexts->setRowCount(static_cast<int>(m_project.texts.size()));
    for (int r = 0; r < gridTexts->rowCount(); ++r) {
        const auto& t = m_project.texts[static_cast<std::size_t>(r)];
        setCell(gridTexts, r, TX, num(t.x));
        setCell(gridTexts, r, TY, num(t.y));
        setCell(gridTexts, r, TWidth, num(t.width));
        setCell(gridTexts, r, THeight, num(t.height));
        setCell(gridTexts, r, TSize, num(t.font.size));
        // Bold is written as "1" or "0", the form project() reads back through numberAt with the
        // range 0..1.
        setCell(gridTexts, r, TBold, t.font.bold ? "1" : "0");
        setCell(gridTexts, r, TAlign, QString::number(t.align));
        setCell(gridTexts, r, TPages, QString::number(t.pages));
        setCell(gridTexts, r, TDecimals, QString::number(t.decimals));
        setCell(gridTexts, r, TText, t.text);
    }
    // The row count may have changed, so the editor is brought in line with whichever row is
    // current now.
    showCurrentText();
}

void ReportDesigner::showCurrentText()
{
    const int row = gridTexts->currentRow();
    // Blocks textChanged, so filling the editor does not write the same text back into the cell.
    const QSignalBlocker block(editText);
    editText->setEnabled(row >= 0);
    editText->setPlainText(row >= 0 ? textAt(gridTexts, row, TText) : QString());
    // The cursor goes to the end, so typing, or an inserted variable, continues after the text.
    editText->moveCursor(QTextCursor::End);
}

void ReportDesigner::fillColumns()
{
    gridColumns->setRowCount(static_cast<int>(m_project.columns.size()));
    for (int r = 0; r < gridColumns->rowCount(); ++r) {
        const auto& c = m_project.columns[static_cast<std::size_t>(r)];
        setCell(gridColumns, r, CField, c.field);
        setCell(gridColumns, r, CHeader, c.header);
        setCell(gridColumns, r, CWidth, num(c.width));
        setCell(gridColumns, r, CAlign, QString::number(c.align));
        setCell(gridColumns, r, CDecimals, QString::number(c.decimals));
    }
}

void ReportDesigner::addTextBlock()
{
    // Takes every edit from the widgets first, because fillTexts rebuilds the grid from m_project.
    m_project = project();
    // At MaxItems blocks the add is refused with a warning and nothing changes.
    if (m_project.texts.size() >= ReportProject::MaxItems) {
        EngineUi::Service().messageBox(say(QStringLiteral("A project holds at most %1 text blocks.")).arg(ReportProject::MaxItems),
                                      windowTitle(), Mb::Ok | Mb::IconWarning);
        return;
    }
    // Where it covers nothing that prints: below the last block where there is room.
    ReportTextBlock t;
    // A new block is at most as wide as the paper inside the left and right margins.
    t.width = std::min(t.width, m_project.paperWidth() - m_project.marginLeft - m_project.marginRight);
    t.text = QStringLiteral("Text");
    // freePlace writes the position into t.x and t.y; false means no free room, and the block is
    // still added and the user is warned afterwards.
    const bool free = m_project.freePlace(t.width, t.height, t.pages, t.x, t.y);
    m_project.texts.push_back(t);
    fillTexts();
    // Making the new row's text cell current shows its "Text" in the editor through
    // currentCellChanged.
    gridTexts->setCurrentCell(gridTexts->rowCount() - 1, TText);
    // In view with its place, before anything is said about it: laid out first, as the columns that
    // size to their contents may bring a scroll bar that would cover the row.
    gridTexts->doItemsLayout();
    gridTexts->scrollToItem(gridTexts->item(gridTexts->rowCount() - 1, TX), QAbstractItemView::EnsureVisible);
    if (!free)
        EngineUi::Service().messageBox(
            say(QStringLiteral("There is no free room on the page for a new text block: it is placed below the last "
                               "one, where it overlaps other parts of the page. Move it, make it smaller or let it "
                               "print on fewer pages.")),
            windowTitle(), Mb::Ok | Mb::IconWarning);
}

void ReportDesigner::removeTextBlock()
{
    const int row = gridTexts->currentRow();
    if (row < 0)
        return;
    // Taken after the row check and before the erase; the grid and m_project have the same rows
    // after project(), so row indexes the right block.
    m_project = project();
    m_project.texts.erase(m_project.texts.begin() + row);
    fillTexts();
}

void ReportDesigner::addColumn()
{
    // As in addTextBlock, the widgets' edits are taken first because fillColumns rebuilds the
    // grid.
    m_project = project();
    if (m_project.columns.size() >= ReportProject::MaxItems) {
        EngineUi::Service().messageBox(say(QStringLiteral("A table holds at most %1 columns.")).arg(ReportProject::MaxItems),
                                      windowTitle(), Mb::Ok | Mb::IconWarning);
        return;
    }
    ReportColumn c;
    // The new column takes the selected field's bare name, and its header starts equal to it; with
    // no field selected both are empty.
    if (QListWidgetItem* item = listFields->currentItem())
        c.field = item->data(Qt::UserRole).toString();
    c.header = c.field;
    m_project.columns.push_back(c);
    fillColumns();
}

void ReportDesigner::removeColumn()
{
    const int row = gridColumns->currentRow();
    if (row < 0)
        return;
    m_project = project();
    m_project.columns.erase(m_project.columns.begin() + row);
    fillColumns();
}

void ReportDesigner::insertVariable()
{
    QListWidgetItem* variable = listVariables->currentItem();
    // Needs a chosen variable and a current text row; the editor is disabled without a row.
    if (!variable || gridTexts->currentRow() < 0)
        return;
    // Inserted at the editor's cursor as "{Name}", and the editor's textChanged writes it into the
    // cell.
    editText->insertPlainText(u'{' + variable->data(Qt::UserRole).toString() + u'}');
}

void ReportDesigner::accept()
{
    // Save closes the designer only when save() succeeds; otherwise it stays open with the user's
    // edits.
    save(false);
}

void ReportDesigner::saveAs()
{
    save(true);
}

void ReportDesigner::reject()
{
    if (modified()) {
        UnsavedChangesDialog question(this, m_language);
        // Save runs save(false) and closes only when it succeeds; Discard closes; any other
        // answer, Escape included, keeps the designer open.
        switch (EngineUi::Service().execModal(&question)) {
        case Mr::Yes:
            save(false);
            return;
        case Mr::No:
            break;
        default:
            return;
        }
    }
    QDialog::reject();
}

bool ReportDesigner::save(bool askName)
{
    // One snapshot of the widgets is checked, reported and saved, so all three steps see the same
    // values.
    const ReportProject designed = project();
    // A problem found by check() stops the save; the designer stays open for the user to mend it.
    if (const QString problem = designed.check(m_language); !problem.isEmpty()) {
        EngineUi::Service().messageBox(say(QStringLiteral("The project cannot be saved like this:")) + QStringLiteral("\n\n") + problem,
                                      windowTitle(), Mb::Ok | Mb::IconError);
        return false;
    }
    // Overlaps only warn: OK saves anyway, and Cancel keeps the designer open.
    if (const std::vector<ReportOverlap> overlaps = designed.overlaps(); !overlaps.empty()) {
        const auto block = [&](std::size_t i) {
            const QString first = designed.texts[i].text.section(u'\n', 0, 0);
            // Only the first line of the block's text is quoted, cut to 40 characters and an
            // ellipsis.
            const QString shown = first.size() > 40 ? first.left(40) + QChar(0x2026) : first;
            return say(QStringLiteral("text block %1")).arg(i + 1) + QStringLiteral(" (\"%1\")").arg(shown);
        };
        const QString pages[] = {say(QStringLiteral("on every page")), say(QStringLiteral("on the first page")),
                                 say(QStringLiteral("on the pages after the first"))};
        QStringList lines;
        for (const ReportOverlap& o : overlaps)
            lines << say(QStringLiteral("%1 and %2, %3"))
                         .arg(block(o.first),
                              o.second == ReportOverlap::Table ? say(QStringLiteral("the table")) : block(o.second),
                              pages[std::clamp(o.pages, 0, 2)]);
        const QString text = say(QStringLiteral("These parts of the page print over each other:")) + u'\n'
                             + lines.join(u'\n') + QStringLiteral("\n\n")
                             + say(QStringLiteral("Save the project as it is?"));
        if (EngineUi::Service().messageBox(text, windowTitle(), Mb::OkCancel | Mb::IconWarning) != Mb::IdOk)
            return false;
    }
    // With no file and a plain Save, nothing is written here; m_savedFile stays empty.
    if (m_file.isEmpty() && !askName) {
        // The caller saves what the designer lets go.
        QDialog::accept();
        return true;
    }
    QString target = m_file;
    // A kept project always asks for a name, even for plain Save, so its file is never written
    // over.
    if (askName || m_kept) {
        target = askFileName();
        if (target.isEmpty())
            return false;
    }
    // A negative result from the project's save is a failure; the designer stays open and the user
    // may choose another name.
    if (designed.save(target) < 0) {
        EngineUi::Service().messageBox(
            say(QStringLiteral("The project could not be saved as %1. Check that the folder exists and that you may "
                               "write there, or save it under another name."))
                .arg(QDir::toNativeSeparators(target)),
            windowTitle(), Mb::Ok | Mb::IconError);
        return false;
    }
    // Set only after a successful write.
    m_savedFile = target;
    QDialog::accept();
    return true;
}

QString ReportDesigner::askFileName()
{
    // The current file's name is offered, in the folder chosen below.
    const QFileInfo current(m_file);
    FileDialogRequest request;
    request.title = say(QStringLiteral("Save report project as"));
    request.filter = say(QStringLiteral("Report projects (*.lst)|*.lst"));
    request.defaultExt = QStringLiteral("lst");
    request.overwritePrompt = true;
    request.fileName = current.fileName();
    // A kept project's changes go where the user keeps documents, not beside it.
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // The project's own folder, unless the project is kept or has no file; then Documents if that
    // folder exists, otherwise the home folder.
    request.initialDir = !m_kept && !m_file.isEmpty() ? current.absolutePath()
                         : QDir(documents).exists()   ? documents
                                                      : QDir::homePath();
    for (;;) {
        const QString chosen = EngineUi::Service().saveFileName(request);
        // An empty answer is a cancel, and the caller then saves nothing.
        if (chosen.isEmpty())
            return {};
        const QFileInfo target(chosen);
        // The same file by absolute path, or, when the target exists, by canonical path, which
        // also catches a link to it; this applies only to a kept project.
        const bool same = m_kept && (target.absoluteFilePath() == current.absoluteFilePath()
                                     || (target.exists() && target.canonicalFilePath() == current.canonicalFilePath()));
        if (!same)
            return chosen;
        EngineUi::Service().messageBox(say(QStringLiteral("%1 stays as it is. Choose another name for your changes."))
                                           .arg(QDir::toNativeSeparators(current.absoluteFilePath())),
                                       windowTitle(), Mb::Ok | Mb::IconWarning);
        // The dialog asks again, opening in the folder just chosen.
        request.initialDir = target.absolutePath();
    }
}

ReportProject ReportDesigner::project() const
{
    // Starts from m_project, so members no widget shows, the fonts' families and the project type
    // among them, are kept.
    ReportProject p = m_project;
    p.pageSize = comboPageSize->currentText();
    p.landscape = comboOrientation->currentIndex() == 1;
    p.marginLeft = boxValue(spinMarginLeft, m_project.marginLeft);
    p.marginTop = boxValue(spinMarginTop, m_project.marginTop);
    p.marginRight = boxValue(spinMarginRight, m_project.marginRight);
    p.marginBottom = boxValue(spinMarginBottom, m_project.marginBottom);
    p.copies = spinCopies->value();
    p.tableFont.size = boxValue(spinTableFontSize, m_project.tableFont.size);
    p.tableTop = boxValue(spinTableTop, m_project.tableTop);
    // A later top that follows the first page's keeps following it while the box shows it.
    const double later = boxValue(spinTableTopLater, m_project.laterTop());
    // While the box still shows laterTop(), the stored value is kept unchanged, -1 included, so a
    // later top that follows the first page's goes on following it.
    p.tableTopLater = later == m_project.laterTop() ? m_project.tableTopLater : later;
    p.texts.clear();
    for (int r = 0; r < gridTexts->rowCount(); ++r) {
        // Rows beyond m_project, which the grid cannot have after fillTexts, would start from a
        // default block.
        const ReportTextBlock old = r < static_cast<int>(m_project.texts.size())
                                        ? m_project.texts[static_cast<std::size_t>(r)] : ReportTextBlock();
        ReportTextBlock t = old;
        t.x = numberAt(gridTexts, r, TX, old.x, 0, kMaxLength);
        t.y = numberAt(gridTexts, r, TY, old.y, 0, kMaxLength);
        t.width = numberAt(gridTexts, r, TWidth, old.width, 0, kMaxLength);
        t.height = numberAt(gridTexts, r, THeight, old.height, 0, kMaxLength);
        t.font.size =
            numberAt(gridTexts, r, TSize, old.font.size, ReportProject::MinFontSize, ReportProject::MaxFontSize);
        // "1" gives true, "0" false, and anything else keeps the old value.
        t.font.bold = numberAt(gridTexts, r, TBold, old.font.bold ? 1 : 0, 0, 1) != 0;
        // numberAt's result is cut to an int, so "1.7" becomes 1.
        t.align = static_cast<int>(numberAt(gridTexts, r, TAlign, old.align, 0, 2));
        t.pages = static_cast<int>(numberAt(gridTexts, r, TPages, old.pages, ReportTextBlock::EveryPage,
                                            ReportTextBlock::LaterPages));
        t.decimals =
            static_cast<int>(numberAt(gridTexts, r, TDecimals, old.decimals, -1, ReportProject::MaxDecimals));
        // The text is taken as it stands; an empty cell gives an empty text.
        t.text = textAt(gridTexts, r, TText);
        p.texts.push_back(t);
    }
    p.columns.clear();
    for (int r = 0; r < gridColumns->rowCount(); ++r) {
        const ReportColumn old = r < static_cast<int>(m_project.columns.size())
                                     ? m_project.columns[static_cast<std::size_t>(r)] : ReportColumn();
        ReportColumn c = old;
        // Field and header are taken as typed; only the numbers fall back to their old values.
        c.field = textAt(gridColumns, r, CField);
        c.header = textAt(gridColumns, r, CHeader);
        c.width = numberAt(gridColumns, r, CWidth, old.width, 0, kMaxLength);
        c.align = static_cast<int>(numberAt(gridColumns, r, CAlign, old.align, 0, 2));
        c.decimals =
            static_cast<int>(numberAt(gridColumns, r, CDecimals, old.decimals, -1, ReportProject::MaxDecimals));
        p.columns.push_back(c);
    }
    return p;
}
