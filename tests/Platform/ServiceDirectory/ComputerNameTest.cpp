/*
 * Checks which name computerName() picks: hostnamed's pretty name, then its static name, then the
 * kernel's host name. A fake hostnamed answers on a private bus whose address the tests pass in.
 * The last choice is worked out from QSysInfo, so the expectations hold on whatever machine runs
 * them.
 */
#include "ComputerName.h"
#include "PrivateBus.h"

#include <QtCore/QSysInfo>
#include <QtDBus/QDBusConnection>
#include <gtest/gtest.h>

namespace {

// hostnamed's two names, served on a private bus from a thread of its own, since the code under test blocks.
class FakeHostnamed : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.hostname1")
    Q_PROPERTY(QString PrettyHostname MEMBER prettyHostname)
    Q_PROPERTY(QString StaticHostname MEMBER staticHostname)

public:
    QString prettyHostname;
    QString staticHostname;
};

class ComputerNameOnBusTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Both members are already constructed here. The bus is checked first, because without one
        // the service could not be connected and the test would fail where it should be skipped.
        if (bus.address().isEmpty())
            GTEST_SKIP() << bus.error().toStdString();
        ASSERT_TRUE(service.isConnected());
    }

    void serve(const QString &prettyHostname, const QString &staticHostname)
    {
        // Both names are set before the object is exported, since from then on the service's
        // thread may read them.
        auto *hostnamed = new FakeHostnamed;
        hostnamed->prettyHostname = prettyHostname;
        hostnamed->staticHostname = staticHostname;
        ASSERT_TRUE(service.serve(hostnamed, QStringLiteral("/org/freedesktop/hostname1"),
                                  QStringLiteral("org.freedesktop.hostname1"), QDBusConnection::ExportAllProperties));
    }

    // The order matters: the service is built from the bus, so the bus must be constructed before
    // it and destroyed after it.
    PrivateBus bus;
    PrivateBusService service{bus, QStringLiteral("fake-hostnamed")};
};

QString fallbackName()
{
    const QString name = QSysInfo::machineHostName();
    return name.isEmpty() ? QStringLiteral("localhost") : name;
}

} // namespace

TEST(ComputerNameTest, WithoutBusFallsBackToTheKernelsHostName)
{
    // No bus runs at the system bus's address.
    const QString name = servicedirectory::computerName();
    EXPECT_FALSE(name.isEmpty());
    EXPECT_EQ(name, fallbackName());
}

TEST_F(ComputerNameOnBusTest, PrettyNameComesFirstThenTheStaticOne)
{
    serve(QStringLiteral("Käthe’s Study"), QStringLiteral("kaethes-study"));
    EXPECT_EQ(servicedirectory::computerName(bus.address()), QStringLiteral("Käthe’s Study"));
}

TEST_F(ComputerNameOnBusTest, StaticNameWhenNoPrettyOneIsSet)
{
    // A pretty name of nothing but spaces counts as unset.
    serve(QStringLiteral("  "), QStringLiteral("kaethes-study"));
    EXPECT_EQ(servicedirectory::computerName(bus.address()), QStringLiteral("kaethes-study"));
}

TEST_F(ComputerNameOnBusTest, KernelsNameWhenHostnamedHasNeither)
{
    serve(QString(), QString());
    EXPECT_EQ(servicedirectory::computerName(bus.address()), fallbackName());
}

TEST_F(ComputerNameOnBusTest, KernelsNameWhenHostnamedIsMissing)
{
    // The bus runs, but serve() was not called, so the lookup finds no hostnamed object to answer
    // it.
    EXPECT_EQ(servicedirectory::computerName(bus.address()), fallbackName());
}

#include "ComputerNameTest.moc"
