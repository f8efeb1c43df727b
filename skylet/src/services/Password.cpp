#include "Password.h"

#include <bren/InstallConfig.h>
#include <ux/Logger.h>

#include <QByteArray>

namespace Skylet {

const QString Password::DEFAULT_KEY_CONFIG_KEY = QStringLiteral("passwords/scrambleKey");
const QString Password::BUILT_IN_DEFAULT_KEY = QStringLiteral("pvro##MWe9061");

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

QString scrambleWith(const QString& secret, const QString& key)
{
    return QString::fromLatin1(xorWithKey(secret.toLatin1(), keyBytes(key)).toHex());
}

QString unscrambleWith(const QString& scrambled, const QString& key)
{
    QByteArray bytes = xorWithKey(fromHex(scrambled), keyBytes(key));
    const qsizetype nul = bytes.indexOf('\0');
    if (nul >= 0)
        bytes.truncate(nul);
    return QString::fromLatin1(bytes);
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
    if (scrambled.size() >= MAX_PASS_LENGTH * 2) {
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
