// Owns org.freedesktop.FileManager1 on the session bus for the reveal tests and records each
// call as one JSON array line (method, items, start-up id) in the file named by its first
// argument. With --fail as second argument it answers every call with an error. It ends when
// the bus goes away.

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusError>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTimer>

#include <cstdio>

class FileManagerStub : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")

public:
    FileManagerStub(const QString& callsFile, bool failing)
        : _callsFile(callsFile), _failing(failing)
    {
    }

public Q_SLOTS:
    void ShowItems(const QStringList& uris, const QString& startupId)
    {
        answer("ShowItems", uris, startupId);
    }
    void ShowFolders(const QStringList& uris, const QString& startupId)
    {
        answer("ShowFolders", uris, startupId);
    }
    void ShowItemProperties(const QStringList& uris, const QString& startupId)
    {
        answer("ShowItemProperties", uris, startupId);
    }

private:
    void answer(const QString& method, const QStringList& uris, const QString& startupId)
    {
        QJsonArray call{method};
        for (const QString& uri : uris)
            call.append(uri);
        call.append(startupId);
        QFile records(_callsFile);
        if (records.open(QIODevice::WriteOnly | QIODevice::Append))
            records.write(QJsonDocument(call).toJson(QJsonDocument::Compact) + '\n');
        if (_failing)
            sendErrorReply(QDBusError::Failed, QStringLiteral("the stub file manager refuses"));
    }

    QString _callsFile;
    bool _failing;
};

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() < 2)
        return 2;
    FileManagerStub stub(arguments.at(1), arguments.value(2) == QLatin1String("--fail"));
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), &stub,
                            QDBusConnection::ExportAllSlots)
        || !bus.registerService(QStringLiteral("org.freedesktop.FileManager1"))) {
        std::fprintf(stderr, "filemanagerstub: %s\n", qPrintable(bus.lastError().message()));
        return 1;
    }
    // Nothing tells a Qt program that its bus is gone, so look now and then.
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, &app, [&bus] {
        if (!bus.isConnected())
            QCoreApplication::quit();
    });
    watch.start(200);
    return app.exec();
}

#include "filemanagerstub.moc"
