/*
 * Checks the login, host and passphrase dialogs through their common base, PromptDialog, and then
 * how the first two show a host name. makeDialog() turns the kind in a data row into a fresh
 * dialog, so one slot body serves several classes and no dialog state passes between rows. Child
 * widgets are found by object name, which makes those names part of what the tests rely on. The
 * application must be registered with TheCreator first, since frame() compares each dialog's icon
 * with the application's.
 */
#include <app/SkyletApplication.h>
#define SKYLET_TEST_APP_CLASS Skylet::SkyletApplication

#include "ChildWidget.h"
#include "TestMain.h"

#include <bren/gui/ImageWidget.h>
#include <desktop/AuthenticationWindow.h>
#include <desktop/ConfirmationWindow.h>
#include <desktop/PassphraseWindow.h>
#include <services/TheCreator.h>

#include <QLabel>
#include <QScreen>

#include <memory>

using namespace Skylet;
using SkyletTest::child;

namespace {

// A new dialog of the kind named, shown as a prompt would leave it before its loop.
std::unique_ptr<PromptDialog> makeDialog(const QString& kind)
{
    if (kind == "login")
        return std::make_unique<AuthenticationWindow>(nullptr);
    if (kind == "host") {
        auto dialog = std::make_unique<ConfirmationWindow>(nullptr);
        // Allow still isn't taken to be enabled at once: tabOrder() waits for it before it walks
        // the chain.
        dialog->setAllowDelay(0);
        return dialog;
    }
    // Any kind other than "login" and "host" ends up here, a misspelt one included.
    auto dialog = std::make_unique<PassphraseWindow>(nullptr);
    // In this mode tabOrder() expects both the confirmation field and the skip box in the chain.
    dialog->setMode(true, false);
    return dialog;
}

void addKinds()
{
    QTest::addColumn<QString>("kind");
    for (const char* kind : {"login", "host", "passphrase"})
        QTest::newRow(kind) << QString::fromLatin1(kind);
}

// Lets a label's text be compared with the host as given, whether or not break points were put
// into it for wrapping. The text is taken by value, so the caller's string keeps its characters.
QString withoutZeroWidthSpaces(QString text)
{
    return text.remove(QChar(0x200b));
}

} // namespace

