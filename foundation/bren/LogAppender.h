#pragma once

#include <ux/Appender.h>

namespace Bren {
namespace Core {

// The logger's file sink: hands every line to the platform library's rotating log writer.
class LogAppender : public Ux::Core::Appender
{
    Q_OBJECT
public:
    using Ux::Core::Appender::Appender;

    void append(QString line) override;

    // Starts the log writer on path; only the first call in the process has an effect.
    static void init(QString path);
};

} // namespace Core
} // namespace Bren
