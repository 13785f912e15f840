// Unit StrsEdit: the string-list editor.
#include "canvas/StrsEdit.h"

#include "platform/Dialogs.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

// Builds a fixed-size dialog by absolute geometry: the count label on top, the text box below it
// and three buttons in the bottom row. Text changes refresh the count, Clear empties the box, OK
// accepts and Cancel rejects.
TfrmStrings::TfrmStrings(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("String List Editor"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFixedSize(413, 261);

    lblCount = new QLabel(QStringLiteral("0 lines"), this);
    lblCount->setObjectName(QStringLiteral("lblCount"));
    lblCount->setGeometry(10, 6, 200, 16);

    redStrings = new QPlainTextEdit(this);
    redStrings->setObjectName(QStringLiteral("redStrings"));
    redStrings->setGeometry(10, 24, 393, 193);
    redStrings->setLineWrapMode(QPlainTextEdit::NoWrap);
    // Tab leaves the box instead of inserting a tab character, so the tab order set below can be
    // walked.
    redStrings->setTabChangesFocus(true);

    const auto button = [this](const QString& name, const QString& text, int x) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(name);
        b->setGeometry(x, 226, 75, 25);
        // No button turns default on taking focus, so OK, made default below, stays the button
        // Enter presses.
        b->setAutoDefault(false);
        return b;
    };
    btnClear = button(QStringLiteral("btnClear"), QStringLiteral("&Clear"), 162);
    btnOK = button(QStringLiteral("btnOK"), QStringLiteral("OK"), 245);
    btnCancel = button(QStringLiteral("btnCancel"), QStringLiteral("Cancel"), 328);
    btnOK->setDefault(true);

    setTabOrder(btnClear, btnOK);
    setTabOrder(btnOK, btnCancel);
    // After Cancel, Tab goes back to the text box, which closes the cycle.
    setTabOrder(btnCancel, redStrings);

    connect(redStrings, &QPlainTextEdit::textChanged, this, &TfrmStrings::redStringsChange);
    connect(btnClear, &QPushButton::clicked, this, &TfrmStrings::btnClearClick);
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

QStringList TfrmStrings::GetStrings() const
{
    const QString text = redStrings->toPlainText();
    if (text.isEmpty())
        return {};
    // A final line break leaves an empty last piece, which is dropped: "a\nb\n" splits into "a",
    // "b", "" and gives two lines, while "\n" alone gives one empty line.
    QStringList lines = text.split(QLatin1Char('\n'));
    if (lines.back().isEmpty())
        lines.removeLast();
    return lines;
}

void TfrmStrings::redStringsChange()
{
    const qsizetype n = GetStrings().size();
    // Only a count of exactly 1 drops the plural: 0 shows "0 lines", 1 shows "1 line".
    lblCount->setText(QStringLiteral("%1 line").arg(n) + (n == 1 ? QString() : QStringLiteral("s")));
}

// Clearing also emits textChanged, so the label drops to "0 lines".
void TfrmStrings::btnClearClick() { redStrings->clear(); }

std::optional<QStringList> EditStrings(QWidget* parent)
{
    TfrmStrings form(parent);
    // Any result but Mr::Ok, closing the window included, gives no lines; the form lives on the
    // stack, so its lines are read before it goes.
    if (Dialogs::Service().execModal(&form) != Mr::Ok)
        return std::nullopt;
    return form.GetStrings();
}
