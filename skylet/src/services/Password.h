#pragma once

#include <QDataStream>
#include <QMetaType>
#include <QObject>
#include <QString>

namespace Skylet {

// A remembered credential: host, realm, user name and the password in its scrambled form.
// Used as a value (inside QVariants, lists and the settings map); the QObject base carries no
// meta-object of its own.
class Password : public QObject
{
public:
    // A secret must be shorter than this to be scrambled.
    static const int MAX_PASS_LENGTH = 64;
    // Where etc/brenmar.conf may override the default key, and its built-in value.
    static const QString DEFAULT_KEY_CONFIG_KEY;
    static const QString BUILT_IN_DEFAULT_KEY;
    // Leads the scrambled form of a secret that Latin-1 cannot hold.
    static const QString UTF8_MARKER;

    Password();
    Password(const Password& other);
    Password& operator=(const Password& other);
    ~Password() override;

    QString host() const { return _host; }
    QString realm() const { return _realm; }
    QString user() const { return _user; }
    void setHost(const QString& host) { _host = host; }
    void setRealm(const QString& realm) { _realm = realm; }
    // The password already held is not scrambled anew, so it stays bound to the old name.
    void setUser(const QString& user) { _user = user; }

    // The scrambled text as held, or the clear text when unscrambled is true.
    QString password(bool unscrambled) const;
    void setPassword(const QString& text, bool alreadyScrambled);

    // Byte-wise XOR of the Latin-1 secret with the repeating key, two lower-case hex digits per
    // byte; a secret beyond Latin-1 is XORed as UTF-8 and marked with UTF8_MARKER. An empty key
    // selects the default key. Secrets of MAX_PASS_LENGTH or more characters give "".
    static QString scramble(QString secret, QString key);
    static QString unscramble(QString scrambled, QString key);
    // The same format without the length bound, for long transfer tokens and cookies.
    static QString scrambleUnbounded(const QString& secret, const QString& key);
    static QString unscrambleUnbounded(const QString& scrambled, const QString& key);

    // The key used for an empty user name: etc/brenmar.conf, else the built-in value. Stored
    // scrambles read back only under the key that wrote them.
    static QString defaultKey();

    // Registers the QVariant user type "Skylet::Password" with its stream operators; needed
    // before a blob holding a Password is read, or the whole blob decodes empty.
    static void registerMetaType();

private:
    QString keyForUser() const;

    QString _host;
    QString _realm;
    QString _user;
    QString _password;
};

// Four QStrings: host, realm, user, scrambled password.
QDataStream& operator<<(QDataStream& stream, const Password& password);
QDataStream& operator>>(QDataStream& stream, Password& password);

} // namespace Skylet

Q_DECLARE_METATYPE(Skylet::Password)
