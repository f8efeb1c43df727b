/*
 * Mixed helpers: readable dumps of nested values, bringing a window to the front, the autostart
 * entry, and checks on relative paths and secret keys. prettyPrint() recurses through maps and
 * lists and uses isSecretKey() to mask values. SetForegroundWindowInternal() and
 * restartDisplayTimer() share displayTimer, which keeps windows from being raised too soon. The
 * autostart functions pass their work on to Autostart.h.
 */
#include "Utils.h"

#include "Autostart.h"
#include "PathHelpers.h"

#include <ux/HttpLog.h>
#include <ux/Logger.h>

#include <QLocale>
#include <QObject>
#include <QRegularExpression>
#include <QStringList>
#include <QUuid>
#include <QWidget>
#include <QWindow>

namespace Bren {
namespace Core {

namespace {

const QString indentUnit = QStringLiteral("  ");

// Secret words and the prefixes under which they appear in request and settings keys; matched
// case-insensitively against the last dot-separated part of a key ("proxy.http.proxyPassword").
const char* const secretWords[] = {"password", "passwords", "passphrase", "token", "cookie",
                                   "authorization_key"};
// The empty prefix lets a bare word match. Both "proxy_" and "proxy" are needed because the rest
// must equal a word: "proxy_password" leaves "_password" after "proxy".
const char* const secretPrefixes[] = {"", "host_", "remote_", "proxy_", "proxy",
                                      "content_protection_"};

struct PathRule
{
    bool (*refuses)(const QString& path);
    const char* message;
};

// Tried in order, and the first that refuses supplies the message. Together they catch .. as a
// whole path part, while a name such as "a..b" passes. The messages are only marked here and
// translated when used.
const PathRule pathRules[] = {
    {[](const QString& p) { return p.endsWith(QLatin1String("/..")); },
     QT_TRANSLATE_NOOP("QObject", "Path ends with /..")},
    {[](const QString& p) { return p.startsWith(QLatin1String("../")); },
     QT_TRANSLATE_NOOP("QObject", "Path begins with ../")},
    {[](const QString& p) { return p.contains(QLatin1String("/../")); },
     QT_TRANSLATE_NOOP("QObject", "Path contains /../")},
    {[](const QString& p) { return p == QLatin1String(".."); },
     QT_TRANSLATE_NOOP("QObject", "Path is ..")},
};

bool isListType(int typeId)
{
    return typeId == QMetaType::QVariantList || typeId == QMetaType::QStringList;
}

} // namespace

const char* const Utils::secretMask = "****";

Utils::Utils() = default;

Utils::~Utils() = default;

// Starts the waiting period anew: until _foregroundThreshold has passed,
// SetForegroundWindowInternal() returns without raising a window.
void Utils::restartDisplayTimer()
{
    displayTimer.start();
}

QString Utils::createUuid()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// Gives 1 followed by as many zeros as n has digits: 250 gives 1000, 100 also gives 1000, and 0
// gives 10. For a 20-digit n the power no longer fits in 64 bits and the result is 0.
quint64 Utils::roundUpOrderOfMagnitude(quint64 n)
{
    const int digits = int(QString::number(n).size());
    const QString power = QLatin1Char('1') + QString(digits, QLatin1Char('0'));
    Ux::Core::debug(QStringLiteral("roundUpOrderOfMagnitude : ") + power);
    bool ok = false;
    const quint64 result = power.toULongLong(&ok, 10);
    return ok ? result : 0;
}

QString Utils::prettyPrintMap(QVariantMap map, int indent)
{
    return prettyPrint(QVariant(map), indent);
}

// Maps and lists that are not empty begin with a line break and put their brackets at outer, one
// unit less than the pad of their keys; other values are returned as plain text for the caller to
// place.
QString Utils::prettyPrint(QVariant value, int indent)
{
    const QString pad = indent > 0 ? indentUnit.repeated(indent) : QString();
    const QString outer = pad.left(pad.size() - indentUnit.size());
    const int type = value.typeId();

    if (type == QMetaType::QVariantMap && !value.toMap().isEmpty()) {
        const QVariantMap map = value.toMap();
        QString text = QLatin1Char('\n') + outer + QLatin1Char('{');
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            text += QLatin1Char('\n') + pad + Ux::Net::Http::escapeForLog(it.key())
                    + QStringLiteral(" :");
            QString sub = prettyPrint(it.value(), indent + 1);
            // For an empty value only the key and colon remain, without a comma. As this comes
            // before the mask, a secret prints as **** only when it has text.
            if (sub.trimmed().isEmpty())
                continue;
            if (isSecretKey(it.key()))
                sub = QLatin1String(secretMask);
            text += indentUnit + sub;
            if (std::next(it) != map.cend())
                text += QLatin1Char(',');
        }
        return text + QLatin1Char('\n') + outer + QLatin1Char('}');
    }

