/*
 * Opens SQLite connections and wraps prepared statements. open() turns a mode into flags or a URI,
 * sets the wait time and registers the two collations that ORDER BY clauses name through
 * sqlCollation(). prepare() then hands out statements that are bound from 1, stepped, read by
 * column from 0 and reset before they are bound again. A statement keeps a plain pointer to its
 * connection and asks it for the error text, so it must not outlive it. Failures come back as null
 * or false, with the optional error filled from the connection's last message.
 */
#include "SQLiteConnection.h"

#include <QtCore/QFileInfo>
#include <QtCore/QUrl>

#include "StringFolding.h"

#include <QtCore/QStringDecoder>
#include <QtCore/QStringEncoder>

#include <sqlite3.h>

namespace coredata {

namespace {

// Keeps SQLite's own code under “SQLiteErrorCode” and its text as the failure reason, beside the
// general message.
foundation::Error sqliteError(int code, const QString &message, const QString &path)
{
    return foundation::Error(
        foundation::CocoaErrorDomain, code == SQLITE_CANTOPEN ? 260 : 134030,
        {{foundation::LocalizedDescriptionKey, QStringLiteral("The library file couldn’t be read or written.")},
         {foundation::LocalizedFailureReasonErrorKey, message},
         {foundation::FilePathErrorKey, path},
         {QStringLiteral("SQLiteErrorCode"), code}});
}

// Texts arrive in UTF-16 as QString holds them, so neither side converts differently from the other.
QString collatedText(int length, const void *text)
{
    // The length counts bytes, so 6 bytes make 3 characters. The string only points at SQLite's
    // memory and must not be kept after the comparison.
    return QString::fromRawData(static_cast<const QChar *>(text), length / int(sizeof(QChar)));
}

// Orders by UTF-16 code units, as QString does, while SQLite's built-in BINARY collation would
// compare the stored bytes.
int compareCollation(void *, int lengthA, const void *a, int lengthB, const void *b)
{
    const int order = collatedText(lengthA, a).compare(collatedText(lengthB, b));
    return order < 0 ? -1 : order > 0 ? 1 : 0;
}

int naturalCollation(void *, int lengthA, const void *a, int lengthB, const void *b)
{
    const int order = foundation::localizedStandardCompare(collatedText(lengthA, a), collatedText(lengthB, b));
    return order < 0 ? -1 : order > 0 ? 1 : 0;
}

// Registration in open() and the SQL built with sqlCollation() both take the name from here, so
// they can't drift apart.
const char *collationName(foundation::SortDescriptor::Comparison comparison)
{
    return comparison == foundation::SortDescriptor::Comparison::NaturalCompare ? "bk_natural" : "bk_utf16";
}

} // namespace

QString sqlCollation(foundation::SortDescriptor::Comparison comparison)
{
    return QString::fromLatin1(collationName(comparison));
}

// A quote inside the name is doubled, so a"b becomes "a""b". Names with a dot, such as the store's
// “.ent” columns, work only when quoted.
QString quotedIdentifier(const QString &name)
{
    QString escaped = name;
    escaped.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + escaped + QLatin1Char('"');
}

std::unique_ptr<SQLiteConnection> SQLiteConnection::open(const QString &path, Mode mode, foundation::Error *error)
{
    // URI names serve the shared in-memory databases; file paths are absolute, so never read as URIs.
    int flags = SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_URI;
    switch (mode) {
    case Mode::ReadWriteCreate:
        flags |= SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
        break;
    case Mode::ReadWrite:
        flags |= SQLITE_OPEN_READWRITE;
        break;
    case Mode::ReadOnly:
    case Mode::ReadOnlyLeavingNoFiles:
        flags |= SQLITE_OPEN_READONLY;
        break;
    }
    QByteArray name = path.toUtf8();
    // A log without its shared-memory file could be read only by creating that file, which this
    // mode rules out.
    if (mode == Mode::ReadOnlyLeavingNoFiles) {
        const bool hasLog = QFileInfo::exists(path + QStringLiteral("-wal"));
        if (hasLog && !QFileInfo::exists(path + QStringLiteral("-shm"))) {
            if (error)
                *error = sqliteError(SQLITE_CANTOPEN,
                                     QStringLiteral("The store’s log can’t be read without changing it."), path);
            return nullptr;
        }
        // The path becomes part of a URI here, so characters such as “?” and “#” are escaped, or
        // they would end the file name. With “immutable”, SQLite takes no locks and looks for no
        // log, so what it reads is right only while nobody writes the file.
        name = QByteArrayLiteral("file:") + QUrl::toPercentEncoding(path, "/") +
               (hasLog ? QByteArrayLiteral("?mode=ro") : QByteArrayLiteral("?mode=ro&immutable=1"));
    }
    sqlite3 *db = nullptr;
    const int result = sqlite3_open_v2(name.constData(), &db, flags, nullptr);
    if (result != SQLITE_OK) {
        // SQLite usually gives a handle even when opening fails. It holds the message, so it is
        // read before the handle is closed.
        if (error)
            *error = sqliteError(result, QString::fromUtf8(db ? sqlite3_errmsg(db) : sqlite3_errstr(result)), path);
        sqlite3_close_v2(db);
        return nullptr;
    }
    // Another connection writing (a second context, a backup) makes us wait briefly instead of failing.
    sqlite3_busy_timeout(db, 5000);
    // From here on results carry the detailed codes, which lastError() passes on.
    sqlite3_extended_result_codes(db, 1);
    using Comparison = foundation::SortDescriptor::Comparison;
    sqlite3_create_collation_v2(db, collationName(Comparison::Compare), SQLITE_UTF16_ALIGNED, nullptr, compareCollation,
                                nullptr);
    sqlite3_create_collation_v2(db, collationName(Comparison::NaturalCompare), SQLITE_UTF16_ALIGNED, nullptr,
                                naturalCollation, nullptr);
    // The constructor is private, so std::make_unique can't be used.
    return std::unique_ptr<SQLiteConnection>(new SQLiteConnection(db, path));
}

SQLiteConnection::~SQLiteConnection()
{
    // Without statistics the planner takes the entity index (a few values over the whole table) over a selective
    // one, such as the UUID index for a list of UUIDs; SQLite gathers them here for the tables this connection
    // queried, and only where they are missing or stale.
    if (sqlite3_db_readonly(m_db, "main") == 0)
        sqlite3_exec(m_db, "PRAGMA optimize", nullptr, nullptr, nullptr);
    // If a statement is still open, this form of close waits until the last one is finalised.
    sqlite3_close_v2(m_db);
}

// Reads the state left by the latest call on this connection, so it has to be called before
// anything else uses the connection.
foundation::Error SQLiteConnection::lastError(const QString &context) const
{
    QString message = QString::fromUtf8(sqlite3_errmsg(m_db));
    if (!context.isEmpty())
        message = context + QStringLiteral(": ") + message;
    return sqliteError(sqlite3_extended_errcode(m_db), message, m_path);
}

bool SQLiteConnection::execute(const QString &sql, foundation::Error *error)
{
    char *message = nullptr;
    if (sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, &message) == SQLITE_OK)
        return true;
    // The connection still holds the same text for lastError(), so this copy can go at once.
    sqlite3_free(message);
    if (error)
        *error = lastError(sql.left(80));
    return false;
}

