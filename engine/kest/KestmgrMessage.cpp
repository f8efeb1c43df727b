/*
 * Holds one management message and turns it into the text that goes out on a session. A hash gives
 * the value for a name and a separate list remembers the order of first setting; setField() keeps
 * the two in step. The parser fills received messages through the same setters, while write()
 * checks and assembles the whole text in memory before it touches the device.
 */
#include "KestmgrMessage.h"

#include "KestmgrVocabulary.h"

#include <ux/Logger.h>

#include <QIODevice>

namespace Bren {
namespace Kest {
namespace Mgr {

namespace {

bool breaksFraming(const QString& text)
{
    return text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r'))
        || text.contains(QChar(0));
}

// Their values never reach the log.
bool isSecretField(const QString& name)
{
    return name == FIELD_PASSWORD || name == FIELD_TOKEN || name == FIELD_COOKIE;
}

} // namespace

KestmgrMessage::KestmgrMessage() = default;

void KestmgrMessage::setVersion(quint16 version)
{
    _version = version;
}

QString KestmgrMessage::value(const QString& name) const
{
    return _fields.value(name);
}

QString KestmgrMessage::type() const
{
    return value(FIELD_TYPE);
}

void KestmgrMessage::setField(const QString& name, const QString& value)
{
    // An overwritten field keeps its first place: A=1, B=2, A=3 leaves A=3 ahead of B=2. Appending
    // the name again would make write() emit its line twice.
    auto it = _fields.find(name);
    if (it == _fields.end()) {
        _fields.insert(name, value);
        _order.append(name);
    } else {
        it.value() = value;
    }
}

void KestmgrMessage::setType(const QString& type)
{
    setField(FIELD_TYPE, type);
}

QStringList KestmgrMessage::fieldNames() const
{
    QStringList names = _order;
    if (names.removeOne(FIELD_TYPE))
        names.prepend(FIELD_TYPE);
    return names;
}

bool KestmgrMessage::write(QIODevice* device) const
{
    const QString header = QStringLiteral("KESTMGR %1\n").arg(_version);
    QString text = header;
    // The logged copy, without secrets, is only built for a line that is written.
    const bool logging =
            Ux::Core::Logger::instance()->isEnabled(Ux::Core::Logger::Debug, QString());
    QString logged = logging ? header : QString();
    for (const QString& name : fieldNames()) {
        const QString& value = _fields[name];
        if (breaksFraming(name) || breaksFraming(value)) {
            // The error names the field but leaves out its value, which may be a secret. Returning
            // here, before the device is used, means that even a bad last field leaves the stream
            // untouched.
            Ux::Core::error(breaksFraming(name)
                    ? QStringLiteral("KestmgrMessage::write(): a field name holds a line break or "
                                     "NUL; the KESTMGR message is not sent.")
                    : QStringLiteral("KestmgrMessage::write(): the value of \"%1\" holds a line "
                                     "break or NUL; the KESTMGR message is not sent.")
                          .arg(name));
            return false;
        }
        const QString line = name + QStringLiteral(": ") + value + QLatin1Char('\n');
        text += line;
        if (logging && !isSecretField(name))
            logged += line;
    }
    // After a last line "Type: DONE\n" this gives the "\n\n" that KestmgrParser searches for as
    // the end of the fields.
    text += QLatin1Char('\n');
    if (logging)
        Ux::Core::debug(QStringLiteral("Sending data on KESTMGR channel:\n%1\n").arg(logged));
    device->write(text.toUtf8());
    return true;
}

} // namespace Mgr
} // namespace Kest
} // namespace Bren
