//! labels: qml
//! libs: zr_display zr_media zr_store
#include "display/Canvas.h"
#include "media/ZRStreamReadAndControl.h"
#include "store/Encrypt.h"
#include "player/AlarmViewer.h"
#include "player/AppInfo.h"
#include "player/PlayerResources.h"
#include "player/PreviewPopup.h"
#include "player/ZRFolderDialog.h"
#include "player/ZRFolderDialogController.h"
#include "player/ZRPlayerInferfaceController.h"
#include "player/ZR_Player_qmlpresentation.h"
#include "tests/support/ExportGenerator.h"
#include "tests/support/FrameMarker.h"
#include "tests/support/LogCatcher.h"
#include "tests/support/ModalAnswerer.h"
#include "tests/support/QmlWarningCatcher.h"
#include "tests/support/TestMain.h"
#include "tests/support/Wait.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QHBoxLayout>
#include <QHashSeed>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlError>
#include <QQuickItem>
#include <QQuickWidget>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QSplitter>
#include <QWheelEvent>
#include <QTemporaryDir>
#include <QLineEdit>
#include <QtTest>

#include <memory>

namespace {

// The panels' own log lines ("[HomePanel] ...") are expected texts, checked where they matter.
bool isPanelLogLine(const zrtest::CaughtWarning& warning)
{
    // A warning counts as one of the panel's own lines only when its text begins with one of these
    // four prefixes; the same prefix later in the text does not match, so such a line still
    // reaches the check in cleanup().
    for (const char* prefix : {"[HomePanel]", "[AlarmsPanel]", "[MarkersPanel]", "[SidePanel]"}) {
        if (warning.text.startsWith(QLatin1String(prefix)))
            return true;
    }
    // No prefix matched, so the catcher treats the line as a real QML warning.
    return false;
}

// Stand-in for the application paths when the program is to look "installed" inside a folder.
class FixedAppInfo : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString appDir MEMBER appDir CONSTANT)
    Q_PROPERTY(QString parentZRNovaDir MEMBER parentZRNovaDir CONSTANT)
public:
    // Read by QML through the CONSTANT properties above, which have no notify signal, so both
    // fields must be set before the object is handed to PanelHost and the panel loads.
    QString appDir;
    QString parentZRNovaDir;
};

// Depth-first, parent before children, and the first match wins. Only visual children (childItems)
// are walked, so items held only as QObject children, such as a popup, are not found from a null
// or unrelated root.
QQuickItem* findItem(QQuickItem* root, const QString& name)
{
    if (!root)
        return nullptr;
    if (root->objectName() == name)
        return root;
    for (QQuickItem* child : root->childItems()) {
        if (QQuickItem* found = findItem(child, name))
            return found;
    }
    return nullptr;
}

// The side panel as the main window shows it: the same objects behind the same context
// property names, a display fed by the reader through a queued connection, and the panel's
// width following panelStateChanged.
class PanelHost : public QObject
{
    Q_OBJECT
public:
    // In the owning constructor this widget is the parent of the engine, canvas, controller,
    // preview popup and view, and it is what the QML sees as mainWindow. It is unused when the
    // panel is borrowed from a main window.
    QWidget window;
    // In the owning case this and the pointers below are created here and deleted in the
    // destructor; in the borrowed case they come from the main window's getters and are left
    // alone.
    QQmlEngine* engine = nullptr;
    Canvas* canvas = nullptr;
    ZRPlayerInferfaceController* controller = nullptr;
    PreviewPopup* preview = nullptr;
    QObject* appInfo = nullptr;
    ZRFolderDialogController* folders = nullptr;
    QQuickWidget* view = nullptr;
    // Filled by the engine's warnings signal for the whole life of the host; cleanup() and
    // inTheMainWindow copy it before the host is destroyed, because the list dies with the host.
    QList<QQmlError> engineWarnings;

    // False only for the main-window constructor, which makes the destructor return at once so
    // nothing the window owns is deleted twice.
    bool owned = true;

    // The side panel of a real main window: nothing is owned here.
    explicit PanelHost(ZR_Player_qmlpresentation* main)
        : owned(false)
    {
        // Every pointer is borrowed, so the tests drive exactly the objects the main window wired
        // up, including its own display for the frame checks.
        engine = main->get_engine();
        canvas = main->get_canvas();
        controller = main->get_controller();
        preview = main->get_preview_popup();
        appInfo = main->get_app_info();
        folders = main->get_folder_dialog_controller();
        view = main->get_side_panel_view();
        // Collects warnings from the main window's engine too, not only the side panel's, which is
        // why inTheMainWindow filters them by QML file before checking.
        connect(engine, &QQmlEngine::warnings, this, [this](const QList<QQmlError>& list) { engineWarnings << list; });
    }

    explicit PanelHost(QObject* appInfoObject = nullptr, bool withController = true)
    {
        // 1250 px wide leaves room for the 350 px panel next to the display.
        window.resize(1250, 980);
        engine = new QQmlEngine(&window);
        // Lets QML resolve imports from the resource tree under qrc:/qml/Zrplayer/, such as the
        // PlayerZrNova module that calendarReadsDateForms also imports.
        engine->addImportPath(QStringLiteral("qrc:/qml/Zrplayer/"));
        connect(engine, &QQmlEngine::warnings, this, [this](const QList<QQmlError>& list) { engineWarnings << list; });

        canvas = new Canvas(&window);
        // The canvas is set up before the controller receives it through setCanvas below.
        canvas->set_stream_start(false);
        canvas->set_external_feed();
        controller = new ZRPlayerInferfaceController(&window);
        preview = new PreviewPopup(&window);
        // A caller-supplied object is not parented to the window, so the destructor leaves it to
        // the caller; a default AppInfo is parented to the window and deleted here.
        appInfo = appInfoObject ? appInfoObject : new AppInfo(&window);
        // Made without a parent, so the destructor must delete it explicitly.
        folders = new ZRFolderDialogController();
        controller->setCanvas(canvas);
        // String-based and queued: displayFrame runs later from the event loop, not inside the
        // reader's emit, so the frame checks in the tests poll the canvas with qWaitFor instead of
        // reading it right after a click.
        QObject::connect(controller->get_reader(),
                         SIGNAL(set_display_frame(uint8_t*, int, int, int, QString, QString, bool, int, double, bool)),
                         canvas,
                         SLOT(displayFrame(uint8_t*, int, int, int, QString, QString, bool, int, double, bool)),
                         Qt::QueuedConnection);

        QQmlContext* root = engine->rootContext();
        // Without the controller neither videoController nor videoWidget exists, which is the case
        // startsWithoutController checks through the panel's log lines.
        if (withController) {
            // The same controller under both names, as the main window exposes it.
            root->setContextProperty(QStringLiteral("videoController"), controller);
            root->setContextProperty(QStringLiteral("videoWidget"), controller);
        }
        root->setContextProperty(QStringLiteral("previewPopup"), preview);
        root->setContextProperty(QStringLiteral("ZRFolderDialogController"), folders);
        root->setContextProperty(QStringLiteral("AppInfo"), appInfo);

        // The view shares the engine above, so the root-context properties just set are visible to
        // the panel.
        view = new QQuickWidget(engine, &window);
        // The root item follows the widget's size, so setFixedWidth here and in
        // onPanelStateChanged is what gives the root its 350 or 100 px width.
        view->setResizeMode(QQuickWidget::SizeRootObjectToView);
        view->setClearColor(Qt::transparent);
        if (withController)
            view->rootContext()->setContextProperty(QStringLiteral("videoController"), controller);
        view->rootContext()->setContextProperty(QStringLiteral("previewPopup"), preview);
        view->rootContext()->setContextProperty(QStringLiteral("mainWindow"), &window);
        // The open width the tests expect before any folding (root->width() of 350).
        view->setFixedWidth(350);
        // Every context property is set before this point because the panel looks them up while it
        // is created; the tests read its "videoWidget global" log line right after construction.
        view->setSource(QUrl(QStringLiteral("qrc:/qml/Zrplayer/PlayerZrNova/SidePanel.qml")));
        // Load errors are only printed here; root() then yields null and the tests'
        // QVERIFY(h.root()) is what fails.
        for (const QQmlError& error : view->errors())
            qWarning().noquote() << "[QML] Error loading" << error.toString();
        // The signal is declared in QML, so it can only be connected by name, and only when the
        // panel loaded.
        if (view->rootObject())
            connect(view->rootObject(), SIGNAL(panelStateChanged(bool)), this, SLOT(onPanelStateChanged(bool)));

        // View on the left at its fixed width, canvas on the right with stretch 1 taking the rest
        // of the window.
        auto* layout = new QHBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        layout->addWidget(view);
        layout->addWidget(canvas, 1);
        // Shown so that items get real sizes; waitItem and click require a visible item with
        // positive width and height.
        window.show();
    }

    ~PanelHost() override
    {
        // A borrowed panel belongs to its main window, which tears it down itself.
        if (!owned)
            return;
        // The views go before the objects their context properties name.
        view->setSource(QUrl());
        // The view is deleted before the canvas, controller and popups that its context properties
        // still name.
        delete view;
        delete canvas;
        delete folders;
        delete preview;
        // Deletes only the AppInfo created above; a FixedAppInfo passed in belongs to the test.
        if (appInfo->parent() == &window)
            delete appInfo;
        delete controller;
        // The engine goes last because the view was built on it.
        delete engine;
    }

    // Null when SidePanel.qml failed to load or after the view's source is cleared.
    QQuickItem* root() const { return qobject_cast<QQuickItem*>(view->rootObject()); }
    QQuickItem* item(const QString& name) const
    {
        // Searching the panel's own tree first returns its items even when another item elsewhere
        // has the same name.
        if (QQuickItem* found = findItem(root(), name))
            return found;
        // Falls back to the window's content item, which also holds items outside the root's tree,
        // such as the rows of the camera drop-down once it is open.
        return findItem(view->quickWindow()->contentItem(), name);
    }
    QVariant prop(const QString& name, const char* property) const
    {
        // An absent item yields an invalid QVariant, which converts to false, 0 or an empty string
        // in the callers.
        QQuickItem* it = item(name);
        return it ? it->property(property) : QVariant();
    }
    QString text(const QString& name) const { return prop(name, "text").toString(); }

