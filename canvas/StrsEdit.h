#pragma once
// Unit StrsEdit: the string-list editor, a small modal dialog that gives a new text shape its lines.
#include <QDialog>
#include <QStringList>

#include <optional>

class QLabel;
class QPlainTextEdit;
class QPushButton;

class TfrmStrings : public QDialog {
    Q_OBJECT
public:
    explicit TfrmStrings(QWidget* parent = nullptr);

    // The lines of the text box: none for an empty box, and a final line break adds no line.
    QStringList GetStrings() const;

    QLabel* lblCount;
    QPlainTextEdit* redStrings;
    QPushButton* btnClear;
    QPushButton* btnOK;
    QPushButton* btnCancel;

    void redStringsChange();
    void btnClearClick();
};

// Shows the editor modally through the dialog seam; the lines on OK, nothing on Cancel.
std::optional<QStringList> EditStrings(QWidget* parent = nullptr);
