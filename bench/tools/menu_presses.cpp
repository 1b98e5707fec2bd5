// Prints how many presses of Down in the just opened popup menu reach the
// item with the given object name, as the menu shows it connected over TCP,
// for the measuring scripts that drive the real window by keyboard.
#include "core/popup_menu.h"

#include "base/link_status.h"

#include <cstdio>
#include <cstring>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: menu_presses OBJECT_NAME (as Item2A or ItemByteMonitor)\n");
        return 2;
    }
    for (const MenuRow& row : PopupMenuTable()) {
        if (std::strcmp(row.name, argv[1]) != 0)
            continue;
        const int presses = DownPressesTo(row.id, MenuState{.linkState = NetworkOnline});
        if (presses == 0)
            break;
        std::printf("%d\n", presses);
        return 0;
    }
    std::fprintf(stderr, "menu_presses: no item %s to choose in the menu while connected\n", argv[1]);
    return 1;
}