    bool waitItem(const QString& name, int timeoutMs = 30000) const
    {
        // Polls until the item exists, is visible and has positive width and height; returns false
        // when the timeout (30 s by default) runs out.
        return QTest::qWaitFor([&] {
            QQuickItem* it = item(name);
            return it && it->isVisible() && it->width() > 0 && it->height() > 0;
        }, timeoutMs);
    }

    // The camera chooser's drop-down: a popup, not one of the visual items.
    QObject* cameraPopup() const
    {
        // The ComboBox's popup is a property of the combo, not a child item, so findItem cannot
        // reach it.
        QQuickItem* combo = item(QStringLiteral("buttonCameraCombo"));
        QObject* popup = combo ? combo->property("popup").value<QObject*>() : nullptr;
        // The objectName check makes sure the panel's own popup is returned and not some default
        // one.
        return popup && popup->objectName() == QLatin1String("buttonCameraPopup") ? popup : nullptr;
    }

    // Picks a camera in the chooser's drop-down, as the operator does: open, look, click.
    // The row is looked up by name, wherever the list puts it.
    bool chooseCamera(const QString& camera)
    {
        QQuickItem* combo = item(QStringLiteral("buttonCameraCombo"));
        int row = -1;
        // The row comes from the combo's own find(), so it is -1 when no entry has exactly this
        // text and the method gives up before opening anything.
        if (!combo || !QMetaObject::invokeMethod(combo, "find", Q_RETURN_ARG(int, row), Q_ARG(QString, camera)) || row < 0)
            return false;
        // The click goes to the cameraChooser item, not to the combo, as the operator's click
        // does.
        if (!click(QStringLiteral("cameraChooser")))
            return false;
        // The row is clicked once the drop-down has finished opening.
        QObject* popup = cameraPopup();
        if (!popup || !QTest::qWaitFor([&] { return popup->property("opened").toBool(); }, 30000))
            return false;
        // Row delegates are named by index, so the index from find() names the row to click; with
        // "Camera 2" at index 1 that is buttonCameraRow1.
        const QString name = QStringLiteral("buttonCameraRow%1").arg(row);
        if (!waitItem(name))
            return false;
        return click(name);
    }

    // Clicks the real widget at the item's centre (or at an offset from its top-left corner).
    bool click(const QString& name, QPointF at = QPointF(-1, -1))
    {
        // Waiting first means an item that never appears makes click return false instead of
        // dereferencing null below.
        if (!waitItem(name))
            return false;
        QQuickItem* it = item(name);
        // For a 200 × 40 item with the default point, local is (100, 20).
        const QPointF local = at.x() < 0 ? QPointF(it->width() / 2, it->height() / 2) : at;
        // Scene coordinates of the view's window are the QQuickWidget's own coordinates, so the
        // point can be used for the widget's mouse events as is.
        const QPoint scene = it->mapToScene(local).toPoint();
        // Moving first gives hover handlers the pointer before the click, as a real mouse would.
        QTest::mouseMove(view, scene);
        QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, scene);
        // A short pause lets the event loop deliver what the click started before the caller
        // checks its effect.
        QTest::qWait(30);
        return true;
    }

    void wheel(const QString& name, int angle)
    {
        QQuickItem* it = item(name);
        const QPointF scene = it->mapToScene(QPointF(it->width() / 2, it->height() / 2));
        // The vertical angle delta goes into angleDelta; -120 is one notch towards the end of the
        // list and 120 one notch back.
        QWheelEvent event(scene, view->mapToGlobal(scene.toPoint()), QPoint(), QPoint(0, angle), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        // Sent synchronously, so the list's contentY can be read right after the call, as
        // longListsScroll does.
        QApplication::sendEvent(view, &event);
    }

    // The export folder dialog answered with folder (rejected when folder is empty).
    bool chooseFolder(zrtest::ModalAnswerer& answerer, const QString& folder)
    {
        // The answer is installed before the button is clicked, so it is ready when the modal
        // dialog opens and blocks.
        answerer.setAnswer([folder](QWidget* modal) {
            auto* dialog = qobject_cast<ZRFolderDialog*>(modal);
            // Returns false for any modal that is not the folder dialog, leaving it to the
            // answerer.
            if (!dialog)
                return false;
            if (folder.isEmpty()) {
                // An empty folder means Cancel, which the tests use to check that nothing changes.
                dialog->reject();
            } else {
                const QFileInfo info(folder);
                // The dialog opens in the parent folder and gets the last path part as the name:
                // for /tmp/x/zrnova_a that is /tmp/x and zrnova_a.
                dialog->setDirectory(info.absolutePath());
                // Typed as a person would: selectFile() leaves the name field alone while it
                // has the focus, and the dialog would then answer with the folder around.
                auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
                if (name)
                    name->setText(info.fileName());
                else
                    dialog->selectFile(info.fileName());
                // Invoked by name on the dialog object, so the dialog's own acceptance path runs
                // instead of a bare accept().
                QMetaObject::invokeMethod(dialog, "validateAndAccept");
            }
            // True tells the answerer this modal was handled.
            return true;
        });
        // The result is whether the button was clicked, not whether the dialog was answered;
        // callers wait on answerer->count() or on the controller's signals for that.
        return click(QStringLiteral("folderButton"));
    }

    QStringList calendarDayNames() const
    {
        QStringList names;
        // Seven header cells, one per weekday, read in display order.
        for (int i = 0; i < 7; ++i)
            names << text(QStringLiteral("calendarDayName_%1").arg(i));
        return names;
    }

    QString selectedCalendarDay() const
    {
        const QVariant value = prop(QStringLiteral("calendar"), "selectedDate");
        // The calendar's selectedDate is read as a date-time; an invalid one, when nothing is
        // selected, becomes an empty string, otherwise only the day is kept, as in 2025-04-10.
        const QDateTime when = value.toDateTime();
        return when.isValid() ? when.date().toString(QStringLiteral("yyyy-MM-dd")) : QString();
    }

public slots:
    void onPanelStateChanged(bool isOpen)
    {
        // The connection exists only when the root loaded, so rootObject() is not null here. The
        // width comes from the panel's expandedWidth or collapsedWidth, and through
        // SizeRootObjectToView the root takes it: 350 open and 100 folded in foldsAndUnfolds.
        const int width = view->rootObject()->property(isOpen ? "expandedWidth" : "collapsedWidth").toInt();
        view->setFixedWidth(width);
    }
};

} // namespace

// Each test builds its own host; init() gives it a fresh modal answerer and cleared warnings, and
// cleanup() destroys the host and fails the test on any warning left.
class TestSidePanel : public QObject
{
    Q_OBJECT

    zrtest::ExportGenerator generator;

    // Two consecutive days across a month end, one more day two months later (one camera
    // only) and a day folder with a camera but no recording; alarms and tags everywhere.
    zrtest::GeneratedExport twoMonths;
    // The folder of the twoMonths export, which the calendar tests open through the folder dialog.
    QString exportPath;
    QString exportParent;

    // Every warning the QML module prints, whatever path it takes.
    std::unique_ptr<zrtest::QmlWarningCatcher> qmlWarnings;
    // Replaced by each test and destroyed in cleanup(), so no panel outlives its test.
    std::unique_ptr<PanelHost> host;
    // A new one per test, so answer counts start at zero in each test.
    std::unique_ptr<zrtest::ModalAnswerer> answerer;

    static bool waitText(PanelHost& h, const QString& name, const QString& text, int timeoutMs = 60000)
    {
        // 60 s by default, since camera lists and index rebuilds run asynchronously.
        return QTest::qWaitFor([&] { return h.text(name) == text; }, timeoutMs);
    }

    // No camera list is awaited and no index is being rebuilt.
    static bool settled(const PanelHost& h)
    {
        QQuickItem* home = h.item(QStringLiteral("homePanel"));
        // A missing homePanel counts as not settled, so a page that never loaded makes settle()
        // time out rather than pass.
        return home && !home->property("loadingCameras").toBool() && !home->property("indexing").toBool();
    }

    // Waits until the page is settled.
    static bool settle(PanelHost& h, int timeoutMs = 120000)
    {
        // Up to two minutes, since an index rebuild may run before the page settles.
        return QTest::qWaitFor([&] { return settled(h); }, timeoutMs);
    }

    // Clicks a calendar day and waits until its cameras are listed (and its index rebuilt).
    static bool chooseDay(PanelHost& h, const QString& day)
    {
        // Both spies exist before the click, so an answer that comes quickly is not missed; an
        // error counts as an answer too.
        QSignalSpy answered(h.controller, &ZRPlayerInferfaceController::camerasForDateReady);
        QSignalSpy failed(h.controller, &ZRPlayerInferfaceController::camerasForDateError);
        if (!h.click(QStringLiteral("day_") + day))
            return false;
        // After the answer the page may still rebuild the day's index, so it must also settle.
        return QTest::qWaitFor([&] { return answered.count() + failed.count() > 0; }, 60000) && settle(h);
    }

