#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>

namespace Skylet {

// Reads the stored form of a value, a QVariant in QDataStream version 12, big-endian, straight
// from its bytes: what QDataStream's QVariant operator reads, at a fraction of its cost, which
// matters when a start-up reads thousands of transfer rows. Containers are taken apart here, so
// that a damaged count is refused before anything is reserved for it and nesting is bounded;
// the plain types that records are made of are read in place, the rarer ones through
// QDataStream's own operators.
class BlobReader
{
public:
    explicit BlobReader(const QByteArray& bytes);

    // The value; *ok, when given, says whether the bytes were exactly one readable value.
    QVariant read(bool* ok);

private:
    QVariant readValue(int depth);
    // The payload of a plain type the reader knows; *known is false for any other type.
    QVariant readKnownPlain(quint32 type, bool* known);
    QVariant readOther(const char* start);
    template <typename Map>
    QVariant readMap(int depth);
    QVariant readList(int depth);
    QVariant readStringList();
    // A shared text is handed out as one copy for all equal ones: meant for map keys.
    QString readString(bool shared = false);
    template <typename T>
    T readNumber();
    // A container's count, refused when the remaining bytes cannot hold that many elements.
    bool readCount(qint64 elementBytes, quint32* count);
    QVariant fail();
    qint64 remaining() const { return _end - _at; }

    QByteArray _bytes;
    const char* _at;
    const char* _end;
    bool _ok = true;
};

} // namespace Skylet
