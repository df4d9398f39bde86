/*
 * Builds the downloads window on a given widget. A left panel holds a header (an icon label and a
 * status label) above one EditTableView; a right panel holds a tab widget with two more
 * EditTableViews, one per tab. Both panels share one style template whose %1 is filled with the
 * panel's own object name, so each frame rule applies to that panel alone. setupUi creates the
 * widgets, sets their texts through retranslateUi, then shows the first tab. Every widget gets a
 * parent, directly or through addTab, and is deleted with the window.
 */
#include "export/Ui_Download_presentation.h"

#include "export/EditTableView.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QTabWidget>
#include <QVBoxLayout>
#include <QWidget>

namespace {

// Template filled in with arg(): for the panel named widget_16 the second rule reads
// QWidget#widget_16 and frames only that panel, while the first rule cascades to everything inside
// it.
const char* const kPanelStyle =
    "QWidget { color: white; font-size: 14px; font-family: \"Public Sans\"; background-color: #333333; }\n"
    "QWidget#%1 { background-color: rgba(0,0,0,0.5); border: 2px solid rgba(255,255,255,0.2); border-radius: 5px; }\n"
    "QProgressBar::chunk { background-color: #B71C1C; }\n"
    "QPushButton { background-color: #B71C1C; }\n"
    "QPushButton:hover { background-color: #B73030; }\n"
    "QToolTip { color: black; background-color: white; }\n";

// Styles the header by its object name; renaming widget_17 drops this look.
const char* const kHeaderStyle =
    "QWidget#widget_17 { font-size: 16px; font-weight: 500; background-color: rgba(255,255,255,0.2); color: white; "
    "border-bottom: 2px solid rgba(255,255,255,0.1); border-radius: 5px; }\n";

const char* const kTabStyle =
    "QTabWidget::tab-bar { alignment: center; }\n"
    "QTabBar::tab { background: transparent; border: 2px solid #656565; border-top-left-radius: 4px; "
    "border-top-right-radius: 4px; min-width: 150px; min-height: 18px; padding: 5px; font-size: 13px; "
    "font-weight: 400; }\n"
    "QTabBar::tab:selected { background: #656565; color: white; }\n"
    "QTabBar::tab:hover { background: #cccccc; color: #333333; }\n"
    "QTabWidget::pane { border-top: 2px solid #C2C7CB; background: #333333; }\n";

} // namespace