    // Opens the export through the folder button and waits until its last day is listed.
    bool openExport(PanelHost& h, const QString& folder)
    {
        // Only a ready answer counts: a folder whose last day fails to load makes this wait its
        // full 60 s and return false.
        QSignalSpy ready(h.controller, &ZRPlayerInferfaceController::camerasForDateReady);
        if (!h.chooseFolder(*answerer, folder))
            return false;
        return QTest::qWaitFor([&] { return ready.count() > 0; }, 60000) && settle(h);
    }

private slots:
    void initTestCase()
    {
        // Registers the application's resources before any QML is loaded from qrc.
        init_player_resources();
        // One catcher for the whole run; init() clears it and cleanup() takes what it caught.
        qmlWarnings = std::make_unique<zrtest::QmlWarningCatcher>(&zrtest::QmlWarningCatcher::fromQml);
        qmlWarnings->setExpected(&isPanelLogLine);

        // Options shared by the twoMonths export: two cameras, two-minute recordings, two alarms
        // and two tags per camera, small frames and a fixed seed so every run produces the same
        // export.
        const QStringList common = {"--cameras", "2", "--minutes", "2", "--alarms", "2", "--tags", "2",
                                    "--size", "192x108", "--seed", "7"};
        // The id fixes the export folder's name, which calendarMonthsDaysAndCameras expects to
        // read as /zrnova_aaaa-bbbb-cccc-0015 on the folder button.
        twoMonths = generator.generate(QStringList({"--id", "aaaa-bbbb-cccc-0015", "--days", "3", "--first-day",
                                                    "2025-01-30"}) + common);
        // A failure here stops the whole run, since every test that opens this export needs it.
        QVERIFY2(twoMonths.ok, qPrintable(twoMonths.error));
        exportPath = twoMonths.exportPath;
        exportParent = QFileInfo(exportPath).absolutePath();

        // April: a day of another export with camera 1 only, moved into this one.
        const zrtest::GeneratedExport april = generator.generate(
            {"--id", "aaaa-bbbb-cccc-0016", "--days", "1", "--first-day", "2025-04-10", "--cameras", "1",
             "--minutes", "1", "--size", "192x108", "--seed", "8"});
        QVERIFY2(april.ok, qPrintable(april.error));
        // Moving the April day into this export gives it a day in a third month; that day,
        // 2025-04-10, becomes its last and is the one selected on opening.
        QVERIFY(QDir().rename(april.dayFolders.first(), exportPath + QStringLiteral("/2025-04-10")));
    }

    void init()
    {
        answerer = std::make_unique<zrtest::ModalAnswerer>();
        // Warnings left by an earlier test must not fail this one.
        qmlWarnings->clear();
    }

    void cleanup()
    {
        // Copied before the host is destroyed, because the list lives in the host.
        QList<QQmlError> engineWarnings;
        if (host)
            engineWarnings = host->engineWarnings;
        // The host goes first, so messages printed while the panel is torn down still reach the
        // catcher taken below.
        host.reset();
        answerer.reset();
        QStringList all;
        for (const QQmlError& error : engineWarnings)
            all << error.toString();
        all << qmlWarnings->take();
        // Any engine warning or caught QML warning fails the test, with all of them listed in the
        // message.
        QVERIFY2(all.isEmpty(), qPrintable(all.join(QLatin1Char('\n'))));
    }

    void cleanupTestCase() { qmlWarnings.reset(); }

    void startsEmptyWithoutExport()
    {
        // Created before the host, so it also sees the lines the panel prints while loading.
        zrtest::LogCatcher log;
        host = std::make_unique<PanelHost>();
        PanelHost& h = *host;
        QVERIFY(h.root());
        // Printed while the panel loads, so it is already in the log right after the constructor.
        QVERIFY(log.contains(QStringLiteral("[SidePanel] videoWidget global injecté =")));
        QVERIFY(h.waitItem(QStringLiteral("folderButton")));

        QCOMPARE(h.prop(QStringLiteral("folderButton"), "text").toString(), QStringLiteral("Aucun dossier sélectionné"));
        QVERIFY(!h.prop(QStringLiteral("regenerateButton"), "enabled").toBool());
        QVERIFY(!h.prop(QStringLiteral("indexStatusText"), "visible").toBool());
        // Monday-first initials of the weekdays.
        QCOMPARE(h.calendarDayNames(), QStringList({"L", "M", "M", "J", "V", "S", "D"}));
        // The month shown is this month, and none of its days can be chosen.
        const QDate today = QDate::currentDate();
        // Day cells are named day_ followed by the date as yyyy-MM-dd.
        const QString todayName = QStringLiteral("day_") + today.toString(QStringLiteral("yyyy-MM-dd"));
        QVERIFY(h.item(todayName));
        // The cell takes the click, but with no export no day is available, so the selection below
        // stays empty.
        QVERIFY(h.click(todayName));
        QCOMPARE(h.selectedCalendarDay(), QString());
        // With no months holding recordings, neither arrow leads anywhere.
        QVERIFY(!h.prop(QStringLiteral("calendarPrevious"), "active").toBool());
        QVERIFY(!h.prop(QStringLiteral("calendarNext"), "active").toBool());

        // No camera: the chooser says so and does not open.
        QCOMPARE(h.text(QStringLiteral("buttonCameraText")), QStringLiteral("Aucune caméra"));
        // The click itself succeeds; only the popup's visibility shows that the chooser refused to
        // open.
        QVERIFY(h.click(QStringLiteral("cameraChooser")));
        QVERIFY(h.cameraPopup());
        QVERIFY(!h.cameraPopup()->property("visible").toBool());

        // Cancelling the folder dialog keeps the page empty.
        QVERIFY(h.chooseFolder(*answerer, QString()));
        // chooseFolder returns once the button is clicked, so the test waits until the dialog has
        // actually been answered.
        QVERIFY(QTest::qWaitFor([&] { return answerer->count() > 0; }, 30000));
        QCOMPARE(h.prop(QStringLiteral("folderButton"), "text").toString(), QStringLiteral("Aucun dossier sélectionné"));
        // The controller got no folder either, not just the button's text.
        QCOMPARE(h.controller->get_root_directory(), QString());
    }

    void opensTheExportItIsInstalledIn()
    {
        // Owned by the test, not by the host, and it outlives the host until the explicit reset at
        // the end.
        auto info = std::make_unique<FixedAppInfo>();
        // With the program's own folder set to a day of the export and its parent folder set to
        // the export, the panel opens the export by itself with no folder dialog.
        info->appDir = exportPath + QStringLiteral("/2025-01-30");
        info->parentZRNovaDir = exportPath;
        host = std::make_unique<PanelHost>(info.get());
        PanelHost& h = *host;
        QSignalSpy ready(h.controller, &ZRPlayerInferfaceController::camerasForDateReady);

        // The button shows "/" followed by the export folder's name.
        QCOMPARE(h.prop(QStringLiteral("folderButton"), "text").toString(),
                 QStringLiteral("/") + QFileInfo(exportPath).fileName());
        QCOMPARE(h.controller->get_root_directory(), exportPath);
        // The panel's own opening must still lead to a camera list for the selected day.
        QVERIFY(QTest::qWaitFor([&] { return ready.count() > 0; }, 60000));
        QVERIFY(settle(h));
        // Destroy the view while the owner of the stand-in still lives.
        host.reset();
    }

