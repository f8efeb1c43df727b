#pragma once

#include "Appender.h"

namespace Ux {
namespace Core {

// Prints each line to standard output; the logger's sink until the file sink is installed.
class TerminalAppender : public Appender
{
    Q_OBJECT
public:
    using Appender::Appender;

    void append(QString line) override;
};

} // namespace Core
} // namespace Ux
