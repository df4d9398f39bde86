//! labels: qml
// The transport bar as the operator sees it before anything plays: every button that cannot
// act must look so beside itself enabled, whether it shows an icon or a label.
#include "tests/qmltimeline/TimelineHarness.h"
#include "tests/support/ButtonLook.h"
#include "tests/support/TestMain.h"

#include <QColor>
#include <QTime>
#include <QTest>

#include <memory>

using namespace zrtest;

namespace {

int luma(QRgb p)
{
    return (qRed(p) * 299 + qGreen(p) * 587 + qBlue(p) * 114) / 1000;
}

// How much the button's drawing (icon or label, border) stands out from the bar around it.
qint64 ink(const QImage& button, QRgb bar)
{
    qint64 sum = 0;
    for (int y = 0; y < button.height(); ++y)
        for (int x = 0; x < button.width(); ++x)
            sum += qAbs(luma(button.pixel(x, y)) - luma(bar));
    return sum;
}

} // namespace

class TestTransportLook : public QObject
{
    Q_OBJECT

    std::unique_ptr<QmlWarningCatcher> qmlWarnings;

    // Every button of the bar, found by the content each of them holds.
    static QList<QQuickItem*> buttons(TimelineHost& host)
    {
        QList<QQuickItem*> out;
        for (QQuickItem* content : host.items(QStringLiteral("buttonControlContent")))
            if (content->parentItem())
                out << content->parentItem();
        return out;
    }

    // The button as drawn on the screen.
    static QImage shot(TimelineHost& host, QQuickItem* button)
    {
        const QRectF r = button->mapRectToScene(QRectF(0, 0, button->width(), button->height()));
        return host.view->grabFramebuffer().copy(r.toAlignedRect());
    }

private slots:
    void initTestCase() { qmlWarnings = std::make_unique<QmlWarningCatcher>(); }
    void cleanup() { ZR_VERIFY_NO_WARNINGS(*qmlWarnings); }
    void cleanupTestCase() { qmlWarnings.reset(); }

    // Before a day and camera are chosen every button is disabled: its icon or label, its
    // border and its highlight stand out from the bar far less than once a camera is chosen.
    void disabledLooksDisabled()
    {
        TimelineHost host;
        QVERIFY(host.ready());
        const QList<QQuickItem*> all = buttons(host);
        // Eight rates, three seeks each way, steps and play, settings, capture, check, export.
        QCOMPARE(all.size(), 21);
        QHash<QQuickItem*, QImage> disabled;
        for (QQuickItem* button : all) {
            QVERIFY2(!button->isEnabled(), qPrintable(button->objectName()));
            disabled.insert(button, shot(host, button));
        }
        host.screenshot(QStringLiteral("transport-disabled"));

        // A camera chosen and a time shown: the controls can act.
        emit host.controller->dataChanged();
        host.controller->setTime(QTime(8, 0, 0));
        QTRY_VERIFY(host.item(QStringLiteral("exportButton"))->isEnabled());
        host.screenshot(QStringLiteral("transport-enabled"));
        // The bar's colour: what most of the view shows.
        const QRgb bar = faceColour(host.view->grabFramebuffer());
        QStringList faults;
        for (QQuickItem* button : all) {
            const QString name = button->objectName();
            QVERIFY2(button->isEnabled(), qPrintable(name));
            const QImage on = shot(host, button);
            const QImage off = disabled.value(button);
            QCOMPARE(off.size(), on.size());
            const qint64 inkOn = ink(on, bar);
            const qint64 inkOff = ink(off, bar);
            const int differ = differingPixels(on, off);
            // Clearly fainter (at most 55 % of the enabled drawing), and not in a few pixels only.
            if (inkOff * 100 > inkOn * 55 || differ * 10 < on.width() * on.height())
                faults << QStringLiteral("%1: drawing %2 disabled against %3 enabled, %4 of %5 pixels differ")
                              .arg(name)
                              .arg(inkOff)
                              .arg(inkOn)
                              .arg(differ)
                              .arg(on.width() * on.height());
        }
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join('\n')));
    }

    // A day and camera chosen but nothing shown yet: the export has no time to start from, so
    // its button cannot act and must look so; the first time shown enables it.
    void exportWaitsForATime()
    {
        TimelineHost host;
        QVERIFY(host.ready());
        QQuickItem* button = host.item(QStringLiteral("exportButton"));
        QVERIFY(button);
        emit host.controller->dataChanged();
        QTRY_VERIFY(host.item(QStringLiteral("integrityButton"))->isEnabled());
        QVERIFY(!button->isEnabled());
        const QImage off = shot(host, button);

        host.controller->setTime(QTime(8, 0, 0));
        QTRY_VERIFY(button->isEnabled());
        const QImage on = shot(host, button);
        const QRgb bar = faceColour(host.view->grabFramebuffer());
        QVERIFY2(ink(off, bar) * 100 <= ink(on, bar) * 55,
                 qPrintable(QStringLiteral("drawing %1 without a time against %2 with one").arg(ink(off, bar)).arg(ink(on, bar))));

    }
};

ZR_TEST_MAIN_QML(TestTransportLook)
#include "tst_transport_look.moc"
