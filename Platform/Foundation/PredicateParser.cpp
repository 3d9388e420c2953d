/*
 * Turns predicate text and its arguments into a predicate tree by recursive descent. The tokenizer
 * cuts the text into typed tokens and fills in "%" arguments as it meets them, in text order. The
 * parser holds one token of lookahead and descends from OR through AND and NOT to single
 * comparisons and their operand expressions. Both halves report errors by throwing a ParseFailure,
 * which unwinds the whole descent and becomes a null result with a message at the single entry
 * point. Tokenizer and parser live for one parse and share nothing but the read-only word tables.
 */
#include "PredicateParser.h"

#include "KeyValueCoding.h"
#include "KeyValueComparison.h"

#include <QtCore/QDateTime>
#include <QtCore/QTimeZone>

#include <algorithm>
#include <cmath>
#include <optional>

namespace foundation {

namespace {

// Deeper nesting than this is refused rather than risking the stack on a hostile text.
constexpr int MaximumNesting = 100;

// Entries must be in upper case, because both lookups convert the word to upper case first. The
// operator words and AND, OR and NOT are recognised elsewhere too, but must also stand here for
// isReservedWord to know them.
const QStringList reservedWords{
    QStringLiteral("AND"),
    QStringLiteral("OR"),
    QStringLiteral("NOT"),
    QStringLiteral("ANY"),
    QStringLiteral("ALL"),
    QStringLiteral("SOME"),
    QStringLiteral("NONE"),
    QStringLiteral("IN"),
    QStringLiteral("LIKE"),
    QStringLiteral("MATCHES"),
    QStringLiteral("CONTAINS"),
    QStringLiteral("BEGINSWITH"),
    QStringLiteral("ENDSWITH"),
    QStringLiteral("BETWEEN"),
    QStringLiteral("NULL"),
    QStringLiteral("NIL"),
    QStringLiteral("TRUE"),
    QStringLiteral("FALSE"),
    QStringLiteral("YES"),
    QStringLiteral("NO"),
    QStringLiteral("SELF"),
    QStringLiteral("TRUEPREDICATE"),
    QStringLiteral("FALSEPREDICATE"),
    QStringLiteral("CAST"),
};

// Which fields mean something depends on the type: op counts for Comparison, value for Literal and
// ValueArgument. The other fields keep their defaults unless the token came from a word.
struct Token {
    enum Type {
        End,
        LeftParenthesis,
        RightParenthesis,
        LeftBrace,
        RightBrace,
        LeftBracket,
        RightBracket,
        Comma,
        Dot,
        Comparison, // op
        And,
        Or,
        Not,
        Word,            // a reserved word other than the above, upper-cased in text
        Key,             // a key: a bare word, "#word" or "@operator"
        Variable,        // text = name
        Literal,         // value
        KeyPathArgument, // text = key path
        ValueArgument,   // value
    };
    Type type = End;
    // Index in the text of the token's first character, counting a leading quote, "#", "@", "$" or
    // "%"; used in error messages.
    qsizetype position = 0;
    QString text;
    QString written; // the word as written, for every token read as a word
    QVariant value;
    Predicate::Operator op = Predicate::Operator::EqualTo;
};

// Thrown by both the tokenizer and the parser and caught in PredicateParser::parse, so no level of
// the descent has to check for errors from the one below.
struct ParseFailure {
    QString message;
};

// ASCII letters and the underscore only: a bare word beginning with any other letter ends up as an
// unexpected character.
bool isWordStart(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_';
}

// The hyphen belongs to a word, so "a-1" is one key and not a subtraction; there is no arithmetic
// in the language.
bool isWordPart(QChar c)
{
    return isWordStart(c) || c.isDigit() || c == u'-';
}

// Holds references to the text and the arguments, so both must outlive it. Each call moves the
// position forward and may use up an argument, so tokens can be read only once and in order.
class Tokenizer {
public:
    Tokenizer(const QString &text, const QVariantList &arguments) : m_text(text), m_arguments(arguments) {}

    Token nextToken()
    {
        // Skipping spaces here makes a token's position that of its first character. It happens
        // only between tokens, so "# name" is refused.
        while (m_position < m_text.size() && m_text[m_position].isSpace())
            ++m_position;
        return next();
    }

private:
    [[noreturn]] void fail(const QString &message, qsizetype position) const
    {
        throw ParseFailure{QStringLiteral("%1 at position %2").arg(message).arg(position)};
    }

