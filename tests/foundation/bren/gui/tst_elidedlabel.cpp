/*
 * Checks that a label shortens its text in the middle to fit its width and fits it again after a
 * resize. The expected text is computed with the label's own font, so the results do not depend on
 * the fonts installed. Each test sizes and shows a label, sets the text and compares what text()
 * then returns.
 */
#include "TestMain.h"

#include <bren/gui/ElidedLabel.h>

using Bren::Gui::ElidedLabel;

namespace {

const QString LONG_TEXT = QStringLiteral(
        "a rather long file name that cannot fit into a narrow label of a transfer row.txt");

QString elided(const ElidedLabel& label, int width)
{
    return QFontMetrics(label.font()).elidedText(LONG_TEXT, Qt::ElideMiddle, width, 0);
}

} // namespace

class TestElidedLabel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void showsFittingTextUnchanged()
    {
        ElidedLabel label;
        label.resize(2000, 20);
        label.show();
        label.setText(LONG_TEXT);
        QCOMPARE(label.text(), LONG_TEXT);
    }

    void elidesInTheMiddle()
    {
        ElidedLabel label;
        label.resize(150, 20);
        label.show();
        label.setText(LONG_TEXT);
        QCOMPARE(label.text(), elided(label, 150));
        // These checks do not rely on the helper: an ellipsis is present and both ends of the name
        // survive.
        QVERIFY(label.text().contains(QChar(0x2026)));
        QVERIFY(label.text().startsWith(LONG_TEXT.left(3)));
        QVERIFY(label.text().endsWith(LONG_TEXT.right(3)));
    }

    // Margins do not narrow the text: it is fitted to the whole width.
    void fitsTheWholeWidth()
    {
        ElidedLabel label;
        label.setContentsMargins(30, 0, 30, 0);
        label.resize(200, 20);
        label.show();
        label.setText(LONG_TEXT);
        // Makes sure the two widths, 200 and 140, give different texts; otherwise the next
        // comparison would prove nothing.
        QVERIFY(elided(label, 200) != elided(label, label.contentsRect().width()));
        QCOMPARE(label.text(), elided(label, 200));
    }

    // The wider rows need the label to keep the full text, since the one shortened to 150 has lost
    // characters.
    void followsResizes_data()
    {
        QTest::addColumn<int>("width");
        QTest::newRow("narrower") << 80;
        QTest::newRow("wider") << 300;
        QTest::newRow("wide enough") << 2000;
    }
    void followsResizes()
    {
        QFETCH(int, width);
        ElidedLabel label;
        label.resize(150, 20);
        label.show();
        label.setText(LONG_TEXT);
        QVERIFY(QTest::qWaitForWindowExposed(&label));

        label.resize(width, 20);

        // If the window did not get the requested width, the text comparison below would use the
        // wrong one.
        QCOMPARE(label.width(), width);
        QCOMPARE(label.text(), elided(label, width));
    }

    void showsMarkupAsText()
    {
        ElidedLabel label;
        QCOMPARE(label.textFormat(), Qt::PlainText);
        label.resize(2000, 20);
        label.show();
        label.setText("<img src=x>&amp;<b>bold</b>");
        QCOMPARE(label.text(), QString("<img src=x>&amp;<b>bold</b>"));
    }
};

SKYLET_TEST_MAIN(TestElidedLabel)
#include "tst_elidedlabel.moc"
