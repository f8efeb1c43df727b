/*
 * Checks the list widget that shows one row per transfer: how rows come and go with the transfer
 * list's signals, and how selection, focus and colours follow a press, a new transfer or a change
 * of window. Each case gets a freshly opened fixture and a new container, with the container
 * destroyed before the fixture closes. Much of the selection work reaches the list through the
 * event loop, so the cases wait for it with QTRY macros or flush the events before they assert
 * that nothing happened.
 */
#include <app/SkyletApplication.h>
#define SKYLET_TEST_APP_CLASS Skylet::SkyletApplication

#include "LogRecorder.h"
#include "TestMain.h"
#include "TransferRowSupport.h"

#include <desktop/TransferStatusWidgetContainer.h>
#include <desktop/TransferStatusWidgetListItem.h>

#include <QContextMenuEvent>
#include <QHash>
#include <QImage>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>

using Skylet::Transfer;
using Skylet::TransferStatusWidgetContainer;
using Skylet::TransferStatusWidgetListItem;
using SkyletTest::LogRecorder;
using SkyletTest::TransferRowFixture;

namespace {

// A row is a list entry and a widget at once, so the cast is unchecked and relies on the list
// holding no other kind of entry. A position out of range gives null, which the cast keeps.
TransferStatusWidgetListItem* rowAt(QListWidget* list, int position)
{
    return static_cast<TransferStatusWidgetListItem*>(list->item(position));
}

// Reads the texts on screen rather than the transfers, in list order, so one comparison covers the
// number of rows, their order and their labels.
QStringList titles(QListWidget* list)
{
    QStringList shown;
    for (int position = 0; position < list->count(); ++position)
        shown << TransferRowFixture::label(rowAt(list, position), "_titleLbl")->text();
    return shown;
}

// The colour that covers most of the area: the background behind a label's text.
QColor dominantColour(const QImage& picture, const QRect& area)
{
    // Counts the pixels of each colour. With 900 pixels of background and 80 of text, the
    // background wins, whichever the hash yields first.
    QHash<QRgb, int> counts;
    // QRect::bottom() and right() name the last row and column inside the area, hence the
    // inclusive comparisons.
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x)
            ++counts[picture.pixel(x, y)];
    }
    // If colour 0 was not seen, counts.value() gives 0 for it, so the first colour visited
    // replaces it.
    QRgb most = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > counts.value(most))
            most = it.key();
    }
    return QColor(most);
}

// A child's area in the list's viewport.
QRect areaOf(QWidget* row, const char* child)
{
    // The row's parent is the viewport, so the result fits a picture grabbed from the viewport,
    // and not one grabbed from the whole list.
    auto* widget = row->findChild<QWidget*>(QString::fromLatin1(child));
    return QRect(widget->mapTo(row->parentWidget(), QPoint(0, 0)), widget->size());
}

// Compared with a list of one title, this also proves that no other row is selected.
QStringList selectedTitles(QListWidget* list)
{
    QStringList shown;
    for (QListWidgetItem* item : list->selectedItems())
        shown << TransferRowFixture::label(static_cast<TransferStatusWidgetListItem*>(item),
                                           "_titleLbl")->text();
    return shown;
}

} // namespace

// The transfers list over transfers of the real transfer list, run to their end by the stand-in
// engine.
class TestTransferStatusWidgetContainer : public QObject
{
    Q_OBJECT

    TransferRowFixture _fixture;
    std::unique_ptr<TransferStatusWidgetContainer> _list;


    // Sends the transfer list's own signal without changing the list, so a case can repeat an
    // addition or play one that comes from the database. Every container alive at that moment
    // hears it.
    void announce(const QPointer<Transfer>& transfer, bool fromDatabase)
    {
        emit TransferRowFixture::list()->transferAdded(transfer->transferId(), fromDatabase);
    }

private Q_SLOTS:
    void initTestCase()
    {
        TransferRowFixture::startServices(static_cast<Skylet::SkyletApplication*>(qApp));
    }
    void init()
    {
        QVERIFY(_fixture.open());
        _list = std::make_unique<TransferStatusWidgetContainer>();
        // At this height four rows do not fit, which aNewTransferIsSelected needs to see the list
        // scroll. Cases that examine the pixels of two rows enlarge the list to 300 first.
        _list->resize(600, 150);
        _list->show();
    }
    void cleanup()
    {
        // The list goes first, so that it no longer listens while the fixture closes.
        _list.reset();
        _fixture.close();
    }