    void calendarMonthsDaysAndCameras()
    {
        zrtest::LogCatcher log;
        host = std::make_unique<PanelHost>();
        PanelHost& h = *host;
        // Opened through the folder dialog with the path set in initTestCase.
        QVERIFY(openExport(h, exportPath));

        QCOMPARE(h.prop(QStringLiteral("folderButton"), "text").toString(),
                 QStringLiteral("/zrnova_aaaa-bbbb-cccc-0015"));
        // Cancelling the dialog now keeps the open export and its days.
        const int answered = answerer->count();
        QVERIFY(h.chooseFolder(*answerer, QString()));
        QVERIFY(QTest::qWaitFor([&] { return answerer->count() > answered; }, 30000));
        QVERIFY(settle(h));
        QCOMPARE(h.prop(QStringLiteral("folderButton"), "text").toString(),
                 QStringLiteral("/zrnova_aaaa-bbbb-cccc-0015"));
        QCOMPARE(h.controller->get_root_directory(), exportPath);
        // The last day is selected and its month shown.
        QCOMPARE(h.controller->selected_date(), QStringLiteral("2025-04-10"));
        QCOMPARE(h.selectedCalendarDay(), QStringLiteral("2025-04-10"));
        QCOMPARE(h.text(QStringLiteral("calendarTitle")), QStringLiteral("Avril 2025"));
        QCOMPARE(h.calendarDayNames(), QStringList({"L", "M", "M", "J", "V", "S", "D"}));
        // 1 April 2025 is a Tuesday: one blank before it.
        QVERIFY(h.item(QStringLiteral("blank_0")));
        QVERIFY(!h.item(QStringLiteral("blank_1")));
        // The selected day's colour.
        QCOMPARE(h.prop(QStringLiteral("day_2025-04-10"), "color").value<QColor>(), QColor("#2196F3"));
        QVERIFY(h.prop(QStringLiteral("day_2025-04-10"), "available").toBool());
        // The 11th has no folder in the export, so it is not available.
        QVERIFY(!h.prop(QStringLiteral("day_2025-04-11"), "available").toBool());

        // The first camera of the day is selected.
        QVERIFY(waitText(h, QStringLiteral("buttonCameraText"), QStringLiteral("Camera 1")));
        QCOMPARE(h.controller->selected_camera(), QStringLiteral("Camera 1"));
        QVERIFY(h.prop(QStringLiteral("regenerateButton"), "enabled").toBool());

        // Month arrows skip the months without recordings.
        QVERIFY(!h.prop(QStringLiteral("calendarNext"), "active").toBool());
        // March holds nothing, so one step back from April lands on February.
        QVERIFY(h.click(QStringLiteral("calendarPrevious")));
        QCOMPARE(h.text(QStringLiteral("calendarTitle")), QStringLiteral("Février 2025"));
        QVERIFY(h.click(QStringLiteral("calendarPrevious")));
        QCOMPARE(h.text(QStringLiteral("calendarTitle")), QStringLiteral("Janvier 2025"));
        // January is the first month with recordings, so the arrow is inactive and the click below
        // changes nothing.
        QVERIFY(!h.prop(QStringLiteral("calendarPrevious"), "active").toBool());
        QVERIFY(h.click(QStringLiteral("calendarPrevious")));
        QCOMPARE(h.text(QStringLiteral("calendarTitle")), QStringLiteral("Janvier 2025"));
        // Two steps forward go from January through February to April, again skipping March.
        QVERIFY(h.click(QStringLiteral("calendarNext")));
        QVERIFY(h.click(QStringLiteral("calendarNext")));
        QCOMPARE(h.text(QStringLiteral("calendarTitle")), QStringLiteral("Avril 2025"));
        QVERIFY(h.click(QStringLiteral("calendarPrevious")));
        QVERIFY(h.click(QStringLiteral("calendarPrevious")));
        QCOMPARE(h.text(QStringLiteral("calendarTitle")), QStringLiteral("Janvier 2025"));

        // A day without recordings does not react.
        QVERIFY(h.click(QStringLiteral("day_2025-01-15")));
        QCOMPARE(h.selectedCalendarDay(), QStringLiteral("2025-04-10"));
        QCOMPARE(h.controller->selected_date(), QStringLiteral("2025-04-10"));

        // Another camera, chosen on the 30th, is kept on the 31st.
        QVERIFY(chooseDay(h, QStringLiteral("2025-01-30")));
        QCOMPARE(h.selectedCalendarDay(), QStringLiteral("2025-01-30"));
        QCOMPARE(h.controller->selected_date(), QStringLiteral("2025-01-30"));
        QVERIFY(waitText(h, QStringLiteral("buttonCameraText"), QStringLiteral("Camera 1")));

        // Picked through the drop-down by name, as the operator does.
        QVERIFY(h.chooseCamera(QStringLiteral("Camera 2")));
        QVERIFY(waitText(h, QStringLiteral("buttonCameraText"), QStringLiteral("Camera 2")));
        QCOMPARE(h.controller->selected_camera(), QStringLiteral("Camera 2"));

        // The next day has camera 2 too: it stays selected.
        QVERIFY(chooseDay(h, QStringLiteral("2025-01-31")));
        QCOMPARE(h.controller->selected_date(), QStringLiteral("2025-01-31"));
        QCOMPARE(h.controller->selected_camera(), QStringLiteral("Camera 2"));
        QCOMPARE(h.text(QStringLiteral("buttonCameraText")), QStringLiteral("Camera 2"));

        // Keys: Right moves one day and into February; nothing is chosen before Return.
        QVERIFY(chooseDay(h, QStringLiteral("2025-01-31")));
        h.view->setFocus();
        // Key clicks go to the item with active focus, so the test waits until the grid has it.
        QVERIFY(QTest::qWaitFor([&] { return h.item(QStringLiteral("calendarGrid"))->hasActiveFocus(); }, 30000));
        // 31 January plus one day is 1 February, and the title follows into February; the
        // controller keeps the 31st because nothing is chosen before Return.
        QTest::keyClick(h.view, Qt::Key_Right);
        QCOMPARE(h.selectedCalendarDay(), QStringLiteral("2025-02-01"));
        QCOMPARE(h.text(QStringLiteral("calendarTitle")), QStringLiteral("Février 2025"));
        QCOMPARE(h.controller->selected_date(), QStringLiteral("2025-01-31"));
        // Two days back from 1 February gives 30 January, and the title returns to January.
        QTest::keyClick(h.view, Qt::Key_Left);
        QTest::keyClick(h.view, Qt::Key_Left);
        QCOMPARE(h.selectedCalendarDay(), QStringLiteral("2025-01-30"));
        QCOMPARE(h.text(QStringLiteral("calendarTitle")), QStringLiteral("Janvier 2025"));
        // Up moves a week back: 30 − 7 = 23 January.
        QTest::keyClick(h.view, Qt::Key_Up);
        QCOMPARE(h.selectedCalendarDay(), QStringLiteral("2025-01-23"));
        // Seven days before lies in December, which holds nothing: no move.
        QTest::keyClick(h.view, Qt::Key_Up);
        // Three more weeks back: 23, 16, 9, then 2 January.
        QTest::keyClick(h.view, Qt::Key_Up);
        QTest::keyClick(h.view, Qt::Key_Up);
        QCOMPARE(h.selectedCalendarDay(), QStringLiteral("2025-01-02"));
        // 2 January minus seven days is 26 December 2024, in a month with no recordings, so the
        // day stays the 2nd.
        QTest::keyClick(h.view, Qt::Key_Up);
        QCOMPARE(h.selectedCalendarDay(), QStringLiteral("2025-01-02"));
        // Down into February reaches a day without recordings; Return chooses it all the same.
        for (int i = 0; i < 5; ++i)
            QTest::keyClick(h.view, Qt::Key_Down);
        QCOMPARE(h.selectedCalendarDay(), QStringLiteral("2025-02-06"));
        QCOMPARE(h.text(QStringLiteral("calendarTitle")), QStringLiteral("Février 2025"));
        // Created before Return so the error that follows is caught.
        QSignalSpy failed(h.controller, &ZRPlayerInferfaceController::camerasForDateError);
        // Return sets the controller's day at once, even for a day without recordings.
        QTest::keyClick(h.view, Qt::Key_Return);
        QCOMPARE(h.controller->selected_date(), QStringLiteral("2025-02-06"));
        // Loading the cameras of a day without recordings fails, and the panel logs the failure.
        QVERIFY(QTest::qWaitFor([&] { return failed.count() > 0; }, 60000));
        QVERIFY(log.waitFor(QStringLiteral("[HomePanel] Erreur lors du chargement des caméras :")));
        // No camera: "Aucune caméra", a chooser that does not open, no regeneration; the
        // calendar stays usable.
        QVERIFY(waitText(h, QStringLiteral("buttonCameraText"), QStringLiteral("Aucune caméra")));
        // The combo is disabled, the rebuild button too, but the calendar stays enabled so another
        // day can be picked.
        QVERIFY(!h.prop(QStringLiteral("buttonCameraCombo"), "enabled").toBool());
        QVERIFY(!h.prop(QStringLiteral("regenerateButton"), "enabled").toBool());
        QVERIFY(h.prop(QStringLiteral("homePanel"), "calendarEnabled").toBool());
        QVERIFY(h.click(QStringLiteral("cameraChooser")));
        QVERIFY(h.cameraPopup());
        QVERIFY(!h.cameraPopup()->property("visible").toBool());

        // Camera 2 is not recorded on the April day: the first camera is taken, with a warning.
        QVERIFY(h.click(QStringLiteral("calendarPrevious")));
        QVERIFY(chooseDay(h, QStringLiteral("2025-01-31")));
        QCOMPARE(h.controller->selected_camera(), QStringLiteral("Camera 2"));
        // Two steps forward reach April again.
        QVERIFY(h.click(QStringLiteral("calendarNext")));
        QVERIFY(h.click(QStringLiteral("calendarNext")));
        // Cleared so that waitFor finds the line printed for this day only.
        log.clear();
        QVERIFY(h.click(QStringLiteral("day_2025-04-10")));
        // The panel falls back to the first camera and logs that the previous camera was not
        // found.
        QVERIFY(log.waitFor(QStringLiteral("[HomePanel] Caméra précédente non trouvée. Sélection de la première caméra par défaut."), 60000));
        QVERIFY(waitText(h, QStringLiteral("buttonCameraText"), QStringLiteral("Camera 1")));
        QCOMPARE(h.controller->selected_camera(), QStringLiteral("Camera 1"));
    }

    // The chooser lists the day's cameras by number, the same each time the day is chosen:
    // cameras 2, 10 and 1 read 1, 2, 10 (not 1, 10, 2 as text), and the first is the one
    // shown. The day is chosen again under another hash seed, as at another start.
    void camerasByNumber()
    {
        // Camera ids given out of order, one with two digits, so sorting by text and by number
        // give different lists.
        const zrtest::GeneratedExport three = generator.generate(
            {"--id", "aaaa-bbbb-cccc-0017", "--camera-ids", "2,10,1", "--minutes", "1", "--size", "64x36", "--fps", "5"});
        QVERIFY2(three.ok, qPrintable(three.error));
        host = std::make_unique<PanelHost>();
        PanelHost& h = *host;
        QVERIFY(openExport(h, three.exportPath));
        // Ordered by camera number: 1, 2, 10.
        const QStringList expected{"Camera 1", "Camera 2", "Camera 10"};
        // Reads the combo's entries through its own textAt(), in list order; an empty list when
        // the combo is missing.
        auto listed = [&] {
            QQuickItem* combo = h.item(QStringLiteral("buttonCameraCombo"));
            QStringList out;
            for (int i = 0; combo && i < combo->property("count").toInt(); ++i) {
                QString text;
                QMetaObject::invokeMethod(combo, "textAt", Q_RETURN_ARG(QString, text), Q_ARG(int, i));
                out << text;
            }
            return out;
        };
        QCOMPARE(listed(), expected);
        QVERIFY(waitText(h, QStringLiteral("buttonCameraText"), QStringLiteral("Camera 1")));
        // Each round draws a new random global seed for hashes made afterwards, so an order taken
        // from hash iteration would differ between rounds; six rounds make a lucky match unlikely.
        for (int round = 0; round < 6; ++round) {
            QHashSeed::resetRandomGlobalSeed();
            QVERIFY(chooseDay(h, three.days.first()));
            QCOMPARE(listed(), expected);
        }
        // What the drop-down shows, row by row.
        QVERIFY(h.click(QStringLiteral("cameraChooser")));
        QObject* popup = h.cameraPopup();
        QVERIFY(popup && QTest::qWaitFor([&] { return popup->property("opened").toBool(); }, 30000));
        for (int row = 0; row < expected.size(); ++row) {
            const QString name = QStringLiteral("buttonCameraRow%1").arg(row);
            QVERIFY(h.waitItem(name));
            QStringList texts;
            // A row's text lives in its descendant items, so every visible non-empty text under
            // the row is collected and the expected name must be among them.
            for (QQuickItem* child : h.item(name)->findChildren<QQuickItem*>())
                if (child->isVisible() && !child->property("text").toString().isEmpty())
                    texts << child->property("text").toString();
            QVERIFY2(texts.contains(expected.at(row)), qPrintable(name + ": " + texts.join(", ")));
        }
        // Escape closes the drop-down; the wait for it to be hidden keeps the closing from
        // overlapping the host's teardown in cleanup().
        QTest::keyClick(h.view, Qt::Key_Escape);
        QVERIFY(QTest::qWaitFor([&] { return !popup->property("visible").toBool(); }, 30000));
    }

