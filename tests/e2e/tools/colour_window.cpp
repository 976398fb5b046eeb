// A window of a desktop's own program for the recording tests: it fills itself with
// one colour after another, a new one every 100 ms, and prints "shown" once its first
// colour is on the screen. Run on the Wayland desktop as a Wayland client.
#include <QGuiApplication>
#include <QPainter>
#include <QRasterWindow>
#include <QTimer>

#include <cstdio>

namespace {
const QColor kColours[] = {QColor(0xD0, 0x30, 0x30), QColor(0x30, 0xD0, 0x30), QColor(0x30, 0x30, 0xD0),
                           QColor(0xD0, 0xD0, 0x30)};

class ColourWindow : public QRasterWindow {
protected:
    void paintEvent(QPaintEvent *) override {
        QPainter(this).fillRect(QRect(QPoint(0, 0), size()), kColours[m_index % 4]);
        if (!m_told) {
            m_told = true;
            QTimer::singleShot(200, [] {
                std::puts("shown");
                std::fflush(stdout);
            });
        }
    }

public:
    void next() {
        ++m_index;
        update();
    }

private:
    int m_index = 0;
    bool m_told = false;
};
} // namespace

int main(int argc, char **argv) {
    QGuiApplication app(argc, argv);
    ColourWindow window;
    window.setTitle(QStringLiteral("colours"));
    window.resize(640, 480);
    window.show();
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, &window, &ColourWindow::next);
    timer.start(100);
    return app.exec();
}
