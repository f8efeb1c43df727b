/*
 * Tests the C message library of the management protocol: its name tables, reader, writer, socket
 * calls and text form. Most tests fill or read a kestmgmt_args record, whose slots are indexed by
 * field number, and compare it as a list of "Name=value" entries or as raw wire bytes. Library log
 * lines are gathered in the shared list libraryLogLines, which the tests compare with the exact
 * lines they expect. That works only because the collector is installed before the first test and
 * the list is emptied before each test function and data row.
 */
#include "TestMain.h"

#include "LibraryLogLines.h"

#include <bm/bm_log.h>
#include <kest/kestmgmt/kestmgmt.h>

#include <cstdlib>
#include <memory>
#include <sys/socket.h>
#include <unistd.h>

using SkyletTest::collectLibraryLogLine;
using SkyletTest::libraryLogLines;

namespace {

using Args = std::unique_ptr<kestmgmt_args>;

// The record goes on the heap because it is large: 95 slots of 4096 bytes come to about 389 KB.
// The library's own initialiser then runs on it, as for any record handed to the reader or writer.
Args newArgs()
{
    Args args = std::make_unique<kestmgmt_args>();
    kestmgmt_init_args(args.get());
    return args;
}

// A value may be at most KESTMGMT_VALUE_SIZE - 1 bytes, since its terminating NUL is stored too. A
// failed QVERIFY leaves only this helper: the test is marked failed but its body goes on with the
// slot unset.
void setValue(kestmgmt_args* args, int field, const QByteArray& value)
{
    QVERIFY(value.size() < KESTMGMT_VALUE_SIZE);
    // The extra byte copied is the NUL that QByteArray keeps behind its data.
    memcpy(args->values[field], value.constData(), size_t(value.size()) + 1);
}

// Linear search through the library's own table, so the tests need no second list of numbers. The
// names are case-sensitive.
int fieldIndex(const QByteArray& name)
{
    for (int i = 0; i < KESTMGMT_FIELD_COUNT; ++i) {
        if (name == kestmgmt_field2str(i))
            return i;
    }
    // Callers use the result directly as a slot index, so a name passed in must exist in the
    // table.
    return -1;
}

// "Name=value" of every present slot, in table order.
QByteArrayList presentFields(const kestmgmt_args* args)
{
    QByteArrayList fields;
    for (int i = 0; i < KESTMGMT_FIELD_COUNT; ++i) {
        // A slot counts as present when its first byte is not NUL, so an empty value cannot be
        // told from a missing field.
        if (args->values[i][0])
            fields.append(QByteArray(kestmgmt_field2str(i)) + '=' + args->values[i]);
    }
    return fields;
}

// Returns exactly the bytes written. The default capacity of 1 MiB is far above any message used
// here, so a failure then does not come from lack of room.
QByteArray write(const kestmgmt_args* args, size_t capacity = 1 << 20)
{
    QByteArray out(qsizetype(capacity), '\0');
    size_t length = capacity;
    // The length goes in as the capacity and comes back as the number of bytes written, which is
    // what the truncation below relies on.
    if (kestmgmt_write_msg_buf(out.data(), &length, args) != KESTMGMT_WRITE_OK)
        return "<failed>";
    out.truncate(qsizetype(length));
    return out;
}

// What the engine and the agent put into each message type.
const QList<QPair<int, QByteArrayList>> MessageFields = {
    {KESTMGMT_CMD_START, {"Source", "Destination"}},
    {KESTMGMT_CMD_QUERY, {"Query"}},
    {KESTMGMT_CMD_QUERYRSP, {"Query", "Password", "Token", "Cookie"}},
    {KESTMGMT_CMD_STATS, {"File", "Size", "Written", "TransferBytes", "FileBytes", "Elapsedusec"}},
    {KESTMGMT_CMD_STOP, {"File", "Size", "Written", "TransferBytes", "FileBytes", "Elapsedusec"}},
    {KESTMGMT_CMD_ERROR, {"Code", "Description"}},
    {KESTMGMT_CMD_CANCEL, {}},
    {KESTMGMT_CMD_DONE, {"ManifestFile", "TransferBytes", "FileBytes", "Elapsedusec", "Operation"}},
    {KESTMGMT_CMD_RATE, {"Rate", "MinRate", "Priority", "Adaptive"}},
    {KESTMGMT_CMD_FILEERROR, {"File", "Code", "Description"}},
    {KESTMGMT_CMD_SESSION, {"SessionId", "Encryption", "User", "Host", "Direction", "Port"}},
    {KESTMGMT_CMD_NOTIFICATION,
     {"Adaptive", "Priority", "Rate", "MinRate", "PreTransferBytes", "PreTransferFiles", "Transport",
      "BWMeasurement"}},
    {KESTMGMT_CMD_INIT, {"UserStr", "SessionId"}},
    {KESTMGMT_CMD_VLINK, {"VlinkID", "VlinkOn", "VlinkCapIn", "VlinkCapOut"}},
};

} // namespace

