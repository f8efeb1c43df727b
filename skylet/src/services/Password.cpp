#include "Password.h"

#include <bren/InstallConfig.h>
#include <ux/Logger.h>

#include <QByteArray>

namespace Skylet {

const QString Password::DEFAULT_KEY_CONFIG_KEY = QStringLiteral("passwords/scrambleKey");
const QString Password::BUILT_IN_DEFAULT_KEY = QStringLiteral("pvro##MWe9061");
const QString Password::UTF8_MARKER = QStringLiteral("utf8:");

namespace {

// The key's bytes up to its first NUL; the default key's when none is left.
QByteArray keyBytes(const QString& key)
{
    QByteArray bytes = key.toLatin1();
    const qsizetype nul = bytes.indexOf('\0');
    if (nul >= 0)
        bytes.truncate(nul);
    if (bytes.isEmpty())
        bytes = Password::defaultKey().toLatin1();
    return bytes;
}

QByteArray xorWithKey(QByteArray bytes, const QByteArray& key)
{
    for (qsizetype i = 0; i < bytes.size(); ++i)
        bytes[i] = char(bytes.at(i) ^ key.at(i % key.size()));
    return bytes;
}

// Pairs are aligned to the end of the text, so the first character of an odd-length text is
// ignored; a pair that is not hexadecimal reads as 0.
QByteArray fromHex(const QString& text)
{
    const qsizetype count = text.size() / 2;
    const qsizetype start = text.size() - count * 2;
    QByteArray bytes(count, '\0');
    for (qsizetype i = 0; i < count; ++i) {
        bool ok = false;
        const uint value = text.mid(start + i * 2, 2).toUInt(&ok, 16);
        bytes[i] = ok ? char(value) : '\0';
    }
    return bytes;
}

bool isLatin1(const QString& text)
{
    for (const QChar c : text) {
        if (c.unicode() > 0xff)
            return false;
    }
    return true;
}

// Latin-1 secrets keep the stored form they always had; any other secret is scrambled over its
// UTF-8 bytes behind the marker, which no hex text can begin with, so a reader knows which it has.
QString scrambleWith(const QString& secret, const QString& key)
{
    if (isLatin1(secret))
        return QString::fromLatin1(xorWithKey(secret.toLatin1(), keyBytes(key)).toHex());
    return Password::UTF8_MARKER
        + QString::fromLatin1(xorWithKey(secret.toUtf8(), keyBytes(key)).toHex());
}

QString unscrambleWith(const QString& scrambled, const QString& key)
{
    const bool utf8 = scrambled.startsWith(Password::UTF8_MARKER);
    QByteArray bytes = xorWithKey(
        fromHex(utf8 ? scrambled.mid(Password::UTF8_MARKER.size()) : scrambled), keyBytes(key));
    const qsizetype nul = bytes.indexOf('\0');
    if (nul >= 0)
        bytes.truncate(nul);
    return utf8 ? QString::fromUtf8(bytes) : QString::fromLatin1(bytes);
}

// The longest scrambled text a bounded secret can give: two hex digits per byte, and up to three
// UTF-8 bytes per UTF-16 unit behind the marker.
bool scrambledTooLong(const QString& scrambled)
{
    if (scrambled.startsWith(Password::UTF8_MARKER))
        return scrambled.size() - Password::UTF8_MARKER.size() >= Password::MAX_PASS_LENGTH * 3 * 2;
    return scrambled.size() >= Password::MAX_PASS_LENGTH * 2;
}

} // namespace

Password::Password() = default;

Password::Password(const Password& other)
    : QObject(nullptr),
      _host(other._host),
      _realm(other._realm),
      _user(other._user),
      _password(other._password)
{
}

Password& Password::operator=(const Password& other)
{
    _host = other._host;
    _realm = other._realm;
    _user = other._user;
    _password = other._password;
    return *this;
}

Password::~Password() = default;

QString Password::keyForUser() const
{
    return _user.isEmpty() ? defaultKey() : _user;
}

QString Password::password(bool unscrambled) const
{
    return unscrambled ? unscramble(_password, keyForUser()) : _password;
}

void Password::setPassword(const QString& text, bool alreadyScrambled)
{
    _password = (alreadyScrambled || text.isEmpty()) ? text : scramble(text, keyForUser());
}

QString Password::scramble(QString secret, QString key)
{
    if (secret.isEmpty())
        return QString();
    if (secret.size() >= MAX_PASS_LENGTH) {
        Ux::Core::error(
            QStringLiteral("Password::scramble() secret is greater than MAX_PASS_LENGTH"));
        return QString();
    }
    if (key.isEmpty()) {
        Ux::Core::debug(QStringLiteral("Password::scramble() key is empty."));
        key = defaultKey();
    }
    return scrambleWith(secret, key);
}

QString Password::unscramble(QString scrambled, QString key)
{
    if (scrambled.isEmpty())
        return QString();
    if (scrambledTooLong(scrambled)) {
        Ux::Core::error(
            QStringLiteral("Password::unscramble() secret is greater than MAX_PASS_LENGTH"));
        return QString();
    }
    if (key.isEmpty()) {
        Ux::Core::debug(QStringLiteral("Password::unscramble() key is empty"));
        key = defaultKey();
    }
    return unscrambleWith(scrambled, key);
}

QString Password::scrambleUnbounded(const QString& secret, const QString& key)
{
    return secret.isEmpty() ? QString() : scrambleWith(secret, key);
}

QString Password::unscrambleUnbounded(const QString& scrambled, const QString& key)
{
    return scrambled.isEmpty() ? QString() : unscrambleWith(scrambled, key);
}

QString Password::defaultKey()
{
    // An empty configured key would leave nothing to XOR with.
    const QString key =
        Bren::Core::InstallConfig::value(DEFAULT_KEY_CONFIG_KEY, BUILT_IN_DEFAULT_KEY);
    return key.isEmpty() ? BUILT_IN_DEFAULT_KEY : key;
}

void Password::registerMetaType()
{
    qRegisterMetaType<Skylet::Password>();
}

QDataStream& operator<<(QDataStream& stream, const Password& password)
{
    return stream << password.host() << password.realm() << password.user()
                  << password.password(false);
}

QDataStream& operator>>(QDataStream& stream, Password& password)
{
    QString host, realm, user, scrambled;
    stream >> host >> realm >> user >> scrambled;
    password.setHost(host);
    password.setRealm(realm);
    password.setUser(user);
    password.setPassword(scrambled, true);
    return stream;
}

} // namespace Skylet
