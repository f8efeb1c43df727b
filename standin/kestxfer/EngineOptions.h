#pragma once

#include <QString>
#include <QStringList>

namespace Standin {

enum class EngineMode { Unset, Receive, Send, TestLogin };
enum class RatePolicy { Fixed, High, Fair, Low };

// A rate option: kilobits per second, or a percentage of the link when marked.
struct RateOption
{
    bool given = false;
    quint32 value = 0;
    bool percent = false;
};

// Everything the engine's command line can say. Fields keep their defaults when the option is
// absent.
struct EngineOptions
{
    int logLevel = 0;        // -D 1, -DDD 2
    QString logDir;          // -L
    quint16 sshPort = 22;    // -P
    QString sshKeyFile;      // -i: public-key (or token) authentication
    quint16 udpPort = 33001; // -O
    bool encryption = true;  // -T turns it off
    RatePolicy policy = RatePolicy::Fair;
    int priority = 2;             // -U
    RateOption targetRate;        // -l
    RateOption minRate;           // -m
    bool percentRates = false;    // -wf
    quint32 datagramSize = 0;     // -Z, 0 when the path MTU is detected
    bool createPath = false;      // -d
    int resumeCheck = -1;         // -k 0 to 3, -1 when absent
    bool httpFallback = false;    // -y 1
    quint16 httpFallbackPort = 0; // -t
    QString httpProxy;            // -x
    QString httpFallbackCertFile; // -I
    QString httpFallbackKeyFile;  // -Y
    QString proxy;                // --proxy
    QString fileCrypt;            // --file-crypt: "encrypt" or "decrypt"
    bool mgmtPortGiven = false;
    quint16 mgmtPort = 0; // -M
    QString userString;   // -u
    bool ignoreHostKey = false;
    bool userGiven = false;
    QString user; // --user
    bool hostGiven = false;
    QString host; // --host
    EngineMode mode = EngineMode::Unset;
    QString tags;              // --tags
    bool textManifest = false; // --file-manifest=text
    QString manifestFolder;    // --file-manifest-path
    QString sourcePrefix;      // --source-prefix
    QString fileList;          // --file-list or --file-pair-list
    bool pairList = false;
    bool destinationRootGiven = false;
    QString destinationRoot; // the one positional argument

    // Why the command line cannot be used; empty when it can. -M and -u are kept even then, so
    // that the refusal can still be reported over the management channel.
    QString error;

    bool isValid() const { return error.isEmpty(); }
};

// Reads the engine's arguments (without the program name).
EngineOptions parseEngineOptions(const QStringList& arguments);

// What a rate option means in kilobits per second on a link of linkKbps.
quint32 resolveRate(const RateOption& rate, quint32 linkKbps);

} // namespace Standin
