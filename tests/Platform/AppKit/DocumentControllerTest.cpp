/*
 * Exercises the review of open documents before quitting, the opening of documents through
 * registered types, and the tie between a document and its windows. The review passes each edited
 * document a reply callback, and an immediate yes lets it go on to the next. Closing waits until
 * all have agreed, so one refusal leaves even those that said yes open. The tests reach the
 * fixture's controller both directly and through shared(), which requires the two to be the same
 * object.
 */
#include "DocumentController.h"

#include "Document.h"

#include <QtCore/QDir>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QWidget>
#include <gtest/gtest.h>

using appkit::Document;
using appkit::DocumentController;

namespace {

// A document whose answer to the close check the test chooses: at once, later, or not at all.
class ReviewedDocument : public Document {
public:
    enum class Answer { Yes, No, Later };
    Answer answer = Answer::Yes;
    bool edited = true;
    // Counted on each call, so a test can tell a document that was skipped from one that was asked
    // and agreed.
    int closeChecks = 0;
    // Holds the reply when the answer is Later; it stays empty otherwise, so test it before
    // calling.
    std::function<void(bool)> pendingAnswer;

    bool isDocumentEdited() const override { return edited; }
    void canCloseDocument(std::function<void(bool)> reply) override
    {
        ++closeChecks;
        if (answer == Answer::Later)
            pendingAnswer = std::move(reply);
        else
            reply(answer == Answer::Yes);
    }
};

// Documents registered by a test are often locals, so the controller has to let go of them before
// it is used again.
struct ControllerFixture : ::testing::Test {
    DocumentController controller; // the first controller made in this process becomes the shared one
    void TearDown() override
    {
        for (Document *document : controller.documents())
            controller.removeDocument(document);
    }
};

TEST_F(ControllerFixture, ReviewStopsAtTheFirstRefusalAndClosesNothing)
{
    // Every answer that is not an immediate yes holds the quit up.
    for (const ReviewedDocument::Answer refusal : {ReviewedDocument::Answer::No, ReviewedDocument::Answer::Later}) {
        // Made anew for each refusal, so the counters start at zero.
        ReviewedDocument first, second, unedited;
        unedited.edited = false;
        second.answer = refusal;
        // The refusing document goes in last: first has already said yes when the review stops,
        // which shows that a yes alone closes nothing.
        for (Document *document : std::initializer_list<Document *>{&unedited, &first, &second})
            DocumentController::shared().addDocument(document);

        EXPECT_FALSE(DocumentController::shared().reviewDocumentsForTermination());
        EXPECT_EQ(unedited.closeChecks, 0) << "only edited documents are asked";
        EXPECT_EQ(first.closeChecks, 1);
        EXPECT_EQ(second.closeChecks, 1);
        EXPECT_FALSE(first.isClosed());
        EXPECT_EQ(DocumentController::shared().documents().size(), 3);
        // A late answer after the review gave up must not touch freed state.
        if (second.pendingAnswer)
            second.pendingAnswer(true);
        // These documents end with this round of the loop, so they leave the controller first; the
        // next round then counts three again, not six.
        TearDown();
    }
}

TEST_F(ControllerFixture, ReviewThatPassesClosesEveryDocumentAndDeletesTheOnesItMade)
{
    // Registers just the factory for untitled documents. It ignores the type name it is given, so
    // the fileType checked below has to be set by the controller.
    controller.registerDocumentType(
        QStringLiteral("test.type"), {QStringLiteral("tst")},
        [](const QString &, foundation::Error *) { return std::make_unique<ReviewedDocument>(); });
    // This one lives on the stack: the controller may close it but must not delete it, unlike the
    // document it makes itself.
    ReviewedDocument registered;
    DocumentController::shared().addDocument(&registered);
    foundation::Error error;
    // A QPointer turns null when its object is destroyed, which makes the release visible at the
    // end of the test.
    QPointer<Document> made = controller.openUntitledDocument(&error);
    ASSERT_TRUE(made);
    EXPECT_EQ(made->fileType(), QStringLiteral("test.type"));

    EXPECT_TRUE(controller.reviewDocumentsForTermination());
    EXPECT_TRUE(registered.isClosed());
    EXPECT_TRUE(controller.documents().isEmpty());
    // An object passed to deleteLater goes away when its DeferredDelete event is delivered. No
    // event loop runs here, so the test delivers such events itself.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(made) << "a document the controller made is released once closed";
}

TEST_F(ControllerFixture, OpeningAFileAnswersTheDocumentAlreadyOpenForIt)
{
    int made = 0;
    // The untitled factory yields null, so a document can come only from the second factory, which
    // counts its calls.
    controller.registerDocumentType(
        QStringLiteral("test.type"), {QStringLiteral("tst")},
        [](const QString &, foundation::Error *) { return nullptr; },
        [&made](const QUrl &, const QString &, foundation::Error *) {
            ++made;
            return std::make_unique<ReviewedDocument>();
        });
    // The test writes no such file: the factory ignores the URL, and the tst extension is what
    // selects the type.
    const QUrl url = QUrl::fromLocalFile(QDir::temp().filePath(QStringLiteral("a.tst")));
    foundation::Error error;
    Document *first = controller.openDocumentWithContentsOfURL(url, &error);
    ASSERT_NE(first, nullptr);
    // The second request for the same URL returns the same pointer without running the factory, so
    // made stays at 1.
    EXPECT_EQ(controller.openDocumentWithContentsOfURL(url, &error), first);
    EXPECT_EQ(made, 1);

    EXPECT_EQ(controller.openDocumentWithContentsOfURL(QUrl::fromLocalFile(QStringLiteral("/tmp/x.unknown")), &error),
              nullptr);
    EXPECT_FALSE(error.domain().isEmpty()) << "a file of no known type is an error, not a silent nothing";
    first->close();
}

TEST(Document, WindowStaysOpenWhileTheDocumentSaysNoButClosesWithTheDocument)
{
    struct StubbornDocument : Document {
        int asked = 0;
        bool windowShouldClose(QWidget *) override
        {
            ++asked;
            return false;
        }
    } document;
    QWidget window;
    window.show();
    document.addWindow(&window);
    // Closing the window asks the document through windowShouldClose; its false keeps the window
    // on screen.
    window.close();
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(document.asked, 1);

    // Closing the document takes its windows along without calling windowShouldClose, so even a
    // document that always refuses can be closed.
    document.close();
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(document.asked, 1) << "closing the document is not a question";
}

TEST(Document, ErrorsAreSheetsOfTheDocumentWindow)
{
    Document document;
    QWidget window;
    window.show();
    document.addWindow(&window);
    bool answered = false;
    document.presentError(
        foundation::Error(QStringLiteral("Test"), 1, {{foundation::LocalizedDescriptionKey, QStringLiteral("Broken")}}),
        [&answered](bool) { answered = true; });
    // presentError returns while the message box is still open, so the box can be found here as a
    // child of the window.
    auto *sheet = window.findChild<QMessageBox *>();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    EXPECT_EQ(sheet->text(), QStringLiteral("Broken"));
    // Dismissing the box is what runs the reply; answered is captured by reference and must live
    // until then.
    sheet->done(0);
    EXPECT_TRUE(answered);
}

} // namespace