    void rowsFollowTheTransferList()
    {
        QList<QPointer<Transfer>> transfers;
        for (const char* name : {"a.bin", "b.bin", "c.bin"}) {
            transfers << _fixture.finished(name);
            QVERIFY(transfers.last());
        }
        QCOMPARE(titles(_list.get()), (QStringList{"a.bin", "b.bin", "c.bin"}));
        // The guarded pointer turns null when the row is deleted, which is how the case sees that
        // the row is destroyed and not just taken out of the list.
        QPointer<TransferStatusWidgetListItem> middle = rowAt(_list.get(), 1);

        QVERIFY(TransferRowFixture::list()->remove(transfers[1]));

        QCOMPARE(titles(_list.get()), (QStringList{"a.bin", "c.bin"}));
        // The row may be deleted later than the removal, so the event loop has to run here.
        QTRY_VERIFY(middle.isNull());
        // A second deletion would come with the deferred ones.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(titles(_list.get()), (QStringList{"a.bin", "c.bin"}));
    }

    void aSecondAdditionKeepsTheRow()
    {
        QPointer<Transfer> transfer = _fixture.finished("a.bin");
        QVERIFY(transfer);
        QPointer<TransferStatusWidgetListItem> row = rowAt(_list.get(), 0);
        // Made after the first addition, so that it records only what the repeated one logs.
        LogRecorder log;

        announce(transfer, false);

        QCOMPARE(log.count("Warning: Adding to transfers window aborted. Already exists."), 1);
        QCOMPARE(_list->count(), 1);
        // The same object must still be there: a row that was deleted and built again would pass
        // the count but fail here.
        QCOMPARE(rowAt(_list.get(), 0), row.data());
    }

    void unknownIdsAreIgnored()
    {
        QVERIFY(_fixture.finished("a.bin"));
        LogRecorder log;

        // Both ids are new and belong to no transfer. Unlike a repeated addition, an unknown id
        // must leave no line in the log.
        emit TransferRowFixture::list()->transferAdded(SkyletTest::newTransferId(), false);
        emit TransferRowFixture::list()->transferRemoved(SkyletTest::newTransferId());

        QCOMPARE(_list->count(), 1);
        QCOMPARE(log.lines(), QStringList());
    }

    // Each new one is selected, current and in view; the one before it no longer selected.
    void aNewTransferIsSelected()
    {
        for (const char* name : {"a.bin", "b.bin", "c.bin", "d.bin"}) {
            QVERIFY(_fixture.finished(name));
            // Selection of a new row comes through the event loop, so it is awaited and not read
            // at once.
            QTRY_COMPARE(_list->currentItem(), _list->item(_list->count() - 1));
            QCOMPARE(selectedTitles(_list.get()), QStringList{QString(name)});
        }
        // The last row must be wholly visible and the first not, which together show that the list
        // has scrolled to the newcomer.
        const QRect last = _list->visualItemRect(_list->item(3));
        QVERIFY(_list->viewport()->rect().contains(last));
        QVERIFY(!_list->viewport()->rect().contains(_list->visualItemRect(_list->item(0))));
    }

    void rowsFromTheDatabaseAreNotSelected()
    {
        QPointer<Transfer> first = _fixture.finished("a.bin");
        QPointer<Transfer> second = _fixture.finished("b.bin");
        QVERIFY(first && second);
        // Made after both transfers were added, so it starts empty and gets its rows only from the
        // two announcements below. The member _list hears them too, but already has those rows.
        TransferStatusWidgetContainer loaded;

        announce(first, true);
        announce(second, true);

        QCOMPARE(titles(&loaded), (QStringList{"a.bin", "b.bin"}));
        // Gives a selection that was posted the chance to arrive; without this the two checks
        // below could pass too early.
        QCoreApplication::processEvents();
        QCOMPARE(loaded.selectedItems(), QList<QListWidgetItem*>());
        QCOMPARE(loaded.currentItem(), nullptr);
    }

