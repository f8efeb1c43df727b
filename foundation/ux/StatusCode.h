#pragma once

#include <QString>

namespace Ux {
namespace Net {
namespace Http {

// The status codes the server knows; the web-page handlers and the transfer code use them as
// result codes too.
namespace StatusCode {
constexpr quint16 Continue = 100;
constexpr quint16 SwitchingProtocols = 101;
constexpr quint16 Ok = 200;
constexpr quint16 Created = 201;
constexpr quint16 Accepted = 202;
constexpr quint16 NonAuthoritativeInformation = 203;
constexpr quint16 NoContent = 204;
constexpr quint16 ResetContent = 205;
constexpr quint16 PartialContent = 206;
constexpr quint16 MultipleChoices = 300;
constexpr quint16 MovedPermanently = 301;
constexpr quint16 Found = 302;
constexpr quint16 SeeOther = 303;
constexpr quint16 NotModified = 304;
constexpr quint16 UseProxy = 305;
constexpr quint16 TemporaryRedirect = 307;
constexpr quint16 BadRequest = 400;
constexpr quint16 Unauthorized = 401;
constexpr quint16 PaymentRequired = 402;
constexpr quint16 Forbidden = 403;
constexpr quint16 NotFound = 404;
constexpr quint16 MethodNotAllowed = 405;
constexpr quint16 NotAcceptable = 406;
constexpr quint16 ProxyAuthenticationRequired = 407;
constexpr quint16 RequestTimeout = 408;
constexpr quint16 Conflict = 409;
constexpr quint16 Gone = 410;
constexpr quint16 LengthRequired = 411;
constexpr quint16 PreconditionFailed = 412;
constexpr quint16 RequestEntityTooLarge = 413;
constexpr quint16 RequestUriTooLarge = 414;
constexpr quint16 UnsupportedMediaType = 415;
constexpr quint16 RequestedRangeNotSatisfiable = 416;
constexpr quint16 ExpectationFailed = 417;
constexpr quint16 InternalServerError = 500;
constexpr quint16 NotImplemented = 501;
constexpr quint16 BadGateway = 502;
constexpr quint16 ServiceUnavailable = 503;
constexpr quint16 GatewayTimeout = 504;
constexpr quint16 HttpVersionNotSupported = 505;
// The agent's own: a transfer that needs the content-protection passphrase did not get one.
constexpr quint16 EncryptionAtRestPassphraseRequired = 900;
} // namespace StatusCode

// The reason text of the status line; "Unknown Reason" for a code not in the table.
QString statusReasonPhrase(quint16 code);

} // namespace Http
} // namespace Net
} // namespace Ux
