#pragma once

#include "KestUrl.h"

namespace Bren {
namespace Kest {

// A "keste" URL: already percent-encoded, with "+" for a blank. Path and query values are
// decoded once when read, a "#" starts a fragment that nothing reads. User and password read
// as in the plain form, which decodes them once as well.
class KestUrlEncrypted : public KestUrl
{
public:
    explicit KestUrlEncrypted(const QString& text);

    QString path() const override;
    QString queryItemValue(const QString& name) const override;
};

} // namespace Kest
} // namespace Bren
