#pragma once

#include "Error.h"
#include "SortDescriptor.h"

#include <QtCore/QString>
#include <QtCore/QVariant>

#include <memory>

struct sqlite3;
struct sqlite3_stmt;

namespace coredata {

class SQLiteStatement;

// One connection to an SQLite database file. Not thread-safe: each context uses its own connection on its
// own thread.
class SQLiteConnection {
public:
    // ReadOnlyLeavingNoFiles reads a store that another process may be writing without creating its log or
    // shared-memory files: with both present it joins them read-only; with no log the store was closed cleanly and
    // its file holds everything, so it is read as it stands; a log without shared memory is refused.
    enum class Mode { ReadWriteCreate, ReadWrite, ReadOnly, ReadOnlyLeavingNoFiles };

    static std::unique_ptr<SQLiteConnection> open(const QString &path, Mode mode, foundation::Error *error);
    ~SQLiteConnection();

    SQLiteConnection(const SQLiteConnection &) = delete;
    SQLiteConnection &operator=(const SQLiteConnection &) = delete;

    // Runs statements that return nothing; answers NO and sets `error` on failure.
    bool execute(const QString &sql, foundation::Error *error = nullptr);
    std::unique_ptr<SQLiteStatement> prepare(const QString &sql, foundation::Error *error = nullptr);

    bool beginTransaction(foundation::Error *error = nullptr);
    bool commit(foundation::Error *error = nullptr);
    void rollback();

    bool tableExists(const QString &table);
    QStringList columnsOfTable(const QString &table);

    foundation::Error lastError(const QString &context = {}) const;
    sqlite3 *handle() const { return m_db; }
    const QString &path() const { return m_path; }

private:
    SQLiteConnection(sqlite3 *db, QString path) : m_db(db), m_path(std::move(path)) {}
    sqlite3 *m_db;
    QString m_path;
};

// A prepared statement with positional parameters (1-based), stepped row by row.
class SQLiteStatement {
public:
    ~SQLiteStatement();
    SQLiteStatement(const SQLiteStatement &) = delete;
    SQLiteStatement &operator=(const SQLiteStatement &) = delete;

    void bind(int index, const QVariant &value);
    void bindAll(const QVariantList &values);
    void bindNull(int index);
    void bindInt64(int index, qint64 value);
    void bindDouble(int index, double value);
    void bindText(int index, QStringView value);
    void bindBlob(int index, const QByteArray &value);
    // YES while a row is available; check `failed()` after the last step.
    bool step();
    bool failed() const { return m_failed; }
    bool run(foundation::Error *error = nullptr);
    void reset();

    int columnCount() const;
    // The column's storage class: SQLITE_INTEGER, SQLITE_FLOAT, SQLITE_TEXT, SQLITE_BLOB or SQLITE_NULL.
    int columnType(int column) const;
    QVariant value(int column) const;
    qint64 int64(int column) const;
    double real(int column) const;
    QString text(int column) const;
    // The text's UTF-8 bytes, valid until the next step or reset.
    QByteArrayView textBytes(int column) const;
    QByteArray blob(int column) const;

private:
    friend class SQLiteConnection;
    SQLiteStatement(sqlite3_stmt *statement, SQLiteConnection *connection)
        : m_statement(statement), m_connection(connection)
    {}
    sqlite3_stmt *m_statement;
    SQLiteConnection *m_connection;
    bool m_failed = false;
    // Texts bound since the last reset, encoded one after another and lent to SQLite without a copy (bindings end
    // at the reset, so the buffer is free again then). Grown at a reset to what the last round needed.
    QByteArray m_boundText;
    qsizetype m_boundTextUsed = 0;
    qsizetype m_boundTextNeeded = 0;
};

// Quotes a table or column name for SQL.
QString quotedIdentifier(const QString &name);

// The collation every connection has that orders text exactly as a sort descriptor's comparison orders strings in
// memory, for "ORDER BY … COLLATE": sorted fetches can then be limited and paged by SQLite.
QString sqlCollation(foundation::SortDescriptor::Comparison comparison);

} // namespace coredata
