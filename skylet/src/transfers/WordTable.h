#pragma once

#include <QLatin1String>
#include <QString>

#include <cstddef>

namespace Skylet {

// A word of the transfer's vocabularies (states, directions, ciphers, ...) and its number.
struct TransferWord
{
    const char* word;
    int value;
};

// The word of value, or fallback when the table has none.
template <std::size_t N>
QString wordOf(const TransferWord (&table)[N], int value, const QString& fallback)
{
    for (const TransferWord& entry : table) {
        if (entry.value == value)
            return QLatin1String(entry.word);
    }
    return fallback;
}

// Whether the table holds word, compared exactly; the first match's number goes to value.
template <std::size_t N>
bool valueOf(const TransferWord (&table)[N], const QString& word, int* value)
{
    for (const TransferWord& entry : table) {
        if (word == QLatin1String(entry.word)) {
            *value = entry.value;
            return true;
        }
    }
    return false;
}

} // namespace Skylet
