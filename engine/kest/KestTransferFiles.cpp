// The work-folder files of KestTransfer (path list, manifest, destinations), the engine's
// environment and the test login.

#include "EnginePaths.h"
#include "KestTransfer.h"

#include <bren/PathHelpers.h>
#include <ux/HttpLog.h>
#include <ux/Logger.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTextStream>
#include <QVariantMap>

namespace Bren {
namespace Kest {

namespace {

// Both names are fixed, so two runs that share a work folder would overwrite each other's files.
const QString PathListName = QStringLiteral("paths.utf8");
const QString DestinationsName = QStringLiteral("destinations.utf8");
// Inherited variables of this prefix would hand the engine another run's secrets.
const QString SecretPrefix = QStringLiteral("BRENMAR_");

// Pairs an environment variable with the line logged when it is set. The log line is a separate
// constant text, so the value has no way into the log through it.
struct SecretVariable
{
    const char* name;
    const char* logLine;
};

// True for text that cannot stand as one line of the path list: "a\nb" would be read back as two
// entries. NUL is refused along with the two line-break characters.
bool breaksLines(const QString& text)
{
    return text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r'))
        || text.contains(QChar(0));
}

// Work folders hold the path lists and the manifest of a run: private to the user, and so is
// every missing parent made on the way.
bool makePrivateFolder(const QString& folder)
{
    const QFile::Permissions ownerOnly = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
    QStringList missing;
    // Walks up from the folder to the nearest existing ancestor and prepends each missing level,
    // so parents come before children. With only /tmp present, /tmp/a/b gives the list /tmp/a,
    // /tmp/a/b. The path is made absolute first, so that the walk ends at a real ancestor.
    for (QString at = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
         !QFileInfo::exists(at); at = QFileInfo(at).path()) {
        missing.prepend(at);
    }
    // A failed mkdir is accepted when the folder is there by now, because another process may have
    // made it since the walk.
    for (const QString& each : std::as_const(missing)) {
        // Made with its mode, so that it is never open to others for a moment.
        if (!QDir().mkdir(each, ownerOnly) && !QFileInfo(each).isDir())
            return false;
    }
    // A folder that existed before gets the owner-only mode here as well; parents that existed
    // before keep theirs.
    return QFileInfo(folder).isDir() && QFile::setPermissions(folder, ownerOnly);
}

// Adds NAME=value, or nothing for an empty value, so the engine sees an unset variable and not an
// empty one. Only the fixed line is logged, without the value.
void appendSecret(QStringList& environment, const SecretVariable& variable, const QString& value)
{
    if (value.isEmpty())
        return;
    Ux::Core::info(QString::fromLatin1(variable.logLine));
    environment.append(QString::fromLatin1(variable.name) + QLatin1Char('=') + value);
}

// The source of the index-th entry of the path list; empty, after logging why, when the entry is
// no map, an empty one, or names no source.
QString entrySource(const QVariantMap& item, int index)
{
    if (item.isEmpty()) {
        Ux::Core::error(QStringLiteral("Transfer::getResolvedPaths() - map is empty from paths."));
        return QString();
    }
    const QString source = item.value(PathSourceKey).toString();
    if (source.isEmpty()) {
        Ux::Core::error(QStringLiteral("Transfer::getResolvedPaths() - source %1 is empty "
                                       "from paths.")
                                .arg(index));
    }
    return source;
}

} // namespace

// Replaces the file with the text as UTF-8 and returns true only when every byte was written,
// flushed and the close reported no error. On failure a partly written file may remain, so callers
// must go by the result and not by the file's existence.
bool KestTransfer::writeTextFile(const QString& path, const QString& text)
{
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text);
    // The result of the open is read from the file's error state, which also supplies the reason
    // for the log.
    if (file.error() != QFileDevice::NoError) {
        Ux::Core::error(QStringLiteral("Failed to open file for writing %1. (Reason: %2)")
                                .arg(path, file.errorString()));
        file.close();
        return false;
    }
    // The bytes reach the disk only at the flush: a full disk shows there, or at the close.
    const QByteArray bytes = text.toUtf8();
    // A short write counts as a failure just like a failed flush, and the flush is not tried after
    // one.
    const bool written = file.write(bytes) == bytes.size() && file.flush();
    // After a good write the file is closed before the error check, so that an error from the
    // close is seen. After a failed one it stays open until the reason is logged, since closing
    // can clear the error.
    if (written)
        file.close();
    if (!written || file.error() != QFileDevice::NoError) {
        Ux::Core::error(
                QStringLiteral("Failed to write to file. (Reason: %1)").arg(file.errorString()));
        file.close();
        return false;
    }
    return true;
}

// Takes the entries as they stand, without roots, and also sets _listType, which createPathFiles
// reads straight afterwards: 1 for sources only, 2 for source and destination pairs. The output
// lists are assigned only after every entry has passed, so a failure leaves the caller's lists
// unchanged. They have equal length; for type 1 the destinations are empty strings.
bool KestTransfer::getResolvedPaths(QStringList& sources, QStringList& destinations)
{
    const QVariantList items = paths();
    if (items.isEmpty()) {
        Ux::Core::error(QStringLiteral("Transfer::getResolvedPaths() - paths is empty."));
        return false;
    }
    QStringList resolvedSources;
    QStringList resolvedDestinations;
    for (int i = 0; i < items.size(); ++i) {
        // An entry that is no map converts to an empty one, which entrySource reports and rejects.
        const QVariantMap item = items.at(i).toMap();
        const QString source = entrySource(item, i);
        if (source.isEmpty()) {
            _listType = 0;
            return false;
        }
        const QString destination = item.value(PathDestinationKey).toString();
        // The list file is line-based: a line break would shift or add entries.
        if (breaksLines(source) || breaksLines(destination)) {
            Ux::Core::error(QStringLiteral("Transfer::getResolvedPaths() - path %1 holds a line "
                                           "break or NUL.")
                                    .arg(i));
            _listType = 0;
            return false;
        }
        // The first entry fixes the kind of list and the others must match it. If entry 0 has no
        // destination the type is 1, and an entry 1 with destination "/b" fails the whole call. A
        // mix cannot be written, because the file has either one line or two lines for each entry.
        if (i == 0) {
            _listType = destination.isEmpty() ? 1 : 2;
        } else if (destination.isEmpty() && _listType == 2) {
            Ux::Core::error(QStringLiteral("Transfer::getResolvedPaths() - destination %1 is "
                                           "empty but first element was parsed as "
                                           "--file-pairs-list.")
                                    .arg(i));
            _listType = 0;
            return false;
        } else if (!destination.isEmpty() && _listType == 1) {
            Ux::Core::error(QStringLiteral("Transfer::getResolvedPaths() - destination %1 is not "
                                           "empty but first element was parsed as --file-list.")
                                    .arg(i));
            _listType = 0;
            return false;
        }
        resolvedSources.append(source);
        resolvedDestinations.append(destination);
    }
    sources = resolvedSources;
    destinations = resolvedDestinations;
    return true;
}

// Builds full paths from the two roots. Unlike the overload without roots it leaves _listType
// alone, fills in missing destinations, and returns true with two empty lists when there are no
// entries. The output lists change only on success.
bool KestTransfer::getResolvedPaths(const QString& sourceRoot, const QString& destinationRoot,
                                    QStringList& sources, QStringList& destinations)
{
    static const QRegularExpression separator(QStringLiteral("[/\\\\]"));
    const QVariantList items = paths();
    QStringList resolvedSources;
    QStringList resolvedDestinations;
    for (int i = 0; i < items.size(); ++i) {
        const QVariantMap item = items.at(i).toMap();
        QString source = entrySource(item, i);
        if (source.isEmpty())
            return false;
        // A trailing separator is dropped so that the last section below is the folder's name:
        // "data/in/" gives "in", where the uncut text would give an empty name.
        if (source.endsWith(QLatin1Char('/')))
            source.chop(1);
        if (source.endsWith(QLatin1Char('\\')))
            source.chop(1);
        // Both separators count whatever the platform, since the source may be a path of the other
        // side: "C:\data\a.txt" gives "a.txt".
        const QString name = source.section(separator, -1);
        QString destination = item.value(PathDestinationKey).toString();
        // Direction 0 is a download; any other value is handled as an upload here.
        const bool download = direction() == 0;
        if (destination.isEmpty()) {
            // Without a destination of its own, a download needs a root to be placed under. An
            // upload may go on with both empty and then uses the source path as its destination.
            if (download && destinationRoot.isEmpty()) {
                Ux::Core::error(QStringLiteral("KestTransfer::getResolvedPaths() - "
                                               "destinationRoot + paths[%1].destination is "
                                               "empty.")
                                        .arg(i));
                return false;
            }
            Ux::Core::debug(QStringLiteral("KestTransfer::getResolvedPaths() - found empty "
                                           "destination in paths for download, will use source "
                                           "as destination: %1")
                                    .arg(source));
            destination = source;
        }
        destination = Core::joinPath(destinationRoot, destination);
        // A download onto an existing folder goes inside it under the source's name: root
        // "/home/u", destination "in" and source "/data/a.txt" give "/home/u/in/a.txt" if
        // "/home/u/in" is a folder, else "/home/u/in". The test looks at the local disk, so it is
        // made for downloads only.
        if (download && QFileInfo(destination).isDir())
            destination = Core::joinPath(destination, name);
        resolvedSources.append(Core::joinPath(sourceRoot, source));
        resolvedDestinations.append(destination);
    }
    sources = resolvedSources;
    destinations = resolvedDestinations;
    return true;
}

// Writes the path list the engine reads and stores its location in _pathListFile. The resolving
// must come first, as it sets the _listType that decides the layout below.
bool KestTransfer::createPathFiles()
{
    QStringList sources;
    QStringList destinations;
    if (!getResolvedPaths(sources, destinations) || sources.isEmpty() || destinations.isEmpty()
        || sources.size() != destinations.size()) {
        Ux::Core::error(QStringLiteral("Kest2Transfer::createPathFiles() - getResolvedPaths() "
                                       "failed"));
        return false;
    }
    QString text;
    // Type 2 alternates the lines: pairs (a, b) and (c, d) become a, b, c, d. Type 1 writes a, c.
    // Each entry ends with a line break, the last one too.
    for (int i = 0; i < sources.size(); ++i) {
        text += sources.at(i) + QLatin1Char('\n');
        if (_listType == 2)
            text += destinations.at(i) + QLatin1Char('\n');
    }
    // The default folder is stored through the setter, so that destinationsFile and cleanup later
    // work on the same folder.
    if (workFolder().isEmpty())
        setWorkFolder(Core::joinPath(QDir::tempPath(), userString()));
    const QString folder = workFolder();
    if (!makePrivateFolder(folder)) {
        Ux::Core::error(QStringLiteral("Could not create folder: ") + folder);
        return false;
    }
    _pathListFile = Core::joinPath(folder, PathListName);
    Ux::Core::info(QStringLiteral("\n\nWriting: %1\n----------------- kestxfer input file "
                                  "---------------\n")
                           .arg(_pathListFile)
                   + QStringLiteral("%1\n------------- end input file ----------------\n")
                             .arg(text));
    if (writeTextFile(_pathListFile, text))
        return true;
    // A list that is not whole would start the engine on part of the transfer: without a list
    // the start fails instead.
    _pathListFile.clear();
    return false;
}

// Creates the list on first use and returns the stored path afterwards, so later changes to the
// entries do not rewrite it while that path is set. An empty result means that creation failed;
// the next call tries again.
QString KestTransfer::pathListFile()
{
    if (_pathListFile.isEmpty())
        createPathFiles();
    return _pathListFile;
}

QString KestTransfer::destinationsFile() const
{
    return Core::joinPath(workFolder(), DestinationsName);
}

QString KestTransfer::manifestFile() const
{
    return _manifestFile;
}

void KestTransfer::setManifestFile(const QString& file)
{
    _manifestFile = file;
}

// Returns the completed names and puts the same names, one per line, into text. The caller should
// pass an empty text: a cached answer replaces it, but a fresh read appends to it and caches the
// whole.
QStringList KestTransfer::completedFiles(QString& text)
{
    // Held across the file read too, so a second thread waits for the first one's result and does
    // not fill the cache at the same time.
    QMutexLocker lock(&_manifestMutex);
    // An empty result is not treated as cached, so the manifest is read again until it lists at
    // least one completed file.
    if (!_completedFiles.isEmpty() && !_destinationsText.isEmpty()) {
        text = _destinationsText;
        return _completedFiles;
    }
    _completedFiles = readCompletedFiles(manifestFile(), text);
    _destinationsText = text;
    return _completedFiles;
}

// Uses no object state, only its arguments. Names are appended to text, which is not cleared
// first; if the manifest cannot be opened, text stays untouched and the list is empty.
QStringList KestTransfer::readCompletedFiles(const QString& manifest, QString& text)
{
    // Accepts lines that start with a quoted name and end with the whole word "completed"; lines
    // in another form are skipped.
    static const QRegularExpression completedLine(QStringLiteral("^\".+\".+\\bcompleted\\b$"));
    QFile file(manifest);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        Ux::Core::error(
                QStringLiteral("Error opening file: %1. %2").arg(file.fileName(), file.errorString()));
        return QStringList();
    }
    QStringList files;
    QTextStream stream(&file);
    QString line;
    while (stream.readLineInto(&line)) {
        if (!completedLine.match(line).hasMatch())
            continue;
        // Cuts between the first and the last quote. In the line "/a/b.txt" 12 completed, the last
        // quote is at index 9, so 8 characters from index 1 give /a/b.txt. A quote inside the name
        // is kept.
        const QString name = line.mid(1, line.lastIndexOf(QLatin1Char('"')) - 1);
        files.append(name);
        text += name + QLatin1Char('\n');
    }
    return files;
}

