#pragma once

#include "CheckedSettingsStore.h"

namespace Skylet {

// The per-user Qt settings store, checked as CheckedSettingsStore does, opened for writing: a
// missing folder of the store is made owner-only first, and when the object goes away the store
// is written and left readable by its owner only. The store keeps that mode on later rewrites.
class PrivateSettingsStore : public CheckedSettingsStore
{
    Q_OBJECT

public:
    PrivateSettingsStore();
    ~PrivateSettingsStore() override;
};

} // namespace Skylet
