/*
 * Builds the scale dialog, where the user enters the real length of a distance measured in pixels
 * and picks its unit from nm to km, with mm preselected. OK and Cancel both end in done: OK runs
 * FormCloseQuery and keeps the dialog open unless the length is a number above 0, while Cancel
 * closes without any check. The first instance registers itself in the global MeasureDlgForm, and
 * the destructor clears that pointer only while it still points at this instance. On each show,
 * focus moves to the length edit as long as it still holds the initial "0".
 */
#include "app/DlgLaenge.h"

#include "app/FormParts.h"
#include "platform/Dialogs.h"
#include "settings/Language.h"
#include "settings/Options.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QVBoxLayout>

TMeasureDlgForm* MeasureDlgForm = nullptr;

TMeasureDlgForm::TMeasureDlgForm(QWidget* parent) : QDialog(parent)
{
    using namespace FormParts;
    setObjectName(QStringLiteral("MeasureDlgForm"));
    setWindowTitle(QString::fromUtf8("Maßstab"));
    resize(228, 144);
    auto* form = new QVBoxLayout(this);

    GroupBoxLaenge =
        Add(this, VclClass::GroupBox, new QGroupBox(Text("Länge des definierten Bereichs"), this), "GroupBoxLaenge");
    auto* g = new QGridLayout(GroupBoxLaenge);
    Label3 = Label(this, GroupBoxLaenge, "Label3", "Länge");
    LabelPixel = Label(this, GroupBoxLaenge, "LabelPixel", "0");
    LabelPixel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    Label4 = Label(this, GroupBoxLaenge, "Label4", "Pixel");
    Label1 = Label(this, GroupBoxLaenge, "Label1", "Länge");
    EditLaenge = Edit(this, GroupBoxLaenge, "EditLaenge", "0");
    ComboBoxMeasureUnit = Add(this, VclClass::ComboBox, new QComboBox(GroupBoxLaenge), "ComboBoxMeasureUnit");
    ComboBoxMeasureUnit->addItems({"nm", Text("µm"), "mm", "cm", "m", "km"});
    // Index 2 is "mm" in the list above.
    ComboBoxMeasureUnit->setCurrentIndex(2);
    g->addWidget(Label3, 0, 0);
    g->addWidget(LabelPixel, 0, 1);
    g->addWidget(Label4, 0, 2);
    g->addWidget(Label1, 1, 0);
    g->addWidget(EditLaenge, 1, 1);
    g->addWidget(ComboBoxMeasureUnit, 1, 2);
    form->addWidget(GroupBoxLaenge);

    auto* buttons = new QHBoxLayout;
    BitBtn1 = Button(this, this, "BitBtn1", "OK");
    BitBtn1->setDefault(true);
    BitBtn2 = Button(this, this, "BitBtn2", "Abbrechen");
    buttons->addStretch(1);
    buttons->addWidget(BitBtn1);
    buttons->addWidget(BitBtn2);
    form->addLayout(buttons);
    connect(BitBtn1, &QPushButton::clicked, this, &QDialog::accept);
    connect(BitBtn2, &QPushButton::clicked, this, &QDialog::reject);
    if (!MeasureDlgForm)
        MeasureDlgForm = this;
}

TMeasureDlgForm::~TMeasureDlgForm()
{
    if (MeasureDlgForm == this)
        MeasureDlgForm = nullptr;
}

void TMeasureDlgForm::FormShow()
{
    // The text is trimmed before the test, so " 0 " also takes the focus, but "0.0" does not.
    if (EditLaenge->text().trimmed() == u"0")
        EditLaenge->setFocus();
}

bool TMeasureDlgForm::FormCloseQuery()
{
    // Read without the parser's own message, so that a refusal names the error once. The length is
    // always typed: one written as the grouping of thousands ("2.200" in a German window) is refused
    // with how to type it, never read as 2.2.
    if (TFormOptions::RefuseGroupedNumber(EditLaenge->text())) {
        EditLaenge->setFocus();
        return false;
    }
    // Anything not above 0 falls through to the message below, for example "0" or "-3".
    if (TFormOptions::ParseFloat(EditLaenge->text(), false) > 0)
        return true;
    LanguageMessage(&TFormLanguage::NoFloat);
    EditLaenge->setFocus();
    return false;
}

void TMeasureDlgForm::done(int result)
{
    // Only an accepting close is checked; a rejected close, from Cancel or Escape, always closes.
    // Returning without calling the base done keeps the dialog open.
    if (result == Accepted && !FormCloseQuery())
        return;
    QDialog::done(result);
}

void TMeasureDlgForm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    FormShow();
}
