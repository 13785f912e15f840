#pragma once
// The report engine's own dialogs: the print options, the progress box of a print run and the report
// designer. The job shows them through the dialog service of EngineUi and reads them back only after
// OK. They speak the language the host handed the job (EngineUi::Language).
#include "platform/Dialogs.h"
#include "report/engine/EngineExport.h"
#include "report/engine/PageModel.h"
#include "report/engine/Project.h"

#include <QDialog>
#include <QProgressDialog>
#include <functional>

class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QListWidget;
class QKeyEvent;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QTableWidget;

// How the engine and the driver reach the user. A host that installed a dialog service answers
// through it; in any other program with a QApplication the engine shows Qt's own dialogs, so a host
// needs nothing beyond the library's class. Without a QApplication no window can be shown: the
// seam's fallback answers (it cancels every dialog) and the operations that need a window fail.
namespace EngineUi {
// Whether the engine can show windows (the program has a QApplication).
QUORBIS_ENGINE_API bool HasWindows();
// The service the engine's dialogs and messages go through.
QUORBIS_ENGINE_API DialogService& Service();
// A message with the application's title and an OK button.
QUORBIS_ENGINE_API void ShowMessage(const QString& text);

// The languages of the engine's dialogs, by the codes a host hands the job (SetLanguage): 1 German,
// 2 English; any other code shows English.
enum Language : int { German = 1, English = 2 };
// A text of the engine's dialogs in the language. The English text is the key; a text the engine does
// not know (a title or a name the host gave) stays as it is.
QUORBIS_ENGINE_API QString Text(int language, const QString& english);
// The decimal separator of the engine's messages in the language: the comma in German, the point in
// any other.
QUORBIS_ENGINE_API QChar DecimalPoint(int language);
}  // namespace EngineUi

// Output medium, copies and the printer the report goes to. Media: "PRN" printer, "PRV" preview,
// "PDF" PDF file. With a text why there is no printer, the printer cannot be chosen, the text says
// why, and the preview is offered. The printer's line names the printer (and what is wrong with it);
// its button lets the user choose another through the chooser the job gives.
class QUORBIS_ENGINE_API PrintOptionsDialog : public QDialog {
    Q_OBJECT
public:
    PrintOptionsDialog(QWidget* parent, const QString& text, const QString& medium, int copies,
                       const QString& missingPrinter = QString(), int language = EngineUi::English);
    QString medium() const;
    int copies() const;
    // Shows the printer's line.
    void showPrinter(const QString& line);

    QComboBox* comboMedium = nullptr;
    QSpinBox* spinCopies = nullptr;
    QLabel* labelPrinter = nullptr;
    QPushButton* buttonChoosePrinter = nullptr;
    // Called by the printer's button.
    std::function<void()> chooser;
};

// The printer setup's choice of a printer: the installed printers, each with its state, the
// current one chosen.
class QUORBIS_ENGINE_API PrinterChoiceDialog : public QDialog {
    Q_OBJECT
public:
    // names and their lines (name and state) side by side.
    PrinterChoiceDialog(QWidget* parent, const QStringList& names, const QStringList& lines, const QString& current,
                        int language = EngineUi::English);
    QString chosen() const;

    QComboBox* comboPrinter = nullptr;
};

// Says what stands in the way of printing (no printer chosen, a stopped queue, content where the
// printer cannot print) and lets the user decide; its modal result is the choice.
class QUORBIS_ENGINE_API PrinterProblemDialog : public QDialog {
    Q_OBJECT
public:
    enum Choice : int { PrintAnyway = 0x10, ChoosePrinter = 0x20, Preview = 0x40, PdfFile = 0x80 };
    // choices: the Choice values offered (Cancel always is).
    PrinterProblemDialog(QWidget* parent, const QString& text, int choices, int language = EngineUi::English);
    QPushButton* button(Choice choice) const;
};

