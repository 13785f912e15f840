#pragma once
// The digest dialog TFormSHADlg: the SHA-256 digests of the current result's picture file, options and
// values, each in a read-only edit.
#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;
class TResult;

class TFormSHADlg : public QDialog {
    Q_OBJECT
public:
    explicit TFormSHADlg(QWidget* parent = nullptr);
    ~TFormSHADlg() override;

    QLabel* LabelSHAFile = nullptr;
    QLineEdit* EditSHAFile = nullptr;
    QLabel* LabelSHAOptions = nullptr;
    QLineEdit* EditSHAOptions = nullptr;
    QLabel* LabelSHAResult = nullptr;
    QLineEdit* EditSHAResult = nullptr;
    QPushButton* BitBtnOk = nullptr;
};

extern TFormSHADlg* FormSHADlg;

// ActionSHAExecute: the record's "SHAFile", "SHAOptions" and "SHAResult" texts (empty when absent) into
// the dialog's edits, then the dialog shown modally. Its modal result.
int ShowDigests(TFormSHADlg& dialog, const TResult& record);
