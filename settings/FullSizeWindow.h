#pragma once
#include <QWidget>

namespace qn {

// The window of the settings and onboarding pages: a titled window with a close
// button only, white, never full screen. Closing it hides it (the program keeps
// running in the tray) and tells `closed` once it is gone from the screen. Where the
// desktop draws no title bar for it (GNOME's mutter, for a Wayland program), it draws
// its own above the page: its title, a close button, and a drag on it moves the window.
class FullSizeWindow : public QWidget {
    Q_OBJECT
public:
    explicit FullSizeWindow(QWidget *parent = nullptr);

    // The page shown in the window, filling it (ownership passes). A window whose size
    // is fixed before grows by its own title bar's height, so that the page keeps its own.
    void setContentView(QWidget *content);
    QWidget *contentView() const { return m_content; }
    // The title bar the window draws itself, or none.
    QWidget *titleBar() const { return m_titleBar; }

Q_SIGNALS:
    void closed();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    QWidget *m_content = nullptr;
    QWidget *m_titleBar = nullptr;
    bool m_roomForTitleBar = false;
};

} // namespace qn