    // Past the end this gives a null character, which matches none of the characters or digit
    // tests used here, so callers can look ahead without checking bounds.
    QChar peek(qsizetype offset = 0) const
    {
        const qsizetype at = m_position + offset;
        return at < m_text.size() ? m_text[at] : QChar();
    }

    Token make(Token::Type type, qsizetype length)
    {
        // The position is recorded before it moves, so the token points at its own start and not
        // at what follows.
        Token token;
        token.type = type;
        token.position = m_position;
        m_position += length;
        return token;
    }

    Token comparison(Predicate::Operator op, qsizetype length)
    {
        Token token = make(Token::Comparison, length);
        token.op = op;
        return token;
    }

    Token next()
    {
        using Operator = Predicate::Operator;
        // At the end the position stays put, so asking again gives another End token.
        if (m_position >= m_text.size())
            return make(Token::End, 0);
        const QChar c = peek(), d = peek(1);
        switch (c.unicode()) {
        case '(':
            return make(Token::LeftParenthesis, 1);
        case ')':
            return make(Token::RightParenthesis, 1);
        case '{':
            return make(Token::LeftBrace, 1);
        case '}':
            return make(Token::RightBrace, 1);
        case '[':
            return make(Token::LeftBracket, 1);
        case ']':
            return make(Token::RightBracket, 1);
        case ',':
            return make(Token::Comma, 1);
        case '.':
            return make(Token::Dot, 1);
        case '=':
            // Two-character operators are tried before the single "=", or the second character
            // would be read as a token of its own. "=<" and "=>" are accepted as other spellings
            // of "<=" and ">=".
            if (d == u'=')
                return comparison(Operator::EqualTo, 2);
            if (d == u'<')
                return comparison(Operator::LessThanOrEqualTo, 2);
            if (d == u'>')
                return comparison(Operator::GreaterThanOrEqualTo, 2);
            return comparison(Operator::EqualTo, 1);
        case '!':
            // Tested before the lone "!", or "a != b" would come apart into a NOT and an "=".
            if (d == u'=')
                return comparison(Operator::NotEqualTo, 2);
            return make(Token::Not, 1);
        case '<':
            if (d == u'=')
                return comparison(Operator::LessThanOrEqualTo, 2);
            if (d == u'>')
                return comparison(Operator::NotEqualTo, 2);
            return comparison(Operator::LessThan, 1);
        case '>':
            if (d == u'=')
                return comparison(Operator::GreaterThanOrEqualTo, 2);
            return comparison(Operator::GreaterThan, 1);
        case '&':
            if (d == u'&')
                return make(Token::And, 2);
            // A single "&" matches nothing further down and ends in the failure for an unexpected
            // character, as does a single "|".
            break;
        case '|':
            if (d == u'|')
                return make(Token::Or, 2);
            break;
        case '"':
        case '\'':
            return string();
        case '$':
            return variable();
        case '%':
            return argument();
        case '#':
        case '@': {
            // A prefixed word skips classifiedWord, so "#in" is the key "in" and not the operator
            // IN. The "#" is dropped, while "@" stays in the text because it is part of an
            // operator's name: "@count" keeps its sign.
            const qsizetype start = m_position;
            ++m_position;
            if (!isWordStart(peek()))
                fail(QStringLiteral("a key must follow “%1”").arg(c), start);
            Token token = word();
            token.type = Token::Key;
            token.position = start;
            if (c == u'@')
                token.text.prepend(u'@');
            return token;
        }
        default:
            break;
        }
        // A minus sign counts only directly before a digit. Words take in their own hyphens, so
        // one inside a name does not arrive here.
        if (c.isDigit() || (c == u'-' && d.isDigit()))
            return number();
        if (isWordStart(c))
            return classifiedWord();
        fail(QStringLiteral("unexpected “%1”").arg(c), m_position);
    }

    // Reads a run of word characters and calls it a key; callers change the type afterwards. They
    // must have checked the first character, or the token could come out empty or begin with a
    // digit.
    Token word()
    {
        const qsizetype start = m_position;
        while (m_position < m_text.size() && isWordPart(m_text[m_position]))
            ++m_position;
        Token token;
        token.type = Token::Key;
        token.position = start;
        token.text = m_text.mid(start, m_position - start);
        token.written = token.text;
        return token;
    }

