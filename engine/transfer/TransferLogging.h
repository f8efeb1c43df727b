#pragma once

#include <ux/Logger.h>

#include <QString>

namespace Brenmar {
namespace Transfer {

// Log category of the whole framework.
inline const QString LogCategory = QStringLiteral("brenmar.transfer");

// A Trace line of the framework; text names the class and operation.
inline void trace(const char* text)
{
    Ux::Core::logTrace(LogCategory, QString::fromLatin1(text));
}

} // namespace Transfer
} // namespace Brenmar
