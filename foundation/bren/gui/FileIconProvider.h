#pragma once

#include <QFileIconProvider>

namespace Bren {
namespace Gui {

// The system's icon for a file type. The system names icons of files that exist, so for a
// name with a suffix an empty file of that suffix is made for the moment of the question.
class FileIconProvider : public QFileIconProvider
{
public:
    FileIconProvider();
    ~FileIconProvider() override;

    QIcon icon(IconType type) const override;
    // Null when the temporary file cannot be made.
    QIcon icon(const QFileInfo& info) const override;
};

} // namespace Gui
} // namespace Bren
