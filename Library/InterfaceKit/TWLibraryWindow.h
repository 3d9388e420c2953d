#pragma once

#include <QtCore/QEvent>
#include <QtCore/QMarginsF>
#include <QtCore/QPointer>
#include <QtWidgets/QMainWindow>

class TWBaseboardView;

// The library window. It keeps popovers' controls from taking its keyboard focus while the user works elsewhere
// (see makeFirstResponder), and it knows its bottom bar. Owned by the library document. Main thread only.
class TWLibraryWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit TWLibraryWindow(QWidget *parent = nullptr);
    ~TWLibraryWindow() override;

    // The content insets of the scroll views that run under the window's title-bar strip and bottom bar:
    // top 38, left 0, bottom 28, right 0 points.
    static QMarginsF windowScrollViewContentInsets();

    TWBaseboardView *bottomForeheadView() const;
    void setBottomForeheadView(TWBaseboardView *view);

    // Gives the keyboard focus to the responder (a widget of the window, the window itself or null for none) and
    // answers whether it has it. A widget of a popover that suppresses focus stealing is refused while neither the
    // focus nor the event being handled is in that popover.
    bool makeFirstResponder(QObject *responder);

    // The current first responder: the focus widget of the window, or the window itself.
    QObject *firstResponder() const;
    // The window (a shown popover counting as one) of the input event handled last, or null.
    static QWidget *currentEventWindow();
    // The kind of that event (QEvent::None before any).
    static QEvent::Type currentEventType();

private:
    bool platformMakeFirstResponder(QObject *responder);

    QPointer<TWBaseboardView> m_bottomForeheadView;
};
