/*
 * A label set up so that Qt passes mouse events through.
 */
#include "TWIgnoreClicksImageView.h"

TWIgnoreClicksImageView::TWIgnoreClicksImageView(QWidget *parent) : QLabel(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}
