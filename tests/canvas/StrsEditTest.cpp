// The string-list editor on the offscreen platform: line count label, Clear, layout and tab order,
// and the modal run through the dialog seam.
#include "canvas/StrsEdit.h"

#include "tests/support/ScriptedDialogs.h"

#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace {

TEST(StringListEditor, LabelCountsLinesAsTyped)
{
    // Each test builds its own editor on the stack, so no text or count carries over between
    // tests.
    TfrmStrings form;
    form.show();
    EXPECT_EQ(form.windowTitle(), "String List Editor");
    EXPECT_EQ(form.lblCount->text(), "0 lines");
    QTest::keyClicks(form.redStrings, "abc");
    EXPECT_EQ(form.lblCount->text(), "1 line");
    QTest::keyClick(form.redStrings, Qt::Key_Return);
    EXPECT_EQ(form.lblCount->text(), "1 line") << "a final line break adds no line";
    QTest::keyClicks(form.redStrings, "def");
    EXPECT_EQ(form.lblCount->text(), "2 lines");
    EXPECT_EQ(form.GetStrings(), QStringList({"abc", "def"}));
    // Setting the text directly gives three lines: "a", an empty line kept in place, and "b". The
    // trailing line break adds none, so the count is 3.
    form.redStrings->setPlainText("a\n\nb\n");
    EXPECT_EQ(form.lblCount->text(), "3 lines");
    EXPECT_EQ(form.GetStrings(), QStringList({"a", "", "b"}));
    QTest::mouseClick(form.btnClear, Qt::LeftButton);
    EXPECT_EQ(form.lblCount->text(), "0 lines");
    EXPECT_TRUE(form.GetStrings().isEmpty());
}

TEST(StringListEditor, LayoutButtonsAndTabOrder)
{
    TfrmStrings form;
    form.show();
    EXPECT_EQ(form.size(), QSize(413, 261));
    EXPECT_EQ(form.redStrings->size(), QSize(393, 193));
    EXPECT_GT(form.redStrings->y(), form.lblCount->y());
    EXPECT_EQ(form.btnClear->text(), "&Clear");
    EXPECT_EQ(form.btnOK->text(), "OK");
    EXPECT_EQ(form.btnCancel->text(), "Cancel");
    EXPECT_LT(form.btnClear->x(), form.btnOK->x());
    EXPECT_LT(form.btnOK->x(), form.btnCancel->x());
    // QRect::right() is x + width - 1, so 412 is the form's last column (413 wide): Cancel lies
    // wholly inside the form.
    EXPECT_LE(form.btnCancel->geometry().right(), 412);
    EXPECT_GT(form.btnOK->y(), form.redStrings->geometry().bottom());
    EXPECT_TRUE(form.btnOK->isDefault());
    // Tab goes Clear, OK, Cancel, text box.
    QApplication::setActiveWindow(&form);
    // QApplication::focusWidget() only reports a widget in the active window, so the tab walk
    // waits for activation first.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    form.btnClear->setFocus();
    // The last step comes back to Clear from the text box. This checks that Tab leaves the
    // plain-text box and that the order wraps around.
    for (QWidget* next : std::initializer_list<QWidget*>{form.btnOK, form.btnCancel, form.redStrings, form.btnClear}) {
        ASSERT_TRUE(QApplication::focusWidget());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), next) << next->objectName().toStdString();
    }

    // Escape cancels; the default button accepts.
    form.redStrings->setFocus();
    QTest::keyClick(&form, Qt::Key_Escape);
    EXPECT_EQ(form.result(), QDialog::Rejected);
    // Escape hid the dialog, so it is shown again before OK is clicked.
    form.show();
    QTest::mouseClick(form.btnOK, Qt::LeftButton);
    EXPECT_EQ(form.result(), QDialog::Accepted);
}

TEST(StringListEditor, ModalRunGivesLinesOnlyOnOk)
{
    ScriptedDialogs dialogs;
    // Each expected modal run answers one EditStrings call, in the order they are queued.
    dialogs.expectModal([](QObject* f) {
        auto* form = qobject_cast<TfrmStrings*>(f);
        EXPECT_TRUE(form);
        EXPECT_TRUE(form->redStrings->toPlainText().isEmpty()) << "the box starts empty";
        form->redStrings->setPlainText("first\nsecond");
        return int(Mr::Ok);
    });
    dialogs.expectModal([](QObject* f) {
        qobject_cast<TfrmStrings*>(f)->redStrings->setPlainText("dropped");
        return int(Mr::Cancel);
    });
    // OK with the box left empty gives an empty list that still has a value. This differs from
    // Cancel, which gives no value.
    dialogs.expectModal([](QObject*) { return int(Mr::Ok); });
    EXPECT_EQ(EditStrings(), QStringList({"first", "second"}));
    // The second run set text, but Cancel discards it and gives no value at all.
    EXPECT_FALSE(EditStrings().has_value());
    const auto empty = EditStrings();
    ASSERT_TRUE(empty.has_value());
    EXPECT_TRUE(empty->isEmpty());
}

}  // namespace
