#pragma once

#include <QPointer>

class PopupExport;
class QProgressBar;
class QPushButton;

// The widget window's export dialog and the progress of its raw copy on the window: the bar
// names the export and its percentage, and the export button stays locked while a copy runs.
class WindowExport
{
public:
    WindowExport() = default;
    WindowExport(const WindowExport&) = delete;
    WindowExport& operator=(const WindowExport&) = delete;
    ~WindowExport() { close(); }

    // Deletes the dialog: one with a raw copy running tells its copy to stop, and the copy goes
    // once it has ended.
    void close();

    void attach(QProgressBar* bar, QPushButton* button);
    PopupExport* dialog() const { return current.data(); }

    // A dialog whose raw copy still runs stays the one followed: it is shown again (true)
    // rather than replaced. One that is done goes (false: a new one may be opened).
    bool show_running();
    // The new dialog followed from now on.
    void follow(PopupExport* dialog);
    // A progress report or the end of the copy of `from` (the followed dialog when null).
    void progress(PopupExport* from, int percent);
    void ended(PopupExport* from);

private:
    QPointer<PopupExport> current;
    QProgressBar* bar = nullptr;
    QPushButton* button = nullptr;
};
