#pragma once

#include <QtCore/QString>

namespace ZS {

// Text a peer sent, fit for one log line: control characters become "?" and anything past 100 characters is cut,
// so a hostile name can neither forge log lines nor flood the log.
inline QString loggableText(const QString &text)
{
    constexpr qsizetype MaximumLength = 100;
    QString line = text.left(MaximumLength);
    for (QChar &c : line)
        if (c.category() == QChar::Other_Control || c.category() == QChar::Separator_Line ||
            c.category() == QChar::Separator_Paragraph)
            c = u'?';
    if (text.size() > MaximumLength)
        line += QStringLiteral("…");
    return line;
}

} // namespace ZS
