#pragma once
// A PipeWire daemon of the test's own and a video node on it that stands for the
// desktop's shared screen: each picture it sends is one colour, a new one every
// picture, in the layout, size and row padding the test chooses.
#include <QProcess>
#include <QSize>
#include <QString>
#include <QTemporaryDir>
#include <atomic>
#include <cstdint>
#include <memory>

namespace qn::test {

class PrivatePipeWire {
public:
    PrivatePipeWire();
    ~PrivatePipeWire();
    // Starts the daemon and points this process's PipeWire clients at it.
    bool start(QString *error);
    void stop();

private:
    QTemporaryDir m_dir;
    QProcess m_daemon;
    QByteArray m_oldRuntime;
};

class TestScreenNode {
public:
    // `spaFormat` is an spa_video_format.
    TestScreenNode(uint32_t spaFormat, QSize size, int rowPadding, int fps);
    ~TestScreenNode();
    // Connects the node and waits until the daemon gave it an id.
    bool start(QString *error);
    uint32_t nodeId() const;
    // Links the node to the first input node called `consumer` once it appears.
    void linkTo(const QString &consumer);
    // The node goes, as the desktop's does when the sharing ends.
    void stop();
    // Sends nothing while `paused`, the node staying (as a desktop that copies only a
    // changed screen).
    void pauseSending(bool paused);
    // The colour (0xRRGGBB) of the picture sent last, and how many were sent.
    uint32_t lastColour() const;
    int sent() const;

    struct State;

private:
    std::unique_ptr<State> d;
};

} // namespace qn::test
