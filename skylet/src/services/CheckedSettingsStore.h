#pragma once

#include <QSettings>

namespace Skylet {

// The per-user Qt settings store (the one QSettings opens with no arguments), checked at its
// first open in a run: a store that did not read back whole (a read error, or lines of the file
// that became no entry, as after an unterminated quote that swallows the rest of the file) is
// copied aside before anything can write over it, and a Warning names the copy. The entries
// that could be read are used as they are.
class CheckedSettingsStore : public QSettings
{
    Q_OBJECT

public:
    CheckedSettingsStore();

private:
    void keepIfDamaged();
};

} // namespace Skylet
