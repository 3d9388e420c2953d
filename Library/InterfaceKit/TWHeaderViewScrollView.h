#pragma once

#include "TWScrollView.h"

#include <QtCore/QPointer>

// A scroll view that knows the view shown above its scrolled content. Main thread only.
class TWHeaderViewScrollView : public TWScrollView {
    Q_OBJECT
public:
    explicit TWHeaderViewScrollView(QWidget *parent = nullptr);
    ~TWHeaderViewScrollView() override;

    QWidget *topView() const { return m_topView; }
    void setTopView(QWidget *view) { m_topView = view; }

private:
    QPointer<QWidget> m_topView;
};
