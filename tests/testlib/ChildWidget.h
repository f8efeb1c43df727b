#pragma once

#include <QString>
#include <QWidget>

namespace SkyletTest {

// The window's child of this object name. A missing one stops the run: the test would only go
// on to dereference null, and the name is what the reader needs.
template <typename T = QWidget>
T* child(QWidget* window, const char* name)
{
    T* widget = window->findChild<T*>(QString::fromLatin1(name));
    if (!widget)
        qFatal("no child %s", name);
    return widget;
}

} // namespace SkyletTest
