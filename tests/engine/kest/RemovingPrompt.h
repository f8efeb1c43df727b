#pragma once

#include <QEventLoop>
#include <QObject>
#include <QPointer>
#include <QTimer>

// A receiver that shows a modal prompt: while its nested event loop runs, the object under test
// is removed the way a window's remove action does it (deleteLater), so it is gone before the
// slot that signalled the prompt returns.
class RemovingPrompt : public QObject
{
    Q_OBJECT
public:
    explicit RemovingPrompt(QObject* removed) : _removed(removed) {}

    int prompts = 0;

public Q_SLOTS:
    void prompt()
    {
        if (++prompts > 1 || !_removed)
            return;
        QEventLoop loop;
        connect(_removed, &QObject::destroyed, &loop, &QEventLoop::quit);
        QTimer::singleShot(0, _removed, [this] { _removed->deleteLater(); });
        // Only against a hang: the loop ends with the removed object.
        QTimer::singleShot(5000, &loop, &QEventLoop::quit);
        loop.exec();
    }

private:
    QPointer<QObject> _removed;
};
