#pragma once

#include <QElapsedTimer>
#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <QtGui/qwindowdefs.h>

namespace Bren {
namespace Core {

// Small services the application needs in several places; the base of the application's own
// utilities object.
class Utils
{
public:
    // A forced foreground switch happens at most once in this many milliseconds.
    static constexpr int foregroundThreshold = 2000;
    // What the pretty-printer writes in place of a secret value.
    static const char* const secretMask;

    Utils();

    virtual void restartDisplayTimer();
    virtual ~Utils();
    // A lower-case UUID without braces, from the system's secure random source.
    virtual QString createUuid();
    // The power of ten above n (10 for 0, 10000 for 1000); 0 when it does not fit in 64 bits.
    virtual quint64 roundUpOrderOfMagnitude(quint64 n);
    virtual QString prettyPrintMap(QVariantMap map, int indent);
    // Indented text of a variant tree for the log; values of secret keys come out masked, and
    // control characters of keys and values as escapes, so that no value starts a line.
    virtual QString prettyPrint(QVariant value, int indent);
    // Brings a top-level window (a QWidget's winId()) to the front, at most once per threshold.
    virtual void SetForegroundWindowInternal(WId window);
    virtual QString systemLocaleName();
    // Whether the autostart entry exists; when it does it is written again with path.
    virtual bool refreshAutostart(QString name, QString path);
    virtual void setAutostart(QString name, QString path, bool enable);

    // Whether a relative path is free of parent-folder steps; on refusal *error gets the reason.
    static bool validateRelativePath(QString path, QString* error);
    // Keys whose values never reach the log: passwords, passphrases, tokens, cookies, the
    // authorization key, with their host_, remote_ and proxy variants.
    static bool isSecretKey(const QString& key);

    // Lets tests shorten the throttle; the default is foregroundThreshold.
    void setForegroundThresholdForTest(int milliseconds) { _foregroundThreshold = milliseconds; }

protected:
    QElapsedTimer displayTimer;

private:
    int _foregroundThreshold = foregroundThreshold;
};

} // namespace Core
} // namespace Bren
