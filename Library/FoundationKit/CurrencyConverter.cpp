#include "CurrencyConverter.h"

#include "Bundle.h"
#include "Dispatch.h"
#include "NotificationCenter.h"
#include "PropertyList.h"
#include "PropertyListSerialization.h"
#include "StringWithFormat.h"
#include "SystemLog.h"
#include "UserDefaults.h"

#include "BKCurrency.h"

#include <QtCore/QEventLoop>
#include <QtCore/QHash>
#include <QtCore/QLocale>
#include <QtCore/QRegularExpression>
#include <QtCore/QSet>
#include <QtCore/QUrlQuery>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>
#include <QtNetwork/QNetworkRequest>

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xpath.h>

#include <unicode/ucurr.h>
#include <unicode/uenum.h>
#include <unicode/unumberformatter.h>

#include <cmath>

namespace BK {

namespace {

const QString UnitedStatesDollars = QStringLiteral("USD");
const QString DefaultServiceURL = QStringLiteral("https://currency.bramblykestrane.com/dgw");
const QString DefaultClientIdentifier = QStringLiteral("9d7e05fa6c31b8e2");
constexpr int RequestTimeoutMilliseconds = 10000;
constexpr qint64 MaximumReplySize = 1024 * 1024;

bool isCurrencyCode(const QString &code)
{
    static const QRegularExpression pattern(QStringLiteral("^[A-Z]{3}$"));
    return pattern.match(code).hasMatch();
}

// Rates are outside input (the defaults file, a resource, a service): only finite positive numbers count.
bool isUsableRate(double rate)
{
    return std::isfinite(rate) && rate > 0;
}

QVariantMap usableRates(const QVariant &value)
{
    QVariantMap rates;
    const auto dictionary = foundation::propertyListValue<QVariantMap>(value);
    if (!dictionary)
        return rates;
    for (auto it = dictionary->cbegin(); it != dictionary->cend(); ++it) {
        const auto integer = foundation::propertyListValue<qint64>(it.value());
        const auto real = foundation::propertyListValue<double>(it.value());
        const double rate = integer ? double(*integer) : (real ? *real : std::nan(""));
        if (isCurrencyCode(it.key()) && isUsableRate(rate))
            rates.insert(it.key(), rate);
    }
    return rates;
}

QString fromUChars(const UChar *characters, int32_t length)
{
    return QString(reinterpret_cast<const QChar *>(characters), length);
}

QStringList isoCurrencyCodes(uint32_t type)
{
    QStringList codes;
    UErrorCode status = U_ZERO_ERROR;
    UEnumeration *enumeration = ucurr_openISOCurrencies(type, &status);
    if (U_FAILURE(status))
        return codes;
    int32_t length = 0;
    while (const char *code = uenum_next(enumeration, &length, &status)) {
        if (U_FAILURE(status))
            break;
        codes.append(QString::fromLatin1(code, length));
    }
    uenum_close(enumeration);
    return codes;
}

QString currencySymbol(const QString &code, const QByteArray &localeName)
{
    UErrorCode status = U_ZERO_ERROR;
    UBool isChoiceFormat = false;
    int32_t length = 0;
    const UChar *symbol = ucurr_getName(reinterpret_cast<const UChar *>(code.utf16()), localeName.constData(),
                                        UCURR_SYMBOL_NAME, &isChoiceFormat, &length, &status);
    return U_FAILURE(status) || !symbol ? code : fromUChars(symbol, length);
}

struct FormatterCloser {
    void operator()(UNumberFormatter *formatter) const { unumf_close(formatter); }
};

QString describe(const xmlChar *text)
{
    return text ? QString::fromUtf8(reinterpret_cast<const char *>(text)).trimmed() : QString();
}

// The text of the last child element of that name, as the service may repeat elements.
QString lastChildText(xmlNodePtr node, const char *name)
{
    QString text;
    for (xmlNodePtr child = node->children; child; child = child->next) {
        if (child->type != XML_ELEMENT_NODE || xmlStrcmp(child->name, reinterpret_cast<const xmlChar *>(name)) != 0)
            continue;
        xmlChar *content = xmlNodeGetContent(child);
        text = describe(content);
        xmlFree(content);
    }
    return text;
}

double strictNumber(const QString &text)
{
    bool ok = false;
    const double value = QLocale::c().toDouble(text, &ok);
    return ok ? value : std::nan("");
}

bool isMinusSign(QChar c)
{
    return c == u'-' || c == u'\u2212';
}

// Spaces (plain, no-break, thin) and apostrophes that group thousands in some locales.
bool isGroupSeparator(QChar c)
{
    return c == u' ' || c == u'\u00A0' || c == u'\u202F' || c == u'\u2009' || c == u'\'' || c == u'\u2019';
}

// Exactly three digits, then the end or something other than a digit.
bool startsThousandsGroup(QStringView rest)
{
    return rest.size() >= 3 && rest.at(0).isDigit() && rest.at(1).isDigit() && rest.at(2).isDigit() &&
           (rest.size() == 3 || !rest.at(3).isDigit());
}

// How many digits may follow a decimal point: the currency's minor digits where it is known, else two.
int minorDigits(const QString &code)
{
    if (!isCurrencyCode(code))
        return 2;
    UErrorCode status = U_ZERO_ERROR;
    const int32_t digits = ucurr_getDefaultFractionDigits(reinterpret_cast<const UChar *>(code.utf16()), &status);
    return U_FAILURE(status) ? 2 : digits;
}

void logCurrencyError(const char *format, const QString &detail)
{
    foundation::logToSystem(foundation::stringWithFormat(QString::fromLatin1(format), detail));
}

} // namespace

// What prices are shown and read in under one locale. Immutable, so every thread may use it at once.
struct CurrencyConverter::Display {
    QString localeName;
    QString currencyCode;
    QString currencySymbol;
    QHash<QString, QString> codesBySymbol;
    std::unique_ptr<UNumberFormatter, FormatterCloser> formatter;
};

CurrencyConverter &CurrencyConverter::shared()
{
    static CurrencyConverter converter(
        foundation::UserDefaults::standard(),
        foundation::Bundle::main().pathForResource(QStringLiteral("NSString-BKCurrency"), QStringLiteral("plist")));
    return converter;
}

CurrencyConverter::CurrencyConverter(foundation::UserDefaults &defaults, QString bundledRatesPath)
    : m_defaults(defaults), m_bundledRatesPath(std::move(bundledRatesPath))
{
    m_defaults.registerDefaults({{ServiceURLKey, DefaultServiceURL}, {ClientIdentifierKey, DefaultClientIdentifier}});
}

CurrencyConverter::~CurrencyConverter() = default;

void CurrencyConverter::loadRatesIfNeeded() const
{
    QMutexLocker lock(&m_ratesMutex);
    if (m_ratesLoaded)
        return;
    m_ratesLoaded = true;
    m_rates = usableRates(m_defaults.objectForKey(RatesKey));
    if (m_rates.isEmpty() && !m_bundledRatesPath.isEmpty())
        m_rates =
            usableRates(foundation::PropertyListSerialization::propertyListWithContentsOfFile(m_bundledRatesPath));
}

QVariantMap CurrencyConverter::rates() const
{
    loadRatesIfNeeded();
    QMutexLocker lock(&m_ratesMutex);
    return m_rates;
}

double CurrencyConverter::rateForCurrencyCode(const QString &currencyCode) const
{
    if (currencyCode == UnitedStatesDollars)
        return 1;
    if (currencyCode == UnknownCurrencyCode)
        return 0;
    loadRatesIfNeeded();
    QMutexLocker lock(&m_ratesMutex);
    return m_rates.value(currencyCode, 0.0).toDouble();
}

std::shared_ptr<const CurrencyConverter::Display> CurrencyConverter::display() const
{
    const QLocale locale;
    const QString localeName = locale.name();
    {
        QMutexLocker lock(&m_displayMutex);
        if (m_display && m_display->localeName == localeName)
            return m_display;
    }
    auto display = std::make_shared<Display>();
    display->localeName = localeName;
    const QByteArray icuLocale = localeName.toLatin1();

    const QString localCurrency = locale.currencySymbol(QLocale::CurrencyIsoCode);
    display->currencyCode =
        isCurrencyCode(localCurrency) && rateForCurrencyCode(localCurrency) > 0 ? localCurrency : UnitedStatesDollars;
    display->currencySymbol = currencySymbol(display->currencyCode, icuLocale);

    display->codesBySymbol.insert(QStringLiteral("CDN$"), QStringLiteral("CAD"));
    display->codesBySymbol.insert(QStringLiteral("\u00A5"), QStringLiteral("JPY"));
    display->codesBySymbol.insert(QStringLiteral("\uFFE5"), QStringLiteral("JPY"));
    const QStringList commonCodes = isoCurrencyCodes(UCURR_COMMON | UCURR_NON_DEPRECATED);
    const QSet<QString> common(commonCodes.cbegin(), commonCodes.cend());
    for (const QString &code : isoCurrencyCodes(UCURR_ALL)) {
        display->codesBySymbol.insert(code, code);
        if (common.contains(code))
            display->codesBySymbol.insert(currencySymbol(code, icuLocale), code);
    }

    UErrorCode status = U_ZERO_ERROR;
    const QString skeleton = QStringLiteral("currency/") + display->currencyCode;
    display->formatter.reset(unumf_openForSkeletonAndLocale(reinterpret_cast<const UChar *>(skeleton.utf16()),
                                                            int32_t(skeleton.size()), icuLocale.constData(), &status));
    if (U_FAILURE(status))
        display->formatter.reset();

    QMutexLocker lock(&m_displayMutex);
    m_display = std::move(display);
    return m_display;
}

QString CurrencyConverter::currencyCodeForPrefix(const QString &prefix) const
{
    const auto currentDisplay = display();
    if (prefix == currentDisplay->currencySymbol)
        return currentDisplay->currencyCode;
    const auto found = currentDisplay->codesBySymbol.constFind(prefix);
    if (found != currentDisplay->codesBySymbol.cend())
        return *found;
    return prefix == u"$" ? UnitedStatesDollars : UnknownCurrencyCode;
}

QString CurrencyConverter::displayCurrencyCode() const
{
    return display()->currencyCode;
}

QString CurrencyConverter::displayCurrencySymbol() const
{
    return display()->currencySymbol;
}

double CurrencyConverter::valueAndCurrencyCode(const QString &price, QString *currencyCode, bool *ok) const
{
    const auto isNumberCharacter = [](QChar c) { return c.isDigit() || c == u',' || c == u'.'; };
    const qsizetype numberStart = std::find_if(price.cbegin(), price.cend(), isNumberCharacter) - price.cbegin();

    // A minus sign may stand on either side of the currency ("-$3.00", "USD -3.00").
    QString prefix = price.left(numberStart).trimmed();
    bool negative = false;
    if (!prefix.isEmpty() && isMinusSign(prefix.front())) {
        negative = true;
        prefix = prefix.mid(1).trimmed();
    } else if (!prefix.isEmpty() && isMinusSign(prefix.back())) {
        negative = true;
        prefix = prefix.chopped(1).trimmed();
    }
    const bool hasPrefix = numberStart < price.size() && !prefix.isEmpty();
    const QString code = hasPrefix ? currencyCodeForPrefix(prefix) : UnknownCurrencyCode;
    if (currencyCode)
        *currencyCode = code;

    // The amount is the run of digits and separators; text after it (a code, a note) is not part of it. Spaces and
    // apostrophes count only where they group thousands ("1 234,56", "1'234.50").
    qsizetype numberEnd = numberStart;
    while (numberEnd < price.size()) {
        if (isNumberCharacter(price.at(numberEnd)))
            ++numberEnd;
        else if (numberEnd > numberStart && isGroupSeparator(price.at(numberEnd)) &&
                 price.at(numberEnd - 1).isDigit() && startsThousandsGroup(QStringView(price).mid(numberEnd + 1)))
            ++numberEnd;
        else
            break;
    }
    const QStringView number = QStringView(price).mid(numberStart, numberEnd - numberStart);

    // The last separator is the decimal point when no more digits follow it than the currency has minor digits (two
    // when the currency is not known) and no other separator of its kind comes before it ("12.5", "12,99",
    // "1.234,56", "KWD 1.250"); every other separator groups thousands ("1,234", "1.234.567").
    qsizetype decimalPoint = -1;
    const qsizetype lastSeparator = std::max(number.lastIndexOf(u','), number.lastIndexOf(u'.'));
    if (lastSeparator >= 0) {
        const qsizetype digitsAfter = number.size() - lastSeparator - 1;
        const bool onlyOfItsKind = number.left(lastSeparator).indexOf(number.at(lastSeparator)) < 0;
        if (digitsAfter >= 1 && digitsAfter <= minorDigits(code) && onlyOfItsKind)
            decimalPoint = lastSeparator;
    }
    QString plain;
    plain.reserve(number.size() + 1);
    if (negative)
        plain += u'-';
    for (qsizetype i = 0; i < number.size(); ++i) {
        const QChar c = number.at(i);
        if (c.isDigit())
            plain += QChar(u'0' + c.digitValue());
        else if (i == decimalPoint)
            plain += u'.';
    }
    // Too many digits for a double fail rather than pass for a price of nothing.
    bool read = false;
    const double amount = QLocale::c().toDouble(plain, &read);
    read = read && std::isfinite(amount);
    if (ok)
        *ok = read;
    return read ? amount : 0;
}

double CurrencyConverter::valueInUnitedStatesDollars(const QString &price) const
{
    QString code;
    const double amount = valueAndCurrencyCode(price, &code);
    if (code == UnitedStatesDollars)
        return amount;
    const double rate = rateForCurrencyCode(code);
    return rate == 0 ? amount : amount * rate;
}

double CurrencyConverter::valueInLocalCurrency(const QString &price) const
{
    const double dollars = valueInUnitedStatesDollars(price);
    const QString localCode = displayCurrencyCode();
    if (localCode == UnitedStatesDollars)
        return dollars;
    const double rate = rateForCurrencyCode(localCode);
    return rate == 0 ? dollars : dollars / rate;
}

QString CurrencyConverter::stringValueInPreferredDisplayCurrency(double amount) const
{
    const auto currentDisplay = display();
    if (!currentDisplay->formatter)
        return QLocale().toCurrencyString(amount, currentDisplay->currencySymbol);
    UErrorCode status = U_ZERO_ERROR;
    UFormattedNumber *result = unumf_openResult(&status);
    unumf_formatDouble(currentDisplay->formatter.get(), amount, result, &status);
    UChar buffer[128];
    const int32_t length = unumf_resultToString(result, buffer, int32_t(std::size(buffer)), &status);
    unumf_closeResult(result);
    if (U_FAILURE(status))
        return QLocale().toCurrencyString(amount, currentDisplay->currencySymbol);
    return fromUChars(buffer, length);
}

bool CurrencyConverter::updateCurrencyConversionRatesIfNecessary()
{
    QMutexLocker lock(&m_refreshMutex);
    if (!m_lastRefreshLoaded) {
        m_lastRefreshLoaded = true;
        const auto stored = foundation::propertyListValue<QDateTime>(m_defaults.objectForKey(TimestampKey));
        m_lastRefresh = stored ? *stored : QDateTime();
    }
    const QDateTime now = QDateTime::currentDateTimeUtc();
    if (m_lastRefresh.isValid() && m_lastRefresh.secsTo(now) < RefreshInterval)
        return false;
    // Remembered before asking, so a failed attempt is not repeated during this run.
    m_lastRefresh = now;
    if (!refreshRates(now))
        return false;
    lock.unlock();
    foundation::dispatchAsyncMain([] {
        foundation::NotificationCenter::defaultCenter().postNotification(
            BKCurrencyConversionRatesDidChangeNotification);
    });
    return true;
}

bool CurrencyConverter::refreshRates(const QDateTime &refreshTime)
{
    const QString clientIdentifier = m_defaults.stringForKey(ClientIdentifierKey);
    QUrl url(m_defaults.stringForKey(ServiceURLKey));
    if (!url.isValid() || (url.scheme() != u"https" && url.scheme() != u"http")) {
        logCurrencyError("Error fetching latest currency data: %@",
                         QStringLiteral("no usable service address \"%1\"").arg(url.toString()));
        return false;
    }
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("imei"), clientIdentifier);
    query.addQueryItem(QStringLiteral("apptype"), QStringLiteral("finance"));
    url.setQuery(query);

    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setTransferTimeout(RequestTimeoutMilliseconds);
    request.setRawHeader("Content-type", "text/xml");
    request.setRawHeader("X-Client-ID", "IMSI=" + clientIdentifier.toUtf8());
    const QByteArray body =
        foundation::stringWithFormat(
            QStringLiteral("<?xml version='1.0' encoding='utf-8'?><request devtype='Linux' "
                           "deployver='BRAMBLY_LIBRARY_3' app='BramblyLibrary' appver='1.0' api='finance' "
                           "apiver='1.0.0' acknotification='0000'><query id='0' timestamp='%.0f' "
                           "type='convertcurrency'><from/><to/><amount/></query></request>"),
            double(refreshTime.toMSecsSinceEpoch()))
            .toUtf8();