// Qt Test runs initTestCase once, and init before every test function and every data row. A slot
// whose name ends in _data supplies the rows for the slot of the same name without that ending.
class TestKestmgmt : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // The collector has to be in place before any test runs, because tests compare the log
        // even when they expect it to be empty.
        QCOMPARE(bm_log_init_function(collectLibraryLogLine), 0);
    }

    void init()
    {
        // The lines and both debug levels are global to the process. Without this reset, the test
        // that raises the levels would leave its extra DBG lines in the logs of the tests after
        // it.
        libraryLogLines.clear();
        bm_dbg_set(0);
        bm_dbg_set_all(0);
    }

    void commandNames_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<QByteArray>("name");
        const QByteArrayList names = {"NOP", "START", "QUERY", "QUERYRSP", "STATS", "STOP", "ERROR",
                                      "CANCEL", "DONE", "RATE", "FILEERROR", "SESSION",
                                      "NOTIFICATION", "INIT", "VLINK"};
        // The position in the list is the command number, so inserting a name in the middle would
        // shift all the later ones. The 15 names cover 0 to 14.
        for (int i = 0; i < names.size(); ++i)
            QTest::addRow("%d", i) << i << names[i];
        // One step outside the range on either side gives a fixed word, not a null pointer.
        QTest::newRow("below") << -1 << QByteArray("Undefined");
        QTest::newRow("above") << 15 << QByteArray("Undefined");
    }

    void commandNames()
    {
        QFETCH(int, index);
        QFETCH(QByteArray, name);
        QCOMPARE(QByteArray(kestmgmt_cmd2str(index)), name);
    }

    void fieldNames_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<QByteArray>("name");
        // Spot checks that pin well-separated slots to their numbers, plus both ends of the range.
        // fieldTable compares the complete list.
        QTest::newRow("first") << 0 << QByteArray("Type");
        QTest::newRow("password") << 9 << QByteArray("Password");
        QTest::newRow("userstr") << 29 << QByteArray("UserStr");
        QTest::newRow("token") << 33 << QByteArray("Token");
        QTest::newRow("manifest") << 57 << QByteArray("ManifestFile");
        QTest::newRow("tags") << 78 << QByteArray("Tags");
        QTest::newRow("last") << 94 << QByteArray("FileChecksumType");
        QTest::newRow("below") << -1 << QByteArray("Undefined");
        QTest::newRow("above") << 95 << QByteArray("Undefined");
    }

    void fieldNames()
    {
        QFETCH(int, index);
        QFETCH(QByteArray, name);
        QCOMPARE(QByteArray(kestmgmt_field2str(index)), name);
    }

    // The whole field table, in slot order, as the protocol names the fields.
    void fieldTable()
    {
        const QByteArrayList names = {
            "Type", "File", "Size", "Written", "Bytescont", "Rate", "Loss", "Query", "Code", "Password",
            "Progress", "Remaining", "Elapsed", "RexInfo", "BlockInfo", "DiskInfo", "RateInfo", "MinRate",
            "Description", "Elapsedusec", "ServiceLevel", "SessionId", "User", "Host", "Encryption",
            "Adaptive", "Direction", "Remote", "Port", "UserStr", "CommandId", "StartByte", "EndByte",
            "Token", "Cookie", "QueryResponse", "Source", "Destination", "BWMeasurement", "BWInfo", "PMTU",
            "TransferBytes", "FileBytes", "Operation", "Delay", "PreTransferFiles", "PreTransferDirs",
            "PreTransferSpecial", "PreTransferFailed", "PartialPreTransferBytes", "PreTransferBytes",
            "Priority", "Transport", "VlinkID", "VlinkOn", "VlinkCapIn", "VlinkCapOut", "ManifestFile",
            "ArgScansAttempted", "ArgScansCompleted", "PathScansAttempted", "PathScansFailed",
            "PathScansIrregular", "PathScansExcluded", "DirScansCompleted", "FileScansCompleted",
            "DirCreatesAttempted", "DirCreatesFailed", "DirCreatesPassed", "TransfersAttempted",
            "TransfersFailed", "TransfersPassed", "TransfersSkipped", "FallbackProtocol", "RetryTimeout",
            "PreTransferExcluded", "XferId", "XferRetry", "Tags", "KestFileArgIndex", "KestFileID", "RateCap",
            "MinRateCap", "PolicyCap", "PriorityCap", "RateLock", "MinRateLock", "PolicyLock", "FileChecksum",
            "ServerHostname", "ServerNodeId", "ClientNodeId", "ServerClusterId", "ClientClusterId",
            "FileChecksumType"};
        // Both counts are checked first, so that a missing or added name shows up as a wrong count
        // before the lists are compared.
        QCOMPARE(names.size(), 95);
        QCOMPARE(int(KESTMGMT_FIELD_COUNT), 95);
        QByteArrayList table;
        for (int i = 0; i < KESTMGMT_FIELD_COUNT; ++i)
            table.append(kestmgmt_field2str(i));
        QCOMPARE(table, names);
    }

    void errorTable_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("retryable");
        // The third column is the retry flag. Of the codes listed, 16, 40 and 47 allow a retry,
        // while undefined codes do not.
        QTest::newRow("none") << 0 << QByteArray("No error") << 0;
        QTest::newRow("lost") << 16 << QByteArray("Connection lost") << 1;
        QTest::newRow("auth") << 19 << QByteArray("Authentication failure") << 0;
        QTest::newRow("cancel") << 28 << QByteArray("Cancelled by user") << 0;
        QTest::newRow("stalled") << 40 << QByteArray("Data transfer stalled, timed out") << 1;
        QTest::newRow("http") << 47
                              << QByteArray("Error establishing HTTP connection (check HTTP port and firewall)")
                              << 1;
        QTest::newRow("config") << 50 << QByteArray("Invalid configuration") << 0;
        // Codes inside the range may be unassigned: 9 lies between known codes and yet reads
        // "Undefined", just like 51 and -1 outside it.
        QTest::newRow("gap") << 9 << QByteArray("Undefined") << 0;
        QTest::newRow("above") << 51 << QByteArray("Undefined") << 0;
        QTest::newRow("negative") << -1 << QByteArray("Undefined") << 0;
    }

    void errorTable()
    {
        QFETCH(int, code);
        QFETCH(QByteArray, text);
        QFETCH(int, retryable);
        QCOMPARE(QByteArray(kestmgmt_err2str(code)), text);
        QCOMPARE(kestmgmt_err_is_retryable(code), retryable);
        // Unlike the retry flag, this one is 1 for every row, undefined codes included.
        QCOMPARE(kestmgmt_err_is_resumable(code), 1);
    }

    void initEmptiesTheRecord()
    {
        Args args = std::make_unique<kestmgmt_args>();
        // make_unique already zeroes the record, so without this fill the test would pass even if
        // the initialiser did nothing.
        memset(args.get(), 'x', sizeof(kestmgmt_args));
        QCOMPARE(kestmgmt_init_args(args.get()), 0);
        QCOMPARE(int(args->version), 0);
        QCOMPARE(args->command, 0);
        QVERIFY(presentFields(args.get()).isEmpty());
    }

    // Every message type, written and read back through a buffer and through a socket pair.
    void roundTrip_data()
    {
        QTest::addColumn<int>("command");
        QTest::addColumn<QByteArrayList>("fields");
        // There is no row for NOP, because the reader refuses it and a round trip could not
        // succeed.
        for (const auto& entry : MessageFields)
            QTest::newRow(kestmgmt_cmd2str(entry.first)) << entry.first << entry.second;
        QByteArrayList all;
        // Starts at 1 to leave out slot 0, Type, which the writer fills from the command. The row
        // therefore carries the other 94 fields, and shows that a message type does not limit
        // which fields may travel with it.
        for (int i = 1; i < KESTMGMT_FIELD_COUNT; ++i)
            all.append(kestmgmt_field2str(i));
        QTest::newRow("every field") << int(KESTMGMT_CMD_NOTIFICATION) << all;
    }

    void roundTrip()
    {
        QFETCH(int, command);
        QFETCH(QByteArrayList, fields);
        Args sent = newArgs();
        sent->version = 2;
        sent->command = command;
        // Each value is distinct and holds a colon and a blank of its own: File, slot 1, gets
        // "file: v/1" and travels as "File: file: v/1". The reader has to split at the first colon
        // to return it whole.
        for (const QByteArray& name : fields)
            setValue(sent.get(), fieldIndex(name), name.toLower() + ": v/" + QByteArray::number(fieldIndex(name)));
        // The sent record has no Type value, but the reader stores the one from the wire. Type is
        // slot 0, so its entry belongs at the front.
        QByteArrayList expected = presentFields(sent.get());
        expected.prepend(QByteArray("Type=") + kestmgmt_cmd2str(command));

        const QByteArray wire = write(sent.get());
        QVERIFY(wire.startsWith("KESTMGR 2\nType: " + QByteArray(kestmgmt_cmd2str(command)) + "\n"));
        QVERIFY(wire.endsWith("\n\n"));

        Args received = newArgs();
        size_t offset = 0;
        // The offset is both the start position and, afterwards, the position behind the message.
        // Reaching the end of the wire bytes shows that the closing blank line was consumed as
        // well.
        QCOMPARE(kestmgmt_read_msg_buf_to(received.get(), wire.constData(), size_t(wire.size()), &offset), 0);
        QCOMPARE(offset, size_t(wire.size()));
        QCOMPARE(received->command, command);
        QCOMPARE(int(received->version), 2);
        QCOMPARE(presentFields(received.get()), expected);

        int pair[2];
        QCOMPARE(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
        // The whole message is sent before anything reads it, all in one thread, so it has to fit
        // into the socket's buffers.
        QCOMPARE(kestmgmt_send_msg(pair[0], sent.get()), 0);
        Args overSocket = newArgs();
        QCOMPARE(kestmgmt_read_msg(pair[1], overSocket.get()), 0);
        QCOMPARE(overSocket->command, command);
        QCOMPARE(presentFields(overSocket.get()), expected);
        // Closing the sending end after its last message gives the reader a clean end of stream,
        // which has a result of its own, apart from KESTMGMT_READ_FAILED.
        close(pair[0]);
        QCOMPARE(kestmgmt_read_msg(pair[1], overSocket.get()), KESTMGMT_READ_CLOSED);
        close(pair[1]);
        QVERIFY2(libraryLogLines.isEmpty(), libraryLogLines.join('|').constData());
    }

    void read_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<int>("result");
        QTest::addColumn<int>("command");
        QTest::addColumn<int>("version");
        QTest::addColumn<QByteArrayList>("fields");
        QTest::addColumn<QByteArrayList>("log");
        const QByteArrayList none;
        // In each row the numbers are the result, the command and the version, followed by the
        // fields and log lines expected. Here 0, 4 and 2 stand for success, STATS and protocol
        // version 2.
        QTest::newRow("stats") << QByteArray("KESTMGR 2\nType: STATS\nFile: a\n\n") << 0 << 4 << 2
                               << QByteArrayList{"Type=STATS", "File=a"} << none;
        // The carriage return belongs to the line end: the value is "a", not "a" followed by a CR.
        QTest::newRow("crlf") << QByteArray("KESTMGR 2\r\nType: STATS\r\nFile: a\r\n\r\n") << 0 << 4 << 2
                              << QByteArrayList{"Type=STATS", "File=a"} << none;
        // Lines before the header are skipped with one log line each, and the message after them
        // is still read.
        QTest::newRow("junk line first")
            << QByteArray("hello\nKESTMGR 2\nType: INIT\nUserStr: t1\n\n") << 0 << 13 << 2
            << QByteArrayList{"Type=INIT", "UserStr=t1"}
            << QByteArrayList{"ERR Protocol mismatch: No version header.  Checking next line"};
        QTest::newRow("other word")
            << QByteArray("KESTFOO 2\nKESTMGR 3\nType: INIT\n\n") << 0 << 13 << 3
            << QByteArrayList{"Type=INIT"}
            << QByteArrayList{"ERR Protocol mismatch: KESTFOO != KESTMGR.  Checking next line"};
        // A header without a version is accepted as version 2, and so are 0 and text in the next
        // rows. Each case is logged.
        QTest::newRow("word only") << QByteArray("KESTMGR\nType: RATE\nRate: 5\n\n") << 0 << 9 << 2
                                   << QByteArrayList{"Type=RATE", "Rate=5"}
                                   << QByteArrayList{"ERR Protocol mismatch: No version.  Defaulting to 2"};
        QTest::newRow("version 0") << QByteArray("KESTMGR 0\nType: CANCEL\n\n") << 0 << 7 << 2
                                   << QByteArrayList{"Type=CANCEL"}
                                   << QByteArrayList{"ERR Invalid version: 0; Defaulting to 2."};
        QTest::newRow("version text") << QByteArray("KESTMGR x\nType: CANCEL\n\n") << 0 << 7 << 2
                                      << QByteArrayList{"Type=CANCEL"}
                                      << QByteArrayList{"ERR Invalid version: x; Defaulting to 2."};
        // The version is kept in 16 bits: 65539 is 65536 + 3, so 3 remains, and nothing is logged.
        QTest::newRow("version 16 bits") << QByteArray("KESTMGR 65539\nType: CANCEL\n\n") << 0 << 7 << 3
                                         << QByteArrayList{"Type=CANCEL"} << none;
        // A refused message still leaves its version and fields in the record, with command 0.
        // Only the result tells the caller not to use them.
        QTest::newRow("nop") << QByteArray("KESTMGR 2\nType: NOP\n\n") << -3 << 0 << 2
                             << QByteArrayList{"Type=NOP"} << QByteArrayList{"ERR Unrecognized command NOP"};
        QTest::newRow("no type") << QByteArray("KESTMGR 2\nFile: a\n\n") << -3 << 0 << 2
                                 << QByteArrayList{"File=a"} << QByteArrayList{"ERR Unrecognized command "};
        QTest::newRow("unknown type") << QByteArray("KESTMGR 2\nType: stats\n\n") << -3 << 0 << 2
                                      << QByteArrayList{"Type=stats"}
                                      << QByteArrayList{"ERR Unrecognized command stats"};
        // Without the blank, the character after the colon is kept as part of the value. The log
        // names that character, here the "1" of 100.
        QTest::newRow("no blank after colon")
            << QByteArray("KESTMGR 2\nType: RATE\nRate:100\n\n") << 0 << 9 << 2
            << QByteArrayList{"Type=RATE", "Rate=100"}
            << QByteArrayList{"ERR Expected space after ':', instead of 1"};
        // Exactly one blank after the colon is dropped. The second blank, the inner colon and the
        // trailing blank all belong to the value.
        QTest::newRow("only one blank skipped")
            << QByteArray("KESTMGR 2\nType: ERROR\nDescription:  two: parts \n\n") << 0 << 6 << 2
            << QByteArrayList{"Type=ERROR", "Description= two: parts "} << none;
        // "file" does not match "File", so it is skipped like "Colour". Neither is logged at debug
        // level 0, and the message still succeeds.
        QTest::newRow("unknown and case-sensitive names")
            << QByteArray("KESTMGR 2\nType: STOP\nfile: x\nColour: red\nFile: y\n\n") << 0 << 5 << 2
            << QByteArrayList{"Type=STOP", "File=y"} << none;
        // The File line after the one without a colon is not stored, yet the message counts as
        // read.
        QTest::newRow("line without colon ends the fields")
            << QByteArray("KESTMGR 2\nType: STOP\nno colon\nFile: y\n\n") << 0 << 5 << 2
            << QByteArrayList{"Type=STOP"} << none;
        // Two blank lines in front give a single log line, the same as the one blank line in the
        // next row.
        QTest::newRow("stray blank line")
            << QByteArray("\n\nKESTMGR 2\nType: CANCEL\n\n") << 0 << 7 << 2 << QByteArrayList{"Type=CANCEL"}
            << QByteArrayList{"ERR Protocol mismatch: empty message"};
        QTest::newRow("blank line then header")
            << QByteArray("\nKESTMGR 2\nType: CANCEL\n\n") << 0 << 7 << 2 << QByteArrayList{"Type=CANCEL"}
            << QByteArrayList{"ERR Protocol mismatch: empty message"};
        // The end of the buffer closes a message just as the blank line does, and the unfinished
        // last line still counts as a field.
        QTest::newRow("cut short by the buffer") << QByteArray("KESTMGR 2\nType: DONE\nFile: ab") << 0 << 8
                                                 << 2 << QByteArrayList{"Type=DONE", "File=ab"} << none;
        QTest::newRow("empty") << QByteArray() << -3 << 0 << 0 << QByteArrayList{}
                               << QByteArrayList{"ERR Protocol mismatch: empty message"};
        // 4095 bytes fill a slot completely, leaving one byte for the NUL.
        const QByteArray longest(KESTMGMT_VALUE_SIZE - 1, 'v');
        QTest::newRow("value of 4095 bytes")
            << QByteArray("KESTMGR 2\nType: STATS\nFile: " + longest + "\n\n") << 0 << 4 << 2
            << QByteArrayList{"Type=STATS", "File=" + longest} << none;
        // One byte more and the message is refused. Type was stored before the long value was met
        // and stays in the record, but the command is left at 0.
        QTest::newRow("value of 4096 bytes")
            << QByteArray("KESTMGR 2\nType: STATS\nFile: " + longest + "v\n\n") << -3 << 0 << 2
            << QByteArrayList{"Type=STATS"}
            << QByteArrayList{"ERR MGMT Message field too long.  Rejecting message"};
        // The largest message the sender sends, 10,240 bytes, still fits the line store.
        const QByteArray largest = "KESTMGR 2\nType: STATS\nFile: " + longest + "\nSource: " + longest
                                   + "\nDestination: " + QByteArray(1997, 'd') + "\n\n";
        // The sum is 22 bytes for the first two lines, 4102 for File, 4104 for Source, 2011 for
        // Destination and 1 for the blank line: 10,240.
        QTest::newRow("largest message")
            << largest << 0 << 4 << 2
            << QByteArrayList{"Type=STATS", "File=" + longest, "Source=" + longest,
                              "Destination=" + QByteArray(1997, 'd')}
            << none;
        // Byte 30 lies inside the File value, which starts at 28, so the insertion makes both that
        // value (4096) and the message (10,241) too long. The total length is what gets reported,
        // and the record stays empty with version 0.
        QTest::newRow("one byte more") << QByteArray(largest).insert(30, 'v') << -3 << 0 << 0 << QByteArrayList{}
                                       << QByteArrayList{"ERR MGMT Message too long.  Rejecting"};
        // Each value of 3000 bytes fits its slot, so only the total of 12,051 bytes can cause the
        // refusal.
        QByteArray huge = "KESTMGR 2\nType: STATS\n";
        for (int i = 0; i < 4; ++i)
            huge += "Size: " + QByteArray(3000, '1') + "\n";
        QTest::newRow("message too long") << QByteArray(huge + "\n") << -3 << 0 << 0 << QByteArrayList{}
                                          << QByteArrayList{"ERR MGMT Message too long.  Rejecting"};
    }

    void read()
    {
        QFETCH(QByteArray, input);
        QFETCH(int, result);
        QFETCH(int, command);
        QFETCH(int, version);
        QFETCH(QByteArrayList, fields);
        QFETCH(QByteArrayList, log);
        Args args = newArgs();
        // The size is passed explicitly because a size of 0 has another meaning, shown in
        // readCountsANulTerminatedBuffer.
        QCOMPARE(kestmgmt_read_msg_buf(input.constData(), size_t(input.size()), args.get()), result);
        QCOMPARE(args->command, command);
        QCOMPARE(int(args->version), version);
        QCOMPARE(presentFields(args.get()), fields);
        QCOMPARE(libraryLogLines, log);
    }

    // The writer takes NOP; the reader refuses it.
    void nopIsWrittenButNotRead()
    {
        Args args = newArgs();
        args->version = 2;
        // A fresh record has command 0, which is NOP, so no command needs to be set.
        const QByteArray wire = write(args.get());
        QCOMPARE(wire, QByteArray("KESTMGR 2\nType: NOP\n\n"));
        QCOMPARE(kestmgmt_read_msg_buf(wire.constData(), size_t(wire.size()), args.get()), -3);
    }

    void readCountsANulTerminatedBuffer()
    {
        Args args = newArgs();
        // A size of 0 makes the reader take the length from the terminating NUL, so it must not be
        // passed for a buffer that lacks one.
        QCOMPARE(kestmgmt_read_msg_buf("KESTMGR 2\nType: INIT\nUserStr: u\n\n", 0, args.get()), 0);
        QCOMPARE(presentFields(args.get()), (QByteArrayList{"Type=INIT", "UserStr=u"}));
    }

    void readWalksABufferOfSeveralMessages()
    {
        const QByteArray first = "KESTMGR 2\nType: INIT\nUserStr: u\n\n";
        const QByteArray buffer = first + "KESTMGR 2\nType: STATS\nWritten: 7\n\n";
        Args args = newArgs();
        // The same offset is handed to each call and moves on by itself: 0, then 33 after the
        // first message, then 67 after the second.
        size_t offset = 0;
        QCOMPARE(kestmgmt_read_msg_buf_to(args.get(), buffer.constData(), size_t(buffer.size()), &offset), 0);
        QCOMPARE(offset, size_t(first.size()));
        QCOMPARE(args->command, int(KESTMGMT_CMD_INIT));
        QCOMPARE(kestmgmt_read_msg_buf_to(args.get(), buffer.constData(), size_t(buffer.size()), &offset), 0);
        QCOMPARE(offset, size_t(buffer.size()));
        // No UserStr is left over from the first message: the reader clears the record before
        // filling it again.
        QCOMPARE(presentFields(args.get()), (QByteArrayList{"Type=STATS", "Written=7"}));
        // A caller that loops over a buffer should stop once the offset reaches the end. One more
        // read fails as an empty message and logs an error.
        QCOMPARE(kestmgmt_read_msg_buf_to(args.get(), buffer.constData(), size_t(buffer.size()), &offset), -3);
        QCOMPARE(libraryLogLines, QByteArrayList{"ERR Protocol mismatch: empty message"});
    }

    void readLogsNamesAtDebugLevelTwo()
    {
        // Both levels are raised here, and init sets them back to 0 before the next test.
        bm_dbg_set(1);
        bm_dbg_set_all(2);
        Args args = newArgs();
        QCOMPARE(kestmgmt_read_msg_buf("KESTMGR 2\nType: QUERYRSP\nPassword: s3cret\nColour: x\n\n", 0,
                                       args.get()),
                 0);
        // Only field names are logged, not their values, so the password does not show up in the
        // log even at this level.
        QCOMPARE(libraryLogLines, (QByteArrayList{"DBG Version: 2", "DBG Field name: Type", "DBG Field name: Password",
                                             "DBG Unknown field name: Colour"}));
    }

    void readFromAFailedSocket()
    {
        Args args = newArgs();
        // Descriptor -1 makes the system call fail with EBADF, which is the 9 in the log line.
        QCOMPARE(kestmgmt_read_msg(-1, args.get()), KESTMGMT_READ_FAILED);
        QCOMPARE(libraryLogLines, QByteArrayList{"LOG KEST management: error reading message (9)"});
    }

    void writeTakesTheCommandFromType()
    {
        Args args = newArgs();
        args->version = 2;
        // With this command value the writer looks up the type by the text in the Type slot.
        args->command = KESTMGMT_CMD_FROM_TYPE;
        setValue(args.get(), KESTMGMT_FIELD_Type, "RATE");
        setValue(args.get(), KESTMGMT_FIELD_Priority, "1");
        setValue(args.get(), KESTMGMT_FIELD_MinRate, "5");
        setValue(args.get(), KESTMGMT_FIELD_Rate, "10");
        // Fields come out in slot order, Rate 5, MinRate 17 and Priority 51, although they were
        // set the other way round.
        QCOMPARE(write(args.get()), QByteArray("KESTMGR 2\nType: RATE\nRate: 10\nMinRate: 5\nPriority: 1\n\n"));
        QVERIFY(libraryLogLines.isEmpty());
    }

    void writeWithCommandAndOtherType()
    {
        Args args = newArgs();
        args->command = KESTMGMT_CMD_CANCEL;
        setValue(args.get(), KESTMGMT_FIELD_Type, "STOP");
        // The command wins over a Type text that disagrees, and the clash is logged. The version
        // is written as it stands, here 0, although the reader would turn that into 2.
        QCOMPARE(write(args.get()), QByteArray("KESTMGR 0\nType: CANCEL\n\n"));
        QCOMPARE(libraryLogLines, QByteArrayList{"ERR Command type mismatch: STOP != CANCEL"});
    }

    void writeRefusesAnInvalidCommand_data()
    {
        QTest::addColumn<int>("command");
        // 15 is the first number past VLINK, the last command.
        QTest::newRow("15") << 15;
        QTest::newRow("-2") << -2;
    }

    void writeRefusesAnInvalidCommand()
    {
        QFETCH(int, command);
        Args args = newArgs();
        args->command = command;
        char buffer[64];
        size_t length = sizeof buffer;
        QCOMPARE(kestmgmt_write_msg_buf(buffer, &length, args.get()), KESTMGMT_WRITE_INVALID_COMMAND);
        // An invalid command leaves the length as it was, whereas running out of room sets it to
        // size_t(-1).
        QCOMPARE(length, sizeof buffer);
    }

    void writeIntoATightBuffer_data()
    {
        QTest::addColumn<int>("shortBy");
        QTest::addColumn<int>("result");
        // The message is 31 bytes long, so the rows offer 31, 30 and 11 bytes. The exact fit
        // succeeds because no terminating NUL is written.
        QTest::newRow("exact") << 0 << 0;
        QTest::newRow("one byte short") << 1 << 3;
        QTest::newRow("header does not fit") << 20 << 3;
    }

    void writeIntoATightBuffer()
    {
        QFETCH(int, shortBy);
        QFETCH(int, result);
        Args args = newArgs();
        args->version = 2;
        args->command = KESTMGMT_CMD_STATS;
        setValue(args.get(), KESTMGMT_FIELD_File, "a");
        const QByteArray wire = "KESTMGR 2\nType: STATS\nFile: a\n\n";
        // The filler shows which bytes were touched. The array always has room for the whole
        // message; only the length passed to the writer shrinks.
        QByteArray buffer(wire.size(), '#');
        size_t length = size_t(wire.size() - shortBy);
        QCOMPARE(kestmgmt_write_msg_buf(buffer.data(), &length, args.get()), result);
        if (result == 0) {
            QCOMPARE(length, size_t(wire.size()));
            QCOMPARE(buffer, wire);
        } else {
            // On failure nothing of the message is left in the buffer, not even the lines that
            // would have fitted, and the length must not be used as a size.
            QCOMPARE(length, size_t(-1));
            QCOMPARE(buffer, QByteArray(wire.size(), '#'));
        }
    }

    void writeToAnOffset()
    {
        Args first = newArgs();
        first->version = 2;
        first->command = KESTMGMT_CMD_CANCEL;
        Args second = newArgs();
        second->version = 2;
        second->command = KESTMGMT_CMD_INIT;
        setValue(second.get(), KESTMGMT_FIELD_UserStr, "u");
        char buffer[64];
        size_t offset = 0;
        // The capacity is that of the whole buffer, not what is left behind the offset.
        QCOMPARE(kestmgmt_write_msg_buf_to(buffer, first.get(), sizeof buffer, &offset), 0);
        QCOMPARE(offset, size_t(24));
        QCOMPARE(kestmgmt_write_msg_buf_to(buffer, second.get(), sizeof buffer, &offset), 0);
        QCOMPARE(QByteArray(buffer, qsizetype(offset)),
                 QByteArray("KESTMGR 2\nType: CANCEL\n\nKESTMGR 2\nType: INIT\nUserStr: u\n\n"));
        // The second message takes 33 bytes, and 57 + 33 = 90 is over 64. The offset stays at 57,
        // so the two messages already written remain usable.
        QCOMPARE(kestmgmt_write_msg_buf_to(buffer, second.get(), sizeof buffer, &offset), 3);
        QCOMPARE(offset, size_t(57));
        QCOMPARE(kestmgmt_write_msg_buf_to(buffer, first.get(), sizeof buffer, nullptr), 0);
        QCOMPARE(QByteArray(buffer, 24), QByteArray("KESTMGR 2\nType: CANCEL\n\n"));
    }

    void sendToAClosedPeerFails()
    {
        int pair[2];
        QCOMPARE(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
        close(pair[1]);
        Args args = newArgs();
        args->command = KESTMGMT_CMD_CANCEL;
        // The failure has to come back as a result: a SIGPIPE with its default action would end
        // the whole test program here.
        QCOMPARE(kestmgmt_send_msg(pair[0], args.get()), KESTMGMT_WRITE_FAILED);
        close(pair[0]);
        QCOMPARE(libraryLogLines.size(), 1);
        // The 24 bytes are "KESTMGR 0", "Type: CANCEL" and the blank line, with their line ends.
        // The text after the bracket is left unchecked.
        QVERIFY(libraryLogLines[0].startsWith("LOG KEST management error: can't send 24 bytes ("));
    }

    void sendRefusesAMessageTooLargeToSend()
    {
        Args args = newArgs();
        args->command = KESTMGMT_CMD_STATS;
        // Each value fits its slot, but together they come to 12,000 bytes, past the 10,240 of the
        // largest message.
        for (int field : {KESTMGMT_FIELD_File, KESTMGMT_FIELD_Source, KESTMGMT_FIELD_Destination})
            setValue(args.get(), field, QByteArray(4000, 'p'));
        QCOMPARE(kestmgmt_send_msg(-1, args.get()), KESTMGMT_WRITE_FAILED);
    }

    void textForm()
    {
        Args args = newArgs();
        args->command = KESTMGMT_CMD_STATS;
        setValue(args.get(), KESTMGMT_FIELD_Type, "STATS");
        setValue(args.get(), KESTMGMT_FIELD_File, "a b");
        setValue(args.get(), KESTMGMT_FIELD_Elapsedusec, "12");
        char* text = kestmgmt_args2str(args.get());
        QVERIFY(text);
        // Each entry ends with the separator, the last one too, so a reader of this text has to
        // expect it at the end.
        QCOMPARE(QByteArray(text), QByteArray("Type STATS | File a b | Elapsedusec 12 | "));
        // The caller owns the returned string and has to release it with free(), not delete.
        free(text);
    }

    void textFormRefusesAnOversizedMessage()
    {
        Args args = newArgs();
        // Three values of 3500 bytes make 10,500, each of them well within its own slot.
        for (int field : {KESTMGMT_FIELD_File, KESTMGMT_FIELD_Source, KESTMGMT_FIELD_Destination})
            setValue(args.get(), field, QByteArray(3500, 'p'));
        // A refusal returns null and logs one line, so callers have to check the pointer before
        // using the text.
        QCOMPARE(kestmgmt_args2str(args.get()), nullptr);
        QCOMPARE(libraryLogLines.size(), 1);
        QVERIFY(libraryLogLines[0].startsWith("LOG KEST management error: oversized message string ("));
    }
};

// The moc output is included after this line because the class with Q_OBJECT is defined in this
// source file and not in a header.
SKYLET_TEST_MAIN(TestKestmgmt)
#include "tst_kestmgmt.moc"
