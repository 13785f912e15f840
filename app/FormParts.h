#pragma once
// Small helpers that the small windows use to make their named components: each component gets its
// objectName and its entry in the form's component list (which the translation walks).
#include "platform/Components.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>

namespace FormParts {

inline QString Text(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

template <class T> T* Add(QWidget* form, VclClass cls, T* widget, const char* name)
{
    return ComponentList::Of(form).add(cls, widget, Text(name));
}

inline QLabel* Label(QWidget* form, QWidget* parent, const char* name, const char* caption)
{
    auto* l = new QLabel(Text(caption), parent);
    l->setTextFormat(Qt::PlainText);
    return Add(form, VclClass::Label, l, name);
}

inline QLineEdit* Edit(QWidget* form, QWidget* parent, const char* name, const char* text)
{
    return Add(form, VclClass::Edit, new QLineEdit(Text(text), parent), name);
}

inline QPushButton* Button(QWidget* form, QWidget* parent, const char* name, const char* caption)
{
    return Add(form, VclClass::BitBtn, new QPushButton(Text(caption), parent), name);
}

// A status bar with panels of the given widths (the last one takes the rest); the panels are its
// QLabel children in order.
inline QStatusBar* StatusBar(QWidget* form, const char* name, std::initializer_list<int> widths)
{
    auto* bar = Add(form, VclClass::StatusBar, new QStatusBar(form), name);
    bar->setSizeGripEnabled(false);
    int i = 0;
    for (int w : widths) {
        auto* p = new QLabel(bar);
        p->setTextFormat(Qt::PlainText);
        p->setMinimumWidth(w);
        p->setObjectName(QStringLiteral("%1Panel%2").arg(Text(name)).arg(i));
        bar->addWidget(p, ++i == int(widths.size()) ? 1 : 0);
    }
    return bar;
}

inline QLabel* StatusPanel(QStatusBar* bar, int index)
{
    return bar->findChild<QLabel*>(QStringLiteral("%1Panel%2").arg(bar->objectName()).arg(index),
                                   Qt::FindDirectChildrenOnly);
}

}  // namespace FormParts
