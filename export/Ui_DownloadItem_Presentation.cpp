/*
 * Builds the widget tree of one download row on a given widget: a file icon at the left, a middle
 * column with the file name, a progress bar and an info line, and a right column of four stacked
 * buttons. setupUi creates every widget and keeps a pointer to each in the members. It ends by
 * calling retranslateUi, which only sets texts and so needs those widgets to exist already. Every
 * widget and layout gets a parent, so all of them are deleted with the row.
 */
#include "export/Ui_DownloadItem_Presentation.h"

#include "export/SqueezeLabel.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSpacerItem>
#include <QVBoxLayout>
#include <QWidget>

namespace {

// One sheet for the whole row, cascading to its children. Its ID rule matches only a row whose
// object name is DownloadItem_Presentation.
const char* const kRowStyle =
    "QWidget { background: #333333; }\n"
    "QWidget#DownloadItem_Presentation { background: #333333; color: #fff; font-size: 14px; "
    "font-family: \"Public Sans\"; border: none; }\n"
    "SqueezeLabel { color: white; }\n"
    "QProgressBar { border: 1px solid grey; border-radius: 5px; text-align: center; color: white; font: 14px; "
    "background-color: rgba(255,255,255,0.2); padding-top: 3px; padding-bottom: 3px; }\n"
    "QProgressBar::chunk { background-color: #282828; width: 20px; }\n"
    "QPushButton { font-weight: 400; text-align: center; white-space: nowrap; border: 1px solid transparent; "
    "font-size: 14px; padding: 2px 5px; line-height: 1.3; border-radius: 3px; color: #fff; "
    "background-color: #656565; border-color: #656565; margin-left: 9px; margin-right: 9px; margin-bottom: 9px; "
    "height: 22px; }\n"
    "QPushButton:hover { color: #fff; background-color: #787878; border-color: #787878; }\n"
    "QToolTip { color: black; background-color: white; border: 1px solid #656565; }\n";

} // namespace

void Ui_DownloadItem_Presentation::setupUi(QWidget* row)
{
    // A name given by the caller is kept; only an unnamed row gets the name that the sheet's ID
    // rule matches.
    if (row->objectName().isEmpty())
        row->setObjectName(QStringLiteral("DownloadItem_Presentation"));
    row->setWindowModality(Qt::NonModal);
    // A starting size only; the layout and the Expanding policy decide the size afterwards.
    row->resize(423, 192);
    row->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    row->setMinimumSize(0, 0);
    row->setStyleSheet(QString::fromUtf8(kRowStyle));

    horizontalLayout = new QHBoxLayout(row);
    horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
    horizontalLayout->setContentsMargins(0, 0, 0, 0);

    fileIcon = new QLabel(row);
    fileIcon->setObjectName(QStringLiteral("fileIcon"));
    fileIcon->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);
    horizontalLayout->addWidget(fileIcon);

    widget = new QWidget(row);
    widget->setObjectName(QStringLiteral("widget"));
    widget->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    verticalLayout_2 = new QVBoxLayout(widget);
    verticalLayout_2->setObjectName(QStringLiteral("verticalLayout_2"));
    verticalLayout_2->setSpacing(6);
    // SetMaximumSize caps the middle column's widget at its layout's maximum size.
    verticalLayout_2->setSizeConstraint(QLayout::SetMaximumSize);

    fileNameLabel = new SqueezeLabel(widget);
    fileNameLabel->setObjectName(QStringLiteral("fileNameLabel"));
    fileNameLabel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // A zero minimum lets the layout make the label narrower than its text, which is when
    // SqueezeLabel shortens it.
    fileNameLabel->setMinimumSize(0, 0);
    verticalLayout_2->addWidget(fileNameLabel);

    progressBar = new QProgressBar(widget);
    progressBar->setObjectName(QStringLiteral("progressBar"));
    progressBar->setValue(0);
    verticalLayout_2->addWidget(progressBar);

    downloadInfoLabel = new SqueezeLabel(widget);
    downloadInfoLabel->setObjectName(QStringLiteral("downloadInfoLabel"));
    downloadInfoLabel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    downloadInfoLabel->setMinimumSize(0, 0);
    verticalLayout_2->addWidget(downloadInfoLabel);
    horizontalLayout->addWidget(widget);

    widget1 = new QWidget(row);
    widget1->setObjectName(QStringLiteral("widget1"));
    widget1->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    widget1->setStyleSheet(QStringLiteral("QWidget{\n\tbackground:#333333;\n}"));
    verticalLayout = new QVBoxLayout(widget1);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    // SetFixedSize holds the button column at its size hint, so it never stretches.
    verticalLayout->setSizeConstraint(QLayout::SetFixedSize);
    verticalLayout->setContentsMargins(0, 0, 0, 0);
    // Expanding spacers above and below the buttons share any spare height, keeping the buttons
    // centred vertically.
    verticalLayout->addItem(new QSpacerItem(17, 1, QSizePolicy::Minimum, QSizePolicy::Expanding));

    tryAgainButton = new QPushButton(widget1);
    tryAgainButton->setObjectName(QStringLiteral("tryAgainButton"));
    tryAgainButton->setEnabled(false);
    tryAgainButton->setMinimumHeight(30);
    verticalLayout->addWidget(tryAgainButton);

    stopButton = new QPushButton(widget1);
    stopButton->setObjectName(QStringLiteral("stopButton"));
    stopButton->setMinimumHeight(30);
    verticalLayout->addWidget(stopButton);

    openButton = new QPushButton(widget1);
    openButton->setObjectName(QStringLiteral("openButton"));
    openButton->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
    openButton->setMinimumHeight(30);
    verticalLayout->addWidget(openButton);

    openRepButton = new QPushButton(widget1);
    openRepButton->setObjectName(QStringLiteral("openRepButton"));
    openRepButton->setMinimumHeight(30);
    verticalLayout->addWidget(openRepButton);
    verticalLayout->addItem(new QSpacerItem(17, 5, QSizePolicy::Minimum, QSizePolicy::Expanding));

    // Stretch 0 with right alignment keeps the button column at the row's right edge.
    horizontalLayout->addWidget(widget1, 0, Qt::AlignRight);
    retranslateUi(row);
}

void Ui_DownloadItem_Presentation::retranslateUi(QWidget* row)
{
    // Translation context for every string below; translations are looked up under this name.
    const char* ctx = "DownloadItem_Presentation";
    row->setWindowTitle(QCoreApplication::translate(ctx, "Form"));
    fileIcon->setText(QCoreApplication::translate(ctx, "Ico"));
    fileNameLabel->setText(QCoreApplication::translate(ctx, "Filename"));
    // The info line is emptied on every call, so any text put there is lost when the texts are set
    // again.
    downloadInfoLabel->setText(QString());
    tryAgainButton->setText(QCoreApplication::translate(ctx, "Relancer"));
    stopButton->setText(QCoreApplication::translate(ctx, "Stop"));
    openButton->setText(QCoreApplication::translate(ctx, "Ouvrir"));
    openRepButton->setText(QCoreApplication::translate(ctx, "Ouvrir dossier"));
}