    // Matches words without regard to case but keeps the spelling in written, which lets a
    // reserved word serve as a key after a dot.
    Token classifiedWord()
    {
        using Operator = Predicate::Operator;
        Token token = word();
        const QString upper = token.text.toUpper();
        // The operator words and AND, OR and NOT are tested before the general table. That table
        // contains them as well and would turn them all into plain Word tokens, which the parser
        // does not take as operators or connectives.
        static const QHash<QString, Operator> operatorWords{
            {QStringLiteral("BEGINSWITH"), Operator::BeginsWith}, {QStringLiteral("ENDSWITH"), Operator::EndsWith},
            {QStringLiteral("CONTAINS"), Operator::Contains},     {QStringLiteral("LIKE"), Operator::Like},
            {QStringLiteral("MATCHES"), Operator::Matches},       {QStringLiteral("IN"), Operator::In},
            {QStringLiteral("BETWEEN"), Operator::Between},
        };
        if (const auto found = operatorWords.constFind(upper); found != operatorWords.cend()) {
            token.type = Token::Comparison;
            token.op = found.value();
        } else if (upper == u"AND") {
            token.type = Token::And;
        } else if (upper == u"OR") {
            token.type = Token::Or;
        } else if (upper == u"NOT") {
            token.type = Token::Not;
        } else if (reservedWords.contains(upper)) {
            token.type = Token::Word;
            // Upper case here lets the parser compare with fixed spellings: "true", "True" and
            // "TRUE" all arrive as "TRUE".
            token.text = upper;
        }
        return token;
    }

    // Either quote may open a string and only the same one closes it, so the other needs no
    // backslash inside. The token's written stays empty, which keeps a quoted string from being
    // taken for a key after a dot.
    Token string()
    {
        const qsizetype start = m_position;
        const QChar quote = peek();
        ++m_position;
        QString text;
        for (;;) {
            if (m_position >= m_text.size())
                fail(QStringLiteral("unterminated string"), start);
            const QChar c = m_text[m_position++];
            if (c == quote)
                break;
            if (c != u'\\') {
                text += c;
                continue;
            }
            // A backslash as the last character has nothing to escape and leaves the string open,
            // so it gets the same failure as a missing quote.
            if (m_position >= m_text.size())
                fail(QStringLiteral("unterminated string"), start);
            const QChar escaped = m_text[m_position++];
            switch (escaped.unicode()) {
            case 'n':
                text += u'\n';
                break;
            case 'r':
                text += u'\r';
                break;
            case 't':
                text += u'\t';
                break;
            case 'u': {
                bool ok = false;
                const uint code = m_text.mid(m_position, 4).toUInt(&ok, 16);
                // The length test is needed because mid gives back a shorter piece at the end of
                // the text: with only "41" left the conversion succeeds, though four characters
                // are required. The position reported is that of the backslash.
                if (!ok || m_position + 4 > m_text.size())
                    fail(QStringLiteral("bad \\u escape"), m_position - 2);
                // One escape makes one UTF-16 unit, so a character beyond U+FFFF takes two
                // escapes, a high and then a low surrogate.
                text += QChar(char16_t(code));
                m_position += 4;
                break;
            }
            default:
                // Any other escaped character stands for itself, which covers both quotes and the
                // backslash.
                text += escaped;
            }
        }
        Token token;
        token.type = Token::Literal;
        token.position = start;
        token.value = text;
        return token;
    }

