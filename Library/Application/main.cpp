#include "TWApplicationMain.h"

int main(int argc, char **argv)
{
    return TWApplicationMain(argc, argv);
}
