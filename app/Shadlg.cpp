/*
 * Builds the digest dialog (three labelled read-only edits above a centred OK button that accepts)
 * and fills it from a result record. The constructor registers the first dialog built in the
 * global FormSHADlg, and the destructor clears that global only for that same dialog. ShowDigests
 * writes the record's three digest texts into the edits, puts each cursor at the start and returns
 * the modal result from the dialog service.
 */
#include "app/Shadlg.h"

#include "analysis/Result.h"
#include "app/FormParts.h"
#include "platform/Dialogs.h"

#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>

TFormSHADlg* FormSHADlg = nullptr;

TFormSHADlg::TFormSHADlg(QWidget* parent) : QDialog(parent, Qt::Tool)
{
    using namespace FormParts;
    setObjectName(QStringLiteral("FormSHADlg"));
    setWindowTitle(QStringLiteral("SHA-Werte"));
    resize(446, 190);
    auto* l = new QVBoxLayout(this);
    // Each call creates one label and its edit and adds them in that order to the vertical layout,
    // so every row stacks its caption above its edit.
    const auto row = [&](QLabel*& label, QLineEdit*& edit, const char* labelName, const char* caption,
                         const char* editName) {
        label = Label(this, this, labelName, caption);
        edit = Edit(this, this, editName, "");
        edit->setReadOnly(true);
        // Wide enough for a whole digest: 64 hexadecimal digits.
        int digit = 0;
        for (const QChar c : QStringLiteral("0123456789abcdef"))
            digit = std::max(digit, edit->fontMetrics().horizontalAdvance(c));
        const int frame = edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, edit);
        // For example, with a widest digit of 7 pixels and a frame of 1, the width is 64·7+2·1+8 =
        // 458; fonts that are narrower keep the floor of 417.
        edit->setMinimumWidth(std::max(417, 64 * digit + 2 * frame + 8));
        l->addWidget(label);
        l->addWidget(edit);
    };
    row(LabelSHAFile, EditSHAFile, "LabelSHAFile", "SHA-Wert Bild", "EditSHAFile");
    row(LabelSHAOptions, EditSHAOptions, "LabelSHAOptions", "SHA-Wert Optionen", "EditSHAOptions");
    row(LabelSHAResult, EditSHAResult, "LabelSHAResult", "SHA-Wert Ergebnis", "EditSHAResult");
    BitBtnOk = Button(this, this, "BitBtnOk", "OK");
    BitBtnOk->setDefault(true);
    l->addWidget(BitBtnOk, 0, Qt::AlignHCenter);
    connect(BitBtnOk, &QPushButton::clicked, this, &QDialog::accept);
    // Only the first dialog built becomes the global, and a later one never replaces it.
    if (!FormSHADlg)
        FormSHADlg = this;
}

TFormSHADlg::~TFormSHADlg()
{
    // Destroying a dialog that is not the registered one leaves the global pointing at the first.
    if (FormSHADlg == this)
        FormSHADlg = nullptr;
}

int ShowDigests(TFormSHADlg& dialog, const TResult& record)
{
    dialog.EditSHAFile->setText(record.GetText(QStringLiteral("SHAFile")));
    dialog.EditSHAOptions->setText(record.GetText(QStringLiteral("SHAOptions")));
    dialog.EditSHAResult->setText(record.GetText(QStringLiteral("SHAResult")));
    // Each digest shown from its start.
    for (QLineEdit* edit : {dialog.EditSHAFile, dialog.EditSHAOptions, dialog.EditSHAResult})
        edit->setCursorPosition(0);
    return Dialogs::Service().execModal(&dialog);
}
