#pragma once

#include "TWDetailsSeparatorButtonCell.h"

#include <QtCore/QPointer>
#include <QtWidgets/QAbstractButton>

#include <memory>

class TWDetailsCommonSectionViewController;

namespace foundation {
class ObservationToken;
}

// The bar that heads one section of the details inspector: the section's title on the left and, while the section
// offers it, an edit image on the right. A click on the image switches the section's edit mode; a click anywhere
// on the bar sends its action (the inspector scrolls the section into view). The inspector places it over the
// scroll area and keeps its constraint to the content. Owned by the clip view's viewport view. Main thread only.
class TWDetailsSeparatorButton : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int intrinsicHeight = 17;

    explicit TWDetailsSeparatorButton(QWidget *parent = nullptr);
    ~TWDetailsSeparatorButton() override;

    TWDetailsCommonSectionViewController *sectionViewController() const { return m_sectionViewController; }
    // Follows the section's "editingDetails" (the button's state) and "showsEditButton" (the image).
    void setSectionViewController(TWDetailsCommonSectionViewController *section);
    // The distance from the viewport's top to the section's content; the bar sits right above it when it can.
    double constraintToContent() const { return m_constraintToContent; }
    void setConstraintToContent(double constant) { m_constraintToContent = constant; }

    // The title as the user sees it: capitalized word by word for the current locale.
    void setTitle(const QString &title);
    QString title() const { return m_title; }
    // The action sent on a completed click: the target's invokable method taking the sender.
    void setTarget(QObject *target, const QByteArray &action);

    const TWDetailsSeparatorButtonCell &cell() const { return m_cell; }
    bool showsImage() const { return m_cell.hasImage(); }
    bool isOn() const { return m_cell.isOn(); }
    // In a popover the bar follows the popover's rounded corners.
    bool clipsToRoundedCorners() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool hitButton(const QPoint &pos) const override;

private:
    void updateState();

    QPointer<TWDetailsCommonSectionViewController> m_sectionViewController;
    std::shared_ptr<foundation::ObservationToken> m_editingObserver;
    std::shared_ptr<foundation::ObservationToken> m_showsEditButtonObserver;
    std::shared_ptr<foundation::ObservationToken> m_titleObserver;
    double m_constraintToContent = 0;
    QString m_title;
    QPointer<QObject> m_target;
    QByteArray m_action;
    TWDetailsSeparatorButtonCell m_cell;
    bool m_tracking = false;
    bool m_pressStateWasOn = false;
    bool m_pressInImage = false;
};
