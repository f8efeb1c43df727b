#pragma once

#include <QString>

namespace Bren {
namespace Core {

// The install tree the running executable belongs to, and the settings in its etc/brenmar.conf
// that must be known before the database opens (built-in keys and passwords live there, each
// with its built-in value as the default).
class InstallConfig
{
public:
    // The folder holding "product-info.mf", looked for beside the executable's folder and up to
    // two levels above it; without a marker, the parent of the executable's folder.
    static QString installRoot();
    static QString configFile();
    // The value of key in etc/brenmar.conf, or defaultValue when the file or the key is missing.
    // The file is read once, at the first call; a change to it takes effect at the next start.
    static QString value(const QString& key, const QString& defaultValue);

    // Lets tests and tools read another file; an empty path goes back to the install tree's.
    // The next value() reads the file named then.
    static void setConfigFile(const QString& path);
};

} // namespace Core
} // namespace Bren
