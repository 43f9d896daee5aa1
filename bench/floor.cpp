// The floor of a run with a window: start the library, install the timer, mouse and keyboard,
// open the 640×400 window at 32 bits per pixel, and shut down. Nothing else.
#include <allegro.h>

int main() {
    if (allegro_init() != 0) return 1;
    install_timer();
    install_mouse();
    install_keyboard();
    set_color_depth(32);
    if (set_gfx_mode(GFX_AUTODETECT_WINDOWED, 640, 400, 0, 0) != 0) return 1;
    allegro_exit();
    return 0;
}
END_OF_MAIN()