    void indexingStatusBlocksInputAndEnds()
    {
        // A new export: its day has no index yet. A second day holds a camera but no recording,
        // so its index cannot be built.
        const zrtest::GeneratedExport fresh = generator.generate(
            {"--days", "2", "--cameras", "1", "--minutes", "1", "--size", "192x108", "--seed", "21"});
        QVERIFY2(fresh.ok, qPrintable(fresh.error));
        // The second day folder is the one stripped below.
        const QString emptyDay = fresh.dayFolders.at(1);
        // Removes every file of camera 1 on that day except the .zrnfo ones, leaving a camera
        // folder with no recording.
        for (const QFileInfo& file : QDir(emptyDay + QStringLiteral("/cam000001")).entryInfoList(QDir::Files)) {
            if (!file.fileName().endsWith(QLatin1String(".zrnfo")))
                QVERIFY(QFile::remove(file.absoluteFilePath()));
        }
        // The day's hash.json goes too.
        QVERIFY(QFile::remove(emptyDay + QStringLiteral("/hash.json")));
        // Open the first day: the last one would fail at once.
        QVERIFY(QDir().rename(emptyDay, fresh.exportPath + QStringLiteral("/2025-03-13")));

        zrtest::LogCatcher log;
        host = std::make_unique<PanelHost>();
        PanelHost& h = *host;

        // While the index is rebuilt: blinking text, busy overlay, and a click on the
        // calendar's day goes nowhere.
        struct Seen { bool visible = false; QString text; bool indexing = false; bool overlay = false; int cursor = -1; };
        QList<Seen> seen;
        // Runs synchronously inside the controller's emit, so it sees the page exactly as it is
        // when the rebuild starts.
        connect(h.controller, &ZRPlayerInferfaceController::startIndexGeneration, this, [&] {
            Seen now;
            now.visible = h.prop(QStringLiteral("indexStatusText"), "visible").toBool();
            now.text = h.text(QStringLiteral("indexStatusText"));
            now.indexing = h.prop(QStringLiteral("homePanel"), "indexing").toBool();
            QQuickItem* overlay = h.item(QStringLiteral("indexingOverlay"));
            now.overlay = overlay && overlay->isVisible() && overlay->width() == h.item(QStringLiteral("homePanel"))->width();
            now.cursor = overlay ? int(overlay->cursor().shape()) : -1;
            seen << now;
            // A click on the 14th while the rebuild runs; the log count below shows it started no
            // listing.
            if (QQuickItem* day = h.item(QStringLiteral("day_2025-03-14"))) {
                const QPoint at = day->mapToScene(QPointF(day->width() / 2, day->height() / 2)).toPoint();
                QTest::mouseClick(h.view, Qt::LeftButton, Qt::NoModifier, at);
            }
        });
        // Counts finished rebuilds from here on.
        QSignalSpy generated(h.controller, &ZRPlayerInferfaceController::indexGenerated);
        QVERIFY(openExport(h, fresh.exportPath));
        // The export's last day is opened, as planned by the rename above.
        QCOMPARE(h.controller->selected_date(), QStringLiteral("2025-03-14"));
        // Recordings in one month only: no arrow leads anywhere, the title is grey.
        QVERIFY(!h.prop(QStringLiteral("calendarPrevious"), "active").toBool());
        QVERIFY(!h.prop(QStringLiteral("calendarNext"), "active").toBool());
        // A grey title when no arrow leads to another month.
        QCOMPARE(h.prop(QStringLiteral("calendarTitle"), "color").value<QColor>(), QColor("#9e9e9e"));
        QCOMPARE(h.text(QStringLiteral("calendarTitle")), QStringLiteral("Mars 2025"));
        // Exactly one rebuild ran on opening, and the lambda saw the blinking text, the indexing
        // flag, a full-width overlay and a busy cursor.
        QCOMPARE(seen.size(), 1);
        QVERIFY(seen.first().visible);
        QCOMPARE(seen.first().text, QStringLiteral("Indexation en cours..."));
        QVERIFY(seen.first().indexing);
        QVERIFY(seen.first().overlay);
        QCOMPARE(seen.first().cursor, int(Qt::BusyCursor));
        QCOMPARE(generated.count(), 1);
        // The day was listed twice (before and after the rebuild), never for the blocked click.
        QCOMPARE(log.count(QStringLiteral("ZRPlayer Interface Controller :: get cameras for date async")), 2);
        QVERIFY(waitText(h, QStringLiteral("indexStatusText"), QStringLiteral("Indexation terminée")));
        // The success message is shown in white, and the page takes input again.
        QCOMPARE(h.prop(QStringLiteral("indexStatusText"), "color").value<QColor>(), QColor("white"));
        QVERIFY(h.prop(QStringLiteral("indexStatusText"), "visible").toBool());
        QVERIFY(!h.prop(QStringLiteral("indexingOverlay"), "visible").toBool());
        QVERIFY(h.prop(QStringLiteral("regenerateButton"), "enabled").toBool());
        // The result shows for five seconds, then fades out (seen below, on a shorter pause:
        // the test waits for the fade-out, not for the clock).
        QObject* resultPause = h.root()->findChild<QObject*>(QStringLiteral("indexResultPause"));
        QVERIFY(resultPause);
        // Five seconds before the result fades out.
        QCOMPARE(resultPause->property("duration").toInt(), 5000);

        // A day whose index cannot be built: failure shown, input given back, and the day is
        // not listed and rebuilt over and over. Each rebuild reports its end and its failure;
        // once every rebuild started has done both and neither a listing nor a rebuild is under
        // way, nothing is left that could start another one.
        QSignalSpy failed(h.controller, &ZRPlayerInferfaceController::indexFailed);
        QSignalSpy rebuilds(h.controller, &ZRPlayerInferfaceController::startIndexGeneration);
        generated.clear();
        log.clear();
        // Shortened to 100 ms so the fade-out can be awaited without the five-second pause.
        resultPause->setProperty("duration", 100);
        QVERIFY(chooseDay(h, QStringLiteral("2025-03-13")));
        QVERIFY(QTest::qWaitFor([&] { return failed.count() > 0; }, 60000));
        QVERIFY(waitText(h, QStringLiteral("indexStatusText"), QStringLiteral("Échec de l’indexation")));
        QCOMPARE(h.prop(QStringLiteral("indexStatusText"), "color").value<QColor>(), QColor("red"));
        // Quiet means every rebuild started has both failed and ended and the page has settled.
        const auto quiet = [&] {
            return failed.count() == rebuilds.count() && generated.count() == rebuilds.count() && settled(h);
        };
        (void)QTest::qWaitFor([&] { return quiet() || rebuilds.count() > 2; }, 120000);
        QVERIFY2(quiet() && rebuilds.count() <= 2,
                 qPrintable(QStringLiteral("%1 rebuilds, %2 ended, %3 failed")
                                .arg(rebuilds.count()).arg(generated.count()).arg(failed.count())));
        // Each rebuild writes exactly one start line to the log.
        QCOMPARE(log.count(QStringLiteral("start regenerate index for current date")), rebuilds.count());
        // Once faded out the text is hidden but keeps the failure message.
        QVERIFY(QTest::qWaitFor([&] { return !h.prop(QStringLiteral("indexStatusText"), "visible").toBool(); }, 60000));
        QCOMPARE(h.text(QStringLiteral("indexStatusText")), QStringLiteral("Échec de l’indexation"));
        // Restored so the rest of the test sees the normal pause.
        resultPause->setProperty("duration", 5000);
        QVERIFY(!h.prop(QStringLiteral("indexingOverlay"), "visible").toBool());
        QVERIFY(h.prop(QStringLiteral("homePanel"), "calendarEnabled").toBool());
        // The folder dialog was answered at least once, when the export was opened.
        QVERIFY(answerer->count() >= 1);

        // The regeneration button on an export that went away: it cannot start, and the page
        // comes back at once instead of waiting for an end that never comes.
        QVERIFY(chooseDay(h, QStringLiteral("2025-03-14")));
        // The rebuild button is usable again on the intact day before the export is moved.
        QVERIFY(QTest::qWaitFor([&] { return h.prop(QStringLiteral("regenerateButton"), "enabled").toBool(); }, 30000));
        const QString moved = fresh.exportPath + QStringLiteral("_moved");
        // With the export moved away, the rebuild has nothing to work on.
        QVERIFY(QDir().rename(fresh.exportPath, moved));
        failed.clear();
        QVERIFY(h.click(QStringLiteral("regenerateButton")));
        QVERIFY(QTest::qWaitFor([&] { return failed.count() > 0; }, 60000));
        QVERIFY(waitText(h, QStringLiteral("indexStatusText"), QStringLiteral("Échec de l’indexation")));
        // The button and the calendar come back, and the page is not left waiting in the indexing
        // state.
        QVERIFY(QTest::qWaitFor([&] { return h.prop(QStringLiteral("regenerateButton"), "enabled").toBool()
                                             && h.prop(QStringLiteral("homePanel"), "calendarEnabled").toBool(); }, 30000));
        QVERIFY(!h.prop(QStringLiteral("homePanel"), "indexing").toBool());
        // The export goes back to its place for the last part.
        QVERIFY(QDir().rename(moved, fresh.exportPath));

        // And the button on the export in place, without the day that cannot be indexed:
        // blinking, then done.
        QVERIFY(QDir().rename(fresh.exportPath + QStringLiteral("/2025-03-13"), moved + QStringLiteral("-2025-03-13")));
        // A new spy counts only the rebuild started by the next click.
        QSignalSpy started(h.controller, &ZRPlayerInferfaceController::startIndexGeneration);
        generated.clear();
        failed.clear();
        // The lambda from above is still connected and records this rebuild into the emptied list.
        seen.clear();
        QVERIFY(h.click(QStringLiteral("regenerateButton")));
        // One rebuild, seen while blinking and indexing, ending with the success message and no
        // failure.
        QVERIFY(QTest::qWaitFor([&] { return generated.count() > 0; }, 60000));
        QCOMPARE(started.count(), 1);
        QCOMPARE(seen.size(), 1);
        QVERIFY(seen.first().visible);
        QCOMPARE(seen.first().text, QStringLiteral("Indexation en cours..."));
        QVERIFY(seen.first().indexing);
        QVERIFY(settle(h));
        QVERIFY(waitText(h, QStringLiteral("indexStatusText"), QStringLiteral("Indexation terminée")));
        QCOMPARE(failed.count(), 0);
        QVERIFY(h.prop(QStringLiteral("regenerateButton"), "enabled").toBool());
    }

