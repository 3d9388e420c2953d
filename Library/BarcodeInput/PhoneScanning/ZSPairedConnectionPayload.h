#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QVariantList>

#include <optional>

// One command of the paired connection before compression: the sender's frame counter, the token the receiver
// asked for, the command name and its arguments. Each field after the counter is a 4-byte big-endian length and
// its bytes; the arguments are an array as a binary property list. A plain value; any thread.
struct ZSPairedConnectionPayload {
    quint32 counter = 0;
    QByteArray token;
    QString command;
    // Empty when the peer's arguments were no readable array: the argument count check refuses them then.
    QVariantList arguments;

    // None when the arguments are not property-list values.
    static std::optional<QByteArray> payloadDataWithCounter(quint32 counter, const QByteArray &token,
                                                            const QString &command, const QVariantList &arguments);
    // None when the bytes cannot be split into the four fields.
    static std::optional<ZSPairedConnectionPayload> fromPayloadData(const QByteArray &payload);

    // 4 bytes, big-endian.
    static QByteArray dataFromUint(quint32 value);
    // The first 4 bytes, big-endian; the caller makes sure there are 4.
    static quint32 uintFromData(const char *bytes);
};
