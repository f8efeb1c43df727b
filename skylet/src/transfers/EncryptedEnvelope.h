#pragma once

#include <QString>
#include <QStringList>

namespace Skylet {

// The file-name suffix of an encrypted envelope, compared exactly.
inline const QString ENVELOPE_SUFFIX = QStringLiteral("brenmar-env");

// Whether the path names a regular file that is an encrypted envelope: by its suffix, else by
// its last four bytes. Missing, unreadable and special files are none; nothing is logged. Safe
// on any thread.
bool isEncryptedEnvelope(const QString& filePath);

// Whether any of the files, or any file in the folders at any depth, is an envelope; hidden
// entries, symbolic links and special files inside folders are not looked at.
bool containsEncryptedEnvelopes(const QStringList& paths);

} // namespace Skylet
