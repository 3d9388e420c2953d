/*
 * Looks up the object that takes a named action, starting at one object and following the
 * supplements it offers until a taker is found or the chain ends. Lookup goes by Qt's meta-object,
 * so the small classes here only need to declare the right slots and methods.
 */
#include "TWResponderExtras.h"

#include <QtCore/QObject>
#include <gtest/gtest.h>

namespace {

class Taker : public QObject {
    Q_OBJECT
public slots:
    void showDetails(QObject *) {}
};

class Forwarder : public QObject {
    Q_OBJECT
public:
    QObject *supplement = nullptr;
    // Q_INVOKABLE makes the method callable by name on a plain QObject pointer.
    Q_INVOKABLE QObject *supplementalTargetForAction(const QByteArray &, QObject *) { return supplement; }
signals:
    void showDetails(); // a signal of that name does not take the action
};

TEST(TWResponderExtrasTest, FindsTheTargetThroughSupplementsRecursively)
{
    Taker taker;
    Forwarder inner;
    Forwarder outer;
    QObject plain;
    EXPECT_EQ(TW::targetConsideringSupplementForAction(&taker, "showDetails", nullptr), &taker);
    EXPECT_EQ(TW::targetConsideringSupplementForAction(&plain, "showDetails", nullptr), nullptr);
    EXPECT_EQ(TW::targetConsideringSupplementForAction(&outer, "showDetails", nullptr), nullptr);

    outer.supplement = &inner;
    inner.supplement = &taker;
    EXPECT_EQ(TW::targetConsideringSupplementForAction(&outer, "showDetails", &plain), &taker);
    // The whole chain is searched, but no object in it has such a slot.
    EXPECT_EQ(TW::targetConsideringSupplementForAction(&outer, "deleteItems", &plain), nullptr);
    EXPECT_EQ(TW::targetConsideringSupplementForAction(nullptr, "showDetails", nullptr), nullptr);
}

// Each object names the other as its supplement, so a search that did not notice the repeat would
// never end.
TEST(TWResponderExtrasTest, ACircleOfSupplementsEndsWithNoTarget)
{
    Forwarder first;
    Forwarder second;
    first.supplement = &second;
    second.supplement = &first;
    EXPECT_EQ(TW::targetConsideringSupplementForAction(&first, "showDetails", nullptr), nullptr);
}

} // namespace

#include "TWResponderExtrasTest.moc"
