#include "ui/window/MainWindowPages.h"

MainWindowPages MainWindowPages::standard() {
    MainWindowPages pages;
    return pages;
}