    if (isListType(type) && !value.toList().isEmpty()) {
        const QVariantList list = value.toList();
        QString text = QLatin1Char('\n') + outer + QLatin1Char('[');
        for (qsizetype k = 0; k < list.size(); ++k) {
            const QString sub = prettyPrint(list.at(k), indent + 1);
            const QString trimmed = sub.trimmed();
            if (trimmed.isEmpty())
                continue;
            if (trimmed.startsWith(QLatin1Char('{')) || trimmed.startsWith(QLatin1Char('[')))
                text += indentUnit + sub;
            else
                text += QLatin1Char('\n') + indentUnit + sub;
            if (k + 1 < list.size())
                text += QLatin1Char(',');
        }
        return text + QLatin1Char('\n') + outer + QLatin1Char(']');
    }

    return Ux::Net::Http::escapeForLog(value.toString());
}

void Utils::SetForegroundWindowInternal(WId window)
{
    // A timer that never started counts as past the threshold.
    const qint64 elapsed = displayTimer.isValid() ? displayTimer.elapsed() : -1;
    Ux::Core::debug(QStringLiteral("Utils::SetForegroundWindowInternal() display timer: %1.")
                        .arg(elapsed));
    if (elapsed >= 0 && elapsed < _foregroundThreshold) {
        Ux::Core::debug(QStringLiteral("Utils::SetForegroundWindowInternal() below threshold %1.")
                            .arg(_foregroundThreshold));
        return;
    }
    // Restarted before the lookup, so a request for an unknown or child window also begins a new
    // period.
    displayTimer.start();

    QWidget* widget = QWidget::find(window);
    if (!widget || !widget->isWindow())
        return;
    // The window manager may still refuse a focus change; there is no way to force it.
    widget->raise();
    widget->activateWindow();
    if (QWindow* handle = widget->windowHandle())
        handle->requestActivate();
}

QString Utils::systemLocaleName()
{
    return QLocale::system().name();
}

// Rewrites the entry with the given path only where one exists, so it does not switch autostart on
// by itself. The result tells whether there was an entry.
bool Utils::refreshAutostart(QString name, QString path)
{
    if (!autostartEntryExists(name))
        return false;
    setAutostart(name, path, true);
    return true;
}

void Utils::setAutostart(QString name, QString path, bool enable)
{
    if (enable)
        writeAutostartEntry(name, path);
    else
        removeAutostartEntry(name);
}

bool Utils::validateRelativePath(QString path, QString* error)
{
    // Later stages cut texts at their first NUL, so judge what they will see.
    static const QRegularExpression backslashes(QStringLiteral("\\\\+"));
    path = truncateAtNul(path);
    // Turns each run of backslashes into one slash, so that the rules need to know only one
    // separator: a\..\b becomes a/../b and is refused.
    path.replace(backslashes, QStringLiteral("/"));
    for (const PathRule& rule : pathRules) {
        if (rule.refuses(path)) {
            if (error)
                *error = QObject::tr(rule.message);
            return false;
        }
    }
    return true;
}

bool Utils::isSecretKey(const QString& key)
{
    const QString last = key.section(QLatin1Char('.'), -1).toLower();
    for (const char* prefix : secretPrefixes) {
        if (!last.startsWith(QLatin1String(prefix)))
            continue;
        // For "proxy.http.proxyPassword", last is "proxypassword"; the prefix "proxy" leaves
        // "password", which matches. The rest must match in full, so "token_count" is not secret.
        const QStringView rest = QStringView(last).mid(qstrlen(prefix));
        for (const char* word : secretWords) {
            if (rest == QLatin1String(word))
                return true;
        }
    }
    return false;
}

} // namespace Core
} // namespace Bren
