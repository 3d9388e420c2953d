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

} // namespace
