/*
 * Gives the texts of the management channel one spelling each, shared by the code that builds
 * messages and the code that reads them. The TYPE_ constants are values of the "Type" field, for
 * setType() and comparisons with type(); the FIELD_ constants are names, for setField() and
 * value(). Both sides compare exact text, so changing a literal here changes what is sent and what
 * is recognised.
 */
#pragma once

#include <QString>

// The message types and field names of the management channel that the agent uses; the
// identifier is the wire name in capitals. Names are case-sensitive on the wire.

namespace Bren {
namespace Kest {
namespace Mgr {

// A type and a field can differ in case alone: "RATE" is a message type and "Rate" a field name.
// Passing the type constant to value() would find nothing in a message that carries "Rate".
inline const QString TYPE_INIT = QStringLiteral("INIT");
inline const QString TYPE_QUERY = QStringLiteral("QUERY");
inline const QString TYPE_SESSION = QStringLiteral("SESSION");
inline const QString TYPE_NOTIFICATION = QStringLiteral("NOTIFICATION");
inline const QString TYPE_STATS = QStringLiteral("STATS");
inline const QString TYPE_STOP = QStringLiteral("STOP");
inline const QString TYPE_FILEERROR = QStringLiteral("FILEERROR");
inline const QString TYPE_ERROR = QStringLiteral("ERROR");
inline const QString TYPE_DONE = QStringLiteral("DONE");
inline const QString TYPE_QUERYRSP = QStringLiteral("QUERYRSP");
inline const QString TYPE_RATE = QStringLiteral("RATE");
inline const QString TYPE_CANCEL = QStringLiteral("CANCEL");
inline const QString TYPE_START = QStringLiteral("START");

inline const QString FIELD_ADAPTIVE = QStringLiteral("Adaptive");
inline const QString FIELD_BWMEASUREMENT = QStringLiteral("BWMeasurement");
inline const QString FIELD_CODE = QStringLiteral("Code");
// KestmgrMessage::write() leaves this field, like Password and Token, out of its logged copy. A
// new field that carries a secret has to be added to isSecretField() there as well.
inline const QString FIELD_COOKIE = QStringLiteral("Cookie");
inline const QString FIELD_DESCRIPTION = QStringLiteral("Description");
inline const QString FIELD_DESTINATION = QStringLiteral("Destination");
// The second word has no capital here, unlike in "FileBytes"; a lookup of "ElapsedUsec" would miss
// the field.
inline const QString FIELD_ELAPSEDUSEC = QStringLiteral("Elapsedusec");
inline const QString FIELD_ENCRYPTION = QStringLiteral("Encryption");
inline const QString FIELD_FILE = QStringLiteral("File");
inline const QString FIELD_FILEBYTES = QStringLiteral("FileBytes");
inline const QString FIELD_MANIFESTFILE = QStringLiteral("ManifestFile");
inline const QString FIELD_MINRATE = QStringLiteral("MinRate");
inline const QString FIELD_OPERATION = QStringLiteral("Operation");
inline const QString FIELD_PASSWORD = QStringLiteral("Password");
inline const QString FIELD_PRETRANSFERBYTES = QStringLiteral("PreTransferBytes");
inline const QString FIELD_PRETRANSFERFILES = QStringLiteral("PreTransferFiles");
inline const QString FIELD_PRIORITY = QStringLiteral("Priority");
inline const QString FIELD_QUERY = QStringLiteral("Query");
inline const QString FIELD_RATE = QStringLiteral("Rate");
inline const QString FIELD_SESSIONID = QStringLiteral("SessionId");
inline const QString FIELD_SIZE = QStringLiteral("Size");
inline const QString FIELD_SOURCE = QStringLiteral("Source");
inline const QString FIELD_STARTBYTE = QStringLiteral("StartByte");
inline const QString FIELD_TOKEN = QStringLiteral("Token");
inline const QString FIELD_TRANSFERBYTES = QStringLiteral("TransferBytes");
inline const QString FIELD_TRANSPORT = QStringLiteral("Transport");
// KestmgrMessage::fieldNames() moves this field to the front, whenever it was set.
inline const QString FIELD_TYPE = QStringLiteral("Type");
// MgmtServer reads this field from the first message of a session to find the object registered
// for it.
inline const QString FIELD_USERSTR = QStringLiteral("UserStr");
inline const QString FIELD_WRITTEN = QStringLiteral("Written");

} // namespace Mgr
} // namespace Kest
} // namespace Bren
