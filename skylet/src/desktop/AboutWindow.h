#pragma once

#include <QWidget>

namespace Skylet {

// The about window.
class AboutWindow : public QWidget
{
    Q_OBJECT

public:
    explicit AboutWindow(QWidget* parent = nullptr);
};

} // namespace Skylet
