#include "window.h"

#include <allegro.h>

#include <unistd.h>
#include <cerrno>
#include <cstdlib>

namespace blockweave {

// The library installs the keyboard under the user's locale (setlocale(LC_ALL, "")) and opens
// an X input method, for which Xlib parses the locale's whole Compose table: about 19 ms of CPU
// in a UTF-8 locale, for composed characters the program never reads. Under the C locale the
// table is small, and keys reach the key buffer the same way. The program reads nothing else
// from the locale: its messages are English.
void choose_keyboard_locale() { setenv("LC_ALL", "C", 1); }

bool start_library(bool window) {
    if (!window) {
        if (install_allegro(SYSTEM_NONE, &errno, std::atexit) != 0) return false;
        set_color_depth(32);
        return true;
    }
    // allegro_init connects to the X server. A server left without clients resets itself, and
    // drops every connection still in its set-up when it does (Xvfb does so unless started with
    // -noreset): when another program on the same display ends just as this one starts, the
    // connection is closed unanswered and allegro_init fails although nothing is wrong. A new
    // connection waits in the server's queue until the reset is over and then goes through.
    // Each drop needs another client to leave, as the last one, during our set-up: two programs
    // started together cause at most one. Even beside a client that does nothing but connect
    // and leave, twenty attempts were enough for 500 starts of 500 (one needed 19). A display
    // that is really missing fails every attempt, at a cost of about 0.4 s; without a display
    // there is nothing to wait for.
    const char* display = std::getenv("DISPLAY");
    const int attempts = display != nullptr && *display != '\0' ? 20 : 1;
    for (int attempt = 1;; ++attempt) {
        if (allegro_init() == 0) break;
        if (attempt == attempts) return false;
        usleep(10000);
    }
    install_timer();
    install_mouse();
    install_keyboard();
    set_color_depth(32);
    return true;
}

void stop_library() { allegro_exit(); }

}  // namespace blockweave