// The flag tells SQLite that the statement will be kept and used many times. Only the first
// statement in the text is compiled; anything after it is ignored.
std::unique_ptr<SQLiteStatement> SQLiteConnection::prepare(const QString &sql, foundation::Error *error)
{
    sqlite3_stmt *statement = nullptr;
    const QByteArray utf8 = sql.toUtf8();
    if (sqlite3_prepare_v3(m_db, utf8.constData(), int(utf8.size()), SQLITE_PREPARE_PERSISTENT, &statement, nullptr) !=
        SQLITE_OK) {
        if (error)
            *error = lastError(sql.left(80));
        return nullptr;
    }
    return std::unique_ptr<SQLiteStatement>(new SQLiteStatement(statement, this));
}

bool SQLiteConnection::beginTransaction(foundation::Error *error)
{
    // Takes the write lock at once. Another writer is met here, after the busy timeout, and not
    // halfway through the changes.
    return execute(QStringLiteral("BEGIN IMMEDIATE"), error);
}

bool SQLiteConnection::commit(foundation::Error *error)
{
    return execute(QStringLiteral("COMMIT"), error);
}

void SQLiteConnection::rollback()
{
    // SQLite ends the transaction by itself on some errors, and a ROLLBACK without one would fail.
    if (!sqlite3_get_autocommit(m_db))
        execute(QStringLiteral("ROLLBACK"));
}

