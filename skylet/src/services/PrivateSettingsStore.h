#pragma once

#include <QSettings>

namespace Skylet {

// The per-user Qt settings store (the one QSettings opens with no arguments), opened for
// writing: a missing folder of the store is made owner-only first, and when the object goes away
// the store is written and left readable by its owner only. The store keeps that mode on later
// rewrites.
class PrivateSettingsStore : public QSettings
{
    Q_OBJECT

public:
    PrivateSettingsStore();
    ~PrivateSettingsStore() override;
};

} // namespace Skylet
