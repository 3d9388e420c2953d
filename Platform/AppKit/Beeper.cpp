/*
 * Each beep goes to one replaceable handler, or to the system's sound while that handler is empty.
 */
#include "Beeper.h"

#include <QtWidgets/QApplication>

#include <utility>

namespace appkit {

namespace {

std::function<void()> &beepHandler()
{
    static std::function<void()> handler;
    return handler;
}

} // namespace

void Beeper::beep()
{
    if (const std::function<void()> &handler = beepHandler())
        handler();
    else
        QApplication::beep();
}

std::function<void()> Beeper::setBeepHandler(std::function<void()> handler)
{
    // Moves the new handler in and hands back the old.
    return std::exchange(beepHandler(), std::move(handler));
}

} // namespace appkit
