#pragma once

#include <QtGlobal>

class QMessageLogContext;
class QString;

namespace Skylet {

// Qt's own messages go to the agent's log: debug at Debug, warning at Warning, critical and fatal
// at Fatal, anything else at Info. Only a fatal message ends the process; Qt's libraries send
// critical messages for conditions they recover from. Safe on any thread: it only logs.
void messageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message);

} // namespace Skylet
