#include "DataSourceURLSchemeHandler.h"
#include "BKDataSourceBasedURLProtocol.h"
#include "InMemoryURLDataSource.h"
#include "QtWarningGuard.h"

#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWebEngineCore/QWebEnginePage>
#include <QtWebEngineCore/QWebEngineProfile>
#include <gtest/gtest.h>

namespace {

// Generous: the engine's first start on a loaded machine is slow, and these only guard against a request that
// never ends.
constexpr int loadTimeout = 60000;

class DataSourceURLSchemeHandlerTest : public ::testing::Test {
protected:
    void SetUp() override { BK::DataSourceURLSchemeHandler::installInProfile(&profile); }
    void TearDown() override { BKDataSourceBasedURLProtocol::setDataSource(nullptr, QStringLiteral("preview")); }

    // Whether the page loaded, or nothing when it never finished.
    std::optional<bool> load(const QString &url)
    {
        QSignalSpy finished(&page, &QWebEnginePage::loadFinished);
        page.load(QUrl(url));
        if (!finished.wait(loadTimeout))
            return std::nullopt;
        return finished.first().first().toBool();
    }

    QVariant evaluate(const QString &script)
    {
        std::optional<QVariant> result;
        page.runJavaScript(script, [&](const QVariant &value) { result = value; });
        if (!QTest::qWaitFor([&] { return result.has_value(); }, loadTimeout))
            return QStringLiteral("(no answer)");
        return *result;
    }

    // The engine's own notices about the machine (no graphics card) and about its internal pages.
    const testing_support::ExpectQtWarning noGraphics{QStringLiteral("No suitable graphics backend found")};
    const testing_support::ExpectQtWarning engineNotice{QStringLiteral("crbug/1173575")};
    QWebEngineProfile profile; // off the record: nothing reaches the disk
    QWebEnginePage page{&profile};
};

TEST_F(DataSourceURLSchemeHandlerTest, PageShowsWhatTheHostsDataSourceHolds)
{
    const QWebEngineUrlSchemeHandler *handler = profile.urlSchemeHandler("bkdatasource");
    BK::DataSourceURLSchemeHandler::installInProfile(&profile);
    EXPECT_EQ(profile.urlSchemeHandler("bkdatasource"), handler);

    auto site = std::make_shared<BK::InMemoryURLDataSource>();
    site->setEntry(QStringLiteral("index.html"), "text/html",
                   "<html><head><link rel=stylesheet href=style.css></head><body><p>Shelf of 3</p></body></html>");
    site->setEntry(QStringLiteral("style.css"), "text/css", "p { color: rgb(1, 2, 3) }");
    BKDataSourceBasedURLProtocol::setDataSource(site, QStringLiteral("preview"));
    EXPECT_EQ(load(QStringLiteral("bkdatasource://preview/index.html")), true);
    EXPECT_EQ(evaluate(QStringLiteral("document.body.innerText")), QStringLiteral("Shelf of 3"));
    // The stylesheet comes through the same scheme.
    EXPECT_EQ(evaluate(QStringLiteral("getComputedStyle(document.querySelector('p')).color")),
              QStringLiteral("rgb(1, 2, 3)"));
}

TEST_F(DataSourceURLSchemeHandlerTest, RequestForAHostWithoutDataSourceEnds)
{
    EXPECT_EQ(load(QStringLiteral("bkdatasource://preview/index.html")), false);
    auto site = std::make_shared<BK::InMemoryURLDataSource>();
    BKDataSourceBasedURLProtocol::setDataSource(site, QStringLiteral("preview"));
    EXPECT_EQ(load(QStringLiteral("bkdatasource://preview/missing.html")), false);
}

} // namespace
