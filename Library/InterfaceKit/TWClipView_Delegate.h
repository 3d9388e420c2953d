#pragma once

#include "ClipView.h"

#include <QtCore/QPointer>

class TWClipViewDelegate;

// The first layer of the application's clip view: a weak delegate, usually the view controller that owns the
// scrolled content. The delegate must be a QObject that adopts TWClipViewDelegate (or one of its refinements).
// Main thread only.
class TWClipView_Delegate : public appkit::ClipView {
    Q_OBJECT
public:
    explicit TWClipView_Delegate(QWidget *parent = nullptr);
    ~TWClipView_Delegate() override;

    TWClipViewDelegate *delegate() const;
    QObject *delegateObject() const { return m_delegate; }
    void setDelegate(QObject *delegate) { m_delegate = delegate; }

private:
    QPointer<QObject> m_delegate;
};
