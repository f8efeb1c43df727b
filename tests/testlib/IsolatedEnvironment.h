#pragma once

#include <QString>

namespace SkyletTest {

// Gives the test process a fresh home of its own: HOME, the XDG folders and the locale point
// into a new temporary folder, so nothing a test does reaches the real user's files or session
// bus. Child processes inherit the same environment. The folder is removed when the object goes
// away.
class IsolatedEnvironment
{
public:
    IsolatedEnvironment();
    ~IsolatedEnvironment();
    IsolatedEnvironment(const IsolatedEnvironment&) = delete;
    IsolatedEnvironment& operator=(const IsolatedEnvironment&) = delete;

    // The temporary root; HOME is root()/home.
    QString root() const { return _root; }
    QString home() const;

    // The relocatable install tree the build lays out (bin/, etc/, lib/).
    static QString stageDir();

private:
    QString _root;
};

} // namespace SkyletTest