    // Whole numbers become qlonglong and numbers with a fraction or exponent become double: "5" is
    // an integer, "5.0" and "5e0" are reals.
    Token number()
    {
        const qsizetype start = m_position;
        if (peek() == u'-')
            ++m_position;
        bool fractional = false;
        while (peek().isDigit())
            ++m_position;
        // The dot is taken only with a digit after it. In "1.name" the number ends at 1 and the
        // dot becomes a token of its own.
        if (peek() == u'.' && peek(1).isDigit()) {
            fractional = true;
            ++m_position;
            while (peek().isDigit())
                ++m_position;
        }
        if ((peek() == u'e' || peek() == u'E') &&
            (peek(1).isDigit() || ((peek(1) == u'+' || peek(1) == u'-') && peek(2).isDigit()))) {
            fractional = true;
            // Skips the "e" and the character after it, a sign or the first digit; the condition
            // above made sure that a digit follows or has just been skipped.
            m_position += 2;
            while (peek().isDigit())
                ++m_position;
        }
        const QString text = m_text.mid(start, m_position - start);
        Token token;
        token.type = Token::Literal;
        token.position = start;
        bool ok = false;
        if (!fractional) {
            const qlonglong integer = text.toLongLong(&ok);
            if (ok)
                token.value = integer;
        }
        // Reached by fractional numbers and by whole ones too large for 64 bits:
        // "9223372036854775808" is one more than qlonglong holds and becomes a double, with some
        // precision lost.
        if (!ok) {
            const double real = text.toDouble(&ok);
            if (!ok)
                fail(QStringLiteral("bad number"), start);
            token.value = real;
        }
        return token;
    }

    // Gives the name without its "$". The spelling kept by word is cleared because written marks
    // tokens that may follow a dot, and "a.$b" must be refused.
    Token variable()
    {
        const qsizetype start = m_position;
        ++m_position;
        if (!isWordStart(peek()))
            fail(QStringLiteral("a variable name must follow “$”"), start);
        Token token = word();
        if (!PredicateParser::isWellFormedVariableName(token.text))
            fail(QStringLiteral("bad variable name “%1”").arg(token.text), start);
        token.type = Token::Variable;
        token.written.clear();
        token.position = start;
        return token;
    }

    // Hands out arguments strictly in the order their "%" marks stand in the text. The position
    // passed in is that of the mark, so a shortage is reported where it arises.
    QVariant takeArgument(qsizetype position)
    {
        if (m_nextArgument >= m_arguments.size())
            fail(QStringLiteral("too few arguments"), position);
        return m_arguments.at(m_nextArgument++);
    }

    Token argument()
    {
        const qsizetype start = m_position;
        ++m_position;
        // Length modifiers are skipped because the argument carries its own type: "%d", "%ld" and
        // "%lld" are all read alike.
        while (!peek().isNull() && QStringView(u"hlqLzjt").contains(peek()))
            ++m_position;
        const QChar conversion = peek();
        ++m_position;
        Token token;
        token.position = start;
        // Throws through fail, so the code after a call to it runs only for an argument of the
        // right kind.
        const auto wrongKind = [&] {
            fail(QStringLiteral("argument of the wrong kind for %%1").arg(conversion), start);
        };
        switch (conversion.unicode()) {
        case 'K': {
            const QVariant value = takeArgument(start);
            // The path is checked here because the parser builds the expression from a
            // KeyPathArgument without looking at it again.
            if (!isStringValue(value) || !isWellFormedKeyPath(value.toString()))
                fail(QStringLiteral("%K needs a key path"), start);
            token.type = Token::KeyPathArgument;
            token.text = value.toString();
            return token;
        }
        case '@':
            // The argument goes through untouched, whatever its type; the parser decides whether
            // it is a constant or a ready-made expression.
            token.type = Token::ValueArgument;
            token.value = takeArgument(start);
            return token;
        case 'd':
        case 'i':
        case 'u':
        case 'x':
        case 'X':
        case 'o': {
            const QVariant value = takeArgument(start);
            if (!isNumberValue(value))
                wrongKind();
            token.type = Token::ValueArgument;
            // The conversion letter settles the type and not the argument: an integer 3 given for
            // "%f" is turned into the double 3.0, and every letter of this group gives a
            // qlonglong.
            token.value = value.toLongLong();
            return token;
        }
        case 'f':
        case 'e':
        case 'E':
        case 'g':
        case 'G': {
            const QVariant value = takeArgument(start);
            if (!isNumberValue(value))
                wrongKind();
            token.type = Token::ValueArgument;
            token.value = value.toDouble();
            return token;
        }
        case 's': {
            const QVariant value = takeArgument(start);
            // Bytes are read as UTF-8 text, so that the token holds a string whichever kind of
            // argument was given.
            if (value.metaType().id() == QMetaType::QByteArray)
                token.value = QString::fromUtf8(value.toByteArray());
            else if (isStringValue(value))
                token.value = value;
            else
                wrongKind();
            token.type = Token::ValueArgument;
            return token;
        }
        default:
            fail(QStringLiteral("unknown argument “%%1”").arg(conversion), start);
        }
    }

