// The string toolkit's readers over arbitrary text: the decoders never write past the room they
// are given, and what Base64 encodes decodes back.
#include <bm/bm_str.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    const unsigned length = unsigned(text.size());
    const unsigned room = length % 64;
    std::vector<unsigned char> out(room + 1, 0xA5);
    unsigned written = 0;
    bm_str_base64_to_buf(text.c_str(), length, out.data(), room, &written);
    bm_str_mime_base64_to_buf(text.c_str(), length, out.data(), room, &written);
    bm_str_base64url_to_buf(text.c_str(), length, out.data(), room, &written);
    bm_str_base16_to_buf(text.c_str(), int(length), out.data(), room, &written);
    if (out[room] != 0xA5)
        abort();

    int64_t value;
    const char* end;
    bm_str_ahtoll_err(text.c_str(), &value, &end);
    char** tokens = nullptr;
    unsigned count = 0;
    if (bm_str_tokenize(text.c_str(), &tokens, &count) == 0 && tokens)
        bm_str_tokcleanup(tokens);
    bm_str_wildcard_strcmp(text.c_str(), "some/text.with?stars*");

    if (length > 0) {
        std::vector<char> encoded(4 * ((length + 2) / 3) + 1);
        // The strict decoder wants more room than three quarters of the text.
        std::vector<unsigned char> decoded(encoded.size());
        if (bm_str_buf_to_base64(data, length, encoded.data(), unsigned(encoded.size())) != 0
            || bm_str_base64_to_buf(encoded.data(), unsigned(strlen(encoded.data())), decoded.data(),
                                    unsigned(decoded.size()), &written) != 0
            || written != length || memcmp(decoded.data(), data, length) != 0)
            abort();
    }
    return 0;
}