// False also when the manifest lists no completed file: the text is then empty and no file is
// written.
bool KestTransfer::writeDestinationsFile()
{
    QString text = QStringLiteral("");
    completedFiles(text);
    return writeDestinationsText(workFolder(), destinationsFile(), text);
}

bool KestTransfer::writeDestinationsText(const QString& workFolder, const QString& file,
                                         const QString& text)
{
    if (text.isEmpty())
        return false;
    makePrivateFolder(workFolder);
    return writeTextFile(file, text);
}

// Removes the work folder with everything in it, path list and destinations file included. A
// folder that does not exist counts as success, so repeated calls do no harm.
bool KestTransfer::cleanup()
{
    // An empty work folder names no folder (and never the current one).
    const QString folder = workFolder();
    if (!QFileInfo(folder).isDir())
        return true;
    // Gives an engine that is still ending up to one second, since it may hold files in the folder
    // open. The removal is tried even if the wait runs out.
    if (_process && _process->state() != QProcess::NotRunning)
        _process->waitForFinished(1000);
    if (Core::removeDirRecursive(folder))
        return true;
    Ux::Core::error(QStringLiteral("Failed to remove %1.").arg(folder));
    return false;
}

QStringList KestTransfer::buildEnvironment(const QString& password, const QString& token,
                                           const QString& cookie, const QString& filePassphrase,
                                           const QString& proxyPassword, const QString&,
                                           const QString&, const QString& httpProxyUser,
                                           const QString& httpProxyPassword)
{
    QStringList environment;
    // Filtering comes before the run's own values are added. An inherited BRENMAR_SCP_PASS is
    // dropped even when this run has no password, and the variable is then missing altogether.
    for (const QString& entry : QProcess::systemEnvironment()) {
        if (!entry.startsWith(SecretPrefix))
            environment.append(entry);
    }
    appendSecret(environment, {"BRENMAR_SCP_PASS", "Setting environment BRENMAR_SCP_PASS"},
                 password);
    appendSecret(environment, {"BRENMAR_SCP_TOKEN", "Setting environment BRENMAR_SCP_TOKEN"},
                 token);
    appendSecret(environment, {"BRENMAR_SCP_COOKIE", "Setting environment BRENMAR_SCP_COOKIE"},
                 cookie);
    appendSecret(environment,
                 {"BRENMAR_SCP_FILEPASS", "Setting environment BRENMAR_SCP_FILEPASS"},
                 filePassphrase);
    appendSecret(environment, {"BRENMAR_PROXY_PASS", "Setting environment BRENMAR_PROXY_PASS"},
                 proxyPassword);
    // The proxy login is passed only as a pair: a user without a password, or the reverse, sets
    // neither variable.
    if (!httpProxyUser.isEmpty() && !httpProxyPassword.isEmpty()) {
        Ux::Core::info(QStringLiteral("Setting environment BRENMAR_SCP_PROXY_AUTH_USER = ")
                       + httpProxyUser);
        environment.append(QStringLiteral("BRENMAR_SCP_PROXY_AUTH_USER=") + httpProxyUser);
        appendSecret(environment,
                     {"BRENMAR_SCP_PROXY_AUTH_PASSWORD",
                      "Setting environment BRENMAR_SCP_PROXY_AUTH_PASSWORD"},
                     httpProxyPassword);
    }
    return environment;
}

