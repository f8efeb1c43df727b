// UTF-8 checks and repairs over arbitrary bytes: what is called valid converts to UTF-16 and back
// unchanged, and the repaired text is valid.
#include <bm/bm_utf8.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Cut at the first zero byte, so that the length agrees with the terminated string; otherwise
    // the round trip would lose the tail and differ.
    const std::string text(reinterpret_cast<const char*>(data), strnlen(reinterpret_cast<const char*>(data), size));
    const unsigned length = unsigned(text.size());
    // The replacement character takes three bytes in UTF-8, so two bad bytes may need 3 * 2 + 1 =
    // 7 with the terminator.
    std::vector<char> repaired(3 * length + 1);
    unsigned room = unsigned(repaired.size());
    if (bm_utf8_replace_invalid_sequence(repaired.data(), text.c_str(), &room, nullptr, 0) == 0
        && !bm_utf8_is_valid(repaired.data(), unsigned(repaired.size())))
        abort();

    if (bm_utf8_is_valid(text.c_str(), length)) {
        // UTF-16 never needs more units than UTF-8 has bytes: a four-byte character becomes two
        // units.
        std::vector<bm_wchar_t> wide(length + 1);
        // This size is in bytes, not units.
        unsigned wideSize = unsigned(wide.size() * sizeof(bm_wchar_t));
        std::vector<char> back(length + 1);
        unsigned backSize = unsigned(back.size());
        if (bm_utf8_to_utf16(text.c_str(), 0, wide.data(), &wideSize) != 0
            || bm_utf16_to_utf8(wide.data(), 0, back.data(), &backSize) != 0 || text != back.data())
            abort();
    }

    // Trimming works in place, so it gets its own copy.
    std::string cut = text;
    unsigned cutLength = 0;
    bm_utf8_trim_trailing_partial(cut.data(), &cutLength);
    return 0;
}