    // A button is released outside, so that it is pressed but not clicked.
    static void press(QWidget* target)
    {
        if (qobject_cast<QPushButton*>(target)) {
            QTest::mousePress(target, Qt::LeftButton);
            QTest::mouseRelease(target, Qt::LeftButton, {}, QPoint(-10, -10));
        } else {
            QTest::mouseClick(target, Qt::LeftButton);
        }
    }

    void aPressSelectsTheRow_data()
    {
        QTest::addColumn<QString>("child");
        QTest::newRow("title") << "_titleLbl";
        QTest::newRow("find button") << "_findBtn";
        QTest::newRow("row") << "";
    }
    void aPressSelectsTheRow()
    {
        QFETCH(QString, child);
        QPointer<Transfer> first = _fixture.finished("a.bin");
        QPointer<Transfer> second = _fixture.finished("b.bin");
        QVERIFY(first && second);
        // The newest row's own selection must be over before the press, or it could arrive
        // afterwards and undo it.
        QTRY_COMPARE(selectedTitles(_list.get()), QStringList{"b.bin"});
        TransferStatusWidgetListItem* row = rowAt(_list.get(), 0);
        QWidget* target = child.isEmpty() ? row : row->findChild<QWidget*>(child);
        QVERIFY(target);
        // Counts how often the row reports itself selected: once for the first press, and not
        // again for the second, when it already is.
        QSignalSpy selected(row, &TransferStatusWidgetListItem::selected);

        press(target);

        QCOMPARE(selected.count(), 1);
        QTRY_COMPARE(_list->currentItem(), static_cast<QListWidgetItem*>(row));
        QCOMPARE(selectedTitles(_list.get()), QStringList{"a.bin"});

        press(target);

        QCOMPARE(selected.count(), 1);
        QCOMPARE(selectedTitles(_list.get()), QStringList{"a.bin"});
    }

    // The list's entry colour shows through the row: behind its margins, labels and buttons.
    void theSelectedRowShowsTheSelectionColour()
    {
        _list->resize(600, 300);
        QVERIFY(_fixture.finished("a.bin") && _fixture.finished("b.bin"));
        QTRY_COMPARE(selectedTitles(_list.get()), QStringList{"b.bin"});
        press(rowAt(_list.get(), 0));
        QTRY_COMPARE(selectedTitles(_list.get()), QStringList{"a.bin"});

        // Grabbing the viewport puts the origin where row->geometry() and areaOf() have theirs, so
        // their points can be used as pixel positions.
        const QImage picture = _list->viewport()->grab().toImage();
        // By position: row 0 was pressed and has the selection colour, row 1 is plain white.
        const QColor expected[] = {QColor(0xD0, 0xDE, 0xEE), QColor(Qt::white)};
        for (int position = 0; position < 2; ++position) {
            TransferStatusWidgetListItem* row = rowAt(_list.get(), position);
            // Four pixels in from the corner lies in the row's margin, clear of its children.
            const QPoint margin = row->geometry().topLeft() + QPoint(4, 4);
            QCOMPARE(picture.pixelColor(margin), expected[position]);
            // Labels are judged by their commonest colour because text covers some of their
            // pixels. For buttons the corner pixel is enough, as it lies outside their icon or
            // text.
            for (const char* label : {"_titleLbl", "_statusLbl"})
                QCOMPARE(dominantColour(picture, areaOf(row, label)), expected[position]);
            for (const char* button : {"_inspectBtn", "_findBtn", "_actionBtn"})
                QCOMPARE(picture.pixelColor(areaOf(row, button).topLeft()), expected[position]);
        }
    }

