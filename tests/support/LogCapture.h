/*
 * Swaps in a Qt message handler that keeps each message's text, without passing it on, until the
 * destructor restores the previous handler.
 */
#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QtGlobal>

#include <algorithm>

// Collects the log lines written while it is alive (main thread).
class LogCapture {
public:
    LogCapture()
    {
        s_lines.clear();
        m_previous = qInstallMessageHandler(
            [](QtMsgType, const QMessageLogContext &, const QString &text) { s_lines.append(text); });
    }
    ~LogCapture() { qInstallMessageHandler(m_previous); }
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    const QStringList &lines() const { return s_lines; }
    bool contains(const QString &part) const
    {
        return std::any_of(s_lines.begin(), s_lines.end(), [&](const QString &line) { return line.contains(part); });
    }

private:
    // Static because a message handler is a plain function pointer and cannot capture the object;
    // a second capture empties the first one's lines.
    static inline QStringList s_lines;
    QtMessageHandler m_previous = nullptr;
};
