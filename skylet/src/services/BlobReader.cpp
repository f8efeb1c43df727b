#include "BlobReader.h"

#include <QDataStream>
#include <QHash>
#include <QIODevice>
#include <QMap>
#include <QStringList>
#include <QtEndian>

#include <cstring>

namespace Skylet {

namespace {

// Stream type numbers of version 12 (the numbering of Qt 4) that the reader treats itself.
enum BlobType : quint32 {
    BLOB_BOOL = 1,
    BLOB_INT = 2,
    BLOB_UINT = 3,
    BLOB_LONG_LONG = 4,
    BLOB_ULONG_LONG = 5,
    BLOB_DOUBLE = 6,
    BLOB_MAP = 8,
    BLOB_LIST = 9,
    BLOB_STRING = 10,
    BLOB_STRING_LIST = 11,
    BLOB_HASH = 28,
    BLOB_USER = 127,
    BLOB_SIGNED_CHAR = 137,
    BLOB_NULLPTR = 148
};

// The other values QDataStream may read for the store: numbers, texts, bytes, dates and times,
// URLs, points and rectangles, the null that Qt's JSON conversion gives, and registered types
// by name, whose own operators read them. Anything else (lists Qt reserves room for, bit arrays,
// images and other GUI values) never belongs in the store.
bool isPlainBlobType(quint32 type)
{
    return type <= 7 || type == 10 || type == 12 || (type >= 14 && type <= 26)
           || type == BLOB_USER || (type >= 129 && type <= 135) || type == BLOB_SIGNED_CHAR
           || type == BLOB_NULLPTR;
}

const int MAX_BLOB_DEPTH = 256;
// The fewest bytes one element can take: a value's type and null flag; a text's length.
const qint64 MIN_VALUE_BYTES = 5;
const qint64 MIN_TEXT_BYTES = 4;
// The length QDataStream writes for a null text.
const quint32 NULL_TEXT = 0xffffffff;

// Records repeat the same few dozen keys row after row. Handing out one shared copy of each
// keeps the keys of thousands of records in a few cache lines (lookups in the records walk
// them) and spares an allocation per key. Bounded, so that odd blobs cannot grow it.
const int MAX_SHARED_KEYS = 1024;

QString sharedKey(const char* utf16, quint32 bytes)
{
    thread_local QHash<QByteArray, QString> keys;
    const QByteArray raw = QByteArray::fromRawData(utf16, bytes);
    const auto found = keys.constFind(raw);
    if (found != keys.constEnd())
        return *found;
    QString key(qsizetype(bytes / 2), Qt::Uninitialized);
    qFromBigEndian<quint16>(utf16, qsizetype(bytes / 2), key.data());
    if (keys.size() < MAX_SHARED_KEYS)
        keys.insert(QByteArray(utf16, bytes), key);
    return key;
}

// The stream holds a map's keys in ascending order, so each one goes in at the end.
void insertEntry(QVariantMap* map, const QString& key, const QVariant& value)
{
    map->insert(map->cend(), key, value);
}

void insertEntry(QVariantHash* hash, const QString& key, const QVariant& value)
{
    hash->insert(key, value);
}

} // namespace

BlobReader::BlobReader(const QByteArray& bytes)
    : _bytes(bytes), _at(_bytes.constData()), _end(_at + _bytes.size())
{
}

QVariant BlobReader::read(bool* ok)
{
    const QVariant value = readValue(0);
    if (ok)
        *ok = _ok && _at == _end && value.isValid();
    return value;
}

QVariant BlobReader::fail()
{
    _ok = false;
    _at = _end;
    return QVariant();
}

template <typename T>
T BlobReader::readNumber()
{
    if (remaining() < qint64(sizeof(T))) {
        fail();
        return T();
    }
    const T value = qFromBigEndian<T>(_at);
    _at += sizeof(T);
    return value;
}

bool BlobReader::readCount(qint64 elementBytes, quint32* count)
{
    *count = readNumber<quint32>();
    return _ok && qint64(*count) * elementBytes <= remaining();
}

QString BlobReader::readString(bool shared)
{
    const quint32 bytes = readNumber<quint32>();
    if (!_ok || bytes == NULL_TEXT)
        return QString();
    if ((bytes & 1) != 0 || qint64(bytes) > remaining()) {
        fail();
        return QString();
    }
    if (bytes == 0)
        return QStringLiteral("");
    const char* text = _at;
    _at += bytes;
    if (shared)
        return sharedKey(text, bytes);
    QString copy(qsizetype(bytes / 2), Qt::Uninitialized);
    qFromBigEndian<quint16>(text, qsizetype(bytes / 2), copy.data());
    return copy;
}

QVariant BlobReader::readValue(int depth)
{
    if (depth > MAX_BLOB_DEPTH)
        return fail();
    const char* start = _at;
    const quint32 type = readNumber<quint32>();
    const qint8 isNull = readNumber<qint8>();
    if (!_ok)
        return QVariant();
    switch (type) {
    case BLOB_MAP:
        return readMap<QVariantMap>(depth);
    case BLOB_HASH:
        return readMap<QVariantHash>(depth);
    case BLOB_LIST:
        return readList(depth);
    case BLOB_STRING_LIST:
        return readStringList();
    default:
        break;
    }
    if (!isPlainBlobType(type))
        return fail();
    // A value stored with its null flag set keeps it only through QVariant's own reader.
    if (!isNull) {
        bool known = false;
        const QVariant value = readKnownPlain(type, &known);
        if (known)
            return _ok ? value : QVariant();
    }
    return readOther(start);
}

QVariant BlobReader::readKnownPlain(quint32 type, bool* known)
{
    *known = true;
    switch (type) {
    case BLOB_STRING:
        return QVariant(readString());
    case BLOB_BOOL:
        return QVariant(readNumber<qint8>() != 0);
    case BLOB_INT:
        return QVariant(readNumber<qint32>());
    case BLOB_UINT:
        return QVariant(readNumber<quint32>());
    case BLOB_LONG_LONG:
        return QVariant(qlonglong(readNumber<qint64>()));
    case BLOB_ULONG_LONG:
        return QVariant(qulonglong(readNumber<quint64>()));
    case BLOB_DOUBLE: {
        const quint64 bits = readNumber<quint64>();
        double value = 0;
        std::memcpy(&value, &bits, sizeof(value));
        return QVariant(value);
    }
    default:
        *known = false;
        return QVariant();
    }
}

// The value from its type on, through QDataStream, which then says how far it read.
QVariant BlobReader::readOther(const char* start)
{
    const QByteArray rest = QByteArray::fromRawData(start, _end - start);
    QDataStream stream(rest);
    stream.setVersion(QDataStream::Qt_4_6);
    QVariant value;
    stream >> value;
    if (stream.status() != QDataStream::Ok)
        return fail();
    _at = start + stream.device()->pos();
    return value;
}

template <typename Map>
QVariant BlobReader::readMap(int depth)
{
    quint32 count = 0;
    if (!readCount(MIN_TEXT_BYTES + MIN_VALUE_BYTES, &count))
        return fail();
    Map map;
    for (quint32 i = 0; i < count && _ok; ++i) {
        const QString key = readString(true);
        insertEntry(&map, key, readValue(depth + 1));
    }
    return _ok ? QVariant(map) : QVariant();
}

QVariant BlobReader::readList(int depth)
{
    quint32 count = 0;
    if (!readCount(MIN_VALUE_BYTES, &count))
        return fail();
    QVariantList list;
    list.reserve(count);
    for (quint32 i = 0; i < count && _ok; ++i)
        list << readValue(depth + 1);
    return _ok ? QVariant(list) : QVariant();
}

QVariant BlobReader::readStringList()
{
    quint32 count = 0;
    if (!readCount(MIN_TEXT_BYTES, &count))
        return fail();
    QStringList list;
    list.reserve(count);
    for (quint32 i = 0; i < count && _ok; ++i)
        list << readString();
    return _ok ? QVariant(list) : QVariant();
}

} // namespace Skylet
