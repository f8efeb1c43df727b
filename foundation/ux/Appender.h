#pragma once

#include <QObject>
#include <QString>

namespace Ux {
namespace Core {

// A sink for finished log lines. The logger owns the one that is installed.
class Appender : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    ~Appender() override = default;

    virtual void append(QString line) = 0;
};

} // namespace Core
} // namespace Ux
