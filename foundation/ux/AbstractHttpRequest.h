#pragma once

#include <QIODevice>
#include <QList>
#include <QMultiHash>
#include <QString>

namespace Ux {
namespace Net {
namespace Http {

// What a handler sees of one request: the request line, the header table (names lower-cased,
// several values per name, the value received last first), the body and the attributes that the
// server sets ("App-Path" and the others of HttpEnv.h).
class AbstractHttpRequest : public QIODevice
{
    Q_OBJECT
public:
    using QIODevice::QIODevice;

    virtual bool isValid() const = 0;
    virtual bool isComplete() const = 0;
    virtual QString version() const = 0;
    virtual QString uri() const = 0;
    virtual QString method() const = 0;
    // The value received last under the name, "" when there is none.
    virtual QString header(const QString& name) const;
    virtual QMultiHash<QString, QString> headers() const = 0;
    virtual QList<QString> headerValues(const QString& name) const;
    virtual QString body() const = 0;
    virtual QString env(const QString& key) const = 0;
    virtual void setEnv(const QString& key, const QString& value) = 0;

Q_SIGNALS:
    // The request line and the header block are parsed.
    void received();
    // The whole body is in; path is the "App-Path" attribute.
    void complete(QString method, QString path, QString request);
};

} // namespace Http
} // namespace Net
} // namespace Ux
