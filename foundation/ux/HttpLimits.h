#pragma once

#include <QtGlobal>

namespace Ux {
namespace Net {
namespace Http {

// Every limit of the embedded HTTP server, in one place.

// Bytes buffered without a CRLF before the request line counts as too long.
constexpr qsizetype RequestLineLimit = 2048;
// Bytes buffered after the request line without the blank line before the head counts as too large.
constexpr qsizetype HeaderBlockLimit = 16384;
// A head that arrives whole in one large read is accepted above HeaderBlockLimit, but never above
// this, so one read cannot make the server hold an arbitrary amount of header text.
constexpr qsizetype HeadCeiling = 1024 * 1024;
// Any web page can post to the loopback port; a larger Content-Length is refused at once.
constexpr qint64 BodyLimit = 16 * 1024 * 1024;
// What the bodies of all requests in flight on one server may announce together: a request
// whose body would pass it is answered 503 at once, so that many large posts cannot add up.
constexpr qint64 BodyBudgetLimit = 64 * 1024 * 1024;
// An unfinished request is answered 408 this long after the accept (one that never sends a
// byte) and this long after its head (a body that trickles in: chunks do not restart it).
constexpr int RequestTimeoutMs = 100000;
// The head must be complete this long after the accept, also when bytes keep trickling in; it
// is answered 408 like the time-out above.
constexpr int HeadTimeoutMs = 10000;
// A client that has not taken its whole answer this long after it was written is cut off, and
// the answer's memory freed with the connection.
constexpr int AnswerTimeoutMs = 30000;
constexpr int MaxPendingConnections = 1024;
// Connections accepted beyond this many live ones are closed at once, so that idle sockets
// cannot take the descriptors the rest of the process needs.
constexpr int MaxLiveConnections = 256;
// How long a close waits, for all connections together, for answers already written to leave:
// the agent quits right after answering a quit request.
constexpr int CloseDrainMs = 500;
// Answers at least this large leave in a write of their own after the head's, so that the
// socket's buffer shares their bytes instead of a copy behind the head; smaller ones go with
// the head in one segment.
constexpr qsizetype SharedBodyMinimum = 64 * 1024;
// What a socket may hold unread: once the request stops reading (after an error, or after a
// complete request's BodyLimit of extra bytes), the kernel's flow control takes over.
constexpr qint64 SocketReadBufferSize = 64 * 1024;

} // namespace Http
} // namespace Net
} // namespace Ux
