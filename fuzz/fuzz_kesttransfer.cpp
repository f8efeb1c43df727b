// Drives one engine transfer with an arbitrary sequence of management messages, user stops, rate
// changes, failures and session losses, in any order; every sequence must leave it in one of its
// states without crashing.
#include <kest/KestRequest.h>
#include <kest/KestTransfer.h>
#include <kest/KestmgrConnection.h>
#include <kest/KestmgrMessage.h>
#include <kest/KestmgrParser.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QPointer>
#include <QTcpSocket>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

using namespace Bren::Kest;

namespace {

void quiet(QtMsgType, const QMessageLogContext&, const QString&)
{
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    qInstallMessageHandler(quiet);
    static QCoreApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    KestRequest request;
    request.setUser(QStringLiteral("u"));
    request.setPassword(QStringLiteral("p"));
    std::unique_ptr<KestTransfer> transfer(createKestTransfer(request));
    transfer->setUserString(QStringLiteral("fuzz"));
    auto owner = std::make_unique<Mgr::KestmgrConnection>(new QTcpSocket);
    Mgr::KestmgrConnection* connection = owner.get();

    // Records: one action byte, then for messages a length byte and that many bytes of text.
    Mgr::KestmgrParser parser;
    size_t pos = 0;
    while (pos < size) {
        const uint8_t action = data[pos++];
        switch (action % 8) {
        case 0:
            transfer->cancel();
            break;
        case 1:
            transfer->updateRates();
            break;
        case 2:
            transfer->fail(1006, QStringLiteral("A Source path is empty."));
            break;
        case 3:
            emit connection->disconnected(connection);
            break;
        default: {
            const size_t length = pos < size ? std::min<size_t>(size - pos - 1, data[pos]) : 0;
            if (pos < size)
                ++pos;
            parser.append(QByteArray(reinterpret_cast<const char*>(data + pos), qsizetype(length)));
            pos += length;
            while (parser.parse() && parser.state() == Mgr::KestmgrParser::Complete) {
                // The server's hand-over, again after each end of the session.
                transfer->attachMgmtConnection(QPointer<Mgr::KestmgrConnection>(connection),
                                               parser.message());
                parser.next();
            }
            if (parser.state() == Mgr::KestmgrParser::Invalid)
                return 0;
        }
        }
        const int state = transfer->state();
        if (state < KestTransfer::Idle || state > KestTransfer::Failed || state == 4)
            std::abort();
        if (transfer->progress() < 0.0f || transfer->progress() > 1.0f)
            std::abort();
    }
    return 0;
}
