#include "SQLiteConnection.h"

#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using namespace coredata;

// How SQLite means to run a query, as the details of its plan joined.
QString queryPlan(SQLiteConnection &connection, const QString &query)
{
    auto statement = connection.prepare(QStringLiteral("EXPLAIN QUERY PLAN ") + query);
    QStringList details;
    while (statement && statement->step())
        details.append(statement->text(3));
    return details.join(u'|');
}

// A table shaped like an entity tree's: three entities in one table, a key unique to each row.
TEST(SQLiteConnection, ClosingGathersStatisticsSoASelectiveIndexWinsOverTheEntityIndex)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("store.sqlite"));
    const QString lookup = QStringLiteral("SELECT pk FROM item WHERE ent IN ('a', 'b') AND key IN ('k1', 'k2', 'k3')");
    {
        auto connection = SQLiteConnection::open(path, SQLiteConnection::Mode::ReadWriteCreate, nullptr);
        ASSERT_TRUE(connection);
        ASSERT_TRUE(connection->execute(
            QStringLiteral("CREATE TABLE item (pk INTEGER PRIMARY KEY, ent TEXT NOT NULL, key TEXT);"
                           "CREATE INDEX item_ent ON item (ent); CREATE INDEX item_key ON item (key);"
                           "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000) "
                           "INSERT INTO item (ent, key) SELECT char(97 + i % 3), 'k' || i FROM n")));
        EXPECT_TRUE(queryPlan(*connection, lookup).contains(QStringLiteral("item_ent")));
    }
    auto reopened = SQLiteConnection::open(path, SQLiteConnection::Mode::ReadWrite, nullptr);
    ASSERT_TRUE(reopened);
    EXPECT_TRUE(queryPlan(*reopened, lookup).contains(QStringLiteral("item_key")))
        << queryPlan(*reopened, lookup).toStdString();
}

// One statement bound with texts of every size, round after round, as rows are written: each row keeps exactly the
// texts it was given, including those too large to be bound from the statement's own buffer.
TEST(SQLiteConnection, TextsBoundRoundAfterRoundReachTheTableWhole)
{
    QTemporaryDir folder;
    auto connection = SQLiteConnection::open(folder.filePath(QStringLiteral("texts.sqlite")),
                                             SQLiteConnection::Mode::ReadWriteCreate, nullptr);
    ASSERT_TRUE(connection);
    ASSERT_TRUE(connection->execute(QStringLiteral("CREATE TABLE row (n INTEGER, a TEXT, b TEXT, c TEXT)")));
    const QList<QStringList> rows{
        {QStringLiteral("short"), QStringLiteral("ünïcödé 😀"), QString()},
        {QString(70000, QLatin1Char('x')), QStringLiteral("after a large one"), QStringLiteral("z")},
        {QStringLiteral("a"), QString(30000, QChar(0x00E9)), QString(100, QLatin1Char('q'))},
        {QString(), QStringLiteral("b"), QString(QChar(0xFEFF)) + QStringLiteral("marked")},
        {QString(20000, QLatin1Char('k')), QString(20000, QLatin1Char('l')), QString(20000, QLatin1Char('m'))},
        {QStringLiteral("last"), QStringLiteral("row"), QStringLiteral("here")},
    };
    auto insert = connection->prepare(QStringLiteral("INSERT INTO row (n, a, b, c) VALUES (?, ?, ?, ?)"));
    ASSERT_TRUE(insert);
    for (qsizetype n = 0; n < rows.size(); ++n) {
        insert->bindInt64(1, n);
        for (int column = 0; column < 3; ++column)
            insert->bindText(column + 2, rows.at(n).at(column));
        ASSERT_TRUE(insert->run());
    }
    auto select = connection->prepare(QStringLiteral("SELECT n, a, b, c FROM row ORDER BY n"));
    ASSERT_TRUE(select);
    qsizetype read = 0;
    while (select->step()) {
        const qint64 n = select->int64(0);
        SCOPED_TRACE(n);
        for (int column = 0; column < 3; ++column)
            EXPECT_EQ(select->text(column + 1), rows.at(n).at(column));
        ++read;
    }
    EXPECT_EQ(read, rows.size());
}

} // namespace
