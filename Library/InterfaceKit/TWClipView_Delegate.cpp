/*
 * Keeps the delegate as a weak QObject pointer and casts it on request, so a destroyed or
 * non-adopting one reads as null.
 */
#include "TWClipView_Delegate.h"

#include "TWClipViewDelegate.h"

TWClipView_Delegate::TWClipView_Delegate(QWidget *parent) : appkit::ClipView(parent) {}

TWClipView_Delegate::~TWClipView_Delegate() = default;

TWClipViewDelegate *TWClipView_Delegate::delegate() const
{
    return dynamic_cast<TWClipViewDelegate *>(m_delegate.data());
}
