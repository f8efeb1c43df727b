#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

class QIODevice;

namespace Bren {
namespace Kest {
namespace Mgr {

// One message of the management channel: a protocol version and named text fields, one value
// per name. Fields are written "Type" first, then in the order they were first set.
class KestmgrMessage : public QObject
{
    Q_OBJECT
public:
    KestmgrMessage();

    void setVersion(quint16 version);
    QString value(const QString& name) const;
    QString type() const;
    void setField(const QString& name, const QString& value);
    void setType(const QString& type);

    // Writes the whole message with one write call. A name or value holding CR, LF or NUL would
    // let it inject lines into the stream, so such a message is not written at all: false.
    bool write(QIODevice* device) const;

    // The field names in the order write() emits them.
    QStringList fieldNames() const;

private:
    quint16 _version = 0;
    QHash<QString, QString> _fields;
    QStringList _order;
};

} // namespace Mgr
} // namespace Kest
} // namespace Bren