    void alarmAndMarkerPagesSeek()
    {
        // Two rows the pages must leave out (an alarm without thumbnail, a tag without time)
        // and one tag without name or description.
        // Under a folder whose name has a blank, a '#' and an accent: the thumbnails' URLs must
        // still name their files.
        const QString parent = generator.tempPath() + QStringLiteral("/Exports #1 été");
        QVERIFY(QDir().mkpath(parent));
        // generateInto puts the export under this folder instead of the generator's own temporary
        // folder.
        const zrtest::GeneratedExport edge = zrtest::ExportGenerator::generateInto(
            parent, {"--days", "1", "--cameras", "2", "--minutes", "2", "--alarms", "2", "--tags", "2", "--size", "192x108",
                     "--seed", "33"});
        QVERIFY2(edge.ok, qPrintable(edge.error));
        // Camera 1's files of the only day, where the extra alarm image and tag files go.
        const QString media = edge.dayFolders.first() + QStringLiteral("/cam000001/");
        // An extra image in camera 1's folder, named in the same pattern as the alarm files; the
        // alarm page must still show only the two generated tiles.
        QVERIFY(QFile::copy(edge.cameras.first().alarms.first().image, media + QStringLiteral("1_95_20250314_080045.jpg")));
        // encrypt_to_file returns 1 when it wrote the file, which the checks below expect.
        Encrypt cipher;
        // A tag with time and camera but no name or description: it is listed at 08:01:50 with the
        // default text "Marqueur - Marqueur standard".
        QCOMPARE(cipher.encrypt_to_file(R"({"tag_id":"90","tag_datetime":"20250314080150","tag_cam_id":1})",
                                        media + QStringLiteral("1_90_20250314_080150.zrtag")), 1);
        // A tag with a name but no tag_datetime: the markers page leaves it out, so three rows
        // remain.
        QCOMPARE(cipher.encrypt_to_file(R"({"tag_id":"91","tag_cam_id":1,"tag_name":"Sans heure"})",
                                        media + QStringLiteral("1_91_20250314_080151.zrtag")), 1);

        host = std::make_unique<PanelHost>();
        PanelHost& h = *host;
        QVERIFY(openExport(h, edge.exportPath));
        // The export may open on another camera; the alarms and tags added above belong to camera
        // 1.
        if (h.controller->selected_camera() != QLatin1String("Camera 1"))
            QVERIFY(h.chooseCamera(QStringLiteral("Camera 1")));
        QVERIFY(QTest::qWaitFor([&] { return h.controller->selected_camera() == QLatin1String("Camera 1"); }, 30000));

        QVERIFY(h.click(QStringLiteral("tabAlarms")));
        QVERIFY(h.waitItem(QStringLiteral("alarmTile_0")));
        QVERIFY(h.waitItem(QStringLiteral("alarmTile_1")));
        // The extra image gave no third tile.
        QVERIFY(!h.item(QStringLiteral("alarmTile_2")));
        // Two tiles fit: no scroll track.
        QVERIFY(QTest::qWaitFor([&] { return !h.prop(QStringLiteral("alarmScrollTrack"), "visible").toBool(); }, 30000));
        QQuickItem* tile = h.item(QStringLiteral("alarmTile_0"));
        // Tiles are 8 px narrower than the list and 16:9: a 320 px wide tile is 180 px high.
        QCOMPARE(tile->width(), h.item(QStringLiteral("alarmList"))->width() - 8);
        QCOMPARE(tile->height(), tile->width() * 9 / 16);

        // The thumbnails load from their files.
        QVERIFY(QTest::qWaitFor([&] { return h.prop(QStringLiteral("alarmThumbnail_0"), "status").toInt() == 1
                                             && h.prop(QStringLiteral("alarmThumbnail_1"), "status").toInt() == 1; }, 30000));
        const QList<zrtest::GeneratedAlarm> alarms = edge.camera(1)->alarms;
        QCOMPARE(alarms.size(), 2);
        for (int i = 0; i < 2; ++i) {
            // Stamps are yyyyMMddHHmmss, so characters 8–13 are the time: 20250314080150 reads
            // 08:01:50.
            const QString stamp = alarms.at(i).datetime;
            QCOMPARE(h.text(QStringLiteral("alarmDate_%1").arg(i)), QStringLiteral("2025-03-14"));
            QCOMPARE(h.text(QStringLiteral("alarmTime_%1").arg(i)),
                     stamp.mid(8, 2) + QLatin1Char(':') + stamp.mid(10, 2) + QLatin1Char(':') + stamp.mid(12, 2));
        }

        // A tile plays from the alarm's time: the display shows that frame.
        const auto shownSecond = [&h]() {
            const zrtest::FrameMarker marker = zrtest::readFrameMarker(h.canvas->current_image());
            return marker.found ? marker.cameraId * 100000 + marker.msOfDay() / 1000 : -1;
        };
        // The same key computed from a stamp, to compare with what the display shows.
        const auto secondOf = [](int camera, const QString& stamp) {
            return camera * 100000 + QTime::fromString(stamp.mid(8), QStringLiteral("HHmmss")).msecsSinceStartOfDay() / 1000;
        };
        // The second tile first, then the first, so the second seek has to move the display back.
        QVERIFY(h.click(QStringLiteral("alarmTile_1")));
        QVERIFY2(QTest::qWaitFor([&] { return shownSecond() == secondOf(1, alarms.at(1).datetime); }, 60000),
                 qPrintable(QString::number(shownSecond())));
        QVERIFY(h.click(QStringLiteral("alarmTile_0")));
        QVERIFY2(QTest::qWaitFor([&] { return shownSecond() == secondOf(1, alarms.at(0).datetime); }, 60000),
                 qPrintable(QString::number(shownSecond())));

        // Markers: generated tags with their texts, a tag without texts gets the defaults,
        // a tag without time is left out.
        QVERIFY(h.click(QStringLiteral("tabMarkers")));
        // Two generated tags plus tag 90 make three rows; tag 91 is left out.
        QVERIFY(h.waitItem(QStringLiteral("markerRow_2")));
        QVERIFY(!h.item(QStringLiteral("markerRow_3")));
        QCOMPARE(h.text(QStringLiteral("markerDate_0")), QStringLiteral("2025-03-14"));
        QStringList times;
        QStringList texts;
        for (int i = 0; i < 3; ++i) {
            times << h.text(QStringLiteral("markerTime_%1").arg(i));
            texts << h.text(QStringLiteral("markerText_%1").arg(i));
        }
        QVERIFY2(texts.contains(QStringLiteral("Marqueur - Marqueur standard")), qPrintable(texts.join(" | ")));
        QCOMPARE(times.at(texts.indexOf(QStringLiteral("Marqueur - Marqueur standard"))), QStringLiteral("08:01:50"));
        // If tag 90's row is row 0, a generated tag is at row 1, otherwise at row 0.
        const int generatedRow = times.indexOf(QStringLiteral("08:01:50")) == 0 ? 1 : 0;
        // Generated tags read "Tag …" followed by " - " and their description.
        QVERIFY(texts.at(generatedRow).startsWith(QStringLiteral("Tag ")));
        QVERIFY(texts.at(generatedRow).contains(QStringLiteral(" - ")));
        QQuickItem* row = h.item(QStringLiteral("markerRow_0"));
        // Marker rows are 120 px high.
        QCOMPARE(row->height(), 120.0);

        // A row plays from its time, here in the second recording.
        const int markerRow = texts.indexOf(QStringLiteral("Marqueur - Marqueur standard"));
        // The row of tag 90, wherever the list put it.
        QVERIFY(h.click(QStringLiteral("markerRow_%1").arg(markerRow)));
        QVERIFY2(QTest::qWaitFor([&] { return shownSecond() == secondOf(1, QStringLiteral("20250314080150")); }, 60000),
                 qPrintable(QString::number(shownSecond())));

        // Another camera: both pages follow.
        QVERIFY(h.chooseCamera(QStringLiteral("Camera 2")));
        QVERIFY(QTest::qWaitFor([&] { return h.controller->selected_camera() == QLatin1String("Camera 2"); }, 30000));
        // Camera 2 has only its two generated tags, so the third row disappears first.
        QVERIFY(QTest::qWaitFor([&] { return !h.item(QStringLiteral("markerRow_2")); }, 30000));
        const QList<zrtest::GeneratedTag> tags2 = edge.camera(2)->tags;
        // The list is emptied, then filled with the new camera's tags.
        const QString firstTag2 =
            QTime::fromString(tags2.first().datetime.mid(8), QStringLiteral("HHmmss")).toString(QStringLiteral("HH:mm:ss"));
        // Polls for the first row of camera 2, since the list is emptied before it is filled
        // again.
        QVERIFY2(QTest::qWaitFor([&] { return h.text(QStringLiteral("markerTime_0")) == firstTag2; }, 30000),
                 qPrintable(h.text(QStringLiteral("markerTime_0"))));
        QVERIFY(h.click(QStringLiteral("tabAlarms")));
        // The alarms page reloads for camera 2 too, and its first tile shows camera 2's first
        // alarm time.
        QVERIFY(h.waitItem(QStringLiteral("alarmTime_0")));
        QCOMPARE(h.text(QStringLiteral("alarmTime_0")),
                 QTime::fromString(edge.camera(2)->alarms.first().datetime.mid(8), QStringLiteral("HHmmss"))
                     .toString(QStringLiteral("HH:mm:ss")));

        // The round button opens the alarm's full image in the viewer.
        QVERIFY(h.controller->metaObject()->indexOfMethod("open_alarm_popup(QString)") >= 0);
        QVERIFY(h.click(QStringLiteral("alarmImageButton_0")));
        AlarmViewer* viewer = nullptr;
        // Searches the top-level widgets for a visible viewer; when there are several, the last
        // one found is kept.
        QVERIFY(QTest::qWaitFor([&] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                if (auto* v = qobject_cast<AlarmViewer*>(w); v && v->isVisible())
                    viewer = v;
            }
            return viewer != nullptr;
        }, 30000));
        // Deleted here, so the viewer does not outlive the test.
        delete viewer;
    }

    void foldsAndUnfolds()
    {
        host = std::make_unique<PanelHost>();
        PanelHost& h = *host;
        QQuickItem* root = h.root();
        QVERIFY(root);
        // The signal is declared in QML, so the spy connects to it by name.
        QSignalSpy states(root, SIGNAL(panelStateChanged(bool)));
        QVERIFY(h.waitItem(QStringLiteral("foldButton")));
        // The width set by the host's setFixedWidth before any folding.
        QCOMPARE(root->width(), 350.0);
        QVERIFY(h.prop(QStringLiteral("tabHome"), "checked").toBool());
        // The current tab has a white border.
        QCOMPARE(h.prop(QStringLiteral("tabHome"), "borderColor").value<QColor>(), QColor("white"));

        QVERIFY(h.click(QStringLiteral("tabAlarms")));
        // Switching tabs does not change the panel's state.
        QCOMPARE(states.count(), 0);
        QCOMPARE(h.prop(QStringLiteral("tabBar"), "currentIndex").toInt(), 1);
        QVERIFY(h.waitItem(QStringLiteral("alarmsPanel")));
        // Only the current page is visible.
        QVERIFY(!h.item(QStringLiteral("homePanel"))->isVisible());
        // A second click on the current tab leaves it current.
        QVERIFY(h.click(QStringLiteral("tabAlarms")));
        QVERIFY(h.prop(QStringLiteral("tabAlarms"), "checked").toBool());
        QVERIFY(!h.prop(QStringLiteral("tabHome"), "checked").toBool());

        // Folding: home page current, 100 px, only the column of tabs.
        QVERIFY(h.click(QStringLiteral("foldButton")));
        // One state change, reported as closed.
        QCOMPARE(states.count(), 1);
        QCOMPARE(states.last().first().toBool(), false);
        QVERIFY(!root->property("panelOpen").toBool());
        // Folding makes the home page current again.
        QCOMPARE(h.prop(QStringLiteral("tabBar"), "currentIndex").toInt(), 0);
        // The root follows the 100 px collapsedWidth through onPanelStateChanged and
        // SizeRootObjectToView.
        QVERIFY(QTest::qWaitFor([&] { return root->width() == 100.0; }, 30000));
        QVERIFY(QTest::qWaitFor([&] { return !h.item(QStringLiteral("contentArea"))->isVisible(); }, 30000));
        QVERIFY(!h.item(QStringLiteral("navigationRow"))->isVisible());
        // The folded column fades in to full opacity.
        QVERIFY(QTest::qWaitFor([&] { return h.prop(QStringLiteral("foldedColumn"), "opacity").toDouble() == 1.0; }, 30000));
        QQuickItem* home = h.item(QStringLiteral("foldedTabHome"));
        QQuickItem* alarms = h.item(QStringLiteral("foldedTabAlarms"));
        QQuickItem* markers = h.item(QStringLiteral("foldedTabMarkers"));
        QVERIFY(home && alarms && markers);
        // 20 px between the bottom of the home tab and the top of the alarms tab.
        QCOMPARE(alarms->mapToScene(QPointF(0, 0)).y() - home->mapToScene(QPointF(0, home->height())).y(), 20.0);
        // The tabs are centred in the 100 px strip, at x = 50.
        QCOMPARE(home->mapToScene(QPointF(home->width() / 2, 0)).x(), 50.0);

        // A tab of the strip unfolds the panel on its page.
        QVERIFY(h.click(QStringLiteral("foldedTabMarkers")));
        // The tab of the strip emits the second change, reported as open.
        QCOMPARE(states.count(), 2);
        QCOMPARE(states.last().first().toBool(), true);
        QVERIFY(root->property("panelOpen").toBool());
        // Back to the 350 px expandedWidth, on the markers page.
        QVERIFY(QTest::qWaitFor([&] { return root->width() == 350.0; }, 30000));
        QVERIFY(h.waitItem(QStringLiteral("markersPanel")));
        QVERIFY(h.waitItem(QStringLiteral("cameraChooser")));
        QVERIFY(QTest::qWaitFor([&] { return h.prop(QStringLiteral("tabMarkers"), "checked").toBool(); }, 30000));
        QVERIFY(!h.prop(QStringLiteral("tabHome"), "checked").toBool());
        // The folded column is hidden or still fading out.
        QVERIFY(!h.item(QStringLiteral("foldedColumn"))->isVisible() || h.prop(QStringLiteral("foldedColumn"), "opacity").toDouble() < 1.0);
    }

    void startsWithoutController()
    {
        zrtest::LogCatcher log;
        // Default AppInfo and no controller properties at all.
        host = std::make_unique<PanelHost>(nullptr, false);
        PanelHost& h = *host;
        QVERIFY(h.root());
        // Printed while the panel loads, so it is in the log right after the constructor.
        QVERIFY(log.contains(QStringLiteral("[SidePanel] videoWidget global INEXISTANT dans ce contexte !")));
        // The markers page reports the missing videoWidget later, so this line is awaited.
        QVERIFY(log.waitFor(QStringLiteral("[MarkersPanel] videoWidget non valide")));
        QVERIFY(h.waitItem(QStringLiteral("folderButton")));
        QCOMPARE(h.prop(QStringLiteral("folderButton"), "text").toString(), QStringLiteral("Aucun dossier sélectionné"));
        // Tabs still switch without a controller.
        QVERIFY(h.click(QStringLiteral("tabAlarms")));
        QVERIFY(h.waitItem(QStringLiteral("alarmsPanel")));
        QVERIFY(h.click(QStringLiteral("tabHome")));
    }

    void longListsScroll()
    {
        // One camera with six alarms and nine tags, too many rows for either list.
        const zrtest::GeneratedExport many = generator.generate(
            {"--days", "1", "--cameras", "1", "--minutes", "2", "--alarms", "6", "--tags", "9", "--size", "192x108",
             "--seed", "44"});
        QVERIFY2(many.ok, qPrintable(many.error));
        host = std::make_unique<PanelHost>();
        PanelHost& h = *host;
        QVERIFY(openExport(h, many.exportPath));

        QVERIFY(h.click(QStringLiteral("tabMarkers")));
        QVERIFY(h.waitItem(QStringLiteral("markerRow_0")));
        QQuickItem* list = h.item(QStringLiteral("markerList"));
        // Nine tags give nine rows.
        QVERIFY(QTest::qWaitFor([&] { return list->property("count").toInt() == 9; }, 30000));
        QVERIFY(list->property("contentHeight").toDouble() > list->height());
        // The track becomes fully opaque when the content is taller than the list.
        QVERIFY(QTest::qWaitFor([&] { return h.prop(QStringLiteral("markerScrollTrack"), "opacity").toDouble() == 1.0; }, 30000));
        QQuickItem* thumb = nullptr;
        // The thumb is a direct child of the track, found by name.
        for (QQuickItem* child : h.item(QStringLiteral("markerScrollTrack"))->childItems()) {
            if (child->objectName() == QLatin1String("scrollThumb"))
                thumb = child;
        }
        QVERIFY(thumb);
        // At least 40 px tall, however long the list.
        QVERIFY(thumb->height() >= 40);
        // The list starts at its top.
        QCOMPARE(list->property("contentY").toDouble(), list->property("originY").toDouble());

        // One wheel notch over the track scrolls 60 px; the end is a stop.
        h.wheel(QStringLiteral("markerScrollTrack"), -120);
        QCOMPARE(list->property("contentY").toDouble() - list->property("originY").toDouble(), 60.0);
        // Forty more notches go far beyond the end, and contentY stops at contentHeight − height.
        for (int i = 0; i < 40; ++i)
            h.wheel(QStringLiteral("markerScrollTrack"), -120);
        const double maxY = list->property("contentHeight").toDouble() - list->height();
        QCOMPARE(list->property("contentY").toDouble() - list->property("originY").toDouble(), maxY);
        // As many notches back return exactly to the top.
        for (int i = 0; i < 40; ++i)
            h.wheel(QStringLiteral("markerScrollTrack"), 120);
        QCOMPARE(list->property("contentY").toDouble() - list->property("originY").toDouble(), 0.0);

        // Dragging the thumb scrolls in proportion to the track (once the thumb has slid back
        // to the top).
        QVERIFY(QTest::qWaitFor([&] { return thumb->y() == 0.0; }, 30000));
        const double trackHeight = h.item(QStringLiteral("markerScrollTrack"))->height();
        const double before = list->property("contentY").toDouble();
        const QPoint grab = thumb->mapToScene(QPointF(thumb->width() / 2, thumb->height() / 2)).toPoint();
        QTest::mouseMove(h.view, grab);
        QTest::mousePress(h.view, Qt::LeftButton, Qt::NoModifier, grab);
        // Ten moves of 10 px each, with the left button held, drag the thumb 100 px down.
        for (int step = 1; step <= 10; ++step) {
            const QPoint at = grab + QPoint(0, 10 * step);
            QMouseEvent move(QEvent::MouseMove, at, h.view->mapToGlobal(at), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(h.view, &move);
        }
        QTest::mouseRelease(h.view, Qt::LeftButton, Qt::NoModifier, grab + QPoint(0, 100));
        // The list scrolls by the drag's share of the track times the content height: 100 px on a
        // 500 px track over 1200 px of content is 240 px, within 2 px.
        const double expected = 100.0 / trackHeight * list->property("contentHeight").toDouble();
        QVERIFY2(qAbs(list->property("contentY").toDouble() - before - expected) < 2.0,
                 qPrintable(QStringLiteral("%1 %2 %3").arg(before).arg(list->property("contentY").toDouble()).arg(expected)));

        // Alarms: six tiles do not fit either.
        QVERIFY(h.click(QStringLiteral("tabAlarms")));
        QVERIFY(h.waitItem(QStringLiteral("alarmTile_0")));
        // Six tiles overflow the alarm list too, so its track shows.
        QVERIFY(QTest::qWaitFor([&] { return h.prop(QStringLiteral("alarmScrollTrack"), "opacity").toDouble() == 1.0; }, 30000));
    }

    void inTheMainWindow()
    {
        const zrtest::GeneratedExport one = generator.generate(
            {"--days", "1", "--cameras", "1", "--minutes", "1", "--alarms", "1", "--size", "192x108", "--seed", "55"});
        QVERIFY2(one.ok, qPrintable(one.error));

        // The real main window, shown at 1600 × 900 and waited for until exposed.
        auto window = std::make_unique<ZR_Player_qmlpresentation>(nullptr);
        window->setMinimumSize(1600, 900);
        window->resize(1600, 900);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get(), 30000));
        // Borrowed panel: the host deletes nothing.
        host = std::make_unique<PanelHost>(window.get());
        PanelHost& h = *host;
        QVERIFY(h.root());
        QVERIFY(h.waitItem(QStringLiteral("foldButton")));
        // The window's splitter gives the panel 350 px.
        QCOMPARE(window->get_splitter()->sizes().first(), 350);

        // The window follows the panel: 100 px folded, 350 px open.
        QVERIFY(h.click(QStringLiteral("foldButton")));
        // Folded, the splitter gives the panel 100 px, and the display takes the rest minus the
        // handle: 1600 − 100 − 5 = 1495 with a 5 px handle.
        QVERIFY(QTest::qWaitFor([&] { return window->get_splitter()->sizes().first() == 100; }, 30000));
        QCOMPARE(window->get_splitter()->sizes().at(1), window->width() - 100 - window->get_splitter()->handleWidth());
        QVERIFY(QTest::qWaitFor([&] { return h.root()->width() == 100.0; }, 30000));
        // Unfolding from the strip brings both the splitter and the root back to 350 px.
        QVERIFY(h.click(QStringLiteral("foldedTabAlarms")));
        QVERIFY(QTest::qWaitFor([&] { return window->get_splitter()->sizes().first() == 350; }, 30000));
        QVERIFY(QTest::qWaitFor([&] { return h.root()->width() == 350.0; }, 30000));

        // An alarm tile plays in the window's own display.
        QVERIFY(h.click(QStringLiteral("tabHome")));
        QVERIFY(openExport(h, one.exportPath));
        QVERIFY(h.click(QStringLiteral("tabAlarms")));
        QVERIFY(h.waitItem(QStringLiteral("alarmTile_0")));
        const QString stamp = one.cameras.first().alarms.first().datetime;
        QVERIFY(h.click(QStringLiteral("alarmTile_0")));
        // The frame on the window's own display carries the alarm's time, compared as HHmmss with
        // the stamp's time part.
        QVERIFY(QTest::qWaitFor([&] {
            const zrtest::FrameMarker marker = zrtest::readFrameMarker(h.canvas->current_image());
            return marker.found && marker.time.toString(QStringLiteral("HHmmss")) == stamp.mid(8);
        }, 60000));

        // The view goes with its window.
        QList<QQmlError> warnings = h.engineWarnings;
        // The host first, then the window that owns the panel.
        host.reset();
        window.reset();
        QStringList mine;
        // Only warnings from the side panel's own QML files count here; other warnings of the main
        // window's engine are not checked by this test, and cleanup() finds no host to read.
        for (const QQmlError& error : warnings) {
            for (const char* file : {"SidePanel.qml", "HomePanel.qml", "CustomCalendar.qml", "AlarmsPanel.qml", "MarkersPanel.qml"}) {
                if (error.url().toString().endsWith(QLatin1String(file)))
                    mine << error.toString();
            }
        }
        QVERIFY2(mine.isEmpty(), qPrintable(mine.join(QLatin1Char('\n'))));
    }

    // A day load and a camera switch in the main window: no text of a tag file reaches the log
    // (the tags' descriptions, user and keys), the day's tag files are read once, and the
    // switch writes a few lines, not some for each tag file.
    void tagTextsStayOutOfTheLog()
    {
        // Two cameras with thirty tags each.
        const zrtest::GeneratedExport tagged = generator.generate(
            {"--id", "aaaa-bbbb-cccc-0056", "--cameras", "2", "--minutes", "2", "--tags", "30", "--size", "64x36",
             "--fps", "5", "--seed", "56"});
        QVERIFY2(tagged.ok, qPrintable(tagged.error));
        // Tag files of the day: 2 cameras × 30 tags = 60.
        const int tagFiles = 2 * 30;

        auto window = std::make_unique<ZR_Player_qmlpresentation>(nullptr);
        window->resize(1600, 900);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get(), 30000));
        host = std::make_unique<PanelHost>(window.get());
        PanelHost& h = *host;
        // Started after the window is built, so the count covers opening the export and the camera
        // switch only.
        zrtest::LogCatcher log;
        QVERIFY(openExport(h, tagged.exportPath));
        // The page shows Camera 1 before the switch.
        QVERIFY(QTest::qWaitFor([&] { return h.prop(QStringLiteral("homePanel"), "selectedCamera").toString() == QLatin1String("Camera 1"); }, 30000));
        // Every line from here on belongs to the camera switch.
        const int loaded = int(log.texts().size());

        QVERIFY(h.chooseCamera(QStringLiteral("Camera 2")));
        QVERIFY(QTest::qWaitFor([&] { return h.controller->selected_camera() == QLatin1String("Camera 2"); }, 30000));
        // The controller holds camera 2's thirty tags.
        QCOMPARE(h.controller->day_tags_list_string().size(), 30);
        const QStringList all = log.texts();
        const QStringList switched = all.mid(loaded);

        // Parts of the tags' texts must not appear in any line, from the load or the switch.
        for (const char* secret : {"tag_description", "de la cam", "tag_user_id", "operator"}) {
            const QStringList hits = all.filter(QLatin1String(secret));
            QVERIFY2(hits.isEmpty(), qPrintable(hits.mid(0, 3).join(QLatin1Char('\n'))));
        }
        // One "day tags" line: the day's tag files were read once.
        QCOMPARE(log.count(QStringLiteral("[INFO] ZRPlayer Interface Controller :: day tags :: ")), 1);
        // A few lines, far from one for each tag file of the day.
        QVERIFY2(switched.size() < tagFiles / 2, qPrintable(QString::number(switched.size()) + QStringLiteral(" lines")));

        host.reset();
        window.reset();
    }

    void calendarReadsDateForms_data()
    {
        // Each row is a QML expression for availableDates and the days it must make available.
        QTest::addColumn<QString>("expression");
        QTest::addColumn<QStringList>("available");
        // QML expressions giving availableDates.
        QTest::newRow("json array") << QStringLiteral("'[\"2025-01-05\",\"2025-02-10\"]'")
                                    << QStringList({"2025-01-05", "2025-02-10"});
        // A single JSON string.
        QTest::newRow("json string") << QStringLiteral("'\"2025-01-05\"'") << QStringList({"2025-01-05"});
        // Separators mixed: comma, semicolon and runs of blanks, with '-' or '/' inside dates, and
        // month or day without leading zero.
        QTest::newRow("separated text") << QStringLiteral("'2025-1-5, 2025/01/06;2025-01-07  2025-01-08'")
                                        << QStringList({"2025-01-05", "2025-01-06", "2025-01-07", "2025-01-08"});
        // Texts and Date objects mixed; JavaScript months count from 0, so new Date(2025, 0, 6,
        // 12) is 6 January 2025.
        QTest::newRow("array of texts and dates") << QStringLiteral("['2025/1/5', new Date(2025, 0, 6, 12)]")
                                                  << QStringList({"2025-01-05", "2025-01-06"});
        // A JavaScript Set of texts.
        QTest::newRow("set") << QStringLiteral("new Set(['2025-01-05', '2025-01-09'])")
                             << QStringList({"2025-01-05", "2025-01-09"});
    }

    void calendarReadsDateForms()
    {
        QFETCH(QString, expression);
        QFETCH(QStringList, available);
        // An engine of its own and no host, so cleanup() finds no engine warnings to read.
        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/qml/Zrplayer/"));
        // Printed with qWarning so the catcher collects them and cleanup() fails the test on any.
        connect(&engine, &QQmlEngine::warnings, this, [](const QList<QQmlError>& list) {
            for (const QQmlError& e : list)
                qWarning().noquote() << e.toString();
        });
        QQmlComponent component(&engine);
        // The calendar starts on June 2024, a month with no available dates, and the URL places
        // the inline component next to the module's files.
        component.setData(QStringLiteral("import QtQuick\nimport PlayerZrNova 1.0\nCustomCalendar { width: 280; "
                                         "currentMonth: new Date(2024, 5, 1); availableDates: %1 }\n")
                              .arg(expression).toUtf8(),
                          QUrl(QStringLiteral("qrc:/qml/Zrplayer/PlayerZrNova/CalendarHost.qml")));
        // Owns the created calendar, so it is deleted at the end of the test.
        std::unique_ptr<QObject> calendar(component.create());
        QVERIFY2(calendar, qPrintable(component.errorString()));
        // Checks every date used by any row, plus 10 January, which no row makes available.
        for (const char* day : {"2025-01-05", "2025-01-06", "2025-01-07", "2025-01-08", "2025-01-09", "2025-02-10",
                                   "2025-01-10"}) {
            QVariant result;
            QVERIFY(QMetaObject::invokeMethod(calendar.get(), "isAvailable", Q_RETURN_ARG(QVariant, result),
                                              Q_ARG(QVariant, QVariant(day))));
            // A day is available exactly when the row lists it.
            QCOMPARE(result.toBool(), available.contains(day));
        }
        // The month shown moves to the first month with recordings.
        QCOMPARE(calendar->property("currentMonth").toDateTime().date(), QDate(2025, 1, 1));
    }
};

ZR_TEST_MAIN_QML(TestSidePanel)
#include "tst_sidepanel.moc"