bool SQLiteConnection::tableExists(const QString &table)
{
    auto statement = prepare(QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?"));
    statement->bind(1, table);
    return statement->step();
}

QStringList SQLiteConnection::columnsOfTable(const QString &table)
{
    QStringList columns;
    auto statement = prepare(QStringLiteral("PRAGMA table_info(%1)").arg(quotedIdentifier(table)));
    // Column 1 of table_info is the name. A table that doesn't exist has no rows, so the list is
    // empty.
    while (statement && statement->step())
        columns.append(statement->text(1));
    return columns;
}

SQLiteStatement::~SQLiteStatement()
{
    sqlite3_finalize(m_statement);
}

// Picks the storage class from the variant's own type. Types without a case, dates among them, are
// bound as their string form, so attributes go through SQLiteStore::bindAttribute() instead.
void SQLiteStatement::bind(int index, const QVariant &value)
{
    if (!value.isValid() || value.isNull()) {
        bindNull(index);
        return;
    }
    switch (value.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Short:
    case QMetaType::UShort:
        bindInt64(index, value.toLongLong());
        break;
    case QMetaType::Double:
    case QMetaType::Float:
        bindDouble(index, value.toDouble());
        break;
    case QMetaType::QByteArray:
        bindBlob(index, value.toByteArray());
        break;
    default:
        bindText(index, value.toString());
        break;
    }
}

void SQLiteStatement::bindNull(int index)
{
    sqlite3_bind_null(m_statement, index);
}

void SQLiteStatement::bindInt64(int index, qint64 value)
{
    sqlite3_bind_int64(m_statement, index, value);
}

void SQLiteStatement::bindDouble(int index, double value)
{
    sqlite3_bind_double(m_statement, index, value);
}

void SQLiteStatement::bindText(int index, QStringView value)
{
    // A null pointer would bind NULL, so empty text is bound from a literal and stays text.
    if (value.isEmpty()) {
        sqlite3_bind_text64(m_statement, index, "", 0, SQLITE_STATIC, SQLITE_UTF8);
        return;
    }
    QStringEncoder encoder(QStringEncoder::Utf8);
    // This is the most the text can need. It is counted even when the text doesn't fit, so that
    // reset() learns the size of the whole round.
    const qsizetype room = encoder.requiredSpace(value.size());
    m_boundTextNeeded += room;
    // The buffer is not grown here, since texts bound earlier point into it and would be left
    // dangling.
    if (m_boundTextUsed + room <= m_boundText.size()) {
        char *start = m_boundText.data() + m_boundTextUsed;
        const char *end = encoder.appendToBuffer(start, value);
        m_boundTextUsed += end - start;
        sqlite3_bind_text64(m_statement, index, start, sqlite3_uint64(end - start), SQLITE_STATIC, SQLITE_UTF8);
        return;
    }
    // Encoded straight into memory that SQLite takes over, so the text is not copied a second time.
    auto *buffer = static_cast<char *>(sqlite3_malloc64(sqlite3_uint64(room)));
    // Without memory for a buffer, the text is encoded by Qt and SQLite makes its own copy.
    if (!buffer) {
        const QByteArray text = value.toUtf8();
        sqlite3_bind_text64(m_statement, index, text.constData(), sqlite3_uint64(text.size()), SQLITE_TRANSIENT,
                            SQLITE_UTF8);
        return;
    }
    const char *end = encoder.appendToBuffer(buffer, value);
    sqlite3_bind_text64(m_statement, index, buffer, sqlite3_uint64(end - buffer), sqlite3_free, SQLITE_UTF8);
}

void SQLiteStatement::bindBlob(int index, const QByteArray &value)
{
    // SQLite copies the bytes, so the caller's array may go away after the call.
    sqlite3_bind_blob64(m_statement, index, value.constData(), sqlite3_uint64(value.size()), SQLITE_TRANSIENT);
}

void SQLiteStatement::bindAll(const QVariantList &values)
{
    for (int i = 0; i < values.size(); ++i)
        bind(i + 1, values.at(i));
}

// False means the end of the rows or an error, and m_failed tells them apart.
bool SQLiteStatement::step()
{
    const int result = sqlite3_step(m_statement);
    if (result == SQLITE_ROW)
        return true;
    m_failed = result != SQLITE_DONE;
    return false;
}

// For statements whose rows don't matter. The error is read before the reset, and the reset
// happens in both cases, so the statement can be bound again.
bool SQLiteStatement::run(foundation::Error *error)
{
    step();
    const bool ok = !m_failed;
    if (!ok && error)
        *error = m_connection->lastError(QString::fromUtf8(sqlite3_sql(m_statement)).left(80));
    reset();
    return ok;
}

void SQLiteStatement::reset()
{
    // A reset alone keeps the bindings, so they are cleared as well. Both must come before the
    // buffer is resized, as the bindings may point into it.
    sqlite3_reset(m_statement);
    sqlite3_clear_bindings(m_statement);
    m_failed = false;
    // Nothing refers to the lent texts any more. Rows of modest texts are bound from the buffer from now on;
    // larger ones keep their own copies rather than hold on to a large buffer.
    constexpr qsizetype largestBuffer = 64 * 1024;
    if (m_boundTextNeeded > m_boundText.size() && m_boundTextNeeded <= largestBuffer)
        m_boundText.resize(m_boundTextNeeded);
    m_boundTextUsed = 0;
    m_boundTextNeeded = 0;
}

int SQLiteStatement::columnCount() const
{
    return sqlite3_column_count(m_statement);
}

int SQLiteStatement::columnType(int column) const
{
    return sqlite3_column_type(m_statement, column);
}

// Follows the storage class of this row's value, not the declared column type. NULL gives an
// invalid variant.
QVariant SQLiteStatement::value(int column) const
{
    switch (columnType(column)) {
    case SQLITE_INTEGER:
        return int64(column);
    case SQLITE_FLOAT:
        return real(column);
    case SQLITE_TEXT:
        return text(column);
    case SQLITE_BLOB:
        return blob(column);
    default:
        return {};
    }
}

qint64 SQLiteStatement::int64(int column) const
{
    return sqlite3_column_int64(m_statement, column);
}

double SQLiteStatement::real(int column) const
{
    return sqlite3_column_double(m_statement, column);
}

QString SQLiteStatement::text(int column) const
{
    const auto *characters = reinterpret_cast<const char *>(sqlite3_column_text(m_statement, column));
    // The size is asked after the text, because fetching the text may convert the value and change
    // its length. NULL gives a null string and empty text an empty one.
    const int bytes = sqlite3_column_bytes(m_statement, column);
    if (bytes == 0)
        return characters ? QString::fromUtf8(characters, 0) : QString();
    // A leading byte order mark is part of the stored text (QString::fromUtf8 would drop it).
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    return decoder.decode(QByteArrayView(characters, bytes));
}

QByteArrayView SQLiteStatement::textBytes(int column) const
{
    const auto *characters = reinterpret_cast<const char *>(sqlite3_column_text(m_statement, column));
    // Points into SQLite's memory without a copy.
    return QByteArrayView(characters, sqlite3_column_bytes(m_statement, column));
}

QByteArray SQLiteStatement::blob(int column) const
{
    const auto *bytes = static_cast<const char *>(sqlite3_column_blob(m_statement, column));
    // Empty data stays data, not a null value.
    return QByteArray(bytes ? bytes : "", sqlite3_column_bytes(m_statement, column));
}

} // namespace coredata