    QNetworkAccessManager manager;
    QNetworkReply *reply = manager.post(request, body);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64) {
        if (received > MaximumReplySize)
            reply->abort();
    });
    if (!reply->isFinished())
        loop.exec();
    const QByteArray data = reply->error() == QNetworkReply::NoError ? reply->readAll() : QByteArray();
    const QString fetchError =
        reply->error() != QNetworkReply::NoError ? reply->errorString() : QStringLiteral("the reply was empty");
    delete reply;
    if (data.isEmpty()) {
        logCurrencyError("Error fetching latest currency data: %@", fetchError);
        return false;
    }

    static const bool xmlReady = (xmlInitParser(), true);
    Q_UNUSED(xmlReady);
    // Lenient about malformed markup, but never loads entities or anything from the network.
    std::unique_ptr<xmlDoc, decltype(&xmlFreeDoc)> document(
        xmlReadMemory(data.constData(), int(data.size()), nullptr, nullptr,
                      XML_PARSE_RECOVER | XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING),
        xmlFreeDoc);
    if (!document || !xmlDocGetRootElement(document.get())) {
        logCurrencyError("Error making XML of latest currency data: %@", QStringLiteral("the reply is not XML"));
        return false;
    }
    std::unique_ptr<xmlXPathContext, decltype(&xmlXPathFreeContext)> context(xmlXPathNewContext(document.get()),
                                                                             xmlXPathFreeContext);
    std::unique_ptr<xmlXPathObject, decltype(&xmlXPathFreeObject)> conversions(
        context ? xmlXPathEvalExpression(reinterpret_cast<const xmlChar *>("/response/result/list/conversion"),
                                         context.get())
                : nullptr,
        xmlXPathFreeObject);
    if (!conversions || conversions->type != XPATH_NODESET) {
        logCurrencyError("Error parsing latest currency data: %@", QStringLiteral("no conversion list"));
        return false;
    }

    QVariantMap newRates = rates();
    int accepted = 0;
    const xmlNodeSetPtr nodes = conversions->nodesetval;
    for (int i = 0; nodes && i < nodes->nodeNr; ++i) {
        xmlNodePtr node = nodes->nodeTab[i];
        const QString from = lastChildText(node, "from");
        const QString to = lastChildText(node, "to");
        if (from != UnitedStatesDollars || !isCurrencyCode(to))
            continue;
        const double rate =
            strictNumber(lastChildText(node, "amount")) / strictNumber(lastChildText(node, "convertedamount"));
        if (!isUsableRate(rate))
            continue;
        newRates.insert(to, rate);
        ++accepted;
    }
    if (accepted == 0) {
        logCurrencyError("Error parsing latest currency data: %@", QStringLiteral("no usable conversion"));
        return false;
    }

    {
        QMutexLocker lock(&m_ratesMutex);
        m_rates = newRates;
    }
    m_defaults.setObjectForKey(newRates, RatesKey);
    m_defaults.setObjectForKey(refreshTime, TimestampKey);
    m_defaults.synchronize();
    return true;
}

} // namespace BK
