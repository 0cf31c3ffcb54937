#pragma once
// Keys, typing and window activation as a user gives them, for offscreen GUI tests.

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

namespace kq::test {

inline void PressKey(QWidget* target, int key, const QString& text = {}) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(target, &release);
}

inline void TypeText(QWidget* target, const QString& text) {
    for (const QChar c : text) {
        PressKey(target, 0, QString(c));
    }
}

// Shows window and waits until the platform has made it the active window.
inline bool ActivateWindow(QWidget* window) {
    window->show();
    window->activateWindow();
    for (int i = 0; i < 200 && QApplication::activeWindow() != window; ++i) {
        QApplication::processEvents();
    }
    return QApplication::activeWindow() == window;
}

}  // namespace kq::test
