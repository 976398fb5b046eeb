#pragma once
#include <QRect>
#include <QWidget>

namespace qn {

// A title bar as the desktop would draw one, for a window whose desktop draws none (GNOME's
// mutter, for a Wayland program): the window's title in its middle, a close button at its
// right end; a press anywhere else begins a move of the window, which the desktop then
// carries out (a Wayland program cannot place its windows itself).
class TitleBar : public QWidget {
    Q_OBJECT
public:
    explicit TitleBar(QWidget *window);

    // Gives a window that lays its contents out itself (a question, a message box) a title
    // bar over its top: the window becomes frameless, its contents move down by the bar's
    // height, and the bar follows the window's width. Call before the window is shown.
    static TitleBar *attachTo(QWidget *window);

    QRect closeButton() const;

    static constexpr int kHeight = 34;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool m_hovered = false;
    bool m_pressed = false;
};

} // namespace qn
