/*
 * Turns a numeric HTTP status code into the reason text of a status line, by binary search over a
 * constant table. The table is fixed at compile time and the lookup keeps no state, so calls need
 * no setup and no order. A code without a row gets a fixed fallback text instead of an error, so
 * the caller has text to send in either case.
 */
#include "StatusCode.h"

#include <algorithm>
#include <iterator>

namespace Ux {
namespace Net {
namespace Http {

namespace {

// One row of the table. A new row must go in at its numeric place, since the search assumes
// ascending codes and could miss even existing rows if one were out of order.
struct Reason
{
    quint16 code;
    // Points at a string literal, so nobody frees it.
    const char* text;
};

// Sorted by code for the binary search below.
constexpr Reason Reasons[] = {
    {StatusCode::Continue, "Continue"},
    {StatusCode::SwitchingProtocols, "Switching Protocols"},
    {StatusCode::Ok, "OK"},
    {StatusCode::Created, "Created"},
    {StatusCode::Accepted, "Accepted"},
    {StatusCode::NonAuthoritativeInformation, "Non-Authoritative Information"},
    {StatusCode::NoContent, "No Content"},
    {StatusCode::ResetContent, "Reset Content"},
    {StatusCode::PartialContent, "Partial Content"},
    {StatusCode::MultipleChoices, "Multiple Choices"},
    {StatusCode::MovedPermanently, "Moved Permanently"},
    {StatusCode::Found, "Found"},
    {StatusCode::SeeOther, "See Other"},
    {StatusCode::NotModified, "Not Modified"},
    {StatusCode::UseProxy, "Use Proxy"},
    {StatusCode::TemporaryRedirect, "Temporary Redirect"},
    {StatusCode::BadRequest, "Bad Request"},
    {StatusCode::Unauthorized, "Unauthorized"},
    {StatusCode::PaymentRequired, "Payment Required"},
    {StatusCode::Forbidden, "Forbidden"},
    {StatusCode::NotFound, "Not Found"},
    {StatusCode::MethodNotAllowed, "Method Not Allowed"},
    {StatusCode::NotAcceptable, "Not Acceptable"},
    {StatusCode::ProxyAuthenticationRequired, "Proxy Authentication Required"},
    {StatusCode::RequestTimeout, "Request Time-out"},
    {StatusCode::Conflict, "Conflict"},
    {StatusCode::Gone, "Gone"},
    {StatusCode::LengthRequired, "Length Required"},
    {StatusCode::PreconditionFailed, "Precondition Failed"},
    {StatusCode::RequestEntityTooLarge, "Request Entity Too Large"},
    {StatusCode::RequestUriTooLarge, "Request-URI Too Large"},
    {StatusCode::UnsupportedMediaType, "Unsupported Media Type"},
    {StatusCode::RequestedRangeNotSatisfiable, "Requested Range Not Satisfiable"},
    {StatusCode::ExpectationFailed, "Expectation Failed"},
    {StatusCode::InternalServerError, "Internal Server Error"},
    {StatusCode::NotImplemented, "Not Implemented"},
    {StatusCode::BadGateway, "Bad Gateway"},
    {StatusCode::ServiceUnavailable, "Service Unavailable"},
    {StatusCode::GatewayTimeout, "Gateway Time-out"},
    {StatusCode::HttpVersionNotSupported, "HTTP Version Not Supported"},
    {StatusCode::EncryptionAtRestPassphraseRequired, "Encryption At Rest Passphrase Required"},
};

} // namespace

QString statusReasonPhrase(quint16 code)
{
    // Gives the first row whose code is not below the one asked for: 404 lands on its own row, 306
    // on the row of 307, and 901 on the end.
    const auto it = std::lower_bound(std::begin(Reasons), std::end(Reasons), code,
                                     [](const Reason& r, quint16 c) { return r.code < c; });
    // The end is tested first because it must not be dereferenced. The comparison then turns away
    // a mere neighbour, so 306 is not answered with "Temporary Redirect".
    if (it == std::end(Reasons) || it->code != code)
        return QStringLiteral("Unknown Reason");
    return QString::fromLatin1(it->text);
}

} // namespace Http
} // namespace Net
} // namespace Ux