    // References and not copies: the caller's text and list must stay alive and unchanged while
    // tokens are read.
    const QString &m_text;
    const QVariantList &m_arguments;
    qsizetype m_position = 0;
    qsizetype m_nextArgument = 0;
};

// Reads tokens as it goes, so a hostile text is refused at the first token too many, not after reading it all.
class Parser {
public:
    // Reads the first token at once, so the constructor can already throw a ParseFailure.
    explicit Parser(Tokenizer &tokenizer) : m_tokenizer(tokenizer), m_current(tokenizer.nextToken()) {}

    // Requires the text to end after the predicate; without that check "a = 1 b" would parse as "a
    // = 1" and the rest be lost. Empty text fails further down, where a value is expected.
    PredicatePtr predicate()
    {
        PredicatePtr result = disjunction();
        if (current().type != Token::End)
            fail(QStringLiteral("unexpected text"));
        return result;
    }

private:
    [[noreturn]] void fail(const QString &message) const
    {
        throw ParseFailure{QStringLiteral("%1 at position %2").arg(message).arg(current().position)};
    }

    const Token &current() const { return m_current; }
    // Gives back the current token and reads the next. References got from current() change
    // meaning with this call, so code that needs the old token afterwards takes a copy first.
    Token advance()
    {
        Token token = std::move(m_current);
        // End is kept in place and not read past, so current() remains valid however often this is
        // called.
        m_current = token.type == Token::End ? token : m_tokenizer.nextToken();
        return token;
    }
    // Takes the token only if it has the wanted type; on a mismatch nothing moves and the caller
    // can try something else.
    bool accept(Token::Type type)
    {
        if (current().type != type)
            return false;
        advance();
        return true;
    }
    void expect(Token::Type type, const QString &what)
    {
        if (!accept(type))
            fail(QStringLiteral("expected %1").arg(what));
    }
    bool atWord(const char16_t *word) const { return current().type == Token::Word && current().text == word; }

    // Counts one level of recursion for as long as it is in scope, so every return and exception
    // gives the level back. With the limit of 100, a comparison may stand inside 99 parentheses:
    // each takes one level and the comparison itself the last.
    class Nesting {
    public:
        explicit Nesting(Parser &parser) : m_parser(parser)
        {
            if (++m_parser.m_depth > MaximumNesting)
                m_parser.fail(QStringLiteral("nested too deeply"));
        }
        ~Nesting() { --m_parser.m_depth; }

    private:
        Parser &m_parser;
    };

    // OR binds loosest because each of its parts is a whole conjunction: "a = 1 AND b = 2 OR c =
    // 3" becomes an OR of the AND and the last comparison.
    PredicatePtr disjunction()
    {
        QList<PredicatePtr> parts{conjunction()};
        while (accept(Token::Or))
            parts.append(conjunction());
        // A single part is returned as it is, without a compound predicate around it. A chain such
        // as "x OR y OR z" becomes one flat list of three.
        return parts.size() == 1 ? parts.first() : Predicate::orPredicateWithSubpredicates(parts);
    }

    PredicatePtr conjunction()
    {
        QList<PredicatePtr> parts{unary()};
        while (accept(Token::And))
            parts.append(unary());
        return parts.size() == 1 ? parts.first() : Predicate::andPredicateWithSubpredicates(parts);
    }

    // Every recursion of predicates passes through here, by NOT or by a parenthesis, so counting
    // levels at this point bounds them both.
    PredicatePtr unary()
    {
        const Nesting nesting(*this);
        // NOT applies to the next unary alone: in "NOT a = 1 AND b = 2" it negates the first
        // comparison and leaves the second.
        if (accept(Token::Not))
            return Predicate::notPredicateWithSubpredicate(unary());
        if (accept(Token::LeftParenthesis)) {
            PredicatePtr inner = disjunction();
            expect(Token::RightParenthesis, QStringLiteral("“)”"));
            return inner;
        }
        if (atWord(u"TRUEPREDICATE") || atWord(u"FALSEPREDICATE")) {
            const bool value = current().text == u"TRUEPREDICATE";
            advance();
            return Predicate::predicateWithValue(value);
        }
        return comparison();
    }

