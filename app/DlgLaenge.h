#pragma once
// The length dialog TMeasureDlgForm: asks the real length of the line drawn in the scale window and its
// unit. OK closes it only for a length above 0.
#include <QDialog>

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

class TMeasureDlgForm : public QDialog {
    Q_OBJECT
public:
    explicit TMeasureDlgForm(QWidget* parent = nullptr);
    ~TMeasureDlgForm() override;

    QGroupBox* GroupBoxLaenge = nullptr;
    QLabel* Label3 = nullptr;
    QLabel* LabelPixel = nullptr;
    QLabel* Label4 = nullptr;
    QLabel* Label1 = nullptr;
    QLineEdit* EditLaenge = nullptr;
    QComboBox* ComboBoxMeasureUnit = nullptr;
    QPushButton* BitBtn1 = nullptr;
    QPushButton* BitBtn2 = nullptr;

    void FormShow();
    // Closing with OK: true when the length is a number above 0; otherwise the message NoFloat (once),
    // or for a length typed as the grouping of thousands the message that shows how to type it, the edit
    // takes the focus and the dialog stays open.
    bool FormCloseQuery();
    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;
};

extern TMeasureDlgForm* MeasureDlgForm;
