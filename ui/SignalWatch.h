#pragma once
// Turns SIGINT, SIGTERM and SIGHUP into a Qt signal on the dialog's thread. The handler only
// writes the signal number into a pipe; a socket notifier reads it in the event loop, so the
// dialog decides what to do with it (hold it during an update, close otherwise) where it is
// safe to act. The former handlers come back when the watch goes away.

#include <QObject>

#include <csignal>
#include <memory>

class QSocketNotifier;

namespace qir {

class SignalWatch final : public QObject {
    Q_OBJECT
public:
    explicit SignalWatch(QObject* parent = nullptr);
    ~SignalWatch() override;

    // Whether the handlers are in place (a pipe could be made).
    bool Active() const { return m_notifier != nullptr; }

signals:
    void Arrived(int signo);

private:
    void Read();

    QSocketNotifier* m_notifier = nullptr;
    struct sigaction m_old[3] = {};
};

} // namespace qir