// Holds no password or token; those reach the engine through buildEnvironment, which keeps them
// out of the command line and the log.
QString KestTransfer::testLoginArguments(const QString& host, int port, const QString& user,
                                         bool publicKey)
{
    const QChar quote = QLatin1Char('"');
    // User and host are escaped for use inside the quotes. The arg call binds to the last literal
    // alone, so a "%1" in a user name is not replaced by the port.
    QString arguments = QStringLiteral(" --mode=test-login --user=") + quote
                      + Core::quoteForCommandLine(user) + quote + QStringLiteral(" --host=")
                      + quote + Core::quoteForCommandLine(host) + quote
                      + QStringLiteral(" -P %1 --ignore-host-key").arg(port);
    if (publicKey)
        arguments += QStringLiteral(" -i ") + quote + Core::quoteForCommandLine(sshKeyFile())
                   + quote;
    return arguments;
}

// Starts a separate engine process that only tests the login; the outcome arrives later through
// testCredentialsResult. A call during a running test drops that test and begins anew.
void KestTransfer::testCredentials()
{
    setState(Authenticating);
    // A receiver of the state change may have deleted this object, so no member may be touched
    // after a false result.
    if (!reportState())
        return;
    if (!_credentialsProcess) {
        Ux::Core::debug(QStringLiteral("KestTransfer::testCredentials() - _credentialsProcess is "
                                       "null. Creating new one."));
        _credentialsProcess = newCredentialsProcess();
    } else {
        stopCredentialsProcess();
        // The process object is reused, so its signals must be on again before the new start or
        // the new result would never be reported.
        _credentialsProcess->blockSignals(false);
    }
    // Set before the start, because a process takes its environment when it is launched. The two
    // empty strings are the file passphrase and the proxy password, which are left out for the
    // login test.
    _credentialsProcess->setEnvironment(buildEnvironment(password(), token(), cookie(), QString(),
                                                         QString(), httpUser(), httpPassword(),
                                                         httpProxyUser(), httpProxyPassword()));
    // This quoted form serves the log only; startEngine gets the plain program path.
    const QString program = QLatin1Char('"') + engineProgram() + QStringLiteral("\" ");
    // Authentication mode 1 selects the public key, which adds the key file to the arguments.
    const QString arguments = testLoginArguments(host(), sshPort(), user(), authMode() == 1);
    // The user and host names come from pages.
    Ux::Core::info(QStringLiteral("Testing Transfer credentials (command: %1).")
                           .arg(Ux::Net::Http::escapeForLog(program + arguments)));
    startEngine(_credentialsProcess, engineProgram(), arguments);
}

void KestTransfer::onTestCredentialsFinished(int exitCode, QProcess::ExitStatus status)
{
    Ux::Core::debug(QStringLiteral("KestTransfer::onTestCredentialsFinished(%1,%2)")
                            .arg(exitCode)
                            .arg(int(status)));
    // Exit code 0 means that the login was accepted. The state set by testCredentials is not
    // changed here.
    emit testCredentialsResult(exitCode == 0);
}

} // namespace Kest
} // namespace Bren
