#include "CryptoProvider.h"

#include <nettle/md5.h>

#include <cstring>

namespace Bren {
namespace Kest {

CryptoProvider::~CryptoProvider()
{
    destroyKey();
}

QByteArray CryptoProvider::md5(const QByteArray& data)
{
    md5_ctx context;
    md5_init(&context);
    md5_update(&context, static_cast<size_t>(data.size()),
               reinterpret_cast<const std::uint8_t*>(data.constData()));
    QByteArray digest(MD5_DIGEST_SIZE, '\0');
    md5_digest(&context, MD5_DIGEST_SIZE, reinterpret_cast<std::uint8_t*>(digest.data()));
    return digest;
}

bool CryptoProvider::deriveDesKey(const QByteArray& digest)
{
    if (digest.size() < DES_KEY_SIZE)
        return false;
    // des_set_key answers 0 for the few weak keys but schedules them all the same; the
    // provider accepted them too, so the answer is not a failure here.
    des_set_key(&_key, reinterpret_cast<const std::uint8_t*>(digest.constData()));
    _hasKey = true;
    return true;
}

bool CryptoProvider::decryptBlock(Block& block) const
{
    if (!_hasKey)
        return false;
    des_decrypt(&_key, BlockSize, block.data(), block.data());
    return true;
}

void CryptoProvider::destroyKey()
{
    std::memset(static_cast<void*>(&_key), 0, sizeof _key);
    _hasKey = false;
}

} // namespace Kest
} // namespace Bren
