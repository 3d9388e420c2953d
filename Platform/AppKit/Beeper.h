#pragma once

#include <functional>

namespace appkit {

// The alert sound for a command nobody takes or an input that is refused. Tests replace the sound with a counter.
// Main thread only.
class Beeper {
public:
    static void beep();
    // Replaces the sound until the returned previous handler is set back; an empty handler restores the system's.
    static std::function<void()> setBeepHandler(std::function<void()> handler);
};

} // namespace appkit