    PredicatePtr comparison()
    {
        // ANY and SOME mean the same. NONE has no modifier of its own: "NONE tags = 'x'" is built
        // as NOT (ANY tags = 'x').
        Predicate::Modifier modifier = Predicate::Modifier::Direct;
        bool negated = false;
        if (atWord(u"ANY") || atWord(u"SOME")) {
            modifier = Predicate::Modifier::Any;
        } else if (atWord(u"ALL")) {
            modifier = Predicate::Modifier::All;
        } else if (atWord(u"NONE")) {
            modifier = Predicate::Modifier::Any;
            negated = true;
        }
        if (modifier != Predicate::Modifier::Direct)
            advance();
        ExpressionPtr left = expression();
        if (current().type != Token::Comparison)
            fail(QStringLiteral("expected a comparison operator"));
        const Predicate::Operator op = advance().op;
        Predicate::Options options;
        // Options stand directly after the operator, as in CONTAINS[cd]. The letters arrive as one
        // word, may come in either case and in any order, and may repeat without effect.
        if (accept(Token::LeftBracket)) {
            if (current().type != Token::Key && current().type != Token::Word)
                fail(QStringLiteral("expected options"));
            for (const QChar letter : advance().text.toLower()) {
                if (letter == u'c')
                    options |= Predicate::Option::CaseInsensitive;
                else if (letter == u'd')
                    options |= Predicate::Option::DiacriticInsensitive;
                else
                    fail(QStringLiteral("unknown option “%1”").arg(letter));
            }
            expect(Token::RightBracket, QStringLiteral("“]”"));
        }
        ExpressionPtr right = expression();
        PredicatePtr predicate =
            Predicate::comparisonPredicate(std::move(left), std::move(right), op, modifier, options);
        return negated ? Predicate::notPredicateWithSubpredicate(predicate) : predicate;
    }

    // A primary with any keys that follow it by dots, joined into one key path: "a.b.c" is read as
    // three keys and gives a single expression.
    ExpressionPtr expression()
    {
        // Copied before anything is read, so that a bad path is reported where it begins and not
        // where reading stopped.
        const Token start = current();
        ExpressionPtr primary = this->primary();
        if (current().type != Token::Dot)
            return primary;
        QString keyPath;
        // SELF adds nothing to the path, so "SELF.name" gives the same path as "name". Constants,
        // variables and aggregates cannot be followed by keys.
        if (primary->expressionType() == Expression::Type::KeyPath)
            keyPath = primary->keyPath();
        else if (primary->expressionType() != Expression::Type::EvaluatedObject)
            fail(QStringLiteral("only key paths and SELF take keys"));
        while (accept(Token::Dot)) {
            // After a dot every word is a key, reserved or not.
            if (current().written.isEmpty())
                fail(QStringLiteral("expected a key"));
            // A Key token uses its text, which still has the "@" of an operator; the others use
            // written, since text may have been put in upper case. "a.Self" thus keeps the key
            // "Self".
            const QString key = current().type == Token::Key ? current().text : current().written;
            advance();
            keyPath = keyPath.isEmpty() ? key : keyPath + u'.' + key;
        }
        // The keys were read one by one, so the joined path still has to be checked as a whole.
        if (!isWellFormedKeyPath(keyPath))
            throw ParseFailure{QStringLiteral("bad key path “%1” at position %2").arg(keyPath).arg(start.position)};
        return Expression::expressionForKeyPath(keyPath);
    }

    ExpressionPtr primary()
    {
        // A copy, because advance replaces the current token while its text and value are still
        // needed below.
        const Token token = current();
        switch (token.type) {
        case Token::KeyPathArgument:
            advance();
            return Expression::expressionForKeyPath(token.text);
        case Token::ValueArgument:
            advance();
            // An argument that is itself an expression is put into the tree as it is; anything
            // else is wrapped as a constant.
            if (token.value.metaType() == QMetaType::fromType<ExpressionPtr>()) {
                if (ExpressionPtr expression = token.value.value<ExpressionPtr>())
                    return expression;
            }
            return Expression::expressionForConstantValue(token.value);
        case Token::Literal:
            advance();
            return Expression::expressionForConstantValue(token.value);
        case Token::Variable:
            advance();
            return Expression::expressionForVariable(token.text);
        case Token::Key:
            advance();
            if (!isWellFormedKeyPath(token.text))
                fail(QStringLiteral("bad key “%1”").arg(token.text));
            return Expression::expressionForKeyPath(token.text);
        case Token::LeftBrace:
            return aggregate();
        case Token::Word:
            advance();
            if (token.text == u"NULL" || token.text == u"NIL")
                return Expression::expressionForConstantValue(QVariant());
            if (token.text == u"TRUE" || token.text == u"YES")
                return Expression::expressionForConstantValue(true);
            if (token.text == u"FALSE" || token.text == u"NO")
                return Expression::expressionForConstantValue(false);
            if (token.text == u"SELF")
                return Expression::expressionForEvaluatedObject();
            if (token.text == u"CAST")
                return cast();
            // Thrown directly and not through fail, which would give the position of the token
            // after this word.
            throw ParseFailure{QStringLiteral("unexpected “%1” at position %2").arg(token.text).arg(token.position)};
        default:
            fail(QStringLiteral("expected a value"));
        }
    }

