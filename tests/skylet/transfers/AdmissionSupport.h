#pragma once

#include <services/Password.h>
#include <services/PasswordsModel.h>
#include <services/TheCreator.h>
#include <transfers/Transfer.h>
#include <transfers/TransferManager.h>

#include <QCoreApplication>
#include <QEvent>
#include <QList>
#include <QPointer>
#include <QString>
#include <QtTest>

// What the admission and prompt tests share: the host their transfers name, the list they go
// through, a saved credential, and the disposal of the transfers a test made.
namespace AdmissionSupport {

inline const QString Host = QStringLiteral("127.0.0.1");

inline Skylet::TransferManager* list()
{
    return Skylet::TheCreator::transferManager();
}

inline void saveCredential(const QString& user, const QString& password)
{
    Skylet::Password saved;
    saved.setHost(Host);
    saved.setUser(user);
    saved.setPassword(password, false);
    QVERIFY(Skylet::TheCreator::passwordsModel()->add(saved));
}

// Removes the listed ones, deletes the others, and trims the removed list so that no transfer
// outlives its test.
inline void disposeOf(QList<QPointer<Skylet::Transfer>>* made)
{
    for (const QPointer<Skylet::Transfer>& transfer : std::as_const(*made)) {
        if (transfer && list()->contains(transfer->transferId()))
            list()->remove(transfer);
        else if (transfer)
            delete transfer.data();
    }
    made->clear();
    list()->trimRemoved(1000);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace AdmissionSupport