// The progress box of a print run, with its title as its text until the run says more. Its Cancel
// button and Escape cancel the run; Return and Enter do nothing, so that a key meant for a dialog
// that has just closed cannot end a long run.
class QUORBIS_ENGINE_API ProgressBox : public QProgressDialog {
    Q_OBJECT
public:
    ProgressBox(QWidget* parent, const QString& title, int language = EngineUi::English);
    QPushButton* buttonCancel = nullptr;

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

// Asks what becomes of a project's changes when its designer is closed without saving them: saved
// (modal result Mr::Yes), discarded (Mr::No) or kept in the open designer (Mr::Cancel).
class QUORBIS_ENGINE_API UnsavedChangesDialog : public QDialog {
    Q_OBJECT
public:
    UnsavedChangesDialog(QWidget* parent, int language = EngineUi::English);
    QPushButton* buttonSave = nullptr;
    QPushButton* buttonDiscard = nullptr;
    QPushButton* buttonCancel = nullptr;
};

// Edits a project's page, text blocks and table columns; lists the defined variables and fields
// with their types and contents, and inserts "{Name}" places into the current text block.
// With its file set, the designer saves the project itself: "Save" into that file (or, when the file is
// kept as it is, under a name it asks for), "Save as ..." under a name it asks for; a failed save leaves
// it open with what was edited. Closed any other way with changes not saved, it asks first.
class QUORBIS_ENGINE_API ReportDesigner : public QDialog {
    Q_OBJECT
public:
    ReportDesigner(QWidget* parent, const QString& title, const ReportProject& project,
                   const ReportValues& variables, const ReportValues& fields, bool sorted,
                   int language = EngineUi::English);
    // The project as edited (cells that do not hold a valid number keep the value they had).
    ReportProject project() const;

    void addTextBlock();
    void removeTextBlock();
    void addColumn();
    void removeColumn();
    // Inserts "{Name}" of the selected variable into the current text block at the cursor.
    void insertVariable();
    // The file the designer saves into; kept: Save never writes over it but asks for another name.
    void setProjectFile(const QString& file, bool kept);
    // The file the designer saved the project into; empty while it saved nothing.
    QString savedFile() const { return m_savedFile; }
    // Whether the project as shown differs from the one it opened with.
    bool modified() const;
    // Save: only a project that keeps every rule of the loader is let go; otherwise a message says
    // what is wrong and the designer stays open. Blocks that print over each other are named first (the
    // user may keep them). With a file set, the project is saved here (see above).
    void accept() override;
    // Save as: the same under a name asked for.
    void saveAs();
    // Cancel, Escape and the window's close button: with changes not saved the designer asks first
    // whether to save them, discard them or stay open.
    void reject() override;
    // What the designer changed as it opened: each value of the project outside what the engine
    // prints (a margin, the copies, a font size, a position ...) is shown brought to the nearest value
    // in range, one line each ("Bottom margin: 120 mm -> 100 mm"); empty when the project kept them.
    QStringList changes() const { return m_changes; }

    QComboBox* comboPageSize = nullptr;
    QComboBox* comboOrientation = nullptr;
    QListWidget* listVariables = nullptr;
    QListWidget* listFields = nullptr;
    QTableWidget* gridTexts = nullptr;
    QPlainTextEdit* editText = nullptr;   // the current text block's text, over several lines
    QTableWidget* gridColumns = nullptr;
    QDoubleSpinBox* spinTableTop = nullptr;
    QDoubleSpinBox* spinTableTopLater = nullptr;
    QDoubleSpinBox* spinMarginLeft = nullptr;
    QDoubleSpinBox* spinMarginTop = nullptr;
    QDoubleSpinBox* spinMarginRight = nullptr;
    QDoubleSpinBox* spinMarginBottom = nullptr;
    QSpinBox* spinCopies = nullptr;
    QDoubleSpinBox* spinTableFontSize = nullptr;
    QLabel* labelChanges = nullptr;   // what the designer changed as it opened; hidden when nothing
    QLabel* labelKept = nullptr;      // that Save asks for a new name; hidden unless the file is kept
    QPushButton* buttonSaveAs = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void fillTexts();
    void showCurrentText();
    void fillColumns();
    // Brings every value of m_project outside what the engine prints to the nearest value in range
    // and notes each change in m_changes.
    void bringIntoRange();
    // The steps of Save: the project checked, overlaps named, the name asked for when askName (or
    // when the file is kept), written. False when it is not saved (the designer stays open).
    bool save(bool askName);
    // Asks for the name to save under; empty when cancelled.
    QString askFileName();
    // One of the designer's texts in its language.
    QString say(const QString& english) const { return EngineUi::Text(m_language, english); }
    ReportProject m_project;
    ReportProject m_opened;   // as the designer showed it when it opened
    QString m_file;
    bool m_kept = false;
    QString m_savedFile;
    int m_language = EngineUi::English;
    QStringList m_changes;
    class QSplitter* m_splitter = nullptr;
    bool m_listsSized = false;
    int m_listsWidth = 0;   // the lists' width: from their entries as the designer opens, then the user's
};
