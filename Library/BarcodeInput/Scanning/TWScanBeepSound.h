#pragma once

#include <memory>

// The beep a scan answers with: one sound for the whole process, loaded on first use. Main thread only.
class TWScanBeepSound {
public:
    virtual ~TWScanBeepSound() = default;
    virtual bool isPlaying() const = 0;
    // Volume from 0 to 1.
    virtual void play(float volume) = 0;

    // The process's sound (the application's "beep" resource).
    static TWScanBeepSound &shared();
    // Tests hear the beeps through a sound of their own.
    static void setShared(std::unique_ptr<TWScanBeepSound> sound);
};