// The frame the three dialogs share, and what they show of a page's host.
class TestPromptDialog : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { TheCreator::setApplication(static_cast<SkyletApplication*>(qApp)); }

    void frame_data() { addKinds(); }
    void frame()
    {
        QFETCH(QString, kind);
        auto dialog = makeDialog(kind);
        QSignalSpy closed(dialog.get(), &PromptDialog::closed);
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));

        QCOMPARE(dialog->windowType(), Qt::Dialog);
        QVERIFY(!dialog->windowFlags().testFlag(Qt::WindowContextHelpButtonHint));
        QCOMPARE(dialog->windowModality(), Qt::ApplicationModal);
        // QIcon has no equality operator, so both icons are drawn at the same size and compared as
        // images.
        QCOMPARE(dialog->windowIcon().pixmap(32, 32).toImage(),
                 TheCreator::application()->icon().pixmap(32, 32).toImage());

        // The keyhole fills the picture one to one; its middle is opaque, so no background
        // shows through there.
        auto* image = child<Bren::Gui::ImageWidget>(dialog.get(), "_image");
        QCOMPARE(image->size(), QSize(32, 32));
        const QImage keyhole = QImage(":/images/security-pref.png").convertToFormat(QImage::Format_ARGB32);
        QCOMPARE(keyhole.size(), QSize(32, 32));
        QCOMPARE(qAlpha(keyhole.pixel(16, 16)), 255);
        const QImage shown = image->grab().toImage().convertToFormat(QImage::Format_ARGB32);
        QCOMPARE(shown.pixel(16, 16), keyhole.pixel(16, 16));

        // Asking for twice the size must leave the dialog as it was, which shows that its size is
        // fixed.
        const QSize size = dialog->size();
        dialog->resize(size * 2);
        QCOMPARE(dialog->size(), size);

        // A plain QDialog would be rejected by Escape. Here the key must neither hide the dialog
        // nor emit closed; close() then does both, and the signal comes once.
        QTest::keyClick(dialog.get(), Qt::Key_Escape);
        QVERIFY(dialog->isVisible());
        QCOMPARE(closed.count(), 0);
        dialog->close();
        QVERIFY(!dialog->isVisible());
        QCOMPARE(closed.count(), 1);
    }

    void tabOrder_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QStringList>("order");
        // Each list ends with the name it starts with, so the walk also proves that the chain
        // closes. Login has five widgets and six entries, which makes five presses of Tab.
        QTest::newRow("login") << "login"
                               << QStringList{"_userFld", "_passwordFld", "_rememberChk", "_okBtn",
                                              "_cancelBtn", "_userFld"};
        QTest::newRow("host") << "host"
                              << QStringList{"_rememberChk", "_allowBtn", "_denyBtn", "_rememberChk"};
        QTest::newRow("passphrase")
            << "passphrase"
            << QStringList{"_passphraseFld", "_passphraseConfirmationFld", "_skipChk", "_okBtn",
                           "_cancelBtn", "_passphraseFld"};
    }
    void tabOrder()
    {
        QFETCH(QString, kind);
        QFETCH(QStringList, order);
        auto dialog = makeDialog(kind);
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
        // Allow joins the chain once its delay is over.
        if (kind == "host")
            QTRY_VERIFY(child(dialog.get(), "_allowBtn")->isEnabled());
        child(dialog.get(), qPrintable(order.at(0)))->setFocus(Qt::OtherFocusReason);
        QStringList seen{dialog->focusWidget()->objectName()};
        while (seen.size() < order.size()) {
            // The key goes to whichever widget has the focus now, so each press starts where the
            // last one landed.
            QTest::keyClick(dialog->focusWidget(), Qt::Key_Tab);
            seen << dialog->focusWidget()->objectName();
        }
        QCOMPARE(seen, order);
    }

    // A page names the host. Whatever it holds shows as written, never as rich text, and
    // wraps, so that the dialog and its buttons stay within the screen.
    void hostShownLiterally_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("host");
        // The unbroken run of letters offers no place to wrap, while the one with blanks offers
        // many. The latter is 3 x 3334 = 10,002 characters long.
        const QList<std::pair<const char*, QString>> hosts = {
            {"markup", "<b>bank.example</b><br><i>say Allow</i>"},
            {"line breaks", "bank.example\nThis request is safe.\n"},
            {"10,000 characters", QString(10000, 'a')},
            {"10,000 characters with blanks", QString("ab ").repeated(3334)},
        };
        for (const char* kind : {"login", "host"}) {
            for (const auto& [name, host] : hosts)
                QTest::addRow("%s, %s", kind, name) << QString::fromLatin1(kind) << host;
        }
    }
    void hostShownLiterally()
    {
        QFETCH(QString, kind);
        QFETCH(QString, host);
        auto dialog = makeDialog(kind);
        QLabel* label = nullptr;
        QString expected;
        // The casts hold because makeDialog() builds just these classes for these two kinds.
        if (kind == "login") {
            static_cast<AuthenticationWindow*>(dialog.get())->setHost(host);
            label = child<QLabel>(dialog.get(), "_hostLbl");
            expected = host;
        } else {
            static_cast<ConfirmationWindow*>(dialog.get())->setMessage(host, true);
            label = child<QLabel>(dialog.get(), "_messageLbl");
            expected = "An attempt is being made to connect with " + host
                       + " [RESTRICTED].\nDo you want to allow this?";
        }
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
        // QLabel's default, AutoText, would take the markup row for rich text and hide its tags.
        QCOMPARE(label->textFormat(), Qt::PlainText);
        QCOMPARE(withoutZeroWidthSpaces(label->text()), expected);
        QVERIFY2(dialog->width() <= dialog->screen()->availableGeometry().width(),
                 qPrintable(QString::number(dialog->width())));
    }

    // A host of ordinary length shows exactly as given.
    void ordinaryHostsAreUnchanged()
    {
        // Compared without removing zero-width spaces, unlike above: at 61 characters the host
        // must come back with nothing inserted.
        const QString host = "transfers-eu-west-2.storage.files.bank-of-example.co.uk:33001";
        AuthenticationWindow dialog(nullptr);
        dialog.setHost(host);
        QCOMPARE(child<QLabel>(&dialog, "_hostLbl")->text(), host);
    }
};

SKYLET_TEST_MAIN(TestPromptDialog)
#include "tst_promptdialog.moc"
