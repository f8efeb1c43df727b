#pragma once

#include "ChildWidget.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QtTest>

namespace SkyletTest {

// Where a user clicks a button: a check box or radio button only reacts inside its indicator
// and label, which a layout may leave much narrower than the widget.
inline QPoint clickPoint(QAbstractButton* button)
{
    QStyleOptionButton option;
    option.initFrom(button);
    QStyle* style = button->style();
    if (qobject_cast<QCheckBox*>(button))
        return style->subElementRect(QStyle::SE_CheckBoxIndicator, &option, button).center();
    if (qobject_cast<QRadioButton*>(button))
        return style->subElementRect(QStyle::SE_RadioButtonIndicator, &option, button).center();
    return button->rect().center();
}

// Clicks the window's button of this object name with the left mouse button.
inline void click(QWidget* window, const char* button)
{
    auto* target = child<QAbstractButton>(window, button);
    QTest::mouseClick(target, Qt::LeftButton, Qt::NoModifier, clickPoint(target));
}

// Types the text key by key; a character beyond ASCII arrives as a key that carries it, as
// from an input method.
inline void typeKeys(QWidget* widget, const QString& text)
{
    for (const QChar c : text) {
        if (c.unicode() < 0x80)
            QTest::keyClick(widget, char(c.unicode()));
        else
            QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
}

// Empties the window's line edit of this object name as a user would, then types the text.
inline void type(QWidget* window, const char* field, const QString& text)
{
    auto* edit = child<QLineEdit>(window, field);
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(edit, Qt::Key_Backspace);
    typeKeys(edit, text);
}

} // namespace SkyletTest
