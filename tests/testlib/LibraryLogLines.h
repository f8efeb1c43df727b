#pragma once

#include <QByteArrayList>

namespace SkyletTest {

// The platform library's log lines, as its log writer hands them to a callback
// (bm_log_init_function(collectLibraryLogLine)). Tests clear it themselves.
inline QByteArrayList libraryLogLines;

inline void collectLibraryLogLine(const char* line)
{
    libraryLogLines.append(QByteArray(line));
}

} // namespace SkyletTest
