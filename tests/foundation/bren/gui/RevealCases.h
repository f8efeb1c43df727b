#pragma once

#include "LogRecorder.h"
#include "StubViewer.h"
#include "TestFiles.h"

#include <bren/gui/ShellHelpers.h>

#include <QDir>
#include <QUrl>
#include <QtTest>

#include <algorithm>

// The paths both reveal tests hand over, and what should come of each: the file manager's
// method and item ("" when it is not asked), and the folder xdg-open gets in its place ("" when
// nothing may be opened). Relative paths are taken from the fixture's root, the working folder.
namespace RevealCases {

inline QString nested(const QString& base, const QString& stem, int levels)
{
    QString path = base;
    for (int level = 1; level <= levels; ++level)
        path += QStringLiteral("/%1%2").arg(stem).arg(level);
    return path;
}

// root/folder/file.txt, root/folder/quo"te.txt and the sentinel's root/sentinel/mark.txt, with
// root the working folder; gives root as the working folder reads it, "" on failure.
inline QString makeFixture(const QString& root)
{
    const bool made = SkyletTest::writeAll(root + "/folder/file.txt", "text")
                      && SkyletTest::writeAll(root + "/folder/quo\"te.txt", "text")
                      && SkyletTest::writeAll(root + "/sentinel/mark.txt", "text")
                      && QDir::setCurrent(root);
    return made ? QDir::currentPath() : QString();
}

inline void addColumnsAndRows(const QString& root)
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("folder");

    const QString folder = root + "/folder";
    const QString file = folder + "/file.txt";
    QTest::newRow("existing file") << file << "ShowItems" << file << folder + "/";
    QTest::newRow("existing folder") << folder << "ShowItems" << folder << root + "/";
    QTest::newRow("missing file in an existing folder")
            << folder + "/missing.txt" << "ShowFolders" << folder + "/" << folder + "/";
    // Ten steps up end in a missing folder, whose own folder is missing too.
    QTest::newRow("missing path twelve levels deep")
            << nested(folder, "d", 12) << "ShowItems" << folder + "/d1/d2/" << "";
    // The folder xdg-open would get is a file: it gets nothing.
    QTest::newRow("missing path below a file")
            << nested(file, "e", 11) << "ShowItems" << file + "/e1/" << "";
    QTest::newRow("missing path with a quote")
            << nested(folder + "/say \"hi\"", "q", 10) << "" << "" << "";
    QTest::newRow("existing file with a quote") << folder + "/quo\"te.txt" << "" << "" << "";
    QTest::newRow("relative path") << "folder/file.txt" << "ShowItems" << file << folder + "/";
    QTest::newRow("leading dash") << "-n" << "ShowFolders" << root + "/" << root + "/";
    QTest::newRow("line break") << file + "\n" << "ShowFolders" << folder + "/" << folder + "/";
    QTest::newRow("empty") << "" << "ShowItems" << root << QFileInfo(root).path() + "/";
}

inline QString uri(const QString& path)
{
    return QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded);
}

inline QString fileManagerLine(const QString& method, const QString& item)
{
    return "Info: org.freedesktop.FileManager1." + method + " " + uri(item);
}

inline QString viewerLine(const QString& folder)
{
    return "Info: xdg-open " + folder;
}

// The sentinel is revealed after each case: once its calls are in, the case's are too.
inline QString sentinel(const QString& root)
{
    return root + "/sentinel/mark.txt";
}

inline QStringList fileManagerCall(const QString& method, const QString& item)
{
    return {method, uri(item), QString()};
}

// Sorted, because viewers started one after the other may record in either order.
inline QList<QStringList> sorted(QList<QStringList> calls)
{
    std::sort(calls.begin(), calls.end(),
              [](const QStringList& a, const QStringList& b) { return a.join('\n') < b.join('\n'); });
    return calls;
}

// The lines revealPath wrote about what it started.
inline QStringList revealLines(const SkyletTest::LogRecorder& log)
{
    QStringList lines;
    for (const QString& line : log.lines()) {
        if (line.startsWith("Info: org.freedesktop.FileManager1.") || line.startsWith("Info: xdg-open "))
            lines.append(line);
    }
    return lines;
}

} // namespace RevealCases
