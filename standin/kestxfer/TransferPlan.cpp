/*
 * Turns the requested paths into a list of folders to create and files to move, only looking at
 * the file system and changing nothing. The planner resolves both ends of each item, checks that
 * the remote end stays inside the remote root, then adds a single file or walks a folder.
 * Something that cannot be moved does not stop the planning: it becomes a job with an error code,
 * in its place among the others.
 */
#include "TransferPlan.h"

#include "EngineErrors.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

namespace Standin {

namespace {

// Works on one plan through successive add() calls. It keeps a reference to the options, so they
// must outlive it. The direction decides which end is remote: the source of a download, the
// destination of an upload.
class Planner
{
public:
    Planner(const EngineOptions& options, const QString& remoteRoot)
        : _options(options)
        , _remoteRoot(QDir::cleanPath(QFileInfo(remoteRoot).absoluteFilePath()))
        , _download(options.mode == EngineMode::Receive)
    { }

    void add(const PathItem& item)
    {
        QString source;
        QString destination;
        // Both ends are resolved before either result is tested, so that a refused item can still
        // be reported with both paths.
        const bool sourceInside = sourcePath(item, source);
        const bool destinationInside = destinationPath(item, source, destination);
        if (!sourceInside || !destinationInside) {
            fail(source, destination, EngineError::OutsideDocroot);
            return;
        }
        const QFileInfo info(source);
        if (!info.exists())
            fail(source, destination, EngineError::NoSuchFile);
        else if (info.isDir())
            addFolder(source, destination);
        else if (info.isFile())
            addFile(source, destination);
        else
            fail(source, destination, EngineError::NotARegularFile);
    }

    TransferPlan plan;

private:
    // A remote path inside the remote root; false when the path would leave it.
    bool remotePath(const QString& path, QString& result) const
    {
        result = QDir::cleanPath(_remoteRoot + QLatin1Char('/') + path);
        // The slash in the comparison matters: with the root /srv/a, the path /srv/ab/x starts
        // with the same letters but lies outside. The path is cleaned first, so that ".." parts
        // are already resolved in the text.
        return result == _remoteRoot || result.startsWith(_remoteRoot + QLatin1Char('/'));
    }

    static QString localPath(const QString& path)
    {
        return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    }

    bool sourcePath(const PathItem& item, QString& source) const
    {
        const QString path = _options.sourcePrefix + item.source;
        if (_download)
            return remotePath(path, source);
        source = localPath(path);
        return true;
    }

    bool destinationPath(const PathItem& item, const QString& source, QString& destination) const
    {
        // An item without a destination keeps the last part of its source path as its name below
        // the destination root.
        const QString name = item.destination.isEmpty() ? QFileInfo(source).fileName() : item.destination;
        const QString path = _options.destinationRoot + QLatin1Char('/') + name;
        if (_download) {
            destination = localPath(path);
            return true;
        }
        return remotePath(path, destination);
    }

    FileJob job(const QString& source, const QString& destination, qint64 size, int errorCode) const
    {
        return {source, destination, _download ? destination : source, size, errorCode};
    }

    void fail(const QString& source, const QString& destination, int code)
    {
        // A size of 0 keeps failed files out of totalBytes().
        plan.files.append(job(source, destination, 0, code));
    }

    // The folder that receives a top-level destination; made only with -d.
    bool parentReady(const QString& destination)
    {
        const QString parent = QFileInfo(destination).absolutePath();
        if (QFileInfo(parent).isDir())
            return true;
        if (!_options.createPath)
            return false;
        // Nothing is created while planning, so several items below the same missing parent each
        // add it to the list.
        plan.folders.append(parent);
        return true;
    }

    void addFile(const QString& source, QString destination)
    {
        // A file sent to an existing folder lands inside it under its own name.
        if (QFileInfo(destination).isDir())
            destination += QLatin1Char('/') + QFileInfo(source).fileName();
        if (!parentReady(destination)) {
            fail(source, destination, EngineError::NoSuchFile);
            return;
        }
        plan.files.append(job(source, destination, QFileInfo(source).size(), 0));
    }

    void addFolder(const QString& source, const QString& destination)
    {
        // Only the folder's own parent needs this check; everything deeper lies below folders that
        // this method adds itself.
        if (!parentReady(destination)) {
            fail(source, destination, EngineError::NoSuchFile);
            return;
        }
        plan.folders.append(destination);
        // Without the System flag, entries such as pipes would be left out silently instead of
        // being reported as not regular files.
        QDirIterator walk(source, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
            QDirIterator::Subdirectories);
        QStringList entries;
        while (walk.hasNext())
            entries.append(walk.next());
        // A folder's path is a prefix of the paths below it and so sorts before them, which puts
        // parents ahead of their children.
        entries.sort();
        for (const QString& entry : entries) {
            const QFileInfo info(entry);
            // The rest of the path keeps its leading slash: with the source /r/a and the
            // destination /d/a, the entry /r/a/x/y becomes /d/a/x/y.
            const QString target = destination + entry.mid(source.size());
            // Has to come before the tests below, because isDir() and isFile() answer for the
            // target of a link.
            if (info.isSymLink())
                continue;
            if (info.isDir())
                plan.folders.append(target);
            else if (info.isFile())
                plan.files.append(job(entry, target, info.size(), 0));
            else
                fail(entry, target, EngineError::NotARegularFile);
        }
    }

    const EngineOptions& _options;
    const QString _remoteRoot;
    const bool _download;
};

} // namespace

quint64 TransferPlan::totalBytes() const
{
    quint64 total = 0;
    for (const FileJob& file : files)
        total += quint64(file.size);
    return total;
}

int TransferPlan::goodFiles() const
{
    int count = 0;
    for (const FileJob& file : files)
        count += file.errorCode == 0 ? 1 : 0;
    return count;
}

TransferPlan planTransfer(
    const QList<PathItem>& items, const EngineOptions& options, const QString& remoteRoot)
{
    Planner planner(options, remoteRoot);
    for (const PathItem& item : items)
        planner.add(item);
    return planner.plan;
}

} // namespace Standin