    // Braces nest through expression without passing unary, so they need a level count of their
    // own.
    ExpressionPtr aggregate()
    {
        const Nesting nesting(*this);
        expect(Token::LeftBrace, QStringLiteral("“{”"));
        QList<ExpressionPtr> elements;
        // "{}" is allowed. With no elements the test below holds as well, so it becomes an empty
        // constant list.
        if (!accept(Token::RightBrace)) {
            do
                elements.append(expression());
            while (accept(Token::Comma));
            expect(Token::RightBrace, QStringLiteral("“}”"));
        }
        // An aggregate of constants is a constant list, as written out by formatLiteralForValue.
        const bool constant = std::all_of(elements.begin(), elements.end(), [](const ExpressionPtr &element) {
            return element->expressionType() == Expression::Type::ConstantValue;
        });
        // One element that is not a constant keeps the whole aggregate as expressions: "{1, 2}"
        // becomes a list of two values, "{1, $x}" does not.
        if (!constant)
            return Expression::expressionForAggregate(std::move(elements));
        QVariantList values;
        for (const ExpressionPtr &element : elements)
            values.append(element->constantValue());
        return Expression::expressionForConstantValue(values);
    }

    // CAST(seconds since 2001-01-01 UTC, "NSDate"): the only cast, for dates.
    ExpressionPtr cast()
    {
        // The word CAST has already been taken by primary. Both operands must be literals in the
        // text, so "%" arguments are not accepted here.
        expect(Token::LeftParenthesis, QStringLiteral("“(”"));
        const Token seconds = current();
        if (seconds.type != Token::Literal || !isNumberValue(seconds.value))
            fail(QStringLiteral("expected a number of seconds"));
        advance();
        expect(Token::Comma, QStringLiteral("“,”"));
        if (current().type != Token::Literal || current().value.toString() != u"NSDate")
            fail(QStringLiteral("only casts to \"NSDate\" are understood"));
        advance();
        expect(Token::RightParenthesis, QStringLiteral("“)”"));
        const QDateTime referenceDate(QDate(2001, 1, 1), QTime(0, 0), QTimeZone::utc());
        // Fractions are kept to the nearest millisecond: 1.5 seconds adds 1500 ms. Negative
        // seconds give dates before 2001.
        return Expression::expressionForConstantValue(
            referenceDate.addMSecs(qint64(std::llround(seconds.value.toDouble() * 1000.0))));
    }

    Tokenizer &m_tokenizer;
    // The one token of lookahead, already read from the tokenizer but not yet used.
    Token m_current;
    int m_depth = 0;
};

} // namespace

// The only place where a ParseFailure is caught. On success problem is left untouched, so callers
// should go by the returned pointer; problem may be null if the message is not wanted.
PredicatePtr PredicateParser::parse(const QString &format, const QVariantList &arguments, QString *problem)
{
    try {
        Tokenizer tokenizer(format, arguments);
        return Parser(tokenizer).predicate();
    } catch (const ParseFailure &failure) {
        if (problem)
            *problem = failure.message;
        return nullptr;
    }
}

bool PredicateParser::isReservedWord(const QString &word)
{
    return reservedWords.contains(word.toUpper());
}

bool PredicateParser::isWellFormedVariableName(const QString &name)
{
    // The test for "@" shuts out operator names. In predicate text a name cannot begin that way,
    // so it matters to callers that bring names from elsewhere.
    return isWellFormedKey(name) && !name.startsWith(u'@');
}

} // namespace foundation