void Ui_Download_presentation::setupUi(QWidget* window)
{
    // A name given by the caller is kept; only an unnamed window gets this default.
    if (window->objectName().isEmpty())
        window->setObjectName(QStringLiteral("Download_presentation"));
    // A starting size only; the Expanding policy and the layouts decide the size afterwards.
    window->resize(1093, 674);
    window->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    window->setStyleSheet(QStringLiteral("QWidget { background: #333333;}"));

    horizontalLayout = new QHBoxLayout(window);
    horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
    horizontalLayout->setContentsMargins(3, 3, 3, 1);

    widget_16 = new QWidget(window);
    widget_16->setObjectName(QStringLiteral("widget_16"));
    widget_16->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // arg() puts widget_16 in place of %1.
    widget_16->setStyleSheet(QString::fromUtf8(kPanelStyle).arg(QStringLiteral("widget_16")));
    verticalLayout_10 = new QVBoxLayout(widget_16);
    verticalLayout_10->setObjectName(QStringLiteral("verticalLayout_10"));
    verticalLayout_10->setContentsMargins(0, 0, 0, 2);

    widget_17 = new QWidget(widget_16);
    widget_17->setObjectName(QStringLiteral("widget_17"));
    widget_17->setStyleSheet(QString::fromUtf8(kHeaderStyle));
    horizontalLayout_13 = new QHBoxLayout(widget_17);
    horizontalLayout_13->setObjectName(QStringLiteral("horizontalLayout_13"));
    label_14 = new QLabel(widget_17);
    label_14->setObjectName(QStringLiteral("label_14"));
    // min-width and min-height keep the label at least 16 pixels square inside its 5-pixel
    // padding.
    label_14->setStyleSheet(QStringLiteral("QLabel { min-width: 16px; min-height: 16px; padding: 5px; "
                                           "background-color: white; border-radius: 15px; margin-right: 5px; }"));
    horizontalLayout_13->addWidget(label_14);
    label_current_download = new QLabel(widget_17);
    label_current_download->setObjectName(QStringLiteral("label_current_download"));
    label_current_download->setStyleSheet(
        QStringLiteral("QLabel { background: transparent; padding: 5px; margin-right: 5px; }"));
    label_current_download->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Stretch 1 gives the header's spare width to this label, keeping label_14 at its own size.
    horizontalLayout_13->addWidget(label_current_download, 1);
    verticalLayout_10->addWidget(widget_17);

    downloadsView = new EditTableView(widget_16);
    downloadsView->setObjectName(QStringLiteral("downloadsView"));
    verticalLayout_10->addWidget(downloadsView);
    horizontalLayout->addWidget(widget_16);

    widget = new QWidget(window);
    widget->setObjectName(QStringLiteral("widget"));
    widget->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // The same template with %1 set to widget, so the framing rule matches this panel by its name.
    widget->setStyleSheet(QString::fromUtf8(kPanelStyle).arg(QStringLiteral("widget")));
    verticalLayout = new QVBoxLayout(widget);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    verticalLayout->setContentsMargins(2, 2, 2, 2);

    tabWidget = new QTabWidget(widget);
    tabWidget->setObjectName(QStringLiteral("tabWidget"));
    tabWidget->setStyleSheet(QString::fromUtf8(kTabStyle));
    // Tab pages are created without a parent; addTab reparents each one into the tab widget, which
    // then owns it.
    tab_success = new QWidget();
    tab_success->setObjectName(QStringLiteral("tab_success"));
    verticalLayout_2 = new QVBoxLayout(tab_success);
    verticalLayout_2->setObjectName(QStringLiteral("verticalLayout_2"));
    verticalLayout_2->setContentsMargins(0, 0, 0, 0);
    finished_downloadsView = new EditTableView(tab_success);
    finished_downloadsView->setObjectName(QStringLiteral("finished_downloadsView"));
    verticalLayout_2->addWidget(finished_downloadsView);
    // Tab captions start empty and are set in retranslateUi.
    tabWidget->addTab(tab_success, QString());
    tab_failure = new QWidget();
    tab_failure->setObjectName(QStringLiteral("tab_failure"));
    verticalLayout_3 = new QVBoxLayout(tab_failure);
    verticalLayout_3->setObjectName(QStringLiteral("verticalLayout_3"));
    verticalLayout_3->setContentsMargins(0, 0, 0, 0);
    failure_downloadsView = new EditTableView(tab_failure);
    failure_downloadsView->setObjectName(QStringLiteral("failure_downloadsView"));
    verticalLayout_3->addWidget(failure_downloadsView);
    tabWidget->addTab(tab_failure, QString());
    verticalLayout->addWidget(tabWidget);
    horizontalLayout->addWidget(widget);

    retranslateUi(window);
    // The window opens on tab_success, the first page.
    tabWidget->setCurrentIndex(0);
}

void Ui_Download_presentation::retranslateUi(QWidget* window)
{
    const char* ctx = "Download_presentation";
    window->setWindowTitle(QCoreApplication::translate(ctx, "Form"));
    label_14->setText(QCoreApplication::translate(ctx, "Img"));
    label_current_download->setText(QCoreApplication::translate(ctx, "En cours"));
    // indexOf finds each page's current position, so the captions follow the pages even if their
    // order changes.
    tabWidget->setTabText(tabWidget->indexOf(tab_success), QCoreApplication::translate(ctx, "Réussis"));
    tabWidget->setTabText(tabWidget->indexOf(tab_failure), QCoreApplication::translate(ctx, "Echoués"));
}
