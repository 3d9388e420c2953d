// What a source reports for its row: status title and its change stamp, progress with the pending-work token that
// keeps the process alive while the source is busy, and the error text with its popover.
#include "TWSourceViewController.h"

#include "Dispatch.h"
#include "KeyValueCoding.h"
#include "LibraryDocument.h"
#include "ObservationToken.h"
#include "Popover.h"
#include "StringTable.h"
#include "StringWithFormat.h"
#include "TWPendingUserWorkToken.h"

#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>
#include <QtWidgets/QWidget>

#include <cmath>

QString TWSourceViewController::statusButtonTitle() const
{
    const quint64 value = count();
    if (value == 0)
        return {};
    return foundation::stringWithFormat(foundation::localizedString(QStringLiteral("%ld")), qlonglong(value));
}

void TWSourceViewController::startObservingStatusChanges()
{
    const auto stamp = [this](const foundation::KeyValueChange &change) {
        if (change.oldValue == change.newValue &&
            foundation::isNil(change.oldValue) == foundation::isNil(change.newValue))
            return;
        // Changes while the window is still being made are start-up, not news worth a flash.
        const LibraryDocument *document = libraryDocument();
        if (!document || !document->hasLoadedNib())
            return;
        changeValueForKey(QStringLiteral("statusButtonTitleLastChangedDate"),
                          [&] { m_statusButtonTitleLastChangedDate = QDateTime::currentDateTimeUtc(); });
    };
    const foundation::KeyValueObservingOptions options =
        foundation::KeyValueObservingOption::Old | foundation::KeyValueObservingOption::New;
    m_ownObservers.append(observe(QStringLiteral("statusButtonTitle"), options, stamp));
    m_ownObservers.append(observe(QStringLiteral("wantsVisibilityWhenStatic"), options, stamp));
}

void TWSourceViewController::startObservingProgress()
{
    m_pendingWorkToken =
        TWPendingUserWorkToken::tokenWithReasonFormat(QStringLiteral("%@ is initializing"), description());
    // Subclasses are not made yet: their first answer counts from the next turn on.
    foundation::dispatchAsyncMain([weakSelf = QPointer<TWSourceViewController>(this)] {
        TWSourceViewController *self = weakSelf.data();
        if (!self)
            return;
        self->m_ownObservers.append(
            self->observe(QStringLiteral("normalizedProgress"), foundation::KeyValueObservingOption::Initial,
                          [self](const foundation::KeyValueChange &) {
                              const double progress = self->normalizedProgress();
                              const bool idle = !std::isnan(progress) && progress == 1.0;
                              if (!idle && !self->m_pendingWorkToken)
                                  self->m_pendingWorkToken = TWPendingUserWorkToken::tokenWithReasonFormat(
                                      QStringLiteral("%@ has operations in progress"), self->description());
                              else if (idle && self->m_pendingWorkToken)
                                  std::exchange(self->m_pendingWorkToken, nullptr)->invalidate();
                          }));
    });
}

// --- Error ---

void TWSourceViewController::setLocalizedErrorString(const QString &text)
{
    if (text != m_localizedErrorString || text.isNull() != m_localizedErrorString.isNull())
        changeValueForKey(QStringLiteral("localizedErrorString"), [&] { m_localizedErrorString = text; });
    if (text.isEmpty() && m_errorDisplayPopover && m_errorDisplayPopover->isShown())
        m_errorDisplayPopover->close();
}

namespace {

// The error popover's content: the source's error text, kept current while the popover is open, and a button
// that clears the error.
QWidget *makeErrorPopoverContent(TWSourceViewController *source, std::shared_ptr<foundation::ObservationToken> *token)
{
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("TWSourceErrorPopoverViewController"));
    auto *layout = new QVBoxLayout(content);
    auto *label = new QLabel(source->localizedErrorString(), content);
    label->setObjectName(QStringLiteral("errorText"));
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setTextFormat(Qt::PlainText);
    layout->addWidget(label);
    *token = source->observe(
        QStringLiteral("localizedErrorString"), {},
        [label, source](const foundation::KeyValueChange &) { label->setText(source->localizedErrorString()); });
    return content;
}

} // namespace

void TWSourceViewController::showErrorDisplayPopoverRelativeTo(QWidget *view)
{
    if (m_localizedErrorString.isEmpty() || !view)
        return;
    if (!m_errorDisplayPopover) {
        m_errorDisplayPopover = std::make_unique<appkit::Popover>();
        m_errorDisplayPopover->setBehavior(appkit::Popover::Behavior::Transient);
        auto token = std::make_shared<std::shared_ptr<foundation::ObservationToken>>();
        m_errorDisplayPopover->setContentWidget(makeErrorPopoverContent(this, token.get()));
        m_ownObservers.append(*token);
        // A closed popover is forgotten: the next request makes a new one.
        connect(m_errorDisplayPopover.get(), &appkit::Popover::didClose, this,
                [this, token](appkit::Popover::CloseReason) {
                    if (*token)
                        (*token)->invalidate();
                    if (m_errorDisplayPopover)
                        m_errorDisplayPopover.release()->deleteLater();
                });
    }
    m_errorDisplayPopover->show(view->rect(), view, Qt::RightEdge);
}