    // The row that takes the keyboard focus, itself or through a button, becomes the selected
    // one and shows it.
    void theFocusRowShowsTheSelection_data()
    {
        QTest::addColumn<QString>("child");
        QTest::newRow("row") << "";
        QTest::newRow("find button") << "_findBtn";
    }
    void theFocusRowShowsTheSelection()
    {
        QFETCH(QString, child);
        _list->resize(600, 300);
        QVERIFY(_fixture.finished("a.bin") && _fixture.finished("b.bin"));
        _list->activateWindow();
        // QApplication::focusWidget() is null while no window of the application is active, so the
        // focus checks depend on this.
        QVERIFY(QTest::qWaitForWindowActive(_list.get()));
        // Newly added b.bin is selected at first. Moving selection and focus to row 0 makes sure
        // that the change seen later comes from setFocus.
        rowAt(_list.get(), 0)->select();
        QTRY_COMPARE(QApplication::focusWidget(), rowAt(_list.get(), 0));
        TransferStatusWidgetListItem* second = rowAt(_list.get(), 1);
        QWidget* target = child.isEmpty() ? second : second->findChild<QWidget*>(child);

        target->setFocus(Qt::TabFocusReason);

        QTRY_COMPARE(selectedTitles(_list.get()), QStringList{"b.bin"});
        QTRY_COMPARE(_list->currentItem(), static_cast<QListWidgetItem*>(second));
        // The focus may rest on the button or on the row, but selecting the row must not send it
        // elsewhere.
        QVERIFY(second->isAncestorOf(QApplication::focusWidget())
                || QApplication::focusWidget() == second);
        const QImage picture = _list->viewport()->grab().toImage();
        const QColor expected[] = {QColor(Qt::white), QColor(0xD0, 0xDE, 0xEE)};
        for (int position = 0; position < 2; ++position) {
            const QRect row = rowAt(_list.get(), position)->geometry();
            QCOMPARE(picture.pixelColor(row.topLeft() + QPoint(4, 4)), expected[position]);
        }
    }

    void theSelectionSurvivesAnotherWindow()
    {
        QVERIFY(_fixture.finished("a.bin") && _fixture.finished("b.bin"));
        _list->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(_list.get()));
        rowAt(_list.get(), 0)->select();
        QTRY_COMPARE(QApplication::focusWidget(), rowAt(_list.get(), 0));
        QWidget other;
        other.show();
        other.activateWindow();
        // Waits until the focus has really left the list; otherwise coming back would prove
        // nothing.
        QVERIFY(QTest::qWaitForWindowActive(&other));

        _list->activateWindow();

        QVERIFY(QTest::qWaitForWindowActive(_list.get()));
        QTRY_VERIFY(QApplication::focusWidget());
        // The list makes a focused row current through a posted call.
        QCoreApplication::sendPostedEvents();
        QCOMPARE(selectedTitles(_list.get()), QStringList{"a.bin"});
        QCOMPARE(QApplication::focusWidget(), rowAt(_list.get(), 0));
    }

    void contextMenuEventsAreSwallowed_data()
    {
        QTest::addColumn<QString>("child");
        QTest::newRow("title") << "_titleLbl";
        QTest::newRow("action button") << "_actionBtn";
        QTest::newRow("row") << "";
    }
    void contextMenuEventsAreSwallowed()
    {
        QFETCH(QString, child);
        QVERIFY(_fixture.finished("a.bin"));
        TransferStatusWidgetListItem* row = rowAt(_list.get(), 0);
        QWidget* target = child.isEmpty() ? row : row->findChild<QWidget*>(child);
        // sendEvent delivers at once, so the result can be checked right after it. It must return
        // true, meaning that the event was handled, while the event itself stays unaccepted and no
        // menu opens.
        QContextMenuEvent event(QContextMenuEvent::Keyboard, QPoint(2, 2), target->mapToGlobal(QPoint(2, 2)));

        QVERIFY(QCoreApplication::sendEvent(target, &event));

        QVERIFY(!event.isAccepted());
        for (QMenu* menu : row->findChildren<QMenu*>())
            QVERIFY(!menu->isVisible());
    }

    void aCompanionProcessIsDeletedOnceItEnds()
    {
        QVERIFY(_fixture.finished("a.bin"));
        TransferStatusWidgetListItem* row = rowAt(_list.get(), 0);
        // The owner outlives the checks, so if the process vanishes before the end of the case, it
        // was not its parent that deleted it.
        QObject owner;
        QPointer<QProcess> process = new QProcess(&owner);
        QSignalSpy destroyed(process.data(), &QObject::destroyed);

        // Announced before it starts, so that the list is already listening when the process ends,
        // however short its run.
        emit row->launchedSealix(process);
        process->start(Skylet::TheCreator::application()->sealixPath(), QStringList());

        QTRY_VERIFY(process.isNull());
        QCOMPARE(destroyed.count(), 1);
    }
};

SKYLET_TEST_MAIN(TestTransferStatusWidgetContainer)
#include "tst_transferstatuswidgetcontainer.moc"
