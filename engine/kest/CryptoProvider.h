#pragma once

#include <QByteArray>

#include <array>
#include <cstdint>

#include <nettle/des.h>

namespace Bren {
namespace Kest {

// The few cryptographic provider operations obfuscated URLs need, over nettle: an MD5 digest,
// a DES key taken from the first eight bytes of a digest (parity bits are ignored, as the
// provider's key derivation does), and decryption of single blocks in ECB mode with no
// padding check. Nothing is kept between objects; the key schedule is wiped on release.
class CryptoProvider
{
public:
    static constexpr int BlockSize = DES_BLOCK_SIZE;
    using Block = std::array<std::uint8_t, BlockSize>;

    CryptoProvider() = default;
    ~CryptoProvider();
    CryptoProvider(const CryptoProvider&) = delete;
    CryptoProvider& operator=(const CryptoProvider&) = delete;

    static QByteArray md5(const QByteArray& data);

    // False when the digest is shorter than a DES key.
    bool deriveDesKey(const QByteArray& digest);
    bool hasKey() const { return _hasKey; }
    // Decrypts one block in place; false without a key.
    bool decryptBlock(Block& block) const;
    void destroyKey();

private:
    des_ctx _key{};
    bool _hasKey = false;
};

} // namespace Kest
} // namespace Bren
